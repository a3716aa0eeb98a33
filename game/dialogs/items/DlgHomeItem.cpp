/*
 * Runs the house box window: it draws one page of box slots at a time and sends the deposit,
 * withdraw and move requests. A request needs a fitting key in the inventory; it then locks the
 * slots it touches, starts a wait and sends a short record. The wait ends through an answer, its
 * time limit or the closing of the window, and releaseWait() frees the locks in all three cases.
 * Item records and box locks live in ClientHome, so cells are redrawn from there, while this
 * dialog keeps the page, the waits and the two tables that pair box slots with inventory slots.
 */
#include "game/battle/Battle.h"
#include "game/dialogs/items/DlgHomeItem.h"

#include <algorithm>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/MsgBox.h"
#include "engine/gui/popups/Prompt.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/housing/ClientHome.h"
#include "game/dialogs/items/ItemPrompts.h"

using namespace vexel::engine;
using tarrow::Item;
using namespace game::items;

namespace {

// Flag-word bits of the item table: tradeable; kinds a house box refuses.
constexpr uint32_t kFlagTradeable = 0x4;
// Two bits, 0x20 and 0x40: deposit() refuses an item that carries either of them.
constexpr uint32_t kFlagNotStored = 0x60;
const GuiColor kUsesColour{0, 255, 0, 255};

CDlgItem* inventory() { return CDlgItem::GetInstance(); }
ClientHome& home() { return ClientHome::GetInstance(); }

// Null while no game exists, so callers must check before they use the user.
CClientCharUser* homeUser() {
    CGame* game = theView().peekGame();
    return game != nullptr ? game->GetUser() : nullptr;
}

}  // namespace

// The target arrays have no initial values of their own, and 0 is a valid slot, so they must be
// filled with 255 before a release reads them.
CDlgHomeItem::CDlgHomeItem() {
    m_withdrawTargets.fill(kNoSlot);
    m_depositTargets.fill(kNoSlot);
    m_expiryTimer.set(1000);
    m_promptTimer.set(200);
}

CDlgHomeItem::~CDlgHomeItem() = default;

bool CDlgHomeItem::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("home_bank.xml").c_str(), show, modal, false);
}

void CDlgHomeItem::onInitDlg() {
    m_nPage = 0;
    game::bindPageTabs(*this, "home_bank.checkbox.%d", m_pTabs.data(), kPageCount);
    for (auto& tab : m_pTabs)
        if (tab) tab->setAcceptDrag(true);
    game::bindControl(*this, "home_bank.cell.item", m_pCell);
    game::setUpItemGrid(m_pCell.get());
    CDlgMgr::getInstance()->registerDlg(this);
}

// --- pages and cells -----------------------------------------------------------------------

int32_t CDlgHomeItem::getSlotCount() const {
    // The house decides how many slots are open, but the record holds no more than kItemSlots, so
    // the smaller number bounds the slot checks in this dialog.
    return std::min<int32_t>(home().getItemMax(), tarrow::HomeData::kItemSlots);
}

int32_t CDlgHomeItem::getPageCount() const {
    // Rounds up, so a partly filled last page counts: 45 slots give (45 + 29) / 30 = 2 pages, and
    // 0 slots give 0.
    return std::min(kPageCount, (getSlotCount() + kPageSlots - 1) / kPageSlots);
}

int32_t CDlgHomeItem::pageCellCount(int32_t page) const {
    if (page < 0 || page >= getPageCount()) return 0;
    // The last page may be short: with 45 slots page 0 has 30 cells and page 1 has min(30, 45 -
    // 30) = 15.
    return std::min(kPageSlots, getSlotCount() - page * kPageSlots);
}

// Returns a cell of the given page, not a box slot; the two are equal only on page 0. A page that
// does not exist has 0 cells and yields 255.
uint8_t CDlgHomeItem::findEmptyCell(int32_t page) const {
    for (int32_t cell = 0; cell < pageCellCount(page); ++cell) {
        // A locked empty slot is the target of a deposit that waits.
        const Item* item = home().getItem(page * kPageSlots + cell);
        if (item != nullptr && item->_nID == 0u && !home().isItemLocked(page * kPageSlots + cell))
            return uint8_t(cell);
    }
    return kNoSlot;
}

// Depends on the page on display: on page 1 slot 42 is cell 12, while slot 65 belongs to page 2
// and gives 255.
uint8_t CDlgHomeItem::slotToCell(int32_t slot) const {
    const int32_t first = m_nPage * kPageSlots;
    return slot >= first && slot < first + kPageSlots ? uint8_t(slot - first) : kNoSlot;
}

void CDlgHomeItem::showTabs() {
    // A tab for every page that exists, whichever page was shown last.
    const int32_t pages = getPageCount();
    // The first tab stays visible even when the house has no slots and the page count is 0.
    for (int32_t i = 0; i < kPageCount; ++i)
        if (m_pTabs[size_t(i)]) m_pTabs[size_t(i)]->setShow(i < std::max(pages, 1));
}

// Accepts any of the three pages, even one the house does not have; such a page has 0 cells, and
// refreshCell() then leaves them alone.
void CDlgHomeItem::setPage(int32_t page) {
    if (page < 0 || page >= kPageCount) return;
    m_nPage = page;
    game::turnItemPage(m_pCell.get(), m_pTabs.data(), kPageCount, page, pageCellCount(page));
    for (int32_t cell = 0; cell < kPageSlots; ++cell) refreshCell(cell);
}

// Redraws one cell of the current page from the house model. Indices outside the page are ignored,
// so callers may loop over all 30 cells of a short page.
void CDlgHomeItem::refreshCell(int32_t cell) {
    if (!m_pCell || cell < 0 || cell >= kPageSlots || cell >= pageCellCount(m_nPage)) return;
    const int32_t slot = m_nPage * kPageSlots + cell;
    const Item* item = home().getItem(slot);
    if (item == nullptr) return;
    game::showItemInCell(m_pCell.get(), cell, *item, home().isItemLocked(slot));
    if (item->_nID == 0u) {
        // An emptied cell must not stay selected, or the highlight would remain on a slot without
        // an item.
        if (m_pCell->getSelect() == cell) {
            m_pCell->select(-1);
            m_pCell->showSelect(false);
        }
        return;
    }
    if (usesKind(infoOf(item->_nID))) m_pCell->setItemCountColor(kUsesColour, cell);
}

// The lock is stored in the house model for any slot, but a redraw is needed only when the slot is
// on the page shown; setPage() picks up the others later.
void CDlgHomeItem::setHomeSlotLocked(int32_t slot, bool locked) {
    home().setItemLocked(slot, locked);
    const uint8_t cell = slotToCell(slot);
    if (cell != kNoSlot) refreshCell(cell);
}

// Takes a key apart again: the kind sits above bit 15, the slots in the two low bytes. A move from
// 3 to 12 has key 0x3030C, which gives a = 3 and b = 12; deposits and withdrawals use b alone.
// This is the one place where a single wait's locks are undone, so a new lock taken by a request
// must be freed here too.
void CDlgHomeItem::releaseWait(int32_t key) {
    m_waits.end(key);
    const int32_t a = (key >> 8) & 0xFF, b = key & 0xFF;
    const int32_t boxSlots = int32_t(m_withdrawTargets.size());
    switch (key & ~0xFFFF) {
        case kWaitDeposit:
            // The box slot the deposit aimed at (found by its source).
            for (int32_t slot = 0; slot < boxSlots; ++slot) {
                if (m_depositTargets[size_t(slot)] != b) continue;
                m_depositTargets[size_t(slot)] = kNoSlot;
                setHomeSlotLocked(slot, false);
            }
            // The wait can end when the inventory dialog does not exist, and then there is no
            // inventory lock to free.
            if (CDlgItem::IsCreated()) inventory()->unlockSlot(b, CDlgItem::LockOwner::Home);
            break;
        case kWaitWithdraw:
            // b may come from an answer and is any byte value, while the table has only 90
            // entries.
            if (b >= boxSlots) break;
            setHomeSlotLocked(b, false);
            // The inventory slot must be read from the table before the entry is reset below,
            // since the key holds only the box slot.
            if (m_withdrawTargets[size_t(b)] != kNoSlot && CDlgItem::IsCreated())
                inventory()->unlockSlot(m_withdrawTargets[size_t(b)], CDlgItem::LockOwner::Home);
            m_withdrawTargets[size_t(b)] = kNoSlot;
            break;
        case kWaitMove:
            setHomeSlotLocked(a, false);
            setHomeSlotLocked(b, false);
            break;
        default:
            break;
    }
}

void CDlgHomeItem::onDepositAnswered(int32_t inventorySlot, int32_t homeSlot) {
    // The key is rebuilt exactly as deposit() made it, from the inventory slot alone; the box slot
    // is found through m_depositTargets.
    releaseWait(kWaitDeposit | (inventorySlot & 0xFF));
    // The box slot the answer names is no longer a deposit's target.
    if (homeSlot >= 0 && homeSlot < int32_t(m_depositTargets.size()) && m_depositTargets[size_t(homeSlot)] != kNoSlot) {
        m_depositTargets[size_t(homeSlot)] = kNoSlot;
        setHomeSlotLocked(homeSlot, false);
    }
}

void CDlgHomeItem::onWithdrawAnswered(int32_t homeSlot) { releaseWait(kWaitWithdraw | (homeSlot & 0xFF)); }

// The order of the two slots is part of the key, so the answer must name them as moveInBox() did:
// 3 to 12 and 12 to 3 are different waits.
void CDlgHomeItem::onMoveAnswered(int32_t from, int32_t to) {
    releaseWait(kWaitMove | (from & 0xFF) << 8 | (to & 0xFF));
}

void CDlgHomeItem::releaseWaits() {
    // Keys taken first: releasing a wait changes the set.
    for (const int32_t key : m_waits.keys()) releaseWait(key);
    // The tables and the inventory locks of owner Home are cleared as a whole afterwards, so
    // nothing remains even if a slot was held without a matching wait.
    m_withdrawTargets.fill(kNoSlot);
    m_depositTargets.fill(kNoSlot);
    if (CDlgItem::IsCreated()) inventory()->unlockSlotsOf(CDlgItem::LockOwner::Home);
}

void CDlgHomeItem::refreshExpiry(bool force) {
    // Comes before the visibility check, so overdue waits free their slots even while the box is
    // hidden.
    for (const int32_t key : m_waits.takeExpired()) releaseWait(key);
    if (!force && !IsShow()) return;
    if (!m_expiryTimer.isElapsed() && !force) return;
    const Widget* hovered = _bPromptShowing ? _pPromptWidget.get() : nullptr;
    const auto* hoveredItem = dynamic_cast<const GUI_cell_data*>(hovered);
    for (int32_t cell = 0; cell < pageCellCount(m_nPage); ++cell) {
        const int32_t slot = m_nPage * kPageSlots + cell;
        Item* item = home().getItem(slot);
        if (item == nullptr || item->_nID == 0u) continue;
        // When the mouse rests on an item of this grid that is not frozen, its prompt is marked
        // for rebuilding on this pass, so that its text does not go stale while it stays open.
        if (hoveredItem != nullptr && m_pCell && hoveredItem->getGrid() == m_pCell.get() &&
            hoveredItem->getSlot() == cell && item->_bFreeze == 0)
            _bPromptDirty = true;
        // An expired item is blanked in the house model itself, with no request sent. The blank
        // record gets its slot number back, because assigning Item{} wiped it.
        if (!Item::checkExpire(*item)) {
            *item = Item{};
            item->_cSlot = uint8_t(slot);
            refreshCell(cell);
        }
    }
}

// --- requests ------------------------------------------------------------------------------

void CDlgHomeItem::send(uint16_t id, uint8_t a, uint8_t b, uint8_t key) {
    // The id goes out low byte first: 837 is 0x0345 and becomes 0x45, 0x03. Then follow the two
    // slots, the key's inventory slot and a zero byte.
    const uint8_t record[6] = {uint8_t(id), uint8_t(id >> 8), a, b, key, 0};
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
}

// A key counts only if zone, house number and lock number all agree, so a key for another house,
// or one with a different lock number, is not found. The chief key is preferred to the sub key.
uint8_t CDlgHomeItem::findKeySlot() const {
    const ClientHome& h = home();
    const uint8_t zone = uint8_t(h.getZone());
    const uint16_t number = uint16_t(h.getAddress());
    // The house record's first carried word is the lock number its keys
    // must bear.
    const uint32_t stamp = h.record().carried[0];
    int32_t slot = inventory()->findKeyItemExact(kChiefKey, zone, number, stamp);
    if (slot < 0) slot = inventory()->findKeyItemExact(kSubKey, zone, number, stamp);
    return slot >= 0 ? uint8_t(slot) : kNoSlot;
}

// Refusals come first and the locks last: once lockSlot() has succeeded nothing can fail any more,
// so no early return has a lock to undo.
bool CDlgHomeItem::deposit(int32_t inventorySlot, int32_t homeSlot) {
    const uint8_t key = findKeySlot();
    if (key == kNoSlot) return false;
    const Item* item = inventory()->getItem(inventorySlot);
    if (item == nullptr || item->_nID == 0u) return false;
    const Item* target = homeSlot >= 0 && homeSlot < getSlotCount() ? home().getItem(homeSlot) : nullptr;
    if (target == nullptr || target->_nID != 0u || home().isItemLocked(homeSlot)) {
        // An unusable target (255, out of range, occupied or locked) is replaced by a free cell of
        // page 0, where the cell index is also the box slot and needs no conversion.
        homeSlot = findEmptyCell(0);
        if (homeSlot == kNoSlot) {
            game::ShowHint("STRING_BANK_FULL");
            return false;
        }
    }
    CClientCharUser* user = homeUser();
    if (user == nullptr) return false;
    const uint32_t flag = infoOf(item->_nID).flag;
    if ((flag & kFlagTradeable) == 0 || (flag & kFlagNotStored) != 0 || !user->canItemTrade(inventorySlot)) {
        CMsgBox::MsgBox(g_StringRes.GetString("HOME_TRADE_CANNOT_DEPOSIT"), "", 0, nullptr, 0, nullptr, 0, false, 0);
        return false;
    }
    if (!inventory()->lockSlot(inventorySlot, CDlgItem::LockOwner::Home)) {
        game::ShowHint("STRING_ITEM_LOCKED");
        return false;
    }
    setHomeSlotLocked(homeSlot, true);
    // Indexed by box slot and holding the inventory slot, since the wait's key names only the
    // latter and releaseWait() has to find the box slot from it.
    m_depositTargets[size_t(homeSlot)] = uint8_t(inventorySlot);
    m_waits.begin(kWaitDeposit | inventorySlot);
    send(kMsgDeposit, uint8_t(inventorySlot), uint8_t(homeSlot), key);
    return true;
}

bool CDlgHomeItem::withdraw(int32_t homeSlot, int32_t inventorySlot) {
    const uint8_t key = findKeySlot();
    if (key == kNoSlot) return false;
    if (homeSlot == kNoSlot || homeSlot < 0 || homeSlot >= getSlotCount()) return false;
    const Item* item = home().getItem(homeSlot);
    if (item == nullptr || item->_nID == 0u) return false;
    if (home().isItemLocked(homeSlot)) return false;
    CDlgItem* items = inventory();
    // A requested slot of 255 leaves the choice to the inventory; a result at or above its
    // capacity means that there is no room.
    inventorySlot = items->findFreeTarget(inventorySlot);
    if (inventorySlot >= items->getCapacity()) {
        game::ShowHint("STRING_ITEM_FULL");
        return false;
    }
    setHomeSlotLocked(homeSlot, true);
    items->lockSlot(inventorySlot, CDlgItem::LockOwner::Home);
    // The withdrawal's key carries only the box slot, so the inventory slot locked for it is
    // remembered here for the release.
    m_withdrawTargets[size_t(homeSlot)] = uint8_t(inventorySlot);
    m_waits.begin(kWaitWithdraw | homeSlot);
    send(kMsgWithdraw, uint8_t(homeSlot), uint8_t(inventorySlot), key);
    return true;
}

// Both slots are in the key, so a move needs no entry in the target tables. Only the source must
// hold an item; the target may be empty or occupied.
bool CDlgHomeItem::moveInBox(int32_t from, int32_t to) {
    const uint8_t key = findKeySlot();
    if (key == kNoSlot || from == to) return false;
    const int32_t slots = getSlotCount();
    if (from < 0 || from >= slots || to < 0 || to >= slots) return false;
    const Item* item = home().getItem(from);
    if (item == nullptr || item->_nID == 0u) return false;
    setHomeSlotLocked(from, true);
    setHomeSlotLocked(to, true);
    m_waits.begin(kWaitMove | from << 8 | to);
    send(kMsgMove, uint8_t(from), uint8_t(to), key);
    return true;
}

// --- the dialog ------------------------------------------------------------------------------

void CDlgHomeItem::Show(bool show, bool playSound) {
    if (show) {
        // A refusal by the house model leaves the dialog and the inventory as they were, since the
        // base Show() is not reached.
        if (!home().canOpenItemBox()) return;
        showTabs();
        setPage(m_nPage);
        inventory()->Show(true, false);
    } else {
        // No answer comes once the box is closed: its requests stop waiting.
        releaseWaits();
        const bool battle = theBattle().isInBattle();
        // The NPC contact ends only outside a battle; the inventory is hidden in both cases.
        if (!battle) {
            if (CClientCharUser* user = worldUser()) user->closeNPCContact();
        }
        inventory()->Show(false, false);
    }
    CDlgBase::Show(show, playSound);
    OnResize(true);
}

int32_t CDlgHomeItem::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    switch (event.Type) {
        case GUIEVENT_MOUSECLICK: {
            if (game::isCloseButtonClick(*this, event)) {
                Show(false, true);
                return kDlgHandled;
            }
            const int32_t tab = game::pageTabOf(m_pTabs.data(), kPageCount, sender);
            // A tab click switches the page but is still reported as not handled, as is a
            // selection in the grid. A click with a negative index clears the selection.
            if (tab >= 0) setPage(tab);
            if (sender != nullptr && sender == m_pCell.get() && m_pCell) {
                m_pCell->select(event.Data1 >= 0 ? event.Data1 : -1);
                m_pCell->showSelect(event.Data1 >= 0);
            }
            return kDlgNotHandled;
        }
        case GUIEVENT_MOUSERIGHTCLICK:
            if (sender == nullptr || sender != m_pCell.get() || event.Data1 < 0) return kDlgNotHandled;
            // 255 lets the inventory pick the slot. The click counts as handled even when the
            // withdrawal is refused.
            withdraw(m_nPage * kPageSlots + event.Data1, kNoSlot);
            return kDlgHandled;
        case GUIEVENT_MOUSEDRAG:
            // Drops are sorted out by the inventory dialog, which is told that this dialog
            // received them.
            return inventory()->dispatchItemDrop(this, event) == kDlgHandled ? kDlgHandled : kDlgNotHandled;
        default:
            return kDlgNotHandled;
    }
}

bool CDlgHomeItem::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    const int32_t index = game::hoveredItemIndex(m_pCell.get(), widget);
    if (index < 0) return false;
    const int32_t slot = m_nPage * kPageSlots + index;
    const Item* item = slot < getSlotCount() ? home().getItem(slot) : nullptr;
    if (item == nullptr || item->_nID == 0u) return false;
    prompt._Rect = widget->getScreenRect();
    // The script is given the house's zone, its number and the box slot before the prompt is
    // built; the slot counts across pages, so cell 4 on page 1 is slot 34.
    game::callItemManager("CDlgHomeItem::createPromptInfo", "setHomeItemEnchantPrompt",
                          {int32_t(home().getZone()), int32_t(home().getAddress()), slot});
    return ItemPrompts(ItemDBClient::getInstance()).createPromptForItem(*item, prompt);
}
