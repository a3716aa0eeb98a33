#pragma once
// The clock of the timed dialogs: the kernel's monotonic milliseconds, kept
// as 32 bits and compared only by unsigned difference (now - then), so the
// wrap after 49 days is harmless.
#include <cstdint>

#include "kernel/runtime/Time.h"

namespace game {
inline uint32_t hudNowMs() { return static_cast<uint32_t>(l3Kernel_GetTimeMs()); }
}  // namespace game
