#pragma once
// Synchronisation objects with the semantics the engine was written against.
#include <mutex>

namespace platform {

// Recursive lock: the owning thread may enter again; tryEnter succeeds for
// the owner and for a free lock, never blocks. A spin count is not modelled.
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() { mutex_.lock(); }
    bool tryEnter() { return mutex_.try_lock(); }
    void leave() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

}  // namespace platform
