/*
 * Carries an edit box's pending changes onto the screen during culling. The order is style,
 * caption color, font, layout, scrolling, label placement and last the caret, because a step reads
 * what the earlier ones leave: the font gives the line height, and the layout gives the rows and
 * widths the caret is placed by. A step that did work sets a shared `changed`, which makes the
 * labels and the caret be placed again. The blink clock runs apart from this in updateChildren and
 * affects the caret through its color.
 */
#include "engine/gui/textboxes/EditView.h"

#include "basic/font/FontApi.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/textboxes/EditBox.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

GUIVNode_edit::~GUIVNode_edit() = default;

bool GUIVNode_edit::bindWidget(Widget* widget) {
    return dynamic_cast<GUI_edit*>(widget) ? NodeContainerV::bindWidget(widget) : false;
}

void GUIVNode_edit::updateChildren(uint32_t, float seconds) {
    blink_ += seconds;
    // At most one flip happens per call and the excess time is dropped: a step of 0.6 seconds
    // flips the phase once, not twice.
    if (blink_ > kBlinkSeconds) {
        blink_ = 0.0f;
        caretPhase_ = !caretPhase_;
    }
}

// Made on first use. A failed creation leaves caret_ null and is tried again on the next call, so
// callers must test the result.
Ntextsegment* GUIVNode_edit::caret() {
    if (!caret_) {
        caret_ = dynamic_cast<Ntextsegment*>(kernel::l3Kernel_CreateObject("Ntextsegment"));
        if (caret_) caret_->setTextW(u"|");
    }
    return caret_.get();
}

void GUIVNode_edit::placeCaret(bool changed) {
    auto* edit = dynamic_cast<GUI_edit*>(widget_);
    Ntextsegment* segment = caret();
    if (!edit || !segment) return;
    const int32_t line = edit->getCaretLine();
    if (!edit->isEnabled() || !edit->isFocused() || line < edit->getTopLine() || line > edit->getBottomLine()) {
        segment->setTextW(u"");
        return;
    }
    segment->setTextW(u"|");
    float r = 0, g = 0, b = 0, a = 0;
    edit->getColorF(r, g, b, a);
    if (caretPhase_)
        segment->setColor(1.0f, 1.0f, 1.0f, a);
    else
        segment->setColor(0.0f, 0.0f, 0.0f, 0.0f);
    // The flag is taken before `changed` is looked at, so a pending move is used up even when the
    // layout moved as well.
    if (!edit->takeCaretMoved() && !changed) return;
    const int32_t y = edit->rowY(line);
    const int32_t x = edit->caretX();
    const int32_t offset = edit->getScrollOffset();
    if (x < offset || x > offset + edit->getRect().w) {
        segment->setTextW(u"");
        return;
    }
    int32_t width = 0;
    segment->getTextExtent(nullptr, nullptr, &width, nullptr);
    // Centers the bar on the caret's x: with x 50, a bar 4 wide and a scroll offset of 20, it
    // starts at 28.
    int32_t sx = x - width / 2 - offset, sy = y;
    edit->clientToScreen(&sx, &sy);
    segment->setPosition(sx, sy);
}

void GUIVNode_edit::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    auto* edit = dynamic_cast<GUI_edit*>(widget_);
    if (!edit || !device || !queue || !edit->isVisible()) return;
    WidgetRef keep(edit);
    bool changed = false;
    if (edit->isDirty()) {
        edit->setCaretMoved();
        if (edit->getStyleName().empty()) edit->applyStyle("default");
        NodeContainerV::makeView(device, queue);
        Ntextsegment::setDepth(edit->getDepth());
        if (Ntextsegment* segment = caret()) segment->setDepth(edit->getDepth());
        edit->setDirty(false);
        changed = true;
    }
    refreshColor();
    if (edit->isCaptionColorDirty()) {
        edit->setCaptionColorDirty(false);
        edit->colorChanged();
        changed = true;
    }
    if (edit->isFontDirty()) {
        edit->setFontDirty(false);
        basic::FontHandle* font = GUIManager::getInstance()->getFont(edit->getFont().c_str());
        setFontHandle(font);
        // Without a font the line height becomes 1, not 0.
        edit->fontChanged(font ? basic::vxFont_GetFontHeight(font) : 1);
        if (Ntextsegment* segment = caret()) segment->setFontHandle(font);
        changed = true;
    }
    if (edit->isLayoutDirty()) {
        edit->relayout();
        changed = true;
    }
    if (edit->verticalScrollPending()) {
        edit->scrollVertical();
        changed = true;
    }
    if (edit->horizontalScrollPending()) {
        edit->scrollHorizontal();
        changed = true;
    }
    if (edit->takeRefreshRequest()) changed = true;
    // A changed selection alone places the labels again but does not count as `changed`, so the
    // caret is not forced to move.
    if (changed || edit->isSelectionDirty()) edit->placeLabels();
    placeCaret(changed);
    if (edit->getRenderMode() != kSkinNull) submitImage(device, queue);
    cullChildViews(view, queue);
    // Drawn like the captions: placed in pixels, past the scene's culling.
    if (caret_ && !caret_->getTextW().empty()) caret_->Ntextsegment::cullChildren(view, queue);
}

}  // namespace vexel::engine
