// HeightField: positions, normals and box from 8- and 16-bit samples, the
// bilinear queries (clamped onto the grid), and a 16-bit height map made
// by ImageMagick and decoded by the PNG codec.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "basic/image/PNGCodec.h"
#include "basic/image/PixelFormat.h"
#include "engine/landscape/HeightField.h"
#include "kernel/LogCapture.h"
#include "support/Peers.h"
#include "support/TestSupport.h"
#include "vfs/RWops.h"

namespace ferro::test {
namespace {

using vexel::engine::HeightField;
using vexel::kernel::vec3;
using Samples = std::vector<uint8_t>;

// 16-bit samples, high byte first.
Samples wide(const std::vector<uint16_t>& values) {
    Samples out;
    // Splitting by shifts gives the same bytes on any host: 0x1234 becomes 0x12, 0x34.
    for (uint16_t v : values) out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v & 0xFF)});
    return out;
}

// Fields with hand-computed heights and normals:
// - "one cell": size 1, heights 0, 0 / 0, 1 (only vertex (1, 1) raised);
//   every corner sees the two triangles of the cell, each weighted by its
//   area, which gives (-1, 2, -1) / sqrt 6 everywhere.
// - "flat": size 4, every height 100 / 255 * 2.
// - "slope": size 4, 4 units per cell, y = 0.5 x + 0.25 z in world units
//   (2 c + r in grid units), 16-bit samples.
// - "bump": size 2, the middle vertex 2 high, the rest 0.
HeightField makeField(const std::string& name) {
    // A size of n means n cells and n + 1 vertices a side, so Init reads (n + 1) * (n + 1)
    // samples. An unknown name returns the field as constructed. Each sample buffer dies with its
    // branch, so the tests rely on the field not reading it after Init.
    HeightField field;
    if (name == "one cell") {
        const Samples s = {0, 0, 0, 1};
        // The vertical scale is the height of a full-scale sample, so 255 for bytes makes each
        // height equal its sample; 65535 does the same for the 16-bit slope.
        field.Init(1, s.data(), 1.0f, 255.0f, 1.0f, true);
    } else if (name == "flat") {
        const Samples s(25, 100);
        field.Init(4, s.data(), 1.0f, 2.0f, 1.0f, true);
    } else if (name == "slope") {
        std::vector<uint16_t> v;
        for (int r = 0; r <= 4; ++r)
            for (int c = 0; c <= 4; ++c) v.push_back(uint16_t(2 * c + r));
        const Samples s = wide(v);
        field.Init(4, s.data(), 4.0f, 65535.0f, 4.0f, false);
    } else if (name == "bump") {
        Samples s(9, 0);
        // Index 4 is row 1, column 1 of the 3 x 3 vertices.
        s[4] = 2;
        field.Init(2, s.data(), 1.0f, 255.0f, 1.0f, true);
    }
    return field;
}

// Needs a vector that is not zero, since it divides by the length.
vec3 unit(float x, float y, float z) {
    const float length = std::sqrt(x * x + y * y + z * z);
    return vec3(x / length, y / length, z / length);
}

TEST(HeightFieldTest, HeightsAndNormalsMatchHandComputedValues) {
    const vec3 oneCell = unit(-1, 2, -1);
    const vec3 up(0, 1, 0);
    // The normal of a plane y = a x + b z points along (-a, 1, -b), here with a = 0.5 and b = 0.25
    // in world units.
    const vec3 slope = unit(-0.5f, 1, -0.25f);
    // The corner's cell is the one-cell case with twice the height, so (-1, 2, -1) turns into (-2,
    // 2, -2). At the edge vertex the cells to the left and right lean opposite ways and their x
    // parts cancel.
    const vec3 bumpCorner = unit(-1, 1, -1);  // vertex (0, 0)
    const vec3 bumpEdge = unit(0, 1, -1);     // vertex (1, 0)
    const float flat = 100.0f * 2.0f / 255.0f;
    const struct {
        const char* field;
        float x, z;  // grid units
        float height;
        std::optional<vec3> normal;
    } cases[] = {
        {"one cell", 0, 0, 0, oneCell},
        {"one cell", 1, 1, 1, oneCell},
        {"one cell", 0.5f, 0.5f, 0.25f, oneCell},
        {"one cell", 1, 0.5f, 0.5f, oneCell},     // x = size: the last column alone
        {"one cell", 0.25f, 1, 0.25f, oneCell},   // z = size: the last row alone
        {"flat", 0, 0, flat, up},
        {"flat", 2.5f, 3.5f, flat, up},
        {"flat", 4, 4, flat, up},
        {"slope", 0, 0, 0, slope},
        {"slope", 3, 2, 8, slope},
        {"slope", 1.5f, 2.5f, 5.5f, slope},
        {"slope", 4, 1.25f, 9.25f, slope},
        {"slope", 4, 4, 12, slope},
        {"bump", 1, 1, 2, up},
        {"bump", 0, 0, 0, bumpCorner},
        {"bump", 1, 0, 0, bumpEdge},
        {"bump", 0.5f, 0.5f, 0.5f, std::nullopt},
        {"bump", 1.5f, 1.5f, 0.5f, std::nullopt},
        {"bump", 1, 0.5f, 1, std::nullopt},
        {"bump", 2, 1, 0, unit(1, 1, 0)},  // mirror of the edge vertex (1, 0)
        {"bump", 0.5f, 0, 0, unit((bumpCorner[0] + bumpEdge[0]) / 2, (bumpCorner[1] + bumpEdge[1]) / 2,
                                   (bumpCorner[2] + bumpEdge[2]) / 2)},
    };
    for (const auto& c : cases) {
        // Fractional heights are weighted from the four corners of a cell: the bump at (0.5, 0.5)
        // gets a quarter of 2, which is 0.5. Normals are blended the same way and then brought
        // back to length 1, as the bump's row at (0.5, 0) expects.
        HeightField field = makeField(c.field);
        const std::string where = std::string(c.field) + " at " + std::to_string(c.x) + "," + std::to_string(c.z);
        EXPECT_NEAR(field.GetHeight(c.x, c.z), c.height, 1e-5f) << where;
        // Rows without a hand-computed normal check the height alone.
        if (!c.normal) continue;
        vec3 n;
        EXPECT_EQ(field.GetNormal(&n, c.x, c.z), &n);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(n[i], (*c.normal)[i], 1e-5f) << where << " normal " << i;
    }
}

TEST(HeightFieldTest, PositionsFollowTheScalesAndNormalsLieAtVertices) {
    HeightField field = makeField("slope");
    ASSERT_EQ(field.getPositions().size(), 25u);
    ASSERT_EQ(field.getNormals().size(), 25u);
    // Vertices lie row by row, five to a row, so this is index 13. With 4 units per cell, x is 3 *
    // 4 and z is 2 * 4, while the height is 2 * 3 + 2.
    const vec3& p = field.getPositions()[2 * 5 + 3];  // column 3, row 2
    EXPECT_FLOAT_EQ(p[0], 12.0f);
    EXPECT_FLOAT_EQ(p[1], 8.0f);
    EXPECT_FLOAT_EQ(p[2], 8.0f);
    HeightField bump = makeField("bump");
    const vec3 edge = unit(0, 1, -1);
    // Index 1 is column 1, row 0, the middle of the bump's first edge.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(bump.getNormals()[1][i], edge[i], 1e-6f);
}

TEST(HeightFieldTest, FullScaleSamplesAndTheBox) {
    const struct {
        const char* name;
        Samples samples;
        bool eightBit;
        float height;
    } cases[] = {
        {"8-bit 255", {255}, true, 3.0f},
        {"8-bit 0", {0}, true, 0.0f},
        {"16-bit 255, 255", {255, 255}, false, 3.0f},
        {"16-bit high byte first", {0x12, 0x34}, false, 0x1234 * 3.0f / 65535.0f},
        {"16-bit 0, 0", {0, 0}, false, 0.0f},
    };
    for (const auto& c : cases) {
        HeightField field;
        // Size 0 is the smallest valid grid: one vertex, no cells, one sample. Full scale must
        // give exactly 3, so the divisor is 255 or 65535, not 256 or 65536. Bytes 0x12, 0x34 give
        // about 0.213; read in the other order they would give about 0.610.
        field.Init(0, c.samples.data(), 1.0f, 3.0f, 1.0f, c.eightBit);
        ASSERT_EQ(field.getPositions().size(), 1u) << c.name;
        EXPECT_FLOAT_EQ(field.getPositions()[0][1], c.height) << c.name;
        EXPECT_FLOAT_EQ(field.GetHeight(0, 0), c.height) << c.name;
    }

    // All heights positive: the box still reaches down to 0.
    HeightField field;
    const Samples s = {10, 20, 30, 255};
    field.Init(1, s.data(), 8.0f, 255.0f, 6.0f, true);
    // Reads six floats in a row, so it depends on the three of halfExtent directly following the
    // three of centre. A box starting at the lowest vertex, 10, would have centre 132.5 and half
    // extent 122.5 in y instead of 127.5 twice.
    const float* box = &field.GetBoundingBox()->centre[0];
    const float expected[6] = {4.0f, 127.5f, 3.0f, 4.0f, 127.5f, 3.0f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(box[i], expected[i]) << i;
}

TEST(HeightFieldTest, QueriesOutsideTheGridAreClampedOntoIt) {
    HeightField field = makeField("slope");  // 2 c + r in grid units
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each coordinate is held to 0..4 on its own: (4.5, 2) reads as (4, 2), height 10, and (2, 40)
    // as (2, 4), height 8. Not-a-number counts as 0, so (nan, 2) gives 2.
    const struct {
        float x, z, height;
    } cases[] = {
        {-3, 1, 1}, {1, -0.5f, 2}, {-1, -1, 0}, {4.5f, 2, 10}, {2, 40, 8}, {1e9f, 1e9f, 12},
        {nan, 2, 2}, {3, nan, 6}, {-inf, inf, 4},
    };
    // The slope is one plane, so every clamped point must answer this same normal.
    const vec3 slope = unit(-0.5f, 1, -0.25f);
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(field.GetHeight(c.x, c.z), c.height) << c.x << "," << c.z;
        vec3 n;
        field.GetNormal(&n, c.x, c.z);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(n[i], slope[i], 1e-5f) << c.x << "," << c.z;
    }
}

TEST(HeightFieldTest, BadInputLeavesAnEmptyField) {
    const Samples s(16, 7);
    // The 16 samples are just enough for size 3. The huge size must be refused before any sample
    // is read, and its vertex count, about 2 to the 40th, does not fit in 32 bits.
    const struct {
        const char* name;
        int32_t size;
        const uint8_t* samples;
    } cases[] = {{"negative size", -1, s.data()}, {"no samples", 3, nullptr}, {"huge size", 1 << 20, s.data()}};
    for (const auto& c : cases) {
        // Starts from a filled field, so the checks below also show that a refused Init drops the
        // earlier contents.
        HeightField field = makeField("slope");
        ScopedLogCapture log;
        field.Init(c.size, c.samples, 1, 1, 1, true);
        EXPECT_EQ(log.count("[HeightField::Init] bad grid"), 1) << c.name;
        EXPECT_EQ(field.getSize(), 0) << c.name;
        EXPECT_TRUE(field.getPositions().empty()) << c.name;
        EXPECT_TRUE(field.getNormals().empty()) << c.name;
        EXPECT_EQ(field.GetHeight(0.5f, 0.5f), 0.0f) << c.name;
        EXPECT_EQ(field.GetBoundingBox()->halfExtent[0], 0.0f) << c.name;
    }
}

TEST(HeightFieldTest, SixteenBitRampFromImageMagick) {
    const std::string convert = findProgram("convert");
    ASSERT_FALSE(convert.empty()) << "ImageMagick's convert is not installed (scripts/packages.d lists it)";
    TempDir dir;
    const std::string file = (dir.path() / "ramp.png").string();
    // In the -fx expression i is the pixel column, so the 65 columns run from 0 to exactly 1 and
    // every row is alike.
    ASSERT_EQ(runProgram({convert, "-size", "65x65", "xc:", "-fx", "i/64", "-depth", "16", file}), 0);
    std::string bytes = dir.read("ramp.png");
    ASSERT_FALSE(bytes.empty());

    vexel::basic::IPNGCodec codec;
    vexel::basic::ImageCodecInfo info;
    vexel::kernel::IRWopsMem source(bytes.data(), bytes.size());
    ASSERT_TRUE(codec.BeginDecode(&source, &info));
    // These checks are fatal because the buffer below is sized for 65 x 65 two-byte pixels, and
    // the field then reads that many.
    ASSERT_EQ(info.format, vexel::basic::L16);
    ASSERT_EQ(info.width, 65);
    ASSERT_EQ(info.height, 65);
    Samples pixels(65 * 65 * 2);
    vexel::kernel::IRWopsMem destination(pixels.data(), pixels.size());
    ASSERT_TRUE(codec.Decode(&destination, &info));
    codec.EndDecode(&info);

    constexpr float kScaleY = 300.0f;
    HeightField field;
    // The decoded bytes go in unswapped, so this also checks that the codec's 16-bit output has
    // the high byte first, as the field expects.
    field.Init(64, pixels.data(), 2.0f, kScaleY, 2.0f, false);
    // Column c was written as round(65535 * c / 64): within one step of the
    // exact ramp, one step being kScaleY / 65535.
    const float step = kScaleY / 65535.0f;
    // Every column is checked on every seventh row, 0 to 63; rounding to a sample is off by at
    // most half a step, which leaves room for float error.
    for (int r = 0; r <= 64; r += 7)
        for (int c = 0; c <= 64; ++c) {
            const float exact = kScaleY * float(c) / 64.0f;
            EXPECT_NEAR(field.getPositions()[r * 65 + c][1], exact, step) << c << "," << r;
            EXPECT_NEAR(field.GetHeight(float(c), float(r)), exact, step) << c << "," << r;
        }
    // Halfway between columns 10 and 11 the ramp is 49.21875, and the row fraction must not
    // matter.
    EXPECT_NEAR(field.GetHeight(10.5f, 3.25f), kScaleY * 10.5f / 64.0f, step);
    EXPECT_NEAR(field.GetBoundingBox()->centre[1], kScaleY / 2, step);
}

}  // namespace
}  // namespace ferro::test
