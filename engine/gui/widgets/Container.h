#pragma once
// A widget that holds child widgets in seven window layers. Input is offered
// from layer 6 down to 0, each layer from its newest child to its oldest.
#include <vector>

#include "engine/gui/widgets/Widget.h"
#include "kernel/objects/Object.h"

namespace vexel::engine {

using WidgetRef = utils::AutoRef<Widget>;
using WidgetList = std::vector<WidgetRef>;

class Container : public Widget {
public:
    Container() = default;
    // Children lose their parent; they are not destroyed here.
    ~Container() override;

    void setRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void setPosition(int32_t x, int32_t y) override;
    void setDirty(bool dirty) override;
    int32_t onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) override;
    void setOwnerDlg(void* dialog) override;

    virtual bool addChild(Widget* child);
    virtual bool removeChild(Widget* child);

    // Re-adds every child asked to come to the top since the last refresh,
    // in the order they were asked, so each ends its layer's list and the
    // last one asked ends on top.
    void refreshTopChild();
    // Asks for the child to come to the top at the next refresh; null drops
    // every pending request. Requests are kept, not replaced: a box made
    // top-most and another dialog raised in the same frame must both move,
    // or the box never reaches the manager's top list and the dialog behind
    // it takes its clicks.
    void setTopChild(Widget* child);
    // The last child asked to come to the top and not yet moved; null when
    // none waits.
    Widget* getTopChild() const { return raised_.empty() ? nullptr : raised_.back().get(); }

    const WidgetList& getChildren(int32_t layer) const { return layers_[layer]; }
    // Calls f on every child of every layer, layer 0 first.
    template <class F>
    void forEachChild(F&& f) const {
        for (const auto& list : layers_)
            for (const auto& child : list) f(child.get());
    }

protected:
    friend class Manager;
    // Detaches a child: parent cleared, view node taken from this one's.
    void detach(Widget* child);
    void attach(Widget* child);
    // Finds the child in the list, detaches it and erases it; false when the
    // list does not hold it.
    bool eraseChild(WidgetList& list, Widget* child);

    // Drops a pending top request for the child.
    void forgetRaised(Widget* child);

    WidgetList layers_[kWindowLayers];
    // Children waiting to come to the top, oldest request first; each at
    // most once.
    WidgetList raised_;
};

}  // namespace vexel::engine
