// The inbox of the catalogue drawn over the sample site: each letter row's
// icon by its pixels (413 plain, 414 money, 415 items or pets, squares of
// the icon sheet) and the read row dimmed by the lock mark.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/dlg/DlgBase.h"
#include "game/dialogs/social/mail/DlgMailInbox.h"
#include "game/support/DialogCatalogue.h"
#include "tools/PngPicture.h"

namespace ferro::test {
namespace {

using vexel::engine::CDlgBase;
using vexel::engine::GuiRect;

const std::filesystem::path kMailSite = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
constexpr int32_t kIconSide = 38;

TEST(MailPicture, RowsShowTheirLetterIconsAndTheReadRowIsDimmed) {
    static std::vector<GuiRect> rows;
    static std::vector<bool> locked;
    rows.clear();
    locked.clear();
    game_support::DialogPicture picture;
    std::string error;
    ASSERT_TRUE(game_support::drawCatalogueDialog(
        kMailSite.string(), "mail_inbox", "", &picture, &error, 800, 600,
        [](CDlgBase* dialog, void*) {
            vexel::engine::GUI_cell* cell = static_cast<CDlgMailInbox*>(dialog)->rowCell();
            for (int32_t row = 0; row < 3; ++row) {
                vexel::engine::GUI_cell_data* item = cell != nullptr ? cell->getItem(row) : nullptr;
                rows.push_back(item != nullptr ? item->getScreenRect() : GuiRect{});
                locked.push_back(cell != nullptr && cell->isLocked(row));
            }
        },
        nullptr))
        << error;
    ASSERT_EQ(rows.size(), 3u);
    // Unread first: the letter with items (square 5), the one with money
    // (square 4), then the read plain letter (square 3) under the lock mark.
    const int32_t squares[3] = {5, 4, 3};
    const auto icons = kMailSite / "skin/image/icon/icon.png";
    const auto lock = kMailSite / "skin/image/icon/lock.png";
    for (int32_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const GuiRect r = rows[size_t(row)];
        ASSERT_GT(r.w, 0);
        const int32_t sx = squares[row] * kIconSide;
        // Outside the mark's square (12..26) the icon shows as it is.
        EXPECT_EQ(game_support::colourAt(picture, r.x + 4, r.y + 4), pngColourAt(icons, sx + 4, 4));
        EXPECT_EQ(locked[size_t(row)], row == 2);
        if (row == 2)
            EXPECT_EQ(game_support::colourAt(picture, r.x + 19, r.y + 19), pngColourAt(lock, sx + 19, 19));
        else
            EXPECT_EQ(game_support::colourAt(picture, r.x + 19, r.y + 19), pngColourAt(icons, sx + 19, 19));
    }
}

}  // namespace
}  // namespace ferro::test
