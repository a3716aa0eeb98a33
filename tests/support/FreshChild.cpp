/*
 * Runs a test body in a newly started copy of the test program and reports how that copy ended.
 * The parent numbers its calls within the case, hands number and folder over in the environment,
 * forks, execs and waits. The child replays the case, and the call whose count matches runs the
 * body and leaves the process. Parent and child must therefore reach their calls in the same
 * order.
 */
#include "support/FreshChild.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

extern char** environ;

namespace ferro::test {
namespace {

// The child's call number within the case and the caller's folder.
constexpr char kChildCall[] = "FERRO_FRESH_CHILD_CALL";
constexpr char kChildFolder[] = "FERRO_FRESH_CHILD_FOLDER";

// Calls of runInFreshChild within the running case, counted from 0 again
// at every case start (also when --gtest_repeat runs the case again).
int& callsInCase() {
    static int calls = 0;
    return calls;
}

class CallCounterReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { callsInCase() = 0; }
};

// Set up during static initialisation, before the first case starts; GoogleTest takes ownership of
// the listener.
[[maybe_unused]] const bool kCounterInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CallCounterReset);
    return true;
}();

}  // namespace

ChildResult runInFreshChild(const std::string& folder, const std::function<void(const std::string&)>& body) {
    const int call = callsInCase()++;
    if (const char* wanted = std::getenv(kChildCall); wanted != nullptr && std::atoi(wanted) == call) {
        const char* given = std::getenv(kChildFolder);
        body(given != nullptr ? given : folder);
        // _exit skips the stdio flush of a normal exit, so buffered output is written out first.
        std::fflush(nullptr);
        _exit(0);
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return {};
    ProgramStart start(std::string(test->test_suite_name()) + "." + test->name(),
                       {std::string(kChildCall) + "=" + std::to_string(call), std::string(kChildFolder) + "=" + folder});
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) start.exec();
    return waitForChild(pid);
}

ProgramStart::ProgramStart(const std::string& testCase, std::vector<std::string> extra)
    : filter("--gtest_filter=" + testCase), environment(std::move(extra)) {
    for (char** e = environ; *e != nullptr; ++e) {
        // A child that starts children of its own must not hand on the number it was given itself.
        if (std::strncmp(*e, "GTEST_", 6) == 0 || std::strncmp(*e, "FERRO_FRESH_CHILD_", 18) == 0) continue;
        environment.emplace_back(*e);
    }
    // Pointers are taken only once the vector is complete, since growing it would move the
    // strings.
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    argv = {self, filter.data(), nullptr};
}

void ProgramStart::exec() {
    execve(self, argv.data(), envp.data());
    _exit(127);
}

// A failed fork or wait leaves the defaults: not exited, code -1, signal 0.
ChildResult waitForChild(int pid) {
    ChildResult result;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
    result.exited = WIFEXITED(status);
    if (result.exited) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace ferro::test
