// The select connection scrambled as on a real server, played by the test
// server from the sample scenario keys.scn: a role list with a key that is
// not zero, the client's records keyed with it, a connect reply's new key
// and the key messages that hand it back. The server and the client keep
// step only when both take every key where the other gives it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "game/screens/Select.h"
#include "game/support/GameScreen.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

class KeyedSelect : public GameScreen {
protected:
    void SetUp() override {
        GameScreen::SetUp();
        if (HasFatalFailure()) return;
        // Both ends scramble, with the client's own tables.
        startServer(true);
        if (HasFatalFailure()) return;
        theView().GotoLogin();
    }
    void TearDown() override {
        if (runner_.joinable()) runner_.join();
        for (uint32_t kind = 1; kind <= 3; ++kind) CClientNetIO_M::GetInstance().setScrambling(kind, false);
        GameScreen::TearDown();
    }
    // Polls only the client until done() holds: the server's thread takes
    // what it receives.
    static bool clientUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            CClientNetIO_M::GetInstance().Poll();
            if (done()) return true;
            std::this_thread::yield();
        }
        return false;
    }
    bool marked(const std::string& label) {
        for (const std::string& m : server_->marks())
            if (m == label) return true;
        return false;
    }

    std::thread runner_;
    std::atomic<bool> played_{false};
    std::atomic<bool> passed_{false};
};

TEST_P(KeyedSelect, ARoleListWithAKeyKeepsServerAndClientInStep) {
    testserver::Scenario scenario;
    std::string text, error;
    ASSERT_TRUE(platform::readWholeFile(std::string(FERRO_SCENARIOS) + "/keys.scn", &text));
    ASSERT_TRUE(testserver::parseScenario(text, "keys.scn", scenario, error)) << error;
    runner_ = std::thread([&] {
        passed_ = server_->run(scenario);
        played_ = true;
    });
    ASSERT_TRUE(CClientNetIO_M::GetInstance().ConnectToServer(kConnectSelect, 0));
    ASSERT_TRUE(clientUntil([&] { return played_ || (screenState() == kScreenSelect && theView().peekSelect()); }))
        << server_->failure();
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    EXPECT_EQ(client.serverKey, 0x5A5A1234u);
    // The client enters with the first role; the server reads the request
    // with the role list's key, and its connect reply reaches the client.
    theView().peekSelect()->EnterGame();
    ASSERT_TRUE(clientUntil([&] { return played_ || client.serverKey == 0x24681357u; })) << server_->failure();
    ASSERT_TRUE(marked("new-key")) << server_->failure();
    // Two key messages, 15 seconds apart.
    theView().peekSelect()->Update(16.0f);
    theView().peekSelect()->Update(16.0f);
    ASSERT_TRUE(clientUntil([&] { return played_.load(); }));
    runner_.join();
    EXPECT_TRUE(passed_) << server_->failure();
    EXPECT_TRUE(marked("done"));
}

INSTANTIATE_TEST_SUITE_P(Headless, KeyedSelect, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
