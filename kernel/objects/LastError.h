#pragma once
// The kernel's per-thread last error code.
#include <cstdint>

namespace vexel::kernel {

// The calling thread's code; 0 on a thread that never set one.
void l3Kernel_SetLastError(int32_t code);
int32_t l3Kernel_GetLastError();

}  // namespace vexel::kernel
