/*
 * Decodes single-level DDS images into BGRA8888 and turns BGRA8888, RGB888 or L8 pixels into DDS
 * files. A decode starts with ParseFile, which points level_ at bytes in memory, or with
 * BeginDecode, which keeps the stream in source_; both check the header through parseHeader, and
 * Decode picks its path by which pointer is set. Accepted layouts then go through decodeLevel,
 * whose block formats share one template. An encode starts with BeginEncode, which fills pixels_,
 * and Encode writes them out and frees them. Both directions overwrite header_, width_ and
 * height_, so one object does one job at a time.
 */
#include "basic/image/DDSCodec.h"

#include <algorithm>
#include <cstring>

#include "basic/image/BaseImage.h"
#include "kernel/runtime/Log.h"

namespace vexel::basic {

using kernel::logInfo;

namespace {

// The kFlag bits belong to the header's flag word at offset 8 and the kPf bits to the pixel
// format's own flag word at offset 80, so kFlagCaps and kPfAlpha can share the value 1.
constexpr uint32_t kFlagCaps = 0x1;
constexpr uint32_t kFlagPixelFormat = 0x1000;
constexpr uint32_t kFlagMipmapCount = 0x20000;
constexpr uint32_t kPfAlpha = 0x1;
constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kPfPalette8 = 0x20;
constexpr uint32_t kPfRGB = 0x40;

// The top byte is widened first, since shifting a byte of 128 or more left by 24 would run into
// the sign bit of int.
uint32_t ddsLe32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t ddsLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// layout_ keeps one of these as an int32_t. Palette8 is told apart from None, but parseHeader
// refuses both and levelBytes gives 0 for both.
enum class Layout { None, DXT1, DXT3, DXT5, BGRA32, BGR24, ARGB1555, RGB565, Palette8 };

// Bit count and channel masks must match exactly: a 32-bit image with the red and blue masks
// swapped, or without the alpha flag, ends as None rather than being read with the wrong channels.
Layout selectLayout(const uint8_t* h) {
    const uint32_t flags = ddsLe32(h + 80);
    const uint32_t bits = ddsLe32(h + 88);
    const uint32_t r = ddsLe32(h + 92), g = ddsLe32(h + 96), b = ddsLe32(h + 100), a = ddsLe32(h + 104);
    if (flags & kPfFourCC) {
        if (std::memcmp(h + 84, "DXT1", 4) == 0) return Layout::DXT1;
        if (std::memcmp(h + 84, "DXT3", 4) == 0) return Layout::DXT3;
        if (std::memcmp(h + 84, "DXT5", 4) == 0) return Layout::DXT5;
    }
    const bool rgb = flags & kPfRGB, alpha = flags & kPfAlpha;
    if (rgb && alpha && bits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF && a == 0xFF000000u)
        return Layout::BGRA32;
    if (rgb && !alpha && bits == 24 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) return Layout::BGR24;
    if (rgb && alpha && bits == 16 && r == 0x7C00 && g == 0x3E0 && b == 0x1F && a == 0x8000) return Layout::ARGB1555;
    if (rgb && !alpha && bits == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F) return Layout::RGB565;
    if ((flags & kPfPalette8) && bits == 8) return Layout::Palette8;
    return Layout::None;
}

// Pixels are 32-bit values 0xAARRGGBB stored little-endian: bytes B, G, R, A.
void storePixel(uint8_t* p, uint32_t argb) { put32(p, argb); }

// The four colours of a colour block, 0xAARRGGBB. Endpoints keep the low
// bits of their channels zero (a 5-bit 31 is 248); the interpolated colours
// truncate, so 2/3 a + 1/3 b is (2a + b + 1) / 3 in whole numbers. The
// three-colour mode (only where allowed) makes the fourth entry transparent
// black.
inline void colourPalette(const uint8_t* block, bool allowThree, uint32_t palette[4]) {
    // Moves each 5- or 6-bit channel to the top of its byte: 0xF800 gives red 248, green 0 and
    // blue 0.
    const uint32_t c0 = ddsLe16(block), c1 = ddsLe16(block + 2);
    const uint32_t r0 = (c0 >> 8) & 0xF8, g0 = (c0 >> 3) & 0xFC, b0 = (c0 & 0x1F) << 3;
    const uint32_t r1 = (c1 >> 8) & 0xF8, g1 = (c1 >> 3) & 0xFC, b1 = (c1 & 0x1F) << 3;
    palette[0] = 0xFF000000u | r0 << 16 | g0 << 8 | b0;
    palette[1] = 0xFF000000u | r1 << 16 | g1 << 8 | b1;
    // The order of the packed endpoints is the mode switch of a DXT1 block: c0 above c1 means four
    // colours, otherwise three. DXT3 and DXT5 pass allowThree as false and get four in either
    // order.
    if (!allowThree || c1 < c0) {
        // With r0 = 248 and r1 = 0 the reds are 497 / 3 = 165 for entry 2 and 249 / 3 = 83 for
        // entry 3.
        palette[2] = 0xFF000000u | ((2 * r0 + r1 + 1) / 3) << 16 | ((2 * g0 + g1 + 1) / 3) << 8 | (2 * b0 + b1 + 1) / 3;
        palette[3] = 0xFF000000u | ((r0 + 2 * r1 + 1) / 3) << 16 | ((g0 + 2 * g1 + 1) / 3) << 8 | (b0 + 2 * b1 + 1) / 3;
    } else {
        palette[2] = 0xFF000000u | ((r0 + r1) / 2) << 16 | ((g0 + g1) / 2) << 8 | (b0 + b1) / 2;
        palette[3] = 0;
    }
}

// The eight alpha values of a DXT5 block.
inline void alphaPalette(uint32_t a0, uint32_t a1, uint32_t alphas[8]) {
    alphas[0] = a0;
    alphas[1] = a1;
    // Here too the endpoint order picks the mode: a0 above a1 gives six steps between them,
    // otherwise there are four steps plus a fixed 0 and 255.
    if (a1 < a0) {
        // Adding 3 before dividing by 7 rounds to the nearest value: for 255 and 0, entry 2 is (6
        // * 255 + 3) / 7 = 219.
        for (uint32_t i = 1; i < 7; ++i) alphas[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    } else {
        for (uint32_t i = 1; i < 5; ++i) alphas[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        alphas[6] = 0;
        alphas[7] = 255;
    }
}

// Decodes one block into a 4 x 4 tile of 0xAARRGGBB texels.
template <Layout kLayout>
inline void decodeBlock(const uint8_t* block, uint32_t tile[16]) {
    const uint8_t* colour = kLayout == Layout::DXT1 ? block : block + 8;
    uint32_t palette[4];
    colourPalette(colour, kLayout == Layout::DXT1, palette);
    // Two bits per texel, row by row from the low end: texel 5, in row 1 and column 1, sits in
    // bits 10 and 11.
    const uint32_t indices = ddsLe32(colour + 4);
    if constexpr (kLayout == Layout::DXT1) {
        for (uint32_t k = 0; k < 16; ++k) tile[k] = palette[(indices >> (2 * k)) & 3];
    } else if constexpr (kLayout == Layout::DXT3) {
        uint64_t bits = 0;
        std::memcpy(&bits, block, 8);  // little-endian machine: texel k in bits 4k..4k+3
        // The palette's alpha is cleared before the 4-bit alpha goes into the top half of the
        // byte. The low half stays zero, so 15 becomes 240.
        for (uint32_t k = 0; k < 16; ++k)
            tile[k] = (palette[(indices >> (2 * k)) & 3] & 0x00FFFFFFu) |
                      static_cast<uint32_t>((bits >> (4 * k)) & 0xF) << 28;
    } else {
        for (uint32_t k = 0; k < 16; ++k) tile[k] = palette[(indices >> (2 * k)) & 3];
        uint32_t alphas[8];
        alphaPalette(block[0], block[1], alphas);
        uint64_t bits = 0;
        // The six bytes after the endpoints hold sixteen 3-bit indices; texel 15 uses bits 45 to
        // 47. They are gathered into one value because an index can straddle two bytes.
        for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
        for (uint32_t k = 0; k < 16; ++k) tile[k] = (tile[k] & 0x00FFFFFFu) | alphas[(bits >> (3 * k)) & 7] << 24;
    }
}

// Decodes the blocks of a level into width x height pixels of 4 bytes.
// Blocks cover the image rounded up to whole blocks; texels outside the
// image are dropped. Every output byte is written.
template <Layout kLayout>
void decodeBlocksOf(const uint8_t* data, uint32_t width, uint32_t height, uint8_t* out) {
    constexpr size_t kBlockBytes = kLayout == Layout::DXT1 ? 8 : 16;
    const uint32_t blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    const size_t pitch = static_cast<size_t>(width) * 4;
    uint32_t tile[16];
    for (uint32_t by = 0; by < blocksY; ++by) {
        // The last block row may reach below the image: with height 10, block row 2 has 10 - 8 = 2
        // rows to keep.
        const uint32_t rows = std::min<uint32_t>(4, height - by * 4);
        uint8_t* rowStart = out + static_cast<size_t>(by) * 4 * pitch;
        const uint8_t* block = data + static_cast<size_t>(by) * blocksX * kBlockBytes;
        for (uint32_t bx = 0; bx < blocksX; ++bx, block += kBlockBytes) {
            decodeBlock<kLayout>(block, tile);
            const uint32_t columns = std::min<uint32_t>(4, width - bx * 4);
            uint8_t* o = rowStart + static_cast<size_t>(bx) * 16;
            // Edge blocks must copy less, because a full 16 bytes would spill into the next row,
            // or past the end of out on the last one.
            if (rows == 4 && columns == 4) {
                for (uint32_t i = 0; i < 4; ++i) std::memcpy(o + i * pitch, tile + 4 * i, 16);
            } else {
                for (uint32_t i = 0; i < rows; ++i) std::memcpy(o + i * pitch, tile + 4 * i, 4 * columns);
            }
        }
    }
}

// The bytes of one level of a layout, or 0 for a layout without pixels.
size_t levelBytes(Layout layout, uint32_t width, uint32_t height) {
    const size_t count = static_cast<size_t>(width) * height;
    // Partial blocks are stored whole: a 5 x 3 image has 2 x 1 blocks, 16 bytes as DXT1 and 32 as
    // DXT3.
    const size_t blocks = static_cast<size_t>((width + 3) / 4) * ((height + 3) / 4);
    switch (layout) {
        case Layout::DXT1: return blocks * 8;
        case Layout::DXT3: case Layout::DXT5: return blocks * 16;
        case Layout::BGRA32: return count * 4;
        case Layout::BGR24: return count * 3;
        case Layout::ARGB1555: case Layout::RGB565: return count * 2;
        default: return 0;
    }
}

// Converts a level of any accepted layout into BGRA8888.
void decodeLevel(Layout layout, const uint8_t* data, uint32_t width, uint32_t height, uint8_t* out) {
    // Works on any run of whole rows, which lets Decode pass a band instead of the whole level.
    // For the block layouts such a band must begin on a multiple of 4 rows.
    const size_t count = static_cast<size_t>(width) * height;
    switch (layout) {
        case Layout::DXT1: decodeBlocksOf<Layout::DXT1>(data, width, height, out); break;
        case Layout::DXT3: decodeBlocksOf<Layout::DXT3>(data, width, height, out); break;
        case Layout::DXT5: decodeBlocksOf<Layout::DXT5>(data, width, height, out); break;
        case Layout::BGRA32: std::memcpy(out, data, count * 4); break;
        case Layout::BGR24:
            for (size_t i = 0; i < count; ++i) {
                out[4 * i] = data[3 * i];
                out[4 * i + 1] = data[3 * i + 1];
                out[4 * i + 2] = data[3 * i + 2];
                out[4 * i + 3] = 255;
            }
            break;
        case Layout::RGB565:
            for (size_t i = 0; i < count; ++i) {
                const uint32_t c = ddsLe16(data + 2 * i);
                // Each mask keeps one channel and the shift lifts it to the top of its output
                // byte; white, 0xFFFF, comes out as 0xFFF8FCF8.
                storePixel(out + 4 * i, 0xFF000000u | (c & 0xF800) << 8 | (c & 0x7E0) << 5 | (c & 0x1F) << 3);
            }
            break;
        case Layout::ARGB1555:
            // Like 565: channels in the top bits of their bytes; the alpha bit
            // becomes 0 or 255.
            for (size_t i = 0; i < count; ++i) {
                const uint32_t c = ddsLe16(data + 2 * i);
                storePixel(out + 4 * i, ((c & 0x8000) ? 0xFF000000u : 0) | (c & 0x7C00) << 9 | (c & 0x3E0) << 6 |
                                            (c & 0x1F) << 3);
            }
            break;
        default: break;
    }
}

// Packs a grey level by dropping low bits: 200 gives 25, 50, 25, or 0xCE59. A brighter grey never
// packs to a smaller value, which CompressDXT1 relies on.
uint16_t grey565(uint32_t g) { return static_cast<uint16_t>((g >> 3) << 11 | (g >> 2) << 5 | (g >> 3)); }

}  // namespace

// Compares four characters, so fourCC needs no terminator. Another code leaves out untouched, and
// the caller must size both buffers for width and height.
void IDDSCodec::DecodeDXT(const char* fourCC, const uint8_t* blocks, uint32_t width, uint32_t height,
                          uint8_t* out) {
    if (std::memcmp(fourCC, "DXT1", 4) == 0) decodeBlocksOf<Layout::DXT1>(blocks, width, height, out);
    else if (std::memcmp(fourCC, "DXT3", 4) == 0) decodeBlocksOf<Layout::DXT3>(blocks, width, height, out);
    else if (std::memcmp(fourCC, "DXT5", 4) == 0) decodeBlocksOf<Layout::DXT5>(blocks, width, height, out);
}

// header_ is overwritten even when the header is then refused, and width_ and height_ may be;
// layout_ changes only on success.
bool IDDSCodec::parseHeader(const uint8_t* h) {
    std::memcpy(header_, h, 128);
    const uint32_t flags = ddsLe32(h + 8);
    // The size field counts the 124 bytes after the four-byte signature. Both flag bits must be
    // set, hence the comparison with the whole mask instead of a test for non-zero.
    if (std::memcmp(h, "DDS ", 4) != 0 || ddsLe32(h + 4) != 124 || (flags & (kFlagPixelFormat | kFlagCaps)) !=
                                                                      (kFlagPixelFormat | kFlagCaps))
        return false;
    width_ = ddsLe32(h + 16);
    height_ = ddsLe32(h + 12);
    const Layout layout = selectLayout(h);
    if (layout == Layout::None || layout == Layout::Palette8) return false;
    const uint32_t levels = (flags & kFlagMipmapCount) ? ddsLe32(h + 28) : 1;
    // A count of 0 names no level at all; 2 or more are not single-level.
    if (levels != 1) return false;
    if (!IsImageSizeAllowed(width_, height_, 4)) return false;
    layout_ = static_cast<int32_t>(layout);
    return true;
}

bool IDDSCodec::ParseFile(MemoryCursor& cursor) {
    // Cleared first so that a failed parse cannot leave Decode working from an earlier file's
    // bytes.
    level_ = nullptr;
    const uint8_t* h = cursor.take(128);
    if (!h || !parseHeader(h)) return false;
    // The level's bytes must all be in the file before anything is decoded.
    const uint8_t* data = cursor.take(levelBytes(static_cast<Layout>(layout_), width_, height_));
    if (!data) return false;
    // A borrowed pointer: the cursor's memory has to stay alive and unchanged until Decode is
    // done.
    level_ = data;
    return true;
}

bool IDDSCodec::BeginDecode(IRWops* source, ImageCodecInfo* info) {
    if (!source || !info) return false;
    source_ = nullptr;
    level_ = nullptr;
    // Zeroed so that info reports 0 x 0, not the previous image, when the header cannot be read.
    width_ = height_ = 0;
    // Only the header is read here; Decode reads the level a band of rows
    // at a time straight from the source, so the file is never copied
    // whole. Every byte of the level must be in the file first.
    bool parsed = false;
    uint8_t h[128];
    const int64_t size = source->Seek(0, 2);
    // The order of the tests matters: the size is known to be at least 128 before the subtraction
    // below, so its cast to unsigned cannot wrap. Extra bytes after the level are accepted.
    if (size >= 128 && source->Seek(0, 0) == 0 && source->Read(h, 1, 128) == 128 && parseHeader(h))
        parsed = static_cast<uint64_t>(size - 128) >= levelBytes(static_cast<Layout>(layout_), width_, height_);
    info->type = kCodecDds;
    info->width = static_cast<int32_t>(width_);
    info->height = static_cast<int32_t>(height_);
    info->format = BGRA8888;
    info->size = width_ * height_ * 4;
    info->extra = nullptr;
    // Set just for a good header, so Decode refuses to run after a failed call. The stream is not
    // owned and must stay open until Decode returns.
    if (parsed) source_ = source;
    return parsed;
}

bool IDDSCodec::Decode(IRWops* destination, ImageCodecInfo*) {
    if (!destination || (!level_ && !source_)) return false;
    const Layout layout = static_cast<Layout>(layout_);
    DecodeOutput out(destination, static_cast<size_t>(width_) * height_ * 4);
    if (!out.data()) return false;
    if (level_) {
        decodeLevel(layout, level_, width_, height_, out.data());
        return out.Commit();
    }
    // Bands of 64 rows (16 block rows): a small block stays in the cache.
    constexpr uint32_t kBand = 64;
    // The first band is the largest, so one buffer serves them all.
    const size_t bandBytes = levelBytes(layout, width_, std::min(kBand, height_));
    std::unique_ptr<uint8_t[]> band(new (std::nothrow) uint8_t[bandBytes]);
    if (!band || source_->Seek(128, 0) != 128) return false;
    // The step is a multiple of 4, so no block is split between two bands. Height 100 makes bands
    // of 64 and 36 rows, the second holding 9 block rows and landing at output row 64.
    for (uint32_t y = 0; y < height_; y += kBand) {
        const uint32_t rows = std::min(kBand, height_ - y);
        const size_t bytes = levelBytes(layout, width_, rows);
        if (source_->Read(band.get(), 1, bytes) != bytes) return false;
        decodeLevel(layout, band.get(), width_, rows, out.data() + static_cast<size_t>(y) * width_ * 4);
    }
    return out.Commit();
}

void IDDSCodec::EndDecode(ImageCodecInfo*) {
    source_ = nullptr;
    level_ = nullptr;
}

bool IDDSCodec::BeginEncode(IRWops* source, ImageCodecInfo* info) {
    if (!source || !info) return false;
    width_ = static_cast<uint32_t>(info->width);
    height_ = static_cast<uint32_t>(info->height);
    encodeFormat_ = info->format;
    if (!IsImageSizeAllowed(info->width, info->height, 4)) return false;
    const size_t count = static_cast<size_t>(width_) * height_;
    switch (encodeFormat_) {
        // A source shorter than the record says is refused rather than
        // written out padded with zeros.
        case BGRA8888:
            pixels_.resize(count * 4);
            return source->Read(pixels_.data(), 1, pixels_.size()) == pixels_.size();
        case RGB888: {
            std::vector<uint8_t> rgb(count * 3);
            if (source->Read(rgb.data(), 1, rgb.size()) != rgb.size()) return false;
            pixels_.resize(count * 4);
            // Widened with the first source byte as red, so the bytes in pixels_ run B, G, R, A
            // and WriteFile has just the fourth to drop.
            for (size_t i = 0; i < count; ++i)
                storePixel(pixels_.data() + 4 * i,
                           0xFF000000u | rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
            return true;
        }
        case L8:
            pixels_.resize(count);
            return source->Read(pixels_.data(), 1, pixels_.size()) == pixels_.size();
        default: return false;
    }
}

std::vector<uint8_t> IDDSCodec::CompressDXT1(const uint8_t* lum, uint32_t width, uint32_t height) {
    const uint32_t blocksX = width / 4, blocksY = height / 4;
    std::vector<uint8_t> out(static_cast<size_t>(blocksX) * blocksY * 8);
    uint8_t* o = out.data();
    for (uint32_t by = 0; by < blocksY; ++by) {
        for (uint32_t bx = 0; bx < blocksX; ++bx, o += 8) {
            uint32_t values[16];
            uint32_t lo = 255, hi = 0;
            for (uint32_t k = 0; k < 16; ++k) {
                values[k] = lum[static_cast<size_t>(by * 4 + k / 4) * width + bx * 4 + k % 4];
                lo = std::min(lo, values[k]);
                hi = std::max(hi, values[k]);
            }
            const int t1 = static_cast<int>(0.833 * lo + 0.167 * hi);
            const int t2 = static_cast<int>(0.5 * lo + 0.5 * hi);
            const int t3 = static_cast<int>(0.167 * lo + 0.883 * hi);
            uint16_t c0 = grey565(hi), c1 = grey565(lo);
            // Happens only when both pack to the same value, as in a flat block. Forcing them one
            // apart keeps the four-colour mode, where index 3 is not transparent: a flat 200 gives
            // 0xCE59 and 0xCE58, flat black gives 1 and 0.
            if (c1 >= c0) {
                if (c0 != 0)
                    c1 = static_cast<uint16_t>(c0 - 1);
                else
                    c0 = 1;
            }
            uint32_t indices = 0;
            for (uint32_t k = 0; k < 16; ++k) {
                const int v = static_cast<int>(values[k]);
                // Indices do not follow brightness: 1 is the dark endpoint, 3 the entry nearer to
                // it, 2 the entry nearer to the bright endpoint and 0 that endpoint. With lo = 0
                // and hi = 240, t1 is 40 and t2 is 120, so 100 takes index 3.
                const uint32_t index = v < t1 ? 1 : v < t2 ? 3 : v < t3 ? 2 : 0;
                indices |= index << (2 * k);
            }
            put16(o, c0);
            put16(o + 2, c1);
            put32(o + 4, indices);
        }
    }
    return out;
}

bool IDDSCodec::WriteFile(IRWops* destination) {
    uint8_t* h = header_;
    std::memset(h, 0, 128);
    std::memcpy(h, "DDS ", 4);
    put32(h + 4, 124);
    // Contains kFlagCaps and kFlagPixelFormat, which parseHeader demands, and leaves out
    // kFlagMipmapCount, so the file reads back as one level.
    put32(h + 8, 0x1007);
    put32(h + 12, height_);
    put32(h + 16, width_);
    put32(h + 76, 32);
    put32(h + 108, 0x1000);
    if (encodeFormat_ == BGRA8888) {
        put32(h + 80, 0x41);
        put32(h + 88, 32);
        put32(h + 92, 0xFF0000);
        put32(h + 96, 0xFF00);
        put32(h + 100, 0xFF);
        put32(h + 104, 0xFF000000u);
    } else if (encodeFormat_ == RGB888) {
        put32(h + 80, 0x40);
        put32(h + 88, 24);
        put32(h + 92, 0xFF0000);
        put32(h + 96, 0xFF00);
        put32(h + 100, 0xFF);
    } else {
        put32(h + 80, kPfFourCC);
        std::memcpy(h + 84, "DXT1", 4);
    }
    if (destination->Write(h, 1, 128) != 128) return false;
    if (encodeFormat_ == BGRA8888) return destination->Write(pixels_.data(), 1, pixels_.size()) == pixels_.size();
    if (encodeFormat_ == RGB888) {
        std::vector<uint8_t> rgb(pixels_.size() / 4 * 3);
        for (size_t i = 0, n = pixels_.size() / 4; i < n; ++i) std::memcpy(&rgb[3 * i], &pixels_[4 * i], 3);
        return destination->Write(rgb.data(), 1, rgb.size()) == rgb.size();
    }
    const std::vector<uint8_t> blocks = CompressDXT1(pixels_.data(), width_, height_);
    return destination->Write(blocks.data(), 1, blocks.size()) == blocks.size();
}

bool IDDSCodec::Encode(IRWops* destination, ImageCodecInfo*) {
    if (!destination || pixels_.empty()) return false;
    const bool written = WriteFile(destination);
    // Swapping with an empty vector releases the memory, which clear() need not do. It happens
    // after a failed write too, so another Encode needs a new BeginEncode.
    std::vector<uint8_t>().swap(pixels_);
    return written;
}

void IDDSCodec::EndEncode(ImageCodecInfo*) {}

bool IDDSCodec::CheckType(IRWops* source) {
    if (!source) {
        logInfo("[IDDS:CheckType] Invalid arguments: 0x%08X.\n", 0u);
        return false;
    }
    if (source->Seek(0, 2) <= 0) {
        logInfo("[IDDS::CheckType] Couldn't get file size.\n");
        return false;
    }
    uint8_t head[8] = {};
    source->Seek(0, 0);
    // Eight bytes must be present though four are compared. The rest of the header is not looked
    // at, so parseHeader may still refuse a file accepted here.
    if (source->Read(head, 1, 8) != 8) {
        logInfo("[IDDS::CheckType] Couldn't read image header.\n");
        return false;
    }
    return std::memcmp(head, "DDS ", 4) == 0;
}

}  // namespace vexel::basic
