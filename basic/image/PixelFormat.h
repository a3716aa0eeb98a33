#pragma once
// Pixel formats: codes 0 to 28 with one constant descriptor each, and the
// per-pixel conversion through four 8-bit channels.
//
// A pixel of N bytes is read as a big-endian unsigned value (its first byte
// most significant); the masks, shifts and losses are expressed in that
// value, so every format is a byte layout.
#include <cstdint>

namespace vexel::basic {

enum PixelFormat : int32_t {
    RGBA8888 = 0,
    RGBX8888 = 1,
    ARGB8888 = 2,
    XRGB8888 = 3,
    BGRA8888 = 4,
    BGRX8888 = 5,
    ABGR8888 = 6,
    XBGR8888 = 7,
    RGB888 = 8,
    BGR888 = 9,
    RGBA4444 = 10,
    RGBX4444 = 11,
    ARGB4444 = 12,
    XRGB4444 = 13,
    BGRA4444 = 14,
    BGRX4444 = 15,
    ABGR4444 = 16,
    XBGR4444 = 17,
    ARGB1555 = 18,
    XRGB1555 = 19,
    RGBA5551 = 20,
    RGBX5551 = 21,
    RGB565 = 22,
    A8 = 23,
    L8 = 24,
    L8A8 = 25,
    L16 = 26,
    R32F = 27,   // a float render target of the device; no pixels in images
    D24S8 = 28,  // a depth-stencil surface of the device; no pixels in images
    PIXEL_FORMAT_NONE = 29,
    PIXEL_FORMAT_COUNT = 29,
};

struct PixelFormatDesc {
    uint32_t bitsPerPixel;  // 8, 16, 24, 32; 0 for the device-only formats
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
    uint32_t alphaMask;  // 0: no alpha channel (unpacks as 255)
    uint8_t shifts[4];   // red, green, blue, alpha: bit position in the value
    uint8_t losses[4];   // low bits an 8-bit channel loses when stored
    uint32_t writesAlpha;
};

// The descriptor of a code; null outside 0 to 28.
const PixelFormatDesc* GetPixelFormatDesc(int32_t format);
// Bytes per pixel; 0 outside 0 to 28 and for the device-only formats.
uint32_t GetBytesPerPixel(int32_t format);

// Four channels red, green, blue, alpha from one pixel. Pixels of other than
// 1 to 4 bytes leave rgba untouched.
void UnpackPixel(int32_t format, const uint8_t* source, uint8_t rgba[4]);
// Writes one pixel; nothing for pixels of other than 1 to 4 bytes.
void PackPixel(int32_t format, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha, uint8_t* destination);
// Unpack with one format, pack with the other.
void ConvertPixel(int32_t fromFormat, int32_t toFormat, const uint8_t* source, uint8_t* destination);

}  // namespace vexel::basic
