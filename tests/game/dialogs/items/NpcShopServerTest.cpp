// The NPC shops against the protocol test server: the goods list reaches
// the shop through the world's NPC contact, and the shop's purchases,
// sales, buy-backs and repairs are read where the server received them.
#include "ServiceFixture.h"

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
        ASSERT_NE(contactNpc(41, 3022, 13, "Smithy"), nullptr);
        const std::string goods = "\\x" + hex(kArrows & 0xFF) + "\\x" + hex(kArrows >> 8) +
                                  "\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00" + "\\x" + hex(kBracer & 0xFF) +
                                  "\\x" + hex(kBracer >> 8) + "\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00";
        send("send game NPC_GOODS id_key=41 list_kind=2 count=2 price_mode=100 tail=\"" + goods + "\"");
        ASSERT_TRUE(pollUntil([] { return CDlgTradeNPCFix::IsShow(); }));
        shop_ = CDlgTradeNPCFix::GetInstance();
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
    std::vector<uint8_t> got = message(303, {0, 0, 0});
    uint8_t packed[tarrow::Item::kMaxPacked];
    const size_t n = tarrow::Item::pack(record(0, kArrows, 30), packed, true);
    got[3] = uint8_t(n);
    got.insert(got.end(), packed, packed + n);
    sendBytes(testserver::Role::Game, got);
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
    std::vector<uint8_t> got = message(303, {0, 0, 0});
    uint8_t packed[tarrow::Item::kMaxPacked];
    const size_t n = tarrow::Item::pack(record(2, kArrows, 20), packed, true);
    got[3] = uint8_t(n);
    got.insert(got.end(), packed, packed + n);
    sendBytes(testserver::Role::Game, got);
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(2)->_nID == kArrows; }));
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

INSTANTIATE_TEST_SUITE_P(Headless, NpcShopServer, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
