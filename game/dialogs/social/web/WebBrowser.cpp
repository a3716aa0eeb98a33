/*
 * Wraps one platform web view and turns the game's CP936 addresses and rectangles into what the
 * view expects. Init must succeed first; until then the other operations find no view and return
 * early. Page checks fetch a fresh list of elements on each call, while the form hash is taken
 * from the text saved by GetBody, so GetBody has to run before readFormHash. Input from the page
 * passes through a hook that may hide the owner and then decides whether the page gets the
 * message.
 */
#include "game/dialogs/social/web/WebBrowser.h"

#include "engine/gui/dlg/DlgBase.h"
#include "game/app/MyView.h"
#include "glrender/window/IRenderWindow.h"
#include "platform/Text.h"

#include <algorithm>

namespace {

using platform::CodePage;
using platform::Unmappable;

platform::HWND g_renderWindowForTesting = 0;

constexpr uint32_t kVkEscape = 0x1B;
constexpr uint32_t kVkN = 78;

// Folds ASCII letters only; other characters, such as those of a Chinese name, compare exactly.
char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// Position of the ASCII needle in the text ignoring the case of letters.
size_t findIgnoringCase(const std::u16string& text, std::u16string_view needle, size_t from) {
    if (needle.size() > text.size()) return std::u16string::npos;
    for (size_t i = from; i + needle.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && lowerAscii(text[i + k]) == lowerAscii(needle[k])) ++k;
        if (k == needle.size()) return i;
    }
    return std::u16string::npos;
}

bool equalIgnoringCase(const std::string& a, const char* b) { return platform::equalsIgnoreAsciiCase(a, b); }

// Converts position and size to edges: (10, 20, 300, 200) becomes left 10, top 20, right 310,
// bottom 220.
platform::Rect rectOf(const vexel::math::ivec4& r) { return platform::Rect{r[0], r[1], r[0] + r[2], r[1] + r[3]}; }

}  // namespace

// The owner is kept as a plain pointer and not owned; it must outlive the browser for as long as
// Escape can reach TranslateKey.
CWebBrowser::CWebBrowser(vexel::engine::CDlgBase* owner) : m_owner(owner) {}

CWebBrowser::~CWebBrowser() = default;

platform::HWND CWebBrowser::renderWindow() {
    if (g_renderWindowForTesting != 0) return g_renderWindowForTesting;
    vexel::glrender::IRenderWindow* window = theView().getWindow();
    return window != nullptr ? window->GetHWND() : 0;
}

void CWebBrowser::setRenderWindowForTesting(platform::HWND window) { g_renderWindowForTesting = window; }

platform::HWND CWebBrowser::hostWindow() const { return m_view ? m_view->window() : 0; }

bool CWebBrowser::Init(const vexel::math::ivec4& rect) {
    if (m_view) return false;
    _vRect = rect;
    m_view = platform::WebView::create(renderWindow(), rectOf(rect));
    if (!m_view) return false;
    // The hook captures this, which works because the view belongs to this object and copying is
    // deleted. TranslateKey runs first and its result is ignored; swallowsInput alone decides what
    // is withheld from the page.
    m_view->setInputHook([this](const platform::WebInputEvent& event) {
        TranslateKey(event.message, event.wParam, event.lParam);
        return swallowsInput(event.message, event.wParam, event.control);
    });
    m_view->show(false);
    return true;
}

void CWebBrowser::Move(const vexel::math::ivec4& rect) {
    if (!m_view) return;
    _vRect = rect;
    m_view->move(rectOf(rect));
}

void CWebBrowser::Show(bool show) {
    if (!m_view) return;
    m_view->show(show);
    // The keyboard focus follows visibility; without handing it back on hiding, key presses would
    // not return to the game window.
    platform::setFocus(show ? m_view->window() : renderWindow());
}

bool CWebBrowser::IsShow() const { return m_view && m_view->visible(); }

void CWebBrowser::Navigate(const char* address) {
    if (!m_view || address == nullptr) return;
    std::string text(address);
    if (text.size() > kMaxAddress) {
        // Cut before a lead byte whose trail byte would be lost.
        size_t keep = 0;
        // Walks whole characters from the start, since a CP936 trail byte cannot be recognised on
        // its own. With 254 ASCII bytes followed by a two-byte character, the next step would
        // reach 256, so the cut falls at 254.
        while (keep < kMaxAddress) {
            const size_t step = platform::isCp936LeadByte(uint8_t(text[keep])) ? 2 : 1;
            if (keep + step > kMaxAddress) break;
            keep += step;
        }
        text.resize(keep);
    }
    const auto utf8 = platform::convertText(text, CodePage::Cp936, CodePage::Utf8, Unmappable::Replace);
    if (utf8) m_view->navigate(*utf8);
}

void CWebBrowser::PostData(const char* form, const char* address) {
    if (!m_view || form == nullptr || address == nullptr) return;
    const auto utf8 = platform::convertText(address, CodePage::Cp936, CodePage::Utf8, Unmappable::Replace);
    // Only the address is converted; the form is passed on as given and must already be
    // urlencoded.
    if (utf8) m_view->postForm(*utf8, form);
}

const char* CWebBrowser::GetBody() {
    m_pageWide.clear();
    if (m_view) m_view->bodyHtml(m_pageWide);
    // Both forms are stored: the UTF-16 text serves readFormHash and bodyText, and m_page owns the
    // bytes behind the returned pointer.
    m_page = platform::fromUtf16(m_pageWide, CodePage::Cp936, Unmappable::Replace).value_or(std::string());
    return m_page.c_str();
}

int32_t CWebBrowser::findElement(const std::vector<platform::WebElement>& elements, const char* tag,
                                 const char* className, const char* id) {
    for (size_t i = 0; i < elements.size(); ++i) {
        const platform::WebElement& e = elements[i];
        // A null tag matches nothing, whereas a null class or id means that it is not compared.
        if (tag == nullptr || !equalIgnoringCase(e.tag, tag)) continue;
        if (className != nullptr && (e.className.empty() || !equalIgnoringCase(e.className, className))) continue;
        if (id != nullptr && (e.id.empty() || !equalIgnoringCase(e.id, id))) continue;
        return int32_t(i);
    }
    return -1;
}

bool CWebBrowser::loggedInName(const std::u16string& innerHtml, std::u16string& name) {
    name.clear();
    // The page's serialiser may write tags in either case.
    const size_t cite = findIgnoringCase(innerHtml, u"<CITE><A", 0);
    if (cite == std::u16string::npos) return false;
    // The 8 is the length of "<CITE><A", so the search skips the link's attributes. In <cite><a
    // href="x">Bob</a> the bracket is found at 17 and the next "<" at 21, which gives the three
    // characters "Bob".
    const size_t open = innerHtml.find(u'>', cite + 8);
    if (open == std::u16string::npos) return false;
    const size_t close = innerHtml.find(u'<', open + 1);
    if (close == std::u16string::npos) return false;
    name = innerHtml.substr(open + 1, close - open - 1);
    return true;
}

bool CWebBrowser::isLoggedIn(const std::u16string& name) {
    std::vector<platform::WebElement> elements;
    if (!m_view || !m_view->elements(elements)) return false;
    const int32_t span = findElement(elements, "SPAN", "avataonline", nullptr);
    if (span < 0) return false;
    std::u16string shown;
    // Only the first matching span is examined, and the name is compared with case respected.
    return loggedInName(elements[size_t(span)].innerHtml, shown) && shown == name;
}

bool CWebBrowser::clickText(const std::u16string& text) {
    if (!m_view) return false;
    // Runs before the search, so the cookie is set even when no element matches and the result is
    // false.
    m_view->setCookie(u"");
    std::vector<platform::WebElement> elements;
    if (!m_view->elements(elements)) return false;
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].outerText == text) return m_view->click(i);
    return false;
}

bool CWebBrowser::formHashOf(const std::u16string& body, std::u16string& hash) {
    hash.clear();
    const size_t marker = body.find(u"formhash=");
    if (marker == std::u16string::npos) return false;
    // The 9 is the length of "formhash=". For formhash=1a2b3c4d" the start is 9 and the quote 17,
    // giving eight characters; longer values are cut to kMaxFormHash.
    const size_t start = marker + 9;
    const size_t quote = body.find(u'"', start);
    if (quote == std::u16string::npos) return false;
    hash = body.substr(start, std::min(quote - start, kMaxFormHash));
    return true;
}

void CWebBrowser::readFormHash() {
    std::u16string hash;
    // Goes through a local because formHashOf clears its output first; a page without a hash thus
    // leaves the last one in place.
    if (formHashOf(m_pageWide, hash)) m_formHash = hash;
}

bool CWebBrowser::swallowsInput(uint32_t message, platform::WPARAM wParam, bool control) {
    return (message == platform::WM_KEYDOWN && wParam == kVkN && control) || message == platform::WM_RBUTTONUP ||
           message == platform::WM_RBUTTONDBLCLK;
}

bool CWebBrowser::TranslateKey(uint32_t message, platform::WPARAM wParam, platform::LPARAM) {
    if (message == platform::WM_KEYDOWN && wParam == kVkEscape && platform::getFocus() != renderWindow() &&
        m_owner != nullptr)
        m_owner->Show(false, true);
    return true;
}
