// A name plate drawn on a headless screen: a monster six levels above the
// user carries its name in colour 8 of the sample game's chartag.xml,
// right above its projected head point.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/gui/GuiScreenSupport.h"
#include "engine/nodes/text/Ntextsegment.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/world/Game.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

class CharPlateMesa : public GuiScreenTest {
protected:
    void SetUp() override {
        startScreen(false);
        if (HasFatalFailure()) return;
        std::string bytes;
        const std::filesystem::path config = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site" / "config";
        ASSERT_TRUE(platform::readWholeFile((config / "chartag.xml").string(), &bytes));
        host_.write("config/chartag.xml", bytes);
        host_.write("config/charlook.xml", "<root><look id=\"0\" class=\"Ntransform\" height=\"0.5\"/></root>");
        CClientCharBase::releaseCharTagConfig();
        CClientCharBase::releaseCharLookConfig();
        CClientCharBase::setSceneView(view.get());
        // The NPC and monster plates shown (the own player's display switch).
        CDlgEquip::GetInstance()->getPlayerData()->switchWord1 = 0x40u;
        savedState_ = screenState();
        screenState() = kScreenWorld;
    }
    void TearDown() override {
        screenState() = savedState_;
        CDlgEquip::Destroy();
        CClientCharBase::setPlateScreen(nullptr, nullptr, 0, 0);
        CClientCharBase::setSceneView(nullptr);
        CClientCharBase::releaseCharTagConfig();
        CClientCharBase::releaseCharLookConfig();
        GuiScreenTest::TearDown();
    }

    int32_t savedState_ = 0;
};

TEST_F(CharPlateMesa, AMonsterSixLevelsAboveShowsItsNameInColourEight) {
    // Colour 8 of the sample table.
    const std::string table = host_.read("config/chartag.xml");
    ASSERT_NE(table.find("<fontcolor id=\"8\" r=\"255\" g=\"255\" b=\"0\" />"), std::string::npos);

    CGame* world = theView().GetGame();
    CClientCharUser user(0);
    user.setLevel(12);
    world->m_pUser = &user;
    {
        vexel::math::mat44 matrix;
        matrix.setIdentity();
        CClientCharBase::setPlateScreen(root.get(), &matrix, kW, kH);
        CClientCharMonster monster(0);
        monster.setMonsterKind(1);
        monster.setLevel(18);
        ASSERT_TRUE(monster.loadLook(0, false));
        monster.setWorldPos(vexel::math::vec3(0.0f, -0.3f, 0.5f));
        monster.setName("WOLF");
        ASSERT_TRUE(monster.isNameVisible());
        monster.updateScreenPositions();
        vexel::engine::Ntextsegment* line = monster.getPlateLine(CClientCharBase::kPlateName);
        ASSERT_NE(line, nullptr);
        int32_t width = 0, height = 0;
        line->getTextExtent(nullptr, nullptr, &width, &height);
        ASSERT_GT(width, 10);
        ASSERT_GT(height, 5);
        const int32_t headX = monster.GetHeadScreenX(), headY = monster.GetHeadScreenY();
        EXPECT_EQ(headX, kW / 2);
        EXPECT_EQ(headY, static_cast<int32_t>(kH / 2.0f - (-0.3f + monster.getHeight()) * kH / 2.0f + 0.5f));

        const std::vector<Pixel> pixels = frame();
        // The name's box: centred on the head, 40 pixels above it. Every lit
        // pixel is colour 8 scaled by the glyph's coverage: red = green,
        // no blue.
        const int32_t left = headX - width / 2, top = headY - 40;
        int inside = 0, outside = 0, offColour = 0, brightest = 0;
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                const Pixel& p = pixels[size_t(y * kW + x)];
                if (p.r < 24 && p.g < 24 && p.b < 24) continue;
                const bool inBox = x >= left - 2 && x < left + width + 2 && y >= top - 2 && y < top + height + 4;
                (inBox ? inside : outside) += 1;
                if (std::abs(int(p.r) - int(p.g)) > 3 || p.b > 3) ++offColour;
                brightest = std::max(brightest, int(p.g));
            }
        }
        EXPECT_GT(inside, 20) << "the name's strokes";
        EXPECT_EQ(offColour, 0) << "every lit pixel has colour 8's hue";
        EXPECT_GT(brightest, 150);
        EXPECT_EQ(outside, 0);
    }
    world->m_pUser = nullptr;
    theView().endWorld();
    // Leaving the world queues its script event: it goes out here, not in a
    // later case that counts that event.
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
}

}  // namespace
}  // namespace ferro::test
