/*
 * Keeps the code in thread-local storage; reading it does not clear it.
 */
#include "kernel/objects/LastError.h"

namespace vexel::kernel {

namespace {
thread_local int32_t lastError = 0;
}

void l3Kernel_SetLastError(int32_t code) { lastError = code; }
int32_t l3Kernel_GetLastError() { return lastError; }

}  // namespace vexel::kernel
