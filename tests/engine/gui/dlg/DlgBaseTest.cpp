// The dialog base: layout arithmetic, controls made in code (names, reload,
// multi-instance lookup, deletion, relayout), Show with its sound and hook,
// layout files, prompts filled through Lua, and the interval timer.
#include <cstring>

#include "engine/gui/DlgTestSupport.h"
#include "engine/gui/popups/Prompt.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {
namespace {

using DlgBase = DlgFixture;

// Returns the counter inside a generated name, so a test can compare the order in which names were
// handed out. stoi reads the digits after the prefix and stops at the closing parenthesis that the
// check above it expects.
int32_t autoNumber(const std::string& name) {
    const std::string prefix = CDlgBase::kAutoIdPrefix;
    const size_t at = name.find(prefix);
    EXPECT_NE(at, std::string::npos) << name;
    EXPECT_EQ(name.back(), ')') << name;
    return std::stoi(name.substr(at + prefix.size()));
}

// --- layout arithmetic ------------------------------------------------------------

TEST(DlgCalcCtrlRect, AnchorsPercentagesAndWrapping) {
    // One row: the record's rect and its per-field alignment codes, the parent's width and height,
    // and the rect expected in parent coordinates.
    struct Case {
        GuiRect rect, align;
        int32_t pw, ph;
        GuiRect want;
    };
    // The first row, field by field against 800x600: x is 800/2 + 10 = 410, y is 600 - 20 = 580, w
    // is 800 - 30 = 770, and h is 5000 hundredths of a percent of 600 = 300. Bit 2 combines with
    // an anchor, so x = 2500 with code 5 gives 200 + 800 = 1000. In the wrapping row 3000000 * 800
    // overflows to -1894967296 before the division by 10000 gives -189496.
    const Case cases[] = {
        // The reference example.
        {{10, -20, -30, 5000}, {2, 1, 1, 4}, 800, 600, {410, 580, 770, 300}},
        // Anchors 0..3; a size takes only anchor 1.
        {{10, 10, 50, 40}, {0, 0, 0, 0}, 800, 600, {10, 10, 50, 40}},
        {{-60, -30, -100, -50}, {1, 1, 1, 1}, 800, 600, {740, 570, 700, 550}},
        {{-25, -10, 50, 20}, {2, 2, 2, 2}, 800, 600, {375, 290, 50, 20}},
        {{-25, -10, 50, 20}, {3, 3, 3, 3}, 800, 600, {375, 290, 50, 20}},
        // Half of an odd or negative parent is an arithmetic shift.
        {{0, 0, 0, 0}, {2, 2, 0, 0}, 801, -5, {400, -3, 0, 0}},
        // Bit 2: hundredths of a percent, truncated toward zero; with anchors.
        {{2500, 5000, 5000, 10000}, {4, 4, 4, 4}, 800, 600, {200, 300, 400, 600}},
        {{-1, -20, 1, 3}, {4, 4, 4, 4}, 800, 600, {0, -1, 0, 0}},
        {{2500, -5000, -2500, 0}, {5, 6, 5, 6}, 800, 600, {1000, 0, 600, 0}},
        // Values from files wrap like 32-bit arithmetic.
        {{3000000, 0, 0, 0}, {4, 0, 0, 0}, 800, 600, {-189496, 0, 0, 0}},
        {{INT32_MAX, 0, 0, 0}, {1, 0, 0, 0}, 800, 600, {INT32_MIN + 799, 0, 0, 0}},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, so the message has
    // to print the inputs that identify the row.
    for (const Case& c : cases) {
        EXPECT_EQ(CDlgBase::calcCtrlRect(c.rect, c.align, c.pw, c.ph), c.want)
            << "rect " << c.rect.x << "," << c.rect.y << "," << c.rect.w << "," << c.rect.h << " align " << c.align.x
            << "," << c.align.y << "," << c.align.w << "," << c.align.h;
    }
}

// --- controls in code -------------------------------------------------------------

TEST_F(DlgBase, AutomaticNamesRootAndParents) {
    RecordingDlg a("a"), b("b");
    // With a null id the control still needs a unique name, so createCtrl generates one;
    // autoNumber reads it back further down.
    DlgCtrl* rootA = a.createCtrl("window", "", nullptr, nullptr, {100, 50, 300, 200}, {}, nullptr, 3);
    ASSERT_NE(rootA, nullptr);
    EXPECT_EQ(a._pWindow.get(), rootA->widget.get());
    EXPECT_EQ(rootA->widget->getParent(), gui) << "a root made without a parent sits on the desktop";
    DlgCtrl* ok = a.createCtrl("button", "OK", "ok", "press", {-60, -30, 50, 20}, {1, 1, 0, 0}, nullptr, 3);
    ASSERT_NE(ok, nullptr);
    EXPECT_STREQ(ok->widget->getObjectName(), "ok");
    EXPECT_EQ(ok->widget->getParent(), a._pWindow.get()) << "no parent: the root";
    // x is 300 - 60 = 240 and y is 200 - 30 = 170, from the root's 300x200. Measured against the
    // 800x600 desktop, the same record would land at 740, 570.
    EXPECT_EQ(ok->widget->getRect(), (GuiRect{240, 170, 50, 20})) << "aligned against the root's size";
    EXPECT_EQ(ok->widget->getCaption(), "OK");
    EXPECT_EQ(ok->widget->getPrompt(), "press");
    EXPECT_EQ(CDlgBase::ownerOf(ok->widget.get()), &a);
    EXPECT_TRUE(ok->enable);
    // Another window without a parent, made once the dialog has a root. It must become a child of
    // that root and must not replace it.
    DlgCtrl* second = a.createCtrl("window", "", nullptr, nullptr, {0, 0, 10, 10}, {}, nullptr, 3);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(a._pWindow.get(), rootA->widget.get()) << "only the first window becomes the root";
    EXPECT_EQ(second->widget->getParent(), a._pWindow.get());

    DlgCtrl* rootB = b.createCtrl("window", "", nullptr, nullptr, {0, 0, 10, 10}, {}, nullptr, 3);
    // An empty id is treated like a null one and also gets a generated name.
    DlgCtrl* labelB = b.createCtrl("label", "", "", nullptr, {0, 0, 10, 10}, {}, nullptr, 3);
    ASSERT_TRUE(rootB && labelB);
    // One counter for the process: b's names follow a's and never repeat.
    const int32_t na1 = autoNumber(rootA->widget->getObjectName());
    // The four names are compared in creation order across both dialogs. A counter kept per dialog
    // would start again for b and break the second comparison.
    const int32_t na2 = autoNumber(second->widget->getObjectName());
    const int32_t nb1 = autoNumber(rootB->widget->getObjectName());
    const int32_t nb2 = autoNumber(labelB->widget->getObjectName());
    EXPECT_LT(na1, na2);
    EXPECT_LT(na2, nb1);
    EXPECT_LT(nb1, nb2);
    // rfind with position 0 tests for a leading prefix: without an id, nothing stands before the
    // generated part.
    EXPECT_EQ(std::string(rootA->widget->getObjectName()).rfind(CDlgBase::kAutoIdPrefix, 0), 0u);
    EXPECT_EQ(a.getCtrls().size(), 3u);
    EXPECT_EQ(b.getCtrls().size(), 2u);
}

// Widget names are shared between dialogs, so b cannot take a name that a control of a already
// holds. Both kinds of failure must return null and leave no record behind, since a record without
// a widget would be found by later lookups.
TEST_F(DlgBase, NoRecordWhenTheWidgetIsNotMade) {
    RecordingDlg a("a"), b("b");
    a.withRoot({0, 0, 200, 100});
    ASSERT_NE(a.createCtrl("button", "", "taken", nullptr, {0, 0, 10, 10}, {}, nullptr, 3), nullptr);
    const size_t before = b.getCtrls().size();
    EXPECT_EQ(b.createCtrl("nosuchtype", "", "x", nullptr, {0, 0, 10, 10}, {}, nullptr, 3), nullptr);
    EXPECT_EQ(b.createCtrl("button", "", "taken", nullptr, {0, 0, 10, 10}, {}, nullptr, 3), nullptr)
        << "the name belongs to another object";
    EXPECT_EQ(b.getCtrls().size(), before);
    EXPECT_EQ(b.findCtrl("taken"), nullptr);
}

// In reload mode createCtrl looks the id up first. A control of the same type is kept and updated
// with the new prompt, parent, rect and alignment, while its caption stays. A control of another
// type is destroyed and a new one takes over the id.
TEST_F(DlgBase, ReloadReusesSameTypeAndReplacesAnother) {
    RecordingDlg d("d");
    d.withRoot({0, 0, 400, 300});
    DlgCtrl* panel = d.createCtrl("window", "", "panel", nullptr, {200, 0, 200, 300}, {}, nullptr, 3);
    DlgCtrl* ok = d.createCtrl("button", "Keep", "ok", "old", {10, 10, 50, 20}, {}, nullptr, 3);
    DlgCtrl* lbl = d.createCtrl("label", "Text", "lbl", nullptr, {10, 40, 50, 20}, {}, nullptr, 3);
    ASSERT_TRUE(panel && ok && lbl);
    Widget* okWidget = ok->widget.get();
    // The handle is kept instead of the pointer because this widget is about to be destroyed;
    // fromHandle can then be asked about it without touching freed memory.
    const uint32_t oldLabel = lbl->widget->getHandle();

    // Set by hand here to reach the merge path of createCtrl without reading a layout file.
    d._bReload = true;
    DlgCtrl* again = d.createCtrl("button", "Other", "ok", "new", {-60, 5, 40, 30}, {1, 0, 0, 0},
                                  dynamic_cast<Container*>(panel->widget.get()), 3);
    ASSERT_EQ(again, ok);
    EXPECT_EQ(again->widget.get(), okWidget) << "same id and type: the control stays";
    EXPECT_EQ(okWidget->getCaption(), "Keep") << "a reused control keeps its caption";
    EXPECT_EQ(okWidget->getPrompt(), "new");
    EXPECT_EQ(okWidget->getParent(), panel->widget.get()) << "moved to the new parent";
    // x is 200 - 60 = 140, measured against the new parent panel's width. Against the 400 wide
    // root it would be 340, so this also shows that the move comes before the alignment.
    EXPECT_EQ(okWidget->getRect(), (GuiRect{140, 5, 40, 30}));
    EXPECT_EQ(again->rect, (GuiRect{-60, 5, 40, 30}));
    EXPECT_EQ(again->align, (GuiRect{1, 0, 0, 0}));

    DlgCtrl* replaced = d.createCtrl("checkbox", "", "lbl", nullptr, {10, 40, 20, 20}, {}, nullptr, 3);
    ASSERT_NE(replaced, nullptr);
    EXPECT_STREQ(replaced->widget->getClassName(), "GUI_checkbox");
    EXPECT_EQ(Widget::fromHandle(oldLabel), nullptr) << "the control of the old type is destroyed";
    // The replacement must take over the record's key, leaving neither a stale entry nor a second
    // one.
    EXPECT_EQ(d.getCtrls().count("lbl"), 1u);
    d._bReload = false;
}

// A reloaded layout that names a window again inside itself (the window or
// one of its own children as the new parent) leaves that element out instead
// of making the tree a loop; the window stays where it was.
TEST_F(DlgBase, ReloadRefusesToPlaceAWindowInsideItself) {
    RecordingDlg d("d");
    d.withRoot({0, 0, 400, 300});
    DlgCtrl* outer = d.createCtrl("window", "", "outer", nullptr, {0, 0, 200, 200}, {}, nullptr, 3);
    ASSERT_NE(outer, nullptr);
    auto* outerWidget = dynamic_cast<Container*>(outer->widget.get());
    ASSERT_NE(outerWidget, nullptr);
    DlgCtrl* inner = d.createCtrl("window", "", "inner", nullptr, {5, 5, 50, 50}, {}, outerWidget, 3);
    ASSERT_NE(inner, nullptr);
    auto* innerWidget = dynamic_cast<Container*>(inner->widget.get());
    // Remembered so that the loop can check that a refused placement leaves outer attached where
    // it was.
    Container* root = outerWidget->getParent();

    d._bReload = true;
    ScopedLogCapture log;
    // Covers the indirect loop (outer into its child) and the direct one (outer into itself). Each
    // pass must be refused and logged once, hence the count of 2 after the loop.
    for (Container* into : {innerWidget, outerWidget}) {
        SCOPED_TRACE(into == innerWidget ? "inside its child" : "inside itself");
        EXPECT_EQ(d.createCtrl("window", "", "outer", nullptr, {0, 0, 10, 10}, {}, into, 3), nullptr);
        EXPECT_EQ(outerWidget->getParent(), root);
        EXPECT_EQ(innerWidget->getParent(), outerWidget);
    }
    EXPECT_EQ(log.count("control \"outer\" is named again inside itself; that element is left out."), 2);
    d._bReload = false;
}

// A multi-instance dialog adds the generated part to each id, so several copies can use the same
// ids. Lookup by plain id must then match the whole id before the prefix and not just the first
// characters.
TEST_F(DlgBase, MultiInstanceNamesAndLookup) {
    RecordingDlg d("d");
    // Has to be set before any control is made, because the widget's name is put together in
    // createCtrl.
    d._bMultiInstance = true;
    d.withRoot({0, 0, 400, 300});
    DlgCtrl* ok = d.createCtrl("button", "", "ok", nullptr, {0, 0, 10, 10}, {}, nullptr, 3);
    DlgCtrl* ok2 = d.createCtrl("button", "", "ok2", nullptr, {0, 0, 10, 10}, {}, nullptr, 3);
    ASSERT_TRUE(ok && ok2);
    const std::string okName = ok->widget->getObjectName();
    const std::string ok2Name = ok2->widget->getObjectName();
    EXPECT_EQ(okName.rfind(std::string("ok") + CDlgBase::kAutoIdPrefix, 0), 0u) << okName;
    EXPECT_EQ(ok2Name.rfind(std::string("ok2") + CDlgBase::kAutoIdPrefix, 0), 0u) << ok2Name;
    // With the names in this order, a search that took the first name beginning with "ok" would
    // return ok2. If the order ever changed, the lookups below would no longer exercise that case,
    // so the test stops here.
    ASSERT_LT(ok2Name, okName) << "the case that matters: \"ok2...\" sorts first";
    EXPECT_EQ(d.findCtrl("ok"), ok);
    EXPECT_EQ(d.findCtrl("ok2"), ok2);
    EXPECT_EQ(d.findCtrl(okName.c_str()), ok) << "a full name still finds its record";
    EXPECT_EQ(d.GetDlgCtrl("ok"), ok->widget.get());

    // Reload looks the id up the same way.
    d._bReload = true;
    // Getting the same record back proves that the reload matched the short id; otherwise a second
    // button with a new number would have been made.
    EXPECT_EQ(d.createCtrl("button", "", "ok", nullptr, {5, 5, 10, 10}, {}, nullptr, 3), ok);
    d._bReload = false;

    ScopedLogCapture log;
    EXPECT_EQ(d.GetDlgCtrl("missing"), nullptr);
    EXPECT_EQ(log.count("[CDlgBase::GetDlgCtrl] can't find missing.\r\n"), 1);
}

TEST_F(DlgBase, DelCtrlOfOwnAndForeignWidgets) {
    RecordingDlg d("d");
    d.withRoot({0, 0, 400, 300});
    DlgCtrl* ok = d.createCtrl("button", "", "ok", nullptr, {0, 0, 10, 10}, {}, nullptr, 3);
    ASSERT_NE(ok, nullptr);
    // Read before DelCtrl, since the record that ok points to goes away together with the widget.
    const uint32_t okHandle = ok->widget->getHandle();
    EXPECT_TRUE(d.DelCtrl(ok->widget.get()));
    EXPECT_EQ(d.findCtrl("ok"), nullptr);
    EXPECT_EQ(Widget::fromHandle(okHandle), nullptr);

    Widget* foreign = gui->createWidget("button", "foreign", "", nullptr, GuiRect{0, 0, 10, 10}, 3);
    ASSERT_NE(foreign, nullptr);
    const uint32_t foreignHandle = foreign->getHandle();
    // The result tells whether the widget had a record in this dialog, not whether it was
    // destroyed. A caller must not go on using the pointer after a false result.
    EXPECT_FALSE(d.DelCtrl(foreign));
    EXPECT_EQ(Widget::fromHandle(foreignHandle), nullptr) << "a foreign widget is destroyed all the same";
    // What is left is the root's record: the button's was removed and the foreign widget never had
    // one.
    EXPECT_EQ(d.getCtrls().size(), 1u);
}

// A widget can outlive its dialog when someone holds a reference to it, so the dialog's
// destruction must clear the owner link on each of its controls. Otherwise ownerOf would hand out
// a dangling pointer.
TEST_F(DlgBase, HeldControlsForgetTheirDeletedDialog) {
    auto* d = new RecordingDlg("d");
    // Made before the root: it sits on the desktop, outside the root's tree.
    DlgCtrl* early = d->createCtrl("button", "", "early", nullptr, {0, 0, 10, 10}, {}, nullptr, 3);
    d->withRoot({0, 0, 100, 100});
    DlgCtrl* inside = d->createCtrl("button", "", "inside", nullptr, {0, 0, 10, 10}, {}, nullptr, 3);
    ASSERT_TRUE(early && inside);
    EXPECT_EQ(early->widget->getParent(), gui);
    // These references keep both widgets alive past the delete, which makes it valid to ask for
    // their owner and parent afterwards.
    WidgetRef heldEarly = early->widget, heldInside = inside->widget;
    delete d;
    EXPECT_EQ(CDlgBase::ownerOf(heldEarly.get()), nullptr);
    EXPECT_EQ(CDlgBase::ownerOf(heldInside.get()), nullptr);
    EXPECT_EQ(heldEarly->getParent(), nullptr) << "destroyed: out of the tree";
}

TEST_F(DlgBase, OnResizeFollowsTheManagersSize) {
    RecordingDlg d("d");
    DlgCtrl* root = d.createCtrl("window", "", "root", nullptr, {-150, -100, 300, 200}, {2, 2, 0, 0}, nullptr, 3);
    DlgCtrl* panel = d.createCtrl("window", "", "panel", nullptr, {10, 10, -20, -20}, {0, 0, 1, 1}, nullptr, 3);
    DlgCtrl* corner = d.createCtrl("button", "", "corner", nullptr, {-30, -30, 20, 20}, {1, 1, 0, 0},
                                   dynamic_cast<Container*>(panel->widget.get()), 3);
    ASSERT_TRUE(root && panel && corner);
    // Centred on the 800x600 desktop: 400 - 150 = 250 and 300 - 100 = 200.
    EXPECT_EQ(root->widget->getRect(), (GuiRect{250, 200, 300, 200}));

    gui->setRect(0, 0, 1024, 768);
    // The record is edited directly; the widget does not follow until OnResize recomputes it from
    // rect and align.
    root->rect = GuiRect{10, 10, -20, -20};
    root->align = GuiRect{0, 0, 1, 1};
    d.OnResize(true);
    // Sizes pass down level by level: the root gets 1024 - 20 = 1004 by 748, the panel 1004 - 20 =
    // 984 by 728, and the corner button sits at 984 - 30 = 954, 728 - 30 = 698. A parent must
    // therefore be laid out before its children.
    EXPECT_EQ(root->widget->getRect(), (GuiRect{10, 10, 1004, 748}));
    EXPECT_EQ(panel->widget->getRect(), (GuiRect{10, 10, 984, 728}));
    EXPECT_EQ(corner->widget->getRect(), (GuiRect{954, 698, 20, 20})) << "nested windows are laid out too";

    // moveAlso false: the root keeps its place and takes only the size.
    gui->setRect(0, 0, 800, 600);
    // The new x and y of 300 must be ignored by the next call, while the size becomes 800 - 40 =
    // 760 by 600 - 40 = 560.
    root->rect = GuiRect{300, 300, -40, -40};
    d.OnResize(false);
    EXPECT_EQ(root->widget->getRect(), (GuiRect{10, 10, 760, 560}));
}

TEST_F(DlgBase, RecordOperations) {
    RecordingDlg d("d");
    d.withRoot({0, 0, 200, 100});
    DlgCtrl* icon = d.createCtrl("button", "", "icon", nullptr, {-40, 10, 32, 32}, {1, 0, 0, 0}, nullptr, 3);
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(d.SetCtrlImage("nothing", "/data/a.png", 1, 2, 3, 4));
    // Without a render device the record still keeps the image.
    EXPECT_TRUE(d.SetCtrlImage("icon", "/data/a.png", 1, 2, 3, 4));
    EXPECT_EQ(icon->image, "/data/a.png");
    EXPECT_EQ(icon->imageRect[3], 4.0f);

    // Moves the widget behind the record's back, so that ResetCtrlRect has something to restore
    // from the stored rect and alignment.
    icon->widget->setRect(0, 0, 1, 1);
    EXPECT_EQ(d.ResetCtrlRect("icon", false), icon);
    EXPECT_EQ(icon->widget->getRect(), (GuiRect{0, 0, 32, 32})) << "size only";
    EXPECT_EQ(d.ResetCtrlRect("icon", true), icon);
    // x is the root's width of 200 minus 40. The size-only call before it left x and y at 0.
    EXPECT_EQ(icon->widget->getRect(), (GuiRect{160, 10, 32, 32}));
    EXPECT_EQ(d.ResetCtrlRect("nothing", true), nullptr);

    RecordingDlg other("o");
    other.withRoot({0, 0, 10, 10});
    d.BringToTop();
    EXPECT_EQ(gui->getTopChild(), d._pWindow.get());
    // Hidden without sound. After this, d's BringToTop must leave the other dialog on top.
    d.Show(false, false);
    other.BringToTop();
    d.BringToTop();
    EXPECT_EQ(gui->getTopChild(), other._pWindow.get()) << "a hidden dialog is not brought forward";
}

TEST_F(DlgBase, ShowPlaysSoundsOnlyOnChangeAndCallsTheHideHook) {
    kernel::LuaManager* lua = kernel::l3Kernel_GetLuaManager();
    ASSERT_TRUE(lua->DoString("hides = 0 function onHide() hides = hides + 1 end function badHide() error('boom') end"));
    RecordingDlg d("d");
    // The root starts out hidden, so the first Show(true) is a real change.
    d.withRoot({0, 0, 100, 100}, false);
    d.SetOnShowFalse(lua->getGlobal()["onHide"]);
    // Reads the Lua global afresh at each call, so it reflects every run of the hook so far.
    auto hides = [&] { return luabind::object_cast<int>(lua->getGlobal()["hides"]); };

    d.Show(true);
    EXPECT_TRUE(d.IsShow());
    d.Show(true);
    // Sound 6 goes with showing and 7 with hiding; the second Show(true) must not add another 6.
    EXPECT_EQ(sounds(), (std::vector<int32_t>{6})) << "showing a shown dialog does nothing";
    d.Show(false);
    d.Show(false);
    EXPECT_EQ(sounds(), (std::vector<int32_t>{6, 7}));
    EXPECT_EQ(hides(), 1) << "hiding a hidden dialog runs no hook";
    d.Show(true, false);
    d.Show(false, false);
    EXPECT_EQ(sounds(), (std::vector<int32_t>{6, 7})) << "without sound";
    // Muting the sound does not mute the hook: the silent hide raised the count from 1 to 2.
    EXPECT_EQ(hides(), 2);

    // A failing hook is logged; the dialog hides all the same.
    d.SetOnShowFalse(lua->getGlobal()["badHide"]);
    ScopedLogCapture log;
    d.Show(true, false);
    lua_State* L = lua->state();
    // The stack height is compared after the failing hook, because an error message left on the
    // Lua stack would pile up with every hide.
    const int top = lua_gettop(L);
    d.Show(false, false);
    EXPECT_FALSE(d.IsShow());
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(log.count("[LUA]error occurred when call CDlgBase::onShowFalse"), 1);
    // An empty object takes the hook away again and drops the dialog's hold on the Lua function.
    d.SetOnShowFalse(luabind::object());
}

TEST_F(DlgBase, VirtualCreateRegistersAndSetsTopMost) {
    // Made on the heap because DestroyDlg further down disposes of it; the test must not delete it
    // as well.
    auto* d = new RecordingDlg("d");
    d->withRoot({0, 0, 100, 100}, false);
    EXPECT_TRUE(d->Create(true, true));
    EXPECT_TRUE(d->_bModal);
    EXPECT_TRUE(d->IsShow());
    EXPECT_TRUE(d->_pWindow->wantsTop());
    CDlgMgr* manager = CDlgMgr::getInstance();
    // A modal dialog goes on its own list, unlike the dialogs loaded from layout files below,
    // which are counted on _listNormal.
    ASSERT_EQ(manager->_listModal.size(), 1u);
    EXPECT_EQ(manager->_listModal.front(), d);
    manager->DestroyDlg(d);
    EXPECT_TRUE(manager->_listModal.empty());
    // A null dialog must be accepted; the check is simply that the call returns.
    manager->DestroyDlg(nullptr);
}

// setPosition has to write the place into the record as well as the widget, and zero the
// alignment. If the centre anchors stayed, the relayout would read 30, 40 as offsets and put the
// root at 430, 340.
TEST_F(DlgBase, SetPositionClearsTheRootsAlignment) {
    RecordingDlg d("d");
    DlgCtrl* root = d.createCtrl("window", "", "root", nullptr, {-50, -50, 100, 100}, {2, 2, 0, 0}, nullptr, 3);
    ASSERT_NE(root, nullptr);
    d.setPosition(30, 40);
    EXPECT_EQ(root->widget->getRect(), (GuiRect{30, 40, 100, 100}));
    EXPECT_EQ(root->rect, (GuiRect{30, 40, 100, 100}));
    EXPECT_EQ(root->align, GuiRect{});
    d.OnResize(true);
    EXPECT_EQ(root->widget->getRect(), (GuiRect{30, 40, 100, 100})) << "the place survives a relayout";
}

// --- layout files -----------------------------------------------------------------

using DlgLayoutFiles = DataMountDlgFixture;

// Notes the current directory while the layout is read.
class FolderDlg : public RecordingDlg {
public:
    FolderDlg() : RecordingDlg("f") {}
    void onXmlLoad(TiXmlElement* root) override {
        char folder[512] = {0};
        kernel::l3Kernel_GetCurrentDirectory(folder, sizeof folder);
        seenFolder = folder;
        // The base version must still run: it makes the "xml" entry that the load test looks for
        // in dialogCalls.
        RecordingDlg::onXmlLoad(root);
    }
    std::string seenFolder;
};

TEST_F(DlgLayoutFiles, LoadOrderFailuresAndReload) {
    host_.write("gui/ok.xml", "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<window version=\"1\" alwayshow=\"1\" />");
    host_.write("gui/noroot.xml", "<dialog version=\"1\" />");
    host_.write("gui/broken.xml", "<window <<< not xml");
    ScopedLogCapture log;

    // The dialogs whose load fails can be plain locals, since a failed load leaves nothing
    // registered that could point to them later.
    RecordingDlg missing("m");
    EXPECT_FALSE(missing.load("/data/gui/none.xml", false));
    EXPECT_EQ(log.count("[CDlgBase::load]open /data/gui/none.xml failed\n"), 1);
    RecordingDlg noRoot("n");
    EXPECT_FALSE(noRoot.load("/data/gui/noroot.xml", false));
    EXPECT_EQ(log.count("[CDlgBase::load]/data/gui/noroot.xml. no root window element\n"), 1);
    RecordingDlg broken("b");
    EXPECT_FALSE(broken.load("/data/gui/broken.xml", false));
    EXPECT_EQ(CDlgMgr::getInstance()->_listNormal.size(), 0u) << "failed loads register nothing";

    // On the heap, because a successful load registers the dialog with the manager, which then
    // refers to it.
    auto* d = new FolderDlg;
    char before[512] = {0};
    kernel::l3Kernel_GetCurrentDirectory(before, sizeof before);
    ASSERT_TRUE(d->load("/data/gui/ok.xml", false));
    EXPECT_TRUE(d->_bAlwaysShow);
    EXPECT_EQ(d->_sFileName, "/data/gui/ok.xml");
    // onXmlLoad before the dialog is registered, onInitDlg after.
    EXPECT_EQ(dialogCalls(), (std::vector<std::string>{"f xml 0", "f init 1"}));
    // During onXmlLoad the current directory is the layout file's own folder; load must switch
    // back before it returns, as the comparison with before checks.
    EXPECT_NE(d->seenFolder.find("gui"), std::string::npos) << d->seenFolder;
    char after[512] = {0};
    kernel::l3Kernel_GetCurrentDirectory(after, sizeof after);
    EXPECT_STREQ(after, before) << "the current directory comes back";

    // A reload merges: no hooks, no second registration, the flag cleared.
    dialogCalls().clear();
    ASSERT_TRUE(d->load("/data/gui/ok.xml", true));
    EXPECT_TRUE(dialogCalls().empty());
    EXPECT_FALSE(d->_bReload);
    EXPECT_EQ(CDlgMgr::getInstance()->_listNormal.size(), 1u);
}

// Windows nested `levels` deep, the root included.
std::string nestedLayout(int levels) {
    // The root counts as the first level, so the loops start at 1: for 3 levels the text has the
    // root plus two opening and two closing inner tags.
    std::string text = "<window version=\"1\">";
    for (int i = 1; i < levels; ++i) text += "<window>";
    for (int i = 1; i < levels; ++i) text += "</window>";
    return text + "</window>";
}

TEST_F(DlgLayoutFiles, NestingPastTheLimitIsRefusedBeforeAnythingIsBuilt) {
    // One level past the limit, and far past it (parsing and building
    // recurse per level).
    for (int levels : {CDlgBase::kMaxLayoutNesting + 1, 15000}) {
        SCOPED_TRACE(levels);
        host_.write("gui/deep.xml", nestedLayout(levels));
        // Taken before the load so that any widget built and left behind by a refused layout shows
        // up as a difference.
        const size_t widgets = Widget::liveWidgetCount();
        ScopedLogCapture log;
        RecordingDlg deep("d");
        EXPECT_FALSE(deep.load("/data/gui/deep.xml", false));
        EXPECT_TRUE(deep._mapCtrl.empty());
        EXPECT_EQ(Widget::liveWidgetCount(), widgets);
        EXPECT_EQ(log.count("[CDlgBase::load]/data/gui/deep.xml nests elements deeper than 64 levels; refused.\r\n"),
                  1);
        // The refusal is the single line logged, so no other step of the load reported anything
        // for this file.
        EXPECT_EQ(log.lines.size(), 1u);
    }
    EXPECT_EQ(CDlgMgr::getInstance()->_listNormal.size(), 0u);
}

// --- prompts from the dialog ------------------------------------------------------

class DlgPromptInfo : public DlgFixture {
protected:
    void SetUp() override {
        DlgFixture::SetUp();
        // SetUp runs for each test, but the classes are registered once per process. This relies
        // on the Lua manager keeping the same state: a state created later would lack both
        // classes.
        static const bool bound = [] {
            lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
            luabind::module(L)[(luabind::class_<CDlgBase>("CDlgBase"),
                                luabind::class_<QePrompt>("GUIPrompt").def("add", &QePrompt::addLine))];
            return true;
        }();
        (void)bound;
        // Hands the control to Lua as its numeric handle, which the test can read back and compare
        // without binding a widget class.
        setPromptWidgetToLua([](lua_State* L, Widget* w) { return luabind::object(L, double(w->getHandle())); });
    }
    void TearDown() override {
        // The handle maker and the Lua function both outlive the fixture object, so they are reset
        // here, before the base TearDown, to keep other tests from seeing them.
        setPromptWidgetToLua(nullptr);
        run("lua_createPromptInfo = nil");
        DlgFixture::TearDown();
    }
    // ASSERT_TRUE needs a function that returns void. A failing chunk marks the test as failed but
    // returns only from run, so the caller carries on.
    static void run(const char* chunk) { ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(chunk)); }
};

// createPromptInfo uses the control's own prompt text when there is one and otherwise asks
// lua_createPromptInfo. A null widget, a missing function, a false or non-boolean result and a Lua
// error must each give no prompt.
TEST_F(DlgPromptInfo, PromptTextThenLuaFunction) {
    RecordingDlg d("d");
    d.withRoot({0, 0, 400, 300});
    // The text holds a backslash and an n, not a newline; the prompt still has to be split into
    // two lines at that pair.
    DlgCtrl* ok = d.createCtrl("button", "", "ok", "first\\nsecond", {0, 0, 10, 10}, {}, nullptr, 3);
    DlgCtrl* plain = d.createCtrl("button", "", "plain", nullptr, {0, 0, 10, 10}, {}, nullptr, 3);
    ASSERT_TRUE(ok && plain);
    QePrompt prompt;
    EXPECT_FALSE(d.createPromptInfo(nullptr, prompt));
    ASSERT_TRUE(d.createPromptInfo(ok->widget.get(), prompt));
    ASSERT_EQ(prompt.getLines().size(), 2u);
    EXPECT_EQ(prompt.getLines()[1].text, u"second");

    lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
    const int top = lua_gettop(L);
    ScopedLogCapture log;
    prompt.clear();
    EXPECT_FALSE(d.createPromptInfo(plain->widget.get(), prompt)) << "no function: silently no prompt";
    EXPECT_EQ(log.lines.size(), 0u);

    // Here Lua itself turns the escape into a real newline, so addLine must split on that as well.
    // The function also stores the widget argument in seen for the check below.
    run("function lua_createPromptInfo(dlg, w, p) seen = w p:add('from lua\\ntwo') return true end");
    ASSERT_TRUE(d.createPromptInfo(plain->widget.get(), prompt));
    ASSERT_EQ(prompt.getLines().size(), 2u);
    EXPECT_EQ(prompt.getLines()[0].text, u"from lua");
    EXPECT_EQ(luabind::object_cast<double>(kernel::l3Kernel_GetLuaManager()->getGlobal()["seen"]),
              double(plain->widget->getHandle()))
        << "the control reaches Lua through the installed handle maker";

    // A null logged means that the case must stay silent.
    struct Case {
        const char* chunk;
        const char* logged;
    };
    // A false result is a normal "no prompt" and is not logged. The number 5 and a missing result
    // are not booleans and are reported, even though Lua would count 5 as true.
    const Case failing[] = {
        {"function lua_createPromptInfo() return false end", nullptr},
        {"function lua_createPromptInfo() return 5 end",
         "[CDlgBase::createPromptInfo]: lua_createPromptInfo() return not bool!\r\n"},
        {"function lua_createPromptInfo() end",
         "[CDlgBase::createPromptInfo]: lua_createPromptInfo() return not bool!\r\n"},
        {"function lua_createPromptInfo() error('bad prompt') end",
         "[LUA]error occurred when call CDlgBase::createPromptInfo"},
    };
    for (const Case& c : failing) {
        // Cleared for each case, so that the count of 1 and the check for silence refer to this
        // call alone.
        log.lines.clear();
        run(c.chunk);
        EXPECT_FALSE(d.createPromptInfo(plain->widget.get(), prompt)) << c.chunk;
        if (c.logged)
            EXPECT_EQ(log.count(c.logged), 1) << c.chunk;
        else
            EXPECT_TRUE(log.lines.empty()) << c.chunk;
        // Each way out, the Lua error included, must leave the stack as it was found.
        EXPECT_EQ(lua_gettop(L), top) << c.chunk;
    }
}

// --- the interval timer -----------------------------------------------------------

TEST(DlgIntervalTimer, BoundaryRestartAndWrap) {
    struct Step {
        uint32_t now;
        bool elapsed;
    };
    struct Case {
        uint32_t start, interval;
        std::vector<Step> steps;
    };
    // In the second case the unsigned difference 0x25 - 0xFFFFFFC0 is 101, so the timer fires
    // although now is the smaller number. Comparing now with start + interval would already fire
    // at 0xFFFFFFFF.
    const Case cases[] = {
        {1000, 100, {{1100, false}, {1101, true}, {1150, false}, {1201, false}, {1202, true}}},
        // Across the 32-bit wrap: 0xFFFFFFC0 + 100 is 0x24.
        {0xFFFFFFC0u, 100, {{0xFFFFFFFFu, false}, {0x24, false}, {0x25, true}, {0x89, false}, {0x8A, true}}},
    };
    for (const Case& c : cases) {
        IntervalTimer timer;
        timer.set(c.interval, c.start);
        for (const Step& s : c.steps) EXPECT_EQ(timer.isElapsed(s.now), s.elapsed) << c.start << " at " << s.now;
    }
}

// Without a time argument, set and isElapsed both read the kernel clock, which the fixture drives
// through now_. The limit is as strict as above: 5050 is not yet elapsed, 5051 is, and last moves
// to 5051.
TEST_F(DlgBase, IntervalTimerReadsTheKernelClockForZero) {
    IntervalTimer timer;
    now_ = 5000;
    timer.set(50);
    EXPECT_EQ(timer.last, 5000u);
    now_ = 5050;
    EXPECT_FALSE(timer.isElapsed());
    now_ = 5051;
    EXPECT_TRUE(timer.isElapsed());
    EXPECT_EQ(timer.last, 5051u);
}

}  // namespace
}  // namespace ferro::test
