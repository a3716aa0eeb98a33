// Contained workers (Process.h): processes answering requests over a Unix
// stream socket. Each request is an 8-byte length and its bytes; the worker
// answers with one byte once it has read the whole request, then an 8-byte
// length and the answer's bytes.
//
// A fork copies only the forking thread, and a lock another thread held at
// that instant stays held in the copy for ever. The C library's allocator
// is reset in a forked child; the sanitizer runtime's is not, and a worker
// forked from this process (which runs many threads) could wait for ever on
// its first allocation. So workers come from a helper: when this code is
// loaded, while the process still has its one thread, it forks the helper,
// which finishes the module's static initialisation in its own copy and
// then, single-threaded for good, forks each worker on request. The helper
// answers a start with the worker's process id and the client's end of its
// channel (by SCM_RIGHTS) and, when asked, waits for a worker and answers
// how it ended (it reaps no worker unasked, so a worker's number stays its
// own until then). A process that had threads when this code was loaded,
// or whose helper has ended, forks its workers itself.
#include "platform/Process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "platform/posix/Log.h"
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
// Ended idle, before reading another request.
constexpr int kExitIdle = 124;
// Exit codes of a helper that would not serve.
constexpr int kExitUnfinished = 125;
constexpr int kExitThreads = 126;

// The worker's channel once it has closed everything else; the helper's
// channel in the helper.
constexpr int kOwnChannel = 3;

// A message longer than this is taken as a broken channel.
constexpr uint64_t kMaxMessage = uint64_t(1) << 31;

// What a worker sends once it holds the whole request.
constexpr char kTaken = 'T';

// Reads the start of a file of /proc into text (NUL-ended, no
// allocation); the bytes read, 0 when none.
size_t readProc(const char* path, char* text, size_t size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t n = read(fd, text, size - 1);
    close(fd);
    text[n > 0 ? n : 0] = '\0';
    return n > 0 ? size_t(n) : 0;
}

// The process's mapped address space in bytes.
uint64_t addressSpace() {
    char text[64];
    const size_t n = readProc("/proc/self/statm", text, sizeof text);
    uint64_t pages = 0;
    for (size_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + uint64_t(text[i] - '0');
    return pages * uint64_t(sysconf(_SC_PAGESIZE));
}

// The process's thread count; 0 when unknown.
int threadCount() {
    char text[1024];
    if (readProc("/proc/self/stat", text, sizeof text) == 0) return 0;
    // The fields after the command name (which may hold spaces and
    // parentheses); the thread count is the 20th field, the 18th of these.
    const char* p = std::strrchr(text, ')');
    for (int field = 0; p != nullptr && field < 18; ++field) p = std::strchr(p + 1, ' ');
    return p != nullptr ? std::atoi(p + 1) : 0;
}

// Waits for a child process; its pid with *status, or -1.
pid_t waitFor(pid_t pid, int* status) {
    pid_t r;
    do {
        r = waitpid(pid, status, 0);
    } while (r < 0 && errno == EINTR);
    return r;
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

// Every signal's action the default one, none blocked.
void defaultSignals() {
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ, SIGPIPE, SIGALRM,
                        SIGVTALRM, SIGPROF, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD})
        sigaction(s, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Moves channel to kOwnChannel and closes every other file but the
// standard streams.
int keepOnlyChannel(int channel) {
    if (channel != kOwnChannel) {
        if (dup2(channel, kOwnChannel) < 0) return -1;
        close(channel);
    }
    close_range(kOwnChannel + 1, ~0u, 0);
    return kOwnChannel;
}

// Serves requests on channel. A worker forked ahead of need waits for its
// first request without the idle end (it is handed out with a request).
[[noreturn]] void serve(int channel, ContainedWorker::Work work, const ContainmentLimits& limits, bool ahead) {
    // A fault ends the worker as the system ends a process: the crash
    // handler, the sanitizer's report hooks and a fuzzer's callbacks belong
    // to the process the worker comes from.
    defaultSignals();
#if defined(FERRO_CONTAINED_SANITIZER)
    // A sanitizer's report (its allocator out of memory among them) ends
    // the worker with an exit code of its own.
    __sanitizer_set_death_callback([] { _exit(kExitSanitizer); });
#endif
    std::set_terminate([] { _exit(kExitException); });
    // Only the channel stays open beside the standard streams: a copy of a
    // socket kept here would keep its peer from seeing it closed.
    channel = keepOnlyChannel(channel);
    if (channel < 0) _exit(kExitChannel);
    limit(RLIMIT_CORE, 0);
    if (const uint64_t mapped = addressSpace(); mapped > 0) limit(RLIMIT_AS, mapped + limits.memoryBytes);

    for (bool first = true;; first = false) {
        pollfd waiting{channel, POLLIN, 0};
        int ready;
        do {
            ready = poll(&waiting, 1, ahead && first ? -1 : int(limits.idleMs));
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
        // From here on the request is this worker's: whatever ends the
        // worker now is that request's outcome.
        if (!detail::sendAll(channel, &kTaken, 1)) _exit(kExitChannel);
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

// ------------------------------------------------------------- the helper

// A request to the helper, one datagram; the reply to a start carries the
// client's end of the worker's channel.
enum HelperJob : uint32_t { kStart = 1, kEnd = 2 };
struct HelperRequest {
    uint32_t job = 0;
    int32_t pid = 0;    // kEnd: the worker
    uint32_t kill = 0;  // kEnd: killed before it is waited for
    // kStart: the functions, each with the module it lies in as this
    // process sees it (its load address and a hash of its file name): the
    // helper runs only code it has at the same place from the same file.
    ContainedWorker::Work work = nullptr;
    ContainedWorker::Prepare prepare = nullptr;
    uintptr_t workModule = 0, prepareModule = 0;
    uint64_t workFile = 0, prepareFile = 0;
    ContainmentLimits limits;
};
struct HelperReply {
    int32_t pid = 0;     // kStart: the worker; kEnd: the worker waited for (0 when unknown)
    int32_t status = 0;  // kEnd: its wait status
    int32_t error = 0;   // an errno; kNotHere when the functions are not in the helper's copy
};
constexpr int32_t kNotHere = -1;

// How long the helper may take over a request (a first start runs the
// preparation) before it is taken as lost.
constexpr int kHelperAnswerSeconds = 60;

// Sends one datagram with a file (or -1) beside it.
bool sendWithFile(int socket, const void* data, size_t size, int file) {
    iovec part{const_cast<void*>(data), size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (file >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &file, sizeof file);
    }
    ssize_t n;
    do {
        n = sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == ssize_t(size);
}

// Receives one datagram and the file beside it (*file -1 when none); the
// datagram's size, 0 when the peer is gone, -1 on an error (errno).
ssize_t receiveWithFile(int socket, void* data, size_t size, int* file) {
    *file = -1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    iovec part{data, size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    for (cmsghdr* c = n >= 0 ? CMSG_FIRSTHDR(&message) : nullptr; c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(file, CMSG_DATA(c), sizeof *file);
    }
    return n;
}

// The helper as this copy of the layer knows it. Constant-initialised: set
// by the loader's call before any dynamic initialisation.
std::mutex helperMutex;
int helperChannel = -1;
pid_t helperPid = 0;
pid_t helperOwner = 0;  // the process that forked it; a process forked from that one must not use it
// Set in the helper before it runs the module's remaining initialisers.
bool isHelper = false;
// Set by a module that never asks for a worker, before startHelper runs.
bool helperForgone = false;
// Why this process forks its own workers, said once.
const char* withoutHelper = "it ran threads when this code was loaded";
bool withoutHelperSaid = false;

uint64_t nameHash(const char* name) {
    uint64_t hash = 1469598103934665603ull;
    for (const char* c = name ? name : ""; *c; ++c) hash = (hash ^ uint8_t(*c)) * 1099511628211ull;
    return hash;
}

// The module code lies in: its load address and the hash of its file name.
bool moduleOf(const void* code, uintptr_t* base, uint64_t* file) {
    Dl_info info{};
    if (code == nullptr || dladdr(code, &info) == 0) return false;
    *base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    *file = nameHash(info.dli_fname);
    return true;
}

bool sameHere(const void* code, uintptr_t base, uint64_t file) {
    uintptr_t hereBase = 0;
    uint64_t hereFile = 0;
    return moduleOf(code, &hereBase, &hereFile) && hereBase == base && hereFile == file;
}

// In the helper: the worker forked ahead, waiting to be handed out (so
// that a start after a worker's end costs no fork and no start-up), with
// the client's end of its channel and what it was forked for. It is forked
// when a worker of the last start ends (idle, most often: the process is
// quiet then, and will want a worker with its next request).
struct Spare {
    pid_t pid = 0;
    int channel = -1;
    HelperRequest request;
};
Spare spare;
HelperRequest lastStart;  // job 0 until a start

bool sameWork(const HelperRequest& a, const HelperRequest& b) {
    return a.work == b.work && a.prepare == b.prepare && a.limits.cpuSeconds == b.limits.cpuSeconds &&
           a.limits.wallMs == b.limits.wallMs && a.limits.memoryBytes == b.limits.memoryBytes &&
           a.limits.idleMs == b.limits.idleMs;
}

// In the helper: forks a worker for request; its pid (*channel the
// client's end of its channel) or -1 with errno. One forked ahead waits for
// its first request without the idle end; warmed, it runs the preparation
// first.
pid_t forkWorker(const HelperRequest& request, int helperChannel, bool ahead, bool warmed, int* channel) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    const pid_t helper = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        const int error = errno;
        close(ends[0]);
        close(ends[1]);
        errno = error;
        return -1;
    }
    if (pid == 0) {
        close(helperChannel);
        close(ends[0]);
        // The worker ends with the helper, as the helper ends with its
        // process.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != helper) _exit(0);
        // A forked process pays for its first touch of each page (code
        // included): one forked ahead in a quiet time pays it now, not on
        // its first request.
        if (warmed && request.prepare != nullptr) request.prepare();
        serve(ends[1], request.work, request.limits, ahead);
    }
    close(ends[1]);
    *channel = ends[0];
    return pid;
}

void dropSpare() {
    if (spare.pid <= 0) return;
    close(spare.channel);
    ::kill(spare.pid, SIGKILL);
    int status = 0;
    waitFor(spare.pid, &status);
    spare = Spare{};
}

// In the helper: a worker for request (the spare when it was forked for the
// same work and still waits), *channel the client's end of its channel.
HelperReply startWorker(const HelperRequest& request, int helperChannel, int* channel) {
    HelperReply reply;
    if (!sameHere(reinterpret_cast<const void*>(request.work), request.workModule, request.workFile) ||
        (request.prepare != nullptr &&
         !sameHere(reinterpret_cast<const void*>(request.prepare), request.prepareModule, request.prepareFile))) {
        reply.error = kNotHere;
        return reply;
    }
    // Each preparation runs once, here, so that every worker starts with
    // what it built.
    static ContainedWorker::Prepare prepared[16] = {};
    if (request.prepare != nullptr) {
        bool done = false;
        for (ContainedWorker::Prepare p : prepared) done = done || p == request.prepare;
        if (!done) {
            request.prepare();
            for (ContainedWorker::Prepare& p : prepared) {
                if (p == nullptr) {
                    p = request.prepare;
                    break;
                }
            }
        }
    }
    if (spare.pid > 0) {
        int status = 0;
        const pid_t ended = waitpid(spare.pid, &status, WNOHANG);
        if (ended == 0 && sameWork(spare.request, request)) {
            reply.pid = spare.pid;
            *channel = spare.channel;
            spare = Spare{};
            return reply;
        }
        if (ended != 0) {
            // Ended (and now reaped): its number is no longer its own.
            close(spare.channel);
            spare = Spare{};
        }
    }
    dropSpare();
    reply.pid = forkWorker(request, helperChannel, false, false, channel);
    if (reply.pid < 0) {
        reply.pid = 0;
        reply.error = errno;
    }
    return reply;
}

// In the helper: waits for a worker (killed first when asked).
HelperReply endWorker(const HelperRequest& request) {
    HelperReply reply;
    if (request.pid <= 0) {
        reply.error = ECHILD;
        return reply;
    }
    if (request.kill) ::kill(request.pid, SIGKILL);
    int status = 0;
    const pid_t r = waitFor(request.pid, &status);
    if (r < 0) {
        reply.error = errno;
        return reply;
    }
    reply.pid = r;
    reply.status = status;
    return reply;
}

// In the helper: a child ended (idle when it ended for want of requests).
// A spare that ended is forgotten (never forked again for that, so a spare
// that cannot start does not loop); a worker that ended makes the next
// one's spare, warmed when the worker had idled (a quiet time: one that
// crashed is followed at once by the next request, which must not wait for
// the warming).
void childEnded(int helperChannel, bool idle) {
    int status = 0;
    if (spare.pid > 0) {
        if (waitpid(spare.pid, &status, WNOHANG) == spare.pid) {
            close(spare.channel);
            spare = Spare{};
        }
        return;
    }
    if (lastStart.job != kStart) return;
    spare.pid = forkWorker(lastStart, helperChannel, true, idle, &spare.channel);
    spare.request = lastStart;
    if (spare.pid < 0) spare = Spare{};
}

[[noreturn]] void runHelper(int channel) {
    // Workers report their own faults; the helper ends with its process
    // (its channel closed), not with a signal the terminal sends the group.
    defaultSignals();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) sigaction(s, &ignore, nullptr);
    // Nothing of the process it came from stays open here.
    channel = keepOnlyChannel(channel);
    if (channel < 0) _exit(kExitChannel);
    // The ends of children are read as a file beside the channel.
    sigset_t childSignal;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childSignal, nullptr);
    const int children = signalfd(-1, &childSignal, SFD_CLOEXEC | SFD_NONBLOCK);
    for (;;) {
        pollfd waiting[2] = {{channel, POLLIN, 0}, {children, POLLIN, 0}};
        if (poll(waiting, children >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            _exit(kExitChannel);
        }
        if (children >= 0 && (waiting[1].revents & POLLIN) != 0) {
            signalfd_siginfo info;
            bool idle = false;
            while (read(children, &info, sizeof info) == ssize_t(sizeof info))
                idle = idle || (info.ssi_code == CLD_EXITED && info.ssi_status == kExitIdle);
            childEnded(channel, idle);
        }
        if (waiting[0].revents == 0) continue;
        HelperRequest request;
        int passed = -1;
        const ssize_t n = receiveWithFile(channel, &request, sizeof request, &passed);
        if (n <= 0) _exit(0);  // the process ended
        if (passed >= 0) close(passed);
        HelperReply reply;
        int handed = -1;
        if (size_t(n) != sizeof request)
            reply.error = EPROTO;
        else if (request.job == kStart)
            reply = startWorker(request, channel, &handed);
        else if (request.job == kEnd)
            reply = endWorker(request);
        else
            reply.error = EPROTO;
        if (request.job == kStart && reply.pid > 0) lastStart = request;
        const bool sent = sendWithFile(channel, &reply, sizeof reply, handed);
        if (handed >= 0) close(handed);
        if (!sent) _exit(0);
    }
}

using Initialiser = void (*)(int, char**, char**);

// In the helper, forked from the loader's call of `self`: runs the module's
// initialisers that come after self, as the loader would have, so that the
// helper's copy of the module is whole. False when the module's list does
// not show self.
bool finishInitialisers(Initialiser self, int argc, char** argv, char** envp) {
    Dl_info info{};
    link_map* module = nullptr;
    if (dladdr1(reinterpret_cast<void*>(self), &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 ||
        module == nullptr)
        return false;
    ElfW(Addr) list = 0;
    size_t bytes = 0;
    for (const ElfW(Dyn)* d = module->l_ld; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_INIT_ARRAY) list = d->d_un.d_ptr;
        if (d->d_tag == DT_INIT_ARRAYSZ) bytes = d->d_un.d_val;
    }
    if (list == 0) return false;
    // As the loader reads it: an address relative to the module's.
    const auto* initialisers = reinterpret_cast<const Initialiser*>(module->l_addr + list);
    const size_t count = bytes / sizeof(Initialiser);
    size_t next = 0;
    while (next < count && initialisers[next] != self) ++next;
    if (next == count) return false;
    for (++next; next < count; ++next) initialisers[next](argc, argv, envp);
    return true;
}

// Called by the loader before the module's other initialisers.
__attribute__((constructor(102))) void startHelper(int argc, char** argv, char** envp) {
    if (helperForgone) {
        withoutHelper = "its module forgoes the helper";
        return;
    }
    if (threadCount() != 1) return;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        withoutHelper = "its helper could not be started";
        return;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        withoutHelper = "its helper could not be started";
        close(ends[0]);
        close(ends[1]);
        return;
    }
    if (pid == 0) {
        close(ends[0]);
        // Never left behind: killed with the process that forked it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);
        isHelper = true;
        if (!finishInitialisers(&startHelper, argc, argv, envp)) _exit(kExitUnfinished);
        // An initialiser that started a thread would make the helper's
        // forks as unsafe as this process's.
        if (threadCount() != 1) _exit(kExitThreads);
        runHelper(ends[1]);
    }
    close(ends[1]);
    // A helper that stops answering is taken as lost.
    const timeval bound{kHelperAnswerSeconds, 0};
    setsockopt(ends[0], SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    helperChannel = ends[0];
    helperPid = pid;
    helperOwner = parent;
    withoutHelper = nullptr;
}

std::string signalName(int sig) {
    const char* abbreviation = sigabbrev_np(sig);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(sig);
}

// How a process with this wait status ended.
std::string describe(int status, uint32_t cpuSeconds) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sig == SIGXCPU) return "used more than " + std::to_string(cpuSeconds) + " s of processor time";
        return "crashed with " + signalName(sig);
    }
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
            case kExitOutOfMemory: return "ran out of memory";
            case kExitException: return "ended by an exception";
            case kExitChannel: return "lost its channel";
            case kExitSanitizer: return "was stopped by the sanitizer (its report is on stderr)";
            case kExitIdle: return "ended idle";
            case kExitUnfinished: return "could not finish the module's initialisation";
            case kExitThreads: return "found threads started by the module's initialisation";
            default: return "ended with exit code " + std::to_string(WEXITSTATUS(status));
        }
    }
    return "ended";
}

// With helperMutex held: the helper is gone (why says how; stuck when it
// still runs but stopped answering); workers are forked here from now on.
void loseHelper(const std::string& why, bool stuck) {
    close(helperChannel);
    helperChannel = -1;
    // Only a helper known to run is killed: one that ended may already be
    // reaped (SIGCHLD ignored) and its number another process's.
    if (stuck) ::kill(helperPid, SIGKILL);
    int status = 0;
    const std::string how = waitFor(helperPid, &status) == helperPid ? describe(status, 0) : "ended";
    detail::logLine("ContainedWorker::start", "the helper that forks workers %s (%s); workers are forked from this "
                    "process from now on", why.c_str(), how.c_str());
    withoutHelper = "its helper ended";
    withoutHelperSaid = true;
}

// With helperMutex held: one request to the helper and its reply (with the
// file handed back, or -1). False when there is no helper to ask.
bool askHelper(const HelperRequest& request, HelperReply* reply, int* handed) {
    *handed = -1;
    if (helperChannel < 0 || getpid() != helperOwner) return false;
    if (!sendWithFile(helperChannel, &request, sizeof request, -1)) {
        loseHelper(std::string("took no request (") + std::strerror(errno) + ")", false);
        return false;
    }
    const ssize_t n = receiveWithFile(helperChannel, reply, sizeof *reply, handed);
    if (n == ssize_t(sizeof *reply)) return true;
    if (*handed >= 0) close(*handed);
    *handed = -1;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        loseHelper("did not answer within " + std::to_string(kHelperAnswerSeconds) + " s", true);
    else
        loseHelper(n == 0 ? "ended" : std::string("gave no answer (") + std::strerror(errno) + ")", false);
    return false;
}

}  // namespace

bool inWorkerHelper() { return isHelper; }

void forgoWorkerHelper() { helperForgone = true; }

ContainedWorker::ContainedWorker(Work work, const ContainmentLimits& limits, Prepare prepare)
    : work_(work), prepare_(prepare), limits_(limits) {}

ContainedWorker::~ContainedWorker() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pid_ > 0) reap(true);
}

uint32_t ContainedWorker::workerId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return uint32_t(pid_);
}

bool ContainedWorker::start(std::string* failure) {
    {
        std::lock_guard<std::mutex> lock(helperMutex);
        HelperRequest request;
        request.job = kStart;
        request.work = work_;
        request.prepare = prepare_;
        request.limits = limits_;
        HelperReply reply;
        int channel = -1;
        if (moduleOf(reinterpret_cast<const void*>(work_), &request.workModule, &request.workFile) &&
            (prepare_ == nullptr ||
             moduleOf(reinterpret_cast<const void*>(prepare_), &request.prepareModule, &request.prepareFile)) &&
            askHelper(request, &reply, &channel)) {
            if (reply.pid > 0 && channel >= 0) {
                pid_ = reply.pid;
                channel_ = channel;
                helped_ = true;
                return true;
            }
            if (channel >= 0) close(channel);
            if (reply.error != kNotHere) {
                *failure = std::string("could not be started (") +
                           std::strerror(reply.error != 0 ? reply.error : EPROTO) + ")";
                return false;
            }
            // Code loaded after the helper started: only this process has it.
            detail::logLine("ContainedWorker::start", "the work's code was loaded after the helper that forks "
                            "workers; this worker is forked from this process");
        } else if (!withoutHelperSaid) {
            const char* why = withoutHelper != nullptr ? withoutHelper
                              : getpid() != helperOwner ? "it is a copy of the process its helper serves"
                                                        : nullptr;
            if (why != nullptr) {
                detail::logLine("ContainedWorker::start", "workers are forked from this process: %s", why);
                withoutHelperSaid = true;
            }
        }
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        *failure = std::string("could not be started (") + std::strerror(errno) + ")";
        return false;
    }
    if (prepare_ != nullptr && !prepared_) {
        prepare_();
        prepared_ = true;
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
        serve(ends[1], work_, limits_, false);
    }
    close(ends[1]);
    pid_ = pid;
    channel_ = ends[0];
    helped_ = false;
    return true;
}

std::string ContainedWorker::reap(bool kill) {
    close(channel_);
    channel_ = -1;
    const pid_t pid = pid_;
    pid_ = 0;
    if (helped_) {
        std::lock_guard<std::mutex> lock(helperMutex);
        HelperRequest request;
        request.job = kEnd;
        request.pid = pid;
        request.kill = kill ? 1 : 0;
        HelperReply reply;
        int none = -1;
        // Without its helper the worker was ended with it: how is lost.
        if (!askHelper(request, &reply, &none) || reply.pid != pid) return "ended";
        return describe(reply.status, limits_.cpuSeconds);
    }
    if (kill) ::kill(pid, SIGKILL);
    int status = 0;
    // Reaped elsewhere (SIGCHLD ignored by the host): how it ended is lost.
    if (waitFor(pid, &status) < 0) return "ended";
    return describe(status, limits_.cpuSeconds);
}

bool ContainedWorker::call(const std::string& request, std::string* answer, std::string* failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer->clear();
    failure->clear();
    // A worker that ended before it took the request (idle, or killed from
    // outside while it waited) never saw it: a new one gets it, once.
    for (int attempt = 0;; ++attempt) {
        const Exchange outcome = exchange(request, answer, failure);
        if (outcome == Exchange::kAnswered) return true;
        if (outcome == Exchange::kFailed || attempt > 0) return false;
    }
}

ContainedWorker::Exchange ContainedWorker::exchange(const std::string& request, std::string* answer,
                                                    std::string* failure) {
    if (pid_ <= 0 && !start(failure)) return Exchange::kFailed;
    const uint64_t length = request.size();
    if (!detail::sendAll(channel_, &length, sizeof length) ||
        !detail::sendAll(channel_, request.data(), request.size())) {
        // The worker is gone, and did not read the whole request.
        *failure = reap(true);
        return Exchange::kNotTaken;
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits_.wallMs);
    // The byte that says the request was taken, then the answer's length.
    constexpr size_t kHead = 1 + sizeof(uint64_t);
    std::string received;
    uint64_t expected = 0;
    char buffer[65536];
    for (;;) {
        if (received.size() >= kHead) {
            std::memcpy(&expected, received.data() + 1, sizeof expected);
            if (expected > kMaxMessage) {
                reap(true);
                *failure = "sent an answer longer than " + std::to_string(kMaxMessage) + " bytes";
                return Exchange::kFailed;
            }
            if (received.size() >= kHead + expected) break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            reap(true);
            *failure = "did not answer within " +
                       (limits_.wallMs % 1000 == 0 ? std::to_string(limits_.wallMs / 1000) + " s"
                                                   : std::to_string(limits_.wallMs) + " ms");
            return Exchange::kFailed;
        }
        pollfd p{channel_, POLLIN, 0};
        const int ready = poll(&p, 1, int(left));
        if (ready < 0 && errno != EINTR) {
            const int error = errno;
            reap(true);
            *failure = std::string("its channel failed (") + std::strerror(error) + ")";
            return Exchange::kFailed;
        }
        if (ready <= 0) continue;
        const ssize_t n = recv(channel_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0 && errno != ECONNRESET) {
            const int error = errno;
            reap(true);
            *failure = std::string("its channel failed (") + std::strerror(error) + ")";
            return Exchange::kFailed;
        }
        if (n <= 0) {
            // The worker ended (a reset: with bytes of the request unread)
            // before its whole answer; before the byte that says it took
            // the request, it never did.
            *failure = reap(false);
            return received.empty() ? Exchange::kNotTaken : Exchange::kFailed;
        }
        received.append(buffer, size_t(n));
    }
    answer->assign(received, kHead, size_t(expected));
    return Exchange::kAnswered;
}

}  // namespace platform
