/*
 * Runs the window in which two players swap items, pets and gold. Clicks, drags and typed gold
 * become requests to the server, and its answers reach the OnA2C handlers, which fill either the
 * own side or the other side depending on the character id in the message. The own side holds only
 * indices into the inventory and the pet list, while the other side holds full copies. Each
 * handler that changes an offer ends in withdrawConfirmations, so both players have to confirm
 * again. Offered things stay locked in their own windows until the offer is removed or reset
 * clears the trade.
 */
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgTradePlayer.h"

#include <cstdlib>
#include <cstring>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/ItemDB.h"
#include "game/data/MobLevelRes.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/world/WorldScript.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/StallTradeShared.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "kernel/runtime/Log.h"
#include <lua.hpp>

using namespace vexel::engine;
using vexel::kernel::logError;
using tarrow::Item;
using namespace game::items;

namespace {

// Record sizes of the messages (the id included).
constexpr uint32_t kAddItemHead = 14;  // id, side, inventory index, slot, item length
// Id (2 bytes) and character id (8 bytes) come first in these messages, so the payload starts at
// offset 10. Here it is the trade slot at 10 and the inventory index at 11, which makes 12.
constexpr uint32_t kRemoveItemBytes = 12;
// The 10 common bytes plus a 32-bit amount.
constexpr uint32_t kGoldBytes = 14;
// The pet list position and the trade slot take offsets 10 and 11; the raw pet record follows at
// 12.
constexpr uint32_t kAddPetBytes = 12 + sizeof(tarrow::PetData);
constexpr uint32_t kRemovePetBytes = 11;
constexpr uint32_t kFlagBytes = 11;
constexpr int32_t kKeyEnter = 4;

const GuiColor kRed{255, 0, 0, 255};
const GuiColor kGreen{0, 255, 0, 255};

// CallBack.PlayerTradePet(slot, position, added), each part type-checked.
void callbackTradePlayerChangePet(int32_t slot, int32_t position, int32_t added) {
    game::stalltrade::callCallBack("[callbackTradePlayerChangePet]", "PlayerTradePet", {slot, position, added});
}

}  // namespace

CDlgTradePlayer::CDlgTradePlayer() {
    // 0 is a real inventory index (first cell of the first page), so an unused slot needs the
    // separate mark kEmpty.
    ownSlots_.fill(kEmpty);
    ownPets_.fill(kEmpty);
    // An empty pet slot of the other side is known by its position field, not by its mob id.
    for (tarrow::PetData& pet : targetPets_) pet._cPos = kEmpty;
    promptTimer_.set(kPromptRefreshMs);
}

CDlgTradePlayer::~CDlgTradePlayer() = default;

bool CDlgTradePlayer::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("tradeplayer.xml").c_str(), show, modal, false);
}

// Binds the controls from the layout before anything else touches them. Later code tests a control
// for null before it uses it, so keep that habit when adding one.
void CDlgTradePlayer::onInitDlg() {
    game::bindControl(*this, "tradeplayer.edit.selfgold", ownGoldEdit_);
    game::bindControl(*this, "tradeplayer.cell.selfitem", ownItemCell_);
    game::bindControl(*this, "tradeplayer.cell.selfpet", ownPetCell_);
    game::bindControl(*this, "tradeplayer.checkbox.selfgoodsconfirm", goodsCheck_);
    game::bindControl(*this, "tradeplayer.edit.targetgold", targetGoldEdit_);
    game::bindControl(*this, "tradeplayer.cell.targetitem", targetItemCell_);
    game::bindControl(*this, "tradeplayer.cell.targetpet", targetPetCell_);
    game::bindControl(*this, "tradeplayer.label.targetgoodsconfirm", targetGoodsLabel_);
    game::bindControl(*this, "tradeplayer.label.targetok", targetOkLabel_);
    game::bindControl(*this, "tradeplayer.button.ok", okButton_);
    game::bindControl(*this, "tradeplayer.label.title", title_);
    for (GUI_cell* cell : {ownItemCell_.get(), ownPetCell_.get(), targetItemCell_.get(), targetPetCell_.get()})
        game::setUpItemGrid(cell);
    // The other side's goods are only looked at.
    if (targetItemCell_) targetItemCell_->lockAll(false);
    if (targetPetCell_) targetPetCell_->lockAll(false);
    // The box must not tick itself: ProcessMsg reads its state as it was before the click and asks
    // the server for the opposite, and the tick then follows the server's answer.
    if (goodsCheck_) goodsCheck_->setAutoCheck(false);
    CDlgMgr::getInstance()->registerDlg(this);
    // Has to come after the binding, since it writes the starting texts and states into the
    // controls.
    reset();
}

// --- the game core ----------------------------------------------------------------------

void CDlgTradePlayer::start(const char* /*ownName*/, const char* otherName, const vexel::kernel::rvMPID& other) {
    // Must run before the title and the peer id are set, because reset empties both. It also takes
    // the trading mark off the user, so a caller that sets this mark has to do it after start. The
    // window is not shown here.
    reset();
    if (title_) {
        std::string text;
        game::stalltrade::format("TRADEPLAYER_TITLE", {otherName != nullptr ? otherName : ""}, text);
        title_->setText(text.c_str());
    }
    targetMPID_ = other;
}

// Marks the prompt for rebuilding while the mouse rests on an item of either side, so that
// changing item data stays current in it. Pet cells are left out. With force neither the hidden
// window nor the timer stops it.
void CDlgTradePlayer::update(bool force) {
    if (!IsShow() && !force) return;
    if (!promptTimer_.isElapsed() && !force) return;
    const auto* hovered = dynamic_cast<const GUI_cell_data*>(_bPromptShowing ? _pPromptWidget.get() : nullptr);
    if (hovered != nullptr && (hovered->getGrid() == ownItemCell_.get() || hovered->getGrid() == targetItemCell_.get()))
        _bPromptDirty = true;
}

// --- queries ---------------------------------------------------------------------------------

uint8_t CDlgTradePlayer::findFreeSlot() const {
    // The lowest free slot wins; with slots 0 and 1 taken the result is 2. kEmpty comes back when
    // all are taken, and callers must test for it before using it as an index.
    for (int32_t i = 0; i < kItemSlots; ++i) {
        if (ownSlots_[size_t(i)] == kEmpty) return uint8_t(i);
    }
    return kEmpty;
}

bool CDlgTradePlayer::isItemOffered(int32_t inventoryIndex) const {
    for (uint8_t slot : ownSlots_) {
        // Without the kEmpty test, asking for an index equal to kEmpty would match any unused
        // slot.
        if (slot != kEmpty && slot == inventoryIndex) return true;
    }
    return false;
}

bool CDlgTradePlayer::isPetOffered(int32_t petIndex) const {
    for (uint8_t pet : ownPets_) {
        if (pet != kEmpty && pet == petIndex) return true;
    }
    return false;
}

const Item* CDlgTradePlayer::targetItem(int32_t i) const {
    // Null means only that the index is out of range. An empty slot still gives a record, whose id
    // is 0 or kEmpty, so callers have to check the id too.
    return i >= 0 && i < kItemSlots ? &targetItems_[size_t(i)] : nullptr;
}

const tarrow::PetData* CDlgTradePlayer::targetPet(int32_t i) const {
    // As with items, an empty slot gives a record; its position field is then kEmpty.
    return i >= 0 && i < kPetSlots ? &targetPets_[size_t(i)] : nullptr;
}

// --- offers ----------------------------------------------------------------------------------

void CDlgTradePlayer::send(const uint8_t* bytes, uint32_t size) { CClientNetIO_M::GetInstance().Send(bytes, size); }

// Only asks the server. The slot, the lock and the cell change when OnA2CTradePlayerAddItem brings
// the answer. An empty inventory cell is passed over silently, while an item that may not be
// traded, a full trade and an item already offered each show a hint.
void CDlgTradePlayer::addItem(int32_t inventoryIndex, int32_t tradeSlot) {
    CDlgItem* inventory = CDlgItem::GetInstance();
    const Item* item = inventory->getItem(inventoryIndex);
    CClientCharUser* user = worldUser();
    if (item == nullptr || item->_nID == 0u || user == nullptr) return;
    const ItemInfoClient* info = g_ItemDB != nullptr ? g_ItemDB->getItemInfo(item->_nID) : nullptr;
    if (info == nullptr || !info->isTrade() || !user->canItemTrade(inventoryIndex)) {
        game::ShowHint("STRING_CANNOT_TRADE");
        return;
    }
    // The slot it was dropped on is taken if free, otherwise the first free one. Dropped on slot 3
    // while 3 is taken and 0 is free, the item goes to 0; an offer is not replaced this way.
    uint8_t slot = tradeSlot >= 0 && tradeSlot < kItemSlots && ownSlots_[size_t(tradeSlot)] == kEmpty
                       ? uint8_t(tradeSlot)
                       : findFreeSlot();
    if (slot == kEmpty) {
        game::ShowHint("TRADE_TRADE_FULL");
        return;
    }
    if (isItemOffered(inventoryIndex)) {
        game::ShowHint("TRADEPLAYER_ITEM_IN_SLOT");
        return;
    }
    // Requests are packed by hand, low byte of the id first; index and slot travel as one byte
    // each.
    const uint8_t request[4] = {uint8_t(kMsgAddItem), uint8_t(kMsgAddItem >> 8), uint8_t(inventoryIndex), slot};
    send(request, sizeof request);
}

void CDlgTradePlayer::removeItem(int32_t tradeSlot) {
    // Clicks on empty cells end here. For a filled one ownSlots_ is left alone, since the server's
    // answer clears it and unlocks the inventory slot.
    if (tradeSlot < 0 || tradeSlot >= kItemSlots || ownSlots_[size_t(tradeSlot)] == kEmpty) return;
    const uint8_t request[3] = {uint8_t(kMsgRemoveItem), uint8_t(kMsgRemoveItem >> 8), uint8_t(tradeSlot)};
    send(request, sizeof request);
}

// For an offered item that is no longer in its inventory slot. Unlike removeItem alone, it empties
// the trade slot at once instead of waiting for the answer, so the window does not go on naming a
// slot whose content has changed.
void CDlgTradePlayer::dropGoneItem(int32_t inventoryIndex) {
    bool dropped = false;
    for (int32_t slot = 0; slot < kItemSlots; ++slot) {
        if (ownSlots_[size_t(slot)] == kEmpty || ownSlots_[size_t(slot)] != inventoryIndex) continue;
        // The request has to go out first: removeItem refuses a slot that is already marked
        // kEmpty.
        removeItem(slot);
        ownSlots_[size_t(slot)] = kEmpty;
        redrawOwnItem(slot);
        dropped = true;
    }
    // Nothing was offered from this index, so the lock and the confirmations must stay as they
    // are.
    if (!dropped) return;
    CDlgItem::GetInstance()->unlockSlot(inventoryIndex, CDlgItem::LockOwner::Trade);
    withdrawConfirmations();
}

void CDlgTradePlayer::removePet(int32_t tradeSlot) {
    // The same scheme as removeItem: the pet stays offered and locked until
    // OnA2CTradePlayerRemovePet.
    if (tradeSlot < 0 || tradeSlot >= kPetSlots || ownPets_[size_t(tradeSlot)] == kEmpty) return;
    const uint8_t request[3] = {uint8_t(kMsgRemovePet), uint8_t(kMsgRemovePet >> 8), uint8_t(tradeSlot)};
    send(request, sizeof request);
}

// --- buttons and edits -------------------------------------------------------------------------

void CDlgTradePlayer::onGoldEntered() {
    if (!ownGoldEdit_) return;
    ownGoldEdit_->prepareCaption();
    // A number the edit holds, never below 0 nor above what 32 bits carry.
    const long long typed = std::atoll(ownGoldEdit_->getCaption().c_str());
    // Typing -5 gives 0 and 3000000000 gives 2147483647, so the value also fits the signed %d
    // below.
    const uint32_t gold = typed < 0 ? 0u : typed > 0x7FFFFFFF ? 0x7FFFFFFFu : uint32_t(typed);
    // Written back so that the player sees the amount that is really sent.
    ownGoldEdit_->setCaption("%d", int32_t(gold));
    // An unchanged amount is not sent again: the server's gold message makes OnA2CTradePlayerGold
    // withdraw the confirmations, which would be pointless here.
    if (gold == ownGold_) return;
    ownGold_ = gold;
    uint8_t request[6] = {uint8_t(kMsgGold), uint8_t(kMsgGold >> 8)};
    // Low byte first: 1000 (0x3E8) goes out as E8 03 00 00.
    for (int i = 0; i < 4; ++i) request[2 + i] = uint8_t(gold >> (8 * i));
    send(request, sizeof request);
}

// Withdrawing needs only the flag byte 0. Confirming sends flag 1 together with the whole offer as
// this window holds it: item slots, pet slots and gold.
void CDlgTradePlayer::sendGoodsConfirm(bool on) {
    if (!on) {
        const uint8_t request[3] = {uint8_t(kMsgConfirmGoods), uint8_t(kMsgConfirmGoods >> 8), 0};
        send(request, sizeof request);
        return;
    }
    uint8_t request[24] = {uint8_t(kMsgConfirmGoods), uint8_t(kMsgConfirmGoods >> 8), 1, 0};
    // The fixed offsets leave 12 bytes for the item slots (4 to 15), 3 for the pets (16 to 18) and
    // 4 for the gold (19 to 22). Raising kItemSlots or kPetSlots beyond that would overwrite the
    // next field, so the offsets and the buffer would have to move too.
    std::memcpy(request + 4, ownSlots_.data(), kItemSlots);
    std::memcpy(request + 16, ownPets_.data(), kPetSlots);
    uint32_t gold = 0;
    if (ownGoldEdit_) {
        // Read from the edit itself and not from ownGold_, so an amount typed without a final
        // Enter is part of what is confirmed. The limits are those of onGoldEntered.
        ownGoldEdit_->prepareCaption();
        const long long typed = std::atoll(ownGoldEdit_->getCaption().c_str());
        gold = typed < 0 ? 0u : typed > 0x7FFFFFFF ? 0x7FFFFFFFu : uint32_t(typed);
    }
    for (int i = 0; i < 4; ++i) request[19 + i] = uint8_t(gold >> (8 * i));
    send(request, sizeof request);
    // The tick comes back with the server's confirmation.
    if (goodsCheck_) goodsCheck_->setChecked(false);
}

void CDlgTradePlayer::sendOk() {
    // The second step after the goods confirmation. The own state does not change here; it follows
    // with OnA2CTradePlayerConfirm, which also turns the button off.
    const uint8_t request[2] = {uint8_t(kMsgOk), uint8_t(kMsgOk >> 8)};
    send(request, sizeof request);
}

void CDlgTradePlayer::onCloseClicked() {
    // Hiding sends the cancel request while the user is still marked as trading. The offers
    // themselves are cleared by reset when the server's OnA2CTradeEnd comes; the script's side is
    // cleared right away.
    Show(false, true);
    game::world::callScript("CDlgTradePlayer::OnA2CTradeEnd", "ItemManager", "clearTradeItemDlg",
                            [](lua_State*) { return 0; });
}

// --- confirmations ----------------------------------------------------------------------------------

void CDlgTradePlayer::setGoodsCheck(bool on, const char* captionKey) {
    if (!goodsCheck_) return;
    goodsCheck_->setChecked(on);
    if (captionKey != nullptr) goodsCheck_->setText(g_StringRes.GetString(captionKey));
}

void CDlgTradePlayer::setLabel(Widget* label, const char* key, bool green) {
    if (label == nullptr) return;
    label->setText(g_StringRes.GetString(key));
    game::stalltrade::paintText(label, green ? kGreen : kRed);
}

void CDlgTradePlayer::updateOkButton() {
    // OK opens when both sides have confirmed their goods, and closes again once the own OK has
    // been accepted.
    if (okButton_) okButton_->setEnable(ownGoodsConfirmed_ != 0 && targetGoodsConfirmed_ != 0 && ownConfirmed_ == 0);
}

// Confirming touches only the own goods flag. Withdrawing it also drops the other three flags,
// because an OK or a confirmation of the other side refers to goods that are no longer settled.
void CDlgTradePlayer::setOwnGoodsConfirmed(uint8_t value) {
    // A repeated value does nothing, not even a redraw; withdrawConfirmations relies on the other
    // side's setters for that.
    if (value == ownGoodsConfirmed_) return;
    ownGoodsConfirmed_ = value;
    if (value != 0) {
        setGoodsCheck(true, "TRADE_GOODS_CONFIRMED");
        updateOkButton();
        return;
    }
    ownConfirmed_ = 0;
    targetGoodsConfirmed_ = 0;
    targetConfirmed_ = 0;
    setGoodsCheck(false, "TRADE_GOODS_NOT_CONFIRM");
    setLabel(targetGoodsLabel_.get(), "TRADE_GOODS_NOT_CONFIRM", false);
    setLabel(targetOkLabel_.get(), "TRADE_NOT_CONFIRM", false);
    if (okButton_) okButton_->setEnable(false);
}

// Unlike the own setter, a 0 is carried out in full even if the flag was 0 already. That makes it
// the one path that surely brings all flags, labels and the OK button back to the unconfirmed
// state.
void CDlgTradePlayer::setTargetGoodsConfirmed(uint8_t value) {
    if (value != targetGoodsConfirmed_) {
        targetGoodsConfirmed_ = value;
        // Only for a confirmation; a withdrawal disables the button itself further down.
        if (value != 0) updateOkButton();
    }
    if (value != 0) {
        setLabel(targetGoodsLabel_.get(), "TRADE_GOODS_CONFIRMED", true);
        return;
    }
    ownConfirmed_ = 0;
    ownGoodsConfirmed_ = 0;
    setGoodsCheck(false, "TRADE_GOODS_NOT_CONFIRM");
    setLabel(targetGoodsLabel_.get(), "TRADE_GOODS_NOT_CONFIRM", false);
    setLabel(targetOkLabel_.get(), "TRADE_NOT_CONFIRM", false);
    targetConfirmed_ = 0;
    if (okButton_) okButton_->setEnable(false);
}

void CDlgTradePlayer::setOwnConfirmed(uint8_t value) {
    if (value == ownConfirmed_) return;
    ownConfirmed_ = value;
    // An accepted OK disables the button, so it cannot be pressed twice.
    if (okButton_) okButton_->setEnable(value == 0);
    // Taking back the OK takes back the goods confirmation as well, so the player starts again
    // from the first step.
    if (value == 0) setOwnGoodsConfirmed(0);
}

void CDlgTradePlayer::setTargetConfirmed(uint8_t value) {
    targetConfirmed_ = value;
    if (value != 0) {
        setLabel(targetOkLabel_.get(), "TRADE_CONFIRMED", true);
        return;
    }
    setLabel(targetOkLabel_.get(), "TRADE_NOT_CONFIRM", false);
    // An OK withdrawn by the other side returns both players to unconfirmed goods.
    setTargetGoodsConfirmed(0);
}

void CDlgTradePlayer::withdrawConfirmations() {
    // The tick as it stood before the setters below clear it: the server
    // is told of the withdrawal whenever the own goods were confirmed.
    const bool ticked = goodsCheck_ && goodsCheck_->isChecked();
    // This returns at once if the own OK was not given. The next call does the full clearing in
    // any case, through setTargetGoodsConfirmed(0). With the goods ticked but no OK yet, the first
    // call does nothing and the second one clears the tick.
    setOwnConfirmed(0);
    setTargetConfirmed(0);
    if (ticked) {
        setGoodsCheck(false, "TRADE_GOODS_NOT_CONFIRM");
        // Sent once per confirmation: the box is clear by now, so the next change of an offer
        // finds no tick and sends nothing.
        sendGoodsConfirm(false);
    }
}

// --- cells ----------------------------------------------------------------------------------------

void CDlgTradePlayer::redrawOwnItem(int32_t i) {
    // The own grid is drawn from the live inventory record behind the stored index. If that record
    // is gone the cell is shown empty and unlocked, even while ownSlots_ still names the index.
    if (!ownItemCell_ || i < 0 || i >= kItemSlots) return;
    const uint8_t index = ownSlots_[size_t(i)];
    const Item* item = index != kEmpty ? CDlgItem::GetInstance()->getItem(index) : nullptr;
    if (item == nullptr || item->_nID == 0u) {
        game::showItemInCell(ownItemCell_.get(), i, Item{}, false);
        ownItemCell_->unlock(i);
        return;
    }
    game::showItemInCell(ownItemCell_.get(), i, *item, false);
    // An offered item carries the lock mark; it may still be dragged back.
    ownItemCell_->lock(i, true);
}

void CDlgTradePlayer::redrawTargetItem(int32_t i) {
    if (!targetItemCell_ || i < 0 || i >= kItemSlots) return;
    Item shown = targetItems_[size_t(i)];
    // A removed offer carries kEmpty as its item id, an untouched slot 0. The cell is to see just
    // one kind of empty, and the change is made on a copy so that the stored record keeps its
    // mark.
    if (shown._nID == kEmpty) shown._nID = 0u;
    game::showItemInCell(targetItemCell_.get(), i, shown, false);
}

void CDlgTradePlayer::redrawOwnPet(int32_t i) {
    if (!ownPetCell_ || i < 0 || i >= kPetSlots) return;
    const uint8_t index = ownPets_[size_t(i)];
    const tarrow::PetData* data = index != kEmpty ? CDlgPet::GetInstance()->getPetDataPtr(index) : nullptr;
    // Mob id 0 stands for an empty cell, used both for an unused slot and for a pet the pet window
    // no longer has.
    game::stalltrade::showPetInCell(ownPetCell_.get(), i, data != nullptr ? data->_nMobID.get() : 0);
    if (data != nullptr && data->_nMobID.get() != 0) ownPetCell_->lock(i, true);
}

void CDlgTradePlayer::redrawTargetPet(int32_t i) {
    if (!targetPetCell_ || i < 0 || i >= kPetSlots) return;
    const tarrow::PetData& pet = targetPets_[size_t(i)];
    // The position decides, since a removed pet keeps its old mob id in the record.
    game::stalltrade::showPetInCell(targetPetCell_.get(), i, pet._cPos != kEmpty ? pet._nMobID.get() : 0);
}

// --- server messages -------------------------------------------------------------------------------

int32_t CDlgTradePlayer::OnA2CTradePlayerAddItem(NetInfo*, const uint8_t* message, uint32_t length) {
    // The length is checked before any field is read, and the slot before it is used as an index.
    // A refused message returns -1 and leaves offers and confirmations alone.
    if (game::stalltrade::refusedShort("CDlgTradePlayer::OnA2CTradePlayerAddItem", length, kAddItemHead)) return -1;
    const uint8_t index = message[10];
    const uint8_t slot = message[11];
    const uint32_t itemBytes = le16(message + 12);
    if (slot >= kItemSlots) {
        logError("[CDlgTradePlayer::OnA2CTradePlayerAddItem]: trade slot %d out of range\r\n", int(slot));
        return -1;
    }
    // length is at least 14 here, so the subtraction cannot wrap. In a message of 50 bytes the
    // item may take at most 36.
    if (itemBytes > length - kAddItemHead) {
        logError("[CDlgTradePlayer::OnA2CTradePlayerAddItem]: an item of %u bytes in a record of %u\r\n", itemBytes,
                 length);
        return -1;
    }
    if (isUser(charId(message + 2))) {
        CDlgItem* inventory = CDlgItem::GetInstance();
        const Item* item = inventory->getItem(index);
        // If the inventory has nothing at this index the offer is not entered, but the
        // confirmations are still withdrawn below.
        if (item != nullptr && item->_nID != 0u) {
            // The slot's earlier offer is given back, unless another trade
            // slot still offers it; the slot must name the new item before
            // that is asked.
            const uint8_t before = ownSlots_[slot];
            ownSlots_[slot] = index;
            // Say slot 2 offered index 5 and now gets 9: ownSlots_[2] is already 9, so
            // isItemOffered(5) finds no other use and 5 is unlocked. Asked before the assignment,
            // slot 2 itself would still count and 5 would stay locked.
            if (before != kEmpty && before != index && !isItemOffered(before))
                inventory->unlockSlot(before, CDlgItem::LockOwner::Trade);
            redrawOwnItem(slot);
            inventory->lockSlot(index, CDlgItem::LockOwner::Trade);
        }
    } else {
        Item item{};
        // Decoded into a local record, so that a failure leaves the offer shown so far untouched.
        if (Item::unpack(item, message + kAddItemHead, itemBytes, true) == 0) {
            logError("[CDlgTradePlayer::OnA2CTradePlayerAddItem]: the item does not decode\r\n");
            return -1;
        }
        targetItems_[slot] = item;
        redrawTargetItem(slot);
    }
    withdrawConfirmations();
    return 0;
}

int32_t CDlgTradePlayer::OnA2CTradePlayerRemoveItem(NetInfo*, const uint8_t* message, uint32_t length) {
    if (game::stalltrade::refusedShort("CDlgTradePlayer::OnA2CTradePlayerRemoveItem", length, kRemoveItemBytes))
        return -1;
    const uint8_t slot = message[10];
    const uint8_t index = message[11];
    if (slot >= kItemSlots) {
        logError("[CDlgTradePlayer::OnA2CTradePlayerRemoveItem]: trade slot %d out of range\r\n", int(slot));
        return -1;
    }
    if (isUser(charId(message + 2))) {
        // Cleared before the question below, or the slot would find its own old entry and the
        // inventory lock would never go.
        ownSlots_[slot] = kEmpty;
        redrawOwnItem(slot);
        if (!isItemOffered(index)) CDlgItem::GetInstance()->unlockSlot(index, CDlgItem::LockOwner::Trade);
    } else {
        // Only the id is overwritten; the other fields keep old values, so readers must test the
        // id before using the record.
        targetItems_[slot]._nID = kEmpty;
        redrawTargetItem(slot);
        game::world::callScript("CDlgTradePlayer::OnA2CTradePlayerRemoveItem", "ItemManager", "delTradeTargetItem",
                                [slot](lua_State* L) {
                                    lua_pushinteger(L, slot);
                                    return 1;
                                });
    }
    withdrawConfirmations();
    return 0;
}

int32_t CDlgTradePlayer::OnA2CTradePlayerGold(NetInfo*, const uint8_t* message, uint32_t length) {
    if (game::stalltrade::refusedShort("CDlgTradePlayer::OnA2CTradePlayerGold", length, kGoldBytes)) return -1;
    const uint32_t gold = le32(message + 10);
    if (isUser(charId(message + 2))) {
        // The server's amount replaces whatever the edit shows, and onGoldEntered compares the
        // next typed number with it.
        ownGold_ = gold;
        if (ownGoldEdit_) ownGoldEdit_->setCaption("%d", int32_t(gold));
    } else {
        targetGold_ = gold;
        if (targetGoldEdit_) targetGoldEdit_->setCaption("%d", int32_t(gold));
    }
    withdrawConfirmations();
    return 0;
}

int32_t CDlgTradePlayer::OnA2CTradePlayerAddPet(NetInfo*, const uint8_t* message, uint32_t length) {
    if (game::stalltrade::refusedShort("CDlgTradePlayer::OnA2CTradePlayerAddPet", length, kAddPetBytes)) return -1;
    const uint8_t from = message[10];
    const uint8_t slot = message[11];
    if (slot >= kPetSlots) {
        logError("[CDlgTradePlayer::OnA2CTradePlayerAddPet]: trade pet slot %d out of range\r\n", int(slot));
        return -1;
    }
    if (isUser(charId(message + 2))) {
        CDlgPet* pets = CDlgPet::GetInstance();
        const tarrow::PetData* pet = pets->getPetDataPtr(from);
        // Checked before anything is locked or stored, so an unknown pet leaves no trace in either
        // window.
        if (pet == nullptr || pet->_nMobID.get() == 0) {
            logError("CDlgTradePlayer::OnA2CTradePlayerAddPet]pMsg->cFrom = %d.\n", int(from));
            return -1;
        }
        pets->setPetLocked(from, true);
        ownPets_[slot] = from;
        redrawOwnPet(slot);
    } else {
        // The message bytes are taken over as they are, so the layout of PetData is part of the
        // protocol: changing a field changes what is read here and the length asked for by
        // kAddPetBytes.
        std::memcpy(static_cast<void*>(&targetPets_[slot]), message + 12, sizeof(tarrow::PetData));
        // The name comes from the network and may fill its whole array; the forced end keeps later
        // string reads inside it.
        targetPets_[slot].name[sizeof targetPets_[slot].name - 1] = '\0';
        redrawTargetPet(slot);
        callbackTradePlayerChangePet(slot, message[12 + 4], 1);
    }
    withdrawConfirmations();
    return 0;
}

int32_t CDlgTradePlayer::OnA2CTradePlayerRemovePet(NetInfo*, const uint8_t* message, uint32_t length) {
    if (game::stalltrade::refusedShort("CDlgTradePlayer::OnA2CTradePlayerRemovePet", length, kRemovePetBytes))
        return -1;
    const uint8_t slot = message[10];
    if (slot >= kPetSlots) {
        logError("[CDlgTradePlayer::OnA2CTradePlayerRemovePet]: trade pet slot %d out of range\r\n", int(slot));
        return -1;
    }
    if (isUser(charId(message + 2))) {
        const uint8_t pet = ownPets_[slot];
        ownPets_[slot] = kEmpty;
        // Asked after the slot was cleared, so the pet is unlocked unless another trade slot still
        // offers it.
        if (pet != kEmpty && !isPetOffered(pet)) CDlgPet::GetInstance()->setPetLocked(pet, false);
        redrawOwnPet(slot);
    } else {
        // Kept before the mark overwrites it, because the script needs to know which pet left.
        const uint8_t position = targetPets_[slot]._cPos;
        targetPets_[slot]._cPos = kEmpty;
        redrawTargetPet(slot);
        callbackTradePlayerChangePet(slot, position, 0);
    }
    withdrawConfirmations();
    return 0;
}

int32_t CDlgTradePlayer::OnA2CTradePlayerConfirm(NetInfo*, const uint8_t* message, uint32_t length) {
    if (game::stalltrade::refusedShort("CDlgTradePlayer::OnA2CTradePlayerConfirm", length, kFlagBytes)) return -1;
    // Reduced to 0 or 1 because setOwnConfirmed compares with the stored value: bytes 1 and 5 must
    // not look like a change.
    const uint8_t flag = message[10] != 0 ? 1 : 0;
    if (isUser(charId(message + 2)))
        setOwnConfirmed(flag);
    else
        setTargetConfirmed(flag);
    return 0;
}

int32_t CDlgTradePlayer::OnA2CTradePlayerConfirmGoods(NetInfo*, const uint8_t* message, uint32_t length) {
    if (game::stalltrade::refusedShort("CDlgTradePlayer::OnA2CTradePlayerConfirmGoods", length, kFlagBytes))
        return -1;
    const uint8_t flag = message[10] != 0 ? 1 : 0;
    // The first of the two steps, the goods; the final OK comes through OnA2CTradePlayerConfirm.
    if (isUser(charId(message + 2)))
        setOwnGoodsConfirmed(flag);
    else
        setTargetGoodsConfirmed(flag);
    return 0;
}

int32_t CDlgTradePlayer::OnA2CTradeEnd(NetInfo*, const uint8_t*, uint32_t) {
    // The order matters: reset takes the trading mark off the user, so the hiding that follows
    // does not send a cancel request for a trade the server has already ended.
    reset();
    Show(false, false);
    game::world::callScript("CDlgTradePlayer::OnA2CTradeEnd", "ItemManager", "clearTradeItemDlg",
                            [](lua_State*) { return 0; });
    return 0;
}

// --- reset, show and hide ---------------------------------------------------------------------------------

void CDlgTradePlayer::unlockOffers() {
    // Items are released by lock owner, whatever ownSlots_ says, but pets only through ownPets_.
    // The inventory window is not created just to unlock something in it.
    CDlgItem* inventory = CDlgItem::IsCreated() ? CDlgItem::GetInstance() : nullptr;
    if (inventory != nullptr) inventory->unlockSlotsOf(CDlgItem::LockOwner::Trade);
    for (uint8_t pet : ownPets_) {
        if (pet != kEmpty) CDlgPet::GetInstance()->setPetLocked(pet, false);
    }
}

// Brings the window back to an empty, unconfirmed trade. It serves the first set-up, the start of
// a trade and its end, so it must also work when no world user exists and when nothing was
// offered.
void CDlgTradePlayer::reset() {
    if (title_) title_->setText("");
    ownConfirmed_ = targetConfirmed_ = ownGoodsConfirmed_ = targetGoodsConfirmed_ = 0;
    ownGold_ = targetGold_ = 0;
    if (ownGoldEdit_) ownGoldEdit_->setText("0");
    if (targetGoldEdit_) {
        targetGoldEdit_->setText("0");
        targetGoldEdit_->setEnable(false);
    }
    for (GUI_cell* cell : {ownItemCell_.get(), ownPetCell_.get(), targetItemCell_.get(), targetPetCell_.get()}) {
        if (cell == nullptr) continue;
        cell->unlockAll();
        cell->clearItem();
        cell->select(-1);
        cell->showSelect(false);
    }
    targetMPID_ = vexel::kernel::rvMPID();
    if (okButton_) okButton_->setEnable(false);
    if (goodsCheck_) goodsCheck_->setEnable(true);
    setGoodsCheck(false, "TRADE_GOODS_NOT_CONFIRM");
    setLabel(targetGoodsLabel_.get(), "TRADE_GOODS_NOT_CONFIRM", false);
    setLabel(targetOkLabel_.get(), "TRADE_NOT_CONFIRM", false);
    if (targetGoodsLabel_) targetGoodsLabel_->setEnable(false);
    if (targetOkLabel_) targetOkLabel_->setEnable(false);
    CClientCharUser* user = worldUser();
    // The pet window was locked when the trade window was shown and is released here, not on
    // hiding. Without the trading mark it is left as it is.
    if (user != nullptr && user->isTrading()) {
        user->setTrading(false);
        CDlgPet::GetInstance()->unlockDialog();
    }
    // The offers end with the trade however it ended, also when the world
    // was left before the server closed it.
    unlockOffers();
    for (Item& item : targetItems_) item = Item{};
    for (tarrow::PetData& pet : targetPets_) {
        pet = tarrow::PetData{};
        // A fresh record may not be left as it is: its position has to be kEmpty, or
        // redrawTargetPet and the prompts would take the slot as filled.
        pet._cPos = kEmpty;
    }
    ownSlots_.fill(kEmpty);
    // Must stay after unlockOffers, which reads this array to find the pets to unlock.
    ownPets_.fill(kEmpty);
}

void CDlgTradePlayer::Show(bool show, bool playSound) {
    // Repeated calls do nothing, so the locking and the cancel request below happen once per
    // change.
    if (show == IsShow()) return;
    if (show) {
        // The stall window and a trade are not open together.
        if (CDlgStall::IsShow()) CDlgStall::Hide();
        game::showShortcut(game::kShortcutPet, true);
        CDlgPet::GetInstance()->lockDialog();
        CDlgItem::GetInstance()->Show(true, false);
        CDlgBase::Show(true, playSound);
        BringToTop();
        return;
    }
    game::showShortcut(game::kShortcutPet, false);
    if (CDlgItem::IsShow()) CDlgItem::GetInstance()->Show(false, false);
    CDlgBase::Show(false, playSound);
    CClientCharUser* user = worldUser();
    // Still marked as trading means that the player closed the window and the server has to be
    // told. After OnA2CTradeEnd the mark is gone and nothing is sent.
    if (user != nullptr && user->isTrading()) {
        const uint8_t request[2] = {uint8_t(kMsgCancel), uint8_t(kMsgCancel >> 8)};
        send(request, sizeof request);
    }
}

// --- events ---------------------------------------------------------------------------------------------------

int32_t CDlgTradePlayer::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    switch (event.Type) {
        case GUIEVENT_MOUSECLICK:
            if (game::isCloseButtonClick(*this, event)) {
                onCloseClicked();
                return kDlgHandled;
            }
            if (okButton_ && sender == okButton_.get()) {
                // A click on the disabled button is still consumed, but asks for nothing.
                if (okButton_->isEnabled()) sendOk();
                return kDlgHandled;
            }
            if (goodsCheck_ && sender == goodsCheck_.get()) {
                sendGoodsConfirm(!goodsCheck_->isChecked());
                return kDlgHandled;
            }
            return kDlgNotHandled;
        case GUIEVENT_MOUSERIGHTCLICK:
        case GUIEVENT_DESTROYDATA:
            if (ownItemCell_ && sender == ownItemCell_.get()) {
                // The two events carry the cell in different fields: a right click in Data1, an
                // item dragged out and dropped in Data2.
                removeItem(event.Type == GUIEVENT_DESTROYDATA ? event.Data2 : event.Data1);
                return kDlgHandled;
            }
            if (ownPetCell_ && sender == ownPetCell_.get()) {
                removePet(event.Type == GUIEVENT_DESTROYDATA ? event.Data2 : event.Data1);
                return kDlgHandled;
            }
            return kDlgNotHandled;
        case GUIEVENT_MOUSEDRAG: {
            Widget* source = game::dragSourceWidget(event);
            // Data2 packs two cells: 0x00030007 means source cell 7 dropped on trade slot 3. The
            // unsigned cast keeps a set top bit from spreading in the shift.
            const int32_t target = int32_t((uint32_t(event.Data2) >> 16) & 0xFFFF);
            if (ownItemCell_ && sender == ownItemCell_.get()) {
                CDlgItem* inventory = CDlgItem::GetInstance();
                if (source != nullptr && source == inventory->getCellWidget()) {
                    // The grid shows one page, so its cell number is turned into an inventory
                    // index: cell 7 on page 2 is 2 * kPageSlots + 7.
                    addItem(inventory->getPage() * CDlgItem::kPageSlots + int32_t(event.Data2 & 0xFFFF), target);
                    return kDlgHandled;
                }
                return kDlgNotHandled;
            }
            if (ownPetCell_ && sender == ownPetCell_.get()) {
                if (source != nullptr && CDlgPet::IsCreated() && CDlgPet::GetInstance()->getListRowOfWidget(source) >= 0) {
                    // The pet window offers its selected pet; the trade slot it was dropped on is
                    // not passed along.
                    CDlgPet::GetInstance()->offerSelectedToTrade();
                    return kDlgHandled;
                }
            }
            return kDlgNotHandled;
        }
        default:
            return kDlgNotHandled;
    }
}

int32_t CDlgTradePlayer::ProcessKeyUp(int32_t key) {
    // Enter counts only while the own gold edit has the focus; otherwise the key is left to
    // others.
    if (key == kKeyEnter && ownGoldEdit_ && ownGoldEdit_->isFocused()) {
        onGoldEntered();
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

bool CDlgTradePlayer::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    if (widget == nullptr) return false;
    // The four grids are asked in turn, and an index outside a grid's range moves on to the next
    // one. An own cell leads through ownSlots_ to the inventory record; cells of the other side
    // use the stored copies.
    int32_t index = game::hoveredItemIndex(ownItemCell_.get(), widget);
    if (index >= 0 && index < kItemSlots) {
        const uint8_t slot = ownSlots_[size_t(index)];
        const Item* item = slot != kEmpty ? CDlgItem::GetInstance()->getItem(slot) : nullptr;
        if (item == nullptr || item->_nID == 0u) return false;
        prompt._Rect = widget->getScreenRect();
        // The script is called before the prompt is built, here with the inventory index; for the
        // other side's items it gets the trade slot instead.
        game::callItemManager("CDlgTradePlayer::createPromptInfo", "setItemExtraEnchantPrompt", {slot});
        return game::buildItemPrompt(*item, prompt);
    }
    index = game::hoveredItemIndex(targetItemCell_.get(), widget);
    if (index >= 0 && index < kItemSlots) {
        const Item& item = targetItems_[size_t(index)];
        // Both marks of an empty slot have to be tested: 0 after reset, kEmpty after a removal.
        if (item._nID == 0u || item._nID == kEmpty) return false;
        prompt._Rect = widget->getScreenRect();
        game::callItemManager("CDlgTradePlayer::createPromptInfo", "setTradTargetItemEnchantPrompt", {index});
        return game::buildItemPrompt(item, prompt);
    }
    CDlgPet* pets = CDlgPet::GetInstance();
    index = game::hoveredItemIndex(ownPetCell_.get(), widget);
    if (index >= 0 && index < kPetSlots && ownPets_[size_t(index)] != kEmpty) {
        prompt._Rect = widget->getScreenRect();
        return pets->createPetPrompt(pets->getPetDataPtr(ownPets_[size_t(index)]), prompt, 0, 0);
    }
    index = game::hoveredItemIndex(targetPetCell_.get(), widget);
    if (index >= 0 && index < kPetSlots && targetPets_[size_t(index)]._cPos != kEmpty) {
        prompt._Rect = widget->getScreenRect();
        return pets->createPetPrompt(&targetPets_[size_t(index)], prompt, 0, 1);
    }
    return false;
}
