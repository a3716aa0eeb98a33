#include "platform/posix/Watcher.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

namespace platform::detail {

namespace {

// Longest sleep of the watcher: bounds how long an owned object (an orphaned
// child) waits for its next look.
constexpr uint32_t kIdleMs = 1000;

struct WatchList {
    std::mutex mutex;  // after kernelMutex() when both are held
    std::vector<PolledObject*> watched;
    std::vector<std::shared_ptr<PolledObject>> owned;
    std::thread thread;
    bool running = false;
    bool stop = false;
    bool exited = false;
    std::condition_variable exitedCv;
    uint32_t localWord = 0;
    std::atomic<uint32_t*> doorbell{nullptr};
    // The sleep the watcher decided on under kernelMutex(), 0 while awake.
    std::atomic<uint32_t> sleepingFor{0};
};

// The list once made, for the stopper: a program (or library) that never
// watched anything has none to stop and makes none at its exit.
std::atomic<WatchList*> g_made{nullptr};

WatchList& list() {
    static WatchList* l = [] {
        auto* made = new WatchList;  // never destroyed: see WatcherStopper
        g_made.store(made);
        return made;
    }();
    return *l;
}

void futexWait(uint32_t* word, uint32_t seen, uint32_t timeoutMs) {
    timespec ts{static_cast<time_t>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000000L};
    syscall(SYS_futex, word, FUTEX_WAIT, seen, &ts, nullptr, 0);
}

// Under l.mutex (and kernelMutex() for the waiters): every watched object.
template <class F>
void forEachObject(WatchList& l, F f) {
    for (PolledObject* o : l.watched) f(o);
    for (const auto& o : l.owned) f(o.get());
}

void run() {
    WatchList& l = list();
    uint32_t* word = nullptr;
    uint32_t seen = 0;
    for (;;) {
        uint32_t* current = l.doorbell.load();
        // A new doorbell: look at everything once before sleeping on it.
        if (current != word) {
            word = current;
            seen = __atomic_load_n(word, __ATOMIC_ACQUIRE);
        } else {
            uint32_t timeout = kIdleMs;
            {
                std::lock_guard<std::mutex> kernel(kernelMutex());
                std::lock_guard<std::mutex> lock(l.mutex);
                if (l.stop) break;
                forEachObject(l, [&](PolledObject* o) {
                    if (!o->waiters.empty()) timeout = std::min(timeout, std::max<uint32_t>(1, o->pollIntervalMs()));
                });
                l.sleepingFor.store(timeout);
            }
            futexWait(word, seen, timeout);
            l.sleepingFor.store(0);
            // Read before looking at the objects: a ring after this point
            // makes the next wait return at once, so no change is missed.
            seen = __atomic_load_n(word, __ATOMIC_ACQUIRE);
        }
        std::vector<std::shared_ptr<PolledObject>> dropped;
        {
            std::lock_guard<std::mutex> lock(l.mutex);
            if (l.stop) break;
            for (PolledObject* o : l.watched) o->refresh();
            for (auto it = l.owned.begin(); it != l.owned.end();) {
                if (!(*it)->refresh()) {
                    dropped.push_back(std::move(*it));
                    it = l.owned.erase(it);
                } else {
                    ++it;
                }
            }
        }
        {
            std::lock_guard<std::mutex> kernel(kernelMutex());
            std::lock_guard<std::mutex> lock(l.mutex);
            forEachObject(l, [](PolledObject* o) { o->wakeWaiters(); });
        }
        // dropped objects end here, without any lock held.
    }
    std::lock_guard<std::mutex> lock(l.mutex);
    l.exited = true;
    l.exitedCv.notify_all();
}

void ensureRunning(WatchList& l) {  // under l.mutex
    if (l.running) return;
    if (!l.doorbell.load()) l.doorbell.store(&l.localWord);
    l.running = true;
    l.thread = std::thread(run);
}

// Stops the watcher when the program (or the library holding this code)
// unloads, so the thread never runs code that has been unmapped. A watcher
// stuck behind a lock another dying thread holds is left behind after 1 s.
struct WatcherStopper {
    ~WatcherStopper() {
        WatchList* made = g_made.load();
        if (made == nullptr) return;
        WatchList& l = *made;
        std::unique_lock<std::mutex> lock(l.mutex);
        if (!l.running) return;
        l.stop = true;
        ringDoorbell(l.doorbell.load());
        if (l.exitedCv.wait_for(lock, std::chrono::seconds(1), [&] { return l.exited; })) {
            lock.unlock();
            l.thread.join();
        } else {
            l.thread.detach();
        }
    }
};
WatcherStopper g_stopper;

}  // namespace

void watchObject(PolledObject* object) {
    WatchList& l = list();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.watched.push_back(object);
    ensureRunning(l);
}

void unwatchObject(PolledObject* object) {
    WatchList& l = list();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.watched.erase(std::remove(l.watched.begin(), l.watched.end(), object), l.watched.end());
}

void watchOwnedObject(std::shared_ptr<PolledObject> object) {
    WatchList& l = list();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.owned.push_back(std::move(object));
    ensureRunning(l);
}

void pollWithin(uint32_t ms) {
    WatchList& l = list();
    if (l.sleepingFor.load() > ms) ringDoorbell(l.doorbell.load());
}

void wakeWatchedWaiters() {
    WatchList& l = list();
    std::lock_guard<std::mutex> kernel(kernelMutex());
    std::lock_guard<std::mutex> lock(l.mutex);
    forEachObject(l, [](PolledObject* o) { o->wakeWaiters(); });
}

void setDoorbell(uint32_t* word) {
    WatchList& l = list();
    uint32_t* old = l.doorbell.exchange(word);
    if (old) ringDoorbell(old);  // the watcher moves over to the new word
}

void ringDoorbell(uint32_t* word) {
    if (!word) return;
    __atomic_add_fetch(word, 1, __ATOMIC_RELEASE);
    syscall(SYS_futex, word, FUTEX_WAKE, 0x7fffffff, nullptr, nullptr, 0);
}

}  // namespace platform::detail
