/*
 * Starts child processes and turns their end into a waitable, queryable state. startProcess finds
 * the program, spawns it and puts a ProcessObject behind a handle. From then on, waits, exit-code
 * queries and the watcher all go through reap(), which asks the system without blocking and
 * records the result once. If the last handle goes while the child still runs, an OrphanProcess
 * takes over the pid so that the child is still reaped.
 */
#include "platform/Process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/Thread.h"
#include "platform/posix/Log.h"
#include "platform/posix/Watcher.h"

extern char** environ;

namespace platform::detail {

namespace {

// How often a waiter of a child looks whether it has ended.
constexpr uint32_t kChildPollMs = 5;

// A child ended by a signal reports 128 plus its number, as shells do: signal 9 gives 137.
uint32_t exitCodeOf(int status) {
    if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
    return 1;
}

class ProcessObject final : public PolledObject {
public:
    explicit ProcessObject(pid_t pid) : pid_(pid) {}
    ~ProcessObject() override;

    // Under kernelMutex().
    bool signaledFor(uint32_t) const override {
        // reap() takes mutex_ itself and the mutex is not recursive, so it has to return before
        // the lock below.
        reap();
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ended_) pollWithin(kChildPollMs);
        return ended_;
    }
    bool acquire(uint32_t) override { return false; }
    uint32_t pollIntervalMs() const override { return kChildPollMs; }
    bool refresh() override {
        reap();
        return true;
    }
    uint32_t exitCode() const {
        reap();
        std::lock_guard<std::mutex> lock(mutex_);
        return ended_ ? exitCode_ : kStillActive;
    }

private:
    // Under kernelMutex() or on the watcher thread, hence its own lock.
    void reap() const {
        std::lock_guard<std::mutex> lock(mutex_);
        // Once reaped, the pid may be given to another process, so it must not be waited for
        // again.
        if (ended_) return;
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exitCode_ = exitCodeOf(status);
        } else if (r < 0 && errno == ECHILD) {
            // Reaped elsewhere (SIGCHLD ignored by the host): its code is lost.
            exitCode_ = 0;
        } else {
            // Still running (0), or an error that says nothing about its end: the next call asks
            // again.
            return;
        }
        // Before anyone sees it ended: a waiter that goes on to open a named
        // object the child held finds it gone, as where process handles
        // close with the process.
        forgetEndedChild(pid_);
        ended_ = true;
    }

    pid_t pid_;
    mutable std::mutex mutex_;
    mutable bool ended_ = false;
    mutable uint32_t exitCode_ = 0;
};

// A child whose last handle was closed while it ran: reaped by the watcher
// when it ends, so it does not stay a zombie.
class OrphanProcess final : public PolledObject {
public:
    explicit OrphanProcess(pid_t pid) : pid_(pid) {}
    bool signaledFor(uint32_t) const override { return false; }
    bool acquire(uint32_t) override { return false; }
    bool refresh() override {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) forgetEndedChild(pid_);
        // True only while the child runs; its end and a waitpid error both give false.
        return r == 0;
    }

private:
    pid_t pid_;
};

ProcessObject::~ProcessObject() {
    // First, so that the watcher no longer refers to this object while it is taken apart.
    unwatchObject(this);
    if (ended_) return;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    // Only the pid is handed on, so the orphan does not depend on this object.
    if (r == 0) watchOwnedObject(std::make_shared<OrphanProcess>(pid_));
    if (r == pid_) forgetEndedChild(pid_);
}

bool executable(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A name with a slash is returned unchecked, leaving a bad path for posix_spawn to refuse. An
// empty result means not found. The built-in folder list serves only when PATH is unset, not when
// it is empty.
std::string findProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // "/usr/bin:/bin" has 13 characters: the starts are 0 and 9, then 14 ends the loop.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        // Relative entries (and the empty one) would mean the current folder.
        if (!folder.empty() && folder[0] == '/') {
            std::string candidate = folder + (folder.back() == '/' ? "" : "/") + program;
            if (executable(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

}  // namespace platform::detail

namespace platform {

using namespace detail;

Handle startProcess(const std::string& program, const std::vector<std::string>& arguments, uint32_t* processId) {
    std::string path = findProgram(program);
    if (path.empty()) {
        logLine("platform::startProcess", "\"%s\" not found", program.c_str());
        return kNoHandle;
    }
    // The pointers borrow from program and arguments, which outlive the spawn. The child sees the
    // name as the caller gave it, not the path found.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child keeps only descriptors 0 to 2, so it holds no file, lock or socket of this process
    // open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A blocked signal mask and ignored signals would survive the exec, so the child gets an empty
    // mask and default handling of these two. Both settings take effect only through the flags set
    // below.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, hence strerror(rc) and not errno.
    if (rc != 0) {
        logLine("platform::startProcess", "cannot start \"%s\": %s", path.c_str(), std::strerror(rc));
        return kNoHandle;
    }
    auto object = std::make_shared<ProcessObject>(pid);
    watchObject(object.get());
    Handle h = insertHandle(object);
    if (processId) *processId = static_cast<uint32_t>(pid);
    return h;
}

bool processExitCode(Handle process, uint32_t* exitCode) {
    std::lock_guard<std::mutex> lock(kernelMutex());
    auto p = findLocked<ProcessObject>(process);
    if (!p) {
        logLine("platform::processExitCode", "not a process: 0x%08X", process);
        return false;
    }
    // While the child runs this yields kStillActive, and the call still succeeds.
    if (exitCode) *exitCode = p->exitCode();
    return true;
}

}  // namespace platform
