// The team window drawn headless over the sample site with the portrait
// switch on: a member's row shows the member's model in its 40 x 40 place,
// and nothing is drawn outside the window.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>

#include "engine/gui/dlg/DlgBase.h"
#include "engine/gui/display/GUIManager.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientTeam.h"
#include "game/world/ChatSend.h"
#include "game/dialogs/social/team/DlgTeam.h"
#include "game/support/DialogCatalogue.h"
#include "vfs/ResLoader.h"
#include "tools/PngPicture.h"
#include "game/support/WorldPlayers.h"

namespace ferro::test {
namespace {

using game_support::colourAt;
using game_support::DialogPicture;
using vexel::engine::CDlgBase;
using vexel::engine::GuiRect;
using vexel::kernel::rvMPID;

const std::filesystem::path kTeamSite = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";

// The team the case forms and what the window showed.
struct TeamSeen {
    std::unique_ptr<CClientCharPlayer> members[2];  // the first the world's user
    WorldPlayers inView;
    CClientTeam team;
    GuiRect window{}, place{};
    bool modelShown = false, iconShown = true;
};
TeamSeen* g_seen = nullptr;

// Forms a team of two with the own player as its captain, each member the
// sample hero's look, and shows the window again.
void formTeam(CDlgBase* dialog, void* user) {
    auto* seen = static_cast<TeamSeen*>(user);
    CClientCharBase::releaseCharLookConfig();
    CClientCharBase::setSceneView(vexel::engine::GUIManager::getInstance()->getView());
    seen->team.reset(rvMPID(900, 0));
    for (int32_t i = 0; i < 2; ++i) {
        if (i == 0)
            seen->members[i] = std::make_unique<CClientCharUser>(1);
        else
            seen->members[i] = std::make_unique<CClientCharPlayer>(1);
        CClientCharPlayer& m = *seen->members[i];
        m.setName(i == 0 ? "Al" : "Bo");
        m.setMPID(rvMPID(uint32_t(i + 1), 0));
        if (i == 0)
            seen->inView.enter(static_cast<CClientCharUser&>(m));
        else
            seen->inView.add(m);
        ASSERT_TRUE(m.loadLook(10, false));
        seen->team.setMember(i, m.MPID());
        m.setTeam(&seen->team);
    }
    auto* team = static_cast<CDlgTeam*>(dialog);
    team->Show(true, false);
    seen->window = team->getRootWindow()->getScreenRect();
    seen->place = team->portraitButton(1)->getScreenRect();
    seen->modelShown = team->portraitButton(1)->isShown() && team->view(1).getModel() != nullptr;
    seen->iconShown = team->cell(1)->isShown();
    // The frame's own step: the view fits its camera once the model's size
    // is known.
    team->updatePortraits();
}

// The team, its characters and the world they stood in go while the view
// that loaded their models lives.
void releaseTeam(void* user) {
    auto* seen = static_cast<TeamSeen*>(user);
    CDlgTeam::Destroy();
    seen->inView.release();
    for (auto& m : seen->members)
        if (m) m->setTeam(nullptr);
    seen->team.reset(rvMPID());
    for (auto& m : seen->members) m.reset();
    // The world the members were entered into goes with them.
    if (MyView* view = peekTheView()) view->endWorld();
    CClientCharBase::setSceneView(nullptr);
    CClientCharBase::releaseCharLookConfig();
}

class TeamPicture : public ::testing::Test {
protected:
    void SetUp() override {
        savedPortraits_ = game::chat_send::portrait3D();
        wasAsync_ = vexel::kernel::l3Kernel_SetAsyncLoading(false);
        g_seen = &seen_;
        game::chat_send::portrait3D() = true;
    }
    void TearDown() override {
        releaseTeam(&seen_);
        g_seen = nullptr;
        game::chat_send::portrait3D() = savedPortraits_;
        vexel::kernel::l3Kernel_SetAsyncLoading(wasAsync_);
    }
    TeamSeen seen_;
    bool savedPortraits_ = true;
    bool wasAsync_ = true;
};

TEST_F(TeamPicture, AMembersModelDrawsInsideItsPlaceAndNothingOutsideTheWindow) {
    DialogPicture picture;
    std::string error;
    ASSERT_TRUE(game_support::drawCatalogueDialog(kTeamSite.string(), "team", "", &picture, &error, 800, 600, &formTeam,
                                                  &seen_, &releaseTeam))
        << error;
    EXPECT_TRUE(seen_.modelShown);
    EXPECT_FALSE(seen_.iconShown) << "no icon while models are shown";
    const GuiRect& w = seen_.window;
    const GuiRect& place = seen_.place;
    EXPECT_EQ(place, (GuiRect{w.x + 8, w.y + 76, 40, 40})) << "the second row's place as laid out";
    // The place's background is the button's enabled image (one colour,
    // stretched); its last row and column blend with the sheet's next
    // square and are left out.
    const auto background = pngColourAt(kTeamSite / "skin/image/gui/gui.png", 8, 8);
    int32_t model = 0;
    for (int32_t y = place.y; y < place.y + place.h - 1; ++y)
        for (int32_t x = place.x; x < place.x + place.w - 1; ++x)
            if (colourAt(picture, x, y) != background) ++model;
    EXPECT_GT(model, 20) << "pixels of the model inside its place";
    // Outside the window the frame keeps its clear colour.
    int32_t outside = 0;
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x)
            if ((x < w.x || x >= w.x + w.w || y < w.y || y >= w.y + w.h) &&
                colourAt(picture, x, y) != std::array<int, 3>{0, 0, 0})
                ++outside;
    EXPECT_EQ(outside, 0) << "pixels drawn outside the window";
}

}  // namespace
}  // namespace ferro::test
