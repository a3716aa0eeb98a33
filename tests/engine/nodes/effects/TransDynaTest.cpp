// The transform dynamics node: its motion steps, states, rest pose and the
// scene-effect manager's homing flight.
#include <tinyxml.h>

#include <cmath>
#include <functional>
#include <optional>

#include "engine/nodes/EffectNodeSupport.h"
#include "engine/nodes/effects/Ntransdyna.h"
#include "engine/scene/effectbase/SEMgr.h"

namespace ferro::test {
namespace {

// Advances transform dynamics nodes with chosen time steps and compares their matrices with values
// worked out by hand. A node animates away from a rest pose, and the tests tell apart what changes
// that pose, what only changes the current matrix and what a pause or restart does to either. Rows
// 0 and 2 of a matrix are read as the node's local x and z axes. The last test lets the
// scene-effect manager own such a node, with the scene updated before the manager in each frame.
constexpr float kPi = 3.14159265358979f;

void expectNear(const vec3& got, const vec3& want, const char* what, float tolerance = 1e-4f) {
    EXPECT_NEAR(got.m[0], want.m[0], tolerance) << what;
    EXPECT_NEAR(got.m[1], want.m[1], tolerance) << what;
    EXPECT_NEAR(got.m[2], want.m[2], tolerance) << what;
}

// One row of the motion table. The setup is applied to a fresh node, and the number of positions
// decides how many updates are run. Axes left empty are not checked, and neither is arrival when
// its list is empty.
struct MotionCase {
    const char* name;
    std::function<void(Ntransdyna&)> setup;
    float dt;
    // The position after each step.
    std::vector<vec3> positions;
    // The rows of the final matrix: the node's local x and z axes.
    std::optional<vec3> xAxis;
    std::optional<vec3> zAxis;
    // The arrived flag after each step, when the case is about arrival.
    std::vector<bool> arrived;
};

class TransDynaTest : public EffectNodeTest {};

TEST_F(TransDynaTest, MotionStepsFromTheRestPose) {
    const MotionCase cases[] = {
        {"velocity and acceleration",
         [](Ntransdyna& n) {
             // The velocity is changed before it moves the node. With a step of 0.5 the y velocity
             // becomes -1 and y is -0.5; then it becomes -2 and y is -0.5 - 1 = -1.5.
             n.setInitialVelocity(vec3(1, 0, 0));
             n.setAcceleration(vec3(0, -2, 0));
         },
         0.5f,
         {vec3(0.5f, -0.5f, 0), vec3(1, -1.5f, 0)},
         vec3(1, 0, 0),
         vec3(0, 0, 1),
         {}},
        {"move to a target 5 units away at speed 2",
         [](Ntransdyna& n) {
             // The node covers 2 units a step until only 1 is left, then stops on the target
             // instead of passing it. The arrived flag is set in the step that reaches the target
             // and stays set.
             n.setMoveTarget(true);
             n.setMoveTargetPos(vec3(5, 0, 0));
             n.setMoveTargetSpeed(2.0f);
         },
         1.0f,
         {vec3(2, 0, 0), vec3(4, 0, 0), vec3(5, 0, 0), vec3(5, 0, 0)},
         std::nullopt,
         std::nullopt,
         {false, false, true, true}},
        {"quarter orbit about +Y",
         [](Ntransdyna& n) {
             // A quarter turn about +Y carries +X to -Z, for the position and the node's own axes
             // alike. The axis has length 3, so the result also depends on its being normalised.
             n.setMatrix(translation(10, 0, 0));
             n.setRotateAbsAxis(vec3(0, 3, 0));
             n.setRotAbsSpeed(kPi / 2);
         },
         1.0f,
         {vec3(0, 0, -10)},
         vec3(0, 0, -1),
         vec3(1, 0, 0),
         {}},
        {"quarter spin about its own z",
         [](Ntransdyna& n) {
             // Spinning about its own axis leaves the position alone and turns local x onto y. The
             // axis length of 2 must not change the angle.
             n.setMatrix(translation(10, 0, 0));
             n.setRotateAxis(vec3(0, 0, 2));
             n.setRotSpeed(kPi / 2);
         },
         1.0f,
         {vec3(10, 0, 0)},
         vec3(0, 1, 0),
         vec3(0, 0, 1),
         {}},
        {"growing scale",
         [](Ntransdyna& n) {
             // The scale grows by the given amount per second, starting from 1: after two steps x
             // is 1 + 1 + 1 = 3 and z is 1 + 0.5 + 0.5 = 2. The translation is not scaled.
             n.setMatrix(translation(0, 1, 0));
             n.setScaling(vec3(1, 0, 0.5f));
         },
         1.0f,
         {vec3(0, 1, 0), vec3(0, 1, 0)},
         vec3(3, 0, 0),
         vec3(0, 0, 2),
         {}},
        {"facing the way it travels",
         [](Ntransdyna& n) {
             // Local z is turned to the direction of travel and keeps length 1, although the speed
             // is 3.
             n.setInitialVelocity(vec3(0, 0, -3));
             n.setTargetMovingDir(true);
         },
         1.0f,
         {vec3(0, 0, -3)},
         vec3(-1, 0, 0),
         vec3(0, 0, -1),
         {}},
        {"a node that never moved faces -X",
         [](Ntransdyna& n) { n.setTargetMovingDir(true); },
         1.0f,
         {vec3(0, 0, 0)},
         vec3(0, 0, 1),
         vec3(-1, 0, 0),
         {}},
        {"flying straight up still has an orientation",
         [](Ntransdyna& n) {
             // Travel is parallel to +Y here, so a cross product with that axis is zero and cannot
             // supply the side axis. The node must still end up with proper unit axes.
             n.setInitialVelocity(vec3(0, 2, 0));
             n.setTargetMovingDir(true);
         },
         1.0f,
         {vec3(0, 2, 0)},
         vec3(-1, 0, 0),
         vec3(0, 1, 0),
         {}},
    };
    for (const MotionCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto node = make<Ntransdyna>("Ntransdyna");
        ASSERT_TRUE(node);
        c.setup(*node);
        for (size_t i = 0; i < c.positions.size(); ++i) {
            // The first argument advances by 1000 whatever the step is, also in the case that uses
            // 0.5. The expected positions follow from the second argument alone.
            node->update(uint32_t(i * 1000), c.dt);
            EXPECT_EQ(node->getState(), Ntransdyna::kRunning);
            expectNear(positionOf(node->getMatrix()), c.positions[i], "position");
            if (i < c.arrived.size()) {
                EXPECT_EQ(node->hasArrived(), c.arrived[i]) << "step " << i;
            }
        }
        // Checked after the last step only, so these are the axes of the final pose.
        if (c.xAxis) expectNear(rowOf(node->getMatrix(), 0), *c.xAxis, "x axis");
        if (c.zAxis) expectNear(rowOf(node->getMatrix(), 2), *c.zAxis, "z axis");
    }
}

TEST_F(TransDynaTest, ChildrenLiveOnlyBetweenTheStartDelayAndTheEndOfTheDuration) {
    auto node = make<Ntransdyna>("Ntransdyna");
    auto child = make<CountingGroup>("CountingGroup");
    node->addChild(child.get());
    node->setStartTime(2.0f);
    node->setDuration(3.0f);
    RenderQueue queue;
    // Elapsed 1 .. 7 s: waiting below 2, running up to 5 inclusive, then
    // finished for good.
    const uint8_t states[] = {0, 1, 1, 1, 1, 2, 2};
    // Counts the running frames so far. The child must have been updated and culled exactly that
    // often, so its counts stand still while the node waits and after it finishes.
    int running = 0;
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i + 1);
        node->update(uint32_t(i * 1000), 1.0f);
        node->cull(nullptr, &queue);
        EXPECT_EQ(node->getState(), states[i]);
        if (states[i] == Ntransdyna::kRunning) ++running;
        EXPECT_EQ(child->updates, running);
        EXPECT_EQ(child->culls, running);
    }
    EXPECT_TRUE(node->isFinished());

    // Duration 0 never ends; a restart goes back to waiting.
    node->setDuration(0.0f);
    // The argument is 0 and the node restarts all the same; the attribute reads 1 afterwards.
    node->setReset(0);
    EXPECT_EQ(node->getState(), Ntransdyna::kWaiting);
    EXPECT_EQ(node->getReset(), 1);
    // A single large step passes the 2 second start delay at once. With a duration of 0 the node
    // is running and not finished, however much time has gone by.
    node->update(0, 1000.0f);
    EXPECT_EQ(node->getState(), Ntransdyna::kRunning);
    EXPECT_FALSE(node->isFinished());
}

TEST_F(TransDynaTest, TheWholeMatrixSetterMovesTheRestPoseAndThePositionSetterDoesNot) {
    auto node = make<Ntransdyna>("Ntransdyna");
    node->setInitialVelocity(vec3(1, 0, 0));
    node->update(0, 1.0f);
    expectNear(positionOf(node->getMatrix()), vec3(1, 0, 0), "first step");
    // Replacing the rest pose during the motion keeps the distance already travelled: after the
    // next second the node is at 10 + 2 = 12, not 11.
    node->setMatrix(translation(10, 0, 0));
    node->update(1000, 1.0f);
    expectNear(positionOf(node->getMatrix()), vec3(12, 0, 0), "from the new rest pose");
    // While the node runs, this changes only the current matrix. The next update computes it
    // afresh from the rest pose and the three seconds travelled, 10 + 3 = 13.
    node->setTranslation(vec3(50, 0, 0));
    expectNear(positionOf(node->getMatrix()), vec3(50, 0, 0), "placed");
    node->update(2000, 1.0f);
    expectNear(positionOf(node->getMatrix()), vec3(13, 0, 0), "placement replaced");

    // Paused, the node may be placed freely and resumes from there.
    node->setPauseAttr(1);
    // During a pause the placement is kept, and the paused update does not move it. Resuming
    // starts the motion over from there, so one second gives -5 + 1 = -4 and the earlier travel is
    // not added again.
    node->setTranslation(vec3(-5, 0, 0));
    node->update(3000, 1.0f);
    node->setPauseAttr(0);
    node->update(4000, 1.0f);
    expectNear(positionOf(node->getMatrix()), vec3(-4, 0, 0), "resumed from the paused placement");
}

// The effect manager places its transforms in one step: the node ends as
// pausing, setting the whole matrix and resuming leave it, whatever it was
// doing before, and moves on from there alike.
TEST_F(TransDynaTest, PlacingAtRestIsAPausedMatrixSetAndAResume) {
    // Each entry gives both nodes the same past, so any later difference comes from the way they
    // were placed.
    const struct {
        const char* name;
        std::function<void(Ntransdyna&)> before;
    } cases[] = {
        {"new", [](Ntransdyna&) {}},
        {"moving for a while",
         [](Ntransdyna& n) {
             n.setInitialVelocity(vec3(1, 0, 0));
             n.setRotateAxis(vec3(0, 1, 0));
             n.setRotSpeed(1.0f);
             n.update(0, 0.5f);
             n.update(500, 0.5f);
         }},
        {"paused and placed",
         [](Ntransdyna& n) {
             n.setInitialVelocity(vec3(0, 2, 0));
             n.update(0, 1.0f);
             n.setPauseAttr(1);
             n.setTranslation(vec3(7, 0, 0));
         }},
        {"reset for reuse", [](Ntransdyna& n) { n.resetForReuse(); }},
    };
    mat44 m = translation(1, 2, 3);
    // A scale of 2 is added, so the comparison covers more than a plain translation.
    m.m[0] = m.m[5] = m.m[10] = 2.0f;
    for (const auto& c : cases) {
        auto placed = make<Ntransdyna>("Ntransdyna");
        auto stepped = make<Ntransdyna>("Ntransdyna");
        c.before(*placed);
        c.before(*stepped);
        placed->placeAtRest(m);
        stepped->setPause(true);
        stepped->setMatrix(m);
        stepped->setPause(false);
        // The comparison comes before the update: the first pass checks the placement itself, and
        // the next two check the motion that follows from it.
        for (int frame = 0; frame < 3; ++frame) {
            for (int i = 0; i < 16; ++i) {
                EXPECT_FLOAT_EQ(placed->getMatrix().m[i], stepped->getMatrix().m[i]) << c.name << " frame " << frame;
                // The inverse is compared too, since it has to be brought up to date along with
                // the matrix.
                EXPECT_FLOAT_EQ(placed->getInverse().m[i], stepped->getInverse().m[i]) << c.name << " frame " << frame;
                EXPECT_FLOAT_EQ(placed->getRestMatrix().m[i], stepped->getRestMatrix().m[i]) << c.name;
            }
            EXPECT_EQ(placed->getPauseAttr(), stepped->getPauseAttr()) << c.name;
            EXPECT_EQ(placed->getState(), stepped->getState()) << c.name;
            EXPECT_FLOAT_EQ(placed->getElapsed(), stepped->getElapsed()) << c.name;
            placed->update(1000 * frame, 0.25f);
            stepped->update(1000 * frame, 0.25f);
        }
    }
}

TEST_F(TransDynaTest, SavingARunningNodeWritesItsRestPose) {
    auto node = make<Ntransdyna>("Ntransdyna");
    node->setMatrix(translation(1, 2, 3));
    node->setInitialVelocity(vec3(4, 0, 0));
    node->setDuration(9.0f);
    node->update(0, 1.0f);
    node->update(1000, 1.0f);
    // A copy taken before saving, when x has reached 1 + 2 x 4 = 9. It lets the test see that
    // writing the rest pose does not disturb the node on screen.
    const mat44 animated = node->getMatrix();
    TiXmlElement parent("scene");
    SceneIO::getInstance().writeNode(node.get(), &parent, false);
    expectNear(positionOf(node->getMatrix()), positionOf(animated), "the animated pose stays");

    utils::AutoRef<Node> loaded(SceneIO::getInstance().load(view.get(), parent.FirstChildElement(), nullptr, nullptr));
    auto* copy = dynamic_cast<Ntransdyna*>(loaded.get());
    ASSERT_NE(copy, nullptr);
    // Both matrices of the loaded node must hold the rest pose. The animated position with x = 9
    // would show up here if it had been written.
    expectNear(positionOf(copy->getMatrix()), vec3(1, 2, 3), "rest pose");
    expectNear(positionOf(copy->getRestMatrix()), vec3(1, 2, 3), "rest pose");
    expectNear(copy->getInitialVelocity(), vec3(4, 0, 0), "velocity");
    EXPECT_FLOAT_EQ(copy->getDuration(), 9.0f);
}

TEST_F(TransDynaTest, TheEffectManagerFliesAHomingEffectUntilItArrives) {
    auto root = make<Group>("Group");
    auto target = make<Ntransform>("Ntransform");
    target->setMatrix(translation(3, 0, 0));
    SEMgr& mgr = *SEMgr::getInstance();
    // The last argument is the homing speed, which together with the target 3 units away decides
    // the steps below.
    const int32_t id = mgr.spawn(nullptr, vec3(0, 0, 0), 1.0f, 0.0f, root.get(), target.get(), 2.0f);
    const SEMgr::EffectEntry* entry = mgr.findEffect(id);
    ASSERT_NE(entry, nullptr);
    // The manager flies the effect through a dynamics node that it creates itself and adds under
    // the given root, as the child count below confirms.
    auto* dyna = dynamic_cast<Ntransdyna*>(entry->transform.get());
    ASSERT_NE(dyna, nullptr);
    ASSERT_EQ(root->getChildCount(), 1u);

    // The scene moves the node first and the manager then looks at the result. After one second
    // the node is at 2 of 3 units, so the effect has to stay.
    root->update(0, 1.0f);
    mgr.update(1.0f);
    expectNear(positionOf(dyna->getMatrix()), vec3(2, 0, 0), "first step");
    expectNear(rowOf(dyna->getMatrix(), 2), vec3(1, 0, 0), "facing the target");
    EXPECT_NE(mgr.findEffect(id), nullptr);
    // Only 1 unit is left and the step would be 2, so the node stops on the target at 3.
    root->update(1000, 1.0f);
    expectNear(positionOf(dyna->getMatrix()), vec3(3, 0, 0), "arrived");
    // The manager drops the effect in its first update after the arrival, taking both the entry
    // and the node under the root away. The pointers obtained above are not used past this call.
    mgr.update(1.0f);
    EXPECT_EQ(mgr.findEffect(id), nullptr);
    EXPECT_EQ(root->getChildCount(), 0u);
    // The manager is reached through a shared instance, so it is emptied to keep this test's state
    // out of later ones.
    mgr.clear();
}

}  // namespace
}  // namespace ferro::test
