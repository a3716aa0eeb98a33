// The sample game's level grids (scripts/sample/levels.py), loaded through
// the file system under the paths the game uses.
#include <gtest/gtest.h>

#include "game/data/Level.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace {

namespace kernel = vexel::kernel;

class SampleLevels : public ::testing::Test {
protected:
    void SetUp() override {
        kernel::l3Kernel_CreateDirectory("/data");
        const auto folder = ferro::test::dataPath("../data/sample/site");
        ASSERT_TRUE(kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, folder.string().c_str()));
        CLevel::setSearchLimit(200);
    }
    void TearDown() override { kernel::l3Kernel_Unmount("/data"); }
};

TEST_F(SampleLevels, SelectSceneGrid) {
    CLevel level;
    ASSERT_EQ(level.load("/data/level/select/select.lvl", 1), 0);
    ASSERT_EQ(level.getGridWidth(), 80);
    ASSERT_EQ(level.getGridHeight(), 80);
    EXPECT_EQ(level.getCell(0, 10), CLevel::kBlocked);
    EXPECT_EQ(level.getCell(79, 79), CLevel::kBlocked);
    EXPECT_EQ(level.getCell(30, 20), 2);
    // The select screen's places: row 60, columns 36 to 44, on flat ground
    // around the origin.
    float x, y, z;
    ASSERT_TRUE(level.MapGrid2World(40, 60, x, y, z));
    EXPECT_FLOAT_EQ(x, 0.25f);
    EXPECT_FLOAT_EQ(z, 0.25f);
    EXPECT_FLOAT_EQ(y, 0.0f);
    ASSERT_TRUE(level.MapGrid2World(36, 60, x, y, z));
    EXPECT_FLOAT_EQ(x, -1.75f);
}

TEST_F(SampleLevels, TownPathGoesThroughTheGate) {
    CLevel level;
    ASSERT_EQ(level.load("/data/level/town/town.lvl", 1), 0);
    ASSERT_EQ(level.getGridWidth(), 128);
    ASSERT_NE(level.getRegion(1), nullptr);
    ASSERT_NE(level.getRegion(2), nullptr);
    EXPECT_EQ(level.getRegionCell(10, 10), 1);
    EXPECT_EQ(level.getRegionCell(100, 10), 2);

    // West of the wall at (10, 20) to east of it at (90, 20): the gate is in
    // rows 60 to 67 of column 64.
    const std::vector<GridCell> path = level.findPath(5.25f, 10.25f, 45.25f, 10.25f, 0);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), (GridCell{90, 20}));
    GridCell from{10, 20};
    bool throughGate = false;
    for (const GridCell& to : path) {
        EXPECT_TRUE(level.testLine(from.x, from.y, to.x, to.y, nullptr, nullptr));
        throughGate = throughGate || (from.x < 64) != (to.x < 64);
        from = to;
    }
    EXPECT_TRUE(throughGate);
}

}  // namespace
