// The web view on WebKitGTK (GTK 3). The view sits in a borderless GTK
// window that is made a child of the parent's top-level X window at the
// host child window's place, so it moves with the game window; without an
// X window to hang it on (windows kept off the display) it is a borderless
// window at the same place on the screen.
//
// Page access goes through scripts run in the page; their results come back
// through the GLib main loop, which the waits here turn until the answer is
// in or the time runs out.
#include "platform/WebView.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/Text.h"
#include "platform/posix/Log.h"
#include "platform/posix/WindowInternal.h"

namespace platform {

namespace {

constexpr int kScriptTimeoutMs = 5000;  // a page that has not answered by then gives nothing
constexpr int kMaxLoopTurns = 200;      // per pump, so a busy page cannot hold the message loop
constexpr const char* kHostClass = "Edit";
constexpr uint32_t kHostStyle = WS_CHILD | WS_VISIBLE | 0x3;  // child, visible, two edit styles of the class

bool displayReady() {
    static std::mutex lock;
    static bool tried = false, ready = false;
    std::lock_guard<std::mutex> guard(lock);
    if (!tried) {
        tried = true;
        // The page draws in software: WebKit's GPU paths would share this
        // process's EGL display with the render device and tear it down
        // under it.
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
        setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
        const char* name = std::getenv("DISPLAY");
        ready = name && *name && gtk_init_check(nullptr, nullptr);
    }
    return ready;
}

// The thread that made the first view: GTK runs on it alone.
std::atomic<std::thread::id> g_viewThread{};

void pumpLoop() {
    if (std::this_thread::get_id() != g_viewThread.load()) return;
    for (int turns = 0; turns < kMaxLoopTurns && g_main_context_pending(nullptr); ++turns)
        g_main_context_iteration(nullptr, FALSE);
}

// Turns the loop until done() or the time-out; true when done.
bool turnLoopUntil(const std::function<bool()>& done, int timeoutMs) {
    const gint64 end = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (!done()) {
        if (g_get_monotonic_time() >= end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

// What a host window that is going away asks of its view (set below).
void (*g_hostGoing)(HWND host) = nullptr;

LRESULT hostProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    // The parent's windows go before the view may: the page must leave the
    // parent's X window first, or the server destroys it under GTK.
    if (message == WM_DESTROY && g_hostGoing != nullptr) g_hostGoing(hwnd);
    return defWindowProc(hwnd, message, wParam, lParam);
}

bool ensureHostClass() {
    WindowClass existing;
    if (getClassInfo(0, kHostClass, existing)) return true;
    WindowClass hostClass;
    hostClass.name = kHostClass;
    hostClass.proc = &hostProc;
    return registerClass(hostClass);
}

std::string utf16ToUtf8(std::u16string_view text) {
    return fromUtf16(text, CodePage::Utf8, Unmappable::Replace).value_or(std::string());
}

std::u16string utf8ToUtf16(const char* text) {
    if (text == nullptr) return {};
    return toUtf16(text, CodePage::Utf8, Unmappable::Replace).value_or(std::u16string());
}

std::u16string jscString(JSCValue* value) {
    if (value == nullptr || !jsc_value_is_string(value)) return {};
    gchar* text = jsc_value_to_string(value);
    std::u16string out = utf8ToUtf16(text);
    g_free(text);
    return out;
}

// A JavaScript string literal of the text: every character outside plain
// letters and digits as \uXXXX, so nothing in it can end the literal.
std::string scriptLiteral(std::u16string_view text) {
    static const char* hex = "0123456789abcdef";
    std::string out = "'";
    for (char16_t c : text) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) {
            out += char(c);
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
        }
    }
    return out + "'";
}

// Text for an HTML attribute value in double quotes.
std::string htmlAttribute(std::string_view utf8) {
    std::string out;
    for (char c : utf8) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One urlencoded name or value back to its bytes ('+' is a space; a '%'
// without two hex digits stays as it is).
std::string percentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

uint32_t virtualKeyOf(guint keyval) {
    const guint upper = gdk_keyval_to_upper(keyval);
    if ((upper >= GDK_KEY_A && upper <= GDK_KEY_Z) || (upper >= GDK_KEY_0 && upper <= GDK_KEY_9)) return upper;
    switch (keyval) {
        case GDK_KEY_Escape: return 0x1B;
        case GDK_KEY_Return: case GDK_KEY_KP_Enter: return 0x0D;
        case GDK_KEY_Tab: return 0x09;
        case GDK_KEY_BackSpace: return 0x08;
        case GDK_KEY_Left: return 0x25;
        case GDK_KEY_Up: return 0x26;
        case GDK_KEY_Right: return 0x27;
        case GDK_KEY_Down: return 0x28;
        default: return 0;
    }
}

guint keyvalOf(uint32_t virtualKey) {
    if (virtualKey >= 'A' && virtualKey <= 'Z') return GDK_KEY_a + (virtualKey - 'A');
    if (virtualKey >= '0' && virtualKey <= '9') return GDK_KEY_0 + (virtualKey - '0');
    switch (virtualKey) {
        case 0x1B: return GDK_KEY_Escape;
        case 0x0D: return GDK_KEY_Return;
        case 0x09: return GDK_KEY_Tab;
        case 0x08: return GDK_KEY_BackSpace;
        default: return 0;
    }
}

class WebKitView final : public WebView {
public:
    WebKitView(HWND parent, HWND host) : parent_(parent), host_(host) {}

    bool start(const Rect& rect) {
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
        if (view_ == nullptr) return false;
        g_object_ref_sink(view_);
        // Drawn in software: the display may be a virtual one without GPU buffers.
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        g_signal_connect(view_, "key-press-event", G_CALLBACK(&WebKitView::onKey), this);
        g_signal_connect(view_, "button-release-event", G_CALLBACK(&WebKitView::onButton), this);
        g_signal_connect(view_, "button-press-event", G_CALLBACK(&WebKitView::onButton), this);
        g_signal_connect(view_, "context-menu", G_CALLBACK(&WebKitView::onContextMenu), this);
        g_signal_connect(view_, "load-failed", G_CALLBACK(&WebKitView::onLoadFailed), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(&WebKitView::onLoadChanged), this);
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebKitView::onPageProcessEnded), this);

        frame_ = gtk_window_new(GTK_WINDOW_POPUP);
        g_object_ref_sink(frame_);
        gtk_window_set_decorated(GTK_WINDOW(frame_), FALSE);
        gtk_container_add(GTK_CONTAINER(frame_), GTK_WIDGET(view_));
        gtk_widget_show(GTK_WIDGET(view_));
        gtk_widget_realize(frame_);
        hangOnParent();
        place(rect);
        webkit_web_view_load_uri(view_, "about:blank");
        return true;
    }

    ~WebKitView() override {
        views().erase(host_);
        if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
        detach();
        if (frame_ != nullptr) {
            GdkDisplay* display = gtk_widget_get_display(frame_);
            gtk_widget_destroy(frame_);
            g_object_unref(frame_);
            gdk_display_sync(display);
        }
        if (view_ != nullptr) g_object_unref(view_);
        if (isWindow(host_)) destroyWindow(host_);
    }

    // The views by host window (main thread only).
    static std::map<HWND, WebKitView*>& views() {
        static std::map<HWND, WebKitView*> byHost;
        return byHost;
    }
    static void hostGoing(HWND host) {
        auto it = views().find(host);
        if (it != views().end()) it->second->detach();
    }

    // Takes the page off the parent's X window (to the screen, hidden),
    // before that window goes. Errors of a parent already gone are ignored.
    void detach() {
        if (foreignParent_ == nullptr) return;
        GdkWindow* window = gtk_widget_get_window(frame_);
        GdkDisplay* display = gtk_widget_get_display(frame_);
        gdk_x11_display_error_trap_push(display);
        gtk_widget_hide(frame_);
        if (window != nullptr) gdk_window_reparent(window, gdk_screen_get_root_window(gtk_widget_get_screen(frame_)), 0, 0);
        gdk_display_sync(display);
        gdk_x11_display_error_trap_pop_ignored(display);
        g_object_unref(foreignParent_);
        foreignParent_ = nullptr;
    }

    HWND window() const override { return host_; }

    void show(bool visible) override {
        showWindow(host_, visible ? SW_SHOW : SW_HIDE);
        if (visible) {
            place(rect_);
            gtk_widget_show(frame_);
            gtk_widget_grab_focus(GTK_WIDGET(view_));
        } else {
            gtk_widget_hide(frame_);
        }
        pumpLoop();
    }

    // The child's own visibility: the page shows whenever its parent does.
    bool visible() const override { return (getWindowLong(host_, GWL_STYLE) & WS_VISIBLE) != 0; }

    void move(const Rect& rect) override {
        moveWindow(host_, rect.left, rect.top, rect.width(), rect.height(), visible());
        place(rect);
        gtk_widget_queue_draw(GTK_WIDGET(view_));
    }

    bool navigate(std::string_view url) override {
        const std::string text(url);
        if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return false;
        whenIdle([this, text] { webkit_web_view_load_uri(view_, text.c_str()); });
        return true;
    }

    bool postForm(std::string_view url, std::string_view body) override {
        const std::string target(url);
        if (!g_utf8_validate(target.data(), gssize(target.size()), nullptr) || target.empty()) return false;
        // A form of hidden fields that submits itself at once: the browser
        // sends the fields in order, encoded in GBK, as a urlencoded POST,
        // and the answer replaces this page. POST answers are not cached.
        std::string html =
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
            "<form id=\"f\" method=\"post\" accept-charset=\"GBK\" enctype=\"application/x-www-form-urlencoded\" action=\"";
        html += htmlAttribute(target);
        html += "\">";
        size_t start = 0;
        while (start <= body.size()) {
            size_t end = body.find('&', start);
            if (end == std::string_view::npos) end = body.size();
            const std::string_view pair = body.substr(start, end - start);
            if (!pair.empty()) {
                const size_t equals = pair.find('=');
                const std::string name = percentDecode(pair.substr(0, equals));
                const std::string value =
                    equals == std::string_view::npos ? std::string() : percentDecode(pair.substr(equals + 1));
                auto utf8 = [](const std::string& bytes) {
                    return convertText(bytes, CodePage::Cp936, CodePage::Utf8, Unmappable::Replace)
                        .value_or(std::string());
                };
                html += "<input type=\"hidden\" name=\"" + htmlAttribute(utf8(name)) + "\" value=\"" +
                        htmlAttribute(utf8(value)) + "\">";
            }
            start = end + 1;
        }
        html += "</form><script>document.getElementById('f').submit();</script></body></html>";
        whenIdle([this, html, target] { webkit_web_view_load_html(view_, html.c_str(), target.c_str()); });
        return true;
    }

    // A load waiting for the one under way counts as loading.
    bool loading() const override { return waiting_ != nullptr || webkit_web_view_is_loading(view_); }

    std::string currentUrl() const override {
        const gchar* uri = webkit_web_view_get_uri(view_);
        return uri != nullptr ? uri : "";
    }

    bool bodyHtml(std::u16string& out) override {
        out.clear();
        JSCValue* value = run("document.body ? document.body.innerHTML : null");
        if (value == nullptr) return false;
        const bool ok = jsc_value_is_string(value);
        out = jscString(value);
        g_object_unref(value);
        return ok;
    }

    bool elements(std::vector<WebElement>& out) override {
        out.clear();
        JSCValue* list = run(
            "(function(){var r=[];var all=document.getElementsByTagName('*');"
            "for(var i=0;i<all.length;i++){var e=all[i];"
            "r.push([String(e.tagName||''),typeof e.className==='string'?e.className:'',String(e.id||''),"
            "e.outerText!==undefined&&e.outerText!==null?String(e.outerText):'',String(e.innerHTML||'')]);}"
            "return r;})()");
        if (list == nullptr) return false;
        bool ok = jsc_value_is_array(list);
        if (ok) {
            JSCValue* lengthValue = jsc_value_object_get_property(list, "length");
            const int32_t length = lengthValue != nullptr ? jsc_value_to_int32(lengthValue) : 0;
            if (lengthValue != nullptr) g_object_unref(lengthValue);
            out.reserve(size_t(std::max(length, 0)));
            for (int32_t i = 0; i < length; ++i) {
                JSCValue* item = jsc_value_object_get_property_at_index(list, guint(i));
                WebElement element;
                auto field = [&](guint index) {
                    JSCValue* value = jsc_value_object_get_property_at_index(item, index);
                    std::u16string text = jscString(value);
                    if (value != nullptr) g_object_unref(value);
                    return text;
                };
                element.tag = utf16ToUtf8(field(0));
                element.className = utf16ToUtf8(field(1));
                element.id = utf16ToUtf8(field(2));
                element.outerText = field(3);
                element.innerHtml = field(4);
                if (item != nullptr) g_object_unref(item);
                out.push_back(std::move(element));
            }
        }
        g_object_unref(list);
        return ok;
    }

    bool click(size_t index) override {
        const std::string script = "(function(){var e=document.getElementsByTagName('*')[" + std::to_string(index) +
                                   "];if(!e||!e.click)return false;e.click();return true;})()";
        JSCValue* value = run(script);
        if (value == nullptr) return false;
        const bool clicked = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        g_object_unref(value);
        return clicked;
    }

    bool setCookie(std::u16string_view value) override {
        JSCValue* result = run("document.cookie=" + scriptLiteral(value) + ";true");
        if (result == nullptr) return false;
        g_object_unref(result);
        return true;
    }

    void setInputHook(WebInputHook hook) override { hook_ = std::move(hook); }

    bool pressKeyForTesting(uint32_t virtualKey, bool control) override {
        const guint keyval = keyvalOf(virtualKey);
        GtkWidget* widget = GTK_WIDGET(view_);
        GdkWindow* window = gtk_widget_get_window(widget);
        if (keyval == 0 || window == nullptr) return false;
        GdkDisplay* display = gdk_window_get_display(window);
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        guint16 code = 0;
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) &&
            count > 0)
            code = guint16(keys[0].keycode);
        g_free(keys);
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* keyboard = seat != nullptr ? gdk_seat_get_keyboard(seat) : nullptr;
        gboolean kept = FALSE;
        for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            event->key.window = GDK_WINDOW(g_object_ref(window));
            event->key.send_event = TRUE;
            event->key.time = ++syntheticTime_;
            event->key.state = control ? GDK_CONTROL_MASK : GdkModifierType(0);
            event->key.keyval = keyval;
            event->key.hardware_keycode = code;
            if (keyboard != nullptr) gdk_event_set_device(event, keyboard);
            gboolean handled = FALSE;
            lastKept_ = false;
            g_signal_emit_by_name(widget, type == GDK_KEY_PRESS ? "key-press-event" : "key-release-event", event,
                                  &handled);
            if (type == GDK_KEY_PRESS) kept = lastKept_;
            gdk_event_free(event);
        }
        pumpLoop();
        return kept;
    }

    bool runScriptForTesting(std::string_view script, std::string& result) override {
        result.clear();
        JSCValue* value = run(std::string(script));
        if (value == nullptr) return false;
        gchar* text = jsc_value_to_string(value);
        result = text != nullptr ? text : "";
        g_free(text);
        g_object_unref(value);
        return true;
    }

    bool screenPlaceForTesting(Rect& place, bool& embedded) override {
        GdkWindow* window = gtk_widget_get_window(frame_);
        if (window == nullptr) return false;
        gdk_display_sync(gdk_window_get_display(window));
        int x = 0, y = 0;
        gdk_window_get_origin(window, &x, &y);
        place = Rect{x, y, x + gdk_window_get_width(window), y + gdk_window_get_height(window)};
        // The parent as the server has it.
        embedded = false;
        if (foreignParent_ != nullptr) {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &root, &parent, &children, &count)) {
                if (children != nullptr) XFree(children);
                embedded = parent == GDK_WINDOW_XID(foreignParent_);
            }
        }
        return true;
    }

private:
    // The parent's top-level window on the display, the host child's place
    // in it, and the view's frame made a child of it there.
    void hangOnParent() {
        HWND top = parent_;
        while (getParent(top) != 0) top = getParent(top);
        top_ = top;
        detail::NativeWindows* native = detail::nativeWindows();
        void* xDisplay = nullptr;
        unsigned long xWindow = 0;
        GdkDisplay* display = gtk_widget_get_display(frame_);
        if (native == nullptr || !GDK_IS_X11_DISPLAY(display) || !native->nativeHandles(top, xDisplay, xWindow) ||
            xWindow == 0)
            return;
        // The window was made on the window layer's own connection: the
        // server must know it before this connection can look it up.
        XSync(static_cast<Display*>(xDisplay), False);
        foreignParent_ = gdk_x11_window_foreign_new_for_display(display, ::Window(xWindow));
        if (foreignParent_ == nullptr) {
            detail::logLine("platform::WebView::create", "the parent's window 0x%lx is not on the display", xWindow);
            return;
        }
        gdk_window_reparent(gtk_widget_get_window(frame_), foreignParent_, 0, 0);
    }

    void place(const Rect& rect) {
        rect_ = rect;
        const int width = std::max(rect.width(), 1), height = std::max(rect.height(), 1);
        Rect where;
        if (!detail::clientScreenRect(host_, where)) where = rect;
        if (foreignParent_ != nullptr) {
            Rect topClient;
            if (detail::clientScreenRect(top_, topClient)) {
                where.left -= topClient.left;
                where.top -= topClient.top;
            }
        }
        gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
        gtk_window_resize(GTK_WINDOW(frame_), width, height);
        gtk_window_move(GTK_WINDOW(frame_), where.left, where.top);
        if (GdkWindow* window = gtk_widget_get_window(frame_))
            gdk_window_move_resize(window, where.left, where.top, width, height);
    }

    // Runs a script in the page and waits (bounded) for its value; null
    // when it failed or did not answer in time.
    JSCValue* run(const std::string& script) {
        struct Pending {
            bool done = false;
            JSCValue* value = nullptr;
        };
        auto* pending = new Pending;
        webkit_web_view_evaluate_javascript(
            view_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (error != nullptr) g_error_free(error);
                if (p->done) {  // the caller gave up waiting: nobody takes the value
                    if (value != nullptr) g_object_unref(value);
                    delete p;
                    return;
                }
                p->value = value;
                p->done = true;
            },
            pending);
        if (!turnLoopUntil([&] { return pending->done; }, kScriptTimeoutMs)) {
            detail::logLine("platform::WebView::run", "the page did not answer within %d ms", kScriptTimeoutMs);
            pending->done = true;  // the late answer frees it
            return nullptr;
        }
        JSCValue* value = pending->value;
        delete pending;
        return value;
    }

    bool ask(uint32_t message, WPARAM wParam, bool control) {
        lastKept_ = false;
        if (!hook_) return false;
        WebInputEvent event;
        event.message = message;
        event.wParam = wParam;
        event.control = control;
        lastKept_ = hook_(event);
        return lastKept_;
    }

    static gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer data) {
        auto* self = static_cast<WebKitView*>(data);
        // A key the page did not take comes back once more from WebKit, as
        // a copy of the press it was given: the hook saw that press already.
        const PageKey press{event->keyval, event->hardware_keycode, event->state, event->time};
        auto& given = self->givenToPage_;
        if (const auto it = std::find(given.begin(), given.end(), press); it != given.end()) {
            given.erase(it);
            return FALSE;
        }
        const bool control = (event->state & GDK_CONTROL_MASK) != 0;
        if (self->ask(WM_KEYDOWN, virtualKeyOf(event->keyval), control)) return TRUE;
        if (given.size() == kGivenKept) given.pop_front();
        given.push_back(press);
        return FALSE;
    }

    static gboolean onButton(GtkWidget*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<WebKitView*>(data);
        if (event->button != 3) return FALSE;
        const bool control = (event->state & GDK_CONTROL_MASK) != 0;
        if (event->type == GDK_BUTTON_RELEASE) return self->ask(WM_RBUTTONUP, MK_RBUTTON, control) ? TRUE : FALSE;
        if (event->type == GDK_2BUTTON_PRESS) return self->ask(WM_RBUTTONDBLCLK, MK_RBUTTON, control) ? TRUE : FALSE;
        return FALSE;
    }

    // The page's menu opens on the right button, which the hook may keep
    // from the page: it is asked as for the button's release.
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data) {
        return static_cast<WebKitView*>(data)->ask(WM_RBUTTONUP, MK_RBUTTON, false) ? TRUE : FALSE;
    }

    // A page that could not be loaded, or a page process that ended, leaves
    // the view where it was: both are logged with their reason.
    // A load that a newer one replaced is no failure.
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
            return FALSE;
        detail::logLine("platform::WebView", "loading %s failed: %s", uri != nullptr ? uri : "", error != nullptr ? error->message : "");
        return FALSE;
    }
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebKitView*>(data);
        if (event == WEBKIT_LOAD_STARTED) {
            self->started_ = true;
            if (self->waiting_) webkit_web_view_stop_loading(self->view_);
        } else if (event == WEBKIT_LOAD_FINISHED) {
            self->loadEnded();
        }
    }
    static void onPageProcessEnded(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
        // Nothing will finish the load under way now: a waiting load goes
        // ahead (WebKit starts a new page process for it).
        static_cast<WebKitView*>(data)->loadEnded();
        const gchar* uri = webkit_web_view_get_uri(view);
        detail::logLine("platform::WebView", "the page process of %s ended: %s", uri != nullptr ? uri : "",
                reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                                                                     : "ended by the client");
    }

    // One load at a time. The view starts on an empty page; a load asked
    // for while another is under way (that first page, or any other) stops
    // it and waits until it has ended, then goes out. Issued at once, one
    // load over another was lost now and then: when the page process was
    // slow to start, or when two loads followed each other within a turn
    // of the loop (the view ended on an empty page and no request went
    // out). Only the newest waiting load is kept, as a newer load replaces
    // an older one anyway.
    void whenIdle(std::function<void()> load) {
        if (busy_ || webkit_web_view_is_loading(view_)) {
            // A load is stopped once it has started (stopped before, it
            // vanishes without an end).
            if (started_) webkit_web_view_stop_loading(view_);
            waiting_ = std::move(load);
            return;
        }
        busy_ = true;
        load();
    }
    // The load under way ended (finished, failed, stopped, or its page
    // process ended): a waiting load goes out.
    void loadEnded() {
        busy_ = false;
        started_ = false;
        if (waiting_) {
            const std::function<void()> load = std::move(waiting_);
            waiting_ = nullptr;
            busy_ = true;
            load();
        }
    }

    HWND parent_ = 0;
    HWND host_ = 0;
    HWND top_ = 0;
    bool busy_ = true;  // the first, empty page is loading
    // The presses handed to the page whose return from WebKit may follow.
    struct PageKey {
        guint keyval;
        guint16 code;
        guint state;
        guint32 time;
        bool operator==(const PageKey&) const = default;
    };
    static constexpr size_t kGivenKept = 16;
    std::deque<PageKey> givenToPage_;
    guint32 syntheticTime_ = guint32(g_get_monotonic_time() / 1000);  // the test presses' clock
    bool started_ = false;
    std::function<void()> waiting_;
    Rect rect_;
    WebKitWebView* view_ = nullptr;
    GtkWidget* frame_ = nullptr;
    GdkWindow* foreignParent_ = nullptr;
    WebInputHook hook_;
    bool lastKept_ = false;
};

}  // namespace

std::unique_ptr<WebView> WebView::create(HWND parent, const Rect& rect) {
    if (!displayReady()) {
        detail::logLine("platform::WebView::create", "no display: the web view cannot start");
        return nullptr;
    }
    if (!isWindow(parent) || !ensureHostClass()) {
        detail::logLine("platform::WebView::create", "no parent window %u", parent);
        return nullptr;
    }
    const HWND host = createWindow(0, kHostClass, "", kHostStyle, rect.left, rect.top, rect.width(), rect.height(),
                                   parent);
    if (host == 0) {
        detail::logLine("platform::WebView::create", "the host window could not be made");
        return nullptr;
    }
    showWindow(host, SW_HIDE);
    auto view = std::make_unique<WebKitView>(parent, host);
    if (!view->start(rect)) {
        detail::logLine("platform::WebView::create", "the web view could not be made");
        return nullptr;
    }
    std::thread::id none{};
    g_viewThread.compare_exchange_strong(none, std::this_thread::get_id());
    WebKitView::views()[host] = view.get();
    g_hostGoing = &WebKitView::hostGoing;
    detail::setLoopPump(&pumpLoop);
    return view;
}

}  // namespace platform
