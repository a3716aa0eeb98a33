// Moving, splitting and merging inventory slots. The client asks with the
// move request (source, target, count; count 0 moves the whole slot) and
// changes nothing until the server's answer, which it applies by the same
// rules the server uses. Every change is mirrored into the item scripts'
// per-slot data (table "ItemManager").
#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/gui/textboxes/EditBox.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/data/StringRes.h"
#include "game/hud/InputBox.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "kernel/runtime/Log.h"
#include "netio/MsgQueue.h"

using namespace vexel::engine;
using tarrow::Item;
using namespace game::items;

namespace {

constexpr const char* kCaller = "CDlgItem::OnA2CItemMove";
constexpr int32_t kNumberInput = 3;

// The rest of the code takes a slot as empty when its _nID is 0, which the value-initialised item
// gives. The slot number is put back so that the record still matches its index in m_items.
Item emptyAt(uint8_t slot) {
    Item item{};
    item._cSlot = slot;
    return item;
}

// The count a split may take off a slot, 0 when the slot cannot be split.
int32_t splittable(const Item& item, const ItemInfoClient& info) {
    // A single use gives 0, because taking it would be a whole move. The cap at INT32_MAX keeps a
    // large unsigned count from turning negative in the signed result.
    if (usesKind(info)) return uses(item) > 1 ? int32_t(std::min<uint32_t>(uses(item), INT32_MAX)) : 0;
    if (stackable(info)) return item._wCountOrEndure > 1 ? int32_t(item._wCountOrEndure) : 0;
    // Here a content of 1 is enough, unlike the two cases above: the piece is taken out and the
    // container itself stays in its slot.
    if (container(info)) return contentCount(item);
    return 0;
}

// The value is widened before it is negated, since -2147483648 has no positive counterpart in 32
// bits.
int64_t magnitude(int32_t limit) { return limit < 0 ? -int64_t(limit) : int64_t(limit); }

}  // namespace

// Packs the request into five bytes, the message number first with its low byte leading. Taking 5
// from slot 2 into slot 7 ends the record with 2, 7, 5.
void CDlgItem::sendMove(uint8_t source, uint8_t target, uint8_t count) {
    const uint8_t record[5] = {uint8_t(kMsgItemMove & 0xFF), uint8_t(kMsgItemMove >> 8), source, target, count};
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
}

void CDlgItem::moveItem(uint8_t source, uint8_t target) {
    // Only the source must hold something. An empty target is allowed and is what makes a split
    // possible below.
    if (!isValidSlot(source) || !isValidSlot(target) || source == target || m_items[source]._nID == 0u) return;
    if (CDlgTradePlayer::shownOffers(source) || CDlgTradePlayer::shownOffers(target)) {
        game::ShowHint("STRING_ITEM_USING");
        return;
    }
    // Shift asks for a number only when the target is empty. Over an occupied target the key has
    // no effect and the whole slot is requested.
    if (game::isShiftHeld() && m_items[target]._nID == 0u) {
        const Item& item = m_items[source];
        // The split count goes out in one byte.
        const int32_t maximum = std::min(splittable(item, infoOf(item._nID)), kMaxSplit);
        // A maximum of 0, as for a stack of 1, falls through to the ordinary whole move instead of
        // opening the box.
        if (maximum > 0) {
            CInputBox* box = CInputBox::GetInstance();
            if (GUI_window* root = box->getRootWindow(); root != nullptr && _pWindow) {
                // Centres the box on the inventory window: a window at x 100 and 400 wide with a
                // box 200 wide gives 100 + (400 - 200) / 2 = 200.
                const GuiRect own = _pWindow->getScreenRect();
                const GuiRect size = root->getRect();
                box->setPosition(own.x + (own.w - size.w) / 2, own.y + (own.h - size.h) / 2);
            }
            // The number arrives later through the box's callback, so both slots and a claim on
            // the source are kept in members for onSplitInput to read. This path returns without
            // sending anything or hiding the cell.
            m_cSplitSource = source;
            m_cSplitTarget = target;
            m_splitClaim = claimSlot(source);
            box->m_funcOnOk.make(this, &CDlgItem::onSplitInput);
            box->ShowInput(g_StringRes.GetString("INPUT_SPLIT_NUMBER"), "1", kNumberInput, maximum, nullptr, nullptr);
            return;
        }
    }
    const uint8_t cell = slotToCell(source);
    // Only the picture is hidden while the request is under way. m_items keeps the item until
    // applyMove changes it and refreshes both slots.
    if (cell != kNoSlot && m_pCell) {
        if (GUI_cell_data* shown = m_pCell->getItem(cell)) shown->setShow(false);
    }
    sendMove(source, target, 0);
}

// Second half of the split begun in moveItem: checks that the remembered source still holds what
// was asked about, limits the typed number and sends the request.
void CDlgItem::onSplitInput() {
    GUI_edit* edit = CInputBox::IsCreated() ? CInputBox::GetInstance()->getEdit() : nullptr;
    if (edit == nullptr || !isValidSlot(m_cSplitSource)) return;
    edit->prepareCaption();
    const long long typed = std::atoll(edit->getCaption().c_str());
    // The clamp comes before the narrowing to 32 bits. Text without a leading number reads as 0,
    // and -3 becomes 0.
    int32_t n = int32_t(std::clamp<long long>(typed, 0, kMaxSplit));
    // A 0 must not be sent, because the request would then mean the whole slot.
    if (n == 0) return;
    const Item& item = m_items[m_cSplitSource];
    if (item._nID == 0u) return;
    // The count was typed while moves went on: the split is of the stack
    // it was asked for (its count may have changed; n is limited below).
    if (m_splitClaim.slot != m_cSplitSource || !stillHolds(m_splitClaim, false)) return;
    const ItemInfoClient& info = infoOf(item._nID);
    // If 10 was typed but the stack has since shrunk to 6, 6 is sent. A container's content is not
    // limited here; splitInto does that when the answer is applied.
    if (stackable(info)) n = std::min(n, int32_t(item._wCountOrEndure));
    if (usesKind(info) && uint32_t(n) > uses(item)) n = int32_t(uses(item));
    if (n == 0) return;
    sendMove(m_cSplitSource, m_cSplitTarget, uint8_t(n));
}

// Swaps two slots as whole records. The swap carries the old slot numbers along, so both are
// written again afterwards to match their new places.
void CDlgItem::exchange(uint8_t source, uint8_t target) {
    game::callItemManager(kCaller, "moveItemExtra", {source, target});
    std::swap(m_items[source], m_items[target]);
    m_items[source]._cSlot = source;
    m_items[target]._cSlot = target;
}

// A split into the empty target; false when the scripts refused and the
// handling ends at once.
bool CDlgItem::splitInto(uint8_t source, uint8_t target, uint8_t count, const ItemInfoClient& info) {
    Item& from = m_items[source];
    Item& to = m_items[target];
    if (stackable(info)) {
        // A count above the stack takes all of it: 30 asked from 20 puts 20 in the target and
        // empties the source, while 5 leaves 15 and 5.
        const uint16_t n = std::min<uint16_t>(count, from._wCountOrEndure);
        // The whole record is copied first and then corrected, so fields not named below pass on
        // to the new stack. The source keeps its own extraA.
        to = from;
        to._cSlot = target;
        to.extraA = 0u;
        to._wCountOrEndure = n;
        from._wCountOrEndure = uint16_t(from._wCountOrEndure - n);
        game::callItemManager(kCaller, "copyANewItem", {source, target});
        if (from._wCountOrEndure == 0) {
            from = emptyAt(source);
            game::callItemManager(kCaller, "delItemExtra", {source});
        }
        return true;
    }
    if (usesKind(info)) {
        const uint32_t n = std::min<uint32_t>(count, uses(from));
        // The copy keeps the source's offset-11 field, its durability
        // maximum and its time limit.
        to = from;
        to._cSlot = target;
        setUses(to, n);
        setUses(from, uses(from) - n);
        // Both slots are already written at this point. A false result makes applyMove return
        // kHandlerStopped before the notice and the slot refreshes.
        if (game::callItemManager(kCaller, "copyANewItem", {source, target}) == false) return false;
        if (uses(from) == 0) {
            from = emptyAt(source);
            if (game::callItemManager(kCaller, "delItemExtra", {source}) == false) return false;
        }
        return true;
    }
    if (container(info) && contentId(from) != 0 && contentCount(from) != 0) {
        const ItemInfoClient& content = infoOf(contentId(from));
        if (content.wCountOrEndureMax == 0) {
            vexel::kernel::logError("[CDlgItem::OnA2CItemMove] item %u has a stack size of 0: slot %d keeps its "
                                    "content.\r\n",
                                    unsigned(contentId(from)), int(source));
            return false;
        }
        // Three limits apply: with 50 asked, a stack size of 20 and 35 inside, 20 come out and 15
        // remain.
        const uint16_t k = std::min<uint16_t>({uint16_t(count), content.wCountOrEndureMax, contentCount(from)});
        // The target starts from an empty record, not from a copy of the source, because what
        // comes out is a different item from its container.
        to = emptyAt(target);
        to._nID = contentId(from);
        to._wCountOrEndure = k;
        to._wCurrEndureMax = content.wCountOrEndureMax;
        setField16(from, kOffsetContentCount, uint16_t(contentCount(from) - k));
        // Clearing the id with the last piece lets the container take another item later, as
        // applyMove accepts a content id of 0.
        if (contentCount(from) == 0) setField16(from, kOffsetContentId, 0);
        game::callItemManager(kCaller, "copyANewItem", {source, target});
        return true;
    }
    // What cannot be divided, an empty container included, moves whole and the count is ignored.
    game::callItemManager(kCaller, "moveItemExtra", {source, target});
    to = from;
    to._cSlot = target;
    from = emptyAt(source);
    return true;
}

// Chooses the case from the target: empty, same item or different item. Cases that run to the end
// share the notice and refreshes at the bottom; the early returns skip them.
int32_t CDlgItem::applyMove(uint8_t source, uint8_t target, uint8_t count) {
    if (!isValidSlot(source) || !isValidSlot(target) || source == target || m_items[source]._nID == 0u)
        return game::kHandlerMalformed;
    Item& from = m_items[source];
    Item& to = m_items[target];
    const ItemInfoClient& info = infoOf(from._nID);
    playSound(info.wSoundPick);
    bool exchanged = false;
    if (to._nID == 0u && count == 0) {
        game::callItemManager(kCaller, "moveItemExtra", {source, target});
        to = from;
        to._cSlot = target;
        from = emptyAt(source);
    } else if (to._nID == 0u) {
        if (!splitInto(source, target, count, info)) return game::kHandlerStopped;
    } else if (to._nID == from._nID && stackable(info)) {
        // A table that gives no room at all would leave an empty stack on
        // the client: the slots keep what they hold.
        if (info.wCountOrEndureMax == 0) {
            vexel::kernel::logError("[CDlgItem::OnA2CItemMove] item %u has a stack size of 0: slots %d and %d are "
                                    "kept.\r\n",
                                    unsigned(from._nID), int(source), int(target));
            return game::kHandlerMalformed;
        }
        // The sum is formed in 32 bits so that two 16-bit counts cannot wrap. With a stack size of
        // 100, 70 onto 50 gives 100 in the target and leaves 20.
        const int32_t total = int32_t(from._wCountOrEndure) + int32_t(to._wCountOrEndure);
        to._wCountOrEndure = uint16_t(std::min<int32_t>(total, info.wCountOrEndureMax));
        from._wCountOrEndure = uint16_t(total - to._wCountOrEndure);
        if (from._wCountOrEndure == 0) {
            from = emptyAt(source);
            game::callItemManager(kCaller, "delItemExtra", {source});
        }
    } else if (to._nID == from._nID && usesKind(info)) {
        const int32_t a = from.expire;
        const int32_t b = to.expire;
        // An item with a positive expire and one without are not merged but change places. A pair
        // of 0 and -200 passes as alike, and the target then keeps its own value.
        if ((a > 0) != (b > 0)) {
            exchange(source, target);
            exchanged = true;
        } else {
            const uint64_t total = uint64_t(uses(from)) + uses(to);
            // The limit is the target's own maximum, not the table's: 30 uses onto 80 with a
            // maximum of 100 gives 100 and leaves 10.
            const uint32_t kept = uint32_t(std::min<uint64_t>(total, to._wCurrEndureMax));
            setUses(to, kept);
            setUses(from, uint32_t(total - kept));
            // Both running the same way: the earlier expiry wins.
            if ((a > 0 && b > 0) || (a < 0 && b < 0)) to.expire = magnitude(a) < magnitude(b) ? a : b;
            if (uses(from) == 0) {
                from = emptyAt(source);
                game::callItemManager(kCaller, "delItemExtra", {source});
            }
        }
    } else if (to._nID == from._nID) {
        exchange(source, target);
        exchanged = true;
    } else {
        const ItemInfoClient& holder = infoOf(to._nID);
        // A container of capacity 0 holds nothing: the slots exchange.
        const bool fits = container(holder) && holder.func[1] != 0 && holder.func[0] == info.func[0] &&
                          to._bFreeze == 0 &&
                          (contentId(to) == 0 || contentId(to) == from._nID);
        if (fits) {
            const int32_t capacity = holder.func[1];
            // With capacity 50, 40 inside and 20 added, the total is 60: the container ends at 50
            // and the source keeps 10.
            const int32_t total = int32_t(contentCount(to)) + int32_t(from._wCountOrEndure);
            const int32_t kept = std::min(total, capacity);
            setField16(to, kOffsetContentId, uint16_t(from._nID));
            // The larger value is taken so that content already above capacity is not cut: 60
            // inside a capacity of 50 stays 60, and the source loses nothing.
            setField16(to, kOffsetContentCount, uint16_t(std::max(kept, int32_t(contentCount(to)))));
            // This reads the content count just written, so it has to follow the line above.
            from._wCountOrEndure = uint16_t(std::max(0, total - int32_t(contentCount(to))));
            if (from._wCountOrEndure == 0) {
                from = emptyAt(source);
                game::callItemManager(kCaller, "delItemExtra", {source});
            }
        } else {
            exchange(source, target);
            exchanged = true;
        }
    }
    // Slot numbers fit in one byte, so bit 8 is free to mark an exchange: target 5 is reported as
    // 261.
    notice(game::items::kNoticeMoved, source, exchanged ? target | 0x100 : target);
    refreshSlot(source);
    refreshSlot(target);
    notifyItemsChanged();
    return game::kHandlerApplied;
}
