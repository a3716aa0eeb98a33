#pragma once
// The view nodes of the controls that draw more than their skin: the scroll
// bar (its six parts and the blinking second arrow), the check box (one
// state image and a caption that is cut without "..."), the cell grid (an
// empty-slot image under every slot), the list box (it places its line
// labels), the progress bar (the filled bar) and the list view. Each binds
// only a widget of its control's class or a class derived from it.
#include <cstdint>

#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/display/GuiViews.h"

namespace vexel::engine {

class GUI_checkbox;

// The six parts of a scroll bar of size w x h with the style's source
// rectangles (x, y, w, h in pixels of a texW x texH image), as handed back to
// the bar. `previous` are the parts the bar holds now: a vertical bar that
// cannot scroll keeps its old thumb. False, parts untouched, while the image
// has no size.
struct ScrollPartInput {
    int32_t w = 0, h = 0;
    int32_t texW = 0, texH = 0;
    bool vertical = true;
    // The style's "bottom", "allow", "body" and "cursor" rectangles of the
    // bar's orientation.
    GuiRect bottom, allow, body, cursor;
    int32_t pressedPart = 0;  // 0 none, 1 first arrow, 2 second arrow
    bool disabled = false;
    bool scrollable = true;
    int32_t minimum = 0, maximum = 0, position = 0;
};
bool computeScrollParts(const ScrollPartInput& in, ScrollPart parts[GUI_scrollbar::kPartCount]);

class GUIVNode_scrollbar : public NodeContainerV {
public:
    // The second arrow changes its image this often while it blinks.
    static constexpr float kBlinkSeconds = 0.4f;

    bool bindWidget(Widget* widget) override;
    // Replaces the children's update: runs the blink clock only.
    void updateChildren(uint32_t milliseconds, float seconds) override;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    void rebuildGeometry(glrender::IRenderDevice* device) override;

    bool getBlinkPhase() const { return blinkPhase_; }

protected:
    // Computes the part geometry from the style and hands it to the bar.
    void updatePartGeometry(GUI_scrollbar* bar);
    bool blinking(const GUI_scrollbar* bar) const;

    float blinkSeconds_ = 0.0f;
    bool blinkPhase_ = false;
};

class GUIVNode_checkbox : public NodeContainerV {
public:
    bool bindWidget(Widget* widget) override;
    void rebuildGeometry(glrender::IRenderDevice* device) override;
    void updateCaption() override;

    // The part (0-4) that shows the box's state.
    static int32_t statePart(const GUI_checkbox& box);
};

class GUIVNode_cell : public NodeContainerV {
public:
    bool bindWidget(Widget* widget) override;
    void rebuildGeometry(glrender::IRenderDevice* device) override;
};

class GUIVNode_listbox : public NodeContainerV {
public:
    bool bindWidget(Widget* widget) override;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
};

class GUIVNode_progressbar : public NodeContainerV {
public:
    bool bindWidget(Widget* widget) override;
    void rebuildGeometry(glrender::IRenderDevice* device) override;
};

class GUIVNode_listview : public NodeContainerV {
public:
    bool bindWidget(Widget* widget) override;
};

// Registers these views with the object factory (registerGuiClasses calls
// it) and fills their rows of the engine class table.
void registerControlViews();
void fillControlViewEngineClasses();

}  // namespace vexel::engine
