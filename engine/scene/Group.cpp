#include "engine/scene/Group.h"

#include <algorithm>
#include <typeinfo>

#include "engine/scene/CoreNodes.h"
#include "engine/scene/Ntransform.h"
#include "engine/scene/RenderQueue.h"
#include "kernel/Logger.h"

namespace vexel::engine {

Group::Group() = default;

Group::~Group() {
    removeAllChildren();
}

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
    for (size_t i = 0; i < kPrefetchAhead; ++i) prefetchChild(i);
    for (size_t i = 0; i < children_.size(); ++i) {
        prefetchChild(i + kPrefetchAhead);
        children_[i]->cull(view, queue);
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
    if (!childDirty) invalidateBound(false);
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
