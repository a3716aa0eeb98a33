// The inventory drawn on a headless frame: the grid where the layout puts
// it, each item with its icon from the sample icon table (icon i at x =
// 38 i of the sheet), the count label, and the lock mark over a locked
// slot.
#include "InventoryFixture.h"
#include "tools/PngPicture.h"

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

    // Drawn: each cell shows its icon's colour from the sample sheet; the
    // locked one shows, in the middle of its icon, the lock sheet's square
    // at the icon's own rectangle, and its icon around it; the count label
    // draws over the icon, and an empty cell stays black.
    const std::filesystem::path iconFolder = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/skin/image/icon";
    Picture sheet, locks;
    ASSERT_TRUE(readPng(iconFolder / "icon.png", sheet));
    ASSERT_TRUE(readPng(iconFolder / "lock.png", locks));
    const auto pixels = frame();
    auto at = [&](int32_t x, int32_t y) { return pixels[size_t(y * kW + x)]; };
    auto expectColour = [&](int32_t x, int32_t y, const uint8_t* want, const char* what) {
        const auto p = at(x, y);
        EXPECT_NEAR(p.r, want[0], 2) << what << " at " << x << "," << y;
        EXPECT_NEAR(p.g, want[1], 2) << what << " at " << x << "," << y;
        EXPECT_NEAR(p.b, want[2], 2) << what << " at " << x << "," << y;
    };
    // (6, 6) lies inside each icon's frame, clear of the lock mark and the
    // count label.
    for (int i = 0; i < 3; ++i)
        expectColour(cells[i].x + 6, cells[i].y + 6, sheet.at(uint32_t(38 * icons[i] + 6), 6), "icon");
    const GuiRect mark = lock->getScreenRect();
    EXPECT_EQ(mark, grid->getItem(2)->getIcon()->getScreenRect());
    const uint8_t* lockColour = locks.at(uint32_t(38 * icons[2] + 19), 19);
    ASSERT_EQ(lockColour[3], 255) << "the sample lock sheet has no mark in the middle of the square";
    expectColour(mark.x + 19, mark.y + 19, lockColour, "lock mark");
    // No mark over the unlocked cells.
    expectColour(cells[1].x + 19, cells[1].y + 19, sheet.at(uint32_t(38 * icons[1] + 19), 19), "unlocked icon");

    // The count label: pixels in its rectangle that differ from the icon
    // under it are the drawn digits.
    const GuiRect count = label->getScreenRect();
    const GuiRect icon0 = grid->getItem(0)->getIcon()->getScreenRect();
    int32_t differing = 0;
    for (int32_t y = count.y; y < count.y + count.h; ++y)
        for (int32_t x = count.x; x < count.x + count.w; ++x) {
            const uint8_t* under = sheet.at(uint32_t(38 * icons[0] + x - icon0.x), uint32_t(y - icon0.y));
            const auto p = at(x, y);
            differing += std::abs(p.r - under[0]) + std::abs(p.g - under[1]) + std::abs(p.b - under[2]) > 30;
        }
    EXPECT_GT(differing, 0) << "the count label drew nothing over its icon";

    const GuiRect empty = grid->slotRect(7);
    const auto blank = at(area.x + empty.x + 19, area.y + empty.y + 19);
    EXPECT_EQ(blank.r + blank.g + blank.b, 0);
}

INSTANTIATE_TEST_SUITE_P(Headless, InventoryPicture, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
