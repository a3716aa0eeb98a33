// The media back end's own contract: the decibel scale, files it refuses
// (missing, not media) with their log line, host paths in any spelling, the
// end of a stream polled without blocking, and video frames as RGBA.
#include "platform/Media.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/DebugOutput.h"
#include "platform/Thread.h"
#include "support/TestSupport.h"

namespace media = platform::media;

namespace {

TEST(MediaVolume, HundredthsOfADecibelBecomeAmplitude) {
    const struct {
        int32_t volume;
        double gain;
    } cases[] = {{0, 1.0}, {500, 1.0}, {-600, 0.501187}, {-2000, 0.1}, {-4000, 0.01}, {-10000, 0.00001}};
    for (const auto& c : cases) EXPECT_NEAR(media::volumeToGain(c.volume), c.gain, c.gain * 1e-5) << c.volume;
}

std::string makeTheora(const ferro::test::TempDir& dir, const std::string& name, int frames) {
    const std::string path = (dir.path() / name).string();
    const std::string gst = ferro::test::findProgram("gst-launch-1.0");
    EXPECT_FALSE(gst.empty()) << "gst-launch-1.0 is not installed (scripts/install-deps.sh installs it)";
    EXPECT_EQ(ferro::test::runProgram({gst, "-q", "videotestsrc", "num-buffers=" + std::to_string(frames),
                                       "pattern=green", "!", "video/x-raw,width=48,height=30,framerate=25/1", "!",
                                       "theoraenc", "!", "oggmux", "!", "filesink", "location=" + path}),
              0);
    return path;
}

TEST(MediaBackend, RefusedFilesAreLoggedAndGiveNothing) {
    ASSERT_TRUE(media::isAvailable());
    ferro::test::TempDir dir;
    dir.write("notes.ogg", std::string(4096, 'x'));
    platform::DebugOutputCapture capture;
    EXPECT_EQ(media::openPipeline((dir.path() / "none.ogg").string(), {}), nullptr);
    EXPECT_NE(capture.text().find("none.ogg does not exist"), std::string::npos) << capture.text();
    EXPECT_EQ(media::openPipeline((dir.path() / "notes.ogg").string(), {}), nullptr);
    EXPECT_NE(capture.text().find("notes.ogg cannot be played"), std::string::npos) << capture.text();
    EXPECT_EQ(media::openPipeline(dir.path().string(), {}), nullptr);
}

TEST(MediaBackend, AVideoPlaysToItsEndInAnySpellingWithRgbaFrames) {
    ferro::test::TempDir dir;
    makeTheora(dir, "Clip.ogv", 10);
    media::OpenOptions options;
    options.kind = media::Kind::Video;
    options.clockSync = false;
    // Backslashes and another letter case find the same file.
    std::string spelled = dir.path().string() + "\\CLIP.OGV";
    auto pipeline = media::openPipeline(spelled, options);
    ASSERT_NE(pipeline, nullptr);
    int32_t code = 0;
    EXPECT_EQ(pipeline->nextEvent(&code), media::kResultNoEvent);
    ASSERT_TRUE(pipeline->run());
    ASSERT_TRUE(ferro::test::eventually([&] { return pipeline->nextEvent(&code) == media::kResultOk; }));
    EXPECT_EQ(code, media::kEventComplete);
    media::VideoFrame frame;
    ASSERT_TRUE(pipeline->takeFrame(frame));
    EXPECT_EQ(frame.width, 48);
    EXPECT_EQ(frame.height, 30);
    ASSERT_EQ(frame.rgba.size(), 48u * 30u * 4u);
    // Green, opaque, everywhere (Theora's colours are within a few steps).
    for (size_t i = 0; i < frame.rgba.size(); i += 4) {
        ASSERT_LE(frame.rgba[i], 8) << i;
        ASSERT_GE(frame.rgba[i + 1], 247) << i;
        ASSERT_LE(frame.rgba[i + 2], 8) << i;
        ASSERT_EQ(frame.rgba[i + 3], 255) << i;
    }
    // Nothing newer: the frame is not copied again.
    EXPECT_FALSE(pipeline->takeFrame(frame));
    // Stopped and run again, it starts from the beginning and ends again.
    ASSERT_TRUE(pipeline->stop());
    ASSERT_TRUE(pipeline->seekToStart());
    ASSERT_TRUE(pipeline->run());
    ASSERT_TRUE(ferro::test::eventually([&] { return pipeline->nextEvent(&code) == media::kResultOk; }));
    EXPECT_EQ(code, media::kEventComplete);
}

}  // namespace
