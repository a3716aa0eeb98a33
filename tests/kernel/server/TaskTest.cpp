/*
 * Exercises cooperative tasks that run as fibers under the kernel's task manager. Install only
 * enters a task in a slot; its body starts when the main fiber calls l3Kernel_Sleep, and control
 * then passes between the tasks at their own sleeps and yields until none is left to run.
 * LambdaTask turns a closure into such a task, and the fixture gives the scheduler a clock that
 * moves when it is read, so that waits end without real time passing. The tests follow a task
 * through install, pause, resume, terminate and destruction, and cover misuse and exceptions.
 */
#include "kernel/server/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/KernelFixture.h"
#include "kernel/LogCapture.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "platform/Thread.h"

using namespace vexel::kernel;
using ferro::test::KernelTest;
using ferro::test::ScopedLogCapture;

namespace {

// A clock that moves on by 1 ms at every read, so that a scheduler polling
// for a sleeping task always gets there, fast and deterministically.
uint32_t g_clock = 0;
// The step comes before the value is returned, so after the reset to 1000 the first read gives
// 1001. Test bodies look at g_clock directly in order not to move it.
uint32_t steppingClock() { return ++g_clock; }

// A task whose body is a function object.
class LambdaTask : public AsyncTask {
public:
    // The closures mostly capture locals by reference, so those locals must outlive the task's
    // last run.
    explicit LambdaTask(std::function<void()> body) : body_(std::move(body)) {}
    void run() override { body_(); }

private:
    std::function<void()> body_;
};

class TaskTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        g_clock = 1000;
        getTaskManager()->setClock(&steppingClock);
    }
};

TEST_F(TaskTest, SleepFromTheMainFiberWithoutTasksReturnsAtOnce) {
    // Measured with the real clock, since the stepping one would hide an actual wait of 5 seconds.
    const auto start = std::chrono::steady_clock::now();
    l3Kernel_Sleep(5000);
    l3Kernel_Yield();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(TaskTest, IntervalIsMeasuredFromTheLastResumptionAndTheMainFiberWaits) {
    bool mainRan = false;
    std::vector<uint32_t> resumed;
    LambdaTask task([&] {
        resumed.push_back(g_clock);
        l3Kernel_Sleep(100);
        resumed.push_back(g_clock);
        EXPECT_FALSE(mainRan);
        l3Kernel_Sleep(30);
        resumed.push_back(g_clock);
    });
    ASSERT_TRUE(task.Install());
    EXPECT_TRUE(task.isInstalled());
    EXPECT_EQ(task.getSlot(), 0);
    EXPECT_TRUE(resumed.empty());

    // Even a sleep of 0 does not return to the main fiber while an installed task still has work,
    // so all three time stamps are present afterwards.
    l3Kernel_Sleep(0);
    mainRan = true;
    ASSERT_EQ(resumed.size(), 3u);
    EXPECT_GE(resumed[1] - resumed[0], 100u);
    // The two extra milliseconds leave room for clock reads by the scheduler, each of which moves
    // the time on by 1.
    EXPECT_LE(resumed[1] - resumed[0], 102u);
    EXPECT_GE(resumed[2] - resumed[1], 30u);
    // The finished task was terminated by the scheduler before the main
    // fiber got control back.
    EXPECT_FALSE(task.isInstalled());
    EXPECT_EQ(task.getSlot(), -1);
    EXPECT_EQ(getTaskManager()->getCurrentTask(), nullptr);
}

TEST_F(TaskTest, ManyTasksRunInSlotOrderAndAllFinish) {
    constexpr int kTasks = 24;
    std::vector<std::string> trace;
    std::vector<std::unique_ptr<LambdaTask>> tasks;
    for (int i = 0; i < kTasks; ++i) {
        tasks.push_back(std::make_unique<LambdaTask>([&trace, i] {
            // Task i yields i % 3 + 1 times with a wait that differs per task.
            for (int step = 0; step <= i % 3; ++step) {
                trace.push_back(std::to_string(i) + "." + std::to_string(step));
                // The waits are 0, 7, 14, 21 or 28 ms, so later passes do not keep slot order and
                // only the first one is compared in sequence.
                l3Kernel_Sleep(static_cast<uint32_t>(i % 5) * 7);
            }
        }));
        ASSERT_TRUE(tasks.back()->Install());
        EXPECT_EQ(tasks.back()->getSlot(), i);
    }
    l3Kernel_Sleep(0);

    size_t expected = 0;
    // Eight tasks each take 1, 2 and 3 steps, which makes 8 * (1 + 2 + 3) = 48 entries.
    for (int i = 0; i < kTasks; ++i) expected += static_cast<size_t>(i % 3 + 1);
    ASSERT_EQ(trace.size(), expected);
    // The first pass resumes every task once, in slot order.
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(trace[static_cast<size_t>(i)], std::to_string(i) + ".0");
    for (const auto& task : tasks) EXPECT_FALSE(task->isInstalled());
    // Finished tasks leave their slots empty but the table does not shrink, so the count stays at
    // 24.
    EXPECT_EQ(getTaskManager()->getSlotCount(), static_cast<size_t>(kTasks));

    // Freed slots are taken again from the first.
    LambdaTask next([] {});
    ASSERT_TRUE(next.Install());
    EXPECT_EQ(next.getSlot(), 0);
    EXPECT_EQ(getTaskManager()->getSlotCount(), static_cast<size_t>(kTasks));
    l3Kernel_Sleep(0);
}

TEST_F(TaskTest, PauseKeepsTheRunWhereItStoppedAndResumeContinuesIt) {
    int steps = 0;
    // The body needs the address of the task that is built from it, so it captures this pointer by
    // reference and the pointer is filled in before the first run.
    LambdaTask* self = nullptr;
    LambdaTask task([&] {
        ++steps;
        self->Pause();  // off the scheduler; the run stops at the sleep below
        l3Kernel_Sleep(0);
        ++steps;
    });
    self = &task;
    ASSERT_TRUE(task.Install());
    l3Kernel_Sleep(0);
    EXPECT_EQ(steps, 1);
    // A paused task stays installed with its fiber kept, but holds no slot. Only Resume gives it
    // one again.
    EXPECT_TRUE(task.isInstalled());
    EXPECT_EQ(task.getSlot(), -1);
    EXPECT_FALSE(task.isFinished());

    // Paused twice, resumed twice: one entry, no extra slot.
    task.Pause();
    task.Resume();
    const int32_t slot = task.getSlot();
    EXPECT_GE(slot, 0);
    task.Resume();
    EXPECT_EQ(task.getSlot(), slot);
    EXPECT_EQ(getTaskManager()->getSlotCount(), 1u);

    // The run goes on behind the sleep where it stopped, so steps rises to 2; a restart from the
    // top would have paused the task again.
    l3Kernel_Sleep(0);
    EXPECT_EQ(steps, 2);
    EXPECT_FALSE(task.isInstalled());
}

TEST_F(TaskTest, PausedFromTheMainFiberTheTaskDoesNotRunUntilResumed) {
    int runs = 0;
    LambdaTask task([&] { ++runs; });
    ASSERT_TRUE(task.Install());
    task.Pause();
    l3Kernel_Sleep(0);
    EXPECT_EQ(runs, 0);
    task.Resume();
    l3Kernel_Sleep(0);
    EXPECT_EQ(runs, 1);
}

TEST_F(TaskTest, TerminateAndDestructionEndASuspendedRun) {
    int steps = 0;
    LambdaTask* self = nullptr;
    // The same body serves two tasks in turn. It pauses whichever task self points to, so self
    // must be moved before the second one runs.
    auto body = [&] {
        ++steps;
        self->Pause();
        l3Kernel_Sleep(0);
        ++steps;  // never reached
    };
    LambdaTask task(body);
    self = &task;
    ASSERT_TRUE(task.Install());
    l3Kernel_Sleep(0);
    ASSERT_EQ(steps, 1);
    task.Terminate();
    EXPECT_FALSE(task.isInstalled());
    l3Kernel_Sleep(0);
    EXPECT_EQ(steps, 1);

    // Installed again it starts from the beginning; destroying it while it
    // waits takes it off the scheduler.
    {
        auto other = std::make_unique<LambdaTask>(body);
        self = other.get();
        ASSERT_TRUE(other->Install());
        l3Kernel_Sleep(0);
        EXPECT_EQ(steps, 2);
        // Back in a slot, the task is one the scheduler would run next. Its destructor has to take
        // it out, or the sleep after this block would reach a destroyed object.
        other->Resume();
    }
    l3Kernel_Sleep(0);
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(getTaskManager()->getCurrentTask(), nullptr);
}

TEST_F(TaskTest, MisuseIsLoggedAndChangesNothing) {
    ScopedLogCapture log;
    LambdaTask idle([] {});
    idle.Pause();
    idle.Resume();
    idle.Terminate();
    EXPECT_FALSE(idle.isFinished());
    for (const char* line : {"[AsyncTask::Pause] Not installed.\n", "[AsyncTask::Resume] Not installed.\n",
                             "[AsyncTask::Terminate] Not installed.\n"})
        EXPECT_EQ(log.count(line), 1) << line;
    EXPECT_EQ(idle.getSlot(), -1);

    // A task that was only misused can still be installed. The second Install is refused and must
    // not take another slot.
    ASSERT_TRUE(idle.Install());
    EXPECT_FALSE(idle.Install());
    EXPECT_EQ(log.count("[AsyncTask::Install] Coroutine already installed.\n"), 1);
    EXPECT_EQ(getTaskManager()->getSlotCount(), 1u);

    // A task cannot end itself from inside its run.
    LambdaTask* self = nullptr;
    // The refused call returns normally, the body then ends by itself, and the scheduler removes
    // the task in the usual way.
    LambdaTask suicidal([&] { self->Terminate(); });
    self = &suicidal;
    ASSERT_TRUE(suicidal.Install());
    l3Kernel_Sleep(0);
    EXPECT_EQ(log.count("[AsyncTask::Terminate] A task cannot terminate itself.\n"), 1);
    EXPECT_FALSE(suicidal.isInstalled());
}

TEST_F(TaskTest, AnExceptionEndsOnlyItsTask) {
    ScopedLogCapture log;
    int after = 0;
    // Both tasks yield first, so the second is suspended in the middle of its run when the fatal
    // log call throws in the first. It must still be resumed and finish.
    LambdaTask fatal([] {
        l3Kernel_Yield();
        logFatal("[TaskTest] fatal inside a task\r\n");
    });
    LambdaTask fine([&] {
        l3Kernel_Yield();
        ++after;
    });
    ASSERT_TRUE(fatal.Install());
    ASSERT_TRUE(fine.Install());
    l3Kernel_Sleep(0);
    EXPECT_EQ(after, 1);
    EXPECT_FALSE(fatal.isInstalled());
    EXPECT_EQ(log.count("[Coroutine::fiberEntry] The task's run ended by an exception.\n"), 1);
}

TEST_F(TaskTest, InstallWithoutATaskManagerFails) {
    ScopedLogCapture log;
    l3Kernel_Finalize();
    LambdaTask task([] {});
    EXPECT_FALSE(task.Install());
    EXPECT_EQ(log.count("[AsyncTask::Install] No task manager.\n"), 1);
    // Fetched again after the finalize, so that the fixture's teardown does not work with a
    // pointer taken before it.
    server = l3Kernel_GetServer();
}

TEST_F(TaskTest, SleepOnAnotherThreadIsAPlainSleep) {
    std::atomic<bool> returned{false};
    // This thread is not the one that runs the fibers, so its sleep must not enter the scheduler.
    // The join comes before the flag is read and before it goes out of scope.
    platform::Handle thread = platform::startThread([&]() -> uint32_t {
        l3Kernel_Sleep(5);
        returned = true;
        return 0;
    });
    ASSERT_NE(thread, platform::kNoHandle);
    ASSERT_TRUE(platform::joinThread(thread));
    EXPECT_TRUE(returned);
}

}  // namespace
