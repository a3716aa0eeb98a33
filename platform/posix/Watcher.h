#pragma once
// Objects whose state changes outside this process's kernel objects (named
// objects set by other processes, child processes) cannot notify their
// waiters themselves. One watcher thread per process looks at them again:
// at once when the process's doorbell is rung, and at each object's poll
// interval while it has waiters.
#include <cstdint>
#include <memory>

#include "platform/posix/Kernel.h"

namespace platform::detail {

class PolledObject : public KernelObject {
public:
    // Under kernelMutex(): how often (ms) to look again while waiters wait;
    // kInfinite when only a doorbell can change the state.
    virtual uint32_t pollIntervalMs() const { return kInfinite; }
    // On the watcher thread, without kernelMutex() (which it must not take):
    // brings the object's state up to date. False when an owned object needs
    // no more watching.
    virtual bool refresh() { return true; }
};

// Watches the object until unwatchObject, which its destructor must call
// first thing (the watcher keeps no reference, so closing the last handle
// ends the object at once).
void watchObject(PolledObject* object);
void unwatchObject(PolledObject* object);
// Watches and keeps the object alive until its refresh() returns false.
void watchOwnedObject(std::shared_ptr<PolledObject> object);
// Under kernelMutex(), from signaledFor() of an object that is not signalled:
// makes sure the watcher looks again within ms even though it planned a
// longer sleep before this waiter came.
void pollWithin(uint32_t ms);
// Wakes every waiter of every watched object of this process (without
// kernelMutex() held).
void wakeWatchedWaiters();
// The futex word the watcher sleeps on; ringing it wakes the watcher. The
// word moves into shared memory once the named-object registry is open.
void setDoorbell(uint32_t* word);
void ringDoorbell(uint32_t* word);

}  // namespace platform::detail
