// The game's Lua registration through real Lua: the whole vocabulary
// checked by the names script (GameNames.lua) against the registered
// state, the order of the steps as the classes they register show it, an
// empty position in the start-up check, the records read and written by
// scripts, and the bit and fixed-point functions.
#include "game/lua/GameLua.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "basic/image/Image.h"
#include "engine/gui/controls/MapView.h"
#include "game/app/MyView.h"
#include "game/characters/ClientTeam.h"
#include "game/hud/ActionBarInfo.h"
#include "game/world/Game.h"
#include "game/app/GameTables.h"
#include "game/data/FormulaManager.h"
#include "game/data/ItemDB.h"
#include "game/data/LuaBufferData.h"
#include "game/data/ManufactureRecipe.h"
#include "game/data/MobLevelRes.h"
#include "game/data/PlayerData.h"
#include "game/data/SmsSetup.h"
#include "game/lua/LuaBufferFunc.h"
#include "game/lua/LuaConstants.h"
#include "game/data/records/GameRecords.h"
#include "game/data/records/Profession.h"
#include "game/data/records/UnitExtData.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/support/LuaChunks.h"
#include "game/support/PlayerLists.h"
#include "kernel/runtime/CoreConfig.h"
#include "kernel/runtime/WorkDir.h"
#include "kernel/server/KernelApi.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/util/MPID.h"
#include "library/luabind/luabind.h"
#include "netio/NetIOToLog.h"
#include "platform/HostFiles.h"
#include "support/TestSupport.h"

namespace ferro::test {
namespace {

// A skill table with one skill, 7 at level 2.
class OneSkillDB : public tarrow::ISkillDB {
public:
    OneSkillDB() : skill{} { skill._wID = 7; }
    const tarrow::SkillInfo* getSkillInfo(uint16_t id, uint8_t level) override {
        return id == 7 && level == 2 ? &skill : nullptr;
    }
    tarrow::SkillInfo skill;
};

class GameLuaTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        ASSERT_NE(L, nullptr);
        luabind::open(L);
        game::registerGameLua();
    }
    void TearDown() override {
        // The host's state outlives the case: what a case set goes.
        run("Instances = nil Pending = nil Problems = nil Reported = nil GameNames = nil r = nil "
            "MissingByLibrary = nil "
            "RACE_HUMAN = nil LUA_MSG_SPARE = nil");
        lua_gc(L, LUA_GCCOLLECT, 0);
        if (!worldBefore_) theView().endWorld();
        // The pet list whose slot was the pet slot class's object, and the
        // role pages it made.
        for (void (*destroy)() : {&CDlgPet::Destroy, &CDlgEquip::Destroy, &CDlgSkill::Destroy,
                                  &CDlgProfession::Destroy})
            destroy();
        FormulaManager::getInstance().clearCharParams();
        // A fresh Lua state for the next case.
        vexel::kernel::l3Kernel_Finalize();
    }

    // Runs a chunk; "" or the error text.
    std::string run(const std::string& chunk) { return runLuaChunk(L, chunk); }
    // tostring of an expression's value, or "error: ..." when it raised one.
    std::string show(const std::string& expression) { return showLuaValue(L, expression); }
    template <class T>
    void setGlobal(const char* name, T value) {
        luabind::globals(L)[name] = value;
    }
    std::vector<std::string> stringList(const char* global) {
        std::vector<std::string> out;
        luabind::object list = luabind::globals(L)[global];
        if (luabind::type(list) != LUA_TTABLE) return out;
        for (int i = 1; luabind::type(list[i]) == LUA_TSTRING; ++i)
            out.push_back(luabind::object_cast<std::string>(list[i]));
        return out;
    }

    // Runs the names script against an object of every class, telling it
    // which steps, groups and classes are not registered; the list of
    // problems it found, and the steps it was told are pending in Pending.
    std::vector<std::string> checkNames(const std::vector<std::string>& notRegistered = game::lua::pendingGameLuaSteps()) {
        std::string script;
        EXPECT_TRUE(platform::readWholeFile(dataPath("game/lua/GameNames.lua").string(), &script));
        EXPECT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(script.data(), script.size(), "GameNames.lua"));
        luabind::object instances = luabind::newtable(L);
        instances["GUI_dot"] = &dot;
        instances["ManufactureRecipe"] = static_cast<tarrow::ManufactureRecipe*>(&recipe);
        instances["CharFormulaParam"] = &param;
        instances["LuaBufferFuncData"] = &bufferFunc;
        instances["FriendCard"] = &friendInfo.friendCard;
        instances["FriendInfo"] = &friendInfo;
        instances["LuaBufferData"] = &buffer;
        instances["ISkillDB"] = static_cast<tarrow::ISkillDB*>(&skills);
        instances["SkillData_Ver0"] = static_cast<tarrow::SkillData_Ver0*>(&skillData);
        instances["SkillData"] = &skillData;
        instances["SkillInfo"] = &skills.skill;
        instances["ExtData"] = &ext;
        instances["MPID"] = &mpid;
        instances["PlayerData"] = &player;
        instances["PetData_Ver0"] = static_cast<tarrow::PetData_Ver0*>(&stallPet);
        instances["PetData"] = static_cast<tarrow::PetData*>(&stallPet);
        instances["PetStallInfo"] = &stallPet;
        instances["MobExtInfo"] = &mobExt;
        instances["MobBaseInfo"] = &mob;
        instances["Profession"] = &profession;
        instances["BuffInfo"] = static_cast<tarrow::BuffInfo*>(&buff);
        instances["TitleInfo"] = &title;
        instances["GuildMemberData"] = &member;
        instances["GuildData"] = &guild;
        instances["ItemInfoClient"] = &item;
        instances["BuffInfoClient"] = &buff;
        instances["ManufactureRecipeClient"] = &recipe;
        instances["COnePeriod"] = &setup._smsInfoToFriend._smsPeriod.periods[0];
        instances["CSmsPeriod"] = &setup._smsInfoToFriend._smsPeriod;
        instances["SMSPersonalInfo"] = &setup._smsInfoToFriend._personalInfo;
        instances["CSmsTemplate"] = &setup.templates[0];
        instances["CSmsInfoToFriend"] = &setup._smsInfoToFriend;
        instances["CSmsSetup"] = &setup;
        instances["SkillInfoClient"] = &skillClient;
        instances["SpeedBarInfo"] = static_cast<tarrow::SpeedBarInfo*>(&entry);
        instances["ActionBarInfo"] = &entry;
        instances["l3Image"] = &image;
        instances["CGame"] = theView().GetGame();
        instances["ClientNPCData"] = &npc;
        instances["NetIOToLog"] = &logLink;
        // A slot of the real pet list and a team record as the world keeps
        // one, when their classes are registered.
        if (luabind::type(luabind::globals(L)["ClientPetData"]) != LUA_TNIL) {
            givePets({petRecordOf(0, 501)});
            instances["ClientPetData"] = CDlgPet::GetInstance()->getPet(0);
        }
        if (luabind::type(luabind::globals(L)["CClientTeam"]) != LUA_TNIL) {
            if (!team) team.reset(CClientTeam::create(vexel::kernel::rvMPID(5, 6)));
            instances["CClientTeam"] = team.get();
        }
        luabind::globals(L)["Instances"] = instances;
        luabind::object pending = luabind::newtable(L);
        int i = 1;
        for (const std::string& step : notRegistered) pending[i++] = step;
        luabind::globals(L)["Pending"] = pending;
        EXPECT_EQ(run("Problems, Reported = GameNames.check(Instances, Pending) "
                      "MissingByLibrary = GameNames.missingByLibrary"),
                  "");
        return stringList("Problems");
    }

    lua_State* L = nullptr;
    vexel::engine::GUI_dot dot;
    ManufactureRecipeClient recipe;
    CharFormulaParam param{};
    tarrow::LuaBufferFuncData bufferFunc;
    tarrow::FriendInfo friendInfo{};
    tarrow::LuaBufferData buffer{};
    OneSkillDB skills;
    tarrow::SkillData skillData{};
    tarrow::UnitExtData ext{};
    vexel::kernel::rvMPID mpid{3, 4};
    tarrow::PlayerData player{};
    tarrow::PetStallInfo stallPet{};
    tarrow::MobExtInfo mobExt{};
    tarrow::MobBaseInfo mob{};
    tarrow::Profession profession{};
    tarrow::BuffInfoClient buff;
    tarrow::TitleInfo title;
    tarrow::GuildMemberData member{};
    tarrow::GuildData guild{};
    tarrow::ItemInfoClient item;
    tarrow::CSmsSetup setup;
    tarrow::SkillInfoClient skillClient{};
    ActionBarInfo entry{};
    vexel::basic::l3Image image;
    // The application's world, made for the check when there was none.
    bool worldBefore_ = theView().peekGame() != nullptr;
    NPCInfo npc{};
    vexel::netio::NetIOToLog logLink;
    std::unique_ptr<CClientTeam> team;
};

TEST_F(GameLuaTest, EveryNameOfTheVocabularyHasItsValueAndAccess) {
    EXPECT_EQ(checkNames(), std::vector<std::string>{});
    // The script was told the steps not registered, and reported those.
    const std::vector<std::string> pending = stringList("Reported");
    EXPECT_EQ(pending, game::lua::pendingGameLuaSteps());
    for (const char* step : {"common", "shared constants", "GUI_dot", "ItemInfoClient", "CSmsSetup", "BuffInfoClient",
                             "ManufactureRecipeClient", "free functions", "game classes", "log server",
                             "l3Image and CGame", "game free functions", "skill records", "NPC classes",
                             "pet classes", "select camera", "ClientPetData"})
        EXPECT_EQ(std::find(pending.begin(), pending.end(), step), pending.end()) << step;
    for (const std::string& name : stringList("MissingByLibrary"))
        EXPECT_EQ(name.find("game free functions"), std::string::npos) << name;
}

// A step or a group of functions that is not registered (its part of the
// game left out) is reported apart: its names are listed by group, and are
// no problems.
TEST_F(GameLuaTest, NamesOfStepsAndGroupsNotRegisteredAreReportedApart) {
    // The state as a client without the team step, the social and home
    // functions and the pet slot class would have it: the two groups'
    // functions absent (classes stay once registered).
    std::string script;
    ASSERT_TRUE(platform::readWholeFile(dataPath("game/lua/GameNames.lua").string(), &script));
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(script.data(), script.size(), "GameNames.lua"));
    ASSERT_EQ(run("for _, group in ipairs({ 'social functions', 'home functions' }) do "
                  "for _, name in ipairs(GameNames.expected.libraries[group]) do _G[name] = nil end end"),
              "");
    const std::vector<std::string> problems =
        checkNames({"team", "social functions", "home functions", "ClientPetData"});
    const std::vector<std::string> pending = stringList("Reported");
    const std::vector<std::string> missing = stringList("MissingByLibrary");
    game::registerGameLua();  // the functions back

    EXPECT_EQ(problems, std::vector<std::string>{});
    for (const char* step : {"team", "social functions", "home functions", "ClientPetData"})
        EXPECT_NE(std::find(pending.begin(), pending.end(), step), pending.end()) << step;
    for (const char* name : {"social functions: GetFriendList", "home functions: checkShowHomeDebt"})
        EXPECT_NE(std::find(missing.begin(), missing.end(), name), missing.end()) << name;
    for (const std::string& name : missing) EXPECT_EQ(name.find("game free functions"), std::string::npos) << name;
    EXPECT_EQ(show("type(checkShowHomeDebt)"), "function");
}

// The names script is no rubber stamp: each kind of fault it looks for
// shows up in its report.
TEST_F(GameLuaTest, TheNamesScriptReportsMissingWrongAndExtraNames) {
    ASSERT_EQ(run("RACE_HUMAN = 1 CURSORTYPE.CURSORTYPE_ARROW = 1 CHATTYPE.ERROR_TARGET_OFFLINE = 8 "
                  "MOVESPEED_STANDARD = nil LUA_MSG_SPARE = 15 ShiftLeft = nil ITEMTYPE = nil"),
              "");
    // A class whose read-only value became writable, and one whose
    // getter takes an argument more.
    luabind::module(L)[(luabind::class_<tarrow::Profession>("Profession")
                            .property("nExp", +[](const tarrow::Profession& p) { return p.nExp.get(); },
                                      +[](tarrow::Profession& p, uint32_t v) { p.nExp = v; })
                            .property("nExpUpperLimit", +[](const tarrow::Profession& p) { return p.nExpUpperLimit.get(); }),
                        luabind::class_<tarrow::MobExtInfo>("MobExtInfo"))];
    const std::vector<std::string> problems = checkNames();
    for (const char* expected : {"RACE_HUMAN is a global", "CURSORTYPE.CURSORTYPE_ARROW is extra",
                                 "CHATTYPE.ERROR_TARGET_OFFLINE is 8, not 9", "MOVESPEED_STANDARD is nil, not 768",
                                 "LUA_MSG_SPARE is 15", "function ShiftLeft missing", "table ITEMTYPE missing",
                                 "Profession.nExp writable", "MobExtInfo.ID missing"})
        EXPECT_NE(std::find(problems.begin(), problems.end(), expected), problems.end()) << expected;
}

// The steps run in their order: a class a later step registers takes the
// members its base class got from an earlier step (they are copied when the
// class is registered, and a class whose base is not registered yet is not
// registered at all). The bases here come from the common registration, the
// third step; the classes from the skill records (the seventh), the item
// information (the fourteenth) and the buff information (the twenty-fourth).
TEST_F(GameLuaTest, ClassesOfLaterStepsTakeTheMembersOfEarlierStepsBases) {
    setGlobal("skill", &skillClient);
    setGlobal("item", &item);
    setGlobal("buff", &buff);
    ASSERT_EQ(run("skill._wID = 321 skill._cLevel = 4"), "");
    const struct {
        const char* expression;  // a member of the base class, read through the later step's class
        const char* value;
    } cases[] = {
        {"skill._wID", "321"},   // SkillInfoClient : SkillInfo
        {"skill._cLevel", "4"},
        {"type(item.nID)", "number"},  // ItemInfoClient : ItemInfoBase
        {"type(item.nType)", "number"},
        {"type(buff._nID)", "number"},  // BuffInfoClient : BuffInfo
        {"type(buff._cLevel)", "number"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(c.expression), c.value) << c.expression;
    run("skill = nil item = nil buff = nil");
}

// A registration position no library filled is an Error line of the
// client's start-up check, and the registration still runs the positions
// after it.
TEST_F(GameLuaTest, AnEmptyRegistrationPositionIsReportedAtStartUpAndSkipped) {
    game::lua::LuaStep& guiDot = game::gameTables().gameLuaSteps[game::kLuaGuiDot];
    const game::lua::LuaStep saved = guiDot;
    guiDot = nullptr;
    size_t empty = 0;
    int errorLines = 0;
    {
        ScopedLogCapture errors(vexel::kernel::LOG_ERROR);
        empty = game::checkGameTables();
        errorLines = errors.count("[GameTables] Lua registration GUI_dot is empty");
    }
    std::string cleared = run("GUI_dot = nil BuffInfoClient = nil");
    game::registerGameLua();
    guiDot = saved;
    ASSERT_EQ(cleared, "");
    EXPECT_EQ(empty, 1u);
    EXPECT_EQ(errorLines, 1);
    EXPECT_EQ(show("type(GUI_dot)"), "nil");
    EXPECT_EQ(show("type(BuffInfoClient)"), "table");
}

TEST_F(GameLuaTest, ThePlayerRecordAsTextAndThroughItsProperties) {
    player.nDBID = 77;
    std::memcpy(player.sName, "Hero", 5);
    player.cSex = 1;
    player.cJob = 2;
    player.Level = 12;
    player.dwExp = 345;
    player.wStr = -3;
    setGlobal("p", &player);
    EXPECT_EQ(show("p"),
              "nDBID = 77\nsName = Hero\ncSex = 1\ncJob = 2\nLevel = 12\ndwExp = 345\nwAddPoint = 0\n"
              "wStr = -3\nwVit = 0\nwAgi = 0\nwInt = 0\n");
    EXPECT_EQ(show("p:sName()"), "Hero");
    // Writes land at their byte positions; read-only values refuse.
    EXPECT_EQ(run("p.dwGold = 5000 p.nTheme_ID = 4294967295 p.nRebirthTime = 3"), "");
    EXPECT_EQ(player.dwGold, 5000);
    EXPECT_EQ(player.nTheme_ID, -1);
    EXPECT_EQ(player.nRebirthTime, 3);
    EXPECT_NE(run("p.nDBID = 1").find("read-only"), std::string::npos);
    EXPECT_NE(run("p.bFatigue = true").find("read-only"), std::string::npos);
    EXPECT_EQ(player.nDBID, 77);
    run("p = nil");
}

TEST_F(GameLuaTest, IndexedGettersOfBuffsTitlesPetsAndGuilds) {
    buff.func[0] = 11;
    buff.valueX[2] = 22;
    title.valueY[2] = 33;
    stallPet.skillIds[0] = 101;
    stallPet.skillIds[9] = 110;
    stallPet.skillLevels[9] = 5;
    std::memcpy(guild.rankNames[7], "Elder", 6);
    setGlobal("b", static_cast<tarrow::BuffInfo*>(&buff));
    setGlobal("t", &title);
    setGlobal("pet", static_cast<tarrow::PetData*>(&stallPet));
    setGlobal("g", &guild);
    {
        ScopedLogCapture log;
        EXPECT_EQ(show("b:getFunc(0)"), "11");
        EXPECT_EQ(show("b:getValueX(2)"), "22");
        EXPECT_EQ(log.lines.size(), 0u);
        EXPECT_EQ(show("b:getFunc(3)"), "65535");
        EXPECT_EQ(log.count("[BuffInfo::getFunc]nIndex"), 1);
        EXPECT_EQ(show("b:getValueX(-1)"), "4294967295");
        EXPECT_EQ(log.count("[BuffInfo::getValueX]nIndex"), 1);
        EXPECT_EQ(show("b:getValueY(7)"), "4294967295");
        EXPECT_EQ(log.count("[BuffInfo::getValueY]nIndex"), 1);
        EXPECT_EQ(log.lines.size(), 3u);
    }
    {
        ScopedLogCapture log;
        EXPECT_EQ(show("t:GetTitleInfoValueY(2)"), "33");
        EXPECT_EQ(show("t:GetTitleInfoValueY(5)"), "0");
        EXPECT_EQ(show("t:GetTitleInfoFunc(-1)"), "0");
        EXPECT_EQ(log.lines.size(), 0u);
    }
    const std::pair<const char*, const char*> pets[] = {
        {"pet:getLearnedSkillID(0)", "101"},  {"pet:getLearnedSkillID(9)", "110"},
        {"pet:getLearnedSkillID(10)", "0"},   {"pet:getLearnedSkillID(-1)", "0"},
        {"pet:getLearnedSkillLevel(9)", "5"}, {"pet:getLearnedSkillLevel(-1)", "0"},
        {"pet:getLearnedSkillLevel(10)", "0"}, {"g:getRankName(7)", "Elder"},
        {"g:getRankName(8)", "nil"},
    };
    for (const auto& [expression, expected] : pets) EXPECT_EQ(show(expression), expected) << expression;
    run("b = nil t = nil pet = nil g = nil");
}

TEST_F(GameLuaTest, TheTenetKeepsTwoHundredFiftySixCharactersAndItsLastByteZero) {
    setGlobal("g", &guild);
    ASSERT_EQ(run("g:setTenet(string.rep('a', 200) .. string.rep('b', 100))"), "");
    EXPECT_EQ(show("#g:getTenet()"), "256");
    EXPECT_EQ(show("g:getTenet()"), std::string(200, 'a') + std::string(56, 'b'));
    EXPECT_EQ(guild.tenet[256], '\0');
    // A shorter tenet clears what the longer one left behind.
    ASSERT_EQ(run("g:setTenet('peace')"), "");
    EXPECT_EQ(show("g:getTenet()"), "peace");
    for (size_t i = 5; i < sizeof guild.tenet; ++i) ASSERT_EQ(guild.tenet[i], '\0') << i;
    // The byte after the tenet is the first rank name's and stays.
    guild.rankNames[0][0] = 'R';
    ASSERT_EQ(run("g:setTenet(string.rep('c', 300))"), "");
    EXPECT_EQ(guild.rankNames[0][0], 'R');
    run("g = nil");
}

// A property holding a record refers into its owner: calls through it
// change the setup the script was given.
TEST_F(GameLuaTest, RecordValuedPropertiesReferToTheirContainingRecord) {
    setGlobal("s", &setup);
    ASSERT_EQ(run("s._smsInfoToFriend._personalInfo:setArea(7) "
                  "s._smsInfoToFriend._personalInfo:setPhoneNumber('13800000000') "
                  "s._smsInfoToFriend._smsPeriod:setOpen(2, true)"),
              "");
    EXPECT_EQ(setup._smsInfoToFriend._personalInfo.getArea(), 7);
    EXPECT_EQ(setup._smsInfoToFriend._personalInfo.getPhoneNumber(), "13800000000");
    EXPECT_TRUE(setup._smsInfoToFriend._smsPeriod.periods[2].getOpen());
    EXPECT_EQ(show("s._smsInfoToFriend._smsPeriod:Period(2):getOpen()"), "true");
    EXPECT_EQ(show("s:getSmsTemplate(1):setName('home')"), "true");
    EXPECT_EQ(setup.templates[1].getName(), "home");
    EXPECT_EQ(show("s:getSmsTemplate(5)"), "nil");
    // A period index from a script outside 0..4 changes nothing.
    EXPECT_EQ(show("s._smsInfoToFriend._smsPeriod:setStartTime(-1, 30)"), "false");
    EXPECT_EQ(show("s._smsInfoToFriend._smsPeriod:setStartTime(5, 30)"), "false");
    run("s = nil");
}

TEST_F(GameLuaTest, BitAndFixedPointFunctionsWrapInThirtyTwoBits) {
    const std::pair<const char*, const char*> rows[] = {
        {"MakeUint32(5, 7)", "458757"},
        {"HighUint32(MakeUint32(5, 7))", "7"},
        {"LowUint32(MakeUint32(5, 7))", "5"},
        {"MakeUint32(-1, 0)", "65535"},
        {"MakeUint32(0, -1)", "4294901760"},
        {"HighUint32(-1)", "65535"},
        {"ShiftRight(-256, 4)", "-16"},
        {"ShiftRight(-1, 40)", "-1"},
        {"ShiftLeft(1, 33)", "2"},
        {"ShiftLeft(1, 31)", "-2147483648"},
        {"ShiftLeft(-1, 31)", "-2147483648"},
        {"ShiftLeft(1073741824, 1)", "-2147483648"},
        {"OperateAnd(-1, 1)", "true"},
        {"OperateAnd(6, 1)", "false"},
        {"luaBitOr(-2147483648, 1)", "-2147483647"},
        {"luaBitAnd(4294967295, 255)", "255"},
        {"CalcAffectByMode(1, 200, 128)", "100"},
        {"CalcAffectByMode(3, 200, 128)", "-100"},
        {"CalcAffectByMode(0, 200, 128)", "200"},
        {"CalcAffectByMode(2, 200, 128)", "-200"},
        {"CalcAffectByMode(2, -2147483648, 0)", "-2147483648"},
        {"CalcAffectByMode(1, 2147483647, 256)", "-1"},
        {"CalcAffectByMode(3, -2147483648, -1)", "-8388608"},
        {"CalcAffectByPercentAbs(-200, 10, 128)", "110"},
        {"CalcAffectByPercentAbs(200, 10, 128)", "110"},
        {"CalcAffectByPercentAbs(2147483647, 0, 2)", "-1"},
        {"CalcAffectByPercentAbs(-2147483648, 2147483647, 1)", "2139095039"},
    };
    for (const auto& [expression, expected] : rows) EXPECT_EQ(show(expression), expected) << expression;
}

TEST_F(GameLuaTest, CharacterParametersAndTheSkillTableThroughTheirClasses) {
    EXPECT_EQ(show("GetCharParam(5)"), "nil");
    EXPECT_EQ(show("GetCharParam(0)"), "nil");
    CharFormulaParam record{};
    record.groups[CharFormulaParam::HP].base = 120;
    record.groups[CharFormulaParam::Cst].lvlFactor = -4;
    FormulaManager::getInstance().setCharParam(5, record);
    EXPECT_EQ(show("GetCharParam(5).HPBase"), "120");
    EXPECT_EQ(show("GetCharParam(5).CstLvlFactor"), "-4");
    EXPECT_EQ(show("GetCharParam(6)"), "nil");
    FormulaManager::getInstance().setCharParam(0, record);
    EXPECT_EQ(show("GetCharParam(6).HPBase"), "120");

    skills.skill._wNeedTarget = 0x50;
    skills.skill.property = 772;
    skills.skill.func[0] = 0xffff;
    skills.skill.valueX[2] = -9;
    std::memcpy(skills.skill._sName, "Slash", 6);
    setGlobal("db", static_cast<tarrow::ISkillDB*>(&skills));
    const std::pair<const char*, const char*> rows[] = {
        {"db:getSkillInfo(7, 2)._wID", "7"},       {"db:getSkillInfo(7, 3)", "nil"},
        {"db:getSkillInfo(7, 2)._sName", "Slash"}, {"db:getSkillInfo(7, 2):GetSkillFunc1()", "-1"},
        {"db:getSkillInfo(7, 2):GetSkillValueX(2)", "-9"}, {"db:getSkillInfo(7, 2):GetSkillValueX(3)", "0"},
        {"db:getSkillInfo(7, 2):GetSkillValueY(-1)", "0"}, {"db:getSkillInfo(7, 2):checkSkillProperty(256)", "true"},
        {"db:getSkillInfo(7, 2):checkSkillProperty(1)", "false"},
        {"db:getSkillInfo(7, 2):checkNeedTargetType(16)", "true"},
        {"db:getSkillInfo(7, 2):checkNeedTargetType(128)", "false"},
    };
    for (const auto& [expression, expected] : rows) EXPECT_EQ(show(expression), expected) << expression;
    EXPECT_EQ(run("db:getSkillInfo(7, 2)._nSpeed = -5"), "");
    EXPECT_EQ(skills.skill._nSpeed, -5);
    EXPECT_EQ(show("ExtData()._wStr"), "0");
    EXPECT_EQ(show("MPID(1, 2) == MPID(MPID(1, 2))"), "true");
    run("db = nil");
}

// The two questions put to the buffer scripts: a missing table or
// function is logged and counts as no answer.
TEST_F(GameLuaTest, TheBufferScriptsAnswerWhetherABufferIsABaseBuffer) {
    {
        ScopedLogCapture log;
        EXPECT_FALSE(luaIsLuaBufferBaseFunc(3));
        EXPECT_EQ(log.count("luaIsLuaBufferBaseFunc - Buffer"), 1);
    }
    ASSERT_EQ(run("Buffer = {}"), "");
    {
        ScopedLogCapture log;
        EXPECT_FALSE(luaIsLuaBufferBaseFunc(3));
        EXPECT_EQ(log.count("luaIsLuaBufferBaseFunc - isCalcBufferBase"), 1);
    }
    ASSERT_EQ(run("function Buffer.isCalcBufferBase(id) if id == 3 then return true end "
                  "if id == 4 then return 1 end if id == 5 then error('broken') end return false end"),
              "");
    EXPECT_TRUE(luaIsLuaBufferBaseFunc(3));
    EXPECT_FALSE(luaIsLuaBufferBaseFunc(4));  // only the boolean true counts
    EXPECT_FALSE(luaIsLuaBufferBaseFunc(6));
    {
        ScopedLogCapture log;
        EXPECT_FALSE(luaIsLuaBufferBaseFunc(5));
        EXPECT_EQ(log.count("[LUA]error occurred when call luaIsLuaBufferBaseFunc"), 1);
    }
    run("Buffer = nil");
}

}  // namespace
}  // namespace ferro::test

namespace ferro::test {
namespace {

// A positioned sound needs a table of three numbers: each check that
// fails logs the host's type-check line with its caller name and gives
// false, before anything plays.
TEST_F(GameLuaTest, APositionedSoundRefusesAPositionThatIsNoTableOfThreeNumbers) {
    struct Case {
        const char* position;
        const char* line;
    };
    for (const Case& c : {Case{"5", "[luaPlaySoundByName - pos]: nObjType(3) is not table!"},
                          Case{"{}", "[luaPlaySoundByName - pos[1]]: nObjType(0) is not number!"},
                          Case{"{1, 'a', 3}", "[luaPlaySoundByName - pos[2]]: nObjType(4) is not number!"},
                          Case{"{1, 2}", "[luaPlaySoundByName - pos[3]]: nObjType(0) is not number!"}}) {
        ScopedLogCapture log;
        EXPECT_EQ(show(std::string("playSoundByName('/sound/a.wav', true, ") + c.position + ")"), "false")
            << c.position;
        EXPECT_EQ(log.count(c.line), 1) << c.position;
    }
    ScopedLogCapture log;
    EXPECT_EQ(show("playSoundByID(3, true, 'here')"), "false");
    EXPECT_EQ(log.count("[luaPlaySoundByID - pos]: nObjType(4) is not table!"), 1);
}

// The launcher's server choice as scripts read it: the integer of
// "launcher_config.xml" in the kernel's working directory, -1 without the
// file or without the value. The case's file goes when the case ends.
TEST_F(GameLuaTest, TheCurrentServerIndexComesFromTheLaunchersConfiguration) {
    const std::filesystem::path file = std::filesystem::path(vexel::kernel::workDir()) / "launcher_config.xml";
    ASSERT_FALSE(std::filesystem::exists(file)) << "a launcher configuration is in the way: " << file;
    struct Remove {
        std::filesystem::path path;
        ~Remove() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } remove{file};
    EXPECT_EQ(show("GetCurServerIndex()"), "-1");
    {
        vexel::kernel::CoreConfig other(file.string().c_str(), true);
        other.setIntegerVar("RESOLUTION_INDEX", 2);
        ASSERT_TRUE(other.save());
    }
    EXPECT_EQ(show("GetCurServerIndex()"), "-1");
    {
        vexel::kernel::CoreConfig config(file.string().c_str(), true);
        config.setIntegerVar("SELECTED_SERVER_INDEX", 3);
        ASSERT_TRUE(config.save());
    }
    EXPECT_EQ(show("GetCurServerIndex()"), "3");
}

}  // namespace
}  // namespace ferro::test

namespace ferro::test {
namespace {

// The NPC function types: 32 records in their fixed order, each found by
// its id; an id without a record finds index 0.
TEST(NpcFunctionLabels, EveryTypeIsFoundAtItsPlaceAndAnUnknownOneAtZero) {
    const std::vector<int32_t> ids = {0,   1,   12,  13,  14,  15,  2,   3,  8,  23, 24, 101, 102, 103, 104, 105,
                                      106, 107, 201, 204, 210, 16,  17,  18, 19, 20, 21, 22,  4,   211, 212, 213};
    const auto& table = game::lua::npcFunctionLabels();
    ASSERT_EQ(table.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(table[i].id, ids[i]);
        EXPECT_EQ(game::lua::findNpcFunctionLabel(ids[i]), static_cast<int32_t>(i));
        EXPECT_EQ(table[i].reserved[0], 0);
        EXPECT_EQ(table[i].reserved[1], 0);
    }
    for (int32_t unknown : {5, 9, 100, 108, 202, 214, -1}) EXPECT_EQ(game::lua::findNpcFunctionLabel(unknown), 0) << unknown;
}

}  // namespace
}  // namespace ferro::test
