// The combatant classes and the dialog classes as the game's registration
// leaves them: the two definitions of "ClientBattleCharState" and what an
// object sees of each, the combatant's character as an object, the three
// combatant operations (an own pet's maxima reach the pet scripts through
// the real pet list), and the dialog classes of every library at the
// dialog-classes step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientLuaFixture.h"
#include "game/battle/BattleCharState.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/lua/ClientLua.h"
#include "game/support/PlayerLists.h"
#include "game/support/WorldPlayers.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

class BattleAndDialogsLua : public ClientLuaTest {
protected:
    void TearDown() override {
        // The pet list an own pet's maxima went to with the role pages it
        // made, and the portrait that shows the maxima.
        for (void (*destroy)() : {&CDlgPet::Destroy, &CDlgEquip::Destroy, &CDlgSkill::Destroy,
                                  &CDlgProfession::Destroy, &CDlgPortraitUser::Destroy})
            destroy();
        if (L != nullptr) run("SetPetExtDataValue = nil maxima = nil");
        ClientLuaTest::TearDown();
    }
};

// The full definition (battle records) and the shorter one (client
// characters): the global names the last one registered, new objects
// take the class registered last, and an object keeps the class it was
// made with.
TEST_F(BattleAndDialogsLua, TheTwoCombatantDefinitions) {
    BattleCharState first, second;
    const char* const fullOnly[] = {"SetMaxHP", "SetMaxMP", "getBuff", "_bShowStateWindow", "_nOldHPMax",
                                    "_nOldMPMax", "_bControlled", "_bDefend", "_bProtected"};
    auto members = [&](const char* object) {
        std::string seen;
        for (const char* name : fullOnly)
            if (show(std::string(object) + "." + name) != "nil") seen += std::string(seen.empty() ? "" : " ") + name;
        return seen;
    };
    // After the whole registration the full definition is the last one:
    // the client characters' step runs before the battle records' step.
    setGlobal("s", &first);
    EXPECT_EQ(show("s._nHPCur"), "0");
    EXPECT_EQ(members("s"), "SetMaxHP SetMaxMP getBuff _bShowStateWindow _nOldHPMax _nOldMPMax _bControlled "
                            "_bDefend _bProtected");
    EXPECT_EQ(show("type(ClientBattleCharState.SetMaxHP)"), "function");

    // The shorter definition registered again: new objects lack the three
    // functions and the five extra properties; the one made before keeps
    // them.
    registerClientChars(L);
    setGlobal("t", &second);
    EXPECT_EQ(members("t"), "");
    EXPECT_EQ(show("t._nHPCur .. t._nLevel .. tostring(t._bDead)"), "00false");
    EXPECT_EQ(members("s"), "SetMaxHP SetMaxMP getBuff _bShowStateWindow _nOldHPMax _nOldMPMax _bControlled "
                            "_bDefend _bProtected");
    EXPECT_EQ(show("ClientBattleCharState.SetMaxHP"), "nil");
    run("s = nil t = nil");
    registerBattleRecords(L);
}

TEST_F(BattleAndDialogsLua, TheCombatantsCharacterAndOperations) {
    ScopedLogCapture log;
    CClientCharUser user(0);
    BattleCharState state;
    state.lpChar = &user;
    state.nPos = 17;
    state.nType = BATTLECHAR_PET;
    state.bOwn = 1;
    state._nOldHPMax = 90;
    state.buffs[7]._nBuffID = 33;
    state.buffs[7]._nRound = 2;
    setGlobal("s", &state);
    EXPECT_EQ(show("type(s.lpChar)"), "userdata");
    EXPECT_EQ(show("s.lpChar:GetCharType()"), "1");
    EXPECT_EQ(show("s.nPos .. '/' .. s.nType"), "17/2");
    EXPECT_NE(show("(function() s.nPos = 3 end)()").find("read-only"), std::string::npos);
    EXPECT_EQ(run("s._nHPCur = 40 s._bDefend = true"), "");
    EXPECT_EQ(state._nHPCur, 40);
    EXPECT_TRUE(state._bDefend);

    // The combatant is the pet list's battle pet (slot 3) of the world's
    // user; the pet scripts keep the pets' maxima.
    WorldPlayers players;
    user.setMPID(vexel::kernel::rvMPID(7, 7));
    players.enter(user);
    givePets({petRecordOf(3, 501)});
    setBattlePet(3);
    ASSERT_EQ(run("maxima = {} function SetPetExtDataValue(user, index, key, value)"
                  " maxima[#maxima + 1] = index .. ' ' .. key .. ' ' .. value end"),
              "");
    // The window manager redraws the bars of a window that was made.
    ASSERT_EQ(run("bars = {} BattleBuffer = { dlgBufferManager = {"
                  " UpStateHP = function(s) bars[#bars + 1] = 'hp ' .. s.nPos end,"
                  " UpStateMP = function(s) bars[#bars + 1] = 'mp ' .. s.nPos end } }"),
              "");
    state.bStateWindowCreated = 1;
    // A maximum of 0 tells the pet its old maximum.
    EXPECT_EQ(run("s:SetMaxHP(0, true) s:SetMaxMP(70, false)"), "");
    EXPECT_EQ(state._nHPMax, 0);
    EXPECT_EQ(state._nMPMax, 70);
    EXPECT_EQ(show("table.concat(maxima, ',')"), "3 _nHPMax 90,3 _nMPMax 70");
    EXPECT_EQ(show("table.concat(bars, ',')"), "hp 17");
    // Another side's combatant only has its bar redrawn.
    state.bOwn = 0;
    EXPECT_EQ(run("s:SetMaxHP(500, true)"), "");
    EXPECT_EQ(state._nHPMax, 0);
    EXPECT_EQ(show("table.concat(maxima, ',')"), "3 _nHPMax 90,3 _nMPMax 70");
    EXPECT_EQ(show("table.concat(bars, ',')"), "hp 17,hp 17");

    EXPECT_EQ(show("s:getBuff(7)._nBuffID .. '/' .. s:getBuff(7)._nRound"), "33/2");
    log.lines.clear();
    EXPECT_EQ(show("s:getBuff(8)"), "nil");
    EXPECT_EQ(show("s:getBuff(-1)"), "nil");
    EXPECT_EQ(log.count("[BattleCharState::getBuff]nIndex"), 2);
    EXPECT_NE(show("(function() s:getBuff(7)._nRound = 1 end)()").find("read-only"), std::string::npos);

    state.lpChar = nullptr;
    EXPECT_EQ(show("s.lpChar"), "nil");
    run("s = nil bars = nil");
}

TEST_F(BattleAndDialogsLua, DialogClassesOfEveryLibraryAtTheirStep) {
    // The client characters', the maps' and the HUD's classes.
    for (const char* name : {"CDlgSelect_NewChar", "CDlgMap", "CDlgSmallMap", "CDlgPortraitUser", "CDlgBackground",
                             "CDlgMainToolbar", "CDlgSpeedBar", "ClientChar", "ClientPlayer", "ClientUser",
                             "BattleCharBuff", "ClientBattleCharState"})
        EXPECT_EQ(show(std::string("type(") + name + ")"), "table") << name;
    EXPECT_EQ(show("type(CDlgMap.AddMapDot) .. type(CDlgMap.DelMapDot)"), "functionfunction");
    EXPECT_EQ(show("type(getDlgMap) .. type(getDlgSmallMap)"), "functionfunction");

    // The dialog-classes step registers the class of every dialog part of
    // the game, each filled in by its part: taken away, the step alone
    // brings each back.
    const struct {
        game::LuaDialogClass slot;
        const char* name;
    } classes[] = {
        {game::kLuaDlgPet, "CDlgPet"},
        {game::kLuaDlgRoleBase, "CDlgRoleBase"},
        {game::kLuaDlgItem, "CDlgItem"},
        {game::kLuaDlgRecipe, "CDlgRecipe"},
        {game::kLuaDlgManufacture, "CDlgManufacture"},
        {game::kLuaDlgPortraitUser, "CDlgPortraitUser"},
        {game::kLuaDlgBackground, "CDlgBackground"},
        {game::kLuaDlgChatLog, "CDlgChatLog"},
        {game::kLuaDlgChat, "CDlgChat"},
        {game::kLuaDlgMainToolbar, "CDlgMainToolbar"},
        {game::kLuaDlgSelectNewChar, "CDlgSelect_NewChar"},
        {game::kLuaDlgSpeedBar, "CDlgSpeedBar"},
        {game::kLuaDlgMap, "CDlgMap"},
    };
    const game::GameTables& tables = game::gameTables();
    for (const auto& c : classes) {
        EXPECT_NE(tables.luaDialogClasses[c.slot], nullptr) << c.name;
        ASSERT_EQ(run(std::string(c.name) + " = nil"), "");
    }
    ASSERT_NE(tables.gameLuaSteps[game::kLuaDialogClasses], nullptr);
    tables.gameLuaSteps[game::kLuaDialogClasses](L);
    for (const auto& c : classes) EXPECT_EQ(show(std::string("type(") + c.name + ")"), "table") << c.name;
}

}  // namespace
}  // namespace ferro::test
