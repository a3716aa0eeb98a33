#pragma once
// ProjectedTextureManager: textures projected onto the scene, such as marks
// on the ground. Each projection is a Skin whose texture maps get a
// projective matrix (world -> the projector's clip space). After a main
// camera has rendered, the view asks the manager to draw every active
// projection for it: the scene is culled again into the camera's queue with
// the projector as the culling camera and the projection's material in
// place of the items' own, clipped to the half-space in front of the
// projector and pulled towards the viewer by a depth bias, and drawn over
// the frame. Every camera, queue and device state the pass changes is
// restored afterwards. A projection is kept until removed, or drawn once.
//
// One instance per process; main thread only.
#include <cstdint>
#include <vector>

#include "engine/scene/graph/SceneTypes.h"
#include "engine/scene/skins/Skin.h"
#include "kernel/objects/Object.h"

namespace vexel::engine {

class Camera;
class View;

class ProjectedTextureManager {
public:
    // Polygon-offset factor of the projection pass: drawn just in front of
    // the surfaces it lies on.
    static constexpr float kDepthBias = -5.0f;
    // The camera pass mask and item flags while a projection draws.
    static constexpr int32_t kPassMask = 16;
    static constexpr int32_t kItemFlags = 1;

    struct Slot {
        mat44 pose;
        mat44 projection;
        utils::AutoRef<Skin> material;
        bool once = false;
        bool active = false;
    };

    // The frustum a projection matrix of the cameras (depth 0..1) was made
    // from: perspective when element 11 is negative.
    struct Frustum {
        bool perspective = false;
        float left = 0, right = 0, bottom = 0, top = 0, nearZ = 0, farZ = 0;
    };
    static Frustum frustumOf(const mat44& projection);

    static ProjectedTextureManager& getInstance();

    // The 1-based id of the slot that takes the projection: the first free
    // one, else a new one.
    int32_t add(const mat44& pose, const mat44& projection, Skin* material, bool once);
    // Ids outside 1..slot count and free slots are ignored.
    void remove(int32_t id);
    // Draws the active projections for the camera, in slot order, removing
    // the "once" ones after their draw. Returns the slot count.
    int32_t renderAll(View* view, Camera* camera);

    int32_t getSlotCount() const { return static_cast<int32_t>(slots_.size()); }
    // Null outside 1..slot count.
    const Slot* getSlot(int32_t id) const;
    // Frees every slot (the view's teardown).
    void clear() { slots_.clear(); }

private:
    void draw(Slot& slot, View* view, Camera* camera);

    std::vector<Slot> slots_;
};

}  // namespace vexel::engine
