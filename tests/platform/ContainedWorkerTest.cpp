// Contained workers: whatever the work does with a request, the calling
// process runs on with a failure that says how the worker ended, and the
// next request gets a fresh worker.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/D3D9.h"
#include "platform/DebugOutput.h"
#include "platform/Process.h"
#include "support/FreshChild.h"
#include "support/TestSupport.h"

using platform::ContainedWorker;
using platform::ContainmentLimits;
using ::testing::HasSubstr;

namespace {

// The request names what the work does; anything else is echoed.
std::string misbehave(const std::string& request) {
    if (request == "segv") std::raise(SIGSEGV);
    if (request == "abort") std::abort();
    if (request == "spin") {
        volatile uint64_t turns = 0;
        for (;;) turns = turns + 1;
    }
    if (request == "sleep") std::this_thread::sleep_for(std::chrono::minutes(1));
    if (request == "throw") throw std::runtime_error("thrown");
    if (request.rfind("mark ", 0) == 0) {
        // Leaves a byte in the file named, then crashes: a request sent
        // twice leaves two.
        const int fd = open(request.c_str() + 5, O_WRONLY | O_APPEND | O_CREAT, 0600);
        if (fd >= 0 && write(fd, "x", 1) == 1) close(fd);
        std::raise(SIGSEGV);
    }
    if (request == "boast") {
        // Writes the head of an answer of 2^60 bytes on the worker's channel
        // (its one socket) and waits.
        for (int fd = 3; fd < 64; ++fd) {
            struct stat info {};
            if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
            const uint64_t length = uint64_t(1) << 60;
            if (write(fd, &length, sizeof length) != sizeof length) break;
            std::this_thread::sleep_for(std::chrono::minutes(1));
        }
        return "no channel";
    }
    if (request == "hog") {
        // As the C library's allocator takes large blocks: straight from
        // the system, until the system refuses.
        for (;;) {
            void* block = mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED) throw std::bad_alloc();
            static_cast<char*>(block)[0] = 1;
        }
    }
    if (request.rfind("churn ", 0) == 0) {
        // Allocates as a compiler does: blocks of every size class, and
        // large ones the allocator maps from the system, freed out of order.
        std::vector<std::unique_ptr<char[]>> blocks;
        for (size_t size = 16; size <= (size_t(1) << 20); size *= 2) blocks.emplace_back(new char[size]());
        for (size_t i = 0; i < blocks.size(); i += 2) blocks[i].reset();
    }
    return "echo " + request;
}

ContainmentLimits testLimits() {
    ContainmentLimits limits;
    limits.cpuSeconds = 1;
    limits.wallMs = 20000;  // a loaded machine's pace; the case of the wall limit sets its own
    limits.memoryBytes = 64u << 20;
    return limits;
}

// True once the process has ended and waits to be reaped.
bool ended(uint32_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t name = text.rfind(')');
    return name != std::string::npos && name + 2 < text.size() && text[name + 2] == 'Z';
}

// Ended, or gone from the process table (reaped by whoever adopted it).
bool endedOrGone(uint32_t pid) { return ended(pid) || access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0; }

// The processes below this one, at any depth.
std::vector<uint32_t> descendants() {
    std::map<uint32_t, uint32_t> parents;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            const uint32_t pid = uint32_t(std::strtoul(entry->d_name, nullptr, 10));
            if (pid == 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const size_t name = text.rfind(')');
            if (name == std::string::npos || name + 4 >= text.size()) continue;
            parents[pid] = uint32_t(std::strtoul(text.c_str() + name + 4, nullptr, 10));
        }
        closedir(proc);
    }
    std::vector<uint32_t> below;
    std::vector<uint32_t> level{uint32_t(getpid())};
    while (!level.empty()) {
        std::vector<uint32_t> next;
        for (const auto& [pid, parent] : parents)
            for (const uint32_t p : level)
                if (parent == p) next.push_back(pid);
        below.insert(below.end(), next.begin(), next.end());
        level = std::move(next);
    }
    return below;
}

// The "Max address space" line of a process's limits.
std::string addressLimit(const std::string& pid) {
    std::ifstream limits("/proc/" + pid + "/limits");
    for (std::string line; std::getline(limits, line);)
        if (line.rfind("Max address space", 0) == 0) return line;
    return "";
}

// The contained workers running below this process: the processes whose
// address space is bounded below this process's bound.
std::vector<uint32_t> runningWorkers() {
    const std::string own = addressLimit("self");
    std::vector<uint32_t> workers;
    for (const uint32_t pid : descendants()) {
        const std::string limit = addressLimit(std::to_string(pid));
        if (!limit.empty() && limit != own && !endedOrGone(pid)) workers.push_back(pid);
    }
    return workers;
}

}  // namespace

TEST(ContainedWorkerTest, OneWorkerAnswersRequestAfterRequest) {
    ContainedWorker worker(&misbehave, testLimits());
    EXPECT_EQ(worker.workerId(), 0u);
    std::string answer, failure;
    ASSERT_TRUE(worker.call("one", &answer, &failure)) << failure;
    EXPECT_EQ(answer, "echo one");
    const uint32_t first = worker.workerId();
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, uint32_t(getpid()));
    // A large request and answer cross the channel whole.
    const std::string big(3 << 20, 'x');
    ASSERT_TRUE(worker.call(big, &answer, &failure)) << failure;
    EXPECT_EQ(answer, "echo " + big);
    EXPECT_EQ(worker.workerId(), first);
}

TEST(ContainedWorkerTest, AFaultEndsTheWorkerAndSaysHow) {
    struct Case {
        const char* request;
        uint32_t wallMs;  // long enough for the other limits to act first
        const char* failure;
    };
    const Case cases[] = {
        {"segv", 20000, "crashed with SIGSEGV"},
        {"abort", 20000, "crashed with SIGABRT"},
        {"spin", 20000, "used more than 1 s of processor time"},
        {"sleep", 300, "did not answer within 300 ms"},
        {"throw", 20000, "ended by an exception"},
        {"hog", 20000, "ran out of memory"},
    };
    for (const Case& c : cases) {
        ContainmentLimits limits = testLimits();
        limits.wallMs = c.wallMs;
        ContainedWorker worker(&misbehave, limits);
        std::string answer, failure;
        EXPECT_FALSE(worker.call(c.request, &answer, &failure)) << c.request;
        EXPECT_THAT(failure, HasSubstr(c.failure)) << c.request;
        EXPECT_EQ(worker.workerId(), 0u) << c.request;
        ASSERT_TRUE(worker.call("after", &answer, &failure)) << c.request << ": " << failure;
        EXPECT_EQ(answer, "echo after");
    }
}

TEST(ContainedWorkerTest, TheWorkerHoldsNoFileOfThisProcessOpen) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ContainedWorker worker(&misbehave, testLimits());
    std::string answer, failure;
    ASSERT_TRUE(worker.call("up", &answer, &failure)) << failure;
    // With the worker still running, closing the writing end here is the
    // pipe's end for its reader.
    close(ends[1]);
    pollfd p{ends[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    char byte = 0;
    EXPECT_EQ(read(ends[0], &byte, 1), 0);
    close(ends[0]);
    EXPECT_NE(worker.workerId(), 0u);
}

TEST(ContainedWorkerTest, CallsFromSeveralThreadsAreServedInTurn) {
    ContainedWorker worker(&misbehave, testLimits());
    std::vector<std::thread> threads;
    std::vector<std::string> answers(4);
    std::vector<bool> answered(4, false);
    for (size_t t = 0; t < answers.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                std::string answer, failure;
                const std::string request = std::to_string(t) + "/" + std::to_string(i);
                if (!worker.call(request, &answer, &failure) || answer != "echo " + request) return;
            }
            answered[t] = true;
        });
    }
    for (std::thread& t : threads) t.join();
    for (size_t t = 0; t < answered.size(); ++t) EXPECT_TRUE(answered[t]) << t;
}

TEST(ContainedWorkerTest, AWorkerLeftIdleEndsAndTheNextCallForksAnother) {
    ContainmentLimits limits = testLimits();
    limits.idleMs = 50;
    ContainedWorker worker(&misbehave, limits);
    std::string answer, failure;
    ASSERT_TRUE(worker.call("one", &answer, &failure)) << failure;
    const uint32_t first = worker.workerId();
    ASSERT_TRUE(ferro::test::eventually([&] { return ended(first); }));
    ASSERT_TRUE(worker.call("two", &answer, &failure)) << failure;
    EXPECT_EQ(answer, "echo two");
    EXPECT_NE(worker.workerId(), first);
}

TEST(ContainedWorkerTest, ARequestNoWorkerTookGoesToANewWorkerAndOneThatCrashedOneIsNotSentAgain) {
    ContainedWorker worker(&misbehave, testLimits());
    std::string answer, failure;
    ASSERT_TRUE(worker.call("one", &answer, &failure)) << failure;
    // Killed from outside while it waits for a request.
    const uint32_t first = worker.workerId();
    ASSERT_EQ(kill(pid_t(first), SIGKILL), 0);
    ASSERT_TRUE(ferro::test::eventually([&] { return ended(first); }));
    ASSERT_TRUE(worker.call("two", &answer, &failure)) << failure;
    EXPECT_EQ(answer, "echo two");
    EXPECT_NE(worker.workerId(), first);
    // A request its worker took and crashed on comes back as that crash,
    // taken once.
    ferro::test::TempDir dir;
    const std::string marks = (dir.path() / "marks").string();
    EXPECT_FALSE(worker.call("mark " + marks, &answer, &failure));
    EXPECT_THAT(failure, HasSubstr("crashed with SIGSEGV"));
    EXPECT_EQ(dir.read("marks"), "x");
}

// A good program compiles after the worker of the layer's shader tools was
// killed while it waited.
TEST(ContainedWorkerTest, AProgramCompilesAfterItsIdleShaderWorkerWasKilled) {
    const std::string source = "float4 main(float4 c : COLOR0) : COLOR0 { return c * 0.5; }";
    const auto compile = [&](std::string* errorText) {
        platform::ID3DXBuffer *code = nullptr, *errors = nullptr;
        const platform::HRESULT hr =
            platform::D3DXCompileShader(source.c_str(), uint32_t(source.size()), nullptr, nullptr, "main", "ps_2_0", 0,
                                        &code, &errors, nullptr);
        if (errors) {
            *errorText = static_cast<const char*>(errors->GetBufferPointer());
            errors->Release();
        }
        if (code) code->Release();
        return hr == platform::D3D_OK;
    };
    std::string errors;
    ASSERT_TRUE(compile(&errors)) << errors;
    const std::vector<uint32_t> workers = runningWorkers();
    ASSERT_FALSE(workers.empty());
    for (const uint32_t pid : workers) kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(ferro::test::eventually([&] {
        for (const uint32_t pid : workers)
            if (!endedOrGone(pid)) return false;
        return true;
    }));
    EXPECT_TRUE(compile(&errors)) << errors;
}

// Forks while six other threads allocate, log and lock: every worker
// answers (none waits for a lock a thread of this process held at its fork).
TEST(ContainedWorkerTest, WorkersForkedWhileOtherThreadsAllocateLogAndLockAllAnswer) {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> lines{0};
    platform::setDebugOutputHook([](const char*, void* user) { ++*static_cast<std::atomic<uint64_t>*>(user); },
                                 &lines);
    std::mutex shared;
    std::vector<std::string> sharedText;
    std::vector<std::thread> busy;
    for (int t = 0; t < 6; ++t) {
        busy.emplace_back([&, t] {
            std::mt19937 random{uint32_t(t)};
            std::vector<std::unique_ptr<char[]>> blocks(64);
            while (!stop.load(std::memory_order_relaxed)) {
                // Small and large blocks (the allocator's size classes and
                // its blocks straight from the system), freed out of order.
                const size_t size = (random() % 8 == 0) ? (size_t(1) << (12 + random() % 9)) : 8 + random() % 512;
                blocks[random() % blocks.size()].reset(new char[size]());
                std::string line = "busy " + std::to_string(t) + " " + std::to_string(size) + "\n";
                platform::debugOutput(line.c_str());
                std::lock_guard<std::mutex> lock(shared);
                sharedText.push_back(std::move(line));
                if (sharedText.size() > 1000) sharedText.clear();
            }
        });
    }
    ContainmentLimits limits = testLimits();
    limits.wallMs = 10000;  // far beyond an echo's time; a worker stuck on a lock never answers
    ContainedWorker worker(&misbehave, limits);
    int answered = 0;
    std::vector<std::string> failures;
    constexpr int kRounds = 200;
    for (int i = 0; i < kRounds; ++i) {
        std::string answer, failure;
        // A crash before each good request: each good one is a new worker's.
        if (worker.call("segv", &answer, &failure) || failure.find("crashed with SIGSEGV") == std::string::npos)
            failures.push_back("segv: " + failure);
        const std::string request = "churn " + std::to_string(i);
        if (worker.call(request, &answer, &failure) && answer == "echo " + request)
            ++answered;
        else
            failures.push_back(request + ": " + failure);
    }
    stop = true;
    for (std::thread& t : busy) t.join();
    platform::setDebugOutputHook(nullptr, nullptr);
    EXPECT_EQ(answered, kRounds);
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed, the first: " << failures.front();
    EXPECT_GT(lines.load(), 0u);
}

// A worker ended by this process says why: an answer longer than the bound,
// a channel that failed.
TEST(ContainedWorkerTest, AWorkerEndedByThisProcessIsReportedForWhatItDid) {
    {
        ContainedWorker worker(&misbehave, testLimits());
        std::string answer, failure;
        EXPECT_FALSE(worker.call("boast", &answer, &failure));
        EXPECT_THAT(failure, HasSubstr("sent an answer longer than"));
        EXPECT_EQ(worker.workerId(), 0u);
    }
    // The channel's wait fails (no file may be polled under a limit of no
    // files): in a process of its own, as the limit is the whole process's.
    ferro::test::TempDir dir;
    const ferro::test::ChildResult result = ferro::test::runInFreshChild(dir.path().string(), [](const std::string& folder) {
        ContainedWorker worker(&misbehave, testLimits());
        std::string answer, failure;
        std::string outcome = "the first call failed";
        if (worker.call("one", &answer, &failure)) {
            rlimit files{};
            getrlimit(RLIMIT_NOFILE, &files);
            rlimit none = files;
            none.rlim_cur = 0;
            setrlimit(RLIMIT_NOFILE, &none);
            const bool answered = worker.call("two", &answer, &failure);
            setrlimit(RLIMIT_NOFILE, &files);
            outcome = answered ? "answered" : failure + (worker.workerId() == 0 ? "" : ", still running");
        }
        std::ofstream(folder + "/outcome.txt") << outcome;
    });
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(dir.read("outcome.txt"), "its channel failed (" + std::string(std::strerror(EINVAL)) + ")");
}

// The helper that forks workers and the workers end with this process.
TEST(ContainedWorkerTest, NoProcessOutlivesTheProcessItWorkedFor) {
    ferro::test::TempDir dir;
    const ferro::test::ChildResult result = ferro::test::runInFreshChild(dir.path().string(), [](const std::string& folder) {
        // As the layer's own workers are: never destroyed.
        auto* worker = new ContainedWorker(&misbehave, testLimits());
        std::string answer, failure;
        worker->call("one", &answer, &failure);
        std::ofstream list(folder + "/below.txt");
        for (const uint32_t pid : descendants()) list << pid << "\n";
    });
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    std::vector<uint32_t> below;
    std::istringstream list(dir.read("below.txt"));
    for (uint32_t pid = 0; list >> pid;) below.push_back(pid);
    ASSERT_FALSE(below.empty());
    EXPECT_TRUE(ferro::test::eventually([&] {
        for (const uint32_t pid : below)
            if (!endedOrGone(pid)) return false;
        return true;
    }));
}
