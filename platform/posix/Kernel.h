#pragma once
// Kernel objects behind the 32-bit handles. Every object's state, every
// handle table entry and every waiter list is guarded by kernelMutex(); a
// waiter sleeps on its own condition variable, which objects it waits on
// notify when their state changes.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Wait.h"

namespace platform::detail {

std::mutex& kernelMutex();

struct Waiter {
    std::condition_variable wake;
};

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Both under kernelMutex(). thread is currentThreadId() of the waiter.
    virtual bool signaledFor(uint32_t thread) const = 0;
    // Takes the signalled object; true when it was an abandoned mutex.
    virtual bool acquire(uint32_t thread) = 0;

    void wakeWaiters() {
        for (Waiter* w : waiters) w->wake.notify_all();
    }
    std::vector<Waiter*> waiters;
};

struct HandleEntry {
    std::shared_ptr<KernelObject> object;
    bool closed = false;
};

// Registers an object under a new handle (kNoHandle when the table is full).
Handle insertHandle(std::shared_ptr<KernelObject> object);
// Under kernelMutex(): the live entry of a handle, or null.
std::shared_ptr<HandleEntry> findEntryLocked(Handle handle);
// The same without taking a reference: valid only while kernelMutex() stays held.
HandleEntry* findEntryRawLocked(Handle handle);

// Under kernelMutex(): the object of the handle when it has type T.
template <class T>
std::shared_ptr<T> findLocked(Handle handle) {
    auto entry = findEntryLocked(handle);
    if (!entry) return nullptr;
    return std::dynamic_pointer_cast<T>(entry->object);
}

}  // namespace platform::detail

namespace platform::detail {
// Releases every mutex the calling thread still owns and marks it abandoned.
// Runs when a thread ends (before its handle is signalled).
void abandonOwnedMutexes();
}  // namespace platform::detail
