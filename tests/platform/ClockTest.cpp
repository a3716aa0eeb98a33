#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(Clock, MonotonicClocksAdvanceTogether) {
    uint64_t ms0 = platform::monotonicMs();
    double s0 = platform::monotonicSeconds();
    uint32_t t0 = platform::tickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint64_t ms1 = platform::monotonicMs();
    double s1 = platform::monotonicSeconds();
    uint32_t t1 = platform::tickCount();
    EXPECT_GE(ms1 - ms0, 19u);
    EXPECT_GE(s1 - s0, 0.019);
    // The 32-bit tick is compared by unsigned difference, which survives a wrap.
    EXPECT_GE(static_cast<uint32_t>(t1 - t0), 19u);
    EXPECT_LT(static_cast<uint32_t>(t1 - t0), 10000u);
}
