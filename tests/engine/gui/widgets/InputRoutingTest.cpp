// Scripted input sequences on small widget trees, checked against the exact
// event queue. Time comes from the injected clock.
#include <functional>

#include "engine/gui/GuiTestSupport.h"

namespace ferro::test {
namespace {

// In the scripts kind 0 is a move, 1 a press and 2 a release; data1 is the button, 1 for left and
// 4 for right. The expected answer is 0 when a widget takes the input and 2 when none does.
struct Step {
    int32_t kind;
    int32_t data1;
    int32_t x, y;
    uint64_t t;        // clock reading when the input arrives
    int32_t expect;    // the manager's answer
};

// A counting click listener.
struct ListenerTarget {
    // The count shows that the listener ran exactly once, and the stored pointer that it was
    // handed the clicked label itself.
    int calls = 0;
    Widget* last = nullptr;
    void onClick(Widget* w) {
        ++calls;
        last = w;
    }
};
using Listener = tollan::FuncPtrHelper<1, void, tollan::type_list<Widget*, tollan::null_type>>;

// One scripted scenario. The setup builds the tree, the steps are fed in order, and the queue must
// then equal events exactly, in order and with nothing extra. An event lists its number, the
// sender's name, its data and the packed position. The optional check runs last, on an emptied
// queue.
struct Case {
    const char* name;
    std::function<void(GuiFixture&, Manager&)> setup;
    std::vector<Step> steps;
    std::vector<Ev> events;
    std::function<void(Manager&)> check;
};

// Makes the fixture's helpers public, because the setup callbacks are free functions and lambdas.
// They receive a GuiFixture& and cast it down to this class, which holds as long as the table is
// run from a test of this fixture.
class RoutingTable : public GuiFixture {
public:
    using GuiFixture::drain;
    using GuiFixture::make;
};

// The lookup goes by name through the kernel and ignores the manager. It gives null for an unknown
// name or an object that is not a widget, and the checks use the result without testing it, so a
// case must create every name it looks up.
Widget* find(Manager&, const char* name) { return dynamic_cast<Widget*>(kernel::l3Kernel_FindObject(name)); }

// The common tree: button "b" (10, 10, 100, 20) in layer 3.
void oneButton(GuiFixture& f, Manager&) { static_cast<RoutingTable&>(f).make("button", "b", {10, 10, 100, 20}); }

// Event numbers as the cases use them: 0 is the raw press, 11 left down, 10 right down, 3 click, 4
// right click, 5 double click, 1 hover enter, 2 hover leave and 9 a followed link. A value of -1
// in the data means the event carries none.
const std::vector<Case>& cases() {
    // Double clicks are timed from release to release: 1000 to 1400 is 400 ms and counts, 1000 to
    // 1401 does not, and the press at 1300 plays no part. A double click uses up the pair, so a
    // release 100 ms after it is a plain click. In the wrap case the low 32 bits go from FFFFFF00
    // to 10, yet the difference is 0x110, or 272 ms, still a double click.
    static const std::vector<Case> table = {
        {"release within 400 ms is a double click",
         oneButton,
         {{1, 1, 50, 20, 1000, 0}, {2, 1, 50, 20, 1000, 0}, {1, 1, 50, 20, 1300, 0}, {2, 1, 50, 20, 1400, 0}},
         {{0, "b", 1, P(50, 20)}, {11, "b", -1, P(50, 20)}, {3, "b", -1, P(50, 20)},
          {0, "b", 1, P(50, 20)}, {11, "b", -1, P(50, 20)}, {5, "b", -1, P(50, 20)}},
         nullptr},
        {"release at 401 ms is a second click",
         oneButton,
         {{1, 1, 50, 20, 1000, 0}, {2, 1, 50, 20, 1000, 0}, {1, 1, 50, 20, 1300, 0}, {2, 1, 50, 20, 1401, 0}},
         {{0, "b", 1, P(50, 20)}, {11, "b", -1, P(50, 20)}, {3, "b", -1, P(50, 20)},
          {0, "b", 1, P(50, 20)}, {11, "b", -1, P(50, 20)}, {3, "b", -1, P(50, 20)}},
         nullptr},
        {"third release after a double click is a click",
         oneButton,
         {{1, 1, 50, 20, 1000, 0}, {2, 1, 50, 20, 1000, 0}, {1, 1, 50, 20, 1100, 0}, {2, 1, 50, 20, 1200, 0},
          {1, 1, 50, 20, 1250, 0}, {2, 1, 50, 20, 1300, 0}},
         {{0, "b", 1, P(50, 20)}, {11, "b", -1, P(50, 20)}, {3, "b", -1, P(50, 20)},
          {0, "b", 1, P(50, 20)}, {11, "b", -1, P(50, 20)}, {5, "b", -1, P(50, 20)},
          {0, "b", 1, P(50, 20)}, {11, "b", -1, P(50, 20)}, {3, "b", -1, P(50, 20)}},
         nullptr},
        {"right button: right down and right click",
         oneButton,
         {{1, 4, 50, 20, 1000, 0}, {2, 4, 50, 20, 1000, 0}},
         {{0, "b", 4, P(50, 20)}, {10, "b", -1, P(50, 20)}, {4, "b", -1, P(50, 20)}},
         nullptr},
        {"the clock wraps between two releases",
         oneButton,
         {{1, 1, 50, 20, 0xFFFFFF00ull, 0}, {2, 1, 50, 20, 0xFFFFFF00ull, 0},
          {1, 1, 50, 20, 0x100000010ull, 0}, {2, 1, 50, 20, 0x100000010ull, 0}},
         {{0, "b", 1, P(50, 20)}, {11, "b", -1, P(50, 20)}, {3, "b", -1, P(50, 20)},
          {0, "b", 1, P(50, 20)}, {11, "b", -1, P(50, 20)}, {5, "b", -1, P(50, 20)}},
         nullptr},
        {"press inside, drag and release outside: no click, state back to 0",
         oneButton,
         {{1, 1, 50, 20, 1000, 0}, {0, 1, -30, 700, 1010, 0}, {2, 1, -30, 700, 1020, 0}},
         {{0, "b", 1, P(50, 20)}, {11, "b", -1, P(50, 20)}},
         [](Manager& m) {
             // The release at (-30, 700) still reached the button through the capture, hence the
             // answer 0 in the script. It ends the press without a click and must leave neither
             // the pressed state nor the capture behind.
             EXPECT_EQ(find(m, "b")->getState(), kStateNormal);
             EXPECT_EQ(m.getCapture(), nullptr);
         }},
        {"capture dropped when the captured widget is hidden",
         oneButton,
         {{1, 1, 50, 20, 1000, 0}},
         {{0, "b", 1, P(50, 20)}, {11, "b", -1, P(50, 20)}},
         [](Manager& m) {
             Widget* b = find(m, "b");
             // Hidden while it still holds the capture from the press. The release that follows
             // lies inside its rectangle, so both capture and position would lead to the button if
             // visibility were not checked.
             b->setShow(false);
             EXPECT_EQ(m.onEvent(2, 1, P(50, 20), &m), kInputNotHandled);
             EXPECT_EQ(m.getCapture(), nullptr);
             // The press events were drained before this check started, so anything found here
             // would come from the release.
             EXPECT_TRUE(m.events().empty()) << "a hidden widget got the release";
         }},
        {"hover enter and leave",
         oneButton,
         {{0, 0, 50, 20, 1000, 0}, {0, 0, 60, 21, 1010, 0}, {0, 0, 700, 500, 1020, 2}},
         // The unclaimed move clears the hover with no position.
         {{1, "b", -1, P(50, 20)}, {2, "b", -1, 0}},
         [](Manager& m) {
             // The second move stays on the button and posts nothing. The third, at (700, 500), is
             // over no widget: it answers 2, yet still takes the button out of its hover state.
             EXPECT_EQ(find(m, "b")->getState(), kStateNormal);
             EXPECT_EQ(m.getHover(), nullptr);
         }},
        {"top list before the layers, and layers not offered once a top widget was",
         [](GuiFixture& f, Manager& m) {
             auto& t = static_cast<RoutingTable&>(f);
             // Sits in layer 6 and also covers (300, 300), where the top widget is not. The press
             // there answers 2, which shows that the layers are skipped while the top list has a
             // widget, even one that the point misses.
             t.make("button", "low", {0, 0, 400, 400}, nullptr, 6);
             Widget* top = t.make("button", "top", {0, 0, 100, 100});
             top->setTopMost(true);
             // setTopMost only asks for the move; the refresh carries it out. Without it "top"
             // would still be in its layer and "low", in a higher one, would take the press.
             m.refreshTopChild();
             ASSERT_TRUE(top->isInTopList());
         },
         {{1, 1, 50, 50, 1000, 0}, {2, 1, 50, 50, 1000, 0}, {1, 1, 300, 300, 2000, 2}},
         {{0, "top", 1, P(50, 50)}, {11, "top", -1, P(50, 50)}, {3, "top", -1, P(50, 50)}},
         nullptr},
        {"layer 6 before layer 0, newest before oldest",
         [](GuiFixture& f, Manager&) {
             // The three points separate the rules. (50, 50) is in l6 and l0 and goes to the
             // higher layer; (250, 50) is in old, new and l0 and goes to the one made last in
             // layer 3; (150, 250) is in l0 alone, so the lowest layer is still reached.
             auto& t = static_cast<RoutingTable&>(f);
             t.make("button", "l6", {0, 0, 100, 100}, nullptr, 6);
             t.make("button", "l0", {0, 0, 300, 300}, nullptr, 0);
             t.make("button", "old", {200, 0, 100, 100}, nullptr, 3);
             t.make("button", "new", {200, 0, 100, 100}, nullptr, 3);
         },
         {{1, 1, 50, 50, 1000, 0}, {2, 1, 50, 50, 1000, 0}, {1, 1, 250, 50, 2000, 0}, {2, 1, 250, 50, 2000, 0},
          {1, 1, 150, 250, 3000, 0}, {2, 1, 150, 250, 3000, 0}},
         {{0, "l6", 1, P(50, 50)}, {11, "l6", -1, P(50, 50)}, {3, "l6", -1, P(50, 50)},
          {0, "new", 1, P(250, 50)}, {11, "new", -1, P(250, 50)}, {3, "new", -1, P(250, 50)},
          {0, "l0", 1, P(150, 250)}, {11, "l0", -1, P(150, 250)}, {3, "l0", -1, P(150, 250)}},
         nullptr},
        {"a fresh label without a listener takes no click",
         [](GuiFixture& f, Manager&) { static_cast<RoutingTable&>(f).make("label", "lab", {10, 100, 100, 20}); },
         {{1, 1, 20, 110, 1000, 2}, {2, 1, 20, 110, 1000, 2}},
         {},
         nullptr},
        {"an enabled label: click, then double click carrying the button",
         [](GuiFixture& f, Manager&) {
             // A label starts disabled and would let the press through, as in the case before.
             // Once enabled it behaves nearly like a button, but its left-down event carries 0 and
             // its double click carries the button number, where a button sends -1 for both.
             static_cast<RoutingTable&>(f).make("label", "lab", {10, 100, 100, 20})->setEnable(true);
         },
         {{1, 1, 20, 110, 1000, 0}, {2, 1, 20, 110, 1000, 0}, {1, 1, 20, 110, 1100, 0}, {2, 1, 20, 110, 1200, 0}},
         {{0, "lab", 1, P(20, 110)}, {11, "lab", 0, P(20, 110)}, {3, "lab", -1, P(20, 110)},
          {0, "lab", 1, P(20, 110)}, {11, "lab", 0, P(20, 110)}, {5, "lab", 1, P(20, 110)}},
         [](Manager& m) { EXPECT_EQ(find(m, "lab")->getState(), kStateNormal); }},
        {"a hypertext label in a window: the window sends, and holds the link",
         [](GuiFixture& f, Manager&) {
             auto& t = static_cast<RoutingTable&>(f);
             Container* win = t.make<Container>("recorderbox", "win", {100, 100, 300, 200});
             // The callback has no way to report failure, so it leaves the tree without the link
             // and the event comparison fails instead of a null pointer being used.
             if (!win) return;
             // Child positions are relative to the parent: (10, 10) in a window at (100, 100)
             // gives a link from (110, 110) to (190, 130), so the scripted point (120, 115) hits
             // it.
             Widget* link = t.make("label", "link", {10, 10, 80, 20}, win);
             // With a link text set, the release no longer gives a click from the label. The
             // window sends event 9 and takes over the text, which is where the check reads it.
             link->setHyperText("item:42");
             link->setEnable(true);
         },
         {{0, 0, 120, 115, 1000, 0}, {1, 1, 120, 115, 1010, 0}, {2, 1, 120, 115, 1020, 0}},
         {{1, "link", -1, P(120, 115)}, {0, "link", 1, P(120, 115)}, {11, "link", 0, P(120, 115)},
          {9, "win", 1, P(120, 115)}},
         [](Manager& m) { EXPECT_EQ(find(m, "win")->getHyperText(), "item:42"); }},
    };
    return table;
}

TEST_F(RoutingTable, ScriptedSequencesGiveTheExactEventQueue) {
    int index = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // The first case uses the desktop that the fixture made; later cases replace it so that no
        // hover, capture, click time or widget carries over.
        if (index++ > 0) {
            manager_ = nullptr;
            // Dropping the desktop must free its whole tree. The cases reuse names such as "b",
            // and a survivor would both block the new widget and be found by find().
            ASSERT_EQ(kernel_->madeAndLive(), 0u);
            manager_ = dynamic_cast<Manager*>(kernel::l3Kernel_CreateObject("Manager", "desktop"));
            // The desktop is its own manager and has to be told so, since no parent hands one down
            // to it.
            manager_->setManager(manager_.get());
            manager_->setRect(0, 0, 800, 600);
        }
        c.setup(*this, *manager_);
        for (const Step& s : c.steps) {
            // The clock is set before the input goes in, because the manager reads it while
            // handling the event.
            now_ = s.t;
            EXPECT_EQ(manager_->onEvent(s.kind, s.data1, P(s.x, s.y), manager_.get()), s.expect)
                << "kind " << s.kind << " at " << s.x << "," << s.y;
        }
        // Draining here also empties the queue for the check, which the hidden-widget case relies
        // on.
        EXPECT_EQ(drain(), c.events);
        if (c.check) c.check(*manager_);
        // Throws away what the check itself posted; queued events hold on to their senders.
        drain();
    }
}

TEST_F(RoutingTable, LabelListenerRunsInAnyStateWithTheLabel) {
    auto* lab = make<GUI_label>("label", "lab", {10, 100, 100, 20});
    // The listener keeps the address of this local object, so it must outlive every click sent to
    // the label.
    ListenerTarget target;
    auto* listener = new Listener::VoidFuncPtr<ListenerTarget>(&target, &ListenerTarget::onClick);
    lab->setClickListener(listener);
    // The test gives up its own reference after the label has taken one. The other way round the
    // listener could be gone before it was set.
    listener->release();  // the label holds it now
    // The press is answered as handled although the label is disabled. The listener runs at once,
    // on the press, and nothing goes through the queue: no event, no capture and no change of
    // state.
    EXPECT_TRUE(manager_->injectMouseDown(1, 20, 110));
    EXPECT_EQ(target.calls, 1);
    EXPECT_EQ(target.last, lab);
    EXPECT_EQ(manager_->getCapture(), nullptr) << "a disabled label took the capture";
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(lab->getState(), kStateDisable);
}

TEST_F(RoutingTable, TabMovesFocusAlongTabStopsAndWraps) {
    Widget* a = make("button", "a", {0, 0, 10, 10});
    Widget* b = make("button", "b", {20, 0, 10, 10});
    Widget* c = make("button", "c", {40, 0, 10, 10});
    Widget* off = make("button", "off", {60, 0, 10, 10});
    for (Widget* w : {a, b, c, off}) w->setFocusable(true);
    // Tab order needs more than focus: b can take the focus but is no tab stop, so it is passed
    // over. "off" is a tab stop but disabled, which leaves a and c.
    for (Widget* w : {a, c}) w->setTabStop(true);
    off->setTabStop(true);
    off->setEnable(false);
    manager_->setFocus(c);
    ASSERT_EQ(manager_->getFocusWidget(), c);
    EXPECT_TRUE(manager_->injectKeyDown(kKeyTab));  // past the disabled one, wrapping
    EXPECT_EQ(manager_->getFocusWidget(), a);
    EXPECT_TRUE(manager_->injectKeyDown(kKeyTab));
    EXPECT_EQ(manager_->getFocusWidget(), c);

    // Now a is the one enabled tab stop left. Tab finds nowhere to go, reports the key as not
    // handled and leaves the focus where it is.
    c->setTabStop(false);
    manager_->setFocus(a);
    EXPECT_FALSE(manager_->injectKeyDown(kKeyTab)) << "the only tab stop answers 2";
    EXPECT_EQ(manager_->getFocusWidget(), a);
}

TEST_F(RoutingTable, KeysGoToTheFocusOrByPositionWithoutOne) {
    auto* r1 = make<GUI_recorder>("recorder", "r1", {0, 0, 50, 50});
    auto* r2 = make<GUI_recorder>("recorder", "r2", {500, 500, 50, 50}, nullptr, 6);
    // Without a focus both recorders are offered the key once, although they lie far apart and in
    // different layers. Neither takes it, so the answer is false.
    EXPECT_FALSE(manager_->injectKeyDown(30)) << "nobody takes a key they do not handle";
    EXPECT_EQ(r1->offered, std::vector<int32_t>{kInputKeyDown});
    EXPECT_EQ(r2->offered, std::vector<int32_t>{kInputKeyDown});
    r1->takeKeys = true;
    EXPECT_TRUE(manager_->injectKeyDown(30));

    // Cleared so that the lists below show the character alone and not the earlier keys.
    r1->offered.clear();
    r2->offered.clear();
    r2->setFocusable(true);
    manager_->setFocus(r2);
    // The focused widget is asked and declines, and the character goes no further: r1 is not
    // offered it even though its takeKeys is set.
    EXPECT_FALSE(manager_->injectChar(0xB0, u'A'));
    EXPECT_EQ(r2->offered, std::vector<int32_t>{kInputChar});
    EXPECT_TRUE(r1->offered.empty()) << "a character with a focus went by position";
}

TEST_F(RoutingTable, SelectionChangesCoalescePerSender) {
    Widget* a = make("button", "a", {0, 0, 10, 10});
    Widget* b = make("button", "b", {20, 0, 10, 10});
    manager_->postEvent(GUIEVENT_SELECTCHANGE, 1, 0, a);
    manager_->postEvent(GUIEVENT_MOUSECLICK, -1, 7, a);
    manager_->postEvent(GUIEVENT_SELECTCHANGE, 5, 0, b);
    // Replaces a's earlier selection change and moves to the end of the queue, behind b's. The
    // clicks are kept one by one, so the order becomes a's click 7, b's change 5, a's change 2 and
    // a's click 8.
    manager_->postEvent(GUIEVENT_SELECTCHANGE, 2, 9, a);
    manager_->postEvent(GUIEVENT_MOUSECLICK, -1, 8, a);
    EXPECT_EQ(drain(), (std::vector<Ev>{{3, "a", -1, 7}, {15, "b", 5, 0}, {15, "a", 2, 9}, {3, "a", -1, 8}}));
}

TEST_F(RoutingTable, HidingTheHoverWidgetClearsTheHover) {
    Widget* b = make("button", "b", {10, 10, 100, 20});
    manager_->injectMouseMove(0, 20, 20);
    ASSERT_EQ(manager_->getHover(), b);
    EXPECT_EQ(b->getState(), kStateMouseOn);
    // The leave event is posted by the hiding itself, without another mouse move, and so carries 0
    // as its position.
    b->setShow(false);
    EXPECT_EQ(manager_->getHover(), nullptr);
    EXPECT_EQ(drain(), (std::vector<Ev>{{1, "b", -1, P(20, 20)}, {2, "b", -1, 0}}));
}

TEST_F(RoutingTable, DropsReachOnlyWidgetsThatAcceptThem) {
    Widget* target = make("button", "target", {0, 0, 100, 100});
    Widget* source = make("button", "source", {200, 0, 100, 100});
    // The drop carries the dragged widget as its handle, cast to fit the signed data field.
    // Casting it back to unsigned at the end has to give the same handle and lead to the source.
    const int32_t data1 = static_cast<int32_t>(source->getHandle());
    EXPECT_EQ(manager_->onEvent(kInputDrop, data1, P(50, 50), manager_.get()), kInputNotHandled);
    target->setAcceptDrag(true);
    EXPECT_EQ(manager_->onEvent(kInputDrop, data1, P(50, 50), manager_.get()), kInputHandled);
    auto events = drain();
    ASSERT_EQ(events, (std::vector<Ev>{{6, "target", data1, P(50, 50)}}));
    EXPECT_EQ(Widget::fromHandle(static_cast<uint32_t>(events[0].data1)), source);
}

TEST_F(RoutingTable, TopMostMovesInAndOutOfTheTopListWhenReAdded) {
    Widget* w = make("button", "w", {0, 0, 10, 10}, nullptr, 2);
    w->setTopMost(true);
    EXPECT_FALSE(w->isInTopList()) << "the move waits for the re-add";
    // Until the refresh the manager only remembers the widget as the pending top child; it is
    // still in layer 2.
    EXPECT_EQ(manager_->getTopChild(), w);
    manager_->refreshTopChild();
    EXPECT_TRUE(w->isInTopList());
    EXPECT_EQ(manager_->getTopList().size(), 1u);
    EXPECT_TRUE(manager_->getChildren(2).empty());
    // Leaving the top list also waits for a refresh. The widget returns to layer 2, the one it was
    // created in.
    w->setTopMost(false);
    manager_->refreshTopChild();
    EXPECT_FALSE(w->isInTopList());
    EXPECT_TRUE(manager_->getTopList().empty());
    EXPECT_EQ(manager_->getChildren(2).size(), 1u);
    EXPECT_FALSE(manager_->addChild(nullptr));
    EXPECT_FALSE(manager_->removeChild(nullptr));
}

// A question box made top-most in the frame in which another dialog comes
// forward: both requests wait for the same refresh, and both are carried
// out, the later one last. The box reaches the top list and takes the
// click over the dialog of a higher layer that it covers.
TEST_F(RoutingTable, EveryRaiseAskedBeforeARefreshIsCarriedOut) {
    // Layer 5, spanning 300 to 500 both ways, so it covers the box completely. By layers alone a
    // press at (360, 360) would go to the menu, since the box was made in layer 3.
    Widget* menu = make("button", "menu", {300, 300, 200, 200}, nullptr, 5);
    Widget* box = make("button", "box", {350, 350, 60, 25});
    Widget* result = make("button", "result", {0, 0, 50, 50});
    Widget* other = make("button", "other", {100, 0, 50, 50});
    box->setTopMost(true);
    result->bringToTop();
    EXPECT_EQ(manager_->getTopChild(), result) << "the last request is the one on top";
    manager_->refreshTopChild();
    // The refresh uses up the requests, so no pending child is left afterwards.
    EXPECT_EQ(manager_->getTopChild(), nullptr);
    ASSERT_TRUE(box->isInTopList());
    // The back of a layer's list is its front on screen and is asked first, so a raised child ends
    // up there.
    EXPECT_EQ(manager_->getChildren(3).back().get(), result);

    ASSERT_TRUE(manager_->injectMouseDown(1, 360, 360));
    ASSERT_TRUE(manager_->injectMouseUp(1, 360, 360));
    EXPECT_EQ(drain(), (std::vector<Ev>{{0, "box", 1, P(360, 360)}, {11, "box", -1, P(360, 360)},
                                        {3, "box", -1, P(360, 360)}}));

    // Raised twice: moved once, where its last request puts it; a child
    // that left before the refresh is not brought back.
    const WidgetRef keepResult(result);
    other->bringToTop();
    result->bringToTop();
    other->bringToTop();
    manager_->removeChild(result);
    manager_->refreshTopChild();
    EXPECT_EQ(result->getParent(), nullptr);
    const WidgetList& layer = manager_->getChildren(3);
    // Just "other" is left in layer 3: the box is in the top list, the menu in layer 5 and result
    // was removed. A size of 2 would mean that other was moved twice or result brought back.
    ASSERT_EQ(layer.size(), 1u);
    EXPECT_EQ(layer.back().get(), other);
    // Puts result back under the desktop before the test's own reference goes.
    manager_->addChild(result);
    (void)menu;
}

TEST_F(RoutingTable, CaptureAndFocusLapseWhenTheirWidgetIsDisabled) {
    Widget* b = make("button", "b", {10, 10, 100, 20});
    Widget* other = make("button", "other", {10, 100, 100, 20});
    b->setFocusable(true);
    ASSERT_TRUE(manager_->injectMouseDown(1, 20, 20));
    EXPECT_EQ(manager_->getCapture(), b);
    EXPECT_EQ(manager_->getFocusWidget(), b);
    drain();
    // The focus reads as null right away. Whether the capture lapsed too shows in the next press
    // at (20, 110), inside "other": with a live capture it would go to b, and b would post the
    // events.
    b->setEnable(false);
    EXPECT_EQ(manager_->getFocusWidget(), nullptr);
    // The press elsewhere is routed by position, not swallowed by b.
    EXPECT_TRUE(manager_->injectMouseDown(1, 20, 110));
    EXPECT_EQ(manager_->getCapture(), other);
    EXPECT_EQ(drain(), (std::vector<Ev>{{0, "other", 1, P(20, 110)}, {11, "other", -1, P(20, 110)}}));
}

}  // namespace
}  // namespace ferro::test
