#pragma once
// A web page embedded over a window: the stand-in for an in-process browser
// control. The view lives in a child window of the given parent (class
// "Edit", child style) and is drawn on the display over the parent's top
// level window. Without a display it cannot start: create fails with one
// log line.
//
// Main thread only (the thread that made the first view). The page loads
// and runs in the view's own event loop, which peekMessage and waitMessage
// on that thread run alongside the windows' messages.
// Page access (body, element walk, click, cookie) runs a script in the page
// and waits for its result on the calling thread; every wait is bounded,
// and a page that does not answer in time gives the empty or false result.
// Page text is UTF-16 (char16_t), addresses and form bodies are bytes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Window.h"

namespace platform {

// One element of a page, as the walk in document order reads it.
struct WebElement {
    std::string tag;        // upper case for HTML elements ("SPAN")
    std::string className;  // the class attribute, empty when none
    std::string id;         // empty when none
    std::u16string outerText;
    std::u16string innerHtml;
};

// A key or mouse message the page is about to get, in window-message form:
// WM_KEYDOWN with a virtual-key code in wParam, WM_RBUTTONUP or
// WM_RBUTTONDBLCLK. control: the Control key was held.
struct WebInputEvent {
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool control = false;
};
// Answers true to keep the message from the page.
using WebInputHook = std::function<bool(const WebInputEvent& event)>;

class WebView {
public:
    // A hidden view in a new child window of parent at rect (the parent's
    // client coordinates). Null, with one log line, when there is no display
    // or the view cannot start.
    static std::unique_ptr<WebView> create(HWND parent, const Rect& rect);
    virtual ~WebView() = default;

    // The child window that holds the view (destroyed with the view).
    virtual HWND window() const = 0;
    // Shows the view and gives it the display's keyboard focus, or hides it.
    // The windows' own focus (setFocus) is the caller's to move.
    virtual void show(bool visible) = 0;
    // Shown by show (whether or not the parent is).
    virtual bool visible() const = 0;
    // Moves and sizes the child window and the view (parent's client
    // coordinates); the page lays itself out again.
    virtual void move(const Rect& rect) = 0;

    // Starts loading the address (GET). Cookies are kept for the life of
    // the process. False when the address is not valid UTF-8.
    virtual bool navigate(std::string_view url) = 0;
    // Starts a POST of the urlencoded body to the address with
    // "Content-Type: application/x-www-form-urlencoded": the server gets
    // exactly the body's fields in order, each name and value re-encoded
    // from its bytes (CP936 once percent-decoded) the way a form does, so a
    // body encoded that way arrives unchanged. The answer becomes the page;
    // it is never taken from or put in a cache. False for a bad address.
    virtual bool postForm(std::string_view url, std::string_view body) = 0;
    // True while a page is loading.
    virtual bool loading() const = 0;
    // The address of the page shown (UTF-8), empty before the first load.
    virtual std::string currentUrl() const = 0;

    // The inner HTML of the page's body; false (and empty) without a body.
    virtual bool bodyHtml(std::u16string& out) = 0;
    // All elements of the page in document order; false when the page
    // could not be read.
    virtual bool elements(std::vector<WebElement>& out) = 0;
    // Clicks the element at that position of the walk (a link is followed);
    // false when there is none.
    virtual bool click(size_t index) = 0;
    // Sets the page's document.cookie to the text.
    virtual bool setCookie(std::u16string_view value) = 0;

    // Called for key-downs, right-button-ups and right-button double clicks
    // inside the page before the page gets them.
    virtual void setInputHook(WebInputHook hook) = 0;

    // Test hook: delivers a key press (virtual-key code; letters and digits,
    // Escape, Enter, Tab, Backspace) to the view as the display would, and
    // answers whether the input hook kept it from the page.
    virtual bool pressKeyForTesting(uint32_t virtualKey, bool control) = 0;
    // Test hook: runs a script in the page and gives its result as text
    // (false when it failed or timed out).
    virtual bool runScriptForTesting(std::string_view script, std::string& result) = 0;
    // Test hook: where the display server has the page (screen
    // coordinates), and whether it hangs on the parent's top-level window.
    virtual bool screenPlaceForTesting(Rect& place, bool& embedded) = 0;
};

}  // namespace platform
