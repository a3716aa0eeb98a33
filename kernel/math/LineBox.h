// Lines against axis-aligned boxes, and boxes through transforms: the tests
// behind picking and culling. Boxes are given by centre and half extents.
#pragma once

#include "kernel/math/BaseMatrix.h"

namespace vexel::math {

// A line from start along direction. length > 0 makes it the segment from
// start to start + direction scaled to that length; 0 makes it an unbounded
// ray along direction as given.
struct LineSegment {
    vec3 start{0.0f, 0.0f, 0.0f};
    vec3 direction{0.0f, 0.0f, 1.0f};
    float length = 0.0f;
};

// One slab of a parametric line: keeps the part of [t0, t1] where d*t >= n.
// Returns false when nothing of the interval is left (t0, t1 then untouched).
bool clipLineParameter(float d, float n, float& t0, float& t1);

// Clips [t0, t1] of origin + t*direction against the box of the given half
// extents centred at 0 (origin is relative to the box centre), faces in the
// order +x, -x, +y, -y, +z, -z. True when every face passes and t0 or t1
// moved, i.e. the line crosses the box surface inside the interval.
bool clipLineToBox(const vec3& origin, const vec3& direction, const vec3& halfExtents, float& t0,
                   float& t1);

// Ray origin + t*direction, t >= 0, against the box of halfExtents centred at
// 0 (origin relative to the box centre). Returns 0 on a miss; 2 with
// params = (entry, exit) when the origin is outside the box; 1 with
// params[0] = exit when it is inside.
int intersectRayBox(const vec3& origin, const vec3& direction, const vec3& halfExtents,
                    float params[2]);

// The same for the segment t in [0, 1]. Returns 2 (entry, exit) when the
// segment enters and leaves, 1 with the one crossing point (entry or exit),
// and 0 on a miss, which includes a segment wholly inside the box.
int intersectSegmentBox(const vec3& origin, const vec3& direction, const vec3& halfExtents,
                        float params[2]);

// Line against the box (centre, halfExtents). On a hit, distance receives
// the first crossing: for a segment its distance from start (t * length),
// for a ray its parameter along direction (the distance when direction is a
// unit vector).
bool intersectLineBox(const vec3& centre, const vec3& halfExtents, const LineSegment& line,
                      float& distance);

// Replaces the box by the axis-aligned box around its eight corners after
// transformPoint44 by m.
void transformBox(vec3& centre, vec3& halfExtents, const mat44& m);

}  // namespace vexel::math
