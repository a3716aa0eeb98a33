#pragma once
// What the window core's files (Window.cpp, WindowState.cpp,
// WindowMessages.cpp) share: the records of the handle and class tables, the
// per-thread queues and the lock that guards the tables. One process-wide
// lock (g_mutex) guards the tables; each queue has its own lock, always taken
// after g_mutex. Not part of the platform contract.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Window.h"
#include "platform/posix/WindowInternal.h"

namespace platform::windowcore {

// A SendMessage from another thread, waiting for the owner thread.
struct SentCall {
    HWND hwnd = 0;
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    bool ran = false;  // the window's procedure took it (set by the owner before done)
    std::mutex mutex;
    std::condition_variable cv;

    void finish(LRESULT value) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            result = value;
            done = true;
        }
        cv.notify_all();
    }
};

struct Queue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Msg> posted;
    std::deque<std::shared_ptr<SentCall>> sent;
    bool quit = false;
    int32_t quitCode = 0;
    bool alive = true;        // false once the owner thread has ended
    uint8_t keys[256] = {};   // the owner thread's key state (owner only)
};

// Ends the queue with its thread: the thread's windows are destroyed on it
// as it ends (their procedures get WM_DESTROY and WM_NCDESTROY there, since
// no other thread may call them), then callers still waiting in SendMessage
// get 0 instead of waiting for ever.
struct QueueHolder {
    std::shared_ptr<Queue> queue;
    ~QueueHolder();
};

struct ClassRec {
    std::string name;
    uint32_t style = 0;
    WindowProc proc = nullptr;
    int windows = 0;
};

// A class is found by its module instance and its lower-cased name.
using ClassKey = std::pair<uintptr_t, std::string>;

struct WindowRec {
    HWND hwnd = 0;
    ClassKey classKey;  // key into g_classes
    WindowProc proc = nullptr;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    HWND parent = 0;
    std::vector<HWND> children;
    std::string title;
    WindowIcon icons[2];  // small, big
    Rect rect;        // outer rectangle in the parent's client coordinates (screen at top level)
    Rect normalRect;  // restored rectangle while minimised or maximised
    HMENU menu = 0;
    intptr_t userData = 0;
    bool invalid = false;
    bool erase = false;
    bool destroying = false;
    bool native = false;
    int32_t lastClientW = -1, lastClientH = -1;  // as last reported by WM_SIZE
    uint32_t lastSizeType = SIZE_RESTORED;
    Point lastOrigin{INT32_MIN, INT32_MIN};      // as last reported by WM_MOVE
    std::shared_ptr<Queue> queue;
};

struct Insets {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The calling thread's queue, made on first use; threadQueue() is null
// until then. (The thread-local itself stays in Window.cpp: shared between
// files it would stay in the shared libraries' symbol tables.)
Queue& myQueue();
const std::shared_ptr<Queue>& threadQueue();

// The tables (Window.cpp), guarded by g_mutex.
extern std::mutex g_mutex;
extern std::unordered_map<HWND, WindowRec> g_windows;
extern HWND g_focus;
extern HWND g_active;
// Other event loops of the thread's windows (the web view's), run with the
// native pump.
extern std::atomic<detail::LoopPump> g_loopPump;

// Lookups and geometry; callers hold g_mutex. find skips windows being
// destroyed, findAny does not.
WindowRec* find(HWND hwnd);
WindowRec* findAny(HWND hwnd);
Insets frameInsets(uint32_t style, bool hasMenu);
int32_t clientWidth(const WindowRec& w);
int32_t clientHeight(const WindowRec& w);
Point clientOriginOf(const WindowRec& w);
bool isSelfOrDescendant(HWND hwnd, HWND ancestor);
HWND topLevelOf(HWND hwnd);
bool ownedByCaller(const WindowRec& w);

// The native windows of the chosen backend (chosen on first use; null when
// headless).
detail::NativeWindows* native();
// Sends WM_MOVE/WM_SIZE for a changed client origin/size, and moves the
// native window. Called without locks.
void notifyGeometry(HWND hwnd);
void wake(const std::shared_ptr<Queue>& queue);
// Destroys the window and its children on the calling thread. Called
// without locks.
void destroyRecursive(HWND hwnd);

}  // namespace platform::windowcore
