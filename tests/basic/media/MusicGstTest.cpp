// The background music on the real GStreamer back end, heard through the
// back end's test sink: a short Ogg track plays to its end and starts again
// after the gap; a volume of -2000 gives a tenth of the amplitude; pause and
// resume lose and repeat nothing; a missing file is skipped and the volume
// still reaches the playing track.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "MediaTestSupport.h"
#include "basic/media/BGMusic.h"
#include "platform/DebugOutput.h"
#include "platform/Media.h"

using vexel::engine::BGMusic;
using Clock = std::chrono::steady_clock;

namespace {

// What the test sink heard: one record per block, in arrival order.
struct Heard {
    struct Block {
        Clock::time_point at;
        size_t samples;
        int peak;
    };
    std::mutex lock;
    std::vector<Block> blocks;

    static void tap(const int16_t* samples, size_t count, int32_t, void* self) {
        int peak = 0;
        for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
        auto* h = static_cast<Heard*>(self);
        std::lock_guard<std::mutex> guard(h->lock);
        h->blocks.push_back({Clock::now(), count, peak});
    }
    size_t total() {
        std::lock_guard<std::mutex> guard(lock);
        size_t n = 0;
        for (const Block& b : blocks) n += b.samples;
        return n;
    }
    int peak() {
        std::lock_guard<std::mutex> guard(lock);
        int p = 0;
        for (const Block& b : blocks) p = std::max(p, b.peak);
        return p;
    }
    int lastPeak() {
        std::lock_guard<std::mutex> guard(lock);
        return blocks.empty() ? -1 : blocks.back().peak;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(lock);
        blocks.clear();
    }
    // True once nothing has arrived for the time given (and something had).
    bool quietFor(std::chrono::milliseconds span) {
        std::lock_guard<std::mutex> guard(lock);
        return !blocks.empty() && Clock::now() - blocks.back().at >= span;
    }
    // The longest silence between two blocks.
    std::chrono::milliseconds longestPause() {
        std::lock_guard<std::mutex> guard(lock);
        Clock::duration longest{};
        for (size_t i = 1; i < blocks.size(); ++i) longest = std::max(longest, blocks[i].at - blocks[i - 1].at);
        return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
    }
};

class MusicGstTest : public mediatest::MediaTest {
protected:
    MusicGstTest() : MediaTest(false) {}
    void SetUp() override {
        MediaTest::SetUp();
        // Real playback: the player keeps the real clock.
        l3Kernel_SetTimeSourceForTesting(nullptr);
        platform::media::setAudioTapForTesting(&Heard::tap, &heard);
    }
    void TearDown() override {
        music.setSilent(true);
        platform::media::setAudioTapForTesting(nullptr, nullptr);
        MediaTest::TearDown();
    }
    std::string file(const std::string& name) const { return folder.path().string() + "/" + name; }

    Heard heard;
    BGMusic music;
};

TEST_F(MusicGstTest, AShortTrackPlaysToItsEndAndStartsAgainAfterTheGap) {
    std::string error;
    ASSERT_TRUE(mediatest::makeOggTone(file("short.ogg"), 30, &error)) << error;
    constexpr size_t kSamples = 13230;  // 0.3 s at 44.1 kHz
    music.gap = 700;
    ASSERT_TRUE(music.playFile("/music/short.ogg", 0));
    ASSERT_TRUE(ferro::test::eventually([&] { return heard.total() >= 2 * kSamples; }, std::chrono::seconds(30)))
        << heard.total() << log.all();
    EXPECT_EQ(music.getCurrentTrack(), "/music/short.ogg");
    // The first play was whole (a Vorbis stream may pad its last packet) and
    // the second began only after the gap.
    EXPECT_GE(heard.longestPause(), std::chrono::milliseconds(600));
}

TEST_F(MusicGstTest, VolumeMinus2000GivesATenthOfTheAmplitude) {
    std::string error;
    ASSERT_TRUE(mediatest::makeWavTone(file("full.wav"), 0.5, 0.5, &error)) << error;
    ASSERT_TRUE(mediatest::makeWavTone(file("quiet.wav"), 0.5, 0.5, &error)) << error;
    constexpr size_t kSamples = 24000;
    ASSERT_TRUE(music.playFile("/music/full.wav", 0));
    ASSERT_TRUE(ferro::test::eventually([&] { return heard.total() >= kSamples; }, std::chrono::seconds(30)))
        << log.all();
    const int full = heard.peak();
    ASSERT_NEAR(full, 16384, 200);
    heard.clear();
    music.setVolume(-2000);
    ASSERT_TRUE(music.playFile("/music/quiet.wav", 0));
    ASSERT_TRUE(ferro::test::eventually([&] { return heard.total() >= kSamples; }, std::chrono::seconds(30)))
        << log.all();
    const double ratio = static_cast<double>(heard.peak()) / full;
    EXPECT_NEAR(ratio, 0.1, 0.002) << heard.peak() << " of " << full;
}

TEST_F(MusicGstTest, PauseAndResumeLoseAndRepeatNothing) {
    std::string error;
    ASSERT_TRUE(mediatest::makeWavTone(file("long.wav"), 1.0, 0.5, &error)) << error;
    constexpr size_t kSamples = 48000;
    ASSERT_TRUE(music.playFile("/music/long.wav", 0));
    ASSERT_TRUE(ferro::test::eventually([&] { return heard.total() >= kSamples / 5; }, std::chrono::seconds(30)));
    music.pause();
    ASSERT_TRUE(ferro::test::eventually([&] { return heard.quietFor(std::chrono::milliseconds(300)); }));
    const size_t atPause = heard.total();
    EXPECT_LT(atPause, kSamples);
    music.resume();
    ASSERT_TRUE(ferro::test::eventually([&] { return heard.total() >= kSamples; }, std::chrono::seconds(30)));
    // Played once, whole: the end waits out the 5 s gap before any repeat.
    ASSERT_TRUE(ferro::test::eventually([&] { return heard.quietFor(std::chrono::milliseconds(300)); }));
    EXPECT_EQ(heard.total(), kSamples);
}

TEST_F(MusicGstTest, AMissingFileIsSkippedAndTheVolumeStillApplies) {
    std::string error;
    ASSERT_TRUE(mediatest::makeWavTone(file("long.wav"), 3.0, 0.5, &error)) << error;
    ASSERT_TRUE(music.playFile("/music/long.wav", 0));
    ASSERT_TRUE(ferro::test::eventually([&] { return heard.total() >= 4800; }, std::chrono::seconds(30)));
    ASSERT_NEAR(heard.peak(), 16384, 200);
    {
        vexel::kernel::LockGuard lock(music);
        music.volume = -2000;  // not posted: only the failed start applies it
    }
    platform::DebugOutputCapture backendLog;
    ASSERT_TRUE(music.playFile("/music/missing.wav", 0));
    ASSERT_TRUE(ferro::test::eventually([&] { return heard.lastPeak() >= 0 && heard.lastPeak() < 4000; },
                                        std::chrono::seconds(30)));
    EXPECT_NE(backendLog.text().find("missing.wav does not exist"), std::string::npos) << backendLog.text();
    heard.clear();
    // The old track plays on, quieter.
    ASSERT_TRUE(ferro::test::eventually([&] { return heard.total() >= 9600; }, std::chrono::seconds(30)));
    EXPECT_NEAR(heard.peak(), 1638, 40);
    EXPECT_EQ(music.getCurrentTrack(), "/music/missing.wav");
}

}  // namespace
