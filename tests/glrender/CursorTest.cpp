// The software cursor on a real device: a textured cursor drawn when the
// frame is presented, with its hot spot under the mouse; cursor images,
// including ones whose load fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "basic/image/Image.h"
#include "basic/image/ImageCodec.h"
#include "basic/image/PixelFormat.h"
#include "glrender/d3d9/ID3D9Device.h"
#include "glrender/device/RenderGL.h"
#include "glrender/texture/ITexture.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "kernel/server/Resource.h"
#include "platform/D3D9.h"
#include "support/TestSupport.h"
#include "vfs/FileSystem.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"

namespace {

using namespace vexel::glrender;
using vexel::utils::AutoRef;

constexpr int32_t kWidth = 128, kHeight = 96;
constexpr int32_t kCursor = 32;
// Columns from here on are fully transparent.
constexpr int32_t kOpaqueColumns = 24;

// Each texel tells where it is: red and green from its column and row, in
// the red-first bytes of engine format 0 on both devices.
std::vector<uint8_t> cursorPixels() {
    std::vector<uint8_t> p(size_t(kCursor * kCursor * 4));
    for (int32_t y = 0; y < kCursor; ++y) {
        for (int32_t x = 0; x < kCursor; ++x) {
            uint8_t* t = &p[size_t(y * kCursor + x) * 4];
            t[0] = uint8_t(x * 8);
            t[1] = uint8_t(y * 8);
            t[2] = 200;
            t[3] = x < kOpaqueColumns ? 255 : 0;
        }
    }
    return p;
}

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << c.r << "," << c.g << "," << c.b; }

// The kernel server's factory rather than the base's own: textures and
// texture maps are made through the kernel's object functions.
class CursorTest : public ferro::test::RenderTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        resetPlatform();
        vexel::kernel::installMainFileSystem();
        server = vexel::kernel::l3Kernel_GetServer();
        vexel::kernel::l3ObjectFactory::install(server->getFactory());
        vexel::kernel::l3VFS* fs = server->getFileSystem();
        ASSERT_NE(fs, nullptr);
        ASSERT_TRUE(fs->CreateDirectory("/game"));
        ASSERT_TRUE(fs->MountVFS("/game", vexel::kernel::kMountHostFolder, dir.path().string().c_str()));
        RegisterRenderClasses();
        vexel::basic::RegisterImageClasses();
        useDirect3D9 = GetParam();
        render.reset(dynamic_cast<l3RenderGL*>(server->getFactory()->createObject("l3RenderGL")));
        ASSERT_TRUE(render->OpenDisplay(kWidth, kHeight, 32, 24, 8, 0, "cursor test", true, nullptr));
        device = render->GetDevice().get();
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        if (render) render->CloseDisplay();
        render.reset();
        vexel::kernel::stopResourceLoading();
        vexel::kernel::l3Resource_clearCache();
        if (vexel::kernel::l3ObjectFactory* objects = server->getFactory()) objects->destroyAll();
        vexel::kernel::l3Kernel_Finalize();
        platform::Msg msg;
        while (platform::peekMessage(msg, 0, 0, 0, platform::PM_REMOVE)) {
        }
        resetPlatform();
        useDirect3D9 = true;
    }

    // One frame: cleared to dark grey, presented with whatever cursor is set.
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
    // The presented pixel at a client position (top row first).
    Rgb at(int32_t x, int32_t y) const {
        const uint8_t* p = &frame[size_t(y * kWidth + x) * 4];
        return {p[0], p[1], p[2]};
    }
    static Rgb texel(int32_t x, int32_t y) { return {x * 8, y * 8, 200}; }
    static constexpr Rgb kBackground{0, 0, 40};

    ITexture* cursorTexture() {
        const std::vector<uint8_t> pixels = cursorPixels();
        return device->AllocateTexture("cursor", pixels.data(), kCursor, kCursor, 1, 0,
                                       TEXFLAG_TEX2D | TEXFLAG_NOMIPMAP);
    }

    ferro::test::TempDir dir;
    vexel::kernel::l3KernelServer* server = nullptr;
    AutoRef<l3RenderGL> render;
    IRenderDevice* device = nullptr;
    std::vector<uint8_t> frame;
};

TEST_P(CursorTest, TexturedCursorIsDrawnWithItsHotSpotUnderTheMouse) {
    ITexture* texture = cursorTexture();
    ASSERT_NE(texture, nullptr);
    constexpr int32_t hx = 8, hy = 4, mx = 50, my = 40;
    ASSERT_TRUE(device->SetCursor(texture, hx, hy));
    EXPECT_TRUE(device->IsCursorShown());
    device->GetWindow()->SetCursorPos(mx, my);
    ASSERT_NO_FATAL_FAILURE(presentFrame());

    // The hot spot's texel sits under the mouse; the image runs right and down.
    EXPECT_EQ(at(mx, my), texel(hx, hy));
    const int32_t left = mx - hx, top = my - hy;
    EXPECT_EQ(at(left, top), texel(0, 0));
    EXPECT_EQ(at(left + kOpaqueColumns - 1, top + kCursor - 1), texel(kOpaqueColumns - 1, kCursor - 1));
    EXPECT_EQ(at(left + 5, top + 17), texel(5, 17));
    // Transparent texels blend to the frame; nothing is drawn outside.
    EXPECT_EQ(at(left + kOpaqueColumns, top), kBackground);
    EXPECT_EQ(at(left + kCursor - 1, top + kCursor - 1), kBackground);
    EXPECT_EQ(at(left - 1, top), kBackground);
    EXPECT_EQ(at(left, top - 1), kBackground);
    EXPECT_EQ(at(left, top + kCursor), kBackground);

    // The cursor follows the mouse; a new hot spot moves the image.
    device->GetWindow()->SetCursorPos(100, 70);
    ASSERT_TRUE(device->SetCursor(texture, 0, 0));
    ASSERT_NO_FATAL_FAILURE(presentFrame());
    EXPECT_EQ(at(100, 70), texel(0, 0));
    EXPECT_EQ(at(mx, my), kBackground);

    // No cursor: the next frame has none.
    ASSERT_TRUE(device->SetCursor(nullptr, 0, 0));
    EXPECT_FALSE(device->IsCursorShown());
    ASSERT_NO_FATAL_FAILURE(presentFrame());
    EXPECT_EQ(at(100, 70), kBackground);
}

// A cursor image becomes the cursor texture; one whose load fails gives
// false without hanging and leaves the cursor as it was.
TEST_P(CursorTest, CursorImagesAndImagesThatFailToLoad) {
    AutoRef<vexel::basic::l3Image> image(vexel::kernel::l3Kernel_CreateObject("l3Image"));
    ASSERT_TRUE(image);
    const std::vector<uint8_t> pixels = cursorPixels();
    ASSERT_TRUE(image->Init(kCursor, kCursor, vexel::basic::RGBA8888,
                            pixels.data()));
    ASSERT_TRUE(device->SetCursorImage(image.get(), 0, 0));
    EXPECT_TRUE(device->IsCursorShown());
    device->GetWindow()->SetCursorPos(20, 30);
    ASSERT_NO_FATAL_FAILURE(presentFrame());
    EXPECT_EQ(at(20, 30), texel(0, 0));
    EXPECT_EQ(at(20 + 10, 30 + 3), texel(10, 3));
    // The texture lives on in the cursor after the image is gone.
    image.reset();
    ASSERT_NO_FATAL_FAILURE(presentFrame());
    EXPECT_EQ(at(20 + 10, 30 + 3), texel(10, 3));

    std::string broken(64, '\0');
    std::memcpy(broken.data(), "\x89PNG\r\n\x1a\n", 8);
    dir.write("broken.png", broken);
    dir.write("queued_broken.png", broken);
    const struct {
        const char* path;
        bool synchronous;
    } cases[] = {
        {"/game/missing.png", true},        // the open fails
        {"/game/broken.png", true},         // the read fails at once
        {"/game/queued_broken.png", false},  // the read fails on a loading thread
    };
    for (const auto& c : cases) {
        AutoRef<vexel::basic::l3Image> failing(
            dynamic_cast<vexel::basic::l3Image*>(vexel::kernel::l3Kernel_LoadResource("l3Image", c.path, true, 0,
                                                                                    c.synchronous)));
        ASSERT_TRUE(failing) << c.path;
        ferro::test::RenderLogCapture log;
        EXPECT_FALSE(device->SetCursorImage(failing.get(), 0, 0)) << c.path;
        EXPECT_EQ(log.count("[IRenderDevice::SetCursorImage] Image <"), 1) << c.path;
        // The cursor that was set stays.
        EXPECT_TRUE(device->IsCursorShown()) << c.path;
    }
}

// An adapter that offers a hardware cursor: the Direct3D 9 device hands the
// cursor image to the layer, and gives it again after a reset (the layer
// forgets it).
class HardwareCursorTest : public CursorTest {
protected:
    void SetUp() override {
        platform::D3D9AdapterDescription adapter;
        adapter.caps.CursorCaps = platform::D3DCURSORCAPS_COLOR;
        platform::setD3D9AdaptersForTesting({adapter});
        CursorTest::SetUp();
    }
    void TearDown() override {
        CursorTest::TearDown();
        platform::setD3D9AdaptersForTesting({});
    }
};

TEST_P(HardwareCursorTest, IsGivenBackToTheLayerAfterAReset) {
    auto* d3d9 = dynamic_cast<ID3D9Device*>(device);
    ASSERT_NE(d3d9, nullptr);
    ITexture* texture = cursorTexture();
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(device->SetCursor(texture, 3, 4));
    ASSERT_TRUE(d3d9->UsesHardwareCursor());
    platform::IDirect3DDevice9* layer = d3d9->GetD3DDevice();
    ASSERT_NE(layer, nullptr);
    // Lost at a present, then ready for a reset: the next frame resets the
    // layer, which hides its cursor, and the device shows it again.
    platform::setD3D9DeviceLossForTesting(layer, platform::D3D9LossState::Lost);
    ASSERT_TRUE(device->BeginScene());
    ASSERT_TRUE(device->EndScene());
    device->SwapBuffers();
    EXPECT_EQ(layer->TestCooperativeLevel(), platform::D3DERR_DEVICELOST);
    platform::setD3D9DeviceLossForTesting(layer, platform::D3D9LossState::NotReset);
    ASSERT_TRUE(device->BeginScene());
    ASSERT_TRUE(device->EndScene());
    EXPECT_EQ(layer->TestCooperativeLevel(), platform::D3D_OK);
    EXPECT_TRUE(d3d9->UsesHardwareCursor());
    EXPECT_EQ(layer->ShowCursor(1), 1);  // shown already
}

INSTANTIATE_TEST_SUITE_P(Direct3D9, HardwareCursorTest, ::testing::Values(true));

INSTANTIATE_TEST_SUITE_P(Devices, CursorTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Direct3D9" : "OpenGL");
                         });

}  // namespace
