// The equipment page drawn on a headless frame: its twelve cells where
// the layout puts them, and the worn items of the shown set with the icons
// of the sample icon table (icon i at x = 38 i of the sheet).
#include "InventoryFixture.h"
#include "game/dialogs/items/DlgEquip.h"
#include "tools/PngPicture.h"

namespace ferro::test {
namespace {

using vexel::engine::GuiRect;

class EquipmentPicture : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>)");
    }
    void TearDown() override {
        CDlgEquip::Destroy();
        InventoryTest::TearDown();
    }
};

TEST_P(EquipmentPicture, TheCellsOfTheShownSetAndTheirIconsAsDrawn) {
    CDlgEquip* equip = CDlgEquip::GetInstance();
    // Set 0: the helm (icon 1) and the ring (icon 5); set 1 the shield,
    // which is not shown.
    const struct {
        uint8_t slot;
        uint32_t id;
    } worn[] = {{0, 901}, {10, 905}, {20, 904}};
    for (const auto& w : worn) {
        tarrow::Item* item = equip->getEquipItem(w.slot);
        item->_nID = w.id;
        item->_wCountOrEndure = 3000;
    }
    equip->switchSet(0, false);
    equip->Show(true, false);
    draw();

    // The layout centres the 240 x 360 window; part p's cell of 38 sits in
    // column p / 6 at x 10 or 200, row p % 6 at y 60 + 44 row.
    const int32_t left = kW / 2 - 120, top = kH / 2 - 180;
    for (int32_t part = 0; part < CDlgEquip::kParts; ++part) {
        ASSERT_NE(equip->getCell(part), nullptr) << part;
        EXPECT_EQ(equip->getCell(part)->getScreenRect(),
                  (GuiRect{left + 10 + 190 * (part / 6), top + 60 + 44 * (part % 6), 38, 38}))
            << part;
    }
    const std::filesystem::path iconFolder = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/skin/image/icon";
    Picture sheet;
    ASSERT_TRUE(readPng(iconFolder / "icon.png", sheet));
    const auto pixels = frame();
    auto at = [&](int32_t x, int32_t y) { return pixels[size_t(y * kW + x)]; };
    const struct {
        int32_t part;
        int32_t icon;
    } shown[] = {{0, 1}, {10, 5}};
    for (const auto& s : shown) {
        vexel::engine::GUI_cell_data* item = equip->getCell(s.part)->getItem(0);
        ASSERT_NE(item, nullptr) << s.part;
        EXPECT_EQ(item->getNormalRect(), (GuiRect{38 * s.icon, 0, 38, 38})) << s.part;
        // A point of the icon's lower half, clear of the star text drawn
        // along its top.
        const GuiRect r = item->getIcon()->getScreenRect();
        vexel::engine::Widget* star = item->getStarLabel();
        ASSERT_NE(star, nullptr);
        EXPECT_LT(star->getScreenRect().y + star->getScreenRect().h, r.y + 20);
        const int32_t dx = 19, dy = 28;
        const uint8_t* want = sheet.at(uint32_t(38 * s.icon + dx), uint32_t(dy));
        const auto p = at(r.x + dx, r.y + dy);
        EXPECT_NEAR(p.r, want[0], 2) << s.part;
        EXPECT_NEAR(p.g, want[1], 2) << s.part;
        EXPECT_NEAR(p.b, want[2], 2) << s.part;
    }
    // The off-hand's cell stays empty: its item belongs to the hidden set.
    EXPECT_EQ(equip->getCell(8)->getItem(0), nullptr);
    const GuiRect offhand = equip->getCell(8)->getScreenRect();
    const auto blank = at(offhand.x + 19, offhand.y + 19);
    EXPECT_EQ(blank.r + blank.g + blank.b, 0);
}

INSTANTIATE_TEST_SUITE_P(Headless, EquipmentPicture, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
