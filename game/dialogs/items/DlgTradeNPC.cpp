/*
 * Runs the NPC shop and the repair shop derived from it: buying goods, selling from the inventory,
 * buying back the last sold item and repairing. openWithGoods fills and shows a shop, ProcessMsg
 * turns clicks and drags into BuyItem, SellItem or restoreItem, and these check the request
 * locally and send a short record without moving an item themselves. The answers come in through
 * onItemGone and onItemArrived, which match them against what was remembered when the request went
 * out. The buy-back item and its wait are kept in step in both shops, while a sale's wait stays
 * with the shop that sold. update ends requests that got no answer, so it has to be called
 * regularly.
 */
#include "game/battle/Battle.h"
#include "game/dialogs/items/DlgTradeNPC.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/textboxes/EditBox.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/data/FormulaManager.h"
#include "game/data/HintFormat.h"
#include "game/data/ItemDB.h"
#include "game/data/PlayerData.h"
#include "game/data/StringRes.h"
#include "game/hud/InputBox.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/runtime/Log.h"

using namespace vexel::engine;
using tarrow::Item;
using namespace game::items;

namespace {

constexpr int32_t kNumberInput = 3;
// Flag-word bit of the item table: the item cannot be repaired.
constexpr uint32_t kFlagCannotFix = 0x800;
// A table maximum of this value takes an item out of repair: getFixPrice gives 0 for it and
// fixRecord sends no request.
constexpr uint16_t kNoEndurance = 0xFFFF;
constexpr int32_t kFormulaFixPrice = 15;

// Callers build the record byte by byte, the low byte of a 16-bit value first, so its layout does
// not depend on struct padding. A count of 300 goes out as the bytes 44 and 1.
void sendRecord(const uint8_t* record, uint32_t size) { CClientNetIO_M::GetInstance().Send(record, size); }

CDlgItem* inventory() { return CDlgItem::GetInstance(); }

// One buy-back item, and its wait, serves both shops.
std::array<CDlgTradeNPC*, 2> bothShops() { return {CDlgTradeNPC::GetInstance(), CDlgTradeNPCFix::GetInstance()}; }

// The slot a bought or bought-back item goes to: the given one when it is
// a free slot, else where the inventory has room (255: none).
uint8_t targetSlot(int32_t given, const ItemInfoClient& info, int32_t count) {
    CDlgItem* items = inventory();
    // The range is tested before the lookup, and an item id of 0 marks a free slot. An occupied or
    // out-of-range slot is no error: the search for room below takes over.
    if (given >= 0 && given < items->getCapacity() && items->getItem(given) != nullptr &&
        items->getItem(given)->_nID == 0u)
        return uint8_t(given);
    return items->findRoomFor(info, count);
}

}  // namespace

// Opens the shared number box for a stack count and returns it so that the caller can attach its
// own OK handler. Null means that no box was opened, because the item does not stack, and there is
// nothing to attach to.
CInputBox* game::items::askShiftBuyCount(const ItemInfoClient& info) {
    if (!stackable(info)) {
        game::ShowHint("TRADE_SHIFT_BUY_ERROR");
        return nullptr;
    }
    const int32_t maximum = int32_t(info.wCountOrEndureMax);
    std::string label;
    const game::FormatArg args[] = {game::FormatArg(maximum)};
    // If the maximum cannot be put into the text, the plain string serves as the label, so the box
    // still opens.
    if (game::formatChecked(g_StringRes.GetString("STRING_TRADE_INPUT"), args, 256, label) != game::FormatResult::Ok)
        label = g_StringRes.GetString("STRING_TRADE_INPUT");
    CInputBox* box = CInputBox::GetInstance();
    box->ShowInput(label.c_str(), "1", kNumberInput, maximum, nullptr, nullptr);
    return box;
}

// --- CDlgTradeNPC ---------------------------------------------------------------

CDlgTradeNPC::CDlgTradeNPC() : CDlgTradeNPC("npctrade") {}

// The prefix chooses the control names that onInitDlg binds: "npctrade" leads to
// "npctrade.cell.item", and the repair shop passes "npctradefix". The timer spaces out update's
// look at the expiry of the buy-back item.
CDlgTradeNPC::CDlgTradeNPC(const char* prefix) : m_prefix(prefix) { m_expiryTimer.set(1000); }

CDlgTradeNPC::~CDlgTradeNPC() = default;

bool CDlgTradeNPC::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("npctrade.xml").c_str(), show, modal, false);
}

void CDlgTradeNPC::onInitDlg() {
    const std::string prefix(m_prefix);
    game::bindControl(*this, (prefix + ".cell.item").c_str(), m_pGoods);
    game::bindControl(*this, (prefix + ".cell.restore").c_str(), m_pRestore);
    game::bindControl(*this, (prefix + ".statictext.title").c_str(), m_pTitle);
    game::setUpItemGrid(m_pGoods.get());
    game::setUpItemGrid(m_pRestore.get());
    CDlgMgr::getInstance()->registerDlg(this);
}

void CDlgTradeNPC::Show(bool show, bool playSound) {
    CDlgBase::Show(show, playSound);
    if (show) {
        game::showShortcut(game::kShortcutInventory, true);
        return;
    }
    // The world's hiding of every dialog does not come here: only a real
    // close ends the contact, and not while a battle runs.
    // With the shop closed no answer to a sale is coming: the slot it
    // locked is free again, and a buy-back may be asked once more.
    endWaits();
    const bool battle = theBattle().isInBattle();
    // With no user in the world there is no contact to close. The inventory is hidden in either
    // case, during a battle too.
    if (CClientCharUser* user = worldUser(); !battle && user != nullptr) user->closeNPCContact();
    game::showShortcut(game::kShortcutInventory, false);
}

void CDlgTradeNPC::setTitle(const char* text) {
    // The text is passed as an argument and not as the format, so a percent sign in a title is
    // shown as it stands. Null gives an empty title.
    if (m_pTitle) m_pTitle->setCaption("%s", text != nullptr ? text : "");
}

// Picks the shop by `repair` and fills it completely before showing it, since showing already
// works with the data set here.
void CDlgTradeNPC::openWithGoods(bool repair, const char* title, uint8_t fixFactor, const uint8_t* entries,
                                 int32_t count, uint32_t bytes) {
    CDlgTradeNPC* shop = repair ? static_cast<CDlgTradeNPC*>(CDlgTradeNPCFix::GetInstance()) : GetInstance();
    // The product is taken in 64 bits so that a large count cannot wrap round and pass the test.
    // With entries of 12 bytes, 5 goods need 60 bytes; if 59 came, the shop opens empty rather
    // than reading past the end.
    if (count < 0 || uint64_t(count) * kGoodsEntryBytes > bytes) count = 0;
    shop->setTitle(title);
    shop->setGoods(entries, count);
    // Must come before Show: the repair shop's Show works out repair prices with this factor to
    // decide whether the repair-all button is enabled.
    shop->setFixFactor(fixFactor);
    shop->Show(true, true);
    shop->BringToTop();
}

// Replaces the whole list. The grid cell and the entry in m_goods share the index i, and
// ProcessMsg hands the clicked cell's index straight to BuyItem, so an entry must not be skipped
// or reordered in just one of them. Null or a count of 0 leaves the shop empty.
void CDlgTradeNPC::setGoods(const uint8_t* entries, int32_t count) {
    if (m_pGoods) m_pGoods->clearItem();
    m_goods.clear();
    if (entries == nullptr || count <= 0) return;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = entries + size_t(i) * kGoodsEntryBytes;
        Goods goods;
        // An entry is three 32-bit values at offsets 0, 4 and 8: the item id, a value kept as
        // `unused`, and the time limit that the goods prompt is given.
        goods.itemId = le32(entry);
        goods.unused = le32(entry + 4);
        goods.timeLimit = int32_t(le32(entry + 8));
        m_goods.push_back(goods);
        // Without a bound grid the list is still filled, so buying by index keeps working.
        if (!m_pGoods) continue;
        const ItemInfoClient& info = infoOf(goods.itemId);
        IconInfo& icon = g_IconRes.getIconInfo(info.wIcon);
        m_pGoods->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height}, 0, false, i);
        m_pGoods->setItemText(i, equipment(info) ? StringRes::getStarString(info._cRare) : "");
    }
}

// Checks index, count, room and money in that order and returns true once the request is sent. The
// bought item is not added here.
bool CDlgTradeNPC::BuyItem(int32_t goodsIndex, int32_t inventorySlot, int32_t count) {
    if (goodsIndex < 0 || size_t(goodsIndex) >= m_goods.size()) return false;
    const uint32_t id = m_goods[size_t(goodsIndex)].itemId;
    const ItemInfoClient& info = infoOf(id);
    // A typed 0, or text that is not a number, arrives from onShiftBuyInput as 0 and ends here.
    if (count <= 0) {
        vexel::kernel::logWarning("[CDlgTradeNPC::BuyItem]: nCount <= 0! \r\n");
        return false;
    }
    const bool stacks = stackable(info);
    if (stacks) {
        if (count > int32_t(info.wCountOrEndureMax)) {
            vexel::kernel::logWarning("[CDlgTradeNPC::BuyItem]: nCount(%d) over item(id:%d) MaxCount(%d)! \r\n", count,
                                      int(id), int(info.wCountOrEndureMax));
            // Too large a count is cut rather than refused: 500 typed for a good that stacks to 99
            // buys 99.
            count = int32_t(info.wCountOrEndureMax);
        }
    } else if (count != 1) {
        vexel::kernel::logWarning("[CDlgTradeNPC::BuyItem]: nCount(%d) !=1! item(id:%d) \r\n", count, int(id));
        // A good that does not stack is bought one at a time, whatever count was asked for.
        count = 1;
    }
    const uint8_t slot = targetSlot(inventorySlot, info, count);
    if (slot == kNoSlot) {
        game::ShowHint("STRING_ITEM_FULL");
        return false;
    }
    // Price times count in 64 bits: a stack of dear goods passes 2^31.
    const int64_t spend = stacks ? int64_t(uint32_t(info.price)) * count : int64_t(uint32_t(info.price));
    // A good whose table price is 0 ends here too, so nothing is requested for free.
    if (spend <= 0) {
        vexel::kernel::logWarning("[CDlgTradeNPC::BuyItem]: nSpend(%lld) <= 0! \r\n", static_cast<long long>(spend));
        return false;
    }
    if (userMoney() < spend) {
        game::ShowHint("STRING_NEED_MONEY");
        return false;
    }
    // The good is named by its place in the list and not by its item id, which is why m_goods has
    // to keep the order in which the entries arrived.
    const uint8_t record[6] = {uint8_t(kMsgBuy), uint8_t(kMsgBuy >> 8), uint8_t(goodsIndex), slot,
                               uint8_t(count), uint8_t(count >> 8)};
    sendRecord(record, sizeof record);
    return true;
}

// Offers the item for sale: the slot is locked, a wait is started under the slot number and the
// record is remembered before the request goes out. The item stays in the inventory until
// onItemGone reports it gone.
bool CDlgTradeNPC::SellItem(int32_t inventorySlot) {
    CDlgItem* items = inventory();
    const Item* item = items->getItem(inventorySlot);
    if (item == nullptr || item->_nID == 0u) return false;
    if (items->isSlotLocked(inventorySlot)) {
        game::ShowHint("STRING_ITEM_LOCKED");
        return false;
    }
    const ItemInfoClient& info = infoOf(item->_nID);
    if (!info.isTrade()) {
        game::ShowHint("STRING_CANNOT_TRADE");
        return false;
    }
    // The lock stops a second drag of the same slot from selling it again while the answer is due,
    // through the isSlotLocked test above. Naming NpcSale as owner lets the shop later free its
    // own locks alone.
    items->lockSlot(inventorySlot, CDlgItem::LockOwner::NpcSale);
    m_waits.begin(inventorySlot);
    // onItemGone recognises the sale by this copy. A later sale overwrites it, so of two sales
    // waiting together the later one can become the buy-back item.
    m_pendingSoldItem = *item;
    game::callItemManager("CDlgTradeNPC::SellItem", "setLastSellItem", {inventorySlot});
    // A stack is sold whole. For an item that does not stack the same field holds endurance, which
    // must not be sent as a count, so 1 is sent.
    const uint16_t count = stackable(info) ? uint16_t(item->_wCountOrEndure) : uint16_t(1);
    const uint8_t record[5] = {uint8_t(kMsgSell), uint8_t(kMsgSell >> 8), uint8_t(inventorySlot), uint8_t(count),
                               uint8_t(count >> 8)};
    sendRecord(record, sizeof record);
    return true;
}

void CDlgTradeNPC::onItemGone(const Item& record) {
    // The slot's sale, if it waited, is answered.
    m_waits.end(record._cSlot);
    // An id of 0 means that no sale is remembered; another id means that something else left the
    // inventory.
    if (m_pendingSoldItem._nID == 0u || m_pendingSoldItem._nID != record._nID) return;
    // The inventory has already written the stack's new count (0) into the
    // record when it tells the shops; the offered record is compared with
    // the count it was sold with, and kept with it, so that a sold stack
    // can be bought back whole.
    Item gone = record;
    // A stack of 20 is reported with count 0; with the 20 put back, the record can equal the
    // remembered one.
    gone._wCountOrEndure = m_pendingSoldItem._wCountOrEndure;
    // The whole record has to match, slot included, so another item of the same kind leaving the
    // inventory is not mistaken for the sold one.
    if (std::memcmp(&gone, &m_pendingSoldItem, sizeof gone) != 0) return;
    for (CDlgTradeNPC* shop : bothShops())
        shop->setRestoreItem(gone);
}

// Makes the record this shop's buy-back item and drops the expected answers for the previous one.
// m_pendingSoldItem is emptied before the record is read, so a caller must pass a copy and not a
// reference to that member, as onItemGone does.
void CDlgTradeNPC::setRestoreItem(const Item& record) {
    endRestoreWait();
    m_restoreAnswers.clear();
    m_pendingSoldItem = Item{};
    m_lastSoldItem = record;
    game::showItemInCell(m_pRestore.get(), 0, m_lastSoldItem, false);
}

// Decides whether an arriving item is the bought-back one: id, gained count and slot must all fit
// a remembered answer. With an answer of count 20 and slot 7, a new record of the same id that
// brings 20 into slot 7 ends the buy-back, while a gain of 5 there does not. Growth of an existing
// stack is compared with the answer's `stack` instead.
void CDlgTradeNPC::onItemArrived(uint32_t id, int32_t slot, int32_t gain, bool newRecord) {
    // With neither shop created there is no buy-back to end.
    if (!CDlgTradeNPC::IsCreated() && !CDlgTradeNPCFix::IsCreated()) return;
    bool given = false;
    for (CDlgTradeNPC* shop : bothShops()) {
        if (shop->m_lastSoldItem._nID != id || id == 0u) continue;
        for (const RestoreAnswer& answer : shop->m_restoreAnswers)
            given = given || (gain == answer.count && slot == (newRecord ? answer.slot : answer.stack));
    }
    // Done after the loops, because endBuyBack empties the m_restoreAnswers lists they walk
    // through.
    if (given) endBuyBack("CDlgTradeNPC::restoreItem");
}

// Removes the buy-back item from both shops, once it has been given back or has expired. The
// prompt is hidden first, while the cells it belongs to are still filled. The label is handed on
// with the script call.
void CDlgTradeNPC::endBuyBack(const char* label) {
    for (CDlgTradeNPC* shop : bothShops())
        if (shop->showsRestorePrompt()) CDlgPrompt::HidePrompt();
    game::callItemManager(label, "clearLastSellItem", {});
    // One buy-back item serves both shops: it is gone from both, and the
    // script hears of it once.
    for (CDlgTradeNPC* shop : bothShops()) {
        shop->endRestoreWait();
        shop->dropRestoreItem();
    }
}

// A prompt may be showing for some other widget, so its widget must also belong to a cell of the
// buy-back grid.
bool CDlgTradeNPC::showsRestorePrompt() const {
    return _bPromptShowing && game::hoveredItemIndex(m_pRestore.get(), _pPromptWidget.get()) >= 0;
}

// The keys in m_waits are the inventory slots of waiting sales, apart from kRestoreKey, which
// stands for the buy-back and is skipped here. Both shops are asked, since a sale in either one
// holds back a buy-back.
bool CDlgTradeNPC::isSaleWaiting() {
    for (CDlgTradeNPC* shop : bothShops())
        for (const int32_t key : shop->m_waits.keys())
            if (key != kRestoreKey) return true;
    return false;
}

// Flag and timed key belong together: the flag blocks another restoreItem, and the key lets update
// end the wait. m_restoreAnswers is left alone, so an answer that comes after the wait has ended
// is still recognised.
void CDlgTradeNPC::endRestoreWait() {
    m_bRestoreWaiting = false;
    m_waits.end(kRestoreKey);
}

void CDlgTradeNPC::dropRestoreItem() {
    m_lastSoldItem = Item{};
    m_restoreAnswers.clear();
    if (m_pRestore) m_pRestore->clearItem();
}

// Ends the sale and buy-back waits of both shops and frees the slots locked for NPC sales. The
// buy-back item and its expected answers stay, so a late arrival can still remove the item from
// the shops.
void CDlgTradeNPC::endWaits() {
    if (!CDlgTradeNPC::IsCreated() && !CDlgTradeNPCFix::IsCreated()) return;
    for (CDlgTradeNPC* shop : bothShops()) {
        shop->endRestoreWait();
        shop->m_waits.clear();
    }
    if (CDlgItem::IsCreated()) inventory()->unlockSlotsOf(CDlgItem::LockOwner::NpcSale);
}

// The refusal does not say here which request it answers, so it ends them all.
void CDlgTradeNPC::onRefused() { endWaits(); }

// Goes further than endWaits by dropping the expected answers too: an item that arrives afterwards
// is no longer taken for the bought-back one. The item on offer stays.
void CDlgTradeNPC::forgetRequests() {
    endWaits();
    if (!CDlgTradeNPC::IsCreated() && !CDlgTradeNPCFix::IsCreated()) return;
    for (CDlgTradeNPC* shop : bothShops())
        shop->m_restoreAnswers.clear();
}

// Empties this shop's buy-back item, remembered sale and waits. The other shop's records are
// untouched and need their own call, but the sale locks are freed across the whole inventory.
void CDlgTradeNPC::clearRestore() {
    endRestoreWait();
    m_waits.clear();
    if (CDlgItem::IsCreated()) inventory()->unlockSlotsOf(CDlgItem::LockOwner::NpcSale);
    m_pendingSoldItem = Item{};
    dropRestoreItem();
}

// Gives 0 with nothing to buy back. A stack costs its count times the unit price, multiplied in 64
// bits: 20 pieces at 150 cost 3000.
int64_t CDlgTradeNPC::getRestorePrice() const {
    if (m_lastSoldItem._nID == 0u) return 0;
    const ItemInfoClient& info = infoOf(m_lastSoldItem._nID);
    const int64_t price = int64_t(uint32_t(info.priceSoldToNpc));
    return stackable(info) ? price * int64_t(m_lastSoldItem._wCountOrEndure) : price;
}

uint32_t CDlgTradeNPC::getRestorePriceColor() const {
    if (m_lastSoldItem._nID == 0u) return kColorAffordable;
    const ItemInfoClient& info = infoOf(m_lastSoldItem._nID);
    const int64_t price = stackable(info)
                              ? int64_t(uint32_t(info.priceSoldToNpc)) * int64_t(m_lastSoldItem._wCountOrEndure)
                              : ItemID::getSellPrice(m_lastSoldItem, info);
    return userMoney() < price ? kColorTooDear : kColorAffordable;
}

// Asks for the shown item back and returns true once the request is sent. A slot that is not free
// is replaced by one with room.
bool CDlgTradeNPC::restoreItem(int32_t inventorySlot) {
    // The request names only a slot, and the server gives back its newest
    // sale: while a sale waits for its answer the server may already hold
    // another item than the one shown here, so no buy-back goes out until
    // that answer is in.
    if (m_lastSoldItem._nID == 0u || m_bRestoreWaiting || isSaleWaiting()) return false;
    const ItemInfoClient& info = infoOf(m_lastSoldItem._nID);
    const uint8_t slot = targetSlot(inventorySlot, info, m_lastSoldItem._wCountOrEndure);
    if (slot == kNoSlot) {
        game::ShowHint("STRING_ITEM_FULL");
        return false;
    }
    if (userMoney() < getRestorePrice()) {
        game::ShowHint("STRING_NEED_MONEY");
        return false;
    }
    // The item stays in both shops until the server gives it back: its
    // whole count into the slot named here while that is empty, or, as
    // slot 0 also asks a stack to take it, onto the stack that can.
    RestoreAnswer answer;
    answer.count = arrivalCount(m_lastSoldItem, info);
    const Item* named = inventory()->getItem(slot);
    // A new record is expected in the named slot only if that slot is empty now; otherwise the
    // answer keeps its default slot.
    if (named != nullptr && named->_nID == 0u) answer.slot = slot;
    if (slot == 0) answer.stack = inventory()->findStackFor(info, m_lastSoldItem._wCountOrEndure);
    for (CDlgTradeNPC* shop : bothShops()) {
        shop->m_bRestoreWaiting = true;
        shop->m_waits.begin(kRestoreKey);
        std::vector<RestoreAnswer>& answers = shop->m_restoreAnswers;
        // Answers of earlier requests stay in the list, since one may still arrive after its wait
        // ran out. Asking again for the same slot adds no duplicate.
        if (std::find(answers.begin(), answers.end(), answer) == answers.end()) answers.push_back(answer);
    }
    const uint8_t record[3] = {uint8_t(kMsgRestore), uint8_t(kMsgRestore >> 8), slot};
    sendRecord(record, sizeof record);
    return true;
}

// Call it for a hidden shop as well: time limits are handled before the visibility test, because a
// window hidden along with every other dialog keeps its waits and its locked slots.
void CDlgTradeNPC::update(bool force) {
    // A sale or buy-back the server never answered ends at the time limit.
    for (const int32_t key : m_waits.takeExpired()) {
        // The restore key ends the wait in both shops, since restoreItem started it in both. Other
        // keys are slot numbers, and the one slot is unlocked if the inventory still exists.
        if (key == kRestoreKey) {
            for (CDlgTradeNPC* shop : bothShops())
                shop->endRestoreWait();
        } else if (CDlgItem::IsCreated()) {
            inventory()->unlockSlot(key, CDlgItem::LockOwner::NpcSale);
        }
    }
    // This shop's own window: the class's IsShow names the trade shop's
    // dialog, on the repair shop too.
    if (!CDlgBase::IsShow()) return;
    if (!m_expiryTimer.isElapsed() && !force) return;
    // Nothing to check without an item, and a frozen item or one with no expiry time stays on
    // offer.
    if (m_lastSoldItem._nID == 0u || m_lastSoldItem._bFreeze != 0 || m_lastSoldItem.expire == 0) return;
    // checkExpire keeps the item (true) or empties it as just expired.
    if (Item::checkExpire(m_lastSoldItem)) {
        // Its prompt counts the remaining time down.
        if (showsRestorePrompt()) _bPromptDirty = true;
        return;
    }
    // checkExpire has emptied this shop's record only; this clears the other shop's copy, the
    // cells and the script's record as well.
    endBuyBack("CDlgTradeNPC::update");
}

int32_t CDlgTradeNPC::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    // The null test keeps a message without a sender from matching a grid that was never bound.
    const bool onGoods = sender != nullptr && sender == m_pGoods.get();
    const bool onRestore = sender != nullptr && sender == m_pRestore.get();
    switch (event.Type) {
        case GUIEVENT_MOUSECLICK:
            if (game::isCloseButtonClick(*this, event)) {
                Show(false, true);
                return kDlgHandled;
            }
            return kDlgNotHandled;
        case GUIEVENT_MOUSERIGHTCLICK:
            if (onGoods && event.Data1 >= 0) {
                if (!game::isShiftHeld()) {
                    // Without Shift one piece is bought, and targetSlot looks for its place.
                    BuyItem(event.Data1, kNoSlot, 1);
                    return kDlgHandled;
                }
                if (size_t(event.Data1) >= m_goods.size()) return kDlgHandled;
                // The index is kept because the count comes later, when the box is confirmed. It
                // is checked against the list first, since the entry is read just below.
                m_cShiftBuyIndex = uint8_t(event.Data1);
                // The handler is attached only when a box was opened; for a good that does not
                // stack the hint has already been shown.
                if (CInputBox* box = askShiftBuyCount(infoOf(m_goods[size_t(event.Data1)].itemId)))
                    box->m_funcOnOk.make(this, &CDlgTradeNPC::onShiftBuyInput);
                return kDlgHandled;
            }
            if (onRestore) {
                restoreItem(kNoSlot);
                return kDlgHandled;
            }
            return kDlgNotHandled;
        case GUIEVENT_MOUSEDRAG: {
            if (!onGoods) return kDlgNotHandled;
            Widget* source = game::dragSourceWidget(event);
            CDlgItem* items = inventory();
            // Only a drag that began in the inventory's own grid is a sale; items dragged from
            // elsewhere are left to other handlers.
            if (source == nullptr || source != items->getCellWidget()) return kDlgNotHandled;
            // The low 16 bits of Data2 give the cell on the visible page, and the page turns it
            // into an inventory slot: cell 4 on page 1 is slot kPageSlots + 4.
            SellItem(items->getPage() * CDlgItem::kPageSlots + (event.Data2 & 0xFFFF));
            return kDlgHandled;
        }
        default:
            return kDlgNotHandled;
    }
}

void CDlgTradeNPC::onShiftBuyInput() {
    GUI_edit* edit = CInputBox::IsCreated() ? CInputBox::GetInstance()->getEdit() : nullptr;
    if (edit == nullptr) return;
    edit->prepareCaption();
    const long long typed = std::atoll(edit->getCaption().c_str());
    // Clamped before narrowing, as a plain cast would turn 4294967297 into 1. Clamped, it becomes
    // 0x7FFFFFFF, which BuyItem cuts to the stack size; a negative entry becomes -1 and is
    // refused.
    BuyItem(m_cShiftBuyIndex, kNoSlot, int32_t(std::clamp<long long>(typed, -1, 0x7FFFFFFF)));
}

// The base class has the first say, then the goods, then the buy-back cell. False means that there
// is nothing to show for the widget.
bool CDlgTradeNPC::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    const int32_t goods = game::hoveredItemIndex(m_pGoods.get(), widget);
    if (goods >= 0 && size_t(goods) < m_goods.size()) {
        prompt._Rect = widget->getScreenRect();
        const ItemInfoClient& info = infoOf(m_goods[size_t(goods)].itemId);
        return ItemPrompts(ItemDBClient::getInstance())
            .createShopItemPrompt(info, prompt, m_goods[size_t(goods)].timeLimit);
    }
    if (game::hoveredItemIndex(m_pRestore.get(), widget) >= 0 && m_lastSoldItem._nID != 0u) {
        prompt._Rect = widget->getScreenRect();
        game::callItemManager("CDlgTradeNPC::createPromptInfo", "setTradeLastItemEnchantPrompt", {});
        // The flag is up just while this prompt is being built and is lowered whether or not that
        // succeeds, so it does not carry over to the next prompt.
        m_bRestorePrompt = true;
        const bool built = ItemPrompts(ItemDBClient::getInstance()).createPromptForItem(m_lastSoldItem, prompt);
        m_bRestorePrompt = false;
        return built;
    }
    return false;
}

// The gold is read as an unsigned 32-bit amount: 3000000000, which is negative as a signed value,
// stays positive here and compares correctly with 64-bit prices.
int64_t CDlgTradeNPC::userMoney() {
    const tarrow::PlayerData* data = CDlgEquip::GetInstance()->getPlayerData();
    return int64_t(uint32_t(int32_t(data->dwGold)));
}

// Gives the trade shop precedence if both windows are shown, and null if neither is.
CDlgTradeNPC* CDlgTradeNPC::shownShop() {
    if (CDlgTradeNPC::IsShow()) return CDlgTradeNPC::GetInstance();
    if (CDlgTradeNPCFix::IsShow()) return CDlgTradeNPCFix::GetInstance();
    return nullptr;
}

// --- CDlgTradeNPCFix --------------------------------------------------------------

CDlgTradeNPCFix::CDlgTradeNPCFix() : CDlgTradeNPC("npctradefix") {}

CDlgTradeNPCFix::~CDlgTradeNPCFix() = default;

bool CDlgTradeNPCFix::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("npctradefix.xml").c_str(), show, modal, false);
}

// The base call binds the controls both shops have, under this shop's prefix; the two repair
// buttons are added after it.
void CDlgTradeNPCFix::onInitDlg() {
    CDlgTradeNPC::onInitDlg();
    game::bindControl(*this, "npctradefix.button.fix", m_pFix);
    game::bindControl(*this, "npctradefix.button.allfix", m_pFixAll);
}

void CDlgTradeNPCFix::Show(bool show, bool playSound) {
    CDlgTradeNPC::Show(show, playSound);
    if (show) {
        Show();
        return;
    }
    // Closing the shop also ends the repair mouse mode that its button switched on, so that mode
    // does not outlast the window.
    if (CGame* game = theView().peekGame()) game->SetMouseOperation(0, true);
}

// Sets whether the repair-all button can be pressed: one worn item with a repair price above 0 is
// enough. It does nothing while the shop is hidden, so it can be called again after equipment
// changes.
void CDlgTradeNPCFix::Show() {
    if (!IsShow()) return;
    bool anything = false;
    CDlgEquip* equip = CDlgEquip::GetInstance();
    for (int32_t slot = 0; slot < kEquipSlots; ++slot) {
        const Item* item = equip->getEquipItem(slot);
        if (item == nullptr) {
            vexel::kernel::logWarning("[CDlgTradeNPCFix::Show] 位置%d不在装备的范围内", int(slot));
            continue;
        }
        if (item->_nID == 0u) continue;
        if ((infoOf(item->_nID).nType & tarrow::ItemKind::kHasEndurance) == 0) {
            vexel::kernel::logWarning("[CDlgTradeNPCFix::Show] 装备栏里面竟然不是装备%d!!!", int(item->_nID));
            return;
        }
        if (getFixPrice(*item) > 0) anything = true;
    }
    if (m_pFixAll) m_pFixAll->setEnable(anything);
}

// Gives 0 for an empty record, an item without endurance and one at or above its current maximum,
// so callers can take 0 as nothing to repair.
int32_t CDlgTradeNPCFix::getFixPrice(const Item& record) const {
    if (record._nID == 0u) return 0;
    const ItemInfoClient& info = infoOf(record._nID);
    if ((info.nType & tarrow::ItemKind::kHasEndurance) == 0 || info.wCountOrEndureMax == kNoEndurance) return 0;
    if (record._wCountOrEndure >= record._wCurrEndureMax) return 0;
    double price = 0.0;
    // The formula takes the current endurance, its current maximum, the shop's factor and the
    // table price, in that order. The result starts at 0 and loses its fraction on return: 12.9
    // becomes 12.
    FormulaManager::getInstance().calc(kFormulaFixPrice, 4, 1, double(record._wCountOrEndure),
                                       double(record._wCurrEndureMax), double(m_cFixFactor),
                                       double(uint32_t(info.price)), &price);
    return int32_t(price);
}

// Adds prices that are already cut to whole numbers, so 12.9 and 7.6 make 19 and not 20. The sum
// is 64-bit because several 32-bit prices together can exceed 32 bits.
int64_t CDlgTradeNPCFix::getPriceToFixAllEquip() const {
    int64_t total = 0;
    CDlgEquip* equip = CDlgEquip::GetInstance();
    for (int32_t slot = 0; slot < kEquipSlots; ++slot) {
        if (const Item* item = equip->getEquipItem(slot)) total += getFixPrice(*item);
    }
    return total;
}

// Common path for inventory and worn items; true means that the repair request was sent. An item
// without endurance gets a hint when it comes from the inventory but a log entry when worn, where
// it is not expected. An undamaged item is passed over silently.
bool CDlgTradeNPCFix::fixRecord(const Item* record, uint16_t request, uint8_t slot, bool equipmentSlot) {
    if (record == nullptr || record->_nID == 0u) return false;
    const ItemInfoClient& info = infoOf(record->_nID);
    if ((info.flag & kFlagCannotFix) != 0) {
        game::ShowHint("ITEM_CAN_NOT_FIX");
        return false;
    }
    if ((info.nType & tarrow::ItemKind::kHasEndurance) == 0) {
        if (equipmentSlot)
            vexel::kernel::logWarning("[CDlgTradeNPCFix::fixEquip] 装备栏里面竟然不是装备%d!!!", int(record->_nID));
        else
            game::ShowHint("STRING_CANNOT_FIX");
        return false;
    }
    if (info.wCountOrEndureMax == kNoEndurance || record->_wCountOrEndure >= record->_wCurrEndureMax) return false;
    const uint8_t message[3] = {uint8_t(request), uint8_t(request >> 8), slot};
    sendRecord(message, sizeof message);
    return true;
}

bool CDlgTradeNPCFix::fixItem(int32_t inventorySlot) {
    const Item* item = inventory()->getItem(inventorySlot);
    return fixRecord(item, kMsgFixItem, uint8_t(inventorySlot), false);
}

bool CDlgTradeNPCFix::fixEquip(int32_t equipmentSlot) {
    // The slot is checked before it is looked up and narrowed to a byte for the record.
    if (equipmentSlot < 0 || equipmentSlot >= kEquipSlots) return false;
    return fixRecord(CDlgEquip::GetInstance()->getEquipItem(equipmentSlot), kMsgFixEquip, uint8_t(equipmentSlot),
                     true);
}

// Sends a separate request for each worn item that fixEquip accepts and returns how many went out;
// 0 means that nothing was repairable.
int32_t CDlgTradeNPCFix::fixAllEquip() {
    int32_t sent = 0;
    for (int32_t slot = 0; slot < kEquipSlots; ++slot) sent += fixEquip(slot) ? 1 : 0;
    return sent;
}

int32_t CDlgTradeNPCFix::ProcessMsg(const GuiQueuedEvent& event) {
    // The base class goes first, so buying, selling and closing work here as in the plain shop;
    // what it leaves is tested for the repair buttons.
    if (CDlgTradeNPC::ProcessMsg(event) == kDlgHandled) return kDlgHandled;
    Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    if (event.Type == GUIEVENT_MOUSECLICK && sender == m_pFix.get()) {
        // This switches the mouse to repairing and sends nothing itself.
        if (CGame* game = theView().peekGame()) game->SetMouseOperation(kMouseOpFix, true);
        return kDlgHandled;
    }
    if (event.Type == GUIEVENT_MOUSECLICK && sender == m_pFixAll.get()) {
        fixAllEquip();
        return kDlgHandled;
    }
    if (event.Type == GUIEVENT_MOUSEON && sender == m_pFixAll.get()) return kDlgHandled;
    return kDlgNotHandled;
}

bool CDlgTradeNPCFix::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (widget != nullptr && widget == m_pFixAll.get()) {
        const long long total = static_cast<long long>(getPriceToFixAllEquip());
        std::string text;
        const game::FormatArg args[] = {game::FormatArg(total)};
        // The text is built before the prompt is touched, so a failure here leaves the prompt as
        // it was.
        if (game::formatChecked(g_StringRes.GetString("PRICE_TO_FIX"), args, 256, text) != game::FormatResult::Ok)
            return false;
        prompt.clear();
        prompt._Rect = widget->getScreenRect();
        prompt.addLine(text.c_str());
        return true;
    }
    return CDlgTradeNPC::createPromptInfo(widget, prompt);
}
