// Particles against the collision space with real ODE: each one that
// reaches a ground plane starts one effect through the scene-effect
// manager at the hit point and is removed; without world-space particles
// nothing collides.
#include <ode/ode.h>

#include "engine/nodes/EmitterTestSupport.h"
#include "engine/scene/effectbase/SEMgr.h"

namespace ferro::test {
namespace {

class EmitterCollisionTest : public EmitterTest {
protected:
    void SetUp() override {
        EmitterTest::SetUp();
        world = make<Group>("Group");
        world->createODESpace();
        ASSERT_NE(world->getODESpace(), nullptr);
        // The ground: the plane y = 0.
        ground = dCreatePlane(reinterpret_cast<dSpaceID>(world->getODESpace()), 0, 1, 0, 0);
        effects = make<Group>("Group");
        // The manager loads effects for the object of that name.
        device = make<Group>("Group", "$RenderDevice");
        SEMgr::getInstance()->setRoot(effects.get());
    }
    void TearDown() override {
        SEMgr::getInstance()->clear();
        SEMgr::getInstance()->setRoot(nullptr);
        if (ground) dGeomDestroy(ground);
        effects.reset();
        world.reset();
        EmitterTest::TearDown();
    }

    // Five particles spread over x and z at height 1, falling at 6 a
    // second: the second step of 0.1 s after their emission crosses the
    // ground.
    utils::AutoRef<Nparticlesys> rain(int32_t abs) {
        auto s = make<Nparticlesys>("Nparticlesys");
        s->setIsAbsPosition(abs);
        s->collide = true;
        s->setCollideEffect("<node class=\"Group\" duration=\"2.5\"/>");
        s->setEmitRangeMin(-2.0f, 1.0f, -2.0f);
        s->setEmitRangeMax(2.0f, 1.0f, 2.0f);
        s->setEmitDirMin(vec3(0, -1, 0));
        s->setEmitDirMax(vec3(0, -1, 0));
        s->setEmitSpeedMin(6.0f);
        s->setEmitSpeedMax(6.0f);
        s->setCountMax(5);
        s->setEmitRate(100.0f);
        world->addChild(s.get());
        return s;
    }

    utils::AutoRef<Group> world;
    utils::AutoRef<Group> effects;
    utils::AutoRef<Group> device;
    dGeomID ground = nullptr;
};

TEST_F(EmitterCollisionTest, EachParticleHittingTheGroundStartsOneEffectAtTheHitPoint) {
    auto s = rain(1);
    EXPECT_FLOAT_EQ(s->getCollideDuration(), 2.5f);
    step(s.get(), 0.1f);
    ASSERT_EQ(s->getParticles().size(), 5u);
    s->setEmitRate(0.0f);
    std::vector<vec3> starts;
    for (const auto& p : s->getParticles()) starts.push_back(p.position);
    step(s.get(), 0.1f);
    EXPECT_EQ(s->getParticles().size(), 5u) << "still above the ground";
    EXPECT_TRUE(SEMgr::getInstance()->getEffects().empty());
    step(s.get(), 0.1f);
    EXPECT_TRUE(s->getParticles().empty());
    EXPECT_EQ(s->getCount(), 0);
    const auto& started = SEMgr::getInstance()->getEffects();
    ASSERT_EQ(started.size(), 5u);
    size_t i = 0;
    for (const auto& entry : started) {
        auto* placed = dynamic_cast<Ntransform*>(entry.transform.get());
        ASSERT_NE(placed, nullptr);
        // Below the start, on the ground.
        expectVec3(positionOf(placed->getLocalMatrix()), vec3(starts[i].m[0], 0.0f, starts[i].m[2]), "hit", 1e-4f);
        EXPECT_FLOAT_EQ(entry.duration, 1.0f);
        EXPECT_EQ(entry.parent.get(), effects.get());
        ASSERT_EQ(entry.transform->getChildCount(), 1u) << "the effect's tree";
        ++i;
    }
    EXPECT_EQ(effects->getChildCount(), 5u);
}

TEST_F(EmitterCollisionTest, WithoutWorldSpaceOrWithoutCollideTheParticlesFallThrough) {
    for (int32_t abs : {0, 1}) {
        SCOPED_TRACE(abs);
        auto s = rain(abs);
        s->collide = abs == 0;  // "collide" alone is not enough
        step(s.get(), 0.1f);
        s->setEmitRate(0.0f);
        step(s.get(), 0.1f, 3);
        ASSERT_EQ(s->getParticles().size(), 5u);
        for (const auto& p : s->getParticles()) EXPECT_LT(p.position.m[1], 0.0f);
        EXPECT_TRUE(SEMgr::getInstance()->getEffects().empty());
        world->removeChild(s.get());
    }
}

TEST_F(EmitterCollisionTest, AnEffectTextThatDoesNotParseStillRemovesTheParticle) {
    auto s = rain(1);
    s->setCollideEffect("<node class=");
    EXPECT_FLOAT_EQ(s->getCollideDuration(), 1.0f);
    step(s.get(), 0.1f);
    s->setEmitRate(0.0f);
    step(s.get(), 0.1f, 3);
    EXPECT_TRUE(s->getParticles().empty());
    // The manager keeps an entry for each failed effect, with nothing in it.
    for (const auto& entry : SEMgr::getInstance()->getEffects())
        EXPECT_EQ(entry.transform->getChildCount(), 0u);
}

}  // namespace
}  // namespace ferro::test
