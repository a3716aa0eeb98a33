/*
 * Makes and runs the native window that a Direct3D 9 device presents into. Open builds the window
 * and its record, and an attach message makes it the one whose messages reach HandleMessage. Size
 * messages go on from there to the device's ResizeDevice, held back while a border is being
 * dragged. When the window fills a host, the host's procedure is replaced, so that a host resize
 * moves the child and the child's own size message resizes the device. Close shuts the device
 * before the window goes.
 */
#include "glrender/window/ID3D9Window.h"

#include <algorithm>

#include "glrender/d3d9/ID3D9Device.h"
#include "kernel/runtime/Log.h"
#include "platform/Display.h"
#include "platform/Input.h"

namespace vexel::glrender {

using namespace platform;

namespace {

constexpr const char* kClassName = "Vexel_WCLASS";
constexpr const char* kDefaultTitle = "vexel render window";
// The pop-up bit is 0x80000000. 0x06000000 adds clipping of siblings and children, 0x00CA0000 the
// caption, system menu and minimise box, and the further 0x00050000 of the resizable style the
// sizing border and maximise box.
constexpr uint32_t kPopupStyle = 0x86000000, kNakedStyle = 0x80000000, kWindowedStyle = 0x86CA0000,
                   kResizableStyle = 0x86CF0000, kChildStyle = WS_CHILD | WS_TABSTOP;

// This module's instance value: its class is its own, apart from the OpenGL
// window's class whose name differs only in case.
char g_moduleTag = 0;
uintptr_t moduleInstance() { return reinterpret_cast<uintptr_t>(&g_moduleTag); }

// The window that receives messages, set by the attach message. Main thread.
ID3D9Window* g_current = nullptr;
// The desktop refresh rate, remembered once per process, then the rate of
// every mode switched to.
uint32_t g_refresh = 0;

// A result of 0 from HandleMessage means that the default processing still has to run; another
// value is returned as the answer. Messages that arrive while createWindow is running find this
// window not yet attached and go to defWindowProc.
LRESULT d3dWindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_RENDER_ATTACH) {
        g_current = reinterpret_cast<ID3D9Window*>(wParam);
        return 0;
    }
    if (message == WM_RENDER_DETACH) {
        g_current = nullptr;
        return defWindowProc(hwnd, message, wParam, lParam);
    }
    // GetHWND returns 0 until Open has stored the record, so messages sent during creation and the
    // first show are left to defWindowProc; Open reads the client size itself afterwards.
    if (g_current && g_current->GetHWND() == hwnd) {
        if (message == WM_COPYDATA) {
            // Sent messages never pass through the main loop.
            PreTransMsgArgs args{message, wParam, lParam, hwnd};
            g_current->emit("pre_trans_msg", &args);
        }
        const LRESULT handled = g_current->HandleMessage(message, wParam, lParam);
        if (handled != 0) return handled;
    }
    return defWindowProc(hwnd, message, wParam, lParam);
}

// Installed on a host: keeps the render window the size of the host.
LRESULT hostProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_RENDER_ATTACH) {
        g_current = reinterpret_cast<ID3D9Window*>(wParam);
        return 0;
    }
    const GLWindowInfo* info = g_current ? g_current->GetInfo() : nullptr;
    // The host's own procedure comes from the attached window's record, and is used only when hwnd
    // is the host named there. With no window attached the message ends in defWindowProc.
    WindowProc previous = info && info->hostWindow == hwnd ? info->previousProc : nullptr;
    if (message == WM_RENDER_DETACH) {
        g_current = nullptr;
    } else if (message == WM_SIZE && info && info->hosted && wParam != SIZE_MAXSHOW && wParam != SIZE_MAXHIDE) {
        // SIZE_MAXSHOW and SIZE_MAXHIDE report a change to some other window, so they are left out
        // above. A minimised host has an empty client area, and the child then keeps its last size
        // instead of shrinking to nothing.
        Rect client;
        if (getClientRect(hwnd, client) && client.width() > 0 && client.height() > 0) {
            moveWindow(info->hwnd, 0, 0, client.width(), client.height(), true);
        }
    }
    return previous ? callWindowProc(previous, hwnd, message, wParam, lParam)
                    : defWindowProc(hwnd, message, wParam, lParam);
}

// Writes the filled-in size and depth back to the caller's variables. The rate nearest the
// remembered one wins: with 60 remembered and 75 and 85 on offer, 75 is chosen (15 away against
// 25), and later searches then aim for 75.
bool chooseMode(uint32_t& width, uint32_t& height, uint32_t& bits, DisplayMode& mode) {
    FullscreenDefaults(width, height, bits);
    if (g_refresh == 0) g_refresh = desktopMode().refreshRate;
    if (!FindDisplayMode(width, height, bits, g_refresh, mode)) {
        kernel::logInfo2("[CreateRenderWindow] Fullscreen mode not support: %dx%dx%d.\n", int(width), int(height),
                         int(bits));
        return false;
    }
    g_refresh = mode.refreshRate;
    return true;
}

// Covers a full-screen pop-up in a switched mode, a child that fills the host, a window of
// explicit size with the host passed along, and a plain top-level window. The record is built once
// the native window exists, and the caller owns it.
std::unique_ptr<GLWindowInfo> d3dCreateWindow(int32_t width, int32_t height, int32_t colorBits, bool resizable,
                                              bool naked, bool fullscreen, HWND host, const char* title,
                                              const char* name, ID3D9Window* window, bool show) {
    if (host && !isWindow(host)) {
        kernel::logInfo2("[CreateRenderWindow] Invalid window handle: 0x%08X.\n", unsigned(host));
        return nullptr;
    }
    const DisplayMode desktop = desktopMode();
    uint32_t style = 0, bits = desktop.bitsPerPixel;
    int32_t x = 0, y = 0, outerWidth = width, outerHeight = height;
    bool hosted = false;
    DisplayMode mode;
    if (fullscreen) {
        // Negative values become 0, which FullscreenDefaults reads as a wish for the desktop's
        // own: -1 by 600 ends as the full desktop size.
        uint32_t w = uint32_t(std::max(width, 0)), h = uint32_t(std::max(height, 0));
        bits = uint32_t(std::max(colorBits, 0));
        if (!chooseMode(w, h, bits, mode)) return nullptr;
        // Switched before the window is made, so that the window is created on a screen of its own
        // size; a failed creation has to switch back.
        if (changeDisplayMode(mode, CDS_FULLSCREEN | CDS_SET_PRIMARY) != DISP_CHANGE_SUCCESSFUL) {
            kernel::logInfo2("[CreateRenderWindow] Change display mode failed.\n");
            return nullptr;
        }
        kernel::logInfo2("[D3D9Window::d3dCreateWindow] Full Screen Mode[%d*%d %dbits %dHz]\n", int(mode.width),
                         int(mode.height), int(mode.bitsPerPixel), int(mode.refreshRate));
        style = kPopupStyle;
        outerWidth = int32_t(mode.width);
        outerHeight = int32_t(mode.height);
        bits = mode.bitsPerPixel;
    } else if (desktop.bitsPerPixel <= 8) {
        kernel::logInfo2("[CreateRenderWindow] Unsupported display mode.\n");
        return nullptr;
    } else if (host && (width <= 0 || height <= 0)) {
        Rect client;
        getClientRect(host, client);
        style = kChildStyle;
        outerWidth = client.width();
        outerHeight = client.height();
        hosted = true;
        kernel::logInfo2("[render window] %d, %d, create\r\n", outerWidth, outerHeight);
    } else {
        if (!host) {
            style = naked ? kNakedStyle : resizable ? kResizableStyle : kWindowedStyle;
            Rect rect{0, 0, width, height};
            adjustWindowRect(rect, style, false);
            outerWidth = rect.width();
            outerHeight = rect.height();
            x = (int32_t(desktop.width) - width) / 2;
            y = (int32_t(desktop.height) - height) / 2;
        }
        // The outer size is what must fit: a 1920x1080 client on a 1920x1080 desktop passes when
        // naked but fails with a caption and borders.
        if (outerWidth > int32_t(desktop.width) || outerHeight > int32_t(desktop.height)) {
            kernel::logInfo2("[CreateRenderWindow] Invalid window size.\n");
            return nullptr;
        }
    }
    RegisterModuleClass(kClassName, d3dWindowProc, moduleInstance());
    const HWND hwnd = createWindow(0, kClassName, title ? title : kDefaultTitle, style, x, y, outerWidth,
                                   outerHeight, fullscreen ? 0 : host, 0, moduleInstance());
    if (!hwnd) {
        kernel::logInfo2("[CreateRenderWindow] Create window failed.\n");
        if (fullscreen) restoreDisplayMode();
        return nullptr;
    }
    auto info = std::make_unique<GLWindowInfo>();
    info->hwnd = hwnd;
    info->name = name ? name : "";
    info->hostWindow = host;
    info->hosted = hosted;
    if (hosted) {
        info->savedMenu = getMenu(host);
        info->savedStyle = uint32_t(getWindowLong(host, GWL_STYLE));
        info->savedExStyle = uint32_t(getWindowLong(host, GWL_EXSTYLE));
        getWindowPlacement(host, info->savedPlacement);
    }
    // The old procedure must be kept: hostProc forwards to it and destroyD3DWindow puts it back.
    if (host) info->previousProc = setWindowProc(host, hostProc);
    info->windowStyle = style;
    info->fullscreen = fullscreen;
    info->colorBits = uint8_t(bits);
    sendMessage(hwnd, WM_RENDER_ATTACH, reinterpret_cast<WPARAM>(window), reinterpret_cast<LPARAM>(info.get()));
    if (host) sendMessage(host, WM_RENDER_ATTACH, reinterpret_cast<WPARAM>(window), reinterpret_cast<LPARAM>(info.get()));
    if (show) showWindow(hwnd, SW_SHOW);
    return info;
}

void destroyD3DWindow(GLWindowInfo* info) {
    if (!info) {
        kernel::logInfo2("[DestroyGLWindow] Invalid window info: 0x%08X.\n", 0u);
        return;
    }
    if (isWindow(info->hwnd)) {
        // Detaching first clears g_current, so the WM_DESTROY that follows doesn't reach
        // HandleMessage and emits no "destroy" signal.
        sendMessage(info->hwnd, WM_RENDER_DETACH, 0, 0);
        destroyWindow(info->hwnd);
        if (info->fullscreen) restoreDisplayMode();
        // The host may be gone already. If it lives on, it needs its own procedure back, or it
        // would stay on hostProc.
        if (info->hostWindow && isWindow(info->hostWindow)) {
            sendMessage(info->hostWindow, WM_RENDER_DETACH, 0, 0);
            setWindowProc(info->hostWindow, info->previousProc);
        }
    }
    unregisterClass(kClassName, moduleInstance());  // refused while another window of the class lives
}

bool d3dResizeWindow(GLWindowInfo* info, int32_t width, int32_t height, int32_t colorBits, bool resizable,
                     bool fullscreen) {
    // The desktop mode has to be back before the placement below measures the work area and
    // desktopMode supplies the depth.
    if (info->fullscreen && !fullscreen) restoreDisplayMode();
    const HWND hwnd = info->hwnd;
    if (fullscreen) {
        uint32_t w = uint32_t(std::max(width, 0)), h = uint32_t(std::max(height, 0));
        uint32_t bits = uint32_t(std::max(colorBits, 0));
        DisplayMode mode;
        if (!chooseMode(w, h, bits, mode)) return false;
        info->hosted = false;
        setParent(hwnd, 0);
        setWindowLong(hwnd, GWL_STYLE, intptr_t(kPopupStyle));
        setWindowLong(hwnd, GWL_EXSTYLE, 0);
        // SWP_FRAMECHANGED makes Windows apply the styles just set. A failure here is logged and
        // the switch goes on.
        if (!setWindowPos(hwnd, 0, 0, 0, int32_t(mode.width), int32_t(mode.height), SWP_NOZORDER | SWP_FRAMECHANGED)) {
            kernel::logError("SetWindowPos %d.\r\n", 0);
        }
        showWindow(hwnd, SW_SHOW);
        if (changeDisplayMode(mode, CDS_FULLSCREEN | CDS_SET_PRIMARY) != DISP_CHANGE_SUCCESSFUL) return false;
        kernel::logInfo2("[D3D9Window::d3dResizeWindow] Full Screen Mode[%d*%d %dbits %dHz]\n", int(mode.width),
                         int(mode.height), int(mode.bitsPerPixel), int(mode.refreshRate));
        info->windowStyle = kPopupStyle;
        info->fullscreen = true;
        info->colorBits = uint8_t(mode.bitsPerPixel);
        return true;
    }
    if (info->hostWindow && (width == 0 || height == 0)) {
        Rect client;
        getClientRect(info->hostWindow, client);
        setParent(hwnd, info->hostWindow);
        // The mask drops the two top bits, pop-up and child, which exclude each other, before the
        // child bit is set: 0x86CA0000 becomes 0x06CA0000 and then 0x46CA0000.
        info->windowStyle = (uint32_t(getWindowLong(hwnd, GWL_STYLE)) & 0x3FFFFFFFu) | WS_CHILD;
        setWindowLong(hwnd, GWL_STYLE, intptr_t(info->windowStyle));
        setWindowLong(hwnd, GWL_EXSTYLE, 0);
        moveWindow(hwnd, 0, 0, client.width(), client.height(), true);
        info->hosted = true;
    } else {
        info->hosted = false;
        setParent(hwnd, 0);
        // Clears the child bit and keeps others such as visibility: a shown full-screen window
        // with 0x96000000 is masked to 0x10000000 and becomes 0x96CA0000, or 0x96CF0000 when
        // resizable.
        info->windowStyle = (uint32_t(getWindowLong(hwnd, GWL_STYLE)) & 0x3935FFFFu) | kWindowedStyle |
                            (resizable ? 0x00050000u : 0u);
        setWindowLong(hwnd, GWL_STYLE, intptr_t(info->windowStyle));
        setWindowLong(hwnd, GWL_EXSTYLE, 0);
        const Rect placed = CenteredInWorkArea(width, height, info->windowStyle);
        moveWindow(hwnd, placed.left, placed.top, placed.width(), placed.height(), true);
    }
    invalidateRect(hwnd, nullptr, true);
    info->fullscreen = false;
    info->colorBits = uint8_t(desktopMode().bitsPerPixel);
    return true;
}

}  // namespace

ID3D9Window::ID3D9Window() = default;

// Called here because the base destructor can no longer reach this class's override.
ID3D9Window::~ID3D9Window() { Close(); }

ID3D9Device* ID3D9Window::attachedDevice() const { return dynamic_cast<ID3D9Device*>(device); }

bool ID3D9Window::deviceReady() const {
    const ID3D9Device* d3d = attachedDevice();
    return d3d && const_cast<ID3D9Device*>(d3d)->GetCoreDevice().IsReady();
}

// Contradictory requests are refused before Close and leave a window that is already open in
// place. After that point the old window is gone, even if the new one can't be created. The size
// is measured at the end, as a hosted window takes the host's size.
bool ID3D9Window::Open(const char* title, DisplayParams& requested, bool show, const HWND* host) {
    if (requested.fullscreen && requested.resizable) {
        kernel::logInfo2("[ID3D9Window::Open] Window couldn't be both fullscreen and resizable.\n");
        return false;
    }
    if (requested.naked && requested.resizable) {
        kernel::logInfo2("[ID3D9Window::Open] Window couldn't be both naked and resizable.\n");
        return false;
    }
    if (requested.fullscreenExclusive && (requested.fullscreen || requested.resizable)) {
        kernel::logInfo2("[ID3D9Window::Open] Window couldn't be both fullscreen_exclusive and resizable.\n");
        return false;
    }
    fullscreenExclusive = requested.fullscreenExclusive;
    Close();
    info = d3dCreateWindow(requested.width, requested.height, requested.colorBits, requested.resizable,
                           requested.naked, requested.fullscreen, host ? *host : 0, title, getObjectName(), this,
                           show);
    if (!info) return false;
    Rect client;
    getClientRect(info->hwnd, client);
    params.x = client.left;
    params.y = client.top;
    params.width = client.width();
    params.height = client.height();
    params.accelerated = true;
    params.doubleBuffered = true;
    params.colorBits = info->colorBits;
    params.fullscreen = info->fullscreen;
    params.naked = requested.naked;
    params.resizable = requested.resizable;
    params.fullscreenExclusive = fullscreenExclusive;
    params.depthBits = 0;
    params.stencilBits = 0;
    // Reset looks at this to refuse a window opened with a host.
    cursorOwner = host ? *host : 0;
    opened = true;
    return true;
}

// Flag 8 is compared as a whole, the rest bit by bit: 6 gives a resizable window recorded as
// naked, while 9 isn't the exclusive request but full screen through bit 0.
bool ID3D9Window::Reset(int32_t width, int32_t height, int32_t colorBits, int32_t, int32_t, uint32_t flags) {
    if (!opened || !info || cursorOwner) return false;
    ID3D9Device* d3d = attachedDevice();
    CD3D9CoreDevice* core = d3d ? &d3d->GetCoreDevice() : nullptr;
    if (flags == 8) {
        if (core && core->IsWindowed()) core->ToggleWindowed(width, height);
        return true;
    }
    // Exclusive mode is left before the window is restyled and moved.
    if (core && core->GetSettings() && !core->IsWindowed()) core->ToggleWindowed(width, height);
    if (!d3dResizeWindow(info.get(), width, height, colorBits, (flags & 2) != 0, (flags & 1) != 0)) return false;
    params.x = 0;
    params.y = 0;
    params.width = width;
    params.height = height;
    params.fullscreen = info->fullscreen;
    params.resizable = (flags & 2) != 0;
    params.naked = (flags & 4) != 0;
    params.colorBits = info->colorBits;
    if (d3d) {
        Rect client;
        // The device gets the measured client size, as the work area may have left the window
        // smaller than asked.
        getClientRect(info->hwnd, client);
        d3d->ResizeDevice(client.width(), client.height());
    }
    return true;
}

// May be called twice: Quit closes at once, and MainLoop's own call on the way out then returns at
// the first test.
void ID3D9Window::Close() {
    if (!opened && !info) return;
    opened = false;
    // The device presents into the window, so it goes first.
    if (ID3D9Device* d3d = attachedDevice()) d3d->Close();
    if (info) {
        destroyD3DWindow(info.get());
        info.reset();
    }
}

// Each round empties the queue, then emits "idle" if the device can draw; it polls without
// waiting. A "pre_trans_msg" result of 0 drops the message. WM_QUIT is offered to handlers but
// doesn't end the loop by itself: that takes Quit.
int32_t ID3D9Window::MainLoop() {
    if (!opened) {
        kernel::logInfo2("[ID3D9Window::MainLoop] Display not opened.\n");
        return -1;
    }
    running = true;
    while (running) {
        Msg msg;
        while (peekMessage(msg, 0, 0, 0, PM_REMOVE)) {
            PreTransMsgArgs args{msg.message, msg.wParam, msg.lParam, msg.hwnd};
            if (emit("pre_trans_msg", &args) != 0 && msg.message != WM_QUIT) {
                translateMessage(msg);
                dispatchMessage(msg);
            }
        }
        if (running && deviceReady()) emit("idle", nullptr);
    }
    Close();
    return exitCode;
}

void ID3D9Window::Quit(int32_t code) {
    exitCode = code;
    running = false;
    Close();
}

HWND ID3D9Window::GetHWND() { return info ? info->hwnd : 0; }

void ID3D9Window::GetClientScreenRect(Rect& rect) {
    rect = Rect{};
    if (!info) return;
    Rect client, outer;
    getClientRect(info->hwnd, client);
    getWindowRect(info->hwnd, outer);
    adjustWindowRect(client, uint32_t(getWindowLong(info->hwnd, GWL_STYLE)), false);
    const int32_t width = client.width(), height = client.height();
    rect = Rect{outer.left, outer.top, outer.left + width, outer.top + height};
}

// Deals with what concerns the device and leaves other messages to IGLWindow. A result of 0 lets
// the default processing follow, 1 ends there.
LRESULT ID3D9Window::HandleMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
    ID3D9Device* d3d = attachedDevice();
    switch (message) {
        case WM_SIZE: {
            params.width = int32_t(uintptr_t(lParam) & 0xFFFF);
            params.height = int32_t((uintptr_t(lParam) >> 16) & 0xFFFF);
            ResizeArgs args{params.width, params.height};
            emit("resize", &args);
            const bool windowed = !d3d || d3d->GetCoreDevice().IsWindowed();
            // An exclusive device isn't resized from here, and during a border drag the resize
            // waits for WM_EXITSIZEMOVE, so that one drag costs one resize.
            if (!windowed || inSizeMove) return 0;
            if (wParam == SIZE_MINIMIZED) {
                minimized = true;
                return 0;
            }
            Rect client;
            getClientRect(GetHWND(), client);
            if (client.width() <= 0 || client.height() <= 0) return 0;
            if (wParam == SIZE_MAXIMIZED) {
                maximized = true;
                if (d3d) d3d->ResizeDevice(client.width(), client.height());
            } else if (wParam == SIZE_RESTORED) {
                if (maximized || minimized || d3d) {
                    maximized = minimized = false;
                    if (d3d) d3d->ResizeDevice(client.width(), client.height());
                }
            }
            return 0;
        }
        case WM_ENTERSIZEMOVE:
            inSizeMove = true;
            return 0;
        case WM_EXITSIZEMOVE: {
            inSizeMove = false;
            Rect client;
            getClientRect(GetHWND(), client);
            if (d3d) d3d->ResizeDevice(client.width(), client.height());
            ResizeArgs args{client.width(), client.height()};
            emit("resize", &args);
            return 0;
        }
        case WM_PAINT:
            // The result 0 matters: defWindowProc then validates the painted area, without which
            // Windows would go on sending WM_PAINT.
            if (d3d && !inSizeMove && deviceReady()) emit("expose", nullptr);
            return 0;
        case WM_SETCURSOR:
            // Over the client area the layer shows the device's cursor when
            // the device draws it in hardware.
            if ((uintptr_t(lParam) & 0xFFFF) == uintptr_t(HTCLIENT) && cursorShown && d3d &&
                d3d->UsesHardwareCursor() && d3d->GetD3DDevice()) {
                d3d->GetD3DDevice()->ShowCursor(1);
                // With 0 the default processing would set the class cursor over the device's.
                return 1;
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            // A click doesn't give a child window the keyboard focus by itself, so it is requested
            // here.
            setFocus(GetMessageTarget());
            return IGLWindow::HandleMessage(message, wParam, lParam);
        default: return IGLWindow::HandleMessage(message, wParam, lParam);
    }
}

}  // namespace vexel::glrender
