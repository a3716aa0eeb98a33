#pragma once
// What the emitter particle systems share: the fixed texture coordinates of
// their quads, the sizing of their triangle-list arrays, the alpha curve
// built from "AlphaValues", the camera frame of a billboard draw and the
// emission count with its fractional accumulator.
#include <cstdint>
#include <vector>

#include "engine/scene/render/RenderDatas.h"
#include "kernel/math/BaseMatrix.h"
#include "script/DynamicValue.h"

namespace vexel::engine {

class RenderQueue;

namespace emitters {

using math::mat44;
using math::vec2;
using math::vec3;
using math::vec4;

// Six vertices (two triangles) a particle.
constexpr int32_t kVerticesPerQuad = 6;
constexpr int32_t kTriangleList = 2;
// Queue bucket of every emitter: blended (the queue falls back to opaque
// without a usable skin).
constexpr int32_t kBlendedBucket = 4;

// Six vertices a particle: beyond this many the arrays would take
// gigabytes.
constexpr int32_t kMaxCount = 1 << 20;
// The "CountMax" setter of the particle emitters: a count above kMaxCount is
// refused with one log line naming `who`; a larger count asks for a rebuild
// of the arrays.
void setCountMax(const char* who, int32_t n, int32_t& countMax, bool& rebuildPending);

// The first visit's set-up: a triangle list without primitives, drawn from
// dynamic buffers.
void firstVisit(RenderDatas& data);
// Releases the device buffers and empties every array; with a positive
// count, sizes positions, colours (0) and texture coordinates for that many
// quads and writes the coordinates. Texture coordinates are never written
// again until the next resize.
void sizeQuadArrays(RenderDatas& data, int32_t quads);

// The visit step of the particle emitters: the first visit's set-up, then,
// when a rebuild is pending, the arrays sized for `countMax` quads and (for
// a positive count) the emission accumulator and count reset.
void visitQuadArrays(RenderDatas& data, bool& visited, bool& rebuildPending, int32_t countMax, float& accumulator,
                     int32_t& count);

// trunc(seconds * 1000) evaluated in float (not widened to double, which
// would move times like 0.7 s across a millisecond); NaN gives 0 and values
// outside int32 are kept within range instead of converting undefined.
int32_t truncMilliseconds(float seconds);
// The value truncated towards zero, NaN as 0 and the ends of int32 kept.
int32_t truncToInt32(float value);

// Replaces the keys of the curve by one key per entry: time trunc(x * 1000)
// milliseconds (evaluated in float), value y.
void rebuildAlphaCurve(math::DynamicValue<float>& curve, const std::vector<vec2>& keys);
// The curve's value at trunc(age * 1000) milliseconds.
float alphaAt(math::DynamicValue<float>& curve, float age);

// The emission count of one frame and the accumulator rule: n is
// trunc(rate * (step + accumulator)); when n is 0 the accumulator gathers
// dt, otherwise it is dropped to 0.
int32_t emissionCount(float rate, float step, float dt, float& accumulator);

// The matrices of a camera-facing draw: T (camera to world), V (its
// inverse), W (the node's world matrix in this cull), M (W then V) and s,
// W's largest axis scale.
struct BillboardFrame {
    mat44 cameraToWorld;
    mat44 worldToCamera;
    mat44 world;
    mat44 nodeToCamera;
    float scale = 1.0f;
    mat44 projection;
};
// False without a camera in the queue.
bool billboardFrame(RenderQueue* queue, BillboardFrame& frame);
// The turn of a quad that follows its path: the velocity carried by W's
// rotation, its angle in the camera's right/up plane, less `followAngle`.
float followPathAngle(const BillboardFrame& frame, const vec3& velocity, float followAngle);

// The four corners (-h,-h), (h,-h), (h,h), (-h,h) in the z = 0 plane, turned
// about +z by `angle`.
void turnedQuadCorners(float h, float angle, vec3 (&corners)[4]);
// The same, turned only when `turned`; inline, since it runs per particle.
inline void quadCorners(float h, bool turned, float angle, vec3 (&corners)[4]) {
    if (turned) {
        turnedQuadCorners(h, angle, corners);
        return;
    }
    corners[0] = vec3(-h, -h, 0.0f);
    corners[1] = vec3(h, -h, 0.0f);
    corners[2] = vec3(h, h, 0.0f);
    corners[3] = vec3(-h, h, 0.0f);
}
// Writes the six vertices p + c0, c1, c2, c2, c3, c0 of quad `index` into
// the position and colour arrays.
inline void writeQuad(vec3* positions, uint32_t* colours, size_t index, const vec3& p, const vec3 (&c)[4],
                      uint32_t colour) {
    vec3* v = positions + index * kVerticesPerQuad;
    uint32_t* k = colours + index * kVerticesPerQuad;
    static constexpr int kOrder[kVerticesPerQuad] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < kVerticesPerQuad; ++i) {
        const vec3& corner = c[kOrder[i]];
        v[i] = vec3(p.m[0] + corner.m[0], p.m[1] + corner.m[1], p.m[2] + corner.m[2]);
        k[i] = colour;
    }
}

// Where a camera-facing particle sits in camera space: fixed in the world,
// carried in the global effect's own space, or carried by the node.
inline vec3 billboardAnchor(const BillboardFrame& f, const vec3& position, bool absolute, bool global) {
    if (absolute) return f.worldToCamera.transformPoint44(position);
    if (global) return position;
    return f.nodeToCamera.transformPoint44(position);
}
// Writes quad `index` of a camera-facing particle at `anchor`: turned by
// its own rotation, or along its path when it follows it.
inline void writeBillboard(const BillboardFrame& f, vec3* positions, uint32_t* colours, size_t index,
                           const vec3& anchor, float size, float rotation, bool followPath, const vec3& velocity,
                           float followAngle, uint32_t colour) {
    bool turned = rotation != 0.0f;
    float angle = rotation;
    if (followPath) {
        turned = true;
        angle = followPathAngle(f, velocity, followAngle);
    }
    vec3 corners[4];
    quadCorners(size * f.scale, turned, angle, corners);
    writeQuad(positions, colours, index, anchor, corners, colour);
}

// After the particles' quads were written: draw that many and upload the
// rewritten positions and colours.
inline void markQuadsWritten(RenderDatas& arrays, size_t quads) {
    arrays.primitiveCount = int32_t(2 * quads);
    arrays.markVerticesChanged();
    arrays.colorsChanged = true;
}

}  // namespace emitters
}  // namespace vexel::engine
