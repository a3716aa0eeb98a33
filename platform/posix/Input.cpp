// Key and mouse state, key translation, cursor, capture and clipboard.
#include <algorithm>
#include <mutex>

#include "platform/Display.h"
#include "platform/Input.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "platform/posix/WindowInternal.h"

namespace platform {

namespace {

// Keeps keyboard, mouse, cursor, capture and clipboard state behind a Windows-style input API.
// Input messages reach one pair of routines, applyKey and applyButton, by two routes:
// noteInputPosted updates the shared g_asyncKeys and the cursor, while applyInputToState updates
// an array its caller supplies. translateMessage reads the array from detail::threadKeyState() to
// turn key-down messages into queued character messages. The mutex is not recursive, so functions
// that hold it must not call others here that lock it, and setCapture and setCursorPos release it
// before calling into window code.
std::mutex g_inputMutex;          // guards everything below
uint8_t g_asyncKeys[256] = {};    // 0x80 down, 0x01 toggled
Point g_cursor{0, 0};
bool g_cursorPlaced = false;      // false until the first move: starts at the desktop centre
int32_t g_cursorCount = 0;
HWND g_capture = 0;

// Text and hasText are separate so that an empty string put on the clipboard still counts as text.
// Text outlives closing and the owner window; only emptyClipboard or a new text replaces it.
struct Clipboard {
    bool open = false;
    HWND owner = 0;
    bool hasText = false;
    std::u16string text;
};
Clipboard g_clipboard;

uint32_t genericOf(uint32_t vk) {
    switch (vk) {
        case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
        case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
        case VK_LMENU: case VK_RMENU: return VK_MENU;
        default: return 0;
    }
}

// The left or right key behind a generic Shift/Ctrl/Alt message.
uint32_t sidedOf(uint32_t vk, LPARAM lParam) {
    bool extended = (lParam & KF_EXTENDED_BIT) != 0;
    switch (vk) {
        case VK_SHIFT: return ((lParam >> 16) & 0xFF) == 0x36 ? VK_RSHIFT : VK_LSHIFT;
        case VK_CONTROL: return extended ? VK_RCONTROL : VK_LCONTROL;
        case VK_MENU: return extended ? VK_RMENU : VK_LMENU;
        default: return 0;
    }
}

// Bit 0x80 is down and bit 0x01 flips on each new press. A lock key pressed and released twice
// goes 0x00, 0x81, 0x01, 0x80, 0x00.
void setKey(uint8_t* keys, uint32_t vk, bool down, bool firstPress) {
    if (vk == 0 || vk >= 256 || vk == VK_PACKET) return;
    auto apply = [&](uint32_t key) {
        if (down) {
            // Both tests must agree that this is a new press, so auto-repeat leaves the toggle bit
            // alone.
            if (firstPress && !(keys[key] & 0x80)) keys[key] ^= 0x01;
            keys[key] |= 0x80;
        } else {
            keys[key] &= static_cast<uint8_t>(~0x80);
        }
    };
    apply(vk);
}

// Accepts generic and sided key codes alike, and brings both entries up to date. VK_SHIFT with
// scan code 0x36 sets VK_RSHIFT first, then derives VK_SHIFT from the two sides.
void applyKey(uint8_t* keys, uint32_t message, WPARAM wParam, LPARAM lParam) {
    bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    // Bit 30 of lParam is set when the key was already down before this message.
    bool firstPress = down && !(lParam & (LPARAM(1) << 30));
    uint32_t vk = static_cast<uint32_t>(wParam & 0xFF);
    // VK_PACKET carries a character in lParam, not a physical key, so it leaves no key state.
    if (vk == VK_PACKET) return;
    uint32_t generic = genericOf(vk);
    uint32_t sided = sidedOf(vk, lParam);
    if (sided) {
        generic = vk;
        vk = sided;
    }
    setKey(keys, vk, down, firstPress);
    if (generic) {
        uint32_t left = generic == VK_SHIFT ? VK_LSHIFT : generic == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
        // The generic key stays down until both sides are up: releasing left Shift while right
        // Shift is held keeps VK_SHIFT down. Relies on each right-hand code being the left-hand
        // one plus 1.
        bool any = ((keys[left] | keys[left + 1]) & 0x80) != 0;
        keys[generic] = static_cast<uint8_t>((keys[generic] & 0x01) | (any ? 0x80 : 0));
    }
}

void applyButton(uint8_t* keys, uint32_t message) {
    switch (message) {
        case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: keys[VK_LBUTTON] |= 0x80; break;
        case WM_LBUTTONUP: keys[VK_LBUTTON] &= 0x7F; break;
        case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: keys[VK_RBUTTON] |= 0x80; break;
        case WM_RBUTTONUP: keys[VK_RBUTTON] &= 0x7F; break;
        case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: keys[VK_MBUTTON] |= 0x80; break;
        case WM_MBUTTONUP: keys[VK_MBUTTON] &= 0x7F; break;
        default: break;
    }
}

void applyMessage(uint8_t* keys, uint32_t message, WPARAM wParam, LPARAM lParam) {
    // Character messages lie inside the key range numerically, but their wParam is a character
    // code, which must not be taken for a key.
    if (message >= WM_KEYDOWN && message <= WM_SYSKEYUP && message != WM_CHAR && message != WM_SYSCHAR) {
        applyKey(keys, message, wParam, lParam);
    } else {
        applyButton(keys, message);
    }
}

// The last valid coordinate is size minus 1: on a desktop 1920 wide, x = 2000 becomes 1919. Width
// and height must be at least 1, because std::clamp needs its low bound not above its high one.
Point clampToDesktop(Point p) {
    DisplayMode mode = desktopMode();
    p.x = std::clamp<int32_t>(p.x, 0, static_cast<int32_t>(mode.width) - 1);
    p.y = std::clamp<int32_t>(p.y, 0, static_cast<int32_t>(mode.height) - 1);
    return p;
}

// Caller holds g_inputMutex.
Point currentCursor() {
    if (!g_cursorPlaced) {
        DisplayMode mode = desktopMode();
        g_cursor = Point{static_cast<int32_t>(mode.width / 2), static_cast<int32_t>(mode.height / 2)};
        g_cursorPlaced = true;
    }
    return g_cursor;
}

// Returns 0 for a key without a character. Caps Lock affects letters only, and Shift cancels it:
// with both on, A gives 'a'.
char usChar(uint32_t vk, bool shift, bool caps) {
    if (vk >= 'A' && vk <= 'Z') return static_cast<char>((shift != caps) ? vk : vk - 'A' + 'a');
    // The string is indexed by digit, starting at 0, so Shift+2 picks index 2, '@'.
    if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : static_cast<char>(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<char>('0' + (vk - VK_NUMPAD0));
    switch (vk) {
        case VK_SPACE: return ' ';
        case VK_RETURN: return '\r';
        case VK_BACK: return '\b';
        case VK_TAB: return '\t';
        case VK_ESCAPE: return 27;
        case VK_MULTIPLY: return '*';
        case VK_ADD: return '+';
        case VK_SUBTRACT: return '-';
        case VK_DECIMAL: return '.';
        case VK_DIVIDE: return '/';
        case VK_OEM_1: return shift ? ':' : ';';
        case VK_OEM_PLUS: return shift ? '+' : '=';
        case VK_OEM_COMMA: return shift ? '<' : ',';
        case VK_OEM_MINUS: return shift ? '_' : '-';
        case VK_OEM_PERIOD: return shift ? '>' : '.';
        case VK_OEM_2: return shift ? '?' : '/';
        case VK_OEM_3: return shift ? '~' : '`';
        case VK_OEM_4: return shift ? '{' : '[';
        case VK_OEM_5: return shift ? '|' : '\\';
        case VK_OEM_6: return shift ? '}' : ']';
        case VK_OEM_7: return shift ? '"' : '\'';
        default: return 0;
    }
}

}  // namespace

namespace detail {

// Characters without a Cp936 form are replaced; a conversion that yields no value becomes an empty
// string.
std::string utf16ToCp936(std::u16string_view text) {
    return fromUtf16(text, CodePage::Cp936, Unmappable::Replace).value_or(std::string());
}

std::u16string cp936ToUtf16(std::string_view bytes) {
    return toUtf16(bytes, CodePage::Cp936, Unmappable::Replace).value_or(std::u16string());
}

void noteInputPosted(uint32_t message, WPARAM wParam, LPARAM lParam, const Point* screenPoint) {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    applyMessage(g_asyncKeys, message, wParam, lParam);
    if (screenPoint) {
        g_cursor = clampToDesktop(*screenPoint);
        g_cursorPlaced = true;
    }
}

// Takes no lock, so the caller must own the array, which needs 256 entries.
void applyInputToState(uint8_t* keys, uint32_t message, WPARAM wParam, LPARAM lParam) {
    applyMessage(keys, message, wParam, lParam);
}

Point cursorPosition() {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    return currentCursor();
}

void forgetWindowForInput(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    if (g_capture == hwnd) g_capture = 0;
    // Closing on the owner's behalf matters because openClipboard refuses everyone while the open
    // flag stays set.
    if (g_clipboard.open && g_clipboard.owner == hwnd) {
        g_clipboard.open = false;
        g_clipboard.owner = 0;
    }
}

}  // namespace detail

// Returns true only if a character was queued.
bool translateMessage(const Msg& msg) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
    const uint8_t* keys = detail::threadKeyState();
    uint32_t vk = static_cast<uint32_t>(msg.wParam & 0xFF);
    uint32_t charMessage = msg.message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    std::string bytes;
    if (vk == VK_PACKET) {
        // The UTF-16 unit sits in the upper half of the low 32 bits of lParam.
        char16_t unit = static_cast<char16_t>((static_cast<uintptr_t>(msg.lParam) >> 16) & 0xFFFF);
        bytes = detail::utf16ToCp936(std::u16string_view(&unit, 1));
    } else {
        bool shift = keys[VK_SHIFT] & 0x80;
        bool ctrl = keys[VK_CONTROL] & 0x80;
        bool alt = keys[VK_MENU] & 0x80;
        bool caps = keys[VK_CAPITAL] & 0x01;
        char c = 0;
        // Ctrl alone gives control codes, so Ctrl+A is 1 and Ctrl+Z is 26. Ctrl with Alt matches
        // neither branch and gives no character.
        if (ctrl && !alt) {
            if (vk >= 'A' && vk <= 'Z') {
                c = static_cast<char>(vk - 'A' + 1);
            } else if (vk == VK_BACK) {
                c = 0x7F;
            } else if (vk == VK_RETURN) {
                c = '\n';
            } else if (vk == VK_ESCAPE || vk == VK_OEM_4) {
                c = 27;
            } else if (vk == VK_SPACE) {
                c = ' ';
            }
        } else if (!ctrl) {
            c = usChar(vk, shift, caps);
        }
        if (c) bytes.push_back(c);
    }
    if (bytes.empty()) return false;
    detail::queueCharsFirst(msg.hwnd, charMessage, bytes, msg.lParam);
    return true;
}

int16_t getKeyState(uint32_t vk) {
    if (vk >= 256) return 0;
    uint8_t state = detail::threadKeyState()[vk];
    // The down bit lands in the sign bit, so callers can test for a negative value; the toggle
    // stays in bit 0.
    return static_cast<int16_t>(((state & 0x80) ? 0x8000 : 0) | (state & 0x01));
}

int16_t getAsyncKeyState(uint32_t vk) {
    if (vk >= 256) return 0;
    std::lock_guard<std::mutex> lock(g_inputMutex);
    // Unlike getKeyState, this reports the down bit only and leaves out the toggle.
    return static_cast<int16_t>((g_asyncKeys[vk] & 0x80) ? 0x8000 : 0);
}

// Clears down and toggle bits in both key tables, the second one outside the mutex, which does not
// guard it. Cursor, capture and clipboard are kept.
void resetInputState() {
    {
        std::lock_guard<std::mutex> lock(g_inputMutex);
        std::fill(std::begin(g_asyncKeys), std::end(g_asyncKeys), 0);
    }
    uint8_t* keys = detail::threadKeyState();
    std::fill(keys, keys + 256, 0);
}

bool getCursorPos(Point& point) {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    point = currentCursor();
    return true;
}

bool setCursorPos(int32_t x, int32_t y) {
    Point p = clampToDesktop(Point{x, y});
    {
        std::lock_guard<std::mutex> lock(g_inputMutex);
        g_cursor = p;
        g_cursorPlaced = true;
    }
    // Without native windows only the stored position changes.
    if (detail::NativeWindows* n = detail::nativeWindows()) n->warpPointer(p.x, p.y);
    return true;
}

// A counter, not a flag: two hides from 0 give -2 and need two shows to undo.
int32_t showCursor(bool show) {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    g_cursorCount += show ? 1 : -1;
    return g_cursorCount;
}

HWND setCapture(HWND hwnd) {
    // A refused window returns 0, the same as when there was no previous capture.
    if (hwnd && !isWindow(hwnd)) return 0;
    HWND previous;
    {
        std::lock_guard<std::mutex> lock(g_inputMutex);
        previous = g_capture;
        g_capture = hwnd;
    }
    // Sent after the lock is released, because a handler that calls getCapture would otherwise
    // block on the same mutex.
    if (previous && previous != hwnd) sendMessage(previous, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(hwnd));
    return previous;
}

bool releaseCapture() {
    setCapture(0);
    return true;
}

HWND getCapture() {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    return g_capture;
}

bool openClipboard(HWND owner) {
    if (owner && !isWindow(owner)) return false;
    std::lock_guard<std::mutex> lock(g_inputMutex);
    // Opening does not nest: a second open fails even for the same owner.
    if (g_clipboard.open) return false;
    g_clipboard.open = true;
    g_clipboard.owner = owner;
    return true;
}

bool closeClipboard() {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    if (!g_clipboard.open) return false;
    g_clipboard.open = false;
    g_clipboard.owner = 0;
    return true;
}

bool emptyClipboard() {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    if (!g_clipboard.open) return false;
    g_clipboard.hasText = false;
    g_clipboard.text.clear();
    return true;
}

bool setClipboardUnicodeText(std::u16string_view text) {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    if (!g_clipboard.open) return false;
    g_clipboard.text.assign(text);
    g_clipboard.hasText = true;
    return true;
}

bool setClipboardText(std::string_view cp936) {
    // Converted before locking; the call below takes the mutex itself.
    std::u16string text = detail::cp936ToUtf16(cp936);
    return setClipboardUnicodeText(text);
}

bool getClipboardUnicodeText(std::u16string& text) {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    // On failure the caller's string is left untouched.
    if (!g_clipboard.open || !g_clipboard.hasText) return false;
    text = g_clipboard.text;
    return true;
}

bool getClipboardText(std::string& cp936) {
    std::u16string text;
    if (!getClipboardUnicodeText(text)) return false;
    cp936 = detail::utf16ToCp936(text);
    return true;
}

// Works without opening the clipboard, unlike the getters.
bool isClipboardTextAvailable() {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    return g_clipboard.hasText;
}

}  // namespace platform
