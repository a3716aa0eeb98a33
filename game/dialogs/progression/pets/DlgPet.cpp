// The pet list as a model: the slots and their accessors, the capacity,
// the flags, the requests to the server and the server's pet messages.
#include "game/battle/buffs/DlgBuffer.h"
#include "game/dialogs/items/DlgCompositeBox.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/dialogs/progression/pets/DlgPet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/gui/popups/MsgBox.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/GameClock.h"
#include "game/data/MobLevelRes.h"
#include "game/data/HintFormat.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMap.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/world/Game.h"
#include "game/world/RecordFields.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/progression/pets/DlgPetSkill.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "kernel/runtime/Log.h"
#include "kernel/bindings/ScriptEventMgr.h"

using vexel::kernel::logError;

namespace {

// Message ids of the requests built in this file. Each is written low byte first into the first
// two bytes of its request.
constexpr uint16_t kRequestTradePet = 182;
constexpr uint16_t kRequestRelease = 197;
constexpr uint16_t kRequestBattle = 199;
constexpr uint16_t kRequestShow = 201;
constexpr uint16_t kRequestRename = 209;
constexpr uint16_t kRequestAddPoint = 536;
// The in-memory size of a record is also its size in the pet messages, so a change to the layout
// of PetData changes how OnA2CPetList and OnA2CPetAdd read their bytes.
constexpr uint32_t kPetBytes = sizeof(tarrow::PetData);
constexpr int32_t kStateActionIdle = 1;
// The action passed to StateActionTable by userIdle, together with the player's current state.
constexpr int32_t kFaithHigh = 800;
// Faith is kept in tenths: formatFaith prints 705 as "70.5". These bounds split it into the four
// states of faithState, and kFaithShow is also the least faith setShow accepts.
constexpr int32_t kFaithShow = 700;
constexpr int32_t kFaithLow = 600;

// Null while there is no game, and whatever GetUser gives otherwise, so callers check the result
// before using it.
CClientCharUser* localUser() {
    CGame* game = theView().peekGame();
    return game != nullptr ? game->GetUser() : nullptr;
}

void refreshMapDots() { game::maps::refreshNpcDots(); }

// Asks IsCreated first, so that a pet change does not bring the composite box into being just to
// reset it.
void compositeReset() {
    if (CDlgCompositeBox::IsCreated()) CDlgCompositeBox::GetInstance()->resetBox();
}

// A name cut to at most 20 bytes without splitting a double-byte
// character.
std::string cutName(const char* name) {
    // The bound keeps the scan finite for a name without a terminator.
    const size_t length = strnlen(name, 4096);
    size_t keep = 0;
    while (keep < length) {
        // A byte from 0x81 up is taken as the first half of a two-byte character, unless it is the
        // last byte of the name; then it counts as one.
        const size_t step = static_cast<uint8_t>(name[keep]) >= 0x81 && keep + 1 < length ? 2 : 1;
        // Stops before a character that would not fit whole. With 19 single bytes followed by a
        // double-byte character, 19 + 2 is over 20, so 19 bytes are kept.
        if (keep + step > size_t(CDlgPet::kNameBytes - 1)) break;
        keep += step;
    }
    return std::string(name, keep);
}

CDlgPortraitUser* portrait() { return CDlgPortraitUser::GetInstance(); }

}  // namespace

// ---- the slot -------------------------------------------------------------------------

void CDlgPet::ClientPetData::clear() {
    // The cast to void* lets the whole record be zeroed as raw bytes. removePet relies on a slot
    // cleared this way counting as empty.
    std::memset(static_cast<void*>(&petData), 0, sizeof petData);
    std::memset(static_cast<void*>(&petDataExt), 0, sizeof petDataExt);
    // Assigning empty objects lets go of the Lua values this slot referred to, so the next pet in
    // the slot does not inherit them.
    _objExt = luabind::object();
    _objExt4GUI = luabind::object();
    _objExtInLua = luabind::object();
    _objExtInLua4GUI = luabind::object();
}

// ---- construction ---------------------------------------------------------------------

CDlgPet::CDlgPet() {
    for (ClientPetData& slot : pets_) slot.clear();
    // memset works here because a list entry is one byte wide; a wider element type would need a
    // real fill, here and in reset, and a scaled memmove in removePet.
    std::memset(listOrder_, kNoPet, sizeof listOrder_);
    for (ActionBarInfo& entry : skills_) std::memset(&entry, 0, sizeof entry);
}

CDlgPet::~CDlgPet() = default;

// ---- accessors ------------------------------------------------------------------------

CDlgPet::ClientPetData* CDlgPet::getPet(int32_t index) {
    // The common gate to a slot: an index that is not occupied gives null. The pointer refers to
    // the slot and not to the pet, so after a removal it shows whatever the slot holds next.
    return occupied(index) ? &pets_[size_t(index)] : nullptr;
}

tarrow::PetData* CDlgPet::getPetDataPtr(int32_t index) {
    ClientPetData* slot = getPet(index);
    return slot != nullptr ? &slot->petData : nullptr;
}

// Counts over the whole array, while countEmptySlots stops at the capacity. A pet stored beyond
// the current capacity is therefore still counted here.
int32_t CDlgPet::getPetCount() const {
    int32_t count = 0;
    for (const ClientPetData& slot : pets_) count += slot.empty() ? 0 : 1;
    return count;
}

int32_t CDlgPet::countPet(int32_t mobId) const {
    int32_t count = 0;
    for (const ClientPetData& slot : pets_) count += !slot.empty() && slot.petData._nMobID.get() == mobId ? 1 : 0;
    return count;
}

int32_t CDlgPet::getCapacity() const {
    const int32_t extra = DlgBuffer::vipValue(kVipExtraPetRoom);
    // A negative bonus counts as none, and a large one stops at kSlots, so loops up to the
    // capacity stay inside pets_.
    return std::clamp(kBaseCapacity + std::max(extra, 0), kBaseCapacity, kSlots);
}

int32_t CDlgPet::countEmptySlots() const {
    const int32_t capacity = getCapacity();
    int32_t count = 0;
    for (int32_t i = 0; i < capacity; ++i) count += pets_[size_t(i)].empty() ? 1 : 0;
    return count;
}

// Stops at the n-th empty slot instead of counting them all.
bool CDlgPet::isPetGridEmptyEnough(int32_t n) const {
    const int32_t capacity = getCapacity();
    int32_t found = 0;
    for (int32_t i = 0; i < capacity; ++i) {
        if (!pets_[size_t(i)].empty()) continue;
        if (++found >= n) return true;
    }
    return false;
}

// Slots beyond the capacity are not offered, even when they are empty. kNoPet means the list is
// full.
int32_t CDlgPet::getFirstEmptySlot() const {
    const int32_t capacity = getCapacity();
    for (int32_t i = 0; i < capacity; ++i)
        if (pets_[size_t(i)].empty()) return i;
    return kNoPet;
}

bool CDlgPet::hasBattlePet() const { return battle_ != kNoPet && battle_ >= 0 && occupied(battle_); }

// Three numberings meet in these accessors: the index is the slot in pets_, the position is the
// place in listOrder_, and the row is the visible line, counted from listTop_. With listTop_ at 2,
// row 1 is position 3, and listOrder_[3] is the index.
int32_t CDlgPet::getIndexByListPos(int32_t position) const {
    return position >= 0 && position < kSlots ? listOrder_[position] : kNoPet;
}

bool CDlgPet::isListPosValid(int32_t position) const {
    if (position < 0 || position >= kSlots) return false;
    return occupied(listOrder_[position]);
}

// The search starts at the first visible position, so a pet scrolled off above the view gives
// kNoPet. With listTop_ at 2, a pet at position 1 is not found here, while getPetCellIndex returns
// 1.
int32_t CDlgPet::getListPosByIndex(int32_t index) const {
    const int32_t count = getPetCount();
    for (int32_t p = listTop_; p < count && p < kSlots; ++p)
        if (listOrder_[p] == index) return p;
    return kNoPet;
}

int32_t CDlgPet::getPetCellIndex(int32_t index) const {
    for (int32_t p = 0; p < kSlots; ++p)
        if (listOrder_[p] == index) return p;
    return kNoPet;
}

int32_t CDlgPet::getListRowByIndex(int32_t index) const {
    for (int32_t row = 0; row < kRows; ++row) {
        const int32_t p = listTop_ + row;
        // Near the end of the list the rows can reach past the last position, hence the bound
        // before listOrder_ is read.
        if (p < kSlots && listOrder_[p] == index && occupied(index)) return row;
    }
    return kNoPet;
}

CDlgPet::ClientPetData* CDlgPet::getPetByRow(int32_t row) {
    if (row < 0 || row >= kRows) return nullptr;
    return getPet(getIndexByListPos(listTop_ + row));
}

// Gives -1, not kNoPet, for a row outside the view or without a pet.
int32_t CDlgPet::getIndexByRow(int32_t row) const {
    if (row < 0 || row >= kRows) return -1;
    const int32_t index = getIndexByListPos(listTop_ + row);
    return occupied(index) ? index : -1;
}

std::string CDlgPet::getPetName(int32_t index) const {
    if (!occupied(index)) return "";
    const tarrow::PetData& pet = pets_[size_t(index)].petData;
    // The length is bounded by the field, so a name that fills it without a terminator is still
    // read correctly. A pet without a name of its own shows the name of its mob kind.
    std::string name(pet.name, strnlen(pet.name, sizeof pet.name));
    if (!name.empty()) return name;
    const tarrow::MobBaseInfo& mob = g_MobDB.getMobInfo(uint32_t(pet._nMobID.get())).base;
    return std::string(mob.Name, strnlen(mob.Name, sizeof mob.Name));
}

// A skill known at a higher level counts as learned at the lower one: a pet with level 3 passes a
// check for level 2.
bool CDlgPet::IsSkillLearned(const tarrow::PetData* pet, uint16_t skillId, uint8_t level) {
    if (pet == nullptr) {
        logError("[CDlgPet::IsSkillLearned]: Pet is NULL! \r\n");
        return false;
    }
    for (int32_t n = 0; n < kSkillPlaces; ++n)
        if (pet->skillIds[n].get() == skillId && pet->skillLevels[n] >= level) return true;
    return false;
}

bool CDlgPet::getPetLevelAndKind(int32_t index, int32_t& level, uint32_t& mobId) {
    const tarrow::PetData* pet = getPetDataPtr(index);
    if (pet == nullptr) return false;
    level = pet->_cLevel;
    mobId = uint32_t(pet->_nMobID.get());
    return true;
}

bool CDlgPet::isPetSkillLearned(int32_t index, uint16_t skillId, uint8_t level) {
    const tarrow::PetData* pet = getPetDataPtr(index);
    return pet != nullptr && IsSkillLearned(pet, skillId, level);
}

int32_t CDlgPet::getBattlePetMobId() {
    const tarrow::PetData* pet = getPetDataPtr(battle_);
    return pet != nullptr ? pet->_nMobID.get() : 0;
}

// A place whose skill id is 0 holds no skill. On false, id and level are left as the caller set
// them.
bool CDlgPet::getBattlePetSkill(int32_t place, uint16_t& id, uint8_t& level) {
    const tarrow::PetData* pet = getPetDataPtr(battle_);
    if (pet == nullptr || place < 0 || place >= kSkillPlaces || pet->skillIds[place].get() == 0) return false;
    id = pet->skillIds[place].get();
    level = pet->skillLevels[place];
    return true;
}

// The pet in battle and the pet on show are passed over; locks and mail flags are not looked at.
// The first match in slot order wins, and -1 means none.
int32_t CDlgPet::findFreePet(int32_t mobId) const {
    for (int32_t i = 0; i < kSlots; ++i) {
        const ClientPetData& slot = pets_[size_t(i)];
        if (!slot.empty() && slot.petData._nMobID.get() == mobId && i != battle_ && i != show_) return i;
    }
    return -1;
}

bool CDlgPet::isPetLocked(int32_t index) const { return checkIndex(index) && locks_[index] != 0; }

void CDlgPet::setPetLocked(int32_t index, bool locked) {
    if (!checkIndex(index)) return;
    locks_[index] = locked ? 1 : 0;
    const int32_t position = getPetCellIndex(index);
    // The list is redrawn at its present scroll position, and not at all when the pet lies above
    // the view.
    if (position != kNoPet && position >= listTop_) refreshList(listTop_);
}

bool CDlgPet::isPetInMail(int32_t index) const { return checkIndex(index) && mailFlags_[index] != 0; }

void CDlgPet::setPetInMail(int32_t index, bool inMail) {
    if (!checkIndex(index)) return;
    mailFlags_[index] = inMail ? 1 : 0;
    const int32_t position = getPetCellIndex(index);
    if (position != kNoPet && position >= listTop_) refreshList(listTop_);
}

// Drops the lock of every slot at once and then unlocks the cells of the visible rows. The mail
// flags have their own counterpart below.
void CDlgPet::clearPetLocks() {
    std::memset(locks_, 0, sizeof locks_);
    lockListCells(false);
}

void CDlgPet::clearPetMailFlags() {
    std::memset(mailFlags_, 0, sizeof mailFlags_);
    lockListCells(false);
}

const char* CDlgPet::formatFaith(int32_t faith) {
    // One buffer serves all calls, so the text must be used or copied before the next call
    // overwrites it.
    static char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%3.1f", faith / 10.0);
    return buffer;
}

// The lock is a flag, not a counter, and onBattleStart and onBattleEnd set the same one. A single
// unlockDialog ends it, whoever set it.
void CDlgPet::lockDialog() {
    dialogLock_ = 1;
    refreshButtons();
}

void CDlgPet::unlockDialog() {
    dialogLock_ = 0;
    refreshButtons();
}

void CDlgPet::lockListCells(bool lock) {
    for (auto& cell : rowCells_) {
        // A row may have no cell yet, for example before the window's controls exist.
        if (!cell) continue;
        if (lock)
            cell->lockAllItems(false);
        else
            cell->unlockAll();
    }
}

// Returns the model to the state without pets, including the selection, scroll position, locks and
// any release waiting for its answer. The redraws come last, so that they show the emptied state.
void CDlgPet::reset() {
    for (ClientPetData& slot : pets_) slot.clear();
    std::memset(listOrder_, kNoPet, sizeof listOrder_);
    select_ = battle_ = show_ = kNoPet;
    listTop_ = 0;
    releaseCandidate_ = kNoPet;
    // -1 is neither kNoPet nor a slot, so it stands for no pending change, while kNoPet would mean
    // that the pet was withdrawn.
    deferredBattle_ = -1;
    battleRunning_ = false;
    std::memset(locks_, 0, sizeof locks_);
    std::memset(mailFlags_, 0, sizeof mailFlags_);
    CDlgRoleBase::showTabOnAllPages(kPagePet, false);
    dialogLock_ = 0;
    refreshList(0);
    refreshButtons();
}

// ---- what the checks read ----------------------------------------------------------

int32_t CDlgPet::playerLevel() const { return CDlgEquip::GetInstance()->getPlayerData()->Level.get(); }

// An index without a pet needs level 0, so it sets no level limit.
int32_t CDlgPet::requiredLevel(int32_t index) const {
    if (!occupied(index)) return 0;
    return g_MobDB.getMobInfo(uint32_t(pets_[size_t(index)].petData._nMobID.get())).base.needLevel.get();
}

bool CDlgPet::tradeHolds(int32_t index) const {
    // The trade is asked only while its window is shown; otherwise no pet counts as offered.
    return CDlgTradePlayer::IsShow() && CDlgTradePlayer::GetInstance()->isPetOffered(index);
}

bool CDlgPet::userIdle() const {
    CClientCharUser* user = localUser();
    // Without a user the answer is no, so setBattle and setShow refuse a new pet instead of
    // sending.
    if (user == nullptr) return false;
    return StateActionTable::getInstance().isAllowed(StateActionTable::kKind, user->getState(), kStateActionIdle) != 0;
}

void CDlgPet::sendIndexRequest(uint16_t id, int32_t index) {
    // Three bytes: the id, low byte first, then the index. Sending pet 4 to battle gives 199, 0,
    // 4. kNoPet in the last byte asks for no pet at all.
    const uint8_t request[3] = {uint8_t(id), uint8_t(id >> 8), uint8_t(index)};
    CClientNetIO_M::GetInstance().Send(request, sizeof request);
}

// ---- requests -------------------------------------------------------------------------

void CDlgPet::setBattle(int32_t index) {
    int32_t target = kNoPet;
    // Naming the pet already in battle withdraws it: the target stays kNoPet and the checks in
    // this block are skipped. battle_ is not touched here; it changes when OnA2CPetJoinBattle or
    // the battle reports it.
    if (index != battle_) {
        if (!checkIndex(index)) {
            logError("[CDlgPet::setBattle]: !checkPetIndex(nIndexInternal)\r\n");
            return;
        }
        if (pets_[size_t(index)].empty()) {
            logError("[CDlgPet::setBattle]: _Pet[nIndexInternal].empty() == true\r\n");
            return;
        }
        if (canPutPetToBattle(index, "CDlgPet::setBattle") != 1) return;
        if (!userIdle()) {
            game::ShowHint("PLAYER_NOT_IDLE");
            return;
        }
        target = index;
    }
    // The level rule holds for withdrawing too (the index is the battle
    // pet then).
    if (occupied(index) && requiredLevel(index) > playerLevel()) return;
    // Needed only for a pet going in. Together with the refusal in addPetToTrade it keeps one pet
    // from being in battle and on offer at once.
    if (target != kNoPet && tradeHolds(target)) {
        game::ShowHint("TRADE_PET_ON_TRADE_SLOT");
        return;
    }
    sendIndexRequest(kRequestBattle, target);
}

void CDlgPet::setShow() {
    // Works as a switch on the selected pet: if it is already on show, the request takes it back,
    // and none of the checks below apply to that.
    if (select_ == show_) {
        sendIndexRequest(kRequestShow, kNoPet);
        return;
    }
    if (!checkIndex(select_)) {
        logError("[CDlgPet::setShow]: !checkPetIndex(nIndexInternal)\r\n");
        return;
    }
    const ClientPetData& slot = pets_[size_t(select_)];
    if (slot.empty()) {
        logError("[CDlgPet::setShow]: _Pet[nIndexInternal].empty() == true\r\n");
        return;
    }
    // The hint gets 70 because the player sees faith divided by ten: 700 is allowed, 699 is
    // refused.
    if (slot.petData._wFaith.get() < kFaithShow) {
        game::ShowHintM("STRING_PET_FAITH_LOW", 70);
        return;
    }
    if (!userIdle()) {
        game::ShowHint("PLAYER_NOT_IDLE");
        return;
    }
    if (tradeHolds(select_)) {
        game::ShowHint("TRADE_PET_ON_TRADE_SLOT");
        return;
    }
    sendIndexRequest(kRequestShow, select_);
}

void CDlgPet::cancelShow() {
    if (show_ == kNoPet) return;
    sendIndexRequest(kRequestShow, kNoPet);
}

namespace {
void answerDiscard(intptr_t) {
    // The answer arrives later, when the dialog may already be gone; asking IsCreated avoids
    // making a new one for it.
    if (CDlgPet::IsCreated()) CDlgPet::GetInstance()->confirmDiscard();
}
}  // namespace

// Sends nothing itself. It remembers the index and asks the player; the request goes out from
// confirmDiscard once the box is answered.
void CDlgPet::discard(int32_t index) {
    if (!checkIndex(index)) {
        logError("[CDlgPet::discard]: !checkPetIndex( nIndexInternal )\r\n");
        return;
    }
    if (pets_[size_t(index)].empty()) {
        logError("[CDlgPet::discard]: _Pet[nIndexInternal].empty()\r\n");
        return;
    }
    const std::string name = getPetName(index);
    std::string text;
    const game::FormatArg args[] = {game::FormatArg(name)};
    if (game::formatChecked(g_StringRes.GetString("STRING_PET_FREE"), args, 127, text) != game::FormatResult::Ok)
        text = name;
    // Set before the box opens, because the answer callback carries no index and confirmDiscard
    // reads it from here.
    releaseCandidate_ = index;
    vexel::engine::CMsgBox::MsgBox(text.c_str(), "", 2, &answerDiscard, 0, nullptr, 0, false, 0);
}

void CDlgPet::confirmDiscard() {
    const int32_t index = releaseCandidate_;
    // Cleared before the checks, so that one question leads to at most one request, even when the
    // release is refused below.
    releaseCandidate_ = kNoPet;
    // The lock is read at the time of the answer, since it may have been set while the box was
    // open.
    if (index == kNoPet || !checkIndex(index) || isPetLocked(index)) return;
    sendIndexRequest(kRequestRelease, index);
}

bool CDlgPet::offerSelectedToTrade() {
    const tarrow::PetData* pet = getPetDataPtr(select_);
    return pet != nullptr && pet->_nMobID.get() != 0 && addPetToTrade(select_);
}

// True means that the request was sent, not that the trade has taken the pet. A pet in battle or
// on show is refused here.
bool CDlgPet::addPetToTrade(int32_t index) {
    if (index == battle_ || index == show_) {
        game::ShowHint("TRADE_PET_BUSY");
        return false;
    }
    sendIndexRequest(kRequestTradePet, index);
    return true;
}

// ---- messages ---------------------------------------------------------------------------

int32_t CDlgPet::OnA2CPetList(const uint8_t* message, uint32_t length) {
    if (game::records::refusedShort("CDlgPet::OnA2CPetList", length, 3)) return -1;
    const uint32_t count = message[2];
    // The message is two bytes of id, one of count, then the records back to back. The product is
    // taken in 64 bits so it cannot wrap, and length - 3 relies on the check above having refused
    // shorter messages.
    if (uint64_t(count) * kPetBytes > length - 3) {
        logError("[CDlgPet::OnA2CPetList]: %u pets need %u bytes, the message holds %u\r\n", count,
                 count * kPetBytes, length - 3);
        return -1;
    }
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* record = message + 3 + k * kPetBytes;
        // The slot is read from the raw bytes before anything is stored. A record naming a slot
        // outside the list is skipped, and the remaining ones are still taken.
        const uint8_t pos = record[offsetof(tarrow::PetData_Ver0, _cPos)];
        if (pos >= kSlots) {
            logError("[CDlgPet::OnA2CPetList]: pet %u names slot %u outside the list\r\n", k, unsigned(pos));
            continue;
        }
        tarrow::PetData& pet = pets_[pos].petData;
        // Overwrites just the pet's record. Slots that the message does not name keep what they
        // hold, as nothing is cleared first.
        std::memcpy(static_cast<void*>(&pet), record, kPetBytes);
        // The last byte is forced to zero, so a name that fills the whole field still ends inside
        // it.
        pet.name[kNameBytes - 1] = '\0';
    }
    refreshList(0);
    return 0;
}

int32_t CDlgPet::OnA2CPetAdd(const uint8_t* message, uint32_t length) {
    if (game::records::refusedShort("CDlgPet::OnA2CPetAdd", length, 2 + kPetBytes)) return -1;
    tarrow::PetData record;
    std::memcpy(static_cast<void*>(&record), message + 2, kPetBytes);
    record.name[kNameBytes - 1] = '\0';
    const int32_t index = record._cPos;
    if (!checkIndex(index)) {
        logError("[CDlgPet::OnA2CPetAdd]: !checkPetIndex(pMsg->pet._cPos)\r\n");
        return -1;
    }
    // Counted before the pet is stored: the hint shows the count it brings.
    const int32_t place = CQuestManage::GetInstance()->onPetCountHint(record._nMobID.get());
    // Stored before the steps below, since getPetName and the redraw read the slot rather than the
    // local record.
    pets_[size_t(index)].petData = record;
    rebuildListOrder();
    // The Lua side gets a null skill table when the skill dialog does not exist; the dialog is not
    // created for this.
    tarrow::ISkillDB* skills = CDlgSkill::IsCreated() ? static_cast<tarrow::ISkillDB*>(CDlgSkill::GetInstance()) : nullptr;
    luaAddPetManage(index, &record, skills);
    calPetExtData(index);
    game::ShowHintM("STRING_PET_GET", getPetName(index));
    if (place >= 0) CQuestManage::GetInstance()->checkCompleteHint(place, true);
    refreshList(0);
    selectPet(index, true, true);
    compositeReset();
    if (CDlgCompositeBox::IsShow()) Show(true, true);
    refreshMapDots();
    // Posted after the pet is stored, listed and selected, so a script handling the event finds it
    // in place.
    vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(kEventAddPet, index, 0);
    return 0;
}

int32_t CDlgPet::OnA2CPetDiscard(const uint8_t* message, uint32_t length) {
    if (length != 3) {
        logError("[CDlgPet::OnA2CPetDiscard]: sizeof(GMA2C_Pet_Free) != nLength\r\n");
        return -1;
    }
    const int32_t index = message[2];
    if (!checkIndex(index)) {
        logError("[CDlgPet::OnA2CPetDiscard]: !checkPetIndex(pMsg->cPetIndex)\r\n");
        return -1;
    }
    if (CDlgStall::IsCreated()) CDlgStall::GetInstance()->removePetByIndex(index);
    // The name is read while the record is still there; after removePet the slot is empty and
    // getPetName would return an empty text.
    game::ShowHintM("STRING_PET_LOSE", getPetName(index));
    luaRemovePetManage(index);
    removePet(index);
    return 0;
}

void CDlgPet::removePet(int32_t index) {
    if (!checkIndex(index)) return;
    pets_[size_t(index)].clear();
    locks_[index] = 0;
    mailFlags_[index] = 0;
    if (index == battle_ && CDlgPortraitUser::IsCreated()) portrait()->ShowPetInfo(false);
    int32_t position = kNoPet;
    for (int32_t p = 0; p < kSlots; ++p) {
        if (listOrder_[p] != index) continue;
        position = p;
        // Closes the gap so that the order stays dense: removing pet 1 from 4, 1, 7 leaves 4, 7.
        // The ranges overlap, hence memmove, and the freed last entry becomes kNoPet.
        std::memmove(listOrder_ + p, listOrder_ + p + 1, size_t(kSlots - p - 1));
        listOrder_[kSlots - 1] = kNoPet;
        break;
    }
    const int32_t count = getPetCount();
    if (position != kNoPet) {
        // The selection stays at the same position, which now holds the next pet. If the last of
        // three is removed, position 2 is not below the count of 2, so position 1 is selected; an
        // empty list gives 0.
        if (position >= count) position = std::max(position - 1, 0);
        selectListPos(position);
    }
    refreshList(listTop_);
    compositeReset();
    // With the last pet gone, the window closes and its tab disappears from the role pages.
    if (count == 0) {
        Show(false, true);
        CDlgRoleBase::showTabOnAllPages(kPagePet, false);
    }
    refreshMapDots();
    vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(kEventDelPet, index, 0);
}

// Replaces the record and the list order without asking for a redraw, which is left to the caller.
void CDlgPet::writePet(int32_t index, const tarrow::PetData& record) {
    if (!checkIndex(index)) return;
    pets_[size_t(index)].petData = record;
    rebuildListOrder();
}

int32_t CDlgPet::OnA2CPetJoinBattle(const uint8_t* message, uint32_t length) {
    if (game::records::refusedShort("CDlgPet::OnA2CPetJoinBattle", length, 3)) return -1;
    const int32_t index = message[2];
    if (index != kNoPet && !checkIndex(index)) {
        logError("[CDlgPet::OnA2CPetJoinBattle]: pet index %d is outside the list\r\n", index);
        return -1;
    }
    // During a battle the change is only noted; onBattleEnd applies it, so battle_ does not change
    // under a running fight through this message.
    if (theBattle().isInBattle()) {
        deferredBattle_ = index;
        return 0;
    }
    // Set before the portrait, skill window and speed bar are refreshed: updatePortraitPetInfo,
    // for one, reads battle_ and not the message.
    battle_ = index;
    if (index != kNoPet) {
        updatePortraitPetInfo();
        portrait()->ShowPetInfo(true);
    } else {
        portrait()->ShowPetInfo(false);
    }
    selectPet(select_, true, true);
    CDlgPetSkill::GetInstance()->setPet(battle_);
    if (CDlgSpeedBar::IsCreated()) CDlgSpeedBar::RefreshAll();
    refreshMapDots();
    return 0;
}

void CDlgPet::onBattleStart() {
    battleRunning_ = true;
    dialogLock_ = 1;
    refreshButtons();
    lockListCells(true);
    // Starts equal to battle_, so that without a message during the fight onBattleEnd finds no
    // difference and keeps the pet.
    deferredBattle_ = battle_;
}

void CDlgPet::onBattleEnd() {
    battleRunning_ = false;
    dialogLock_ = 0;
    lockListCells(false);
    // Applies what OnA2CPetJoinBattle held back. If pet 2 fought and kNoPet arrived meanwhile,
    // battle_ becomes kNoPet here and the portrait hides the pet; an index outside the list is
    // ignored.
    if (deferredBattle_ != battle_ && (deferredBattle_ == kNoPet || checkIndex(deferredBattle_))) {
        battle_ = deferredBattle_;
        updatePortraitPetInfo();
    }
    if (battle_ != kNoPet) selectPet(battle_, true, true);
    refreshList(listTop_);
    refreshButtons();
}

void CDlgPet::setBattleFromBattle(int32_t index, int32_t hp, int32_t hpMax, int32_t mp, int32_t mpMax) {
    if (!occupied(index)) {
        logError("[CDlgPet::setBattleFromBattle]: pet index %d is not in the list\r\n", index);
        return;
    }
    battle_ = index;
    // Both values move together, otherwise onBattleEnd would put the earlier pet back.
    // battlePetGone does the same with kNoPet.
    deferredBattle_ = index;
    tarrow::PetData& pet = pets_[size_t(index)].petData;
    pet._nHP = hp;
    pet._nMP = mp;
    // The maxima are not part of the pet record; they go into the extended data, where
    // updatePortraitPetInfo reads them back, so they must be set before it runs.
    SetExtDataValue("_nHPMax", index, hpMax);
    SetExtDataValue("_nMPMax", index, mpMax);
    updatePortraitPetInfo();
}

void CDlgPet::battlePetGone() {
    battle_ = kNoPet;
    deferredBattle_ = kNoPet;
    updatePortraitPetInfo();
}

void CDlgPet::setShowIndex(int32_t index) {
    // An index outside the list is taken as no pet on show.
    show_ = index == kNoPet || checkIndex(index) ? index : kNoPet;
    refreshButtons();
    refreshMapDots();
}

int32_t CDlgPet::OnA2CPetNameChange(int32_t index, const char* name) {
    if (!checkIndex(index)) {
        logError("[CDlgPet::OnA2CPetNameChange]: !checkPetIndex(cIndexInternal)\r\n");
        return -1;
    }
    if (pets_[size_t(index)].empty()) {
        logError("[CDlgPet::OnA2CPetNameChange]: _Pet[cIndexInternal].empty() == true\r\n");
        return -1;
    }
    // A null name is treated as empty, after which getPetName falls back to the name of the mob
    // kind.
    const std::string cut = cutName(name != nullptr ? name : "");
    if (name != nullptr && cut.size() != std::strlen(name))
        logError("[CDlgPet::OnA2CPetNameChange]: a name of %zu bytes is cut to %zu\r\n", std::strlen(name),
                 cut.size());
    char* field = pets_[size_t(index)].petData.name;
    // Zeroing the whole field removes the rest of a longer old name and leaves the terminator
    // after the new one, as the cut name is shorter than the field.
    std::memset(field, 0, kNameBytes);
    std::memcpy(field, cut.data(), cut.size());
    selectPet(index, true, true);
    return 0;
}

int32_t CDlgPet::OnA2CPetLearnSkill(const uint8_t* message, uint32_t length) {
    if (game::records::refusedShort("CDlgPet::OnA2CPetLearnSkill", length, 7)) return -1;
    const int32_t index = message[2];
    uint16_t skill = 0;
    // The skill id lies at the odd offset 3, so it is copied instead of being read through a
    // pointer. The index is byte 2, the level byte 5 and the skill place byte 6.
    std::memcpy(&skill, message + 3, 2);
    const uint8_t level = message[5];
    const int32_t place = message[6];
    if (!checkIndex(index) || place >= kSkillPlaces) {
        logError("[CDlgPet::OnA2CPetLearnSkill]: pet %d or skill place %d is outside the record\r\n", index, place);
        return -1;
    }
    tarrow::PetData& pet = pets_[size_t(index)].petData;
    pet.skillIds[place] = skill;
    pet.skillLevels[place] = level;
    // The skill window is updated only if it is open on this very pet, so that a page showing
    // another pet is not switched.
    if (CDlgPetSkill::IsShow() && CDlgPetSkill::GetInstance()->getPetIndex() == index)
        CDlgPetSkill::GetInstance()->setPet(index);
    selectPet(select_, true, true);
    std::string skillName;
    skillName = CDlgSkill::GetInstance()->GetSkillBaseInfo(skill, 1)._sName;
    game::ShowHintM("SUCCESS_PET_SKILL", getPetName(index), skillName);
    if (CDlgCompositeBox::IsShow()) CDlgCompositeBox::GetInstance()->showResultPet(index);
    return 0;
}

int32_t CDlgPet::OnA2CHomeUnlockPet(const uint8_t*, uint32_t length) {
    // The length is checked, but the content is not read: the message simply unlocks the cells of
    // all rows.
    if (length != 4) {
        logError("[CDlgPet::OnA2CHomeUnlockPet] a record of %u bytes is refused: it has 4.\r\n", length);
        return -1;
    }
    lockListCells(false);
    return 0;
}

// ---- the portrait -----------------------------------------------------------------------

int32_t CDlgPet::faithState(int32_t faith) {
    // The order of the tests matters, since the last return takes what is left: 800 gives 1, 700
    // gives 2, 650 gives 3 and 599 gives 4.
    if (faith >= kFaithHigh) return 1;
    if (faith >= kFaithShow) return 2;
    if (faith < kFaithLow) return 4;
    return 3;
}

int32_t CDlgPet::portraitFaithState() {
    // Without a battle pet the portrait gets the same state as for high faith.
    if (!hasBattlePet()) return 1;
    return faithState(pets_[size_t(battle_)].petData._wFaith.get());
}

void CDlgPet::updatePortraitFaith() { portrait()->SetPetMood(portraitFaithState()); }

void CDlgPet::updatePortraitPetInfo() {
    CDlgPortraitUser* own = portrait();
    if (battle_ == kNoPet || !checkIndex(battle_)) {
        own->ShowPetInfo(false);
        return;
    }
    own->ShowPetInfo(true);
    // The pet part is already visible at this point; for an empty slot its bars keep their earlier
    // values.
    if (pets_[size_t(battle_)].empty()) {
        logError("[CDlgPet::updatePortraitPetInfo]: _Pet[_nBattle].empty() == true\r\n");
        return;
    }
    const tarrow::PetData& pet = pets_[size_t(battle_)].petData;
    own->SetPetHP(pet._nHP.get(), getDataExtValue("_nHPMax", battle_));
    own->SetPetMP(pet._nMP.get(), getDataExtValue("_nMPMax", battle_));
    // The experience bar runs up to the table's amount for the pet's present level.
    own->SetPetExp(pet._nExp.get(), g_ExpTable.getExpInfo(pet._cLevel).exp);
    updatePortraitFaith();
}

// ---- the two requests the window completes ---------------------------------------------------

void CDlgPet::confirmAddPoint() {
    if (!occupied(select_)) return;
    // Eleven bytes: the id, the index and four 16-bit values in the order Str, Vit, Agi, Int. The
    // id 536 becomes the bytes 24 and 2.
    uint8_t request[11] = {uint8_t(kRequestAddPoint), uint8_t(kRequestAddPoint >> 8), uint8_t(select_)};
    // Taken from copy_, the dialog's working copy, and not from the stored record, which this
    // method leaves alone.
    const uint16_t values[4] = {copy_._wStr.get(), copy_._wVit.get(), copy_._wAgi.get(), copy_._wInt.get()};
    std::memcpy(request + 3, values, sizeof values);
    CClientNetIO_M::GetInstance().Send(request, sizeof request);
    luaSend2SA();
}

namespace {
// Request 209: the index and the new name, every byte after the name's
// end zero.
void sendRename(int32_t index, const std::string& name) {
    // 24 bytes are the id, the index and a name field of 21, so a name of 20 bytes still has a
    // zero after it.
    uint8_t request[24] = {uint8_t(kRequestRename), uint8_t(kRequestRename >> 8), uint8_t(index)};
    std::memcpy(request + 3, name.data(), std::min(name.size(), size_t(CDlgPet::kNameBytes - 1)));
    CClientNetIO_M::GetInstance().Send(request, sizeof request);
}
}  // namespace

// Checks the typed name and sends it. The stored name is not changed here; OnA2CPetNameChange
// writes it when the server reports the new one.
void CDlgPet::renamePet() {
    if (select_ == kNoPet) return;
    if (rename_) rename_->setEnable(false);
    std::string text;
    if (nameEdit_) {
        nameEdit_->setTextColor(200, 200, 200, 255, -1);
        // The focus is given up so that the edit field stops taking keys once the name is
        // submitted.
        if (auto* manager = nameEdit_->getManager(); manager != nullptr && nameEdit_->isFocused())
            manager->setFocus(nullptr);
        nameEdit_->prepareCaption();
        text = nameEdit_->getCaption();
    }
    // The limit counts bytes, not characters: ten double-byte characters fill the 20 allowed.
    if (text.empty() || text.size() > size_t(kNameBytes - 1)) {
        std::string message;
        const game::FormatArg args[] = {game::FormatArg(g_StringRes.GetString("NAME")), game::FormatArg(20)};
        if (game::formatChecked(g_StringRes.GetString("NAME_LEN_VALID"), args, 256, message) != game::FormatResult::Ok)
            message = g_StringRes.GetString("NAME_LEN_VALID");
        vexel::engine::CMsgBox::MsgBox(message.c_str(), "", 0, nullptr, 0, nullptr, 0, false, 0);
        return;
    }
    if (g_StringRes.checkFilter(text, true, true, true, true)) return;
    // An unchanged name costs no request. The comparison uses the displayed name, so typing the
    // mob kind's name for a pet without its own also sends nothing.
    if (text == getPetName(select_)) return;
    sendRename(select_, text);
}
