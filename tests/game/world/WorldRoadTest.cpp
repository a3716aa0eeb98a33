// The sample scenario of the characters around the player, played by the
// protocol test server on a thread of its own while the client is polled
// here: two players come into view, the user's request to join the fight
// reaches the server, one player walks off and the other leaves and fades.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "game/net/ClientNetIO.h"
#include "game/characters/ClientCharBase.h"
#include "game/world/Game.h"
#include "game/world/PopulationFixture.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

class WorldRoad : public PopulationFixture {};

TEST_P(WorldRoad, PlayersComeWalkAndLeaveAndTheUsersRequestReachesTheServer) {
    std::atomic<bool> played{false}, passed{false};
    std::thread runner;
    playSample("population.scn", runner, played, passed);
    ASSERT_FALSE(HasFatalFailure());
    CGame& w = world();
    const bool entered = waitForClient([&] { return w.GetUser() != nullptr && w.m_bLevelLoaded; });
    const bool inView = entered && waitForClient([&] { return player(21) != nullptr && player(22) != nullptr; });
    if (inView) {
        EXPECT_EQ(player(21)->getName(), "Bo");
        EXPECT_EQ(player(21)->getGuildName(), "Owls");
        EXPECT_EQ(player(22)->getState(), 6);
        EXPECT_TRUE(w.joinFight(player(22)));
        EXPECT_TRUE(waitForClient([&] { return player(21)->isMoving(); }));
        const float before = player(21)->getPosition()[0];
        w.Update(0, 0.1f);
        EXPECT_GT(player(21)->getPosition()[0], before);
        EXPECT_TRUE(waitForClient([&] { return player(22) == nullptr; }));
        EXPECT_EQ(w.m_listFadeOut.size(), 1u);
        w.Update(0, 0.4f);
        EXPECT_TRUE(w.m_listFadeOut.empty());
    }
    if (!waitForClient([&] { return played.load(); })) server_->closeRole(testserver::Role::Game);
    runner.join();
    ASSERT_TRUE(entered && inView);
    EXPECT_TRUE(passed) << server_->failure();
    EXPECT_EQ(server_->marks().back(), "cy-gone");
}

INSTANTIATE_TEST_SUITE_P(Headless, WorldRoad, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
