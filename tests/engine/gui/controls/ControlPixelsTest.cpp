// Pixels on both devices for the controls that draw through their own
// layout: message boxes, the game's pop-up menu, the list box and the list
// view, the map view with its markers and the page bar. Every expected
// colour is a colour ImageMagick painted into the skin, read at the
// rectangle the control's layout rules give; nothing is compared with a
// picture our own code made.
#include "engine/gui/PopupScreenSupport.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ListBox.h"
#include "engine/gui/controls/MapView.h"
#include "engine/gui/controls/PageBar.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

using namespace platform;

// "skin.png" (128 x 64). Every part sits in a 16 x 16 cell of one colour
// and the styles name only the middle 12 x 12 of a cell, so the linear
// filter meets only that colour however far a part is stretched. The nine
// frame pieces are those of "nine.png", moved 64 to the right.
constexpr Rgb kButton{200, 120, 40}, kButtonOn{40, 200, 120}, kButtonDown{120, 40, 200}, kButtonOff{90, 90, 90};
constexpr Rgb kMarker{255, 128, 0}, kHead{200, 0, 0}, kRow{0, 160, 160};
constexpr Rgb kLeftArrow{250, 60, 60}, kRightArrow{60, 250, 60}, kLeftArrowDown{130, 30, 30},
    kRightArrowDown{30, 130, 30};
constexpr Rgb kLeftBlock{230, 230, 0}, kBodyBlock{0, 230, 230}, kRightBlock{230, 0, 230};
constexpr Rgb kBlack{0, 0, 0};
// "map.png" (64 x 64): a colour per quadrant.
constexpr Rgb kMapQuarter[4] = {{40, 80, 120}, {120, 80, 40}, {80, 120, 40}, {160, 160, 160}};

std::string cell(int32_t column, int32_t row) {
    return std::to_string(column * 16 + 2) + ", " + std::to_string(row * 16 + 2) + ", 12, 12";
}

class LaidOutPixels : public PopupScreen {
protected:
    void SetUp() override {
        PopupScreen::SetUp();
        if (HasFatalFailure()) return;
        std::vector<std::pair<GuiRect, Rgb>> parts = {
            {{0, 0, 16, 16}, kButton},      {{16, 0, 16, 16}, kButtonOn},     {{32, 0, 16, 16}, kButtonDown},
            {{48, 0, 16, 16}, kButtonOff},  {{0, 16, 16, 16}, kMarker},       {{16, 16, 16, 16}, kHead},
            {{32, 16, 16, 16}, kRow},       {{0, 32, 16, 16}, kLeftArrow},    {{16, 32, 16, 16}, kRightArrow},
            {{0, 48, 16, 16}, kLeftArrowDown}, {{16, 48, 16, 16}, kRightArrowDown}, {{32, 32, 8, 32}, kLeftBlock},
            {{40, 32, 16, 32}, kBodyBlock}, {{56, 32, 8, 32}, kRightBlock},
        };
        const GuiRect nine[9] = {{0, 0, 8, 8},  {8, 0, 48, 8},  {56, 0, 8, 8},  {0, 8, 8, 48},  {56, 8, 8, 48},
                                 {0, 56, 8, 8}, {8, 56, 48, 8}, {56, 56, 8, 8}, {8, 8, 48, 48}};
        for (int i = 0; i < 9; ++i)
            parts.push_back({{nine[i].x + 64, nine[i].y, nine[i].w, nine[i].h}, kNine[i]});
        ASSERT_TRUE(paint("skin.png", parts, "128x64"));
        ASSERT_TRUE(paint("map.png", {{{0, 0, 32, 32}, kMapQuarter[0]},
                                      {{32, 0, 32, 32}, kMapQuarter[1]},
                                      {{0, 32, 32, 32}, kMapQuarter[2]},
                                      {{32, 32, 32, 32}, kMapQuarter[3]}}));
        std::string ninePieces;
        const char* const names[9] = {"lefttop",    "top",    "righttop",    "left", "right",
                                      "leftbottom", "bottom", "rightbottom", "body"};
        for (int i = 0; i < 9; ++i)
            ninePieces += "<" + std::string(names[i]) + " rect=\"" + std::to_string(nine[i].x + 64) + ", " +
                          std::to_string(nine[i].y) + ", " + std::to_string(nine[i].w) + ", " +
                          std::to_string(nine[i].h) + "\" />\n";
        const std::string frame = "<render mode=\"partition_nine\" />\n<image file=\"/data/gui/skin.png\" />\n" +
                                  ninePieces;
        const std::string states = "<render mode=\"normal\" />\n<image file=\"/data/gui/skin.png\" />\n"
                                   "<enable rect=\"" + cell(0, 0) + "\" />\n<mouseon rect=\"" + cell(1, 0) +
                                   "\" />\n<mousedown rect=\"" + cell(2, 0) + "\" />\n<disable rect=\"" +
                                   cell(3, 0) + "\" />\n";
        host_.write("config/pixels.xml", R"(<?xml version="1.0" encoding="gb2312" standalone="yes" ?>
<guistyles>
    <gui guiname="window">
        <style name="sysprompt">)" + frame + R"(</style>
        <style name="null"><render mode="null" /></style>
    </gui>
    <gui guiname="button">
        <style name="default">)" + states + R"(</style>
        <style name="list">)" + states + R"(</style>
        <style name="null"><render mode="normal" /></style>
    </gui>
    <gui guiname="listbox"><style name="default">)" + frame + R"(</style></gui>
    <gui guiname="listview"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="listview_item"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="dotmap"><style name="default"><render mode="normal" /></style></gui>
    <gui guiname="dot"><style name="flag"><render mode="normal" />
        <image file="/data/gui/skin.png" /><enable rect=")" + cell(0, 1) + R"(" /></style></gui>
    <gui guiname="pagebar"><style name="pages">)" + frame + R"(
        <arrow rect="0, 32, 32, 32" />
        <leftblock rect="32, 32, 8, 32" />
        <bodyblock rect="40, 32, 16, 32" />
        <rightblock rect="56, 32, 8, 32" />
    </style></gui>
</guistyles>
)");
        gui->loadGUIStyle("/data/config/pixels.xml");
    }

    // One frame read back; the GUI's queued events reach their dialogs as
    // after any frame.
    std::vector<Pixel> shot() {
        std::vector<Pixel> f = frame();
        viewSeams().guiDrainEvents();
        return f;
    }
    // The rectangle shrunk by `by` on every side.
    static GuiRect inset(GuiRect r, int32_t by) { return {r.x + by, r.y + by, r.w - 2 * by, r.h - 2 * by}; }
    // The bounding box of the pixels within `tol` of a colour.
    static GuiRect inkOf(const std::vector<Pixel>& f, GuiRect r, const Rgb& c, int tol) {
        int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
        for (int32_t y = r.y; y < r.y + r.h; ++y)
            for (int32_t x = r.x; x < r.x + r.w; ++x) {
                if (!near(at(f, x, y), c, tol)) continue;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        return x1 < 0 ? GuiRect{} : GuiRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
    // The bounding box of the text drawn in colour `text` over a plain
    // `background`: pixels that are one blend of the two, with at least
    // `cover` of the text colour (glyph edges are partly covered).
    static GuiRect textInk(const std::vector<Pixel>& f, GuiRect r, const Rgb& background, const Rgb& text,
                           float cover = 0.35f) {
        auto blend = [&](const Pixel& p) {
            const int got[3] = {p.r, p.g, p.b}, from[3] = {background.r, background.g, background.b},
                      to[3] = {text.r, text.g, text.b};
            float lo = 2.0f, hi = -1.0f;
            for (int c = 0; c < 3; ++c) {
                const int span = to[c] - from[c];
                if (std::abs(span) < 40) {
                    if (std::abs(got[c] - from[c]) > 8 + std::abs(span)) return false;
                    continue;
                }
                const float a = float(got[c] - from[c]) / float(span);
                lo = std::min(lo, a), hi = std::max(hi, a);
            }
            return lo >= cover && hi - lo <= 0.12f;
        };
        int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
        for (int32_t y = r.y; y < r.y + r.h; ++y)
            for (int32_t x = r.x; x < r.x + r.w; ++x) {
                if (!blend(at(f, x, y))) continue;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        return x1 < 0 ? GuiRect{} : GuiRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
    // A nine-piece frame of "skin.png" over a rectangle: corners 1:1, the
    // edges solid away from the seams (the stretch blends half a texel,
    // here up to 3 pixels).
    static void expectFrame(const std::vector<Pixel>& f, GuiRect r, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(solid(f, {r.x, r.y, 8, 8}, kNine[0]));
        EXPECT_TRUE(solid(f, {r.x + r.w - 8, r.y, 8, 8}, kNine[2]));
        EXPECT_TRUE(solid(f, {r.x, r.y + r.h - 8, 8, 8}, kNine[5]));
        EXPECT_TRUE(solid(f, {r.x + r.w - 8, r.y + r.h - 8, 8, 8}, kNine[7]));
        EXPECT_TRUE(solid(f, {r.x + 16, r.y, r.w - 32, 8}, kNine[1]));
        EXPECT_TRUE(solid(f, {r.x, r.y + 16, 8, r.h - 32}, kNine[3]));
        // Nothing drawn outside.
        EXPECT_TRUE(solid(f, {r.x - 1, r.y - 1, r.w + 2, 1}, kBlack));
        EXPECT_TRUE(solid(f, {r.x - 1, r.y + r.h, r.w + 2, 1}, kBlack));
        EXPECT_TRUE(solid(f, {r.x - 1, r.y, 1, r.h}, kBlack));
        EXPECT_TRUE(solid(f, {r.x + r.w, r.y, 1, r.h}, kBlack));
    }
};
INSTANTIATE_TEST_SUITE_P(Devices, LaidOutPixels, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Direct3D9" : "OpenGL"); });

// Two boxes: each a framed window with its buttons at (50, h - 40) and
// (160, h - 40), the text centred in white on the body, the second box 30
// pixels down and right and drawn over the first.
TEST_P(LaidOutPixels, MessageBoxesFrameTextButtonsAndTheSecondOnTop) {
    CMsgBox* first = CMsgBox::MsgBox("Hello", "", 2, nullptr, 0, nullptr, 0, false, 0);
    ASSERT_NE(first, nullptr);
    const GuiRect w = first->getRootWindow()->getScreenRect();
    ASSERT_EQ(w.w, 280);
    ASSERT_EQ(w.h, 115);
    std::vector<Pixel> f = shot();
    expectFrame(f, w, "the box");
    for (const int32_t bx : {50, 160}) {
        // The state image stretched over 60 x 25; the caption sits in the
        // middle rows, so the top and bottom rows and the ends are solid.
        const GuiRect b{w.x + bx, w.y + w.h - 40, 60, 25};
        SCOPED_TRACE("button at " + std::to_string(bx));
        EXPECT_TRUE(solid(f, {b.x, b.y, b.w, 3}, kButton));
        EXPECT_TRUE(solid(f, {b.x, b.y + b.h - 3, b.w, 3}, kButton));
        EXPECT_TRUE(solid(f, {b.x, b.y, 6, b.h}, kButton));
        EXPECT_TRUE(solid(f, {b.x + b.w - 6, b.y, 6, b.h}, kButton));
        // Its caption colour (122, 20, 0) shows in the middle.
        EXPECT_GT(inkOf(f, b, Rgb{122, 20, 0}, 40).w, 4);
        EXPECT_TRUE(solid(f, {b.x - 2, b.y, 2, b.h}, kNine[8])) << "the body beside the button";
    }
    // The text: white ink centred on the box's middle, from row 40.
    const GuiRect text = textInk(f, inset(w, 8), kNine[8], Rgb{255, 255, 255});
    ASSERT_GT(text.w, 10);
    EXPECT_NEAR(text.x + text.w / 2.0, w.x + 140, 2.5);
    EXPECT_GE(text.y, w.y + 40);
    EXPECT_LT(text.y + text.h, w.y + 75);
    EXPECT_TRUE(solid(f, {w.x + 16, w.y + 12, w.w - 32, 26}, kNine[8])) << "the body above the text";

    CMsgBox* second = CMsgBox::MsgBox("Again", "", 0, nullptr, 0, nullptr, 0, false, 0);
    ASSERT_NE(second, nullptr);
    const GuiRect w2 = second->getRootWindow()->getScreenRect();
    EXPECT_EQ(w2.x, w.x + 30);
    EXPECT_EQ(w2.y, w.y + 30);
    f = shot();
    // The second box's corner lies on the first one's body: drawn over it.
    EXPECT_TRUE(solid(f, {w2.x, w2.y, 8, 8}, kNine[0]));
    EXPECT_TRUE(solid(f, {w2.x + 16, w2.y, w2.w - 32, 8}, kNine[1]));
    // Its one button at (110, h - 40), and what shows of the first box.
    EXPECT_TRUE(solid(f, {w2.x + 110, w2.y + w2.h - 40, 60, 3}, kButton));
    EXPECT_TRUE(solid(f, {w.x, w.y, 8, 8}, kNine[0]));
    EXPECT_TRUE(solid(f, {w.x + 16, w.y + 12, 12, 16}, kNine[8]));
    CDlgMgr::getInstance()->DestroyDlg(second);
    CDlgMgr::getInstance()->DestroyDlg(first);
    f = shot();
    EXPECT_TRUE(solid(f, w, kBlack)) << "nothing left once both are gone";
}

// Entries stacked in rows of 20 from the corner Popup was given, each as
// wide as the widest; the entry under the pointer takes its mouse-on image.
TEST_P(LaidOutPixels, PopMenuEntriesStackUnderTheCornerAndTheHoveredOneLightsUp) {
    CDlgPopMenu::Reset();
    CDlgPopMenu::AddMenuItem("a", 1, false, false, nullptr);
    CDlgPopMenu::AddMenuItem("second entry", 2, false, false, nullptr);
    CDlgPopMenu::AddMenuItem("c", 3, false, false, nullptr);
    const int32_t x = 300, y = 200, width = 120;  // 12 bytes x 10
    CDlgPopMenu::Popup(x, y);
    std::vector<Pixel> f = shot();
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_TRUE(solid(f, {x, y + 20 * i, 3, 20}, kButton));
        EXPECT_TRUE(solid(f, {x + width - 3, y + 20 * i, 3, 20}, kButton));
    }
    EXPECT_TRUE(solid(f, {x - 1, y - 1, width + 2, 1}, kBlack));
    EXPECT_TRUE(solid(f, {x - 1, y + 60, width + 2, 1}, kBlack));
    EXPECT_TRUE(solid(f, {x + width, y, 1, 60}, kBlack));

    mouse(WM_MOUSEMOVE, 0, x + 60, y + 30);
    f = shot();
    EXPECT_TRUE(solid(f, {x, y + 20, 3, 20}, kButtonOn)) << "the hovered entry";
    EXPECT_TRUE(solid(f, {x, y, 3, 20}, kButton));
    EXPECT_TRUE(solid(f, {x, y + 40, 3, 20}, kButton));
    CDlgPopMenu::Hide();
    f = shot();
    EXPECT_TRUE(solid(f, {x, y, width, 60}, kBlack));
    CDlgPopMenu::Reset();
}

// Lines start below the frame's top piece and right of its left piece;
// scrolled to line 2, lines 0 and 1 are gone and a line whose bottom
// passes the box is not drawn. The selected line is yellow, the others
// white.
TEST_P(LaidOutPixels, ListBoxLinesFromTheTopLineInTheirColoursInsideTheFrame) {
    auto* box = dynamic_cast<GUI_listbox*>(widget("listbox", "names", {100, 100, 200, 100}));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->setItemSize(150, 20));
    for (const char* line : {"zero", "one", "two", "three", "four", "five", "six"}) box->addItem(line);
    box->select(3, false);
    box->setScrollPosition(2, false);
    const std::vector<Pixel> f = shot();
    expectFrame(f, {100, 100, 200, 100}, "the list box");
    const Rgb yellow{255, 255, 0}, white{255, 255, 255};
    // Lines 2..5 at y = 8 + 20 k (k = 0..3); line 6 would end at 108.
    for (int32_t k = 0; k < 4; ++k) {
        // The body's first two columns blend with the left piece (a stretch
        // over a seam), so the band starts right of them.
        const GuiRect band{110, 108 + 20 * k, 148, 20};
        const bool selected = k == 1;
        SCOPED_TRACE("line " + std::to_string(k + 2));
        const GuiRect lit = textInk(f, band, kNine[8], selected ? yellow : white);
        ASSERT_GT(lit.w, 8);
        EXPECT_LE(lit.x, 112) << "left-aligned at the frame's inner edge";
        EXPECT_EQ(textInk(f, band, kNine[8], selected ? white : yellow), GuiRect{});
    }
    // Below the fourth line the body is bare: line 6 is not drawn over it,
    // nor over the bottom piece.
    EXPECT_TRUE(solid(f, {110, 188, 180, 3}, kNine[8]));
    EXPECT_TRUE(solid(f, {110, 192, 180, 8}, kNine[6]));
}

// Cells of the caption row show the caption image, the others the row
// image, each cell (5 + column offsets, row top, column width, line
// height) inside the list view; a row past the bottom inset is not drawn.
TEST_P(LaidOutPixels, ListViewCellsShowTheCaptionAndRowImagesAtTheirColumns) {
    glrender::ITexture* skin = Widget::loadTexture(view->getDevice(), "/data/gui/skin.png");
    ASSERT_NE(skin, nullptr);
    const utils::AutoRef<glrender::ITexture> held(skin);  // the test's own reference, handed back at the end
    auto* list = dynamic_cast<GUI_listview*>(widget("listview", "board", {100, 300, 300, 70}));
    ASSERT_NE(list, nullptr);
    list->setLineHeight(20);
    list->setLineSpacing(4);
    list->setInsets(6, 3, 6, 3);
    list->addColumn(50);
    list->addColumn(60);
    list->setColSpacing(4);
    list->setCaptionImage(skin, 18, 18, 12, 12);
    list->setRowImage(skin, 34, 18, 12, 12);
    for (int32_t r = 0; r < 3; ++r) {
        GUI_listview_item* row = list->addItem();
        ASSERT_NE(row, nullptr);
        row->addSubItem("");
        row->addSubItem("");
    }
    const std::vector<Pixel> f = shot();
    // Rows at y = 3 and 27; the third would end at 71 > 70 - 3.
    for (int32_t r = 0; r < 2; ++r) {
        const int32_t top = 300 + 3 + 24 * r;
        const Rgb c = r == 0 ? kHead : kRow;
        SCOPED_TRACE("row " + std::to_string(r));
        EXPECT_TRUE(solid(f, {100 + 6 + 5, top, 50, 20}, c));
        EXPECT_TRUE(solid(f, {100 + 6 + 5 + 54, top, 60, 20}, c));
        EXPECT_TRUE(solid(f, {100 + 6 + 5 + 50, top, 4, 20}, kBlack)) << "the column spacing";
        EXPECT_TRUE(solid(f, {100 + 6, top, 5, 20}, kBlack)) << "the cells start 5 into the row";
        EXPECT_TRUE(solid(f, {100 + 6 + 5 + 114, top, 20, 20}, kBlack)) << "past the last column";
    }
    EXPECT_TRUE(solid(f, {100, 300 + 3 + 20, 300, 4}, kBlack)) << "the line spacing";
    EXPECT_TRUE(solid(f, {100, 300 + 51, 300, 19}, kBlack)) << "the third row";
}

// The map image shows exactly the viewed part: a 128-unit view of a
// 256-unit map centred on (128, 128) is the middle half of the image, so
// its quadrant seams cross the widget's centre; markers sit where the
// placement rule puts them and follow a new view.
TEST_P(LaidOutPixels, MapViewShowsTheViewedPartWithMarkersAtTheirPlaces) {
    auto* map = dynamic_cast<GUI_dotmap*>(widget("dotmap", "map", {400, 100, 128, 128}));
    ASSERT_NE(map, nullptr);
    {
        // The map's PNG goes to the PNG reader alone: the JPEG reader, asked
        // first when the image is probed, would log its complaint.
        ScopedLogCapture log;
        ASSERT_TRUE(map->setMap("/data/gui/map.png", 256, 256));
        EXPECT_EQ(log.count("[IJpegCodec]"), 0);
    }
    ASSERT_TRUE(map->setView(128, 128, 128, 128));
    // x = trunc((m - 128 + 64) x 128 / 128 - 6): (100, 100) -> (30, 30);
    // (180, 170) -> (110, 100); (192, 128) lies on the right edge: hidden.
    ASSERT_NE(map->addDot(1, 100, 100, 12, 12, "flag", ""), nullptr);
    ASSERT_NE(map->addDot(2, 180, 170, 12, 12, "flag", ""), nullptr);
    ASSERT_NE(map->addDot(3, 192, 128, 12, 12, "flag", ""), nullptr);
    std::vector<Pixel> f = shot();
    // Texels 16..48 over 128 pixels: 4 pixels a texel, the seam at 64; the
    // filter blends 2 pixels each side of it.
    const GuiRect quarters[4] = {{400, 100, 62, 62}, {466, 100, 62, 62}, {400, 166, 62, 62}, {466, 166, 62, 62}};
    const GuiRect dots[2] = {{430, 130, 12, 12}, {510, 200, 12, 12}};
    for (int32_t q = 0; q < 4; ++q) {
        SCOPED_TRACE("quarter " + std::to_string(q));
        for (int32_t y = quarters[q].y; y < quarters[q].y + quarters[q].h; ++y)
            for (int32_t x = quarters[q].x; x < quarters[q].x + quarters[q].w; ++x) {
                bool onDot = false;
                for (const GuiRect& d : dots)
                    onDot |= x >= d.x && x < d.x + d.w && y >= d.y && y < d.y + d.h;
                if (onDot) continue;
                ASSERT_TRUE(near(at(f, x, y), kMapQuarter[q], 1)) << x << "," << y;
            }
    }
    for (const GuiRect& d : dots) EXPECT_TRUE(solid(f, d, kMarker));
    EXPECT_TRUE(solid(f, {399, 100, 1, 128}, kBlack));
    EXPECT_TRUE(solid(f, {528, 100, 1, 128}, kBlack));
    EXPECT_EQ(inkOf(f, {400, 100, 140, 128}, kMarker, 1).w, 12 + 80) << "marker 3 is not drawn";

    // Moving the view 32 units left: the seam moves 32 pixels right,
    // marker 1 moves with the map, marker 2 goes out of view.
    ASSERT_TRUE(map->setView(96, 128, 128, 128));
    f = shot();
    EXPECT_TRUE(solid(f, {400, 100, 60, 28}, kMapQuarter[0]));
    EXPECT_TRUE(solid(f, {498, 100, 30, 28}, kMapQuarter[1]));
    EXPECT_TRUE(solid(f, {462, 130, 12, 12}, kMarker));
    EXPECT_EQ(inkOf(f, {400, 100, 128, 128}, kMarker, 1), (GuiRect{462, 130, 12, 12}));
}

// The page bar: its frame, the arrows cut from the style's quarters and
// stretched over the body's height, the three blocks between them, and
// the pressed arrow's lower quarter.
TEST_P(LaidOutPixels, PageBarFrameArrowsAndBlocksAtTheirPlaces) {
    auto* bar = dynamic_cast<GUI_pagebar*>(widget("pagebar", "pages", {100, 400, 200, 40}));
    ASSERT_NE(bar, nullptr);
    bar->applyStyle("pages");
    // Body (8, 8, 184, 24); arrows 16 wide at 8 and 176; left block at
    // 8 + 16 + 2 = 26, 8 wide; body block 184 - 2 (16 + 8 + 2) = 132 wide;
    // right block at 166.
    std::vector<Pixel> f = shot();
    expectFrame(f, {100, 400, 200, 40}, "the bar");
    const int32_t top = 408, h = 24;
    EXPECT_TRUE(solid(f, {108, top + 1, 16, h - 2}, kLeftArrow));
    EXPECT_TRUE(solid(f, {276, top + 1, 16, h - 2}, kRightArrow));
    EXPECT_TRUE(solid(f, {126, top + 1, 8, h - 2}, kLeftBlock));
    EXPECT_TRUE(solid(f, {134 + 6, top + 1, 16, h - 2}, kBodyBlock)) << "left of the caption";
    EXPECT_TRUE(solid(f, {244, top + 1, 18, h - 2}, kBodyBlock)) << "right of the caption";
    EXPECT_TRUE(solid(f, {266, top + 1, 8, h - 2}, kRightBlock));
    EXPECT_TRUE(solid(f, {124, top + 1, 2, h - 2}, kNine[8])) << "the 2-pixel gap shows the body";

    bar->setPressedArrow(2);
    f = shot();
    EXPECT_TRUE(solid(f, {276, top + 1, 16, h - 2}, kRightArrowDown));
    EXPECT_TRUE(solid(f, {108, top + 1, 16, h - 2}, kLeftArrow));
    bar->setPressedArrow(1);
    f = shot();
    EXPECT_TRUE(solid(f, {108, top + 1, 16, h - 2}, kLeftArrowDown));
    EXPECT_TRUE(solid(f, {276, top + 1, 16, h - 2}, kRightArrow));
}

}  // namespace
}  // namespace ferro::test
