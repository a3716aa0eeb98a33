/*
 * Exercises cooperative fibers by having entry functions append to one shared PingPong record, so
 * the order of its trace shows which fiber ran when. A test converts its thread into a fiber
 * first, because a switch needs a fiber to come back to, then creates fibers and switches to one.
 * Control returns to the test when an entry switches to main or, in one case, simply returns.
 * Further cases cover refused calls, two threads with separate fiber sets, and a stack that is too
 * small.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DebugOutput.h"
#include "platform/Fiber.h"
#include "platform/Thread.h"
#include "platform/Wait.h"

using namespace platform;

namespace {

struct PingPong {
    Fiber* main = nullptr;
    Fiber* ping = nullptr;
    Fiber* pong = nullptr;
    std::vector<std::string> trace;
};

void pingEntry(void* arg) {
    auto* s = static_cast<PingPong*>(arg);
    for (int i = 0; i < 3; ++i) {
        // Stack data must survive every switch away and back.
        char local[64];
        // The text is written before the switch and pushed after it, so a stack that was
        // overwritten meanwhile would show up in the trace.
        std::snprintf(local, sizeof local, "ping%d", i);
        switchToFiber(s->pong);
        s->trace.push_back(local);
    }
    switchToFiber(s->main);
}

void pongEntry(void* arg) {
    auto* s = static_cast<PingPong*>(arg);
    // There is no end condition: after its third entry this fiber stays suspended inside the
    // switch until it is deleted.
    for (int i = 0;; ++i) {
        s->trace.push_back("pong" + std::to_string(i));
        EXPECT_EQ(fiberData(), arg);
        switchToFiber(s->ping);
    }
}

// Recurses deep enough to need a good part of its stack.
int deep(int n) {
    // Each frame holds a 1 KiB array, and deep(200) nests 201 frames, so it needs over 200 KiB.
    // The innermost call returns 0 and each of the 200 above it adds one, giving 200.
    volatile char pad[1024];
    pad[0] = static_cast<char>(n);
    return n == 0 ? pad[0] : deep(n - 1) + 1;
}

void deepEntry(void* arg) {
    auto* s = static_cast<PingPong*>(arg);
    s->trace.push_back(std::to_string(deep(200)));
    switchToFiber(s->main);
}

void returningEntry(void* arg) { static_cast<PingPong*>(arg)->trace.push_back("ran"); }

}  // namespace

TEST(Fiber, PingPongBetweenSeveralFibers) {
    PingPong s;
    s.main = convertThreadToFiber(&s);
    ASSERT_NE(s.main, nullptr);
    EXPECT_EQ(currentFiber(), s.main);
    EXPECT_EQ(fiberData(), &s);
    s.ping = createFiber(64 * 1024, &pingEntry, &s);
    s.pong = createFiber(0, &pongEntry, &s);
    ASSERT_NE(s.ping, nullptr);
    ASSERT_NE(s.pong, nullptr);
    switchToFiber(s.ping);
    EXPECT_EQ(currentFiber(), s.main);
    EXPECT_EQ(s.trace, (std::vector<std::string>{"pong0", "ping0", "pong1", "ping1", "pong2", "ping2"}));
    // Both fibers are suspended mid-call; deleting them frees their stacks.
    EXPECT_TRUE(deleteFiber(s.ping));
    EXPECT_TRUE(deleteFiber(s.pong));
    // A fresh fiber after the deletes, with a deep stack.
    s.trace.clear();
    Fiber* d = createFiber(512 * 1024, &deepEntry, &s);
    switchToFiber(d);
    EXPECT_EQ(s.trace, (std::vector<std::string>{"200"}));
    EXPECT_TRUE(deleteFiber(d));
    EXPECT_TRUE(convertFiberToThread());
    EXPECT_EQ(currentFiber(), nullptr);
}

TEST(Fiber, MisuseIsRefused) {
    DebugOutputCapture capture;
    PingPong s;
    EXPECT_EQ(createFiber(0, nullptr, nullptr), nullptr);
    Fiber* early = createFiber(0, &returningEntry, &s);
    switchToFiber(early);  // the thread is not a fiber yet: nothing happens
    EXPECT_TRUE(s.trace.empty());
    s.main = convertThreadToFiber(nullptr);
    EXPECT_EQ(convertThreadToFiber(nullptr), nullptr);  // only once
    EXPECT_FALSE(deleteFiber(s.main));
    switchToFiber(s.main);  // to itself: nothing happens
    // An entry that returns lands back in the converted fiber.
    switchToFiber(early);
    EXPECT_EQ(s.trace, (std::vector<std::string>{"ran"}));
    switchToFiber(early);  // finished: refused
    EXPECT_EQ(s.trace.size(), 1u);
    EXPECT_TRUE(deleteFiber(early));
    EXPECT_TRUE(convertFiberToThread());
    EXPECT_FALSE(convertFiberToThread());
    EXPECT_NE(capture.text().find("[platform::switchToFiber]"), std::string::npos);
}

TEST(Fiber, EachThreadHasItsOwnFibers) {
    auto body = [] {
        PingPong s;
        s.main = convertThreadToFiber(&s);
        // Failures are reported through the return value, which becomes the thread's exit code: 1
        // for a failed conversion, 2 for a trace of the wrong length.
        if (!s.main) return 1u;
        s.ping = createFiber(64 * 1024, &pingEntry, &s);
        s.pong = createFiber(64 * 1024, &pongEntry, &s);
        switchToFiber(s.ping);
        bool ok = s.trace.size() == 6;
        deleteFiber(s.ping);
        deleteFiber(s.pong);
        convertFiberToThread();
        return ok ? 0u : 2u;
    };
    UniqueHandle a(startThread(body, 256 * 1024));
    UniqueHandle b(startThread(body, 256 * 1024));
    joinThread(a.get());
    joinThread(b.get());
    uint32_t codeA = 9, codeB = 9;
    threadExitCode(a.get(), &codeA);
    threadExitCode(b.get(), &codeB);
    EXPECT_EQ(codeA, 0u);
    EXPECT_EQ(codeB, 0u);
}

// The 201 frames of deepEntry cannot fit into 16 KiB. The pattern accepts a sanitizer's
// stack-overflow report or an empty error stream.
TEST(FiberDeathTest, StackOverflowHitsTheGuardPage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            PingPong s;
            s.main = convertThreadToFiber(&s);
            Fiber* f = createFiber(16 * 1024, &deepEntry, &s);
            switchToFiber(f);
        },
        "stack-overflow|^$");
}
