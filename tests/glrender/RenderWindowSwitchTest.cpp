// Both render windows in one process: the OpenGL and the Direct3D 9 window
// each keep their own window class (the names differ only in case), so one
// opening or closing never takes the other's procedure or class away.
#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "glrender/window/ID3D9Window.h"
#include "glrender/window/IGLWindow.h"

using namespace vexel::glrender;
using namespace platform;

namespace {

int32_t countSignal(vexel::kernel::Signaler*, void*, void* context, uint32_t) {
    ++*static_cast<int*>(context);
    return 1;
}

class RenderWindowSwitchTest : public ferro::test::RenderTest {
protected:
    // Opens the display with the chosen device, checks the window is of its
    // own class, that a resize reaches the "resize" signal and, for the
    // Direct3D 9 window, that its own procedure offers a sent WM_COPYDATA
    // to "pre_trans_msg".
    void openResizeAndClose(bool direct3D9) {
        SCOPED_TRACE(direct3D9 ? "Direct3D 9" : "OpenGL");
        useDirect3D9 = direct3D9;
        vexel::utils::AutoRef<l3RenderGL> render(dynamic_cast<l3RenderGL*>(factory.createObject("l3RenderGL")));
        ASSERT_TRUE(render);
        ASSERT_TRUE(render->OpenDisplay(320, 240, 32, 24, 8, DISPLAY_RESIZABLE, nullptr, false, nullptr));
        IRenderWindow* window = render->GetWindow().get();
        ASSERT_NE(window, nullptr);
        if (direct3D9) {
            ASSERT_NE(dynamic_cast<ID3D9Window*>(window), nullptr);
        } else {
            ASSERT_NE(dynamic_cast<IGLWindow*>(window), nullptr);
        }
        const HWND hwnd = window->GetHWND();
        EXPECT_EQ(getClassName(hwnd), direct3D9 ? "Vexel_WCLASS" : "vexel_WCLASS");
        int resized = 0;
        window->connect("resize", countSignal, &resized, 0);
        Rect rect{0, 0, 400, 300};
        adjustWindowRect(rect, uint32_t(getWindowLong(hwnd, GWL_STYLE)), false);
        ASSERT_TRUE(moveWindow(hwnd, 0, 0, rect.width(), rect.height(), false));
        EXPECT_GE(resized, 1);
        EXPECT_EQ(window->GetParams().width, 400);
        EXPECT_EQ(window->GetParams().height, 300);
        if (direct3D9) {
            int offered = 0;
            window->connect("pre_trans_msg", countSignal, &offered, 0);
            char text[] = "hello";
            CopyDataStruct data{};
            data.cbData = sizeof text;
            data.lpData = text;
            sendMessage(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
            EXPECT_EQ(offered, 1);
        }
        render->CloseDisplay();
        EXPECT_FALSE(isWindow(hwnd));
    }
};

// One process on purpose: the fault only shows when both devices' windows
// are made one after the other.
TEST_F(RenderWindowSwitchTest, OpenGLThenDirect3D9ThenOpenGLAgain) {
    openResizeAndClose(false);
    openResizeAndClose(true);
    openResizeAndClose(false);
}

}  // namespace
