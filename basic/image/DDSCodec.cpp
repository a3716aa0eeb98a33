#include "basic/image/DDSCodec.h"

#include <algorithm>
#include <cstring>

#include "basic/image/BaseImage.h"
#include "kernel/Log.h"

namespace vexel::basic {

using kernel::logInfo;

namespace {

constexpr uint32_t kFlagCaps = 0x1;
constexpr uint32_t kFlagPixelFormat = 0x1000;
constexpr uint32_t kFlagMipmapCount = 0x20000;
constexpr uint32_t kPfAlpha = 0x1;
constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kPfPalette8 = 0x20;
constexpr uint32_t kPfRGB = 0x40;

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

enum class Layout { None, DXT1, DXT3, DXT5, BGRA32, BGR24, ARGB1555, RGB565, Palette8 };

Layout selectLayout(const uint8_t* h) {
    const uint32_t flags = le32(h + 80);
    const uint32_t bits = le32(h + 88);
    const uint32_t r = le32(h + 92), g = le32(h + 96), b = le32(h + 100), a = le32(h + 104);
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

uint32_t expand565(uint16_t c) {
    const uint32_t red = (c >> 8) & 0xF8, green = (c >> 3) & 0xFC, blue = (c & 0x1F) << 3;
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

void split565(uint16_t c, float rgb[3]) {
    rgb[0] = static_cast<float>((c >> 8) & 0xF8);
    rgb[1] = static_cast<float>((c >> 3) & 0xFC);
    rgb[2] = static_cast<float>((c & 0x1F) << 3);
}

uint32_t packRGB(float r, float g, float b) {
    return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

// The four colours of a colour block; three-colour mode only where allowed.
void colourPalette(const uint8_t* block, bool allowThree, uint32_t palette[4]) {
    const uint16_t c0 = le16(block), c1 = le16(block + 2);
    float a[3], b[3];
    split565(c0, a);
    split565(c1, b);
    palette[0] = expand565(c0);
    palette[1] = expand565(c1);
    if (!allowThree || c1 < c0) {
        palette[2] = packRGB((2 * a[0] + b[0] + 1) / 3, (2 * a[1] + b[1] + 1) / 3, (2 * a[2] + b[2] + 1) / 3);
        palette[3] = packRGB((a[0] + 2 * b[0] + 1) / 3, (a[1] + 2 * b[1] + 1) / 3, (a[2] + 2 * b[2] + 1) / 3);
    } else {
        palette[2] = packRGB((a[0] + b[0]) * 0.5f, (a[1] + b[1]) * 0.5f, (a[2] + b[2]) * 0.5f);
        palette[3] = 0;
    }
}

// Decodes the blocks of a level into width x height pixels. Blocks cover
// the image rounded up to whole blocks; texels outside the image are dropped.
void decodeBlocks(Layout layout, const uint8_t* data, uint32_t width, uint32_t height, uint8_t* out) {
    const uint32_t blocksX = std::max<uint32_t>(1, (width + 3) / 4);
    const uint32_t blocksY = std::max<uint32_t>(1, (height + 3) / 4);
    const size_t blockBytes = layout == Layout::DXT1 ? 8 : 16;
    for (uint32_t by = 0; by < blocksY; ++by) {
        for (uint32_t bx = 0; bx < blocksX; ++bx) {
            const uint8_t* block = data + (static_cast<size_t>(by) * blocksX + bx) * blockBytes;
            const uint8_t* colour = layout == Layout::DXT1 ? block : block + 8;
            uint32_t palette[4];
            colourPalette(colour, layout == Layout::DXT1, palette);
            uint8_t alphas[8] = {};
            uint64_t alphaBits = 0;
            if (layout == Layout::DXT5) {
                const uint32_t a0 = block[0], a1 = block[1];
                alphas[0] = static_cast<uint8_t>(a0);
                alphas[1] = static_cast<uint8_t>(a1);
                if (a1 < a0) {
                    for (uint32_t i = 1; i < 7; ++i) alphas[i + 1] = static_cast<uint8_t>(((7 - i) * a0 + i * a1 + 3) / 7);
                } else {
                    for (uint32_t i = 1; i < 5; ++i) alphas[i + 1] = static_cast<uint8_t>(((5 - i) * a0 + i * a1 + 2) / 5);
                    alphas[6] = 0;
                    alphas[7] = 255;
                }
                for (int i = 0; i < 6; ++i) alphaBits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
            }
            for (uint32_t i = 0; i < 4; ++i) {
                const uint32_t y = by * 4 + i;
                if (y >= height) break;
                for (uint32_t j = 0; j < 4; ++j) {
                    const uint32_t x = bx * 4 + j;
                    if (x >= width) break;
                    uint32_t pixel = palette[(colour[4 + i] >> (2 * j)) & 3];
                    if (layout == Layout::DXT3) {
                        const uint32_t a4 = (le16(block + 2 * i) >> (4 * j)) & 0xF;
                        pixel = (pixel & 0x00FFFFFFu) | (a4 << 4) << 24;
                    } else if (layout == Layout::DXT5) {
                        const uint32_t index = static_cast<uint32_t>(alphaBits >> (3 * (4 * i + j))) & 7;
                        pixel = (pixel & 0x00FFFFFFu) | static_cast<uint32_t>(alphas[index]) << 24;
                    }
                    storePixel(out + (static_cast<size_t>(y) * width + x) * 4, pixel);
                }
            }
        }
    }
}

uint16_t grey565(uint32_t g) { return static_cast<uint16_t>((g >> 3) << 11 | (g >> 2) << 5 | (g >> 3)); }

}  // namespace

bool IDDSCodec::ParseFile(MemoryCursor& cursor) {
    const uint8_t* h = cursor.take(128);
    if (!h) return false;
    std::memcpy(header_, h, 128);
    const uint32_t flags = le32(h + 8);
    if (std::memcmp(h, "DDS ", 4) != 0 || le32(h + 4) != 124 || (flags & (kFlagPixelFormat | kFlagCaps)) !=
                                                                      (kFlagPixelFormat | kFlagCaps))
        return false;
    width_ = le32(h + 16);
    height_ = le32(h + 12);
    const Layout layout = selectLayout(h);
    if (layout == Layout::None || layout == Layout::Palette8) return false;
    const uint32_t levels = (flags & kFlagMipmapCount) ? le32(h + 28) : 1;
    // A count of 0 names no level at all; 2 or more are not single-level.
    if (levels != 1) return false;
    if (!IsImageSizeAllowed(width_, height_, 4)) return false;
    const size_t count = static_cast<size_t>(width_) * height_;
    if (layout == Layout::DXT1 || layout == Layout::DXT3 || layout == Layout::DXT5) {
        const size_t blocks = static_cast<size_t>(std::max<uint32_t>(1, (width_ + 3) / 4)) *
                              std::max<uint32_t>(1, (height_ + 3) / 4);
        const uint8_t* data = cursor.take(blocks * (layout == Layout::DXT1 ? 8 : 16));
        if (!data) return false;
        pixels_.assign(count * 4, 0);
        decodeBlocks(layout, data, width_, height_, pixels_.data());
        return true;
    }
    const uint32_t bytes = layout == Layout::BGRA32 ? 4 : layout == Layout::BGR24 ? 3 : 2;
    const uint8_t* data = cursor.take(count * bytes);
    if (!data) return false;
    pixels_.assign(count * 4, 0);
    uint8_t* out = pixels_.data();
    switch (layout) {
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
                const uint32_t c = le16(data + 2 * i);
                storePixel(out + 4 * i, 0xFF000000u | (c & 0xF800) << 8 | (c & 0x7E0) << 5 | (c & 0x1F) << 3);
            }
            break;
        case Layout::ARGB1555:
            // Like 565: channels in the top bits of their bytes; the alpha bit
            // becomes 0 or 255.
            for (size_t i = 0; i < count; ++i) {
                const uint32_t c = le16(data + 2 * i);
                storePixel(out + 4 * i, ((c & 0x8000) ? 0xFF000000u : 0) | (c & 0x7C00) << 9 | (c & 0x3E0) << 6 |
                                            (c & 0x1F) << 3);
            }
            break;
        default: return false;
    }
    return true;
}

bool IDDSCodec::BeginDecode(IRWops* source, ImageCodecInfo* info) {
    if (!source || !info) return false;
    pixels_.clear();
    width_ = height_ = 0;
    bool parsed = false;
    const int64_t size = source->Seek(0, 2);
    if (size > 0 && static_cast<uint64_t>(size) <= kMaxImageBytes * 2 && source->Seek(0, 0) == 0) {
        std::vector<uint8_t> file(static_cast<size_t>(size));
        if (source->Read(file.data(), 1, file.size()) == file.size()) {
            MemoryCursor cursor{file.data(), 0, file.size()};
            parsed = ParseFile(cursor);
        }
    }
    info->type = kCodecDds;
    info->width = static_cast<int32_t>(width_);
    info->height = static_cast<int32_t>(height_);
    info->format = BGRA8888;
    info->size = width_ * height_ * 4;
    info->extra = nullptr;
    if (!parsed) pixels_.clear();
    return parsed;
}

bool IDDSCodec::Decode(IRWops* destination, ImageCodecInfo*) {
    if (!destination || pixels_.empty()) return false;
    destination->Write(pixels_.data(), 1, pixels_.size());
    return true;
}

void IDDSCodec::EndDecode(ImageCodecInfo*) { std::vector<uint8_t>().swap(pixels_); }

bool IDDSCodec::BeginEncode(IRWops* source, ImageCodecInfo* info) {
    if (!source || !info) return false;
    width_ = static_cast<uint32_t>(info->width);
    height_ = static_cast<uint32_t>(info->height);
    encodeFormat_ = info->format;
    if (!IsImageSizeAllowed(info->width, info->height, 4)) return false;
    const size_t count = static_cast<size_t>(width_) * height_;
    switch (encodeFormat_) {
        case BGRA8888:
            pixels_.assign(count * 4, 0);
            source->Read(pixels_.data(), 1, pixels_.size());
            return true;
        case RGB888:
            pixels_.assign(count * 4, 0);
            for (size_t i = 0; i < count; ++i) {
                uint8_t rgb[3] = {};
                source->Read(rgb, 3, 1);
                storePixel(pixels_.data() + 4 * i, 0xFF000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
            }
            return true;
        case L8:
            pixels_.assign(count, 0);
            source->Read(pixels_.data(), 1, pixels_.size());
            return true;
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
            if (c1 >= c0) {
                if (c0 != 0)
                    c1 = static_cast<uint16_t>(c0 - 1);
                else
                    c0 = 1;
            }
            uint32_t indices = 0;
            for (uint32_t k = 0; k < 16; ++k) {
                const int v = static_cast<int>(values[k]);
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

void IDDSCodec::WriteFile(IRWops* destination) {
    uint8_t* h = header_;
    std::memset(h, 0, 128);
    std::memcpy(h, "DDS ", 4);
    put32(h + 4, 124);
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
    destination->Write(h, 1, 128);
    if (encodeFormat_ == BGRA8888) {
        destination->Write(pixels_.data(), 1, pixels_.size());
    } else if (encodeFormat_ == RGB888) {
        std::vector<uint8_t> rgb(pixels_.size() / 4 * 3);
        for (size_t i = 0, n = pixels_.size() / 4; i < n; ++i) std::memcpy(&rgb[3 * i], &pixels_[4 * i], 3);
        destination->Write(rgb.data(), 1, rgb.size());
    } else {
        const std::vector<uint8_t> blocks = CompressDXT1(pixels_.data(), width_, height_);
        destination->Write(blocks.data(), 1, blocks.size());
    }
}

bool IDDSCodec::Encode(IRWops* destination, ImageCodecInfo*) {
    if (!destination || pixels_.empty()) return false;
    WriteFile(destination);
    std::vector<uint8_t>().swap(pixels_);
    return true;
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
    if (source->Read(head, 1, 8) != 8) {
        logInfo("[IDDS::CheckType] Couldn't read image header.\n");
        return false;
    }
    return std::memcmp(head, "DDS ", 4) == 0;
}

}  // namespace vexel::basic
