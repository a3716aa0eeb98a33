/*
 * Checks the monotonic clocks over a short sleep, the wall clock and calendar conversions against
 * a fixed instant, and the arithmetic of a wrapping tick. The wall clock source and the time zone
 * stay set after the call that sets them, so the case that changes them passes nullptr for both
 * before it checks the real clock.
 */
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
    // A tick that ran backwards would give a difference near 2^32, which the lower bound alone
    // would let through.
    EXPECT_LT(static_cast<uint32_t>(t1 - t0), 10000u);
}

#include "platform/Clock.h"

namespace {
int64_t fixedClock() { return 1700000000; }  // 2023-11-14 22:13:20 UTC
}  // namespace

TEST(Clock, InjectedWallClockAndTimeZones) {
    platform::setWallClockSource(&fixedClock);
    EXPECT_EQ(platform::wallTimeSeconds(), 1700000000);
    struct Case {
        const char* tz;
        int day, hour, weekday;
    };
    // POSIX zone strings count hours west of UTC: CST-8 is 8 hours ahead, so 22:13 on the 14th
    // becomes 06:13 on the 15th, while EST5EDT gives 17:13.
    const Case cases[] = {
        {"UTC0", 14, 22, 2},
        {"CST-8", 15, 6, 3},    // China, no tz database needed
        {"EST5EDT", 14, 17, 2},  // New York in winter
    };
    for (const Case& c : cases) {
        platform::setTimeZone(c.tz);
        platform::CalendarTime local = platform::localTime(platform::wallTimeSeconds());
        EXPECT_EQ(local.year, 2023) << c.tz;
        EXPECT_EQ(local.month, 11) << c.tz;
        EXPECT_EQ(local.day, c.day) << c.tz;
        EXPECT_EQ(local.hour, c.hour) << c.tz;
        EXPECT_EQ(local.minute, 13) << c.tz;
        EXPECT_EQ(local.weekday, c.weekday) << c.tz;
    }
    platform::setTimeZone(nullptr);
    platform::setWallClockSource(nullptr);
    EXPECT_GT(platform::wallTimeSeconds(), 1700000000);
    platform::CalendarTime utc = platform::utcTime(1700000000);
    // yearDay counts from 0: 304 days to the end of October plus 14 make the 318th day, hence 317.
    EXPECT_EQ(utc.yearDay, 317);
    EXPECT_EQ(platform::utcToSeconds(utc), 1700000000);
    // Out-of-range fields normalise like timegm: 31 November is 1 December.
    platform::CalendarTime odd = utc;
    odd.day = 31;
    EXPECT_EQ(platform::utcTime(platform::utcToSeconds(odd)).month, 12);
}

TEST(Clock, TickCountWrapsWithUnsignedDifferences) {
    const uint32_t before = 0xFFFFFFF0u;
    const uint32_t after = 0x00000010u;  // 32 ms later, across the wrap
    EXPECT_EQ(static_cast<uint32_t>(after - before), 32u);
}
