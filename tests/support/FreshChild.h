#pragma once
// Code that must crash runs in a child process, never in the test process.
// The child is a fresh start of the test program (fork, then at once exec
// of the program, running only the calling case): a plain fork would copy a
// process whose other threads (loader, watcher, server threads of earlier
// cases) may hold the allocator's or another library's lock at that
// instant, and the child's first allocation would then wait for ever.
//
// The child runs the case again from its start. Its own earlier
// runInFreshChild calls start children of their own as the first run's did,
// so the case reaches the same call in the same state; there it runs the
// body and ends (exit code 0 when the body returns). The folder given is
// the caller's, handed to the body in both processes: a folder the case
// made itself would be another one in the child.
#include <functional>
#include <string>
#include <vector>

namespace ferro::test {

struct ChildResult {
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
};

ChildResult runInFreshChild(const std::string& folder, const std::function<void(const std::string& folder)>& body);

// What an exec of this test program on one case needs, built before the
// fork (between fork and exec only plain system calls are made): the
// process's environment without the run's GoogleTest settings (sharding and
// shuffling must not filter the one case out) plus `extra`, and the
// arguments naming the case.
struct ProgramStart {
    ProgramStart(const std::string& testCase, std::vector<std::string> extra);
    [[noreturn]] void exec();  // in the child; exit code 127 when exec fails

    std::string filter;
    std::vector<std::string> environment;
    std::vector<char*> envp, argv;
    char self[16] = "/proc/self/exe";
};

// Waits for the child and says how it ended.
ChildResult waitForChild(int pid);

}  // namespace ferro::test
