#pragma once
// ResLoader: finds or creates resource objects by path and loads them, at
// once or with the read step on the loader queue. The finish step always
// comes later on the main thread (vxRes::ensureLoaded).
//
// A background load queues a job record that holds a reference to the
// resource. The worker waits up to about a second for somebody else to hold
// the resource as well; when nobody does, the load is cancelled (the state
// stays 1). Records whose worker part has run wait in the finished list until
// update, on the main thread, re-queues the cancelled ones that are wanted
// again and releases the rest. References change on the main thread only.
//
// Threads: load, reload, queueLoad, update and shutdown are main-thread calls;
// the finished list has its own lock, never held together with the queue's.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kernel/server/Resource.h"

namespace vexel::kernel {

class LoadJobQueue;

class ResLoader {
public:
    // The process-wide loader, created on first use; its jobs go to the
    // process-wide queue.
    static ResLoader& instance();

    // A loader of its own over a queue (tests).
    explicit ResLoader(LoadJobQueue* queue);
    // Stops the queue's work for this loader (see shutdown).
    ~ResLoader();
    ResLoader(const ResLoader&) = delete;
    ResLoader& operator=(const ResLoader&) = delete;

    // The live resource named by the full path (base directory + "/" + path
    // for a relative path, lower-cased), or a new object of the class under
    // that name, opened and then read and finished at once or queued. Null
    // when the path is too long, an object of that name is not a resource,
    // or the class cannot be created as one. A resource whose open failed
    // comes back in state 1 with its failure flag set.
    l3Resource* load(const char* className, const char* baseDir, const char* path, bool raw, int32_t priority,
                     bool synchronous);
    // Loads an existing resource again; the last step's result.
    bool reload(l3Resource* resource);
    // Hands the resource's read step to a worker.
    void queueLoad(l3Resource* resource);
    // Re-queues or releases the finished job records.
    void update();
    // Stops the loader threads (running jobs finish, queued ones are
    // dropped) and releases every job's reference. Before the object
    // factory goes away.
    void shutdown();

    // The background switch: off loads everything on the calling thread.
    bool isAsync() const { return async_.load(); }
    // Returns the previous setting.
    bool setAsync(bool on) { return async_.exchange(on); }

    size_t getFinishedCount();

private:
    struct JobRecord;
    static void loadJob(void* record);
    static void dropJob(void* record);
    void requeue(JobRecord* record, int32_t priority);

    LoadJobQueue* queue_;
    std::atomic<bool> async_{true};
    std::mutex lock_;
    std::vector<JobRecord*> finished_;  // guarded by lock_; owned
};

// Shuts the process-wide loader down when its queue exists (the kernel
// server's end).
void stopResourceLoading();

// The resource loader's C API.
l3Resource* l3Kernel_LoadResource(const char* className, const char* path, bool raw, int32_t priority,
                                  bool synchronous);
bool l3Kernel_IsAsyncLoading();
// Returns the previous setting.
bool l3Kernel_SetAsyncLoading(bool on);

}  // namespace vexel::kernel
