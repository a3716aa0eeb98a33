#pragma once
// The plain loops' frustum test, written from the plane equations: a box is
// outside when it lies wholly behind one of the six planes (a, b, c, d; the
// inside is where a*x + b*y + c*z + d >= 0).
#include <cmath>

#include "engine/scene/graph/SceneTypes.h"

namespace benchsupport {

inline bool boxOutsidePlanes(const float (&planes)[6][4], const vexel::engine::Box& box) {
    for (int p = 0; p < 6; ++p) {
        const float* n = planes[p];
        const float r = std::fabs(n[0]) * box.halfExtent[0] + std::fabs(n[1]) * box.halfExtent[1] +
                        std::fabs(n[2]) * box.halfExtent[2];
        if (n[0] * box.centre[0] + n[1] * box.centre[1] + n[2] * box.centre[2] + n[3] + r < 0.0f) return true;
    }
    return false;
}

}  // namespace benchsupport
