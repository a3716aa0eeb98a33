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

uint32_t tickCount() { return static_cast<uint32_t>(monotonicMs()); }

}  // namespace platform
