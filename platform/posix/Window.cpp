// The window core: handle table, classes, procedures, geometry and the
// per-thread message queues. One process-wide lock (g_mutex) guards the
// tables; each queue has its own lock, always taken after g_mutex. No lock
// is held while a window procedure runs, so procedures may call anything.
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

namespace platform {

namespace {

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
thread_local QueueHolder t_queue;
// The process's first thread: its windows go with the process, not one by
// one while the process ends.
const std::thread::id g_mainThread = std::this_thread::get_id();

Queue& myQueue() {
    if (!t_queue.queue) t_queue.queue = std::make_shared<Queue>();
    return *t_queue.queue;
}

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

std::mutex g_mutex;
std::map<ClassKey, ClassRec> g_classes;
std::unordered_map<HWND, WindowRec> g_windows;
HWND g_nextHandle = 0x00010000;
HWND g_focus = 0;
HWND g_active = 0;
std::vector<detail::WindowGoneListener> g_goneListeners;
// Other event loops of the thread's windows (the web view's), run with the
// native pump; set once, never removed.
std::atomic<detail::LoopPump> g_loopPump{nullptr};

std::atomic<int> g_backendState{0};  // 0 not chosen, 1 headless, 2 X11
detail::NativeWindows* g_native = nullptr;
std::mutex g_backendMutex;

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
    if (g_classes.find(key) == g_classes.end()) g_classes[key] = ClassRec{"STATIC", 0, &defWindowProc, 0};
}

// The instance's own class of the name, else the shared one of instance 0.
// Caller holds g_mutex.
std::map<ClassKey, ClassRec>::iterator findClass(uintptr_t instance, const char* name) {
    ensureBuiltinClasses();
    std::string key = lower(name ? name : "");
    auto it = g_classes.find(ClassKey{instance, key});
    if (it == g_classes.end() && instance != 0) it = g_classes.find(ClassKey{0, key});
    return it;
}

WindowRec* find(HWND hwnd) {
    auto it = g_windows.find(hwnd);
    if (it == g_windows.end() || it->second.destroying) return nullptr;
    return &it->second;
}

WindowRec* findAny(HWND hwnd) {
    auto it = g_windows.find(hwnd);
    return it == g_windows.end() ? nullptr : &it->second;
}

struct Insets {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Fixed frame metrics: sizing frame 4, fixed frame 3, thin border 1,
// caption 19 and menu bar 19 pixels.
Insets frameInsets(uint32_t style, bool hasMenu) {
    int32_t frame = 0;
    if (style & WS_THICKFRAME) {
        frame = 4;
    } else if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME)) {
        frame = 3;
    } else if (style & WS_BORDER) {
        frame = 1;
    }
    Insets in{frame, frame, frame, frame};
    if ((style & WS_CAPTION) == WS_CAPTION) in.top += 19;
    if (hasMenu && !(style & WS_CHILD)) in.top += 19;
    return in;
}

Insets insetsOf(const WindowRec& w) { return frameInsets(w.style, w.menu != 0); }

// A minimised window has an empty client area.
int32_t clientWidth(const WindowRec& w) {
    if (w.style & WS_MINIMIZE) return 0;
    Insets in = insetsOf(w);
    return std::max(0, w.rect.width() - in.left - in.right);
}
int32_t clientHeight(const WindowRec& w) {
    if (w.style & WS_MINIMIZE) return 0;
    Insets in = insetsOf(w);
    return std::max(0, w.rect.height() - in.top - in.bottom);
}

// Screen position of a window's client origin (g_mutex held).
Point clientOriginOf(const WindowRec& w) {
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

bool isSelfOrDescendant(HWND hwnd, HWND ancestor) {
    for (int depth = 0; hwnd && depth < 1000; ++depth) {
        if (hwnd == ancestor) return true;
        const WindowRec* w = findAny(hwnd);
        if (!w) return false;
        hwnd = w->parent;
    }
    return false;
}

HWND topLevelOf(HWND hwnd) {
    for (int depth = 0; depth < 1000; ++depth) {
        const WindowRec* w = findAny(hwnd);
        if (!w) return 0;
        if (!w->parent) return hwnd;
        hwnd = w->parent;
    }
    return 0;
}

bool ownedByCaller(const WindowRec& w) { return w.queue.get() == t_queue.queue.get() && t_queue.queue; }

// _NET_WM_ICON's values: each image as width, height and its pixels, the
// big one first.
std::vector<uint32_t> iconValues(const WindowIcon (&icons)[2]) {
    std::vector<uint32_t> values;
    for (const WindowIcon* icon : {&icons[ICON_BIG], &icons[ICON_SMALL]}) {
        if (icon->argb.empty()) continue;
        values.push_back(static_cast<uint32_t>(icon->width));
        values.push_back(static_cast<uint32_t>(icon->height));
        values.insert(values.end(), icon->argb.begin(), icon->argb.end());
    }
    return values;
}


detail::NativeWindows* native() {
    if (g_backendState.load() == 0) selectWindowBackend(WindowBackend::Automatic);
    return g_native;
}

bool isMouseMessage(uint32_t m) {
    return (m >= WM_MOUSEMOVE && m <= WM_MBUTTONDBLCLK);
}

void pumpNative() {
    if (detail::NativeWindows* n = native()) n->pump();
    if (detail::LoopPump extra = g_loopPump.load()) extra();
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
        origin = w->parent ? Point{w->rect.left + in.left, w->rect.top + in.top} : clientOriginOf(*w);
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

void destroyRecursive(HWND hwnd);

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
                if (!parent || parent->queue != queue) tops.push_back(hwnd);
            }
        }
        for (HWND hwnd : tops) destroyRecursive(hwnd);
    }
    std::deque<std::shared_ptr<SentCall>> pending;
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->alive = false;
        pending.swap(queue->sent);
    }
    for (auto& call : pending) call->finish(0);
}

}  // namespace

// ---------------------------------------------------------------- backend

bool selectWindowBackend(WindowBackend backend) {
    std::lock_guard<std::mutex> lock(g_backendMutex);
    int state = g_backendState.load();
    if ((backend == WindowBackend::Headless && state == 1) || (backend == WindowBackend::X11 && state == 2)) {
        return true;
    }
    if (state != 0) {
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
    windowClass.instance = it->first.first;
    return true;
}

// ---------------------------------------------------------------- windows

HWND createWindow(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                  int32_t x, int32_t y, int32_t cx, int32_t cy, HWND parent, uintptr_t createParam,
                  uintptr_t instance) {
    detail::NativeWindows* nat = native();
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
    return isWindow(hwnd) ? hwnd : 0;
}

namespace {

void destroyRecursive(HWND hwnd) {
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        WindowRec* w = find(hwnd);
        if (!w) return;
        w->destroying = true;
        w->style &= ~WS_VISIBLE;
        if (g_focus && isSelfOrDescendant(g_focus, hwnd)) g_focus = 0;
        if (g_active == hwnd) g_active = 0;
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
            posted.erase(std::remove_if(posted.begin(), posted.end(),
                                        [hwnd](const Msg& m) { return m.hwnd == hwnd; }),
                         posted.end());
        }
        g_windows.erase(hwnd);
        listeners = g_goneListeners;
    }
    if (wasNative) {
        if (detail::NativeWindows* n = native()) n->destroy(hwnd);
    }
    for (auto listener : listeners) listener(hwnd);
}

}  // namespace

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
        makeNative = !parent && !w->native && g_native;
        if (dropNative) w->native = false;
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

bool getWindowRect(HWND hwnd, Rect& rect) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const WindowRec* w = find(hwnd);
    if (!w) return false;
    Point offset;
    if (w->parent) {
        if (const WindowRec* p = findAny(w->parent)) offset = clientOriginOf(*p);
    }
    rect = Rect{w->rect.left + offset.x, w->rect.top + offset.y, w->rect.right + offset.x,
                w->rect.bottom + offset.y};
    return true;
}

bool getClientRect(HWND hwnd, Rect& rect) {
    hwnd = detail::localOfShared(hwnd);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (const WindowRec* w = find(hwnd)) {
            rect = Rect{0, 0, clientWidth(*w), clientHeight(*w)};
            return true;
        }
    }
    return detail::callForeign(hwnd, detail::ForeignCall::ClientRect, 0, 0, 0, 0, nullptr, &rect);
}

bool clientToScreen(HWND hwnd, Point& point) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const WindowRec* w = find(hwnd);
    if (!w) return false;
    Point o = clientOriginOf(*w);
    point.x += o.x;
    point.y += o.y;
    return true;
}

bool screenToClient(HWND hwnd, Point& point) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const WindowRec* w = find(hwnd);
    if (!w) return false;
    Point o = clientOriginOf(*w);
    point.x -= o.x;
    point.y -= o.y;
    return true;
}

bool adjustWindowRect(Rect& rect, uint32_t style, bool hasMenu, uint32_t /*exStyle*/) {
    Insets in = frameInsets(style, hasMenu);
    rect.left -= in.left;
    rect.top -= in.top;
    rect.right += in.right;
    rect.bottom += in.bottom;
    return true;
}

bool setWindowPos(HWND hwnd, HWND /*insertAfter*/, int32_t x, int32_t y, int32_t cx, int32_t cy,
                  uint32_t flags) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        WindowRec* w = find(hwnd);
        if (!w) return false;
        Rect r = w->rect;
        if (!(flags & SWP_NOMOVE)) {
            r.right += x - r.left;
            r.bottom += y - r.top;
            r.left = x;
            r.top = y;
        }
        if (!(flags & SWP_NOSIZE)) {
            r.right = r.left + std::max(0, cx);
            r.bottom = r.top + std::max(0, cy);
        }
        w->rect = r;
        if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normalRect = r;
    }
    notifyGeometry(hwnd);
    if (flags & SWP_SHOWWINDOW) showWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) showWindow(hwnd, SW_HIDE);
    return true;
}

bool moveWindow(HWND hwnd, int32_t x, int32_t y, int32_t cx, int32_t cy, bool repaint) {
    if (!setWindowPos(hwnd, 0, x, y, cx, cy, SWP_NOZORDER)) return false;
    if (repaint) invalidateRect(hwnd, nullptr, true);
    return true;
}

bool showWindow(HWND hwnd, int command) {
    bool wasVisible = false, topLevel = false, nativeWin = false, visibleNow = false;
    bool activate = false, deactivate = false;
    const Rect workArea = desktopWorkArea();
    hwnd = detail::localOfShared(hwnd);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        WindowRec* w = find(hwnd);
        if (!w) {
            LRESULT wasShown = 0;
            return detail::callForeign(hwnd, detail::ForeignCall::Show, 0, static_cast<WPARAM>(command), 0, 0,
                                       &wasShown, nullptr) &&
                   wasShown != 0;
        }
        wasVisible = (w->style & WS_VISIBLE) != 0;
        topLevel = w->parent == 0;
        nativeWin = w->native;
        bool minMax = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) != 0;
        switch (command) {
            case SW_HIDE:
                w->style &= ~WS_VISIBLE;
                deactivate = g_active == hwnd;
                break;
            case SW_SHOWMINIMIZED:
            case SW_MINIMIZE:
                if (!minMax) w->normalRect = w->rect;
                w->style = (w->style & ~WS_MAXIMIZE) | WS_MINIMIZE | WS_VISIBLE;
                activate = command == SW_SHOWMINIMIZED;
                deactivate = command == SW_MINIMIZE && g_active == hwnd;
                break;
            case SW_SHOWMAXIMIZED: {
                if (!minMax) w->normalRect = w->rect;
                w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE | WS_VISIBLE;
                Rect area = workArea;
                if (topLevel) adjustWindowRect(area, w->style, w->menu != 0);
                w->rect = area;
                activate = true;
                break;
            }
            case SW_SHOWNORMAL:
            case SW_RESTORE:
                if (minMax) w->rect = w->normalRect;
                w->style = (w->style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | WS_VISIBLE;
                activate = true;
                break;
            case SW_SHOW:
                w->style |= WS_VISIBLE;
                activate = true;
                break;
            default:  // SW_SHOWNA, SW_SHOWNOACTIVATE
                w->style |= WS_VISIBLE;
                break;
        }
        visibleNow = (w->style & WS_VISIBLE) != 0;
        if (visibleNow && !wasVisible) {
            w->invalid = true;
            w->erase = true;
        }
    }
    if (visibleNow != wasVisible) {
        sendMessage(hwnd, WM_SHOWWINDOW, visibleNow ? 1 : 0, 0);
        if (nativeWin) {
            if (detail::NativeWindows* n = native()) n->show(hwnd, visibleNow);
        }
        wake(nullptr);
    }
    notifyGeometry(hwnd);
    if (topLevel && activate) setActiveWindow(hwnd);
    if (deactivate) setActiveWindow(0);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (WindowRec* w = find(hwnd)) wake(w->queue);
    }
    return wasVisible;
}

bool isIconic(HWND hwnd) { return (getWindowLong(hwnd, GWL_STYLE) & WS_MINIMIZE) != 0; }
bool isZoomed(HWND hwnd) { return (getWindowLong(hwnd, GWL_STYLE) & WS_MAXIMIZE) != 0; }

bool getWindowPlacement(HWND hwnd, WindowPlacement& placement) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const WindowRec* w = find(hwnd);
    if (!w) return false;
    placement = WindowPlacement{};
    placement.showCmd = (w->style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                        : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                   : SW_SHOWNORMAL;
    placement.normalPosition = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normalRect : w->rect;
    return true;
}

bool setWindowPlacement(HWND hwnd, const WindowPlacement& placement) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        WindowRec* w = find(hwnd);
        if (!w) return false;
        w->normalRect = placement.normalPosition;
        if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->rect = placement.normalPosition;
    }
    notifyGeometry(hwnd);
    if (placement.showCmd == SW_SHOWMINIMIZED || placement.showCmd == SW_MINIMIZE ||
        placement.showCmd == SW_SHOWMAXIMIZED || placement.showCmd == SW_RESTORE ||
        (placement.showCmd == SW_SHOWNORMAL && (getWindowLong(hwnd, GWL_STYLE) & (WS_MINIMIZE | WS_MAXIMIZE)))) {
        showWindow(hwnd, static_cast<int>(placement.showCmd));
    }
    return true;
}

intptr_t getWindowLong(HWND hwnd, int index) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const WindowRec* w = find(hwnd);
    if (!w) return 0;
    switch (index) {
        case GWL_STYLE: return static_cast<intptr_t>(w->style);
        case GWL_EXSTYLE: return static_cast<intptr_t>(w->exStyle);
        case GWLP_USERDATA: return w->userData;
        default: return 0;
    }
}

intptr_t setWindowLong(HWND hwnd, int index, intptr_t value) {
    intptr_t old = 0;
    bool visibilityChanged = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        WindowRec* w = find(hwnd);
        if (!w) return 0;
        switch (index) {
            case GWL_STYLE:
                old = static_cast<intptr_t>(w->style);
                w->style = static_cast<uint32_t>(value);
                visibilityChanged = ((old ^ value) & WS_VISIBLE) != 0;
                break;
            case GWL_EXSTYLE:
                old = static_cast<intptr_t>(w->exStyle);
                w->exStyle = static_cast<uint32_t>(value);
                break;
            case GWLP_USERDATA:
                old = w->userData;
                w->userData = value;
                break;
            default:
                return 0;
        }
    }
    if (visibilityChanged) {
        // Keep the native window in step with a style that shows or hides it.
        bool visible = (value & WS_VISIBLE) != 0;
        bool isNative;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            WindowRec* w = find(hwnd);
            isNative = w && w->native;
        }
        if (isNative) {
            if (detail::NativeWindows* n = native()) n->show(hwnd, visible);
        }
    }
    return old;
}

WindowProc getWindowProc(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const WindowRec* w = find(hwnd);
    return w ? w->proc : nullptr;
}

WindowProc setWindowProc(HWND hwnd, WindowProc proc) {
    if (!proc) return nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    WindowRec* w = find(hwnd);
    if (!w) return nullptr;
    WindowProc old = w->proc;
    w->proc = proc;
    return old;
}

HMENU getMenu(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const WindowRec* w = find(hwnd);
    return w ? w->menu : 0;
}

bool setMenu(HWND hwnd, HMENU menu) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        WindowRec* w = find(hwnd);
        if (!w || (w->style & WS_CHILD)) return false;
        w->menu = menu;
    }
    notifyGeometry(hwnd);
    return true;
}

bool invalidateRect(HWND hwnd, const Rect* /*rect*/, bool erase) {
    std::shared_ptr<Queue> q;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (hwnd == 0) {
            // Every window of the process, as for the whole screen.
            for (auto& [handle, w] : g_windows) {
                w.invalid = true;
                w.erase = w.erase || erase;
                wake(w.queue);
            }
            return true;
        }
        WindowRec* w = find(hwnd);
        if (!w) return false;
        w->invalid = true;
        w->erase = w->erase || erase;
        q = w->queue;
    }
    wake(q);
    return true;
}

bool validateRect(HWND hwnd, const Rect* /*rect*/) {
    std::lock_guard<std::mutex> lock(g_mutex);
    WindowRec* w = find(hwnd);
    if (!w) return false;
    w->invalid = false;
    w->erase = false;
    return true;
}

uint32_t beginPaint(HWND hwnd, PaintInfo& paint) {
    std::lock_guard<std::mutex> lock(g_mutex);
    WindowRec* w = find(hwnd);
    if (!w) return 0;
    paint.hdc = hwnd;
    paint.erase = w->erase;
    paint.paint = Rect{0, 0, clientWidth(*w), clientHeight(*w)};
    w->invalid = false;
    w->erase = false;
    return hwnd;
}

bool endPaint(HWND hwnd, const PaintInfo& /*paint*/) { return isWindow(hwnd); }

LRESULT defWindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE:
            return 1;
        case WM_CLOSE:
            destroyWindow(hwnd);
            return 0;
        case WM_PAINT: {
            PaintInfo paint;
            beginPaint(hwnd, paint);
            endPaint(hwnd, paint);
            return 0;
        }
        case WM_SETTEXT:
            return setWindowText(hwnd, reinterpret_cast<const char*>(lParam)) ? 1 : 0;
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(getWindowText(hwnd).size());
        case WM_GETTEXT: {
            if (wParam == 0 || lParam == 0) return 0;
            std::string text = getWindowText(hwnd);
            size_t n = std::min<size_t>(text.size(), wParam - 1);
            std::memcpy(reinterpret_cast<char*>(lParam), text.data(), n);
            reinterpret_cast<char*>(lParam)[n] = '\0';
            return static_cast<LRESULT>(n);
        }
        case WM_NCHITTEST:
            return HTCLIENT;
        case WM_MOUSEACTIVATE:
            return MA_ACTIVATE;
        case WM_ACTIVATE:
            // An activated window takes the focus unless it already holds it
            // or one of its children does.
            if ((wParam & 0xFFFF) != WA_INACTIVE && !(wParam >> 16)) {
                HWND focus = getFocus();
                bool inside;
                {
                    std::lock_guard<std::mutex> lock(g_mutex);
                    inside = focus && isSelfOrDescendant(focus, hwnd);
                }
                if (!inside) setFocus(hwnd);
            }
            return 0;
        default:
            return 0;
    }
}

LRESULT callWindowProc(WindowProc proc, HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, message, wParam, lParam) : defWindowProc(hwnd, message, wParam, lParam);
}

// ---------------------------------------------------------------- focus

HWND setFocus(HWND hwnd) {
    if (hwnd) {
        HWND top;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (!find(hwnd)) return 0;
            top = topLevelOf(hwnd);
        }
        if (top && getActiveWindow() != top) setActiveWindow(top);
    }
    HWND previous;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        previous = g_focus;
        if (previous == hwnd) return previous;
        g_focus = hwnd;
    }
    if (previous && isWindow(previous)) sendMessage(previous, WM_KILLFOCUS, hwnd, 0);
    if (hwnd) sendMessage(hwnd, WM_SETFOCUS, previous, 0);
    return previous;
}

HWND getFocus() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_focus;
}

HWND setActiveWindow(HWND hwnd) {
    HWND previous;
    bool minimized = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (hwnd) {
            if (!find(hwnd)) return 0;
            hwnd = topLevelOf(hwnd);
            const WindowRec* top = find(hwnd);
            if (!top) return 0;
            minimized = (top->style & WS_MINIMIZE) != 0;
        }
        previous = g_active;
        if (previous == hwnd) return previous;
        g_active = hwnd;
    }
    if (previous && isWindow(previous)) {
        sendMessage(previous, WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(hwnd));
        if (!hwnd) sendMessage(previous, WM_ACTIVATEAPP, 0, 0);
    }
    if (hwnd) {
        if (!previous) sendMessage(hwnd, WM_ACTIVATEAPP, 1, 0);
        sendMessage(hwnd, WM_ACTIVATE, WA_ACTIVE | (minimized ? 0x10000u : 0u), static_cast<LPARAM>(previous));
    }
    if (!hwnd) {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_focus && !find(g_focus)) g_focus = 0;
    }
    return previous;
}

HWND getActiveWindow() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_active;
}

bool setForegroundWindow(HWND hwnd) {
    if (!isWindow(hwnd)) return false;
    setActiveWindow(hwnd);
    return true;
}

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
            q = t_queue.queue ? t_queue.queue : nullptr;
        }
    }
    if (!q) {
        myQueue();
        q = t_queue.queue;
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
    if (!q || q.get() == t_queue.queue.get()) {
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
