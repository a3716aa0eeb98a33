/*
 * Runs tasks cooperatively, each on its own fiber, with a scheduler fiber that resumes them in
 * slot order. Control leaves the main fiber through taskSleep, passes to the scheduler, then to
 * each due task and back when that task sleeps or ends; the main fiber regains it once a pass
 * finds no unfinished task listed. convertMainThreadToFiber has to come first, since the scheduler
 * returns to the fiber recorded there. A task owns its coroutine, the manager owns the list
 * entries, and the slot number ties the two together.
 */
#include "kernel/server/Task.h"

#include <memory>

#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"
#include "platform/Fiber.h"
#include "platform/Thread.h"

namespace vexel::kernel {

namespace {

// Owned by the thread that converted itself; read only there.
platform::Fiber* g_mainFiber = nullptr;
uint32_t g_fiberThread = 0;
TaskManager* g_taskManager = nullptr;
// Servers that created the manager and have not destroyed it yet.
int g_taskManagerUsers = 0;

// The cut to 32 bits wraps after 2^32 ms, about 49.7 days.
uint32_t taskClock() { return static_cast<uint32_t>(l3Kernel_GetTimeMs()); }

bool onFiberThread() { return g_mainFiber != nullptr && platform::currentThreadId() == g_fiberThread; }

// Where a fiber goes when it has nothing more to do.
platform::Fiber* homeFiber() {
    // The scheduler comes first, so that its next pass can terminate the finished task; the main
    // fiber serves when no manager is left.
    if (g_taskManager != nullptr && g_taskManager->getFiber() != nullptr) return g_taskManager->getFiber();
    return g_mainFiber;
}

}  // namespace

// --- Coroutine -------------------------------------------------------------

Coroutine::~Coroutine() {
    if (fiber_ != nullptr) platform::deleteFiber(fiber_);
}

bool Coroutine::init(Entry entry, void* argument, uint32_t stackSize) {
    // One fiber at most per coroutine. When createFiber fails, fiber_ stays null and init may be
    // called again.
    if (entry == nullptr || fiber_ != nullptr) return false;
    entry_ = entry;
    argument_ = argument;
    stackSize_ = stackSize;
    finished_ = 0;
    fiber_ = platform::createFiber(stackSize, &Coroutine::fiberEntry, this);
    return fiber_ != nullptr;
}

void Coroutine::fiberEntry(void* coroutine) {
    auto* self = static_cast<Coroutine*>(coroutine);
    self->finished_ = 0;
    try {
        self->entry_(self->argument_);
    } catch (...) {
        // A fatal log line throws; nothing may unwind past the fiber's bottom.
        logError("[Coroutine::fiberEntry] The task's run ended by an exception.\n");
    }
    // Set after an exception too, so the scheduler also clears away a task whose run threw.
    self->finished_ = 1;
    // A finished fiber is never resumed again; it waits here to be deleted.
    for (;;) platform::switchToFiber(homeFiber());
}

// --- TaskManager -----------------------------------------------------------

TaskManager::TaskManager() : clock_(&taskClock) {}

TaskManager::~TaskManager() {
    for (TaskEntry* entry : tasks_) {
        if (entry == nullptr) continue;
        entry->task->slot_ = -1;
        delete entry;
    }
    tasks_.clear();
    current_ = nullptr;
}

bool TaskManager::start() { return init(&TaskManager::schedulerEntry, this, kCoroutineStackSize); }

void TaskManager::setClock(Clock clock) { clock_ = clock != nullptr ? clock : &taskClock; }

void TaskManager::addTask(AsyncTask* task) {
    if (task == nullptr) return;
    // Entries are allocated singly, so current_ and the scheduler's entry pointer stay valid when
    // push_back moves the vector. A task already listed is not detected here; Install and Resume
    // check for that first.
    auto* entry = new TaskEntry{task, 0, 0, 0};
    for (size_t i = 0; i < tasks_.size(); ++i) {
        if (tasks_[i] == nullptr) {
            tasks_[i] = entry;
            task->slot_ = static_cast<int32_t>(i);
            return;
        }
    }
    tasks_.push_back(entry);
    task->slot_ = static_cast<int32_t>(tasks_.size() - 1);
}

void TaskManager::removeTask(AsyncTask* task) {
    if (task == nullptr || task->slot_ < 0) return;
    const auto slot = static_cast<size_t>(task->slot_);
    task->slot_ = -1;
    if (slot >= tasks_.size() || tasks_[slot] == nullptr || tasks_[slot]->task != task) return;
    // A task that pauses itself runs on until it next yields; with current_ null, its taskSleep
    // does not write to the deleted entry.
    if (current_ == tasks_[slot]) current_ = nullptr;
    delete tasks_[slot];
    // The slot is emptied, not erased, so other tasks' slot numbers and the scheduler's loop index
    // stay right.
    tasks_[slot] = nullptr;
}

AsyncTask* TaskManager::getCurrentTask() const { return current_ != nullptr ? current_->task : nullptr; }

void TaskManager::setCurrentInterval(uint32_t ms) {
    if (current_ != nullptr) current_->interval = ms;
}

void TaskManager::schedulerEntry(void* manager) { static_cast<TaskManager*>(manager)->schedule(); }

void TaskManager::schedule() {
    for (;;) {
        bool allFinished = true;
        bool resumedAny = false;
        // The length is read again after every slot: a task may install
        // others while it runs.
        for (size_t i = 0; i < tasks_.size(); ++i) {
            const uint32_t now = clock_();
            TaskEntry* entry = tasks_[i];
            if (entry == nullptr) continue;
            AsyncTask* task = entry->task;
            if (task->coroutine_ == nullptr || task->coroutine_->isFinished()) {
                task->Terminate();
                continue;
            }
            allFinished = false;
            if (entry->firstSeen == 0) {
                entry->firstSeen = now;
                entry->lastRun = now;
            }
            // An unsigned difference stays right when the clock wraps.
            if (now - entry->lastRun >= entry->interval) {
                // Taken before the switch, so the interval counts from the start of a run: a task
                // resumed at 1000 that works 30 ms and then sleeps 50 is due at 1050, 20 ms after
                // its call. Across a wrap, lastRun 0xFFFFFFF0 and now 0x10 give 32.
                entry->lastRun = now;
                current_ = entry;
                resumedAny = true;
                platform::switchToFiber(task->coroutine_->getFiber());
                // The entry may be gone now (the task paused itself).
            }
        }
        // Paused tasks have no slot and do not count, so the main fiber may continue while some
        // are paused. A task that ends during this pass is terminated in the next one.
        if (allFinished) {
            platform::switchToFiber(g_mainFiber);
        } else if (!resumedAny) {
            // Every task waits: give the processor away between polls.
            platform::sleepMs(0);
        }
    }
}

// --- AsyncTask -------------------------------------------------------------

AsyncTask::~AsyncTask() {
    if (coroutine_ != nullptr) Terminate();
}

void AsyncTask::runEntry(void* task) { static_cast<AsyncTask*>(task)->run(); }

bool AsyncTask::Install() {
    if (coroutine_ != nullptr) {
        logInfo("[AsyncTask::Install] Coroutine already installed.\n");
        return false;
    }
    if (g_taskManager == nullptr) {
        logInfo("[AsyncTask::Install] No task manager.\n");
        return false;
    }
    auto coroutine = std::make_unique<Coroutine>();
    if (!coroutine->init(&AsyncTask::runEntry, this, kCoroutineStackSize)) {
        logInfo("[AsyncTask::AsyncTask] Init coroutine failed.\n");
        return false;
    }
    coroutine_ = coroutine.release();
    g_taskManager->addTask(this);
    return true;
}

void AsyncTask::Pause() {
    if (coroutine_ == nullptr) {
        logInfo("[AsyncTask::Pause] Not installed.\n");
        return;
    }
    if (slot_ >= 0 && g_taskManager != nullptr) g_taskManager->removeTask(this);
}

void AsyncTask::Resume() {
    if (coroutine_ == nullptr) {
        logInfo("[AsyncTask::Resume] Not installed.\n");
        return;
    }
    // The new entry starts with interval 0, so a sleep cut off by Pause is not continued: the task
    // is due at the scheduler's next visit.
    if (slot_ < 0 && g_taskManager != nullptr) g_taskManager->addTask(this);
}

void AsyncTask::Terminate() {
    if (coroutine_ == nullptr) {
        logInfo("[AsyncTask::Terminate] Not installed.\n");
        return;
    }
    if (coroutine_->getFiber() != nullptr && coroutine_->getFiber() == platform::currentFiber()) {
        // Deleting the fiber we run on would pull the stack from under us.
        logError("[AsyncTask::Terminate] A task cannot terminate itself.\n");
        return;
    }
    // Unlisted before the delete, so the scheduler finds no entry for a deleted coroutine. The
    // null coroutine_ afterwards permits a new Install.
    if (g_taskManager != nullptr) g_taskManager->removeTask(this);
    slot_ = -1;
    delete coroutine_;
    coroutine_ = nullptr;
}

bool AsyncTask::isFinished() {
    if (coroutine_ == nullptr) {
        logInfo("[AsyncTask::isFinished] Not installed.\n");
        return false;
    }
    // For a listed task, true lasts only from the end of its run to the scheduler's next visit,
    // which terminates it; after that the answer is false.
    return coroutine_->isFinished();
}

// --- process-wide ------------------------------------------------------------

platform::Fiber* convertMainThreadToFiber() {
    if (g_mainFiber != nullptr) return g_mainFiber;
    platform::Fiber* fiber = platform::currentFiber();
    if (fiber == nullptr) fiber = platform::convertThreadToFiber(nullptr);
    if (fiber != nullptr) {
        g_mainFiber = fiber;
        g_fiberThread = platform::currentThreadId();
    }
    return g_mainFiber;
}

platform::Fiber* getMainFiber() { return g_mainFiber; }

TaskManager* createTaskManager() {
    if (g_taskManager != nullptr) {
        ++g_taskManagerUsers;
        return g_taskManager;
    }
    auto manager = std::make_unique<TaskManager>();
    if (!manager->start()) {
        logError("[createTaskManager] The scheduler's fiber could not be made.\n");
        return nullptr;
    }
    g_taskManager = manager.release();
    g_taskManagerUsers = 1;
    return g_taskManager;
}

void destroyTaskManager() {
    // Each successful create needs its own destroy: after two creates, the first destroy lowers
    // the count to 1 and returns, the second deletes the manager.
    if (g_taskManager == nullptr || --g_taskManagerUsers > 0) return;
    TaskManager* manager = g_taskManager;
    g_taskManager = nullptr;
    g_taskManagerUsers = 0;
    delete manager;
}

TaskManager* getTaskManager() { return g_taskManager; }

void taskSleep(uint32_t ms) {
    TaskManager* manager = g_taskManager;
    if (manager == nullptr || !onFiberThread() || manager->getFiber() == nullptr) {
        platform::sleepMs(ms);
        return;
    }
    platform::Fiber* self = platform::currentFiber();
    if (self == manager->getFiber()) return;
    // Only a task sets an interval; the main fiber has no entry of its own.
    if (self != g_mainFiber) manager->setCurrentInterval(ms);
    // A task comes back once ms have passed since it was last resumed. For the main fiber ms has
    // no effect here; it waits for a pass without unfinished tasks.
    platform::switchToFiber(manager->getFiber());
}

}  // namespace vexel::kernel
