// The world's side of a battle through the test server: the start reply
// hides the world's dialogs and starts the scene one second later, a
// leave-battle before that cancels it, the battle's records reach the
// running battle only, the world takes the screen back in its order (the
// dialogs it hid, the item mall, the waiting quest step, a teleport that
// came during the battle, the walk that went on), and the fight marks of
// players and teams in view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/effectbase/SEMgr.h"
#include "engine/scene/render/RenderCallbacks.h"
#include "engine/gui/controls/Controls.h"
#include "game/battle/Battle.h"
#include "game/battle/BattleHint.h"
#include "game/battle/DlgAudienceCmd.h"
#include "game/battle/DlgBattleResult.h"
#include "game/battle/DlgUserCmd.h"
#include "game/hud/DlgRepeatTimes.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgMap.h"
#include "game/hud/DlgTimer.h"
#include "game/hud/InputBox.h"
#include "game/world/SocialFixture.h"
#include "game/dialogs/items/ItemMall.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/support/LuaChunks.h"
#include "kernel/luahost/LuaManager.h"

namespace ferro::test {
namespace {

using vexel::math::vec3;

class BattleTransitions : public SocialFixture {
protected:
    void SetUp() override {
        SocialFixture::SetUp();
        if (HasFatalFailure()) return;
        commandRepeat() = CommandRepeat();
        g_EffectRes.parse(R"(<root>
  <effect effectname="battlestart0" class="Group"/>
  <effect effectname="battlestart1" class="Group" duration="1.5"/>
  <effect effectname="battleend1" class="Group" duration="1.5"/>
</root>)");
        host_.write("config/stringres.xml", std::string(kStrings, std::strlen(kStrings) - 8) +
                                                R"(  <string id="BATTLE_RAIDED" str="raided" />
</root>)");
        g_StringRes.clear();
    }
    void TearDown() override {
        endBattle();
        commandRepeat() = CommandRepeat();
        DlgTimer::Destroy();
        CInputBox::Destroy();
        CDlgMap::Destroy();
        CDlgMainToolbar::Destroy();
        for (void (*destroy)() : {&DlgBattleResult::Destroy, &CDlgRepeatTimes::Destroy, &CItemMall::Destroy,
                                  &CDlgUserCmd::Destroy, &CDlgAudienceCmd::Destroy, &CBattleHint::Destroy})
            destroy();
        vexel::engine::SEMgr::getInstance()->clear();
        g_EffectRes.release();
        SocialFixture::TearDown();
    }
    CClientCharUser& user() { return *world().GetUser(); }
    // The main toolbar's item button, one of those a battle locks.
    static bool toolbarItemEnabled() {
        vexel::engine::GUI_button* item = CDlgMainToolbar::GetInstance()->button(CDlgMainToolbar::kItem);
        return item != nullptr && item->isEnabled();
    }
    static bool effectRuns(int32_t id) { return vexel::engine::SEMgr::getInstance()->findEffect(id) != nullptr; }
    static bool hiddenBit(const std::vector<uint8_t>& bits, int32_t slot) {
        return static_cast<size_t>(slot / 8) < bits.size() && (bits[slot / 8] >> (slot % 8) & 1) != 0;
    }
    // A battle announced through the server: the start reply of a battle
    // on the user's cell (5, 6) with the user in slot 2 and Bo in slot 3.
    void announce() {
        const std::string records = userFighter(2) + playerFighter(3, 21);
        send("send game BATTLE_INFO count=2 grid_x=5 grid_y=6 type=1 tail=\"" + scenarioTail(records) + "\"");
        ASSERT_TRUE(pollUntil([&] { return world().m_nPendingAction == CGame::kBattleStart; }));
    }
    // The announced battle's scene started a second later: the real battle
    // runs, and has told the server its scene is ready.
    void enterBattle() {
        announce();
        if (HasFatalFailure()) return;
        world().Update(0, 1.01f);
        ASSERT_EQ(CBattle::current(), &theBattle());
        ASSERT_EQ(expectNext("SCENE_READY"), "");
    }
};

TEST_P(BattleTransitions, AStartReplyHidesTheWorldAndTheSceneStartsOneSecondLater) {
    DlgTimer::GetInstance()->Show(true);
    // The chat bar shown and the chat log hidden keep their states.
    CDlgChat::GetInstance()->Show(true, false);
    CDlgChatLog::Hide();
    announce();
    const int32_t effect = world().m_nBattleStartEffect;
    EXPECT_TRUE(effectRuns(effect));
    const size_t effects = vexel::engine::SEMgr::getInstance()->getEffects().size();
    // A second reply while the first effect plays starts no second one.
    send("send game BATTLE_INFO grid_x=5 grid_y=6 type=1");
    ASSERT_TRUE(pollUntil([&] { return world().battleInfoLength() == 21; }));
    EXPECT_EQ(world().m_nBattleStartEffect, effect);
    EXPECT_EQ(vexel::engine::SEMgr::getInstance()->getEffects().size(), effects);
    EXPECT_EQ(user().getState(), CGame::kStateBattle);
    EXPECT_EQ(user().GetGridX(), 5);
    EXPECT_EQ(user().GetGridZ(), 6);
    EXPECT_FALSE(DlgTimer::IsShow());
    EXPECT_TRUE(hiddenBit(world().m_vHiddenDialogs, DlgTimer::dlgSlot()));
    EXPECT_TRUE(CDlgChat::IsShow());
    EXPECT_FALSE(CDlgChatLog::IsShow());
    // The toolbar's battle buttons are locked from the announcement on.
    EXPECT_FALSE(toolbarItemEnabled());

    world().Update(0, 0.5f);
    EXPECT_EQ(CBattle::current(), nullptr);
    EXPECT_FALSE(theBattle().isInBattle());
    // Repeating commands: the repeat count shows with the scene.
    commandRepeat().flag = 1;
    world().Update(0, 0.51f);
    EXPECT_TRUE(CDlgRepeatTimes::IsShow());
    // The battle starts from the last reply: no combatant, the user only
    // watches.
    EXPECT_EQ(CBattle::current(), &theBattle());
    EXPECT_EQ(theBattle().Stage(), BATTLESTAGE_STARTING);
    EXPECT_EQ(theBattle().getUserIndex(), -1);
    EXPECT_EQ(expectNext("SCENE_READY"), "");
    EXPECT_EQ(world().m_nPendingAction, CGame::kNoAction);
    EXPECT_EQ(world().m_nBattleStartEffect, -1);
    EXPECT_FALSE(effectRuns(effect));
    EXPECT_FALSE(user().isNameVisible());
    EXPECT_FALSE(player(21)->isNameVisible());
    EXPECT_FALSE(DlgTimer::IsShow());
}

// The user hovered in the world when the battle's scene starts stands in
// the battle without the world's hover highlight.
TEST_P(BattleTransitions, TheSceneStartTakesTheHoverHighlightOff) {
    vexel::engine::RenderCallback* hilight = vexel::engine::getHilightCallback();
    ASSERT_NE(user().getModelNode(), nullptr);
    user().addRenderCallback(hilight);
    world().m_pMouseOnChar = &user();
    enterBattle();
    EXPECT_EQ(world().getMouseOnChar(), nullptr);
    EXPECT_EQ(user().getModelNode()->getRenderCallbacks().count(hilight), 0u);
}

TEST_P(BattleTransitions, ALeaveBattleBeforeTheDelayCancelsTheStart) {
    DlgTimer::GetInstance()->Show(true);
    announce();
    const int32_t effect = world().m_nBattleStartEffect;
    world().Update(0, 0.5f);
    DlgBattleResult::getInstance()->Show(true, false);
    send("send game LEAVE_BATTLE winner=1");
    ASSERT_TRUE(pollUntil([&] { return world().m_nPendingAction == CGame::kNoAction; }));
    EXPECT_EQ(user().getState(), CGame::kStateIdle);
    EXPECT_TRUE(DlgTimer::IsShow());
    EXPECT_EQ(world().m_nBattleStartEffect, -1);
    EXPECT_FALSE(effectRuns(effect));
    EXPECT_FALSE(DlgBattleResult::IsShow()) << "the result hidden";
    EXPECT_TRUE(toolbarItemEnabled());
    world().Update(0, 1.0f);
    EXPECT_EQ(CBattle::current(), nullptr);
    EXPECT_FALSE(theBattle().isInBattle()) << "no start after the delay";
    EXPECT_EQ(nextIdThroughMarker(), kMarker) << "no scene";
}

TEST_P(BattleTransitions, TheBattlesRecordsReachTheRunningBattleOnly) {
    // Outside a battle: a turn and an attack are ignored, a quit refused;
    // the fight state is handled all the same.
    const uint8_t roundBefore = theBattle().roundNumber();
    EXPECT_EQ(consume(&CGame::OnA2CPlayerStartFight, record("START_FIGHT turn=1 round=2")), 0);
    EXPECT_EQ(consume(&CGame::OnA2CPlayerAttack, record("ATTACK list_a=1")), 0);
    EXPECT_EQ(consume(&CGame::OnA2CPlayerFightQuit, record("FIGHT_QUIT id_key=21")), -1);
    EXPECT_EQ(theBattle().roundNumber(), roundBefore);
    EXPECT_EQ(theBattle().Stage(), BATTLESTAGE_PEACE);

    enterBattle();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(theBattle().getChar(3), player(21));
    // A round the other side opens: its number, and the user waits.
    clearChatLines();
    send("send game START_FIGHT turn=1 round=2");
    ASSERT_TRUE(pollUntil([] { return theBattle().roundNumber() == 2; }));
    EXPECT_EQ(theBattle().Stage(), BATTLESTAGE_WAITING);
    EXPECT_EQ(chatLines(), std::vector<std::string>{"raided"});
    // The long form carries the seconds of the user's input.
    send("send game START_FIGHT_LONG turn=3 round=4 extra=9");
    ASSERT_TRUE(pollUntil([] { return theBattle().roundNumber() == 4; }));
    EXPECT_EQ(theBattle().Stage(), BATTLESTAGE_INPUTCOMMAND);
    EXPECT_EQ(theBattle().inputTurnValue(), 0);
    EXPECT_FLOAT_EQ(theBattle().countdown(), 9.0f);
    // The round's report plays; Bo quits; the battle ends.
    send("send game ATTACK");
    ASSERT_TRUE(pollUntil([] { return theBattle().Stage() == BATTLESTAGE_PLAYBACK; }));
    send("send game FIGHT_QUIT id_key=21");
    ASSERT_TRUE(pollUntil([] { return theBattle().getChar(3) == nullptr; }));
    send("send game LEAVE_BATTLE winner=1");
    ASSERT_TRUE(pollUntil([] { return theBattle().Stage() == BATTLESTAGE_ENDING; }));
}

TEST_P(BattleTransitions, TheWorldTakesTheScreenBackWithItsDialogsAndTheMallButNotTheInputBox) {
    DlgTimer::GetInstance()->Show(true);
    CInputBox::GetInstance()->ShowInput("label", "", 0, CInputBox::kNoMaximum, nullptr, nullptr);
    CItemMall::GetInstance()->Show(true, false);
    CDlgChat::Hide();
    CDlgChatLog::GetInstance()->Show(true, false);
    ASSERT_EQ(nextIdThroughMarker(), kMarker);
    enterBattle();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(CItemMall::IsShow());
    EXPECT_FALSE(CInputBox::IsShow());
    EXPECT_FALSE(DlgTimer::IsShow());
    // The quest step that arrives during the battle waits; the quest
    // scripts run it (the user, task, step, 1, flag) after the battle.
    bindScriptCharacters();
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(
        "stepsRun = '' Task = { widgetDoExe = function(...) local a, n = {...}, select('#', ...) "
        "stepsRun = stepsRun .. a[n - 3] .. ' ' .. a[n - 2] .. ' ' .. a[n - 1] .. ' ' .. a[n] .. ';' "
        "return true end }"));
    auto stepsRun = [] {
        return showLuaValue(vexel::kernel::l3Kernel_GetLuaManager()->state(), "stepsRun");
    };
    world().m_bPendingTask = 1;
    world().m_wPendingTaskID = 12;
    world().m_wPendingTaskStep = 3;
    world().m_bPendingTaskFlag = 1;

    // The result and the repeat count shown in the battle; no repeating.
    DlgBattleResult::getInstance()->Show(true, false);
    CDlgRepeatTimes::GetInstance()->Show(true);
    endBattle();
    EXPECT_EQ(CBattle::current(), nullptr);
    EXPECT_FALSE(DlgBattleResult::IsShow());
    EXPECT_FALSE(CDlgRepeatTimes::IsShow());
    EXPECT_TRUE(toolbarItemEnabled());
    EXPECT_EQ(stepsRun(), "12 3 1 1;");
    EXPECT_TRUE(DlgTimer::IsShow());
    EXPECT_FALSE(CInputBox::IsShow());
    // The mall comes back by asking for the account again.
    EXPECT_EQ(expectNext("MALL_OPEN"), "");
    EXPECT_FALSE(CDlgChat::IsShow());
    EXPECT_TRUE(CDlgChatLog::IsShow());
    EXPECT_EQ(user().getState(), CGame::kStateIdle);
    EXPECT_TRUE(user().isNameVisible());
    EXPECT_EQ(world().m_bDialogsHidden, 0);

    // Once only: a second return replays nothing.
    world().OnBattleEnd();
    EXPECT_EQ(stepsRun(), "12 3 1 1;");
    vexel::kernel::l3Kernel_GetLuaManager()->DoString("Task = nil stepsRun = nil");
    CQuestManage::Destroy();
}

TEST_P(BattleTransitions, ATeleportDuringTheBattleRunsAfterItAndTheInterruptedWalkGoesOnOnlyWithout) {
    CDlgMap* map = CDlgMap::GetInstance();
    for (bool teleport : {true, false}) {
        SCOPED_TRACE(teleport);
        enterBattle();
        ASSERT_FALSE(HasFatalFailure());
        if (teleport) {
            send("send game TELEPORT map=7 grid_x=2 grid_y=2 kind=5");
            ASSERT_TRUE(pollUntil([&] { return world().m_bTeleportPending != 0; }));
        }
        map->m_bClickMoving = 1;
        map->m_nTargetX = 12;
        map->m_nTargetZ = 4;
        endBattle();
        if (teleport) {
            // The teleport's stop report may come first.
            std::vector<uint8_t> got;
            for (int i = 0; i < 3 && (got.size() < 2 || got[0] != 32 || got[1] != 0); ++i)
                got = nextRecord(testserver::Role::Game);
            EXPECT_EQ(got, (std::vector<uint8_t>{32, 0})) << "map loaded";
            EXPECT_EQ(user().GetGridX(), 2);
            EXPECT_EQ(user().GetGridZ(), 2);
            EXPECT_FALSE(user().isMoving());
            EXPECT_EQ(world().m_bTeleportPending, 0);
        } else {
            EXPECT_TRUE(user().isMoving());
        }
        user().stopMove();
    }
}

TEST_P(BattleTransitions, AFightStateMarksTheTeamMembersInViewAndTheUsersEndIsToldToTheResult) {
    // Bo leads, a member out of view, Cy; the battle result holds a line
    // of an earlier battle.
    CClientTeam* team = formTeam(900, {player(21), nullptr, player(22)});
    team->setMemberId(1, rvMPID(99, 0));
    DlgBattleResult::getInstance()->addLine("earlier");

    EXPECT_EQ(consume(&CGame::OnA2CPlayerFightState, record("FIGHT_STATE id_key=21 fighting=1")), 0);
    for (uint32_t key : {21u, 22u}) {
        EXPECT_EQ(player(key)->getState(), CGame::kStateBattle) << key;
        EXPECT_TRUE(player(key)->isShownTag(0)) << key;
    }
    EXPECT_FALSE(user().isShownTag(0));
    EXPECT_EQ(consume(&CGame::OnA2CPlayerFightState, record("FIGHT_STATE id_key=21 fighting=0")), 0);
    for (uint32_t key : {21u, 22u}) {
        EXPECT_EQ(player(key)->getState(), CGame::kStateIdle) << key;
        EXPECT_FALSE(player(key)->isShownTag(0)) << key;
    }
    EXPECT_EQ(DlgBattleResult::getInstance()->lines(), std::vector<std::string>{"earlier"});
    EXPECT_EQ(consume(&CGame::OnA2CPlayerFightState, record("FIGHT_STATE id_key=99 fighting=1")), 0);

    // The user alone: its end sets the announced flag and tells the result.
    EXPECT_EQ(consume(&CGame::OnA2CPlayerFightState, record("FIGHT_STATE id_key=5 id_index=9 fighting=1")), 0);
    EXPECT_TRUE(user().isShownTag(0));
    EXPECT_EQ(consume(&CGame::OnA2CPlayerFightState, record("FIGHT_STATE id_key=5 id_index=9 fighting=0")), 0);
    EXPECT_FALSE(user().isShownTag(0));
    EXPECT_EQ(world().m_bBattleAnnounced, 1);
    EXPECT_TRUE(DlgBattleResult::getInstance()->lines().empty()) << "the result starts afresh";
}

// The start reply puts the user on its cell: she stays there, stopped, and
// reports no move of her own while the scene is awaited, whatever the
// frame times. Cases: she stood off her cell's centre (a walk that ended
// within a contact range), in another cell or on the named one.
TEST_P(BattleTransitions, TheUserStaysOnTheBattlesCellAndReportsNoMoveBeforeTheScene) {
    struct Case {
        const char* name;
        int32_t column, row;
        float dx, dz;  // off the cell's centre
        float frame;
    };
    for (const Case& c : {Case{"off the centre, short frames", 5, 6, 0.35f, -0.3f, 1.0f / 30.0f},
                          Case{"off the centre, long frames", 5, 6, 0.35f, -0.3f, 0.25f},
                          Case{"another cell", 3, 4, 0.2f, 0.1f, 1.0f / 30.0f},
                          Case{"on the centre", 5, 6, 0.0f, 0.0f, 1.0f / 30.0f}}) {
        SCOPED_TRACE(c.name);
        float x = 0.0f, y = 0.0f, z = 0.0f;
        world().getLevel().MapGrid2World(c.column, c.row, x, y, z);
        user().setGrid(c.column, c.row);
        user().setWorldPos(vec3(x + c.dx, y, z + c.dz));
        user().stopMove();
        ASSERT_FALSE(user().hasMoved());
        CGame::keepAliveAccumulator() = 0.0f;
        announce();
        if (HasFatalFailure()) return;
        float centreX = 0.0f, centreY = 0.0f, centreZ = 0.0f;
        world().getLevel().MapGrid2World(5, 6, centreX, centreY, centreZ);
        for (int i = 0; static_cast<float>(i + 1) * c.frame < 0.95f; ++i) {
            world().Update(0, c.frame);
            ASSERT_EQ(CBattle::current(), nullptr);
            EXPECT_EQ(user().GetGridX(), 5);
            EXPECT_EQ(user().GetGridZ(), 6);
            EXPECT_FLOAT_EQ(user().getPosition()[0], centreX);
            EXPECT_FLOAT_EQ(user().getPosition()[2], centreZ);
            EXPECT_FALSE(user().isMoving());
        }
        EXPECT_FALSE(user().hasMoved());
        EXPECT_EQ(nextIdThroughMarker(), kMarker) << "no move report";
        send("send game LEAVE_BATTLE winner=1");
        ASSERT_TRUE(pollUntil([&] { return world().m_nPendingAction == CGame::kNoAction; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Headless, BattleTransitions, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
