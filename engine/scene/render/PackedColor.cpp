/*
 * Packs float colours into 32-bit words in the byte order the active device expects, and shifts
 * the alpha of packed ones.
 */
#include "engine/scene/render/PackedColor.h"

#include "glrender/device/RenderGL.h"

namespace vexel::engine {

namespace {

uint32_t toByte(float value) {
    // Written so that NaN falls to 0 instead of reaching the conversion.
    const float clamped = !(value > 0.0f) ? 0.0f : (value > 1.0f ? 1.0f : value);
    return uint32_t(clamped * 255.0f);
}

}  // namespace

uint32_t packColor(float r, float g, float b, float a) {
    const uint32_t red = toByte(r), green = toByte(g), blue = toByte(b), alpha = toByte(a);
    // (1, 0.5, 0, 1) gives 0xFFFF7F00 here and 0xFF007FFF below.
    if (glrender::useDirect3D9) return alpha << 24 | red << 16 | green << 8 | blue;
    return alpha << 24 | blue << 16 | green << 8 | red;
}

uint32_t packColorVec4(const math::vec4& color) { return packColor(color[0], color[1], color[2], color[3]); }

uint32_t setColorAlpha(uint32_t color, float delta) {
    // Alpha 128 with delta 0.25 gives about 0.752, stored as 191.
    const float alpha = float(color >> 24) / 255.0f + delta;
    return (color & 0x00FFFFFFu) | toByte(alpha) << 24;
}

}  // namespace vexel::engine
