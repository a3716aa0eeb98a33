/*
 * Turns the state of control widgets into quads, caption text and child placement, once per frame
 * as the scene is culled. A view takes only a widget of its own class, then reads state, style
 * rectangles and texture rectangles from it. For the scroll bar the data goes in a circle: the
 * view computes the parts, stores them in the bar, and the geometry pass and the bar's own hit
 * tests read them back. That makes the order style, parts, geometry binding. The classes are
 * registered under names that the widget factory puts together from a type name.
 */
#include "engine/gui/display/ControlViews.h"

#include <string>

#include "basic/font/FontApi.h"
#include "basic/image/Image.h"
#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ListBox.h"
#include "engine/gui/display/GuiClasses.h"
#include "engine/nodes/text/Ntextsegment.h"
#include "engine/scene/files/EngineClasses.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/texture/ITexture.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

namespace {

// Pixel rectangle to left, top, right, bottom as fractions of the texture. {64, 0, 32, 16} on a
// 256 x 128 texture gives 0.25, 0, 0.375, 0.125. The far edges are summed in 64 bits because x + w
// can exceed an int. Both texture sizes must be non-zero, which computeScrollParts checks before
// it gets here.
TexRect texCoords(const GuiRect& r, int32_t texW, int32_t texH) {
    const float w = float(texW), h = float(texH);
    return TexRect{float(r.x) / w, float(r.y) / h, float(int64_t(r.x) + r.w) / w, float(int64_t(r.y) + r.h) / h};
}


// How far along the track the thumb sits: room x (position - minimum) /
// (maximum - minimum), truncated. An empty range, or a track no longer
// than the thumb, has nowhere to move: the thumb stays at the track's
// start instead of dividing by zero or leaving the track backwards (the
// bar's pointer mapping answers the minimum there too).
int32_t thumbOffset(int32_t room, int32_t minimum, int32_t maximum, int32_t position) {
    // Taken in 64 bits, since the difference of two ints can be larger than an int holds.
    const int64_t range = int64_t(maximum) - minimum;
    if (range == 0 || room <= 0) return 0;
    const float step = float(room) / float(range);
    // With room 100, range 0 to 200 and position 50 the step is 0.5 and the offset 25.
    const double offset = double(step * float(int64_t(position) - minimum));
    // A position far outside the range gives an offset far past the track:
    // held to the pixel limit like every other part size (NaN too), adding
    // it to the arrows' widths stays within an int and keeps its sign.
    if (!(offset >= double(-kGuiPixelLimit))) return -kGuiPixelLimit;
    if (offset > double(kGuiPixelLimit)) return kGuiPixelLimit;
    // Converting a double that does not fit an int is undefined, so both limits have to be tested
    // before this cast. It cuts toward zero: 33.9 becomes 33.
    return static_cast<int32_t>(offset);
}

// The pixel size of the widget's image; false without one.
bool imageSize(const Widget& widget, int32_t& w, int32_t& h) {
    // Both outputs are zeroed first, so a caller finds defined numbers even on false. The image
    // object is preferred; the texture is asked only when there is no such object.
    w = h = 0;
    if (basic::l3Image* image = widget.getImageObject()) {
        w = image->GetWidth();
        h = image->GetHeight();
    } else if (glrender::ITexture* texture = widget.getImageTexture()) {
        w = texture->GetWidth();
        h = texture->GetHeight();
    }
    return w > 0 && h > 0;
}

}  // namespace

// --- scroll bar ----------------------------------------------------------------------

bool computeScrollParts(const ScrollPartInput& in, ScrollPart parts[GUI_scrollbar::kPartCount]) {
    // Refused before anything is written: texCoords divides by these sizes, and the caller's parts
    // must stay as they were.
    if (in.texW <= 0 || in.texH <= 0) return false;
    // Every size is held to the pixel limit before the arithmetic, so the sums and differences
    // below start from bounded numbers.
    const int32_t W = heldToPixelLimit(in.w), H = heldToPixelLimit(in.h);
    const GuiRect B = heldToPixelLimit(in.bottom), A = heldToPixelLimit(in.allow);
    const GuiRect D = heldToPixelLimit(in.body), C = heldToPixelLimit(in.cursor);
    // Writes a part's drawn rectangle and its texture together, so the two cannot come from
    // different passes.
    auto set = [&](int32_t i, const GuiRect& drawn, const GuiRect& source) {
        parts[i].drawn = drawn;
        parts[i].texture = texCoords(source, in.texW, in.texH);
    };
    // The end image is a 2 x 2 sheet. A horizontal bar takes the two cells of its top row, a
    // vertical bar the two cells of its left column.
    const int32_t bw = B.w / 2, bh = B.h / 2;
    if (!in.vertical) {
        // Two columns of arrows (first, second) and three rows: 0 normal,
        // 1 pressed. The ends keep the halves of "horbottom" free.
        const int32_t aw = A.w / 2, ah = A.h / 3;
        set(0, {0, (H - bh) / 2, bw, bh}, {B.x, B.y, bw, bh});
        set(1, {W - bw, (H - bh) / 2, bw, bh}, {B.x + bw, B.y, bw, bh});
        const int32_t firstRow = in.pressedPart == 1 ? 1 : 0;
        const int32_t secondRow = in.pressedPart == 2 ? 1 : 0;
        set(2, {bw, (H - ah) / 2, aw, ah}, {A.x, A.y + firstRow * ah, aw, ah});
        set(3, {W - aw - bw, (H - ah) / 2, aw, ah}, {A.x + aw, A.y + secondRow * ah, aw, ah});
        // The track is what the arrows and the ends leave over. With W 200, arrows 16 wide and
        // ends 4 wide it is 200 - 32 - 8 = 160 pixels and starts at x 20.
        const int32_t track = W - 2 * aw - 2 * bw;
        set(4, {aw + bw, (H - D.h) / 2, track, D.h}, D);
        // The room is the track less the thumb's own length, so the thumb stops flush with the
        // second arrow at the maximum. On that 160 pixel track a thumb of 20 has room 140;
        // position 50 of 0 to 100 gives offset 70, hence x 90.
        const int32_t offset = thumbOffset(track - C.w, in.minimum, in.maximum, in.position);
        set(5, {aw + bw + offset, (H - C.h) / 2, C.w, C.h}, C);
        return true;
    }
    // Three columns of arrows (normal, pressed, disabled) and two rows
    // (first, second).
    const int32_t aw = A.w / 3, ah = A.h / 2;
    set(0, {(W - bw) / 2, 0, bw, bh}, {B.x, B.y, bw, bh});
    set(1, {(W - bw) / 2, H - bh, bw, bh}, {B.x, B.y + bh, bw, bh});
    // An empty range looks the same as a disabled bar, and this is decided before the pressed
    // state: a held arrow still shows the third column.
    const bool dead = in.disabled || in.minimum == in.maximum;
    const int32_t firstColumn = dead ? 2 : (in.pressedPart == 1 ? 1 : 0);
    const int32_t secondColumn = dead ? 2 : (in.pressedPart == 2 ? 1 : 0);
    set(2, {(W - aw) / 2, 0, aw, ah}, {A.x + firstColumn * aw, A.y, aw, ah});
    set(3, {(W - aw) / 2, H - ah, aw, ah}, {A.x + secondColumn * aw, A.y + ah, aw, ah});
    // Unlike the horizontal case, the ends take no length from the track here. H 200 with arrows
    // 16 high leaves 168 pixels from y 16.
    const int32_t track = H - 2 * ah;
    set(4, {(W - D.w) / 2, ah, D.w, track}, D);
    // When not scrollable, part 5 is not written at all. The caller must therefore pass in an
    // array that already holds the thumb it wants to keep.
    if (in.scrollable) {
        const int32_t offset = thumbOffset(track - C.h, in.minimum, in.maximum, in.position);
        set(5, {(W - C.w) / 2, ah + offset, C.w, C.h}, C);
    }
    return true;
}

// The cast also fails for a null widget, so null is refused here without reaching the base class.
bool GUIVNode_scrollbar::bindWidget(Widget* widget) {
    return dynamic_cast<GUI_scrollbar*>(widget) ? NodeContainerV::bindWidget(widget) : false;
}

// Both the clock and the geometry ask this, so the arrow cannot be drawn lit once the bar has
// reached its maximum, whatever phase the clock stopped in.
bool GUIVNode_scrollbar::blinking(const GUI_scrollbar* bar) const {
    return bar->blink && bar->getPosition() != bar->getMax();
}

void GUIVNode_scrollbar::updateChildren(uint32_t, float seconds) {
    auto* bar = dynamic_cast<GUI_scrollbar*>(widget_);
    if (!bar || !blinking(bar)) return;
    // The clock restarts from zero at each flip and drops the overshoot. Frames of 0.15 s add up
    // to 0.15, 0.30, 0.45, so the phase changes on the third frame.
    blinkSeconds_ += seconds;
    if (blinkSeconds_ > kBlinkSeconds) {
        blinkSeconds_ = 0.0f;
        // The phase only chooses a texture while geometry is rebuilt, and cullChildren rebuilds
        // only a dirty bar. Without this mark the arrow would keep its old image.
        bar->setDirty(true);
        blinkPhase_ = !blinkPhase_;
    }
}

void GUIVNode_scrollbar::updatePartGeometry(GUI_scrollbar* bar) {
    ScrollPartInput in;
    // Without an image size the bar keeps the parts it has.
    if (!imageSize(*bar, in.texW, in.texH)) return;
    const GuiRect& rect = bar->getRect();
    in.w = rect.w;
    in.h = rect.h;
    in.vertical = bar->getOrientation() == 1;
    // The style keeps the horizontal rectangles in pieces 0-3, the
    // vertical ones in 4-7.
    const int32_t first = in.vertical ? 4 : 0;
    in.bottom = bar->getPieceRect(first);
    in.allow = bar->getPieceRect(first + 1);
    in.body = bar->getPieceRect(first + 2);
    in.cursor = bar->getPieceRect(first + 3);
    in.pressedPart = bar->getPressedPart();
    in.disabled = bar->getState() == kStateDisable;
    in.scrollable = bar->isScrollable();
    in.minimum = bar->getMin();
    in.maximum = bar->getMax();
    in.position = bar->getPosition();
    ScrollPart parts[GUI_scrollbar::kPartCount];
    // Starts from the parts the bar holds now, because computeScrollParts leaves the thumb alone
    // on a vertical bar that is not scrollable. Without this copy the thumb would be reset to the
    // default part.
    for (int32_t i = 0; i < GUI_scrollbar::kPartCount; ++i) parts[i] = bar->getPart(i);
    if (computeScrollParts(in, parts)) bar->setPartGeometry(parts);
}

void GUIVNode_scrollbar::rebuildGeometry(glrender::IRenderDevice* device) {
    // Once beginGeometry has succeeded, endGeometry is reached on every path, also for a bar
    // without a skin, which then adds no quads.
    if (!beginGeometry(device)) return;
    auto* bar = dynamic_cast<GUI_scrollbar*>(widget_);
    if (bar && bar->getRenderMode() != kSkinNull) {
        auto part = [&](int32_t i) { return bar->getPart(i); };
        addPartQuad(part(2).drawn, part(2).texture);
        // The blinking second arrow shows part 1's image in its on phase.
        const bool lit = blinking(bar) && blinkPhase_;
        // Only the texture is swapped; the quad stays in the second arrow's place, so part 1's
        // image is fitted to the arrow's size.
        addPartQuad(part(3).drawn, lit ? part(1).texture : part(3).texture);
        addPartQuad(part(4).drawn, part(4).texture);
        // The thumb is added after the track it lies on, and left out where there is nothing to
        // drag: on a disabled bar or an empty range.
        if (bar->getState() != kStateDisable && bar->getMin() != bar->getMax())
            addPartQuad(part(5).drawn, part(5).texture);
    }
    endGeometry();
}

void GUIVNode_scrollbar::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    auto* bar = dynamic_cast<GUI_scrollbar*>(widget_);
    if (!bar || !device || !queue || !bar->isVisible()) return;
    // Holds a reference for the whole pass, so the bar outlives the calls made on it below.
    WidgetRef keep(bar);
    if (bar->isDirty()) {
        // The order matters: the style supplies the piece rectangles, the parts are computed from
        // them, and rebuildGeometry reads those parts back from the bar. The dirty mark is cleared
        // last, so one set by these steps does not cause another rebuild next frame.
        if (bar->getStyleName().empty()) bar->applyStyle("default");
        updatePartGeometry(bar);
        makeView(device, queue);
        bar->setDirty(false);
    }
    refreshColor();
    if (bar->getRenderMode() != kSkinNull) submitImage(device, queue);
    cullChildViews(view, queue);
}

// --- check box -------------------------------------------------------------------------

bool GUIVNode_checkbox::bindWidget(Widget* widget) {
    return dynamic_cast<GUI_checkbox*>(widget) ? NodeContainerV::bindWidget(widget) : false;
}

// Disabled is decided first, then dragging, then the check mark. An enabled box under a drag shows
// 4 whether checked or not; a disabled box shows 2 when checked or dragged over and 3 otherwise.
int32_t GUIVNode_checkbox::statePart(const GUI_checkbox& box) {
    const bool disabled = box.getState() == kStateDisable;
    if (disabled) return box.isChecked() || box.isDragOver() ? 2 : 3;
    if (box.isDragOver()) return 4;
    return box.isChecked() ? 0 : 1;
}

void GUIVNode_checkbox::rebuildGeometry(glrender::IRenderDevice* device) {
    if (!beginGeometry(device)) return;
    auto* box = dynamic_cast<GUI_checkbox*>(widget_);
    if (box && box->getRenderMode() != kSkinNull) {
        const int32_t part = statePart(*box);
        // The same index picks the place and the texture, so the style must give both for all five
        // states.
        addPartQuad(box->getPieceRect(part), box->getTexRect(part));
    }
    endGeometry();
}

// Works in two stages with a flag each: a changed caption is set and cut to the width, then the
// text is placed. A changed caption forces the second stage, because its width is new; otherwise
// the placing can run alone.
void GUIVNode_checkbox::updateCaption() {
    auto* box = dynamic_cast<GUI_checkbox*>(widget_);
    if (!box) return;
    refreshCaptionFont();
    refreshCaptionColor();
    const GuiRect& rect = box->getRect();
    // The image's width is taken from the caption's room unless the caption may lie over it.
    const int32_t available = rect.w - (box->isCaptionOverImage() ? 0 : box->getPieceRect(0).w);
    if (box->isCaptionDirty()) {
        box->setCaptionDirty(false);
        box->prepareCaption();
        const std::u16string& full = box->getCaptionW();
        setTextW(full.c_str());
        // Cut from the end without "...": two characters at the first
        // step, then one at a time; once fewer than four would be left the
        // caption gives up and shows "...".
        int32_t width = 0;
        getTextExtent(nullptr, nullptr, &width, nullptr);
        // A caption of ten characters is tried whole, then at 8, 7 and so on down to 2 characters,
        // and then replaced by the dots. One of three characters that does not fit goes straight
        // to the dots.
        for (int64_t n = int64_t(full.size()); width > available; --n) {
            if (n < 4) {
                setTextW(u"...");
                break;
            }
            setTextW(full.substr(0, size_t(n - 2)).c_str());
            getTextExtent(nullptr, nullptr, &width, nullptr);
        }
        captionLayoutDirty_ = true;
    }
    if (!captionLayoutDirty_) return;
    captionLayoutDirty_ = false;
    int32_t textW = 0;
    // Measured again, since the text may now be a cut caption or the dots.
    getTextExtent(nullptr, nullptr, &textW, nullptr);
    basic::FontHandle* font = getFontHandle();
    const int32_t lineH = font ? basic::vxFont_GetFontHeight(font) : 0;
    // Centred unless an alignment says otherwise: 0 is left or top, 1 is right or bottom. With 100
    // available and a text 40 wide, x is 31 when centred and 60 when right-aligned.
    int32_t x = (available - textW) / 2 + 1, y = (rect.h - lineH) / 2 + 1;
    if (box->getAlignH() == 0) x = 0;
    if (box->getAlignH() == 1) x = available - textW;
    if (box->getAlignV() == 0) y = 0;
    if (box->getAlignV() == 1) y = rect.h - lineH;
    // The text node is placed in screen coordinates, while the sums above are relative to the box.
    box->clientToScreen(&x, &y);
    setPosition(x, y);
}

// --- cell grid -------------------------------------------------------------------------

bool GUIVNode_cell::bindWidget(Widget* widget) {
    return dynamic_cast<GUI_cell*>(widget) ? NodeContainerV::bindWidget(widget) : false;
}

void GUIVNode_cell::rebuildGeometry(glrender::IRenderDevice* device) {
    // The base class lays the skin first, so the slot images are added after it.
    NodeContainerV::rebuildGeometry(device);
    auto* grid = dynamic_cast<GUI_cell*>(widget_);
    if (!grid || !device || viewportW_ <= 0 || viewportH_ <= 0 || grid->getRows() <= 0) return;
    // The empty-slot image under every slot, row by row, until the count.
    const int32_t rows = grid->getRows(), columns = grid->getColumns(), count = grid->getCount();
    int32_t k = 0;
    // Both loops stop at the count: 2 rows of 3 columns with a count of 5 draw slots 0 to 4 and
    // leave the sixth place bare.
    for (int32_t row = 0; row < rows && k < count; ++row)
        for (int32_t column = 0; column < columns && k < count; ++column, ++k)
            addPartQuad(grid->slotRect(k), grid->getTexRect(9));
    endGeometry();
}

// --- list box --------------------------------------------------------------------------

bool GUIVNode_listbox::bindWidget(Widget* widget) {
    return dynamic_cast<GUI_listbox*>(widget) ? NodeContainerV::bindWidget(widget) : false;
}

void GUIVNode_listbox::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    auto* list = dynamic_cast<GUI_listbox*>(widget_);
    if (!list || !device || !queue || !list->isVisible()) return;
    WidgetRef keep(list);
    remakeWhenDirty(device, queue);
    refreshColor();
    // The lines from the top line down, as many as fit the height; a nine-
    // piece frame moves them inside its top-left corner.
    int32_t x = 0, y = list->getTopMargin();
    if (list->getRenderMode() == kSkinNine) {
        x = list->getPieceRect(0).w;
        y += list->getPieceRect(0).h;
    }
    const int32_t lineW = list->getItemWidth(), lineH = list->getItemHeight();
    const int32_t height = list->getRect().h;
    for (int32_t i = 0; i < list->getCount(); ++i) {
        Widget* line = list->getItem(i);
        if (!line) continue;
        if (i < list->getTopLine() || y + lineH > height) {
            line->setShow(false);
            continue;
        }
        // Unchanged lines keep their geometry: setRect marks them dirty.
        const GuiRect want{x, y, lineW, lineH};
        if (!(line->getRect() == want)) line->setRect(want.x, want.y, want.w, want.h);
        line->setShow(true);
        y += lineH + list->getRowSpacing();
    }
    // The base pass comes last, so it works with the rectangles and show flags set above.
    NodeContainerV::cullChildren(view, queue);
}

// --- progress bar ----------------------------------------------------------------------

bool GUIVNode_progressbar::bindWidget(Widget* widget) {
    return dynamic_cast<GUI_progressbar*>(widget) ? NodeContainerV::bindWidget(widget) : false;
}

void GUIVNode_progressbar::rebuildGeometry(glrender::IRenderDevice* device) {
    NodeContainerV::rebuildGeometry(device);
    if (!widget_ || !device || viewportW_ <= 0 || viewportH_ <= 0) return;
    // The filled width is not computed here: it is whatever the bar piece's rectangle holds at the
    // moment of the rebuild.
    addPartQuad(widget_->getPieceRect(GUI_progressbar::kBarPiece), widget_->getTexRect(GUI_progressbar::kBarPiece));
    endGeometry();
}

// --- list view -------------------------------------------------------------------------

bool GUIVNode_listview::bindWidget(Widget* widget) {
    return dynamic_cast<GUI_listview*>(widget) ? NodeContainerV::bindWidget(widget) : false;
}

// --- registration ----------------------------------------------------------------------

void registerControlViews() {
    // The names must be "GUIVNode_" plus the widget type, because GUIManager::createWidget builds
    // them that way and uses a plain NodeContainerV when a name is not registered.
    registerGuiView<GUIVNode_scrollbar>("GUIVNode_scrollbar");
    registerGuiView<GUIVNode_checkbox>("GUIVNode_checkbox");
    registerGuiView<GUIVNode_cell>("GUIVNode_cell");
    registerGuiView<GUIVNode_listbox>("GUIVNode_listbox");
    registerGuiView<GUIVNode_progressbar>("GUIVNode_progressbar");
    registerGuiView<GUIVNode_listview>("GUIVNode_listview");
}

void fillControlViewEngineClasses() {
    // One script interface, that of the text segment, is handed to all six rows.
    kernel::ScriptInterfaceBase* text = Ntextsegment::Ntextsegment_ScriptInterface::instance();
    setEngineClass<GUIVNode_scrollbar>("GUIVNode_scrollbar", text);
    setEngineClass<GUIVNode_checkbox>("GUIVNode_checkbox", text);
    setEngineClass<GUIVNode_cell>("GUIVNode_cell", text);
    setEngineClass<GUIVNode_listbox>("GUIVNode_listbox", text);
    setEngineClass<GUIVNode_progressbar>("GUIVNode_progressbar", text);
    setEngineClass<GUIVNode_listview>("GUIVNode_listview", text);
}

namespace {
// Being a namespace-scope object, it receives the fill function during static initialisation,
// without a call from elsewhere.
const EngineClassFillAtLoad g_fillAtLoad(&fillControlViewEngineClasses);
}  // namespace

}  // namespace vexel::engine
