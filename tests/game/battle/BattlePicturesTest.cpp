// The three layouts drawn on a headless frame from the sample site: the
// battle result with its texts, the bonus pick with its figures in the
// window's own 3D view, and the buff list with the VIP icons in its cells.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "engine/gui/dlg/DlgBase.h"
#include "engine/scene/cameras/RenderCallbackCamera.h"
#include "game/characters/ClientCharBase.h"
#include "game/battle/DlgBattleBonuds.h"
#include "game/battle/DlgBattleResult.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/support/DialogCatalogue.h"
#include "game/data/GameClock.h"
#include "game/data/EffectRes.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"

namespace ferro::test {
namespace {

using ferro::game_support::colourAt;
using ferro::game_support::DialogPicture;
using vexel::engine::GuiRect;

const std::string kSite = std::string(FERRO_SAMPLE_FOLDER) + "/site";

// What a case reads of the dialog before the frame is drawn.
struct Seen {
    GuiRect window{};
    GuiRect labels[4]{};
    GuiRect cells[3]{};
    std::string texts[4];
    int icon = -1;
};

DialogPicture draw(const char* name, void (*inspect)(vexel::engine::CDlgBase*, void*), Seen& seen) {
    DialogPicture picture;
    std::string error;
    const char* keep = std::getenv("FERRO_KEEP_PICTURES");
    const std::string png = keep != nullptr ? std::string(keep) + "/" + name + ".png" : std::string();
    EXPECT_TRUE(ferro::game_support::drawCatalogueDialog(kSite, name, png, &picture, &error, 800, 600, inspect, &seen))
        << error;
    return picture;
}

bool near(const std::array<int, 3>& got, const std::array<int, 3>& want, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > tolerance) return false;
    return true;
}

// The sample icon sheet's colour of icon i (scripts/sample/strings.py).
std::array<int, 3> iconColour(int i) { return {(200 - 40 * i + 256) % 256, (60 * i) % 256, (90 + 30 * i) % 256}; }

TEST(BattleDialogPictures, TheResultWithItsTextsAndItsRewardIcon) {
    Seen seen;
    const DialogPicture picture = draw(
        "battleresult",
        [](vexel::engine::CDlgBase* dialog, void* user) {
            auto* result = static_cast<DlgBattleResult*>(dialog);
            Seen& s = *static_cast<Seen*>(user);
            s.window = result->getRootWindow()->getScreenRect();
            for (int i = 0; i < 4; ++i)
                if (vexel::engine::GUI_label* label = result->label(i)) s.texts[i] = label->getCaption();
            if (vexel::engine::GUI_cell_data* item = result->itemGrid()->getItem(0)) {
                s.cells[0] = item->getIcon()->getScreenRect();
                // The icon table's square of the item's icon (the default
                // icon's for an id the table lacks) on the sample sheet.
                s.icon = g_IconRes.getIconInfo(g_ItemDB->getItemInfo(result->obtained()[0].id)->wIcon).x / 38;
            }
        },
        seen);
    ASSERT_EQ(picture.width, 800);
    EXPECT_EQ(seen.window, (GuiRect{250, 150, 300, 200}));
    EXPECT_EQ(seen.texts[DlgBattleResult::kResultLabel], g_StringRes.GetString("BATTLERESULT_WIN"));
    EXPECT_EQ(seen.texts[DlgBattleResult::kExpLabel], "500");
    EXPECT_EQ(seen.texts[DlgBattleResult::kGoldLabel], "1,000");
    EXPECT_EQ(seen.texts[DlgBattleResult::kPetExpLabel], "0");
    // The window's own colour around the grid, the reward's icon in the
    // grid's first cell (10, 114 in the window), coloured as the sample
    // sheet colours that icon.
    EXPECT_EQ(seen.cells[0].x, 260);
    EXPECT_EQ(seen.cells[0].y, 264);
    const GuiRect& icon = seen.cells[0];
    EXPECT_TRUE(near(colourAt(picture, icon.x + icon.w / 2, icon.y + icon.h / 2), iconColour(seen.icon), 6))
        << seen.icon;
    EXPECT_FALSE(near(colourAt(picture, 400, 300), iconColour(seen.icon), 6));
}

TEST(BattleDialogPictures, TheBonusViewShowsItsFigures) {
    Seen seen;
    const DialogPicture picture = draw(
        "battleBonuds",
        [](vexel::engine::CDlgBase* dialog, void* user) {
            Seen& s = *static_cast<Seen*>(user);
            s.window = dialog->getRootWindow()->getScreenRect();
            auto* pick = static_cast<CDlgBattleBonuds*>(dialog);
            s.icon = 0;
            for (int i = 0; i < CDlgBattleBonuds::kFigures; ++i) {
                CClientCharBase* figure = pick->figure(i);
                if (figure != nullptr && figure->getModelNode() != nullptr &&
                    figure->GetTransform()->getParent() == pick->figureGroup() &&
                    pick->figureGroup()->getParent() == pick->camera()->getRoot())
                    ++s.icon;
            }
        },
        seen);
    ASSERT_EQ(picture.width, 800);
    EXPECT_EQ(seen.window, (GuiRect{200, 150, 400, 200}));
    // Four figures dressed in the camera's scene, one per quarter.
    EXPECT_EQ(seen.icon, 4);
    // The time bar full along its whole length (10..390 of the window).
    const auto bar = colourAt(picture, 200 + 380, 150 + 190);
    EXPECT_EQ(bar, colourAt(picture, 200 + 200, 150 + 190));
    EXPECT_FALSE(near(bar, colourAt(picture, 200 + 200, 150 + 100), 10));
}

TEST(BattleDialogPictures, TheBuffIconsInTheirCells) {
    Seen seen;
    const DialogPicture picture = draw(
        "buffer",
        [](vexel::engine::CDlgBase* dialog, void* user) {
            auto* buffs = static_cast<DlgBuffer*>(dialog);
            for (int i = 0; i < 3; ++i) static_cast<Seen*>(user)->cells[i] = buffs->cell(i)->getScreenRect();
        },
        seen);
    GameClock::getInstance().reset();
    ASSERT_EQ(picture.width, 800);
    // Types 2, 14 and 28 in type order: icons 3, 5 and 4 (vipbuffinfo.xml:
    // type % 5 + 1), each in its 20-pixel cell along the row.
    const int icons[3] = {3, 5, 4};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen.cells[i], (GuiRect{30 + 20 * i, 160, 20, 20}));
        const GuiRect& c = seen.cells[i];
        EXPECT_TRUE(near(colourAt(picture, c.x + c.w / 2, c.y + c.h / 2), iconColour(icons[i]), 6));
    }
}

}  // namespace
}  // namespace ferro::test
