/*
 * Converts pixels between texture formats by way of one 32-bit work layout, and can scale their
 * colours on the way. A texture copy runs in a fixed order: ReadLevelToWork locks the source, has
 * DecodeToWork choose a converter and unlocks; ModulateColors edits the work pixels in place;
 * EncodeFromWork writes them into the locked destination. CopyTextureColored and
 * CopyTextureRectColored check their arguments and end in CopyLevelRectColored, which does this
 * work. ConvertPixels uses the same decode and encode steps on plain memory, without the colour
 * step. The DXT encoders share encodeBlocks and writeColorBlock and differ in how they pick end
 * colours and store alpha. Nothing is kept between calls.
 */
#include "glrender/d3d9/TexturePixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace vexel::glrender {

using namespace platform;

int32_t ExpandRGB24(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width,
                    int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        // The row offset is computed in ptrdiff_t, so a large y times pitch does not overflow 32
        // bits.
        const uint8_t* s = src + ptrdiff_t(y) * srcPitch;
        uint8_t* d = dst + ptrdiff_t(y) * dstPitch;
        for (int32_t x = 0; x < width; ++x, s += 3, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            // A 24-bit source has alpha 0 from here on. In the alpha-weighted mode of
            // ModulateColors that gives each factor no weight, so its colours pass through
            // unchanged.
            d[3] = 0;
        }
    }
    return width * height * 4;
}

int32_t CopyRows32(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width,
                   int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        // Rows are copied one at a time because the two pitches may differ; bytes between the end
        // of a row and the next pitch step are left alone. The width must not be negative, since
        // it is cast to size_t.
        std::memcpy(dst + ptrdiff_t(y) * dstPitch, src + ptrdiff_t(y) * srcPitch, size_t(width) * 4);
    }
    return width * height * 4;
}

int32_t PackRGB24(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width,
                  int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = src + ptrdiff_t(y) * srcPitch;
        uint8_t* d = dst + ptrdiff_t(y) * dstPitch;
        // The fourth source byte is stepped over, so alpha is lost here.
        for (int32_t x = 0; x < width; ++x, s += 4, d += 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
    return width * height * 3;
}

// ---------------------------------------------------------------- decoding

// The layer decodes DXT levels itself when the GL lacks S3TC; both sides
// share its decoder.
void DecodeDXT1(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width, int32_t height) {
    D3DXDecodeDXT(D3DFMT_DXT1, dst, dstPitch, src, srcPitch, width, height);
}
void DecodeDXT3(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width, int32_t height) {
    D3DXDecodeDXT(D3DFMT_DXT3, dst, dstPitch, src, srcPitch, width, height);
}
void DecodeDXT5(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width, int32_t height) {
    D3DXDecodeDXT(D3DFMT_DXT5, dst, dstPitch, src, srcPitch, width, height);
}

// ---------------------------------------------------------------- encoding

namespace {

// Channels are held as int32_t, so differences can go negative and weighted sums can pass 255
// without casts.
struct Rgba {
    int32_t r, g, b, a;
};

// The 16 pixels of the block at (bx, by), edge pixels repeated, in
// red, green, blue, alpha order.
void gatherBlock(const uint8_t* src, int32_t srcPitch, int32_t width, int32_t height, int32_t bx, int32_t by,
                 Rgba out[16]) {
    for (int32_t r = 0; r < 4; ++r) {
        // Clamping to the last row and column keeps reads inside the image. With width 5, block bx
        // = 1 asks for columns 4 to 7 and gets column 4 four times.
        const int32_t y = std::min(by * 4 + r, height - 1);
        for (int32_t c = 0; c < 4; ++c) {
            const int32_t x = std::min(bx * 4 + c, width - 1);
            const uint8_t* p = src + ptrdiff_t(y) * srcPitch + ptrdiff_t(x) * 4;
            // The work bytes run blue, green, red, so indices 2, 1, 0 put red first. Pixels are
            // stored row by row, the order in which the block formats number their indices.
            out[r * 4 + c] = {p[2], p[1], p[0], p[3]};
        }
    }
}

// Squared distance over red, green and blue; alpha plays no part. The largest value is 3 * 255 *
// 255 = 195075, well inside 32 bits.
int32_t distance(const Rgba& x, const Rgba& y) {
    return (x.r - y.r) * (x.r - y.r) + (x.g - y.g) * (x.g - y.g) + (x.b - y.b) * (x.b - y.b);
}

// Channels must lie in 0 to 255, or their bits would spill into a neighbour's field. Low bits are
// cut off, not rounded: (255, 128, 0) becomes 31, 32, 0, which packs to 0xFC00.
uint16_t to565(const Rgba& c) { return uint16_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3); }

// Colour part: end colours given, colour 0 being the larger 5:6:5 value.
void writeColorBlock(uint8_t* out, Rgba e0, Rgba e1, const Rgba pixels[16], bool keepOrder) {
    uint16_t c0 = to565(e0), c1 = to565(e1);
    // In DXT1 a first value above the second selects the palette with four opaque colours, which
    // is the one built below. The unpacked colours are swapped along with the packed ones,
    // otherwise the indices would refer to the wrong ends. If both pack to the same value, the
    // four palette entries are equal and every index stays 0, which reads back as colour 0 in
    // either DXT1 mode.
    if (!keepOrder && c1 > c0) {
        std::swap(c0, c1);
        std::swap(e0, e1);
    }
    Rgba palette[4];
    // The ends are rebuilt from the bits that survive 5:6:5 packing, with the top bits repeated at
    // the bottom, so pixels are matched against stored colours and not the exact input. Red 200
    // keeps 200 and gains 200 >> 5 = 6, giving 206.
    palette[0] = {(e0.r & 0xF8) | e0.r >> 5, (e0.g & 0xFC) | e0.g >> 6, (e0.b & 0xF8) | e0.b >> 5, 0};
    palette[1] = {(e1.r & 0xF8) | e1.r >> 5, (e1.g & 0xFC) | e1.g >> 6, (e1.b & 0xF8) | e1.b >> 5, 0};
    palette[2] = {(2 * palette[0].r + palette[1].r) / 3, (2 * palette[0].g + palette[1].g) / 3,
                  (2 * palette[0].b + palette[1].b) / 3, 0};
    palette[3] = {(palette[0].r + 2 * palette[1].r) / 3, (palette[0].g + 2 * palette[1].g) / 3,
                  (palette[0].b + 2 * palette[1].b) / 3, 0};
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        int best = 0, bestDistance = distance(pixels[i], palette[0]);
        for (int k = 1; k < 4; ++k) {
            const int d = distance(pixels[i], palette[k]);
            // The strict comparison keeps the lowest index on a tie.
            if (d < bestDistance) {
                bestDistance = d;
                best = k;
            }
        }
        // Two bits per pixel, pixel 0 in the lowest bits; the bytes are written low first below,
        // as the block format expects.
        indices |= uint32_t(best) << (2 * i);
    }
    out[0] = uint8_t(c0);
    out[1] = uint8_t(c0 >> 8);
    out[2] = uint8_t(c1);
    out[3] = uint8_t(c1 >> 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(indices >> (8 * i));
}

// Tries all 120 pairs of the 16 pixels and returns the two that lie furthest apart in colour. On a
// tie the first pair found stays.
void farthestPair(const Rgba pixels[16], Rgba& e0, Rgba& e1) {
    // Starting below zero makes the first pair count even when all pixels are equal, so e0 and e1
    // are set in any case.
    int best = -1;
    for (int i = 0; i < 16; ++i) {
        for (int j = i + 1; j < 16; ++j) {
            const int d = distance(pixels[i], pixels[j]);
            if (d > best) {
                best = d;
                e0 = pixels[i];
                e1 = pixels[j];
            }
        }
    }
}

// Walks the image in 4 x 4 blocks and hands each one to the callable `block` as an output address
// and 16 gathered pixels. The callable must fill blockBytes bytes there. dstPitch is the distance
// between block rows, not pixel rows.
template <class Block>
int32_t encodeBlocks(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width,
                     int32_t height, int32_t blockBytes, Block block) {
    if (width <= 0 || height <= 0) return 0;
    // Rounding up covers partial blocks at the right and bottom: 5 x 5 pixels give 2 x 2 blocks,
    // 32 bytes in DXT1.
    const int32_t blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    Rgba pixels[16];
    for (int32_t by = 0; by < blocksY; ++by) {
        for (int32_t bx = 0; bx < blocksX; ++bx) {
            gatherBlock(src, srcPitch, width, height, bx, by, pixels);
            block(dst + ptrdiff_t(by) * dstPitch + ptrdiff_t(bx) * blockBytes, pixels);
        }
    }
    return blocksX * blocksY * blockBytes;
}

}  // namespace

// Uses the two most distant pixels as end colours and lets writeColorBlock order them, so blocks
// with differing ends get the four-colour palette. Alpha is not stored.
int32_t EncodeDXT1(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width,
                   int32_t height) {
    return encodeBlocks(dst, dstPitch, src, srcPitch, width, height, 8, [](uint8_t* out, const Rgba* pixels) {
        Rgba e0{}, e1{};
        farthestPair(pixels, e0, e1);
        writeColorBlock(out, e0, e1, pixels, false);
    });
}

int32_t EncodeDXT3(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width,
                   int32_t height) {
    return encodeBlocks(dst, dstPitch, src, srcPitch, width, height, 16, [](uint8_t* out, const Rgba* pixels) {
        for (int r = 0; r < 4; ++r) {
            const Rgba* p = pixels + r * 4;
            // Alpha is cut to its top 4 bits, two pixels to a byte with the left pixel in the low
            // half. Alphas 0x7F and 0xC3 give the byte 0xC7. The four rows fill bytes 0 to 7, and
            // the colour part follows at byte 8.
            out[r * 2] = uint8_t((p[1].a & 0xF0) | p[0].a >> 4);
            out[r * 2 + 1] = uint8_t((p[3].a & 0xF0) | p[2].a >> 4);
        }
        Rgba e0{}, e1{};
        farthestPair(pixels, e0, e1);
        writeColorBlock(out + 8, e0, e1, pixels, false);
    });
}

int32_t EncodeDXT5(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width,
                   int32_t height) {
    return encodeBlocks(dst, dstPitch, src, srcPitch, width, height, 16, [](uint8_t* out, const Rgba* pixels) {
        // The starting box is inside out, so the first pixel sets both corners. Unlike the other
        // two encoders, the end colours are the corners of this box and need not be colours that
        // occur in the block.
        Rgba lo{255, 255, 255, 255}, hi{0, 0, 0, 0};
        for (int i = 0; i < 16; ++i) {
            lo = {std::min(lo.r, pixels[i].r), std::min(lo.g, pixels[i].g), std::min(lo.b, pixels[i].b),
                  std::min(lo.a, pixels[i].a)};
            hi = {std::max(hi.r, pixels[i].r), std::max(hi.g, pixels[i].g), std::max(hi.b, pixels[i].b),
                  std::max(hi.a, pixels[i].a)};
        }
        // Inset the box by 1/16 of its extent on each channel.
        auto inset = [](int32_t& low, int32_t& high) {
            // A range of 0 to 255 has step 15 and becomes 15 to 240. Ranges narrower than 16 have
            // step 0 and keep their ends, so low never passes high.
            const int32_t step = (high - low) >> 4;
            low = std::min(low + step, 255);
            high = std::max(high - step, 0);
        };
        inset(lo.r, hi.r);
        inset(lo.g, hi.g);
        inset(lo.b, hi.b);
        inset(lo.a, hi.a);
        const int32_t a0 = hi.a, a1 = lo.a;
        // These are the eight steps a decoder builds when the first alpha is above the second.
        // Here a0 equals a1 only if all 16 alphas are equal; the entries then match and each index
        // is 0, which is valid in either alpha mode. For 240 and 15 the third entry is (6 * 240 +
        // 15) / 7 = 207.
        int32_t palette[8] = {a0, a1, (6 * a0 + a1) / 7, (5 * a0 + 2 * a1) / 7, (4 * a0 + 3 * a1) / 7,
                              (3 * a0 + 4 * a1) / 7, (2 * a0 + 5 * a1) / 7, (a0 + 6 * a1) / 7};
        uint64_t bits = 0;
        for (int i = 0; i < 16; ++i) {
            int best = 0, bestDistance = std::abs(pixels[i].a - palette[0]);
            for (int k = 1; k < 8; ++k) {
                const int d = std::abs(pixels[i].a - palette[k]);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
            // Three bits for each of 16 pixels make 48 bits, hence the 64-bit accumulator and the
            // 6 bytes written below.
            bits |= uint64_t(best) << (3 * i);
        }
        out[0] = uint8_t(a0);
        out[1] = uint8_t(a1);
        for (int i = 0; i < 6; ++i) out[2 + i] = uint8_t(bits >> (8 * i));
        // The order can be kept because hi is at least lo on each channel after the inset, so its
        // packed value is not the smaller one.
        writeColorBlock(out + 8, hi, lo, pixels, true);
    });
}

// ---------------------------------------------------------------- modulation

void ModulateColors(uint8_t* pixels, int32_t width, int32_t height, const ColorFactor& color, bool alphaWeighted) {
    if (!pixels || width <= 0 || height <= 0) return;
    // Factors are listed in the byte order of a work pixel, so index k fits both arrays.
    const float factors[3] = {color.blue, color.green, color.red};
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = pixels + i * 4;
        if (alphaWeighted) {
            const int32_t a = p[3], w = 256 - a;
            int32_t v[3];
            int32_t excess = 0;
            for (int k = 0; k < 3; ++k) {
                // Blends between the factor and 1 by the pixel's alpha, on a scale where 256 means
                // unchanged. With factor 2, alpha 128 and value 200 the weight is 2 * 128 + 128 =
                // 384, and 384 * 200 >> 8 = 300. Alpha 0 leaves the colour as it was.
                const float weight = factors[k] * float(a) + float(w);
                v[k] = int32_t(weight * float(p[k])) >> 8;
                // What a channel gains beyond 256 is collected and shared out, so strong
                // brightening drifts towards white. The 300 above leaves 44, which adds 14 to each
                // of the three channels before they are capped at 255. The sharing needs its own
                // loop because the total must be complete first.
                if (v[k] > 256) excess += v[k] - 256;
            }
            for (int k = 0; k < 3; ++k) {
                if (excess != 0) v[k] += excess / 3;
                p[k] = uint8_t(std::min(v[k], 255));
            }
            // Alpha has been used up as the blend weight, so the pixel leaves opaque; color.alpha
            // is not read in this mode.
            p[3] = 255;
        } else {
            float f[4] = {float(p[0]) * color.blue, float(p[1]) * color.green, float(p[2]) * color.red,
                          float(p[3]) * color.alpha};
            // Without this condition, factors of 1.0 would still change bright pixels: white sums
            // to 765, which is over the limit below by 510.
            const bool brightens = color.red > 1.0f || color.green > 1.0f || color.blue > 1.0f;
            // Here the excess is measured on the sum of the three channels, not on each one.
            // Values of 100 with red doubled give 100 + 100 + 200 - 255 = 145, so each channel
            // gains about 48 and the result is 148, 148, 248. Alpha is scaled but takes no share.
            const float over = f[0] + f[1] + f[2] - 255.0f;
            if (brightens && over > 0.0f) {
                for (int k = 0; k < 3; ++k) f[k] += over / 3.0f;
            }
            for (int k = 0; k < 4; ++k) p[k] = uint8_t(std::clamp(f[k], 0.0f, 255.0f));
        }
    }
}

// ---------------------------------------------------------------- format dispatch

bool IsPixelCopyFormat(D3DFORMAT format) {
    return format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 ||
           format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
}

// Rows are tight, with no padding to a 4-byte boundary. Block formats round the width up before
// multiplying: width 5 in DXT1 gives (5 + 3) / 4 * 8 = 16.
int32_t PackedRowBytes(D3DFORMAT format, int32_t width) {
    switch (format) {
        case D3DFMT_R8G8B8: return width * 3;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: return width * 4;
        case D3DFMT_DXT1: return (width + 3) / 4 * 8;
        case D3DFMT_DXT3:
        case D3DFMT_DXT5: return (width + 3) / 4 * 16;
        default: return 0;
    }
}

int32_t PackedImageBytes(D3DFORMAT format, int32_t width, int32_t height) {
    const bool block = format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
    // Block formats count rows of blocks, so 5 x 5 in DXT1 is 16 * 2 = 32 bytes, the same figure
    // EncodeDXT1 returns.
    return PackedRowBytes(format, width) * (block ? (height + 3) / 4 : height);
}

namespace {
// Rows of red-first 32-bit pixels to and from the blue-first work layout:
// the same swap of the first and third byte either way.
void SwapRedBlueRows(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width,
                     int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = src + ptrdiff_t(y) * srcPitch;
        uint8_t* d = dst + ptrdiff_t(y) * dstPitch;
        for (int32_t x = 0; x < width; ++x, s += 4, d += 4) {
            // The pixel is assembled before anything is written, so converting a buffer in place
            // also works.
            const uint8_t pixel[4] = {s[2], s[1], s[0], s[3]};
            std::memcpy(d, pixel, 4);
        }
    }
}
}  // namespace

bool DecodeToWork(D3DFORMAT format, const uint8_t* src, int32_t srcPitch, uint8_t* work, int32_t width,
                  int32_t height) {
    // Work images have no row padding, so `work` must hold width * height * 4 bytes.
    const int32_t pitch = width * 4;
    switch (format) {
        case D3DFMT_A8B8G8R8:
        // The fourth byte is carried over even for the X formats, so later steps treat whatever it
        // holds as alpha.
        case D3DFMT_X8B8G8R8: SwapRedBlueRows(work, pitch, src, srcPitch, width, height); return true;
        case D3DFMT_R8G8B8: ExpandRGB24(work, pitch, src, srcPitch, width, height); return true;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: CopyRows32(work, pitch, src, srcPitch, width, height); return true;
        case D3DFMT_DXT1: DecodeDXT1(work, pitch, src, srcPitch, width, height); return true;
        case D3DFMT_DXT3: DecodeDXT3(work, pitch, src, srcPitch, width, height); return true;
        case D3DFMT_DXT5: DecodeDXT5(work, pitch, src, srcPitch, width, height); return true;
        default: return false;
    }
}

bool EncodeFromWork(D3DFORMAT format, uint8_t* dst, int32_t dstPitch, const uint8_t* work, int32_t width,
                    int32_t height) {
    const int32_t pitch = width * 4;
    switch (format) {
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8: SwapRedBlueRows(dst, dstPitch, work, pitch, width, height); return true;
        case D3DFMT_R8G8B8: PackRGB24(dst, dstPitch, work, pitch, width, height); return true;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: CopyRows32(dst, dstPitch, work, pitch, width, height); return true;
        // For the DXT formats dst must point at the start of a block and dstPitch must span one
        // block row. Whole blocks are written, even where width or height is not a multiple of 4.
        case D3DFMT_DXT1: EncodeDXT1(dst, dstPitch, work, pitch, width, height); return true;
        case D3DFMT_DXT3: EncodeDXT3(dst, dstPitch, work, pitch, width, height); return true;
        case D3DFMT_DXT5: EncodeDXT5(dst, dstPitch, work, pitch, width, height); return true;
        default: return false;
    }
}

// ---------------------------------------------------------------- copies

void ReduceImage(std::vector<uint8_t>& pixels, int32_t& width, int32_t& height, int32_t bytesPerPixel,
                 int32_t halvings) {
    if (bytesPerPixel < 1 || bytesPerPixel > 4 || width <= 0 || height <= 0) return;
    const size_t bpp = size_t(bytesPerPixel);
    // Stops early once both sides are 1, so a larger halvings value does no harm: 5 x 3 goes to 2
    // x 1, then 1 x 1, and stays there.
    for (int32_t step = 0; step < halvings && (width > 1 || height > 1); ++step) {
        // Width 5 gives w = 2, built from columns 0 to 3. A side that is already 1 stays 1, and
        // its row or column is then paired with itself.
        const int32_t w = std::max(width / 2, 1), h = std::max(height / 2, 1);
        std::vector<uint8_t> half(size_t(w) * size_t(h) * bpp);
        for (int32_t y = 0; y < h; ++y) {
            // An odd last row or column (or a side of 1) repeats its edge.
            const size_t y0 = size_t(std::min(2 * y, height - 1)), y1 = size_t(std::min(2 * y + 1, height - 1));
            for (int32_t x = 0; x < w; ++x) {
                const size_t x0 = size_t(std::min(2 * x, width - 1)), x1 = size_t(std::min(2 * x + 1, width - 1));
                const uint8_t* a = &pixels[(y0 * size_t(width) + x0) * bpp];
                const uint8_t* b = &pixels[(y0 * size_t(width) + x1) * bpp];
                const uint8_t* c = &pixels[(y1 * size_t(width) + x0) * bpp];
                const uint8_t* d = &pixels[(y1 * size_t(width) + x1) * bpp];
                uint8_t* out = &half[(size_t(y) * size_t(w) + size_t(x)) * bpp];
                // Adding 2 rounds to nearest: 1, 1, 1, 0 average to 1, not 0. Four values of 255
                // still give 255, so the cast loses nothing.
                for (size_t k = 0; k < bpp; ++k) out[k] = uint8_t((a[k] + b[k] + c[k] + d[k] + 2) / 4);
            }
        }
        // The sizes change after the pass is finished, because the loops above index the old image
        // with the old width and height.
        pixels.swap(half);
        width = w;
        height = h;
    }
}

// Takes one of two paths. A level that exists is locked for just the rectangle and decoded
// straight into `work`; a missing one is made by decoding all of level 0, halving it `level` times
// and cutting the rectangle out.
bool ReadLevelToWork(IDirect3DTexture9* source, uint32_t level, const Rect& rect, std::vector<uint8_t>& work) {
    const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (!source || width <= 0 || height <= 0 || rect.left < 0 || rect.top < 0) return false;
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    // Sizes the buffer and clears what an earlier call left in it, so pixels a decoder does not
    // write read as 0.
    work.assign(size_t(width) * size_t(height) * 4, 0);
    if (level < source->GetLevelCount()) {
        // The rectangle is compared with the level's size before the lock. Locking with a
        // rectangle makes pBits point at its top left pixel, so the decoder needs no offset.
        if (source->GetLevelDesc(level, &desc) < 0 || int64_t(rect.right) > desc.Width ||
            int64_t(rect.bottom) > desc.Height || source->LockRect(level, &locked, &rect, D3DLOCK_READONLY) < 0) {
            return false;
        }
        const bool decoded = DecodeToWork(desc.Format, static_cast<const uint8_t*>(locked.pBits), locked.Pitch,
                                          work.data(), width, height);
        // Unlocks before looking at the result, so an unsupported format does not leave the level
        // locked.
        source->UnlockRect(level);
        return decoded;
    }
    if (source->GetLevelDesc(0, &desc) < 0 || source->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) < 0)
        return false;
    int32_t fullWidth = int32_t(desc.Width), fullHeight = int32_t(desc.Height);
    std::vector<uint8_t> full(size_t(fullWidth) * size_t(fullHeight) * 4);
    const bool decoded = DecodeToWork(desc.Format, static_cast<const uint8_t*>(locked.pBits), locked.Pitch,
                                      full.data(), fullWidth, fullHeight);
    source->UnlockRect(0);
    if (!decoded) return false;
    // One halving per level: a 64 x 32 texture asked for level 2 becomes 16 x 8. The call updates
    // fullWidth and fullHeight, so the rectangle can be checked against the reduced size only
    // afterwards.
    ReduceImage(full, fullWidth, fullHeight, 4, int32_t(level));
    if (rect.right > fullWidth || rect.bottom > fullHeight) return false;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(&work[size_t(y) * size_t(width) * 4],
                    &full[(size_t(rect.top + y) * size_t(fullWidth) + size_t(rect.left)) * 4], size_t(width) * 4);
    return true;
}

int32_t CopyLevelRectColored(IDirect3DTexture9* destination, uint32_t destinationLevel, const Rect& destinationRect,
                             IDirect3DTexture9* source, uint32_t sourceLevel, const Rect& sourceRect, float red,
                             float green, float blue, float alpha, bool alphaWeighted) {
    if (!destination || !source) return 0;
    D3DSURFACE_DESC dstDesc{};
    // The description supplies the destination format for the encoder, and a missing level ends
    // the copy before the source is touched.
    if (destination->GetLevelDesc(destinationLevel, &dstDesc) < 0) return 0;
    const int32_t width = destinationRect.right - destinationRect.left;
    const int32_t height = destinationRect.bottom - destinationRect.top;
    if (width <= 0 || height <= 0 || sourceRect.right - sourceRect.left != width ||
        sourceRect.bottom - sourceRect.top != height) {
        return 0;
    }
    std::vector<uint8_t> work;
    // The source is unlocked again when this returns, so the two locks do not overlap and one
    // texture level can serve as both source and destination.
    if (!ReadLevelToWork(source, sourceLevel, sourceRect, work)) return 0;
    ModulateColors(work.data(), width, height, ColorFactor{red, green, blue, alpha}, alphaWeighted);
    D3DLOCKED_RECT locked{};
    if (destination->LockRect(destinationLevel, &locked, &destinationRect, 0) < 0) return 0;
    const bool encoded = EncodeFromWork(dstDesc.Format, static_cast<uint8_t*>(locked.pBits), locked.Pitch,
                                        work.data(), width, height);
    // Reached whether or not the format could be encoded; the lock must be released in both cases.
    destination->UnlockRect(destinationLevel);
    return encoded ? 1 : 0;
}

int32_t CopyTextureRectColored(IDirect3DTexture9* destination, IDirect3DTexture9* source, uint32_t level,
                               const Rect& destinationRect, const Rect& sourceRect, float red, float green,
                               float blue, float alpha, bool alphaWeighted) {
    // Both textures must have the level: this copy never reduces.
    D3DSURFACE_DESC srcDesc{};
    // Only the source is examined here; a null destination or a level it lacks is turned away by
    // CopyLevelRectColored.
    if (!source || source->GetLevelDesc(level, &srcDesc) < 0) return 0;
    return CopyLevelRectColored(destination, level, destinationRect, source, level, sourceRect, red, green, blue,
                                alpha, alphaWeighted);
}

int32_t CopyTextureColored(IDirect3DTexture9* destination, IDirect3DTexture9* source, uint32_t level, int32_t dstX,
                           int32_t dstY, int32_t width, int32_t height, int32_t srcX, int32_t srcY, float red,
                           float green, float blue, float alpha, bool alphaWeighted) {
    if (!destination || !source || width < 0 || height < 0 || dstX < 0 || dstY < 0 || srcX < 0 || srcY < 0) return 0;
    D3DSURFACE_DESC dstDesc{}, srcDesc{};
    if (destination->GetLevelDesc(level, &dstDesc) < 0 || source->GetLevelDesc(level, &srcDesc) < 0) return 0;
    // A size of 0 means the full source side, not what remains after srcX. With a non-zero srcX it
    // therefore fails the bounds check below and the copy returns 0.
    if (width == 0) width = int32_t(srcDesc.Width);
    if (height == 0) height = int32_t(srcDesc.Height);
    // The sums are made in 64 bits so that a large offset plus a large size cannot wrap and pass
    // the check. This must come before the rectangles, which add the same values in 32 bits.
    if (int64_t(dstX) + width > dstDesc.Width || int64_t(dstY) + height > dstDesc.Height ||
        int64_t(srcX) + width > srcDesc.Width || int64_t(srcY) + height > srcDesc.Height) {
        return 0;
    }
    const Rect dst{dstX, dstY, dstX + width, dstY + height};
    const Rect src{srcX, srcY, srcX + width, srcY + height};
    return CopyTextureRectColored(destination, source, level, dst, src, red, green, blue, alpha, alphaWeighted);
}

// Returns 0 for null pointers or sizes below 1. A format without a converter returns 1 with the
// destination untouched, so 1 does not prove that pixels were written. The caller must keep the
// region inside the destination, whose height is not passed in.
int32_t ConvertPixels(uint8_t* destination, D3DFORMAT destinationFormat, int32_t dstX, int32_t dstY,
                      int32_t destinationWidth, const uint8_t* source, D3DFORMAT sourceFormat, int32_t width,
                      int32_t height) {
    if (!destination || !source || width <= 0 || height <= 0) return 0;
    std::vector<uint8_t> work(size_t(width) * size_t(height) * 4);
    // The source is taken as tightly packed, its pitch following from format and width.
    if (!DecodeToWork(sourceFormat, source, PackedRowBytes(sourceFormat, width), work.data(), width, height)) {
        return 1;
    }
    const int32_t pitch = PackedRowBytes(destinationFormat, destinationWidth);
    size_t offset = 0;
    switch (destinationFormat) {
        case D3DFMT_R8G8B8: offset = size_t(dstY) * pitch + size_t(dstX) * 3; break;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: offset = size_t(dstY) * pitch + size_t(dstX) * 4; break;
        // Block formats are addressed in whole blocks, so dstX and dstY are rounded down to a
        // multiple of 4. In a DXT1 image 64 pixels wide the pitch is 128, and position (8, 4)
        // starts at 1 * 128 + 2 * 8 = 144.
        case D3DFMT_DXT1: offset = size_t(dstY / 4) * pitch + size_t(dstX / 4) * 8; break;
        case D3DFMT_DXT3:
        case D3DFMT_DXT5: offset = size_t(dstY / 4) * pitch + size_t(dstX / 4) * 16; break;
        default: return 1;
    }
    EncodeFromWork(destinationFormat, destination + offset, pitch, work.data(), width, height);
    return 1;
}

int32_t CreateDDSInMemory(uint8_t** outBlock, uint8_t** outData, int32_t* outLength, int32_t width, int32_t height,
                          D3DFORMAT format) {
    if (!outBlock || !outData || !outLength || width <= 0 || height <= 0 || !IsPixelCopyFormat(format)) return 0;
    // Computed in 64 bits so that large sizes can be refused below: 30000 x 30000 at 4 bytes is
    // 3.6 billion, more than outLength can express. DXT1 takes half a byte per pixel, DXT3 and
    // DXT5 one byte.
    const int64_t data = format == D3DFMT_DXT1 ? int64_t(width) * height / 2
                         : format == D3DFMT_R8G8B8 ? int64_t(width) * height * 3
                         : format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 ? int64_t(width) * height * 4
                                                                                    : int64_t(width) * height;
    if (data + 128 > INT32_MAX) return 0;
    // The trailing parentheses zero the whole block, header space included.
    auto* block = new uint8_t[size_t(128 + data)]();
    std::vector<uint8_t> header = DDSHeader(uint32_t(width), uint32_t(height), format, 0);
    // Copies at most the 128 bytes reserved for the header, so the pixel data behind it stays
    // zero. The data pointer handed out lies inside this same allocation and must not be freed
    // separately.
    std::memcpy(block, header.data(), std::min<size_t>(header.size(), 128));
    *outBlock = block;
    *outData = block + 128;
    *outLength = int32_t(128 + data);
    return 1;
}

int32_t CheckGLError() { return 0; }

}  // namespace vexel::glrender
