// The inventory's slots, pages and server messages, fed as byte records
// through the consumers the game's network client calls.
#include "InventoryFixture.h"

#include "engine/gui/controls/Controls.h"
#include "engine/gui/popups/Prompt.h"
#include "game/app/MyView.h"
#include "game/dialogs/items/DlgBank.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/world/Game.h"
#include "tools/testserver/Scenario.h"

namespace ferro::test {
namespace {

using Inventory = InventoryTest;

TEST_P(Inventory, CapacityPagesAndTabsFollowTheExtraSlots) {
    struct Case {
        int32_t extra;
        int32_t capacity;
        int32_t tabsShown;  // tabs 1..4 shown
        int32_t lastPage;
        int32_t lastPageCells;
    };
    const Case cases[] = {
        {0, 30, 0, 0, 30},
        {15, 45, 1, 1, 15},
        {45, 75, 2, 2, 15},
        {120, 150, 4, 4, 30},
        // The server's extra slots never pass the 150 records.
        {170, 150, 4, 4, 30},
        {-5, 30, 0, 0, 30},
    };
    for (const Case& c : cases) {
        setExtraSlots(c.extra);
        item_->updatePageTabs();
        EXPECT_EQ(item_->getCapacity(), c.capacity) << c.extra;
        for (int32_t tab = 1; tab < CDlgItem::kPageCount; ++tab) {
            ASSERT_NE(item_->getPageTab(tab), nullptr);
            EXPECT_EQ(item_->getPageTab(tab)->isShown(), tab <= c.tabsShown) << c.extra << " tab " << tab;
        }
        item_->setPage(c.lastPage);
        EXPECT_EQ(item_->getCellWidget()->getCount(), c.lastPageCells) << c.extra;
        EXPECT_TRUE(item_->getPageTab(c.lastPage)->isChecked());
        EXPECT_EQ(item_->isValidSlot(c.capacity - 1), true) << c.extra;
        EXPECT_EQ(item_->isValidSlot(c.capacity), false) << c.extra;
        item_->setPage(0);
    }
    // Locks beyond the capacity, and beyond the records, are refused.
    setExtraSlots(500);
    item_->setSlotLocked(149, true);
    item_->setSlotLocked(150, true);
    item_->setSlotLocked(255, true);
    EXPECT_TRUE(item_->isSlotLocked(149));
    EXPECT_FALSE(item_->isSlotLocked(150));
    EXPECT_EQ(item_->getItem(150), nullptr);
}

TEST_P(Inventory, SlotQueries) {
    setExtraSlots(45);  // capacity 75
    put(record(0, kSword, 4000));
    put(record(3, kStone, 18));
    put(record(61, kSmallPill, 5));
    put(record(74, kCharm));
    tarrow::Item bag = record(5, kStoneBag);
    bag.extraB = uint32_t(kStone) << 16;  // content id at offset 17
    bag.extraC = 30;                       // content count at offset 19
    put(bag);

    EXPECT_EQ(item_->findEmptySlot(2), 60) << "page 2 starts at 60";
    for (int slot = 60; slot < 75; ++slot) put(record(uint8_t(slot), kSmallPill));
    EXPECT_EQ(item_->findEmptySlot(2), CDlgItem::kNoSlot) << "nothing past the capacity";
    EXPECT_EQ(item_->findEmptySlot(-1), 1);
    EXPECT_EQ(item_->findNthEmptySlot(2), 2);
    EXPECT_EQ(item_->findNthEmptySlot(0), CDlgItem::kNoSlot);
    EXPECT_EQ(item_->findNthEmptySlot(76), CDlgItem::kNoSlot);

    // Room in the stack at slot 3 answers 0, although slot 0 holds a sword.
    const ItemInfoClient& stone = *g_ItemDB->getItemInfo(kStone);
    EXPECT_EQ(item_->findRoomFor(stone, 2), 0);
    EXPECT_EQ(item_->findRoomFor(stone, 3), 1) << "no room: the first empty slot";

    EXPECT_EQ(item_->countItem(kStone), 18 + 30) << "the bag's content counts";
    EXPECT_EQ(item_->countItem(kSmallPill), 15) << "a stack of one in each of 60 to 74";
    EXPECT_EQ(item_->countItem(kSword), 1);
    wornItem(7) = record(7, kSword, 100);  // and one worn
    EXPECT_TRUE(item_->hasItemCount(kSword, 2));
    EXPECT_FALSE(item_->hasItemCount(kSword, 3));
    EXPECT_EQ(item_->countItem(0), 0);
    EXPECT_EQ(item_->findSlotOfItem(kStone), 3);
    EXPECT_EQ(item_->findSlotOfItem(9999), -1);
    EXPECT_EQ(item_->getSlotCount(3, false), 18);
    EXPECT_EQ(item_->getSlotCount(5, true), 30);
    EXPECT_EQ(item_->getSlotCount(0, false), 1);
    EXPECT_EQ(item_->countEmptySlots(), 75 - 18);
    EXPECT_TRUE(item_->hasEmptySlots(57));
    EXPECT_FALSE(item_->hasEmptySlots(58));
    EXPECT_TRUE(item_->hasEmptySlots(0));
    item_->setSlotLocked(3, true);
    EXPECT_EQ(item_->findItem(kStone, true), CDlgItem::kNoSlot);
    EXPECT_EQ(item_->findItem(kStone, false), 3);
    EXPECT_EQ(item_->slotToCell(3), 3);
    EXPECT_EQ(item_->slotToCell(30), CDlgItem::kNoSlot);
}

TEST_P(Inventory, TheInventoryMessageFillsTheValidSlotsAndShowsPageZero) {
    setExtraSlots(15);
    put(record(9, kSword, 4000));  // from before: cleared
    item_->setPage(1);
    std::vector<tarrow::Item> items = {record(0, kStone, 15), record(31, kCharm), record(44, kSmallPill, 2),
                                       record(45, kStone, 1)};  // 45: beyond the capacity
    items[1].extraB = 40;
    EXPECT_EQ(consume(inventoryRecord(items)), 0);
    EXPECT_EQ(item_->getPage(), 0);
    EXPECT_EQ(item_->getItem(9)->_nID, 0u);
    EXPECT_EQ(item_->getItem(0)->_wCountOrEndure, 15);
    EXPECT_EQ(item_->getItem(44)->_nID, kSmallPill);
    EXPECT_EQ(item_->getItem(0)->_cSlot, 0);
    EXPECT_EQ(item_->countItem(kStone), 15);
    ASSERT_NE(item_->getCellWidget()->getItem(0), nullptr);
    EXPECT_EQ(item_->getCellWidget()->getItem(0)->getCountLabel()->getCaption(), "15");
    item_->setPage(1);
    ASSERT_NE(item_->getCellWidget()->getItem(1), nullptr);
    EXPECT_EQ(item_->getCellWidget()->getItem(1)->getCountLabel()->getCaption(), "40") << "the uses counter";

    // A length that passes the record is refused before anything changes.
    std::vector<uint8_t> cut = inventoryRecord(items);
    cut.resize(cut.size() - 1);
    EXPECT_EQ(consume(cut), -1);
    EXPECT_EQ(item_->getItem(44)->_nID, kSmallPill);
}

TEST_P(Inventory, ItemChangesApplyWithTheirHints) {
    setExtraSlots(0);
    // 303: a new stack, its hint, its cell.
    std::vector<uint8_t> get = {0};  // reason
    uint8_t packed[tarrow::Item::kMaxPacked];
    const size_t n = tarrow::Item::pack(record(4, kStone, 15), packed, true);
    le16(get, uint16_t(n));
    get.insert(get.end(), packed, packed + n);
    EXPECT_EQ(consume(message(303, get)), 0);
    EXPECT_EQ(item_->getItem(4)->_wCountOrEndure, 15);
    ASSERT_EQ(shownTexts().size(), 1u);
    EXPECT_NE(item_->getCellWidget()->getItem(4), nullptr);
    clearShownTexts();

    // 309 with the count it already has: nothing.
    EXPECT_EQ(consume(message(309, {0, 4, 15, 0})), 1);
    EXPECT_TRUE(shownTexts().empty());
    // 309 lowering the stack.
    EXPECT_EQ(consume(message(309, {9, 4, 12, 0})), 0);
    EXPECT_EQ(item_->getItem(4)->_wCountOrEndure, 12);
    EXPECT_EQ(shownTexts().size(), 1u);

    // The 10-byte container form with reason 58: the bag's content, and the
    // bag stays when its content runs out.
    tarrow::Item bag = record(6, kStoneBag);
    bag.extraC = 3;
    put(bag);
    EXPECT_EQ(consume(message(309, {58, 6, 0, 0, 0, 0, uint8_t(kStone & 0xFF), uint8_t(kStone >> 8)})), 0);
    EXPECT_EQ(item_->getItem(6)->_nID, kStoneBag);
    EXPECT_EQ(item_->getItem(6)->extraC, 0);
    EXPECT_EQ(item_->getItem(6)->extraB >> 16, 0u) << "an empty bag forgets its content";
    EXPECT_TRUE(scriptCalls().empty()) << "the bag's own extras stay";
    // Its use-up: the stack goes, with the scripts told.
    EXPECT_EQ(consume(message(309, {9, 4, 0, 0})), 0);
    EXPECT_EQ(item_->getItem(4)->_nID, 0u);
    EXPECT_EQ(scriptCalls(), std::vector<std::string>{"delItemExtra 4"});
    EXPECT_EQ(item_->getCellWidget()->getItem(4), nullptr);

    // 310: 25 of 100 to 19 warns, 19 to 10 does not warn again.
    tarrow::Item sword = record(8, kSword, 25);
    sword._wCurrEndureMax = 100;
    put(sword);
    clearShownTexts();
    std::vector<uint8_t> endure = {1, 8};
    le16(endure, 19);
    user(endure);
    EXPECT_EQ(consume(message(310, endure)), 0);
    EXPECT_EQ(shownTexts().size(), 1u);
    endure[2] = 10;
    EXPECT_EQ(consume(message(310, endure)), 0);
    EXPECT_EQ(shownTexts().size(), 1u);
    EXPECT_EQ(item_->getItem(8)->_wCountOrEndure, 10);

    // 312: the repair stores both values.
    std::vector<uint8_t> fix = {8};
    le16(fix, 90);
    le16(fix, 95);
    EXPECT_EQ(consume(message(312, fix)), 0);
    EXPECT_EQ(item_->getItem(8)->_wCountOrEndure, 90);
    EXPECT_EQ(item_->getItem(8)->_wCurrEndureMax, 95);

    // 346: the money text, and the gain floats over the user.
    std::vector<uint8_t> gold;
    le32(gold, 1234567);
    CClientCharBase::clearEffectTexts();
    EXPECT_EQ(consume(message(346, gold)), 0);
    EXPECT_EQ(item_->getMoneyText()->getCaption(), "1,234,567");
    EXPECT_EQ(CClientCharBase::effectTexts().size(), 1u) << "the gain's number over the user";

    // 478: the quality upgrade grows added property 9 / 4 = 2 by 9 % 4 = 1.
    std::vector<uint8_t> quality;
    user(quality);
    quality.push_back(8);
    le32(quality, 3);
    quality.push_back(9);
    EXPECT_EQ(consume(message(478, quality)), 0);
    EXPECT_EQ(item_->getItem(8)->_nID, 3u);
    EXPECT_EQ(item_->getItem(8)->addPro[2], 1);
}

// Every malformed record answers -1 and changes nothing.
TEST_P(Inventory, MalformedRecordsChangeNothing) {
    setExtraSlots(0);
    put(record(2, kSword, 50));
    put(record(3, kStone, 5));
    std::vector<uint8_t> withUser;
    user(withUser);
    auto at = [&](std::vector<uint8_t> head, std::vector<uint8_t> tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
    };
    const Case cases[] = {
        {"298 shorter than its length field", message(298, {0})},
        {"303 cut before its item", message(303, {0, 40, 0, 1, 2})},
        {"303 into slot 150", [] {
             std::vector<uint8_t> r = {0};
             uint8_t packed[tarrow::Item::kMaxPacked];
             const size_t n = tarrow::Item::pack(record(150, kStone, 1), packed, true);
             r.push_back(uint8_t(n));
             r.push_back(0);
             r.insert(r.end(), packed, packed + n);
             return message(303, r);
         }()},
        {"305 short", message(305, {2, 3})},
        {"305 from an empty slot", message(305, {9, 3, 0})},
        {"305 to slot 150", message(305, {2, 150, 0})},
        {"305 to the capacity", message(305, {2, 30, 0})},
        {"309 short", message(309, {0, 3})},
        {"309 on an empty slot", message(309, {0, 9, 1, 0})},
        {"309 on slot 150", message(309, {0, 150, 1, 0})},
        {"310 short", message(310, {1, 2, 1})},
        {"310 on an empty slot", message(310, at({1, 9, 1, 0}, withUser))},
        {"310 on slot 200", message(310, at({1, 200, 1, 0}, withUser))},
        {"312 short", message(312, {2, 1})},
        {"312 on slot 150", message(312, {150, 1, 0, 1, 0})},
        {"346 short", message(346, {1, 2})},
        {"394 beyond the capacity", message(394, {30})},
        {"394 on a stack", message(394, {3})},
        {"478 with property 64", message(478, at(withUser, {2, 3, 0, 0, 0, 64}))},
        {"478 with property 16", message(478, at(withUser, {2, 3, 0, 0, 0, 16}))},
        {"478 on slot 150", message(478, at(withUser, {150, 3, 0, 0, 0, 1}))},
        {"478 short", message(478, at(withUser, {2, 3}))},
        {"479 on an empty slot", message(479, at(withUser, {9, 5, 0, 1}))},
        {"480 on slot 150", message(480, at(withUser, {150}))},
        {"482 into hole 4", message(482, at(withUser, {2, 4, 7}))},
        {"486 from hole 4", message(486, at(withUser, {2, 4}))},
        {"588 short", message(588, {1, 2, 3})},
        {"732 of 12 bytes", message(732, {2, 2, 0, 0, 0, 1, 0, 2, 0, 3})},
        {"732 of another item", message(732, {2, 9, 0, 0, 0, 1, 0, 2, 0, 3, 0})},
        {"743 of 7 bytes", message(743, {1, 2, 0, 0, 0})},
        {"743 on slot 150", message(743, {1, 150, 0, 0, 0, 0})},
        {"920 on slot 150", message(920, {150, 0})},
        {"920 of 3 bytes", message(920, {2})},
        {"923 on slot 150", message(923, {150, 1, 2, 3, 4})},
    };
    item_->setSlotLocked(2, true);
    std::vector<tarrow::Item> before;
    for (int slot = 0; slot < 30; ++slot) before.push_back(*item_->getItem(slot));
    const uint32_t gold = item_->getGold();
    for (const Case& c : cases) {
        EXPECT_EQ(consume(c.record), -1) << c.what;
        for (int slot = 0; slot < 30; ++slot)
            EXPECT_EQ(std::memcmp(item_->getItem(slot), &before[size_t(slot)], sizeof(tarrow::Item)), 0)
                << c.what << ", slot " << slot;
        EXPECT_TRUE(item_->isSlotLocked(2)) << c.what;
        EXPECT_EQ(item_->getGold(), gold) << c.what;
    }
    EXPECT_TRUE(scriptCalls().empty());
}

TEST_P(Inventory, ARightClickOnALockedSlotOnlyShowsTheLockHint) {
    // The bank is up and the user has the fee: an item it takes is locked
    // in the inventory until the server answers.
    CDlgEquip::GetInstance()->getPlayerData()->dwGold = 100;
    CDlgBank::GetInstance()->Show(true, false);
    ASSERT_TRUE(CDlgBank::IsShow());
    struct End {
        ~End() { CDlgBank::Destroy(); }
    } end;
    put(record(3, kStone, 5));
    put(record(4, kStone, 6));
    item_->setSlotLocked(3, true);
    vexel::engine::GuiQueuedEvent click;
    click.Type = vexel::engine::GUIEVENT_MOUSERIGHTCLICK;
    click.sender = item_->getCellWidget();
    click.Data1 = 3;
    EXPECT_EQ(item_->ProcessMsg(click), vexel::engine::kDlgHandled);
    ASSERT_EQ(shownTexts().size(), 1u);
    EXPECT_EQ(shownTexts()[0], g_StringRes.GetString("STRING_ITEM_LOCKED"));
    EXPECT_EQ(item_->getUseSlot(), CDlgItem::kNoSlot) << "not used";

    // An unlocked slot goes to the first dialog that takes it, else to use.
    click.Data1 = 4;
    EXPECT_EQ(item_->ProcessMsg(click), vexel::engine::kDlgHandled);
    EXPECT_TRUE(item_->isSlotLocked(4)) << "offered to the bank";
    EXPECT_EQ(item_->getUseSlot(), CDlgItem::kNoSlot) << "not used";
    item_->setSlotLocked(4, false);
    CDlgBank::Hide();
    EXPECT_EQ(item_->ProcessMsg(click), vexel::engine::kDlgHandled);
    EXPECT_FALSE(item_->isSlotLocked(4));
    EXPECT_EQ(item_->getUseSlot(), 4);
}

TEST_P(Inventory, ClicksSelectLinkItemsAndTurnPages) {
    // While the item link (the first modifier flag) is raised, a clicked
    // item's name goes into the chat bar's input.
    setGameModifierFlag(0, true);
    struct End {
        ~End() {
            setGameModifierFlag(0, false);
            CDlgChat::Destroy();
        }
    } end;
    vexel::engine::GUI_edit* input = CDlgChat::GetInstance()->getInput();
    ASSERT_NE(input, nullptr);
    input->setText("");
    auto chatInput = [&] { return CDlgChat::textOf(input); };
    setExtraSlots(30);
    EXPECT_TRUE(item_->getPageTab(1)->isShown());
    put(record(0, kStone, 5));
    vexel::engine::GuiQueuedEvent click;
    click.Type = vexel::engine::GUIEVENT_MOUSECLICK;
    click.sender = item_->getCellWidget();
    click.Data1 = 0;
    EXPECT_EQ(item_->ProcessMsg(click), vexel::engine::kDlgHandled);
    EXPECT_EQ(item_->getSelectedSlot(), 0);
    const std::string link = "\"" + g_ItemDB->getItemInfo(kStone)->sName + "\"";
    EXPECT_EQ(chatInput(), link);
    click.Data1 = -1;
    item_->ProcessMsg(click);
    EXPECT_EQ(item_->getSelectedSlot(), -1);
    EXPECT_EQ(chatInput(), link) << "no item, no link";

    // A tab turns the page and leaves the event to others.
    click.sender = item_->getPageTab(1);
    EXPECT_EQ(item_->ProcessMsg(click), vexel::engine::kDlgNotHandled);
    EXPECT_EQ(item_->getPage(), 1);
    EXPECT_EQ(item_->slotToCell(31), 1);
    // While the input box is up, everything only raises it.
    CInputBox::GetInstance()->Show(true, false);
    click.sender = item_->getPageTab(0);
    EXPECT_EQ(item_->ProcessMsg(click), vexel::engine::kDlgHandled);
    EXPECT_EQ(item_->getPage(), 1);
    CInputBox::Hide();

    // Leaving the world empties everything and shows page 0.
    item_->setSlotLocked(0, true);
    item_->clearAll();
    EXPECT_EQ(item_->getPage(), 0);
    EXPECT_EQ(item_->getItem(0)->_nID, 0u);
    EXPECT_EQ(item_->getItem(7)->_cSlot, 7);
    EXPECT_FALSE(item_->isSlotLocked(0));
    EXPECT_EQ(item_->getCellWidget()->getItem(0), nullptr);
}

TEST_P(Inventory, AnItemsPromptAsksTheScriptsThenBuildsTheWholePrompt) {
    run("ItemManager.setItemExtraEnchantPrompt = function(slot) calls[#calls + 1] = 'prompt ' .. slot end");
    setExtraSlots(30);
    item_->updatePageTabs();
    item_->setPage(1);
    put(record(33, kStone, 5));
    vexel::engine::QePrompt prompt;
    EXPECT_TRUE(item_->createPromptInfo(item_->getCellWidget()->getItem(3), prompt));
    EXPECT_EQ(scriptCalls(), std::vector<std::string>{"prompt 33"});
    // The item table's prompt of the stone, its name first.
    ASSERT_FALSE(prompt.getLines().empty());
    EXPECT_EQ(prompt.getLines()[0].text,
              platform::toUtf16(g_ItemDB->getItemInfo(kStone)->sName, platform::CodePage::Cp936).value_or(u"?"));
    EXPECT_EQ(prompt._Rect, item_->getCellWidget()->getItem(3)->getScreenRect());
    // Not an item of the grid: no prompt, the scripts not asked.
    vexel::engine::QePrompt none;
    EXPECT_FALSE(item_->createPromptInfo(item_->getPageTab(0), none));
    EXPECT_TRUE(scriptCalls().empty());
}

// Other dialogs ask for a slot's prompt: the scripts' hook with the slot,
// then the item's text; while the NPC repair mode runs, the last line is
// what repairing the item costs.
TEST_P(Inventory, ASlotsPromptForOtherDialogsAddsTheRepairPriceWhileRepairing) {
    run("ItemManager.setItemExtraEnchantPrompt = function(slot) calls[#calls + 1] = 'prompt ' .. slot end");
    tarrow::Item sword = record(3, kSword, 1000);
    sword._wCurrEndureMax = 4000;
    put(sword);
    vexel::engine::QePrompt plain;
    EXPECT_TRUE(item_->createItemIndexInfo(3, plain));
    EXPECT_EQ(scriptCalls(), std::vector<std::string>{"prompt 3"});
    ASSERT_FALSE(plain.getLines().empty());
    EXPECT_EQ(plain.getLines()[0].text,
              platform::toUtf16(g_ItemDB->getItemInfo(kSword)->sName, platform::CodePage::Cp936).value_or(u"?"));
    vexel::engine::QePrompt none;
    EXPECT_FALSE(item_->createItemIndexInfo(4, none)) << "an empty slot";

    CGame& world = *theView().GetGame();
    struct End {
        WorldPlayers& players;
        ~End() {
            players.release();
            theView().endWorld();
        }
    } end{players_};
    world.SetMouseOperation(12, false);
    vexel::engine::QePrompt repairing;
    EXPECT_TRUE(item_->createItemIndexInfo(3, repairing));
    world.SetMouseOperation(0, false);
    ASSERT_EQ(repairing.getLines().size(), plain.getLines().size() + 1);
    const std::string price = std::to_string(CDlgTradeNPCFix::GetInstance()->getFixPrice(sword));
    const std::u16string last = repairing.getLines().back().text;
    EXPECT_NE(last.find(std::u16string(price.begin(), price.end())), std::u16string::npos)
        << platform::fromUtf16(last, platform::CodePage::Cp936).value_or("?") << " lacks " << price;
    CDlgTradeNPCFix::Destroy();
}

// The stall button opens the stall only in a state that allows it: a busy
// user is told so before the level is looked at.
TEST_P(Inventory, TheStallButtonAsksTheUsersStateFirst) {
    auto clickStall = [&] {
        vexel::engine::GuiQueuedEvent click;
        click.Type = vexel::engine::GUIEVENT_MOUSECLICK;
        click.sender = item_->getStallButton();
        ASSERT_NE(click.sender.get(), nullptr);
        item_->ProcessMsg(click);
    };
    user_.setLevel(20);
    user_.setState(6);  // in a battle
    clearShownTexts();
    clickStall();
    EXPECT_EQ(shownTexts(), std::vector<std::string>{g_StringRes.GetString("STRING_STALL_STATE_CANNOT")});
    EXPECT_FALSE(CDlgStall::IsShow());
    user_.setState(1);
    clearShownTexts();
    clickStall();
    EXPECT_TRUE(shownTexts().empty());
    EXPECT_TRUE(CDlgStall::IsShow());
    CDlgStall::Destroy();
}

// The sample scenario's inventory is one the client takes.
// What the world asks of the inventory: the login reply's gold, every slot
// unlocked on a re-entry, the shortcut that opens it on top, and the world
// reset that empties it.
TEST_P(Inventory, TheWorldsGoldUnlockShortcutAndReset) {
    item_->setGold(1234);
    EXPECT_EQ(item_->getGold(), 1234u);
    put(record(3, kStone, 5));
    item_->setSlotLocked(3, true);
    item_->unlockAllSlots();
    EXPECT_FALSE(item_->isSlotLocked(3));

    CGame& world = *theView().GetGame();
    // The world goes with the case; the user is the case's, not the world's.
    struct End {
        WorldPlayers& players;
        ~End() {
            players.release();
            theView().endWorld();
        }
    } end{players_};
    world.OpenItemDlg();
    ASSERT_TRUE(CDlgItem::IsShow());
    vexel::engine::Widget* window = item_->getRootWindow();
    ASSERT_NE(window->getParent(), nullptr);
    EXPECT_EQ(window->getParent()->getTopChild(), window);
    world.OpenItemDlg();
    EXPECT_FALSE(CDlgItem::IsShow());
    world.ClearWorld(false);
    EXPECT_EQ(item_->getItem(3)->_nID, 0u);
}

TEST_P(Inventory, TheSampleScenarioEntersWithItsItems) {
    std::string text;
    ASSERT_TRUE(platform::readWholeFile(std::string(FERRO_SCENARIOS) + "/inventory.scn", &text));
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(testserver::parseScenario(text, "inventory.scn", scenario, error)) << error;
    const testserver::Step* raw = nullptr;
    for (const testserver::Step& step : scenario.steps) {
        if (step.kind == testserver::Step::Kind::SendRaw) raw = &step;
    }
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(consume(raw->raw), 0);
    EXPECT_EQ(item_->getItem(0)->_wCountOrEndure, 15);
    EXPECT_EQ(item_->getItem(1)->_wCountOrEndure, 18);
    EXPECT_EQ(item_->getItem(3)->_nID, kSmallPill);
}

INSTANTIATE_TEST_SUITE_P(Headless, Inventory, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
