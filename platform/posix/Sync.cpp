/*
 * Keeps the semaphores, mutexes and events that threads wait on through handles. The create
 * functions put a new object in the handle table; the wait code asks signaledFor and, if that is
 * true, calls acquire to take the object, both under kernelMutex(). The release and set functions
 * look the object up under the same lock, change its state and wake the waiters. Each thread also
 * lists the mutexes it owns in t_owned, so that they can be given up when it ends.
 */
#include "platform/Sync.h"

#include <algorithm>

#include "platform/Thread.h"
#include "platform/posix/Kernel.h"
#include "platform/posix/Log.h"

namespace platform::detail {

namespace {

class SemaphoreObject final : public KernelObject {
public:
    SemaphoreObject(int32_t count, int32_t maximum) : count_(count), maximum_(maximum) {}
    bool signaledFor(uint32_t) const override { return count_ > 0; }
    // Counts on signaledFor having just returned true under the same lock, or the count would drop
    // below zero. The result tells the wait whether the object was abandoned, which a semaphore
    // never is.
    bool acquire(uint32_t) override {
        --count_;
        return false;
    }
    bool release(int32_t n, int32_t* previous) {
        // Comparing with the room left avoids the overflow that count_ + n could give: at count 3
        // of maximum 5, a release of 3 exceeds the room of 2 and changes nothing.
        if (n <= 0 || n > maximum_ - count_) return false;
        if (previous) *previous = count_;
        count_ += n;
        wakeWaiters();
        return true;
    }

private:
    int32_t count_;
    int32_t maximum_;
};

class MutexObject final : public KernelObject, public std::enable_shared_from_this<MutexObject> {
public:
    // Thread ids start at 1, so owner 0 means free. The owner is let through again, which makes
    // the mutex recursive.
    bool signaledFor(uint32_t thread) const override { return owner_ == 0 || owner_ == thread; }
    bool acquire(uint32_t thread) override;
    bool release(uint32_t thread);
    // The owner has ended: free the mutex and remember it was abandoned.
    void abandon(uint32_t thread) {
        if (owner_ != thread) return;
        owner_ = 0;
        recursion_ = 0;
        abandoned_ = true;
        wakeWaiters();
    }

private:
    uint32_t owner_ = 0;
    uint32_t recursion_ = 0;
    bool abandoned_ = false;
};

// The mutexes the calling thread owns, so they can be abandoned when it ends
// (the destructor runs at exit of any thread, platform-started or not).
struct OwnedMutexes {
    std::vector<std::weak_ptr<MutexObject>> list;
    ~OwnedMutexes() { abandonOwnedMutexes(); }
};
thread_local OwnedMutexes t_owned;

bool MutexObject::acquire(uint32_t thread) {
    if (owner_ == thread) {
        ++recursion_;
        return false;
    }
    owner_ = thread;
    recursion_ = 1;
    // Weak, so the list does not keep a mutex alive after its last handle has gone. weak_from_this
    // needs a shared_ptr owner, which createMutex provides.
    t_owned.list.push_back(weak_from_this());
    // Only the first taker after an abandonment gets true, which the wait reports as
    // kWaitAbandoned0.
    bool wasAbandoned = abandoned_;
    abandoned_ = false;
    return wasAbandoned;
}

bool MutexObject::release(uint32_t thread) {
    if (owner_ != thread || recursion_ == 0) return false;
    if (--recursion_ == 0) {
        owner_ = 0;
        // Only the owner gets this far, so the calling thread's list is the one that holds this
        // mutex. Expired entries are dropped on the way.
        auto& list = t_owned.list;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [this](const std::weak_ptr<MutexObject>& w) {
                                      auto p = w.lock();
                                      return !p || p.get() == this;
                                  }),
                   list.end());
        wakeWaiters();
    }
    return true;
}

class EventObject final : public KernelObject {
public:
    EventObject(bool manual, bool signalled) : manual_(manual), signalled_(signalled) {}
    bool signaledFor(uint32_t) const override { return signalled_; }
    bool acquire(uint32_t) override {
        // An auto-reset event is used up by the wait that takes it, and setting it twice before a
        // wait still lets only one through. A manual one stays signalled until reset.
        if (!manual_) signalled_ = false;
        return false;
    }
    void set() {
        signalled_ = true;
        wakeWaiters();
    }
    void reset() { signalled_ = false; }

private:
    bool manual_;
    bool signalled_;
};

}  // namespace

void abandonOwnedMutexes() {
    std::vector<std::shared_ptr<MutexObject>> held;
    std::lock_guard<std::mutex> lock(kernelMutex());
    const uint32_t self = currentThreadId();
    std::vector<std::weak_ptr<MutexObject>> list;
    // Swapping empties t_owned, so when the destructor of OwnedMutexes calls this again after a
    // platform thread's EndGuard, nothing is left to do.
    list.swap(t_owned.list);
    for (auto& w : list) {
        if (auto m = w.lock()) {
            m->abandon(self);
            held.push_back(std::move(m));
        }
    }
    // held is destroyed after the lock is released.
}

}  // namespace platform::detail

namespace platform {

using namespace detail;

Handle createSemaphore(int32_t initialCount, int32_t maximumCount) {
    if (initialCount < 0 || maximumCount <= 0 || initialCount > maximumCount) {
        logLine("platform::createSemaphore", "bad counts %d/%d", initialCount, maximumCount);
        return kNoHandle;
    }
    return insertHandle(std::make_shared<SemaphoreObject>(initialCount, maximumCount));
}

bool releaseSemaphore(Handle semaphore, int32_t n, int32_t* previous) {
    std::lock_guard<std::mutex> lock(kernelMutex());
    HandleEntry* entry = findEntryRawLocked(semaphore);
    auto* s = entry ? dynamic_cast<SemaphoreObject*>(entry->object.get()) : nullptr;
    if (!s) {
        logLine("platform::releaseSemaphore", "not a semaphore: 0x%08X", semaphore);
        return false;
    }
    if (!s->release(n, previous)) {
        logLine("platform::releaseSemaphore", "release of %d would pass the maximum", n);
        return false;
    }
    return true;
}

Handle createMutex(bool initiallyOwned) {
    auto m = std::make_shared<MutexObject>();
    if (initiallyOwned) {
        // This block must end before insertHandle, which locks the same non-recursive mutex
        // itself.
        std::lock_guard<std::mutex> lock(kernelMutex());
        m->acquire(currentThreadId());
    }
    return insertHandle(std::move(m));
}

bool releaseMutex(Handle mutex) {
    std::lock_guard<std::mutex> lock(kernelMutex());
    auto m = findLocked<MutexObject>(mutex);
    if (!m) {
        logLine("platform::releaseMutex", "not a mutex: 0x%08X", mutex);
        return false;
    }
    if (!m->release(currentThreadId())) {
        logLine("platform::releaseMutex", "the calling thread does not own 0x%08X", mutex);
        return false;
    }
    return true;
}

Handle createEvent(bool manualReset, bool initiallySignalled) {
    return insertHandle(std::make_shared<EventObject>(manualReset, initiallySignalled));
}

bool setEvent(Handle event) {
    std::lock_guard<std::mutex> lock(kernelMutex());
    auto e = findLocked<EventObject>(event);
    if (!e) {
        logLine("platform::setEvent", "not an event: 0x%08X", event);
        return false;
    }
    e->set();
    return true;
}

bool resetEvent(Handle event) {
    std::lock_guard<std::mutex> lock(kernelMutex());
    auto e = findLocked<EventObject>(event);
    if (!e) {
        logLine("platform::resetEvent", "not an event: 0x%08X", event);
        return false;
    }
    e->reset();
    return true;
}

}  // namespace platform
