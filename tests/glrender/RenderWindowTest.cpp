// Render windows on the headless backend: opening top-level and hosted,
// the message loop and its signals, input translation and the cursor owner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/window/IGLWindow.h"
#include "glrender/window/KeyTables.h"

using namespace vexel::glrender;
using namespace platform;

namespace {

// Records every signal it is connected to.
struct SignalLog {
    // One received signal. The meaning and number of words depend on the name: recordWords sets
    // them for the window signals, "pre_trans_msg" holds the message number, "idle" holds none.
    struct Entry {
        std::string name;
        std::vector<int32_t> words;
    };
    std::vector<Entry> entries;
    // Message numbers in the order they were offered. They are kept apart from entries so a test
    // can compare them without the signals in between.
    std::vector<uint32_t> preTranslated;
    // Answer of onWindowPreTrans to the message loop: 1 lets the message go on to the window, 0
    // drops it.
    int32_t preTransResult = 1;
    int idleCount = 0;
    // The loop ends at the idle that brings idleCount up to this number, so a test that runs
    // MainLoop needs an idle handler or another call to Quit.
    int quitAfterIdles = 1;
    // Needed by onWindowIdle to call Quit. connectAll sets it; a test that connects "idle" by hand
    // has to set it first.
    IRenderWindow* window = nullptr;

    int count(const std::string& name) const {
        int n = 0;
        for (const Entry& e : entries) n += e.name == name ? 1 : 0;
        return n;
    }
    // The newest entry of that name, or null when the signal never came. The pointer goes into the
    // vector, so it holds only until the next signal is recorded.
    const Entry* last(const std::string& name) const {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (it->name == name) return &*it;
        return nullptr;
    }
};

// One handler for twelve signals: value is the number given at connect time and tells both the
// signal's name and the type behind argument. A wrong number would cast the argument to the wrong
// struct.
int32_t recordWords(vexel::kernel::Signaler*, void* argument, void* context, uint32_t value) {
    auto* log = static_cast<SignalLog*>(context);
    // Same names in the same order as in connectAll, because value indexes this table. A new
    // signal needs its name in both tables, a higher loop bound there and, if it carries data, a
    // case below.
    const char* names[] = {"keydown", "keyup", "char", "mousemove", "buttondown", "buttonup", "mousewheel",
                           "resize", "active", "close", "destroy", "expose"};
    SignalLog::Entry entry{names[value], {}};
    switch (value) {
        case 0:
        case 1: entry.words = {static_cast<KeyArgs*>(argument)->key}; break;
        case 2: {
            auto* c = static_cast<CharArgs*>(argument);
            entry.words = {c->code, c->wide};
            break;
        }
        case 3: {
            auto* m = static_cast<MouseMoveArgs*>(argument);
            entry.words = {m->x, m->y, m->dx, m->dy, m->buttons};
            break;
        }
        case 4:
        case 5: {
            auto* b = static_cast<ButtonArgs*>(argument);
            entry.words = {b->x, b->y, b->button};
            break;
        }
        case 6: {
            auto* w = static_cast<MouseWheelArgs*>(argument);
            entry.words = {w->x, w->y, w->steps, w->buttons, w->modifiers};
            break;
        }
        case 7: {
            auto* r = static_cast<ResizeArgs*>(argument);
            entry.words = {r->width, r->height};
            break;
        }
        case 8: entry.words = {static_cast<ActiveArgs*>(argument)->active ? 1 : 0}; break;
        // "close", "destroy" and "expose" (9 to 11) are recorded by name alone; their argument is
        // not read.
        default: break;
    }
    log->entries.push_back(entry);
    return 1;
}

// Records the message twice: in preTranslated for the bare list of numbers, and in entries so that
// its place among the other signals can be checked.
int32_t onWindowPreTrans(vexel::kernel::Signaler*, void* argument, void* context, uint32_t) {
    auto* log = static_cast<SignalLog*>(context);
    log->preTranslated.push_back(static_cast<PreTransMsgArgs*>(argument)->message);
    log->entries.push_back({"pre_trans_msg", {int32_t(static_cast<PreTransMsgArgs*>(argument)->message)}});
    return log->preTransResult;
}

int32_t onWindowIdle(vexel::kernel::Signaler*, void*, void* context, uint32_t) {
    auto* log = static_cast<SignalLog*>(context);
    log->entries.push_back({"idle", {}});
    // Counts first, then compares: with quitAfterIdles at 2 the first idle gives 1 and goes on,
    // the second gives 2 and quits. The 42 comes back as MainLoop's result, which tells this
    // ending from others such as the -1 of a closed window.
    if (++log->idleCount >= log->quitAfterIdles) log->window->Quit(42);
    return 1;
}

void connectAll(IRenderWindow* window, SignalLog& log) {
    log.window = window;
    const char* names[] = {"keydown", "keyup", "char", "mousemove", "buttondown", "buttonup", "mousewheel",
                           "resize", "active", "close", "destroy", "expose"};
    // The index goes along as the signal's value, which is how recordWords knows what it was
    // called for.
    for (uint32_t i = 0; i < 12; ++i) window->connect(names[i], recordWords, &log, i);
    // These two have handlers of their own: one has to return a chosen answer, the other has to
    // end the loop.
    window->connect("pre_trans_msg", onWindowPreTrans, &log, 0);
    window->connect("idle", onWindowIdle, &log, 0);
}

// Packs a position as mouse and size messages carry it: x in the low 16 bits, y in the next 16.
// point(5, 6) is 0x00060005. The cast to uint16_t keeps the sign bits of a negative x out of y's
// half.
LPARAM point(int32_t x, int32_t y) { return LPARAM((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }

// The launcher's window: records what reaches its own procedure.
std::vector<uint32_t> g_windowHostMessages;
// What hostProc returns for messages 1524 to 1527, so a test can see whether the owner's answer
// travels back to the caller.
LRESULT g_hostAnswer = 0;
// Records the message before deciding on it, so the list also holds what goes on to defWindowProc.
// Creating a window already fills it, which is why tests clear the list before the part they
// check.
LRESULT hostProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    g_windowHostMessages.push_back(message);
    if (message >= 1524 && message <= 1527) return g_hostAnswer;
    return defWindowProc(hwnd, message, wParam, lParam);
}

class RenderWindowTest : public ferro::test::RenderTest {
protected:
    // The base class goes first because it selects the headless backend, on which the host class
    // is then registered. makeHost depends on that class.
    void SetUp() override {
        RenderTest::SetUp();
        g_windowHostMessages.clear();
        g_hostAnswer = 0;
        WindowClass hostClass;
        hostClass.name = "launcher_test";
        hostClass.proc = hostProc;
        registerClass(hostClass);
    }
    // The render window is let go first, while a host it may have taken over still exists. Then
    // the host is destroyed, and last the base class clears the factory and drains the message
    // queue.
    void TearDown() override {
        window.reset();
        if (isWindow(host)) destroyWindow(host);
        RenderTest::TearDown();
    }
    // Replaces the fixture's window with a fresh, unopened one. The old reference is dropped
    // before the new object is created, so a test may call this, or open, more than once.
    IGLWindow* make() {
        window.reset();
        window.reset(dynamic_cast<IGLWindow*>(factory.createObject("IGLWindow", "render window")));
        return window.get();
    }
    // Makes a new window on each call and opens it. A null hostWindow asks for a top-level window,
    // otherwise it points to the handle to take over. After a failure the window member still
    // holds the unopened object, which some tests go on to examine.
    bool open(int32_t width = 320, int32_t height = 240, const HWND* hostWindow = nullptr, bool fullscreen = false,
              bool resizable = false) {
        DisplayParams params;
        params.width = width;
        params.height = height;
        params.depthBits = 24;
        params.stencilBits = 8;
        params.fullscreen = fullscreen;
        params.resizable = resizable;
        params.doubleBuffered = true;
        if (!make()->Open(nullptr, params, true, hostWindow)) return false;
        // The first paint would otherwise come after the posted messages.
        validateRect(window->GetHWND(), nullptr);
        return true;
    }
    // Stores the handle in the fixture so that TearDown destroys the window even when the test
    // stops early.
    HWND makeHost() {
        host = createWindow(0, "launcher_test", "launcher", WS_OVERLAPPED | WS_CAPTION, 10, 10, 400, 300, 0);
        return host;
    }

    vexel::utils::AutoRef<IGLWindow> window;
    HWND host = 0;
};

TEST(KeyTables, VirtualKeysAndEngineCodes) {
    struct Row {
        uint32_t vk;
        int32_t code;
    };
    // Mostly the first and last key of each run, with single keys between. Digits run from 22 to
    // 31 and letters from 44 to 69, so 'Z' is 44 + 25. Generic and left-hand modifiers share a
    // code, and keys without a code, such as VK_F24, give 0.
    const Row rows[] = {{VK_BACK, 1},     {VK_RETURN, 4},    {VK_SPACE, 7},     {VK_OEM_7, 13},   {VK_OEM_2, 21},
                        {'0', 22},        {'9', 31},         {VK_OEM_1, 33},    {VK_OEM_PLUS, 35}, {VK_OEM_6, 40},
                        {VK_OEM_3, 43},   {'A', 44},         {'Z', 69},         {VK_DELETE, 70},  {VK_NUMPAD0, 71},
                        {VK_NUMPAD9, 80}, {VK_ADD, 85},      {VK_UP, 88},       {VK_RIGHT, 91},   {VK_NEXT, 96},
                        {VK_F1, 97},      {VK_F10, 106},     {VK_F15, 111},     {VK_SCROLL, 114}, {VK_RSHIFT, 115},
                        {VK_SHIFT, 116},  {VK_LSHIFT, 116},  {VK_RCONTROL, 117}, {VK_CONTROL, 118}, {VK_LCONTROL, 118},
                        {VK_RMENU, 119},  {VK_MENU, 120},    {VK_LMENU, 120},   {VK_LWIN, 123},   {VK_RWIN, 124},
                        {VK_HELP, 127},   {VK_SNAPSHOT, 128}, {VK_CANCEL, 130}, {VK_APPS, 131},   {VK_F24, 0},
                        {VK_SEPARATOR, 0}, {0, 0},           {0xFF, 0},         {0x1234, 0}};
    for (const Row& row : rows) EXPECT_EQ(VirtualKeyToEngineKey(row.vk), row.code) << std::hex << row.vk;
    // Back: the shared codes give the left-hand keys; unlisted codes 0.
    EXPECT_EQ(EngineKeyToVirtualKey(116), VK_LSHIFT);
    EXPECT_EQ(EngineKeyToVirtualKey(118), VK_LCONTROL);
    EXPECT_EQ(EngineKeyToVirtualKey(120), VK_LMENU);
    EXPECT_EQ(EngineKeyToVirtualKey(44), uint32_t('A'));
    EXPECT_EQ(EngineKeyToVirtualKey(106), VK_F10);
    // A gap inside the range, then codes below and above it: each gives 0 and none may be used as
    // a table index unchecked.
    EXPECT_EQ(EngineKeyToVirtualKey(8), 0u);
    EXPECT_EQ(EngineKeyToVirtualKey(-1), 0u);
    EXPECT_EQ(EngineKeyToVirtualKey(1000), 0u);
}

TEST_F(RenderWindowTest, OpensATopLevelWindowWithACurrentContext) {
    ASSERT_TRUE(open(320, 240));
    const HWND hwnd = window->GetHWND();
    ASSERT_NE(hwnd, 0u);
    EXPECT_EQ(getClassName(hwnd), "vexel_WCLASS");
    EXPECT_EQ(getWindowText(hwnd), "vexel render window");
    EXPECT_EQ(getParent(hwnd), 0u);
    Rect client;
    ASSERT_TRUE(getClientRect(hwnd, client));
    EXPECT_EQ(client.width(), 320);
    EXPECT_EQ(client.height(), 240);
    const DisplayParams& params = window->GetParams();
    EXPECT_EQ(params.width, 320);
    EXPECT_EQ(params.height, 240);
    // The pixel format may offer more than was asked for, so the depth and stencil sizes are lower
    // bounds, unlike the width and height.
    EXPECT_GE(params.depthBits, 24);
    EXPECT_GE(params.stencilBits, 8);
    EXPECT_TRUE(params.doubleBuffered);
    EXPECT_TRUE(params.accelerated);
    EXPECT_TRUE(GetDeviceCaps().hardwareAccelerated);
    EXPECT_NE(getCurrentContext(), 0u);
    // In this platform layer the device context compares equal to the window handle, so this shows
    // that the context is current on this very window.
    EXPECT_EQ(getCurrentDC(), hwnd);

    window->Close();
    EXPECT_FALSE(isWindow(hwnd));
    EXPECT_EQ(getCurrentContext(), 0u);
    // A closed window's loop returns -1 at once instead of waiting for messages.
    EXPECT_EQ(window->MainLoop(), -1);
}

TEST_F(RenderWindowTest, HostedWindowTakesOverTheHostAndGivesItBack) {
    const HWND hostWindow = makeHost();
    ASSERT_NE(hostWindow, 0u);
    // With a host the size asked for does not count: 0 by 0 is passed, and the parameters
    // afterwards hold the host's client size.
    ASSERT_TRUE(open(0, 0, &hostWindow));
    EXPECT_EQ(window->GetHWND(), hostWindow);
    // Taking over means replacing the host's window procedure. The old one has to be kept, both
    // for passing messages on and for putting it back at Close.
    EXPECT_NE(getWindowProc(hostWindow), &hostProc);
    Rect client;
    getClientRect(hostWindow, client);
    EXPECT_EQ(window->GetParams().width, client.width());
    EXPECT_EQ(window->GetParams().height, client.height());

    // Messages to the host reach the render window's signals; what the
    // render window leaves alone goes on to the host's own procedure.
    SignalLog log;
    connectAll(window.get(), log);
    g_windowHostMessages.clear();
    postMessage(hostWindow, WM_KEYDOWN, 'A', 0);
    // The render window has no use for this message, so it shows the way through to hostProc. The
    // key before it shows the way to the signals.
    postMessage(hostWindow, WM_USER + 7, 0, 0);
    EXPECT_EQ(window->MainLoop(), 42);
    ASSERT_EQ(log.count("keydown"), 1);
    EXPECT_EQ(log.last("keydown")->words[0], 44);
    EXPECT_NE(std::find(g_windowHostMessages.begin(), g_windowHostMessages.end(), WM_USER + 7),
              g_windowHostMessages.end());

    // Close gives the procedure back but leaves the window alive, since it belongs to the host.
    window->Close();
    EXPECT_TRUE(isWindow(hostWindow));
    EXPECT_EQ(getWindowProc(hostWindow), &hostProc);
}

TEST_F(RenderWindowTest, InvalidHostIsRefused) {
    ferro::test::RenderLogCapture log;
    const HWND bogus = 0x7777;
    EXPECT_FALSE(open(320, 240, &bogus));
    EXPECT_EQ(log.count("[CreateRenderWindow] Invalid window handle: 0x00007777.\n"), 1);
}

TEST_F(RenderWindowTest, MainLoopOffersEveryMessageAndIdlesOnAnEmptyQueue) {
    ASSERT_TRUE(open());
    const HWND hwnd = window->GetHWND();
    SignalLog log;
    connectAll(window.get(), log);
    // Two idles in a row show that idle is repeated while the queue stays empty, not sent just
    // once.
    log.quitAfterIdles = 2;
    postMessage(hwnd, WM_KEYDOWN, VK_F1, 0);
    postMessage(hwnd, WM_KEYUP, VK_F1, 0);
    postMessage(0, WM_QUIT, 3, 0);  // seen, never dispatched, does not end the loop
    postMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, point(5, 6));
    EXPECT_EQ(window->MainLoop(), 42);

    std::vector<std::string> order;
    for (const auto& e : log.entries) order.push_back(e.name);
    // The third "pre_trans_msg" belongs to WM_QUIT: no signal follows it, and the button message
    // after it is still delivered.
    const std::vector<std::string> expected = {"pre_trans_msg", "keydown", "pre_trans_msg", "keyup", "pre_trans_msg",
                                               "pre_trans_msg", "buttondown", "idle", "idle"};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(log.preTranslated, (std::vector<uint32_t>{WM_KEYDOWN, WM_KEYUP, WM_QUIT, WM_LBUTTONDOWN}));
    EXPECT_EQ(log.last("keydown")->words[0], 97);
    EXPECT_EQ(log.last("buttondown")->words, (std::vector<int32_t>{5, 6, MOUSE_LEFT}));
}

TEST_F(RenderWindowTest, PreTranslateHandlerCanDropMessages) {
    ASSERT_TRUE(open());
    SignalLog log;
    connectAll(window.get(), log);
    // A dropped message is still offered once, but never becomes a "keydown". Idle is not
    // affected, so the loop can still end with 42.
    log.preTransResult = 0;
    postMessage(window->GetHWND(), WM_KEYDOWN, 'Q', 0);
    EXPECT_EQ(window->MainLoop(), 42);
    EXPECT_EQ(log.preTranslated.size(), 1u);
    EXPECT_EQ(log.count("keydown"), 0);

    // With no handler connected every message is dispatched.
    window->disconnect("pre_trans_msg");
    log.idleCount = 0;
    postMessage(window->GetHWND(), WM_KEYDOWN, 'Q', 0);
    EXPECT_EQ(window->MainLoop(), 42);
    EXPECT_EQ(log.count("keydown"), 1);
}

TEST_F(RenderWindowTest, QuitDuringMessagesReturnsOnceTheQueueIsEmpty) {
    ASSERT_TRUE(open());
    SignalLog log;
    log.window = window.get();
    // Connected by hand because this handler calls Quit itself while a message is being handled.
    // The 0 it pushes is only a mark for counting calls.
    window->connect(
        "pre_trans_msg",
        [](vexel::kernel::Signaler* sender, void*, void* context, uint32_t) {
            static_cast<SignalLog*>(context)->preTranslated.push_back(0);
            dynamic_cast<IRenderWindow*>(sender)->Quit(7);
            return int32_t(1);
        },
        &log, 0);
    window->connect("idle", onWindowIdle, &log, 0);
    postMessage(window->GetHWND(), WM_NULL, 0, 0);
    postMessage(window->GetHWND(), WM_NULL, 0, 0);
    // Quit(7) is already called for the first message, yet the second is still offered before the
    // loop returns. No idle comes in between, otherwise onWindowIdle would have changed the result
    // to 42.
    EXPECT_EQ(window->MainLoop(), 7);
    EXPECT_EQ(log.preTranslated.size(), 2u);
    EXPECT_EQ(log.idleCount, 0);
}

TEST_F(RenderWindowTest, MouseMovesReportDeltasOnce) {
    ASSERT_TRUE(open());
    SignalLog log;
    connectAll(window.get(), log);
    const HWND hwnd = window->GetHWND();
    // The first move has no earlier position to measure from, so both deltas are 0. The same
    // position again returns 1 and sends no signal.
    EXPECT_EQ(window->HandleMessage(WM_MOUSEMOVE, 0, point(30, 40)), 0);
    EXPECT_EQ(log.last("mousemove")->words, (std::vector<int32_t>{30, 40, 0, 0, 0}));
    EXPECT_EQ(window->HandleMessage(WM_MOUSEMOVE, 0, point(30, 40)), 1);
    EXPECT_EQ(log.count("mousemove"), 1);

    // Setting the cursor also moves the point that deltas are measured from. The next move to (12,
    // 15) therefore reports 2 and 5, not the distance from (30, 40).
    window->SetCursorPos(10, 10);
    int32_t x = 0, y = 0;
    window->GetCursorPos(x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 10);
    postMessage(hwnd, WM_MOUSEMOVE, MK_LBUTTON | MK_RBUTTON, point(12, 15));
    EXPECT_EQ(window->MainLoop(), 42);
    EXPECT_EQ(log.last("mousemove")->words, (std::vector<int32_t>{12, 15, 2, 5, MOUSE_LEFT | MOUSE_RIGHT}));

    // The wheel reports screen positions in client coordinates and whole steps.
    Point screen{4, 9};
    clientToScreen(hwnd, screen);
    // The high word holds the signed wheel distance, here -240, and one step is 120, which gives
    // -2. The low word is split up: the middle button goes to buttons, Control and Shift to
    // modifiers.
    window->HandleMessage(WM_MOUSEWHEEL, (WPARAM(uint16_t(-240)) << 16) | MK_CONTROL | MK_SHIFT | MK_MBUTTON,
                          point(screen.x, screen.y));
    EXPECT_EQ(log.last("mousewheel")->words,
              (std::vector<int32_t>{4, 9, -2, MOUSE_MIDDLE, WHEEL_MOD_CONTROL | WHEEL_MOD_SHIFT}));
}

TEST_F(RenderWindowTest, DoubleByteCharactersArriveAsOnePair) {
    ASSERT_TRUE(open());
    SignalLog log;
    connectAll(window.get(), log);
    window->HandleMessage(WM_CHAR, 0xC4, 0);  // lead byte of "你" in CP936
    EXPECT_EQ(log.count("char"), 0);
    window->HandleMessage(WM_CHAR, 0xE3, 0);
    ASSERT_EQ(log.count("char"), 1);
    // The lead byte is held back until the trail byte arrives. The code has the lead byte low and
    // the trail byte high, 0xC4 | 0xE3 << 8 = 0xE3C4, and the second word is the Unicode
    // character.
    EXPECT_EQ(log.last("char")->words, (std::vector<int32_t>{0xE3C4, 0x4F60}));
    // The pair has used up the stored lead byte, so a plain character stands alone again and both
    // words are equal.
    window->HandleMessage(WM_CHAR, 'a', 0);
    EXPECT_EQ(log.last("char")->words, (std::vector<int32_t>{'a', 'a'}));

    // Through the queue: a key carrying a character is translated into its
    // CP936 bytes, which become one "char".
    postMessage(window->GetHWND(), WM_KEYDOWN, VK_PACKET, LPARAM(0x4F60) << 16);
    EXPECT_EQ(window->MainLoop(), 42);
    EXPECT_EQ(log.count("char"), 3);
    EXPECT_EQ(log.last("char")->words, (std::vector<int32_t>{0xE3C4, 0x4F60}));
}

TEST_F(RenderWindowTest, AltAndF10KeepTheSystemMenuClosed) {
    ASSERT_TRUE(open());
    SignalLog log;
    connectAll(window.get(), log);
    // A return of 1 keeps the message from the default procedure, which would open the system menu
    // on Alt or F10. Other system keys return 0 and go on. The "keyup" signal is sent in both
    // cases.
    EXPECT_EQ(window->HandleMessage(WM_SYSKEYUP, VK_MENU, 0), 1);
    EXPECT_EQ(window->HandleMessage(WM_SYSKEYUP, VK_RMENU, 0), 1);
    EXPECT_EQ(window->HandleMessage(WM_SYSKEYUP, VK_F10, 0), 1);
    EXPECT_EQ(window->HandleMessage(WM_SYSKEYUP, 'X', 0), 0);
    EXPECT_EQ(log.count("keyup"), 4);
    // 'X' is the 24th letter, so its code is 44 + 23 = 67.
    EXPECT_EQ(log.last("keyup")->words[0], 67);
    EXPECT_EQ(window->HandleMessage(WM_MENUCHAR, 0, 0), 0x10000);
    // WM_CLOSE only sends the signal and counts as handled. The window stays open, so closing it
    // is left to whoever listens.
    EXPECT_EQ(window->HandleMessage(WM_CLOSE, 0, 0), 1);
    EXPECT_EQ(log.count("close"), 1);
    EXPECT_TRUE(isWindow(window->GetHWND()));
}

TEST_F(RenderWindowTest, ActivationAndResizeSignals) {
    ASSERT_TRUE(open());
    SignalLog log;
    connectAll(window.get(), log);
    // Shown at Open, the window is active already.
    window->HandleMessage(WM_ACTIVATE, WA_CLICKACTIVE, 0);
    EXPECT_EQ(log.count("active"), 0);
    window->HandleMessage(WM_ACTIVATE, WA_INACTIVE, 0);
    window->HandleMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    window->HandleMessage(WM_ACTIVATEAPP, 1, 0);  // no change: no signal
    // The high word marks the window as minimised, which counts as inactive although the low word
    // says WA_ACTIVE. The WM_ACTIVATEAPP after it brings no further change, so three signals
    // remain: 0, 1, 0.
    window->HandleMessage(WM_ACTIVATE, (WPARAM(1) << 16) | WA_ACTIVE, 0);  // minimised
    window->HandleMessage(WM_ACTIVATEAPP, 0, 0);
    ASSERT_EQ(log.count("active"), 3);
    EXPECT_EQ(log.entries[0].words[0], 0);
    EXPECT_EQ(log.entries[1].words[0], 1);
    EXPECT_EQ(log.entries[2].words[0], 0);

    window->HandleMessage(WM_SIZE, SIZE_RESTORED, point(200, 100));
    EXPECT_EQ(log.last("resize")->words, (std::vector<int32_t>{200, 100}));
    EXPECT_EQ(window->GetParams().width, 200);
    EXPECT_EQ(window->GetParams().height, 100);
}

TEST_F(RenderWindowTest, KeyAndButtonState) {
    ASSERT_TRUE(open());
    const HWND hwnd = window->GetHWND();
    // The messages are posted but no loop runs: the key and button state is already up to date
    // once they are in the queue.
    postMessage(hwnd, WM_KEYDOWN, VK_LSHIFT, 0);
    postMessage(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, point(1, 1));
    EXPECT_TRUE(window->IsKeyDown(116));
    EXPECT_FALSE(window->IsKeyDown(44));
    EXPECT_TRUE(window->IsMouseButtonDown(MOUSE_RIGHT));
    EXPECT_FALSE(window->IsMouseButtonDown(MOUSE_LEFT));
    EXPECT_FALSE(window->IsMouseButtonDown(3));
}

TEST_F(RenderWindowTest, CursorOwnerReceivesCursorAndCaptureRequests) {
    ASSERT_TRUE(open());
    const HWND owner = makeHost();
    window->SetCursorOwner(owner);
    EXPECT_EQ(window->GetMessageTarget(), owner);
    g_windowHostMessages.clear();
    // Any value other than the default 0 would do; it shows that ShowCursor returns the owner's
    // answer.
    g_hostAnswer = 5;
    EXPECT_EQ(window->ShowCursor(false), 5);
    EXPECT_FALSE(window->IsCursorShown());
    window->ShowCursor(true);
    window->CaptureMouse();
    window->ReleaseMouse();
    // Hide, show, capture and release, in the order called. They arrive without a message loop,
    // and the exact comparison also shows that nothing else was sent to the owner.
    EXPECT_EQ(g_windowHostMessages, (std::vector<uint32_t>{1526, 1527, 1524, 1525}));

    // Without an owner the window captures for itself.
    window->SetCursorOwner(0);
    window->CaptureMouse();
    EXPECT_EQ(getCapture(), window->GetHWND());
    window->ReleaseMouse();
    EXPECT_EQ(getCapture(), 0u);
}

TEST_F(RenderWindowTest, ContradictoryModesAreRefusedBeforeAnyWindow) {
    ferro::test::RenderLogCapture log;
    EXPECT_FALSE(open(640, 480, nullptr, true, true));
    EXPECT_EQ(log.count("[IGLWindow::Open] Window couldn't be both fullscreen and resizable.\n"), 1);
    // No handle exists after the refusal, so the same object can be used for the second attempt
    // below.
    EXPECT_EQ(window->GetHWND(), 0u);
    DisplayParams params;
    params.width = 640;
    params.height = 480;
    params.naked = true;
    params.resizable = true;
    EXPECT_FALSE(window->Open(nullptr, params, false, nullptr));
    EXPECT_EQ(log.count("[IGLWindow::Open] Window couldn't be both naked and resizable.\n"), 1);
}

TEST_F(RenderWindowTest, FullScreenNeedsAMatchingMode) {
    const DisplayMode desktop{1024, 768, 32, 60};
    setDisplayForTesting(desktop, {{640, 480, 32, 60}, {640, 480, 32, 75}, {1024, 768, 32, 60}});
    ferro::test::RenderLogCapture log;
    EXPECT_FALSE(open(800, 600, nullptr, true));
    EXPECT_EQ(log.count("[CreateRenderWindow] Fullscreen mode not support: 800x600x32.\n"), 1);
    EXPECT_EQ(desktopMode().width, 1024u);

    // Open takes the highest rate of the size, 75, even though the desktop runs at 60. Reset
    // chooses differently, by closeness to the desktop's rate.
    ASSERT_TRUE(open(640, 480, nullptr, true));
    EXPECT_TRUE(window->GetParams().fullscreen);
    EXPECT_EQ(desktopMode().width, 640u);
    EXPECT_EQ(desktopMode().refreshRate, 75u);  // the highest rate of that size
    window->Close();
    EXPECT_EQ(desktopMode().width, 1024u);
    setDisplayForTesting(desktop, {});
}

TEST_F(RenderWindowTest, ResetChangesTheSizeOfAnOpenWindow) {
    // A window that was never opened cannot be reset: the call returns false.
    EXPECT_FALSE(make()->Reset(100, 100, 32, 0, 0, 0));
    ASSERT_TRUE(open(320, 240));
    // The size is that of the client area, so the frame has to be added around it. The last
    // argument selects the kind of window: the tests pass 0 for a plain window and 1 for full
    // screen.
    ASSERT_TRUE(window->Reset(400, 300, 32, 0, 0, 2));
    Rect client;
    getClientRect(window->GetHWND(), client);
    EXPECT_EQ(client.width(), 400);
    EXPECT_EQ(client.height(), 300);
    EXPECT_EQ(window->GetParams().width, 400);
    EXPECT_EQ(uint32_t(getWindowLong(window->GetHWND(), GWL_STYLE)) & 0x06CF0000u, 0x06CF0000u);
}

}  // namespace

namespace {

TEST_F(RenderWindowTest, FullScreenHostIsGivenBackAsItWas) {
    setDisplayForTesting({1024, 768, 32, 60}, {{640, 480, 32, 60}, {1024, 768, 32, 60}});
    const HWND hostWindow = makeHost();
    setMenu(hostWindow, 77);
    // Style and position are noted before Open, because full screen replaces the host's style and
    // removes its menu. Close has to bring all of it back from what the render window stored.
    const uint32_t style = uint32_t(getWindowLong(hostWindow, GWL_STYLE));
    Rect before;
    getWindowRect(hostWindow, before);

    DisplayParams params;
    params.width = 640;
    params.height = 480;
    params.fullscreen = true;
    params.depthBits = 24;
    ASSERT_TRUE(make()->Open(nullptr, params, false, &hostWindow));
    EXPECT_EQ(uint32_t(getWindowLong(hostWindow, GWL_STYLE)), 0x86000000u);
    EXPECT_EQ(getMenu(hostWindow), 0u);
    EXPECT_EQ(desktopMode().width, 640u);
    EXPECT_EQ(window->GetParams().width, 640);

    window->Close();
    EXPECT_TRUE(isWindow(hostWindow));
    EXPECT_EQ(uint32_t(getWindowLong(hostWindow, GWL_STYLE)), style);
    EXPECT_EQ(getMenu(hostWindow), 77u);
    Rect after;
    getWindowRect(hostWindow, after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.width(), before.width());
    EXPECT_EQ(getWindowProc(hostWindow), &hostProc);
    EXPECT_EQ(desktopMode().width, 1024u);
    setDisplayForTesting({1024, 768, 32, 60}, {});
}

TEST_F(RenderWindowTest, ResetToFullScreenPrefersTheDesktopRate) {
    // Three rates at 800 by 600 around the desktop's 75: they are 15, 3 and 10 away, so 72 wins,
    // neither the lowest nor the highest.
    setDisplayForTesting({1024, 768, 32, 75}, {{800, 600, 32, 60}, {800, 600, 32, 72}, {800, 600, 32, 85},
                                               {1024, 768, 32, 75}});
    ASSERT_TRUE(open(320, 240));
    ferro::test::RenderLogCapture log;
    // No mode of that size: the window keeps its state.
    EXPECT_FALSE(window->Reset(700, 500, 32, 0, 0, 1));
    EXPECT_FALSE(window->GetParams().fullscreen);
    ASSERT_TRUE(window->Reset(800, 600, 32, 0, 0, 1));
    EXPECT_EQ(desktopMode().refreshRate, 72u);  // closest to the desktop's 75 Hz
    EXPECT_TRUE(window->GetParams().fullscreen);
    EXPECT_EQ(log.count("Full Screen Mode[800*600 32bits 72Hz]"), 1);
    // Back to a window: the desktop mode returns.
    ASSERT_TRUE(window->Reset(320, 240, 32, 0, 0, 0));
    EXPECT_EQ(desktopMode().width, 1024u);
    EXPECT_FALSE(window->GetParams().fullscreen);
    setDisplayForTesting({1024, 768, 32, 60}, {});
}

}  // namespace

namespace {

TEST_F(RenderWindowTest, PumpMessagesStopsAtQuit) {
    ASSERT_TRUE(open());
    SignalLog log;
    connectAll(window.get(), log);
    const HWND hwnd = window->GetHWND();
    postMessage(hwnd, WM_KEYDOWN, VK_F1 + 1, 0);
    postQuitMessage(9);
    // The key posted before the quit is delivered first, then the quit makes the call return true.
    EXPECT_TRUE(window->PumpMessages());
    EXPECT_EQ(log.count("keydown"), 1);
    EXPECT_TRUE(log.preTranslated.empty());  // the loop's hook is not involved
    postMessage(hwnd, WM_KEYUP, VK_F1 + 1, 0);
    // With no quit in the queue the call delivers what is there and returns false, without waiting
    // for more.
    EXPECT_FALSE(window->PumpMessages());
    EXPECT_EQ(log.count("keyup"), 1);
}

}  // namespace
