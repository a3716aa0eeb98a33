#include "glrender/gl/DDSLayout.h"

#include <algorithm>

namespace vexel::glrender {

namespace {

uint32_t readLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint32_t kHeaderBytes = 128;
constexpr uint32_t kFourCCFlag = 0x4, kRGBFlag = 0x40, kAlphaPixelsFlag = 0x1;
constexpr uint32_t kMipMapCountFlag = 0x20000;

// The supported pixel formats: the three DXT codes, then RGB rows by
// their bit count and masks.
bool pixelFormat(const uint8_t* header, DDSLayout& out) {
    const uint32_t flags = readLE32(header + 80), fourCC = readLE32(header + 84), bits = readLE32(header + 88);
    const uint32_t r = readLE32(header + 92), g = readLE32(header + 96), b = readLE32(header + 100),
                   a = readLE32(header + 104);
    if (flags & kFourCCFlag) {
        const uint32_t dxt[3] = {0x31545844u, 0x33545844u, 0x35545844u};  // "DXT1", "DXT3", "DXT5"
        const uint32_t internal[3] = {0x83F1, 0x83F2, 0x83F3};
        for (int i = 0; i < 3; ++i) {
            if (fourCC != dxt[i]) continue;
            out.compressed = true;
            out.bytesPerUnit = i == 0 ? 8 : 16;
            out.internalFormat = internal[i];
            return true;
        }
    }
    if (!(flags & kRGBFlag)) return false;
    const bool alpha = (flags & kAlphaPixelsFlag) != 0;
    struct Row {
        bool alpha;
        uint32_t bits, r, g, b, a, bytes, internal, format, type;
    };
    // 16-bit rows are little-endian words read as their masks say: alpha
    // in the top bit for 1-5-5-5, red in the top five bits for 5-6-5.
    static constexpr Row kRows[] = {
        {true, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 4, 0x8058 /* RGBA8 */, 0x80E1 /* BGRA */, 0x1401},
        {false, 24, 0xFF0000, 0xFF00, 0xFF, 0, 3, 0x84ED /* compressed RGB */, 0x80E0 /* BGR */, 0x1401},
        {true, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 2, 0x8057 /* RGB5_A1 */, 0x80E1, 0x8366 /* 1_5_5_5_REV */},
        {false, 16, 0xF800, 0x7E0, 0x1F, 0, 2, 0x8050 /* RGB5 */, 0x1907 /* RGB */, 0x8363 /* 5_6_5 */},
    };
    for (const Row& row : kRows) {
        if (row.alpha != alpha || row.bits != bits || row.r != r || row.g != g || row.b != b) continue;
        if (row.alpha && row.a != a) continue;
        out.compressed = false;
        out.bytesPerUnit = row.bytes;
        out.internalFormat = row.internal;
        out.format = row.format;
        out.type = row.type;
        return true;
    }
    return false;
}

}  // namespace

DDSLayout::Result ParseDDSLayout(const void* data, uint32_t size, uint32_t maxSide, DDSLayout& out) {
    out = DDSLayout{};
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size < kHeaderBytes || readLE32(bytes) != 0x20534444u || readLE32(bytes + 4) != 124 ||
        (readLE32(bytes + 8) & 0x1001u) != 0x1001u) {
        return DDSLayout::kBadHeader;
    }
    if (!pixelFormat(bytes, out)) return DDSLayout::kUnsupportedFormat;
    out.width = readLE32(bytes + 16);
    out.height = readLE32(bytes + 12);
    if (out.width == 0 || out.height == 0 || out.width > maxSide || out.height > maxSide) return DDSLayout::kBadHeader;
    uint32_t count = (readLE32(bytes + 8) & kMipMapCountFlag) ? readLE32(bytes + 28) : 1;
    if (count == 0) count = 1;
    if (count > 32) return DDSLayout::kBadHeader;
    uint64_t offset = kHeaderBytes;
    uint32_t w = out.width, h = out.height;
    for (uint32_t i = 0; i < count; ++i) {
        // Compressed levels are stored in whole 4x4 blocks: a side that is
        // not a multiple of 4 still takes a full block at its end.
        const uint64_t n = out.compressed ? uint64_t(out.bytesPerUnit) * ((uint64_t(w) + 3) / 4) * ((uint64_t(h) + 3) / 4)
                                          : uint64_t(w) * h * out.bytesPerUnit;
        if (offset + n > size) return DDSLayout::kBadHeader;
        out.levels.push_back({w, h, uint32_t(offset), uint32_t(n)});
        offset += n;
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
    }
    return DDSLayout::kOk;
}

}  // namespace vexel::glrender
