/*
 * Keeps the client's copy of the user's sale slots in step with the server and sends the two
 * requests that ask for changes. A put runs in two steps: askPrice stores source and target in the
 * request buffer put_ and opens the price box, whose answer reaches sendPut and then
 * sendPutWithPrice. Neither request touches slots_; the onA2C handlers do that when the server's
 * messages arrive, and they redraw the cells concerned. Moves and swaps in another player's packet
 * leave slots_ alone and go on to CDlgSale.
 */
#include "game/world/Game.h"
#include "game/dialogs/items/DlgSalePacket.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/gui/dlg/DlgMgr.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/hud/InputBox.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/DlgSale.h"
#include "game/dialogs/items/StallTradeShared.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/runtime/Log.h"

using namespace vexel::engine;
using namespace game::items;
using tarrow::Item;
using tarrow::ItemSaleInfo;
using vexel::kernel::logError;

namespace {

// Message layouts.
constexpr uint32_t kListHead = 4;     // id, length
constexpr uint32_t kCountBytes = 3;   // id, slot
// The owner's id fills bytes 2 to 9, so the sum is 2 + 8 + 4 + 1 + 1 = 16.
constexpr uint32_t kMoveBytes = 16;   // id, owner, 4 unread, from, to
constexpr uint32_t kMoveOwner = 2;
constexpr uint32_t kMoveFrom = 14;
constexpr uint32_t kMoveTo = 15;
constexpr uint32_t kSwapOwner = 6;
constexpr uint32_t kSwapFromType = 14;
constexpr uint32_t kSwapFromIndex = 15;
constexpr uint32_t kSwapItem = 16;
constexpr uint32_t kSwapItemMax = 36;  // bytes of the item record decoded at most
// Two equipment sets of kEquipParts places lie one after the other: 0 to 11 and 12 to 23.
constexpr int32_t kEquipSlots = 24;
constexpr int32_t kEquipParts = 12;

// An id that names another kind of character counts as not found. onA2CMove relies on this when it
// casts the result to CClientCharPlayer.
CClientCharBase* salePlayer(const vexel::kernel::rvMPID& id) {
    CClientCharBase* found = worldFindPlayer(id);
    if (found == nullptr) return nullptr;
    const int32_t type = found->GetCharType();
    return type == CHARTYPE_PLAYER || type == CHARTYPE_USER ? found : nullptr;
}

// An id the item table lacks plays nothing.
void playItemSound(uint32_t itemId) {
    if (const ItemInfoClient* info = saleItemInfo(itemId)) playSound(info->wSoundPick);
}

}  // namespace

// Bytes 0 and 1 hold the request id, low byte first: 321 is 0x0141, so 0x41 and then 0x01. kNone
// in byte 6 means that no put is under way, which sendPutWithPrice tests before it sends.
CDlgSalePacket::CDlgSalePacket() {
    put_[0] = uint8_t(kMsgPut);
    put_[1] = uint8_t(kMsgPut >> 8);
    put_[6] = kNone;
    put_[7] = kNone;
    put_[8] = kNone;
    for (int32_t i = 0; i < kSlots; ++i) slots_[size_t(i)]._cSlot = uint8_t(i);
}

CDlgSalePacket::~CDlgSalePacket() = default;

bool CDlgSalePacket::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("SalePacket.xml").c_str(), show, modal, false);
}

// Messages may fill slots_ before the controls exist, since redrawSlot does nothing without cell_.
// Drawing every slot here shows whatever has arrived by then, so the cell must be bound and set up
// first.
void CDlgSalePacket::onInitDlg() {
    game::bindControl(*this, "salepacket.cell.item", cell_);
    game::setUpItemGrid(cell_.get());
    for (int32_t i = 0; i < kSlots; ++i) redrawSlot(i);
    CDlgMgr::getInstance()->registerDlg(this);
}

// --- requests ---------------------------------------------------------------------------------------

void CDlgSalePacket::setPendingPut(uint8_t fromType, uint8_t fromIndex, uint8_t toSlot) {
    // Container, index and packet slot take bytes 6 to 8 of the request; the price in bytes 2 to 5
    // is filled in when it is sent.
    put_[6] = fromType;
    put_[7] = fromIndex;
    put_[8] = toSlot;
    // An inventory source is claimed now so that the send can tell whether the slot still holds
    // that item. An equipment source gets an empty claim, which sendPutWithPrice does not look at.
    putClaim_ = fromType == kFromInventory ? CDlgItem::GetInstance()->claimSlot(fromIndex) : CDlgItem::SlotClaim{};
}

// The put is stored first because the answer comes later through sendPut, which takes no arguments
// and finds source and target in put_. There is one buffer, so a second drop before the answer
// replaces the first.
void CDlgSalePacket::askPrice(uint8_t fromType, uint8_t fromIndex, uint8_t toSlot) {
    setPendingPut(fromType, fromIndex, toSlot);
    CInputBox* box = CInputBox::GetInstance();
    box->m_funcOnOk.make(this, &CDlgSalePacket::sendPut);
    box->ShowInput(g_StringRes.GetString("STRING_SALE_INPUT"), "1", 3, kMaxPrice, nullptr, nullptr);
    box->BringToTop();
}

void CDlgSalePacket::sendPut() {
    GUI_edit* edit = CInputBox::IsCreated() ? CInputBox::GetInstance()->getEdit() : nullptr;
    std::string text;
    if (edit != nullptr) {
        edit->prepareCaption();
        text = edit->getCaption();
    }
    sendPutWithPrice(text.c_str());
}

void CDlgSalePacket::sendPutWithPrice(const char* text) {
    // Nothing is sent without a put under way.
    if (put_[6] == kNone) return;
    // The price box stayed open: an inventory put names the item it was
    // asked for, or nothing goes out.
    if (put_[6] == kFromInventory && !CDlgItem::GetInstance()->stillHolds(putClaim_)) return;
    const int32_t price = std::atoi(text != nullptr ? text : "");
    // The price goes out low byte first: 1000 is 0x3E8, so bytes 2 to 5 become E8 03 00 00.
    for (int i = 0; i < 4; ++i) put_[2 + i] = uint8_t(uint32_t(price) >> (8 * i));
    CClientNetIO_M::GetInstance().Send(put_, kPutBytes);
}

// The client's slot keeps its item after this request; it empties when a message from the server
// says so.
void CDlgSalePacket::sendTakeBack(uint8_t slot) {
    const uint8_t request[3] = {uint8_t(kMsgTakeBack), uint8_t(kMsgTakeBack >> 8), slot};
    CClientNetIO_M::GetInstance().Send(request, sizeof request);
}

// --- slots ------------------------------------------------------------------------------------------

ItemSaleInfo* CDlgSalePacket::getSlot(int32_t slot) {
    // A number outside 0 to 7 gives null, so callers must test the result. The pointer leads into
    // slots_ itself, so a write through it changes the packet without redrawing the cell.
    return slot >= 0 && slot < kSlots ? &slots_[size_t(slot)] : nullptr;
}

// An empty slot, or one whose id the item table lacks, is drawn from a blank Item instead of its
// own record. Numbers outside the packet are ignored.
void CDlgSalePacket::redrawSlot(int32_t slot) {
    if (!cell_ || slot < 0 || slot >= kSlots) return;
    const ItemSaleInfo& sale = slots_[size_t(slot)];
    const bool known = saleItemInfo(sale._nID) != nullptr;
    game::showItemInCell(cell_.get(), slot, known ? static_cast<const Item&>(sale) : Item{}, false);
    if (known && usesKind(infoOf(sale._nID))) cell_->setItemColor(GuiColor{0, 255, 0, 255}, slot);
}

// --- messages --------------------------------------------------------------------------------------

int32_t CDlgSalePacket::onA2CSaleList(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (game::stalltrade::refusedShort("CDlgSalePacket::onA2CSaleList", length, kListHead)) return -1;
    const uint32_t bytes = le16(message + 2);
    // The subtraction cannot wrap, because a message shorter than the four head bytes was refused
    // above. A message of 20 bytes may announce up to 16 bytes of list; 17 is refused.
    if (bytes > length - kListHead) {
        logError("[CDlgSalePacket::onA2CSaleList] the list's %u bytes run past the record's %u.\r\n", bytes, length);
        return -1;
    }
    // Every record is decoded and checked before the packet changes.
    std::vector<ItemSaleInfo> list;
    const uint8_t* data = message + kListHead;
    size_t offset = 0;
    bool truncated = false;
    // A record that does not decode ends the list, yet the records before it are still applied and
    // the result is 1. A slot number of 8 or more refuses the whole message and leaves the packet
    // as it was.
    while (offset < bytes) {
        ItemSaleInfo info;
        const size_t used = ItemSaleInfo::unpack(info, data + offset, bytes - offset, true);
        if (used == 0) {
            truncated = true;
            break;
        }
        if (info._cSlot >= kSlots) {
            logError("[CDlgSalePacket::onA2CSaleList] slot %d is outside the packet.\r\n", int(info._cSlot));
            return -1;
        }
        offset += used;
        list.push_back(info);
    }
    // The list replaces the whole packet, so slots it does not name end up empty. When it names a
    // slot twice, the later record stands.
    for (int32_t i = 0; i < kSlots; ++i) {
        slots_[size_t(i)] = ItemSaleInfo{};
        slots_[size_t(i)]._cSlot = uint8_t(i);
    }
    if (cell_) cell_->clearItem();
    for (const ItemSaleInfo& info : list) {
        slots_[info._cSlot] = info;
        redrawSlot(info._cSlot);
    }
    return truncated ? 1 : 0;
}

int32_t CDlgSalePacket::onA2CSaleCount(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (game::stalltrade::refusedShort("CDlgSalePacket::onA2CSaleCount", length, kCountBytes)) return -1;
    const uint8_t slot = message[2];
    if (slot >= kSlots) {
        logError("[CDlgSalePacket::onA2CSaleCount] slot %d is outside the packet.\r\n", int(slot));
        return -1;
    }
    // Id 0 is what marks a slot as empty; the other fields keep their old values until a new
    // record overwrites them.
    slots_[slot]._nID = 0u;
    redrawSlot(slot);
    return 0;
}

int32_t CDlgSalePacket::onA2CMove(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (game::stalltrade::refusedShort("CDlgSalePacket::onA2CMove", length, kMoveBytes)) return -1;
    const uint8_t from = message[kMoveFrom];
    const uint8_t to = message[kMoveTo];
    if (from >= kSlots || to >= kSlots) {
        logError("[CDlgSalePacket::onA2CMove] slot over. from = %d, to = %d\r\n", int(from), int(to));
        return -1;
    }
    const vexel::kernel::rvMPID ownerId = charId(message + kMoveOwner);
    CClientCharBase* owner = salePlayer(ownerId);
    if (owner == nullptr) return 1;
    // The board files goods under the seller's database id, so the move is passed on with that id
    // and not with the message's MPID.
    if (!isUser(ownerId)) {
        CDlgSale::GetInstance()->onOtherSaleMove(uint32_t(static_cast<CClientCharPlayer*>(owner)->DBID()), from, to);
        return 0;
    }
    if (slots_[from]._nID != 0u) playItemSound(slots_[from]._nID);
    // An empty target needs no case of its own, as the empty record simply changes places. The
    // records carry their slot numbers along, so both are set again: after a move from 2 to 5, the
    // record now in 5 would still say 2.
    std::swap(slots_[from], slots_[to]);
    slots_[from]._cSlot = from;
    slots_[to]._cSlot = to;
    redrawSlot(from);
    redrawSlot(to);
    return 0;
}

int32_t CDlgSalePacket::onA2CSwap(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (game::stalltrade::refusedShort("CDlgSalePacket::onA2CSwap", length, kSwapItem)) return -1;
    const vexel::kernel::rvMPID ownerId = charId(message + kSwapOwner);
    CClientCharBase* owner = salePlayer(ownerId);
    if (owner == nullptr) return 1;
    ItemSaleInfo info;
    // The decoder sees the bytes after the head, capped at 36: a message of 40 bytes offers 24,
    // one of 100 offers 36.
    const size_t available = std::min<size_t>(length - kSwapItem, kSwapItemMax);
    if (ItemSaleInfo::unpack(info, message + kSwapItem, available, true) == 0) {
        logError("[CDlgSalePacket::onA2CSwap] the item record does not decode.\r\n");
        return -1;
    }
    const uint8_t saleSlot = info._cSlot;
    if (saleSlot >= kSlots) {
        logError("[CDlgSalePacket::onA2CSwap] \xb6\xb5\xca\xdb\xc0\xb8\xd4\xbd\xbd\xe7\r\n");
        return -1;
    }
    // For another player the source container is not read, as the item record alone makes the
    // good. When init finds the seller out of view the good is dropped, and the message still
    // counts as applied.
    if (!isUser(ownerId)) {
        ItemSaleClient good;
        if (good.init(info, ownerId)) CDlgSale::GetInstance()->addGood(good);
        return 0;
    }
    const uint8_t fromType = message[kSwapFromType];
    const uint8_t fromIndex = message[kSwapFromIndex];
    Item* source = nullptr;
    int32_t equipSlot = -1;
    if (fromType == kFromInventory) {
        source = CDlgItem::GetInstance()->getItem(fromIndex);
        if (source == nullptr) {
            logError("[CDlgSalePacket::onA2CSwap] inventory slot %d does not exist.\r\n", int(fromIndex));
            return -1;
        }
    } else if (fromType == kFromEquip) {
        CDlgEquip* equip = CDlgEquip::GetInstance();
        // The message names a part within the current set, while getEquipItem is given a place
        // counted across both sets: part 3 of set 1 is 3 + 12 * 1 = 15.
        equipSlot = int32_t(fromIndex) + kEquipParts * int32_t(equip->getPlayerData()->equipSet);
        if (equipSlot >= kEquipSlots) {
            logError("[CDlgSalePacket::onA2CSwap] \xd7\xb0\xb1\xb8\xc0\xb8\xd4\xbd\xbd\xe7.\r\n");
            return -1;
        }
        source = equip->getEquipItem(equipSlot);
        if (source == nullptr) return 1;
    } else {
        logError("[CDlgSalePacket::onA2CSwap] nFromType\xb2\xbb\xb6\xd4\xa3\xac\xbb\xf2\xd5\xdf\xce\xef\xc6\xb7\xc0\xb8"
                 "\xd4\xbd\xbd\xe7\r\n");
        return -1;
    }
    ItemSaleInfo& slot = slots_[saleSlot];
    // Which side is empty decides the direction. An empty source takes the packet's item back; a
    // filled one goes on sale and, if the slot was filled too, receives the slot's item in
    // exchange. With both empty there is nothing to move.
    if (source->_nID == 0u && slot._nID == 0u) {
        logError("[PlayerItemPolicy::saleSwap] \xc1\xbd\xb1\xdf\xb8\xf9\xb1\xbe\xbe\xcd\xc3\xbb\xb6\xab\xce\xf7.\r\n");
        return 1;
    }
    if (source->_nID == 0u) {
        // The item goes back from the packet into the place the message
        // names; emptying the packet slot alone would lose it on the client.
        playItemSound(slot._nID);
        *source = static_cast<const Item&>(slot);
        source->_cSlot = fromType == kFromInventory ? fromIndex : uint8_t(equipSlot);
        slot._nID = 0u;
        slot._cSlot = fromIndex;
    } else {
        playItemSound(source->_nID);
        // The copy is taken because the source is overwritten or emptied before the packet slot
        // receives the item.
        const Item incoming = *source;
        if (slot._nID != 0u) {
            *source = static_cast<const Item&>(slot);
            source->_cSlot = fromIndex;
        } else {
            source->_nID = 0u;
        }
        // Assigning just the Item part brings the source's slot number along and leaves the slot's
        // old price standing. Both are therefore set afterwards, the price from the server's
        // record.
        static_cast<Item&>(slot) = incoming;
        slot._cSlot = saleSlot;
        slot._nPrice = info._nPrice;
    }
    redrawSlot(saleSlot);
    // The source is redrawn by the dialog that owns it. equipSlot is set on the equipment path
    // alone, so this choice has to match the one that found the source.
    if (fromType == kFromInventory) {
        CDlgItem::GetInstance()->refreshSlot(fromIndex);
        notice(game::items::kNoticeMakersRefresh);
        notice(game::items::kNoticeDisenchantSlots, fromIndex, 255);
    } else {
        CDlgEquip::GetInstance()->refreshCell(equipSlot, true, true);
    }
    return 0;
}

// --- events ------------------------------------------------------------------------------------------

int32_t CDlgSalePacket::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    if (game::isCloseButtonClick(*this, event)) {
        Show(false, true);
        return kDlgHandled;
    }
    // A drag from the packet's cells goes through the inventory's drop handling with this dialog
    // as its origin; a nonzero answer means it was taken.
    if (event.Type == GUIEVENT_MOUSEDRAG && cell_ && sender == cell_.get())
        return CDlgItem::GetInstance()->dispatchItemDrop(this, event) != 0 ? kDlgHandled : kDlgNotHandled;
    return kDlgNotHandled;
}

// The base class is asked first, then the hovered cell decides. Empty slots and unknown items give
// false before the prompt's rectangle is touched.
bool CDlgSalePacket::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    if (widget == nullptr) return false;
    const int32_t index = game::hoveredItemIndex(cell_.get(), widget);
    if (index < 0 || index >= kSlots) return false;
    const ItemSaleInfo& sale = slots_[size_t(index)];
    if (saleItemInfo(sale._nID) == nullptr) return false;
    prompt._Rect = widget->getScreenRect();
    return ItemPrompts(ItemDBClient::getInstance()).createSaleItemPrompt(sale, prompt);
}
