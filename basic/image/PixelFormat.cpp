/*
 * Converts single pixels between formats by way of four 8-bit channels, driven by a constant table
 * indexed with the format code. Unpacking joins the pixel's bytes into one number and cuts the
 * channels out with the row's masks, shifts and losses; packing runs the same steps backwards. A
 * code outside the table, or a row of zero bits, makes both do nothing. There is no mutable state,
 * so calls may come in any order.
 */
#include "basic/image/PixelFormat.h"

namespace vexel::basic {

namespace {

// L8A8 carries the shifts of its masks (luminance in the high byte), so that
// conversions keep its luminance; every other row is the format's layout.
constexpr PixelFormatDesc kFormats[PIXEL_FORMAT_COUNT] = {
    {32, 0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, {24, 16, 8, 0}, {0, 0, 0, 0}, 1},  // RGBA8888
    {32, 0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0, {24, 16, 8, 0}, {0, 0, 0, 0}, 1},            // RGBX8888
    {32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u, {16, 8, 0, 24}, {0, 0, 0, 0}, 1},  // ARGB8888
    {32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0, {16, 8, 0, 24}, {0, 0, 0, 0}, 1},            // XRGB8888
    {32, 0x0000FF00u, 0x00FF0000u, 0xFF000000u, 0x000000FFu, {8, 16, 24, 0}, {0, 0, 0, 0}, 1},  // BGRA8888
    {32, 0x0000FF00u, 0x00FF0000u, 0xFF000000u, 0, {8, 16, 24, 0}, {0, 0, 0, 0}, 1},            // BGRX8888
    {32, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u, {0, 8, 16, 24}, {0, 0, 0, 0}, 1},  // ABGR8888
    {32, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0, {0, 8, 16, 24}, {0, 0, 0, 0}, 1},            // XBGR8888
    {24, 0xFF0000u, 0x00FF00u, 0x0000FFu, 0, {16, 8, 0, 0}, {0, 0, 0, 0}, 0},                   // RGB888
    {24, 0x0000FFu, 0x00FF00u, 0xFF0000u, 0, {0, 8, 16, 0}, {0, 0, 0, 0}, 0},                   // BGR888
    {16, 0xF000u, 0x0F00u, 0x00F0u, 0x000Fu, {12, 8, 4, 0}, {4, 4, 4, 4}, 1},                   // RGBA4444
    {16, 0xF000u, 0x0F00u, 0x00F0u, 0, {12, 8, 4, 0}, {4, 4, 4, 4}, 1},                         // RGBX4444
    {16, 0x0F00u, 0x00F0u, 0x000Fu, 0xF000u, {8, 4, 0, 12}, {4, 4, 4, 4}, 1},                   // ARGB4444
    {16, 0x0F00u, 0x00F0u, 0x000Fu, 0, {8, 4, 0, 12}, {4, 4, 4, 4}, 1},                         // XRGB4444
    {16, 0x00F0u, 0x0F00u, 0xF000u, 0x000Fu, {4, 8, 12, 0}, {4, 4, 4, 4}, 1},                   // BGRA4444
    {16, 0x00F0u, 0x0F00u, 0xF000u, 0, {4, 8, 12, 0}, {4, 4, 4, 4}, 1},                         // BGRX4444
    {16, 0x000Fu, 0x00F0u, 0x0F00u, 0xF000u, {0, 4, 8, 12}, {4, 4, 4, 4}, 1},                   // ABGR4444
    {16, 0x000Fu, 0x00F0u, 0x0F00u, 0, {0, 4, 8, 12}, {4, 4, 4, 4}, 1},                         // XBGR4444
    {16, 0x7C00u, 0x03E0u, 0x001Fu, 0x8000u, {10, 5, 0, 15}, {3, 3, 3, 7}, 1},                  // ARGB1555
    {16, 0x7C00u, 0x03E0u, 0x001Fu, 0, {10, 5, 0, 15}, {3, 3, 3, 7}, 1},                        // XRGB1555
    {16, 0xF800u, 0x07C0u, 0x003Eu, 0x0001u, {11, 6, 1, 0}, {3, 3, 3, 7}, 1},                   // RGBA5551
    {16, 0xF800u, 0x07C0u, 0x003Eu, 0, {11, 6, 1, 0}, {3, 3, 3, 7}, 1},                         // RGBX5551
    {16, 0xF800u, 0x07E0u, 0x001Fu, 0, {11, 5, 0, 0}, {3, 2, 3, 0}, 0},                         // RGB565
    {8, 0, 0, 0, 0xFFu, {0, 0, 0, 0}, {0, 0, 0, 0}, 1},                                         // A8
    {8, 0xFFu, 0xFFu, 0xFFu, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},                                 // L8
    {16, 0xFF00u, 0xFF00u, 0xFF00u, 0x00FFu, {8, 8, 8, 0}, {0, 0, 0, 0}, 1},                    // L8A8
    {16, 0xFFFFu, 0xFFFFu, 0xFFFFu, 0xFFFFu, {0, 0, 0, 0}, {0, 0, 0, 0}, 1},                    // L16
    {0, 0, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},                                             // R32F
    {0, 0, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},                                             // D24S8
};

// Builds the value arithmetically, so the result does not depend on the machine's byte order:
// bytes 0x12, 0x34 give 0x1234. Callers pass 1 to 4 bytes, which is what fits in v.
uint32_t readValue(const uint8_t* p, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// Fills from the last byte backwards, which makes it the inverse of readValue for the same byte
// count.
void writeValue(uint32_t v, uint8_t* p, uint32_t bytes) {
    for (uint32_t i = bytes; i-- > 0;) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

// Shifting by the loss brings a narrow channel back to the 8-bit scale with zeros in the low bits:
// full red in RGB565, 0xF800, becomes 31 and then 248, not 255.
uint8_t extract(uint32_t v, uint32_t mask, uint8_t shift, uint8_t loss) {
    return static_cast<uint8_t>(((v & mask) >> shift) << loss);
}

// The mask must come after both shifts, because a channel's lost low bits can land below its
// field. Green 255 in RGB565: 255 << 5 is 0x1FE0, >> 2 is 0x7F8, and mask 0x07E0 leaves 0x7E0. A
// zero mask yields zero.
uint32_t place(uint8_t channel, uint32_t mask, uint8_t shift, uint8_t loss) {
    return ((static_cast<uint64_t>(channel) << shift) >> loss) & mask;
}

}  // namespace

const PixelFormatDesc* GetPixelFormatDesc(int32_t format) {
    // The cast turns negative codes into large numbers, so one comparison rejects both ends; -1
    // becomes 0xFFFFFFFF.
    if (static_cast<uint32_t>(format) >= PIXEL_FORMAT_COUNT) return nullptr;
    return &kFormats[format];
}

uint32_t GetBytesPerPixel(int32_t format) {
    const PixelFormatDesc* d = GetPixelFormatDesc(format);
    return d ? d->bitsPerPixel / 8 : 0;
}

void UnpackPixel(int32_t format, const uint8_t* source, uint8_t rgba[4]) {
    const PixelFormatDesc* d = GetPixelFormatDesc(format);
    if (!d) return;
    const uint32_t bytes = d->bitsPerPixel / 8;
    if (bytes < 1 || bytes > 4) return;
    const uint32_t v = readValue(source, bytes);
    rgba[0] = extract(v, d->redMask, d->shifts[0], d->losses[0]);
    rgba[1] = extract(v, d->greenMask, d->shifts[1], d->losses[1]);
    rgba[2] = extract(v, d->blueMask, d->shifts[2], d->losses[2]);
    // A8 is the opposite case to a format without alpha: its colour masks are zero, so it unpacks
    // as black with the stored alpha.
    rgba[3] = d->alphaMask ? extract(v, d->alphaMask, d->shifts[3], d->losses[3]) : 255;
}

void PackPixel(int32_t format, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha, uint8_t* destination) {
    const PixelFormatDesc* d = GetPixelFormatDesc(format);
    if (!d) return;
    const uint32_t bytes = d->bitsPerPixel / 8;
    if (bytes < 1 || bytes > 4) return;
    uint32_t v = place(red, d->redMask, d->shifts[0], d->losses[0]) |
                 place(green, d->greenMask, d->shifts[1], d->losses[1]) |
                 place(blue, d->blueMask, d->shifts[2], d->losses[2]);
    // The flag alone does not put alpha in the pixel: RGBX8888 has it set, but its zero alphaMask
    // leaves the padding byte 0.
    if (d->writesAlpha) v |= place(alpha, d->alphaMask, d->shifts[3], d->losses[3]);
    writeValue(v, destination, bytes);
}

void ConvertPixel(int32_t fromFormat, int32_t toFormat, const uint8_t* source, uint8_t* destination) {
    // These values stand when UnpackPixel returns early, so a source format without pixels is
    // packed as opaque black. The local copy also lets source and destination be the same pixel.
    uint8_t rgba[4] = {0, 0, 0, 255};
    UnpackPixel(fromFormat, source, rgba);
    PackPixel(toFormat, rgba[0], rgba[1], rgba[2], rgba[3], destination);
}

}  // namespace vexel::basic
