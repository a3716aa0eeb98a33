#include "engine/scene/graph/SceneTypes.h"

#include <cmath>

namespace vexel::engine {

void Box::merge(const Box& other) {
    for (int i = 0; i < 3; ++i) {
        const float lo = std::fmin(centre.m[i] - halfExtent.m[i], other.centre.m[i] - other.halfExtent.m[i]);
        const float hi = std::fmax(centre.m[i] + halfExtent.m[i], other.centre.m[i] + other.halfExtent.m[i]);
        centre.m[i] = (lo + hi) * 0.5f;
        halfExtent.m[i] = (hi - lo) * 0.5f;
    }
}

void carryPlane(Plane& plane, const mat44& m) {
    const float a = plane.a, b = plane.b, c = plane.c, d = plane.d;
    plane.set(a * m.m[0] + b * m.m[1] + c * m.m[2] + d * m.m[3], a * m.m[4] + b * m.m[5] + c * m.m[6] + d * m.m[7],
              a * m.m[8] + b * m.m[9] + c * m.m[10] + d * m.m[11],
              a * m.m[12] + b * m.m[13] + c * m.m[14] + d * m.m[15]);
}

Box Box::transformed(const mat44& m) const {
    Box out;
    for (int i = 0; i < 3; ++i) {
        out.centre.m[i] = m.m[i] * centre.m[0] + m.m[i + 4] * centre.m[1] + m.m[i + 8] * centre.m[2] + m.m[i + 12];
        out.halfExtent.m[i] = std::fabs(m.m[i]) * halfExtent.m[0] + std::fabs(m.m[i + 4]) * halfExtent.m[1] +
                              std::fabs(m.m[i + 8]) * halfExtent.m[2];
    }
    return out;
}

int32_t classifyBox(const Box& box, const Plane planes[6]) {
    const float* c = box.centre.m;
    const float* h = box.halfExtent.m;
    bool intersects = false;
    for (int p = 0; p < 6; ++p) {
        const Plane& plane = planes[p];
        // The farthest corner along the normal takes +h where the normal's
        // component is positive and -h elsewhere (a zero counts as
        // negative); the nearest corner is the opposite one. Picked from
        // the components directly, the sums are those of the corners.
        const float x = plane.a > 0.0f ? h[0] : -h[0];
        const float y = plane.b > 0.0f ? h[1] : -h[1];
        const float z = plane.c > 0.0f ? h[2] : -h[2];
        if (plane.distance(c[0] + x, c[1] + y, c[2] + z) < 0.0f) return 1;
        if (plane.distance(c[0] - x, c[1] - y, c[2] - z) < 0.0f) intersects = true;
    }
    return intersects ? 2 : 0;
}

SceneSettings& sceneSettings() {
    static SceneSettings settings;
    return settings;
}

}  // namespace vexel::engine
