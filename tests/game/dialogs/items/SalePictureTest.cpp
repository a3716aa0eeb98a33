// The sale board and the sale packet drawn on a headless frame from their
// sample layouts: the seven rows where the layout puts them with their
// icons, the second page's empty rows, the page label, a sold row's
// colour, and the packet's eight cells with an item's icon. (The test
// styles draw labels without a font: their colours are read back.)
#include "SaleFixture.h"
#include "tools/PngPicture.h"

namespace ferro::test {
namespace {

using vexel::engine::GuiRect;

class SalePicture : public SaleTest {
protected:
    // A window of the layout: its rectangle centred on the screen.
    static GuiRect window(int32_t x, int32_t y, int32_t w, int32_t h) { return GuiRect{kW / 2 + x, kH / 2 + y, w, h}; }
};

TEST_P(SalePicture, SevenRowsThePageLabelAndASoldRowsColour) {
    CDlgSale* board = CDlgSale::GetInstance();
    setMoney(100000);
    Picture sheet;
    ASSERT_TRUE(readPng(std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/skin/image/icon/icon.png", sheet));
    // Nine stacks of stones: two pages in price order.
    for (uint32_t i = 0; i < 9; ++i) board->addGood(saleGood(30 + i, 0, kStone, 10 * (i + 1)));
    board->selectType(4);
    board->selectSort(OneTypeItemSaleMap::kOrderPrice);
    // Row 2 bought and answered: green.
    board->onBuyClick(board->buyButton(2));
    answerOldestBox();
    const std::vector<uint8_t> answer = {uint8_t(319 & 0xFF), uint8_t(319 >> 8), 32, 0, 0, 0, 0};
    ASSERT_EQ(consume(answer), 0);
    board->CDlgBase::Show(true, false);
    draw();

    // The 600 x 460 window centred; rows of 44 from y 56, each with the
    // stone's icon (the sheet's third square) in its cell.
    const GuiRect box = window(-300, -230, 600, 460);
    const auto pixels = frame();
    const uint8_t* stone = sheet.at(38 * 2 + 19, 19);
    for (int32_t row = 0; row < CDlgSale::kRows; ++row) {
        const GuiRect cell = board->itemCell(row)->getScreenRect();
        EXPECT_EQ(cell, (GuiRect{box.x + 10, box.y + 56 + 44 * row, 38, 38})) << row;
        EXPECT_TRUE(board->buyButton(row)->isShown()) << row;
        const Pixel p = pixels[size_t((cell.y + 19) * kW + cell.x + 19)];
        EXPECT_NEAR(p.r, stone[0], 2) << row;
        EXPECT_NEAR(p.g, stone[1], 2) << row;
        EXPECT_NEAR(p.b, stone[2], 2) << row;
    }
    EXPECT_EQ(board->pageLabel()->getCaption(), "/2");
    EXPECT_TRUE(board->pageLabel()->isShown());
    // The sold row's texts in its green with the sold mark; the others white.
    for (vexel::engine::Widget* label : {board->nameLabel(2), board->priceLabel(2), board->dateLabel(2)})
        EXPECT_EQ(saleColourOf(label), (std::array<int32_t, 4>{50, 255, 50, 255}));
    EXPECT_TRUE(board->greenText(2)->isShown());
    EXPECT_FALSE(board->buyButton(2)->isEnabled());
    EXPECT_EQ(saleColourOf(board->nameLabel(1)), (std::array<int32_t, 4>{255, 255, 255, 255}));
    EXPECT_FALSE(board->greenText(1)->isShown());

    // The second page: two rows, the others empty cells.
    board->nextPage();
    draw();
    const auto second = frame();
    for (int32_t row = 0; row < CDlgSale::kRows; ++row) {
        const GuiRect cell = board->itemCell(row)->getScreenRect();
        const Pixel p = second[size_t((cell.y + 19) * kW + cell.x + 19)];
        if (row < 2)
            EXPECT_NEAR(p.r, stone[0], 2) << row;
        else
            EXPECT_EQ(p.r + p.g + p.b, 0) << "an empty row " << row;
    }

    // The packet: eight cells of 38 with 2 between, four to a row.
    CDlgSalePacket* packet = CDlgSalePacket::GetInstance();
    const std::vector<uint8_t> list = saleRecord(kStone, 5, 3, 10);
    ASSERT_EQ(consume(saleJoined({message(294, {uint8_t(list.size()), 0}), list})), 0);
    packet->CDlgBase::Show(true, false);
    draw();
    const GuiRect packetFrame = window(160, -120, 180, 110);
    EXPECT_EQ(packet->getCell()->getScreenRect(), (GuiRect{packetFrame.x + 10, packetFrame.y + 26, 160, 80}));
    const GuiRect cellArea = packet->getCell()->getScreenRect();
    const GuiRect place = packet->getCell()->slotRect(5);
    EXPECT_EQ(place.x, 40);
    EXPECT_EQ(place.y, 40) << "slot 5: the second row's second cell";
    const auto drawn = frame();
    // The stone's icon is the sheet's third (as the inventory draws it).
    const Pixel p = drawn[size_t((cellArea.y + place.y + 19) * kW + cellArea.x + place.x + 19)];
    const uint8_t* want = sheet.at(38 * 2 + 19, 19);
    EXPECT_NEAR(p.r, want[0], 2);
    EXPECT_NEAR(p.g, want[1], 2);
    EXPECT_NEAR(p.b, want[2], 2);
}

INSTANTIATE_TEST_SUITE_P(Headless, SalePicture, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
