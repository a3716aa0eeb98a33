/*
 * Keeps the player's inventory as an array of item records with a parallel array of lock owners,
 * and shows one page of it at a time in a cell grid. A slot is page * kPageSlots + cell, and a
 * record whose _nID is 0 is an empty slot. ProcessMsg turns grid events into slots and hands them
 * to the mouse operation in force, to another shown item dialog or to item use. Code that changes
 * a record or a lock must redraw its cell, since the grid is only a view. A question that stays
 * open works on a claim, which is checked again when the answer comes.
 */
#include "game/battle/Battle.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/dialogs/items/DlgBank.h"
#include "game/dialogs/items/DlgCompositeBox.h"
#include "game/dialogs/items/DlgDisenchant.h"
#include "game/dialogs/items/DlgGemRemove.h"
#include "game/dialogs/items/DlgHomeItem.h"
#include "game/dialogs/items/DlgItem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/ItemDB.h"
#include "game/data/GameClock.h"
#include "game/dialogs/items/housing/ClientHome.h"
#include "game/data/PlayerData.h"
#include "game/data/SoundDB.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/hud/InputBox.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItemContainer.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/mail/DlgMailSend.h"
#include "kernel/runtime/Log.h"
#include "kernel/util/MPID.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/NetioClasses.h"

using namespace vexel::engine;
using tarrow::Item;
using namespace game::items;

namespace {

using namespace game::items;

// Flag-word bits of the item table.
constexpr uint32_t kFlagCannotDrop = 0x80;
// Two bits: the flag test is a plain AND, so an item with either of them counts as a home key.
constexpr uint32_t kHomeKeyKinds = 0x30;
// Mouse operations of the world.
constexpr int32_t kMouseOpNone = 0;
constexpr int32_t kMouseOpGive = 8;
constexpr int32_t kMouseOpUseItem = 15;
constexpr int32_t kMouseOpEnchant = 13;
constexpr int32_t kMouseOpFixUseItem = 14;
constexpr int32_t kMouseOpFix = 12;
// How the scripts are told of a script operation's click on the grid.
constexpr int32_t kMouseClick = 1;
constexpr int32_t kMouseClickDlgItem = 4;
// The user's action states.
constexpr int32_t kStateStall = 4;
constexpr int32_t kStateBattle = 6;
constexpr int32_t kStallLevel = 10;

// Null while there is no world; mouseOperation then reports kMouseOpNone, so clicks are handled as
// plain ones.
CGame* worldGame() { return theView().peekGame(); }
int32_t mouseOperation() {
    CGame* game = worldGame();
    return game != nullptr ? game->getMouseOperation() : kMouseOpNone;
}

// While the NPC repair dialog's repair mode runs, an item's prompt ends with
// what repairing it costs.
void addRepairPrice(const Item& item, GUIPrompt& prompt) {
    // Outside repair mode the prompt stays as it was built; both prompt methods call this last, so
    // the price is the bottom line.
    if (mouseOperation() != kMouseOpFix) return;
    std::string line;
    const game::FormatArg args[] = {game::FormatArg(static_cast<long long>(CDlgTradeNPCFix::GetInstance()->getFixPrice(item)))};
    // The text comes from the string table, so its placeholder is checked against the one number;
    // on a mismatch the prompt goes without the line and the error is logged.
    if (game::formatChecked(g_StringRes.GetString("PRICE_TO_FIX"), args, 256, line) == game::FormatResult::Ok)
        prompt.addLine(line.c_str());
    else
        vexel::kernel::logError("[CDlgItem::createItemIndexInfo] the text of PRICE_TO_FIX does not take one number.\r\n");
}

}  // namespace

CDlgItem::CDlgItem() {
    // Each record carries its own index. Assigning a fresh Item wipes it, so clearAll has to write
    // it again.
    for (int32_t i = 0; i < kMaxSlots; ++i) m_items[size_t(i)]._cSlot = uint8_t(i);
    m_expiryTimer.set(1000);
}

CDlgItem::~CDlgItem() = default;

bool CDlgItem::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("item.xml").c_str(), show, modal, false);
}

// The controls are bound before updatePageTabs, which shows or hides the tabs and draws the first
// page through them.
void CDlgItem::onInitDlg() {
    game::bindPageTabs(*this, "item.checkbox.%d", m_pTabs.data(), kPageCount);
    game::bindControl(*this, "item.cell.item", m_pCell);
    game::setUpItemGrid(m_pCell.get());
    game::bindControl(*this, "item.statictext.money", m_pMoney);
    game::bindControl(*this, "item.button.stall", m_pStall);
    game::bindControl(*this, "item.button.give", m_pGive);
    updatePageTabs();
    CDlgMgr::getInstance()->registerDlg(this);
}

// --- slots ---------------------------------------------------------------------

int32_t CDlgItem::getCapacity() const {
    // Read anew on each call, so the capacity can change while the dialog lives. A negative extra
    // counts as 0, and a huge one ends at kMaxSlots; the loops up to getCapacity() index m_items
    // without a further check because of this clamp.
    const int32_t more = DlgBuffer::vipValue(DlgBuffer::kVipExtraInventory);
    // The server's extra slots are not trusted to fit the records.
    return std::clamp(kPageSlots + std::max(more, 0), kPageSlots, kMaxSlots);
}

bool CDlgItem::isValidSlot(int32_t slot) const { return slot >= 0 && slot < kMaxSlots && slot < getCapacity(); }

// Null only for a slot out of range or beyond the present capacity. An empty slot gives a record
// with _nID 0, so callers test both. The pointer is into the dialog's own array and is not theirs
// to free.
Item* CDlgItem::getItem(int32_t slot) { return isValidSlot(slot) ? &m_items[size_t(slot)] : nullptr; }
const Item* CDlgItem::getItem(int32_t slot) const { return isValidSlot(slot) ? &m_items[size_t(slot)] : nullptr; }

// Tests against kMaxSlots and not the capacity, so a lock stays visible and can be released after
// the capacity has shrunk below its slot.
bool CDlgItem::isSlotLocked(int32_t slot) const { return slot >= 0 && slot < kMaxSlots && m_locks[size_t(slot)] != 0; }

CDlgItem::LockOwner CDlgItem::slotLockOwner(int32_t slot) const {
    return slot >= 0 && slot < kMaxSlots ? LockOwner(m_locks[size_t(slot)]) : LockOwner::None;
}

// Takes the slot when it is free, already held by the same owner, or held by Script. A dialog may
// thus take over a script's lock, but neither a script nor another dialog can take a dialog's
// lock. Returns false when nothing was locked, and the caller must then not treat the slot as its
// own.
bool CDlgItem::lockSlot(int32_t slot, LockOwner owner) {
    if (!isValidSlot(slot) || owner == LockOwner::None) return false;
    const LockOwner holder = LockOwner(m_locks[size_t(slot)]);
    if (holder != LockOwner::None && holder != owner && (holder != LockOwner::Script || owner == LockOwner::Script)) {
        vexel::kernel::logInfo("[CDlgItem::lockSlot] slot %d is held by owner %d; owner %d does not take it.\r\n",
                               int(slot), int(holder), int(owner));
        return false;
    }
    m_locks[size_t(slot)] = uint8_t(owner);
    // The lock is recorded for slots on other pages too; only a slot on the shown page has a cell
    // to mark. refreshCell draws the others from m_locks when their page is turned to.
    const uint8_t cell = slotToCell(slot);
    if (cell != kNoSlot && m_pCell) m_pCell->lock(cell, false);
    return true;
}

// Only the present holder can release. If a dialog took over a script's lock, the script's later
// unlock does nothing and the dialog keeps the slot.
void CDlgItem::unlockSlot(int32_t slot, LockOwner owner) {
    if (slot < 0 || slot >= kMaxSlots || owner == LockOwner::None || LockOwner(m_locks[size_t(slot)]) != owner)
        return;
    m_locks[size_t(slot)] = 0;
    const uint8_t cell = slotToCell(slot);
    if (cell != kNoSlot && m_pCell) m_pCell->unlock(cell);
}

void CDlgItem::unlockSlotsOf(LockOwner owner) {
    for (int32_t slot = 0; slot < kMaxSlots; ++slot) unlockSlot(slot, owner);
}

// The scripts' way in: it works as owner Script, so unlocking here leaves a lock held by a dialog
// in place.
void CDlgItem::setSlotLocked(int32_t slot, bool locked) {
    if (!isValidSlot(slot)) return;
    if (locked)
        lockSlot(slot, LockOwner::Script);
    else
        unlockSlot(slot, LockOwner::Script);
}

// Releases only what Script or Home holds; at most one of the two calls has an effect, as a slot
// has one owner. Locks of other owners stay.
void CDlgItem::serverUnlockSlot(int32_t slot) {
    unlockSlot(slot, LockOwner::Script);
    unlockSlot(slot, LockOwner::Home);
    // A deposit into the house box the server refuses with this unlock
    // alone: its box slot is free again too.
    if (CDlgHomeItem::IsCreated()) CDlgHomeItem::GetInstance()->onDepositAnswered(slot, kNoSlot);
}

// Releases whoever holds the slot by passing the holder itself as owner. On a free slot the owner
// is None, which unlockSlot ignores.
void CDlgItem::releaseSlot(int32_t slot) { unlockSlot(slot, slotLockOwner(slot)); }

void CDlgItem::unlockAllSlots() {
    if (m_pCell) m_pCell->unlockAll();
    m_locks.fill(0);
}

// Remembers what a slot holds now, for a step that finishes later. Besides the id it takes the
// count and extraA, so that another item of the same id in the slot can be told apart. An empty or
// invalid slot gives a default claim.
CDlgItem::SlotClaim CDlgItem::claimSlot(int32_t slot) const {
    const Item* item = getItem(slot);
    if (item == nullptr || item->_nID == 0u) return SlotClaim{};
    SlotClaim claim;
    claim.slot = uint8_t(slot);
    claim.id = item->_nID;
    claim.count = item->_wCountOrEndure;
    claim.serial = item->extraA;
    return claim;
}

// Checks that the slot still has the claimed item. With countMatters false, a changed count or
// endurance is accepted. A failure shows the hint here, so callers just return, and the method is
// no silent test.
bool CDlgItem::stillHolds(const SlotClaim& claim, bool countMatters) const {
    const Item* item = getItem(claim.slot);
    if (claim.id != 0u && item != nullptr && item->_nID == claim.id && item->extraA == claim.serial &&
        (!countMatters || item->_wCountOrEndure == claim.count))
        return true;
    game::ShowHint(kItemChangedHint);
    return false;
}

// kNoSlot means the slot is not on the shown page. On page 1, slot kPageSlots + 3 gives cell 3,
// while slot 3 gives a negative cell and so kNoSlot.
uint8_t CDlgItem::slotToCell(int32_t slot) const {
    const int32_t cell = slot - m_nPage * kPageSlots;
    return cell >= 0 && cell < kPageSlots ? uint8_t(cell) : kNoSlot;
}

int32_t CDlgItem::getSelectedSlot() const {
    if (!m_pCell || m_pCell->getSelect() < 0) return -1;
    return m_nPage * kPageSlots + m_pCell->getSelect();
}

// Locked empty slots count as empty here, and findEmptySlot ignores locks as well; findFreeTarget
// is the one that skips them.
int32_t CDlgItem::countEmptySlots() const {
    int32_t n = 0;
    for (int32_t i = 0; i < getCapacity(); ++i) n += m_items[size_t(i)]._nID == 0u ? 1 : 0;
    return n;
}

bool CDlgItem::hasEmptySlots(int32_t n) const { return n < 1 || countEmptySlots() >= n; }

// A negative page searches the whole inventory. For a given page the end is cut at the capacity,
// so a page wholly beyond it yields kNoSlot.
uint8_t CDlgItem::findEmptySlot(int32_t page) const {
    const int32_t capacity = getCapacity();
    const int32_t first = page < 0 ? 0 : page * kPageSlots;
    const int32_t end = page < 0 ? capacity : std::min(capacity, first + kPageSlots);
    for (int32_t i = std::max(first, 0); i < end; ++i) {
        if (m_items[size_t(i)]._nID == 0u) return uint8_t(i);
    }
    return kNoSlot;
}

// Tries the preferred slot first, then the lowest one that is both empty and unlocked. An empty
// slot may be locked, and such a slot is not offered as a target.
uint8_t CDlgItem::findFreeTarget(int32_t preferred) const {
    const auto free = [this](int32_t slot) {
        return isValidSlot(slot) && m_items[size_t(slot)]._nID == 0u && m_locks[size_t(slot)] == 0;
    };
    if (free(preferred)) return uint8_t(preferred);
    for (int32_t slot = 0; slot < getCapacity(); ++slot)
        if (free(slot)) return uint8_t(slot);
    return kNoSlot;
}

// n counts from 1. With slot 0 filled and slots 1, 2 and 3 empty, n = 2 gives slot 2.
uint8_t CDlgItem::findNthEmptySlot(int32_t n) const {
    const int32_t capacity = getCapacity();
    if (n <= 0 || n > capacity) return kNoSlot;
    for (int32_t i = 0; i < capacity; ++i) {
        // The order of the two tests matters: n goes down only at an empty slot.
        if (m_items[size_t(i)]._nID == 0u && --n == 0) return uint8_t(i);
    }
    return kNoSlot;
}

// The result only says whether there is room. When a stack can take the items it is 0 whatever
// slot that stack is in, so compare it with kNoSlot and use findStackFor or findEmptySlot for the
// slot itself.
uint8_t CDlgItem::findRoomFor(const ItemInfoClient& info, int32_t count) const {
    if (findStackFor(info, count) != kNoSlot) return 0;
    return findEmptySlot(-1);
}

// The whole count must fit on one stack; it is not split. With a maximum of 99, a stack of 95
// takes 4 more but not 5. The sum is made in 32 bits so that it cannot wrap.
uint8_t CDlgItem::findStackFor(const ItemInfoClient& info, int32_t count) const {
    if (!stackable(info)) return kNoSlot;
    for (int32_t i = 0; i < getCapacity(); ++i) {
        const Item& item = m_items[size_t(i)];
        if (item._nID == info.nID && int32_t(item._wCountOrEndure) + count <= int32_t(info.wCountOrEndureMax))
            return uint8_t(i);
    }
    return kNoSlot;
}

uint8_t CDlgItem::findItem(uint32_t id, bool skipLocked) const {
    for (int32_t i = 0; i < getCapacity(); ++i) {
        // Empty slots have id 0, so without the id != 0 test a search for 0 would return the first
        // empty one.
        if (m_items[size_t(i)]._nID == id && id != 0 && !(skipLocked && m_locks[size_t(i)])) return uint8_t(i);
    }
    return kNoSlot;
}

// Gives -1 where findItem gives kNoSlot. Items that exist only inside a container are counted by
// countItem but have no slot of their own, so they also end as -1.
int32_t CDlgItem::findSlotOfItem(uint32_t id) const {
    if (id == 0 || countItem(id) == 0) return -1;
    const uint8_t slot = findItem(id, false);
    return slot == kNoSlot ? -1 : slot;
}

uint8_t CDlgItem::findItemByFunc(uint16_t code, bool skipLocked) const {
    for (int32_t i = 0; i < getCapacity(); ++i) {
        const Item& item = m_items[size_t(i)];
        if (item._nID == 0u || (skipLocked && m_locks[size_t(i)])) continue;
        const ItemInfoClient& info = infoOf(item._nID);
        // The list of function codes ends at its first 0 or after eight entries, so a search for
        // code 0 finds nothing.
        for (int f = 0; f < 8 && info.func[f] != 0; ++f) {
            if (info.func[f] == code) return uint8_t(i);
        }
    }
    return kNoSlot;
}

uint8_t CDlgItem::findPetItem() const { return findItemByFunc(77, true); }

// For a stackable item, adds up the stacks and also what containers hold of it: a stack of 20 and
// a container with 30 give 50. An item that does not stack counts 1 per slot, whatever its
// _wCountOrEndure is.
int32_t CDlgItem::countItem(uint32_t id) const {
    if (id == 0) return 0;
    const ItemInfoClient& info = infoOf(id);
    const bool stacks = stackable(info);
    int32_t n = 0;
    for (int32_t i = 0; i < getCapacity(); ++i) {
        const Item& item = m_items[size_t(i)];
        if (item._nID == id) n += stacks ? int32_t(item._wCountOrEndure) : 1;
        if (!stacks || item._nID == 0u || info.func[0] == 0) continue;
        // A container is matched by its first function code being the same as the item's, and then
        // by the id of its content. Items whose first code is 0 were skipped above.
        const ItemInfoClient& holder = infoOf(item._nID);
        if (container(holder) && holder.func[0] == info.func[0] && contentId(item) == id) n += contentCount(item);
    }
    return n;
}

// Also counts worn pieces, which are not in the inventory slots: two in the inventory and one worn
// satisfy n = 3. Without an own character id only the inventory counts.
bool CDlgItem::hasItemCount(uint32_t id, int32_t n) const {
    int32_t count = countItem(id);
    vexel::kernel::rvMPID own;
    if (id != 0 && worldOwnCharacterId(own)) {
        for (uint8_t slot = 0; slot < kEquipSlots; ++slot) {
            const Item* worn = CDlgEquip::equipItemOf(own, slot);
            count += worn != nullptr && worn->_nID == id ? 1 : 0;
        }
    }
    return count >= n;
}

// With content set, returns what the container in the slot holds, and 0 for an item that is no
// container. Otherwise it is the stack size, or 1 for an item that does not stack.
int32_t CDlgItem::getSlotCount(int32_t slot, bool content) const {
    const Item* item = getItem(slot);
    if (item == nullptr || item->_nID == 0u) return 0;
    const ItemInfoClient& info = infoOf(item->_nID);
    if (content) return container(info) ? contentCount(*item) : 0;
    return stackable(info) ? int32_t(item->_wCountOrEndure) : 1;
}

// Walks through the items one by one: start with after = -1 and pass each result back in until -1
// comes. Any one bit of mask is enough, and keys with a zero stamp are passed over.
int32_t CDlgItem::findNextItemOfKind(int32_t after, uint32_t mask) const {
    for (int32_t i = std::max(after + 1, 0); i < getCapacity(); ++i) {
        const Item& item = m_items[size_t(i)];
        if (item._nID != 0u && (infoOf(item._nID).flag & mask) != 0 && field32(item, kOffsetKeyStamp) != 0) return i;
    }
    return -1;
}

// Accepts any stamp but 0 for the zone and home; findKeyItemExact also wants the given stamp.
int32_t CDlgItem::findKeyItem(uint32_t mask, uint8_t zone, uint16_t home) const {
    for (int32_t i = 0; i < getCapacity(); ++i) {
        const Item& item = m_items[size_t(i)];
        if (item._nID == 0u || (infoOf(item._nID).flag & mask) == 0) continue;
        if (bytesOf(item)[kOffsetKeyZone] == zone && field16(item, kOffsetKeyHome) == home &&
            field32(item, kOffsetKeyStamp) != 0)
            return i;
    }
    return -1;
}

int32_t CDlgItem::findKeyItemExact(uint32_t mask, uint8_t zone, uint16_t home, uint32_t stamp) const {
    for (int32_t i = 0; i < getCapacity(); ++i) {
        const Item& item = m_items[size_t(i)];
        if (item._nID == 0u || (infoOf(item._nID).flag & mask) == 0) continue;
        if (bytesOf(item)[kOffsetKeyZone] == zone && field16(item, kOffsetKeyHome) == home &&
            field32(item, kOffsetKeyStamp) == stamp && stamp != 0)
            return i;
    }
    return -1;
}

// --- display -------------------------------------------------------------------

void CDlgItem::setGold(uint32_t gold) {
    m_dwGold = gold;
    // The player record keeps the amount as a signed number, so above 2147483647 it reads negative
    // there. getGold returns the unsigned member.
    if (tarrow::PlayerData* record = CDlgEquip::ownPlayerData()) record->dwGold = static_cast<int32_t>(gold);
    if (m_pMoney) {
        // Grouped by threes with commas, from the full unsigned amount.
        std::string digits = std::to_string(gold);
        // Inserts from the right, so the positions still to come do not shift: "1234567" becomes
        // "1234,567" at 4 and then "1,234,567" at 1.
        for (int i = int(digits.size()) - 3; i > 0; i -= 3) digits.insert(size_t(i), ",");
        m_pMoney->setText(digits.c_str());
    }
}

uint32_t CDlgItem::getGold() const { return m_dwGold; }

void CDlgItem::setPage(int32_t page) {
    if (page < 0 || page >= kPageCount) return;
    // Must be set before the redraw below, since refreshCell works out its slots from m_nPage.
    m_nPage = page;
    const int32_t extra = getCapacity() - kPageSlots;
    // Rounds the extra slots up to whole pages after page 0. If a page had 30 slots and the
    // capacity were 75, extra is 45, the last page is 2 and it shows 45 - 60 + 30 = 15 cells.
    const int32_t lastPage = (extra + kPageSlots - 1) / kPageSlots;
    const int32_t cells = page > 0 && page == lastPage ? extra - page * kPageSlots + kPageSlots : kPageSlots;
    game::turnItemPage(m_pCell.get(), m_pTabs.data(), kPageCount, page, cells);
    refreshPage();
    if (m_pCell) {
        // The selection is a cell index; kept over a page turn, it would point at another slot's
        // item.
        m_pCell->select(-1);
        m_pCell->showSelect(false);
    }
    refreshExpiry(true);
}

void CDlgItem::updatePageTabs() {
    const int32_t extra = getCapacity() - kPageSlots;
    // Rounded up as in setPage: 45 extra slots with pages of 30 give 2, so tabs 1 and 2 show. The
    // tab of page 0 is left alone, as the first page is always there.
    const int32_t pages = (extra + kPageSlots - 1) / kPageSlots;
    for (int32_t i = 1; i < kPageCount; ++i) {
        if (m_pTabs[size_t(i)]) m_pTabs[size_t(i)]->setShow(pages >= i);
    }
    refreshPage();
}

void CDlgItem::refreshCell(int32_t cell) {
    if (cell < 0 || cell >= kPageSlots) return;
    const int32_t slot = m_nPage * kPageSlots + cell;
    // The last page can be shorter than the grid; its cells beyond the capacity have no slot to
    // draw.
    if (slot >= getCapacity() || slot >= kMaxSlots) return;
    const Item& item = m_items[size_t(slot)];
    game::showItemInCell(m_pCell.get(), cell, item, m_locks[size_t(slot)] != 0);
    // A key of a rented home whose rent has run out is drawn apart.
    if (item._nID == 0u || (infoOf(item._nID).flag & kHomeKeyKinds) == 0 || field32(item, kOffsetKeyStamp) == 0) return;
    GUI_cell_data* shown = m_pCell ? m_pCell->getItem(cell) : nullptr;
    Widget* icon = shown != nullptr ? shown->getIcon() : nullptr;
    if (icon == nullptr) return;
    const tarrow::HomeQueryInfo* home =
        ClientHome::GetInstance().getHomeInfo(bytesOf(item)[kOffsetKeyZone], field16(item, kOffsetKeyHome));
    const std::optional<int64_t> rentLeft =
        home != nullptr ? ClientHome::rentDeadline(home->balance, home->lastPay, home->rental, GameClock::now())
                        : std::nullopt;
    // Only a known deadline that has passed changes the look. For an unknown home, or one without
    // a deadline, the shader is set back to none.
    icon->setShader(rentLeft && *rentLeft < 0 ? "gui_teambutton" : nullptr);
}

void CDlgItem::refreshSlot(int32_t slot) {
    const uint8_t cell = slotToCell(slot);
    if (cell != kNoSlot) refreshCell(cell);
}

void CDlgItem::refreshPage() {
    for (int32_t cell = 0; cell < kPageSlots; ++cell) refreshCell(cell);
}

// Without force, the walk over the items is done only when the timer has elapsed; the enchant time
// limit is checked on each call. Expiry covers the whole inventory and not just the shown page.
void CDlgItem::refreshExpiry(bool force) {
    endEnchantPastTimeLimit();
    if (!m_expiryTimer.isElapsed() && !force) return;
    const Widget* hovered = _bPromptShowing ? _pPromptWidget.get() : nullptr;
    const auto* hoveredItem = dynamic_cast<const GUI_cell_data*>(hovered);
    for (int32_t slot = 0; slot < getCapacity(); ++slot) {
        Item& item = m_items[size_t(slot)];
        if (item._nID == 0u) continue;
        // An open prompt over an item with a running expiry is marked for rebuilding, so that what
        // it tells does not go stale. Frozen items and those without an expiry are left out.
        if (hoveredItem != nullptr && hoveredItem->getGrid() == m_pCell.get() &&
            hoveredItem->getSlot() == int32_t(slotToCell(slot)) && item._bFreeze == 0 && item.expire != 0)
            _bPromptDirty = true;
        if (!Item::checkExpire(item)) {
            // Clearing the id is enough to empty the slot, as the slot searches and the drawing go
            // by _nID. The other fields keep their old values until the record is overwritten.
            item._nID = 0u;
            // The gone item leaves the stall and the trade offer, and no
            // dialog keeps its slot locked for it.
            if (CDlgStall::IsCreated()) CDlgStall::GetInstance()->removeItemByInventoryIndex(slot);
            if (CDlgTradePlayer::IsCreated()) CDlgTradePlayer::GetInstance()->dropGoneItem(slot);
            releaseSlot(slot);
            notice(game::items::kNoticeItemsChanged);
            refreshSlot(slot);
        }
    }
}

// The caption follows the user's state only when this is called; Show does it each time the dialog
// opens.
void CDlgItem::updateStallCaption() {
    if (!m_pStall) return;
    CClientCharUser* user = worldUser();
    const bool stalling = user != nullptr && user->getState() == kStateStall;
    m_pStall->setText(g_StringRes.GetString(stalling ? "STRING_STALL_BTN_LOOK" : "STRING_STALL_BTN_BEGIN"));
}

void CDlgItem::clearAll() {
    // The records and locks are cleared before setPage(0), which draws the page from them.
    forgetEnchant();
    for (int32_t i = 0; i < kMaxSlots; ++i) {
        m_items[size_t(i)] = Item{};
        m_items[size_t(i)]._cSlot = uint8_t(i);
    }
    m_locks.fill(0);
    if (m_pCell) {
        m_pCell->clearItem();
        m_pCell->unlockAll();
    }
    setPage(0);
}

void CDlgItem::Show(bool show, bool playSound) {
    if (!show) {
        // The input box blocks this dialog's events while it is shown, and the container dialog
        // belongs with the open inventory, so both close with it.
        if (CInputBox::IsShow()) CInputBox::Hide();
        if (CDlgItemContainer::IsShow()) CDlgItemContainer::Hide();
    }
    const bool battle = theBattle().isInBattle();
    if (m_pStall) m_pStall->setEnable(!battle);
    if (m_pGive) m_pGive->setEnable(!battle);
    if (show) {
        refreshPage();
        updateStallCaption();
    }
    CDlgBase::Show(show, playSound);
    OnResize(true);
}

// --- events --------------------------------------------------------------------

int32_t CDlgItem::ProcessMsg(const GuiQueuedEvent& event) {
    // While the input box is open, each event is swallowed and the box is brought to the front.
    // Otherwise the items could change under the amount being entered.
    if (CInputBox::IsShow()) {
        CInputBox::GetInstance()->BringToTop();
        return kDlgHandled;
    }
    Widget* sender = event.sender.get();
    const bool onGrid = sender != nullptr && sender == m_pCell.get();
    // Meaningful only for grid events whose Data1 is a cell; the branches below test onGrid or the
    // cell before they use it.
    const int32_t slot = m_nPage * kPageSlots + event.Data1;
    switch (event.Type) {
        case GUIEVENT_MOUSECLICK: {
            if (game::isCloseButtonClick(*this, event)) {
                Show(false, true);
                return kDlgHandled;
            }
            if (onGrid) return onGridClick(event.Data1);
            if (sender != nullptr && sender == m_pStall.get()) {
                onStallButton();
                return kDlgHandled;
            }
            if (sender != nullptr && sender == m_pGive.get()) {
                // Only arms the operation; no item is given yet.
                if (CGame* game = worldGame()) game->m_nMouseOperation = kMouseOpGive;
                return kDlgHandled;
            }
            const int32_t tab = game::pageTabOf(m_pTabs.data(), kPageCount, sender);
            if (tab >= 0) setPage(tab);
            return kDlgNotHandled;
        }
        case GUIEVENT_MOUSERIGHTCLICK:
        case GUIEVENT_MOUSEDOUBLECLICK:
            // A running mouse operation keeps these clicks from offering or using an item by
            // mistake.
            if (!onGrid || event.Data1 < 0 || mouseOperation() != kMouseOpNone) return kDlgNotHandled;
            if (!isValidSlot(slot) || m_items[size_t(slot)]._nID == 0u) return kDlgNotHandled;
            if (isSlotLocked(slot)) {
                game::ShowHint("STRING_ITEM_LOCKED");
                return kDlgHandled;
            }
            offerItem(uint8_t(slot));
            return kDlgHandled;
        case GUIEVENT_MOUSEDRAG:
            return dispatchItemDrop(this, event) == 2 ? kDlgHandled : kDlgNotHandled;
        case GUIEVENT_MOUSEDRAG_BEGIN:
        case GUIEVENT_MOUSEDRAG_END: {
            const Item* item = onGrid ? getItem(slot) : nullptr;
            if (item == nullptr || item->_nID == 0u || !equipment(infoOf(item->_nID))) return kDlgNotHandled;
            // Highlights the equipment slot that the dragged piece fits: 1 switches it on when the
            // drag begins, 0 off at its end. The event is still reported as not handled.
            notice(game::items::kNoticeEquipHighlight, Item::typeToEquipSlot(infoOf(item->_nID).nType),
                   event.Type == GUIEVENT_MOUSEDRAG_BEGIN ? 1 : 0);
            return kDlgNotHandled;
        }
        case GUIEVENT_DESTROYDATA: {
            if (!onGrid) return kDlgNotHandled;
            // For this event the cell comes in the low 16 bits of Data2, not in Data1.
            const int32_t dropped = m_nPage * kPageSlots + (event.Data2 & 0xFFFF);
            const Item* item = getItem(dropped);
            if (item == nullptr || item->_nID == 0u) return kDlgNotHandled;
            if ((infoOf(item->_nID).flag & kFlagCannotDrop) != 0) {
                CMsgBox::MsgBox(g_StringRes.GetString("ITEM_CAN_NOT_DROP"), "", 0, nullptr, 0, nullptr, 0, false, 0);
                return kDlgHandled;
            }
            // There is one claim for the dialog, so a later drop replaces an unanswered one. The
            // item stays in its slot while the question is open.
            m_dropClaim = claimSlot(dropped);
            // The answer's function captures nothing and looks the dialog up again, because the
            // dialog may be gone by the time the user answers.
            CMsgBox::MsgBox(
                g_StringRes.GetString("STRING_ITEM_DROP"), "", 2,
                [](intptr_t) {
                    if (CDlgItem::IsCreated()) CDlgItem::GetInstance()->onDropConfirmed();
                },
                0, nullptr, 0, false, 0);
            return kDlgHandled;
        }
        default:
            return kDlgNotHandled;
    }
}

bool CDlgItem::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    const int32_t index = game::hoveredItemIndex(m_pCell.get(), widget);
    if (index < 0) return false;
    const int32_t slot = m_nPage * kPageSlots + index;
    const Item* item = getItem(slot);
    if (item == nullptr || item->_nID == 0u) return false;
    prompt._Rect = widget->getScreenRect();
    // The script is called before the prompt is built, so that anything it sets for this slot is
    // in place by then.
    game::callItemManager("CDlgItem::createPromptInfo", "setItemExtraEnchantPrompt", {slot});
    if (!game::buildItemPrompt(*item, prompt)) return false;
    addRepairPrice(*item, prompt);
    return true;
}

// The same prompt for a caller that knows the slot and has no hovered widget; the prompt's
// rectangle is therefore left to the caller.
bool CDlgItem::createItemIndexInfo(int32_t slot, GUIPrompt& prompt) {
    const Item* item = getItem(slot);
    if (item == nullptr || item->_nID == 0u) return false;
    game::callItemManager("CDlgItem::createItemIndexInfo", "setItemExtraEnchantPrompt", {slot});
    if (!game::buildItemPrompt(*item, prompt)) return false;
    addRepairPrice(*item, prompt);
    return true;
}

// Using an item on the clicked one ends here, without selecting the cell. The other operations go
// on to the selection and the chat link. A negative cell runs no operation and clears the
// selection.
int32_t CDlgItem::onGridClick(int32_t cell) {
    const int32_t slot = m_nPage * kPageSlots + cell;
    if (cell >= 0 && mouseOperation() == kMouseOpUseItem) {
        CClientCharUser* user = worldUser();
        if (user != nullptr && user->getState() == kStateBattle)
            game::ShowHint("ITEM_ADD_CANNOT_IN_BATTLING");
        else if (isValidSlot(slot))
            sendUseItemPacket(3, user, uint8_t(slot));
        return kDlgHandled;
    }
    if (cell >= 0 && isValidSlot(slot)) {
        switch (const int32_t operation = mouseOperation()) {
            case kMouseOpEnchant: startEnchant(3, uint8_t(slot)); break;
            case kMouseOpFixUseItem: repairWithItem(uint8_t(slot)); break;
            // The repair dialog's repair mode: the clicked item is repaired.
            case kMouseOpFix: CDlgTradeNPCFix::GetInstance()->fixItem(slot); break;
            // Operations of the scripts' own (the call passes on only those).
            default: LuaControlMouseOperation(worldGame(), kMouseClick, kMouseClickDlgItem, operation, slot); break;
        }
    }
    if (m_pCell) {
        m_pCell->select(cell);
        m_pCell->showSelect(cell >= 0);
    }
    // Read after the operation has run, so the link names what the slot holds now. The name goes
    // into the chat input in quotes.
    const Item* item = cell >= 0 ? getItem(slot) : nullptr;
    if (item != nullptr && item->_nID != 0u && itemLinkFlag()) {
        const std::string link = "\"" + infoOf(item->_nID).sName + "\"";
        CDlgChat::GetInstance()->insertText(link.c_str());
    }
    return kDlgHandled;
}

// Checks nothing itself: ProcessMsg has already made sure that the slot is valid, filled and
// unlocked, and another caller must do the same.
void CDlgItem::offerItem(uint8_t slot) {
    // The first shown dialog in this order takes the slot; with none of
    // them shown the item is used.
    if (CDlgDisenchant::IsShow()) {
        CDlgDisenchant::GetInstance()->addEquip(slot);
    } else if (CDlgTradeNPC::IsShow()) {
        CDlgTradeNPC::GetInstance()->SellItem(slot);
    } else if (CDlgTradeNPCFix::IsShow()) {
        CDlgTradeNPCFix::GetInstance()->SellItem(slot);
    } else if (CDlgBank::IsShow()) {
        CDlgBank::GetInstance()->requestDeposit(slot, CDlgBank::kNoSlot);
    } else if (CDlgStall::IsShow()) {
        CDlgStall::GetInstance()->offerInventoryItem(slot, 0, true);
    } else if (CDlgTradePlayer::IsShow()) {
        CDlgTradePlayer::GetInstance()->addItem(slot, CDlgTradePlayer::kEmpty);
    } else if (CDlgCompositeBox::IsShow()) {
        CDlgCompositeBox::GetInstance()->putItem(slot, CDlgCompositeBox::kEmpty);
    } else if (CDlgGemRemove::IsShow()) {
        CDlgGemRemove::GetInstance()->putEquip(slot);
    } else if (CDlgMailSend::IsShow()) {
        CDlgMailSend::GetInstance()->offerInventorySlot(slot);
    } else if (CDlgHomeItem::IsShow()) {
        CDlgHomeItem::GetInstance()->deposit(slot, CDlgHomeItem::kNoSlot);
    } else {
        tryUseItem(slot);
    }
}

void CDlgItem::onStallButton() {
    CClientCharUser* user = worldUser();
    const bool stalling = user != nullptr && user->getState() == kStateStall;
    // A user who is already stalling skips the checks and just gets the stall dialog again.
    // Otherwise team, state and level are tested in this order, and the first that fails shows its
    // hint. Level 9 is refused, level 10 passes.
    if (!stalling) {
        if (user != nullptr && user->GetTeam() != nullptr) {
            game::ShowHint("STRING_STALL_TEAM");
            return;
        }
        // The stall action must be allowed in the user's present state.
        if (user != nullptr && !user->isStallAllowed()) {
            game::ShowHint("STRING_STALL_STATE_CANNOT");
            return;
        }
        if (user != nullptr && user->Level() < kStallLevel) {
            game::ShowHint("STRING_STALL_NOTENOUGH_LV");
            return;
        }
    }
    CDlgStall::GetInstance()->Show(true, true);
}

void CDlgItem::onDropConfirmed() {
    const SlotClaim claim = m_dropClaim;
    // Cleared before anything else, so one confirmation can send at most one drop request.
    m_dropClaim = SlotClaim{};
    // The question stayed open while the server and the player went on: the
    // answer holds only for the item that was asked about.
    if (claim.id == 0u || !stillHolds(claim)) return;
    const uint8_t slot = claim.slot;
    // The slot may have been offered in a trade or locked since the question was asked, and
    // stillHolds sees neither, so both are tested here.
    if (CDlgTradePlayer::shownOffers(slot)) {
        game::ShowHint("STRING_ITEM_USING");
        return;
    }
    if (isSlotLocked(slot)) {
        game::ShowHint("STRING_ITEM_LOCKED");
        return;
    }
    // The message id goes low byte first, followed by the slot. The record is not emptied here;
    // the request only names the slot.
    const uint8_t record[3] = {uint8_t(kMsgItemDrop & 0xFF), uint8_t(kMsgItemDrop >> 8), slot};
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
}

// To be called after the records have changed, so that the dialogs told by these notices read the
// new state. The speed bar is refreshed only if it has been made.
void CDlgItem::notifyItemsChanged() {
    notice(game::items::kNoticeMakersRefresh);
    notice(game::items::kNoticeDisenchantSlots, kNoSlot, kNoSlot);
    notice(game::items::kNoticeItemsChanged);
    if (CDlgSpeedBar::IsCreated()) CDlgSpeedBar::RefreshAll();
}
