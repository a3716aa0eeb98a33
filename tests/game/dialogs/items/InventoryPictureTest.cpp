// The inventory drawn on a headless frame: the grid where the layout puts
// it, each item with its icon from the sample icon table (icon i at x =
// 38 i of the sheet), the count label, and the lock mark over a locked
// slot.
#include "InventoryFixture.h"

namespace ferro::test {
namespace {

using vexel::engine::GuiRect;
using InventoryPicture = InventoryTest;

TEST_P(InventoryPicture, TheGridItsIconsCountsAndLockMarkAsDrawn) {
    put(record(0, kStone, 15));        // icon 2
    put(record(1, kTimedPotion, 3));   // icon 5
    tarrow::Item charm = record(2, kCharm);  // icon 3, locked
    charm.extraB = 40;
    put(charm);
    item_->setSlotLocked(2, true);
    item_->Show(true, false);
    draw();

    // The layout centres the 260 x 320 window; the grid sits at (10, 56) in
    // it, 240 x 200, cells of 38 with 2 pixels between.
    vexel::engine::GUI_cell* grid = item_->getCellWidget();
    const GuiRect area = grid->getScreenRect();
    EXPECT_EQ(area, (GuiRect{kW / 2 - 130 + 10, kH / 2 - 160 + 56, 240, 200}));
    GuiRect cells[3];
    for (int i = 0; i < 3; ++i) {
        const GuiRect r = grid->slotRect(i);
        cells[i] = GuiRect{area.x + r.x, area.y + r.y, r.w, r.h};
    }
    EXPECT_EQ(cells[1].x - cells[0].x, 40);

    // Each item shows its icon's image and rectangle from the icon table;
    // the locked charm shows the lock mark (the table's entry 999999) over
    // its cell.
    const int32_t icons[3] = {2, 5, 3};
    for (int i = 0; i < 3; ++i) {
        vexel::engine::GUI_cell_data* shown = grid->getItem(i);
        ASSERT_NE(shown, nullptr) << i;
        EXPECT_EQ(shown->getNormalRect(), (GuiRect{38 * icons[i], 0, 38, 38})) << i;
        EXPECT_EQ(shown->getScreenRect().x, cells[i].x) << i;
    }
    vexel::engine::Widget* lock = grid->getItem(2)->getLockLabel();
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->isShown());
    EXPECT_NE(vexel::engine::CellLockImage(), nullptr);
    EXPECT_TRUE(grid->getItem(0)->getLockLabel() == nullptr || !grid->getItem(0)->getLockLabel()->isShown());
    vexel::engine::Widget* label = grid->getItem(0)->getCountLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getCaption(), "15");

    // Drawn: the filled cells cover their rectangles, the empty ones leave
    // the black background.
    const auto pixels = frame();
    auto lit = [&](int32_t x, int32_t y) {
        const auto& p = pixels[size_t(y * kW + x)];
        return p.r + p.g + p.b > 0;
    };
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(lit(cells[i].x + 19, cells[i].y + 10)) << i;
    const GuiRect empty = grid->slotRect(7);
    EXPECT_FALSE(lit(area.x + empty.x + 19, area.y + empty.y + 19));
}

INSTANTIATE_TEST_SUITE_P(Headless, InventoryPicture, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
