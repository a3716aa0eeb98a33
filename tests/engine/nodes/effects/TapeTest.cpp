// The tape node: its two ribbons, jitter, flow, strip count and world
// destination, and what it draws outside its running time.
#include <cmath>

#include "engine/nodes/EffectNodeSupport.h"
#include "engine/nodes/effects/Ntape.h"
#include "engine/scene/render/PackedColor.h"
#include "kernel/LogCapture.h"
#include "kernel/objects/AttributeAccess.h"
#include "kernel/objects/Value.h"
#include "platform/CRuntime.h"

namespace ferro::test {
namespace {

// Runs a tape node frame by frame, an update followed by a cull, and checks the vertices of its
// two ribbons and the number of draws queued. Each test sets attributes on the tape made in setup,
// calls the frame helper and then reads the ribbon arrays, which hold two vertices for each
// section and one section more than there are strips. Time builds up inside the tape from the
// steps passed in, so the order and size of the frames matter in the tests about running time.
class TapeTest : public EffectNodeTest {
protected:
    void SetUp() override {
        EffectNodeTest::SetUp();
        tape = make<Ntape>("Ntape");
        ASSERT_TRUE(tape);
        tape->setCullDistance(-1.0f);
    }
    void TearDown() override {
        // Releases the fixture's reference while the base environment still stands. As a member it
        // would otherwise live until the fixture is destroyed, after the base teardown.
        tape.reset();
        EffectNodeTest::TearDown();
    }
    // One frame: update by dt, then cull into a fresh queue; the number of
    // draws queued.
    size_t frame(float dt, Node* root = nullptr) {
        (root ? root : tape.get())->update(0, dt);
        RenderQueue queue;
        (root ? root : tape.get())->cull(view.get(), &queue);
        const size_t queued = queuedDraws(queue);
        queue.reset();
        return queued;
    }
    utils::AutoRef<Ntape> tape;
};

void expectVec(const vec3& got, const vec3& want, const std::string& what) {
    EXPECT_NEAR(got.m[0], want.m[0], 1e-5f) << what;
    EXPECT_NEAR(got.m[1], want.m[1], 1e-5f) << what;
    EXPECT_NEAR(got.m[2], want.m[2], 1e-5f) << what;
}

TEST_F(TapeTest, TwoCrossedRibbonsFromTheOriginToTheDestination) {
    tape->setStripCount(4);
    tape->setDestPoint(vec3(8, 0, 0));
    tape->setFaceDir(2);
    tape->setTapeWidth(1.0f);
    tape->setColor(vec4(1.0f, 0.5f, 0.0f, 1.0f));
    ASSERT_EQ(frame(0.1f), 2u);
    // These references are read again after later frames, so the tape has to rebuild its ribbons
    // in place.
    RenderDatas& first = tape->firstRibbon();
    RenderDatas& second = tape->secondRibbon();
    // Four strips have five sections of two vertices, so 10 in each ribbon.
    ASSERT_EQ(first.positions.size(), 10u);
    ASSERT_EQ(second.positions.size(), 10u);
    for (int i = 0; i <= 4; ++i) {
        // Sections are spaced evenly: 8 units over 4 strips is 2 units each.
        const float x = 2.0f * float(i);
        const std::string at = "section " + std::to_string(i);
        // The width is the distance from the centre line to one edge, so a width of 1 gives a
        // ribbon 2 units across. The first ribbon spreads along y and the second along z, which
        // makes the cross.
        expectVec(first.positions[2 * i], vec3(x, 1, 0), at);
        expectVec(first.positions[2 * i + 1], vec3(x, -1, 0), at);
        expectVec(second.positions[2 * i], vec3(x, 0, 1), at);
        expectVec(second.positions[2 * i + 1], vec3(x, 0, -1), at);
        for (RenderDatas* ribbon : {&first, &second}) {
            // Both edges of a section share u, which runs from 0 to 2 along the tape, while v
            // tells the edges apart.
            EXPECT_FLOAT_EQ(ribbon->texCoords2[0][2 * i].m[0], 0.5f * float(i)) << at;
            EXPECT_FLOAT_EQ(ribbon->texCoords2[0][2 * i + 1].m[0], 0.5f * float(i)) << at;
            EXPECT_FLOAT_EQ(ribbon->texCoords2[0][2 * i].m[1], 0.01f) << at;
            EXPECT_FLOAT_EQ(ribbon->texCoords2[0][2 * i + 1].m[1], 0.99f) << at;
        }
    }
    for (RenderDatas* ribbon : {&first, &second}) {
        EXPECT_EQ(ribbon->primitiveType, 3);
        // Two primitives for each strip, 4 x 2 = 8.
        EXPECT_EQ(ribbon->primitiveCount, 8);
        EXPECT_EQ(ribbon->usage, 1);
        EXPECT_EQ(ribbon->colors.size(), 10u);
        EXPECT_EQ(ribbon->colors[9], packColor(1.0f, 0.5f, 0.0f, 1.0f));
    }

    // The bound covers the segment only.
    const Box& bound = static_cast<Node&>(*tape).getBound();
    // Centre and half extent are both half the segment, 8 / 2 = 4. The ribbon width of 1 adds
    // nothing in y or z.
    expectVec(bound.centre, vec3(4, 0, 0), "bound centre");
    expectVec(bound.halfExtent, vec3(4, 0, 0), "bound half extent");

    // The face directions: 0, 1, and anything else as 0.
    const struct {
        int32_t faceDir;
        vec3 first, second;
    } axes[] = {{0, vec3(0, 0, 1), vec3(1, 0, 0)}, {1, vec3(0, 1, 0), vec3(1, 0, 0)}, {7, vec3(0, 0, 1), vec3(1, 0, 0)}};
    tape->setDestPoint(vec3(0, 8, 0));
    for (const auto& a : axes) {
        tape->setFaceDir(a.faceDir);
        frame(0.1f);
        const std::string which = "FaceDir " + std::to_string(a.faceDir);
        // Vertex 2 is the first edge of section 1, at y = 8 / 4 = 2, so the axis is added. Vertex
        // 3 below is the opposite edge, so there it is subtracted.
        expectVec(first.positions[2], vec3(0, 2, 0).add3(a.first), which);
        expectVec(second.positions[3], vec3(0, 2, 0).sub3(a.second), which);
    }
}

TEST_F(TapeTest, JitterStaysWithinItsBoundsAndLeavesTheEndsInPlace) {
    tape->setStripCount(4);
    tape->setDestPoint(vec3(8, 0, 0));
    // With no width both edges fall on the centre line, so the offsets measured below are jitter
    // alone.
    tape->setTapeWidth(0.0f);
    const float range = 2.0f;
    tape->setWaveRange(range);
    platform::crtSrand(1234);
    float largest[5] = {};
    std::vector<vec3> firstFrame;
    for (int f = 0; f < 300; ++f) {
        frame(0.01f);
        const auto& p = tape->firstRibbon().positions;
        if (f == 0) firstFrame = p;
        for (int i = 0; i <= 4; ++i) {
            // The offset from where the section would lie without jitter, 2 units apart along x.
            // The largest value per section is kept over all frames and components.
            const vec3 off = p[2 * i].sub3(vec3(2.0f * float(i), 0, 0));
            for (int c = 0; c < 3; ++c) largest[i] = std::fmax(largest[i], std::fabs(off.m[c]));
        }
    }
    // Compared exactly, as the end sections must not be displaced at all.
    EXPECT_EQ(largest[0], 0.0f);
    EXPECT_EQ(largest[4], 0.0f);
    // Sections 1 and 3 move by at most a quarter of the range, 2 by half;
    // 300 frames come close to both limits.
    for (int i : {1, 3}) {
        // With a range of 2 the limit is 0.5. The check after it asks for more than 0.45, so
        // jitter that is too weak fails as well.
        EXPECT_LE(largest[i], range / 4 + 1e-5f) << i;
        EXPECT_GT(largest[i], range / 4 * 0.9f) << i;
    }
    EXPECT_LE(largest[2], range / 2 + 1e-5f);
    EXPECT_GT(largest[2], range / 2 * 0.9f);

    // The same seed gives the same band.
    platform::crtSrand(1234);
    // Only the seed decides the jitter: this frame must match the first one of the loop although
    // 300 frames lie between them.
    frame(0.01f);
    for (size_t i = 0; i < firstFrame.size(); ++i)
        expectVec(tape->firstRibbon().positions[i], firstFrame[i], "repeated " + std::to_string(i));
}

TEST_F(TapeTest, StripCountDefaultsAndRebuilds) {
    kernel::Value declared;
    ASSERT_TRUE(kernel::l3Kernel_GetClassAttributeDefault("Ntape", "StripCount", declared));
    // The declared default and the constructed value differ on purpose in this check: the
    // attribute system reports 6 while a new tape holds 10.
    EXPECT_EQ(*declared.get<int32_t>(), 6);
    EXPECT_EQ(tape->getStripCount(), 10);
    frame(0.1f);
    // Eleven sections of two vertices make 22, and ten strips of two primitives make 20.
    EXPECT_EQ(tape->firstRibbon().positions.size(), 22u);
    EXPECT_EQ(tape->firstRibbon().primitiveCount, 20);
    // Going from 10 strips to 3 must shrink every array, to 4 x 2 = 8 vertices and 3 x 2 = 6
    // primitives. Entries left from the longer tape would show in the sizes.
    tape->setStripCount(3);
    frame(0.1f);
    for (RenderDatas* ribbon : {&tape->firstRibbon(), &tape->secondRibbon()}) {
        EXPECT_EQ(ribbon->positions.size(), 8u);
        EXPECT_EQ(ribbon->texCoords2[0].size(), 8u);
        EXPECT_EQ(ribbon->primitiveCount, 6);
    }
    // A count no effect needs is refused: it would only exhaust memory.
    {
        ScopedLogCapture log;
        tape->setStripCount(2000000000);
        // A refused count leaves the earlier one in force instead of being cut down to the limit.
        EXPECT_EQ(tape->getStripCount(), 3);
        EXPECT_EQ(log.count("[Ntape::setStripCount] 2000000000 strips are more than 16384; kept 3."), 1);
    }
    // No strips: nothing built or drawn.
    tape->setStripCount(0);
    // A ribbon was built in the frames before, so this also covers going from a visible tape to an
    // empty one.
    EXPECT_EQ(frame(0.1f), 0u);
    EXPECT_EQ(tape->firstRibbon().format, 0u);
}

TEST_F(TapeTest, AWorldDestinationKeepsTheEndWhereverTheParentMoves) {
    auto parent = make<Ntransform>("Ntransform");
    parent->addChild(tape.get());
    parent->setMatrix(translation(10, 0, 0));
    tape->setStripCount(2);
    tape->setDestPoint(vec3(20, 4, 0));
    tape->setWorldDestPoint(1);
    tape->setTapeWidth(0.0f);
    ASSERT_EQ(frame(0.1f, parent.get()), 2u);
    // Vertex 4 belongs to section 2, the last one. The world point (20, 4, 0) seen from a parent
    // at (10, 0, 0) is (10, 4, 0).
    expectVec(tape->firstRibbon().positions[4], vec3(10, 4, 0), "end in local space");
    parent->setMatrix(translation(5, -1, 0));
    frame(0.1f, parent.get());
    // The local end is worked out again from the parent's new matrix: 20 - 5 = 15 and 4 - (-1) =
    // 5. The start stays at the local origin.
    expectVec(tape->firstRibbon().positions[4], vec3(15, 5, 0), "end after the move");
    expectVec(tape->firstRibbon().positions[0], vec3(0, 0, 0), "start");
    // The same point now counts as local, so the parent's position no longer enters into it.
    tape->setWorldDestPoint(0);
    frame(0.1f, parent.get());
    expectVec(tape->firstRibbon().positions[4], vec3(20, 4, 0), "local destination");
}

TEST_F(TapeTest, NothingIsDrawnAndNothingFlowsOutsideTheRunningTime) {
    tape->setStartTime(1.0f);
    tape->setDuration(1.0f);
    tape->setFlowSpeed(2.0f);
    tape->setStripCount(2);
    tape->setDestPoint(vec3(4, 0, 0));
    EXPECT_EQ(frame(0.5f), 0u);
    EXPECT_FLOAT_EQ(tape->getFlowOffset(), 0.0f);
    // The start time is inclusive, and the step that reaches it counts in full: the flow grows by
    // 2 x 0.5 = 1.
    EXPECT_EQ(frame(0.5f), 2u);  // elapsed 1: running
    EXPECT_FLOAT_EQ(tape->getFlowOffset(), 1.0f);
    EXPECT_FLOAT_EQ(tape->firstRibbon().texCoords2[0][2].m[0], 2.0f);  // u = 1 + 1
    // Elapsed 1.75, still inside the running time; the flow grows by 2 x 0.75 = 1.5 to 2.5.
    EXPECT_EQ(frame(0.75f), 2u);
    EXPECT_FLOAT_EQ(tape->getFlowOffset(), 2.5f);
    // The end is noticed at the update after the duration ran out.
    EXPECT_EQ(frame(0.5f), 2u);
    EXPECT_FLOAT_EQ(tape->getFlowOffset(), 3.5f);
    // From here on nothing is drawn and the flow offset stays frozen at its last value.
    EXPECT_EQ(frame(0.5f), 0u);
    EXPECT_EQ(tape->getRunState(), Nsebase::kFinished);
    EXPECT_FLOAT_EQ(tape->getFlowOffset(), 3.5f);
    // A reset clears the flow offset as well as the run state, so a second run starts with the
    // same texture position as the first.
    tape->reset(0);
    EXPECT_FLOAT_EQ(tape->getFlowOffset(), 0.0f);
    EXPECT_EQ(tape->getRunState(), Nsebase::kWaiting);
}

}  // namespace
}  // namespace ferro::test
