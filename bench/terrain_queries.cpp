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
#include "engine/scene/CollideGeom.h"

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

void BM_TerrainHeight_Ours(benchmark::State& state) {
    Data& d = data();
    HeightField* field = &d.field;
    benchmark::DoNotOptimize(field);  // called through the base, as terrains are
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kQueries; ++i) sum += field->GetHeight(d.xs[i], d.zs[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_TerrainHeight_Ours)->Unit(benchmark::kMillisecond);

void BM_TerrainHeight_Peer(benchmark::State& state) {
    Data& d = data();
    const float* h = d.heights.data();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kQueries; ++i) {
            const float x = d.xs[i], z = d.zs[i];
            const int32_t c = int32_t(std::floor(x)), r = int32_t(std::floor(z));
            const float fx = x - float(c), fz = z - float(r);
            const float* row0 = h + size_t(r) * kSide + c;
            const float* row1 = row0 + kSide;
            const float left = row0[0] + (row1[0] - row0[0]) * fz;
            const float right = row0[1] + (row1[1] - row0[1]) * fz;
            sum += left + (right - left) * fx;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_TerrainHeight_Peer)->Unit(benchmark::kMillisecond);

void BM_TerrainNormal_Ours(benchmark::State& state) {
    Data& d = data();
    HeightField* field = &d.field;
    benchmark::DoNotOptimize(field);
    for (auto _ : state) {
        float sum = 0;
        vec3 n;
        for (int i = 0; i < kQueries; ++i) sum += field->GetNormal(&n, d.xs[i], d.zs[i])->m[1];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_TerrainNormal_Ours)->Unit(benchmark::kMillisecond);

void BM_TerrainNormal_Peer(benchmark::State& state) {
    Data& d = data();
    const float* n = d.normals.data();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kQueries; ++i) {
            const float x = d.xs[i], z = d.zs[i];
            const int32_t c = int32_t(std::floor(x)), r = int32_t(std::floor(z));
            const float fx = x - float(c), fz = z - float(r);
            const float* row0 = n + (size_t(r) * kSide + c) * 3;
            const float* row1 = row0 + kSide * 3;
            float out[3];
            for (int k = 0; k < 3; ++k) {
                const float left = row0[k] + (row1[k] - row0[k]) * fz;
                const float right = row0[3 + k] + (row1[3 + k] - row0[3 + k]) * fz;
                out[k] = left + (right - left) * fx;
            }
            const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
            sum += length < 0.00001f ? out[1] : out[1] / length;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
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
