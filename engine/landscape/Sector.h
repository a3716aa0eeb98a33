#pragma once
// Portal sectors: an indoor scene cut into sectors joined by portals. The
// portal world builds the sectors and their portals and, each frame, visits
// the sector holding the eye; the visit culls the sector's node and walks on
// through the portals the eye can see, narrowing the frustum at every closed
// portal so that what lies behind it is culled against the portal's outline.
//
// Frustum planes keep the camera's order: 0 right, 1 left, 2 bottom, 3 top,
// 4 far, 5 near, each with its normal pointing into the frustum; a point is
// in front of a plane when n . p + d > 0.
//
// Main thread only. The collision model may finish loading later (background
// loading); until then the sector has no collision mesh.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/graph/SceneTypes.h"
#include "kernel/server/Resource.h"

namespace vexel::engine {
class Node;
class RenderDatas;
class RenderQueue;
}  // namespace vexel::engine

namespace vexel::engine {

class Sector;

// One direction of a doorway: the world makes two per doorway, one in each
// sector, the second with the normal negated.
class Portal {
public:
    // Corners and normal start with x = 1, like every vector.
    Portal() = default;

    // The four corners of the portal quad, the normal pointing into the
    // sector the portal leads to, whether it is open (passed without
    // narrowing) and the index of that sector.
    void init(const vec3 corners[4], const vec3& normal, bool open, int32_t target);

    const vec3& getCorner(int32_t i) const { return corners_[i & 3]; }
    const vec3* getCorners() const { return corners_; }
    const vec3& getNormal() const { return normal_; }
    bool isOpen() const { return open_ != 0; }
    int32_t getTarget() const { return target_; }

private:
    vec3 corners_[4];
    vec3 normal_;
    uint8_t open_ = 0;
    int32_t target_ = 0;
};

// What a sector asks of the world that owns it.
class ISectorWorld {
public:
    // The sector with that index, or null.
    virtual Sector* getSector(int32_t index) = 0;

protected:
    ~ISectorWorld() = default;
};

class Sector {
public:
    // Sectors visited in one walk are at depths 0 to kMaxDepth - 1.
    static constexpr int32_t kMaxDepth = 10;
    // The cull context flag that makes nodes test against its own planes.
    static constexpr int32_t kOwnPlanesFlag = 8;

    Sector() = default;
    // Deletes the portals and releases the node and the collision model.
    ~Sector();
    Sector(const Sector&) = delete;
    Sector& operator=(const Sector&) = delete;

    // The world is not owned and must outlive the sector.
    void init(const char* name, Node* node, ISectorWorld* world, int32_t index);
    // Loads the collision model "CoreDrawable" through the resource loader
    // (cached, priority 0, background allowed). Nothing when the name is
    // empty or a model is held already; a file that cannot be opened, or an
    // object of that name that is no model, logs and holds nothing.
    void loadCollideModel(const char* file);
    // True when a model is held and reports itself loaded (on the main
    // thread this also runs its finish step once the loader thread has read
    // it), so that the world can wait for its models.
    bool isCollideModelLoaded();
    // The first group's render data of the loaded model; null until the
    // model has loaded, and for a model without groups. Owned by the model.
    RenderDatas* getCollideMesh();
    // Takes the portal; false for null.
    bool addPortal(std::unique_ptr<Portal> portal);

    // The walk: culls the node and visits, through every portal the eye can
    // see, the sectors behind it. `previous` is the index of the sector the
    // walk came from (-1 on the first call, made with the camera's
    // frustum), `depth` the number of portals passed. Every visit but the
    // first sets the own-planes flag and copies the frustum into the
    // context; the world clears the flag after the walk.
    void visit(kernel::l3Object* view, RenderQueue* queue, const Plane frustum[6], int32_t previous, int32_t depth);
    // Copies `in` to `out` and, when the portal (corners, normal) is visible
    // from `eye` through `in`, pulls the side planes of `out` in to pass
    // through the eye and the portal's extreme corners. False when the
    // portal faces away or lies outside the frustum. The planes only ever
    // tighten.
    static bool narrowFrustum(const Plane in[6], Plane out[6], const vec3 corners[4], const vec3& normal,
                              const vec3& eye);

    const std::string& getName() const { return name_; }
    Node* getNode() const { return node_.get(); }
    kernel::l3Resource* getCollideModel() const { return collideModel_.get(); }
    const mat44& getTransform() const { return transform_; }
    void setTransform(const mat44& m) { transform_ = m; }
    ISectorWorld* getWorld() const { return world_; }
    int32_t getPortalCount() const { return static_cast<int32_t>(portals_.size()); }
    // Null outside 0..count - 1.
    Portal* getPortal(int32_t i) const;
    int32_t getIndex() const { return index_; }

private:
    std::string name_;
    utils::AutoRef<Node> node_;
    utils::AutoRef<kernel::l3Resource> collideModel_;
    mat44 transform_;
    ISectorWorld* world_ = nullptr;
    std::vector<std::unique_ptr<Portal>> portals_;
    int32_t index_ = -1;
};

}  // namespace vexel::engine
