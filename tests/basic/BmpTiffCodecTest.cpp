/*
 * Checks the BMP and TIFF codecs through the engine's image classes. BMP input is assembled byte
 * by byte in memory, while the TIFF pictures come from fixtures and are compared with a formula
 * for each pixel. A decoded BaseImage is judged by its pixels, and a refused BMP file also by the
 * one log line that gives the reason. For writing, an l3Image goes through WriteToFile into a
 * MemoryFile, whose bytes are inspected and, for BMP, decoded again.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ImageTestSupport.h"
#include "basic/image/BmpCodec.h"
#include "basic/image/TiffCodec.h"
#include "vfs/File.h"

using namespace vexel::basic;
using namespace ferro::test;

namespace {

// A 24-bit bitmap with the 40-byte header; rows given as stored (padded).
Bytes bmp(int32_t width, int32_t height, const Bytes& storedRows, uint16_t bits = 24, uint32_t compression = 0,
          uint32_t offset = 54) {
    // 14 bytes of file header and 40 of info header; the fields not set below stay zero.
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(54 + storedRows.size()));
    put32(b, 10, offset);
    put32(b, 14, 40);
    put32(b, 18, static_cast<uint32_t>(width));
    // The cast keeps the bits of a negative height, so -2 is stored as 0xFFFFFFFE and marks a
    // top-down file.
    put32(b, 22, static_cast<uint32_t>(height));
    put16(b, 26, 1);
    put16(b, 28, bits);
    put32(b, 30, compression);
    b.insert(b.end(), storedRows.begin(), storedRows.end());
    return b;
}

// n must not exceed b.size(), or the end iterator runs past the buffer.
Bytes firstBytes(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

class BmpCodecTest : public ImageTest {};

TEST_F(BmpCodecTest, RowOrders) {
    // 3 x 2, stride 12: stored row 0 is the bottom row.
    const Bytes stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
    BaseImage image;
    ASSERT_TRUE(decode(bmp(3, 2, stored), kCodecBmp, image));
    EXPECT_EQ(image.GetFormat(), BGR888);
    // Each stored row is 3 x 3 = 9 bytes padded to 12; the three padding zeros must not reach the
    // pixels.
    EXPECT_EQ(pixelsOf(image), (Bytes{11, 12, 13, 14, 15, 16, 17, 18, 19, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    ASSERT_TRUE(decode(bmp(3, -2, stored), kCodecBmp, image));  // top-down: no reversal
    EXPECT_EQ(pixelsOf(image), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
}

TEST_F(BmpCodecTest, ShortHeaderTakesUnsigned16BitSizes) {
    Bytes b(26, 0);
    b[0] = 'B';
    b[1] = 'M';
    // Pixel data start at 14 + 12 = 26, right after the short header, whose size, plane and depth
    // fields are 16 bits wide.
    put32(b, 10, 26);
    put32(b, 14, 12);
    put16(b, 18, 1);
    put16(b, 20, 1);
    put16(b, 22, 1);
    put16(b, 24, 24);
    // One BGR pixel and one byte that pads the row to four.
    b.insert(b.end(), {7, 8, 9, 0});
    BaseImage image;
    ASSERT_TRUE(decode(b, kCodecBmp, image));
    EXPECT_EQ(pixelsOf(image), (Bytes{7, 8, 9}));
}

TEST_F(BmpCodecTest, RefusedFiles) {
    const Bytes row = {1, 2, 3, 0};
    const struct {
        Bytes file;
        const char* line;
    } cases[] = {
        {bmp(1, 1, row, 32), "[IBmpCodec::BeginDecode] Unsupported pixel format."},
        {bmp(1, 1, row, 8), "[IBmpCodec::BeginDecode] Unsupported pixel format."},
        {bmp(1, 1, row, 24, 1), "[IBmpCodec::BeginCodec] Unsupported BMP file format."},
        {bmp(1, 1, row, 24, 0, 54 + 1024), "[IBmpCodec::BeginCodec] Unsupported BMP file format."},  // palette gap
        {Bytes{'B', 'M', 1, 2}, "[IBmpCodec::BeginDecode] Invalid bmp file."},
        {Bytes{'P', 'K', 0, 0}, "[IBmpCodec::BeginDecode] Not a bmp file."},
        {bmp(100000, 1, row), "[IBmpCodec::BeginDecode] Invalid bmp file."},  // over the size limit
        // Pixel data cut short, or a header alone claiming a large image:
        // refused before the image is allocated.
        {bmp(4, 4, row), "[IBmpCodec::BeginDecode] Invalid bmp file."},
        {firstBytes(bmp(8192, 8192, row), 55), "[IBmpCodec::BeginDecode] Invalid bmp file."},
    };
    for (const auto& c : cases) {
        // Several cases expect the same line, so the log must be empty before each one for the
        // count of 1 to hold.
        log->lines.clear();
        BaseImage image;
        EXPECT_FALSE(decode(c.file, kCodecBmp, image)) << c.line;
        EXPECT_EQ(image.GetPixels(), nullptr);
        EXPECT_EQ(log->count(c.line), 1) << c.line;
    }
}

// An l3File over a growing string: enough of a file for WriteToFile.
class MemoryFile : public vexel::kernel::l3File {
public:
    explicit MemoryFile(const char* path) : l3File(nullptr) { SetPath(path); }
    // Appends, and once limit is set stores only what still fits. With limit 60 and 54 bytes held,
    // a request for 16 stores 6 and returns 6, which is how a full disk looks to the caller. Set
    // limit before writing: if more is already held, length turns negative.
    int32_t Write(const void* data, int32_t length) override {
        const char* p = static_cast<const char*>(data);
        if (limit >= 0 && static_cast<int32_t>(bytes.size()) + length > limit) length = limit - int32_t(bytes.size());
        bytes.insert(bytes.end(), p, p + length);
        return length;
    }
    int32_t Tell() override { return static_cast<int32_t>(bytes.size()); }
    // Reports success without moving: Write appends wherever the caller has seeked, so this suits
    // only encoders that write front to back.
    bool Seek(int32_t, int32_t) override { return true; }
    Bytes bytes;
    // Greatest size in bytes; a negative value means no limit.
    int32_t limit = -1;
};

TEST_F(BmpCodecTest, WriteFiveByOneRGBA) {
    vexel::utils::AutoRef<l3Image> image(vexel::kernel::l3Kernel_CreateObject("l3Image"));
    ASSERT_TRUE(image);
    const Bytes rgba = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13, 14, 15, 255};
    ASSERT_TRUE(image->Init(5, 1, RGBA8888, rgba.data()));
    // The upper-case extension must still lead to the BMP codec.
    MemoryFile file("/tmp/x.BMP");
    ASSERT_TRUE(image->WriteToFile(&file));
    // 5 x 3 = 15 bytes of pixels padded to 16, after 54 bytes of headers.
    ASSERT_EQ(file.bytes.size(), 70u);
    // The height field, little-endian: the encoder stores -1, a top-down file, so rows need no
    // reversal.
    EXPECT_EQ(file.bytes[22] | file.bytes[23] << 8 | file.bytes[24] << 16 | file.bytes[25] << 24, -1);
    // Alpha is dropped and red and blue trade places, so 1, 2, 3, 255 becomes 3, 2, 1; the last
    // zero is row padding.
    EXPECT_EQ(Bytes(file.bytes.begin() + 54, file.bytes.end()),
              (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 0}));
    BaseImage back;
    ASSERT_TRUE(decode(file.bytes, kCodecBmp, back));
    EXPECT_EQ(pixelsOf(back), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13}));

    MemoryFile full("/tmp/y.bmp");
    // Room for the 54 header bytes and 6 of the 16 pixel bytes, so the file cannot be completed.
    full.limit = 60;
    EXPECT_FALSE(image->WriteToFile(&full));
    EXPECT_EQ(log->count("[IBmpCodec::Encode] IO error."), 1);
}

class TiffCodecTest : public ImageTest {};

TEST_F(TiffCodecTest, DecodesTopDownRGBAWhateverTheLayout) {
    for (const char* name : {"rgb_none.tif", "rgb_lzw.tif", "rgb_zip.tif", "palette.tif", "rgba_lzw.tif"}) {
        BaseImage image;
        ASSERT_TRUE(decode(readFixture(name), kCodecTiff, image)) << name;
        ASSERT_EQ(image.GetFormat(), RGBA8888);
        ASSERT_EQ(image.GetWidth(), 7);
        ASSERT_EQ(image.GetHeight(), 5);
        const bool alpha = std::strcmp(name, "rgba_lzw.tif") == 0;
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) {
                uint8_t rgb[3];
                pictureRGB(x, y, rgb);
                const uint8_t* p = image.GetPixels() + (y * 7 + x) * 4;
                // x runs to 6, so alpha falls from 255 to 75 and never wraps below zero.
                const Bytes expected = {rgb[0], rgb[1], rgb[2], static_cast<uint8_t>(alpha ? 255 - x * 30 : 255)};
                if (alpha) {
                    // Stored with associated or unassociated alpha: colours may be scaled.
                    EXPECT_EQ(p[3], expected[3]) << name << " " << x << "," << y;
                } else {
                    EXPECT_EQ(Bytes(p, p + 4), expected) << name << " " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(TiffCodecTest, RefusesBrokenFilesAndWriting) {
    Bytes noDirectory = {'I', 'I', 42, 0, 0xF0, 0xFF, 0, 0};  // first directory far past the end
    BaseImage image;
    EXPECT_FALSE(decode(noDirectory, kCodecTiff, image));
    Bytes cut = readFixture("rgb_lzw.tif");
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(decode(cut, kCodecTiff, image));
    // The same image went through both failed decodes and must still hold no pixels.
    EXPECT_EQ(image.GetPixels(), nullptr);

    vexel::utils::AutoRef<l3Image> source(vexel::kernel::l3Kernel_CreateObject("l3Image"));
    ASSERT_TRUE(source->Init(2, 2, L8));
    MemoryFile file("/out/a.tiff");
    // A .tiff path fails although the image itself is valid, and the failure is reported by
    // l3Image.
    EXPECT_FALSE(source->WriteToFile(&file));
    EXPECT_EQ(log->count("[l3Image::WriteToFile] Error encoding image."), 1);

    ITiffCodec codec;
    // The big-endian signature alone; four bytes must be enough for CheckType to decide.
    Bytes mm = {'M', 'M', 0, 42};
    vexel::kernel::IRWopsMem stream(mm.data(), mm.size());
    EXPECT_TRUE(codec.CheckType(&stream));
}

}  // namespace
