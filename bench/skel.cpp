// Skinning of 100 animated models (60 bones, 3 animations, 4 influences per
// vertex) beside a plain loop over flat arrays doing the same arithmetic on
// the same bone state: positions and unit normals, 24 bytes per vertex.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/harness/SkelCrowd.h"
#include "library/pyxcore/skel/SkCoreAnimation.h"
#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkCoreSkeleton.h"
#include "library/pyxcore/skel/SkMeshInstance.h"
#include "library/pyxcore/skel/SkModel.h"
#include "library/pyxcore/skel/SkSkinning.h"

namespace {

// Builds one crowd on first use and times three things on it: advancing the animations, skinning
// through the library, and skinning through a hand-written loop. The constructor writes each
// random vertex both into the library's mesh part and into flat arrays, so the two skinning cases
// start from equal input. Bone matrices are read from the models' skeletons, which the
// constructor's first update poses and BM_Animate moves on. Neither skinning loop calls update
// itself.
constexpr int32_t kModels = 100;
constexpr int32_t kBones = 60;
constexpr int32_t kAnimations = 3;
constexpr int32_t kVertices = 2000;
constexpr int32_t kInfluences = 4;

struct Crowd {
    // Declared before the models because each is built on a pointer to it: members are destroyed
    // in reverse order, so the models go first.
    SkCoreLibrary core{"crowd"};
    std::vector<std::unique_ptr<SkModel>> models;
    // The same mesh as flat arrays for the plain loop.
    std::vector<float> positions, normals, weights;
    // Runs parallel to weights with kInfluences entries per vertex, so vertex i starts at 4 * i
    // here and at 3 * i in positions and normals.
    std::vector<int32_t> boneIds;

    Crowd() {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        core.setSkeletonCore(benchskel::makeSkeleton(random, kBones).get());
        for (int32_t a = 0; a < kAnimations; ++a) core.addAnimation(benchskel::makeAnimation(random, kBones).get());
        auto part = std::make_unique<SkCoreMeshPart>();
        part->reserve(kVertices, 0, 0, 0);
        for (int32_t i = 0; i < kVertices; ++i) {
            SkCoreMeshPart::Vertex v;
            v.position = SkVec3(unit(random), unit(random), 3.0f * unit(random));
            v.normal = SkVec3(unit(random), unit(random), unit(random));
            // Each influence takes half of what is left and the last takes the rest: 0.5, 0.25,
            // 0.125, 0.125. The weights thus sum to exactly 1, and the plain loop need not
            // rescale.
            float left = 1.0f;
            for (int32_t k = 0; k < kInfluences; ++k) {
                const float w = k + 1 == kInfluences ? left : left * 0.5f;
                left -= w;
                // The remainder keeps the id within 0 to 59. One bone may be drawn twice for a
                // vertex; its shares then simply add up.
                v.influences.push_back({static_cast<int32_t>(random() % kBones), w});
            }
            for (float f : {v.position.x, v.position.y, v.position.z}) positions.push_back(f);
            for (float f : {v.normal.x, v.normal.y, v.normal.z}) normals.push_back(f);
            for (const auto& in : v.influences) {
                boneIds.push_back(in.boneId);
                weights.push_back(in.weight);
            }
            part->setVertex(i, v);
        }
        RefHandle<SkCoreMesh> mesh(new SkCoreMesh());
        // The part is moved away here, so every setVertex call has to come before this line.
        mesh->addPart(std::move(part));
        core.addMesh(mesh.get());
        for (int32_t m = 0; m < kModels; ++m) {
            auto model = std::make_unique<SkModel>(&core);
            model->addMeshInstance(0);
            SkMixer* mixer = model->mixer();
            mixer->animationSlots().resize(kAnimations, nullptr);
            // Each model mixes two of the three animations: model 5 passes 2 with 1.0 and 0 with
            // 0.5.
            mixer->fadeCycle(m % kAnimations, 1.0f, 0.0f);
            mixer->fadeCycle((m + 1) % kAnimations, 0.5f, 0.0f);
            // Steps from 0 for model 0 to 0.99 for model 99 spread the poses, and leave a bone
            // state to skin even when BM_Animate is not run.
            model->update(0.01f * static_cast<float>(m));
            models.push_back(std::move(model));
        }
    }
    SkMeshPart* part(int32_t m) const { return models[m]->mesh(0)->meshPart(0); }
};

// The static is built at the first call. Each case calls this ahead of its timed loop, so
// construction is not measured.
Crowd& crowd() {
    static Crowd c;
    return c;
}

// One iteration advances all 100 models by a sixtieth. The state carries over between iterations
// and into cases that run later.
void BM_Animate(benchmark::State& state) {
    Crowd& c = crowd();
    for (auto _ : state)
        for (auto& model : c.models) model->update(1.0f / 60.0f);
}
BENCHMARK(BM_Animate);

void BM_Skinning_Ours(benchmark::State& state) {
    Crowd& c = crowd();
    // Six floats per vertex, position then normal. Each model overwrites the result of the one
    // before.
    std::vector<float> out(6 * kVertices);
    for (auto _ : state) {
        for (int32_t m = 0; m < kModels; ++m)
            c.models[m]->skinning()->computeVerticesAndNormals(c.part(m), out.data(), 0);
        benchmark::DoNotOptimize(out.data());
    }
    // One iteration counts 100 * 2000 = 200,000 vertices; kIsRate divides the total by the
    // measured time.
    state.counters["vertices/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kModels * kVertices,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Skinning_Ours);

// The plain loop: each model's bone state copied to a flat table once per
// frame, then every vertex with exactly four influences and no checks.
void BM_Skinning_Peer(benchmark::State& state) {
    Crowd& c = crowd();
    std::vector<float> out(6 * kVertices);
    // Twelve floats per bone: nine of matrix, then three of translation. Bone 2 starts at 24, its
    // translation at 33.
    std::vector<float> table(12 * kBones);
    for (auto _ : state) {
        for (int32_t m = 0; m < kModels; ++m) {
            const SkModelSkeleton* skeleton = c.models[m]->skeleton();
            for (int32_t b = 0; b < kBones; ++b) {
                // The byte counts are nine and three floats. The copy sits inside the timed loop,
                // so its cost belongs to the plain loop's figure.
                std::memcpy(&table[12 * b], skeleton->bone(b)->skinMatrix().e, 36);
                std::memcpy(&table[12 * b + 9], &skeleton->bone(b)->skinTranslation(), 12);
            }
            const float* p = c.positions.data();
            const float* n = c.normals.data();
            const int32_t* ids = c.boneIds.data();
            const float* ws = c.weights.data();
            float* o = out.data();
            for (int32_t i = 0; i < kVertices; ++i, p += 3, n += 3, ids += 4, ws += 4, o += 6) {
                float px = 0, py = 0, pz = 0, nx = 0, ny = 0, nz = 0;
                for (int32_t k = 0; k < kInfluences; ++k) {
                    const float* e = &table[12 * ids[k]];
                    const float w = ws[k];
                    // The matrix is stored by columns, so x takes elements 0, 3 and 6. The
                    // translation is added before weighting, giving each bone its share of it;
                    // normals are directions and leave it out.
                    px += (e[0] * p[0] + e[3] * p[1] + e[6] * p[2] + e[9]) * w;
                    py += (e[1] * p[0] + e[4] * p[1] + e[7] * p[2] + e[10]) * w;
                    pz += (e[2] * p[0] + e[5] * p[1] + e[8] * p[2] + e[11]) * w;
                    nx += (e[0] * n[0] + e[3] * n[1] + e[6] * n[2]) * w;
                    ny += (e[1] * n[0] + e[4] * n[1] + e[7] * n[2]) * w;
                    nz += (e[2] * n[0] + e[5] * n[1] + e[8] * n[2]) * w;
                }
                const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
                // Weighted normals can cancel to zero; skipping the division then leaves zeros
                // instead of NaN.
                if (length > 0.0f) {
                    nx /= length;
                    ny /= length;
                    nz /= length;
                }
                o[0] = px;
                o[1] = py;
                o[2] = pz;
                o[3] = nx;
                o[4] = ny;
                o[5] = nz;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["vertices/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kModels * kVertices,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Skinning_Peer);

}  // namespace
