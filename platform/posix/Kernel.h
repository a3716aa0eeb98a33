#pragma once
// Kernel objects behind the 32-bit handles. Every object's state, every
// handle table entry and every waiter list is guarded by kernelMutex(); a
// waiter sleeps on its own condition variable, which objects it waits on
// notify when their state changes.
#include <atomic>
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

struct HandleEntry;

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

    // An object whose state lives in memory shared with other processes may
    // sleep on that memory itself when it is the only object waited for
    // (time-out not 0), so that a change made anywhere wakes the waiter
    // directly. waitDirectly runs without kernelMutex(); it ends with
    // kWaitFailed once entry (the handle waited through) is closed.
    virtual bool waitsDirectly() const { return false; }
    virtual uint32_t waitDirectly(const HandleEntry&, uint32_t) { return kWaitFailed; }
    // Under kernelMutex(), around a wait that may sleep on the object through
    // the waiter list (waitBegins before the object is first looked at).
    virtual void waitBegins() {}
    virtual void waitEnds() {}
    // Under kernelMutex(), when a handle of the object is closed: wakes every
    // waiter of this process so that one waiting through that handle fails.
    virtual void interruptWaiters() { wakeWaiters(); }

    std::vector<Waiter*> waiters;
};

struct HandleEntry {
    std::shared_ptr<KernelObject> object;
    // Set under kernelMutex(); read also by direct waiters without it.
    std::atomic<bool> closed{false};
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
// A child this process has reaped is gone for good, but the system may drop
// its hold on the named-object registry a moment after the reap: the named
// objects it held are released now, as they would be once it let go.
void forgetEndedChild(int pid);

// Releases every mutex the calling thread still owns and marks it abandoned.
// Runs when a thread ends (before its handle is signalled).
void abandonOwnedMutexes();
}  // namespace platform::detail
