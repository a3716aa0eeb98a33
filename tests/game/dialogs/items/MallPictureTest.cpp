// The mall, the gamble shop, the glass-ball dialogs and the rename dialog
// drawn on a headless frame from the sample layouts: the mall's goods rows
// and cart cells show the icons the goods name (icon i at x = 38 i of the
// sample sheet), with a good's corner mark on its cell; the gamble grid
// shows one cell per good of the sample goods file; the other layouts put
// their controls where the layout says.
#include "InventoryFixture.h"

#include "game/dialogs/items/DlgGamable.h"
#include "game/dialogs/items/DlgTradeGlassball.h"
#include "game/dialogs/items/ItemMall.h"
#include "tools/PngPicture.h"

namespace ferro::test {
namespace {

using vexel::engine::GuiRect;

void picturePut32(std::vector<uint8_t>& out, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

// Category 0 with `n` goods: good k has icon k % 6, mark 1 for the first.
std::vector<uint8_t> pictureCategory(int32_t n) {
    std::vector<uint8_t> data;
    for (int32_t k = 0; k < n; ++k) {
        std::vector<uint8_t> head(44, 0);
        picturePut32(head, 0, 100 + k);
        head[8] = 2;
        picturePut32(head, 13, 10);
        picturePut32(head, 25, k % 6);
        head[29] = 1;
        picturePut32(head, 31, k == 0 ? 1 : 0);
        picturePut32(head, 35, -1);
        head[39] = 1;
        data.insert(data.end(), head.begin(), head.end());
        data.insert(data.end(), {uint8_t('a' + k), 0, 0});
        const uint8_t part[12] = {0xE8, 0x02, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
        data.insert(data.end(), part, part + 12);
    }
    std::vector<uint8_t> message(14, 0);
    message[0] = 0x7D;
    message[1] = 0x02;
    picturePut32(message, 6, int32_t(data.size()));
    picturePut32(message, 10, n);
    message.insert(message.end(), data.begin(), data.end());
    return message;
}

class MallPicture : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="statictext"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="window"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>)");
        ASSERT_TRUE(readPng(std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/skin/image/icon/icon.png", sheet_));
        std::string bytes;
        ASSERT_TRUE(platform::readWholeFile(
            (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/config/gamable.xml").string(), &bytes));
        host_.write("config/gamable.xml", bytes);
    }
    void TearDown() override {
        CItemMall::Destroy();
        DlgGamable::Destroy();
        DlgGlassball::Destroy();
        DlgTradeGlassball::Destroy();
        CDlgVipRename::Destroy();
        InventoryTest::TearDown();
    }
    // The frame's pixel inside slot k of a grid at (6, 31) of the slot
    // shows the icon's pixel there.
    void expectIcon(const std::vector<Pixel>& pixels, vexel::engine::GUI_cell* grid, int32_t k, int32_t icon) {
        const GuiRect area = grid->getScreenRect();
        const GuiRect r = grid->slotRect(k);
        const int32_t x = area.x + r.x + 6, y = area.y + r.y + 31;
        const uint8_t* want = sheet_.at(uint32_t(38 * icon + 6), 31);
        const auto p = pixels[size_t(y * kW + x)];
        EXPECT_NEAR(p.r, want[0], 2) << k;
        EXPECT_NEAR(p.g, want[1], 2) << k;
        EXPECT_NEAR(p.b, want[2], 2) << k;
    }
    Picture sheet_;
};

TEST_P(MallPicture, TheMallsRowsAndCartShowTheGoodsIcons) {
    CItemMall* mall = CItemMall::GetInstance();
    mall->CDlgBase::Show(true, false);
    const uint8_t account[10] = {0x81, 0x02, 0xE8, 0x03, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(mall->onA2CQueryAccount(account, sizeof account), 1);
    const std::vector<uint8_t> list = pictureCategory(12);
    ASSERT_EQ(mall->onA2CQueryMallItem(list.data(), uint32_t(list.size())), 1);
    ASSERT_TRUE(mall->addToCart(0, 3, 1));
    ASSERT_TRUE(mall->addToCart(0, 5, 2));
    draw();
    vexel::engine::GUI_cell* goods = mall->getGoodsCell();
    // The layout centres the 590 x 580 window; the goods column sits at
    // (10, 40), one row every 40 pixels, the cart row at (10, 470).
    EXPECT_EQ(goods->getScreenRect().x, kW / 2 - 295 + 10);
    EXPECT_EQ(goods->getScreenRect().y, kH / 2 - 290 + 40);
    const auto pixels = frame();
    for (int32_t row = 0; row < 10; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(goods->slotRect(row).y - goods->slotRect(0).y, 40 * row);
        expectIcon(pixels, goods, row, row % 6);
    }
    // The first good's corner mark is icon 311 (square 3 of the sheet),
    // drawn in the cell's top left 16 x 16 square; the second has none.
    ASSERT_NE(goods->getItem(0), nullptr);
    ASSERT_NE(goods->getItem(0)->getFrame(), nullptr);
    EXPECT_TRUE(goods->getItem(0)->getFrame()->isShown());
    EXPECT_FALSE(goods->getItem(1)->getFrame() != nullptr && goods->getItem(1)->getFrame()->isShown());
    {
        const GuiRect area = goods->getScreenRect();
        const GuiRect r = goods->slotRect(0);
        const uint8_t* want = sheet_.at(uint32_t(38 * 3 + 19), 19);
        const auto p = pixels[size_t((area.y + r.y + 8) * kW + area.x + r.x + 8)];
        EXPECT_NEAR(p.r, want[0], 2);
        EXPECT_NEAR(p.g, want[1], 2);
        EXPECT_NEAR(p.b, want[2], 2);
    }
    vexel::engine::GUI_cell* cart = mall->getCartCell();
    EXPECT_EQ(cart->getScreenRect().y, kH / 2 - 290 + 470);
    expectIcon(pixels, cart, 9, 3);
    expectIcon(pixels, cart, 8, 5);
    // An empty cart slot stays black.
    const GuiRect area = cart->getScreenRect();
    const GuiRect empty = cart->slotRect(2);
    const auto blank = pixels[size_t((area.y + empty.y + 19) * kW + area.x + empty.x + 19)];
    EXPECT_EQ(blank.r + blank.g + blank.b, 0);
}

TEST_P(MallPicture, TheGambleGridAndTheSmallDialogsFollowTheirLayouts) {
    DlgGamable* shop = DlgGamable::GetInstance();
    shop->CDlgBase::Show(true, false);
    draw();
    // The sample goods: icons 1 and 3 (the good without a price is gone).
    const auto pixels = frame();
    expectIcon(pixels, shop->getGoodsCell(), 0, 1);
    expectIcon(pixels, shop->getGoodsCell(), 1, 3);
    EXPECT_EQ(shop->getGoodsCell()->getItem(2), nullptr);
    shop->CDlgBase::Show(false, false);

    DlgTradeGlassball* trade = DlgTradeGlassball::GetInstance();
    const uint8_t goods[12] = {0xEE, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // the glass-ball good, icon 2
    trade->setGoods(goods, 1);
    trade->CDlgBase::Show(true, false);
    draw();
    expectIcon(frame(), trade->getGoodsCell(), 0, 2);
    trade->CDlgBase::Show(false, false);

    DlgGlassball* balls = DlgGlassball::GetInstance();
    balls->CDlgBase::Show(true, false);
    draw();
    EXPECT_EQ(balls->getCountEdit()->getScreenRect(), (GuiRect{kW / 2 - 90 + 10, kH / 2 - 65 + 56, 100, 22}));
    balls->CDlgBase::Show(false, false);

    CDlgVipRename* rename = CDlgVipRename::GetInstance();
    rename->CDlgBase::Show(true, false);
    draw();
    const GuiRect window = rename->getRootWindow()->getScreenRect();
    EXPECT_EQ(rename->getNameEdit()->getScreenRect(), (GuiRect{window.x + 64, window.y + 30, 150, 22}));
}

INSTANTIATE_TEST_SUITE_P(Headless, MallPicture, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
