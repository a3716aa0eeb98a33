// The window core: handle table, classes and the windows' lives (creation,
// destruction, parents, titles, icons). Geometry, show state, attributes and
// focus are in WindowState.cpp, the per-thread message queues in
// WindowMessages.cpp; what they share is in WindowCore.h. One process-wide
// lock (g_mutex) guards the tables; each queue has its own lock, always taken
// after g_mutex. No lock is held while a window procedure runs, so procedures
// may call anything.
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

namespace windowcore {

namespace {
// Starts empty on each thread and is filled by myQueue(). Its destructor runs when the thread
// ends, which is what takes down the windows the thread still owns.
thread_local QueueHolder t_queue;
}  // namespace
// The process's first thread: its windows go with the process, not one by
// one while the process ends.
const std::thread::id g_mainThread = std::this_thread::get_id();

// Makes the calling thread's queue on first use. The queue is shared: each window record holds a
// reference as well, so it can outlive the thread that made it. threadQueue() makes nothing and
// gives a null pointer on a thread that never came through here.
Queue& myQueue() {
    if (!t_queue.queue) t_queue.queue = std::make_shared<Queue>();
    return *t_queue.queue;
}

const std::shared_ptr<Queue>& threadQueue() { return t_queue.queue; }

std::mutex g_mutex;
std::map<ClassKey, ClassRec> g_classes;
std::unordered_map<HWND, WindowRec> g_windows;
// Handle 0 means "no window", so counting starts above it and createWindow returns to this same
// start when the 32-bit counter wraps to 0.
HWND g_nextHandle = 0x00010000;
HWND g_focus = 0;
HWND g_active = 0;
std::vector<detail::WindowGoneListener> g_goneListeners;
// Other event loops of the thread's windows (the web view's), run with the
// native pump; set once, never removed.
std::atomic<detail::LoopPump> g_loopPump{nullptr};

// The choice is made under g_backendMutex, with g_native written before the state. A thread that
// finds the first choice made in native() therefore also finds the pointer that belongs to it.
std::atomic<int> g_backendState{0};  // 0 not chosen, 1 headless, 2 X11
detail::NativeWindows* g_native = nullptr;
std::mutex g_backendMutex;

// Folds the ASCII letters alone, whatever the locale. Other bytes, such as those of UTF-8
// sequences, pass through unchanged, so class names differing in the case of accented letters stay
// different.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

void ensureBuiltinClasses() {
    // Caller holds g_mutex.
    const ClassKey key{0, "static"};
    // Runs before every lookup by name, so an existing record must be kept: writing it again would
    // set its window count back to 0. Instance 0 makes the class reachable from every instance
    // through findClass.
    if (g_classes.find(key) == g_classes.end()) g_classes[key] = ClassRec{"STATIC", 0, &defWindowProc, 0};
}

// The instance's own class of the name, else the shared one of instance 0.
// Caller holds g_mutex.
std::map<ClassKey, ClassRec>::iterator findClass(uintptr_t instance, const char* name) {
    ensureBuiltinClasses();
    // A null name becomes the empty string, which registerClass refuses as a name, so the lookup
    // ends at g_classes.end() with no special case.
    std::string key = lower(name ? name : "");
    auto it = g_classes.find(ClassKey{instance, key});
    if (it == g_classes.end() && instance != 0) it = g_classes.find(ClassKey{0, key});
    return it;
}

// Caller holds g_mutex, and the pointer must not be used after the lock is released, since another
// thread may erase the record. A window being destroyed counts as gone here, which makes the
// functions built on this fail for it while its last messages run.
WindowRec* find(HWND hwnd) {
    auto it = g_windows.find(hwnd);
    if (it == g_windows.end() || it->second.destroying) return nullptr;
    return &it->second;
}

// Also finds windows being destroyed, for the teardown itself and for walks up the parent chain.
// The same locking rule holds as for find().
WindowRec* findAny(HWND hwnd) {
    auto it = g_windows.find(hwnd);
    return it == g_windows.end() ? nullptr : &it->second;
}

// Fixed frame metrics: sizing frame 4, fixed frame 3, thin border 1,
// caption 19 and menu bar 19 pixels.
Insets frameInsets(uint32_t style, bool hasMenu) {
    int32_t frame = 0;
    if (style & WS_THICKFRAME) {
        // WS_CAPTION covers more than one bit, so the whole mask is compared; a style with just a
        // part of it is no caption. The widest frame wins: a sizing frame together with a border
        // gives 4, not 5.
        frame = 4;
    } else if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME)) {
        frame = 3;
    } else if (style & WS_BORDER) {
        frame = 1;
    }
    Insets in{frame, frame, frame, frame};
    if ((style & WS_CAPTION) == WS_CAPTION) in.top += 19;
    // The top inset adds up: a sizing frame with caption and menu gives 4 + 19 + 19 = 42, while
    // the other three sides stay at 4. A child gets no menu bar space even when its menu value is
    // set.
    if (hasMenu && !(style & WS_CHILD)) in.top += 19;
    return in;
}

Insets insetsOf(const WindowRec& w) { return frameInsets(w.style, w.menu != 0); }

// A minimised window has an empty client area.
int32_t clientWidth(const WindowRec& w) {
    if (w.style & WS_MINIMIZE) return 0;
    Insets in = insetsOf(w);
    // A window narrower than its own frame has width 0, never a negative one: 5 pixels wide with a
    // sizing frame gives 5 - 4 - 4 = -3, which becomes 0.
    return std::max(0, w.rect.width() - in.left - in.right);
}
int32_t clientHeight(const WindowRec& w) {
    if (w.style & WS_MINIMIZE) return 0;
    Insets in = insetsOf(w);
    return std::max(0, w.rect.height() - in.top - in.bottom);
}

// Screen position of a window's client origin (g_mutex held).
Point clientOriginOf(const WindowRec& w) {
    // A child's rect is relative to its parent's client origin, so the origins add up along the
    // chain. A parent at (100, 100) with sizing frame and caption has its client origin at (104,
    // 123); a frameless child at (10, 20) in it lands at (114, 143). The recursion has no depth
    // limit and relies on setParent refusing cycles.
    Point origin{w.rect.left, w.rect.top};
    if (w.parent) {
        if (const WindowRec* p = findAny(w.parent)) {
            Point po = clientOriginOf(*p);
            origin.x += po.x;
            origin.y += po.y;
        }
    }
    Insets in = insetsOf(w);
    origin.x += in.left;
    origin.y += in.top;
    return origin;
}

Rect clientScreenRectOf(const WindowRec& w) {
    Point o = clientOriginOf(w);
    return Rect{o.x, o.y, o.x + clientWidth(w), o.y + clientHeight(w)};
}

// Caller holds g_mutex. A window counts as its own descendant, which setParent needs to refuse a
// window as its own parent. The depth limit ends the walk even if the chain should loop.
bool isSelfOrDescendant(HWND hwnd, HWND ancestor) {
    for (int depth = 0; hwnd && depth < 1000; ++depth) {
        if (hwnd == ancestor) return true;
        const WindowRec* w = findAny(hwnd);
        if (!w) return false;
        hwnd = w->parent;
    }
    return false;
}

// Caller holds g_mutex. Gives 0 when a handle in the chain has no record or the chain is longer
// than 1000 windows.
HWND topLevelOf(HWND hwnd) {
    for (int depth = 0; depth < 1000; ++depth) {
        const WindowRec* w = findAny(hwnd);
        if (!w) return 0;
        if (!w->parent) return hwnd;
        hwnd = w->parent;
    }
    return 0;
}

// The second test matters on a thread without a queue: its null pointer must not match a record
// whose queue is null too.
bool ownedByCaller(const WindowRec& w) { return w.queue.get() == t_queue.queue.get() && t_queue.queue; }

// _NET_WM_ICON's values: each image as width, height and its pixels, the
// big one first.
std::vector<uint32_t> iconValues(const WindowIcon (&icons)[2]) {
    std::vector<uint32_t> values;
    for (const WindowIcon* icon : {&icons[ICON_BIG], &icons[ICON_SMALL]}) {
        // An unset image adds nothing, so a window without icons gives an empty list. A 32x32 and
        // a 16x16 image give 2 + 1024 + 2 + 256 = 1284 values.
        if (icon->argb.empty()) continue;
        values.push_back(static_cast<uint32_t>(icon->width));
        values.push_back(static_cast<uint32_t>(icon->height));
        values.insert(values.end(), icon->argb.begin(), icon->argb.end());
    }
    return values;
}


// The first call picks the backend; null means headless. Call it without g_mutex held, because
// selectWindowBackend may take that lock and it is not recursive.
detail::NativeWindows* native() {
    if (g_backendState.load() == 0) selectWindowBackend(WindowBackend::Automatic);
    return g_native;
}

// Sends WM_MOVE/WM_SIZE for a changed client origin/size, and moves the
// native window. Called without locks.
void notifyGeometry(HWND hwnd) {
    uint32_t sizeType = SIZE_RESTORED;
    bool sendSize = false, sendMove = false, isNative = false;
    int32_t cw = 0, ch = 0;
    Point origin;
    Rect screenClient;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        WindowRec* w = find(hwnd);
        if (!w) return;
        cw = clientWidth(*w);
        ch = clientHeight(*w);
        if (w->style & WS_MINIMIZE) {
            sizeType = SIZE_MINIMIZED;
        } else if (w->style & WS_MAXIMIZE) {
            sizeType = SIZE_MAXIMIZED;
        }
        Insets in = insetsOf(*w);
        // A child's position is measured in its parent's client area, so moving the parent changes
        // nothing here for the child and sends it no WM_MOVE. A top-level window uses screen
        // coordinates.
        origin = w->parent ? Point{w->rect.left + in.left, w->rect.top + in.top} : clientOriginOf(*w);
        // The new values are stored under the lock before any message goes out. A procedure that
        // changes the geometry again while handling one comes back here and is compared with the
        // newest state, so nothing is reported twice. The type is compared too, as maximising may
        // leave the size as it was.
        if (cw != w->lastClientW || ch != w->lastClientH || sizeType != w->lastSizeType) {
            sendSize = true;
            w->lastClientW = cw;
            w->lastClientH = ch;
            w->lastSizeType = sizeType;
        }
        if (origin.x != w->lastOrigin.x || origin.y != w->lastOrigin.y) {
            sendMove = true;
            w->lastOrigin = origin;
        }
        isNative = w->native;
        screenClient = clientScreenRectOf(*w);
    }
    if (isNative && (sendSize || sendMove)) {
        if (detail::NativeWindows* n = native()) n->move(hwnd, screenClient);
    }
    if (sendMove) {
        // Each coordinate keeps its low 16 bits, x in the low half and y in the high half: (-5,
        // 10) becomes 0x000AFFFB. The receiver has to sign-extend the halves to get negative
        // positions back.
        sendMessage(hwnd, WM_MOVE, 0,
                    static_cast<LPARAM>((static_cast<uint32_t>(origin.x) & 0xFFFF) |
                                        ((static_cast<uint32_t>(origin.y) & 0xFFFF) << 16)));
    }
    if (sendSize) {
        sendMessage(hwnd, WM_SIZE, sizeType,
                    static_cast<LPARAM>((static_cast<uint32_t>(cw) & 0xFFFF) |
                                        ((static_cast<uint32_t>(ch) & 0xFFFF) << 16)));
    }
}

void wake(const std::shared_ptr<Queue>& queue) {
    if (queue) queue->cv.notify_all();
}

QueueHolder::~QueueHolder() {
    if (!queue) return;
    if (std::this_thread::get_id() != g_mainThread) {
        // The thread's top windows (and with them their children); a window
        // whose parent is also the thread's goes with that parent.
        std::vector<HWND> tops;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            for (const auto& [hwnd, w] : g_windows) {
                if (w.queue != queue || w.destroying) continue;
                const WindowRec* parent = w.parent ? find(w.parent) : nullptr;
                // find() gives null for a parent already being destroyed, so such a child is
                // listed on its own. Handles are collected first and destroyed after the lock is
                // released, because destruction runs window procedures; one that is gone by then
                // is skipped by destroyRecursive.
                if (!parent || parent->queue != queue) tops.push_back(hwnd);
            }
        }
        for (HWND hwnd : tops) destroyRecursive(hwnd);
    }
    std::deque<std::shared_ptr<SentCall>> pending;
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        // The flag and the swap share one hold of the lock, so the queue is never seen dead with
        // calls still in it. This also happens on the main thread, whose windows are left alone.
        // The calls are finished with 0 after the lock is released.
        queue->alive = false;
        pending.swap(queue->sent);
    }
    for (auto& call : pending) call->finish(0);
}

}  // namespace windowcore

using namespace windowcore;

// ---------------------------------------------------------------- backend

bool selectWindowBackend(WindowBackend backend) {
    std::lock_guard<std::mutex> lock(g_backendMutex);
    int state = g_backendState.load();
    // Asking for the backend already in use succeeds even while windows exist. Any other request
    // after the first choice, Automatic included, is refused as long as there is a window, since
    // the records' native flags belong to the current backend.
    if ((backend == WindowBackend::Headless && state == 1) || (backend == WindowBackend::X11 && state == 2)) {
        return true;
    }
    if (state != 0) {
        // Lock order: g_backendMutex first, then g_mutex.
        std::lock_guard<std::mutex> tables(g_mutex);
        if (!g_windows.empty()) {
            detail::logLine("platform::selectWindowBackend", "Windows exist already.");
            return false;
        }
    }
    if (backend == WindowBackend::Headless) {
        g_native = nullptr;
        g_backendState = 1;
        return true;
    }
    const char* display = std::getenv("DISPLAY");
    if (backend == WindowBackend::Automatic && (!display || !*display)) {
        g_native = nullptr;
        g_backendState = 1;
        return true;
    }
    detail::NativeWindows* opened = g_native ? g_native : detail::openX11Windows();
    if (!opened) {
        // An explicit request for X11 fails and leaves the state as it was, while Automatic
        // settles for headless. Automatic does not even try to connect when DISPLAY is unset or
        // empty.
        if (backend == WindowBackend::X11) {
            detail::logLine("platform::selectWindowBackend", "Couldn't open the X11 display.");
            return false;
        }
        g_native = nullptr;
        g_backendState = 1;
        return true;
    }
    g_native = opened;
    g_backendState = 2;
    return true;
}

WindowBackend activeWindowBackend() {
    native();
    return g_backendState.load() == 2 ? WindowBackend::X11 : WindowBackend::Headless;
}

bool typeCharacterForTesting(HWND hwnd, char32_t character) {
    detail::NativeWindows* n = native();
    if (!n) {
        detail::logLine("platform::typeCharacterForTesting", "No X11 display.");
        return false;
    }
    return n->pressCharacterKey(hwnd, character);
}

namespace detail {

NativeWindows* nativeWindows() { return native(); }

bool clientScreenRect(HWND hwnd, Rect& rect) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const WindowRec* w = find(hwnd);
    if (!w) return false;
    rect = clientScreenRectOf(*w);
    return true;
}

void addWindowGoneListener(WindowGoneListener listener) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Adding a listener twice has no effect, so it hears of each window once. destroyRecursive
    // calls it after the record is erased and without g_mutex, so it may use the window functions
    // but finds nothing under the handle.
    if (std::find(g_goneListeners.begin(), g_goneListeners.end(), listener) == g_goneListeners.end()) {
        g_goneListeners.push_back(listener);
    }
}

void setLoopPump(LoopPump pump) { g_loopPump.store(pump); }

}  // namespace detail

// ---------------------------------------------------------------- classes

bool registerClass(const WindowClass& windowClass) {
    if (windowClass.name.empty() || !windowClass.proc) {
        detail::logLine("platform::registerClass", "A class needs a name and a procedure.");
        return false;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    ensureBuiltinClasses();
    // The key is folded, the record keeps the spelling given here for getClassName. "Edit" and
    // "EDIT" collide within one instance, but an instance may reuse the name of a shared class and
    // then finds its own first.
    ClassKey key{windowClass.instance, lower(windowClass.name)};
    if (g_classes.count(key)) {
        detail::logLine("platform::registerClass", "Class %s exists already.", windowClass.name.c_str());
        return false;
    }
    g_classes[key] = ClassRec{windowClass.name, windowClass.style, windowClass.proc, 0};
    return true;
}

bool unregisterClass(const char* name, uintptr_t instance) {
    if (!name) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    const ClassKey key{instance, lower(name)};
    auto it = g_classes.find(key);
    // Looks at exactly this instance, without falling back to the shared classes. A class with
    // windows stays, which the window records rely on when they look up their class by key.
    if (it == g_classes.end() || it->second.windows > 0 || key == ClassKey{0, "static"}) return false;
    g_classes.erase(it);
    return true;
}

bool getClassInfo(uintptr_t instance, const char* name, WindowClass& windowClass) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = findClass(instance, name);
    if (it == g_classes.end()) return false;
    windowClass.name = it->second.name;
    windowClass.style = it->second.style;
    windowClass.proc = it->second.proc;
    // The instance the class was found under: 0 when the lookup fell back to a shared class,
    // whatever instance the caller passed.
    windowClass.instance = it->first.first;
    return true;
}

// ---------------------------------------------------------------- windows

HWND createWindow(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                  int32_t x, int32_t y, int32_t cx, int32_t cy, HWND parent, uintptr_t createParam,
                  uintptr_t instance) {
    // Fetched before g_mutex is taken, since choosing the backend may need that lock.
    detail::NativeWindows* nat = native();
    // Called for its effect: it makes sure t_queue.queue exists before the record below takes a
    // reference to it. That reference makes this thread the window's owner.
    Queue& queue = myQueue();
    (void)queue;
    HWND hwnd = 0;
    CreateStruct cs;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto cls = findClass(instance, className);
        if (cls == g_classes.end()) {
            detail::logLine("platform::createWindow", "Unknown window class %s.", className ? className : "(null)");
            return 0;
        }
        if (parent && !find(parent)) {
            detail::logLine("platform::createWindow", "Invalid parent window 0x%08X.", parent);
            return 0;
        }
        if ((style & WS_CHILD) && !parent) {
            detail::logLine("platform::createWindow", "A child window needs a parent.");
            return 0;
        }
        hwnd = g_nextHandle++;
        if (g_nextHandle == 0) g_nextHandle = 0x00010000;
        WindowRec& w = g_windows[hwnd];
        w.hwnd = hwnd;
        w.classKey = cls->first;
        w.proc = cls->second.proc;
        // The window starts hidden whatever was asked for, and showWindow at the end makes it
        // visible. The procedure still sees the requested style, as the CreateStruct gets the
        // unchanged value.
        w.style = style & ~WS_VISIBLE;
        w.exStyle = exStyle;
        w.parent = parent;
        w.title = title ? title : "";
        w.rect = Rect{x, y, x + std::max(0, cx), y + std::max(0, cy)};
        w.normalRect = w.rect;
        w.queue = t_queue.queue;
        cls->second.windows++;
        if (parent) g_windows[parent].children.push_back(hwnd);
        cs = CreateStruct{createParam, parent, x, y, cx, cy, style, exStyle, w.title.c_str(),
                          cls->second.name.c_str()};
    }
    // Either message can refuse the window: WM_NCCREATE by returning 0, WM_CREATE by returning -1.
    // The record exists by then, so it is taken down the normal way and the procedure also gets
    // WM_DESTROY and WM_NCDESTROY.
    if (sendMessage(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0 ||
        sendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        destroyRecursive(hwnd);
        return 0;
    }
    if (nat && !parent) {
        Rect client;
        std::string text;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // Looked up afresh, because the procedure ran without the lock and may have destroyed,
            // moved or renamed the window while handling WM_CREATE.
            WindowRec* w = find(hwnd);
            if (!w) return 0;
            client = clientScreenRectOf(*w);
            text = w->title;
        }
        bool made = nat->create(hwnd, client, text.c_str());
        std::lock_guard<std::mutex> lock(g_mutex);
        if (WindowRec* w = find(hwnd)) w->native = made;
    }
    notifyGeometry(hwnd);
    // A visible top-level window is also activated, as when shown later.
    if (style & WS_VISIBLE) showWindow(hwnd, parent ? SW_SHOWNA : SW_SHOW);
    // Showing and sizing also run the procedure, which may have destroyed the window; the caller
    // then gets 0 rather than a dead handle.
    return isWindow(hwnd) ? hwnd : 0;
}

namespace windowcore {

void destroyRecursive(HWND hwnd) {
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        WindowRec* w = find(hwnd);
        if (!w) return;
        // From here find() no longer sees the window, so a second call, for instance from the
        // WM_DESTROY handler, returns at once. The record itself stays until after WM_NCDESTROY,
        // so that findAny() can still reach it.
        w->destroying = true;
        w->style &= ~WS_VISIBLE;
        if (g_focus && isSelfOrDescendant(g_focus, hwnd)) g_focus = 0;
        if (g_active == hwnd) g_active = 0;
        // A copy, because each child removes itself from the parent's list while it is destroyed.
        // A child that the WM_DESTROY handler has already destroyed is skipped by the recursive
        // call.
        children = w->children;
    }
    detail::forgetWindowForInput(hwnd);
    // The procedure is read again for WM_NCDESTROY: a subclass commonly
    // puts the original back while handling WM_DESTROY.
    auto procOf = [hwnd] {
        std::lock_guard<std::mutex> lock(g_mutex);
        return findAny(hwnd)->proc;
    };
    procOf()(hwnd, WM_DESTROY, 0, 0);
    // Children go between the two messages: the parent hears WM_DESTROY before them and
    // WM_NCDESTROY after them.
    for (HWND child : children) destroyRecursive(child);
    procOf()(hwnd, WM_NCDESTROY, 0, 0);
    bool wasNative = false;
    std::vector<detail::WindowGoneListener> listeners;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        WindowRec* w = findAny(hwnd);
        wasNative = w->native;
        if (w->parent) {
            if (WindowRec* p = findAny(w->parent)) {
                auto& list = p->children;
                list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
            }
        }
        auto cls = g_classes.find(w->classKey);
        if (cls != g_classes.end()) cls->second.windows--;
        if (std::shared_ptr<Queue> q = w->queue) {
            std::lock_guard<std::mutex> qlock(q->mutex);
            auto& posted = q->posted;
            // Messages still posted to the window are dropped together with its record, so the
            // thread does not fetch them for a handle that is gone. The queue's lock is taken
            // inside g_mutex, in the fixed order.
            posted.erase(std::remove_if(posted.begin(), posted.end(),
                                        [hwnd](const Msg& m) { return m.hwnd == hwnd; }),
                         posted.end());
        }
        g_windows.erase(hwnd);
        // Copied so that the listeners run without the lock.
        listeners = g_goneListeners;
    }
    if (wasNative) {
        if (detail::NativeWindows* n = native()) n->destroy(hwnd);
    }
    for (auto listener : listeners) listener(hwnd);
}

}  // namespace windowcore

bool destroyWindow(HWND hwnd) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        WindowRec* w = find(hwnd);
        if (!w) return false;
        if (!ownedByCaller(*w)) {
            detail::logLine("platform::destroyWindow", "Window 0x%08X belongs to another thread.", hwnd);
            return false;
        }
    }
    destroyRecursive(hwnd);
    return true;
}

bool isWindow(HWND hwnd) {
    hwnd = detail::localOfShared(hwnd);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (find(hwnd) != nullptr) return true;
    }
    // A window another copy of this layer shared.
    return detail::callForeign(hwnd, detail::ForeignCall::Exists, 0, 0, 0, 0, nullptr, nullptr);
}

bool isWindowVisible(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (int depth = 0; hwnd && depth < 1000; ++depth) {
        const WindowRec* w = find(hwnd);
        // One hidden ancestor, or one being destroyed, hides the window, even if its own style has
        // WS_VISIBLE.
        if (!w || !(w->style & WS_VISIBLE)) return false;
        hwnd = w->parent;
    }
    return true;
}

HWND getParent(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const WindowRec* w = find(hwnd);
    return w ? w->parent : 0;
}

HWND setParent(HWND hwnd, HWND parent) {
    bool makeNative = false, dropNative = false;
    HWND previous = 0;
    Rect client;
    std::string title;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        WindowRec* w = find(hwnd);
        // The new parent may be neither the window itself nor one of its descendants: the
        // resulting cycle would send clientOriginOf into endless recursion.
        if (!w || (parent && (!find(parent) || isSelfOrDescendant(parent, hwnd)))) return 0;
        previous = w->parent;
        if (previous) {
            if (WindowRec* p = findAny(previous)) {
                auto& list = p->children;
                list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
            }
        }
        w->parent = parent;
        if (parent) g_windows[parent].children.push_back(hwnd);
        dropNative = parent && w->native;
        // Reads g_native directly, since native() may try to take g_mutex, which is held here.
        // Only top-level windows have a native window, so gaining a parent drops it and losing the
        // parent makes one.
        makeNative = !parent && !w->native && g_native;
        if (dropNative) w->native = false;
        // The rect keeps its numbers and is now read against the new parent: a child at (10, 20)
        // that becomes top-level moves to (10, 20) on the screen.
        client = clientScreenRectOf(*w);
        title = w->title;
    }
    if (detail::NativeWindows* n = native()) {
        if (dropNative) n->destroy(hwnd);
        if (makeNative && n->create(hwnd, client, title.c_str())) {
            std::vector<uint32_t> icons;
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                if (WindowRec* w = find(hwnd)) {
                    w->native = true;
                    icons = iconValues(w->icons);
                }
            }
            // The new native window got its position and title from create; icons and visibility
            // are kept in the record and have to be handed over separately.
            if (!icons.empty()) n->setIcons(hwnd, icons);
            if (isWindowVisible(hwnd)) n->show(hwnd, true);
        }
    }
    notifyGeometry(hwnd);
    // The previous parent of a top-level window reads as 0, the handle of
    // "no parent"; callers that need to tell failure apart check isWindow.
    return previous;
}

bool setWindowText(HWND hwnd, const char* text) {
    bool isNative;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        WindowRec* w = find(hwnd);
        if (!w) return false;
        // The record keeps the title even without a native window, and a native window made later
        // takes it from here. A null text empties it.
        w->title = text ? text : "";
        isNative = w->native;
    }
    if (isNative) {
        if (detail::NativeWindows* n = native()) n->setTitle(hwnd, text ? text : "");
    }
    return true;
}

bool setWindowIcon(HWND hwnd, int kind, const WindowIcon& icon) {
    if (kind != ICON_SMALL && kind != ICON_BIG) return false;
    // A fully empty icon is valid and clears the slot. Otherwise the pixel count must match
    // exactly, 256 for 16x16. The sides are widened before multiplying, so 65536 x 65536 does not
    // overflow a 32-bit int.
    const bool empty = icon.width == 0 && icon.height == 0 && icon.argb.empty();
    if (!empty && (icon.width < 1 || icon.height < 1 ||
                   icon.argb.size() != static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height)))
        return false;
    std::vector<uint32_t> values;
    bool isNative;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        WindowRec* w = find(hwnd);
        if (!w) return false;
        w->icons[kind] = icon;
        // Both images are collected again, not just the changed one, because the native side is
        // given the complete list. Clearing the last icon passes an empty list.
        values = iconValues(w->icons);
        isNative = w->native;
    }
    if (isNative) {
        if (detail::NativeWindows* n = native()) n->setIcons(hwnd, values);
    }
    return true;
}

bool getWindowIcon(HWND hwnd, int kind, WindowIcon& icon) {
    if (kind != ICON_SMALL && kind != ICON_BIG) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    const WindowRec* w = find(hwnd);
    if (!w) return false;
    icon = w->icons[kind];
    return true;
}

bool nativeWindowIconForTesting(HWND hwnd, std::vector<uint32_t>& values) {
    detail::NativeWindows* n = native();
    // False on the headless backend, where no native window holds any icons.
    return n != nullptr && n->readIcons(hwnd, values);
}

std::string getWindowText(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const WindowRec* w = find(hwnd);
    return w ? w->title : std::string();
}

std::string getClassName(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const WindowRec* w = find(hwnd);
    if (!w) return std::string();
    // A class cannot go while it has windows, so the record is there.
    auto cls = g_classes.find(w->classKey);
    return cls == g_classes.end() ? w->classKey.second : cls->second.name;
}

}  // namespace platform
