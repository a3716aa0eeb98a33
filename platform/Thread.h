#pragma once
// Threads. A thread is a handle object (see Wait.h): signalled when it has
// ended, with an exit code readable while it runs (kStillActive) and after.
// There is no forced termination: the owner asks the thread to stop, the
// thread polls threadStopRequested() and returns, and the owner joins it.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/Wait.h"

namespace platform {

constexpr uint32_t kStillActive = 259;  // exit code of a thread that still runs

using ThreadFunction = uint32_t (*)(void* argument);

// Starts body on a new thread with the stack size in bytes (0 = default;
// rounded up to a page and to the system minimum). The return value of body
// is the exit code; an exception leaving body ends the process. Returns the
// thread's handle, kNoHandle on failure; *threadId (may be null) gets the id
// currentThreadId() will report there.
Handle startThread(std::function<uint32_t()> body, size_t stackSize = 0, uint32_t* threadId = nullptr);
// The same for a C-style entry and its argument.
Handle startThread(ThreadFunction entry, void* argument, size_t stackSize = 0, uint32_t* threadId = nullptr);

// Ends the calling thread (started by startThread) with the exit code,
// unwinding its stack (a catch (...) on the way must rethrow). Elsewhere it
// logs and returns.
void exitThread(uint32_t exitCode);

// Stores the thread's exit code, kStillActive while it runs. False for a
// handle that is not a thread.
bool threadExitCode(Handle thread, uint32_t* exitCode);

// Waits until the thread has ended and releases its system resources.
// False for a non-thread handle or when a thread tries to join itself.
bool joinThread(Handle thread);

// Asks the thread to stop; it sees threadStopRequested() return true.
bool requestThreadStop(Handle thread);
// Forced termination does not exist: logs, asks the thread to stop (as
// requestThreadStop) and returns false. The owner must still join.
bool terminateThread(Handle thread, uint32_t exitCode);
// True once the calling thread has been asked to stop.
bool threadStopRequested();

// A small number unique to the calling thread for the life of the process.
uint32_t currentThreadId();
// Sleeps for ms milliseconds; 0 gives the rest of the time slice away.
void sleepMs(uint32_t ms);
// Number of online processors (at least 1).
uint32_t processorCount();

}  // namespace platform
