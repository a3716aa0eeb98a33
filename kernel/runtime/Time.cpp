#include "kernel/runtime/Time.h"

#include "platform/Clock.h"

namespace {
// Taken during static initialisation, i.e. when the library is loaded.
const int64_t g_timeBase = platform::wallTimeSeconds();
KernelTimeSource g_timeSource = nullptr;
}  // namespace

uint64_t l3Kernel_GetTimeMs() { return g_timeSource != nullptr ? g_timeSource() : platform::monotonicMs(); }

void l3Kernel_SetTimeSourceForTesting(KernelTimeSource source) { g_timeSource = source; }

int32_t l3Kernel_GetTime() { return static_cast<int32_t>(platform::wallTimeSeconds() - g_timeBase); }
