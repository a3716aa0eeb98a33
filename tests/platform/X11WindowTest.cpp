// Draws on an X display: DISPLAY, else an Xvfb the test starts.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/GLContext.h"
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

}  // namespace
