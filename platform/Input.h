#pragma once
// Keyboard and mouse state, the cursor, mouse capture and the clipboard, in
// the shape the engine was written against. Virtual-key codes keep their
// Win32 values. Input arrives as messages posted to a window (by the X11
// backend, or by tests): posting updates the asynchronous state at once,
// taking the message from the queue updates the taking thread's state.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Window.h"

namespace platform {

// ---- Virtual keys ----
constexpr uint32_t VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04;
constexpr uint32_t VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D;
constexpr uint32_t VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13,
                   VK_CAPITAL = 0x14;
constexpr uint32_t VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
                   VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
                   VK_DOWN = 0x28;
constexpr uint32_t VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_HELP = 0x2F;
constexpr uint32_t VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D;
constexpr uint32_t VK_NUMPAD0 = 0x60, VK_NUMPAD9 = 0x69, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B,
                   VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F;
constexpr uint32_t VK_F1 = 0x70, VK_F10 = 0x79, VK_F12 = 0x7B, VK_F15 = 0x7E, VK_F24 = 0x87;
constexpr uint32_t VK_NUMLOCK = 0x90, VK_SCROLL = 0x91;
constexpr uint32_t VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3,
                   VK_LMENU = 0xA4, VK_RMENU = 0xA5;
constexpr uint32_t VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD,
                   VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB,
                   VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE;
// A key message that carries one UTF-16 unit (text input) in lParam's high word.
constexpr uint32_t VK_PACKET = 0xE7;
// lParam bit of key messages: the right-hand Ctrl/Alt (and right Shift by
// scan code 0x36) rather than the left.
constexpr LPARAM KF_EXTENDED_BIT = LPARAM(1) << 24;

// Key state of the calling thread as of the last key message it took from
// its queue: bit 15 (negative value) when down, bit 0 when toggled (Caps
// Lock, Num Lock, Scroll Lock count presses).
int16_t getKeyState(uint32_t vk);
// Key state at this moment, whatever has been taken from queues: bit 15
// when down. Generic Shift/Ctrl/Alt follow either side.
int16_t getAsyncKeyState(uint32_t vk);
// Forgets every pressed key and button (both states) and the toggles.
void resetInputState();

// ---- Cursor ----
// Screen coordinates, clamped to the desktop. Set moves the pointer of the
// X11 display too when there is one; posted mouse messages move it.
bool getCursorPos(Point& point);
bool setCursorPos(int32_t x, int32_t y);
// The display counter: the cursor shows while it is >= 0. Returns the new value.
int32_t showCursor(bool show);
// Mouse capture of the calling process; setCapture returns the previous
// holder. Changing the holder sends WM_CAPTURECHANGED to the old one.
HWND setCapture(HWND hwnd);
bool releaseCapture();
HWND getCapture();

// ---- Clipboard (text; process-wide, not shared with other programs) ----
// A window opens it (0 is allowed); fails while another window has it open.
bool openClipboard(HWND owner);
bool closeClipboard();
// Clears the content; the clipboard must be open.
bool emptyClipboard();
// Set while open: UTF-16 text, or CP936 bytes; each form is readable as
// the other (characters without a mapping read as '?').
bool setClipboardUnicodeText(std::u16string_view text);
bool setClipboardText(std::string_view cp936);
// Read while open; false when the clipboard holds no text.
bool getClipboardUnicodeText(std::u16string& text);
bool getClipboardText(std::string& cp936);
bool isClipboardTextAvailable();

}  // namespace platform
