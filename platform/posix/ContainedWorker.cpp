// Contained workers (Process.h): a forked process answering requests over
// a Unix stream socket. Each message is an 8-byte length and its bytes.
#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>

#include "platform/posix/StreamIo.h"

#if defined(__SANITIZE_ADDRESS__)
#define FERRO_CONTAINED_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define FERRO_CONTAINED_SANITIZER 1
#endif
#endif
#if defined(FERRO_CONTAINED_SANITIZER)
#include <sanitizer/common_interface_defs.h>
#endif

namespace platform {

namespace {

// Exit codes of a worker that ended by itself.
constexpr int kExitOutOfMemory = 120;
constexpr int kExitException = 121;
constexpr int kExitChannel = 122;
constexpr int kExitSanitizer = 123;
// Ended idle, before reading another request: a request sent meanwhile was
// never taken and goes to a new worker.
constexpr int kExitIdle = 124;

// The worker's channel once it has closed everything else.
constexpr int kWorkerChannel = 3;

// A message longer than this is taken as a broken channel.
constexpr uint64_t kMaxMessage = uint64_t(1) << 31;

// The process's mapped address space in bytes, from /proc (no allocation).
uint64_t addressSpace() {
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[64] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    uint64_t pages = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + uint64_t(text[i] - '0');
    return pages * uint64_t(sysconf(_SC_PAGESIZE));
}

// Sets a soft limit to value, never above the hard one.
void limit(int resource, uint64_t value) {
    rlimit current{};
    if (getrlimit(resource, &current) != 0) return;
    rlim_t soft = rlim_t(value);
    if (current.rlim_max != RLIM_INFINITY && soft > current.rlim_max) soft = current.rlim_max;
    current.rlim_cur = soft;
    setrlimit(resource, &current);
}

[[noreturn]] void serve(int channel, ContainedWorker::Work work, const ContainmentLimits& limits) {
    // A fault ends the worker as the system ends a process: the crash
    // handler, the sanitizer's report hooks and a fuzzer's callbacks belong
    // to the process the worker was forked from.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ, SIGPIPE,
                        SIGALRM, SIGVTALRM, SIGPROF, SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGUSR2})
        sigaction(s, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
#if defined(FERRO_CONTAINED_SANITIZER)
    // A sanitizer's report (its allocator out of memory among them) ends
    // the worker with an exit code of its own.
    __sanitizer_set_death_callback([] { _exit(kExitSanitizer); });
#endif
    std::set_terminate([] { _exit(kExitException); });
    // Only the channel stays open beside the standard streams: a copy of a
    // socket kept here would keep its peer from seeing it closed.
    if (channel != kWorkerChannel) {
        if (dup2(channel, kWorkerChannel) < 0) _exit(kExitChannel);
        channel = kWorkerChannel;
    }
    close_range(kWorkerChannel + 1, ~0u, 0);
    limit(RLIMIT_CORE, 0);
    if (const uint64_t mapped = addressSpace(); mapped > 0) limit(RLIMIT_AS, mapped + limits.memoryBytes);

    for (;;) {
        pollfd waiting{channel, POLLIN, 0};
        int ready;
        do {
            ready = poll(&waiting, 1, int(limits.idleMs));
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) _exit(kExitIdle);
        uint64_t size = 0;
        if (!detail::receiveAll(channel, &size, sizeof size, -1)) _exit(0);  // the channel closed: done
        if (size > kMaxMessage) _exit(kExitChannel);
        std::string request;
        try {
            request.resize(size_t(size));
        } catch (const std::bad_alloc&) {
            _exit(kExitOutOfMemory);
        }
        if (!detail::receiveAll(channel, request.data(), request.size(), -1)) _exit(kExitChannel);
        // The processor time limit counts from here: the soft limit raised
        // past what the worker has used so far.
        rusage used{};
        getrusage(RUSAGE_SELF, &used);
        const uint64_t seconds = uint64_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1;
        limit(RLIMIT_CPU, seconds + limits.cpuSeconds);

        std::string answer;
        try {
            answer = work(request);
        } catch (const std::bad_alloc&) {
            _exit(kExitOutOfMemory);
        } catch (...) {
            _exit(kExitException);
        }
        const uint64_t length = answer.size();
        if (!detail::sendAll(channel, &length, sizeof length) ||
            !detail::sendAll(channel, answer.data(), answer.size()))
            _exit(kExitChannel);
    }
}

// How a worker that ended idle is reported by reap.
const char* const kIdle = "ended idle";

std::string signalName(int sig) {
    const char* abbreviation = sigabbrev_np(sig);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(sig);
}

}  // namespace

ContainedWorker::ContainedWorker(Work work, const ContainmentLimits& limits) : work_(work), limits_(limits) {}

ContainedWorker::~ContainedWorker() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pid_ > 0) reap(true);
}

uint32_t ContainedWorker::workerId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return uint32_t(pid_);
}

bool ContainedWorker::start(std::string* failure) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        *failure = std::string("could not be started (") + std::strerror(errno) + ")";
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        *failure = std::string("could not be started (") + std::strerror(errno) + ")";
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (pid == 0) {
        close(ends[0]);
        serve(ends[1], work_, limits_);
    }
    close(ends[1]);
    pid_ = pid;
    channel_ = ends[0];
    return true;
}

std::string ContainedWorker::reap(bool kill) {
    if (kill) ::kill(pid_, SIGKILL);
    close(channel_);
    channel_ = -1;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    pid_ = 0;
    // Reaped elsewhere (SIGCHLD ignored by the host): how it ended is lost.
    if (r < 0) return "ended";
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sig == SIGXCPU) return "used more than " + std::to_string(limits_.cpuSeconds) + " s of processor time";
        return "crashed with " + signalName(sig);
    }
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
            case kExitOutOfMemory: return "ran out of memory";
            case kExitException: return "ended by an exception";
            case kExitChannel: return "lost its channel";
            case kExitSanitizer: return "was stopped by the sanitizer (its report is on stderr)";
            case kExitIdle: return kIdle;
            default: return "ended with exit code " + std::to_string(WEXITSTATUS(status));
        }
    }
    return "ended";
}

bool ContainedWorker::call(const std::string& request, std::string* answer, std::string* failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer->clear();
    failure->clear();
    // A worker that ended idle never took the request: a new one gets it.
    for (int attempt = 0;; ++attempt) {
        if (exchange(request, answer, failure)) return true;
        if (*failure != kIdle || attempt > 0) return false;
    }
}

bool ContainedWorker::exchange(const std::string& request, std::string* answer, std::string* failure) {
    if (pid_ <= 0 && !start(failure)) return false;
    const uint64_t length = request.size();
    if (!detail::sendAll(channel_, &length, sizeof length) ||
        !detail::sendAll(channel_, request.data(), request.size())) {
        *failure = reap(true);
        return false;
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits_.wallMs);
    std::string received;
    uint64_t expected = 0;
    char buffer[65536];
    for (;;) {
        if (received.size() >= sizeof expected) {
            std::memcpy(&expected, received.data(), sizeof expected);
            if (expected > kMaxMessage) {
                *failure = reap(true);
                return false;
            }
            if (received.size() >= sizeof expected + expected) break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            reap(true);
            *failure = "did not answer within " +
                       (limits_.wallMs % 1000 == 0 ? std::to_string(limits_.wallMs / 1000) + " s"
                                                   : std::to_string(limits_.wallMs) + " ms");
            return false;
        }
        pollfd p{channel_, POLLIN, 0};
        const int ready = poll(&p, 1, int(left));
        if (ready < 0 && errno != EINTR) {
            *failure = reap(true);
            return false;
        }
        if (ready <= 0) continue;
        const ssize_t n = recv(channel_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            // The worker ended before its whole answer.
            *failure = reap(false);
            return false;
        }
        received.append(buffer, size_t(n));
    }
    answer->assign(received, sizeof expected, size_t(expected));
    return true;
}

}  // namespace platform
