// The video player on the real GStreamer back end, drawn headless in a test
// window on both devices: a red Theora video repainted into its destination
// rectangle and read back, a four-colour frame landing the right way round,
// the end detected by both polls, the fallback file, refused paths with
// their log line, pause and resume, the music paused even when silenced, and
// nothing kept after a failed start.
#include "basic/media/VideoPlayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "MediaTestSupport.h"
#include "basic/media/BGMusic.h"
#include "kernel/server/KernelServer.h"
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

struct Pixel {
    uint8_t r, g, b, a;
};

class VideoPlayerTest : public ferro::test::RenderTest {
protected:
    virtual bool direct3d9() const { return false; }
    // The render classes go into the kernel server's own factory: the quad's
    // texture maps are made through the kernel's object functions.
    void SetUp() override {
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        resetPlatform();
        server = vexel::kernel::l3Kernel_GetServer();
        vexel::kernel::l3ObjectFactory::install(server->getFactory());
        vexel::glrender::RegisterRenderClasses();
        vexel::glrender::useDirect3D9 = direct3d9();
        ASSERT_TRUE(vexel::kernel::l3Kernel_CreateDirectory("/data"));
        ASSERT_TRUE(vexel::kernel::l3Kernel_Mount("/data", vexel::kernel::kMountHostFolder,
                                                  folder.path().string().c_str()));
        render.reset(dynamic_cast<l3RenderGL*>(server->getFactory()->createObject("l3RenderGL")));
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
        if (vexel::kernel::l3ObjectFactory* objects = server->getFactory()) objects->destroyAll();
        vexel::kernel::l3Kernel_Finalize();
        platform::Msg msg;
        while (platform::peekMessage(msg, 0, 0, 0, platform::PM_REMOVE)) {
        }
        resetPlatform();
        vexel::glrender::useDirect3D9 = true;
    }
    std::string file(const std::string& name) const { return (folder.path() / name).string(); }

    // One frame of the application while a video plays (clear, repaint),
    // read back bottom row first.
    std::vector<Pixel> frame() {
        device->BeginScene();
        device->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        device->Clear(true, true, false);
        player.repaint(window);
        return ferro::test::readFrameBottomUp<Pixel>(*device, kSize, kSize);
    }
    // The pixel at x, y counted from the top-left corner.
    static const Pixel& at(const std::vector<Pixel>& pixels, int x, int y) {
        return pixels[size_t((kSize - 1 - y) * kSize + x)];
    }
    static bool near(const Pixel& p, int r, int g, int b, int tolerance = 8) {
        return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
    }
    static std::string text(const Pixel& p) {
        return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b);
    }

    vexel::kernel::l3KernelServer* server = nullptr;
    ferro::test::TempDir folder;
    vexel::utils::AutoRef<l3RenderGL> render;
    IRenderDevice* device = nullptr;
    IRenderWindow* window = nullptr;
    VideoPlayer player;
    mediatest::LogLines log;
};

// The pixel cases run on both devices.
class VideoPixels : public VideoPlayerTest, public ::testing::WithParamInterface<bool> {
protected:
    bool direct3d9() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Devices, VideoPixels, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Direct3D9" : "OpenGL");
                         });

TEST_P(VideoPixels, ARedVideoIsDrawnInsideItsRectangleOnly) {
    ASSERT_TRUE(player.play("/data/video/red.ogv", window)) << log.all();
    player.setVideoPosition(16, 16, 48, 48);
    std::vector<Pixel> pixels;
    ASSERT_TRUE(ferro::test::eventually([&] {
        pixels = frame();
        return near(at(pixels, 32, 32), 255, 0, 0);
    })) << "centre " << text(at(pixels, 32, 32));
    int wrong = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const bool inside = x >= 16 && x < 48 && y >= 16 && y < 48;
            const Pixel& p = at(pixels, x, y);
            if (inside ? !near(p, 255, 0, 0) : !near(p, 0, 0, 0)) {
                if (++wrong <= 3) ADD_FAILURE() << x << "," << y << ": " << text(p);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // Drawing frames logs nothing (a device lacking a drawing path would
    // say so every frame).
    EXPECT_EQ(log.count("not supported"), 0) << log.all();
    // Without a video, a repaint draws nothing.
    player.stop();
    pixels = frame();
    EXPECT_TRUE(near(at(pixels, 32, 32), 0, 0, 0));
}

TEST_P(VideoPixels, FourQuadrantsLandInTheirCornersOfAnOffCentreRectangle) {
    // A 32 x 32 frame of four 16 x 16 quadrants; Theora keeps colour per
    // 8 x 8 block, so each quadrant's colour survives the encoding whole.
    struct Quadrant {
        int r, g, b;
    };
    const Quadrant quadrants[2][2] = {{{220, 40, 40}, {40, 200, 60}},     // top: left, right
                                      {{40, 60, 220}, {230, 220, 40}}};  // bottom: left, right
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const Quadrant& q = quadrants[y / 16][x / 16];
            rgb.insert(rgb.end(), {uint8_t(q.r), uint8_t(q.g), uint8_t(q.b)});
        }
    }
    std::string error;
    ASSERT_TRUE(mediatest::makeTheoraOf(file("video/quads.ogv"), rgb, 32, 32, 25, &error)) << error;
    ASSERT_TRUE(player.play("/data/video/quads.ogv", window)) << log.all();
    // 48 x 48 pixels from (8, 12): a flip, a mirror or an offset of either
    // the frame or the rectangle moves a colour off its corner.
    player.setVideoPosition(8, 12, 56, 60);
    std::vector<Pixel> pixels;
    ASSERT_TRUE(ferro::test::eventually([&] {
        pixels = frame();
        return !near(at(pixels, 32, 36), 0, 0, 0, 20);
    }));
    // Away from the quadrants' shared edges (where filtering and the codec
    // mix neighbours), each quadrant shows its input colour.
    for (int qy = 0; qy < 2; ++qy) {
        for (int qx = 0; qx < 2; ++qx) {
            const Quadrant& q = quadrants[qy][qx];
            for (int y = 12 + qy * 24 + 4; y < 12 + qy * 24 + 20; ++y) {
                for (int x = 8 + qx * 24 + 4; x < 8 + qx * 24 + 20; ++x) {
                    ASSERT_TRUE(near(at(pixels, x, y), q.r, q.g, q.b, 24))
                        << "quadrant " << qx << "," << qy << " at " << x << "," << y << ": " << text(at(pixels, x, y));
                }
            }
        }
    }
    // Outside the rectangle the clear colour stays, right up to its edges.
    for (const auto& [x, y] : {std::pair{7, 36}, {56, 36}, {32, 11}, {32, 60}, {0, 0}, {63, 63}}) {
        EXPECT_TRUE(near(at(pixels, x, y), 0, 0, 0)) << x << "," << y << ": " << text(at(pixels, x, y));
    }
    for (const auto& [x, y] : {std::pair{8, 36}, {55, 36}, {32, 12}, {32, 59}}) {
        EXPECT_FALSE(near(at(pixels, x, y), 0, 0, 0, 20)) << x << "," << y << ": " << text(at(pixels, x, y));
    }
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

TEST_P(VideoPixels, PauseAndResumeDriveThePipelineAndFramesComeFromIt) {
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
    const std::vector<Pixel> pixels = frame();
    EXPECT_TRUE(near(at(pixels, 32, 3), 0, 255, 0)) << text(at(pixels, 32, 3));
    EXPECT_TRUE(near(at(pixels, 32, kSize - 4), 0, 0, 255)) << text(at(pixels, 32, kSize - 4));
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
