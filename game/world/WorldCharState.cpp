// What the game server tells the world about the state of players: their
// property values, action state, PK timers, suits, switch words and
// equipment, the team portraits' attribute changes, and the bank's
// contents. Each record goes to the own player's data (the equipment
// dialog's, through the game's run-time tables) or to the other player's character.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/Item.h"
#include "game/world/Game.h"
#include "game/world/RecordFields.h"
#include "game/dialogs/items/DlgBank.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgInfoCard.h"
#include "game/dialogs/social/team/DlgTeam.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "netio/Wire.h"

using game::records::readMpid;
using game::records::readU64;
using vexel::kernel::logError;
using vexel::kernel::rvMPID;
namespace netio = vexel::netio;

namespace {

// Most handlers here follow one path: test the length, find the player whose object id stands at
// bytes 2 to 9, then apply the values after it. The player's kind decides where they go, the
// user's data or dialog or another player's character. Equipment changes also tell the scripts
// whose items change and let the info card follow. The bank and portrait handlers look up no
// player and pass their bytes to a dialog.
constexpr uint32_t kIdBytes = 2 + 8;  // message id, object id
// Two 64-bit values follow the ids: 10 + 8 + 8 = 26 bytes, and OnA2CPKBufRefresh takes no other
// length.
constexpr uint32_t kPkRefreshBytes = kIdBytes + 8 + 8;
// The item begins at 10 + 1 + 1 + 2 = 14. Its length word is at byte 12, after the inventory slot
// at 10 and a byte that is not read here.
constexpr uint32_t kEquipHeadBytes = kIdBytes + 1 + 1 + 2;
// Bits 17 to 28 of the first switch word choose the shown look's parts.
constexpr uint32_t kSuitSwitchMask = 0x1FFE0000u;
constexpr int32_t kStateNpcDialog = 2;

// Gives the failure result itself, so that a handler can log and leave in one return statement.
int32_t refuse(const char* caller, uint32_t length) {
    logError("[%s] a record of %u bytes is refused.\r\n", caller, length);
    return -1;
}

// The user counts as a player too; null gives false.
bool isPlayerKind(const CClientCharBase* character) {
    return character != nullptr &&
           (character->GetCharType() == CHARTYPE_PLAYER || character->GetCharType() == CHARTYPE_USER);
}

// Reads bytes 2 to 9, so the caller must have tested for kIdBytes first. Null stands both for an
// id the world does not know and for a character that is no player; the kind test is what makes
// the cast valid.
CClientCharPlayer* findPlayerOf(const CGame& world, const uint8_t* message) {
    CClientCharBase* found = world.FindPlayer(readMpid(message + 2));
    return isPlayerKind(found) ? static_cast<CClientCharPlayer*>(found) : nullptr;
}

// ItemManager.setUpdateEquipPlayerDBID(dbid) before an equipment change of
// a player; a failure is logged under caller and the change goes on.
void tellEquipPlayer(const char* caller, int32_t dbid) {
    // If the ItemManager table or its function is missing, the call is left out without a log
    // line; an error raised by the function is logged.
    vexel::kernel::guardedLuaCall(caller, [&](lua_State* L) {
        lua_getglobal(L, "ItemManager");
        if (!lua_istable(L, -1)) return;
        lua_getfield(L, -1, "setUpdateEquipPlayerDBID");
        if (!lua_isfunction(L, -1)) return;
        lua_pushnumber(L, dbid);
        if (lua_pcall(L, 1, 0, 0) != 0) vexel::kernel::logLuaCallError(L, caller);
    });
}

}  // namespace

// An unknown player is a failure here, but a record about another player is accepted with 0 and
// its values are not used.
int32_t CGame::OnA2CPlayerPropertyInteger(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kIdBytes) return refuse("CGame::OnA2CPlayerPropertyInteger", length);
    CClientCharPlayer* player = findPlayerOf(*this, message);
    if (player == nullptr) return -1;
    // Only the own player's data keeps these values.
    if (player->GetCharType() == CHARTYPE_USER)
        CDlgEquip::GetInstance()->setProperties(message, length);
    return 0;
}

// The state is the four-byte integer at byte 10, hence the minimum of 14 bytes. An unknown player
// still gives 0.
int32_t CGame::OnA2CPlayerState1(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kIdBytes + 4) return refuse("CGame::OnA2CPlayerState1", length);
    if (CClientCharPlayer* player = findPlayerOf(*this, message))
        player->setState(game::records::readInt(message + kIdBytes));
    return 0;
}

// The length must match exactly, not merely suffice. Success is 1 here, while many of the other
// handlers return 0.
int32_t CGame::OnA2CPKBufRefresh(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length != kPkRefreshBytes) return refuse("CGame::OnA2CPKBufRefresh", length);
    CClientCharPlayer* player = findPlayerOf(*this, message);
    if (player == nullptr) return -1;
    const uint64_t left[2] = {readU64(message + kIdBytes), readU64(message + kIdBytes + 8)};
    player->setPkSecondsLeft(left);
    return 1;
}

int32_t CGame::OnA2CEquipChange(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kIdBytes + 1) return refuse("CGame::OnA2CEquipChange", length);
    const uint8_t suit = message[kIdBytes];
    // The suit picks the set of part + 12 * suit: only sets 0 and 1 exist.
    if (suit > 1) {
        // Part 3 of suit 1 is 3 + 12 * 1 = 15; a suit of 2 would start at 24, past both sets.
        logError("[CGame::OnA2CEquipChange] suit %u does not exist.\r\n", suit);
        return -1;
    }
    if (CClientCharPlayer* player = findPlayerOf(*this, message)) {
        // For the user, the equipment dialog changes its set along with the character, if the
        // dialog exists. Another player has just the character to change.
        if (player->GetCharType() == CHARTYPE_USER) {
            player->setSuit(suit);
            if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->switchSet(suit, true);
        } else {
            player->setSuit(suit, true, true);
        }
    }
    CDlgInfoCard::followEquipmentChange();
    return 0;
}

int32_t CGame::OnA2CPlayerSetSwitch(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kIdBytes + 8) return refuse("CGame::OnA2CPlayerSetSwitch", length);
    CClientCharPlayer* player = findPlayerOf(*this, message);
    if (player == nullptr) return 1;
    // Read before setSwitches replaces it, since the comparison at the end needs the old words.
    const uint64_t before = player->getSwitches();
    const uint64_t after = readU64(message + kIdBytes);
    // The own player's data and the equipment dialog take the words too.
    player->setSwitches(after);
    const rvMPID id = readMpid(message + 2);
    if (id != rvMPID()) CDlgInfoCard::followEquipmentChange();
    // The exclusive or leaves the bits that changed. If bit 17 goes from 1 to 0, the result is
    // 0x20000, which lies in the mask, so the current suit is set again to renew the look. A
    // change in bit 3 alone gives 8, outside the mask, and the look stays.
    if (((static_cast<uint32_t>(before) ^ static_cast<uint32_t>(after)) & kSuitSwitchMask) != 0)
        player->setSuit(player->getSuit(), true, true);
    return 1;
}

// Everything is tested before the player changes: the head's length, the item's length, the
// player, the unpacking and the slot. A record refused at one of these steps leaves the equipment
// as it was.
int32_t CGame::OnA2CItemEquip(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kEquipHeadBytes) return refuse("CGame::OnA2CItemEquip", length);
    const uint32_t itemBytes = netio::getLE16(message + kIdBytes + 2);
    // Written as a subtraction, which cannot wrap because the length is at least 14 here. A record
    // of 100 bytes can hold an item of up to 86; spare bytes after the item are accepted.
    if (itemBytes > length - kEquipHeadBytes) return refuse("CGame::OnA2CItemEquip", length);
    CClientCharPlayer* player = findPlayerOf(*this, message);
    if (player == nullptr) return 0;
    // The item's slot byte names the equipment slot; the message's byte is
    // the inventory slot it came from (the own player's concern).
    const uint8_t inventorySlot = message[kIdBytes];
    // The record is read whole before anything changes.
    tarrow::Item item{};
    // A result of 0 means that the item could not be read.
    if (tarrow::Item::unpack(item, message + kEquipHeadBytes, itemBytes, true) == 0) {
        logError("[CGame::OnA2CItemEquip] the item of %u bytes cannot be read.\r\n", itemBytes);
        return -1;
    }
    // The slot comes out of the unpacked item, so it can be tested only now, and it must be before
    // equipItem uses it.
    if (item._cSlot >= CClientCharBase::kEquipSlots) {
        logError("[CGame::OnA2CItemEquip] equipment slot %u does not exist.\r\n", item._cSlot);
        return -1;
    }
    tellEquipPlayer("[CGame::OnA2CItemEquip]", player->DBID());
    player->equipItem(item, inventorySlot);
    CDlgInfoCard::followEquipmentChange();
    return 0;
}

// Here the equipment slot is in the message itself, at byte 10, and can be tested before anything
// else is done. Byte 11 goes on to unequipItem as it is.
int32_t CGame::OnA2CItemUnequip(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kIdBytes + 2) return refuse("CGame::OnA2CItemUnequip", length);
    CClientCharPlayer* player = findPlayerOf(*this, message);
    if (player == nullptr) return 0;
    const uint8_t slot = message[kIdBytes];
    if (slot >= CClientCharBase::kEquipSlots) {
        logError("[CGame::OnA2CItemUnequip] equipment slot %u does not exist.\r\n", slot);
        return -1;
    }
    tellEquipPlayer("CGame::OnA2CItemUnequip", player->DBID());
    player->unequipItem(slot, message[kIdBytes + 1]);
    CDlgInfoCard::followEquipmentChange();
    return 0;
}

// Only the message id is required; the portraits get the whole record with its length.
int32_t CGame::OnA2CPlayerAttrChanged(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < 2) return refuse("CGame::OnA2CPlayerAttrChanged", length);
    CDlgTeamPortrait::GetInstance()->onAttrChanged(message, length);
    return 0;
}

// Opens the bank and the inventory if they are not shown yet, then fills the bank. This happens
// for an empty list too.
int32_t CGame::OnA2CItemBank(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < 4) return refuse("CGame::OnA2CItemBank", length);
    if (!CDlgBank::IsShow()) CDlgBank::GetInstance()->Show(true, true);
    if (!game::shortcutShown(game::kShortcutInventory)) game::showShortcut(game::kShortcutInventory, true);
    // A bank opened without an NPC counts as the VIP shop's.
    if (m_pUser != nullptr && m_pUser->getContactNPC() == rvMPID()) {
        m_pUser->setContactNPC(vipShopId(), 0);
        m_pUser->setState(kStateNpcDialog);
    }
    // With 0 the list is not set at all. Otherwise the smaller of this number and the bytes
    // present is used: a word of 50 in a record of 34 bytes passes 30, so the dialog is not told
    // of bytes beyond the record.
    const uint16_t count = netio::getLE16(message + 2);
    // The record's length word counts the bytes of the item list.
    if (count != 0) CDlgBank::GetInstance()->SetBankItemList(message + 4, std::min<uint32_t>(count, length - 4));
    return 0;
}

// The two bytes after the message id go to the bank dialog, hence the minimum of four;
// OnA2CItemWithdraw has the same form.
int32_t CGame::OnA2CItemDeposit(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < 4) return refuse("CGame::OnA2CItemDeposit", length);
    CDlgBank::GetInstance()->onA2CDeposit(message[2], message[3]);
    return 0;
}

int32_t CGame::OnA2CItemWithdraw(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < 4) return refuse("CGame::OnA2CItemWithdraw", length);
    CDlgBank::GetInstance()->onA2CWithdraw(message[2], message[3]);
    return 0;
}

// --- the message slots -----------------------------------------------------------

namespace {

// Wraps a world operation in consume, which strips the queue's flag bits from the length and
// answers -1 for a missing record.
template <int32_t (CGame::*Operation)(netio::NetInfo*, const uint8_t*, uint32_t)>
constexpr auto call = &game::records::consume<CGame, Operation>;

// Stored in the slots as a function, so the world is fetched when a slot asks for it, not when the
// slots are filled.
void* worldOwner() { return theView().GetGame(); }

}  // namespace

// Fills this group's slots in the shared table; an entry already under one of these numbers is
// replaced.
bool installCharStateConsumers() {
    game::MsgConsumer* slots = game::gameTables().msgConsumers;
    slots[301] = {&worldOwner, call<&CGame::OnA2CItemBank>};
    slots[329] = {&worldOwner, call<&CGame::OnA2CEquipChange>};
    slots[330] = {&worldOwner, call<&CGame::OnA2CItemEquip>};
    slots[331] = {&worldOwner, call<&CGame::OnA2CItemUnequip>};
    slots[338] = {&worldOwner, call<&CGame::OnA2CItemDeposit>};
    slots[339] = {&worldOwner, call<&CGame::OnA2CItemWithdraw>};
    slots[365] = {&worldOwner, call<&CGame::OnA2CPlayerSetSwitch>};
    slots[369] = {&worldOwner, call<&CGame::OnA2CPlayerPropertyInteger>};
    slots[718] = {&worldOwner, call<&CGame::OnA2CPKBufRefresh>};
    slots[726] = {&worldOwner, call<&CGame::OnA2CPlayerState1>};
    slots[759] = {&worldOwner, call<&CGame::OnA2CPlayerAttrChanged>};
    return true;
}
