// Top-level windows on an X11 display. The X window is the client area
// (the window manager draws the frame); its events become the same posted
// messages that tests inject headless. Text comes through the X input
// method, so what an input method for Chinese commits reaches the windows
// as CP936 characters.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/DebugOutput.h"
#include "platform/Input.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "platform/posix/Log.h"
#include "platform/posix/WindowInternal.h"

namespace platform::detail {

namespace {

// The parts of a Windows key message that an X key supplies. A vk of 0 marks a key with no virtual
// key; scan and extended stay 0 and false unless the table sets them.
struct KeyCodeInfo {
    uint32_t vk = 0;
    uint32_t scan = 0;
    bool extended = false;
};

// Letters fold to the uppercase code in either case: XK_c gives 'A' + 2 = 'C'. The ranges rely on
// the key symbols and the virtual keys both running consecutively. A symbol matched neither by a
// range nor by the switch returns vk 0, which pump() takes as no key message to post.
KeyCodeInfo keysymToVk(KeySym ks) {
    if (ks >= XK_a && ks <= XK_z) return {static_cast<uint32_t>('A' + (ks - XK_a))};
    if (ks >= XK_A && ks <= XK_Z) return {static_cast<uint32_t>('A' + (ks - XK_A))};
    if (ks >= XK_0 && ks <= XK_9) return {static_cast<uint32_t>('0' + (ks - XK_0))};
    if (ks >= XK_F1 && ks <= XK_F24) return {static_cast<uint32_t>(VK_F1 + (ks - XK_F1))};
    if (ks >= XK_KP_0 && ks <= XK_KP_9) return {static_cast<uint32_t>(VK_NUMPAD0 + (ks - XK_KP_0))};
    switch (ks) {
        case XK_BackSpace: return {VK_BACK};
        case XK_Tab: case XK_ISO_Left_Tab: return {VK_TAB};
        case XK_Clear: return {VK_CLEAR};
        case XK_Return: return {VK_RETURN};
        case XK_KP_Enter: return {VK_RETURN, 0x1C, true};
        // Both Shift keys share VK_SHIFT, so the scan code alone tells left from right. For
        // Control and Alt the scan code is shared as well, and the extended flag makes the
        // difference.
        case XK_Shift_L: return {VK_SHIFT, 0x2A};
        case XK_Shift_R: return {VK_SHIFT, 0x36};
        case XK_Control_L: return {VK_CONTROL, 0x1D};
        case XK_Control_R: return {VK_CONTROL, 0x1D, true};
        case XK_Alt_L: case XK_Meta_L: return {VK_MENU, 0x38};
        // The level-3 shift (AltGr on many layouts) counts as the right Alt key, so pump() reports
        // it with the WM_SYSKEY messages.
        case XK_Alt_R: case XK_Meta_R: case XK_ISO_Level3_Shift: return {VK_MENU, 0x38, true};
        case XK_Pause: return {VK_PAUSE};
        case XK_Caps_Lock: return {VK_CAPITAL};
        case XK_Escape: return {VK_ESCAPE};
        case XK_space: return {VK_SPACE};
        case XK_Prior: return {VK_PRIOR, 0, true};
        case XK_Next: return {VK_NEXT, 0, true};
        case XK_End: return {VK_END, 0, true};
        case XK_Home: return {VK_HOME, 0, true};
        case XK_Left: return {VK_LEFT, 0, true};
        case XK_Up: return {VK_UP, 0, true};
        case XK_Right: return {VK_RIGHT, 0, true};
        case XK_Down: return {VK_DOWN, 0, true};
        case XK_Print: return {VK_SNAPSHOT};
        case XK_Insert: return {VK_INSERT, 0, true};
        case XK_Delete: return {VK_DELETE, 0, true};
        case XK_Help: return {VK_HELP};
        case XK_Cancel: return {VK_CANCEL};
        case XK_Super_L: return {VK_LWIN, 0, true};
        case XK_Super_R: return {VK_RWIN, 0, true};
        case XK_Menu: return {VK_APPS, 0, true};
        case XK_KP_Multiply: return {VK_MULTIPLY};
        case XK_KP_Add: return {VK_ADD};
        case XK_KP_Subtract: return {VK_SUBTRACT};
        case XK_KP_Decimal: return {VK_DECIMAL};
        case XK_KP_Divide: return {VK_DIVIDE, 0, true};
        case XK_Num_Lock: return {VK_NUMLOCK};
        case XK_Scroll_Lock: return {VK_SCROLL};
        case XK_semicolon: return {VK_OEM_1};
        case XK_equal: return {VK_OEM_PLUS};
        case XK_comma: return {VK_OEM_COMMA};
        case XK_minus: return {VK_OEM_MINUS};
        case XK_period: return {VK_OEM_PERIOD};
        case XK_slash: return {VK_OEM_2};
        case XK_grave: return {VK_OEM_3};
        case XK_bracketleft: return {VK_OEM_4};
        case XK_backslash: return {VK_OEM_5};
        case XK_bracketright: return {VK_OEM_6};
        case XK_apostrophe: return {VK_OEM_7};
        default: return {};
    }
}

// Packs the key message's LPARAM: repeat count 1 in the low word, the scan code in bits 16 to 23,
// then the flags. A left Shift (scan 0x2A) gives 0x002A0001 when pressed and 0xC02A0001 when
// released, as a release sets bit 30 (was down before) and bit 31 (going up).
LPARAM keyLParam(const KeyCodeInfo& key, bool up) {
    LPARAM l = 1 | (static_cast<LPARAM>(key.scan & 0xFF) << 16);
    if (key.extended) l |= KF_EXTENDED_BIT;
    if (up) l |= (LPARAM(1) << 30) | (LPARAM(1) << 31);
    return l;
}

// Translates the X modifier and button mask into MK_ flags. X numbers the middle button 2 and the
// right one 3, hence the order here.
WPARAM mouseKeys(unsigned state) {
    WPARAM mk = 0;
    if (state & Button1Mask) mk |= MK_LBUTTON;
    if (state & Button2Mask) mk |= MK_MBUTTON;
    if (state & Button3Mask) mk |= MK_RBUTTON;
    if (state & ShiftMask) mk |= MK_SHIFT;
    if (state & ControlMask) mk |= MK_CONTROL;
    return mk;
}

// Packs x into the low word and y into the high word, 16 bits each. The masks keep a negative
// coordinate from spilling into its neighbour: (-1, 2) becomes 0x0002FFFF, and a reader has to
// sign-extend each half.
LPARAM pointLParam(int x, int y) {
    return static_cast<LPARAM>((static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}

// The text a key press commits, in UTF-8: through the window's input
// context, or (without one) the Latin-1 text of the key symbol.
std::string committedText(XKeyEvent& key, XIC ic) {
    if (ic) {
        std::string text(32, '\0');
        KeySym symbol = NoSymbol;
        Status status = 0;
        int n = Xutf8LookupString(ic, &key, text.data(), static_cast<int>(text.size()), &symbol, &status);
        // On overflow n is the number of bytes needed and nothing usable was stored, so the same
        // event is looked up again with a buffer of exactly that size. Long commits from an input
        // method take this path.
        if (status == XBufferOverflow && n > 0) {
            text.assign(static_cast<size_t>(n), '\0');
            n = Xutf8LookupString(ic, &key, text.data(), n, &symbol, &status);
        }
        // The other statuses mean that the key gave only a symbol or nothing at all, so the buffer
        // must not be read as text.
        if ((status != XLookupChars && status != XLookupBoth) || n <= 0) return {};
        text.resize(static_cast<size_t>(n));
        return text;
    }
    char latin1[8];
    int n = XLookupString(&key, latin1, sizeof latin1, nullptr, nullptr);
    std::string text;
    for (int i = 0; i < n; ++i) {
        uint8_t c = static_cast<uint8_t>(latin1[i]);
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else {
            // Latin-1 codes from 0x80 up take two bytes in UTF-8: 0xE9 becomes 0xC3 0xA9.
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

// The key symbol of a Unicode character: Latin-1 symbols are the code
// itself, the others the code with bit 24 set.
KeySym keySymOf(char32_t character) {
    // The two ranges leave out the control codes 0x00 to 0x1F and 0x7F to 0x9F, which fall through
    // to the second form. U+4E2D becomes 0x01004E2D.
    if ((character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF)) return character;
    return 0x01000000 | character;
}

// Backs window handles with X windows on one shared connection. Two maps, filled and emptied
// together under mutex_, link handle and X window: calls from the program start at the handle,
// events start at the X window. pump() is the only reader of events; it posts input directly and
// saves up changes that call into the window layer until the lock is free.
class X11Windows final : public NativeWindows {
public:
    explicit X11Windows(Display* display) : display_(display) {
        deleteAtom_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        openInputMethod();
    }

    // Creates the X window unmapped, so it stays invisible until show(). The lock is held until
    // both maps are filled, so pump() on another thread cannot read an early event of this window
    // and drop it as unknown.
    bool create(HWND hwnd, const Rect& client, const char* title) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        int screen = DefaultScreen(display_);
        // X rejects a window of zero width or height, hence the minimum of 1 here and in move().
        // Errors found by the server arrive later through onXError, not as a zero return.
        Window window = XCreateSimpleWindow(display_, RootWindow(display_, screen), client.left, client.top,
                                            static_cast<unsigned>(std::max(1, client.width())),
                                            static_cast<unsigned>(std::max(1, client.height())), 0,
                                            BlackPixel(display_, screen), BlackPixel(display_, screen));
        if (!window) return false;
        XIC ic = nullptr;
        unsigned long imEvents = 0;
        if (im_) {
            ic = XCreateIC(im_, XNInputStyle, imStyle_, XNClientWindow, window, XNFocusWindow, window, nullptr);
            if (ic) {
                // The input method names the extra events it needs to filter. They must be part of
                // the mask selected below, or it would miss them.
                XGetICValues(ic, XNFilterEvents, &imEvents, nullptr);
            } else {
                logLine("platform::X11", "No input context for a window: its keys give Latin-1 text only.");
            }
        }
        XSelectInput(display_, window,
                     KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                         StructureNotifyMask | FocusChangeMask | ExposureMask | static_cast<long>(imEvents));
        // Opting in to WM_DELETE_WINDOW makes the window manager send a ClientMessage, which
        // pump() turns into WM_CLOSE. Without it, closing the frame may cut the whole connection.
        XSetWMProtocols(display_, window, &deleteAtom_, 1);
        XStoreName(display_, window, title);
        XFlush(display_);
        byWindow_[window] = hwnd;
        byHandle_[hwnd] = Native{window, client.width(), client.height(), ic};
        return true;
    }

    // An unknown handle is ignored, so a second destroy does nothing. The input context goes
    // before the window it refers to, and byWindow_ is erased first because its key is read
    // through the iterator that the last line invalidates. Events of this window still in the
    // queue then find no entry in pump() and are dropped.
    void destroy(HWND hwnd) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = byHandle_.find(hwnd);
        if (it == byHandle_.end()) return;
        if (it->second.ic) XDestroyIC(it->second.ic);
        XDestroyWindow(display_, it->second.window);
        XFlush(display_);
        byWindow_.erase(it->second.window);
        byHandle_.erase(it);
    }

    void show(HWND hwnd, bool visible) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = byHandle_.find(hwnd);
        if (it == byHandle_.end()) return;
        if (visible) {
            XMapWindow(display_, it->second.window);
        } else {
            XUnmapWindow(display_, it->second.window);
        }
        XFlush(display_);
    }

    void move(HWND hwnd, const Rect& client) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = byHandle_.find(hwnd);
        if (it == byHandle_.end()) return;
        // Recording the size first lets pump() recognise the ConfigureNotify that answers this
        // request: a size equal to the stored one is not reported as a resize.
        it->second.width = client.width();
        it->second.height = client.height();
        XMoveResizeWindow(display_, it->second.window, client.left, client.top,
                          static_cast<unsigned>(std::max(1, client.width())),
                          static_cast<unsigned>(std::max(1, client.height())));
        XFlush(display_);
    }

    void setTitle(HWND hwnd, const char* title) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = byHandle_.find(hwnd);
        if (it == byHandle_.end()) return;
        XStoreName(display_, it->second.window, title);
        XFlush(display_);
    }

    // Replaces the whole icon property with the given values, or deletes the property when the
    // list is empty.
    void setIcons(HWND hwnd, const std::vector<uint32_t>& values) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = byHandle_.find(hwnd);
        if (it == byHandle_.end()) return;
        const Atom icon = XInternAtom(display_, "_NET_WM_ICON", False);
        if (values.empty()) {
            XDeleteProperty(display_, it->second.window, icon);
        } else {
            // Format-32 property data travels as longs.
            std::vector<unsigned long> data(values.begin(), values.end());
            XChangeProperty(display_, it->second.window, icon, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
        }
        XFlush(display_);
    }

    // Returns true with an empty list when the window has no icon property; false means an unknown
    // handle or a failed request. The previous contents of the list are dropped before the
    // request, so they are lost on failure too.
    bool readIcons(HWND hwnd, std::vector<uint32_t>& values) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = byHandle_.find(hwnd);
        if (it == byHandle_.end()) return false;
        const Atom icon = XInternAtom(display_, "_NET_WM_ICON", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        values.clear();
        // The length counts 32-bit units, so at most 1 << 20 values (4 MiB of property data) are
        // read; anything beyond is cut off without notice.
        if (XGetWindowProperty(display_, it->second.window, icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) != Success)
            return false;
        if (data != nullptr && format == 32) {
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            // Xlib hands format-32 items back as longs, 8 bytes each on 64-bit Linux, so they are
            // narrowed one by one. Copying the buffer as uint32_t would put padding between the
            // values.
            for (unsigned long i = 0; i < count; ++i) values.push_back(static_cast<uint32_t>(longs[i]));
        }
        if (data != nullptr) XFree(data);
        return true;
    }

    void warpPointer(int32_t x, int32_t y) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // With the root window as destination, x and y are absolute screen coordinates; a source
        // of None moves the pointer wherever it is now.
        XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
        XFlush(display_);
    }

    bool screenSize(uint32_t& width, uint32_t& height, uint32_t& depth) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        int screen = DefaultScreen(display_);
        width = static_cast<uint32_t>(DisplayWidth(display_, screen));
        height = static_cast<uint32_t>(DisplayHeight(display_, screen));
        depth = static_cast<uint32_t>(DefaultDepth(display_, screen));
        return true;
    }

    // Lends out the connection and the window id. Both still belong to this class, and the id is
    // valid only until destroy().
    bool nativeHandles(HWND hwnd, void*& display, unsigned long& window) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = byHandle_.find(hwnd);
        if (it == byHandle_.end()) return false;
        display = display_;
        window = it->second.window;
        return true;
    }

    // Needs no lock, as display_ is set once in the constructor and does not change afterwards.
    void* display() override { return display_; }

    // Drains the events that have arrived and returns without waiting for more. Phase one, under
    // the lock, translates events, posts input messages and collects deferred changes in order of
    // arrival. Phase two applies those changes without the lock, so a posted message can be queued
    // before an earlier resize or focus change has been applied.
    void pump() override {
        // Changes that send messages run after the lock is released, since
        // the procedures they reach may call back into this backend.
        struct Deferred {
            enum Kind { Resized, Activated, Deactivated, Exposed } kind;
            HWND hwnd;
            int32_t x, y, w, h;
        };
        std::vector<Deferred> deferred;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            // XNextEvent blocks on an empty queue, so it is called only after XPending has
            // reported an event.
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                // The input method sees every event first; the keys it takes
                // (those of a composition) are not input for the window.
                if (XFilterEvent(&event, None)) continue;
                // A mapping change belongs to no window of ours, so it is handled before the
                // window lookup would discard it. The refresh makes later key lookups use the new
                // table, including the symbol that pressCharacterKey() assigns.
                if (event.type == MappingNotify) {
                    XRefreshKeyboardMapping(&event.xmapping);
                    continue;
                }
                auto it = byWindow_.find(event.xany.window);
                if (it == byWindow_.end()) continue;
                HWND hwnd = it->second;
                switch (event.type) {
                    case KeyPress:
                    case KeyRelease: {
                        bool up = event.type == KeyRelease;
                        // Index 0 is the key's symbol without modifiers, so Shift does not change
                        // the virtual key: on a US layout Shift+1 still gives '1', not the symbol
                        // for an exclamation mark.
                        KeyCodeInfo key = keysymToVk(XLookupKeysym(&event.xkey, 0));
                        // Alt and F10 themselves count as system keys, as on Windows. The test on
                        // key.vk is needed because the X state shows the modifiers before this
                        // event, so the press of Alt does not yet have Mod1Mask set.
                        bool alt = (event.xkey.state & Mod1Mask) || key.vk == VK_MENU || key.vk == VK_F10;
                        bool ctrl = event.xkey.state & ControlMask;
                        uint32_t message = up ? (alt ? WM_SYSKEYUP : WM_KEYUP) : (alt ? WM_SYSKEYDOWN : WM_KEYDOWN);
                        if (key.vk) postMessage(hwnd, message, key.vk, keyLParam(key, up));
                        // Text is looked up for presses only, since Xutf8LookupString is undefined
                        // for a release. With Ctrl or Alt held no text is posted, and the key
                        // messages stand alone.
                        if (!up && !ctrl && !alt) postText(hwnd, key, committedText(event.xkey, byHandle_[hwnd].ic));
                        break;
                    }
                    case ButtonPress:
                    case ButtonRelease: {
                        bool up = event.type == ButtonRelease;
                        unsigned button = event.xbutton.button;
                        WPARAM mk = mouseKeys(event.xbutton.state);
                        if (button == 4 || button == 5) {
                            // X reports each wheel notch as a press and a release of button 4 (up)
                            // or 5 (down). Skipping the release keeps one notch from scrolling
                            // twice.
                            if (up) break;
                            int32_t delta = button == 4 ? WHEEL_DELTA : -WHEEL_DELTA;
                            // The signed delta sits in the high word and the MK_ flags in the low
                            // word. The cast to uint16_t stops sign extension: one notch down,
                            // -120, becomes 0xFF88. The position is relative to the screen, unlike
                            // in the other mouse messages, which use client coordinates.
                            postMessage(hwnd, WM_MOUSEWHEEL, (static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16) | mk,
                                        pointLParam(event.xbutton.x_root, event.xbutton.y_root));
                            break;
                        }
                        uint32_t message = 0;
                        if (button == 1) message = up ? WM_LBUTTONUP : WM_LBUTTONDOWN;
                        if (button == 2) message = up ? WM_MBUTTONUP : WM_MBUTTONDOWN;
                        if (button == 3) message = up ? WM_RBUTTONUP : WM_RBUTTONDOWN;
                        // Buttons other than 1 to 3 leave message at 0 and post nothing.
                        if (message) postMessage(hwnd, message, mk, pointLParam(event.xbutton.x, event.xbutton.y));
                        break;
                    }
                    case MotionNotify:
                        postMessage(hwnd, WM_MOUSEMOVE, mouseKeys(event.xmotion.state),
                                    pointLParam(event.xmotion.x, event.xmotion.y));
                        break;
                    case ConfigureNotify: {
                        Native& n = byHandle_[hwnd];
                        // ConfigureNotify also reports plain moves. Only a size that differs from
                        // the recorded one counts, and recording it here means that several events
                        // of one size yield a single resize.
                        if (event.xconfigure.width != n.width || event.xconfigure.height != n.height) {
                            n.width = event.xconfigure.width;
                            n.height = event.xconfigure.height;
                            deferred.push_back({Deferred::Resized, hwnd, event.xconfigure.x, event.xconfigure.y,
                                                n.width, n.height});
                        }
                        break;
                    }
                    case FocusIn:
                        // The input context has to follow the keyboard focus, or the input method
                        // would compose for the wrong window. The activation itself is deferred
                        // because it reaches window procedures.
                        if (XIC ic = byHandle_[hwnd].ic) XSetICFocus(ic);
                        deferred.push_back({Deferred::Activated, hwnd, 0, 0, 0, 0});
                        break;
                    case FocusOut:
                        if (XIC ic = byHandle_[hwnd].ic) XUnsetICFocus(ic);
                        deferred.push_back({Deferred::Deactivated, hwnd, 0, 0, 0, 0});
                        break;
                    case Expose:
                        deferred.push_back({Deferred::Exposed, hwnd, 0, 0, 0, 0});
                        break;
                    case ClientMessage:
                        if (static_cast<Atom>(event.xclient.data.l[0]) == deleteAtom_) postMessage(hwnd, WM_CLOSE, 0, 0);
                        break;
                    default:
                        break;
                }
            }
        }
        for (const Deferred& d : deferred) {
            switch (d.kind) {
                case Deferred::Resized: {
                    // Keep the frame, change the client size to the X window's.
                    Rect outer, client;
                    if (getWindowRect(d.hwnd, outer) && getClientRect(d.hwnd, client)) {
                        // The frame's share is the difference between outer and client size. With
                        // an outer size of 816 x 639 and a client of 800 x 600, an X window of
                        // 1000 x 700 gives 1016 x 739. If either rectangle cannot be read, the
                        // resize is skipped.
                        setWindowPos(d.hwnd, 0, 0, 0, outer.width() - client.width() + d.w,
                                     outer.height() - client.height() + d.h, SWP_NOMOVE | SWP_NOZORDER);
                    }
                    break;
                }
                case Deferred::Activated:
                    setActiveWindow(d.hwnd);
                    break;
                case Deferred::Deactivated:
                    // Another window may have become active since the event was queued; only the
                    // window that lost the focus may clear the active one.
                    if (getActiveWindow() == d.hwnd) setActiveWindow(0);
                    break;
                case Deferred::Exposed:
                    invalidateRect(d.hwnd, nullptr, false);
                    break;
            }
        }
    }

    // Types a character through the real X path: binds it to an unused key code, waits until the
    // window is viewable, gives it the focus and fakes a press and release. It only queues the
    // input; the text reaches the window when pump() reads the events. False means that no key was
    // sent.
    bool pressCharacterKey(HWND hwnd, char32_t character) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = byHandle_.find(hwnd);
        if (it == byHandle_.end()) return false;
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
            logLine("platform::typeCharacterForTesting", "The X server has no test extension.");
            return false;
        }
        KeyCode code = spareKeyCode();
        if (!code) {
            logLine("platform::typeCharacterForTesting", "No spare key code.");
            return false;
        }
        KeySym symbol = keySymOf(character);
        // The binding must reach the server before the fake key, so that the press already carries
        // the new symbol. It stays in place afterwards, and the next call overwrites it on the
        // same key code.
        XChangeKeyboardMapping(display_, code, 1, &symbol, 1);
        // Only a window shown on the screen can take the focus.
        const Window window = it->second.window;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            XWindowAttributes attributes;
            // Mapping is asynchronous and a window manager may delay it, so the state is polled
            // every 5 ms for up to 5 seconds. Setting the focus on a window that is not viewable
            // is an X error.
            if (XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                logLine("platform::typeCharacterForTesting", "The window is not shown.");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        // Waits until the server has processed the requests. False keeps the resulting events in
        // the queue for pump().
        XSync(display_, False);
        return true;
    }

private:
    // What is kept for each handle: the X window, the last known client size, against which pump()
    // compares ConfigureNotify, and the input context, which is null when keys fall back to
    // Latin-1.
    struct Native {
        Window window = 0;
        int32_t width = 0;
        int32_t height = 0;
        XIC ic = nullptr;
    };

    // The user's input method (named by XMODIFIERS) when one runs, else
    // Xlib's own, which still commits the text of every key symbol.
    void openInputMethod() {
        if (XSetLocaleModifiers("")) im_ = XOpenIM(display_, nullptr, nullptr, nullptr);
        if (!im_ && XSetLocaleModifiers("@im=none")) im_ = XOpenIM(display_, nullptr, nullptr, nullptr);
        if (!im_) {
            logLine("platform::X11", "No input method: keys give Latin-1 text only.");
            return;
        }
        // Composition shown by the input method itself, or none at all.
        XIMStyles* styles = nullptr;
        // XGetIMValues returns null on success, hence the negation.
        if (!XGetIMValues(im_, XNQueryInputStyle, &styles, nullptr) && styles) {
            for (unsigned short i = 0; i < styles->count_styles; ++i) {
                XIMStyle style = styles->supported_styles[i];
                // The first style wins wherever it stands in the list, as it overwrites an earlier
                // choice; the second is taken only while nothing has been chosen.
                if (style == (XIMPreeditNothing | XIMStatusNothing)) imStyle_ = style;
                if (style == (XIMPreeditNone | XIMStatusNone) && !imStyle_) imStyle_ = style;
            }
            XFree(styles);
        }
        if (!imStyle_) {
            logLine("platform::X11", "The input method offers no usable style: keys give Latin-1 text only.");
            // With im_ back at null, create() makes no input contexts and committedText() takes
            // its Latin-1 path.
            XCloseIM(im_);
            im_ = nullptr;
            return;
        }
        XIMCallback gone{reinterpret_cast<XPointer>(this), &X11Windows::onInputMethodGone};
        XSetIMValues(im_, XNDestroyCallback, &gone, nullptr);
    }

    // An input method server that ends takes its contexts with it.
    static void onInputMethodGone(XIM, XPointer self, XPointer) {
        auto* windows = reinterpret_cast<X11Windows*>(self);
        // The pointers are only cleared, not closed or destroyed, because Xlib has already given
        // up the objects. Windows that are open and those created later then use the Latin-1 path.
        windows->im_ = nullptr;
        for (auto& [hwnd, native] : windows->byHandle_) native.ic = nullptr;
    }

    // Committed text becomes WM_CHAR messages of CP936 bytes, lead byte
    // first. ASCII of a key that has a virtual key is left out: the key
    // translation makes that character from WM_KEYDOWN.
    void postText(HWND hwnd, const KeyCodeInfo& key, std::string utf8) {
        if (key.vk) {
            // Working byte by byte is sound because the bytes of a multi-byte UTF-8 character are
            // all 0x80 or above. The A key's "a" is removed entirely and nothing is posted, while
            // text from a key without a virtual key keeps its ASCII.
            utf8.erase(std::remove_if(utf8.begin(), utf8.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; }),
                       utf8.end());
        }
        if (utf8.empty()) return;
        // A character CP936 lacks becomes one '?'; none lies outside the
        // basic plane, so a surrogate pair is replaced whole.
        std::u16string wide = toUtf16(utf8, CodePage::Utf8, Unmappable::Replace).value_or(u"");
        std::u16string units;
        for (size_t i = 0; i < wide.size(); ++i) {
            // A pair needs a high half followed directly by a low half. U+1F600 is D83D DE00 in
            // UTF-16 and becomes one '?'; the extra step below skips its second half.
            const bool pair = wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
                              wide[i + 1] <= 0xDFFF;
            units.push_back(pair ? u'?' : wide[i]);
            if (pair) ++i;
        }
        std::string bytes = fromUtf16(units, CodePage::Cp936, Unmappable::Replace).value_or("");
        // One message goes out per byte, so U+4E2D arrives as 0xD6 and then 0xD0. The cast to
        // uint8_t keeps bytes from 0x80 up from turning into negative values.
        for (char c : bytes) postMessage(hwnd, WM_CHAR, static_cast<uint8_t>(c), 1);
    }

    // A key code without symbols, found once (from the top: keyboards leave
    // the high codes free).
    KeyCode spareKeyCode() {
        // The cached code is more than a shortcut: once pressCharacterKey() has bound a symbol to
        // it, a new search would no longer see that key as free. A result of 0 means none was
        // found, and the next call searches again.
        if (spareKey_) return spareKey_;
        int low = 0, high = 0, perCode = 0;
        XDisplayKeycodes(display_, &low, &high);
        KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(low), high - low + 1, &perCode);
        if (!map) return 0;
        for (int code = high; code >= low && !spareKey_; --code) {
            // The table holds perCode symbols per key code, starting at low. With low 8 and 7
            // symbols per code, code 10 starts at index 14.
            const KeySym* symbols = map + static_cast<ptrdiff_t>(code - low) * perCode;
            if (std::all_of(symbols, symbols + perCode, [](KeySym s) { return s == NoSymbol; })) {
                spareKey_ = static_cast<KeyCode>(code);
            }
        }
        XFree(map);
        return spareKey_;
    }

    // Guards the maps and the event loop. It is recursive so that a thread already holding it can
    // enter another method of this class without blocking itself.
    std::recursive_mutex mutex_;
    Display* display_;
    Atom deleteAtom_;
    XIM im_ = nullptr;
    XIMStyle imStyle_ = 0;
    KeyCode spareKey_ = 0;
    std::unordered_map<Window, HWND> byWindow_;
    std::unordered_map<HWND, Native> byHandle_;
};

// X errors are reported and survived: the default handler ends the
// process, and a window can go away while a context still refers to it.
int onXError(Display* display, XErrorEvent* error) {
    // The buffer starts zeroed and its last byte is withheld from Xlib, so the text stays
    // terminated even when it is cut short.
    char text[160] = {};
    XGetErrorText(display, error->error_code, text, sizeof text - 1);
    char line[256];
    std::snprintf(line, sizeof line, "[platform::X11] X error %d (%s), request %d.\r\n", error->error_code, text,
                  error->request_code);
    debugOutput(line);
    return 0;
}

}  // namespace

NativeWindows* openX11Windows() {
    // The connection lives as long as the process; windows of several
    // threads share it.
    static X11Windows* instance = [] () -> X11Windows* {
        // XInitThreads has to come before any other Xlib call for threads to share the connection.
        // The error handler applies to the whole process and is set before the display opens, so
        // it covers the first requests too.
        XInitThreads();
        XSetErrorHandler(&onXError);
        Display* display = XOpenDisplay(nullptr);
        // Without a reachable display the result is null, and the static keeps that result: later
        // calls return null without trying again.
        return display ? new X11Windows(display) : nullptr;
    }();
    return instance;
}

}  // namespace platform::detail
