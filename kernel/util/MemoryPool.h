#pragma once
// CMemoryPool: records of one type in blocks of N slots, handed out by
// rvMPID handles that are checked on every use, under a lock policy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kernel/runtime/Lock.h"
#include "kernel/runtime/Log.h"
#include "kernel/util/MPID.h"

namespace vexel::kernel {

namespace detail {

// The name of T as the compiler spells it, for log lines.
template <class T>
constexpr std::string_view typeName() {
    constexpr std::string_view text = __PRETTY_FUNCTION__;
    constexpr std::string_view marker = "T = ";
    constexpr size_t start = text.find(marker) + marker.size();
    constexpr size_t end = text.find_first_of(";]", start);
    return text.substr(start, end - start);
}

}  // namespace detail

// A handle {Key, Index} names slot Index while the slot's key equals Key. Keys
// come from a per-pool serial that skips every value whose low byte is 0, so
// no live key is 0 and a released or reused slot makes old handles stale.
// Slot i lives in block i / N at position i % N. Free slots are taken last
// in, first out; a new block's slots are handed out from the highest index.
//
// alloc, get and release hold the lock only for their own work: a record
// returned by alloc or get is used after the lock is released, so callers
// that share records between threads must agree on their lifetime.
// The second template argument is kept for the declared form
// CMemoryPool<T, 1, N, Lock>; it changes nothing.
template <class T, int Mode, unsigned N, class Lock>
class CMemoryPool : public Lock {
    static_assert(N > 0, "a block holds at least one slot");
    static_assert(std::is_base_of_v<LockNull, Lock>, "Lock is LockNull or LockCS");

public:
    CMemoryPool() = default;
    CMemoryPool(const CMemoryPool&) = delete;
    CMemoryPool& operator=(const CMemoryPool&) = delete;

    // Frees every block. Records still in use are not destroyed: their
    // destructors may reach services that are already gone at that point.
    ~CMemoryPool() override {
        for (Slot* block : blocks_) std::free(block);
    }

    // Constructs a record in a free slot (value-initialised) and returns its
    // address with its handle in id. Grows by one block when no slot is
    // free; a block that cannot be allocated is Fatal (throws).
    T* alloc(rvMPID& id) {
        LockGuard guard(*this);
        id = rvMPID{};
        if (free_.empty()) growLocked();
        if (free_.empty()) return nullptr;
        const uint32_t index = free_.back();
        free_.pop_back();
        Slot& slot = slotAt(index);
        T* record;
        try {
            record = ::new (static_cast<void*>(slot.storage)) T();
        } catch (...) {
            free_.push_back(index);
            throw;
        }
        ++serial_;
        if ((serial_ & 0xFFu) == 0) ++serial_;
        slot.key = serial_;
        id.Key = serial_;
        id.Index = index;
        return record;
    }

    // The record a handle names, or null: an index out of range is logged at
    // Error; key 0 and stale handles yield null silently.
    T* get(const rvMPID& id) {
        LockGuard guard(*this);
        if (id.Index >= slotCount_) {
            logError("[CMemoryPool<%.*s>::operate[]]mpid._Index >=_nMaxCount\r\n", nameLength(), name());
            return nullptr;
        }
        if (id.Key == 0) return nullptr;
        Slot& slot = slotAt(id.Index);
        return slot.key == id.Key ? record(slot) : nullptr;
    }

    // Destroys the record and frees its slot. An index out of range is logged
    // at Error; a stale handle (released before, maybe reused) changes nothing.
    void release(const rvMPID& id) {
        LockGuard guard(*this);
        if (id.Index >= slotCount_) {
            logError("[CMemoryPool<%.*s>::release]mpid._Index >=_nMaxCount\r\n", nameLength(), name());
            return;
        }
        Slot& slot = slotAt(id.Index);
        if (id.Key == 0 || slot.key != id.Key) return;
        std::destroy_at(record(slot));
        slot.key = 0;
        free_.push_back(id.Index);
    }

    // Grows by whole blocks until at least n slots exist.
    void reserve(uint32_t n) {
        LockGuard guard(*this);
        while (slotCount_ < n) growLocked();
    }

    // Slots allocated so far, used or free (a multiple of N).
    uint32_t slotCount() {
        LockGuard guard(*this);
        return slotCount_;
    }

private:
    struct Slot {
        uint32_t key;    // 0 while the slot is free
        uint32_t index;  // the slot's own index
        alignas(T) unsigned char storage[sizeof(T)];
    };
    static_assert(alignof(Slot) <= alignof(std::max_align_t), "blocks come from malloc");

    static constexpr std::string_view kName = detail::typeName<T>();
    static int nameLength() { return static_cast<int>(kName.size()); }
    static const char* name() { return kName.data(); }

    static T* record(Slot& slot) { return std::launder(reinterpret_cast<T*>(slot.storage)); }
    Slot& slotAt(uint32_t index) { return blocks_[index / N][index % N]; }

    void growLocked() {
        const uint64_t bytes = uint64_t{N} * sizeof(Slot);
        auto* block = static_cast<Slot*>(std::malloc(static_cast<size_t>(bytes)));
        if (block == nullptr || uint64_t{slotCount_} + N > UINT32_MAX) {
            std::free(block);
            logFatal("[CMemoryPool<%.*s>::grow]not enough memory, count(%d->%d)=%d\r\n", nameLength(), name(),
                     static_cast<int>(slotCount_), static_cast<int>(slotCount_ + N), static_cast<int>(bytes));
        }
        try {
            blocks_.push_back(block);
        } catch (...) {
            std::free(block);
            throw;
        }
        for (uint32_t i = 0; i < N; ++i) {
            block[i].key = 0;
            block[i].index = slotCount_ + i;
            free_.push_back(slotCount_ + i);
        }
        slotCount_ += N;
    }

    uint32_t slotCount_ = 0;
    std::vector<Slot*> blocks_;
    std::deque<uint32_t> free_;  // used as a stack: the back is taken first
    uint32_t serial_ = 0;
};

}  // namespace vexel::kernel
