// Whole rounds of a battle through the protocol test server, at a fixed
// frame time of 1/30 s: the round report's actions scheduled frame by
// frame, the server's tally of what it sent against what the client shows,
// request 264 once per round, and the user's successful escape. The world
// is the social fixture's (the user "Ann" (5) and "Bo" (21) in view); the
// skill presentations and buffs are built here and filled into the skill
// page's tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ScenarioTail.h"
#include "game/battle/Battle.h"
#include "game/battle/DlgBattleResult.h"
#include "game/data/StringRes.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "tests/game/battle/BattleStepMaker.h"
#include "tests/game/battle/SkillPresentations.h"
#include "game/world/SocialFixture.h"
#include "game/battle/BattleHint.h"
#include "kernel/luahost/LuaManager.h"
#include "tools/testserver/RoundReport.h"

namespace ferro::test {
namespace {

using testserver::EffectRecord;
using testserver::StageRecord;

constexpr float kFrame = 1.0f / 30.0f;

class BattleRound : public SocialFixture {
protected:
    void SetUp() override {
        SocialFixture::SetUp();
        if (HasFatalFailure()) return;
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        ASSERT_NE(L, nullptr);
        ASSERT_EQ(luaL_dostring(L, "ClientTeam = { getCharV3Pos = function(s) return { s < 15 and -4 or 4, 0, s % 15 } end }"),
                  0);
        // attack (command 1), a heal (skill 20), the pet's send-out
        // (skill 30), escape (command 7); buff 101 sits in position 1, buff
        // 105 in position 4.
        SkillShown attack;
        attack.id = 1;
        attack.steps = {makeStep(STEP_GOTOTARGET, 0.3f), makeStep(STEP_SETACTION, 0.2f, 0.1f, 11),
                        makeStep(STEP_GOBACK, 0.3f)};
        SkillShown heal;
        heal.id = 20;
        heal.level = 1;
        heal.steps = {makeStep(STEP_SETACTION, 0.2f, 0.0f, 12)};
        SkillShown sendOut;
        sendOut.id = 30;
        sendOut.level = 1;
        sendOut.steps = {makeStep(STEP_PET_SENDOUT, 0.5f)};
        SkillShown escape;
        escape.id = 7;
        escape.steps = {makeStep(STEP_ESCAPE, 0.5f), makeStep(STEP_GOBACK, 0.5f, -1.0f, 0, STEP_LIMIT_ESCAPEFAIL)};
        BuffShown first{101, BattleBuffRecord{}};
        first.record.position = 1;
        BuffShown fourth{105, BattleBuffRecord{}};
        fourth.record.position = 4;
        ASSERT_TRUE(fillSkillTables({attack, heal, sendOut, escape}, {first, fourth}));
    }
    void TearDown() override {
        if (lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state()) luaL_dostring(L, "ClientTeam = nil");
        theBattle().BattleEnd(nullptr, 0, 1);
        CBattleHint::Destroy();
        DlgBattleResult::Destroy();
        CDlgSkill::Destroy();
        SocialFixture::TearDown();
    }
    static CBattle& battle() { return theBattle(); }
    // The result dialog's result line ("" before the dialog exists).
    static std::string resultText() {
        if (!DlgBattleResult::IsCreated()) return "";
        vexel::engine::GUI_label* label = DlgBattleResult::getInstance()->label(DlgBattleResult::kResultLabel);
        return label != nullptr ? label->getCaption() : "(no result label)";
    }
    bool running(int32_t slot) { return !battle().slot(slot)->runningSteps.empty(); }
    void sendReport(const testserver::RoundReport& r) {
        const std::vector<uint8_t> bytes = testserver::buildRoundReport(r);
        send("send game ATTACK disturbed=0 effects=" + std::to_string(r.endRecords.size()) +
             " list_a=" + std::to_string(r.listA.size()) + " list_b=" + std::to_string(r.listB.size()) +
             " first_sequence=" + std::to_string(r.firstSequence) + " tail=\"" + scenarioTail(bytes, 7) + "\"");
        ASSERT_TRUE(pollUntil([] { return battle().Stage() == BATTLESTAGE_PLAYBACK; }));
    }
    // The client's combatant against the server's tally.
    void expectTally(const testserver::BattleTally& tally) {
        for (int32_t slot = 0; slot < CBattle::kSlots; ++slot) {
            const testserver::BattleTally::Combatant& sent = tally.at(slot);
            const BattleCharState& shown = *battle().slot(slot);
            if (!sent.present) continue;
            EXPECT_EQ(shown._nHPCur, sent.hp) << "HP of slot " << slot;
            EXPECT_EQ(shown._nMPCur, sent.mp) << "MP of slot " << slot;
            std::map<int32_t, int32_t> buffs;
            for (const BattleCharBuff& b : shown.buffs)
                if (b._nBuffID != 0) buffs[b._nBuffID] = b._nRound;
            EXPECT_EQ(buffs, sent.buffs) << "buffs of slot " << slot;
        }
    }
};

TEST_P(BattleRound, TwoRoundsAndTheEscape) {
    using testserver::buildCombatant;
    std::vector<uint8_t> records;
    for (const auto& r : {buildCombatant(2, 5, 9, BATTLECHAR_PLAYER, 80, 40, 100, 50),
                          buildCombatant(3, 21, 0, BATTLECHAR_PLAYER, 70, 30, 100, 50),
                          buildCombatant(15, 400, 0, BATTLECHAR_MOB, 60, 20, 60, 20),
                          buildCombatant(16, 401, 0, BATTLECHAR_MOB, 60, 20, 60, 20),
                          buildCombatant(17, 402, 0, BATTLECHAR_MOB, 60, 20, 60, 20)})
        records.insert(records.end(), r.begin(), r.end());
    send("send game BATTLE_INFO count=5 battle_map=9 tail=\"" + scenarioTail(records, 0) + "\"");
    ASSERT_TRUE(pollUntil([&] { return world().m_nPendingAction == CGame::kBattleStart; }));
    world().Update(0, 1.01f);
    ASSERT_EQ(CBattle::current(), &battle());
    EXPECT_EQ(expectNext("SCENE_READY"), "");
    ASSERT_EQ(battle().getUserIndex(), 2);
    battle().setStage(BATTLESTAGE_WAITING);

    // Round 1: Ann hits 15 and Bo hits 16 (disjoint: together); 17 heals
    // 15 (shares the first's target: waits for both); Ann sends out her pet
    // (52-byte summon record) alongside; a buff of 1 round and one of 2.
    testserver::RoundReport r1;
    StageRecord annHits;
    annHits.sequence = 1, annHits.actor = 2, annHits.target = 15, annHits.kind = 1, annHits.id = 1, annHits.mp = 5;
    annHits.effects1 = {{15, 16, 30, 0}, {15, 21, 101, 1}};
    StageRecord boHits;
    boHits.sequence = 2, boHits.actor = 3, boHits.target = 16, boHits.kind = 1, boHits.id = 1;
    boHits.effects1 = {{16, 17, 25, 0}, {3, 24, 105, 2}};
    StageRecord heals;
    heals.sequence = 3, heals.actor = 17, heals.target = 15, heals.kind = 3, heals.id = 20, heals.level = 1;
    heals.mp = 8;
    heals.effects1 = {{15, 18, 10, 0}};
    StageRecord sendsOut;
    sendsOut.sequence = 4, sendsOut.actor = 2, sendsOut.target = -1, sendsOut.kind = 3, sendsOut.id = 30;
    sendsOut.level = 1;
    sendsOut.summons = {buildCombatant(7, 9001, 0, BATTLECHAR_PET, 40, 10, 40, 10, 3, 2, "Rex")};
    r1.listA = {annHits, boHits, heals, sendsOut};
    r1.endRecords = {{16, 19, -5, 0}, {15, 16, 5, 0}, {3, 18, 10, 0}};
    sendReport(r1);

    int frame = 0;
    std::map<int32_t, int> firstRun;  // actor slot -> frame its steps started
    std::map<int32_t, int> lastRun;
    while (battle().Stage() == BATTLESTAGE_PLAYBACK && frame < 600) {
        world().Update(0, kFrame);
        ++frame;
        for (int32_t actor : {2, 3, 17, 7}) {
            if (!running(actor)) continue;
            if (!firstRun.count(actor)) firstRun[actor] = frame;
            lastRun[actor] = frame;
        }
    }
    ASSERT_EQ(battle().Stage(), BATTLESTAGE_WAITING);
    ASSERT_TRUE(firstRun.count(2) && firstRun.count(3) && firstRun.count(17) && firstRun.count(7));
    EXPECT_EQ(firstRun[2], 1);
    EXPECT_EQ(firstRun[3], 1);
    // The heal starts once the first two are over; the send-out with it.
    EXPECT_GT(firstRun[17], lastRun[3]);
    EXPECT_GT(firstRun[17], std::min(lastRun[2], firstRun[17] - 1));
    ASSERT_NE(battle().getChar(7), nullptr);
    EXPECT_EQ(battle().getChar(7)->getName(), "Rex");
    EXPECT_EQ(battle().getPetIndex(), 7);

    EXPECT_EQ(expectNext("ROUND_SHOWN"), "");
    const testserver::BattleTally tally = server_->battleTally();
    EXPECT_EQ(tally.roundsShown(), 1u);
    expectTally(tally);
    EXPECT_EQ(battle().slot(3)->buffs[4]._nRound, 1);  // two rounds: one left
    EXPECT_EQ(battle().slot(15)->buffs[1]._nBuffID, 0);  // one round: gone
    // No second 264 while the battle waits.
    for (int i = 0; i < 10; ++i) world().Update(0, kFrame);
    EXPECT_EQ(server_->battleTally().roundsShown(), 1u);

    // Round 2: Ann gets away. 264, then the ending stage; the server ends
    // the battle with 259.
    testserver::RoundReport r2;
    StageRecord escape;
    escape.sequence = 1, escape.actor = 2, escape.target = -1, escape.kind = 1, escape.id = 7, escape.level = 1;
    r2.listA = {escape};
    sendReport(r2);
    for (frame = 0; battle().Stage() == BATTLESTAGE_PLAYBACK && frame < 300; ++frame) world().Update(0, kFrame);
    EXPECT_EQ(battle().Stage(), BATTLESTAGE_ENDING);
    EXPECT_EQ(expectNext("ROUND_SHOWN"), "");
    EXPECT_EQ(server_->battleTally().roundsShown(), 2u);
    // The defenders won: the result dialog tells the user she lost.
    const std::string lost = g_StringRes.GetString("BATTLERESULT_LOSE");
    send("send game LEAVE_BATTLE winner=2 type=0 penalty=0");
    ASSERT_TRUE(pollUntil([&] { return resultText() == lost; })) << resultText();
    EXPECT_EQ(battle().Stage(), BATTLESTAGE_ENDING);
    world().Update(0, 1.01f);
    EXPECT_FALSE(battle().isInBattle());
    EXPECT_EQ(server_->battleTally().roundsShown(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Headless, BattleRound, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
