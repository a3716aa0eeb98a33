#include "kernel/server/Resource.h"

#include <cstring>

#include "kernel/objects/ObjectFactory.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "kernel/server/ResourceFiles.h"
#include "platform/Thread.h"

namespace vexel::kernel {

namespace {

// Fixed by design: at most this much finishing per frame, and none after a
// frame this much slower than the average.
constexpr uint32_t kFrameFinishBudgetMs = 100;
constexpr uint32_t kSlowFrameMarginMs = 10;
// A virtual path, terminator included.
constexpr size_t kMaxResourcePath = 260;

ResourceFiles* g_files = nullptr;

vxRes::Clock g_clock = &l3Kernel_GetTimeMs;
// Finish milliseconds since the last frame tick (main thread).
uint32_t g_frameFinishMs = 0;

// The list of unreferenced named resources, oldest at the head.
struct ResourceCache {
    bool enabled = true;
    int32_t limit = 32;
    int32_t count = 0;
    l3Resource* head = nullptr;
    l3Resource* tail = nullptr;
};
ResourceCache g_cache;

}  // namespace

void setResourceFiles(ResourceFiles* files) { g_files = files; }
ResourceFiles* getResourceFiles() { return g_files; }

// The cache links are private to l3Resource; this keeps the list code in one place.
struct ResourceCacheAccess {
    static void append(l3Resource* r) {
        r->prev_ = g_cache.tail;
        r->next_ = nullptr;
        if (g_cache.tail != nullptr)
            g_cache.tail->next_ = r;
        else
            g_cache.head = r;
        g_cache.tail = r;
        ++g_cache.count;
    }
    static l3Resource* next(const l3Resource* r) { return r->next_; }
    static bool listed(const l3Resource* r) { return r->prev_ != nullptr || g_cache.head == r; }
    static void unlink(l3Resource* r) {
        if (r->prev_ != nullptr)
            r->prev_->next_ = r->next_;
        else
            g_cache.head = r->next_;
        if (r->next_ != nullptr)
            r->next_->prev_ = r->prev_;
        else
            g_cache.tail = r->prev_;
        r->prev_ = r->next_ = nullptr;
        --g_cache.count;
    }
    // Takes the oldest resource off the list and releases the cache's
    // reference; its in-cache flag is still set, so it is destroyed.
    static void evictOldest() {
        l3Resource* oldest = g_cache.head;
        unlink(oldest);
        oldest->release();
    }
};

// --- vxRes -------------------------------------------------------------------------

const char* vxRes::getDisplayText() { return "vxRes"; }

bool vxRes::canLoadInBackground() { return false; }

bool vxRes::ensureLoaded() {
    if (getState() == kStateRead) {
        if (g_frameFinishMs > kFrameFinishBudgetMs) return false;
        l3KernelServer* server = l3Kernel_GetServer();
        if (server->getFrameDuration() > server->getAverageFrameDuration() + kSlowFrameMarginMs) return false;
        finishNow();
    }
    return getState() == kStateLoaded;
}

void vxRes::finishNow() {
    const uint64_t start = g_clock();
    // A failed read leaves nothing to finish; the resource still counts as
    // done, with its failure flag set.
    if (!isLoadFailed()) finish();
    g_frameFinishMs += static_cast<uint32_t>(g_clock() - start);
    setState(kStateLoaded);
}

bool vxRes::waitLoaded(uint32_t timeoutMs) {
    const uint64_t start = l3Kernel_GetTimeMs();
    for (;;) {
        const int32_t state = getState();
        if (state == kStateRead) finishNow();
        if (getState() == kStateLoaded) return !isLoadFailed();
        // Never opened, or an open that failed: nothing will change.
        if (state == kStateNone || isLoadFailed()) return false;
        if (l3Kernel_GetTimeMs() - start >= timeoutMs) {
            logWarning("[vxRes::waitLoaded] %s not loaded after %u ms.\r\n", getDisplayText(), timeoutMs);
            return false;
        }
        const uint64_t before = l3Kernel_GetTimeMs();
        l3Kernel_Sleep(5);
        // On the main fiber with no task the kernel sleep returns at once.
        if (l3Kernel_GetTimeMs() == before) platform::sleepMs(5);
    }
}

uint32_t vxRes::getFrameFinishTime() { return g_frameFinishMs; }
void vxRes::resetFrameBudget() { g_frameFinishMs = 0; }
void vxRes::setClock(Clock clock) { g_clock = clock != nullptr ? clock : &l3Kernel_GetTimeMs; }

// --- l3Resource ----------------------------------------------------------------------

l3Resource::~l3Resource() {
    // The factory may destroy a cached resource outright (at shutdown).
    if (isInCache() && ResourceCacheAccess::listed(this)) ResourceCacheAccess::unlink(this);
    closeStream();
}

int32_t l3Resource::retain() {
    int32_t count = l3Object::retain();
    ++useCount_;
    if (isInCache()) {
        ResourceCacheAccess::unlink(this);
        dropReference();  // the cache's own; the caller's stays
        inCache_.store(false, std::memory_order_release);
        count = getRefCount();
    }
    return count;
}

void l3Resource::release() {
    if (dropReference() != 1) return;
    if (g_cache.enabled && !isInCache() && getObjectName() != nullptr) {
        l3Object::retain();  // the cache's reference
        inCache_.store(true, std::memory_order_release);
        ResourceCacheAccess::append(this);
        if (g_cache.count > g_cache.limit) ResourceCacheAccess::evictOldest();
        return;
    }
    if (l3ObjectFactory* factory = l3ObjectFactory::installed()) factory->destroyObject(this);
}

const char* l3Resource::getDisplayText() { return path_.c_str(); }

bool l3Resource::openStream() {
    if (path_.empty()) return true;
    closeStream();
    const uint32_t flags = raw_ ? 1u : 17u;  // script flags: read, read + text
    if (path_[0] != '/' && !baseDir_.empty()) {
        std::string joined = baseDir_;
        if (joined.back() != '/') joined += '/';
        joined += path_;
        if (joined.size() < kMaxResourcePath) path_ = std::move(joined);
    }
    if (g_files == nullptr) {
        logError("[l3Resource::openStream] no file system for %s.\r\n", path_.c_str());
        return false;
    }
    stream_ = g_files->openStream(path_.c_str(), flags, false, 0);
    if (stream_ == nullptr) return false;
    setPath(g_files->streamName(stream_));
    setRealDir(g_files->streamRealDir(stream_));
    setBaseDir(g_files->streamVirtualDir(stream_));
    return true;
}

bool l3Resource::isStreamReady() {
    if (stream_ == nullptr) return true;
    return g_files != nullptr && g_files->isStreamComplete(stream_);
}

bool l3Resource::closeStream() {
    if (stream_ != nullptr) {
        if (g_files != nullptr) g_files->closeStream(stream_);
        stream_ = nullptr;
    }
    return true;
}

// --- the cache -------------------------------------------------------------------------

void l3Resource_setCacheLimit(int32_t limit) {
    g_cache.limit = limit;
    g_cache.enabled = limit > 0;
    if (limit <= 0) l3Resource_clearCache();
}

void l3Resource_clearCache() {
    g_cache.enabled = false;
    while (g_cache.head != nullptr) ResourceCacheAccess::evictOldest();
    g_cache.count = 0;
}

void releaseAllResources() {
    l3ObjectFactory* factory = l3ObjectFactory::installed();
    if (factory) {
        // A release may destroy other resources: each is checked alive
        // before its turn. Cached resources go with the cache below.
        for (l3Object* object : factory->getLiveObjects()) {
            if (!factory->isAlive(object)) continue;
            auto* resource = dynamic_cast<l3Resource*>(object);
            if (!resource || resource->isInCache()) continue;
            // One nobody holds any more would otherwise outlive the engine.
            if (resource->getRefCount() > 0) resource->release();
            else factory->destroyObject(resource);
        }
    }
    const bool enabled = g_cache.enabled;
    l3Resource_clearCache();
    g_cache.enabled = enabled;
}

void l3Resource_trimCache() {
    while (g_cache.count > g_cache.limit && g_cache.head != nullptr) ResourceCacheAccess::evictOldest();
}

int32_t l3Resource_getCacheLimit() { return g_cache.limit; }
int32_t l3Resource_getCacheCount() { return g_cache.count; }
bool l3Resource_isCacheEnabled() { return g_cache.enabled; }

l3Resource* l3Resource_getCached(int32_t index) {
    l3Resource* r = g_cache.head;
    for (int32_t i = 0; r != nullptr && i < index; ++i) r = ResourceCacheAccess::next(r);
    return index < 0 ? nullptr : r;
}

}  // namespace vexel::kernel
