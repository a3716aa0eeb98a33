/*
 * Holds the state of a GUI control and turns raw input into GUI events. Setters store values and
 * raise dirty flags, which stay raised until someone clears them through the flag setters.
 * Applying a style picks a skin kind, loads an image and fills the piece rectangles, from which
 * texture coordinates are computed. Input runs through onEvent, which offers it to the capture,
 * drag, hover and press handlers in turn, and these post events through the manager. Each widget
 * is also entered in a handle table for as long as it lives, so a 32-bit number can stand for it.
 */
#include "engine/gui/widgets/Widget.h"

#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "basic/image/Image.h"
#include "basic/image/ImageCodec.h"
#include "engine/gui/display/GuiViews.h"
#include "engine/gui/widgets/Container.h"
#include "engine/gui/widgets/Manager.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/texture/ITexture.h"
#include "kernel/runtime/Time.h"
#include "kernel/server/KernelApi.h"
#include "platform/Text.h"
#include "vfs/KernelFiles.h"
#include "vfs/RWops.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

namespace {

// Live widgets by handle. Handles count up and are never reused, so a stale
// number finds nothing instead of a newer widget.
struct HandleTable {
    // Bare pointers that own nothing: the constructor adds the entry and the destructor removes
    // it.
    std::unordered_map<uint32_t, Widget*> live;
    uint32_t next = 1;
};
HandleTable& handles() {
    // Built on first use, so a widget constructed during static initialisation already finds a
    // table.
    static HandleTable table;
    return table;
}

void retainObject(kernel::l3Object* object) {
    if (object) object->retain();
}
void releaseObject(kernel::l3Object* object) {
    if (object) kernel::l3Kernel_ReleaseObject(object);
}

// Narrow text is code page 936 throughout. Characters that do not map are replaced, and a
// conversion that fails outright gives an empty string.
std::u16string toWide(const std::string& narrow) {
    if (narrow.empty()) return {};
    return platform::toUtf16(narrow, platform::CodePage::Cp936, platform::Unmappable::Replace).value_or(u"");
}
std::string toNarrow(const std::u16string& wide) {
    if (wide.empty()) return {};
    return platform::fromUtf16(wide, platform::CodePage::Cp936, platform::Unmappable::Replace).value_or("");
}

// Counts the terminator, so the longest stored text is 2047 units: bytes for narrow text, UTF-16
// units for wide text.
constexpr size_t kCaptionBuffer = 2048;
constexpr int kOpenFileRead = 1;

}  // namespace

Widget::Widget() {
    // Text starts opaque black in every state and images start opaque white.
    for (auto& c : captionColors_) c = GuiColor{0, 0, 0, 255};
    for (auto& c : imageColors_) c = GuiColor{255, 255, 255, 255};
    auto& table = handles();
    handle_ = table.next++;
    // Zero means "no widget" to fromHandle, so the counter steps over it when it wraps.
    if (table.next == 0) table.next = 1;
    table.live[handle_] = this;
}

Widget::~Widget() {
    // Leaves the table before anything is released, so fromHandle cannot return a widget that is
    // half torn down.
    handles().live.erase(handle_);
    // The device keeps textures by name; tell it this holder is done.
    if (texture_)
        glrender::ReleaseHeldTexture(
            dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice")), texture_);
    if (listener_) listener_->release();
    releaseObject(image_);
    // Goes through the setter, not a plain release, because a view that outlives this widget must
    // also lose its pointer to it.
    setViewNode(nullptr);
}

Widget* Widget::fromHandle(uint32_t handle) {
    auto& live = handles().live;
    auto it = live.find(handle);
    return it == live.end() ? nullptr : it->second;
}

size_t Widget::liveWidgetCount() { return handles().live.size(); }

// The callback must not create or destroy widgets: either one changes the map while it is being
// walked and can invalidate the iterator.
void Widget::forEachLiveWidget(const std::function<void(Widget*)>& f) {
    for (auto& [handle, widget] : handles().live) f(widget);
}

void Widget::setViewNode(kernel::l3Object* node) {
    if (node == viewNode_) return;
    // The new node is retained before the old one is released, in case the old one holds the last
    // other reference to it.
    retainObject(node);
    // The old view may outlive this link (its parent view or a queued
    // render item still holds it): it must not reach this widget again.
    if (auto* old = dynamic_cast<WidgetV*>(viewNode_); old && old->getWidget() == this) old->forgetWidget();
    releaseObject(viewNode_);
    viewNode_ = node;
}

// --- caption -------------------------------------------------------------------

void Widget::storeCaption(std::string narrow) {
    // The wide form has to be derived before the move on the next line empties the source string.
    captionW_ = toWide(narrow);
    caption_ = std::move(narrow);
    dirty_ = true;
    captionDirty_ = true;
    // Called last, so an override sees both caption forms and the dirty flags already updated.
    onCaptionChanged();
}

// The wide text is kept exactly as given, while the narrow copy may lose characters that code page
// 936 lacks. Going through storeCaption instead would lose them in both.
void Widget::storeCaptionW(std::u16string wide) {
    caption_ = toNarrow(wide);
    captionW_ = std::move(wide);
    dirty_ = true;
    captionDirty_ = true;
    onCaptionChanged();
}

void Widget::setCaption(const char* format, ...) {
    if (!format) {
        storeCaption({});
        return;
    }
    char buffer[kCaptionBuffer];
    // Terminated up front, so a formatter that fails without writing leaves an empty caption, not
    // stack contents.
    buffer[0] = 0;
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    storeCaption(buffer);
}

void Widget::setCaptionW(const char16_t* format, ...) {
    if (!format) {
        storeCaptionW({});
        return;
    }
    // The C library's wide formatter works on 32-bit characters; format the
    // UTF-8 form of the format instead (arguments: narrow strings and
    // numbers) and convert the result.
    std::u16string fmt16(format);
    // Only the format string is converted here. The arguments reach the formatter untouched, which
    // is why a %s must point to UTF-8 bytes and not to char16_t text.
    std::string fmt8 = platform::fromUtf16(fmt16, platform::CodePage::Utf8, platform::Unmappable::Replace).value_or("");
    char buffer[kCaptionBuffer * 2];
    buffer[0] = 0;
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, fmt8.c_str(), args);
    va_end(args);
    std::u16string wide =
        platform::toUtf16(buffer, platform::CodePage::Utf8, platform::Unmappable::Replace).value_or(u"");
    if (wide.size() > kCaptionBuffer - 1) wide.resize(kCaptionBuffer - 1);
    storeCaptionW(std::move(wide));
}

// Percent signs in the text are plain characters here, unlike in setCaption. Null counts as empty
// text.
void Widget::setText(const char* text) {
    std::string narrow = text ? text : "";
    if (narrow.size() > kCaptionBuffer - 1) narrow.resize(kCaptionBuffer - 1);
    storeCaption(std::move(narrow));
}

void Widget::setTextW(const char16_t* text) {
    std::u16string wide = text ? text : u"";
    if (wide.size() > kCaptionBuffer - 1) wide.resize(kCaptionBuffer - 1);
    storeCaptionW(std::move(wide));
}

// --- layout --------------------------------------------------------------------

void Widget::setRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    rect_ = GuiRect{x, y, w, h};
    // Stretched pieces depend on the widget's size, so these two kinds are laid out again on each
    // call. The new rectangle must already be stored, as both functions read rect_.
    if (skinKind_ == kSkinNine) calculateNineUV();
    if (skinKind_ == kSkinThree) calculateThreeUV();
    setDirty(true);
}

void Widget::setPosition(int32_t x, int32_t y) {
    rect_.x = x;
    rect_.y = y;
    setDirty(true);
}

void Widget::moveBy(int32_t dx, int32_t dy) {
    rect_.x += dx;
    rect_.y += dy;
    // Unlike setPosition, this raises only the moved flag and leaves dirty_ alone. Piece
    // rectangles are relative to the widget, so a shift does not change them.
    moved_ = true;
}

void Widget::setRenderMode(int32_t kind) {
    skinKind_ = kind;
    setDirty(true);
}

void Widget::setDirty(bool dirty) { dirty_ = dirty; }

void Widget::setShadow(int32_t mode) {
    if (mode == shadow_) return;
    shadow_ = mode;
    setDirty(true);
}

void Widget::setShow(bool show) {
    shown_ = show;
    if (!show && manager_) {
        Widget* hover = manager_->getHover();
        // The hovered widget may be a descendant of the one being hidden. isVisible walks up the
        // parents, so hiding any ancestor clears the hover too.
        if (hover && !hover->isVisible()) manager_->setHover(nullptr, 0, 0);
    }
}

// --- state and colours -----------------------------------------------------------

void Widget::setEnable(bool enable) {
    if (enable == enabled_) return;
    // Enabling puts the widget in the normal state whatever it showed before. Calling with the
    // current value returns above and leaves the state alone.
    setState(enable ? kStateNormal : kStateDisable);
    enabled_ = enable;
}

void Widget::setState(int32_t state) {
    if (state == state_) return;
    state_ = state;
    setDirty(true);
    // With the switch off, colours set by hand survive state changes. With it on, they are
    // replaced by the table entry of the new state.
    if (stateColorSwitch_) applyStateColors(-1);
}

// A negative index means the current state. Caption channels become fractions, so 128 is stored as
// about 0.502, while the image colour stays in whole numbers.
void Widget::applyStateColors(int32_t index) {
    if (index < 0) index = state_;
    if (index < 0 || index > 4) return;
    const GuiColor& c = captionColors_[index];
    captionColor_[0] = c.r / 255.0f;
    captionColor_[1] = c.g / 255.0f;
    captionColor_[2] = c.b / 255.0f;
    captionColor_[3] = c.a / 255.0f;
    captionColorDirty_ = true;
    imageColor_ = imageColors_[index];
    imageColorDirty_ = true;
}

void Widget::setColor(int32_t r, int32_t g, int32_t b, int32_t a) {
    // Overwriting all five entries keeps the colour in place when a later state change reloads it
    // from the table.
    for (auto& c : captionColors_) c = GuiColor{r, g, b, a};
    captionColor_[0] = r / 255.0f;
    captionColor_[1] = g / 255.0f;
    captionColor_[2] = b / 255.0f;
    captionColor_[3] = a / 255.0f;
    captionColorDirty_ = true;
}

// Index 0 to 4 sets one state's entry and 6 sets them all; other values are ignored. The live
// colour follows only if the entry belongs to the current state, otherwise it is picked up when
// that state is entered.
void Widget::setTextColor(int32_t r, int32_t g, int32_t b, int32_t a, int32_t index) {
    if (index == 6) {
        setColor(r, g, b, a);
        return;
    }
    if (index < 0 || index > 4) return;
    captionColors_[index] = GuiColor{r, g, b, a};
    if (index == state_) {
        captionColor_[0] = r / 255.0f;
        captionColor_[1] = g / 255.0f;
        captionColor_[2] = b / 255.0f;
        captionColor_[3] = a / 255.0f;
        captionColorDirty_ = true;
    }
}

void Widget::getTextColor(int32_t& r, int32_t& g, int32_t& b, int32_t& a, int32_t index) const {
    // An index outside the table reads the normal state's entry, and that includes the 6 which the
    // setter takes as "all".
    if (index < 0 || index > 4) index = 0;
    const GuiColor& c = captionColors_[index];
    r = c.r;
    g = c.g;
    b = c.b;
    a = c.a;
}

void Widget::getColor(int32_t& r, int32_t& g, int32_t& b, int32_t& a) const {
    // Rounds because a fraction times 255 can land just under the whole number: 127.99999 must
    // read back as 128, where a plain cast would give 127.
    auto channel = [](float v) { return static_cast<int32_t>(std::lround(v * 255.0f)); };
    r = channel(captionColor_[0]);
    g = channel(captionColor_[1]);
    b = channel(captionColor_[2]);
    a = channel(captionColor_[3]);
}

void Widget::getColorF(float& r, float& g, float& b, float& a) const {
    r = captionColor_[0];
    g = captionColor_[1];
    b = captionColor_[2];
    a = captionColor_[3];
}

// Takes the same indexes as setTextColor, but for the image tint.
void Widget::setStateColor(const GuiColor& color, int32_t index) {
    if (index == 6) {
        for (auto& c : imageColors_) c = color;
    } else if (index >= 0 && index <= 4) {
        imageColors_[index] = color;
    } else {
        return;
    }
    if (index == 6 || index == state_) {
        imageColor_ = color;
        imageColorDirty_ = true;
    }
}

void Widget::setShader(const char* name) {
    shader_ = name ? name : "GUI";
    setDirty(true);
}

// Changes below 0.00001 are ignored. A real change also picks the shader: above 0.011 it is the
// depth-tested one, so the default depth of 0.01 stays on "GUI". This replaces any name given to
// setShader, so a custom shader has to be set after the depth.
void Widget::setDepth(float z) {
    if (std::fabs(z - depth_) < 0.00001f) return;
    setDirty(true);
    depth_ = z;
    shader_ = z > 0.011f ? "GUI_ZTest" : "GUI";
}

void Widget::setFont(const char* name) {
    font_ = name ? name : "";
    fontDirty_ = true;
}

void Widget::setFontW(const char16_t* name) {
    std::string narrow = name ? toNarrow(name) : "";
    setFont(narrow.c_str());
}

void Widget::setPromptW(const char16_t* text) { prompt_ = text ? text : u""; }
void Widget::setPrompt(const char* text) { prompt_ = text ? toWide(text) : u""; }
// The prompt is stored only in wide form, so each narrow read converts it again.
std::string Widget::getPrompt() const { return toNarrow(prompt_); }

void Widget::setHyperText(const char* text) {
    if (text && *text) {
        hyperText_ = text;
        hasHyperText_ = true;
    } else {
        hyperText_.clear();
        hasHyperText_ = false;
    }
}

void Widget::setEllipsis(bool on) {
    // Only a real change marks the caption for rebuilding.
    if (on != ellipsis_) captionDirty_ = true;
    ellipsis_ = on;
}

// --- images ----------------------------------------------------------------------

void Widget::setStateImageRect(int32_t index, int32_t x, int32_t y, int32_t w, int32_t h) {
    pieces_[index] = GuiRect{x, y, w, h};
    // Texture coordinates are taken from the image size at this moment, so the image must be set
    // before its rectangles.
    computeUV(texRects_[index], pieces_[index]);
    setDirty(true);
}

void Widget::setImageTexture(glrender::ITexture* texture) {
    if (texture != texture_) {
        // The new texture is retained before the old one is released. The same pointer passed
        // again skips both, so the count stays balanced.
        retainObject(texture);
        releaseObject(texture_);
        texture_ = texture;
    }
    if (!texture) {
        setRenderMode(kSkinNull);
        return;
    }
    // A widget without a skin becomes a normal one when it gets a texture. All four state slots
    // start with the same coordinates, so the states look alike until their rectangles are set.
    if (skinKind_ == kSkinNull) {
        setRenderMode(kSkinNormal);
        pieces_[0] = GuiRect{};
        computeUV(texRects_[0], pieces_[0]);
        for (int i = 1; i < 4; ++i) texRects_[i] = texRects_[0];
    }
}

glrender::ITexture* Widget::loadTexture(glrender::IRenderDevice* device, const char* file) {
    if (!device || !file || !*file) return nullptr;
    // The widget shows the image at once: load it now, not in the background.
    bool previous = kernel::l3Kernel_SetAsyncLoading(false);
    // Whatever happens in the load, the previous loading mode is put back on the next line,
    // because the setting is shared by the whole kernel.
    glrender::ITexture* texture = device->LoadTexture(file, file, 128, 0);
    kernel::l3Kernel_SetAsyncLoading(previous);
    if (texture) return texture;
    // A device without the file form decodes the image from a stream; the
    // texture is shared by the file's name like the file form's. The codec
    // is the one the file's name gives, as the file form and every image
    // resource choose it: probing would hand a PNG to the JPEG reader
    // first, which logs its complaint about each one.
    if ((texture = device->LookupTexture(file))) return texture;
    kernel::l3File* stream = kernel::l3Kernel_OpenFile(file, kOpenFileRead);
    if (!stream) return nullptr;
    {
        // The inner block ends the wrapper's life before the file underneath it is closed.
        kernel::IRWopsVFS source(stream);
        texture = device->Create2DTexture(file, &source, basic::GetTypeFromFileName(file), false, false, false, false);
    }
    kernel::l3Kernel_CloseFile(stream);
    return texture;
}

void Widget::setCustomTextureFile(const char* file) {
    if (!file || !*file) {
        setImageTexture(nullptr);
        return;
    }
    auto* device = dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
    if (!device) {
        kernel::logError("Widget::setCustomTextureFile device == NULL.\r\n");
        return;
    }
    // A failed load passes null on, which drops the old texture and sets the skin kind to null.
    setImageTexture(loadTexture(device, file));
}

void Widget::setTextureByName(const char* name) {
    if (!name || !*name) {
        setImageTexture(nullptr);
        return;
    }
    if (auto* device = dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"))) {
        setImageTexture(device->LookupTexture(name));
        return;
    }
    // Without a device the name is only remembered. The four state slots then cover the whole
    // image, with top at 1 and bottom at 0.
    setImageObject(nullptr);
    pendingTexture_ = name;
    pieces_[0] = GuiRect{};
    setRenderMode(kSkinNormal);
    for (int i = 0; i < 4; ++i) texRects_[i] = TexRect{0, 1, 1, 0};
    setDirty(true);
}

void Widget::setImageObject(basic::l3Image* image) {
    if (image != image_) {
        retainObject(image);
        releaseObject(image_);
        image_ = image;
    }
    setDirty(true);
}

// Only records the file and rectangles; the slots that are drawn change when useCustomImage(true)
// copies them. A rectangle of four -1 values means "same as normal" and takes entry 0.
void Widget::setCustomImage(const char* file, const TexRect rects[4]) {
    if (!file) {
        customImage_ = false;
        customFile_.clear();
        return;
    }
    customImage_ = true;
    customFile_ = file;
    for (int i = 0; i < 4; ++i) {
        const TexRect& r = rects[i];
        bool unset = r.left == -1 && r.top == -1 && r.right == -1 && r.bottom == -1;
        customRects_[i] = unset ? rects[0] : r;
    }
}

void Widget::setCustomImagePixels(const char* file, int32_t imageW, int32_t imageH, const GuiRect rects[4]) {
    if (!file) {
        customImage_ = false;
        customFile_.clear();
        useCustomImage(false);
        return;
    }
    customImage_ = true;
    customFile_ = file;
    // Rectangle i is normal, disable, mouseon, mousedown; the state entries
    // are normal, disable, mouseon, mousedown as well.
    for (int i = 0; i < 4; ++i) {
        const GuiRect& r = rects[i];
        // Without an image size the whole image is used. Otherwise pixels are divided by it: x 50,
        // w 50 in an image 200 wide gives left 0.25 and right 0.5.
        TexRect t{0, 0, 1, 1};
        if (imageW > 0 && imageH > 0)
            t = TexRect{float(r.x) / float(imageW), float(r.y) / float(imageH), float(r.x + r.w) / float(imageW),
                        float(r.y + r.h) / float(imageH)};
        customRects_[i] = t;
        texRects_[i] = t;
    }
    useCustomImage(true);
    setDirty(true);
}

void Widget::useCustomImage(bool on) {
    if (on && !customFile_.empty()) {
        for (int i = 0; i < 4; ++i) texRects_[i] = customRects_[i];
    } else {
        std::string name = styleName_;
        applyStyle(name.c_str());
    }
    customImage_ = on;
    setDirty(true);
}

// image_ takes precedence over texture_: if it is set but has no size, the texture is not
// consulted and the whole image is used. In a 256 x 128 image, the rectangle 64, 32, 64, 32
// becomes 0.25, 0.25, 0.5, 0.5.
void Widget::computeUV(TexRect& out, const GuiRect& r) const {
    int64_t w = 0, h = 0;
    if (image_) {
        w = image_->GetWidth();
        h = image_->GetHeight();
    } else if (texture_) {
        w = texture_->GetWidth();
        h = texture_->GetHeight();
    }
    if (w <= 0 || h <= 0) {
        out = TexRect{0, 0, 1, 1};
        return;
    }
    // Style rectangles come from files: the far edges are summed wide so
    // that no value overflows.
    out = TexRect{float(r.x) / float(w), float(r.y) / float(h), float(int64_t(r.x) + r.w) / float(w),
                  float(int64_t(r.y) + r.h) / float(h)};
}

void Widget::calculateNineUV() {
    bool sized = (image_ && image_->GetWidth() > 0 && image_->GetHeight() > 0) ||
                 (!image_ && texture_ && texture_->GetWidth() > 0 && texture_->GetHeight() > 0);
    if (!sized) {
        const char* name = getObjectName();
        kernel::logError("[Widget::calculateNineUV] %s image=NULL||_sNewTextureID invalid\r\n", name ? name : "");
        // Returns with pieces_ and texRects_ as they were, so the layout has to be run again once
        // a sized image is present.
        return;
    }
    // Held sizes: a style width of 2^31 - 1 must not wrap the sums below.
    const int32_t W = heldToPixelLimit(rect_.w), H = heldToPixelLimit(rect_.h);
    GuiRect S[9];
    // Held copies serve the layout only; the texture coordinates at the end still come from the
    // unchanged sources_.
    for (int i = 0; i < 9; ++i) S[i] = heldToPixelLimit(sources_[i]);
    GuiRect* P = pieces_;
    // Corners keep their source size, and edges and body take what remains. With every source
    // piece 10 x 10 in a 200 x 100 widget, the top edge is 10, 0, 180, 10 and the body is 10, 10,
    // 180, 80. A widget smaller than its corners gives negative sizes in the middle.
    P[0] = GuiRect{0, 0, S[0].w, S[0].h};
    P[1] = GuiRect{S[0].w, 0, W - S[0].w - S[2].w, S[1].h};
    P[2] = GuiRect{W - S[2].w, 0, S[2].w, S[2].h};
    P[3] = GuiRect{0, S[0].h, S[3].w, H - S[5].h - S[0].h};
    P[4] = GuiRect{W - S[2].w, S[0].h, S[4].w, H - S[0].h - S[7].h};
    P[5] = GuiRect{0, H - S[5].h, S[5].w, S[5].h};
    P[6] = GuiRect{S[0].w, H - S[5].h, W - S[7].w - S[5].w, S[6].h};
    P[7] = GuiRect{W - S[7].w, H - S[7].h, S[7].w, S[7].h};
    P[8] = GuiRect{S[0].w, S[0].h, W - S[4].w - S[3].w, H - S[5].h - S[0].h};
    for (int i = 0; i < 9; ++i) computeUV(texRects_[i], sources_[i]);
}

void Widget::calculateThreeUV() {
    const int32_t W = heldToPixelLimit(rect_.w), H = heldToPixelLimit(rect_.h);
    // Four groups of left, centre and right, one group per look. The ends keep their source width
    // and every piece takes the widget's full height: with ends of 20 in a 120 x 30 widget, the
    // centre is 20, 0, 80, 30.
    for (int g = 0; g < 4; ++g) {
        const GuiRect L = heldToPixelLimit(sources_[3 * g]);
        const GuiRect R = heldToPixelLimit(sources_[3 * g + 2]);
        pieces_[3 * g] = GuiRect{0, 0, L.w, H};
        pieces_[3 * g + 1] = GuiRect{L.w, 0, W - R.w - L.w, H};
        pieces_[3 * g + 2] = GuiRect{W - R.w, 0, R.w, H};
        for (int i = 0; i < 3; ++i) computeUV(texRects_[3 * g + i], sources_[3 * g + i]);
    }
}

// Group n occupies slots 3n to 3n + 2. Groups follow the order of the style's piece names, not the
// state numbers: the disabled state is 1 but its group is 3, slots 9 to 11.
int32_t Widget::threePartGroup() const {
    switch (state_) {
        case kStateNormal: return 0;
        case kStateDisable: return 3;
        case kStatePressed: return 2;
        default: return 1;
    }
}

int32_t Widget::skinKindFromName(const char* name) {
    // A name's place in this list is its SkinKind value, so the two must keep the same order:
    // "partition_nine" is entry 2, kSkinNine. Null and unknown names give kSkinNull.
    static const char* const kNames[] = {"null",          "normal",   "partition_nine", "partition_nine_no_stretch",
                                         "partition_three", "bodyonly", "windowcaption",  "partition_three_no_stretch"};
    if (!name) return kSkinNull;
    for (int32_t i = 0; i < 8; ++i)
        if (platform::equalsIgnoreAsciiCase(name, kNames[i])) return i;
    return kSkinNull;
}

// --- styles ----------------------------------------------------------------------

const char* const Widget::kStateStyleNames[4] = {"enable", "disable", "mouseon", "mousedown"};
const char* const Widget::kNinePieceNames[9] = {"lefttop",    "top",    "righttop",    "left", "right",
                                                "leftbottom", "bottom", "rightbottom", "body"};

bool Widget::readStyleRect(const TiXmlElement* style, const char* child, GuiRect& out) {
    const TiXmlElement* e = style->FirstChildElement(child);
    if (!e) return false;
    const char* text = e->Attribute("rect");
    if (!text) return true;
    int v[4] = {0, 0, 0, 0};
    // Numbers missing at the end stay 0, so "10, 20" gives 10, 20, 0, 0. Text that does not start
    // with a number leaves the output alone.
    if (std::sscanf(text, "%d, %d, %d, %d", &v[0], &v[1], &v[2], &v[3]) < 1) return true;
    out = GuiRect{v[0], v[1], v[2], v[3]};
    return true;
}

bool Widget::applyStyleRender(const TiXmlElement* style) {
    const TiXmlElement* render = style->FirstChildElement("render");
    if (!render) return true;
    const char* mode = render->Attribute("mode");
    if (!mode) {
        setRenderMode(kSkinNull);
        return false;
    }
    setRenderMode(skinKindFromName(mode));
    return true;
}

void Widget::applyStyleImage(const TiXmlElement* style) {
    // An image child without a "file" attribute passes null and so clears the texture and the skin
    // kind, whereas a style with no image child keeps the current image.
    if (const TiXmlElement* e = style->FirstChildElement("image")) setCustomTextureFile(e->Attribute("file"));
}

void Widget::applyStyle(const char* name) {
    if (!styleElement_) return;
    std::string wanted = name ? name : "";
    if (wanted == styleName_) return;
    // Stored before the search, so a name that matches nothing, with no default to fall back on,
    // is not searched for again.
    styleName_ = wanted;
    TiXmlElement* found = nullptr;
    TiXmlElement* fallback = nullptr;
    for (TiXmlElement* e = styleElement_->FirstChildElement("style"); e; e = e->NextSiblingElement("style")) {
        const char* n = e->Attribute("name");
        if (!n) continue;
        // The first match wins for both the wanted style and the default. Styles without a name
        // are skipped.
        if (!found && platform::equalsIgnoreAsciiCase(n, wanted)) found = e;
        if (!fallback && platform::equalsIgnoreAsciiCase(n, "default")) fallback = e;
    }
    if (!found) found = fallback;
    if (!found) return;
    // Takes the name of the style really applied. After a fallback this is the default's name, so
    // asking for the absent name again repeats the search and reapplies the default.
    styleName_ = found->Attribute("name");
    if (!applyStyleRender(found)) return;
    // The kind is read once here. If the image load below resets it to null, the chosen case still
    // runs to its end. Kinds without a case take only the mode from the style.
    switch (skinKind_) {
        case kSkinNormal: {
            // The image comes before the rectangles because their texture coordinates are divided
            // by its size.
            applyStyleImage(found);
            for (int i = 0; i < 4; ++i) {
                GuiRect r;
                // A state the style does not name keeps its earlier rectangle. A named one without
                // a readable "rect" gets an empty one, since r starts at zero.
                if (readStyleRect(found, kStateStyleNames[i], r)) setStateImageRect(i, r.x, r.y, r.w, r.h);
            }
            break;
        }
        case kSkinNine: {
            applyStyleImage(found);
            // Pieces a style does not name read as empty rectangles.
            GuiRect buffer[kPieceCount] = {};
            for (int i = 0; i < 9; ++i) readStyleRect(found, kNinePieceNames[i], buffer[i]);
            // All 13 slots are overwritten, not just the nine in use, so nothing is left from an
            // earlier skin.
            for (int i = 0; i < kPieceCount; ++i) pieces_[i] = sources_[i] = buffer[i];
            calculateNineUV();
            break;
        }
        case kSkinThree: {
            applyStyleImage(found);
            static const char* const kPieces[] = {"leftenable", "centerenable", "rightenable", "lefton",
                                                  "centeron",   "righton",      "leftdown",    "centerdown",
                                                  "rightdown",  "leftdisable",  "centerdisable", "rightdisable"};
            GuiRect buffer[kPieceCount] = {};
            for (int i = 0; i < 12; ++i) readStyleRect(found, kPieces[i], buffer[i]);
            for (int i = 0; i < kPieceCount; ++i) pieces_[i] = sources_[i] = buffer[i];
            calculateThreeUV();
            break;
        }
        default:
            break;
    }
}

// --- tree ------------------------------------------------------------------------

void Widget::setWindowZ(int32_t z) {
    // Layers run from 0 to 6; values outside are held to the nearest end.
    z = z < 0 ? 0 : (z > kWindowLayers - 1 ? kWindowLayers - 1 : z);
    if (z == layer_) return;
    // The parent may hold the last reference, so removing the child could destroy this widget
    // before it is added back.
    WidgetRef keep(this);
    Container* parent = parent_;
    if (parent) parent->removeChild(this);
    // Changed between the two calls, so the parent removes the child under its old layer and adds
    // it under the new one.
    layer_ = z;
    if (parent) parent->addChild(this);
}

void Widget::bringToTop() {
    Widget* current = this;
    // Raises each ancestor within its own parent as well, and stops at the first widget that may
    // not be raised or has no parent.
    while (current->canBringToTop_ && current->parent_) {
        Container* parent = current->parent_;
        parent->setTopChild(current);
        current = parent;
    }
}

void Widget::setTopMost(bool on) {
    if (on == inTopList_) return;
    // Only the wish is recorded here; inTopList_ is not touched by this call.
    wantsTop_ = on;
    bringToTop();
}

void Widget::clientToScreen(int32_t* x, int32_t* y) const {
    // Rectangles are relative to the parent, so the offsets add up along the chain. The point 0, 0
    // of a widget at 10, 5 in a parent at 100, 50 becomes 110, 55. Either pointer may be null.
    for (const Widget* w = this; w; w = w->parent_) {
        if (x) *x += w->rect_.x;
        if (y) *y += w->rect_.y;
    }
}

void Widget::screenToClient(int32_t* x, int32_t* y) const {
    for (const Widget* w = this; w; w = w->parent_) {
        if (x) *x -= w->rect_.x;
        if (y) *y -= w->rect_.y;
    }
}

GuiRect Widget::getScreenRect() const {
    GuiRect r{0, 0, rect_.w, rect_.h};
    clientToScreen(&r.x, &r.y);
    return r;
}

bool Widget::hitTest(int32_t point) const {
    int32_t x = positionX(point);
    int32_t y = positionY(point);
    screenToClient(&x, &y);
    // Both far edges count as inside: a widget 100 wide accepts x from 0 to 100.
    return x >= 0 && x <= rect_.w && y >= 0 && y <= rect_.h;
}

bool Widget::isVisible() const {
    for (const Widget* w = this; w; w = w->parent_)
        if (!w->shown_) return false;
    return true;
}

bool Widget::isFocused() const { return manager_ && manager_->getFocusWidget() == this; }

void Widget::setClickListener(ClickListener* listener) {
    if (listener == listener_) return;
    // Retains the new listener before dropping the old one, whose release may run code of its own.
    if (listener) listener->retain();
    if (listener_) listener_->release();
    listener_ = listener;
}

void Widget::invokeListener() {
    if (!listener_) return;
    // The listener may replace itself; keep this one alive for the call.
    ClickListener* call = listener_;
    call->retain();
    call->invoke(this);
    call->release();
}

// --- input -----------------------------------------------------------------------

void Widget::postEvent(int32_t type, int32_t data1, int32_t data2) {
    if (manager_) manager_->postEvent(type, data1, data2, this);
}

int32_t Widget::onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) {
    if (!enabled_ || !isVisible()) return kInputNotHandled;
    // The capture handler goes first because the widget holding the capture must get every kind of
    // input, even when the pointer is outside it.
    if (onCapturedInput(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
    if (onDragInput(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
    if (onHoverInput(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
    if (onPressInput(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
    return kInputNotHandled;
}

void Widget::postClick(int32_t data1, int32_t data2, int32_t doubleData1, Manager* manager, uint32_t doubleClickMs,
                       Widget* sender, int32_t clickData1) {
    if (!sender) sender = this;
    const uint32_t now = static_cast<uint32_t>(l3Kernel_GetTimeMs());
    // The unsigned difference stays right when the 32-bit clock wraps: from 0xFFFFFF00 to 0x50 it
    // gives 336 ms, which still counts as a double click.
    if (hasLastClick_ && now - lastClick_ <= doubleClickMs) {
        if (manager) manager->postEvent(GUIEVENT_MOUSEDOUBLECLICK, doubleData1, data2, sender);
        lastClick_ = 0;
        // Forgetting the click makes a third quick release a single click again, not a second
        // double click.
        hasLastClick_ = false;
        return;
    }
    if (data1 & kMouseLeft) {
        if (manager) manager->postEvent(GUIEVENT_MOUSECLICK, clickData1, data2, sender);
    } else if (data1 & kMouseRight) {
        if (manager) manager->postEvent(GUIEVENT_MOUSERIGHTCLICK, clickData1, data2, sender);
    }
    lastClick_ = now;
    hasLastClick_ = true;
}

int32_t Widget::onCapturedInput(int32_t kind, int32_t data1, int32_t data2, Manager* manager) {
    if (!manager || manager->getCapture() != this) return kInputNotHandled;
    if (kind == kInputButtonUp) {
        WidgetRef keep(this);
        // State and capture are reset even when the release falls outside the widget; only the
        // click depends on the hit test.
        setState(kStateNormal);
        manager->setCapture(nullptr);
        if (hitTest(data2)) postClick(data1, data2, -1, manager);
    }
    return kInputHandled;
}

int32_t Widget::onDragInput(int32_t kind, int32_t data1, int32_t data2, Manager* manager) {
    if (kind != kInputDrop || !acceptDrag_ || !hitTest(data2)) return kInputNotHandled;
    if (manager) manager->postEvent(GUIEVENT_MOUSEDRAG, data1, data2, this);
    return kInputHandled;
}

int32_t Widget::onHoverInput(int32_t kind, int32_t /*data1*/, int32_t data2, Manager* manager) {
    if (kind != kInputMouseMove || !hitTest(data2)) return kInputNotHandled;
    if (manager) manager->setHover(this, -1, data2);
    return kInputHandled;
}

int32_t Widget::onPressInput(int32_t kind, int32_t data1, int32_t data2, Manager* manager) {
    if (kind != kInputButtonDown || !hitTest(data2)) return kInputNotHandled;
    // onEvent already turns disabled widgets away, so this matters when the handler is called
    // directly. The press is then swallowed without any effect.
    if (!enabled_) return kInputHandled;
    // The listener and the manager calls below may drop the last other reference to this widget.
    WidgetRef keep(this);
    setState(kStateMouseDown);
    if (manager) {
        // Capture makes the matching release come back to onCapturedInput, which ends the pressed
        // look and decides on the click.
        manager->setCapture(this);
        manager->setFocus(this);
        manager->postEvent(GUIEVENT_PRESS, data1, data2, this);
    }
    if (data1 == kMouseLeft) {
        if (manager) manager->postEvent(GUIEVENT_MOUSELEFTDOWN, -1, data2, this);
        // The listener runs on the left press, not on the release, and after the press events have
        // been handed to the manager.
        invokeListener();
    } else if (data1 == kMouseRight) {
        if (manager) manager->postEvent(GUIEVENT_MOUSERIGHTDOWN, -1, data2, this);
    }
    return kInputHandled;
}

}  // namespace vexel::engine
