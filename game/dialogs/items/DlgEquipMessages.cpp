// The equipment page's clicks and drags, the server messages it consumes,
// and its rows in the game's run-time tables (those consumers, its per-frame
// steps and the role panel's scripts' class).
#include <cstring>

#include "engine/gui/popups/DlgPrompt.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/app/Hints.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/ItemDB.h"
#include "game/data/SoundDB.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEndure.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "kernel/runtime/Log.h"
#include "library/luabind/luabind.h"
#include "netio/MsgQueue.h"

using namespace vexel::engine;
using tarrow::Item;
using vexel::kernel::logError;
using vexel::kernel::rvMPID;
using game::items::findPlayer;
using game::items::isOwnId;
using game::items::charId;
using game::items::le16;
using game::items::le32;

namespace {

// Compared with the own character's getState(); in this state a use-item click on a cell only
// shows a hint.
constexpr int32_t kStateBattle = 6;
// Values of the game's mouse operation. The click handler acts on 12 to 15 itself; every other
// value, none included, goes to LuaControlMouseOperation.
constexpr int32_t kMouseOpNone = 0;
constexpr int32_t kMouseOpFix = 12;
constexpr int32_t kMouseOpEnchant = 13;
constexpr int32_t kMouseOpFixUseItem = 14;
constexpr int32_t kMouseOpUseItem = 15;
constexpr int32_t kMouseClick = 1;
constexpr int32_t kMouseClickDlgEquip = 6;
constexpr int32_t kRepairSound = 1;

// Logs the refused length and hands back kHandlerMalformed, so a handler can reject a short record
// in a single return statement before it has changed anything.
int32_t refuse(const char* caller, uint32_t length) {
    logError("[%s] a record of %u bytes is refused.\r\n", caller, length);
    return game::kHandlerMalformed;
}

}  // namespace

// --- clicks and drags -------------------------------------------------------------------

int32_t CDlgEquip::ProcessMsg(const GuiQueuedEvent& event) {
    // The base class sees the event first; what it handles never reaches the cells and buttons
    // below.
    if (CDlgRoleBase::ProcessMsg(event) == kDlgHandled) return kDlgHandled;
    Widget* sender = event.sender.get();
    const uint8_t part = cellIndexOf(sender);
    switch (event.Type) {
        case GUIEVENT_MOUSECLICK: {
            if (sender == nullptr) return kDlgNotHandled;
            if ((titleButton_ && sender == titleButton_.get()) || (titleLabel_ && sender == titleLabel_.get())) {
                openTitleList();
                return kDlgHandled;
            }
            for (int32_t set = 0; set < 2; ++set) {
                if (setBoxes_[size_t(set)] && sender == setBoxes_[size_t(set)].get()) {
                    // The box shows the worn set until the server confirms.
                    setBoxes_[size_t(set)]->setChecked(set == getShownSet());
                    // Clicking the box of the set already worn sends nothing, it only gets its
                    // check mark back.
                    if (set != getShownSet()) requestSwitchSet(uint8_t(set));
                    return kDlgHandled;
                }
            }
            // The point buttons are not equipment cells, so they must be tried before the kNoPart
            // return below, which would otherwise swallow their clicks.
            if (clickPointButton(sender)) return kDlgHandled;
            if (part == kNoPart) return kDlgNotHandled;
            CGame* game = theView().peekGame();
            // Without a game the operation counts as none, and the click takes the default branch.
            const int32_t operation = game != nullptr ? game->getMouseOperation() : kMouseOpNone;
            switch (operation) {
                // The operations differ in what they expect: fixEquip and useItemOnEquip get the
                // slot 0..23, repairEquip and startEnchant the part 0..11. With set 1 shown, the
                // weapon cell is part 7 but slot 7 + 12 = 19.
                case kMouseOpFix: CDlgTradeNPCFix::GetInstance()->fixEquip(slotOfPart(part)); break;
                case kMouseOpFixUseItem: repairEquip(4, part); break;
                case kMouseOpEnchant: CDlgItem::GetInstance()->startEnchant(4, part); break;
                case kMouseOpUseItem: {
                    CClientCharBase* own = ownCharacter();
                    if (own != nullptr && own->getState() == kStateBattle)
                        game::ShowHint("EQUIP_ADD_CANNOT_IN_BATTLING");
                    else
                        CDlgItem::GetInstance()->useItemOnEquip(uint8_t(slotOfPart(part)));
                    break;
                }
                default: LuaControlMouseOperation(game, kMouseClick, kMouseClickDlgEquip, operation, part); break;
            }
            return kDlgHandled;
        }
        case GUIEVENT_MOUSERIGHTCLICK:
            if (part == kNoPart) return kDlgNotHandled;
            // Passes the part, not the slot, and kNoSlot in place of an inventory slot.
            CDlgItem::GetInstance()->Unequip(part, CDlgItem::kNoSlot, false);
            return kDlgHandled;
        case GUIEVENT_MOUSEDRAG: {
            if (part == kNoPart) return kDlgNotHandled;
            Widget* source = game::dragSourceWidget(event);
            CDlgItem* inventory = CDlgItem::GetInstance();
            // Only drags that start in the inventory's cell grid are accepted; any other source is
            // left unhandled.
            if (source == nullptr || source != inventory->getCellWidget()) return kDlgNotHandled;
            // The low byte of Data2 is the cell within the visible inventory page, so the page
            // offset has to be added: cell 5 of page 1 becomes kPageSlots + 5. sendEquipMsg is the
            // checked path, so no test of the item is made here.
            sendEquipMsg(inventory->getPage() * CDlgItem::kPageSlots + (event.Data2 & 0xFF), part);
            return kDlgHandled;
        }
        case GUIEVENT_MOUSEDRAG_END:
            // Runs whatever the sender is, because a drag may end away from the cell that was
            // marked.
            clearCellSelections();
            return kDlgHandled;
        default:
            return kDlgNotHandled;
    }
}

// Looks the controls up by name on each click and compares pointers. The sender must not be null:
// ProcessMsg returns earlier for a null one, so a lookup that yields null cannot match here.
bool CDlgEquip::clickPointButton(const Widget* sender) {
    // The order is the attribute index 0..3 that addPoint and removePoint take; both name tables
    // have to keep the same order.
    static const char* const adds[4] = {"equip.button.stradd", "equip.button.vitadd", "equip.button.agiadd",
                                        "equip.button.intadd"};
    static const char* const subs[4] = {"equip.button.strsub", "equip.button.vitsub", "equip.button.agisub",
                                        "equip.button.intsub"};
    for (int32_t i = 0; i < 4; ++i) {
        if (sender == control(adds[i])) {
            addPoint(i);
            return true;
        }
        if (sender == control(subs[i])) {
            removePoint(i);
            return true;
        }
    }
    if (sender == control("equip.button.addpointok")) {
        confirmPoints();
        return true;
    }
    if (sender == control("equip.button.addpointreset")) {
        refreshPoints(true);
        return true;
    }
    return false;
}

// --- server messages --------------------------------------------------------------------

int32_t CDlgEquip::onA2CEquipShow(NetInfo*, const uint8_t* record, uint32_t length) {
    // The item data starts at byte 13: 2 leading bytes, the 8-byte character id, the slot at 10
    // and the 16-bit item size at 11.
    constexpr uint32_t kHead = 2 + 8 + 1 + 2;
    if (record == nullptr || length < kHead) return refuse("CDlgEquip::onA2CEquipShow", length);
    const rvMPID id = charId(record + 2);
    const uint8_t slot = record[10];
    const uint16_t bytes = le16(record + 11);
    // The subtraction cannot wrap because a length below kHead was refused above. A record of 20
    // bytes can thus carry at most 7 bytes of item.
    if (bytes > length - kHead) return refuse("CDlgEquip::onA2CEquipShow", length);
    if (slot >= kSlots) {
        logError("[CDlgEquip::onA2CEquipShow] equipment slot %u does not exist.\r\n", slot);
        return game::kHandlerMalformed;
    }
    CClientCharBase* player = findPlayer(id);
    if (player == nullptr) return game::kHandlerMalformed;
    // This message only dresses other characters. For the own one it counts as applied but changes
    // nothing, since items_ is filled by the other messages.
    if (player->GetCharType() == CHARTYPE_USER || isOwnId(id)) return game::kHandlerApplied;
    Item item{};
    // A size of 0 is valid and means the slot is now empty, so it skips unpacking and ends in
    // SetEquip with null. With a size above 0, an unpack result of 0 is a failure and leaves the
    // character as it was.
    if (bytes > 0 && Item::unpack(item, record + kHead, bytes, false) == 0) {
        logError("[CDlgEquip::onA2CEquipShow]: item read size == 0! \r\n");
        return game::kHandlerMalformed;
    }
    player->SetEquip(slot, bytes > 0 ? &item : nullptr);
    player->changeEmbedEffect();
    return game::kHandlerApplied;
}

int32_t CDlgEquip::onA2CEquipList(NetInfo*, const uint8_t* record, uint32_t length) {
    if (record == nullptr || length < 4) return refuse("CDlgEquip::onA2CEquipList", length);
    const uint16_t bytes = le16(record + 2);
    if (bytes > length - 4) return refuse("CDlgEquip::onA2CEquipList", length);
    // The list replaces everything: id 0 marks a slot empty, so slots the message does not mention
    // stay empty afterwards.
    for (int32_t slot = 0; slot < kSlots; ++slot) items_[size_t(slot)]._nID = 0;
    for (auto& cell : cells_)
        if (cell) cell->clearItem();
    uint32_t used = 0;
    // The items are packed back to back with no count, so each unpack tells how far to advance.
    // For a size of 90 and a first item of 40 bytes, the second is read at offset 40 with 50 bytes
    // left.
    while (used < bytes) {
        Item item{};
        const size_t n = Item::unpack(item, record + 4 + used, bytes - used, true);
        // Without this stop a result of 0 would repeat the same offset forever. Items unpacked
        // before it are kept.
        if (n == 0) break;
        used += uint32_t(n);
        // The slot comes from the item itself. One outside 0..23 is dropped, but its bytes are
        // already counted, so the walk goes on with the next item; a repeated slot keeps the last
        // item.
        if (item._cSlot < kSlots) items_[item._cSlot] = item;
    }
    CDlgEndure::GetInstance()->refresh();
    if (CDlgSpeedBar::IsCreated()) CDlgSpeedBar::RefreshAll();
    return game::kHandlerApplied;
}

int32_t CDlgEquip::onA2CEquipFix(NetInfo*, const uint8_t* record, uint32_t length) {
    // 15 bytes are 2 leading ones, the slot, the two 16-bit durability values and the 8-byte
    // character id.
    if (record == nullptr || length < 15) return refuse("CDlgEquip::onA2CEquipFix", length);
    const uint8_t slot = record[2];
    const uint16_t durability = le16(record + 3);
    const uint16_t maximum = le16(record + 5);
    const rvMPID id = charId(record + 7);
    // The slot indexes the 24 records.
    if (slot >= kSlots) {
        logError("[CDlgEquip::onA2CEquipFix] equipment slot %u does not exist.\r\n", slot);
        return game::kHandlerMalformed;
    }
    // Another player's durability lives in that player's character object, not in items_.
    if (!isOwnId(id)) {
        CClientCharBase* player = findPlayer(id);
        if (player == nullptr) return game::kHandlerMalformed;
        player->changeEquip(slot, durability, maximum);
        return game::kHandlerApplied;
    }
    Item& item = items_[slot];
    item._wCurrEndureMax = maximum;
    // The old value has to be tested before it is overwritten. Going from 0 to 50 also refreshes
    // the own character's data and the model part, while going from 30 to 50 changes only the
    // number. The new durability is stored before refreshAll so that the refresh sees it; passing
    // true also cancels pending attribute points.
    if (item._wCountOrEndure == 0) {
        item._wCountOrEndure = durability;
        refreshAll(true);
        if (CClientCharBase* own = ownCharacter()) {
            // The embed effect is redone only when refreshEquipPart reports true.
            if (own->refreshEquipPart(slot, true)) own->changeEmbedEffect();
        }
    } else {
        item._wCountOrEndure = durability;
    }
    refreshCell(slot, true, true);
    game::items::playSound(kRepairSound);
    CDlgEndure::GetInstance()->refresh();
    if (CDlgTradeNPCFix::IsCreated()) CDlgTradeNPCFix::GetInstance()->Show();
    return game::kHandlerApplied;
}

// Changes no record. It checks the slot and logs an item whose type lacks the equipment bits, but
// still answers that the message was applied.
int32_t CDlgEquip::onA2CEnchantOK(NetInfo*, const uint8_t* record, uint32_t length) {
    if (record == nullptr || length < 3) return refuse("CDlgEquip::onA2CEnchantOK", length);
    const uint8_t slot = record[2];
    if (slot >= kSlots) {
        logError("[CDlgEquip::onA2CEnchantOK] \xB8\xB6\xC4\xA7\xB5\xC4\xCE\xBB\xD6\xC3\xD4\xBD\xBD\xE7");
        return game::kHandlerMalformed;
    }
    const Item& item = items_[slot];
    if ((uint32_t(g_ItemDB->getItemInfo(item._nID)->nType) & tarrow::ItemKind::kEquipment) == 0)
        logError("[CDlgEquip::onA2CEnchantOK] \xB8\xB6\xC4\xA7\xB5\xC4\xCE\xEF\xC6\xB7\xB2\xBB\xCA\xC7\xD7\xB0\xB1\xB8");
    return game::kHandlerApplied;
}

int32_t CDlgEquip::onA2CPrivityChange(NetInfo*, const uint8_t* record, uint32_t length) {
    if (record == nullptr || length < 5) return refuse("CDlgEquip::onA2CPrivityChange", length);
    const uint8_t slot = record[2];
    if (slot >= kSlots) return game::kHandlerMalformed;
    // Overwrites the 16-bit field at kOffsetUses inside the item record; no cell is refreshed
    // here.
    game::items::setField16(items_[slot], game::items::kOffsetUses, le16(record + 3));
    return game::kHandlerApplied;
}

int32_t CDlgEquip::onA2CEquipAbandon(NetInfo*, const uint8_t* record, uint32_t length) {
    if (record == nullptr || length < 7) return refuse("CDlgEquip::onA2CEquipAbandon", length);
    const uint8_t slot = record[2];
    const uint32_t itemId = le32(record + 3);
    // The id must match what the slot holds, so a message about an item that has since been
    // replaced cannot delete its successor. Id 0 is refused separately because it would match an
    // empty slot.
    if (slot >= kSlots || itemId == 0 || items_[slot]._nID != itemId) return game::kHandlerMalformed;
    items_[slot] = Item{};
    // The fresh record has lost its slot number, so it is written back before refreshCell runs.
    items_[slot]._cSlot = slot;
    refreshCell(slot, true, true);
    _bPromptDirty = true;
    game::items::notice(game::items::kNoticeMakersRefresh, slot, 255);
    game::items::notice(game::items::kNoticeDisenchantSlots, slot, 255);
    CDlgEndure::GetInstance()->refresh();
    if (CDlgTradeNPCFix::IsCreated()) CDlgTradeNPCFix::GetInstance()->Show();
    return game::kHandlerApplied;
}

// --- rows in the game's tables --------------------------------------------------------------

namespace {

using vexel::netio::NetInfo;

// Turns a member handler into the plain function the message table stores, with one instantiation
// per handler. The owner must be the pointer equipment() returned, as it is cast straight back to
// CDlgEquip. The length word is masked down to its size bits; a null length becomes 0, which the
// handlers above refuse as too short.
template <int32_t (CDlgEquip::*Operation)(NetInfo*, const uint8_t*, uint32_t)>
int32_t call(void* owner, NetInfo* connection, const uint8_t* message, uint32_t* length) {
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    if (message == nullptr) return -1;
    return (static_cast<CDlgEquip*>(owner)->*Operation)(connection, message, size);
}

void* equipment() { return CDlgEquip::GetInstance(); }

// The page when it exists: the queries and answers below need no page
// made for them (the world's entry makes it with the player record).
CDlgEquip* existing() { return CDlgEquip::IsCreated() ? CDlgEquip::GetInstance() : nullptr; }

}  // namespace

// The pointer leads into the page object itself, so it must not be kept beyond the page's life.
tarrow::PlayerData* CDlgEquip::ownPlayerData() {
    CDlgEquip* equip = existing();
    return equip != nullptr ? equip->getPlayerData() : nullptr;
}

Item* CDlgEquip::wornItem(int32_t slot) {
    CDlgEquip* equip = existing();
    return equip != nullptr ? equip->getEquipItem(slot) : nullptr;
}

bool CDlgEquip::wears(uint32_t itemId) {
    CDlgEquip* equip = existing();
    return equip != nullptr && equip->findEquipItem(itemId) != nullptr;
}

Item* CDlgEquip::equipItemOf(const rvMPID& id, uint8_t slot) {
    // The own equipment is read from this page's records, other players' from their character
    // objects. The own path leaves the range check to getEquipItem, the other one checks the slot
    // here.
    if (isOwnId(id)) return wornItem(slot);
    CClientCharBase* player = findPlayer(id);
    return player != nullptr && slot < kSlots ? player->getEquipItem(slot) : nullptr;
}

void CDlgEquip::applySwitchWords(uint64_t switches) {
    CDlgEquip* equip = existing();
    if (equip == nullptr) return;
    // The low 32 bits are word 1 and the high 32 bits word 2: 0x0000000200000001 gives 1 and 2.
    equip->setSwitchFlags(uint32_t(switches), uint32_t(switches >> 32));
    equip->updatePetLimits(uint32_t(switches), uint32_t(switches >> 32));
}

uint32_t CDlgEquip::displayOptions() {
    CDlgEquip* equip = existing();
    return equip != nullptr ? uint32_t(equip->getPlayerData()->switchWord1) : 0u;
}

void CDlgEquip::toggleDisplaySwitch(uint32_t bit) {
    // The argument is a mask, not a bit number: with mask 4, word 5 becomes 1 and the next call
    // makes it 5 again. The record is changed first because sendSwitchFlags takes no arguments.
    playerData_.switchWord1 = uint32_t(playerData_.switchWord1) ^ bit;
    sendSwitchFlags();
}

void CDlgEquip::setUserBusy(bool busy) {
    // The page is locked only if it exists, whereas the pet dialog is fetched through GetInstance
    // in either case.
    if (CDlgEquip* equip = existing()) {
        if (busy)
            equip->lockEquip();
        else
            equip->unlockEquip();
    }
    if (busy)
        CDlgPet::GetInstance()->lockDialog();
    else
        CDlgPet::GetInstance()->unlockDialog();
}

namespace {

// The table index is the message number. Each row pairs the function that supplies the object with
// the adapter that calls the handler on it.
void installEquipRows() {
    game::GameTables& tables = game::gameTables();
    game::MsgConsumer* slots = tables.msgConsumers;
    slots[292] = {&equipment, &call<&CDlgEquip::onA2CEquipShow>};
    slots[296] = {&equipment, &call<&CDlgEquip::onA2CEquipList>};
    slots[333] = {&equipment, &call<&CDlgEquip::onA2CEquipFix>};
    slots[395] = {&equipment, &call<&CDlgEquip::onA2CEnchantOK>};
    slots[484] = {&equipment, &call<&CDlgEquip::onA2CPrivityChange>};
    slots[626] = {&equipment, &call<&CDlgEquip::onA2CEquipAbandon>};
    // The frame steps test IsCreated so that a running world does not create the page by itself.
    tables.worldDialogSteps[game::kStepDlgEquipEmpty] = [](float) {
        if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->onIdle();
    };
    tables.worldDialogSteps[game::kStepDlgEquipFrame] = [](float) {
        if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->updateFrame(false);
    };
    // The property record's messages and services.
    slots[368] = {&equipment, &call<&CDlgEquip::onA2CPlayerProperty>};
    slots[371] = {&equipment, &call<&CDlgEquip::onA2CPlayerPropertys>};
    slots[585] = {&equipment, &call<&CDlgEquip::onA2CUpdateDataExt>};
    // Registers the bare class name with Lua, with no constructor or methods.
    tables.luaDialogClasses[game::kLuaDlgRoleBase] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CDlgRoleBase>("CDlgRoleBase")];
    };
}

// The comma expression runs the installation during static initialization, before main, and the
// flag only gives it a place to run. installEquipRows must therefore not depend on anything set up
// later.
const bool g_equipInstalled = (installEquipRows(), true);

}  // namespace
