// A video shown by the application object on a headless OpenGL window, its
// media back end scripted: the finished callback runs once whether the
// video is skipped by a key or ends by itself, and a video that cannot
// start calls it at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/app/MyView.h"
#include "glrender/device/RenderGL.h"
#include "kernel/KernelServer.h"
#include "kernel/ObjectFactory.h"
#include "platform/Window.h"
#include "kernel/KernelApi.h"
#include "platform/HostFiles.h"
#include "platform/MediaFake.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace {

int g_finished = 0;
void finished() { ++g_finished; }

class MyViewVideo : public ::testing::Test {
protected:
    void SetUp() override {
        vexel::kernel::l3Kernel_CreateDirectory("/video");  // kept from an earlier case
        ASSERT_TRUE(vexel::kernel::l3Kernel_Mount("/video", vexel::kernel::kMountHostFolder,
                                                  folder_.path().string().c_str()));
        folder_.write("intro.ogv", "not decoded by the scripted back end");
        hostPath_ = platform::fullPath((folder_.path() / "intro.ogv").string());
        platform::media::setBackendForTesting(&media_);
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless) ||
                    platform::activeWindowBackend() == platform::WindowBackend::Headless);
        vexel::kernel::l3ObjectFactory::install(vexel::kernel::l3Kernel_GetServer()->getFactory());
        vexel::glrender::RegisterRenderClasses();
        vexel::glrender::useDirect3D9 = false;
        g_finished = 0;
        // Not made by the factory, so its reference count cannot free it:
        // the fixture owns it.
        view_ = std::make_unique<MyView>();
        ASSERT_TRUE(view_->initGfx(64, 48, 32, 24, 8, 0, "video", 0, 0));
    }
    void TearDown() override {
        if (view_ != nullptr) {
            if (view_->isVideoPlaying()) view_->VideoStop();
            view_->Shutdown();
            view_.reset();
        }
        platform::media::setBackendForTesting(nullptr);
        vexel::kernel::l3Kernel_Unmount("/video");
    }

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

}  // namespace
