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

namespace ferro::test {

struct ChildResult {
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
};

ChildResult runInFreshChild(const std::string& folder, const std::function<void(const std::string& folder)>& body);

}  // namespace ferro::test
