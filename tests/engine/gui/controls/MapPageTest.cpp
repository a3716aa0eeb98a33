// The map view with its markers and the page bar on a headless screen:
// numbers of the view clamp, marker placement and visibility, marker clicks
// and page bar input through the window's message queue, and the page bar's
// arrows and blocks from a style.
#include "engine/gui/InputScreenSupport.h"
#include "engine/gui/controls/MapView.h"
#include "engine/gui/controls/PageBar.h"

namespace ferro::test {
namespace {

using namespace platform;

using MapEvents = std::vector<std::tuple<int32_t, std::string, int32_t>>;

class MapPage : public InputScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        startScreen(GetParam());
        ASSERT_TRUE(paint("map.png", {{{0, 0, 64, 64}, Rgb{40, 80, 120}}}));
        loadPlainStyles(R"(
    <gui guiname="dot"><style name="default"><render mode="null" /></style>
        <style name="flag"><render mode="null" /></style></gui>
    <gui guiname="pagebar">
        <style name="default"><render mode="null" /></style>
        <style name="pages">
            <render mode="partition_nine" />
            <image file="/data/gui/nine.png" />
)" + ninePieces() + R"(            <arrow rect="0, 0, 32, 32" />
            <leftblock rect="8, 8, 4, 48" />
            <bodyblock rect="12, 8, 40, 48" />
            <rightblock rect="52, 8, 4, 48" />
        </style>
    </gui>)");
    }
    GUI_dotmap* makeMap(GuiRect rect) {
        auto* map = dynamic_cast<GUI_dotmap*>(widget("dotmap", "map", rect));
        EXPECT_NE(map, nullptr);
        return map;
    }
    GUI_pagebar* makeBar(const char* style = nullptr) {
        auto* bar = dynamic_cast<GUI_pagebar*>(widget("pagebar", "pages", {100, 300, 200, 24}));
        EXPECT_NE(bar, nullptr);
        if (bar && style) bar->applyStyle(style);
        return bar;
    }
};
INSTANTIATE_TEST_SUITE_P(Devices, MapPage, ::testing::Values(false), [](const auto&) { return std::string("OpenGL"); });

TEST_P(MapPage, ViewClampAndMarkerPlacement) {
    GUI_dotmap* map = makeMap({100, 100, 128, 128});
    ASSERT_NE(map, nullptr);
    struct Clamp {
        int32_t x, y, vw, vh;
        int32_t ex, ey;
    };
    const Clamp clamps[] = {
        {10, 250, 64, 64, 32, 224}, {128, 128, 64, 64, 128, 128}, {0, 0, 65, 63, 32, 31},
        {300, -5, 64, 64, 224, 32}, {255, 1, 256, 256, 128, 128},
    };
    for (const Clamp& c : clamps) {
        map->setView(c.x, c.y, c.vw, c.vh);
        EXPECT_EQ(map->getCentreX(), c.ex) << c.x << "," << c.y;
        EXPECT_EQ(map->getCentreY(), c.ey) << c.x << "," << c.y;
    }

    // A 64 x 64 view at (32, 32) stretched over 128 x 128 pixels.
    map->setView(32, 32, 64, 64);
    struct Place {
        int32_t mx, my, w, h;
        GuiRect rect;
        bool inView;
    };
    const Place places[] = {
        {16, 48, 8, 8, {28, 92, 8, 8}, true},
        {0, 0, 9, 9, {-4, -4, 9, 9}, true},      // truncated toward zero
        {63, 63, 8, 8, {122, 122, 8, 8}, true},  // last unit in view
        {64, 10, 8, 8, {0, 0, 0, 0}, false},     // the right edge is out
        {10, 64, 8, 8, {0, 0, 0, 0}, false},     // so is the bottom one
        {-1, 10, 8, 8, {0, 0, 0, 0}, false},
    };
    int32_t id = 1;
    for (const Place& p : places) {
        GUI_dot* dot = map->addDot(id, p.mx, p.my, p.w, p.h, "flag", "tip");
        ASSERT_NE(dot, nullptr);
        EXPECT_EQ(map->isInView(p.mx, p.my), p.inView) << p.mx << "," << p.my;
        EXPECT_EQ(dot->isShown(), p.inView) << p.mx << "," << p.my;
        if (p.inView) {
            EXPECT_EQ(dot->getRect(), p.rect) << p.mx << "," << p.my;
        }
        EXPECT_EQ(dot->id, id);
        EXPECT_EQ(dot->getPrompt(), "tip");
        EXPECT_TRUE(map->hasDot(dot));
        ++id;
    }

    // showDot outside the view keeps the marker hidden until the view
    // comes to it; showDot(false) keeps it hidden even then.
    EXPECT_TRUE(map->showDot(4, true));
    EXPECT_FALSE(map->getDot(4)->isShown());
    EXPECT_FALSE(map->showDot(99, true));
    map->setView(96, 32, 64, 64);
    EXPECT_TRUE(map->getDot(4)->isShown());
    EXPECT_EQ(map->getDot(4)->getRect(), (GuiRect{-4, 16, 8, 8}));
    EXPECT_FALSE(map->getDot(2)->isShown()) << "the left edge went out of view";
    EXPECT_TRUE(map->showDot(4, false));
    map->setView(97, 32, 64, 64);
    EXPECT_FALSE(map->getDot(4)->isShown());

    // Moving a marker places it anew.
    map->setDotPos(1, 100, 40);
    EXPECT_TRUE(map->getDot(1)->isShown());
    EXPECT_EQ(map->getDot(1)->getRect(), (GuiRect{int32_t((100 - 97 + 32) * 2.0 - 4), (40 - 32 + 32) * 2 - 4, 8, 8}));
    map->setDotPos(99, 1, 1);  // no marker: nothing

    // Resizing the map view places the markers for the new size.
    map->setRect(100, 100, 64, 64);
    EXPECT_EQ(map->getDot(1)->getRect(), (GuiRect{int32_t((100 - 97 + 32) * 1.0 - 4), 40 - 4, 8, 8}));
}

TEST_P(MapPage, MapImageShowsTheViewedPart) {
    GUI_dotmap* map = makeMap({100, 100, 128, 128});
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->setMap("/data/gui/map.png", 256, 256));
    ASSERT_NE(map->getImageTexture(), nullptr);
    EXPECT_EQ(map->getStyleName(), "default");
    map->setView(10, 250, 64, 64);
    // Texture 64 x 64 over a 256 map: centre (8, 56), size 16 x 16.
    for (int32_t state = 0; state < 4; ++state) EXPECT_EQ(map->getPieceRect(state), (GuiRect{0, 48, 16, 16}));
}

TEST_P(MapPage, MarkerClicksReachTheDialogAsEventsOfTheMap) {
    GUI_dotmap* map = makeMap({100, 100, 128, 128});
    ASSERT_NE(map, nullptr);
    map->setView(32, 32, 64, 64);
    GUI_dot* dot = map->addDot(7, 16, 48, 10, 10, "flag", "");
    ASSERT_NE(dot, nullptr);
    // One id names one marker: the second add destroys the first marker.
    GUI_dot* again = map->addDot(7, 16, 48, 10, 10, "flag", "");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(map->getDotCount(), 1u);
    EXPECT_EQ(map->getChildren(3).size(), 1u);
    EXPECT_EQ(dot == again, false);
    EXPECT_EQ(map->getDot(7), again);
    draw();
    events();

    const GuiRect r = again->getScreenRect();
    click(r.x + 5, r.y + 5);
    MapEvents seen;
    for (auto& e : events())
        if (std::get<0>(e) != GUIEVENT_MOUSEON && std::get<0>(e) != GUIEVENT_MOUSELEAVE) seen.push_back(e);
    EXPECT_EQ(seen, (MapEvents{{GUIEVENT_PRESS, "(null)", kMouseLeft},
                            {GUIEVENT_MOUSELEFTDOWN, "map", 7},
                            {GUIEVENT_MOUSECLICK, "map", 7}}));
    // A second click in time is a double click of the map with the id.
    now_ += 100;
    click(r.x + 5, r.y + 5);
    bool doubled = false;
    for (auto& e : events())
        if (std::get<0>(e) == GUIEVENT_MOUSEDOUBLECLICK) {
            EXPECT_EQ(std::get<1>(e), "map");
            EXPECT_EQ(std::get<2>(e), 7);
            doubled = true;
        }
    EXPECT_TRUE(doubled);

    EXPECT_FALSE(map->removeDot(8));
    EXPECT_TRUE(map->removeDot(7));
    EXPECT_EQ(map->getChildren(3).size(), 0u);
    map->addDot(1, 10, 10, 4, 4, "flag", "");
    map->addDot(2, 20, 20, 4, 4, "flag", "");
    map->removeAllDots();
    EXPECT_EQ(map->getDotCount(), 0u);
    EXPECT_EQ(map->getChildren(3).size(), 0u);
}

TEST_P(MapPage, PageBarCaptionAndRange) {
    GUI_pagebar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    draw();
    EXPECT_EQ(bar->getCaption(), "1/100");
    bar->setPage(0);
    EXPECT_EQ(bar->getPage(), 1);
    bar->setPage(100);
    EXPECT_EQ(bar->getPage(), 100);
    bar->setPage(101);
    EXPECT_EQ(bar->getPage(), 100);
    bar->setPage(20);
    bar->setMax(5);
    EXPECT_EQ(bar->getPage(), 20) << "the maximum does not clamp the page";
    draw();
    EXPECT_EQ(bar->getCaption(), "20/5");
    bar->setMax(1);  // not above the minimum
    bar->setMin(5);  // not below the maximum
    EXPECT_EQ(bar->getMax(), 5);
    EXPECT_EQ(bar->getMin(), 1);

    // A caption from outside stays until the bar is told otherwise.
    bar->setText("Page");
    EXPECT_TRUE(bar->isFixedCaption());
    bar->setPage(3);
    draw();
    EXPECT_EQ(bar->getCaption(), "Page");
    bar->setFixedCaption(false);
    draw();
    EXPECT_EQ(bar->getCaption(), "3/5");
    EXPECT_FALSE(bar->isFixedCaption());
}

TEST_P(MapPage, PageBarArrowsFromTheStyleQuarters) {
    GUI_pagebar* bar = makeBar("pages");
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->getRenderMode(), kSkinNine);
    // Frame: corners 8 x 8, body (8, 8, 184, 8); arrow quarters 16 x 16.
    EXPECT_EQ(bar->leftArrowRect(), (GuiRect{8, 8, 16, 8}));
    EXPECT_EQ(bar->rightArrowRect(), (GuiRect{176, 8, 16, 8}));
    EXPECT_EQ(bar->leftArrowTexture(), (TexRect{0.0f, 0.0f, 0.25f, 0.25f}));
    EXPECT_EQ(bar->rightArrowTexture(), (TexRect{0.25f, 0.0f, 0.5f, 0.25f}));
    EXPECT_EQ(bar->getPieceRect(GUI_pagebar::kLeftBlock), (GuiRect{26, 8, 4, 8}));
    EXPECT_EQ(bar->getPieceRect(GUI_pagebar::kBodyBlock), (GuiRect{30, 8, 140, 8}));
    EXPECT_EQ(bar->getPieceRect(GUI_pagebar::kRightBlock), (GuiRect{170, 8, 4, 8}));
    EXPECT_EQ(bar->getTexRect(GUI_pagebar::kBodyBlock), (TexRect{12 / 64.0f, 8 / 64.0f, 52 / 64.0f, 56 / 64.0f}));
    draw();

    bar->setPage(10);
    const int32_t leftX = 100 + 8 + 8, rightX = 100 + 176 + 8, y = 300 + 12;
    // The right button presses nothing.
    mouse(WM_MOUSEMOVE, 0, leftX, y);
    mouse(WM_RBUTTONDOWN, MK_RBUTTON, leftX, y);
    mouse(WM_RBUTTONUP, 0, leftX, y);
    EXPECT_EQ(bar->getPage(), 10);
    EXPECT_EQ(bar->getPressedArrow(), 0);
    // The left button turns the page and shows the pressed quarter.
    mouse(WM_LBUTTONDOWN, MK_LBUTTON, leftX, y);
    EXPECT_EQ(bar->getPage(), 9);
    EXPECT_EQ(bar->getPressedArrow(), 1);
    EXPECT_EQ(bar->leftArrowTexture(), (TexRect{0.0f, 0.25f, 0.25f, 0.5f}));
    mouse(WM_LBUTTONUP, 0, leftX, y);
    EXPECT_EQ(bar->getPressedArrow(), 0);
    mouse(WM_MOUSEMOVE, 0, rightX, y);
    mouse(WM_LBUTTONDOWN, MK_LBUTTON, rightX, y);
    EXPECT_EQ(bar->getPage(), 10);
    EXPECT_EQ(bar->getPressedArrow(), 2);
    EXPECT_EQ(bar->rightArrowTexture(), (TexRect{0.25f, 0.25f, 0.5f, 0.5f}));
    mouse(WM_LBUTTONUP, 0, rightX, y);
    // A press on the body turns nothing.
    mouse(WM_LBUTTONDOWN, MK_LBUTTON, 200, y);
    mouse(WM_LBUTTONUP, 0, 200, y);
    EXPECT_EQ(bar->getPage(), 10);
    draw();
    EXPECT_EQ(bar->getCaption(), "10/100");
}

TEST_P(MapPage, PageBarWheel) {
    GUI_pagebar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    draw();
    bar->setPage(10);
    mouse(WM_MOUSEMOVE, 0, 150, 310);
    wheel(2, 150, 310);
    EXPECT_EQ(bar->getPage(), 8);
    wheel(-3, 150, 310);
    EXPECT_EQ(bar->getPage(), 11);
    // A wheel that reaches the bar elsewhere is taken without effect.
    EXPECT_EQ(bar->onEvent(kInputWheel, 2, packPosition(10, 10), gui), kInputHandled);
    EXPECT_EQ(bar->getPage(), 11);
}

}  // namespace
}  // namespace ferro::test
