// The durability figure and the information card drawn headless from the
// sample site, as the dialog catalogue opens them: the figure's lit parts in the colours of the sample's
// figure sheet, and the card's parts with their icons from the icon sheet.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "game/dialogs/items/DlgInfoCard.h"
#include "game/support/DialogCatalogue.h"
#include "tools/PngPicture.h"

namespace ferro::test {
namespace periphery_pictures {

using vexel::engine::CDlgBase;
using vexel::engine::GuiRect;
using game_support::colourAt;
using game_support::DialogPicture;

const std::string kSite = std::string(FERRO_SAMPLE_FOLDER) + "/site";

struct Seen {
    std::vector<GuiRect> rects;
};

bool draw(const char* name, Seen& seen, void (*inspect)(CDlgBase*, void*), DialogPicture& picture) {
    std::string error;
    const bool ok = game_support::drawCatalogueDialog(kSite, name, "", &picture, &error, 800, 600, inspect, &seen);
    EXPECT_TRUE(ok) << error;
    return ok;
}

GuiRect screenRect(CDlgBase* dialog, const char* name) {
    vexel::engine::Widget* w = dialog->GetDlgCtrl(name);
    return w != nullptr ? w->getScreenRect() : GuiRect{};
}

// The figure sheet of the sample (scripts/sample/equip_periphery.py).
constexpr std::array<int, 3> kWarn{230, 200, 20}, kBroken{220, 30, 30};

TEST(EquipPeripheryPicture, TheFigureLightsTheBrokenWeaponAndTheWornHelmOnly) {
    Seen seen;
    DialogPicture picture;
    ASSERT_TRUE(draw("endure", seen, [](CDlgBase* dialog, void* user) {
        auto& s = *static_cast<Seen*>(user);
        for (const char* name : {"endure.label.weapon", "endure.label.heml", "endure.label.body", "endure.label.hand"})
            s.rects.push_back(screenRect(dialog, name));
    }, picture));
    ASSERT_EQ(seen.rects.size(), 4u);
    auto centre = [&](const GuiRect& r) { return colourAt(picture, r.x + r.w / 2, r.y + r.h / 2); };
    ASSERT_GT(seen.rects[0].w, 0);
    EXPECT_EQ(centre(seen.rects[0]), kBroken);
    EXPECT_EQ(centre(seen.rects[1]), kWarn);
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_NE(centre(seen.rects[i]), kBroken) << i;
        EXPECT_NE(centre(seen.rects[i]), kWarn) << i;
    }
}

TEST(EquipPeripheryPicture, TheCardShowsThePartsIconsInTheirCells) {
    Seen seen;
    DialogPicture picture;
    ASSERT_TRUE(draw("card", seen, [](CDlgBase* dialog, void* user) {
        auto& s = *static_cast<Seen*>(user);
        for (int32_t part : {0, 7, 10, 3}) s.rects.push_back(screenRect(dialog, CDlgInfoCard::kCellNames[part]));
    }, picture));
    ASSERT_EQ(seen.rects.size(), 4u);
    Picture sheet;
    ASSERT_TRUE(readPng(std::filesystem::path(kSite) / "skin/image/icon/icon.png", sheet));
    // Helm 901 icon 1, sword 902 icon 2, ring 905 (slot 22: part 10) icon 5.
    const int32_t icons[3] = {1, 2, 5};
    for (int i = 0; i < 3; ++i) {
        const uint8_t* want = sheet.at(uint32_t(38 * icons[i] + 6), 6);
        EXPECT_EQ(colourAt(picture, seen.rects[size_t(i)].x + 6, seen.rects[size_t(i)].y + 6),
                  (std::array<int, 3>{want[0], want[1], want[2]}))
            << i;
    }
    // The empty hand cell shows no icon of these.
    const auto empty = colourAt(picture, seen.rects[3].x + 6, seen.rects[3].y + 6);
    for (int i = 0; i < 3; ++i) {
        const uint8_t* icon = sheet.at(uint32_t(38 * icons[i] + 6), 6);
        EXPECT_NE(empty, (std::array<int, 3>{icon[0], icon[1], icon[2]}));
    }
}

}  // namespace periphery_pictures
}  // namespace ferro::test
