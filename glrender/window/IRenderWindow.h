#pragma once
// IRenderWindow: the operating-system window the device draws into, and the
// loop that drives the client. The window turns window messages into named
// signals on its own signal hub (the object is also a Signaler), so that it
// knows nothing of the game: the application connects "idle",
// "pre_trans_msg", "keydown", "resize", ... by name.
//
// A window is either top-level or takes over an existing window of the
// process (hosted), and may hand cursor and capture requests to a window
// of another program that owns the cursor (the launcher). It belongs to the
// thread that opened it.
#include <cstdint>

#include "kernel/objects/Object.h"
#include "kernel/util/Signaler.h"
#include "platform/Window.h"

namespace vexel::glrender {

class IRenderDevice;

// What the display opener asks of a window's Open, and the window's own
// record of what it got.
struct DisplayParams {
    int32_t x = 0, y = 0;           // client origin
    int32_t width = 0, height = 0;  // client size; 0 in full screen: the desktop's
    bool accelerated = false;       // the pixel format is hardware accelerated
    bool resizable = false;
    bool doubleBuffered = false;
    bool fullscreen = false;
    bool naked = false;  // no border
    bool fullscreenExclusive = false;
    uint8_t colorBits = 0;
    uint8_t depthBits = 0;
    uint8_t stencilBits = 0;
};

// Argument records of the window's signals.
struct PreTransMsgArgs {
    uint32_t message;
    platform::WPARAM wParam;
    platform::LPARAM lParam;
    platform::HWND hwnd;
};
struct ResizeArgs {
    int32_t width, height;  // client size
};
struct ActiveArgs {
    bool active;
};
struct KeyArgs {
    int32_t key;  // engine key code
};
struct CharArgs {
    uint16_t code;  // CP936: lead byte low, trail byte high; or the single byte
    uint16_t wide;  // the UTF-16 unit
};
struct MouseMoveArgs {
    int32_t x, y, dx, dy, buttons;
};
struct ButtonArgs {
    int32_t x, y, button;
};
struct MouseWheelArgs {
    int32_t x, y, steps, buttons, modifiers;
};

// Button values and bits.
constexpr int32_t MOUSE_LEFT = 1, MOUSE_MIDDLE = 2, MOUSE_RIGHT = 4;
// Modifier bits of "mousewheel".
constexpr int32_t WHEEL_MOD_CONTROL = 12, WHEEL_MOD_SHIFT = 3;

// Private messages: to a render window (attach: wParam the window object,
// lParam its native record; detach), and to a cursor owner.
constexpr uint32_t WM_RENDER_ATTACH = 1424, WM_RENDER_DETACH = 1425;
constexpr uint32_t WM_OWNER_CAPTURE = 1524, WM_OWNER_RELEASE = 1525, WM_OWNER_HIDECURSOR = 1526,
                   WM_OWNER_SHOWCURSOR = 1527;

class IRenderWindow : public kernel::l3Object, public kernel::Signaler {
public:
    IRenderWindow() = default;
    ~IRenderWindow() override;

    // A null title gives the default title; show shows the new window at
    // once; a non-null host makes the render window live inside that
    // existing window.
    virtual bool Open(const char* title, DisplayParams& params, bool show, const platform::HWND* host) = 0;
    // Flags: bit 0 full screen, bit 1 resizable, bit 2 naked.
    virtual bool Reset(int32_t width, int32_t height, int32_t colorBits, int32_t unused1, int32_t unused2,
                       uint32_t flags) = 0;
    virtual void Close() = 0;
    // Dispatches every queued message; true at the first WM_QUIT.
    virtual bool PumpMessages() = 0;
    // The client's main loop; returns Quit's code.
    virtual int32_t MainLoop() = 0;
    virtual void Quit(int32_t exitCode) = 0;
    virtual void SwapBuffers() = 0;
    // Client coordinates of the message target.
    virtual void GetCursorPos(int32_t& x, int32_t& y) = 0;
    virtual void SetCursorPos(int32_t x, int32_t y) = 0;
    // 1 left, 2 middle, 4 right.
    virtual bool IsMouseButtonDown(int32_t button) = 0;
    virtual bool IsKeyDown(int32_t engineKey) = 0;
    // The system cursor's display counter, or the cursor owner's answer.
    virtual platform::LRESULT ShowCursor(bool show);
    virtual platform::HWND GetHWND() = 0;
    virtual void CaptureMouse();
    virtual void ReleaseMouse();
    // Non-zero: handled.
    virtual platform::LRESULT HandleMessage(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) = 0;

    void SetCursorOwner(platform::HWND owner) { cursorOwner = owner; }
    platform::HWND GetCursorOwner() const { return cursorOwner; }
    // The cursor owner when set, else the own window.
    platform::HWND GetMessageTarget();
    const DisplayParams& GetParams() const { return params; }
    // The viewport fields (x, y, width, height), which a device may keep
    // equal to the viewport it draws into.
    void SetViewportFields(int32_t x, int32_t y, int32_t width, int32_t height) {
        params.x = x, params.y = y, params.width = width, params.height = height;
    }
    IRenderDevice* GetDevice() const { return device; }
    // The back-reference; the device clears it when it goes.
    void SetDevice(IRenderDevice* renderDevice) { device = renderDevice; }
    bool IsCursorShown() const { return cursorShown; }

protected:
    DisplayParams params;
    IRenderDevice* device = nullptr;
    bool cursorShown = true;   // this window has the system cursor shown
    bool cursorWanted = true;  // the cursor should be visible over the client area
    platform::HWND cursorOwner = 0;
};

}  // namespace vexel::glrender
