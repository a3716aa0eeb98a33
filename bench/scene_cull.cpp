// Update and cull of a 50,000-node scene into a render queue: 5,000 groups
// of ten nodes, each group under a transform node, half of them outside the
// frustum. The peer tests the same world boxes against the same six planes
// in a flat loop. Heap allocations per frame are counted with a replaced
// operator new and reported as a counter (0 once the pools are warm).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"

#include "bench/harness/AllocationCounter.h"
#include "bench/harness/PlainFrustum.h"

namespace {

using namespace vexel;
using namespace vexel::engine;

constexpr int kGroups = 5000;
constexpr int kPerGroup = 10;

// A drawable leaf: queues itself into the world layer when culled in. Its
// cull is that one draw, so its group may queue it from its table.
class LeafNode : public Node {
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

kernel::l3Object* createLeaf() { return new LeafNode; }
void destroyLeaf(kernel::l3Object* object) { delete static_cast<LeafNode*>(object); }

struct Scene {
    utils::AutoRef<Group> root;
    Camera camera;
    std::vector<Box> worldBoxes;

    Scene() {
        kernel::l3Kernel_GetServer();
        registerSceneClasses();
        kernel::l3Kernel_RegisterClass("BenchLeaf", &createLeaf, &destroyLeaf, Node::Node_ScriptInterface::instance());
        root.reset(dynamic_cast<Group*>(kernel::l3Kernel_CreateObject("Group")));
        camera.setPerspective(1.2f, 1.5f, 0.5f, 2000.0f);
        camera.lookAt(vec3(0, 20, 0), vec3(0, 20, -1), vec3(0, 1, 0));
        for (int g = 0; g < kGroups; ++g) {
            utils::AutoRef<Ntransform> t(kernel::l3Kernel_CreateObject("Ntransform"));
            // Even groups in front of the camera (-z), odd ones behind it.
            const float side = (g % 2 == 0) ? -1.0f : 1.0f;
            const float x = float((g / 2) % 50) * 8.0f - 200.0f;
            const float z = side * (20.0f + float((g / 2) / 50) * 8.0f);
            math::mat44 m;
            m.MakeRotation(float(g) * 0.1f, 0, 1, 0);
            m[12] = x, m[13] = 0, m[14] = z;
            t->setMatrix(m);
            for (int i = 0; i < kPerGroup; ++i) {
                utils::AutoRef<Node> leaf(kernel::l3Kernel_CreateObject("BenchLeaf"));
                leaf->setCullDistance(-1.0f);
                leaf->setRefBound(Box{vec3(float(i % 3) - 1.0f, float(i) * 0.5f, float(i / 3) - 1.0f),
                                      vec3(0.4f, 0.4f, 0.4f)});
                leaf->invalidateBound(true);
                t->addChild(leaf.get());
                worldBoxes.push_back(leaf->getBound().transformed(m));
            }
            root->addChild(t.get());
        }
        root->getBound();
    }
    ~Scene() { root->removeAllChildren(); }
};

Scene& scene() {
    static Scene* s = new Scene;  // kept to the end: objects die with the process
    return *s;
}

void BM_Cull50k_Ours(benchmark::State& state) {
    Scene& s = scene();
    size_t queued = 0;
    uint64_t allocations = 0;
    int frames = 0;
    for (auto _ : state) {
        const uint64_t before = g_allocations.load(std::memory_order_relaxed);
        s.root->update(16, 0.016f);
        s.camera.resetQueue();
        s.camera.cullInto(s.root.get(), nullptr);
        queued = s.camera.getRenderQueue()->layers[1].sortedItems.size();
        // The first frame fills the pools; count the warm ones.
        if (frames++ > 0) allocations += g_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(queued);
    }
    state.counters["queued"] = double(queued);
    state.counters["allocs_per_frame"] = frames > 1 ? double(allocations) / double(frames - 1) : 0.0;
}
BENCHMARK(BM_Cull50k_Ours)->Unit(benchmark::kMicrosecond);

void BM_Cull50k_Peer(benchmark::State& state) {
    Scene& s = scene();
    const Plane* frustum = s.camera.getFrustum();
    float planes[6][4];
    for (int p = 0; p < 6; ++p) {
        planes[p][0] = frustum[p].a, planes[p][1] = frustum[p].b;
        planes[p][2] = frustum[p].c, planes[p][3] = frustum[p].d;
    }
    std::vector<const Box*> visible;
    visible.reserve(s.worldBoxes.size());
    for (auto _ : state) {
        visible.clear();
        for (const Box& box : s.worldBoxes) {
            if (!benchsupport::boxOutsidePlanes(planes, box)) visible.push_back(&box);
        }
        benchmark::DoNotOptimize(visible.data());
    }
    state.counters["queued"] = double(visible.size());
}
BENCHMARK(BM_Cull50k_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
