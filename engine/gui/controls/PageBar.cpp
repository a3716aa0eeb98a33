/*
 * Turns pages by arrow and wheel and draws the bar with its caption. The page setters only change
 * numbers and raise captionDirty_; the text is written at the next draw, when the view's
 * updateCaption asks the bar for it, shortens it and places it. applyStyle reads four part
 * rectangles, and layoutParts combines them with the frame pieces into the arrow and block
 * rectangles. The arrow rectangles serve both the hit tests in onEvent and the quads in
 * rebuildGeometry, so what is drawn is also what can be pressed.
 */
#include "engine/gui/controls/PageBar.h"

#include <tinyxml.h>

#include "engine/gui/widgets/Manager.h"
#include "glrender/device/IRenderDevice.h"
#include "platform/Text.h"

namespace vexel::engine {

GUI_pagebar::GUI_pagebar() {
    setEnable(true);
    // The first draw writes "1/100".
    captionDirty_ = true;
}

void GUI_pagebar::setPage(int32_t page) {
    // A page out of range is ignored, not clamped: at page 99 of 100, a wheel turn of three pages
    // onward leaves 99.
    if (page < minimum_ || page > maximum_ || page == page_) return;
    page_ = page;
    captionDirty_ = true;
}

void GUI_pagebar::setMax(int32_t maximum) {
    // Equality is refused too, here and in setMin, which keeps minimum_ below maximum_.
    if (maximum <= minimum_) return;
    maximum_ = maximum;
    captionDirty_ = true;
}

void GUI_pagebar::setMin(int32_t minimum) {
    if (minimum >= maximum_) return;
    minimum_ = minimum;
    captionDirty_ = true;
}

void GUI_pagebar::setPressedArrow(int32_t arrow) {
    if (arrow == pressedArrow_) return;
    pressedArrow_ = arrow;
    // The pressed arrow's texture is part of the built geometry, so a change needs a rebuild.
    setDirty(true);
}

void GUI_pagebar::updateCaption() {
    if (fixedCaption_) return;
    setCaption("%d/%d", page_, maximum_);
    // Our own caption is not one given from outside.
    fixedCaption_ = false;
}

void GUI_pagebar::setFixedCaption(bool on) {
    fixedCaption_ = on;
    // Once the caption is no longer fixed, the next draw writes the page numbers over the outside
    // text.
    captionDirty_ = true;
}

bool GUI_pagebar::inRect(const GuiRect& r, int32_t point) const {
    int32_t x = positionX(point), y = positionY(point);
    // The part rectangles are in the bar's own coordinates, so the screen point is converted
    // before comparing.
    screenToClient(&x, &y);
    return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

bool GUI_pagebar::hitLeftArrow(int32_t point) const { return inRect(leftArrow_, point); }
bool GUI_pagebar::hitRightArrow(int32_t point) const { return inRect(rightArrow_, point); }

void GUI_pagebar::applyStyle(const char* name) {
    if (!styleElement_) return;
    const std::string wanted = name ? name : "";
    setDirty(true);
    // Does not stop at the first match: later elements with the same name are applied as well, and
    // the last nine-piece one decides the layout.
    for (TiXmlElement* e = styleElement_->FirstChildElement("style"); e; e = e->NextSiblingElement()) {
        const char* n = e->Attribute("name");
        if (!n || !platform::equalsIgnoreAsciiCase(n, wanted)) continue;
        if (!applyStyleRender(e)) return;
        if (skinKind_ != kSkinNine) continue;
        // The frame pieces come anew, even under the same name.
        styleName_.clear();
        // Has to come before layoutParts, which measures from frame pieces 0 and 8.
        Widget::applyStyle(wanted.c_str());
        static const char* const kParts[4] = {"arrow", "leftblock", "bodyblock", "rightblock"};
        for (int32_t i = 0; i < 4; ++i) readStyleRect(e, kParts[i], styleRects_[i]);
        styled_ = true;
        layoutParts();
    }
}

void GUI_pagebar::setRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    GUI_button::setRect(x, y, w, h);
    // The arrows and blocks hang on the frame pieces, which follow the size.
    if (styled_ && skinKind_ == kSkinNine) layoutParts();
}

void GUI_pagebar::layoutParts() {
    const GuiRect& A = styleRects_[0];
    const GuiRect& L = styleRects_[1];
    const GuiRect& B = styleRects_[2];
    const GuiRect& R = styleRects_[3];
    for (int32_t i = 0; i < 4; ++i) pieces_[kArrowPiece + i] = sources_[kArrowPiece + i] = styleRects_[i];
    const GuiRect P0 = pieces_[0];
    const GuiRect P8 = pieces_[8];
    // The arrow picture holds two columns, left and right arrow, and two rows, normal above
    // pressed. A source of 32 by 40 gives cells of 16 by 20, with the pressed right arrow starting
    // 16 across and 20 down.
    const int32_t hw = A.w / 2, hh = A.h / 2;
    leftArrow_ = GuiRect{P0.w, P0.h, hw, P8.h};
    computeUV(leftArrowTex_[0], GuiRect{A.x, A.y, hw, hh});
    computeUV(leftArrowTex_[1], GuiRect{A.x, A.y + hh, hw, hh});
    rightArrow_ = GuiRect{P8.x + P8.w - hw, P8.y, hw, P8.h};
    computeUV(rightArrowTex_[0], GuiRect{A.x + hw, A.y, hw, hh});
    computeUV(rightArrowTex_[1], GuiRect{A.x + hw, A.y + hh, hw, hh});
    // Both rectangles are equal, so a press changes only the texture.
    leftPressed_ = leftArrow_;
    rightPressed_ = rightArrow_;
    const GuiRect left{leftArrow_.x + hw + 2, leftArrow_.y, L.w, P8.h};
    // The body takes the width left over, with both blocks counted at the left one's width. Piece
    // 8 at 200 wide, half an arrow at 16 and a block of 10 give 200 - 2 * 28 = 144.
    const GuiRect body{left.x + left.w, leftArrow_.y, P8.w - 2 * (hw + L.w + 2), P8.h};
    const GuiRect right{body.x + body.w, leftArrow_.y, R.w, P8.h};
    pieces_[kLeftBlock] = left;
    pieces_[kBodyBlock] = body;
    pieces_[kRightBlock] = right;
    computeUV(texRects_[kLeftBlock], L);
    computeUV(texRects_[kBodyBlock], B);
    computeUV(texRects_[kRightBlock], R);
}

int32_t GUI_pagebar::onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) {
    if (!enabled_ || !isVisible()) return kInputNotHandled;
    WidgetRef keep(this);
    if (onDragInput(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
    if (kind == kInputWheel) {
        if (hitTest(data2)) {
            // Positive notches lead to earlier pages, and setPage drops a step that leaves the
            // range.
            setPage(page_ - data1);
            if (manager) manager->setFocus(this);
        }
        return kInputHandled;
    }
    // Relies on the numeric order of the input kinds: those above the wheel are turned away.
    if (kind > kInputWheel) return kInputNotHandled;
    if (!hitTest(data2)) {
        if (state_ == kStateMouseOn) {
            setState(kStateNormal);
            setPressedArrow(0);
            if (manager) manager->postEvent(GUIEVENT_MOUSELEAVE, data1, data2, this);
            return kInputHandled;
        }
        // A release off the bar after a press on it still goes to the base, and the state and the
        // arrow are reset, or the bar would go on looking pressed.
        if (state_ == kStateMouseDown && kind == kInputButtonUp) {
            Widget::onEvent(kind, data1, data2, manager);
            setState(kStateNormal);
            setPressedArrow(0);
            return kInputHandled;
        }
        return kInputNotHandled;
    }
    if (data1 != kMouseLeft) return kInputHandled;
    Widget::onEvent(kind, data1, data2, manager);
    if (kind == kInputButtonDown) {
        setState(kStateMouseDown);
        bringToTop();
        if (hitLeftArrow(data2)) {
            setPressedArrow(1);
            setPage(page_ - 1);
        } else if (hitRightArrow(data2)) {
            setPressedArrow(2);
            setPage(page_ + 1);
        }
        if (manager) manager->setFocus(this);
    } else if (kind == kInputButtonUp) {
        // A released arrow no longer looks pressed.
        setPressedArrow(0);
    }
    return kInputHandled;
}

// --- view ------------------------------------------------------------------------------

bool GUIVNode_pagebar::bindWidget(Widget* widget) {
    return dynamic_cast<GUI_pagebar*>(widget) ? NodeContainerV::bindWidget(widget) : false;
}

void GUIVNode_pagebar::rebuildGeometry(glrender::IRenderDevice* device) {
    NodeContainerV::rebuildGeometry(device);
    auto* bar = dynamic_cast<GUI_pagebar*>(widget_);
    if (!bar || !device || viewportW_ <= 0 || viewportH_ <= 0 || bar->getRenderMode() == kSkinNull) return;
    addPartQuad(bar->leftArrowRect(), bar->leftArrowTexture());
    // Relies on the three block constants being consecutive.
    for (int32_t i = GUI_pagebar::kLeftBlock; i <= GUI_pagebar::kRightBlock; ++i)
        addPartQuad(bar->getPieceRect(i), bar->getTexRect(i));
    addPartQuad(bar->rightArrowRect(), bar->rightArrowTexture());
    endGeometry();
}

void GUIVNode_pagebar::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    auto* bar = dynamic_cast<GUI_pagebar*>(widget_);
    if (!bar || !device || !queue || !bar->isVisible()) return;
    WidgetRef keep(bar);
    if (remakeWhenDirty(device, queue)) refreshCaptionFont();
    refreshColor();
    updateCaption();
    submitImage(device, queue);
    // Calls the text class directly and passes over the container's own pass. Coming after
    // submitImage, the caption lies on top of the bar.
    if (bar->isDrawCaption() && !getTextW().empty()) Ntextsegment::cullChildren(view, queue);
}

void GUIVNode_pagebar::updateCaption() {
    auto* bar = dynamic_cast<GUI_pagebar*>(widget_);
    if (!bar) return;
    refreshCaptionFont();
    refreshCaptionColor();
    // Font and colour are refreshed on each call, but the measuring and placing below run only for
    // a changed caption.
    if (!bar->isCaptionDirty()) return;
    bar->updateCaption();
    const int32_t margin = bar->getRenderMode() != kSkinNull ? 5 : 0;
    bar->prepareCaption();
    // Shortening works on a copy, so the bar keeps its full caption.
    std::u16string text = bar->getCaptionW();
    setTextW(text.c_str());
    int32_t x0 = 0, y0 = 0, tw = 0, th = 0;
    getTextExtent(&x0, &y0, &tw, &th);
    const GuiRect& rect = bar->getRect();
    // Drops one character a turn and measures again with the dots: "100/100" becomes "100/10...",
    // then "100/1...", then "100/...", and after that a bare "...". The break ends the loop even
    // if the dots alone are too wide.
    while (tw > rect.w) {
        if (!text.empty()) text.pop_back();
        if (text.size() < 4) {
            setTextW(u"...");
            break;
        }
        setTextW((text + u"...").c_str());
        getTextExtent(&x0, &y0, &tw, &th);
    }
    // Measured once more because the bare "..." leaves the loop unmeasured.
    getTextExtent(&x0, &y0, &tw, &th);
    // Taking off x0 and y0 centres the visible text instead of its origin. In a width of 100, a
    // text of 40 with x0 = 2 goes to 30 - 2 = 28; aligned right with margin 5 it goes to 100 - 2 -
    // 40 - 5 = 53.
    int32_t x = (rect.w - tw) / 2 - x0, y = (rect.h - th) / 2 - y0;
    if (bar->getAlignH() & 1) x = rect.w - x0 - tw - margin;
    if (bar->getAlignV() & 1) y = rect.h - y0 - th - margin;
    x += bar->getButtonData(0);
    y += bar->getButtonData(1);
    // Converted last, since everything above is reckoned in the bar's own coordinates.
    bar->clientToScreen(&x, &y);
    setPosition(x, y);
    bar->setCaptionDirty(false);
}

}  // namespace vexel::engine
