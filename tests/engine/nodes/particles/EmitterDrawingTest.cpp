// The quads of the emitters for known particles: billboards in camera
// space against flat screen quads, the particle spaces, alpha keys and the
// colour and size changes.
#include <string>

#include "engine/nodes/EmitterTestSupport.h"

namespace ferro::test {
namespace {

class EmitterDrawingTest : public EmitterTest {
protected:
    // A system whose particles start at `at` and stand still, 0.5 in size.
    utils::AutoRef<Nparticlesys> still(const vec3& at) {
        auto s = make<Nparticlesys>("Nparticlesys");
        s->setCullDistance(-1.0f);
        s->setEmitRangeMinVec(at);
        s->setEmitRangeMaxVec(at);
        s->setEmitSpeedMin(0.0f);
        s->setEmitSpeedMax(0.0f);
        s->setEmitSizeMin(0.5f);
        s->setEmitSizeMax(0.5f);
        s->setCountMax(1);
        s->setEmitRate(100.0f);
        return s;
    }
    // The six vertices of quad 0 are c0, c1, c2, c2, c3, c0 around `centre`
    // with half edge h, in the z of `centre`.
    static void expectQuad(const RenderDatas& data, const vec3& centre, float h, const std::string& what) {
        const float dx[6] = {-h, h, h, h, -h, -h}, dy[6] = {-h, -h, h, h, h, -h};
        ASSERT_GE(data.positions.size(), 6u) << what;
        for (int i = 0; i < 6; ++i)
            expectVec3(data.positions[size_t(i)], vec3(centre.m[0] + dx[i], centre.m[1] + dy[i], centre.m[2]),
                       what + ", vertex " + std::to_string(i));
    }
};

mat44 scaledAt(float scale, const vec3& at) {
    mat44 m;
    m.setScale44(scale, scale, scale);
    m.m[12] = at.m[0], m.m[13] = at.m[1], m.m[14] = at.m[2];
    return m;
}

TEST_F(EmitterDrawingTest, BillboardQuadsFaceTheCameraInItsSpaceAndPlanarQuadsLieInTheScreen) {
    camera.setMatrix(translation(0.0f, 0.0f, 10.0f));
    const mat44 world = scaledAt(2.0f, vec3(1.0f, 0.0f, 0.0f));
    auto s = still(vec3(0.5f, 0.0f, 0.0f));
    draw(s.get(), world);
    step(s.get(), 0.1f);
    draw(s.get(), world);
    // Node (0.5, 0, 0) -> world (2, 0, 0) -> camera (2, 0, -10); the node's
    // scale 2 doubles the half edge.
    ASSERT_EQ(items(1).size(), 1u);
    expectQuad(*s, vec3(2.0f, 0.0f, -10.0f), 1.0f, "billboard");
    EXPECT_EQ(s->primitiveCount, 2);
    expectMatrixNear(*items(1)[0]->world, camera.getMatrix());
    expectMatrixNear(*items(1)[0]->projection, camera.getProjectionMatrix());
    // The fixed texture coordinates, v = 0.99 along the lower edge.
    const float u[6] = {0.01f, 0.99f, 0.99f, 0.99f, 0.01f, 0.01f}, v[6] = {0.99f, 0.99f, 0.01f, 0.01f, 0.01f, 0.99f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(s->texCoords2[0][size_t(i)].m[0], u[i]) << i;
        EXPECT_FLOAT_EQ(s->texCoords2[0][size_t(i)].m[1], v[i]) << i;
    }

    s->setPlanar(1);
    draw(s.get(), world);
    // Planar: the particle's own x and y, its z dropped, the unscaled size,
    // in the last layer with the identity as world and T as projection.
    EXPECT_TRUE(items(1).empty());
    ASSERT_EQ(items(4).size(), 1u);
    expectQuad(*s, vec3(0.5f, 0.0f, 0.0f), 0.5f, "planar");
    expectMatrixNear(*items(4)[0]->world, mat44());
    expectMatrixNear(*items(4)[0]->projection, camera.getMatrix());
}

TEST_F(EmitterDrawingTest, ParticleSpacesWorldWinsOverCameraAndNodeSpaceMovesWithTheNode) {
    camera.setMatrix(translation(0.0f, 0.0f, 10.0f));
    struct Case {
        const char* what;
        int32_t abs, global;
        vec3 before, after;  // quad centre in camera space before and after the node moves
    };
    const Case cases[] = {
        {"node space", 0, 0, vec3(1, 0, -10), vec3(3, 0, -10)},
        {"camera space", 0, 1, vec3(0, 0, 0), vec3(0, 0, 0)},
        {"world space", 1, 0, vec3(1, 0, -10), vec3(1, 0, -10)},
        {"world wins", 1, 1, vec3(1, 0, -10), vec3(1, 0, -10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = still(vec3(0.0f, 0.0f, 0.0f));
        s->setIsAbsPosition(c.abs);
        s->setIsGlobalEffect(c.global);
        // The first cull records the node's world matrix for emission.
        draw(s.get(), translation(1.0f, 0.0f, 0.0f));
        step(s.get(), 0.1f);
        draw(s.get(), translation(1.0f, 0.0f, 0.0f));
        expectQuad(*s, c.before, 0.5f, "before");
        draw(s.get(), translation(3.0f, 0.0f, 0.0f));
        expectQuad(*s, c.after, 0.5f, "after");
    }
}

TEST_F(EmitterDrawingTest, OneAlphaKeyHoldsItsValueAndColourAndSizeChangeWithTime) {
    auto s = still(vec3(0.0f, 0.0f, -5.0f));
    s->setAlphaValues({math::vec2(0.5f, 0.3f)});
    s->setColorChange(vec4(-0.4f, 0.0f, 0.0f, 0.0f));
    s->setSizeChange(0.4f);
    step(s.get(), 0.25f);  // emitted
    ASSERT_EQ(s->getParticles().size(), 1u);
    EXPECT_FLOAT_EQ(s->getParticles()[0].colour.m[3], 1.0f) << "not yet updated";
    step(s.get(), 0.25f);
    const Nparticlesys::Particle& p = s->getParticles()[0];
    EXPECT_FLOAT_EQ(p.colour.m[3], 0.3f);
    EXPECT_FLOAT_EQ(p.colour.m[0], 0.9f);
    EXPECT_FLOAT_EQ(p.size, 0.6f);
    draw(s.get());
    expectQuad(*s, vec3(0.0f, 0.0f, -5.0f), 0.6f, "grown");
    EXPECT_EQ(s->colors[0] >> 24, uint32_t(0.3f * 255.0f));
    // Two keys interpolate by age (now 0.5 s) in whole milliseconds.
    s->setAlphaValues({math::vec2(0.0f, 0.0f), math::vec2(1.0f, 1.0f)});
    step(s.get(), 0.25f);
    EXPECT_NEAR(s->getParticles()[0].colour.m[3], 0.5f, 1e-4f);
    EXPECT_EQ(s->getAlphaValues().size(), 2u);
}

TEST_F(EmitterDrawingTest, FollowPathTurnsEachQuadAlongItsMotionOnScreen) {
    // Moving up the screen with FollowAngle 0: a quarter turn, so corner
    // c0 (-h, -h) lands on (h, -h); in the planar mode the same from the
    // velocity itself.
    for (int32_t planar : {0, 1}) {
        SCOPED_TRACE(planar);
        auto s = still(vec3(0.0f, 0.0f, -5.0f));
        s->setPlanar(planar);
        s->setEmitDirMin(vec3(0, 1, 0));
        s->setEmitDirMax(vec3(0, 1, 0));
        s->setEmitSpeedMin(1.0f);
        s->setEmitSpeedMax(1.0f);
        s->setFollowPath(1);
        s->setFollowAngle(0.0f);
        step(s.get(), 0.1f);
        draw(s.get());
        const vec3 at = s->getParticles().at(0).position;
        const vec3 centre(at.m[0], at.m[1], planar ? 0.0f : at.m[2]);
        expectVec3(s->positions[0], centre.add3(vec3(0.5f, -0.5f, 0.0f)), "c0");
        expectVec3(s->positions[1], centre.add3(vec3(0.5f, 0.5f, 0.0f)), "c1");
        expectVec3(s->positions[4], centre.add3(vec3(-0.5f, -0.5f, 0.0f)), "c3");
    }
}

TEST_F(EmitterDrawingTest, DirectionTowardsMovToPointAndWeaponRanges) {
    auto s = make<Nparticlesys>("Nparticlesys");
    s->setEmitRangeMin(-1.0f, 2.0f, 3.0f);
    s->setEmitRangeMax(-1.0f, 2.0f, 3.0f);
    s->setEmitDirMin(vec3(0, 0, 0));
    s->setMovToPoint(vec3(-1.0f, 2.0f, 7.0f));
    s->setEmitSpeedMin(2.0f);
    s->setEmitSpeedMax(2.0f);
    s->setCountMax(1);
    s->setEmitRate(100.0f);
    step(s.get(), 0.1f);
    ASSERT_EQ(s->getParticles().size(), 1u);
    expectVec3(s->getParticles()[0].position, vec3(-1.0f, 2.0f, 3.0f), "start");
    expectVec3(s->getParticles()[0].velocity, vec3(0.0f, 0.0f, 2.0f), "towards the point");
    // A particle emitted on the point itself has no direction.
    s->setMovToPoint(vec3(-1.0f, 2.0f, 3.0f));
    s->reset(0);
    step(s.get(), 0.1f);
    expectVec3(s->getParticles()[0].velocity, vec3(0.0f, 0.0f, 0.0f), "zero");
}

TEST_F(EmitterDrawingTest, RingParticlesCircleTheirCentreAndFreezeOutsideTheRunningState) {
    auto ring = make<Nparticlering>("Nparticlering");
    ring->setCullDistance(-1.0f);
    ring->setCountMax(1);
    ring->setLife(100.0f);
    ring->setEmitRate(100.0f);
    ring->setEmitMovSpeedMin(0.0f);
    ring->setEmitMovSpeedMax(0.0f);
    ring->setEmitSizeMin(0.25f);
    ring->setEmitSizeMax(0.25f);
    step(ring.get(), 0.5f);
    ASSERT_EQ(ring->getParticles().size(), 1u);
    draw(ring.get(), translation(0.0f, 0.0f, -5.0f));
    // Angle 0 on the axis (0, 1, 0): radius 1 along +x of the centre.
    expectQuad(*ring, vec3(1.0f, 0.0f, -5.0f), 0.25f, "start");
    // Half a turn later (1 radian a second) it is on the far side.
    step(ring.get(), 3.14159265f);
    draw(ring.get(), translation(0.0f, 0.0f, -5.0f));
    expectQuad(*ring, vec3(-1.0f, 0.0f, -5.0f), 0.25f, "half a turn");
    // The ring queues its item even without particles, but only while running.
    ring->setDuration(0.1f);
    step(ring.get(), 0.1f);
    draw(ring.get(), translation(0.0f, 0.0f, -5.0f));
    EXPECT_TRUE(items(1).empty());
}

}  // namespace
}  // namespace ferro::test
