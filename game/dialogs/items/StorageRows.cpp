// The rows of the bank and the house item box in the game's run-time
// tables (the bank's own answers 337 and 625, and both per-frame steps),
// installed while the library loads; and the item places and drop rows of
// the bank, the house box and the item container (ItemDropRules.h).
#include "game/app/GameTables.h"
#include "game/world/RecordFields.h"
#include "game/dialogs/items/DlgBank.h"
#include "game/dialogs/items/DlgDisenchant.h"
#include "game/dialogs/items/DlgHomeItem.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemContainer.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/DlgVipTeleport.h"
#include "game/dialogs/items/ItemDropRules.h"

using vexel::engine::Widget;

namespace {

CDlgBank* bank() { return CDlgBank::GetInstance(); }
CDlgHomeItem* homeBox() { return CDlgHomeItem::GetInstance(); }
CDlgItem* inventory() { return CDlgItem::GetInstance(); }

void* bankOwner() { return CDlgBank::GetInstance(); }

}  // namespace

namespace game::items {

// --- item places ---------------------------------------------------------------------

bool bankPlace(int32_t kind, const Widget* widget, int32_t index, int32_t& slot) {
    // A null widget or a bank not yet created matches nothing, and bank() is not called until both
    // tests have passed.
    if (widget == nullptr || !CDlgBank::IsCreated()) return false;
    if (kind == kPlaceBank) {
        if (widget != bank()->getCell()) return false;
        // The grid's index counts within the shown page, while the drop rows need a slot of the
        // whole bank: on page 2, index 3 becomes 2 * kPageSlots + 3.
        slot = bank()->getPage() * CDlgBank::kPageSlots + index;
        return true;
    }
    // Any other kind is taken as a tab. The slot then holds a page number, not an item slot, so
    // only the tab rows below can read it correctly.
    for (int32_t i = 0; i < CDlgBank::kPageCount; ++i) {
        if (widget != bank()->getPageTab(i)) continue;
        slot = i;
        return true;
    }
    return false;
}

bool homePlace(int32_t kind, const Widget* widget, int32_t index, int32_t& slot) {
    if (widget == nullptr || !CDlgHomeItem::IsCreated()) return false;
    if (kind == kPlaceHomeBox) {
        if (widget != homeBox()->getCellWidget()) return false;
        // Same conversion as for the bank: index 5 on page 0 stays 5, and on page 1 it becomes
        // kPageSlots + 5.
        slot = homeBox()->getPage() * CDlgHomeItem::kPageSlots + index;
        return true;
    }
    for (int32_t i = 0; i < CDlgHomeItem::kPageCount; ++i) {
        if (widget != homeBox()->getTab(i)) continue;
        slot = i;
        return true;
    }
    return false;
}

// The container's cell while it shows a container with content.
bool containerPlace(int32_t, const Widget* widget, int32_t, int32_t& slot) {
    if (widget == nullptr || !CDlgItemContainer::IsCreated()) return false;
    CDlgItemContainer* dialog = CDlgItemContainer::GetInstance();
    const tarrow::Item* bag = dialog->getShownItem();
    // The null test must stay ahead of the content tests, which dereference the item.
    if (widget != dialog->getCellWidget() || bag == nullptr || contentId(*bag) == 0 || contentCount(*bag) == 0)
        return false;
    // The slot reported is the one the dialog holds for its container; the cell's own index is not
    // used.
    slot = dialog->getSlot();
    return true;
}

// --- drop rows ---------------------------------------------------------------------------

int32_t bankToInventory(const ItemDrop& drop) {
    bank()->requestWithdraw(drop.source.slot, drop.target.slot);
    return 2;
}
int32_t inventoryToBank(const ItemDrop& drop) {
    bank()->requestDeposit(drop.source.slot, drop.target.slot);
    return 2;
}
int32_t bankToBank(const ItemDrop& drop) {
    bank()->requestMove(drop.source.slot, drop.target.slot);
    return 2;
}
// Onto an inventory tab: the first empty slot of that page.
int32_t bankToInventoryTab(const ItemDrop& drop) {
    // The target slot is a page number here. If the page is full, findEmptySlot gives kNoSlot and
    // no request is made, yet the drop still answers 2.
    const uint8_t empty = inventory()->findEmptySlot(drop.target.slot);
    if (empty != CDlgItem::kNoSlot) bank()->requestWithdraw(drop.source.slot, empty);
    return 2;
}
// Onto a bank tab: the first empty bank slot of that page.
int32_t inventoryToBankTab(const ItemDrop& drop) {
    const uint8_t empty = bank()->findEmptySlot(drop.target.slot);
    // The bank's result is passed on as it stands, with no page offset added, unlike the house
    // box's findEmptyCell below.
    if (empty != CDlgBank::kNoSlot) bank()->requestDeposit(drop.source.slot, empty);
    return 2;
}
int32_t bankToBankTab(const ItemDrop& drop) {
    // Dropping on the tab of the page already shown moves nothing and answers 0 instead of 2.
    if (drop.target.slot == bank()->getPage()) return 0;
    const uint8_t empty = bank()->findEmptySlot(drop.target.slot);
    if (empty != CDlgBank::kNoSlot) bank()->requestMove(drop.source.slot, empty);
    return 2;
}
int32_t homeToInventory(const ItemDrop& drop) {
    homeBox()->withdraw(drop.source.slot, drop.target.slot);
    return 2;
}
int32_t inventoryToHome(const ItemDrop& drop) {
    homeBox()->deposit(drop.source.slot, drop.target.slot);
    return 2;
}
int32_t homeToHome(const ItemDrop& drop) {
    homeBox()->moveInBox(drop.source.slot, drop.target.slot);
    return 2;
}
int32_t inventoryToHomeTab(const ItemDrop& drop) {
    // The cell found counts within the tab's page, so the page offset is added before the deposit:
    // tab 1 with cell 4 gives kPageSlots + 4. kNoSlot has to be tested before that sum, which
    // would hide it.
    const uint8_t cell = homeBox()->findEmptyCell(drop.target.slot);
    if (cell != CDlgHomeItem::kNoSlot)
        homeBox()->deposit(drop.source.slot, drop.target.slot * CDlgHomeItem::kPageSlots + cell);
    return 2;
}
int32_t homeToHomeTab(const ItemDrop& drop) {
    // As with the bank's tabs, the shown page's own tab is no move and answers 0.
    if (drop.target.slot == homeBox()->getPage()) return 0;
    const uint8_t cell = homeBox()->findEmptyCell(drop.target.slot);
    if (cell != CDlgHomeItem::kNoSlot)
        homeBox()->moveInBox(drop.source.slot, drop.target.slot * CDlgHomeItem::kPageSlots + cell);
    return 2;
}

}  // namespace game::items

namespace {

void installBankRows() {
    game::GameTables& tables = game::gameTables();
    // --- the bank ---
    tables.msgConsumers[337] = {&bankOwner, &game::records::consume<CDlgBank, &CDlgBank::OnA2CBankMove>};
    tables.msgConsumers[625] = {&bankOwner, &game::records::consume<CDlgBank, &CDlgBank::OnA2CBankAbandon>};
    tables.worldDialogSteps[game::kStepDlgBank] = [](float) {
        // The bank is updated whenever it exists, even while hidden; the house box below must also
        // be shown.
        if (CDlgBank::IsCreated()) bank()->update(false);
    };
    // --- the house item box ---
    tables.worldDialogSteps[game::kStepDlgHomeItemIfShown] = [](float) {
        if (CDlgHomeItem::IsCreated() && CDlgHomeItem::IsShow()) homeBox()->refreshExpiry(false);
    };
}

// Initialising this constant is what runs the installer at load; nothing else in this file calls
// it.
const bool g_storageRows = (installBankRows(), true);

}  // namespace
