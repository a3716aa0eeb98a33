#include "engine/scene/graph/Group.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/effectbase/CoreNodes.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/runtime/Logger.h"

namespace vexel::engine {

namespace {

using CullTable = GroupCullTable;
using ChildCull = GroupChildCull;
using ChildCullEntry = GroupChildCullEntry;

// Bit-equal matrices: a walk's cull matrix against the one the placed
// bounds were made for.
bool sameMatrixBits(const mat44& a, const mat44& b) { return std::memcmp(a.m, b.m, sizeof(a.m)) == 0; }

// Asks for the first lines of an array, up to a few of them: a group's
// table beyond those is read long enough for the memory to follow.
template <class T>
void prefetchLines(const T* first, size_t count) {
    constexpr size_t kMostLines = 8;
    const char* begin = reinterpret_cast<const char*>(first);
    const char* end = begin + std::min(count * sizeof(T), kMostLines * 64);
    for (const char* line = begin; line < end; line += 64) __builtin_prefetch(line);
}

// The distance beyond which a leaf's cull takes it for too far, as its own
// distance test reads its fields; below 0 for none. False for a leaf whose
// test would first load it (no distance of its own and none from its
// bound yet): its own cull must run.
bool flatFarAway(Node& leaf, float& farAway) {
    const float own = leaf.getCullDistance();
    if (own < 0.0f) {
        farAway = -1.0f;
        return true;
    }
    if (own > 0.0001f) {
        farAway = own;
        return true;
    }
    farAway = leaf.getAutoCullDistance();
    return farAway >= 0.0001f;
}

// A draw's layer and bucket kind, narrowed for the table: values outside
// the narrow range become -1, which the queue refuses as it would have
// refused them.
int16_t narrowLayer(int32_t layer) { return layer >= -32768 && layer <= 32767 ? static_cast<int16_t>(layer) : -1; }
int8_t narrowKind(int32_t kind) { return kind >= -128 && kind <= 127 ? static_cast<int8_t>(kind) : -1; }

}  // namespace

// Remakes the table from the children's bounds, which the caller has just
// made clean (or which a clean bound of this group shows clean).
void Group::buildCullTable() {
    CullTable& table = cullTable_;
    table.entries.resize(children_.size());
    table.transforms.clear();
    table.leaves.clear();
    table.hasFlatTransforms = false;
    for (size_t i = 0; i < children_.size(); ++i) {
        Node* child = children_[i].get();
        ChildCullEntry& entry = table.entries[i];
        const std::type_info& kind = typeid(*child);
        child->flatTabled_ = false;
        FlatDraw draw;
        float farAway = -1.0f;
        if (kind == typeid(Ntransform)) {
            entry.bound = child->getBound();
            entry.kind = ChildCull::kTransform;
            entry.slot = static_cast<uint32_t>(table.transforms.size());
            GroupTableTransform& placement = table.transforms.emplace_back();
            placement.local = static_cast<Ntransform*>(child)->getLocalMatrix();
            placement.shown = child->isShown();
            placement.firstLeaf = static_cast<uint32_t>(table.leaves.size());
            auto* transform = static_cast<Group*>(static_cast<Ntransform*>(child));
            if (transform->appendFlatLeaves(table.leaves, placement.loaded)) {
                placement.leafCount = static_cast<uint32_t>(table.leaves.size()) - placement.firstLeaf;
                entry.kind = ChildCull::kFlatTransform;
                child->flatTabled_ = true;
                table.hasFlatTransforms = true;
            }
        } else if (kind == typeid(Group) || kind == typeid(Nworld)) {
            entry.bound = child->getBound();
            entry.kind = child->isLoaded() ? ChildCull::kGroup : ChildCull::kVisitUntilLoaded;
        } else if (child->describeFlatDraw(draw) && flatFarAway(*child, farAway)) {
            entry.bound = child->getBound();
            entry.kind = child->isLoaded() ? ChildCull::kFlatLeaf : ChildCull::kFlatUntilLoaded;
            entry.slot = static_cast<uint32_t>(table.leaves.size());
            GroupFlatLeaf& leaf = table.leaves.emplace_back();
            leaf.bound = entry.bound;
            leaf.data = draw.data;
            leaf.skin2 = draw.skin2;
            leaf.node = child;
            leaf.layer = narrowLayer(draw.layer);
            leaf.kind = narrowKind(draw.kind);
            leaf.flags = child->getFlags();
            leaf.farAway = farAway;
            leaf.shown = child->isShown();
            leaf.fadeShown = child->getFadeState() == Node::kShown;
            leaf.translucent = child->getEffectiveColor().m[3] < 1.0f;
            child->flatTabled_ = true;
        } else {
            entry.kind = ChildCull::kVisit;
        }
    }
    table.valid = true;
    table.placedValid = false;
    ++table.generation;
}

bool Group::appendFlatLeaves(std::vector<GroupFlatLeaf>& out, bool& loaded) {
    if (walking_ != 0 || boundDirty_ || !pendingAdditions_.empty() || !pendingRemovals_.empty()) return false;
    CullTable& table = cullTable_;
    if (!table.valid) buildCullTable();
    if (table.entries.size() != children_.size()) return false;
    loaded = true;
    for (const ChildCullEntry& entry : table.entries) {
        if (entry.kind == ChildCull::kFlatUntilLoaded) {
            loaded = false;
        } else if (entry.kind != ChildCull::kFlatLeaf) {
            return false;
        }
    }
    for (const ChildCullEntry& entry : table.entries) out.push_back(table.leaves[entry.slot]);
    return true;
}

namespace {

// What every leaf's own cull would read of the queue and the settings, the
// same for all leaves of one space but the eye.
struct LeafWalk {
    int32_t mask = 0;
    bool regionTest = false;
};

// One leaf's own cull, step by step, as far as the table can take it: -1
// passed, 0 queued, 1 to be visited (its cull would change it: a fade).
// The planes (null for none) and eye distance are those of its space.
int leafStep(const GroupFlatLeaf& leaf, const LeafWalk& walk, bool hasEye, float eyeDistance2, const Plane* planes) {
    if (walk.mask != 0 && (walk.mask & leaf.flags) == 0) return -1;
    if (!leaf.shown) return -1;
    const bool far = hasEye && leaf.farAway >= 0.0f && eyeDistance2 > leaf.farAway * leaf.farAway;
    if (far && walk.mask != 0) return -1;
    if (far || !leaf.fadeShown || walk.regionTest) return 1;
    if (planes && classifyBox(leaf.bound, planes) == 1) return -1;
    return 0;
}

float eyeDistance2Of(const mat44& eye) {
    const float* m = eye.m;
    return m[12] * m[12] + m[13] * m[13] + m[14] * m[14];
}

// Fills table.visits with the steps of this walk: the children the table
// cannot rule out, and the leaves it queues itself. False when the table
// does not hold for this walk, or when it has nothing to rule out.
bool planCullWalk(CullTable& table, const std::vector<utils::AutoRef<Node>>& children, bool boundDirty,
                  RenderQueue* queue) {
    if (!queue || boundDirty || !table.valid || table.entries.size() != children.size()) return false;
    const int32_t flags = queue->cullFlags;
    // The planes each kind's own cull would test against: a plain group or
    // leaf those of its frustum test (the queue's own, or the cull camera's
    // in this space); a transform those of the world camera, unless the
    // queue's own planes are in use. None with culling off below.
    const Plane* localPlanes = nullptr;
    const Plane* worldPlanes = nullptr;
    Camera* worldCull = nullptr;
    if ((flags & 4) == 0) {
        if (flags & 8) {
            localPlanes = queue->planes;
        } else if (Camera* camera = queue->cullCamera()) {
            localPlanes = camera->getFrustum();
        }
        if ((flags & 8) == 0) {
            worldCull = (flags & 1) ? queue->alternateCamera : queue->camera;
            if (worldCull) worldPlanes = worldCull->getFrustum();
        }
    }
    if (!localPlanes && !worldPlanes && table.leaves.empty()) return false;
    LeafWalk walk;
    walk.mask = queue->cullMask;
    const SceneSettings& settings = sceneSettings();
    walk.regionTest = settings.runMode == 1 && settings.regionEnabled;
    // A transform of leaves is culled here where its own cull would carry
    // the world cameras into its space (not with the queue's own planes,
    // which it carries instead) and its leaves would not test the region.
    const bool placeHere = table.hasFlatTransforms && (flags & 8) == 0 && queue->camera &&
                           ((flags & 1) == 0 || queue->alternateCamera) && !walk.regionTest;
    if ((worldPlanes || placeHere) && !table.transforms.empty() &&
        (!table.placedValid || !sameMatrixBits(table.placedFor, queue->cullMatrix))) {
        // The very sums the transforms' own culls make, so both agree.
        table.placed.resize(table.transforms.size());
        if (table.hasFlatTransforms) {
            table.placedWorlds.resize(table.transforms.size());
            table.placedInverses.resize(table.transforms.size());
        }
        for (const ChildCullEntry& entry : table.entries) {
            if (entry.kind != ChildCull::kTransform && entry.kind != ChildCull::kFlatTransform) continue;
            mat44 world;
            mat44::multiply44(world, queue->cullMatrix, table.transforms[entry.slot].local);
            table.placed[entry.slot] = entry.bound.transformed(world);
            if (entry.kind == ChildCull::kFlatTransform) {
                mat44& inverse = table.placedInverses[entry.slot];
                inverse = world;
                if (!inverse.invert44()) inverse.setIdentity();
                table.placedWorlds[entry.slot] = world;
            }
        }
        table.placedFor = queue->cullMatrix;
        table.placedValid = true;
    }
    if (placeHere) table.depths.resize(table.transforms.size());
    // The eye of this group's own leaves.
    bool hasEye = false;
    float eyeDistance2 = 0.0f;
    if (!table.leaves.empty()) {
        if (Camera* eye = queue->eyeCamera()) {
            eyeDistance2 = eyeDistance2Of(eye->getMatrix());
            hasEye = true;
        }
    }
    table.visits.clear();
    for (size_t i = 0; i < table.entries.size(); ++i) {
        const ChildCullEntry& entry = table.entries[i];
        bool outside = false;
        if (entry.kind == ChildCull::kGroup) {
            outside = localPlanes && classifyBox(entry.bound, localPlanes) == 1;
        } else if (entry.kind == ChildCull::kTransform) {
            outside = worldPlanes && classifyBox(table.placed[entry.slot], worldPlanes) == 1;
        } else if (entry.kind == ChildCull::kFlatTransform) {
            const GroupTableTransform& placement = table.transforms[entry.slot];
            // A hidden transform's cull does nothing at all.
            if (!placement.shown) continue;
            const int32_t where = worldPlanes ? classifyBox(table.placed[entry.slot], worldPlanes) : -1;
            // Passed by, it is not read: asked for, its world matrix is
            // made from the tree, as for every transform so tabled.
            if (where == 1) continue;
            // Leaves not loaded yet: its cull loads them (and has this
            // table made again).
            if (!placeHere || !placement.loaded) {
                table.visits.push_back(static_cast<uint32_t>(i));
                continue;
            }
            // Its cull: the cameras carried into its space, its own bound
            // against the local planes unless the placed one lay wholly
            // inside, then its leaves as its own table would take them.
            const mat44& world = table.placedWorlds[entry.slot];
            mat44 eye;
            mat44::multiply44(eye, table.placedInverses[entry.slot], queue->camera->getMatrix());
            Plane planes[6];
            const Plane* leafPlanes = nullptr;
            if (where == 2) {
                Camera::carriedFrustum(*worldCull, world, planes);
                if (classifyBox(entry.bound, planes) == 1) continue;
                leafPlanes = planes;
            }
            const float distance2 = eyeDistance2Of(eye);
            const size_t mark = table.visits.size();
            table.visits.push_back(static_cast<uint32_t>(entry.slot) | CullTable::kPlacedStep);
            bool visit = false;
            for (uint32_t k = placement.firstLeaf; k < placement.firstLeaf + placement.leafCount; ++k) {
                const int step = leafStep(table.leaves[k], walk, true, distance2, leafPlanes);
                if (step > 0) {
                    visit = true;
                    break;
                }
                if (step == 0) table.visits.push_back(k | CullTable::kStepBits);
            }
            if (visit) {
                // A leaf its cull would change: the transform is visited.
                table.visits.resize(mark);
                table.visits.push_back(static_cast<uint32_t>(i));
            } else if (table.visits.size() == mark + 1) {
                table.visits.resize(mark);
            } else {
                table.depths[entry.slot] = RenderQueue::depthKeyFor(eye);
            }
            continue;
        } else if (entry.kind == ChildCull::kFlatLeaf) {
            const int step = leafStep(table.leaves[entry.slot], walk, hasEye, eyeDistance2, localPlanes);
            if (step > 0) table.visits.push_back(static_cast<uint32_t>(i));
            if (step == 0) table.visits.push_back(static_cast<uint32_t>(i) | CullTable::kFlatStep);
            continue;
        }
        if (outside) {
            // Its cull would have cached the walk's matrix as its world
            // matrix: asked for, it is made again from the tree instead.
            children[i]->setWorldMatrixDirty();
            continue;
        }
        table.visits.push_back(static_cast<uint32_t>(i));
    }
    return true;
}

}  // namespace

Group::Group() = default;

Group::~Group() { removeAllChildren(); }

void Group::writeToPGSFile() {
    for (auto& child : children_) child->writeToPGSFile();
}

void Group::addRenderCallback(RenderCallback* callback) {
    Node::addRenderCallback(callback);
    for (auto& child : children_) child->addRenderCallback(callback);
}

void Group::removeRenderCallback(RenderCallback* callback) {
    Node::removeRenderCallback(callback);
    for (auto& child : children_) child->removeRenderCallback(callback);
}

void Group::clearRenderCallbacks() {
    Node::clearRenderCallbacks();
    for (auto& child : children_) child->clearRenderCallbacks();
}

void Group::removeRenderCallbackByName(const char* name) {
    Node::removeRenderCallbackByName(name);
    for (auto& child : children_) child->removeRenderCallbackByName(name);
}

void Group::updateNodeColor() {
    Node::updateNodeColor();
    for (auto& child : children_) child->setNodeColor(effectiveColor_);
}

void Group::prefetchChild(size_t index) const {
    if (index < children_.size()) children_[index]->prefetchForWalk();
}

void Group::updateChildren(uint32_t milliseconds, float seconds) {
    applyPending();
    // Index walk: pending changes wait, but a child's update may still
    // reach the list through the immediate operations ("Clear"); children
    // removed meanwhile are kept alive until the walk is over (and empty
    // quietChildren_, which the bounds checks below allow for).
    ++walking_;
    if (quietChildren_.size() != children_.size()) quietChildren_.assign(children_.size(), nullptr);
    auto quiet = [this](size_t i) { return i < quietChildren_.size() && quietChildren_[i] == children_[i].get(); };
    for (size_t i = 0; i < kPrefetchAhead && i < children_.size(); ++i)
        if (!quiet(i)) prefetchChild(i);
    for (size_t i = 0; i < children_.size(); ++i) {
        if (quiet(i)) continue;
        if (i + kPrefetchAhead < children_.size() && !quiet(i + kPrefetchAhead)) prefetchChild(i + kPrefetchAhead);
        Node* child = children_[i].get();
        child->update(milliseconds, seconds);
        if (i < quietChildren_.size() && i < children_.size() && children_[i].get() == child)
            quietChildren_[i] = child->isUpdateQuiet() ? child : nullptr;
    }
    endWalk();
    applyPending();
    // A group that only walks its children is quiet once all of them are
    // and nothing waits to be added or removed; a child waking, a change of
    // the list or a deferred change wakes it again.
    if (updatesOnlyChildren() && pendingAdditions_.empty() && pendingRemovals_.empty() &&
        quietChildren_.size() == children_.size() &&
        std::find(quietChildren_.begin(), quietChildren_.end(), nullptr) == quietChildren_.end())
        baseUpdateChildrenRan_ = true;
}

bool Group::updatesOnlyChildren() {
    // Classes derived further may add per-frame work around this walk
    // (timers, particles, sounds): only these plain kinds can go quiet.
    if (plainKind_ < 0) {
        const std::type_info& kind = typeid(*this);
        plainKind_ = (kind == typeid(Group) || kind == typeid(Ntransform) || kind == typeid(Nworld)) ? 1 : 0;
    }
    return plainKind_ == 1;
}

void Group::childCullChanged() {
    cullTable_.valid = false;
    ++cullTable_.generation;
    // The parent's table holds this group's leaves too.
    if (flatTabled_ && parent_) parent_->childCullChanged();
}

void Group::childUpdateWoke() {
    quietChildren_.clear();
    wakeUpdate();
}

void Group::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    applyPending();
    ++walking_;
    // Culls children_[first..] one by one, as the list stands.
    auto cullFrom = [this, view, queue](size_t first) {
        for (size_t i = first; i < first + kPrefetchAhead; ++i) prefetchChild(i);
        for (size_t i = first; i < children_.size(); ++i) {
            prefetchChild(i + kPrefetchAhead);
            children_[i]->cull(view, queue);
        }
    };
    // A nested walk of this group (a child's cull reaching back here) keeps
    // to the plain walk: the plan belongs to the outer one.
    CullTable* table = walking_ == 1 ? &cullTable_ : nullptr;
    // A child's report spoiled the table while the bound stayed clean (and
    // with it the children's): it is made again here.
    if (table && !table->valid && !boundDirty_) buildCullTable();
    if (!table || !planCullWalk(*table, children_, boundDirty_, queue)) {
        cullFrom(0);
        endWalk();
        applyPending();
        return;
    }
    const size_t count = children_.size();
    const uint64_t generation = table->generation;
    const std::vector<uint32_t>& visits = table->visits;
    // Group children: their heads with their first lines, the arrays
    // behind them half way, once the heads are likely in. Leaves queued
    // from the table are not read at all.
    auto isGroupKind = [table](uint32_t step) {
        if (step & CullTable::kStepBits) return false;
        const ChildCull kind = table->entries[step].kind;
        return kind == ChildCull::kGroup || kind == ChildCull::kTransform || kind == ChildCull::kFlatTransform;
    };
    auto prefetchVisit = [this, &isGroupKind](uint32_t step) {
        if (step & CullTable::kStepBits) return;
        prefetchChild(step);
        if (!isGroupKind(step)) return;
        const Group* next = static_cast<const Group*>(children_[step].get());
        next->prefetchListHeads();
        // Its walk starts and ends by looking at its pending lists.
        __builtin_prefetch(&next->pendingAdditions_);
        __builtin_prefetch(&next->pendingRemovals_ + 1);
    };
    // The matrices and depth key of this group's leaves queued from the
    // table: the walk's own, the same for every one of them, kept once
    // (and again after a visit, whose cull may have moved the queue on).
    const mat44* world = nullptr;
    const mat44* projection = nullptr;
    float depth = 0.0f;
    // Those of the leaves of the transform culled from the table last.
    const mat44* placedWorld = nullptr;
    float placedDepth = 0.0f;
    bool loadedLeaf = false;
    constexpr size_t kArraysAhead = kPrefetchAhead / 2;
    for (size_t k = 0; k < kPrefetchAhead && k < visits.size(); ++k) prefetchVisit(visits[k]);
    for (size_t k = 0; k < visits.size(); ++k) {
        if (k + kPrefetchAhead < visits.size()) prefetchVisit(visits[k + kPrefetchAhead]);
        if (k + kArraysAhead < visits.size() && isGroupKind(visits[k + kArraysAhead])) {
            const Group* next = static_cast<const Group*>(children_[visits[k + kArraysAhead]].get());
            next->prefetchListArrays();
            // A small group's walk reads its table whole, the leaves' draws
            // after the entries: each a few lines of its own somewhere in
            // the heap, asked for here with the rest.
            const CullTable& nextTable = next->cullTable_;
            prefetchLines(nextTable.entries.data(), nextTable.entries.size());
            prefetchLines(nextTable.leaves.data(), nextTable.leaves.size());
        }
        const uint32_t step = visits[k];
        const size_t i = step & ~CullTable::kStepBits;
        switch (step & CullTable::kStepBits) {
            case CullTable::kFlatStep: {
                const GroupFlatLeaf& leaf = table->leaves[table->entries[i].slot];
                if (!world) {
                    world = queue->matrices.keep(FrameMatrices::kWorld, queue->cullMatrix);
                    projection = queue->matrices.keep(
                        FrameMatrices::kProjection,
                        queue->projectionOverride ? queue->overrideProjection : queue->getProjection());
                    depth = queue->depthKey();
                }
                queue->pushPrepared(leaf.layer, leaf.data, world, projection, depth, leaf.node, leaf.skin2, leaf.kind,
                                    leaf.translucent);
                continue;
            }
            case CullTable::kPlacedStep:
                // The transform's world matrix, as its cull would make it
                // the walk's, with the projection and depth its leaves see.
                placedWorld = queue->matrices.keep(FrameMatrices::kWorld, table->placedWorlds[i]);
                projection = queue->matrices.keep(
                    FrameMatrices::kProjection,
                    queue->projectionOverride ? queue->overrideProjection : queue->getProjection());
                placedDepth = table->depths[i];
                continue;
            case CullTable::kStepBits: {
                const GroupFlatLeaf& leaf = table->leaves[i];
                queue->pushPrepared(leaf.layer, leaf.data, placedWorld, projection, placedDepth, leaf.node, leaf.skin2,
                                    leaf.kind, leaf.translucent);
                continue;
            }
            default:
                break;
        }
        Node* child = children_[i].get();
        child->cull(view, queue);
        world = nullptr;
        // A child's cull that changed a bound, a matrix, the list or a
        // sibling's cull state spoils the plan: the rest is walked as the
        // list now stands, as a plain walk would have.
        if (boundDirty_ || children_.size() != count || table->generation != generation) {
            cullFrom(i + 1);
            break;
        }
        ChildCullEntry& entry = table->entries[i];
        if (entry.kind == ChildCull::kVisitUntilLoaded && child->isLoaded()) {
            entry.kind = ChildCull::kGroup;
        } else if (entry.kind == ChildCull::kFlatUntilLoaded && child->isLoaded()) {
            entry.kind = ChildCull::kFlatLeaf;
            loadedLeaf = true;
        } else if (entry.kind == ChildCull::kFlatLeaf) {
            // Visited for its fade: where that stands now.
            table->leaves[entry.slot].fadeShown = child->getFadeState() == Node::kShown;
        } else if (entry.kind == ChildCull::kFlatTransform) {
            // Visited for a leaf's fade: where those stand now.
            const GroupTableTransform& placement = table->transforms[entry.slot];
            for (uint32_t l = placement.firstLeaf; l < placement.firstLeaf + placement.leafCount; ++l)
                table->leaves[l].fadeShown = table->leaves[l].node->getFadeState() == Node::kShown;
        }
    }
    endWalk();
    applyPending();
    // A transform whose leaves loaded now may be culled from its parent's
    // table, which makes itself again.
    if (loadedLeaf && flatTabled_) cullStateChanged();
}

void Group::endWalk() {
    if (--walking_ == 0 && !removedDuringWalk_.empty()) removedDuringWalk_.clear();
}

void Group::cull(kernel::l3Object* view, RenderQueue* queue) {
    if (!queue) return;
    copyCullMatrix(queue);
    if (show_ == 0) return;
    prefetchFirstChildren();
    if (!loaded_) load(view, nullptr);
    if (isOutsideRegion()) return;
    const int32_t where = frustumClass(queue);
    if (where == 1) return;
    cullChildrenInside(view, queue, where == 0);
}

void Group::cullChildrenInside(kernel::l3Object* view, RenderQueue* queue, bool inside) {
    // The children's bounds lie within this one: wholly inside the planes,
    // none of them needs the test.
    const bool mark = inside && (queue->cullFlags & kSkipFrustumFlag) == 0;
    if (mark) queue->cullFlags |= kSkipFrustumFlag;
    cullChildren(view, queue);
    if (mark) queue->cullFlags &= ~kSkipFrustumFlag;
}

void Group::treeHookA() {
    for (auto& child : children_) child->treeHookA();
}

void Group::treeHookB() {
    for (auto& child : children_) child->treeHookB();
}

void Group::pick(PickQuery& query) {
    Node::pick(query);
    for (size_t i = 0; i < children_.size(); ++i) children_[i]->pick(query);
}

void Group::fireEvent(const char* name, kernel::l3Object* sender) {
    Node::fireEvent(name, sender);
    for (size_t i = 0; i < children_.size(); ++i) children_[i]->fireEvent(name, sender);
}

utils::AutoRef<Node> Group::clone(kernel::l3Object* view) {
    utils::AutoRef<Node> copy = Node::clone(view);
    auto* group = dynamic_cast<Group*>(copy.get());
    if (!group) return copy;
    for (auto& child : children_) {
        utils::AutoRef<Node> childCopy = child->clone(view);
        group->addChild(childCopy.get());
    }
    return copy;
}

void Group::computeBound() {
    cullTable_.valid = false;
    if (children_.empty()) {
        bound_ = Box();
        invalidateBound(false);
        return;
    }
    bool childDirty = false;
    bound_ = children_[0]->getLocalBound();
    childDirty = children_[0]->isBoundDirty();
    for (size_t i = 1; i < children_.size(); ++i) {
        bound_.merge(children_[i]->getLocalBound());
        if (children_[i]->isBoundDirty()) childDirty = true;
    }
    // A child still dirty after its own recomputation keeps this group
    // dirty, so the next query recomputes again.
    if (!childDirty) {
        invalidateBound(false);
        buildCullTable();
    }
}

void Group::updateODEGeom() {
    markCollisionFree();
    refreshChildrenCollision();
}

void Group::refreshChildrenCollision() {
    // A subtree whose nodes are all collision free has nothing to move:
    // with none below this group the children are not even read.
    if (collidersInTree_ == (collisionFree_ ? 0u : 1u)) return;
    for (auto& child : children_)
        if (child->collidersInTree_ != 0) child->updateODEGeom();
}

void Group::addColliders(uint32_t delta) {
    if (delta == 0) return;
    for (Node* node = this; node; node = node->parent_) node->collidersInTree_ += delta;
}

void Group::addChild(Node* node) {
    if (!node) return;
    utils::AutoRef<Node> hold(node);
    for (Node* p = this; p; p = p->getParent()) {
        if (p == node) {
            kernel::logError("[Group::addChild] refused: the node is this group or one of its ancestors.\r\n");
            return;
        }
    }
    if (Node* parent = node->getParent()) {
        if (auto* group = dynamic_cast<Group*>(parent)) group->removeChild(node);
    }
    for (auto& child : children_)
        if (child.get() == node) return;
    // The held reference becomes the list's: a copy would take another
    // and give this one back through the factory's guarded release.
    children_.push_back(std::move(hold));
    quietChildren_.clear();
    wakeUpdate();
    node->setParent(this);
    // Counted before its refresh, which changes the counts above it when it
    // adds children; its first one also tells whether it is collision free.
    const bool wasFree = node->collisionFree_;
    addColliders(node->collidersInTree_);
    node->updateODEGeom();
    if (!wasFree && node->collisionFree_) addColliders(static_cast<uint32_t>(-1));
    invalidateBound(true);
}

bool Group::removeChild(Node* node) {
    if (!node) return false;
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->get() != node) continue;
        // The list's reference moves out to keep the node alive to the end.
        utils::AutoRef<Node> hold = std::move(*it);
        children_.erase(it);
        quietChildren_.clear();
        wakeUpdate();
        if (walking_ > 0) removedDuringWalk_.push_back(hold);
        addColliders(0u - node->collidersInTree_);
        node->setParent(nullptr);
        node->updateODEGeom();
        invalidateBound(true);
        return true;
    }
    return false;
}

void Group::removeAllChildren() {
    uint32_t leaving = 0;
    for (auto& child : children_) leaving += child->collidersInTree_;
    addColliders(0u - leaving);
    for (auto& child : children_) {
        child->setParent(nullptr);
        child->updateODEGeom();
    }
    if (walking_ > 0) {
        for (auto& child : children_) removedDuringWalk_.push_back(child);
    }
    children_.clear();
    quietChildren_.clear();
    wakeUpdate();
    bound_ = Box();
    invalidateBound(true);
    pendingAdditions_.clear();
    pendingRemovals_.clear();
}

void Group::appendDeferred(Node* node) {
    if (!node) return;
    pendingAdditions_.emplace_back(node);
    wakeUpdate();
    // A cull applies it: the parent's table, culling this group without
    // visiting it, no longer holds.
    if (flatTabled_) cullStateChanged();
}

void Group::removeDeferred(Node* node) {
    if (!node) return;
    pendingRemovals_.emplace_back(node);
    wakeUpdate();
    if (flatTabled_) cullStateChanged();
}

void Group::applyPending() {
    if (!pendingAdditions_.empty()) {
        std::vector<utils::AutoRef<Node>> additions;
        additions.swap(pendingAdditions_);
        for (auto& node : additions) addChild(node.get());
    }
    if (!pendingRemovals_.empty()) {
        std::vector<utils::AutoRef<Node>> removals;
        removals.swap(pendingRemovals_);
        for (auto& node : removals) removeChild(node.get());
    }
}

Group::Group_ScriptInterface::Group_ScriptInterface()
    : ClassScriptInterface(Node::Node_ScriptInterface::instance()) {}

Group::Group_ScriptInterface* Group::Group_ScriptInterface::instance() {
    static Group_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
