// The window core's geometry (window and client rectangles, moves, sizes),
// show state and placement, the long values, procedures, menus, painting,
// the default procedure, focus and activation (Window.h).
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

// Writes the outer rectangle in screen coordinates. The stored rect is relative to the parent's
// client area, so a child at left 10 whose parent's client origin is x 100 gives 110. On failure
// rect is left untouched.
bool getWindowRect(HWND hwnd, Rect& rect) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const WindowRec* w = find(hwnd);
    if (!w) return false;
    Point offset;
    if (w->parent) {
        // findAny rather than find, so a child can still be placed while its parent is being
        // destroyed.
        if (const WindowRec* p = findAny(w->parent)) offset = clientOriginOf(*p);
    }
    rect = Rect{w->rect.left + offset.x, w->rect.top + offset.y, w->rect.right + offset.x,
                w->rect.bottom + offset.y};
    return true;
}

// The result starts at 0,0, so right and bottom are the client width and height. When the number
// names no local window, the question goes to the copy that shared it, after g_mutex has been
// released.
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

// Adds the window's client origin to the point; screenToClient subtracts the same origin, so the
// two undo each other. An unknown window returns false and leaves the point as it was.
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

// Turns a wanted client rectangle into the outer rectangle around it by growing each side by its
// frame inset. With insets of 4 left and 20 top, a client corner at 0,0 becomes -4,-20. It takes
// no lock, so showWindow can call it while holding g_mutex.
bool adjustWindowRect(Rect& rect, uint32_t style, bool hasMenu, uint32_t /*exStyle*/) {
    Insets in = frameInsets(style, hasMenu);
    rect.left -= in.left;
    rect.top -= in.top;
    rect.right += in.right;
    rect.bottom += in.bottom;
    return true;
}

// Stores the new rectangle under the lock, then lets notifyGeometry send the messages once the
// lock is free: a window procedure may call back into these functions, and g_mutex is not
// recursive.
bool setWindowPos(HWND hwnd, HWND /*insertAfter*/, int32_t x, int32_t y, int32_t cx, int32_t cy,
                  uint32_t flags) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        WindowRec* w = find(hwnd);
        if (!w) return false;
        Rect r = w->rect;
        if (!(flags & SWP_NOMOVE)) {
            // Right and bottom are shifted while r.left and r.top still hold the old position.
            // Moving 10..110 to x 30 adds 20 to right, giving 30..130; assigning left first would
            // make the shift zero and change the width.
            r.right += x - r.left;
            r.bottom += y - r.top;
            r.left = x;
            r.top = y;
        }
        if (!(flags & SWP_NOSIZE)) {
            // A negative width or height counts as 0, so the rectangle is not turned inside out.
            r.right = r.left + std::max(0, cx);
            r.bottom = r.top + std::max(0, cy);
        }
        w->rect = r;
        // While the window is minimised or maximised, normalRect keeps the place to restore to, so
        // a move must not overwrite it.
        if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normalRect = r;
    }
    notifyGeometry(hwnd);
    // Shown after the geometry is settled. With both flags set the hide comes second and wins.
    if (flags & SWP_SHOWWINDOW) showWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) showWindow(hwnd, SW_HIDE);
    return true;
}

bool moveWindow(HWND hwnd, int32_t x, int32_t y, int32_t cx, int32_t cy, bool repaint) {
    if (!setWindowPos(hwnd, 0, x, y, cx, cy, SWP_NOZORDER)) return false;
    if (repaint) invalidateRect(hwnd, nullptr, true);
    return true;
}

// Returns whether the window was visible before, not whether the call worked. State changes are
// made under g_mutex and recorded in flags; the messages, native calls and activation that follow
// from them run after it is released.
bool showWindow(HWND hwnd, int command) {
    bool wasVisible = false, topLevel = false, nativeWin = false, visibleNow = false;
    bool activate = false, deactivate = false;
    const Rect workArea = desktopWorkArea();
    hwnd = detail::localOfShared(hwnd);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        WindowRec* w = find(hwnd);
        if (!w) {
            // For a window of another copy the answer is true only if the call got through and the
            // window had been shown there.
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
                // Saved only when leaving the normal state. A window at 50,50,450,350 that is
                // maximised and then minimised still restores to that rectangle; saving again at
                // the second step would store the maximised one.
                if (!minMax) w->normalRect = w->rect;
                w->style = (w->style & ~WS_MAXIMIZE) | WS_MINIMIZE | WS_VISIBLE;
                activate = command == SW_SHOWMINIMIZED;
                deactivate = command == SW_MINIMIZE && g_active == hwnd;
                break;
            case SW_SHOWMAXIMIZED: {
                if (!minMax) w->normalRect = w->rect;
                w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE | WS_VISIBLE;
                Rect area = workArea;
                // The work area is grown by the frame, so that the client area fills it and the
                // borders fall outside.
                if (topLevel) adjustWindowRect(area, w->style, w->menu != 0);
                w->rect = area;
                activate = true;
                break;
            }
            case SW_SHOWNORMAL:
            case SW_RESTORE:
                // A window that is neither minimised nor maximised keeps its current rect, since
                // its normalRect is not needed.
                if (minMax) w->rect = w->normalRect;
                w->style = (w->style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | WS_VISIBLE;
                activate = true;
                break;
            case SW_SHOW:
                w->style |= WS_VISIBLE;
                activate = true;
                break;
            // Other commands land here too: the window is shown without being activated.
            default:  // SW_SHOWNA, SW_SHOWNOACTIVATE
                w->style |= WS_VISIBLE;
                break;
        }
        visibleNow = (w->style & WS_VISIBLE) != 0;
        if (visibleNow && !wasVisible) {
            // peekMessage makes WM_PAINT from this flag and WS_VISIBLE, so a newly shown window
            // gets painted without a separate invalidateRect.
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
    // Needed even when visibility did not change: minimising, maximising or restoring a visible
    // window alters its state or rectangle as well.
    notifyGeometry(hwnd);
    if (topLevel && activate) setActiveWindow(hwnd);
    if (deactivate) setActiveWindow(0);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Looked up again because the procedures called above may have destroyed the window,
        // leaving the earlier pointer dangling.
        if (WindowRec* w = find(hwnd)) wake(w->queue);
    }
    return wasVisible;
}

bool isIconic(HWND hwnd) { return (getWindowLong(hwnd, GWL_STYLE) & WS_MINIMIZE) != 0; }
bool isZoomed(HWND hwnd) { return (getWindowLong(hwnd, GWL_STYLE) & WS_MAXIMIZE) != 0; }

// The command describes the minimised, maximised or normal state and says nothing of visibility: a
// hidden window in its normal state also reports SW_SHOWNORMAL.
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
        // A minimised or maximised window stays where it is; the new position takes effect when
        // showWindow next restores it.
        if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->rect = placement.normalPosition;
    }
    notifyGeometry(hwnd);
    // SW_SHOWNORMAL is passed on only when there is a minimised or maximised state to leave. The
    // style is read through getWindowLong, which takes g_mutex itself, so the lock must be free
    // here.
    if (placement.showCmd == SW_SHOWMINIMIZED || placement.showCmd == SW_MINIMIZE ||
        placement.showCmd == SW_SHOWMAXIMIZED || placement.showCmd == SW_RESTORE ||
        (placement.showCmd == SW_SHOWNORMAL && (getWindowLong(hwnd, GWL_STYLE) & (WS_MINIMIZE | WS_MAXIMIZE)))) {
        showWindow(hwnd, static_cast<int>(placement.showCmd));
    }
    return true;
}

// 0 stands for an unknown window or index as well as for a stored value of 0.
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

// Replaces the whole value and returns the old one, so a caller changing one style bit must first
// read the style and keep the rest. Unlike showWindow, it sends no WM_SHOWWINDOW.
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
                // XOR leaves the bits that differ, so this is true just when WS_VISIBLE was
                // switched on or off.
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

// Null is refused because sendCall calls the stored procedure without checking it. The old
// procedure is returned so that a replacement can pass messages on through callWindowProc. A call
// that has already copied the old pointer still runs it.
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

// Child windows are refused. The previous menu is neither returned nor destroyed, so a caller that
// still needs it must fetch it with getMenu first.
bool setMenu(HWND hwnd, HMENU menu) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        WindowRec* w = find(hwnd);
        if (!w || (w->style & WS_CHILD)) return false;
        w->menu = menu;
    }
    // A menu counts in the frame insets, so the client area can change although the outer
    // rectangle does not.
    notifyGeometry(hwnd);
    return true;
}

// Marks the whole window, whatever rectangle is given. Repeated calls before the next paint merge
// into one pending WM_PAINT, since there is just one flag per window.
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
        // Once asked for, erasing stays pending until the window is painted or validated; a later
        // call with erase false does not cancel it.
        w->erase = w->erase || erase;
        q = w->queue;
    }
    wake(q);
    return true;
}

// Withdraws the pending paint and erase of the whole window. Taking WM_PAINT from the queue does
// not clear the flag, so a procedure that neither validates nor calls beginPaint would be sent it
// again and again.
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
    // Copied out before the flag is cleared below, otherwise the painter would not learn that the
    // background needs erasing.
    paint.erase = w->erase;
    paint.paint = Rect{0, 0, clientWidth(*w), clientHeight(*w)};
    // Cleared at the start of painting, not in endPaint, so an invalidateRect made while painting
    // leads to another WM_PAINT.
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
            // Nothing is drawn; the call is there to clear the invalid flag.
            beginPaint(hwnd, paint);
            endPaint(hwnd, paint);
            return 0;
        }
        case WM_SETTEXT:
            return setWindowText(hwnd, reinterpret_cast<const char*>(lParam)) ? 1 : 0;
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(getWindowText(hwnd).size());
        case WM_GETTEXT: {
            // A size of 0 must stop here, since wParam - 1 below would wrap round to a huge count.
            if (wParam == 0 || lParam == 0) return 0;
            std::string text = getWindowText(hwnd);
            // wParam is the buffer size with room for the terminator. For a 10-byte title and
            // wParam 4, 3 bytes are copied, the terminator goes at index 3 and 3 is returned.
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
                    // The result is kept in a variable because isSelfOrDescendant needs g_mutex
                    // held, while setFocus takes it itself.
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
        // Read after the activation, since WM_ACTIVATE's default handling may already have given
        // the focus to the top-level window. That window then gets WM_KILLFOCUS before the child
        // gets WM_SETFOCUS.
        previous = g_focus;
        if (previous == hwnd) return previous;
        // Set before the messages go out, so a procedure that calls getFocus sees the new holder.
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

// A child stands for its top-level window. The new value is stored before any message is sent, so
// a nested call for the same window, such as one from a WM_ACTIVATE handler, returns at once
// instead of recursing.
HWND setActiveWindow(HWND hwnd) {
    HWND previous;
    bool minimized = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (hwnd) {
            if (!find(hwnd)) return 0;
            hwnd = topLevelOf(hwnd);
            // Checked separately, since the top-level window may be in destruction while the child
            // is not yet.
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
        // WM_ACTIVATEAPP marks the step between no active window and one; switching between two
        // living windows sends just WM_ACTIVATE.
        if (!hwnd) sendMessage(previous, WM_ACTIVATEAPP, 0, 0);
    }
    if (hwnd) {
        if (!previous) sendMessage(hwnd, WM_ACTIVATEAPP, 1, 0);
        // For a minimised window 0x10000 sets the high word to 1, which makes defWindowProc leave
        // the focus alone.
        sendMessage(hwnd, WM_ACTIVATE, WA_ACTIVE | (minimized ? 0x10000u : 0u), static_cast<LPARAM>(previous));
    }
    if (!hwnd) {
        std::lock_guard<std::mutex> lock(g_mutex);
        // find skips windows being destroyed, so a focus left on one is dropped here; a living
        // window keeps it.
        if (g_focus && !find(g_focus)) g_focus = 0;
    }
    return previous;
}

HWND getActiveWindow() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_active;
}

// True means the window exists; it is returned even if the window was already active.
bool setForegroundWindow(HWND hwnd) {
    if (!isWindow(hwnd)) return false;
    setActiveWindow(hwnd);
    return true;
}
}  // namespace platform
