#pragma once
// landscape::Octree: the loader terrain's static objects (scene nodes placed
// on the terrain) sorted into a tree of boxes, so that each frame only the
// objects near the view frustum reach the renderer.
//
// The tree is built once and never changes: objects that move keep their
// place. An object lives in every node whose box it overlaps, so in several
// children at once and always in all their ancestors; the visible set takes
// it once. Boxes that only touch do not overlap. A child that received
// objects shrinks (or grows) to the union of their boxes and splits from
// that box, so every node's box encloses every object it holds: a node wholly
// inside the frustum can add its list without looking further down.
//
// Nodes come from a process-wide pool (64 made on first use, destroyed at
// exit); building and destroying trees recycles them. Main thread only.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/scene/graph/SceneTypes.h"

namespace vexel::engine {
class Node;
class VisibleSet;
}  // namespace vexel::engine

namespace vexel::engine::landscape {

class Octree {
public:
    virtual ~Octree();
    Octree(const Octree&) = delete;
    Octree& operator=(const Octree&) = delete;

    // A pooled root: half-extents (size * scaleX / 2, scaleY, size * scaleZ
    // / 2) around the given centre. A node splits only while its size is
    // above the minimum size (and at least 2).
    static Octree* CreateRoot(int32_t size, int32_t minimumSize, float scaleX, float scaleY, float scaleZ,
                              float centreX, float centreY, float centreZ);
    // Fills an empty root once with the objects whose bound boxes overlap
    // its box, and builds the children. Misuse only logs.
    void InitStaticObjects(const std::vector<Node*>& objects);
    // Clears the set and adds every object that may be visible through the
    // six planes. Only on a root; misuse only logs.
    void Cull(const Plane frustum[6], VisibleSet& visible) const;
    // Returns the root and all its nodes to the pool. Null does nothing.
    static void DestroyTree(Octree* root);

    int32_t getSize() const { return size_; }
    int32_t getMinimumSize() const { return minimumSize_; }
    Octree* getParent() const { return parent_; }
    // Null where there is no child; null for an index outside 0..7.
    Octree* getChild(int32_t slot) const { return slot >= 0 && slot < 8 ? children_[slot] : nullptr; }
    int32_t getChildSlot() const { return childSlot_; }
    Box getBox() const;
    const std::vector<Node*>& getObjects() const { return objects_; }

    // Pool figures: nodes waiting in the pool, and nodes made since start
    // (the 64 made on first use included).
    static size_t getPoolSize();
    static size_t getCreatedCount();

private:
    struct Pool;
    Octree() = default;

    static Octree* allocate();
    // Resets the node (children first) and appends it to the pool.
    static void release(Octree* node);
    void reset();
    // Null when this node may not split.
    Octree* allocateChild(int32_t slot);
    // Gives the child the objects of this node that overlap its box; false
    // when none does.
    bool distribute(Octree* child, std::vector<uint8_t>& taken);
    void split();
    // The root's copy of the tree for culling, made once the tree is built:
    // the nodes in one array with each node's children side by side, each
    // with its box as corners, so that a cull reads memory in order and
    // picks a plane's nearest and farthest corners without arithmetic. The
    // lists hold indices into the root's objects, each object once, so that
    // a cull marks what it took in a flat array instead of asking the set.
    struct CullNode {
        float corner[2][3];  // minimum, maximum
        uint32_t first;       // the node's list, then its strays, in cullList_
        uint32_t objectCount;
        uint32_t strayCount;
        uint32_t firstChild;  // index into cullNodes_
        uint32_t childCount;  // 0: the node adds its own list
    };
    struct CullPlane;
    struct CullState;
    void buildCullNodes();
    void flatten(std::vector<CullNode>& nodes, uint32_t index, std::vector<uint32_t>& list,
                 const std::unordered_map<const Node*, uint32_t>& objectIndex) const;
    static void visit(const CullState& state, uint32_t index);

    int32_t size_ = 0;
    int32_t minimumSize_ = 0;
    Octree* parent_ = nullptr;
    Octree* children_[8] = {};
    float halfExtent_[3] = {0.0f, 0.0f, 0.0f};
    float centre_[3] = {0.0f, 0.0f, 0.0f};
    int32_t childSlot_ = -1;
    std::vector<Node*> objects_;
    // Objects of this node that no child took: a box of zero thickness
    // lying exactly on a split plane only touches the children on both
    // sides. A culled node with children still adds these itself.
    std::vector<Node*> strays_;
    std::vector<CullNode> cullNodes_;
    std::vector<uint32_t> cullList_;
    std::vector<Node*> cullObjects_;  // each object of the tree once
    // Per object, the number of the cull that last took it.
    mutable std::vector<uint32_t> taken_;
    mutable uint32_t cullNumber_ = 0;
};

}  // namespace vexel::engine::landscape
