// The quest log, the quest dialog and the NPC dialog of the catalogue drawn
// over the sample site: the reward groups stand where the description
// frame's base height and the group steps put them (computed from the
// layouts' numbers), and the NPC dialog shows the look's portrait.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/gui/dlg/DlgBase.h"
#include "game/dialogs/progression/quests/DlgNPC.h"
#include "game/dialogs/progression/quests/DlgQuest.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/support/DialogCatalogue.h"

namespace ferro::test {
namespace {

using game_support::DialogPicture;
using vexel::engine::CDlgBase;
using vexel::engine::GuiRect;

const std::filesystem::path kQuestSite = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";

struct Seen {
    int32_t groups = -1;
    GuiRect frame, cells[3];
    bool shown[3] = {};
    bool portrait = false;
    bool texture = false;
    GuiRect portraitRect;
};

TEST(QuestPicture, QuestDialogGroupsStandUnderTheFrame) {
    static Seen seen;
    seen = {};
    DialogPicture picture;
    std::string error;
    ASSERT_TRUE(game_support::drawCatalogueDialog(
        kQuestSite.string(), "quest", "", &picture, &error, 800, 600,
        [](CDlgBase* dialog, void*) {
            auto* quest = static_cast<CDlgQuest*>(dialog);
            seen.groups = quest->shownGroups();
            seen.frame = quest->control("quest.window.desc")->getRect();
            const char* cells[3] = {"quest.cell.select", "quest.cell.get", "quest.cell.pet"};
            for (int k = 0; k < 3; ++k) {
                seen.cells[k] = quest->control(cells[k])->getRect();
                seen.shown[k] = quest->control(cells[k])->isShown();
            }
        }))
        << error;
    // quest.xml: the frame at y 32 with base height 80; two groups (two
    // items to choose, one given), 44 pixels apart, cells 5 below each top.
    EXPECT_EQ(seen.groups, 2);
    EXPECT_EQ(seen.frame, (GuiRect{10, 32, 280, 80 + 44}));
    EXPECT_EQ(seen.cells[0].y, 32 + 124 + 5);
    EXPECT_EQ(seen.cells[1].y, 32 + 124 + 44 + 5);
    EXPECT_TRUE(seen.shown[0]);
    EXPECT_TRUE(seen.shown[1]);
    EXPECT_FALSE(seen.shown[2]);
    EXPECT_EQ(picture.width, 800);
}

TEST(QuestPicture, QuestLogGroupsStandUnderTheFrame) {
    static Seen seen;
    seen = {};
    DialogPicture picture;
    std::string error;
    ASSERT_TRUE(game_support::drawCatalogueDialog(
        kQuestSite.string(), "questmanage", "", &picture, &error, 800, 600,
        [](CDlgBase* dialog, void*) {
            auto* log = static_cast<CQuestManage*>(dialog);
            seen.groups = log->shownGroups();
            seen.frame = log->control("questmanage.window.doc")->getRect();
            const char* cells[3] = {"questmanage.cell.choose", "questmanage.cell.get", "questmanage.cell.pet"};
            for (int k = 0; k < 3; ++k) {
                seen.cells[k] = log->control(cells[k])->getRect();
                seen.shown[k] = log->control(cells[k])->isShown();
            }
        }))
        << error;
    // questmanage.xml: the frame at y 186 with base height 60; groups 45
    // apart from 2 below the frame, cells 3 below each top.
    EXPECT_EQ(seen.groups, 2);
    EXPECT_EQ(seen.frame, (GuiRect{10, 186, 300, 60 + 45}));
    EXPECT_EQ(seen.cells[0].y, 186 + 105 + 2 + 3);
    EXPECT_EQ(seen.cells[1].y, 186 + 105 + 2 + 45 + 3);
    EXPECT_FALSE(seen.shown[2]);
}

TEST(QuestPicture, NpcDialogShowsTheLooksPortrait) {
    static Seen seen;
    seen = {};
    DialogPicture picture;
    std::string error;
    ASSERT_TRUE(game_support::drawCatalogueDialog(kQuestSite.string(), "npcdialog", "", &picture, &error, 800, 600,
                                                  [](CDlgBase* dialog, void*) {
                                                      auto* npc = static_cast<CDlgNPC*>(dialog);
                                                      auto* label = npc->control("npcdialog.label.image");
                                                      seen.portrait = label->isShown();
                                                      seen.texture = label->getImageTexture() != nullptr;
                                                      seen.portraitRect = label->getScreenRect();
                                                  }))
        << error;
    EXPECT_TRUE(seen.portrait);
    EXPECT_TRUE(seen.texture);
    // npcdialog.xml: 360 x 260 centred on 800 x 600, the portrait at (10, 10).
    EXPECT_EQ(seen.portraitRect, (GuiRect{400 - 180 + 10, 300 - 130 + 10, 64, 64}));
}

}  // namespace
}  // namespace ferro::test
