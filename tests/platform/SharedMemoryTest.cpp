// Named objects, mappings and child processes. The cross-process cases run
// the small program child/NamedObjectChild.cpp as the other process.
#include "platform/HostFiles.h"
#include "platform/Process.h"
#include "platform/SharedMemory.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "platform/Window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Every test process gets its own name space, so parallel runs never meet;
// a child started from here inherits it through the environment.
struct NameSpace : ::testing::Environment {
    NameSpace() { setenv("FERRO_OBJECT_NAMESPACE", ("platform-test-" + std::to_string(getpid())).c_str(), 1); }
    void TearDown() override {
        // The registry and the mappings left by processes that were killed.
        std::string prefix = "ferro-objects-" + std::to_string(getuid()) + "-" + std::getenv("FERRO_OBJECT_NAMESPACE");
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
            std::string name = entry.path().filename().string();
            if (name == prefix || name.rfind(prefix + "-", 0) == 0) shm_unlink(("/" + name).c_str());
        }
    }
};
const auto* g_nameSpace = ::testing::AddGlobalTestEnvironment(new NameSpace);

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Handle startChild(const char* role, uint32_t* pid = nullptr) {
    return startProcess(PLATFORM_TEST_CHILD_PATH, {role}, pid);
}

}  // namespace

TEST(NamedObjects, CreateOrOpenReportsExistenceAndGoesWithTheLastHandle) {
    bool existed = true;
    Handle a = createNamedEvent("ev-life", false, false, &existed);
    ASSERT_NE(a, kNoHandle);
    EXPECT_FALSE(existed);
    Handle b = createNamedEvent("ev-life", true, true, &existed);
    ASSERT_NE(b, kNoHandle);
    EXPECT_TRUE(existed);
    EXPECT_EQ(waitForObject(b, 0), kWaitTimeout) << "opening keeps the first creator's state";
    Handle c = openNamedEvent("ev-life");
    EXPECT_NE(c, kNoHandle);
    // Another kind of object under the same name is refused.
    EXPECT_EQ(createNamedMutex("ev-life", false), kNoHandle);
    EXPECT_TRUE(closeHandle(a));
    EXPECT_TRUE(closeHandle(b));
    Handle d = openNamedEvent("ev-life");
    EXPECT_NE(d, kNoHandle) << "c still holds it";
    closeHandle(d);
    closeHandle(c);
    EXPECT_EQ(openNamedEvent("ev-life"), kNoHandle);
}

TEST(NamedObjects, EventGoneAfterAllHandlesClosed) {
    Handle a = createNamedEvent("ev-gone", false, false);
    ASSERT_NE(a, kNoHandle);
    closeHandle(a);
    EXPECT_EQ(openNamedEvent("ev-gone"), kNoHandle);
    for (const std::string& bad : {std::string(), std::string(128, 'x')})
        EXPECT_EQ(createNamedEvent(bad, false, false), kNoHandle);
}

TEST(NamedObjects, AutoAndManualResetEvents) {
    Handle autoEvent = createNamedEvent("ev-auto", false, false);
    Handle other = openNamedEvent("ev-auto");
    EXPECT_TRUE(setNamedEvent(other));
    EXPECT_EQ(waitForObject(autoEvent, 0), kWaitObject0);
    EXPECT_EQ(waitForObject(other, 0), kWaitTimeout) << "an auto-reset signal is taken once";

    Handle manual = createNamedEvent("ev-manual", true, false);
    setNamedEvent(manual);
    EXPECT_EQ(waitForObject(manual, 0), kWaitObject0);
    EXPECT_EQ(waitForObject(manual, 0), kWaitObject0);
    EXPECT_TRUE(resetNamedEvent(manual));
    EXPECT_EQ(waitForObject(manual, 0), kWaitTimeout);

    // A waiter on another thread wakes when the event is set.
    Handle waiter = startThread([autoEvent]() -> uint32_t { return waitForObject(autoEvent, 5000); });
    sleepMs(20);
    setNamedEvent(other);
    ASSERT_EQ(waitForObject(waiter, 5000), kWaitObject0);
    uint32_t code = 1;
    threadExitCode(waiter, &code);
    EXPECT_EQ(code, kWaitObject0);
    joinThread(waiter);
    closeHandle(waiter);
    // Unnamed events go through the same calls.
    Handle plain = createEvent(false, false);
    EXPECT_TRUE(setNamedEvent(plain));
    EXPECT_EQ(waitForObject(plain, 0), kWaitObject0);
    EXPECT_FALSE(setNamedEvent(kNoHandle));
    for (Handle h : {autoEvent, other, manual, plain}) closeHandle(h);
}

// A look by name finds what opening the event, polling it and closing it
// again would find, and leaves no handle behind.
TEST(NamedObjects, LookAtAnEventByNameFindsWhatOpeningItWould) {
    Handle autoEvent = createNamedEvent("look-auto", false, false);
    Handle manual = createNamedEvent("look-manual", true, false);
    Handle mutex = createNamedMutex("look-mutex", false);
    ASSERT_NE(autoEvent, kNoHandle);
    ASSERT_NE(manual, kNoHandle);
    ASSERT_NE(mutex, kNoHandle);
    struct Case {
        const char* name;
        NamedEventLook expected;
    };
    const Case quiet[] = {{"look-auto", NamedEventLook::NotSignalled},
                          {"look-manual", NamedEventLook::NotSignalled},
                          {"look-mutex", NamedEventLook::Gone},
                          {"look-nobody", NamedEventLook::Gone},
                          {"", NamedEventLook::Gone}};
    for (const Case& c : quiet) EXPECT_EQ(lookAtNamedEvent(c.name), c.expected) << '"' << c.name << '"';

    setNamedEvent(autoEvent);
    setNamedEvent(manual);
    int hint = -1;
    EXPECT_EQ(lookAtNamedEvent("look-auto", &hint), NamedEventLook::Signalled);
    EXPECT_GE(hint, 0);
    EXPECT_EQ(lookAtNamedEvent("look-auto", &hint), NamedEventLook::NotSignalled) << "the auto-reset signal was taken";
    EXPECT_EQ(waitForObject(autoEvent, 0), kWaitTimeout);
    EXPECT_EQ(lookAtNamedEvent("look-manual"), NamedEventLook::Signalled);
    EXPECT_EQ(lookAtNamedEvent("look-manual"), NamedEventLook::Signalled) << "a manual-reset event keeps it";
    EXPECT_EQ(waitForObject(manual, 0), kWaitObject0);

    // The hint of an event that went (its record taken by another object
    // since) is not trusted: the look searches, and follows the name.
    closeHandle(autoEvent);
    EXPECT_EQ(lookAtNamedEvent("look-auto", &hint), NamedEventLook::Gone);
    Handle other = createNamedEvent("look-other", false, true);
    const int stale = hint;
    EXPECT_EQ(lookAtNamedEvent("look-auto", &hint), NamedEventLook::Gone);
    Handle again = createNamedEvent("look-auto", false, false);
    hint = stale;
    EXPECT_EQ(lookAtNamedEvent("look-auto", &hint), NamedEventLook::NotSignalled);
    EXPECT_EQ(lookAtNamedEvent("look-other", &hint), NamedEventLook::Signalled);
    EXPECT_EQ(openNamedEvent("look-nobody"), kNoHandle) << "a look creates nothing";
    for (Handle h : {manual, mutex, other, again}) closeHandle(h);
    EXPECT_EQ(lookAtNamedEvent("look-manual"), NamedEventLook::Gone) << "a look holds nothing";
}

TEST(NamedObjects, MutexOwnershipRecursionAndAbandonmentByAThread) {
    bool existed = true;
    Handle m = createNamedMutex("mx-thread", true, &existed);
    ASSERT_NE(m, kNoHandle);
    EXPECT_FALSE(existed);
    EXPECT_EQ(waitForObject(m, 0), kWaitObject0) << "the owner takes it again";
    EXPECT_TRUE(releaseNamedMutex(m));
    // Still owned once: another thread cannot take it.
    Handle probe = startThread([m]() -> uint32_t {
        bool notOwner = !releaseNamedMutex(m);
        return (waitForObject(m, 0) == kWaitTimeout && notOwner) ? 1 : 0;
    });
    waitForObject(probe, 5000);
    uint32_t code = 0;
    threadExitCode(probe, &code);
    EXPECT_EQ(code, 1u);
    joinThread(probe);
    closeHandle(probe);
    EXPECT_TRUE(releaseNamedMutex(m));
    EXPECT_FALSE(releaseNamedMutex(m));

    // A thread that ends while owning it leaves it abandoned, not locked.
    Handle owner = startThread([m]() -> uint32_t { return waitForObject(m, 1000); });
    waitForObject(owner, 5000);
    joinThread(owner);
    closeHandle(owner);
    EXPECT_EQ(waitForObject(m, 1000), kWaitAbandoned0);
    EXPECT_TRUE(releaseNamedMutex(m));
    EXPECT_EQ(waitForObject(m, 0), kWaitObject0) << "abandonment is reported once";
    releaseNamedMutex(m);
    closeHandle(m);
}

TEST(NamedObjects, MappingsSharedByNameAndByHandleText) {
    bool existed = true;
    Handle a = createFileMapping("map-one", 8192, &existed);
    ASSERT_NE(a, kNoHandle);
    EXPECT_FALSE(existed);
    Handle b = openFileMapping("map-one");
    ASSERT_NE(b, kNoHandle);
    EXPECT_EQ(fileMappingSize(b), 8192u);
    auto* va = static_cast<char*>(mapView(a, 0));
    auto* vb = static_cast<char*>(mapView(b, 4096));
    ASSERT_NE(va, nullptr);
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(va[100], 0) << "new mappings are zero-filled";
    std::strcpy(va + 100, "hello");
    EXPECT_STREQ(vb + 100, "hello");
    EXPECT_EQ(mapView(b, 8193), nullptr);

    // The handle text names the mapping's descriptor, not a place in this
    // layer's handle table: another copy of the layer in the process opens it.
    const std::string text = fileMappingHandleText(a);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text, std::to_string(a));
    Handle c = openFileMappingByText(text.c_str());
    ASSERT_NE(c, kNoHandle);
    EXPECT_EQ(fileMappingSize(c), 8192u);
    auto* vc = static_cast<char*>(mapView(c, 0));
    EXPECT_STREQ(vc + 100, "hello");
    Handle notAMapping = createEvent(false, false);
    EXPECT_EQ(fileMappingHandleText(notAMapping), "");
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int closedDescriptor = dup(pipeEnds[0]);
    close(closedDescriptor);
    std::vector<std::string> bads = {"", "12x", "-4", "99999999999", std::to_string(pipeEnds[0]),
                                     std::to_string(closedDescriptor), "0"};
    // The handle's place in the table, read as a descriptor, opens nothing
    // when no descriptor has that number (one that does may be a mapping's,
    // this one's or an earlier case's).
    if (fcntl(int(a), F_GETFD) == -1) bads.push_back(std::to_string(a));
    for (const std::string& bad : bads) EXPECT_EQ(openFileMappingByText(bad.c_str()), kNoHandle) << bad;
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    closeHandle(notAMapping);

    // Views keep the mapping alive after the handles are closed.
    closeHandle(a);
    closeHandle(b);
    closeHandle(c);
    Handle reopened = openFileMapping("map-one");
    EXPECT_NE(reopened, kNoHandle);
    closeHandle(reopened);
    EXPECT_TRUE(unmapView(va));
    EXPECT_TRUE(unmapView(vb));
    EXPECT_TRUE(unmapView(vc));
    EXPECT_FALSE(unmapView(va));

    Handle unnamed = createFileMapping("", 100);
    ASSERT_NE(unnamed, kNoHandle);
    void* vu = mapView(unnamed, 100);
    EXPECT_NE(vu, nullptr);
    unmapView(vu);
    closeHandle(unnamed);
}

TEST(NamedObjects, OtherProcessSetsEventsAndItsObjectsDieWithIt) {
    Handle ready = createNamedEvent("child-ready", false, false);
    Handle go = createNamedEvent("child-go", false, false);
    uint32_t pid = 0;
    Handle child = startChild("hold-event", &pid);
    ASSERT_NE(child, kNoHandle);
    ASSERT_EQ(waitForObject(ready, 20000), kWaitObject0);
    Handle held = openNamedEvent("held-by-child");
    EXPECT_NE(held, kNoHandle);
    closeHandle(held);
    EXPECT_EQ(lookAtNamedEvent("held-by-child"), NamedEventLook::NotSignalled);
    // Round trips through the other process are quick.
    int64_t start = nowMs();
    for (int i = 0; i < 20; ++i) {
        setNamedEvent(go);
        ASSERT_EQ(waitForObject(ready, 5000), kWaitObject0);
    }
    EXPECT_LT(nowMs() - start, 2000);
    uint32_t code = 0;
    ASSERT_TRUE(processExitCode(child, &code));
    EXPECT_EQ(code, kStillActive);

    kill(static_cast<pid_t>(pid), SIGKILL);
    // Before anyone waits for the child (which would forget it): a look
    // finds the dead holder itself.
    const int64_t deadline = nowMs() + 10000;
    NamedEventLook look = NamedEventLook::NotSignalled;
    while (look != NamedEventLook::Gone && nowMs() < deadline) {
        look = lookAtNamedEvent("held-by-child");
        if (look != NamedEventLook::Gone) sleepMs(1);
    }
    EXPECT_EQ(look, NamedEventLook::Gone) << "its only holder died";
    ASSERT_EQ(waitForObject(child, 10000), kWaitObject0);
    EXPECT_EQ(openNamedEvent("held-by-child"), kNoHandle) << "its only holder died";
    for (Handle h : {ready, go, child}) closeHandle(h);
}

// The system lets go of a killed process's files a moment after the wait
// for it returns; the objects only it held are gone by then all the same.
TEST(NamedObjects, ObjectsOfAKilledChildAreGoneWhenTheWaitForItReturns) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        Handle ready = createNamedEvent("child-ready", false, false);
        uint32_t pid = 0;
        Handle child = startChild("hold-event-in-threads", &pid);
        ASSERT_NE(child, kNoHandle);
        ASSERT_EQ(waitForObject(ready, 20000), kWaitObject0);
        kill(static_cast<pid_t>(pid), SIGKILL);
        ASSERT_EQ(waitForObject(child, 10000), kWaitObject0);
        bool existed = false;
        Handle again = createNamedEvent("held-by-child", false, false, &existed);
        EXPECT_FALSE(existed);
        for (Handle h : {again, ready, child}) closeHandle(h);
    }
}

TEST(NamedObjects, MutexOfADeadProcessIsAbandoned) {
    Handle ready = createNamedEvent("child-ready", false, false);
    Handle m = createNamedMutex("shared-mutex", false);
    Handle child = startChild("hold-mutex-and-die");
    ASSERT_NE(child, kNoHandle);
    ASSERT_EQ(waitForObject(child, 20000), kWaitObject0);
    uint32_t code = 0;
    processExitCode(child, &code);
    EXPECT_EQ(code, 128u + SIGKILL);
    EXPECT_EQ(waitForObject(ready, 0), kWaitObject0);
    EXPECT_EQ(waitForObject(m, 2000), kWaitAbandoned0);
    EXPECT_TRUE(releaseNamedMutex(m));
    EXPECT_EQ(openNamedEvent("held-by-child"), kNoHandle);
    for (Handle h : {ready, m, child}) closeHandle(h);
}

// Threads waiting on one named event each sleep on the event itself.
TEST(NamedObjects, LoneWaitersOfAnEventWakeTakeAndFailAsTheyShould) {
    // The wait's result once the thread has ended.
    auto resultOf = [](Handle thread) {
        uint32_t code = 0;
        EXPECT_EQ(waitForObject(thread, 20000), kWaitObject0);
        threadExitCode(thread, &code);
        joinThread(thread);
        closeHandle(thread);
        return code;
    };
    auto waitOn = [](Handle h) { return startThread([h]() -> uint32_t { return waitForObject(h, 20000); }); };

    // A manual-reset set releases every waiter.
    Handle manual = createNamedEvent("lone-manual", true, false);
    Handle m1 = waitOn(manual), m2 = waitOn(manual);
    EXPECT_TRUE(setNamedEvent(manual));
    EXPECT_EQ(resultOf(m1), kWaitObject0);
    EXPECT_EQ(resultOf(m2), kWaitObject0);

    // An auto-reset set releases exactly one: the other waits for the next.
    Handle autoEvent = createNamedEvent("lone-auto", false, false);
    Handle setter = openNamedEvent("lone-auto");
    Handle waiters[2] = {waitOn(autoEvent), waitOn(autoEvent)};
    EXPECT_TRUE(setNamedEvent(setter));
    const uint32_t first = waitForAny(waiters, 2, 20000);
    ASSERT_LT(first, 2u);
    EXPECT_EQ(resultOf(waiters[first]), kWaitObject0);
    Handle other = waiters[1 - first];
    EXPECT_EQ(waitForObject(other, 0), kWaitTimeout) << "one set, one waiter released";
    EXPECT_TRUE(setNamedEvent(setter));
    EXPECT_EQ(resultOf(other), kWaitObject0);
    EXPECT_EQ(waitForObject(autoEvent, 0), kWaitTimeout) << "each signal was taken once";

    // Nothing set: the time-out passes.
    EXPECT_EQ(waitForObject(autoEvent, 30), kWaitTimeout);

    // Closing the handle a thread sleeps on ends its wait with a failure,
    // while the event lives on through the other handles. The close comes
    // once the system reports the thread asleep.
    Handle doomed = openNamedEvent("lone-auto");
    std::atomic<pid_t> tid{0};
    Handle closedWaiter = startThread([doomed, &tid]() -> uint32_t {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        return waitForObject(doomed, kInfinite);
    });
    auto asleep = [&tid] {
        if (tid == 0) return false;
        std::ifstream stat("/proc/self/task/" + std::to_string(tid.load()) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t paren = line.rfind(')');
        return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'S';
    };
    for (int64_t start = nowMs(); !asleep() && nowMs() - start < 5000;) std::this_thread::yield();
    EXPECT_TRUE(closeHandle(doomed));
    const bool ended = waitForObject(closedWaiter, 20000) == kWaitObject0;
    EXPECT_TRUE(ended) << "closing the handle did not wake the thread sleeping on it";
    if (!ended) setNamedEvent(setter);  // lets it go all the same
    EXPECT_EQ(resultOf(closedWaiter), kWaitFailed);
    EXPECT_TRUE(setNamedEvent(setter));
    EXPECT_EQ(waitForObject(autoEvent, 0), kWaitObject0);
    for (Handle h : {manual, autoEvent, setter}) closeHandle(h);
}

namespace {

// What the shared window's procedure was given, and on which thread.
std::mutex g_sharedWindowMutex;
std::vector<std::string> g_sharedWindowSeen;
std::thread::id g_sharedWindowOwner;

LRESULT sharedWindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    const char* thread = std::this_thread::get_id() == g_sharedWindowOwner ? " on its thread" : " elsewhere";
    std::string seen;
    LRESULT result = 0;
    if (message == WM_COPYDATA) {
        const auto* copy = reinterpret_cast<const CopyDataStruct*>(lParam);
        seen = "copydata " + std::to_string(wParam) + " " + std::to_string(copy->dwData) + " " +
               std::string(static_cast<const char*>(copy->lpData), copy->cbData);
        result = 99;
    } else if (message == WM_USER + 9) {
        seen = "sent " + std::to_string(wParam) + " " + std::to_string(lParam);
        result = 7;
    } else if (message == WM_USER + 5) {
        seen = "posted " + std::to_string(wParam) + " " + std::to_string(lParam);
    } else {
        return defWindowProc(hwnd, message, wParam, lParam);
    }
    std::lock_guard<std::mutex> lock(g_sharedWindowMutex);
    g_sharedWindowSeen.push_back(seen + thread);
    return result;
}

// Serves the calling thread's windows until the process ends (bounded);
// its exit code.
uint32_t serveUntilEnded(Handle process) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    Msg msg;
    while (waitForObject(process, 0) == kWaitTimeout && std::chrono::steady_clock::now() < giveUp) {
        while (peekMessage(msg, 0, 0, 0, PM_REMOVE)) dispatchMessage(msg);
        waitMessage(10);
    }
    while (peekMessage(msg, 0, 0, 0, PM_REMOVE)) dispatchMessage(msg);
    uint32_t code = kStillActive;
    processExitCode(process, &code);
    closeHandle(process);
    return code;
}

}  // namespace

// A window shared under its number is reached from another process (as
// from another copy of this layer): existence, client size, a sent
// WM_COPYDATA with its bytes, a bounded send and a post, each run on the
// window's own thread; other numbers name nothing, and the destroyed
// window is gone for the other process too.
TEST(SharedWindows, AnotherProcessReachesAWindowByItsSharedNumber) {
    ASSERT_TRUE(selectWindowBackend(WindowBackend::Headless));
    ASSERT_TRUE(registerClass(WindowClass{"SharedWindowTest", 0, &sharedWindowProc}));
    g_sharedWindowOwner = std::this_thread::get_id();
    g_sharedWindowSeen.clear();
    const HWND window = createWindow(0, "SharedWindowTest", "shared", WS_POPUP, 10, 10, 320, 200, 0, 0);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(shareWindow(0), 0u) << "no window";
    const uint32_t number = shareWindow(window);
    ASSERT_NE(number, 0u);
    EXPECT_EQ(shareWindow(window), number) << "the same number each time";
    EXPECT_NE(number & 0x80000000u, 0u) << "a headless window's number is made with the top bit";
    Rect client;
    EXPECT_TRUE(isWindow(number) && getClientRect(number, client) && client.width() == 320)
        << "this copy takes the number for the window too";

    const Handle user = startProcess(PLATFORM_TEST_CHILD_PATH, {"use-shared-window", std::to_string(number)});
    ASSERT_NE(user, kNoHandle);
    EXPECT_EQ(serveUntilEnded(user), 0u);
    EXPECT_EQ(g_sharedWindowSeen, (std::vector<std::string>{"copydata 7 42 shared hello on its thread",
                                                            "sent 3 4 on its thread", "posted 1 2 on its thread"}));
    if (geteuid() == 0) {
        // A process of another user is refused at the door: it finds no
        // window and the window gets nothing.
        const Handle stranger =
            startProcess(PLATFORM_TEST_CHILD_PATH, {"find-shared-window-as-nobody", std::to_string(number)});
        ASSERT_NE(stranger, kNoHandle);
        EXPECT_EQ(serveUntilEnded(stranger), 0u) << "another user's process reached the window";
        EXPECT_EQ(g_sharedWindowSeen.size(), 3u);
    }

    EXPECT_TRUE(destroyWindow(window));
    EXPECT_FALSE(isWindow(number));
    const Handle finder = startProcess(PLATFORM_TEST_CHILD_PATH, {"find-shared-window", std::to_string(number)});
    ASSERT_NE(finder, kNoHandle);
    EXPECT_EQ(serveUntilEnded(finder), 0u) << "the destroyed window is gone for the other process";
    EXPECT_TRUE(unregisterClass("SharedWindowTest"));
}

TEST(Processes, ExitCodesTimeOutsAndSearch) {
    Handle t = startProcess("true", {});
    ASSERT_NE(t, kNoHandle);
    EXPECT_EQ(waitForObject(t, 10000), kWaitObject0);
    uint32_t code = 7;
    EXPECT_TRUE(processExitCode(t, &code));
    EXPECT_EQ(code, 0u);
    closeHandle(t);

    Handle f = startProcess("/bin/sh", {"-c", "exit 3"});
    waitForObject(f, 10000);
    processExitCode(f, &code);
    EXPECT_EQ(code, 3u);
    closeHandle(f);

    // Arguments reach the program as they are, with no shell in between.
    uint32_t pid = 0;
    Handle s = startProcess("sleep", {"5"}, &pid);
    int64_t start = nowMs();
    EXPECT_EQ(waitForObject(s, 50), kWaitTimeout);
    EXPECT_LT(nowMs() - start, 1000);
    processExitCode(s, &code);
    EXPECT_EQ(code, kStillActive);
    kill(static_cast<pid_t>(pid), SIGTERM);
    EXPECT_EQ(waitForObject(s, 5000), kWaitObject0);
    processExitCode(s, &code);
    EXPECT_EQ(code, 128u + SIGTERM);
    closeHandle(s);

    EXPECT_EQ(startProcess("no-such-program-here", {}), kNoHandle);
    // The current folder is never searched.
    std::string saved = currentDirectory();
    ASSERT_TRUE(setCurrentDirectory("/bin"));
    unsetenv("UNUSED");
    const char* path = std::getenv("PATH");
    std::string savedPath = path ? path : "";
    setenv("PATH", ".:", 1);
    EXPECT_EQ(startProcess("true", {}), kNoHandle);
    setenv("PATH", savedPath.c_str(), 1);
    setCurrentDirectory(saved);
    EXPECT_FALSE(processExitCode(kNoHandle, &code));
}
