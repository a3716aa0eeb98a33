// Loading a static model through the drawable resource from memory: a
// 60,000-vertex model of four groups (positions, normals, one coordinate
// set) in its plain model form (parsed, then built as plain triangle lists)
// and in its optimised form (parsed into ready arrays), each against copying
// the same bytes, the floor of any load. Collision meshes are not built
// (ODE's own work).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/models/CoreDrawable.h"
#include "engine/scene/models/ModelFiles.h"
#include "kernel/objects/ObjectFactory.h"
#include "tests/support/MemoryFile.h"

namespace {

using ferro::test::MemoryFile;

using namespace vexel;
using namespace vexel::engine;

struct Files {
    Files() {
        // The factory is a member because install is given its address: it has to live as long as
        // the loads do, and the static Files keeps it until exit.
        kernel::l3ObjectFactory::install(&factory);
        constexpr uint32_t kVertices = 60000;
        SimpleModel model;
        SimpleMesh mesh;
        mesh.name = "grid";
        for (uint32_t i = 0; i < kVertices; ++i) {
            // The vertices form 200 rows of 300: vertex 301 lies at x = 1, z = 1. Dividing by 300
            // and 200 keeps the texture coordinates below 1.
            const float x = float(i % 300), z = float(i / 300);
            mesh.positions.push_back(math::vec3(x, 0.01f * float(i % 7), z));
            mesh.normals.push_back(math::vec3(0, 1, 0));
            mesh.texcoords0.push_back(math::vec3(x / 300.0f, z / 200.0f, 0));
        }
        // Each triangle takes three vertices of its own, so none is shared: triangle 5 uses 15, 16
        // and 17 and goes to group 5 % 4 = 1. The 20,000 triangles split evenly, 5,000 to a group.
        for (uint32_t t = 0; t < kVertices / 3; ++t) {
            SimpleMeshFace face;
            face.group = uint16_t(t % 4);
            for (int k = 0; k < 3; ++k) face.vertex[k] = face.texcoord0[k] = face.texcoord1[k] = 3 * t + uint32_t(k);
            mesh.faces.push_back(face);
        }
        model.meshes.push_back(mesh);
        // One entry for each group number the faces use, 0 to 3; the load benchmark checks for
        // four groups.
        for (int g = 0; g < 4; ++g) model.skinRefs.push_back({"group" + std::to_string(g), {"g.skin"}});
        MemoryFile plainFile;
        model.write(&plainFile);
        plain = plainFile.bytes;
        // The optimised bytes are written from a drawable loaded with the same model, so both
        // forms describe the same geometry.
        CoreDrawable drawable;
        drawable.load(model);
        MemoryFile optimisedFile;
        drawable.writeOptimised(&optimisedFile);
        optimised = optimisedFile.bytes;
    }
    kernel::l3ObjectFactory factory;
    std::string plain;
    std::string optimised;
};

Files& files() {
    static Files instance;
    return instance;
}

// Every iteration loads into a new drawable and destroys it, so allocation and release are part of
// the time, as they are in the copy.
void load(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        auto drawable = std::make_unique<CoreDrawable>();
        if (!drawable->loadFromMemory(bytes.data(), uint32_t(bytes.size())) || drawable->getGroupCount() != 4)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(drawable->groups[3]->positions.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void copy(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        std::vector<char> out(bytes.size());
        std::memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// files() runs while the arguments are evaluated, before the timed loop starts. Each pair gets the
// same string, so their bytes per second compare directly.
void BM_OptimisedLoad_Ours(benchmark::State& state) { load(state, files().optimised); }
void BM_OptimisedLoad_Peer(benchmark::State& state) { copy(state, files().optimised); }
void BM_PlainLoad_Ours(benchmark::State& state) { load(state, files().plain); }
void BM_PlainLoad_Peer(benchmark::State& state) { copy(state, files().plain); }

BENCHMARK(BM_OptimisedLoad_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OptimisedLoad_Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoad_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoad_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
