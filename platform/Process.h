#pragma once
// Child processes. A process is a handle object (see Wait.h), signalled when
// it has ended; its exit code reads kStillActive (259) while it runs.
// Contained workers: processes that run work this process must survive.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Wait.h"

namespace platform {

// Starts program with the arguments (argv[1] onward) directly, never through
// a shell. A program name with a "/" is taken as it is; one without is
// searched in the absolute folders of $PATH only (never the current folder).
// The child inherits the environment but no open files other than stdin,
// stdout and stderr. kNoHandle (logged) when it cannot be started;
// *processId (may be null) gets the system's id of the child.
Handle startProcess(const std::string& program, const std::vector<std::string>& arguments,
                    uint32_t* processId = nullptr);

// The exit code: the child's status, 128 + the signal number when a signal
// ended it, kStillActive while it runs. False for a non-process handle.
bool processExitCode(Handle process, uint32_t* exitCode);

// True in the helper that forks contained workers (and in its workers): a
// copy of this process made when this code was loaded, which runs the
// module's remaining static initialisation again in its own memory. An
// initialiser with effects outside the process (a file emptied, a line
// logged, a registration with another process) does nothing there.
bool inWorkerHelper();

// Called by a module that never asks for a contained worker, from an
// initialiser of priority 101 (the helper starts at 102): no helper
// is forked in its processes; workers, if any, are forked by the caller.
void forgoWorkerHelper();

// What a contained worker may spend on one request before it is ended.
struct ContainmentLimits {
    uint32_t cpuSeconds = 5;            // processor time of the worker's own
    uint32_t wallMs = 30000;            // time from sending until the answer is read
    uint64_t memoryBytes = 1ull << 30;  // address space beyond what the worker started with
    // A worker that has waited this long for a request ends (the next call
    // starts a new one), so that an unused worker keeps no memory (forked
    // from this process, the pages as they were at the fork while this
    // process goes on changing them).
    uint32_t idleMs = 2000;
};

// Work kept apart from this process: a worker process serves requests one
// at a time, so whatever the work does with one (a crash, an endless loop,
// memory exhausted, an exception) ends the worker, never this process, and
// comes back as a failure naming how it ended. The worker holds no open file
// of this process but stdin, stdout and stderr (a socket or pipe closed here
// is closed for its peer), takes the system's default action on every fault
// signal (no crash handler, no core file) and ends when this process closes
// its channel or ends, or when it has been idle for the limits' idle time.
// Workers are forked by a helper process that was forked when this code was
// loaded, while the process had one thread, and that finished the module's
// static initialisation in its own copy: a worker starts with the module as
// it was then (and with what the preparation built), never with state this
// process made later, and no lock of this process's threads is held in it.
// The helper keeps one worker forked ahead for the last work started, so
// that a start after a worker's end (idle, or a fault) costs no fork. The
// helper and its workers end with this process. A process that already ran threads
// when this code was loaded, or whose helper ended, forks its workers from
// the calling thread (and says so once in the log); only that thread exists
// in such a worker, and a lock another thread held at the fork stays held
// there. Either way the work must take no lock other threads of this
// process may hold (no windows, GL, named objects or logging), start no
// threads and be code that was loaded with this module.
class ContainedWorker {
public:
    // Runs in the worker: the answer to request.
    using Work = std::string (*)(const std::string& request);
    // Runs once in the process workers are forked from, before its first
    // worker: what it builds (a library's tables) every worker starts with.
    // It runs again in a worker forked ahead of need in a quiet time, so
    // that the worker's first request finds the code and memory it touches
    // already its own: it must bear being run more than once.
    using Prepare = void (*)();

    ContainedWorker(Work work, const ContainmentLimits& limits, Prepare prepare = nullptr);
    // Kills the worker, if one runs, and reaps it.
    ~ContainedWorker();
    ContainedWorker(const ContainedWorker&) = delete;
    ContainedWorker& operator=(const ContainedWorker&) = delete;

    // Sends request to the worker, starting one when none runs, and waits
    // for the answer: true with *answer; false with *failure saying how the
    // worker ended ("crashed with SIGSEGV", "used more than 5 s of processor
    // time", "sent an answer longer than ...", "its channel failed (...)",
    // ...), and the next call starts a new worker. A request the worker
    // ended before taking (idle, or killed from outside while it waited)
    // goes to a new worker; one it took is never sent again. Calls from
    // several threads are served one after the other.
    bool call(const std::string& request, std::string* answer, std::string* failure);

    // The running worker's process id; 0 when none runs.
    uint32_t workerId() const;

private:
    enum class Exchange { kAnswered, kNotTaken, kFailed };
    bool start(std::string* failure);
    // One request to the worker (started when none runs) and its answer.
    Exchange exchange(const std::string& request, std::string* answer, std::string* failure);
    // Waits for the worker to end (killed first when kill) and says how it did.
    std::string reap(bool kill);

    Work work_;
    Prepare prepare_;
    ContainmentLimits limits_;
    mutable std::mutex mutex_;
    int pid_ = 0;
    int channel_ = -1;
    bool helped_ = false;    // the running worker is the helper's child
    bool prepared_ = false;  // the preparation ran in this process
};

}  // namespace platform
