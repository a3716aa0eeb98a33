// A table cursor on a real device (headless OpenGL): the cursor's image
// from "icon.xml" is what the device draws over the frame, its hot spot
// under the mouse, its transparent pixels showing the frame through.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ConfigFolder.h"
#include "basic/image/ImageCodec.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/scene/files/EngineClasses.h"
#include "game/net/ClientNetIO.h"
#include "game/app/MyView.h"
#include "game/data/EffectRes.h"
#include "netio/NetioClasses.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderGL.h"
#include "glrender/texture/TextureRecord.h"
#include "glrender/window/IRenderWindow.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "kernel/objects/ObjectFactory.h"
#include "platform/GLContext.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "support/TestSupport.h"

namespace ferro::test {
namespace {

using namespace vexel::glrender;

constexpr int32_t kWidth = 128, kHeight = 96;
constexpr int32_t kCursor = 16;

struct CursorRgb {
    int r, g, b;
    bool operator==(const CursorRgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const CursorRgb& c) { return out << c.r << "," << c.g << "," << c.b; }

constexpr CursorRgb kBackground{0, 0, 40};
// The cursor image: three opaque quarters, the bottom right one clear.
constexpr CursorRgb kQuarters[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
std::optional<CursorRgb> cursorPixel(int32_t x, int32_t y) {
    const int32_t quarter = (y >= kCursor / 2 ? 2 : 0) + (x >= kCursor / 2 ? 1 : 0);
    if (quarter == 3) return std::nullopt;
    return kQuarters[quarter];
}

class IconCursor : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string magick = findProgram("convert");
        ASSERT_FALSE(magick.empty()) << "ImageMagick is missing: run scripts/install-deps.sh";
        const std::string image = (config.host().path() / "cursor.png").string();
        ASSERT_EQ(runProgram({magick, "-size", "16x16", "xc:none", "-fill", "#FF0000", "-draw", "rectangle 0,0 7,7",
                              "-fill", "#00FF00", "-draw", "rectangle 8,0 15,7", "-fill", "#0000FF", "-draw",
                              "rectangle 0,8 7,15", "PNG32:" + image}),
                  0);
        config.write("icon.xml", R"(<icons>
            <cursor type="0" file="/data/cursor.png"/>
            <cursor type="1" hotx="3" hoty="5" file="/data/cursor.png"/>
        </icons>)");

        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        platform::resetInputState();
        vexel::kernel::l3KernelServer* server = vexel::kernel::l3Kernel_GetServer();
        vexel::kernel::l3ObjectFactory::install(server->getFactory());
        RegisterRenderClasses();
        vexel::basic::RegisterImageClasses();
        wasDirect3D9_ = useDirect3D9;
        useDirect3D9 = false;
        render.reset(dynamic_cast<l3RenderGL*>(server->getFactory()->createObject("l3RenderGL")));
        ASSERT_TRUE(render);
        ASSERT_TRUE(render->OpenDisplay(kWidth, kHeight, 32, 24, 8, 0, "cursor", true, nullptr));
        device = render->GetDevice().get();
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(FindRenderDevice(), device);
    }
    void TearDown() override {
        icons.release();
        g_IconRes.release();
        if (render) render->CloseDisplay();
        render.reset();
        useDirect3D9 = wasDirect3D9_;
        platform::Msg msg;
        while (platform::peekMessage(msg, 0, 0, 0, platform::PM_REMOVE)) {
        }
        platform::resetInputState();
    }

    void presentFrame() {
        ASSERT_TRUE(device->BeginScene());
        device->SetClearColor(0.0f, 0.0f, 40.0f / 255.0f, 1.0f);
        device->Clear(true, true, true);
        ASSERT_TRUE(device->EndScene());
        device->SwapBuffers();
        int32_t w = 0, h = 0;
        ASSERT_TRUE(platform::readFrame(frame, w, h));
        ASSERT_EQ(w, kWidth);
        ASSERT_EQ(h, kHeight);
    }
    // The cursor's image around the mouse with the hot spot (hx, hy) under it.
    void expectCursorAt(int32_t mx, int32_t my, int32_t hx, int32_t hy) {
        for (int32_t y = -1; y <= kCursor; ++y) {
            for (int32_t x = -1; x <= kCursor; ++x) {
                const bool inside = x >= 0 && y >= 0 && x < kCursor && y < kCursor;
                const std::optional<CursorRgb> pixel = inside ? cursorPixel(x, y) : std::nullopt;
                EXPECT_EQ(at(mx - hx + x, my - hy + y), pixel.value_or(kBackground)) << "image pixel " << x << "," << y;
            }
        }
    }
    CursorRgb at(int32_t x, int32_t y) const {
        const uint8_t* p = &frame[size_t(y * kWidth + x) * 4];
        return {p[0], p[1], p[2]};
    }

    ConfigFolder config;
    CIconRes icons;
    vexel::utils::AutoRef<l3RenderGL> render;
    IRenderDevice* device = nullptr;
    std::vector<uint8_t> frame;
    bool wasDirect3D9_ = true;
};

TEST_F(IconCursor, TheTableCursorIsDrawnFromItsImageWithItsHotSpotUnderTheMouse) {
    constexpr int32_t mx = 50, my = 40, hx = 3, hy = 5;
    ASSERT_TRUE(icons.SetCursor(1));
    EXPECT_EQ(icons.currentCursor(), 1);
    EXPECT_TRUE(device->IsCursorShown());
    device->GetWindow()->SetCursorPos(mx, my);
    ASSERT_NO_FATAL_FAILURE(presentFrame());
    // Every pixel of the cursor's square and a border of one around it.
    expectCursorAt(mx, my, hx, hy);
    // The same type again changes nothing; the image stays the cursor.
    EXPECT_TRUE(icons.SetCursor(1));
    ASSERT_NO_FATAL_FAILURE(presentFrame());
    EXPECT_EQ(at(mx, my), *cursorPixel(hx, hy));
}

class CursorView : public MyView {
public:
    void moveCursor(int32_t x, int32_t y, bool overGui) {
        mouseX_ = x;
        mouseY_ = y;
        mouseOverGui_ = overGui;
    }

protected:
    void sleepFrame(uint32_t) override {}
};

// The view sets the default cursor (type 1) once the device is there, and
// again when the mouse moves over the GUI outside the world.
TEST_F(IconCursor, TheViewSetsTheDefaultCursorAfterTheDeviceAndOverTheGui) {
    vexel::engine::registerEngineClasses();
    vexel::netio::registerNetioClasses();
    config.write("guistyle.xml", "<guistyles/>");
    screenState() = kScreenLogin;
    ASSERT_TRUE(g_IconRes.SetCursor(0));
    ASSERT_EQ(g_IconRes.currentCursor(), 0);
    {
        CursorView view;
        ASSERT_TRUE(view.initScene());
        ASSERT_TRUE(view.initAfterDevice());
        EXPECT_EQ(g_IconRes.currentCursor(), 1);
        device->GetWindow()->SetCursorPos(60, 30);
        ASSERT_NO_FATAL_FAILURE(presentFrame());
        expectCursorAt(60, 30, 3, 5);

        ASSERT_TRUE(g_IconRes.SetCursor(0));
        view.moveCursor(10, 10, false);
        view.OnIdle();
        EXPECT_EQ(g_IconRes.currentCursor(), 0) << "off the GUI the screen owns the cursor";
        view.moveCursor(12, 10, true);
        view.OnIdle();
        EXPECT_EQ(g_IconRes.currentCursor(), 1);
        // The device is the fixture's, not the view's: the view's clear
        // would let the cursor's texture go while this device holds it.
        device->ForgetCursorResources();
        view.Shutdown();
    }
    CClientNetIO_M::GetInstance().Release();
    vexel::engine::GUIManager::deleteInstance();
}

}  // namespace
}  // namespace ferro::test
