// The player trade against the protocol test server: the sample scenario
// trade.scn (the road's last step: items, gold and a pet traded with both
// confirmations), the withdrawals of the confirmations, the refusals of
// the offer, closing mid-trade, the other side's goods and the records
// whose slots or lengths do not fit.
#include "TradeFixture.h"

namespace ferro::test {
namespace {

using testserver::Role;
using vexel::engine::GuiQueuedEvent;

class PlayerTrade : public TradeTest {
protected:
    void SetUp() override {
        TradeTest::SetUp();
        if (HasFatalFailure()) return;
        trade_ = CDlgTradePlayer::GetInstance();
    }
    // Plays trade.scn up to a mark.
    void playTo(const std::string& mark) {
        if (scenario_.steps.empty()) loadScenario("trade.scn", scenario_);
        if (HasFatalFailure()) return;
        playScenarioTo(scenario_, step_, mark);
    }
    // A trade opened with Bo without the request box.
    void openTrade() {
        enterWorld();
        if (!HasFatalFailure()) startTrade();
    }
    // Both goods confirmed by the server.
    void confirmBothGoods() {
        send("send game TRADE_CONFIRM_GOODS id_key=11 id_index=1 flag=1");
        send("send game TRADE_CONFIRM_GOODS id_key=21 flag=1");
        ASSERT_TRUE(pollUntil([&] { return trade_->ownGoodsConfirmed() && trade_->targetGoodsConfirmed(); }));
    }
    std::string cellCount(vexel::engine::GUI_cell* cell, int32_t index) {
        vexel::engine::GUI_cell_data* shown = cell->getItem(index);
        if (shown == nullptr || shown->getCountLabel() == nullptr) return "(none)";
        return shown->getCountLabel()->getCaption();
    }
    static void placeRoot(vexel::engine::CDlgBase* dialog, int32_t x, int32_t y) {
        vexel::engine::GUI_window* root = dialog->getRootWindow();
        const vexel::engine::GuiRect rect = root->getRect();
        root->setRect(x, y, rect.w, rect.h);
    }
    std::pair<int32_t, int32_t> centreOf(vexel::engine::GUI_cell* grid, int32_t cell) {
        const vexel::engine::GuiRect screen = grid->getScreenRect();
        const vexel::engine::GuiRect slot = grid->slotRect(cell);
        return {screen.x + slot.x + slot.w / 2, screen.y + slot.y + slot.h / 2};
    }
    void dragMouse(std::pair<int32_t, int32_t> from, std::pair<int32_t, int32_t> to) {
        const auto [x0, y0] = from;
        const auto [x1, y1] = to;
        step();
        mouse(platform::WM_MOUSEMOVE, 0, x0, y0);
        mouse(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, x0, y0);
        mouse(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, (x0 + x1) / 2, (y0 + y1) / 2);
        mouse(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, x1, y1);
        mouse(platform::WM_LBUTTONUP, 0, x1, y1);
        step();
    }
    int32_t process(const GuiQueuedEvent& event) { return trade_->ProcessMsg(event); }
    void click(vexel::engine::Widget* widget) { process(widgetEvent(vexel::engine::GUIEVENT_MOUSECLICK, widget)); }

    CDlgTradePlayer* trade_ = nullptr;
    testserver::Scenario scenario_;
    size_t step_ = 0;
};

TEST_P(PlayerTrade, TheRoadsTradeOfItemsGoldAndAPetWithBothConfirmations) {
    playTo("world-entered");
    ASSERT_TRUE(pollUntil([&] { return item_->getGold() == 1000 && item_->getItem(2)->_nID == 706; }));
    // The pet list after the entry (which empties it): the wolf, selected.
    setPet(1, pet(1, 2, "Grey"));
    selectPet(1);

    // Bo asks; the box is the trade's; the user accepts.
    playTo("trade-asked");
    ASSERT_TRUE(pollUntil([&] { return vexel::engine::CMsgBox::openCount() == 1; }));
    EXPECT_EQ(trade_->getRequestBox(), vexel::engine::CMsgBox::openBoxes().front());
    answerOldestBox();
    playTo("trade-started");
    ASSERT_TRUE(pollUntil([&] { return CDlgTradePlayer::IsShow(); }));
    EXPECT_TRUE(user()->isTrading());
    EXPECT_TRUE(CDlgItem::IsShow()) << "the inventory stands beside the trade";
    EXPECT_TRUE(petBusy()) << "the pet list is busy while the trade is shown";
    EXPECT_EQ(trade_->getTitle()->getCaption(), formatted("TRADEPLAYER_TITLE", "Bo"));
    EXPECT_EQ(trade_->getTargetMPID(), vexel::kernel::rvMPID(kBoKey, 0));
    EXPECT_FALSE(trade_->getOkButton()->isEnabled());

    // The stones and the charm dragged with the mouse onto the own cells, the
    // wolf dropped from the pet list's row onto the own pet cell.
    placeRoot(item_, 10, 10);
    placeRoot(trade_, 300, 10);
    dragMouse(centreOf(item_->getCellWidget(), 0), centreOf(trade_->getOwnItemCell(), 0));
    dragMouse(centreOf(item_->getCellWidget(), 1), centreOf(trade_->getOwnItemCell(), 1));
    EXPECT_EQ(process(dragEvent(petRow(), 0, trade_->getOwnPetCell(), 0)), vexel::engine::kDlgHandled);
    playTo("own-goods");
    ASSERT_TRUE(pollUntil([&] { return trade_->ownPet(0) == 1; }));
    EXPECT_EQ(trade_->ownSlot(0), 0);
    EXPECT_EQ(trade_->ownSlot(1), 1);
    EXPECT_TRUE(item_->isSlotLocked(0));
    EXPECT_TRUE(item_->isSlotLocked(1));
    EXPECT_FALSE(item_->isSlotLocked(2));
    EXPECT_TRUE(petLocked(1));
    EXPECT_EQ(cellCount(trade_->getOwnItemCell(), 0), "15");
    EXPECT_TRUE(trade_->getOwnItemCell()->isLocked(0)) << "an offered item carries the lock mark";
    EXPECT_NE(trade_->getOwnPetCell()->getItem(0), nullptr);

    // Bo's pills, dragon and gold.
    playTo("other-goods");
    ASSERT_TRUE(pollUntil([&] { return trade_->getTargetGold() == 500; }));
    EXPECT_EQ(trade_->targetItem(0)->_nID, 101u);
    EXPECT_EQ(trade_->targetItem(0)->_wCountOrEndure, 3);
    EXPECT_EQ(cellCount(trade_->getTargetItemCell(), 0), "3");
    EXPECT_EQ(trade_->targetPet(0)->_nMobID.get(), 6);
    EXPECT_EQ(trade_->targetPet(0)->_cPos, 7);
    EXPECT_NE(trade_->getTargetPetCell()->getItem(0), nullptr);
    EXPECT_EQ(trade_->getTargetGoldEdit()->getCaption(), "500");
    EXPECT_EQ(scriptLog(), (std::vector<std::string>{"PlayerTradePet 0 7 1"}));

    // The own gold typed and confirmed with Enter; the server echoes it.
    trade_->getOwnGoldEdit()->setText("250");
    trade_->onGoldEntered();
    playTo("gold-set");
    ASSERT_TRUE(pollUntil([&] { return trade_->getOwnGold() == 250; }));

    // The goods check box: the 24-byte confirmation; the tick comes back
    // with the server's answer for each side, then the ok button opens.
    click(trade_->getGoodsCheck());
    EXPECT_FALSE(trade_->getGoodsCheck()->isChecked()) << "the tick waits for the server";
    playTo("goods-confirmed");
    ASSERT_TRUE(pollUntil([&] { return trade_->targetGoodsConfirmed() != 0; }));
    EXPECT_TRUE(trade_->getGoodsCheck()->isChecked());
    EXPECT_EQ(trade_->getGoodsCheck()->getCaption(), keyText("TRADE_GOODS_CONFIRMED"));
    EXPECT_EQ(trade_->getTargetGoodsLabel()->getCaption(), keyText("TRADE_GOODS_CONFIRMED"));
    int32_t r, g, b, a;
    trade_->getTargetGoodsLabel()->getTextColor(r, g, b, a, 0);
    EXPECT_EQ(std::vector<int32_t>({r, g, b, a}), std::vector<int32_t>({0, 255, 0, 255}));
    ASSERT_TRUE(trade_->getOkButton()->isEnabled());

    click(trade_->getOkButton());
    playTo("both-confirmed");
    ASSERT_TRUE(pollUntil([&] { return trade_->targetConfirmed() != 0; }));
    EXPECT_FALSE(trade_->getOkButton()->isEnabled()) << "the own ok is given";
    EXPECT_EQ(trade_->getTargetOkLabel()->getCaption(), keyText("TRADE_CONFIRMED"));

    // The end: the window resets and hides without a cancel, every lock is
    // released, and the inventory follows the server's item messages.
    playTo("trade-ended");
    ASSERT_TRUE(pollUntil([&] { return item_->getGold() == 1250 && item_->getItem(3)->_nID == 101u; }));
    EXPECT_FALSE(CDlgTradePlayer::IsShow());
    EXPECT_FALSE(user()->isTrading());
    EXPECT_FALSE(petBusy());
    EXPECT_FALSE(petLocked(1));
    for (uint8_t slot : {0, 1, 2, 3}) EXPECT_FALSE(item_->isSlotLocked(slot)) << int(slot);
    EXPECT_EQ(item_->getItem(0)->_nID, 0u);
    EXPECT_EQ(item_->getItem(1)->_nID, 0u);
    EXPECT_EQ(trade_->ownSlot(0), CDlgTradePlayer::kEmpty);
    EXPECT_EQ(trade_->targetItem(0)->_nID, 0u);
    EXPECT_EQ(trade_->getTargetGold(), 0u);
    EXPECT_EQ(trade_->getOwnGoldEdit()->getCaption(), "0");
    EXPECT_EQ(trade_->getOwnItemCell()->getItem(0), nullptr);
    EXPECT_EQ(scriptLog(), (std::vector<std::string>{"clearTradeItemDlg"}));
    expectNothingSent();
}

TEST_P(PlayerTrade, ChangingTheGoldAfterBothGoodsConfirmationsWithdrawsBoth) {
    openTrade();
    sendBytes(Role::Game, inventoryRecord({record(0, kStone, 5)}));
    offerOwn(0, 0);
    confirmBothGoods();
    ASSERT_TRUE(trade_->getGoodsCheck()->isChecked());
    ASSERT_TRUE(trade_->getOkButton()->isEnabled());

    // Bo changes his gold: both goods confirmations go, the own check box
    // is cleared with the 3-byte form.
    send("send game TRADE_GOLD id_key=21 gold=70");
    ASSERT_TRUE(pollUntil([&] { return trade_->getTargetGold() == 70; }));
    expectFromClient("expect game TRADE_GOODS_CLEAR");
    EXPECT_EQ(trade_->ownGoodsConfirmed(), 0);
    EXPECT_EQ(trade_->targetGoodsConfirmed(), 0);
    EXPECT_FALSE(trade_->getGoodsCheck()->isChecked());
    EXPECT_EQ(trade_->getGoodsCheck()->getCaption(), keyText("TRADE_GOODS_NOT_CONFIRM"));
    EXPECT_EQ(trade_->getTargetGoodsLabel()->getCaption(), keyText("TRADE_GOODS_NOT_CONFIRM"));
    EXPECT_EQ(trade_->getTargetOkLabel()->getCaption(), keyText("TRADE_NOT_CONFIRM"));
    int32_t r, g, b, a;
    trade_->getTargetOkLabel()->getTextColor(r, g, b, a, 0);
    EXPECT_EQ(std::vector<int32_t>({r, g, b, a}), std::vector<int32_t>({255, 0, 0, 255}));
    EXPECT_FALSE(trade_->getOkButton()->isEnabled());

    // The own gold edit confirmed with the same amount sends nothing; a new
    // amount goes out once.
    trade_->getOwnGoldEdit()->setText("0");
    trade_->onGoldEntered();
    trade_->getOwnGoldEdit()->setText("40");
    trade_->onGoldEntered();
    trade_->onGoldEntered();
    expectFromClient("expect game TRADE_OFFER_GOLD gold=40");
    expectNothingSent();
}

TEST_P(PlayerTrade, OffersOntoTakenSlotsAFullTradeAndAnItemOfferedTwice) {
    openTrade();
    std::vector<tarrow::Item> items;
    for (uint8_t slot = 0; slot < 14; ++slot) items.push_back(record(slot, kStone, 1));
    items.push_back(record(14, 706, 1));
    sendBytes(Role::Game, inventoryRecord(items));
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(14)->_nID == 706u; }));
    offerOwn(0, 0);

    // Onto the taken slot 0: the first free one, 1.
    trade_->addItem(1, 0);
    expectFromClient("expect game TRADE_OFFER_ITEM inventory=1 slot=1");
    // The offered item again.
    clearShownTexts();
    trade_->addItem(0, 5);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{keyText("TRADEPLAYER_ITEM_IN_SLOT")}));
    // An item without the trade flag, and one the scripts keep.
    clearShownTexts();
    trade_->addItem(14, 5);
    run("CallBack.canItemTrade = function() return false end");
    trade_->addItem(2, 5);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{keyText("STRING_CANNOT_TRADE"), keyText("STRING_CANNOT_TRADE")}));
    run("CallBack.canItemTrade = function() return true end");

    // All twelve slots taken.
    for (uint8_t slot = 1; slot < 12; ++slot) offerOwn(slot, slot);
    clearShownTexts();
    trade_->addItem(12, 3);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{keyText("TRADE_TRADE_FULL")}));
    // An empty inventory slot sends nothing and says nothing.
    trade_->addItem(40, 3);
    EXPECT_EQ(shownTexts().size(), 1u);
    expectNothingSent();

    // An own item released outside every widget, and a right click on the
    // own pet cell's taken place: both ask the server to take them back.
    EXPECT_EQ(process(widgetEvent(vexel::engine::GUIEVENT_DESTROYDATA, trade_->getOwnItemCell(), 0, 4)),
              vexel::engine::kDlgHandled);
    expectFromClient("expect game TRADE_TAKE_ITEM slot=4");
    setPet(3, pet(3, 2, "Grey"));
    std::vector<uint8_t> addPet = message(183, {});
    le32(addPet, kAnnKey);
    le32(addPet, kAnnIndex);
    addPet.insert(addPet.end(), {3, 2});
    const auto* wolf = reinterpret_cast<const uint8_t*>(petList()->getPetDataPtr(3));
    addPet.insert(addPet.end(), wolf, wolf + sizeof(tarrow::PetData));
    sendBytes(Role::Game, addPet);
    ASSERT_TRUE(pollUntil([&] { return trade_->ownPet(2) == 3; }));
    EXPECT_TRUE(trade_->isPetOffered(3));
    process(widgetEvent(vexel::engine::GUIEVENT_MOUSERIGHTCLICK, trade_->getOwnPetCell(), 2));
    expectFromClient("expect game TRADE_TAKE_PET slot=2");
    // The server takes the pet and an item back: unlocked.
    send("send game TRADE_REMOVE_PET id_key=11 id_index=1 slot=2");
    send("send game TRADE_REMOVE_ITEM id_key=11 id_index=1 slot=4 inventory=4");
    ASSERT_TRUE(pollUntil([&] { return trade_->ownSlot(4) == CDlgTradePlayer::kEmpty; }));
    EXPECT_EQ(trade_->ownPet(2), CDlgTradePlayer::kEmpty);
    EXPECT_FALSE(petLocked(3));
    EXPECT_FALSE(item_->isSlotLocked(4));
    EXPECT_TRUE(item_->isSlotLocked(5));
}

TEST_P(PlayerTrade, ClosingMidTradeCancelsOnceAndTheEndNeverCancels) {
    openTrade();
    sendBytes(Role::Game, inventoryRecord({record(0, kStone, 5)}));
    offerOwn(0, 0);
    ASSERT_TRUE(item_->isSlotLocked(0));
    // The close button: the cancel, and the scripts' trade items cleared.
    trade_->onCloseClicked();
    EXPECT_FALSE(CDlgTradePlayer::IsShow());
    EXPECT_FALSE(CDlgItem::IsShow()) << "the inventory goes with the trade";
    expectFromClient("expect game TRADE_CANCEL");
    EXPECT_EQ(scriptLog(), (std::vector<std::string>{"clearTradeItemDlg"}));
    // Hidden once more: nothing, it is hidden already.
    trade_->Show(false, false);
    expectNothingSent();
    // The server ends the trade: reset without another cancel.
    send("send game TRADE_END");
    ASSERT_TRUE(pollUntil([&] { return !user()->isTrading(); }));
    EXPECT_FALSE(item_->isSlotLocked(0));
    expectNothingSent();

    // A new trade that the server ends while it is shown: no cancel either.
    send("send game TRADE_START id_key=21");
    ASSERT_TRUE(pollUntil([&] { return CDlgTradePlayer::IsShow() && user()->isTrading(); }));
    send("send game TRADE_END");
    ASSERT_TRUE(pollUntil([&] { return !CDlgTradePlayer::IsShow(); }));
    expectNothingSent();
}

TEST_P(PlayerTrade, AnOfferReplacedInItsCellIsUnlockedAndTheWorldsResetEndsTheOffers) {
    openTrade();
    sendBytes(Role::Game, inventoryRecord({record(0, kStone, 5), record(1, kStone, 7), record(2, kStone, 9)}));
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(2)->_nID == kStone; }));
    // Two items dropped on one empty cell before the first echo: the
    // server echoes both, the second replacing the first.
    offerOwn(0, 0);
    offerOwn(1, 0);
    EXPECT_FALSE(item_->isSlotLocked(0)) << "the first is no longer offered";
    EXPECT_TRUE(item_->isSlotLocked(1));
    send("send game TRADE_END");
    ASSERT_TRUE(pollUntil([&] { return !CDlgTradePlayer::IsShow(); }));
    for (int32_t slot : {0, 1}) EXPECT_FALSE(item_->isSlotLocked(slot)) << slot;

    // An offer made before the world was left ends with the world.
    send("send game TRADE_START id_key=21");
    ASSERT_TRUE(pollUntil([&] { return CDlgTradePlayer::IsShow(); }));
    offerOwn(2, 3);
    world().resetDialogs(true);
    EXPECT_EQ(trade_->ownSlot(3), CDlgTradePlayer::kEmpty);
    EXPECT_FALSE(trade_->isItemOffered(2));
    EXPECT_FALSE(CDlgTradePlayer::IsShow());
    expectNothingSent();
}

TEST_P(PlayerTrade, TheOtherSidesRemovedGoodsShowEmptyCells) {
    openTrade();
    tarrow::Item pills = record(4, kSmallPill, 3);
    uint8_t packed[tarrow::Item::kMaxPacked];
    const size_t n = tarrow::Item::pack(pills, packed, true);
    std::vector<uint8_t> add = message(177, {});
    for (uint32_t v : {kBoKey, 0u}) le32(add, v);
    add.insert(add.end(), {4, 2});
    le16(add, uint16_t(n));
    add.insert(add.end(), packed, packed + n);
    sendBytes(Role::Game, add);
    ASSERT_TRUE(pollUntil([&] { return trade_->targetItem(2)->_nID == kSmallPill; }));
    ASSERT_NE(trade_->getTargetItemCell()->getItem(2), nullptr);

    send("send game TRADE_REMOVE_ITEM id_key=21 slot=2 inventory=4");
    ASSERT_TRUE(pollUntil([&] { return trade_->targetItem(2)->_nID == CDlgTradePlayer::kEmpty; }));
    EXPECT_EQ(trade_->getTargetItemCell()->getItem(2), nullptr) << "an item id of 255 shows an empty cell";
    EXPECT_EQ(scriptLog(), (std::vector<std::string>{"delTradeTargetItem 2"}));

    std::vector<uint8_t> addPet = message(183, {});
    for (uint32_t v : {kBoKey, 0u}) le32(addPet, v);
    addPet.insert(addPet.end(), {9, 1});
    tarrow::PetData dragon = pet(9, 6, "Red");
    const auto* bytes = reinterpret_cast<const uint8_t*>(&dragon);
    addPet.insert(addPet.end(), bytes, bytes + sizeof dragon);
    sendBytes(Role::Game, addPet);
    ASSERT_TRUE(pollUntil([&] { return trade_->targetPet(1)->_nMobID.get() == 6; }));
    send("send game TRADE_REMOVE_PET id_key=21 slot=1");
    ASSERT_TRUE(pollUntil([&] { return trade_->targetPet(1)->_cPos == CDlgTradePlayer::kEmpty; }));
    EXPECT_EQ(trade_->getTargetPetCell()->getItem(1), nullptr);
    EXPECT_EQ(scriptLog(), (std::vector<std::string>{"PlayerTradePet 1 9 1", "PlayerTradePet 1 9 0"}));
}

// Records whose slot bytes or lengths do not fit are refused whole: nothing
// changes, nothing is locked, nothing is withdrawn.
TEST_P(PlayerTrade, RecordsWithSlotsOrLengthsOutsideTheirPlacesAreRefused) {
    openTrade();
    sendBytes(Role::Game, inventoryRecord({record(0, kStone, 5)}));
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(0)->_nID == kStone; }));
    confirmBothGoods();
    auto side = [](bool own) {
        std::vector<uint8_t> out;
        for (uint32_t v : {own ? kAnnKey : kBoKey, own ? kAnnIndex : 0u}) le32(out, v);
        return out;
    };
    struct Case {
        const char* what;
        uint16_t id;
        bool own;
        std::vector<uint8_t> body;
    };
    std::vector<uint8_t> longPet(sizeof(tarrow::PetData), 0);
    longPet[5] = 2;
    const std::vector<Case> cases = {
        {"own item into slot 12", 177, true, {0, 12, 0, 0}},
        {"other item into slot 200", 177, false, {0, 200, 0, 0}},
        {"an item longer than the record", 177, false, {0, 1, 40, 0, 1, 2, 3}},
        {"a record cut before its item length", 177, false, {0, 1}},
        {"own item taken from slot 12", 179, true, {12, 0}},
        {"other item taken from slot 255", 179, false, {255, 0}},
        {"own pet into slot 3", 183, true, {0, 3}},
        {"other pet into slot 3", 183, false, {0, 3}},
        {"a pet record cut short", 183, false, {0, 1, 1, 2, 3}},
        {"own pet taken from slot 3", 185, true, {3}},
        {"other pet taken from slot 9", 185, false, {9}},
        {"a confirmation without its flag", 189, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> record = message(c.id, side(c.own));
        record.insert(record.end(), c.body.begin(), c.body.end());
        if (c.id == 183 && c.body.size() == 2) record.insert(record.end(), longPet.begin(), longPet.end());
        uint32_t length = uint32_t(record.size());
        int32_t answer = 0;
        switch (c.id) {
            case 177: answer = trade_->OnA2CTradePlayerAddItem(nullptr, record.data(), length); break;
            case 179: answer = trade_->OnA2CTradePlayerRemoveItem(nullptr, record.data(), length); break;
            case 183: answer = trade_->OnA2CTradePlayerAddPet(nullptr, record.data(), length); break;
            case 185: answer = trade_->OnA2CTradePlayerRemovePet(nullptr, record.data(), length); break;
            default: answer = trade_->OnA2CTradePlayerConfirmGoods(nullptr, record.data(), length); break;
        }
        EXPECT_EQ(answer, -1);
        EXPECT_TRUE(trade_->ownGoodsConfirmed() && trade_->targetGoodsConfirmed()) << "nothing withdrawn";
        for (int32_t i = 0; i < CDlgTradePlayer::kItemSlots; ++i) EXPECT_EQ(trade_->ownSlot(i), 255) << i;
        EXPECT_FALSE(item_->isSlotLocked(0));
        EXPECT_FALSE(petLocked(0));
    }
    // An own pet the list does not hold: logged and refused.
    std::vector<uint8_t> missing = message(183, side(true));
    missing.insert(missing.end(), {6, 0});
    missing.insert(missing.end(), longPet.begin(), longPet.end());
    EXPECT_EQ(trade_->OnA2CTradePlayerAddPet(nullptr, missing.data(), uint32_t(missing.size())), -1);
    EXPECT_EQ(trade_->ownPet(0), CDlgTradePlayer::kEmpty);
    expectNothingSent();
}

INSTANTIATE_TEST_SUITE_P(Headless, PlayerTrade, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
