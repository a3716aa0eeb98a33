#pragma once
// Fibers: cooperative execution contexts on one thread, switched explicitly.
// A thread first converts itself into a fiber; then it can create fibers and
// switch between them. Fiber stacks are mmap'd with a guard page below them,
// so an overflow faults instead of corrupting memory. Switches are annotated
// for AddressSanitizer. Exceptions must not leave a fiber's entry.
#include <cstddef>

namespace platform {

struct Fiber;  // opaque

using FiberEntry = void (*)(void* argument);

constexpr size_t kDefaultFiberStack = 1u << 20;  // 1 MiB

// Makes the calling thread a fiber (the one other fibers switch back to).
// Returns that fiber; null (and a log line) if the thread already is one.
Fiber* convertThreadToFiber(void* data = nullptr);
// Undoes convertThreadToFiber; only from the converted fiber itself, and
// frees it. Fibers created meanwhile stay valid but need a converted thread
// to run.
bool convertFiberToThread();

// Creates a fiber that runs entry(argument) on its first switch. stackSize 0
// means kDefaultFiberStack; rounded up to whole pages. Null on failure.
// If entry returns, control goes back to the thread's converted fiber and the
// finished fiber must not be switched to again.
Fiber* createFiber(size_t stackSize, FiberEntry entry, void* argument);

// Suspends the calling fiber and resumes target. The calling thread must have
// been converted. Switching to the running fiber does nothing.
void switchToFiber(Fiber* target);

// Frees a fiber and its stack. The running fiber and the converted fiber
// cannot be deleted this way (logs, returns false).
bool deleteFiber(Fiber* fiber);

// The fiber running on this thread (null before conversion) and its data
// (the argument of createFiber or the data of convertThreadToFiber).
Fiber* currentFiber();
void* fiberData();

}  // namespace platform
