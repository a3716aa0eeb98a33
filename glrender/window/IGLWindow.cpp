/*
 * Opens an OpenGL render window, turns its messages into signals and switches it between windowed
 * and full-screen mode. CreateRenderWindow makes a top-level window or takes over the host's own,
 * and the attach message sets the static pointers through which the window procedure finds its
 * target. Open then adds the rendering context, which its GL queries need. MainLoop and
 * PumpMessages take messages from the queue, the procedure hands those of the attached window to
 * HandleMessage, and that emits the signals. The helpers for display modes, defaults and centring
 * serve the Direct3D 9 window as well.
 */
#include "glrender/window/IGLWindow.h"

#include "glrender/gl/GLCore.h"

#include <algorithm>

#include "glrender/device/DeviceCaps.h"
#include "glrender/window/KeyTables.h"
#include "kernel/runtime/Log.h"
#include "platform/Display.h"
#include "platform/Input.h"
#include "platform/Text.h"

namespace vexel::glrender {

using namespace platform;

namespace {

constexpr uint32_t kWindowedStyle = 0x06CA0000;   // caption, system menu, minimise box, clipping
constexpr uint32_t kResizableStyle = 0x06CF0000;  // adds the sizing border and maximise box
constexpr uint32_t kPopupStyle = 0x86000000;      // pop-up, clipping siblings and children
constexpr const char* kClassName = "vexel_WCLASS";
constexpr const char* kDefaultTitle = "vexel render window";

// This module's instance value: its class is its own, apart from the
// Direct3D 9 window's class whose name differs only in case.
char g_moduleTag = 0;
uintptr_t moduleInstance() { return reinterpret_cast<uintptr_t>(&g_moduleTag); }

// The one render window that receives messages: set by the attach message,
// cleared by detach. Main thread only.
IRenderWindow* g_currentWindow = nullptr;
GLWindowInfo* g_currentInfo = nullptr;
// The desktop's refresh rate, remembered once per process for full screen.
uint32_t g_desktopRefresh = 0;

// HandleMessage answers 0 for a message it leaves open. That message then goes to the host's
// former procedure if a host was taken over, otherwise to defWindowProc, so a host keeps its own
// behaviour.
LRESULT renderWindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_RENDER_ATTACH) {
        g_currentWindow = reinterpret_cast<IRenderWindow*>(wParam);
        g_currentInfo = reinterpret_cast<GLWindowInfo*>(lParam);
        return 0;
    }
    if (message == WM_RENDER_DETACH) {
        g_currentWindow = nullptr;
        g_currentInfo = nullptr;
        return defWindowProc(hwnd, message, wParam, lParam);
    }
    // Messages of another window that shares the procedure (a window being
    // created before its attach) take the default path.
    if (g_currentWindow && g_currentInfo && g_currentInfo->hwnd == hwnd) {
        const LRESULT handled = g_currentWindow->HandleMessage(message, wParam, lParam);
        if (handled != 0) return handled;
        if (g_currentInfo->hosted && g_currentInfo->previousProc) {
            return callWindowProc(g_currentInfo->previousProc, hwnd, message, wParam, lParam);
        }
    }
    return defWindowProc(hwnd, message, wParam, lParam);
}


// With a host no window is created: the host itself becomes the render window and gets
// renderWindowProc. Its size is changed only for full screen; a windowed host ignores width and
// height. Without a host a window of this module's class is made. The requested depth counts in
// full screen alone. Null means failure, otherwise the caller owns the record.
std::unique_ptr<GLWindowInfo> CreateRenderWindow(int32_t width, int32_t height, int32_t colorBits, bool resizable,
                                                 bool naked, bool fullscreen, HWND host, const char* title,
                                                 const char* objectName, IRenderWindow* window, bool show) {
    if (host && !isWindow(host)) {
        kernel::logInfo2("[CreateRenderWindow] Invalid window handle: 0x%08X.\n", unsigned(host));
        return nullptr;
    }
    RegisterModuleClass(kClassName, renderWindowProc, moduleInstance());
    const DisplayMode desktop = desktopMode();
    auto info = std::make_unique<GLWindowInfo>();
    info->name = objectName ? objectName : "";
    // Read before setWindowProc below replaces it, as DestroyGLWindow has to give it back.
    if (host) info->previousProc = getWindowProc(host);

    HWND hwnd = host;
    uint32_t bits = uint32_t(colorBits > 0 ? colorBits : 0);
    if (fullscreen) {
        uint32_t w = uint32_t(width > 0 ? width : 0);
        uint32_t h = uint32_t(height > 0 ? height : 0);
        FullscreenDefaults(w, h, bits);
        if (host) {
            // Saved before the host is stripped to a bare pop-up; DestroyGLWindow restores from
            // these.
            info->savedMenu = getMenu(host);
            info->savedStyle = uint32_t(getWindowLong(host, GWL_STYLE));
            info->savedExStyle = uint32_t(getWindowLong(host, GWL_EXSTYLE));
            getWindowPlacement(host, info->savedPlacement);
        }
        DisplayMode mode;
        // A preference of 0 picks the highest refresh rate listed for this size and depth.
        if (!FindDisplayMode(w, h, bits, 0, mode)) {
            kernel::logInfo2("[CreateRenderWindow] Fullscreen mode not support: %dx%dx%d.\n", int(w), int(h),
                             int(bits));
            return nullptr;
        }
        if (changeDisplayMode(mode, CDS_FULLSCREEN | CDS_SET_PRIMARY) != DISP_CHANGE_SUCCESSFUL) {
            kernel::logInfo2("[CreateRenderWindow] Change display mode failed.\n");
            return nullptr;
        }
        if (host) {
            setMenu(host, 0);
            setWindowLong(host, GWL_STYLE, intptr_t(kPopupStyle));
            setWindowLong(host, GWL_EXSTYLE, 0);
            setWindowProc(host, renderWindowProc);
            setWindowPos(host, 0, 0, 0, int32_t(mode.width), int32_t(mode.height), SWP_NOZORDER | SWP_FRAMECHANGED);
        } else {
            hwnd = createWindow(0, kClassName, title ? title : kDefaultTitle, kPopupStyle, 0, 0,
                                int32_t(mode.width), int32_t(mode.height), 0, 0, moduleInstance());
            if (!hwnd) {
                kernel::logInfo2("[CreateRenderWindow] Create window failed.\n");
                // The mode was switched for a window that doesn't exist, so the desktop gets its
                // own back.
                restoreDisplayMode();
                return nullptr;
            }
        }
    } else {
        if (desktop.bitsPerPixel <= 8) {
            kernel::logInfo2("[CreateRenderWindow] Unsupported display mode.\n");
            return nullptr;
        }
        bits = desktop.bitsPerPixel;
        if (host) {
            setWindowProc(host, renderWindowProc);
        } else {
            const uint32_t style = naked ? kPopupStyle : (resizable ? kResizableStyle : kWindowedStyle);
            Rect rect{0, 0, width, height};
            adjustWindowRect(rect, style, false);
            const int32_t outerWidth = rect.width();
            const int32_t outerHeight = rect.height();
            if (outerWidth > int32_t(desktop.width) || outerHeight > int32_t(desktop.height) || width <= 0 ||
                height <= 0) {
                kernel::logInfo2("[CreateRenderWindow] Invalid window size.\n");
                return nullptr;
            }
            // Centred by outer size: if an 800x600 client grows to 806x629 on a 1280x1024 desktop,
            // x is 237 and y is 197.
            const int32_t x = (int32_t(desktop.width) - outerWidth) / 2;
            const int32_t y = (int32_t(desktop.height) - outerHeight) / 2;
            hwnd = createWindow(0, kClassName, title ? title : kDefaultTitle, style, x, y, outerWidth, outerHeight, 0,
                                0, moduleInstance());
            if (!hwnd) {
                kernel::logInfo2("[CreateRenderWindow] Create window failed.\n");
                return nullptr;
            }
        }
    }
    // The record has to hold the handle before the attach message, since renderWindowProc compares
    // it with the handle of later messages. The pointer sent stays valid on return, because moving
    // the unique_ptr doesn't move the record.
    info->hosted = host != 0;
    info->fullscreen = fullscreen;
    info->hwnd = hwnd;
    info->colorBits = uint8_t(bits);
    sendMessage(hwnd, WM_RENDER_ATTACH, reinterpret_cast<WPARAM>(window), reinterpret_cast<LPARAM>(info.get()));
    if (show) showWindow(hwnd, SW_SHOW);
    return info;
}

// Takes down the context first, then the attachment, then the window or the host's changed
// settings. The record itself stays with the caller, which frees it afterwards.
void DestroyGLWindow(GLWindowInfo* info) {
    if (!info) {
        kernel::logInfo2("[DestroyGLWindow] Invalid window info: 0x%08X.\n", 0u);
        return;
    }
    if (info->context) {
        if (getCurrentContext() == info->context) makeCurrent(0, 0);
        deleteContext(info->context);
        info->context = 0;
    }
    if (isWindow(info->hwnd)) {
        // Detaching first keeps the WM_DESTROY of destroyWindow from coming back as a "destroy"
        // signal.
        sendMessage(info->hwnd, WM_RENDER_DETACH, 0, 0);
        if (info->hosted) {
            if (info->fullscreen) {
                // Styles and menu come back before the placement, so that the saved rectangle is
                // applied to the host's original frame.
                setWindowLong(info->hwnd, GWL_STYLE, intptr_t(info->savedStyle));
                setWindowLong(info->hwnd, GWL_EXSTYLE, intptr_t(info->savedExStyle));
                setMenu(info->hwnd, info->savedMenu);
                setWindowPlacement(info->hwnd, info->savedPlacement);
                restoreDisplayMode();
            }
            setWindowProc(info->hwnd, info->previousProc);
        } else {
            destroyWindow(info->hwnd);
            if (info->fullscreen) restoreDisplayMode();
        }
    } else if (info->fullscreen) {
        // The window may have been destroyed from outside, yet the switched mode still has to be
        // undone.
        restoreDisplayMode();
    }
}

bool ResizeRenderWindow(GLWindowInfo* info, int32_t width, int32_t height, int32_t colorBits, bool resizable,
                        bool fullscreen) {
    // Done first because the centring below measures the work area, which must be that of the
    // desktop mode.
    if (info->fullscreen && !fullscreen) restoreDisplayMode();
    const HWND hwnd = info->hwnd;
    if (fullscreen) {
        uint32_t w = uint32_t(width > 0 ? width : 0);
        uint32_t h = uint32_t(height > 0 ? height : 0);
        uint32_t bits = uint32_t(colorBits > 0 ? colorBits : 0);
        FullscreenDefaults(w, h, bits);
        if (g_desktopRefresh == 0) g_desktopRefresh = desktopMode().refreshRate;
        DisplayMode mode;
        if (!FindDisplayMode(w, h, bits, g_desktopRefresh, mode)) {
            kernel::logInfo2("[CreateRenderWindow] Fullscreen mode not support: %dx%dx%d.\n", int(w), int(h),
                             int(bits));
            return false;
        }
        // Going from one full-screen mode to another must not save the pop-up style over the
        // windowed settings.
        if (!info->fullscreen) {
            info->savedMenu = getMenu(hwnd);
            info->savedStyle = uint32_t(getWindowLong(hwnd, GWL_STYLE));
            info->savedExStyle = uint32_t(getWindowLong(hwnd, GWL_EXSTYLE));
            getWindowPlacement(hwnd, info->savedPlacement);
        }
        setWindowLong(hwnd, GWL_STYLE, intptr_t(kPopupStyle));
        if (!setWindowPos(hwnd, 0, 0, 0, int32_t(mode.width), int32_t(mode.height), SWP_NOZORDER | SWP_FRAMECHANGED)) {
            kernel::logError("SetWindowPos %d.\r\n", 0);
        }
        if (changeDisplayMode(mode, CDS_FULLSCREEN | CDS_SET_PRIMARY) != DISP_CHANGE_SUCCESSFUL) return false;
        kernel::logInfo2("[D3D9Window::d3dResizeWindow] Full Screen Mode[%d*%d %dbits %dHz]\n", int(mode.width),
                         int(mode.height), int(mode.bitsPerPixel), int(mode.refreshRate));
        info->fullscreen = true;
        info->colorBits = uint8_t(mode.bitsPerPixel);
        return true;
    }
    const uint32_t style = resizable ? kResizableStyle : kWindowedStyle;
    const Rect placed = CenteredInWorkArea(width, height, style);
    setWindowLong(hwnd, GWL_STYLE, intptr_t(style));
    // info->fullscreen still tells the old state here: the saved menu is put back only when full
    // screen is being left.
    if (info->fullscreen) setMenu(hwnd, info->savedMenu);
    setWindowPos(hwnd, 0, placed.left, placed.top, placed.width(), placed.height(), SWP_NOZORDER | SWP_FRAMECHANGED);
    invalidateRect(0, nullptr, true);
    info->fullscreen = false;
    info->colorBits = uint8_t(desktopMode().bitsPerPixel);
    return true;
}

int32_t buttonsFrom(WPARAM keys) {
    int32_t buttons = 0;
    if (keys & MK_LBUTTON) buttons |= MOUSE_LEFT;
    if (keys & MK_MBUTTON) buttons |= MOUSE_MIDDLE;
    if (keys & MK_RBUTTON) buttons |= MOUSE_RIGHT;
    return buttons;
}

// Mouse positions are signed 16-bit values and can lie left of or above the client area: 0xFFF6
// has to give -10, not 65526.
int32_t lowWord(LPARAM value) { return int16_t(uint16_t(uintptr_t(value) & 0xFFFF)); }
int32_t highWord(LPARAM value) { return int16_t(uint16_t((uintptr_t(value) >> 16) & 0xFFFF)); }

}  // namespace

// Among the modes of exactly this size and depth: the highest refresh rate,
// or the one closest to preferredRefresh when that is non-zero.
bool FindDisplayMode(uint32_t width, uint32_t height, uint32_t bits, uint32_t preferredRefresh, DisplayMode& chosen) {
    // The first match is taken as it is and later ones must beat it, so a tie keeps the earlier:
    // with 60 preferred and 50 listed before 70, both 10 away, 50 stays. chosen is left untouched
    // when nothing matches.
    bool found = false;
    for (const DisplayMode& mode : enumDisplayModes()) {
        if (mode.width != width || mode.height != height || mode.bitsPerPixel != bits) continue;
        if (!found) {
            chosen = mode;
            found = true;
        } else if (preferredRefresh == 0) {
            if (mode.refreshRate > chosen.refreshRate) chosen = mode;
        } else {
            // Subtracting the smaller rate from the larger keeps the unsigned difference from
            // wrapping.
            const auto distance = [&](uint32_t rate) {
                return rate > preferredRefresh ? rate - preferredRefresh : preferredRefresh - rate;
            };
            if (distance(mode.refreshRate) < distance(chosen.refreshRate)) chosen = mode;
        }
        if (preferredRefresh != 0 && chosen.refreshRate == preferredRefresh) break;
    }
    return found;
}

// The frame is added to the client size first, then the result is cut to the work area. With a
// frame that makes 800x600 into 816x639 and a 1920x1040 work area at the origin, the rectangle
// runs from (552, 200) to (1368, 839).
Rect CenteredInWorkArea(int32_t width, int32_t height, uint32_t style) {
    Rect rect{0, 0, width, height};
    adjustWindowRect(rect, style, false);
    const Rect work = desktopWorkArea();
    const int32_t outerWidth = std::min(rect.width(), work.width());
    const int32_t outerHeight = std::min(rect.height(), work.height());
    const int32_t x = work.left + (work.width() - outerWidth) / 2;
    const int32_t y = work.top + (work.height() - outerHeight) / 2;
    return Rect{x, y, x + outerWidth, y + outerHeight};
}

void FullscreenDefaults(uint32_t& width, uint32_t& height, uint32_t& bits) {
    const DisplayMode desktop = desktopMode();
    // The order matters: 0 first becomes the desktop's depth, and if that is 8 it still ends as
    // 16.
    if (bits == 0) bits = desktop.bitsPerPixel;
    if (bits <= 8) bits = 16;
    // One missing side replaces both, so 800 by 0 gives the desktop size and no mixed pair.
    if (width == 0 || height == 0) {
        width = desktop.width;
        height = desktop.height;
    }
}

IGLWindow::IGLWindow() = default;

IGLWindow::~IGLWindow() { Close(); }

bool IGLWindow::Open(const char* title, DisplayParams& requested, bool show, const HWND* host) {
    if (requested.fullscreen && requested.resizable) {
        kernel::logInfo2("[IGLWindow::Open] Window couldn't be both fullscreen and resizable.\n");
        return false;
    }
    if (requested.naked && requested.resizable) {
        kernel::logInfo2("[IGLWindow::Open] Window couldn't be both naked and resizable.\n");
        return false;
    }
    Close();
    info = CreateRenderWindow(requested.width, requested.height, requested.colorBits, requested.resizable,
                              requested.naked, requested.fullscreen, host ? *host : 0, title, getObjectName(), this,
                              show);
    if (!info) return false;
    // On failure the record stays while opened is false; the next Close, from Open or the
    // destructor, destroys the window.
    if (!CreateGLContext(info.get(), requested.depthBits, requested.stencilBits)) return false;
    Rect client;
    getClientRect(info->hwnd, client);
    params.x = client.left;
    params.y = client.top;
    params.width = client.width();
    params.height = client.height();
    params.accelerated = info->accelerated;
    params.colorBits = info->colorBits;
    params.fullscreen = info->fullscreen;
    params.doubleBuffered = info->doubleBuffered;
    params.depthBits = info->depthBits;
    params.stencilBits = info->stencilBits;
    params.naked = requested.naked;
    params.resizable = requested.resizable;
    // glGetString may return null, which must not reach a %s format.
    auto glText = [](GLenum name) {
        const GLubyte* text = glGetString(name);
        return text ? reinterpret_cast<const char*>(text) : "";
    };
    kernel::logInfo2("IGLWindow: mode=%dx%dx%d [%s %s]\n", params.width, params.height, int(params.colorBits),
                     params.fullscreen ? "fullscreen" : "windowed",
                     params.doubleBuffered ? "double-buffered" : "single-buffered");
    kernel::logInfo2("IGLWindow: bpp=%d\n", int(params.colorBits));
    kernel::logInfo2("IGLWindow: depth=%d\n", int(params.depthBits));
    kernel::logInfo2("IGLWindow: stencil=%d\n", int(params.stencilBits));
    kernel::logInfo2("IGLWindow: GL Vendor=%s\n", glText(GL_VENDOR));
    kernel::logInfo2("IGLWindow: GL Renderer=%s\n", glText(GL_RENDERER));
    kernel::logInfo2("IGLWindow: GL Version=%s\n", glText(GL_VERSION));
    kernel::logInfo2("IGLWindow: GL Extensions=%s\n", glExtensionsString());
    GetDeviceCaps().hardwareAccelerated = params.accelerated;
    opened = true;
    return true;
}

bool IGLWindow::Reset(int32_t width, int32_t height, int32_t colorBits, int32_t, int32_t, uint32_t flags) {
    if (!opened || !info) return false;
    const bool fullscreen = (flags & 1) != 0;
    const bool resizable = (flags & 2) != 0;
    if (!ResizeRenderWindow(info.get(), width, height, colorBits, resizable, fullscreen)) return false;
    params.x = 0;
    params.y = 0;
    params.width = width;
    params.height = height;
    params.fullscreen = info->fullscreen;
    params.resizable = resizable;
    params.naked = (flags & 4) != 0;
    // Read back because the request may not hold: windowed mode takes the desktop's depth, and a
    // full-screen request for 8 bits becomes 16.
    params.colorBits = info->colorBits;
    return true;
}

// Tests info rather than opened, because a failed Open can leave a window without opened being
// set.
void IGLWindow::Close() {
    if (info) {
        DestroyGLWindow(info.get());
        info.reset();
    }
    opened = false;
}

// Empties the queue once, for callers that don't use MainLoop. True means WM_QUIT was met, and
// messages behind it stay queued. No "pre_trans_msg" is emitted here.
bool IGLWindow::PumpMessages() {
    Msg msg;
    while (peekMessage(msg, 0, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) return true;
        translateMessage(msg);
        dispatchMessage(msg);
    }
    return false;
}

// Each round drains the queue, emits "idle" and returns the exit code once Quit has cleared
// running. It polls without waiting. A "pre_trans_msg" result of 0 drops the message. WM_QUIT is
// offered to handlers too, but by itself it doesn't end the loop.
int32_t IGLWindow::MainLoop() {
    if (!opened) {
        kernel::logInfo2("[IGLWindow::MainLoop] Display not opened.\n");
        return -1;
    }
    running = true;
    for (;;) {
        Msg msg;
        while (peekMessage(msg, 0, 0, 0, PM_REMOVE)) {
            PreTransMsgArgs args{msg.message, msg.wParam, msg.lParam, msg.hwnd};
            if (emit("pre_trans_msg", &args) != 0 && msg.message != WM_QUIT) {
                translateMessage(msg);
                dispatchMessage(msg);
            }
        }
        if (running) emit("idle", nullptr);
        if (!running) return exitCode;
    }
}

// Only asks MainLoop to return; the window stays open until Close.
void IGLWindow::Quit(int32_t code) {
    running = false;
    exitCode = code;
}

void IGLWindow::SwapBuffers() {
    if (info) swapBuffers(info->dc);
}

void IGLWindow::GetCursorPos(int32_t& x, int32_t& y) {
    Point point;
    platform::getCursorPos(point);
    screenToClient(GetMessageTarget(), point);
    x = point.x;
    y = point.y;
}

void IGLWindow::SetCursorPos(int32_t x, int32_t y) {
    Point point{x, y};
    clientToScreen(GetHWND(), point);
    platform::setCursorPos(point.x, point.y);
    // The move raises a WM_MOUSEMOVE at this same position, which HandleMessage drops as a repeat.
    // Without this, moving the cursor from code would look like movement by the user.
    lastMouseX = x;
    lastMouseY = y;
}

bool IGLWindow::IsMouseButtonDown(int32_t button) {
    uint32_t vk = 0;
    switch (button) {
        case MOUSE_LEFT: vk = VK_LBUTTON; break;
        case MOUSE_MIDDLE: vk = VK_MBUTTON; break;
        case MOUSE_RIGHT: vk = VK_RBUTTON; break;
        default: return false;
    }
    // The high bit of the 16-bit state means held down now, and makes the value negative.
    return getAsyncKeyState(vk) < 0;
}

bool IGLWindow::IsKeyDown(int32_t engineKey) {
    const uint32_t vk = EngineKeyToVirtualKey(engineKey);
    return vk != 0 && getAsyncKeyState(vk) < 0;
}

HWND IGLWindow::GetHWND() { return info ? info->hwnd : 0; }

// A result of 0 lets renderWindowProc pass the message on to the host's procedure or the default
// one; a nonzero result ends the handling and becomes the answer.
LRESULT IGLWindow::HandleMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            emit("destroy", nullptr);
            return 1;
        case WM_SIZE: {
            // lowWord is signed, and the mask turns the result back into a size: 40000 comes out
            // as -25536 and is 40000 again.
            params.width = lowWord(lParam) & 0xFFFF;
            params.height = highWord(lParam) & 0xFFFF;
            ResizeArgs args{params.width, params.height};
            emit("resize", &args);
            return 0;
        }
        case WM_ACTIVATE:
        case WM_ACTIVATEAPP: {
            // The low half of WM_ACTIVATE's wParam is the state and the high half is nonzero for a
            // minimised window, so the range accepts an active window that isn't minimised: 1 and
            // 2 pass, 0 and 0x10001 don't.
            const bool nowActive = message == WM_ACTIVATE ? (wParam >= 1 && wParam <= 0xFFFF) : wParam == 1;
            // One switch can bring both messages; only a real change is signalled.
            if (nowActive == active) return 0;
            active = nowActive;
            ActiveArgs args{active};
            emit("active", &args);
            return 0;
        }
        case WM_PAINT: {
            // beginPaint and endPaint validate the area, so WM_PAINT doesn't repeat, and the
            // result 1 skips the default painting.
            PaintInfo paint;
            beginPaint(GetHWND(), paint);
            emit("expose", nullptr);
            endPaint(GetHWND(), paint);
            return 1;
        }
        case WM_CLOSE:
            emit("close", nullptr);
            // The default processing would destroy the window; with 1 the "close" handlers decide.
            return 1;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            KeyArgs args{VirtualKeyToEngineKey(uint32_t(wParam))};
            emit("keydown", &args);
            return 0;
        }
        case WM_KEYUP: {
            KeyArgs args{VirtualKeyToEngineKey(uint32_t(wParam))};
            emit("keyup", &args);
            return 0;
        }
        case WM_SYSKEYUP: {
            KeyArgs args{VirtualKeyToEngineKey(uint32_t(wParam))};
            emit("keyup", &args);
            // F10 and Alt would open the system menu.
            return (args.key == 106 || args.key == 119 || args.key == 120) ? 1 : 0;
        }
        case WM_MENUCHAR:
            // The high word 1 is MNC_CLOSE: an Alt combination without a menu entry closes the
            // menu instead of beeping.
            return 0x10000;
        case WM_CHAR: {
            // A double-byte character arrives as two WM_CHAR messages. The lead byte is held and
            // nothing emitted until the next byte completes the pair: 0xD6 then 0xD0 gives the
            // code 0xD0D6, lead byte low, and the UTF-16 unit 0x4E2D. If the conversion yields
            // nothing, a question mark is sent.
            const uint8_t byte = uint8_t(wParam & 0xFF);
            if (dbcsLead) {
                dbcsTrail = byte;
                const char pair[2] = {char(dbcsLead), char(dbcsTrail)};
                const auto wide = toUtf16(std::string_view(pair, 2), CodePage::Cp936, Unmappable::Replace);
                CharArgs args{uint16_t(dbcsLead | (dbcsTrail << 8)),
                              uint16_t(wide && !wide->empty() ? (*wide)[0] : u'?')};
                dbcsLead = 0;
                dbcsTrail = 0;
                emit("char", &args);
            } else if (isCp936LeadByte(byte)) {
                dbcsLead = byte;
            } else {
                CharArgs args{byte, byte};
                emit("char", &args);
            }
            return 0;
        }
        case WM_MOUSEMOVE: {
            // Windows counts show and hide calls, so cursorShown makes sure that one hide is
            // matched by one show in WM_NCMOUSEMOVE.
            if (!cursorWanted && cursorShown) {
                platform::showCursor(false);
                cursorShown = false;
            }
            const int32_t x = lowWord(lParam);
            const int32_t y = highWord(lParam);
            int32_t dx = 0, dy = 0;
            // -1, -1 means that no position is known yet, and the first move reports no distance.
            // Later, going from (100, 50) to (103, 48) gives dx 3 and dy -2.
            if (lastMouseX != -1 || lastMouseY != -1) {
                // Windows also sends this message without any movement; such repeats raise no
                // signal.
                if (x == lastMouseX && y == lastMouseY) return 1;
                dx = x - lastMouseX;
                dy = y - lastMouseY;
            }
            lastMouseX = x;
            lastMouseY = y;
            MouseMoveArgs args{x, y, dx, dy, buttonsFrom(wParam)};
            emit("mousemove", &args);
            return 0;
        }
        case WM_NCMOUSEMOVE:
            // Hidden by this window over the client area: show it outside.
            if (!cursorWanted && !cursorShown) {
                platform::showCursor(true);
                cursorShown = true;
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP: {
            int32_t button = MOUSE_LEFT;
            if (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) button = MOUSE_RIGHT;
            if (message == WM_MBUTTONDOWN || message == WM_MBUTTONUP) button = MOUSE_MIDDLE;
            ButtonArgs args{lowWord(lParam), highWord(lParam), button};
            const bool down = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
            emit(down ? "buttondown" : "buttonup", &args);
            return 0;
        }
        case WM_MOUSEWHEEL: {
            // The wheel message carries screen coordinates, unlike the move and button messages
            // above.
            Point point{lowWord(lParam), highWord(lParam)};
            screenToClient(GetHWND(), point);
            // A signed value in the high word, 120 for one notch: 240 gives 2, and 0xFF88, which
            // is -120, gives -1.
            const int32_t delta = int16_t(uint16_t((wParam >> 16) & 0xFFFF));
            int32_t modifiers = 0;
            if (wParam & MK_CONTROL) modifiers |= WHEEL_MOD_CONTROL;
            if (wParam & MK_SHIFT) modifiers |= WHEEL_MOD_SHIFT;
            MouseWheelArgs args{point.x, point.y, delta / WHEEL_DELTA, buttonsFrom(wParam & 0xFFFF), modifiers};
            emit("mousewheel", &args);
            return 0;
        }
        default:
            return 0;
    }
}

}  // namespace vexel::glrender
