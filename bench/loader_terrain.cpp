// The landscape loader's per-frame cull of a 513 x 513 terrain (256 patches
// of 32 cells) carrying 2,000 static objects, with a camera looking straight
// down on a quarter of the terrain (arg 0) or on all of it (arg 1). Ours
// culls the octree the loader builds into its visible set and runs every
// found object's cull step, as the loader does (a patch chooses its level;
// without a device it queues nothing), then clears the queue. The peer tests
// every patch and object box against the same six planes in a flat loop and
// collects the ones not outside.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/harness/RandomBoxNodes.h"
#include "engine/landscape/LoaderTerrain.h"
#include "engine/landscape/Octree.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/graph/Node.h"
#include "engine/scene/graph/VisibleSet.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"

namespace {

using namespace vexel;
using namespace vexel::engine;

constexpr int kObjects = 2000;
constexpr int kSize = 512;

struct Scene {
    utils::AutoRef<landscape::Terrain> terrain;
    std::vector<utils::AutoRef<Node>> nodes;
    std::vector<Node*> objects;  // patches first, then the static objects
    landscape::Octree* tree = nullptr;

    Scene() {
        kernel::l3Kernel_GetServer();
        registerSceneClasses();
        landscape::fillLoaderTerrainEngineClasses();
        registerEngineClasses();
        terrain.reset(dynamic_cast<landscape::Terrain*>(kernel::l3Kernel_CreateObject("landscape::Terrain")));
        std::mt19937 random(7);
        std::vector<uint8_t> samples(size_t(kSize + 1) * size_t(kSize + 1));
        for (uint8_t& s : samples) s = uint8_t(random() % 64);
        terrain->setScales(1.0f, 64.0f, 1.0f);
        terrain->getHeightField().Init(kSize, samples.data(), 1.0f, 64.0f, 1.0f, true);
        terrain->getSettings().size = kSize;
        terrain->_InitPatchDetails(std::vector<std::vector<TerrainDetailDesc>>(256));
        for (size_t i = 0; i < terrain->getPatchCount(); ++i) objects.push_back(terrain->getPatch(i));
        benchsupport::addRandomBoxNodes(random, kObjects, kSize, 4.0f, nodes, objects);
        // The loader's root: the terrain's size and tile, centred on it.
        tree = landscape::Octree::CreateRoot(kSize, 32, 1.0f, 64.0f, 1.0f, kSize * 0.5f, 0.0f, kSize * 0.5f);
        tree->InitStaticObjects(objects);
    }
    ~Scene() { landscape::Octree::DestroyTree(tree); }
};

Scene& scene() {
    static Scene s;
    return s;
}

// Straight down on the quarter (0..256)^2, or on the whole terrain.
void aim(Camera& camera, bool whole) {
    const float centre = whole ? 256.0f : 128.0f, height = whole ? 600.0f : 300.0f;
    camera.setPerspective(0.805f, 1.0f, 0.5f, 2000.0f);
    camera.setViewport(0, 0, 1024, 768);
    camera.lookAt(vec3(centre, height, centre), vec3(centre, 0.0f, centre), vec3(0, 0, 1));
}

void BM_LoaderCull_Ours(benchmark::State& state) {
    Scene& s = scene();
    Camera camera;
    aim(camera, state.range(0) != 0);
    RenderQueue queue;
    queue.camera = &camera;
    VisibleSet visible;
    for (auto _ : state) {
        s.tree->Cull(camera.getFrustum(), visible);
        for (Node* object : visible) object->cullChildren(nullptr, &queue);
        queue.reset();
        benchmark::DoNotOptimize(visible.size());
    }
    state.counters["visible"] = double(visible.size());
}
BENCHMARK(BM_LoaderCull_Ours)->Arg(0)->Arg(1);

void BM_LoaderCull_Peer(benchmark::State& state) {
    Scene& s = scene();
    Camera camera;
    aim(camera, state.range(0) != 0);
    std::vector<Node*> visible;
    visible.reserve(s.objects.size());
    for (auto _ : state) {
        visible.clear();
        const Plane* planes = camera.getFrustum();
        for (Node* node : s.objects)
            if (classifyBox(node->getBound(), planes) != 1) visible.push_back(node);
        benchmark::DoNotOptimize(visible.data());
    }
    state.counters["visible"] = double(visible.size());
}
BENCHMARK(BM_LoaderCull_Peer)->Arg(0)->Arg(1);

}  // namespace
