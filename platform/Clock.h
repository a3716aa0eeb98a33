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
