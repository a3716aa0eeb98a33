#pragma once
// Internal seams between the window core, the input state, the X11 backend
// and the GL context. Not part of the platform contract.
#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

#include "platform/Window.h"

namespace platform::detail {

// ---- Code page 936 ----
// Characters without a mapping become '?'; malformed bytes too.
std::string utf16ToCp936(std::u16string_view text);
std::u16string cp936ToUtf16(std::string_view bytes);

// ---- Input state, fed by the window core ----
// Updates the asynchronous key/button state and the cursor for a key or
// mouse message being posted (screenPoint: the message's position on the
// screen, when it has one).
void noteInputPosted(uint32_t message, WPARAM wParam, LPARAM lParam, const Point* screenPoint);
// Updates a thread's key state (256 bytes: 0x80 down, 0x01 toggled) for a
// key or button message taken from its queue.
void applyInputToState(uint8_t* keys, uint32_t message, WPARAM wParam, LPARAM lParam);
// Queues characters (one message per byte) ahead of the calling thread's
// posted messages.
void queueCharsFirst(HWND hwnd, uint32_t message, const std::string& bytes, LPARAM lParam);
// The calling thread's key state array.
uint8_t* threadKeyState();
Point cursorPosition();
void forgetWindowForInput(HWND hwnd);

// ---- Native windows (X11) ----
// Implemented by the X11 backend; every call is made without the core's
// locks held. Coordinates are the client rectangle on the screen.
class NativeWindows {
public:
    virtual ~NativeWindows() = default;
    virtual bool create(HWND hwnd, const Rect& client, const char* title) = 0;
    virtual void destroy(HWND hwnd) = 0;
    virtual void show(HWND hwnd, bool visible) = 0;
    virtual void move(HWND hwnd, const Rect& client) = 0;
    virtual void setTitle(HWND hwnd, const char* title) = 0;
    // The window's icons as _NET_WM_ICON values (width, height, pixels per
    // image); none removes the property.
    virtual void setIcons(HWND hwnd, const std::vector<uint32_t>& values) = 0;
    virtual bool readIcons(HWND hwnd, std::vector<uint32_t>& values) = 0;
    virtual void warpPointer(int32_t x, int32_t y) = 0;
    // Turns pending X events into posted messages.
    virtual void pump() = 0;
    virtual bool screenSize(uint32_t& width, uint32_t& height, uint32_t& depth) = 0;
    // The X Display* and Window of a window, for the GL context.
    virtual bool nativeHandles(HWND hwnd, void*& display, unsigned long& window) = 0;
    virtual void* display() = 0;
    // Test hook behind typeCharacterForTesting.
    virtual bool pressCharacterKey(HWND hwnd, char32_t character) = 0;
};
// Null when headless.
NativeWindows* nativeWindows();
// Opens the X11 backend (null when the display cannot be opened).
NativeWindows* openX11Windows();

// The client rectangle of a window on the screen (false when no window).
bool clientScreenRect(HWND hwnd, Rect& rect);

// Called (without locks) for every window that is being destroyed, after
// WM_NCDESTROY; the GL context drops the window's drawable.
using WindowGoneListener = void (*)(HWND hwnd);
void addWindowGoneListener(WindowGoneListener listener);

// Another event loop that serves windows of the main thread (the web view's
// GTK loop): peekMessage and waitMessage run it without waiting, as they do
// the X11 connection, and waitMessage polls in short steps while one is set.
using LoopPump = void (*)();
void setLoopPump(LoopPump pump);

// ---- Shared windows (SharedWindows.cpp) ----
// The local window a number given out by shareWindow in this copy names;
// any other value comes back unchanged.
HWND localOfShared(HWND hwnd);
// What another copy of this layer is asked about a window it shared.
enum class ForeignCall : uint32_t { Exists = 1, ClientRect = 2, Show = 3, Post = 4, Send = 5 };
// Asks the copy that shared the number; false when no copy shares it, the
// window is gone or the call failed there (Show: wParam is the command;
// Send: timeoutMs bounds the owner's wait, WM_COPYDATA's block travels with
// it). result and rect (may be null) take the answer.
bool callForeign(HWND number, ForeignCall kind, uint32_t message, WPARAM wParam, LPARAM lParam, uint32_t timeoutMs,
                 LRESULT* result, Rect* rect);

}  // namespace platform::detail
