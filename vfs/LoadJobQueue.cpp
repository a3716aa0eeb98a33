/*
 * Runs jobs, each a function with an argument, on a few worker threads that are started as work
 * piles up. addJob files a job by priority and raises the semaphore; a worker wakes, moves the job
 * from jobs_ to running_ and calls it. lock_ guards both lists and the workers, and is not held
 * while a job or drop function runs, so these may call the queue again. terminateAll ends the
 * workers and leaves the queue ready for new jobs.
 */
#include "vfs/LoadJobQueue.h"

#include <algorithm>
#include <iterator>

#include "kernel/runtime/Log.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

namespace vexel::kernel {

namespace {

std::atomic<LoadJobQueue*> g_instance{nullptr};

// The process-wide queue; announces itself while it lives so that streams
// destroyed at exit do not create it again.
struct ProcessQueue {
    // The pointer is set once the queue is complete and cleared before the queue's own destructor
    // runs, so existing() already answers null while the last jobs are being dropped.
    LoadJobQueue queue;
    ProcessQueue() { g_instance.store(&queue); }
    ~ProcessQueue() { g_instance.store(nullptr); }
};

}  // namespace

LoadJobQueue& LoadJobQueue::instance() {
    static ProcessQueue process;
    return process.queue;
}

// Never creates the queue: null before the first instance() and again after its end.
LoadJobQueue* LoadJobQueue::existing() { return g_instance.load(); }

// A limit of 0 or less becomes 1, or no job would ever run. The semaphore starts at 0, so workers
// sleep until a job is filed.
LoadJobQueue::LoadJobQueue(int32_t maxWorkers, uint32_t restMs)
    : maxWorkers_(maxWorkers > 0 ? maxWorkers : 1),
      restMs_(restMs),
      semaphore_(platform::createSemaphore(0, 0x7FFFFFFF)),
      stopEvent_(platform::createEvent(true, false)) {}

LoadJobQueue::~LoadJobQueue() { terminateAll(); }

void LoadJobQueue::addJob(JobFunction function, void* argument, int32_t priority, DropFunction drop) {
    // The drop function is not called here; the argument stays with the caller.
    if (function == nullptr) return;
    bool wasEmpty = false;
    bool startWorker = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        wasEmpty = jobs_.empty();
        // Equal keys go after the ones already there: the last in map order
        // is the newest job of the highest priority.
        jobs_.emplace(priority, Job{function, drop, argument});
        // The first job starts a worker. Later ones start another only if jobs were already
        // waiting: with a limit of 2, a second job starts a thread while the first is still
        // queued, but not once it has been taken.
        startWorker = !stopping_.load() && !(wasEmpty && !workers_.empty()) &&
                      workers_.size() < static_cast<size_t>(maxWorkers_);
    }
    // Raised after the job is in the map, so that the woken worker finds it.
    platform::releaseSemaphore(semaphore_.get(), 1);
    if (!startWorker) return;
    const platform::Handle worker = platform::startThread([this] { return workerMain(); }, kWorkerStackBytes);
    if (worker == platform::kNoHandle) {
        // The job stays queued, and a running or later worker can still take it.
        logError("[LoadJobQueue::addJob] cannot start a loader thread.\r\n");
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    workers_.push_back(worker);
}

uint32_t LoadJobQueue::workerMain() {
    const uint32_t self = platform::currentThreadId();
    for (;;) {
        if (stopping_.load() || platform::threadStopRequested()) break;
        const uint32_t woke = platform::waitForObject(semaphore_.get(), platform::kInfinite);
        if (woke != platform::kWaitObject0) break;
        if (stopping_.load() || platform::threadStopRequested()) break;
        Job job{nullptr, nullptr, nullptr};
        {
            std::lock_guard<std::mutex> guard(lock_);
            // A wake can find no job, since cancel removes jobs without lowering the semaphore.
            // The function then stays null and the worker goes on.
            if (!jobs_.empty()) {
                auto last = std::prev(jobs_.end());
                job = last->second;
                jobs_.erase(last);
                // Done under the same lock as the erase, so holds and cancel find the argument in
                // one list or the other at any moment.
                running_.push_back(Running{job.argument, self});
            }
        }
        if (job.function != nullptr) {
            job.function(job.argument);
            std::lock_guard<std::mutex> guard(lock_);
            auto it = std::find_if(running_.begin(), running_.end(),
                                   [&](const Running& r) { return r.argument == job.argument && r.threadId == self; });
            if (it != running_.end()) running_.erase(it);
        }
        // Rest, but wake at once when the queue stops.
        platform::waitForObject(stopEvent_.get(), restMs_);
    }
    return 0;
}

// Jobs already running are finished, waiting ones are only dropped. A job must not call this, as
// the join would wait for its own thread.
void LoadJobQueue::terminateAll() {
    std::vector<platform::Handle> workers;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_.store(true);
        // The handles are taken out so that the joins happen without the lock, which workers need
        // to finish their jobs.
        workers.swap(workers_);
    }
    platform::setEvent(stopEvent_.get());
    for (platform::Handle worker : workers) platform::requestThreadStop(worker);
    if (!workers.empty()) platform::releaseSemaphore(semaphore_.get(), static_cast<int32_t>(workers.size()));
    for (platform::Handle worker : workers) {
        platform::joinThread(worker);
        platform::closeHandle(worker);
    }
    std::multimap<int32_t, Job> dropped;
    {
        std::lock_guard<std::mutex> guard(lock_);
        dropped.swap(jobs_);
        stopping_.store(false);
    }
    platform::resetEvent(stopEvent_.get());
    for (auto& entry : dropped)
        if (entry.second.drop != nullptr) entry.second.drop(entry.second.argument);
}

// On return no other thread is running a job with this argument. The caller's own thread is left
// out, so a job can cancel its own argument without waiting for itself.
void LoadJobQueue::cancel(void* argument) {
    const uint32_t self = platform::currentThreadId();
    std::vector<Job> dropped;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Repeated on every round, because a job with the argument may be added during the
            // wait.
            for (auto it = jobs_.begin(); it != jobs_.end();) {
                if (it->second.argument == argument) {
                    dropped.push_back(it->second);
                    it = jobs_.erase(it);
                } else {
                    ++it;
                }
            }
            const bool busy = std::any_of(running_.begin(), running_.end(), [&](const Running& r) {
                return r.argument == argument && r.threadId != self;
            });
            if (!busy) break;
        }
        platform::sleepMs(1);
    }
    // Dropping comes after the wait, so a drop function that frees the argument does not pull it
    // from under a running job.
    for (const Job& job : dropped)
        if (job.drop != nullptr) job.drop(job.argument);
}

// Unlike cancel, this also counts a job running on the calling thread.
bool LoadJobQueue::holds(void* argument) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& entry : jobs_)
        if (entry.second.argument == argument) return true;
    return std::any_of(running_.begin(), running_.end(), [&](const Running& r) { return r.argument == argument; });
}

size_t LoadJobQueue::getWorkerCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return workers_.size();
}

size_t LoadJobQueue::getQueuedCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return jobs_.size();
}

}  // namespace vexel::kernel
