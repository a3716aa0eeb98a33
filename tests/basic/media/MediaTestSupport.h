#pragma once
// Shared by the music and video tests: a kernel clock the test moves, the
// scripted media back end, a host folder of media mounted in the tree, and
// the music player's steps counted through its clock reads.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "kernel/KernelApi.h"
#include "kernel/KernelServer.h"
#include "kernel/Logger.h"
#include "kernel/Time.h"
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
