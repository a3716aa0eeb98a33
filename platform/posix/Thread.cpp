/*
 * Runs function bodies on pthreads and shows each thread as an object in the handle table that
 * becomes signalled when it ends. startThread inserts the handle, then passes a StartBlock to
 * threadMain, which runs the body under an EndGuard; the guard publishes the exit code and wakes
 * the waiters whether the body returned or called exitThread. Joining first waits on the handle,
 * then reaps the pthread. Stopping is cooperative: a request only sets a flag that the body can
 * read with threadStopRequested.
 */
#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/posix/Kernel.h"
#include "platform/posix/Log.h"

namespace platform::detail {

namespace {

std::atomic<uint32_t> g_nextThreadId{1};
thread_local uint32_t t_threadId = 0;

class ThreadObject final : public KernelObject {
public:
    explicit ThreadObject(uint32_t id) : id_(id) {}
    ~ThreadObject() override {
        // Never joined: let the system reclaim the thread when it ends.
        if (started_ && !joined_) pthread_detach(thread_);
    }
    bool signaledFor(uint32_t) const override { return ended_; }
    bool acquire(uint32_t) override { return false; }

    uint32_t id_;
    pthread_t thread_{};
    bool started_ = false;
    bool joined_ = false;   // under kernelMutex()
    bool joining_ = false;  // under kernelMutex(): one joiner at a time
    bool ended_ = false;    // under kernelMutex()
    uint32_t exitCode_ = kStillActive;
    std::atomic<bool> stopRequested_{false};
};

struct StartBlock {
    std::shared_ptr<ThreadObject> self;
    std::function<uint32_t()> body;
};

// A plain pointer is enough: the reference held by EndGuard keeps the object alive until t_self is
// cleared.
thread_local ThreadObject* t_self = nullptr;
thread_local uint32_t t_exitCode = 0;

// Runs when the thread's entry returns or exitThread unwinds it: owned
// mutexes are abandoned before waiters on the thread handle are released,
// so they see the abandonment.
struct EndGuard {
    std::shared_ptr<ThreadObject> self;
    ~EndGuard() {
        abandonOwnedMutexes();
        std::lock_guard<std::mutex> lock(kernelMutex());
        self->exitCode_ = t_exitCode;
        self->ended_ = true;
        self->wakeWaiters();
        t_self = nullptr;
        // The last reference may go here; its destructor detaches this thread.
        std::shared_ptr<ThreadObject> drop = std::move(self);
        (void)drop;
    }
};

void* threadMain(void* raw) {
    std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(raw));
    t_threadId = start->self->id_;
    t_self = start->self.get();
    t_exitCode = 0;
    // Declared before body, so the function and its captures are destroyed first, and a waiter
    // sees the thread as ended only after that.
    EndGuard guard{start->self};
    std::function<uint32_t()> body = std::move(start->body);
    start.reset();
    // exitThread unwinds out of this call, so the assignment is skipped and the code it stored
    // stays.
    t_exitCode = body();
    return nullptr;
}

}  // namespace

}  // namespace platform::detail

namespace platform {

using namespace detail;

uint32_t currentThreadId() {
    // Threads not started here get an id on first use; the counter starts at 1, leaving 0 for
    // none.
    if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(1);
    return t_threadId;
}

Handle startThread(std::function<uint32_t()> body, size_t stackSize, uint32_t* threadId) {
    if (!body) {
        logLine("platform::startThread", "no thread body");
        return kNoHandle;
    }
    uint32_t id = g_nextThreadId.fetch_add(1);
    auto object = std::make_shared<ThreadObject>(id);
    // Inserted before the thread exists, so a full table cannot leave a thread running without a
    // handle.
    Handle handle = insertHandle(object);
    if (handle == kNoHandle) return kNoHandle;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize != 0) {
        long page = sysconf(_SC_PAGESIZE);
        size_t p = page > 0 ? static_cast<size_t>(page) : 4096;
        // Rounds up to whole pages: with 4096-byte pages, 10000 gives 14095 / 4096 = 3 pages, or
        // 12288 bytes.
        size_t size = (stackSize + p - 1) / p * p;
        if (size < static_cast<size_t>(PTHREAD_STACK_MIN)) size = PTHREAD_STACK_MIN;
        pthread_attr_setstacksize(&attr, size);
    }
    auto* start = new StartBlock{object, std::move(body)};
    int rc;
    {
        // The thread may end (and drop its reference) before started_ is
        // set, so the fields are written under the lock the thread needs.
        std::lock_guard<std::mutex> lock(kernelMutex());
        rc = pthread_create(&object->thread_, &attr, &threadMain, start);
        if (rc == 0) object->started_ = true;
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // threadMain takes over the block only if the thread was created, so here it must be
        // freed.
        delete start;
        logLine("platform::startThread", "pthread_create failed: %s", std::strerror(rc));
        closeHandle(handle);
        return kNoHandle;
    }
    if (threadId) *threadId = id;
    return handle;
}

Handle startThread(ThreadFunction entry, void* argument, size_t stackSize, uint32_t* threadId) {
    if (!entry) {
        logLine("platform::startThread", "no thread entry");
        return kNoHandle;
    }
    return startThread([entry, argument]() { return entry(argument); }, stackSize, threadId);
}

void exitThread(uint32_t exitCode) {
    if (!t_self) {
        logLine("platform::exitThread", "not a platform thread; ignored");
        return;
    }
    t_exitCode = exitCode;
    pthread_exit(nullptr);  // unwinds: destructors and the end guard run
}

bool threadExitCode(Handle thread, uint32_t* exitCode) {
    std::lock_guard<std::mutex> lock(kernelMutex());
    auto t = findLocked<ThreadObject>(thread);
    if (!t) {
        logLine("platform::threadExitCode", "not a thread: 0x%08X", thread);
        return false;
    }
    // A body may itself return kStillActive as its code, so waiting on the handle is the sure way
    // to tell that the thread ended.
    if (exitCode) *exitCode = t->ended_ ? t->exitCode_ : kStillActive;
    return true;
}

bool joinThread(Handle thread) {
    std::shared_ptr<ThreadObject> t;
    {
        std::lock_guard<std::mutex> lock(kernelMutex());
        t = findLocked<ThreadObject>(thread);
        if (!t) {
            logLine("platform::joinThread", "not a thread: 0x%08X", thread);
            return false;
        }
        if (t.get() == t_self) {
            logLine("platform::joinThread", "a thread cannot join itself");
            return false;
        }
    }
    uint32_t r = waitForObject(thread, kInfinite);
    if (r != kWaitObject0) return false;
    bool doJoin = false;
    {
        std::lock_guard<std::mutex> lock(kernelMutex());
        // A pthread may be joined only once. Later or concurrent callers skip the join and return
        // true, since the wait has already shown that the thread ended.
        if (t->started_ && !t->joined_ && !t->joining_) {
            t->joining_ = true;
            doJoin = true;
        }
    }
    if (doJoin) {
        // Done without the lock: the ending thread's own thread_local cleanup calls
        // abandonOwnedMutexes, which needs kernelMutex(), so joining under it could deadlock.
        pthread_join(t->thread_, nullptr);
        std::lock_guard<std::mutex> lock(kernelMutex());
        t->joined_ = true;
    }
    return true;
}

bool requestThreadStop(Handle thread) {
    std::lock_guard<std::mutex> lock(kernelMutex());
    auto t = findLocked<ThreadObject>(thread);
    if (!t) {
        logLine("platform::requestThreadStop", "not a thread: 0x%08X", thread);
        return false;
    }
    t->stopRequested_ = true;
    return true;
}

bool terminateThread(Handle thread, uint32_t exitCode) {
    logLine("platform::terminateThread",
            "forced termination is not supported; asking thread 0x%08X to stop (code %u)", thread, exitCode);
    requestThreadStop(thread);
    // False even when the request was recorded, because the thread was not ended; exitCode is only
    // logged.
    return false;
}

bool threadStopRequested() { return t_self && t_self->stopRequested_.load(); }

void sleepMs(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    // 1500 ms becomes 1 s and 500000000 ns. nanosleep writes the time left back into ts, so an
    // interrupted sleep goes on with the remainder.
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

uint32_t processorCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<uint32_t>(n) : 1u;
}

}  // namespace platform
