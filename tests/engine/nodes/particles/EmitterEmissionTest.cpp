// Emission and lifetime of the emitter family on a seeded generator and
// a driven clock: which members clamp the frame for emission, read
// "Pause", freeze outside the running state or count their own window.
#include <functional>
#include <string>

#include "engine/nodes/EmitterTestSupport.h"

namespace ferro::test {
namespace {

class EmitterEmissionTest : public EmitterTest {};

// One member behind a common face: its live particle count and its setters
// for the attributes the cases change.
struct Member {
    utils::AutoRef<Nsebase> node;
    std::function<size_t()> alive;
    std::function<void(float)> rate;
    std::function<void(int32_t)> countMax;
    std::function<void(float)> emitTime;
};

Member member(const std::string& className) {
    Member m;
    m.node.reset(dynamic_cast<Nsebase*>(kernel::l3Kernel_CreateObject(className.c_str())));
    Nsebase* n = m.node.get();
    if (auto* s = dynamic_cast<Nparticlesys*>(n)) {
        s->setLife(100.0f);
        m.alive = [s] { return s->getParticles().size(); };
        m.rate = [s](float r) { s->setEmitRate(r); };
        m.countMax = [s](int32_t c) { s->setCountMax(c); };
        m.emitTime = [s](float t) { s->setEmitTime(t); };
    } else if (auto* r = dynamic_cast<Nparticlering*>(n)) {
        r->setLife(100.0f);
        m.alive = [r] { return r->getParticles().size(); };
        m.rate = [r](float v) { r->setEmitRate(v); };
        m.countMax = [r](int32_t c) { r->setCountMax(c); };
        m.emitTime = [r](float t) { r->setEmitTime(t); };
    } else if (auto* d = dynamic_cast<Nparticlenodesys*>(n)) {
        d->setLife(100.0f);
        m.alive = [d] { return d->getParticles().size(); };
        m.rate = [d](float v) { d->setEmitRate(v); };
        m.countMax = [d](int32_t c) { d->setCountMax(c); };
        m.emitTime = [d](float t) { d->setEmitTime(t); };
    }
    return m;
}

TEST_F(EmitterEmissionTest, EmissionCountsPerMember) {
    struct Case {
        const char* className;
        const char* what;
        float rate;
        float dt;
        int frames;
        bool paused;
        size_t expected;
    };
    const Case cases[] = {
        // 20 a second at 30 frames a second: trunc(0.67) = 0 keeps the
        // frame, trunc(1.33) = 1 drops the rest: one every second frame.
        {"Nparticlesys", "20/s at 30 fps", 20.0f, 1.0f / 30.0f, 30, false, 15},
        {"Nparticlering", "20/s at 30 fps", 20.0f, 1.0f / 30.0f, 30, false, 15},
        {"Nparticlenodesys", "20/s at 30 fps", 20.0f, 1.0f / 30.0f, 30, false, 15},
        // One 0.5 s frame: the step is clamped to 0.1 s, except in the ring.
        {"Nparticlesys", "0.5 s frame", 20.0f, 0.5f, 1, false, 2},
        {"Nparticlenodesys", "0.5 s frame", 20.0f, 0.5f, 1, false, 2},
        {"Nparticlering", "0.5 s frame", 20.0f, 0.5f, 1, false, 10},
        // "Pause" stops only the plain system's emission.
        {"Nparticlesys", "paused", 20.0f, 0.5f, 1, true, 0},
        {"Nparticlering", "paused", 20.0f, 0.5f, 1, true, 10},
        {"Nparticlenodesys", "paused", 20.0f, 0.5f, 1, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + ": " + c.what);
        Member m = member(c.className);
        ASSERT_TRUE(m.node);
        m.rate(c.rate);
        m.node->setPause(c.paused ? 1 : 0);
        step(m.node.get(), c.dt, c.frames);
        EXPECT_EQ(m.alive(), c.expected);
    }
}

TEST_F(EmitterEmissionTest, EmitTimeOneAfterStartTimeTwoEmitsFromTwoToThreeSeconds) {
    // Frames of 1/16 s at 16 a second: one particle in every emitting frame.
    for (const char* className : {"Nparticlesys", "Nparticlenodesys"}) {
        SCOPED_TRACE(className);
        Member m = member(className);
        m.rate(16.0f);
        m.node->setStartTime(2.0f);
        m.emitTime(1.0f);
        float firstAt = -1.0f, lastAt = -1.0f;
        size_t before = 0;
        for (int frame = 1; frame <= 80; ++frame) {
            step(m.node.get(), 0.0625f);
            if (m.alive() > before) {
                if (firstAt < 0.0f) firstAt = m.node->getElapsed();
                lastAt = m.node->getElapsed();
            }
            before = m.alive();
        }
        EXPECT_FLOAT_EQ(firstAt, 2.0f);
        EXPECT_FLOAT_EQ(lastAt, 3.0f);
        EXPECT_EQ(m.alive(), 17u);
    }
    // The ring measures its window in running time counted by itself.
    Member ring = member("Nparticlering");
    ring.rate(16.0f);
    ring.node->setStartTime(2.0f);
    ring.emitTime(1.0f);
    step(ring.node.get(), 0.0625f, 31);
    EXPECT_EQ(ring.alive(), 0u) << "nothing before the start";
    step(ring.node.get(), 0.0625f, 49);
    // Running from 2.0 on; the timer reaches 1.0 in the sixteenth running
    // frame, which still emits.
    EXPECT_EQ(ring.alive(), 16u);
}

TEST_F(EmitterEmissionTest, LoweringCountMaxStopsEmissionAndDrawingButKeepsTheParticles) {
    auto system = make<Nparticlesys>("Nparticlesys");
    system->setCullDistance(-1.0f);
    system->setLife(100.0f);
    system->setEmitRate(400.0f);  // 40 in one clamped step
    draw(system.get());
    step(system.get(), 0.1f);
    ASSERT_EQ(system->getParticles().size(), 40u);
    draw(system.get());
    EXPECT_EQ(system->primitiveCount, 80);
    const size_t arrays = system->positions.size();

    system->setCountMax(10);
    EXPECT_FALSE(system->isRebuildPending()) << "lowering keeps the arrays";
    step(system.get(), 0.1f, 5);
    EXPECT_EQ(system->getParticles().size(), 40u) << "no emission, no loss";
    EXPECT_EQ(system->getCount(), 40);
    draw(system.get());
    EXPECT_EQ(system->primitiveCount, 20) << "only the ten oldest are drawn";
    EXPECT_EQ(system->positions.size(), arrays);

    system->setCountMax(50);
    EXPECT_TRUE(system->isRebuildPending());
    draw(system.get());
    EXPECT_EQ(system->positions.size(), 300u);
    EXPECT_EQ(system->primitiveCount, 80);
}

TEST_F(EmitterEmissionTest, AParticleWhoseAgeEqualsLifeLivesThatFrame) {
    for (const char* className : {"Nparticlesys", "Nparticlering", "Nparticlenodesys"}) {
        SCOPED_TRACE(className);
        Member m = member(className);
        kernel::Value life(0.5f);
        ASSERT_TRUE(kernel::l3Kernel_SetObjectAttribute(m.node.get(), "Life", life));
        m.countMax(1);
        m.rate(100.0f);
        step(m.node.get(), 0.25f);  // emitted, age 0
        step(m.node.get(), 0.25f);  // 0.25
        step(m.node.get(), 0.25f);  // 0.5: equal, alive
        EXPECT_EQ(m.alive(), 1u);
        m.rate(0.0f);
        step(m.node.get(), 0.25f);  // 0.75
        EXPECT_EQ(m.alive(), 0u);
    }
}

TEST_F(EmitterEmissionTest, OutsideTheRunningStateTheRingAndNodeEmitterFreezeAndThePlainSystemMovesOn) {
    auto system = make<Nparticlesys>("Nparticlesys");
    auto ring = make<Nparticlering>("Nparticlering");
    system->setEmitRate(100.0f);
    ring->setEmitRate(100.0f);
    system->setCountMax(1);
    ring->setCountMax(1);
    system->setDuration(0.2f);
    ring->setDuration(0.2f);
    step(system.get(), 0.1f);
    step(ring.get(), 0.1f);
    ASSERT_EQ(system->getParticles().size(), 1u);
    ASSERT_EQ(ring->getParticles().size(), 1u);
    // Past the duration: finished.
    step(system.get(), 0.1f, 3);
    step(ring.get(), 0.1f, 3);
    ASSERT_EQ(system->getRunState(), Nsebase::kFinished);
    ASSERT_EQ(ring->getRunState(), Nsebase::kFinished);
    const float systemAge = system->getParticles()[0].age;
    const float ringAge = ring->getParticles()[0].age;
    step(system.get(), 0.1f, 2);
    step(ring.get(), 0.1f, 2);
    EXPECT_NEAR(system->getParticles()[0].age, systemAge + 0.2f, 1e-5f);
    EXPECT_FLOAT_EQ(ring->getParticles()[0].age, ringAge);
}

TEST_F(EmitterEmissionTest, ResetsClearParticlesAsEachMemberSays) {
    auto system = make<Nparticlesys>("Nparticlesys");
    system->setEmitRate(100.0f);
    step(system.get(), 0.1f);
    ASSERT_FALSE(system->getParticles().empty());
    system->setEmitTime(3.0f);  // resets the plain system
    EXPECT_TRUE(system->getParticles().empty());
    EXPECT_EQ(system->getRunState(), Nsebase::kWaiting);
    EXPECT_EQ(system->getElapsed(), 0.0f);

    auto ring = make<Nparticlering>("Nparticlering");
    ring->setEmitRate(100.0f);
    ring->setEmitTime(5.0f);
    step(ring.get(), 0.1f);
    ASSERT_FALSE(ring->getParticles().empty());
    ring->setEmitTime(4.0f);  // only stored in the ring
    EXPECT_FALSE(ring->getParticles().empty());
    ring->reset(0);
    EXPECT_TRUE(ring->getParticles().empty());
    EXPECT_EQ(ring->getEmissionTimer(), 0.0f);
    EXPECT_EQ(ring->getEmitAccumulator(), 0.0f);
}

}  // namespace
}  // namespace ferro::test
