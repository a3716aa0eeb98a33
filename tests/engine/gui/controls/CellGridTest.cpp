// The cell grid on a headless screen with the view and real fonts: mouse
// input goes through the render window's message queue with the injected
// clock, events are read back from the GUI manager's queue, and one frame
// per device is read back to find the icons and counts at their slots.
#include "engine/gui/ControlScreenSupport.h"
#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/ScrollBar.h"

namespace ferro::test {
namespace {

using namespace platform;

class CellScreen : public ControlScreen {
protected:
    void TearDown() override {
        setCellLockTexture(nullptr);
        ControlScreen::TearDown();
    }

    // A grid of 40 x 40 slots that accepts drops.
    GUI_cell* grid(const char* name, GuiRect rect, int32_t count, int32_t colSpace = 0) {
        auto* g = dynamic_cast<GUI_cell*>(widget("cell", name, rect));
        EXPECT_NE(g, nullptr);
        if (!g) return nullptr;
        g->setCount(count);
        g->setAcceptDrag(true);
        g->setItemSize(40, 40);
        g->setColSpace(colSpace);
        return g;
    }
    bool fill(GUI_cell* g, int32_t slot, int32_t count = 1) {
        return g->setItem(nullptr, GuiRect{0, 0, 32, 32}, count, true, slot);
    }
    // Press at one point, drag (after `hold` ms) to another, release there.
    void drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint64_t hold = 0) {
        leftDown(x0, y0);
        now_ += hold;
        move(x1, y1, MK_LBUTTON);
        leftUp(x1, y1);
    }
};

class CellLogic : public CellScreen {};
INSTANTIATE_TEST_SUITE_P(Devices, CellLogic, ::testing::Values(false),
                         [](const auto&) { return std::string("OpenGL"); });

constexpr int32_t kAX = 100, kAY = 100;  // grid A: 4 x 2 slots of 40, no gaps
constexpr int32_t kBX = 400, kBY = 100;  // grid B: 4 x 2 slots of 40, gaps of 10

TEST_P(CellLogic, DragFromOneGridOntoASlotOfAnotherPostsTheWholeSequence) {
    GUI_cell* a = grid("gridA", {kAX, kAY, 160, 80}, 8);
    GUI_cell* b = grid("gridB", {kBX, kBY, 200, 80}, 8, 10);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->getColumns(), 4);
    ASSERT_EQ(b->getColumns(), 4);
    ASSERT_TRUE(fill(a, 2));
    GUI_cell_data* item = a->getItem(2);
    ASSERT_NE(item, nullptr);
    const int32_t handleA = int32_t(a->getHandle());

    // Slot 2 of A spans x 180..220; slot 5 of B is column 1, line 1:
    // x 450..490, y 140..180.
    move(200, 120);
    leftDown(200, 120);
    move(205, 122, MK_LBUTTON);  // still inside, 0 ms: no drag yet
    EXPECT_FALSE(item->isDragging());
    now_ += 301;
    move(210, 125, MK_LBUTTON);
    EXPECT_TRUE(item->isDragging());
    EXPECT_EQ(item->getRect(), (GuiRect{90, 5, 40, 40})) << "moves by the grab point (20, 20)";
    move(470, 160, MK_LBUTTON);
    EXPECT_EQ(b->getDropTarget(), 5) << "the drag hover reaches the grid under the pointer";
    leftUp(470, 160);
    EXPECT_EQ(item->getRect(), (GuiRect{80, 0, 40, 40})) << "back to its home rectangle";
    EXPECT_EQ(drain(), (Events{{GUIEVENT_MOUSEON, "gridA", 2, packPosition(200, 120)},
                               {GUIEVENT_MOUSELEFTDOWN, "gridA", 2, packPosition(200, 120)},
                               {GUIEVENT_MOUSEDRAG_BEGIN, "gridA", 2, 0},
                               {GUIEVENT_MOUSEDRAG_END, "gridA", 2, packPosition(470, 160)},
                               {GUIEVENT_MOUSEDRAG, "gridB", handleA, 2 | 5 << 16},
                               {GUIEVENT_SELECTCHANGE, "gridA", 2, -1}}));
    EXPECT_EQ(Widget::fromHandle(uint32_t(handleA)), a) << "data1 names the source grid by handle";

    // Into the gap between B's slots 4 and 5 (x 440..450): nothing is taken
    // and nothing destroyed.
    drag(200, 120, 445, 160);
    EXPECT_EQ(drainOnly({GUIEVENT_MOUSEDRAG, GUIEVENT_DESTROYDATA}), Events{});
    // Onto the empty desktop: the data is to be destroyed.
    drag(200, 120, 700, 500);
    EXPECT_EQ(drainOnly({GUIEVENT_MOUSEDRAG, GUIEVENT_DESTROYDATA}),
              (Events{{GUIEVENT_DESTROYDATA, "gridA", packPosition(700, 500), 2}}));
    // Onto a slot locked without dragging: nothing; locked with dragging
    // allowed: taken.
    b->lock(5, false);
    drag(200, 120, 470, 160);
    EXPECT_EQ(drainOnly({GUIEVENT_MOUSEDRAG, GUIEVENT_DESTROYDATA}), Events{});
    b->lock(5, true);
    drag(200, 120, 472, 162);
    EXPECT_EQ(drainOnly({GUIEVENT_MOUSEDRAG}), (Events{{GUIEVENT_MOUSEDRAG, "gridB", handleA, 2 | 5 << 16}}));
    // A grid that takes no drops swallows the drop without an event.
    b->setAcceptDrag(false);
    drag(200, 120, 474, 164);
    EXPECT_EQ(drainOnly({GUIEVENT_MOUSEDRAG, GUIEVENT_DESTROYDATA}), Events{});
    b->setAcceptDrag(true);

    // A forged drop whose number names no widget is ignored.
    EXPECT_EQ(gui->onEvent(kInputDrop, 0x7FFFFFF0, packPosition(470, 160), gui), kInputHandled);
    EXPECT_EQ(gui->onEvent(kInputDrop, 0, packPosition(470, 160), gui), kInputHandled);
    EXPECT_EQ(drain(), Events{});
}

TEST_P(CellLogic, DragStartsAfterThreeHundredMillisecondsOrOnLeavingTheItemButNeverWithTheRightButton) {
    GUI_cell* a = grid("gridA", {kAX, kAY, 160, 80}, 8);
    ASSERT_TRUE(a && fill(a, 0));
    GUI_cell_data* item = a->getItem(0);
    struct Case {
        uint64_t held;
        int32_t x, y;
        bool drags;
    } cases[] = {
        {300, 125, 125, false},  // inside, exactly 300 ms
        {301, 126, 125, true},   // inside, past 300 ms
        {0, 150, 125, true},     // out of the item at once
    };
    for (const Case& c : cases) {
        leftDown(120, 120);
        now_ += c.held;
        move(c.x, c.y, MK_LBUTTON);
        EXPECT_EQ(item->isDragging(), c.drags) << c.held << " ms to " << c.x;
        leftUp(c.x, c.y);
        now_ += 1000;
        EXPECT_EQ(drainOnly({GUIEVENT_MOUSEDRAG_BEGIN}).size(), c.drags ? 1u : 0u);
    }
    // Right button, held long and moved out: never a drag; the release is a
    // right click.
    post(WM_RBUTTONDOWN, MK_RBUTTON, 120, 120);
    now_ += 1000;
    post(WM_MOUSEMOVE, MK_RBUTTON, 300, 300);
    EXPECT_FALSE(item->isDragging());
    post(WM_RBUTTONUP, 0, 300, 300);
    EXPECT_EQ(drainOnly({GUIEVENT_MOUSEDRAG_BEGIN, GUIEVENT_MOUSERIGHTCLICK, GUIEVENT_MOUSERIGHTDOWN}),
              (Events{{GUIEVENT_MOUSERIGHTDOWN, "gridA", 0, packPosition(120, 120)},
                      {GUIEVENT_MOUSERIGHTCLICK, "gridA", 0, packPosition(300, 300)}}));
    // Locked without dragging: the item stays put.
    a->lock(0, false);
    drag(120, 120, 300, 300, 1000);
    EXPECT_EQ(drainOnly({GUIEVENT_MOUSEDRAG_BEGIN}), Events{});
}

TEST_P(CellLogic, SecondClickWithin499MillisecondsIsADoubleClickAt500TwoClicks) {
    GUI_cell* a = grid("gridA", {kAX, kAY, 160, 80}, 8);
    ASSERT_TRUE(a && fill(a, 1));
    const int32_t at = packPosition(160, 120);
    for (const auto& [gap, second] : {std::pair<uint64_t, int32_t>{499, GUIEVENT_MOUSEDOUBLECLICK},
                                      std::pair<uint64_t, int32_t>{500, GUIEVENT_MOUSECLICK}}) {
        now_ += 5000;
        leftDown(160, 120);
        leftUp(160, 120);
        now_ += gap;
        leftDown(160, 120);
        leftUp(160, 120);
        EXPECT_EQ(drainOnly({GUIEVENT_MOUSECLICK, GUIEVENT_MOUSEDOUBLECLICK}),
                  (Events{{GUIEVENT_MOUSECLICK, "gridA", 1, at}, {second, "gridA", 1, at}}))
            << gap << " ms";
    }
    // A click selects its slot unless selection is manual.
    EXPECT_EQ(a->getSelect(), 1);
    a->select(-1);
    a->setManualSelect(true);
    now_ += 5000;
    leftDown(160, 120);
    leftUp(160, 120);
    EXPECT_EQ(a->getSelect(), -1);
}

TEST_P(CellLogic, ColumnsFromAreaItemSpacingAndMargins) {
    struct Case {
        int32_t width, item, space, left, right, columns;
    } cases[] = {
        {100, 30, 5, 0, 0, 3},   // 100 div 35 = 2, and the last needs no gap
        {99, 30, 5, 0, 0, 2},    //
        {100, 30, 5, 5, 0, 2},   // the left margin takes the third
        {100, 30, 0, 0, 10, 3},  // 90 div 30
        {29, 30, 5, 0, 0, 0},    // narrower than one item
        {0, 30, 5, 0, 0, 0},     // before the first real rectangle
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        GUI_cell* g = grid(("g" + std::to_string(n++)).c_str(), {0, 0, 10, 10}, 4);
        ASSERT_NE(g, nullptr);
        g->setItemSize(c.item, 30);
        g->setColSpace(c.space);
        g->setMargins(0, c.left, 0, c.right);
        g->setRect(10, 10, c.width, 40);
        EXPECT_EQ(g->getColumns(), c.columns) << c.width << "/" << c.item << "/" << c.space;
        EXPECT_EQ(g->getRows(), 1);
        // With no column the items and left-top labels are hidden, and
        // nothing divides by the zero columns.
        ASSERT_TRUE(fill(g, -1));
        g->setItemLabel(0, "A");
        g->showScrollBar(true);
        g->select(0);
        EXPECT_EQ(g->getItem(0)->isShown(), c.columns > 0);
        EXPECT_EQ(g->getItemLabel(0)->isShown(), c.columns > 0);
        EXPECT_EQ(gui->onEvent(kInputDragHover, int32_t(g->getHandle()), packPosition(15, 15), gui), kInputNotHandled);
        gui->destroyWidget(g);
    }
    // Refused values change nothing.
    GUI_cell* g = grid("g", {0, 0, 100, 40}, 4);
    g->setItemSize(0, 5);
    g->setColSpace(-1);
    g->setMargins(-1, 0, 0, 0);
    EXPECT_EQ(g->getItemWidth(), 40);
    EXPECT_EQ(g->getColSpace(), 0);
    EXPECT_EQ(g->slotRect(1).x, 40);
}

TEST_P(CellLogic, NegativeIndexTakesTheLowestFreeSlotAndHiddenItemsAreReused) {
    GUI_cell* g = grid("g", {0, 0, 160, 120}, 12);
    ASSERT_NE(g, nullptr);
    for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(fill(g, -1));
    for (int32_t i = 0; i < 3; ++i) ASSERT_NE(g->getItem(i), nullptr) << i;
    GUI_cell_data* second = g->getItem(1);
    EXPECT_TRUE(g->removeItem(1));
    EXPECT_FALSE(g->removeItem(1));
    EXPECT_EQ(g->getItem(1), nullptr);
    EXPECT_FALSE(second->isShown());
    ASSERT_TRUE(fill(g, -1, 7));
    EXPECT_EQ(g->getItem(1), second) << "the hidden item fills the freed slot";
    EXPECT_EQ(g->getItems().size(), 3u);
    EXPECT_EQ(second->getCountLabel()->getCaption(), "7");
    // Filling a taken slot refills its item; a full grid refuses.
    ASSERT_TRUE(fill(g, 2, 9));
    EXPECT_EQ(g->getItems().size(), 3u);
    for (int32_t i = 3; i < 12; ++i) ASSERT_TRUE(fill(g, -1));
    EXPECT_FALSE(fill(g, -1));
    EXPECT_EQ(g->getItem(12), nullptr) << "beyond the count";
    // Texts are shown as given; empty hides.
    g->setItemText(0, "%s%n");
    EXPECT_EQ(g->getItem(0)->getStarLabel()->getCaption(), "%s%n");
    EXPECT_TRUE(g->getItem(0)->getStarLabel()->isShown());
    g->setItemText(0, "");
    EXPECT_FALSE(g->getItem(0)->getStarLabel()->isShown());
    g->setItemData(5, 77);
    EXPECT_EQ(g->getItemData(5), 77);
    g->clearItem();
    EXPECT_EQ(g->getItem(0), nullptr);
    EXPECT_EQ(g->getItemData(0), 0);
}

TEST_P(CellLogic, LocksOutliveItemsAndLockAllSetsOnlyTheDragPermission) {
    ASSERT_TRUE(paint("lock.png", {{{0, 0, 64, 64}, Rgb{9, 9, 9}}}));
    glrender::ITexture* lockTexture = Widget::loadTexture(view->getDevice(), "/data/gui/lock.png");
    ASSERT_NE(lockTexture, nullptr);
    const utils::AutoRef<glrender::ITexture> held(lockTexture);  // the test's own reference, handed back at the end
    setCellLockTexture(lockTexture);
    GUI_cell* g = grid("g", {0, 0, 160, 80}, 8);
    ASSERT_TRUE(fill(g, 3));
    GUI_cell_data* item = g->getItem(3);
    EXPECT_EQ(item->getLockLabel()->getImageTexture(), lockTexture);
    EXPECT_FALSE(item->getLockLabel()->isShown());

    g->lock(3, false);
    EXPECT_TRUE(item->getLockLabel()->isShown());
    EXPECT_FALSE(item->isMovable());
    g->lock(6, true);
    EXPECT_TRUE(g->isLocked(6)) << "a lock needs no item";
    g->removeItem(3);
    EXPECT_TRUE(g->isLocked(3));

    g->lockAll(false);
    EXPECT_FALSE(g->getDragPermission());
    EXPECT_TRUE(g->isLocked(3) && g->isLocked(6)) << "locks untouched";
    ASSERT_TRUE(fill(g, 4));
    EXPECT_FALSE(g->getItem(4)->isMovable()) << "new items take the permission";
    g->lockAll(true);
    EXPECT_TRUE(g->getItem(4)->isMovable());
    g->lock(4, false);
    g->unlockAll();
    EXPECT_FALSE(g->isLocked(4));
    EXPECT_TRUE(g->getItem(4)->isMovable());
    EXPECT_FALSE(g->getItem(4)->getLockLabel()->isShown());
    EXPECT_TRUE(g->isLocked(3) && g->isLocked(6)) << "only slots with items are unlocked";
    g->unlock(6);
    EXPECT_FALSE(g->isLocked(6));
    setCellLockTexture(nullptr);
    view->getDevice()->ReleaseTexture(lockTexture);
}

TEST_P(CellLogic, SelectPostsOnChangeOnlyAndTakesAnyIndex) {
    GUI_cell* g = grid("g", {0, 0, 160, 80}, 8);
    drain();
    g->select(2);
    EXPECT_EQ(drain(), (Events{{GUIEVENT_SELECTCHANGE, "g", 2, -1}}));
    g->select(2);
    EXPECT_EQ(drain(), Events{});
    g->select(99);
    EXPECT_EQ(drain(), (Events{{GUIEVENT_SELECTCHANGE, "g", 99, 2}}));
    EXPECT_EQ(g->getSelect(), 99);
}

TEST_P(CellLogic, ScrollingByWholeLinesShowsSlotsFromTheTopLine) {
    // Margins top 4, left 6; spacing 2 across, 3 down: 4 columns, 2 rows.
    GUI_cell* g = grid("bag", {50, 60, 10, 10}, 24, 2);
    g->setRowSpace(3);
    g->setMargins(4, 6, 0, 0);
    g->setRect(50, 60, 6 + 4 * 42 + 15, 4 + 2 * 43);
    ASSERT_EQ(g->getColumns(), 4);
    ASSERT_EQ(g->getRows(), 2);
    for (int32_t i = 0; i < 12; ++i) ASSERT_TRUE(fill(g, i));
    EXPECT_EQ(g->getItem(5)->getRect(), (GuiRect{6 + 42, 4 + 43, 40, 40}));
    g->showScrollBar(true);
    GUI_scrollbar* bar = g->getScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getParent(), g->getParent()) << "the bar is the grid's sibling";
    EXPECT_STREQ(bar->getObjectName(), "bag_scrollbar");
    EXPECT_EQ(bar->getOwner(), g);
    g->updateItems();
    EXPECT_EQ(bar->getMax(), 6 - 2) << "six lines, two in view";

    bar->setPosition(2, true, true);
    for (int32_t i = 0; i < 8; ++i) EXPECT_FALSE(g->getItem(i)->isShown()) << i;
    EXPECT_TRUE(g->getItem(8)->isShown());
    EXPECT_EQ(g->getItem(8)->getRect(), (GuiRect{6, 4, 40, 40})) << "slot 8 first";
    EXPECT_EQ(g->getItem(9)->getRect(), (GuiRect{48, 4, 40, 40}));
    // A drop at the first visible slot targets slot 8.
    EXPECT_EQ(gui->onEvent(kInputDragHover, 0, packPosition(50 + 6 + 20, 60 + 4 + 20), gui), kInputNotHandled);
    EXPECT_EQ(g->getDropTarget(), 8);

    // One wheel notch towards the user scrolls one line down.
    drain();
    wheel(-1, 80, 80);
    EXPECT_EQ(bar->getPosition(), 3);
    EXPECT_FALSE(g->getItem(8)->isShown());
    EXPECT_EQ(drain(), (Events{{GUIEVENT_SCROLL, "bag_scrollbar", 3, 2}}));
}

TEST_P(CellLogic, ANinePieceStyleInsetsTheItemAreaAndHighlightsTheSelectedAndTargetSlots) {
    host_.write("config/cellstyle.xml", R"(<?xml version="1.0" encoding="gb2312" standalone="yes" ?>
<guistyles>
    <gui guiname="cell">
        <style name="bag">
            <render mode="partition_nine" />
            <image file="/data/gui/nine.png" />
            <lefttop rect="0, 0, 8, 8" />
            <top rect="8, 0, 48, 6" />
            <righttop rect="56, 0, 8, 8" />
            <left rect="0, 8, 7, 48" />
            <right rect="56, 8, 9, 48" />
            <leftbottom rect="0, 56, 8, 8" />
            <bottom rect="8, 56, 48, 5" />
            <rightbottom rect="56, 56, 8, 8" />
            <body rect="8, 8, 48, 48" />
            <bodysquar rect="8, 8, 16, 16" />
            <select rect="8, 8, 40, 40" />
        </style>
    </gui>
</guistyles>
)");
    gui->loadGUIStyle("/data/config/cellstyle.xml");
    GUI_cell* g = grid("bag", {20, 30, 8 + 120 + 9, 6 + 80 + 5}, 6);
    ASSERT_NE(g, nullptr);
    g->applyStyle("bag");
    ASSERT_EQ(g->getRenderMode(), kSkinNine);
    // (left-top width, left-top height, width - right - left, height - bottom - top)
    EXPECT_EQ(g->getItemArea(), (GuiRect{8, 8, 137 - 9 - 7, 91 - 5 - 6}));
    EXPECT_EQ(g->getColumns(), 3);
    EXPECT_EQ(g->getRows(), 2);
    Widget* selection = g->getSelectLabel();
    ASSERT_NE(selection, nullptr) << "the style's select rectangle makes the highlights";
    EXPECT_EQ(selection->getImageTexture(), g->getImageTexture());
    EXPECT_EQ(selection->getPieceRect(0), (GuiRect{8, 8, 40, 40}));

    for (int32_t i = 0; i < 6; ++i) ASSERT_TRUE(fill(g, i));
    EXPECT_EQ(g->getItem(4)->getRect(), (GuiRect{48, 48, 40, 40}));
    g->select(4);
    EXPECT_FALSE(selection->isShown()) << "not without show selection";
    g->showSelect(true);
    EXPECT_TRUE(selection->isShown());
    EXPECT_EQ(selection->getRect(), (GuiRect{48, 48, 40, 40}));
    // The left-top text sits two pixels into its slot.
    g->setItemLabel(5, "E");
    EXPECT_EQ(g->getItemLabel(5)->getRect(), (GuiRect{88 + 2, 48 + 2, 36, 10}));
    g->setItemLabel(5, nullptr);
    EXPECT_FALSE(g->getItemLabel(5)->isShown());
    // A dragged item over slot 5 lights the hover highlight there.
    EXPECT_EQ(gui->onEvent(kInputDragHover, 0, packPosition(20 + 100, 30 + 60), gui), kInputNotHandled);
    EXPECT_EQ(g->getDropTarget(), 5);
    EXPECT_TRUE(g->getHoverLabel()->isShown());
    EXPECT_EQ(g->getHoverLabel()->getRect(), (GuiRect{88, 48, 40, 40}));
    gui->onEvent(kInputDragHover, 0, packPosition(700, 500), gui);
    EXPECT_FALSE(g->getHoverLabel()->isShown());
    EXPECT_EQ(g->getDropTarget(), -1);
}

// The icons of a 3 x 2 grid, cut from an atlas ImageMagick made, each at
// its slot, and each count's text inside its slot.
class CellPixels : public CellScreen {};
INSTANTIATE_TEST_SUITE_P(Devices, CellPixels, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Direct3D9" : "OpenGL"); });

TEST_P(CellPixels, IconsAndCountsAppearAtTheirSlots) {
    constexpr Rgb kIcons[5] = {{200, 0, 0}, {0, 150, 0}, {0, 0, 200}, {150, 150, 0}, {150, 0, 150}};
    const GuiRect cut[5] = {{0, 0, 32, 32}, {32, 0, 32, 32}, {64, 0, 32, 32}, {0, 32, 32, 32}, {32, 32, 32, 32}};
    std::vector<std::pair<GuiRect, Rgb>> pieces;
    for (int32_t i = 0; i < 5; ++i) pieces.emplace_back(cut[i], kIcons[i]);
    ASSERT_TRUE(paint("atlas.png", pieces, "128x64"));
    glrender::ITexture* atlas = Widget::loadTexture(view->getDevice(), "/data/gui/atlas.png");
    ASSERT_NE(atlas, nullptr);
    const utils::AutoRef<glrender::ITexture> held(atlas);  // the test's own reference, handed back at the end

    constexpr int32_t gx = 200, gy = 150;
    auto* g = dynamic_cast<GUI_cell*>(widget("cell", "bag", {gx, gy, 10, 10}));
    ASSERT_NE(g, nullptr);
    g->setCount(6);
    g->setItemSize(32, 32);
    g->setColSpace(4);
    g->setRowSpace(4);
    g->setCountFont("labelfont");
    g->setRect(gx, gy, 3 * 36 - 4, 2 * 36 - 4);
    ASSERT_EQ(g->getColumns(), 3);
    ASSERT_EQ(g->getRows(), 2);
    for (int32_t i = 0; i < 5; ++i) ASSERT_TRUE(g->setItem(atlas, cut[i], i + 1, true, i));
    frame();  // the first frame lays the captions out
    const std::vector<Pixel> px = frame();
    auto at = [&](int32_t x, int32_t y) { return px[size_t(y * kW + x)]; };
    auto away = [](const Pixel& p, const Rgb& c) { return std::abs(p.r - c.r) + std::abs(p.g - c.g) + std::abs(p.b - c.b); };

    for (int32_t i = 0; i < 6; ++i) {
        const GuiRect s{gx + (i % 3) * 36, gy + (i / 3) * 36, 32, 32};
        // The icon fills the slot 1:1, away from the count text.
        const Rgb want = i < 5 ? kIcons[i] : Rgb{0, 0, 0};
        for (const auto& [x, y] : {std::pair{s.x + 1, s.y + 1}, std::pair{s.x + 16, s.y + 8}, std::pair{s.x + 4, s.y + 30}}) {
            const Pixel p = at(x, y);
            EXPECT_NEAR(p.r, want.r, 1) << "slot " << i << " at " << x - s.x << "," << y - s.y;
            EXPECT_NEAR(p.g, want.g, 1) << "slot " << i;
            EXPECT_NEAR(p.b, want.b, 1) << "slot " << i;
        }
        // The count's ink: right-aligned in the slot's lower right part.
        int32_t ink = 0;
        for (int32_t y = s.y + 16; y < s.y + s.h; ++y)
            for (int32_t x = s.x + 16; x < s.x + s.w; ++x) ink += away(at(x, y), want) > 90 ? 1 : 0;
        if (i < 5)
            EXPECT_GT(ink, 8) << "the count of slot " << i;
        else
            EXPECT_EQ(ink, 0) << "an empty slot shows nothing";
    }
    // Nothing in the columns between the slots or beside the grid: each
    // count stays within its slot's width.
    int32_t stray = 0;
    for (int32_t y = gy - 6; y < gy + 74; ++y)
        for (int32_t x : {gx - 3, gx - 1, gx + 33, gx + 34, gx + 69, gx + 70, gx + 105, gx + 107})
            stray += away(at(x, y), Rgb{0, 0, 0}) > 30 ? 1 : 0;
    EXPECT_EQ(stray, 0);
    view->getDevice()->ReleaseTexture(atlas);
}

}  // namespace
}  // namespace ferro::test
