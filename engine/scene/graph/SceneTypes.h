#pragma once
// Small types every scene class shares: the bound box, the frustum plane
// with its cached signs, the pick query, and the process-wide settings the
// culling reads until the engine configuration takes them over.
#include <cstdint>
#include <vector>

#include "kernel/objects/Object.h"
#include "kernel/objects/Value.h"

namespace vexel::engine {

using kernel::mat44;
using kernel::vec3;
using kernel::vec4;

class Node;

// An axis-aligned box: centre and half-extent. Both start at 0 (the vector
// type's own construction would leave x at 1).
struct Box {
    vec3 centre{0.0f, 0.0f, 0.0f};
    vec3 halfExtent{0.0f, 0.0f, 0.0f};

    // The smallest box enclosing both.
    void merge(const Box& other);
    // The box around this one placed by m (points as columns, translation
    // in 12-14).
    Box transformed(const mat44& m) const;
};

// A frustum plane a*x + b*y + c*z + d. The six signs used to pick a box's
// nearest and farthest corners are cached; whoever changes a, b, c or d
// calls set (or marks dirty) so the next read recomputes them.
struct Plane {
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;

    void set(float na, float nb, float nc, float nd) {
        a = na, b = nb, c = nc, d = nd;
        dirty = 1;
    }
    void markDirty() { dirty = 1; }
    // -sign(a), -sign(b), -sign(c), sign(a), sign(b), sign(c); sign(0) = -1.
    int32_t sign(int index) const {
        if (dirty) refresh();
        return signs[index];
    }
    float distance(float x, float y, float z) const { return a * x + b * y + c * z + d; }

private:
    void refresh() const {
        const float v[3] = {a, b, c};
        for (int i = 0; i < 3; ++i) {
            signs[i + 3] = v[i] > 0.0f ? 1 : -1;
            signs[i] = -signs[i + 3];
        }
        dirty = 0;
    }
    mutable int32_t signs[6] = {1, 1, 1, -1, -1, -1};
    mutable uint8_t dirty = 1;
};

// The plane seen from the space that m maps into the plane's space:
// (a, b, c, d) times m.
void carryPlane(Plane& plane, const mat44& m);

// Outside (1), intersecting (2) or inside (0) the six planes. Touching a
// plane (value exactly 0 at the farthest corner) is not outside.
int32_t classifyBox(const Box& box, const Plane planes[6]);

// A ray (or segment when length > 0) and the hits collected along it.
struct PickHit {
    utils::AutoRef<Node> node;
    float distance = 0.0f;
};
struct PickQuery {
    std::vector<PickHit> hits;
    vec3 origin{0.0f, 0.0f, 0.0f};
    vec3 direction{0.0f, 0.0f, 1.0f};
    float length = 0.0f;
};

// What culling and sorting read of the engine configuration and of the view
// pass in progress; the configuration and the view write them.
struct SceneSettings {
    float cullDistanceFactor = 50.0f;  // "culldis"
    int32_t runMode = 0;
    bool regionEnabled = false;
    // Rectangle centre x, centre z, half-size x, half-size z.
    float region[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Eye of the current camera pass, for sort keys.
    vec3 eye{0.0f, 0.0f, 0.0f};
    // Characters drawn with the heavy path in the current camera pass; the
    // camera resets it at the start of every render pass.
    int32_t heavyCharacterCount = 0;
    // The node library's per-frame counter; the cull phase resets it for
    // every camera.
    int32_t nodeFrameCounter = 0;
};
SceneSettings& sceneSettings();

}  // namespace vexel::engine
