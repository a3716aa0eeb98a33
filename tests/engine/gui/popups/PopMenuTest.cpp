// The pop-up menus on a headless screen: the game's menu dialog (entry
// widths, placement on the desktop, the choice on the press with the owner
// callback before a real Lua function, hiding on a release over no control,
// Reset, entry prompts) and the "popupmenu" control (spacing, item layout
// by its view, the item under the pointer, removal and reuse of items).
#include "engine/gui/PopupScreenSupport.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/textboxes/EditBox.h"
#include "platform/Input.h"

namespace ferro::test {
namespace {

using MenuEvents = std::vector<std::tuple<int32_t, std::string, int32_t>>;

struct ClickCounter {
    int calls = 0;
    void onClick(Widget*) { ++calls; }
};
using ClickListenerOf =
    tollan::FuncPtrHelper<1, void, tollan::type_list<Widget*, tollan::null_type>>::VoidFuncPtr<ClickCounter>;

class PopMenu : public PopupScreen {
protected:
    static CDlgPopMenu* menu() { return CDlgPopMenu::getInstance(); }
    static GuiRect rootRect() { return menu()->getRootWindow()->getRect(); }
    // The entry buttons in the order they were added (rows top-down).
    static std::vector<Widget*> entryButtons() {
        std::vector<Widget*> out;
        for (auto& [name, entry] : menu()->_mapEntries) out.push_back(entry.button.get());
        std::sort(out.begin(), out.end(), [](Widget* a, Widget* b) { return a->getRect().y < b->getRect().y; });
        return out;
    }
    // Three entries of 1, 11 and 1 bytes: a menu 110 x 60.
    static void fillThree() {
        CDlgPopMenu::Reset();
        CDlgPopMenu::AddMenuItem("a", 5, true, false, nullptr);
        CDlgPopMenu::AddMenuItem("%s%n%s%n%sx", 6, false, true, nullptr);
        CDlgPopMenu::AddMenuItem("c", 7, false, false, nullptr);
    }
    static void owner(int32_t id) { popupCalls().push_back("owner " + std::to_string(id)); }
};
INSTANTIATE_TEST_SUITE_P(Devices, PopMenu, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Direct3D9" : "OpenGL"); });

TEST_P(PopMenu, EntryWidthsAndPlacementOnTheDesktop) {
    fillThree();
    EXPECT_EQ(menu()->_nMenuWidth, 110);
    std::vector<Widget*> buttons = entryButtons();
    ASSERT_EQ(buttons.size(), 3u);
    // Before Popup each entry is as wide as its own text.
    EXPECT_EQ(buttons[0]->getRect(), (GuiRect{0, 0, 10, 20}));
    EXPECT_EQ(buttons[1]->getRect(), (GuiRect{0, 20, 110, 20}));
    // Captions are text: the format characters show as typed.
    EXPECT_EQ(buttons[1]->getCaption(), "%s%n%s%n%sx");

    struct Row {
        int32_t x, y, expectX, expectY;
    };
    const Row rows[] = {
        {100, 100, 100, 100},
        {kW - 50, kH - 10, kW - 160, kH - 70},
        {-5, -5, 0, 0},
        {kW - 110, kH - 60, kW - 110, kH - 60},  // fits exactly
        {kW - 109, 0, kW - 219, 0},
    };
    for (const Row& row : rows) {
        CDlgPopMenu::Popup(row.x, row.y);
        EXPECT_EQ(rootRect().x, row.expectX) << row.x << "," << row.y;
        EXPECT_EQ(rootRect().y, row.expectY) << row.x << "," << row.y;
        EXPECT_TRUE(CDlgPopMenu::IsShow());
        CDlgPopMenu::Hide();
    }
    for (Widget* b : entryButtons()) EXPECT_EQ(b->getRect().w, 110);
    step();
    // The drawn entries sit in rows of 20 under the menu's corner.
    const GuiRect last = entryButtons()[2]->getScreenRect();
    EXPECT_EQ(last, (GuiRect{kW - 219, 40, 110, 20}));
}

TEST_P(PopMenu, TheChoiceIsTakenOnThePressOwnerFirstThenLua) {
    fillThree();
    CDlgPopMenu::SetOwner(&owner);
    run("CDlgPopMenu_choice = function(id) record('lua ' .. id) end");
    CDlgPopMenu::SetLuaCallback(global("CDlgPopMenu_choice"));
    CDlgPopMenu::Popup(200, 150);
    EXPECT_EQ(CDlgMgr::getInstance()->_pActivePopup, menu());
    step();

    press(200 + 50, 150 + 30);  // the second entry
    step();
    EXPECT_EQ(popupCalls(), (std::vector<std::string>{"owner 6", "lua 6"}));
    EXPECT_FALSE(CDlgPopMenu::IsShow()) << "hidden on the press, before any release";
    EXPECT_EQ(CDlgMgr::getInstance()->_pActivePopup, nullptr);
    release(200 + 50, 150 + 30);
    step();
    EXPECT_EQ(popupCalls().size(), 2u);

    // Without callbacks a choice only hides the menu; a Lua value that is
    // not a function is never called.
    CDlgPopMenu::SetOwner(nullptr);
    run("CDlgPopMenu_choice = 12");
    CDlgPopMenu::SetLuaCallback(global("CDlgPopMenu_choice"));
    CDlgPopMenu::Popup(200, 150);
    step();
    press(205, 155);
    step();
    release(205, 155);
    EXPECT_FALSE(CDlgPopMenu::IsShow());
    EXPECT_EQ(popupCalls().size(), 2u);
}

TEST_P(PopMenu, AReleaseOverNoControlHidesTheMenu) {
    Widget* other = widget("button", "other", {600, 400, 80, 30});
    ASSERT_NE(other, nullptr);
    fillThree();
    CDlgPopMenu::Popup(100, 100);
    step();
    // A release that a control takes leaves the menu open.
    press(620, 410);
    release(620, 410);
    EXPECT_TRUE(CDlgPopMenu::IsShow());
    step();
    // A release where no control is hides it (the press happened elsewhere).
    CDlgPopMenu::Popup(100, 100);
    step();
    ASSERT_TRUE(CDlgPopMenu::IsShow());
    mouse(platform::WM_MOUSEMOVE, 0, 400, 500);
    release(400, 500);
    EXPECT_FALSE(CDlgPopMenu::IsShow());
    EXPECT_EQ(CDlgMgr::getInstance()->_pActivePopup, nullptr);
    EXPECT_TRUE(popupCalls().empty());
}

TEST_P(PopMenu, APressOverNoControlClosesTheMenuAndIsSpentOnIt) {
    fillThree();
    CDlgPopMenu::Popup(100, 100);
    step();
    ASSERT_TRUE(CDlgPopMenu::IsShow());
    // Straight at the view: the answer says whether the press was taken.
    EXPECT_TRUE(view->OnButtonDown(1, 400, 500));
    EXPECT_FALSE(CDlgPopMenu::IsShow());
    EXPECT_EQ(CDlgMgr::getInstance()->_pActivePopup, nullptr);
    // With nothing open the press goes on to the world.
    EXPECT_FALSE(view->OnButtonDown(1, 400, 500));
    step();
    EXPECT_TRUE(popupCalls().empty());
}

TEST_P(PopMenu, ResetEmptiesTheMenuAndPopupThenDoesNothing) {
    QePrompt prompt;
    prompt.addLine("first line\\nsecond line");
    CDlgPopMenu::Reset();
    CDlgPopMenu::SetOwner(&owner);
    CDlgPopMenu::AddMenuItem("tip", 1, false, false, &prompt);
    CDlgPopMenu::AddMenuItem("plain", 2, false, false, nullptr);
    std::vector<Widget*> buttons = entryButtons();
    ASSERT_EQ(buttons.size(), 2u);
    GUIPrompt shown;
    EXPECT_TRUE(menu()->createPromptInfo(buttons[0], shown));
    EXPECT_EQ(shown.getLines(), prompt.getLines());
    GUIPrompt none;
    EXPECT_FALSE(menu()->createPromptInfo(buttons[1], none));
    EXPECT_TRUE(none.getLines().empty());

    const size_t widgetsWithEntries = Widget::liveWidgetCount();
    CDlgPopMenu::Reset();
    EXPECT_TRUE(menu()->_mapEntries.empty());
    EXPECT_EQ(menu()->_nMenuWidth, 0);
    EXPECT_EQ(menu()->_pfnOwner, nullptr);
    EXPECT_EQ(Widget::liveWidgetCount(), widgetsWithEntries - 2) << "the entry buttons are destroyed";
    EXPECT_EQ(menu()->getCtrls().size(), 1u) << "only the root's record is left";
    CDlgPopMenu::Popup(100, 100);
    EXPECT_FALSE(CDlgPopMenu::IsShow());
}

TEST_P(PopMenu, ScriptsDriveTheMenuThroughTheClass) {
    registerPopMenuLua(L);
    run(R"(CDlgPopMenu.Reset()
CDlgPopMenu.AddMenuItem("one", 11, true, false)
CDlgPopMenu.AddMenuItem("three", 33, false, false)
CDlgPopMenu.SetLuaCallback(function(id) record("script " .. id) end)
CDlgPopMenu.Popup(300, 200))");
    EXPECT_EQ(menu()->_nMenuWidth, 50);
    EXPECT_TRUE(CDlgPopMenu::IsShow());
    step();
    press(310, 225);
    step();
    EXPECT_EQ(popupCalls(), (std::vector<std::string>{"script 33"}));
}

// --- the "popupmenu" control --------------------------------------------------------

class PopupControl : public PopMenu {
protected:
    GUI_popupmenu* makeMenu() {
        auto* m = dynamic_cast<GUI_popupmenu*>(widget("popupmenu", "menu", {100, 100, 200, 100}));
        EXPECT_NE(m, nullptr);
        return m;
    }
    static std::vector<std::string> captionsInUse(GUI_popupmenu* m) {
        std::vector<std::string> out;
        for (auto& item : m->getItems())
            if (item->isInUse()) out.push_back(item->getCaption());
        return out;
    }
};
INSTANTIATE_TEST_SUITE_P(Devices, PopupControl, ::testing::Values(false),
                         [](const auto&) { return std::string("OpenGL"); });

TEST_P(PopupControl, SizesAndSpacingAreCheckedAgainstTheMenu) {
    GUI_popupmenu* m = makeMenu();
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->setItemSize(-1, 20));
    EXPECT_FALSE(m->setItemSize(20, -1));
    EXPECT_TRUE(m->setItemSize(0, 0));
    ASSERT_TRUE(m->setSpacing(4, 6, 8));
    struct Row {
        int32_t spacing, top, third;
        bool accepted;
    };
    const Row rows[] = {{101, 0, 0, false}, {0, 101, 0, false}, {0, 0, 101, false},
                        {-1, 0, 0, false},  {100, 100, 100, true}, {0, 0, 0, true}};
    int32_t kept[3] = {4, 6, 8};
    for (const Row& row : rows) {
        EXPECT_EQ(m->setSpacing(row.spacing, row.top, row.third), row.accepted) << row.spacing << row.top << row.third;
        if (row.accepted) {
            kept[0] = row.spacing;
            kept[1] = row.top;
            kept[2] = row.third;
        }
        EXPECT_EQ(m->getSpacing(), kept[0]);
        EXPECT_EQ(m->getTopOffset(), kept[1]);
        EXPECT_EQ(m->getThirdOffset(), kept[2]);
    }
}

TEST_P(PopupControl, ItemsAreLaidOutByTheViewAndChosenOnThePress) {
    GUI_popupmenu* m = makeMenu();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->setItemSize(80, 20));
    ASSERT_TRUE(m->setSpacing(5, 10, 0));
    for (const char* text : {"A", "B", "C", "D"}) m->addItem(text);
    step();
    const auto& items = m->getItems();
    ASSERT_EQ(items.size(), 4u);
    // Centred: x = (200 - 80) / 2; rows 25 apart from 10; the fourth would
    // end at 105 > 100 and stays hidden.
    EXPECT_EQ(items[0]->getRect(), (GuiRect{60, 10, 80, 20}));
    EXPECT_EQ(items[1]->getRect(), (GuiRect{60, 35, 80, 20}));
    EXPECT_EQ(items[2]->getRect(), (GuiRect{60, 60, 80, 20}));
    EXPECT_TRUE(items[2]->isShown());
    EXPECT_FALSE(items[3]->isShown());

    // The item under a point: the row's first pixel belongs to the row
    // above, and points beside the centred column choose nothing.
    struct Hit {
        int32_t x, y, index;
    };
    for (const Hit& h : {Hit{60, 11, 0}, Hit{60, 10, -1}, Hit{100, 35, 0}, Hit{100, 36, 1}, Hit{139, 61, 2},
                         Hit{59, 40, -1}, Hit{140, 40, -1}})
        EXPECT_EQ(m->itemAt(h.x, h.y), h.index) << h.x << "," << h.y;

    events();
    ClickCounter clicks;
    auto* listener = new ClickListenerOf(&clicks, &ClickCounter::onClick);
    m->setClickListener(listener);
    listener->release();  // the menu holds it now
    press(100 + 70, 100 + 40);  // on the second item
    MenuEvents seen;
    for (auto& e : events())
        if (std::get<0>(e) == GUIEVENT_MOUSECLICK) seen.push_back(e);
    EXPECT_EQ(seen, (MenuEvents{{GUIEVENT_MOUSECLICK, "menu", 1}}));
    EXPECT_EQ(clicks.calls, 1);
    EXPECT_FALSE(m->isShown());
    EXPECT_EQ(m->getState(), kStateDisable);
    release(170, 140);
    m->setShow(true);
    EXPECT_EQ(m->getState(), kStateNormal);
    m->setClickListener(nullptr);
}

TEST_P(PopupControl, RemovedItemsAreHiddenAndReusedAtTheEnd) {
    GUI_popupmenu* m = makeMenu();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->setItemSize(80, 20));
    for (const char* text : {"A", "B", "C"}) m->addItem(text);
    GUI_button* b = m->getItems()[1].get();
    m->removeItem(1);
    EXPECT_EQ(m->getUsedCount(), 2);
    EXPECT_FALSE(b->isShown());
    EXPECT_EQ(captionsInUse(m), (std::vector<std::string>{"A", "C"}));
    m->removeItem(5);  // no such item
    EXPECT_EQ(m->getUsedCount(), 2);

    const size_t widgets = Widget::liveWidgetCount();
    m->addItem("D");
    EXPECT_EQ(Widget::liveWidgetCount(), widgets) << "the hidden button is reused";
    EXPECT_EQ(m->getItems().back().get(), b);
    EXPECT_EQ(captionsInUse(m), (std::vector<std::string>{"A", "C", "D"}));
    step();
    EXPECT_TRUE(b->isShown());
    EXPECT_EQ(b->getRect().y, 40) << "laid out third";

    m->clearItems();
    EXPECT_EQ(m->getUsedCount(), 0);
    EXPECT_EQ(m->getItems().size(), 3u);
    for (auto& item : m->getItems()) EXPECT_FALSE(item->isShown());
}

// Tab among edit boxes inside a menu, with real key messages: without a
// focus the menu on top gives it to its first tab stop; from there the
// manager moves it along the menu's children, past the item button, and
// selects the whole text of the box it lands on.
TEST_P(PopupControl, TabWalksTheEditBoxesInsideTheMenu) {
    GUI_popupmenu* m = makeMenu();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->setItemSize(80, 20));
    m->addItem("A");
    auto* one = dynamic_cast<GUI_edit*>(widget("edit", "one", {10, 40, 150, 20}, m));
    auto* two = dynamic_cast<GUI_edit*>(widget("edit", "two", {10, 70, 150, 20}, m));
    ASSERT_TRUE(one && two);
    one->setText("abc");
    two->setText("de");
    step();

    gui->setFocus(nullptr);
    key(platform::VK_TAB);
    EXPECT_EQ(gui->getFocusWidget(), one);
    key(platform::VK_TAB);
    EXPECT_EQ(gui->getFocusWidget(), two);
    EXPECT_EQ(selectionOf(two), (std::vector<int32_t>{0, 0, 0, 2}));
    key(platform::VK_TAB);
    EXPECT_EQ(gui->getFocusWidget(), one);
    EXPECT_EQ(selectionOf(one), (std::vector<int32_t>{0, 0, 0, 3}));
    EXPECT_TRUE(m->isShown());
    step();
    EXPECT_EQ(one->getCaption(), "abc") << "the Tab character is typed nowhere";
    EXPECT_EQ(two->getCaption(), "de");
}

}  // namespace
}  // namespace ferro::test
