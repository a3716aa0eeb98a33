// The skill page of the catalogue drawn over the sample site: each learned
// skill's icon in its cell item (the icon sheet's colours), the locks of
// the items that cannot be used outside a battle, the level texts and the
// level buttons.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/dlg/DlgBase.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/support/DialogCatalogue.h"

namespace ferro::test {
namespace {

using game_support::colourAt;
using game_support::DialogPicture;
using vexel::engine::CDlgBase;
using vexel::engine::GuiRect;

const std::filesystem::path kSite = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";

// The sample icon sheet's colour of an icon (scripts/sample/strings.py).
std::array<int, 3> iconColour(int i) { return {(200 - 40 * i) % 256, (60 * i) % 256, (90 + 30 * i) % 256}; }

struct Position {
    bool item = false;
    GuiRect rect{};
    bool locked = false;
    int32_t state = 0;
    std::string level;
    bool down = false, up = false;
};

TEST(SkillPicture, LearnedSkillsShowTheirIconsLevelsAndButtons) {
    static std::array<Position, 12> seen;
    seen = {};
    DialogPicture picture;
    std::string error;
    ASSERT_TRUE(game_support::drawCatalogueDialog(
        kSite.string(), "skill", "", &picture, &error, 800, 600,
        [](CDlgBase* dialog, void*) {
            auto* page = static_cast<CDlgSkill*>(dialog);
            for (int32_t k = 0; k < 12; ++k) {
                vexel::engine::GUI_cell* cell = k % 2 == 0 ? page->getLeftCell() : page->getRightCell();
                Position& p = seen[size_t(k)];
                if (auto* item = cell->getItem(k / 2)) {
                    p.item = true;
                    p.rect = item->getScreenRect();
                }
                p.locked = cell->isLocked(k / 2);
                ActionBarInfo entry;
                if (page->getShownSkill(k, entry)) p.state = entry._nState;
                if (page->getLevelLabel(k)->isShown()) p.level = page->getLevelLabel(k)->getCaption();
                p.down = page->getLevelDown(k)->isShown();
                p.up = page->getLevelUp(k)->isShown();
            }
        },
        nullptr))
        << error;
    // (icon, level text, level-down shown).
    const struct {
        int icon;
        const char* level;
        bool down;
    } want[] = {{1, "2/2", true}, {2, "1/1", false}, {3, "2", false}, {2, "1/1", false}};
    for (int32_t k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        const Position& p = seen[size_t(k)];
        ASSERT_EQ(p.item, k < 4);
        if (k >= 4) {
            EXPECT_TRUE(p.level.empty());
            continue;
        }
        EXPECT_EQ(p.locked, p.state != 0);
        EXPECT_EQ(p.level, want[k].level);
        EXPECT_EQ(p.down, want[k].down);
        EXPECT_FALSE(p.up);
        // The item stands in its cell's column, row k / 2, 44 pixels apart.
        EXPECT_EQ(p.rect.w, 38);
        EXPECT_EQ(p.rect.h, 38);
        if (k >= 2) {
            EXPECT_EQ(p.rect.y - seen[size_t(k - 2)].rect.y, 44);
        }
        // A corner of the icon, outside the lock mark's square.
        EXPECT_EQ(colourAt(picture, p.rect.x + 4, p.rect.y + 4), iconColour(want[k].icon));
        EXPECT_EQ(colourAt(picture, p.rect.x + 33, p.rect.y + 33), iconColour(want[k].icon));
    }
    EXPECT_EQ(seen[1].rect.x - seen[0].rect.x, 180);
}

}  // namespace
}  // namespace ferro::test
