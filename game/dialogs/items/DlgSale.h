#pragma once
// CDlgSale: the market of the goods that the players in view offer from
// their sale packets ("Sale.xml"). The board is filled on the client alone:
// the goods block of another player's appearance, and the sale packet's
// messages about other players, file their goods here. Goods fall into
// eight categories (seven item kinds and the records of bought and
// requested goods), are sorted by name, price or record time into views
// (copies that go stale when goods change), filtered by a name fragment
// and shown seven rows a page. A good is bought with request 314.
//
// A good's key is (seller database id << 32 | packet slot), so the goods of
// one seller lie together in slot order. Main thread only.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/textboxes/EditBox.h"
#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "kernel/util/MPID.h"

class CClientCharPlayer;
namespace vexel::netio {
struct NetInfo;
}

// One good on the board.
struct ItemSaleClient {
    static constexpr size_t kNameBytes = 28;
    // States.
    static constexpr uint32_t kAvailable = 0;
    static constexpr uint32_t kSold = 1;
    static constexpr uint32_t kRequested = 2;

    uint32_t itemId = 0;
    uint32_t pos = 0;  // slot in the seller's packet
    uint32_t sellerDBID = 0;
    uint32_t price = 0;
    int64_t recordTime = 0;  // seconds: when filed, or when its state last changed
    uint16_t count = 0;
    uint16_t endureMax = 0;
    uint32_t state = kAvailable;
    char sellerName[kNameBytes] = {};

    // Filled from a sale record for the player in view with that id; false
    // (and nothing filled) when that player is not in view.
    bool init(const tarrow::ItemSaleInfo& info, const vexel::kernel::rvMPID& sellerMPID);
    // The category 0..6 of the item kind, -1 for an item not in the table.
    int32_t getType() const;
    // A zero-filled sale record carrying id, slot, count, maximum and price.
    void toSaleItem(tarrow::ItemSaleInfo& out) const;
    uint64_t key() const { return keyOf(sellerDBID, pos); }
    static uint64_t keyOf(uint32_t seller, uint32_t pos) { return (uint64_t(seller) << 32) | pos; }
};

// One category: its goods by key and the two sorted views.
struct OneTypeItemSaleMap {
    static constexpr int32_t kOrderName = 0;
    static constexpr int32_t kOrderPrice = 1;
    static constexpr int32_t kOrderTime = 2;
    static constexpr int32_t kUnsorted = 3;
    static constexpr int32_t kRowsPerPage = 7;

    int32_t typeIndex = 0;
    int32_t sortType = kUnsorted;
    std::string searchText;
    std::map<uint64_t, ItemSaleClient> goods;
    // Price order: by price; time order: by the low 32 bits of the record
    // time; equal keys in ascending good key. Name order: by the item's
    // name, equal names in descending good key.
    std::vector<ItemSaleClient> priceTimeView;
    std::vector<ItemSaleClient> nameView;
    size_t pricePageStart = 0;
    size_t namePageStart = 0;
    bool priceTimeStale = false;
    bool nameStale = false;

    // Files a good (replacing one of the same key); both views go stale.
    void addGood(const ItemSaleClient& good);
    // Erases every good of the seller; true when there was one.
    bool removeSeller(uint32_t sellerDBID);
    // Rebuilds the view of the order from the goods whose item name holds
    // the fragment (bytes, code page 936). Order 3 changes no view; others
    // are refused with a log line (false).
    bool sort(int32_t order, const std::string& fragment);
    size_t sortedMapSize() const;
    int32_t pageCount() const;
    void clear();

    // The view of the current order (the name view for orders other than
    // 1 and 2) and its page start.
    std::vector<ItemSaleClient>& currentView();
    size_t& pageStart();
};

// The eight categories, built on first use; 7 holds the records.
constexpr int32_t kSaleCategories = 8;
constexpr int32_t kSaleRecords = 7;
constexpr size_t kSaleGoodsMax = 1000;
std::array<OneTypeItemSaleMap, kSaleCategories>& getSaleCategories();
// The item table's record of an id, null when the table has none.
const ItemInfoClient* saleItemInfo(uint32_t itemId);
// The item name of an id from the item table (empty when it has none).
std::string saleItemName(uint32_t itemId);

class CDlgSale : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgSale)

public:
    static constexpr int32_t kRows = 7;
    static constexpr uint16_t kMsgBuy = 314;
    static constexpr uint32_t kBuyBytes = 67;
    static constexpr int32_t kSearchChars = 12;
    static constexpr int32_t kSmallCategory = 30;

    CDlgSale();
    ~CDlgSale() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    int32_t ProcessKeyDown(int32_t key) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;
    virtual void show();

    // --- filing goods -----------------------------------------------------------
    void addGoodList(const uint8_t* data, uint32_t length, const vexel::kernel::rvMPID& sellerMPID);
    // The same for a player the caller holds (the one of the goods' id).
    void addGoodList(const uint8_t* data, uint32_t length, CClientCharPlayer* seller);
    void addGood(const ItemSaleClient& good);
    void removeSellerGoods(uint32_t sellerDBID);
    void onOtherSaleMove(uint32_t sellerDBID, uint32_t from, uint32_t to);
    // 319: 0 applied, -1 refused.
    int32_t onA2CBuyAnswer(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    void reset();

    // --- the shown page ------------------------------------------------------------
    void selectType(int32_t category);
    void selectSort(int32_t order);
    void refresh();
    void search();
    void showFirstPage();
    void nextPage();
    void prevPage();
    void gotoPage(int32_t page);
    // The page edit's Enter: 0 or less shows the page again, else goes there.
    void enterPage(const std::string& text);
    void setLook(int32_t row, int32_t look);
    void setState(int32_t row, int32_t state);
    void onBuyClick(vexel::engine::Widget* button);
    void confirmBuy();
    void confirmClear();
    void contactSeller(int32_t row);

    // --- what the tests read ---------------------------------------------------------
    int32_t shownType() const { return shownType_; }
    int32_t page() const { return page_; }
    int32_t pageCount() const { return pageCount_; }
    int32_t buyRow() const { return buyRow_; }
    const uint8_t* buyRequest() const { return buyRequest_; }
    vexel::engine::Widget* buyButton(int32_t row) const { return buy_[size_t(row)].get(); }
    vexel::engine::Widget* contactButton(int32_t row) const { return contact_[size_t(row)].get(); }
    vexel::engine::GUI_cell* itemCell(int32_t row) const { return cell_[size_t(row)].get(); }
    vexel::engine::Widget* nameLabel(int32_t row) const { return name_[size_t(row)].get(); }
    vexel::engine::Widget* priceLabel(int32_t row) const { return price_[size_t(row)].get(); }
    vexel::engine::Widget* dateLabel(int32_t row) const { return date_[size_t(row)].get(); }
    vexel::engine::Widget* greenText(int32_t row) const { return green_[size_t(row)].get(); }
    vexel::engine::GUI_checkbox* typeBox(int32_t category) const { return types_[size_t(category)].get(); }
    vexel::engine::GUI_checkbox* sortBox(int32_t order) const { return sorts_[size_t(order)].get(); }
    vexel::engine::GUI_edit* searchEdit() const { return searchEdit_.get(); }
    vexel::engine::GUI_edit* pageEdit() const { return pageEdit_.get(); }
    vexel::engine::Widget* pageLabel() const { return pageLabel_.get(); }
    vexel::engine::Widget* refreshButton() const { return refresh_.get(); }
    vexel::engine::Widget* clearButton() const { return clear_.get(); }
    vexel::engine::Widget* searchButton() const { return searchButton_.get(); }
    vexel::engine::Widget* prevButton() const { return prev_.get(); }
    vexel::engine::Widget* nextButton() const { return next_.get(); }
    const std::string& rowSeller(int32_t row) const { return rowSeller_[size_t(row)]; }

private:
    void clearRows();
    void showRows();
    void setRefreshEnabled(bool on);
    void setPageEdit(int32_t page);
    int32_t checkedSort() const;
    std::string searchText() const;
    // The good of a row on the shown page, null past the end of the view.
    ItemSaleClient* rowGood(int32_t row);
    int32_t rowOf(const vexel::engine::Widget* widget,
                  const std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kRows>& list) const;

    int32_t shownType_ = -1;
    int32_t page_ = 1;
    int32_t pageCount_ = 1;
    std::array<std::string, kRows> rowSeller_;
    uint8_t buyRequest_[kBuyBytes] = {};
    int32_t buyRow_ = -1;

    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kRows> buy_, contact_, name_, price_, date_, green_;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_cell>, kRows> cell_;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_checkbox>, kSaleCategories> types_;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_checkbox>, 3> sorts_;
    vexel::utils::AutoRef<vexel::engine::GUI_edit> searchEdit_, pageEdit_;
    vexel::utils::AutoRef<vexel::engine::Widget> searchButton_, prev_, next_, pageLabel_, refresh_, clear_;
};
