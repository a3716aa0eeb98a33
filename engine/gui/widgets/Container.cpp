/*
 * Keeps child widgets in one list per layer, and keeps each child's parent pointer and view node
 * in step with those lists. Adding goes through attach and removal through eraseChild and detach,
 * so list, parent and view change together. Requests to come to the top only collect in raised_
 * until refreshTopChild removes and re-adds those children. The lists hold strong references, so
 * methods that move a child hold one of their own meanwhile.
 */
#include "engine/gui/widgets/Container.h"

#include <algorithm>

#include "engine/gui/display/GuiViews.h"
#include "engine/gui/widgets/Manager.h"

namespace vexel::engine {

// Parent pointers are cleared before each list lets go of its references, because a child held
// elsewhere lives on and would otherwise point at a dead container. The parent_ test leaves alone
// a child that already names another parent.
Container::~Container() {
    raised_.clear();
    for (auto& list : layers_) {
        for (auto& child : list)
            if (child && child->parent_ == this) child->parent_ = nullptr;
        list.clear();
    }
}

void Container::attach(Widget* child) {
    child->parent_ = this;
    // The child's view joins this one's, in the list of the child's layer.
    auto* own = dynamic_cast<ContainerV*>(viewNode_);
    auto* view = dynamic_cast<WidgetV*>(child->viewNode_);
    if (own && view) own->addChildView(view);
}

void Container::detach(Widget* child) {
    auto* own = dynamic_cast<ContainerV*>(viewNode_);
    auto* view = dynamic_cast<WidgetV*>(child->viewNode_);
    if (own && view) own->removeChildView(view);
    child->parent_ = nullptr;
}

void Container::setRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    Widget::setRect(x, y, w, h);
    forEachChild([](Widget* child) { child->setDirty(true); });
}

void Container::setPosition(int32_t x, int32_t y) {
    rect_.x = x;
    rect_.y = y;
    forEachChild([](Widget* child) { child->setDirty(true); });
}

// Setting the flag spreads to the children, and through nested containers to their children.
// Clearing it touches this container alone, so children keep their own flags.
void Container::setDirty(bool dirty) {
    dirty_ = dirty;
    if (dirty) forEachChild([](Widget* child) { child->setDirty(true); });
}

void Container::setOwnerDlg(void* dialog) {
    ownerDlg_ = dialog;
    forEachChild([dialog](Widget* child) { child->setOwnerDlg(dialog); });
}

bool Container::addChild(Widget* child) {
    if (!child) return false;
    // Removal from the old parent may drop the last reference to the child, so this one keeps it
    // alive until the new list holds it.
    WidgetRef keep(child);
    if (child->parent_) child->parent_->removeChild(child);
    layers_[child->layer_].emplace_back(child);
    attach(child);
    child->setOwnerDlg(ownerDlg_);
    return true;
}

bool Container::removeChild(Widget* child) {
    if (!child) return false;
    forgetRaised(child);
    return eraseChild(layers_[child->layer_], child);
}

bool Container::eraseChild(WidgetList& list, Widget* child) {
    auto it = std::find_if(list.begin(), list.end(), [child](const WidgetRef& r) { return r.get() == child; });
    if (it == list.end()) return false;
    WidgetRef keep(child);
    detach(child);
    list.erase(it);
    return true;
}

// A repeated request moves the child to the end: asking for A, B, then A leaves B, A, and A ends
// on top.
void Container::setTopChild(Widget* child) {
    if (child == nullptr) {
        raised_.clear();
        return;
    }
    WidgetRef keep(child);
    forgetRaised(child);
    raised_.push_back(keep);
}

void Container::forgetRaised(Widget* child) {
    raised_.erase(std::remove_if(raised_.begin(), raised_.end(), [child](const WidgetRef& r) { return r.get() == child; }),
                  raised_.end());
}

void Container::refreshTopChild() {
    if (raised_.empty()) return;
    // Taken first: re-adding may ask for more raises, which wait for the
    // next refresh.
    WidgetList pending;
    pending.swap(raised_);
    for (const WidgetRef& child : pending) {
        // A child moved elsewhere since it was raised stays where it went.
        if (child->getParent() != this) continue;
        // The calls are virtual, so in a Manager this re-add also chooses again between the top
        // list and the layer.
        removeChild(child.get());
        addChild(child.get());
    }
}

int32_t Container::onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) {
    // A disabled or hidden container shuts off its whole subtree, since no child is asked.
    if (!enabled_ || !isVisible()) return kInputNotHandled;
    for (int32_t layer = kWindowLayers - 1; layer >= 0; --layer) {
        // A copy: a child's handler may move children between lists.
        const WidgetList list = layers_[layer];
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if ((*it)->onEvent(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
    }
    return Widget::onEvent(kind, data1, data2, manager);
}

}  // namespace vexel::engine
