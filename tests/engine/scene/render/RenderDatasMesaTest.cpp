// Render data drawn by both devices on Mesa and read back: packed colours
// reach the frame in the byte order each device reads, and indexed strips,
// fans and line lists cover the same pixels on both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/render/PackedColor.h"
#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/VertexColourDrawing.h"
#include "glrender/RenderTestSupport.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"

using vexel::engine::RenderDatas;
using vexel::engine::packColor;
using namespace vexel::glrender;

namespace {

// Draws small shapes from RenderDatas on a real device, reads the 64 by 64 frame back and compares
// single pixels. Each test runs once per device; the parameter sets useDirect3D9, which packColor
// reads as well, so colours have to be packed while the flag matches the open device. A frame goes
// through beginFrame, which clears to opaque black, then Render or RenderRaw, then readFrame, so a
// pixel that no primitive covers reads 0,0,0,255.
constexpr int32_t kSize = 64;

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// The casts to int make a failing comparison print numbers; a uint8_t would go to the stream as a
// character.
std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a);
}

// Pixel centre (x, y), bottom-left origin, in clip space of the identity
// transforms.
float clipOf(float pixel) { return (pixel + 0.5f) / (kSize / 2.0f) - 1.0f; }

// false: the OpenGL device; true: Direct3D 9.
class RenderDatasMesaTest : public ferro::test::RenderTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // Set before the display is opened and before a test packs its first colour, so that
        // device and byte order agree.
        useDirect3D9 = GetParam();
        render.reset(dynamic_cast<l3RenderGL*>(factory.createObject("l3RenderGL")));
        ASSERT_TRUE(render);
        ASSERT_TRUE(render->OpenDisplay(kSize, kSize, 32, 24, 8, 0, "render data", false, nullptr));
        device = render->GetDevice();
        ASSERT_TRUE(device);
        ferro::test::setUpFlatDrawing(*device, kSize, kSize);
    }
    void TearDown() override {
        // The device reference came from render, so it is dropped first, and both go before the
        // base fixture is taken down.
        device.reset();
        render.reset();
        RenderTest::TearDown();
    }

    void beginFrame() {
        ASSERT_TRUE(device->BeginScene());
        device->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        device->Clear(true, true, false);
    }
    std::vector<Rgba> readFrame() { return ferro::test::readFrameBottomUp<Rgba>(*device, kSize, kSize); }
    // Rows follow one another from the bottom up: pixel (40, 10) is element 10 * 64 + 40 = 680.
    static Rgba at(const std::vector<Rgba>& pixels, int x, int y) { return pixels[size_t(y * kSize + x)]; }

    // Vertices at pixel centres with one packed colour each.
    static void addPoint(RenderDatas& data, float x, float y, uint32_t color) {
        // Pixel 8 becomes 8.5 / 32 - 1 = -0.734375, the middle of that pixel and not its edge, so
        // coverage does not hang on how a device treats borders.
        data.addVertex(clipOf(x), clipOf(y), 0.0f);
        data.addColor(color);
    }

    vexel::utils::AutoRef<l3RenderGL> render;
    vexel::utils::AutoRef<IRenderDevice> device;
    ferro::test::RenderLogCapture log;
};

// A triangle over the lower-left half of the frame, every vertex carrying
// the same colour with three different channel values.
void lowerLeftTriangle(RenderDatas& data, uint32_t color) {
    // The format has to name both arrays; an array whose bit is missing is not uploaded. The
    // diagonal runs from the lower right to the upper left corner, so (40, 10) lies inside and
    // (60, 60) outside.
    data.format = kStreamPosition | kStreamColor0;
    data.addVertex(-1.0f, -1.0f, 0.0f);
    data.addVertex(1.0f, -1.0f, 0.0f);
    data.addVertex(-1.0f, 1.0f, 0.0f);
    for (int i = 0; i < 3; ++i) data.addColor(color);
    data.primitiveCount = 1;
}

TEST_P(RenderDatasMesaTest, PackedVertexColoursReachTheFrameExactly) {
    const Rgba expected{0x11, 0x80, 0xEE, 0xFF};
    // packColor truncates, so a quotient that lands just under its byte would lose one step. The
    // added 0.001 is about a quarter of a step: 0x11 becomes 17.255 and still truncates to 17.
    // Alpha is exactly 1 and needs no margin.
    const uint32_t packed = packColor(0x11 / 255.0f + 0.001f, 0x80 / 255.0f + 0.001f, 0xEE / 255.0f + 0.001f, 1.0f);

    // Drawn once through the current pass with the streams the data bound.
    {
        RenderDatas data;
        lowerLeftTriangle(data, packed);
        beginFrame();
        data.RenderRaw(device.get(), nullptr);
        const std::vector<Rgba> pixels = readFrame();
        EXPECT_EQ(at(pixels, 4, 4), expected);
        EXPECT_EQ(at(pixels, 40, 10), expected);
        EXPECT_EQ(at(pixels, 60, 60), (Rgba{0, 0, 0, 255}));  // outside the triangle
    }

    // Drawn over the passes of a shader that takes the vertex colour.
    {
        IShader* shader = ferro::test::makeVertexColourShader(*device, "vertex colour");
        ASSERT_NE(shader, nullptr);
        device->SetShader(shader);
        RenderDatas data;
        lowerLeftTriangle(data, packed);
        beginFrame();
        data.Render(device.get());
        const std::vector<Rgba> pixels = readFrame();
        // Unset before the checks, so that the raw draw in the next block does not run with this
        // shader still current.
        device->SetShader(nullptr);
        EXPECT_EQ(at(pixels, 4, 4), expected);
        EXPECT_EQ(at(pixels, 60, 60), (Rgba{0, 0, 0, 255}));
    }

    // The other device's order swaps red and blue: the check above really
    // tells the two orders apart.
    {
        // The flag is flipped only while the colour is packed. It is back to the open device's
        // value before anything is drawn, so the word's byte order is the one thing that differs
        // from the first block.
        useDirect3D9 = !GetParam();
        const uint32_t other = packColor(0x11 / 255.0f + 0.001f, 0x80 / 255.0f + 0.001f, 0xEE / 255.0f + 0.001f, 1.0f);
        useDirect3D9 = GetParam();
        RenderDatas data;
        lowerLeftTriangle(data, other);
        beginFrame();
        data.RenderRaw(device.get(), nullptr);
        const std::vector<Rgba> pixels = readFrame();
        // Green and alpha keep their places in both orders; only 0x11 and 0xEE trade places.
        EXPECT_EQ(at(pixels, 4, 4), (Rgba{0xEE, 0x80, 0x11, 0xFF}));
    }
}

// One indexed draw and the pixels that prove it. primitiveCount counts triangles or lines, not
// indices: a strip or fan of 2 triangles takes 4 indices, and 2 separate lines take 4 as well.
// firstIndex is a position in the index list, not a vertex number.
struct IndexedCase {
    const char* name;
    int32_t primitiveType;
    std::vector<std::pair<float, float>> points;  // pixel centres
    std::vector<uint16_t> indices;
    int32_t primitiveCount;
    int32_t firstIndex;
    std::vector<std::pair<int, int>> lit;    // pixels in the colour
    std::vector<std::pair<int, int>> unlit;  // pixels left black
};

// In the second strip, firstIndex 2 skips two entries of {0, 0, 1, 2, 3, 4} and leaves 1, 2, 3, 4,
// the same rectangle as in the first case; pixel (2, 2) near the skipped vertex must stay black.
// For the lines, the rows right beside them (21 and 39) must stay black too, which pins their
// height to one pixel.
TEST_P(RenderDatasMesaTest, IndexedStripsFansAndLineListsCoverTheirPixels) {
    const uint32_t green = packColor(0.0f, 1.0f, 0.0f, 1.0f);
    const IndexedCase cases[] = {
        {"strip: a rectangle from two triangles",
         PRIM_TRIANGLE_STRIP,
         {{8, 8}, {40, 8}, {8, 24}, {40, 24}},
         {0, 1, 2, 3},
         2,
         0,
         {{9, 9}, {39, 23}, {24, 16}},
         {{44, 16}, {24, 30}, {4, 4}}},
        {"strip drawn from the first index on",
         PRIM_TRIANGLE_STRIP,
         {{0, 0}, {8, 8}, {40, 8}, {8, 24}, {40, 24}},
         {0, 0, 1, 2, 3, 4},
         2,
         2,
         {{24, 16}, {39, 23}},
         {{2, 2}, {44, 16}}},
        {"fan around a corner",
         PRIM_TRIANGLE_FAN,
         {{10, 10}, {50, 10}, {50, 50}, {10, 50}},
         {0, 1, 2, 3},
         2,
         0,
         {{30, 30}, {48, 12}, {12, 48}},
         {{5, 30}, {55, 30}}},
        {"line list: two horizontal lines",
         PRIM_LINES,
         {{4, 20}, {60, 20}, {4, 40}, {60, 40}},
         {0, 1, 2, 3},
         2,
         0,
         {{30, 20}, {30, 40}},
         {{30, 30}, {30, 21}, {30, 39}}},
    };
    for (const IndexedCase& c : cases) {
        SCOPED_TRACE(c.name);
        RenderDatas data;
        data.format = kStreamPosition | kStreamColor0;
        for (const auto& [x, y] : c.points) addPoint(data, x, y, green);
        data.indexed = true;
        data.addIndices(c.indices.data(), int32_t(c.indices.size()));
        data.primitiveType = c.primitiveType;
        data.primitiveCount = c.primitiveCount;
        data.firstIndex = c.firstIndex;
        beginFrame();
        data.RenderRaw(device.get(), nullptr);
        const std::vector<Rgba> pixels = readFrame();
        for (const auto& [x, y] : c.lit) EXPECT_EQ(at(pixels, x, y), (Rgba{0, 255, 0, 255})) << x << "," << y;
        for (const auto& [x, y] : c.unlit) EXPECT_EQ(at(pixels, x, y), (Rgba{0, 0, 0, 255})) << x << "," << y;
    }
}

TEST_P(RenderDatasMesaTest, AShortIndexArrayIsReportedAndDrawsNothing) {
    RenderDatas data;
    data.format = kStreamPosition | kStreamColor0;
    // The vertices zigzag between rows 4 and 40, so a triangle drawn from the first three indices
    // would show up in the frame.
    for (int i = 0; i < 6; ++i) addPoint(data, float(4 + 8 * i), float(i % 2 == 0 ? 4 : 40), packColor(1, 1, 1, 1));
    data.indexed = true;
    const uint16_t five[] = {0, 1, 2, 3, 4};
    data.addIndices(five, 5);
    data.primitiveCount = 2;  // two triangles need six indices
    beginFrame();
    data.Render(device.get());
    const std::vector<Rgba> pixels = readFrame();
    EXPECT_EQ(log.count("Primitive count overflow"), 1);
    // ASSERT stops at the first wrong pixel; EXPECT could report thousands for one fault.
    for (const Rgba& pixel : pixels) ASSERT_EQ(pixel, (Rgba{0, 0, 0, 255}));
    // The black frame alone would also fit a draw that covered nothing; the device's counter shows
    // that no indexed draw was counted.
    EXPECT_EQ(device->GetIndexedDrawCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, RenderDatasMesaTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // These names become the suffix of the test names, and gtest accepts
                             // only letters, digits and underscores there.
                             return std::string(info.param ? "Direct3D9" : "OpenGL");
                         });

}  // namespace
