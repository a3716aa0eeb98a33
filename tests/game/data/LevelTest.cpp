// Level grid files written by levels/make_levels.py (an independent struct
// writer): every version, the failures, heights, grid conversions, regions
// and the save round trip.
#include "game/data/Level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "kernel/LogCapture.h"
#include "kernel/math/LineBox.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace {

namespace kernel = vexel::kernel;
using ferro::test::ScopedLogCapture;

// The fixtures' geometry and layers (see make_levels.py).
constexpr float kMinX = -2, kMinZ = 1, kMaxX = 1, kMaxZ = 3;
constexpr int kW = 6, kH = 4;
uint8_t fixtureCell(int x, int y) { return static_cast<uint8_t>((x + 2 * y) % 7); }
float cornerHeight(float c, float r) { return 0.5f * c + 2 * r + 0.25f * c * r; }
uint8_t fixtureRegionCell(int x, int y) { return y == 0 ? 0 : (x < 3 ? 3 : 7); }

// True when a line holding the text was logged at the level.
bool hasLineAt(const ferro::test::CaptureAppender& log, const std::string& level, const std::string& text) {
    for (const auto& line : log.lines)
        if (line.rfind(level, 0) == 0 && line.find(text) != std::string::npos) return true;
    return false;
}

class LevelFile : public ::testing::Test {
protected:
    void SetUp() override {
        kernel::l3Kernel_CreateDirectory("/lvl");
        ASSERT_TRUE(kernel::l3Kernel_Mount("/lvl", kernel::kMountHostFolder,
                                           ferro::test::dataPath("game/data/levels").string().c_str()));
        kernel::l3Kernel_CreateDirectory("/lvlout");
        ASSERT_TRUE(kernel::l3Kernel_Mount("/lvlout", kernel::kMountHostFolder, out_.path().string().c_str()));
    }
    void TearDown() override {
        kernel::l3Kernel_Unmount("/lvlout");
        kernel::l3Kernel_Unmount("/lvl");
    }

    static void expectFixtureCells(const CLevel& level) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) EXPECT_EQ(level.getCell(x, y), fixtureCell(x, y)) << x << "," << y;
    }
    static void expectHeights(const CLevel& level, bool fromFile) {
        CLevel::vec3 p;
        for (int r = 0; r <= kH; ++r) {
            for (int c = 0; c <= kW; ++c) {
                ASSERT_TRUE(level.getCorner(c, r, p));
                EXPECT_EQ(p[0], kMinX + 0.5f * c);
                EXPECT_EQ(p[2], kMinZ + 0.5f * r);
                EXPECT_EQ(p[1], fromFile ? cornerHeight(c, r) : 0.0f) << c << "," << r;
            }
        }
    }
    static void expectRegionLayer(const CLevel& level, bool fromFile) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                EXPECT_EQ(level.getRegionCell(x, y), fromFile ? fixtureRegionCell(x, y) : 0) << x << "," << y;
    }

    ferro::test::TempDir out_;
};

// The values make_levels.py puts into region rid.
struct RegionValues {
    explicit RegionValues(int rid) : base(rid * 1000), rid(rid) {}
    uint16_t a(int k) const { return static_cast<uint16_t>(base + 10 + k); }
    uint16_t b(int k) const { return static_cast<uint16_t>(base + 20 + k); }
    uint32_t c(int k) const { return static_cast<uint32_t>(base * 100 + 30 + k); }
    uint32_t d(int k) const { return static_cast<uint32_t>(base * 100 + 40 + k); }
    uint16_t e(int k) const { return static_cast<uint16_t>(base + 50 + k); }
    uint8_t f(int k) const { return static_cast<uint8_t>(rid + 60 + k); }
    uint32_t g(int k) const { return static_cast<uint32_t>(base * 100 + 70 + k); }
    uint32_t h(int k) const { return static_cast<uint32_t>(base * 100 + 80 + k); }
    uint32_t trailing() const { return static_cast<uint32_t>(base * 100 + 99); }
    int base, rid;
};

void expectRegion(const LevelRegion* region, int rid, bool hasB, bool hasFGH) {
    ASSERT_NE(region, nullptr) << rid;
    const RegionValues v(rid);
    EXPECT_EQ(region->id, rid);
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(region->groupA[k], v.a(k));
        EXPECT_EQ(region->groupB[k], hasB ? v.b(k) : 0);
        EXPECT_EQ(region->groupC[k], v.c(k));
        EXPECT_EQ(region->groupD[k], v.d(k));
        EXPECT_EQ(region->groupE[k], v.e(k));
        EXPECT_EQ(region->groupF[k], hasFGH ? v.f(k) : 0);
        EXPECT_EQ(region->groupG[k], hasFGH ? v.g(k) : 0u);
        EXPECT_EQ(region->groupH[k], hasFGH ? v.h(k) : 0u);
    }
    EXPECT_EQ(region->trailing, v.trailing());
}

TEST_F(LevelFile, EveryVersionLoadsItsLayers) {
    const struct {
        const char* path;
        bool regions, hasB, hasFGH;
    } cases[] = {
        {"/lvl/v11.lvl", false, false, false},  // seven of every eight cell bytes are noise
        {"/lvl/v12.lvl", false, false, false},
        {"/lvl/v13.lvl", true, false, false},  // group A from the low halves, no B
        {"/lvl/v14.lvl", true, true, false},
        {"/lvl/v15.lvl", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CLevel level;
        ScopedLogCapture log;
        ASSERT_EQ(level.load(c.path, 1), 0);
        EXPECT_EQ(log.count("[CLevel::load]load " + std::string(c.path) + ", w = 6, h = 4)\n"), 1);
        EXPECT_EQ(level.getGridWidth(), kW);
        EXPECT_EQ(level.getGridHeight(), kH);
        EXPECT_EQ(level.getMinX(), kMinX);
        EXPECT_EQ(level.getMaxZ(), kMaxZ);
        expectFixtureCells(level);
        expectHeights(level, true);
        expectRegionLayer(level, c.regions);
        int stored = 0;
        for (int id = 0; id < 256; ++id) stored += level.getRegion(static_cast<uint8_t>(id)) != nullptr;
        EXPECT_EQ(stored, c.regions ? 2 : 0);
        if (c.regions) {
            expectRegion(level.getRegion(3), 3, c.hasB, c.hasFGH);
            expectRegion(level.getRegion(7), 7, c.hasB, c.hasFGH);
        }
    }
}

TEST_F(LevelFile, ModesDecideWhatIsKept) {
    const struct {
        const char* path;
        int mode;
        bool heights, regions;
    } cases[] = {
        {"/lvl/v15.lvl", 2, false, true},         // mode 2 skips the heights
        {"/lvl/noregions.lvl", 2, false, false},  // and, without regions, the region layer
        {"/lvl/noregions.lvl", 1, true, true},    // mode 1 reads the layer even without records
        {"/lvl/v15.lvl", 3, false, false},        // only cells
        {"/lvl/v12.lvl", 2, false, false},
        {"/lvl/v11.lvl", 3, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " mode " + std::to_string(c.mode));
        CLevel level;
        ASSERT_EQ(level.load(c.path, c.mode), 0);
        EXPECT_EQ(level.getMode(), c.mode);
        expectFixtureCells(level);
        expectHeights(level, c.heights);
        expectRegionLayer(level, c.regions);
        EXPECT_EQ(level.getRegion(3) != nullptr, c.regions && std::string(c.path) == "/lvl/v15.lvl");
    }
}

TEST_F(LevelFile, FailedLoadsAndTheirLogLines) {
    CLevel level;
    {
        ScopedLogCapture log;
        EXPECT_EQ(level.load("/lvl/missing.lvl", 1), -3);
        EXPECT_EQ(log.count("[CLevel::load()]Can not find file /lvl/missing.lvl.\n"), 1);
        EXPECT_TRUE(hasLineAt(log, "<Info>", "[CLevel::load()]Can not find file"));
    }
    {
        ASSERT_EQ(level.load("/lvl/v15.lvl", 1), 0);
        ScopedLogCapture log;
        EXPECT_EQ(level.load("/lvl/badmagic.lvl", 1), -1);
        EXPECT_EQ(log.count("[CLevel::load]</lvl/badmagic.lvl> is not a valid level data(*.lvl)\n"), 1);
        EXPECT_EQ(level.getGridWidth(), 0);  // the earlier level is gone
        EXPECT_EQ(level.getRegion(3), nullptr);
    }
    {
        // An unknown version: the header's size, free and flat.
        EXPECT_GT(level.load("/lvl/v16.lvl", 1), 0);
        EXPECT_EQ(level.getGridWidth(), kW);
        EXPECT_EQ(level.getGridHeight(), kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) EXPECT_EQ(level.getCell(x, y), 0);
        expectHeights(level, false);
        EXPECT_EQ(level.getRegion(3), nullptr);
    }
    {
        // Cut inside the heights: the cells are there, the missing parts are
        // zero, each failed read is logged and the load still succeeds.
        ScopedLogCapture log;
        EXPECT_EQ(level.load("/lvl/truncated.lvl", 1), 0);
        expectFixtureCells(level);
        expectHeights(level, false);
        expectRegionLayer(level, false);
        EXPECT_GE(log.count("overflow"), 1);
    }
}

// A header's bounds are held to what the file carries: bounds of 0..2048
// ask for 4096 x 4096 cells, which 33 bytes cannot hold, and a file cut
// inside its cell layer cannot say what its cells are. Either is refused in
// every mode with an Error line naming the file, before anything is made;
// a file that holds its cells but is cut in its heights still loads.
TEST_F(LevelFile, BoundsTheFileCannotHoldAreRefusedBeforeAnyGridIsMade) {
    auto header = [](float version, float maxX, float maxZ) {
        std::string bytes("LVL\0", 4);
        const float values[] = {version, 0.0f, 0.0f, maxX, maxZ};
        bytes.append(reinterpret_cast<const char*>(values), sizeof values);
        bytes.append(8, '\0');  // the stored width and height, not read
        return bytes;
    };
    const std::string v15 = header(1.5f, 3.0f, 2.0f);  // 6 x 4 cells
    const struct {
        const char* name;
        std::string bytes;
        int32_t result;
    } cases[] = {
        {"huge.lvl", header(1.5f, 2048.0f, 2048.0f) + "\x01", -2},
        {"huge11.lvl", header(1.1f, 2048.0f, 2048.0f) + std::string(64, '\x05'), -2},
        {"hugeother.lvl", header(1.7f, 2048.0f, 2048.0f), -2},
        {"cells23.lvl", v15 + '\0' + std::string(22, '\x05'), -2},
        // The count byte, then all 24 cells: the heights are missing.
        {"cells24.lvl", v15 + '\0' + std::string(24, '\x05'), 0},
    };
    for (const auto& c : cases) {
        for (int32_t mode : {0, 1, 3}) {
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
            out_.write(c.name, c.bytes);
            CLevel level;
            ScopedLogCapture log;
            const std::string path = std::string("/lvlout/") + c.name;
            EXPECT_EQ(level.load(path.c_str(), mode), c.result);
            if (c.result == -2) {
                EXPECT_TRUE(hasLineAt(log, "<Error>", "[CLevel::load] <" + path + "> declares "));
                EXPECT_EQ(level.getGridWidth(), 0);
                EXPECT_EQ(level.getGridHeight(), 0);
            } else {
                EXPECT_EQ(level.getGridWidth(), 6);
                EXPECT_EQ(level.getCell(5, 3), 5);
            }
        }
    }
}

TEST_F(LevelFile, HeightsInterpolateTheCorners) {
    CLevel level;
    ASSERT_EQ(level.load("/lvl/v15.lvl", 1), 0);
    const struct {
        float x, z;
    } points[] = {{-2.0f, 1.0f}, {-1.5f, 1.5f}, {-1.25f, 1.75f}, {0.3f, 2.2f}, {0.9f, 2.95f}, {-1.9f, 2.6f}};
    for (const auto& p : points) {
        float y = -1;
        ASSERT_TRUE(level.getHeight(p.x, p.z, y)) << p.x << "," << p.z;
        EXPECT_NEAR(y, cornerHeight((p.x - kMinX) * 2, (p.z - kMinZ) * 2), 1e-5) << p.x << "," << p.z;
    }
    float y = -1;
    // The extent is a whole number of cells: its far edges lie off the grid.
    EXPECT_FALSE(level.getHeight(kMaxX, 2.0f, y));
    EXPECT_FALSE(level.getHeight(0.0f, kMaxZ, y));
    EXPECT_FALSE(level.getHeight(kMinX - 0.01f, 2.0f, y));
    EXPECT_TRUE(level.getCellHeight(5, 3, y));
    EXPECT_FLOAT_EQ(y, cornerHeight(5, 3));
    EXPECT_FALSE(level.getCellHeight(6, 0, y));

    float x = 0, z = 0;
    ASSERT_TRUE(level.MapGrid2World(2, 1, x, y, z));
    EXPECT_FLOAT_EQ(x, kMinX + 1.25f);
    EXPECT_FLOAT_EQ(z, kMinZ + 0.75f);
    EXPECT_FLOAT_EQ(y, (cornerHeight(2, 1) + cornerHeight(3, 1) + cornerHeight(2, 2) + cornerHeight(3, 2)) / 4);
    ScopedLogCapture log;
    EXPECT_FALSE(level.MapGrid2World(6, 1, x, y, z));
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 0.0f);
    EXPECT_EQ(log.count("[CLevel::MapGrid2World]Grid error (6,1)\r\n"), 1);
}

TEST_F(LevelFile, World2GridClampsToTheGrid) {
    CLevel level;
    ASSERT_EQ(level.load("/lvl/v12.lvl", 1), 0);
    const struct {
        float x, z;
        int cx, cy;
        bool on;
    } cases[] = {
        {-2.0f, 1.0f, 0, 0, true},  {0.99f, 2.99f, 5, 3, true}, {-0.75f, 2.2f, 2, 2, true},
        {-2.5f, 2.0f, 0, 2, false}, {0.0f, 0.2f, 4, 0, false},  {1.0f, 2.0f, 5, 2, false},
        {7.0f, 9.0f, 5, 3, false},  {-9.0f, -9.0f, 0, 0, false},
    };
    for (const auto& c : cases) {
        int32_t cx = -1, cy = -1;
        EXPECT_EQ(level.World2Grid(c.x, c.z, cx, cy), c.on) << c.x << "," << c.z;
        EXPECT_EQ(cx, c.cx) << c.x << "," << c.z;
        EXPECT_EQ(cy, c.cy) << c.x << "," << c.z;
    }
}

TEST_F(LevelFile, SaveWritesWhatTheWriterWrote) {
    CLevel level;
    ASSERT_EQ(level.load("/lvl/v15.lvl", 1), 0);
    ASSERT_TRUE(level.save("/lvlout/copy.lvl"));
    const std::string written = out_.read("copy.lvl");
    std::string original;
    {
        FILE* f = std::fopen(ferro::test::dataPath("game/data/levels/v15.lvl").string().c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) original.append(buffer, n);
        std::fclose(f);
    }
    EXPECT_EQ(written.size(), original.size());
    EXPECT_TRUE(written == original);

    // An older file is written back as version 1.5 with what it had.
    ASSERT_EQ(level.load("/lvl/v13.lvl", 1), 0);
    ASSERT_TRUE(level.save("/lvlout/v13as15.lvl"));
    CLevel again;
    ASSERT_EQ(again.load("/lvlout/v13as15.lvl", 1), 0);
    expectFixtureCells(again);
    expectHeights(again, true);
    expectRegionLayer(again, true);
    expectRegion(again.getRegion(7), 7, false, false);
}

TEST_F(LevelFile, SaveRefusesMoreRegionsThanItsCountByteHolds) {
    CLevel level;
    ASSERT_TRUE(level.setBounds(0, 0, 2, 2));
    LevelRegion record{};
    for (int id = 0; id < 256; ++id) {
        record.id = static_cast<uint8_t>(id);
        record.trailing = static_cast<uint32_t>(id * 3);
        level.setRegion(static_cast<uint8_t>(id), record);
    }
    {
        ScopedLogCapture log;
        EXPECT_FALSE(level.save("/lvlout/many.lvl"));
        EXPECT_EQ(log.count("<Error>"), 1);
        EXPECT_EQ(log.count("[CLevel::save] 256 regions, at most 255"), 1);
        EXPECT_FALSE(std::filesystem::exists(out_.path() / "many.lvl"));
    }
    level.deleteRegion(0);
    ASSERT_TRUE(level.save("/lvlout/many.lvl"));
    CLevel again;
    ASSERT_EQ(again.load("/lvlout/many.lvl", 1), 0);
    EXPECT_EQ(again.getRegion(0), nullptr);
    for (int id = 1; id < 256; ++id) {
        ASSERT_NE(again.getRegion(static_cast<uint8_t>(id)), nullptr) << id;
        EXPECT_EQ(again.getRegion(static_cast<uint8_t>(id))->trailing, static_cast<uint32_t>(id * 3));
    }

    ScopedLogCapture log;
    EXPECT_FALSE(level.save("/nowhere/at/all.lvl"));
    EXPECT_EQ(log.count("CLevel::save open </nowhere/at/all.lvl> failed.\r\n"), 1);
}

TEST_F(LevelFile, RegionsRenameAndDelete) {
    CLevel level;
    ASSERT_EQ(level.load("/lvl/v15.lvl", 1), 0);
    // Renaming onto a used slot drops that slot's record.
    level.renameRegion(3, 7);
    EXPECT_EQ(level.getRegion(3), nullptr);
    ASSERT_NE(level.getRegion(7), nullptr);
    EXPECT_EQ(level.getRegion(7)->id, 7);
    EXPECT_EQ(level.getRegion(7)->groupA[0], RegionValues(3).a(0));
    EXPECT_EQ(level.getRegionCell(0, 1), 7);
    // An empty slot renames nothing.
    level.renameRegion(3, 9);
    EXPECT_EQ(level.getRegion(9), nullptr);
    EXPECT_EQ(level.getRegionCell(0, 1), 7);
    level.deleteRegion(7);
    EXPECT_EQ(level.getRegion(7), nullptr);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) EXPECT_EQ(level.getRegionCell(x, y), 0);
    EXPECT_EQ(level.getRegionCell(-1, 0), 0);
    level.setRegionCell(99, 0, 5);  // ignored off the grid
}

TEST_F(LevelFile, PickFindsTheGroundInModeZero) {
    CLevel level;
    ASSERT_EQ(level.load("/lvl/v15.lvl", 0), 0);
    vexel::math::LineSegment ray;
    ray.start = CLevel::vec3(-0.6f, 50.0f, 2.3f);
    ray.direction = CLevel::vec3(0.0f, -1.0f, 0.0f);
    CLevel::vec3 hit;
    // The triangles' normals, (b - a) x (c - a) in the corner order of a
    // cell, point up: a ray from above meets their back faces.
    EXPECT_FALSE(level.pick(ray, hit, false));
    ASSERT_TRUE(level.pick(ray, hit, true));
    EXPECT_NEAR(hit[0], -0.6f, 1e-4);
    EXPECT_NEAR(hit[2], 2.3f, 1e-4);
    // Inside a cell the ground is its two triangles: (2.8, 2.6) in corner
    // units lies in the second one of cell (2, 2), with the corners (3, 2),
    // (2, 3), (3, 3) weighted 0.4, 0.2, 0.4.
    EXPECT_NEAR(hit[1], 0.4f * cornerHeight(3, 2) + 0.2f * cornerHeight(2, 3) + 0.4f * cornerHeight(3, 3), 1e-4);
    // From below, the front faces are hit.
    vexel::math::LineSegment up;
    up.start = CLevel::vec3(-0.6f, -50.0f, 2.3f);
    up.direction = CLevel::vec3(0.0f, 1.0f, 0.0f);
    CLevel::vec3 under;
    ASSERT_TRUE(level.pick(up, under, false));
    EXPECT_NEAR(under[1], hit[1], 1e-4);

    // A raised corner moves the hit at the next pick: (3.1, 3.1) in corner
    // units weights corner (3, 3) 0.8 and its neighbours (3, 4), (4, 3) 0.1.
    level.setCornerHeight(3, 3, 40.0f);
    ray.start = CLevel::vec3(kMinX + 1.55f, 50.0f, kMinZ + 1.55f);
    ASSERT_TRUE(level.pick(ray, hit, true));
    EXPECT_NEAR(hit[1], 0.8f * 40.0f + 0.1f * cornerHeight(3, 4) + 0.1f * cornerHeight(4, 3), 1e-3);

    CLevel flat;
    ASSERT_EQ(flat.load("/lvl/v15.lvl", 1), 0);
    EXPECT_FALSE(flat.pick(ray, hit, true));  // no tree outside mode 0
}

TEST(Level, DefaultLevelIsFlatAndWalkable) {
    CLevel level;
    level.makeDefault();
    EXPECT_EQ(level.getGridWidth(), 100);
    EXPECT_EQ(level.getGridHeight(), 100);
    for (int y = 0; y < 100; y += 33)
        for (int x = 0; x < 100; x += 33) EXPECT_EQ(level.getCell(x, y), 5);
    float h = -1;
    ASSERT_TRUE(level.getHeight(3.3f, -7.1f, h));
    EXPECT_EQ(h, 0.0f);
    int32_t cx, cy;
    EXPECT_TRUE(level.World2Grid(0.0f, 0.0f, cx, cy));
    EXPECT_EQ(cx, 50);
    EXPECT_EQ(cy, 50);
    EXPECT_FALSE(level.setBounds(0, 0, 0.2f, 5));  // under one cell wide
    EXPECT_FALSE(level.setBounds(0, 0, NAN, 5));
    ScopedLogCapture log;
    EXPECT_FALSE(level.setBounds(0, 0, 1e9f, 1e9f));
    EXPECT_EQ(log.count("[CLevel::setBounds]"), 1);
}

}  // namespace
