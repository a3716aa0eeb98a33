// The list box and the list view on a headless screen: lines and rows are
// real widgets, clicks come through the render window's message queue with
// the injected clock, and the events are read back from the GUI manager.
#include "engine/gui/ControlScreenSupport.h"
#include "engine/gui/controls/ListBox.h"
#include "engine/gui/controls/ScrollBar.h"

namespace ferro::test {
namespace {

using namespace platform;

class ListScreen : public ControlScreen {
protected:
    // A list box at (100, 100), 200 x 100, with lines of 200 x 20: five fit.
    GUI_listbox* listBox(const char* name = "names", std::initializer_list<const char*> lines = {}) {
        auto* box = dynamic_cast<GUI_listbox*>(widget("listbox", name, {100, 100, 200, 100}));
        EXPECT_NE(box, nullptr);
        if (!box) return nullptr;
        EXPECT_TRUE(box->setItemSize(200, 20));
        for (const char* line : lines) box->addItem(line);
        return box;
    }
    static std::vector<std::string> texts(GUI_listbox* box) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < box->getCount(); ++i) out.push_back(box->getText(i));
        return out;
    }
    // The middle of a line at a client position.
    static int32_t lineY(int32_t line) { return 100 + line * 20 + 10; }
};

class ListLogic : public ListScreen {};
INSTANTIATE_TEST_SUITE_P(Devices, ListLogic, ::testing::Values(false),
                         [](const auto&) { return std::string("OpenGL"); });

TEST_P(ListLogic, AddingInsertingAndDeletingKeepTheSelectionOnItsLine) {
    GUI_listbox* box = listBox();
    drain();
    box->addItem("a");
    EXPECT_EQ(box->getSelect(), 0);
    EXPECT_EQ(drain(), (Events{{GUIEVENT_SELECTCHANGE, "names", 0, -1}})) << "the first line selects itself";
    box->addItem("b");
    box->addItem("c");
    box->select(1, false);
    box->insertItem(0, "x");
    EXPECT_EQ(texts(box), (std::vector<std::string>{"x", "a", "b", "c"}));
    EXPECT_EQ(box->getSelect(), 2) << "b stays selected";
    box->insertItem(3, "y");
    EXPECT_EQ(box->getSelect(), 2) << "an insertion after the selection moves nothing";
    box->insertItem(99, "z");
    EXPECT_EQ(texts(box), (std::vector<std::string>{"x", "a", "b", "y", "c", "z"}));

    // Deleting line 3 of six selects the line that moves up into its place,
    // whatever was selected.
    box->delItem(3);
    EXPECT_EQ(box->getSelect(), 3);
    EXPECT_STREQ(box->getText(3), "c");
    box->delItem(5);
    EXPECT_EQ(box->getSelect(), 3) << "out of range: nothing";
    box->delItem(4);
    EXPECT_EQ(box->getSelect(), 3) << "the last line deleted: the new last line";
    while (box->getCount() > 1) box->delItem(0);
    box->delItem(0);
    EXPECT_EQ(box->getSelect(), -1) << "the only line deleted";
    // Deleted lines are reused, not made again.
    const size_t live = Widget::liveWidgetCount();
    box->addItem("again");
    EXPECT_EQ(Widget::liveWidgetCount(), live);
    EXPECT_TRUE(box->getItem(0)->isShown());
    // Texts are shown as given, never as formats.
    EXPECT_TRUE(box->setItemText(0, "%s%n%x"));
    EXPECT_STREQ(box->getText(0), "%s%n%x");
    EXPECT_FALSE(box->setItemText(1, "none"));
    EXPECT_EQ(box->getText(1), nullptr);
    box->setItemData(0, 1234);
    EXPECT_EQ(box->getItemData(0), 1234);
    EXPECT_EQ(box->getItemData(7), 0);
    box->clearItem();
    EXPECT_EQ(box->getCount(), 0);
    EXPECT_EQ(box->getSelect(), -1);
}

TEST_P(ListLogic, ClicksCarryTheSelectedLineAndDoubleClicksNeedOneLineWithin400Milliseconds) {
    ASSERT_NE(listBox("names", {"a", "b", "c"}), nullptr);
    drain();
    // A press on line 1 selects it; the release reports the selection.
    leftDown(150, lineY(1));
    now_ += 50;
    leftUp(150, lineY(1));
    EXPECT_EQ(drain(), (Events{{GUIEVENT_PRESS, "names", kMouseLeft, packPosition(150, lineY(1))},
                               {GUIEVENT_SELECTCHANGE, "names", 1, 0},
                               {GUIEVENT_MOUSELEFTDOWN, "names", 1, packPosition(150, lineY(1))},
                               {GUIEVENT_MOUSECLICK, "names", 1, packPosition(150, lineY(1))}}));
    // A press below the lines selects nothing: the click carries line 1.
    now_ += 1000;
    leftDown(151, lineY(4));
    leftUp(151, lineY(4));
    EXPECT_EQ(drainOnly({GUIEVENT_SELECTCHANGE, GUIEVENT_MOUSELEFTDOWN, GUIEVENT_MOUSECLICK}),
              (Events{{GUIEVENT_MOUSELEFTDOWN, "names", -1, packPosition(151, lineY(4))},
                      {GUIEVENT_MOUSECLICK, "names", 1, packPosition(151, lineY(4))}}));

    struct Case {
        int32_t first, second;
        uint32_t gap;
        bool twice;  // a double click
    } cases[] = {
        {0, 0, 399, true},
        {0, 0, 400, false},
        {0, 2, 399, false},
    };
    int32_t x = 160;
    for (const Case& c : cases) {
        now_ += 5000;
        ++x;  // a new position each time: the window posts no move to the same point
        click(x, lineY(c.first));
        now_ += c.gap;
        click(x, lineY(c.second));
        const Events got = drainOnly({GUIEVENT_MOUSECLICK, GUIEVENT_MOUSEDOUBLECLICK});
        const Events want =
            c.twice ? Events{{GUIEVENT_MOUSECLICK, "names", c.first, packPosition(x, lineY(c.first))},
                             {GUIEVENT_MOUSEDOUBLECLICK, "names", c.first, packPosition(x, lineY(c.second))}}
                    : Events{{GUIEVENT_MOUSECLICK, "names", c.first, packPosition(x, lineY(c.first))},
                             {GUIEVENT_MOUSECLICK, "names", c.second, packPosition(x, lineY(c.second))}};
        EXPECT_EQ(got, want) << c.first << " then " << c.second << " after " << c.gap << " ms";
    }
    // Hovering: the list box is the hover widget with the line in data1.
    move(170, lineY(2));
    EXPECT_EQ(drainOnly({GUIEVENT_MOUSEON}), (Events{{GUIEVENT_MOUSEON, "names", 2, packPosition(170, lineY(2))}}));
}

TEST_P(ListLogic, TheScrollBarFollowsTheLinesAndEnsureVisibleScrolls) {
    GUI_listbox* box = listBox("names", {"0", "1", "2"});
    ASSERT_EQ(box->visibleLines(), 5);
    GUI_scrollbar* bar = box->getScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getParent(), box->getParent());
    EXPECT_STREQ(bar->getObjectName(), "names_scrollbar");
    EXPECT_EQ(bar->getRect(), (GuiRect{100 + 200 + 3, 100, 15, 100}));
    // All lines fit: a disabled bar at maximum 0, the top line 0.
    EXPECT_FALSE(bar->isEnabled());
    EXPECT_FALSE(bar->isScrollable());
    EXPECT_EQ(bar->getMax(), 0);
    EXPECT_EQ(box->getTopLine(), 0);

    for (int32_t i = 3; i < 10; ++i) box->addItem(std::to_string(i).c_str());
    EXPECT_TRUE(bar->isScrollable());
    EXPECT_EQ(bar->getMax(), 10 - 5);
    box->select(9, true);
    EXPECT_EQ(box->getTopLine(), 5) << "the last line at the bottom";
    box->ensureVisible(6, -1);
    EXPECT_EQ(box->getTopLine(), 5) << "already in view";
    box->ensureVisible(3, -1);
    EXPECT_EQ(box->getTopLine(), 3) << "above the view: at the top";
    box->ensureVisible(0, -1);
    EXPECT_EQ(box->getTopLine(), 0) << "line 0 always scrolls to the top";
    box->ensureVisible(7, -1);
    box->ensureVisible(42, -1);
    EXPECT_EQ(box->getTopLine(), 0) << "past the end: the top";

    // The wheel over the list moves the bar, which tells the list; the
    // line under the pointer counts from the top line.
    drain();
    wheel(-2, 150, 150);
    EXPECT_EQ(box->getTopLine(), 2);
    EXPECT_EQ(drainOnly({GUIEVENT_SCROLL}), (Events{{GUIEVENT_SCROLL, "names_scrollbar", 2, 0}}));
    EXPECT_EQ(box->lineAt(packPosition(150, lineY(0))), 2);
    EXPECT_EQ(box->lineAt(packPosition(150, 100)), 1) << "a line's top edge belongs to the line above";
    EXPECT_EQ(box->lineAt(packPosition(301 + 10, lineY(0))), -1) << "right of the lines";

    // Back to lines that fit: the top line returns to 0.
    while (box->getCount() > 4) box->delItem(0);
    EXPECT_EQ(box->getTopLine(), 0);
    EXPECT_FALSE(bar->isScrollable());
    EXPECT_EQ(bar->getMax(), 0);
}

TEST_P(ListLogic, LinesTakeTheSelectedAndUnselectedColours) {
    GUI_listbox* box = listBox();
    box->setSelColor(10, 20, 30, 255);
    box->setUnselColor(200, 100, 50, 128);
    box->addItem("a");
    box->addItem("b");
    auto color = [&](int32_t line) {
        GuiColor c;
        EXPECT_TRUE(box->getItemColor(line, c.r, c.g, c.b, c.a));
        return c;
    };
    EXPECT_EQ(color(0), (GuiColor{10, 20, 30, 255}));
    EXPECT_EQ(color(1), (GuiColor{200, 100, 50, 128}));
    box->select(1, false);
    EXPECT_EQ(color(0), (GuiColor{200, 100, 50, 128}));
    EXPECT_EQ(color(1), (GuiColor{10, 20, 30, 255}));
    box->setItemColor(0, 255, 255, 255, 255);
    EXPECT_EQ(color(0), (GuiColor{255, 255, 255, 255})) << "read back as set, not x 256";
    GuiColor none{7, 7, 7, 7};
    EXPECT_FALSE(box->getItemColor(5, none.r, none.g, none.b, none.a));
    // Refused sizes and spacings change nothing.
    EXPECT_FALSE(box->setItemSize(-1, 20));
    EXPECT_FALSE(box->setSpacing(0, 0, 101));
    EXPECT_FALSE(box->setSpacing(-1, 0, 0));
    EXPECT_TRUE(box->setSpacing(2, 3, 4));
    EXPECT_EQ(box->getRowSpacing(), 2);
    // With selection disabled nothing changes.
    box->setSelectEnabled(false);
    box->select(0, false);
    EXPECT_EQ(box->getSelect(), 1);
}

TEST_P(ListLogic, ListViewRowsPastTheBottomInsetRaiseTheScrollMaximum) {
    auto* list = dynamic_cast<GUI_listview*>(widget("listview", "board", {100, 300, 200, 100}));
    ASSERT_NE(list, nullptr);
    list->setLineHeight(20);
    list->setInsets(0, 5, 0, 10);
    list->addColumn(50);
    list->addColumn(60);
    list->setColSpacing(4);
    list->showScrollBar(true);
    GUI_scrollbar* bar = list->getScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getParent(), list);
    EXPECT_EQ(bar->getRect(), (GuiRect{200, 0, 15, 100}));

    // Rows at y 5, 25, 45, 65 fit above 100 - 10; the fifth would end at 105.
    for (int32_t i = 0; i < 4; ++i) ASSERT_NE(list->addItem(), nullptr);
    EXPECT_EQ(bar->getMax(), 0);
    GUI_listview_item* fifth = list->addItem();
    ASSERT_NE(fifth, nullptr);
    EXPECT_FALSE(fifth->isShown());
    EXPECT_EQ(bar->getMax(), 1);
    EXPECT_EQ(list->getItem(3)->getRect(), (GuiRect{0, 65, 200, 20}));
    list->addItem();
    EXPECT_EQ(bar->getMax(), 2);
    // Scrolling by one row: the first row hides, the fifth shows.
    bar->setPosition(1, true, true);
    EXPECT_FALSE(list->getItem(0)->isShown());
    EXPECT_TRUE(fifth->isShown());
    EXPECT_EQ(fifth->getRect(), (GuiRect{0, 65, 200, 20}));
    EXPECT_EQ(bar->getMax(), 2) << "rows above the top count as hidden too";

    // Removing frees a row; the next row added reuses it.
    const size_t live = Widget::liveWidgetCount();
    EXPECT_TRUE(list->removeItem(2));
    EXPECT_FALSE(list->removeItem(40));
    list->addItem();
    EXPECT_EQ(Widget::liveWidgetCount(), live);
    EXPECT_EQ(list->getColumnWidth(1), 60);
    EXPECT_EQ(list->getColumnWidth(2), -1);
}

TEST_P(ListLogic, TheCaptionRowHasItsOwnImageAndAlignment) {
    ASSERT_TRUE(paint("rows.png", {{{0, 0, 16, 16}, Rgb{200, 0, 0}}, {{16, 0, 16, 16}, Rgb{0, 0, 200}}}));
    glrender::ITexture* rows = Widget::loadTexture(view->getDevice(), "/data/gui/rows.png");
    ASSERT_NE(rows, nullptr);
    const utils::AutoRef<glrender::ITexture> held(rows);  // the test's own reference, handed back at the end
    auto* list = dynamic_cast<GUI_listview*>(widget("listview", "board", {100, 300, 300, 100}));
    ASSERT_NE(list, nullptr);
    list->setLineHeight(20);
    list->addColumn(50);
    list->addColumn(60);
    list->setColSpacing(4);
    list->setCaptionImage(rows, 0, 0, 16, 16);
    list->setRowImage(rows, 16, 0, 16, 16);
    GUI_listview_item* caption = list->addItem();
    caption->addSubItem("Name");
    caption->addSubItem("Level");
    GUI_listview_item* row = list->addItem();
    row->addSubItem("%s");
    row->addSubItem("12");
    row->addSubItem("beyond the columns");
    EXPECT_TRUE(caption->isCaptionRow());
    EXPECT_FALSE(row->isCaptionRow());

    const WidgetList& head = caption->getCells();
    ASSERT_EQ(head.size(), 2u);
    EXPECT_EQ(head[0]->getRect(), (GuiRect{5, 0, 50, 20}));
    EXPECT_EQ(head[1]->getRect(), (GuiRect{5 + 50 + 4, 0, 60, 20}));
    for (const auto& cell : head) {
        EXPECT_EQ(cell->getAlignH(), 2) << "caption cells are centred";
        EXPECT_EQ(cell->getImageTexture(), rows);
        EXPECT_EQ(cell->getPieceRect(0), (GuiRect{0, 0, 16, 16}));
    }
    const WidgetList& cells = row->getCells();
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0]->getCaption(), "%s") << "shown as given";
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(cells[size_t(i)]->getAlignH(), 0);
        EXPECT_EQ(cells[size_t(i)]->getPieceRect(0), (GuiRect{16, 0, 16, 16}));
        EXPECT_TRUE(cells[size_t(i)]->isShown());
    }
    EXPECT_FALSE(cells[2]->isShown()) << "a cell beyond the columns is hidden";

    // Cleared rows come back with the caption flag only on the first.
    list->clearItems();
    EXPECT_TRUE(list->addItem()->isCaptionRow());
    EXPECT_FALSE(list->addItem()->isCaptionRow());
    // A click on the second row reports row 1.
    list->layout();
    drain();
    click(150, 300 + 30);
    const Events clicks = drainOnly({GUIEVENT_MOUSECLICK});
    EXPECT_NE(std::find(clicks.begin(), clicks.end(), E{GUIEVENT_MOUSECLICK, "board", 1, packPosition(150, 330)}),
              clicks.end())
        << "the list view reports the row; the cell under the pointer its own click";
    gui->destroyWidget(list);
    view->getDevice()->ReleaseTexture(rows);
}

}  // namespace
}  // namespace ferro::test
