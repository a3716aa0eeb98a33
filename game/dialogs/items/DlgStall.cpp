/*
 * Runs the player's own stall from filling it to reporting sales. A good is first reserved in
 * pending_, then priced in the input box, and applyPrice alone places it in the goods arrays and
 * locks its source. requestStall sends the whole set, but the dialog counts as running only once
 * onStallStarted is called; running_ then decides which controls work and whether hiding the
 * dialog empties the stall. A good with price 0 is an empty entry, and a filled good's slot field
 * must match its array position, because both the cells and the request rely on it.
 */
#include "game/dialogs/items/DlgStall.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/ItemDB.h"
#include "game/data/MobLevelRes.h"
#include "game/data/StringRes.h"
#include "game/hud/InputBox.h"
#include "game/world/Game.h"
#include "game/world/WorldScript.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/DlgStallBuy.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/items/StallTradeShared.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/runtime/Log.h"

using namespace vexel::engine;
using tarrow::Item;
using namespace game::items;

namespace {

constexpr int32_t kStateStall = 4;
// The value getShowIndex() gives when no pet is out; requestStall compares against it before
// withdrawing one.
constexpr int32_t kNoShownPet = 127;

const GuiColor kEditFrozen{95, 95, 95, 95};
const GuiColor kEditFree{255, 255, 255, 255};

// Asks the character's state, not running_, which follows the onStall... calls. Offers and
// right-click removals are refused on this answer; without a user it is false.
bool userStalling() {
    CClientCharUser* user = worldUser();
    return user != nullptr && user->getState() == kStateStall;
}

// Falls back to a text from the string table when the buyer cannot be found in the world, so a
// sale report still yields a hint.
std::string buyerName(const vexel::kernel::rvMPID& id) {
    CClientCharBase* buyer = worldFindPlayer(id);
    return buyer != nullptr ? buyer->getName() : std::string(g_StringRes.GetString("UNKOWN_PLAYER"));
}

}  // namespace

CDlgStall::CDlgStall() {
    secondTimer_.set(1000);
    promptTimer_.set(200);
}

CDlgStall::~CDlgStall() = default;

bool CDlgStall::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("stall.xml").c_str(), show, modal, false);
}

void CDlgStall::onInitDlg() {
    game::bindControl(*this, "stall.cell.item", itemCell_);
    game::bindControl(*this, "stall.cell.pet", petCell_);
    game::bindControl(*this, "stall.button.start", start_);
    game::bindControl(*this, "stall.button.cancel", cancel_);
    game::bindControl(*this, "stall.button.adrenew", renew_);
    game::bindControl(*this, "stall.edit.stallnametext", nameEdit_);
    game::bindControl(*this, "stall.edit.stalladtext", adEdit_);
    game::setUpItemGrid(itemCell_.get());
    game::setUpItemGrid(petCell_.get());
    if (nameEdit_) nameEdit_->setMaxLength(kNameChars);
    if (adEdit_) adEdit_->setMaxLength(kAdChars);
    // Puts the buttons and the name edit into the not-running state, so it has to follow the
    // binding of those controls.
    applyRunning(false);
    CDlgMgr::getInstance()->registerDlg(this);
}

void CDlgStall::send(const uint8_t* bytes, uint32_t size) { CClientNetIO_M::GetInstance().Send(bytes, size); }

// prepareCaption() comes before the caption is read. A missing edit gives an empty text, which
// applyPrice in turn reads as price 0 and refuses.
std::string CDlgStall::editText(GUI_edit* edit) const {
    if (edit == nullptr) return {};
    edit->prepareCaption();
    return edit->getCaption();
}

// --- goods --------------------------------------------------------------------------------------------

bool CDlgStall::reserveSlot(uint8_t kind, uint8_t sourceIndex, uint8_t targetSlot, bool anySlot) {
    Good* goods = nullptr;
    int32_t count = 0;
    if (kind == kKindItem) {
        goods = itemGoods_.data();
        count = kItemGoods;
    } else if (kind == kKindPet) {
        goods = petGoods_.data();
        count = kPetGoods;
    } else {
        return false;
    }
    int32_t slot = -1;
    // A wanted slot that is taken or out of range is no failure: the loop below then looks for a
    // free one. With slots 0 and 1 filled and target 1, the good gets slot 2.
    if (!anySlot && targetSlot < count && goods[targetSlot].empty()) slot = targetSlot;
    for (int32_t i = 0; slot < 0 && i < count; ++i) {
        if (goods[i].empty()) slot = i;
    }
    if (slot < 0) return false;
    pending_ = Pending{kind, sourceIndex, uint8_t(slot)};
    // Items also record a claim on what the slot holds now, so a swap of the slot's content can be
    // noticed later. Pets get an empty claim, which is not checked.
    pendingClaim_ = kind == kKindItem ? CDlgItem::GetInstance()->claimSlot(sourceIndex) : CDlgItem::SlotClaim{};
    return true;
}

// Runs the checks in order, each with its own hint, and reserves only when all pass. The rest
// happens in onPriceEntered once the player confirms the box.
void CDlgStall::offerInventoryItem(int32_t inventoryIndex, int32_t targetSlot, bool anySlot) {
    if (userStalling()) {
        game::ShowHint("STRING_STALL_STATE_CANNOT_CHANGE");
        return;
    }
    const Item* item = CDlgItem::GetInstance()->getItem(inventoryIndex);
    const ItemInfoClient* info =
        item != nullptr && item->_nID != 0u && g_ItemDB != nullptr ? g_ItemDB->getItemInfo(item->_nID) : nullptr;
    if (info == nullptr) {
        game::ShowHint("STRING_STALL_ITEM_INFO_ERROR");
        return;
    }
    CClientCharUser* user = worldUser();
    if (!info->isTrade() || user == nullptr || !user->canItemTrade(inventoryIndex)) {
        game::ShowHint("STRING_CANNOT_TRADE");
        return;
    }
    // Clamped before narrowing, since a plain cast would wrap: 300 would become slot 44, and 256
    // slot 0. Clamped, 300 becomes 255, which lies past the 20 entries and so falls to the first
    // free slot; a negative target asks for slot 0.
    if (!reserveSlot(kKindItem, uint8_t(inventoryIndex), uint8_t(std::clamp(targetSlot, 0, 255)), anySlot)) {
        game::ShowHint("STRING_STALL_FULL");
        return;
    }
    CInputBox* box = CInputBox::GetInstance();
    // The reservation stays in pending_ until applyPrice takes it, another reservation overwrites
    // it or clear() resets it.
    box->m_funcOnOk.make(this, &CDlgStall::onPriceEntered);
    box->ShowInput(g_StringRes.GetString("STRING_STALL_INPUT"), "1", 3, kMaxPrice, nullptr, nullptr);
    box->BringToTop();
}

void CDlgStall::onPriceEntered() {
    GUI_edit* edit = CInputBox::IsCreated() ? CInputBox::GetInstance()->getEdit() : nullptr;
    applyPrice(editText(edit));
}

void CDlgStall::applyPrice(const std::string& text) {
    // The reservation is taken out before any check, so each exit below uses it up. After a
    // refused price the good has to be offered again.
    const Pending pending = pending_;
    const CDlgItem::SlotClaim claim = pendingClaim_;
    pending_ = Pending{};
    pendingClaim_ = CDlgItem::SlotClaim{};
    // The text as a number: digits only, a sign or anything else reads as
    // too large, as does a number past the limit.
    long long price = 0;
    // For "12a" the letter sets over. For "100000001" the ninth digit brings price to 100000001,
    // above kMaxPrice, and the loop stops. Testing after each digit also keeps a very long text
    // from overflowing price, and a price that passes fits the int32_t of Good.
    bool over = false;
    for (char c : text) {
        if (c < '0' || c > '9') {
            over = true;
            break;
        }
        price = price * 10 + (c - '0');
        if (price > kMaxPrice) {
            over = true;
            break;
        }
    }
    if (over) {
        game::ShowHint("STRING_STALL_PRICE_OVER");
        return;
    }
    // Reached by an empty text as well as by "0". Price 0 marks an empty entry, so a good stored
    // with it would not exist for the rest of the dialog.
    if (price == 0) {
        game::ShowHint("STRING_STALL_PRICE");
        return;
    }
    // Holds when no reservation is open, for example when an answer arrives after the first one
    // has already used it up.
    if (pending.source == kNone || pending.target == kNone) return;
    // A slot filled since the reservation passes the good on to a free one.
    auto place = [&pending](Good* goods, int32_t count) -> int32_t {
        // With target 3 taken meanwhile and slot 0 free, the good goes to 0. The result is -1 only
        // when the array is full.
        if (pending.target < count && goods[pending.target].empty()) return pending.target;
        for (int32_t i = 0; i < count; ++i) {
            if (goods[i].empty()) return i;
        }
        return -1;
    };
    if (pending.kind == kKindItem && pending.target < kItemGoods) {
        // The price box stayed open: the good is the item it was asked for.
        if (!CDlgItem::GetInstance()->stillHolds(claim)) return;
        const int32_t slot = place(itemGoods_.data(), kItemGoods);
        if (slot < 0) {
            game::ShowHint("STRING_STALL_FULL");
            return;
        }
        // Locked under the stall's own owner mark, so that clear() can release exactly these
        // slots. The good stores the slot place() chose, which may differ from pending.target.
        CDlgItem::GetInstance()->lockSlot(pending.source, CDlgItem::LockOwner::Stall);
        itemGoods_[size_t(slot)] = Good{int32_t(price), uint8_t(slot), pending.source, claim};
        redrawItem(slot);
    } else if (pending.kind == kKindPet && pending.target < kPetGoods) {
        const int32_t slot = place(petGoods_.data(), kPetGoods);
        if (slot < 0) {
            game::ShowHint("STRING_STALL_FULL");
            return;
        }
        // Pets are locked through the pet dialog and carry no claim, so requestStall does not
        // check them again.
        CDlgPet::GetInstance()->setPetLocked(pending.source, true);
        petGoods_[size_t(slot)] = Good{int32_t(price), uint8_t(slot), pending.source, {}};
        redrawPet(slot);
    }
}

// Empty or out-of-range slots are ignored, so callers may pass a raw cell index. The slot is
// unlocked first, while the good still knows its inventory index; the copy in removedItems_ lets
// onSaleOut name the price after the entry is gone.
void CDlgStall::removeItem(int32_t slot) {
    if (slot < 0 || slot >= kItemGoods || itemGoods_[size_t(slot)].empty()) return;
    CDlgItem::GetInstance()->unlockSlot(itemGoods_[size_t(slot)].index, CDlgItem::LockOwner::Stall);
    removedItems_[size_t(slot)] = itemGoods_[size_t(slot)];
    itemGoods_[size_t(slot)] = Good{};
    redrawItem(slot);
}

// The pet counterpart of removeItem: unlock by pet index, keep a copy for the sale hint, then
// empty the entry.
void CDlgStall::removePet(int32_t slot) {
    if (slot < 0 || slot >= kPetGoods || petGoods_[size_t(slot)].empty()) return;
    CDlgPet::GetInstance()->setPetLocked(petGoods_[size_t(slot)].index, false);
    removedPets_[size_t(slot)] = petGoods_[size_t(slot)];
    petGoods_[size_t(slot)] = Good{};
    redrawPet(slot);
}

bool CDlgStall::removeItemByInventoryIndex(int32_t inventoryIndex) {
    for (int32_t i = 0; i < kItemGoods; ++i) {
        // The empty() test matters for index 0: an empty good also has index 0 and would otherwise
        // match.
        if (!itemGoods_[size_t(i)].empty() && itemGoods_[size_t(i)].index == inventoryIndex) {
            removeItem(i);
            return true;
        }
    }
    return false;
}

bool CDlgStall::removePetByIndex(int32_t petIndex) {
    for (int32_t i = 0; i < kPetGoods; ++i) {
        if (!petGoods_[size_t(i)].empty() && petGoods_[size_t(i)].index == petIndex) {
            removePet(i);
            return true;
        }
    }
    return false;
}

// Swaps the two entries, so a move onto an empty slot and an exchange of two goods take the same
// path. The locks stay as they are, since they belong to the inventory slots, which do not change.
void CDlgStall::moveItem(int32_t from, int32_t to) {
    if (from < 0 || from >= kItemGoods || to < 0 || to >= kItemGoods || from == to) return;
    if (itemGoods_[size_t(from)].empty()) return;
    std::swap(itemGoods_[size_t(from)], itemGoods_[size_t(to)]);
    // The slot travels in the start request, so it has to follow the good. Moving from 2 to 5
    // leaves the good at position 5 with slot 5.
    itemGoods_[size_t(from)].slot = uint8_t(from);
    itemGoods_[size_t(to)].slot = uint8_t(to);
    redrawItem(from);
    redrawItem(to);
}

void CDlgStall::movePet(int32_t from, int32_t to) {
    if (from < 0 || from >= kPetGoods || to < 0 || to >= kPetGoods || from == to) return;
    if (petGoods_[size_t(from)].empty()) return;
    std::swap(petGoods_[size_t(from)], petGoods_[size_t(to)]);
    petGoods_[size_t(from)].slot = uint8_t(from);
    petGoods_[size_t(to)].slot = uint8_t(to);
    redrawPet(from);
    redrawPet(to);
}

// Draws from the inventory's current content, not from a stored copy. An empty good, or one whose
// item is gone, is drawn as a default Item, which blanks the cell.
void CDlgStall::redrawItem(int32_t i) {
    if (!itemCell_ || i < 0 || i >= kItemGoods) return;
    const Good& good = itemGoods_[size_t(i)];
    const Item* item = good.empty() ? nullptr : CDlgItem::GetInstance()->getItem(good.index);
    game::showItemInCell(itemCell_.get(), i, item != nullptr ? *item : Item{}, false);
}

// An empty entry or missing pet data is passed on as mob ID 0.
void CDlgStall::redrawPet(int32_t i) {
    if (!petCell_ || i < 0 || i >= kPetGoods) return;
    const Good& good = petGoods_[size_t(i)];
    const tarrow::PetData* pet = !good.empty() ? CDlgPet::GetInstance()->getPetDataPtr(good.index) : nullptr;
    game::stalltrade::showPetInCell(petCell_.get(), i, pet != nullptr ? pet->_nMobID.get() : 0);
}

// --- the stall ------------------------------------------------------------------------------------

std::vector<uint8_t> CDlgStall::buildStartRequest(const std::string& name, const std::string& ad) const {
    // The lengths travel as single bytes.
    const size_t n = std::min<size_t>(name.size(), 255);
    // Cutting at 255 keeps length byte and text in step: a 300-byte text would otherwise announce
    // 44 bytes and still be followed by 300.
    const size_t m = std::min<size_t>(ad.size(), 255);
    // Counted before the buffer is made, because its size depends on them. A name of 4 bytes, an
    // advertisement of 10, two items and one pet give 6 + 4 + 10 + 6 * 3 = 38 bytes.
    uint8_t items = 0, pets = 0;
    for (const Good& good : itemGoods_) items += good.empty() ? 0 : 1;
    for (const Good& good : petGoods_) pets += good.empty() ? 0 : 1;
    // Sized first and filled in place: g++ 12 at -O2 takes appending to
    // the six-byte head for a write past its end.
    std::vector<uint8_t> out(6 + n + m + 6 * (size_t(items) + pets));
    // Low byte first: 487 goes out as 231, 1.
    out[0] = uint8_t(kMsgStart);
    out[1] = uint8_t(kMsgStart >> 8);
    out[2] = uint8_t(n);
    out[3] = uint8_t(m);
    out[4] = items;
    out[5] = pets;
    size_t at = 6;
    if (n > 0) std::memcpy(out.data() + at, name.data(), n);
    at += n;
    if (m > 0) std::memcpy(out.data() + at, ad.data(), m);
    at += m;
    // Six bytes per good: the price low byte first, then slot and index. A price of 1000 becomes
    // 232, 3, 0, 0.
    auto put = [&out, &at](const Good& good) {
        for (int i = 0; i < 4; ++i) out[at++] = uint8_t(uint32_t(good.price) >> (8 * i));
        out[at++] = good.slot;
        out[at++] = good.index;
    };
    // Items come before pets, in the order of the two counts in the head; the goods themselves
    // carry no kind.
    for (const Good& good : itemGoods_) {
        if (!good.empty()) put(good);
    }
    for (const Good& good : petGoods_) {
        if (!good.empty()) put(good);
    }
    return out;
}

// Checks the user, then the item claims, then the goods count, then asks the scripts, and sends
// only if all agree. Sending does not change running_; the controls switch in onStallStarted.
void CDlgStall::requestStall() {
    CClientCharUser* user = worldUser();
    if (user == nullptr || !user->isStallAllowed()) {
        game::ShowHint("STRING_STALL_STATE_CANNOT");
        return;
    }
    // A good whose slot changed since it was priced would sell another
    // item at its price.
    bool changed = false;
    // The loop goes through all items before returning, so every good that no longer matches
    // leaves in one go and the player can look over what remains before starting again.
    for (int32_t i = 0; i < kItemGoods; ++i) {
        const Good& good = itemGoods_[size_t(i)];
        if (good.empty() || CDlgItem::GetInstance()->stillHolds(good.claim)) continue;
        removeItem(i);
        changed = true;
    }
    if (changed) return;
    stallName_ = editText(nameEdit_.get());
    stallAd_ = editText(adEdit_.get());
    const std::vector<uint8_t> request = buildStartRequest(stallName_, stallAd_);
    // Bytes 4 and 5 are the item and pet counts buildStartRequest wrote; both zero means there is
    // nothing to sell.
    if (request[4] == 0 && request[5] == 0) {
        game::ShowHint("STRING_STALL_NEED_GOOD");
        return;
    }
    if (CDlgPet::GetInstance()->getShowIndex() != kNoShownPet) {
        CDlgPet::GetInstance()->cancelShow();
        game::ShowHint("STALL_PET_UNSHOW");
    }
    // The scripts may stop the start; a failing script does not.
    bool allowed = true;
    game::world::callScript(
        "CDlgStall::requestStall", "CallBack", "canStall", [](lua_State*) { return 0; },
        [&allowed](lua_State* L) { allowed = !(lua_isboolean(L, -1) && lua_toboolean(L, -1) == 0); });
    if (!allowed) return;
    send(request.data(), uint32_t(request.size()));
}

// Works only while running; before that the advertisement travels with the start request.
void CDlgStall::renewAd() {
    if (!running_) return;
    stallAd_ = editText(adEdit_.get());
    const size_t m = std::min<size_t>(stallAd_.size(), 255);
    // A three-byte head, then the text: 498 goes out as 242, 1, so a five-byte advertisement makes
    // a request of 8 bytes.
    std::vector<uint8_t> request = {uint8_t(kMsgRenewAd), uint8_t(kMsgRenewAd >> 8), uint8_t(m)};
    request.insert(request.end(), stallAd_.begin(), stallAd_.begin() + std::ptrdiff_t(m));
    send(request.data(), uint32_t(request.size()));
    if (CDlgStallBuy::IsCreated()) CDlgStallBuy::GetInstance()->refreshAd();
    game::ShowHint("STRING_STALL_ADRENEW");
}

// Only asks for the end: running_ stays set until onStallCancelled.
void CDlgStall::cancelStall() {
    if (worldUser() == nullptr) return;
    const uint8_t request[2] = {uint8_t(kMsgCancel), uint8_t(kMsgCancel >> 8)};
    send(request, sizeof request);
    // Done here because Show(true) leaves the pet shortcut alone while running_ is still true.
    game::showShortcut(game::kShortcutPet, true);
    Show(true, false);
}

// The one place where running_ changes, so flag and controls stay in step. The advertisement edit
// is left out, since its text may be renewed during the stall.
void CDlgStall::applyRunning(bool running) {
    running_ = running;
    if (start_) start_->setEnable(!running);
    if (cancel_) cancel_->setEnable(running);
    if (renew_) renew_->setEnable(running);
    if (nameEdit_) {
        nameEdit_->setEnable(!running);
        const GuiColor& colour = running ? kEditFrozen : kEditFree;
        nameEdit_->setColor(colour.r, colour.g, colour.b, colour.a);
    }
}

// The flag has to be set before hiding: Show(false) on a stall that is not running would call
// clear() and drop the goods just put on sale.
void CDlgStall::onStallStarted() {
    applyRunning(true);
    Show(false, false);
}

// The goods and their locks stay, so the player can change them and start again; they are released
// when the dialog is hidden.
void CDlgStall::onStallCancelled() {
    applyRunning(false);
    if (CDlgItem::IsShow()) CDlgItem::GetInstance()->updateStallCaption();
}

// The index is the stall slot, not the inventory index. The id is looked up as an item or as a
// mob, depending on the kind; other kinds are ignored.
void CDlgStall::onSaleOut(uint8_t kind, uint8_t index, const vexel::kernel::rvMPID& buyer, uint32_t id) {
    const std::string name = buyerName(buyer);
    if (kind == kSaleItem) {
        if (index >= kItemGoods) {
            vexel::kernel::logError("[CDlgStall::onSaleOut]: item index %d out of range\r\n", int(index));
            return;
        }
        // The item usually left the inventory before the report, taking the
        // good with it; when it has not, the good goes now.
        removeItem(index);
        const ItemInfoClient* info = g_ItemDB != nullptr ? g_ItemDB->getItemInfo(id) : nullptr;
        // The price comes from the removed copy, as the live entry is empty by now. If the good
        // had already left, removeItem did nothing and the copy from that earlier removal is still
        // there.
        game::ShowHintM("STRING_STALL_SALEOUT_ITEM", name, name, removedItems_[index].price,
                              info != nullptr ? info->sName : std::string());
    } else if (kind == kSalePet) {
        if (index >= kPetGoods) {
            vexel::kernel::logError("[CDlgStall::onSaleOut]: pet index %d out of range\r\n", int(index));
            return;
        }
        removePet(index);
        game::ShowHintM("STRING_STALL_SALEOUT_PET", name, name, removedPets_[index].price,
                              std::string(g_MobDB.getMobInfo(id).base.Name));
    }
}

void CDlgStall::clear() {
    // Only the stall's own goods are released: other dialogs keep slots
    // and pets locked for requests they send later.
    if (CDlgPet::IsCreated()) {
        // Has to run before the arrays are emptied, because the goods hold the pet indices to
        // unlock. Items need no such loop: unlockSlotsOf at the end finds them by owner.
        for (const Good& good : petGoods_)
            if (!good.empty()) CDlgPet::GetInstance()->setPetLocked(good.index, false);
    }
    itemGoods_.fill(Good{});
    petGoods_.fill(Good{});
    removedItems_.fill(Good{});
    removedPets_.fill(Good{});
    pending_ = Pending{};
    pendingClaim_ = CDlgItem::SlotClaim{};
    for (GUI_cell* cell : {itemCell_.get(), petCell_.get()}) {
        if (cell == nullptr) continue;
        cell->clearItem();
        cell->select(-1);
        cell->showSelect(false);
    }
    if (nameEdit_) nameEdit_->setText("");
    if (adEdit_) adEdit_->setText("");
    applyRunning(false);
    if (CDlgItem::IsCreated()) CDlgItem::GetInstance()->unlockSlotsOf(CDlgItem::LockOwner::Stall);
}

void CDlgStall::update(bool force) {
    secondTimer_.isElapsed();
    promptTimer_.isElapsed();
    (void)force;
}

// --- show, hide and events ------------------------------------------------------------------------------

void CDlgStall::Show(bool show, bool playSound) {
    if (show) {
        // The trade dialog with another player gives way when the stall opens.
        if (CDlgTradePlayer::IsShow()) CDlgTradePlayer::Hide();
        if (!running_) game::showShortcut(game::kShortcutPet, true);
        // The pet dialog stays locked while a running stall is hidden; only hiding a stall that is
        // not running unlocks it.
        CDlgPet::GetInstance()->lockDialog();
        if (nameEdit_) nameEdit_->setText(stallName_.c_str());
        if (adEdit_) adEdit_->setText(stallAd_.c_str());
    } else {
        game::showShortcut(game::kShortcutPet, false);
        if (!running_) {
            // Saved before clear(), which empties both edits. The next Show(true) puts the texts
            // back, so they outlast the dialog being closed while the goods do not.
            stallName_ = editText(nameEdit_.get());
            stallAd_ = editText(adEdit_.get());
            clear();
            CDlgPet::GetInstance()->unlockDialog();
            // The cells are drawn again from the lock flags: slots other
            // dialogs hold keep their mark.
            CDlgItem::GetInstance()->refreshPage();
        }
    }
    // The inventory opens and closes together with the stall, and the stall is brought to the top
    // afterwards.
    CDlgItem::GetInstance()->Show(show, false);
    CDlgBase::Show(show, playSound);
    if (show) BringToTop();
}

int32_t CDlgStall::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    switch (event.Type) {
        case GUIEVENT_MOUSECLICK:
            if (game::isCloseButtonClick(*this, event)) {
                Show(false, true);
                return kDlgHandled;
            }
            if (start_ && sender == start_.get()) {
                // A click on a disabled button is still reported as handled, but does nothing.
                if (start_->isEnabled()) requestStall();
                return kDlgHandled;
            }
            if (cancel_ && sender == cancel_.get()) {
                if (cancel_->isEnabled()) cancelStall();
                return kDlgHandled;
            }
            if (renew_ && sender == renew_.get()) {
                if (renew_->isEnabled()) renewAd();
                return kDlgHandled;
            }
            return kDlgNotHandled;
        case GUIEVENT_MOUSERIGHTCLICK:
            if ((itemCell_ && sender == itemCell_.get()) || (petCell_ && sender == petCell_.get())) {
                if (userStalling()) {
                    game::ShowHint("STRING_STALL_STATE_CANNOT_CHANGE");
                } else {
                    // One of the two grids is known to be the sender here, so anything but the
                    // item grid is the pet grid. Data1 goes on unchecked because the remove
                    // methods refuse indices out of range.
                    if (sender == itemCell_.get())
                        removeItem(event.Data1);
                    else
                        removePet(event.Data1);
                    // The prompt may still describe the good that has just been removed.
                    CDlgPrompt::HidePrompt();
                }
                return kDlgHandled;
            }
            return kDlgNotHandled;
        case GUIEVENT_MOUSEDRAG: {
            Widget* source = game::dragSourceWidget(event);
            CDlgItem* inventory = CDlgItem::GetInstance();
            if (source != nullptr && source == inventory->getCellWidget())
                return inventory->dispatchItemDrop(this, event) != 0 ? kDlgHandled : kDlgNotHandled;
            // Pets dragged from the pet list are handled by the pet dialog; a source that is
            // neither the list nor the inventory falls through to the drop table below.
            if (source != nullptr && CDlgPet::IsCreated() && CDlgPet::GetInstance()->getListRowOfWidget(source) >= 0)
                return CDlgPet::GetInstance()->onDropPet(event) != 0 ? kDlgHandled : kDlgNotHandled;
            // Moves inside the stall go through the drop table too.
            return inventory->dispatchItemDrop(this, event) != 0 ? kDlgHandled : kDlgNotHandled;
        }
        default:
            return kDlgNotHandled;
    }
}

// Tries the base dialog first, then the item grid, then the pet grid. The prompts get the stall
// price of the good, and empty cells show none.
bool CDlgStall::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    if (widget == nullptr) return false;
    int32_t index = game::hoveredItemIndex(itemCell_.get(), widget);
    if (index >= 0 && index < kItemGoods && !itemGoods_[size_t(index)].empty()) {
        const Good& good = itemGoods_[size_t(index)];
        const Item* item = CDlgItem::GetInstance()->getItem(good.index);
        // The good can outlive its item, as it holds only an inventory index; then there is
        // nothing to describe.
        if (item == nullptr || item->_nID == 0u) return false;
        prompt._Rect = widget->getScreenRect();
        game::callItemManager("CDlgStall::createPromptInfo", "setItemExtraEnchantPrompt", {good.index});
        return ItemPrompts(ItemDBClient::getInstance()).createPromptForItem(*item, prompt, uint32_t(good.price));
    }
    index = game::hoveredItemIndex(petCell_.get(), widget);
    if (index >= 0 && index < kPetGoods && !petGoods_[size_t(index)].empty()) {
        prompt._Rect = widget->getScreenRect();
        CDlgPet* pets = CDlgPet::GetInstance();
        return pets->createPetPrompt(pets->getPetDataPtr(petGoods_[size_t(index)].index), prompt,
                                     uint32_t(petGoods_[size_t(index)].price), 0);
    }
    return false;
}
