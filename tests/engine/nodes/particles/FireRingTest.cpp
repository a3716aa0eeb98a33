// The fire ring's band: strip geometry and texture coordinates, the empty
// and degenerate strip counts, a cone, and spin, scale and colour after
// the decay time.
#include <cmath>

#include "engine/nodes/EmitterTestSupport.h"
#include "engine/scene/render/PackedColor.h"

namespace ferro::test {
namespace {

class FireRingTest : public EmitterTest {
protected:
    void SetUp() override {
        EmitterTest::SetUp();
        ring = make<Nfirering>("Nfirering");
        ring->setCullDistance(-1.0f);
    }
    void TearDown() override {
        ring.reset();
        EmitterTest::TearDown();
    }
    // One running frame drawn; the items queued in layer 1.
    size_t frame(float dt = 0.1f) {
        step(ring.get(), dt);
        draw(ring.get());
        return items(1).size();
    }
    utils::AutoRef<Nfirering> ring;
};

TEST_F(FireRingTest, StripGeometryForZeroOneAndEightSegments) {
    struct Case {
        int32_t strips;
        size_t vertices;
        int32_t primitives;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1, 4, 2}, Case{8, 18, 16}}) {
        SCOPED_TRACE(c.strips);
        ring->setStripCount(c.strips);
        ring->setRadiusTop(2.0f);
        ring->setRadiusBottom(1.0f);
        ring->setHeight(3.0f);
        ring->setTextureTile(2.0f);
        // Queued also without geometry.
        ASSERT_EQ(frame(), 1u);
        EXPECT_EQ(ring->positions.size(), c.vertices);
        EXPECT_EQ(ring->primitiveCount, c.primitives);
        if (c.strips == 0) continue;
        EXPECT_EQ(ring->primitiveType, 3);
        for (int32_t i = 0; i <= c.strips; ++i) {
            const float a = 6.283184f / float(c.strips) * float(i);
            const size_t top = size_t(2 * i), bottom = top + 1;
            expectVec3(ring->positions[top], vec3(std::cos(a) * 2.0f, 3.0f, std::sin(a) * 2.0f), "upper edge");
            expectVec3(ring->positions[bottom], vec3(std::cos(a), 0.0f, std::sin(a)), "lower edge");
            const float u = float(i) / float(c.strips) * 2.0f;
            EXPECT_FLOAT_EQ(ring->texCoords2[0][top].m[0], u);
            EXPECT_FLOAT_EQ(ring->texCoords2[0][top].m[1], 0.02f);
            EXPECT_FLOAT_EQ(ring->texCoords2[0][bottom].m[1], 0.98f);
        }
        // The last pair closes the band on the first.
        expectVec3(ring->positions[size_t(2 * c.strips)], ring->positions[0], "closed");
    }
}

TEST_F(FireRingTest, ZeroTopRadiusMakesAConeWithItsTipAtTheHeight) {
    ring->setStripCount(6);
    ring->setRadiusTop(0.0f);
    ring->setRadiusBottom(1.0f);
    frame();
    for (int i = 0; i <= 6; ++i) expectVec3(ring->positions[size_t(2 * i)], vec3(0.0f, 2.0f, 0.0f), "tip");
    EXPECT_NEAR(ring->positions[1].m[0], 1.0f, 1e-6f);
}

TEST_F(FireRingTest, SpinAlwaysScaleAndColourOnlyAfterTheDecayTime) {
    ring->setStartTime(1.0f);
    ring->setDecayTime(0.5f);
    ring->setRotSpeed(2.0f);
    ring->setScaling(vec3(1.0f, 0.0f, -0.5f));
    ring->setColor(vec4(1.0f, 1.0f, 1.0f, 1.0f));
    ring->setColorChange(vec4(0.0f, 0.0f, 0.0f, -0.5f));
    EXPECT_EQ(frame(0.5f), 0u) << "waiting: not drawn";
    EXPECT_EQ(frame(0.5f), 1u);  // elapsed 1.0: running, decay not begun
    EXPECT_FLOAT_EQ(ring->getAngle(), 1.0f);
    expectVec3(ring->getScale(), vec3(1, 1, 1), "no scaling yet");
    frame(0.5f);  // 1.5: 0.5 after the start is not more than the decay time
    expectVec3(ring->getScale(), vec3(1, 1, 1), "still none");
    frame(0.5f);  // 2.0
    expectVec3(ring->getScale(), vec3(1.5f, 1.0f, 0.75f), "scaling");
    EXPECT_FLOAT_EQ(ring->getCurrentColour().m[3], 0.75f);
    // The item's world matrix: rotation about y, then the scale, then the
    // node's place.
    const mat44& world = *items(1).at(0)->world;
    const float a = ring->getAngle();
    EXPECT_NEAR(world.m[0], std::cos(a) * 1.5f, 1e-5f);
    EXPECT_NEAR(world.m[5], 1.0f, 1e-5f);
    EXPECT_NEAR(world.m[10], std::cos(a) * 0.75f, 1e-5f);
    ring->reset(0);
    EXPECT_EQ(ring->getAngle(), 0.0f);
    expectVec3(ring->getScale(), vec3(1, 1, 1), "reset");
    EXPECT_EQ(ring->getCurrentColour().m[3], 1.0f);
}

TEST_F(FireRingTest, ZeroDecayTimeStartsAtOnceAndAlphaBelowZeroIsClampedOnlyWhenPacked) {
    ring->setColorChange(vec4(0.0f, 0.0f, 0.0f, -0.5f));
    ring->setScaling(vec3(1.0f, 1.0f, 1.0f));
    frame(0.5f);  // the first running frame already decays
    EXPECT_FLOAT_EQ(ring->getCurrentColour().m[3], 0.75f);
    expectVec3(ring->getScale(), vec3(1.5f, 1.5f, 1.5f), "scaled");
    EXPECT_EQ(ring->colors[0] >> 24, uint32_t(0.75f * 255.0f));
    frame(1.5f);  // two seconds of decay: alpha 0
    EXPECT_NEAR(ring->getCurrentColour().m[3], 0.0f, 1e-6f);
    frame(1.0f);
    EXPECT_FLOAT_EQ(ring->getCurrentColour().m[3], -0.5f);
    for (uint32_t c : ring->colors) EXPECT_EQ(c >> 24, 0u);
}

}  // namespace
}  // namespace ferro::test
