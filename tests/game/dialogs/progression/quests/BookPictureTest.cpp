// The books and the teaching and tree dialogs of the catalogue drawn over
// the sample site: the monster book's preview holds the chosen monster's
// model in its camera's scene, and the skill tree shows learned skills in
// their icon colour and unknown ones under the lock mark.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/dlg/DlgBase.h"
#include "engine/scene/cameras/RenderCallbackCamera.h"
#include "game/characters/ClientCharBase.h"
#include "game/dialogs/progression/quests/DlgBook.h"
#include "game/dialogs/progression/skills/DlgSkillTree.h"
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

struct Preview {
    GuiRect rect{};
    bool modelInScene = false;
    bool hasModel = false;
    float scale = 0.0f;
};

DialogPicture drawBook(bool withMonster, Preview& seen) {
    DialogPicture picture;
    std::string error;
    static bool clear = false;
    clear = !withMonster;
    EXPECT_TRUE(game_support::drawCatalogueDialog(
        kSite.string(), "mobBook", "", &picture, &error, 800, 600,
        [](CDlgBase* dialog, void* user) {
            auto* book = static_cast<CDlgMobBook*>(dialog);
            Preview& s = *static_cast<Preview*>(user);
            if (clear) book->reset();
            s.rect = book->GetDlgCtrl("mobbook.window.preview")->getScreenRect();
            CClientCharBase* model = book->getModel();
            s.hasModel = model != nullptr && model->getModelNode() != nullptr;
            s.scale = model != nullptr ? model->getEffectScale() : -1.0f;
            s.modelInScene = model != nullptr && model->GetTransform() != nullptr &&
                             model->GetTransform()->getParent() == book->getPreviewRoot() &&
                             book->getCamera() != nullptr &&
                             book->getPreviewRoot()->getParent() == book->getCamera()->getRoot();
        },
        &seen))
        << error;
    return picture;
}

TEST(BookPictures, ThePreviewHoldsTheChosenMonsterInItsCameraScene) {
    Preview empty, chosen;
    const DialogPicture without = drawBook(false, empty);
    const DialogPicture with = drawBook(true, chosen);
    ASSERT_EQ(with.width, 800);
    ASSERT_EQ(without.width, 800);
    // The chosen monster's model stands in the preview's own scene; the
    // reset book has none there.
    EXPECT_FALSE(empty.modelInScene);
    EXPECT_TRUE(chosen.modelInScene);
    EXPECT_TRUE(chosen.hasModel);
    EXPECT_GT(chosen.scale, 0.0f);
    ASSERT_EQ(chosen.rect, empty.rect);
    ASSERT_GT(chosen.rect.w, 0);
    // Nothing outside the preview changes with the model.
    int32_t outside = 0;
    const int32_t below = chosen.rect.y + chosen.rect.h + 40;
    for (int32_t x = 0; x < 800; ++x)
        if (colourAt(with, x, below) != colourAt(without, x, below)) ++outside;
    EXPECT_EQ(outside, 0);
}

TEST(BookPictures, TheSkillTreeShowsLearnedIconsAndLocksTheOthers) {
    struct Cell {
        GuiRect rect{};
        bool item = false;
        bool locked = false;
    };
    static std::array<Cell, 3> seen;
    seen = {};
    DialogPicture picture;
    std::string error;
    ASSERT_TRUE(game_support::drawCatalogueDialog(
        kSite.string(), "skilltree0", "", &picture, &error, 800, 600,
        [](CDlgBase* dialog, void*) {
            // Skill 1 (learned), skill 5 (not learned), the empty cell.
            const char* names[3] = {"skilltree.-1.1.3", "skilltree.0.5.1", "skilltree.-1.0.0"};
            for (size_t k = 0; k < 3; ++k) {
                auto* cell = dynamic_cast<vexel::engine::GUI_cell*>(dialog->GetDlgCtrl(names[k]));
                if (cell == nullptr) continue;
                seen[k].rect = cell->getScreenRect();
                seen[k].item = cell->getItem(0) != nullptr;
                seen[k].locked = cell->isLocked(0);
            }
        },
        nullptr))
        << error;
    ASSERT_TRUE(seen[0].item);
    EXPECT_FALSE(seen[0].locked);
    ASSERT_TRUE(seen[1].item);
    EXPECT_TRUE(seen[1].locked);
    EXPECT_FALSE(seen[2].item);
    // Each skill's icon (sheet squares 1 and 5) at a corner of its cell,
    // outside the lock mark's square.
    EXPECT_EQ(colourAt(picture, seen[0].rect.x + 4, seen[0].rect.y + 4), iconColour(1));
    EXPECT_EQ(colourAt(picture, seen[1].rect.x + 4, seen[1].rect.y + 4), iconColour(5));
    // The empty cell shows no icon colour.
    for (int i = 1; i <= 5; ++i)
        EXPECT_NE(colourAt(picture, seen[2].rect.x + 4, seen[2].rect.y + 4), iconColour(i)) << i;
}

}  // namespace
}  // namespace ferro::test
