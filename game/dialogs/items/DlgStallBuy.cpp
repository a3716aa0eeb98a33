/*
 * Keeps a local copy of one stall's goods and turns clicks on it into a purchase request. The copy
 * is filled either from the server's stall message or, for the user's own running stall, from the
 * stall, inventory and pet dialogs; ownStall_ tells the two apart and decides whether hiding is
 * reported to the server. A click stores the kind, index, price, name and count of one good, buy()
 * checks these against gold and free room and asks for confirmation, and sendBuy() sends the
 * request. A price of 0 marks an empty place throughout. Whatever removes goods also drops a
 * selection that refers to them, so a late confirmation finds nothing to send.
 */
#include "game/dialogs/items/DlgStallBuy.h"

#include <cstddef>
#include <cstring>

#include <lua.hpp>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/LogBox.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/ItemDB.h"
#include "game/data/MobLevelRes.h"
#include "game/data/PlayerData.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/world/WorldScript.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/StallTradeShared.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/runtime/Log.h"

using namespace vexel::engine;
using vexel::kernel::logError;
using tarrow::Item;
using namespace game::items;

namespace {

// By offset: id at 0, vendor at 2 to 9, token at 10, advertisement length at 11, items length at
// 12 and 13, pet count at 14. The advertisement starts at 15.
constexpr uint32_t kInfoHead = 15;  // id, vendor, token, ad length, items length, pet count
constexpr uint32_t kAlreadySaleBytes = 12;
constexpr uint32_t kOtherViewBytes = 10;
constexpr uint32_t kPetRecordBytes = sizeof(tarrow::PetStallInfo);
// The pet record, then its price (4 bytes) and its stall index.
constexpr size_t kPetIndexOffset = sizeof(tarrow::PetData) + 4;
constexpr size_t kPetPosOffset = 4;
constexpr int32_t kStateIdle = 1;
constexpr int32_t kStateStall = 4;
constexpr int32_t kStateLookStall = 5;
constexpr uint32_t kStyleOk = 0;
constexpr uint32_t kStyleConfirm = 3;

const GuiColor kAffordable{255, 255, 255, 255};
const GuiColor kTooDear{255, 0, 0, 255};

// Gold comes from the player record when there is one, otherwise from the inventory dialog. It is
// returned as 64 bits so that it compares with an unsigned 32-bit price without wrapping.
int64_t userMoney() {
    if (const tarrow::PlayerData* record = CDlgEquip::ownPlayerData()) return record->dwGold.get();
    return CDlgItem::GetInstance()->getGold();
}

std::string nameOf(const vexel::kernel::rvMPID& id) {
    CClientCharBase* player = worldFindPlayer(id);
    return player != nullptr ? player->getName() : std::string(g_StringRes.GetString("UNKOWN_PLAYER"));
}

// An id the item table does not know, or a table that is not loaded, gives an empty name instead
// of a failure.
std::string itemName(uint32_t id) {
    const ItemInfoClient* info = g_ItemDB != nullptr ? g_ItemDB->getItemInfo(id) : nullptr;
    return info != nullptr ? info->sName : std::string();
}

bool stacks(uint32_t id) {
    const ItemInfoClient* info = g_ItemDB != nullptr ? g_ItemDB->getItemInfo(id) : nullptr;
    return info != nullptr && (info->nType & tarrow::ItemKind::kStackable) != 0;
}

void callNoArgs(const char* label, const char* table, const char* function) {
    game::world::callScript(label, table, function, [](lua_State*) { return 0; });
}

// The lambda returns how many values it pushed for the script function: one here, none in
// callNoArgs.
void callOneArg(const char* label, const char* table, const char* function, int32_t value) {
    game::world::callScript(label, table, function, [value](lua_State* L) {
        lua_pushinteger(L, value);
        return 1;
    });
}

}  // namespace

CDlgStallBuy::CDlgStallBuy() { promptTimer_.set(200); }

CDlgStallBuy::~CDlgStallBuy() = default;

bool CDlgStallBuy::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("stall_buy.xml").c_str(), show, modal, false);
}

void CDlgStallBuy::onInitDlg() {
    game::bindControl(*this, "stallbuy.cell.item", itemCell_);
    game::bindControl(*this, "stallbuy.cell.pet", petCell_);
    game::bindControl(*this, "stallbuy.edit.moneynum", money_);
    game::bindControl(*this, "stallbuy.button.buy", buy_);
    game::bindControl(*this, "stallbuy.statictext.title", title_);
    game::bindControl(*this, "stallbuy.editlog.ad", ad_);
    for (GUI_cell* cell : {itemCell_.get(), petCell_.get()}) {
        // A control that was not bound is null here, so the code below tests each grid before use.
        game::setUpItemGrid(cell);
        // Goods are selected here, never dragged away.
        if (cell != nullptr) cell->lockAll(false);
    }
    if (money_) money_->setEnable(false);
    if (auto* log = dynamic_cast<GUI_editlog*>(ad_.get())) log->setAutoScroll(false);
    if (ad_) ad_->setEnable(false);
    CDlgMgr::getInstance()->registerDlg(this);
    clear();
}

// --- contents --------------------------------------------------------------------------------------

void CDlgStallBuy::clearSelection() {
    selected_ = 0;
    selectedName_.clear();
    selectedCount_ = 0;
    selectedPrice_ = 0;
    if (money_) money_->setText("");
    if (buy_) buy_->setEnable(false);
}

// Empties goods, texts, grids, vendor and token, but leaves ownStall_ and confirmBox_ alone.
// Callers set ownStall_ themselves afterwards, and Show() deals with the box.
void CDlgStallBuy::clear() {
    for (tarrow::ItemStallInfo& item : stallItems_) item = tarrow::ItemStallInfo{};
    for (tarrow::PetStallInfo& pet : stallPets_) pet = tarrow::PetStallInfo{};
    clearSelection();
    if (title_) title_->setText("");
    setAdText("");
    // Has to follow clearSelection(), which blanks this field: an emptied window shows "0", a
    // merely dropped selection shows nothing.
    if (money_) money_->setText("0");
    for (GUI_cell* cell : {itemCell_.get(), petCell_.get()}) {
        if (cell == nullptr) continue;
        cell->clearItem();
        cell->select(-1);
        cell->showSelect(false);
    }
    vendorMPID_ = vexel::kernel::rvMPID();
    stallToken_ = 0;
}

void CDlgStallBuy::setTitle(const std::string& vendorName) {
    if (title_) title_->setText((vendorName + g_StringRes.GetString("STRING_STALL_BUY_TITLE")).c_str());
}

void CDlgStallBuy::setAdText(const std::string& text) {
    if (ad_) ad_->setText(text.c_str());
}

// Draws from a copy, so that a good with price 0 can be given item id 0 and appear as an empty
// cell without changing stallItems_.
void CDlgStallBuy::redrawItem(int32_t i) {
    if (!itemCell_ || i < 0 || i >= kItemGoods) return;
    const tarrow::ItemStallInfo& good = stallItems_[size_t(i)];
    Item shown = good;
    if (good._nPrice.get() == 0) shown._nID = 0u;
    game::showItemInCell(itemCell_.get(), i, shown, false);
}

void CDlgStallBuy::redrawPet(int32_t i) {
    if (!petCell_ || i < 0 || i >= kPetGoods) return;
    const tarrow::PetStallInfo& pet = stallPets_[size_t(i)];
    // A pet without a price is drawn with mob id 0, the counterpart of the zero item id in
    // redrawItem().
    game::stalltrade::showPetInCell(petCell_.get(), i, pet._nPrice.get() != 0 ? pet._nMobID.get() : 0);
}

// --- messages ----------------------------------------------------------------------------------------

int32_t CDlgStallBuy::onA2CStallInfo(NetInfo*, const uint8_t* message, uint32_t length) {
    if (game::stalltrade::refusedShort("CDlgStallBuy::onA2CStallInfo", length, kInfoHead)) return -1;
    const uint32_t adBytes = message[11];
    const uint32_t itemBytes = le16(message + 12);
    uint32_t petCount = message[14];
    // The advertisement and the items block lie within the record.
    if (uint64_t(kInfoHead) + adBytes + itemBytes > length) {
        logError("[CDlgStallBuy::onA2CStallInfo]: %u advertisement and %u item bytes in a record of %u\r\n", adBytes,
                 itemBytes, length);
        return -1;
    }
    const uint32_t petStart = kInfoHead + adBytes + itemBytes;
    // The subtraction cannot wrap, because the check above has shown that petStart is at most
    // length. Division drops a partial record at the end.
    const uint32_t petRoom = (length - petStart) / kPetRecordBytes;
    if (petCount > petRoom) {
        logError("[CDlgStallBuy::onA2CStallInfo]: %u pets named, the record holds %u\r\n", petCount, petRoom);
        // Too large a pet count is cut to the whole records present; unlike a bad block length it
        // does not refuse the message.
        petCount = petRoom;
    }
    // Also drops the selection, so a confirmation still open for the previous contents makes
    // sendBuy() return without sending.
    clear();
    ownStall_ = false;
    vendorMPID_ = charId(message + 2);
    stallToken_ = message[10];
    CClientCharBase* vendor = worldFindPlayer(vendorMPID_);
    if (vendor == nullptr) {
        logError("Stall's Vender(MPID:%u:%u) is not find! \r\n", unsigned(vendorMPID_.Key), unsigned(vendorMPID_.Index));
        return -1;
    }
    setTitle(vendor->getName());
    // The advertisement is bounded by its length byte, not by a terminator. Passing it through
    // c_str() ends the text at the first zero byte, if it holds one.
    setAdText(std::string(reinterpret_cast<const char*>(message + kInfoHead), adBytes).c_str());

    const uint8_t* items = message + kInfoHead + adBytes;
    // Item records vary in length: unpack() reports how many bytes it used, and the next record
    // starts there. A result of 0 ends the loop, which would otherwise never advance; goods read
    // before that stay.
    for (uint32_t used = 0; used < itemBytes;) {
        tarrow::ItemStallInfo good{};
        const size_t n = tarrow::ItemStallInfo::unpack(good, items + used, itemBytes - used, true);
        if (n == 0) break;
        // Advanced before the index check, so that a good with a bad index is skipped and the one
        // after it is still read from the right place.
        used += uint32_t(n);
        if (good._cIndex >= kItemGoods) {
            logError("[CDlgStallBuy::onA2CStallInfo]: index(%d) out range! \r\n", int(good._cIndex));
            continue;
        }
        stallItems_[good._cIndex] = good;
        redrawItem(good._cIndex);
    }
    for (uint32_t k = 0; k < petCount; ++k) {
        const uint8_t* record = message + petStart + k * kPetRecordBytes;
        // The index is read from the raw record and checked before anything is copied, since it
        // chooses the array element that is written.
        const uint8_t index = record[kPetIndexOffset];
        if (index >= kPetGoods) {
            logError("[CDlgStallBuy::onA2CStallInfo]: pet index(%d) out range! \r\n", int(index));
            continue;
        }
        std::memcpy(static_cast<void*>(&stallPets_[index]), record, kPetRecordBytes);
        // The name arrives as raw bytes. Forcing the last one to zero guarantees that later reads
        // of it as a string end inside the field.
        stallPets_[index].name[sizeof stallPets_[index].name - 1] = '\0';
        redrawPet(index);
        // Runs after the pet is stored and passes the record's position byte together with its
        // place in the stall.
        game::stalltrade::callCallBack("[callbackStallPetIndex]", "StallPetIndex",
                                       {record[kPetPosOffset], index});
    }
    CClientCharUser* user = worldUser();
    // A user who keeps a stall stays in that state while looking at another one; Show(false) makes
    // the same exception when it returns the user to idle.
    if (user != nullptr && user->getState() != kStateStall) user->setState(kStateLookStall);
    // Does nothing if the window is already up; in that case the new goods simply replace the old
    // ones in place.
    Show(true, false);
    return 0;
}

// The good's kind is at byte 10 and its index at byte 11. removeGood() ignores a vendor other than
// the one shown, but the message box appears either way.
int32_t CDlgStallBuy::onA2CAlreadySale(NetInfo*, const uint8_t* message, uint32_t length) {
    if (game::stalltrade::refusedShort("CDlgStallBuy::onA2CAlreadySale", length, kAlreadySaleBytes)) return -1;
    removeGood(charId(message + 2), message[10], message[11], false);
    CMsgBox::MsgBox(g_StringRes.GetString("STRING_STALL_ALREADY_SALE"), "", kStyleOk, nullptr, 0, nullptr, 0, false,
                    0);
    return 0;
}

int32_t CDlgStallBuy::onA2COtherView(NetInfo*, const uint8_t* message, uint32_t length) {
    if (game::stalltrade::refusedShort("CDlgStallBuy::onA2COtherView", length, kOtherViewBytes)) return -1;
    const vexel::kernel::rvMPID id = charId(message + 2);
    CClientCharBase* viewer = worldFindPlayer(id);
    if (viewer == nullptr) {
        logError("Stall's Viewer(MPID:%u:%u) is not find! \r\n", unsigned(id.Key), unsigned(id.Index));
        // An unknown viewer gives 1, where a record that is too short gives -1.
        return 1;
    }
    game::ShowHintM("STALL_OTHERVIEW", viewer->getName());
    return 0;
}

// --- the own stall ------------------------------------------------------------------------------------

void CDlgStallBuy::hideForVendor(const vexel::kernel::rvMPID& vendor) {
    if (IsShow() && GetInstance()->getVendorMPID() == vendor) GetInstance()->Show(false);
}

// Builds the view locally, without a server message. The stall dialog holds just index, price and
// place for each good, so the item and pet data are fetched from the inventory and pet dialogs.
// The token stays 0, as clear() left it.
void CDlgStallBuy::lookSelfStallGoods() {
    CClientCharUser* user = worldUser();
    if (user == nullptr || user->getState() != kStateStall) return;
    clear();
    // Set after clear() and before Show(): from here on selecting a good does not enable buying,
    // right clicks do not buy, and hiding sends no request.
    ownStall_ = true;
    vendorMPID_ = user->MPID();
    setTitle(user->getName());
    CDlgStall* stall = CDlgStall::GetInstance();
    setAdText(stall->getStallAd());
    const char* label = "CDlgStallBuy::lookSelfStallGoods";
    // The scripts' data on the previous goods is emptied first, because the loops below add to it
    // one good at a time.
    callNoArgs(label, "ItemManager", "clearStallItemDlg");
    callNoArgs(label, "ClientPet_ExtDataInLua", "clearExtData4PromptData");
    CDlgItem* inventory = CDlgItem::GetInstance();
    for (int32_t i = 0; i < kItemGoods; ++i) {
        const CDlgStall::Good& good = stall->itemGood(i);
        if (good.empty()) continue;
        const Item* item = inventory->getItem(good.index);
        // A good whose inventory slot is now empty is logged and skipped; its place in the view
        // stays empty and the rest are still shown.
        if (item == nullptr || item->_nID == 0u) {
            logError("[CDlgStallBuy::lookSelfStallGoods]: Stall Item(Inv: %d) info not find! \r\n", int(good.index));
            continue;
        }
        tarrow::ItemStallInfo& shown = stallItems_[size_t(i)];
        // Assigns just the Item part. Price and stall index belong to ItemStallInfo and are filled
        // from the stall dialog's entry.
        static_cast<Item&>(shown) = *item;
        shown._nPrice = uint32_t(good.price);
        shown._cIndex = good.slot;
        callOneArg(label, "ItemManager", "setStallItem", item->_cSlot);
        redrawItem(i);
    }
    for (int32_t i = 0; i < kPetGoods; ++i) {
        const CDlgStall::Good& good = stall->petGood(i);
        if (good.empty()) continue;
        const tarrow::PetData* pet = CDlgPet::GetInstance()->getPetDataPtr(good.index);
        if (pet == nullptr || pet->_nMobID.get() == 0) {
            logError("[Player::lookSelfStallGoods]: Stall Pet(pos: %d) info not find! \r\n", int(good.index));
            continue;
        }
        tarrow::PetStallInfo& shown = stallPets_[size_t(i)];
        // Copies only sizeof(PetData) bytes, the size of the source. The price and index that
        // follow in PetStallInfo are set separately below.
        std::memcpy(static_cast<void*>(&shown), pet, sizeof(tarrow::PetData));
        shown._nPrice = uint32_t(good.price);
        shown._cIndex = good.slot;
        callOneArg(label, "PetManage", "setSelfPetExtData4Prompt", good.index);
        redrawPet(i);
    }
    if (buy_) buy_->setEnable(false);
    Show(true, false);
}

// Another player's advertisement is never overwritten by the user's own, hence the test of
// ownStall_.
void CDlgStallBuy::refreshAd() {
    if (ownStall_ && IsShow()) setAdText(CDlgStall::GetInstance()->getStallAd());
}

// Takes one sold or withdrawn good out of the view. Calls for a hidden window or for another
// vendor are ignored, and a kind that is neither item nor pet changes nothing.
void CDlgStallBuy::removeGood(const vexel::kernel::rvMPID& vendor, uint8_t kind, uint8_t index, bool announce) {
    if (!IsShow() || vendor != vendorMPID_) return;
    if (kind == kKindItem) {
        if (index >= kItemGoods) {
            logError("[CDlgStallBuy::removeGood]: item index %d out of range\r\n", int(index));
            return;
        }
        tarrow::ItemStallInfo& good = stallItems_[index];
        // The hint reads price and id from the good, so it has to come before the good is reset.
        if (announce) {
            const std::string name = nameOf(vendor);
            game::ShowHintM("STRING_STALL_BUY_ITEM", int32_t(good._nPrice.get()), name, name,
                                  itemName(good._nID));
        }
        good = tarrow::ItemStallInfo{};
        redrawItem(index);
    } else if (kind == kKindPet) {
        if (index >= kPetGoods) {
            logError("[CDlgStallBuy::removeGood]: pet index %d out of range\r\n", int(index));
            return;
        }
        tarrow::PetStallInfo& pet = stallPets_[index];
        if (announce) {
            const std::string name = nameOf(vendor);
            game::ShowHintM("STRING_STALL_BUY_PET", int32_t(pet._nPrice.get()), name, name,
                                  std::string(g_MobDB.getMobInfo(uint32_t(pet._nMobID.get())).base.Name));
        }
        pet = tarrow::PetStallInfo{};
        redrawPet(index);
    }
    // If the good that went was the selected one, the selection goes too, which makes an open
    // confirmation for it send nothing. Any other selection stays.
    if (selected_ != 0 && selectedKind_ == kind && selectedIndex_ == index) clearSelection();
}

// Marks the prompt as stale each time the timer elapses, but only while it belongs to a cell of
// the item grid; pet prompts are left as they are. force skips both the visibility and the timer
// test.
void CDlgStallBuy::update(bool force) {
    if (!IsShow() && !force) return;
    if (!promptTimer_.isElapsed() && !force) return;
    const auto* hovered = dynamic_cast<const GUI_cell_data*>(_bPromptShowing ? _pPromptWidget.get() : nullptr);
    if (hovered != nullptr && hovered->getGrid() == itemCell_.get()) _bPromptDirty = true;
}

// --- selection and buying --------------------------------------------------------------------------------

void CDlgStallBuy::selectGood(uint8_t kind, uint8_t index) {
    if ((kind == kKindItem && index >= kItemGoods) || (kind == kKindPet && index >= kPetGoods)) {
        clearSelection();
        return;
    }
    if (kind == kKindItem) {
        const tarrow::ItemStallInfo& good = stallItems_[index];
        selectedPrice_ = good._nPrice.get();
        selectedName_ = itemName(good._nID);
        // The count field is read as a count only for stackable items. For others it holds
        // something else, so the good counts as one piece.
        selectedCount_ = stacks(good._nID) ? uint32_t(good._wCountOrEndure) : 1u;
    } else if (kind == kKindPet) {
        const tarrow::PetStallInfo& pet = stallPets_[index];
        selectedPrice_ = pet._nPrice.get();
        selectedName_ = g_MobDB.getMobInfo(uint32_t(pet._nMobID.get())).base.Name;
        selectedCount_ = 1;
    } else {
        return;
    }
    selectedKind_ = kind;
    selectedIndex_ = index;
    // In the user's own stall the price is shown, but its colour and the buy button are left
    // untouched.
    if (!ownStall_) {
        // Exactly enough is enough: 500 gold affords a price of 500, while 499 paints it red and
        // disables the button.
        const bool affordable = userMoney() >= int64_t(selectedPrice_);
        game::stalltrade::paintText(money_.get(), affordable ? kAffordable : kTooDear);
        if (buy_) buy_->setEnable(affordable);
    }
    if (money_) money_->setCaption("%d", int32_t(selectedPrice_));
    selected_ = 1;
}

// Tests selection, gold and free room in that order and stops with a message at the first that
// fails. Nothing is sent here; that waits for the confirmation.
void CDlgStallBuy::buy() {
    // Selecting an empty place still sets selected_, so the price of 0 has to be tested as well.
    if (selected_ == 0 || selectedPrice_ == 0) {
        CMsgBox::MsgBox(g_StringRes.GetString("STRING_STALL_BUY_NOT_SELECT"), "", kStyleOk, nullptr, 0, nullptr, 0,
                        false, 0);
        return;
    }
    // Gold is tested again because it may have changed since the good was selected, and a right
    // click arrives here without passing the button.
    if (userMoney() < int64_t(selectedPrice_)) {
        CMsgBox::MsgBox(g_StringRes.GetString("STRING_STALL_BUY_GOLD_NOT_ENOUGH"), "", kStyleOk, nullptr, 0, nullptr,
                        0, false, 0);
        return;
    }
    if (selectedKind_ == kKindPet && CDlgPet::GetInstance()->countEmptySlots() <= 0) {
        CMsgBox::MsgBox(g_StringRes.GetString("STRING_STALL_BUY_PETFULL"), "", kStyleOk, nullptr, 0, nullptr, 0,
                        false, 0);
        return;
    }
    // Asks for a wholly free slot even for stackable goods; a partly filled stack of the same item
    // is not considered.
    if (selectedKind_ == kKindItem && CDlgItem::GetInstance()->findEmptySlot(-1) == CDlgItem::kNoSlot) {
        CMsgBox::MsgBox(g_StringRes.GetString("STRING_STALL_BUY_INVFULL"), "", kStyleOk, nullptr, 0, nullptr, 0,
                        false, 0);
        return;
    }
    std::string text;
    // A single piece is named with price and name; from two pieces on the count goes between them,
    // in the order the other string expects.
    if (selectedCount_ < 2)
        game::stalltrade::format("STRING_STALL_BUY_CHECK", {int32_t(selectedPrice_), selectedName_}, text);
    else
        game::stalltrade::format("STRING_STALL_BUY_CHECK_STACK",
                                 {int32_t(selectedPrice_), int32_t(selectedCount_), selectedName_}, text);
    // An earlier box is answered as refused before the new one opens. Its second callback sets
    // confirmBox_ to null, so running it after the assignment below would lose the new box.
    if (confirmBox_ != nullptr) {
        CMsgBox* box = confirmBox_;
        confirmBox_ = nullptr;
        box->answerSecond();
    }
    confirmBox_ = CMsgBox::MsgBox(
        text.c_str(), "", kStyleConfirm,
        [](intptr_t) {
            if (CDlgStallBuy::IsCreated()) CDlgStallBuy::GetInstance()->sendBuy();
        },
        0,
        [](intptr_t) {
            if (CDlgStallBuy::IsCreated()) CDlgStallBuy::GetInstance()->confirmBox_ = nullptr;
        },
        0, false, 0);
}

void CDlgStallBuy::sendBuy() {
    confirmBox_ = nullptr;
    // The good may have been removed or the window cleared while the box was open; then there is
    // nothing to buy.
    if (selected_ == 0) return;
    // Layout, low bytes first: id at 0 (495 goes out as EF 01), vendor key at 2, vendor index at
    // 6, token at 10, kind at 11, good index at 12. The price is not part of it.
    uint8_t request[13] = {uint8_t(kMsgBuy), uint8_t(kMsgBuy >> 8)};
    for (int i = 0; i < 4; ++i) {
        request[2 + i] = uint8_t(vendorMPID_.Key >> (8 * i));
        request[6 + i] = uint8_t(vendorMPID_.Index >> (8 * i));
    }
    request[10] = stallToken_;
    request[11] = selectedKind_;
    request[12] = selectedIndex_;
    CClientNetIO_M::GetInstance().Send(request, sizeof request);
    // Disables the button and forgets the good, so a second request needs a new selection. The
    // good itself stays in the grid until removeGood() or clear() takes it.
    clearSelection();
}

// --- show, hide and events ---------------------------------------------------------------------------------

void CDlgStallBuy::Show(bool show, bool playSound) {
    // Without this return a repeated hide would send the hide request again and reset the user's
    // state once more.
    if (show == IsShow()) return;
    if (!show) {
        // Only another player's stall is reported as left. The user's own view was built locally,
        // and its keeper stays in the stall state.
        if (ownStall_) {
            if (buy_) buy_->setEnable(true);
        } else {
            const uint8_t request[2] = {uint8_t(kMsgHide), uint8_t(kMsgHide >> 8)};
            CClientNetIO_M::GetInstance().Send(request, sizeof request);
            CClientCharUser* user = worldUser();
            if (user != nullptr && user->getState() != kStateStall) user->setState(kStateIdle);
        }
        CDlgBase::Show(false, playSound);
        // Comes after the ownStall_ test above and before the box is answered: with the selection
        // gone, no answer to the box can lead to a request.
        clear();
        ownStall_ = false;
        if (confirmBox_ != nullptr) {
            // The box goes with the goods, as refused.
            CMsgBox* box = confirmBox_;
            confirmBox_ = nullptr;
            box->answerSecond();
        }
        return;
    }
    for (GUI_cell* cell : {itemCell_.get(), petCell_.get()}) {
        if (cell == nullptr) continue;
        cell->select(-1);
        cell->showSelect(false);
    }
    CDlgBase::Show(true, playSound);
    BringToTop();
}

int32_t CDlgStallBuy::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    const bool onItems = itemCell_ && sender == itemCell_.get();
    const bool onPets = petCell_ && sender == petCell_.get();
    switch (event.Type) {
        case GUIEVENT_MOUSECLICK:
            if (game::isCloseButtonClick(*this, event)) {
                Show(false, true);
                callNoArgs("[CDlgStallBuy::ProcessMsg]", "ClientPet_ExtDataInLua", "clearExtData4PromptData");
                return kDlgHandled;
            }
            if (buy_ && sender == buy_.get()) {
                // A click on the disabled button is still reported as handled, it just buys
                // nothing.
                if (buy_->isEnabled()) buy();
                return kDlgHandled;
            }
            if (onItems || onPets) {
                GUI_cell* clicked = onItems ? itemCell_.get() : petCell_.get();
                GUI_cell* other = onItems ? petCell_.get() : itemCell_.get();
                clicked->select(event.Data1);
                clicked->showSelect(event.Data1 >= 0);
                // The two grids share one selection, so choosing in one removes the mark in the
                // other.
                if (other != nullptr) {
                    other->select(-1);
                    other->showSelect(false);
                }
                // A negative cell number becomes 255, which lies beyond both 20 and 5 and so
                // clears the selection. Casting -1 directly would rely on the wrap to reach the
                // same value.
                selectGood(onItems ? kKindItem : kKindPet, uint8_t(event.Data1 < 0 ? 255 : event.Data1));
                return kDlgHandled;
            }
            return kDlgNotHandled;
        case GUIEVENT_MOUSERIGHTCLICK:
            if (onItems || onPets) {
                // A right click selects and goes straight to the confirmation. In the user's own
                // stall it is swallowed without effect.
                if (!ownStall_ && event.Data1 >= 0) {
                    selectGood(onItems ? kKindItem : kKindPet, uint8_t(event.Data1));
                    buy();
                }
                return kDlgHandled;
            }
            return kDlgNotHandled;
        case GUIEVENT_MOUSEDRAG:
            // Drops on this window are left to the inventory dialog, which decides whether they
            // mean anything here.
            return CDlgItem::GetInstance()->dispatchItemDrop(this, event) != 0 ? kDlgHandled : kDlgNotHandled;
        default:
            return kDlgNotHandled;
    }
}

// The base class goes first; then the item grid and the pet grid are tried in turn. Places with
// price 0 give no prompt.
bool CDlgStallBuy::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    if (widget == nullptr) return false;
    int32_t index = game::hoveredItemIndex(itemCell_.get(), widget);
    if (index >= 0 && index < kItemGoods && stallItems_[size_t(index)]._nPrice.get() != 0) {
        const tarrow::ItemStallInfo& good = stallItems_[size_t(index)];
        prompt._Rect = widget->getScreenRect();
        // Tells the scripts which slot the prompt is about, and must run before the prompt is
        // built below.
        callOneArg("CDlgStallBuy::createPromptInfo", "ItemManager", "setStallItemEnchantPrompt", good._cSlot);
        return ItemPrompts(ItemDBClient::getInstance()).createPromptForItem(good, prompt, good._nPrice.get());
    }
    index = game::hoveredItemIndex(petCell_.get(), widget);
    if (index >= 0 && index < kPetGoods && stallPets_[size_t(index)]._nPrice.get() != 0) {
        prompt._Rect = widget->getScreenRect();
        return CDlgPet::GetInstance()->createPetPrompt(&stallPets_[size_t(index)], prompt,
                                                       stallPets_[size_t(index)]._nPrice.get(), 1);
    }
    return false;
}
