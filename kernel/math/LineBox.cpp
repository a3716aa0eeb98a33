/*
 * Clips the parameter interval [t0, t1] of a line against one box face after another, so what
 * survives lies inside the box. The ray and segment tests choose the starting interval and tell
 * entry from exit by which end moved. intersectLineBox shifts the line into box-centred space and
 * picks one of them by length. transformBox is separate and refits a box around its transformed
 * corners.
 */
#include "kernel/math/LineBox.h"

#include <algorithm>

namespace vexel::math {

namespace {
// Largest finite float: the far end of an unbounded ray.
constexpr float kRayEnd = 3.4028235e38f;
}  // namespace

bool clipLineParameter(float d, float n, float& t0, float& t1) {
    if (d > 0.0f) {
        if (n > d * t1) return false;
        if (n > d * t0) t0 = n / d;
        return true;
    }
    // A negative d turns the condition into an upper bound: d = -2, n = -1 over [0, 1] lowers t1
    // to 0.5.
    if (d < 0.0f) {
        if (n > d * t0) return false;
        if (n > d * t1) t1 = n / d;
        return true;
    }
    // Parallel to the face, so t drops out and the whole interval stays or goes.
    return n <= 0.0f;
}

bool clipLineToBox(const vec3& origin, const vec3& direction, const vec3& halfExtents, float& t0,
                   float& t1) {
    const float start0 = t0;
    const float start1 = t1;
    for (int axis = 0; axis < 3; ++axis) {
        const float o = origin[axis];
        const float w = direction[axis];
        const float e = halfExtents[axis];
        // From o + t*w >= -e; the next call negates o + t*w <= e into the same form.
        if (!clipLineParameter(w, -o - e, t0, t1)) return false;
        if (!clipLineParameter(-w, o - e, t0, t1)) return false;
    }
    return t0 != start0 || t1 != start1;
}

int intersectRayBox(const vec3& origin, const vec3& direction, const vec3& halfExtents,
                    float params[2]) {
    float t0 = 0.0f;
    float t1 = kRayEnd;
    if (!clipLineToBox(origin, direction, halfExtents, t0, t1)) return 0;
    // t0 rises above 0 only if the origin lies strictly outside some face.
    if (t0 > 0.0f) {
        params[0] = t0;
        params[1] = t1;
        return 2;
    }
    params[0] = t1;
    return 1;
}

int intersectSegmentBox(const vec3& origin, const vec3& direction, const vec3& halfExtents,
                        float params[2]) {
    float t0 = 0.0f;
    float t1 = 1.0f;
    if (!clipLineToBox(origin, direction, halfExtents, t0, t1)) return 0;
    if (t0 > 0.0f) {
        params[0] = t0;
        if (t1 < 1.0f) {
            params[1] = t1;
            return 2;
        }
        return 1;
    }
    if (t1 < 1.0f) {
        params[0] = t1;
        return 1;
    }
    return 0;
}

bool intersectLineBox(const vec3& centre, const vec3& halfExtents, const LineSegment& line,
                      float& distance) {
    const vec3 origin = line.start.sub3(centre);
    float params[2];
    if (line.length != 0.0f) {
        vec3 direction = line.direction;
        // Scaling makes t = 1 the segment's end, so t = 0.25 at length 10 gives distance 2.5.
        direction.setLength3(line.length);
        if (intersectSegmentBox(origin, direction, halfExtents, params) == 0) return false;
        distance = params[0] * line.length;
        return true;
    }
    if (intersectRayBox(origin, line.direction, halfExtents, params) == 0) return false;
    distance = params[0];
    return true;
}

void transformBox(vec3& centre, vec3& halfExtents, const mat44& m) {
    vec3 lo(0.0f, 0.0f, 0.0f);
    vec3 hi(0.0f, 0.0f, 0.0f);
    for (int corner = 0; corner < 8; ++corner) {
        vec3 p = centre;
        for (int axis = 0; axis < 3; ++axis) {
            // Bit axis of corner picks the side: corner 5 is +x, -y, +z.
            if (corner & (1 << axis)) {
                p[axis] += halfExtents[axis];
            } else {
                p[axis] -= halfExtents[axis];
            }
        }
        const vec3 q = m.transformPoint44(p);
        for (int axis = 0; axis < 3; ++axis) {
            // Corner 0 seeds both bounds, otherwise the initial zeros would stretch the box to the
            // origin.
            lo[axis] = corner == 0 ? q[axis] : std::min(lo[axis], q[axis]);
            hi[axis] = corner == 0 ? q[axis] : std::max(hi[axis], q[axis]);
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        centre[axis] = (lo[axis] + hi[axis]) / 2.0f;
        halfExtents[axis] = (hi[axis] - lo[axis]) / 2.0f;
    }
}

}  // namespace vexel::math
