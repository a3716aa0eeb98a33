// The small terrain over real files: descriptions and height maps made by
// ImageMagick, visible-set files made by the Python generator. Loading and
// its refusals, patch records and neighbours, 8- and 16-bit heights, detail
// layers and base maps, the shared strip and seam lists, level errors and
// selection, the visible sets with damaged files, and an ODE ray on a map
// too large for 16-bit indices.
#include <ode/ode.h>

#include <cmath>
#include <set>

#include "TerrainTestSupport.h"
#include "engine/scene/RayCastSupport.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/models/CollideGeom.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

using namespace vexel::engine;

// The expected coordinates below rest on these factors, so they must match the scale that
// description() writes when no third argument is given. A 65-sample map then spans 64 x 2 = 128
// units in x and 64 x 3 = 192 in z, with heights from 0 to 5.
constexpr float kScaleX = 2.0f, kScaleY = 5.0f, kScaleZ = 3.0f;

// Each row writes its own description and loads it. A refused load still hands back a Terrain
// object, so the test asks loaded() for the outcome and then checks that size and patch count
// stayed 0.
TEST_F(TerrainTest, LoadOutcomes) {
    fixtures({"hm_ramp_33_8.png", "hm_ramp_65_8.png", "hm_square_64_8.png", "hm_wide_65x33_8.png", "lightmap.png"});
    struct Case {
        const char* name;
        std::string text;
        bool loads;
        const char* logged;  // a line that must appear, or null
        // Counted in cells, not samples: 33 samples give size 32. Patches are 32 cells wide, so
        // size 64 gives (64 / 32)^2 = 4 of them.
        int32_t size;
        int32_t patches;
    };
    const std::string patch = allPatch("<patch/>");
    const std::vector<Case> cases = {
        {"no allpatch: nothing read", description("hm_ramp_33_8.png", ""), true, nullptr, 0, 0},
        {"no terrain", "<other/>", false, "[Terrain::Load]terrain node not found \n", 0, 0},
        {"no heightmap", "<terrain><lightmap file=\"/game/lightmap.png\"/>" + patch + "</terrain>", false,
         "[Terrain::Load]no height map \n", 0, 0},
        {"no lightmap", "<terrain><heightmap file=\"/game/hm_ramp_33_8.png\"/>" + patch + "</terrain>", false,
         "[Terrain::Load]no light map \n", 0, 0},
        {"allpatch without count", description("hm_ramp_33_8.png", "<allpatch><patch/></allpatch>"), false,
         "[Terrain::Load]patch count not found\n", 0, 0},
        {"64 x 64", description("hm_square_64_8.png", patch), false, "[Terrain::Load]height map width != 2^n - 1\n",
         0, 0},
        {"65 x 33", description("hm_wide_65x33_8.png", patch), false, "[Terrain::Load]height map width != height\n",
         0, 0},
        {"missing height map", description("nothere.png", patch), false,
         "[Terrain::Load]load /game/nothere.png failed.\r\n", 0, 0},
        {"33 x 33", description("hm_ramp_33_8.png", patch), true, nullptr, 32, 1},
        {"65 x 65", description("hm_ramp_65_8.png", patch), true, nullptr, 64, 4},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each row keeps one row's messages out of the next row's count.
        ScopedLogCapture log;
        utils::AutoRef<Terrain> terrain = loadTerrain("load" + std::to_string(n++) + ".xml", c.text);
        ASSERT_TRUE(terrain);
        EXPECT_EQ(loaded(terrain.get()), c.loads);
        if (c.logged) {
            EXPECT_EQ(log.count(c.logged), 1);
        }
        EXPECT_EQ(terrain->getSize(), c.size);
        EXPECT_EQ(terrain->GetPatchCount(), c.patches);
        if (c.loads) {
            // Size 0 needs its own branch: the formula would give (0 + 1)^2 = 1 position, while a
            // terrain that read nothing has none.
            EXPECT_EQ(terrain->getPositions().size(), c.size ? size_t(c.size + 1) * size_t(c.size + 1) : 0u);
        }
    }
}

// 8193 x 8193 zeros compress to a few kilobytes but would ask for gigabytes
// of collision data.
TEST_F(TerrainTest, HeightMapsAboveTheSizeLimitAreRefused) {
    // 8193 is 2^13 + 1 and the map is square, so the shape checks let it pass and only the size
    // limit can refuse it.
    fixtures({"hm_huge_8193_8.png", "lightmap.png"});
    ScopedLogCapture log;
    utils::AutoRef<Terrain> terrain =
        loadTerrain("huge.xml", description("hm_huge_8193_8.png", allPatch("")));
    ASSERT_TRUE(terrain);
    EXPECT_FALSE(loaded(terrain.get()));
    EXPECT_EQ(log.count("[Terrain::Load] height map larger than 4097 x 4097.\r\n"), 1);
    EXPECT_EQ(terrain->GetPatchCount(), 0);
}

TEST_F(TerrainTest, PatchRecordsAndNeighbours) {
    fixtures({"hm_ramp_33_8.png", "hm_ramp_65_8.png", "lightmap.png"});
    utils::AutoRef<Terrain> one = loadTerrain("one.xml", description("hm_ramp_33_8.png", allPatch("")));
    ASSERT_TRUE(loaded(one.get()));
    ASSERT_EQ(one->GetPatchCount(), 1);
    // A lone patch touches the map border on every side, so no slot may point anywhere, not even
    // back to the patch itself.
    for (TerrainPatch* n : one->GetPatch(0)->neighbours) EXPECT_EQ(n, nullptr);

    utils::AutoRef<Terrain> four = loadTerrain("four.xml", description("hm_ramp_65_8.png", allPatch("")));
    ASSERT_TRUE(loaded(four.get()));
    ASSERT_EQ(four->GetPatchesPerSide(), 2);
    TerrainPatch* p[4];
    // The expected neighbours are compared by address, so the links must lead to the terrain's own
    // records and not to copies.
    for (int i = 0; i < 4; ++i) p[i] = four->GetPatch(i);
    // left, top, right, bottom; patch index = column + row * 2.
    const std::array<TerrainPatch*, 4> expected[4] = {
        {nullptr, nullptr, p[1], p[2]}, {p[0], nullptr, nullptr, p[3]}, {nullptr, p[0], p[3], nullptr},
        {p[2], p[1], nullptr, nullptr}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p[i]->neighbours, expected[i]) << i;
        EXPECT_EQ(p[i]->index, i);
        EXPECT_EQ(p[i]->level, 0);
        EXPECT_EQ(p[i]->cells, 32);
    }
    // Texture matrices of patch 3 (column 1, row 1).
    const auto& detail = p[3]->material.detailMatrix.m;
    // One repeat spans one patch: 32 cells x 2 units = 64 units in x, so the factor is 1 / 64. In
    // z it is 32 x 3 = 96 units.
    EXPECT_FLOAT_EQ(detail[0], 1.0f / (32 * kScaleX));
    // v follows z, not the height.
    EXPECT_FLOAT_EQ(detail[9], 1.0f / (32 * kScaleZ));
    EXPECT_FLOAT_EQ(detail[5], 0.0f);
    // The offset moves the patch's own corner to texture coordinate 0. Patch 3 starts at x = 64
    // and z = 96, and 64 / 64 - 1 = 0, as does 96 / 96 - 1, so both coordinates run from 0 to 1
    // across the patch.
    EXPECT_FLOAT_EQ(detail[12], -1.0f);
    EXPECT_FLOAT_EQ(detail[13], -1.0f);
    const auto& whole = p[3]->material.lightMatrix.m;
    // The light map stretches once over the whole terrain, 64 x 2 = 128 units in x, so it has no
    // offset for each patch, unlike the detail matrix.
    EXPECT_FLOAT_EQ(whole[0], 1.0f / (64 * kScaleX));
    EXPECT_FLOAT_EQ(whole[9], 1.0f / (64 * kScaleZ));
    EXPECT_FLOAT_EQ(whole[5], 0.0f);
    EXPECT_FLOAT_EQ(whole[12], 0.0f);
}

// The ramp rises along z; 16-bit samples are high byte first, so a swapped
// order would show at once.
TEST_F(TerrainTest, HeightsFrom8And16BitMaps) {
    fixtures({"hm_ramp_65_8.png", "hm_ramp_65_16.png", "lightmap.png"});
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        const std::string map = "hm_ramp_65_" + std::to_string(bits) + ".png";
        utils::AutoRef<Terrain> terrain = loadTerrain("ramp" + std::to_string(bits) + ".xml",
                                                      description(map, allPatch("")));
        ASSERT_TRUE(loaded(terrain.get()));
        // The height of one sample step: about 0.0196 for 8 bits and 0.000076 for 16. Stored
        // samples are rounded to whole steps, so the heights can only be compared within this
        // margin.
        const float step = kScaleY / (bits == 8 ? 255.0f : 65535.0f);
        for (int r : {0, 1, 17, 40, 64}) {
            for (int c : {0, 33, 64}) {
                // Positions are stored row after row with 65 to a row, so column 33 of row 17 is
                // element 17 x 65 + 33 = 1138.
                const vec3& v = terrain->getPositions()[size_t(r * 65 + c)];
                EXPECT_FLOAT_EQ(v.m[0], c * kScaleX);
                EXPECT_FLOAT_EQ(v.m[2], r * kScaleZ);
                EXPECT_NEAR(v.m[1], kScaleY * r / 64.0f, step) << c << "," << r;
            }
        }
    }
}

TEST_F(TerrainTest, DetailLayersAndExtraPatches) {
    fixtures({"hm_ramp_65_8.png", "lightmap.png", "alpha_grass.png", "alpha_rock.png"});
    // The mixed case is deliberate: the layer must come back with both file names in lower case,
    // which is checked below.
    const std::string grass =
        "<detail file=\"Grass.PNG\" collide=\"3\"><detailtile value=\"4\"/><alpha file=\"/game/Alpha_Grass.PNG\"/>"
        "</detail>";
    const std::string rock = "<detail file=\"rock.png\"><alpha file=\"/game/alpha_rock.png\"/></detail>";
    const std::string lost = "<detail file=\"mud.png\"><alpha file=\"/game/no_alpha.png\"/></detail>";
    // Five patches for a terrain of four. The second one mixes a layer that cannot load with one
    // that can, and the fifth carries a layer so that it would be noticed if it ended up on
    // another patch.
    const std::string patches = "<patch>" + grass + rock + "</patch><patch>" + lost + rock + "</patch><patch/>" +
                                "<patch/><patch>" + grass + "</patch>";
    ScopedLogCapture log;
    utils::AutoRef<Terrain> terrain = loadTerrain("details.xml", description("hm_ramp_65_8.png", allPatch(patches)));
    ASSERT_TRUE(loaded(terrain.get()));
    // Surplus patches are reported but do not make the load fail.
    EXPECT_EQ(log.count("5 patches described, the terrain has 4"), 1);

    const auto& first = terrain->GetDetailLayers(0);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].textureFile, "grass.png");
    EXPECT_EQ(first[0].alphaFile, "/game/alpha_grass.png");
    EXPECT_EQ(first[0].tiling, 4);
    EXPECT_EQ(first[0].surfaceCode, 3);
    // Without "detailtile" and "collide".
    EXPECT_EQ(first[1].tiling, 10);
    EXPECT_EQ(first[1].surfaceCode, 0);
    for (const TerrainDetailLayer& layer : first) {
        ASSERT_TRUE(layer.alphaImage);
        // Grey maps are relabelled as alpha maps, bytes unchanged.
        EXPECT_EQ(layer.alphaImage->GetFormat(), basic::A8);
    }
    // The first grey value must survive as it was. A real conversion to alpha, instead of a new
    // label, could change it.
    EXPECT_EQ(first[0].alphaImage->GetPixels()[0], 200);
    // The layer whose alpha map is missing is dropped.
    const auto& second = terrain->GetDetailLayers(1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].textureFile, "rock.png");
    // The fourth description is empty, so a layer here would have come from the surplus fifth one.
    EXPECT_TRUE(terrain->GetDetailLayers(3).empty());
}

TEST_F(TerrainTest, BaseMapTriesTheSizedNamesOnly) {
    fixtures({"hm_ramp_33_8.png", "lightmap.png", "base512", "base256", "base0"});
    const struct {
        const char* folder;
        int32_t width;  // 0: no base map
    } cases[] = {{"base512", 512}, {"base256", 256}, {"base0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string name = std::string("/game/") + c.folder + "/Ground.DDS";
        utils::AutoRef<Terrain> terrain =
            loadTerrain(std::string(c.folder) + ".xml",
                        description("hm_ramp_33_8.png", "<basemap file=\"" + name + "\"/>" + allPatch("")));
        // Holds for the folder without a usable base map too: a missing base map does not fail the
        // load.
        ASSERT_TRUE(loaded(terrain.get()));
        // The name is kept in lower case as the description gave it, without the size of the file
        // that was really opened, and it is kept even when no image was found.
        EXPECT_EQ(terrain->GetBasemapFile(), std::string("/game/") + c.folder + "/ground.dds");
        // Every folder also holds a 64-wide ground.dds, which is never taken.
        if (c.width) {
            ASSERT_NE(terrain->GetBasemapImage(), nullptr);
            EXPECT_EQ(terrain->GetBasemapImage()->GetWidth(), c.width);
        } else {
            EXPECT_EQ(terrain->GetBasemapImage(), nullptr);
        }
    }
}

// (column, row) in level units of a patch-buffer index.
std::pair<int, int> at(uint16_t index, int level) {
    // Indices address the full 33 x 33 vertex grid at every level, so the row stride stays 33. At
    // level 1, index 68 is column 2, row 2, and halving gives (1, 1). The shift drops low bits, so
    // this function alone cannot tell whether a vertex lies on the level's grid.
    return {(index % 33) >> level, (index / 33) >> level};
}

TEST(TerrainIndexLists, StripsCoverEveryCellWithTheSharedDiagonal) {
    // The counts fit n rows of 2(n + 1) vertices plus two joining vertices between rows. For n =
    // 32 that is 32 x 66 + 31 x 2 = 2174, and for n = 2 it is 2 x 6 + 2 = 14.
    const size_t counts[] = {2174, 574, 158, 46, 14};
    for (int s = 0; s < 5; ++s) {
        SCOPED_TRACE(s);
        const std::vector<uint16_t> strip = BuildTerrainStrip(s);
        ASSERT_EQ(strip.size(), counts[s]);
        const int n = 32 >> s;
        // A multiset, so that a triangle drawn twice shows up as well as a missing one. The inner
        // sets ignore vertex order, so winding plays no part in the comparison.
        std::multiset<std::set<std::pair<int, int>>> drawn;
        for (size_t i = 0; i + 2 < strip.size(); ++i) {
            std::set<std::pair<int, int>> t = {at(strip[i], s), at(strip[i + 1], s), at(strip[i + 2], s)};
            // Triangles that repeat a vertex, as at the joins between rows, collapse to fewer than
            // three points and draw nothing, so they are left out.
            if (t.size() == 3) drawn.insert(t);
        }
        using Triangle = std::set<std::pair<int, int>>;
        std::multiset<Triangle> expected;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                // Both triangles share the edge from (c, r + 1) to (c + 1, r). Cells cut along the
                // other diagonal would cover the same area but fail here.
                expected.insert(Triangle{{c, r}, {c, r + 1}, {c + 1, r}});
                expected.insert(Triangle{{c + 1, r}, {c, r + 1}, {c + 1, r + 1}});
            }
        EXPECT_EQ(drawn, expected);
        // Both remainders are non-negative, so their sum is 0 only when column and row are both
        // multiples of the level's step. This catches what the shift in at() hides.
        for (uint16_t i : strip) EXPECT_EQ((i % 33) % (1 << s) + (i / 33) % (1 << s), 0u) << "off the level grid";
    }
    // Level 4, with 2 x 2 cells, is the coarsest; asking for a level beyond it gives an empty
    // list.
    EXPECT_TRUE(BuildTerrainStrip(5).empty());
}

TEST(TerrainIndexLists, SeamFansJoinTheCoarseEdgeToTheFirstInnerLine) {
    // Differences per level: 4, 3, 2, 1, 0; level 3 has two segments per edge.
    const int differences[] = {4, 3, 2, 1, 0};
    // Counts upwards until a difference has no segments. Together with its difference, a level can
    // reach at most 4, which is why level 4 itself has no seams at all.
    for (int s = 0; s < 5; ++s) {
        int d = 1;
        while (TerrainSeamSegments(s, d) > 0) ++d;
        EXPECT_EQ(d - 1, differences[s]) << s;
    }
    EXPECT_EQ(TerrainSeamSegments(3, 1), 2);
    for (int s = 0; s < 4; ++s) {
        const int n = 32 >> s;
        for (int d = 1; TerrainSeamSegments(s, d) > 0; ++d) {
            // The number of this level's cells that one coarse segment spans. The fan holds the
            // segment's two ends and the f + 1 inner vertices facing it: for d = 2 that is 2 + 5 =
            // 7 indices.
            const int f = 1 << d;
            for (int k = 0; k < TerrainSeamSegments(s, d); ++k) {
                for (int edge = 0; edge < 4; ++edge) {
                    SCOPED_TRACE(::testing::Message() << "level " << s << " d " << d << " k " << k << " edge " << edge);
                    const std::vector<uint16_t> fan = BuildTerrainSeam(edge, s, d, k);
                    ASSERT_EQ(fan.size(), size_t(f + 3));
                    // The edge as (along, across) with across 0 on the edge.
                    auto local = [&](uint16_t i) {
                        auto [x, z] = at(i, s);
                        // Edges 0 to 3 are left, top, right and bottom, the same order as the
                        // neighbour slots of a patch. Turning each one into (along, across) lets a
                        // single set of checks serve all four.
                        switch (edge) {
                            case 0: return std::pair{z, x};
                            case 1: return std::pair{x, z};
                            case 2: return std::pair{z, n - x};
                            default: return std::pair{x, n - z};
                        }
                    };
                    // The ends may come in either order, so they are compared as a set. With f = 4
                    // and k = 1 they are 4 and 8.
                    std::set<int> ends = {local(fan[0]).first, local(fan[1]).first};
                    EXPECT_EQ(ends, (std::set<int>{k * f, (k + 1) * f}));
                    EXPECT_EQ(local(fan[0]).second, 0);
                    EXPECT_EQ(local(fan[1]).second, 0);
                    // Inner vertices: the first inner line, one step each,
                    // starting beside the second end.
                    for (int i = 0; i <= f; ++i) {
                        EXPECT_EQ(local(fan[size_t(2 + i)]).second, 1);
                        // The inner vertices run from the second end towards the first. With f = 4
                        // and k = 1, a second end at 8 gives 8, 7, 6, 5, 4, and one at 4 gives the
                        // reverse.
                        const int along = local(fan[1]).first + (local(fan[1]).first == k * f ? i : -i);
                        EXPECT_EQ(local(fan[size_t(2 + i)]).first, along);
                    }
                }
            }
        }
    }
    EXPECT_TRUE(BuildTerrainSeam(0, 4, 1, 0).empty());
    // Level 3 has 4 cells per edge and so two segments of 2 cells, numbered 0 and 1; segment 2 is
    // past the end.
    EXPECT_TRUE(BuildTerrainSeam(0, 3, 1, 2).empty());
}

// One full-scale sample at vertex (16, 16), the centre of the patch and on
// every level's grid: the coarse surface falls to 0 across h cells beside
// it, so the worst vertex is its neighbour at (h - 1) / h of full height.
TEST_F(TerrainTest, LevelErrorsOfABumpAndTheCentre) {
    fixtures({"hm_bump_33_8.png", "hm_bump_33_16.png", "hm_ramp_33_16.png", "lightmap.png"});
    for (const char* map : {"hm_bump_33_8.png", "hm_bump_33_16.png"}) {
        SCOPED_TRACE(map);
        utils::AutoRef<Terrain> terrain = loadTerrain(std::string(map) + ".xml", description(map, allPatch("")));
        ASSERT_TRUE(loaded(terrain.get()));
        TerrainPatch* patch = terrain->GetPatch(0);
        patch->BuildLevels(*terrain);
        // The worst vertex really has height 0, so the height the coarse surface gives it is the
        // whole error. At level 3, h is 8 and the error is 5 x 7 / 8 = 4.375.
        const float expected[] = {0.0f, kScaleY / 2, kScaleY * 3 / 4, kScaleY * 7 / 8, kScaleY * 15 / 16};
        int level = 0;
        for (TerrainPatch* record = patch; record; record = record->coarser.get(), ++level) {
            // Stops the walk before an overlong chain could read past the end of expected[]; the
            // count after the loop catches a chain that is too short.
            ASSERT_LT(level, 5);
            EXPECT_EQ(record->level, level);
            EXPECT_EQ(record->cells, 32 >> level);
            EXPECT_NEAR(record->error, expected[level], 1e-4f) << level;
            if (level) {
                EXPECT_EQ(record->finer->coarser.get(), record);
            }
        }
        EXPECT_EQ(level, 5);
        EXPECT_FLOAT_EQ(patch->centre.m[0], 16 * kScaleX);
        // The centre takes the height of the middle vertex, here the bump's full 5, and not 2.5,
        // the middle of the height range.
        EXPECT_FLOAT_EQ(patch->centre.m[1], kScaleY);
        EXPECT_FLOAT_EQ(patch->centre.m[2], 16 * kScaleZ);
    }
    // A plane is reproduced by every level (up to the 16-bit steps).
    utils::AutoRef<Terrain> ramp = loadTerrain("ramp.xml", description("hm_ramp_33_16.png", allPatch("")));
    ASSERT_TRUE(loaded(ramp.get()));
    ramp->GetPatch(0)->BuildLevels(*ramp);
    for (TerrainPatch* record = ramp->GetPatch(0); record; record = record->coarser.get())
        EXPECT_LT(record->error, 2 * kScaleY / 65535.0f) << record->level;
}

TEST_F(TerrainTest, SelectLevelComparesErrorTimesFactorWithSquaredDistance) {
    fixtures({"hm_ramp_33_8.png", "lightmap.png"});
    utils::AutoRef<Terrain> terrain = loadTerrain("select.xml", description("hm_ramp_33_8.png", allPatch("")));
    ASSERT_TRUE(loaded(terrain.get()));
    TerrainPatch* patch = terrain->GetPatch(0);
    patch->BuildLevels(*terrain);
    // Replaces the measured errors with chosen ones, so that the selection can be tested apart
    // from the map. BuildLevels must have run first, because the walk follows the coarser records
    // it makes; the array has one entry for each of the five.
    auto setErrors = [&](std::array<float, 5> errors) {
        int i = 0;
        for (TerrainPatch* r = patch; r; r = r->coarser.get()) r->error = errors[size_t(i++)];
    };
    auto choose = [&](float distance) {
        mat44 camera;
        camera.setIdentity();
        // The camera is moved from the patch centre along x alone, so the squared distance is
        // simply distance x distance.
        camera.m[12] = patch->centre.m[0] + distance;
        camera.m[13] = patch->centre.m[1];
        camera.m[14] = patch->centre.m[2];
        TerrainDrawItem item;
        terrain->SelectLevel(100.0f, item, patch, camera);
        EXPECT_EQ(item.patch, patch);
        EXPECT_NEAR(item.distance2, distance * distance, 1e-2f);
        // The choice is written to the patch as well as to the draw item, and the two must agree.
        EXPECT_EQ(patch->chosenLevel, item.level);
        return item.level;
    };
    // Level 1's error 5 x 100 = 500 against 22.36^2 = 499.97 and 22.37^2 = 500.4.
    setErrors({0, 5, 1000, 1000, 1000});
    EXPECT_EQ(choose(22.36f), 0u);
    // Level 2's product of 1000 x 100 is far above 500.4, so the walk stops at level 1.
    EXPECT_EQ(choose(22.37f), 1u);
    EXPECT_EQ(choose(0.0f), 0u);
    // Every error 0: the walk stops before the last record.
    setErrors({0, 0, 0, 0, 0});
    EXPECT_EQ(choose(1e6f), 3u);
}

class TerrainPvsTest : public TerrainTest {
protected:
    utils::AutoRef<Terrain> load129(const std::string& name, const std::string& pvs) {
        const std::string extra = pvs.empty() ? "" : "<pvs file=\"/game/" + pvs + "\"/>";
        return loadTerrain(name, description("hm_ramp_129_8.png", extra + allPatch("")));
    }
    // True only when every patch has one set per slab and each set has the bit of every patch on.
    // The size is compared first, since a patch without sets would otherwise pass with nothing to
    // check.
    static bool allSet(const Terrain& terrain) {
        for (int32_t p = 0; p < terrain.GetPatchCount(); ++p) {
            const auto& sets = terrain.GetPatch(p)->pvs;
            if (sets.size() != size_t(terrain.GetSlabCount())) return false;
            for (const auto& set : sets)
                for (int32_t i = 0; i < terrain.GetPatchCount(); ++i)
                    if (!set->test(i)) return false;
        }
        return true;
    }
};

// The 129 x 129 ramp: 4 x 4 patches over x 0..256 and z 0..384, heights
// 0..5 (the box's range), so slab j of 4 covers y in [1.25 j, 1.25 (j + 1)).
TEST_F(TerrainPvsTest, LookupsOfAFileWithOneHiddenPatch) {
    fixtures({"hm_ramp_129_8.png", "lightmap.png", "pvs"});
    for (const char* file : {"pvs_ok.pvs", "pvs_wide_b.pvs"}) {
        SCOPED_TRACE(file);
        utils::AutoRef<Terrain> terrain = load129(std::string(file) + ".xml", file);
        ASSERT_TRUE(loaded(terrain.get()));
        ASSERT_EQ(terrain->GetPatchCount(), 16);
        EXPECT_EQ(terrain->GetSlabCount(), 4);
        EXPECT_EQ(terrain->GetPvsFile(), std::string("/game/") + file);
        for (int32_t p = 0; p < 16; ++p) {
            ASSERT_EQ(terrain->GetPatch(p)->pvs.size(), 4u);
            for (const auto& set : terrain->GetPatch(p)->pvs) {
                EXPECT_EQ(set->getBitCount(), 16);
                // One bit for each of the 16 patches fills exactly two bytes.
                EXPECT_EQ(set->getByteCount(), 2);
            }
        }
        // Patch 5 = column 1, row 1; slab 2; patch 9 hidden: bit 9 is the
        // second-highest bit of the second byte.
        BitArray* hidden = terrain->GetVisibleSetAt(vec3(70.0f, 3.0f, 100.0f));
        ASSERT_NE(hidden, nullptr);
        EXPECT_EQ(hidden->getBytes()[0], 0xFF);
        // Bits count from the high end of each byte, so bit 9 is mask 0x40 of byte 1, and 0xFF
        // without 0x40 is 0xBF.
        EXPECT_EQ(hidden->getBytes()[1], 0xBF);
        EXPECT_EQ(hidden->test(9), 0);
        EXPECT_EQ(hidden->test(0), 1);
        // The lookup returns the patch's own set, not a copy.
        EXPECT_EQ(hidden, terrain->GetPatch(5)->pvs[2].get());
        // The same patch, another slab: everything visible.
        EXPECT_EQ(terrain->GetVisibleSetAt(vec3(70.0f, 4.0f, 100.0f))->test(9), 1);
    }
}

TEST_F(TerrainPvsTest, CameraPlacesAndPatchIndex) {
    fixtures({"hm_ramp_129_8.png", "lightmap.png", "pvs"});
    utils::AutoRef<Terrain> terrain = load129("places.xml", "pvs_ok.pvs");
    ASSERT_TRUE(loaded(terrain.get()));
    // The upper limits differ. The highest height is already outside, while the maximum x and z
    // still belong to the last column and row: 256 / 64 = 4 is brought back to column 3. Slab is
    // ignored where patch is -1.
    const struct {
        float x, y, z;
        int32_t patch;  // -1: no set
        int32_t slab;
    } cases[] = {
        {70, 5.0f, 100, -1, 0},     // at the highest point: outside [h0, h1)
        {70, 7.0f, 100, -1, 0},     // above it
        {70, -0.01f, 100, -1, 0},   // below the lowest point
        {70, 0.0f, 100, 5, 0},      // at the lowest point
        {256, 1.0f, 10, 3, 0},      // at the maximum x: the last column
        {0, 1.3f, 384, 12, 1},      // at the maximum z: the last row
        {-0.5f, 1.0f, 10, -1, 0},   // outside x
        {10, 1.0f, 384.5f, -1, 0},  // outside z
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << "," << c.z);
        BitArray* set = terrain->GetVisibleSetAt(vec3(c.x, c.y, c.z));
        if (c.patch < 0) {
            EXPECT_EQ(set, nullptr);
        } else {
            EXPECT_EQ(set, terrain->GetPatch(c.patch)->pvs[size_t(c.slab)].get());
        }
    }
    // Through a cull context: its alternate camera when set, else its main
    // camera.
    Camera main, alternate;
    mat44 m;
    m.setIdentity();
    m.m[12] = 70, m.m[13] = 3.0f, m.m[14] = 100;
    main.setMatrix(m);
    m.m[12] = 256, m.m[13] = 1.0f, m.m[14] = 10;
    alternate.setMatrix(m);
    RenderQueue context;
    // Without any camera there is no place to look up, and the answer is null.
    EXPECT_EQ(terrain->GetVisibleSet(&context), nullptr);
    context.camera = &main;
    EXPECT_EQ(terrain->GetVisibleSet(&context), terrain->GetPatch(5)->pvs[2].get());
    context.localCamera = &alternate;
    // localCamera wins over camera while both are set. The two stand in different patches, so the
    // returned set shows which one was used.
    EXPECT_EQ(terrain->GetVisibleSet(&context), terrain->GetPatch(3)->pvs[0].get());
    // The second camera plays no part.
    context.alternateCamera = &main;
    EXPECT_EQ(terrain->GetVisibleSet(&context), terrain->GetPatch(3)->pvs[0].get());
    context.alternateCamera = nullptr;
    context.localCamera = nullptr;
    context.camera = nullptr;

    // The height plays no part in the patch index.
    EXPECT_EQ(terrain->GetPatchIndex(70, 1000, 100), 5);
    EXPECT_EQ(terrain->GetPatchIndex(256, -50, 384), 15);
    EXPECT_EQ(terrain->GetPatchIndex(256.01f, 0, 384), -1);
    // Every ordered comparison with NaN is false, so a range check that only looks for values
    // below or above the limits would let it through.
    EXPECT_EQ(terrain->GetPatchIndex(std::nanf(""), 0, 10), -1);
}

TEST_F(TerrainPvsTest, NoFileAndDamagedFilesLeaveEverythingVisible) {
    fixtures({"hm_ramp_129_8.png", "lightmap.png", "pvs"});
    // A file that is absent is not reported as damaged; one that is there but unusable is reported
    // once. Either way the terrain loads with the default slab count and every bit set.
    const struct {
        const char* file;
        bool damaged;
    } cases[] = {{"", false},           {"missing.pvs", false},     {"pvs_s0.pvs", true},
                 {"pvs_sneg.pvs", true}, {"pvs_shuge.pvs", true},    {"pvs_b_past.pvs", true},
                 {"pvs_short.pvs", true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ScopedLogCapture log;
        utils::AutoRef<Terrain> terrain = load129("damaged" + std::to_string(n++) + ".xml", c.file);
        ASSERT_TRUE(loaded(terrain.get()));
        EXPECT_EQ(terrain->GetSlabCount(), Terrain::kDefaultSlabCount);
        EXPECT_TRUE(allSet(*terrain));
        // The name is cleared when the file could not be used, so a name that remains means its
        // sets are in effect.
        EXPECT_TRUE(terrain->GetPvsFile().empty());
        EXPECT_EQ(log.count("damaged"), c.damaged ? 1 : 0);
        BitArray* set = terrain->GetVisibleSetAt(vec3(70.0f, 3.0f, 100.0f));
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->getByteCount(), 2);
    }
}

// 257 x 257 samples: the last rows' vertices lie past index 65535, where a
// 16-bit list would wrap onto row 0 (height 0).
TEST_F(TerrainTest, RayOnAMapLargerThan16BitIndices) {
    fixtures({"hm_ramp_257_16.png", "lightmap.png"});
    utils::AutoRef<Terrain> terrain =
        loadTerrain("big.xml", description("hm_ramp_257_16.png", allPatch(""), "1,5,1"));
    ASSERT_TRUE(loaded(terrain.get()));
    ASSERT_EQ(terrain->GetPatchCount(), 64);
    // Two triangles of three indices for each of the 256 x 256 cells, 393216 in all.
    EXPECT_EQ(terrain->GetTriangleList().size(), size_t(256) * 256 * 6);
    ASSERT_NE(terrain->GetCollideGeom(), nullptr);
    EXPECT_EQ(terrain->GetCollideGeom()->getIndexCount(), uint32_t(256 * 256 * 6));
    // The height after rounding to the nearest 16-bit step, as the map file stores it.
    auto sample = [](int row) { return std::round(row / 256.0 * 65535.0) / 65535.0 * 5.0; };
    // Index 65535 is column 0 of row 255, since 255 x 257 = 65535, so the first two rays hit
    // triangles with larger indices and expect nearly 5. The third, on row 10, stays in the low
    // range. Heights change only along z, so between rows a plain interpolation holds whichever
    // way the cell is cut.
    const struct {
        double x, z, y;
    } rays[] = {
        {100.5, 255.5, (sample(255) + sample(256)) / 2},
        {3.25, 255.75, sample(255) + 0.75 * (sample(256) - sample(255))},
        {200.0, 10.0, sample(10)},
    };
    for (const auto& ray : rays) {
        SCOPED_TRACE(::testing::Message() << ray.x << "," << ray.z);
        const RayHit hit = castDown(terrain->GetCollideGeom()->getGeom(), ray.x, ray.z);
        ASSERT_TRUE(hit.hit);
        EXPECT_NEAR(hit.y, ray.y, 2 * 5.0 / 65535.0);
    }
}

}  // namespace
}  // namespace ferro::test
