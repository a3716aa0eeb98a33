// 100 characters of one core (3 meshes, about 3,000 vertices, 40 bones, two
// blended cycles), one frame each per iteration.
//   CharacterFrame: SkModel::update plus the CPU build of the character's
//     render data (ours) against SkModel::update plus the renderer access's
//     packed positions and normals into one flat buffer per character (the
//     bare library).
//   SteadyGpuFrame: the GPU path of a steady frame, which only fills the
//     palette (ours), against the CPU build of the same frame (peer); both
//     without the model update.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/animation/CharRenderDatas.h"
#include "engine/scene/skins/Skin2.h"
#include "bench/harness/SkelCrowd.h"
#include "library/pyxcore/skel/SkCoreAnimation.h"
#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkCoreSkeleton.h"
#include "library/pyxcore/skel/SkMeshInstance.h"
#include "library/pyxcore/skel/SkModel.h"
#include "library/pyxcore/skel/SkRenderAccess.h"

namespace {

using vexel::engine::CharRenderDatas;
using vexel::engine::CharRenderOwner;

// One iteration runs over all 100 characters, so the reported time is for 100 times 3,000, or
// 300,000, vertices.
constexpr int32_t kCharacters = 100;
constexpr int32_t kBones = 40;
constexpr int32_t kMeshes = 3;
constexpr int32_t kVerticesPerMesh = 1000;
constexpr int32_t kFacesPerMesh = 1800;
constexpr float kFrame = 1.0f / 60.0f;

// Members are destroyed in reverse order, so the render data goes before the model that getSkModel
// hands out.
struct Character : CharRenderOwner {
    std::unique_ptr<SkModel> model;
    std::unique_ptr<CharRenderDatas> data;
    SkModel* getSkModel() override { return model.get(); }
    vexel::engine::Node* getRenderNode() override { return nullptr; }
};

// The core is declared before the characters and so outlives them; each model is built with a
// pointer to it.
struct Crowd {
    SkCoreLibrary core{"crowd"};
    std::vector<std::unique_ptr<Character>> characters;

    explicit Crowd(const char* technique) {
        // This goes to a shared singleton, not to this crowd, and comes before the render data is
        // made and attached below.
        vexel::engine::Skin2Config::getInstance().SetTechName(6, technique);
        // The fixed seed gives both crowds the same starting state. Skeleton, animations and
        // meshes draw from this one generator in turn, so reordering the calls changes the
        // generated data.
        std::mt19937 random(11);
        core.setSkeletonCore(benchskel::makeSkeleton(random, kBones).get());
        for (int32_t a = 0; a < 2; ++a) core.addAnimation(benchskel::makeAnimation(random, kBones).get());
        for (int32_t m = 0; m < kMeshes; ++m)
            core.addMesh(benchskel::makeMesh(random, kBones, kVerticesPerMesh, kFacesPerMesh).get());
        for (int32_t c = 0; c < kCharacters; ++c) {
            auto character = std::make_unique<Character>();
            character->model = std::make_unique<SkModel>(&core);
            for (int32_t m = 0; m < kMeshes; ++m) character->model->addMeshInstance(m);
            SkMixer* mixer = character->model->mixer();
            // The slots are sized for animation ids 0 and 1 before either cycle is started.
            mixer->animationSlots().resize(2, nullptr);
            mixer->fadeCycle(0, 1.0f, 0.0f);
            mixer->fadeCycle(1, 0.5f, 0.0f);
            // Each character starts 0.01 s further on than the one before, from 0 for the first to
            // 0.99 s for the last, so they don't all share one pose. It also updates every model
            // once before the steady cases, which never update it themselves.
            character->model->update(0.01f * static_cast<float>(c));
            character->data = std::make_unique<CharRenderDatas>();
            // attach gets the character's raw address. Because the vector holds unique_ptrs, that
            // address stays the same when the vector grows or the pointer is moved into it.
            character->data->attach(character.get(), false);
            for (int32_t m = 0; m < kMeshes; ++m) character->data->addSubmesh(m, 0);
            characters.push_back(std::move(character));
        }
    }
};

// Built on the first call and shared by three cases. They call it ahead of their timed loops, so
// setup isn't measured, and animation time carries over from one case to the next.
Crowd& cpuCrowd() {
    static Crowd crowd("default");
    return crowd;
}

Crowd& gpuCrowd() {
    static Crowd crowd("gpu");
    return crowd;
}

void BM_CharacterFrame_Ours(benchmark::State& state) {
    Crowd& crowd = cpuCrowd();
    for (auto _ : state) {
        for (auto& character : crowd.characters) {
            character->model->update(kFrame);
            character->data->buildCpu();
            benchmark::DoNotOptimize(character->data->positions.data());
        }
    }
}
BENCHMARK(BM_CharacterFrame_Ours)->Unit(benchmark::kMillisecond);

void BM_CharacterFrame_Peer(benchmark::State& state) {
    Crowd& crowd = cpuCrowd();
    // Six floats per vertex, three for position and three for normal, make 6 * 3 * 1000 = 18,000
    // floats. The buffer is allocated once and overwritten by each character.
    std::vector<float> flat(static_cast<size_t>(6 * kMeshes * kVerticesPerMesh));
    for (auto _ : state) {
        for (auto& character : crowd.characters) {
            character->model->update(kFrame);
            SkRenderAccess* access = character->model->renderAccess();
            float* out = flat.data();
            for (int32_t m = 0; m < kMeshes; ++m) {
                access->selectPart(m, 0);
                // The call returns the number of vertices written, so a mesh of 1,000 moves the
                // output 6,000 floats on and the next mesh follows directly.
                out += 6 * access->verticesAndNormals(out, 0);
            }
            benchmark::DoNotOptimize(flat.data());
        }
    }
}
BENCHMARK(BM_CharacterFrame_Peer)->Unit(benchmark::kMillisecond);

void BM_SteadyGpuFrame_Ours(benchmark::State& state) {
    Crowd& crowd = gpuCrowd();
    // The first build happens outside the timing, which leaves only the steady state for the loop.
    for (auto& character : crowd.characters) character->data->buildGpu();
    for (auto _ : state) {
        for (auto& character : crowd.characters) {
            character->data->buildGpu();  // steady: nothing to rebuild
            benchmark::DoNotOptimize(character->data->fillPalette());
        }
    }
}
BENCHMARK(BM_SteadyGpuFrame_Ours)->Unit(benchmark::kMillisecond);

void BM_SteadyGpuFrame_Peer(benchmark::State& state) {
    Crowd& crowd = cpuCrowd();
    for (auto _ : state) {
        for (auto& character : crowd.characters) {
            // With no model update the pose stays as it was last left, so animation cost is kept
            // out here as it is in the GPU case.
            character->data->buildCpu();
            benchmark::DoNotOptimize(character->data->positions.data());
        }
    }
}
BENCHMARK(BM_SteadyGpuFrame_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
