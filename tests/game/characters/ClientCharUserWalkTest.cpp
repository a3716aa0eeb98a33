// The user's walk reported to the game server cell by cell (276, 277), its
// pending target and the permission checks, through the protocol test
// server, which follows the user's cell and checks that every report
// continues from the last.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "game/characters/UserFixture.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

// The tests move the user either by hand, one frame from cell to cell, or by MoveTo with repeated
// updates. The steps are gathered as direction codes, sent as reports and flushed when the walk
// stops. The test server follows the user's cell from these reports, so an empty walkFailures() at
// the end means they joined up without a gap. Pending targets and team rules are tested on the
// same walks.
class UserWalk : public UserFixture {};

struct Move {
    int32_t fromColumn, fromRow, toColumn, toRow;
};

TEST_P(UserWalk, StepReportsByFrame) {
    enterWorld();
    struct Case {
        const char* name;
        int32_t startColumn, startRow;
        // The cells walked from and to in each frame. A frame may span several cells, and the next
        // one starts where the last ended.
        std::vector<Move> frames;
        std::vector<std::string> expected;  // the records the walk's frames and its end send
        enum Setup { kNone, kFlying, kFollower, kBattle } setup = kNone;
    };
    // Five collected steps go out as a full report, and fewer wait for the end of the walk. The
    // first row has used up its five by then, so a bare MOVE_STOP closes it; shorter walks send
    // their rest with the destination instead. From (0, 0) to (4, 2) the codes 0, 1, 0, 1 mean
    // right, diagonal, right, diagonal. Steps that lead back to an earlier cell cancel out, so
    // down and up leaves just MOVE_STOP.
    const Case cases[] = {
        {"three steps in one frame, then two more",
         10, 10,
         {{10, 10, 13, 10}, {13, 10, 14, 10}, {14, 10, 15, 10}},
         {"MOVE_STEPS count=5 codes=\"\\x00\\x00\\x00\\x00\\x00\" grid_x=15 grid_y=10", "MOVE_STOP"}},
        {"a line that needs a step between its cells",
         0, 0,
         {{0, 0, 4, 2}},
         {"MOVE_STEPS count=4 codes=\"\\x00\\x01\\x00\\x01\" grid_x=4 grid_y=2 dest_x=4 dest_y=2"}},
        {"a diagonal step", 10, 10, {{10, 10, 11, 11}},
         {"MOVE_STEPS count=1 codes=\"\\x01\" grid_x=11 grid_y=11 dest_x=11 dest_y=11"}},
        {"down and back up again", 5, 5, {{5, 5, 5, 6}, {5, 6, 5, 5}}, {"MOVE_STOP"}},
        {"a loop after a step that stays", 5, 5, {{5, 5, 6, 5}, {6, 5, 6, 6}, {6, 6, 6, 5}},
         {"MOVE_STEPS count=1 codes=\"\\x00\" grid_x=6 grid_y=5 dest_x=6 dest_y=5"}},
        {"two unsent steps at the end", 5, 5, {{5, 5, 6, 5}, {6, 5, 7, 6}},
         {"MOVE_STEPS count=2 codes=\"\\x00\\x01\" grid_x=7 grid_y=6 dest_x=7 dest_y=6"}},
        {"a walk that never left its cell", 5, 5, {{5, 5, 5, 5}}, {"MOVE_STOP"}},
        {"move mode 2", 5, 5, {{5, 5, 6, 5}},
         {"MOVE_STEPS_FLYING count=1 codes=\"\\x00\" grid_x=6 grid_y=5 dest_x=6 dest_y=5"}, Case::kFlying},
        {"a team follower", 5, 5, {{5, 5, 6, 5}, {6, 5, 7, 5}}, {}, Case::kFollower},
        {"a battle character", 5, 5, {{5, 5, 6, 5}}, {}, Case::kBattle},
    };
    // The leader for the follower row. A follower and a battle character send no reports at all,
    // not even the stop.
    ASSERT_EQ(appear("id_key=30 grid_x=3 grid_y=12 dest_x=3 dest_y=12"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place(c.startColumn, c.startRow);
        // This also drains the line, so what is compared below comes from this row's frames alone.
        ASSERT_TRUE(receivedUpToSentinel().empty()) << "a position fix reports nothing";
        if (c.setup == Case::kFlying) user()->setMoveMode(2);
        if (c.setup == Case::kFollower) joinTeam(1, 30);
        if (c.setup == Case::kBattle) user()->setSceneKind(1);
        for (const Move& m : c.frames) frame(m.fromColumn, m.fromRow, m.toColumn, m.toRow);
        user()->stopMove();
        expectReceived(c.expected);
        // The scene, the team and the move mode are put back after the comparison, because the
        // next row sets just what it needs and relies on the rest being plain.
        user()->setSceneKind(0);
        user()->setTeam(nullptr);
        user()->setMoveMode(1);
    }
    EXPECT_EQ(server_->walkFailures(), std::vector<std::string>{});
}

TEST_P(UserWalk, AWalkByMoveToReachesTheServerCellByCell) {
    enterWorld();
    ASSERT_TRUE(world().MoveTo(12, 9, 0, 800, false));
    // The loop is bounded at 400 frames, so a walk that gets stuck fails the checks below instead
    // of hanging the test. The path is asked as well, since cells may remain while the user is not
    // moving.
    for (int i = 0; i < 400 && (user()->isMoving() || !user()->getPath().empty()); ++i)
        user()->update(0.05f, 0.0f, false);
    ASSERT_EQ(user()->GetGridX(), 12);
    ASSERT_EQ(user()->GetGridZ(), 9);
    const auto got = receivedUpToSentinel();
    ASSERT_GE(got.size(), 2u) << "nine steps or more: a full report and the end";
    // Every record but the last must be a full report of five steps. The last is left out because
    // it closes the walk and may carry fewer or none.
    for (size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(differs("MOVE_STEPS count=5", got[i]), "");
    const testserver::UserWalk walk = server_->walk();
    EXPECT_EQ(walk.column(), 12);
    EXPECT_EQ(walk.row(), 9);
    EXPECT_EQ(server_->walkFailures(), std::vector<std::string>{});
}

TEST_P(UserWalk, LoopsAreDroppedBeforeTheyAreSent) {
    // A user of its own, outside any world, is enough here, as the steps are only collected and
    // counted.
    CClientCharUser user(0);
    const std::vector<int32_t> back_and_forth = {2, 6};
    for (int32_t code : back_and_forth) user.addStep(code);
    EXPECT_EQ(user.getStepCount(), 0);
    // Right, down, left, up: a square back to the start.
    for (int32_t code : {0, 0, 2, 4, 6}) user.addStep(code);
    EXPECT_EQ(user.getStepCount(), 1) << "the first step stays; the square after it returned to its cell";
    user.addStep(8);
    user.addStep(-1);
    EXPECT_EQ(user.getStepCount(), 1) << "codes outside 0..7 are dropped";
    struct Code {
        int32_t dc, dr, code;
    };
    // The codes run round the eight neighbours from right, 0, by way of down, 2, to up and right,
    // 7. The same cell and a cell two away both give 8, which addStep drops, so neither can get
    // into a report.
    for (const Code& c : {Code{1, 0, 0}, Code{1, 1, 1}, Code{0, 1, 2}, Code{-1, 1, 3}, Code{-1, 0, 4},
                          Code{-1, -1, 5}, Code{0, -1, 6}, Code{1, -1, 7}, Code{0, 0, 8}, Code{2, 0, 8}})
        EXPECT_EQ(CClientCharUser::getStepCode(4, 4, 4 + c.dc, 4 + c.dr), c.code) << c.dc << "," << c.dr;
}

TEST_P(UserWalk, APendingTradeRunsWithinTenCellsAndStopsTheWalk) {
    enterWorld();
    place(3, 4);
    ASSERT_EQ(appear("id_key=31 grid_x=15 grid_y=4 dest_x=15 dest_y=4"), 0);
    static_cast<CClientCharPlayer*>(player(31))->setSwitches(7);  // it takes trades
    world().moveToChar(player(31), 3, false);
    ASSERT_TRUE(user()->hasPendingTarget());
    for (int i = 0; i < 400 && user()->isMoving(); ++i) user()->update(0.05f, 0.0f, false);
    // On arrival the walk stops, its end reported, and then the world asks
    // the player for a trade.
    const auto got = receivedUpToSentinel();
    ASSERT_FALSE(got.empty());
    // The request must be the last record. If it came before the walk's end, the server would
    // still have the user on an earlier cell when the trade is asked.
    EXPECT_EQ(got.back(), record("TRADE_ASK id_key=31"));
    // The player stands at column 15 and 15 - 5 = 10, so a distance of exactly ten is already near
    // enough.
    EXPECT_EQ(user()->GetGridX(), 5) << "the first cell within ten of the player";
    EXPECT_FALSE(user()->isMoving());
    EXPECT_TRUE(user()->getPath().empty());
    EXPECT_FALSE(user()->hasPendingTarget());
    EXPECT_EQ(server_->walk().column(), 5);
    EXPECT_EQ(server_->walkFailures(), std::vector<std::string>{});
}

TEST_P(UserWalk, PendingTargetsOfOtherKindsAndGoneTargets) {
    enterWorld();
    place(3, 4);
    ASSERT_EQ(appear("id_key=32 grid_x=20 grid_y=4 dest_x=20 dest_y=4"), 0);
    CClientCharNPC* npc = npcAt(70, 3001, 1, 12, 4);
    ASSERT_NE(npc, nullptr);
    npc->setContactRange(3);

    // A target the world no longer knows stops the walk.
    world().moveToChar(player(32), 3, false);
    ASSERT_TRUE(world().MoveTo(14, 4, 0, 800, false));
    user()->setPendingTarget(player(32), 3);
    // The handler is called directly, so the player vanishes between two frames, while the walk
    // toward it is under way.
    consume(&CGame::OnA2COtherPlayerDisappear, record("PLAYER_DISAPPEAR id_key=32"));
    user()->update(0.05f, 0.0f, false);
    user()->update(0.05f, 0.0f, false);
    EXPECT_FALSE(user()->isMoving());
    EXPECT_TRUE(user()->getPath().empty());
    EXPECT_FALSE(user()->hasPendingTarget());

    // An NPC: contacted once within its contact range.
    world().moveToChar(npc, 0, false);
    // The NPC stands at column 12 with a contact range of 3, so the walk should end by itself
    // before reaching its cell.
    for (int i = 0; i < 400 && user()->isMoving(); ++i) user()->update(0.05f, 0.0f, false);
    EXPECT_TRUE(user()->isContactNPC(rvMPID(70, 0))) << "the world's NPC contact ran";
    EXPECT_LE(std::abs(user()->GetGridX() - 12), 3);

    // A pet target is dropped at the first move, the walk goes on.
    CClientCharPet pet(0);
    user()->setPendingTarget(&pet, 3);
    EXPECT_EQ(user()->getPendingKind(), CHARTYPE_PET);
    pet.setMPID(rvMPID(77, 0));
    user()->setPendingTarget(&pet, 3);
    ASSERT_TRUE(world().MoveTo(3, 4, 0, 800, false));
    user()->update(0.05f, 0.0f, false);
    EXPECT_FALSE(user()->hasPendingTarget());
    // Unlike a target that has vanished, which ends the walk, a pet target is merely forgotten.
    EXPECT_TRUE(user()->isMoving());
    user()->stopMove();
    user()->setContactNPC(rvMPID(), 0);
    receivedUpToSentinel();
    EXPECT_EQ(server_->walkFailures(), std::vector<std::string>{});
}

TEST_P(UserWalk, TeamMembersWalkOnlyTowardWhatTheLeaderCanReach) {
    enterWorld();
    place(3, 4);
    ASSERT_EQ(appear("id_key=30 grid_x=6 grid_y=4 dest_x=6 dest_y=4"), 0);
    ASSERT_EQ(appear("id_key=33 grid_x=14 grid_y=4 dest_x=14 dest_y=4"), 0);
    ASSERT_EQ(appear("id_key=34 grid_x=20 grid_y=4 dest_x=20 dest_y=4"), 0);
    // In a team the distance counts from the leader at column 6, not from the user: this NPC is 3
    // cells away, the far one at column 25 is 19.
    CClientCharNPC* near = npcAt(71, 3002, 1, 9, 4);
    CClientCharNPC* far = npcAt(72, 3003, 1, 25, 4);
    ASSERT_TRUE(near != nullptr && far != nullptr);
    near->setContactRange(3);
    far->setContactRange(3);
    EXPECT_TRUE(user()->canWalk(nullptr)) << "outside a team";
    EXPECT_TRUE(user()->isStallAllowed());

    joinTeam(1, 30);
    // Without a target there is nothing the leader could be near to, so a member may not walk on
    // its own.
    EXPECT_FALSE(user()->canWalk(nullptr));
    EXPECT_TRUE(user()->canWalk(player(33))) << "8 cells from the leader";
    EXPECT_FALSE(user()->canWalk(player(34))) << "14 cells from the leader";
    EXPECT_TRUE(user()->canWalk(near));
    EXPECT_FALSE(user()->canWalk(far));
    EXPECT_TRUE(user()->canDoAction(near));
    EXPECT_FALSE(user()->canDoAction(far));
    EXPECT_FALSE(user()->isStallAllowed());
    EXPECT_FALSE(world().MoveTo(10, 4, 0, 800, false)) << "the world asks the same rule";

    // Without its leader in view a member can neither walk nor act.
    joinTeam(1, 99);
    EXPECT_FALSE(user()->canWalk(near));
    EXPECT_FALSE(user()->canDoAction(near));

    // The leader walks and acts freely; a state that forbids walking stops
    // it all the same.
    joinTeam(0, 0);
    EXPECT_TRUE(user()->canWalk(nullptr));
    EXPECT_TRUE(user()->canDoAction(far));
    user()->setState(4);
    EXPECT_FALSE(user()->canWalk(nullptr));
    user()->setState(CClientCharUser::kStateIdle);
}

TEST_P(UserWalk, AStallOpensAtOnceNearbyAndAfterAWalkFromAfar) {
    enterWorld();
    place(3, 4);
    ASSERT_EQ(appear("id_key=35 grid_x=8 grid_y=4 dest_x=8 dest_y=4 state=4"), 0);
    ASSERT_EQ(appear("id_key=36 grid_x=20 grid_y=4 dest_x=20 dest_y=4 state=4"), 0);
    ASSERT_EQ(appear("id_key=37 grid_x=5 grid_y=4 dest_x=5 dest_y=4"), 0);
    // Player 37 did not appear in state 4 as the other two did. The call for it must send nothing,
    // which the single expected record below confirms.
    user()->openPlayerStall(player(37));  // keeps no stall
    user()->openPlayerStall(player(35));
    expectReceived({"STALL_GOODS_ASK id_key=35 id_index=0"});

    user()->openPlayerStall(player(36));
    // Player 36 is 17 columns away, so the stall is kept as a pending action. The walk ends at
    // column 10, ten cells from it, and the request follows then.
    EXPECT_EQ(user()->getPendingAction(), 19);
    for (int i = 0; i < 400 && user()->isMoving(); ++i) user()->update(0.05f, 0.0f, false);
    EXPECT_EQ(user()->GetGridX(), 10);
    const auto got = receivedUpToSentinel();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(differs("STALL_GOODS_ASK id_key=36 id_index=0", got.back()), "") << "after the walk's end";
    EXPECT_EQ(server_->walkFailures(), std::vector<std::string>{});
}

// The sample scenario: the server, on a thread of its own, expects the
// walk's reports in order while the client is polled here.
TEST_P(UserWalk, TheSampleWalkScenario) {
    // The server thread writes these two while this thread reads them in its polling, hence the
    // atomics.
    std::atomic<bool> played{false}, passed{false};
    std::thread runner;
    playSample("userwalk.scn", runner, played, passed);
    ASSERT_FALSE(HasFatalFailure());
    CGame& w = world();
    // The outcome is kept in a variable, not asserted at once. A return before the join would
    // destroy a running std::thread, which ends the whole process.
    const bool entered = waitForClient([&] { return w.GetUser() != nullptr && w.m_bLevelLoaded; });
    if (entered) {
        EXPECT_TRUE(w.MoveTo(16, 10, 0, 800, false));
        for (int i = 0; i < 400 && (user()->isMoving() || !user()->getPath().empty()); ++i)
            user()->update(0.05f, 0.0f, false);
        EXPECT_EQ(user()->GetGridX(), 16);
    }
    // If the scenario does not finish in time, closing the game role ends what the server is
    // waiting for, so that the join below can return.
    if (!waitForClient([&] { return played.load(); })) server_->closeRole(testserver::Role::Game);
    runner.join();
    ASSERT_TRUE(entered);
    EXPECT_TRUE(passed) << server_->failure();
    // The last mark shows that the scenario reached its end and did not merely stop without an
    // error. It is read after the join, when the server's thread no longer adds marks.
    EXPECT_EQ(server_->marks().back(), "walk-ended");
}

INSTANTIATE_TEST_SUITE_P(Headless, UserWalk, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
