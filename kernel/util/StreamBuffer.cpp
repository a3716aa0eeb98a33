/*
 * Moves a read position through memory, copying a whole request or nothing.
 */
#include "kernel/util/StreamBuffer.h"

#include <cstring>

#include "kernel/runtime/Log.h"

namespace vexel::kernel {

uint32_t StreamBuffer::Read(void* buffer, uint32_t count) {
    if (buffer == nullptr || count == 0 || position >= size) return 0;
    // position is below size here, so the subtraction cannot wrap, while position + count could.
    if (size - position < count) {
        logError("[StreamBuffer::Read] read %d bytes, overflow.\r\n", static_cast<int>(count));
        return 0;
    }
    std::memcpy(buffer, data + position, count);
    position += count;
    return count;
}

int32_t StreamBuffer::Seek(int32_t offset, int32_t origin) {
    const uint32_t base = origin == 0 ? 0u : origin == 2 ? size : position;
    // Negative offsets work by unsigned wrap: with size 100 and position 10, -4 gives 6, but -12
    // gives 4294967294 and clamps to 100.
    uint32_t target = base + static_cast<uint32_t>(offset);
    if (target > size) target = size;
    const uint32_t old = position;
    position = target;
    return static_cast<int32_t>(target - old);
}

}  // namespace vexel::kernel
