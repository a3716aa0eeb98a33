// The game server's login reply with the world's records right behind it,
// in one burst longer than the client's reads: the world entry polls the
// client again while the poll that handed it the reply is still handing
// out what it took, and every record behind the reply must still reach the
// world once, whole and in arrival order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/world/SocialFixture.h"
#include "netio/NetTCP.h"

namespace ferro::test {
namespace {

class LoginBurst : public SocialFixture {
protected:
    bool entersWorld() const override { return false; }
};

// 300 players come into view behind the reply; every thirtieth says a
// numbered line as he comes. The chat log must show the lines in their
// order, and each its bubble, which a speaker not yet in view would not
// get: a line handed out before its speaker's appearance shows as a
// missing bubble, a lost or torn record as a missing player or line.
TEST_P(LoginBurst, EveryRecordBehindTheLoginReplyArrivesOnceInOrder) {
    connectGame();
    ASSERT_FALSE(HasFatalFailure());
    constexpr uint32_t kPlayers = 300;
    std::vector<std::vector<uint8_t>> burst = {
        record("WORLD_LOGIN id_key=5 id_index=9 dbid=1005 kind=0 name=\"Ann\" map=7 grid_x=3 grid_y=4 "
               "switches=\"\\x68\"")};
    std::vector<std::string> lines, bubbled;
    for (uint32_t i = 1; i <= kPlayers; ++i) {
        const std::string name = "P" + std::to_string(i);
        const std::string key = std::to_string(100 + i);
        const std::string x = std::to_string(1 + i % 14), y = std::to_string(1 + i / 14 % 6);
        burst.push_back(record("OTHER_APPEAR id_key=" + key + " dbid=" + std::to_string(10000 + i) + " name=\"" +
                               name + "\" level=9 grid_x=" + x + " grid_y=" + y + " dest_x=" + x + " dest_y=" + y));
        if (i % 30 != 0) continue;
        const std::string text = "line " + std::to_string(i / 30);
        burst.push_back(record("PLAYER_CHAT channel=0 speaker_key=" + key + " name=\"" + name + "\" length=" +
                               std::to_string(text.size()) + " tail=\"" + text + "\""));
        lines.push_back("say " + name + "(" + name + "): " + text);
        bubbled.push_back(name + "|" + text);
    }
    size_t bytes = 0;
    for (const std::vector<uint8_t>& r : burst) bytes += r.size() + 4;  // each behind its frame header
    ASSERT_GT(bytes, 3 * size_t{vexel::netio::kMaxReadSize});
    // All of it is on its way before the client's first poll after it.
    for (const std::vector<uint8_t>& r : burst) sendBytes(testserver::Role::Game, r);
    ASSERT_FALSE(HasFatalFailure());

    const auto inView = [&] {
        uint32_t found = 0;
        for (uint32_t i = 1; i <= kPlayers; ++i) found += player(100 + i) != nullptr ? 1 : 0;
        return found;
    };
    EXPECT_TRUE(pollUntil([&] {
        return world().GetUser() != nullptr && world().m_bLevelLoaded && inView() == kPlayers &&
               chatLines().size() >= lines.size();
    }));
    EXPECT_EQ(inView(), kPlayers);
    EXPECT_EQ(world().m_mapPlayers.size(), kPlayers + 1);  // and the user
    EXPECT_EQ(chatLines(), lines);
    std::vector<std::string> shown = bubbles();
    std::sort(shown.begin(), shown.end());
    std::sort(bubbled.begin(), bubbled.end());
    EXPECT_EQ(shown, bubbled);
    const CClientCharBase* last = player(100 + kPlayers);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->getName(), "P" + std::to_string(kPlayers));
    EXPECT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{32, 0}));  // map loaded
}

INSTANTIATE_TEST_SUITE_P(Headless, LoginBurst, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
