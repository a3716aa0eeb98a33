#pragma once
// What the strip-drawing effects (tapes and trails) share: the primitive
// they draw, the queue bucket they go to and the most strips they take.
#include <cstdint>

namespace vexel::engine::strips {

// RenderDatas primitive type of a triangle strip.
constexpr int32_t kTriangleStrip = 3;
// The render queue's blended bucket.
constexpr int32_t kBlendedBucket = 4;
// More strips than any effect needs; a larger count from a file or script
// would only exhaust memory, so it is refused.
constexpr int32_t kMaxStrips = 16384;

}  // namespace vexel::engine::strips
