// The read and finish work of one paged-terrain patch from bytes in memory:
// "patch.xml" parsed, "patch.hm" taken whole, three 32 x 32 alpha PNGs
// decoded through the codec, the surface grid, the level-of-detail
// thresholds and the collision mesh with its property; against a program
// that only copies the same bytes and decodes the three PNGs with libpng
// directly. The patch's collision tree waits for the first collision that
// reaches the patch, so it is measured both ways:
// - ReadFinish: read and finish as paging does them, no tree on either side;
// - ReadFinishTree: the same plus the tree (ours as the first collision builds it, the
//   peer with ODE's own calls over the same 2,048 triangles).
// The read step alone leaves it out on both sides. Paging must not hitch:
// the figure is per patch.
#include <benchmark/benchmark.h>

#include <ode/ode.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/harness/MediaKernel.h"
#include "bench/harness/PngByHand.h"
#include "engine/landscape/PatchCollision.h"
#include "engine/landscape/PatchData.h"
#include "engine/landscape/PatchLg.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace vexel::engine::landscape;

constexpr float kScale = 2.0f;
const std::string kFolder = "/terrain/patch.3.-2/";



// A 32 x 32 grey PNG with a soft diagonal edge, as terrain tools write them.
Bytes alphaPng(int k) {
    uint8_t pixels[32 * 32];
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) pixels[r * 32 + c] = static_cast<uint8_t>(std::clamp((c + r * k - 24) * 16, 0, 255));
    return encodePngByHand(32, 32, 1, pixels);
}

struct Folder {
    std::string xml;
    Bytes hm;
    Bytes alphas[4];
};

const Folder& folder() {
    static const Folder f = [] {
        Folder out;
        out.xml =
            "<patch><details><detail tile=\"4\" collide=\"2\" texture=\"grass.dds\"/>"
            "<detail tile=\"8\" collide=\"16\" texture=\"rock.dds\"/><detail collide=\"32\" texture=\"sand.dds\"/>"
            "<detail tile=\"6\" collide=\"64\" texture=\"snow.dds\"/></details>"
            "<childobjs><node class=\"Group\" name=\"tree\"/><node class=\"Group\" name=\"stone\"/></childobjs>"
            "</patch>";
        std::vector<float> f;
        for (int r = 0; r < 33; ++r)
            for (int c = 0; c < 33; ++c) {
                const float x = (96 + c) * kScale, z = (-64 + r) * kScale;
                f.insert(f.end(), {x, 0.25f * x + 0.1f * z + 3.0f * std::sin(0.3f * c) * std::cos(0.2f * r), z});
            }
        for (int i = 0; i < 1089; ++i) f.insert(f.end(), {0.0f, 1.0f, 0.0f});
        f.insert(f.end(), {112 * kScale, 40, -48 * kScale, 16 * kScale, 20, 16 * kScale});
        out.hm.resize(f.size() * 4);
        std::memcpy(out.hm.data(), f.data(), out.hm.size());
        for (int k = 1; k < 4; ++k) out.alphas[k] = alphaPng(k);
        return out;
    }();
    return f;
}

bool alphaFromMemory(void*, const std::string& path, OwnedAlpha& image) {
    const char digit = path[path.size() - 5];  // "...alpha<k>.png"
    const Bytes& bytes = folder().alphas[digit - '0'];
    return decodePatchAlpha(bytes.data(), bytes.size(), path, image);
}

bool readStep(benchmark::State& state, PatchReadResult& result) {
    const Folder& f = folder();
    if (readPatchFolder(kFolder, f.xml.data(), f.xml.size(), f.hm.data(), f.hm.size(), kScale, kScale, 5,
                        &alphaFromMemory, nullptr, result))
        return true;
    state.SkipWithError("read failed");
    return false;
}

// The read step alone (the loading thread's share), against the same peer.
void BM_PatchReadStep_Ours(benchmark::State& state) {
    startMediaKernel();
    for (auto _ : state) {
        PatchReadResult result;
        if (!readStep(state, result)) break;
        benchmark::DoNotOptimize(result.grid.data());
    }
}
BENCHMARK(BM_PatchReadStep_Ours)->Unit(benchmark::kMicrosecond);

// Read and finish as paging does them: the collision mesh is checked and
// copied, its tree waits for a collision.
void BM_PatchReadFinish_Ours(benchmark::State& state) {
    startMediaKernel();
    for (auto _ : state) {
        PatchReadResult result;
        if (!readStep(state, result)) break;
        PatchCollision collision;
        if (!collision.build(result.heights.positions, result.grid, kScale, kScale))
            state.SkipWithError("no collision mesh");
        benchmark::DoNotOptimize(collision.mesh());
    }
}
BENCHMARK(BM_PatchReadFinish_Ours)->Unit(benchmark::kMicrosecond);

// The same with the tree, built as the first collision that reaches the
// patch builds it (ODE's own first-collision work on the mesh is left out
// on both sides).
void BM_PatchReadFinishTree_Ours(benchmark::State& state) {
    startMediaKernel();
    for (auto _ : state) {
        PatchReadResult result;
        if (!readStep(state, result)) break;
        PatchCollision collision;
        if (!collision.build(result.heights.positions, result.grid, kScale, kScale) ||
            !collision.mesh()->ensureBuilt()) {
            state.SkipWithError("no collision mesh");
            break;
        }
        benchmark::DoNotOptimize(collision.mesh()->isBuilt());
    }
}
BENCHMARK(BM_PatchReadFinishTree_Ours)->Unit(benchmark::kMicrosecond);

// The plain loop's read: the bytes copied and the three PNGs decoded.
void plainRead(const Folder& f, std::vector<float>& positions) {
    std::string xml(f.xml);
    std::vector<float> normals(1089 * 3);
    float box[6];
    positions.resize(1089 * 3);
    std::memcpy(positions.data(), f.hm.data(), 13068);
    std::memcpy(normals.data(), f.hm.data() + 13068, 13068);
    std::memcpy(box, f.hm.data() + 26136, sizeof box);
    std::vector<uint8_t> pixels[4];
    for (int k = 1; k < 4; ++k) decodePngByHand(f.alphas[k].data(), f.alphas[k].size(), pixels[k]);
    benchmark::DoNotOptimize(xml.data());
    benchmark::DoNotOptimize(positions.data());
    benchmark::DoNotOptimize(normals.data());
    benchmark::DoNotOptimize(box);
    benchmark::DoNotOptimize(pixels[3].data());
}

void copyAndDecode(benchmark::State& state) {
    const Folder& f = folder();
    for (auto _ : state) {
        std::vector<float> positions;
        plainRead(f, positions);
    }
}
// The plain read and the patch's index list, two triangles per cell of
// the 32 x 32 grid of the 33 x 33 positions: what the mesh is made of.
const std::vector<uint32_t>& patchIndices() {
    static const std::vector<uint32_t> indices = [] {
        std::vector<uint32_t> out;
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t c = 0; c < 32; ++c) {
                const uint32_t v = r * 33 + c;
                out.insert(out.end(), {v, v + 33, v + 1, v + 1, v + 33, v + 34});
            }
        return out;
    }();
    return indices;
}

void BM_PatchReadFinish_Peer(benchmark::State& state) {
    const Folder& f = folder();
    for (auto _ : state) {
        std::vector<float> positions;
        plainRead(f, positions);
        std::vector<uint32_t> ownIndices(patchIndices());
        benchmark::DoNotOptimize(ownIndices.data());
    }
}
BENCHMARK(BM_PatchReadFinish_Peer)->Unit(benchmark::kMicrosecond);

// The plain read plus ODE's tree over the patch's triangles.
void BM_PatchReadFinishTree_Peer(benchmark::State& state) {
    startMediaKernel();
    dInitODE2(0);
    const Folder& f = folder();
    for (auto _ : state) {
        std::vector<float> positions;
        plainRead(f, positions);
        std::vector<uint32_t> ownIndices(patchIndices());
        dTriMeshDataID data = dGeomTriMeshDataCreate();
        dGeomTriMeshDataBuildSingle(data, positions.data(), 3 * sizeof(float), 1089, ownIndices.data(),
                                    int(ownIndices.size()), 3 * sizeof(uint32_t));
        dGeomID mesh = dCreateTriMesh(nullptr, data, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(mesh);
        dGeomDestroy(mesh);
        dGeomTriMeshDataDestroy(data);
    }
}
BENCHMARK(BM_PatchReadFinishTree_Peer)->Unit(benchmark::kMicrosecond);
void BM_PatchReadStep_Peer(benchmark::State& state) { copyAndDecode(state); }
BENCHMARK(BM_PatchReadStep_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
