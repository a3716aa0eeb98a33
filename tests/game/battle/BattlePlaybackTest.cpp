// The round's playback on a battle of hand-placed combatants: combatant
// state (HP, MP, buffs, the hurt flash, dying), the effect records and the
// hit reaction, the scheduling of a round report's actions and the steps a
// stage plays, with skill presentations and buffs built in code and filled
// into the skill page's tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../characters/CharacterFixture.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "engine/scene/graph/SceneInterfaces.h"
#include "game/app/RenderCallbackWhite.h"
#include "game/battle/Battle.h"
#include "tests/game/battle/BattleStepMaker.h"
#include "tests/game/battle/SkillPresentations.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/battle/BattleHint.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/lua/ClientLua.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/HostFiles.h"
#include "tests/kernel/LogCapture.h"
#include "tools/testserver/RoundReport.h"

namespace ferro::test {
namespace {

using testserver::EffectRecord;
using testserver::StageRecord;
using vexel::kernel::rvMPID;
using vexel::math::vec3;

std::vector<uint8_t> g_randomBytes;

uint8_t scriptedByte() {
    if (g_randomBytes.empty()) return 0;
    const uint8_t b = g_randomBytes.front();
    g_randomBytes.erase(g_randomBytes.begin());
    return b;
}

std::vector<uint8_t> effects(std::initializer_list<EffectRecord> records) {
    std::vector<uint8_t> out;
    for (const EffectRecord& r : records) {
        const std::vector<uint8_t> one = testserver::buildEffect(r);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

class BattlePlayback : public ClientCharTest {
protected:
    void SetUp() override {
        ClientCharTest::SetUp();
        if (HasFatalFailure()) return;
        StubCharModel::nextKnown().clear();
        for (int32_t id = 0; id < 100; ++id) StubCharModel::nextKnown().insert(id);
        g_EffectRes.parse(R"(<?xml version="1.0" encoding="gb2312"?>
<root><effect effectname="glow"><node class="Ntransform"/></effect>
<effect effectname="spark"><node class="Ntransform"/></effect></root>)");
        // Buffs 101 and 102 take position 2, 103 position 9 (not shown in
        // battle), 104 (effect kind 13: held) position 3, 105 position 4.
        buffs_ = {{101, BattleBuffRecord{2, {}, "spark", 0, "glow", 0, ""}},
                  {102, BattleBuffRecord{2, {}, "", 0, "glow", 0, ""}},
                  {103, BattleBuffRecord{9, {}, "", 0, "glow", 0, ""}},
                  {104, BattleBuffRecord{3, {1, 13, 0}, "", 0, "", 0, ""}},
                  {105, BattleBuffRecord{4, {}, "", 0, "", 0, ""}}};
        skills_.clear();
        fillTables();
        if (HasFatalFailure()) return;
        g_randomBytes.clear();
        CBattle::setRandomByteSource(&scriptedByte);
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(
            "ClientTeam = { getCharV3Pos = function(s) return { s < 15 and -5 or 5, 0, s } end }"));
        battle_ = std::make_unique<CBattle>();
    }
    void TearDown() override {
        battle_.reset();
        CBattleHint::Destroy();
        // The fixture's map is the world's: the world goes with the case.
        theView().endWorld();
        // The dialogs the case made go with it: the skill page with the
        // tables the case filled, the equipment dialog with the own
        // combatant's record, and those that follow them.
        const std::vector<vexel::engine::CDlgBase*>& dialogs = vexel::engine::CDlgSingleton::registry();
        for (size_t slot = 0; slot < dialogs.size(); ++slot)
            if (dialogs[slot] != nullptr) vexel::engine::CDlgSingleton::destroyAt(static_cast<int32_t>(slot));
        // A round report works the hover cursor out again, which loads the
        // icon table.
        g_IconRes.release();
        g_EffectRes.release();
        CBattle::setRandomByteSource(nullptr);
        vexel::kernel::l3Kernel_GetLuaManager()->DoString(
            "ClientTeam = nil Battle = nil ClientPlayer_PlayerExtData = nil ClientPlayer_PlayerExtDataInLua = nil "
            "SetExtDataValue = nil LookUpExtData = nil formula_GatherCheck_C = nil BattleBuffer = nil "
            "dlgBufferManager = nil BattleMob = nil GetCursorType = nil");
        ClientCharTest::TearDown();
    }
    // A combatant of kind in slot with hp of hpMax, standing at its place.
    BattleCharState& put(int32_t slot, uint8_t kind = BATTLECHAR_MOB, int32_t hp = 100, int32_t hpMax = 100) {
        BattleCharState& state = *battle_->slot(slot);
        delete state.lpChar;  // a case puts a slot anew
        state.reset();
        state.id = rvMPID(1000 + slot, 0);
        state.nType = kind;
        state._nHPCur = hp;
        state._nHPMax = state._nOldHPMax = hpMax;
        state._nMPCur = state._nMPMax = 50;
        CClientCharBase* c = kind == BATTLECHAR_PLAYER ? static_cast<CClientCharBase*>(new CClientCharPlayer(1))
                                                       : static_cast<CClientCharBase*>(new CClientCharMonster(1));
        c->loadLook(9, false);
        c->setWorldPos(battle_->getBattleCharInitPos(slot));
        state.lpChar = c;
        state.resetPlayback();
        return state;
    }
    StubCharModel* model(int32_t slot) {
        return dynamic_cast<StubCharModel*>(battle_->getChar(slot)->getModelNode());
    }
    // The actions requested of the slot's model since the last call.
    std::vector<std::string> starts(int32_t slot) {
        StubCharModel* m = model(slot);
        if (m == nullptr) return {};
        std::vector<std::string> out = m->starts();
        m->calls.clear();
        return out;
    }
    void frames(int n, float dt = 1.0f / 30.0f) {
        for (int i = 0; i < n; ++i) battle_->update(dt);
    }
    void report(const testserver::RoundReport& r) {
        const std::vector<uint8_t> bytes = testserver::buildRoundReport(r);
        ASSERT_EQ(battle_->OnA2CPlayerAttack(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    }
    // The user (5, 9) in view, known to the scripts as the game's
    // registration makes the characters known to them, with the script
    // data the sample's user.lua keeps.
    void enterScriptedUser(CClientCharUser& user, WorldPlayers& inView) {
        user.setMPID(rvMPID(5, 9));
        inView.enter(user);
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        luabind::open(L);
        registerClientChars(L);
        runSampleScript("user.lua");
    }
    static void runSampleScript(const char* name) {
        std::string script;
        ASSERT_TRUE(platform::readWholeFile(
            (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/script/client" / name).string(), &script));
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(script.data(), script.size(), name));
    }
    // The skill page's tables filled with the case's skills and buffs.
    void fillTables() { ASSERT_TRUE(fillSkillTables(skills_, buffs_)); }
    // A skill (id, level) that plays these steps, added to the tables.
    void present(uint16_t id, uint8_t level, std::vector<BattleStep> steps) {
        SkillShown skill;
        skill.id = id;
        skill.level = level;
        skill.steps = std::move(steps);
        skills_.push_back(std::move(skill));
        fillTables();
    }
    std::unique_ptr<CBattle> battle_;
    std::vector<SkillShown> skills_;
    std::vector<BuffShown> buffs_;
};

// --- combatant state ------------------------------------------------------------------

TEST_F(BattlePlayback, HPChangesClampAndKeepTheHit) {
    struct Case {
        int32_t hp, hpMax, delta;
        int32_t hpAfter, lastDamage, before;
    };
    const Case cases[] = {
        {30, 100, -50, 0, 50, 30},
        {90, 100, 100, 100, 0, 0},
        {90, 100, 0, 90, 0, 0},
        {10, 2000000000, INT32_MIN, 0, INT32_MAX, 10},
        {1999999999, 2000000000, 2000000000, 2000000000, 0, 0},
    };
    for (const Case& c : cases) {
        BattleCharState& s = put(4, BATTLECHAR_MOB, c.hp, c.hpMax);
        s.changeHP(c.delta);
        EXPECT_EQ(s._nHPCur, c.hpAfter) << c.hp << " " << c.delta;
        EXPECT_EQ(s.nLastDamage, c.lastDamage) << c.hp << " " << c.delta;
        EXPECT_EQ(s.nHPBeforeDamage, c.before) << c.hp << " " << c.delta;
    }
    // An own combatant's HP and MP go into the equipment dialog's record of
    // the user; the maximum restored at the end goes to the user's script
    // data (the sample's user.lua keeps it), as the one of the battle start.
    CClientCharUser user(0);
    WorldPlayers inView;
    enterScriptedUser(user, inView);
    ASSERT_FALSE(HasFatalFailure());
    tarrow::PlayerData* record = CDlgEquip::GetInstance()->getPlayerData();
    record->nHP = 77;
    record->nMP = 77;
    BattleCharState& own = put(2, BATTLECHAR_PLAYER, 80, 100);
    own.bOwn = 1;
    own.changeHP(-30);
    EXPECT_EQ(record->nHP.get(), 50);
    EXPECT_EQ(record->nMP.get(), 77);
    own.changeMP(-60);
    EXPECT_EQ(record->nMP.get(), 0);
    own._nOldHPMax = 120;
    own.SetMaxHP(0, true);
    EXPECT_EQ(own._nHPMax, 0);
    EXPECT_EQ(user.getDataExtValue("_nHPMax"), 120);
    // A combatant of another player's tells nobody.
    BattleCharState& other = put(3, BATTLECHAR_PLAYER, 80, 100);
    other.changeHP(-40);
    EXPECT_EQ(record->nHP.get(), 50);
}

// The battle's end takes the state windows down and gives the own
// combatant's record the maxima it had before the battle, whatever the
// battle made of them; the sample's battle scripts keep the windows.
TEST_F(BattlePlayback, TheEndGivesTheOwnRecordTheMaximaFromBeforeTheBattle) {
    CClientCharUser user(0);
    WorldPlayers inView;
    enterScriptedUser(user, inView);
    runSampleScript("battle.lua");
    ASSERT_FALSE(HasFatalFailure());
    BattleCharState& own = put(2, BATTLECHAR_PLAYER, 80, 100);
    own.bOwn = 1;
    own._nMPMax = own._nOldMPMax = 60;
    BattleCharState& other = put(16, BATTLECHAR_PLAYER, 80, 300);
    for (BattleCharState* state : {&own, &other}) {
        state->ShowStateWindow(true, true, true, true);
        ASSERT_TRUE(state->bStateWindowCreated);
    }
    // Raised in the battle.
    own.SetMaxHP(150, false);
    own.SetMaxMP(90, false);
    ASSERT_EQ(user.getDataExtValue("_nHPMax"), 150);
    ASSERT_EQ(user.getDataExtValue("_nMPMax"), 90);
    battle_->BattleEnd(nullptr, 0, 0);
    EXPECT_EQ(user.getDataExtValue("_nHPMax"), 100);
    EXPECT_EQ(user.getDataExtValue("_nMPMax"), 60);
    EXPECT_EQ(own._nHPMax, 0);
    EXPECT_EQ(own._nMPMax, 0);
    // The other side's combatant keeps its own and tells nobody.
    EXPECT_EQ(other._nHPMax, 300);
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    for (int32_t slot : {2, 16}) {
        SCOPED_TRACE(slot);
        ASSERT_EQ(luaL_dostring(L, ("shownWindow = BattleBuffer.windows[" + std::to_string(slot) + "].shown").c_str()),
                  0);
        lua_getglobal(L, "shownWindow");
        EXPECT_TRUE(lua_isboolean(L, -1) && !lua_toboolean(L, -1)) << "the window is hidden";
        lua_pop(L, 1);
    }
    luaL_dostring(L, "shownWindow = nil");
}

TEST_F(BattlePlayback, TheHurtFlashRestartsWithoutASecondCallback) {
    put(16);
    CClientCharBase* c = battle_->getChar(16);
    ASSERT_NE(c->getModelNode(), nullptr);
    // The model is drawn white while its render callbacks hold the flash.
    auto white = [&] { return c->getModelNode()->getRenderCallbacks().count(RenderCallbackWhite::getInstance()); };
    EXPECT_EQ(white(), 0u);
    battle_->slot(16)->changeHP(-10);
    EXPECT_EQ(white(), 1u);
    frames(3);  // 0.1 s
    battle_->slot(16)->changeHP(-10);
    EXPECT_FLOAT_EQ(battle_->slot(16)->fHurtFlash, 0.2f);
    EXPECT_EQ(white(), 1u);
    frames(5);  // 0.167 s after the second hit: still white
    EXPECT_EQ(white(), 1u);
    frames(2);
    EXPECT_EQ(battle_->slot(16)->fHurtFlash, 0.0f);
    EXPECT_EQ(white(), 0u);
}

TEST_F(BattlePlayback, BuffsTakeTheirPositionsAndCountDown) {
    BattleCharState& s = put(5);
    BattleCharState& dead = put(6);
    s.addBuff(101, 1, 3);
    const int32_t firstHold = s.buffs[2]._nFxHold;
    EXPECT_NE(firstHold, 0);
    EXPECT_EQ(s.buffs[2]._nFromChar, 3);
    // The same position taken by another buff: the old hold effect goes.
    s.addBuff(102, 2, 3);
    EXPECT_EQ(s.buffs[2]._nBuffID, 102);
    EXPECT_NE(s.buffs[2]._nFxHold, firstHold);
    EXPECT_EQ(vexel::engine::SEMgr::getInstance()->findEffect(firstHold), nullptr);
    s.addBuff(103, 1, 3);  // position 9: not shown in battle
    for (const BattleCharBuff& b : s.buffs) EXPECT_NE(b._nBuffID, 103);
    s.addBuff(105, 0, 3);  // 0 rounds: until removed
    EXPECT_TRUE(s.canAct());
    s.addBuff(104, 1, 3);  // effect kind 13 holds the combatant
    EXPECT_FALSE(s.canAct());
    dead.addBuff(102, 1, 3);
    dead._bDead = true;

    battle_->tickBuffRounds();
    EXPECT_EQ(s.buffs[2]._nRound, 1);
    EXPECT_EQ(s.buffs[3]._nBuffID, 0);
    EXPECT_TRUE(s.canAct());
    EXPECT_EQ(dead.buffs[2]._nRound, 1);  // the dead are not counted down
    battle_->tickBuffRounds();
    EXPECT_EQ(s.buffs[2]._nBuffID, 0);
    EXPECT_EQ(s.buffs[2]._nFxHold, 0);
    EXPECT_EQ(s.buffs[4]._nBuffID, 105);
    s.removeBuff(105);
    EXPECT_EQ(s.buffs[4]._nBuffID, 0);
}

TEST_F(BattlePlayback, DyingCutsTheRunningSteps) {
    auto lists = [](BattleCharState& s) {
        BattleStepList walk;
        walk.steps = {makeStep(STEP_GOTOTARGET, 0.5f), makeStep(STEP_COUNTERSTRIKE, 0.2f), makeStep(STEP_GOBACK, 0.5f)};
        BattleStepList act;
        act.steps = {makeStep(STEP_SETACTION, 0.3f)};
        s.runningSteps = {walk, act};
    };
    BattleCharState& player = put(1, BATTLECHAR_PLAYER);
    lists(player);
    player.addBuff(102, 2, 0);
    player.die(0);
    EXPECT_TRUE(player._bDead);
    EXPECT_EQ(player._nHPCur, 0);
    EXPECT_EQ(player.buffs[2]._nBuffID, 0);
    ASSERT_EQ(player.runningSteps.size(), 3u);
    EXPECT_FLOAT_EQ(player.runningSteps[0].steps[0].duration, 2.0f);  // walks four times as long
    EXPECT_FLOAT_EQ(player.runningSteps[0].steps[1].duration, 0.2f);
    EXPECT_FLOAT_EQ(player.runningSteps[0].steps[2].duration, 2.0f);
    EXPECT_FLOAT_EQ(player.runningSteps[1].steps[0].duration, 0.3f);
    EXPECT_EQ(player.runningSteps[2].steps[0].func, STEP_DIE);

    BattleCharState& monster = put(17);
    lists(monster);
    monster.die(2);
    ASSERT_EQ(monster.runningSteps.size(), 2u);  // the counter-strike, then dying
    ASSERT_EQ(monster.runningSteps[0].steps.size(), 1u);
    EXPECT_EQ(monster.runningSteps[0].steps[0].func, STEP_COUNTERSTRIKE);
    EXPECT_EQ(monster.runningSteps[1].steps[0].func, STEP_DIE);
    EXPECT_EQ(monster.runningSteps[1].steps[0].dieMode, 2);
    EXPECT_FLOAT_EQ(monster.runningSteps[1].steps[0].duration, 2.0f);
}

// --- effect records -----------------------------------------------------------------------

TEST_F(BattlePlayback, TheHitReactionComparesInDouble) {
    struct Case {
        int32_t damage, hpMax;
        uint8_t r;
        int32_t action;
    };
    const Case cases[] = {
        // ratio 256: 0.9 * 255 <= 256 for every r
        {100, 100, 0, 33}, {100, 100, 11, 33}, {100, 100, 100, 33}, {100, 100, 255, 33},
        // ratio 0: only r = 0 is a hard hit
        {1, 1000, 0, 33}, {1, 1000, 11, 3}, {1, 1000, 12, 3}, {1, 1000, 255, 3},
        // ratio 10: 0.1f is above 0.1, so r = 100 already flashes
        {10, 256, 0, 33}, {10, 256, 11, 33}, {10, 256, 12, 6}, {10, 256, 99, 6}, {10, 256, 100, 3}, {10, 256, 255, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBattle::hitReaction(c.damage, c.hpMax, c.r), c.action) << c.damage << "/" << c.hpMax << " r=" << int(c.r);
}

TEST_F(BattlePlayback, EffectCodesOnPreparedSlots) {
    struct Case {
        const char* name;
        EffectRecord record;
        int32_t hitAction;
        uint8_t random;
        bool defend;
        int32_t hp, mp;
        bool dead, pending;
        std::vector<std::string> actions;
    };
    const Case cases[] = {
        {"damage, hard hit", {20, 16, 100, 0}, 0, 0, false, 0, 50, false, false, {"action 33"}},
        {"damage, flash", {20, 17, 1, 0}, 0, 200, false, 99, 50, false, false, {"cycle 3"}},
        {"damage, given action", {20, 26, 10, 0}, 12, 0, false, 90, 50, false, false, {"action 12"}},
        {"damage, defending", {20, 27, 10, 0}, 12, 0, true, 90, 50, false, false, {"action 7"}},
        {"killing blow 154", {20, 154, 150, 0}, 0, 0, false, 0, 50, false, true, {"action 33"}},
        {"killing blow 159", {20, 159, 150, 0}, 0, 0, false, 0, 50, false, true, {"action 33"}},
        {"heal", {20, 18, 30, 0}, 0, 0, false, 100, 50, false, false, {}},
        {"mana", {20, 19, -20, 0}, 0, 0, false, 100, 30, false, false, {}},
        {"magic 151", {20, 151, 0, 0}, 0, 0, false, 100, 50, false, false, {}},
        {"death", {20, 150, 0, 0}, 0, 0, false, 0, 0, true, false, {}},
        {"nothing 20", {20, 20, 500, 500}, 7, 0, false, 100, 50, false, false, {}},
        {"nothing 157", {20, 157, 500, 500}, 7, 0, false, 100, 50, false, false, {}},
        {"slot 30", {30, 16, 500, 0}, 0, 0, false, 100, 50, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BattleCharState& s = put(20);
        s._bDefend = c.defend;
        starts(20);
        g_randomBytes = {c.random};
        std::vector<uint8_t> list = effects({c.record});
        battle_->applyEffects(3, list, c.hitAction, 0);
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(s._nHPCur, c.hp);
        EXPECT_EQ(s._nMPCur, c.mp);
        EXPECT_EQ(s._bDead, c.dead);
        EXPECT_EQ(s.bPendingDeath != 0, c.pending);
        const std::vector<std::string> got = starts(20);
        if (c.actions.empty())
            EXPECT_TRUE(got.empty() || c.record.code == 151) << got.size();
        else if (!got.empty())
            EXPECT_EQ(got.back(), c.actions.back());
        else
            ADD_FAILURE() << "no action";
    }
    // Hard hits are told by the hit kind: 33 plays the hit animation.
    put(20);
    g_randomBytes = {0};
    std::vector<uint8_t> hard = effects({{20, 16, 100, 0}});
    battle_->applyEffects(3, hard, 0, 0);
    EXPECT_EQ(battle_->getChar(20)->getHitKind(), 33);
    // 16 that leaves 0 HP marks no killing blow.
    BattleCharState& s = put(20, BATTLECHAR_MOB, 5);
    std::vector<uint8_t> plain = effects({{20, 16, 50, 0}});
    battle_->applyEffects(3, plain, 0, 0);
    EXPECT_EQ(s._nHPCur, 0);
    EXPECT_EQ(s.bPendingDeath, 0);
}

TEST_F(BattlePlayback, BuffAndRevivalRecords) {
    BattleCharState& s = put(21);
    put(4);
    std::vector<uint8_t> list = effects({{21, 21, 101, 2}, {21, 24, 105, 0}, {21, 22, 101, 0}});
    battle_->applyEffects(4, list, 0, 0);
    EXPECT_EQ(s.buffs[2]._nBuffID, 0);
    EXPECT_EQ(s.buffs[4]._nBuffID, 105);
    EXPECT_EQ(s.buffs[4]._nFromChar, 4);

    // A revival in the end-of-round list adds no step; with an actor the
    // actor's list gains a walk back.
    s.die(0);
    s.runningSteps.clear();
    std::vector<uint8_t> revive = effects({{21, 23, 40, 10}});
    battle_->applyEffects(-1, revive, 0, 0);
    EXPECT_FALSE(s._bDead);
    EXPECT_EQ(s._nHPCur, 40);
    EXPECT_EQ(s._nMPCur, 10);
    EXPECT_TRUE(battle_->slot(4)->runningSteps.empty());
    s.die(0);
    revive = effects({{21, 23, 40, 10}});
    battle_->applyEffects(4, revive, 0, 0);
    ASSERT_EQ(battle_->slot(4)->runningSteps.size(), 1u);
    EXPECT_EQ(battle_->slot(4)->runningSteps[0].steps.front().func, STEP_TARGET_GOBACK);
}

// --- scheduling -------------------------------------------------------------------------------

class BattleScheduling : public BattlePlayback {
protected:
    void SetUp() override {
        BattlePlayback::SetUp();
        if (HasFatalFailure()) return;
        // attack (1), defend (3), escape (7): steps in code.
        present(1, 0, {makeStep(STEP_GOTOTARGET, 0.2f), makeStep(STEP_SETACTION, 0.2f, 0.1f, 11),
                       makeStep(STEP_GOBACK, 0.2f)});
        present(3, 0, {makeStep(STEP_SETACTION, 0.1f, 0.0f, 2)});
        present(7, 0, {makeStep(STEP_ESCAPE, 0.3f), makeStep(STEP_GOBACK, 0.3f, -1.0f, 0, STEP_LIMIT_ESCAPEFAIL)});
        if (HasFatalFailure()) return;
        battle_->setStage(BATTLESTAGE_WAITING);
        for (int32_t slot : {0, 1, 2, 15, 16, 17}) put(slot);
    }
    static StageRecord stage(uint8_t sequence, uint8_t actor, int8_t target, uint16_t id = 1) {
        StageRecord s;
        s.sequence = sequence;
        s.actor = actor;
        s.target = target;
        s.kind = 1;
        s.id = id;
        return s;
    }
    bool running(int32_t slot) { return !battle_->slot(slot)->runningSteps.empty(); }
};

TEST_F(BattleScheduling, GroupsOfDisjointCombatantsPlayTogether) {
    testserver::RoundReport r;
    StageRecord a = stage(1, 0, 15);
    a.effects1 = {{15, 16, 10, 0}};
    StageRecord b = stage(2, 1, 16);
    b.effects1 = {{16, 16, 10, 0}};
    StageRecord c = stage(3, 2, 15);  // shares its target with the first
    c.effects1 = {{15, 16, 10, 0}};
    r.listA = {a, b, c};
    r.endRecords = {{17, 18, 5, 0}, {17, 16, 20, 0}, {16, 19, -5, 0}};
    report(r);
    EXPECT_EQ(battle_->Stage(), BATTLESTAGE_PLAYBACK);
    ASSERT_EQ(battle_->actionList(0).size(), 3u);
    frames(1);
    EXPECT_TRUE(running(0));
    EXPECT_TRUE(running(1));
    EXPECT_FALSE(running(2));
    EXPECT_EQ(battle_->actionList(0).size(), 1u);
    EXPECT_EQ(battle_->lastSequence(), 2);
    int waited = 0;
    while (!running(2) && waited < 200) {
        EXPECT_TRUE(running(0) || running(1) || waited > 0) << waited;
        frames(1);
        ++waited;
    }
    ASSERT_TRUE(running(2));
    EXPECT_FALSE(running(0));
    EXPECT_FALSE(running(1));
    EXPECT_EQ(battle_->slot(15)->_nHPCur, 90);
    int more = 0;
    while (battle_->Stage() == BATTLESTAGE_PLAYBACK && more < 400) {
        frames(1);
        ++more;
    }
    EXPECT_EQ(battle_->Stage(), BATTLESTAGE_WAITING);
    EXPECT_FALSE(battle_->playbackPending());
    EXPECT_EQ(battle_->slot(15)->_nHPCur, 80);
    EXPECT_EQ(battle_->slot(16)->_nHPCur, 90);
    EXPECT_EQ(battle_->slot(16)->_nMPCur, 45);
    EXPECT_EQ(battle_->slot(17)->_nHPCur, 80);
}

TEST_F(BattleScheduling, ReportCases) {
    struct Case {
        const char* name;
        uint8_t first;
        std::vector<StageRecord> listA;
        size_t endRecords;
        size_t groupsKept;
        int framesToWaiting;  // -1: not after one frame
    };
    StageRecord escape = stage(5, 1, -1, 7);
    escape.level = 1;  // got away
    const Case cases[] = {
        {"a = b = 0 with end records", 0, {}, 3, 0, 2},
        {"2 below a first of 3", 3, {stage(2, 0, 15), stage(3, 1, 16)}, 0, 1, -1},
        {"200 below 0", 0, {stage(200, 0, 15), stage(4, 1, 16)}, 0, 1, -1},
        {"an escape plays alone", 0, {escape, stage(6, 0, 15)}, 0, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        battle_->setStage(BATTLESTAGE_WAITING);
        for (int32_t slot : {0, 1, 2, 15, 16, 17}) put(slot, BATTLECHAR_MOB, 100);
        testserver::RoundReport r;
        r.firstSequence = c.first;
        r.listA = c.listA;
        for (size_t i = 0; i < c.endRecords; ++i) r.endRecords.push_back({17, 16, 10, 0});
        report(r);
        EXPECT_EQ(battle_->actionList(0).size(), c.groupsKept);
        EXPECT_EQ(battle_->endRecordCount(), c.endRecords);
        frames(1);
        if (c.endRecords != 0) {
            EXPECT_EQ(battle_->slot(17)->_nHPCur, 70);  // in the first frame
        }
        if (c.framesToWaiting > 0) {
            frames(c.framesToWaiting - 1);
            EXPECT_EQ(battle_->Stage(), BATTLESTAGE_WAITING);
        }
        if (std::string(c.name) == "an escape plays alone") {
            // Everybody is involved: the second group waits for the escape.
            EXPECT_TRUE(running(1));
            EXPECT_FALSE(running(0));
            EXPECT_EQ(battle_->actionList(0).size(), 1u);
            int n = 0;
            while (battle_->getChar(1) != nullptr && n < 300) {
                frames(1);
                ++n;
            }
            EXPECT_EQ(battle_->getChar(1), nullptr);  // a monster that got away leaves
        }
        for (int i = 0; i < 300 && battle_->Stage() == BATTLESTAGE_PLAYBACK; ++i) frames(1);
        EXPECT_EQ(battle_->Stage(), BATTLESTAGE_WAITING);
    }
}

TEST_F(BattleScheduling, RecordsReadOnlyAsFarAsTheyGo) {
    ScopedLogCapture log;
    // A pet summon (52 bytes) in list A, then a stage whose actor is slot
    // 31 and one whose second slot is 40: both skipped, the rest read.
    StageRecord summon = stage(1, 0, -1);
    summon.summons = {testserver::buildCombatant(5, 9001, 0, BATTLECHAR_PET, 40, 10, 40, 10, 1, 0, "Rex")};
    StageRecord bad = stage(2, 31, 15);
    StageRecord badSecond = stage(2, 1, 15);
    badSecond.second = 40;
    StageRecord after = stage(3, 2, 16);
    testserver::RoundReport r;
    r.listA = {summon, bad, badSecond};
    r.listB = {after};
    r.endRecords = {{16, 16, 1, 0}};
    report(r);
    EXPECT_EQ(log.count("[CBattle::OnA2CPlayerAttack] a stage of actor 31"), 1);
    EXPECT_EQ(log.count("second slot 40 is skipped"), 1);
    ASSERT_EQ(battle_->actionList(0).size(), 1u);
    ASSERT_EQ(battle_->actionList(0).front().stages[0].summons.size(), 1u);
    EXPECT_EQ(battle_->actionList(0).front().stages[0].summons[0].size(), 52u);
    ASSERT_EQ(battle_->actionList(1).size(), 1u);
    EXPECT_EQ(battle_->actionList(1).front().stages[0].actor, 2);
    EXPECT_EQ(battle_->endRecordCount(), 1u);

    // Cut short: the groups that fit stay, the rest is not read.
    const std::vector<uint8_t> whole = testserver::buildRoundReport(r);
    for (size_t cut : {size_t{7}, size_t{30}, whole.size() - 5}) {
        CBattle fresh;
        EXPECT_EQ(fresh.OnA2CPlayerAttack(whole.data(), static_cast<uint32_t>(cut)), 0) << cut;
        EXPECT_LE(fresh.endRecordCount(), 0u) << cut;
    }
    CBattle fresh;
    EXPECT_EQ(fresh.OnA2CPlayerAttack(whole.data(), 6), -1);
}

// --- stage steps ----------------------------------------------------------------------------

TEST_F(BattleScheduling, SkippedStepsAndTheEscapeThatWorked) {
    // setaction toward a dead target: skipped, no action played.
    present(50, 0, {makeStep(STEP_SETACTION, 0.2f, -1.0f, 11), makeStep(STEP_COUNTERSTRIKE, 0.2f, 0.0f, 0, 1)});
    battle_->slot(15)->_bDead = true;
    starts(0);
    testserver::RoundReport r;
    r.listA = {stage(1, 0, 15, 50)};
    report(r);
    frames(2);
    for (const std::string& a : starts(0)) EXPECT_NE(a, "action 11");
    // The counter-strike without list 2 is skipped as well: the slot is done.
    EXPECT_FALSE(running(0));

    // An escape that worked: the escapefail step takes the actor away.
    StageRecord away = stage(1, 16, -1, 7);
    away.level = 1;  // bytes 6 and 7 non-zero: got away
    r.listA = {away};
    report(r);
    for (int i = 0; i < 100 && battle_->getChar(16) != nullptr; ++i) frames(1);
    EXPECT_EQ(battle_->getChar(16), nullptr);
}

TEST_F(BattleScheduling, TameWithTwoRepetitions) {
    present(40, 0, {makeStep(STEP_TAME, 0.1f, 0.0f)});
    scriptedDraws() = {2};
    StageRecord s = stage(1, 0, 15, 40);
    s.effects1 = {{15, 30, 0, 1}};
    testserver::RoundReport r;
    r.listA = {s};
    report(r);
    frames(2);  // scheduled, then started
    ASSERT_EQ(battle_->slot(0)->runningSteps.size(), 1u);
    const std::deque<BattleStep>& steps = battle_->slot(0)->runningSteps[0].steps;
    ASSERT_EQ(steps.size(), 9u);  // the tame step and 1 + 2 + 3 * 2 + 1
    const int32_t expected[9] = {STEP_TAME,
                                 STEP_TARGET_GOTOACTOR,
                                 STEP_TARGET_GOBACK_SPEED,
                                 STEP_SETACTION,
                                 STEP_TARGET_REVERSEACTOR,
                                 STEP_TARGET_GOBACK_SPEED,
                                 STEP_SETACTION,
                                 STEP_TARGET_REVERSEACTOR,
                                 STEP_TAME_SUCCESS};
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(steps[i].func, expected[i]) << i;
    EXPECT_EQ(steps[0].resultTime, -1.0f);
    EXPECT_EQ(steps[3].para, 5);
    ASSERT_EQ(steps[3].events.size(), 1u);
    EXPECT_EQ(steps[3].events[0].name, "battletame");
    EXPECT_EQ(steps[8].resultTime, 0.0f);
    // Played out: the tamed monster leaves the battle.
    for (int i = 0; i < 600 && battle_->getChar(15) != nullptr; ++i) frames(1);
    EXPECT_EQ(battle_->getChar(15), nullptr);
}

TEST_F(BattleScheduling, DieFlights) {
    struct Case {
        int32_t slot, mode;
        vec3 to;
    };
    const Case cases[] = {{12, 1, vec3(-50.0f, 0.0f, -25.0f)}, {3, 2, vec3(50.0f, 60.0f, 35.0f)},
                          {25, 2, vec3(0.0f, 0.0f, 0.0f)}};
    for (const Case& c : cases) {
        EXPECT_EQ(CBattle::dieFlightTarget(c.mode, c.slot)[0], c.to[0]);
        EXPECT_EQ(CBattle::dieFlightTarget(c.mode, c.slot)[1], c.to[1]);
        EXPECT_EQ(CBattle::dieFlightTarget(c.mode, c.slot)[2], c.to[2]);
        BattleCharState& s = put(c.slot);
        s.die(c.mode);
        frames(1);  // the die step starts
        CClientCharBase* ch = battle_->getChar(c.slot);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->getMoveMode(), 5u);
        const vec3 at = ch->getPosition();
        const float horizontal = std::hypot(c.to[0] - at[0], c.to[2] - at[2]);
        // Horizontal distance per second: the flight takes one second.
        EXPECT_NEAR(ch->getSpeed(5), horizontal, horizontal * 0.05f + 0.5f) << c.slot;
        EXPECT_FLOAT_EQ(ch->getTargetPosition()[0], c.to[0]);
        EXPECT_FLOAT_EQ(ch->getTargetPosition()[1], c.to[1]);
        EXPECT_FLOAT_EQ(ch->getTargetPosition()[2], c.to[2]);
        for (int i = 0; i < 90 && battle_->getChar(c.slot) != nullptr; ++i) frames(1);
        EXPECT_EQ(battle_->getChar(c.slot), nullptr) << "the flown combatant leaves";
    }
    // Die mode 0 asks the script with the damage ratio; without one: 3.
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(
        "Battle = { getDieMode = function(r, p) lastRatio = r; return 1 end }"));
    BattleCharState& s = put(18, BATTLECHAR_MOB, 40, 100);
    s.changeHP(-10);
    s.die(0);
    frames(1);
    EXPECT_EQ(battle_->getChar(18)->getMoveMode(), 5u);
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    lua_getglobal(L, "lastRatio");
    EXPECT_DOUBLE_EQ(lua_tonumber(L, -1), 0.25);
    lua_pop(L, 1);
    EXPECT_EQ(battle_->getDieMode(0.5f, false), 1);
    vexel::kernel::l3Kernel_GetLuaManager()->DoString("Battle = nil");
    EXPECT_EQ(battle_->getDieMode(0.5f, false), 3);
}

TEST_F(BattleScheduling, StepListsOfOneSlotMoveOnTogether) {
    // Two lists of one slot: a short first step and a long one; both second
    // steps start in the frame after the long one finished.
    BattleCharState& s = *battle_->slot(0);
    BattleStepList quick;
    quick.steps = {makeStep(STEP_SETACTION, 0.1f, -1.0f, 11), makeStep(STEP_SETACTION, 0.1f, -1.0f, 12)};
    BattleStepList slow;
    slow.steps = {makeStep(STEP_SETACTION, 0.5f, -1.0f, 13), makeStep(STEP_SETACTION, 0.1f, -1.0f, 14)};
    s.runningSteps = {quick, slow};
    s.fStepTimer = 0.0f;
    starts(0);
    int frame = 0;
    int started12 = -1, started14 = -1;
    while (frame < 60 && (started12 < 0 || started14 < 0)) {
        frames(1);
        ++frame;
        for (const std::string& a : starts(0)) {
            if (a == "action 12") started12 = frame;
            if (a == "action 14") started14 = frame;
        }
    }
    EXPECT_GT(started12, 15);  // not before the 0.5 s step finished
    EXPECT_EQ(started12, started14);
}

}  // namespace
}  // namespace ferro::test
