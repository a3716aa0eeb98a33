#pragma once
// Fixture of the emitter tests: the effect-node fixture with the emitter
// rows registered, the 15-bit generator seeded, and one frame as the view
// runs it: update by dt, then cull into a queue whose camera sits at a
// known pose (frustum tests off, so only the nodes decide what is drawn).
#include <gtest/gtest.h>

#include "EffectNodeSupport.h"
#include "NodesTestSupport.h"
#include "engine/nodes/particles/EmitterNodeClasses.h"
#include "engine/nodes/particles/Nfirering.h"
#include "engine/nodes/particles/Nparticlenodesys.h"
#include "engine/nodes/particles/Nparticlering.h"
#include "engine/nodes/particles/Nparticlesys.h"
#include "engine/scene/cameras/Camera.h"
#include "kernel/objects/AttributeAccess.h"
#include "kernel/objects/Value.h"
#include "platform/CRuntime.h"

namespace ferro::test {

class EmitterTest : public EffectNodeTest {
protected:
    void SetUp() override {
        EffectNodeTest::SetUp();
        fillEmitterNodeEngineClasses();
        registerEngineClasses();
        platform::crtSrand(7);
        camera.setPerspective(1.0472f, 1.0f, 0.1f, 100.0f);
    }
    void TearDown() override {
        queue.reset();
        EffectNodeTest::TearDown();
    }

    // Updates the node by dt (its own clock) without drawing.
    static void step(Node* node, float dt, int frames = 1) {
        for (int i = 0; i < frames; ++i) node->update(0, dt);
    }
    // Culls the node into the fixture's queue, placed by `world`.
    void draw(Node* node, const mat44& world = mat44()) {
        queue.reset();
        queue.camera = &camera;
        queue.cullFlags = 4;
        queue.cullMatrix = world;
        node->cull(view.get(), &queue);
    }
    std::vector<RenderItem*> items(int32_t layer) {
        std::vector<RenderItem*> all;
        RenderLayer& l = queue.layers[layer];
        for (auto* list : {&l.plainItems, &l.sortedItems, &l.blendedItems}) all.insert(all.end(), list->begin(), list->end());
        return all;
    }

    Camera camera;
    RenderQueue queue;
};

inline void expectVec3(const vec3& got, const vec3& want, const std::string& what, float tolerance = 1e-4f) {
    EXPECT_NEAR(got.m[0], want.m[0], tolerance) << what;
    EXPECT_NEAR(got.m[1], want.m[1], tolerance) << what;
    EXPECT_NEAR(got.m[2], want.m[2], tolerance) << what;
}

}  // namespace ferro::test
