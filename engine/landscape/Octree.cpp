#include "engine/landscape/Octree.h"

#include <algorithm>
#include <deque>

#include "engine/scene/graph/Node.h"
#include "engine/scene/graph/VisibleSet.h"
#include "kernel/runtime/Log.h"

namespace vexel::engine::landscape {

namespace {

constexpr size_t kPreallocatedNodes = 64;

// Boxes that only touch are separate: a node holds an object only when they
// share some volume (or, for a flat object, some area inside the node).
bool overlaps(const Box& node, const Box& object) {
    for (int axis = 0; axis < 3; ++axis) {
        const float nodeMin = node.centre.m[axis] - node.halfExtent.m[axis];
        const float nodeMax = node.centre.m[axis] + node.halfExtent.m[axis];
        const float objectMin = object.centre.m[axis] - object.halfExtent.m[axis];
        const float objectMax = object.centre.m[axis] + object.halfExtent.m[axis];
        if (nodeMin >= objectMax || nodeMax <= objectMin) return false;
    }
    return true;
}

}  // namespace

// Created on first use rather than at library load, so that no other
// static's construction order matters; its destruction at exit frees the
// pooled nodes.
struct Octree::Pool {
    std::deque<Octree*> free;
    size_t created = 0;

    Pool() {
        for (size_t i = 0; i < kPreallocatedNodes; ++i) free.push_back(make());
    }
    ~Pool() {
        for (Octree* node : free) delete node;
        free.clear();
    }
    Octree* make() {
        ++created;
        return new Octree;
    }
    static Pool& instance() {
        static Pool pool;
        return pool;
    }
};

Octree::~Octree() {
    // A pooled node has no children; a node deleted outright still owns its
    // own.
    for (Octree*& child : children_) {
        delete child;
        child = nullptr;
    }
}

size_t Octree::getPoolSize() { return Pool::instance().free.size(); }
size_t Octree::getCreatedCount() { return Pool::instance().created; }

Octree* Octree::allocate() {
    Pool& pool = Pool::instance();
    if (pool.free.empty()) return pool.make();
    Octree* node = pool.free.front();
    pool.free.pop_front();
    return node;
}

void Octree::release(Octree* node) {
    if (node == nullptr) return;
    node->reset();
    Pool::instance().free.push_back(node);
}

void Octree::reset() {
    for (Octree*& child : children_) {
        release(child);
        child = nullptr;
    }
    parent_ = nullptr;
    childSlot_ = -1;
    size_ = 0;
    minimumSize_ = 0;
    objects_.clear();
    strays_.clear();
    cullNodes_.clear();
    cullList_.clear();
    cullObjects_.clear();
    taken_.clear();
    for (int axis = 0; axis < 3; ++axis) halfExtent_[axis] = centre_[axis] = 0.0f;
}

Box Octree::getBox() const {
    Box box;
    for (int axis = 0; axis < 3; ++axis) {
        box.centre.m[axis] = centre_[axis];
        box.halfExtent.m[axis] = halfExtent_[axis];
    }
    return box;
}

Octree* Octree::CreateRoot(int32_t size, int32_t minimumSize, float scaleX, float scaleY, float scaleZ,
                           float centreX, float centreY, float centreZ) {
    Octree* root = allocate();
    root->parent_ = nullptr;
    root->childSlot_ = -1;
    root->size_ = size;
    root->minimumSize_ = minimumSize;
    root->halfExtent_[0] = static_cast<float>(size) * scaleX * 0.5f;
    root->halfExtent_[1] = scaleY;
    root->halfExtent_[2] = static_cast<float>(size) * scaleZ * 0.5f;
    root->centre_[0] = centreX;
    root->centre_[1] = centreY;
    root->centre_[2] = centreZ;
    return root;
}

void Octree::DestroyTree(Octree* root) {
    if (root == nullptr) return;
    release(root);
}

void Octree::InitStaticObjects(const std::vector<Node*>& objects) {
    if (childSlot_ != -1 || parent_ != nullptr || !objects_.empty() || size_ <= 1) {
        kernel::logInfo("[Octree::InitStaticObjects] Invalidate call\n");
        return;
    }
    for (Octree* child : children_) {
        if (child != nullptr) {
            kernel::logInfo("[Octree::InitStaticObjects] Invalidate call\n");
            return;
        }
    }
    if (objects.empty()) return;
    const Box rootBox = getBox();
    for (Node* object : objects)
        if (object != nullptr && overlaps(rootBox, object->getBound())) objects_.push_back(object);
    if (objects_.empty()) return;
    split();
    // The root keeps the terrain's box for splitting, then grows to enclose
    // objects that reach past the terrain's edge, so that a view of only
    // their outer part still finds them.
    Box grown = rootBox;
    for (Node* object : objects_) grown.merge(object->getBound());
    for (int axis = 0; axis < 3; ++axis) {
        centre_[axis] = grown.centre.m[axis];
        halfExtent_[axis] = grown.halfExtent.m[axis];
    }
    buildCullNodes();
}

Octree* Octree::allocateChild(int32_t slot) {
    // Size 1 halves to 0: without the second test a minimum size below 1
    // would split forever.
    if (size_ <= minimumSize_ || size_ < 2) return nullptr;
    Octree* child = allocate();
    child->parent_ = this;
    child->childSlot_ = slot;
    child->size_ = size_ / 2;
    child->minimumSize_ = minimumSize_;
    const float sign[3] = {slot < 4 ? 1.0f : -1.0f, (slot % 4) < 2 ? 1.0f : -1.0f, slot % 2 == 0 ? 1.0f : -1.0f};
    for (int axis = 0; axis < 3; ++axis) {
        child->halfExtent_[axis] = halfExtent_[axis] * 0.5f;
        child->centre_[axis] = centre_[axis] + sign[axis] * halfExtent_[axis] * 0.5f;
    }
    return child;
}

bool Octree::distribute(Octree* child, std::vector<uint8_t>& taken) {
    const Box slotBox = child->getBox();
    Box united;
    bool any = false;
    for (size_t i = 0; i < objects_.size(); ++i) {
        const Box& bound = objects_[i]->getBound();
        if (!overlaps(slotBox, bound)) continue;
        child->objects_.push_back(objects_[i]);
        taken[i] = 1;
        if (any) {
            united.merge(bound);
        } else {
            united = bound;
            any = true;
        }
    }
    if (!any) return false;
    for (int axis = 0; axis < 3; ++axis) {
        child->centre_[axis] = united.centre.m[axis];
        child->halfExtent_[axis] = united.halfExtent.m[axis];
    }
    child->split();
    return true;
}

void Octree::split() {
    std::vector<uint8_t> taken(objects_.size(), 0);
    bool anyChild = false;
    for (int32_t slot = 0; slot < 8; ++slot) {
        Octree* child = allocateChild(slot);
        if (child == nullptr) return;
        if (distribute(child, taken)) {
            children_[slot] = child;
            anyChild = true;
        } else {
            release(child);
        }
    }
    if (!anyChild) return;
    for (size_t i = 0; i < objects_.size(); ++i)
        if (!taken[i]) strays_.push_back(objects_[i]);
}

// A frustum plane with the corner each axis takes for the plane's farthest
// (and, the other one, nearest) point: the same corners and the same sums
// as classifyBox, so a node is outside, inside or intersecting exactly when
// classifyBox says so.
struct Octree::CullPlane {
    Plane plane;
    int far[3];
};

struct Octree::CullState {
    const CullNode* nodes;
    const uint32_t* list;
    Node* const* objects;
    uint32_t* taken;
    uint32_t number;
    const CullPlane* planes;
    VisibleSet* visible;

    void add(uint32_t first, uint32_t count) const {
        for (uint32_t i = first; i < first + count; ++i) {
            const uint32_t object = list[i];
            if (taken[object] == number) continue;
            taken[object] = number;
            visible->appendNew(objects[object]);
        }
    }
};

void Octree::buildCullNodes() {
    // The root's list may name an object twice; it gets one index.
    std::unordered_map<const Node*, uint32_t> objectIndex;
    cullObjects_.clear();
    for (Node* object : objects_)
        if (objectIndex.emplace(object, static_cast<uint32_t>(cullObjects_.size())).second)
            cullObjects_.push_back(object);
    cullNodes_.assign(1, CullNode{});
    cullList_.clear();
    flatten(cullNodes_, 0, cullList_, objectIndex);
    taken_.assign(cullObjects_.size(), 0);
    cullNumber_ = 0;
}

void Octree::flatten(std::vector<CullNode>& nodes, uint32_t index, std::vector<uint32_t>& list,
                     const std::unordered_map<const Node*, uint32_t>& objectIndex) const {
    // Children as the recursive cull took them: in slot order, and only
    // while the node may have children at all.
    const Octree* kids[8];
    uint32_t count = 0;
    if (size_ > minimumSize_)
        for (const Octree* child : children_)
            if (child != nullptr) kids[count++] = child;
    const uint32_t first = static_cast<uint32_t>(nodes.size());
    nodes.resize(nodes.size() + count);
    CullNode& node = nodes[index];
    for (int axis = 0; axis < 3; ++axis) {
        node.corner[0][axis] = centre_[axis] - halfExtent_[axis];
        node.corner[1][axis] = centre_[axis] + halfExtent_[axis];
    }
    node.first = static_cast<uint32_t>(list.size());
    node.objectCount = static_cast<uint32_t>(objects_.size());
    node.strayCount = static_cast<uint32_t>(strays_.size());
    node.firstChild = first;
    node.childCount = count;
    for (const Node* object : objects_) list.push_back(objectIndex.at(object));
    for (const Node* object : strays_) list.push_back(objectIndex.at(object));
    for (uint32_t k = 0; k < count; ++k) kids[k]->flatten(nodes, first + k, list, objectIndex);
}

void Octree::Cull(const Plane frustum[6], VisibleSet& visible) const {
    if (childSlot_ != -1 || parent_ != nullptr) {
        kernel::logInfo("[Octree::Cull] Invalidate call\n");
        return;
    }
    visible.clear();
    if (cullNodes_.empty()) return;  // not filled: nothing to add
    if (++cullNumber_ == 0) {
        // The cull number wrapped: no old mark may pass for the new cull.
        std::fill(taken_.begin(), taken_.end(), 0u);
        cullNumber_ = 1;
    }
    CullPlane planes[6];
    for (int p = 0; p < 6; ++p) {
        planes[p].plane = frustum[p];
        for (int axis = 0; axis < 3; ++axis) planes[p].far[axis] = frustum[p].sign(3 + axis) > 0 ? 1 : 0;
    }
    const CullState state{cullNodes_.data(), cullList_.data(), cullObjects_.data(), taken_.data(),
                          cullNumber_,       planes,           &visible};
    visit(state, 0);
}

void Octree::visit(const CullState& state, uint32_t index) {
    const CullNode& node = state.nodes[index];
    const float(*corner)[3] = node.corner;
    bool intersects = false;
    for (int p = 0; p < 6; ++p) {
        const CullPlane& cp = state.planes[p];
        const float far = cp.plane.distance(corner[cp.far[0]][0], corner[cp.far[1]][1], corner[cp.far[2]][2]);
        if (far < 0.0f) return;  // outside
        const float nearest =
            cp.plane.distance(corner[1 - cp.far[0]][0], corner[1 - cp.far[1]][1], corner[1 - cp.far[2]][2]);
        if (nearest < 0.0f) intersects = true;
    }
    if (!intersects || node.childCount == 0) {
        // Inside, the list already holds everything below; a node without
        // children adds its own list.
        state.add(node.first, node.objectCount);
        return;
    }
    for (uint32_t k = 0; k < node.childCount; ++k) visit(state, node.firstChild + k);
    state.add(node.first + node.objectCount, node.strayCount);
}

}  // namespace vexel::engine::landscape
