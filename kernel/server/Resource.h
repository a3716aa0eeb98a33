#pragma once
// Resources: engine objects whose content comes from a file and loads in
// steps that may be split between threads.
//
// vxRes defines the protocol. The load state goes 0 (constructed) -> 1
// (opened, waiting to be read) -> 2 (read, waiting for the finish step) -> 3
// (loaded), or 1 -> 3 when loaded synchronously. The read step may run on a
// stream-loading thread, which then raises the state from 1 to 2 by an
// atomic increment; everything else, the finish step included, belongs to
// the main thread. Finishing is rationed: ensureLoaded runs at most 100 ms
// of finish steps per frame and none in a frame that follows a slow one.
//
// l3Resource is the file-backed resource every loadable class derives from:
// it keeps its path, opens its file as a stream through the file tree, and
// parks named resources that nobody references any more in a process-wide
// least-recently-used cache (main thread only), so that loading the same path
// again soon costs nothing. A cached resource holds exactly one reference,
// the cache's; retaining it again takes it out of the cache.
#include <atomic>
#include <cstdint>
#include <string>

#include "kernel/objects/Object.h"

namespace vexel::kernel {

class FileStream;

class vxRes : public l3Object {
public:
    enum : int32_t { kStateNone = 0, kStateOpening = 1, kStateRead = 2, kStateLoaded = 3 };

    // Milliseconds of the clock that times finish steps.
    using Clock = uint64_t (*)();

    vxRes() = default;
    ~vxRes() override = default;

    // The text that names the resource in messages.
    virtual const char* getDisplayText();
    // True when the read step is safe on another thread.
    virtual bool canLoadInBackground();
    // On the main thread: finishes a read resource when this frame's budget
    // allows it (state 3 afterwards, whatever the finish step answered; a
    // resource whose read failed is not finished). True when loaded.
    virtual bool ensureLoaded();
    // The load steps: open, read (may run on a loading thread), finish (main
    // thread).
    virtual bool open() = 0;
    virtual bool read() = 0;
    virtual bool finish() = 0;

    // Waits until the resource is loaded, finishing it at once, outside the
    // frame budget (the frame tick does not come while the caller waits).
    // Yields the calling fiber (or sleeps) 5 ms between looks. False when
    // the load failed or did not complete within timeoutMs.
    bool waitLoaded(uint32_t timeoutMs = 10000);

    int32_t getState() const { return state_.load(std::memory_order_acquire); }
    void setState(int32_t state) { state_.store(state, std::memory_order_release); }
    // The interlocked 1 -> 2 of a loading thread after its read step.
    void raiseState() { state_.fetch_add(1, std::memory_order_acq_rel); }
    int32_t getPriority() const { return priority_; }
    void setPriority(int32_t priority) { priority_ = priority; }

    // Set when the open or read step of the last load failed (the state
    // alone cannot tell: a failed open stays at 1, a failed read reaches 3).
    bool isLoadFailed() const { return loadFailed_.load(std::memory_order_acquire); }
    void setLoadFailed(bool failed) { loadFailed_.store(failed, std::memory_order_release); }

    // The frame budget: finish milliseconds spent since the last frame tick.
    static uint32_t getFrameFinishTime();
    // Called by the frame tick.
    static void resetFrameBudget();
    // Replaces the clock that times finish steps (null restores the kernel's).
    static void setClock(Clock clock);

    static const char* scriptClassName() { return "vxRes"; }

protected:
    // Runs the finish step now, adds its time to the frame total and marks
    // the resource loaded.
    void finishNow();

private:
    std::atomic<int32_t> state_{kStateNone};
    int32_t priority_ = 0;
    std::atomic<bool> loadFailed_{false};
};

class l3Resource : public vxRes {
public:
    l3Resource() = default;
    // Closes an open stream.
    ~l3Resource() override;

    int32_t retain() override;
    void release() override;
    const char* getDisplayText() override;
    // The default steps: open the stream, wait for it, close it. Derived
    // classes override read and finish and call these.
    bool open() override { return openStream(); }
    bool read() override { return isStreamReady(); }
    bool finish() override { return closeStream(); }

    // Opens the path (joined to the base directory when relative) as a
    // stream, raw or in text mode; on success takes the stream's file name as
    // the path, its real directory and its virtual directory as the base
    // directory. An empty path opens nothing and succeeds.
    bool openStream();
    // True when no stream is open, else whether the stream is loaded.
    bool isStreamReady();
    // Closes an open stream; always true.
    bool closeStream();

    const char* getPath() const { return path_.c_str(); }
    const char* getRealDir() const { return realDir_.c_str(); }
    const char* getBaseDir() const { return baseDir_.c_str(); }
    // A null text clears.
    void setPath(const char* path) { path_ = path ? path : ""; }
    void setRealDir(const char* dir) { realDir_ = dir ? dir : ""; }
    void setBaseDir(const char* dir) { baseDir_ = dir ? dir : ""; }

    bool isRaw() const { return raw_; }
    void setRaw(bool raw) { raw_ = raw; }
    FileStream* getStream() const { return stream_; }
    // Read by loading threads without a lock.
    bool isInCache() const { return inCache_.load(std::memory_order_acquire); }
    int32_t getUseCount() const { return useCount_; }

    static const char* scriptClassName() { return "l3Resource"; }

private:
    friend void l3Resource_clearCache();
    friend void l3Resource_trimCache();
    friend void releaseAllResources();
    friend struct ResourceCacheAccess;

    std::string path_;
    std::string realDir_;
    std::string baseDir_;
    std::atomic<bool> inCache_{false};
    l3Resource* prev_ = nullptr;
    l3Resource* next_ = nullptr;
    int32_t useCount_ = 1;
    FileStream* stream_ = nullptr;  // owned by its file system; closed through it
    bool raw_ = true;
};

// The cache of unreferenced named resources (main thread only). Stores the
// limit; n > 0 enables the cache, n <= 0 also clears it.
void l3Resource_setCacheLimit(int32_t limit);
// Disables the cache and destroys every resource in it.
void l3Resource_clearCache();
// Teardown: releases every live resource once and empties the cache (which
// stays enabled or disabled as it was). Runs after the stream-loading
// threads have stopped.
void releaseAllResources();
// Destroys the oldest cached resources until the count is within the limit.
void l3Resource_trimCache();
int32_t l3Resource_getCacheLimit();
int32_t l3Resource_getCacheCount();
bool l3Resource_isCacheEnabled();
// The cached resource at position index, oldest first; null past the end.
l3Resource* l3Resource_getCached(int32_t index);

}  // namespace vexel::kernel
