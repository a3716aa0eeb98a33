// Loader-terrain patches on in-memory height fields: set-up limits, the box
// and texture matrices, level errors against hand-computed deviations, the
// level rule, the seam key and the shared index lists.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "engine/landscape/LoaderTerrain.h"
#include "engine/landscape/PatchIndices.h"
#include "engine/scene/RecordingRenderDevice.h"
#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/skins/Pass2.h"
#include "engine/scene/view/ViewSeams.h"

namespace ferro::test {
namespace {

using vexel::engine::TerrainDetailDesc;
using vexel::engine::landscape::Patch;
using LoaderTerrain = vexel::engine::landscape::Terrain;
using vexel::engine::landscape::buildPatchIndices;
using vexel::engine::landscape::kPatchSide;

constexpr float kSx = 2.0f, kSz = 3.0f;

// A terrain of side x side cells whose vertex (x, z) is h(x, z) high, in
// 16-bit samples scaled so that a sample is its height.
std::unique_ptr<LoaderTerrain> terrainOf(int32_t side, const std::function<int32_t(int32_t, int32_t)>& h) {
    auto terrain = std::make_unique<LoaderTerrain>();
    std::vector<uint8_t> samples;
    for (int32_t z = 0; z <= side; ++z) {
        for (int32_t x = 0; x <= side; ++x) {
            const auto v = uint16_t(h(x, z));
            samples.push_back(uint8_t(v >> 8));
            samples.push_back(uint8_t(v & 0xFF));
        }
    }
    terrain->getHeightField().Init(side, samples.data(), kSx, 65535.0f, kSz, false);
    terrain->setScales(kSx, 65535.0f, kSz);
    terrain->getSettings().size = side;
    return terrain;
}

class SpyProgram : public vexel::glrender::GPUProgram2 {
public:
    void SetFloatArray(const char* name, const float* values, uint32_t count) override {
        constants[name] = std::vector<float>(values, values + count);
    }
    std::map<std::string, std::vector<float>> constants;
};

int32_t paraboloid(int32_t x, int32_t z) { return (x - 16) * (x - 16) + (z - 16) * (z - 16); }

class LoaderPatchTest : public SceneTest {
protected:
    // The cached lists belong to the test's device: freed while it exists.
    void TearDown() override {
        vexel::engine::viewSeams().terrainReleaseShared();
        SceneTest::TearDown();
    }
    RecordingRenderDevice device;
};

TEST_F(LoaderPatchTest, InitRefusesAMipCountTheTileCannotHoldAndSetsBoxAndMatrices) {
    auto terrain = terrainOf(64, [](int32_t x, int32_t z) { return 100 + x + 2 * z; });
    Patch patch;
    EXPECT_FALSE(patch.Init(0, 0, 0, {}, nullptr));
    terrain->getSettings().levelCount = 6;  // 2^5 + 1 = 33 > 32
    ScopedLogCapture log;
    EXPECT_FALSE(patch.Init(32, 0, 1, {}, terrain.get()));
    EXPECT_EQ(log.count("Invalid maximum mipmap specifed"), 1);
    EXPECT_FALSE(patch.isInitialised());

    terrain->getSettings().levelCount = 5;
    ASSERT_TRUE(patch.Init(32, 32, 3, {}, terrain.get()));
    EXPECT_TRUE(patch.isInitialised());
    EXPECT_EQ(patch.getLevel(), 1);
    EXPECT_EQ(patch.getColumn(), 1);
    EXPECT_EQ(patch.getRow(), 1);
    // Heights 100 + x + 2z over x, z in 32..64: 196 to 292.
    const auto& box = patch.getPatchBox();
    EXPECT_FLOAT_EQ(box.centre.m[0], 96.0f);
    EXPECT_FLOAT_EQ(box.centre.m[1], 244.0f);
    EXPECT_FLOAT_EQ(box.centre.m[2], 144.0f);
    EXPECT_NEAR(box.halfExtent.m[0], 31.9f, 1e-4);
    EXPECT_NEAR(box.halfExtent.m[1], 47.99f, 1e-3);
    EXPECT_NEAR(box.halfExtent.m[2], 47.9f, 1e-4);
    // C = 768 / (2 x 10).
    EXPECT_FLOAT_EQ(patch.getScaleFactor(), 38.4f);

    // World (x, z) -> (x / 64 - 1, z / 96 - 1) per patch, (x / 128, z / 192)
    // for the whole terrain; y goes nowhere.
    const float* m = patch.getMaterialSet().patchMatrix.m;
    const float* w = patch.getMaterialSet().terrainMatrix.m;
    auto apply = [](const float* t, float x, float y, float z, int col) {
        return x * t[col] + y * t[4 + col] + z * t[8 + col] + t[12 + col];
    };
    EXPECT_FLOAT_EQ(apply(m, 80.0f, 7.0f, 120.0f, 0), 0.25f);
    EXPECT_FLOAT_EQ(apply(m, 80.0f, 7.0f, 120.0f, 1), 0.25f);
    EXPECT_FLOAT_EQ(apply(w, 64.0f, 7.0f, 48.0f, 0), 0.5f);
    EXPECT_FLOAT_EQ(apply(w, 64.0f, 7.0f, 48.0f, 1), 0.25f);

    // A flat tile keeps a thin box.
    auto flat = terrainOf(32, [](int32_t, int32_t) { return 5; });
    Patch thin;
    ASSERT_TRUE(thin.Init(0, 0, 0, {}, flat.get()));
    EXPECT_FLOAT_EQ(thin.getPatchBox().halfExtent.m[1], 0.001f);
}

TEST_F(LoaderPatchTest, LevelErrorsOfAParaboloidAreTheSquaredScaledMidCellDeviations) {
    // On x^2 + z^2 the plane of either triangle of a cell of step c misses
    // the surface by c^2 (fx (1 - fx) + fz (1 - fz)): c^2 / 2 at the centre.
    auto terrain = terrainOf(32, paraboloid);
    Patch patch;
    ASSERT_TRUE(patch.Init(0, 0, 0, {}, terrain.get()));
    const float c = 38.4f;
    const auto& e = patch.getLevelErrors();
    EXPECT_EQ(e[0], 0.0f);
    for (int i = 1; i < 5; ++i) {
        const double step = double(1 << i);
        const double delta = step * step / 2.0;
        EXPECT_NEAR(e[size_t(i)], c * c * delta * delta, 1e-3 * c * c * delta * delta) << "level " << i;
    }
    EXPECT_EQ(e[5], 0.0f);
    // A new C recomputes with it.
    patch.ComputeLevelErrors(2.0f);
    EXPECT_NEAR(patch.getLevelErrors()[1], 16.0f, 1e-3);

    // Whatever the surface, the errors never decrease with the level.
    std::mt19937 random(7);
    auto rough = terrainOf(64, [&](int32_t, int32_t) { return int32_t(random() % 400); });
    for (int32_t origin : {0, 32}) {
        Patch p;
        ASSERT_TRUE(p.Init(origin, 32 - origin, 0, {}, rough.get()));
        for (int i = 1; i < 5; ++i) EXPECT_GE(p.getLevelErrors()[size_t(i)], p.getLevelErrors()[size_t(i - 1)]);
        EXPECT_GT(p.getLevelErrors()[1], 0.0f);
    }
}

TEST_F(LoaderPatchTest, LevelRuleTable) {
    auto terrain = terrainOf(32, paraboloid);
    auto& s = terrain->getSettings();
    Patch patch;
    ASSERT_TRUE(patch.Init(0, 0, 0, {}, terrain.get()));
    const Box box = patch.getPatchBox();
    const float top = box.centre.m[1] + box.halfExtent.m[1];
    // Level i's error is (38.4 c^2 / 2)^2: distances 76.8, 307.2, 1228.8
    // and 4915.2 above the box switch to levels 1 to 4.
    struct Row {
        const char* what;
        float above;  // eye height above the box's top; negative: inside
        int32_t forced;
        uint8_t farSwitch;
        float farDistance;
        int32_t level;
        bool far;
    } rows[] = {
        {"inside the box", -1.0f, -1, 1, 100.0f, 0, false},
        {"just short of level 1", 76.0f, -1, 1, 100.0f, 0, false},
        {"level 1", 77.0f, -1, 1, 100.0f, 1, false},
        {"past the far distance", 200.0f, -1, 1, 100.0f, 1, true},
        {"far switch off", 200.0f, -1, 0, 100.0f, 1, false},
        {"level 2", 308.0f, -1, 1, 1000.0f, 2, false},
        {"forced level keeps the far flag", 1.0f, 2, 1, 0.5f, 2, false},
        {"level 3", 1229.0f, -1, 1, 100.0f, 3, true},
        {"forced level keeps it again", 1.0f, 0, 1, 1e6f, 0, true},
        {"beyond every error", 9000.0f, -1, 1, 1e6f, 4, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        s.forcedLevel = row.forced;
        s.farSwitch = row.farSwitch;
        s.farDistance = row.farDistance;
        const vec3 eye(box.centre.m[0], row.above < 0 ? box.centre.m[1] : top + row.above, box.centre.m[2]);
        patch.UpdateLevel(eye, 768);
        EXPECT_EQ(patch.getLevel(), row.level);
        EXPECT_EQ(patch.isFar(), row.far);
    }
    // A camera whose viewport makes C move recomputes the errors.
    s.forcedLevel = -1;
    patch.UpdateLevel(vec3(box.centre.m[0], top + 200.0f, box.centre.m[2]), 768);
    EXPECT_EQ(patch.getLevel(), 1);
    patch.UpdateLevel(vec3(box.centre.m[0], top + 200.0f, box.centre.m[2]), 384);
    EXPECT_FLOAT_EQ(patch.getScaleFactor(), 19.2f);
    EXPECT_EQ(patch.getLevel(), 2);  // level 2's error is now 153.6 away
}

TEST_F(LoaderPatchTest, SeamKeyAndSharedIndexListsFollowTheCoarserNeighbours) {
    auto terrain = terrainOf(96, [](int32_t, int32_t) { return 0; });
    std::vector<std::unique_ptr<Patch>> patches;
    for (int32_t z : {0, 32, 64})
        for (int32_t x : {0, 32, 64}) {
            patches.push_back(std::make_unique<Patch>());
            ASSERT_TRUE(patches.back()->Init(x, z, 0, {}, terrain.get()));
        }
    Patch& centre = *patches[4];
    centre.setNeighbour(Patch::kPrevRow, patches[1].get());
    centre.setNeighbour(Patch::kNextRow, patches[7].get());
    centre.setNeighbour(Patch::kNextColumn, patches[5].get());
    centre.setNeighbour(Patch::kPrevColumn, patches[3].get());
    struct Row {
        int32_t own, prevRow, nextRow, nextColumn, prevColumn;
        uint32_t key;
    } rows[] = {
        {1, 1, 0, 1, 0, 0u},
        {1, 3, 1, 1, 1, 0x82u},
        {1, 1, 2, 1, 1, 0x8100u},
        {0, 0, 0, 0, 3, 0x830000u},
        {2, 1, 2, 3, 2, 0x81000000u},
        {0, 1, 2, 3, 4, 0x83848281u},
    };
    for (const Row& r : rows) {
        centre.setLevel(r.own);
        patches[1]->setLevel(r.prevRow);
        patches[7]->setLevel(r.nextRow);
        patches[5]->setLevel(r.nextColumn);
        patches[3]->setLevel(r.prevColumn);
        EXPECT_EQ(centre.seamMask(), r.key) << std::hex << r.key;
    }
    // A border patch has nobody to stitch to.
    patches[0]->setLevel(0);
    EXPECT_EQ(patches[0]->seamMask(), 0u);

    // Mask 0: the plain grid of (32 / E)^2 cells.
    centre.setLevel(2);
    for (Patch* n : {patches[1].get(), patches[7].get(), patches[5].get(), patches[3].get()}) n->setLevel(1);
    int32_t count = 0;
    auto* array = centre.GetIndexBuffer(&device, &count);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(count, 8 * 8 * 6);
    const std::vector<uint16_t> plain = buildPatchIndices(2, 0);
    EXPECT_EQ(std::vector<uint16_t>(device.indexArray(array)->indices.begin(),
                                    device.indexArray(array)->indices.begin() + count),
              plain);
    // Another patch at the same level and key shares the list.
    patches[8]->setLevel(2);
    int32_t again = 0;
    EXPECT_EQ(patches[8]->GetIndexBuffer(&device, &again), array);
    EXPECT_EQ(again, count);
    EXPECT_EQ(device.of("ialloc").size(), 1u);
    EXPECT_EQ(centre.GetIndexBuffer(nullptr, &again), nullptr);

    // Both previous neighbours coarser: the (0, 0) corner cell is covered
    // by the two edge fans alone, none of the corner triangles whose three
    // vertices all lie on the cell's corners.
    centre.setLevel(1);
    patches[1]->setLevel(2);
    patches[3]->setLevel(3);
    array = centre.GetIndexBuffer(&device, &count);
    ASSERT_NE(array, nullptr);
    const auto& list = device.indexArray(array)->indices;
    EXPECT_EQ(std::vector<uint16_t>(list.begin(), list.begin() + count), buildPatchIndices(1, centre.seamMask()));
    const std::set<uint16_t> cornerCell = {0, 2, uint16_t(2 * kPatchSide), uint16_t(2 * kPatchSide + 2)};
    int32_t touchingCorner = 0;
    for (int32_t t = 0; t < count; t += 3) {
        const bool allCorner = cornerCell.count(list[size_t(t)]) && cornerCell.count(list[size_t(t + 1)]) &&
                               cornerCell.count(list[size_t(t + 2)]);
        EXPECT_FALSE(allCorner) << "triangle " << t / 3;
        if (list[size_t(t)] == 0 || list[size_t(t + 1)] == 0 || list[size_t(t + 2)] == 0) ++touchingCorner;
    }
    // The previous row's middle fan triangle, the previous column's middle
    // one and the one left of it.
    EXPECT_EQ(touchingCorner, 3);
    vexel::engine::viewSeams().terrainReleaseShared();
    EXPECT_EQ(vexel::engine::landscape::loaderIndexCacheSize(), 0u);
}

TEST_F(LoaderPatchTest, RawDrawHandsThePassProgramThePatchAndTerrainConstants) {
    auto terrain = terrainOf(64, [](int32_t x, int32_t z) { return x + z; });
    TerrainDetailDesc grass, rock;
    grass.textureFile = "grass.png";
    grass.tiling = 4;
    rock.textureFile = "rock.png";
    rock.tiling = 10;
    using V = std::vector<float>;
    const float sx = 1.0f / 64.0f, sz = 1.0f / 96.0f;  // one tile of 32 cells of 2 x 3
    struct Case {
        std::vector<TerrainDetailDesc> layers;
        std::map<std::string, V> expected;
    } cases[] = {
        {{grass},
         {{"vPosLeftTop", {64, 0, 96, 0}},
          {"vDetail0_Scale", {4 * sx, 4 * sz}},
          {"vDetail0_Offset", {-4, -4}},
          {"vLightmap", {1.0f / 128.0f, 1.0f / 192.0f, 0, 0}}}},
        {{grass, rock},
         {{"vPosLeftTop", {64, 0, 96, 0}},
          {"vAlpha_Scale", {sx, sz}},
          {"vDetail0_Scale", {4 * sx, 4 * sz}},
          {"vDetail0_Offset", {-4, -4}},
          {"vDetail1_Scale", {10 * sx, 10 * sz}},
          {"vDetail1_Offset", {-10, -10}},
          {"vLightmap", {1.0f / 128.0f, 1.0f / 192.0f, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layers.size());
        Patch patch;
        ASSERT_TRUE(patch.Init(32, 32, 3, c.layers, terrain.get()));
        SpyProgram spy;
        {
            vexel::engine::Pass2 pass;
            pass.vertexProgram.reset(&spy);
            patch.RenderRaw(&device, &pass);
        }
        ASSERT_EQ(spy.constants.size(), c.expected.size());
        for (const auto& [name, values] : c.expected) {
            ASSERT_EQ(spy.constants.count(name), 1u) << name;
            const V& got = spy.constants.at(name);
            ASSERT_EQ(got.size(), values.size()) << name;
            for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], values[i]) << name << " " << i;
        }
        // The vertex data came with the first draw: the tile's 33 x 33
        // vertices from the height field, and the collision mesh over them.
        ASSERT_EQ(patch.positions.size(), 33u * 33u);
        EXPECT_FLOAT_EQ(patch.positions[0].m[0], 64.0f);
        EXPECT_FLOAT_EQ(patch.positions[0].m[1], 64.0f);
        EXPECT_FLOAT_EQ(patch.positions[34].m[2], 99.0f);
        ASSERT_NE(patch.getCollisionMesh(), nullptr);
        EXPECT_EQ(patch.getCollisionList().size(), 32u * 32u * 6u);
        // Level 1 without coarser neighbours: 16 x 16 cells, two triangles each.
        EXPECT_EQ(device.of("rawIndexed").back().rfind("rawIndexed 2 512 0", 0), 0u) << device.of("rawIndexed").back();
    }
}

}  // namespace
}  // namespace ferro::test
