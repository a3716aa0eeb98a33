// The own stall and another player's stall against the protocol test
// server: goods dragged in and priced, the start request byte for byte,
// the user turned into a vendor, sales, renewal and cancel; another
// player's goods with indexes outside the places, buying a stack and a
// single item, sales for other vendors, leaving and the own stall's view.
#include "TradeFixture.h"

#include "game/hud/InputBox.h"
#include "platform/Text.h"

namespace ferro::test {
namespace {

using testserver::Role;
using vexel::engine::GuiQueuedEvent;

constexpr uint32_t kSwordItem = 2;

// A code page 936 text as the message boxes keep it.
std::u16string wide(const std::string& text) {
    return platform::toUtf16(text, platform::CodePage::Cp936).value_or(u"");
}

class Stall : public TradeTest {
protected:
    void SetUp() override {
        TradeTest::SetUp();
        if (HasFatalFailure()) return;
        stall_ = CDlgStall::GetInstance();
        enterWorld();
        if (HasFatalFailure()) return;
        sendBytes(Role::Game, inventoryRecord({record(0, kStone, 15), record(1, kCharm, 1), record(2, 706, 1),
                                               record(3, kSmallPill, 4)}));
        ASSERT_TRUE(pollUntil([&] { return item_->getItem(3)->_nID == kSmallPill; }));
        setPet(2, pet(2, 2, "Grey"));
        setPet(4, pet(4, 6, "Red"));
        stall_->Show(true, false);
        clearShownTexts();
    }
    // An inventory slot dropped on a stall cell, and the price typed.
    void dropItem(int32_t slot, int32_t cell) {
        EXPECT_EQ(stall_->ProcessMsg(dragEvent(item_->getCellWidget(), slot, stall_->getItemCell(), cell)),
                  vexel::engine::kDlgHandled);
    }
    void price(const char* text) {
        ASSERT_TRUE(CInputBox::IsShow());
        stall_->applyPrice(text);
        CInputBox::Hide();
    }
    // A pet of the list put on the stall, as the pet list does.
    void dropPet(int32_t index, int32_t place, const char* text) {
        ASSERT_TRUE(stall_->reserveSlot(CDlgStall::kKindPet, uint8_t(index), uint8_t(place), false));
        CInputBox::GetInstance()->getEdit()->setText(text);
        stall_->onPriceEntered();
    }
    std::vector<uint8_t> startRequest(const std::string& name, const std::string& ad, std::vector<uint8_t> goods,
                                      uint8_t items, uint8_t pets) {
        std::vector<uint8_t> out = {uint8_t(487 & 0xFF), uint8_t(487 >> 8), uint8_t(name.size()), uint8_t(ad.size()),
                                    items, pets};
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), ad.begin(), ad.end());
        out.insert(out.end(), goods.begin(), goods.end());
        return out;
    }
    static std::vector<uint8_t> good(uint32_t priceValue, uint8_t slot, uint8_t index) {
        std::vector<uint8_t> out;
        le32(out, priceValue);
        out.insert(out.end(), {slot, index});
        return out;
    }
    void clickStart() { stall_->ProcessMsg(widgetEvent(vexel::engine::GUIEVENT_MOUSECLICK, stall_->getStartButton())); }

    CDlgStall* stall_ = nullptr;
};

TEST_P(Stall, GoodsAreDraggedInAndPriced) {
    // The highest price goes in; the slot is locked in the inventory.
    dropItem(0, 0);
    ASSERT_TRUE(CInputBox::IsShow());
    EXPECT_EQ(CInputBox::GetInstance()->getMaximum(), 100000000);
    CInputBox::GetInstance()->getEdit()->setText("100000000");
    CInputBox::GetInstance()->OnOk();
    EXPECT_EQ(stall_->itemGood(0).price, 100000000);
    EXPECT_EQ(stall_->itemGood(0).index, 0);
    EXPECT_TRUE(item_->isSlotLocked(0));
    EXPECT_NE(stall_->getItemCell()->getItem(0), nullptr);

    // Onto the taken cell 0: priced 0 and one past the limit it is refused,
    // then it takes the first empty cell, 1.
    struct Case {
        const char* text;
        const char* hint;
    };
    for (const Case& c : {Case{"0", "STRING_STALL_PRICE"}, Case{"100000001", "STRING_STALL_PRICE_OVER"},
                          Case{"-5", "STRING_STALL_PRICE_OVER"}}) {
        SCOPED_TRACE(c.text);
        clearShownTexts();
        dropItem(1, 0);
        price(c.text);
        EXPECT_EQ(shownTexts(), (std::vector<std::string>{keyText(c.hint)}));
        EXPECT_TRUE(stall_->itemGood(1).empty());
        EXPECT_FALSE(item_->isSlotLocked(1));
    }
    dropItem(1, 0);
    price("25");
    EXPECT_EQ(stall_->itemGood(1).price, 25);
    EXPECT_EQ(stall_->itemGood(1).slot, 1);
    EXPECT_EQ(stall_->itemGood(1).index, 1);

    // The seal cannot be traded; a locked slot is in use.
    clearShownTexts();
    dropItem(2, 5);
    dropItem(0, 5);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{keyText("STRING_CANNOT_TRADE"), keyText("STRING_STALL_ITEM_USING")}));

    // A pet from the pet list; moving goods inside the stall.
    dropPet(2, 3, "300");
    EXPECT_EQ(stall_->petGood(3).price, 300);
    EXPECT_EQ(stall_->petGood(3).index, 2);
    EXPECT_TRUE(petLocked(2));
    EXPECT_EQ(stall_->ProcessMsg(dragEvent(stall_->getItemCell(), 1, stall_->getItemCell(), 7)),
              vexel::engine::kDlgHandled);
    EXPECT_TRUE(stall_->itemGood(1).empty());
    EXPECT_EQ(stall_->itemGood(7).slot, 7);
    EXPECT_EQ(stall_->itemGood(7).index, 1);

    // Twenty goods: the stall is full.
    std::vector<tarrow::Item> many = {record(0, kStone, 15), record(1, kCharm, 1), record(2, 706, 1),
                                      record(3, kSmallPill, 4)};
    for (uint8_t slot = 10; slot < 30; ++slot) many.push_back(record(slot, kStone, 1));
    sendBytes(Role::Game, inventoryRecord(many));
    ASSERT_TRUE(pollUntil([&] { return item_->getItem(29)->_nID == kStone; }));
    for (uint8_t slot = 10; slot < 28; ++slot) {
        dropItem(slot, 0);
        price("9");
    }
    clearShownTexts();
    dropItem(28, 3);
    EXPECT_FALSE(CInputBox::IsShow());
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{keyText("STRING_STALL_FULL")}));

    // A right click takes a good back; the item leaving the inventory takes
    // it too. Hiding the dialog (no stall runs) discards the rest.
    stall_->ProcessMsg(widgetEvent(vexel::engine::GUIEVENT_MOUSERIGHTCLICK, stall_->getItemCell(), 7));
    EXPECT_TRUE(stall_->itemGood(7).empty());
    EXPECT_FALSE(item_->isSlotLocked(1));
    EXPECT_EQ(stall_->removedItem(7).price, 25) << "the copy of the good taken out";
    send("send game ITEM_COUNT reason=9 slot=0 count=0");
    ASSERT_TRUE(pollUntil([&] { return stall_->itemGood(0).empty(); }));
    stall_->Show(false, false);
    EXPECT_TRUE(stall_->petGood(3).empty());
    EXPECT_FALSE(petLocked(2));
    EXPECT_FALSE(item_->isSlotLocked(10));
    expectNothingSent();
}

TEST_P(Stall, StartedSoldRenewedAndCancelled) {
    dropItem(0, 0);
    price("150");
    dropItem(3, 4);
    price("40");
    dropPet(4, 1, "800");
    const std::string name(15, 'N');
    const std::string ad(55, 'a');
    stall_->getNameEdit()->setText(name.c_str());
    stall_->getAdEdit()->setText(ad.c_str());
    clickStart();
    // Both texts whole, their lengths as single bytes; items then pets.
    std::vector<uint8_t> goods = good(150, 0, 0);
    for (const auto& part : {good(40, 4, 3), good(800, 1, 4)}) goods.insert(goods.end(), part.begin(), part.end());
    EXPECT_EQ(nextRecord(Role::Game), startRequest(name, ad, goods, 2, 1));
    EXPECT_EQ(scriptLog(), (std::vector<std::string>{"canStall"}));

    // The server opens the stall: the user is a vendor with its sign; the
    // dialog hides and its goods are frozen.
    send("send game STALL_START id_key=11 id_index=1 length=15 tail=\"" + name + "\"");
    ASSERT_TRUE(pollUntil([&] { return user()->getState() == 4; }));
    EXPECT_NE(user()->getStallSign(), nullptr);
    EXPECT_EQ(user()->getStallSign()->getCaption(), name);
    EXPECT_FALSE(CDlgStall::IsShow());
    EXPECT_TRUE(stall_->isRunning());
    EXPECT_FALSE(stall_->getStartButton()->isEnabled());
    EXPECT_TRUE(stall_->getCancelButton()->isEnabled());
    EXPECT_FALSE(stall_->getNameEdit()->isEnabled());
    stall_->Show(true, false);
    clearShownTexts();
    stall_->ProcessMsg(widgetEvent(vexel::engine::GUIEVENT_MOUSERIGHTCLICK, stall_->getItemCell(), 0));
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{keyText("STRING_STALL_STATE_CANNOT_CHANGE")}));
    EXPECT_EQ(stall_->itemGood(0).price, 150);

    // Bo buys the pills: the item leaves the inventory first, then the sale
    // report names the price of the good's copy.
    clearShownTexts();
    send("send game ITEM_COUNT reason=9 slot=3 count=0");
    send("send game STALL_SALE seller_key=11 seller_index=1 buyer_key=21 slot=11 count=4 value=101");
    ASSERT_TRUE(pollUntil([&] { return !shownTexts().empty(); }));
    EXPECT_TRUE(stall_->itemGood(4).empty());
    EXPECT_EQ(shownTexts().back(), formatted("STRING_STALL_SALEOUT_ITEM", "Bo", "Bo", 40,
                                             ItemDBClient::getInstance().getItemInfo(kSmallPill)->sName));
    // The dragon sold: the report comes while the good still stands.
    clearShownTexts();
    send("send game STALL_SALE seller_key=11 seller_index=1 buyer_key=22 slot=12 count=1 value=6");
    ASSERT_TRUE(pollUntil([&] { return !shownTexts().empty(); }));
    EXPECT_TRUE(stall_->petGood(1).empty());
    EXPECT_FALSE(petLocked(4));
    EXPECT_EQ(shownTexts().back(), formatted("STRING_STALL_SALEOUT_PET", keyText("UNKOWN_PLAYER"),
                                             keyText("UNKOWN_PLAYER"), 800,
                                             std::string(g_MobDB.getMobInfo(6).base.Name)));
    // Indexes past the 20 items and 5 pets change nothing.
    clearShownTexts();
    send("send game STALL_SALE seller_key=11 seller_index=1 buyer_key=21 slot=11 count=20 value=101");
    send("send game STALL_SALE seller_key=11 seller_index=1 buyer_key=21 slot=12 count=5 value=6");
    send("send game STALL_SALE seller_key=11 seller_index=1 buyer_key=21 slot=11 count=255 value=101");
    stall_->getAdEdit()->setText("Fresh");
    stall_->ProcessMsg(widgetEvent(vexel::engine::GUIEVENT_MOUSECLICK, stall_->getRenewButton()));
    expectFromClient("expect game STALL_AD_RENEW length=5 tail=\"Fresh\"");
    EXPECT_EQ(stall_->getStallAd(), "Fresh");
    EXPECT_EQ(stall_->itemGood(0).price, 150);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{keyText("STRING_STALL_ADRENEW")}));

    // Cancelled: the server closes the stall, the goods are listed again.
    stall_->ProcessMsg(widgetEvent(vexel::engine::GUIEVENT_MOUSECLICK, stall_->getCancelButton()));
    expectFromClient("expect game STALL_CANCEL_ASK");
    send("send game STALL_CANCEL id_key=11 id_index=1");
    ASSERT_TRUE(pollUntil([&] { return user()->getState() == 1; }));
    EXPECT_FALSE(stall_->isRunning());
    EXPECT_TRUE(stall_->getStartButton()->isEnabled());
    EXPECT_TRUE(stall_->getNameEdit()->isEnabled());
    EXPECT_EQ(stall_->itemGood(0).price, 150);
    EXPECT_TRUE(item_->isSlotLocked(0));
    EXPECT_NE(stall_->getItemCell()->getItem(0), nullptr);
}

TEST_P(Stall, OnlyPetsTheScriptsRefusalAndNoGoods) {
    stall_->getNameEdit()->setText("");
    clickStart();
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{keyText("STRING_STALL_NEED_GOOD")}));
    dropPet(2, 0, "7");
    // The scripts say no: nothing goes out.
    run("StallAllowed = false");
    clickStart();
    EXPECT_EQ(scriptLog(), (std::vector<std::string>{"canStall"}));
    expectNothingSent();
    // A failing script does not stop the start: an only-pets stall.
    run("CallBack.canStall = function() error('broken') end");
    clickStart();
    EXPECT_EQ(nextRecord(Role::Game), startRequest("", "", good(7, 0, 2), 0, 1));
}

// Another player's stall: Bo's goods as the server sends them.
class StallBuy : public Stall {
protected:
    void SetUp() override {
        Stall::SetUp();
        if (HasFatalFailure()) return;
        stall_->Show(false, false);
        buy_ = CDlgStallBuy::GetInstance();
    }
    static std::vector<uint8_t> stallItem(const tarrow::Item& item, uint32_t priceValue, uint8_t index) {
        tarrow::ItemStallInfo good{};
        static_cast<tarrow::Item&>(good) = item;
        good._nPrice = priceValue;
        good._cIndex = index;
        uint8_t packed[tarrow::ItemStallInfo::kMaxPacked];
        const size_t n = tarrow::ItemStallInfo::pack(good, packed, true);
        return std::vector<uint8_t>(packed, packed + n);
    }
    static std::vector<uint8_t> stallPet(const tarrow::PetData& p, uint32_t priceValue, uint8_t index) {
        tarrow::PetStallInfo good{};
        static_cast<tarrow::PetData&>(good) = p;
        good._nPrice = priceValue;
        good._cIndex = index;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&good);
        return std::vector<uint8_t>(bytes, bytes + sizeof good);
    }
    // Message 493 of Bo's stall: five stones at 200 (index 0), a sword at
    // 1000 (index 3), a pill at index 20, a wolf at 500 (index 1) and a
    // dragon at index 5.
    std::vector<uint8_t> bosStall(uint8_t petCount = 2) {
        std::vector<uint8_t> items;
        for (const auto& part : {stallItem(record(7, kStone, 5), 200, 0), stallItem(record(8, kSwordItem, 1), 1000, 3),
                                 stallItem(record(9, kSmallPill, 1), 10, 20)})
            items.insert(items.end(), part.begin(), part.end());
        const std::string ad = "Cheap";
        std::vector<uint8_t> out = message(493, {});
        le32(out, kBoKey);
        le32(out, 0);
        out.push_back(42);  // the stall's token
        out.push_back(uint8_t(ad.size()));
        le16(out, uint16_t(items.size()));
        out.push_back(petCount);
        out.insert(out.end(), ad.begin(), ad.end());
        out.insert(out.end(), items.begin(), items.end());
        for (const auto& part : {stallPet(pet(3, 2, "Wolf"), 500, 1), stallPet(pet(8, 6, "Drake"), 900, 5)})
            out.insert(out.end(), part.begin(), part.end());
        return out;
    }
    void clickCell(vexel::engine::GUI_cell* cell, int32_t index) {
        buy_->ProcessMsg(widgetEvent(vexel::engine::GUIEVENT_MOUSECLICK, cell, index));
    }
    void clickBuy() { buy_->ProcessMsg(widgetEvent(vexel::engine::GUIEVENT_MOUSECLICK, buy_->getBuyButton())); }
    std::vector<int32_t> moneyColour() {
        int32_t r, g, b, a;
        buy_->getMoneyEdit()->getTextColor(r, g, b, a, 0);
        return {r, g, b, a};
    }

    CDlgStallBuy* buy_ = nullptr;
};

TEST_P(StallBuy, GoodsOutsideThePlacesAreSkippedAndAStackAndAnItemAreBought) {
    send("send game ITEM_GOLD gold=1000");
    sendBytes(Role::Game, bosStall());
    ASSERT_TRUE(pollUntil([&] { return CDlgStallBuy::IsShow(); }));
    EXPECT_EQ(user()->getState(), 5);
    EXPECT_EQ(buy_->getVendorMPID(), vexel::kernel::rvMPID(kBoKey, 0));
    EXPECT_EQ(buy_->getTitle()->getCaption(), "Bo" + keyText("STRING_STALL_BUY_TITLE"));
    EXPECT_EQ(buy_->getAdLog()->getCaption(), "Cheap");
    EXPECT_EQ(buy_->stallItem(0)._nID, kStone);
    EXPECT_EQ(buy_->stallItem(3)._nPrice.get(), 1000u);
    for (int32_t i : {1, 2, 4, 19}) EXPECT_EQ(buy_->stallItem(i)._nPrice.get(), 0u) << i;
    EXPECT_EQ(buy_->stallPet(1)._nMobID.get(), 2);
    for (int32_t i : {0, 2, 3, 4}) EXPECT_EQ(buy_->stallPet(i)._nPrice.get(), 0u) << i;
    EXPECT_NE(buy_->getItemCell()->getItem(3), nullptr);
    EXPECT_EQ(buy_->getItemCell()->getItem(1), nullptr);
    EXPECT_EQ(scriptLog(), (std::vector<std::string>{"StallPetIndex 3 1"})) << "the pet of index 5 is skipped";

    // The stack: asked with its count, bought with the stall's token.
    clickCell(buy_->getItemCell(), 0);
    EXPECT_EQ(buy_->getMoneyEdit()->getCaption(), "200");
    EXPECT_EQ(moneyColour(), (std::vector<int32_t>{255, 255, 255, 255}));
    clickBuy();
    ASSERT_EQ(boxTexts().size(), 1u);
    const std::string stones = ItemDBClient::getInstance().getItemInfo(kStone)->sName;
    EXPECT_EQ(vexel::engine::CMsgBox::openBoxes().front()->getText(),
              wide(formatted("STRING_STALL_BUY_CHECK_STACK", 200, 5, stones)));
    answerOldestBox();
    expectFromClient("expect game STALL_BUY id_key=21 id_index=0 token=42 kind=11 index=0");
    EXPECT_FALSE(buy_->hasSelection());

    // The sword costs exactly the user's money: the button opens; a single
    // item is asked without a count. Above the money the price is red.
    clickCell(buy_->getItemCell(), 3);
    EXPECT_TRUE(buy_->getBuyButton()->isEnabled());
    send("send game ITEM_GOLD gold=999");
    ASSERT_TRUE(pollUntil([&] { return item_->getGold() == 999; }));
    clickCell(buy_->getItemCell(), 3);
    EXPECT_EQ(moneyColour(), (std::vector<int32_t>{255, 0, 0, 255}));
    EXPECT_FALSE(buy_->getBuyButton()->isEnabled());
    send("send game ITEM_GOLD gold=1000");
    ASSERT_TRUE(pollUntil([&] { return item_->getGold() == 1000; }));
    clickCell(buy_->getItemCell(), 3);
    clickBuy();
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(vexel::engine::CMsgBox::openBoxes().front()->getText(),
              wide(formatted("STRING_STALL_BUY_CHECK", 1000,
                                               ItemDBClient::getInstance().getItemInfo(kSwordItem)->sName)));
    answerOldestBox();
    expectFromClient("expect game STALL_BUY id_key=21 id_index=0 token=42 kind=11 index=3");

    // A sale of another vendor changes nothing; Bo's own sale to the user
    // removes the good with its hint.
    clearShownTexts();
    send("send game STALL_SALE seller_key=22 buyer_key=11 buyer_index=1 slot=11 count=3 value=2");
    send("send game STALL_SALE seller_key=21 buyer_key=11 buyer_index=1 slot=11 count=0 value=701");
    ASSERT_TRUE(pollUntil([&] { return buy_->stallItem(0)._nPrice.get() == 0; }));
    EXPECT_EQ(buy_->stallItem(3)._nPrice.get(), 1000u);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{formatted("STRING_STALL_BUY_ITEM", 200, "Bo", "Bo", stones)}));
    // Already sold: the good goes, a box says so; an index past the places
    // is refused quietly.
    send("send game STALL_ALREADY_SOLD id_key=21 kind=11 index=3");
    send("send game STALL_ALREADY_SOLD id_key=21 kind=11 index=200");
    ASSERT_TRUE(pollUntil([&] { return buy_->stallItem(3)._nPrice.get() == 0; }));
    ASSERT_TRUE(pollUntil([&] { return boxTexts().size() == 2; }));
    EXPECT_EQ(boxTexts()[0], text("STRING_STALL_ALREADY_SALE"));
    closeAllBoxes();

    // Leaving another player's stall: 494, the user idle again.
    buy_->Show(false, false);
    expectFromClient("expect game STALL_LEAVE");
    EXPECT_EQ(user()->getState(), 1);
    EXPECT_EQ(buy_->getVendorMPID(), vexel::kernel::rvMPID());
}

TEST_P(StallBuy, RecordsLongerThanTheMessageAreRefusedOrBounded) {
    std::vector<uint8_t> whole = bosStall();
    // The items block past the record's end: refused, nothing shown.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + 30);
    EXPECT_EQ(buy_->onA2CStallInfo(nullptr, cut.data(), uint32_t(cut.size())), -1);
    EXPECT_FALSE(CDlgStallBuy::IsShow());
    // Nine pets named, one and a half in the record: only the whole one.
    std::vector<uint8_t> overstated = bosStall();
    overstated[14] = 9;
    overstated.resize(overstated.size() - sizeof(tarrow::PetStallInfo) / 2);
    EXPECT_EQ(buy_->onA2CStallInfo(nullptr, overstated.data(), uint32_t(overstated.size())), 0);
    EXPECT_EQ(buy_->stallPet(1)._nPrice.get(), 500u);
    EXPECT_EQ(scriptLog(), (std::vector<std::string>{"StallPetIndex 3 1"}));
    // A vendor not in view: logged, nothing shown.
    buy_->Show(false, false);
    std::vector<uint8_t> stranger = bosStall();
    stranger[2] = 99;
    EXPECT_EQ(buy_->onA2CStallInfo(nullptr, stranger.data(), uint32_t(stranger.size())), -1);
    EXPECT_FALSE(CDlgStallBuy::IsShow());
    // A viewer of the own stall, in view and not.
    clearShownTexts();
    send("send game STALL_VIEWER id_key=21");
    ASSERT_TRUE(pollUntil([&] { return !shownTexts().empty(); }));
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{formatted("STALL_OTHERVIEW", "Bo")}));
    std::vector<uint8_t> unknown = message(952, {});
    le32(unknown, 98);
    le32(unknown, 0);
    EXPECT_EQ(buy_->onA2COtherView(nullptr, unknown.data(), uint32_t(unknown.size())), 1);
}

TEST_P(StallBuy, TheOwnStallIsViewedAndLeftWithoutARequest) {
    stall_->Show(true, false);
    dropItem(0, 2);
    price("60");
    dropPet(2, 0, "70");
    stall_->getAdEdit()->setText("Mine");
    clickStart();
    ASSERT_EQ(nextRecord(Role::Game).size(), 6u + 4 + 12);
    EXPECT_EQ(scriptLog(), (std::vector<std::string>{"canStall"}));
    send("send game STALL_START id_key=11 id_index=1 length=0");
    ASSERT_TRUE(pollUntil([&] { return user()->getState() == 4; }));

    buy_->lookSelfStallGoods();
    ASSERT_TRUE(CDlgStallBuy::IsShow());
    EXPECT_TRUE(buy_->showsOwnStall());
    EXPECT_EQ(buy_->getVendorMPID(), vexel::kernel::rvMPID(kAnnKey, kAnnIndex));
    EXPECT_EQ(buy_->getAdLog()->getCaption(), "Mine");
    EXPECT_EQ(buy_->stallItem(2)._nID, kStone);
    EXPECT_EQ(buy_->stallItem(2)._nPrice.get(), 60u);
    EXPECT_EQ(buy_->stallPet(0)._nMobID.get(), 2);
    EXPECT_FALSE(buy_->getBuyButton()->isEnabled());
    EXPECT_EQ(scriptLog(), (std::vector<std::string>{"clearStallItemDlg", "setStallItem 0"}));
    // A right click buys nothing on the own stall.
    buy_->ProcessMsg(widgetEvent(vexel::engine::GUIEVENT_MOUSERIGHTCLICK, buy_->getItemCell(), 2));
    EXPECT_TRUE(boxTexts().empty());
    buy_->Show(false, false);
    EXPECT_EQ(user()->getState(), 4);
    expectNothingSent();
}

INSTANTIATE_TEST_SUITE_P(Headless, Stall, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Headless, StallBuy, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
