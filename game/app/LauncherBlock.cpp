/*
 * Reads the launcher's shared block through bounds-checked offsets. The string getters and
 * takeMessages test valid() before they touch the header, and takeMessages also holds the lock
 * word while it copies and empties the queue.
 */
#include "game/app/LauncherBlock.h"

#include <cstring>

#include "platform/Thread.h"
#include "kernel/runtime/Log.h"

// Does no bounds check of its own, so callers must have seen valid() return true.
uint32_t LauncherBlockView::field(size_t offset) const {
    uint32_t value = 0;
    std::memcpy(&value, base_ + offset, sizeof(value));
    return value;
}

uint32_t LauncherBlockView::window() const { return valid() ? field(offsetof(LauncherBlockHeader, window)) : 0; }

std::atomic_ref<uint32_t> LauncherBlockView::lockWord() const {
    // The mapping starts on a page boundary, so the word at offset 0 is
    // aligned for atomic access.
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(base_));
}

const char* LauncherBlockView::stringAt(size_t fieldOffset) const {
    if (!valid()) return nullptr;
    const uint32_t offset = field(fieldOffset);
    // The offset is compared first because size_ - offset would wrap for a larger one. With 100
    // bytes and offset 96, the terminator must be among the last 4.
    if (offset >= size_ || std::memchr(base_ + offset, 0, size_ - offset) == nullptr) {
        vexel::kernel::logError("[LauncherBlockView::stringAt] string at %u (header field %zu) does not end inside "
                                "the %zu-byte block\r\n",
                                offset, fieldOffset, size_);
        return nullptr;
    }
    return reinterpret_cast<const char*>(base_ + offset);
}

bool LauncherBlockView::takeMessages(std::vector<LauncherMessage>& out) const {
    out.clear();
    if (!valid()) return false;
    std::atomic_ref<uint32_t> lock = lockWord();
    int tries = 1;
    // The exchange returns the old value, so 1 means the other side holds the lock. The twentieth
    // failed attempt returns without a further sleep.
    while (lock.exchange(1, std::memory_order_acquire) == 1) {
        if (tries == kLauncherLockTries) return false;
        ++tries;
        platform::sleepMs(1);
    }
    const uint32_t count = field(offsetof(LauncherBlockHeader, messageCount));
    if (count != 0) {
        const uint32_t offset = field(offsetof(LauncherBlockHeader, messagesOffset));
        // In a 100-byte block with the array at 44, 56 bytes remain, which is room for 4 entries
        // of 12; a count of 6 is cut to 4.
        const size_t room = offset < size_ ? (size_ - offset) / sizeof(LauncherMessage) : 0;
        const size_t taken = count < room ? count : room;
        if (taken < count) {
            vexel::kernel::logError("[LauncherBlockView::takeMessages] %u entries at %u pass the %zu-byte block; "
                                    "%zu read\r\n",
                                    count, offset, size_, taken);
        }
        out.resize(taken);
        if (taken != 0) std::memcpy(out.data(), base_ + offset, taken * sizeof(LauncherMessage));
        // Cleared while the lock is still held, so the same entries are not taken twice.
        const uint32_t zero = 0;
        std::memcpy(base_ + offsetof(LauncherBlockHeader, messageCount), &zero, sizeof(zero));
    }
    lock.exchange(0, std::memory_order_release);
    return true;
}
