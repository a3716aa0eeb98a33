// The bank and the dialogs around it drawn on a headless frame: each
// layout's cells, labels and edits where the layout puts them in its
// centred window, the bank's tabs of the pages that exist, and a bank
// stack drawn with its icon from the sample icon sheet (icon i at x = 38 i).
#include "InventoryFixture.h"

#include "engine/gui/textboxes/EditBox.h"
#include "game/dialogs/items/DlgBank.h"
#include "game/dialogs/items/DlgDisenchant.h"
#include "game/dialogs/items/DlgHomeItem.h"
#include "game/dialogs/items/DlgItemContainer.h"
#include "game/dialogs/items/DlgVipTeleport.h"
#include "tools/PngPicture.h"

namespace ferro::test {
namespace {

using vexel::engine::GuiRect;

constexpr uint32_t kBankFish = 851;  // icon 1
constexpr int32_t kBankRoom = 10;     // the VIP entry of the bank's extra slots

class StoragePicture : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="statictext"><style name="default"><render mode="null" /></style></gui>)");
    }
    void TearDown() override {
        for (auto destroy : {&CDlgBank::Destroy, &CDlgHomeItem::Destroy, &CDlgItemContainer::Destroy,
                             &CDlgDisenchant::Destroy, &CDlgVipTeleport::Destroy, &cDlgBuyTestPopMenu::Destroy})
            destroy();
        InventoryTest::TearDown();
    }
};

TEST_P(StoragePicture, TheBankDrawsItsStackAndTheTabsOfItsPages) {
    grantVipRoom(kBankRoom, 15);  // 45 slots: two pages
    CDlgBank* bank = CDlgBank::GetInstance();
    bank->getItem(0)->_nID = kBankFish;
    bank->getItem(0)->_wCountOrEndure = 12;
    bank->updatePageTabs();
    bank->CDlgBase::Show(true, false);
    draw();
    // The 260 x 270 window is centred; the grid sits at (10, 56), the tabs
    // 48 pixels apart from (10, 28).
    const int32_t left = kW / 2 - 130, top = kH / 2 - 150;
    EXPECT_EQ(bank->getCell()->getScreenRect(), (GuiRect{left + 10, top + 56, 240, 200}));
    for (int32_t tab = 0; tab < CDlgBank::kPageCount; ++tab) {
        SCOPED_TRACE(tab);
        EXPECT_EQ(bank->getPageTab(tab)->isShown(), tab < 2);
        EXPECT_EQ(bank->getPageTab(tab)->getScreenRect(), (GuiRect{left + 10 + 48 * tab, top + 28, 44, 22}));
    }
    const std::filesystem::path iconFolder = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/skin/image/icon";
    Picture sheet;
    ASSERT_TRUE(readPng(iconFolder / "icon.png", sheet));
    const auto pixels = frame();
    const GuiRect area = bank->getCell()->getScreenRect();
    const GuiRect first = bank->getCell()->slotRect(0);
    // (6, 31): inside the icon, clear of the count label at its top.
    const uint8_t* want = sheet.at(38 * 1 + 6, 31);
    const auto p = pixels[size_t((area.y + first.y + 31) * kW + area.x + first.x + 6)];
    EXPECT_NEAR(p.r, want[0], 2);
    EXPECT_NEAR(p.g, want[1], 2);
    EXPECT_NEAR(p.b, want[2], 2);
    // The empty second cell stays black.
    const GuiRect second = bank->getCell()->slotRect(1);
    const auto blank = pixels[size_t((area.y + second.y + 19) * kW + area.x + second.x + 19)];
    EXPECT_EQ(blank.r + blank.g + blank.b, 0);
}

TEST_P(StoragePicture, EachLayoutPutsItsControlsWhereItSays) {
    CDlgHomeItem* home = CDlgHomeItem::GetInstance();
    CDlgItemContainer* bag = CDlgItemContainer::GetInstance();
    CDlgDisenchant* disenchant = CDlgDisenchant::GetInstance();
    CDlgVipTeleport* teleport = CDlgVipTeleport::GetInstance();
    cDlgBuyTestPopMenu* menu = cDlgBuyTestPopMenu::GetInstance();
    struct Row {
        const char* what;
        vexel::engine::CDlgBase* dialog;
        const vexel::engine::Widget* widget;
        GuiRect expected;  // in the centred window of the layout
        GuiRect window;    // the layout's window: offset from the centre, size
    };
    const GuiRect homeWindow{-130, -150, 260, 270}, disenchantWindow{-125, -155, 250, 310};
    const Row rows[] = {
        {"home grid", home, home->getCellWidget(), {10, 56, 240, 200}, homeWindow},
        {"home tab 2", home, home->getTab(2), {106, 28, 44, 22}, homeWindow},
        {"container cell", bag, bag->getCellWidget(), {70, 26, 38, 38}, {0, 0, 180, 80}},
        {"equipment cell", disenchant, disenchant->getEquipCell(), {10, 30, 38, 38}, disenchantWindow},
        {"material 2", disenchant, disenchant->getMaterialCell(1), {10, 118, 38, 38}, disenchantWindow},
        {"material 2 name", disenchant, disenchant->getMaterialName(1), {56, 118, 110, 18}, disenchantWindow},
        {"material 2 count", disenchant, disenchant->getMaterialCount(1), {56, 138, 110, 18}, disenchantWindow},
        {"material 4 count", disenchant, disenchant->getMaterialCount(3), {56, 222, 110, 18}, disenchantWindow},
        {"product", disenchant, disenchant->getProductCell(), {200, 30, 38, 38}, disenchantWindow},
        {"tool 2", disenchant, disenchant->getToolCell(1), {200, 166, 38, 38}, disenchantWindow},
        {"place text", disenchant, disenchant->getPlaceText(), {10, 250, 230, 20}, disenchantWindow},
        {"name edit", teleport, teleport->getNameEdit(), {76, 28, 130, 22}, {-110, -50, 220, 100}},
        {"buy entry", menu, menu->getBuyButton(), {4, 4, 72, 22}, {0, 0, 80, 56}},
        {"try-on entry", menu, menu->getTryOnButton(), {4, 30, 72, 22}, {0, 0, 80, 56}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NE(row.widget, nullptr);
        row.dialog->CDlgBase::Show(true, false);
        draw();
        const GuiRect window = row.dialog->getRootWindow()->getScreenRect();
        EXPECT_EQ(window, (GuiRect{kW / 2 + row.window.x, kH / 2 + row.window.y, row.window.w, row.window.h}));
        EXPECT_EQ(row.widget->getScreenRect(), (GuiRect{window.x + row.expected.x, window.y + row.expected.y,
                                                         row.expected.w, row.expected.h}));
        row.dialog->CDlgBase::Show(false, false);
    }
}

INSTANTIATE_TEST_SUITE_P(Headless, StoragePicture, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
