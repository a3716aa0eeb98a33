#pragma once
// Real programs that tests and benchmarks run beside the code under test:
// each is started by the test itself as a child process (unprivileged,
// loopback only, files in a temp folder) and stopped when its object goes
// away. The child also ends when the process that started it dies.
// No test framework here, so benchmarks can use it too.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ferro::test {

// Full path of a program found on PATH or in the system folders (nginx and
// Xvfb live in sbin/bin folders a plain user's PATH may lack); empty when
// it is not installed.
std::string findProgram(const std::string& name);

// One child process. argv[0] is the program's path.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    struct Options {
        std::filesystem::path workDir;  // empty: the current one
        std::filesystem::path output;   // stdout and stderr go here; empty: /dev/null
        int passFd = -1;                // kept open in the child under its own number
        bool dropRoot = true;           // run as "nobody" when started by root
    };
    bool start(const std::vector<std::string>& argv, const Options& options);
    bool running();
    // Waits (bounded) for the child to end; true with its exit status.
    bool wait(std::chrono::milliseconds timeout, int* status);
    // SIGTERM, then SIGKILL if it has not ended within a few seconds.
    void stop();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Runs a program to its end (bounded); its stdout in *out when given.
// Returns the exit status, or -1 when it could not run or timed out.
int runProgram(const std::vector<std::string>& argv, std::string* out = nullptr,
               std::chrono::milliseconds timeout = std::chrono::seconds(60));

// nginx serving one folder on a free loopback port: ranges, Last-Modified
// and keep-alive as nginx does them, an access log whose lines carry the
// connection number and its request count ("<conn> <requests> <method>
// <uri> <status> <bytes>").
class NginxServer {
public:
    NginxServer() = default;
    ~NginxServer() { stop(); }
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    static bool installed() { return !findProgram("nginx").empty(); }
    // Serves root (which must be readable by everyone); state files go to
    // stateDir, which the server may write. False with the reason in *error.
    bool start(const std::filesystem::path& root, const std::filesystem::path& stateDir, std::string* error);
    void stop();
    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string base() const;
    // The access log's lines so far.
    std::vector<std::string> accessLog() const;

private:
    ChildProcess process_;
    std::filesystem::path stateDir_;
    uint16_t port_ = 0;
};

// Makes a folder (and its parents below an existing one) usable by the
// unprivileged peers: everyone may read and enter it; with writable, write.
void openToPeers(const std::filesystem::path& folder, bool writable);

// The X display tests draw on: the one in DISPLAY, else an Xvfb this
// process starts once (on a display number Xvfb picks itself) and stops at
// exit, putting its name in DISPLAY. Returns false when there is none:
// *missing (may be null) says whether Xvfb is not installed at all, *error
// why.
bool ensureDisplay(bool* missing, std::string* error);

}  // namespace ferro::test
