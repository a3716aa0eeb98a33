// The house item box, the disenchant dialog, the item container, the
// teleport prompt and the mall's pop-up menu against the protocol test
// server: the requests as the server receives them, the refusals that
// send nothing, and the answers through the inventory and the house model.
#include "StorageFixture.h"

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/EditBox.h"
#include "game/dialogs/items/ItemMall.h"
#include "game/support/PlayerLists.h"

namespace ferro::test {
namespace {

using vexel::engine::GUIEVENT_MOUSECLICK;
using vexel::engine::GUIEVENT_MOUSERIGHTCLICK;
using vexel::engine::kDlgHandled;
using vexel::engine::kDlgNotHandled;

constexpr uint32_t kOldGreaves = 858;   // level 29
constexpr uint32_t kWornGreaves = 859;  // level 30
constexpr uint32_t kGuildToken = 860;   // tradeable, flag 0x20

// --- the house item box -------------------------------------------------------------

class HomeBoxServer : public StorageServer {
protected:
    void SetUp() override {
        StorageServer::SetUp();
        if (HasFatalFailure()) return;
        sendInventory({key(10, kHouseKey, 3, 9, 77), record(3, kFish, 5), record(4, kGuildToken)});
        ownHouse(45);
        if (HasFatalFailure()) return;
        box_ = CDlgHomeItem::GetInstance();
    }
    CDlgHomeItem* box_ = nullptr;
};

TEST_P(HomeBoxServer, PagesOfTheBoxAndATabForEveryPage) {
    EXPECT_EQ(box_->getPageCount(), 2);
    EXPECT_EQ(box_->pageCellCount(0), 30);
    EXPECT_EQ(box_->pageCellCount(1), 15);
    EXPECT_EQ(box_->pageCellCount(2), 0);
    // Page 1 shown last: opening shows the tabs of both pages.
    box_->setPage(1);
    box_->Show(true, false);
    ASSERT_TRUE(CDlgHomeItem::IsShow());
    EXPECT_TRUE(CDlgItem::IsShow());
    EXPECT_EQ(box_->getPage(), 1);
    EXPECT_TRUE(box_->getTab(0)->isShown());
    EXPECT_TRUE(box_->getTab(1)->isShown());
    EXPECT_FALSE(box_->getTab(2)->isShown());
    EXPECT_EQ(box_->getCellWidget()->getCount(), 15);
    EXPECT_EQ(box_->slotToCell(31), 1);
    EXPECT_EQ(box_->slotToCell(5), CDlgHomeItem::kNoSlot);
    // The house model's record of slot 0 shows on page 0.
    box_->setPage(0);
    EXPECT_NE(box_->getCellWidget()->getItem(0), nullptr);
    EXPECT_EQ(box_->getCellWidget()->getItem(1), nullptr);
    EXPECT_EQ(box_->findEmptyCell(0), 1);
}

TEST_P(HomeBoxServer, RequestsNameTheKeysSlotAndTheAnswersRedraw) {
    box_->Show(true, false);
    // Deposit of slot 3 into box slot 1.
    ASSERT_TRUE(box_->deposit(3, 1));
    expectFromClient("expect game HOME_DEPOSIT_ITEM_ASK slot=3 box=1 key=10 zero=0");
    EXPECT_TRUE(item_->isSlotLocked(3));
    send("send game HOME_DEPOSITITEM zone=3 address=9 slot=3 box=1");
    ASSERT_TRUE(pollUntil([&] { return ClientHome::GetInstance().getItem(1)->_nID == kFish; }));
    EXPECT_NE(box_->getCellWidget()->getItem(1), nullptr) << "the box's cell redrawn";
    EXPECT_FALSE(item_->isSlotLocked(3));
    // A withdrawal onto an occupied inventory slot (10, the key) goes to the
    // first empty one (0); a right click withdraws too.
    ASSERT_TRUE(box_->withdraw(0, 10));
    expectFromClient("expect game HOME_WITHDRAW_ITEM_ASK box=0 slot=0 key=10 zero=0");
    EXPECT_TRUE(ClientHome::GetInstance().isItemLocked(0));
    EXPECT_EQ(box_->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, box_->getCellWidget(), 1)), kDlgHandled);
    expectFromClient("expect game HOME_WITHDRAW_ITEM_ASK box=1 slot=1 key=10 zero=0");
    // Moves: onto itself nothing; otherwise both slots locked.
    EXPECT_FALSE(box_->moveInBox(1, 1));
    EXPECT_FALSE(box_->moveInBox(1, 45)) << "beyond the box's slots";
    ASSERT_TRUE(box_->moveInBox(1, 2));
    expectFromClient("expect game HOME_MOVE_ITEM_ASK from=1 to=2 key=10 zero=0");
    EXPECT_TRUE(ClientHome::GetInstance().isItemLocked(2));
    // Dropped from the inventory onto page 1's tab: the first empty slot of
    // page 1 (30).
    EXPECT_EQ(box_->ProcessMsg(drag(item_->getCellWidget(), 4, box_->getTab(1), 0)), kDlgHandled);
    EXPECT_TRUE(shown("HOME_TRADE_CANNOT_DEPOSIT")) << "the token may not be stored";
    closeAllBoxes();
    put(record(5, kFish, 2));
    EXPECT_EQ(box_->ProcessMsg(drag(item_->getCellWidget(), 5, box_->getTab(1), 0)), kDlgHandled);
    expectFromClient("expect game HOME_DEPOSIT_ITEM_ASK slot=5 box=30 key=10 zero=0");
    // Only a sub key: found with the second mask.
    *item_->getItem(10) = key(10, kHouseSubKey, 3, 9, 77);
    EXPECT_EQ(box_->findKeySlot(), 10);
    *item_->getItem(10) = key(10, kHouseKey, 3, 9, 78);
    EXPECT_EQ(box_->findKeySlot(), CDlgHomeItem::kNoSlot) << "a key of another lock";
    expectNothingSent();
}

TEST_P(HomeBoxServer, ADepositRefusedOrNeverAnsweredFreesItsSlot) {
    box_->Show(true, false);
    put(record(5, kFish, 2));
    // Refused: the answer names box slot 0, which is taken.
    ASSERT_TRUE(box_->deposit(3, 1));
    expectFromClient("expect game HOME_DEPOSIT_ITEM_ASK slot=3 box=1 key=10 zero=0");
    send("send game HOME_DEPOSITITEM zone=3 address=9 slot=3 box=0");
    ASSERT_TRUE(pollUntil([&] { return !item_->isSlotLocked(3); }));
    EXPECT_EQ(item_->getItem(3)->_nID, kFish);
    // Never answered: closing the box frees the slot.
    ASSERT_TRUE(box_->deposit(5, 2));
    expectFromClient("expect game HOME_DEPOSIT_ITEM_ASK slot=5 box=2 key=10 zero=0");
    EXPECT_TRUE(item_->isSlotLocked(5));
    box_->Show(false, true);
    EXPECT_FALSE(item_->isSlotLocked(5));
    EXPECT_EQ(item_->getItem(5)->_nID, kFish);
    // Refused by the server's unlock of the slot alone: the box slot it
    // reserved is free at once, and the next deposit may name it.
    box_->Show(true, false);
    ASSERT_TRUE(box_->deposit(5, 2));
    expectFromClient("expect game HOME_DEPOSIT_ITEM_ASK slot=5 box=2 key=10 zero=0");
    EXPECT_TRUE(ClientHome::GetInstance().isItemLocked(2));
    send("send game HOME_UNLOCK_ITEM slot=5");
    ASSERT_TRUE(pollUntil([&] { return !item_->isSlotLocked(5); }));
    EXPECT_FALSE(ClientHome::GetInstance().isItemLocked(2));
    ASSERT_TRUE(box_->deposit(3, 2));
    expectFromClient("expect game HOME_DEPOSIT_ITEM_ASK slot=3 box=2 key=10 zero=0");
}

// Two withdrawals within one round trip name two inventory slots; a
// refused answer frees its box slot and its target, and one the server
// never answers ends after 30 s of the game clock.
TEST_P(HomeBoxServer, FastWithdrawalsReserveTheirSlotsUntilTheAnswerOrTheTimeLimit) {
    driveGameTick(1000);
    box_->Show(true, false);
    ASSERT_TRUE(box_->deposit(3, 1));
    expectFromClient("expect game HOME_DEPOSIT_ITEM_ASK slot=3 box=1 key=10 zero=0");
    send("send game HOME_DEPOSITITEM zone=3 address=9 slot=3 box=1");
    ASSERT_TRUE(pollUntil([&] { return ClientHome::GetInstance().getItem(1)->_nID == kFish; }));
    for (int32_t cell : {0, 1})
        EXPECT_EQ(box_->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, box_->getCellWidget(), cell)), kDlgHandled);
    expectFromClient("expect game HOME_WITHDRAW_ITEM_ASK box=0 slot=0 key=10 zero=0");
    expectFromClient("expect game HOME_WITHDRAW_ITEM_ASK box=1 slot=1 key=10 zero=0");
    EXPECT_TRUE(item_->isSlotLocked(0) && item_->isSlotLocked(1)) << "the targets are taken";

    // The first is refused (its answer names the key's slot, which is
    // taken): the box slot and the reserved inventory slot are free.
    send("send game HOME_WITHDRAWITEM zone=3 address=9 item_id=" + std::to_string(kFish) +
         " item_slot=10 box=0 slot=10");
    ASSERT_TRUE(pollUntil([&] { return !ClientHome::GetInstance().isItemLocked(0); }));
    EXPECT_FALSE(item_->isSlotLocked(0));
    EXPECT_EQ(ClientHome::GetInstance().getItem(0)->_nID, kFish) << "still in the box";
    // The second is never answered.
    advanceGameTick(29999);
    worldFrame();
    EXPECT_TRUE(ClientHome::GetInstance().isItemLocked(1));
    EXPECT_TRUE(item_->isSlotLocked(1));
    advanceGameTick(1);
    worldFrame();
    EXPECT_FALSE(ClientHome::GetInstance().isItemLocked(1));
    EXPECT_FALSE(item_->isSlotLocked(1));
    expectNothingSent();
}

TEST_P(HomeBoxServer, AFullPageATokenThatMayNotBeStoredAndNoKeySendNothing) {
    // Page 0 full, page 1 empty: a deposit to any slot is refused.
    for (int32_t slot = 0; slot < 30; ++slot) {
        tarrow::Item* item = ClientHome::GetInstance().getItem(slot);
        item->_nID = kFish;
        item->_wCountOrEndure = 1;
    }
    clearShownTexts();
    EXPECT_FALSE(box_->deposit(3, CDlgHomeItem::kNoSlot));
    EXPECT_TRUE(shown("STRING_BANK_FULL"));
    // A tradeable token with flag 0x20.
    EXPECT_FALSE(box_->deposit(4, 31));
    EXPECT_TRUE(shown("HOME_TRADE_CANNOT_DEPOSIT"));
    EXPECT_FALSE(item_->isSlotLocked(4));
    closeAllBoxes();
    // Without the key nothing goes out, not even for a right click.
    *item_->getItem(10) = tarrow::Item{};
    box_->Show(true, false);
    EXPECT_FALSE(box_->deposit(3, 31));
    box_->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, box_->getCellWidget(), 0));
    EXPECT_FALSE(ClientHome::GetInstance().isItemLocked(0));
    expectNothingSent();
}

INSTANTIATE_TEST_SUITE_P(Headless, HomeBoxServer, ::testing::Values(false));

// --- disenchanting -------------------------------------------------------------------

class DisenchantServer : public StorageServer {
protected:
    void SetUp() override {
        StorageServer::SetUp();
        if (HasFatalFailure()) return;
        std::string bytes;
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        ASSERT_TRUE(platform::readWholeFile((site / "config/ManufactureRecipe.xml").string(), &bytes));
        host_.write("config/ManufactureRecipe.xml", bytes);
        ItemDBClient::getInstance().loadManufactureRecipe();
        // The disenchanting profession, with experience enough for every
        // tool's level.
        giveProfessions({professionOf(kDisenchantType, 1000000, 1000000)});
        dialog_ = CDlgDisenchant::GetInstance();
    }
    static tarrow::Item equipment(uint8_t slot, uint32_t id, uint16_t endure, uint16_t maximum) {
        tarrow::Item item = record(slot, id, endure);
        item._wCurrEndureMax = maximum;
        return item;
    }
    std::string caption(vexel::engine::Widget* widget) { return widget != nullptr ? widget->getCaption() : "(none)"; }
    CDlgDisenchant* dialog_ = nullptr;
};

TEST_P(DisenchantServer, TheRecipesCountsAndTheEndOfAMakingWhenAMaterialLacks) {
    sendInventory({record(0, kDust, 7), record(1, kHammer, 1), record(2, kChisel, 1)});
    user()->setState(9);  // making
    dialog_->show(1, kDisenchantType);
    ASSERT_TRUE(CDlgDisenchant::IsShow());
    EXPECT_TRUE(CDlgItem::IsShow());
    EXPECT_EQ(caption(dialog_->getMaterialCount(0)), "7/3");
    EXPECT_EQ(caption(dialog_->getMaterialCount(1)), "0/1");
    EXPECT_EQ(caption(dialog_->getMaterialName(1)), game::items::infoOf(kCrystal).sName);
    EXPECT_EQ(caption(dialog_->getMaterialCount(2)), "");
    EXPECT_EQ(dialog_->getMaterialCell(2)->getItem(0), nullptr);
    EXPECT_EQ(dialog_->getReady(), 0);
    EXPECT_EQ(dialog_->getToolSlot(0), 1);
    EXPECT_EQ(dialog_->getToolSlot(1), 2);
    EXPECT_NE(dialog_->getProductCell()->getItem(0), nullptr);
    expectFromClient("expect game PROFESSION_STOP_ASK");
    // The crystal arrives: ready, nothing ends.
    uint32_t bytes = 0;
    const std::string crystal = bankList({record(3, kCrystal, 1)}, &bytes);
    send("send game ITEM_GET reason=0 length=" + std::to_string(bytes) + " tail=\"" + crystal + "\"");
    ASSERT_TRUE(pollUntil([&] { return dialog_->getReady() == 1; }));
    EXPECT_EQ(caption(dialog_->getMaterialCount(1)), "1/1");
    // Not making: a lack sends nothing.
    user()->setState(1);
    dialog_->updateMaterialAndTool(255, 255);
    expectNothingSent();
}

TEST_P(DisenchantServer, TheEquipmentsChecksInTheirOrder) {
    sendInventory({equipment(0, kGreaves, 80, 100), record(1, kFish, 5), record(2, kFish, 5),
                   equipment(3, kOldGreaves, 100, 100), equipment(4, kWornGreaves, 100, 100),
                   equipment(5, kGreaves, 100, 100), record(6, kHammer, 1), record(7, kChisel, 1)});
    item_->getItem(2)->_wCurrEndureMax = 5;
    dialog_->show(1, kDisenchantType);
    struct Row {
        int32_t slot;
        const char* box;  // null: accepted
    };
    const Row rows[] = {
        {0, "ENDURE_NOT_FULL"},             // 80 of 100
        {1, "ENDURE_NOT_FULL"},             // not equipment, but worn first
        {2, "DISENCHANT_MUST_EQUIP"},
        {3, nullptr},                       // level 29 in [20, 30)
        {4, "DISENCHANT_EQUIP_LVL_ERROR"},  // level 30
        {5, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.slot);
        closeAllBoxes();
        const uint8_t before = dialog_->getEquipSlot();
        dialog_->addEquip(row.slot);
        if (row.box != nullptr) {
            EXPECT_EQ(boxTexts(), std::vector<std::u16string>{text(row.box)});
            EXPECT_EQ(dialog_->getEquipSlot(), before);
        } else {
            EXPECT_TRUE(boxTexts().empty());
            EXPECT_EQ(dialog_->getEquipSlot(), row.slot);
            EXPECT_NE(dialog_->getEquipCell()->getItem(0), nullptr);
        }
    }
    // A right click in the inventory puts the equipment in too.
    item_->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, item_->getCellWidget(), 3));
    EXPECT_EQ(dialog_->getEquipSlot(), 3);
}

TEST_P(DisenchantServer, TheEquipmentLeavesWhenItsSlotChangesButNotForABankSlot) {
    sendInventory({equipment(2, kGreaves, 100, 100), record(6, kHammer, 1), record(7, kChisel, 1)});
    CDlgBank* bank = openBank({record(2, kFish, 3)});
    dialog_->show(1, kDisenchantType);
    dialog_->addEquip(2);
    ASSERT_EQ(dialog_->getEquipSlot(), 2);
    // Bank slot 2 withdrawn into inventory slot 9: the equipment stays.
    ASSERT_TRUE(bank->requestWithdraw(2, 9));
    expectFromClient("expect game BANK_WITHDRAW_ASK bank=2 slot=9");
    send("send game ITEM_WITHDRAW a=2 b=9");
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(9)->_nID == kFish; }));
    EXPECT_EQ(dialog_->getEquipSlot(), 2);
    // The equipment moved to slot 4: its cell empties.
    send("send game ITEM_MOVE source=2 target=4 count=1");
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(4)->_nID == kGreaves; }));
    EXPECT_EQ(dialog_->getEquipSlot(), CDlgDisenchant::kNoSlot);
    EXPECT_EQ(dialog_->getEquipCell()->getItem(0), nullptr);
}

TEST_P(DisenchantServer, TheWaitIsTheBaseTimeLessTheToolsValueNeverBelowZero) {
    const struct {
        int32_t base, value, ms;
    } rows[] = {{10, 2, 8000}, {10, 12, 0}, {10, 10, 0}, {0, 0, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(CDlgDisenchant::waitMilliseconds(row.base, row.value), row.ms) << row.base << " " << row.value;
    // The server starts a disenchant of the user: the hammer (Y 2) against
    // the recipe's 10 seconds.
    sendInventory({record(6, kHammer, 1), record(7, kChisel, 1)});
    dialog_->show(1, kDisenchantType);
    send("send game DISENCHANT_START id_key=11 id_index=1 sound=212");
    ASSERT_TRUE(pollUntil([] { return DlgWait::IsCreated() && DlgWait::GetInstance()->isRunning(); }));
    EXPECT_EQ(DlgWait::GetInstance()->m_nDuration, 8000);
    EXPECT_EQ(DlgWait::GetInstance()->m_nKind, DlgWait::kDisenchant);
    EXPECT_EQ(DlgWait::GetInstance()->m_nSoundGroup, kDisenchantType);
    // Without the hammer the start ends the making (the user makes since
    // the start) instead.
    DlgWait::GetInstance()->Stop();
    *item_->getItem(6) = tarrow::Item{};
    ASSERT_TRUE(user()->isGathering());
    dialog_->startWait();
    EXPECT_FALSE(DlgWait::GetInstance()->isRunning());
    expectFromClient("expect game PROFESSION_STOP_ASK");
    expectNothingSent();
}

INSTANTIATE_TEST_SUITE_P(Headless, DisenchantServer, ::testing::Values(false));

// --- the item container, the teleport prompt and the mall's menu --------------------------

class SmallItemDialogs : public StorageServer {
protected:
    static tarrow::Item basket(uint8_t slot, uint16_t content, uint16_t count) {
        tarrow::Item item = record(slot, kFishBasket);
        game::items::setField16(item, game::items::kOffsetContentId, content);
        game::items::setField16(item, game::items::kOffsetContentCount, count);
        return item;
    }
};

TEST_P(SmallItemDialogs, TheContainerTakesOutAStackAndTakesOnlyItsOwnContentWhileThereIsRoom) {
    sendInventory({record(0, kFish, 7), record(1, kStone, 3), basket(4, uint16_t(kFish), 300), basket(5, 0, 0)});
    item_->useItem(4);
    CDlgItemContainer* bag = CDlgItemContainer::GetInstance();
    ASSERT_TRUE(CDlgItemContainer::IsShow());
    EXPECT_EQ(bag->getSlot(), 4);
    ASSERT_NE(bag->getCellWidget()->getItem(0), nullptr);
    // A right click takes one stack (99) into the first empty slot (2).
    bag->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, bag->getCellWidget(), 0));
    expectFromClient("expect game ITEM_MOVE_ASK source=4 target=2 count=99");
    // Full (300 of 300): even its own content is refused; another item too.
    EXPECT_EQ(bag->ProcessMsg(drag(item_->getCellWidget(), 0, bag->getCellWidget(), 0)), kDlgNotHandled);
    EXPECT_EQ(bag->ProcessMsg(drag(item_->getCellWidget(), 1, bag->getCellWidget(), 0)), kDlgNotHandled);
    // An empty container takes anything of its family.
    bag->setItem(5);
    EXPECT_EQ(bag->getCellWidget()->getItem(0), nullptr);
    EXPECT_EQ(bag->ProcessMsg(drag(item_->getCellWidget(), 0, bag->getCellWidget(), 0)), kDlgHandled);
    expectFromClient("expect game ITEM_MOVE_ASK source=0 target=5 count=7");
    // Placed left of a window at x 100 (the container is 180 wide): x 0.
    bag->placeBeside(100, 40, 260, 320);
    EXPECT_EQ(bag->getRootWindow()->getRect().x, 0);
    EXPECT_EQ(bag->getRootWindow()->getRect().y, 40);
    EXPECT_EQ(bag->getRootWindow()->getRect().w, 180);
    bag->placeBeside(300, 40, 260, 320);
    EXPECT_EQ(bag->getRootWindow()->getRect().x, 120);
    // Hiding the inventory hides the container.
    item_->Show(false, false);
    EXPECT_FALSE(CDlgItemContainer::IsShow());
    expectNothingSent();
}

TEST_P(SmallItemDialogs, TheTeleportNameIsOneToTwentyBytesWithAnUnlockedCharm) {
    sendInventory({record(2, kTeleportCharm)});
    CDlgVipTeleport* prompt = CDlgVipTeleport::GetInstance();
    const struct {
        std::string name;
        bool sent;
    } rows[] = {
        {"abcdefghijklmnopqrst", true},
        {"abcdefghijklmnopqrstu", false},
        {"", false},
        {"\xC4\xBE\xC4\xBE\xC4\xBE\xC4\xBE\xC4\xBE\xC4\xBE\xC4\xBE\xC4\xBE\xC4\xBE\xC4\xBE", true},  // 10 characters
        {"\xC4\xBE\xC4\xBE\xC4\xBE\xC4\xBE\xC4\xBE\xC4\xBE\xC4\xBE\xC4\xBE\xC4\xBE\xC4\xBE\xC4\xBE", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        prompt->Show(true, false);
        clearShownTexts();
        EXPECT_EQ(prompt->onOk(row.name), row.sent);
        EXPECT_FALSE(CDlgVipTeleport::IsShow());
        if (row.sent) {
            std::string escaped;
            for (unsigned char c : row.name) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                escaped += hex;
            }
            expectFromClient("expect game VIP_TELEPORT_ASK name=\"" + escaped + "\"");
        } else {
            EXPECT_TRUE(shown("INVALID_NAME"));
        }
    }
    // The only charm locked by another dialog.
    item_->setSlotLocked(2, true);
    clearShownTexts();
    EXPECT_FALSE(prompt->sendTeleport("abc"));
    EXPECT_TRUE(shown("NO_FIND_VIPITEM_TELEPORT_ANY"));
    // OK reads the edit; every opening starts empty.
    prompt->Show(true, false);
    prompt->getNameEdit()->setCaption("%s", "abc");
    prompt->ProcessMsg(event(GUIEVENT_MOUSECLICK, prompt->getOkButton()));
    EXPECT_FALSE(CDlgVipTeleport::IsShow());
    prompt->Show(true, false);
    EXPECT_EQ(prompt->getNameEdit()->getCaption(), "");
    expectNothingSent();
}

// (What its entries do to the mall is the mall's own test.)
TEST_P(SmallItemDialogs, TheMallsMenuKeepsItsSizeAndHidesOnAnEntry) {
    cDlgBuyTestPopMenu* menu = cDlgBuyTestPopMenu::GetInstance();
    const vexel::engine::GuiRect before = menu->getRootWindow()->getRect();
    menu->setGood(303, false);
    menu->popup(5, 700);
    ASSERT_TRUE(cDlgBuyTestPopMenu::IsShow());
    const vexel::engine::GuiRect after = menu->getRootWindow()->getRect();
    EXPECT_EQ(after.x, 5);
    EXPECT_EQ(after.y, 700);
    EXPECT_EQ(after.w, before.w);
    EXPECT_EQ(after.h, before.h);
    EXPECT_FALSE(menu->getTryOnButton()->isEnabled());
    EXPECT_EQ(menu->ProcessMsg(event(GUIEVENT_MOUSECLICK, menu->getBuyButton())), kDlgHandled);
    EXPECT_FALSE(cDlgBuyTestPopMenu::IsShow());
    menu->setGood(501, true);
    menu->popup(5, 700);
    EXPECT_TRUE(menu->getTryOnButton()->isEnabled());
    EXPECT_EQ(menu->ProcessMsg(event(GUIEVENT_MOUSECLICK, menu->getTryOnButton())), kDlgHandled);
    EXPECT_FALSE(cDlgBuyTestPopMenu::IsShow());
    EXPECT_FALSE(CItemMall::IsCreated()) << "no mall to act on";
}

INSTANTIATE_TEST_SUITE_P(Headless, SmallItemDialogs, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
