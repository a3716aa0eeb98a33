// The characters' classes through real Lua scripts: every member of
// "ClientChar", "ClientPlayer" and "ClientUser" once, answered by the
// user's real owners (the equipment page, the inventory, the buff list's
// VIP entries, the pet list, the profession store, the quest log and quest
// dialog, the guild dialog, the trade and stall windows); the handles
// scripts get instead of addresses; object ids as MPID objects; the list
// builders; the checked indexes; the walk over the script buffers' base
// functions.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "ClientLuaFixture.h"
#include "engine/gui/display/GUIManager.h"
#include "game/data/EffectRes.h"
#include "game/data/GameClock.h"
#include "game/data/MobLevelRes.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgStallBuy.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/progression/quests/DlgQuest.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/social/guild/DlgGuild.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/support/PlayerLists.h"
#include "game/support/WorldPlayers.h"
#include "kernel/LogCapture.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

using vexel::kernel::rvMPID;

template <class T>
void writeAt(uint8_t* record, size_t offset, T value) {
    std::memcpy(record + offset, &value, sizeof value);
}
// A pet of a kind with HP and MP written into the pet list's slot, with a
// skill; its script data give it 50 HP and 20 MP at most and 6 of each
// attribute.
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
    for (const char* attribute : {"_wStr", "_wVit", "_wInt", "_wAgi"}) ext[attribute] = 6;
    list->getPet(slot)->setExtObj(ext);
}
tarrow::Item item(uint32_t id, uint16_t count) {
    tarrow::Item i{};
    i._nID = id;
    i._wCountOrEndure = count;
    return i;
}

// The user's property record and worn items, kept by the equipment page.
tarrow::PlayerData& player() { return *CDlgEquip::GetInstance()->getPlayerData(); }
tarrow::Item& worn(int32_t slot) { return *CDlgEquip::GetInstance()->getEquipItem(slot); }
// An inventory slot's record.
tarrow::Item& carried(int32_t slot) { return *CDlgItem::GetInstance()->getItem(slot); }

void put(std::vector<uint8_t>& out, const void* bytes, size_t n) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), p, p + n);
}
// The head of a record from another character: the message id, then the
// character's id.
std::vector<uint8_t> from(uint16_t message, const rvMPID& id) {
    std::vector<uint8_t> out = {uint8_t(message), uint8_t(message >> 8)};
    put(out, &id.Key, 4);
    put(out, &id.Index, 4);
    return out;
}

class ClientCharsLua : public ClientLuaTest {
protected:
    void SetUp() override {
        ClientLuaTest::SetUp();
        if (HasFatalFailure()) return;
        savedExp_ = g_ExpTable;
        g_ExpTable = ExpTable();
        savedItems_ = g_ItemDB;
        config_->write("exp.xml", R"(<root><expinfo level="1" exp="1" petnum="2"/>
            <expinfo level="10" exp="10" petnum="3"/></root>)");
        // 7: stackable, 20 to a stack; 8: one per slot; 9: hides its
        // functions (matched by its extra block); 11: counted by uses.
        config_->write("item.xml", R"(<root>
            <item id="7" type="4096" countorenduremax="20" name="herb"/><item id="8" type="1" name="sword"/>
            <item id="9" type="33558528" name="sealed"/><item id="11" type="134217728" name="scroll"/>
            </root>)");
        items_ = std::make_unique<ItemDBClient>();
        g_ItemDB = items_.get();
        user_ = std::make_unique<CClientCharUser>(0);
        luabind::globals(L)["u"] = user_.get();
        // VIP entry 36 of the buff list holds 360.
        DlgBuffer::getInstance()->getVIPData(36)->m_dwValue1 = 360;
    }
    void TearDown() override {
        if (L != nullptr) run("u = nil");
        if (L != nullptr) lua_gc(L, LUA_GCCOLLECT, 0);
        user_.reset();
        // The owners the script functions made or filled, and the buff list
        // whose extra slots the inventory counts.
        for (void (*destroy)() : {&CDlgItem::Destroy, &DlgBuffer::Destroy, &CDlgEquip::Destroy, &CDlgPet::Destroy,
                                  &CDlgProfession::Destroy, &CQuestManage::Destroy, &CDlgQuest::Destroy,
                                  &CDlgGuild::Destroy, &CDlgSkill::Destroy, &CDlgTradePlayer::Destroy,
                                  &CDlgStallBuy::Destroy, &CDlgPortraitUser::Destroy, &CDlgMainToolbar::Destroy})
            destroy();
        // The guild's news and the quest clock.
        vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
        GameClock::getInstance().reset();
        GameClock::getInstance().setTickSource(nullptr);
        // The head marks load the icon table and make the GUI.
        g_IconRes.release();
        vexel::engine::GUIManager::deleteInstance();
        g_ItemDB = savedItems_;
        items_.reset();
        g_ExpTable = savedExp_;
        ClientLuaTest::TearDown();
    }

    std::unique_ptr<CClientCharUser> user_;
    std::unique_ptr<ItemDBClient> items_;
    ItemDBClient* savedItems_ = nullptr;
    ExpTable savedExp_;
};

uint32_t fixedTick() { return 0; }

// The quest log holds tasks 5 and 12 (12: a deadline 60 seconds ahead and
// 4 of monster 40 killed), task 11 is done; the game clock stands at 1000.
void fillQuestLog() {
    GameClock::getInstance().setTickSource(&fixedTick);
    GameClock::getInstance().set(1000);
    CQuestManage* log = CQuestManage::GetInstance();
    TaskData five{};
    five.id = 5;
    TaskData twelve{};
    twelve.id = 12;
    twelve.timeType = 1;
    twelve.time = 1060;
    twelve.conditions[0] = TaskCondition{3, 40, 4, 9};
    ASSERT_GE(log->tasks().addMember(five, false), 0);
    ASSERT_GE(log->tasks().addMember(twelve, false), 0);
    ASSERT_TRUE(log->addCompleteTask(11));
}

// The guild "Oakshield" (id 9) of chairman 4242, with its members 4242
// ("Chair") and 77 ("Ann"), as the server sends them.
void joinGuild() {
    CDlgGuild* guild = CDlgGuild::GetInstance();
    tarrow::GuildData data{};
    data.nDBID = 9;
    std::strcpy(data.sName, "Oakshield");
    data.nChairmanDBID = 4242;
    std::vector<uint8_t> record(10, 0);
    put(record, &data, sizeof data);
    record.push_back(0);  // no news: just the record
    ASSERT_EQ(record.size(), game::guild::kGuildDataMessage);
    ASSERT_EQ(guild->onA2CGuildData(record.data(), uint32_t(record.size())), 0);
    for (const auto& [dbid, name] : {std::pair<int32_t, const char*>{4242, "Chair"}, {77, "Ann"}}) {
        tarrow::GuildMemberData member{};
        member.nDBID = dbid;
        std::strcpy(member.sName, name);
        std::vector<uint8_t> added(2, 0);
        put(added, &member, sizeof member);
        added.push_back(0);
        ASSERT_EQ(guild->onA2CAddMember(added.data(), uint32_t(added.size())), 0);
    }
}

// The trade partner (id 9:9) offers 5 herbs in trade place 1 and a pet of
// kind 503 in pet place 2.
void partnerOffers() {
    CDlgTradePlayer* trade = CDlgTradePlayer::GetInstance();
    const rvMPID partner(9, 9);
    std::vector<uint8_t> packed(256);
    packed.resize(tarrow::Item::pack(item(7, 5), packed.data(), true));
    std::vector<uint8_t> offer = from(177, partner);
    offer.insert(offer.end(), {0, 1, uint8_t(packed.size()), uint8_t(packed.size() >> 8)});
    offer.insert(offer.end(), packed.begin(), packed.end());
    ASSERT_EQ(trade->OnA2CTradePlayerAddItem(nullptr, offer.data(), uint32_t(offer.size())), 0);
    const tarrow::PetData pet = petRecordOf(0, 503);
    std::vector<uint8_t> pets = from(183, partner);
    pets.insert(pets.end(), {0, 2});
    put(pets, &pet, sizeof pet);
    ASSERT_EQ(trade->OnA2CTradePlayerAddPet(nullptr, pets.data(), uint32_t(pets.size())), 0);
}

// The stall of the vendor 8:8 in view: a sword for 250 in place 0 and a
// pet of kind 504 for 99 in pet place 1.
void lookAtStall(WorldPlayers& players, CClientCharPlayer& vendor) {
    vendor.setMPID(rvMPID(8, 8));
    vendor.setName("Vendor");
    players.add(vendor);
    tarrow::ItemStallInfo good{};
    static_cast<tarrow::Item&>(good) = item(8, 1);
    good._nPrice = 250;
    good._cIndex = 0;
    std::vector<uint8_t> goods(tarrow::ItemStallInfo::kMaxPacked);
    goods.resize(tarrow::ItemStallInfo::pack(good, goods.data(), true));
    tarrow::PetStallInfo pet{};
    static_cast<tarrow::PetData&>(pet) = petRecordOf(3, 504);
    pet._nPrice = 99;
    pet._cIndex = 1;
    std::vector<uint8_t> record = from(493, vendor.MPID());
    record.insert(record.end(), {1, 0, uint8_t(goods.size()), uint8_t(goods.size() >> 8), 1});
    record.insert(record.end(), goods.begin(), goods.end());
    put(record, &pet, sizeof pet);
    ASSERT_EQ(CDlgStallBuy::GetInstance()->onA2CStallInfo(nullptr, record.data(), uint32_t(record.size())), 0);
}

TEST_F(ClientCharsLua, EveryMemberAnswersFromItsOwner) {
    CClientCharUser& u = *user_;
    u.setName("Hero");
    u.setLevel(12);
    u.setGuildName("Oak");
    u.setJob(3);
    u.setSex(1);
    u.setGrid(4, 6);
    u.setDBID(321);
    player().nHP = 10;
    player().nMP = 30;
    player().Level = 10;
    player().titles[0] = 1u << 4;  // title 4 owned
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
    worn(3) = item(8, 1);
    // The inventory: a sword in slot 0, three herbs in slot 2.
    carried(0) = item(8, 1);
    carried(2) = item(7, 3);
    fillQuestLog();
    if (HasFatalFailure()) return;
    joinGuild();
    if (HasFatalFailure()) return;
    partnerOffers();
    if (HasFatalFailure()) return;
    CClientCharPlayer vendor(0);
    WorldPlayers inView;
    lookAtStall(inView, vendor);
    if (HasFatalFailure()) return;

    // A call, its result ("*": any but an error) and a line its owner logs
    // on the way ("": not looked at).
    const struct {
        const char* call;
        const char* result;
        const char* logged;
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
        {"u:getProfession(101).nExp", "4", ""},
        {"u:getProfession(101).nExpUpperLimit", "2", ""},
        {"u:getProfession(102)", "nil", ""},
        {"u:checkRecipe(5, 201)", "true", ""},
        {"u:checkRecipe(6, 201)", "false", ""},
        {"u:checkRecipe(5, 65737)", "false", ""},  // a type past 16 bits
        // the quest log and the quest dialog
        {"u:FindTaskID(12)", "1", ""},
        {"u:FindTaskID(5)", "0", ""},
        {"u:FindTaskID(13)", "-1", ""},
        {"u:findCompleteTask(11)", "true", ""},
        {"u:findCompleteTask(12)", "false", ""},
        {"u:findTaskMonsterNum(12, 40)", "4", ""},
        {"u:findTaskMonsterNum(12, 41)", "-1", ""},
        {"u:getTaskTimeSpare(12)", "60", ""},
        {"u:getTaskTimeSpare(5)", "0", ""},
        {"u:checkTaskTime(12)", "true", ""},
        {"u:checkTaskTime(13)", "false", "[CQuestManage::checkTaskTime]: player not have taskID(13)"},
        {"u:checkTaskFull()", "false", ""},
        {"u:dlgQuestManagerGetTaskID()", "-1", ""},
        {"u:showTaskList(12)", "nil", ""},
        {"u:dlgQuestManagerGetTaskID()", "12", ""},
        {"u:showTaskList(5)", "nil", ""},
        {"u:dlgQuestManagerGetTaskID()", "5", ""},
        // The scripts here have no tasks: the dialog takes the values and
        // finds no task to show or to execute.
        {"u:dlgQuestShow(6, 2, 3, 4, 1)", "nil", "[CDlgQuest::show]: task(2) not find!"},
        {"u:sendExecuteTaskMsg(7, 8, 9, 10, 5)", "0",
         "[CDlgQuest::sendExecuteTaskMsg]: widget(taskid:8, widgetid:9) not find!"},
        // the equipment page
        {"u:checkTitle(4, 0)", "true", ""},
        {"u:checkTitle(4, 5)", "false", ""},  // any other value than 0 negates
        {"u:checkTitle(5, 1)", "true", ""},
        {"u:checkTitle(64, 0)", "false", "[CDlgEquip::checkTitle]: cTitleID(64) over range!"},
        {"u:getVipDataValue(36)", "360", ""},
        {"u:getEquipItem(3)._nID", "8", ""},
        {"u:getEquipItem(4)._nID", "0", ""},
        {"u:getDBLvl()", "0", ""},
        {"u:setDBLvl(74565)", "nil", ""},
        {"u:getDBLvl()", "9029", ""},  // 16 bits kept
        {"u:updateData()", "nil", ""},
        {"u:updateDataGUI()", "nil", ""},
        {"u:itemType2AtkType(512)", "*", ""},
        {"u:getItemSet()", "*", ""},
        {"u:traversalSkill()", "nil", ""},
        {"u:getTitleInfo(250)", "nil", ""},
        {"u:getManufactureRecipeClient(5, 201)", "nil", ""},
        // pets
        {"u:checkPetNum(0, 0)", "true", ""},
        {"u:checkPetHMPNotFull()", "true", ""},
        {"u:getPet(2)._nMobID", "502", ""},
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
        {"u:getPetDataByIndex(1)._nMobID", "502", ""},
        {"u:getPetDataPtr(0)._nMobID", "501", ""},
        {"u:getPetData(0)._nMobID", "501", ""},
        {"u:isBattlePet(1)", "true", ""},
        {"u:isShowPet(0)", "true", ""},
        {"u:isLockPet(1)", "false", ""},
        {"u:isVipPet(0)", "false", ""},
        {"u:lockPet(2, true)", "1", ""},
        {"u:isLockPet(1)", "true", ""},
        {"u:getPetInternalIndexBySelectedIndex(1)", "2", ""},
        {"u:getPetInternalIndexBySelectedIndex(5)", "-1", ""},
        // the inventory (30 slots, 2 taken), the shop and the repair
        {"u:getEmptyInvCount()", "28", ""},
        {"u:isInvEmptyEnough(28)", "true", ""},
        {"u:isInvEmptyEnough(29)", "false", ""},
        {"u:getInvRoomCount()", "30", ""},
        {"u:getFirstEmptyInventory(8, 1)", "1", ""},
        {"u:getFirstEmptyInventory(7, 17)", "0", ""},  // the stack of 3 takes 17 more
        {"u:getFirstEmptyInventory(7, 18)", "1", ""},
        {"u:getCurrentUseItem()", "255", ""},
        {"u:useItem(6)", "nil", ""},  // an empty slot: taken, nothing used
        {"u:getCurrentUseItem()", "6", ""},
        {"u:useItem(256)", "nil", "[CClientCharUser::luaUseItem]: nIndex(256) error!"},
        {"u:getCurrentUseItem()", "6", ""},
        {"u:getItemPrompt(1, 2)", "*", ""},
        // The attribute conditions of the battle pet (6 of each): value,
        // show the refusal, user kind (2 the battle pet, 1 the player, who
        // is not in the world here).
        {"u:testCondition_STR(6, 0, 2)", "true", ""},
        {"u:testCondition_VIT(7, 0, 2)", "false", ""},
        {"u:testCondition_INT(1, 0, 2)", "true", ""},
        {"u:testCondition_AGI(6, 0, 2)", "true", ""},
        {"u:testCondition_AGI(7, 0, 2)", "false", ""},
        {"u:testCondition_STR(1, 0, 1)", "false", "[CDlgItem::testCondition_STR]: pchar is null!"},
        // the inventory's own page 0: slot 2 holds item 7, 30 slots in all
        {"u:getItemIDByIndex(0)", "8", ""},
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

        // the trade partner's offers and the stall looked at
        {"u:getPlayerTradeItem(1)._nID", "7", ""},
        {"u:getPlayerTradeItem(1)._wCountOrEndure", "5", ""},
        {"u:getPlayerTradeItem(0)._nID", "0", ""},
        {"u:getPlayerTradePet(2)._nMobID", "503", ""},
        {"u:getStallItem(0)._nID", "8", ""},
        {"u:getStallItem(0)._nPrice", "250", ""},
        {"u:getStallIPet(1)._nMobID", "504", ""},
        {"u:getStallIPet(1)._nPrice", "99", ""},
        // the guild
        {"u:isJoinedGuild()", "true", ""},
        {"u:getGuildName()", "Oakshield", ""},
        {"u:isChairman(4242)", "true", ""},
        {"u:isChairman(4243)", "false", ""},
        {"u:getMemberDataByDBID(4242):sName()", "Chair", ""},
        {"u:getMemberDataByDBID(4243)", "nil", ""},
        {"u:getMemberDataByName('Ann').nDBID", "77", ""},
        {"u:getMemberDataByName('Bo')", "nil", ""},
        {"u:getGuildData().nChairmanDBID", "4242", ""},
        {"u:getGuildData():sName()", "Oakshield", ""},
        // script data
        {"u:setExtObj4GUI({})", "nil", ""},
        {"u:setExtInLuaObj({})", "nil", ""},
        {"u:setExtInLuaObj4GUI({})", "nil", ""},
        {"u:traversalLuaBufferFunc()", "nil", ""},
    };
    ScopedLogCapture log;
    for (const auto& row : rows) {
        log.lines.clear();
        const std::string got = show(row.call);
        if (std::string(row.result) == "*") {
            EXPECT_EQ(got.rfind("error: ", 0), std::string::npos) << row.call << ": " << got;
        } else {
            EXPECT_EQ(got, row.result) << row.call;
        }
        if (row.logged[0] != '\0') {
            EXPECT_EQ(log.count(row.logged), 1) << row.call;
        }
    }
    // The quest dialog kept the values of the last call.
    CDlgQuest* quest = CDlgQuest::GetInstance();
    EXPECT_EQ(quest->kind(), 7);
    EXPECT_EQ(quest->taskId(), 8);
    EXPECT_EQ(quest->shownWidget(), 9);
    EXPECT_EQ(quest->executedWidget(), 10);
    EXPECT_EQ(quest->chosen(), 5);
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
    log.lines.clear();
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

    // _Data reads the record the equipment page keeps and writes a whole
    // record over it.
    std::strcpy(player().sName, "Ann");
    player().nHP = 40;
    EXPECT_EQ(show("u._Data:sName()"), "Ann");
    tarrow::PlayerData other{};
    std::strcpy(other.sName, "Bo");
    other.nHP = 99;
    luabind::globals(L)["other"] = &other;
    EXPECT_EQ(run("u._Data = other other = nil"), "");
    EXPECT_STREQ(player().sName, "Bo");
    EXPECT_EQ(player().nHP.get(), 99);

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
    EXPECT_EQ(show("type(u:getPetDataPtr(4))"), "userdata");
    EXPECT_EQ(show("u:getPetDataPtr(4)._nMobID"), "600");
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
    worn(3) = item(8, 1);
    const struct {
        const char* call;
        const char* result;
        const char* line;  // logged, "" for none
    } rows[] = {
        {"u:getPet(19)._nMobID", "700", ""},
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
    player().Level = 10;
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
    const tarrow::Item slots[] = {item(7, 3), item(8, 1), item(7, 4), item(9, 1), item(7, 2), item(11, 1), item(11, 1)};
    for (int32_t slot = 0; slot < 7; ++slot) carried(slot) = slots[slot];
    CDlgItem::GetInstance()->setSlotLocked(2, true);
    writeAt(reinterpret_cast<uint8_t*>(&carried(3)), 17, uint16_t{7});
    writeAt(reinterpret_cast<uint8_t*>(&carried(3)), 19, uint16_t{6});
    writeAt(reinterpret_cast<uint8_t*>(&carried(5)), 15, int32_t{5});
    writeAt(reinterpret_cast<uint8_t*>(&carried(6)), 15, int32_t{7});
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

// The sample site's start script looks its members up on the classes; only
// with its describeCharacters switch on does it describe each character the
// client makes (as shipped the switch is off, and a character initialises
// without a log line).
TEST_F(ClientCharsLua, TheSampleStartScriptFindsEveryMemberItUses) {
    std::string shipped;
    const auto path = dataPath("../data/sample/site/script/client/entry.lua");
    ASSERT_TRUE(platform::readWholeFile(path.string(), &shipped)) << path;
    const std::string off = "describeCharacters = false,";
    const size_t at = shipped.find(off);
    ASSERT_NE(at, std::string::npos) << "the start script has no describeCharacters switch, or it is on";
    std::string switchedOn = shipped;
    switchedOn.replace(at, off.size(), "describeCharacters = true,");

    user_->setName("Hero");
    user_->setLevel(12);
    user_->setGrid(4, 6);
    user_->setDBID(321);
    user_->setMPID(rvMPID(0xFFFFFFFFu, 2));
    const std::string description = "[ClientCheck] Hero kind 1 level 12 at (4, 6) id 12884901887 dbid 321 red false";
    for (const auto& [text, described] :
         std::vector<std::pair<std::string, bool>>{{shipped, false}, {switchedOn, true}}) {
        ScopedLogCapture log;
        ASSERT_EQ(run("Char = nil"), "");
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(text.data(), text.size(), "entry.lua"));
        EXPECT_EQ(log.count("[ClientCheck] client classes: complete"), 1);
        user_->luaCharInitialize();
        EXPECT_EQ(log.count(description), described ? 1 : 0) << "switch on: " << described;
        EXPECT_EQ(log.count("[ClientCheck] Hero"), described ? 1 : 0) << "switch on: " << described;
        EXPECT_EQ(log.count("[LUA]error"), 0);
    }
    run("ClientCheck = nil Char = nil OnIdle = nil createSkin2_CharacterTexmap = nil "
        "createSkin2_CharacterNormal = nil");
}

}  // namespace
}  // namespace ferro::test
