#pragma once
// The view nodes that draw widgets. Each widget has one: a text node (its
// caption) that also owns the quads of the widget's image and the view nodes
// of the widget's children, kept in the same seven window layers. A view
// node reads its widget's fields every frame and rebuilds only what the
// widget's dirty flags mark: quads on the dirty flag, vertex colours on the
// image-colour flag, font, caption colour, text and placement on theirs.
//
// Coordinates: the quads are built around the widget centre in normalized
// device coordinates and placed by a translation to that centre, so moving
// a widget without resizing it rewrites only the matrix's translation.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/gui/widgets/Widget.h"
#include "engine/nodes/text/Ntextsegment.h"
#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/skins/Skin.h"

namespace vexel::glrender {
class IRenderDevice;
}

namespace vexel::engine {

class ContainerV;
class NodeContainerV;
class RenderCallbackCamera;

// A text node that knows its widget (not counted: the widget holds the
// view, and clears this link when it lets the view go).
class WidgetV : public Ntextsegment {
public:
    WidgetV() = default;
    ~WidgetV() override;

    virtual ContainerV* getParentView();
    virtual void setParentView(ContainerV* view);
    // Stores the widget (null accepted) and makes this node its view node.
    virtual bool bindWidget(Widget* widget);
    // Bounds (x, y, width, height) of the text in the named GUI font; all 0
    // without a font. False when there is no font.
    virtual bool measureText(const char16_t* text, int32_t length, const char* fontName, int32_t bounds[4]);

    Widget* getWidget() const { return widget_; }
    // Called by the widget when it lets this node go.
    void forgetWidget() { widget_ = nullptr; }

protected:
    Widget* widget_ = nullptr;
};

class ContainerV : public WidgetV {
public:
    virtual bool addChildView(WidgetV* view) = 0;
    virtual bool removeChildView(WidgetV* view) = 0;
    virtual void bringChildToFront(WidgetV* view) = 0;
};

// The image part of a view: skins and the render data of the quads.
class HelpNodeView {
public:
    HelpNodeView();
    virtual ~HelpNodeView();
    HelpNodeView(const HelpNodeView&) = delete;
    HelpNodeView& operator=(const HelpNodeView&) = delete;

    virtual void makeView(glrender::IRenderDevice* device, RenderQueue* queue);
    // Opaque white here; a widget view takes its widget's image colour.
    virtual void resetColor() { packedColor_ = 0xFFFFFFFFu; }

    RenderDatas& getRenderData() { return *renderData_; }
    Skin* getSkin() const { return skin_.get(); }
    Skin* getLineSkin() const { return lineSkin_.get(); }
    uint32_t getPackedColor() const { return packedColor_; }
    const math::mat44& getMatrix() const { return matrix_; }

protected:
    math::mat44 matrix_;
    utils::AutoRef<Skin> skin_;
    utils::AutoRef<Skin> lineSkin_;
    std::unique_ptr<RenderDatas> renderData_;
    int32_t one_ = 1;
    float widthFraction_ = 1.0f;
    float heightFraction_ = 1.0f;
    uint32_t packedColor_ = 0xFFFFFFFFu;
};

// Packs a 0..255 colour in the vertex-colour byte order of the device in use.
uint32_t packGuiColor(const GuiColor& color);

class NodeContainerV : public ContainerV, public HelpNodeView {
public:
    NodeContainerV();
    ~NodeContainerV() override;

    // The node's scene parent as a container view.
    ContainerV* getParentView() override;
    void setParentView(ContainerV* view) override;
    bool addChildView(WidgetV* view) override;
    bool removeChildView(WidgetV* view) override;
    void bringChildToFront(WidgetV* view) override;
    virtual void rebuildGeometry(glrender::IRenderDevice* device);
    virtual void updateCaption();

    void updateChildren(uint32_t milliseconds, float seconds) override;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    void cull(kernel::l3Object* view, RenderQueue* queue) override { cullChildren(view, queue); }
    void computeBound() override {}

    void makeView(glrender::IRenderDevice* device, RenderQueue* queue) override;
    void resetColor() override;

    void enableModelView(bool on);
    void setCallerManagedModel(bool on) { callerManagedModel_ = on; }
    RenderCallbackCamera* getModelCamera() const { return modelCamera_.get(); }
    const std::vector<utils::AutoRef<WidgetV>>& getChildViews(int32_t layer) const { return children_[layer]; }
    const math::vec3& getCenter() const { return center_; }
    float getWidthFraction() const { return widthFraction_; }
    float getHeightFraction() const { return heightFraction_; }
    // The matrix the image was last submitted with.
    const math::mat44& getSubmitMatrix() const { return submitMatrix_; }

protected:
    void refreshColor();
    // Draws the child views of layers 0 to 6, each list in order.
    void cullChildViews(kernel::l3Object* view, RenderQueue* queue);
    void submitImage(glrender::IRenderDevice* device, RenderQueue* queue);
    void updateModelView();
    // A geometry in three steps: clear the render data and place the node
    // from the widget's screen rectangle (false, nothing to add, without a
    // widget, a device or a viewport); add quads of widget pixels at the
    // widget's depth; count the primitives and mark the vertices changed.
    bool beginGeometry(glrender::IRenderDevice* device);
    // The typed views' redraw step, on the widget's dirty flag only: the
    // "default" style when the widget has no style name, the image
    // (makeView) and the caption's depth; then the dirty flag is cleared
    // and the caption marked dirty. True when it ran.
    bool remakeWhenDirty(glrender::IRenderDevice* device, RenderQueue* queue);
    void addPartQuad(const GuiRect& rect, const TexRect& uv);
    void endGeometry();
    // Adds one quad in widget pixels around the widget centre.
    void addQuad(const GuiRect& rect, const TexRect& uv, float vw, float vh, float z, bool direct3D9);
    // The caption shortened with "..." until it fits the widget, when it
    // does not.
    void fitCaption();
    void placeCaption();
    // The caption steps; `shorten` allows the "..." form.
    void updateCaptionWith(bool shorten);
    // The first two caption steps, each only on its dirty flag: the GUI
    // font of the widget's font name; the caption colour with a black edge.
    void refreshCaptionFont();
    void refreshCaptionColor();
    bool takesLayer(WidgetV* view, std::vector<utils::AutoRef<WidgetV>>*& list);

    math::vec3 center_{0.0f, 0.0f, 0.5f};
    bool captionLayoutDirty_ = false;
    std::vector<utils::AutoRef<WidgetV>> children_[kWindowLayers];
    std::unique_ptr<RenderCallbackCamera> modelCamera_;
    bool modelCameraAdded_ = false;
    bool callerManagedModel_ = false;
    math::mat44 submitMatrix_;
    int32_t viewportW_ = 0;
    int32_t viewportH_ = 0;
};

// Typed views: binding takes only a widget of their class.
class GUIVNode_label : public NodeContainerV {
public:
    bool bindWidget(Widget* widget) override;
    void updateCaption() override;
};
class GUIVNode_button : public NodeContainerV {
public:
    bool bindWidget(Widget* widget) override;
};
class GUIVNode_statictext : public NodeContainerV {
public:
    bool bindWidget(Widget* widget) override;
};
class GUIVNode_window : public NodeContainerV {
public:
    bool bindWidget(Widget* widget) override;
};
class GUIVNode_listview_item : public NodeContainerV {};
// The screen's root view: draws only its children; binds only the GUI
// manager.
class GUIVNode_desktop : public NodeContainerV {
public:
    bool bindWidget(Widget* widget) override;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
};

}  // namespace vexel::engine
