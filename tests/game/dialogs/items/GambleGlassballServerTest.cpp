// The gamble shop, the glass-ball purchase, the glass-ball shop and the
// rename dialog against the protocol test server: the goods file with its
// faults, the teasers drawn from an injected source, the counts refused in
// place, and the requests byte for byte.
#include "ServiceFixture.h"

#include "engine/gui/textboxes/EditBox.h"
#include "game/dialogs/items/DlgGamable.h"
#include "game/dialogs/items/DlgTradeGlassball.h"
#include "game/dialogs/items/ItemMall.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

using vexel::engine::GUIEVENT_MOUSECLICK;
using vexel::engine::GUIEVENT_MOUSERIGHTCLICK;

constexpr uint32_t kGlassBall = 60000;  // stacks of 50
constexpr uint32_t kGlassGood = 750;    // stacks of 20, 3 balls each
constexpr uint32_t kPlainGood = 752;    // not stackable, 7 balls
constexpr uint32_t kRenameCard = 751;   // function 131: the rename dialog

// The draws the gamble shop gets, in order.
std::vector<uint32_t>& gambleDraws() {
    static std::vector<uint32_t> d;
    return d;
}
uint32_t gambleNextDraw(uint32_t n) {
    if (gambleDraws().empty()) return 0;
    const uint32_t v = gambleDraws().front();
    gambleDraws().erase(gambleDraws().begin());
    return v % n;
}

std::vector<std::string> gambleLines(const vexel::engine::GUIPrompt& prompt) {
    std::vector<std::string> out;
    for (const auto& line : prompt.getLines()) out.push_back(std::string(line.text.begin(), line.text.end()));
    return out;
}

class GambleServer : public ServiceServer {
protected:
    void SetUp() override {
        ServiceServer::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="window"><style name="default"><render mode="null" /></style></gui>)");
        gambleDraws().clear();
        DlgGamable::setRandomSource(&gambleNextDraw);
        // The sample goods file, where the shop reads it.
        std::string bytes;
        ASSERT_TRUE(platform::readWholeFile(
            (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/config/gamable.xml").string(), &bytes));
        host_.write("config/gamable.xml", bytes);
    }
    void TearDown() override {
        DlgGamable::setRandomSource(nullptr);
        DlgGamable::Destroy();
        DlgGlassball::Destroy();
        DlgTradeGlassball::Destroy();
        CDlgVipRename::Destroy();
        ServiceServer::TearDown();
    }
    static tarrow::Item balls(uint8_t slot, uint16_t count) { return record(slot, kGlassBall, count); }
    std::string textOf(vexel::engine::GUI_edit* edit) {
        edit->prepareCaption();
        return edit->getCaption();
    }
};

// ASCII teasers keep the prompt lines comparable as bytes.
constexpr const char* kGambleGoods = R"(<root>
    <good icon="1" price="5"><prompt value="gems"/><prompt value="blades"/><prompt value="gold"/></good>
    <good icon="2"><prompt value="no price"/></good>
    <good icon="3" price="12"/>
    <good icon="4" price="2"><prompt/></good>
</root>)";

TEST_P(GambleServer, TheGoodsFileSkipsBrokenGoodsAndTeasersAreDrawn) {
    DlgGamable* shop = DlgGamable::GetInstance();
    // The sample file: three goods, the second without a price.
    EXPECT_EQ(shop->goodCount(), 2u);
    EXPECT_NE(shop->getGoodsCell()->getItem(1), nullptr);
    EXPECT_EQ(shop->getGoodsCell()->getItem(2), nullptr);
    {
        ScopedLogCapture log;
        shop->loadGoods(kGambleGoods, "test");
        // The second good and the fourth's prompt without a value.
        EXPECT_EQ(log.count("[DlgGamable::onInitDlg] some error in xml file"), 2);
    }
    ASSERT_EQ(shop->goodCount(), 3u);
    EXPECT_EQ(shop->getGood(1)->price, 12);
    EXPECT_EQ(shop->getGood(2)->prompts.size(), 0u);
    EXPECT_EQ(shop->getGoodsCell()->getItem(2) != nullptr, true);
    EXPECT_EQ(shop->getGoodsCell()->getItem(3), nullptr);

    // Two hovers over the same good: the price, then the drawn teaser.
    gambleDraws() = {0, 2};
    vexel::engine::GUIPrompt first, second, none;
    ASSERT_TRUE(shop->buildPrompt(0, first));
    ASSERT_TRUE(shop->buildPrompt(0, second));
    ASSERT_EQ(gambleLines(first).size(), 2u);
    EXPECT_EQ(gambleLines(first)[1], "gems");
    EXPECT_EQ(gambleLines(second)[1], "gold");
    // A good without teasers: the price line alone.
    ASSERT_TRUE(shop->buildPrompt(2, none));
    EXPECT_EQ(gambleLines(none).size(), 1u);
    EXPECT_FALSE(shop->buildPrompt(3, none));
    // A bad index is logged and ignored, never fatal.
    ScopedLogCapture log;
    EXPECT_EQ(shop->getGood(3), nullptr);
    EXPECT_EQ(shop->getGood(-1), nullptr);
    EXPECT_EQ(log.count("[DlgGamable::getGood] index slot over."), 2);
    shop->askBuy(7);
    EXPECT_FALSE(shop->onBuy(7));
    EXPECT_TRUE(boxTexts().empty());
    expectNothingSent();
}

TEST_P(GambleServer, AGoodIsBoughtWithGlassBallsAfterTheConfirmation) {
    sendInventory({balls(0, 8), record(1, kArrows, 5)});
    DlgGamable* shop = DlgGamable::GetInstance();
    shop->loadGoods(kGambleGoods, "test");
    shop->Show(true, true);
    ASSERT_TRUE(DlgGamable::IsShow());
    // 12 balls wanted, 8 held: the hint, no request.
    shop->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, shop->getGoodsCell(), 1));
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts().front(), text("STRING_GAMABLE_NOGLASS"));
    closeAllBoxes();
    // 5 wanted: the confirmation (OK and cancel), then 469.
    shop->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, shop->getGoodsCell(), 0));
    ASSERT_EQ(vexel::engine::CMsgBox::openBoxes().size(), 1u);
    EXPECT_EQ(vexel::engine::CMsgBox::openBoxes().front()->getKind(), 3u);
    answerOldestBox();
    const std::vector<uint8_t> got = nextRecord(testserver::Role::Game);
    EXPECT_EQ(got, (std::vector<uint8_t>{0xD5, 0x01, 0}));
    // The answer after the balls are gone logs and sends nothing.
    ScopedLogCapture log;
    sendInventory({balls(0, 4)});
    EXPECT_FALSE(shop->onBuy(0));
    EXPECT_EQ(log.count("[DlgGamable::onBuy] no glass ball."), 1);
    // The player may move again: the shop goes.
    send("send game CAN_MOVE");
    ASSERT_TRUE(pollUntil([] { return !DlgGamable::IsShow(); }));
    expectNothingSent();
}

TEST_P(GambleServer, GlassBallCountsOutsideOneToTheStackLimitAreRefused) {
    DlgGlassball* dialog = DlgGlassball::GetInstance();
    dialog->Show(true, true);
    EXPECT_EQ(textOf(dialog->getCountEdit()), "0");
    EXPECT_EQ(dialog->control("glassball.statictext.coin")->getCaption(), "0");
    for (const char* typed : {"0", "-1", "x", "51", "5x", ""}) {
        clearShownTexts();
        dialog->getCountEdit()->setText(typed);
        dialog->ProcessMsg(event(GUIEVENT_MOUSECLICK, dialog->control("glassball.btn.ok")));
        EXPECT_EQ(textOf(dialog->getCountEdit()), "0") << typed;
        EXPECT_TRUE(shown("STRING_INPUT_NUM_ERROR")) << typed;
        EXPECT_TRUE(boxTexts().empty()) << typed;
    }
    // 5 balls: the confirmation names 50 and 5, then 471.
    dialog->getCountEdit()->setText("5");
    dialog->ProcessMsg(event(GUIEVENT_MOUSECLICK, dialog->control("glassball.btn.ok")));
    ASSERT_EQ(boxTexts().size(), 1u);
    // The sample wording: "spend 50 ... buy 5 glass balls?".
    EXPECT_NE(boxTexts().front().find(u"\u82b1\u8d3950"), std::u16string::npos);
    EXPECT_NE(boxTexts().front().find(u"\u8d2d\u4e705\u4e2a"), std::u16string::npos);
    answerOldestBox();
    expectFromClient("expect game GLASSBALL_BUY count=5");
    EXPECT_FALSE(DlgGlassball::IsShow());
    // The limit itself passes.
    dialog->Show(true, true);
    dialog->getCountEdit()->setText("50");
    EXPECT_TRUE(dialog->onOk());
    closeAllBoxes();
    dialog->ProcessMsg(event(GUIEVENT_MOUSECLICK, dialog->control("glassball.btn.cancel")));
    EXPECT_FALSE(DlgGlassball::IsShow());
    expectNothingSent();
}

TEST_P(GambleServer, TheGlassBallShopSellsFullStacksForBalls) {
    // 59 balls in two stacks.
    sendInventory({balls(0, 50), balls(1, 9)});
    contactNpc(41, 3023, 17, "Trader");
    const uint8_t goods[24] = {0xEE, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> list = {0xF8, 0x00, 41, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 100};
    list.insert(list.end(), std::begin(goods), std::end(goods));
    sendBytes(testserver::Role::Game, list);
    ASSERT_TRUE(pollUntil([&] { return DlgTradeGlassball::IsShow(); }));
    DlgTradeGlassball* shop = DlgTradeGlassball::GetInstance();
    ASSERT_EQ(shop->getGoods(), (std::vector<uint32_t>{kGlassGood, kPlainGood}));
    // A full stack: 20 x 3 = 60 balls; 59 are too few.
    shop->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, shop->getGoodsCell(), 0));
    EXPECT_TRUE(shown("STRING_NEED_GLASSBALL"));
    expectNothingSent();
    sendInventory({balls(0, 50), balls(1, 10)});
    shop->ProcessMsg(event(GUIEVENT_MOUSERIGHTCLICK, shop->getGoodsCell(), 0));
    expectFromClient("expect game GLASSBALL_SHOP_BUY goods=0 slot=2 count=20");
    // Not stackable: one, for its price; into the free slot it was dropped
    // on.
    EXPECT_TRUE(shop->buy(1, 7, -1));
    const std::vector<uint8_t> got = nextRecord(testserver::Role::Game);
    EXPECT_EQ(got, (std::vector<uint8_t>{0xD6, 0x01, 1, 7, 1, 0}));
    // A taken slot: where the inventory has room.
    EXPECT_TRUE(shop->buy(1, 0, -1));
    expectFromClient("expect game GLASSBALL_SHOP_BUY goods=1 slot=2 count=1");
    EXPECT_FALSE(shop->buy(2, 255, -1)) << "no such good";
    expectNothingSent();
}

TEST_P(GambleServer, ARenameSendsOneToTwentyBytesBesideTheInventory) {
    // The inventory at the left edge: the dialog cannot go further left.
    // The rename card (function 131) in slot 6, used.
    sendInventory({record(6, kRenameCard, 1)});
    item_->Show(true, true);
    item_->setPosition(0, 40);
    item_->useItem(6);
    CDlgVipRename* rename = CDlgVipRename::GetInstance();
    ASSERT_TRUE(CDlgVipRename::IsShow());
    EXPECT_EQ(rename->getItemSlot(), 6);
    EXPECT_EQ(rename->getRootWindow()->getScreenRect().x, 0);
    EXPECT_EQ(rename->getRootWindow()->getScreenRect().y, item_->getRootWindow()->getScreenRect().y);
    // An inventory further right: the dialog's right edge meets its left.
    item_->setPosition(500, 40);
    item_->useItem(6);
    EXPECT_EQ(rename->getRootWindow()->getScreenRect().x + rename->getRootWindow()->getRect().w,
              item_->getRootWindow()->getScreenRect().x);

    const std::string twenty = "abcdefghijklmnopqrst";
    rename->getNameEdit()->setText(twenty.c_str());
    rename->ProcessMsg(event(GUIEVENT_MOUSECLICK, rename->getOkButton()));
    EXPECT_FALSE(CDlgVipRename::IsShow());
    std::vector<uint8_t> want = {0x24, 0x03, 6};
    want.insert(want.end(), twenty.begin(), twenty.end());
    want.push_back(0);
    EXPECT_EQ(nextRecord(testserver::Role::Game), want);
    for (const std::string& bad : {twenty + "u", std::string()}) {
        clearShownTexts();
        EXPECT_FALSE(rename->sendRename(bad)) << bad.size();
        EXPECT_TRUE(shown("INVALID_NAME")) << bad.size();
    }
    // Showing again empties the edit.
    rename->getNameEdit()->setText("x");
    rename->Show(true, true);
    EXPECT_EQ(textOf(rename->getNameEdit()), "");
    expectNothingSent();
}

INSTANTIATE_TEST_SUITE_P(Headless, GambleServer, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
