// The small terrain behind the landscape node: a 257 x 257 height map of
// hills (8 x 8 = 64 patches) carrying 1,000 objects.
//
// Cull: ours runs the node's whole cull of a frame (visible-set lookup,
// patch frustum tests, material check, levels, seam differences, sort, the
// per-patch object lists and boxes, and every object's own cull); the peer
// tests the same 64 patch boxes and 1,000 object boxes against the same
// frustum in a flat loop.
//
// Pick: 10,000 rays from above; ours goes through the patch quadtree, the
// peer tests every triangle of the terrain with the same ray/triangle test.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/landscape/Nlandscape.h"
#include "engine/landscape/Quadtree.h"
#include "engine/landscape/SmallTerrainBackEnd.h"
#include "engine/landscape/Terrain.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/graph/Node.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"

namespace {

using namespace vexel;
using namespace vexel::engine;

// Builds one world on first use: a terrain from a wave-shaped height map, a landscape node with
// 1,000 children, a fixed camera and a set of steep rays. Two pairs of cases then share it. In
// each pair one case calls the engine, while the other walks flat data taken from the same world,
// boxes for culling and the triangle list for picking. Both sides report a count, so results can
// be compared as well as times.
constexpr int kSide = 257;
constexpr int kObjects = 1000;
constexpr int kRays = 10000;
constexpr float kSx = 2.0f, kSy = 20.0f, kSz = 2.0f;

struct World {
    utils::AutoRef<Terrain> terrain;
    utils::AutoRef<Nlandscape> node;
    std::vector<utils::AutoRef<Node>> objects;
    std::vector<Box> objectBoxes;
    std::vector<Box> patchBoxes;
    std::vector<math::LineSegment> rays;
    Camera camera;

    World() {
        // The server and the class registrations come first because the objects below are created
        // by class name.
        kernel::l3Kernel_GetServer();
        registerSceneClasses();
        registerEngineClasses();
        terrain = utils::AutoRef<Terrain>(kernel::l3Kernel_CreateObject("Terrain"));
        std::vector<uint8_t> samples(size_t(kSide) * kSide);
        // Fills the map row by row. The product of sine and cosine stays within -1 and 1, so
        // samples lie between 28 and 228 and fit a byte without wrapping.
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
                samples[size_t(r * kSide + c)] = uint8_t(128 + 100 * std::sin(c * 0.11) * std::cos(r * 0.07));
        terrain->Init(kSide - 1, samples.data(), kSx, kSy, kSz, true);
        terrain->LoadPvs("");
        terrain->BuildRenderData();
        node = utils::AutoRef<Nlandscape>(kernel::l3Kernel_CreateObject("Nlandscape"));
        node->setTerrain(terrain.get());
        std::mt19937 random(11);
        // 256 cells of 2 units make 512, so objects and ray origins spread over the whole terrain.
        const float extent = float(kSide - 1) * kSx;
        std::uniform_real_distribution<float> along(0.0f, extent), size(0.5f, 3.0f), unit(-1.0f, 1.0f);
        for (int i = 0; i < kObjects; ++i) {
            utils::AutoRef<Node> object(kernel::l3Kernel_CreateObject("Node"));
            Box box;
            box.centre = vec3(along(random), kSy * 0.5f, along(random));
            box.halfExtent = vec3(size(random), size(random), size(random));
            // The node and objectBoxes receive the same box, which keeps both culling cases on
            // equal input.
            object->setRefBound(box);
            node->addChild(object.get());
            objects.push_back(object);
            objectBoxes.push_back(box);
        }
        // Copies the boxes out of the patches' tree nodes, so it has to follow the building of the
        // terrain. The peer then reads them as one flat array.
        for (int32_t i = 0; i < terrain->GetPatchCount(); ++i) patchBoxes.push_back(terrain->GetPatch(i)->node->box);
        // Standing on the terrain, looking across it.
        camera.setPerspective(1.0f, 1.5f, 0.5f, 2000.0f);
        // Looks from near one corner towards the middle. The camera does not move afterwards, so
        // every iteration culls the same view.
        camera.lookAt(vec3(60, 40, 60), vec3(300, 5, 250), vec3(0, 1, 0));
        for (int i = 0; i < kRays; ++i) {
            math::LineSegment ray;
            // Rays start at height 60 and lean by at most 0.3 sideways per unit of fall. Over 60
            // units that is a drift of up to 18 along each axis, so a ray starting near the edge
            // can leave the terrain and miss.
            ray.start = vec3(along(random), 60.0f, along(random));
            ray.direction = vec3(0.3f * unit(random), -1.0f, 0.3f * unit(random));
            rays.push_back(ray);
        }
    }
};

// Built at the first call and shared by all four cases, each of which asks for it before its timed
// loop.
World& world() {
    static World w;
    return w;
}

void BM_SmallTerrainCull_Ours(benchmark::State& state) {
    World& w = world();
    RenderQueue queue;
    // The node is culled with a null first argument, so the view reaches it through the queue;
    // this must be set before the loop.
    queue.camera = &w.camera;
    size_t items = 0;
    for (auto _ : state) {
        // Clears what the previous iteration queued, so that each cull is measured from the same
        // starting point.
        queue.reset();
        w.node->cull(nullptr, &queue);
        items = w.node->getSmallTerrain().getFrameItems().size();
        benchmark::DoNotOptimize(items);
    }
    // Holds the count of the last iteration, which stands for all of them as the view is fixed.
    state.counters["patches"] = double(items);
    queue.reset();
}
BENCHMARK(BM_SmallTerrainCull_Ours);

void BM_SmallTerrainCull_Peer(benchmark::State& state) {
    World& w = world();
    // Points at the camera's own planes, which stay valid here because the shared world outlives
    // the case.
    const Plane* planes = w.camera.getFrustum();
    size_t patches = 0;
    for (auto _ : state) {
        patches = 0;
        size_t objects = 0;
        // A result of 1 is taken as outside; any other result counts the box as visible, including
        // one that is partly in view.
        for (const Box& box : w.patchBoxes) patches += classifyBox(box, planes) != 1;
        for (const Box& box : w.objectBoxes) objects += classifyBox(box, planes) != 1;
        // Objects have no counter of their own. Adding them here keeps their loop from being
        // optimised away.
        benchmark::DoNotOptimize(patches + objects);
    }
    state.counters["patches"] = double(patches);
}
BENCHMARK(BM_SmallTerrainCull_Peer);

void BM_TerrainPick_Ours(benchmark::State& state) {
    World& w = world();
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        // Pick returns a pointer, and each one that is not null adds one hit.
        for (const math::LineSegment& ray : w.rays) hits += w.terrain->Pick(ray) != nullptr;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
}
BENCHMARK(BM_TerrainPick_Ours)->Unit(benchmark::kMillisecond);

void BM_TerrainPick_Peer(benchmark::State& state) {
    World& w = world();
    // References to the terrain's own arrays, so nothing is copied; each three entries of
    // triangles index three positions.
    const std::vector<vec3>& positions = w.terrain->getPositions();
    const std::vector<uint32_t>& triangles = w.terrain->GetTriangleList();
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const math::LineSegment& ray : w.rays) {
            // Also the limit of the search: a hit at this distance or beyond does not count.
            float nearest = 1000000.0f;
            bool hit = false;
            // Written as i + 2 < size() because size() - 2 would wrap round for an empty list. The
            // list is not ordered by distance, so the loop runs to its end even after a hit.
            for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
                float t = 0.0f;
                if (IntersectRayTriangle(ray.start, ray.direction, positions[triangles[i]], positions[triangles[i + 1]],
                                         positions[triangles[i + 2]], t) &&
                    t >= 0.0f && t < nearest) {
                    // Keeps the closest hit in front of the start: distances 40, 35 and 50 leave
                    // 35. Negative ones lie behind the ray and are dropped by the test above.
                    nearest = t;
                    hit = true;
                }
            }
            // Adds one at most per ray, however many triangles it crosses, to match the single
            // result of Pick.
            hits += hit;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
}
// One pass tests 10,000 rays against the whole list, so the iteration count is fixed at one
// instead of being left to the library.
BENCHMARK(BM_TerrainPick_Peer)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
