// Contained workers: whatever the work does with a request, the calling
// process runs on with a failure that says how the worker ended, and the
// next request gets a fresh worker.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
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
    if (request == "hog") {
        // As the C library's allocator takes large blocks: straight from
        // the system, until the system refuses.
        for (;;) {
            void* block = mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED) throw std::bad_alloc();
            static_cast<char*>(block)[0] = 1;
        }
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
