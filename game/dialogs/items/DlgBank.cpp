/*
 * Shows the bank's slots as pages of one grid and moves items between bank and inventory by
 * request and answer. A request locks the slots it needs, notes the partner slot, starts a wait
 * and sends a four-byte record, but moves nothing. The matching answer handler ends the wait,
 * releases the locks, then changes the item records, tells the Lua side and redraws. Item records,
 * locks and partner notes are all indexed by bank slot. Requests left unanswered are undone by
 * endExpiredWaits, which update polls, or by releaseWaits when the dialog hides.
 */
#include "game/battle/Battle.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/dialogs/items/DlgBank.h"

#include <algorithm>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/Prompt.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/world/RecordFields.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgDisenchant.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "kernel/runtime/Log.h"

using namespace vexel::engine;
using tarrow::Item;
using namespace game::items;
using vexel::kernel::logError;
using vexel::kernel::logInfo;

namespace {

// The VIP buff entry that grants bank slots.
constexpr int32_t kVipExtraBankRoom = 10;
// The count of uses-counter kinds is drawn in green.
const GuiColor kUsesColour{0, 255, 0, 255};

// An empty record has id 0 but still carries its slot number, because every record's _cSlot must
// equal its index in m_items.
Item emptyAt(int32_t slot) {
    Item item{};
    item._cSlot = uint8_t(slot);
    return item;
}

// GetInstance makes the inventory dialog on first use, so the release methods ask
// CDlgItem::IsCreated before coming here.
CDlgItem* inventory() { return CDlgItem::GetInstance(); }

}  // namespace

CDlgBank::CDlgBank() {
    for (int32_t i = 0; i < kMaxSlots; ++i) m_items[size_t(i)]._cSlot = uint8_t(i);
    // No bank slot has a partner in the inventory until a request notes one.
    m_withdrawTargets.fill(kNoSlot);
    m_depositSources.fill(kNoSlot);
    m_expiryTimer.set(1000);
    m_promptTimer.set(200);
}

CDlgBank::~CDlgBank() = default;

bool CDlgBank::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("bank.xml").c_str(), show, modal, false);
}

void CDlgBank::onInitDlg() {
    game::bindPageTabs(*this, "bank.checkbox.%d", m_pTabs.data(), kPageCount);
    for (auto& tab : m_pTabs)
        if (tab) tab->setAcceptDrag(true);
    game::bindControl(*this, "bank.cell.item", m_pCell);
    game::setUpItemGrid(m_pCell.get());
    // Must follow the binding above, as it shows or hides the tabs and draws the first page into
    // the grid.
    updatePageTabs();
    CDlgMgr::getInstance()->registerDlg(this);
}

// --- queries -------------------------------------------------------------------------

int32_t CDlgBank::getCapacity() const {
    const int32_t extra = DlgBuffer::vipValue(kVipExtraBankRoom);
    // The server's value is not trusted to fit the 150 records.
    return std::clamp(kPageSlots + std::max(extra, 0), kPageSlots, kMaxSlots);
}

// Rounds up so that a partly filled last page counts: with, say, 30 slots to a page and a capacity
// of 40, (40 + 29) / 30 gives 2 pages.
int32_t CDlgBank::getPageCount() const { return (getCapacity() + kPageSlots - 1) / kPageSlots; }

int32_t CDlgBank::getPageSlotCount(int32_t page) const {
    const int32_t pages = getPageCount();
    if (page < 0 || page >= pages) return 0;
    // The last page holds what the full pages before it leave over, in the same example 40 - 30 =
    // 10 slots.
    if (page != 0 && page == pages - 1) return getCapacity() - kPageSlots * page;
    return kPageSlots;
}

// Validity follows the capacity of the moment, which depends on a buff, so a slot accepted earlier
// can be refused later.
bool CDlgBank::isValidSlot(int32_t slot) const { return slot >= 0 && slot < getCapacity(); }

Item* CDlgBank::getItem(int32_t slot) { return isValidSlot(slot) ? &m_items[size_t(slot)] : nullptr; }

uint8_t CDlgBank::slotToCell(int32_t slot) const {
    const int32_t first = m_nPage * kPageSlots;
    // Answer handlers use the kNoSlot result to skip redrawing slots that are not on the page
    // shown.
    return slot >= first && slot < first + kPageSlots ? uint8_t(slot - first) : kNoSlot;
}

bool CDlgBank::isSlotLocked(int32_t slot) const { return slot >= 0 && slot < kMaxSlots && m_locks[size_t(slot)] != 0; }

uint8_t CDlgBank::findEmptySlot(int32_t page) const {
    int32_t first = 0, end = getCapacity();
    // A negative page searches the whole bank. A page past the capacity gives an empty range and
    // so kNoSlot.
    if (page >= 0) {
        first = page * kPageSlots;
        end = std::min(end, first + kPageSlots);
    }
    // A locked empty slot is the target of a deposit that waits.
    for (int32_t slot = first; slot < end; ++slot)
        if (m_items[size_t(slot)]._nID == 0u && m_locks[size_t(slot)] == 0) return uint8_t(slot);
    return kNoSlot;
}

// --- requests ------------------------------------------------------------------------

void CDlgBank::send(uint16_t id, uint8_t a, uint8_t b) {
    // The message id goes out low byte first, followed by the two slots: id 0x1234 starts the
    // record with 34 12.
    const uint8_t record[4] = {uint8_t(id), uint8_t(id >> 8), a, b};
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
}

bool CDlgBank::requestDeposit(int32_t inventorySlot, int32_t bankSlot) {
    const tarrow::PlayerData* data = CDlgEquip::GetInstance()->getPlayerData();
    if (data == nullptr || int32_t(data->dwGold) < 1) {
        game::ShowHint("STRING_NEED_MONEY");
        return false;
    }
    const Item* item = inventory()->getItem(inventorySlot);
    if (item == nullptr || item->_nID == 0u) return false;
    // A missing, occupied or locked target is replaced by the lowest free slot of any page, so a
    // drop on a filled cell still deposits.
    if (!isValidSlot(bankSlot) || m_items[size_t(bankSlot)]._nID != 0u || isSlotLocked(bankSlot))
        bankSlot = findEmptySlot(-1);
    if (bankSlot == kNoSlot) {
        game::ShowHint("STRING_BANK_FULL");
        return false;
    }
    // This is the last step that can fail and it comes before any bank state changes, so a refusal
    // leaves nothing to undo.
    if (!inventory()->lockSlot(inventorySlot, CDlgItem::LockOwner::Bank)) {
        game::ShowHint("STRING_ITEM_LOCKED");
        return false;
    }
    setSlotLocked(bankSlot, true);
    // Remembered so that releaseDeposit can free the inventory slot even when no answer ever names
    // it.
    m_depositSources[size_t(bankSlot)] = uint8_t(inventorySlot);
    // The wait's kind sits above the low byte and the slot inside it, so one bank slot can have
    // separate waits for different kinds. endExpiredWaits takes the key apart again.
    m_waits.begin(kWaitDeposit | bankSlot);
    send(kMsgDeposit, uint8_t(inventorySlot), uint8_t(bankSlot));
    return true;
}

bool CDlgBank::requestWithdraw(int32_t bankSlot, int32_t inventorySlot) {
    if (!isValidSlot(bankSlot) || m_items[size_t(bankSlot)]._nID == 0u) return false;
    CDlgItem* items = inventory();
    inventorySlot = items->findFreeTarget(inventorySlot);
    // An index at or past the inventory's capacity means that no free target was found.
    if (inventorySlot >= items->getCapacity()) {
        game::ShowHint("STRING_ITEM_FULL");
        return false;
    }
    setSlotLocked(bankSlot, true);
    // A target noted by an earlier withdrawal of this slot would stay locked once its note is
    // overwritten. The release comes before the new lock, otherwise it could undo that lock when
    // both name the same slot.
    releaseWithdrawTarget(bankSlot);
    items->lockSlot(inventorySlot, CDlgItem::LockOwner::Bank);
    m_withdrawTargets[size_t(bankSlot)] = uint8_t(inventorySlot);
    m_waits.begin(kWaitWithdraw | bankSlot);
    send(kMsgWithdraw, uint8_t(bankSlot), uint8_t(inventorySlot));
    return true;
}

bool CDlgBank::requestMove(int32_t from, int32_t to) {
    if (from == to || !isValidSlot(from) || !isValidSlot(to) || m_items[size_t(from)]._nID == 0u) return false;
    // A slot that waits for an answer (a deposit's target among them) is
    // another request's.
    if (isSlotLocked(from) || isSlotLocked(to)) return false;
    // The source alone is locked, and onA2CItemMove, or the time limit, opens it again.
    setSlotLocked(from, true);
    m_waits.begin(kWaitMove | from);
    send(kMsgMove, uint8_t(from), uint8_t(to));
    return true;
}

// --- contents and display ----------------------------------------------------------------

void CDlgBank::SetBankItemList(const uint8_t* bytes, uint32_t length) {
    size_t at = 0;
    // Records are packed back to back and each unpack reports its length. Slots the list does not
    // name keep their contents, as nothing is cleared first.
    while (bytes != nullptr && at < length) {
        Item item{};
        const size_t used = Item::unpack(item, bytes + at, length - at, true);
        // An unreadable record has no known length, so the rest cannot be located; going on would
        // also loop forever on the same bytes.
        if (used == 0) break;
        at += used;
        // The bytes of a refused record are already counted, so the next one is read from its
        // proper start.
        if (!isValidSlot(item._cSlot)) {
            logInfo("[CDlgBank::SetBankItemList]item._cSlot = %d. \n", int32_t(item._cSlot));
            continue;
        }
        m_items[item._cSlot] = item;
    }
    showPage(0);
}

void CDlgBank::showPage(int32_t page) {
    if (page < 0 || page >= kPageCount) return;
    // Set before the cells are drawn, because showSlot works out its slot from m_nPage.
    m_nPage = page;
    game::turnItemPage(m_pCell.get(), m_pTabs.data(), kPageCount, page, getPageSlotCount(page));
    // Runs over a full page; showSlot ignores cells beyond the number this page has.
    for (int32_t cell = 0; cell < kPageSlots; ++cell) showSlot(cell);
}

void CDlgBank::showSlot(int32_t cell) {
    if (cell < 0 || cell >= getPageSlotCount(m_nPage) || !m_pCell) return;
    const int32_t slot = m_nPage * kPageSlots + cell;
    const Item& item = m_items[size_t(slot)];
    game::showItemInCell(m_pCell.get(), cell, item, m_locks[size_t(slot)] != 0);
    // Comes after the item is placed and replaces, for this cell, the yellow that setUpItemGrid
    // gave all labels.
    if (item._nID != 0u && usesKind(infoOf(item._nID))) m_pCell->setItemCountColor(kUsesColour, cell);
}

void CDlgBank::updatePageTabs() {
    const int32_t pages = getPageCount();
    // Starts at 1 because the first page exists at any capacity, so its tab is never hidden.
    for (int32_t i = 1; i < kPageCount; ++i)
        if (m_pTabs[size_t(i)]) m_pTabs[size_t(i)]->setShow(i < pages);
    showPage(m_nPage);
}

void CDlgBank::setSlotLocked(int32_t slot, bool locked) {
    if (!isValidSlot(slot)) return;
    m_locks[size_t(slot)] = locked ? 1 : 0;
    const uint8_t cell = slotToCell(slot);
    // The lock overlay is drawn by showSlot, so a visible cell has to be redrawn for the change to
    // appear.
    if (cell != kNoSlot) showSlot(cell);
}

void CDlgBank::releaseWithdrawTarget(int32_t bankSlot) {
    // Checked against the fixed array size and not the current capacity, so a slot the bank has
    // lost since the request still gives its inventory slot back.
    if (bankSlot < 0 || bankSlot >= kMaxSlots) return;
    const uint8_t target = m_withdrawTargets[size_t(bankSlot)];
    // The note is cleared before unlocking, which makes a second call for the same slot do
    // nothing.
    m_withdrawTargets[size_t(bankSlot)] = kNoSlot;
    if (target != kNoSlot && CDlgItem::IsCreated())
        inventory()->unlockSlot(target, CDlgItem::LockOwner::Bank);
}

void CDlgBank::releaseDeposit(int32_t bankSlot) {
    if (bankSlot < 0 || bankSlot >= kMaxSlots) return;
    const uint8_t source = m_depositSources[size_t(bankSlot)];
    m_depositSources[size_t(bankSlot)] = kNoSlot;
    m_waits.end(kWaitDeposit | bankSlot);
    // Without a noted source no deposit is open on this slot, and a lock on it belongs to a
    // withdrawal or a move and must stay.
    if (source == kNoSlot) return;
    setSlotLocked(bankSlot, false);
    if (CDlgItem::IsCreated()) inventory()->unlockSlot(source, CDlgItem::LockOwner::Bank);
}

void CDlgBank::endExpiredWaits() {
    // The expired keys are already gone from m_waits and arrive as a separate list, so the release
    // calls in the loop may alter m_waits freely.
    for (const int32_t key : m_waits.takeExpired()) {
        // Undoes the key's composition: the low byte is the bank slot, the remaining bits are the
        // kind of request.
        const int32_t slot = key & 0xFF;
        switch (key & ~0xFF) {
            case kWaitDeposit:
                releaseDeposit(slot);
                break;
            case kWaitWithdraw:
                setSlotLocked(slot, false);
                releaseWithdrawTarget(slot);
                break;
            // Moves end here; they hold no inventory slot, so the bank lock is all there is to
            // release.
            default:
                setSlotLocked(slot, false);
                break;
        }
    }
}

void CDlgBank::releaseWaits() {
    m_waits.clear();
    m_withdrawTargets.fill(kNoSlot);
    m_depositSources.fill(kNoSlot);
    // Frees every inventory slot held in the bank's name at once, which is why the partner notes
    // above can be dropped without reading them.
    if (CDlgItem::IsCreated()) inventory()->unlockSlotsOf(CDlgItem::LockOwner::Bank);
    m_locks.fill(0);
    if (m_pCell) showPage(m_nPage);
}

void CDlgBank::unlockAll() {
    // Clears the bank's own marks only; waits, partner notes and inventory locks stay until an
    // answer, the time limit or releaseWaits ends them.
    m_locks.fill(0);
    showPage(m_nPage);
}

void CDlgBank::clearItems() {
    // The records are rebuilt rather than zeroed so that each keeps its slot number.
    for (int32_t i = 0; i < kMaxSlots; ++i) m_items[size_t(i)] = emptyAt(i);
    m_locks.fill(0);
    m_withdrawTargets.fill(kNoSlot);
    m_depositSources.fill(kNoSlot);
    m_waits.clear();
    if (m_pCell) {
        m_pCell->clearItem();
        m_pCell->unlockAll();
    }
}

void CDlgBank::setItemExpiry(int32_t slot, int32_t time) {
    Item* item = getItem(slot);
    if (item == nullptr) return;
    item->_bFreeze = 0;
    item->expire = time;
    // Has an open prompt built again, since it may show the old time.
    _bPromptDirty = true;
}

void CDlgBank::update(bool force) {
    // Stands ahead of the visibility and timer tests, so overdue requests are released on every
    // call, even while the dialog is hidden.
    endExpiredWaits();
    if (!force && !IsShow()) return;
    if (!m_expiryTimer.isElapsed() && !force) return;
    const Widget* hovered = _bPromptShowing ? _pPromptWidget.get() : nullptr;
    const auto* hoveredItem = dynamic_cast<const GUI_cell_data*>(hovered);
    const int32_t first = m_nPage * kPageSlots;
    // Covers the page shown; items on other pages are tested for expiry once their page is turned
    // to.
    for (int32_t cell = 0; cell < getPageSlotCount(m_nPage); ++cell) {
        Item& item = m_items[size_t(first + cell)];
        if (item._nID == 0u) continue;
        // While the mouse rests on an item with an expiry time, its prompt is marked for
        // rebuilding at each pass.
        if (hoveredItem != nullptr && m_pCell && hoveredItem->getGrid() == m_pCell.get() &&
            hoveredItem->getSlot() == cell && item._bFreeze == 0 && item.expire != 0)
            _bPromptDirty = true;
        // An expired item is removed from this dialog's record at once, without a request or an
        // answer.
        if (!Item::checkExpire(item)) {
            item = emptyAt(first + cell);
            showSlot(cell);
        }
    }
}

// --- answers -------------------------------------------------------------------------------

void CDlgBank::materialsChanged(int32_t inventorySlot) {
    notice(game::items::kNoticeMakersRefresh, inventorySlot, 255);
    // IsCreated comes first so that the check does not itself bring the disenchant dialog into
    // being.
    if (CDlgDisenchant::IsCreated() && CDlgDisenchant::IsShow())
        CDlgDisenchant::GetInstance()->updateMaterialAndTool(uint8_t(inventorySlot), 255);
}

void CDlgBank::onA2CItemMove(int32_t from, int32_t to) {
    if (!isValidSlot(from) || !isValidSlot(to)) return;
    m_waits.end(kWaitMove | from);
    setSlotLocked(from, false);
    Item& source = m_items[size_t(from)];
    Item& target = m_items[size_t(to)];
    // Played before the records change, because the source may be empty afterwards and its sound
    // could no longer be looked up.
    if (source._nID != 0u) playSound(infoOf(source._nID).wSoundPick);
    if (from != to && source._nID != 0u) {
        if (target._nID == 0u) {
            target = source;
            // The copy brings the old slot number along, so it is corrected to keep _cSlot equal
            // to the index.
            target._cSlot = uint8_t(to);
            source = emptyAt(from);
            game::callItemManager("CDlgBank::onA2CItemMove", "moveBankItem", {from, to});
        } else if (target._nID == source._nID) {
            const ItemInfoClient& info = infoOf(source._nID);
            // With a limit of 0 the merge below would write 0 into the target's count, so both
            // stacks are left alone.
            if (stackable(info) && info.wCountOrEndureMax == 0) {
                logError("[CDlgBank::onA2CItemMove] item %u has a stack size of 0: slots %d and %d are kept.\r\n",
                         unsigned(source._nID), from, to);
            } else if (stackable(info)) {
                // With a limit of 99, a target of 90 has room for 9. A source of 20 leaves 99 and
                // 11; a source of 9 fits exactly, fills the target and is emptied.
                const int32_t room = int32_t(info.wCountOrEndureMax) - int32_t(target._wCountOrEndure);
                if (room < int32_t(source._wCountOrEndure)) {
                    target._wCountOrEndure = info.wCountOrEndureMax;
                    source._wCountOrEndure = uint16_t(source._wCountOrEndure - std::max(room, 0));
                } else {
                    target._wCountOrEndure = uint16_t(target._wCountOrEndure + source._wCountOrEndure);
                    source = emptyAt(from);
                    game::callItemManager("CDlgBank::onA2CItemMove", "delBankItem", {from});
                }
            }
        } else {
            // Different items trade places. Their slot numbers travel with the records and are put
            // right afterwards.
            std::swap(source, target);
            source._cSlot = uint8_t(from);
            target._cSlot = uint8_t(to);
            game::callItemManager("CDlgBank::onA2CItemMove", "moveBankItem", {from, to});
        }
    }
    for (int32_t slot : {from, to}) {
        const uint8_t cell = slotToCell(slot);
        if (cell != kNoSlot) showSlot(cell);
    }
}

void CDlgBank::onA2CDeposit(int32_t inventorySlot, int32_t bankSlot) {
    CDlgItem* items = inventory();
    // Any answer ends the deposit it names, also one that does not fit.
    releaseDeposit(bankSlot);
    // Unlocks the slot the answer names as well, because the noted source may already be gone, for
    // instance after the time limit.
    items->unlockSlot(inventorySlot, CDlgItem::LockOwner::Bank);
    Item* carried = items->getItem(inventorySlot);
    // The item moves only from a filled inventory slot into an empty valid bank slot; otherwise a
    // late answer could overwrite a stored item.
    if (carried != nullptr && carried->_nID != 0u && isValidSlot(bankSlot) && m_items[size_t(bankSlot)]._nID == 0u) {
        playSound(infoOf(carried->_nID).wSoundPick);
        game::callItemManager("CDlgBank::onA2CDeposit", "moveItemToBank", {inventorySlot, bankSlot});
        // The record is copied and given its bank slot number before the inventory's original is
        // emptied.
        m_items[size_t(bankSlot)] = *carried;
        m_items[size_t(bankSlot)]._cSlot = uint8_t(bankSlot);
        *carried = emptyAt(inventorySlot);
    }
    items->refreshSlot(inventorySlot);
    const uint8_t cell = slotToCell(bankSlot);
    if (cell != kNoSlot) showSlot(cell);
    if (items->isValidSlot(inventorySlot)) materialsChanged(inventorySlot);
}

void CDlgBank::onA2CWithdraw(int32_t bankSlot, int32_t inventorySlot) {
    // Any answer naming a bank slot ends its wait, also one that does not
    // fit the bank's state.
    setSlotLocked(bankSlot, false);
    // Opens the inventory slot noted at the request, which need not be the one this answer names.
    releaseWithdrawTarget(bankSlot);
    m_waits.end(kWaitWithdraw | bankSlot);
    CDlgItem* items = inventory();
    Item* target = items->getItem(inventorySlot);
    // The bank slot must still hold an item and the inventory slot must be empty, or the copy
    // below would destroy what lies there.
    if (!isValidSlot(bankSlot) || m_items[size_t(bankSlot)]._nID == 0u || target == nullptr || target->_nID != 0u)
        return;
    Item& stored = m_items[size_t(bankSlot)];
    playSound(infoOf(stored._nID).wSoundPick);
    game::callItemManager("CDlgBank::onA2CWithdraw", "moveBankToItem", {bankSlot, inventorySlot});
    *target = stored;
    target->_cSlot = uint8_t(inventorySlot);
    // A reference into m_items, so emptying it has to wait until the target holds its copy.
    stored = emptyAt(bankSlot);
    items->refreshSlot(inventorySlot);
    const uint8_t cell = slotToCell(bankSlot);
    if (cell != kNoSlot) showSlot(cell);
    materialsChanged(inventorySlot);
}

void CDlgBank::onA2CAbandon(int32_t slot, uint32_t itemId) {
    // The id must match the stored item, so an answer that comes after the slot changed hands
    // cannot delete a different one.
    if (!isValidSlot(slot) || itemId == 0u || m_items[size_t(slot)]._nID != itemId) return;
    playSound(infoOf(itemId).wSoundPick);
    m_items[size_t(slot)] = emptyAt(slot);
    const uint8_t cell = slotToCell(slot);
    if (cell != kNoSlot) showSlot(cell);
    // No inventory slot changed.
    materialsChanged(255);
}

int32_t CDlgBank::OnA2CBankMove(NetInfo*, const uint8_t* record, uint32_t length) {
    // Four bytes are needed because the two slots are read from offsets 2 and 3.
    if (record == nullptr || game::records::refusedShort("CDlgBank::OnA2CBankMove", length, 4))
        return game::kHandlerMalformed;
    onA2CItemMove(record[2], record[3]);
    return game::kHandlerApplied;
}

int32_t CDlgBank::OnA2CBankAbandon(NetInfo*, const uint8_t* record, uint32_t length) {
    // Seven bytes cover the slot at offset 2 and the four-byte item id at offsets 3 to 6.
    if (record == nullptr || game::records::refusedShort("CDlgBank::OnA2CBankAbandon", length, 7))
        return game::kHandlerMalformed;
    onA2CAbandon(record[2], le32(record + 3));
    return game::kHandlerApplied;
}

// --- the dialog ----------------------------------------------------------------------------

void CDlgBank::Show(bool show, bool playSound) {
    if (show) {
        // Opening begins at the first page, whichever page was shown last, and brings up the
        // inventory beside it.
        showPage(0);
        inventory()->Show(true, false);
        OnResize(true);
    } else {
        // With the banker gone no answer is coming: the slots that waited
        // for one are free again (a late answer still applies).
        releaseWaits();
        const bool battle = theBattle().isInBattle();
        CGame* game = theView().peekGame();
        // During a battle, or without a player character, the NPC contact and the inventory are
        // left alone.
        if (!battle && game != nullptr && game->GetUser() != nullptr) {
            game->GetUser()->closeNPCContact();
            // IsShow still tells the state before this call, since the base class hides the dialog
            // further down. Hiding a bank that was not open therefore leaves the inventory as it
            // is.
            if (IsShow()) inventory()->Show(false, false);
        }
    }
    CDlgBase::Show(show, playSound);
}

int32_t CDlgBank::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    switch (event.Type) {
        case GUIEVENT_MOUSECLICK: {
            if (game::isCloseButtonClick(*this, event)) {
                Show(false, true);
                return kDlgHandled;
            }
            const int32_t tab = game::pageTabOf(m_pTabs.data(), kPageCount, sender);
            if (tab >= 0) showPage(tab);
            // Reported as not handled even after a page turn, unlike the close button, which ends
            // the event here.
            return kDlgNotHandled;
        }
        case GUIEVENT_MOUSERIGHTCLICK: {
            // Data1 is the cell index on the page shown; a negative one means that no cell was
            // hit.
            if (sender == nullptr || sender != m_pCell.get() || event.Data1 < 0) return kDlgNotHandled;
            const int32_t slot = m_nPage * kPageSlots + event.Data1;
            // A locked slot is already waiting for an answer, and requestWithdraw does not test
            // this itself. Passing kNoSlot leaves the choice of target to the inventory's
            // findFreeTarget.
            if (!isSlotLocked(slot)) requestWithdraw(slot, kNoSlot);
            return kDlgHandled;
        }
        case GUIEVENT_MOUSEDRAG:
            // Drops are decided by the inventory dialog, which is told that this dialog received
            // the event.
            return inventory()->dispatchItemDrop(this, event) == kDlgHandled ? kDlgHandled : kDlgNotHandled;
        default:
            return kDlgNotHandled;
    }
}

bool CDlgBank::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    // The base class gets the first chance; the grid's items are looked at when it has no prompt
    // for the widget.
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    const int32_t index = game::hoveredItemIndex(m_pCell.get(), widget);
    if (index < 0) return false;
    const int32_t slot = m_nPage * kPageSlots + index;
    const Item* item = getItem(slot);
    if (item == nullptr || item->_nID == 0u) return false;
    prompt._Rect = widget->getScreenRect();
    // The script receives the bank slot, not the cell index, and its answer does not affect
    // whether a prompt is built.
    game::callItemManager("CDlgBank::createPromptInfo", "setBankItemEnchantPrompt", {slot});
    return game::buildItemPrompt(*item, prompt);
}
