#pragma once
// Synchronisation objects with the semantics the engine was written against.
// Semaphores, mutexes and events are handle objects (see Wait.h): wait on
// them with waitForObject/waitForAny/waitForAll, close them with closeHandle.
// Interlocked operations are plain std::atomic.
#include <cstdint>
#include <mutex>

#include "platform/Wait.h"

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

// Counting semaphore, signalled while its count is above 0; each wait takes
// one. kNoHandle when initial < 0, maximum <= 0 or initial > maximum.
Handle createSemaphore(int32_t initialCount, int32_t maximumCount);
// Adds n (> 0) to the count and stores the count before it in *previous
// (may be null). Fails with no effect when the count would pass the maximum.
bool releaseSemaphore(Handle semaphore, int32_t n, int32_t* previous = nullptr);

// Mutex owned by one thread, which may take it again (each take needs one
// release). When the owner ends while holding it, the next wait that takes it
// returns kWaitAbandoned0 (+ index). initiallyOwned gives it to the caller.
Handle createMutex(bool initiallyOwned);
// Gives up one level of ownership; fails (no effect) unless the caller owns it.
bool releaseMutex(Handle mutex);

// Event: a manual-reset event stays signalled until resetEvent and releases
// every waiter; an auto-reset event releases one waiter and resets itself.
Handle createEvent(bool manualReset, bool initiallySignalled);
bool setEvent(Handle event);    // signals; false for a non-event handle
bool resetEvent(Handle event);  // unsignals; false for a non-event handle

}  // namespace platform
