// The item mall against the protocol test server: the account and
// catalogue messages as the server sends them (records built here byte by
// byte), the requests as it receives them, the cart's arithmetic, the bag
// check, the error replies that name goods, the try-on preview and the
// recharge page's opener.
#include "ServiceFixture.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "engine/gui/textboxes/EditBox.h"
#include "engine/scene/cameras/RenderCallbackCamera.h"
#include "game/data/Item.h"
#include "game/dialogs/items/DlgVipTeleport.h"
#include "game/dialogs/items/ItemMall.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

using vexel::engine::GUIEVENT_MOUSECLICK;
using vexel::engine::GUIEVENT_MOUSERIGHTCLICK;

struct Part {
    uint32_t item;
    int32_t count;
};
struct Good {
    int32_t id;
    std::string name;
    std::string description;
    int32_t listPrice = 0, price = 0, bonusPrice = 0, bonusGiven = 0, icon = 1, mark = 0, stock = -1;
    std::vector<Part> parts;
    int32_t timeLimit = 0;
};

void mallPut32(std::vector<uint8_t>& out, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

// One good as the server lays it out: a 44-byte head, then the name and
// the description with their terminators, then 12 bytes a part.
std::vector<uint8_t> mallGoodBytes(const Good& g) {
    std::vector<uint8_t> out(44, 0);
    mallPut32(out, 0, g.id);
    out[8] = uint8_t(g.name.size() + 1);
    mallPut32(out, 9, g.listPrice);
    mallPut32(out, 13, g.price);
    mallPut32(out, 17, g.bonusPrice);
    mallPut32(out, 21, g.bonusGiven);
    mallPut32(out, 25, g.icon);
    out[29] = uint8_t(g.description.size() + 1);
    out[30] = 0;
    mallPut32(out, 31, g.mark);
    mallPut32(out, 35, g.stock);
    out[39] = uint8_t(g.parts.size());
    mallPut32(out, 40, g.timeLimit);
    out.insert(out.end(), g.name.begin(), g.name.end());
    out.push_back(0);
    out.insert(out.end(), g.description.begin(), g.description.end());
    out.push_back(0);
    for (const Part& p : g.parts) {
        std::vector<uint8_t> part(12, 0xEE);
        mallPut32(part, 0, int32_t(p.item));
        mallPut32(part, 4, p.count);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Message 637: category, byte count, record count, the bytes.
std::vector<uint8_t> mallListMessage(int32_t category, const std::vector<uint8_t>& data, int32_t count) {
    std::vector<uint8_t> out(14, 0);
    out[0] = uint8_t(637 & 0xFF);
    out[1] = uint8_t(637 >> 8);
    mallPut32(out, 2, category);
    mallPut32(out, 6, int32_t(data.size()));
    mallPut32(out, 10, count);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> mallJoined(const std::vector<Good>& goods) {
    std::vector<uint8_t> out;
    for (const Good& g : goods) {
        const std::vector<uint8_t> bytes = mallGoodBytes(g);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// The mall's pop-up menu as a right click left it.
struct Popup {
    bool shown = false;
    int32_t x = -1, y = -1;
    uint32_t id = 0;
    bool tryOn = false;
};
Popup popup() {
    if (!cDlgBuyTestPopMenu::IsShow()) return Popup{};
    const cDlgBuyTestPopMenu* menu = cDlgBuyTestPopMenu::GetInstance();
    const vexel::engine::GuiRect rect = menu->getRootWindow()->getRect();
    return Popup{true, rect.x, rect.y, menu->getGood(), menu->getTryOnButton()->isEnabled()};
}
// An entry of the shown pop-up menu clicked.
void clickPopup(vexel::engine::GUI_button* (cDlgBuyTestPopMenu::*entry)() const) {
    cDlgBuyTestPopMenu* menu = cDlgBuyTestPopMenu::GetInstance();
    ASSERT_TRUE(cDlgBuyTestPopMenu::IsShow());
    vexel::engine::GuiQueuedEvent click;
    click.Type = vexel::engine::GUIEVENT_MOUSECLICK;
    click.sender = (menu->*entry)();
    menu->ProcessMsg(click);
}

class MallServer : public ServiceServer {
protected:
    void SetUp() override {
        ServiceServer::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="window"><style name="default"><render mode="null" /></style></gui>)");
        mall_ = CItemMall::GetInstance();
    }
    void TearDown() override {
        CItemMall::Destroy();
        ServiceServer::TearDown();
    }

    // The mall opened through the account reply, category 0 holding goods.
    void open(int32_t points, int32_t bonus, const std::vector<Good>& goods) {
        mall_->queryAccount();
        expectFromClient("expect game MALL_OPEN");
        send("send game MALL_ACCOUNT points=" + std::to_string(points) + " bonus=" + std::to_string(bonus));
        expectFromClient("expect game MALL_LIST_ASK category=0");
        ASSERT_TRUE(pollUntil([&] { return CItemMall::IsShow(); }));
        deliver(0, goods);
    }
    void deliver(int32_t category, const std::vector<Good>& goods) {
        sendBytes(testserver::Role::Game, mallListMessage(category, mallJoined(goods), int32_t(goods.size())));
        ASSERT_TRUE(pollUntil([&] { return mall_->isLoaded(category) && mall_->getCategory() == category; }));
    }
    std::string row(const char* pattern, int32_t index) {
        char name[64];
        std::snprintf(name, sizeof name, pattern, int(index));
        return mall_->textOf(name);
    }
    bool captionShown(int32_t index) {
        char name[64];
        std::snprintf(name, sizeof name, "mall.label.Nowprice%d", int(index));
        return mall_->control(name)->isShown();
    }
    void click(vexel::engine::Widget* widget, int32_t data1 = 0, int32_t type = GUIEVENT_MOUSECLICK,
               int32_t data2 = 0) {
        mall_->ProcessMsg(event(type, widget, data1, data2));
    }
    void clickNamed(const char* name) { click(mall_->control(name)); }
    bool boxShown(const char* key) {
        for (const std::u16string& t : boxTexts())
            if (t.find(text(key)) != std::u16string::npos) return true;
        return false;
    }

    CItemMall* mall_ = nullptr;
};

Good mallGood(int32_t id, int32_t price = 10) {
    Good g;
    g.id = id;
    g.name = "good" + std::to_string(id);
    g.price = price;
    g.listPrice = price + 5;
    g.parts = {{kArrows, 1}};
    return g;
}

TEST_P(MallServer, OpeningPagesAndCategoriesFollowTheServersLists) {
    std::vector<Good> goods;
    for (int32_t i = 0; i < 23; ++i) goods.push_back(mallGood(100 + i));
    goods[0].stock = 4;
    goods[0].mark = 2;
    open(1000, 50, goods);
    EXPECT_EQ(mall_->textOf("mall.cost.remainPrice"), "1000");
    EXPECT_EQ(mall_->textOf("mall.cost.remainBonus"), "50");
    EXPECT_EQ(mall_->getBuyButton()->isEnabled(), true);
    EXPECT_EQ(mall_->textOf("mall.label.itemlist.page"), "1/3 ");
    EXPECT_EQ(row("mall.label.itemlist.name%d", 0), "good100");
    EXPECT_EQ(row("mall.label.itemlist.price%d", 1), "15");
    EXPECT_EQ(row("mall.label.itemlist.Nowprice%d", 1), "10");
    // A limited stock shows its count; unlimited shows none.
    vexel::engine::GUI_cell* cells = mall_->getGoodsCell();
    ASSERT_NE(cells->getItem(0), nullptr);
    EXPECT_TRUE(cells->getItem(0)->getCountLabel() != nullptr && cells->getItem(0)->getCountLabel()->isShown());
    ASSERT_NE(cells->getItem(1), nullptr);
    EXPECT_FALSE(cells->getItem(1)->getCountLabel() != nullptr && cells->getItem(1)->getCountLabel()->isShown());

    // Paging: the last page holds three goods; beyond either end the page
    // stays and is shown again.
    for (int32_t i = 0; i < 3; ++i) clickNamed("mall.button.itemlist.pagedown");
    EXPECT_EQ(mall_->getPage(), 2);
    EXPECT_EQ(mall_->textOf("mall.label.itemlist.page"), "3/3 ");
    EXPECT_EQ(row("mall.label.itemlist.name%d", 2), "good122");
    EXPECT_EQ(row("mall.label.itemlist.name%d", 3), "");
    EXPECT_TRUE(captionShown(2));
    EXPECT_FALSE(captionShown(3));
    EXPECT_EQ(cells->getItem(3), nullptr);
    for (int32_t i = 0; i < 3; ++i) clickNamed("mall.button.itemlist.pageup");
    EXPECT_EQ(mall_->getPage(), 0);

    // A category not loaded is asked for; the old one stays until the reply.
    clickNamed("mall.checkbox.itemlist.type1");
    expectFromClient("expect game MALL_LIST_ASK category=1");
    EXPECT_EQ(mall_->getCategory(), 0);
    const auto checked = [&](const char* name) {
        return static_cast<vexel::engine::GUI_checkbox*>(mall_->control(name))->isChecked();
    };
    EXPECT_TRUE(checked("mall.checkbox.itemlist.type0"));
    EXPECT_FALSE(checked("mall.checkbox.itemlist.type1"));
    // Its reply holds no goods: one empty page, and it is not asked again.
    deliver(1, {});
    EXPECT_FALSE(checked("mall.checkbox.itemlist.type0"));
    EXPECT_TRUE(checked("mall.checkbox.itemlist.type1"));
    EXPECT_EQ(mall_->textOf("mall.label.itemlist.page"), "");
    EXPECT_EQ(mall_->getLastPage(), -1);
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(row("mall.label.itemlist.name%d", i), "") << i;
    clickNamed("mall.checkbox.itemlist.type0");
    EXPECT_EQ(mall_->getCategory(), 0);
    clickNamed("mall.checkbox.itemlist.type1");
    EXPECT_EQ(mall_->getCategory(), 1);
    expectNothingSent();

    // Closing drops every catalogue; the next account reply asks again.
    clickNamed("mall.button.itemlist.exit");
    EXPECT_FALSE(CItemMall::IsShow());
    EXPECT_FALSE(mall_->isLoaded(0));
    send("send game MALL_ACCOUNT points=7 bonus=0");
    expectFromClient("expect game MALL_LIST_ASK category=1");
}

TEST_P(MallServer, ListsThatDoNotFitTheirMessageAreRefused) {
    open(1000, 50, {mallGood(1), mallGood(2)});
    // A last record cut short: the earlier ones are shown.
    std::vector<uint8_t> data = mallJoined({mallGood(10), mallGood(11), mallGood(12)});
    data.resize(data.size() - 5);
    sendBytes(testserver::Role::Game, mallListMessage(2, data, 3));
    ASSERT_TRUE(pollUntil([&] { return mall_->getCategory() == 2; }));
    EXPECT_EQ(row("mall.label.itemlist.name%d", 0), "good10");
    EXPECT_EQ(row("mall.label.itemlist.name%d", 1), "good11");
    EXPECT_EQ(row("mall.label.itemlist.name%d", 2), "");
    EXPECT_FALSE(mall_->goodsAt(2, 2).has_value());

    // Refused, nothing changed: a category outside 0..6, a size past the
    // message, a negative size, a count the bytes cannot hold, a message
    // below 14 bytes.
    const std::vector<uint8_t> two = mallJoined({mallGood(20), mallGood(21)});
    std::vector<std::vector<uint8_t>> bad = {mallListMessage(7, two, 2), mallListMessage(-1, two, 2)};
    std::vector<uint8_t> longer = mallListMessage(3, two, 2);
    mallPut32(longer, 6, int32_t(two.size() + 1));
    bad.push_back(longer);
    std::vector<uint8_t> negative = mallListMessage(3, two, 2);
    mallPut32(negative, 6, -1);
    bad.push_back(negative);
    bad.push_back(mallListMessage(3, two, 100));
    const std::vector<uint8_t> whole = mallListMessage(3, two, 2);
    bad.push_back(std::vector<uint8_t>(whole.begin(), whole.begin() + 13));
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_EQ(mall_->onA2CQueryMallItem(bad[i].data(), uint32_t(bad[i].size())), -1) << i;
        EXPECT_EQ(mall_->getCategory(), 2) << i;
        EXPECT_FALSE(mall_->isLoaded(3)) << i;
    }
    // The account reply must be exactly 10 bytes.
    const uint8_t account[11] = {0x81, 0x02, 1, 0, 0, 0, 2, 0, 0, 0, 0};
    EXPECT_EQ(mall_->onA2CQueryAccount(account, 11), -1);
    EXPECT_EQ(mall_->onA2CQueryAccount(account, 9), -1);
    EXPECT_EQ(mall_->getPoints(), 1000);
    // The refused record through the server changes nothing either; the
    // good reply after it shows.
    sendBytes(testserver::Role::Game, mallListMessage(9, two, 2));
    sendBytes(testserver::Role::Game, mallListMessage(4, two, 2));
    ASSERT_TRUE(pollUntil([&] { return mall_->getCategory() == 4; }));
    for (int32_t category = 0; category < CItemMall::kCategories; ++category)
        EXPECT_EQ(mall_->isLoaded(category), category == 0 || category == 2 || category == 4) << category;
}

TEST_P(MallServer, TheCartFillsFromItsLastEntryAndGivesStockBack) {
    Good bracer = mallGood(201, 100);
    bracer.parts = {{kBracer, 1}};
    bracer.stock = 3;
    Good arrows = mallGood(202, 20);
    arrows.bonusPrice = 10;
    arrows.bonusGiven = 10;
    arrows.parts = {{kArrows, 3}};
    open(1000, 0, {bracer, arrows});
    vexel::engine::GUI_cell* goods = mall_->getGoodsCell();
    vexel::engine::GUI_cell* cart = mall_->getCartCell();

    click(goods, 0);
    EXPECT_EQ(int32_t(mall_->cartEntry(9).head.mallId), 201);
    EXPECT_EQ(int32_t(mall_->cartEntry(9).head.stock), 1);
    EXPECT_EQ(int32_t(mall_->goodsAt(0, 0)->head.stock), 2);
    // A good whose given bonus covers its bonus price passes with no bonus.
    click(goods, 1);
    EXPECT_EQ(int32_t(mall_->cartEntry(8).head.mallId), 202);
    click(cart, 9);  // one more of the entry
    EXPECT_EQ(int32_t(mall_->cartEntry(9).head.stock), 2);
    EXPECT_EQ(int32_t(mall_->goodsAt(0, 0)->head.stock), 1);
    EXPECT_EQ(mall_->getCartPoints(), 220);
    EXPECT_EQ(mall_->getCartBonus(), 10);
    EXPECT_EQ(mall_->getCartGiven(), 10);
    EXPECT_EQ(mall_->textOf("mall.cost.needPrice"), "220");
    EXPECT_EQ(mall_->textOf("mall.cost.remainPrice"), "780");
    EXPECT_EQ(mall_->textOf("mall.cost.remainBonus"), "-10");
    EXPECT_EQ(mall_->textOf("mall.cost.addBonus"), "+10");
    EXPECT_EQ(mall_->buyText(), "202,1;201,2") << "entries in cart order, 0 to 9";

    // Two more bracers exceed the stock left (1).
    EXPECT_FALSE(mall_->addToCart(0, 0, 2));
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_NE(boxTexts().front().find(u"good201"), std::u16string::npos);
    closeAllBoxes();

    // Units out: the last unit frees the entry and its cell.
    click(cart, 8, GUIEVENT_MOUSERIGHTCLICK);
    EXPECT_EQ(int32_t(mall_->cartEntry(8).head.mallId), 0);
    EXPECT_EQ(cart->getItem(8), nullptr);
    EXPECT_EQ(mall_->textOf("mall.cost.addBonus"), "");
    EXPECT_EQ(int32_t(mall_->goodsAt(0, 1)->head.stock), -1) << "unlimited stays unlimited";
    EXPECT_EQ(mall_->buyText(), "201,2") << "one entry: no semicolon";
    // A drag from the cart back onto the goods takes the whole entry out.
    mall_->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSEDRAG, goods, int32_t(cart->getHandle()), 9));
    EXPECT_EQ(int32_t(mall_->cartEntry(9).head.mallId), 0);
    EXPECT_EQ(int32_t(mall_->goodsAt(0, 0)->head.stock), 3);
    EXPECT_EQ(mall_->getCartPoints(), 0);
    // A drag from the goods onto the cart adds one; clearing gives it back.
    mall_->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSEDRAG, cart, int32_t(goods->getHandle()), 0));
    EXPECT_EQ(int32_t(mall_->cartEntry(9).head.stock), 1);
    EXPECT_EQ(int32_t(mall_->goodsAt(0, 0)->head.stock), 2);
    clickNamed("mall.button.cart.clear");
    EXPECT_EQ(int32_t(mall_->goodsAt(0, 0)->head.stock), 3);
    EXPECT_EQ(int32_t(mall_->cartEntry(9).head.mallId), 0);
    EXPECT_EQ(mall_->textOf("mall.cost.needPrice"), "0");
    // The buy button does nothing with an empty cart.
    clickNamed("mall.button.cart.buy");
    EXPECT_TRUE(boxTexts().empty());
    expectNothingSent();
}

TEST_P(MallServer, TheChecksRunInOrderAndTotalsStayWithin32Bits) {
    Good dear = mallGood(301, 400);
    Good bonusGood = mallGood(302, 0);
    bonusGood.bonusPrice = 30;
    Good generous = mallGood(303, 0);
    generous.bonusPrice = 1;
    generous.bonusGiven = 100000;
    Good soldOut = mallGood(304, 1);
    soldOut.stock = 0;
    open(1000, 20, {dear, bonusGood, generous, soldOut});
    struct Case {
        int32_t index, count;
        std::u16string wanted;
    };
    const Case cases[] = {{0, 3, text("MALL_POINT_NOT_ENOUGH")},
                          {1, 1, text("MALL_BONUS_NOT_ENOUGH")},
                          {3, 1, u"good304"},
                          {2, 30000, text("MALL_INPUT_INVALIDLY")}};
    for (const Case& c : cases) {
        closeAllBoxes();
        EXPECT_FALSE(mall_->addToCart(0, c.index, c.count)) << c.index;
        ASSERT_EQ(boxTexts().size(), 1u) << c.index;
        EXPECT_NE(boxTexts().front().find(c.wanted), std::u16string::npos) << c.index;
    }
    closeAllBoxes();
    // 30000 units of 100000 given bonus would pass 2^31: the count input
    // offers no more than the 32-bit total allows.
    mall_->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, mall_->getGoodsCell(), 2, 40 | (60 << 16)));
    EXPECT_TRUE(popup().shown);
    EXPECT_EQ(mall_->maxBuyCount(), INT32_MAX / 100000);
    clickPopup(&cDlgBuyTestPopMenu::getBuyButton);
    ASSERT_TRUE(CInputBox::IsShow());
    EXPECT_EQ(CInputBox::GetInstance()->getMaximum(), INT32_MAX / 100000);
    for (const char* typed : {"0", "-4"}) {
        CInputBox::GetInstance()->getEdit()->setText(typed);
        mall_->onInputCount();
        EXPECT_TRUE(boxShown("MALL_INPUT_INVALIDLY")) << typed;
        closeAllBoxes();
    }
    CInputBox::GetInstance()->getEdit()->setText("21474");
    mall_->onInputCount();
    EXPECT_EQ(int32_t(mall_->cartEntry(9).head.stock), 21474);
    EXPECT_EQ(mall_->getCartGiven(), int64_t(21474) * 100000);
    EXPECT_FALSE(mall_->addToCart(0, 2, 1)) << "one more passes 2^31";
    closeAllBoxes();
    // The sold-out good: the count input says so.
    mall_->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, mall_->getGoodsCell(), 3, 0));
    CInputBox::GetInstance()->getEdit()->setText("1");
    mall_->onInputCount();
    EXPECT_TRUE(boxShown("MALL_COUNT_ZERO"));
}

TEST_P(MallServer, BagSpaceCountsStacksAndTheBuyRequestCarriesTheText) {
    Good bracer = mallGood(401, 100);
    bracer.parts = {{kBracer, 1}};
    Good arrows = mallGood(402, 10);
    arrows.parts = {{kArrows, 3}};
    Good unknown = mallGood(403, 1);
    unknown.parts = {{99999, 1}};
    Good dark = mallGood(404, 1);
    dark.parts = {{kRing, 1}};
    open(100000, 0, {bracer, arrows, unknown, dark});
    // A full inventory but for three slots.
    std::vector<tarrow::Item> full;
    const int32_t capacity = item_->getCapacity();
    for (int32_t slot = 0; slot < capacity - 3; ++slot) full.push_back(record(uint8_t(slot), kLetter));
    sendInventory(full);
    ASSERT_EQ(item_->countEmptySlots(), 3);
    struct Case {
        std::vector<std::pair<int32_t, int32_t>> cart;  // index, units
        int32_t result;
    };
    // Two packs of three arrows need ceil(6 / 99) = 1 slot; each bracer one.
    const Case cases[] = {
        {{{1, 2}}, CItemMall::kBagRoom},
        {{{1, 2}, {0, 2}}, CItemMall::kBagRoom},
        {{{1, 2}, {0, 3}}, CItemMall::kBagFull},
        {{{0, 4}}, CItemMall::kBagFull},
        {{{2, 1}}, CItemMall::kBagUnknownItem},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        mall_->clearCart();
        for (const auto& [index, units] : cases[i].cart) ASSERT_TRUE(mall_->addToCart(0, index, units)) << i;
        EXPECT_EQ(mall_->checkBagSpace(), cases[i].result) << i;
    }
    closeAllBoxes();

    // Three entries: the text in slot order, the last semicolon dropped.
    mall_->clearCart();
    ASSERT_TRUE(mall_->addToCart(0, 0, 1));
    ASSERT_TRUE(mall_->addToCart(0, 1, 2));
    ASSERT_TRUE(mall_->addToCart(0, 3, 1));
    EXPECT_EQ(mall_->buyText(), "404,1;402,2;401,1");
    clickNamed("mall.button.cart.buy");
    ASSERT_EQ(vexel::engine::CMsgBox::openBoxes().size(), 1u);
    EXPECT_EQ(vexel::engine::CMsgBox::openBoxes().front()->getKind(), 3u);
    answerOldestBox();
    const std::vector<uint8_t> got = nextRecord(testserver::Role::Game);
    const std::string body = "404,1;402,2;401,1";
    std::vector<uint8_t> want = {0x84, 0x02, uint8_t(body.size() + 1), 0};
    want.insert(want.end(), body.begin(), body.end());
    want.push_back(0);
    EXPECT_EQ(got, want);
    EXPECT_FALSE(mall_->getBuyButton()->isEnabled());
    // The server's error names the goods and gives the button back.
    send("send game WORLD_ERROR code=136 low=402");
    ASSERT_TRUE(pollUntil([&] { return mall_->getBuyButton()->isEnabled(); }));
    EXPECT_TRUE(std::any_of(shownTexts().begin(), shownTexts().end(),
                            [](const std::string& line) { return line.find("good402") != std::string::npos; }));
    // An unknown goods id: the general text.
    mall_->enableBuy(false);
    send("send game WORLD_ERROR code=136 low=999");
    ASSERT_TRUE(pollUntil([&] { return mall_->getBuyButton()->isEnabled(); }));
    EXPECT_TRUE(shown("MALL_TRADE_FAILED_FOR_NUM"));
    // 135 and 140 give the button back too; 137 to 139 are shown as hints.
    for (int32_t code : {135, 140}) {
        mall_->enableBuy(false);
        send("send game WORLD_ERROR code=" + std::to_string(code));
        ASSERT_TRUE(pollUntil([&] { return mall_->getBuyButton()->isEnabled(); })) << code;
    }
    mall_->enableBuy(false);
    for (int32_t code : {137, 138, 139}) send("send game WORLD_ERROR code=" + std::to_string(code));
    send("send game WORLD_ERROR code=135");
    ASSERT_TRUE(pollUntil([&] { return mall_->getBuyButton()->isEnabled(); }));
    EXPECT_TRUE(shown("MALL_ERROR_WHEN_SQL"));
    EXPECT_TRUE(shown("MALL_BONUS_NOT_ENOUGH"));
    // The account reply after the purchase empties the cart.
    send("send game MALL_ACCOUNT points=500 bonus=0");
    ASSERT_TRUE(pollUntil([&] { return mall_->getPoints() == 500; }));
    EXPECT_EQ(int32_t(mall_->cartEntry(9).head.mallId), 0);
    EXPECT_EQ(mall_->textOf("mall.cost.remainPrice"), "500");
    expectNothingSent();
}

TEST_P(MallServer, TryingOnDressesThePreviewAndItsButtonsTurnIt) {
    Good bracer = mallGood(501, 100);
    bracer.parts = {{kBracer, 1}};
    Good arrows = mallGood(502, 10);
    open(1000, 0, {bracer, arrows});
    CClientCharBase* preview = mall_->preview();
    ASSERT_NE(preview, nullptr);
    const uint8_t slot = tarrow::Item::typeToEquipSlot(g_ItemDB->getItemInfo(kBracer)->nType);
    ASSERT_NE(slot, 255);
    const int32_t part = slot + 12 * preview->getSuit();
    // Only equipment goods offer the try-on entry.
    click(mall_->getGoodsCell(), 1, GUIEVENT_MOUSERIGHTCLICK, 12 | (34 << 16));
    EXPECT_FALSE(popup().tryOn);
    EXPECT_EQ(popup().x, 12);
    EXPECT_EQ(popup().y, 34);
    click(mall_->getGoodsCell(), 0, GUIEVENT_MOUSERIGHTCLICK, 5 | (6 << 16));
    EXPECT_TRUE(popup().tryOn);
    EXPECT_EQ(popup().id, 501u);
    clickPopup(&cDlgBuyTestPopMenu::getTryOnButton);
    EXPECT_EQ(preview->getEquipItem(part)->_nID, kBracer);
    // The revert button dresses it like the player again.
    clickNamed("mall.button.preview.revert");
    EXPECT_EQ(preview->getEquipItem(part)->_nID, equip_->getEquipItem(part)->_nID);

    // The preview window's camera: a parallel view level with the top of
    // the character from (2.5, top, 2.5), its box the window's shape, 1.2
    // effect scales high each way, with the character in its scene.
    vexel::engine::RenderCallbackCamera* callback = CItemMall::previewCamera();
    ASSERT_NE(callback, nullptr);
    vexel::engine::Camera& camera = callback->getCamera();
    EXPECT_FALSE(camera.isPerspective());
    const vexel::engine::GuiRect window = mall_->control("mall.window.preview")->getRect();
    const float aspect = float(window.w) / float(window.h);
    const float s = 1.2f * preview->getEffectScale();
    EXPECT_EQ((std::vector<float>{camera.getLeft(), camera.getRight(), camera.getBottom(), camera.getTop(),
                                  camera.getNear(), camera.getFar()}),
              (std::vector<float>{-aspect * s, aspect * s, -s, s, 0.01f, 1000.0f}));
    vexel::math::vec3 eye, centre, up;
    camera.getEyeCentreUp(&eye, &centre, &up);
    const float top = preview->getHeight();
    const float step = 1.0f / std::sqrt(2.0f);  // the centre is one unit in front of the eye
    for (const auto& [got, want] : {std::pair{eye, vexel::math::vec3(2.5f, top, 2.5f)},
                                    std::pair{centre, vexel::math::vec3(2.5f - step, top, 2.5f - step)},
                                    std::pair{up, vexel::math::vec3(0.0f, 1.0f, 0.0f)}})
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << i;
    ASSERT_NE(preview->GetTransform(), nullptr);
    EXPECT_EQ(preview->GetTransform()->getParent(), callback->getRoot());

    // Turning while a button is held, by 3 radians a second: the character
    // turns from facing (0, 1), the camera stays.
    auto turned = [&] {
        const vexel::math::vec3& facing = preview->getFaceDir();
        return std::atan2(facing[0], facing[2]);
    };
    EXPECT_NEAR(turned(), 0.0f, 1e-6);
    click(mall_->control("mall.button.preview.rotateleft"), 0, vexel::engine::GUIEVENT_MOUSELEFTDOWN);
    EXPECT_TRUE(mall_->rotatingLeft());
    mall_->update(0.5f);
    EXPECT_NEAR(turned(), -1.5f, 1e-4);
    click(mall_->control("mall.button.preview.rotateleft"), 0, vexel::engine::GUIEVENT_MOUSELEAVE);
    mall_->update(0.5f);
    EXPECT_NEAR(turned(), -1.5f, 1e-4);
    click(mall_->control("mall.button.preview.rotateright"), 0, vexel::engine::GUIEVENT_MOUSELEFTDOWN);
    game::gameTables().worldDialogSteps[game::kStepItemMallIfShown](0.25f);
    EXPECT_NEAR(turned(), -0.75f, 1e-4);
    click(mall_->control("mall.button.preview.rotateright"));
    EXPECT_FALSE(mall_->rotatingRight());
    vexel::math::vec3 eyeAfter;
    camera.getEyeCentreUp(&eyeAfter, nullptr, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(eyeAfter[i], eye[i]) << i;
}

// The recharge button starts the desktop's opener with the address as its
// one argument; a recording opener stands first on PATH.
TEST_P(MallServer, OnlyAWebAddressReachesTheOpener) {
    open(10, 0, {mallGood(1)});
    const std::string folder = (host_.path() / "bin").string();
    const std::string record = (host_.path() / "opened.txt").string();
    host_.write("bin/xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + record + "'\n");
    std::filesystem::permissions(host_.path() / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (folder + ":" + oldPath).c_str(), 1);
    struct Restore {
        std::string path;
        ~Restore() {
            setenv("PATH", path.c_str(), 1);
            g_StringRes.load();
        }
    } restore{oldPath};
    for (const char* url : {"file:///bin/sh", "/bin/sh", "", "https://pay.example.invalid/r?a=1&amp;b=2"}) {
        g_StringRes.parse(std::string("<root><string id=\"MALL_RECHARGE_URL\" str=\"") + url + "\"/></root>");
        clickNamed("mall.button.cart.recharge");
    }
    // A table without the key (an empty one would be read again from the
    // configuration, address and all) opens nothing.
    g_StringRes.parse("<root><string id=\"MALL_CLOSED\" str=\"closed\"/></root>");
    {
        ScopedLogCapture log;
        clickNamed("mall.button.cart.recharge");
        EXPECT_EQ(log.count("the string MALL_RECHARGE_URL is missing"), 1);
    }
    ASSERT_TRUE(eventually([&] { return host_.read("opened.txt").find('\n') != std::string::npos; }));
    EXPECT_EQ(host_.read("opened.txt"), "1|https://pay.example.invalid/r?a=1&b=2\n");
}

// The sample scenario itemmall.scn: the mall opened, category 0 listed
// (the bracer, five in stock, and arrows without a limit), two bracers and
// a pack of arrows bought.
TEST_P(MallServer, TheSampleVisitListsAndBuys) {
    testserver::Scenario scenario;
    loadScenario("itemmall.scn", scenario);
    ASSERT_FALSE(HasFatalFailure());
    size_t step = 0;
    mall_->queryAccount();
    playScenarioTo(scenario, step, "listed");
    ASSERT_TRUE(pollUntil([&] { return mall_->isLoaded(0) && CItemMall::IsShow(); }));
    EXPECT_EQ(mall_->getPoints(), 1000);
    ASSERT_EQ(mall_->recordCount(0), 2);
    EXPECT_EQ(int32_t(mall_->goodsAt(0, 0)->head.stock), 5);
    EXPECT_EQ(int32_t(mall_->goodsAt(0, 1)->head.stock), -1);
    ASSERT_TRUE(mall_->addToCart(0, 0, 2));
    ASSERT_TRUE(mall_->addToCart(0, 1, 1));
    clickNamed("mall.button.cart.buy");
    answerOldestBox();
    playScenarioTo(scenario, step, "bought");
    EXPECT_FALSE(mall_->getBuyButton()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Headless, MallServer, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
