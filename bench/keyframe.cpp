// The per-frame animation step of 100 key-frame nodes (two groups of 2,000
// vertices each; ten of them always inside a cross-fade, a new one starting
// as the last one ends) against a plain interpolation loop over the same
// key arrays doing the same arithmetic (key search, blend of two keys, and
// for the fading ten the blend of positions and normals towards a pose).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/animation/Nkeyframe.h"
#include "engine/animation/Nluamodel.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/models/CoreDrawable.h"
#include "engine/scene/models/ModelFiles.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"

namespace {

using namespace vexel;
using engine::Nkeyframe;
using math::vec3;

// Compares stepping engine key-frame nodes with a hand-written loop over the keys those nodes
// loaded. The shared World, built on first use, starts the kernel, writes a generated model to a
// mounted temporary folder, loads it into all nodes and sizes the peer's arrays. The engine side
// calls updateChildren and then animate on a node; the peer takes intervals and keys from the
// first node's core and writes to its own arrays. If setup stops early, ok stays false and both
// benchmarks skip.
constexpr int kNodes = 100;
constexpr int kFading = 10;
constexpr int kVertices = 2000;  // per group
constexpr int kFrames = 12;
constexpr float kStep = 1.0f / 60.0f;

// Two groups of kVertices each, a strip of triangles over them; frame k
// moves every vertex along a wave.
void fillModel(engine::KeyframeModel& model) {
    engine::SimpleMesh mesh;
    for (int g = 0; g < 2; ++g) {
        for (int i = 0; i < kVertices; ++i) {
            // Lays the vertices out as a grid of 50 columns and 2000 / 50 = 40 rows; the divisors
            // 50 and 40 in the texture coordinates follow from this and must change with
            // kVertices.
            mesh.positions.push_back(vec3(float(i % 50), float(g), float(i / 50)));
            mesh.normals.push_back(vec3(0.0f, 1.0f, 0.0f));
            mesh.texcoords0.push_back(vec3(float(i % 50) / 50.0f, float(i / 50) / 40.0f, 0.0f));
        }
        // Consecutive vertices i, i + 1, i + 2 form a triangle, which gives 1,998 faces per group.
        for (int i = 0; i + 2 < kVertices; ++i) {
            engine::SimpleMeshFace face;
            face.group = uint16_t(g);
            // Both groups share one vertex array, so indices are offset by group: the first face
            // of group 1 uses 2000, 2001 and 2002.
            for (int c = 0; c < 3; ++c) face.vertex[c] = face.texcoord0[c] = face.texcoord1[c] = g * kVertices + i + c;
            mesh.faces.push_back(face);
        }
    }
    model.meshes = {mesh};
    model.skinRefs = {engine::SkinRef{"a", {}}, engine::SkinRef{"b", {}}};
    model.size = vec3(50.0f, 2.0f, 40.0f);
    for (int k = 0; k < kFrames; ++k) {
        // Frame 0 carries the whole mesh; later frames lend their positions.
        engine::SimpleMesh frame = k == 0 ? mesh : engine::SimpleMesh();
        frame.name = mesh.name;
        frame.positions = mesh.positions;
        for (size_t i = 0; i < frame.positions.size(); ++i) {
            // Each frame shifts the phase by 0.5 and each vertex by 0.01, so neighbouring keys
            // differ and blending them does real work. Starting from the mesh's positions keeps
            // the offsets from adding up across frames.
            frame.positions[i].m[1] += std::sin(0.5f * float(k) + 0.01f * float(i));
        }
        // Normals are equal in all frames; blending them costs the arithmetic without changing the
        // direction.
        frame.normals = mesh.normals;
        model.frames.push_back({frame});
    }
    // Both ranges derive from kFrames: 10 for walk, then 10 and 2 for wave, which together account
    // for the 12 frames.
    model.animations["walk"] = engine::AnimationRange{0, 0, uint16_t(kFrames - 2), 2, 30.0f};
    model.animations["wave"] = engine::AnimationRange{uint16_t(kFrames - 2), 0, 2, 1, 30.0f};
}

struct World {
    World() {
        kernel::l3Kernel_Initialize();
        // The factory has to be installed before the classes register, and they have to be
        // registered before nodes are created by name below.
        kernel::l3ObjectFactory::install(kernel::l3Kernel_GetServer()->getFactory());
        engine::registerSceneClasses();
        engine::registerDrawableClasses();
        engine::registerKeyframeDrawableClasses();
        engine::fillCharacterEngineClasses();
        engine::registerEngineClasses();
        // The constructor inspects the core and groups right after load returns, so loading must
        // not be deferred to the background.
        kernel::l3Kernel_SetAsyncLoading(false);
        // The process id keeps runs going on at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("ferro-keyframe-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        kernel::l3Kernel_CreateDirectory("/bench");
        if (!kernel::l3Kernel_Mount("/bench", kernel::kMountHostFolder, folder.string().c_str())) return;
        {
            kernel::l3File* file = kernel::l3Kernel_OpenFile("/bench/kf.model", 2);
            if (file == nullptr) return;
            engine::KeyframeModel model;
            fillModel(model);
            const bool written = model.write(file);
            // Closed before the result is tested, so a failed write does not leave the file open,
            // and before the nodes read it back.
            kernel::l3Kernel_CloseFile(file);
            if (!written) return;
        }
        for (int n = 0; n < kNodes; ++n) {
            utils::AutoRef<Nkeyframe> node(kernel::l3Kernel_CreateObject("Nkeyframe", nullptr));
            if (!node) return;
            node->setFile("/bench/kf.model");
            node->setCycleName("walk");
            if (!node->load(nullptr, nullptr)) return;
            nodes.push_back(node);
        }
        core = nodes[0]->getCore();
        // Checks that the loaded model has the shape the peer loop assumes, since that loop
        // indexes two groups and kVertices entries without bounds checks.
        ok = core != nullptr && core->findAnimation("walk") != nullptr && nodes[0]->getGroupCount() == 2 &&
             core->keys.size() == size_t(kFrames) && nodes[0]->getGroup(0)->positions.size() == size_t(kVertices);
        // Peer arrays: one output and one pose per node and group.
        peer.resize(kNodes);
        for (auto& p : peer) {
            for (int g = 0; g < 2; ++g) {
                p.positions[g].resize(kVertices);
                p.normals[g].resize(kVertices);
                p.posePositions[g].resize(kVertices);
                p.poseNormals[g].resize(kVertices);
            }
            p.elapsed = 0.0f;
        }
    }
    ~World() {
        nodes.clear();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // fade counts down from kFadeSeconds in seconds. It starts at 0, so a fading node begins its
    // first fade on the first step, switching from walk to wave.
    struct PeerNode {
        std::vector<vec3> positions[2], normals[2], posePositions[2], poseNormals[2];
        float elapsed = 0.0f;
        float fade = 0.0f;
        bool walk = true;
    };

    std::filesystem::path folder;
    std::vector<utils::AutoRef<Nkeyframe>> nodes;
    engine::CoreDrawableKeyframe* core = nullptr;
    std::vector<PeerNode> peer;
    // Raised once per step and kept in the shared World, so the value passed to updateChildren
    // does not repeat when the library runs the benchmark again.
    uint32_t stamp = 0;
    bool ok = false;
};

World& world() {
    static World* shared = new World;  // lives until exit, with the kernel
    return *shared;
}

void BM_AnimationStep_Ours(benchmark::State& state) {
    World& w = world();
    if (!w.ok) return state.SkipWithError("no key-frame nodes");
    for (auto _ : state) {
        ++w.stamp;
        for (int n = 0; n < kNodes; ++n) {
            Nkeyframe& node = *w.nodes[size_t(n)];
            // The first ten switch animation whenever their fade ran out.
            if (n < kFading && node.getFadeTime() <= 0.0f)
                node.setActionName(node.getActionName() == "wave" ? "walk" : "wave");
            // Time advances before the vertices are computed, so animate works from the updated
            // state.
            node.updateChildren(w.stamp, kStep);
            node.animate();
        }
    }
    benchmark::DoNotOptimize(w.nodes[0]->getGroup(0)->positions.data());
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_AnimationStep_Ours)->Unit(benchmark::kMicrosecond);

// The same arithmetic as a plain loop: find the keys around the elapsed
// time, blend them into the node's arrays, and for a fading node blend
// positions and normals towards its pose.
void BM_AnimationStep_Peer(benchmark::State& state) {
    World& w = world();
    if (!w.ok) return state.SkipWithError("no key-frame nodes");
    const engine::AnimationInfo* walk = w.core->findAnimation("walk");
    const engine::AnimationInfo* wave = w.core->findAnimation("wave");
    for (auto _ : state) {
        for (int n = 0; n < kNodes; ++n) {
            World::PeerNode& p = w.peer[size_t(n)];
            if (n < kFading && p.fade <= 0.0f) {
                p.walk = !p.walk;
                p.elapsed = 0.0f;
                p.fade = Nkeyframe::kFadeSeconds;
                for (int g = 0; g < 2; ++g) {
                    // The pose must be saved before the key blend overwrites the positions. The
                    // arrays have equal sizes, so the assignment reuses storage instead of
                    // allocating.
                    p.posePositions[g] = p.positions[g];
                    p.poseNormals[g] = p.normals[g];
                }
            }
            const engine::AnimationInfo* a = p.walk ? walk : wave;
            // Fallback when no interval reaches past elapsed, as with a single key: both indices
            // name the first key, so the blend yields that key whatever the weight.
            uint32_t lower = a->firstKey, upper = a->firstKey;
            float weight = 1.0f, sum = 0.0f;
            for (uint32_t k = 0; k + 1 < a->keyCount; ++k) {
                const float interval = w.core->keyIntervals[a->firstKey + k];
                sum += interval;
                // sum is the end time of the current interval. A zero-length interval cannot be
                // the first to pass this test, because it does not increase sum, so the division
                // below is not by zero.
                if (sum > p.elapsed) {
                    lower = a->firstKey + k;
                    upper = lower + 1;
                    // Share of the interval already covered. With intervals of 0.1 and elapsed
                    // 0.15, the second ends at 0.2 and the weight is (0.1 - 0.05) / 0.1 = 0.5.
                    weight = (interval + (p.elapsed - sum)) / interval;
                    break;
                }
            }
            const bool fading = p.fade > 0.0f;
            // Taken before the countdown, so the first step of a fade has e = 1 and shows the
            // saved pose; later steps move towards the animation.
            const float e = p.fade / Nkeyframe::kFadeSeconds;
            if (fading) p.fade -= kStep;
            for (int g = 0; g < 2; ++g) {
                const auto& ka = *w.core->keys[lower][size_t(g)];
                const auto& kb = *w.core->keys[upper][size_t(g)];
                vec3* out = p.positions[g].data();
                for (int i = 0; i < kVertices; ++i)
                    for (int c = 0; c < 3; ++c)
                        out[i].m[c] = ka.positions[size_t(i)].m[c] +
                                      weight * (kb.positions[size_t(i)].m[c] - ka.positions[size_t(i)].m[c]);
                // Nodes outside a fade blend positions only; their normals are left as they were.
                if (!fading) continue;
                vec3* normals = p.normals[g].data();
                const vec3* pose = p.posePositions[g].data();
                const vec3* poseNormals = p.poseNormals[g].data();
                for (int i = 0; i < kVertices; ++i) {
                    for (int c = 0; c < 3; ++c) {
                        // out already holds the key blend, so it is pulled towards the pose in
                        // place. Normals have no such earlier pass and compute theirs in v first.
                        out[i].m[c] += (pose[i].m[c] - out[i].m[c]) * e;
                        const float v = ka.normals[size_t(i)].m[c] +
                                        weight * (kb.normals[size_t(i)].m[c] - ka.normals[size_t(i)].m[c]);
                        normals[i].m[c] = v + (poseNormals[i].m[c] - v) * e;
                    }
                }
            }
            p.elapsed += kStep;
            // Restarts at zero and drops the overshoot instead of carrying it into the next cycle.
            if (p.elapsed > a->duration) p.elapsed = 0.0f;
        }
    }
    benchmark::DoNotOptimize(w.peer[0].positions[0].data());
    // Counts nodes, so the reported rate is node steps per second, 100 per iteration.
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_AnimationStep_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
