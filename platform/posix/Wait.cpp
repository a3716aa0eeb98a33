/*
 * Maps handles to shared kernel objects and puts threads to sleep until those objects are
 * signalled. The three wait functions end in waitImpl, which looks up the entries, then tests and
 * takes the objects under kernelMutex(), and sleeps on a Waiter listed with each object while they
 * are not ready. After a wake it tests again from the start, so a wake is only a hint. Closing a
 * handle marks its entry, which a sleeping wait still holds and so can see.
 */
#include "platform/Wait.h"

#include <chrono>
#include <unordered_map>

#include "platform/Thread.h"
#include "platform/posix/Kernel.h"
#include "platform/posix/Log.h"

namespace platform::detail {

namespace {

struct HandleTable {
    std::unordered_map<Handle, std::shared_ptr<HandleEntry>> entries;
    Handle next = 4;
};

// Never destroyed: threads may still close handles while the process exits.
HandleTable& table() {
    static HandleTable* t = new HandleTable;
    return *t;
}

}  // namespace

// Guards the handle table, the state of the objects and their waiter lists. It is not recursive,
// so code that holds it must not call insertHandle, closeHandle or the wait functions.
std::mutex& kernelMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

Handle insertHandle(std::shared_ptr<KernelObject> object) {
    std::lock_guard<std::mutex> lock(kernelMutex());
    HandleTable& t = table();
    // The cap leaves values free, so the search below ends.
    if (t.entries.size() >= (1u << 28)) return kNoHandle;
    // Values step by 4 like the originals and are not reused until the
    // counter wraps, so a stale handle rarely names a new object.
    for (;;) {
        Handle h = t.next;
        t.next += 4;
        if (t.next == 0 || t.next == kInfinite) t.next = 4;
        // The counter gives 4, 8, 12 and so on; after a wrap, values still in use are skipped
        // here.
        if (h == kNoHandle || t.entries.count(h)) continue;
        auto entry = std::make_shared<HandleEntry>();
        entry->object = std::move(object);
        t.entries.emplace(h, std::move(entry));
        return h;
    }
}

std::shared_ptr<HandleEntry> findEntryLocked(Handle handle) {
    auto& entries = table().entries;
    auto it = entries.find(handle);
    return it == entries.end() ? nullptr : it->second;
}

// No reference is taken: the pointer holds good only until the lock is released.
HandleEntry* findEntryRawLocked(Handle handle) {
    auto& entries = table().entries;
    auto it = entries.find(handle);
    return it == entries.end() ? nullptr : it->second.get();
}

}  // namespace platform::detail

namespace platform {

using namespace detail;

namespace {

// A zero time-out poll of any one handle, under kernelMutex(): nothing is
// waited for, so it needs no waiter and no references beyond the lock (the
// table keeps every entry alive while the lock is held; entries in the table
// are never closed ones).
uint32_t pollAnyLocked(const char* where, const Handle* handles, uint32_t count) {
    KernelObject* objects[kMaxWaitObjects];
    // All handles are looked up before any object is taken, so a bad one at the end fails the call
    // with no state changed.
    for (uint32_t i = 0; i < count; ++i) {
        HandleEntry* entry = findEntryRawLocked(handles[i]);
        if (!entry) {
            logLine(where, "invalid handle 0x%08X", handles[i]);
            return kWaitFailed;
        }
        objects[i] = entry->object.get();
    }
    const uint32_t self = currentThreadId();
    for (uint32_t i = 0; i < count; ++i) {
        if (objects[i]->signaledFor(self)) {
            const bool abandoned = objects[i]->acquire(self);
            return (abandoned ? kWaitAbandoned0 : kWaitObject0) + i;
        }
    }
    return kWaitTimeout;
}

uint32_t waitImpl(const char* where, const Handle* handles, uint32_t count, bool all, uint32_t timeoutMs) {
    if (!handles || count == 0 || count > kMaxWaitObjects) {
        logLine(where, "bad handle count %u", count);
        return kWaitFailed;
    }
    std::unique_lock<std::mutex> lock(kernelMutex());
    if (timeoutMs == 0 && !all) return pollAnyLocked(where, handles, count);
    std::vector<std::shared_ptr<HandleEntry>> entries;
    if (count == 1) {
        // One object that sleeps by itself: straight to its wait, with no
        // list of waiters to build.
        std::shared_ptr<HandleEntry> entry = findEntryLocked(handles[0]);
        if (!entry) {
            logLine(where, "invalid handle 0x%08X", handles[0]);
            return kWaitFailed;
        }
        if (entry->object->waitsDirectly()) {
            lock.unlock();
            return entry->object->waitDirectly(*entry, timeoutMs);  // entry keeps the object while it sleeps
        }
        entries.push_back(std::move(entry));
    }
    entries.reserve(count);
    for (uint32_t i = static_cast<uint32_t>(entries.size()); i < count; ++i) {
        auto entry = findEntryLocked(handles[i]);
        if (!entry) {
            logLine(where, "invalid handle 0x%08X", handles[i]);
            return kWaitFailed;
        }
        if (all) {
            for (const auto& e : entries) {
                // Compares objects, not handles, so copies made by duplicateHandle are caught too.
                // A semaphore with a count of 1, listed twice, would pass the readiness test and
                // be taken down to -1.
                if (e->object == entry->object) {
                    logLine(where, "the same object appears twice");
                    return kWaitFailed;
                }
            }
        }
        entries.push_back(std::move(entry));
    }
    // Paired with waitEnds after the loop, so the loop must be left by break and not by return.
    for (const auto& e : entries) e->object->waitBegins();
    const uint32_t self = currentThreadId();
    // Fixed once, so early wakes do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Waiter waiter;
    bool registered = false;
    bool timedOut = false;
    uint32_t result = kWaitTimeout;
    for (;;) {
        bool closed = false;
        // The mark is on the entry, so closing one handle fails the waits made through it but not
        // those through a duplicate. It is tested first and wins over a signalled object.
        for (const auto& e : entries) closed = closed || e->closed;
        if (closed) {
            result = kWaitFailed;
            break;
        }
        if (!all) {
            bool done = false;
            for (uint32_t i = 0; i < count; ++i) {
                if (entries[i]->object->signaledFor(self)) {
                    bool abandoned = entries[i]->object->acquire(self);
                    result = (abandoned ? kWaitAbandoned0 : kWaitObject0) + i;
                    done = true;
                    break;
                }
            }
            if (done) break;
        } else {
            bool ready = true;
            // Tests all before taking any: under one hold of the lock, either each object is taken
            // or none is.
            for (const auto& e : entries) ready = ready && e->object->signaledFor(self);
            if (ready) {
                result = kWaitObject0;
                bool anyAbandoned = false;
                for (uint32_t i = 0; i < count; ++i) {
                    // acquire stands first in the condition so that it runs for each object, while
                    // only the first abandoned index is kept. With mutexes 1 and 2 abandoned out
                    // of three, the result is kWaitAbandoned0 + 1.
                    if (entries[i]->object->acquire(self) && !anyAbandoned) {
                        anyAbandoned = true;
                        result = kWaitAbandoned0 + i;
                    }
                }
                break;
            }
        }
        if (timedOut || timeoutMs == 0) {
            result = kWaitTimeout;
            break;
        }
        // The lock is held from the test until the condition variable sleeps, so no signal can
        // slip in between and be lost.
        if (!registered) {
            for (const auto& e : entries) e->object->waiters.push_back(&waiter);
            registered = true;
        }
        if (timeoutMs == kInfinite) {
            waiter.wake.wait(lock);
        } else if (waiter.wake.wait_until(lock, deadline) == std::cv_status::timeout) {
            timedOut = true;  // one last look at the objects before giving up
        }
    }
    for (const auto& e : entries) e->object->waitEnds();
    if (registered) {
        // waiter lives on this stack, so each list must drop it before the return. An object named
        // twice in waitForAny lists it twice, and each pass removes one.
        for (const auto& e : entries) {
            auto& list = e->object->waiters;
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (*it == &waiter) {
                    list.erase(it);
                    break;
                }
            }
        }
    }
    return result;
}

}  // namespace

uint32_t waitForObject(Handle handle, uint32_t timeoutMs) {
    return waitImpl("platform::waitForObject", &handle, 1, false, timeoutMs);
}

uint32_t waitForAny(const Handle* handles, uint32_t count, uint32_t timeoutMs) {
    return waitImpl("platform::waitForAny", handles, count, false, timeoutMs);
}

uint32_t waitForAll(const Handle* handles, uint32_t count, uint32_t timeoutMs) {
    return waitImpl("platform::waitForAll", handles, count, true, timeoutMs);
}

bool closeHandle(Handle handle) {
    std::shared_ptr<KernelObject> last;  // may be the final reference: freed after unlocking
    {
        std::lock_guard<std::mutex> lock(kernelMutex());
        auto& entries = table().entries;
        auto it = entries.find(handle);
        if (it == entries.end()) {
            logLine("platform::closeHandle", "invalid handle 0x%08X", handle);
            return false;
        }
        it->second->closed = true;
        last = it->second->object;
        last->interruptWaiters();
        entries.erase(it);
    }
    return true;
}

Handle duplicateHandle(Handle handle) {
    std::shared_ptr<KernelObject> object;
    {
        std::lock_guard<std::mutex> lock(kernelMutex());
        auto entry = findEntryLocked(handle);
        if (!entry) {
            logLine("platform::duplicateHandle", "invalid handle 0x%08X", handle);
            return kNoHandle;
        }
        object = entry->object;
    }
    // The new entry has its own closed mark but shares the object, which the local reference keeps
    // alive between the two locks. insertHandle locks by itself, so the block above must have
    // ended.
    return insertHandle(std::move(object));
}

}  // namespace platform
