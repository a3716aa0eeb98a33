/*
 * Holds the arithmetic and array handling that particle emitters have in common; the emitters keep
 * the state and pass it in by reference. A visit prepares arrays for the largest particle count,
 * and the emission step says how many particles are due. For drawing, the camera frame is computed
 * once and then reused for each quad written. The primitive count stays 0 after a resize until
 * quads have been written.
 */
#include "engine/nodes/particles/EmitterSupport.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/graph/Node.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/VertexArray.h"
#include "kernel/runtime/Log.h"

namespace vexel::engine::emitters {

namespace {

// The whole texture inset by 0.01 at each edge, v = 0.99 along the lower
// edge, in the vertex order of writeQuad.
constexpr float kQuadUV[kVerticesPerQuad][2] = {{0.01f, 0.99f}, {0.99f, 0.99f}, {0.99f, 0.01f},
                                                {0.99f, 0.01f}, {0.01f, 0.01f}, {0.01f, 0.99f}};

// Length of the three consecutive elements from `first`, so a mirrored axis still gives a positive
// scale.
float axisLength(const mat44& m, int first) {
    return std::sqrt(m.m[first] * m.m[first] + m.m[first + 1] * m.m[first + 1] + m.m[first + 2] * m.m[first + 2]);
}

}  // namespace

int32_t truncToInt32(float value) {
    if (!(value == value)) return 0;
    // 2147483520 is the largest float below 2^31. Catching it and its negative here keeps the cast
    // inside int32, where an out-of-range conversion would be undefined.
    if (value >= 2147483520.0f) return INT32_MAX;
    if (value <= -2147483520.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// For 0.7 s the float product rounds to 700, while the same product held in double stays just
// below and would truncate to 699.
int32_t truncMilliseconds(float seconds) { return truncToInt32(seconds * 1000.0f); }

void firstVisit(RenderDatas& data) {
    data.primitiveType = kTriangleList;
    data.primitiveCount = 0;
    data.usage = 1;
}

void sizeQuadArrays(RenderDatas& data, int32_t quads) {
    data.releaseStreams();
    data.positions.clear();
    data.colors.clear();
    for (auto& coords : data.texCoords2) coords.clear();
    data.primitiveCount = 0;
    data.format = 0;
    data.indexed = false;
    // A count of zero or less ends with empty arrays and no stream flags.
    if (quads <= 0) return;
    data.usage = 1;
    data.useSeparatePositions();
    data.format |= glrender::kStreamColor0;
    data.texCoordSize[0] = 2;
    data.updateTexCoordFlags(0);
    const size_t vertices = size_t(quads) * kVerticesPerQuad;
    data.positions.assign(vertices, vec3(0.0f, 0.0f, 0.0f));
    data.colors.assign(vertices, 0u);
    std::vector<vec2>& uv = data.texCoords2[0];
    uv.resize(vertices);
    // The six coordinates repeat for each quad: 3 quads make 18 vertices, and vertex 7 takes entry
    // 1.
    for (size_t i = 0; i < vertices; ++i) uv[i] = vec2(kQuadUV[i % kVerticesPerQuad][0], kQuadUV[i % kVerticesPerQuad][1]);
    data.positionsChanged = data.colorsChanged = data.texCoordsChanged[0] = true;
}

void visitQuadArrays(RenderDatas& data, bool& visited, bool& rebuildPending, int32_t countMax, float& accumulator,
                     int32_t& count) {
    if (!visited) {
        visited = true;
        firstVisit(data);
    }
    if (!rebuildPending) return;
    rebuildPending = false;
    sizeQuadArrays(data, countMax);
    if (countMax > 0) {
        // The new arrays hold no particles, so a system that grows while running starts again from
        // none.
        accumulator = 0.0f;
        count = 0;
    }
}

void rebuildAlphaCurve(math::DynamicValue<float>& curve, const std::vector<vec2>& keys) {
    curve.ClearKey();
    for (const vec2& key : keys) curve.InsertKey(truncMilliseconds(key.m[0]), key.m[1]);
}

// Truncates as the key times do, so an age equal to a key's time lands on that key's millisecond.
float alphaAt(math::DynamicValue<float>& curve, float age) { return curve.GetValue(truncMilliseconds(age)); }

void setCountMax(const char* who, int32_t n, int32_t& countMax, bool& rebuildPending) {
    if (n > kMaxCount) {
        kernel::logError("[%s] %d particles are more than %d; kept %d.\r\n", who, n, kMaxCount, countMax);
        return;
    }
    // Compared with the current limit, not the array size: going from 100 to 50 keeps the larger
    // arrays, and going on to 80 asks for a rebuild.
    if (n > countMax) rebuildPending = true;
    countMax = n;
}

// At rate 20 with step and dt 0.02, the first two frames want 0.4 and 0.8 and emit nothing; the
// third wants 1.2, emits 1 and clears the accumulator.
int32_t emissionCount(float rate, float step, float dt, float& accumulator) {
    const float wanted = rate * (step + accumulator);
    // A rate of NaN or a huge one emits nothing rather than converting an
    // out-of-range float; the per-frame cap is CountMax anyway.
    const int32_t n = (wanted == wanted && wanted < 2147483520.0f && wanted > -2147483520.0f) ? int32_t(wanted) : 0;
    if (n == 0) {
        accumulator += dt;
    } else {
        accumulator = 0.0f;
    }
    return n;
}

bool billboardFrame(RenderQueue* queue, BillboardFrame& frame) {
    Camera* camera = queue ? queue->camera : nullptr;
    if (!camera) return false;
    frame.cameraToWorld = camera->getMatrix();
    frame.worldToCamera = camera->getViewMatrix();
    frame.world = queue->cullMatrix;
    mat44::multiply44(frame.nodeToCamera, frame.worldToCamera, frame.world);
    // One scale serves the whole quad, so a node scaled by 1, 3, 2 draws its particles at 3 times
    // their size, undistorted.
    frame.scale = std::max({axisLength(frame.world, 0), axisLength(frame.world, 4), axisLength(frame.world, 8)});
    frame.projection = camera->getProjectionMatrix();
    return true;
}

namespace {

// The component of v along one camera axis; 0 for an axis of length 0.
float along(const vec3& v, const vec3& axis) {
    const float length = std::sqrt(axis.lengthSquared3());
    return length == 0.0f ? 0.0f : v.dot3(axis) / length;
}

}  // namespace

// Only the 3x3 part of the world matrix is applied, since a velocity is a direction and must not
// pick up the node's position. Motion along the camera's right gives 0 and along its up a quarter
// turn, before followAngle is taken off.
float followPathAngle(const BillboardFrame& f, const vec3& u, float followAngle) {
    const vec3 right(f.cameraToWorld.m[0], f.cameraToWorld.m[1], f.cameraToWorld.m[2]);
    const vec3 up(f.cameraToWorld.m[4], f.cameraToWorld.m[5], f.cameraToWorld.m[6]);
    const float* w = f.world.m;
    const vec3 v(w[0] * u.m[0] + w[4] * u.m[1] + w[8] * u.m[2], w[1] * u.m[0] + w[5] * u.m[1] + w[9] * u.m[2],
                 w[2] * u.m[0] + w[6] * u.m[1] + w[10] * u.m[2]);
    return std::atan2(along(v, up), along(v, right)) - followAngle;
}

void turnedQuadCorners(float h, float angle, vec3 (&corners)[4]) {
    const float base[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    mat44 r;
    r.MakeRotation(angle, 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < 4; ++i) {
        const float x = base[i][0], y = base[i][1];
        corners[i] = vec3(r.m[0] * x + r.m[4] * y, r.m[1] * x + r.m[5] * y, r.m[2] * x + r.m[6] * y);
    }
}

}  // namespace vexel::engine::emitters
