#pragma once
// Helpers of the render layer's tests: captured log lines, an installed
// object factory with the render classes, and headless windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glrender/device/RenderGL.h"
#include "kernel/Logger.h"
#include "kernel/ObjectFactory.h"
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

}  // namespace ferro::test
