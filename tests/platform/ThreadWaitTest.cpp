/*
 * Runs the platform layer's threads, waits, semaphores, mutexes, events, critical sections and
 * handle counting against real threads. Thread bodies are mostly lambdas that capture the test's
 * locals by reference, so a test has to join the thread, or see its last write, before those
 * locals go away. Results come back through atomics, or through plain variables read only after a
 * join. Short sleeps give another thread time to block, and many waits carry a 5000 ms limit so
 * that a missing signal shows up as a failed expectation.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <vector>

#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "platform/Wait.h"

using namespace platform;

namespace {

// Spins (with short sleeps) until pred holds or about 5 s pass.
template <class Pred>
bool eventually(Pred pred) {
    // The limit counts rounds, not time: 5000 sleeps of 1 ms take longer than 5 s when the sleeps
    // overrun.
    for (int i = 0; i < 5000; ++i) {
        if (pred()) return true;
        sleepMs(1);
    }
    // One last look, so that a condition that came true during the final sleep still counts.
    return pred();
}

}  // namespace

TEST(Thread, ExitCodeWhileRunningAndAfter) {
    // The arguments are manual-reset, then initially signalled. The closed event holds the thread
    // in its body, so the checks for a running thread cannot race with its end.
    UniqueHandle go(createEvent(true, false));
    UniqueHandle thread(startThread([&] {
        waitForObject(go.get(), kInfinite);
        return 7u;
    }, 256 * 1024));
    ASSERT_TRUE(thread);
    uint32_t code = 0;
    ASSERT_TRUE(threadExitCode(thread.get(), &code));
    EXPECT_EQ(code, kStillActive);
    EXPECT_EQ(waitForObject(thread.get(), 0), kWaitTimeout);
    setEvent(go.get());
    EXPECT_EQ(waitForObject(thread.get(), 5000), kWaitObject0);
    ASSERT_TRUE(threadExitCode(thread.get(), &code));
    EXPECT_EQ(code, 7u);
    // The earlier successful wait does not use up the thread: it can still be joined, and its code
    // was readable before the join.
    EXPECT_TRUE(joinThread(thread.get()));
    // An ended thread stays signalled.
    EXPECT_EQ(waitForObject(thread.get(), 0), kWaitObject0);
}

static uint32_t exitEarly(void* arg) {
    *static_cast<int*>(arg) = 1;
    // Ends the calling thread from inside the function, so the code passed here becomes the exit
    // code and the 5 below does not.
    exitThread(0xFFFFFFFFu);
    *static_cast<int*>(arg) = 2;  // never reached
    return 5;
}

TEST(Thread, CStyleEntryAndExitThread) {
    // A plain int is enough although another thread writes it, because it is read only after the
    // join.
    int stage = 0;
    uint32_t id = 0;
    UniqueHandle thread(startThread(&exitEarly, &stage, 0, &id));
    ASSERT_TRUE(thread);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, currentThreadId());
    ASSERT_TRUE(joinThread(thread.get()));
    uint32_t code = 0;
    ASSERT_TRUE(threadExitCode(thread.get(), &code));
    // All 32 bits of the code come through; the largest value is not taken for an error or for a
    // running thread.
    EXPECT_EQ(code, 0xFFFFFFFFu);
    EXPECT_EQ(stage, 1);
}

TEST(Thread, ReportsTheIdItWasGiven) {
    std::atomic<uint32_t> seen{0};
    uint32_t id = 0;
    UniqueHandle thread(startThread([&] {
        seen = currentThreadId();
        return 0u;
    }, 0, &id));
    // Both the thread's store to seen and the id are compared only once the thread has ended.
    ASSERT_TRUE(joinThread(thread.get()));
    EXPECT_EQ(seen.load(), id);
}

TEST(Thread, TerminateOnlyAsksAndLogs) {
    DebugOutputCapture capture;
    UniqueHandle thread(startThread([] {
        while (!threadStopRequested()) sleepMs(1);
        return 3u;
    }));
    // Asked on the test's own thread, which nobody has told to stop.
    EXPECT_FALSE(threadStopRequested());
    // The call reports failure because the thread is not killed, yet it makes
    // threadStopRequested() true inside that thread. Without that the loop would not end and the
    // join below would hang.
    EXPECT_FALSE(terminateThread(thread.get(), 1));
    EXPECT_NE(capture.text().find("[platform::terminateThread]"), std::string::npos);
    ASSERT_TRUE(joinThread(thread.get()));
    uint32_t code = 0;
    threadExitCode(thread.get(), &code);
    EXPECT_EQ(code, 3u);  // the thread's own code, not the one passed to terminate
}

TEST(Thread, ClosingTheHandleOfARunningThreadIsSafe) {
    std::atomic<bool> done{false};
    // A raw handle, because the test closes it itself while the thread is still asleep.
    Handle h = startThread([&] {
        sleepMs(20);
        done = true;
        return 0u;
    });
    ASSERT_NE(h, kNoHandle);
    EXPECT_TRUE(closeHandle(h));
    // With the handle closed there is nothing left to join, so the test polls for the flag. It
    // must wait for it: done lives on this stack, and storing to it is the last thing the lambda
    // does with it.
    EXPECT_TRUE(eventually([&] { return done.load(); }));
    uint32_t code = 0;
    EXPECT_FALSE(threadExitCode(h, &code));
}

TEST(Thread, StackSizeIsApplied) {
    struct Case {
        size_t requested;
        size_t atLeast;
        // Exclusive limit, well under the 8 MiB default, so a thread that ignored the request
        // would fail. A request of 300000 must give 300000 up to 2097151 bytes, and 1000 must give
        // 4096 up to 1048575.
        size_t below;
    };
    // The default here is 8 MiB; a small request is raised to a page multiple.
    for (Case c : {Case{300000, 300000, 2u << 20}, Case{1000, 4096, 1u << 20}}) {
        std::atomic<size_t> seen{0};
        UniqueHandle t(startThread([&] {
            pthread_attr_t attr;
            size_t size = 0;
            // If the query fails, size stays 0 and the lower bound below reports it. On success
            // the attributes hold resources that must be destroyed.
            if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                pthread_attr_getstacksize(&attr, &size);
                pthread_attr_destroy(&attr);
            }
            seen = size;
            return 0u;
        }, c.requested));
        ASSERT_TRUE(joinThread(t.get()));
        EXPECT_GE(seen.load(), c.atLeast) << c.requested;
        EXPECT_LT(seen.load(), c.below) << c.requested;
    }
}

TEST(Thread, SleepAndProcessorCount) {
    EXPECT_GE(processorCount(), 1u);
    sleepMs(0);
    uint64_t t0 = monotonicMs();
    sleepMs(15);
    // Allows one millisecond less than was asked for. There is no upper limit, since a busy
    // machine may wake the thread late.
    EXPECT_GE(monotonicMs() - t0, 14u);
}

TEST(Wait, AnyReturnsFirstSignalledIndexAndTakesOnlyThatOne) {
    UniqueHandle a(createSemaphore(0, 10));
    UniqueHandle b(createSemaphore(2, 10));
    UniqueHandle c(createSemaphore(1, 10));
    Handle hs[] = {a.get(), b.get(), c.get()};
    // The counts start at 0, 2 and 1. The first two calls bring b from 2 to 0, the third takes the
    // one unit of c, and the fourth finds nothing. Had an earlier call also taken from c, the
    // third would time out.
    EXPECT_EQ(waitForAny(hs, 3, 0), kWaitObject0 + 1);
    EXPECT_EQ(waitForAny(hs, 3, 0), kWaitObject0 + 1);
    EXPECT_EQ(waitForAny(hs, 3, 0), kWaitObject0 + 2);
    EXPECT_EQ(waitForAny(hs, 3, 0), kWaitTimeout);
}

TEST(Wait, AnyWakesWhenAnotherThreadSignals) {
    UniqueHandle a(createEvent(false, false));
    UniqueHandle b(createEvent(false, false));
    UniqueHandle setter(startThread([&] {
        sleepMs(10);
        setEvent(b.get());
        return 0u;
    }));
    Handle hs[] = {a.get(), b.get()};
    EXPECT_EQ(waitForAny(hs, 2, 5000), kWaitObject0 + 1);
    // The setter uses b by reference, so it must be finished before b is destroyed.
    joinThread(setter.get());
}

TEST(Wait, AnyOverThreadsReturnsTheOneThatEnded) {
    UniqueHandle stop(createEvent(true, false));
    UniqueHandle slow(startThread([&] {
        // Keeps this thread alive until stop is set, so index 1 is the only possible answer to the
        // wait-any.
        waitForObject(stop.get(), kInfinite);
        return 0u;
    }));
    UniqueHandle fast(startThread([] { return 1u; }));
    Handle hs[] = {slow.get(), fast.get()};
    EXPECT_EQ(waitForAny(hs, 2, 5000), kWaitObject0 + 1);
    setEvent(stop.get());
    // Wait-any did not consume the end of the fast thread: it still counts as signalled here, and
    // only the slow one has to finish.
    EXPECT_EQ(waitForAll(hs, 2, 5000), kWaitObject0);
    joinThread(slow.get());
    joinThread(fast.get());
}

TEST(Wait, AllTakesNothingUntilEverythingIsSignalled) {
    UniqueHandle sem(createSemaphore(1, 1));
    UniqueHandle ev(createEvent(false, false));
    Handle hs[] = {sem.get(), ev.get()};
    EXPECT_EQ(waitForAll(hs, 2, 10), kWaitTimeout);
    // The semaphore was not taken by the failed wait-all.
    EXPECT_EQ(waitForObject(sem.get(), 0), kWaitObject0);
    // Puts back the unit the check above took, so the count is 1 again and the wait-all can
    // succeed at once.
    releaseSemaphore(sem.get(), 1);
    setEvent(ev.get());
    EXPECT_EQ(waitForAll(hs, 2, 0), kWaitObject0);
    // Both were taken: the semaphore is empty, the auto-reset event reset.
    EXPECT_EQ(waitForObject(sem.get(), 0), kWaitTimeout);
    EXPECT_EQ(waitForObject(ev.get(), 0), kWaitTimeout);
}

TEST(Wait, AllWakesWhenTheLastObjectIsSignalledByOtherThreads) {
    constexpr int kThreads = 4;
    std::vector<UniqueHandle> threads;
    std::vector<Handle> hs;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value, because the loop variable changes while the threads are
        // running.
        threads.emplace_back(startThread([i] {
            // The threads end at about 2, 5, 8 and 11 ms, so the wait-all has to go on waiting
            // while only some of them are done.
            sleepMs(static_cast<uint32_t>(2 + 3 * i));
            return static_cast<uint32_t>(i);
        }));
        // A borrowed copy for the wait array; the vector of UniqueHandle keeps ownership.
        hs.push_back(threads.back().get());
    }
    EXPECT_EQ(waitForAll(hs.data(), kThreads, 5000), kWaitObject0);
    for (int i = 0; i < kThreads; ++i) {
        uint32_t code = 0;
        threadExitCode(hs[i], &code);
        EXPECT_EQ(code, static_cast<uint32_t>(i));
        joinThread(hs[i]);
    }
}

TEST(Wait, TimeoutIsHonoured) {
    UniqueHandle ev(createEvent(true, false));
    uint64_t t0 = monotonicMs();
    EXPECT_EQ(waitForObject(ev.get(), 30), kWaitTimeout);
    uint64_t waited = monotonicMs() - t0;
    EXPECT_GE(waited, 29u);
    // A generous ceiling that tolerates a slow machine but catches a wait that ignores its
    // timeout.
    EXPECT_LT(waited, 5000u);
}

TEST(Wait, BadArgumentsFail) {
    DebugOutputCapture capture;
    // Signalled and manual-reset, so a wait on it would succeed at once; the failures below
    // therefore come from the arguments and not from the object's state.
    UniqueHandle ev(createEvent(true, true));
    Handle dup[] = {ev.get(), ev.get()};
    Handle unknown[] = {ev.get(), 0x7FFFFFF0u};
    std::vector<Handle> tooMany(kMaxWaitObjects + 1, ev.get());
    EXPECT_EQ(waitForObject(kNoHandle, 0), kWaitFailed);
    EXPECT_EQ(waitForAny(unknown, 2, 0), kWaitFailed);
    EXPECT_EQ(waitForAny(dup, 0, 0), kWaitFailed);
    EXPECT_EQ(waitForAny(tooMany.data(), kMaxWaitObjects + 1, 0), kWaitFailed);
    EXPECT_EQ(waitForAll(dup, 2, 0), kWaitFailed);  // the same object twice
    // A duplicate handle still names the same object.
    UniqueHandle other(duplicateHandle(ev.get()));
    Handle viaDuplicate[] = {ev.get(), other.get()};
    // The two handle values differ, so the duplicate check has to compare the objects behind them.
    EXPECT_EQ(waitForAll(viaDuplicate, 2, 0), kWaitFailed);
    EXPECT_NE(capture.text().find("[platform::waitForAll]"), std::string::npos);
}

TEST(Wait, ClosingTheHandleWakesItsWaiterWithFailure) {
    Handle ev = createEvent(true, false);
    UniqueHandle other(duplicateHandle(ev));
    std::atomic<uint32_t> result{0};
    std::atomic<uint32_t> viaOther{0};
    UniqueHandle waiter(startThread([&] {
        result = waitForObject(ev, kInfinite);
        return 0u;
    }));
    UniqueHandle waiter2(startThread([&] {
        viaOther = waitForObject(other.get(), 5000);
        return 0u;
    }));
    // Time for both threads to block, so that the close meets waits already in progress.
    sleepMs(20);
    EXPECT_TRUE(closeHandle(ev));
    // The waiter asked for an infinite wait, so its ending within the limit shows that the close
    // woke it. Its result is stored by then.
    ASSERT_EQ(waitForObject(waiter.get(), 5000), kWaitObject0);
    EXPECT_EQ(result.load(), kWaitFailed);
    // The object lives on through the other handle, whose waiter is still waiting.
    uint32_t code = 0;
    threadExitCode(waiter2.get(), &code);
    EXPECT_EQ(code, kStillActive);
    EXPECT_TRUE(setEvent(other.get()));
    joinThread(waiter2.get());
    EXPECT_EQ(viaOther.load(), kWaitObject0);
    EXPECT_FALSE(closeHandle(ev));  // already closed
    joinThread(waiter.get());
}

TEST(Semaphore, MaximumAndPreviousCount) {
    DebugOutputCapture capture;
    // Rejected in turn: a negative initial count, a maximum of zero, and an initial count above
    // the maximum.
    EXPECT_EQ(createSemaphore(-1, 5), kNoHandle);
    EXPECT_EQ(createSemaphore(0, 0), kNoHandle);
    EXPECT_EQ(createSemaphore(6, 5), kNoHandle);
    UniqueHandle s(createSemaphore(1, 5));
    // A value no count can have, so an untouched output can be told from a stored one.
    int32_t previous = -1;
    EXPECT_TRUE(releaseSemaphore(s.get(), 2, &previous));
    EXPECT_EQ(previous, 1);
    previous = -1;
    EXPECT_FALSE(releaseSemaphore(s.get(), 3, &previous));  // 3 + 3 > 5
    EXPECT_EQ(previous, -1);                                 // no effect, nothing stored
    EXPECT_FALSE(releaseSemaphore(s.get(), 0));
    // From 3 to exactly 5: reaching the maximum is allowed, passing it is not. The five takes that
    // follow also prove that the refused releases added nothing.
    EXPECT_TRUE(releaseSemaphore(s.get(), 2, &previous));
    EXPECT_EQ(previous, 3);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(waitForObject(s.get(), 0), kWaitObject0) << i;
    EXPECT_EQ(waitForObject(s.get(), 0), kWaitTimeout);
    UniqueHandle big(createSemaphore(0, 0x7FFFFFFF));
    EXPECT_TRUE(releaseSemaphore(big.get(), 0x7FFFFFFF, &previous));
    EXPECT_FALSE(releaseSemaphore(big.get(), 1));  // no overflow past the maximum
    UniqueHandle ev(createEvent(false, false));
    EXPECT_FALSE(releaseSemaphore(ev.get(), 1));  // not a semaphore
}

TEST(Mutex, OwnerRecursionAndNonOwnerRelease) {
    DebugOutputCapture capture;
    UniqueHandle m(createMutex(false));
    EXPECT_FALSE(releaseMutex(m.get()));  // nobody owns it
    EXPECT_EQ(waitForObject(m.get(), 0), kWaitObject0);
    EXPECT_EQ(waitForObject(m.get(), 0), kWaitObject0);  // recursion
    std::atomic<uint32_t> otherWait{0};
    // Starts as true so that the expected false can only have come from the thread.
    std::atomic<bool> otherRelease{true};
    UniqueHandle other(startThread([&] {
        otherRelease = releaseMutex(m.get());
        // The mutex is held twice by the test's thread, so a zero timeout gives the answer without
        // blocking.
        otherWait = waitForObject(m.get(), 0);
        return 0u;
    }));
    joinThread(other.get());
    EXPECT_FALSE(otherRelease.load());
    EXPECT_EQ(otherWait.load(), kWaitTimeout);
    EXPECT_TRUE(releaseMutex(m.get()));
    EXPECT_TRUE(releaseMutex(m.get()));
    EXPECT_FALSE(releaseMutex(m.get()));  // one release per take
    EXPECT_NE(capture.text().find("does not own"), std::string::npos);
}

TEST(Mutex, InitiallyOwnedBlocksOthersUntilReleased) {
    UniqueHandle m(createMutex(true));
    std::atomic<uint32_t> got{0};
    UniqueHandle other(startThread([&] {
        got = waitForObject(m.get(), 5000);
        // Released before the thread ends, so the mutex is not left abandoned.
        releaseMutex(m.get());
        return 0u;
    }));
    sleepMs(10);
    uint32_t code = 0;
    // The code of a running thread shows that the wait has not returned while the test's thread
    // owns the mutex.
    threadExitCode(other.get(), &code);
    EXPECT_EQ(code, kStillActive);
    EXPECT_TRUE(releaseMutex(m.get()));
    joinThread(other.get());
    EXPECT_EQ(got.load(), kWaitObject0);
}

TEST(Mutex, AbandonedWhenTheOwnerEnds) {
    UniqueHandle m(createMutex(false));
    // Auto-reset and already signalled, so the outcome of the wait-all depends on the mutex alone.
    UniqueHandle other(createEvent(false, true));
    UniqueHandle owner(startThread([&] {
        waitForObject(m.get(), 0);
        waitForObject(m.get(), 0);
        return 0u;  // ends holding it twice
    }));
    joinThread(owner.get());
    Handle hs[] = {other.get(), m.get()};
    // Wait-all reports the index of the abandoned mutex; the caller owns it.
    EXPECT_EQ(waitForAll(hs, 2, 1000), kWaitAbandoned0 + 1);
    EXPECT_TRUE(releaseMutex(m.get()));
    // The dead owner's two takes are not inherited: the new owner holds the mutex once, so one
    // release frees it and a second fails.
    EXPECT_FALSE(releaseMutex(m.get()));
    // Abandonment is reported once.
    EXPECT_EQ(waitForObject(m.get(), 0), kWaitObject0);
    EXPECT_TRUE(releaseMutex(m.get()));
}

TEST(Mutex, AbandonedSeenByAWaiterAndByWaitAny) {
    UniqueHandle m(createMutex(false));
    UniqueHandle taken(createEvent(true, false));
    UniqueHandle finish(createEvent(true, false));
    UniqueHandle owner(startThread([&] {
        waitForObject(m.get(), 0);
        // Set only after the mutex is taken, so the waiter started later is certain to find it
        // owned.
        setEvent(taken.get());
        waitForObject(finish.get(), kInfinite);
        return 0u;
    }));
    waitForObject(taken.get(), kInfinite);
    UniqueHandle never(createEvent(false, false));
    std::atomic<uint32_t> result{0};
    UniqueHandle waiter(startThread([&] {
        Handle hs[] = {never.get(), m.get()};
        result = waitForAny(hs, 2, 5000);
        // An abandoned result still grants ownership, so the waiter has to release like any other
        // owner.
        releaseMutex(m.get());
        return 0u;
    }));
    sleepMs(10);
    setEvent(finish.get());
    joinThread(waiter.get());
    EXPECT_EQ(result.load(), kWaitAbandoned0 + 1);
    joinThread(owner.get());
}

TEST(Event, ManualAndAutoReset) {
    struct Case {
        bool manual;
        int releasedWaiters;  // of three waiters after one setEvent
        bool stillSignalled;
    };
    // One set of a manual-reset event frees all three waiters and stays on; one set of an
    // auto-reset event frees a single waiter and is used up by it.
    for (Case c : {Case{true, 3, true}, Case{false, 1, false}}) {
        UniqueHandle ev(createEvent(c.manual, false));
        std::atomic<int> released{0};
        std::vector<UniqueHandle> waiters;
        for (int i = 0; i < 3; ++i) {
            waiters.emplace_back(startThread([&] {
                if (waitForObject(ev.get(), 5000) == kWaitObject0) ++released;
                return 0u;
            }));
        }
        sleepMs(10);
        EXPECT_TRUE(setEvent(ev.get()));
        EXPECT_TRUE(eventually([&] { return released.load() >= c.releasedWaiters; }));
        sleepMs(20);  // room for a wrongly released extra waiter to show up
        EXPECT_EQ(released.load(), c.releasedWaiters) << "manual " << c.manual;
        EXPECT_EQ(waitForObject(ev.get(), 0) == kWaitObject0, c.stillSignalled) << "manual " << c.manual;
        // Frees the two waiters left in the auto-reset case. Sets that come before a waiter has
        // run merge into one signal, so the loop goes by the released count and not by a number of
        // sets.
        while (released.load() < 3) {
            setEvent(ev.get());
            sleepMs(1);
        }
        for (auto& w : waiters) joinThread(w.get());
        // Needed in both cases: the manual event is still on, and the loop above may have set the
        // auto-reset one once more than there were waiters.
        EXPECT_TRUE(resetEvent(ev.get()));
        EXPECT_EQ(waitForObject(ev.get(), 0), kWaitTimeout);
    }
}

TEST(CriticalSection, RecursiveAndTryEnter) {
    CriticalSection cs;
    cs.enter();
    EXPECT_TRUE(cs.tryEnter());  // the owner may enter again
    std::atomic<int> otherTry{-1};
    UniqueHandle other(startThread([&] {
        otherTry = cs.tryEnter() ? 1 : 0;
        return 0u;
    }));
    joinThread(other.get());
    EXPECT_EQ(otherTry.load(), 0);
    // Two leaves, one for enter() and one for the successful tryEnter(); only after the second can
    // another thread get in.
    cs.leave();
    cs.leave();
    UniqueHandle other2(startThread([&] {
        otherTry = cs.tryEnter() ? 1 : 0;
        // The thread that entered must also leave, so the section is free again before cs is
        // destroyed.
        if (otherTry) cs.leave();
        return 0u;
    }));
    joinThread(other2.get());
    EXPECT_EQ(otherTry.load(), 1);
}

TEST(Handles, DuplicateAndCloseAreCounted) {
    DebugOutputCapture capture;
    Handle a = createEvent(true, false);
    Handle b = duplicateHandle(a);
    ASSERT_NE(b, kNoHandle);
    EXPECT_NE(a, b);
    // Closing one handle ends that value only. The event lives on through b until b is closed too,
    // after which b can be neither closed again nor duplicated.
    EXPECT_TRUE(closeHandle(a));
    EXPECT_FALSE(setEvent(a));
    EXPECT_TRUE(setEvent(b));
    EXPECT_EQ(waitForObject(b, 0), kWaitObject0);
    EXPECT_TRUE(closeHandle(b));
    EXPECT_FALSE(closeHandle(b));
    EXPECT_EQ(duplicateHandle(b), kNoHandle);
}
