// The display on an X server: DISPLAY, else an Xvfb the test starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "RenderTestSupport.h"
#include "glrender/device/RenderGL.h"
#include "kernel/objects/ScriptInterface.h"
#include "support/TestSupport.h"

using namespace vexel::glrender;

namespace {

TEST(DisplayX11, FrameIsDrawnThroughGLX) {
    FERRO_REQUIRE_DISPLAY();
    // The backend is picked before OpenDisplay, because that call creates the window and its
    // context.
    ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::X11));
    vexel::kernel::l3ObjectFactory factory;
    vexel::kernel::l3ObjectFactory::install(&factory);
    RegisterRenderClasses();
    // This flag is global and outlives the test, so it is cleared for the OpenGL path here and set
    // to true again at the end.
    useDirect3D9 = false;
    {
        // The inner block ends both AutoRefs before destroyAll runs and before the factory is
        // uninstalled, so no reference is dropped after the factory has gone.
        vexel::utils::AutoRef<l3RenderGL> render(dynamic_cast<l3RenderGL*>(factory.createObject("l3RenderGL")));
        ASSERT_TRUE(render->OpenDisplay(96, 64, 32, 24, 8, 0, "x11 display", true, nullptr));
        vexel::utils::AutoRef<IRenderDevice> device = render->GetDevice();
        device->BeginScene();
        device->SetClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        device->Clear(true, true, true);
        device->EndScene();
        // One byte for each of four channels: 96 * 64 * 4 = 24576 bytes.
        std::vector<uint8_t> pixels(96 * 64 * 4);
        ASSERT_TRUE(device->ReadColorBuffer(0, 0, 96, 64, 0, READTYPE_UINT8, pixels.data()));
        EXPECT_EQ(pixels[0], 255);
        EXPECT_EQ(pixels[1], 0);
        EXPECT_EQ(pixels[2], 255);
        device->SwapBuffers();
        EXPECT_EQ(device->GetFrameCount(), 1);
        render->CloseDisplay();
    }
    factory.destroyAll();
    vexel::kernel::l3ObjectFactory::install(nullptr);
    useDirect3D9 = true;
}

}  // namespace
