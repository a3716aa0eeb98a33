// World entry through the protocol test server: the login reply (full entry
// and re-entry, the team slot table, short records, first entry), the level
// load behind the loading screen on a fixture level the case writes, and
// the map-loaded notice the server receives.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "basic/media/BGMusic.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientTeam.h"
#include "game/data/MobLevelRes.h"
#include "game/data/PlayerData.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/hud/Loading.h"
#include "game/world/Game.h"
#include "game/world/LevelEnvironment.h"
#include "game/world/WorldFixture.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "kernel/runtime/Time.h"
#include "netio/Wire.h"
#include "platform/MediaFake.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

class WorldEntry : public WorldFixture {
protected:
    // The application's view draws on the screen's device, so the frames
    // the loading screen draws are counted by that device.
    void SetUp() override {
        WorldFixture::SetUp();
        if (HasFatalFailure()) return;
        theView().attach(view->getDevice(), nullptr);
    }
    void TearDown() override {
        theView().attach(nullptr, nullptr);
        WorldFixture::TearDown();
    }
};

TEST_P(WorldEntry, FullEntryCreatesTheUserAndReentryKeepsIt) {
    connectGame();
    ScopedLogCapture log;
    const uint64_t before = l3Kernel_GetTimeMs() / 1000;
    send("send game WORLD_LOGIN id_key=5 id_index=9 kind=0 name=\"Ann\" map=7 grid_x=3 grid_y=4 key=0xA1B2C3D4 "
         "first_deadline=100 second_deadline=200 level=12 dbid=4242 reputation=0xFFFFFFE2 "
         "switches=\"\\x05\\x00\\x00\\x00\\x02\"");
    ASSERT_TRUE(pollUntil([&] { return world().GetUser() != nullptr && world().m_bLevelLoaded; }));
    CClientCharUser* user = world().GetUser();
    EXPECT_EQ(screenState(), kScreenWorld);
    EXPECT_EQ(user->getName(), "Ann");
    EXPECT_EQ(user->MPID(), rvMPID(5, 9));
    EXPECT_EQ(user->Level(), 12);
    EXPECT_EQ(user->DBID(), 4242);
    EXPECT_EQ(user->getReputation(), -30);
    EXPECT_EQ(user->getSwitches(), 0x0000000200000005u);
    EXPECT_EQ(user->GetGridX(), 3);
    EXPECT_EQ(user->GetGridZ(), 4);
    EXPECT_EQ(user->getLevelGrid(), &world().m_Level);
    EXPECT_EQ(world().m_mapPlayers.at(rvMPID(5, 9)), user);
    EXPECT_EQ(world().getMapID(), kMap);
    EXPECT_EQ(world().getLevelID(), kMap);
    EXPECT_EQ(world().m_strLevelName, "Fixture");
    EXPECT_EQ(world().m_Level.getGridWidth(), 32);
    EXPECT_EQ(world().getWorldRoot()->getChildCount(), 3u);
    EXPECT_EQ(CClientNetIO_M::GetInstance().serverKey, 0xA1B2C3D4u);
    EXPECT_EQ(user->getFirstDeadline() - user->getSecondDeadline(), -100);
    EXPECT_GE(user->getFirstDeadline(), static_cast<int64_t>(before + 100));
    // The equipment dialog keeps the player record every later reader reads.
    const tarrow::PlayerData* data = CDlgEquip::GetInstance()->getPlayerData();
    EXPECT_EQ(std::string(data->sName), "Ann");
    EXPECT_EQ(data->nDBID.get(), 4242);
    EXPECT_EQ(data->Level.get(), 12);
    EXPECT_EQ(data->nReputation.get(), -30);
    EXPECT_EQ(data->switchWord1.get(), 5u);
    EXPECT_EQ(data->switchWord2.get(), 2u);
    EXPECT_EQ(data->gridX.get(), 3);
    EXPECT_FALSE(CLoading::IsShow());
    EXPECT_EQ(log.count("[CGame::LoadLevel] load .lvl being (7)"), 1);
    EXPECT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{32, 0}));

    // Another player comes into view; a re-entry deletes it and keeps the user.
    auto* other = new CClientCharPlayer(0);
    world().m_mapPlayers[rvMPID(77, 0)] = other;
    const int32_t framesBefore = framesPresented();
    ASSERT_GE(framesBefore, 0);
    send("send game WORLD_LOGIN id_key=6 id_index=1 kind=5 name=\"Zed\" map=7 grid_x=8 grid_y=2");
    ASSERT_TRUE(pollUntil([&] { return world().GetUser() && world().GetUser()->GetGridX() == 8; }));
    // The loading screen still ran: 5, 10 and 100 stopped at 99, one frame
    // each, and closed.
    EXPECT_EQ(CLoading::GetInstance()->getProgress(), CLoading::kMaxProgress);
    EXPECT_EQ(framesPresented() - framesBefore, 3);
    EXPECT_FALSE(CLoading::IsShow());
    EXPECT_EQ(world().GetUser(), user);
    EXPECT_EQ(user->getName(), "Ann");
    EXPECT_EQ(user->MPID(), rvMPID(6, 1));
    ASSERT_EQ(world().m_mapPlayers.size(), 1u);
    EXPECT_EQ(world().m_mapPlayers.begin()->second, user);
    // The loaded map is only attached again.
    EXPECT_EQ(log.count("[CGame::LoadLevel] load .lvl being"), 1);
    EXPECT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{32, 0}));
}

TEST_P(WorldEntry, TheTeamSlotMustLieInTheTeam) {
    struct Case {
        int kind;
        int slot;
        int expected;  // -1: joins no slot
    };
    const Case cases[] = {{0, 0, 1}, {0, 3, 4}, {0, 4, -1}, {5, 0, 0}, {5, 4, 4}, {5, 5, -1}};
    for (const Case& c : cases) {
        ASSERT_EQ(consume(loginReply("kind=0 map=7")), 0);  // a user to keep, in no team
        ASSERT_EQ(world().GetUser()->GetTeam(), nullptr);
        ScopedLogCapture log;
        ASSERT_EQ(consume(loginReply("map=7 team_key=3 team_name=\"Wolves\" kind=" + std::to_string(c.kind) +
                                     " team_slot=" + std::to_string(c.slot))),
                  0);
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.slot));
        CClientCharUser* user = world().GetUser();
        CClientTeam* team = world().FindTeam(rvMPID(3, 0));
        if (c.expected < 0) {
            EXPECT_EQ(team, nullptr);
            EXPECT_EQ(user->GetTeam(), nullptr);
            EXPECT_EQ(log.count("is outside the team"), 1);
            continue;
        }
        ASSERT_NE(team, nullptr);
        EXPECT_EQ(user->GetTeam(), team);
        // The user alone, in its place.
        for (int32_t i = 0; i < CClientTeam::kSlots; ++i)
            EXPECT_EQ(team->getMember(i), i == c.expected ? user->MPID() : rvMPID()) << i;
        // Only the re-entry reads the team name, within its 21 bytes.
        EXPECT_STREQ(team->getName(), c.kind == 5 ? "Wolves" : "");
    }
}

TEST_P(WorldEntry, AShortReplyChangesNothingAndAFirstEntryIsAnnounced) {
    std::vector<uint8_t> reply = loginReply("kind=0 map=7 entered=0");
    reply.pop_back();
    ScopedLogCapture log;
    EXPECT_EQ(consume(reply), -1);
    EXPECT_EQ(world().GetUser(), nullptr);
    EXPECT_NE(screenState(), kScreenWorld);
    EXPECT_EQ(log.count("a login reply of 380 bytes is refused"), 1);

    auto& events = vexel::kernel::ScriptEventMgr::getInstance();
    // Offset 229 of the player record = 0: a character that never entered.
    // Its tutor and its introduction film wait; the film plays when the
    // load ends and the flag is taken.
    ASSERT_EQ(consume(loginReply("kind=0 map=7 entered=0")), 0);
    events.dispatchCustomEvents();
    ASSERT_NE(world().GetUser(), nullptr);
    EXPECT_TRUE(world().GetUser()->isTutorPending());
    EXPECT_FALSE(world().GetUser()->isIntroPending());
    EXPECT_EQ(recorded().firstEntryEvents, 1);
    // A re-entry and a known character are no first entry.
    world().GetUser()->setTutorPending(false);
    ASSERT_EQ(consume(loginReply("kind=5 map=7 entered=0")), 0);
    ASSERT_EQ(consume(loginReply("kind=0 map=7 entered=1")), 0);
    events.dispatchCustomEvents();
    EXPECT_FALSE(world().GetUser()->isTutorPending());
    EXPECT_EQ(recorded().firstEntryEvents, 1);
}

TEST_P(WorldEntry, LoadingAdvancesPerFiveHundredBytesAndStopsAt99) {
    CGame& game = world();
    game.BeginLoading(kMap);
    ASSERT_TRUE(CLoading::IsShow());
    CLoading* loading = CLoading::GetInstance();
    EXPECT_EQ(loading->getProgress(), 0);
    const int32_t framesBefore = framesPresented();
    ASSERT_GE(framesBefore, 0);
    CGame::OnLevelLoadProgress(&game, 400);
    EXPECT_EQ(loading->getProgress(), 0);
    EXPECT_EQ(game.m_nLoadProgress, 400);
    CGame::OnLevelLoadProgress(&game, 800);  // 1200 counted: two steps
    EXPECT_EQ(loading->getProgress(), 2);
    EXPECT_EQ(game.m_nLoadProgress, 0);
    EXPECT_EQ(framesPresented(), framesBefore + 1);  // one frame per advance
    CGame::OnLevelLoadProgress(&game, 1200);
    EXPECT_EQ(loading->getProgress(), 4);
    CGame::OnLevelLoadProgress(&game, 0xFFFFFFFFu);  // a huge count stops at the cap
    EXPECT_EQ(loading->getProgress(), CLoading::kMaxProgress);
    // A second begin while shown changes nothing.
    game.BeginLoading(kMap);
    EXPECT_EQ(loading->getProgress(), CLoading::kMaxProgress);
    game.EndLoading();
    EXPECT_FALSE(CLoading::IsShow());
    EXPECT_TRUE(game.m_bLevelLoaded);
}

TEST_P(WorldEntry, LevelLoadingReportsTheSceneBytesAndRefusesUnknownMaps) {
    CGame& game = world();
    game.CreateSceneRoots();
    game.BeginLoading(kMap);
    ScopedLogCapture log;
    game.LoadLevel(kMap);
    // 5 + 15 + 40 + 20 + 10 of the steps, plus one for each 501 scene bytes.
    EXPECT_EQ(CLoading::GetInstance()->getProgress(), 93);
    EXPECT_EQ(game.getWorldRoot()->getChildCount(), 3u);
    ASSERT_NE(game.getLevelEnv()->config(), nullptr);
    EXPECT_FLOAT_EQ(game.getLevelEnv()->config()->getVFFar(), 321.0f);

    // The loaded map again: nothing is read, the view distance comes back.
    theView().getCamera().setPerspective(0.5f, 1.0f, 0.1f, 10.0f);
    game.LoadLevel(kMap);
    EXPECT_EQ(log.count("load .lvl being"), 1);
    EXPECT_FLOAT_EQ(theView().getCamera().getFar(), 321.0f);
    // A map without a level record logs and keeps what is loaded.
    game.LoadLevel(99);
    EXPECT_EQ(log.count("[CGame::LoadLevle] load 99 failed..."), 1);
    EXPECT_EQ(game.getMapID(), 99);
    EXPECT_EQ(game.getLevelID(), 0);
    EXPECT_EQ(game.getWorldRoot()->getChildCount(), 3u);
    game.EndLoading();
}

TEST_P(WorldEntry, TheSampleTownLoadsWithItsLitObjectsFogAndMusic) {
    const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
    const auto overwrite = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(site / "config" / "level.xml", host_.path() / "config" / "level.xml", overwrite);
    std::filesystem::copy(site / "level" / "town", host_.path() / "level" / "town",
                          overwrite | std::filesystem::copy_options::recursive);
    g_LevelRes = CLevelRes();
    // The sound layer on a recording media back end, without its thread.
    platform::media::FakeMediaBackend media;
    platform::media::setBackendForTesting(&media);
    using vexel::engine::BGMusic;
    BGMusic* music = BGMusic::getInstance();
    struct Restore {
        BGMusic* music;
        bool silent;
        ~Restore() {
            theView().musicOn = false;
            music->setSilent(true);
            music->setSilent(silent);
            music->setThreaded(true);
            vexel::kernel::LockGuard lock(*music);
            music->playList.clear();
            music->messages.clear();
            music->currentTrack.clear();
            platform::media::setBackendForTesting(nullptr);
        }
    } restore{music, music->isSilent()};
    music->setSilent(false);
    music->setThreaded(false);
    theView().musicOn = true;

    CGame& game = world();
    game.CreateSceneRoots();
    game.LoadLevel(2);
    EXPECT_EQ(game.getLevelID(), 2);
    EXPECT_EQ(game.m_Level.getGridWidth(), 128);
    EXPECT_EQ(game.getWorldRoot()->getChildCount(), 3u);
    vexel::engine::Nlevelconfig* config = game.getLevelEnv()->config();
    ASSERT_NE(config, nullptr);
    EXPECT_FLOAT_EQ(config->getFogColor()[2], 0.8f);
    EXPECT_FLOAT_EQ(config->getVFFar(), 150.0f);
    // Entering the town hands its music list to the sound layer.
    const std::vector<std::string> townMusic = {"/data/sound/music_town.wav"};
    EXPECT_EQ(config->getMusicList(), townMusic);
    {
        vexel::kernel::LockGuard lock(*music);
        EXPECT_EQ(music->playList, townMusic);
    }
    // A level at 0.5 light: the black lamp counts as white.
    game.getLevelEnv()->ChangeAmbient(0.5f);
    auto* lamps = dynamic_cast<vexel::engine::Group*>(game.getWorldRoot()->getChild(1));
    ASSERT_NE(lamps, nullptr);
    EXPECT_FLOAT_EQ(lamps->getChild(0)->getNodeColor()[0], 0.45f);
    EXPECT_FLOAT_EQ(lamps->getChild(1)->getNodeColor()[0], 0.5f);
}

INSTANTIATE_TEST_SUITE_P(Headless, WorldEntry, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
