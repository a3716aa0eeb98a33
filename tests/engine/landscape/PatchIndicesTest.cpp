// Patch index lists: every level with every combination of coarser
// neighbours covers the 32 x 32 square exactly once and never leaves a vertex
// on a stitched border that the coarser neighbour does not have.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/landscape/PatchIndices.h"
#include "engine/scene/RecordingRenderDevice.h"
#include "engine/scene/view/ViewSeams.h"

namespace ferro::test {
namespace {

using namespace vexel::engine::landscape;

struct P {
    int64_t x, z;
};
P at(uint16_t index) { return {index % kPatchSide, index / kPatchSide}; }

int64_t cross(P a, P b, P c) { return (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x); }

// Seam bits of neighbour i (0 = row 0, 1 = row 32, 2 = column 32, 3 = column 0).
uint32_t seamFor(int i, uint32_t diff) {
    switch (i) {
        case 0: return diff | kSeamRow0;
        case 1: return (diff << 8) | kSeamRow32;
        case 2: return (diff << 24) | kSeamColumn32;
        default: return (diff << 16) | kSeamColumn0;
    }
}

// Is `p` on border i, and its position along it.
bool onBorder(int i, P p, int64_t* pos) {
    switch (i) {
        case 0: *pos = p.x; return p.z == 0;
        case 1: *pos = p.x; return p.z == kPatchCells;
        case 2: *pos = p.z; return p.x == kPatchCells;
        default: *pos = p.z; return p.x == 0;
    }
}

void checkList(int level, const std::array<int, 4>& diffs) {
    uint32_t key = 0;
    for (int i = 0; i < 4; ++i)
        if (diffs[i] > 0) key |= seamFor(i, static_cast<uint32_t>(diffs[i]));
    const std::string where = "level " + std::to_string(level) + " diffs " + std::to_string(diffs[0]) +
                              std::to_string(diffs[1]) + std::to_string(diffs[2]) + std::to_string(diffs[3]);
    std::vector<uint16_t> list = buildPatchIndices(level, key);
    ASSERT_EQ(list.size() % 3, 0u) << where;

    // Area: twice the area of each triangle, in cells.
    int64_t area2 = 0;
    constexpr int kRes = 4;  // samples per cell and axis
    std::vector<int> cover(kPatchCells * kRes * kPatchCells * kRes, 0);
    for (size_t t = 0; t < list.size(); t += 3) {
        P a = at(list[t]), b = at(list[t + 1]), c = at(list[t + 2]);
        int64_t doubled = cross(a, b, c);
        ASSERT_NE(doubled, 0) << where << " degenerate triangle " << t / 3;
        area2 += std::llabs(doubled);
        // Samples at offsets no edge of these lattice triangles passes through.
        const int64_t x0 = std::min({a.x, b.x, c.x}) * kRes, x1 = std::max({a.x, b.x, c.x}) * kRes;
        const int64_t z0 = std::min({a.z, b.z, c.z}) * kRes, z1 = std::max({a.z, b.z, c.z}) * kRes;
        for (int64_t j = z0; j < z1; ++j) {
            for (int64_t i = x0; i < x1; ++i) {
                double px = (i + 0.37) / kRes, pz = (j + 0.61) / kRes;
                auto side = [&](P u, P v) { return (v.x - u.x) * (pz - u.z) - (v.z - u.z) * (px - u.x); };
                double s1 = side(a, b), s2 = side(b, c), s3 = side(c, a);
                bool inside = (s1 > 0 && s2 > 0 && s3 > 0) || (s1 < 0 && s2 < 0 && s3 < 0);
                if (inside) ++cover[j * kPatchCells * kRes + i];
            }
        }
        // Border vertices of a stitched border sit on the neighbour's vertices,
        // and border edges join consecutive ones.
        P v[3] = {a, b, c};
        for (int n = 0; n < 4; ++n) {
            if (diffs[n] == 0) continue;
            const int64_t step = int64_t{1} << std::min(level + diffs[n], 5);
            int64_t pos[3];
            bool on[3];
            for (int k = 0; k < 3; ++k) {
                on[k] = onBorder(n, v[k], &pos[k]);
                if (on[k]) {
                    EXPECT_EQ(pos[k] % step, 0) << where << " T-junction on border " << n;
                }
            }
            for (int k = 0; k < 3; ++k) {
                int m = (k + 1) % 3;
                if (on[k] && on[m]) {
                    EXPECT_EQ(std::llabs(pos[k] - pos[m]), step) << where << " border edge " << n;
                }
            }
        }
    }
    EXPECT_EQ(area2, 2 * kPatchCells * kPatchCells) << where;
    for (size_t i = 0; i < cover.size(); ++i) {
        if (cover[i] != 1) {
            ADD_FAILURE() << where << " sample " << i % (kPatchCells * kRes) << "," << i / (kPatchCells * kRes)
                          << " covered " << cover[i] << " times";
            return;
        }
    }
}

TEST(PatchIndices, EveryLevelAndCoarserNeighbourCombinationTilesThePatchWithoutTJunctions) {
    for (int level = 0; level <= 5; ++level) {
        const int maxDiff = 5 - level;
        std::array<int, 4> d{};
        for (d[0] = 0; d[0] <= maxDiff; ++d[0])
            for (d[1] = 0; d[1] <= maxDiff; ++d[1])
                for (d[2] = 0; d[2] <= maxDiff; ++d[2])
                    for (d[3] = 0; d[3] <= maxDiff; ++d[3]) {
                        checkList(level, d);
                        if (HasFailure()) return;
                    }
    }
}

TEST(PatchIndices, PlainGridAndCoarsestLevel) {
    const std::vector<uint16_t>& full = patchFullIndices();
    ASSERT_EQ(full.size(), static_cast<size_t>(kPatchFullIndices));
    EXPECT_EQ(buildPatchIndices(0, 0).size(), full.size());
    // Cell (c, r) = (1, 2): i, i + 33, i + 1, i + 1, i + 33, i + 34.
    const size_t cell = (2 * 32 + 1) * 6;
    const uint16_t i = 2 * 33 + 1;
    EXPECT_EQ(std::vector<uint16_t>(full.begin() + cell, full.begin() + cell + 6),
              (std::vector<uint16_t>{i, uint16_t(i + 33), uint16_t(i + 1), uint16_t(i + 1), uint16_t(i + 33),
                                     uint16_t(i + 34)}));
    // The forced coarsest level draws the patch as two triangles.
    EXPECT_EQ(buildPatchIndices(5, 0), (std::vector<uint16_t>{0, 1056, 32, 1056, 1088, 32}));
    EXPECT_TRUE(buildPatchIndices(6, 0).empty());
}

TEST(PatchIndices, SeamKeyCountsOnlyCoarserPresentNeighbours) {
    struct Case {
        int level;
        std::array<int32_t, 4> neighbours;
        uint32_t key;
    } cases[] = {
        {1, {1, 1, 1, 1}, 0},                         // all at the own level
        {2, {-1, -1, -1, -1}, 0},                     // none present or loaded
        {2, {0, 1, -1, 2}, 0},                        // finer and equal ones do not count
        {1, {3, -1, -1, -1}, 0x82},                   // neighbour 0, z - 1
        {1, {-1, 2, -1, -1}, 0x8100},                 // neighbour 1, z + 1
        {0, {-1, -1, 5, -1}, 0x85000000},             // neighbour 2, x + 1
        {0, {-1, -1, -1, 3}, 0x830000},               // neighbour 3, x - 1
        {0, {1, 2, 3, 4}, 0x81 | 0x8200 | 0x83000000 | 0x840000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(patchSeamKey(c.level, c.neighbours.data()), c.key) << c.level << " " << c.neighbours[0];
}

TEST(PatchIndices, CacheBuildsEachListOnceAndTheViewTeardownFreesThem) {
    RecordingRenderDevice device;
    PatchIndexCache& cache = PatchIndexCache::instance();
    int32_t count = 0;
    vexel::glrender::IIndexArray* a = cache.get(&device, 1, kSeamRow0 | 1, &count);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(count, static_cast<int32_t>(buildPatchIndices(1, kSeamRow0 | 1).size()));
    EXPECT_EQ(cache.get(&device, 1, kSeamRow0 | 1, &count), a);
    EXPECT_NE(cache.get(&device, 5, 0, &count), a);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "ialloc 6 0"), 1);
    EXPECT_EQ(cache.size(), 2u);

    // A refused allocation caches nothing.
    device.failAllocations = 1;
    EXPECT_EQ(cache.get(&device, 2, 0, &count), nullptr);
    EXPECT_EQ(cache.size(), 2u);

    ASSERT_NE(vexel::engine::viewSeams().terrainReleaseShared, nullptr);
    vexel::engine::viewSeams().terrainReleaseShared();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "ifree"), 2);
}

// A second device (the game back at its login screen with a new one) gets
// arrays of its own; the first device's are forgotten, not freed through it.
TEST(PatchIndices, ArraysOfAnEarlierDeviceAreForgottenNotSharedOrFreedThroughIt) {
    PatchIndexCache& cache = PatchIndexCache::instance();
    RecordingRenderDevice first, second;
    vexel::glrender::IIndexArray* old = cache.get(&first, 0, 0, nullptr);
    ASSERT_NE(old, nullptr);
    ASSERT_NE(cache.get(&first, 5, 0, nullptr), nullptr);
    vexel::glrender::IIndexArray* fresh = cache.get(&second, 0, 0, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    const std::string alloc = "ialloc " + std::to_string(kPatchFullIndices) + " 0";
    EXPECT_EQ(std::count(second.calls.begin(), second.calls.end(), alloc), 1);
    EXPECT_EQ(cache.size(), 1u);
    cache.releaseAll();
    EXPECT_EQ(std::count(first.calls.begin(), first.calls.end(), "ifree"), 0);
    EXPECT_EQ(std::count(second.calls.begin(), second.calls.end(), "ifree"), 1);
    EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace ferro::test
