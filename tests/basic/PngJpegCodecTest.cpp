/*
 * Runs the PNG and JPEG codecs over fixture files and over images encoded on the spot. Decoding
 * tests compare the format and pixels the codec chooses for each file layout. Encoding tests drive
 * the codec object through BeginEncode, Encode and EndEncode in that order, then decode the bytes
 * again to see what survived. PNG results are compared exactly, while JPEG results get a tolerance
 * because the compression is lossy. Damaged files must make the decode fail and leave the image
 * without pixels.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "ImageTestSupport.h"
#include "basic/image/JpegCodec.h"
#include "basic/image/PNGCodec.h"

using namespace vexel::basic;
using namespace ferro::test;

namespace {

class PngCodecTest : public ImageTest {};

TEST_F(PngCodecTest, DecodesEachAcceptedLayout) {
    const struct {
        const char* name;
        int32_t format;
        Bytes pixels;
    } cases[] = {
        {"grey8.png", L8, {0, 100, 200, 50, 150, 250}},
        {"grey16.png", L16, {0x12, 0x34, 0xAB, 0xCD}},  // big-endian samples
        // A grey image with a transparency chunk arrives as grey plus alpha.
        {"grey8_trns.png", L8A8, {0, 255, 100, 0, 200, 255}},
        {"palette8_trns.png", RGBA8888, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 0, 0, 255}},
    };
    // Palette images come out expanded: each index becomes its RGBA colour, with alpha taken from
    // the transparency chunk, as in the second pixel's 128.
    for (const auto& c : cases) {
        BaseImage image;
        ASSERT_TRUE(decode(readFixture(c.name), kCodecPng, image)) << c.name;
        EXPECT_EQ(image.GetFormat(), c.format) << c.name;
        EXPECT_EQ(pixelsOf(image), c.pixels) << c.name;
    }
}

TEST_F(PngCodecTest, InterlacedPaletteAndAlphaPictures) {
    BaseImage rgb, rgba;
    ASSERT_TRUE(decode(readFixture("rgb_interlaced.png"), kCodecPng, rgb));
    ASSERT_TRUE(decode(readFixture("rgba.png"), kCodecPng, rgba));
    ASSERT_EQ(rgb.GetFormat(), RGB888);
    ASSERT_EQ(rgba.GetFormat(), RGBA8888);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            uint8_t e[3];
            pictureRGB(x, y, e);
            // The index assumes rows without padding, 7 * 3 = 21 bytes for RGB and 7 * 4 = 28 for
            // RGBA.
            const uint8_t* p = rgb.GetPixels() + (y * 7 + x) * 3;
            EXPECT_EQ(Bytes(p, p + 3), Bytes(e, e + 3)) << x << "," << y;
            const uint8_t* q = rgba.GetPixels() + (y * 7 + x) * 4;
            // Alpha falls from 255 at x = 0 to 75 at x = 6, so it cannot wrap below zero.
            EXPECT_EQ(Bytes(q, q + 4), (Bytes{e[0], e[1], e[2], static_cast<uint8_t>(255 - x * 30)}));
        }
    }
}

TEST_F(PngCodecTest, RefusedLayouts) {
    for (const char* name : {"palette4.png", "rgb16.png"}) {
        // The fixture's capture lives for the whole test, so it is emptied for each file to keep
        // the count at exactly one.
        log->lines.clear();
        BaseImage image;
        EXPECT_FALSE(decode(readFixture(name), kCodecPng, image)) << name;
        EXPECT_EQ(log->count("[IPNGCodec::BeginDecode] Color format not supported."), 1) << name;
    }
}

// Encodes pixels of a format through the codec and decodes the result.
Bytes encodePng(int32_t width, int32_t height, int32_t format, Bytes pixels, size_t* capacity = nullptr) {
    IPNGCodec codec;
    ImageCodecInfo info;
    info.width = width;
    info.height = height;
    info.format = format;
    // The size goes in as the raw pixel count in bytes and comes back from BeginEncode as the size
    // of the encoded file, which sizes the output buffer below.
    info.size = static_cast<uint32_t>(pixels.size());
    vexel::kernel::IRWopsMem source(pixels.data(), pixels.size());
    // A refused encode returns an empty vector, which callers must check before they decode.
    if (!codec.BeginEncode(&source, &info)) return {};
    // The capacity is read while the encode is still open, before EndEncode closes it.
    if (capacity) *capacity = codec.GetEncodedCapacity();
    Bytes out(info.size);
    vexel::kernel::IRWopsMem destination(out.data(), out.size());
    EXPECT_TRUE(codec.Encode(&destination, &info));
    codec.EndEncode(&info);
    return out;
}

TEST_F(PngCodecTest, EncodeRoundTrips) {
    const struct {
        int32_t format;
        Bytes in;
        int32_t decodedFormat;
        Bytes out;
    } cases[] = {
        {RGBA8888, {1, 2, 3, 4}, RGBA8888, {1, 2, 3, 4}},
        {XRGB8888, {9, 1, 2, 3}, RGBA8888, {1, 2, 3, 9}},  // the X byte is stored as alpha
        {BGRA8888, {3, 2, 1, 4}, RGBA8888, {1, 2, 3, 4}},
        {ABGR8888, {4, 3, 2, 1}, RGBA8888, {1, 2, 3, 4}},
        {BGR888, {3, 2, 1}, RGB888, {1, 2, 3}},
        {L8, {77}, L8, {77}},
        {L8A8, {77, 88}, L8A8, {77, 88}},
        {L16, {0x12, 0x34}, L16, {0x12, 0x34}},
        {RGB565, {0xFF, 0xFF}, RGBA8888, {248, 252, 248, 255}},  // converted to RGBA first
    };
    for (const auto& c : cases) {
        size_t capacity = 0;
        // A single pixel makes channel order visible: XRGB 9 1 2 3 must come back as RGBA 1 2 3 9.
        const Bytes file = encodePng(1, 1, c.format, c.in, &capacity);
        ASSERT_FALSE(file.empty()) << c.format;
        // The encoded block grows in steps of 4096 bytes, so its capacity is a multiple of that
        // and at least the file size.
        EXPECT_EQ(capacity % 4096, 0u);
        EXPECT_GE(capacity, file.size());
        BaseImage image;
        ASSERT_TRUE(decode(file, kCodecPng, image)) << c.format;
        EXPECT_EQ(image.GetFormat(), c.decodedFormat) << c.format;
        EXPECT_EQ(pixelsOf(image), c.out) << c.format;
    }
    // A larger image grows the encoded block past one step.
    Bytes noise(200 * 200 * 3);
    uint32_t seed = 1;
    // A fixed seed gives the same noise on each run, and the unsigned multiplication may wrap.
    // Noise hardly compresses, so these 120000 bytes need far more than one 4096-byte step.
    for (auto& b : noise) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    size_t capacity = 0;
    const Bytes file = encodePng(200, 200, RGB888, noise, &capacity);
    EXPECT_GT(capacity, 4096u);
    EXPECT_EQ(capacity % 4096, 0u);
    BaseImage image;
    ASSERT_TRUE(decode(file, kCodecPng, image));
    EXPECT_EQ(pixelsOf(image), noise);
}

TEST_F(PngCodecTest, CorruptDataFailsCleanly) {
    Bytes file = readFixture("rgba.png");
    // Half of the file keeps a valid signature, so the decode starts and runs out of data later.
    Bytes cut(file.begin(), file.begin() + file.size() / 2);
    Bytes flipped = file;
    const std::string text(file.begin(), file.end());
    const size_t idat = text.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // The position found is that of the chunk type. Four bytes further the data starts, so + 12
    // hits the ninth data byte.
    flipped[idat + 12] ^= 0x55;  // inside the image data: CRC error
    for (const Bytes* bytes : {&cut, &flipped}) {
        BaseImage image;
        EXPECT_FALSE(decode(*bytes, kCodecPng, image));
        // A failed decode must not leave a partly filled image behind.
        EXPECT_EQ(image.GetPixels(), nullptr);
    }
}

class JpegCodecTest : public ImageTest {};

TEST_F(JpegCodecTest, GreyColourAndCmyk) {
    BaseImage grey, colour, cmyk;
    ASSERT_TRUE(decode(readFixture("grey.jpg"), kCodecJpeg, grey));
    ASSERT_TRUE(decode(readFixture("colour.jpg"), kCodecJpeg, colour));
    ASSERT_TRUE(decode(readFixture("cmyk.jpg"), kCodecJpeg, cmyk));
    EXPECT_EQ(grey.GetFormat(), L8);
    EXPECT_EQ(colour.GetFormat(), RGB888);
    EXPECT_EQ(cmyk.GetFormat(), RGBA8888);  // four raw bytes per pixel
    ASSERT_EQ(grey.GetWidth(), 16);
    // The grey gradient runs from white at the top to black at the bottom.
    EXPECT_NEAR(grey.GetPixels()[0], 255, 6);
    // The picture is 16 pixels wide with one byte each, so 15 * 16 is the first pixel of the last
    // row.
    EXPECT_NEAR(grey.GetPixels()[15 * 16], 0, 6);
    // The colour gradient: rgb(250,20,10) at the top, rgb(10,40,240) at the bottom.
    const uint8_t* top = colour.GetPixels();
    // The same last row with three bytes per pixel: 15 * 16 * 3 = 720.
    const uint8_t* bottom = colour.GetPixels() + 15 * 16 * 3;
    EXPECT_NEAR(top[0], 250, 12);
    EXPECT_NEAR(top[2], 10, 12);
    EXPECT_NEAR(bottom[0], 10, 12);
    EXPECT_NEAR(bottom[2], 240, 12);
}

TEST_F(JpegCodecTest, EncodeConvertsToRGBAndRoundTrips) {
    vexel::utils::AutoRef<l3Image> image(vexel::kernel::l3Kernel_CreateObject("l3Image"));
    Bytes bgra(8 * 8 * 4);
    // All 64 pixels are equal, which keeps JPEG loss small and allows the tight tolerance of 4
    // below.
    for (size_t i = 0; i < bgra.size(); i += 4) {
        bgra[i] = 200;      // blue
        bgra[i + 1] = 100;  // green
        bgra[i + 2] = 30;   // red
        bgra[i + 3] = 7;    // alpha is lost
    }
    ASSERT_TRUE(image->Init(8, 8, BGRA8888, bgra.data()));
    IJpegCodec codec;
    ImageCodecInfo info;
    info.width = 8;
    info.height = 8;
    info.format = BGRA8888;
    info.size = static_cast<uint32_t>(bgra.size());
    vexel::kernel::IRWopsMem source(bgra.data(), bgra.size());
    ASSERT_TRUE(codec.BeginEncode(&source, &info));
    // The output buffer is larger than needed for an 8 x 8 image. The stream position after Encode
    // tells how many bytes were written, and the vector is cut to that length.
    Bytes file(4096);
    vexel::kernel::IRWopsMem out(file.data(), file.size());
    ASSERT_TRUE(codec.Encode(&out, &info));
    codec.EndEncode(&info);
    file.resize(static_cast<size_t>(out.Tell()));
    BaseImage back;
    ASSERT_TRUE(decode(file, kCodecJpeg, back));
    ASSERT_EQ(back.GetFormat(), RGB888);
    // The decoded order is RGB, so index 0 holds the red value 30 that stood third in the BGRA
    // source.
    EXPECT_NEAR(back.GetPixels()[0], 30, 4);
    EXPECT_NEAR(back.GetPixels()[1], 100, 4);
    EXPECT_NEAR(back.GetPixels()[2], 200, 4);
}

TEST_F(JpegCodecTest, TruncatedAndCorruptFilesFailWithoutHanging) {
    const Bytes file = readFixture("colour.jpg");
    // Cut inside the entropy-coded data, after the start-of-scan header.
    const std::string text(file.begin(), file.end());
    // FF DA is the start-of-scan marker. The entropy-coded data follows its header, so cutting a
    // third of the way from here to the end leaves intact headers and an incomplete picture.
    const size_t scan = text.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    Bytes truncated(file.begin(), file.begin() + scan + (file.size() - scan) / 3);
    // Twenty bytes end within the headers, before any picture data.
    Bytes header(file.begin(), file.begin() + 20);
    Bytes garbage = file;
    // The first two bytes stay, so the file still opens with the JPEG start marker and the decoder
    // gets as far as the damaged segments behind it.
    for (size_t i = 2; i < 40 && i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(0xA5 ^ i);
    for (const Bytes* bytes : {&truncated, &header, &garbage}) {
        BaseImage image;
        EXPECT_FALSE(decode(*bytes, kCodecJpeg, image));
        EXPECT_EQ(image.GetPixels(), nullptr);
    }
    // The capture spans all three decodes, so these lines ask only for at least one message of
    // each kind.
    EXPECT_GE(log->count("[IJpegCodec::Decode] failed to decode jpeg image."), 1);
    EXPECT_GE(log->count("[IJpegCodec] "), 1);  // the library's own message
}

}  // namespace
