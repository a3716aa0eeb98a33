#pragma once
// CWebBrowser: a web page laid over the game's render window at a rectangle,
// for the forum frame and for scripts (the Lua class "WebBrowser"). It
// navigates, posts forms, reads the page body, finds elements by tag,
// class, id and text, clicks them, and shows, hides and moves its window.
//
// The page itself is the platform's web view; without a display there is
// none, Init answers false and every other operation does nothing.
// Addresses and page text on the game's side are CP936 bytes; the page is
// read as UTF-16. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/math/BaseMatrix.h"
#include "library/luabind/luabind.h"
#include "platform/WebView.h"

namespace vexel::engine {
class CDlgBase;
}

class CWebBrowser {
public:
    // Longest address Navigate keeps, in bytes.
    static constexpr size_t kMaxAddress = 255;
    // Form-hash buffer: at most this many characters are kept.
    static constexpr size_t kMaxFormHash = 63;

    explicit CWebBrowser(vexel::engine::CDlgBase* owner);
    ~CWebBrowser();
    CWebBrowser(const CWebBrowser&) = delete;
    CWebBrowser& operator=(const CWebBrowser&) = delete;

    // Makes the window (hidden) over the render window at the rectangle
    // (x, y, width, height). False when it exists already or the page
    // cannot start.
    bool Init(const vexel::math::ivec4& rect);
    // With a window: moves and sizes it and lays the page out again.
    void Move(const vexel::math::ivec4& rect);
    // With a window: shows it with the keyboard focus, or hides it and gives
    // the focus back to the render window.
    void Show(bool show);
    // The window exists and is shown.
    bool IsShow() const;

    // Loads the address (CP936), cut to kMaxAddress bytes at a character
    // boundary.
    void Navigate(const char* address);
    // Posts the urlencoded form text to the address; the answer becomes the
    // page. The form is not written anywhere else.
    void PostData(const char* form, const char* address);
    // The body's inner HTML as CP936 bytes (empty without a page or body);
    // valid until the next call.
    const char* GetBody();
    const std::u16string& bodyText() const { return m_pageWide; }

    // The first span of class "avataonline" holds a cite with a link whose
    // text is exactly the name.
    bool isLoggedIn(const std::u16string& name);
    // Clears the page's cookie text, then clicks the first element whose
    // outer text is exactly the text. True when one was clicked.
    bool clickText(const std::u16string& text);
    // Keeps the text after "formhash=" up to the next double quote of the
    // last body read; nothing happens when either marker is missing.
    void readFormHash();
    const std::u16string& formHash() const { return m_formHash; }

    // A key or right-button message from the page: Escape while the render
    // window does not have the focus hides the owner. Always true.
    bool TranslateKey(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
    // The messages the page never gets: Control+N, right-button up and
    // right-button double click.
    static bool swallowsInput(uint32_t message, platform::WPARAM wParam, bool control);

    // The index of the first element of the walk with the tag (any case),
    // and the class and id when given (not empty, any case); -1 when none.
    static int32_t findElement(const std::vector<platform::WebElement>& elements, const char* tag,
                               const char* className, const char* id);
    // The link text of a logged-in span's inner HTML: after "<cite><a"
    // (any case) and the next ">", up to the next "<". False when a piece
    // is missing.
    static bool loggedInName(const std::u16string& innerHtml, std::u16string& name);
    // The form hash in a body text (see readFormHash), at most kMaxFormHash
    // characters. False when a marker is missing.
    static bool formHashOf(const std::u16string& body, std::u16string& hash);

    platform::HWND hostWindow() const;
    platform::WebView* view() const { return m_view.get(); }
    vexel::engine::CDlgBase* owner() const { return m_owner; }

    // The window the browser sits on and gives the focus back to.
    static platform::HWND renderWindow();
    // Tests without the game's view name the window to use (0: the view's).
    static void setRenderWindowForTesting(platform::HWND window);

    // x, y, width, height; x is 1 until Init.
    vexel::math::ivec4 _vRect;
    // A script value scripts may keep here; never called.
    luabind::object _OnDocumentComplete;

private:
    vexel::engine::CDlgBase* m_owner = nullptr;
    std::unique_ptr<platform::WebView> m_view;
    std::u16string m_pageWide;
    std::string m_page;
    std::u16string m_formHash;
};
