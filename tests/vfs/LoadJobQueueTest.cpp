#include "vfs/LoadJobQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Thread.h"
#include "support/TestSupport.h"

using ferro::test::eventually;
using vexel::kernel::LoadJobQueue;

namespace {

// Jobs that record their name in order; the gate job holds its worker until
// the gate opens. A test declares its recorder and jobs before its queue, so
// that they outlive the queue, whose end drops or finishes what is left.
struct Recorder {
    std::mutex lock;
    std::vector<std::string> ran;
    std::atomic<bool> gateOpen{false};
    std::atomic<int> gatesRunning{0};
    std::vector<std::string> dropped;
};

struct NamedJob {
    Recorder* recorder;
    std::string name;
};

void runNamed(void* argument) {
    auto* job = static_cast<NamedJob*>(argument);
    std::lock_guard<std::mutex> guard(job->recorder->lock);
    job->recorder->ran.push_back(job->name);
}

void runGate(void* argument) {
    auto* job = static_cast<NamedJob*>(argument);
    ++job->recorder->gatesRunning;
    while (!job->recorder->gateOpen.load()) platform::sleepMs(1);
    --job->recorder->gatesRunning;
    runNamed(argument);
}

void dropNamed(void* argument) {
    auto* job = static_cast<NamedJob*>(argument);
    job->recorder->dropped.push_back(job->name);
}

TEST(LoadJobQueue, HighestPriorityFirstNewestAmongEquals) {
    Recorder r;
    NamedJob gate{&r, "gate"}, a{&r, "5a"}, b{&r, "5b"}, c{&r, "9"}, low{&r, "-1"};
    LoadJobQueue queue(1, 0);
    queue.addJob(&runGate, &gate, 100);
    ASSERT_TRUE(eventually([&] { return r.gatesRunning.load() == 1; }));
    queue.addJob(&runNamed, &a, 5);
    queue.addJob(&runNamed, &low, -1);
    queue.addJob(&runNamed, &b, 5);
    queue.addJob(&runNamed, &c, 9);
    EXPECT_EQ(queue.getWorkerCount(), 1u);
    r.gateOpen = true;
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(r.lock);
        return r.ran.size() == 5;
    }));
    EXPECT_EQ(r.ran, (std::vector<std::string>{"gate", "9", "5b", "5a", "-1"}));
}

TEST(LoadJobQueue, WorkersStartOnlyWhenJobsWaitOrNoneExists) {
    Recorder r;
    NamedJob g1{&r, "g1"}, g2{&r, "g2"}, g3{&r, "g3"}, g4{&r, "g4"}, g5{&r, "g5"};
    LoadJobQueue queue(3, 0);
    queue.addJob(&runGate, &g1, 0);  // no worker yet: one starts
    EXPECT_EQ(queue.getWorkerCount(), 1u);
    ASSERT_TRUE(eventually([&] { return r.gatesRunning.load() == 1; }));
    queue.addJob(&runGate, &g2, 0);  // the map was empty and a worker exists
    EXPECT_EQ(queue.getWorkerCount(), 1u);
    queue.addJob(&runGate, &g3, 0);  // g2 still waits: another worker
    EXPECT_EQ(queue.getWorkerCount(), 2u);
    ASSERT_TRUE(eventually([&] { return r.gatesRunning.load() == 2; }));
    queue.addJob(&runGate, &g4, 0);
    queue.addJob(&runGate, &g5, 0);
    EXPECT_EQ(queue.getWorkerCount(), 3u);  // the maximum
    r.gateOpen = true;
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(r.lock);
        return r.ran.size() == 5;
    }));
}

TEST(LoadJobQueue, TerminateAllDropsQueuedJobsLetsRunningOnesFinishAndJoins) {
    Recorder r;
    NamedJob gate{&r, "gate"}, q1{&r, "q1"}, q2{&r, "q2"};
    LoadJobQueue queue(1, 0);
    queue.addJob(&runGate, &gate, 0, &dropNamed);
    ASSERT_TRUE(eventually([&] { return r.gatesRunning.load() == 1; }));
    queue.addJob(&runNamed, &q1, 1, &dropNamed);
    queue.addJob(&runNamed, &q2, 2, &dropNamed);
    // Opens the gate once terminateAll has taken the worker (and waits for
    // it): the worker then runs nothing more.
    platform::Handle opener = platform::startThread([&]() -> uint32_t {
        eventually([&] { return queue.getWorkerCount() == 0; });
        r.gateOpen = true;
        return 0;
    });
    queue.terminateAll();
    platform::joinThread(opener);
    platform::closeHandle(opener);
    EXPECT_EQ(r.ran, std::vector<std::string>{"gate"});
    EXPECT_EQ(r.dropped, (std::vector<std::string>{"q1", "q2"}));
    EXPECT_EQ(queue.getWorkerCount(), 0u);
    EXPECT_EQ(queue.getQueuedCount(), 0u);

    // The queue works again afterwards.
    NamedJob later{&r, "later"};
    queue.addJob(&runNamed, &later, 0);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(r.lock);
        return r.ran.size() == 2;
    }));
}

TEST(LoadJobQueue, CancelTakesQueuedJobsBackAndWaitsForARunningOne) {
    // The recorder and the jobs outlive the queue, whose end drops what is
    // still queued.
    Recorder r;
    NamedJob gate{&r, "gate"}, mine{&r, "mine"}, other{&r, "other"};
    LoadJobQueue queue(1, 0);
    queue.addJob(&runGate, &gate, 0);
    ASSERT_TRUE(eventually([&] { return r.gatesRunning.load() == 1; }));
    queue.addJob(&runNamed, &mine, 5, &dropNamed);
    queue.addJob(&runNamed, &other, 1, &dropNamed);
    queue.addJob(&runNamed, &mine, 7, &dropNamed);
    queue.cancel(&mine);
    EXPECT_EQ(r.dropped, (std::vector<std::string>{"mine", "mine"}));
    EXPECT_EQ(queue.getQueuedCount(), 1u);

    platform::Handle opener = platform::startThread([&]() -> uint32_t {
        platform::sleepMs(20);
        r.gateOpen = true;
        return 0;
    });
    queue.cancel(&gate);  // returns only once the gate job has ended
    EXPECT_EQ(r.gatesRunning.load(), 0);
    {
        std::lock_guard<std::mutex> guard(r.lock);
        EXPECT_EQ(r.ran.front(), "gate");
    }
    platform::joinThread(opener);
    platform::closeHandle(opener);
    // The other caller's job was left alone and runs next.
    EXPECT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(r.lock);
        return r.ran.size() == 2;
    }));
    std::lock_guard<std::mutex> guard(r.lock);
    EXPECT_EQ(r.ran, (std::vector<std::string>{"gate", "other"}));
}

}  // namespace
