// The own portrait drawn headless from the sample layout: the HP bar's
// three styles by their fill colour, values above the maximum shown at the
// maximum, the show-values flag, the pictures of the portrait table (an
// unknown id shows the default picture); and the table read from text.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>

#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/dlg/DlgBase.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/support/DialogCatalogue.h"
#include "kernel/LogCapture.h"
#include "tools/PngPicture.h"

namespace ferro::test {
namespace {

using game_support::colourAt;
using game_support::DialogPicture;
using vexel::engine::CDlgBase;
using vexel::engine::GUI_progressbar;
using vexel::engine::GuiRect;
using vexel::engine::Widget;

const std::filesystem::path kSite = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";

// Square n of the portrait sheet: 0 the empty bar, 1-3 the HP styles.
std::array<int, 3> sheet(uint32_t square) { return pngColourAt(kSite / "skin/image/gui/portrait.png", 16 * square + 8, 8); }

// What a case sets and what the dialog showed.
struct Seen {
    int32_t hp = 0, hpMax = 0;
    uint8_t showValues = 1;
    int32_t portraitId = -1;
    std::string style, hpText, mpText, petText;
    int32_t barPos = 0, barMax = 0;
    GuiRect hpRect{}, pictureRect{};
};

void inspect(CDlgBase* dialog, void* user) {
    auto* portrait = static_cast<CDlgPortraitUser*>(dialog);
    auto* seen = static_cast<Seen*>(user);
    portrait->m_bShowValues = seen->showValues;
    portrait->SetHP(seen->hp, seen->hpMax);
    portrait->SetMP(10, 40);
    portrait->SetPetHP(7, 9);
    if (seen->portraitId >= 0) portrait->SetPortraitIcon(seen->portraitId);
    auto* hp = dynamic_cast<GUI_progressbar*>(portrait->GetDlgCtrl("portraituser.hp"));
    seen->style = hp->getStyleName();
    seen->hpText = hp->getCaption();
    seen->barPos = hp->getPos();
    seen->barMax = hp->getMax();
    seen->hpRect = hp->getScreenRect();
    seen->mpText = portrait->GetDlgCtrl("portraituser.mp")->getCaption();
    seen->petText = portrait->GetDlgCtrl("portraituser.pethp")->getCaption();
    seen->pictureRect = portrait->GetDlgCtrl("portraituser.show")->getScreenRect();
}

bool draw(Seen& seen, DialogPicture& picture) {
    std::string error;
    const bool ok =
        game_support::drawCatalogueDialog(kSite.string(), "portraituser", "", &picture, &error, 800, 600, &inspect, &seen);
    EXPECT_TRUE(ok) << error;
    return ok;
}

TEST(PortraitUser, TheHpBarTakesItsStyleByQuarterAndHalfAndShowsAtMostTheMaximum) {
    struct Case {
        int32_t hp;
        const char* style;
        uint32_t square;  // the fill colour's square of the sheet
        int32_t shownPos;
        const char* text;
        bool fullBar;
    };
    const Case cases[] = {
        {24, "roleHPlessquarter", 1, 24, "24/100", false},
        {25, "roleHPlesshalf", 2, 25, "25/100", false},
        {49, "roleHPlesshalf", 2, 49, "49/100", false},
        {50, "new38roleHPmorehalf", 3, 50, "50/100", false},
        {120, "new38roleHPmorehalf", 3, 100, "100/100", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hp);
        Seen seen;
        seen.hp = c.hp;
        seen.hpMax = 100;
        DialogPicture picture;
        ASSERT_TRUE(draw(seen, picture));
        EXPECT_EQ(seen.style, c.style);
        EXPECT_EQ(seen.hpText, c.text);
        EXPECT_EQ(seen.barPos, c.shownPos);
        EXPECT_EQ(seen.barMax, 100);
        // The fill at the bar's left end has the style's colour; near the
        // right end only a full bar is filled. Both points lie clear of the
        // centred text.
        const GuiRect& bar = seen.hpRect;
        ASSERT_GT(bar.w, 100);
        const int32_t y = bar.y + bar.h / 2;
        EXPECT_EQ(colourAt(picture, bar.x + 4, y), sheet(c.square));
        EXPECT_EQ(colourAt(picture, bar.x + bar.w - 6, y), c.fullBar ? sheet(c.square) : sheet(0));
    }
}

TEST(PortraitUser, WithoutTheShowValuesFlagOnlyThePetsBarsCarryTheirValues) {
    Seen seen;
    seen.hp = 30;
    seen.hpMax = 60;
    seen.showValues = 0;
    DialogPicture picture;
    ASSERT_TRUE(draw(seen, picture));
    EXPECT_EQ(seen.hpText, "");
    EXPECT_EQ(seen.mpText, "");
    EXPECT_EQ(seen.petText, "7/9");
    seen.showValues = 1;
    ASSERT_TRUE(draw(seen, picture));
    EXPECT_EQ(seen.hpText, "30/60");
    EXPECT_EQ(seen.mpText, "10/40");
}

TEST(PortraitUser, APortraitIdShowsItsPictureAndAnUnknownOneTheDefault) {
    struct Case {
        int32_t id;
        const char* file;
        uint32_t x;  // a pixel of the expected picture in its file
    };
    const Case cases[] = {
        {2, "image/icon/portrait/portraits.png", 60},
        {3, "image/icon/portrait/portraits.png", 100},
        {99, "image/icon/portrait/portrait.png", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CDlgPortraitUser::releasePortraitTable();
        Seen seen;
        seen.hp = seen.hpMax = 10;
        seen.portraitId = c.id;
        DialogPicture picture;
        ASSERT_TRUE(draw(seen, picture));
        const GuiRect& r = seen.pictureRect;
        ASSERT_GT(r.w, 20);
        for (const auto& [dx, dy] : {std::pair{3, 3}, {r.w / 2, r.h / 2}, {r.w - 4, r.h - 4}})
            EXPECT_EQ(colourAt(picture, r.x + dx, r.y + dy), pngColourAt(kSite / c.file, c.x, 20)) << dx << "," << dy;
    }
    CDlgPortraitUser::releasePortraitTable();
}

TEST(PortraitUser, TheTableReadsItsDefaultAndPortraitsAndKeepsItsDefaultOnBadText) {
    CDlgPortraitUser::releasePortraitTable();
    const CDlgPortraitUser::PortraitImage builtIn = CDlgPortraitUser::defaultPortrait();
    EXPECT_EQ(builtIn.file, "/data/image/icon/portrait/portrait.png");
    EXPECT_EQ(builtIn.width, 40);
    {
        ScopedLogCapture log;
        EXPECT_FALSE(CDlgPortraitUser::parsePortraitTable("<table><portrait id=\"1\" file=\"a\"/></table>"));
        EXPECT_FALSE(CDlgPortraitUser::parsePortraitTable("not a document <<"));
        EXPECT_EQ(log.count("[CDlgPortraitUser::GetPortraintIcon]no root item. "), 2);
        EXPECT_EQ(CDlgPortraitUser::defaultPortrait().file, builtIn.file);
    }
    // A later duplicate wins; attributes left out keep a new record's
    // values; an element without an id is skipped.
    ASSERT_TRUE(CDlgPortraitUser::parsePortraitTable(R"(<root>
  <default><image file="/d.png" left="1" top="2" width="3" height="4"/></default>
  <portrait id="5" file="/a.png" left="10" top="0" width="20" height="20"/>
  <portrait id="5" file="/b.png" left="30"/>
  <portrait file="/none.png"/>
</root>)"));
    const auto& five = CDlgPortraitUser::GetPortraintIcon(5);
    EXPECT_EQ(five.file, "/b.png");
    EXPECT_EQ(five.left, 30);
    EXPECT_EQ(five.top, 0);
    EXPECT_EQ(five.width, 1);
    EXPECT_EQ(five.height, 1);
    const auto& absent = CDlgPortraitUser::GetPortraintIcon(6);
    EXPECT_EQ(absent.file, "/d.png");
    EXPECT_EQ(absent.height, 4);
    CDlgPortraitUser::releasePortraitTable();
    EXPECT_EQ(CDlgPortraitUser::defaultPortrait().file, builtIn.file);
}

}  // namespace
}  // namespace ferro::test
