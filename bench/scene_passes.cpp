// The frame passes' culling of a 20,000-node scene: the shadow manager's
// update, which places the three light cameras around the viewer and culls
// the scene's shadow casters into each of their queues, then the water
// preparation, which gives the waters the main camera saw their contexts
// and, with the image technique on, culls the scene once more for each
// context's refraction and once more through its mirror; against the same
// passes as plain loops over the casters' world boxes, and against one
// cull of the same scene by the main camera (its former peer). The device draws nothing and
// records nothing; the shadow and water materials are empty. Heap
// allocations per frame are counted with a replaced operator new (the
// shadow culls make none once the pools are warm).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin2.h"
#include "engine/scene/view/FramePasses.h"
#include "engine/scene/view/View.h"
#include "engine/scene/view/WaterManager.h"
#include "glrender/d3d9/ID3D9Device.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"

#include "bench/harness/AllocationCounter.h"
#include "bench/harness/PlainFrustum.h"

namespace {

using namespace vexel;
using namespace vexel::engine;

constexpr int kGroups = 2000;
constexpr int kPerGroup = 10;

// A drawable leaf that casts shadows: queues itself into the world layer
// whenever a camera culls it in. Its cull is that one draw, so its group may
// queue it from its table.
class CasterNode : public Node {
public:
    void cullChildren(kernel::l3Object*, RenderQueue* queue) override {
        queue->push(nullptr, 1, reinterpret_cast<RenderDatas*>(this), worldMatrix_, queue->getProjection(), this,
                    nullptr, 3);
    }
    bool describeFlatDraw(FlatDraw& out) override {
        out.data = reinterpret_cast<RenderDatas*>(this);
        out.layer = 1;
        out.kind = 3;
        return true;
    }
};

kernel::l3Object* createCaster() { return new CasterNode; }
void destroyCaster(kernel::l3Object* object) { delete static_cast<CasterNode*>(object); }

// A water surface as the water manager sees it: it registers its plane
// while a main camera culls it and keeps the material it is given.
class WaterNode : public Node, public IWaterSurface {
public:
    void cullChildren(kernel::l3Object*, RenderQueue* queue) override {
        if (queue->cullMask == 0) WaterManager::getInstance().registerWater(plane, this);
    }
    vec4 getWaterColour() const override { return colour; }
    void setWaterSkin(Skin2* skin) override { material.reset(skin); }
    float getWaterDepth() const override { return 5.0f; }

    float plane[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    vec4 colour{0.0f, 0.5f, 0.8f, 0.7f};
    utils::AutoRef<Skin2> material;
};

kernel::l3Object* createWater() { return new WaterNode; }
void destroyWater(kernel::l3Object* object) { delete static_cast<WaterNode*>(object); }

struct Scene {
    utils::AutoRef<Group> root;
    utils::AutoRef<View> view;
    utils::AutoRef<glrender::IRenderDevice> device;
    Camera camera;
    // The casters' world boxes and node flags, for the plain loops.
    std::vector<Box> worldBoxes;
    std::vector<int32_t> worldFlags;

    Scene() {
        kernel::l3Kernel_GetServer();
        registerSceneClasses();
        registerMaterialClasses();
        kernel::l3Kernel_RegisterClass("BenchCaster", &createCaster, &destroyCaster,
                                       Node::Node_ScriptInterface::instance());
        kernel::l3Kernel_RegisterClass("BenchWater", &createWater, &destroyWater,
                                       Node::Node_ScriptInterface::instance());
        device.reset(new glrender::ID3D9Device);
        // The sun, slanted: the first device light the shadow manager reads.
        glrender::LightDesc sun;
        sun.type = 3;
        const float d[3] = {0.3f, -0.9f, 0.3f};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int i = 0; i < 3; ++i) sun.direction[i] = d[i] / length;
        device->AddLight(&sun);
        root.reset(dynamic_cast<Group*>(kernel::l3Kernel_CreateObject("Group")));
        // Groups on a 40 x 50 grid, 12 units apart, around the viewer at
        // the origin: the main camera looks down -z and sees about half of
        // them, the cascades (15, 80 and 300 units across the middle) the
        // near, middle and far rings.
        for (int g = 0; g < kGroups; ++g) {
            utils::AutoRef<Ntransform> t(kernel::l3Kernel_CreateObject("Ntransform"));
            math::mat44 m;
            m.MakeRotation(float(g) * 0.1f, 0, 1, 0);
            m[12] = float(g % 40) * 12.0f - 240.0f, m[13] = 0, m[14] = float(g / 40) * 12.0f - 300.0f;
            t->setMatrix(m);
            for (int i = 0; i < kPerGroup; ++i) {
                utils::AutoRef<Node> leaf(kernel::l3Kernel_CreateObject("BenchCaster"));
                leaf->setCullDistance(-1.0f);
                leaf->setCastShadow(1);
                leaf->setRefBound(Box{vec3(float(i % 3) - 1.0f, float(i) * 0.5f, float(i / 3) - 1.0f),
                                      vec3(0.4f, 0.4f, 0.4f)});
                leaf->invalidateBound(true);
                t->addChild(leaf.get());
                worldBoxes.push_back(leaf->getBound().transformed(m));
                worldFlags.push_back(leaf->getFlags());
            }
            root->addChild(t.get());
        }
        // Four waters: two in view on one plane (one context), one in view
        // lower down (a second context), one behind the viewer (never
        // registered).
        struct Placed {
            float x, y, z, halfX, halfZ;
        };
        const Placed waters[] = {{0.0f, -0.5f, -40.0f, 20.0f, 20.0f},
                                 {60.0f, -0.5f, -100.0f, 30.0f, 15.0f},
                                 {-80.0f, -2.0f, -150.0f, 25.0f, 25.0f},
                                 {0.0f, -0.5f, 60.0f, 20.0f, 20.0f}};
        for (const Placed& w : waters) {
            utils::AutoRef<WaterNode> water(kernel::l3Kernel_CreateObject("BenchWater"));
            water->plane[3] = -w.y;
            water->setCullDistance(-1.0f);
            water->setRefBound(Box{vec3(w.x, w.y, w.z), vec3(w.halfX, 0.1f, w.halfZ)});
            water->invalidateBound(true);
            root->addChild(water.get());
        }
        root->update(16, 0.016f);
        root->getBound();
        view.reset(dynamic_cast<View*>(kernel::l3Kernel_CreateObject("View")));
        view->attach(device.get(), nullptr);
        view->setRootNodePtr(root.get());
        sceneSettings().eye = vec3(0, 2, 0);
        camera.setPerspective(1.2f, 1.5f, 0.5f, 2000.0f);
        camera.lookAt(vec3(0, 2, 0), vec3(0, 2, -1), vec3(0, 1, 0));
        // The water images wanted; naming a technique also sets the shadow
        // switch, so the shadows are switched on after it.
        Skin2Config::getInstance().SetTechName(WaterManager::kWaterType, WaterManager::kImageTechnique);
        ShadowManager& shadows = ShadowManager::getInstance();
        shadows.mapSize = 16;
        shadows.setEnabled(true);
    }
};

Scene& scene() {
    static Scene* s = new Scene;  // kept to the end: objects die with the process
    return *s;
}

size_t queuedIn(Camera& camera) { return camera.getRenderQueue()->layers[1].sortedItems.size(); }

void BM_FramePassCulls20k_Ours(benchmark::State& state) {
    Scene& s = scene();
    ShadowManager& shadows = ShadowManager::getInstance();
    size_t queued = 0;
    uint64_t allocations = 0;
    int frames = 0;
    // The main camera's cull, outside the measure, registers the waters in
    // view; they stay registered until that camera's queue is reset.
    WaterManager& water = WaterManager::getInstance();
    s.camera.resetQueue();
    s.camera.cullInto(s.root.get(), s.device.get());
    if (water.getWaterCount() != 3) {
        state.SkipWithError("the three waters in view did not register");
        return;
    }
    for (auto _ : state) {
        const uint64_t before = g_allocations.load(std::memory_order_relaxed);
        runFramePassCull(s.view.get(), &s.camera);
        queued = queuedIn(shadows.getCamera(0)) + queuedIn(shadows.getCamera(1)) + queuedIn(shadows.getCamera(2));
        for (int32_t k = 0; k < water.getContextsInUse(); ++k)
            queued += queuedIn(water.getContext(size_t(k)).refractionCamera) +
                      queuedIn(water.getContext(size_t(k)).reflectionCamera);
        if (frames++ > 0) allocations += g_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(queued);
    }
    state.counters["queued"] = double(queued);
    state.counters["water_contexts"] = double(water.getContextsInUse());
    state.counters["allocs_per_frame"] = frames > 1 ? double(allocations) / double(frames - 1) : 0.0;
}
BENCHMARK(BM_FramePassCulls20k_Ours)->Unit(benchmark::kMicrosecond);

// The main camera's cull of the same scene through the engine: the peer
// this case had before, which culls one pass where the case culls five.
void BM_FramePassCulls20k_MainCull(benchmark::State& state) {
    Scene& s = scene();
    size_t queued = 0;
    for (auto _ : state) {
        s.camera.resetQueue();
        s.camera.cullInto(s.root.get(), s.device.get());
        queued = queuedIn(s.camera);
        benchmark::DoNotOptimize(queued);
    }
    state.counters["queued"] = double(queued);
}
BENCHMARK(BM_FramePassCulls20k_MainCull)->Unit(benchmark::kMicrosecond);

// The same passes as plain loops over the casters' world boxes: for each
// shadow cascade and each water context's refraction and mirrored
// reflection, the boxes whose flags the pass takes, tested against its six
// planes. The passes' cameras are placed as the case placed them (one run
// of the case first); placing them is a few matrices a frame.
void BM_FramePassCulls20k_Peer(benchmark::State& state) {
    Scene& s = scene();
    s.camera.resetQueue();
    s.camera.cullInto(s.root.get(), s.device.get());
    runFramePassCull(s.view.get(), &s.camera);
    struct Pass {
        float planes[6][4];
        int32_t mask;
    };
    std::vector<Pass> passes;
    auto addPass = [&passes](const Plane* frustum, int32_t mask) {
        Pass pass;
        for (int p = 0; p < 6; ++p) {
            pass.planes[p][0] = frustum[p].a, pass.planes[p][1] = frustum[p].b;
            pass.planes[p][2] = frustum[p].c, pass.planes[p][3] = frustum[p].d;
        }
        pass.mask = mask;
        passes.push_back(pass);
    };
    ShadowManager& shadows = ShadowManager::getInstance();
    for (int32_t i = 0; i < 3; ++i) addPass(shadows.getCamera(i).getFrustum(), Node::kCastShadow);
    WaterManager& water = WaterManager::getInstance();
    for (int32_t k = 0; k < water.getContextsInUse(); ++k) {
        WaterManager::context& c = water.getContext(size_t(k));
        addPass(c.refractionCamera.getFrustum(), Node::kRefraction);
        // The reflection camera's frustum carried through the mirror: the
        // world boxes tested as they are.
        addPass(c.mirroredCamera.getFrustum(), Node::kReflection);
    }
    std::vector<const Box*> visible;
    visible.reserve(s.worldBoxes.size() * passes.size());
    for (auto _ : state) {
        visible.clear();
        for (const Pass& pass : passes) {
            for (size_t b = 0; b < s.worldBoxes.size(); ++b) {
                if ((s.worldFlags[b] & pass.mask) == 0) continue;
                const Box& box = s.worldBoxes[b];
                if (!benchsupport::boxOutsidePlanes(pass.planes, box)) visible.push_back(&box);
            }
        }
        benchmark::DoNotOptimize(visible.data());
    }
    state.counters["queued"] = double(visible.size());
    state.counters["passes"] = double(passes.size());
}
BENCHMARK(BM_FramePassCulls20k_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
