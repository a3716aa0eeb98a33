#include "engine/landscape/CollidePropertyPatchLg.h"

#include <cmath>

namespace vexel::engine::landscape {

namespace {

// Truncation toward zero, so a point less than one cell before the origin
// still lands in cell 0. Values an int cannot hold (and NaN) give -1, which
// the range test turns away.
int64_t cellOf(float offsetTimesScale) {
    const float t = std::trunc(offsetTimesScale);
    if (!(t > -2147483648.0f && t < 2147483648.0f)) return -1;
    return static_cast<int64_t>(t);
}

}  // namespace

int32_t CollidePropertyPatchLg::surfaceAt(const float* position) {
    const int64_t column = cellOf((position[0] - originX_) * scaleX_);
    const int64_t row = cellOf((position[2] - originZ_) * scaleZ_);
    if (!grid_ || column < 0 || column >= size_ || row < 0 || row >= size_) return 1;
    return grid_[row * size_ + column] | 1;
}

void CollidePropertyPatchLg::setGrid(std::unique_ptr<uint8_t[]> grid, uint32_t size) {
    grid_ = std::move(grid);
    size_ = size;
}

}  // namespace vexel::engine::landscape
