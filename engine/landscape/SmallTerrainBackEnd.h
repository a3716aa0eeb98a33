#pragma once
// The landscape node's small-terrain back end: what `Nlandscape` does for a
// `Terrain` it loads itself. Each visible pass it picks the patches that
// survive the potentially visible set and the frustum, builds their
// materials on first sight, chooses their levels of detail and the seam
// differences toward coarser neighbours, sorts them nearest first and
// queues the node's render data once; the node's draw then walks that list.
// In every pass it keeps the node's children listed per patch (an object
// belongs to the patch under its bound's centre) and culls them patch by
// patch against boxes that grow with the objects standing there.
//
// Everything is in the landscape node's own space: the terrain's
// coordinates, the patch boxes, the objects' bounds (their local bounds in
// the node) and the cameras the node's transform carried there.
//
// Main thread only. Per-frame work allocates nothing once the lists exist.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/landscape/Terrain.h"
#include "engine/scene/graph/SceneTypes.h"

namespace vexel::glrender {
class IRenderDevice;
}

namespace vexel::kernel {
class l3Object;
}

namespace vexel::engine {

class Node;
class RenderQueue;

class SmallTerrainBackEnd {
public:
    // One per terrain patch, made on the first cull.
    struct RenderItem : TerrainDrawItem {
        // By TerrainPatch::Edge: how many levels coarser the neighbour is
        // (0 when it is not coarser or missing).
        std::array<int32_t, 4> seams{};
    };
    // An object standing on a patch.
    struct PatchObject {
        Node* object = nullptr;  // held by the node's child list
        int32_t patch = 0;
    };

    SmallTerrainBackEnd() = default;
    ~SmallTerrainBackEnd();
    SmallTerrainBackEnd(const SmallTerrainBackEnd&) = delete;
    SmallTerrainBackEnd& operator=(const SmallTerrainBackEnd&) = delete;

    // Loads the "Terrain" resource synchronously; null (the reference
    // dropped) when it cannot be used.
    static utils::AutoRef<Terrain> loadTerrain(const std::string& file);

    Terrain* getTerrain() const { return terrain_.get(); }
    // Holds the terrain, forgets the render items and lists the children
    // again against its patches.
    void setTerrain(Terrain* terrain, const std::vector<utils::AutoRef<Node>>& children);
    // Builds every patch material not built yet.
    void buildMaterials(glrender::IRenderDevice* device);

    // The visible part of a pass: the frame items, their levels and seams,
    // sorted nearest first. factor = 10000 / the maximum pixel error.
    void selectPatches(RenderQueue* queue, glrender::IRenderDevice* device, float factor);
    // Every pass: the per-patch object lists brought up to date, the dirty
    // patch boxes refreshed, then the objects culled patch by patch; an
    // object no longer the owner's child is not culled.
    void cullObjects(kernel::l3Object* view, RenderQueue* queue, const Node* owner);
    // While objects are being culled, the owner hands over every child it
    // is about to remove: it stays alive until the walk ends.
    void keepWhileCulling(Node* object);
    // False when objects are not tracked per patch (no terrain or no
    // patches); the caller culls its children as a plain group then.
    bool tracksObjects() const { return !patchObjects_.empty(); }

    // Lists the object under the patch of its bound (again, when listed).
    void objectAdded(Node* object);
    void objectRemoved(Node* object);
    // Every object leaves its patch (the lists stay, empty).
    void clearObjects();

    // Draws the frame items; level >= 0 forces that level's strips alone.
    // With useMaterials false the current shader is left as it is.
    void draw(glrender::IRenderDevice* device, int32_t forcedLevel, bool useMaterials, void* passParameter) const;

    // The terrain hit by the ray given in the node's space; distance in
    // units of the ray's direction.
    bool pick(const math::LineSegment& ray, float& distance) const;

    const std::vector<RenderItem*>& getFrameItems() const { return frameItems_; }
    const std::vector<std::vector<PatchObject>>& getPatchObjects() const { return patchObjects_; }
    // The patch's box merged with its objects' bounds (after a cull).
    const Box* getPatchBox(int32_t patch) const;

private:
    int32_t patchOf(Node* object) const;
    void trackObjects();
    void refreshBoxes();
    const Box* quadtreeBox(int32_t patch) const;

    utils::AutoRef<Terrain> terrain_;
    std::vector<RenderItem> items_;
    std::vector<RenderItem*> frameItems_;
    std::vector<std::vector<PatchObject>> patchObjects_;
    std::vector<uint8_t> dirty_;
    std::vector<Box> boxes_;
    // The objects of one patch while they are culled: a cull may remove
    // children, and the list must not change under the walk.
    std::vector<Node*> culling_;
    bool cullingObjects_ = false;
    std::vector<utils::AutoRef<Node>> removedWhileCulling_;
};

}  // namespace vexel::engine
