#include "kernel/runtime/Time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/Clock.h"

namespace {

TEST(KernelClock, MillisecondsAdvanceWithRealTime) {
    const uint64_t start = l3Kernel_GetTimeMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const uint64_t end = l3Kernel_GetTimeMs();
    EXPECT_GE(end - start, 25u);
    EXPECT_LT(end - start, 10000u);
    // The low words compare by unsigned difference, as callers use them.
    EXPECT_EQ(static_cast<uint32_t>(end) - static_cast<uint32_t>(start), static_cast<uint32_t>(end - start));
}

TEST(KernelClock, MillisecondsIgnoreCpuIdleness) {
    // A sleeping thread uses no CPU: a clock of CPU time would stand still.
    const uint64_t start = l3Kernel_GetTimeMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_GE(l3Kernel_GetTimeMs() - start, 30u);
}

int64_t aheadByAnHour() { return static_cast<int64_t>(std::time(nullptr)) + 3600; }

TEST(KernelClock, SecondsCountFromTheTimeBase) {
    const int32_t now = l3Kernel_GetTime();
    EXPECT_GE(now, 0);
    EXPECT_LT(now, 600);  // the test process started moments ago

    platform::setWallClockSource(&aheadByAnHour);
    const int32_t later = l3Kernel_GetTime();
    platform::setWallClockSource(nullptr);
    EXPECT_GE(later, 3600);
    EXPECT_LT(later, 3600 + 600);
}

}  // namespace
