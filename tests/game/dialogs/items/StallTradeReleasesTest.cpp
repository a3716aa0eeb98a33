// What the stall and the player trade hold, against the protocol test
// server, when something other than the player ends it: a re-entry after a
// lost connection between pricing a good and starting the stall, a good's
// slot the server changed, an item that expires while it is offered, and a
// script's lock on a traded slot.
#include "TradeFixture.h"

#include "game/hud/InputBox.h"
#include "game/lua/GameLua.h"

namespace ferro::test {
namespace {

using testserver::Role;

uint32_t& releasesTick() {
    static uint32_t tick = 0;
    return tick;
}

class StallTradeReleases : public TradeTest {
protected:
    void SetUp() override {
        TradeTest::SetUp();
        if (HasFatalFailure()) return;
        releasesTick() = 50000;
        GameClock::getInstance().setTickSource([] { return releasesTick(); });
        enterWorld();
        if (HasFatalFailure()) return;
        stall_ = CDlgStall::GetInstance();
        trade_ = CDlgTradePlayer::GetInstance();
    }
    void TearDown() override {
        GameClock::getInstance().setTickSource(nullptr);
        TradeTest::TearDown();
    }
    void sendInventory(const std::vector<tarrow::Item>& items) {
        sendBytes(Role::Game, inventoryRecord(items));
        const tarrow::Item& last = items.back();
        ASSERT_TRUE(pollUntil([&] { return item_->getItem(last._cSlot)->_nID == last._nID; }));
    }
    // An inventory slot dropped on a stall cell and priced.
    void priceGood(int32_t slot, int32_t cell, const char* price) {
        EXPECT_EQ(stall_->ProcessMsg(dragEvent(item_->getCellWidget(), slot, stall_->getItemCell(), cell)),
                  vexel::engine::kDlgHandled);
        ASSERT_TRUE(CInputBox::IsShow());
        stall_->applyPrice(price);
        CInputBox::Hide();
    }

    CDlgStall* stall_ = nullptr;
    CDlgTradePlayer* trade_ = nullptr;
};

// The stones are priced at 500; the connection drops and the client logs
// in again. Nothing of the stall survives the re-entry, so the charm the
// player then drags onto the stones' slot is not offered at their price.
TEST_P(StallTradeReleases, AReEntryBetweenPricingAndStartingEndsTheStallsGoods) {
    sendInventory({record(0, kStone, 15), record(1, kCharm, 1)});
    stall_->Show(true, false);
    priceGood(0, 0, "500");
    ASSERT_EQ(stall_->itemGood(0).price, 500);
    ASSERT_TRUE(item_->isSlotLocked(0));

    send("send game WORLD_LOGIN id_key=11 id_index=1 kind=5 name=\"Ann\" map=7 grid_x=3 grid_y=4");
    expectFromClient("expect game MAP_LOADED");
    EXPECT_TRUE(stall_->itemGood(0).empty());
    EXPECT_FALSE(item_->isSlotLocked(0));

    item_->Show(true, false);
    EXPECT_EQ(item_->ProcessMsg(dragEvent(item_->getCellWidget(), 1, item_->getCellWidget(), 0)),
              vexel::engine::kDlgHandled);
    expectFromClient("expect game ITEM_MOVE_ASK source=1 target=0 count=0");
    send("send game ITEM_MOVE source=1 target=0 count=0");
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(0)->_nID == kCharm; }));
    stall_->Show(true, false);
    clearShownTexts();
    stall_->ProcessMsg(widgetEvent(vexel::engine::GUIEVENT_MOUSECLICK, stall_->getStartButton()));
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{keyText("STRING_STALL_NEED_GOOD")}));
    expectNothingSent();
}

// The server moves a priced good's item away (its own rules, or a move
// answered late): the start sends no good by the old slot; the good leaves
// and the hint says why.
TEST_P(StallTradeReleases, AGoodWhoseSlotChangedIsNotStarted) {
    sendInventory({record(0, kStone, 15), record(1, kCharm, 1)});
    stall_->Show(true, false);
    priceGood(0, 0, "500");
    send("send game ITEM_MOVE source=0 target=1 count=0");
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(0)->_nID == kCharm; }));
    clearShownTexts();
    stall_->ProcessMsg(widgetEvent(vexel::engine::GUIEVENT_MOUSECLICK, stall_->getStartButton()));
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{keyText("STRING_STALL_ITEM_INFO_ERROR")}));
    EXPECT_TRUE(stall_->itemGood(0).empty());
    expectNothingSent();
}

// An item offered in the trade and one placed in the stall expire: both
// leave, the trade asks the server to take its offer back, and neither
// slot stays locked for an item that is gone.
TEST_P(StallTradeReleases, AnExpiredItemLeavesTheTradeAndTheStallWithItsLock) {
    GameClock::getInstance().set(100000);
    tarrow::Item stones = record(0, kStone, 15);
    stones.expire = 100060;
    tarrow::Item charm = record(1, kCharm, 1);
    charm.expire = 100060;
    sendInventory({stones, charm, record(3, kSmallPill, 4)});
    startTrade();
    offerOwn(0, 2);
    ASSERT_TRUE(item_->isSlotLocked(0));
    // The stall is not shown while the trade is: the charm is placed as
    // the drop row places it.
    ASSERT_TRUE(stall_->reserveSlot(CDlgStall::kKindItem, 1, 4, false));
    stall_->applyPrice("40");
    ASSERT_EQ(stall_->itemGood(4).index, 1);
    ASSERT_TRUE(item_->isSlotLocked(1));

    releasesTick() += 59000;
    item_->refreshExpiry(true);
    EXPECT_EQ(item_->getItem(0)->_nID, kStone) << "a second early";
    releasesTick() += 1000;
    item_->refreshExpiry(true);
    EXPECT_EQ(item_->getItem(0)->_nID, 0u);
    EXPECT_EQ(item_->getItem(1)->_nID, 0u);
    expectFromClient("expect game TRADE_TAKE_ITEM slot=2");
    EXPECT_EQ(trade_->ownSlot(2), CDlgTradePlayer::kEmpty);
    EXPECT_FALSE(trade_->isItemOffered(0));
    EXPECT_TRUE(stall_->itemGood(4).empty());
    EXPECT_FALSE(item_->isSlotLocked(0));
    EXPECT_FALSE(item_->isSlotLocked(1));
    EXPECT_EQ(item_->getItem(3)->_nID, kSmallPill);
    expectNothingSent();
}

// A script may lock a free slot and unlock its own lock. It cannot take or
// free a slot the trade holds: its lock there ends with the trade's
// release. A slot it locked that the trade then takes is the trade's.
TEST_P(StallTradeReleases, AScriptsLockOnATradedSlotEndsWithTheTrade) {
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    game::lua::gameLuaGroups().inventoryFunctions(L);
    sendInventory({record(0, kStone, 15), record(1, kCharm, 1), record(2, kSmallPill, 4)});
    startTrade();
    offerOwn(0, 0);
    run("setInvItemIsLock(0, true) setInvItemIsLock(2, true)");
    EXPECT_EQ(item_->slotLockOwner(0), CDlgItem::LockOwner::Trade);
    run("setInvItemIsLock(0, false)");
    EXPECT_TRUE(item_->isSlotLocked(0)) << "the trade still offers it";
    offerOwn(2, 1);
    EXPECT_EQ(item_->slotLockOwner(2), CDlgItem::LockOwner::Trade);

    send("send game TRADE_END");
    ASSERT_TRUE(pollUntil([&] { return !CDlgTradePlayer::IsShow(); }));
    EXPECT_FALSE(item_->isSlotLocked(0));
    EXPECT_FALSE(item_->isSlotLocked(2));
    // Outside any dialog the scripts' own lock comes and goes.
    run("setInvItemIsLock(1, true)");
    EXPECT_EQ(item_->slotLockOwner(1), CDlgItem::LockOwner::Script);
    run("setInvItemIsLock(1, false)");
    EXPECT_FALSE(item_->isSlotLocked(1));
    expectNothingSent();
}

INSTANTIATE_TEST_SUITE_P(Headless, StallTradeReleases, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
