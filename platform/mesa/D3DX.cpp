// The D3DX texture and image functions of the layer: DDS files (read with
// every size checked against the bytes present, written for any level
// chain), texture creation, and the DXT decoder the layer falls back to
// when the GL offers no S3TC.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/mesa/D3D9Internal.h"

namespace platform {

bool isDXTFormat(D3DFORMAT format) {
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

// Gives the bytes of one pixel for formats stored pixel by pixel. Block-compressed and unlisted
// formats give 0, and that 0 travels through D3D9RowBytes and D3D9LevelBytes, so a caller can spot
// a format without a size by testing the result.
uint32_t storedPixelBytes(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8:
        case D3DFMT_R32F: return 4;
        case D3DFMT_R8G8B8: return 3;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A8L8:
        case D3DFMT_L16: return 2;
        case D3DFMT_A8:
        case D3DFMT_L8: return 1;
        case D3DFMT_A16B16G16R16: return 8;
        default: return 0;
    }
}

// DXT rows are rows of 4x4 blocks, so the width is rounded up to whole blocks: a DXT1 width of 5
// gives (5 + 3) / 4 = 2 blocks, or 16 bytes. The floor of one block covers the smallest levels.
// The result is the tightly packed size, not the pitch of a locked surface.
uint32_t D3D9RowBytes(D3DFORMAT format, uint32_t width) {
    if (format == D3DFMT_DXT1) return std::max(1u, (width + 3) / 4) * 8;
    if (format == D3DFMT_DXT3 || format == D3DFMT_DXT5) return std::max(1u, (width + 3) / 4) * 16;
    return width * storedPixelBytes(format);
}

// Multiplies the packed row size by the row count, which is block rows for DXT. An 8x8 DXT1 level
// is 2 rows of 16 bytes, 32 in all.
uint32_t D3D9LevelBytes(D3DFORMAT format, uint32_t width, uint32_t height) {
    const uint64_t rows = isDXTFormat(format) ? std::max(1u, (height + 3) / 4) : height;
    const uint64_t bytes = uint64_t(D3D9RowBytes(format, width)) * rows;
    // The product is formed in 64 bits so that it cannot wrap before this test. A size above the
    // signed 32-bit range comes back as 0, the same answer as for a format without a size, so
    // callers need only one check.
    return bytes > 0x7FFFFFFF ? 0 : uint32_t(bytes);
}

// ---------------------------------------------------------------- DXT decoding


namespace {

uint16_t read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

constexpr float kScale5 = 8.22580623626709f;  // 255 / 31
constexpr float kScale6 = 4.047618865966797f;  // 255 / 63

// Adding a half before the floor rounds to nearest. For the 5-bit value 16, 16 * 8.2258 is about
// 131.6, which becomes 132; the largest inputs, 31 and 63, both land on 255.
uint8_t scaled(float value, float scale) { return uint8_t(std::floor(value * scale + 0.5f)); }

// Channel values of the palette entries by end-point pair, computed once
// with the float arithmetic above: [0] the end point itself, then the
// two-thirds mix (2 x0 + x1) / 3 and the half mix (x0 + x1) / 2.
struct PaletteTables {
    uint8_t end5[32], end6[64];
    uint8_t third5[32][32], third6[64][64], half5[32][32], half6[64][64];
    PaletteTables() {
        for (int a = 0; a < 64; ++a) {
            if (a < 32) end5[a] = scaled(float(a), kScale5);
            end6[a] = scaled(float(a), kScale6);
            for (int b = 0; b < 64; ++b) {
                if (a < 32 && b < 32) {
                    // The mix is made on the raw 5-bit or 6-bit values and rounded once after
                    // scaling, not on end points already widened to 8 bits. With a = 31 and b = 0,
                    // 62 / 3 * 8.2258 gives 170. The first index carries the double weight, so
                    // swapping the indices gives the other third.
                    third5[a][b] = scaled((2 * float(a) + float(b)) / 3, kScale5);
                    half5[a][b] = scaled((float(a) + float(b)) / 2, kScale5);
                }
                third6[a][b] = scaled((2 * float(a) + float(b)) / 3, kScale6);
                half6[a][b] = scaled((float(a) + float(b)) / 2, kScale6);
            }
        }
    }
};
const PaletteTables& tables() {
    // A function-local static is built on the first call, and C++ makes that initialisation happen
    // once even when several threads arrive together. Afterwards the tables are only read.
    static const PaletteTables t;
    return t;
}

// Blue sits in the low byte and alpha, always full here, in the high byte. This is the A8R8G8B8
// value layout; decodeBlocks replaces the alpha for DXT3 and DXT5.
uint32_t pack(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | 0xFF000000u; }

// The four palette colours of a colour block as work pixels.
void colorPalette(const uint8_t* block, bool allowThreeColor, uint32_t out[4]) {
    const PaletteTables& t = tables();
    // Both end points are little-endian 5-6-5 values, red in the top bits. They are also compared
    // as whole numbers below, so their order in the block carries information beyond the two
    // colours.
    const uint16_t c0 = read16(block), c1 = read16(block + 2);
    const int r0 = c0 >> 11, g0 = c0 >> 5 & 63, b0 = c0 & 31;
    const int r1 = c1 >> 11, g1 = c1 >> 5 & 63, b1 = c1 & 31;
    out[0] = pack(t.end5[r0], t.end6[g0], t.end5[b0]);
    out[1] = pack(t.end5[r1], t.end6[g1], t.end5[b1]);
    // The first end point being larger selects four opaque colours. Otherwise a DXT1 block has
    // three colours, and index 3 means transparent black. DXT3 and DXT5 pass allowThreeColor as
    // false, because their alpha is stored separately and their colour blocks always use the
    // four-colour form.
    if (c0 > c1 || !allowThreeColor) {
        out[2] = pack(t.third5[r0][r1], t.third6[g0][g1], t.third5[b0][b1]);
        // Reversed indices move the double weight to the second end point, giving (x0 + 2 x1) / 3
        // from the same table.
        out[3] = pack(t.third5[r1][r0], t.third6[g1][g0], t.third5[b1][b0]);
    } else {
        out[2] = pack(t.half5[r0][r1], t.half6[g0][g1], t.half5[b0][b1]);
        out[3] = 0;
    }
}

// Expands the two alpha end points of a DXT5 block into the eight values its 3-bit indices select.
// As with the colours, the order of the end points picks the mode.
void alphaPalette(uint8_t a0, uint8_t a1, uint8_t out[8]) {
    out[0] = a0;
    out[1] = a1;
    if (a0 > a1) {
        // Six steps lie between the end points, and the added 3 rounds the division by 7 to
        // nearest. For 255 and 0 the first step is (6 * 255 + 3) / 7 = 219 and the last is (255 +
        // 3) / 7 = 36.
        for (int i = 1; i <= 6; ++i) out[1 + i] = uint8_t(((7 - i) * a0 + i * a1 + 3) / 7);
    } else {
        // With a0 not above a1, equal values included, only four steps are mixed and the last two
        // entries are fixed at 0 and 255. For 0 and 255 the first step is (255 + 2) / 5 = 51.
        for (int i = 1; i <= 4; ++i) out[1 + i] = uint8_t(((5 - i) * a0 + i * a1 + 2) / 5);
        out[6] = 0;
        out[7] = 255;
    }
}

// Copying through memcpy puts no alignment demand on the destination, which is a plain byte
// pointer with a pitch chosen by the caller.
void store(uint8_t* dst, uint32_t value) { std::memcpy(dst, &value, 4); }

// Decodes every whole block of one kind (1, 3 or 5): the colour palette,
// then for DXT3/DXT5 the alpha of each pixel.
template <int Kind>
void decodeBlocks(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width,
                  int32_t height) {
    constexpr int32_t blockBytes = Kind == 1 ? 8 : 16;
    // These divisions round down, so a partial block at the right or bottom edge is left
    // undecoded. Callers must pass sizes rounded up to multiples of 4 and a destination that
    // large, as convertLevel does.
    const int32_t blocksX = width / 4, blocksY = height / 4;
    for (int32_t by = 0; by < blocksY; ++by) {
        const uint8_t* row = src + ptrdiff_t(by) * srcPitch;
        for (int32_t bx = 0; bx < blocksX; ++bx) {
            const uint8_t* block = row + ptrdiff_t(bx) * blockBytes;
            // The colour part is the last 8 bytes of a block: offset 0 in DXT1, offset 8 in the
            // 16-byte kinds, whose first half holds alpha.
            const uint8_t* colour = block + blockBytes - 8;
            uint32_t palette[4];
            colorPalette(colour, Kind == 1, palette);
            const uint32_t indices = read32(colour + 4);
            uint8_t alphas[8] = {};
            uint64_t alphaBits = 0;
            if (Kind == 5) {
                alphaPalette(block[0], block[1], alphas);
                // Six bytes hold sixteen 3-bit indices, some of which straddle bytes: pixel 5 uses
                // bits 15 to 17. Gathering all 48 bits into one integer lets a single shift reach
                // each index.
                for (int i = 0; i < 6; ++i) alphaBits |= uint64_t(block[2 + i]) << (8 * i);
            } else if (Kind == 3) {
                for (int i = 0; i < 8; ++i) alphaBits |= uint64_t(block[i]) << (8 * i);
            }
            for (int32_t r = 0; r < 4; ++r) {
                uint8_t* out = dst + ptrdiff_t(by * 4 + r) * dstPitch + ptrdiff_t(bx) * 16;
                for (int32_t c = 0; c < 4; ++c) {
                    const int32_t pixel = 4 * r + c;
                    // Indices run row by row from the lowest bits, two per pixel. The pixel at row
                    // 1, column 1 is number 5 and reads bits 10 and 11.
                    uint32_t value = palette[indices >> (2 * pixel) & 3];
                    if (Kind == 3) value = (value & 0x00FFFFFFu) | uint32_t(alphaBits >> (4 * pixel) & 15) << 28;
                    if (Kind == 5) value = (value & 0x00FFFFFFu) | uint32_t(alphas[alphaBits >> (3 * pixel) & 7]) << 24;
                    store(out + c * 4, value);
                }
            }
        }
    }
}

void decodeDXT1(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width, int32_t height) {
    decodeBlocks<1>(dst, dstPitch, src, srcPitch, width, height);
}
void decodeDXT3(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width, int32_t height) {
    decodeBlocks<3>(dst, dstPitch, src, srcPitch, width, height);
}
void decodeDXT5(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width, int32_t height) {
    decodeBlocks<5>(dst, dstPitch, src, srcPitch, width, height);
}

}  // namespace

// Picks the decoder by format and writes 32-bit pixels. A null pointer or a format other than the
// three tested leaves the destination untouched, and no result reports it. The whole-block rule of
// decodeBlocks applies to width and height.
void D3DXDecodeDXT(D3DFORMAT format, uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                   int32_t width, int32_t height) {
    if (!dst || !src) return;
    if (format == D3DFMT_DXT1) decodeDXT1(dst, dstPitch, src, srcPitch, width, height);
    if (format == D3DFMT_DXT3) decodeDXT3(dst, dstPitch, src, srcPitch, width, height);
    if (format == D3DFMT_DXT5) decodeDXT5(dst, dstPitch, src, srcPitch, width, height);
}

// ---------------------------------------------------------------- buffers

namespace {

class Buffer final : public ID3DXBuffer {
public:
    explicit Buffer(size_t size) : bytes(size, 0) {}
    // The pointer leads into the vector, so it lasts only as long as this object does and must not
    // be used after the buffer is gone.
    void* GetBufferPointer() override { return bytes.data(); }
    uint32_t GetBufferSize() override { return uint32_t(bytes.size()); }
    std::vector<uint8_t> bytes;
};

}  // namespace

// Copies the data into a new buffer, so the source may be freed at once. With null data the
// contents stay zero, which is how D3DXCreateBuffer uses it. The caller owns the result and must
// release it.
ID3DXBuffer* makeBuffer(const void* data, size_t size) {
    auto* buffer = new Buffer(size);
    if (data && size) std::memcpy(buffer->bytes.data(), data, size);
    return buffer;
}

HRESULT D3DXCreateBuffer(uint32_t size, ID3DXBuffer** buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = makeBuffer(nullptr, size);
    return D3D_OK;
}

// ---------------------------------------------------------------- DDS

namespace {

constexpr uint32_t kDDSMagic = 0x20534444;  // "DDS "
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PIXELFORMAT = 0x1000,
                   DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40,
                   DDPF_LUMINANCE = 0x20000;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_ALLFACES = 0xFC00, DDSCAPS2_VOLUME = 0x200000;
// Besides refusing absurd sizes, this limit keeps sums such as width + 3 and products such as
// width * 4 far from wrapping in 32 bits.
constexpr uint32_t kMaxEdge = 16384;

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Overwrites four bytes in little-endian order whatever the host order. The vector must already
// reach at + 4, since nothing here grows it.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

// One row describes a format in both directions: formatOfPixelFormat compares a file's fields with
// it, and DDSHeader writes the same fields out. An alpha mask of 0 means that the format has no
// alpha.
struct MaskFormat {
    D3DFORMAT format;
    uint32_t flags, bits, r, g, b, a;
};
// Pixel formats by masks, in the order they are matched and written.
constexpr MaskFormat kMaskFormats[] = {
    {D3DFMT_A8R8G8B8, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {D3DFMT_X8R8G8B8, DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_A8B8G8R8, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {D3DFMT_X8B8G8R8, DDPF_RGB, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {D3DFMT_R8G8B8, DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_R5G6B5, DDPF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0},
    {D3DFMT_A1R5G5B5, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {D3DFMT_X1R5G5B5, DDPF_RGB, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {D3DFMT_A4R4G4B4, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {D3DFMT_X4R4G4B4, DDPF_RGB, 16, 0xF00, 0xF0, 0xF, 0},
    {D3DFMT_A8L8, DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 16, 0xFF, 0, 0, 0xFF00},
    {D3DFMT_L16, DDPF_LUMINANCE, 16, 0xFFFF, 0, 0, 0},
    {D3DFMT_L8, DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0},
    {D3DFMT_A8, DDPF_ALPHA, 8, 0, 0, 0, 0xFF},
};

// Takes a pointer to the 32-byte pixel format block inside the header, so the offsets count from
// there. A four-character code wins over the masks; otherwise the first table row that agrees in
// kind, bit count and masks is returned.
D3DFORMAT formatOfPixelFormat(const uint8_t* pf) {
    const uint32_t flags = le32(pf + 4), fourCC = le32(pf + 8), bits = le32(pf + 12);
    const uint32_t r = le32(pf + 16), g = le32(pf + 20), b = le32(pf + 24), a = le32(pf + 28);
    if (flags & DDPF_FOURCC) {
        if (fourCC == D3DFMT_DXT1 || fourCC == D3DFMT_DXT3 || fourCC == D3DFMT_DXT5) return fourCC;
        if (fourCC == 116) return D3DFMT_A32B32G32R32F;  // not stored: refused below
        return D3DFMT_UNKNOWN;
    }
    const bool alpha = flags & (DDPF_ALPHAPIXELS | DDPF_ALPHA);
    for (const MaskFormat& m : kMaskFormats) {
        const uint32_t kind = m.flags & (DDPF_RGB | DDPF_LUMINANCE | DDPF_ALPHA);
        if (!(flags & kind) || m.bits != bits) continue;
        // An alpha-only format has no colour, so whatever the file holds in its colour masks is
        // ignored for it. The other kinds must match all three masks exactly, including the zero
        // green and blue masks of luminance rows.
        if (m.r != (kind == DDPF_ALPHA ? m.r : r) || m.g != (kind == DDPF_ALPHA ? m.g : g) ||
            m.b != (kind == DDPF_ALPHA ? m.b : b)) {
            continue;
        }
        // Alpha counts only when the flag is set and the mask is non-zero. A 32-bit file with an
        // alpha mask but no alpha flag therefore passes over A8R8G8B8 and matches X8R8G8B8.
        if ((m.a != 0) != (alpha && a != 0)) continue;
        if (m.a != 0 && m.a != a) continue;
        return m.format;
    }
    return D3DFMT_UNKNOWN;
}

// A DDS file read and checked: every level of every face lies inside the
// data.
struct DDSFile {
    uint32_t width = 0, height = 0, levels = 0, faces = 1;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // The pointers lead into the caller's data and own nothing, so that data must outlive this
    // object. The image for a face and level is at face * levels + level.
    std::vector<std::pair<const uint8_t*, uint32_t>> images;  // face-major, level-minor
};

HRESULT parseDDS(const void* data, uint32_t size, DDSFile& file) {
    const auto* p = static_cast<const uint8_t*>(data);
    // The size test comes before the reads, since || stops at the first true condition. The
    // minimum of 128 is the 4-byte magic plus the 124-byte header, and the 32 is the size field of
    // the pixel format block.
    if (!p || size < 128 || le32(p) != kDDSMagic || le32(p + 4) != 124 || le32(p + 76) != 32) {
        return D3DXERR_INVALIDDATA;
    }
    file.height = le32(p + 12);
    file.width = le32(p + 16);
    const uint32_t flags = le32(p + 8);
    const uint32_t caps2 = le32(p + 112);
    if (file.width == 0 || file.height == 0 || file.width > kMaxEdge || file.height > kMaxEdge) {
        return D3DXERR_INVALIDDATA;
    }
    if (caps2 & DDSCAPS2_VOLUME) return D3DXERR_INVALIDDATA;
    if (caps2 & DDSCAPS2_CUBEMAP) {
        // A cube map is accepted only with all six faces and square edges, so the loop below can
        // assume six equal chains in a row.
        if ((caps2 & DDSCAPS2_ALLFACES) != DDSCAPS2_ALLFACES || file.width != file.height) return D3DXERR_INVALIDDATA;
        file.faces = 6;
    }
    file.format = formatOfPixelFormat(p + 76);
    // Asking for the size of a 1x1 level filters out formats that cannot be stored: an unknown one
    // and A32B32G32R32F both give 0. Later divisions by the row size rely on this.
    if (D3D9LevelBytes(file.format, 1, 1) == 0) return D3DXERR_INVALIDDATA;
    // Counts the levels down to 1x1, with the shorter edge held at 1 once it gets there. A 256x64
    // image has 9.
    uint32_t full = 1;
    for (uint32_t w = file.width, h = file.height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) {
        ++full;
    }
    const uint32_t count = (flags & DDSD_MIPMAPCOUNT) ? le32(p + 28) : 1;
    // A stated count of 0 becomes 1, and a count beyond the full chain is cut to it, so a header
    // cannot ask for an unbounded number of levels.
    file.levels = std::clamp(count, 1u, full);
    uint32_t offset = 128;
    for (uint32_t face = 0; face < file.faces; ++face) {
        uint32_t w = file.width, h = file.height;
        for (uint32_t level = 0; level < file.levels; ++level) {
            const uint32_t bytes = D3D9LevelBytes(file.format, w, h);
            // The offset never passes size, because it starts at 128 and grows only after this
            // test, so the subtraction cannot wrap. Comparing with the bytes left also avoids
            // overflow in offset + bytes. An 8x8 DXT1 chain of 4 levels takes 32 + 8 + 8 + 8 bytes
            // and needs a file of at least 184.
            if (bytes == 0 || bytes > size - offset) return D3DXERR_INVALIDDATA;
            file.images.emplace_back(p + offset, bytes);
            offset += bytes;
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
    }
    return D3D_OK;
}

// Converts one level between the two 32-bit layouts and from DXT to them;
// false when it cannot.
bool convertLevel(D3DFORMAT from, D3DFORMAT to, const uint8_t* src, uint32_t width, uint32_t height, uint8_t* dst,
                  int32_t dstPitch) {
    const bool to32 = to == D3DFMT_A8R8G8B8 || to == D3DFMT_X8R8G8B8;
    if (!to32) return false;
    if (from == D3DFMT_A8R8G8B8 || from == D3DFMT_X8R8G8B8) {
        // Source rows are packed tightly while the destination follows its pitch, so each row is
        // copied alone. The fourth byte is carried over unchanged, whichever of the two formats is
        // the source.
        for (uint32_t y = 0; y < height; ++y) std::memcpy(dst + ptrdiff_t(y) * dstPitch, src + size_t(y) * width * 4, width * 4);
        return true;
    }
    if (from == D3DFMT_A8B8G8R8 || from == D3DFMT_X8B8G8R8) {
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* s = src + size_t(y) * width * 4;
            uint8_t* d = dst + ptrdiff_t(y) * dstPitch;
            for (uint32_t x = 0; x < width; ++x) {
                // The layouts differ only in the places of red and blue, so bytes 0 and 2 change
                // places while green and alpha stay.
                d[x * 4] = s[x * 4 + 2];
                d[x * 4 + 1] = s[x * 4 + 1];
                d[x * 4 + 2] = s[x * 4];
                d[x * 4 + 3] = s[x * 4 + 3];
            }
        }
        return true;
    }
    if (isDXTFormat(from)) {
        // The decoder writes whole blocks, which could run past a small level, so it works in a
        // scratch image with rounded edges. A 5x3 level is decoded as 8x4, then only the first 5
        // pixels of 3 rows are copied out.
        const uint32_t w4 = (width + 3) & ~3u, h4 = (height + 3) & ~3u;
        std::vector<uint8_t> work(size_t(w4) * h4 * 4);
        D3DXDecodeDXT(from, work.data(), int32_t(w4 * 4), src, int32_t(D3D9RowBytes(from, width)), int32_t(w4),
                      int32_t(h4));
        for (uint32_t y = 0; y < height; ++y) std::memcpy(dst + ptrdiff_t(y) * dstPitch, &work[size_t(y) * w4 * 4], width * 4);
        return true;
    }
    return false;
}

}  // namespace

// Builds just the 128 header bytes; the caller appends the levels, largest first and without
// padding. The field offsets mirror those parseDDS reads. A format that is neither DXT nor in the
// mask table leaves the pixel format fields at zero, so callers should check the format first.
std::vector<uint8_t> DDSHeader(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t levels) {
    std::vector<uint8_t> out(128, 0);
    put32(out, 0, kDDSMagic);
    put32(out, 4, 124);
    put32(out, 8, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | (levels > 1 ? DDSD_MIPMAPCOUNT : 0));
    put32(out, 12, height);
    put32(out, 16, width);
    // A single level is written as 0 with the count flag left out, which parseDDS reads back as
    // one level.
    put32(out, 28, levels > 1 ? levels : 0);
    put32(out, 76, 32);
    if (isDXTFormat(format)) {
        put32(out, 80, DDPF_FOURCC);
        put32(out, 84, format);
    } else {
        for (const MaskFormat& m : kMaskFormats) {
            if (m.format != format) continue;
            put32(out, 80, m.flags);
            put32(out, 88, m.bits);
            put32(out, 92, m.r);
            put32(out, 96, m.g);
            put32(out, 100, m.b);
            put32(out, 104, m.a);
        }
        // The 32-bit layouts carry their alpha mask even when it is unused.
        if (format == D3DFMT_X8R8G8B8) {
            // Because flag and mask are both present, formatOfPixelFormat reads such a file back
            // as A8R8G8B8 rather than X8R8G8B8.
            put32(out, 80, DDPF_RGB | DDPF_ALPHAPIXELS);
            put32(out, 104, 0xFF000000);
        }
    }
    put32(out, 108, DDSCAPS_TEXTURE | (levels > 1 ? DDSCAPS_COMPLEX | DDSCAPS_MIPMAP : 0));
    return out;
}

// Runs the full parse, so success also means that every level is present in the data. A null info
// is allowed and turns the call into a pure check; on failure info is left as it was.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, uint32_t size, D3DXIMAGE_INFO* info) {
    DDSFile file;
    const HRESULT hr = parseDDS(data, size, file);
    if (hr < 0) return hr;
    if (info) {
        *info = {file.width, file.height, 1, file.levels, file.format,
                 file.faces == 6 ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE, D3DXIFF_DDS};
    }
    return D3D_OK;
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                          D3DFORMAT format, uint32_t pool, IDirect3DTexture9** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    if (width == 0 || width == D3DX_DEFAULT) width = 256;
    if (height == 0 || height == D3DX_DEFAULT) height = 256;
    // A level count of 0 is how Direct3D 9 asks for the complete mip chain, so the D3DX default is
    // translated to it before the device call.
    if (levels == D3DX_DEFAULT) levels = 0;
    if (format == D3DFMT_UNKNOWN || format == D3DX_DEFAULT) format = D3DFMT_A8R8G8B8;
    return device->CreateTexture(width, height, levels, usage, format, pool, texture, nullptr);
}

HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, uint32_t size, uint32_t levels, uint32_t usage,
                              D3DFORMAT format, uint32_t pool, IDirect3DCubeTexture9** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    if (size == 0 || size == D3DX_DEFAULT) size = 256;
    if (levels == D3DX_DEFAULT) levels = 0;
    if (format == D3DFMT_UNKNOWN || format == D3DX_DEFAULT) format = D3DFMT_A8R8G8B8;
    return device->CreateCubeTexture(size, levels, usage, format, pool, texture, nullptr);
}

// Builds a 2D texture from a DDS file in memory. The unnamed parameters, the requested width and
// height among them, have no effect: the texture takes the size of the file. The output is cleared
// before parsing, so a failed parse leaves null there.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t size, uint32_t,
                                            uint32_t, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                            uint32_t pool, uint32_t, uint32_t, uint32_t, D3DXIMAGE_INFO* info,
                                            void*, IDirect3DTexture9** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    DDSFile file;
    HRESULT hr = parseDDS(data, size, file);
    if (hr < 0) return hr;
    if (info) D3DXGetImageInfoFromFileInMemory(data, size, info);
    // A format the file cannot be turned into keeps the file's own.
    D3DFORMAT target = file.format;
    if (format != D3DFMT_UNKNOWN && format != D3DX_DEFAULT && format != D3DX_FROM_FILE && format != file.format) {
        std::vector<uint8_t> probe(4);
        const bool can = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
        // Conversion is limited to the pairs convertLevel can handle: DXT or a 4-byte layout into
        // one of the two 32-bit formats. A 16-bit file asked for as A8R8G8B8 keeps its own format.
        if (can && (isDXTFormat(file.format) || storedPixelBytes(file.format) == 4)) target = format;
    }
    // Without a chain in the file, 1 level (D3DX would filter the rest; the
    // layer leaves mip generation to the GL where asked for).
    uint32_t count = file.levels;
    // An explicit count can shorten the chain but not lengthen it: asking for 10 levels of a file
    // with 4 gives 4.
    if (levels != D3DX_FROM_FILE && levels != 0 && levels != D3DX_DEFAULT) count = std::min(levels, file.levels);
    if (usage & D3DUSAGE_AUTOGENMIPMAP) count = 1;
    // Cube maps parse correctly but do not fit a 2D texture. The test follows the info call, so
    // info may be filled in even though the function fails here.
    if (file.faces != 1) return D3DXERR_INVALIDDATA;
    IDirect3DTexture9* created = nullptr;
    hr = device->CreateTexture(file.width, file.height, count, usage, target, pool, &created, nullptr);
    if (hr < 0) return hr;
    uint32_t w = file.width, h = file.height;
    for (uint32_t level = 0; level < created->GetLevelCount(); ++level) {
        D3DLOCKED_RECT locked{};
        if (created->LockRect(level, &locked, nullptr, 0) < 0) {
            // The texture is still held only by this function, so it has to be released before
            // leaving; the caller's pointer stays null.
            created->Release();
            return D3DERR_INVALIDCALL;
        }
        const auto& [bytes, length] = file.images[level];
        if (target == file.format) {
            const uint32_t row = D3D9RowBytes(target, w);
            // Dividing the level size by the row size gives pixel rows or, for DXT, block rows: 32
            // / 16 = 2 for an 8x8 DXT1 level. The row size cannot be 0, since parseDDS refused
            // such formats.
            const uint32_t rows = length / row;
            for (uint32_t y = 0; y < rows; ++y) std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, bytes + size_t(y) * row, row);
        } else {
            convertLevel(file.format, target, bytes, w, h, static_cast<uint8_t*>(locked.pBits), locked.Pitch);
        }
        created->UnlockRect(level);
        // Halving must follow the same rule as in parseDDS, because the row size is worked out
        // from w while the bytes were measured there.
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    *texture = created;
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, const char* path, IDirect3DTexture9** texture) {
    if (!path || !texture) return D3DERR_INVALIDCALL;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return D3DERR_INVALIDCALL;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
        // Reading stops once more than 1 GiB has been gathered, which keeps the size within the
        // 32-bit parameter below. The parser then checks the levels against the bytes that were
        // read.
        if (bytes.size() > 0x40000000) break;
    }
    std::fclose(f);
    return D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), uint32_t(bytes.size()), 0, 0, D3DX_FROM_FILE, 0,
                                               D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                               nullptr, texture);
}

// Writes a 2D texture as a DDS file in a new buffer, which the caller must release. Cube textures
// and file formats other than DDS are refused, and the output pointer is set only on success.
HRESULT D3DXSaveTextureToFileInMemory(ID3DXBuffer** out, uint32_t fileFormat, IDirect3DBaseTexture9* base,
                                      const void*) {
    if (!out || !base || fileFormat != D3DXIFF_DDS || base->GetType() != D3DRTYPE_TEXTURE) return D3DERR_INVALIDCALL;
    auto* texture = static_cast<IDirect3DTexture9*>(base);
    D3DSURFACE_DESC desc{};
    if (texture->GetLevelDesc(0, &desc) < 0) return D3DERR_INVALIDCALL;
    const bool described = isDXTFormat(desc.Format) ||
                           std::any_of(std::begin(kMaskFormats), std::end(kMaskFormats),
                                       [&](const MaskFormat& m) { return m.format == desc.Format; });
    if (!described) return D3DERR_INVALIDCALL;
    const uint32_t levels = texture->GetLevelCount();
    std::vector<uint8_t> bytes = DDSHeader(desc.Width, desc.Height, desc.Format, levels);
    for (uint32_t level = 0; level < levels; ++level) {
        D3DSURFACE_DESC l{};
        texture->GetLevelDesc(level, &l);
        D3DLOCKED_RECT locked{};
        if (texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY) < 0) return D3DERR_INVALIDCALL;
        const uint32_t row = D3D9RowBytes(desc.Format, l.Width);
        const uint32_t rows = D3D9LevelBytes(desc.Format, l.Width, l.Height) / row;
        // Copying row bytes from each pitch step drops the padding of the locked surface, giving
        // the tight layout that parseDDS expects.
        for (uint32_t y = 0; y < rows; ++y) {
            const auto* s = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
            bytes.insert(bytes.end(), s, s + row);
        }
        texture->UnlockRect(level);
    }
    *out = makeBuffer(bytes.data(), bytes.size());
    return D3D_OK;
}

HRESULT D3DXSaveTextureToFileA(const char* path, uint32_t fileFormat, IDirect3DBaseTexture9* texture,
                               const void* palette) {
    if (!path) return D3DERR_INVALIDCALL;
    ID3DXBuffer* buffer = nullptr;
    // Encoding comes before the file is opened, so a texture that cannot be saved does not empty
    // an existing file. A null texture is refused inside this call, and on failure there is no
    // buffer to release.
    const HRESULT hr = D3DXSaveTextureToFileInMemory(&buffer, fileFormat, texture, palette);
    if (hr < 0) return hr;
    std::FILE* f = std::fopen(path, "wb");
    bool ok = f != nullptr;
    if (f) {
        ok = std::fwrite(buffer->GetBufferPointer(), 1, buffer->GetBufferSize(), f) == buffer->GetBufferSize();
        // Buffered bytes may reach the disk only at the close, so its result counts as well. The
        // close stands on the left of && so that it runs even after a short write.
        ok = std::fclose(f) == 0 && ok;
    }
    buffer->Release();
    return ok ? D3D_OK : E_FAIL;
}

}  // namespace platform
