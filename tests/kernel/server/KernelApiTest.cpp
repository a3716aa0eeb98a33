/*
 * Exercises the l3Kernel_ functions through their public calls: joining paths, environment
 * variables, the last error, threads and their waits, mutexes, memory and the argument stack.
 * Failures are checked twice where a line is logged, by the returned value and by the text that
 * ScopedLogCapture collects. The thread tests hold a new thread at a semaphore, critical section
 * or event, look at the state while it cannot go on, then let it run and wait for its end before
 * they read its results.
 */
#include "kernel/server/KernelApi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/KernelFixture.h"
#include "kernel/LogCapture.h"
#include "kernel/objects/LastError.h"
#include "platform/Thread.h"

using namespace vexel::kernel;
using ferro::test::ScopedLogCapture;

namespace {

// One join and its outcome. The size is what the function is told, while the real buffer has 64
// bytes, so a case must not give more than 64.
struct UniteCase {
    const char* directory;
    const char* path;
    uint32_t size;
    const char* result;  // null: fails
    const char* line;    // logged on failure
};

// Leading "./" steps are dropped and each "../" takes one folder off the directory: "/a/b/c" with
// "./../../d" loses c and b and gives "/a/d". The size must hold both texts, the "/" and the
// terminator: "/a" and "b" need 2 + 1 + 1 + 1 = 5, so "bc" with its 6 fails at size 5.
TEST(KernelApiPaths, UnitePath) {
    const UniteCase cases[] = {
        {"/a/b", "../c", 64, "/a/c", nullptr},
        {"/a/b/", "./x", 64, "/a/b/x", nullptr},
        {"/a/b", "x/y.txt", 64, "/a/b/x/y.txt", nullptr},
        {"/a/b/c", "./../../d", 64, "/a/d", nullptr},
        {"/a", "../x", 64, "/x", nullptr},
        {"a", "../x", 64, "x", nullptr},
        {"/a/b", "/abs/path", 64, "/abs/path", nullptr},
        // Exactly room for both texts, the "/" and the terminator.
        {"/a", "b", 5, "/a/b", nullptr},
        {"a", "../../x", 64, nullptr, "[l3Kernel_UnitePath]: up count is more than the deep in sDir.\r\n"},
        {"/a", "bc", 5, nullptr,
         "[l3Kernel_UnitePath]: Buffer size is not enough(nSize < strlen(sDir) + strlen(pBuffer) + 1).\r\n"},
        {"", "x", 64, nullptr, "[l3Kernel_UnitePath]: The length of the param string < 1.\r\n"},
        {"/a", "", 64, nullptr, "[l3Kernel_UnitePath]: The length of the param string < 1.\r\n"},
        {nullptr, "x", 64, nullptr, "[l3Kernel_UnitePath]: Invalid params.\r\n"},
        {"/a", "x", 0, nullptr, "[l3Kernel_UnitePath]: Invalid params.\r\n"},
    };
    for (const UniteCase& c : cases) {
        SCOPED_TRACE(std::string(c.directory ? c.directory : "(null)") + " + " + c.path);
        ScopedLogCapture log;
        char buffer[64] = "untouched";
        const uint32_t length = l3Kernel_UnitePath(c.directory, c.path, buffer, c.size);
        if (c.result) {
            EXPECT_STREQ(buffer, c.result);
            // The returned length counts the terminator, so 0 is left to mean failure: "/a/c"
            // returns 5.
            EXPECT_EQ(length, std::strlen(c.result) + 1);
            EXPECT_TRUE(log.lines.empty());
        } else {
            EXPECT_EQ(length, 0u);
            EXPECT_EQ(log.count(c.line), 1);
        }
    }
    EXPECT_EQ(l3Kernel_UnitePath("/a", "x", nullptr, 64), 0u);
}

// Slashes play no part in the search, so a dot in a folder's name counts too: "/a.b/c" gives
// "b/c".
TEST(KernelApiPaths, FileExtensionIsTheTextAfterTheLastDot) {
    const std::pair<const char*, const char*> cases[] = {
        {"/data/x.txt", "txt"}, {"/a.b/c", "b/c"}, {"/a/b", ""}, {"name.", ""}, {"a.tar.gz", "gz"}, {nullptr, ""},
    };
    for (const auto& [path, extension] : cases) {
        // Filled beforehand, so that the empty results, also the one for a null path, show that
        // the text is overwritten.
        std::string out = "stale";
        l3Kernel_GetFileExtension(path, out);
        EXPECT_EQ(out, extension) << (path ? path : "(null)");
    }
}

TEST(KernelApiEnvironment, Win32SizeConventions) {
    ScopedLogCapture log;
    l3Kernel_PutEnv("FERRO_KERNEL_API_TEST", "value");
    char buffer[16] = {};
    // On success the length comes without the terminator, 5 for "value". A buffer that is too
    // small gets the size it would need, 6 with the terminator, and keeps its content.
    EXPECT_EQ(l3Kernel_GetEnv("FERRO_KERNEL_API_TEST", buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, "value");
    char small[3] = "xy";
    EXPECT_EQ(l3Kernel_GetEnv("FERRO_KERNEL_API_TEST", small, sizeof small), 6u);
    EXPECT_STREQ(small, "xy");
    EXPECT_EQ(l3Kernel_GetEnv("FERRO_KERNEL_API_TEST_MISSING", buffer, sizeof buffer), 0u);

    // A null value removes the variable, which then reads like one that was never set.
    l3Kernel_PutEnv("FERRO_KERNEL_API_TEST", nullptr);
    EXPECT_EQ(l3Kernel_GetEnv("FERRO_KERNEL_API_TEST", buffer, sizeof buffer), 0u);

    l3Kernel_PutEnv(nullptr, "x");
    // The only error so far: neither the short buffer nor the missing variable logged one.
    EXPECT_EQ(log.count("<Error> "), 1);
    EXPECT_EQ(log.count("[l3Kernel_PutEnv] Invalid variable name: (null).\n"), 1);
    EXPECT_EQ(l3Kernel_GetEnv(nullptr, buffer, sizeof buffer), 0u);
    EXPECT_EQ(log.count("[l3Kernel_GetEnv] Invalid variable name: (null).\n"), 1);
}

TEST(KernelApiLastError, EachThreadHasItsOwnCode) {
    l3Kernel_SetLastError(42);
    std::atomic<int32_t> seen{-1};
    platform::Handle thread = l3Kernel_BeginThread(
        [](void* out) -> uint32_t {
            auto* seen = static_cast<std::atomic<int32_t>*>(out);
            *seen = l3Kernel_GetLastError();
            // Must stay in this thread: the test still reads its own 42 after the wait.
            l3Kernel_SetLastError(7);
            return 0;
        },
        0, &seen);
    ASSERT_NE(thread, platform::kNoHandle);
    EXPECT_EQ(l3Kernel_WaitForObject(thread, platform::kInfinite), platform::kWaitObject0);
    EXPECT_EQ(l3Kernel_CloseHandleThread(thread), 1);
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(l3Kernel_GetLastError(), 42);
    l3Kernel_SetLastError(0);
}

TEST(KernelApiThreads, ThreadsEndWithTheirCodeAndWaitsFollowWin32) {
    ScopedLogCapture log;
    // Starts at 0 with a maximum of 2, so both waiters block and each release of 1 lets a single
    // one through.
    platform::Handle gate = l3Kernel_CreateSemaphore(0, 2);
    ASSERT_NE(gate, platform::kNoHandle);
    auto waiter = [](void* semaphore) -> uint32_t {
        l3Kernel_WaitForObject(*static_cast<platform::Handle*>(semaphore), platform::kInfinite);
        // Ends the thread from within its function, so the exit code below is 7 and not the 1 of
        // the return.
        l3Kernel_EndThread(7);
        return 1;  // not reached
    };
    platform::Handle threads[2] = {l3Kernel_BeginThread(waiter, 64 * 1024, &gate),
                                   l3Kernel_BeginThread(waiter, 0, &gate)};
    ASSERT_NE(threads[0], platform::kNoHandle);
    ASSERT_NE(threads[1], platform::kNoHandle);

    // Neither thread can end before the semaphore is released.
    EXPECT_EQ(l3Kernel_WaitForMultipleObjects(2, threads, 0, 20), platform::kWaitTimeout);
    EXPECT_EQ(l3Kernel_WaitForObjects(threads, 2, 0), platform::kWaitTimeout);

    int32_t previous = -1;
    EXPECT_TRUE(l3Kernel_ReleaseSemaphore(gate, 1, &previous));
    EXPECT_EQ(previous, 0);
    // With the third argument 0 the wait ends at any one handle and returns its index. Which
    // waiter gets the semaphore is open, so both 0 and 1 are accepted.
    const uint32_t first = l3Kernel_WaitForMultipleObjects(2, threads, 0, platform::kInfinite);
    EXPECT_LT(first, 2u);
    EXPECT_TRUE(l3Kernel_ReleaseSemaphore(gate, 1, nullptr));
    // Waits for both; the thread that has already ended still counts, as its handle stays
    // signalled.
    EXPECT_EQ(l3Kernel_WaitForMultipleObjects(2, threads, 1, platform::kInfinite), platform::kWaitObject0);
    for (platform::Handle thread : threads) {
        uint32_t code = 0;
        ASSERT_TRUE(platform::threadExitCode(thread, &code));
        EXPECT_EQ(code, 7u);
        EXPECT_EQ(l3Kernel_CloseHandleThread(thread), 1);
    }
    // The semaphore's maximum holds.
    EXPECT_TRUE(l3Kernel_ReleaseSemaphore(gate, 2, &previous));
    EXPECT_FALSE(l3Kernel_ReleaseSemaphore(gate, 1, &previous));
    EXPECT_EQ(l3Kernel_CloseHandle(gate), 1);
    EXPECT_EQ(l3Kernel_CloseHandle(gate), 0);

    // A closed handle does not close twice.
    EXPECT_EQ(l3Kernel_CloseHandleThread(threads[0]), 0);
    EXPECT_EQ(log.count("[l3Kernel_CloseHandleThread]close "), 1);
}

TEST(KernelApiThreads, TerminateOnlyAsksTheThreadToStop) {
    platform::Handle thread = l3Kernel_BeginThread(
        [](void*) -> uint32_t {
            while (!platform::threadStopRequested()) platform::sleepMs(1);
            return 3;
        },
        0, nullptr);
    ASSERT_NE(thread, platform::kNoHandle);
    // Returns 0 and forces nothing: the thread sees the request in its loop and returns by itself,
    // so its exit code is 3 and not the 99 given here.
    EXPECT_EQ(l3Kernel_TerminateThread(thread, 99), 0);
    EXPECT_EQ(l3Kernel_WaitForObject(thread, platform::kInfinite), platform::kWaitObject0);
    uint32_t code = 0;
    ASSERT_TRUE(platform::threadExitCode(thread, &code));
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(l3Kernel_CloseHandleThread(thread), 1);
}

TEST(KernelApiThreads, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
    // Both are static so that the worker reaches them without a capture. The counter therefore
    // outlives the test and is set back to 0 for a repeated run.
    static l3CriticalSection cs;
    static int counter = 0;
    counter = 0;
    l3Kernel_InitCS(&cs);
    l3Kernel_EnterCS(&cs);
    l3Kernel_EnterCS(&cs);
    auto worker = [](void*) -> uint32_t {
        for (int i = 0; i < 1000; ++i) {
            l3Kernel_EnterCS(&cs);
            ++counter;
            l3Kernel_LeaveCS(&cs);
        }
        return 0;
    };
    platform::Handle thread = l3Kernel_BeginThread(worker, 0, nullptr);
    // The worker stands at its first EnterCS, since this thread has entered twice. It needs both
    // LeaveCS calls below before it can go on.
    EXPECT_EQ(l3Kernel_WaitForObject(thread, 20), platform::kWaitTimeout);
    EXPECT_EQ(counter, 0);
    l3Kernel_LeaveCS(&cs);
    l3Kernel_LeaveCS(&cs);
    // Runs the same 1000 rounds here while the thread runs its own, so the two compete for the
    // section and must add up to 2000.
    worker(nullptr);
    EXPECT_EQ(l3Kernel_WaitForObject(thread, platform::kInfinite), platform::kWaitObject0);
    EXPECT_EQ(counter, 2000);
    l3Kernel_CloseHandleThread(thread);
    l3Kernel_DeleteCS(&cs);
}

struct MutexCase {
    const char* name;
    bool (*call)(platform::Handle mutex);
    bool expected;
    const char* line;  // logged, or null
};

TEST(KernelApiThreads, MutexWrappersAnswerWhetherTheCallerTookOrGaveTheMutex) {
    // Taken by another thread that stays alive with it, then by one that
    // ends holding it.
    platform::Handle held = l3Kernel_CreateMutex();
    platform::Handle abandoned = l3Kernel_CreateMutex();
    platform::Handle release = platform::createEvent(true, false);
    struct Holder {
        platform::Handle held, abandoned, release;
    } holder{held, abandoned, release};
    platform::Handle thread = l3Kernel_BeginThread(
        [](void* arg) -> uint32_t {
            auto* h = static_cast<Holder*>(arg);
            l3Kernel_MutexP(h->held);
            l3Kernel_MutexP(h->abandoned);
            l3Kernel_WaitForObject(h->release, platform::kInfinite);
            l3Kernel_MutexV(h->held);
            return 0;  // ends holding the other one
        },
        0, &holder);
    // Wait until the thread owns both.
    while (l3Kernel_WaitForMutex(held, 0)) l3Kernel_ReleaseMutex(held), platform::sleepMs(1);

    ScopedLogCapture log;
    EXPECT_FALSE(l3Kernel_WaitForMutex(held, 10));  // time-out: not taken
    EXPECT_FALSE(l3Kernel_WaitForMutexes(1, &held, 0, 10));
    EXPECT_FALSE(l3Kernel_MutexV(held));  // not the owner
    EXPECT_EQ(log.count("[l3Kernel_MutexV]: error code= 288.\r\n"), 1);
    EXPECT_FALSE(l3Kernel_ReleaseMutex(held));
    EXPECT_EQ(log.count("[l3Kernel_ReleaseMutex]: error code= 288.\r\n"), 1);

    // Lets the thread give back one mutex and end with the other. Its end must be awaited first,
    // because the next take has a time-out of 0 and expects an abandoned mutex.
    platform::setEvent(release);
    EXPECT_EQ(l3Kernel_WaitForObject(thread, platform::kInfinite), platform::kWaitObject0);
    l3Kernel_CloseHandleThread(thread);

    // Abandoned by its ended owner: taken, with a line.
    EXPECT_TRUE(l3Kernel_WaitForMutex(abandoned, 0));
    EXPECT_EQ(log.count("[l3Kernel_WaitForMutex]: mutex 0 was abandoned by its owner; taken.\r\n"), 1);
    EXPECT_TRUE(l3Kernel_ReleaseMutex(abandoned));

    platform::Handle both[2] = {held, abandoned};
    // Takes both at once, so each is owned once. The MutexP that follows makes it two for the
    // first, which is why that one is given back twice.
    EXPECT_TRUE(l3Kernel_WaitForMutexes(2, both, 1, 0));
    EXPECT_TRUE(l3Kernel_MutexP(held));  // recursion
    EXPECT_TRUE(l3Kernel_MutexV(held));
    EXPECT_TRUE(l3Kernel_MutexV(held));
    EXPECT_TRUE(l3Kernel_MutexV(abandoned));

    // A closed handle fails the wait.
    EXPECT_EQ(l3Kernel_CloseHandle(held), 1);
    EXPECT_FALSE(l3Kernel_MutexP(held));
    EXPECT_EQ(log.count("[l3Kernel_MutexP]: error code= -1.\r\n"), 1);
    EXPECT_EQ(l3Kernel_CloseHandle(abandoned), 1);
    EXPECT_EQ(l3Kernel_CloseHandle(release), 1);
}

TEST(KernelApiMemory, MallocAndZeroedCalloc) {
    auto* zeroed = static_cast<unsigned char*>(l3Kernel_Calloc(64));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(zeroed[i], 0);
    void* block = l3Kernel_Malloc(16);
    EXPECT_NE(block, nullptr);
    // The blocks go back through std::free, so both functions must allocate from the C library's
    // heap.
    std::free(block);
    std::free(zeroed);
}

TEST(KernelApiArgs, ArgumentStackForwards) {
    int a = 1, b = 2;
    l3Kernel_PushArg(&a);
    l3Kernel_PushArg(&b);
    // Index 0 is the argument pushed last. Both entries point to locals of this test and have to
    // be popped before it returns.
    EXPECT_EQ(l3Kernel_GetArg(0), &b);
    EXPECT_EQ(l3Kernel_GetArg(1), &a);
    l3Kernel_PopArgs(2);
}

}  // namespace
