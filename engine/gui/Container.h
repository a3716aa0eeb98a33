#pragma once
// A widget that holds child widgets in seven window layers. Input is offered
// from layer 6 down to 0, each layer from its newest child to its oldest.
#include <vector>

#include "engine/gui/Widget.h"
#include "kernel/Object.h"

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

    // Re-adds the top child so it ends its layer's list.
    void refreshTopChild();
    void setTopChild(Widget* child) { topChild_ = child; }
    Widget* getTopChild() const { return topChild_.get(); }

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

    WidgetList layers_[kWindowLayers];
    WidgetRef topChild_;
};

}  // namespace vexel::engine
