// The pixel routines behind colour-modulated copies and converting writes:
// modulation arithmetic, DXT palettes and blocks, the encoders' end
// colours, edge blocks and the DDS image made in memory.
#include "glrender/d3d9/TexturePixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace vexel::glrender;
using namespace platform;

namespace {

std::array<uint8_t, 4> modulate(std::array<uint8_t, 4> pixel, ColorFactor colour, bool weighted) {
    ModulateColors(pixel.data(), 1, 1, colour, weighted);
    return pixel;
}

// One work pixel (b, g, r, a) as a 32-bit value.
uint32_t workAt(const std::vector<uint8_t>& work, int32_t width, int32_t x, int32_t y) {
    uint32_t v;
    std::memcpy(&v, &work[(size_t(y) * width + x) * 4], 4);
    return v;
}

}  // namespace

TEST(TexturePixels, ModulateColorsArithmetic) {
    struct Case {
        std::array<uint8_t, 4> pixel;
        ColorFactor colour;
        bool weighted;
        std::array<uint8_t, 4> expected;
    };
    const Case cases[] = {
        // Weighted: (2 * 255 + 1) * 200 >> 8 = 399 per channel, the excess
        // spread, then limited; alpha becomes opaque.
        {{200, 200, 200, 255}, {2, 2, 2, 1}, true, {255, 255, 255, 255}},
        // Weighted with alpha 0: the factor has no weight.
        {{10, 20, 30, 0}, {3, 3, 3, 1}, true, {10, 20, 30, 255}},
        // Unweighted identity.
        {{1, 2, 3, 4}, {1, 1, 1, 1}, false, {1, 2, 3, 4}},
        // Brightening red: products 100, 100, 120; 65 over 255, a third of it
        // added to each colour channel before truncation.
        {{100, 100, 100, 100}, {1.2f, 1, 1, 1}, false, {121, 121, 141, 100}},
        // Darkening never spreads, alpha is scaled too.
        {{200, 100, 50, 200}, {0.5f, 0.5f, 0.5f, 0.5f}, false, {100, 50, 25, 100}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modulate(c.pixel, c.colour, c.weighted), c.expected)
            << int(c.pixel[0]) << "," << int(c.pixel[3]) << " weighted " << c.weighted;
    }
}

TEST(TexturePixels, DXT1PalettesAndWholeBlocksOnly) {
    // Colour 0 == colour 1: three-colour mode, index 3 is transparent black.
    const uint8_t equal[8] = {0x00, 0xF8, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<uint8_t> work(4 * 4 * 4, 0xAB);
    DecodeDXT1(work.data(), 16, equal, 8, 4, 4);
    EXPECT_EQ(workAt(work, 4, 0, 0), 0u);
    EXPECT_EQ(workAt(work, 4, 3, 3), 0u);
    // Four-colour mode: red and blue ends, index 2 = (2 red + blue) / 3.
    const uint8_t four[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x01 << 4 | 0x02 << 6, 0x00, 0x00};
    DecodeDXT1(work.data(), 16, four, 8, 4, 4);
    EXPECT_EQ(workAt(work, 4, 0, 0), 0xFFFF0000u);  // red (index 0)
    // index of pixel (1, 2) = 1 -> blue, (1, 3) = 2
    EXPECT_EQ(workAt(work, 4, 2, 1), 0xFF0000FFu);
    EXPECT_EQ(workAt(work, 4, 3, 1), 0xFFAA0055u);
    // A level smaller than a block decodes nothing.
    std::vector<uint8_t> tiny(2 * 2 * 4, 0x5A);
    DecodeDXT1(tiny.data(), 8, four, 8, 2, 2);
    for (uint8_t b : tiny) EXPECT_EQ(b, 0x5A);
}

TEST(TexturePixels, DXT3AndDXT5Alpha) {
    uint8_t dxt3[16] = {};
    std::memset(dxt3, 0xFF, 8);  // every alpha nibble 15
    dxt3[8] = 0xFF, dxt3[9] = 0xFF;  // colour 0 white
    std::vector<uint8_t> work(64);
    DecodeDXT3(work.data(), 16, dxt3, 16, 4, 4);
    EXPECT_EQ(work[3], 0xF0);  // 15 << 4, not 0xFF
    EXPECT_EQ(work[0], 0xFF);

    // DXT5 with a0 > a1: eight-entry palette; with a0 <= a1 entries 6 and 7
    // are 0 and 255.
    const uint8_t entries[][2] = {{200, 100}, {100, 200}};
    for (const auto& a : entries) {
        for (uint32_t index = 0; index < 8; ++index) {
            uint8_t block[16] = {a[0], a[1]};
            // Pixel 0 takes `index`.
            block[2] = uint8_t(index);
            DecodeDXT5(work.data(), 16, block, 16, 4, 4);
            int expected = 0;
            if (index == 0) expected = a[0];
            else if (index == 1) expected = a[1];
            else if (a[0] > a[1]) expected = ((8 - index) * a[0] + (index - 1) * a[1] + 3) / 7;
            else if (index <= 5) expected = ((6 - index) * a[0] + (index - 1) * a[1] + 2) / 5;
            else expected = index == 6 ? 0 : 255;
            EXPECT_EQ(work[3], expected) << int(a[0]) << "/" << int(a[1]) << " index " << index;
        }
    }
}

TEST(TexturePixels, EncodersPickEndColoursAndRoundTrip) {
    // A block of one colour: DXT5 writes alpha 0 = alpha 1 and all indices 0.
    std::vector<uint8_t> solid(16 * 4);
    for (size_t i = 0; i < 16; ++i) {
        solid[i * 4] = 0x40, solid[i * 4 + 1] = 0x80, solid[i * 4 + 2] = 0xC0, solid[i * 4 + 3] = 0x77;
    }
    uint8_t block[16] = {};
    EXPECT_EQ(EncodeDXT5(block, 16, solid.data(), 16, 4, 4), 16);
    EXPECT_EQ(block[0], 0x77);
    EXPECT_EQ(block[1], 0x77);
    for (int i = 2; i < 8; ++i) EXPECT_EQ(block[i], 0) << i;
    for (int i = 12; i < 16; ++i) EXPECT_EQ(block[i], 0) << i;

    // Two colours: the farthest pair, the larger 5:6:5 value first, and a
    // decode gives the exact colours back.
    std::vector<uint8_t> two(16 * 4);
    for (size_t i = 0; i < 16; ++i) {
        const bool red = i % 2 == 0;
        two[i * 4] = red ? 0 : 255, two[i * 4 + 1] = 0, two[i * 4 + 2] = red ? 255 : 0, two[i * 4 + 3] = 255;
    }
    uint8_t dxt1[8] = {};
    EXPECT_EQ(EncodeDXT1(dxt1, 8, two.data(), 16, 4, 4), 8);
    EXPECT_EQ(dxt1[0] | dxt1[1] << 8, 0xF800);  // red is the larger value
    EXPECT_EQ(dxt1[2] | dxt1[3] << 8, 0x001F);
    std::vector<uint8_t> back(64);
    DecodeDXT1(back.data(), 16, dxt1, 8, 4, 4);
    EXPECT_EQ(back, two);

    // DXT3 keeps the top 4 bits of alpha, truncated.
    for (size_t i = 0; i < 16; ++i) two[i * 4 + 3] = uint8_t(i * 16 + 15);
    uint8_t dxt3[16] = {};
    EncodeDXT3(dxt3, 16, two.data(), 16, 4, 4);
    DecodeDXT3(back.data(), 16, dxt3, 16, 4, 4);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(back[i * 4 + 3], uint8_t(i * 16)) << i;
}

TEST(TexturePixels, EncodersPadEdgeBlocksWithTheLastRowAndColumn) {
    // 5 x 3 pixels: two blocks wide, one high; the second block's columns
    // and the fourth row repeat the edge, nothing is read past the image.
    const int32_t w = 5, h = 3;
    std::vector<uint8_t> image(size_t(w) * h * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &image[(size_t(y) * w + x) * 4];
            p[0] = 0, p[1] = x == 4 ? 255 : 0, p[2] = x == 4 ? 0 : 255, p[3] = 255;
        }
    std::vector<uint8_t> blocks(16, 0xCD);
    EXPECT_EQ(EncodeDXT1(blocks.data(), 16, image.data(), w * 4, w, h), 16);
    std::vector<uint8_t> back(8 * 4 * 4);
    DecodeDXT1(back.data(), 32, blocks.data(), 16, 8, 4);
    for (int32_t x = 4; x < 8; ++x) EXPECT_EQ(workAt(back, 8, x, 3), 0xFF00FF00u) << x;  // green repeated
    EXPECT_EQ(workAt(back, 8, 0, 3), 0xFFFF0000u);
}

TEST(TexturePixels, ConvertersAndDDSInMemory) {
    const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    uint8_t work[8] = {};
    EXPECT_EQ(ExpandRGB24(work, 8, rgb, 6, 2, 1), 8);
    EXPECT_EQ(work[3], 0);
    EXPECT_EQ(work[4], 4);
    uint8_t packed[6] = {};
    EXPECT_EQ(PackRGB24(packed, 6, work, 8, 2, 1), 6);
    EXPECT_EQ(std::memcmp(packed, rgb, 6), 0);

    uint8_t* block = nullptr;
    uint8_t* data = nullptr;
    int32_t length = 0;
    ASSERT_EQ(CreateDDSInMemory(&block, &data, &length, 4, 4, D3DFMT_DXT1), 1);
    EXPECT_EQ(length, 136);
    EXPECT_EQ(data, block + 128);
    EXPECT_EQ(std::memcmp(block, "DDS ", 4), 0);
    uint32_t flags = 0, fourCC = 0;
    std::memcpy(&flags, block + 8, 4);
    std::memcpy(&fourCC, block + 84, 4);
    EXPECT_EQ(flags, 0x1007u);
    EXPECT_EQ(fourCC, D3DFMT_DXT1);
    delete[] block;
    EXPECT_EQ(CreateDDSInMemory(&block, &data, &length, 0, 4, D3DFMT_DXT1), 0);
    EXPECT_EQ(CreateDDSInMemory(&block, &data, &length, 4, 4, D3DFMT_R5G6B5), 0);
    EXPECT_EQ(CreateDDSInMemory(nullptr, &data, &length, 4, 4, D3DFMT_DXT1), 0);

    // ConvertPixels into a region of a wider DXT5 image.
    std::vector<uint8_t> argb(4 * 4 * 4, 0xFF);
    std::vector<uint8_t> image(8 * 4, 0);  // 8 x 4 DXT5: two blocks
    EXPECT_EQ(ConvertPixels(image.data(), D3DFMT_DXT5, 4, 0, 8, argb.data(), D3DFMT_A8R8G8B8, 4, 4), 1);
    EXPECT_EQ(image[0], 0);     // first block untouched
    EXPECT_EQ(image[16], 0xFF);  // second block alpha 0
    EXPECT_EQ(ConvertPixels(nullptr, D3DFMT_DXT5, 0, 0, 8, argb.data(), D3DFMT_A8R8G8B8, 4, 4), 0);
}

// Reducing averages 2 x 2 blocks per halving; an odd side drops its last
// row or column, a side of 1 repeats itself, and halving stops at 1 x 1.
TEST(TexturePixels, ReduceImageHalvesLikeAMipChain) {
    struct Case {
        const char* what;
        int32_t width, height, bytes, halvings;
        std::vector<uint8_t> pixels;
        int32_t wantWidth, wantHeight;
        std::vector<uint8_t> want;
    };
    const Case cases[] = {
        {"2x2 to 1x1, rounded", 2, 2, 1, 1, {0, 1, 1, 1}, 1, 1, {1}},
        {"4x2 keeps columns apart", 4, 2, 1, 1, {10, 20, 100, 200, 30, 40, 100, 200}, 2, 1, {25, 150}},
        {"3x3 drops its last row and column", 3, 3, 1, 1, {4, 8, 99, 12, 16, 99, 99, 99, 99}, 1, 1, {10}},
        {"1x4 repeats its single column", 1, 4, 1, 1, {10, 30, 50, 70}, 1, 2, {20, 60}},
        {"channels stay apart", 2, 2, 2, 1, {0, 200, 4, 200, 8, 0, 12, 0}, 1, 1, {6, 100}},
        {"two halvings", 4, 4, 1, 2, std::vector<uint8_t>(16, 80), 1, 1, {80}},
        {"stops at 1x1", 2, 2, 1, 5, {40, 40, 40, 40}, 1, 1, {40}},
        {"no halving", 2, 1, 1, 0, {1, 2}, 2, 1, {1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels = c.pixels;
        int32_t width = c.width, height = c.height;
        ReduceImage(pixels, width, height, c.bytes, c.halvings);
        EXPECT_EQ(width, c.wantWidth) << c.what;
        EXPECT_EQ(height, c.wantHeight) << c.what;
        EXPECT_EQ(pixels, c.want) << c.what;
    }
}
