// The loader terrain resource through the real resource loader, with
// background loading on and off: the patch grid, its origins and
// neighbours, the paths kept as written, and the descriptions that never
// finish, fail or finish empty.
#include "LoaderTerrainTestSupport.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

// The height map most cases share. It loads as 128 cells a side, so sixteen patches of 32 cells
// cover it exactly, four by four.
const std::string kHeights = "hm_bump_129_8.png";

class LoaderTerrainResourceTest : public LoaderTerrainTest {
protected:
    void SetUp() override {
        LoaderTerrainTest::SetUp();
        fixtures({kHeights, "hm_square_128_8.png", "hm_wide_65x33_8.png", "lightmap.png", "alpha_grass.png",
                  "alpha_rock.png"});
    }
};

TEST_F(LoaderTerrainResourceTest, SixteenPatchesOfThirtyTwoCellsLinkedWithTheirNeighbours) {
    // Both loading modes must end in the same terrain, so every expectation below runs twice. The
    // mode is set before the request, which is then made under it.
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "synchronous");
        kernel::l3Kernel_SetAsyncLoading(background);
        // The mixed-case name is deliberate: the path check further down would fail if the loader
        // lower-cased it.
        const std::string base = "<basemap file=\"/game/Base.DDS\"/>";
        auto terrain = request("t.terrain", description(kHeights, base + patches(16, true), "2,5,3"));
        ASSERT_TRUE(terrain);
        // The settings, detail lists and patches are read only after the load has finished, since
        // loading is what fills them.
        ASSERT_TRUE(finished(terrain.get()));
        EXPECT_FALSE(terrain->isLoadFailed());
        const auto& s = terrain->getSettings();
        EXPECT_EQ(s.size, 128);
        EXPECT_EQ(s.tileSize, 32);
        EXPECT_EQ(s.patchesPerSide, 4);
        EXPECT_EQ(s.maxPixelError, 10);
        EXPECT_FLOAT_EQ(s.morphStart, 0.1f);
        EXPECT_FLOAT_EQ(terrain->getScaleX(), 2.0f);
        EXPECT_FLOAT_EQ(terrain->getScaleY(), 5.0f);
        EXPECT_FLOAT_EQ(terrain->getScaleZ(), 3.0f);
        // Paths as written; detail files lower-cased as the small terrain
        // reads them.
        EXPECT_EQ(terrain->getHeightMapFile(), "/game/" + kHeights);
        EXPECT_EQ(terrain->getBaseMapFile(), "/game/Base.DDS");
        ASSERT_EQ(terrain->getDetailLists().size(), 16u);
        ASSERT_EQ(terrain->getDetailLists()[3].size(), 2u);
        EXPECT_EQ(terrain->getDetailLists()[3][0].textureFile, "grass.png");
        EXPECT_EQ(terrain->getDetailLists()[3][0].tiling, 4);
        EXPECT_EQ(terrain->getDetailLists()[3][1].tiling, 10);
        // The bump: full scale (5) at vertex (16, 16).
        EXPECT_FLOAT_EQ(terrain->getHeightField().GetHeight(16, 16), 5.0f);
        // No device: neither map has a texture, and both steps are done.
        EXPECT_TRUE(terrain->isLightMapDone() && terrain->isBaseMapDone());
        EXPECT_EQ(terrain->getLightMap(), nullptr);

        ASSERT_EQ(terrain->getPatchCount(), 16u);
        // Patches are stored row by row: i % 4 is the column along x, i / 4 the row along z. Patch
        // 6 is column 2, row 1, so its origin is (64, 32) and its neighbours are 2 and 10 by row,
        // 5 and 7 by column.
        for (size_t i = 0; i < 16; ++i) {
            Patch* p = terrain->getPatch(i);
            EXPECT_TRUE(p->isInitialised());
            // Origins count cells, not world units: patch 1 starts at 32, although its world x is
            // 64 at a scale of 2.
            EXPECT_EQ(p->getOriginX(), int32_t(i % 4) * 32) << i;
            EXPECT_EQ(p->getOriginZ(), int32_t(i / 4) * 32) << i;
            EXPECT_EQ(p->getNeighbour(Patch::kPrevRow), i >= 4 ? terrain->getPatch(i - 4) : nullptr) << i;
            EXPECT_EQ(p->getNeighbour(Patch::kNextRow), i < 12 ? terrain->getPatch(i + 4) : nullptr) << i;
            // The column tests use i % 4 so that links don't wrap between rows: patch 4 has no
            // previous column, although patch 3 comes just before it in the list.
            EXPECT_EQ(p->getNeighbour(Patch::kPrevColumn), i % 4 != 0 ? terrain->getPatch(i - 1) : nullptr) << i;
            EXPECT_EQ(p->getNeighbour(Patch::kNextColumn), i % 4 != 3 ? terrain->getPatch(i + 1) : nullptr) << i;
            EXPECT_EQ(p->getMaterialSet().layers.size(), 2u);
        }
        EXPECT_EQ(terrain->getPatch(5)->getOriginX(), 32);
        EXPECT_EQ(terrain->getPatch(5)->getOriginZ(), 32);
        // An index one past the last patch answers null.
        EXPECT_EQ(terrain->getPatch(16), nullptr);
        // The whole terrain's box: 256 x 384, 0 to 5 high.
        const Box* box = terrain->getHeightField().GetBoundingBox();
        // Half of 128 cells times the scale: 128 x 2 / 2 = 128 along x and 128 x 3 / 2 = 192 along
        // z.
        EXPECT_FLOAT_EQ(box->halfExtent.m[0], 128.0f);
        EXPECT_FLOAT_EQ(box->halfExtent.m[2], 192.0f);
        // The terrain is released and the loader updated before the next pass requests the same
        // name.
        terrain.reset();
        kernel::ResLoader::instance().update();
    }
}

TEST_F(LoaderTerrainResourceTest, DescriptionsThatFailNeverFinishOrFinishEmptyWithOneLine) {
    // The two flags give three outcomes: the read fails and loading never finishes, the read
    // succeeds but loading never finishes, or loading finishes with no patches. Four patches over
    // 128 cells, for instance, would be 64 cells each instead of 32, which ends in the third.
    struct Row {
        const char* what;
        std::string text;
        bool readFails;   // the read step fails
        bool finishes;    // ensureLoaded comes to answer true
        const char* line;  // logged exactly once
    } rows[] = {
        {"128 x 128", description("hm_square_128_8.png", patches(16)), false, false, "height map width != 2^n - 1"},
        {"65 x 33", description("hm_wide_65x33_8.png", patches(16)), false, false, "height map width != height"},
        {"15 patches", description(kHeights, patches(15)), false, true, "Terrain's width != Terrian's height"},
        {"4 patches of 64", description(kHeights, patches(4)), false, true, "Tile's pixel size != Tile Size"},
        {"no patches", description(kHeights, ""), false, true, "[Terrain::_InitPatchDetails] no patch described."},
        {"no height map file", description("missing.png", patches(16)), false, true, "load /game/missing.png failed"},
        {"allpatch without count", description(kHeights, patches(16, false, false)), true, false,
         "[Terrain::Load]patch count not found"},
        {"no terrain", "<land/>", true, false, "[Terrain::Load]terrain node not found"},
        {"no light map", "<terrain><heightmap file=\"/game/" + kHeights + "\"/></terrain>", true, false,
         "[Terrain::Load]no light map"},
    };
    for (bool background : {false, true}) {
        kernel::l3Kernel_SetAsyncLoading(background);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (background ? " (background)" : ""));
            // A new capture for each row, opened before the request, keeps the count to this row's
            // messages and includes those logged during the request itself.
            ScopedLogCapture log;
            auto terrain = request("bad.terrain", row.text);
            ASSERT_TRUE(terrain);
            ASSERT_TRUE(readDone(terrain.get()));
            // Checked once the read step is over, so a height map rejected later still counts as a
            // successful read here.
            EXPECT_EQ(terrain->isLoadFailed(), row.readFails);
            if (row.finishes) {
                ASSERT_TRUE(finished(terrain.get()));
            } else {
                // Asking repeatedly shows that the refusal lasts, and the count below then proves
                // that these retries don't log the line again.
                for (int frame = 0; frame < 5; ++frame) EXPECT_FALSE(terrain->ensureLoaded());
            }
            // Empty, never half-made.
            EXPECT_EQ(terrain->getPatchCount(), 0u);
            EXPECT_EQ(log.count(row.line), 1);
            terrain.reset();
            kernel::ResLoader::instance().update();
        }
    }
}

}  // namespace
}  // namespace ferro::test
