// Leaving the world through the system menu, against the protocol test
// server: a user who entered in a team goes back to character select and the
// world is ended without reading the team it had; after a battle that the
// server ends before its first round the menu's Exit still asks its
// question.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/popups/MsgBox.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "game/battle/Battle.h"
#include "game/battle/BattleHint.h"
#include "game/battle/DlgBattleResult.h"
#include "game/battle/DlgUserCmd.h"
#include "game/data/EffectRes.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgSystem.h"
#include "game/world/SocialFixture.h"

namespace ferro::test {
namespace {

using testserver::Role;

// The system menu's questions and the window styles of its boxes.
constexpr const char* kMenuStrings = R"xml(
  <string id="BACK_TO_SELECT" str="Back?" />
  <string id="BACK_TO_SELECT_WAIT" str="wait" />
  <string id="EXIT_GAME" str="Leave?" />
</root>)xml";

class WorldLeave : public SocialFixture {
protected:
    void SetUp() override {
        SocialFixture::SetUp();
        if (HasFatalFailure()) return;
        addStringsWithPlainBoxes(kMenuStrings);
        g_EffectRes.parse(R"(<root>
  <effect effectname="battlestart0" class="Group"/>
  <effect effectname="battlestart1" class="Group" duration="1.5"/>
</root>)");
    }
    void TearDown() override {
        endBattle();
        for (void (*destroy)() : {&DlgBattleResult::Destroy, &CDlgUserCmd::Destroy, &CBattleHint::Destroy,
                                  &CDlgMainToolbar::Destroy, &CDlgSystem::Destroy})
            destroy();
        vexel::engine::SEMgr::getInstance()->clear();
        g_EffectRes.release();
        SocialFixture::TearDown();
    }
    bool entersWorld() const override { return !enterInTeam_; }

    // A click at the middle of a shown control, as the player's mouse gives it.
    void clickOn(const vexel::engine::Widget* control) {
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->isVisible());
        const vexel::engine::GuiRect rect = control->getScreenRect();
        click(rect.x + rect.w / 2, rect.y + rect.h / 2);
        step();
    }
    // The player presses Escape in the world until the system menu opens
    // (each press first closes the topmost open dialog).
    void openSystemMenu() {
        for (int press = 0; press < 10 && !CDlgSystem::IsShow(); ++press) {
            world().OnKeyDown(6);
            step();
        }
        ASSERT_TRUE(CDlgSystem::IsShow());
    }

    bool enterInTeam_ = false;
};

class WorldLeaveInTeam : public WorldLeave {
protected:
    WorldLeaveInTeam() { enterInTeam_ = true; }
};

TEST_P(WorldLeaveInTeam, BackToSelectAndTheWorldsEndLeaveNoUserOnAFreedTeam) {
    // Ann enters as the second member of team 9 (the record counts from the
    // captain's place 0), and Bo, the captain, comes into view.
    connectGame();
    ASSERT_FALSE(HasFatalFailure());
    send("send game WORLD_LOGIN id_key=5 id_index=9 dbid=1005 kind=0 name=\"Ann\" map=7 grid_x=3 grid_y=4 "
         "switches=\"\\x68\" team_key=9 team_slot=0");
    ASSERT_TRUE(pollUntil([&] { return world().GetUser() != nullptr && world().m_bLevelLoaded; }));
    ASSERT_EQ(nextRecord(Role::Game), (std::vector<uint8_t>{32, 0}));  // map loaded
    send("send game OTHER_APPEAR id_key=21 name=\"Bo\" grid_x=6 grid_y=4 dest_x=6 dest_y=4");
    send("send game TEAM_INFO id_key=21 team_key=9 slot=0");
    ASSERT_TRUE(pollUntil([&] { return player(21) != nullptr && player(21)->GetTeam() != nullptr; }));
    CClientTeam* team = world().FindTeam(rvMPID(9, 0));
    ASSERT_NE(team, nullptr);
    EXPECT_EQ(world().GetUser()->GetTeam(), team);
    EXPECT_EQ(teamPlaces(team), (std::vector<rvMPID>{rvMPID(21, 0), rvMPID(5, 9), {}, {}, {}}));

    openSystemMenu();
    ASSERT_FALSE(HasFatalFailure());
    clickOn(CDlgSystem::GetInstance()->button(CDlgSystem::kReturnToSelectPlay));
    vexel::engine::CMsgBox* question = waitBoxes(1);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(textOf(question), "Back?");
    clickBox(question, true);
    EXPECT_EQ(expectNext("ASK_SELECT value=2"), "");
    send("send game WORLD_TO_SELECT select_ip=0x7F000001 select_port=$port(select) sm_key=3 sm_index=4");
    auto connected = nextFrom(Role::Select);
    ASSERT_TRUE(connected && connected->event);
    ASSERT_FALSE(nextRecord(Role::Select).empty());  // the select handshake
    send("send select ROLE_LIST count=0");
    ASSERT_TRUE(pollUntil([] { return screenState() == kScreenSelect; }));

    // The world left: its teams are gone and the kept user is in none.
    EXPECT_EQ(world().FindTeam(rvMPID(9, 0)), nullptr);
    ASSERT_NE(world().GetUser(), nullptr);
    EXPECT_EQ(world().GetUser()->GetTeam(), nullptr);
    // The world ends as the client's shutdown ends it; under the address
    // checker a read of the freed team fails the program here.
    theView().endWorld();
    EXPECT_EQ(theView().peekGame(), nullptr);
}

TEST_P(WorldLeave, ExitStillAsksAfterABattleEndedBeforeItsFirstRound) {
    // The battle is announced, its scene starts a second later and the
    // client says it is ready; the server ends it before any round.
    const std::string records = userFighter(2) + playerFighter(3, 21);
    send("send game BATTLE_INFO count=2 grid_x=5 grid_y=6 type=1 tail=\"" + scenarioTail(records) + "\"");
    ASSERT_TRUE(pollUntil([&] { return world().m_nPendingAction == CGame::kBattleStart; }));
    world().Update(0, 1.01f);
    ASSERT_EQ(CBattle::current(), &theBattle());
    ASSERT_EQ(expectNext("SCENE_READY"), "");
    send("send game LEAVE_BATTLE winner=1 type=1");
    // The world's frames run the battle's ending pause to its end.
    ASSERT_TRUE(pollUntil([&] {
        world().Update(0, 0.05f);
        step();
        return CBattle::current() == nullptr;
    }));
    EXPECT_EQ(world().m_nMouseOperation, 0);
    EXPECT_EQ(world().m_nPendingAction, CGame::kNoAction);

    openSystemMenu();
    ASSERT_FALSE(HasFatalFailure());
    clickOn(CDlgSystem::GetInstance()->button(CDlgSystem::kExit));
    vexel::engine::CMsgBox* question = waitBoxes(1);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(textOf(question), "Leave?");
    // Not answered: the client stays until the player says yes.
    EXPECT_FALSE(theView().isQuitRequested());
    closeAllBoxes();
}

INSTANTIATE_TEST_SUITE_P(Headless, WorldLeave, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Headless, WorldLeaveInTeam, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
