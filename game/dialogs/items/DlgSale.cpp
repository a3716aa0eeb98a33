/*
 * Keeps the goods other players offer for sale, filed by item category, and shows one category
 * page by page for sorting, searching and buying. Incoming lists pass through addGoodList, init
 * and getType into a category's goods map; sort copies the matching goods into a view, and rows
 * are drawn from that view, not from the map. Changing the goods therefore marks the views stale,
 * and a new sort is needed before the change is seen. A buy click fills buyRequest_, the confirm
 * box sends it, and setState moves the good into the records category.
 */
#include "game/world/Game.h"
#include "game/dialogs/items/DlgSale.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/ItemDB.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/items/StallTradeShared.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/runtime/Log.h"

using namespace vexel::engine;
using vexel::kernel::logError;

namespace {

constexpr uint32_t kStyleOk = 0;
constexpr uint32_t kStyleConfirm = 2;
constexpr int32_t kKeyEnter = 4;
constexpr int32_t kChannelPlayer = 1;
constexpr uint32_t kBuyAnswerBytes = 7;  // id, seller, slot

// Row looks: available, sold, requested.
const GuiColor kLookColours[3] = {{255, 255, 255, 255}, {50, 255, 50, 255}, {128, 128, 128, 255}};
const GuiColor kTooDear{255, 0, 0, 255};

// The board's texts (code page 936).
constexpr const char* kNameFormat = "\xc3\xfb\xb3\xc6: %s";
constexpr const char* kPriceFormat = "\xbc\xdb\xb8\xf1: %d";
constexpr const char* kTimeFormat = "\xbc\xc7\xc2\xbc\xca\xb1\xbc\xe4: %.2d:%.2d:%.2d";
constexpr const char* kBuyQuestion =
    "\xc8\xb7\xb6\xa8\xb9\xba\xc2\xf2\xca\xdb\xbc\xdb\xce\xaa%d\xb5\xc4\"%s\"\xc2\xf0?";
constexpr const char* kShortOfMoney = "\xbb\xb9\xb2\xee%d\xbf\xe9\xc7\xae~~~";
constexpr const char* kClearQuestion =
    "\xc8\xb7\xb6\xa8\xc7\xe5\xbf\xd5\xb4\xcb\xc0\xe0\xce\xef\xc6\xb7\xd0\xc5\xcf\xa2\xc2\xf0?";

// Seconds from this machine's clock. recordTime is filled from it, so the times on the board tell
// when this client filed a good or changed its state, not a time sent by the seller.
int64_t now() { return int64_t(std::time(nullptr)); }

}  // namespace

// Gives null for id 0, for a table that does not exist and for an id the table lacks, so callers
// need a single null test.
const ItemInfoClient* saleItemInfo(uint32_t itemId) {
    // The table answers an unknown id with its empty record (id 0).
    const ItemInfoClient* info = g_ItemDB != nullptr && itemId != 0u ? g_ItemDB->getItemInfo(itemId) : nullptr;
    // Comparing the ids is what turns the empty record into null: a lookup of 77 that comes back
    // with id 0 fails here.
    return info != nullptr && uint32_t(info->nID) == itemId ? info : nullptr;
}

namespace {

// Finds a player or the user by network id and gives null for any other kind of character. Callers
// cast the result to CClientCharPlayer, so the type test must stay ahead of that cast.
CClientCharBase* salePlayer(const vexel::kernel::rvMPID& id) {
    CClientCharBase* found = worldFindPlayer(id);
    if (found == nullptr) return nullptr;
    const int32_t type = found->GetCharType();
    return type == CHARTYPE_PLAYER || type == CHARTYPE_USER ? found : nullptr;
}

void paint(Widget* widget, const GuiColor& colour) { game::stalltrade::paintText(widget, colour); }

void setShown(Widget* widget, bool on) {
    if (widget != nullptr) widget->setShow(on);
}

// Takes the text of an edit as typed.
std::string textOf(GUI_edit* edit) {
    // A missing edit reads as empty text, which sort takes as no filter.
    if (edit == nullptr) return {};
    edit->prepareCaption();
    return edit->getCaption();
}

}  // namespace

// --- goods ------------------------------------------------------------------------------------------

bool ItemSaleClient::init(const tarrow::ItemSaleInfo& info, const vexel::kernel::rvMPID& sellerMPID) {
    // The seller must be present in the world, because the database id and name come from the
    // character and not from the message. On failure nothing in this object has been written yet.
    CClientCharBase* seller = salePlayer(sellerMPID);
    if (seller == nullptr) {
        logError("[ItemSaleClient::init]: \xd5\xd2\xb2\xbb\xb5\xbdMPID\xce\xaa%d:%d\xb5\xc4"
                 "CClientCharPlayer\r\n",
                 int(sellerMPID.Key), int(sellerMPID.Index));
        return false;
    }
    itemId = info._nID;
    pos = info._cSlot;
    count = info._wCountOrEndure;
    endureMax = info._wCurrEndureMax;
    price = info._nPrice;
    sellerDBID = uint32_t(static_cast<CClientCharPlayer*>(seller)->DBID());
    recordTime = now();
    state = kAvailable;
    // The buffer is zeroed and at most its size less one byte is copied, so a long name is cut and
    // the text still ends in a zero.
    std::memset(sellerName, 0, sizeof sellerName);
    const std::string& name = seller->getName();
    std::memcpy(sellerName, name.data(), std::min(name.size(), sizeof sellerName - 1));
    return true;
}

// Maps the item's type value to the index of a sale category. An unknown item gives -1, which
// addGood takes as a reason to drop the good.
int32_t ItemSaleClient::getType() const {
    const ItemInfoClient* info = saleItemInfo(itemId);
    if (info == nullptr) {
        logError("[ItemSaleClient::getType]: \xd5\xd2\xb2\xbb\xb5\xbdID\xce\xaa%d\xb5\xc4item\r\n", int(itemId));
        return -1;
    }
    switch (info->nType) {
        // For example type 64 goes to category 1, type 1024 to category 0 and type 16384 to
        // category 3; a value not listed, such as 2048, falls to category 6.
        case 1: case 2: case 4: case 8: case 16: case 32: case 64: case 128: case 256:
            return 1;
        case 512: case 1024:
            return 0;
        case 4096:
            return 2;
        case 8192: case 16384:
            return 3;
        case 131072:
            return 4;
        default:
            return 6;
    }
}

// Rebuilds the wire record from a stored good. It is zeroed first because onBuyClick copies its
// raw bytes into the request, so fields not set here go out as zero. The seller is not part of it
// and is sent separately.
void ItemSaleClient::toSaleItem(tarrow::ItemSaleInfo& out) const {
    std::memset(static_cast<void*>(&out), 0, sizeof out);
    out._nID = itemId;
    out._cSlot = uint8_t(pos);
    out._wCountOrEndure = count;
    out._wCurrEndureMax = endureMax;
    out._nPrice = price;
}

std::string saleItemName(uint32_t itemId) {
    const ItemInfoClient* info = saleItemInfo(itemId);
    return info != nullptr ? info->sName : std::string();
}

// A good with the same seller and slot replaces the old one. The views hold copies and are left
// alone, so both are marked stale.
void OneTypeItemSaleMap::addGood(const ItemSaleClient& good) {
    priceTimeStale = true;
    nameStale = true;
    goods[good.key()] = good;
}

bool OneTypeItemSaleMap::removeSeller(uint32_t sellerDBID) {
    // Every player appear comes here for each category, most of them empty.
    if (goods.empty()) return false;
    // Goods of one seller lie next to each other in key order, so the range from slot 0 to 256
    // covers the seller's one-byte slots and can be erased in one go. A change to keyOf must keep
    // the seller as the leading part.
    const auto first = goods.lower_bound(ItemSaleClient::keyOf(sellerDBID, 0));
    const auto last = goods.upper_bound(ItemSaleClient::keyOf(sellerDBID, 256));
    if (first == last) return false;
    goods.erase(first, last);
    priceTimeStale = true;
    nameStale = true;
    return true;
}

// Rebuilds the view for an order from the goods whose name contains the fragment, and makes that
// order current. Name order has its own view; price and time share the other, so sorting by one
// replaces the other's rows. kUnsorted passes the range check but builds no view.
bool OneTypeItemSaleMap::sort(int32_t order, const std::string& fragment) {
    if (order < kOrderName || order > kUnsorted) {
        logError("[OneTypeItemSaleMap::sort]: sortType = %d\xb7\xc7\xb7\xa8,\xd3\xa6\xb8\xc3\xd4\xda%d\xb5\xbd%d"
                 "\xd6\xae\xbc\xe4\r\n",
                 order, kUnsorted, kOrderTime);
        return false;
    }
    // Also hands the item name back through its second argument, which the name branch stores. The
    // search compares bytes, so it is case-sensitive.
    auto matches = [&fragment](const ItemSaleClient& good, std::string& name) {
        name = saleItemName(good.itemId);
        return fragment.empty() || name.find(fragment) != std::string::npos;
    };
    std::string name;
    if (order == kOrderName) {
        // (name ascending, key descending); the keys are unique.
        std::vector<std::pair<std::string, ItemSaleClient>> rows;
        for (const auto& [key, good] : goods) {
            if (matches(good, name)) rows.emplace_back(name, good);
        }
        // The name is stored with its row, so comparing needs no table lookup. Two goods of the
        // same name with keys 10 and 20 come out as 20, then 10.
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first < b.first;
            return a.second.key() > b.second.key();
        });
        nameView.clear();
        for (auto& row : rows) nameView.push_back(row.second);
        nameStale = false;
        sortType = kOrderName;
    } else if (order == kOrderPrice || order == kOrderTime) {
        priceTimeView.clear();
        for (const auto& [key, good] : goods) {
            if (matches(good, name)) priceTimeView.push_back(good);
        }
        // The goods come in ascending key; equal prices or times keep it.
        auto sortKey = [order](const ItemSaleClient& good) -> int32_t {
            return order == kOrderPrice ? int32_t(good.price) : int32_t(uint32_t(uint64_t(good.recordTime)));
        };
        std::stable_sort(priceTimeView.begin(), priceTimeView.end(),
                         [&sortKey](const ItemSaleClient& a, const ItemSaleClient& b) {
                             return sortKey(a) < sortKey(b);
                         });
        priceTimeStale = false;
        sortType = order;
    }
    // The text is remembered so that selectType and search can tell whether the view still fits
    // the edit. Both page starts return to 0, since an old start could lie past the end of a
    // shorter view.
    searchText = fragment;
    pricePageStart = 0;
    namePageStart = 0;
    return true;
}

// Counts the rows of the current view, after the search filter, and not the goods held. An
// unsorted category has no view, so it logs and counts 0.
size_t OneTypeItemSaleMap::sortedMapSize() const {
    switch (sortType) {
        case kOrderName: return nameView.size();
        case kOrderPrice:
        case kOrderTime: return priceTimeView.size();
        default:
            logError("[OneTypeItemSaleMap::sortedMapSize]: \xc5\xc5\xd0\xf2\xc0\xe0\xd0\xcd_Sort=%d\xce\xde\xd0\xa7\r\n",
                     sortType);
            return 0;
    }
}

// Rounds up, with at least one page: kRowsPerPage + 1 rows give 2 pages, and an empty view gives
// 0, raised to 1, so the page label never reads "/0".
int32_t OneTypeItemSaleMap::pageCount() const {
    const size_t pages = (sortedMapSize() + kRowsPerPage - 1) / kRowsPerPage;
    return pages < 1 ? 1 : int32_t(pages);
}

// The order and the search text survive a clear. The stale marks are dropped because empty views
// match empty goods.
void OneTypeItemSaleMap::clear() {
    goods.clear();
    priceTimeView.clear();
    nameView.clear();
    pricePageStart = 0;
    namePageStart = 0;
    priceTimeStale = false;
    nameStale = false;
}

// Must choose by the same test as pageStart, or a page start of one view would be used to index
// the other.
std::vector<ItemSaleClient>& OneTypeItemSaleMap::currentView() {
    return sortType == kOrderPrice || sortType == kOrderTime ? priceTimeView : nameView;
}

size_t& OneTypeItemSaleMap::pageStart() {
    return sortType == kOrderPrice || sortType == kOrderTime ? pricePageStart : namePageStart;
}

// The goods live in a function static, so they outlast any one dialog object. The array is filled
// on the first call, when each category learns its own index.
std::array<OneTypeItemSaleMap, kSaleCategories>& getSaleCategories() {
    static std::array<OneTypeItemSaleMap, kSaleCategories> categories = [] {
        std::array<OneTypeItemSaleMap, kSaleCategories> out;
        for (int32_t i = 0; i < kSaleCategories; ++i) out[size_t(i)].typeIndex = i;
        return out;
    }();
    return categories;
}

// --- the dialog ---------------------------------------------------------------------------------------

CDlgSale::CDlgSale() {
    // The message id is written once, low byte first; onBuyClick fills the bytes from 2 on for
    // each purchase.
    buyRequest_[0] = uint8_t(kMsgBuy);
    buyRequest_[1] = uint8_t(kMsgBuy >> 8);
}

CDlgSale::~CDlgSale() = default;

bool CDlgSale::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("Sale.xml").c_str(), show, modal, false);
}

// Binds the controls by their layout names, then brings the page to its first state. Binding has
// to come first, since clearRows, selectType and selectSort skip controls that are not bound.
void CDlgSale::onInitDlg() {
    char name[64];
    for (int32_t i = 0; i < kRows; ++i) {
        const size_t r = size_t(i);
        std::snprintf(name, sizeof name, "sale.button.buy%d", i);
        game::bindControl(*this, name, buy_[r]);
        std::snprintf(name, sizeof name, "sale.cell.item%d", i);
        game::bindControl(*this, name, cell_[r]);
        std::snprintf(name, sizeof name, "sale.label.itemname%d", i);
        game::bindControl(*this, name, name_[r]);
        std::snprintf(name, sizeof name, "sale.label.price%d", i);
        game::bindControl(*this, name, price_[r]);
        std::snprintf(name, sizeof name, "sale.label.date%d", i);
        game::bindControl(*this, name, date_[r]);
        std::snprintf(name, sizeof name, "sale.button.contact%d", i);
        game::bindControl(*this, name, contact_[r]);
        std::snprintf(name, sizeof name, "sale.statictext.green%d", i);
        game::bindControl(*this, name, green_[r]);
        setShown(contact_[r].get(), false);
        setShown(green_[r].get(), false);
        if (cell_[r]) cell_[r]->setItemCountColor(game::kItemCountColour, -1);
    }
    for (int32_t c = 0; c < kSaleCategories; ++c) {
        std::snprintf(name, sizeof name, "sale.checkbox.type%d", c);
        game::bindControl(*this, name, types_[size_t(c)]);
    }
    game::bindControl(*this, "sale.checkbox.namesort", sorts_[0]);
    game::bindControl(*this, "sale.checkbox.pricesort", sorts_[1]);
    game::bindControl(*this, "sale.checkbox.timesort", sorts_[2]);
    game::bindControl(*this, "sale.edit.search", searchEdit_);
    game::bindControl(*this, "sale.button.search", searchButton_);
    game::bindControl(*this, "sale.button.prevpage", prev_);
    game::bindControl(*this, "sale.button.nextpage", next_);
    game::bindControl(*this, "sale.label.page", pageLabel_);
    game::bindControl(*this, "sale.edit.page", pageEdit_);
    game::bindControl(*this, "sale.button.refresh", refresh_);
    game::bindControl(*this, "sale.button.clear", clear_);
    if (searchEdit_) searchEdit_->setMaxLength(kSearchChars);
    setRefreshEnabled(false);
    clearRows();
    selectType(0);
    // Sorts even if the category was sorted before. The goods may be left from an earlier dialog
    // object, and this builds the view afresh for the new one.
    selectSort(OneTypeItemSaleMap::kOrderName);
    CDlgMgr::getInstance()->registerDlg(this);
}

void CDlgSale::show() {
    CDlgBase::Show(true, true);
    BringToTop();
}

void CDlgSale::setRefreshEnabled(bool on) {
    if (refresh_) refresh_->setEnable(on);
}

void CDlgSale::setPageEdit(int32_t page) {
    if (pageEdit_) pageEdit_->setCaption("%d", page);
}

std::string CDlgSale::searchText() const { return textOf(searchEdit_.get()); }

// Falls back to name order when no sort box is checked, so refresh has an order to pass on.
int32_t CDlgSale::checkedSort() const {
    for (int32_t o = 0; o < 3; ++o) {
        if (sorts_[size_t(o)] && sorts_[size_t(o)]->isChecked()) return o;
    }
    return OneTypeItemSaleMap::kOrderName;
}

// --- filing goods ---------------------------------------------------------------------------------------

void CDlgSale::addGoodList(const uint8_t* data, uint32_t length, const vexel::kernel::rvMPID& sellerMPID) {
    // Resolves the network id to a character and passes on to the overload below. An unknown
    // seller is logged and the goods already held stay as they were.
    CClientCharBase* seller = salePlayer(sellerMPID);
    if (seller == nullptr) {
        logError("[CDlgSale::addGoodList]: \xd5\xd2\xb2\xbb\xb5\xbdMPID\xce\xaa%d:%d\xb5\xc4"
                 "CClientCharPlayer\r\n",
                 int(sellerMPID.Key), int(sellerMPID.Index));
        return;
    }
    addGoodList(data, length, static_cast<CClientCharPlayer*>(seller));
}

void CDlgSale::addGoodList(const uint8_t* data, uint32_t length, CClientCharPlayer* seller) {
    const vexel::kernel::rvMPID sellerMPID = seller->MPID();
    // A list replaces what the seller offered before, so the old goods go first. An empty list, or
    // null data, therefore just removes the seller's goods.
    removeSellerGoods(uint32_t(seller->DBID()));
    size_t offset = 0;
    while (data != nullptr && offset < length) {
        tarrow::ItemSaleInfo info;
        const size_t used = tarrow::ItemSaleInfo::unpack(info, data + offset, length - offset, true);
        // unpack tells how many bytes it used. Zero ends the loop, as the offset would otherwise
        // stand still; goods read up to then are kept.
        if (used == 0) break;
        offset += used;
        ItemSaleClient good;
        if (!good.init(info, sellerMPID)) break;
        addGood(good);
    }
}

void CDlgSale::removeSellerGoods(uint32_t sellerDBID) {
    auto& categories = getSaleCategories();
    for (int32_t c = 0; c < kSaleCategories; ++c) {
        // removeSeller has to stand on the left of the &&. With the operands swapped, categories
        // that are not on show would keep the seller's goods.
        if (categories[size_t(c)].removeSeller(sellerDBID) && c == shownType_) setRefreshEnabled(true);
    }
}

void CDlgSale::addGood(const ItemSaleClient& good) {
    const int32_t category = good.getType();
    if (category < 0) return;
    auto& categories = getSaleCategories();
    // The limit counts the goods of all categories together, records included. A good that arrives
    // when it is reached is dropped without a log line.
    size_t held = 0;
    for (const OneTypeItemSaleMap& map : categories) held += map.goods.size();
    if (held >= kSaleGoodsMax) return;
    if (category == shownType_) setRefreshEnabled(true);
    categories[size_t(category)].addGood(good);
}

// Follows a seller who moves a good to another slot or swaps two. The records category is not
// searched, so purchase records keep the slot they were made with.
void CDlgSale::onOtherSaleMove(uint32_t sellerDBID, uint32_t from, uint32_t to) {
    auto& categories = getSaleCategories();
    struct Taken {
        int32_t category = -1;
        ItemSaleClient good;
    } moved[2];
    const uint32_t places[2] = {from, to};
    // Both goods are taken out before either is put back. Filing the first at once would overwrite
    // the good still lying in the target slot.
    for (int32_t i = 0; i < 2; ++i) {
        for (int32_t c = 0; c < kSaleRecords; ++c) {
            OneTypeItemSaleMap& map = categories[size_t(c)];
            auto found = map.goods.find(ItemSaleClient::keyOf(sellerDBID, places[i]));
            if (found == map.goods.end()) continue;
            moved[i] = Taken{c, found->second};
            map.goods.erase(found);
            map.priceTimeStale = true;
            map.nameStale = true;
            if (c == shownType_) setRefreshEnabled(true);
            break;
        }
    }
    for (int32_t i = 0; i < 2; ++i) {
        if (moved[i].category < 0) continue;
        // Each good gets the other place: for a move from 3 to 7 the good from 3 gets 7 and the
        // one from 7, if there was one, gets 3. With slot 7 empty it is a plain move.
        moved[i].good.pos = places[1 - i];
        categories[size_t(moved[i].category)].addGood(moved[i].good);
    }
}

int32_t CDlgSale::onA2CBuyAnswer(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (game::stalltrade::refusedShort("CDlgSale::onA2CBuyAnswer", length, kBuyAnswerBytes)) return -1;
    // Bytes 0 and 1 are the message id, 2 to 5 the seller's database id, low byte first, and 6 the
    // slot: 2 + 4 + 1 makes the 7 bytes checked above.
    const uint64_t key = ItemSaleClient::keyOf(game::items::le32(message + 2), message[6]);
    auto& categories = getSaleCategories();
    if (shownType_ >= 0 && shownType_ != kSaleRecords) {
        OneTypeItemSaleMap& map = categories[size_t(shownType_)];
        const std::vector<ItemSaleClient>& view = map.currentView();
        const size_t start = map.pageStart();
        // Looks through the visible page only. A good that is no longer on it is still updated
        // through its record below.
        for (int32_t row = 0; row < kRows && start + size_t(row) < view.size(); ++row) {
            if (view[start + size_t(row)].key() != key) continue;
            if (map.sortType == OneTypeItemSaleMap::kOrderName)
                setState(row, int32_t(ItemSaleClient::kSold));
            else
                setLook(row, int32_t(ItemSaleClient::kSold));
        }
    }
    OneTypeItemSaleMap& records = categories[kSaleRecords];
    // The record was filed by setState when the request was sent, and is found by the same seller
    // and slot.
    auto found = records.goods.find(key);
    if (found != records.goods.end()) {
        found->second.state = ItemSaleClient::kSold;
        records.priceTimeStale = true;
        records.nameStale = true;
    }
    return 0;
}

void CDlgSale::reset() {
    // The goods go first, so that the page shown afterwards is empty.
    for (OneTypeItemSaleMap& map : getSaleCategories()) map.clear();
    clearRows();
    // Without this, selectType(0) would return early if category 0 was already on show, and the
    // page number and count would not be reset.
    shownType_ = -1;
    selectType(0);
    selectSort(OneTypeItemSaleMap::kOrderName);
    // Makes confirmBuy do nothing if a purchase question from before the reset is answered later.
    buyRow_ = -1;
}

// --- rows and pages ------------------------------------------------------------------------------------

void CDlgSale::clearRows() {
    // Brings the rows to the blank state that showRows fills from. Buttons are hidden and the
    // seller names emptied, so an unused row offers nothing to click.
    for (int32_t i = 0; i < kRows; ++i) {
        const size_t r = size_t(i);
        for (Widget* label : {name_[r].get(), price_[r].get(), date_[r].get()}) {
            if (label != nullptr) label->setText("");
        }
        rowSeller_[r].clear();
        if (GUI_cell* cell = cell_[r].get()) {
            cell->clearItem();
            cell->select(-1);
            cell->showSelect(false);
        }
        setShown(buy_[r].get(), false);
        setShown(contact_[r].get(), false);
        setLook(i, 0);
    }
}

// The pointer leads into the current view's vector and holds only until the next sort or clear. A
// row past the end of the view, or a row of -1, gives null.
ItemSaleClient* CDlgSale::rowGood(int32_t row) {
    if (shownType_ < 0 || row < 0 || row >= kRows) return nullptr;
    OneTypeItemSaleMap& map = getSaleCategories()[size_t(shownType_)];
    std::vector<ItemSaleClient>& view = map.currentView();
    const size_t at = map.pageStart() + size_t(row);
    return at < view.size() ? &view[at] : nullptr;
}

void CDlgSale::showRows() {
    clearRows();
    if (shownType_ < 0) return;
    const OneTypeItemSaleMap& map = getSaleCategories()[size_t(shownType_)];
    const bool nameOrder = map.sortType == OneTypeItemSaleMap::kOrderName;
    const int64_t money = CDlgTradeNPC::userMoney();
    for (int32_t i = 0; i < kRows; ++i) {
        const ItemSaleClient* good = rowGood(i);
        // The view has no gaps, so the first missing good ends the page; the rows after it stay as
        // clearRows left them.
        if (good == nullptr) break;
        const size_t r = size_t(i);
        // Has to come before the price is painted, because it colours the three labels and would
        // wipe out the red of a price the player cannot pay.
        setLook(i, int32_t(good->state));
        const std::string item = saleItemName(good->itemId);
        if (name_[r]) name_[r]->setCaption(kNameFormat, item.c_str());
        if (price_[r]) {
            price_[r]->setCaption(kPriceFormat, int32_t(good->price));
            if (!nameOrder && money < int64_t(good->price)) paint(price_[r].get(), kTooDear);
        }
        if (date_[r]) {
            const std::time_t when = std::time_t(good->recordTime);
            std::tm local{};
            if (localtime_r(&when, &local) != nullptr)
                date_[r]->setCaption(kTimeFormat, local.tm_hour, local.tm_min, local.tm_sec);
            else
                date_[r]->setText("");
        }
        rowSeller_[r].assign(good->sellerName, strnlen(good->sellerName, sizeof good->sellerName));
        setShown(buy_[r].get(), true);
        setShown(contact_[r].get(), true);
        if (GUI_cell* cell = cell_[r].get()) {
            tarrow::Item record{};
            record._nID = good->itemId;
            record._wCountOrEndure = good->count;
            record._wCurrEndureMax = good->endureMax;
            game::showItemInCell(cell, 0, record, false);
        }
    }
}

// Changes the appearance alone; the state of the stored good is left to setState.
void CDlgSale::setLook(int32_t row, int32_t look) {
    if (row < 0 || row >= kRows || look < 0 || look > 2) {
        logError("[CDlgSale::setLook]: nIndex=%d\xb3\xac\xb3\xf6\xb7\xb6\xce\xa7\r\n", row);
        return;
    }
    const size_t r = size_t(row);
    for (Widget* label : {name_[r].get(), price_[r].get(), date_[r].get()}) paint(label, kLookColours[look]);
    // Look 2 leaves the green text as it was. The buy button works for look 0 only, so a requested
    // good cannot be asked for again from its row.
    if (look == 0) setShown(green_[r].get(), false);
    if (look == 1) setShown(green_[r].get(), true);
    if (buy_[r]) buy_[r]->setEnable(look == 0);
}

void CDlgSale::showFirstPage() {
    if (shownType_ < 0) return;
    OneTypeItemSaleMap& map = getSaleCategories()[size_t(shownType_)];
    map.pageStart() = 0;
    showRows();
    page_ = 1;
    // The page count is taken here and kept in pageCount_, which the paging methods rely on. Code
    // that rebuilds the view must come back through this method.
    pageCount_ = map.pageCount();
    setPageEdit(page_);
    if (pageLabel_) pageLabel_->setCaption("/%d", pageCount_);
}

// On the last page the edit is written back, which replaces a number the player typed but did not
// enter.
void CDlgSale::nextPage() {
    if (shownType_ < 0) return;
    if (page_ >= pageCount_) {
        setPageEdit(page_);
        return;
    }
    OneTypeItemSaleMap& map = getSaleCategories()[size_t(shownType_)];
    const size_t size = map.currentView().size();
    const size_t next = std::min(map.pageStart() + size_t(kRows), size);
    if (next >= size) return;
    map.pageStart() = next;
    showRows();
    ++page_;
    setPageEdit(page_);
    if (pageLabel_) pageLabel_->setCaption("/%d", pageCount_);
}

void CDlgSale::prevPage() {
    if (shownType_ < 0) return;
    if (page_ <= 1) {
        setPageEdit(1);
        return;
    }
    OneTypeItemSaleMap& map = getSaleCategories()[size_t(shownType_)];
    size_t& start = map.pageStart();
    // The start is unsigned, so it is tested before subtracting; a start within the first page
    // becomes 0 rather than wrapping to a huge number.
    start = start > size_t(kRows) ? start - size_t(kRows) : 0;
    showRows();
    --page_;
    setPageEdit(page_);
}

void CDlgSale::gotoPage(int32_t page) {
    if (shownType_ < 0 || page == page_) return;
    // With 5 pages a request for 9 becomes 5, and its rows start at 4 * kRows. The inner max keeps
    // the upper bound from falling below 1, which clamp requires.
    const int32_t target = std::clamp(page, 1, std::max(pageCount_, 1));
    OneTypeItemSaleMap& map = getSaleCategories()[size_t(shownType_)];
    map.pageStart() = std::min(size_t(kRows) * size_t(target - 1), map.currentView().size());
    showRows();
    page_ = target;
    setPageEdit(page_);
}

// Takes the leading number of the text, so "12abc" means 12. Text without a number reads as 0 and
// puts the current page back into the edit.
void CDlgSale::enterPage(const std::string& text) {
    const long typed = std::strtol(text.c_str(), nullptr, 10);
    if (typed <= 0) {
        setPageEdit(page_);
        return;
    }
    // Large values are cut to the int32_t maximum before the cast, so they still lead to the last
    // page instead of turning negative.
    gotoPage(typed > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(typed));
    // A page past the last shows the last; the edit follows the page.
    setPageEdit(page_);
}

// --- category and order ------------------------------------------------------------------------------

void CDlgSale::selectType(int32_t category) {
    if (category < 0 || category >= kSaleCategories) return;
    // The boxes are set even when the category stays the same, so a click on the current one
    // cannot leave it unchecked.
    for (int32_t c = 0; c < kSaleCategories; ++c) {
        if (types_[size_t(c)]) types_[size_t(c)]->setChecked(c == category);
    }
    if (category == shownType_) return;
    OneTypeItemSaleMap& map = getSaleCategories()[size_t(category)];
    const std::string text = searchText();
    // A category never sorted has no view yet. Sorting by name gives it one and a valid order
    // before the sort boxes are set from sortType.
    if (map.sortType == OneTypeItemSaleMap::kUnsorted) map.sort(OneTypeItemSaleMap::kOrderName, text);
    for (int32_t o = 0; o < 3; ++o) {
        if (sorts_[size_t(o)]) sorts_[size_t(o)]->setChecked(o == map.sortType);
    }
    shownType_ = category;
    const bool stale = map.sortType == OneTypeItemSaleMap::kOrderName ? map.nameStale : map.priceTimeStale;
    // A changed search text always forces a sort. Stale goods do so only below kSmallCategory; a
    // larger category is shown from the view built last.
    if (text != map.searchText || (stale && map.goods.size() < size_t(kSmallCategory))) map.sort(map.sortType, text);
    setRefreshEnabled(false);
    showFirstPage();
}

void CDlgSale::selectSort(int32_t order) {
    if (order < 0 || order > 2 || shownType_ < 0) return;
    for (int32_t o = 0; o < 3; ++o) {
        if (sorts_[size_t(o)]) sorts_[size_t(o)]->setChecked(o == order);
    }
    // Sorting comes before showFirstPage, because it sets sortType, which decides the view the
    // page is drawn from. It runs even for the order already in use, which is what lets refresh be
    // this same call.
    getSaleCategories()[size_t(shownType_)].sort(order, searchText());
    showFirstPage();
    setRefreshEnabled(false);
}

void CDlgSale::refresh() { selectSort(checkedSort()); }

// Sorts again only when the text differs from that of the last sort, but goes back to page 1 in
// either case.
void CDlgSale::search() {
    if (shownType_ < 0) return;
    OneTypeItemSaleMap& map = getSaleCategories()[size_t(shownType_)];
    const std::string text = searchText();
    if (text != map.searchText) map.sort(map.sortType, text);
    showFirstPage();
}

// --- buying ------------------------------------------------------------------------------------------

void CDlgSale::onBuyClick(Widget* button) {
    int32_t row = -1;
    for (int32_t i = 0; i < kRows; ++i) {
        if (button != nullptr && buy_[size_t(i)].get() == button) row = i;
    }
    // A button that matches no row leaves row at -1, for which rowGood gives null.
    const ItemSaleClient* good = rowGood(row);
    if (good == nullptr) return;
    tarrow::ItemSaleInfo info;
    good->toSaleItem(info);
    const int64_t money = CDlgTradeNPC::userMoney();
    if (money >= int64_t(good->price)) {
        // The request is filled before the question is asked, so confirmBuy sends the good as it
        // was when clicked. The seller id goes low byte first: 0x01020304 becomes 04 03 02 01. The
        // item record follows from byte 6.
        for (int i = 0; i < 4; ++i) buyRequest_[2 + i] = uint8_t(good->sellerDBID >> (8 * i));
        std::memcpy(buyRequest_ + 6, &info, sizeof info);
        buyRow_ = row;
        const std::string item = saleItemName(good->itemId);
        char text[256];
        std::snprintf(text, sizeof text, kBuyQuestion, int32_t(good->price), item.c_str());
        CMsgBox::MsgBox(
            text, "", kStyleConfirm,
            [](intptr_t) {
                // The answer may come after the dialog is gone, so the callback holds no pointer
                // to it and looks for the single instance instead.
                if (CDlgSale::IsCreated()) CDlgSale::GetInstance()->confirmBuy();
            },
            0, nullptr, 0, false, 0);
    } else {
        char text[128];
        // Tells how much is missing: a price of 500 with 120 in hand gives 380.
        std::snprintf(text, sizeof text, kShortOfMoney, int32_t(int64_t(good->price) - money));
        CMsgBox::MsgBox(text, "", kStyleOk, nullptr, 0, nullptr, 0, false, 0);
    }
}

// Marks the row as requested right after sending, without waiting for the server. onA2CBuyAnswer
// later turns it into sold.
void CDlgSale::confirmBuy() {
    if (buyRow_ < 0) return;
    CClientNetIO_M::GetInstance().Send(buyRequest_, kBuyBytes);
    setState(buyRow_, int32_t(ItemSaleClient::kRequested));
}

void CDlgSale::setState(int32_t row, int32_t state) {
    if (row < 0 || row >= kRows) {
        logError("[CDlgSale::setState]: nIndex=%d\xb3\xac\xb3\xf6\xb7\xb6\xce\xa7\r\n", row);
        return;
    }
    if (state < 0 || state > 2) {
        logError("[CDlgSale::setState]: nState=%d\xb3\xac\xb3\xf6\xb7\xb6\xce\xa7\r\n", state);
        return;
    }
    setLook(row, state);
    // This is the view's copy of the good, not the one in the goods map; both are handled below.
    ItemSaleClient* copy = rowGood(row);
    if (copy == nullptr) return;
    copy->state = uint32_t(state);
    auto& categories = getSaleCategories();
    // State and time are written before the copy is filed, so the record carries them. This calls
    // the category's own addGood, which does not apply the kSaleGoodsMax limit.
    if (shownType_ != kSaleRecords) {
        copy->recordTime = now();
        categories[kSaleRecords].addGood(*copy);
    }
    OneTypeItemSaleMap& map = categories[size_t(shownType_)];
    auto found = map.goods.find(copy->key());
    if (found == map.goods.end()) return;
    found->second.state = uint32_t(state);
    if (shownType_ != kSaleRecords) {
        // The good leaves its category now that it has a record. The view keeps its copy, so the
        // row stays visible until the next sort. In the records category the good is kept and just
        // takes the new state.
        map.goods.erase(found);
        map.priceTimeStale = true;
        map.nameStale = true;
    }
}

// Empties the category on show; the others keep their goods. The labels and page fields are set by
// hand because no page is drawn afterwards.
void CDlgSale::confirmClear() {
    clearRows();
    if (pageEdit_) pageEdit_->setText("1");
    if (pageLabel_) pageLabel_->setText("/1");
    if (shownType_ >= 0) getSaleCategories()[size_t(shownType_)].clear();
    page_ = 1;
    pageCount_ = 1;
    setRefreshEnabled(false);
}

void CDlgSale::contactSeller(int32_t row) {
    if (row < 0 || row >= kRows) return;
    CDlgChat* chat = CDlgChat::GetInstance();
    chat->setChatType(kChannelPlayer);
    // Uses the name kept for the row by showRows, so no good has to be looked up. Rows without a
    // good have an empty name, but their contact button is hidden.
    chat->setTarget(rowSeller_[size_t(row)].c_str());
    chat->focusInput();
}

// --- events --------------------------------------------------------------------------------------------

int32_t CDlgSale::rowOf(const Widget* widget, const std::array<vexel::utils::AutoRef<Widget>, kRows>& list) const {
    for (int32_t i = 0; i < kRows; ++i) {
        if (widget != nullptr && list[size_t(i)].get() == widget) return i;
    }
    return -1;
}

// Compares the clicked control with the bound ones and calls the matching method. Events other
// than mouse clicks, and clicks on unknown controls, are reported as not handled.
int32_t CDlgSale::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    if (sender == nullptr || event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    if (game::isCloseButtonClick(*this, event)) {
        Show(false, true);
        return kDlgHandled;
    }
    if (rowOf(sender, buy_) >= 0) {
        onBuyClick(sender);
        return kDlgHandled;
    }
    if (const int32_t row = rowOf(sender, contact_); row >= 0) {
        contactSeller(row);
        return kDlgHandled;
    }
    for (int32_t c = 0; c < kSaleCategories; ++c) {
        if (types_[size_t(c)] && sender == types_[size_t(c)].get()) {
            selectType(c);
            return kDlgHandled;
        }
    }
    for (int32_t o = 0; o < 3; ++o) {
        if (sorts_[size_t(o)] && sender == sorts_[size_t(o)].get()) {
            selectSort(o);
            return kDlgHandled;
        }
    }
    if (prev_ && sender == prev_.get()) {
        prevPage();
        return kDlgHandled;
    }
    if (next_ && sender == next_.get()) {
        nextPage();
        return kDlgHandled;
    }
    if (searchButton_ && sender == searchButton_.get()) {
        search();
        return kDlgHandled;
    }
    if (refresh_ && sender == refresh_.get()) {
        // A click on the disabled button still counts as handled but sorts nothing.
        if (refresh_->isEnabled()) refresh();
        return kDlgHandled;
    }
    if (clear_ && sender == clear_.get()) {
        CMsgBox::MsgBox(
            kClearQuestion, "", kStyleConfirm,
            [](intptr_t) {
                if (CDlgSale::IsCreated()) CDlgSale::GetInstance()->confirmClear();
            },
            0, nullptr, 0, false, 0);
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

// Enter acts on the edit that has the focus: the page edit jumps to a page, the search edit starts
// a search. With neither focused, or the dialog hidden, the key is left to others.
int32_t CDlgSale::ProcessKeyDown(int32_t key) {
    if (key != kKeyEnter || !IsShow()) return kDlgNotHandled;
    if (pageEdit_ && pageEdit_->isFocused()) {
        enterPage(textOf(pageEdit_.get()));
        return kDlgHandled;
    }
    if (searchEdit_ && searchEdit_->isFocused()) {
        search();
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

// Prompts from the base class come first. Otherwise the row under the mouse is found and its good
// is turned back into a sale record, from which the item prompt is made.
bool CDlgSale::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    if (widget == nullptr) return false;
    for (int32_t i = 0; i < kRows; ++i) {
        GUI_cell* cell = cell_[size_t(i)].get();
        // The mouse may be over the cell itself or over an item within it, so both are tested.
        if (cell == nullptr || (widget != cell && game::hoveredItemIndex(cell, widget) < 0)) continue;
        const ItemSaleClient* good = rowGood(i);
        // A cell without a good on the current page has nothing to describe, so no prompt is made.
        if (good == nullptr) return false;
        tarrow::ItemSaleInfo info;
        good->toSaleItem(info);
        prompt._Rect = widget->getScreenRect();
        return ItemPrompts(ItemDBClient::getInstance()).createSaleItemPrompt(info, prompt);
    }
    return false;
}
