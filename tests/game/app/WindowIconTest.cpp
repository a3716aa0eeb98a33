// The client's built-in icon: decoded from the library into the pixels its
// drawing rule gives, and handed to a window as its small and big icon.
#include "game/app/WindowIcon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "basic/image/ImageCodec.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"

namespace {

// The icon's drawing: a white diamond in a sea-green disc, clear outside.
uint32_t expectedPixel(int32_t x, int32_t y) {
    const double dx = x - 15.5, dy = y - 15.5;
    if (std::fabs(dx) + std::fabs(dy) <= 7) return 0xffffffffu;
    if (dx * dx + dy * dy <= 14 * 14) return 0xff2e8b57u;
    return 0;
}

class ClientIcon : public ::testing::Test {
protected:
    void SetUp() override {
        vexel::kernel::l3ObjectFactory::install(vexel::kernel::l3Kernel_GetServer()->getFactory());
        vexel::basic::RegisterImageClasses();  // the PNG codec
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        static const bool registered = platform::registerClass(platform::WindowClass{"ClientIcon", 0, &platform::defWindowProc});
        ASSERT_TRUE(registered);
    }
};

TEST_F(ClientIcon, DecodesToItsDrawingAndBecomesBothIconsOfAWindow) {
    platform::WindowIcon icon;
    ASSERT_TRUE(loadClientIcon(icon));
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x)
            ASSERT_EQ(icon.argb[static_cast<size_t>(y * 32 + x)], expectedPixel(x, y)) << x << "," << y;

    const platform::HWND window = platform::createWindow(0, "ClientIcon", "client", platform::WS_POPUP, 0, 0, 64, 48, 0);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(setClientIcon(window));
    for (int kind : {platform::ICON_SMALL, platform::ICON_BIG}) {
        platform::WindowIcon given;
        ASSERT_TRUE(platform::getWindowIcon(window, kind, given));
        EXPECT_EQ(given.argb, icon.argb) << kind;
    }
    EXPECT_TRUE(platform::destroyWindow(window));
    EXPECT_FALSE(setClientIcon(window)) << "the window is gone";
}

}  // namespace
