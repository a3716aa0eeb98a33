#pragma once
// Helpers of the render layer's tests: captured log lines, an installed
// object factory with the render classes, and headless windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "glrender/device/RenderGL.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/runtime/Logger.h"
#include "platform/Display.h"
#include "platform/GLContext.h"
#include "platform/Input.h"
#include "platform/Window.h"

namespace ferro::test {

// Keeps every log line while it lives.
class RenderLogCapture : public vexel::kernel::AppenderBase {
public:
    RenderLogCapture() { vexel::kernel::l3Kernel_GetLogger().addAppender(this, vexel::kernel::LOG_ALL, nullptr); }
    ~RenderLogCapture() { vexel::kernel::l3Kernel_GetLogger().removeAppender(this); }
    bool open(const char*) override { return true; }
    bool close() override { return true; }
    void write(const char* line) override { lines.emplace_back(line); }
    // Lines that contain the text.
    int count(const std::string& text) const {
        int n = 0;
        for (const auto& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    std::vector<std::string> lines;
};

// Headless windows, a factory with the render classes, and a clean input,
// display and GL test state before and after each test.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        resetPlatform();
        vexel::kernel::l3ObjectFactory::install(&factory);
        vexel::glrender::RegisterRenderClasses();
        vexel::glrender::useDirect3D9 = false;
    }
    void TearDown() override {
        factory.destroyAll();
        vexel::kernel::l3ObjectFactory::install(nullptr);
        platform::Msg msg;
        while (platform::peekMessage(msg, 0, 0, 0, platform::PM_REMOVE)) {
        }
        resetPlatform();
        vexel::glrender::useDirect3D9 = true;
    }
    static void resetPlatform() {
        platform::setExtensionTrimForTesting({});
        platform::setMissingEntryPointsForTesting({});
        platform::setPixelFormatsForTesting({});
        platform::resetInputState();
        platform::restoreDisplayMode();
    }

    vexel::kernel::l3ObjectFactory factory;
};

// The frame just drawn, bottom row first, four bytes a pixel (red first).
// The scene is ended first. The Direct3D 9 device reads the frame it shows,
// top row first: the frame is presented and its rows turned over.
template <class Pixel>
std::vector<Pixel> readFrameBottomUp(vexel::glrender::IRenderDevice& device, int32_t width, int32_t height) {
    static_assert(sizeof(Pixel) == 4, "four bytes a pixel");
    EXPECT_TRUE(device.EndScene());
    std::vector<Pixel> pixels(size_t(width) * size_t(height));
    if (!vexel::glrender::useDirect3D9) {
        EXPECT_TRUE(device.ReadColorBuffer(0, 0, width, height, 0, vexel::glrender::READTYPE_UINT8, pixels.data()));
        return pixels;
    }
    device.SwapBuffers();
    std::vector<Pixel> topDown(pixels.size());
    EXPECT_TRUE(device.ReadColorBuffer(0, 0, width, height, 4, vexel::glrender::READTYPE_UINT8, topDown.data()));
    for (int32_t y = 0; y < height; ++y) {
        std::copy_n(&topDown[size_t(height - 1 - y) * size_t(width)], width, &pixels[size_t(y) * size_t(width)]);
    }
    return pixels;
}

}  // namespace ferro::test
