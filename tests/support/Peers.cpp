/*
 * Starts and ends the outside programs that tests talk to: an nginx serving a folder, an Xvfb
 * display, and one-shot commands whose output is collected. Long-lived peers go through
 * ChildProcess, which forks, prepares the child in execChild and keeps the pid until the child is
 * reaped. NginxServer and ensureDisplay add their own sign of readiness, a pid file and a number
 * on a pipe, because a successful fork says nothing about the program being up. Children ask the
 * kernel to kill them when their parent dies, so an aborted test run leaves no servers behind.
 */
#include "support/Peers.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace ferro::test {

namespace {

// Numeric ids spare the child a user database lookup between fork and exec.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// A file that cannot be opened reads as an empty string.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// In the child between fork and exec: only async-signal-safe calls.
// The argument array is built before the fork (no allocation after it).
std::vector<char*> argArray(const std::vector<std::string>& argv) {
    // The pointers borrow from argv, which must stay alive and unchanged until the exec; the
    // closing null marks the end for execv.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

// Each step that can stop the child has its own exit code: 126 for the work folder, 125 for giving
// up root, 124 for a parent already gone, 127 for the exec itself.
[[noreturn]] void execChild(char* const* args, const ChildProcess::Options& options, pid_t parent, int outFd) {
    if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) dup2(null, 0);
    const int out = outFd >= 0 ? outFd : null;
    if (out >= 0) {
        // The copies made by dup2 do not inherit close-on-exec, so streams 1 and 2 survive the
        // exec while outFd itself closes.
        dup2(out, 1);
        dup2(out, 2);
    }
    if (options.dropRoot && getuid() == 0) {
        // Groups go first and the user last: after setuid the process would no longer have the
        // right to change its groups.
        if (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0) _exit(125);
    }
    // After the change of user, which clears it: the peer dies with us.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before the prctl call sends no death signal any more; the changed parent
    // pid gives that case away.
    if (getppid() != parent) _exit(124);
    // The flag is cleared here in the child only, so the parent's descriptor stays close-on-exec
    // for other children it starts.
    if (options.passFd >= 0) {
        const int flags = fcntl(options.passFd, F_GETFD);
        if (flags >= 0) fcntl(options.passFd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    execv(args[0], args);
    _exit(127);
}

}  // namespace

// Searches PATH first and then the usual system folders, so a server in an sbin folder is found
// even when the user's PATH leaves it out. The first executable match wins; an empty string means
// none.
std::string findProgram(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// True means only that the fork worked. A failed exec shows up later, as a child that ended with
// one of the codes of execChild. Any earlier child is stopped first, so one object holds at most
// one.
bool ChildProcess::start(const std::vector<std::string>& argv, const Options& options) {
    stop();
    if (argv.empty()) return false;
    int outFd = -1;
    if (!options.output.empty()) {
        // Opened before the fork with the caller's rights, so a child that gives up root can still
        // write to it.
        outFd = open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (outFd < 0) return false;
    }
    std::vector<char*> args = argArray(argv);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) execChild(args.data(), options, parent, outFd);
    if (outFd >= 0) close(outFd);
    if (pid < 0) return false;
    pid_ = pid;
    return true;
}

// Finding the child ended also reaps it and drops its status, so a later wait() returns false at
// once.
bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    pid_ = -1;
    return false;
}

// True only when the child was reaped here. On a timeout pid_ is kept, so the caller can wait
// again or stop the child; a zero timeout still checks once.
bool ChildProcess::wait(std::chrono::milliseconds timeout, int* status) {
    if (pid_ <= 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int s = 0;
        const pid_t r = waitpid(pid_, &s, WNOHANG);
        if (r == pid_ || (r < 0 && errno != EINTR)) {
            pid_ = -1;
            if (status) *status = s;
            return r > 0;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Does nothing without a child, which lets start() call it unconditionally.
void ChildProcess::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (wait(std::chrono::seconds(5), nullptr)) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

// Returns the exit code, or -1 when the program cannot be started, runs out of time or dies from a
// signal. After a timeout `out` still receives the text read so far; when nothing could be started
// it is left untouched. argv[0] must be a path, as PATH is not searched.
int runProgram(const std::vector<std::string>& argv, std::string* out, std::chrono::milliseconds timeout) {
    if (argv.empty() || access(argv[0].c_str(), X_OK) != 0) return -1;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    std::vector<char*> args = argArray(argv);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // stdout to the pipe; stderr stays with the caller's stderr.
        dup2(fds[1], 1);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(124);
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent held a write end, the read below would never see the end of the output.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string text;
    bool timedOut = false;
    for (;;) {
        // The time left is worked out afresh each round, so a program that keeps printing cannot
        // stretch the timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        char chunk[65536];
        const ssize_t got = read(fds[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(chunk, static_cast<size_t>(got));
    }
    // Closed before the wait, so a program still writing cannot block for ever on a full pipe.
    close(fds[0]);
    if (timedOut) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (out) *out = std::move(text);
    if (timedOut || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Gives mode 0777 when writable and 0755 otherwise, to the folder alone: its parents and contents
// keep their modes.
void openToPeers(const std::filesystem::path& folder, bool writable) {
    std::error_code ec;
    std::filesystem::permissions(folder,
                                 writable ? std::filesystem::perms::all
                                          : (std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec),
                                 ec);
}

// ---------------------------------------------------------------- nginx

bool NginxServer::start(const std::filesystem::path& root, const std::filesystem::path& stateDir,
                        std::string* error) {
    stop();
    const std::string nginx = findProgram("nginx");
    if (nginx.empty()) {
        if (error) *error = "nginx is not installed";
        return false;
    }
    stateDir_ = stateDir;
    std::filesystem::create_directories(stateDir_);
    openToPeers(stateDir_, true);
    std::random_device rd;
    std::string lastError;
    // A free port is found by trying: another process may take any port we
    // pick, so a start that fails to bind tries another one.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The remainder runs from 0 to 39999, so ports lie between 20000 and 59999.
        const uint16_t port = static_cast<uint16_t>(20000 + rd() % 40000);
        const std::string state = stateDir_.string();
        std::ofstream conf(stateDir_ / "nginx.conf", std::ios::trunc);
        // With no daemon and no master process, the forked pid is the server itself, so signals
        // and running() act on the right process. Logs, pid file and temporary folders are placed
        // in the state folder instead of nginx's built-in locations.
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << state << "/nginx.pid;\nerror_log " << state << "/error.log info;\n"
             << "events { worker_connections 512; }\n"
             << "http {\n"
             << "  log_format peer '$connection $connection_requests $request_method $request_uri $status "
                "$body_bytes_sent';\n"
             << "  access_log " << state << "/access.log peer;\n"
             << "  client_body_temp_path " << state << "/body;\n  proxy_temp_path " << state << "/proxy;\n"
             << "  fastcgi_temp_path " << state << "/fastcgi;\n  uwsgi_temp_path " << state << "/uwsgi;\n"
             << "  scgi_temp_path " << state << "/scgi;\n"
             << "  default_type application/octet-stream;\n  sendfile on;\n"
             << "  keepalive_requests 100000;\n  keepalive_timeout 60s;\n"
             << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << root.string() << ";\n"
             << "    location / { }\n  }\n}\n";
        conf.close();
        // A pid file left by an earlier attempt would look like readiness at once, and an old
        // error log could report a taken port again.
        std::filesystem::remove(stateDir_ / "nginx.pid");
        std::filesystem::remove(stateDir_ / "error.log");
        ChildProcess::Options options;
        options.workDir = stateDir_;
        options.output = stateDir_ / "stderr.txt";
        // The -e option covers errors raised before the configuration is read, so they reach the
        // log examined below.
        if (!process_.start({nginx, "-p", state, "-c", state + "/nginx.conf", "-e", state + "/error.log"},
                            options)) {
            if (error) *error = "cannot start nginx";
            return false;
        }
        // nginx writes its pid file once it listens; a failed start ends it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool ready = false;
        while (std::chrono::steady_clock::now() < deadline) {
            // The pid file alone is not enough, since the process may have ended after writing it.
            if (std::filesystem::exists(stateDir_ / "nginx.pid") && process_.running()) {
                ready = true;
                break;
            }
            if (!process_.running()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (ready) {
            port_ = port;
            return true;
        }
        process_.stop();
        lastError = readText(stateDir_ / "error.log") + readText(stateDir_ / "stderr.txt");
        // Only a taken port is worth another try; any other error ends the loop and is reported.
        if (lastError.find("Address already in use") == std::string::npos) break;
    }
    if (error) *error = "nginx did not start: " + lastError;
    return false;
}

void NginxServer::stop() {
    process_.stop();
    port_ = 0;
}

// Meaningful only after a successful start, as the port is 0 otherwise.
std::string NginxServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

// stop() leaves stateDir_ set, so the log can still be read after the server has ended. The first
// two fields of a line, connection number and request count on it, show whether requests shared a
// connection.
std::vector<std::string> NginxServer::accessLog() const {
    std::vector<std::string> lines;
    std::stringstream text(readText(stateDir_ / "access.log"));
    std::string line;
    while (std::getline(text, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// ---------------------------------------------------------------- display

namespace {

// Stopped at the exit of the process that started it; a forked child (the
// crash tests' children) leaves the parent's display alone.
struct XvfbProcess {
    ChildProcess process;
    pid_t owner = getpid();
    ~XvfbProcess() {
        if (getpid() == owner) process.stop();
    }
};

}  // namespace

// Succeeds at once when DISPLAY is set, otherwise starts one Xvfb for the whole process. `missing`
// becomes true only when Xvfb is not installed, which lets a caller tell that from a failed start.
bool ensureDisplay(bool* missing, std::string* error) {
    static std::mutex lock;
    static XvfbProcess xvfb;
    static bool started = false;
    static std::string startError;
    std::lock_guard<std::mutex> guard(lock);
    if (missing) *missing = false;
    const char* display = std::getenv("DISPLAY");
    if (display && *display) return true;
    const std::string program = findProgram("Xvfb");
    if (program.empty()) {
        if (missing) *missing = true;
        if (error) *error = "no DISPLAY and Xvfb is not installed";
        return false;
    }
    // The first outcome is kept: a failed start is reported again from startError instead of
    // costing another wait of up to 30 seconds.
    if (started || !startError.empty()) {
        if (error) *error = startError;
        return started;
    }
    // Xvfb picks a free display itself and writes its number to the pipe
    // once it accepts clients.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        startError = "pipe failed";
    } else {
        ChildProcess::Options options;
        // Both pipe ends are close-on-exec, so the write end must be passed on explicitly; fork
        // keeps its number, which is what -displayfd names.
        options.passFd = fds[1];
        options.dropRoot = false;
        const bool spawned = xvfb.process.start({program, "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-noreset",
                                                 "-screen", "0", "1024x768x24"},
                                                options);
        // With the parent's copy closed, an Xvfb that dies early ends the read at once instead of
        // using up the deadline.
        close(fds[1]);
        std::string number;
        if (spawned) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // The newline marks the number as complete: a first read of "1" may be the start of
            // "12".
            while (number.find('\n') == std::string::npos) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) break;
                pollfd p{fds[0], POLLIN, 0};
                const int ready = poll(&p, 1, static_cast<int>(left.count()));
                if (ready < 0 && errno == EINTR) continue;
                if (ready <= 0) break;
                char chunk[32];
                const ssize_t got = read(fds[0], chunk, sizeof chunk);
                if (got <= 0) break;
                number.append(chunk, static_cast<size_t>(got));
            }
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
        if (!spawned || number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            xvfb.process.stop();
            startError = "Xvfb did not start";
        } else {
            // A number read as "99" gives ":99". Overwriting is needed because DISPLAY may exist
            // but be empty, and later calls then return early on it.
            setenv("DISPLAY", (":" + number).c_str(), 1);
            started = true;
        }
    }
    if (error) *error = startError;
    return started;
}

}  // namespace ferro::test
