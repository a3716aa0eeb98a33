// The sale board and the sale packet against the protocol test server: the
// sample players of the world population's scenario come into view with
// their goods, a reappearance replaces a seller's goods, a purchase in
// price order (request 314 byte for byte, the grey row, the answer's green
// row and the records), too little money; the own packet filled from the
// inventory and the equipment (321), taken back (322), its list, sales,
// moves and swaps (294, 324, 417, 320), another player's moves and swaps
// passed on to the board, and slots outside the packet refused.
#include <ctime>

#include "SaleFixture.h"
#include "TradeFixture.h"
#include "platform/Text.h"

namespace ferro::test {
namespace {

using testserver::Role;
using vexel::engine::GuiQueuedEvent;
using SaleColour = std::array<int32_t, 4>;

const SaleColour kSaleWhite{255, 255, 255, 255}, kSaleGreen{50, 255, 50, 255}, kSaleGrey{128, 128, 128, 255};

std::u16string saleWide(const std::string& text) {
    return platform::toUtf16(text, platform::CodePage::Cp936).value_or(u"");
}

std::string saleTail(const std::vector<uint8_t>& bytes) {
    std::string out;
    char part[8];
    for (uint8_t b : bytes) {
        std::snprintf(part, sizeof part, "\\x%02x", b);
        out += part;
    }
    return out;
}

class SaleServer : public TradeTest {
protected:
    void SetUp() override {
        TradeTest::SetUp();
        if (HasFatalFailure()) return;
        emptySaleCategories();
        board_ = CDlgSale::GetInstance();
        packet_ = CDlgSalePacket::GetInstance();
        setMoney(0);
    }
    void TearDown() override {
        closeAllBoxes();
        CDlgSale::Destroy();
        CDlgSalePacket::Destroy();
        CDlgEquip::Destroy();
        emptySaleCategories();
        TradeTest::TearDown();
    }
    static void setMoney(uint32_t gold) { CDlgEquip::GetInstance()->getPlayerData()->dwGold = int32_t(gold); }

    // The world population's scenario up to both players in view: Bo (21)
    // and Cy (22) with the sample goods of their packets.
    void playersInView() {
        testserver::Scenario scenario;
        loadScenario("population.scn", scenario);
        ASSERT_FALSE(HasFatalFailure());
        size_t next = 0;
        playScenarioTo(scenario, next, "world-entered");
        ASSERT_FALSE(HasFatalFailure());
        playScenarioTo(scenario, next, "players-in-view");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(pollUntil([] { return saleCategory(6).goods.size() == 1 && saleCategory(4).goods.size() == 1; }));
    }
    void click(vexel::engine::Widget* widget) {
        ASSERT_EQ(board_->ProcessMsg(widgetEvent(vexel::engine::GUIEVENT_MOUSECLICK, widget)),
                  vexel::engine::kDlgHandled);
    }
    // A record through the server, and the client polled until it shows.
    void sendUntil(const std::string& line, const std::function<bool()>& done) {
        send(line);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(pollUntil(done)) << line;
    }
    // The request 314 the board sends for a good.
    static std::vector<uint8_t> buyRequest(uint32_t seller, uint32_t item, uint8_t slot, uint16_t count,
                                           uint16_t endureMax, uint32_t price) {
        std::vector<uint8_t> out = {uint8_t(314 & 0xFF), uint8_t(314 >> 8)};
        le32(out, seller);
        le32(out, item);
        out.push_back(slot);
        le16(out, count);
        le16(out, endureMax);
        out.resize(out.size() + 48, 0);
        le32(out, price);
        return out;
    }

    CDlgSale* board_ = nullptr;
    CDlgSalePacket* packet_ = nullptr;
};

TEST_P(SaleServer, PlayersInViewListTheirGoodsAndAReappearanceReplacesThem) {
    playersInView();
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        int32_t category;
        uint32_t seller, slot, item, price;
    } filed[] = {{0, 21, 0, kSaleSword, 2000}, {1, 22, 0, kSaleHelm, 900}, {2, 21, 1, kSmallPill, 50},
                 {2, 22, 3, kSaleBigPill, 80},       {4, 21, 2, kSaleOre, 30},     {6, 22, 5, kSaleRuby, 600}};
    for (const auto& f : filed) {
        const auto& goods = saleCategory(f.category).goods;
        auto found = goods.find(ItemSaleClient::keyOf(f.seller, f.slot));
        ASSERT_NE(found, goods.end()) << f.item;
        EXPECT_EQ(found->second.itemId, f.item);
        EXPECT_EQ(found->second.price, f.price);
        EXPECT_EQ(std::string(found->second.sellerName), f.seller == 21 ? "Bo" : "Cy");
    }
    EXPECT_EQ(saleCategory(2).goods.size(), 2u);
    EXPECT_TRUE(saleCategory(3).goods.empty() && saleCategory(5).goods.empty() && saleCategory(7).goods.empty());

    // The board lists a category in name order: the big pill's name sorts
    // before the small pill's.
    board_->selectType(2);
    EXPECT_EQ(board_->nameLabel(0)->getCaption(), "\xc3\xfb\xb3\xc6: " + saleItemName(kSaleBigPill));
    EXPECT_EQ(board_->rowSeller(0), "Cy");
    EXPECT_EQ(board_->rowSeller(1), "Bo");
    EXPECT_EQ(board_->pageLabel()->getCaption(), "/1");

    // Bo's sword is requested, so the records hold it too.
    setMoney(5000);
    board_->selectType(0);
    click(board_->buyButton(0));
    answerOldestBox();
    EXPECT_EQ(nextRecord(Role::Game), buyRequest(21, kSaleSword, 0, 4800, 5000, 2000));
    ASSERT_EQ(saleCategory(7).goods.count(ItemSaleClient::keyOf(21, 0)), 1u);

    board_->selectType(2);
    EXPECT_FALSE(board_->refreshButton()->isEnabled());
    // Bo comes again with one good left in another slot: all of his goods
    // go, in every category and the records; Cy's stay.
    const std::vector<uint8_t> left = saleRecord(kSmallPill, 6, 3, 40);
    sendUntil("send game OTHER_APPEAR id_key=21 dbid=21 name=\"Bo\" level=9 grid_x=6 grid_y=4 dest_x=6 dest_y=4 "
              "stall_bytes=" + std::to_string(left.size()) + " tail=\"" + saleTail(left) + "\"",
              [] { return saleCategory(2).goods.count(ItemSaleClient::keyOf(21, 6)) == 1; });
    EXPECT_TRUE(saleCategory(0).goods.empty());
    EXPECT_TRUE(saleCategory(4).goods.empty());
    EXPECT_TRUE(saleCategory(7).goods.empty()) << "the records lose the seller's goods too";
    EXPECT_EQ(saleCategory(2).goods.count(ItemSaleClient::keyOf(21, 1)), 0u);
    EXPECT_EQ(saleCategory(2).goods.count(ItemSaleClient::keyOf(22, 3)), 1u);
    EXPECT_EQ(saleCategory(6).goods.size(), 1u);
    EXPECT_TRUE(board_->refreshButton()->isEnabled()) << "the shown category changed";
}

TEST_P(SaleServer, ABuyInPriceOrderGreysTheRowAnswersGreenAndKeepsTheRecord) {
    playersInView();
    ASSERT_FALSE(HasFatalFailure());
    setMoney(1000);
    board_->selectType(2);
    click(board_->sortBox(OneTypeItemSaleMap::kOrderPrice));
    EXPECT_TRUE(board_->sortBox(OneTypeItemSaleMap::kOrderPrice)->isChecked());
    EXPECT_FALSE(board_->sortBox(OneTypeItemSaleMap::kOrderName)->isChecked());
    ASSERT_EQ(board_->rowSeller(1), "Cy");

    // Cy's big pills at 80: the question names price and item.
    click(board_->buyButton(1));
    char question[128];
    std::snprintf(question, sizeof question,
                  "\xc8\xb7\xb6\xa8\xb9\xba\xc2\xf2\xca\xdb\xbc\xdb\xce\xaa%d\xb5\xc4\"%s\"\xc2\xf0?", 80,
                  saleItemName(kSaleBigPill).c_str());
    EXPECT_EQ(boxTexts(), std::vector<std::u16string>{saleWide(question)});
    const int64_t before = std::time(nullptr);
    answerOldestBox();
    const int64_t after = std::time(nullptr);
    EXPECT_EQ(nextRecord(Role::Game), buyRequest(22, kSaleBigPill, 3, 2, 20, 80));

    // Requested: the row greys at once and cannot be bought again; the good
    // leaves its category but stays in the shown view until the next sort.
    for (vexel::engine::Widget* label : {board_->nameLabel(1), board_->priceLabel(1), board_->dateLabel(1)})
        EXPECT_EQ(saleColourOf(label), kSaleGrey);
    EXPECT_FALSE(board_->buyButton(1)->isEnabled());
    EXPECT_FALSE(board_->greenText(1)->isShown());
    EXPECT_TRUE(board_->buyButton(0)->isEnabled());
    EXPECT_EQ(saleCategory(2).goods.count(ItemSaleClient::keyOf(22, 3)), 0u);
    EXPECT_EQ(board_->rowSeller(1), "Cy");
    const ItemSaleClient& record = saleCategory(7).goods.at(ItemSaleClient::keyOf(22, 3));
    EXPECT_EQ(record.state, ItemSaleClient::kRequested);
    EXPECT_GE(record.recordTime, before);
    EXPECT_LE(record.recordTime, after);
    const int64_t requested = record.recordTime;

    // The answer: green in the row (price order changes only the look), the
    // record sold with the request's time.
    sendUntil("send game SALE_BUY_ANSWER seller=22 slot=3", [] {
        return saleCategory(7).goods.at(ItemSaleClient::keyOf(22, 3)).state == ItemSaleClient::kSold;
    });
    EXPECT_EQ(saleColourOf(board_->nameLabel(1)), kSaleGreen);
    EXPECT_TRUE(board_->greenText(1)->isShown());
    EXPECT_FALSE(board_->buyButton(1)->isEnabled());
    EXPECT_EQ(saleColourOf(board_->nameLabel(0)), kSaleWhite);

    // The next sort drops it from the category's rows.
    click(board_->sortBox(OneTypeItemSaleMap::kOrderPrice));
    EXPECT_EQ(board_->rowSeller(0), "Bo");
    EXPECT_FALSE(board_->buyButton(1)->isShown());
    EXPECT_FALSE(board_->greenText(1)->isShown());

    // The records category shows it, sold, with the time of the request.
    click(board_->typeBox(kSaleRecords));
    EXPECT_TRUE(board_->typeBox(kSaleRecords)->isChecked());
    EXPECT_FALSE(board_->typeBox(2)->isChecked());
    EXPECT_EQ(board_->rowSeller(0), "Cy");
    EXPECT_EQ(saleColourOf(board_->nameLabel(0)), kSaleGreen);
    EXPECT_EQ(saleCategory(7).goods.at(ItemSaleClient::keyOf(22, 3)).recordTime, requested);
}

TEST_P(SaleServer, TooLittleMoneyShowsTheShortfallAndSendsNothing) {
    playersInView();
    ASSERT_FALSE(HasFatalFailure());
    setMoney(60);
    board_->selectType(2);
    board_->selectSort(OneTypeItemSaleMap::kOrderPrice);
    click(board_->buyButton(1));
    EXPECT_EQ(boxTexts(), std::vector<std::u16string>{saleWide("\xbb\xb9\xb2\xee" "20\xbf\xe9\xc7\xae~~~")});
    answerOldestBox();
    expectNothingSent();
    EXPECT_TRUE(saleCategory(7).goods.empty());
    EXPECT_TRUE(board_->buyButton(1)->isEnabled());
}

TEST_P(SaleServer, ItemsGoIntoThePacketFromInventoryAndEquipmentAndComeBack) {
    enterWorld(false);
    ASSERT_FALSE(HasFatalFailure());
    sendBytes(Role::Game, inventoryRecord({record(0, kStone, 15), record(1, kCharm, 1)}));
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(1)->_nID == kCharm; }));
    packet_->CDlgBase::Show(true, false);

    // An inventory slot dropped on packet slot 2: the price box, then 321.
    EXPECT_EQ(packet_->ProcessMsg(dragEvent(item_->getCellWidget(), 1, packet_->getCell(), 2)),
              vexel::engine::kDlgHandled);
    ASSERT_TRUE(CInputBox::IsShow());
    CInputBox::GetInstance()->getEdit()->setText("250");
    CInputBox::GetInstance()->m_funcOnOk.call();
    CInputBox::Hide();
    expectFromClient("expect game SALE_PUT price=250 from_type=1 from_index=1 slot=2");

    // An equipment part: its part number is the source index.
    vexel::engine::GUI_cell* helm = CDlgEquip::GetInstance()->getCell(0);
    ASSERT_NE(helm, nullptr);
    EXPECT_EQ(packet_->ProcessMsg(dragEvent(helm, 0, packet_->getCell(), 5)), vexel::engine::kDlgHandled);
    packet_->sendPutWithPrice("70");
    CInputBox::Hide();
    expectFromClient("expect game SALE_PUT price=70 from_type=0 from_index=0 slot=5");

    // A packet slot dropped on the inventory asks it back.
    EXPECT_EQ(item_->ProcessMsg(dragEvent(packet_->getCell(), 4, item_->getCellWidget(), 7)),
              vexel::engine::kDlgHandled);
    expectFromClient("expect game SALE_TAKE_BACK slot=4");
}

TEST_P(SaleServer, SwapsFillTheOwnPacketFromInventoryAndTheSecondEquipmentPage) {
    enterWorld(false);
    ASSERT_FALSE(HasFatalFailure());
    sendBytes(Role::Game, inventoryRecord({record(0, kStone, 15), record(1, kCharm, 1)}));
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(1)->_nID == kCharm; }));
    auto swap = [&](int fromType, int fromIndex, const std::vector<uint8_t>& sale, const std::function<bool()>& done) {
        sendUntil("send game SALE_SWAP id_key=11 id_index=1 from_type=" + std::to_string(fromType) +
                      " from_index=" + std::to_string(fromIndex) + " tail=\"" + saleTail(sale) + "\"",
                  done);
    };

    // Into an empty slot: the inventory slot empties.
    swap(1, 0, saleRecord(kStone, 2, 15, 250), [&] { return packet_->getSlot(2)->_nID == kStone; });
    EXPECT_EQ(packet_->getSlot(2)->_nPrice, 250u);
    EXPECT_EQ(packet_->getSlot(2)->_wCountOrEndure, 15u);
    EXPECT_EQ(packet_->getSlot(2)->_cSlot, 2u);
    EXPECT_EQ(item_->getItem(0)->_nID, 0u);
    EXPECT_NE(packet_->getCell()->getItem(2), nullptr);

    // From a filled slot onto a filled one: the two change places and the
    // packet slot takes the new price.
    swap(1, 1, saleRecord(kCharm, 2, 1, 99), [&] { return packet_->getSlot(2)->_nID == kCharm; });
    EXPECT_EQ(packet_->getSlot(2)->_nPrice, 99u);
    EXPECT_EQ(item_->getItem(1)->_nID, kStone);
    EXPECT_EQ(item_->getItem(1)->_cSlot, 1u);
    EXPECT_EQ(item_->getItem(1)->_wCountOrEndure, 15u);

    // The second equipment page: part 2 is equipment slot 14.
    CDlgEquip* equip = CDlgEquip::GetInstance();
    equip->getPlayerData()->equipSet = 1;
    *equip->getEquipItem(14) = record(14, kSword, 1);
    *equip->getEquipItem(2) = record(2, kSaleHelm, 1);
    swap(0, 2, saleRecord(kSword, 5, 1, 700), [&] { return packet_->getSlot(5)->_nID == kSword; });
    EXPECT_EQ(equip->getEquipItem(14)->_nID, 0u);
    EXPECT_EQ(equip->getEquipItem(2)->_nID, kSaleHelm) << "the first page's part stays";
    EXPECT_EQ(packet_->getSlot(5)->_nPrice, 700u);

    // Back out of the packet onto an empty inventory slot: the item comes
    // back into that slot, as it was in the packet.
    swap(1, 0, saleRecord(kCharm, 2, 1, 0), [&] { return packet_->getSlot(2)->_nID == 0u; });
    EXPECT_EQ(packet_->getSlot(2)->_cSlot, 0u);
    EXPECT_EQ(packet_->getCell()->getItem(2), nullptr);
    EXPECT_EQ(item_->getItem(0)->_nID, kCharm);
    EXPECT_EQ(item_->getItem(0)->_cSlot, 0u);
    EXPECT_EQ(item_->getItem(0)->_wCountOrEndure, 1u);
    // And the sword back onto its equipment part of the second page.
    swap(0, 2, saleRecord(kSword, 5, 1, 0), [&] { return packet_->getSlot(5)->_nID == 0u; });
    EXPECT_EQ(equip->getEquipItem(14)->_nID, kSword);
    EXPECT_EQ(equip->getEquipItem(14)->_cSlot, 14u);
    EXPECT_EQ(equip->getEquipItem(2)->_nID, kSaleHelm);
}

TEST_P(SaleServer, TheListSalesAndMovesOfTheOwnPacket) {
    enterWorld(false);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<uint8_t> list = saleJoined({saleRecord(kStone, 1, 5, 10), saleRecord(kCharm, 6, 1, 20)});
    sendUntil("send game SALE_LIST length=" + std::to_string(list.size()) + " tail=\"" + saleTail(list) + "\"",
              [&] { return packet_->getSlot(6)->_nID == kCharm; });
    EXPECT_EQ(packet_->getSlot(1)->_nID, kStone);
    EXPECT_EQ(packet_->getSlot(1)->_nPrice, 10u);

    // A sale empties its slot.
    sendUntil("send game SALE_COUNT slot=1", [&] { return packet_->getSlot(1)->_nID == 0u; });
    // The own move swaps the slots.
    sendUntil("send game SALE_MOVE id_key=11 id_index=1 from=6 to=0", [&] { return packet_->getSlot(0)->_nID == kCharm; });
    EXPECT_EQ(packet_->getSlot(0)->_cSlot, 0u);
    EXPECT_EQ(packet_->getSlot(6)->_nID, 0u);
    EXPECT_EQ(packet_->getSlot(6)->_cSlot, 6u);

    // A new list replaces the packet; a cut last record keeps those before.
    std::vector<uint8_t> cut = saleJoined({saleRecord(kSaleOre, 3, 9, 5), saleRecord(kSaleRuby, 4, 1, 6)});
    cut.pop_back();
    sendUntil("send game SALE_LIST length=" + std::to_string(cut.size()) + " tail=\"" + saleTail(cut) + "\"",
              [&] { return packet_->getSlot(3)->_nID == kSaleOre; });
    EXPECT_EQ(packet_->getSlot(0)->_nID, 0u);
    EXPECT_EQ(packet_->getSlot(4)->_nID, 0u);
}

TEST_P(SaleServer, AnotherPlayersMovesAndSwapsGoToTheBoard) {
    playersInView();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<uint8_t> own = saleRecord(kStone, 1, 5, 10);
    sendUntil("send game SALE_LIST length=" + std::to_string(own.size()) + " tail=\"" + saleTail(own) + "\"",
              [&] { return packet_->getSlot(1)->_nID == kStone; });

    // Bo moves his pills (slot 1) onto his ore (slot 2).
    sendUntil("send game SALE_MOVE id_key=21 from=1 to=2",
              [] { return saleCategory(2).goods.count(ItemSaleClient::keyOf(21, 2)) == 1; });
    EXPECT_EQ(saleCategory(4).goods.count(ItemSaleClient::keyOf(21, 1)), 1u);
    EXPECT_EQ(packet_->getSlot(1)->_nID, kStone) << "the own packet stays";
    EXPECT_EQ(packet_->getSlot(2)->_nID, 0u);

    // Cy puts a ruby into slot 7: filed on the board, not in the packet.
    sendUntil("send game SALE_SWAP id_key=22 from_type=1 from_index=3 tail=\"" +
                  saleTail(saleRecord(kSaleRuby, 7, 1, 650)) + "\"",
              [] { return saleCategory(6).goods.count(ItemSaleClient::keyOf(22, 7)) == 1; });
    EXPECT_EQ(saleCategory(6).goods.at(ItemSaleClient::keyOf(22, 7)).price, 650u);
    EXPECT_EQ(packet_->getSlot(7)->_nID, 0u);
}

TEST_P(SaleServer, SlotsOutsideThePacketAreRefusedBeforeAnythingChanges) {
    enterWorld(false);
    ASSERT_FALSE(HasFatalFailure());
    sendBytes(Role::Game, inventoryRecord({record(0, kStone, 15)}));
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(0)->_nID == kStone; }));
    const std::vector<uint8_t> list = saleRecord(kCharm, 3, 1, 20);
    ASSERT_EQ(consume(saleJoined({message(294, {uint8_t(list.size()), 0}), list})), 0);

    auto swap = [](uint8_t fromType, uint8_t fromIndex, const std::vector<uint8_t>& sale) {
        std::vector<uint8_t> out = message(320, {0, 0, 0, 0});
        le32(out, 11);
        le32(out, 1);
        out.insert(out.end(), {fromType, fromIndex});
        out.insert(out.end(), sale.begin(), sale.end());
        return out;
    };
    auto move = [](uint8_t from, uint8_t to) {
        std::vector<uint8_t> out = message(417, {});
        le32(out, 11);
        le32(out, 1);
        out.insert(out.end(), {0, 0, 0, 0, from, to});
        return out;
    };
    const std::vector<uint8_t> eight = saleRecord(kStone, 8, 1, 5);
    const struct {
        const char* what;
        std::vector<uint8_t> record;
    } cases[] = {
        {"a list with slot 8", saleJoined({message(294, {uint8_t(list.size() + eight.size()), 0}), list, eight})},
        {"a list longer than its record", saleJoined({message(294, {200, 0}), list})},
        {"a swap into slot 8", swap(1, 0, eight)},
        {"a swap into slot 255", swap(1, 0, saleRecord(kStone, 255, 1, 5))},
        {"a swap from inventory slot 200", swap(1, 200, saleRecord(kStone, 2, 1, 5))},
        {"a swap from equipment part 30", swap(0, 30, saleRecord(kStone, 2, 1, 5))},
        {"a swap from the bank", swap(2, 0, saleRecord(kStone, 2, 1, 5))},
        {"a swap whose item is cut", swap(1, 0, std::vector<uint8_t>(eight.begin(), eight.end() - 1))},
        {"a sale of slot 8", message(324, {8})},
        {"a sale of slot 255", message(324, {255})},
        {"a move from slot 8", move(8, 0)},
        {"a move to slot 255", move(3, 255)},
        {"a short move", message(417, {11, 0, 0, 0})},
    };
    std::array<tarrow::ItemSaleInfo, CDlgSalePacket::kSlots> before{};
    for (int32_t i = 0; i < CDlgSalePacket::kSlots; ++i) before[size_t(i)] = *packet_->getSlot(i);
    for (const auto& c : cases) {
        EXPECT_EQ(consume(c.record), -1) << c.what;
        for (int32_t i = 0; i < CDlgSalePacket::kSlots; ++i)
            EXPECT_EQ(std::memcmp(packet_->getSlot(i), &before[size_t(i)], sizeof before[0]), 0) << c.what << " " << i;
        EXPECT_EQ(item_->getItem(0)->_nID, kStone) << c.what;
    }
    EXPECT_EQ(packet_->getSlot(8), nullptr);
    EXPECT_EQ(packet_->getSlot(-1), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Headless, SaleServer, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
