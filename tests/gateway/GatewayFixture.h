#pragma once
// A fake gateway server in a second process, the settings store in a temp
// folder, and a recorder of the window messages the library posts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/api/Connections.h"
#include "gateway/api/DebugTrace.h"
#include "gateway/api/Dorlink.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "platform/SharedMemory.h"
#include "platform/Thread.h"
#include "support/TestSupport.h"

namespace dorlink {
void resetCurrentConnectionForTest();
}

namespace gatewaytest {

struct Post {
    DorlinkWindow window;
    uint32_t message;
    uint32_t code;
    uint32_t value;
};

class PostRecorder {
public:
    static PostRecorder& instance() {
        static PostRecorder r;
        return r;
    }
    static bool post(DorlinkWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
        auto& r = instance();
        std::lock_guard<std::mutex> lock(r.mutex_);
        r.posts_.push_back({window, message, static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam)});
        r.cv_.notify_all();
        return true;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        posts_.clear();
    }
    // Waits until a post matches; false after timeoutMs.
    bool waitFor(const std::function<bool(const Post&)>& match, uint32_t timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const auto& p : posts_)
                if (match(p)) return true;
            return false;
        });
    }
    std::vector<Post> posts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return posts_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Post> posts_;
};

inline int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class GatewayTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setSettingsRoot(dir_.path().string());
        platform::writeSettingsDword(dorlink::kClientSettingsKey, "AutostartTimeout", 5000);
        platform::writeSettingsString(dorlink::kClientSettingsKey, dorlink::kGatewayProgramSetting, FAKE_GATEWAY_PATH);
        dorlink::setWindowMessagePoster(&PostRecorder::post);
        PostRecorder::instance().clear();
        DorlinkDllGSetLastError(0);
    }

    void TearDown() override {
        dorlink::destroyAllConnections();
        dorlink::resetCurrentConnectionForTest();
        DorlinkDllGSetLastError(0);
        stopServer();
        endAutostartedGateways();
        dorlink::setWindowMessagePoster(nullptr);
        platform::setSettingsRoot("");
    }

    // A gateway the library started itself (autostart, with the fixture's
    // program setting) is a child of this process that no case holds; left
    // running, the next case would find a gateway it did not start. Ends
    // every such child and waits until each is gone or only a zombie.
    static void endAutostartedGateways() {
        std::error_code ec;
        const std::filesystem::path program = std::filesystem::canonical(FAKE_GATEWAY_PATH, ec);
        if (ec) return;
        std::vector<pid_t> ended;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t pid = static_cast<pid_t>(std::stol(name));
            std::error_code linkError;
            if (parentOf(pid) != getpid() || std::filesystem::read_symlink(entry.path() / "exe", linkError) != program)
                continue;
            kill(pid, SIGKILL);
            ended.push_back(pid);
        }
        // A killed gateway shows as a zombie as soon as its first thread has
        // gone, while its other threads may still hold its files (and with
        // them its hold on the named objects): it has ended once no thread
        // but the first is left.
        for (pid_t pid : ended) {
            EXPECT_TRUE(ferro::test::eventually([pid] {
                const char state = processState(pid);
                return state == 0 || (state == 'Z' && threadCount(pid) <= 1);
            })) << "autostarted gateway " << pid << " did not end";
        }
        // What the next case looks at is the gateway's mutex and ready event,
        // and the killed gateway's hold on them can outlast the end seen in
        // /proc by a moment (until the named objects' sweep finds its slot
        // dead or this process reaps it). A connect meanwhile finds "a
        // gateway runs", never starts its own and waits out the handshake.
        if (!ended.empty()) {
            EXPECT_TRUE(ferro::test::eventually([] { return !gatewayAnnounced(); }))
                << "an ended gateway's mutex or ready event is still there";
        }
    }
    // Whether the gateway's mutex or ready event exists (opened and closed
    // again, which leaves no count behind).
    static bool gatewayAnnounced() {
        bool any = false;
        for (platform::Handle h : {platform::openNamedMutex(dorlink::kGatewayMutexName),
                                   platform::openNamedEvent(dorlink::kGatewayEventName)}) {
            if (h == platform::kNoHandle) continue;
            any = true;
            platform::closeHandle(h);
        }
        return any;
    }

    // The fields of /proc/<pid>/stat after the command name (which may hold
    // spaces and parentheses): state, parent, ...; "" when the process is gone.
    static std::string statFields(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(in, line);
        const size_t close = line.rfind(')');
        return close == std::string::npos ? std::string() : line.substr(close + 2);
    }
    static size_t threadCount(pid_t pid) {
        std::error_code ec;
        size_t n = 0;
        for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            ++n;
        return n;
    }
    static char processState(pid_t pid) {
        const std::string fields = statFields(pid);
        return fields.empty() ? 0 : fields[0];
    }
    static pid_t parentOf(pid_t pid) {
        std::istringstream fields(statFields(pid));
        char state = 0;
        long parent = 0;
        fields >> state >> parent;
        return static_cast<pid_t>(parent);
    }

    // Starts the fake server and waits until it is ready.
    void startServer(const char* extraEnvironment = nullptr) {
        if (extraEnvironment) setenv(extraEnvironment, "1", 1);
        server_ = platform::startProcess(FAKE_GATEWAY_PATH, {"/noinfo"}, &pid_);
        if (extraEnvironment) unsetenv(extraEnvironment);
        ASSERT_NE(server_, platform::kNoHandle);
        const bool ready = ferro::test::eventually([] {
            platform::Handle event = platform::openNamedEvent(dorlink::kGatewayEventName);
            if (event) platform::closeHandle(event);
            return event != platform::kNoHandle;
        });
        ASSERT_TRUE(ready) << "the fake gateway did not start";
    }

    void stopServer() {
        if (!server_) return;
        kill(static_cast<pid_t>(pid_), SIGKILL);
        platform::waitForObject(server_, 10000);
        platform::closeHandle(server_);
        server_ = platform::kNoHandle;
    }

    bool serverEnded(uint32_t timeoutMs) {
        return server_ && platform::waitForObject(server_, timeoutMs) == platform::kWaitObject0;
    }

    int32_t connect(const char* password = nullptr) {
        int32_t n = DorlinkGConnectGateway(kGatewayTypeLocal, 0, 0, password);
        if (n < 0) ADD_FAILURE() << "connect: error " << DorlinkDllGGetLastError(0);
        return n;
    }

    ferro::test::TempDir dir_;
    platform::Handle server_ = platform::kNoHandle;
    uint32_t pid_ = 0;
};

// Every test process gets its own name space for named objects, shared with
// the fake servers it starts.
struct NameSpace : ::testing::Environment {
    NameSpace() { setenv("FERRO_OBJECT_NAMESPACE", ("gateway-test-" + std::to_string(getpid())).c_str(), 1); }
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

}  // namespace gatewaytest
