// The per-thread message queues (Window.h): posting, sending to windows of
// other threads, peeking, waiting and dispatching. Each queue has its own
// lock, always taken after g_mutex; no lock is held while a window procedure
// runs.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/Display.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "platform/posix/Log.h"
#include "platform/posix/WindowInternal.h"
#include "platform/posix/WindowCore.h"

namespace platform {

using namespace windowcore;

namespace {

bool isMouseMessage(uint32_t m) {
    return (m >= WM_MOUSEMOVE && m <= WM_MBUTTONDBLCLK);
}

void pumpNative() {
    if (detail::NativeWindows* n = native()) n->pump();
    if (detail::LoopPump extra = g_loopPump.load()) extra();
}

// Runs the calls other threads have sent to this thread's windows.
void deliverSent(Queue& q) {
    for (;;) {
        std::shared_ptr<SentCall> call;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            if (q.sent.empty()) return;
            call = q.sent.front();
            q.sent.pop_front();
        }
        WindowProc proc = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (WindowRec* w = find(call->hwnd)) proc = w->proc;
        }
        call->ran = proc != nullptr;
        call->finish(proc ? proc(call->hwnd, call->message, call->wParam, call->lParam) : 0);
    }
}

bool messageInRange(uint32_t message, uint32_t minMsg, uint32_t maxMsg) {
    if (minMsg == 0 && maxMsg == 0) return true;
    return message >= minMsg && message <= maxMsg;
}

bool filterAccepts(HWND msgHwnd, HWND filter) {
    if (filter == 0) return true;
    if (filter == static_cast<HWND>(-1)) return msgHwnd == 0;
    return msgHwnd != 0 && isSelfOrDescendant(msgHwnd, filter);
}

bool isInputMessage(uint32_t m) {
    return (m >= WM_KEYDOWN && m <= WM_SYSKEYUP && m != WM_CHAR && m != WM_SYSCHAR) ||
           (m >= WM_LBUTTONDOWN && m <= WM_MBUTTONDBLCLK);
}

}  // namespace

// ---------------------------------------------------------------- queue

bool postMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    Msg msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = tickCount();
    std::shared_ptr<Queue> q;
    Point screen;
    bool hasPoint = false;
    hwnd = detail::localOfShared(hwnd);
    msg.hwnd = hwnd;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (hwnd) {
            WindowRec* w = find(hwnd);
            if (!w) {
                // A window another copy of this layer shared.
                return detail::callForeign(hwnd, detail::ForeignCall::Post, message, wParam, lParam, 0, nullptr,
                                           nullptr);
            }
            q = w->queue;
            if (isMouseMessage(message)) {
                Point o = clientOriginOf(*w);
                screen = Point{o.x + static_cast<int16_t>(lParam & 0xFFFF),
                               o.y + static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
                hasPoint = true;
            }
        } else {
            q = threadQueue() ? threadQueue() : nullptr;
        }
    }
    if (!q) {
        myQueue();
        q = threadQueue();
    }
    if (message == WM_MOUSEWHEEL) {
        screen = Point{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
        hasPoint = true;
    }
    detail::noteInputPosted(message, wParam, lParam, hasPoint ? &screen : nullptr);
    msg.pt = detail::cursorPosition();
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        if (!q->alive) return false;
        q->posted.push_back(msg);
    }
    q->cv.notify_all();
    return true;
}

void postQuitMessage(int32_t exitCode) {
    Queue& q = myQueue();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.quit = true;
        q.quitCode = exitCode;
    }
    q.cv.notify_all();
}

namespace {

// Hands the call to the owner's queue and waits for it, taking calls sent to
// this thread meanwhile, so that two threads sending to each other do not
// wait for ever. With a deadline, a call the owner has not taken by then is
// withdrawn from its queue (false); one it has taken is waited for to its
// end, since its procedure may be writing to what lParam points at. False
// too when the owner's thread has ended.
bool sendToOtherThread(const std::shared_ptr<Queue>& q, const std::shared_ptr<SentCall>& call,
                       const std::chrono::steady_clock::time_point* deadline) {
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        if (!q->alive) return false;
        q->sent.push_back(call);
    }
    q->cv.notify_all();
    Queue& mine = myQueue();
    bool withdrawable = deadline != nullptr;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(call->mutex);
            if (call->cv.wait_for(lock, std::chrono::milliseconds(2), [&] { return call->done; })) return true;
        }
        deliverSent(mine);
        if (withdrawable && std::chrono::steady_clock::now() >= *deadline) {
            std::lock_guard<std::mutex> lock(q->mutex);
            auto it = std::find(q->sent.begin(), q->sent.end(), call);
            if (it != q->sent.end()) {
                q->sent.erase(it);
                return false;
            }
            // Taken already: its end is waited for.
            withdrawable = false;
        }
    }
}

}  // namespace

namespace {

// The call of sendMessage and sendMessageTimeout: true when the window's
// procedure ran it, with its result in value (0 otherwise).
bool sendCall(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam,
              const std::chrono::steady_clock::time_point* deadline, LRESULT& value) {
    value = 0;
    std::shared_ptr<Queue> q;
    WindowProc proc = nullptr;
    hwnd = detail::localOfShared(hwnd);
    bool local = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        local = findAny(hwnd) != nullptr;
    }
    if (!local) {
        // A window another copy of this layer shared: its owner applies the
        // bound (none stands for about 49 days).
        const uint32_t bound =
            deadline == nullptr
                ? 0xFFFFFFFFu
                : static_cast<uint32_t>(std::max<int64_t>(
                      0, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline -
                                                                               std::chrono::steady_clock::now())
                             .count()));
        return detail::callForeign(hwnd, detail::ForeignCall::Send, message, wParam, lParam, bound, &value, nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        WindowRec* w = findAny(hwnd);
        // A window being destroyed still receives its WM_DESTROY and
        // WM_NCDESTROY and whatever its procedure sends itself meanwhile.
        if (!w) return false;
        q = w->queue;
        proc = w->proc;
    }
    if (!q || q.get() == threadQueue().get()) {
        value = proc(hwnd, message, wParam, lParam);
        return true;
    }

    auto call = std::make_shared<SentCall>();
    call->hwnd = hwnd;
    call->message = message;
    call->wParam = wParam;
    call->lParam = lParam;
    const bool taken = sendToOtherThread(q, call, deadline);
    // A thread that ended finishes what its queue held with 0, and the
    // window's procedure never ran.
    value = call->result;
    return taken && call->ran;
}

}  // namespace

LRESULT sendMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    LRESULT value = 0;
    sendCall(hwnd, message, wParam, lParam, nullptr, value);
    return value;
}

bool sendMessageTimeout(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam, uint32_t timeoutMs,
                        LRESULT* result) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    LRESULT value = 0;
    if (!sendCall(hwnd, message, wParam, lParam, &deadline, value)) return false;
    if (result) *result = value;
    return true;
}

bool peekMessage(Msg& out, HWND filter, uint32_t minMsg, uint32_t maxMsg, uint32_t removeFlags) {
    Queue& q = myQueue();
    deliverSent(q);
    pumpNative();
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        std::lock_guard<std::mutex> qlock(q.mutex);
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            if (!messageInRange(it->message, minMsg, maxMsg) || !filterAccepts(it->hwnd, filter)) continue;
            out = *it;
            if (removeFlags & PM_REMOVE) q.posted.erase(it);
            found = true;
            break;
        }
        if (!found && q.quit) {
            out = Msg{};
            out.message = WM_QUIT;
            out.wParam = static_cast<WPARAM>(static_cast<uint32_t>(q.quitCode));
            out.time = tickCount();
            if (removeFlags & PM_REMOVE) q.quit = false;
            return true;
        }
        if (!found && messageInRange(WM_PAINT, minMsg, maxMsg)) {
            // The lowest handle first, so the order is stable.
            HWND best = 0;
            for (auto& [handle, w] : g_windows) {
                if (w.invalid && !w.destroying && w.queue.get() == &q && (w.style & WS_VISIBLE) &&
                    filterAccepts(handle, filter) && (best == 0 || handle < best)) {
                    best = handle;
                }
            }
            if (best) {
                out = Msg{};
                out.hwnd = best;
                out.message = WM_PAINT;
                out.time = tickCount();
                return true;
            }
        }
    }
    if (found && (removeFlags & PM_REMOVE) && isInputMessage(out.message)) {
        detail::applyInputToState(q.keys, out.message, out.wParam, out.lParam);
    }
    return found;
}

int getMessage(Msg& msg, HWND filter, uint32_t minMsg, uint32_t maxMsg) {
    if (filter && filter != static_cast<HWND>(-1) && !isWindow(filter)) return -1;
    for (;;) {
        if (peekMessage(msg, filter, minMsg, maxMsg, PM_REMOVE)) return msg.message == WM_QUIT ? 0 : 1;
        waitMessage(-1);
    }
}

bool waitMessage(int32_t timeoutMs) {
    Queue& q = myQueue();
    auto ready = [&] {
        if (!q.posted.empty() || !q.sent.empty() || q.quit) return true;
        return false;
    };
    auto hasPaint = [&] {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (auto& [handle, w] : g_windows) {
            if (w.invalid && !w.destroying && w.queue.get() == &q && (w.style & WS_VISIBLE)) return true;
        }
        return false;
    };
    if (hasPaint()) return true;
    // With X11 the display connection is polled in short steps.
    const bool polling = native() != nullptr || g_loopPump.load() != nullptr;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        pumpNative();
        std::unique_lock<std::mutex> lock(q.mutex);
        if (ready()) return true;
        std::chrono::steady_clock::duration step = std::chrono::milliseconds(polling ? 10 : 1000);
        if (timeoutMs >= 0) {
            auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return false;
            step = std::min<std::chrono::steady_clock::duration>(step, deadline - now);
        }
        if (q.cv.wait_for(lock, step, ready)) return true;
        lock.unlock();
        if (hasPaint()) return true;
    }
}

LRESULT dispatchMessage(const Msg& msg) {
    if (!msg.hwnd) return 0;
    WindowProc proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        WindowRec* w = find(msg.hwnd);
        if (!w || !ownedByCaller(*w)) return 0;
        proc = w->proc;
    }
    return proc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

namespace detail {

// Queues characters ahead of the calling thread's posted messages.
void queueCharsFirst(HWND hwnd, uint32_t message, const std::string& bytes, LPARAM lParam) {
    if (bytes.empty()) return;
    Queue& q = myQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    Point pt = cursorPosition();
    for (size_t i = bytes.size(); i-- > 0;) {
        Msg m;
        m.hwnd = hwnd;
        m.message = message;
        m.wParam = static_cast<uint8_t>(bytes[i]);
        m.lParam = lParam;
        m.time = tickCount();
        m.pt = pt;
        q.posted.push_front(m);
    }
}

uint8_t* threadKeyState() { return myQueue().keys; }

}  // namespace detail

}  // namespace platform
