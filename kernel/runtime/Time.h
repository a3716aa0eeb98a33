#pragma once
// The kernel clocks.
#include <cstdint>

// Milliseconds of a monotonic high-resolution clock from an arbitrary start.
// Callers keep the low 32 bits and compare unsigned differences (now - then).
uint64_t l3Kernel_GetTimeMs();

// Tests only: makes l3Kernel_GetTimeMs answer from source (null restores the
// monotonic clock). Not synchronised: set it while no other thread reads the
// clock.
using KernelTimeSource = uint64_t (*)();
void l3Kernel_SetTimeSourceForTesting(KernelTimeSource source);

// Wall-clock seconds elapsed since the kernel's time base, the wall time taken
// when the library was loaded. Follows the wall clock, so it can go back when
// the system time is set back.
int32_t l3Kernel_GetTime();
