#pragma once
// Handles and waits. Kernel objects (threads, semaphores, mutexes, events)
// are reached through 32-bit handle values, so they fit wherever the engine
// keeps a handle in a 32-bit field. Result and time-out values keep their
// Win32 numbers because callers compare them.
#include <cstdint>

namespace platform {

using Handle = uint32_t;
constexpr Handle kNoHandle = 0;

constexpr uint32_t kInfinite = 0xFFFFFFFFu;      // time-out that never expires
constexpr uint32_t kWaitObject0 = 0x00000000u;    // + index of the signalled object
constexpr uint32_t kWaitAbandoned0 = 0x00000080u; // + index of an abandoned mutex
constexpr uint32_t kWaitTimeout = 0x00000102u;    // the time-out passed first
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;     // bad handle, closed while waiting, bad arguments
constexpr uint32_t kMaxWaitObjects = 64;          // most handles one wait takes

// Waits until the object is signalled (and takes it: a semaphore count, mutex
// ownership, an auto-reset event) or the time-out in ms passes (0 = poll).
// Returns kWaitObject0, kWaitAbandoned0, kWaitTimeout or kWaitFailed.
uint32_t waitForObject(Handle handle, uint32_t timeoutMs);

// Waits for any one of count handles; takes only the first signalled one in
// array order and returns kWaitObject0 + its index (kWaitAbandoned0 + index
// for an abandoned mutex). Fails for 0 or more than kMaxWaitObjects handles.
uint32_t waitForAny(const Handle* handles, uint32_t count, uint32_t timeoutMs);

// Waits until all count handles are signalled at the same moment and takes
// them all at once (nothing is taken before that). Returns kWaitObject0, or
// kWaitAbandoned0 + the index of an abandoned mutex among them. Fails when the
// same object appears twice.
uint32_t waitForAll(const Handle* handles, uint32_t count, uint32_t timeoutMs);

// Closes one handle. The object lives on while other handles (or a running
// thread) hold it; a thread waiting through this very handle wakes with
// kWaitFailed. False for an unknown handle.
bool closeHandle(Handle handle);

// A second handle to the same object (kNoHandle for an unknown handle).
Handle duplicateHandle(Handle handle);

// Sole owner of one handle: closes it on destruction.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != kNoHandle; }
    Handle release() {
        Handle h = handle_;
        handle_ = kNoHandle;
        return h;
    }
    void reset(Handle handle = kNoHandle) {
        if (handle_ != kNoHandle) closeHandle(handle_);
        handle_ = handle;
    }

private:
    Handle handle_ = kNoHandle;
};

}  // namespace platform
