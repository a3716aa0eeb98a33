#include "vfs/ResLoader.h"

#include <string>

#include "kernel/runtime/Log.h"
#include "kernel/server/KernelServer.h"
#include "platform/Thread.h"
#include "vfs/LoadJobQueue.h"

namespace vexel::kernel {

namespace {

// A full path with its terminator must fit this.
constexpr size_t kMaxLoaderPath = 260;
// How long a job waits for the creator to take its reference.
constexpr int kCreatorWaitSleeps = 1001;

}  // namespace

struct ResLoader::JobRecord {
    utils::AutoRef<l3Resource> resource;
    ResLoader* loader;
};

ResLoader& ResLoader::instance() {
    static ResLoader loader(&LoadJobQueue::instance());
    return loader;
}

ResLoader::ResLoader(LoadJobQueue* queue) : queue_(queue) {}

ResLoader::~ResLoader() {
    // The process-wide queue outlives the process-wide loader (it is made
    // first); a queue that is gone already has dropped its jobs.
    if (queue_ != nullptr) shutdown();
}

l3Resource* ResLoader::load(const char* className, const char* baseDir, const char* path, bool raw,
                            int32_t priority, bool synchronous) {
    if (className == nullptr || path == nullptr) return nullptr;
    std::string full;
    if (baseDir != nullptr && path[0] != '/' && path[0] != '\\') {
        full = baseDir;
        if (full.empty() || (full.back() != '/' && full.back() != '\\')) full += '/';
    }
    full += path;
    if (full.size() >= kMaxLoaderPath) {
        logError("[ResLoader::load] path too long: %.64s...\r\n", full.c_str());
        return nullptr;
    }
    for (char& c : full)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

    l3KernelServer* server = l3Kernel_GetServer();
    if (l3Object* live = server->findObject(full.c_str())) return dynamic_cast<l3Resource*>(live);
    l3Object* created = server->createObject(className, full.c_str());
    if (created == nullptr) return nullptr;
    auto* resource = dynamic_cast<l3Resource*>(created);
    if (resource == nullptr) {
        logError("[ResLoader::load] %s is not a resource class.\r\n", className);
        server->destroyObject(created);
        return nullptr;
    }
    resource->setPath(full.c_str());
    resource->setRaw(raw);
    resource->setPriority(priority);
    resource->setLoadFailed(false);
    resource->setState(vxRes::kStateOpening);
    if (!resource->open()) {
        resource->setLoadFailed(true);
        return resource;
    }
    if (resource->canLoadInBackground() && !synchronous && isAsync()) {
        queueLoad(resource);
        return resource;
    }
    if (resource->read()) {
        resource->finish();
    } else {
        // A failed resource may live on in the cache: an open stream would
        // keep its file system busy (never unmounted) for nothing.
        resource->closeStream();
        resource->setLoadFailed(true);
    }
    resource->setState(vxRes::kStateLoaded);
    return resource;
}

bool ResLoader::reload(l3Resource* resource) {
    if (resource == nullptr) return false;
    resource->setState(vxRes::kStateOpening);
    resource->setLoadFailed(false);
    if (!resource->open()) {
        resource->setLoadFailed(true);
        return false;
    }
    if (resource->canLoadInBackground() && isAsync()) {
        queueLoad(resource);
        return true;
    }
    bool ok = resource->read();
    if (ok) {
        ok = resource->finish();
    } else {
        resource->closeStream();
    }
    // A failed step still ends the load, so that nobody waits for it.
    resource->setLoadFailed(!ok);
    resource->setState(vxRes::kStateLoaded);
    return ok;
}

void ResLoader::queueLoad(l3Resource* resource) {
    if (resource == nullptr) return;
    update();
    auto* record = new JobRecord{utils::AutoRef<l3Resource>(resource), this};
    queue_->addJob(&ResLoader::loadJob, record, resource->getPriority(), &ResLoader::dropJob);
}

void ResLoader::requeue(JobRecord* record, int32_t priority) {
    queue_->addJob(&ResLoader::loadJob, record, priority, &ResLoader::dropJob);
}

void ResLoader::loadJob(void* argument) {
    auto* record = static_cast<JobRecord*>(argument);
    l3Resource* resource = record->resource.get();
    // The job's own reference is counted: 1 means nobody else holds it yet.
    for (int i = 0; i < kCreatorWaitSleeps && resource->getRefCount() == 1 && !platform::threadStopRequested();
         ++i)
        platform::sleepMs(1);
    if (resource->getRefCount() == 1) {
        logInfo("[ResLoader::Cancel loading](priority = %d)%s\r\n", resource->getPriority(), resource->getPath());
    } else if (resource->isInCache()) {
        logInfo("[ResLoader::Cached, load delay](priority = %d)%s\r\n", resource->getPriority(),
                resource->getPath());
    } else {
        if (!resource->read()) resource->setLoadFailed(true);
        resource->raiseState();
    }
    ResLoader* loader = record->loader;
    std::lock_guard<std::mutex> guard(loader->lock_);
    loader->finished_.push_back(record);
}

void ResLoader::dropJob(void* argument) { delete static_cast<JobRecord*>(argument); }

void ResLoader::update() {
    std::vector<JobRecord*> records;
    {
        std::lock_guard<std::mutex> guard(lock_);
        records.swap(finished_);
    }
    // Outside the lock: releasing a reference may destroy resources.
    for (JobRecord* record : records) {
        l3Resource* resource = record->resource.get();
        // As on the synchronous path: a failed read keeps no stream open,
        // or a cached failure would hold its file system busy. The loader
        // thread is done with it once the record is here.
        if (resource->isLoadFailed() && resource->getState() >= vxRes::kStateRead) resource->closeStream();
        if (resource->getRefCount() > 1 && resource->getState() == vxRes::kStateOpening) {
            requeue(record, resource->getPriority());
        } else if (resource->isInCache()) {
            resource->setPriority(0);
            requeue(record, 0);
        } else {
            delete record;
        }
    }
}

void ResLoader::shutdown() {
    queue_->terminateAll();
    std::vector<JobRecord*> records;
    {
        std::lock_guard<std::mutex> guard(lock_);
        records.swap(finished_);
    }
    for (JobRecord* record : records) delete record;
}

size_t ResLoader::getFinishedCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return finished_.size();
}

void stopResourceLoading() {
    if (LoadJobQueue::existing() != nullptr) ResLoader::instance().shutdown();
}

l3Resource* l3Kernel_LoadResource(const char* className, const char* path, bool raw, int32_t priority,
                                  bool synchronous) {
    return ResLoader::instance().load(className, nullptr, path, raw, priority, synchronous);
}

bool l3Kernel_IsAsyncLoading() { return ResLoader::instance().isAsync(); }

bool l3Kernel_SetAsyncLoading(bool on) { return ResLoader::instance().setAsync(on); }

}  // namespace vexel::kernel
