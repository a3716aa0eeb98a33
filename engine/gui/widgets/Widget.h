#pragma once
// The logic side of every GUI control: rectangle, caption, colours, visual
// state, skin kind and image rectangles, window layer and place in the
// widget tree. A widget draws nothing; its view node reads these fields.
//
// Input answers: 0 handled, 2 not handled (a drop may also answer 1).
// Positions travel packed as x | y << 16 and unpack as signed 16-bit values,
// because under mouse capture they can be negative.
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/scene/view/ViewSeams.h"
#include "kernel/util/Functor.h"
#include "kernel/runtime/Log.h"
#include "kernel/math/BaseMatrix.h"
#include "kernel/objects/Object.h"

class TiXmlElement;

namespace vexel::basic {
class l3Image;
}
namespace vexel::glrender {
class ITexture;
class IRenderDevice;
}

namespace vexel::engine {

class Container;
class Manager;

// Input kinds handed to Widget::onEvent.
// The view's kinds (0-5) plus the two drag kinds.
enum GuiInputKind : int32_t {
    kInputMouseMove = kGuiMouseMove,
    kInputButtonDown = kGuiButtonDown,
    kInputButtonUp = kGuiButtonUp,
    kInputWheel = kGuiWheel,
    kInputChar = kGuiChar,
    kInputKeyDown = kGuiKeyDown,
    kInputDrop = 6,
    kInputDragHover = 7,
};

// Input answers of widgets; the view takes "not handled" as not taken.
constexpr int32_t kInputHandled = 0;
constexpr int32_t kInputDropStop = 1;
constexpr int32_t kInputNotHandled = kGuiNotTaken;

// Mouse buttons.
constexpr int32_t kMouseLeft = 1;
constexpr int32_t kMouseMiddle = 2;
constexpr int32_t kMouseRight = 4;

// The engine key code of Tab.
constexpr int32_t kKeyTab = 2;

// A double click is a release at most this long after the previous click.
constexpr uint32_t kDoubleClickMs = 400;

// GUI event codes; 0 is the press, which scripts have no name for.
enum GuiEventType : int32_t {
    GUIEVENT_PRESS = 0,
    GUIEVENT_MOUSEON = 1,
    GUIEVENT_MOUSELEAVE = 2,
    GUIEVENT_MOUSECLICK = 3,
    GUIEVENT_MOUSERIGHTCLICK = 4,
    GUIEVENT_MOUSEDOUBLECLICK = 5,
    GUIEVENT_MOUSEDRAG = 6,
    GUIEVENT_MOUSEDRAG_BEGIN = 7,
    GUIEVENT_MOUSEDRAG_END = 8,
    GUIEVENT_HYPERTEXT = 9,
    GUIEVENT_MOUSERIGHTDOWN = 10,
    GUIEVENT_MOUSELEFTDOWN = 11,
    GUIEVENT_DESTROYDATA = 12,
    GUIEVENT_WINDOWZCHANGE = 13,
    GUIEVENT_SCROLL = 14,
    GUIEVENT_SELECTCHANGE = 15,
};

// Visual states.
enum WidgetState : int32_t {
    kStateNormal = 0,
    kStateDisable = 1,
    kStateMouseOn = 2,
    kStateMouseDown = 3,
    kStatePressed = 4,
};

// Skin kinds.
enum SkinKind : int32_t {
    kSkinNull = 0,
    kSkinNormal = 1,
    kSkinNine = 2,
    kSkinNineNoStretch = 3,
    kSkinThree = 4,
    kSkinBodyOnly = 5,
    kSkinWindowCaption = 6,
    kSkinThreeNoStretch = 7,
};

constexpr int32_t kWindowLayers = 7;
constexpr int32_t kDefaultWindowLayer = 3;
constexpr int32_t kPieceCount = 13;

// Packs a position; each coordinate keeps its low 16 bits.
constexpr int32_t packPosition(int32_t x, int32_t y) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(x)) |
                                (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}
constexpr int32_t positionX(int32_t packed) { return static_cast<int16_t>(static_cast<uint32_t>(packed) & 0xFFFF); }
constexpr int32_t positionY(int32_t packed) { return static_cast<int16_t>(static_cast<uint32_t>(packed) >> 16); }

struct GuiRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const GuiRect&) const = default;
};
// Sizes and style rectangles come from layout and style files. Held within
// a million pixels (far past any screen or texture), every sum and
// difference of a widget's part geometry stays within an int.
constexpr int32_t kGuiPixelLimit = 1 << 20;
constexpr int32_t heldToPixelLimit(int32_t v) {
    return v < -kGuiPixelLimit ? -kGuiPixelLimit : (v > kGuiPixelLimit ? kGuiPixelLimit : v);
}
constexpr GuiRect heldToPixelLimit(const GuiRect& r) {
    return GuiRect{heldToPixelLimit(r.x), heldToPixelLimit(r.y), heldToPixelLimit(r.w), heldToPixelLimit(r.h)};
}
struct TexRect {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const TexRect&) const = default;
};
struct GuiColor {
    int32_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const GuiColor&) const = default;
};

class Widget;
// The click listener: a counted functor called with the widget.
using ClickListener = tollan::FuncPtrHelper<1, void, tollan::type_list<Widget*, tollan::null_type>>::IFuncPtr;

class Widget : public kernel::l3Object {
public:
    Widget();
    ~Widget() override;

    // --- virtual operations -------------------------------------------------
    // Drops sub-widgets before destruction (the manager calls it when it
    // destroys the widget); nothing here. Named apart from l3Object::release,
    // which drops a reference.
    virtual void releaseSubWidgets() {}
    // Formatting setters: only for formats written in code. Text that comes
    // from data goes through setText/setTextW, which never format. The wide
    // form formats the UTF-8 form of its format, so its %s arguments are
    // UTF-8 text. At most 2047 characters are kept.
    virtual void setCaption(const char* format, ...) VEXEL_PRINTF_FORMAT(2, 3);
    virtual void setCaptionW(const char16_t* format, ...);
    virtual void onCaptionChanged() {}
    virtual void prepareCaption() {}
    virtual void onFocus(bool /*gained*/) {}
    virtual void setRect(int32_t x, int32_t y, int32_t w, int32_t h);
    virtual void setPosition(int32_t x, int32_t y);
    virtual void moveBy(int32_t dx, int32_t dy);
    virtual void applyStyle(const char* name);
    virtual void setRenderMode(int32_t kind);
    virtual void setShow(bool show);
    virtual void setDirty(bool dirty);
    virtual void setMoved(bool moved) { moved_ = moved; }
    virtual int32_t getDragIndex() const { return dragIndex_; }
    void setDragIndex(int32_t value) { dragIndex_ = value; }
    virtual void setScrollPosition(int32_t /*position*/, bool /*flag*/) {}
    virtual void setShadow(int32_t mode);
    virtual int32_t onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager);
    virtual int32_t onCapturedInput(int32_t kind, int32_t data1, int32_t data2, Manager* manager);
    virtual int32_t onDragInput(int32_t kind, int32_t data1, int32_t data2, Manager* manager);
    virtual int32_t onHoverInput(int32_t kind, int32_t data1, int32_t data2, Manager* manager);
    virtual int32_t onPressInput(int32_t kind, int32_t data1, int32_t data2, Manager* manager);
    virtual int32_t onOtherInput(int32_t, int32_t, int32_t, Manager*) { return kInputNotHandled; }
    virtual void setOwnerDlg(void* dialog) { ownerDlg_ = dialog; }

    // --- caption ------------------------------------------------------------
    // Literal setters: the text is stored as given.
    void setText(const char* text);
    void setTextW(const char16_t* text);
    const std::string& getCaption() const { return caption_; }
    const std::u16string& getCaptionW() const { return captionW_; }

    // --- state and colours --------------------------------------------------
    void setEnable(bool enable);
    bool isEnabled() const { return enabled_; }
    void setState(int32_t state);
    int32_t getState() const { return state_; }
    void applyStateColors(int32_t index);
    void setColor(int32_t r, int32_t g, int32_t b, int32_t a);
    void setTextColor(int32_t r, int32_t g, int32_t b, int32_t a, int32_t index);
    void getTextColor(int32_t& r, int32_t& g, int32_t& b, int32_t& a, int32_t index) const;
    // Each channel as round(value x 255), so a colour reads back as set.
    void getColor(int32_t& r, int32_t& g, int32_t& b, int32_t& a) const;
    void getColorF(float& r, float& g, float& b, float& a) const;
    void setStateColor(const GuiColor& color, int32_t index);
    const GuiColor& getImageColor() const { return imageColor_; }
    void setStateColorSwitch(bool on) { stateColorSwitch_ = on; }

    void setShader(const char* name);
    const std::string& getShader() const { return shader_; }
    void setDepth(float z);
    float getDepth() const { return depth_; }
    void setFont(const char* name);
    void setFontW(const char16_t* name);
    const std::string& getFont() const { return font_; }
    void setPromptW(const char16_t* text);
    void setPrompt(const char* text);
    std::string getPrompt() const;
    const std::u16string& getPromptW() const { return prompt_; }
    void setHyperText(const char* text);
    bool hasHyperText() const { return hasHyperText_; }
    const std::string& getHyperText() const { return hyperText_; }
    void setEllipsis(bool on);
    bool getEllipsis() const { return ellipsis_; }
    void setAlignment(int32_t horizontal, int32_t vertical) {
        alignH_ = horizontal;
        alignV_ = vertical;
    }
    int32_t getAlignH() const { return alignH_; }
    int32_t getAlignV() const { return alignV_; }

    // --- images -------------------------------------------------------------
    void setNormalImageRect(int32_t x, int32_t y, int32_t w, int32_t h) { setStateImageRect(0, x, y, w, h); }
    void setDisableImageRect(int32_t x, int32_t y, int32_t w, int32_t h) { setStateImageRect(1, x, y, w, h); }
    void setMouseOnImageRect(int32_t x, int32_t y, int32_t w, int32_t h) { setStateImageRect(2, x, y, w, h); }
    void setMouseDownImageRect(int32_t x, int32_t y, int32_t w, int32_t h) { setStateImageRect(3, x, y, w, h); }
    void setImageTexture(glrender::ITexture* texture);
    glrender::ITexture* getImageTexture() const { return texture_; }
    void setCustomTextureFile(const char* file);
    static glrender::ITexture* loadTexture(glrender::IRenderDevice* device, const char* file);
    void setTextureByName(const char* name);
    void setImageObject(basic::l3Image* image);
    void setCustomImage(const char* file, const TexRect rects[4]);
    void setCustomImagePixels(const char* file, int32_t imageW, int32_t imageH, const GuiRect rects[4]);
    void useCustomImage(bool on);
    bool isCustomImage() const { return customImage_; }
    // Texture rectangle of a pixel rectangle by the image size; (0, 0, 1, 1)
    // without a size.
    void computeUV(TexRect& out, const GuiRect& rect) const;
    void calculateNineUV();
    void calculateThreeUV();
    static int32_t skinKindFromName(const char* name);
    // Style element names: the four states of a "normal" skin (slots 0-3)
    // and the nine pieces of a "partition_nine" skin (slots 0-8).
    static const char* const kStateStyleNames[4];
    static const char* const kNinePieceNames[9];
    int32_t getRenderMode() const { return skinKind_; }
    const GuiRect& getPieceRect(int32_t i) const { return pieces_[i]; }
    const GuiRect& getSourceRect(int32_t i) const { return sources_[i]; }
    const TexRect& getTexRect(int32_t i) const { return texRects_[i]; }
    // The three-part group the view shows for the current state: 0 enable,
    // 1 on, 2 down, 3 disable.
    int32_t threePartGroup() const;

    // --- drawing ------------------------------------------------------------
    int32_t getShadow() const { return shadow_; }
    bool isDrawCaption() const { return drawCaption_; }
    void setDrawCaption(bool on) { drawCaption_ = on; }
    // Rotation (radians about the screen normal) and scale of the image;
    // the view ignores values within a hair of 0 and 1.
    void setRotation(float radians) { rotation_ = radians; }
    float getRotation() const { return rotation_; }
    void setScale(float scale) { scale_ = scale; }
    float getScale() const { return scale_; }
    basic::l3Image* getImageObject() const { return image_; }
    const std::string& getCustomFile() const { return customFile_; }
    const TexRect& getCustomRect(int32_t i) const { return customRects_[i]; }

    // The 3-D model a view can show in the widget: a scene file drawn by a
    // camera of its own, placed by these matrices and optionally moved
    // along a camera path.
    void setModelScene(const char* file) {
        modelScene_ = file ? file : "";
        modelDirty_ = true;
    }
    const std::string& getModelScene() const { return modelScene_; }
    bool isModelDirty() const { return modelDirty_; }
    void setModelDirty(bool on) { modelDirty_ = on; }
    void setCameraPlacement(const math::mat44& m) {
        cameraPlacement_ = m;
        cameraDirty_ = true;
    }
    const math::mat44& getCameraPlacement() const { return cameraPlacement_; }
    void setCameraProjection(const math::mat44& m) {
        cameraProjection_ = m;
        cameraDirty_ = true;
    }
    const math::mat44& getCameraProjection() const { return cameraProjection_; }
    void setCameraPath(const char* name) {
        cameraPath_ = name ? name : "";
        cameraDirty_ = true;
    }
    const std::string& getCameraPath() const { return cameraPath_; }
    bool isCameraDirty() const { return cameraDirty_; }
    void setCameraDirty(bool on) { cameraDirty_ = on; }

    // --- styles -------------------------------------------------------------
    void setStyleElement(TiXmlElement* element) { styleElement_ = element; }
    TiXmlElement* getStyleElement() const { return styleElement_; }
    const std::string& getStyleName() const { return styleName_; }

    // --- tree ---------------------------------------------------------------
    void setWindowZ(int32_t z);
    int32_t getWindowZ() const { return layer_; }
    void bringToTop();
    void setTopMost(bool on);
    bool isInTopList() const { return inTopList_; }
    bool wantsTop() const { return wantsTop_; }
    void clientToScreen(int32_t* x, int32_t* y) const;
    void screenToClient(int32_t* x, int32_t* y) const;
    GuiRect getScreenRect() const;
    bool hitTest(int32_t point) const;
    bool isVisible() const;
    bool isShown() const { return shown_; }
    bool isFocused() const;
    void setClickListener(ClickListener* listener);
    ClickListener* getClickListener() const { return listener_; }

    Container* getParent() const { return parent_; }
    Manager* getManager() const { return manager_; }
    void setManager(Manager* manager) { manager_ = manager; }
    void* getOwnerDlg() const { return ownerDlg_; }
    const GuiRect& getRect() const { return rect_; }
    void setTabStop(bool on) { tabStop_ = on; }
    bool isTabStop() const { return tabStop_; }
    void setFocusable(bool on) { focusable_ = on; }
    bool isFocusable() const { return focusable_; }
    void setAcceptDrag(bool on) { acceptDrag_ = on; }
    bool acceptsDrag() const { return acceptDrag_; }
    void setCanBringToTop(bool on) { canBringToTop_ = on; }
    void setInUse(bool on) { inUse_ = on; }
    bool isInUse() const { return inUse_; }
    bool isDirty() const { return dirty_; }
    bool isCaptionDirty() const { return captionDirty_; }
    void setCaptionDirty(bool on) { captionDirty_ = on; }
    bool isFontDirty() const { return fontDirty_; }
    void setFontDirty(bool on) { fontDirty_ = on; }
    bool isCaptionColorDirty() const { return captionColorDirty_; }
    void setCaptionColorDirty(bool on) { captionColorDirty_ = on; }
    bool isImageColorDirty() const { return imageColorDirty_; }
    void setImageColorDirty(bool on) { imageColorDirty_ = on; }
    bool isMoved() const { return moved_; }
    int32_t getClickSound() const { return clickSound_; }
    void setClickSound(int32_t id) { clickSound_ = id; }
    kernel::l3Object* getViewNode() const { return viewNode_; }
    void setViewNode(kernel::l3Object* node);

    // The widget's handle: a 32-bit number that names this widget while it
    // lives and is never given to another one. Event data words carry it
    // where a widget must travel in 32 bits.
    uint32_t getHandle() const { return handle_; }
    // The live widget of a handle, or null (0, unknown or destroyed).
    static Widget* fromHandle(uint32_t handle);
    // Number of live widgets.
    static size_t liveWidgetCount();
    static void forEachLiveWidget(const std::function<void(Widget*)>& f);

protected:
    friend class Container;
    friend class Manager;

    // Reads "x, y, w, h" from the attribute "rect" of the named child; false
    // when the child is absent (out unchanged; a child without a readable
    // "rect" also leaves it unchanged).
    static bool readStyleRect(const TiXmlElement* style, const char* child, GuiRect& out);
    void setStateImageRect(int32_t index, int32_t x, int32_t y, int32_t w, int32_t h);
    // The click rules of a release under capture: double click at most
    // doubleClickMs after the previous click, else a click by button.
    // doubleData1 is the data1 of event 5. The events name `sender` (this
    // widget when null), single clicks with clickData1.
    void postClick(int32_t data1, int32_t data2, int32_t doubleData1, Manager* manager,
                   uint32_t doubleClickMs = kDoubleClickMs, Widget* sender = nullptr, int32_t clickData1 = -1);
    // A style's "render" child: sets the skin kind from its "mode"; false
    // when the child has no mode (the kind is then null and the style ends
    // there). Without the child nothing changes.
    bool applyStyleRender(const TiXmlElement* style);
    // A style's "image" child, when present: its "file" becomes the image.
    void applyStyleImage(const TiXmlElement* style);
    void postEvent(int32_t type, int32_t data1, int32_t data2);
    void storeCaption(std::string narrow);
    void storeCaptionW(std::u16string wide);
    void invokeListener();

    // Colours.
    bool stateColorSwitch_ = true;
    GuiColor captionColors_[5];
    GuiColor imageColors_[5];
    GuiColor imageColor_{255, 255, 255, 255};
    bool imageColorDirty_ = false;
    float depth_ = 0.01f;
    std::string caption_;
    std::u16string captionW_;
    int32_t alignH_ = 2;
    int32_t alignV_ = 2;
    bool ellipsis_ = true;
    std::string hyperText_;
    bool hasHyperText_ = false;
    int32_t state_ = kStateNormal;
    bool shown_ = true;
    bool enabled_ = true;
    bool inTopList_ = false;
    bool wantsTop_ = false;
    bool tabStop_ = false;
    bool acceptDrag_ = false;
    bool canBringToTop_ = true;
    bool focusable_ = false;
    bool dirty_ = true;
    bool captionDirty_ = false;
    bool moved_ = false;
    bool fontDirty_ = true;
    bool inUse_ = false;
    int32_t dragIndex_ = 0;
    float captionColor_[4] = {0, 0, 0, 1};
    int32_t shadow_ = 0;
    bool captionColorDirty_ = false;
    bool drawCaption_ = true;
    uint32_t lastClick_ = 0;
    // Whether lastClick_ holds a click: a clock reading near 0 (start-up or
    // wrap) must not make the first release a double click.
    bool hasLastClick_ = false;
    bool customImage_ = false;
    std::string customFile_;
    std::string pendingTexture_;
    glrender::ITexture* texture_ = nullptr;  // counted by hand: see setImageTexture
    std::string font_ = "labelfont";
    std::string shader_ = "GUI";
    kernel::l3Object* viewNode_ = nullptr;  // counted
    // Not counted: a container holds its children, and a child that held its
    // parent would keep both alive forever. Cleared when the child leaves.
    Container* parent_ = nullptr;
    GuiRect rect_;
    TexRect customRects_[4];
    GuiRect pieces_[kPieceCount];
    GuiRect sources_[kPieceCount];
    TexRect texRects_[kPieceCount];
    basic::l3Image* image_ = nullptr;  // counted
    Manager* manager_ = nullptr;       // not counted
    TiXmlElement* styleElement_ = nullptr;
    std::string styleName_;
    int32_t skinKind_ = kSkinNull;
    ClickListener* listener_ = nullptr;
    std::u16string prompt_;
    int32_t layer_ = kDefaultWindowLayer;
    int32_t clickSound_ = 0;
    void* ownerDlg_ = nullptr;
    float rotation_ = 0.0f;
    float scale_ = 1.0f;
    std::string modelScene_;
    bool modelDirty_ = false;
    math::mat44 cameraPlacement_;
    std::string cameraPath_;
    math::mat44 cameraProjection_;
    bool cameraDirty_ = false;

private:
    uint32_t handle_ = 0;
};

}  // namespace vexel::engine
