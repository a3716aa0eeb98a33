// Item drops: the inventory's share of the drop table (its grid, its page
// tabs and the equipment cells, with the rows between them; see
// ItemDropRules.h), the routine that runs the table for the dialogs
// receiving drops, and the speed bar's description of an inventory item.
#include <algorithm>

#include "engine/gui/controls/Controls.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/StringRes.h"
#include "game/hud/ActionBarInfo.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/ItemDrop.h"
#include "game/dialogs/items/ItemDropRules.h"

using namespace vexel::engine;
using namespace game::items;
using tarrow::Item;

namespace {
// The character state in which dispatchItemDrop refuses drags of stall items and drops onto the
// stall's pet place.
constexpr int32_t kStateStall = 4;
}  // namespace

namespace game::items {

// --- the places ---------------------------------------------------------------------

bool inventoryPlace(int32_t kind, const Widget* widget, int32_t index, int32_t& slot) {
    CDlgItem* inventory = CDlgItem::GetInstance();
    // The index counts cells within the shown page, so the page is added to get the inventory
    // slot: with page 2 and index 3 the slot is 2 * kPageSlots + 3.
    if (kind == kPlaceInventory) {
        if (widget != inventory->getCellWidget() || index < 0 || index >= CDlgItem::kPageSlots) return false;
        slot = inventory->getPage() * CDlgItem::kPageSlots + index;
        return true;
    }
    // For a tab the result is the page number, not an inventory slot; inventoryToInventoryTab
    // reads it that way.
    for (int32_t tab = 0; tab < CDlgItem::kPageCount; ++tab) {
        if (widget == inventory->getPageTab(tab)) {
            slot = tab;
            return true;
        }
    }
    return false;
}

// The widget alone identifies an equipment cell, so kind and index are not used. The slot written
// is the part number, and it stays untouched when the answer is false.
bool equipPlace(int32_t, const Widget* widget, int32_t, int32_t& slot) {
    if (!CDlgEquip::IsCreated()) return false;
    const uint8_t part = CDlgEquip::GetInstance()->cellIndexOf(widget);
    if (part == CDlgEquip::kNoPart) return false;
    slot = part;
    return true;
}

// --- the rows -----------------------------------------------------------------------

// An equipment part onto an inventory slot: an occupied slot puts its item
// on in exchange, anything else takes the part off into the slot.
int32_t equipToInventory(const ItemDrop& drop) {
    CDlgItem* inventory = CDlgItem::GetInstance();
    const Item* item = inventory->getItem(drop.target.slot);
    if (item != nullptr && item->_nID != 0u) {
        if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->sendEquipMsg(drop.target.slot, drop.source.slot);
    } else {
        inventory->Unequip(drop.source.slot, drop.target.slot, false);
    }
    return 2;
}

// Both slots already include their page, so a move needs no page arithmetic here.
int32_t inventoryToInventory(const ItemDrop& drop) {
    CDlgItem::GetInstance()->moveItem(uint8_t(drop.source.slot), uint8_t(drop.target.slot));
    return 2;
}

// Onto another page's tab: the first empty slot of that page receives it.
int32_t inventoryToInventoryTab(const ItemDrop& drop) {
    CDlgItem* inventory = CDlgItem::GetInstance();
    // Dropping on the tab of the page already shown moves nothing and answers 0.
    if (drop.target.slot == inventory->getPage()) return 0;
    const uint8_t empty = inventory->findEmptySlot(drop.target.slot);
    // A full page gives kNoSlot; then no move is asked for, but the drop still answers 2.
    if (empty != CDlgItem::kNoSlot) inventory->moveItem(uint8_t(drop.source.slot), empty);
    return 2;
}

// The source slot is the container's own inventory slot. takeContentOut makes the checks, and the
// answer is 2 whether or not a request went out.
int32_t containerToInventory(const ItemDrop& drop) {
    CDlgItem::GetInstance()->takeContentOut(drop.source.slot, drop.target.slot);
    return 2;
}

}  // namespace game::items

// kind and slot are written only on success, so a caller's starting values survive a false answer.
bool CDlgItem::classifyItemCell(const Widget* widget, int32_t index, int32_t& kind, int32_t& slot) const {
    ItemPlace place;
    if (!classifyItemPlace(widget, index, place)) return false;
    kind = place.kind;
    slot = place.slot;
    return true;
}

// Runs one drop in a fixed order: both ends are classified, locked slots and the stall state can
// refuse it with a hint, and then the row for the two kinds acts. The rows make no lock test of
// their own, so a caller that skipped this routine would also skip the locks.
int32_t CDlgItem::dispatchItemDrop(CDlgBase* receiver, const GuiQueuedEvent& event) {
    ItemDrop drop;
    drop.receiver = receiver;
    drop.sourceWidget = game::dragSourceWidget(event);
    drop.targetWidget = event.sender.get();
    // Two indices share Data2: 0x00030007 means source index 7 and target index 3. The unsigned
    // cast keeps the shift from bringing in sign bits when the top bit is set.
    const uint32_t packed = static_cast<uint32_t>(event.Data2);
    if (!classifyItemPlace(drop.sourceWidget, int32_t(packed & 0xFFFF), drop.source) ||
        !classifyItemPlace(drop.targetWidget, int32_t(packed >> 16), drop.target))
        return 0;
    if (drop.source.kind == kPlaceInventory && isSlotLocked(drop.source.slot)) {
        game::ShowHint("STRING_STALL_ITEM_USING");
        return 2;
    }
    // A stall item dropped on a locked inventory slot passes this test and goes on to the stall
    // state test below.
    if (drop.source.kind != kPlaceStallItem && drop.target.kind == kPlaceInventory && isSlotLocked(drop.target.slot)) {
        game::ShowHint("STRING_STALL_ITEM_USING");
        return 2;
    }
    CClientCharUser* user = worldUser();
    // Without a user character in the world there is no state to test, and the drop goes on.
    if (user != nullptr && user->getState() == kStateStall &&
        (drop.source.kind == kPlaceStallItem || drop.target.kind == kPlaceStallPet)) {
        game::ShowHint("STRING_STALL_STATE_CANNOT_CHANGE");
        return 2;
    }
    // The row is looked up by target kind first, then source kind. A pair without a row gets the
    // answer set for its target.
    const ItemDropAction action = itemDropRow(drop.target.kind, drop.source.kind);
    return action != nullptr ? action(drop) : unlistedDropAnswer(drop.target.kind);
}

// Accepts cells of the inventory grid alone and fills the entry only after the record has proved
// to hold an item with a slot, so a refused cell leaves the entry unchanged.
bool CDlgItem::describeForSpeedBar(const Widget* widget, int32_t index, ActionBarInfo& entry) const {
    if (widget == nullptr || widget != m_pCell.get() || index < 0 || index >= kPageSlots) return false;
    const Item* item = getItem(m_nPage * kPageSlots + index);
    if (item == nullptr || item->_nID == 0u || item->_cSlot == kNoSlot) return false;
    entry._cType = ActionBarInfo::kItem;
    entry._wSkillId = uint16_t(item->_nID);
    entry._cValue3 = 0xFF;
    return true;
}

// Both slots must exist, the container's must be filled and the target empty. The request moves at
// most one stack: 300 held with a stack limit of 50 asks for 50, and 30 held asks for 30.
void CDlgItem::takeContentOut(int32_t containerSlot, int32_t target) {
    const Item* bag = getItem(containerSlot);
    const Item* into = getItem(target);
    if (bag == nullptr || into == nullptr || bag->_nID == 0u || into->_nID != 0u) return;
    const uint16_t content = contentId(*bag);
    if (content == 0 || contentCount(*bag) == 0) return;
    const ItemInfoClient* info = g_ItemDB->getItemInfo(content);
    // Content that the item table does not know is moved one at a time.
    const int32_t stack = info != nullptr ? int32_t(info->wCountOrEndureMax) : 1;
    // A count of 0 would ask to move the container itself.
    if (stack == 0) return;
    // The count goes out in one byte.
    const int32_t count = std::min({int32_t(contentCount(*bag)), stack, kMaxSplit});
    sendMove(uint8_t(containerSlot), uint8_t(target), uint8_t(count));
}
