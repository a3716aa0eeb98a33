#include "kernel/Time.h"

#include "platform/Clock.h"

namespace {
// Taken during static initialisation, i.e. when the library is loaded.
const int64_t g_timeBase = platform::wallTimeSeconds();
}  // namespace

uint64_t l3Kernel_GetTimeMs() { return platform::monotonicMs(); }

int32_t l3Kernel_GetTime() { return static_cast<int32_t>(platform::wallTimeSeconds() - g_timeBase); }
