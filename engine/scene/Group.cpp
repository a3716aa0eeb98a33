#include "engine/scene/Group.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "engine/scene/Camera.h"
#include "engine/scene/CoreNodes.h"
#include "engine/scene/Ntransform.h"
#include "engine/scene/RenderQueue.h"
#include "kernel/Logger.h"

namespace vexel::engine {

namespace {

using CullTable = GroupCullTable;
using ChildCull = GroupChildCull;
using ChildCullEntry = GroupChildCullEntry;

// Bit-equal matrices: a walk's cull matrix against the one the placed
// bounds were made for.
bool sameMatrixBits(const mat44& a, const mat44& b) { return std::memcmp(a.m, b.m, sizeof(a.m)) == 0; }

// Remakes the table from the children's bounds, which the caller has just
// made clean.
void buildCullTable(CullTable& table, const std::vector<utils::AutoRef<Node>>& children) {
    table.entries.resize(children.size());
    table.matrices.clear();
    for (size_t i = 0; i < children.size(); ++i) {
        Node* child = children[i].get();
        ChildCullEntry& entry = table.entries[i];
        const std::type_info& kind = typeid(*child);
        if (kind == typeid(Ntransform)) {
            entry.bound = child->getBound();
            entry.kind = ChildCull::kTransform;
            entry.matrix = static_cast<uint32_t>(table.matrices.size());
            table.matrices.push_back(static_cast<Ntransform*>(child)->getLocalMatrix());
        } else if (kind == typeid(Group) || kind == typeid(Nworld)) {
            entry.bound = child->getBound();
            entry.kind = child->isLoaded() ? ChildCull::kGroup : ChildCull::kVisitUntilLoaded;
        } else {
            entry.kind = ChildCull::kVisit;
        }
    }
    table.valid = true;
    table.placedValid = false;
    ++table.generation;
}

// Fills table.visits with the children the table cannot rule out; false
// when the table does not hold for this walk (or no plane test is made).
bool planCullWalk(CullTable& table, const std::vector<utils::AutoRef<Node>>& children, bool boundDirty,
                  RenderQueue* queue) {
    if (!queue || boundDirty || !table.valid || table.entries.size() != children.size()) return false;
    const int32_t flags = queue->cullFlags;
    if (flags & 4) return false;  // culling off below
    // The planes each kind's own cull would test against: a plain group
    // those of its frustum test (the queue's own, or the cull camera's in
    // this space); a transform those of the world camera, unless the
    // queue's own planes are in use.
    const Plane* localPlanes = nullptr;
    if (flags & 8) {
        localPlanes = queue->planes;
    } else if (Camera* camera = queue->cullCamera()) {
        localPlanes = camera->getFrustum();
    }
    const Plane* worldPlanes = nullptr;
    if ((flags & 8) == 0) {
        if (Camera* world = (flags & 1) ? queue->alternateCamera : queue->camera) worldPlanes = world->getFrustum();
    }
    if (!localPlanes && !worldPlanes) return false;
    if (worldPlanes && !table.matrices.empty() &&
        (!table.placedValid || !sameMatrixBits(table.placedFor, queue->cullMatrix))) {
        // The very sums the transforms' own culls make, so both agree.
        table.placed.resize(table.matrices.size());
        for (const ChildCullEntry& entry : table.entries) {
            if (entry.kind != ChildCull::kTransform) continue;
            mat44 world;
            mat44::multiply44(world, queue->cullMatrix, table.matrices[entry.matrix]);
            table.placed[entry.matrix] = entry.bound.transformed(world);
        }
        table.placedFor = queue->cullMatrix;
        table.placedValid = true;
    }
    table.visits.clear();
    for (size_t i = 0; i < table.entries.size(); ++i) {
        const ChildCullEntry& entry = table.entries[i];
        bool outside = false;
        if (entry.kind == ChildCull::kGroup) {
            outside = localPlanes && classifyBox(entry.bound, localPlanes) == 1;
        } else if (entry.kind == ChildCull::kTransform && worldPlanes) {
            outside = classifyBox(table.placed[entry.matrix], worldPlanes) == 1;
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
    // behind them half way, once the heads are likely in.
    auto isGroupKind = [table](size_t i) {
        const ChildCull kind = table->entries[i].kind;
        return kind == ChildCull::kGroup || kind == ChildCull::kTransform;
    };
    auto prefetchVisit = [this, &isGroupKind](size_t i) {
        prefetchChild(i);
        if (isGroupKind(i)) static_cast<const Group*>(children_[i].get())->prefetchListHeads();
    };
    constexpr size_t kArraysAhead = kPrefetchAhead / 2;
    for (size_t k = 0; k < kPrefetchAhead && k < visits.size(); ++k) prefetchVisit(visits[k]);
    for (size_t k = 0; k < visits.size(); ++k) {
        if (k + kPrefetchAhead < visits.size()) prefetchVisit(visits[k + kPrefetchAhead]);
        if (k + kArraysAhead < visits.size() && isGroupKind(visits[k + kArraysAhead]))
            static_cast<const Group*>(children_[visits[k + kArraysAhead]].get())->prefetchListArrays();
        const size_t i = visits[k];
        Node* child = children_[i].get();
        child->cull(view, queue);
        // A child's cull that changed a bound, a matrix or the list spoils
        // the plan: the rest is walked as the list now stands, as a plain
        // walk would have.
        if (boundDirty_ || children_.size() != count || table->generation != generation) {
            cullFrom(i + 1);
            break;
        }
        ChildCullEntry& entry = table->entries[i];
        if (entry.kind == ChildCull::kVisitUntilLoaded && child->isLoaded()) entry.kind = ChildCull::kGroup;
    }
    endWalk();
    applyPending();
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
        buildCullTable(cullTable_, children_);
    }
}

void Group::updateODEGeom() {
    for (auto& child : children_) child->updateODEGeom();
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
    children_.push_back(hold);
    quietChildren_.clear();
    wakeUpdate();
    node->setParent(this);
    node->updateODEGeom();
    invalidateBound(true);
}

bool Group::removeChild(Node* node) {
    if (!node) return false;
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->get() != node) continue;
        utils::AutoRef<Node> hold = *it;
        children_.erase(it);
        quietChildren_.clear();
        wakeUpdate();
        if (walking_ > 0) removedDuringWalk_.push_back(hold);
        node->setParent(nullptr);
        node->updateODEGeom();
        invalidateBound(true);
        return true;
    }
    return false;
}

void Group::removeAllChildren() {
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
}

void Group::removeDeferred(Node* node) {
    if (!node) return;
    pendingRemovals_.emplace_back(node);
    wakeUpdate();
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
