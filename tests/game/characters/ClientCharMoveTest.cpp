// The character record and its movement on the level levels/walk.lvl: a
// flat west part split by a wall (column 8, rows 5 to 30), a gentle and a
// steep slope along z further east.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "CharacterFixture.h"
#include "engine/scene/graph/Ntransform.h"

namespace ferro::test {
namespace {

using vexel::kernel::rvMPID;
using vexel::math::vec3;

// A player that counts the ends of its walks.
class CountingPlayer : public CClientCharPlayer {
public:
    using CClientCharPlayer::CClientCharPlayer;
    // Replaces the hook instead of extending it, so the tests can tell one end of a walk from none
    // or from a repeated one.
    void onMoveEnd() override { ++moveEnds; }
    int moveEnds = 0;
};

// Compares component by component, so a failure names the axis by its index. A tolerance of 0 asks
// for exact equality.
void expectVec(const vec3& actual, const vec3& expected, float tolerance, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
}

TEST_F(ClientCharTest, AFreshCharacterHasTheRecordDefaults) {
    CClientCharBase base(0);
    // These values are read straight after construction, with no level, look or frame involved, so
    // they are what the constructor leaves behind.
    EXPECT_EQ(base.GetCharType(), CHARTYPE_NONE);
    EXPECT_EQ(base.Level(), 1);
    EXPECT_EQ(base.getState(), 1);
    EXPECT_EQ(base.getHPMax(), 10);
    EXPECT_EQ(base.getMPMax(), 10);
    EXPECT_EQ(base.getMoveMode(), 1u);
    expectVec(base.getFaceDir(), vec3(0, 0, 1), 0.0f, "facing");
    EXPECT_FLOAT_EQ(base.getHeight(), 1.5f);
    EXPECT_FLOAT_EQ(base.getSpeed(1), 4.0f);
    EXPECT_FLOAT_EQ(base.getSpeed(5), 10.0f);
    EXPECT_EQ(base.getRideLookId(), -1);
    // The idle threshold is 15 plus a draw below 10 (the scripted draw 7).
    scriptedDraws() = {7};
    // The character is built after the draw is scripted because the threshold is read without any
    // update in between: 15 + 7 = 22.
    CClientCharBase drawn(0);
    EXPECT_FLOAT_EQ(drawn.getIdleThreshold(), 22.0f);

    EXPECT_EQ(CClientCharPlayer(0).GetCharType(), CHARTYPE_PLAYER);
    EXPECT_EQ(CClientCharUser(0).GetCharType(), CHARTYPE_USER);
    EXPECT_EQ(CClientCharPet(0).GetCharType(), CHARTYPE_PET);
    EXPECT_EQ(CClientCharNPC(0).GetCharType(), CHARTYPE_NPC);
    EXPECT_EQ(CClientCharMonster(2).GetCharType(), CHARTYPE_MONSTER);
    // Both monsters get the same constructor argument, so the serial has to come from something
    // other than that argument.
    EXPECT_NE(CClientCharMonster(0).getSerial(), CClientCharMonster(0).getSerial());
}

TEST_F(ClientCharTest, EquipmentSlotsOutsideTheTwentyFourAreRefused) {
    CClientCharPlayer c(0);
    ScopedLogCapture log;
    EXPECT_NE(c.getEquipItem(0), nullptr);
    // 23 is the last valid slot. The worn item and the equipment slot must be the same object
    // there, not equal copies.
    EXPECT_EQ(c.getWornItem(23), c.getEquipItem(23));
    // 24 is the first slot past the end. 256 would become slot 0 if the index were cut to eight
    // bits, and -1 would pass a check that tests just the upper bound. Each refusal logs one line,
    // which gives the count of 4 below; the valid lookups above must add none.
    for (int32_t slot : {24, 255, 256, -1}) EXPECT_EQ(c.getEquipItem(slot), nullptr) << slot;
    EXPECT_EQ(log.count("[CClientCharBase::getEquipItem]"), 4);
}

TEST_F(ClientCharTest, GridNearnessAndStatePredicates) {
    CClientCharPlayer a(0), b(0);
    a.setLevelGrid(&level);
    b.setLevelGrid(&level);
    a.setGrid(10, 10);
    const struct {
        int32_t x, y, n;
        bool near;
    } cases[] = {{10, 10, 0, true}, {11, 10, 0, false}, {11, 9, 1, true}, {12, 10, 1, false}, {8, 13, 3, true}};
    // Nearness takes the larger of the two cell differences, not their sum or the straight
    // distance. For (8, 13) they are 2 and 3, so n = 3 is enough although the sum is 5; for (12,
    // 10) the 2 columns exceed n = 1. A diagonal neighbour therefore counts as near with n = 1,
    // and n = 0 means the same cell.
    for (const auto& c : cases) {
        b.setGrid(c.x, c.y);
        EXPECT_EQ(a.isGridNear(&b, c.n), c.near) << c.x << "," << c.y << " n=" << c.n;
    }
    // A missing other character is not near at any range, so callers may pass a null pointer.
    EXPECT_FALSE(a.isGridNear(nullptr, 100));

    a.setState(4);
    EXPECT_TRUE(a.isStallKeeper());
    CClientCharNPC npc(0);
    // The same state 4 means a stall for a player but not for an NPC, so the predicate depends on
    // the kind of character as well as on the state.
    npc.setState(4);
    EXPECT_FALSE(npc.isStallKeeper());
    for (int32_t state : {9, 10}) {
        a.setState(state);
        EXPECT_TRUE(a.isGathering());
    }
}

// One frame toward a target along +x from the centre of cell (2, 2).
TEST_F(ClientCharTest, OneFrameStepsTable) {
    // The distance moved is speed times frame time, after the cap where it applies. 4.0 x 0.1
    // gives 0.4 in the world and 4.0 x 0.5 gives 2.0 in battle. In the third case 6.0 x 0.1 = 0.6
    // would overshoot the target at 0.5, so the character lands on it and stops.
    const struct {
        const char* what;
        uint32_t sceneKind;
        float speed, dt, distance;
        float moved;
        bool moving;
    } cases[] = {
        {"a world frame is capped at 0.1 s", 0, 4.0f, 0.5f, 5.0f, 0.4f, true},
        {"a battle frame is not", 1, 4.0f, 0.5f, 5.0f, 2.0f, true},
        {"a step past the target lands on it", 0, 6.0f, 0.2f, 0.5f, 0.5f, false},
        {"speed 0.0001 does not move", 0, 0.0001f, 0.1f, 1.0f, 0.0f, false},
        {"nor does speed 0", 0, 0.0f, 0.1f, 1.0f, 0.0f, false},
    };
    for (const auto& c : cases) {
        // The scene kind is a constructor argument, so each case needs a character of its own.
        CClientCharPlayer ch(c.sceneKind);
        ch.setLevelGrid(&level);
        ch.setGrid(2, 2);
        // The second argument is the move mode. Mode 1 is the one a new character is in, so this
        // is the speed the frame uses.
        ch.setSpeed(c.speed, 1);
        const vec3 start = ch.getPosition();
        ch.moveTo(vec3(start[0] + c.distance, 0.0f, start[2]));
        // update returns whether the character is still moving after the frame, so landing on the
        // target already yields false.
        EXPECT_EQ(ch.update(c.dt, 0.0f, false), c.moving) << c.what;
        EXPECT_FLOAT_EQ(ch.getPosition()[0], start[0] + c.moved) << c.what;
        EXPECT_FLOAT_EQ(ch.getPosition()[2], start[2]) << c.what;
    }
    // The use-speed flag replaces the own speed.
    CClientCharPlayer ch(0);
    ch.setLevelGrid(&level);
    ch.setGrid(2, 2);
    const float x = ch.getPosition()[0];
    ch.moveTo(vec3(x + 5.0f, 0.0f, ch.getPosition()[2]));
    // With the flag set, the second argument is the speed: 1.0 x 0.1 s moves 0.1, where the
    // character's own 4.0 would have moved 0.4.
    ch.update(0.1f, 1.0f, true);
    EXPECT_FLOAT_EQ(ch.getPosition()[0], x + 0.1f);
}

TEST_F(ClientCharTest, APathAroundTheWallEndsExactlyOnTheCellWithOneMoveEnd) {
    CountingPlayer ch(0);
    ch.setLevelGrid(&level);
    ch.setGrid(4, 10);
    // Start and goal lie in the same row on either side of the wall in column 8, so a straight
    // walk is blocked and a path has to be found.
    ch.moveToGrid(12, 10);
    ASSERT_TRUE(ch.isMoving());
    ASSERT_FALSE(ch.getPath().empty());
    int frames = 0;
    // The walk is over when there is neither a current target nor a waiting path point. The limit
    // of 2000 frames, 100 seconds of walking, turns a stuck character into a failure instead of an
    // endless loop.
    while ((ch.isMoving() || !ch.getPath().empty()) && frames < 2000) {
        ch.update(0.05f, 0.0f, false);
        ++frames;
        // Checked on every frame rather than at the end, so a path that cuts through a corner of
        // the wall is caught where it happens.
        ASSERT_FALSE(level.isBlocked(ch.GetGridX(), ch.GetGridZ())) << "frame " << frames;
    }
    // One more frame after the arrival: it must neither shift the character nor report a second
    // end of the walk.
    ch.update(0.05f, 0.0f, false);
    const vec3 goal = centre(12, 10);
    // Exact comparison on purpose: the last step has to place the character on the centre, not
    // merely close to it.
    EXPECT_EQ(ch.getPosition()[0], goal[0]);
    EXPECT_EQ(ch.getPosition()[2], goal[2]);
    EXPECT_EQ(ch.GetGridX(), 12);
    EXPECT_EQ(ch.GetGridZ(), 10);
    EXPECT_EQ(ch.moveEnds, 1);
    // Around the wall is far longer than the 4 units straight across.
    EXPECT_GT(frames * 0.05f * 4.0f, 6.0f);
}

TEST_F(ClientCharTest, MoveToGridToTheOwnCellPutsTheCharacterOnItsCentre) {
    CountingPlayer ch(0);
    ch.setLevelGrid(&level);
    ch.setGrid(3, 3);
    const vec3 goal = centre(3, 3);
    // The offset of 0.1 stays inside the cell, which is 0.5 wide, so the grid position is still
    // (3, 3) and no path is needed.
    ch.setWorldPos(vec3(goal[0] + 0.1f, 0.0f, goal[2] - 0.1f));
    ch.moveToGrid(3, 3);
    EXPECT_EQ(ch.getPosition()[0], goal[0]);
    EXPECT_EQ(ch.getPosition()[2], goal[2]);
    EXPECT_FALSE(ch.isMoving());
    EXPECT_TRUE(ch.getPath().empty());
    EXPECT_EQ(ch.moveEnds, 1);  // stopped
    expectVec(ch.getTargetPosition(), ch.getPosition(), 0.0f, "target");
}

TEST_F(ClientCharTest, TimedMovesSetTheSpeedFromTheMillisecondsPerCell) {
    const struct {
        // A cell is 0.5 wide, so 200 ms per cell is 0.5 / 0.2 = 2.5 units per second. For 3
        // columns and 1 row that is the speed along x, and a third of it is added along z, about
        // 2.635 in all. The straight line of about 1.581 units then takes 0.6 s, the time for
        // three cells.
        int32_t toX, toY, ms;
        float speed;
    } cases[] = {
        {10, 4, 200, 2.5f},                                             // along a row
        {4, 10, 250, 2.0f},                                             // along a column: only the base
        {7, 5, 200, std::sqrt(2.5f * 2.5f + (2.5f / 3) * (2.5f / 3))},  // 3 columns, 1 row
    };
    for (const auto& c : cases) {
        CClientCharPlayer ch(0);
        ch.setLevelGrid(&level);
        ch.setGrid(4, 4);
        ch.moveToGridTimed(c.toX, c.toY, c.ms);
        EXPECT_NEAR(ch.getSpeed(1), c.speed, 1e-5f) << c.toX << "," << c.toY;
        EXPECT_TRUE(ch.isMoving());
    }
    CClientCharPlayer ch(0);
    ch.setLevelGrid(&level);
    ch.setGrid(4, 4);
    ScopedLogCapture log;
    // A duration of zero or less has no usable speed. The call logs once and returns with the
    // speed unchanged and no walk started.
    for (int32_t ms : {0, -40}) ch.moveToGridTimed(10, 4, ms);
    EXPECT_EQ(log.count("[CClientCharBase::moveToGridTimed]"), 2);
    EXPECT_FLOAT_EQ(ch.getSpeed(1), 4.0f);
    EXPECT_FALSE(ch.isMoving());
}

TEST_F(ClientCharTest, FacingCodesModesSixAndFiveAndFacingAnother) {
    CClientCharPlayer ch(0);
    const struct {
        // The diagonal facings hold 0.7 rather than 0.7071, so the stored facing is slightly
        // shorter than a unit vector. The codes 9 and -1 end with the same +z facing as code 2.
        int32_t code;
        vec3 facing;
    } cases[] = {{2, vec3(0, 0, 1)},         {9, vec3(0, 0, 1)}, {-1, vec3(0, 0, 1)},
                 {0, vec3(1, 0, 0)},         {5, vec3(-0.7f, 0, -0.7f)}, {7, vec3(0.7f, 0, -0.7f)}};
    for (const auto& c : cases) {
        ch.setDirIndex(c.code);
        expectVec(ch.getFaceDir(), c.facing, 0.0f, "facing");
        // The matrix's forward column is the facing, normalised.
        const float n = std::sqrt(c.facing[0] * c.facing[0] + c.facing[2] * c.facing[2]);
        // No update runs between setting the code and reading the matrix, so the matrix must
        // already reflect the new facing.
        EXPECT_NEAR(ch.getWorldMatrix().m[8], c.facing[0] / n, 1e-6f) << c.code;
        EXPECT_NEAR(ch.getWorldMatrix().m[10], c.facing[2] / n, 1e-6f) << c.code;
    }

    // Mode 6 walks along +x and shows its back: the model faces -x.
    CClientCharPlayer back(0);
    back.setLevelGrid(&level);
    back.setGrid(2, 2);
    back.setMoveMode(6);
    back.moveTo(centre(6, 2));
    back.update(0.1f, 0.0f, false);
    EXPECT_GT(back.getPosition()[0], centre(2, 2)[0]);
    // The facing keeps the direction of travel and just the matrix is turned round, so code that
    // needs the walking direction must read the facing, not the matrix.
    expectVec(back.getFaceDir(), vec3(1, 0, 0), 1e-6f, "travel");
    EXPECT_NEAR(back.getWorldMatrix().m[8], -1.0f, 1e-6f);
    // With up (0, 1, 0) and forward (-1, 0, 0) the cross product gives right = (0, 0, 1). The
    // right axis turns along with the forward axis, so the model is rotated and not mirrored.
    EXPECT_NEAR(back.getWorldMatrix().m[0], 0.0f, 1e-6f);
    EXPECT_NEAR(back.getWorldMatrix().m[2], 1.0f, 1e-6f);  // right = up x forward

    // Mode 5 starts its spin at the facing's angle.
    const struct {
        vec3 facing;
        // The angle is measured from +x towards +z, in radians, and runs from minus to plus half a
        // turn.
        float angle;
    } spins[] = {{vec3(1, 0, 0), 0.0f}, {vec3(-1, 0, 0), 3.1415925f}, {vec3(0, 0, -1), -1.5708f}, {vec3(0, 0, 1), 1.5708f}};
    for (const auto& s : spins) {
        CClientCharPlayer spin(1);
        // The facing has to be set before the mode, because the start angle is taken when mode 5
        // is entered.
        spin.setFaceDir(s.facing);
        spin.setMoveMode(5);
        EXPECT_FLOAT_EQ(spin.getSpinAngle(), s.angle);
        spin.update(0.1f, 0.0f, false);
        // A frame of 0.1 s adds 3.0, which is 30 radians per second. The sum is not wrapped back:
        // starting at 3.14 it reads about 6.14.
        EXPECT_FLOAT_EQ(spin.getSpinAngle(), s.angle + 3.0f);
    }

    CClientCharPlayer other(0);
    other.setWorldPos(vec3(3, 0, 4));
    ch.setWorldPos(vec3(0, 5, 0));
    // The height difference of 5 is ignored. The offset (3, 4) on the ground has length 5, which
    // gives the unit facing (0.6, 0, 0.8).
    ch.faceToward(&other);
    expectVec(ch.getFaceDir(), vec3(0.6f, 0, 0.8f), 1e-6f, "toward");
    ch.faceToward(nullptr);
    expectVec(ch.getFaceDir(), vec3(0.6f, 0, 0.8f), 1e-6f, "null changes nothing");
}

TEST_F(ClientCharTest, ModeTwoKeepsAFlyerAndLiftsOneBelowGroundPlusHalf) {
    CClientCharPlayer ch(0);
    ch.setLevelGrid(&level);
    ch.setGrid(20, 10);  // the gentle slope: ground 0.1 per corner row
    const float ground = centre(20, 10)[1];
    // Makes sure the ground here is well above 0, so that a lift measured from height 0 could not
    // pass for one measured from the ground.
    ASSERT_GT(ground, 1.0f);
    ch.setMoveMode(2);
    EXPECT_FLOAT_EQ(ch.getPosition()[1], ground + 0.5f) << "entering mode 2 lifts";
    ch.stopMove();
    const vec3 p = ch.getPosition();
    ch.setWorldPos(vec3(p[0], ground + 3.0f, p[2]));
    ch.stopMove();
    // 3.0 above the ground is more than the minimum of 0.5, so the frame leaves the height alone.
    ch.update(0.1f, 0.0f, false);
    EXPECT_FLOAT_EQ(ch.getPosition()[1], ground + 3.0f);
    // 0.2 above the ground is below the minimum. The character is raised to exactly 0.5 above the
    // ground; the half is not added to its present height.
    ch.setWorldPos(vec3(p[0], ground + 0.2f, p[2]));
    ch.stopMove();
    ch.update(0.1f, 0.0f, false);
    EXPECT_FLOAT_EQ(ch.getPosition()[1], ground + 0.5f);
    // In other modes the ground holds it.
    ch.setMoveMode(1);
    ch.update(0.1f, 0.0f, false);
    EXPECT_FLOAT_EQ(ch.getPosition()[1], ground);

    // Without a level, and in battle, mode 2 starts at height 0.
    CClientCharPlayer battle(1);
    battle.setWorldPos(vec3(1, 4, 1));
    // The height of 4 is replaced by 0, since there is no ground to measure from.
    battle.setMoveMode(2);
    EXPECT_FLOAT_EQ(battle.getPosition()[1], 0.0f);
}

TEST_F(ClientCharTest, SlopeTiltFollowsTheGroundWithinHalf) {
    // Look 5 tilts always (half extents 0.5, 2, 1 after its scale 2), look 7
    // never, look 8 by its shape (0.25 x 2.5 below 1).
    const struct {
        int32_t look;
        int32_t cellX;
        int32_t dir;
        // The expected y of the forward axis. The rise per unit is used directly as the sine: 0.1
        // per half unit gives 0.2, where the true sine of that slope would be about 0.196. A rise
        // of 2 per unit is limited to 0.5, so the up axis keeps a y of about 0.866.
        float sine;
    } cases[] = {
        {5, 22, 2, 0.2f},   // gentle: 0.1 per half unit
        {5, 22, 6, -0.2f},  // facing downhill
        {5, 34, 2, 0.5f},   // steep: 2 per unit, clamped
        {5, 34, 0, 0.0f},   // across the slope
        {7, 34, 2, 0.0f},
        {8, 34, 2, 0.5f},
    };
    for (const auto& c : cases) {
        CClientCharPlayer ch(0);
        ch.setLevelGrid(&level);
        ASSERT_TRUE(ch.loadLook(c.look, false));
        ch.setGrid(c.cellX, 20);
        ch.setDirIndex(c.dir);
        // The character has no target. A short frame is still enough to take the tilt over into
        // the matrix in full.
        ch.update(0.01f, 0.0f, false);
        const vexel::math::mat44& m = ch.getWorldMatrix();
        EXPECT_NEAR(m.m[9], c.sine, 1e-5f) << "forward y, look " << c.look << " cell " << c.cellX;
        EXPECT_NEAR(m.m[5], std::sqrt(1.0f - c.sine * c.sine), 1e-5f) << "up y, look " << c.look;
        // The root transform carries the matrix, and its inverse.
        EXPECT_EQ(ch.GetTransform()->getLocalMatrix().m[9], m.m[9]);
        vexel::math::mat44 product;
        vexel::math::mat44::multiply44(product, ch.GetTransform()->getInverse(), m);
        // In a flat array of 16 the entries 0, 5, 10 and 15 form the diagonal, hence the test on i
        // % 5.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(product.m[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-5f) << i << ", look " << c.look;
    }
}

TEST_F(ClientCharTest, HitReactionsDisplaceTheRootByTheirFormulas) {
    // The tabled offsets fit k x t x (1 - t / 0.3), with k = 10 for action 31, 2.07 for 32 and 20
    // for 34. For action 31 at 0.1 s that is 10 x 0.1 x 2/3 = 0.6667. The curve is zero at both
    // ends, so the root leaves and rejoins the position without a jump. Actions 31 and 34 push
    // against the facing, 32 pushes upwards.
    const struct {
        int32_t action;
        float time;
        vec3 offset;  // facing +x
    } cases[] = {
        {31, 0.1f, vec3(-0.6666667f, 0, 0)},
        {31, 0.05f, vec3(-0.41666667f, 0, 0)},
        {32, 0.1f, vec3(0, 0.138f, 0)},
        {32, 0.15f, vec3(0, 0.15525f, 0)},
        {34, 0.1f, vec3(-1.3333333f, 0, 0)},
    };
    for (const auto& c : cases) {
        CClientCharPlayer ch(0);
        ch.setLevelGrid(&level);
        ch.setGrid(4, 4);
        ch.setDirIndex(0);
        EXPECT_EQ(ch.setAction(c.action, false), 0);
        ASSERT_TRUE(ch.isHitActive());
        EXPECT_FLOAT_EQ(ch.getHitDuration(), 0.3f);
        // The margin of 1e-4 keeps rounding in the summed time from adding a step: 0.1 s takes two
        // frames and 0.15 s takes three.
        for (float t = 0.0f; t < c.time - 1e-4f; t += 0.05f) ch.update(0.05f, 0.0f, false);
        const vec3 p = ch.getPosition();
        const vexel::math::mat44& m = ch.getWorldMatrix();
        // The offset is the matrix translation minus the position, so the reaction shows in the
        // drawn root and is not part of the position.
        EXPECT_NEAR(m.m[12] - p[0], c.offset[0], 1e-5f) << c.action << " at " << c.time;
        EXPECT_NEAR(m.m[13] - p[1], c.offset[1], 1e-5f) << c.action << " at " << c.time;
        EXPECT_NEAR(m.m[14] - p[2], c.offset[2], 1e-5f) << c.action << " at " << c.time;
        // Over after 0.3 s: the root is back on the position.
        for (int i = 0; i < 6; ++i) ch.update(0.05f, 0.0f, false);
        EXPECT_FALSE(ch.isHitActive());
        EXPECT_EQ(ch.getWorldMatrix().m[12], ch.getPosition()[0]);
        EXPECT_EQ(ch.getWorldMatrix().m[13], ch.getPosition()[1]);
    }
}

TEST_F(ClientCharTest, TheRootCarriesEachFramesMatrixWalkingStandingOrMovedByAnother) {
    CClientCharPlayer ch(0);
    ch.setLevelGrid(&level);
    ASSERT_TRUE(ch.loadLook(5, false));
    ch.setGrid(2, 2);
    vexel::engine::Ntransform* root = ch.GetTransform();
    ASSERT_NE(root, nullptr);
    int frame = 0;
    // The root must hold the very same matrix, bit for bit, while its inverse is checked by
    // multiplying back to the identity within rounding. The frame counter is captured by
    // reference, so messages show the current frame.
    const auto expectCarried = [&](const char* what) {
        const vexel::math::mat44& m = ch.getWorldMatrix();
        vexel::math::mat44 product;
        vexel::math::mat44::multiply44(product, root->getInverse(), m);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(root->getLocalMatrix().m[i], m.m[i]) << what << ", frame " << frame << " [" << i << "]";
            EXPECT_NEAR(product.m[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-5f) << what << ", frame " << frame << " [" << i << "]";
        }
    };
    ch.moveToGrid(6, 4);
    ASSERT_TRUE(ch.isMoving());
    for (; frame < 400 && (ch.isMoving() || !ch.getPath().empty()); ++frame) {
        ch.update(0.05f, 0.0f, false);
        expectCarried("walking");
    }
    // Also catches a walk that ran into the limit of 400 frames.
    ASSERT_FALSE(ch.isMoving());
    ch.update(0.05f, 0.0f, false);
    expectCarried("arrived");
    // Standing, the root is not written again: its bound stays clean.
    root->getBound();
    // Reading the bound clears its dirty mark, so a mark found after the next frame proves that
    // the root was written again.
    ASSERT_FALSE(root->isBoundDirty());
    ch.update(0.05f, 0.0f, false);
    EXPECT_FALSE(root->isBoundDirty());
    expectCarried("standing");
    // Placed elsewhere by another hand, the root is put back by the next
    // frame, though the character's own matrix did not change.
    vexel::math::mat44 elsewhere;
    elsewhere.MakeTranslation(1.0f, 2.0f, 3.0f);
    root->setLocalMatrix(elsewhere);
    // To repair this, the frame has to compare against what the root really holds. Comparing the
    // character's matrix with its own previous value would find no change and leave the root
    // elsewhere.
    ch.update(0.05f, 0.0f, false);
    expectCarried("put back");
}

TEST_F(ClientCharTest, AShownPetIsPlacedBesideItsOwnerAndFollowsIt) {
    CClientCharPlayer owner(0);
    // The owner takes over the pet, so the pointer fetched next is borrowed and is valid as long
    // as the owner keeps that pet.
    owner.setShownPet(std::make_unique<CClientCharPet>(0));
    CClientCharBase* pet = owner.getShownPet();
    ASSERT_TRUE(pet->loadLook(0, false));  // shown: it has its nodes
    ASSERT_EQ(owner.GetPetShow(), pet);
    owner.setLevelGrid(&level);
    EXPECT_EQ(pet->getLevelGrid(), &level);
    owner.setGrid(4, 4);
    owner.placeFollower();
    // The place beside the owner is one column and one row further: (4, 4) gives (5, 5).
    EXPECT_EQ(pet->GetGridX(), 5);
    EXPECT_EQ(pet->GetGridZ(), 5);

    // Next to the wall the place beside is blocked: the first free
    // neighbour of the owner's cell instead.
    owner.setGrid(7, 10);
    owner.placeFollower();
    // From (7, 10) the place beside would be (8, 11), which is part of the wall.
    EXPECT_EQ(pet->GetGridX(), 7);
    EXPECT_EQ(pet->GetGridZ(), 11);

    owner.setGrid(4, 4);
    owner.placeFollower();
    owner.moveToGrid(4, 14);
    int frames = 0;
    while ((owner.isMoving() || pet->isMoving() || !pet->getPath().empty()) && frames < 2000) {
        // Just the owner is updated; its update also drives the pet. The loop waits for the pet
        // too, since the pet may arrive later.
        owner.update(0.05f, 0.0f, false);
        ++frames;
    }
    EXPECT_EQ(owner.GetGridZ(), 14);
    EXPECT_EQ(pet->GetGridX(), 5);
    EXPECT_EQ(pet->GetGridZ(), 15);

    // The pet walks at its owner's current speed.
    owner.setSpeed(7.0f, 1);
    EXPECT_FLOAT_EQ(pet->getCurrentSpeed(), 7.0f);
}

TEST_F(ClientCharTest, IdsAndLevelsRunDownThePetChains) {
    CClientCharPlayer owner(0);
    auto shown = std::make_unique<CClientCharPet>(0);
    shown->setShownPet(std::make_unique<CClientCharPet>(0));
    auto stored = std::make_unique<CClientCharPet>(0);
    stored->setStoredPet(std::make_unique<CClientCharPet>(0));
    owner.setShownPet(std::move(shown));
    owner.setStoredPet(std::move(stored));
    const rvMPID id(7, 9);
    // The id and the level are set after the pets are attached, so both calls must pass them on,
    // through shown and stored pets and down to the second pet in each chain.
    owner.setMPID(id);
    owner.setLevelGrid(&level);
    for (CClientCharBase* c : {owner.getShownPet(), owner.getShownPet()->getShownPet(), owner.getStoredPet(),
                               owner.getStoredPet()->getStoredPet()}) {
        EXPECT_EQ(c->MPID(), id);
        EXPECT_EQ(c->getLevelGrid(), &level);
    }
    EXPECT_EQ(owner.getShownPet()->getOwner(), &owner);
}

TEST_F(ClientCharTest, TheTeamLinkAndItsSpeed) {
    const std::unique_ptr<CClientTeam> team = makeTeam(rvMPID(50, 1), {rvMPID(1, 0), {}, {}, rvMPID(4, 0)});
    team->setSpeed(1, 3.0f);

    CClientCharPlayer member(0);
    member.setMPID(rvMPID(4, 0));
    // The place is found by comparing ids, so the id must be set before the team. The link is a
    // plain pointer; the team is declared first and so outlives the characters that use it.
    member.setTeam(team.get());
    EXPECT_EQ(member.getTeamIndex(), 3);
    EXPECT_EQ(member.getTeamId(), rvMPID(50, 1));
    EXPECT_FALSE(member.isTeamLeader());
    EXPECT_FALSE(member.isShownTag(1));
    EXPECT_FLOAT_EQ(member.getCurrentSpeed(), 3.0f) << "the team's speed overrides the own";

    // A team whose places do not hold the character keeps the index.
    const std::unique_ptr<CClientTeam> other = makeTeam(rvMPID(50, 1), {rvMPID(1, 0)});
    member.setTeam(other.get());
    EXPECT_EQ(member.getTeamIndex(), 3);

    member.setTeam(nullptr);
    // 255 stands for no place, and the own speed of 4.0 applies again as soon as the link is gone.
    EXPECT_EQ(member.getTeamIndex(), 255);
    EXPECT_EQ(member.getTeamId(), rvMPID());
    EXPECT_FLOAT_EQ(member.getCurrentSpeed(), 4.0f);

    CClientCharPlayer leader(0);
    leader.setMPID(rvMPID(1, 0));
    leader.setTeam(team.get());
    EXPECT_TRUE(leader.isTeamLeader());
    EXPECT_TRUE(leader.isShownTag(1));
    // The leader's speed becomes the team's when it is set for the mode the leader is in, here 1.
    // The speed set for mode 3 below is not passed on, while changing to mode 0 passes on that
    // mode's speed of 2.0.
    leader.setSpeed(6.0f, 1);
    EXPECT_FLOAT_EQ(team->getSpeed(), 6.0f);
    leader.setSpeed(9.0f, 3);  // not the current mode
    EXPECT_FLOAT_EQ(team->getSpeed(), 6.0f);
    leader.setMoveMode(0);
    EXPECT_FLOAT_EQ(team->getSpeed(), 2.0f);

    // A battle copy walks at its own speed, team or not.
    CClientCharPlayer copy(1);
    copy.setMPID(rvMPID(1, 0));
    copy.setTeam(team.get());
    EXPECT_FLOAT_EQ(copy.getCurrentSpeed(), 4.0f);

    // A pet outside the team walks at its owner's team speed.
    member.setTeam(team.get());
    member.setShownPet(std::make_unique<CClientCharPet>(0));
    // 2.0 is the team speed left by the leader's change to mode 0, not the member's own 4.0.
    EXPECT_FLOAT_EQ(member.getShownPet()->getCurrentSpeed(), 2.0f);
}

// Members are looked up among the players in view by their object ids.
TEST_F(ClientCharTest, TeamMembersDatabaseIdsComeFromThePlayersInView) {
    // The mate is never given a team link: the lookup goes from the id at the team's place to the
    // player in view with that id.
    CClientCharPlayer mate(0);
    mate.setMPID(rvMPID(4, 0));
    mate.setDBID(7004);
    WorldPlayers inView;
    inView.add(mate);

    // The leader (place 0) is not in view.
    const std::unique_ptr<CClientTeam> team = makeTeam(rvMPID(50, 1), {rvMPID(1, 0), {}, {}, rvMPID(4, 0)});
    CClientCharPlayer me(0);
    me.setMPID(rvMPID(1, 0));
    int32_t dbid = -1;
    EXPECT_FALSE(me.getTeamMemberDBID(3, dbid)) << "outside a team";
    me.setTeam(team.get());
    const struct {
        // Place 3 is found. Place 0 holds an id but its player is not in view, place 1 is empty,
        // and 5 and -1 lie outside the places.
        int32_t index;
        bool found;
        int32_t dbid;
    } cases[] = {{3, true, 7004}, {0, false, -1}, {1, false, -1}, {5, false, -1}, {-1, false, -1}};
    for (const auto& c : cases) {
        // Reset for each case so that the 7004 of a successful lookup cannot be mistaken for the
        // result of a failed one.
        dbid = -1;
        EXPECT_EQ(me.getTeamMemberDBID(c.index, dbid), c.found) << c.index;
        EXPECT_EQ(dbid, c.dbid) << c.index;
    }
    inView.release();
}

}  // namespace
}  // namespace ferro::test
