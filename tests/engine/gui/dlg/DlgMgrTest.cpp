// The dialog manager: key routing, Escape, relayout, hiding with sounds,
// deleting dialogs without leaving entries behind; the singleton registry;
// the row stack.
#include "engine/gui/DlgTestSupport.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/scene/view/ViewSeams.h"

namespace ferro::test {
namespace {

using DlgMgr = DlgFixture;

// A dialog made with new, with a root window, registered as asked.
RecordingDlg* dialog(const char* tag, bool modal, bool shown, int32_t keyAnswer = 0, int32_t layer = 3) {
    // The tests keep plain pointers to these dialogs without having to free them: destroyAll() and
    // destroyShownModal() delete what the manager lists. A pointer is dead after such a call, so
    // each test reads its dialogs before it.
    auto* d = new RecordingDlg(tag, keyAnswer);
    d->withRoot({10, 10, 100, 100}, shown, layer);
    // The flag and the list are set from the same argument so that they agree: addDialog() puts
    // the dialog in _listModal when it is true and in _listNormal when it is false.
    d->_bModal = modal;
    CDlgMgr::getInstance()->addDialog(d, modal);
    return d;
}

TEST_F(DlgMgr, KeyRouting) {
    struct DialogSetup {
        const char* tag;
        bool modal, shown;
        int32_t answer;
        // Set to false for one normal dialog, n1, whose missing entry in the expected calls shows
        // that a dialog can decline keys before its handler is reached.
        bool acceptKeys;
    };
    struct Case {
        const char* name;
        std::vector<DialogSetup> dialogs;
        int32_t result;
        std::vector<std::string> calls;
    };
    // The expected calls also fix the order of each walk. Modal dialogs are asked from the last
    // added to the first, normal ones from the first added to the last. In the first case both
    // modal dialogs answer 0 and the result is still 2; it cannot come from n, whose call would
    // have been recorded. In the third, n2 answers 0 and the walk goes on, n3 answers 2 and ends
    // it, so n4 is not asked.
    const Case cases[] = {
        {"shown modal dialogs take every key, newest first, even unhandled",
         {{"m1", true, true, 0, true}, {"n", false, true, 2, true}, {"m2", true, true, 0, true}},
         2,
         {"m2 down 9", "m1 down 9"}},
        {"a modal answer ends the walk",
         {{"m1", true, true, 0, true}, {"m2", true, true, 5, true}},
         5,
         {"m2 down 9"}},
        {"hidden modal dialogs let normal ones have the key",
         {{"m", true, false, 2, true}, {"n1", false, true, 0, false}, {"n2", false, true, 0, true},
          {"n3", false, true, 2, true}, {"n4", false, true, 2, true}},
         2,
         {"n2 down 9", "n3 down 9"}},
        {"nothing shown takes nothing", {{"m", true, false, 2, true}, {"n", false, false, 2, true}}, 0, {}},
    };
    for (const Case& c : cases) {
        for (const DialogSetup& s : c.dialogs) dialog(s.tag, s.modal, s.shown, s.answer)->_bAcceptKeys = s.acceptKeys;
        // Cleared after the set-up, so that the comparison below sees just the calls made by the
        // key.
        dialogCalls().clear();
        EXPECT_EQ(CDlgMgr::getInstance()->ProcessKeyDown(9), c.result) << c.name;
        EXPECT_EQ(dialogCalls(), c.calls) << c.name;
        // Empties both lists before the next case; a shown modal dialog left over from this one
        // would take the next case's key.
        CDlgMgr::getInstance()->destroyAll();
    }

    // Key up walks the same way; the view's entries report a taken key.
    dialog("m", true, true, 0);
    dialogCalls().clear();
    ASSERT_NE(viewSeams().dialogKeyUp, nullptr);
    // The dialog answers 0, yet both entries report true, because a shown modal dialog takes the
    // key whether or not it handles it.
    EXPECT_TRUE(viewSeams().dialogKeyUp(4));
    EXPECT_TRUE(viewSeams().dialogKeyDown(4));
    EXPECT_EQ(dialogCalls(), (std::vector<std::string>{"m up 4", "m down 4"}));

    // A hidden desktop takes no key at all.
    dialogCalls().clear();
    // The dialog itself is still shown and modal here, so the 0 below can come only from the
    // hidden root of the screen.
    gui->setShow(false);
    EXPECT_EQ(CDlgMgr::getInstance()->ProcessKeyDown(4), 0);
    EXPECT_TRUE(dialogCalls().empty());
    gui->setShow(true);
}

// Layer decides first, then age, with the newest in front. Of the layer 5 dialogs b is newer but
// always shown, so c closes first; on layer 3 the later d goes before a. The dialog on layer 6 is
// in front of them all but hidden, so it is passed over.
TEST_F(DlgMgr, EscapeClosesFrontMostClosableByLayer) {
    RecordingDlg* a = dialog("a", false, true, 0, 3);
    RecordingDlg* d = dialog("d", false, true, 0, 3);
    RecordingDlg* c = dialog("c", false, true, 0, 5);
    RecordingDlg* b = dialog("b", false, true, 0, 5);
    b->_bAlwaysShow = true;
    RecordingDlg* hidden = dialog("h", false, false, 0, 6);
    CDlgMgr* manager = CDlgMgr::getInstance();
    std::vector<std::string> closed;
    // Three dialogs can be closed, so the fourth call has to find nothing and return false
    // although b is still on the screen.
    for (int i = 0; i < 4; ++i) {
        dialogCalls().clear();
        const bool any = manager->closeTopDialog();
        closed.push_back(any ? dialogCalls().at(0) : "none");
    }
    EXPECT_EQ(closed, (std::vector<std::string>{"c escape", "d escape", "a escape", "none"}));
    EXPECT_TRUE(b->IsShow()) << "alwayshow dialogs stay";
    EXPECT_FALSE(a->IsShow() || c->IsShow() || d->IsShow() || hidden->IsShow());
    EXPECT_EQ(sounds(), (std::vector<int32_t>{7, 7, 7}));
}

TEST_F(DlgMgr, RelayoutAllAndHideAll) {
    RecordingDlg* m = dialog("m", true, true);
    RecordingDlg* n = dialog("n", false, true);
    RecordingDlg* h = dialog("h", false, false);
    // Neither walk below may assume a root window: this dialog is listed like the others but has
    // nothing to move or hide.
    auto* bare = new RecordingDlg("bare");  // no root window
    CDlgMgr* manager = CDlgMgr::getInstance();
    manager->addDialog(bare, false);
    for (RecordingDlg* x : {m, n}) {
        // The root window has a control record of its own, found by its object name. The test
        // changes the record and leaves the widget alone, so the window moves only once a relayout
        // applies the record.
        DlgCtrl* root = x->findCtrl(x->_pWindow->getObjectName());
        root->rect = GuiRect{-10, -10, 50, 50};
        root->align = GuiRect{1, 1, 0, 0};
    }
    manager->relayoutAll(false);
    EXPECT_EQ(m->_pWindow->getRect(), (GuiRect{10, 10, 100, 100})) << "false: the rectangle stays";
    gui->setRect(0, 0, 1000, 700);
    manager->relayoutAll(true);
    // With an alignment of 1 on both axes the record's offset counts from the far edge: 1000 - 10
    // = 990 and 700 - 10 = 690. The size is taken over as it stands.
    EXPECT_EQ(m->_pWindow->getRect(), (GuiRect{990, 690, 50, 50}));
    EXPECT_EQ(n->_pWindow->getRect(), (GuiRect{990, 690, 50, 50}));

    manager->hideAll();
    EXPECT_FALSE(m->IsShow() || n->IsShow() || h->IsShow());
    EXPECT_EQ(sounds(), (std::vector<int32_t>{7, 7})) << "one hide sound per shown dialog";
}

// A dialog can be referred to from both lists, the active popup, the Lua map and the registered
// root windows. The test fills these places first and then deletes along two paths, through the
// manager and with a plain delete, since a leftover entry in any of them would be a dangling
// pointer.
TEST_F(DlgMgr, DeletedDialogsLeaveNoEntries) {
    CDlgMgr* manager = CDlgMgr::getInstance();
    RecordingDlg* shownModal = dialog("sm", true, true);
    RecordingDlg* hiddenModal = dialog("hm", true, false);
    RecordingDlg* normal = dialog("n", false, true);
    manager->addDialog(shownModal, true);  // listed twice: still one delete
    manager->setActivePopup(shownModal);
    manager->_mapLuaDlg["lua"] = shownModal;
    manager->registerDlg(shownModal);
    manager->registerDlg(normal);
    ASSERT_EQ(manager->_mapRegistered.size(), 2u);

    manager->destroyShownModal();
    EXPECT_EQ(RecordingDlg::destroyed(), 1);
    // The hidden modal dialog survives, and both entries of the shown one are gone, not just the
    // first.
    EXPECT_EQ(manager->_listModal, (std::list<CDlgBase*>{hiddenModal}));
    EXPECT_EQ(manager->_listNormal, (std::list<CDlgBase*>{normal}));
    EXPECT_EQ(manager->_pActivePopup, nullptr);
    EXPECT_TRUE(manager->_mapLuaDlg.empty());
    EXPECT_EQ(manager->_mapRegistered.size(), 1u);

    // Deleted directly, still registered: the destructor takes it out.
    manager->setActivePopup(normal);
    delete normal;
    EXPECT_TRUE(manager->_listNormal.empty());
    EXPECT_EQ(manager->_pActivePopup, nullptr);
    EXPECT_EQ(manager->_mapRegistered.size(), 0u);
    // A key walks the normal list when no modal dialog is shown, so this call would run into the
    // deleted dialog if its entry had stayed.
    EXPECT_EQ(manager->ProcessKeyDown(3), 0) << "routing meets no deleted dialog";

    dialog("n2", false, true);
    manager->destroyAll();
    EXPECT_TRUE(manager->_listModal.empty());
    EXPECT_TRUE(manager->_listNormal.empty());
    // The four are shownModal, normal, hiddenModal and n2; a dialog deleted twice or forgotten
    // would change the count.
    EXPECT_EQ(RecordingDlg::destroyed(), 4);
}

TEST_F(DlgMgr, ActivePopupHidesThePreviousOneSilently) {
    CDlgMgr* manager = CDlgMgr::getInstance();
    RecordingDlg* first = dialog("p1", false, true);
    RecordingDlg* second = dialog("p2", false, true);
    manager->setActivePopup(first);
    // Setting the popup that is already active must not count as a change, or the dialog would
    // hide itself.
    manager->setActivePopup(first);
    EXPECT_TRUE(first->IsShow());
    manager->setActivePopup(second);
    EXPECT_FALSE(first->IsShow());
    EXPECT_EQ(manager->_pActivePopup, second);
    EXPECT_TRUE(sounds().empty());
    // Null is a valid argument: it hides the current popup and leaves none active.
    manager->setActivePopup(nullptr);
    EXPECT_FALSE(second->IsShow());
    EXPECT_EQ(manager->_pActivePopup, nullptr);
    // No modal dialog has been added yet; the popups are normal dialogs, and being the active
    // popup does not make one modal.
    EXPECT_FALSE(manager->isModalShown());
    dialog("m", true, true);
    EXPECT_TRUE(manager->isModalShown());
}

// --- singletons -------------------------------------------------------------------

// Singletons that make a root window in their Create, as loading a layout
// would. Each takes its slot while the program loads.
class TestSingletonBase : public CDlgSingleton {
public:
    TestSingletonBase() { ++made(); }
    bool Create(bool show, bool modal) override {
        // The root window has to exist before the base class's Create runs, which is given the
        // wish to show it.
        createCtrl("window", "", nullptr, nullptr, GuiRect{0, 0, 50, 50}, GuiRect{}, nullptr, 3);
        return CDlgBase::Create(show, modal);
    }
    // One counter serves all classes derived from this base, so a test that counts instances
    // resets it first.
    static int& made() {
        static int count = 0;
        return count;
    }
};
class SingleA : public TestSingletonBase {
    DLG_SINGLETON(SingleA)
};
class SingleB : public TestSingletonBase {
    DLG_SINGLETON(SingleB)
};
class SingleC : public TestSingletonBase {
    DLG_SINGLETON(SingleC)
};

TEST(DlgSingletonSlots, DenseSlotsForThreeClasses) {
    // The slots are expected to follow the order in which the classes are declared above. The
    // first is only checked to be 0 or more, since other singleton classes in the program may have
    // taken slots before it.
    const int32_t s0 = SingleA::dlgSlot(), s1 = SingleB::dlgSlot(), s2 = SingleC::dlgSlot();
    EXPECT_GE(s0, 0);
    EXPECT_EQ(s1, s0 + 1);
    EXPECT_EQ(s2, s1 + 1);
    std::vector<CDlgBase*>& registry = CDlgSingleton::registry();
    const int32_t n = static_cast<int32_t>(registry.size());
    EXPECT_LT(s2, n) << "taken before the test ran";

    int32_t a = -1, b = -1, c = -1;
    // The slot number is written through the pointer, which is also the return value. The registry
    // grows by one empty entry a call: with n entries before, the three calls give n, n + 1 and n
    // + 2.
    EXPECT_EQ(CDlgSingleton::allocSlot(&a), &a);
    CDlgSingleton::allocSlot(&b);
    CDlgSingleton::allocSlot(&c);
    EXPECT_EQ(a, n);
    EXPECT_EQ(b, n + 1);
    EXPECT_EQ(c, n + 2);
    ASSERT_EQ(registry.size(), size_t(n + 3));
    EXPECT_TRUE(registry[size_t(a)] == nullptr && registry[size_t(b)] == nullptr && registry[size_t(c)] == nullptr);
}

TEST_F(DlgMgr, SingletonLifeCycle) {
    using S = SingleA;
    S::made() = 0;
    // These four calls must work without an instance and must not make one; the count of 1 after
    // GetInstance() proves that they did not.
    EXPECT_FALSE(S::IsCreated());
    EXPECT_FALSE(S::IsShow());
    S::Hide();
    S::Destroy();
    S* first = S::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(S::GetInstance(), first);
    EXPECT_EQ(S::made(), 1);
    EXPECT_EQ(first->_nSlot, S::dlgSlot());
    EXPECT_EQ(CDlgSingleton::registry()[size_t(S::dlgSlot())], first);
    // The qualified call reaches the instance's own state; plain IsShow() would name the static
    // function of the singleton class.
    EXPECT_FALSE(first->CDlgBase::IsShow()) << "made hidden";
    EXPECT_EQ(CDlgMgr::getInstance()->_listNormal, (std::list<CDlgBase*>{first}));

    first->Show(true, false);
    EXPECT_TRUE(S::IsShow());
    S::Hide();
    EXPECT_FALSE(S::IsShow());
    EXPECT_EQ(sounds(), (std::vector<int32_t>{7}));

    S::Destroy();
    EXPECT_FALSE(S::IsCreated());
    EXPECT_EQ(CDlgSingleton::registry()[size_t(S::dlgSlot())], nullptr);
    EXPECT_TRUE(CDlgMgr::getInstance()->_listNormal.empty());

    S* second = S::GetInstance();
    ASSERT_NE(second, nullptr);
    // The constructor count proves that this is a new object. Comparing the addresses would not,
    // because the allocator may hand out the same memory again.
    EXPECT_EQ(S::made(), 2);
    EXPECT_TRUE(S::IsCreated());
    // Deleted by the manager at the end: the registry entry clears itself.
    CDlgMgr::getInstance()->destroyAll();
    EXPECT_FALSE(S::IsCreated());
}

// The view's teardown deletes the GUI manager; the dialogs, whose controls
// were its widgets, go with it, so the next screen starts without them.
TEST_F(DlgMgr, DeletingTheGuiManagerDestroysEveryListedDialog) {
    SingleB* single = SingleB::GetInstance();
    ASSERT_NE(single, nullptr);
    dialog("n", false, true);
    RecordingDlg* modal = dialog("m", true, true);
    CDlgMgr* manager = CDlgMgr::getInstance();
    manager->setActivePopup(modal);
    // Counts from here, so the 2 below stands for n and m; the singleton is not a RecordingDlg and
    // is checked through IsCreated().
    RecordingDlg::destroyed() = 0;

    GUIManager::deleteInstance();
    EXPECT_EQ(RecordingDlg::destroyed(), 2);
    EXPECT_FALSE(SingleB::IsCreated());
    EXPECT_TRUE(manager->_listNormal.empty());
    EXPECT_TRUE(manager->_listModal.empty());
    EXPECT_EQ(manager->_pActivePopup, nullptr);
    EXPECT_EQ(Widget::liveWidgetCount(), 0u) << "a control of the old screen is left";

    // The next manager's dialogs route keys as the first one's did.
    gui = GUIManager::getInstance();
    gui->setRect(0, 0, 800, 600);
    SingleB* again = SingleB::GetInstance();
    ASSERT_NE(again, nullptr);
    // The singleton is built anew under the new manager's root, while the dialog manager is the
    // same object as before, with its lists emptied.
    EXPECT_EQ(again->_pWindow->getParent(), gui);
    dialog("k", true, true, 2);
    dialogCalls().clear();
    EXPECT_EQ(manager->ProcessKeyDown(4), 2);
    EXPECT_EQ(dialogCalls(), (std::vector<std::string>{"k down 4"}));
}

// --- the row stack ----------------------------------------------------------------

TEST_F(DlgMgr, StackArrangesRowsAndMeasures) {
    // An empty stack accepts a null dialog and measures as zero on all four sides.
    DlgCtrlStack empty;
    empty.arrange(1, nullptr, 5, 2);
    EXPECT_EQ(empty.firstX(), 0);
    EXPECT_EQ(empty.firstY(), 0);
    EXPECT_EQ(empty.lastRight(), 0);
    EXPECT_EQ(empty.lastBottom(), 0);

    RecordingDlg d("d");
    d.withRoot({0, 0, 300, 400});
    // The dialog's record keeps the widget; the plain pointer returned is for looking at it while
    // d lives.
    auto ctrl = [&](const char* id, GuiRect r, bool shown = true) {
        DlgCtrl* c = d.createCtrl("button", "", id, nullptr, r, {}, nullptr, 3);
        c->widget->setShow(shown);
        return c->widget.get();
    };
    Widget* a = ctrl("a", {10, 100, 40, 20});
    Widget* b = ctrl("b", {60, 100, 40, 30});
    Widget* hidden = ctrl("hidden", {10, 200, 40, 25}, false);
    Widget* c = ctrl("c", {10, 300, 40, 15});
    Widget* foreign = gui->createWidget("button", "foreign", "", nullptr, GuiRect{0, 0, 5, 5}, 3);

    DlgCtrlStack stack;
    stack.add(&d, foreign, -1);  // no record in the dialog: passed over
    // Added out of order on purpose: the row number decides the place, not the order of the calls.
    stack.add(&d, c, 2);
    stack.add(&d, a, 0);
    stack.add(&d, hidden, 1);
    stack.add(&d, b, 0);
    stack.arrange(1, &d, 5, 2);
    EXPECT_EQ(a->getRect().y, 5);
    EXPECT_EQ(b->getRect().y, 5);
    EXPECT_EQ(hidden->getRect().y, 200) << "a hidden control keeps its place";
    // Row 0 starts at 5 and is as high as its taller control, 30, so it ends at 35; the gap of 2
    // gives 37. The hidden control's row adds neither height nor gap.
    EXPECT_EQ(c->getRect().y, 37);
    // The last row ends at 37 + 15 = 52, and the window is made 10 higher than that.
    EXPECT_EQ(d._pWindow->getRect(), (GuiRect{0, 0, 300, 62}));
    EXPECT_EQ(d.findCtrl("c")->rect, (GuiRect{10, 37, 40, 15})) << "the records follow";
    EXPECT_EQ(d.findCtrl(d._pWindow->getObjectName())->rect.h, 62);
    EXPECT_EQ(stack.firstX(), 10);
    EXPECT_EQ(stack.firstY(), 5);
    EXPECT_EQ(stack.lastRight(), 50);
    EXPECT_EQ(stack.lastBottom(), 52);
    EXPECT_EQ(foreign->getRect(), (GuiRect{0, 0, 5, 5}));

    // Along x, with the manager's registration of root windows.
    stack.arrange(0, nullptr, 0, 10);
    // Row 0 starts at 0 and is 40 wide; with the gap of 10, row 2 lands at 50. The foreign widget
    // again takes no room, though no dialog is given.
    EXPECT_EQ(a->getRect().x, 0);
    EXPECT_EQ(b->getRect().x, 0);
    EXPECT_EQ(c->getRect().x, 50);
    CDlgMgr* manager = CDlgMgr::getInstance();
    manager->registerDlg(&d);
    ASSERT_EQ(manager->_mapRegistered.size(), 1u);
    // The key is the value of the register count before the call, which then moves on to 1.
    EXPECT_EQ(manager->_mapRegistered._rows.begin()->first, 0);
    EXPECT_EQ(manager->_mapRegistered._rows.begin()->second->widget.get(), d._pWindow.get());
    EXPECT_EQ(manager->_nRegisterCount, 1);
    // The foreign widget belongs to no dialog record, so the test destroys it itself.
    gui->destroyWidget(foreign);
}

}  // namespace
}  // namespace ferro::test
