// The video player on the real GStreamer back end, drawn headless in a test
// window on the OpenGL device: a red Theora video repainted into its
// destination rectangle and read back, the end detected by both polls, the
// fallback file, refused paths with their log line, pause and resume, the
// music paused even when silenced, and nothing kept after a failed start.
#include "basic/media/VideoPlayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "MediaTestSupport.h"
#include "basic/media/BGMusic.h"
#include "glrender/RenderTestSupport.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/window/IRenderWindow.h"
#include "platform/Text.h"

using vexel::engine::BGMusic;
using vexel::engine::VideoPlayer;
using namespace vexel::glrender;

namespace {

constexpr int kSize = 64;

class VideoPlayerTest : public ferro::test::RenderTest {
protected:
    void SetUp() override {
        vexel::kernel::l3Kernel_GetLogger();
        // The kernel server (made by the first tree call) installs its own
        // object factory: the render test's factory must come after it.
        ASSERT_TRUE(vexel::kernel::l3Kernel_CreateDirectory("/data"));
        ASSERT_TRUE(vexel::kernel::l3Kernel_Mount("/data", vexel::kernel::kMountHostFolder,
                                                  folder.path().string().c_str()));
        RenderTest::SetUp();
        render.reset(dynamic_cast<l3RenderGL*>(factory.createObject("l3RenderGL")));
        ASSERT_TRUE(render->OpenDisplay(kSize, kSize, 32, 24, 8, 0, "video test", true, nullptr));
        device = render->GetDevice().get();
        window = render->GetWindow().get();
        ASSERT_NE(device, nullptr);
        ASSERT_NE(window, nullptr);
        std::string error;
        ASSERT_TRUE(platform::createFolder((folder.path() / "video").string()));
        ASSERT_TRUE(mediatest::makeTheora(file("video/red.ogv"), "red", 32, 24, 25, &error)) << error;
    }
    void TearDown() override {
        player.stop();
        render.reset();
        RenderTest::TearDown();
        vexel::kernel::l3Kernel_Finalize();
    }
    std::string file(const std::string& name) const { return (folder.path() / name).string(); }

    // One frame of the application while a video plays: clear, repaint.
    void frame() {
        device->BeginScene();
        device->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        device->Clear(true, true, false);
        player.repaint(window);
        device->EndScene();
    }
    std::vector<uint8_t> readBack() {
        std::vector<uint8_t> pixels(kSize * kSize * 4, 0);
        EXPECT_TRUE(device->ReadColorBuffer(0, 0, kSize, kSize, 0, READTYPE_UINT8, pixels.data()));
        return pixels;
    }
    static bool near(const uint8_t* p, int r, int g, int b) {
        return std::abs(p[0] - r) <= 8 && std::abs(p[1] - g) <= 8 && std::abs(p[2] - b) <= 8;
    }

    ferro::test::TempDir folder;
    vexel::utils::AutoRef<l3RenderGL> render;
    IRenderDevice* device = nullptr;
    IRenderWindow* window = nullptr;
    VideoPlayer player;
    mediatest::LogLines log;
};

TEST_F(VideoPlayerTest, ARedVideoIsDrawnInsideItsRectangleOnly) {
    ASSERT_TRUE(player.play("/data/video/red.ogv", window)) << log.all();
    // The rectangle is symmetric, so it reads the same from either edge.
    player.setVideoPosition(16, 16, 48, 48);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ferro::test::eventually([&] {
        frame();
        pixels = readBack();
        return near(&pixels[(32 * kSize + 32) * 4], 255, 0, 0);
    })) << "centre " << int(pixels[(32 * kSize + 32) * 4]) << "," << int(pixels[(32 * kSize + 32) * 4 + 1]);
    int wrong = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const bool inside = x >= 16 && x < 48 && y >= 16 && y < 48;
            const uint8_t* p = &pixels[(y * kSize + x) * 4];
            if (inside ? !near(p, 255, 0, 0) : !near(p, 0, 0, 0)) {
                if (++wrong <= 3) ADD_FAILURE() << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // Without a video, a repaint draws nothing.
    player.stop();
    frame();
    pixels = readBack();
    EXPECT_TRUE(near(&pixels[(32 * kSize + 32) * 4], 0, 0, 0));
}

TEST_F(VideoPlayerTest, TheEndStopsTheVideoThroughEitherPoll) {
    ASSERT_TRUE(player.play("/data/video/red.ogv", window));
    bool playing = true;
    int32_t result = 0;
    ASSERT_TRUE(ferro::test::eventually([&] {
        result = player.pollEvents(&playing);
        return !playing;
    }));
    EXPECT_FALSE(player.hasGraph());
    EXPECT_EQ(result, platform::media::kResultNoEvent);
    EXPECT_EQ(player.pollEvents(&playing), platform::media::kResultNoEvent);

    // checkEnd with no flag at all.
    ASSERT_TRUE(player.play("/data/video/red.ogv", window));
    ASSERT_TRUE(ferro::test::eventually([&] {
        player.checkEnd(nullptr);
        return !player.hasGraph();
    }));
}

TEST_F(VideoPlayerTest, MissingFilesFallBackAndBadPathsAreLogged) {
    // Without the fallback file: refused, and nothing is kept.
    EXPECT_FALSE(player.play("/data/video/none.ogv", window));
    EXPECT_FALSE(player.hasGraph());
    EXPECT_FALSE(player.play(nullptr, window));
    EXPECT_FALSE(player.play("/data/video/red.ogv", nullptr));
    EXPECT_FALSE(player.hasGraph());

    // The fallback holds Theora: the back end goes by content.
    ASSERT_TRUE(platform::copyFile(file("video/red.ogv"), file("video/x.mpeg")));
    EXPECT_TRUE(player.play("/data/video/none.ogv", window));
    EXPECT_TRUE(player.hasGraph());
    player.stop();

    // A relative path logs the line in code page 936 and falls back too.
    EXPECT_TRUE(player.play("video/red.ogv", window));
    const std::string expected = platform::convertText("[VideoPlayer::pathConv]: 路径无效 video/red.ogv\r\n",
                                                       platform::CodePage::Utf8, platform::CodePage::Cp936)
                                     .value();
    EXPECT_EQ(log.count(expected), 1) << log.all();
    player.stop();
    EXPECT_EQ(player.pathConv("/data/video/"), nullptr);
    EXPECT_EQ(log.count("[VideoPlayer::pathConv]: "), 2);
    const char16_t* wide = player.pathConv("/data/video/red.ogv");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(platform::fromUtf16(wide, platform::CodePage::Utf8).value(), file("video/red.ogv"));
}

TEST_F(VideoPlayerTest, MusicIsForcePausedEvenWhenSilenced) {
    BGMusic* music = BGMusic::getInstance();
    music->setSilent(true);
    {
        vexel::kernel::LockGuard lock(*music);
        music->messages.clear();
    }
    ASSERT_TRUE(player.play("/data/video/red.ogv", window));
    vexel::kernel::LockGuard lock(*music);
    ASSERT_EQ(music->messages.size(), 1u);
    EXPECT_EQ(music->messages.front(), vexel::engine::MusicPlayer::kPause);
}

TEST_F(VideoPlayerTest, PauseAndResumeDriveThePipelineAndFramesComeFromIt) {
    EXPECT_FALSE(player.pause());
    EXPECT_FALSE(player.resume());
    platform::media::FakeMediaBackend fake;
    platform::media::setBackendForTesting(&fake);
    const std::string path = file("video/red.ogv");
    ASSERT_TRUE(player.play("/data/video/red.ogv", window));
    EXPECT_TRUE(player.pause());
    EXPECT_TRUE(player.resume());
    // A 4 x 4 frame from the scripted back end, green above and blue below,
    // fills the window the right way up; the newest frame wins.
    fake.setFrame(path, 2, 2, std::vector<uint8_t>(16, 0));
    std::vector<uint8_t> rgba(4 * 4 * 4, 255);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = &rgba[(y * 4 + x) * 4];
            p[0] = 0;
            p[1] = y < 2 ? 255 : 0;
            p[2] = y < 2 ? 0 : 255;
        }
    }
    fake.setFrame(path, 4, 4, rgba);
    frame();
    std::vector<uint8_t> pixels = readBack();
    // Read back from the bottom row up.
    EXPECT_TRUE(near(&pixels[((kSize - 4) * kSize + 32) * 4], 0, 255, 0));
    EXPECT_TRUE(near(&pixels[(3 * kSize + 32) * 4], 0, 0, 255));
    bool playing = true;
    EXPECT_EQ(player.pollEvents(&playing), platform::media::kResultNoEvent);
    ASSERT_TRUE(fake.finish(path));
    EXPECT_EQ(player.pollEvents(&playing), platform::media::kResultNoEvent);
    EXPECT_FALSE(playing);
    platform::media::setBackendForTesting(nullptr);
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{"open " + path, "run " + path, "pause " + path,
                                                      "run " + path, "stop " + path, "close " + path}));
}

}  // namespace
