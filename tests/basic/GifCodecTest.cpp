/*
 * Tests the GIF decoder with files built in memory, plus one ImageMagick fixture compared byte for
 * byte. A Frame describes one picture, lzw() turns its colour indices into code data through
 * BitWriter, and gif() wraps the frames in header, palette, extensions and trailer. Most tests
 * pass the result to decode() and look at the composed screen; others drive IGifCodec or
 * GifDecoder directly to reach single frames, parse results and navigation. Damaged input is made
 * by patching or cutting a good file at offsets that depend on the layout gif() writes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ImageTestSupport.h"
#include "basic/image/GifCodec.h"

using namespace vexel::basic;
using namespace ferro::test;

namespace {

// Packs codes least significant bit first.
class BitWriter {
public:
    // Bits go in one at a time, so a code may straddle two bytes. Code 4 and then code 1, both 3
    // bits wide, give 0b001100 = 0x0C.
    void put(uint32_t code, int size) {
        for (int i = 0; i < size; ++i) {
            if (bits_ == 0) bytes.push_back(0);
            bytes.back() |= static_cast<uint8_t>(((code >> i) & 1) << bits_);
            bits_ = (bits_ + 1) & 7;
        }
    }
    Bytes bytes;

private:
    // Next free bit in the last byte; 0 means that the next bit opens a new byte.
    int bits_ = 0;
};

// LZW data of literal codes only: a clear code, every index as its own code
// (the decoder still defines a string per code, so the code size grows as
// it would), then the end code. Split into sub-blocks with the terminator.
Bytes lzw(const Bytes& indices, int m, bool withEnd = true) {
    // Indices must be below 1 << m, or they would be taken for the clear code, the end code or a
    // defined string.
    BitWriter w;
    const int clear = 1 << m;
    // For m = 2 the clear code is 4, the end code 5 and the first free code 6, written 3 bits wide
    // with mask 7.
    int size = m + 1, mask = (1 << size) - 1, next = clear + 2;
    w.put(clear, size);
    for (size_t i = 0; i < indices.size(); ++i) {
        w.put(indices[i], size);
        // The first code after a clear defines nothing, so counting starts at the second. With m =
        // 2, next reaches 8 after the third index and the fourth is written with 4 bits. Growth
        // must match the decoder's count exactly, or every later code is read at the wrong width.
        // At 4096 the table is full and the size stays at 12.
        if (i > 0 && next < 4096) {
            ++next;
            if (next > mask && size < 12) mask = (1 << ++size) - 1;
        }
    }
    if (withEnd) w.put(clear + 1, size);
    Bytes out = {static_cast<uint8_t>(m)};
    // A sub-block's length is a single byte, so it carries at most 255 bytes; a length of zero
    // ends the chain.
    for (size_t at = 0; at < w.bytes.size(); at += 255) {
        const size_t n = std::min<size_t>(255, w.bytes.size() - at);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), w.bytes.begin() + at, w.bytes.begin() + at + n);
    }
    out.push_back(0);
    return out;
}

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    // Palette indices in stream order, which for an interlaced frame is pass order. There may be
    // fewer than width x height, to imitate data that end early.
    Bytes indices;
    bool interlaced = false;
    int gceTransparent = -2;  // -2: no extension; -1: extension without transparency
    // Written to the file as it stands; the decoder reports ten times this value.
    int gceDelay = 0;
    int gceDisposal = 0;
    // Empty means the global palette. Otherwise it must hold exactly 4 entries, 12 bytes, because
    // the descriptor flag promises that many.
    Bytes localPalette;
};

// Palette of 4 entries: black, red, green, blue.
const Bytes kPalette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};

Bytes gif(int width, int height, const std::vector<Frame>& frames, const char* version = "89a", bool trailer = true,
          int background = 0) {
    Bytes b = {'G', 'I', 'F'};
    b.insert(b.end(), version, version + 3);
    // Here and in the image descriptor the offset given is the current end of b, so the pushes
    // that follow rely on put16 extending the buffer.
    put16(b, 6, static_cast<uint16_t>(width));
    put16(b, 8, static_cast<uint16_t>(height));
    b.push_back(0x81);  // global table of 4 entries
    b.push_back(static_cast<uint8_t>(background));
    b.push_back(0);
    b.insert(b.end(), kPalette.begin(), kPalette.end());
    for (const Frame& f : frames) {
        if (f.gceTransparent != -2) {
            // Disposal sits above bit 1 and the transparency flag is bit 0: disposal 2 with a
            // transparent index gives 2 << 2 | 1 = 9.
            const uint8_t packed = static_cast<uint8_t>((f.gceDisposal << 2) | (f.gceTransparent >= 0 ? 1 : 0));
            b.insert(b.end(), {0x21, 0xF9, 4, packed, static_cast<uint8_t>(f.gceDelay),
                               static_cast<uint8_t>(f.gceDelay >> 8),
                               static_cast<uint8_t>(f.gceTransparent >= 0 ? f.gceTransparent : 0), 0});
        }
        b.push_back(0x2C);
        const size_t at = b.size();
        put16(b, at, static_cast<uint16_t>(f.left));
        put16(b, at + 2, static_cast<uint16_t>(f.top));
        put16(b, at + 4, static_cast<uint16_t>(f.width));
        put16(b, at + 6, static_cast<uint16_t>(f.height));
        // 0x40 marks interlacing; 0x81 announces a local table of 2 << 1 = 4 entries.
        b.push_back(static_cast<uint8_t>((f.interlaced ? 0x40 : 0) | (f.localPalette.empty() ? 0 : 0x81)));
        b.insert(b.end(), f.localPalette.begin(), f.localPalette.end());
        // Two bits cover the four palette entries, so indices must stay within 0 to 3.
        const Bytes data = lzw(f.indices, 2);
        b.insert(b.end(), data.begin(), data.end());
    }
    if (trailer) b.push_back(0x3B);
    return b;
}

class GifCodecTest : public ImageTest {};

TEST_F(GifCodecTest, FullScreenWithTransparencyAndAnOffsetFrame) {
    Frame f;
    f.left = 10;
    f.top = 5;
    f.width = 2;
    f.height = 2;
    f.indices = {1, 3, 2, 3};  // index 3 transparent
    f.gceTransparent = 3;
    BaseImage image;
    ASSERT_TRUE(decode(gif(12, 8, {f}), kCodecGif, image));
    ASSERT_EQ(image.GetFormat(), RGBA8888);
    ASSERT_EQ(image.GetWidth(), 12);
    auto at = [&](int x, int y) {
        const uint8_t* p = image.GetPixels() + (y * 12 + x) * 4;
        return Bytes(p, p + 4);
    };
    EXPECT_EQ(at(0, 0), (Bytes{0, 0, 0, 0}));       // background (index 0), transparent frame
    EXPECT_EQ(at(10, 5), (Bytes{255, 0, 0, 255}));  // red
    EXPECT_EQ(at(11, 5), (Bytes{0, 0, 0, 0}));      // transparent index keeps the background
    EXPECT_EQ(at(10, 6), (Bytes{0, 255, 0, 255}));
}

// Data that end early (here after 6 of 16 pixels, in both row orders):
// the pixels they never reach keep the background, on the screen and for a
// frame by itself.
TEST_F(GifCodecTest, PixelsTheDataNeverReachKeepTheBackground) {
    for (bool interlaced : {false, true}) {
        Frame f;
        f.width = 4;
        f.height = 4;
        f.interlaced = interlaced;
        f.indices = {1, 1, 1, 1, 3, 3};
        BaseImage image;
        // Background index 2 is green, a colour the frame never uses, so pixels that were not
        // written stand out.
        ASSERT_TRUE(decode(gif(4, 4, {f}, "89a", true, 2), kCodecGif, image));
        const Bytes red = {255, 0, 0, 255}, blue = {0, 0, 255, 255}, green = {0, 255, 0, 255};
        // Stored rows 0 and 1 are image rows 0 and 1, or 0 and 2 interlaced.
        const int second = interlaced ? 2 : 1;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const uint8_t* p = image.GetPixels() + (y * 4 + x) * 4;
                // Six indices fill row 0 with red and half of the second stored row with blue;
                // everything else must stay green.
                const Bytes& want = y == 0 ? red : (y == second && x < 2) ? blue : green;
                EXPECT_EQ(Bytes(p, p + 4), want) << x << ", " << y << (interlaced ? " interlaced" : "");
            }
    }
}

TEST_F(GifCodecTest, FramesOutsideTheScreenAreClipped) {
    Frame f;
    f.left = 11;
    f.top = 7;
    f.width = 3;
    f.height = 3;
    f.indices = {1, 2, 3, 1, 2, 3, 1, 2, 3};
    BaseImage image;
    ASSERT_TRUE(decode(gif(12, 8, {f}), kCodecGif, image));
    const uint8_t* last = image.GetPixels() + (7 * 12 + 11) * 4;
    // Only the frame's top left pixel lands on the 12 x 8 screen, at (11, 7), and it has index 1,
    // red.
    EXPECT_EQ(Bytes(last, last + 4), (Bytes{255, 0, 0, 255}));
    f.left = 5000;  // wholly outside
    // A frame with no visible pixel is still a successful decode.
    ASSERT_TRUE(decode(gif(12, 8, {f}), kCodecGif, image));
}

TEST_F(GifCodecTest, InterlacedRowsArriveInPassOrder) {
    Frame f;
    f.width = 1;
    f.height = 3;
    f.interlaced = true;
    f.indices = {1, 3, 2};  // stream order: row 0, row 2, row 1
    BaseImage image;
    ASSERT_TRUE(decode(gif(1, 3, {f}), kCodecGif, image));
    EXPECT_EQ(pixelsOf(image), (Bytes{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255}));
    // With a single row the later passes all start below the image and must add nothing.
    f.height = 1;
    f.indices = {2};
    ASSERT_TRUE(decode(gif(1, 1, {f}), kCodecGif, image));
    EXPECT_EQ(pixelsOf(image), (Bytes{0, 255, 0, 255}));
}

TEST_F(GifCodecTest, VersionsFramesAndExtensionsCarriedForward) {
    Frame first, second;
    first.width = second.width = 2;
    first.height = second.height = 1;
    first.indices = {1, 2};
    second.indices = {3, 1};
    first.gceTransparent = 2;
    first.gceDelay = 7;
    first.gceDisposal = 2;
    second.left = 1;
    second.localPalette = {9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6};
    for (const char* version : {"87a", "89a"}) {
        Bytes file = gif(4, 4, {first, second}, version);
        vexel::kernel::IRWopsMem source(file.data(), file.size());
        IGifCodec codec;
        ImageCodecInfo info;
        ASSERT_TRUE(codec.BeginDecode(&source, &info)) << version;
        // BeginDecode hangs its GIF details on info.extra, and the fields set below steer the
        // following Decode. EndDecode clears the pointer, so gifInfo must not be used after it.
        auto* gifInfo = static_cast<GifCodecInfo*>(info.extra);
        ASSERT_NE(gifInfo, nullptr);
        if (std::strcmp(version, "87a") == 0) {
            // Under version 87a only the first of the file's two images is reported.
            EXPECT_EQ(gifInfo->frameCount, 1);
        } else {
            ASSERT_EQ(gifInfo->frameCount, 2);
            // The extension before the first image holds for the second too.
            EXPECT_EQ(gifInfo->frames[1].delay, 70);
            EXPECT_EQ(gifInfo->frames[1].hasTransparency, 1);
            EXPECT_EQ(gifInfo->frames[1].disposalMethod, 2);
            // Transparent index 2 is carried over from the first frame but looked up in the second
            // frame's own palette, where it is 7, 7, 7.
            EXPECT_EQ(Bytes(gifInfo->frames[1].transparentColour, gifInfo->frames[1].transparentColour + 3),
                      (Bytes{7, 7, 7}));
            // Frame 1 alone, by itself (not full screen), without alpha.
            gifInfo->frameIndex = 1;
            gifInfo->fullScreen = 0;
            gifInfo->alpha = 0;
            // Two pixels of three bytes, as alpha is off.
            Bytes out(6);
            vexel::kernel::IRWopsMem destination(out.data(), out.size());
            ASSERT_TRUE(codec.Decode(&destination, &info));
            EXPECT_EQ(out, (Bytes{6, 6, 6, 8, 8, 8}));
            // frameIndex counts from zero, so 2 is the first value out of range for two frames.
            gifInfo->frameIndex = 2;
            EXPECT_FALSE(codec.Decode(&destination, &info));
            EXPECT_EQ(log->count("[IGifCodec::Decode] Frame requested out of bounds: 2."), 1);
        }
        codec.EndDecode(&info);
        EXPECT_EQ(info.extra, nullptr);
    }
}

TEST_F(GifCodecTest, ParseResultsAndNavigation) {
    Frame f;
    f.width = 2;
    f.height = 2;
    f.indices = {0, 1, 2, 3};
    Bytes noTrailer = gif(2, 2, {f, f, f}, "89a", false);
    vexel::kernel::IRWopsMem source(noTrailer.data(), noTrailer.size());
    GifDecoder decoder(&source, true);
    // A missing trailer has its own result, and the three frames parsed before the end remain
    // usable.
    EXPECT_EQ(decoder.Parse(), GifDecoder::kNoTrailer);
    EXPECT_EQ(decoder.GetFrameCount(), 3);
    EXPECT_TRUE(decoder.IsAnimated());
    EXPECT_EQ(decoder.GetCurrentFrameNumber(), 1);
    EXPECT_TRUE(decoder.Previous());  // wraps to the last
    EXPECT_EQ(decoder.GetCurrentFrameNumber(), 3);
    // With false, Next does not wrap from the last frame to the first.
    EXPECT_FALSE(decoder.Next(false));
    // Seek's argument is not the number GetCurrentFrameNumber reports: 1 leads to frame number 2,
    // while 0 and 4 are refused with three frames.
    EXPECT_TRUE(decoder.Seek(1));
    EXPECT_EQ(decoder.GetCurrentFrameNumber(), 2);
    EXPECT_FALSE(decoder.Seek(0));
    EXPECT_FALSE(decoder.Seek(4));
    // -1 stands for a frame that had no graphic control extension.
    EXPECT_EQ(decoder.GetFrame(0)->disposal, -1);
    EXPECT_EQ(decoder.GetFrame(0)->delay, -1);

    // A long picture: the code size grows to 12 bits and the table fills,
    // after which codes keep coming without new definitions.
    Frame big;
    big.width = 100;
    big.height = 60;
    // One definition per code after the first fills the table at i = 4090 (6 + 4090 = 4096),
    // leaving 1909 codes to be read at 12 bits without new strings.
    for (int i = 0; i < 6000; ++i) big.indices.push_back(static_cast<uint8_t>((i * 7 + i / 13) & 3));
    BaseImage image;
    ASSERT_TRUE(decode(gif(100, 60, {big}), kCodecGif, image));
    for (int i = 0; i < 6000; i += 997) EXPECT_EQ(image.GetPixels()[i * 4 + 3], 255);
    // The last pixel is right only if the decoder kept in step with the code size through the
    // whole stream. Its index is (41993 + 461) & 3 = 2, green, which differs from the black
    // background.
    const uint8_t* p = image.GetPixels() + 5999 * 4;
    EXPECT_EQ(Bytes(p, p + 3), Bytes(&kPalette[3 * big.indices[5999]], &kPalette[3 * big.indices[5999]] + 3));
}

TEST_F(GifCodecTest, ImageMagickGradientMatchesItsOwnDecoding) {
    BaseImage image;
    ASSERT_TRUE(decode(readFixture("gradient.gif"), kCodecGif, image));
    EXPECT_EQ(pixelsOf(image), readFixture("gradient_gif.rgba"));
}

TEST_F(GifCodecTest, BadFilesAndEncoding) {
    Frame f;
    f.width = 2;
    f.height = 1;
    f.indices = {1, 2};
    Bytes good = gif(2, 1, {f});
    // The first code after the clear code names the code being defined.
    Bytes badCode = good;
    // Index of the minimum code size byte. The codes 4, 1, 2 and 5 take 12 bits, hence two data
    // bytes; the check below guards this arithmetic.
    const size_t data = good.size() - 1 - 5;  // min code size, length, 2 data bytes, terminator, trailer
    ASSERT_EQ(badCode[data], 2);
    // 0x34 is 0b00110100: the low three bits give 4, the next three 6, a code with no string yet.
    badCode[data + 2] = 0x34;  // codes 4 (clear), 6
    Bytes zeroWidth = gif(2, 1, {f});
    // Header 13, palette 12, then separator, left and top take 5, which leads to the first image's
    // width.
    put16(zeroWidth, 13 + 12 + 5, 0);
    Bytes noFrame = gif(2, 1, {});
    // Eight bytes end right after the screen width.
    Bytes truncatedHeader(good.begin(), good.begin() + 8);
    for (const Bytes* file : {&badCode, &zeroWidth, &noFrame, &truncatedHeader}) {
        log->lines.clear();
        BaseImage image;
        EXPECT_FALSE(decode(*file, kCodecGif, image));
        EXPECT_EQ(log->count("[IGifCodec::BeginDecode] Couldn't read GIF image."), 1);
    }
    // Image data that end early are accepted with what was decoded.
    Bytes cut(good.begin(), good.begin() + static_cast<long>(data) + 2);
    BaseImage image;
    // The cut keeps the length byte that promises two data bytes but neither of them, and decoding
    // still succeeds.
    EXPECT_TRUE(decode(cut, kCodecGif, image));

    IGifCodec codec;
    ImageCodecInfo info;
    // The codec only decodes; encoding is refused at the first step, here even without a stream.
    EXPECT_FALSE(codec.BeginEncode(nullptr, &info));
    EXPECT_EQ(log->count("[IGifCodec::BeginEncode] Not implemented."), 1);
}

}  // namespace
