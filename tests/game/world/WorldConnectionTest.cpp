// Teleports (at once, after the effect's delay, during a battle, with a
// switch to a second game server, to a server that cannot be reached) and
// the reconnection after the game server drops the connection, through the
// protocol test server.
#include <gtest/gtest.h>

#include "game/battle/Battle.h"
#include "game/data/ServerEventMgr.h"
#include "game/hud/Loading.h"
#include "game/world/WorldFixture.h"
#include "kernel/LogCapture.h"
#include "tests/game/battle/ScenarioTail.h"

namespace ferro::test {
namespace {

class WorldConnection : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        if (HasFatalFailure()) return;
        vexel::kernel::ScriptEventMgr::getInstance().regCustomEventHandler(
            CGame::kScriptEventTeleported, "world connection test", [](const vexel::kernel::CustomEvent& e) {
                recorded().calls.push_back("teleported " + std::to_string(e.Data1()) + "," + std::to_string(e.Data2()));
            });
        enter();
    }
    void TearDown() override {
        CBattle::endRunning();
        CGame::keepAliveAccumulator() = 0.0f;
        vexel::kernel::ScriptEventMgr::getInstance().regCustomEventHandler(
            CGame::kScriptEventTeleported, "world connection test", vexel::kernel::CustomEventCallback{});
        WorldFixture::TearDown();
    }

    // In the world on map 7, the map-loaded notice read.
    void enter(testserver::Role role = testserver::Role::Game) {
        connectGame();
        send(std::string("send ") + testserver::roleName(role) + " WORLD_LOGIN id_key=5 kind=0 map=7 grid_x=1 grid_y=1");
        ASSERT_EQ(nextRecord(role), (std::vector<uint8_t>{32, 0}));
        ASSERT_TRUE(pollUntil([&] { return world().m_bLevelLoaded != 0; }));
    }
    void expectOn(int x, int y) {
        EXPECT_EQ(world().GetUser()->GetGridX(), x);
        EXPECT_EQ(world().GetUser()->GetGridZ(), y);
    }
    static bool hinted(const std::string& text) {
        for (const std::string& h : systemLines())
            if (h == text) return true;
        return false;
    }
};

TEST_P(WorldConnection, ATeleportMovesAtOnceOrAfterItsEffect) {
    send("send game TELEPORT map=7 grid_x=5 grid_y=6 kind=0");
    EXPECT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{32, 0}));
    expectOn(5, 6);
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    EXPECT_EQ(recorded().calls.back(), "teleported 5,6");

    // Kind 12 plays its effect and waits 1.5 s, kinds 5, 10, 13 and 15 play
    // theirs and wait one second, while pending action 1 runs. The effect
    // table is empty here: the effect asked for is the one logged missing.
    int x = 5, y = 6;
    struct Kind {
        int kind;
        float delay;
        const char* effect;
    };
    for (const Kind& k : {Kind{12, 1.5f, "chuansong01"}, Kind{5, 1.0f, "teleport"}, Kind{10, 1.0f, "teleport"},
                          Kind{13, 1.0f, "teleport"}, Kind{15, 1.0f, "teleport"}}) {
        const int kind = k.kind;
        const float delay = k.delay;
        SCOPED_TRACE(kind);
        ScopedLogCapture log;
        send("send game TELEPORT map=7 grid_x=9 grid_y=" + std::to_string(kind) + " kind=" + std::to_string(kind));
        ASSERT_TRUE(pollUntil([&] { return world().m_nPendingAction == CGame::kTeleport; }));
        EXPECT_FLOAT_EQ(world().m_fPendingDelay, delay);
        EXPECT_EQ(log.count(std::string("[CEffectRes::AddEffect]can not find ") + k.effect + "\r\n"), 1);
        EXPECT_TRUE(world().UpdatePendingAction(delay - 0.25f));
        expectOn(x, y);
        EXPECT_FALSE(world().UpdatePendingAction(0.5f));
        expectOn(9, kind);
        EXPECT_EQ(world().m_nPendingAction, CGame::kNoAction);
        EXPECT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{32, 0}));
        x = 9;
        y = kind;
    }
}

TEST_P(WorldConnection, ATeleportDuringABattleIsOnlyRecorded) {
    // The user (slot 2) loses to a monster with a death penalty: the battle
    // stays the running one through its ending pause, waiting for the
    // penalty choice.
    const std::string records = combatantRecord(2, 5, BATTLECHAR_PLAYER) + combatantRecord(15, 400, BATTLECHAR_MOB);
    send("send game BATTLE_INFO count=2 type=0 grid_x=1 grid_y=1 tail=\"" + scenarioTail(records) + "\"");
    ASSERT_TRUE(pollUntil([&] { return world().m_nPendingAction == CGame::kBattleStart; }));
    world().Update(0, 1.01f);
    ASSERT_EQ(CBattle::current(), &theBattle());
    send("send game LEAVE_BATTLE winner=2 type=0 penalty=1");
    ASSERT_TRUE(pollUntil([&] { return theBattle().penaltyWait(); }));

    send("send game TELEPORT map=7 grid_x=12 grid_y=13 house=44 kind=5");
    ASSERT_TRUE(pollUntil([&] { return world().m_bTeleportPending != 0; }));
    expectOn(1, 1);
    EXPECT_EQ(world().m_nPendingAction, CGame::kNoAction);
    EXPECT_EQ(world().m_TeleportDest.mapId, 7);
    EXPECT_EQ(world().m_TeleportDest.gridX, 12);
    EXPECT_EQ(world().m_TeleportDest.gridY, 13);
    EXPECT_EQ(world().m_dwHouseInfo, 44u);
    // The teleport answers the penalty: the battle no longer waits for it.
    EXPECT_FALSE(theBattle().penaltyWait());
    // The end of the battle's pause carries the recorded destination out.
    for (int frame = 0; frame < 100 && CBattle::current() != nullptr; ++frame) world().Update(0, 0.1f);
    ASSERT_EQ(CBattle::current(), nullptr);
    EXPECT_EQ(world().m_bTeleportPending, 0);
    expectOn(12, 13);
}

TEST_P(WorldConnection, ATeleportToAnotherServerOnlySwitchesTheConnection) {
    send("send game TELEPORT map=0 server_ip=0x7F000001 server_port=$port(game2) kind=0");
    auto connected = nextFrom(testserver::Role::Game2);
    ASSERT_TRUE(connected && connected->event);
    EXPECT_FALSE(nextRecord(testserver::Role::Game2).empty());  // the handshake
    EXPECT_EQ(CClientNetIO_M::GetInstance().gamePort, server_->port(testserver::Role::Game2));
    expectOn(1, 1);
    // The new server's login reply places the user and closes the old link.
    send("send game2 WORLD_LOGIN id_key=5 kind=5 map=7 grid_x=20 grid_y=21 key=77");
    EXPECT_EQ(nextRecord(testserver::Role::Game2), (std::vector<uint8_t>{32, 0}));
    ASSERT_TRUE(pollUntil([&] { return world().GetUser()->GetGridX() == 20; }));
    auto closed = nextFrom(testserver::Role::Game);
    ASSERT_TRUE(closed && closed->event);
    EXPECT_NE(closed->eventType, 1);
    EXPECT_EQ(CClientNetIO_M::GetInstance().serverKey, 77u);
    EXPECT_FALSE(CLoading::IsShow());
}

TEST_P(WorldConnection, AServerThatCannotBeReachedLeadsBackToLogin) {
    ScopedLogCapture log;
    // No connection can be started to the limited broadcast address.
    world().TeleportTo(0, 0, 0, 0xFFFFFFFFu, 1);
    ASSERT_EQ(boxTexts(), std::vector<std::u16string>{u"connection lost"});
    EXPECT_FALSE(CLoading::IsShow());
    // Its answer posts game event 0, which shows the login screen.
    answerOldestBox();
    ServerEventMgr::getInstance().DispachEvent();
    EXPECT_EQ(screenState(), kScreenLogin);
}

TEST_P(WorldConnection, ALostConnectionIsTriedAgainThreeTimes) {
    ScopedLogCapture log;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(server_->closeRole(testserver::Role::Game));
        ASSERT_TRUE(pollUntil([&] { return world().m_nReconnectCount == attempt; })) << attempt;
        EXPECT_TRUE(hinted("reconnect " + std::to_string(attempt) + "/3"));
        EXPECT_EQ(log.count("NetError..Attemp to reconnect to server (" + std::to_string(attempt) + "/3)"), 1);
        // The server sees the client again.
        std::optional<testserver::Received> got;
        do {
            got = nextFrom(testserver::Role::Game);
        } while (got && !(got->event && got->eventType == 1));
        ASSERT_TRUE(got);
        EXPECT_TRUE(boxTexts().empty());
    }
    EXPECT_EQ(world().m_bCanReconnect, 0);
    ASSERT_FALSE(nextRecord(testserver::Role::Game).empty());  // the last handshake
    // The fourth loss shows the box.
    ASSERT_TRUE(server_->closeRole(testserver::Role::Game));
    ASSERT_TRUE(pollUntil([&] { return !boxTexts().empty(); }));
    EXPECT_EQ(boxTexts(), std::vector<std::u16string>{u"connection lost"});
}

TEST_P(WorldConnection, ALoginReplyResetsTheCountAndAKickEndsTheRetries) {
    ASSERT_TRUE(server_->closeRole(testserver::Role::Game));
    ASSERT_TRUE(pollUntil([&] { return world().m_nReconnectCount == 1; }));
    ASSERT_FALSE(nextRecord(testserver::Role::Game).empty());  // the handshake again
    send("send game WORLD_LOGIN id_key=5 kind=5 map=7 grid_x=1 grid_y=1");
    ASSERT_TRUE(pollUntil([&] { return world().m_nReconnectCount == 0; }));
    EXPECT_TRUE(hinted("reconnected"));
    EXPECT_EQ(world().m_bCanReconnect, 1);

    send("send game WORLD_ERROR code=144");  // KICK_BYGM
    ASSERT_TRUE(pollUntil([&] { return world().m_bCanReconnect == 0; }));
    EXPECT_TRUE(hinted("kicked"));
    ASSERT_TRUE(server_->closeRole(testserver::Role::Game));
    ASSERT_TRUE(pollUntil([&] { return !boxTexts().empty(); }));
    EXPECT_EQ(world().m_nReconnectCount, 0);
}

TEST_P(WorldConnection, TheConnectStampKeysTheLinkAndTheWayBackConnectsToSelect) {
    ScopedLogCapture log;
    send("send game WORLD_CONNECT stamp=0x1234 load=7");
    ASSERT_TRUE(pollUntil([&] { return CClientNetIO_M::GetInstance().serverKey == 0x1234u; }));
    EXPECT_EQ(log.count(", Load = 7."), 1);

    send("send game WORLD_TO_SELECT select_ip=0x7F000001 select_port=$port(select) sm_key=3 sm_index=4");
    auto connected = nextFrom(testserver::Role::Select);
    ASSERT_TRUE(connected && connected->event);
    EXPECT_EQ(connected->eventType, 1);
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    EXPECT_EQ(client.selectHost, "127.0.0.1");
    EXPECT_EQ(client.selectPort, server_->port(testserver::Role::Select));
    EXPECT_EQ(client.mpidSM, rvMPID(3, 4));
}

INSTANTIATE_TEST_SUITE_P(Headless, WorldConnection, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
