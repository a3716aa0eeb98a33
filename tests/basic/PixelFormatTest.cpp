/*
 * Pins down the pixel format table and the image operations built on it with exact bytes. The
 * table tests check the descriptors and convert single pixels between formats. The image tests
 * then create small pictures, apply one operation such as a cast, fill or blit, and compare the
 * whole buffer or chosen bytes. Refused calls are checked through their log lines and through the
 * state they leave behind. These tests use no kernel fixture; a local log capture is enough where
 * messages matter.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ImageTestSupport.h"
#include "basic/image/BaseImage.h"
#include "basic/image/PixelFormat.h"

using namespace vexel::basic;
using ferro::test::Bytes;

namespace {

TEST(PixelFormatTable, SizesAndAbsentChannels) {
    const struct {
        int32_t format;
        uint32_t bits;
        bool alpha;
    } rows[] = {{RGBA8888, 32, true}, {XRGB8888, 32, false}, {RGB888, 24, false}, {BGR888, 24, false},
                {RGBA4444, 16, true}, {ARGB1555, 16, true}, {RGB565, 16, false}, {A8, 8, true},
                {L8, 8, false},       {L8A8, 16, true},     {L16, 16, true},     {R32F, 0, false},
                {D24S8, 0, false}};
    // R32F and D24S8 have a descriptor but report 0 bits, so a caller that divides by the pixel
    // size must handle zero. L16 counts as having alpha because its alpha mask is not zero.
    for (const auto& row : rows) {
        const PixelFormatDesc* d = GetPixelFormatDesc(row.format);
        ASSERT_NE(d, nullptr) << row.format;
        EXPECT_EQ(d->bitsPerPixel, row.bits) << row.format;
        EXPECT_EQ(d->alphaMask != 0, row.alpha) << row.format;
    }
    // An id without a format gives a null descriptor, negative ids included.
    EXPECT_EQ(GetPixelFormatDesc(29), nullptr);
    EXPECT_EQ(GetPixelFormatDesc(-1), nullptr);
    EXPECT_EQ(GetBytesPerPixel(R32F), 0u);
}

// One pixel through ConvertPixel: from bytes in one format to bytes in another.
TEST(PixelFormatTable, ConvertPixelExactValues) {
    // Sixteen-bit formats are listed high byte first. RGBA8888 F0 80 1F FF keeps the top four bits
    // of each channel, F 8 1 F, which pack to F8 1F. The way back gives F0 80 10 F0, since the
    // dropped low bits return as zero. RGB565 FF FF likewise gives 31 * 8 = 248 and 63 * 4 = 252.
    const struct {
        int32_t from, to;
        Bytes in, out;
    } cases[] = {
        {RGB565, RGBA8888, {0xFF, 0xFF}, {248, 252, 248, 255}},  // low bits zero, not replicated
        {ARGB1555, RGBA8888, {0x80, 0x00}, {0, 0, 0, 128}},       // 1-bit alpha becomes 128
        {RGBA8888, L8, {0x0F, 0x00, 0xF0, 0x33}, {0xFF}},         // red OR green OR blue
        {RGBA8888, XRGB8888, {1, 2, 3, 4}, {0, 1, 2, 3}},         // X bits stay zero
        {RGBA8888, BGRA8888, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {ARGB8888, ABGR8888, {9, 1, 2, 3}, {9, 3, 2, 1}},
        {RGBA8888, RGB888, {10, 20, 30, 40}, {10, 20, 30}},       // alpha dropped
        {BGR888, RGBA8888, {1, 2, 3}, {3, 2, 1, 255}},            // absent alpha reads 255
        {RGBA8888, RGBA4444, {0xF0, 0x80, 0x1F, 0xFF}, {0xF8, 0x1F}},
        {RGBA4444, RGBA8888, {0xF8, 0x1F}, {0xF0, 0x80, 0x10, 0xF0}},
        {RGBA8888, RGB565, {0xFF, 0x00, 0xFF, 0}, {0xF8, 0x1F}},
        {L8, RGBA8888, {77}, {77, 77, 77, 255}},
        {A8, RGBA8888, {77}, {0, 0, 0, 77}},
        {L8A8, RGBA8888, {90, 40}, {90, 90, 90, 40}},              // luminance kept through the common path
        {RGBA8888, RGBA5551, {0xFF, 0xFF, 0xFF, 0x80}, {0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        // The filler is not zero, so a channel that ConvertPixel leaves unwritten shows up. Only
        // the expected number of bytes is compared, because the target pixel may be shorter than
        // four bytes.
        uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        ConvertPixel(c.from, c.to, c.in.data(), out);
        EXPECT_EQ(Bytes(out, out + c.out.size()), c.out) << c.from << " -> " << c.to;
    }
}

TEST(BaseImageTest, InitRefusesBadArgumentsAndKeepsPixels) {
    ferro::test::LineCapture log;
    BaseImage image;
    const uint8_t px[4] = {1, 2, 3, 4};
    ASSERT_TRUE(image.Init(1, 1, RGBA8888, px));
    // Each refused Init must leave the earlier 1 x 1 image in place; the size and pixels are
    // checked after all four calls.
    EXPECT_FALSE(image.Init(0, 4, RGBA8888));
    EXPECT_FALSE(image.Init(4, 4, 29));
    // One side over the limit is refused even though the image would need few bytes. The next call
    // has both sides within the limit and fails on the total size.
    EXPECT_FALSE(image.Init(kMaxImageDimension + 1, 1, L8));
    EXPECT_FALSE(image.Init(kMaxImageDimension, kMaxImageDimension, RGBA8888));  // 1 GiB: over the byte limit
    // The third number is the format id, so RGBA8888 prints as 0. Exactly one line is expected for
    // each refused call.
    EXPECT_EQ(log.count("[BaseImage::Init] Bad arguments: 0, 4, 0."), 1);
    EXPECT_EQ(log.count("[BaseImage::Init] Bad arguments: 4, 4, 29."), 1);
    EXPECT_EQ(image.GetWidth(), 1);
    EXPECT_EQ(ferro::test::pixelsOf(image), Bytes(px, px + 4));

    image.Reset();
    EXPECT_EQ(image.GetFormat(), PIXEL_FORMAT_NONE);
    EXPECT_EQ(image.GetPixels(), nullptr);
    EXPECT_EQ(image.GetPitch(), 0u);
}

TEST(BaseImageTest, CastAndSetFormat) {
    ferro::test::LineCapture log;
    const uint8_t white565[4] = {0xFF, 0xFF, 0x00, 0x1F};
    BaseImage image;
    ASSERT_TRUE(image.Init(2, 1, RGB565, white565));
    image.CastFormat(RGBA8888);
    EXPECT_EQ(image.GetFormat(), RGBA8888);
    // The second pixel is 0x001F: red and green are 0 and blue is 31 * 8 = 248. RGB565 has no
    // alpha, so it reads 255.
    EXPECT_EQ(ferro::test::pixelsOf(image), (Bytes{248, 252, 248, 255, 0, 0, 248, 255}));

    // The buffer address is kept to show that neither the cast to the same format nor the later
    // relabelling reallocates the pixels.
    const uint8_t* before = image.GetPixels();
    image.CastFormat(RGBA8888);  // same format: nothing happens
    EXPECT_EQ(image.GetPixels(), before);

    BaseImage copy(image);  // deep copy
    EXPECT_NE(copy.GetPixels(), image.GetPixels());
    EXPECT_EQ(ferro::test::pixelsOf(copy), ferro::test::pixelsOf(image));

    image.SetFormat(BGRA8888);  // relabel only
    EXPECT_EQ(image.GetPixels(), before);
    // Going from four to three bytes per pixel only logs a warning; the new format still takes
    // effect. The unknown id 40 below is ignored and the format stays RGB888.
    image.SetFormat(RGB888);
    EXPECT_EQ(image.GetFormat(), RGB888);
    EXPECT_EQ(log.count("Warning: Cast format with different pixel size."), 1);
    image.SetFormat(40);
    EXPECT_EQ(image.GetFormat(), RGB888);
}

TEST(BaseImageTest, FlipSwapsRowsAndKeepsTheMiddle) {
    // With an odd number of rows the middle one has no partner and must stay where it is.
    const uint8_t rows[3] = {1, 2, 3};
    BaseImage image;
    ASSERT_TRUE(image.Init(1, 3, L8, rows));
    image.Flip();
    EXPECT_EQ(ferro::test::pixelsOf(image), (Bytes{3, 2, 1}));
    ferro::test::LineCapture log;
    BaseImage empty;
    empty.Flip();
    EXPECT_EQ(log.count("[l3Image::Flip] Image contains no data."), 1);
}

TEST(BaseImageTest, FillRectRules) {
    BaseImage image;
    ASSERT_TRUE(image.Init(64, 3, L8));
    const uint8_t colour[4] = {0x10, 0x20, 0x40, 0xFF};
    // The arguments are left, top, right, bottom, with right and bottom inclusive. Equal left and
    // right therefore describe a single column, which is refused.
    EXPECT_FALSE(image.FillRect(colour, 2, 0, 2, 2));  // one pixel wide is refused
    EXPECT_FALSE(image.FillRect(colour, 0, 1, 5, 1));  // one pixel high is refused
    // Covers columns 60 to 63 of rows 1 and 2. The L8 value is the OR of the colour's red, green
    // and blue: 0x10 | 0x20 | 0x40 = 0x70.
    EXPECT_TRUE(image.FillRect(colour, 60, 1, 0, 2));   // right 0: to the last column
    const Bytes px = ferro::test::pixelsOf(image);
    // Rows are 64 bytes long, so 64 + 59 is the last column before the fill in row 1, and 63 is
    // the end of the untouched row 0.
    EXPECT_EQ(px[64 + 59], 0);
    EXPECT_EQ(px[64 + 60], 0x70);
    EXPECT_EQ(px[64 + 63], 0x70);
    EXPECT_EQ(px[2 * 64 + 63], 0x70);
    EXPECT_EQ(px[63], 0);
}

TEST(BaseImageTest, BlitClipsAndConverts) {
    BaseImage source, target;
    Bytes values(16);
    for (int i = 0; i < 16; ++i) values[i] = static_cast<uint8_t>(i + 1);
    ASSERT_TRUE(source.Init(4, 4, L8, values.data()));
    ASSERT_TRUE(target.Init(4, 4, L8));
    // sx = -3: the rectangle moves 3 right and loses 3 columns.
    source.BlitTo(&target, -3, 0, 4, 1, 0, 0);
    // One column is left: source column 0, value 1, lands in target column 3. The zeros rely on
    // Init clearing the buffer when no pixels are passed.
    EXPECT_EQ(Bytes(target.GetPixels(), target.GetPixels() + 4), (Bytes{0, 0, 0, 1}));

    BaseImage rgba;
    ASSERT_TRUE(rgba.Init(2, 2, RGBA8888));
    source.BlitTo(&rgba, 1, 1, 0, 0, 1, 1);  // w, h 0: the whole image, clipped to the target
    // Only target pixel (1, 1) is inside the clipped area. It takes source pixel (1, 1), which is
    // 1 * 4 + 1 + 1 = 6, spread over red, green and blue with alpha 255.
    EXPECT_EQ(ferro::test::pixelsOf(rgba), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 6, 6, 255}));

    ferro::test::LineCapture log;
    source.BlitTo(nullptr, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(log.count("[l3Image::BlitTo] Invalid arguments: 0x00000000, 0, 0, 0, 0, 0, 0."), 1);
    BaseImage empty;
    source.BlitTo(&empty, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(log.count("[l3Image::BlitTo] Image contains no data."), 1);
}

TEST(BaseImageTest, BlitOntoItselfEqualsBlitFromACopy) {
    Bytes values(25);
    for (int i = 0; i < 25; ++i) values[i] = static_cast<uint8_t>(i * 3 + 1);
    BaseImage self, reference, copy;
    ASSERT_TRUE(self.Init(5, 5, L8, values.data()));
    ASSERT_TRUE(reference.Init(5, 5, L8, values.data()));
    ASSERT_TRUE(copy.Init(5, 5, L8, values.data()));
    // Source and target overlap by one row and column. Copying rows top down in place would read
    // row 1 after it had been overwritten with row 0, so the result is compared with a blit from a
    // separate image.
    self.BlitTo(&self, 0, 0, 4, 4, 1, 1);
    copy.BlitTo(&reference, 0, 0, 4, 4, 1, 1);
    EXPECT_EQ(ferro::test::pixelsOf(self), ferro::test::pixelsOf(reference));
}

}  // namespace
