// The sample scenario of another player's requests, chat and team, played
// by the protocol test server on a thread of its own while the client is
// polled here: the player's line reaches the chat log and a bubble, the
// trade request opens a box whose accepting click goes back to the server,
// and the team the player makes, with the user joining, reaches the world.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "game/world/SocialFixture.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

class SocialRoad : public SocialFixture {
protected:
    bool entersWorld() const override { return false; }
};

TEST_P(SocialRoad, AChatLineATradeAcceptedAndATeamJoined) {
    std::atomic<bool> played{false}, passed{false};
    std::thread runner;
    playSample("social.scn", runner, played, passed);
    ASSERT_FALSE(HasFatalFailure());
    CGame& w = world();
    const rvMPID ann(11, 1);
    const bool boxOpen = waitForClient([&] { return vexel::engine::CMsgBox::openCount() == 1; });
    if (boxOpen) {
        EXPECT_EQ(chatLines(), (std::vector<std::string>{"say Bo(Bo): Hello there"}));
        EXPECT_EQ(bubbles(), (std::vector<std::string>{"Bo|Hello there"}));
        EXPECT_EQ(textOf(vexel::engine::CMsgBox::openBoxes().front()), "Bo wants to trade");
        clickBox(vexel::engine::CMsgBox::openBoxes().front(), true);
        EXPECT_TRUE(waitForClient([&] {
            const CClientCharBase* user = w.GetUser();
            return user != nullptr && user->GetTeam() != nullptr;
        }));
        EXPECT_EQ(w.GetUser()->GetTeam(), player(21)->GetTeam());
        EXPECT_EQ(chatLines(), (std::vector<std::string>{"say Bo(Bo): Hello there", "you joined"}));
        EXPECT_EQ(teamPlaces(team(9)), (std::vector<rvMPID>{rvMPID(21, 0), ann, {}, {}, {}}));
    }
    if (!waitForClient([&] { return played.load(); })) server_->closeRole(testserver::Role::Game);
    runner.join();
    ASSERT_TRUE(boxOpen);
    EXPECT_TRUE(passed) << server_->failure();
    EXPECT_EQ(server_->marks().back(), "team-joined");
}

INSTANTIATE_TEST_SUITE_P(Headless, SocialRoad, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
