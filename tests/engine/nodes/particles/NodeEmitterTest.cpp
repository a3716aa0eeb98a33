// The node emitter with a real scene-node template: clones under Ntransform
// holders, the rest and drift of the particles, late templates, and a node
// that never gets a template being freed.
#include "engine/nodes/EmitterTestSupport.h"

namespace ferro::test {
namespace {

class NodeEmitterTest : public EmitterTest {
protected:
    utils::AutoRef<Nparticlenodesys> emitter(const char* xml) {
        auto e = make<Nparticlenodesys>("Nparticlenodesys");
        e->setCullDistance(-1.0f);
        e->setNodeXml(xml);
        e->setCountMax(1);
        e->setEmitRate(100.0f);
        return e;
    }
    // The holder's translation.
    static vec3 placed(const Nparticlenodesys& e) {
        return positionOf(e.getParticles().at(0).holder->getLocalMatrix());
    }
};

constexpr const char* kTemplate = "<node class=\"Group\"/>";

TEST_F(NodeEmitterTest, ClonesAppearUnderHoldersRestOneSecondThenDrift) {
    auto e = emitter(kTemplate);
    e->setEmitRangeMin(vec3(1, 2, 3));
    e->setEmitRangeMax(vec3(1, 2, 3));
    step(e.get(), 0.25f);
    ASSERT_EQ(e->getParticles().size(), 1u);
    EXPECT_FALSE(e->getParticles()[0].holder) << "no node before the first draw";
    draw(e.get());
    ASSERT_TRUE(e->isTemplateValid());
    ASSERT_EQ(e->getChildCount(), 1u);
    auto* holder = dynamic_cast<Ntransform*>(e->getChild(0));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder, e->getParticles()[0].holder.get());
    ASSERT_EQ(holder->getChildCount(), 1u);
    Node* clone = holder->getChild(0);
    EXPECT_STREQ(clone->getClassName(), "Group");
    EXPECT_NE(clone, e->getTemplate());

    // Ages 0.25, 0.5, 0.75: resting at the emission point.
    step(e.get(), 0.25f, 3);
    expectVec3(placed(*e), vec3(1, 2, 3), "resting");
    // Age 1.0: the first whole second is over, it drifts along (1, 1, 1).
    step(e.get(), 0.25f);
    expectVec3(placed(*e), vec3(1.25f, 2.25f, 3.25f), "drifting");
    step(e.get(), 0.25f, 2);
    expectVec3(placed(*e), vec3(1.75f, 2.75f, 3.75f), "drifting on");
}

TEST_F(NodeEmitterTest, WithThreeKeyPointsTheDriftStartsAtFourSeconds) {
    auto e = emitter(kTemplate);
    e->setPosKeyPoints({vec3(0, 0, 0), vec3(1, 0, 0), vec3(2, 0, 0)});
    step(e.get(), 0.25f);
    draw(e.get());
    ASSERT_TRUE(e->getParticles().at(0).holder);
    step(e.get(), 0.25f, 15);  // age 3.75
    expectVec3(placed(*e), vec3(0, 0, 0), "resting");
    step(e.get(), 0.25f);  // age 4.0
    expectVec3(placed(*e), vec3(0.25f, 0.25f, 0.25f), "drifting");
    // The stored-only attributes change nothing of that.
    EXPECT_EQ(e->getPosKeyPoints().size(), 3u);
}

TEST_F(NodeEmitterTest, AParticleEmittedWithoutATemplateGetsItsNodeOnceOneExists) {
    auto e = emitter("<node class=\"NoSuchClass\"/>");
    step(e.get(), 0.25f);
    draw(e.get());
    EXPECT_FALSE(e->isTemplateValid());
    EXPECT_EQ(e->getChildCount(), 0u);
    ASSERT_EQ(e->getParticles().size(), 1u);
    e->setNodeXml(kTemplate);
    step(e.get(), 0.25f);
    draw(e.get());
    EXPECT_TRUE(e->isTemplateValid());
    ASSERT_EQ(e->getChildCount(), 1u);
    EXPECT_TRUE(e->getParticles()[0].holder);
    // Its life over, the holder goes with the particle.
    e->setLife(0.4f);
    step(e.get(), 0.25f);  // age 0.5: gone, and a new particle without a node
    EXPECT_EQ(e->getChildCount(), 0u);
    ASSERT_EQ(e->getParticles().size(), 1u);
    EXPECT_FALSE(e->getParticles()[0].holder);
    EXPECT_EQ(e->getParticles()[0].age, 0.0f);
}

TEST_F(NodeEmitterTest, OutsideTheRunningStateNothingMovesOrDraws) {
    auto e = emitter(kTemplate);
    e->setStartTime(1.0f);
    step(e.get(), 0.25f, 2);
    draw(e.get());
    EXPECT_TRUE(e->getParticles().empty());
    EXPECT_EQ(e->getTemplate(), nullptr) << "the template is built by the first running draw";
    e->reset(0);
    EXPECT_EQ(e->getChildCount(), 0u);
}

TEST_F(NodeEmitterTest, ANodeThatNeverGetsATemplateIsFreed) {
    {
        auto e = make<Nparticlenodesys>("Nparticlenodesys", "lonely emitter");
        ASSERT_TRUE(e);
        ASSERT_NE(kernel::l3Kernel_FindObject("lonely emitter"), nullptr);
    }
    EXPECT_EQ(kernel::l3Kernel_FindObject("lonely emitter"), nullptr);
    // One with a template releases it, its holders and their clones.
    {
        auto e = make<Nparticlenodesys>("Nparticlenodesys", "busy emitter");
        e->setCullDistance(-1.0f);
        e->setNodeXml("<node class=\"Group\" name=\"\"/>");
        e->setEmitRate(100.0f);
        step(e.get(), 0.1f);
        draw(e.get());
        ASSERT_EQ(e->getChildCount(), 10u);
    }
    EXPECT_EQ(kernel::l3Kernel_FindObject("busy emitter"), nullptr);
}

}  // namespace
}  // namespace ferro::test
