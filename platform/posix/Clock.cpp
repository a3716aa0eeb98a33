/*
 * Supplies monotonic time for measuring intervals and wall time for calendar dates. The
 * millisecond, second and tick readings all derive from one nanosecond clock. Wall seconds come
 * from a replaceable source or the system, and the conversions turn them into local or UTC fields
 * and back from UTC. Local conversion and zone changes share the environment lock, because TZ
 * belongs to the whole process.
 */
#include "platform/Clock.h"

#include <time.h>

namespace platform {

namespace {
uint64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
}  // namespace

uint64_t monotonicMs() { return monotonicNs() / 1000000ull; }

double monotonicSeconds() { return static_cast<double>(monotonicNs()) * 1e-9; }

// Keeps the low 32 bits, so the count wraps to 0 about every 49.7 days.
uint32_t tickCount() { return static_cast<uint32_t>(monotonicMs()); }

}  // namespace platform

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/posix/EnvLock.h"

namespace platform {

namespace {
std::atomic<WallClockSource> g_wallSource{nullptr};
std::atomic<uint32_t> g_zoneChanges{0};

CalendarTime fromTm(const std::tm& t) {
    CalendarTime c;
    c.year = t.tm_year + 1900;
    c.month = t.tm_mon + 1;
    c.day = t.tm_mday;
    c.hour = t.tm_hour;
    c.minute = t.tm_min;
    c.second = t.tm_sec;
    c.weekday = t.tm_wday;
    c.yearDay = t.tm_yday;
    return c;
}
}  // namespace

int64_t wallTimeSeconds() {
    // One load serves both the test and the call, so a source cleared in between cannot lead to a
    // null call.
    if (WallClockSource source = g_wallSource.load()) return source();
    return static_cast<int64_t>(std::time(nullptr));
}

CalendarTime localTime(int64_t secondsSinceEpoch) {
    std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm out{};
    std::lock_guard<std::mutex> lock(detail::environmentMutex());
    localtime_r(&t, &out);
    return fromTm(out);
}

CalendarTime utcTime(int64_t secondsSinceEpoch) {
    std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm out{};
    gmtime_r(&t, &out);
    return fromTm(out);
}

// weekday and yearDay are not read. timegm normalises fields out of range: month 13 of 2023 counts
// as January 2024.
int64_t utcToSeconds(const CalendarTime& utc) {
    std::tm t{};
    t.tm_year = utc.year - 1900;
    t.tm_mon = utc.month - 1;
    t.tm_mday = utc.day;
    t.tm_hour = utc.hour;
    t.tm_min = utc.minute;
    t.tm_sec = utc.second;
    return static_cast<int64_t>(timegm(&t));
}

void setWallClockSource(WallClockSource source) { g_wallSource.store(source); }

// Null restores the zone found at the first call, or removes TZ if there was none.
void setTimeZone(const char* tz) {
    std::lock_guard<std::mutex> lock(detail::environmentMutex());
    // The zone of the process start, taken before the first change.
    static std::optional<std::string> original = [] {
        const char* v = std::getenv("TZ");
        return v ? std::optional<std::string>(v) : std::nullopt;
    }();
    if (tz) {
        setenv("TZ", tz, 1);
    } else if (original) {
        setenv("TZ", original->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    g_zoneChanges.fetch_add(1);
}

uint32_t timeZoneChanges() { return g_zoneChanges.load(); }

}  // namespace platform
