// The characters' classes through real Lua scripts: every member of
// "ClientChar", "ClientPlayer" and "ClientUser" once, against stand-in
// dialogs in the game seams; the handles scripts get instead of addresses;
// object ids as MPID objects; the list builders; the checked indexes; the
// walk over the script buffers' base functions.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "ClientLuaFixture.h"
#include "engine/gui/GUIManager.h"
#include "game/data/EffectRes.h"
#include "game/data/GameClock.h"
#include "game/data/MobLevelRes.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/support/PlayerLists.h"
#include "kernel/LogCapture.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

using vexel::kernel::rvMPID;

// The stand-in dialogs' state.
struct Dialogs {
    std::vector<tarrow::Item> inventory;
    std::vector<bool> locks;
    tarrow::PlayerData player{};
    tarrow::Item worn{};
};
Dialogs& dialogs() {
    static Dialogs d;
    return d;
}

template <class T>
void writeAt(uint8_t* record, size_t offset, T value) {
    std::memcpy(record + offset, &value, sizeof value);
}
// A pet of a kind with HP and MP written into the pet list's slot, with a
// skill; its script data give it 50 HP and 20 MP at most.
void putPet(int32_t slot, uint32_t kind, int32_t hp = 10, int32_t mp = 10) {
    tarrow::PetData pet = petRecordOf(uint8_t(slot), int32_t(kind));
    pet._nHP = hp;
    pet._nMP = mp;
    pet.skillIds[0] = 9;
    pet.skillLevels[0] = 1;
    CDlgPet* list = CDlgPet::GetInstance();
    list->writePet(slot, pet);
    luabind::object ext = luabind::newtable(vexel::kernel::l3Kernel_GetLuaManager()->state());
    ext["_nHPMax"] = 50;
    ext["_nMPMax"] = 20;
    list->getPet(slot)->setExtObj(ext);
}
tarrow::Item item(uint32_t id, uint16_t count) {
    tarrow::Item i{};
    i._nID = id;
    i._wCountOrEndure = count;
    return i;
}

std::string args(std::initializer_list<int64_t> values) {
    std::string out;
    for (int64_t v : values) out += " " + std::to_string(v);
    return out;
}

// Every forwarding slot filled with a stand-in that records the call.
void installStandIns() {
    game::GameSeams& s = game::gameSeams();
    dialogs() = Dialogs{};
    s.ownPlayerData = [] { return &dialogs().player; };
    s.findTask = [](int32_t id) { return forward("findTask" + args({id})), 3; };
    s.questCompleted = [](uint32_t id) { return forward("completed" + args({id})), true; };
    s.taskMonsterCount = [](int32_t t, int32_t m) { return forward("monsters" + args({t, m})), 4; };
    s.taskTimeLeft = [](int32_t t) { return forward("timeLeft" + args({t})), 60; };
    s.checkTaskTime = [](int32_t t) { return forward("taskTime" + args({t})), true; };
    s.taskListFull = [] { return forward("full"), true; };
    s.currentTaskId = [] { return forward("current"), 77; };
    s.showTaskList = [](int32_t v) { forward("showList" + args({v})); };
    s.questShow = [](const int32_t* v) { forward("questShow" + args({v[0], v[1], v[2], v[3], v[4]})); };
    s.sendExecuteTask = [](const int32_t* v) { return forward("execute" + args({v[0], v[4]})), 1; };
    s.checkTitle = [](int32_t a, int32_t b) { return forward("title" + args({a, b})), true; };
    s.vipDataValue = [](int32_t i) { return forward("vip" + args({i})), i * 10; };
    s.dbLevel = [] { return 0x12345; };
    s.setDbLevel = [](int32_t v) { forward("setDbLevel" + args({v})); };
    s.equipUpdateData = [] { forward("updateData"); };
    s.equipUpdateDataGUI = [] { forward("updateDataGUI"); };
    s.itemType2AtkType = [](int32_t t) { forward("atkType" + args({t})); };
    s.walkItemSet = [] { forward("itemSet"); };
    s.walkSkills = [] { forward("skills"); };
    s.equipWornItem = [](int32_t slot) -> tarrow::Item* { return slot == 3 ? &dialogs().worn : nullptr; };
    s.luaRecordPushers[game::kLuaRecPet] = [](lua_State* L, const void* record) {
        lua_newtable(L);
        uint32_t kind = 0;
        std::memcpy(&kind, static_cast<const uint8_t*>(record) + 5, 4);
        lua_pushnumber(L, kind);
        lua_setfield(L, -2, "kind");
    };
    s.luaRecordPushers[game::kLuaRecProfession] = [](lua_State* L, const void*) { lua_pushstring(L, "profession"); };
    s.luaRecordPushers[game::kLuaRecTradePet] = [](lua_State* L, const void*) { lua_pushstring(L, "trade pet"); };
    s.luaRecordPushers[game::kLuaRecStallPet] = [](lua_State* L, const void*) { lua_pushstring(L, "stall pet"); };
    s.luaRecordPushers[game::kLuaRecGuildMember] = [](lua_State* L, const void* r) {
        lua_pushstring(L, static_cast<const char*>(r));
    };
    s.luaRecordPushers[game::kLuaRecGuild] = [](lua_State* L, const void*) { lua_pushstring(L, "guild"); };
    s.inventoryCapacity = [] { return static_cast<int32_t>(dialogs().inventory.size()); };
    s.inventoryItem = [](uint8_t slot) -> const tarrow::Item* {
        return slot < dialogs().inventory.size() ? &dialogs().inventory[slot] : nullptr;
    };
    s.inventorySlotLocked = [](uint8_t slot) { return slot < dialogs().locks.size() && dialogs().locks[slot]; };
    s.inventoryEmptySlots = [] { return 300; };  // read as 8 bits
    s.inventoryHasEmpty = [](int32_t n) { return forward("invRoom" + args({n})), true; };
    s.inventoryRoomFor = [](uint32_t id, int32_t n) { return forward("roomFor" + args({id, n})), 9; };
    s.inventoryUseItem = [](uint8_t slot) { forward("use" + args({slot})); };
    s.inventoryUsingSlot = [] { return 4; };
    s.inventoryItemPrompt = [](int32_t a, int32_t b) { return forward("itemPrompt" + args({a, b})), true; };
    for (int i = 0; i < 4; ++i)
        s.testCondition[i] = [](int32_t a, int32_t b, int32_t c) { return forward("condition" + args({a, b, c})), a > 0; };
    s.guildId = [] { return 9u; };
    s.guildName = [] { return "Oakshield"; };
    s.guildChairman = [] { return 4242; };
    s.guildMemberByDBID = [](int32_t dbid) -> const void* { return dbid == 4242 ? "chair" : nullptr; };
    s.guildMemberByName = [](const char* name) -> const void* { return std::string(name) == "Ann" ? "ann" : nullptr; };
    s.guildData = []() -> const void* { return "g"; };
}

class ClientCharsLua : public ClientLuaTest {
protected:
    void SetUp() override {
        ClientLuaTest::SetUp();
        if (HasFatalFailure()) return;
        installStandIns();
        savedExp_ = g_ExpTable;
        g_ExpTable = ExpTable();
        savedItems_ = g_ItemDB;
        config_->write("exp.xml", R"(<root><expinfo level="1" exp="1" petnum="2"/>
            <expinfo level="10" exp="10" petnum="3"/></root>)");
        // 7: stackable; 8: one per slot; 9: hides its functions (matched by
        // its extra block); 11: counted by uses.
        config_->write("item.xml", R"(<root>
            <item id="7" type="4096" name="herb"/><item id="8" type="1" name="sword"/>
            <item id="9" type="33558528" name="sealed"/><item id="11" type="134217728" name="scroll"/>
            </root>)");
        items_ = std::make_unique<ItemDBClient>();
        g_ItemDB = items_.get();
        user_ = std::make_unique<CClientCharUser>(0);
        luabind::globals(L)["u"] = user_.get();
    }
    void TearDown() override {
        if (L != nullptr) run("u = nil");
        if (L != nullptr) lua_gc(L, LUA_GCCOLLECT, 0);
        user_.reset();
        // The script functions of the inventory made it and the buff list
        // whose extra slots it counts.
        CDlgItem::Destroy();
        DlgBuffer::Destroy();
        // The head marks load the icon table and make the GUI.
        g_IconRes.release();
        vexel::engine::GUIManager::deleteInstance();
        g_ItemDB = savedItems_;
        items_.reset();
        g_ExpTable = savedExp_;
        dialogs() = Dialogs{};
        CDlgPet::Destroy();
        CDlgProfession::Destroy();
        ClientLuaTest::TearDown();
    }
    // The forwards recorded since the last call, joined by "; ".
    std::string taken() {
        std::string out;
        for (const std::string& call : forwards()) out += (out.empty() ? "" : "; ") + call;
        forwards().clear();
        return out;
    }

    std::unique_ptr<CClientCharUser> user_;
    std::unique_ptr<ItemDBClient> items_;
    ItemDBClient* savedItems_ = nullptr;
    ExpTable savedExp_;
};

TEST_F(ClientCharsLua, EveryMemberAnswersOrForwards) {
    CClientCharUser& u = *user_;
    u.setName("Hero");
    u.setLevel(12);
    u.setGuildName("Oak");
    u.setJob(3);
    u.setSex(1);
    u.setGrid(4, 6);
    u.setDBID(321);
    dialogs().player.nHP = 10;
    dialogs().player.nMP = 30;
    dialogs().player.Level = 10;
    ASSERT_EQ(run("ext = { _nHPMax = 20, _nMPMax = 30 } u:setExtObj(ext)"), "");
    putPet(0, 501, 60, 30);
    putPet(2, 502);
    CDlgPet* pets = CDlgPet::GetInstance();
    setBattlePet(2);
    pets->setShowIndex(0);
    pets->selectPet(2, false, false);
    // Mining with 4 at byte 6 and 2 at byte 10 of its record (experience and
    // limit), making 201 knowing recipe 5, armour making 204 with 300.
    giveProfessions({professionOf(101, 4, 2), professionOf(201, 0, 0, {5}), professionOf(204, 300, 0)});
    dialogs().worn = item(8, 1);
    *CDlgItem::GetInstance()->getItem(2) = item(7, 3);

    const struct {
        const char* call;
        const char* result;
        const char* forwarded;
    } rows[] = {
        // ClientChar
        {"type(u.Ptr)", "userdata", ""},
        {"u.MPID._Key", "0", ""},
        {"u.Name", "Hero", ""},
        {"u.Level", "12", ""},
        {"u.GuildName", "Oak", ""},
        {"u.Job", "3", ""},
        {"u:GetTeam()", "nil", ""},
        {"u:GetTransform()", "nil", ""},
        {"u:GetCharType()", "1", ""},
        {"u:getLuaBuffer(2)._nID", "0", ""},
        {"u:addLuaBuffer(2, 5, 30, false)", "nil", ""},
        {"u:getLuaBuffer(2)._nID", "5", ""},
        {"u:delLuaBuffer(2)", "true", ""},
        {"u:GetSex()", "1", ""},
        {"u:MountPetRide(false)", "nil", ""},
        {"u:GetPetShow()", "nil", ""},
        {"u:changeReputationIcon(0)", "nil", ""},
        {"u:GetScreenZ()", "-2", ""},
        {"u:GetPosScreenX()", "-100", ""},
        {"u:GetPosScreenY()", "-100", ""},
        {"u:GetHeadScreenX()", "1", ""},
        {"u:GetHeadScreenY()", "0", ""},
        {"u:getHeadIconCount()", "0", ""},
        {"u:removeHeadIcon(0)", "nil", ""},
        {"u:removeAllHeadIcon()", "nil", ""},
        {"u:setShowHeadIcon(false)", "nil", ""},
        {"u:addEffect('none', 0)", "*", ""},
        {"u:Cosplay(0, false)", "*", ""},
        {"u:setAction(1, false)", "*", ""},
        {"u:setHeadIcon(1, 0, 0, 8, 8)", "*", ""},
        {"u:resetHeadIcon(0, 1, 0, 0, 8, 8)", "*", ""},
        {"u:setHeadText('a', 0, 0, 8, 8, 1, 1, 1, 1)", "*", ""},
        {"u:resetHeadText(0, 'a', 0, 0, 8, 8, 1, 1, 1, 1)", "*", ""},
        {"u:GetGridX()", "4", ""},
        {"u:GetGridZ()", "6", ""},
        // ClientPlayer
        {"u.DBID", "321", ""},
        {"u:isReputationRed()", "false", ""},
        {"u:isHavePkBuf()", "false", ""},
        {"u:getDrivePetSwitch()", "0", ""},
        {"u:getExplorePetSwitch()", "0", ""},
        {"u:getRecruitChairmanTipSwitch()", "false", ""},
        // ClientUser: the player's own checks
        {"u:GetFatigueType()", "0", ""},
        {"u:checkTeamLV(1, 0)", "false", ""},  // no team
        {"u:checkTeamFavor(0, 0)", "*", ""},
        {"u:isTeamMemberCountOk(1, 0)", "false", ""},
        {"u:isTeamMemberSexSame()", "*", ""},
        {"u:isTeamFavorOk(0)", "*", ""},
        {"u:isTeamMemberClassSame()", "*", ""},
        {"u:isTeamMemberGuildSame()", "*", ""},
        {"u:isTeamMemberJobSame()", "*", ""},
        {"u:GetFatigueTime()", "*", ""},
        {"u:isLockItem(2)", "false", ""},
        {"u:lockItem(2, true)", "nil", ""},
        {"u:isLockItem(2)", "true", ""},
        {"u:luaExtDataOK()", "nil", ""},
        {"u:checkFamous(0, 0)", "true", ""},
        {"u:checkReputation(0, 0)", "true", ""},
        {"u:setContactType(3)", "nil", ""},
        {"u:isInTeam()", "false", ""},
        {"u:checkHPNotFull()", "true", ""},
        {"u:checkMPNotFull()", "false", ""},
        {"u:GetClientMapFromServer(999)", "-1", ""},
        {"u:getMapID()", "0", ""},
        {"u:getMapBaseID()", "0", ""},
        {"u:getDialogNpc()", "0", ""},
        {"u:getCurrContactNPCDBID()", "0", ""},
        {"u:npcDialog(1, 'hi')", "false", ""},
        {"u:checkNPCQuestState()", "0", ""},
        // professions and recipes
        {"u:checkProfession(101, 4, 2)", "true", ""},
        {"u:checkProfession(101, 5, 0)", "false", ""},
        {"u:checkProfession(101, 1, 3)", "false", ""},
        {"u:checkProfession(102, 1, 0)", "false", ""},
        {"u:isProfessionLearned(101)", "true", ""},
        {"u:isProfessionLearned(102)", "false", ""},
        {"u:checkProfessionNoLearn(101)", "false", ""},
        {"u:checkProfessionNoLearn(102)", "true", ""},
        {"u:getProfessionExp(204)", "300", ""},
        {"u:getProfession(101)", "profession", ""},
        {"u:getProfession(102)", "nil", ""},
        {"u:checkRecipe(5, 201)", "true", ""},
        {"u:checkRecipe(6, 201)", "false", ""},
        {"u:checkRecipe(5, 65737)", "false", ""},  // a type past 16 bits
        // quests
        {"u:FindTaskID(12)", "3", "findTask 12"},
        {"u:findCompleteTask(12)", "true", "completed 12"},
        {"u:findTaskMonsterNum(12, 40)", "4", "monsters 12 40"},
        {"u:getTaskTimeSpare(12)", "60", "timeLeft 12"},
        {"u:checkTaskTime(12)", "true", "taskTime 12"},
        {"u:checkTaskFull()", "true", "full"},
        {"u:dlgQuestManagerGetTaskID()", "77", "current"},
        {"u:showTaskList(2)", "nil", "showList 2"},
        {"u:dlgQuestShow(1, 2, 3, 4, 5)", "nil", "questShow 1 2 3 4 5"},
        {"u:sendExecuteTaskMsg(1, 2, 3, 4, 5)", "1", "execute 1 5"},
        // equipment
        {"u:checkTitle(4, 5)", "true", "title 4 5"},
        {"u:getVipDataValue(36)", "360", "vip 36"},
        {"u:getEquipItem(3)._nID", "8", ""},
        {"u:getEquipItem(4)", "nil", ""},
        {"u:getDBLvl()", "9029", ""},
        {"u:setDBLvl(7)", "nil", "setDbLevel 7"},
        {"u:updateData()", "nil", "updateData"},
        {"u:updateDataGUI()", "nil", "updateDataGUI"},
        {"u:itemType2AtkType(512)", "nil", "atkType 512"},
        {"u:getItemSet()", "nil", "itemSet"},
        {"u:traversalSkill()", "nil", "skills"},
        {"u:getTitleInfo(250)", "nil", ""},
        {"u:getManufactureRecipeClient(5, 201)", "nil", ""},
        // pets
        {"u:checkPetNum(0, 0)", "true", ""},
        {"u:checkPetHMPNotFull()", "true", ""},
        {"u:getPet(2).kind", "502", ""},
        {"u:getBattlePetIndex()", "2", ""},
        {"u:getShowPetIndex()", "0", ""},
        {"u:getSelectPetIndex()", "2", ""},
        {"u:hasBattlePet()", "true", ""},
        {"u:isPetGridEmptyEnough(1)", "true", ""},
        {"u:isPetGridEmptyEnough(21)", "false", ""},
        {"u:lockPetDlg()", "nil", ""},
        {"u:calPetExtData(2)", "nil", ""},
        {"u:calPetExtDataGUI()", "nil", ""},
        {"u:updatePetDataGUI()", "nil", ""},
        {"u:updatePortraitPetInfo()", "nil", ""},
        {"u:clearPetSkill(2)", "nil", ""},
        {"u:getPetDataByIndex(1).kind", "502", ""},
        {"u:getPetDataPtr(0).kind", "501", ""},
        {"u:getPetData(0).kind", "501", ""},
        {"u:isBattlePet(1)", "true", ""},
        {"u:isShowPet(0)", "true", ""},
        {"u:isLockPet(1)", "false", ""},
        {"u:isVipPet(0)", "false", ""},
        {"u:lockPet(2, true)", "1", ""},
        {"u:isLockPet(1)", "true", ""},
        {"u:getPetInternalIndexBySelectedIndex(1)", "2", ""},
        {"u:getPetInternalIndexBySelectedIndex(5)", "-1", ""},
        // the inventory, the shop and the repair
        {"u:getEmptyInvCount()", "44", ""},
        {"u:isInvEmptyEnough(2)", "true", "invRoom 2"},
        {"u:getInvRoomCount()", "0", ""},
        {"u:getFirstEmptyInventory(7, 2)", "9", "roomFor 7 2"},
        {"u:useItem(6)", "nil", "use 6"},
        {"u:getCurrentUseItem()", "4", ""},
        {"u:getItemPrompt(1, 2)", "true", "itemPrompt 1 2"},
        {"u:testCondition_STR(1, 2, 3)", "true", "condition 1 2 3"},
        {"u:testCondition_VIT(0, 2, 3)", "false", "condition 0 2 3"},
        {"u:testCondition_INT(1, 0, 0)", "true", "condition 1 0 0"},
        {"u:testCondition_AGI(1, 1, 1)", "true", "condition 1 1 1"},
        // the inventory's own page 0: slot 2 holds item 7, 30 slots in all
        {"u:getItemIDByIndex(2)", "7", ""},
        {"u:getItemIDByIndex(3)", "0", ""},
        {"u:getItemIDByIndex(30)", "-1", ""},
        {"u:getItemInternalIndexBySelectedIndex(2)", "2", ""},
        {"u:getItemInternalIndexBySelectedIndex(30)", "-1", ""},
        // No shop shown: nothing sold or bought back (the shops' own test
        // has them shown).
        {"u:sellItem(3)", "0", ""},
        {"u:restoreItem()", "nil", ""},
        {"u:getLastSellGood()", "0", ""},

        // the guild
        {"u:isJoinedGuild()", "true", ""},
        {"u:getGuildName()", "Oakshield", ""},
        {"u:isChairman(4242)", "true", ""},
        {"u:isChairman(4243)", "false", ""},
        {"u:getMemberDataByDBID(4242)", "chair", ""},
        {"u:getMemberDataByName('Ann')", "ann", ""},
        {"u:getMemberDataByName('Bo')", "nil", ""},
        {"u:getGuildData()", "guild", ""},
        // script data
        {"u:setExtObj4GUI({})", "nil", ""},
        {"u:setExtInLuaObj({})", "nil", ""},
        {"u:setExtInLuaObj4GUI({})", "nil", ""},
        {"u:traversalLuaBufferFunc()", "nil", ""},
    };
    for (const auto& row : rows) {
        forwards().clear();
        const std::string got = show(row.call);
        if (std::string(row.result) == "*")
            EXPECT_EQ(got.rfind("error: ", 0), std::string::npos) << row.call << ": " << got;
        else
            EXPECT_EQ(got, row.result) << row.call;
        EXPECT_EQ(taken(), row.forwarded) << row.call;
    }
    // clearPetSkill emptied the 30 skill bytes of the record it named.
    const auto* cleared = reinterpret_cast<const uint8_t*>(pets->getPetDataPtr(2));
    for (size_t i = 64; i < 94; ++i) EXPECT_EQ(cleared[i], 0) << i;
    EXPECT_EQ(pets->getPetDataPtr(0)->skillIds[0].get(), 9) << "the other pet keeps its skill";
    // The calls the table made without results of their own.
    EXPECT_EQ(u.getContactType(), 3);
    EXPECT_TRUE(pets->isPetLocked(2));
    EXPECT_TRUE(pets->isDialogLocked()) << "lockPetDlg";
    EXPECT_EQ(show("u:unLockPetDlg()"), "nil");
    EXPECT_FALSE(pets->isDialogLocked());
    // The free places and the cell of a pet, as the list counts them.
    EXPECT_EQ(show("u:getEmptyPetGridCount()"), std::to_string(pets->countEmptySlots()));
    EXPECT_EQ(show("u:getPetCellIndex(2)"), std::to_string(pets->getPetCellIndex(2)));
    // A pet prompt without a prompt to fill says so.
    ScopedLogCapture log;
    EXPECT_EQ(show("u:getPetPrompt(nil, nil)"), "nil");
    EXPECT_EQ(log.count("[CClientCharUser::luaGetPetPrompt]: no prompt to fill"), 1);
}

TEST_F(ClientCharsLua, TheUserIsAClientCharAndAPlayerAndItsPropertiesRoundTrip) {
    CClientCharUser& u = *user_;
    u.setGrid(2, 9);
    // Functions of the bases take the user; a number or a handle is no
    // character.
    EXPECT_EQ(show("ClientChar.GetGridZ(u)"), "9");
    EXPECT_EQ(show("ClientPlayer.isHavePkBuf(u)"), "false");
    EXPECT_NE(show("ClientChar.GetGridZ(12345)").find("No matching overload"), std::string::npos);
    EXPECT_NE(show("ClientChar.GetGridZ(u.Ptr)").find("No matching overload"), std::string::npos);

    EXPECT_EQ(run("u.DBID = 4000000000"), "");
    EXPECT_EQ(u.DBID(), static_cast<int32_t>(4000000000u));
    EXPECT_EQ(show("u.DBID"), "-294967296");
    EXPECT_EQ(run("u.DBID = 77"), "");
    EXPECT_EQ(show("u.DBID"), "77");

    // _Data reads the record the equipment dialog keeps and writes a whole
    // record over it.
    std::strcpy(dialogs().player.sName, "Ann");
    dialogs().player.nHP = 40;
    EXPECT_EQ(show("u._Data:sName()"), "Ann");
    tarrow::PlayerData other{};
    std::strcpy(other.sName, "Bo");
    other.nHP = 99;
    luabind::globals(L)["other"] = &other;
    EXPECT_EQ(run("u._Data = other other = nil"), "");
    EXPECT_STREQ(dialogs().player.sName, "Bo");
    EXPECT_EQ(dialogs().player.nHP.get(), 99);

    // _DataExt is the scripts' extension table; assigning to it leaves it.
    EXPECT_EQ(run("ext = { _nHPMax = 5 } function LookUpExtData(user) return ext end"), "");
    EXPECT_EQ(show("u._DataExt == ext"), "true");
    EXPECT_EQ(run("u._DataExt = {}"), "");
    EXPECT_EQ(show("u._DataExt == ext"), "true");
    run("ext = nil LookUpExtData = nil");
}

// Scripts get no addresses: "Ptr" is a handle that stays the same for one
// character and can key a table, "getPetDataPtr" the pet record itself, the
// id an MPID object that keeps both words whole.
TEST_F(ClientCharsLua, HandlesInsteadOfAddressesAndIdsAsObjects) {
    CClientCharPlayer other(0);
    luabind::globals(L)["p"] = &other;
    EXPECT_EQ(show("type(u.Ptr)"), "userdata");
    EXPECT_EQ(show("u.Ptr == u.Ptr"), "true");
    EXPECT_EQ(show("u.Ptr == p.Ptr"), "false");
    EXPECT_EQ(run("t = {} t[u.Ptr] = 'user' t[p.Ptr] = 'other'"), "");
    EXPECT_EQ(show("t[u.Ptr] .. t[p.Ptr]"), "userother");
    EXPECT_EQ(show("tonumber(u.Ptr)"), "nil");
    EXPECT_NE(show("u.Ptr + 1").find("arithmetic"), std::string::npos);

    putPet(4, 600);
    EXPECT_EQ(show("type(u:getPetDataPtr(4))"), "table");
    EXPECT_EQ(show("u:getPetDataPtr(4).kind"), "600");
    EXPECT_EQ(show("u:getPetDataPtr(5)"), "nil");

    user_->setMPID(rvMPID(0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_EQ(show("type(u.MPID)"), "userdata");
    EXPECT_EQ(show("u.MPID._Key"), "4294967295");
    EXPECT_EQ(show("u.MPID._Index"), "4294967295");
    EXPECT_EQ(show("u.MPID"), "18446744073709551615");
    EXPECT_EQ(show("u.MPID == MPID(4294967295, 4294967295)"), "true");
    EXPECT_EQ(show("u.MPID == MPID(4294967294, 4294967295)"), "false");
    // A copy: it keeps the id after the character's id changed.
    EXPECT_EQ(run("id = u.MPID"), "");
    user_->setMPID(rvMPID(1, 0));
    EXPECT_EQ(show("id._Key"), "4294967295");
    run("t = nil id = nil p = nil");
}

TEST_F(ClientCharsLua, IndexesFromScriptsAreChecked) {
    ScopedLogCapture log;
    putPet(19, 700);
    putPet(0, 701);
    dialogs().worn = item(8, 1);
    const struct {
        const char* call;
        const char* result;
        const char* line;  // logged, "" for none
    } rows[] = {
        {"u:getPet(19).kind", "700", ""},
        {"u:getPet(20)", "nil", "nIndex(20) error"},
        {"u:getPet(-1)", "nil", "nIndex(-1) error"},
        {"u:getEquipItem(24)", "nil", "nIndex(24) error"},
        {"u:getEquipItem(-1)", "nil", "nIndex(-1) error"},
        {"u:getVipDataValue(36)", "360", ""},
        {"u:getVipDataValue(37)", "-1", ""},
        {"u:getVipDataValue(-1)", "-1", ""},
        {"u:clearPetSkill(20)", "nil", "nIndex(20) error"},
        {"u:lockPet(20, true)", "0", "nIndex(20) error"},
        // The trade's 12 items and 3 pets, the stall's 20 items and 5 pets.
        {"u:getPlayerTradeItem(12)", "nil", "nIndex(12) error"},
        {"u:getPlayerTradeItem(-1)", "nil", "nIndex(-1) error"},
        {"u:getPlayerTradePet(3)", "nil", "nIndex(3) error"},
        {"u:getStallItem(20)", "nil", "nIndex(20) error"},
        {"u:getStallIPet(5)", "nil", "nIndex(5) error"},
    };
    for (const auto& row : rows) {
        log.lines.clear();
        EXPECT_EQ(show(row.call), row.result) << row.call;
        if (row.line[0] != '\0') {
            EXPECT_EQ(log.count(row.line), 1) << row.call;
        } else {
            EXPECT_EQ(log.count("error!"), 0) << row.call;
        }
    }
}

TEST_F(ClientCharsLua, PetNumberAndProfessionChecks) {
    ScopedLogCapture log;
    // Level 10 allows 3 pets.
    dialogs().player.Level = 10;
    const struct {
        int pets;
        const char* call;
        const char* result;
    } pets[] = {
        {2, "u:checkPetNum(-1, 0)", "false"}, {3, "u:checkPetNum(-1, 0)", "true"},
        {2, "u:checkPetNum(3, 0)", "false"},  {2, "u:checkPetNum(1, 2)", "true"},
        {3, "u:checkPetNum(1, 2)", "false"},  {3, "u:checkPetNum(1, -1)", "true"},
        {4, "u:checkPetNum(1, -1)", "false"}, {4, "u:checkPetNum(1, 0)", "true"},
    };
    for (const auto& c : pets) {
        CDlgPet::Destroy();
        for (int slot = 0; slot < c.pets; ++slot) putPet(slot, 1);
        EXPECT_EQ(show(c.call), c.result) << c.pets << " pets: " << c.call;
    }

    giveProfessions({professionOf(101, 3, 7)});
    const struct {
        const char* call;
        const char* result;
        bool typeLine;
    } professions[] = {
        {"u:checkProfession(103, 1, 0)", "false", true},
        {"u:checkProfession(0, 0, 0)", "false", true},
        {"u:checkProfession(101, 3, 0)", "true", false},
        {"u:checkProfession(101, 3, 7)", "true", false},
        {"u:checkProfession(101, 3, 6)", "false", false},
        {"u:checkProfession(101, 4, 0)", "false", false},
        {"u:checkProfession(212, 1, 0)", "false", false},  // a type the player has not
    };
    for (const auto& c : professions) {
        log.lines.clear();
        EXPECT_EQ(show(c.call), c.result) << c.call;
        EXPECT_EQ(log.count("[luaCCheckProfession]: nProType("), c.typeLine ? 1 : 0) << c.call;
    }
}

TEST_F(ClientCharsLua, ListBuilders) {
    ScopedLogCapture log;
    // Slots: 0 herbs 3, 1 sword, 2 herbs 4 (locked), 3 sealed standing for
    // the herb with 6 in its extra count, 4 herbs 2, 5 scroll with 5 uses, 6
    // scroll with 7 uses.
    Dialogs& d = dialogs();
    d.inventory = {item(7, 3), item(8, 1), item(7, 4), item(9, 1), item(7, 2), item(11, 1), item(11, 1)};
    d.locks = {false, false, true, false, false, false, false};
    writeAt(reinterpret_cast<uint8_t*>(&d.inventory[3]), 17, uint16_t{7});
    writeAt(reinterpret_cast<uint8_t*>(&d.inventory[3]), 19, uint16_t{6});
    writeAt(reinterpret_cast<uint8_t*>(&d.inventory[5]), 15, int32_t{5});
    writeAt(reinterpret_cast<uint8_t*>(&d.inventory[6]), 15, int32_t{7});
    // Pets of kind 800 in slots 1, 3, 4 (locked), 6 (battle), 7 (shown).
    for (int32_t slot : {1, 3, 4, 6, 7}) putPet(slot, 800);
    putPet(9, 801);
    CDlgPet* pets = CDlgPet::GetInstance();
    pets->setPetLocked(4, true);
    setBattlePet(6);
    pets->setShowIndex(7);

    const struct {
        const char* call;
        const char* result;
        const char* list;
        const char* line;
    } rows[] = {
        {"u:makeItemIndexList(t, 7, -1, false)", "11", "0 3 4", ""},
        {"u:makeItemIndexList(t, 7, -1, true)", "15", "0 2 3 4", ""},
        {"u:makeItemIndexList(t, 7, 5, true)", "7", "0 2", ""},
        {"u:makeItemIndexList(t, 7, 3, false)", "3", "0", ""},
        {"u:makeItemIndexList(t, 8, -1, false)", "1", "1", ""},
        {"u:makeItemIndexList(t, 9, -1, false)", "0", "", ""},
        {"u:makeItemIndexList(t, 0, 5, false)", "0", "", "[luaMakeItemIndexList]: nItemID == 0 or nCount == 0!"},
        {"u:makeItemIndexList(t, 7, 0, false)", "0", "", "[luaMakeItemIndexList]: nItemID == 0 or nCount == 0!"},
        {"u:makeItemIndexList(5, 7, -1, false)", "0", "", "[luaMakeItemIndexList]"},
        {"u:makeUseItemIndexList(t, 11, -1, false)", "12", "5 6", ""},
        {"u:makeUseItemIndexList(t, 11, 4, false)", "5", "5", ""},
        {"u:makeUseItemIndexList(t, 7, -1, false)", "0", "",
         "[luaMakeUseItemIndexList]: type(4096) is not ITEM_USE_NUMBER!"},
        {"u:makeUseItemIndexList(t, 0, 1, false)", "0", "", "[luaMakeUseItemIndexList]: nItemID == 0"},
        {"u:makePetIndexList(t, 800, -1, false)", "2", "1 3", ""},
        {"u:makePetIndexList(t, 800, -1, true)", "3", "1 3 4", ""},
        {"u:makePetIndexList(t, 800, 1, true)", "1", "1", ""},
        {"u:makePetIndexList(t, 801, -1, false)", "1", "9", ""},
        {"u:makePetIndexList(t, 0, -1, false)", "0", "", "[luaMakePetIndexList]: nPetID == 0 or nCount == 0!"},
        {"u:makePetIndexList({}, 800, 0, false)", "0", "", "[luaMakePetIndexList]: nPetID == 0 or nCount == 0!"},
    };
    for (const auto& row : rows) {
        log.lines.clear();
        ASSERT_EQ(run("t = {}"), "");
        EXPECT_EQ(show(row.call), row.result) << row.call;
        EXPECT_EQ(show("table.concat(t, ' ')"), row.list) << row.call;
        if (row.line[0] != '\0') {
            EXPECT_EQ(log.count(row.line), 1) << row.call;
        } else {
            EXPECT_EQ(log.count("[lua"), 0) << row.call;
        }
    }
    // A table that refuses new keys: the error is caught and logged.
    log.lines.clear();
    EXPECT_EQ(run("t = setmetatable({}, { __newindex = function() error('full') end })"), "");
    EXPECT_EQ(show("u:makeItemIndexList(t, 7, -1, false)"), "0");
    EXPECT_EQ(log.count("[LUA]error occurred when call luaMakeItemIndexList"), 1);
}

TEST_F(ClientCharsLua, TheBufferWalkGoesOnWhereItStopped) {
    // Buffers of ids 3 and 9 in slots 3 and 40, two base functions each; the
    // list of 9 holds an entry that is no function record.
    user_->addLuaBuffer(3, 3, 0, false);
    user_->addLuaBuffer(40, 9, 0, false);
    ASSERT_EQ(run(R"(Buffer = {}
        function Buffer.getBufferBaseFuncList(id)
            if id == 3 then return { { nFunc = 31, nValue = 1 }, { nFunc = 32, nValue = 2 } } end
            if id == 9 then return { { nFunc = 91, nValue = -1 }, 'x', { nFunc = 92, nValue = 4294967295 } } end
        end)"),
              "");
    std::vector<std::string> seen;
    for (int i = 0; i < 6; ++i) {
        const std::string got = show("(function() local f = u:traversalLuaBufferFunc() "
                                     "return f and (f._nFunc .. ':' .. f._nValue) or 'end' end)()");
        seen.push_back(got);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"31:1", "32:2", "91:-1", "92:-1", "end", "31:1"}));
}

// The sample site's start script looks its members up on the classes and
// asks each character the client makes a few of them.
TEST_F(ClientCharsLua, TheSampleStartScriptFindsEveryMemberItUses) {
    ScopedLogCapture log;
    std::string text;
    const auto path = dataPath("../data/sample/site/script/client/entry.lua");
    ASSERT_TRUE(platform::readWholeFile(path.string(), &text)) << path;
    ASSERT_EQ(run("Char = nil"), "");
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(text.data(), text.size(), "entry.lua"));
    EXPECT_EQ(log.count("[ClientCheck] client classes: complete"), 1);

    user_->setName("Hero");
    user_->setLevel(12);
    user_->setGrid(4, 6);
    user_->setDBID(321);
    user_->setMPID(rvMPID(0xFFFFFFFFu, 2));
    user_->luaCharInitialize();
    EXPECT_EQ(log.count("[ClientCheck] Hero kind 1 level 12 at (4, 6) id 12884901887 dbid 321 red false"), 1);
    EXPECT_EQ(log.count("[LUA]error"), 0);
    run("ClientCheck = nil Char = nil OnIdle = nil createSkin2_CharacterTexmap = nil "
        "createSkin2_CharacterNormal = nil");
}

}  // namespace
}  // namespace ferro::test
