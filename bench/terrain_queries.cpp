// Height-field queries against a plain bilinear loop over raw float arrays
// holding the same heights and normals, at the same random points of a
// 513 x 513 field; and, as a reference figure, ODE rays cast down onto one
// patch-sized (32 x 32 cells) triangle mesh made by the collision builder.
#include <benchmark/benchmark.h>

#include <ode/ode.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/landscape/HeightField.h"
#include "engine/scene/models/CollideGeom.h"

namespace {

using vexel::engine::HeightField;
using vexel::kernel::vec3;

constexpr int32_t kSize = 512;
constexpr int32_t kSide = kSize + 1;
constexpr int kQueries = 1000000;

struct Data {
    HeightField field;
    std::vector<float> heights;  // the peer's arrays: one float per vertex
    std::vector<float> normals;  // three floats per vertex
    std::vector<float> xs, zs;   // grid coordinates of the queries

    Data() {
        std::mt19937 rng(7);
        std::vector<uint8_t> samples(size_t(kSide) * kSide * 2);
        for (int32_t r = 0; r < kSide; ++r)
            for (int32_t c = 0; c < kSide; ++c) {
                const double h = 0.5 + 0.25 * std::sin(c * 0.05) * std::cos(r * 0.07) + 0.1 * (rng() % 1000) / 1000.0;
                const uint16_t v = uint16_t(h * 65535.0);
                const size_t i = size_t(r) * kSide + c;
                samples[2 * i] = uint8_t(v >> 8);
                samples[2 * i + 1] = uint8_t(v & 0xFF);
            }
        field.Init(kSize, samples.data(), 2.0f, 400.0f, 2.0f, false);
        for (const vec3& p : field.getPositions()) heights.push_back(p[1]);
        for (const vec3& n : field.getNormals()) normals.insert(normals.end(), {n[0], n[1], n[2]});
        std::uniform_real_distribution<float> d(0.0f, float(kSize) - 0.001f);
        for (int i = 0; i < kQueries; ++i) {
            xs.push_back(d(rng));
            zs.push_back(d(rng));
        }
    }
};

Data& data() {
    static Data d;
    return d;
}

// Sums query(x, z) over the million points, so nothing is optimised away.
template <class Query>
void runQueries(benchmark::State& state, Query query) {
    Data& d = data();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kQueries; ++i) sum += query(d.xs[i], d.zs[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}

// The peer's cell: corner pointers into a raw array of `floats` floats per
// vertex and the fractions. Points stay below 512, so no wrap is needed.
struct PeerCell {
    const float* row0;
    const float* row1;
    float fx, fz;
};
PeerCell peerCell(const float* base, int floats, float x, float z) {
    const int32_t c = int32_t(std::floor(x)), r = int32_t(std::floor(z));
    const float* row0 = base + (size_t(r) * kSide + c) * floats;
    return PeerCell{row0, row0 + size_t(kSide) * floats, x - float(c), z - float(r)};
}

float peerBilinear(const PeerCell& k, int floats, int i) {
    const float left = k.row0[i] + (k.row1[i] - k.row0[i]) * k.fz;
    const float right = k.row0[floats + i] + (k.row1[floats + i] - k.row0[floats + i]) * k.fz;
    return left + (right - left) * k.fx;
}

void BM_TerrainHeight_Ours(benchmark::State& state) {
    HeightField* field = &data().field;
    benchmark::DoNotOptimize(field);  // called through the base, as terrains are
    runQueries(state, [field](float x, float z) { return field->GetHeight(x, z); });
}
BENCHMARK(BM_TerrainHeight_Ours)->Unit(benchmark::kMillisecond);

void BM_TerrainHeight_Peer(benchmark::State& state) {
    const float* h = data().heights.data();
    runQueries(state, [h](float x, float z) { return peerBilinear(peerCell(h, 1, x, z), 1, 0); });
}
BENCHMARK(BM_TerrainHeight_Peer)->Unit(benchmark::kMillisecond);

void BM_TerrainNormal_Ours(benchmark::State& state) {
    HeightField* field = &data().field;
    benchmark::DoNotOptimize(field);
    runQueries(state, [field](float x, float z) {
        vec3 n;
        return field->GetNormal(&n, x, z)->m[1];
    });
}
BENCHMARK(BM_TerrainNormal_Ours)->Unit(benchmark::kMillisecond);

void BM_TerrainNormal_Peer(benchmark::State& state) {
    const float* n = data().normals.data();
    runQueries(state, [n](float x, float z) {
        const PeerCell k = peerCell(n, 3, x, z);
        float out[3] = {peerBilinear(k, 3, 0), peerBilinear(k, 3, 1), peerBilinear(k, 3, 2)};
        const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        if (length >= 0.00001f)
            for (float& v : out) v /= length;
        benchmark::DoNotOptimize(out);  // the whole unit normal, as ours delivers it
        return out[1];
    });
}
BENCHMARK(BM_TerrainNormal_Peer)->Unit(benchmark::kMillisecond);

// Reference only (no peer): rays per second against one patch mesh.
void BM_PatchRayCast(benchmark::State& state) {
    Data& d = data();
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    for (int32_t r = 0; r <= 32; ++r)
        for (int32_t c = 0; c <= 32; ++c) {
            const vec3& p = d.field.getPositions()[size_t(r) * kSide + c];
            positions.insert(positions.end(), {p[0], p[1], p[2]});
        }
    for (uint32_t z = 0; z < 32; ++z)
        for (uint32_t x = 0; x < 32; ++x) {
            const uint32_t v = z * 33 + x;
            indices.insert(indices.end(), {v, v + 33, v + 1, v + 1, v + 33, v + 34});
        }
    auto mesh = vexel::engine::CollideTriMesh::build(positions.data(), 33 * 33, indices.data(),
                                                     uint32_t(indices.size()));
    dGeomID ray = dCreateRay(nullptr, 1000.0);
    int64_t hits = 0;
    int i = 0;
    for (auto _ : state) {
        // Patch world units: 32 cells of 2 units.
        dGeomRaySet(ray, d.xs[i] / 8.0f, 500.0, d.zs[i] / 8.0f, 0, -1, 0);
        dContactGeom contact;
        hits += dCollide(ray, mesh->getGeom(), 1, &contact, sizeof contact);
        if (++i == kQueries) i = 0;
    }
    benchmark::DoNotOptimize(hits);
    dGeomDestroy(ray);
    state.SetItemsProcessed(state.iterations());
    state.counters["hit share"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_PatchRayCast);

}  // namespace
