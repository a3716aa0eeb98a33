// The control view nodes: the scroll bar's part geometry (a table of
// numbers), its blinking second arrow on the injected clock, the check box's
// state image, input and caption, the static text's three parts, and the
// quads of the grid, list box and progress bar; then pixels on both devices
// for a check box in its states and a scroll bar with a pressed arrow,
// against a skin ImageMagick paints with a colour per part.
#include <tinyxml.h>

#include "engine/gui/ControlScreenSupport.h"
#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ListBox.h"
#include "engine/gui/controls/PageBar.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/display/ControlViews.h"

namespace ferro::test {
namespace {

using namespace platform;

// --- the scroll bar's part geometry as numbers ---------------------------------------

TexRect uvOf(const GuiRect& r, int32_t w = 64, int32_t h = 64) {
    // TexRect holds two corners, not a corner and a size, so the right and bottom edges are
    // computed from r.x + r.w and r.y + r.h. With the default 64 x 64 texture, {32, 16, 16, 16}
    // becomes 0.5, 0.25, 0.75, 0.5.
    return TexRect{float(r.x) / float(w), float(r.y) / float(h), float(r.x + r.w) / float(w),
                   float(r.y + r.h) / float(h)};
}

// One row of the geometry table: an input for computeScrollParts and the result it must give. The
// index into both arrays is the part number: 0 and 1 are the two halves of the end piece, 2 and 3
// the first and second arrow, 4 the track, 5 the thumb.
struct PartsCase {
    const char* name;
    ScrollPartInput in;
    // Drawn rectangles and texture source rectangles (pixels) of parts 0-5.
    GuiRect drawn[6];
    // Kept in pixels so a row can be checked against the rectangles in the input; uvOf turns them
    // into texture coordinates at the comparison.
    GuiRect source[6];
};

// Base input of the horizontal rows. The 16-pixel end piece gives two halves of 8 and the arrows
// take 16 each, so the track is 200 - 16 - 32 = 152 long from x = 24. The 8-pixel thumb can travel
// 144, and position 5 of 0 to 10 puts it at 24 + 144 / 10 x 5 = 96.
ScrollPartInput horizontal(int32_t pressed = 0, bool disabled = false, int32_t minimum = 0, int32_t maximum = 10) {
    ScrollPartInput in;
    in.w = 200;
    in.h = 16;
    in.texW = in.texH = 64;
    in.vertical = false;
    // "horallow" 32 x 48: two columns of 16, three rows of 16.
    in.bottom = {0, 0, 16, 16};
    // The columns pick the arrow and the rows its state: row 0 is the normal image, row 1 the
    // pressed one. The table expects the third row to stay unused, even for a disabled bar.
    in.allow = {16, 0, 32, 48};
    in.body = {48, 0, 16, 8};
    in.cursor = {48, 8, 8, 12};
    in.pressedPart = pressed;
    in.disabled = disabled;
    in.minimum = minimum;
    in.maximum = maximum;
    // Fixed at 5 for each row built here, which is why the empty-range rows use 5 for both minimum
    // and maximum: the position then still lies on the range.
    in.position = 5;
    return in;
}

// Starts from the horizontal input and replaces the orientation, the size and all four source
// rectangles. The texture size, pressed part, disabled flag, range and position carry over, so a
// change to those in horizontal() also moves the vertical rows.
ScrollPartInput vertical(int32_t pressed = 0, bool disabled = false, int32_t minimum = 0, int32_t maximum = 10) {
    ScrollPartInput in = horizontal(pressed, disabled, minimum, maximum);
    in.vertical = true;
    in.w = 16;
    in.h = 200;
    in.bottom = {0, 16, 16, 16};
    // The layout is turned compared with the horizontal one: the rows pick the arrow and the
    // columns its state, in the order normal, pressed, disabled. The first arrow is read from x =
    // 16, 32 or 48 at y = 0, the second from the same columns at y = 16.
    in.allow = {16, 0, 48, 32};  // three columns of 16, two rows of 16
    in.body = {48, 32, 8, 16};
    in.cursor = {56, 32, 8, 12};
    return in;
}

// Odd sizes: every half and third is an integer division.
ScrollPartInput oddHorizontal() {
    // The values are chosen so that rounding shows: 15 / 2 = 7 for the end halves, 33 / 2 = 16 and
    // 49 / 3 = 16 for an arrow. Across the bar, centring also truncates: (17 - 7) / 2 = 5, (17 -
    // 8) / 2 = 4 for the track and (17 - 12) / 2 = 2 for the thumb.
    ScrollPartInput in = horizontal();
    in.w = 101;
    in.h = 17;
    in.bottom = {0, 0, 15, 15};
    in.allow = {16, 0, 33, 49};
    in.maximum = 3;
    in.position = 1;
    return in;
}

// In the vertical rows the track is 200 - 32 = 168 long and starts at 16, straight after the first
// arrow; the thumb travels 168 - 12 = 156, so position 5 of 10 adds 78. Two rows fix an order of
// precedence: a disabled bar shows the disabled column even with a pressed part, and an empty
// range selects that column although the disabled flag is false.
const PartsCase kPartsCases[] = {
    {"horizontal",
     horizontal(),
     {{0, 4, 8, 8}, {192, 4, 8, 8}, {8, 0, 16, 16}, {176, 0, 16, 16}, {24, 4, 152, 8}, {24 + 72, 2, 8, 12}},
     {{0, 0, 8, 8}, {8, 0, 8, 8}, {16, 0, 16, 16}, {32, 0, 16, 16}, {48, 0, 16, 8}, {48, 8, 8, 12}}},
    {"horizontal, first arrow pressed",
     horizontal(1),
     {{0, 4, 8, 8}, {192, 4, 8, 8}, {8, 0, 16, 16}, {176, 0, 16, 16}, {24, 4, 152, 8}, {96, 2, 8, 12}},
     {{0, 0, 8, 8}, {8, 0, 8, 8}, {16, 16, 16, 16}, {32, 0, 16, 16}, {48, 0, 16, 8}, {48, 8, 8, 12}}},
    {"horizontal, second arrow pressed",
     horizontal(2),
     {{0, 4, 8, 8}, {192, 4, 8, 8}, {8, 0, 16, 16}, {176, 0, 16, 16}, {24, 4, 152, 8}, {96, 2, 8, 12}},
     {{0, 0, 8, 8}, {8, 0, 8, 8}, {16, 0, 16, 16}, {32, 16, 16, 16}, {48, 0, 16, 8}, {48, 8, 8, 12}}},
    // Horizontal arrows have no disabled look.
    {"horizontal, disabled",
     horizontal(0, true),
     {{0, 4, 8, 8}, {192, 4, 8, 8}, {8, 0, 16, 16}, {176, 0, 16, 16}, {24, 4, 152, 8}, {96, 2, 8, 12}},
     {{0, 0, 8, 8}, {8, 0, 8, 8}, {16, 0, 16, 16}, {32, 0, 16, 16}, {48, 0, 16, 8}, {48, 8, 8, 12}}},
    // An empty range divides nothing: the thumb sits at the track's start.
    {"horizontal, minimum equals maximum",
     horizontal(0, false, 5, 5),
     {{0, 4, 8, 8}, {192, 4, 8, 8}, {8, 0, 16, 16}, {176, 0, 16, 16}, {24, 4, 152, 8}, {24, 2, 8, 12}},
     {{0, 0, 8, 8}, {8, 0, 8, 8}, {16, 0, 16, 16}, {32, 0, 16, 16}, {48, 0, 16, 8}, {48, 8, 8, 12}}},
    // Halves 7, arrows 16 x 16; track 101 - 32 - 14 = 55; thumb
    // trunc(47 / 3 x 1) = 15.
    {"horizontal, odd sizes",
     oddHorizontal(),
     {{0, 5, 7, 7}, {94, 5, 7, 7}, {7, 0, 16, 16}, {78, 0, 16, 16}, {23, 4, 55, 8}, {38, 2, 8, 12}},
     {{0, 0, 7, 7}, {7, 0, 7, 7}, {16, 0, 16, 16}, {32, 0, 16, 16}, {48, 0, 16, 8}, {48, 8, 8, 12}}},
    // The vertical ends do not reserve the "verbottom" halves.
    {"vertical",
     vertical(),
     {{4, 0, 8, 8}, {4, 192, 8, 8}, {0, 0, 16, 16}, {0, 184, 16, 16}, {4, 16, 8, 168}, {4, 16 + 78, 8, 12}},
     {{0, 16, 8, 8}, {0, 24, 8, 8}, {16, 0, 16, 16}, {16, 16, 16, 16}, {48, 32, 8, 16}, {56, 32, 8, 12}}},
    {"vertical, first arrow pressed",
     vertical(1),
     {{4, 0, 8, 8}, {4, 192, 8, 8}, {0, 0, 16, 16}, {0, 184, 16, 16}, {4, 16, 8, 168}, {4, 94, 8, 12}},
     {{0, 16, 8, 8}, {0, 24, 8, 8}, {32, 0, 16, 16}, {16, 16, 16, 16}, {48, 32, 8, 16}, {56, 32, 8, 12}}},
    {"vertical, second arrow pressed",
     vertical(2),
     {{4, 0, 8, 8}, {4, 192, 8, 8}, {0, 0, 16, 16}, {0, 184, 16, 16}, {4, 16, 8, 168}, {4, 94, 8, 12}},
     {{0, 16, 8, 8}, {0, 24, 8, 8}, {16, 0, 16, 16}, {32, 16, 16, 16}, {48, 32, 8, 16}, {56, 32, 8, 12}}},
    {"vertical, disabled",
     vertical(1, true),
     {{4, 0, 8, 8}, {4, 192, 8, 8}, {0, 0, 16, 16}, {0, 184, 16, 16}, {4, 16, 8, 168}, {4, 94, 8, 12}},
     {{0, 16, 8, 8}, {0, 24, 8, 8}, {48, 0, 16, 16}, {48, 16, 16, 16}, {48, 32, 8, 16}, {56, 32, 8, 12}}},
    {"vertical, minimum equals maximum",
     vertical(0, false, 5, 5),
     {{4, 0, 8, 8}, {4, 192, 8, 8}, {0, 0, 16, 16}, {0, 184, 16, 16}, {4, 16, 8, 168}, {4, 16, 8, 12}},
     {{0, 16, 8, 8}, {0, 24, 8, 8}, {48, 0, 16, 16}, {48, 16, 16, 16}, {48, 32, 8, 16}, {56, 32, 8, 12}}},
};

// Runs each row through computeScrollParts and compares all parts, so a failure message carries
// the row's name and the part number.
TEST(ScrollPartGeometry, TableOfPartRectangles) {
    for (const PartsCase& c : kPartsCases) {
        ScrollPart parts[GUI_scrollbar::kPartCount];
        // A false return leaves nothing worth comparing, so the whole test stops here and the
        // later rows are not run.
        ASSERT_TRUE(computeScrollParts(c.in, parts)) << c.name;
        for (int32_t i = 0; i < GUI_scrollbar::kPartCount; ++i) {
            EXPECT_EQ(parts[i].drawn, c.drawn[i]) << c.name << ", part " << i;
            // An exact float comparison works because each edge is a whole number of 64ths, which
            // a float holds without rounding.
            EXPECT_EQ(parts[i].texture, uvOf(c.source[i])) << c.name << ", part " << i;
        }
    }
}

// Covers the inputs at the edge of the calculation: a bar that cannot scroll, a texture with no
// width or no height, a track shorter than the thumb, and a range wider than a 32-bit int.
TEST(ScrollPartGeometry, AVerticalBarThatCannotScrollKeepsItsThumbAndNoImageComputesNothing) {
    ScrollPart parts[GUI_scrollbar::kPartCount];
    // Recognisable values are put into the thumb's slot beforehand, since "not written" can only
    // be told from "written" if the old contents are known.
    parts[5].drawn = {1, 2, 3, 4};
    parts[5].texture = {0.5f, 0.5f, 0.5f, 0.5f};
    ScrollPartInput in = vertical();
    // The call still succeeds in this case; only part 5 is skipped, so the caller's previous thumb
    // rectangle and texture survive.
    in.scrollable = false;
    ASSERT_TRUE(computeScrollParts(in, parts));
    EXPECT_EQ(parts[5].drawn, (GuiRect{1, 2, 3, 4}));
    EXPECT_EQ(parts[5].texture, (TexRect{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(parts[4].drawn, (GuiRect{4, 16, 8, 168})) << "the rest is computed";

    ScrollPart untouched[GUI_scrollbar::kPartCount];
    // The first pass has a width of 0 and a height of 64, the second the reverse, so either size
    // being zero must be enough to refuse the calculation.
    for (int32_t texW : {0, 64}) {
        in.texW = texW;
        in.texH = 64 - texW;
        EXPECT_FALSE(computeScrollParts(in, untouched));
        // Compared with a default-constructed part: a refused call must not have written to the
        // output.
        EXPECT_EQ(untouched[2].drawn, ScrollPart().drawn);
    }
    // A track no longer than the thumb keeps the thumb at its start.
    in = horizontal();
    // The track is 50 - 16 - 32 = 2 pixels long and the thumb 16, which leaves a travel of -14.
    // Without a lower limit, position 5 of 10 would pull the thumb 7 pixels back over the first
    // arrow; it has to stay at 24.
    in.w = 50;
    in.cursor = {48, 8, 16, 12};
    ASSERT_TRUE(computeScrollParts(in, parts));
    EXPECT_EQ(parts[4].drawn, (GuiRect{24, 4, 2, 8}));
    EXPECT_EQ(parts[5].drawn.x, 24);
    // Far positions and ranges stay within what an int holds.
    in = horizontal(0, false, INT32_MIN, INT32_MAX);
    // Maximum minus minimum is 4294967295 here, more than a signed 32-bit int can hold, so the
    // range has to be computed in a wider type. The position is at the maximum, so the thumb must
    // use its full travel of 144 and end at 176, where the second arrow begins.
    in.position = INT32_MAX;
    ASSERT_TRUE(computeScrollParts(in, parts));
    EXPECT_EQ(parts[5].drawn.x, 24 + 144);
}

// --- on the screen -----------------------------------------------------------------

// Part colours of "ctl.png" (64 x 64).
constexpr Rgb kBottomLeft{250, 120, 0}, kBottomRight{255, 0, 255};
// Each arrow has a different colour for its normal and its pressed image, so a single pixel tells
// both which arrow was drawn and in which state.
constexpr Rgb kFirst{220, 0, 0}, kFirstDown{110, 0, 0}, kSecond{0, 220, 0}, kSecondDown{0, 110, 0};
constexpr Rgb kTrack{0, 0, 220}, kThumb{220, 220, 0};
constexpr Rgb kChecked{0, 200, 200}, kUnchecked{200, 200, 200}, kDisabled{90, 60, 30}, kDragOver{255, 128, 128};
constexpr Rgb kLeft{200, 40, 40}, kCenter{40, 200, 40}, kRight{40, 40, 200};

// Fixture for all the on-screen tests. It paints one small texture, loads a style sheet that cuts
// its parts from it, and offers helpers that create controls and read back the quads their views
// produced. The painted rectangles, the rectangles in the styles and the uvOf arguments in the
// tests must be changed together.
class ControlViews : public ControlScreen {
protected:
    void SetUp() override {
        ControlScreen::SetUp();
        // An ASSERT in the base class only returns from the base SetUp, not from this one, so the
        // failure has to be checked before its objects are used.
        if (HasFatalFailure()) return;
        // Painted before the style sheet that names it is loaded, so the image exists whenever the
        // loader comes to read it.
        ASSERT_TRUE(paint("ctl.png", {{{0, 0, 8, 8}, kBottomLeft},
                                      {{8, 0, 8, 8}, kBottomRight},
                                      {{16, 0, 16, 16}, kFirst},
                                      {{16, 16, 16, 16}, kFirstDown},
                                      {{32, 0, 16, 16}, kSecond},
                                      {{32, 16, 16, 16}, kSecondDown},
                                      {{48, 0, 16, 8}, kTrack},
                                      {{48, 8, 8, 12}, kThumb},
                                      {{0, 48, 16, 16}, kChecked},
                                      {{16, 48, 16, 16}, kUnchecked},
                                      {{32, 48, 16, 16}, kDisabled},
                                      {{48, 48, 16, 16}, kDragOver},
                                      {{0, 32, 8, 16}, kLeft},
                                      {{8, 32, 8, 16}, kCenter},
                                      {{16, 32, 8, 16}, kRight}}));
        // The raw string is broken in three places to splice in the rectangles from ninePieces().
        // Several styles leave something out or differ on purpose: "check" has no image for
        // checked-and-disabled, "nodrag" lacks "dragover", and the right part of "three" is 12
        // pixels high where the others are 16. The tests below depend on these differences.
        host_.write("config/controls.xml", R"(<?xml version="1.0" encoding="gb2312" standalone="yes" ?>
<guistyles>
    <gui guiname="scrollbar">
        <style name="default">
            <render mode="normal" />
            <image file="/data/gui/ctl.png" />
            <horbottom rect="0, 0, 16, 16" />
            <horallow rect="16, 0, 32, 48" />
            <horbody rect="48, 0, 16, 8" />
            <horcursor rect="48, 8, 8, 12" />
            <verbottom rect="0, 0, 16, 16" />
            <verallow rect="16, 0, 48, 32" />
            <verbody rect="48, 0, 16, 8" />
            <vercursor rect="48, 8, 8, 12" />
        </style>
    </gui>
    <gui guiname="checkbox">
        <style name="default"><render mode="null" /></style>
        <style name="check">
            <render mode="normal" />
            <image file="/data/gui/ctl.png" />
            <checkenable rect="0, 48, 16, 16" />
            <uncheckenable rect="16, 48, 16, 16" />
            <uncheckdisable rect="32, 48, 16, 16" />
            <dragover rect="48, 48, 16, 16" />
        </style>
        <style name="nodrag">
            <render mode="normal" />
            <image file="/data/gui/ctl.png" />
            <checkenable rect="0, 48, 16, 16" />
            <uncheckenable rect="16, 48, 16, 16" />
            <uncheckdisable rect="32, 48, 16, 16" />
        </style>
        <style name="nine">
            <render mode="partition_nine" />
            <image file="/data/gui/nine.png" />
)" + ninePieces() + R"(        </style>
    </gui>
    <gui guiname="statictext">
        <style name="default"><render mode="null" /></style>
        <style name="three">
            <render mode="partition_three_no_stretch" />
            <image file="/data/gui/ctl.png" />
            <left rect="0, 32, 8, 16" />
            <center rect="8, 32, 8, 16" />
            <right rect="16, 32, 8, 12" />
        </style>
    </gui>
    <gui guiname="progressbar">
        <style name="default">
            <render mode="partition_nine" />
            <image file="/data/gui/nine.png" />
)" + ninePieces() + R"(            <bar rect="8, 8, 48, 48" />
        </style>
    </gui>
    <gui guiname="pagebar">
        <style name="default"><render mode="null" /></style>
        <style name="pages">
            <render mode="partition_nine" />
            <image file="/data/gui/nine.png" />
)" + ninePieces() + R"(            <arrow rect="0, 0, 32, 32" />
        </style>
    </gui>
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="listbox"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="cell"><style name="default"><render mode="null" /></style></gui>
</guistyles>
)");
        gui->loadGUIStyle("/data/config/controls.xml");
    }

    // Gives null when the widget's view is of another kind. The helpers below use the pointer
    // directly, so this fits only widgets whose view derives from NodeContainerV.
    static NodeContainerV* viewOf(Widget* w) { return dynamic_cast<NodeContainerV*>(w->getViewNode()); }

    // The quads of an OpenGL view in widget pixels, with their texture
    // rectangles.
    static std::vector<std::pair<GuiRect, TexRect>> quads(NodeContainerV* v) {
        // Positions are measured from the widget's centre in device units, where the screen is 2
        // wide and 2 high. Adding the half extent and scaling by kW / 2 maps x = -fx to pixel 0
        // and x = +fx to the widget's width; y is subtracted instead because it grows upwards on
        // the device. Rounding to the nearest integer removes the float error.
        std::vector<std::pair<GuiRect, TexRect>> out;
        RenderDatas& d = v->getRenderData();
        const float fx = v->getWidthFraction(), fy = v->getHeightFraction();
        auto px = [&](const math::vec3& p) {
            return std::pair{int32_t(std::lround((p.m[0] + fx) * kW / 2.0f)),
                             int32_t(std::lround((fy - p.m[1]) * kH / 2.0f))};
        };
        // Each quad is four consecutive vertices. Testing q + 3 against the size ignores an
        // incomplete last group and also works for an empty list, where subtracting from the
        // unsigned size would wrap around.
        for (size_t q = 0; q + 3 < d.positions.size(); q += 4) {
            const auto [x0, y0] = px(d.positions[q]);
            // Vertex 2 lies diagonally opposite vertex 0, so these two are enough to rebuild both
            // the drawn and the texture rectangle.
            const auto [x1, y1] = px(d.positions[q + 2]);
            const math::vec2& a = d.texCoords2[0][q];
            const math::vec2& b = d.texCoords2[0][q + 2];
            out.emplace_back(GuiRect{x0, y0, x1 - x0, y1 - y0}, TexRect{a.m[0], a.m[1], b.m[0], b.m[1]});
        }
        return out;
    }
    // Keeps the order of the quads, so comparing the result with a list also checks the order in
    // which the parts are drawn.
    static std::vector<GuiRect> rects(NodeContainerV* v) {
        std::vector<GuiRect> out;
        for (auto& [r, uv] : quads(v)) out.push_back(r);
        return out;
    }

    // Builds the same bar as the "horizontal" row of the table: 200 x 16, range 0 to 10, position
    // 5. The numbers proven there can therefore be reused here, offset by (100, 300) on the
    // screen.
    GUI_scrollbar* hbar(GuiRect rect = {100, 300, 200, 16}) {
        auto* bar = dynamic_cast<GUI_scrollbar*>(widget("scrollbar", "hbar", rect));
        EXPECT_NE(bar, nullptr);
        // ASSERT macros need a function returning void, so this helper records the failure with
        // EXPECT, returns null and leaves it to the caller to stop the test.
        if (!bar) return nullptr;
        bar->setOrientation(0);
        // The maximum is set before the position so that 5 already lies inside the range when it
        // is applied.
        bar->setMax(10);
        bar->setPosition(5, false, false);
        return bar;
    }
    // The default check box style has render mode "null", so a style with images is applied after
    // creation. Passing a null style keeps the default.
    GUI_checkbox* box(const char* name, GuiRect rect, const char* style = "check", const char* caption = "") {
        auto* b = dynamic_cast<GUI_checkbox*>(widget("checkbox", name, rect, nullptr, caption));
        EXPECT_NE(b, nullptr);
        if (b && style) b->applyStyle(style);
        return b;
    }
    // One idle turn of the view after the injected clock moved on.
    void idle(uint32_t ms) {
        // The clock moves before the turn, so the turn sees the whole step as elapsed time.
        now_ += ms;
        view->OnIdle();
    }
};

// A fixture of its own so that these tests run once, on OpenGL: quads() reads the geometry of an
// OpenGL view. The pixel tests further down run on both devices.
class ControlViewLogic : public ControlViews {};
INSTANTIATE_TEST_SUITE_P(Devices, ControlViewLogic, ::testing::Values(false),
                         [](const auto&) { return std::string("OpenGL"); });

// For each control type, checks the class of the view it gets on creation, then makes a second,
// free view of that class and tries to bind it to a label. The binding must fail without changing
// either side.
TEST_P(ControlViewLogic, TypedViewsBindOnlyTheirControls) {
    struct Row {
        const char* type;
        const char* viewClass;
    };
    const Row rows[] = {{"scrollbar", "GUIVNode_scrollbar"}, {"checkbox", "GUIVNode_checkbox"},
                        {"cell", "GUIVNode_cell"},           {"listbox", "GUIVNode_listbox"},
                        {"progressbar", "GUIVNode_progressbar"}, {"listview", "GUIVNode_listview"}};
    Widget* label = widget("label", "plain", {0, 0, 10, 10});
    kernel::l3Object* labelView = label->getViewNode();
    for (const Row& r : rows) {
        Widget* w = widget(r.type, r.type, {0, 0, 40, 40});
        ASSERT_NE(w, nullptr);
        // A missing view becomes a null string, which EXPECT_STREQ reports as a mismatch, so the
        // test fails with a message and does not crash.
        const char* made = w->getViewNode() ? w->getViewNode()->getClassName() : nullptr;
        EXPECT_STREQ(made, r.viewClass);
        utils::AutoRef<WidgetV> other(dynamic_cast<WidgetV*>(kernel::l3Kernel_CreateObject(r.viewClass)));
        ASSERT_TRUE(other) << r.viewClass;
        EXPECT_FALSE(other->bindWidget(label)) << r.viewClass;
        EXPECT_EQ(other->getWidget(), nullptr);
        EXPECT_EQ(label->getViewNode(), labelView) << "a refused binding leaves the label's view";
    }
}

// Follows the geometry in both directions: drawing computes the parts and stores them in the
// control, and the control uses the stored rectangles to decide what a mouse press hits.
TEST_P(ControlViewLogic, ScrollBarHandsItsPartsBackAndDrawsTheThumbOnlyWhenItCanMove) {
    GUI_scrollbar* bar = hbar();
    ASSERT_NE(bar, nullptr);
    // With blinking on, the second arrow's image would depend on the clock; the texture checks
    // below need it fixed.
    bar->blink = false;
    // The parts are read only after a frame, because it is the drawing that hands them to the
    // control.
    frame();
    EXPECT_EQ(bar->getStyleName(), "default");
    EXPECT_EQ(bar->getPart(GUI_scrollbar::kPartFirstArrow).drawn, (GuiRect{8, 0, 16, 16}));
    EXPECT_EQ(bar->getPart(GUI_scrollbar::kPartThumb).drawn, (GuiRect{96, 2, 8, 12}));
    EXPECT_EQ(bar->getPart(1).drawn, GuiRect{}) << "parts 0 and 1 keep only their texture";
    EXPECT_EQ(bar->getPart(1).texture, uvOf({8, 0, 8, 8}));
    using Rects = std::vector<GuiRect>;
    // Four quads in this order: first arrow, second arrow, track, thumb. The end halves produce
    // none, so index 1 is the second arrow here and in the blink test.
    EXPECT_EQ(rects(viewOf(bar)), (Rects{{8, 0, 16, 16}, {176, 0, 16, 16}, {24, 4, 152, 8}, {96, 2, 8, 12}}));

    // The handed-back geometry drives the pointer: a press on the second
    // arrow steps once and shows it pressed.
    move(100 + 184, 308);
    // The second arrow starts at 176 and is 16 wide, so 184 is its middle; 308 is the middle of
    // the bar's height.
    leftDown(100 + 184, 308);
    leftUp(100 + 184, 308);
    EXPECT_EQ(bar->getPosition(), 6);
    frame();
    // This frame is drawn after the release and still has the pressed image: row 1 of the second
    // arrow's column.
    EXPECT_EQ(quads(viewOf(bar))[1].second, uvOf({32, 16, 16, 16}));

    // The position is 6 after the step, so both limits meet exactly at it and the range becomes
    // empty.
    bar->setMax(6);
    bar->setMin(6);
    frame();
    EXPECT_EQ(rects(viewOf(bar)).size(), 3u) << "no thumb while the range is empty";
    // The range is opened again first, so that the missing thumb in the next check can only come
    // from the bar being inactive.
    bar->setMin(0);
    bar->setMax(10);
    bar->setActive(false);
    frame();
    EXPECT_EQ(rects(viewOf(bar)).size(), 3u) << "no thumb while disabled";
}

// Steps the injected clock and looks at the second arrow's texture after each step. Its alternate
// image is the one of part 1, the right half of the end piece, and not another picture of the
// arrow.
TEST_P(ControlViewLogic, SecondArrowBlinksEveryFourTenthsOfASecondBelowTheMaximum) {
    idle(1);  // the first idle turn starts the frame clock
    GUI_scrollbar* bar = hbar();
    ASSERT_NE(bar, nullptr);
    auto* v = dynamic_cast<GUIVNode_scrollbar*>(bar->getViewNode());
    ASSERT_NE(v, nullptr);
    const TexRect own = uvOf({32, 0, 16, 16}), partOne = uvOf({8, 0, 8, 8});
    // A new frame is drawn for each look, since a phase change made in the idle turn becomes
    // visible only when the quads are built again.
    auto second = [&] {
        frame();
        return quads(v)[1].second;
    };
    EXPECT_EQ(second(), own);
    // 250 ms steps: the phase flips on every second step (past 0.4 s).
    std::vector<bool> lit;
    for (int32_t i = 0; i < 8; ++i) {
        idle(250);
        lit.push_back(second() == partOne);
    }
    // The timer restarts from zero at each flip and does not keep the excess. 500 ms passes 0.4 s
    // and flips, then it takes another 500 ms. If the extra 100 ms were carried over, the fifth
    // step would already flip and the fifth entry would be true.
    EXPECT_EQ(lit, (std::vector<bool>{false, true, true, false, false, true, true, false}));
    // At the maximum it shows its own image whatever the phase, and the
    // clock stands still.
    idle(250);
    ASSERT_EQ(second(), own);
    idle(250);
    // Brings the view into the lit phase on purpose: only then does the move to the maximum show
    // that the position overrides the phase.
    ASSERT_EQ(second(), partOne);
    bar->setPosition(10, false, false);
    for (int32_t i = 0; i < 4; ++i) {
        idle(250);
        EXPECT_EQ(second(), own) << i;
    }
    // Asked of the view itself, because at the maximum the quads no longer reveal the phase.
    EXPECT_TRUE(v->getBlinkPhase());
    // Switched off by a dialog: no blinking either.
    bar->setPosition(2, false, false);
    bar->blink = false;
    for (int32_t i = 0; i < 4; ++i) {
        idle(250);
        EXPECT_EQ(second(), own) << i;
    }
}

// Checks the check box's five parts and the rule that picks one of them: 0 checked, 1 unchecked, 2
// checked and disabled, 3 unchecked and disabled, 4 under a drag.
TEST_P(ControlViewLogic, CheckBoxStatePartsAndStyle) {
    // The images are 16 x 16 and the box is 20 high, which centres them at y = (20 - 16) / 2 = 2.
    GUI_checkbox* b = box("cb", {100, 100, 120, 20});
    ASSERT_NE(b, nullptr);
    // Five parts centred at the left; part 2 is the checked image.
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(b->getPieceRect(i), (GuiRect{0, 2, 16, 16})) << i;
    EXPECT_EQ(b->getTexRect(2), b->getTexRect(0));
    EXPECT_EQ(b->getTexRect(4), uvOf({48, 48, 16, 16}));
    GUI_checkbox* plain = box("plain", {100, 200, 120, 20}, "nodrag");
    EXPECT_EQ(plain->getTexRect(4), plain->getTexRect(0)) << "no \"dragover\": the checked image";
    // A kind other than "normal" is the plain widget's style.
    GUI_checkbox* nine = box("nine", {100, 300, 120, 40}, "nine");
    EXPECT_EQ(nine->getRenderMode(), kSkinNine);
    // Piece 8 is the centre of the nine: 120 x 40 less a border of 8 on each side gives 104 x 24.
    EXPECT_EQ(nine->getPieceRect(8), (GuiRect{8, 8, 104, 24}));

    // Needed before the loop, since the hover event lights up only a box that accepts drags.
    b->setAcceptDrag(true);
    struct Row {
        bool enabled, checked, dragOver;
        int32_t part;
    };
    const Row rows[] = {{true, true, false, 0},  {true, false, false, 1}, {false, true, false, 2},
                        {false, false, false, 3}, {true, false, true, 4}, {true, true, true, 4}};
    const int32_t inside = packPosition(105, 105), outside = packPosition(700, 500);
    for (const Row& r : rows) {
        // The row before may have left the box disabled; it is enabled again so that this cannot
        // influence the hover event. The row's own enabled value is applied only after the hover.
        b->setEnable(true);
        b->setChecked(r.checked);
        // Sent to the manager with a position, not to the box. The outside position matters as
        // well: it clears the highlight that an earlier row set.
        gui->onEvent(kInputDragHover, 0, r.dragOver ? inside : outside, gui);
        EXPECT_EQ(b->isDragOver(), r.dragOver);
        b->setEnable(r.enabled);
        EXPECT_EQ(GUIVNode_checkbox::statePart(*b), r.part);
        frame();
        const auto q = quads(viewOf(b));
        // Exactly one quad: the state's image replaces the others and is not laid over them.
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].first, (GuiRect{0, 2, 16, 16}));
        EXPECT_EQ(q[0].second, b->getTexRect(r.part)) << "part " << r.part;
    }
    // Disabled under a drag shows the checked-and-disabled image.
    b->setEnable(true);
    b->setChecked(false);
    gui->onEvent(kInputDragHover, 0, inside, gui);
    b->setEnable(false);
    // The box is unchecked, so without the drag this would be part 3; the pending highlight turns
    // it into part 2.
    EXPECT_EQ(GUIVNode_checkbox::statePart(*b), 2);
    // A box that does not accept drags never lights up.
    b->setEnable(true);
    // Clears the highlight left from the check above before drags are refused, so the final result
    // comes from the hover that follows.
    gui->onEvent(kInputDragHover, 0, outside, gui);
    b->setAcceptDrag(false);
    gui->onEvent(kInputDragHover, 0, inside, gui);
    EXPECT_FALSE(b->isDragOver());
}

// Drives one box through clicks, double clicks, the right button, missing auto-check, a release
// outside, and drops. After each it checks the checked state, the posted events or both. The order
// matters, because the checked state carries over from one step to the next.
TEST_P(ControlViewLogic, CheckBoxClicksToggleAndPostTheirEvents) {
    GUI_checkbox* b = box("cb", {100, 100, 120, 20});
    ASSERT_NE(b, nullptr);
    // Throws away events posted while the box was created, so the first comparison sees only the
    // click.
    drain();
    click(110, 110);
    EXPECT_TRUE(b->isChecked());
    EXPECT_EQ(drainOnly({GUIEVENT_MOUSECLICK, GUIEVENT_MOUSEDOUBLECLICK}),
              (Events{{GUIEVENT_MOUSECLICK, "cb", -1, packPosition(110, 110)}}));
    // A second release 400 ms later is a double click: nothing toggles.
    now_ += 400;
    click(111, 110);
    EXPECT_TRUE(b->isChecked());
    EXPECT_EQ(drainOnly({GUIEVENT_MOUSECLICK, GUIEVENT_MOUSEDOUBLECLICK}),
              (Events{{GUIEVENT_MOUSEDOUBLECLICK, "cb", kMouseLeft, packPosition(111, 110)}}));
    // 401 ms after a click it is a click again.
    now_ += 5000;
    click(112, 110);
    EXPECT_FALSE(b->isChecked());
    now_ += 401;
    click(113, 110);
    EXPECT_TRUE(b->isChecked());
    EXPECT_EQ(drainOnly({GUIEVENT_MOUSEDOUBLECLICK}), Events{});
    // The right button clicks without toggling; so does the left one
    // without auto-check; a release outside clicks nothing.
    now_ += 5000;
    move(114, 110);
    post(WM_RBUTTONDOWN, MK_RBUTTON, 114, 110);
    post(WM_RBUTTONUP, 0, 114, 110);
    EXPECT_TRUE(b->isChecked());
    EXPECT_EQ(drainOnly({GUIEVENT_MOUSECLICK, GUIEVENT_MOUSERIGHTCLICK}),
              (Events{{GUIEVENT_MOUSERIGHTCLICK, "cb", -1, packPosition(114, 110)}}));
    now_ += 5000;
    b->setAutoCheck(false);
    click(115, 110);
    EXPECT_TRUE(b->isChecked());
    now_ += 5000;
    // Auto-check is on again, so a click wrongly recognised from the release at (400, 400) would
    // show up as a changed state.
    b->setAutoCheck(true);
    leftDown(116, 110);
    leftUp(400, 400);
    EXPECT_TRUE(b->isChecked());
    drain();
    // Disabled or hidden: not handled.
    b->setEnable(false);
    // The event goes straight to the box here so that its return value can be seen.
    EXPECT_EQ(b->onEvent(kInputButtonDown, kMouseLeft, packPosition(110, 110), gui), kInputNotHandled);
    b->setEnable(true);
    b->setShow(false);
    EXPECT_EQ(b->onEvent(kInputButtonDown, kMouseLeft, packPosition(110, 110), gui), kInputNotHandled);
    b->setShow(true);

    // A drop inside posts the dragged widget's handle and drag index and
    // clears the highlight; a stale handle posts nothing.
    Widget* dragged = widget("label", "dragged", {0, 0, 10, 10});
    // The 7 reappears as the last field of the posted drag event, after the dragged widget's
    // handle.
    dragged->setDragIndex(7);
    b->setAcceptDrag(true);
    gui->onEvent(kInputDragHover, 0, packPosition(105, 105), gui);
    ASSERT_TRUE(b->isDragOver());
    EXPECT_EQ(b->onEvent(kInputDrop, int32_t(dragged->getHandle()), packPosition(105, 105), gui), kInputHandled);
    EXPECT_FALSE(b->isDragOver());
    EXPECT_EQ(drainOnly({GUIEVENT_MOUSEDRAG}), (Events{{GUIEVENT_MOUSEDRAG, "cb", int32_t(dragged->getHandle()), 7}}));
    // A drop with a handle that belongs to no widget still counts as handled because it lands
    // inside the box, while the same drop outside is refused.
    EXPECT_EQ(b->onEvent(kInputDrop, 0x7FFFFFF0, packPosition(105, 105), gui), kInputHandled);
    EXPECT_EQ(drainOnly({GUIEVENT_MOUSEDRAG}), Events{});
    EXPECT_EQ(b->onEvent(kInputDrop, int32_t(dragged->getHandle()), packPosition(500, 500), gui), kInputNotHandled);
}

// Checks the cutting of captions that are too wide and then the placement of one that fits. Unlike
// the page bar's caption, a cut one gets no "..."; those three dots appear only when the text is
// given up altogether.
TEST_P(ControlViewLogic, CheckBoxCaptionIsCutWithoutEllipsisThenGivesUp) {
    auto width = [](const std::u16string& text) {
        int32_t bounds[4] = {};
        GUIManager::measureText(text.c_str(), int32_t(text.size()), "labelfont", bounds);
        return bounds[2];
    };
    const std::u16string caption = u"abcdefghij";
    // Guards the test itself: if the whole caption fitted into 30 pixels, nothing would be cut and
    // the cases below would prove nothing.
    ASSERT_GT(width(caption), 30);
    struct Row {
        const char* name;
        int32_t w;
        bool overImage;
        const char* text;
    };
    // 30 pixels for the text: the whole box, or 46 less the 16-pixel image.
    for (const Row& r : {Row{"whole", 30, true, "abcdefghij"}, Row{"beside", 46, false, "abcdefghij"},
                         Row{"tiny", 3, true, "abcdefghij"}}) {
        GUI_checkbox* b = box(r.name, {100, 100, r.w, 20}, "check", r.text);
        ASSERT_NE(b, nullptr);
        b->setCaptionOverImage(r.overImage);
        b->setAlignment(0, 0);
        frame();
        const std::u16string shown = viewOf(b)->getTextW();
        if (r.w == 3) {
            EXPECT_EQ(shown, u"...") << r.name;
        } else {
            // The longest prefix that fits, found one character at a time
            // after the first two went.
            ASSERT_LT(shown.size(), caption.size() - 1) << r.name;
            EXPECT_EQ(caption.compare(0, shown.size(), shown), 0) << r.name;
            EXPECT_LE(width(shown), 30) << r.name;
            // One more character would not fit, which shows the cutting stopped as soon as it
            // could.
            EXPECT_GT(width(caption.substr(0, shown.size() + 1)), 30) << r.name;
            EXPECT_EQ(shown.find(u"..."), std::u16string::npos) << r.name;
        }
        // The boxes share the same place on the screen, so each is removed before the next is
        // made.
        gui->destroyWidget(b);
    }
    // The first step takes two characters: a box that would just hold nine
    // of the ten shows eight.
    GUI_checkbox* nine = box("nine", {100, 100, width(caption.substr(0, 9)), 20}, "check", "abcdefghij");
    frame();
    EXPECT_EQ(viewOf(nine)->getTextW(), u"abcdefgh");
    gui->destroyWidget(nine);

    // Placement: right-aligned text ends at the available width; centred
    // text sits half the spare width plus one in.
    GUI_checkbox* b = box("placed", {100, 100, 216, 20}, "check", "ab");
    b->setCaptionOverImage(false);
    b->setAlignment(1, 1);
    frame();
    int32_t tw = 0;
    viewOf(b)->getTextExtent(nullptr, nullptr, &tw, nullptr);
    const int32_t lineH = basic::vxFont_GetFontHeight(viewOf(b)->getFontHandle());
    EXPECT_EQ(viewOf(b)->getX(), 100 + 200 - tw);
    EXPECT_EQ(viewOf(b)->getY(), 100 + 20 - lineH);
    b->setAlignment(2, 2);
    // The caption was already placed by the frame before; marking it dirty asks for a new layout
    // with the changed alignment.
    b->setCaptionDirty(true);
    frame();
    EXPECT_EQ(viewOf(b)->getX(), 100 + (200 - tw) / 2 + 1);
    EXPECT_EQ(viewOf(b)->getY(), 100 + (20 - lineH) / 2 + 1);
}

// The outer parts keep their source size and the centre takes the remaining width: 100 - 8 - 8 =
// 84. The heights come from the source rectangles, so the parts stay 16, 16 and 12 high in a box
// of 20.
TEST_P(ControlViewLogic, StaticTextStretchesOnlyItsCentre) {
    auto* t = dynamic_cast<GUI_statictext*>(widget("statictext", "st", {50, 50, 100, 20}));
    ASSERT_NE(t, nullptr);
    t->applyStyle("three");
    EXPECT_EQ(t->getRenderMode(), kSkinThreeNoStretch);
    EXPECT_EQ(t->getPieceRect(0), (GuiRect{0, 0, 8, 16}));
    EXPECT_EQ(t->getPieceRect(1), (GuiRect{8, 0, 84, 16}));
    EXPECT_EQ(t->getPieceRect(2), (GuiRect{92, 0, 8, 12}));
    EXPECT_EQ(t->getTexRect(1), uvOf({8, 32, 8, 16}));
    frame();
    EXPECT_EQ(rects(viewOf(t)), (std::vector<GuiRect>{{0, 0, 8, 16}, {8, 0, 84, 16}, {92, 0, 8, 12}}));
    // The current style is not applied again: a resize keeps the parts.
    t->setRect(50, 50, 200, 20);
    t->applyStyle("three");
    EXPECT_EQ(t->getPieceRect(2), (GuiRect{92, 0, 8, 12}));
    t->applyStyle("default");
    EXPECT_EQ(t->getRenderMode(), kSkinNull);
}

// Three controls in one test: the grid's slot images, the list box's choice and placement of
// visible lines, and the progress bar's frame and fill.
TEST_P(ControlViewLogic, GridListAndProgressGeometry) {
    // A grid of 3 columns and 2 rows holding 5 slots: 5 slot images.
    auto* g = dynamic_cast<GUI_cell*>(widget("cell", "bag", {200, 150, 10, 10}));
    ASSERT_NE(g, nullptr);
    g->setCount(5);
    g->setItemSize(32, 32);
    g->setColSpace(4);
    g->setRowSpace(4);
    // The last column and row have no gap after them, hence the - 4: three slots of 32 and two
    // gaps of 4 make 104. The grid derives its 3 columns and 2 rows from this size.
    g->setRect(200, 150, 3 * 36 - 4, 2 * 36 - 4);
    ASSERT_EQ(g->getColumns(), 3);
    ASSERT_EQ(g->getRows(), 2);
    frame();
    const GuiRect area = g->getItemArea();
    std::vector<GuiRect> want;
    // Slots fill row by row. Slot 4 is in column 1 of row 1, so it lies (36, 36) from the area's
    // corner; the sixth place stays without an image.
    for (int32_t k = 0; k < 5; ++k) want.push_back({area.x + (k % 3) * 36, area.y + (k / 3) * 36, 32, 32});
    EXPECT_EQ(rects(viewOf(g)), want);

    // A list box scrolled to line 3 hides lines 0-2 and starts at the top
    // margin; lines past the bottom are hidden.
    auto* list = dynamic_cast<GUI_listbox*>(widget("listbox", "list", {400, 100, 120, 60}));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->setItemSize(100, 16));
    // Gives a line step of 16 + 2 = 18 and a top margin of 5.
    ASSERT_TRUE(list->setSpacing(2, 5, 0));
    for (const char* text : {"0", "1", "2", "3", "4", "5", "6", "7"}) list->addItem(text);
    list->setScrollPosition(3, false);
    frame();
    for (int32_t i = 0; i < list->getCount(); ++i) {
        Widget* line = list->getItem(i);
        const bool shown = i >= 3 && i <= 5;
        EXPECT_EQ(line->isShown(), shown) << "line " << i;
        if (shown) {
            EXPECT_EQ(line->getRect(), (GuiRect{0, 5 + (i - 3) * 18, 100, 16})) << "line " << i;
        }
    }

    // The progress bar: the nine-piece frame, then its filled bar.
    auto* bar = dynamic_cast<GUI_progressbar*>(widget("progressbar", "prog", {100, 400, 200, 40}));
    ASSERT_NE(bar, nullptr);
    bar->setValues(0, 100, 25);
    frame();
    const auto q = quads(viewOf(bar));
    ASSERT_EQ(q.size(), 10u);
    EXPECT_EQ(q[9].first, bar->getPieceRect(GUI_progressbar::kBarPiece));
    // Inside the 8-pixel borders 200 - 16 = 184 pixels are left, and 25 of 100 fills a quarter of
    // them, 46.
    EXPECT_EQ(q[9].first.w, 184 / 4);
    // The fill uses its whole source rectangle at 25 percent too: the image is squeezed into the
    // filled width, not cut off.
    EXPECT_EQ(q[9].second, uvOf({8, 8, 48, 48}));
}

// Checks the page bar's quads and pressed arrow, then where its caption goes, and last how a
// caption that is too wide is shortened.
TEST_P(ControlViewLogic, PageBarQuadsInOrderAndACaptionWithMarginOffsetsAndEllipsis) {
    auto* bar = dynamic_cast<GUI_pagebar*>(widget("pagebar", "pages", {100, 300, 200, 24}));
    ASSERT_NE(bar, nullptr);
    bar->applyStyle("pages");
    bar->setMax(12);
    bar->setPage(7);
    bar->setAlignment(1, 1);
    // Button data 0 and 1 act as the caption's x and y offset; they are added after the alignment,
    // in the aligned and the centred case alike.
    bar->setButtonData(0, 3);
    bar->setButtonData(1, -2);
    frame();
    NodeContainerV* v = viewOf(bar);
    // The frame's nine pieces, the left arrow, the three blocks, the right
    // arrow; a pressed arrow shows its pressed quarter.
    auto q = quads(v);
    ASSERT_EQ(q.size(), 14u);
    EXPECT_EQ(q[9].first, bar->leftArrowRect());
    EXPECT_EQ(q[10].first, bar->getPieceRect(GUI_pagebar::kLeftBlock));
    EXPECT_EQ(q[12].first, bar->getPieceRect(GUI_pagebar::kRightBlock));
    EXPECT_EQ(q[13].first, bar->rightArrowRect());
    // The 32 x 32 arrow image is split into quarters: the column picks the left or right arrow,
    // the row the normal or pressed look. The pressed right arrow is therefore read from (16, 16).
    EXPECT_EQ(q[13].second, uvOf({16, 0, 16, 16}));
    bar->setPressedArrow(2);
    frame();
    q = quads(v);
    EXPECT_EQ(q[13].second, uvOf({16, 16, 16, 16}));
    // Only the arrow named by the pressed value changes; the left one keeps its normal quarter.
    EXPECT_EQ(q[9].second, uvOf({0, 0, 16, 16}));
    bar->setPressedArrow(0);
    EXPECT_EQ(v->getTextW(), u"7/12");
    int32_t x0 = 0, y0 = 0, tw = 0, th = 0;
    // x0 and y0 are where the measured text begins relative to its origin. They are subtracted
    // below so that the visible glyphs, not the origin, meet the edge.
    v->getTextExtent(&x0, &y0, &tw, &th);
    // Against the right and bottom edges with a margin of 5 (the bar has a
    // skin), then moved by (3, -2).
    EXPECT_EQ(v->getX(), 100 + 200 - x0 - tw - 5 + 3);
    EXPECT_EQ(v->getY(), 300 + 24 - y0 - th - 5 - 2);
    bar->setAlignment(2, 2);
    bar->setCaptionDirty(true);
    frame();
    // Centred text ignores the margin of 5, and there is no extra pixel as in the check box.
    EXPECT_EQ(v->getX(), 100 + (200 - tw) / 2 - x0 + 3);
    EXPECT_EQ(v->getY(), 300 + (24 - th) / 2 - y0 - 2);

    // Too wide: one character at a time, with "..."; "..." alone once
    // fewer than four would be left.
    auto width = [](const std::u16string& text) {
        int32_t bounds[4] = {};
        GUIManager::measureText(text.c_str(), int32_t(text.size()), "labelfont", bounds);
        return bounds[2];
    };
    bar->setRect(100, 300, 60, 24);
    bar->setText("abcdefghijkl");
    bar->setCaptionDirty(true);
    frame();
    const std::u16string shown = v->getTextW(), full = u"abcdefghijkl";
    ASSERT_GT(shown.size(), 3u);
    ASSERT_EQ(shown.substr(shown.size() - 3), u"...");
    const std::u16string kept = shown.substr(0, shown.size() - 3);
    EXPECT_EQ(full.compare(0, kept.size(), kept), 0);
    EXPECT_LE(width(shown), 60);
    // Shows that the kept part is the longest possible: one more character together with the dots
    // would exceed the 60 pixels.
    EXPECT_GT(width(full.substr(0, kept.size() + 1) + u"..."), 60);
    bar->setRect(100, 300, 10, 24);
    bar->setCaptionDirty(true);
    frame();
    EXPECT_EQ(v->getTextW(), u"...");
}

// --- pixels --------------------------------------------------------------------------

class ControlPixels : public ControlViews {
protected:
    // The frame is stored row by row, so the pixel is at y * kW + x. A difference of 1 per channel
    // is accepted, which leaves room for rounding on either device.
    void expectColour(const std::vector<Pixel>& f, int32_t x, int32_t y, const Rgb& c, const char* what) {
        const Pixel& p = f[size_t(y * kW + x)];
        EXPECT_NEAR(p.r, c.r, 1) << what << " at " << x << "," << y;
        EXPECT_NEAR(p.g, c.g, 1) << what << " at " << x << "," << y;
        EXPECT_NEAR(p.b, c.b, 1) << what << " at " << x << "," << y;
    }
};
INSTANTIATE_TEST_SUITE_P(Devices, ControlPixels, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Direct3D9" : "OpenGL"); });

// Puts one box per state side by side and reads them all from a single frame.
TEST_P(ControlPixels, CheckBoxInItsStates) {
    GUI_checkbox* checked = box("checked", {100, 400, 60, 16});
    GUI_checkbox* unchecked = box("unchecked", {200, 400, 60, 16});
    GUI_checkbox* disabled = box("disabled", {300, 400, 60, 16});
    GUI_checkbox* dragged = box("dragged", {400, 400, 60, 16});
    GUI_checkbox* both = box("both", {500, 400, 60, 16});
    ASSERT_TRUE(checked && unchecked && disabled && dragged && both);
    checked->setChecked(true);
    disabled->setEnable(false);
    dragged->setAcceptDrag(true);
    // Lies inside the box at (400, 400), the only one here that accepts drags.
    gui->onEvent(kInputDragHover, 0, packPosition(405, 405), gui);
    ASSERT_TRUE(dragged->isDragOver());
    // Checked and disabled is expected in the colour of the checked image, because the "check"
    // style names no separate image for that state.
    both->setChecked(true);
    both->setEnable(false);
    const std::vector<Pixel> f = frame();
    const std::pair<GUI_checkbox*, Rgb> want[] = {
        {checked, kChecked}, {unchecked, kUnchecked}, {disabled, kDisabled}, {dragged, kDragOver}, {both, kChecked}};
    for (const auto& [b, c] : want) {
        const GuiRect r = b->getScreenRect();
        // The box is as high as its image, so the image starts at the corner and covers pixels 0
        // to 15. The samples lie one pixel inside two opposite corners and near the middle.
        for (const auto& [dx, dy] : {std::pair{1, 1}, std::pair{8, 8}, std::pair{14, 14}})
            expectColour(f, r.x + dx, r.y + dy, c, b->getObjectName());
        expectColour(f, r.x + 30, r.y + 8, Rgb{0, 0, 0}, "beside the image");
    }
}

TEST_P(ControlPixels, ScrollBarWithAPressedArrow) {
    GUI_scrollbar* bar = hbar();
    ASSERT_NE(bar, nullptr);
    // Draws once before the press, because the control finds the pressed part with the rectangles
    // that drawing hands back.
    frame();
    move(100 + 184, 308);
    leftDown(100 + 184, 308);
    ASSERT_EQ(bar->getPressedPart(), 2);
    ASSERT_EQ(bar->getPosition(), 6);
    // Captured while the button is still held; the release comes only after all pixels have been
    // checked.
    const std::vector<Pixel> f = frame();
    // Arrows 16 x 16 at 8 and 176 (the halves of "horbottom" stay free),
    // the track between them, the thumb at 24 + trunc(144 / 10 x 6) = 110.
    expectColour(f, 100 + 4, 308, Rgb{0, 0, 0}, "the reserved end");
    expectColour(f, 100 + 8 + 2, 300 + 2, kFirst, "first arrow");
    expectColour(f, 100 + 8 + 13, 300 + 13, kFirst, "first arrow");
    expectColour(f, 100 + 176 + 2, 300 + 2, kSecondDown, "pressed second arrow");
    expectColour(f, 100 + 176 + 13, 300 + 13, kSecondDown, "pressed second arrow");
    expectColour(f, 100 + 40, 300 + 8, kTrack, "track");
    // Between the thumb's end at 118 and the second arrow at 176, so the track is seen on both
    // sides of the thumb.
    expectColour(f, 100 + 170, 300 + 6, kTrack, "track");
    // The track covers y = 4 to 11 of the bar, the thumb y = 2 to 13. The samples above them prove
    // that neither is stretched to the bar's full height.
    expectColour(f, 100 + 40, 300 + 2, Rgb{0, 0, 0}, "above the track");
    expectColour(f, 100 + 110 + 1, 300 + 3, kThumb, "thumb");
    expectColour(f, 100 + 110 + 6, 300 + 12, kThumb, "thumb");
    expectColour(f, 100 + 110 + 4, 300 + 1, Rgb{0, 0, 0}, "above the thumb");
    leftUp(100 + 184, 308);
}

}  // namespace
}  // namespace ferro::test
