// The bank against the protocol test server: opened by the banker's list,
// its capacity and pages from the VIP buff, deposits, withdrawals and
// moves as the server receives them, and the answers (338, 339, 337, 625)
// applied to the bank's own copy; the bank's places in the drop table.
#include "StorageFixture.h"
#include "game/app/MyView.h"
#include "game/world/Game.h"

namespace ferro::test {
namespace {

using vexel::engine::GUIEVENT_MOUSERIGHTCLICK;

class BankServer : public StorageServer {
protected:
    static tarrow::Item stack(uint8_t slot, uint32_t id, uint16_t count) { return record(slot, id, count); }
};

TEST_P(BankServer, TheBankersListOpensBankAndInventoryOnPagesOfTheCapacity) {
    grantVipRoom(kBankRoomEntry, 15);
    // A record naming slot 45 lies beyond a capacity of 45 and is dropped.
    CDlgBank* bank = openBank({stack(45, kFish, 9), stack(0, kFish, 15), stack(44, kFish, 3)});
    EXPECT_TRUE(CDlgItem::IsShow());
    EXPECT_EQ(bank->getItem(44)->_wCountOrEndure, 3);
    EXPECT_EQ(bank->getItem(45), nullptr);
    EXPECT_EQ(bank->getCapacity(), 45);
    EXPECT_EQ(bank->getPageCount(), 2);
    EXPECT_EQ(bank->getPageSlotCount(0), 30);
    EXPECT_EQ(bank->getPageSlotCount(1), 15);
    EXPECT_EQ(bank->getPageSlotCount(2), 0);
    for (int32_t slot : {45, 100, 149}) EXPECT_FALSE(bank->isValidSlot(slot)) << slot;
    EXPECT_TRUE(bank->isValidSlot(44));
    bank->updatePageTabs();
    EXPECT_TRUE(bank->getPageTab(1)->isShown());
    for (int32_t tab : {2, 3, 4}) EXPECT_FALSE(bank->getPageTab(tab)->isShown()) << tab;
    bank->showPage(1);
    EXPECT_EQ(bank->getCell()->getCount(), 15);
    EXPECT_NE(bank->getCell()->getItem(14), nullptr) << "slot 44 on page 1";
    // A server value of 200 still gives 150 slots on five pages.
    grantVipRoom(kBankRoomEntry, 200);
    EXPECT_EQ(bank->getCapacity(), 150);
    EXPECT_EQ(bank->getPageCount(), 5);
    EXPECT_TRUE(bank->getPageTab(4)->isShown());
    EXPECT_EQ(bank->getPageSlotCount(4), 30);
    // Closing the bank ends the contact and hides the inventory.
    bank->Show(false, true);
    EXPECT_FALSE(CDlgItem::IsShow());
    expectFromClient("expect game NPC_CONTACT_CLOSE");
}

TEST_P(BankServer, DepositsNeedGoldAndTakeTheFirstEmptySlotWhenTheTargetIsTaken) {
    sendInventory({stack(0, kFish, 5), stack(1, kFish, 6)});
    CDlgBank* bank = openBank({stack(0, kFish, 1), stack(2, kFish, 2), stack(5, kFish, 3)});
    // No gold: refused before the slots are looked at (slot 9 is empty).
    setGold(0);
    clearShownTexts();
    EXPECT_FALSE(bank->requestDeposit(9, 5));
    EXPECT_TRUE(shown("STRING_NEED_MONEY"));
    setGold(1);
    // Bank slot 5 is taken: the first empty slot from 0 is slot 1.
    ASSERT_TRUE(bank->requestDeposit(0, 5));
    expectFromClient("expect game BANK_DEPOSIT_ASK slot=0 bank=1");
    EXPECT_TRUE(item_->isSlotLocked(0));
    send("send game ITEM_DEPOSIT a=0 b=1");
    ASSERT_TRUE(pollUntil([&] { return bank->getItem(1)->_nID == kFish; }));
    EXPECT_EQ(bank->getItem(1)->_cSlot, 1);
    EXPECT_EQ(bank->getItem(1)->_wCountOrEndure, 5);
    EXPECT_EQ(item_->getItem(0)->_nID, 0u);
    EXPECT_FALSE(item_->isSlotLocked(0));
    EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"moveItemToBank 0 1"}));
    // A right click in the inventory deposits into the first free slot.
    item_->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, item_->getCellWidget(), 1));
    expectFromClient("expect game BANK_DEPOSIT_ASK slot=1 bank=3");
    // A deposit answer that does not fit (slot 5 taken) still unlocks.
    send("send game ITEM_DEPOSIT a=1 b=5");
    ASSERT_TRUE(pollUntil([&] { return !item_->isSlotLocked(1); }));
    EXPECT_EQ(item_->getItem(1)->_nID, kFish);
    EXPECT_EQ(bank->getItem(5)->_wCountOrEndure, 3);
    expectNothingSent();
}

TEST_P(BankServer, MovesMergeStacksByTheInventorysRule) {
    CDlgBank* bank = openBank({stack(0, kStone, 15), stack(1, kStone, 18), stack(3, kStone, 18), stack(4, kStone, 2),
                               stack(6, kFish, 7), stack(7, kStone, 1)});
    struct Row {
        int32_t from, to;
        uint16_t fromAfter, toAfter;  // 0: empty
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {0, 1, 13, 20, {}},                     // 15 onto 18, limit 20
        {4, 3, 0, 20, {"delBankItem 4"}},       // 2 onto 18: the source goes
        {6, 8, 0, 7, {"moveBankItem 6 8"}},     // into an empty slot
        {7, 8, 7, 1, {"moveBankItem 7 8"}},     // different items swap
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.from);
        ASSERT_TRUE(bank->requestMove(row.from, row.to));
        EXPECT_TRUE(bank->isSlotLocked(row.from));
        expectFromClient("expect game BANK_MOVE_ASK from=" + std::to_string(row.from) + " to=" + std::to_string(row.to));
        send("send game BANK_MOVE from=" + std::to_string(row.from) + " to=" + std::to_string(row.to));
        ASSERT_TRUE(pollUntil([&] { return !bank->isSlotLocked(row.from); }));
        EXPECT_EQ(bank->getItem(row.from)->_wCountOrEndure, row.fromAfter);
        EXPECT_EQ(bank->getItem(row.from)->_nID == 0u, row.fromAfter == 0);
        EXPECT_EQ(bank->getItem(row.to)->_wCountOrEndure, row.toAfter);
        EXPECT_EQ(bank->getItem(row.to)->_cSlot, row.to);
        EXPECT_EQ(scriptCalls(), row.calls);
    }
    // A failing script does not stop the bank's own move.
    run("ItemManager.moveBankItem = function() error('broken') end");
    ASSERT_TRUE(bank->requestMove(7, 9));
    expectFromClient("expect game BANK_MOVE_ASK from=7 to=9");
    send("send game BANK_MOVE from=7 to=9");
    ASSERT_TRUE(pollUntil([&] { return bank->getItem(9)->_nID == kFish; }));
    EXPECT_EQ(bank->getItem(7)->_nID, 0u);
    EXPECT_NE(bank->getCell()->getItem(9), nullptr) << "its cell drawn";
    // Onto itself, from an empty slot or beyond the capacity: nothing.
    EXPECT_FALSE(bank->requestMove(1, 1));
    EXPECT_FALSE(bank->requestMove(2, 1));
    EXPECT_FALSE(bank->requestMove(1, 30));
    expectNothingSent();
}

TEST_P(BankServer, WithdrawalsAbandonsAndAnswersThatDoNotFit) {
    sendInventory({stack(0, kStone, 1)});
    CDlgBank* bank = openBank({stack(0, kFish, 4), stack(1, kFish, 5), stack(2, kStone, 6)});
    // A right click on slot 1 withdraws into the first empty inventory slot.
    bank->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, bank->getCell(), 1));
    expectFromClient("expect game BANK_WITHDRAW_ASK bank=1 slot=1");
    EXPECT_TRUE(bank->isSlotLocked(1));
    // A locked slot is not asked again.
    bank->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, bank->getCell(), 1));
    // The server answers onto the occupied inventory slot 0: nothing moves,
    // but the bank slot is free again.
    send("send game ITEM_WITHDRAW a=1 b=0");
    ASSERT_TRUE(pollUntil([&] { return !bank->isSlotLocked(1); }));
    EXPECT_EQ(bank->getItem(1)->_nID, kFish);
    EXPECT_EQ(item_->getItem(0)->_nID, kStone);
    // A proper answer moves the record.
    ASSERT_TRUE(bank->requestWithdraw(1, 7));
    expectFromClient("expect game BANK_WITHDRAW_ASK bank=1 slot=7");
    send("send game ITEM_WITHDRAW a=1 b=7");
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(7)->_nID == kFish; }));
    EXPECT_EQ(item_->getItem(7)->_cSlot, 7);
    EXPECT_EQ(bank->getItem(1)->_nID, 0u);
    EXPECT_FALSE(bank->isSlotLocked(1));
    EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"moveBankToItem 1 7"}));
    // An abandon naming another item id is ignored; the right one empties.
    send("send game BANK_ABANDON slot=2 item=" + std::to_string(kFish));
    send("send game BANK_ABANDON slot=0 item=" + std::to_string(kFish));
    ASSERT_TRUE(pollUntil([&] { return bank->getItem(0)->_nID == 0u; }));
    EXPECT_EQ(bank->getItem(2)->_nID, kStone);
    // A full inventory refuses a withdrawal with its hint.
    for (uint8_t slot = 0; slot < 30; ++slot) *item_->getItem(slot) = record(slot, kStone, 1);
    clearShownTexts();
    EXPECT_FALSE(bank->requestWithdraw(2, 255));
    EXPECT_TRUE(shown("STRING_ITEM_FULL"));
    expectNothingSent();
}

TEST_P(BankServer, WaitingSlotsAreReservedAndFreedWhenTheBankCloses) {
    sendInventory({stack(0, kStone, 1), stack(3, kFish, 2)});
    CDlgBank* bank = openBank({stack(0, kFish, 4), stack(1, kFish, 5), stack(2, kStone, 6)});
    // Two fast withdrawals: the second does not aim at the slot the first
    // waits to fill.
    bank->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, bank->getCell(), 0));
    bank->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, bank->getCell(), 1));
    expectFromClient("expect game BANK_WITHDRAW_ASK bank=0 slot=1");
    expectFromClient("expect game BANK_WITHDRAW_ASK bank=1 slot=2");
    // The first is refused (the server names no slot): its reserved slot
    // is free again; the second arrives.
    send("send game ITEM_WITHDRAW a=0 b=255");
    send("send game ITEM_WITHDRAW a=1 b=2");
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(2)->_nID == kFish; }));
    EXPECT_FALSE(bank->isSlotLocked(0));
    EXPECT_EQ(bank->getItem(0)->_nID, kFish) << "the refused item stays in the bank";
    EXPECT_FALSE(item_->isSlotLocked(1));
    EXPECT_FALSE(item_->isSlotLocked(2));

    // A deposit whose answer never comes: closing the bank frees the slot.
    ASSERT_TRUE(bank->requestDeposit(3, 255));
    expectFromClient("expect game BANK_DEPOSIT_ASK slot=3 bank=1");
    EXPECT_TRUE(item_->isSlotLocked(3));
    bank->Show(false, true);
    expectFromClient("expect game NPC_CONTACT_CLOSE");
    EXPECT_FALSE(item_->isSlotLocked(3));
    EXPECT_EQ(item_->getItem(3)->_nID, kFish);
    expectNothingSent();
}

// Two deposits within one round trip name two bank slots; one the server
// never answers ends after 30 s of the game clock with its slots.
TEST_P(BankServer, FastDepositsReserveTheirBankSlotsUntilTheAnswerOrTheTimeLimit) {
    driveGameTick(1000);
    sendInventory({stack(3, kFish, 2), stack(4, kStone, 3), stack(5, kFish, 7)});
    CDlgBank* bank = openBank({stack(0, kFish, 4)});
    item_->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, item_->getCellWidget(), 3));
    item_->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, item_->getCellWidget(), 4));
    expectFromClient("expect game BANK_DEPOSIT_ASK slot=3 bank=1");
    expectFromClient("expect game BANK_DEPOSIT_ASK slot=4 bank=2");
    EXPECT_TRUE(bank->isSlotLocked(1) && bank->isSlotLocked(2)) << "the targets are taken";
    EXPECT_FALSE(bank->requestMove(0, 2)) << "not even by a move inside the bank";
    // The first is answered; the second never is.
    send("send game ITEM_DEPOSIT a=3 b=1");
    ASSERT_TRUE(pollUntil([&] { return bank->getItem(1)->_nID == kFish; }));
    EXPECT_FALSE(bank->isSlotLocked(1));
    EXPECT_FALSE(item_->isSlotLocked(3));
    advanceGameTick(29999);
    worldFrame();
    EXPECT_TRUE(item_->isSlotLocked(4));
    EXPECT_TRUE(bank->isSlotLocked(2));
    advanceGameTick(1);
    worldFrame();
    EXPECT_FALSE(item_->isSlotLocked(4));
    EXPECT_FALSE(bank->isSlotLocked(2));
    EXPECT_EQ(item_->getItem(4)->_nID, kStone);
    // Its bank slot is free for the next deposit.
    item_->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, item_->getCellWidget(), 5));
    expectFromClient("expect game BANK_DEPOSIT_ASK slot=5 bank=2");
    expectNothingSent();
}

TEST_P(BankServer, TheBanksPlacesInTheDropTable) {
    grantVipRoom(kBankRoomEntry, 30);
    sendInventory({stack(3, kFish, 2)});
    CDlgBank* bank = openBank({stack(0, kFish, 4), stack(31, kFish, 1)});
    bank->updatePageTabs();
    bank->Show(false, true);
    expectFromClient("expect game NPC_CONTACT_CLOSE");
    // Hidden but created, the grid and its tabs are still item places.
    int32_t kind = -1, slot = -1;
    ASSERT_TRUE(item_->classifyItemCell(bank->getCell(), 4, kind, slot));
    EXPECT_EQ(kind, game::items::kPlaceBank);
    EXPECT_EQ(slot, 4);
    ASSERT_TRUE(item_->classifyItemCell(bank->getPageTab(1), 0, kind, slot));
    EXPECT_EQ(kind, game::items::kPlaceBankTab);
    EXPECT_EQ(slot, 1);
    bank->Show(true, false);
    // Onto the tab of the page shown: not handled, nothing sent.
    EXPECT_EQ(bank->ProcessMsg(drag(bank->getCell(), 0, bank->getPageTab(0), 0)), vexel::engine::kDlgNotHandled);
    // Onto page 1's tab: the first empty slot of page 1 (30).
    EXPECT_EQ(bank->ProcessMsg(drag(bank->getCell(), 0, bank->getPageTab(1), 0)), vexel::engine::kDlgHandled);
    expectFromClient("expect game BANK_MOVE_ASK from=0 to=30");
    // From the inventory onto a bank cell, and from the bank onto the
    // inventory's grid.
    EXPECT_EQ(bank->ProcessMsg(drag(item_->getCellWidget(), 3, bank->getCell(), 5)), vexel::engine::kDlgHandled);
    expectFromClient("expect game BANK_DEPOSIT_ASK slot=3 bank=5");
    EXPECT_EQ(item_->ProcessMsg(drag(bank->getCell(), 1, item_->getCellWidget(), 9)), vexel::engine::kDlgHandled);
    EXPECT_EQ(item_->ProcessMsg(drag(bank->getCell(), 0, item_->getCellWidget(), 9)), vexel::engine::kDlgHandled);
    expectFromClient("expect game BANK_WITHDRAW_ASK bank=0 slot=9");
    expectNothingSent();
}

TEST_P(BankServer, TheWorldsResetEmptiesTheBank) {
    CDlgBank* bank = openBank({stack(0, kFish, 4)});
    bank->setSlotLocked(0, true);
    theView().GetGame()->resetDialogs(true);
    EXPECT_EQ(bank->getItem(0)->_nID, 0u);
    EXPECT_FALSE(bank->isSlotLocked(0));
    EXPECT_EQ(bank->getCell()->getItem(0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Headless, BankServer, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
