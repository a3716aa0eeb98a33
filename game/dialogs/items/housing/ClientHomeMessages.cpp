// The 23 housing messages: their handler classes, which register
// themselves with the dispatcher and go straight to the house model (no
// script handler sees these messages), and the model's operations.
//
// Every operation first checks the exact length; a message of another
// length, for another house, or naming a slot outside the boxes (0..89 for
// items, 0..9 for pets, 0..4 for feed places, 0..19 for the pet list, the
// inventory's capacity) is logged and changes nothing. An operation
// answers 1 when it applied the message and 0 otherwise; the handler class
// answers the negation of that, as the dispatcher's other users expect of
// these handlers.
#include <cstring>

#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/app/Hints.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/GameClock.h"
#include "game/data/ItemTexts.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/housing/ClientHome.h"
#include "game/dialogs/items/housing/HomeListener.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "netio/Dispatcher.h"
#include "netio/MsgQueue.h"

using game::housing::homeListener;
using game::items::infoOf;
using game::items::le16;
using game::items::le32;
using vexel::kernel::logError;
using vexel::kernel::logInfo;

namespace {

// The slot counts come from the house record itself, so the range checks follow the array sizes
// when the record changes.
constexpr int32_t kItemSlots = tarrow::HomeData::kItemSlots;
constexpr int32_t kPetSlots = tarrow::HomeData::kPetSlots;
constexpr int32_t kPetListSlots = 20;
constexpr uint8_t kFree = tarrow::HomeData::kFreePlace;

// Has to be the first step of an operation: the fixed offsets read afterwards are only inside the
// message because its length was matched exactly. A 6-byte message, for instance, just holds the
// 16-bit address at bytes 4 and 5.
bool lengthIs(const char* operation, uint32_t length, uint32_t expected) {
    if (length == expected) return true;
    logError("[ClientHome]%s:message length is error! (%u, not %u)\r\n", operation, length, expected);
    return false;
}

// The count is exclusive, so with 10 pet slots 9 passes and 10 is logged and refused. Slots index
// arrays directly afterwards, so this must come before the access.
bool slotIn(const char* operation, const char* what, int32_t slot, int32_t count) {
    if (slot >= 0 && slot < count) return true;
    logError("[ClientHome]%s: %s %d is out of range!\r\n", operation, what, slot);
    return false;
}


// An empty record has id 0 and stays silent without looking up any item data.
void playItemSound(const tarrow::Item& item) {
    if (item._nID != 0u) game::items::playSound(infoOf(item._nID).wSoundPick);
}

// Shows an effect on the player's character; without a running game or a user character it does
// nothing.
void userEffect(const char* name) {
    CGame* game = theView().peekGame();
    if (game != nullptr && game->GetUser() != nullptr) game->GetUser()->addEffect(name, 2);
}

// The records are copied as raw bytes, so a name may fill its whole array without a terminator.
// The last byte is overwritten with zero, which costs a full-length name its final character but
// keeps string reads inside the array.
void terminateNames(tarrow::HomeData& home) {
    for (tarrow::Item& item : home.items) item.name[sizeof item.name - 1] = '\0';
    for (tarrow::PetData& pet : home.pets) pet.name[sizeof pet.name - 1] = '\0';
}

// Feed places name box slots; one naming a slot outside the box is freed,
// so that no reader of the places indexes past the box.
void checkFeedPlaces(uint8_t* feed, const char* operation) {
    // kFree is tested first because it is a legal value that names no slot. With ten box slots a
    // place holding 9 stays, while one holding 10 is logged and becomes kFree.
    for (int32_t place = 0; place < tarrow::HomeData::kFeedPlaces; ++place) {
        if (feed[place] == kFree || feed[place] < kPetSlots) continue;
        logError("[ClientHome]%s: feed place %d names box slot %d!\r\n", operation, place, feed[place]);
        feed[place] = kFree;
    }
}

void showBox(const std::string& text) {
    vexel::engine::CMsgBox::MsgBox(text.c_str(), "", 0, nullptr, 0, nullptr, 0, false, 0);
}

// Takes the inventory slot whose content changed, not the box slot; deposit and withdrawal both
// call it last.
void materialsChanged(uint8_t slot) {
    homeListener().craftingItemsChanged();
    homeListener().disenchantSlotsChanged(slot, uint8_t(255));
}

}  // namespace

// Carries out the follow-up of a house operation for OnA2CHomeOperate and OnA2CQueryByOperate. The
// zone and time matter only to operation 4, and an unknown number is ignored.
void ClientHome::runOperation(uint32_t operation, uint32_t zone, int64_t time) {
    switch (operation) {
        case 1: homeListener().petBoxRefresh(true); break;
        case 2: homeListener().itemBoxShow(); break;
        case 3:
            // A missing HomeRestDlg table or beginGrow function ends the call quietly; only a
            // failing script is logged. The function gets no arguments, not even the table as
            // self. The rest effect below plays whatever the script does.
            vexel::kernel::guardedLuaCall("[HomeRestDlg::beginGrow]", [](lua_State* L) {
                lua_getglobal(L, "HomeRestDlg");
                if (!lua_istable(L, -1)) return;
                lua_getfield(L, -1, "beginGrow");
                if (!lua_isfunction(L, -1)) return;
                if (lua_pcall(L, 0, 0, 0) != 0) {
                    logError("[HomeRestDlg::beginGrow]: beginGrow error!\r\n");
                    vexel::kernel::logLuaCallError(L, "HomeRestDlg::beginGrow");
                }
            });
            userEffect("rest");
            break;
        case 4: {
            // Seconds until the next rest: last rest plus the zone's interval minus the present.
            // The box shows whole minutes, so 150 seconds left reads 2 and 59 reads 0.
            const int64_t left = time + int64_t(restInterval(zone)) - int64_t(GameClock::now());
            showBox(itemtexts::formatKey("ClientHome::OnA2CHomeOperate", 512, "HOME_PLAYER_NOREST",
                                               {int32_t(left / 60)}));
            break;
        }
        default: break;
    }
}

// Only shows a hint and leaves the house model alone. It answers 0 on each path, so handleHome
// returns true for this message.
int32_t ClientHome::OnA2CARent(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CARent", length, 6)) return 0;
    // Byte 2 is the cancel flag here, so the zone sits in byte 3, unlike the messages that carry
    // it in byte 2.
    if (m[2] != 0)
        game::ShowHint("HOME_CANCLERENT_SUCCEED");
    else
        game::ShowHintM("HOME_RENT_SUCCEED", getAddressText(m[3], le16(m + 4)));
    return 0;
}

// Replaces the whole house record. Old locks are dropped first because they belong to the previous
// contents. Names and feed places are put right before any listener reads them, and fed pets are
// locked before the pet box refreshes, so that it draws the new locks.
int32_t ClientHome::OnA2CQuery(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CQuery", length, 4 + sizeof(tarrow::HomeData))) return 0;
    itemLocks_.fill(0);
    petLocks_.fill(0);
    // A raw copy, so the layout of the house record has to match the message byte for byte; adding
    // a field to it changes the length expected here and in OnA2CQueryByOperate.
    std::memcpy(static_cast<void*>(&m_home), m + 4, sizeof m_home);
    terminateNames(m_home);
    checkFeedPlaces(m_home.feed, "OnA2CQuery");
    homeListener().itemBoxShowPage(0);
    lockFedPets();
    homeListener().petBoxRefresh(false);
    return 1;
}

// Changes the zone alone; the rest of the house record stays as it was.
int32_t ClientHome::OnA2CQueryZone(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CQueryZone", length, 12)) return 0;
    m_home._nZone = le32(m + 8);
    return 1;
}

// Moves an item inside the box, or swaps two when the target is occupied. When both slots are the
// same, no record changes, but the locks, the script call and the refreshes still run.
int32_t ClientHome::OnA2CMoveItem(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CMoveItem", length, 8)) return 0;
    const uint8_t zone = m[2];
    const uint16_t address = le16(m + 4);
    if (!isOwnHouse(zone, address)) {
        logError("[ClientHome]OnA2CMoveItem: HomeAdress is error!\r\n");
        return 0;
    }
    const int32_t from = m[6];
    const int32_t to = m[7];
    if (!slotIn("OnA2CMoveItem", "box slot", from, kItemSlots) || !slotIn("OnA2CMoveItem", "box slot", to, kItemSlots))
        return 0;
    tarrow::Item& source = m_home.items[from];
    tarrow::Item& target = m_home.items[to];
    // Any answer naming the slots ends the move's wait, also one that does
    // not fit.
    homeListener().itemBoxMoveAnswered(from, to);
    if (source._nID == 0u) return 0;
    if (from != to) {
        // The copy is needed because the source slot is overwritten before the target is written.
        // Each record also carries its own slot number, which must follow it. Moving 3 to 7 with
        // both filled leaves the old item 7 in slot 3 with _cSlot 3, and the old item 3 in slot 7
        // with _cSlot 7.
        const tarrow::Item moved = source;
        if (target._nID != 0u) {
            source = target;
            source._cSlot = uint8_t(from);
        } else {
            // An emptied slot gets a fresh record but keeps its slot number, as the occupied ones
            // do.
            source = tarrow::Item{};
            source._cSlot = uint8_t(from);
        }
        target = moved;
        target._cSlot = uint8_t(to);
    }
    // The scripts keep their own item manager; it is told about the move after the records have
    // changed.
    game::callItemManager("HomeMgr::onA2MMoveItem", "moveHomeItem", {zone, address, from, to});
    playItemSound(target);
    setItemLocked(from, false);
    setItemLocked(to, false);
    homeListener().itemBoxRefreshSlot(from);
    homeListener().itemBoxRefreshSlot(to);
    return 1;
}

// Moves an inventory item into an empty box slot. The message holds only the two slot numbers, so
// the record itself is taken from the client's inventory.
int32_t ClientHome::OnA2CDepositItem(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CDepositItem", length, 8)) return 0;
    const uint8_t zone = m[2];
    const uint16_t address = le16(m + 4);
    if (!isOwnHouse(zone, address)) {
        logError("[ClientHome]OnA2CDepositItem: HomeAdress is error!\r\n");
        return 0;
    }
    const int32_t from = m[6];
    const int32_t box = m[7];
    CDlgItem* items = CDlgItem::GetInstance();
    if (!slotIn("OnA2CDepositItem", "box slot", box, kItemSlots) ||
        !slotIn("OnA2CDepositItem", "inventory slot", from, items->getCapacity()))
        return 0;
    // Any answer naming the slot ends its wait, also one that does not fit.
    items->unlockSlot(from, CDlgItem::LockOwner::Home);
    homeListener().itemBoxDepositAnswered(from, box);
    tarrow::Item* carried = items->getItem(from);
    // Unlike a move inside the box, a deposit never swaps: an empty inventory slot or an occupied
    // box slot leaves both records alone.
    if (carried == nullptr || carried->_nID == 0u || m_home.items[box]._nID != 0u) return 0;
    // Called while the item is still in the inventory record; the withdrawal below calls its
    // script after the records have changed.
    game::callItemManager("ClientHome::OnA2CDepositItem", "moveItemToHome", {zone, address, from, box});
    // The copy must come before the inventory record is cleared, and its slot number is then
    // changed from the inventory slot to the box slot.
    m_home.items[box] = *carried;
    m_home.items[box]._cSlot = uint8_t(box);
    *carried = tarrow::Item{};
    carried->_cSlot = uint8_t(from);
    playItemSound(m_home.items[box]);
    items->refreshSlot(from);
    homeListener().itemBoxRefreshSlot(box);
    materialsChanged(uint8_t(from));
    return 1;
}

// Brings an item from the box to the inventory. The new inventory record is the one in the
// message, starting at byte 6, and not the copy held in the box; the slot numbers follow at bytes
// 63 and 64.
int32_t ClientHome::OnA2CWithdrawItem(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CWithdrawItem", length, 66)) return 0;
    const uint8_t zone = m[2];
    const uint16_t address = le16(m + 4);
    if (!isOwnHouse(zone, address)) {
        logError("[ClientHome]OnA2CWithdrawItem: HomeID is error!\r\n");
        return 0;
    }
    const int32_t box = m[63];
    const int32_t to = m[64];
    CDlgItem* items = CDlgItem::GetInstance();
    if (!slotIn("OnA2CWithdrawItem", "box slot", box, kItemSlots) ||
        !slotIn("OnA2CWithdrawItem", "inventory slot", to, items->getCapacity()))
        return 0;
    // Any answer naming the box slot ends the withdrawal's wait (its box
    // slot and the inventory slot it reserved), also a refusal.
    setItemLocked(box, false);
    homeListener().itemBoxWithdrawAnswered(box);
    homeListener().itemBoxRefreshSlot(box);
    tarrow::Item* slot = items->getItem(to);
    // The inventory slot must exist and be empty, otherwise both records stay and only the wait
    // has ended.
    if (slot == nullptr || slot->_nID != 0u) return 0;
    std::memcpy(static_cast<void*>(slot), m + 6, sizeof(tarrow::Item));
    slot->name[sizeof slot->name - 1] = '\0';
    // The slot number inside the received record is replaced by the slot it was stored in, so the
    // two always agree.
    slot->_cSlot = uint8_t(to);
    m_home.items[box] = tarrow::Item{};
    m_home.items[box]._cSlot = uint8_t(box);
    game::callItemManager("ClientHome::OnA2CWithdrawItem", "moveHomeToItem", {zone, address, box, to});
    playItemSound(*slot);
    items->refreshSlot(to);
    setItemLocked(box, false);
    homeListener().itemBoxRefreshSlot(box);
    materialsChanged(uint8_t(to));
    return 1;
}

// Pet counterpart of OnA2CMoveItem: it moves, or swaps when the target is occupied, but calls no
// script and plays no sound.
int32_t ClientHome::OnA2CMovePet(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CMovePet", length, 8)) return 0;
    if (!isOwnHouse(m[2], le16(m + 4))) {
        logError("[ClientHome]OnA2CMovePet:HomeAddress is error!\r\n");
        return 0;
    }
    const int32_t from = m[6];
    const int32_t to = m[7];
    if (!slotIn("OnA2CMovePet", "box slot", from, kPetSlots) || !slotIn("OnA2CMovePet", "box slot", to, kPetSlots))
        return 0;
    // Both slots are unlocked before the source is checked, so an answer for an empty source still
    // releases them.
    setPetLocked(from, false);
    setPetLocked(to, false);
    tarrow::PetData& source = m_home.pets[from];
    tarrow::PetData& target = m_home.pets[to];
    if (source.petId == 0u) return 0;
    if (from != to) {
        // Saved first, since the source is overwritten next. Both outcomes then share the _cPos
        // assignment, so swapped and cleared records alike carry their slot number.
        const tarrow::PetData moved = source;
        if (target.petId != 0u)
            source = target;
        else
            source = tarrow::PetData{};
        source._cPos = uint8_t(from);
        target = moved;
        target._cPos = uint8_t(to);
    }
    homeListener().petBoxRefreshSlot(from);
    homeListener().petBoxRefreshSlot(to);
    return 1;
}

// Moves a pet from the pet list into an empty box slot. The pet list isn't part of the house
// model, so it is read and changed through the home listener.
int32_t ClientHome::OnA2CDepositPet(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CDepositPet", length, 8)) return 0;
    if (!isOwnHouse(m[2], le16(m + 4))) {
        logError("[ClientHome]OnA2CDepositPet:HomeAddress is error!\r\n");
        return 0;
    }
    const int32_t index = m[6];
    const int32_t box = m[7];
    if (!slotIn("OnA2CDepositPet", "pet-list slot", index, kPetListSlots) ||
        !slotIn("OnA2CDepositPet", "box slot", box, kPetSlots))
        return 0;
    setPetLocked(box, false);
    tarrow::PetData record{};
    // petListRecord fills the local copy and answers whether there was a pet; nothing has changed
    // yet when it fails.
    if (!homeListener().petListRecord(index, record)) {
        logError("[ClientHome]OnA2CDepositPet: pet-list slot %d is empty!\r\n", index);
        return 0;
    }
    if (m_home.pets[box].petId != 0u) return 0;
    m_home.pets[box] = record;
    m_home.pets[box]._cPos = uint8_t(box);
    // The pet leaves the list only after the box holds its copy; the checks above return earlier,
    // so a refused deposit keeps it in the list.
    homeListener().petListRemove(index);
    homeListener().petBoxRefreshSlot(box);
    return 1;
}

// Puts the pet record from the message, starting at byte 8, into the pet list and empties the box
// slot. The box must hold a pet, but its own copy is discarded in favour of the received one.
int32_t ClientHome::OnA2CWithdrawPet(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CWithdrawPet", length, 104)) return 0;
    if (!isOwnHouse(m[2], le16(m + 4))) {
        logError("[ClientHome]OnA2CWithdrawPet:HomeAdress is error!\r\n");
        return 0;
    }
    const int32_t box = m[6];
    const int32_t index = m[7];
    if (!slotIn("OnA2CWithdrawPet", "box slot", box, kPetSlots) ||
        !slotIn("OnA2CWithdrawPet", "pet-list slot", index, kPetListSlots))
        return 0;
    setPetLocked(box, false);
    if (m_home.pets[box].petId == 0u) return 0;
    tarrow::PetData record;
    std::memcpy(static_cast<void*>(&record), m + 8, sizeof record);
    record.name[sizeof record.name - 1] = '\0';
    // The record now belongs to the list, so its position becomes the list index and no longer the
    // box slot.
    record._cPos = uint8_t(index);
    homeListener().petListWrite(index, static_cast<const tarrow::PetData&>(record));
    m_home.pets[box] = tarrow::PetData{};
    m_home.pets[box]._cPos = uint8_t(box);
    homeListener().petBoxRefreshSlot(box);
    homeListener().petListShowSlot(index);
    return 1;
}

// Sets or clears one feed place and keeps the pet's lock in step with it. With box slot 4, place 1
// and byte 8 non-zero, feed[1] becomes 4 and pet 4 is locked; with byte 8 zero, feed[1] becomes
// kFree and pet 4 is unlocked.
int32_t ClientHome::OnA2CSetPetFeed(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CSetPetFeed", length, 10)) return 0;
    if (!isOwnHouse(m[2], le16(m + 4))) {
        logError("[ClientHome]OnA2CSetPetFeed:Home ID is error!\r\n");
        return 0;
    }
    const int32_t box = m[6];
    const int32_t place = m[7];
    if (!slotIn("OnA2CSetPetFeed", "box slot", box, kPetSlots) ||
        !slotIn("OnA2CSetPetFeed", "feed place", place, tarrow::HomeData::kFeedPlaces))
        return 0;
    const bool on = m[8] != 0;
    setPetLocked(box, on);
    m_home.feed[place] = on ? uint8_t(box) : kFree;
    homeListener().petBoxRefresh(false);
    return 1;
}

int32_t ClientHome::OnA2CPetEnergyChange(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CPetEnergyChange", length, 12)) return 0;
    // The energy pool is the player's, whichever house the message names.
    m_home._nPetEnergy = int32_t(le32(m + 8));
    // Plays before the house is checked, so the effect shows for another house too. The check
    // below decides only about the refresh and the answer.
    userEffect("vip01");
    if (!isOwnHouse(m[2], le16(m + 4))) {
        logError("[ClientHome]OnA2CPetEnergyChange:Home ID is error!\r\n");
        return 0;
    }
    homeListener().petBoxRefreshEnergy();
    return 1;
}

// In contrast to the current energy, the maximum belongs to the house and is stored only when the
// message names the player's own.
int32_t ClientHome::OnA2CMaxEnergyChange(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CMaxEnergyChange", length, 12)) return 0;
    userEffect("vip01");
    if (!isOwnHouse(m[2], le16(m + 4))) {
        logError("[ClientHome]OnA2CMaxEnergyChange:Home ID is error!\r\n");
        return 0;
    }
    m_home._nPetEnergyMax = int32_t(le32(m + 8));
    homeListener().petBoxRefreshEnergy();
    return 1;
}

int32_t ClientHome::OnA2CAddItemSlot(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CAddItemSlot", length, 12)) return 0;
    userEffect("vip01");
    if (!isOwnHouse(m[2], le16(m + 4))) {
        logError("[ClientHome]OnA2CAddItemSlot:Home ID is error!\r\n");
        return 0;
    }
    // The byte is the new total, not the number of slots added. The item box then goes back to its
    // first page.
    m_home._nItemMax = m[8];
    homeListener().itemBoxShowPage(0);
    return 1;
}

int32_t ClientHome::OnA2CAddPetSlot(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CAddPetSlot", length, 12)) return 0;
    userEffect("vip01");
    if (!isOwnHouse(m[2], le16(m + 4))) {
        logError("[ClientHome]OnA2CAddPetSlot:Home ID is error!\r\n");
        return 0;
    }
    // Also a new total; the whole pet box is refreshed because the number of usable slots has
    // changed.
    m_home._nPetMax = m[8];
    homeListener().petBoxRefresh(false);
    return 1;
}

// Shows byte 2 as a number in a hint. The rent balance in the model is not touched here.
int32_t ClientHome::OnA2CPayRental(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CPayRental", length, 4)) return 0;
    game::ShowHintM("HOME_PAY_WEEK_INFO", int32_t(m[2]));
    return 1;
}

// Forgets the cached details of the house, so createKeyPrompt no longer shows them for a key and
// has to query again. Like OnA2CARent it answers 0 even after showing its hint.
int32_t ClientHome::OnA2CChangeLock(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CChangeLock", length, 6)) return 0;
    dropHomeInfo(m[2], le16(m + 4));
    game::ShowHintM("HOME_CHANGE_LOCK", getAddressText(m[2], le16(m + 4)));
    return 0;
}

// Replaces the pet half of the house record: energy, pets, feed places and feeding time. Bytes 16
// to 975 hold the ten pet records of 96 bytes each, and the feed places start at 976. The items
// and their locks stay.
int32_t ClientHome::OnA2CHomeFreshPetBox(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CHomeFreshPetBox", length, 992)) return 0;
    if (!isOwnHouse(m[2], le16(m + 4))) {
        logError("[ClientHome]OnA2CHomeFreshPetBox:Home ID is error!\r\n");
        return 0;
    }
    m_home._nPetEnergy = int32_t(le32(m + 8));
    m_home._nPetEnergyMax = int32_t(le32(m + 12));
    std::memcpy(static_cast<void*>(m_home.pets), m + 16, sizeof m_home.pets);
    std::memcpy(m_home.feed, m + 976, sizeof m_home.feed);
    m_home._nLastFeedPet = le32(m + 984);
    m_home.unread6160 = le32(m + 988);
    terminateNames(m_home);
    // Has to run before lockFedPets, so that locking works from places that name real box slots.
    checkFeedPlaces(m_home.feed, "OnA2CHomeFreshPetBox");
    lockFedPets();
    homeListener().petBoxRefresh(false);
    // Tells the player when the refreshed energy is used up; a negative value counts as empty too.
    if (getPetEnergy() <= 0) showBox(g_StringRes.GetString("HOME_STOP_FEEDPET"));
    return 1;
}

int32_t ClientHome::OnA2CHomeOperate(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CHomeOperate", length, 24)) return 0;
    // The time comes as two little-endian 32-bit halves, low half first. The high half is widened
    // before the shift, because shifting a 32-bit value by 32 is undefined.
    const int64_t time = int64_t(uint64_t(le32(m + 8)) | (uint64_t(le32(m + 12)) << 32));
    if (isOwnHouse(m[2], le16(m + 4)))
        m_home.lastRest = uint32_t(time);
    else
        logError("[ClientHome]OnA2CHomeOperate:Home ID is error!\r\n");
    // Runs whichever house was named; the house check above only decides whether the last rest
    // time is stored. That field keeps the low 32 bits, while the operation gets the full time.
    runOperation(le32(m + 16), m[2], time);
    return 1;
}

// Only picks a hint: a non-zero byte 7 shows HOME_PLAYER_SETUSE, zero shows HOME_PLAYER_SETSALE.
// The house model stays unchanged.
int32_t ClientHome::OnA2CSetSale(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CSetSale", length, 10)) return 0;
    const std::string address = getAddressText(m[2], le16(m + 4));
    game::ShowHintM(m[7] != 0 ? "HOME_PLAYER_SETUSE" : "HOME_PLAYER_SETSALE", address);
    return 1;
}

// Answer to the query that createKeyPrompt sends. The house details start at byte 4, the valid
// flag is byte 48 and the inventory slot byte 49.
int32_t ClientHome::OnA2CHomeKeyFunc(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CHomeKeyFunc", length, 52)) return 0;
    tarrow::HomeQueryInfo info;
    std::memcpy(static_cast<void*>(&info), m + 4, sizeof info);
    const uint8_t valid = m[48];
    const uint8_t slot = m[49];
    // A key reported as not valid loses its stamp, so its next prompt shows it as invalid instead
    // of sending another query. Slot 255 means no inventory item is named, so nothing is cleared.
    if (valid == 0 && slot != 255) {
        CDlgItem* items = CDlgItem::GetInstance();
        if (!slotIn("OnA2CHomeKeyFunc", "inventory slot", slot, items->getCapacity())) return 0;
        tarrow::Item* key = items->getItem(slot);
        if (key != nullptr && key->_nID != 0u) game::items::setField32(*key, game::items::kOffsetKeyStamp, 0);
    }
    // Stored for a key that is not valid as well. A slot beyond the inventory's capacity returns
    // before this and caches nothing.
    updateHomeInfo(info);
    if (vexel::engine::CDlgPrompt::IsCreated()) {
        vexel::engine::Widget* target = vexel::engine::CDlgPrompt::GetInstance()->getTarget();
        // Marks the dialog that owns the prompt's target as dirty, so that an open key prompt can
        // replace its waiting line with the details just stored.
        if (vexel::engine::CDlgBase* owner = vexel::engine::CDlgBase::ownerOf(target)) owner->_bPromptDirty = true;
    }
    return 1;
}

// Receives a whole house record followed by an operation byte, then runs that operation on the new
// data. It refreshes no box itself; what appears depends on runOperation.
int32_t ClientHome::OnA2CQueryByOperate(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CQueryByOperate", length, 4 + sizeof(tarrow::HomeData) + 4)) return 0;
    std::memcpy(static_cast<void*>(&m_home), m + 4, sizeof m_home);
    terminateNames(m_home);
    checkFeedPlaces(m_home.feed, "OnA2CQueryByOperate");
    // The zone and last rest time are read after the copy, so they come from the record that has
    // just arrived.
    runOperation(m[4 + sizeof(tarrow::HomeData)], getZone(), int64_t(getLastRest()));
    return 1;
}

// Replaces a single item slot. The address takes 32 bits here instead of 16, and a message for
// another house is dropped without a log line.
int32_t ClientHome::OnA2CHomeFreshItemBox(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CHomeFreshItemBox", length, 68)) return 0;
    const uint8_t zone = m[2];
    const uint32_t address = le32(m + 4);
    if (!isOwnHouse(zone, address)) return 0;
    const int32_t box = m[65];
    if (!slotIn("OnA2CHomeFreshItemBox", "box slot", box, kItemSlots)) return 0;
    std::memcpy(static_cast<void*>(&m_home.items[box]), m + 8, sizeof(tarrow::Item));
    m_home.items[box].name[sizeof m_home.items[box].name - 1] = '\0';
    // Clears the locks of all item slots, not just the one refreshed.
    itemLocks_.fill(0);
    // An id of 0 means the slot has become empty, and the script's item manager is told to delete
    // its entry.
    if (m_home.items[box]._nID == 0u)
        game::callItemManager("ClientHome::OnA2CHomeFreshItemBox", "delHomeItem",
                              {zone, int32_t(address), box});
    homeListener().itemBoxRefreshSlot(box);
    return 1;
}

// Replaces one pet slot and all feed places. The pet record comes first, at byte 2, and its 96
// bytes put the zone at 98, followed by the address at 100, the box slot at 104 and the feed
// places at 105.
int32_t ClientHome::OnA2CHomeFreshPetBoxPos(const uint8_t* m, uint32_t length) {
    if (!lengthIs("OnA2CHomeFreshPetBoxPos", length, 112)) return 0;
    if (!isOwnHouse(m[98], le32(m + 100))) return 0;
    const int32_t box = m[104];
    if (!slotIn("OnA2CHomeFreshPetBoxPos", "box slot", box, kPetSlots)) return 0;
    std::memcpy(static_cast<void*>(&m_home.pets[box]), m + 2, sizeof(tarrow::PetData));
    m_home.pets[box].name[sizeof m_home.pets[box].name - 1] = '\0';
    m_home.pets[box]._cPos = uint8_t(box);
    std::memcpy(m_home.feed, m + 105, sizeof m_home.feed);
    checkFeedPlaces(m_home.feed, "OnA2CHomeFreshPetBoxPos");
    // The feed places have just been replaced, so the locks are set again before the refresh draws
    // them.
    lockFedPets();
    homeListener().petBoxRefresh(false);
    return 1;
}

// --- the handler classes ----------------------------------------------------------------------

namespace {

// Shared body of the handlers. The operation is a template argument, so each handler class gets
// its own instance with a direct call. The result is true when the operation answered 0.
template <int32_t (ClientHome::*Operation)(const uint8_t*, uint32_t)>
bool handleHome(const char* name, uint16_t id, vexel::netio::NetInfo* connection, const uint8_t* message,
                uint32_t* length) {
    logInfo("receive packet:%s(%d)(0x%x)\r\n", name, int(id), unsigned(reinterpret_cast<uintptr_t>(connection)));
    // The mask keeps only the size bits of the length word. Without a length the size is 0, which
    // the operation's length check then refuses.
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    if (message == nullptr) return false;
    return (ClientHome::GetInstance().*Operation)(message, size) == 0;
}

// The housing ids pass the table's first size; it takes the family's whole
// range at once, before the first handler below registers (growing during
// static initialisation would log before the logger can run).
const bool g_homeTableSized = [] {
    // Static objects in one source file are built in the order they are written, so this must stay
    // above the HOME_MSG rows. The highest id used below is 918, which fits in 1024.
    vexel::netio::rvNMsgDispatcher::GetProcedurerTable().grow(1024);
    return true;
}();

}  // namespace

// Defines a handler class and one static instance of it. The constructor registers its own address
// under the id, so the object needs static lifetime to stay valid for the dispatcher. The name is
// turned into a string for the packet log line.
#define HOME_MSG(name, id, operation)                                                                          \
    struct rvNMsgProcedurer_##name : vexel::netio::rvNMsgProcedurer {                                           \
        rvNMsgProcedurer_##name() { vexel::netio::rvNMsgDispatcher::registerProcedurer(id, this); }             \
        bool OnMessage(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t* length) override { \
            return handleHome<&ClientHome::operation>(#name, id, connection, message, length);                  \
        }                                                                                                       \
    };                                                                                                          \
    static rvNMsgProcedurer_##name g_rvNMsgProcedurer_##name;

// A new housing message takes one row here and an operation with the same signature. Keep its id
// below 1024, the size the table was grown to, or registering it may grow the table during static
// initialisation.
HOME_MSG(GMA2C_HOME_RENT, 820, OnA2CARent)
HOME_MSG(GMA2C_HOME_QUERY, 824, OnA2CQuery)
HOME_MSG(GMA2C_HOME_QUERYZONE, 828, OnA2CQueryZone)
HOME_MSG(GMA2C_HOME_MOVEITEM, 832, OnA2CMoveItem)
HOME_MSG(GMA2C_HOME_DEPOSITITEM, 836, OnA2CDepositItem)
HOME_MSG(GMA2C_HOME_WITHDRAWITEM, 840, OnA2CWithdrawItem)
HOME_MSG(GMA2C_HOME_MOVEPET, 844, OnA2CMovePet)
HOME_MSG(GMA2C_HOME_DEPOSITPET, 848, OnA2CDepositPet)
HOME_MSG(GMA2C_HOME_WITHDRAWPET, 852, OnA2CWithdrawPet)
HOME_MSG(GMA2C_HOME_SETFEEDPET, 856, OnA2CSetPetFeed)
HOME_MSG(GMA2C_HOME_ENERGYCHANGE, 860, OnA2CPetEnergyChange)
HOME_MSG(GMA2C_HOME_ENERGYMAXCHANGE, 864, OnA2CMaxEnergyChange)
HOME_MSG(GMA2C_HOME_ADDITEMSLOT, 868, OnA2CAddItemSlot)
HOME_MSG(GMA2C_HOME_ADDPETSLOT, 872, OnA2CAddPetSlot)
HOME_MSG(GMA2C_HOME_PAYRENTAL, 876, OnA2CPayRental)
HOME_MSG(GMA2C_HOME_CHANGELOCK, 881, OnA2CChangeLock)
HOME_MSG(GMA2C_HOME_FRESHPETBOX, 886, OnA2CHomeFreshPetBox)
HOME_MSG(GMA2C_HOME_OPERATE, 894, OnA2CHomeOperate)
HOME_MSG(GMA2C_HOME_SETSALE, 898, OnA2CSetSale)
HOME_MSG(GMA2C_HOME_KEY_FUNC, 901, OnA2CHomeKeyFunc)
HOME_MSG(GMA2C_HOME_QUREYBYOPERATE, 914, OnA2CQueryByOperate)
HOME_MSG(GMA2C_HOME_FRESHITEMBOX, 916, OnA2CHomeFreshItemBox)
HOME_MSG(GMA2C_HOME_FRESHPETBOXPOS, 918, OnA2CHomeFreshPetBoxPos)
