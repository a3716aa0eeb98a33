#pragma once
// Shared by the music and video tests: a kernel clock the test moves, the
// scripted media back end, a host folder of media mounted in the tree, and
// the music player's steps counted through its clock reads.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <mutex>

#include "kernel/runtime/Logger.h"
#include "kernel/runtime/Time.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "platform/MediaFake.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"
#include "vfs/VFS.h"

namespace mediatest {

// The kernel clock of the tests: moved by the test, or by every read when
// autoStep is set (so waits on the player never depend on real time).
inline std::atomic<uint64_t> g_now{1000000};
inline std::atomic<uint64_t> g_autoStep{0};
inline std::atomic<uint64_t> g_reads{0};
inline uint64_t testClock() {
    ++g_reads;
    return g_now.fetch_add(g_autoStep.load()) + g_autoStep.load();
}

// Media made at test time by the real tools. Each returns false (with the
// reason in *error) when the tool is missing or fails.
inline bool runTool(const std::vector<std::string>& argv, std::string* error) {
    const std::string program = ferro::test::findProgram(argv[0]);
    if (program.empty()) {
        *error = argv[0] + " is not installed (scripts/install-deps.sh installs it)";
        return false;
    }
    std::vector<std::string> full = argv;
    full[0] = program;
    if (ferro::test::runProgram(full) != 0) {
        *error = argv[0] + " failed";
        return false;
    }
    return true;
}
// A 1 kHz sine, mono 16-bit 48 kHz, at the amplitude (0..1), by sox.
inline bool makeWavTone(const std::string& path, double seconds, double amplitude, std::string* error) {
    return runTool({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", "-e", "signed-integer", path, "synth",
                    std::to_string(seconds), "sine", "1000", "vol", std::to_string(amplitude)},
                   error);
}
// An Ogg Vorbis sine of 441 Hz, mono 44.1 kHz, buffers of 10 ms (so the
// length is exact to 10 ms), by GStreamer's own encoder.
inline bool makeOggTone(const std::string& path, int centiseconds, std::string* error) {
    return runTool({"gst-launch-1.0", "-q", "audiotestsrc", "num-buffers=" + std::to_string(centiseconds),
                    "samplesperbuffer=441", "freq=441", "volume=0.5", "!", "audio/x-raw,rate=44100,channels=1", "!",
                    "audioconvert", "!", "vorbisenc", "!", "oggmux", "!", "filesink", "location=" + path},
                   error);
}
// An Ogg Theora video of one colour pattern ("red", "blue", ...), 25 fps.
inline bool makeTheora(const std::string& path, const std::string& pattern, int width, int height, int frames,
                       std::string* error) {
    return runTool({"gst-launch-1.0", "-q", "videotestsrc", "num-buffers=" + std::to_string(frames),
                    "pattern=" + pattern, "!",
                    "video/x-raw,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
                        ",framerate=25/1",
                    "!", "theoraenc", "!", "oggmux", "!", "filesink", "location=" + path},
                   error);
}
// An Ogg Theora video whose every frame is the same raw picture (RGB, three
// bytes a pixel, top row first), 25 fps: the colours are known from the input.
inline bool makeTheoraOf(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height, int frames,
                         std::string* error) {
    const std::string raw = path + ".rgb";
    {
        std::ofstream out(raw, std::ios::binary);
        for (int i = 0; i < frames; ++i) out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
        if (!out) {
            *error = "cannot write " + raw;
            return false;
        }
    }
    return runTool({"gst-launch-1.0", "-q", "filesrc", "location=" + raw, "!", "rawvideoparse", "format=rgb",
                    "width=" + std::to_string(width), "height=" + std::to_string(height), "framerate=25/1", "!",
                    "videoconvert", "!", "theoraenc", "!", "oggmux", "!", "filesink", "location=" + path},
                   error);
}

// Counts kernel log lines that contain a text.
class LogLines : public vexel::kernel::AppenderBase {
public:
    LogLines() { vexel::kernel::l3Kernel_GetLogger().addAppender(this, vexel::kernel::LOG_ALL, nullptr); }
    ~LogLines() { vexel::kernel::l3Kernel_GetLogger().removeAppender(this); }
    bool open(const char*) override { return true; }
    bool close() override { return true; }
    void write(const char* line) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(line);
    }
    int count(const std::string& text) const {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& line : lines_) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    std::string all() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string out;
        for (const auto& line : lines_) out += line;
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The test clock installed, a host folder mounted at "/music" and the log
// collected. With fake set, the scripted back end answers every open.
class MediaTest : public ::testing::Test {
protected:
    explicit MediaTest(bool fake = true) : fake_(fake) {}
    void SetUp() override {
        vexel::kernel::l3Kernel_GetLogger();
        g_autoStep = 0;
        l3Kernel_SetTimeSourceForTesting(&testClock);
        if (fake_) platform::media::setBackendForTesting(&backend);
        ASSERT_TRUE(vexel::kernel::l3Kernel_CreateDirectory("/music"));
        ASSERT_TRUE(vexel::kernel::l3Kernel_Mount("/music", vexel::kernel::kMountHostFolder,
                                                  folder.path().string().c_str()));
    }
    void TearDown() override {
        platform::media::setBackendForTesting(nullptr);
        vexel::kernel::l3Kernel_Finalize();
        l3Kernel_SetTimeSourceForTesting(nullptr);
    }
    // The host path the tree gives for a file of "/music".
    std::string host(const std::string& name) const { return folder.path().string() + "/" + name; }

    // Moves the clock on and waits until the music thread has run a whole
    // step with it: the step reads the clock once at its start, so two more
    // reads mean the step that saw the new time has returned.
    void step(uint64_t ms = 100) {
        const uint64_t reads = g_reads.load();
        g_now += ms;
        ASSERT_TRUE(ferro::test::eventually([&] { return g_reads.load() >= reads + 2; }));
    }
    // Steps until the condition holds (at most maxSteps steps).
    bool stepUntil(const std::function<bool()>& condition, int maxSteps = 300) {
        for (int i = 0; i < maxSteps && !condition(); ++i) {
            step();
            if (::testing::Test::HasFatalFailure()) return false;
        }
        return condition();
    }

    bool fake_;
    platform::media::FakeMediaBackend backend;
    ferro::test::TempDir folder;
    LogLines log;
};

}  // namespace mediatest
