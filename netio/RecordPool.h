#pragma once
// RecordPool: a model's connection records in a CMemoryPool, plus the set of
// ids handed out, so that a model going away destroys every record it still
// holds (the pool itself frees its blocks without running destructors).
#include <set>
#include <vector>

#include "kernel/runtime/Lock.h"
#include "kernel/util/MemoryPool.h"

namespace vexel::netio {

template <class T, unsigned N>
class RecordPool {
public:
    RecordPool() = default;
    ~RecordPool() { releaseAll(); }
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;

    T* alloc(kernel::rvMPID& id) {
        kernel::LockGuard guard(lock_);
        T* record = pool_.alloc(id);
        if (record != nullptr) live_.insert(id);
        return record;
    }
    T* get(const kernel::rvMPID& id) { return pool_.get(id); }
    void release(const kernel::rvMPID& id) {
        kernel::LockGuard guard(lock_);
        pool_.release(id);
        live_.erase(id);
    }
    void reserve(uint32_t n) { pool_.reserve(n); }
    uint32_t slotCount() { return pool_.slotCount(); }
    size_t liveCount() {
        kernel::LockGuard guard(lock_);
        return live_.size();
    }
    std::vector<kernel::rvMPID> liveIds() {
        kernel::LockGuard guard(lock_);
        return std::vector<kernel::rvMPID>(live_.begin(), live_.end());
    }
    void releaseAll() {
        for (const kernel::rvMPID& id : liveIds()) release(id);
    }

private:
    kernel::LockCS lock_;
    kernel::CMemoryPool<T, 1, N, kernel::LockCS> pool_;
    std::set<kernel::rvMPID> live_;
};

}  // namespace vexel::netio
