// The frame passes' culling of a 20,000-node scene: the shadow manager's
// update, which places the three light cameras around the viewer and culls
// the scene's shadow casters into each of their queues, against one cull of
// the same scene by the main camera. The device draws nothing and records
// nothing; the shadow materials are empty. Heap allocations per frame are
// counted with a replaced operator new (0 once the pools are warm).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/scene/Camera.h"
#include "engine/scene/Ntransform.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/SceneClasses.h"
#include "engine/scene/Skin2.h"
#include "engine/scene/View.h"
#include "glrender/d3d9/ID3D9Device.h"
#include "kernel/KernelApi.h"
#include "kernel/KernelServer.h"

#include "bench/AllocationCounter.h"

namespace {

using namespace vexel;
using namespace vexel::engine;

constexpr int kGroups = 2000;
constexpr int kPerGroup = 10;

// A drawable leaf that casts shadows: queues itself into the world layer
// whenever a camera culls it in.
class CasterNode : public Node {
public:
    void cullChildren(kernel::l3Object*, RenderQueue* queue) override {
        queue->push(nullptr, 1, reinterpret_cast<RenderDatas*>(this), worldMatrix_, queue->getProjection(), this,
                    nullptr, 3);
    }
};

kernel::l3Object* createCaster() { return new CasterNode; }
void destroyCaster(kernel::l3Object* object) { delete static_cast<CasterNode*>(object); }

struct Scene {
    utils::AutoRef<Group> root;
    utils::AutoRef<View> view;
    utils::AutoRef<glrender::IRenderDevice> device;
    Camera camera;

    Scene() {
        kernel::l3Kernel_GetServer();
        registerSceneClasses();
        registerMaterialClasses();
        kernel::l3Kernel_RegisterClass("BenchCaster", &createCaster, &destroyCaster,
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
            }
            root->addChild(t.get());
        }
        root->update(16, 0.016f);
        root->getBound();
        view.reset(dynamic_cast<View*>(kernel::l3Kernel_CreateObject("View")));
        view->attach(device.get(), nullptr);
        view->setRootNodePtr(root.get());
        sceneSettings().eye = vec3(0, 2, 0);
        camera.setPerspective(1.2f, 1.5f, 0.5f, 2000.0f);
        camera.lookAt(vec3(0, 2, 0), vec3(0, 2, -1), vec3(0, 1, 0));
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
    for (auto _ : state) {
        const uint64_t before = g_allocations.load(std::memory_order_relaxed);
        shadows.update(s.view.get(), nullptr);
        queued = queuedIn(shadows.getCamera(0)) + queuedIn(shadows.getCamera(1)) + queuedIn(shadows.getCamera(2));
        if (frames++ > 0) allocations += g_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(queued);
    }
    state.counters["queued"] = double(queued);
    state.counters["allocs_per_frame"] = frames > 1 ? double(allocations) / double(frames - 1) : 0.0;
}
BENCHMARK(BM_FramePassCulls20k_Ours)->Unit(benchmark::kMicrosecond);

void BM_FramePassCulls20k_Peer(benchmark::State& state) {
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
BENCHMARK(BM_FramePassCulls20k_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
