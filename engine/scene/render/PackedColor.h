#pragma once
// 32-bit vertex colours as the active render device reads them: alpha in the
// top byte, then red, green, blue under Direct3D 9 (0xAARRGGBB) and blue,
// green, red under OpenGL (0xAABBGGRR, so that the bytes in memory read red,
// green, blue, alpha). The order follows glrender::useDirect3D9 at the time
// of packing, so colours packed before the device is chosen must be packed
// again.
#include <cstdint>

#include "kernel/math/BaseMatrix.h"

namespace vexel::engine {

// Each component is clamped to 0..1 (NaN counts as 0), scaled by 255 and
// truncated.
uint32_t packColor(float r, float g, float b, float a);
// (r, g, b, a).
uint32_t packColorVec4(const math::vec4& color);
// The colour with its alpha byte replaced by
// truncate(255 * clamp(alpha / 255 + delta, 0, 1)); the other bytes stay.
uint32_t setColorAlpha(uint32_t color, float delta);

}  // namespace vexel::engine
