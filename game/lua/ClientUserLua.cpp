// The local player's script functions ("ClientUser"): most forward a
// script's question to the dialog or manager that knows the answer, called
// directly. Indexes come from downloaded scripts: every one is checked
// before a table is read.
#include <cstring>
#include <string>

#include "engine/gui/popups/Prompt.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/DataLua.h"
#include "game/data/GameClock.h"
#include "game/data/ItemDB.h"
#include "game/data/MobLevelRes.h"
#include "game/data/PlayerData.h"
#include "game/lua/ClientLua.h"
#include "game/lua/LuaBufferFunc.h"
#include "game/world/Game.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/data/records/GameRecords.h"
#include "game/data/records/Profession.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgStallBuy.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/quests/DlgQuest.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/social/guild/DlgGuild.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"

namespace {

using vexel::kernel::logError;
using User = CClientCharUser;
using luabind::object;

// Pet slots run from 0 to 19. Every slot a script names is held to this bound before petRecord is
// asked, and checkPetHMPNotFull walks the same range.
constexpr int32_t kPetSlots = 20;
// Worn-item slots run from 0 to 23; getEquipItem refuses anything else before asking the equipment
// dialog.
constexpr int32_t kEquipSlots = 24;
// Valid entries are 0 to 36. Outside them getVipDataValue answers -1 without reading anything.
constexpr int32_t kVipEntries = 37;
// Pet record fields read here.
constexpr size_t kPetIndexByte = 4;
// The kind is a 32-bit number in bytes 5 to 8, directly after the index byte. The odd offset
// leaves it unaligned, so it is fetched with readAt and not through a cast pointer.
constexpr size_t kPetKindOffset = 5;
// HP fills bytes 37 to 40 and MP follows at 41 to 44, both 32-bit. These are the current values;
// the maxima are not read from the record but asked from the pet dialog by name.
constexpr size_t kPetHPOffset = 37;
constexpr size_t kPetMPOffset = 41;
// With the size below, the skill block covers bytes 64 to 93. clearPetSkill zeroes exactly this
// range, so both numbers have to follow any change in the record's layout.
constexpr size_t kPetSkillsOffset = 64;
constexpr size_t kPetSkillsBytes = 30;
// Profession record fields.
constexpr size_t kProfessionLevelOffset = 6;
// The level takes bytes 6 to 9 and the branch bytes 10 to 13, so the two 32-bit fields touch
// without overlapping.
constexpr size_t kProfessionBranchOffset = 10;

using clientlua::readAt;

// A record as its registered Lua class (the scripts see the record itself,
// not a copy); nil without a record. The raw records are byte images laid
// out as the record type.
template <class Record>
object pushRecord(lua_State* L, const void* record) {
    // A default-made luabind object holds no value and reaches the script as nil, so callers can
    // hand a failed lookup straight in.
    if (record == nullptr) return object();
    // Pushing a pointer gives Lua a reference without ownership: the record has to outlive the
    // script's use of it, and a later change to the record shows through the same object.
    luabind::detail::push_value(L, static_cast<const Record*>(record));
    // The object takes its own reference to the value on top of the stack, which is why the pop
    // that follows can restore the stack's height without losing the record.
    object out(luabind::from_stack(L, -1));
    lua_pop(L, 1);
    return out;
}

// The world as it is; a script's question never makes one.
CGame* world() {
    // Either step can come back empty, before the view exists or while it has no world. Each
    // caller therefore tests the result and answers 0 or false, or does nothing.
    MyView* view = peekTheView();
    return view != nullptr ? view->peekGame() : nullptr;
}

// Null while there is no player record, so the callers test it before reading a field.
const tarrow::PlayerData* playerData() { return CDlgEquip::ownPlayerData(); }

// Accepts 0 to count - 1; with a count of 20, index 19 passes while 20 and -1 are logged under the
// caller's name and refused. Use it where a bad index means a script mistake; lookups by row test
// quietly instead.
bool inRange(int32_t index, int32_t count, const char* caller) {
    if (index >= 0 && index < count) return true;
    logError("[%s]: nIndex(%d) error! \r\n", caller, index);
    return false;
}

CDlgPet* pets() { return CDlgPet::GetInstance(); }
// The slot is not checked here: callers bound it to 0..19 first. A null result means there is no
// record for that slot, and they test for that too.
uint8_t* petRecord(int32_t slot) { return reinterpret_cast<uint8_t*>(pets()->getPetDataPtr(slot)); }
// Rows and slots are two numberings. A script that has a row must come through here before a
// record can be read, and a negative answer means the row has no pet.
int32_t petByRow(int32_t row) { return pets()->getIndexByRow(row); }

// ---- professions ------------------------------------------------------------------

bool isProfessionType(int32_t type) {
    // The codes have gaps: 103, 105, 202, 203, 205 and 211 are refused although their neighbours
    // pass. A plain range test would let them through, so a new profession needs its own case.
    switch (type) {
        case 101: case 102: case 104: case 106: case 107: case 201: case 204:
        case 206: case 207: case 208: case 209: case 210: case 212:
            return true;
        default:
            return false;
    }
}

// The level is a minimum and branch 0 accepts any branch. For a record at level 5 with branch 2,
// asking (5, 0) or (5, 2) is true, while (6, 0) and (5, 3) are false. An unknown type is logged; a
// known one without a record is simply false.
bool checkProfession(User&, int32_t type, int32_t level, int32_t branch) {
    if (!isProfessionType(type)) {
        logError("[luaCCheckProfession]: nProType(%d) error!\r\n", type);
        return false;
    }
    const auto* record =
        reinterpret_cast<const uint8_t*>(CDlgProfession::GetInstance()->getProfession(uint16_t(type)));
    if (record == nullptr) return false;
    if (readAt<int32_t>(record, kProfessionLevelOffset) < level) return false;
    return branch == 0 || readAt<int32_t>(record, kProfessionBranchOffset) == branch;
}
bool isProfessionLearned(User&, int32_t type) {
    return CDlgProfession::GetInstance()->isProfessionLearned(uint16_t(type));
}
// This negates hasProfession, which is a different question from isProfessionLearned, so the two
// script functions need not be opposites of each other.
bool checkProfessionNoLearn(User&, int32_t type) { return !CDlgProfession::GetInstance()->hasProfession(uint16_t(type)); }
int32_t getProfessionExp(User&, int32_t type) { return int32_t(CDlgProfession::GetInstance()->getExp(uint16_t(type))); }
// The script gets the dialog's own record, or nil when the player has none of this type.
object getProfession(User&, int32_t type, lua_State* L) {
    const tarrow::Profession* record = CDlgProfession::GetInstance()->getProfession(uint16_t(type));
    return pushRecord<tarrow::Profession>(L, record);
}
// Scripts name the recipe first and the profession type second; the dialog takes them the other
// way round, so the swap in the call is intended.
bool checkRecipe(User&, uint32_t recipeId, uint32_t type) {
    return CDlgProfession::GetInstance()->isRecipeLearnedOf(type, recipeId);
}

// ---- quests -----------------------------------------------------------------------

// Task ids are 16 bits: the scripts' numbers keep their low half, except
// in the completed-task question, where a wider id is no task.
CQuestManage* userQuests() { return CQuestManage::GetInstance(); }
int32_t findTaskID(User&, int32_t id) { return userQuests()->findTask(static_cast<uint16_t>(id)); }
bool findCompleteTask(User&, uint32_t id) { return userQuests()->isQuestCompleted(id); }
int32_t findTaskMonsterNum(User&, int32_t task, int32_t monster) {
    return userQuests()->getMonsterKillCount(static_cast<uint16_t>(task), static_cast<uint32_t>(monster));
}
int32_t getTaskTimeSpare(User&, int32_t id) { return userQuests()->taskTimeLeft(static_cast<uint16_t>(id)); }
bool checkTaskTime(User&, int32_t id) { return userQuests()->checkTaskTime(static_cast<uint16_t>(id)); }
bool checkTaskFull(User&) { return userQuests()->checkTaskFull(); }
int32_t dlgQuestManagerGetTaskID(User&) { return userQuests()->getSelectedTaskID(); }
void showTaskList(User&, int32_t value) { userQuests()->showTaskList(static_cast<uint16_t>(value)); }
// The first number goes through whole, the next three keep their low 16 bits and the last its low
// 8, so a last value of 256 would arrive as 0.
void dlgQuestShow(User&, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    CDlgQuest::GetInstance()->show(a, static_cast<uint16_t>(b), static_cast<uint16_t>(c), static_cast<uint16_t>(d),
                                   static_cast<uint8_t>(e));
}
// Here the last number stays whole, unlike in dlgQuestShow. The answer is the number 1 or 0, and
// Lua counts 0 as true, so a script has to compare it instead of testing it bare.
int32_t sendExecuteTaskMsg(User&, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    return CDlgQuest::GetInstance()->sendExecuteTaskMsg(a, static_cast<uint16_t>(b), static_cast<uint16_t>(c),
                                                        static_cast<uint16_t>(d), e)
               ? 1
               : 0;
}

// ---- the world and NPC contact ---------------------------------------------------------

void npcContactClose(User& user) { user.closeNPCContact(); }
bool npcDialog(User&, int32_t type, const std::string& text) {
    CGame* game = world();
    return game != nullptr && game->LuaNPCDialog(type, text);
}
// Called for its effect, the refresh of the NPC dots on the map. The 0 it returns carries no
// answer and is the same with or without a world.
int32_t checkNPCQuestState(User&) {
    if (CGame* game = world()) game->RefreshNPCMapDots(nullptr);
    return 0;
}
int32_t getMapID(User&) {
    CGame* game = world();
    return game != nullptr ? game->getMapID() : 0;
}
// Maps the current map id to the base in its level row. A missing world and a map without a row
// both give 0, so a script cannot tell the two apart.
int32_t getMapBaseID(User&) {
    CGame* game = world();
    if (game == nullptr) return 0;
    const auto& levels = g_LevelRes.levels();
    const auto found = levels.find(game->getMapID());
    return found != levels.end() ? found->second.base : 0;
}
// Goes from the user's contact id to the character in the world and from there to its database id.
// 0 covers no world, no such character and a character that is no NPC. Scripts reach it under two
// names, getDialogNpc and getCurrContactNPCDBID.
int32_t getDialogNpc(User& self) {
    CGame* game = world();
    if (game == nullptr) return 0;
    CClientCharBase* npc = game->FindNPC(self.getContactNPC());
    // The type test has to come before the downcast below: static_cast checks nothing, and GetDBID
    // is read through the NPC class.
    if (npc == nullptr || npc->GetCharType() != CHARTYPE_NPC) return 0;
    return static_cast<CClientCharNPC*>(npc)->GetDBID();
}

// ---- the player's record ----------------------------------------------------------------

bool checkHPNotFull(User& self) {
    const tarrow::PlayerData* data = playerData();
    return data != nullptr && data->nHP.get() < self.getDataExtValue("_nHPMax");
}
bool checkMPNotFull(User& self) {
    const tarrow::PlayerData* data = playerData();
    return data != nullptr && data->nMP.get() < self.getDataExtValue("_nMPMax");
}
// Before the equipment dialog exists the answer is false for the negated question as well, because
// negate is applied only inside the dialog.
bool checkTitle(User&, int32_t title, int32_t negate) {
    return CDlgEquip::IsCreated() && CDlgEquip::GetInstance()->checkTitle(title, negate != 0);
}
// An empty slot gives nil without a log line, while a slot outside 0..23 is logged and also gives
// nil. The object refers to the worn item itself and is no copy.
object getEquipItem(User&, int32_t slot, lua_State* L) {
    if (!inRange(slot, kEquipSlots, "CClientCharUser::luaGetEquipItem")) return object();
    tarrow::Item* item = CDlgEquip::wornItem(slot);
    return item != nullptr ? object(L, item) : object();
}
int32_t getVipDataValue(User&, int32_t index) {
    if (index < 0 || index >= kVipEntries) return -1;
    return DlgBuffer::vipValue(index);
}
int32_t getDBLvl(User&) { return CDlgEquip::GetInstance()->getDbLevel(); }
void setDBLvl(User&, int32_t level) { CDlgEquip::GetInstance()->setDbLevel(level); }
// Without an equipment dialog there is nothing to refresh, and the test keeps this call from
// bringing one into being.
void updateData(User&) {
    if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->refreshAll(false);
}
void updateDataGUI(User&) {
    if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->updateDataGUI();
}
// The player record's attack-type and item-set operations, kept by the
// equipment's policy: the policy answers them with its flag (always 0) and
// its item-set lookup, and the scripts get nothing back, so neither changes
// what the client shows.
void itemType2AtkType(User&, int32_t) {}
void getItemSet(User&) {}
void traversalSkill(User&) { CDlgSkill::traverseSkills(CDlgSkill::GetInstance()); }
const tarrow::TitleInfo* getTitleInfo(User&, uint32_t id) { return g_ItemDB->getTitleInfo(id); }

// ---- pets -------------------------------------------------------------------------------

// Pets the player may have at its level: the experience table's limit.
int32_t petLimit() {
    // Without a player record the level counts as 0 and the table is still asked, so the limit is
    // whatever its entry for level 0 says.
    const tarrow::PlayerData* data = playerData();
    const int32_t level = data != nullptr ? data->Level.get() : 0;
    return g_ExpTable.getExpInfo(level).petNum;
}
// A min of -1 asks whether the pets have reached the level's limit and ignores max. Otherwise the
// count must lie in min..max, where a max of -1 stands for the limit and 0 for no upper bound.
// With 3 pets and a limit of 5, (-1, 0) is false, (2, -1) is true, (1, 2) is false and (3, 0) is
// true.
bool checkPetNum(User&, int32_t min, int32_t max) {
    const int32_t count = pets()->getPetCount();
    const int32_t limit = petLimit();
    if (min == -1) return count >= limit;
    if (count < min) return false;
    if (max == -1) max = limit;
    return max == 0 || count <= max;
}
// True as soon as one pet lacks HP or MP; the remaining slots are then not looked at. With no pets
// the answer is false.
bool checkPetHMPNotFull(User&) {
    for (int32_t slot = 0; slot < kPetSlots; ++slot) {
        const uint8_t* record = petRecord(slot);
        if (record == nullptr) continue;
        // The maxima are looked up by the index stored in the record itself, not by the loop's
        // slot.
        const int32_t index = record[kPetIndexByte];
        if (readAt<int32_t>(record, kPetHPOffset) < pets()->getDataExtValue("_nHPMax", index) ||
            readAt<int32_t>(record, kPetMPOffset) < pets()->getDataExtValue("_nMPMax", index))
            return true;
    }
    return false;
}
// Takes a slot, not a row. An empty slot is nil without a log line; a slot outside 0..19 is
// logged.
object getPet(User&, int32_t slot, lua_State* L) {
    if (!inRange(slot, kPetSlots, "CClientCharUser::luaGetPet")) return object();
    return pushRecord<tarrow::PetData>(L, petRecord(slot));
}
// The battle and show indexes are slots, as isBattlePet and isShowPet treat them, so a script can
// pass them to getPet but not to the functions that take a row.
int32_t getBattlePetIndex(User&) { return pets()->getBattleIndex(); }
int32_t getShowPetIndex(User&) { return pets()->getShowIndex(); }
int32_t getSelectPetIndex(User&) { return pets()->getSelectIndex(); }
bool hasBattlePet(User&) { return pets()->hasBattlePet(); }
int32_t getEmptyPetGridCount(User&) { return pets()->countEmptySlots(); }
bool isPetGridEmptyEnough(User&, int32_t count) { return pets()->isPetGridEmptyEnough(count); }
// The tool tip of a pet record (mode 0, no price) added to a prompt the
// script made; a missing record or prompt adds nothing.
void getPetPrompt(User&, const tarrow::PetData* record, vexel::engine::QePrompt* prompt) {
    // The dialog takes the prompt by reference, so a null pointer has to be stopped before it is
    // dereferenced below.
    if (prompt == nullptr) {
        logError("[CClientCharUser::luaGetPetPrompt]: no prompt to fill\r\n");
        return;
    }
    pets()->createPetPrompt(record, *prompt, 0, 0);
}
void lockPetDlg(User&) { pets()->lockDialog(); }
void unLockPetDlg(User&) { pets()->unlockDialog(); }
void calPetExtData(User&, int32_t index) { pets()->calPetExtData(index); }
void calPetExtDataGUI(User&) { pets()->calPetExtDataGUI(); }
void updatePortraitPetInfo(User&) { pets()->updatePortraitPetInfo(); }
int32_t getPetCellIndex(User&, int32_t value) { return pets()->getPetCellIndex(value); }
// Wipes the skill block of the client's record in place, bytes 64 to 93, and leaves the other
// fields alone. The refresh comes after the wipe so that it works on the cleared bytes.
void clearPetSkill(User&, int32_t slot) {
    if (!inRange(slot, kPetSlots, "CClientCharUser::luaClearPetSkill")) return;
    uint8_t* record = petRecord(slot);
    if (record == nullptr) return;
    std::memset(record + kPetSkillsOffset, 0, kPetSkillsBytes);
    pets()->refreshPet(slot, true);
}
// The row version of getPet. The slot comes from the row lookup and not from the script, so a miss
// is ordinary and gives nil without being logged.
object getPetDataByIndex(User&, int32_t row, lua_State* L) {
    const int32_t slot = petByRow(row);
    if (slot < 0 || slot >= kPetSlots) return object();
    return pushRecord<tarrow::PetData>(L, petRecord(slot));
}
// The pet record itself, never its address.
object getPetData(User& self, int32_t slot, lua_State* L) { return getPet(self, slot, L); }
// The row is turned into a slot before the comparison. The test for a negative slot matters: a row
// without a pet would otherwise match a battle index that is negative too.
bool isBattlePet(User&, int32_t row) {
    const int32_t slot = petByRow(row);
    return slot >= 0 && slot == pets()->getBattleIndex();
}
// Same comparison as isBattlePet, against the shown pet; the negative test guards it in the same
// way.
bool isShowPet(User&, int32_t row) {
    const int32_t slot = petByRow(row);
    return slot >= 0 && slot == pets()->getShowIndex();
}
bool isLockPet(User&, int32_t row) {
    const int32_t slot = petByRow(row);
    return slot >= 0 && pets()->isPetLocked(slot);
}
// A pet counts as VIP when the catalogue row of its kind has Type 255. The kind comes from the pet
// record, so a row without a pet or a slot without a record is false before the catalogue is
// asked.
bool isVipPet(User&, int32_t row) {
    const int32_t slot = petByRow(row);
    if (slot < 0 || slot >= kPetSlots) return false;
    const uint8_t* record = petRecord(slot);
    return record != nullptr && g_MobDB.getMobInfo(readAt<uint32_t>(record, kPetKindOffset)).base.Type == 255;
}
// Takes a slot, whereas isLockPet takes a row: a script holding a row converts it with
// getPetInternalIndexBySelectedIndex first. Returns 1 once the lock state is set, 0 for a slot out
// of range.
int32_t lockPet(User&, int32_t slot, bool locked) {
    if (!inRange(slot, kPetSlots, "CClientCharUser::luaLockPet")) return 0;
    pets()->setPetLocked(slot, locked);
    return 1;
}
// Gives scripts the row-to-slot step by itself. Slot 0 is a valid answer; -1 alone means no pet.
int32_t getPetInternalIndexBySelectedIndex(User&, int32_t row) {
    const int32_t slot = petByRow(row);
    return slot >= 0 && slot < kPetSlots ? slot : -1;
}

// ---- the inventory, the NPC shop and the repair ---------------------------------------------

int32_t getEmptyInvCount(User&) { return static_cast<uint8_t>(CDlgItem::GetInstance()->countEmptySlots()); }
bool isInvEmptyEnough(User&, int32_t count) { return CDlgItem::GetInstance()->hasEmptySlots(count); }
int32_t getInvRoomCount(User&) { return CDlgItem::GetInstance()->getCapacity(); }
// The room depends on the item's catalogue row as well as on the count, so the row is looked up
// first. An unknown item is logged and answered with kNoSlot.
int32_t getFirstEmptyInventory(User&, uint32_t itemId, int32_t count) {
    const ItemInfoClient* info = g_ItemDB != nullptr ? g_ItemDB->getItemInfo(itemId) : nullptr;
    if (info == nullptr) {
        logError("[CClientCharUser::luaGetFirstEmptyInventory]: item %u is not in the item table.\r\n", itemId);
        return CDlgItem::kNoSlot;
    }
    return CDlgItem::GetInstance()->findRoomFor(*info, count);
}
void useItem(User&, int32_t slot) {
    // 256 is the number of values the 8-bit slot below can hold. Without this check 256 would wrap
    // to slot 0 and use the wrong item.
    if (!inRange(slot, 256, "CClientCharUser::luaUseItem")) return;
    CDlgItem::GetInstance()->tryUseItem(static_cast<uint8_t>(slot));
}
int32_t getCurrentUseItem(User&) { return CDlgItem::GetInstance()->getUseSlot(); }
// The item dialog's prompt of the item at a cell (0..29) of a page: true
// when the cell holds an item whose prompt could be built.
bool getItemPrompt(User&, int32_t cell, int32_t page) {
    // The cell is bounded by the page size and not just by the inventory: otherwise cell 30 of
    // page 0 would quietly name cell 0 of page 1. With 30 cells a page, page 2 and cell 5 give
    // slot 65.
    if (cell < 0 || cell >= CDlgItem::kPageSlots || page < 0) return false;
    const tarrow::Item* item = CDlgItem::GetInstance()->getItem(page * CDlgItem::kPageSlots + cell);
    // An item record with id 0 is an empty cell, so a non-null pointer alone does not prove there
    // is an item.
    if (item == nullptr || item->_nID == 0u) return false;
    // The prompt is local and dropped on return; only the success of building it reaches the
    // script.
    vexel::engine::QePrompt prompt;
    return game::buildItemPrompt(*item, prompt);
}
// The attribute conditions 14..17 (strength, vitality, intellect, agility)
// of (value, show the refusal, user kind 1 the player 2 the battle pet).
template <int Which>
bool testCondition(User&, int32_t value, int32_t show, int32_t userKind) {
    return CDlgItem::GetInstance()->testCondition(uint8_t(14 + Which), uint32_t(value), show != 0, 0,
                                                  uint8_t(userKind), 0, nullptr, nullptr);
}
// The shop functions act on the shown shop (none shown: nothing, 0); the
// repairs on the repair shop.
int32_t sellItem(User&, int32_t slot) {
    CDlgTradeNPC* shop = CDlgTradeNPC::shownShop();
    return shop != nullptr && shop->SellItem(slot) ? 1 : 0;
}
// The script names no item: kNoSlot is passed in place of a chosen slot.
void restoreItem(User&) {
    if (CDlgTradeNPC* shop = CDlgTradeNPC::shownShop()) shop->restoreItem(CDlgTradeNPC::kNoSlot);
}
// Answers with the item id, not the item, and with 0 when no shop is shown or it has no last sold
// item.
int32_t getLastSellGood(User&) {
    CDlgTradeNPC* shop = CDlgTradeNPC::shownShop();
    const tarrow::Item* item = shop != nullptr ? shop->getLastSoldItem() : nullptr;
    return item != nullptr ? int32_t(uint32_t(item->_nID)) : 0;
}
int32_t getPriceToFixAllEquip(User&) {
    const int64_t total = CDlgTradeNPCFix::GetInstance()->getPriceToFixAllEquip();
    // The sum is 64-bit while the script gets 32 bits. It is capped at 2147483647, since a total
    // of 3000000000 would otherwise come out as -1294967296.
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(total);
}
void fixAllEquip(User&) { CDlgTradeNPCFix::GetInstance()->fixAllEquip(); }
void fixItem(User&, int32_t slot) { CDlgTradeNPCFix::GetInstance()->fixItem(slot); }

// ---- trade and stall lists ---------------------------------------------------------------

object getPlayerTradeItem(User&, int32_t index, lua_State* L) {
    if (!inRange(index, CDlgTradePlayer::kItemSlots, "CClientCharUser::luaGetPlayerTradeItem")) return object();
    const tarrow::Item* item = CDlgTradePlayer::GetInstance()->targetItem(index);
    return item != nullptr ? object(L, item) : object();
}
object getPlayerTradePet(User&, int32_t index, lua_State* L) {
    // kPetSlots here is the trade dialog's own bound, not the 20 of the pet list above; the
    // qualifier must stay or positions the trade lacks would pass.
    if (!inRange(index, CDlgTradePlayer::kPetSlots, "CClientCharUser::luaGetPlayerTradePet")) return object();
    // A trade pet's record starts with the wire's pet record.
    return pushRecord<tarrow::PetData>(L, CDlgTradePlayer::GetInstance()->targetPet(index));
}
// stallItem returns a reference, so an index in range gives an object and not nil.
object getStallItem(User&, int32_t index, lua_State* L) {
    if (!inRange(index, CDlgStallBuy::kItemGoods, "CClientCharUser::luaGetStallItem")) return object();
    return object(L, &CDlgStallBuy::GetInstance()->stallItem(index));
}
object getStallIPet(User&, int32_t index, lua_State* L) {
    if (!inRange(index, CDlgStallBuy::kPetGoods, "CClientCharUser::luaGetStallIPet")) return object();
    return pushRecord<tarrow::PetStallInfo>(L, &CDlgStallBuy::GetInstance()->stallPet(index));
}

// ---- the guild ------------------------------------------------------------------------------

// A script's question never makes the guild dialog: before it exists the
// user has no guild.
const CDlgGuild* guild() { return CDlgGuild::IsCreated() ? CDlgGuild::GetInstance() : nullptr; }

// Asks the static guild id, where 0 means no guild, so it needs no dialog.
bool isJoinedGuild(User&) { return CDlgGuild::userGuildId() != 0; }
// Without a guild dialog the script gets an empty string and not nil, so it can join or compare
// the result directly.
std::string getGuildName(User&) { return guild() != nullptr ? guild()->getGuildName() : std::string(); }
bool isChairman(User&, int32_t dbid) {
    // Without a dialog the chairman id counts as 0, which no real, nonzero id equals.
    return (guild() != nullptr ? int32_t(guild()->getGuildData().nChairmanDBID) : 0) == dbid;
}
object getMemberDataByDBID(User&, int32_t dbid, lua_State* L) {
    return pushRecord<tarrow::GuildMemberData>(L, guild() != nullptr ? guild()->getMemberDataByDBID(dbid) : nullptr);
}
object getMemberDataByName(User&, const std::string& name, lua_State* L) {
    return pushRecord<tarrow::GuildMemberData>(L,
                                               guild() != nullptr ? guild()->getMemberDataByName(name.c_str()) : nullptr);
}
// nil when the user has no guild. The dereference of guild() rests on userHasGuild() being true
// only once the guild dialog exists; that link has to hold if either is changed.
object getGuildData(User&, lua_State* L) {
    return pushRecord<tarrow::GuildData>(L, CDlgGuild::userHasGuild() ? &guild()->getGuildData() : nullptr);
}

// ---- script data ------------------------------------------------------------------------------

void setExtObj(User& self, const object& value) { self.setExtObj(value); }
void setExtObj4GUI(User& self, const object& value) { self.setExtObj4GUI(value); }

// The user's script buffers walked one base function per call; the walk
// goes on from where the last call stopped and starts again after its end.
const tarrow::LuaBufferFuncData* traversalLuaBufferFunc(User& self) {
    static int32_t cursor = 0;
    static int32_t subIndex = 1;
    // The loop has no starting step, so it resumes at the saved cursor. Moving to another buffer,
    // also through the continue, resets subIndex to 1, where each buffer's functions begin.
    // subIndex is not advanced here: progress within a buffer depends on luaGetLuaBufferBaseFunc
    // stepping it.
    for (; cursor < CClientCharBase::kLuaBuffers; ++cursor, subIndex = 1) {
        const tarrow::LuaBufferData buffer = self.getLuaBuffer(cursor);
        // Id 0 marks an unused buffer entry.
        if (buffer._nID == 0) continue;
        if (const tarrow::LuaBufferFuncData* found = luaGetLuaBufferBaseFunc(buffer._nID, subIndex)) return found;
    }
    // Both positions go back to the start before null is returned, so the call after the end
    // begins a fresh walk.
    cursor = 0;
    subIndex = 1;
    return nullptr;
}

// ---- the player record as a property ------------------------------------------------------------

tarrow::PlayerData* getData(const User&) { return CDlgEquip::ownPlayerData(); }
void setData(User& self, const tarrow::PlayerData& record) {
    // The whole record is overwritten in place, which keeps references scripts already hold
    // pointing at current data. Without a record the assignment is dropped.
    if (tarrow::PlayerData* data = getData(self)) std::memcpy(data, &record, sizeof record);
}
object getDataExt(User& self) { return self.getLuaPlayerDataExt(); }
// The extension is the scripts' own table: assigning to it changes nothing.
void setDataExt(User&, const object&) {}

}  // namespace

namespace clientlua {

// Defined with the list builders.
int32_t makeItemIndexList(User& self, const object& table, uint32_t itemId, int32_t count, bool includeLocked);
int32_t makeUseItemIndexList(User& self, const object& table, uint32_t itemId, int32_t count, bool includeLocked);
int32_t makePetIndexList(User& self, const object& table, uint32_t petId, int32_t count, bool includeLocked);

// Adds the members to a class the caller has already begun. In the free functions the first
// parameter is the script's self, and luabind fills in a lua_State* itself, so scripts pass
// neither as an argument. The names are what scripts call and have to stay; getPetDataPtr and
// getPetData share one function, as do calPetExtDataGUI and updatePetDataGUI.
void addClientUserMembers(luabind::class_<CClientCharUser, CClientCharPlayer>& user) {
    user.property("_Data", &getData, &setData)
        .property("_DataExt", &getDataExt, &setDataExt)
        .def("GetFatigueType", &User::GetFatigueType)
        .def("GetFatigueTime", &User::GetFatigueTime)
        .def("checkProfession", &checkProfession)
        .def("isProfessionLearned", &isProfessionLearned)
        .def("FindTaskID", &findTaskID)
        .def("findCompleteTask", &findCompleteTask)
        .def("findTaskMonsterNum", &findTaskMonsterNum)
        .def("makeItemIndexList", &makeItemIndexList)
        .def("makeUseItemIndexList", &makeUseItemIndexList)
        .def("makePetIndexList", &makePetIndexList)
        .def("getTaskTimeSpare", &getTaskTimeSpare)
        .def("checkTaskTime", &checkTaskTime)
        .def("checkProfessionNoLearn", &checkProfessionNoLearn)
        .def("getProfessionExp", &getProfessionExp)
        .def("getProfession", &getProfession)
        .def("checkTeamLV", &User::checkTeamLV)
        .def("checkTeamFavor", &User::checkTeamFavor)
        .def("checkFamous", &User::checkFamous)
        .def("checkReputation", &User::checkReputation)
        .def("checkHPNotFull", &checkHPNotFull)
        .def("checkMPNotFull", &checkMPNotFull)
        .def("checkPetHMPNotFull", &checkPetHMPNotFull)
        .def("checkTitle", &checkTitle)
        .def("checkPetNum", &checkPetNum)
        .def("checkTaskFull", &checkTaskFull)
        .def("getPet", &getPet)
        .def("getBattlePetIndex", &getBattlePetIndex)
        .def("setContactType", &User::setContactType)
        .def("npcDialog", &npcDialog)
        .def("getEmptyInvCount", &getEmptyInvCount)
        .def("getEmptyPetGridCount", &getEmptyPetGridCount)
        .def("hasBattlePet", &hasBattlePet)
        .def("useItem", &useItem)
        .def("isInTeam", &User::isInTeam)
        .def("isTeamMemberCountOk", &User::isTeamMemberCountOk)
        .def("isTeamMemberSexSame", &User::isTeamMemberSexSame)
        .def("isTeamFavorOk", &User::isTeamFavorOk)
        .def("isTeamMemberClassSame", &User::isTeamMemberClassSame)
        .def("isTeamMemberGuildSame", &User::isTeamMemberGuildSame)
        .def("isTeamMemberJobSame", &User::isTeamMemberJobSame)
        .def("dlgQuestShow", &dlgQuestShow)
        .def("dlgQuestManagerGetTaskID", &dlgQuestManagerGetTaskID)
        .def("npcContactClose", &npcContactClose)
        .def("getMapID", &getMapID)
        .def("getMapBaseID", &getMapBaseID)
        .def("sendExecuteTaskMsg", &sendExecuteTaskMsg)
        .def("testCondition_STR", &testCondition<0>)
        .def("testCondition_VIT", &testCondition<1>)
        .def("testCondition_INT", &testCondition<2>)
        .def("testCondition_AGI", &testCondition<3>)
        .def("showTaskList", &showTaskList)
        .def("isInvEmptyEnough", &isInvEmptyEnough)
        .def("isPetGridEmptyEnough", &isPetGridEmptyEnough)
        .def("checkNPCQuestState", &checkNPCQuestState)
        .def("getDialogNpc", &getDialogNpc)
        .def("getPetDataByIndex", &getPetDataByIndex)
        .def("getPetDataPtr", &getPetData)
        .def("isBattlePet", &isBattlePet)
        .def("isShowPet", &isShowPet)
        .def("isLockPet", &isLockPet)
        .def("isVipPet", &isVipPet)
        .def("lockPet", &lockPet)
        .def("getItemIDByIndex", &User::getItemIDByIndex)
        .def("isLockItem", &User::isLockItem)
        .def("lockItem", &User::lockItem)
        .def("getPetPrompt", &getPetPrompt)
        .def("lockPetDlg", &lockPetDlg)
        .def("unLockPetDlg", &unLockPetDlg)
        .def("calPetExtData", &calPetExtData)
        .def("getItemPrompt", &getItemPrompt)
        .def("getPetInternalIndexBySelectedIndex", &getPetInternalIndexBySelectedIndex)
        .def("getItemInternalIndexBySelectedIndex", &User::getItemInternalIndexBySelectedIndex)
        .def("clearPetSkill", &clearPetSkill)
        .def("getCurrentUseItem", &getCurrentUseItem)
        .def("isJoinedGuild", &isJoinedGuild)
        .def("getGuildName", &getGuildName)
        .def("isChairman", &isChairman)
        .def("getMemberDataByDBID", &getMemberDataByDBID)
        .def("getMemberDataByName", &getMemberDataByName)
        .def("getGuildData", &getGuildData)
        .def("getFirstEmptyInventory", &getFirstEmptyInventory)
        .def("getInvRoomCount", &getInvRoomCount)
        .def("sellItem", &sellItem)
        .def("restoreItem", &restoreItem)
        .def("getPriceToFixAllEquip", &getPriceToFixAllEquip)
        .def("fixAllEquip", &fixAllEquip)
        .def("getLastSellGood", &getLastSellGood)
        .def("fixItem", &fixItem)
        .def("getCurrContactNPCDBID", &getDialogNpc)
        .def("getPetData", &getPetData)
        .def("getVipDataValue", &getVipDataValue)
        .def("getEquipItem", &getEquipItem)
        .def("itemType2AtkType", &itemType2AtkType)
        .def("getItemSet", &getItemSet)
        .def("traversalSkill", &traversalSkill)
        .def("getTitleInfo", &getTitleInfo)
        .def("traversalLuaBufferFunc", &traversalLuaBufferFunc)
        .def("getDBLvl", &getDBLvl)
        .def("setDBLvl", &setDBLvl)
        .def("updateData", &updateData)
        .def("updatePortraitPetInfo", &updatePortraitPetInfo)
        .def("getShowPetIndex", &getShowPetIndex)
        .def("getSelectPetIndex", &getSelectPetIndex)
        .def("calPetExtDataGUI", &calPetExtDataGUI)
        .def("getPetCellIndex", &getPetCellIndex)
        .def("setExtObj", &setExtObj)
        .def("setExtObj4GUI", &setExtObj4GUI)
        .def("setExtInLuaObj", &User::setExtInLuaObj)
        .def("setExtInLuaObj4GUI", &User::setExtInLuaObj4GUI)
        .def("GetClientMapFromServer", &User::GetClientMapFromServer)
        .def("luaExtDataOK", &User::luaExtDataOK)
        .def("updateDataGUI", &updateDataGUI)
        .def("updatePetDataGUI", &calPetExtDataGUI)
        .def("getManufactureRecipeClient", &getManufactureRecipeClient)
        .def("getPlayerTradeItem", &getPlayerTradeItem)
        .def("getPlayerTradePet", &getPlayerTradePet)
        .def("getStallItem", &getStallItem)
        .def("getStallIPet", &getStallIPet)
        .def("checkRecipe", &checkRecipe);
}

}  // namespace clientlua
