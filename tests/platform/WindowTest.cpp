/*
 * Runs the platform window layer on its headless backend and checks what window procedures and
 * message loops observe. A shared fixture registers one window class whose procedure appends each
 * call to a global list unless its message is on an ignore list, then hands it to the default
 * procedure. The tests create windows, usually clear that list to drop the creation messages, act,
 * and compare what was recorded or taken from the queue. Cross-thread tests have a second thread
 * post, send or own windows while the main thread pumps or joins it. Input state, the recording
 * lists and the display mode are process-wide, so they are reset or put back between cases.
 */
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Display.h"
#include "platform/Input.h"

using namespace platform;

namespace {

// One procedure call as it was received, so order, target and parameters can be compared after the
// action is over.
struct Seen {
    HWND hwnd;
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};

// Messages reaching the recording procedure, in order (main thread only
// unless a test says otherwise).
std::vector<Seen> g_seen;
std::vector<uint32_t> g_ignored;  // not recorded: noise for a test

// Records before forwarding, so a message that default processing sends in turn is listed after
// the one that caused it.
LRESULT recordingProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    // Filtering happens when the procedure runs, not when a message is posted: g_ignored may be
    // changed up to the moment of dispatch. An ignored message is still passed to the default
    // procedure below.
    if (std::find(g_ignored.begin(), g_ignored.end(), message) == g_ignored.end()) {
        g_seen.push_back({hwnd, message, wParam, lParam});
    }
    return defWindowProc(hwnd, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
protected:
    // A fatal assertion here makes GoogleTest skip the test body, so tests can rely on the backend
    // and the class being there.
    void SetUp() override {
        ASSERT_TRUE(selectWindowBackend(WindowBackend::Headless));
        // The class outlives a single test, since TearDown destroys windows but leaves the class
        // registered. The flag is set after success, so a failed registration is tried again by
        // the next test.
        static bool registered = false;
        if (!registered) {
            ASSERT_TRUE(registerClass(WindowClass{"Recording", CS_OWNDC, &recordingProc}));
            registered = true;
        }
        // Destroying windows in the previous TearDown also runs the recording procedure, so the
        // lists have to be emptied here rather than at the end of a test.
        g_seen.clear();
        g_ignored.clear();
        resetInputState();
    }
    void TearDown() override {
        for (HWND w : windows_) {
            // A test may have destroyed the window itself, or its parent, which takes children
            // along; isWindow skips those handles.
            if (isWindow(w)) destroyWindow(w);
        }
        Msg m;
        // Thread messages and a pending quit belong to no window and survive the destruction
        // above; left in the queue they would reach the next test.
        while (peekMessage(m, 0, 0, 0, PM_REMOVE)) {
        }
    }
    // Creation sends messages to the recording procedure before this returns, so a test that
    // compares messages clears g_seen after its last make(). The defaults give a hidden 100 by 80
    // popup at the origin.
    HWND make(uint32_t style = WS_POPUP, HWND parent = 0, int32_t x = 0, int32_t y = 0, int32_t w = 100,
              int32_t h = 80) {
        HWND hwnd = createWindow(0, "Recording", "test", style, x, y, w, h, parent);
        windows_.push_back(hwnd);
        return hwnd;
    }
    // Keeps the recorded order but loses the interleaving between windows; tests that need the
    // order across windows walk g_seen directly.
    std::vector<uint32_t> messagesTo(HWND hwnd) const {
        std::vector<uint32_t> out;
        for (const Seen& s : g_seen) {
            if (s.hwnd == hwnd) out.push_back(s.message);
        }
        return out;
    }
    // Takes, translates and dispatches everything queued.
    void pump() {
        Msg m;
        // The guard ends the loop after 1000 messages, so a window whose WM_PAINT keeps coming
        // back makes a test fail instead of hang.
        for (int guard = 0; guard < 1000 && peekMessage(m, 0, 0, 0, PM_REMOVE); ++guard) {
            // WM_QUIT is addressed to no window; skipping it lets the rest of the queue be pumped.
            if (m.message == WM_QUIT) continue;
            // Translation comes before dispatch: it queues the characters, while the key message
            // itself still reaches the procedure first.
            translateMessage(m);
            dispatchMessage(m);
        }
    }
    // Handles from make(), including those since destroyed. Keeping stale ones is harmless because
    // a handle is not given to a later window.
    std::vector<HWND> windows_;
};

TEST_F(WindowTest, PostedMessagesComeInOrderThenQuitThenPaint) {
    HWND a = make();
    HWND b = make();
    invalidateRect(a, nullptr, false);  // hidden windows get no WM_PAINT
    showWindow(a, SW_SHOWNA);
    ASSERT_TRUE(postMessage(a, WM_USER + 1, 1, 0));
    ASSERT_TRUE(postMessage(b, WM_USER + 2, 2, 0));
    ASSERT_TRUE(postMessage(0, WM_USER + 3, 3, 0));  // a thread message
    postQuitMessage(7);
    // Posted after the quit request, yet expected before WM_QUIT: the quit is held back until the
    // posted messages are used up, and WM_PAINT comes after both.
    ASSERT_TRUE(postMessage(a, WM_USER + 4, 4, 0));

    Msg m;
    // Not removing leaves the message first in line.
    ASSERT_TRUE(peekMessage(m, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 1u);
    std::vector<std::pair<HWND, uint32_t>> got;
    while (peekMessage(m, 0, 0, 0, PM_REMOVE)) {
        got.emplace_back(m.hwnd, m.message);
        if (m.message == WM_QUIT) {
            EXPECT_EQ(m.wParam, 7u);
        }
        if (m.message == WM_PAINT) {
            dispatchMessage(m);  // the default procedure validates
        }
        // Six messages are expected; the limit stops the loop if WM_PAINT is generated again and
        // again.
        if (got.size() > 10) break;
    }
    std::vector<std::pair<HWND, uint32_t>> want = {{a, WM_USER + 1}, {b, WM_USER + 2}, {0, WM_USER + 3},
                                                   {a, WM_USER + 4}, {0, WM_QUIT},     {a, WM_PAINT}};
    EXPECT_EQ(got, want);
    EXPECT_FALSE(postMessage(0x7FFFFFF0, WM_USER, 0, 0)) << "no such window";
}

TEST_F(WindowTest, PeekFiltersByWindowFamilyAndRange) {
    HWND parent = make();
    HWND child = make(WS_CHILD, parent);
    HWND other = make();
    // The queue now runs other, child, parent, thread. The filtered peeks below take the last
    // three one by one, which leaves the message for `other` to the final unfiltered peek.
    postMessage(other, WM_USER, 0, 0);
    postMessage(child, WM_USER + 5, 0, 0);
    postMessage(parent, WM_KEYDOWN, VK_SPACE, 1);
    postMessage(0, WM_USER + 9, 0, 0);

    Msg m;
    // A window filter takes the window and its children only.
    ASSERT_TRUE(peekMessage(m, parent, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, child);
    // A range filter skips earlier messages outside it.
    ASSERT_TRUE(peekMessage(m, 0, WM_KEYDOWN, WM_KEYUP, PM_REMOVE));
    EXPECT_EQ(m.message, WM_KEYDOWN);
    // -1 takes thread messages only.
    ASSERT_TRUE(peekMessage(m, static_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 9u);
    // The message for `other` is still queued, so this shows that a filter without a match reports
    // nothing rather than falling back to another window.
    EXPECT_FALSE(peekMessage(m, parent, 0, 0, PM_REMOVE));
    ASSERT_TRUE(peekMessage(m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, other);
    // The result has three outcomes: positive for a message, 0 for WM_QUIT and -1 for an error. A
    // loop that tests for nonzero would take the error for a message.
    EXPECT_EQ(getMessage(m, 0x7FFFFFF0, 0, 0), -1) << "a filter naming no window";
}

TEST_F(WindowTest, PostsFromAnotherThreadArriveInOrderAndWakeGetMessage) {
    HWND hwnd = make();
    constexpr int kCount = 200;
    std::thread poster([hwnd] {
        // wParam carries the sequence number 0 to 199, which the receiving loop compares with its
        // own count. kCount is a constant expression, so the lambda needs no capture for it.
        for (int i = 0; i < kCount; ++i) postMessage(hwnd, WM_USER, static_cast<WPARAM>(i), 0);
        // Serves as the end marker. The loop takes it from the queue without dispatching it, so
        // the window never acts on it.
        postMessage(hwnd, WM_CLOSE, 0, 0);
    });
    Msg m;
    int expected = 0;
    bool closed = false;
    // Testing for > 0 leaves the loop on both quit and error. getMessage blocks while the queue is
    // empty, so the posts have to wake it.
    while (!closed && getMessage(m, 0, 0, 0) > 0) {
        if (m.message == WM_USER) {
            EXPECT_EQ(m.wParam, static_cast<WPARAM>(expected));
            ++expected;
        }
        closed = m.message == WM_CLOSE;
    }
    poster.join();
    EXPECT_EQ(expected, kCount);
    postQuitMessage(3);
    // WM_QUIT makes getMessage return 0 while still filling in the message, whose wParam is the
    // exit code.
    EXPECT_EQ(getMessage(m, 0, 0, 0), 0);
    EXPECT_EQ(m.wParam, 3u);
}

// Sends itself the next number until wParam is 3, then each level adds one to the inner answer: 3
// returns 10, 2 returns 11, 1 returns 12 and 0 returns 13.
LRESULT reentrantProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back({hwnd, message, wParam, lParam});
    if (message == WM_USER && wParam < 3) {
        // Sent from inside a sent message: runs at once, nested.
        LRESULT inner = sendMessage(hwnd, WM_USER, wParam + 1, 0);
        // A marker under another message number, recorded once the inner send has returned, so the
        // list shows both entry and exit of each level.
        g_seen.push_back({hwnd, WM_USER + 100, wParam, inner});
        return inner + 1;
    }
    if (message == WM_USER) return 10;
    return defWindowProc(hwnd, message, wParam, lParam);
}

TEST_F(WindowTest, SendMessageCallsTheProcedureAtOnceAndNests) {
    HWND hwnd = make();
    setWindowProc(hwnd, &reentrantProc);
    g_seen.clear();
    EXPECT_EQ(sendMessage(hwnd, WM_USER, 0, 0), 13);
    std::vector<WPARAM> order;
    // Entries map to wParam and exit markers to 100 + wParam. Full nesting therefore reads 0, 1,
    // 2, 3 on the way in and 102, 101, 100 on the way out; queued sends would mix the two.
    for (const Seen& s : g_seen) order.push_back(s.message == WM_USER ? s.wParam : 100 + s.wParam);
    EXPECT_EQ(order, (std::vector<WPARAM>{0, 1, 2, 3, 102, 101, 100}));
    Msg m;
    EXPECT_FALSE(peekMessage(m, 0, 0, 0, PM_NOREMOVE)) << "sending queues nothing";
}

// Atomic because the procedure writes it on whichever thread it runs on, and that thread is what
// the test is finding out.
std::atomic<std::thread::id> g_procThread;
LRESULT threadProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) {
        g_procThread = std::this_thread::get_id();
        return static_cast<LRESULT>(wParam * 2);
    }
    return defWindowProc(hwnd, message, wParam, lParam);
}

TEST_F(WindowTest, SendMessageFromAnotherThreadRunsOnTheOwnerThread) {
    HWND hwnd = make();
    setWindowProc(hwnd, &threadProc);
    std::atomic<LRESULT> result{0};
    // Blocks until the main thread has run the procedure, so the loop below must keep pumping;
    // joining first would leave both threads waiting.
    std::thread sender([&] { result = sendMessage(hwnd, WM_USER, 21, 0); });
    Msg m;
    // The expected answer, 21 * 2 = 42, is nonzero, so 0 can stand for "not answered yet". The
    // turn limit bounds the polling.
    for (int i = 0; i < 2000 && result == 0; ++i) {
        waitMessage(5);
        peekMessage(m, 0, 0, 0, PM_REMOVE);  // takes the sent call
    }
    sender.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(g_procThread.load(), std::this_thread::get_id());

}

// A bounded send: answered while the owner pumps; given up on when the
// owner does not take it in time, and then withdrawn, so the owner's later
// pumping never runs it (its lParam may point at the sender's stack, gone
// by then); a call the owner has begun is waited for to its end.
std::atomic<int> g_boundedCalls{0};
// How long the procedure keeps the owner thread busy before answering; 0 answers at once.
std::atomic<int64_t> g_holdMs{0};
// Writes through lParam, which points at a local variable of the sending thread. That is valid
// just while the sender waits, so a call must not run once its sender has given up.
LRESULT boundedProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) {
        ++g_boundedCalls;
        // The sender's bound started before this call was taken: holding
        // it for the bound from here outlasts the bound.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_holdMs.load());
        // Spins without pumping, so the owner stays inside this one call for the whole hold.
        while (std::chrono::steady_clock::now() < until) {
        }
        *reinterpret_cast<int*>(lParam) = 7;
        return static_cast<LRESULT>(wParam * 2);
    }
    return defWindowProc(hwnd, message, wParam, lParam);
}

TEST_F(WindowTest, ABoundedSendIsAnsweredOrWithdrawn) {
    HWND hwnd = make();
    setWindowProc(hwnd, &boundedProc);
    // The parts below depend on running totals of this counter: 0 after the first, 1 after the
    // second, 2 after the third.
    g_boundedCalls = 0;
    g_holdMs = 0;
    Msg m;

    // Not taken in time: false, and never run afterwards.
    {
        // Starts as true so that the check for false proves the call returned false, rather than
        // that nothing was stored.
        bool answered = true;
        std::thread sender([&] {
            int written = 0;
            // A value the procedure cannot return for this call, so finding it unchanged shows
            // that a failed send leaves the result alone.
            LRESULT result = -1;
            answered = sendMessageTimeout(hwnd, WM_USER, 1, reinterpret_cast<LPARAM>(&written), 30, &result);
            EXPECT_EQ(result, -1);
            EXPECT_EQ(written, 0);
        });
        // The owner joins without pumping, so the call cannot be taken and the 30 ms bound has to
        // run out.
        sender.join();
        EXPECT_FALSE(answered);
        // The owner pumps now that `written` no longer exists; a call still queued would run here
        // and raise the counter.
        while (peekMessage(m, 0, 0, 0, PM_REMOVE)) {
        }
        EXPECT_EQ(g_boundedCalls.load(), 0) << "a withdrawn call ran";
    }

    // Taken while the owner pumps: the procedure's answer.
    {
        std::atomic<bool> finished{false};
        bool answered = false;
        LRESULT result = 0;
        int written = 0;
        std::thread sender([&] {
            // The bound is far longer than the exchange should need, so this part tests the answer
            // and not the timing.
            answered = sendMessageTimeout(hwnd, WM_USER, 21, reinterpret_cast<LPARAM>(&written), 60000, &result);
            finished = true;
        });
        // Polls the atomic flag because the other results are plain variables written by the
        // sender; they are read after join(), which makes those writes visible.
        while (!finished) {
            waitMessage(5);
            peekMessage(m, 0, 0, 0, PM_REMOVE);
        }
        sender.join();
        EXPECT_TRUE(answered);
        EXPECT_EQ(result, 42);
        EXPECT_EQ(written, 7);
    }

    // Begun before the bound and ending after it: waited for.
    {
        // Long enough that the owner, taking it at once, is within it.
        const auto bound = std::chrono::milliseconds(1000);
        // 1000 + 50 = 1050 ms of hold, set before the sender starts. The sender's bound began
        // before the call was taken, so it has run out when the procedure answers.
        g_holdMs = bound.count() + 50;
        std::atomic<bool> finished{false};
        bool answered = false;
        LRESULT result = 0;
        int written = 0;
        // g_boundedCalls stands at 1 here, so the loop after this pumps until the call has raised
        // it to 2. The procedure runs inside peekMessage, so the loop also sits through the hold.
        std::thread sender([&] {
            answered = sendMessageTimeout(hwnd, WM_USER, 2, reinterpret_cast<LPARAM>(&written),
                                          static_cast<uint32_t>(bound.count()), &result);
            finished = true;
        });
        while (g_boundedCalls.load() < 2) peekMessage(m, 0, 0, 0, PM_REMOVE);
        sender.join();
        EXPECT_TRUE(finished);
        EXPECT_TRUE(answered);
        EXPECT_EQ(result, 4);
        EXPECT_EQ(written, 7);
    }

    destroyWindow(hwnd);
    LRESULT result = -1;
    // lParam is null and boundedProc would write through it, so this also depends on the procedure
    // not being called.
    EXPECT_FALSE(sendMessageTimeout(hwnd, WM_USER, 1, 0, 1000, &result)) << "gone: no answer, no wait";
    EXPECT_EQ(result, -1);
}

// A thread's windows end with it: destroyed on that thread (their
// procedures see WM_DESTROY there, children before the parent's
// WM_NCDESTROY), after which they are gone for every other thread.
std::atomic<std::thread::id> g_destroyThread;
// Notes the thread before recording, so the test can tell who ran the destruction as well as what
// was sent.
LRESULT endingThreadProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) g_destroyThread = std::this_thread::get_id();
    return recordingProc(hwnd, message, wParam, lParam);
}

TEST_F(WindowTest, AThreadsWindowsAreDestroyedWhenItEnds) {
    // `other` belongs to the main thread and has to outlive the owner thread, although it is the
    // parent of one of that thread's windows.
    HWND top = 0, child = 0, foreignChild = 0, other = make();
    std::thread::id ownerId;
    std::thread owner([&] {
        ownerId = std::this_thread::get_id();
        // Uses createWindow directly, as make() would add to windows_, which belongs to the main
        // thread.
        top = createWindow(0, "Recording", "x", WS_POPUP, 0, 0, 10, 10, 0);
        child = createWindow(0, "Recording", "c", WS_CHILD, 0, 0, 5, 5, top);
        // A child of another thread's window goes with its own thread too.
        foreignChild = createWindow(0, "Recording", "o", WS_CHILD, 0, 0, 5, 5, other);
        setWindowProc(top, &endingThreadProc);
        // Drops the creation messages; what is recorded from here on comes from the thread's end.
        // The main thread is blocked in join(), so the list is not used from two threads at once.
        g_seen.clear();
    });
    // Destruction is part of the thread's end, so it is complete when join() returns and the list
    // can be read here.
    owner.join();
    ASSERT_NE(top, 0u);
    ASSERT_NE(child, 0u);
    EXPECT_FALSE(isWindow(top));
    EXPECT_FALSE(isWindow(child));
    EXPECT_EQ(g_destroyThread.load(), ownerId);
    EXPECT_EQ(messagesTo(top), (std::vector<uint32_t>{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(messagesTo(child), (std::vector<uint32_t>{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(sendMessage(top, WM_USER, 1, 0), 0) << "gone: no answer, no wait";
    EXPECT_FALSE(isWindow(foreignChild));
    EXPECT_EQ(messagesTo(foreignChild), (std::vector<uint32_t>{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_TRUE(isWindow(other)) << "another thread's parent stays";
    EXPECT_TRUE(messagesTo(other).empty());
}

// Holds what setWindowProc returned, the procedure that the subclassing ones pass messages on to;
// it must be set before they receive any.
WindowProc g_previous = nullptr;
LRESULT subclassProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    // Answered here without passing it on, so the recording procedure must not see it.
    if (message == WM_USER) return 99;
    return callWindowProc(g_previous, hwnd, message, wParam, lParam);
}

TEST_F(WindowTest, SubclassedProcedurePassesOnAndRestores) {
    HWND hwnd = make();
    g_previous = setWindowProc(hwnd, &subclassProc);
    ASSERT_EQ(g_previous, &recordingProc);
    EXPECT_EQ(getWindowProc(hwnd), &subclassProc);
    g_seen.clear();
    EXPECT_EQ(sendMessage(hwnd, WM_USER, 0, 0), 99);
    sendMessage(hwnd, WM_USER + 1, 0, 0);
    EXPECT_EQ(messagesTo(hwnd), std::vector<uint32_t>{WM_USER + 1}) << "unhandled ones reach the original";

    // setWindowProc returns the procedure it replaced, which confirms that the subclass was still
    // installed.
    EXPECT_EQ(setWindowProc(hwnd, g_previous), &subclassProc);
    g_seen.clear();
    EXPECT_EQ(sendMessage(hwnd, WM_USER, 0, 0), 0);
    EXPECT_EQ(messagesTo(hwnd), std::vector<uint32_t>{WM_USER});
    // A null procedure is refused: the call returns null and the current procedure stays.
    EXPECT_EQ(setWindowProc(hwnd, nullptr), nullptr);
    EXPECT_EQ(getWindowProc(hwnd), &recordingProc);
}

LRESULT restoringSubclassProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    // Takes itself out while it is still running. WM_DESTROY is passed on explicitly below, and
    // the following WM_NCDESTROY goes straight to the restored procedure.
    if (message == WM_DESTROY) setWindowProc(hwnd, g_previous);
    return callWindowProc(g_previous, hwnd, message, wParam, lParam);
}

TEST_F(WindowTest, ProcedureRestoredDuringDestroyGetsTheLastMessage) {
    HWND hwnd = make();
    g_previous = setWindowProc(hwnd, &restoringSubclassProc);
    g_seen.clear();
    destroyWindow(hwnd);
    // Both must appear exactly once: neither lost nor delivered twice by the switch in the middle
    // of destruction.
    EXPECT_EQ(messagesTo(hwnd), (std::vector<uint32_t>{WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(WindowTest, CreateAndDestroySendTheirMessagesInOrder) {
    HWND parent = make(WS_POPUP, 0, 0, 0, 200, 100);
    // All four are sent during createWindow, before it returns the handle, even for a hidden
    // window at the origin.
    EXPECT_EQ(messagesTo(parent), (std::vector<uint32_t>{WM_NCCREATE, WM_CREATE, WM_MOVE, WM_SIZE}));
    HWND child = make(WS_CHILD | WS_VISIBLE, parent, 5, 5, 10, 10);
    // Left in the queue on purpose; it must vanish when the child is destroyed along with its
    // parent.
    postMessage(child, WM_USER, 0, 0);
    g_seen.clear();
    ASSERT_TRUE(destroyWindow(parent));
    std::vector<std::pair<HWND, uint32_t>> got;
    for (const Seen& s : g_seen) got.emplace_back(s.hwnd, s.message);
    std::vector<std::pair<HWND, uint32_t>> want = {
        {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
    EXPECT_EQ(got, want);
    EXPECT_FALSE(isWindow(parent));
    EXPECT_FALSE(isWindow(child));
    Msg m;
    EXPECT_FALSE(peekMessage(m, 0, 0, 0, PM_REMOVE)) << "a dead window's messages go with it";
    // Handles grow, so one kept after destruction cannot come to name a newer window.
    HWND next = make();
    EXPECT_GT(next, child) << "handles are not reused";
    // `next` is still alive and keeps the class in use. SetUp registers the class once per run, so
    // later tests need this call to fail.
    EXPECT_FALSE(unregisterClass("recording")) << "windows of the class still exist";
}

TEST_F(WindowTest, ClientRectangleFollowsStyleMenuAndPosition) {
    const uint32_t windowed = 0x06CA0000;  // caption, system menu, minimise box, clipping
    Rect outer{0, 0, 640, 480};
    // Turns a wanted client rectangle into the outer one. The client origin stays at 0, so left
    // and top become minus the frame's thickness: with left at -3, a window placed at x = 100
    // would have its client area start at 103.
    adjustWindowRect(outer, windowed, false);
    HWND hwnd = make(windowed, 0, 100, 50, outer.width(), outer.height());
    Rect client;
    ASSERT_TRUE(getClientRect(hwnd, client));
    EXPECT_EQ(client.width(), 640);
    EXPECT_EQ(client.height(), 480);
    Point p{0, 0};
    clientToScreen(hwnd, p);
    EXPECT_EQ(p.x, 100 - outer.left);
    EXPECT_EQ(p.y, 50 - outer.top);
    screenToClient(hwnd, p);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);

    // A resizable frame is thicker; the client shrinks with the same outer size.
    Rect thick{0, 0, 640, 480};
    adjustWindowRect(thick, 0x06CF0000, false);
    EXPECT_GT(thick.width(), outer.width());

    // Child windows are placed in the parent's client coordinates.
    HWND child = make(WS_CHILD, hwnd, 10, 20, 30, 40);
    Rect childRect;
    getWindowRect(child, childRect);
    // Parent position, plus the parent's frame offset, plus the child's own 10 and 20.
    EXPECT_EQ(childRect.left, 100 - outer.left + 10);
    EXPECT_EQ(childRect.top, 50 - outer.top + 20);

    g_seen.clear();
    ASSERT_TRUE(setMenu(hwnd, 1));
    getClientRect(hwnd, client);
    EXPECT_LT(client.height(), 480) << "a menu bar takes client space";
    // SWP_NOMOVE makes the two zeros for the position irrelevant; just the outer size changes.
    ASSERT_TRUE(setWindowPos(hwnd, 0, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER));
    auto sizes = messagesTo(hwnd);
    // One from the menu bar taking client height, one from the new outer size.
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), WM_SIZE), 2);
    // A reference into g_seen, valid until the list is cleared or grows; it is last used before
    // the clear below.
    const Seen& last = g_seen.back();
    EXPECT_EQ(last.message, WM_SIZE);
    getClientRect(hwnd, client);
    // WM_SIZE carries the client size, width in the low 16 bits and height above: a client of 290
    // by 150 would arrive as (150 << 16) | 290.
    EXPECT_EQ(static_cast<int32_t>(last.lParam & 0xFFFF), client.width());
    EXPECT_EQ(static_cast<int32_t>(last.lParam >> 16), client.height());
    g_seen.clear();
    setWindowPos(hwnd, 0, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(messagesTo(hwnd).empty()) << "no size message without a change";
}

TEST_F(WindowTest, ShowStatesSendSizeTypesAndPlacementRestores) {
    HWND hwnd = make(0x06CF0000, 0, 10, 10, 300, 200);
    Rect normal;
    getWindowRect(hwnd, normal);
    g_ignored = {WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS};
    g_seen.clear();
    showWindow(hwnd, SW_SHOWMAXIMIZED);
    showWindow(hwnd, SW_MINIMIZE);
    // Restoring a window that was maximised before it was minimised goes straight to its normal
    // rectangle, not back to maximised.
    showWindow(hwnd, SW_RESTORE);
    std::vector<WPARAM> types;
    for (const Seen& s : g_seen) {
        if (s.message == WM_SIZE) types.push_back(s.wParam);
    }
    EXPECT_EQ(types, (std::vector<WPARAM>{SIZE_MAXIMIZED, SIZE_MINIMIZED, SIZE_RESTORED}));
    Rect now;
    getWindowRect(hwnd, now);
    EXPECT_EQ(now.left, normal.left);
    EXPECT_EQ(now.width(), normal.width());

    // Taken in the normal state, so applying it later has to undo the maximising as well as bring
    // back the size.
    WindowPlacement placement;
    ASSERT_TRUE(getWindowPlacement(hwnd, placement));
    showWindow(hwnd, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(isZoomed(hwnd));
    ASSERT_TRUE(setWindowPlacement(hwnd, placement));
    EXPECT_FALSE(isZoomed(hwnd));
    getWindowRect(hwnd, now);
    EXPECT_EQ(now.width(), normal.width());
    EXPECT_EQ(now.height(), normal.height());
}

TEST_F(WindowTest, TranslateMakesCharactersFromKeysAndCp936Text) {
    HWND hwnd = make();
    g_ignored = {WM_KEYUP};
    struct Case {
        std::vector<std::pair<uint32_t, WPARAM>> keys;  // messages posted, in order
        std::vector<std::pair<uint32_t, WPARAM>> chars; // WM_CHAR / WM_SYSCHAR seen
    };
    // Bit 30, the repeat flag, is clear, so every press counts as a new one. That matters for Caps
    // Lock, which toggles per press.
    const LPARAM down = 1;
    // Shift and Caps Lock each give a capital, and Shift picks the upper symbol on other keys.
    // Ctrl+C gives 3, the low five bits of 'C' (0x43 & 0x1F). Of Return, F1 and Left, just Return
    // has a character. The Alt row's empty list is not used; its result is compared separately
    // below.
    std::vector<Case> cases = {
        {{{WM_KEYDOWN, 'A'}}, {{WM_CHAR, 'a'}}},
        {{{WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'A'}, {WM_KEYUP, VK_SHIFT}}, {{WM_CHAR, 'A'}}},
        {{{WM_KEYDOWN, VK_CAPITAL}, {WM_KEYUP, VK_CAPITAL}, {WM_KEYDOWN, 'B'},
          {WM_KEYDOWN, VK_CAPITAL}, {WM_KEYUP, VK_CAPITAL}}, {{WM_CHAR, 'B'}}},
        {{{WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, '1'}, {WM_KEYDOWN, VK_OEM_2}, {WM_KEYUP, VK_SHIFT}},
         {{WM_CHAR, '!'}, {WM_CHAR, '?'}}},
        {{{WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'C'}, {WM_KEYUP, VK_CONTROL}}, {{WM_CHAR, 3}}},
        {{{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'X'}, {WM_SYSKEYUP, VK_MENU}}, {}},
        {{{WM_KEYDOWN, VK_RETURN}, {WM_KEYDOWN, VK_F1}, {WM_KEYDOWN, VK_LEFT}}, {{WM_CHAR, '\r'}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Several rows leave keys down, and Caps Lock is a toggle, so state from one row would
        // change the characters of the next.
        resetInputState();
        g_seen.clear();
        for (auto [message, vk] : cases[i].keys) postMessage(hwnd, message, vk, down);
        pump();
        std::vector<std::pair<uint32_t, WPARAM>> chars;
        for (const Seen& s : g_seen) {
            if (s.message == WM_CHAR || s.message == WM_SYSCHAR) chars.emplace_back(s.message, s.wParam);
        }
        // Alt+X is a system character (lower case, as Alt does not shift).
        if (i == 5) {
            EXPECT_EQ(chars, (std::vector<std::pair<uint32_t, WPARAM>>{{WM_SYSCHAR, 'x'}}));
        } else {
            EXPECT_EQ(chars, cases[i].chars) << "case " << i;
        }
    }

    // Text input: one key message carrying U+4E2D gives its two CP936 bytes,
    // lead byte first, before the key-up that was queued behind it.
    g_seen.clear();
    // The character travels in the upper 16 bits of lParam, above the repeat count of 1.
    postMessage(hwnd, WM_KEYDOWN, VK_PACKET, static_cast<LPARAM>(0x4E2D) << 16 | 1);
    postMessage(hwnd, WM_KEYUP, 'Z', 1);
    // The key-up has to be recorded now, as its place after both bytes is what is checked.
    // Clearing the list after posting is early enough because recording happens at dispatch.
    g_ignored.clear();
    pump();
    std::vector<std::pair<uint32_t, WPARAM>> got;
    for (const Seen& s : g_seen) got.emplace_back(s.message, s.wParam);
    std::vector<std::pair<uint32_t, WPARAM>> want = {
        {WM_KEYDOWN, VK_PACKET}, {WM_CHAR, 0xD6}, {WM_CHAR, 0xD0}, {WM_KEYUP, 'Z'}};
    EXPECT_EQ(got, want);
}

TEST_F(WindowTest, KeyStateAsyncAtPostThreadStateAtRemoval) {
    HWND hwnd = make();
    // Both messages name the generic key; the scan code picks the side for Shift and the extended
    // bit picks it for Control.
    postMessage(hwnd, WM_KEYDOWN, VK_SHIFT, (0x36 << 16) | 1);  // right Shift by scan code
    postMessage(hwnd, WM_KEYDOWN, VK_CONTROL, KF_EXTENDED_BIT | 1);
    // Posting alone already updates the asynchronous state; a negative value means the key is
    // down.
    EXPECT_LT(getAsyncKeyState(VK_SHIFT), 0);
    EXPECT_LT(getAsyncKeyState(VK_RSHIFT), 0);
    EXPECT_EQ(getAsyncKeyState(VK_LSHIFT), 0);
    EXPECT_LT(getAsyncKeyState(VK_RCONTROL), 0);
    EXPECT_EQ(getKeyState(VK_SHIFT), 0) << "not yet taken from the queue";
    pump();
    EXPECT_LT(getKeyState(VK_SHIFT), 0);
    EXPECT_LT(getKeyState(VK_RSHIFT), 0);
    EXPECT_LT(getKeyState(VK_CONTROL), 0);

    // Releases the right side by its own code. The left was never down, so generic Shift goes up
    // too.
    postMessage(hwnd, WM_KEYUP, VK_RSHIFT, 0);
    // Client coordinates, x = 10 in the low half and y = 20 in the high half. The cursor must end
    // up at the same point in screen coordinates.
    postMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, (20 << 16) | 10);
    pump();
    EXPECT_EQ(getKeyState(VK_SHIFT), 0) << "generic Shift follows both sides";
    EXPECT_LT(getAsyncKeyState(VK_LBUTTON), 0);
    Point client{10, 20};
    clientToScreen(hwnd, client);
    Point cursor;
    getCursorPos(cursor);
    EXPECT_EQ(cursor.x, client.x);
    EXPECT_EQ(cursor.y, client.y);

    // Toggle keys count presses; a repeat (bit 30) does not toggle.
    postMessage(hwnd, WM_KEYDOWN, VK_NUMLOCK, 1);
    postMessage(hwnd, WM_KEYDOWN, VK_NUMLOCK, (LPARAM(1) << 30) | 1);
    postMessage(hwnd, WM_KEYUP, VK_NUMLOCK, 0);
    pump();
    // The first press toggles it on and the repeat is not counted. The value is exactly 1, not
    // negative, because the key has been released.
    EXPECT_EQ(getKeyState(VK_NUMLOCK), 1);
}

TEST_F(WindowTest, CursorCounterCaptureFocusAndActivation) {
    // The call returns the new display count. The two hides and two shows balance, leaving it at
    // 0.
    EXPECT_EQ(showCursor(false), -1);
    EXPECT_EQ(showCursor(false), -2);
    EXPECT_EQ(showCursor(true), -1);
    EXPECT_EQ(showCursor(true), 0);
    // 1 << 20 lies far below the desktop, so y is held at the last row, height - 1.
    setCursorPos(-50, 1 << 20);
    Point p;
    getCursorPos(p);
    EXPECT_EQ(p.x, 0) << "clamped to the desktop";
    EXPECT_EQ(p.y, static_cast<int32_t>(desktopMode().height) - 1);

    HWND a = make();
    HWND b = make();
    g_seen.clear();
    setCapture(a);
    // Returns the previous holder, which is also told of its loss by WM_CAPTURECHANGED.
    EXPECT_EQ(setCapture(b), a);
    EXPECT_EQ(messagesTo(a), std::vector<uint32_t>{WM_CAPTURECHANGED});
    releaseCapture();
    EXPECT_EQ(getCapture(), 0u);

    g_ignored = {WM_SHOWWINDOW, WM_MOVE, WM_SIZE, WM_CAPTURECHANGED};
    g_seen.clear();
    showWindow(a, SW_SHOW);
    // WM_ACTIVATEAPP comes first because no window was active before; the switch from a to b below
    // stays within the application and sends none.
    EXPECT_EQ(messagesTo(a), (std::vector<uint32_t>{WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS}));
    EXPECT_EQ(getActiveWindow(), a);
    EXPECT_EQ(getFocus(), a);
    g_seen.clear();
    showWindow(b, SW_SHOW);
    EXPECT_EQ(messagesTo(a), (std::vector<uint32_t>{WM_ACTIVATE, WM_KILLFOCUS}));
    // The first entry overall is the deactivation, so the window losing activation is told before
    // the one gaining it.
    EXPECT_EQ(g_seen.front().wParam, WA_INACTIVE);
    EXPECT_EQ(messagesTo(b), (std::vector<uint32_t>{WM_ACTIVATE, WM_SETFOCUS}));
    g_seen.clear();
    showWindow(b, SW_MINIMIZE);
    // Activation does not pass to `a`, although it is still shown.
    EXPECT_EQ(getActiveWindow(), 0u);
    auto toB = messagesTo(b);
    EXPECT_EQ(toB.back(), WM_ACTIVATEAPP) << "the application loses activation last";
}

TEST_F(WindowTest, ClipboardHoldsTextInBothForms) {
    HWND a = make();
    HWND b = make();
    std::u16string text;
    EXPECT_FALSE(getClipboardUnicodeText(text)) << "closed";
    ASSERT_TRUE(openClipboard(a));
    EXPECT_FALSE(openClipboard(b)) << "held by another window";
    ASSERT_TRUE(emptyClipboard());
    EXPECT_FALSE(getClipboardUnicodeText(text));
    // One call stores the text for both readers; the byte form is converted to CP936.
    ASSERT_TRUE(setClipboardUnicodeText(u"ab\u4E2D\u6587\U0001F600"));
    std::string bytes;
    ASSERT_TRUE(getClipboardText(bytes));
    EXPECT_EQ(bytes, "ab\xD6\xD0\xCE\xC4??") << "no CP936 form for the emoji: one ? per UTF-16 unit";
    // Replaces the earlier text without another emptyClipboard. 0xFF starts no valid CP936
    // character and reads back as a single '?'.
    ASSERT_TRUE(setClipboardText("x\xD6\xD0\xFF"));
    ASSERT_TRUE(getClipboardUnicodeText(text));
    EXPECT_EQ(text, u"x\u4E2D?");
    ASSERT_TRUE(closeClipboard());
    // Asking whether text is there works with the clipboard closed, whereas setting it on the next
    // line needs it open.
    EXPECT_TRUE(isClipboardTextAvailable());
    EXPECT_FALSE(setClipboardText("late"));
    ASSERT_TRUE(openClipboard(b));
    destroyWindow(b);
    EXPECT_TRUE(openClipboard(a)) << "a destroyed owner closes it";
    closeClipboard();
}

TEST_F(WindowTest, DisplayModesSwitchAndRestore) {
    DisplayMode desktop = desktopMode();
    EXPECT_GE(desktop.bitsPerPixel, 24u);
    auto modes = enumDisplayModes();
    ASSERT_FALSE(modes.empty());
    bool has640 = std::any_of(modes.begin(), modes.end(), [](const DisplayMode& m) {
        return m.width == 640 && m.height == 480 && m.bitsPerPixel == 16;
    });
    EXPECT_TRUE(has640);
    // No listed mode is 641 wide, so the change is refused and the current mode stays as it was.
    EXPECT_EQ(changeDisplayMode(DisplayMode{641, 480, 32, 60}, CDS_FULLSCREEN | CDS_SET_PRIMARY), DISP_CHANGE_BADMODE);
    EXPECT_EQ(desktopMode().width, desktop.width);
    ASSERT_EQ(changeDisplayMode(DisplayMode{800, 600, 16, 75}, 20), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(desktopMode().width, 800u);
    // The work area follows the switched mode and reaches its full height.
    EXPECT_EQ(desktopWorkArea().bottom, 600);
    restoreDisplayMode();
    EXPECT_EQ(desktopMode().width, desktop.width);

    // Swaps in a display with a single 8-bit mode. `desktop` and `modes` were saved at the start
    // so it can be undone; left in place, it would fail the 24-bit check above on a repeated run.
    setDisplayForTesting(DisplayMode{1024, 768, 8, 60}, {DisplayMode{1024, 768, 8, 60}});
    EXPECT_EQ(desktopMode().bitsPerPixel, 8u);
    EXPECT_EQ(enumDisplayModes().size(), 1u);
    setDisplayForTesting(desktop, modes);  // the display as the next case expects it
}

// A window keeps the small and the big icon it was given; a size that does
// not match the pixels, another kind or an unknown window is refused, and
// an empty icon takes that kind away.
TEST_F(WindowTest, WindowsKeepTheirSmallAndBigIcons) {
    HWND hwnd = make();
    const WindowIcon small{2, 1, {0xff102030u, 0x80405060u}};
    const WindowIcon big{1, 2, {0xffa0b0c0u, 0x00000000u}};
    ASSERT_TRUE(setWindowIcon(hwnd, ICON_SMALL, small));
    ASSERT_TRUE(setWindowIcon(hwnd, ICON_BIG, big));
    WindowIcon got;
    ASSERT_TRUE(getWindowIcon(hwnd, ICON_SMALL, got));
    EXPECT_EQ(got.width, 2);
    EXPECT_EQ(got.argb, small.argb);
    ASSERT_TRUE(getWindowIcon(hwnd, ICON_BIG, got));
    EXPECT_EQ(got.height, 2);
    EXPECT_EQ(got.argb, big.argb);

    // 2 and -1 are not icon kinds, and 2 by 2 needs four pixels, not three. The 0 by 1 icon
    // matches its empty pixel list (0 * 1 = 0) and is still refused: an icon counts as empty when
    // both sides are 0.
    const struct {
        HWND window;
        int kind;
        WindowIcon icon;
    } refused[] = {
        {hwnd, 2, small},
        {hwnd, -1, small},
        {hwnd, ICON_SMALL, WindowIcon{2, 2, {1, 2, 3}}},
        {hwnd, ICON_SMALL, WindowIcon{0, 1, {}}},
        {0x7ffffff0u, ICON_SMALL, small},
    };
    for (const auto& r : refused) EXPECT_FALSE(setWindowIcon(r.window, r.kind, r.icon)) << r.kind;
    ASSERT_TRUE(getWindowIcon(hwnd, ICON_SMALL, got));
    EXPECT_EQ(got.argb, small.argb) << "a refused icon changes nothing";

    ASSERT_TRUE(setWindowIcon(hwnd, ICON_SMALL, WindowIcon{}));
    // Reading a kind that was taken away still succeeds and yields no pixels; `got` held the old
    // ones, so the call must have overwritten them. An unknown window, by contrast, gives false.
    ASSERT_TRUE(getWindowIcon(hwnd, ICON_SMALL, got));
    EXPECT_TRUE(got.argb.empty());
    EXPECT_FALSE(getWindowIcon(0x7ffffff0u, ICON_BIG, got));
}

}  // namespace
