#pragma once
// LoadJobQueue: the loader queue. Jobs (a function and its argument) wait in
// priority order and are run by a pool of worker threads started on demand:
// the highest priority first, and among equal priorities the job added last.
// Each worker rests a while after every job, which rations background
// loading. Streams of every file system are filled here, resources read and
// remote files downloaded.
//
// Threads: addJob and cancel may be called from any thread; terminateAll
// from the main thread. The lock guards the job map and the list of running
// jobs and is never held while a job runs.
//
// Stopping is cooperative: terminateAll drops the queued jobs, lets running
// ones finish (a job that waits may poll platform::threadStopRequested) and
// joins every worker; new workers start with the next job.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/Wait.h"

namespace vexel::kernel {

class LoadJobQueue {
public:
    using JobFunction = void (*)(void* argument);
    // Frees the argument of a job that will never run (may be null when the
    // argument needs nothing).
    using DropFunction = void (*)(void* argument);

    static constexpr int32_t kMaxWorkers = 50;
    static constexpr uint32_t kRestMs = 100;
    static constexpr size_t kWorkerStackBytes = 500000;

    // The process-wide queue, created on first use.
    static LoadJobQueue& instance();
    // The process-wide queue when it exists (null before first use and after
    // it was destroyed at exit).
    static LoadJobQueue* existing();

    // A queue of its own, with at most maxWorkers workers resting restMs
    // after each job.
    explicit LoadJobQueue(int32_t maxWorkers = kMaxWorkers, uint32_t restMs = kRestMs);
    // Stops as terminateAll does.
    ~LoadJobQueue();
    LoadJobQueue(const LoadJobQueue&) = delete;
    LoadJobQueue& operator=(const LoadJobQueue&) = delete;

    // Queues the job. A worker is started when none exists or jobs were
    // already waiting, up to the maximum.
    void addJob(JobFunction function, void* argument, int32_t priority, DropFunction drop = nullptr);
    // Drops every queued job (their drop functions run here), lets running
    // jobs finish and joins every worker.
    void terminateAll();
    // Drops the queued jobs of this argument and waits until no worker runs
    // one (unless the caller is that worker).
    void cancel(void* argument);

    // Whether a job of this argument is queued or running.
    bool holds(void* argument);

    size_t getWorkerCount();
    size_t getQueuedCount();

private:
    struct Job {
        JobFunction function;
        DropFunction drop;
        void* argument;
    };
    struct Running {
        void* argument;
        uint32_t threadId;
    };

    uint32_t workerMain();

    const int32_t maxWorkers_;
    const uint32_t restMs_;
    std::mutex lock_;
    std::multimap<int32_t, Job> jobs_;        // guarded by lock_
    std::vector<Running> running_;            // guarded by lock_
    std::vector<platform::Handle> workers_;   // guarded by lock_
    platform::UniqueHandle semaphore_;        // counts jobs added and not yet taken
    platform::UniqueHandle stopEvent_;        // manual reset, set while stopping
    std::atomic<bool> stopping_{false};
};

}  // namespace vexel::kernel
