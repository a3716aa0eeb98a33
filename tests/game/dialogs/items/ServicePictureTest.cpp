// The NPC services' layouts drawn on a headless frame: the shop's goods
// grid with each good's icon from the sample icon table (icon i at x = 38 i
// of the sheet), the workbench's source cells and captions per mode, and
// the give dialog's two edits where the layout puts them.
#include "InventoryFixture.h"

#include "game/dialogs/items/DlgCompositeBox.h"
#include "game/dialogs/items/DlgGemRemove.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "tools/PngPicture.h"

namespace ferro::test {
namespace {

using vexel::engine::GuiRect;

class ServicePicture : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="statictext"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>)");
    }
    void TearDown() override {
        CDlgTradeNPC::Destroy();
        CDlgCompositeBox::Destroy();
        CDlgGive::Destroy();
        InventoryTest::TearDown();
    }
};

TEST_P(ServicePicture, TheShopGridShowsEachGoodsIcon) {
    // Arrows (744, icon 2) and the bracer (745, icon 4).
    const uint8_t goods[24] = {0xE8, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE9, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    CDlgTradeNPC* shop = CDlgTradeNPC::GetInstance();
    shop->setTitle("Smithy");
    shop->setGoods(goods, 2);
    shop->CDlgBase::Show(true, false);
    draw();
    // The layout centres the 260 x 260 window; the grid sits at (10, 34).
    vexel::engine::GUI_cell* grid = shop->getGoodsCell();
    const GuiRect area = grid->getScreenRect();
    EXPECT_EQ(area.x, kW / 2 - 130 + 10);
    EXPECT_EQ(area.y, kH / 2 - 130 + 34);
    const std::filesystem::path iconFolder = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/skin/image/icon";
    Picture sheet;
    ASSERT_TRUE(readPng(iconFolder / "icon.png", sheet));
    const auto pixels = frame();
    const int32_t icons[2] = {2, 4};
    for (int32_t i = 0; i < 2; ++i) {
        vexel::engine::GUI_cell_data* shown = grid->getItem(i);
        ASSERT_NE(shown, nullptr) << i;
        EXPECT_EQ(shown->getNormalRect(), (GuiRect{38 * icons[i], 0, 38, 38})) << i;
        const GuiRect r = grid->slotRect(i);
        // (6, 31): inside the icon, below the star text of equipment.
        const int32_t x = area.x + r.x + 6, y = area.y + r.y + 31;
        const uint8_t* want = sheet.at(uint32_t(38 * icons[i] + 6), 31);
        const auto p = pixels[size_t(y * kW + x)];
        EXPECT_NEAR(p.r, want[0], 2) << i;
        EXPECT_NEAR(p.g, want[1], 2) << i;
        EXPECT_NEAR(p.b, want[2], 2) << i;
    }
    // An empty goods cell stays black.
    const GuiRect empty = grid->slotRect(5);
    const auto blank = pixels[size_t((area.y + empty.y + 19) * kW + area.x + empty.x + 19)];
    EXPECT_EQ(blank.r + blank.g + blank.b, 0);
}

TEST_P(ServicePicture, TheWorkbenchCellsPerModeAndTheGiveEdits) {
    CDlgCompositeBox* box = CDlgCompositeBox::GetInstance();
    box->CDlgBase::Show(true, false);
    struct Row {
        int32_t mode;
        int32_t cells;
        bool tip3, result;
    };
    for (const Row& row : {Row{0, 3, true, true}, Row{4, 2, false, true}, Row{6, 3, true, false}}) {
        SCOPED_TRACE(row.mode);
        box->setMode(row.mode);
        draw();
        EXPECT_EQ(box->getSourceCells()->getCount(), row.cells);
        EXPECT_EQ(box->control("compositeBox.celltip3")->isShown(), row.tip3);
        EXPECT_EQ(box->getResultCell()->isShown(), row.result);
        // The three cells lie 70 pixels apart from (10, 100) of the
        // centred 260 x 240 window.
        const GuiRect area = box->getSourceCells()->getScreenRect();
        EXPECT_EQ(area.x, kW / 2 - 130 + 10);
        EXPECT_EQ(area.y, kH / 2 - 120 + 100);
        EXPECT_EQ(box->getSourceCells()->slotRect(1).x - box->getSourceCells()->slotRect(0).x, 70);
    }
    box->CDlgBase::Show(false, false);

    CDlgGive* give = CDlgGive::GetInstance();
    give->CDlgBase::Show(true, false);
    draw();
    const int32_t left = kW / 2 - 110, top = kH / 2 - 80;
    EXPECT_EQ(give->getCountEdit()->getScreenRect(), (GuiRect{left + 76, top + 60, 120, 22}));
    EXPECT_EQ(give->getGoldEdit()->getScreenRect(), (GuiRect{left + 76, top + 88, 120, 22}));
}

INSTANTIATE_TEST_SUITE_P(Headless, ServicePicture, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
