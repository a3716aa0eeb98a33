// The NPC shops against the protocol test server: the goods list reaches
// the shop through the world's NPC contact, and the shop's purchases,
// sales, buy-backs and repairs are read where the server received them.
#include "ServiceFixture.h"

#include <functional>

#include "engine/gui/display/GUIManager.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/textboxes/EditBox.h"
#include "game/app/MyView.h"
#include "game/data/FormulaManager.h"
#include "game/support/LuaChunks.h"
#include "game/world/Game.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"

namespace ferro::test {
namespace {

using vexel::engine::GUIEVENT_MOUSERIGHTCLICK;

class NpcShopServer : public ServiceServer {
protected:
    // The repair shop keeper (object 41) in contact, its goods list sent:
    // arrows (99 a stack) and the bracer, a repair factor of 100.
    void openRepairShop() {
        openShop(true);
        shop_ = CDlgTradeNPCFix::GetInstance();
    }
    // The repair shop keeper, or the trading NPC (object 42, its kind
    // choosing the trade shop), in contact and its goods list sent.
    void openShop(bool repair) {
        const uint32_t key = repair ? 41 : 42;
        ASSERT_NE(repair ? contactNpc(key, 3022, 13, "Smithy") : contactNpc(key, 3024, 12, "Grocer"), nullptr);
        const std::string goods = "\\x" + hex(kArrows & 0xFF) + "\\x" + hex(kArrows >> 8) +
                                  "\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00" + "\\x" + hex(kBracer & 0xFF) +
                                  "\\x" + hex(kBracer >> 8) + "\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00";
        send("send game NPC_GOODS id_key=" + std::to_string(key) + " list_kind=" + (repair ? "2" : "0") +
             " count=2 price_mode=100 tail=\"" + goods + "\"");
        ASSERT_TRUE(pollUntil([&] { return repair ? CDlgTradeNPCFix::IsShow() : CDlgTradeNPC::IsShow(); }));
    }
    static std::string hex(uint32_t byte) {
        char text[3];
        std::snprintf(text, sizeof text, "%02X", byte & 0xFF);
        return text;
    }
    // The stack of a slot sold and taken by the server: the shops' buy-back
    // item.
    void sellWhole(uint8_t slot, uint16_t count) {
        ASSERT_TRUE(shop_->SellItem(slot));
        expectFromClient("expect game SHOP_SELL slot=" + std::to_string(slot) + " count=" + std::to_string(count));
        send("send game ITEM_COUNT reason=9 slot=" + std::to_string(slot) + " count=0");
        ASSERT_TRUE(pollUntil([&] { return shop_->getLastSoldItem() != nullptr; }));
    }
    // The server's word that the record came into its slot: a stack of
    // the same item there counts the record's count now (309), any other
    // slot gets the record (303). The case goes on once the inventory
    // shows it.
    void arrive(const tarrow::Item& record) {
        const uint8_t slot = record._cSlot;
        if (item_->getItem(slot)->_nID == record._nID) {
            send("send game ITEM_COUNT reason=0 slot=" + std::to_string(slot) +
                 " count=" + std::to_string(record._wCountOrEndure));
        } else {
            std::vector<uint8_t> got = message(303, {0, 0, 0});
            uint8_t packed[tarrow::Item::kMaxPacked];
            const size_t n = tarrow::Item::pack(record, packed, true);
            got[3] = uint8_t(n);
            got.insert(got.end(), packed, packed + n);
            sendBytes(testserver::Role::Game, got);
        }
        ASSERT_TRUE(pollUntil([&] {
            const tarrow::Item* now = item_->getItem(slot);
            return now->_nID == record._nID && now->_wCountOrEndure == record._wCountOrEndure;
        }));
    }
    // The slot sold whole and taken by the server, then the user's right
    // click on the buy-back cell, whose request names `requestSlot`.
    void sellAndBuyBack(uint8_t slot, uint16_t count, int32_t requestSlot) {
        sellWhole(slot, count);
        ASSERT_FALSE(HasFatalFailure());
        scriptCalls();
        shop_->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, shop_->getRestoreCell(), 0));
        expectFromClient("expect game SHOP_RESTORE slot=" + std::to_string(requestSlot));
    }
    // The buy-back item is still shown, in both shops, and the script was
    // not told it went.
    void expectStillToBuyBack(uint32_t id) {
        for (CDlgTradeNPC* shop : {static_cast<CDlgTradeNPC*>(shop_), CDlgTradeNPC::GetInstance()}) {
            ASSERT_NE(shop->getLastSoldItem(), nullptr);
            EXPECT_EQ(shop->getLastSoldItem()->_nID, id);
            EXPECT_NE(shop->getRestoreCell()->getItem(0), nullptr);
        }
        EXPECT_EQ(scriptCalls(), (std::vector<std::string>{}));
    }
    // The buy-back item is gone from both shops, and the script was told
    // once.
    void expectBoughtBack() {
        for (CDlgTradeNPC* shop : {static_cast<CDlgTradeNPC*>(shop_), CDlgTradeNPC::GetInstance()}) {
            EXPECT_EQ(shop->getLastSoldItem(), nullptr);
            EXPECT_EQ(shop->getRestoreCell()->getItem(0), nullptr);
            EXPECT_FALSE(shop->isRestoreWaiting());
        }
        EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"clearLastSellItem"}));
    }
    // The next record the client sent, the keep-alives its frames send as
    // the clocks move on aside, matches the server's expectation line.
    void expectPastKeepAlives(const std::string& line) { expectFromClient(line, true); }
    // What the shops told the script since the last look (the inventory's
    // own calls aside).
    std::vector<std::string> shopCalls() {
        std::vector<std::string> out;
        for (const std::string& call : scriptCalls())
            if (call.rfind("setLastSellItem", 0) == 0 || call.rfind("clearLastSellItem", 0) == 0) out.push_back(call);
        return out;
    }
    void rightClickGoods(int32_t index) {
        shop_->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, shop_->getGoodsCell(), index));
    }

    CDlgTradeNPCFix* shop_ = nullptr;
};

TEST_P(NpcShopServer, TheGoodsListOpensTheShopAndPurchasesGoOut) {
    sendInventory({record(0, kLetter, 1)});
    setGold(5000);
    openRepairShop();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(shop_->getTitle()->getCaption(), "Smithy");
    ASSERT_EQ(shop_->getGoods().size(), 2u);
    EXPECT_EQ(shop_->getGoods()[1].itemId, kBracer);
    EXPECT_EQ(shop_->getFixFactor(), 100);
    EXPECT_NE(shop_->getGoodsCell()->getItem(0), nullptr);
    EXPECT_TRUE(item_->IsShow()) << "the shop shows the inventory";

    // One bracer: into the first free slot.
    rightClickGoods(1);
    expectFromClient("expect game SHOP_BUY goods=1 slot=1 count=1");

    // Shift and a right click ask for a quantity of at most a stack.
    post(platform::WM_KEYDOWN, platform::VK_SHIFT);
    rightClickGoods(0);
    post(platform::WM_KEYUP, platform::VK_SHIFT);
    ASSERT_TRUE(CInputBox::IsShow());
    EXPECT_EQ(CInputBox::GetInstance()->getMaximum(), 99);
    CInputBox::GetInstance()->getEdit()->setText("40");
    CInputBox::GetInstance()->OnOk();
    expectFromClient("expect game SHOP_BUY goods=0 slot=1 count=40");

    // A count above the stack is lowered to it, with a log line; goods
    // that do not stack are bought one at a time.
    {
        ScopedLogCapture log;
        EXPECT_TRUE(shop_->BuyItem(0, 255, 120));
        EXPECT_EQ(log.count("[CDlgTradeNPC::BuyItem]: nCount(120) over item(id:744) MaxCount(99)!"), 1);
        expectFromClient("expect game SHOP_BUY goods=0 slot=1 count=99");
        EXPECT_TRUE(shop_->BuyItem(1, 255, 3));
        EXPECT_EQ(log.count("[CDlgTradeNPC::BuyItem]: nCount(3) !=1! item(id:745)"), 1);
        expectFromClient("expect game SHOP_BUY goods=1 slot=1 count=1");
        EXPECT_FALSE(shop_->BuyItem(0, 255, 0));
        EXPECT_EQ(log.count("[CDlgTradeNPC::BuyItem]: nCount <= 0!"), 1);
        EXPECT_FALSE(shop_->BuyItem(7, 255, 1)) << "no such goods";
    }
    // Shift on goods that do not stack.
    post(platform::WM_KEYDOWN, platform::VK_SHIFT);
    CInputBox::Destroy();
    rightClickGoods(1);
    post(platform::WM_KEYUP, platform::VK_SHIFT);
    EXPECT_FALSE(CInputBox::IsCreated() && CInputBox::IsShow());
    EXPECT_TRUE(shown("TRADE_SHIFT_BUY_ERROR"));

    // Not enough gold: 99 arrows cost 297, five bracers' worth is too dear.
    setGold(200);
    clearShownTexts();
    EXPECT_FALSE(shop_->BuyItem(1, 255, 1));
    EXPECT_FALSE(shop_->BuyItem(0, 255, 99));
    EXPECT_TRUE(shown("STRING_NEED_MONEY"));
    expectNothingSent();
}

TEST_P(NpcShopServer, SalesLockTheSlotAndTheSoldItemIsBoughtBack) {
    sendInventory({record(0, kArrows, 30), record(1, kLetter, 1), equipmentRecord(2, kBracer, 2000, 2000)});
    item_->setSlotLocked(2, true);
    openRepairShop();
    ASSERT_FALSE(HasFatalFailure());
    scriptCalls();

    // A locked item and one that cannot be traded are refused.
    EXPECT_FALSE(shop_->SellItem(2));
    EXPECT_TRUE(shown("STRING_ITEM_LOCKED"));
    EXPECT_FALSE(shop_->SellItem(1));
    EXPECT_TRUE(shown("STRING_CANNOT_TRADE"));
    EXPECT_FALSE(shop_->SellItem(9)) << "an empty slot";
    item_->setSlotLocked(2, false);

    // The stack is dropped onto the goods grid: sold whole, the slot
    // locked, the script told.
    shop_->ProcessMsg(dragFromInventory(shop_->getGoodsCell(), 0, 3));
    expectFromClient("expect game SHOP_SELL slot=0 count=30");
    EXPECT_TRUE(item_->isSlotLocked(0));
    EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"setLastSellItem 0"}));
    EXPECT_EQ(shop_->getLastSoldItem(), nullptr) << "not until the server took it";

    // The server empties the slot: the sold stack is the buy-back item of
    // both shops, with its 30 arrows.
    send("send game ITEM_COUNT reason=9 slot=0 count=0");
    ASSERT_TRUE(pollUntil([&] { return shop_->getLastSoldItem() != nullptr; }));
    EXPECT_EQ(shop_->getLastSoldItem()->_nID, kArrows);
    EXPECT_EQ(shop_->getLastSoldItem()->_wCountOrEndure, 30);
    EXPECT_FALSE(item_->isSlotLocked(0));
    scriptCalls();
    ASSERT_NE(CDlgTradeNPC::GetInstance()->getLastSoldItem(), nullptr);
    EXPECT_EQ(shop_->getRestorePrice(), 30) << "sold for 1 each";
    EXPECT_NE(shop_->getRestoreCell()->getItem(0), nullptr);

    // The buy-back price line: 21 while the purse holds 30, 25 below.
    setGold(30);
    EXPECT_EQ(shop_->getRestorePriceColor(), 21u);
    setGold(29);
    EXPECT_EQ(shop_->getRestorePriceColor(), 25u);
    clearShownTexts();
    EXPECT_FALSE(shop_->restoreItem(255));
    EXPECT_TRUE(shown("STRING_NEED_MONEY"));

    // A full inventory keeps the buy-back item.
    setGold(100);
    std::vector<tarrow::Item> full;
    for (uint8_t slot = 0; slot < 30; ++slot) full.push_back(record(slot, kLetter, 1));
    sendInventory(full);
    clearShownTexts();
    shop_->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, shop_->getRestoreCell(), 0));
    EXPECT_TRUE(shown("STRING_ITEM_FULL"));
    EXPECT_NE(shop_->getLastSoldItem(), nullptr);
    expectNothingSent();

    // With room it goes out; it is gone from both shops once the server
    // has given it back.
    sendInventory({record(1, kLetter, 1)});
    shop_->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, shop_->getRestoreCell(), 0));
    expectFromClient("expect game SHOP_RESTORE slot=0");
    EXPECT_NE(shop_->getLastSoldItem(), nullptr) << "not until the server gave it back";
    EXPECT_EQ(scriptCalls(), (std::vector<std::string>{}));
    arrive(record(0, kArrows, 30));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pollUntil([&] { return shop_->getLastSoldItem() == nullptr; }));
    EXPECT_EQ(CDlgTradeNPC::GetInstance()->getLastSoldItem(), nullptr);
    EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"clearLastSellItem"}));
}

TEST_P(NpcShopServer, ASaleOrABuyBackTheServerDoesNotAnswerLosesNothing) {
    sendInventory({record(0, kArrows, 30), record(1, kArrows, 5)});
    openRepairShop();
    ASSERT_FALSE(HasFatalFailure());
    sellWhole(1, 5);
    ASSERT_FALSE(HasFatalFailure());

    // The buy-back goes out and the server refuses it: the five arrows are
    // still there to be bought back, and are not asked for twice meanwhile.
    ASSERT_TRUE(shop_->restoreItem(255));
    expectFromClient("expect game SHOP_RESTORE slot=0");
    ASSERT_NE(shop_->getLastSoldItem(), nullptr);
    EXPECT_EQ(shop_->getLastSoldItem()->_wCountOrEndure, 5);
    EXPECT_NE(shop_->getRestoreCell()->getItem(0), nullptr);
    EXPECT_FALSE(shop_->restoreItem(255));

    // A sale the server never answers: closing the shop frees the slot,
    // and the buy-back item stays.
    ASSERT_TRUE(shop_->SellItem(0));
    expectFromClient("expect game SHOP_SELL slot=0 count=30");
    EXPECT_TRUE(item_->isSlotLocked(0));
    shop_->Show(false, true);
    EXPECT_FALSE(item_->isSlotLocked(0));
    EXPECT_EQ(item_->getItem(0)->_wCountOrEndure, 30);
    ASSERT_NE(shop_->getLastSoldItem(), nullptr);
    EXPECT_EQ(shop_->getLastSoldItem()->_nID, kArrows);
}

// A buy-back waits for its own answer: arrows that arrive elsewhere
// meanwhile are not it, a refusal lets it be asked again, and a stack's
// gain of the whole count answers one that asked a stack to take it.
TEST_P(NpcShopServer, ABuyBackEndsOnlyWithItsOwnAnswerOrARefusal) {
    sendInventory({record(0, kLetter, 1), record(1, kArrows, 5)});
    openRepairShop();
    ASSERT_FALSE(HasFatalFailure());
    sellWhole(1, 5);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(shop_->restoreItem(255));
    expectFromClient("expect game SHOP_RESTORE slot=1");

    // Before the answer the player picks up 20 arrows into slot 2.
    arrive(record(2, kArrows, 20));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(shop_->getLastSoldItem(), nullptr) << "not the buy-back's answer";
    EXPECT_TRUE(shop_->isRestoreWaiting());
    EXPECT_NE(CDlgTradeNPC::GetInstance()->getLastSoldItem(), nullptr);

    // The server refuses the buy-back: it may be asked again, now into the
    // stack of slot 2 (request slot 0).
    send("send game WORLD_ERROR code=46");
    ASSERT_TRUE(pollUntil([&] { return !shop_->isRestoreWaiting(); }));
    ASSERT_NE(shop_->getLastSoldItem(), nullptr);
    ASSERT_TRUE(shop_->restoreItem(255));
    expectFromClient("expect game SHOP_RESTORE slot=0");
    // Three arrows more are not the five bought back; the five are.
    send("send game ITEM_COUNT reason=0 slot=2 count=23");
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(2)->_wCountOrEndure == 23; }));
    EXPECT_NE(shop_->getLastSoldItem(), nullptr);
    send("send game ITEM_COUNT reason=0 slot=2 count=28");
    ASSERT_TRUE(pollUntil([&] { return shop_->getLastSoldItem() == nullptr; }));
    EXPECT_EQ(CDlgTradeNPC::GetInstance()->getLastSoldItem(), nullptr);
    expectNothingSent();
}

// A buy-back's answer is known by the item, its whole count and where it
// can land: a new record in the slot the request named while that was
// empty, or, when the request named slot 0 (also the value that asks a
// stack to take it), the first stack of the item with room for the count.
// Changes elsewhere, or of another count, leave it to be bought back.
struct Landing {
    const char* name;
    std::vector<tarrow::Item> inventory;
    uint8_t sold;
    uint16_t soldCount;
    int32_t requestSlot;
    std::vector<tarrow::Item> unrelated;  // arrive before the answer
    tarrow::Item answer;
};

TEST_P(NpcShopServer, ABuyBackIsKnownByWhereItsItemCanLand) {
    const auto arrows = [](uint8_t slot, uint16_t count) { return record(slot, kArrows, count); };
    const tarrow::Item letter0 = record(0, kLetter, 1);
    const std::vector<Landing> cases = {
        {"slot 0 empty: the stack joined", {arrows(1, 5), arrows(2, 20), record(3, kLetter, 1)}, 1, 5, 0,
         {arrows(2, 23), arrows(1, 5)}, arrows(2, 28)},
        {"slot 0 empty: the slot itself", {arrows(1, 5), arrows(2, 20), record(3, kLetter, 1)}, 1, 5, 0,
         {arrows(1, 5)}, arrows(0, 5)},
        {"slot 0 held: the first stack with room, not a later one gaining as much",
         {letter0, arrows(1, 5), arrows(2, 20), arrows(4, 10)}, 1, 5, 0, {arrows(4, 15), arrows(1, 5)},
         arrows(2, 25)},
        {"a stack without room is passed over", {letter0, arrows(1, 5), arrows(2, 97), arrows(4, 10)}, 1, 5, 0,
         {arrows(2, 99), arrows(1, 5)}, arrows(4, 15)},
        {"no stack with room: the empty slot named, not the same count elsewhere",
         {letter0, arrows(1, 5), arrows(2, 97)}, 1, 5, 1, {arrows(3, 5), arrows(2, 99)}, arrows(1, 5)},
        {"an item that does not stack: one into the named slot",
         {equipmentRecord(0, kBracer, 1500, 2000), arrows(1, 1)}, 0, 1, 0,
         {equipmentRecord(3, kBracer, 2000, 2000)}, equipmentRecord(0, kBracer, 1500, 2000)},
    };
    setGold(100000);
    openRepairShop();
    ASSERT_FALSE(HasFatalFailure());
    for (const Landing& c : cases) {
        SCOPED_TRACE(c.name);
        sendInventory(c.inventory);
        ASSERT_FALSE(HasFatalFailure());
        const uint32_t id = item_->getItem(c.sold)->_nID;
        sellAndBuyBack(c.sold, c.soldCount, c.requestSlot);
        ASSERT_FALSE(HasFatalFailure());
        for (const tarrow::Item& change : c.unrelated) {
            arrive(change);
            ASSERT_FALSE(HasFatalFailure());
        }
        expectStillToBuyBack(id);
        EXPECT_TRUE(shop_->isRestoreWaiting());
        arrive(c.answer);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(pollUntil([&] { return shop_->getLastSoldItem() == nullptr; }));
        expectBoughtBack();
        expectNothingSent();
    }
}

// The wait of a buy-back ends on any error reply, at the time limit or
// when the shop closes, so that it may be asked again; its answer, should
// it still come, is known all the same.
TEST_P(NpcShopServer, ABuyBackAnswerAfterItsWaitEndedIsStillKnown) {
    struct Ending {
        const char* name;
        std::function<void()> end;
    };
    const std::vector<Ending> endings = {
        {"an error reply", [&] { send("send game WORLD_ERROR code=46"); }},
        {"the time limit",
         [&] {
             advanceGameTick(AnswerWaits::kTimeoutMs);
             worldFrame();
         }},
        {"the shop closed",
         [&] {
             shop_->Show(false, true);
             expectFromClient("expect game NPC_CONTACT_CLOSE id_key=41");
         }},
    };
    driveGameTick(5000);
    openRepairShop();
    ASSERT_FALSE(HasFatalFailure());
    // The shop closes last.
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        sendInventory({record(0, kLetter, 1), record(1, kArrows, 5), record(2, kArrows, 20)});
        ASSERT_FALSE(HasFatalFailure());
        sellAndBuyBack(1, 5, 0);
        ASSERT_FALSE(HasFatalFailure());
        ending.end();
        ASSERT_TRUE(pollUntil([&] { return !shop_->isRestoreWaiting(); }));
        expectStillToBuyBack(kArrows);
        arrive(record(2, kArrows, 25));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(pollUntil([&] { return shop_->getLastSoldItem() == nullptr; }));
        expectBoughtBack();
        expectNothingSent();
    }
}

// A re-entry after a lost connection: the server has forgotten the
// buy-back's request, so five arrows onto the stack it named are loot, and
// the item is still there to be bought back.
TEST_P(NpcShopServer, AReEntryForgetsTheBuyBacksRequest) {
    sendInventory({record(0, kLetter, 1), record(1, kArrows, 5), record(2, kArrows, 20)});
    openRepairShop();
    ASSERT_FALSE(HasFatalFailure());
    sellAndBuyBack(1, 5, 0);
    ASSERT_FALSE(HasFatalFailure());
    send("send game WORLD_LOGIN id_key=11 id_index=1 kind=5 dbid=123456789 name=\"Ann\" level=9 map=7 "
         "grid_x=3 grid_y=4 hp=400 mp=30");
    expectFromClient("expect game MAP_LOADED");
    expectFromClient("expect game NPC_CONTACT_CLOSE id_key=41");
    EXPECT_FALSE(shop_->isRestoreWaiting());
    arrive(record(2, kArrows, 25));
    ASSERT_FALSE(HasFatalFailure());
    expectStillToBuyBack(kArrows);
    ASSERT_TRUE(shop_->restoreItem(255));
    expectFromClient("expect game SHOP_RESTORE slot=0");
}

// A sale or a buy-back the server never answers ends after 30 s of the
// game clock, while the shop stays open.
TEST_P(NpcShopServer, AnUnansweredSaleOrBuyBackEndsAtTheTimeLimit) {
    driveGameTick(5000);
    sendInventory({record(0, kArrows, 30), record(1, kArrows, 5)});
    openRepairShop();
    ASSERT_FALSE(HasFatalFailure());
    sellWhole(1, 5);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(shop_->restoreItem(255));
    expectFromClient("expect game SHOP_RESTORE slot=0");
    advanceGameTick(10000);
    ASSERT_TRUE(shop_->SellItem(0));
    expectFromClient("expect game SHOP_SELL slot=0 count=30");

    // 30 s after the buy-back it may be asked again; the sale, 10 s
    // younger, still holds its slot.
    advanceGameTick(19999);
    worldFrame();
    EXPECT_TRUE(shop_->isRestoreWaiting());
    advanceGameTick(1);
    worldFrame();
    EXPECT_FALSE(shop_->isRestoreWaiting());
    EXPECT_FALSE(CDlgTradeNPC::GetInstance()->isRestoreWaiting());
    EXPECT_TRUE(item_->isSlotLocked(0));
    advanceGameTick(10000);
    worldFrame();
    EXPECT_FALSE(item_->isSlotLocked(0));
    EXPECT_TRUE(CDlgTradeNPCFix::IsShow());
    ASSERT_NE(shop_->getLastSoldItem(), nullptr);
    EXPECT_TRUE(shop_->restoreItem(255));
    expectFromClient("expect game SHOP_RESTORE slot=0");
}

TEST_P(NpcShopServer, ALaterSaleReplacesTheBuyBackItemAndOnlyTheOfferedRecordCounts) {
    sendInventory({equipmentRecord(0, kBracer, 1500, 2000), equipmentRecord(1, kRing, 3000, 3000),
                   record(2, kArrows, 5)});
    openRepairShop();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(shop_->SellItem(0));
    expectFromClient("expect game SHOP_SELL slot=0 count=1");
    // Another slot emptied is not the sale.
    send("send game ITEM_COUNT reason=9 slot=2 count=0");
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(2)->_nID == 0u; }));
    EXPECT_EQ(shop_->getLastSoldItem(), nullptr);
    send("send game ITEM_COUNT reason=9 slot=0 count=0");
    ASSERT_TRUE(pollUntil([&] { return shop_->getLastSoldItem() != nullptr; }));
    EXPECT_EQ(shop_->getLastSoldItem()->_nID, kBracer);
    EXPECT_EQ(shop_->getLastSoldItem()->_wCountOrEndure, 1500);

    ASSERT_TRUE(shop_->SellItem(1));
    expectFromClient("expect game SHOP_SELL slot=1 count=1");
    send("send game ITEM_COUNT reason=9 slot=1 count=0");
    ASSERT_TRUE(pollUntil([&] { return shop_->getLastSoldItem()->_nID == kRing; }));
    EXPECT_EQ(CDlgTradeNPC::GetInstance()->getLastSoldItem()->_nID, kRing);

    // The world's reset empties it.
    theView().GetGame()->resetDialogs(true);
    EXPECT_EQ(shop_->getLastSoldItem(), nullptr);
}

TEST_P(NpcShopServer, RepairsOfOneItemAndOfAllWornEquipment) {
    sendInventory({equipmentRecord(0, kBracer, 500, 2000), equipmentRecord(1, kBracer, 2000, 2000),
                   record(2, kArrows, 5), equipmentRecord(3, 3, 10, 5000)});
    openRepairShop();
    ASSERT_FALSE(HasFatalFailure());
    // Nothing worn: repair-all sends nothing and its prompt shows 0.
    EXPECT_EQ(shop_->getPriceToFixAllEquip(), 0);
    EXPECT_EQ(shop_->fixAllEquip(), 0);
    EXPECT_FALSE(shop_->getFixAllButton()->isEnabled());
    vexel::engine::GUIPrompt prompt;
    ASSERT_TRUE(shop_->createPromptInfo(shop_->getFixAllButton(), prompt));
    ASSERT_EQ(prompt.getLines().size(), 1u);
    // "修理费用：%d" of 0.
    EXPECT_EQ(prompt.getLines()[0].text.substr(prompt.getLines()[0].text.size() - 2), u"\uff1a0");
    expectNothingSent();

    // The repair button puts the mouse into repair mode; a click on an
    // inventory item then repairs it.
    shop_->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, shop_->getFixButton()));
    EXPECT_EQ(world().getMouseOperation(), CDlgTradeNPCFix::kMouseOpFix);
    item_->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, item_->getCellWidget(), 0));
    expectFromClient("expect game SHOP_FIX_ITEM slot=0");
    // Full endurance is skipped silently; not equipment, and items that
    // cannot be repaired, give their hints.
    clearShownTexts();
    EXPECT_FALSE(shop_->fixItem(1));
    EXPECT_TRUE(shownTexts().empty());
    EXPECT_FALSE(shop_->fixItem(2));
    EXPECT_TRUE(shown("STRING_CANNOT_FIX"));
    EXPECT_FALSE(shop_->fixItem(3));
    EXPECT_TRUE(shown("ITEM_CAN_NOT_FIX"));
    expectNothingSent();

    // Two worn bracers, one at full endurance: one request, the total of
    // the sample's repair formula: lost share x price x factor / 100.
    tarrow::Item* helm = equip_->getEquipItem(3);
    *helm = equipmentRecord(3, kBracer, 1000, 2000);
    tarrow::Item* other = equip_->getEquipItem(15);
    *other = equipmentRecord(15, kBracer, 2000, 2000);
    double expected = 0.0;
    ASSERT_TRUE(FormulaManager::getInstance().calc(15, 4, 1, 1000.0, 2000.0, 100.0, 1000.0, &expected));
    EXPECT_EQ(expected, 500.0);
    EXPECT_EQ(shop_->getFixPrice(*helm), 500);
    EXPECT_EQ(shop_->getPriceToFixAllEquip(), 500);
    shop_->Show();
    EXPECT_TRUE(shop_->getFixAllButton()->isEnabled());
    ASSERT_TRUE(shop_->createPromptInfo(shop_->getFixAllButton(), prompt));
    ASSERT_EQ(prompt.getLines().size(), 1u);
    EXPECT_EQ(prompt.getLines()[0].text.substr(prompt.getLines()[0].text.size() - 4), u"\uff1a500");
    shop_->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, shop_->getFixAllButton()));
    expectFromClient("expect game SHOP_FIX_EQUIP slot=3");
    expectNothingSent();

    // Hiding the repair shop ends the repair mode and the contact.
    shop_->Show(false, true);
    EXPECT_EQ(world().getMouseOperation(), 0);
    expectFromClient("expect game NPC_CONTACT_CLOSE id_key=41");
    // During a battle the contact stays.
    user()->setContactNPC(rvMPID(41, 0), 3022);
    shop_->Show(true, true);
    theBattle().setStage(BATTLESTAGE_WAITING);
    shop_->Show(false, true);
    expectNothingSent();
    EXPECT_EQ(user()->getContactNPC(), rvMPID(41, 0));
}

// The scripts' shop functions act on the shown shop: a sale, the buy-back
// of the last sold item, its id; their repairs on the repair shop.
TEST_P(NpcShopServer, TheScriptsSellBuyBackAndRepairThroughTheShownShop) {
    sendInventory({record(0, kArrows, 30), equipmentRecord(1, kBracer, 500, 2000)});
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    luabind::globals(L)["u"] = user();
    // No shop shown: nothing is sold.
    EXPECT_EQ(showLuaValue(L, "u:sellItem(0)"), "0");
    EXPECT_EQ(showLuaValue(L, "u:getLastSellGood()"), "0");
    expectNothingSent();

    openRepairShop();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(showLuaValue(L, "u:sellItem(0)"), "1");
    expectFromClient("expect game SHOP_SELL slot=0 count=30");
    EXPECT_EQ(showLuaValue(L, "u:sellItem(5)"), "0") << "an empty slot";
    send("send game ITEM_COUNT reason=9 slot=0 count=0");
    ASSERT_TRUE(pollUntil([&] { return shop_->getLastSoldItem() != nullptr; }));
    EXPECT_EQ(showLuaValue(L, "u:getLastSellGood()"), std::to_string(kArrows));
    setGold(100);
    EXPECT_EQ(showLuaValue(L, "u:restoreItem()"), "nil");
    expectFromClient("expect game SHOP_RESTORE slot=0");

    // Repairs: one inventory item, then the worn equipment.
    EXPECT_EQ(showLuaValue(L, "u:fixItem(1)"), "nil");
    expectFromClient("expect game SHOP_FIX_ITEM slot=1");
    *equip_->getEquipItem(3) = equipmentRecord(3, kBracer, 1000, 2000);
    EXPECT_EQ(showLuaValue(L, "u:getPriceToFixAllEquip()"), "500");
    EXPECT_EQ(showLuaValue(L, "u:fixAllEquip()"), "nil");
    expectFromClient("expect game SHOP_FIX_EQUIP slot=3");
    expectNothingSent();
    EXPECT_EQ(runLuaChunk(L, "u = nil"), "");
}

// A timed item sold to a shop stays to be bought back, in both shops and
// with its prompt, until it expires; then it leaves both at once, its
// prompt closes and the script is told once, whichever shop is shown over
// the expiry. The client runs its own frames while both clocks move on.
TEST_P(NpcShopServer, ATimedBuyBackItemStaysUntilItExpiresThenLeavesBothShops) {
    struct Shown {
        const char* name;
        bool trade;
        bool repair;
    };
    const Shown cases[] = {
        {"the trade shop", true, false},
        {"the repair shop", false, true},
        {"both shops", true, true},
    };
    uint64_t clock = 1000000;
    setClock(clock);
    shop_ = CDlgTradeNPCFix::GetInstance();
    driveGameTick(5000);
    GameClock::getInstance().set(100000);
    // The client's millisecond clock and the game clock move on together,
    // and the client runs a frame of its loop.
    const auto pass = [&](uint32_t ms) {
        setClock(clock += ms);
        advanceGameTick(ms);
        theView().OnIdle();
    };
    // A first frame starts the frames' clock: the next one lasts as long
    // as the time passed.
    theView().OnIdle();
    vexel::engine::CDlgPrompt* prompt = vexel::engine::CDlgPrompt::GetInstance();
    for (const Shown& c : cases) {
        SCOPED_TRACE(c.name);
        tarrow::Item timed = record(1, kArrows, 5);
        timed.expire = int32_t(GameClock::now() + 60);
        sendInventory({record(0, kLetter, 1), timed});
        ASSERT_FALSE(HasFatalFailure());
        if (c.trade) openShop(false);
        if (c.repair) openShop(true);
        ASSERT_FALSE(HasFatalFailure());
        CDlgTradeNPC* seller = c.trade ? CDlgTradeNPC::GetInstance() : CDlgTradeNPCFix::GetInstance();
        ASSERT_TRUE(seller->SellItem(1));
        expectFromClient("expect game SHOP_SELL slot=1 count=5");
        send("send game ITEM_COUNT reason=9 slot=1 count=0");
        ASSERT_TRUE(pollUntil([&] { return seller->getLastSoldItem() != nullptr; }));
        EXPECT_EQ(shopCalls(), (std::vector<std::string>{"setLastSellItem 1"}));

        // The mouse rests on the seller's buy-back cell: its prompt shows.
        vexel::engine::Widget* cell = seller->getRestoreCell()->getItem(0);
        ASSERT_NE(cell, nullptr);
        vexel::engine::GUIManager::getInstance()->setHover(cell, 0, 0);
        pass(500);
        ASSERT_TRUE(prompt->CDlgBase::IsShow());
        ASSERT_EQ(prompt->getTarget(), cell);

        // Seconds 2 and 59 of its 60; the last check is a second before
        // its end.
        for (const uint32_t ms : {1500u, 57000u}) {
            pass(ms);
            expectStillToBuyBack(kArrows);
            EXPECT_TRUE(prompt->CDlgBase::IsShow());
        }
        pass(1001);
        for (CDlgTradeNPC* shop : {static_cast<CDlgTradeNPC*>(shop_), CDlgTradeNPC::GetInstance()}) {
            EXPECT_EQ(shop->getLastSoldItem(), nullptr);
            EXPECT_EQ(shop->getRestoreCell()->getItem(0), nullptr);
        }
        EXPECT_FALSE(prompt->CDlgBase::IsShow());
        EXPECT_EQ(shopCalls(), (std::vector<std::string>{"clearLastSellItem"}));
        // Later seconds, with both shops shown, tell the script nothing more.
        CDlgTradeNPC::GetInstance()->Show(true, false);
        CDlgTradeNPCFix::GetInstance()->Show(true, false);
        pass(1500);
        pass(1499);
        EXPECT_EQ(shopCalls(), (std::vector<std::string>{}));
        vexel::engine::GUIManager::getInstance()->setHover(nullptr, 0, 0);
        CDlgTradeNPC::GetInstance()->Show(false, false);
        CDlgTradeNPCFix::GetInstance()->Show(false, false);
        expectPastKeepAlives(std::string("expect game NPC_CONTACT_CLOSE id_key=") + (c.repair ? "41" : "42"));
        expectNothingSent();
    }
}

// The server's side of the shop: the bag as it holds it and its newest
// sale. It answers the client's sales and buy-backs in the order they
// came: a sale takes the slot's item and becomes the newest sale, a
// buy-back gives the newest sale back into the slot it names.
struct ShopServerSide {
    std::vector<tarrow::Item> bag = std::vector<tarrow::Item>(30);
    tarrow::Item sold{};
};

// The buy-back request names only a slot: a buy-back and a sale asked
// before the other's answer, in either order, leave the bag and both shops
// agreeing with the server after every answer, and the script told only
// when the server gave an item back.
TEST_P(NpcShopServer, ASaleAndABuyBackAskedTogetherLeaveTheBagAndBothShopsAgreeing) {
    struct Order {
        const char* name;
        bool buyBackFirst;
    };
    const Order orders[] = {{"a buy-back asked while a sale waits", false},
                            {"a sale asked while a buy-back waits", true}};
    setGold(100000);
    openRepairShop();
    ASSERT_FALSE(HasFatalFailure());
    ShopServerSide server;
    // What the client sent so far, in order: a purchase (which this server
    // leaves unanswered) goes out last as the marker.
    const auto requests = [&] {
        std::vector<std::vector<uint8_t>> got;
        EXPECT_TRUE(shop_->BuyItem(0, 255, 1));
        for (;;) {
            const std::vector<uint8_t> r = nextRecord(testserver::Role::Game);
            if (r.size() < 3) {
                ADD_FAILURE() << "no purchase came";
                return got;
            }
            const uint16_t id = uint16_t(r[0] | (r[1] << 8));
            if (id == CDlgTradeNPC::kMsgBuy) return got;
            if (id == CDlgTradeNPC::kMsgSell || id == CDlgTradeNPC::kMsgRestore) got.push_back(r);
        }
    };
    const auto expectAgreement = [&](const std::vector<std::string>& told) {
        for (int32_t slot = 0; slot < 30; ++slot) {
            EXPECT_EQ(item_->getItem(slot)->_nID, server.bag[size_t(slot)]._nID) << "slot " << slot;
            if (server.bag[size_t(slot)]._nID != 0u) {
                EXPECT_EQ(item_->getItem(slot)->_wCountOrEndure, server.bag[size_t(slot)]._wCountOrEndure) << slot;
            }
        }
        for (CDlgTradeNPC* shop : {static_cast<CDlgTradeNPC*>(shop_), CDlgTradeNPC::GetInstance()}) {
            const tarrow::Item* held = shop->getLastSoldItem();
            EXPECT_EQ(held != nullptr ? uint32_t(held->_nID) : 0u, uint32_t(server.sold._nID));
            EXPECT_EQ(shop->getRestoreCell()->getItem(0) != nullptr, server.sold._nID != 0u);
        }
        EXPECT_EQ(shopCalls(), told);
    };
    const auto answerAll = [&] {
        for (const std::vector<uint8_t>& r : requests()) {
            const uint8_t slot = r[2];
            if (r[0] == uint8_t(CDlgTradeNPC::kMsgSell)) {
                server.sold = server.bag[slot];
                server.bag[slot] = tarrow::Item{};
                send("send game ITEM_COUNT reason=9 slot=" + std::to_string(slot) + " count=0");
                ASSERT_TRUE(pollUntil([&] { return item_->getItem(slot)->_nID == 0u; }));
                expectAgreement({});
            } else {
                ASSERT_NE(server.sold._nID, 0u) << "a buy-back with nothing sold";
                tarrow::Item back = server.sold;
                back._cSlot = slot;
                server.sold = tarrow::Item{};
                server.bag[slot] = back;
                arrive(back);
                ASSERT_FALSE(HasFatalFailure());
                expectAgreement({"clearLastSellItem"});
            }
        }
    };
    const auto sell = [&](uint8_t slot) {
        ASSERT_TRUE(shop_->SellItem(slot));
        EXPECT_EQ(shopCalls(), (std::vector<std::string>{"setLastSellItem " + std::to_string(slot)}));
    };
    const auto buyBack = [&] { shop_->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, shop_->getRestoreCell(), 0)); };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        server = ShopServerSide{};
        server.bag[0] = record(0, kLetter, 1);
        server.bag[1] = record(1, kArrows, 5);
        server.bag[2] = equipmentRecord(2, kBracer, 1500, 2000);
        sendInventory({server.bag[0], server.bag[1], server.bag[2]});
        ASSERT_FALSE(HasFatalFailure());
        sell(1);
        answerAll();
        ASSERT_FALSE(HasFatalFailure());
        if (order.buyBackFirst) buyBack();
        sell(2);
        if (!order.buyBackFirst) buyBack();
        answerAll();
        ASSERT_FALSE(HasFatalFailure());
        // What the shops still show is bought back.
        if (server.sold._nID != 0u) {
            buyBack();
            answerAll();
            ASSERT_FALSE(HasFatalFailure());
        }
        EXPECT_EQ(server.sold._nID, 0u);
        expectAgreement({});
        expectNothingSent();
    }
}

INSTANTIATE_TEST_SUITE_P(Headless, NpcShopServer, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
