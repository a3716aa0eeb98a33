#pragma once
// Cooperative tasks on the main thread. The kernel server turns the main
// thread into a fiber and keeps one task manager, a coroutine running the
// scheduler loop on its own fiber. An installed task runs on a coroutine of
// its own and gives control back with the kernel sleep; the scheduler resumes
// it once its interval has passed since its last resumption.
//
// Everything here belongs to the thread that was converted (the main thread):
// fibers switch explicitly and nothing is locked. A task must not terminate
// or destroy itself from inside its own run; a task whose run returned is
// cleaned up by the scheduler at its next pass.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {
struct Fiber;
}

namespace vexel::kernel {

class AsyncTask;
class TaskManager;

// Stack of every coroutine, the task manager's included.
constexpr uint32_t kCoroutineStackSize = 1048576;

// One fiber with an entry function. The fiber runs the entry once; when the
// entry returns the coroutine is finished and control goes to the task
// manager (to the main fiber when there is none). An exception leaving the
// entry is caught and logged there: it must not cross the fiber's bottom.
class Coroutine {
public:
    using Entry = void (*)(void* argument);

    Coroutine() = default;
    // Deletes the fiber (a suspended run is abandoned, its stack freed).
    virtual ~Coroutine();
    Coroutine(const Coroutine&) = delete;
    Coroutine& operator=(const Coroutine&) = delete;

    // Creates the fiber; false for a null entry, a coroutine that already
    // has one, or a fiber that cannot be made.
    bool init(Entry entry, void* argument, uint32_t stackSize);

    virtual bool isFinished() const { return finished_ != 0; }
    virtual uint32_t getStackSize() const { return stackSize_; }
    platform::Fiber* getFiber() const { return fiber_; }

private:
    static void fiberEntry(void* coroutine);

    platform::Fiber* fiber_ = nullptr;
    uint32_t stackSize_ = 0;
    Entry entry_ = nullptr;
    void* argument_ = nullptr;
    uint8_t finished_ = 0;
};

// The scheduler's record of one installed task.
struct TaskEntry {
    AsyncTask* task = nullptr;
    uint32_t firstSeen = 0;  // ms at the first pass that saw the task; 0 until then
    uint32_t lastRun = 0;    // ms of the last resumption
    uint32_t interval = 0;   // ms to wait after lastRun before resuming again
};

class TaskManager : public Coroutine {
public:
    // Milliseconds of the clock the scheduler compares intervals against.
    using Clock = uint32_t (*)();

    TaskManager();
    // Frees every remaining entry (each task's slot becomes -1) and the
    // manager's fiber.
    ~TaskManager() override;

    // Creates the scheduler's fiber; false when it cannot be made.
    bool start();

    // Puts the task in the first free slot (or a new one at the end) and
    // stores the slot index in the task.
    void addTask(AsyncTask* task);
    // Frees the task's entry and sets its slot to -1; nothing for a task
    // that is not scheduled here.
    void removeTask(AsyncTask* task);
    // The task last resumed, or null (before the first, or once removed).
    AsyncTask* getCurrentTask() const;
    void setCurrentInterval(uint32_t ms);

    // Slots in the list, free ones included.
    size_t getSlotCount() const { return tasks_.size(); }
    // Replaces the clock (null restores the kernel's millisecond clock).
    void setClock(Clock clock);

private:
    static void schedulerEntry(void* manager);
    [[noreturn]] void schedule();

    std::vector<TaskEntry*> tasks_;  // owned entries; null marks a free slot
    TaskEntry* current_ = nullptr;
    Clock clock_;
};

// A task's body runs on its own coroutine from Install until it returns or
// the task is terminated. Destroying an installed task terminates it.
class AsyncTask {
public:
    AsyncTask() = default;
    virtual ~AsyncTask();
    AsyncTask(const AsyncTask&) = delete;
    AsyncTask& operator=(const AsyncTask&) = delete;

    // The task's body, run on the task's fiber; it yields with the kernel
    // sleep.
    virtual void run() = 0;

    // Creates the coroutine and schedules the task. False (with a log line)
    // when already installed, without a task manager or without a fiber.
    bool Install();
    // Takes a scheduled task off the scheduler; its run resumes where it
    // stopped after Resume.
    void Pause();
    void Resume();
    // Takes the task off the scheduler and deletes its coroutine.
    void Terminate();
    // Whether the run has returned (false, with a log line, when not
    // installed).
    bool isFinished();
    bool isInstalled() const { return coroutine_ != nullptr; }
    // Index of the task's entry in the manager's list; -1 while not
    // scheduled.
    int32_t getSlot() const { return slot_; }

private:
    friend class TaskManager;
    static void runEntry(void* task);

    Coroutine* coroutine_ = nullptr;  // owned; null while not installed
    int32_t slot_ = -1;
};

// Makes the calling thread a fiber (once; a thread that already is one keeps
// its fiber) and records it as the main fiber. Returns the main fiber.
platform::Fiber* convertMainThreadToFiber();
platform::Fiber* getMainFiber();

// The process-wide task manager, shared by every kernel server that is up:
// the first createTaskManager makes it (with its fiber), later ones hand back
// the same manager, and it is destroyed and cleared at the destroyTaskManager
// that matches the first create, so one server going down leaves another its
// tasks. getTaskManager is null outside that span.
TaskManager* createTaskManager();
void destroyTaskManager();
TaskManager* getTaskManager();

// The kernel sleep: from a task, sets its interval and hands control to the
// scheduler; from the main fiber, lets the scheduler run every due task and
// returns once no scheduled task is left unfinished (at once when there is
// none). On any other thread, or before the main thread became a fiber, it
// is a plain sleep of the calling thread.
void taskSleep(uint32_t ms);

}  // namespace vexel::kernel
