#pragma once
// RenderCallback: the glyph sink of the font system. The string renderer
// calls drawGlyph once per character, in text order.
#include <cstdint>

namespace vexel::basic {

class RenderCallback {
public:
    virtual ~RenderCallback() = default;
    // One glyph: its width and rows in pixels (the advance and 0 rows for a
    // glyph without bitmap), the bitmap's pitch in bytes and its pixels
    // (null for a blank; row r starts at pixels + r * pitch, so a negative
    // pitch walks backwards), the bitmap's left edge and top in pen
    // coordinates (y grows downwards), and whether the bitmap holds one bit
    // per pixel (most significant bit first) instead of 8-bit coverage. The
    // pixels stay valid until the font system shuts down.
    virtual void drawGlyph(int32_t width, int32_t rows, int32_t pitch, const uint8_t* pixels, int32_t x,
                           int32_t y, bool monochrome) = 0;
};

}  // namespace vexel::basic
