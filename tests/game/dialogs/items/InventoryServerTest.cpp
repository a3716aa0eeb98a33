// The inventory against the protocol test server: the records arrive on the
// game connection, and the moves the user drags in the headless frame go
// out as move requests that the server answers.
#include "InventoryFixture.h"

#include "engine/gui/textboxes/EditBox.h"
#include "game/net/ClientNetIO.h"
#include "tools/testserver/Scenario.h"

namespace ferro::test {
namespace {

using testserver::Role;

class InventoryServer : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        if (HasFatalFailure()) return;
        startServer();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CClientNetIO_M::GetInstance().ConnectToServer(kConnectGame, 0));
        ASSERT_FALSE(nextRecord(Role::Game).empty()) << "the game handshake";
    }

    // The centre of a cell of the grid, in the window's client pixels.
    std::pair<int32_t, int32_t> cellCentre(int32_t cell) {
        vexel::engine::GUI_cell* grid = item_->getCellWidget();
        const vexel::engine::GuiRect screen = grid->getScreenRect();
        const vexel::engine::GuiRect slot = grid->slotRect(cell);
        return {screen.x + slot.x + slot.w / 2, screen.y + slot.y + slot.h / 2};
    }
    // Presses on one cell, moves onto another and lets go there.
    void dragCell(int32_t from, int32_t to) {
        const auto [x0, y0] = cellCentre(from);
        const auto [x1, y1] = cellCentre(to);
        step();
        mouse(platform::WM_MOUSEMOVE, 0, x0, y0);
        mouse(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, x0, y0);
        mouse(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, (x0 + x1) / 2, (y0 + y1) / 2);
        mouse(platform::WM_MOUSEMOVE, platform::MK_LBUTTON, x1, y1);
        mouse(platform::WM_LBUTTONUP, 0, x1, y1);
        step();
    }
    std::string countShown(int32_t cell) {
        vexel::engine::GUI_cell_data* shown = item_->getCellWidget()->getItem(cell);
        if (shown == nullptr || shown->getCountLabel() == nullptr) return "(none)";
        return shown->getCountLabel()->getCaption();
    }
};

TEST_P(InventoryServer, EnteringWithFortyItemsThenMergingAndSplitting) {
    // The buff list grants 15 extra slots: a capacity of 45.
    setExtraSlots(15);
    std::vector<tarrow::Item> items = {record(0, kStone, 15), record(1, kStone, 18)};
    for (uint8_t slot = 2; slot < 28; ++slot) items.push_back(record(slot, kSmallPill, 1));
    for (uint8_t slot = 30; slot < 42; ++slot) items.push_back(record(slot, kSmallPill, 2));
    ASSERT_EQ(items.size(), 40u);
    sendBytes(Role::Game, inventoryRecord(items));
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(41)->_nID == kSmallPill; }));
    EXPECT_TRUE(item_->getPageTab(1)->isShown());
    EXPECT_FALSE(item_->getPageTab(2)->isShown());
    item_->setPage(1);
    EXPECT_EQ(item_->getCellWidget()->getCount(), 15);
    item_->setPage(0);

    item_->Show(true, false);
    // 15 onto 18 of at most 20: the move goes out whole, the server answers
    // by its rules.
    dragCell(0, 1);
    expectFromClient("expect game ITEM_MOVE_ASK source=0 target=1 count=0");
    send("send game ITEM_MOVE source=0 target=1 count=0");
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(1)->_wCountOrEndure == 20; }));
    EXPECT_EQ(item_->getItem(0)->_wCountOrEndure, 13);
    EXPECT_EQ(countShown(1), "20");
    EXPECT_EQ(countShown(0), "13");

    // With Shift held onto the empty cell 28: the input box asks, the test
    // answers 7.
    post(platform::WM_KEYDOWN, platform::VK_SHIFT);
    dragCell(1, 28);
    ASSERT_TRUE(CInputBox::IsShow());
    EXPECT_EQ(CInputBox::GetInstance()->getMaximum(), 20);
    CInputBox::GetInstance()->getEdit()->setText("7");
    CInputBox::GetInstance()->OnOk();
    post(platform::WM_KEYUP, platform::VK_SHIFT);
    expectFromClient("expect game ITEM_MOVE_ASK source=1 target=28 count=7");
    send("send game ITEM_MOVE source=1 target=28 count=7");
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(28)->_nID == kStone; }));
    EXPECT_EQ(item_->getItem(28)->_wCountOrEndure, 7);
    EXPECT_EQ(item_->getItem(1)->_wCountOrEndure, 13);
    EXPECT_EQ(countShown(28), "7");

    // The server's count and gold messages by their names.
    send("send game ITEM_COUNT reason=9 slot=28 count=4");
    send("send game ITEM_GOLD gold=1234567");
    ASSERT_TRUE(pollUntil([&] { return item_->getGold() == 1234567; }));
    EXPECT_EQ(item_->getItem(28)->_wCountOrEndure, 4);
    EXPECT_EQ(item_->getMoneyText()->getCaption(), "1,234,567");
}

TEST_P(InventoryServer, ADropOutsideEveryDialogAsksThenSendsTheDrop) {
    sendBytes(Role::Game, inventoryRecord({record(3, kStone, 5), record(4, kKeepsake, 1)}));
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(4)->_nID == kKeepsake; }));
    vexel::engine::GuiQueuedEvent dropped;
    dropped.Type = vexel::engine::GUIEVENT_DESTROYDATA;
    dropped.sender = item_->getCellWidget();
    dropped.Data2 = 4;
    EXPECT_EQ(item_->ProcessMsg(dropped), vexel::engine::kDlgHandled);
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0], text("ITEM_CAN_NOT_DROP")) << "a keepsake cannot be dropped";
    closeAllBoxes();

    dropped.Data2 = 3;
    EXPECT_EQ(item_->ProcessMsg(dropped), vexel::engine::kDlgHandled);
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0], text("STRING_ITEM_DROP"));
    answerOldestBox();
    expectFromClient("expect game ITEM_DROP slot=3");
}

TEST_P(InventoryServer, SlotsBeyondACapacityNotYetKnownShowOnceItArrives) {
    // The list arrives before the VIP record that grants 15 extra slots.
    sendBytes(Role::Game, inventoryRecord({record(0, kStone, 5), record(35, kSmallPill, 2), record(44, kStone, 3)}));
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(0)->_nID == kStone; }));
    EXPECT_EQ(item_->getItem(35), nullptr) << "not a slot yet";
    std::vector<uint8_t> vip = {uint8_t(584 & 0xFF), uint8_t(584 >> 8), 5, 0, uint8_t(DlgBuffer::kVipExtraInventory)};
    le32(vip, 15);
    sendBytes(Role::Game, vip);
    ASSERT_TRUE(pollUntil([&] { return item_->getCapacity() == 45; }));
    ASSERT_NE(item_->getItem(35), nullptr);
    EXPECT_EQ(item_->getItem(35)->_nID, kSmallPill);
    EXPECT_EQ(item_->getItem(35)->_wCountOrEndure, 2);
    EXPECT_EQ(item_->getItem(44)->_nID, kStone);
    item_->setPage(1);
    EXPECT_NE(item_->getCellWidget()->getItem(5), nullptr) << "slot 35 drawn on page 1";
    EXPECT_EQ(item_->countItem(kStone), 8);
}

TEST_P(InventoryServer, CountsTheTableOrTheReasonCannotHoldChangeNothingTheyShouldNot) {
    sendBytes(Role::Game, inventoryRecord({record(0, kStone, 15), record(1, kStone, 18)}));
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(1)->_nID == kStone; }));
    // A table that gives the stone a stack size of 0: a merge the server
    // reports leaves both stacks as they are, with an error line.
    ASSERT_TRUE(ItemDBClient::getInstance().parseItemXml(R"(<?xml version="1.0" encoding="gb2312"?>
<root><item id="701" type="131072" countorenduremax="0" func1="90" name="stone" /></root>)"));
    send("send game ITEM_MOVE source=0 target=1 count=0");
    send("send game ITEM_GOLD gold=77");
    ASSERT_TRUE(pollUntil([&] { return item_->getGold() == 77; }));
    EXPECT_EQ(item_->getItem(0)->_wCountOrEndure, 15);
    EXPECT_EQ(item_->getItem(1)->_wCountOrEndure, 18);
    std::string items;
    ASSERT_TRUE(platform::readWholeFile(
        (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/config/item.xml").string(), &items));
    ASSERT_TRUE(ItemDBClient::getInstance().parseItemXml(items));

    // A reason about a container's content for a plain stack changes the
    // stack's own count.
    send("send game ITEM_CONTENT_COUNT reason=58 slot=0 count=5 content=0");
    send("send game ITEM_GOLD gold=78");
    ASSERT_TRUE(pollUntil([&] { return item_->getGold() == 78; }));
    EXPECT_EQ(item_->getItem(0)->_wCountOrEndure, 5);
    EXPECT_EQ(item_->getItem(0)->extraC, 0u) << "no content written into a stone";
}

INSTANTIATE_TEST_SUITE_P(Headless, InventoryServer, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
