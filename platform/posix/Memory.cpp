/*
 * Advises the kernel to back a memory block with large pages.
 */
#include "platform/Memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

void adviseLargePages(void* data, size_t size) {
    constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
    // Rounded inward to whole 2 MiB pages: 0x300000 with 0x400000 bytes gives 0x400000 to
    // 0x600000.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kLargePage - 1);
    // A refusal (no transparent large pages) changes nothing.
    if (data != nullptr && end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace platform
