// The game network client against the protocol test server on loopback:
// handshakes as the server reads them, scrambled sends and receives, the
// previous connection, plain wire bytes and short payloads. The client is
// the process's one; its connection events reach it through the
// application's view and its messages reach the linked client's consumers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <cstring>
#include <functional>
#include <vector>

#include "game/net/ClientNetIO.h"
#include "game/app/MyView.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "kernel/server/KernelApi.h"
#include "kernel/objects/ObjectFactory.h"
#include "netio/NetTCPNBlock.h"
#include "netio/NetioClasses.h"
#include "platform/Socket.h"
#include "netio/Wire.h"
#include "platform/DebugOutput.h"
#include "tools/testserver/TestServer.h"

namespace {

using testserver::Received;
using testserver::Role;

// A fragment of a script message (more follow it): its consumer, the quest
// manager, keeps the payload of each fragment until the last one comes, so
// the bytes it holds are the bytes that arrived, in order.
constexpr uint16_t kLuaMsgId = 779;
std::vector<uint8_t> luaFragment(const std::vector<uint8_t>& payload) {
    const uint32_t n = static_cast<uint32_t>(payload.size());
    std::vector<uint8_t> record = {kLuaMsgId & 0xFF, kLuaMsgId >> 8, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16),
                                   uint8_t(n >> 24), 1};
    record.insert(record.end(), payload.begin(), payload.end());
    return record;
}
std::vector<uint8_t> repeated(const std::vector<uint8_t>& bytes, int times) {
    std::vector<uint8_t> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

class ClientNet : public ::testing::Test {
protected:
    void SetUp() override {
        vexel::kernel::l3ObjectFactory::install(vexel::kernel::l3Kernel_GetServer()->getFactory());
        vexel::netio::registerNetioClasses();
        saved_.take(client_);
        savedScreen_ = screenState();
        // No screen is up: the connection events change the client alone,
        // no screen reacts to them.
        screenState() = 0;
        client_.Release();
        CQuestManage::luaBuffer().clear();
    }
    void TearDown() override {
        client_.Release();
        saved_.restore(client_);
        screenState() = savedScreen_;
        CQuestManage::luaBuffer().clear();
        CQuestManage::Destroy();
    }
    // The bytes the quest manager holds of the script message.
    static const std::vector<uint8_t>& received() { return CQuestManage::luaBuffer(); }

    // Starts the server and the client with the given switches (kinds 1..3).
    void start(bool scramble) {
        testserver::ServerOptions options;
        for (bool& on : options.scramble) on = scramble;
        server_ = std::make_unique<testserver::TestServer>(options);
        ASSERT_TRUE(server_->start());
        ASSERT_TRUE(client_.Init("127.0.0.1"));
        for (uint32_t kind = 1; kind <= 3; ++kind) client_.setScrambling(kind, scramble);
        client_.loginHost = client_.selectHost = client_.gameHost = "127.0.0.1";
        client_.loginPort = server_->port(Role::Login);
        client_.selectPort = server_->port(Role::Select);
        client_.gamePort = server_->port(Role::Game);
    }

    // Polls the client until the server has something from the role.
    std::optional<Received> nextFrom(Role role) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            client_.Poll();
            if (auto got = server_->next(role, 5)) return got;
        }
        return std::nullopt;
    }
    bool pollUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            client_.Poll();
            if (done()) return true;
            server_->next(Role::Login, 2);  // a short wait for traffic
        }
        return false;
    }
    // Connects the kind and returns its handshake as the server read it.
    std::vector<uint8_t> connectAndReadHandshake(uint32_t kind, Role role) {
        EXPECT_TRUE(client_.ConnectToServer(kind, 0));
        auto connected = nextFrom(role);
        EXPECT_TRUE(connected && connected->event && connected->eventType == 1);
        auto handshake = nextFrom(role);
        EXPECT_TRUE(handshake && !handshake->event);
        return handshake ? handshake->record : std::vector<uint8_t>{};
    }

    // What the cases change of the process's client, put back after them.
    struct Identity {
        uint32_t version = 0, ticket = 0;
        std::string loginHost, selectHost, gameHost;
        uint16_t loginPort = 0, selectPort = 0, gamePort = 0;
        char account[21] = {};
        uint8_t passwordDigest[21] = {};
        rvMPID mpidSM;
        bool scrambling[3] = {};
        void take(const CClientNetIO_M& c) {
            version = c.version;
            ticket = c.ticket;
            loginHost = c.loginHost;
            selectHost = c.selectHost;
            gameHost = c.gameHost;
            loginPort = c.loginPort;
            selectPort = c.selectPort;
            gamePort = c.gamePort;
            std::memcpy(account, c.account, sizeof account);
            std::memcpy(passwordDigest, c.passwordDigest, sizeof passwordDigest);
            mpidSM = c.mpidSM;
            for (uint32_t kind = 1; kind <= 3; ++kind) scrambling[kind - 1] = c.scrambling(kind);
        }
        void restore(CClientNetIO_M& c) const {
            c.version = version;
            c.ticket = ticket;
            c.loginHost = loginHost;
            c.selectHost = selectHost;
            c.gameHost = gameHost;
            c.loginPort = loginPort;
            c.selectPort = selectPort;
            c.gamePort = gamePort;
            std::memcpy(c.account, account, sizeof account);
            std::memcpy(c.passwordDigest, passwordDigest, sizeof passwordDigest);
            c.mpidSM = mpidSM;
            for (uint32_t kind = 1; kind <= 3; ++kind) c.setScrambling(kind, scrambling[kind - 1]);
        }
    };
    CClientNetIO_M& client_ = CClientNetIO_M::GetInstance();
    std::unique_ptr<testserver::TestServer> server_;
    Identity saved_;
    int32_t savedScreen_ = 0;
};

std::vector<uint8_t> expected(const char* message, const std::vector<std::string>& fields) {
    std::string line = std::string("expect login ") + message;
    for (const auto& f : fields) line += " " + f;
    testserver::Step step;
    std::string error;
    EXPECT_TRUE(testserver::parseLine(line, step, error)) << error;
    const uint16_t ports[testserver::kRoleCount] = {};
    return testserver::buildRecord(*step.message, step.fields, ports);
}

void fillIdentity(CClientNetIO& c) {
    std::strcpy(c.account, "hero");
    for (int i = 0; i < 16; ++i) c.passwordDigest[i] = static_cast<uint8_t>(0xA0 + i);
    c.version = 0x01020304;
    c.mpidSM = rvMPID(0x11223344, 0x55667788);
    c.ticket = 0xCAFEBABE;
}
const char* kDigest = "digest=\"\\xA0\\xA1\\xA2\\xA3\\xA4\\xA5\\xA6\\xA7\\xA8\\xA9\\xAA\\xAB\\xAC\\xAD\\xAE\\xAF\"";

TEST_F(ClientNet, TheThreeHandshakesAreByteForByteAsTheServerReadsThem) {
    start(true);
    fillIdentity(client_);
    // No select screen has logged in and no world holds a user: the login
    // id and the player are zero even on the world screen.
    screenState() = kScreenWorld;

    EXPECT_EQ(connectAndReadHandshake(kConnectLogin, Role::Login),
              expected("LOGIN_HANDSHAKE", {"account=\"hero\"", kDigest, "version=0x01020304"}));
    EXPECT_EQ(connectAndReadHandshake(kConnectSelect, Role::Select),
              expected("SELECT_HANDSHAKE", {"account=\"hero\"", kDigest, "sm_key=0x11223344", "sm_index=0x55667788",
                                            "ticket=0xCAFEBABE"}));
    EXPECT_EQ(connectAndReadHandshake(kConnectGame, Role::Game),
              expected("GAME_HANDSHAKE", {"account=\"hero\"", kDigest, "sm_key=0x11223344", "sm_index=0x55667788",
                                          "ticket=0xCAFEBABE"}));
    EXPECT_EQ(client_.currentKind(), kServerGame);
    EXPECT_EQ(client_.previousKind(), kServerSelect);

    // Outside the world the game handshake carries no player.
    screenState() = kScreenSelect;
    EXPECT_EQ(connectAndReadHandshake(kConnectGame, Role::Game),
              expected("GAME_HANDSHAKE", {"account=\"hero\"", kDigest, "sm_key=0x11223344", "sm_index=0x55667788",
                                          "ticket=0xCAFEBABE"}));
}

TEST_F(ClientNet, ScrambledSendsUseSequencesZeroAndOne) {
    start(true);
    connectAndReadHandshake(kConnectGame, Role::Game);  // the handshake is sequence 0
    const uint8_t bye[2] = {0xF0, 0x02};
    ASSERT_TRUE(client_.Send(bye, 2));
    auto got = nextFrom(Role::Game);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->sequence, 1u);
    EXPECT_EQ(got->record, std::vector<uint8_t>(bye, bye + 2));
    EXPECT_TRUE(got->seed & 0x2200) << "the client's seeds are marked";
    EXPECT_EQ(got->wire.size(), 4u) << "seed and the scrambled record";
    EXPECT_EQ(client_.GetConnection()->_nSendSeq, 2u);
}

TEST_F(ClientNet, AFailedSendEndDoesNotAdvanceTheSequence) {
    start(true);
    // A game server that accepts and never reads: the socket fills up and,
    // with no time to wait for room, a send fails at its end.
    const platform::SocketHandle listener = platform::socketTcp();
    uint16_t port = 0;
    ASSERT_TRUE(platform::socketBind(listener, 0x7F000001u, 0));
    ASSERT_TRUE(platform::socketListen(listener, 4));
    platform::socketLocalAddress(listener, nullptr, &port);
    client_.gamePort = port;
    ASSERT_TRUE(client_.ConnectToServer(kConnectGame, 0));
    ASSERT_GT(platform::socketPoll(listener, platform::kPollRead, 5000000), 0);
    const platform::SocketHandle peer = platform::socketAccept(listener);
    ASSERT_NE(peer, platform::kInvalidSocket);
    // Connected: the handshake went out.
    ASSERT_TRUE(pollUntil([&] {
        const NetInfo* connection = client_.GetConnection();
        return connection != nullptr && connection->_nSendSeq == 1;
    }));
    NetInfo* record = client_.GetConnection();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->_nSendSeq, 1u);
    static_cast<vexel::netio::NetTCPNBlock*>(client_.transport())->setSendWaitMs(0);

    std::vector<uint8_t> big(16000, 0x5A);
    big[0] = 0xF0;
    big[1] = 0x02;
    uint32_t accepted = 0;
    while (accepted < 100000 && client_.Send(big.data(), static_cast<uint32_t>(big.size()))) ++accepted;
    ASSERT_GT(accepted, 0u);
    ASSERT_LT(accepted, 100000u) << "the socket never filled";
    // Every send but the last, whose end failed and closed the connection.
    EXPECT_EQ(record->_nSendSeq, accepted) << "1 for the handshake, then accepted - 1";
    EXPECT_NE(record->_nState.load(), vexel::netio::NETSTATE_CONNECTED);
    platform::socketClose(peer);
    platform::socketClose(listener);
}

TEST_F(ClientNet, KeyedAndUnkeyedMessagesReachTheirHandlerIntact) {
    start(true);
    connectAndReadHandshake(kConnectGame, Role::Game);
    const std::vector<uint8_t> payload = {0, 'h', 'i', 0, 0xFF, 0x00, 0x80};
    const std::vector<uint8_t> fragment = luaFragment(payload);
    const uint32_t size = static_cast<uint32_t>(fragment.size());
    ASSERT_TRUE(server_->sendRecord(Role::Game, fragment.data(), size));                   // keyed, sequence 0
    ASSERT_TRUE(server_->sendRecord(Role::Game, fragment.data(), size, uint16_t{0x0401}));  // unkeyed
    ASSERT_TRUE(server_->sendRecord(Role::Game, fragment.data(), size));                   // keyed, sequence 1
    ASSERT_TRUE(pollUntil([&] { return received().size() >= 3 * payload.size(); }));
    EXPECT_EQ(received(), repeated(payload, 3));
    EXPECT_EQ(client_.GetConnection()->_nRecvSeq, 2u) << "only keyed messages advance the sequence";
}

TEST_F(ClientNet, AMessageOnThePreviousConnectionUsesThatConnectionsRecord) {
    start(true);
    connectAndReadHandshake(kConnectLogin, Role::Login);
    const std::vector<uint8_t> payload = {1, 2, 3, 4, 5, 6};
    const std::vector<uint8_t> fragment = luaFragment(payload);
    const uint32_t size = static_cast<uint32_t>(fragment.size());
    ASSERT_TRUE(server_->sendRecord(Role::Login, fragment.data(), size));
    ASSERT_TRUE(pollUntil([&] { return received().size() >= payload.size(); }));
    const rvMPID login = client_.currentConnection();

    connectAndReadHandshake(kConnectSelect, Role::Select);
    ASSERT_EQ(client_.previousConnection(), login);
    // The login connection's sequence is 1, the select connection's 0: only
    // the login record's sequence gives the message back.
    ASSERT_TRUE(server_->sendRecord(Role::Login, fragment.data(), size));
    ASSERT_TRUE(pollUntil([&] { return received().size() >= 2 * payload.size(); }));
    EXPECT_EQ(received(), repeated(payload, 2));
    EXPECT_EQ(client_.GetPreviousConnection()->_nRecvSeq, 2u);
    EXPECT_EQ(client_.GetConnection()->_nRecvSeq, 0u);
}

TEST_F(ClientNet, WithAllSwitchesOffTheWireCarriesTheRecords) {
    start(false);
    fillIdentity(client_);
    const auto handshake = connectAndReadHandshake(kConnectLogin, Role::Login);
    const auto logged = server_->log();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back().wire, handshake);
    EXPECT_EQ(logged.back().wire, expected("LOGIN_HANDSHAKE", {"account=\"hero\"", kDigest, "version=0x01020304"}));
    const std::vector<uint8_t> fragment = luaFragment({9});
    ASSERT_TRUE(server_->sendRecord(Role::Login, fragment.data(), static_cast<uint32_t>(fragment.size())));
    ASSERT_TRUE(pollUntil([&] { return !received().empty(); }));
    EXPECT_EQ(received(), std::vector<uint8_t>{9});
}

TEST_F(ClientNet, ShortPayloadsAreDroppedBeforeDispatch) {
    for (bool scramble : {true, false}) {
        SCOPED_TRACE(scramble ? "scrambled" : "plain");
        start(scramble);
        connectAndReadHandshake(kConnectGame, Role::Game);
        platform::DebugOutputCapture log;
        // Scrambled: a seed and less than a message id; plain: less than an id.
        const std::vector<std::vector<uint8_t>> shorts =
            scramble ? std::vector<std::vector<uint8_t>>{{0x01, 0x20}, {0x01, 0x20, 0xE4}}
                     : std::vector<std::vector<uint8_t>>{{0xE4}};
        for (const auto& p : shorts) ASSERT_TRUE(server_->sendRaw(Role::Game, p.data(), static_cast<uint32_t>(p.size())));
        // The shortest whole message, the id alone: it reaches its consumer,
        // which refuses a record that short.
        const uint8_t bare[] = {kLuaMsgId & 0xFF, kLuaMsgId >> 8};
        const std::string refusal = "[CQuestManage::onA2CLuaMsg]: pack length error!";
        ASSERT_TRUE(server_->sendRecord(Role::Game, bare, sizeof bare));
        ASSERT_TRUE(pollUntil([&] { return log.text().find(refusal) != std::string::npos; })) << log.text();
        size_t lines = 0;
        for (size_t at = log.text().find("[CClientNetIO_M::Poll]"); at != std::string::npos;
             at = log.text().find("[CClientNetIO_M::Poll]", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, shorts.size()) << log.text();
        EXPECT_NE(log.text().find(scramble ? "a scrambled message of 3 bytes is dropped."
                                           : "a message of 1 bytes is dropped."),
                  std::string::npos)
            << log.text();
        client_.Disconnect();
    }
}

TEST_F(ClientNet, SendNeedsInitAndAConnection) {
    const uint8_t bye[2] = {0xF0, 0x02};
    EXPECT_FALSE(client_.Send(bye, 2)) << "before Init";
    start(true);
    EXPECT_FALSE(client_.Send(bye, 2)) << "without a connection";
    EXPECT_EQ(client_.GetConnection(), nullptr);
    // Before the connection is made a scrambled send refuses.
    ASSERT_TRUE(client_.ConnectToServer(kConnectLogin, 0));
    NetInfo* record = client_.GetConnection();
    ASSERT_NE(record, nullptr);
    if (record->_nState.load() == vexel::netio::NETSTATE_CONNECTING) {
        EXPECT_FALSE(client_.Send(bye, 2));
    }
}

TEST_F(ClientNet, AConnectEventForThePreviousConnectionSendsNoHandshake) {
    start(true);
    fillIdentity(client_);
    ASSERT_TRUE(client_.ConnectToServer(kConnectLogin, 0));
    const rvMPID login = client_.currentConnection();
    ASSERT_TRUE(client_.ConnectToServer(kConnectSelect, 0));  // login is previous before it is made
    // The login connection is made: its connect event went to the client in
    // the same poll that saw it (the poll reads the connections, then hands
    // on what it queued).
    ASSERT_TRUE(pollUntil([&] {
        const NetInfo* previous = client_.GetPreviousConnection();
        return client_.previousConnection() == login && previous != nullptr &&
               previous->_nState.load() != vexel::netio::NETSTATE_CONNECTING;
    }));
    client_.ClosePrevious();
    // What the login role saw: the connection and its close, nothing between.
    auto first = nextFrom(Role::Login);
    auto second = nextFrom(Role::Login);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->event && first->eventType == 1);
    EXPECT_TRUE(second->event && second->eventType != 1) << "a record came before the close";
    auto select = nextFrom(Role::Select);
    ASSERT_TRUE(select && select->event);
    auto handshake = nextFrom(Role::Select);
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->record.size(), kSelectHandshakeSize);
}

TEST_F(ClientNet, ConnectingToAHostThatDoesNotResolveKeepsTheConnection) {
    start(true);
    client_.loginHost = "no such host!";
    platform::DebugOutputCapture log;
    EXPECT_FALSE(client_.ConnectToServer(kConnectLogin, 0));
    EXPECT_EQ(client_.currentConnection(), rvMPID{});
    EXPECT_NE(log.text().find("[CClientNetIO_M::ConnectToServer]can not resolve url: no such host!."),
              std::string::npos)
        << log.text();
}

// The program run as a process: its output read on a thread of its own
// while the client is polled here.
class ServerProcess {
public:
    explicit ServerProcess(const std::string& scenario) {
        const std::string command = std::string("'") + FERRO_TESTSERVER + "' '" + FERRO_SCENARIOS + "/" + scenario +
                                    "' 2>&1";
        pipe_ = popen(command.c_str(), "r");
        if (pipe_ != nullptr) reader_ = std::thread([this] { read(); });
    }
    ~ServerProcess() { finish(); }
    bool started() const { return pipe_ != nullptr; }
    bool has(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& l : lines_) {
            if (l == line) return true;
        }
        return false;
    }
    std::string output() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string all;
        for (const auto& l : lines_) all += l + "\n";
        return all;
    }
    uint16_t port(const char* role) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string prefix = std::string(role) + " 127.0.0.1:";
        for (const auto& l : lines_) {
            if (l.rfind(prefix, 0) == 0) return static_cast<uint16_t>(std::stoi(l.substr(prefix.size())));
        }
        return 0;
    }
    // The exit status once the program has ended.
    int finish() {
        if (pipe_ == nullptr) return status_;
        if (reader_.joinable()) reader_.join();
        const int raw = pclose(pipe_);
        pipe_ = nullptr;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return status_;
    }

private:
    void read() {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe_) != nullptr) {
            std::string line(buffer);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        }
    }
    FILE* pipe_ = nullptr;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    int status_ = -1;
};

TEST_F(ClientNet, TheTestServerProgramPlaysItsScenarioAgainstTheClient) {
    ASSERT_TRUE(client_.Init("127.0.0.1"));
    for (uint32_t kind = 1; kind <= 3; ++kind) client_.setScrambling(kind, true);
    fillIdentity(client_);
    for (const bool sameIdentity : {true, false}) {
        SCOPED_TRACE(sameIdentity ? "matching client" : "another account");
        if (!sameIdentity) std::strcpy(client_.account, "other");
        ServerProcess server("handshakes.scn");
        ASSERT_TRUE(server.started());
        const auto waitFor = [&](const std::function<bool()>& done) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < deadline) {
                client_.Poll();
                if (done()) return true;
                std::this_thread::yield();
            }
            return false;
        };
        ASSERT_TRUE(waitFor([&] { return server.port("game") != 0; })) << server.output();
        client_.loginHost = client_.selectHost = client_.gameHost = "127.0.0.1";
        client_.loginPort = server.port("login");
        client_.selectPort = server.port("select");
        client_.gamePort = server.port("game");
        ASSERT_TRUE(client_.ConnectToServer(kConnectLogin, 0));
        if (!sameIdentity) {
            EXPECT_TRUE(waitFor([&] { return server.has("done") || server.output().find("FAIL") != std::string::npos; }));
            EXPECT_EQ(server.finish(), 1);
            EXPECT_NE(server.output().find("LOGIN_HANDSHAKE differs:\naccount = \"other\", expected \"hero\""),
                      std::string::npos)
                << server.output();
            client_.Disconnect();
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return server.has("mark login-done"); })) << server.output();
        ASSERT_TRUE(client_.ConnectToServer(kConnectSelect, 0));
        ASSERT_TRUE(waitFor([&] { return server.has("mark select-done"); })) << server.output();
        ASSERT_TRUE(client_.ConnectToServer(kConnectGame, 0));
        const rvMPID game = client_.currentConnection();
        // The game role sends a seed alone (dropped) and closes: the close
        // reaches the client as an event of the current connection.
        ASSERT_NE(game, rvMPID{});
        ASSERT_TRUE(waitFor([&] { return client_.currentConnection() == rvMPID{}; })) << server.output();
        EXPECT_EQ(server.finish(), 0) << server.output();
        EXPECT_TRUE(server.has("done"));
        client_.ClosePrevious();
    }
}

// The client's keep-alive comes every 30 seconds whatever a scenario does:
// an expect sets it aside, unless the keep-alive is the record expected,
// and any other record in the way still fails the step.
TEST_F(ClientNet, AnExpectSetsKeepAlivesAsideUnlessItExpectsOne) {
    start(true);
    connectAndReadHandshake(kConnectGame, Role::Game);
    const std::vector<uint8_t> keepAlive = expected("KEEP_ALIVE", {"key=0x01020304"});
    const std::vector<uint8_t> trade = expected("TRADE_ASK", {"id_key=21"});
    const std::vector<uint8_t> team = expected("TEAM_JOIN_ASK", {"id_key=21"});
    // Sends the records and waits until the server has them all. A
    // keep-alive hands over its key as the client's own does: the records
    // after it go out keyed with it.
    auto sendAll = [&](const std::vector<std::vector<uint8_t>>& records) {
        const size_t before = server_->log().size();
        for (const auto& record : records) {
            ASSERT_TRUE(client_.Send(record.data(), static_cast<uint32_t>(record.size())));
            if (record == keepAlive) client_.GetConnection()->_nSendKey = 0x01020304;
        }
        ASSERT_TRUE(pollUntil([&] { return server_->log().size() == before + records.size(); }));
    };
    auto play = [&](const std::string& text) {
        testserver::Scenario scenario;
        std::string error;
        EXPECT_TRUE(testserver::parseScenario(text, "keepalive.scn", scenario, error)) << error;
        return server_->run(scenario);
    };
    sendAll({keepAlive, keepAlive, trade});
    EXPECT_TRUE(play("expect game TRADE_ASK id_key=21 id_index=0\nmark asked\n")) << server_->failure();
    EXPECT_EQ(server_->marks(), std::vector<std::string>{"asked"});

    sendAll({keepAlive});
    EXPECT_TRUE(play("expect game KEEP_ALIVE key=0x01020304\n")) << server_->failure();

    sendAll({keepAlive, team});
    EXPECT_FALSE(play("expect game TRADE_ASK id_key=21\n"));
    EXPECT_NE(server_->failure().find("keepalive.scn:1: TRADE_ASK differs:\nid 86, expected 172"), std::string::npos)
        << server_->failure();
}

}  // namespace

