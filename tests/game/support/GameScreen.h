#pragma once
// The game's screens on a headless screen: the GUI with real fonts, the
// sample game's layouts and string table under the mounted "/data", the
// game's network client talking to the protocol test server in-process
// (unscrambled), and helpers that poll the client until something holds.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/animation/CharacterPlayer.h"
#include "engine/animation/Ncharsimple.h"
#include "engine/gui/popups/MsgBox.h"
#include "engine/gui/PopupScreenSupport.h"
#include "game/app/CGameHint.h"
#include "game/net/ClientNetIO.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/EffectRes.h"
#include "game/data/MobLevelRes.h"
#include "game/data/ServerEventMgr.h"
#include "game/data/StringRes.h"
#include "game/screens/Login.h"
#include "game/screens/Select.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/NetioClasses.h"
#include "platform/HostFiles.h"
#include "vfs/ResLoader.h"
#include "tools/testserver/TestServer.h"

namespace ferro::test {

class GameScreen : public PopupScreen {
protected:
    void SetUp() override {
        PopupScreen::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="checkbox"><style name="default"><render mode="null" /></style></gui>)");
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        std::filesystem::create_directories(host_.path() / "gui");
        for (const auto& entry : std::filesystem::directory_iterator(site / "gui"))
            std::filesystem::copy_file(entry.path(), host_.path() / "gui" / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        // The select scene and the characters its previews show.
        for (const char* folder : {"level/select", "char"}) {
            std::filesystem::create_directories(host_.path() / folder);
            std::filesystem::copy(site / folder, host_.path() / folder,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing);
        }
        for (const char* name : {"stringres.xml", "filterchatkeyword.xml", "filternamekeyword.xml", "title.xml",
                                 "marriagetitle.xml", "charlook.xml", "level.xml", "item.bin", "item.xml", "iteminfocolor.xml"})
            std::filesystem::copy_file(site / "config" / name, host_.path() / "config" / name,
                                       std::filesystem::copy_options::overwrite_existing);
        g_StringRes.clear();
        CClientCharBase::releaseCharLookConfig();
        // Models load at once: no file of the mounted folder stays open on
        // the loader queue past the case.
        wasAsync_ = vexel::kernel::l3Kernel_SetAsyncLoading(false);
        // A login dialog another case left (made without these layouts) goes.
        CLogin::Release();
        CLogin::openingVideoPending() = false;
        CSelect::lastSelectedSlot() = -1;
        screenState() = 0;
    }
    void TearDown() override {
        closeAllBoxes();
        ServerEventMgr::getInstance().DispachEvent();  // events a case left queued
        // Leaves the login or select screen; the world it enters goes with
        // the case, before the scene objects it holds.
        theView().GotoGame();
        theView().endWorld();
        vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();  // its leaving
        // The character models' cores the case loaded stay cached by the
        // process: the caches go with the case, while the factory that made
        // their objects is there.
        vexel::engine::Ncharsimple::clearCoreCache();
        vexel::engine::CharacterPlayer::clearCoreCache();
        screenState() = kScreenLogin;
        // The client's transport goes before the kernel tear-down below
        // frees the factory's objects.
        CClientNetIO_M::GetInstance().Release();
        server_.reset();
        g_StringRes.clear();
        g_IconRes.release();  // the login screen loads it from this case's folder
        CClientCharBase::releaseCharLookConfig();
        // Tables read once from the /data of their first use: the next case
        // reads its own folder's.
        g_EffectRes.release();
        CClientCharBase::releaseEmbedEffectConfig();
        g_ExpTable = ExpTable();
        // Hint lines are engine objects: they go while the kernel that made
        // them is still there, not with the process.
        CGameHint::getInstance().Shutdown();
        vexel::kernel::l3Kernel_SetAsyncLoading(wasAsync_);
        PopupScreen::TearDown();
        // The screen's tear-down may read the table again from this case's
        // folder; the next case starts without it.
        g_StringRes.clear();
    }

    // The test server and the client pointed at its three roles; both ends
    // scramble or neither does.
    void startServer(bool scramble = false) {
        testserver::ServerOptions options;
        for (bool& on : options.scramble) on = scramble;
        server_ = std::make_unique<testserver::TestServer>(options);
        ASSERT_TRUE(server_->start());
        vexel::netio::registerNetioClasses();
        CClientNetIO_M& client = CClientNetIO_M::GetInstance();
        ASSERT_TRUE(client.Init("127.0.0.1"));
        for (uint32_t kind = 1; kind <= 3; ++kind) client.setScrambling(kind, scramble);
        client.loginHost = client.selectHost = client.gameHost = "127.0.0.1";
        client.loginPort = server_->port(testserver::Role::Login);
        client.selectPort = server_->port(testserver::Role::Select);
        client.gamePort = server_->port(testserver::Role::Game);
        client.ticket = 0;
        client.mpidSM = rvMPID{};
    }

    // Polls the client (and runs queued game events) until the condition
    // holds; false after the time-out.
    bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            CClientNetIO_M::GetInstance().Poll();
            ServerEventMgr::getInstance().DispachEvent();
            if (done()) return true;
            // Waits a little without taking anything: what the game role
            // receives meanwhile stays queued for the case to read.
            if (server_) server_->pump(1);
        }
        return false;
    }
    // The next thing the role received, polling the client meanwhile.
    std::optional<testserver::Received> nextFrom(testserver::Role role) {
        std::optional<testserver::Received> got;
        pollUntil([&] { return (got = server_->next(role, 1)).has_value(); });
        return got;
    }
    // The next record (skipping connection events) the role received.
    std::vector<uint8_t> nextRecord(testserver::Role role) {
        for (int i = 0; i < 4; ++i) {
            auto got = nextFrom(role);
            if (!got) return {};
            if (!got->event) return got->record;
        }
        return {};
    }
    // The next record the game role received matches the server's
    // expectation line ("expect game <message> ...").
    void expectFromClient(const std::string& line) {
        testserver::Step step;
        std::string error;
        ASSERT_TRUE(testserver::parseLine(line, step, error)) << line << ": " << error;
        expectStep(step);
    }
    void expectStep(const testserver::Step& step) {
        const std::vector<uint8_t> got = nextRecord(testserver::Role::Game);
        ASSERT_FALSE(got.empty()) << step.message->name;
        uint16_t ports[testserver::kRoleCount] = {};
        EXPECT_EQ(testserver::compareRecord(*step.message, step.fields, ports, got.data(), uint32_t(got.size()),
                                            step.tail),
                  "")
            << step.message->name;
    }
#ifdef FERRO_SCENARIOS
    // Reads and parses a sample scenario (data/sample/scenarios/<name>).
    void loadScenario(const std::string& name, testserver::Scenario& out) {
        std::string text, error;
        ASSERT_TRUE(platform::readWholeFile(std::string(FERRO_SCENARIOS) + "/" + name, &text)) << name;
        ASSERT_TRUE(testserver::parseScenario(text, name, out, error)) << error;
    }
#endif
    // Plays a scenario from its step `next` up to its mark: the server's
    // records go out, the client's are checked as they are expected
    // (events and the keep-alive are the server's own business).
    void playScenarioTo(const testserver::Scenario& scenario, size_t& next, const std::string& mark) {
        const uint16_t ports[testserver::kRoleCount] = {};
        for (; next < scenario.steps.size(); ++next) {
            const testserver::Step& s = scenario.steps[next];
            if (s.kind == testserver::Step::Kind::Mark && s.label == mark) {
                ++next;
                return;
            }
            if (s.kind == testserver::Step::Kind::Send) {
                const auto record = testserver::buildStepRecord(s, ports);
                ASSERT_TRUE(server_->sendRecord(s.role, record.data(), uint32_t(record.size())));
            } else if (s.kind == testserver::Step::Kind::SendRaw) {
                ASSERT_TRUE(server_->sendRecord(s.role, s.raw.data(), uint32_t(s.raw.size())));
            } else if (s.kind == testserver::Step::Kind::Expect && s.message != nullptr && !s.message->event &&
                       s.message->id != 22) {
                expectStep(s);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
        FAIL() << "no mark " << mark;
    }
    // Sends a record built from a scenario line ("send <role> <message> ...").
    void send(const std::string& line) {
        testserver::Step step;
        std::string error;
        ASSERT_TRUE(testserver::parseLine(line, step, error)) << line << ": " << error;
        uint16_t ports[testserver::kRoleCount];
        for (int r = 0; r < testserver::kRoleCount; ++r) ports[r] = server_->port(static_cast<testserver::Role>(r));
        const auto record = testserver::buildStepRecord(step, ports);
        ASSERT_TRUE(server_->sendRecord(step.role, record.data(), static_cast<uint32_t>(record.size()))) << line;
    }
    void sendBytes(testserver::Role role, const std::vector<uint8_t>& record) {
        ASSERT_TRUE(server_->sendRecord(role, record.data(), static_cast<uint32_t>(record.size())));
    }

    // The texts of the open message boxes, oldest first.
    static std::vector<std::u16string> boxTexts() {
        std::vector<std::u16string> texts;
        for (vexel::engine::CMsgBox* box : vexel::engine::CMsgBox::openBoxes()) texts.push_back(box->getText());
        return texts;
    }
    static std::u16string text(const char* key) { return g_StringRes.GetStringW(key); }
    // Answers (and so closes) the oldest open box.
    static void answerOldestBox() {
        if (!vexel::engine::CMsgBox::openBoxes().empty()) vexel::engine::CMsgBox::openBoxes().front()->answerFirst();
    }
    static void closeAllBoxes() {
        while (!vexel::engine::CMsgBox::openBoxes().empty()) {
            vexel::engine::CDlgMgr::getInstance()->DestroyDlg(vexel::engine::CMsgBox::openBoxes().front());
        }
    }

    std::unique_ptr<testserver::TestServer> server_;
    bool wasAsync_ = true;
};

}  // namespace ferro::test
