// Patch folder data: folder names, detail layers with inherited values and
// the four-layer limit, the height record's exact size, vertex rounding on
// both sides of zero, the surface-code grid, level-of-detail thresholds and
// the splatting texture matrix.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/landscape/PatchData.h"
#include "engine/landscape/PatchIndices.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

using namespace vexel::engine::landscape;

TEST(PatchData, FolderKeepsTheSignOfNegativeCoordinates) {
    EXPECT_EQ(patchFolder("terrain/", 0, 0), "terrain/patch.0.0/");
    EXPECT_EQ(patchFolder("terrain/", -1, 0), "terrain/patch.-1.0/");
    EXPECT_EQ(patchFolder("t/", 0, -12), "t/patch.0.-12/");
}

std::vector<PatchLayer> parse(const char* text, const std::string& folder = "f/") {
    TiXmlDocument doc;
    doc.Parse(text);
    return parsePatchDetails(doc.RootElement(), folder);
}

TEST(PatchData, DetailsInheritTileAndCollideAndStopAtFourLayers) {
    auto layers = parse(
        "<patch><details>"
        "<detail collide='5' texture='a.dds'/>"          // tile missing on the first: 0
        "<detail tile='8' texture='b.dds'/>"             // collide inherited: 5
        "<detail tile='3' collide='9'/>"                 // no texture: not a layer, values carry on
        "<detail texture='c.dds'/>"                      // tile 3, collide 9
        "</details></patch>");
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0].texture, "a.dds");
    EXPECT_EQ(layers[0].alpha, "");
    EXPECT_EQ(layers[0].tile, 0);
    EXPECT_EQ(layers[0].collide, 5);
    EXPECT_EQ(layers[1].tile, 8);
    EXPECT_EQ(layers[1].collide, 5);
    EXPECT_EQ(layers[1].alpha, "f/alpha1.png");
    EXPECT_EQ(layers[2].tile, 3);
    EXPECT_EQ(layers[2].collide, 9);
    EXPECT_EQ(layers[2].alpha, "f/alpha2.png");

    ScopedLogCapture log;
    auto five = parse(
        "<patch><details><detail texture='0'/><detail texture='1'/><detail texture='2'/>"
        "<detail texture='3'/><detail texture='4'/><detail texture='5'/></details></patch>");
    ASSERT_EQ(five.size(), 4u);
    EXPECT_EQ(five[3].texture, "3");
    EXPECT_EQ(log.count("[PatchLg::read]"), 1);

    EXPECT_TRUE(parse("<patch/>").empty());
    EXPECT_TRUE(parsePatchDetails(nullptr, "f/").empty());
}

TEST(PatchData, DetailsWrittenReadBackEqual) {
    std::vector<PatchLayer> layers = {{"a.dds", "", 4, 1}, {"b.dds", "f/alpha1.png", 8, 0x22}};
    TiXmlElement patch("patch");
    writePatchDetails(&patch, layers);
    auto back = parsePatchDetails(&patch, "f/");
    ASSERT_EQ(back.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back[i].texture, layers[i].texture);
        EXPECT_EQ(back[i].alpha, layers[i].alpha);
        EXPECT_EQ(back[i].tile, layers[i].tile);
        EXPECT_EQ(back[i].collide, layers[i].collide);
    }
}

TEST(PatchData, HeightsNeedTheWholeRecord) {
    std::vector<uint8_t> bytes(kPatchHeightBytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    const float last[3] = {1.5f, 2.5f, 3.5f};
    std::memcpy(bytes.data() + kPatchHeightBytes - 12, last, 12);
    PatchHeights h;
    EXPECT_FALSE(decodePatchHeights(bytes.data(), bytes.size() - 1, h));
    EXPECT_TRUE(h.positions.empty());
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(decodePatchHeights(longer.data(), longer.size(), h));
    ASSERT_TRUE(decodePatchHeights(bytes.data(), bytes.size(), h));
    EXPECT_EQ(h.positions.size(), 3u * 1089);
    EXPECT_EQ(h.normals.size(), 3u * 1089);
    EXPECT_EQ(std::memcmp(h.normals.data(), bytes.data() + 13068, 13068), 0);
    EXPECT_EQ(h.box[3], 1.5f);
    EXPECT_EQ(h.box[5], 3.5f);
}

TEST(PatchData, VertexRoundingAndPatchOfVertexFloorOnBothSides) {
    struct Case {
        float coordinate, scale;
        int32_t vertex, patch;
    } cases[] = {
        {0.0f, 2.0f, 0, 0},     {64.0f, 2.0f, 32, 1},   {63.4f, 2.0f, 32, 1},  {-64.0f, 2.0f, -32, -1},
        {-63.4f, 2.0f, -32, -1}, {-2.0f, 2.0f, -1, -1},  {-66.0f, 2.0f, -33, -2}, {62.0f, 2.0f, 31, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(patchVertexIndex(c.coordinate, c.scale), c.vertex) << c.coordinate;
        EXPECT_EQ(patchOfVertex(c.vertex), c.patch) << c.vertex;
    }
    EXPECT_EQ(patchOfVertex(INT32_MIN), INT32_MIN / 32);
    // Out of range: refused by the readers, clamped (never undefined) here.
    const float limit = float(kPatchVertexLimit);
    EXPECT_TRUE(patchVertexInRange(-limit, 1.0f));
    EXPECT_TRUE(patchVertexInRange(limit, 1.0f));
    for (float far : {2.0f * limit, 1e12f, -1e12f, INFINITY, NAN}) {
        EXPECT_FALSE(patchVertexInRange(far, 1.0f)) << far;
        EXPECT_EQ(patchVertexIndex(far, 1.0f), std::isnan(far) ? 0 : far > 0 ? kPatchVertexLimit : -kPatchVertexLimit);
    }
    EXPECT_FALSE(patchVertexInRange(1.0f, 0.0f));
    // Patch (-1, 0): its corner maps to (0, 0) and its far corner to (1, 1).
    const float sx = 2.0f, sz = 3.0f;
    auto m = patchTextureMatrix(patchVertexIndex(-32 * sx, sx), 0, sx, sz);
    auto apply = [&](float x, float z) {
        return std::pair<float, float>{x * m[0] + z * m[8] + m[12], x * m[1] + z * m[9] + m[13]};
    };
    auto [u0, v0] = apply(-32 * sx, 0);
    auto [u1, v1] = apply(0, 32 * sz);
    EXPECT_NEAR(u0, 0.0f, 1e-6f);
    EXPECT_NEAR(v0, 0.0f, 1e-6f);
    EXPECT_NEAR(u1, 1.0f, 1e-6f);
    EXPECT_NEAR(v1, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m[9], 1.0f / (32 * sz));
}

TEST(PatchData, SurfaceGridTakesTheHighestLayerAtOrAbove128) {
    std::vector<PatchLayer> layers = {{"0", "", 0, 0x102}, {"1", "a1", 0, 0x14}, {"2", "a2", 0, 0x26},
                                      {"3", "a3", 0, 0x38}};
    std::vector<uint8_t> a1(32 * 32, 0), a2(32 * 32, 0), a3(32 * 32, 0);
    a1[0] = 200; a3[0] = 128;   // cell 0: layers 1 and 3 -> layer 3
    a1[1] = 128; a3[1] = 127;   // cell 1: 127 does not count -> layer 1
    a2[2] = 255;                // cell 2: layer 2
    // cell 3: nothing -> layer 0 (low 8 bits of 0x102)
    std::vector<uint8_t> small(16 * 16, 255);
    std::array<AlphaImage, 4> alphas{AlphaImage{}, AlphaImage{a1.data(), 32, 32}, AlphaImage{a2.data(), 32, 32},
                                     AlphaImage{a3.data(), 32, 32}};
    auto grid = buildSurfaceGrid(layers, alphas);
    ASSERT_EQ(grid.size(), 1024u);
    EXPECT_EQ(grid[0], 0x38);
    EXPECT_EQ(grid[1], 0x14);
    EXPECT_EQ(grid[2], 0x26);
    EXPECT_EQ(grid[3], 0x02);

    // A 16 x 16 image gives its layer no weights; a 64 x 64 one is sampled
    // at twice the cell index.
    ScopedLogCapture log;
    std::vector<uint8_t> big(64 * 64, 0);
    big[2 * 64 + 4] = 255;  // cell (c, r) = (2, 1)
    alphas = {AlphaImage{}, AlphaImage{small.data(), 16, 16}, AlphaImage{big.data(), 64, 64}, AlphaImage{}};
    grid = buildSurfaceGrid(layers, alphas);
    EXPECT_EQ(grid[0], 0x02);
    EXPECT_EQ(grid[1 * 32 + 2], 0x26);
    EXPECT_EQ(grid[1 * 32 + 3], 0x02);
    EXPECT_EQ(log.count("smaller than 32x32"), 1);
}

std::vector<float> surface(float (*height)(int c, int r)) {
    std::vector<float> p;
    for (int r = 0; r < 33; ++r)
        for (int c = 0; c < 33; ++c) p.insert(p.end(), {float(c), height(c, r), float(r)});
    return p;
}

TEST(PatchData, ThresholdsOfAFlatPatchAndOfABump) {
    const std::array<float, 6> box{16, 0, 16, 16, 2, 16};
    const float t0 = 4.0f * (16 * 16 + 2 * 2 + 16 * 16);
    // A sloped plane is flat for every level: ti = t0.
    auto plane = surface([](int c, int r) { return 0.25f * c + 0.1f * r; });
    auto t = patchThresholds(plane.data(), box, 5);
    for (int i = 0; i <= 5; ++i) EXPECT_NEAR(t[i], t0, t0 * 1e-5f) << i;
    EXPECT_EQ(t[6], 0.0f);
    // A bump of 1 at vertex (5, 5): level 1 blocks have corners at even
    // vertices, so the deviation is 1 there; e = 1 for every level, the bump
    // never being a block corner.
    auto bump = surface([](int c, int r) { return (c == 5 && r == 5) ? 1.0f : 0.0f; });
    t = patchThresholds(bump.data(), box, 5);
    for (int i = 1; i <= 5; ++i) EXPECT_NEAR(t[i], 7.5f * t0, t0 * 1e-4f) << i;
    // A bump of 0.5 at (4, 4), a block corner at levels 1 and 2: it tilts the
    // neighbouring triangles instead. Level 1: block (2, 4), vertex (3, 4)
    // under the plane through (2, 4), (2, 6), (4, 4) at 0.25, e = 0.25 and
    // 7.5 e^2 < 1, so t0. Level 2: block (0, 4), vertex (3, 4) under the
    // plane through (0, 4), (0, 8), (4, 4) at 0.375. Level 3: the bump is
    // inside block (0, 0) whose plane is flat, e = 0.5.
    auto corner = surface([](int c, int r) { return (c == 4 && r == 4) ? 0.5f : 0.0f; });
    t = patchThresholds(corner.data(), box, 5);
    EXPECT_NEAR(t[1], t0, 1e-2f);
    EXPECT_NEAR(t[2], 7.5f * 0.375f * 0.375f * t0, t0 * 1e-4f);
    EXPECT_NEAR(t[3], std::max(7.5f * 0.25f * t0, t0), t0 * 1e-4f);
}

// A patch (-1, 0) record at scale 2 over the plane y = 0.25 x + 0.1 z.
std::vector<uint8_t> planeRecord(float scale) {
    std::vector<float> f;
    for (int r = 0; r < 33; ++r)
        for (int c = 0; c < 33; ++c) {
            const float x = (c - 32) * scale, z = r * scale;
            f.insert(f.end(), {x, 0.25f * x + 0.1f * z, z});
        }
    for (int i = 0; i < 1089; ++i) f.insert(f.end(), {0.0f, 1.0f, 0.0f});
    f.insert(f.end(), {-16 * scale, 0, 16 * scale, 16 * scale, 10, 16 * scale});
    std::vector<uint8_t> bytes(f.size() * 4);
    std::memcpy(bytes.data(), f.data(), bytes.size());
    return bytes;
}

struct Alphas {
    std::map<std::string, OwnedAlpha> images;
    static bool load(void* self, const std::string& path, OwnedAlpha& image) {
        auto& map = static_cast<Alphas*>(self)->images;
        auto found = map.find(path);
        if (found == map.end()) return false;
        image = found->second;
        return true;
    }
};

TEST(PatchData, ReadStepFromFolderBytes) {
    const std::string xml =
        "<patch><details><detail tile='4' collide='3' texture='a'/><detail tile='8' collide='5' texture='b'/>"
        "<detail collide='7' texture='c'/></details><childobjs/></patch>";
    const std::vector<uint8_t> hm = planeRecord(2.0f);
    Alphas alphas;
    OwnedAlpha full{std::vector<uint8_t>(32 * 32, 0), 32, 32};
    full.pixels[5] = 128;
    alphas.images["t/patch.-1.0/alpha2.png"] = full;  // alpha1 missing: no weights
    PatchReadResult out;
    ASSERT_TRUE(readPatchFolder("t/patch.-1.0/", xml.data(), xml.size(), hm.data(), hm.size(), 2.0f, 2.0f, 5,
                                &Alphas::load, &alphas, out));
    ASSERT_EQ(out.layers.size(), 3u);
    EXPECT_EQ(out.layers[2].tile, 8);
    EXPECT_EQ(out.grid[5], 7);
    EXPECT_EQ(out.grid[6], 3);
    EXPECT_EQ(out.vertexX0, -32);
    EXPECT_EQ(out.vertexZ0, 0);
    for (int i = 0; i <= 5; ++i) EXPECT_NEAR(out.thresholds[i], out.thresholds[0], out.thresholds[0] * 1e-5f);

    ScopedLogCapture log;
    const std::string noPatch = "<terrain/>";
    EXPECT_FALSE(readPatchFolder("f/", noPatch.data(), noPatch.size(), hm.data(), hm.size(), 1, 1, 5, nullptr,
                                 nullptr, out));
    EXPECT_FALSE(readPatchFolder("f/", nullptr, 0, hm.data(), hm.size(), 1, 1, 5, nullptr, nullptr, out));
    EXPECT_FALSE(readPatchFolder("f/", xml.data(), xml.size(), hm.data(), hm.size() - 1, 1, 1, 5, nullptr,
                                 nullptr, out));
    EXPECT_EQ(log.count("no \"patch\" element"), 2);
    EXPECT_EQ(log.count("26159 bytes, not 26160"), 1);
    // A first vertex no terrain can hold, in x or in z.
    for (const auto& [at, value] : std::vector<std::pair<size_t, float>>{{0, NAN}, {0, 1e12f}, {2, -INFINITY}}) {
        std::vector<uint8_t> far = hm;
        std::memcpy(far.data() + at * 4, &value, 4);
        EXPECT_FALSE(readPatchFolder("f/", xml.data(), xml.size(), far.data(), far.size(), 1, 1, 5, nullptr, nullptr,
                                     out));
    }
    EXPECT_EQ(log.count("f/patch.hm: the first vertex"), 3);
}

}  // namespace
}  // namespace ferro::test
