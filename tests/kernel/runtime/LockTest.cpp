/*
 * Checks the kernel's locks from two sides: the test's own thread takes and releases them, while
 * freeForOtherThread asks from a second thread whether they can be had. The second thread is
 * needed because LockCS lets its holder enter again, so a tryLock by the test itself would succeed
 * whether or not the lock was held.
 */
#include "kernel/runtime/Lock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace vexel::kernel {
namespace {

// Whether another thread can take the lock at this moment (without waiting).
bool freeForOtherThread(LockNull& lock) {
    bool taken = false;
    std::thread other([&] {
        taken = lock.tryLock();
        // Released by the thread that took it, so the probe leaves the lock as it found it.
        if (taken) lock.unlock();
    });
    other.join();
    return taken;
}

TEST(Lock, NullLockNeverBlocks) {
    LockNull lock;
    lock.lock();
    EXPECT_TRUE(lock.tryLock());
    EXPECT_TRUE(freeForOtherThread(lock));
    lock.unlock();
    lock.unlock();
}

TEST(Lock, CriticalSectionIsRecursiveAndExclusive) {
    LockCS lock;
    EXPECT_TRUE(freeForOtherThread(lock));
    lock.lock();
    EXPECT_TRUE(lock.tryLock());  // the holder enters again
    EXPECT_FALSE(freeForOtherThread(lock));
    lock.unlock();
    EXPECT_FALSE(freeForOtherThread(lock));  // still held once
    lock.unlock();
    EXPECT_TRUE(freeForOtherThread(lock));
}

TEST(Lock, GuardUnlocksOnScopeExitAndException) {
    LockCS lock;
    LockNull& asInterface = lock;
    {
        LockGuard guard(asInterface);
        EXPECT_FALSE(freeForOtherThread(lock));
    }
    EXPECT_TRUE(freeForOtherThread(lock));
    try {
        LockGuard guard(lock);
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(freeForOtherThread(lock));
}

TEST(Lock, SerialisesThreads) {
    LockCS lock;
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            LockGuard guard(lock);
            ++counter;
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    // Three threads of 20000 rounds; unguarded increments of a plain int could overwrite one
    // another.
    EXPECT_EQ(counter, 60000);
}

}  // namespace
}  // namespace vexel::kernel
