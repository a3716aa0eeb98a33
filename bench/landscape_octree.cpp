// The loader terrain's static-object cull: 20,000 small objects spread over
// a 1,024-cell terrain (tile 32) with a camera standing in it and looking
// across. Ours culls through the octree into the visible set; the peer
// tests every object's box against the same six planes in a flat loop and
// collects the ones not outside.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/harness/RandomBoxNodes.h"
#include "engine/landscape/Octree.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/graph/Node.h"
#include "engine/scene/graph/VisibleSet.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"

namespace {

using namespace vexel;
using namespace vexel::engine;

constexpr int kObjects = 20000;
constexpr int kSize = 1024;

struct Terrain {
    std::vector<utils::AutoRef<Node>> nodes;
    std::vector<Node*> objects;
    landscape::Octree* tree = nullptr;
    Camera camera;

    Terrain() {
        kernel::l3Kernel_GetServer();
        registerSceneClasses();
        std::mt19937 random(7);
        benchsupport::addRandomBoxNodes(random, kObjects, kSize, 6.0f, nodes, objects);
        tree = landscape::Octree::CreateRoot(kSize, 32, 1.0f, 64.0f, 1.0f, kSize * 0.5f, 0.0f, kSize * 0.5f);
        tree->InitStaticObjects(objects);
        camera.lookAt(vec3(300, 30, 300), vec3(500, 10, 420), vec3(0, 1, 0));
        camera.setPerspective(1.0f, 1.5f, 0.5f, 400.0f);
    }
    ~Terrain() { landscape::Octree::DestroyTree(tree); }
};

Terrain& terrain() {
    static Terrain t;
    return t;
}

void BM_OctreeCull_Ours(benchmark::State& state) {
    Terrain& t = terrain();
    const Plane* planes = t.camera.getFrustum();
    VisibleSet visible;
    for (auto _ : state) {
        t.tree->Cull(planes, visible);
        benchmark::DoNotOptimize(visible.size());
    }
    state.counters["visible"] = double(visible.size());
}
BENCHMARK(BM_OctreeCull_Ours);

void BM_OctreeCull_Peer(benchmark::State& state) {
    Terrain& t = terrain();
    const Plane* planes = t.camera.getFrustum();
    std::vector<Node*> visible;
    visible.reserve(t.objects.size());
    for (auto _ : state) {
        visible.clear();
        for (Node* node : t.objects)
            if (classifyBox(node->getBound(), planes) != 1) visible.push_back(node);
        benchmark::DoNotOptimize(visible.data());
    }
    state.counters["visible"] = double(visible.size());
}
BENCHMARK(BM_OctreeCull_Peer);

}  // namespace
