// The model-vertex emitter on generated models: the vertex choice and the
// random numbers it spends, particles starting on a hidden key-frame model's
// animated vertices, world-fixed particles under a moving node, an empty
// "file", and the background-loading switch given back as it was.
#include "SoupTestSupport.h"
#include "engine/nodes/EffectNodeSupport.h"
#include "engine/nodes/EmitterTestSupport.h"
#include "vfs/ResLoader.h"

namespace ferro::test {
namespace {

class VertexEmitterTest : public SoupTest {
protected:
    utils::AutoRef<Nparticlevertexsys> emitter(const std::string& file, bool dynamic = false) {
        auto made = make<Nparticlevertexsys>("Nparticlevertexsys");
        EXPECT_TRUE(made);
        made->setIsDynamicModel(dynamic ? 1 : 0);
        made->setFile(file);
        // Particles stay where they start.
        made->setEmitSpeedMin(0.0f);
        made->setEmitSpeedMax(0.0f);
        made->setCountMax(1000);
        made->setLife(100.0f);
        return made;
    }
    // One frame: update by dt at the next stamp, then cull placed by world.
    void frame(Nparticlevertexsys& node, float dt, const mat44& world = mat44()) {
        stamp += uint32_t(dt * 1000.0f);
        node.update(stamp, dt);
        draw(&node, world);
    }
    static mat44 moved(float x) {
        mat44 m;
        m.setIdentity();
        m.m[12] = x;
        return m;
    }
    uint32_t stamp = 0;
};

TEST_F(VertexEmitterTest, TheVertexIsDrawnFromTheFifteenBitGeneratorAndOneMeshSpendsNoNumber) {
    struct Case {
        const char* file;
        int32_t meshes;
    };
    for (const Case& c : {Case{"/game/grass_quad.model", 1}, Case{"/game/soup_two.model", 2}}) {
        SCOPED_TRACE(c.file);
        auto node = emitter(c.file);
        EXPECT_FALSE(node->hasSourceVertices());
        vec3 position, normal;
        EXPECT_FALSE(node->pickVertex(position, normal));
        node->loadSourceModel(view.get());
        ASSERT_TRUE(node->hasSourceVertices());
        CoreDrawable* core = node->getSoup()->getDrawable().getCore();
        ASSERT_EQ(core->getGroupCount(), c.meshes);
        for (uint32_t seed : {1u, 5u, 99u, 12345u}) {
            platform::crtSrand(seed);
            const int32_t mesh = c.meshes >= 2 ? platform::crtRand() % c.meshes : 0;
            const RenderDatas& data = *core->getGroupRenderDatas(mesh);
            const size_t vertex = size_t(platform::crtRand()) % data.positions.size();
            const int next = platform::crtRand();
            platform::crtSrand(seed);
            ASSERT_TRUE(node->pickVertex(position, normal));
            expectVec3(position, data.positions[vertex], "position");
            expectVec3(normal, data.normals[vertex], "normal");
            EXPECT_EQ(platform::crtRand(), next) << "numbers spent";
        }
    }
}

TEST_F(VertexEmitterTest, AHiddenKeyframeModelKeepsAnimatingAndParticlesStartOnItsVertices) {
    auto node = emitter("/game/kf_node.model", true);
    node->setShowModel(0);
    node->setEmitRate(100.0f);
    frame(*node, 0.016f);
    Nkeyframe* model = node->getKeyframe();
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->isInitialised());
    model->setCycleName("walk");
    EXPECT_EQ(model->getParent(), nullptr) << "the source is not a child";
    std::vector<float> lifts;
    for (int i = 0; i < 50; ++i) {
        // The pose the emission reads is the last refreshed frame.
        const float lift = model->getGroup(0)->positions[0].m[1];
        const size_t before = node->getParticles().size();
        stamp += 16;
        node->update(stamp, 0.016f);
        for (size_t p = before; p < node->getParticles().size(); ++p)
            EXPECT_NEAR(node->getParticles()[p].position.m[1], lift, 1e-4f) << "frame " << i;
        if (node->getParticles().size() > before && (lifts.empty() || lifts.back() != lift)) lifts.push_back(lift);
        draw(node.get());
        // Only the emitter's own quads are queued: the model is hidden.
        EXPECT_EQ(queuedDraws(queue), 1u);
    }
    // The frames advanced while hidden: particles started at several heights.
    ASSERT_GE(lifts.size(), 2u);
    EXPECT_GT(lifts.back(), lifts.front());

    // Shown, the model's two groups are drawn with the particles.
    node->setShowModel(1);
    frame(*node, 0.016f);
    EXPECT_EQ(queuedDraws(queue), 3u);
}

TEST_F(VertexEmitterTest, WorldFixedParticlesStayWhereTheyFirstDrewWhenTheNodeMoves) {
    for (int abs : {1, 0}) {
        SCOPED_TRACE(abs);
        auto node = emitter("/game/grass_quad.model");
        node->setIsAbsPosition(abs);
        node->setEmitRate(10.0f);
        frame(*node, 0.016f, moved(10.0f));
        frame(*node, 0.1f, moved(10.0f));
        ASSERT_FALSE(node->getParticles().empty());
        const Nparticlevertexsys::Particle first = node->getParticles()[0];
        EXPECT_FALSE(first.worldPending);
        // The model spans x 0..2 in the node's space.
        const float x = first.position.m[0];
        EXPECT_TRUE(abs ? (x >= 10.0f && x <= 12.0f) : (x >= 0.0f && x <= 2.0f)) << x;
        const float drawnAt10 = node->positions[0].m[0];
        draw(node.get(), moved(20.0f));
        EXPECT_EQ(node->getParticles()[0].position.m[0], x);
        // Fixed particles keep their place on screen; others move with the node.
        EXPECT_NEAR(node->positions[0].m[0] - drawnAt10, abs ? 0.0f : 10.0f, 1e-4f);
    }
}

TEST_F(VertexEmitterTest, AnEmptyFileLoadsNothingAndKeepsAModelLoadedBefore) {
    auto node = emitter("");
    node->setEmitRate(5.0f);
    frame(*node, 0.016f);
    EXPECT_FALSE(node->isLoadPending());
    EXPECT_EQ(node->getSoup(), nullptr);
    // 5/s over 0.1 s: nothing due yet; the accumulator gathers the step.
    frame(*node, 0.1f);
    const float gathered = node->getEmitAccumulator();
    EXPECT_GT(gathered, 0.0f);
    // One particle due but no vertex: the accumulator keeps its value.
    frame(*node, 0.1f);
    EXPECT_TRUE(node->getParticles().empty());
    EXPECT_EQ(node->getEmitAccumulator(), gathered);

    node->setFile("/game/grass_quad.model");
    frame(*node, 0.016f);
    Npolygonsoup* loaded = node->getSoup();
    ASSERT_NE(loaded, nullptr);
    node->setFile("");
    frame(*node, 0.1f);
    EXPECT_EQ(node->getSoup(), loaded);
    EXPECT_FALSE(node->getParticles().empty());
}

TEST_F(VertexEmitterTest, AKeyframeLoadIsNotRetriedUntilTheFileChanges) {
    auto node = emitter("/game/missing.model", true);
    frame(*node, 0.016f);
    EXPECT_FALSE(node->isLoadPending());
    EXPECT_FALSE(node->hasSourceVertices());
    node->setFile("/game/kf_node.model");
    EXPECT_TRUE(node->isLoadPending());
    frame(*node, 0.016f);
    EXPECT_TRUE(node->hasSourceVertices());
    // The update speed reaches a loaded model at once.
    node->setModelUpdateSpeed(2.5f);
    EXPECT_EQ(node->getKeyframe()->getUpdateSpeed(), 2.5f);
}

TEST_F(VertexEmitterTest, BackgroundLoadingIsGivenBackAsTheCallerHadIt) {
    for (bool before : {false, true}) {
        SCOPED_TRACE(before);
        auto node = emitter("/game/soup_two.model");
        kernel::l3Kernel_SetAsyncLoading(before);
        node->loadSourceModel(view.get());
        EXPECT_EQ(kernel::l3Kernel_IsAsyncLoading(), before);
        // Loaded at once either way.
        ASSERT_NE(node->getSoup(), nullptr);
        EXPECT_NE(node->getSoup()->getDrawable().getCore(), nullptr);
    }
    kernel::l3Kernel_SetAsyncLoading(false);
}

}  // namespace
}  // namespace ferro::test
