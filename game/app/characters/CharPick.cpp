// Picking a character with a ray: the world's cursor ray against the bound
// box of the character's model, placed in the world by its root transform.
#include <algorithm>
#include <cmath>

#include "engine/scene/Ntransform.h"
#include "game/app/GameSeams.h"
#include "game/app/characters/ClientCharBase.h"

using vexel::math::mat44;
using vexel::math::vec3;

bool CClientCharBase::hitTest(const vec3& origin, const vec3& direction, float length, float& distance) const {
    if (!isShown() || !(length > 0.0f)) return false;
    const float* box = bounds_;
    if (!(box[3] > 0.0f) && !(box[4] > 0.0f) && !(box[5] > 0.0f)) return false;
    mat44 world;
    GetTransform()->getWorldMatrix(world, nullptr);
    mat44 toLocal = world;
    if (!toLocal.invertFull44()) return false;
    // The segment in the root's space; a point's fraction along it is the
    // same in both spaces, the transform being affine.
    const vec3 end(origin[0] + direction[0] * length, origin[1] + direction[1] * length,
                   origin[2] + direction[2] * length);
    const vec3 from = toLocal.transformPoint44(origin);
    const vec3 to = toLocal.transformPoint44(end);
    float enter = 0.0f, leave = 1.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float low = box[axis] - box[3 + axis], high = box[axis] + box[3 + axis];
        const float start = from[axis], along = to[axis] - from[axis];
        if (std::fabs(along) < 1e-12f) {
            if (start < low || start > high) return false;
            continue;
        }
        float t1 = (low - start) / along, t2 = (high - start) / along;
        if (t1 > t2) std::swap(t1, t2);
        enter = std::max(enter, t1);
        leave = std::min(leave, t2);
        if (enter > leave) return false;
    }
    distance = enter * length;
    return true;
}

namespace {

const bool g_charPickSeam = [] {
    game::gameSeams().charHitTest = [](CClientCharBase* character, const float origin[3], const float direction[3],
                                       float length, float& distance) {
        return character != nullptr &&
               character->hitTest(vec3(origin[0], origin[1], origin[2]),
                                  vec3(direction[0], direction[1], direction[2]), length, distance);
    };
    return true;
}();

}  // namespace
