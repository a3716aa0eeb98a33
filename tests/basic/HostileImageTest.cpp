#include <gtest/gtest.h>

#include "ImageTestSupport.h"
#include "basic/image/GifCodec.h"

using namespace vexel::basic;
using namespace ferro::test;

namespace {

// Inputs that once made a decoder allocate or work far beyond what the
// file holds, kept as the image fuzz target's seeds (first byte: codec
// kind). Each must now be settled from the bytes the file really has.
Bytes fuzzSeed(const char* name) {
    std::ifstream in(dataPath(std::string("fuzz/corpus/image_codecs/") + name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HostileImageTest : public ImageTest {};

// A 27-byte GIF whose one frame declares 65535 x 4000 pixels: the frame
// keeps only the pixels its single byte of data produces, and the image is
// the 1 x 1 logical screen.
TEST_F(HostileImageTest, GifFrameKeepsOnlyWhatItsDataProduce) {
    const Bytes seed = fuzzSeed("gif_frame_larger_than_data");
    ASSERT_EQ(seed.size(), 28u);
    ASSERT_EQ(seed[0], kCodecGif);
    Bytes file(seed.begin() + 1, seed.end());
    vexel::kernel::IRWopsMem source(file.data(), file.size());
    GifDecoder decoder(&source, true);
    EXPECT_EQ(decoder.Parse(), GifDecoder::kNoTrailer);
    ASSERT_EQ(decoder.GetFrameCount(), 1);
    const GifFrame* frame = decoder.GetFrame(0);
    EXPECT_EQ(frame->width, 65535);
    EXPECT_EQ(frame->height, 4000);
    EXPECT_LE(frame->indices.size(), 8u);

    BaseImage image;
    ASSERT_TRUE(decode(file, kCodecGif, image));
    EXPECT_EQ(image.GetWidth(), 1);
    EXPECT_EQ(image.GetHeight(), 1);
}

// A logical screen larger than the file's data could ever fill (over 4096
// pixels a byte) is refused before the image is made: 29 bytes claiming
// 16384 x 4096, and the 106-byte file fuzzing found (14648 x 4193), which
// took 13 s filling 245 MB with background. The same 29 bytes with a
// 64 x 64 screen decode, the frame's pixel on the background.
TEST_F(HostileImageTest, GifScreenLargerThanItsDataCouldFillIsRefused) {
    for (const char* name : {"gif_screen_larger_than_its_data", "gif_screen_found_by_fuzzing"}) {
        const Bytes seed = fuzzSeed(name);
        ASSERT_GT(seed.size(), 20u) << name;
        log->lines.clear();
        BaseImage image;
        EXPECT_FALSE(decode(Bytes(seed.begin() + 1, seed.end()), kCodecGif, image)) << name;
        EXPECT_EQ(log->count("[IGifCodec::BeginDecode] Couldn't read GIF image."), 1) << name;
    }
    const Bytes seed = fuzzSeed("gif_screen_larger_than_its_data");
    Bytes file(seed.begin() + 1, seed.end());
    put16(file, 6, 64);
    put16(file, 8, 64);
    BaseImage image;
    ASSERT_TRUE(decode(file, kCodecGif, image));
    EXPECT_EQ(image.GetWidth(), 64);
    EXPECT_EQ(image.GetHeight(), 64);
}

// A TIFF of three samples a pixel whose extra-samples tag names an alpha
// sample: there is none to read, so the pixels are opaque (reading the
// named sample ran past each row).
TEST_F(HostileImageTest, TiffAlphaTagWithoutItsSampleIsIgnored) {
    const Bytes seed = fuzzSeed("tiff_alpha_without_its_sample");
    ASSERT_EQ(seed[0], kCodecTiff);
    BaseImage image;
    ASSERT_TRUE(decode(Bytes(seed.begin() + 1, seed.end()), kCodecTiff, image));
    ASSERT_EQ(image.GetFormat(), RGBA8888);
    ASSERT_EQ(image.GetWidth(), 7);
    for (size_t i = 3; i < image.GetDataSize(); i += 4) EXPECT_EQ(image.GetPixels()[i], 255) << i / 4;
}

// A 55-byte bitmap header claiming 8192 x 8192 pixels is refused before any
// pixel block exists.
TEST_F(HostileImageTest, BmpHeaderWithoutRowsIsRefusedBeforeAllocating) {
    const Bytes seed = fuzzSeed("bmp_header_without_rows");
    ASSERT_EQ(seed.size(), 56u);
    Bytes file(seed.begin() + 1, seed.end());
    vexel::kernel::IRWopsMem source(file.data(), file.size());
    vexel::utils::AutoRef<IImageCodec> codec(CreateImageCodec(kCodecBmp));
    ASSERT_FALSE(codec.isNull());
    ImageCodecInfo info;
    EXPECT_FALSE(codec->BeginDecode(&source, &info));
    EXPECT_EQ(log->count("[IBmpCodec::BeginDecode] Invalid bmp file."), 1);
}

// A 67-byte PNG: a whole 1 x 1 image, then a text chunk declaring 1.8 GB.
// The chunk limits stop libpng before it allocates the chunk; the file is
// refused as damaged.
TEST_F(HostileImageTest, PngChunkBeyondTheLimitsIsNotAllocated) {
    const Bytes seed = fuzzSeed("png_huge_text_after_image");
    ASSERT_EQ(seed.size(), 68u);
    const Bytes file(seed.begin() + 1, seed.end());
    BaseImage image;
    EXPECT_FALSE(decode(file, kCodecPng, image));
    EXPECT_EQ(image.GetPixels(), nullptr);
    EXPECT_EQ(log->count("[IPNGCodec] tEXt: chunk data is too large"), 1);
}

// A progressive JPEG of 556 bytes claiming 8192 x 8192 pixels would have
// every coefficient of that image allocated and zeroed before its first
// scan is read; it cannot hold that many blocks and is refused at once.
// The same file with its real size decodes.
TEST_F(HostileImageTest, ProgressiveJpegClaimingMoreBlocksThanItHolds) {
    const Bytes seed = fuzzSeed("jpeg_progressive_claiming_more_than_it_holds");
    ASSERT_GT(seed.size(), 100u);
    ASSERT_EQ(seed[0], kCodecJpeg);
    Bytes file(seed.begin() + 1, seed.end());
    BaseImage image;
    EXPECT_FALSE(decode(file, kCodecJpeg, image));
    EXPECT_EQ(log->count("[IJpegCodec::BeginDecode] 8192 x 8192 pixels in"), 1);

    const std::string text(file.begin(), file.end());
    const size_t sof = text.find("\xff\xc2");
    ASSERT_NE(sof, std::string::npos);
    put16(file, sof + 5, 0x1000);  // bytes 00 10: 16 as the header reads it
    put16(file, sof + 7, 0x1000);
    ASSERT_TRUE(decode(file, kCodecJpeg, image));
    EXPECT_EQ(image.GetWidth(), 16);
    EXPECT_EQ(image.GetHeight(), 16);
}

}  // namespace
