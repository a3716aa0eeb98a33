// The Direct3D 9 render window, opened through the display opener on the
// headless backend: hosted inside a launcher window, its size messages
// driving the device, the copy-data message, and the main loop.
#include <gtest/gtest.h>

#include <vector>

#include "RenderTestSupport.h"
#include "glrender/d3d9/ID3D9Device.h"
#include "glrender/device/RenderGL.h"
#include "glrender/window/ID3D9Window.h"
#include "platform/D3D9.h"

using namespace vexel::glrender;
using namespace platform;

namespace {

std::vector<uint32_t> g_hostMessages;

LRESULT launcherProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    g_hostMessages.push_back(message);
    return defWindowProc(hwnd, message, wParam, lParam);
}

struct Recorded {
    std::vector<uint32_t> preTranslated;
    int idle = 0;
    int resize = 0;
    IRenderWindow* window = nullptr;
};

int32_t onPreTrans(vexel::kernel::Signaler*, void* argument, void* context, uint32_t) {
    static_cast<Recorded*>(context)->preTranslated.push_back(static_cast<PreTransMsgArgs*>(argument)->message);
    return 1;
}

int32_t onIdle(vexel::kernel::Signaler*, void*, void* context, uint32_t) {
    auto* recorded = static_cast<Recorded*>(context);
    if (++recorded->idle == 3) recorded->window->Quit(42);
    return 1;
}

int32_t onResize(vexel::kernel::Signaler*, void*, void* context, uint32_t) {
    ++static_cast<Recorded*>(context)->resize;
    return 1;
}

class D3D9WindowTest : public ferro::test::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        useDirect3D9 = true;
        g_hostMessages.clear();
        WindowClass launcher;
        launcher.name = "d3d9_launcher_test";
        launcher.proc = launcherProc;
        registerClass(launcher);
        render.reset(dynamic_cast<l3RenderGL*>(factory.createObject("l3RenderGL")));
        ASSERT_TRUE(render);
    }
    void TearDown() override {
        render.reset();
        if (isWindow(host)) destroyWindow(host);
        unregisterClass("d3d9_launcher_test");
        RenderTest::TearDown();
    }
    ID3D9Window* window() { return dynamic_cast<ID3D9Window*>(render->GetWindow().get()); }
    ID3D9Device* device() { return dynamic_cast<ID3D9Device*>(render->GetDevice().get()); }
    const D3DSURFACE_DESC& backBuffer() { return device()->GetCoreDevice().GetBackBufferDesc(); }

    vexel::utils::AutoRef<l3RenderGL> render;
    HWND host = 0;
    Recorded recorded;
};

TEST_F(D3D9WindowTest, HostedWindowFillsTheHostFollowsItAndForwardsCopyData) {
    host = createWindow(0, "d3d9_launcher_test", "launcher", WS_POPUP, 10, 10, 300, 200, 0);
    ASSERT_NE(host, 0u);
    ferro::test::RenderLogCapture log;
    ASSERT_TRUE(render->OpenDisplay(0, 0, 32, 24, 8, 0, nullptr, false, &host));
    ID3D9Window* w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(getParent(w->GetHWND()), host);
    EXPECT_EQ(w->GetMessageTarget(), host);
    EXPECT_EQ(log.count("[render window] 300, 200, create\r\n"), 1);
    EXPECT_EQ(backBuffer().Width, 300u);
    EXPECT_EQ(backBuffer().Height, 200u);
    // A hosted window cannot be reset.
    EXPECT_FALSE(w->Reset(640, 480, 32, 0, 0, 0));

    // The host grows: the render window and the back buffer follow.
    ASSERT_TRUE(moveWindow(host, 10, 10, 400, 250, false));
    Rect client;
    ASSERT_TRUE(getClientRect(w->GetHWND(), client));
    EXPECT_EQ(client.width(), 400);
    EXPECT_EQ(client.height(), 250);
    EXPECT_EQ(backBuffer().Width, 400u);
    EXPECT_EQ(backBuffer().Height, 250u);
    // The host's own procedure still sees its messages.
    EXPECT_NE(std::find(g_hostMessages.begin(), g_hostMessages.end(), WM_SIZE), g_hostMessages.end());

    // The launcher talks through sent WM_COPYDATA, which never reaches a loop.
    w->connect("pre_trans_msg", onPreTrans, &recorded, 0);
    char text[] = "hello";
    CopyDataStruct data{};
    data.cbData = sizeof text;
    data.lpData = text;
    sendMessage(w->GetHWND(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    EXPECT_EQ(recorded.preTranslated, std::vector<uint32_t>{WM_COPYDATA});

    // Closing gives the host its procedure back.
    render->CloseDisplay();
    g_hostMessages.clear();
    sendMessage(host, WM_USER, 0, 0);
    EXPECT_EQ(g_hostMessages, std::vector<uint32_t>{WM_USER});
    EXPECT_EQ(liveD3D9DevicesForTesting(), 0u);
}

TEST_F(D3D9WindowTest, MinimisingDoesNotResetAndRestoringResizes) {
    ASSERT_TRUE(render->OpenDisplay(320, 240, 32, 24, 8, DISPLAY_RESIZABLE, nullptr, false, nullptr));
    ID3D9Window* w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(backBuffer().Width, 320u);
    sendMessage(w->GetHWND(), WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_EQ(backBuffer().Width, 320u);
    // Back from the minimised state at a new size.
    Rect rect{0, 0, 400, 300};
    adjustWindowRect(rect, uint32_t(getWindowLong(w->GetHWND(), GWL_STYLE)), false);
    ASSERT_TRUE(moveWindow(w->GetHWND(), 0, 0, rect.width(), rect.height(), false));
    EXPECT_EQ(backBuffer().Width, 400u);
    EXPECT_EQ(backBuffer().Height, 300u);
    int32_t x = 0, y = 0, width = 0, height = 0;
    device()->GetViewport(x, y, width, height);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    // The device took the viewport (it lies inside the new back buffer) and
    // the window's viewport fields hold it from the top.
    D3DVIEWPORT9 viewport{};
    ASSERT_EQ(device()->GetD3DDevice()->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.Y, 0u);
    EXPECT_EQ(viewport.Height, 300u);
    EXPECT_EQ(w->GetParams().y, 0);
    EXPECT_EQ(w->GetParams().height, 300);
}

TEST_F(D3D9WindowTest, MainLoopIdlesOnlyWithADeviceAndQuitClosesEverything) {
    ASSERT_TRUE(render->OpenDisplay(64, 48, 32, 24, 8, 0, nullptr, false, nullptr));
    ID3D9Window* w = window();
    ASSERT_NE(w, nullptr);
    recorded.window = w;
    w->connect("idle", onIdle, &recorded, 0);
    w->connect("resize", onResize, &recorded, 0);
    EXPECT_EQ(w->MainLoop(), 42);
    EXPECT_EQ(recorded.idle, 3);
    EXPECT_FALSE(w->IsOpened());
    EXPECT_EQ(device()->GetD3DDevice(), nullptr);
    EXPECT_EQ(w->MainLoop(), -1);
}

TEST_F(D3D9WindowTest, FullScreenResetAndExclusiveToggleSwitchTheDisplayAndComeBack) {
    const DisplayMode desktop = desktopMode();
    ASSERT_TRUE(render->OpenDisplay(320, 240, 32, 24, 8, 0, nullptr, false, nullptr));
    ID3D9Window* w = window();
    ASSERT_NE(w, nullptr);
    CD3D9CoreDevice& core = device()->GetCoreDevice();

    // The window's own full screen: a display mode of the request, the
    // window over it, the device still windowed on a back buffer that size.
    ASSERT_TRUE(w->Reset(640, 480, 32, 0, 0, DISPLAY_FULLSCREEN));
    EXPECT_TRUE(w->GetInfo()->fullscreen);
    EXPECT_EQ(desktopMode().width, 640u);
    EXPECT_EQ(desktopMode().height, 480u);
    EXPECT_TRUE(core.IsWindowed());
    EXPECT_EQ(backBuffer().Width, 640u);
    EXPECT_EQ(backBuffer().Height, 480u);
    // Back to a window: the desktop mode returns.
    ASSERT_TRUE(w->Reset(400, 300, 32, 0, 0, 0));
    EXPECT_FALSE(w->GetInfo()->fullscreen);
    EXPECT_EQ(desktopMode().width, desktop.width);
    EXPECT_EQ(backBuffer().Width, 400u);
    EXPECT_EQ(backBuffer().Height, 300u);

    // Exclusive full screen is the device's: a re-made device on the mode
    // nearest the request, the display switched by the device.
    ASSERT_TRUE(w->Reset(800, 600, 32, 0, 0, DISPLAY_EXCLUSIVE));
    ASSERT_NE(core.GetSettings(), nullptr);
    EXPECT_FALSE(core.IsWindowed());
    EXPECT_EQ(backBuffer().Width, 800u);
    EXPECT_EQ(backBuffer().Height, 600u);
    EXPECT_EQ(desktopMode().width, 800u);
    EXPECT_TRUE(core.IsReady());
    // Any other reset leaves exclusive full screen first.
    ASSERT_TRUE(w->Reset(320, 240, 32, 0, 0, 0));
    EXPECT_TRUE(core.IsWindowed());
    EXPECT_EQ(desktopMode().width, desktop.width);
    EXPECT_EQ(backBuffer().Width, 320u);
    EXPECT_EQ(backBuffer().Height, 240u);
    EXPECT_TRUE(core.IsReady());
}

TEST_F(D3D9WindowTest, ReadColorBufferGivesTheShownFrameAndTheViewportReachesTheWindow) {
    ASSERT_TRUE(render->OpenDisplay(32, 16, 32, 24, 8, 0, nullptr, false, nullptr));
    ID3D9Device* d = device();
    ID3D9Window* w = window();
    ASSERT_NE(d, nullptr);
    d->SetClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    d->Clear(true, true, false);
    // The engine counts the viewport from the bottom: this is the top-left
    // 8 x 4 corner, which the window records from the top.
    d->SetViewport(0, 12, 8, 4);
    EXPECT_EQ(w->GetParams().x, 0);
    EXPECT_EQ(w->GetParams().y, 0);
    EXPECT_EQ(w->GetParams().width, 8);
    EXPECT_EQ(w->GetParams().height, 4);
    d->SetClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    d->Clear(true, false, false);
    d->SwapBuffers();

    std::vector<uint8_t> rgba(32 * 16 * 4);
    ASSERT_TRUE(d->ReadColorBuffer(0, 0, 32, 16, 4, 0, rgba.data()));
    auto pixel = [&](const std::vector<uint8_t>& data, int32_t width, int32_t x, int32_t y) {
        const uint8_t* p = &data[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    EXPECT_EQ(pixel(rgba, 32, 0, 0), 0x0000FFFFu);  // rows top first
    EXPECT_EQ(pixel(rgba, 32, 7, 3), 0x0000FFFFu);
    EXPECT_EQ(pixel(rgba, 32, 8, 0), 0xFF0000FFu);
    EXPECT_EQ(pixel(rgba, 32, 31, 15), 0xFF0000FFu);
    // A rectangle of its own, counted like the viewport.
    std::vector<uint8_t> corner(8 * 4 * 4);
    ASSERT_TRUE(d->ReadColorBuffer(0, 12, 8, 4, 4, 0, corner.data()));
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(pixel(corner, 8, x, y), 0x0000FFFFu) << x << "," << y;
    }

    ferro::test::RenderLogCapture log;
    EXPECT_FALSE(d->ReadColorBuffer(0, 0, 32, 16, 2, 0, rgba.data()));
    EXPECT_EQ(log.count("ID3D9Device::ReadColorBuffer, Only support 32-bits RGBA format\n"), 1);
    EXPECT_FALSE(d->ReadColorBuffer(30, 0, 4, 4, 4, 0, corner.data()));  // past the right edge
    EXPECT_EQ(log.count("[ID3D9Device::ReadColorBuffer] Invalid arguments: 30, 0, 4, 4.\n"), 1);
    EXPECT_FALSE(d->ReadDepthBuffer(0, 0, 1, 1, 0, rgba.data()));
    EXPECT_FALSE(d->ReadStencilBuffer(0, 0, 1, 1, 0, rgba.data()));
    EXPECT_EQ(log.count("ID3D9Device::ReadStencilBuffer, No implement\n"), 1);
}

TEST_F(D3D9WindowTest, OpenRefusesContradictoryParameters) {
    ferro::test::RenderLogCapture log;
    vexel::utils::AutoRef<ID3D9Window> w(dynamic_cast<ID3D9Window*>(factory.createObject("ID3D9Window")));
    ASSERT_TRUE(w);
    DisplayParams params;
    params.width = 64;
    params.height = 48;
    params.fullscreenExclusive = true;
    params.resizable = true;
    EXPECT_FALSE(w->Open(nullptr, params, false, nullptr));
    EXPECT_EQ(log.count("[ID3D9Window::Open] Window couldn't be both fullscreen_exclusive and resizable.\n"), 1);
    params.fullscreenExclusive = false;
    params.naked = true;
    EXPECT_FALSE(w->Open(nullptr, params, false, nullptr));
    EXPECT_EQ(log.count("[ID3D9Window::Open] Window couldn't be both naked and resizable.\n"), 1);
    const HWND bad = 0x7FFFFFF0u;
    params.naked = false;
    params.resizable = false;
    EXPECT_FALSE(w->Open(nullptr, params, false, &bad));
    EXPECT_EQ(log.count("[CreateRenderWindow] Invalid window handle: 0x7FFFFFF0.\n"), 1);
    EXPECT_FALSE(w->IsOpened());
}

}  // namespace

// The read-back keeps its copy of the screen between reads: each read
// gives the frame shown then, not what an earlier read left in the copy.
TEST_F(D3D9WindowTest, EveryReadColorBufferGivesTheFrameShownThen) {
    ASSERT_TRUE(render->OpenDisplay(32, 16, 32, 24, 8, 0, nullptr, false, nullptr));
    ID3D9Device* d = device();
    ASSERT_NE(d, nullptr);
    struct Frame {
        float r, g, b;
        uint32_t rgba;
    };
    const Frame frames[] = {{1, 0, 0, 0xFF0000FFu}, {0, 1, 0, 0x00FF00FFu}, {0, 0, 1, 0x0000FFFFu}, {1, 1, 0, 0xFFFF00FFu}};
    for (const Frame& f : frames) {
        d->SetClearColor(f.r, f.g, f.b, 1.0f);
        d->Clear(true, true, false);
        d->SwapBuffers();
        std::vector<uint8_t> rgba(32 * 16 * 4);
        ASSERT_TRUE(d->ReadColorBuffer(0, 0, 32, 16, 4, 0, rgba.data()));
        for (size_t at : {size_t(0), rgba.size() - 4}) {
            const uint32_t got = uint32_t(rgba[at]) << 24 | uint32_t(rgba[at + 1]) << 16 | uint32_t(rgba[at + 2]) << 8 |
                                 rgba[at + 3];
            EXPECT_EQ(got, f.rgba) << std::hex << f.rgba << " at byte " << std::dec << at;
        }
    }
}
