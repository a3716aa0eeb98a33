#pragma once
// Clocks. Never use clock(): on this platform it measures CPU time.
#include <cstdint>

namespace platform {

// Monotonic milliseconds since an arbitrary start; never goes back.
uint64_t monotonicMs();
// Monotonic seconds with sub-millisecond resolution.
double monotonicSeconds();
// 32-bit millisecond tick that wraps after ~49.7 days: compare with unsigned
// differences (now - then), never with '<'.
uint32_t tickCount();

}  // namespace platform

namespace platform {

// Broken-down calendar time (fields as in struct tm, but month 1..12 and the
// full year), as the logger and alarms need them.
struct CalendarTime {
    int year = 1970;    // e.g. 2026
    int month = 1;      // 1..12
    int day = 1;        // 1..31
    int hour = 0;       // 0..23
    int minute = 0;     // 0..59
    int second = 0;     // 0..60
    int weekday = 4;    // 0 = Sunday
    int yearDay = 0;    // 0..365
};

// Wall time in seconds since 1970-01-01 UTC. Goes through the injectable
// clock below, so tests can set the date.
int64_t wallTimeSeconds();
// The wall time in the local time zone (TZ) and in UTC.
CalendarTime localTime(int64_t secondsSinceEpoch);
CalendarTime utcTime(int64_t secondsSinceEpoch);
// Inverse of utcTime: seconds since the epoch for a UTC calendar time.
int64_t utcToSeconds(const CalendarTime& utc);

// Replaces the wall-clock source (nullptr restores the real one). Thread-safe;
// meant for tests that need a fixed date.
using WallClockSource = int64_t (*)();
void setWallClockSource(WallClockSource source);

// Sets the time zone localTime uses, as a TZ value ("UTC", "CST-8",
// "Asia/Shanghai"); nullptr restores the zone the process started with.
// Process-wide and serialised with the environment calls; meant for tests.
void setTimeZone(const char* tz);
// How many times setTimeZone has run: a local time kept for a wall second
// still holds while this count is unchanged.
uint32_t timeZoneChanges();

}  // namespace platform
