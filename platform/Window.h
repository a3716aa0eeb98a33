#pragma once
// Windows, window procedures and per-thread message queues in the shape the
// engine was written against. Message numbers, styles and flags keep their
// Win32 values. Handles are 32-bit values from a handle table (never reused
// in a process), so they fit the 32-bit fields of shared records.
//
// Headless by default; with DISPLAY set, top-level windows also get an X11
// window whose events arrive as the same messages. Every window belongs to
// the thread that created it; only that thread may destroy it, change it, or
// have its procedure called (SendMessage from another thread waits until the
// owner's thread takes the message in PeekMessage/GetMessage).
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using HWND = uint32_t;    // 0: none
using HMENU = uint32_t;   // opaque menu value kept per window; 0: none
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// A window procedure. Subclassing swaps it with setWindowProc and passes
// unhandled messages on with callWindowProc.
using WindowProc = LRESULT (*)(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
};

struct Msg {
    HWND hwnd = 0;
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0;  // tick count (ms) when posted
    Point pt;           // cursor position in screen coordinates when posted
};

// lParam of WM_COPYDATA; the data is only valid during the SendMessage call.
struct CopyDataStruct {
    uintptr_t dwData = 0;
    uint32_t cbData = 0;
    const void* lpData = nullptr;
};

// lParam of WM_NCCREATE and WM_CREATE.
struct CreateStruct {
    uintptr_t createParam = 0;
    HWND parent = 0;
    int32_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    const char* title = nullptr;
    const char* className = nullptr;
};

struct WindowPlacement {
    uint32_t flags = 0;
    uint32_t showCmd = 1;  // SW_SHOWNORMAL, SW_SHOWMINIMIZED or SW_SHOWMAXIMIZED
    Point minPosition;
    Point maxPosition;
    Rect normalPosition;   // the restored window rectangle
};

struct PaintInfo {
    uint32_t hdc = 0;
    bool erase = false;
    Rect paint;  // the client area to repaint
};

// ---- Messages ----
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_ENABLE = 0x000A;
constexpr uint32_t WM_SETTEXT = 0x000C;
constexpr uint32_t WM_GETTEXT = 0x000D;
constexpr uint32_t WM_GETTEXTLENGTH = 0x000E;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_MOUSEACTIVATE = 0x0021;
constexpr uint32_t WM_COPYDATA = 0x004A;
constexpr uint32_t WM_SETICON = 0x0080;
constexpr uint32_t WM_NCCREATE = 0x0081;
constexpr uint32_t WM_NCDESTROY = 0x0082;
constexpr uint32_t WM_NCHITTEST = 0x0084;
constexpr uint32_t WM_NCMOUSEMOVE = 0x00A0;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_SYSCHAR = 0x0106;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_MENUCHAR = 0x0120;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_CAPTURECHANGED = 0x0215;
constexpr uint32_t WM_ENTERSIZEMOVE = 0x0231;
constexpr uint32_t WM_EXITSIZEMOVE = 0x0232;
constexpr uint32_t WM_USER = 0x0400;

// ---- Parameters of messages ----
constexpr uint32_t SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2, SIZE_MAXSHOW = 3,
                   SIZE_MAXHIDE = 4;
constexpr uint32_t WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
constexpr uint32_t MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08,
                   MK_MBUTTON = 0x10;
constexpr int32_t WHEEL_DELTA = 120;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT MA_ACTIVATE = 1;

// ---- Window styles ----
constexpr uint32_t WS_OVERLAPPED = 0x00000000;
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_MINIMIZE = 0x20000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_DISABLED = 0x08000000;
constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr uint32_t WS_MAXIMIZE = 0x01000000;
constexpr uint32_t WS_CAPTION = 0x00C00000;  // WS_BORDER | WS_DLGFRAME
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_DLGFRAME = 0x00400000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_THICKFRAME = 0x00040000;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
constexpr uint32_t WS_TABSTOP = 0x00010000;
constexpr uint32_t CS_OWNDC = 0x0020;

// ---- showWindow commands ----
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3,
              SW_MAXIMIZE = 3, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWNA = 8,
              SW_RESTORE = 9;

// ---- setWindowPos flags ----
constexpr uint32_t SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004,
                   SWP_NOACTIVATE = 0x0010, SWP_FRAMECHANGED = 0x0020, SWP_SHOWWINDOW = 0x0040,
                   SWP_HIDEWINDOW = 0x0080;

// ---- getWindowLong / setWindowLong indices ----
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;

// ---- peekMessage flags ----
constexpr uint32_t PM_NOREMOVE = 0x0000, PM_REMOVE = 0x0001;

// ---- Window classes ----
// A class belongs to a module instance: two modules may register the same
// name (in any case) and each keeps its own procedure. Instance 0 holds the
// process's shared classes ("STATIC"), which every module falls back to.
struct WindowClass {
    std::string name;  // matched case-insensitively within its instance
    uint32_t style = 0;
    WindowProc proc = nullptr;
    uintptr_t instance = 0;  // the registering module; 0: shared by the process
};

// Registers a class; false (and a log line) when the instance has the name
// already or the procedure is null. "STATIC" is predefined in instance 0
// with the default procedure.
bool registerClass(const WindowClass& windowClass);
// Removes the instance's own class of the name (no fall-back to instance 0);
// false when it has none or a window of it still exists.
bool unregisterClass(const char* name, uintptr_t instance = 0);
// The class a window of the name made by the instance would get: its own,
// else the shared one of instance 0 (windowClass.instance tells which).
// False when neither exists.
bool getClassInfo(uintptr_t instance, const char* name, WindowClass& windowClass);

// ---- Windows ----
// Creates a window of the class on the calling thread: x, y are in the
// parent's client coordinates (screen for top-level windows), cx, cy the
// outer size. Sends WM_NCCREATE (0 fails) and WM_CREATE (-1 fails), both
// with a CreateStruct, then WM_MOVE and WM_SIZE; WS_VISIBLE shows it (and
// activates a top-level window). The class is the instance's own of the
// name, else the shared one of instance 0. 0 on failure.
HWND createWindow(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                  int32_t x, int32_t y, int32_t cx, int32_t cy, HWND parent,
                  uintptr_t createParam = 0, uintptr_t instance = 0);
// Sends WM_DESTROY to the window, destroys its children, then sends
// WM_NCDESTROY and frees the handle; drops its queued messages, focus,
// capture and activation. Owner thread only.
bool destroyWindow(HWND hwnd);
// Makes the window reachable from every other copy of this layer: another
// module of this process that links its own copy, or another process of
// this user with the same $FERRO_OBJECT_NAMESPACE. Returns the number they
// name it by (its X window id when it is an X11 window, else a number with
// the top bit set), the same each time, and 0 when it is no window or
// cannot be shared; this copy takes the number for the window too. Other
// copies reach it through isWindow, getClientRect, showWindow, postMessage,
// sendMessage and sendMessageTimeout: wParam and lParam go as values, save
// WM_COPYDATA's block, which travels with the message; the window's own
// thread runs its procedure as for any sent message.
uint32_t shareWindow(HWND hwnd);
bool isWindow(HWND hwnd);
bool isWindowVisible(HWND hwnd);
HWND getParent(HWND hwnd);
// Re-parents (0: top level); the window keeps its position in the new
// parent's coordinates. Returns the previous parent, 0 on failure.
HWND setParent(HWND hwnd, HWND parent);
bool setWindowText(HWND hwnd, const char* text);
std::string getWindowText(HWND hwnd);
std::string getClassName(HWND hwnd);

// ---- Window icons ----
// An icon image: width x height pixels, each 0xAARRGGBB, rows top first.
struct WindowIcon {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> argb;
};
constexpr int ICON_SMALL = 0;
constexpr int ICON_BIG = 1;
// Gives the window its small or big icon (WM_SETICON's two kinds); the
// record keeps both, and an X11 window shows them (_NET_WM_ICON, big
// first). An empty icon removes that kind. False for an unknown window, any
// other kind, or pixels that do not match the size.
bool setWindowIcon(HWND hwnd, int kind, const WindowIcon& icon);
// The icon of that kind the window was given (empty when none).
bool getWindowIcon(HWND hwnd, int kind, WindowIcon& icon);

// Outer rectangle (screen coordinates) and client rectangle (0, 0, w, h).
bool getWindowRect(HWND hwnd, Rect& rect);
bool getClientRect(HWND hwnd, Rect& rect);
bool clientToScreen(HWND hwnd, Point& point);
bool screenToClient(HWND hwnd, Point& point);
// Grows a client rectangle to the outer rectangle of a window of that
// style (fixed frame metrics, so results are stable across machines).
bool adjustWindowRect(Rect& rect, uint32_t style, bool hasMenu, uint32_t exStyle = 0);
// Moves/sizes (outer rectangle); sends WM_MOVE and WM_SIZE when the client
// origin or size changed. insertAfter is accepted for shape only.
bool setWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy,
                  uint32_t flags);
bool moveWindow(HWND hwnd, int32_t x, int32_t y, int32_t cx, int32_t cy, bool repaint);
// Returns whether the window was visible before. Minimise/maximise/restore
// send WM_SIZE with the matching SIZE_* type.
bool showWindow(HWND hwnd, int command);
bool isIconic(HWND hwnd);
bool isZoomed(HWND hwnd);
bool getWindowPlacement(HWND hwnd, WindowPlacement& placement);
bool setWindowPlacement(HWND hwnd, const WindowPlacement& placement);

// GWL_STYLE, GWL_EXSTYLE, GWLP_USERDATA; setWindowLong returns the old value.
intptr_t getWindowLong(HWND hwnd, int index);
intptr_t setWindowLong(HWND hwnd, int index, intptr_t value);
// The window procedure; setWindowProc returns the previous one (null on failure).
WindowProc getWindowProc(HWND hwnd);
WindowProc setWindowProc(HWND hwnd, WindowProc proc);
HMENU getMenu(HWND hwnd);
bool setMenu(HWND hwnd, HMENU menu);

// Marks the client area for repainting: WM_PAINT is generated when the
// queue holds nothing else, until beginPaint/endPaint (or validateRect).
bool invalidateRect(HWND hwnd, const Rect* rect, bool erase);
bool validateRect(HWND hwnd, const Rect* rect);
uint32_t beginPaint(HWND hwnd, PaintInfo& paint);
bool endPaint(HWND hwnd, const PaintInfo& paint);

// Default handling: WM_CLOSE destroys, WM_PAINT validates, WM_NCCREATE
// accepts, WM_SETTEXT/WM_GETTEXT use the title, WM_NCHITTEST is HTCLIENT,
// WM_MOUSEACTIVATE activates, everything else returns 0.
LRESULT defWindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
// Calls proc (or defWindowProc when proc is null).
LRESULT callWindowProc(WindowProc proc, HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);

// ---- Focus and activation (per process) ----
// Sends WM_KILLFOCUS to the old and WM_SETFOCUS to the new window; returns
// the previous focus.
HWND setFocus(HWND hwnd);
HWND getFocus();
// Sends WM_ACTIVATE (WA_INACTIVE) to the old and WM_ACTIVATE (WA_ACTIVE) to
// the new top-level window, and WM_ACTIVATEAPP when the application gains
// or loses activation; returns the previous active window.
HWND setActiveWindow(HWND hwnd);
HWND getActiveWindow();
bool setForegroundWindow(HWND hwnd);

// ---- Message queue of the calling thread ----
// Queues a message for the window's thread (0: the calling thread's own
// queue with hwnd 0). Any thread; false when the window does not exist.
// Key and mouse messages also update the asynchronous input state at once.
bool postMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
// WM_QUIT with the code is returned after the posted messages.
void postQuitMessage(int32_t exitCode);
// Calls the window procedure now when the window is the caller's; from
// another thread it waits until the owner's thread takes it (0 when the
// window or its thread is gone).
LRESULT sendMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
// sendMessage with a bound for a call to another thread's window: false when
// the owner's thread has not taken the message within timeoutMs, and the
// call is then withdrawn, so the procedure never runs it later. A call the
// owner has begun is waited for to its end, since the procedure may be
// writing to what lParam points at. False too when the window or its
// thread is gone; true with the procedure's result in *result (when not
// null) otherwise.
bool sendMessageTimeout(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam, uint32_t timeoutMs,
                        LRESULT* result);
// Takes the next message without waiting. filter 0 takes every window's
// and thread messages, a window takes it and its children's; minMsg and
// maxMsg 0 take every number. WM_QUIT passes every filter. Sent messages
// from other threads are delivered inside the call. Order: posted messages
// (FIFO), WM_QUIT, WM_PAINT for invalidated windows.
bool peekMessage(Msg& msg, HWND filter, uint32_t minMsg, uint32_t maxMsg, uint32_t removeFlags);
// Waits for a message: 0 for WM_QUIT, -1 for a bad filter window, else 1.
int getMessage(Msg& msg, HWND filter, uint32_t minMsg, uint32_t maxMsg);
// Waits up to timeoutMs (negative: forever) for something to take; true
// when something arrived.
bool waitMessage(int32_t timeoutMs = -1);
// For WM_KEYDOWN/WM_SYSKEYDOWN queues the characters (WM_CHAR/WM_SYSCHAR,
// one message per CP936 byte: lead byte first) ahead of everything else.
// Keys map with a US layout and the thread's Shift/Caps Lock/Ctrl state;
// VK_PACKET carries a UTF-16 unit in the high word of lParam. True when
// characters were queued.
bool translateMessage(const Msg& msg);
// Calls the procedure of msg.hwnd (owner thread only); 0 otherwise.
LRESULT dispatchMessage(const Msg& msg);

// ---- Backend ----
enum class WindowBackend { Automatic, Headless, X11 };
// Chooses the backend before the first window is made (Automatic: X11 when
// DISPLAY is set and the display opens, else headless). False when windows
// already exist or X11 cannot be opened.
bool selectWindowBackend(WindowBackend backend);
WindowBackend activeWindowBackend();

// Test hook (X11 backend): gives a spare key code the key symbol of the
// Unicode character, puts the keyboard focus on the window (once it is
// shown on the screen) and presses and releases that key through the X
// server's test extension; the key code keeps the symbol. False headless,
// for an unknown window, or without the extension or a spare key code.
bool typeCharacterForTesting(HWND hwnd, char32_t character);
// Test hook (X11 backend): the window's _NET_WM_ICON property as the X
// server holds it (width, height, pixels per image). False headless or for
// an unknown window.
bool nativeWindowIconForTesting(HWND hwnd, std::vector<uint32_t>& values);

}  // namespace platform
