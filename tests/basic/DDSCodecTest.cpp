#include <gtest/gtest.h>

#include <cstring>

#include "ImageTestSupport.h"
#include "basic/image/DDSCodec.h"

using namespace vexel::basic;
using namespace ferro::test;

namespace {

Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The BGRA bytes of pixel (x, y).
Bytes pixelAt(const BaseImage& image, int x, int y) {
    const uint8_t* p = image.GetPixels() + (static_cast<size_t>(y) * image.GetWidth() + x) * 4;
    return Bytes(p, p + 4);
}

class DDSCodecTest : public ImageTest {};

TEST_F(DDSCodecTest, DXT1FourAndThreeColourBlocks) {
    // Block 0: c0 = red (0xF800) > c1 = blue (0x001F): four colours.
    // Block 1: c0 = c1 = 0x0000: three colours, index 3 transparent black.
    // Row 0 of each block: indices 0, 1, 2, 3 (byte 0b11100100).
    const Bytes blocks = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0,   //
                          0x00, 0x00, 0x00, 0x00, 0xE4, 0, 0, 0};
    BaseImage image;
    ASSERT_TRUE(decode(join(ddsHeader(8, 4, 0x4, "DXT1"), blocks), kCodecDds, image));
    EXPECT_EQ(image.GetFormat(), BGRA8888);
    EXPECT_EQ(image.GetWidth(), 8);
    EXPECT_EQ(pixelAt(image, 0, 0), (Bytes{0, 0, 248, 255}));   // red: B, G, R, A
    EXPECT_EQ(pixelAt(image, 1, 0), (Bytes{248, 0, 0, 255}));   // blue
    EXPECT_EQ(pixelAt(image, 2, 0), (Bytes{83, 0, 165, 255}));  // (2 x 248 + 0 + 1) / 3 = 165
    EXPECT_EQ(pixelAt(image, 3, 0), (Bytes{165, 0, 83, 255}));
    EXPECT_EQ(pixelAt(image, 0, 1), (Bytes{0, 0, 248, 255}));   // index byte 0: all index 0
    EXPECT_EQ(pixelAt(image, 6, 0), (Bytes{0, 0, 0, 255}));     // (0 + 0) x 0.5, opaque
    EXPECT_EQ(pixelAt(image, 7, 0), (Bytes{0, 0, 0, 0}));       // transparent black
}

TEST_F(DDSCodecTest, DXT3AndDXT5Alpha) {
    // DXT3: alpha row 0 = 0xF, 0x0, 0x8, 0x1; colour block white, all index 0.
    const Bytes dxt3 = {0x0F, 0x18, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0};
    BaseImage image;
    ASSERT_TRUE(decode(join(ddsHeader(4, 4, 0x4, "DXT3"), dxt3), kCodecDds, image));
    EXPECT_EQ(pixelAt(image, 0, 0), (Bytes{248, 252, 248, 240}));
    EXPECT_EQ(pixelAt(image, 1, 0)[3], 0);
    EXPECT_EQ(pixelAt(image, 2, 0)[3], 128);
    EXPECT_EQ(pixelAt(image, 3, 0)[3], 16);

    // DXT5: alpha0 = 255, alpha1 = 0 (eight-value mode); texel 0 index 2,
    // texel 1 index 1, texel 2 index 7. Colour c0 <= c1 still decodes in
    // four-colour mode.
    Bytes dxt5 = {255, 0, 0xCA, 0x01, 0, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0, 0, 0};
    ASSERT_TRUE(decode(join(ddsHeader(4, 4, 0x4, "DXT5"), dxt5), kCodecDds, image));
    EXPECT_EQ(pixelAt(image, 0, 0)[3], 219);  // (6 x 255 + 0 + 3) / 7
    EXPECT_EQ(pixelAt(image, 1, 0)[3], 0);    // index 1: alpha1
    EXPECT_EQ(pixelAt(image, 2, 0)[3], 36);   // index 7: (255 + 6 x 0 + 3) / 7
    EXPECT_EQ(pixelAt(image, 0, 0)[2], 165);  // colour index 3: (0 + 2 x 248 + 1) / 3
    EXPECT_EQ(pixelAt(image, 1, 0)[0], 0);
}

TEST_F(DDSCodecTest, SizesThatAreNoMultipleOfFour) {
    // 5 x 2 needs two blocks in one block row; texels outside are dropped.
    const Bytes blocks = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0, 0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
    BaseImage image;
    ASSERT_TRUE(decode(join(ddsHeader(5, 2, 0x4, "DXT1"), blocks), kCodecDds, image));
    EXPECT_EQ(pixelAt(image, 3, 1), (Bytes{0, 0, 248, 255}));
    EXPECT_EQ(pixelAt(image, 4, 1), (Bytes{248, 0, 0, 255}));
    // One block too few is a short file.
    EXPECT_FALSE(decode(join(ddsHeader(5, 2, 0x4, "DXT1"), Bytes(blocks.begin(), blocks.begin() + 8)), kCodecDds,
                        image));
    // 2 x 2 needs one whole block.
    ASSERT_TRUE(decode(join(ddsHeader(2, 2, 0x4, "DXT1"), Bytes(blocks.begin(), blocks.begin() + 8)), kCodecDds,
                       image));
    EXPECT_EQ(image.GetDataSize(), 16u);
}

TEST_F(DDSCodecTest, UncompressedLayouts) {
    BaseImage image;
    ASSERT_TRUE(decode(join(ddsHeader(1, 1, 0x40, nullptr, 24, 0xFF0000, 0xFF00, 0xFF), {10, 20, 30}), kCodecDds,
                       image));
    EXPECT_EQ(pixelsOf(image), (Bytes{10, 20, 30, 255}));
    ASSERT_TRUE(decode(join(ddsHeader(1, 1, 0x40, nullptr, 16, 0xF800, 0x7E0, 0x1F), {0xFF, 0xFF}), kCodecDds, image));
    EXPECT_EQ(pixelsOf(image), (Bytes{248, 252, 248, 255}));
    ASSERT_TRUE(decode(join(ddsHeader(1, 1, 0x41, nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), {1, 2, 3, 4}),
                       kCodecDds, image));
    EXPECT_EQ(pixelsOf(image), (Bytes{1, 2, 3, 4}));
    ASSERT_TRUE(decode(join(ddsHeader(1, 1, 0x41, nullptr, 16, 0x7C00, 0x3E0, 0x1F, 0x8000), {0x1F, 0xFC}), kCodecDds,
                       image));
    EXPECT_EQ(pixelsOf(image), (Bytes{248, 0, 248, 255}));
}

TEST_F(DDSCodecTest, RefusedFiles) {
    const Bytes dxt1 = Bytes(8, 0);
    Bytes mip = join(ddsHeader(4, 4, 0x4, "DXT1"), Bytes(16, 0));
    put32(mip, 8, 0x21007);
    put32(mip, 28, 2);
    Bytes noLevel = mip;
    put32(noLevel, 28, 0);
    Bytes badSize = join(ddsHeader(4, 4, 0x4, "DXT1"), dxt1);
    put32(badSize, 4, 100);
    Bytes huge = join(ddsHeader(4, 4, 0x4, "DXT1"), dxt1);
    put32(huge, 16, 0x7FFFFFFF);
    const Bytes header = ddsHeader(4, 4, 0x4, "DXT1");
    const Bytes cases[] = {
        mip,
        noLevel,
        badSize,
        huge,
        join(ddsHeader(4, 4, 0x4, "DXT2"), Bytes(16, 0)),
        join(ddsHeader(2, 2, 0x20, nullptr, 8), Bytes(4, 0)),  // palette
        Bytes(header.begin(), header.begin() + 100),
    };
    for (const Bytes& file : cases) {
        BaseImage image;
        EXPECT_FALSE(decode(file, kCodecDds, image));
        EXPECT_EQ(image.GetPixels(), nullptr);
    }
}

TEST_F(DDSCodecTest, EncodeRoundTripsAndCompressesLuminance) {
    // RGB888 -> 24-bit file -> BGRA with alpha 255.
    const Bytes rgb = {10, 20, 30, 40, 50, 60};
    IDDSCodec encoder;
    ImageCodecInfo info;
    info.width = 2;
    info.height = 1;
    info.format = RGB888;
    Bytes in = rgb;
    vexel::kernel::IRWopsMem source(in.data(), in.size());
    ASSERT_TRUE(encoder.BeginEncode(&source, &info));
    Bytes file(128 + 6, 0);
    vexel::kernel::IRWopsMem out(file.data(), file.size());
    ASSERT_TRUE(encoder.Encode(&out, &info));
    EXPECT_EQ(out.Tell(), 134);
    BaseImage image;
    ASSERT_TRUE(decode(file, kCodecDds, image));
    EXPECT_EQ(pixelsOf(image), (Bytes{30, 20, 10, 255, 60, 50, 40, 255}));

    // L8 -> DXT1: the block of a 4 x 4 ramp, hand-computed.
    Bytes lum(16);
    for (int k = 0; k < 16; ++k) lum[k] = static_cast<uint8_t>(k * 16);
    const Bytes block = IDDSCodec::CompressDXT1(lum.data(), 4, 4);
    ASSERT_EQ(block.size(), 8u);
    // max 240 -> grey565 (30 << 11 | 60 << 5 | 30) = 0xF79E; min 0 -> 0.
    EXPECT_EQ(block[0] | block[1] << 8, 0xF79E);
    EXPECT_EQ(block[2] | block[3] << 8, 0x0000);
    // t1 = 40, t2 = 120, t3 = 211: 0..32 -> 1, 48..112 -> 3, 128..208 -> 2, 224, 240 -> 0.
    uint32_t expected = 0;
    for (int k = 0; k < 16; ++k) {
        const int v = k * 16;
        const uint32_t index = v < 40 ? 1 : v < 120 ? 3 : v < 211 ? 2 : 0;
        expected |= index << (2 * k);
    }
    EXPECT_EQ(block[4] | block[5] << 8 | block[6] << 16 | uint32_t(block[7]) << 24, expected);

    // A flat block: colour1 is made smaller than colour0.
    const Bytes flat(16, 0);
    const Bytes flatBlock = IDDSCodec::CompressDXT1(flat.data(), 4, 4);
    EXPECT_EQ(flatBlock[0] | flatBlock[1] << 8, 1);

    // Other formats are refused at begin-encode.
    IDDSCodec other;
    info.format = RGB565;
    vexel::kernel::IRWopsMem again(in.data(), in.size());
    EXPECT_FALSE(other.BeginEncode(&again, &info));
}

}  // namespace
