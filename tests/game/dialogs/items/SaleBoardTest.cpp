// The sale board without a server: the category of an item kind, the three
// views over goods with equal names, prices and times, a name fragment in
// code page 936, the cap of 1000 goods, pages and the page edit, a seller's
// goods replaced or moved, and goods blocks that stop early.
#include <ctime>

#include "SaleFixture.h"

namespace ferro::test {
namespace {

using SaleKeys = std::vector<std::pair<uint32_t, uint32_t>>;

class SaleBoard : public SaleTest {};

TEST_P(SaleBoard, ItemKindsFallIntoTheirCategories) {
    const struct {
        uint32_t item;
        int32_t category;
    } cases[] = {{kSaleSword, 0}, {kSaleHelm, 1}, {5, 1},        {kSmallPill, 2}, {kSaleBigPill, 2},
                 {kSaleBook, 3},   {kSaleOre, 4},    {kStone, 4},   {kSaleRuby, 6},      {kCharm, 6},
                 {99999, -1}};
    for (const auto& c : cases) EXPECT_EQ(saleGood(1, 0, c.item, 1).getType(), c.category) << c.item;
}

TEST_P(SaleBoard, ViewsOrderEqualNamesPricesAndTimes) {
    // Two kinds of pill; equal names, equal prices and equal times among
    // them, filed in no particular key order.
    OneTypeItemSaleMap map;
    map.addGood(saleGood(9, 1, kSmallPill, 50, 300));
    map.addGood(saleGood(5, 3, kSaleBigPill, 20, 200));
    map.addGood(saleGood(5, 1, kSmallPill, 50, 300));
    map.addGood(saleGood(12, 0, kSmallPill, 10, 300));
    map.addGood(saleGood(5, 2, kSaleBigPill, 50, 100));
    const std::string smallPill = saleItemName(kSmallPill), bigPill = saleItemName(kSaleBigPill);
    ASSERT_LT(bigPill, smallPill) << "the byte order of the two names";

    const struct {
        int32_t order;
        SaleKeys want;
    } cases[] = {
        // Names ascending, equal names in descending key.
        {OneTypeItemSaleMap::kOrderName, {{5, 3}, {5, 2}, {12, 0}, {9, 1}, {5, 1}}},
        // Prices ascending, equal prices in ascending key.
        {OneTypeItemSaleMap::kOrderPrice, {{12, 0}, {5, 3}, {5, 1}, {5, 2}, {9, 1}}},
        // Times ascending, equal times in ascending key.
        {OneTypeItemSaleMap::kOrderTime, {{5, 2}, {5, 3}, {5, 1}, {9, 1}, {12, 0}}},
    };
    EXPECT_TRUE(map.nameStale && map.priceTimeStale);
    for (const auto& c : cases) {
        ASSERT_TRUE(map.sort(c.order, ""));
        EXPECT_EQ(map.sortType, c.order);
        EXPECT_EQ(saleKeysOf(map.currentView()), c.want) << "order " << c.order;
        EXPECT_EQ(map.sortedMapSize(), 5u);
        EXPECT_EQ(map.pageStart(), 0u);
    }
    EXPECT_FALSE(map.nameStale);
    EXPECT_FALSE(map.priceTimeStale);

    // Orders outside 0..3 change nothing; order 3 keeps the views and the
    // order.
    for (int32_t order : {-1, 4, 255}) {
        EXPECT_FALSE(map.sort(order, "x")) << order;
        EXPECT_EQ(map.sortType, OneTypeItemSaleMap::kOrderTime);
        EXPECT_EQ(map.searchText, "");
    }
    EXPECT_TRUE(map.sort(OneTypeItemSaleMap::kUnsorted, "x"));
    EXPECT_EQ(map.sortType, OneTypeItemSaleMap::kOrderTime);
    EXPECT_EQ(map.sortedMapSize(), 5u);
    EXPECT_EQ(map.searchText, "x");
    // A category never sorted has no view to count.
    OneTypeItemSaleMap fresh;
    EXPECT_EQ(fresh.sortedMapSize(), 0u);
    EXPECT_EQ(fresh.pageCount(), 1);
}

TEST_P(SaleBoard, ANameFragmentMatchesCodePage936Bytes) {
    OneTypeItemSaleMap map;
    map.addGood(saleGood(1, 0, kSmallPill, 5));
    map.addGood(saleGood(1, 1, kSaleBigPill, 6));
    map.addGood(saleGood(1, 2, kSaleSword, 7));
    map.addGood(saleGood(1, 3, kSaleHelm, 8));
    const struct {
        const char* fragment;
        SaleKeys want;
    } cases[] = {
        {"\xbb\xb9\xb5\xa4", {{1, 1}, {1, 0}}},    // the two pills' common "huan dan"
        {"\xc7\xe0\xcd\xad", {{1, 3}, {1, 2}}},    // "bronze": the helm's name sorts first
        {"\xbd\xa3", {{1, 2}}},                    // "sword"
        {"\xff\xff", {}},                          // nothing
        {"", {{1, 1}, {1, 3}, {1, 2}, {1, 0}}},    // every good
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(map.sort(OneTypeItemSaleMap::kOrderName, c.fragment));
        SaleKeys got = saleKeysOf(map.nameView);
        // Names of different kinds sort by their bytes: compare as sets
        // where the order of different names is not the point.
        EXPECT_EQ(got.size(), c.want.size()) << c.fragment;
        for (const auto& k : c.want) EXPECT_NE(std::find(got.begin(), got.end(), k), got.end()) << c.fragment;
        EXPECT_EQ(map.searchText, c.fragment);
    }
    // A fragment in price order filters the same way.
    ASSERT_TRUE(map.sort(OneTypeItemSaleMap::kOrderPrice, "\xbb\xb9\xb5\xa4"));
    EXPECT_EQ(saleKeysOf(map.priceTimeView), (SaleKeys{{1, 0}, {1, 1}}));
}

TEST_P(SaleBoard, TheBoardHoldsAtMostAThousandGoods) {
    CDlgSale* board = CDlgSale::GetInstance();
    // Unknown items are dropped without counting.
    board->addGood(saleGood(1, 0, 99999, 1));
    for (uint32_t i = 0; i < 1000; ++i) board->addGood(saleGood(100 + i / 8, i % 8, i % 2 ? kSaleOre : kSmallPill, 1));
    EXPECT_EQ(saleCategory(2).goods.size() + saleCategory(4).goods.size(), 1000u);
    // Full: a new good in any category is dropped, a good of a key held is
    // dropped as well (the board does not grow past its cap).
    board->addGood(saleGood(900, 0, kSaleRuby, 1));
    board->addGood(saleGood(100, 0, kSmallPill, 77));
    EXPECT_TRUE(saleCategory(6).goods.empty());
    EXPECT_EQ(saleCategory(2).goods.at(ItemSaleClient::keyOf(100, 0)).price, 1u);
    // One seller fewer makes room again.
    board->removeSellerGoods(100);
    board->addGood(saleGood(900, 0, kSaleRuby, 1));
    EXPECT_EQ(saleCategory(6).goods.size(), 1u);
}

TEST_P(SaleBoard, PagesAndThePageEdit) {
    CDlgSale* board = CDlgSale::GetInstance();
    // An empty category shows one page.
    EXPECT_EQ(board->shownType(), 0);
    EXPECT_EQ(board->pageLabel()->getCaption(), "/1");
    EXPECT_EQ(board->pageEdit()->getCaption(), "1");
    EXPECT_FALSE(board->buyButton(0)->isShown());

    // Exactly seven goods: one page; next page changes nothing.
    for (uint32_t i = 0; i < 7; ++i) board->addGood(saleGood(10, i, kSmallPill, 10 + i));
    board->selectType(2);
    board->selectSort(OneTypeItemSaleMap::kOrderPrice);
    EXPECT_EQ(board->pageLabel()->getCaption(), "/1");
    board->nextPage();
    EXPECT_EQ(board->page(), 1);
    EXPECT_EQ(board->pageEdit()->getCaption(), "1");
    EXPECT_EQ(board->priceLabel(0)->getCaption(), "\xbc\xdb\xb8\xf1: 10");
    EXPECT_EQ(board->priceLabel(6)->getCaption(), "\xbc\xdb\xb8\xf1: 16");

    // Seventeen goods: three pages, the last with three rows.
    for (uint32_t i = 0; i < 10; ++i) board->addGood(saleGood(11, i, kSmallPill, 20 + i));
    EXPECT_TRUE(board->refreshButton()->isEnabled()) << "goods came into the shown category";
    board->refresh();
    EXPECT_FALSE(board->refreshButton()->isEnabled());
    EXPECT_EQ(board->pageLabel()->getCaption(), "/3");
    board->nextPage();
    EXPECT_EQ(board->page(), 2);
    EXPECT_EQ(board->priceLabel(0)->getCaption(), "\xbc\xdb\xb8\xf1: 20");
    const struct {
        const char* typed;
        int32_t page;
        const char* firstPrice;
        bool lastRowShown;
    } cases[] = {
        {"0", 2, "\xbc\xdb\xb8\xf1: 20", true},     // restores the shown page
        {"-4", 2, "\xbc\xdb\xb8\xf1: 20", true},
        {"99", 3, "\xbc\xdb\xb8\xf1: 27", false},   // past the last: the last
        {"1", 1, "\xbc\xdb\xb8\xf1: 10", true},
        {"3", 3, "\xbc\xdb\xb8\xf1: 27", false},
    };
    for (const auto& c : cases) {
        board->enterPage(c.typed);
        EXPECT_EQ(board->page(), c.page) << c.typed;
        EXPECT_EQ(board->pageEdit()->getCaption(), std::to_string(c.page)) << c.typed;
        EXPECT_EQ(board->priceLabel(0)->getCaption(), c.firstPrice) << c.typed;
        EXPECT_EQ(board->buyButton(6)->isShown(), c.lastRowShown) << c.typed;
    }
    EXPECT_EQ(board->priceLabel(3)->getCaption(), "");
    board->nextPage();
    EXPECT_EQ(board->page(), 3) << "the last page";
    board->prevPage();
    board->prevPage();
    board->prevPage();
    EXPECT_EQ(board->page(), 1);
    EXPECT_EQ(board->priceLabel(0)->getCaption(), "\xbc\xdb\xb8\xf1: 10");

    // Clearing the category empties it.
    board->confirmClear();
    EXPECT_TRUE(saleCategory(2).goods.empty());
    EXPECT_EQ(board->pageLabel()->getCaption(), "/1");
    EXPECT_FALSE(board->buyButton(0)->isShown());
}

TEST_P(SaleBoard, RowsShowNamePriceTimeAndSeller) {
    CDlgSale* board = CDlgSale::GetInstance();
    setMoney(60);
    const int64_t when = 1765000000 + 3 * 3600 + 7 * 60 + 9;
    board->addGood(saleGood(21, 1, kSmallPill, 50, when));
    board->addGood(saleGood(22, 3, kSaleBigPill, 80, when + 1));
    board->selectType(2);
    board->selectSort(OneTypeItemSaleMap::kOrderPrice);
    EXPECT_EQ(board->nameLabel(0)->getCaption(), "\xc3\xfb\xb3\xc6: " + saleItemName(kSmallPill));
    std::tm local{};
    const std::time_t t = std::time_t(when);
    ASSERT_NE(localtime_r(&t, &local), nullptr);
    char date[64];
    std::snprintf(date, sizeof date, "\xbc\xc7\xc2\xbc\xca\xb1\xbc\xe4: %.2d:%.2d:%.2d", local.tm_hour, local.tm_min,
                  local.tm_sec);
    EXPECT_EQ(board->dateLabel(0)->getCaption(), date);
    EXPECT_EQ(board->rowSeller(1), "S22");
    // In price order a price above the money turns red; in name order the
    // row keeps its look.
    EXPECT_EQ(saleColourOf(board->priceLabel(0)), (std::array<int32_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(saleColourOf(board->priceLabel(1)), (std::array<int32_t, 4>{255, 0, 0, 255}));
    board->selectSort(OneTypeItemSaleMap::kOrderName);
    for (int32_t row : {0, 1}) EXPECT_EQ(saleColourOf(board->priceLabel(row)), (std::array<int32_t, 4>{255, 255, 255, 255}));
    EXPECT_TRUE(board->contactButton(1)->isShown());
    EXPECT_FALSE(board->contactButton(2)->isShown());
    EXPECT_FALSE(board->greenText(0)->isShown());
}

TEST_P(SaleBoard, GoodsBlocksStopAtTheirEndAndAtARecordThatDoesNotDecode) {
    seller(21, 210, "Bo");
    CDlgSale* board = CDlgSale::GetInstance();
    const std::vector<uint8_t> pill = saleRecord(kSmallPill, 1, 5, 50);
    const std::vector<uint8_t> sword = saleRecord(kSaleSword, 0, 900, 2000, 1000);
    const struct {
        std::vector<uint8_t> block;
        uint32_t length;
        size_t filed;
    } cases[] = {
        {saleJoined({pill, sword}), 0, 2},                                     // whole
        {saleJoined({pill, sword}), uint32_t(pill.size() + sword.size() - 1), 1},  // the last one cut
        {saleJoined({pill, sword}), uint32_t(pill.size()), 1},                  // the length ends the block
        {saleJoined({pill, {1, 2, 3}}), 0, 1},                                  // a tail of three bytes
        {{}, 0, 0},
    };
    for (const auto& c : cases) {
        const uint32_t length = c.length != 0 ? c.length : uint32_t(c.block.size());
        board->addGoodList(c.block.data(), length, vexel::kernel::rvMPID(21, 0));
        EXPECT_EQ(saleCategory(0).goods.size() + saleCategory(2).goods.size(), c.filed) << length;
    }
    // An unknown seller files nothing.
    board->addGoodList(pill.data(), uint32_t(pill.size()), vexel::kernel::rvMPID(99, 0));
    EXPECT_TRUE(saleCategory(2).goods.empty());
    // The good carries the record and the seller.
    board->addGoodList(sword.data(), uint32_t(sword.size()), vexel::kernel::rvMPID(21, 0));
    const ItemSaleClient& filed = saleCategory(0).goods.at(ItemSaleClient::keyOf(210, 0));
    EXPECT_EQ(filed.price, 2000u);
    EXPECT_EQ(filed.count, 900u);
    EXPECT_EQ(filed.endureMax, 1000u);
    EXPECT_EQ(std::string(filed.sellerName), "Bo");
    EXPECT_EQ(filed.state, ItemSaleClient::kAvailable);
}

TEST_P(SaleBoard, AnotherPlayersMoveSwapsTheGoodsPositions) {
    CDlgSale* board = CDlgSale::GetInstance();
    board->addGood(saleGood(21, 1, kSmallPill, 50));
    board->addGood(saleGood(21, 4, kSaleSword, 900));
    board->addGood(saleGood(22, 1, kSaleBigPill, 70));
    board->onOtherSaleMove(21, 1, 4);
    EXPECT_EQ(saleCategory(2).goods.count(ItemSaleClient::keyOf(21, 4)), 1u);
    EXPECT_EQ(saleCategory(2).goods.at(ItemSaleClient::keyOf(21, 4)).pos, 4u);
    EXPECT_EQ(saleCategory(0).goods.at(ItemSaleClient::keyOf(21, 1)).price, 900u);
    EXPECT_EQ(saleCategory(2).goods.count(ItemSaleClient::keyOf(21, 1)), 0u);
    EXPECT_EQ(saleCategory(2).goods.count(ItemSaleClient::keyOf(22, 1)), 1u) << "another seller's good stays";
    // A move onto an empty slot only moves.
    board->onOtherSaleMove(21, 4, 7);
    EXPECT_EQ(saleCategory(2).goods.count(ItemSaleClient::keyOf(21, 7)), 1u);
    EXPECT_EQ(saleCategory(2).goods.count(ItemSaleClient::keyOf(21, 4)), 0u);
    EXPECT_TRUE(saleCategory(2).nameStale);
}

INSTANTIATE_TEST_SUITE_P(Headless, SaleBoard, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
