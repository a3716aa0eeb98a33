// A video shown by the application object on a headless window, its media
// back end scripted: the finished callback runs once whether the video is
// skipped by a key or ends by itself, a video that cannot start calls it at
// once, and every game frame shows the newest video frame on both devices.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/app/MyView.h"
#include "glrender/device/RenderGL.h"
#include "kernel/server/KernelServer.h"
#include "kernel/objects/ObjectFactory.h"
#include "platform/GLContext.h"
#include "platform/Window.h"
#include "kernel/server/KernelApi.h"
#include "platform/HostFiles.h"
#include "platform/MediaFake.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace {

int g_finished = 0;
void finished() { ++g_finished; }

// An application object on a headless OpenGL window of 64 x 48; the
// counter of finished callbacks starts at 0. Not made by the factory, so
// its reference count cannot free it: the caller owns it.
std::unique_ptr<MyView> headlessView(bool direct3d9 = false) {
    if (!platform::selectWindowBackend(platform::WindowBackend::Headless) &&
        platform::activeWindowBackend() != platform::WindowBackend::Headless)
        return nullptr;
    vexel::kernel::l3ObjectFactory::install(vexel::kernel::l3Kernel_GetServer()->getFactory());
    vexel::glrender::RegisterRenderClasses();
    vexel::glrender::useDirect3D9 = direct3d9;
    g_finished = 0;
    auto view = std::make_unique<MyView>();
    if (!view->initGfx(64, 48, 32, 24, 8, 0, "video", 0, 0)) return nullptr;
    return view;
}

class MyViewVideo : public ::testing::Test {
protected:
    virtual bool direct3d9() const { return false; }
    void SetUp() override {
        wasDirect3D9_ = vexel::glrender::useDirect3D9;
        vexel::kernel::l3Kernel_CreateDirectory("/video");  // kept from an earlier case
        ASSERT_TRUE(vexel::kernel::l3Kernel_Mount("/video", vexel::kernel::kMountHostFolder,
                                                  folder_.path().string().c_str()));
        folder_.write("intro.ogv", "not decoded by the scripted back end");
        hostPath_ = platform::fullPath((folder_.path() / "intro.ogv").string());
        platform::media::setBackendForTesting(&media_);
        view_ = headlessView(direct3d9());
        ASSERT_NE(view_, nullptr);
    }
    void TearDown() override {
        if (view_ != nullptr) {
            if (view_->isVideoPlaying()) view_->VideoStop();
            view_->Shutdown();
            view_.reset();
        }
        platform::media::setBackendForTesting(nullptr);
        vexel::kernel::l3Kernel_Unmount("/video");
        vexel::glrender::useDirect3D9 = wasDirect3D9_;
    }

    bool wasDirect3D9_ = true;
    ferro::test::TempDir folder_;
    std::string hostPath_;
    platform::media::FakeMediaBackend media_;
    std::unique_ptr<MyView> view_;
};

TEST_F(MyViewVideo, TheFinishedCallbackRunsOnceHoweverTheVideoEnds) {
    // Skipped with Enter.
    ASSERT_TRUE(view_->VideoPlay("/video/intro.ogv", &finished, true, false));
    EXPECT_FALSE(view_->VideoPlay("/video/intro.ogv", &finished, true, false)) << "one video at a time";
    view_->OnIdle();
    EXPECT_EQ(g_finished, 0);
    view_->OnKeyUp(7);  // Space: not pausable here
    EXPECT_TRUE(view_->isVideoPlaying());
    view_->OnKeyUp(4);
    EXPECT_FALSE(view_->isVideoPlaying());
    EXPECT_EQ(g_finished, 1);

    // Not skippable: Escape does nothing; the video's own end runs the
    // callback too.
    ASSERT_TRUE(view_->VideoPlay("/video/intro.ogv", &finished, false, false));
    view_->OnKeyUp(6);
    EXPECT_TRUE(view_->isVideoPlaying());
    ASSERT_TRUE(media_.finish(hostPath_));
    view_->OnIdle();
    EXPECT_FALSE(view_->isVideoPlaying());
    EXPECT_EQ(g_finished, 2);
    view_->OnIdle();
    EXPECT_EQ(g_finished, 2);
}

TEST_F(MyViewVideo, AVideoThatCannotStartCallsItsCallbackAtOnce) {
    media_.refuse(hostPath_);
    EXPECT_FALSE(view_->VideoPlay("/video/intro.ogv", &finished, true, true));
    EXPECT_EQ(g_finished, 1);
    EXPECT_FALSE(view_->isVideoPlaying());
}

class MyViewVideoFrames : public MyViewVideo, public ::testing::WithParamInterface<bool> {
protected:
    bool direct3d9() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Devices, MyViewVideoFrames, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Direct3D9" : "OpenGL");
                         });

TEST_P(MyViewVideoFrames, EveryGameFrameShowsTheNewestVideoFrame) {
    // 4 x 4 frames of four 2 x 2 quadrants, stretched over the 64 x 48
    // window: each quadrant's colour fills a quarter of it.
    using Rgb = std::array<uint8_t, 3>;
    auto quadrants = [](const Rgb (&colours)[4]) {
        std::vector<uint8_t> rgba;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                const Rgb& c = colours[(y / 2) * 2 + x / 2];
                rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
            }
        }
        return rgba;
    };
    auto shows = [&](const Rgb (&colours)[4]) {
        std::vector<uint8_t> frame;
        int32_t w = 0, h = 0;
        if (!platform::readFrame(frame, w, h) || w != 64 || h != 48) return ::testing::AssertionFailure() << "no frame";
        // The centres of the quarters, top row first.
        const int centres[4][2] = {{16, 12}, {48, 12}, {16, 36}, {48, 36}};
        for (int i = 0; i < 4; ++i) {
            const uint8_t* p = &frame[size_t(centres[i][1] * 64 + centres[i][0]) * 4];
            for (int c = 0; c < 3; ++c) {
                if (std::abs(int(p[c]) - int(colours[i][c])) > 2)
                    return ::testing::AssertionFailure() << "quarter " << i << " reads " << int(p[0]) << ","
                                                         << int(p[1]) << "," << int(p[2]);
            }
        }
        return ::testing::AssertionSuccess();
    };
    const Rgb first[4] = {{{200, 30, 30}}, {{30, 200, 30}}, {{30, 30, 200}}, {{230, 230, 40}}};
    const Rgb second[4] = {{{30, 30, 200}}, {{230, 230, 40}}, {{200, 30, 30}}, {{30, 200, 30}}};
    ASSERT_TRUE(view_->VideoPlay("/video/intro.ogv", &finished, true, false));
    media_.setFrame(hostPath_, 4, 4, quadrants(first));
    view_->OnIdle();
    EXPECT_TRUE(shows(first));
    media_.setFrame(hostPath_, 4, 4, quadrants(second));
    view_->OnIdle();
    EXPECT_TRUE(shows(second));
}

// The sample game's opening video, made by the sample script with
// GStreamer's tools, on the real media back end.
class SampleOpeningVideo : public ::testing::Test {
protected:
    void SetUp() override {
        vexel::kernel::l3Kernel_CreateDirectory("/data");
        ASSERT_TRUE(vexel::kernel::l3Kernel_Mount("/data", vexel::kernel::kMountHostFolder, site_.c_str()));
    }
    void TearDown() override { vexel::kernel::l3Kernel_Unmount("/data"); }

    // Reads the pipeline's events until the end of the stream or an error;
    // false when neither comes within the limit.
    static bool playToEnd(platform::media::Pipeline& pipeline, int32_t& last) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            int32_t code = 0;
            while (pipeline.nextEvent(&code) == platform::media::kResultOk) {
                last = code;
                if (code == platform::media::kEventComplete || code == platform::media::kEventErrorAbort) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    const std::string site_ = std::string(FERRO_SAMPLE_FOLDER) + "/site";
};

TEST_F(SampleOpeningVideo, DecodesToColourBarsAndEnds) {
    platform::media::OpenOptions options;
    options.kind = platform::media::Kind::Video;
    options.clockSync = false;
    auto pipeline = platform::media::openPipeline(site_ + "/video/begin.mpg", options);
    ASSERT_NE(pipeline, nullptr);
    ASSERT_TRUE(pipeline->run());
    int32_t last = 0;
    ASSERT_TRUE(playToEnd(*pipeline, last));
    EXPECT_EQ(last, platform::media::kEventComplete);
    platform::media::VideoFrame frame;
    ASSERT_TRUE(pipeline->takeFrame(frame));
    ASSERT_EQ(frame.width, 64);
    ASSERT_EQ(frame.height, 48);
    EXPECT_GT(frame.serial, 0u);
    // The script's colour bars: seven equal bars across the top two thirds,
    // white, yellow, cyan, green, magenta, red, blue, each read at its centre
    // 10 rows down. Which channels are lit tells them apart, whatever level
    // the encoding and the colour range leave them at.
    const bool lit[7][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}};
    for (int bar = 0; bar < 7; ++bar) {
        const int x = (2 * bar + 1) * 64 / 14, y = 10;
        const uint8_t* px = frame.rgba.data() + (static_cast<size_t>(y) * 64 + static_cast<size_t>(x)) * 4;
        for (int c = 0; c < 3; ++c) {
            if (lit[bar][c])
                EXPECT_GT(px[c], 160) << "bar " << bar << " channel " << c;
            else
                EXPECT_LT(px[c], 64) << "bar " << bar << " channel " << c;
        }
    }
}

TEST_F(SampleOpeningVideo, TheApplicationPlaysItToItsEndAndCallsBackOnce) {
    auto view = headlessView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->VideoPlay("/data/video/begin.mpg", &finished, true, false));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (view->isVideoPlaying() && std::chrono::steady_clock::now() < deadline) {
        view->OnIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(view->isVideoPlaying());
    EXPECT_EQ(g_finished, 1);
    view->Shutdown();
}

}  // namespace
