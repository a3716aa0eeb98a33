// The web view on an X display (DISPLAY, else an Xvfb the test starts): it
// hangs on the parent's top-level window at the child's place and follows
// moves; its page runs and answers; keys reach the input hook once; loads in
// quick succession end on the newest.
#include <gtest/gtest.h>

#include "platform/WebView.h"
#include "platform/Window.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

void pump() {
    Msg m;
    while (peekMessage(m, 0, 0, 0, PM_REMOVE)) dispatchMessage(m);
}

TEST(WebView, HangsOnTheTopLevelWindowAtTheChildsPlaceAndFollowsMoves) {
    FERRO_REQUIRE_DISPLAY();
    ASSERT_TRUE(selectWindowBackend(WindowBackend::X11));
    ASSERT_TRUE(registerClass(WindowClass{"WebViewTop", 0, &defWindowProc}));
    const HWND top = createWindow(0, "WebViewTop", "web view test", WS_OVERLAPPED | WS_VISIBLE, 40, 30, 400, 300, 0);
    ASSERT_NE(top, 0u);
    {
        std::unique_ptr<WebView> view = WebView::create(top, Rect{20, 10, 220, 110});
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(getParent(view->window()), top);
        EXPECT_EQ(getClassName(view->window()), "Edit");
        EXPECT_FALSE(view->visible());
        view->show(true);
        EXPECT_TRUE(view->visible());

        // The page's place on the screen: the top-level window's client
        // origin plus the child's offset, at the child's size.
        auto expected = [&](const Rect& child) {
            Point origin;
            clientToScreen(top, origin);
            return Rect{origin.x + child.left, origin.y + child.top, origin.x + child.right, origin.y + child.bottom};
        };
        for (const Rect& child : {Rect{20, 10, 220, 110}, Rect{50, 60, 350, 260}}) {
            view->move(child);
            Rect place;
            bool embedded = false;
            const Rect want = expected(child);
            EXPECT_TRUE(ferro::test::eventually([&] {
                pump();
                return view->screenPlaceForTesting(place, embedded) && place.left == want.left &&
                       place.top == want.top && place.width() == want.width() && place.height() == want.height();
            })) << place.left << "," << place.top << " " << place.width() << "x" << place.height();
            EXPECT_TRUE(embedded);
        }

        ASSERT_TRUE(view->navigate("data:text/html,<body><p id=a>one</p><p class=B>two</p></body>"));
        std::string answer;
        EXPECT_TRUE(ferro::test::eventually([&] {
            pump();
            return !view->loading() && view->runScriptForTesting("document.getElementById('a') ? 'yes' : 'no'", answer) &&
                   answer == "yes";
        }));
        std::vector<WebElement> elements;
        ASSERT_TRUE(view->elements(elements));
        std::vector<std::string> tags;
        for (const WebElement& e : elements) tags.push_back(e.tag);
        EXPECT_EQ(tags, (std::vector<std::string>{"HTML", "HEAD", "BODY", "P", "P"}));
        EXPECT_EQ(elements[3].id, "a");
        EXPECT_EQ(elements[4].className, "B");
        EXPECT_EQ(elements[4].outerText, u"two");
        std::u16string body;
        ASSERT_TRUE(view->bodyHtml(body));
        EXPECT_EQ(body, u"<p id=\"a\">one</p><p class=\"B\">two</p>");
        EXPECT_FALSE(view->click(99));

        // A key the page does not take comes back from WebKit once more; the
        // hook sees each press once. Its answer to a script comes after the
        // page's answer to the key, so the return has come in by then.
        std::vector<WPARAM> keys;
        view->setInputHook([&](const WebInputEvent& event) {
            if (event.message == WM_KEYDOWN) keys.push_back(event.wParam);
            return event.wParam == 'N';
        });
        EXPECT_FALSE(view->pressKeyForTesting('A', false));
        EXPECT_TRUE(view->pressKeyForTesting('N', true));
        EXPECT_FALSE(view->pressKeyForTesting('A', false));
        ASSERT_TRUE(view->runScriptForTesting("document.title", answer));
        for (int i = 0; i < 20; ++i) pump();
        EXPECT_EQ(keys, (std::vector<WPARAM>{'A', 'N', 'A'}));

        // Loads asked for within one turn of the loop end on the newest.
        ASSERT_TRUE(view->navigate("data:text/html,<title>first</title>"));
        ASSERT_TRUE(view->navigate("data:text/html,<title>second</title>"));
        EXPECT_TRUE(ferro::test::eventually([&] {
            pump();
            return !view->loading() && view->runScriptForTesting("document.title", answer) && answer == "second";
        })) << answer;
        view->show(false);
        EXPECT_FALSE(view->visible());
    }
    // The parent may go first: the page leaves its X window before the
    // server destroys it (an error there would end the process).
    const HWND second = createWindow(0, "WebViewTop", "web view test", WS_OVERLAPPED | WS_VISIBLE, 40, 30, 400, 300, 0);
    ASSERT_NE(second, 0u);
    std::unique_ptr<WebView> orphan = WebView::create(second, Rect{10, 10, 110, 110});
    ASSERT_NE(orphan, nullptr);
    orphan->show(true);
    const HWND host = orphan->window();
    EXPECT_TRUE(destroyWindow(second));
    EXPECT_FALSE(isWindow(host));
    Rect place;
    bool embedded = true;
    EXPECT_TRUE(orphan->screenPlaceForTesting(place, embedded));
    EXPECT_FALSE(embedded);
    for (int i = 0; i < 20; ++i) pump();
    orphan.reset();
    for (int i = 0; i < 20; ++i) pump();

    EXPECT_TRUE(destroyWindow(top));
    EXPECT_TRUE(unregisterClass("WebViewTop"));
}

}  // namespace
