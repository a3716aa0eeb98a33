// Draws and types on an X display: DISPLAY, else an Xvfb the test starts.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/GLContext.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

bool g_painted = false;
LRESULT paintProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) g_painted = true;
    return defWindowProc(hwnd, message, wParam, lParam);
}

TEST(X11Window, MapsPaintsAndDrawsThroughGLX) {
    FERRO_REQUIRE_DISPLAY();
    ASSERT_TRUE(selectWindowBackend(WindowBackend::X11));
    ASSERT_EQ(activeWindowBackend(), WindowBackend::X11);
    g_painted = false;
    ASSERT_TRUE(registerClass(WindowClass{"X11Paint", CS_OWNDC, &paintProc}));
    HWND hwnd = createWindow(0, "X11Paint", "x11 test", 0x06CA0000, 10, 10, 120, 90, 0);
    ASSERT_NE(hwnd, 0u);
    showWindow(hwnd, SW_SHOW);
    Msg m;
    for (int i = 0; i < 200 && !g_painted; ++i) {
        waitMessage(10);
        while (peekMessage(m, 0, 0, 0, PM_REMOVE)) dispatchMessage(m);
    }
    EXPECT_TRUE(g_painted);

    HDC hdc = getDC(hwnd);
    PixelFormatDescriptor pfd;
    pfd.dwFlags = PFD_SUPPORT_OPENGL | PFD_DRAW_TO_WINDOW | PFD_DOUBLEBUFFER;
    pfd.cColorBits = 32;
    pfd.cDepthBits = 24;
    ASSERT_TRUE(setPixelFormat(hdc, choosePixelFormat(hdc, &pfd), &pfd));
    HGLRC context = createContext(hdc);
    ASSERT_NE(context, 0u);
    ASSERT_TRUE(makeCurrent(hdc, context));
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint8_t> rgba;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(readFrame(rgba, w, h));
    Rect client;
    getClientRect(hwnd, client);
    EXPECT_EQ(w, client.width());
    EXPECT_EQ(h, client.height());
    ASSERT_FALSE(rgba.empty());
    EXPECT_EQ(rgba[1], 255);
    EXPECT_TRUE(swapBuffers(hdc));
    EXPECT_NE(std::string(glExtensionsString()), "");
    makeCurrent(0, 0);
    deleteContext(context);
    EXPECT_TRUE(destroyWindow(hwnd));
    EXPECT_TRUE(unregisterClass("X11Paint"));
}

std::vector<std::pair<uint32_t, WPARAM>> g_keys;
LRESULT keyProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR) g_keys.emplace_back(message, wParam);
    return defWindowProc(hwnd, message, wParam, lParam);
}

// Keys pressed on the X server reach the window through the input method:
// what it commits comes as CP936 WM_CHAR bytes, lead byte first, and a key
// that has a virtual key gives its ASCII character once.
TEST(X11Window, TypedCharactersArriveAsCp936CharacterMessages) {
    FERRO_REQUIRE_DISPLAY();
    ASSERT_TRUE(selectWindowBackend(WindowBackend::X11));
    resetInputState();
    ASSERT_TRUE(registerClass(WindowClass{"X11Keys", 0, &keyProc}));
    HWND hwnd = createWindow(0, "X11Keys", "keys", 0x06CA0000, 10, 10, 120, 90, 0);
    ASSERT_NE(hwnd, 0u);
    showWindow(hwnd, SW_SHOW);
    using Messages = std::vector<std::pair<uint32_t, WPARAM>>;
    struct Case {
        char32_t character;
        Messages want;
    };
    const Case cases[] = {
        {U'\u4F60', {{WM_CHAR, 0xC4}, {WM_CHAR, 0xE3}}},      // no virtual key: the committed text alone
        {U'a', {{WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYUP, 'A'}}},
        {U'\u00E9', {{WM_CHAR, 0xA8}, {WM_CHAR, 0xA6}}},      // a Latin-1 symbol, a CP936 pinyin letter
        {U'\U0001F600', {{WM_CHAR, '?'}}},                    // outside CP936
        {U'\u4E2D', {{WM_CHAR, 0xD6}, {WM_CHAR, 0xD0}}},      // the same key code given another symbol
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.character));
        g_keys.clear();
        ASSERT_TRUE(typeCharacterForTesting(hwnd, c.character));
        // The hook returns once the server has sent the key events, so one
        // pass over the queue takes them all.
        Msg m;
        while (peekMessage(m, 0, 0, 0, PM_REMOVE)) {
            translateMessage(m);
            dispatchMessage(m);
        }
        EXPECT_EQ(g_keys, c.want);
    }
    EXPECT_TRUE(destroyWindow(hwnd));
    EXPECT_FALSE(typeCharacterForTesting(hwnd, U'a')) << "a window that is gone";
    unregisterClass("X11Keys");
}

// The X server holds both icons as _NET_WM_ICON: the big one first, each as
// width, height and its 0xAARRGGBB pixels; an empty icon leaves the other.
TEST(X11Window, IconsReachTheXServerAsTheWindowManagerIconProperty) {
    FERRO_REQUIRE_DISPLAY();
    ASSERT_TRUE(selectWindowBackend(WindowBackend::X11));
    ASSERT_TRUE(registerClass(WindowClass{"X11Icon", 0, &defWindowProc}));
    HWND hwnd = createWindow(0, "X11Icon", "icon test", 0x06CA0000, 10, 10, 64, 48, 0);
    ASSERT_NE(hwnd, 0u);
    ASSERT_TRUE(setWindowIcon(hwnd, ICON_SMALL, WindowIcon{1, 1, {0xff00ff00u}}));
    ASSERT_TRUE(setWindowIcon(hwnd, ICON_BIG, WindowIcon{2, 1, {0xffff0000u, 0x7f0000ffu}}));
    std::vector<uint32_t> values;
    ASSERT_TRUE(nativeWindowIconForTesting(hwnd, values));
    EXPECT_EQ(values, (std::vector<uint32_t>{2, 1, 0xffff0000u, 0x7f0000ffu, 1, 1, 0xff00ff00u}));
    ASSERT_TRUE(setWindowIcon(hwnd, ICON_BIG, WindowIcon{}));
    ASSERT_TRUE(nativeWindowIconForTesting(hwnd, values));
    EXPECT_EQ(values, (std::vector<uint32_t>{1, 1, 0xff00ff00u}));
    EXPECT_TRUE(destroyWindow(hwnd));
    EXPECT_TRUE(unregisterClass("X11Icon"));
}

}  // namespace
