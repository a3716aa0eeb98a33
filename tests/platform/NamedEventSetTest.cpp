// Setting a named event takes no process-wide lock: a thread keeps the
// events it has set resolved. These cases hold the handle semantics against
// that (a closed handle fails, a closed event goes) and check that waits
// through the watcher (several objects at once) still see every set.
#include "platform/SharedMemory.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace platform;

TEST(NamedEventSet, AClosedHandleFailsAndItsEventGoesThoughThisThreadSetItBefore) {
    Handle event = createNamedEvent("set-cache-gone", false, false);
    ASSERT_NE(event, kNoHandle);
    Handle second = duplicateHandle(event);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(setNamedEvent(event));
    EXPECT_TRUE(setNamedEvent(second));
    EXPECT_TRUE(closeHandle(event));
    EXPECT_FALSE(setNamedEvent(event)) << "the handle is closed";
    EXPECT_FALSE(resetNamedEvent(event));
    // The other handle still names the event, and the set reached it.
    EXPECT_EQ(waitForObject(second, 0), kWaitObject0);
    EXPECT_TRUE(setNamedEvent(second));
    EXPECT_TRUE(resetNamedEvent(second));
    EXPECT_EQ(waitForObject(second, 0), kWaitTimeout);
    EXPECT_TRUE(closeHandle(second));
    EXPECT_FALSE(setNamedEvent(second));
    // No handle is left, so nothing holds the event any more.
    EXPECT_EQ(openNamedEvent("set-cache-gone"), kNoHandle);
    // The same name made anew is another event, set through its own handle.
    Handle again = createNamedEvent("set-cache-gone", false, false);
    ASSERT_NE(again, kNoHandle);
    EXPECT_TRUE(setNamedEvent(again));
    EXPECT_EQ(waitForObject(again, 0), kWaitObject0);
    closeHandle(again);
    // More events than a thread keeps resolved, set in turns.
    Handle many[20];
    for (int i = 0; i < 20; ++i) many[i] = createNamedEvent("set-cache-many-" + std::to_string(i), false, false);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(setNamedEvent(many[i]));
        for (int i = 0; i < 20; ++i) EXPECT_EQ(waitForObject(many[i], 0), kWaitObject0) << i;
    }
    for (Handle h : many) closeHandle(h);
}

// A wait on several objects sleeps through the watcher; a set from another
// thread of this process must wake it whether it comes before or after the
// waiter first looks at the event.
TEST(NamedEventSet, AWaitOnSeveralObjectsSeesEverySetFromThisProcess) {
    Handle event = createNamedEvent("set-cache-watched", false, false);
    Handle setter = openNamedEvent("set-cache-watched");
    Handle other = createEvent(false, false);
    ASSERT_NE(event, kNoHandle);
    ASSERT_NE(setter, kNoHandle);
    constexpr int kRounds = 300;
    std::atomic<int> woken{0};
    Handle waiter = startThread([&]() -> uint32_t {
        const Handle objects[2] = {other, event};
        for (int i = 0; i < kRounds; ++i) {
            if (waitForAny(objects, 2, 20000) != kWaitObject0 + 1) return 1;
            ++woken;
        }
        return 0;
    });
    for (int i = 0; i < kRounds; ++i) {
        // One signal at a time: the next set only once the waiter took this one.
        EXPECT_TRUE(setNamedEvent(setter));
        while (woken.load() == i && waitForObject(waiter, 0) != kWaitObject0) std::this_thread::yield();
    }
    ASSERT_EQ(waitForObject(waiter, 20000), kWaitObject0);
    uint32_t code = 1;
    threadExitCode(waiter, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(woken.load(), kRounds);
    joinThread(waiter);
    for (Handle h : {waiter, event, setter, other}) closeHandle(h);
}

// A thread that sets events from a thread-local destructor, after its list
// of resolved events is gone (as the main thread does from static
// destructors at exit), still sets them, and leaves every handle whole.
TEST(NamedEventSet, EventsSetWhileTheThreadEndsAreSetAndTheirHandlesStayWhole) {
    constexpr int kEach = 9;  // more than a thread keeps resolved
    Handle early[kEach], late[kEach];
    for (int i = 0; i < kEach; ++i) {
        early[i] = createNamedEvent("set-cache-early-" + std::to_string(i), true, false);
        late[i] = createNamedEvent("set-cache-late-" + std::to_string(i), true, false);
    }
    std::thread([&] {
        struct SetAtEnd {
            Handle* early;
            Handle* late;
            ~SetAtEnd() {
                for (int i = 0; i < kEach; ++i) setNamedEvent(late[i]);
                for (int i = 0; i < kEach; ++i) setNamedEvent(early[i]);
            }
        };
        // Made before this thread's first set, so it ends after the list.
        thread_local SetAtEnd atEnd{early, late};
        for (int i = 0; i < kEach; ++i) {
            setNamedEvent(early[i]);
            resetNamedEvent(early[i]);
        }
    }).join();
    for (int i = 0; i < kEach; ++i) {
        EXPECT_EQ(waitForObject(early[i], 0), kWaitObject0) << i;
        EXPECT_EQ(waitForObject(late[i], 0), kWaitObject0) << i;
        EXPECT_TRUE(setNamedEvent(early[i]));
        EXPECT_TRUE(closeHandle(early[i]));
        EXPECT_TRUE(closeHandle(late[i]));
    }
}
