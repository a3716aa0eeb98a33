#pragma once
// The page bar: a framed bar with a left arrow, three decorative blocks and
// a right arrow, whose caption shows "current/maximum". The arrows and the
// wheel turn the page within [minimum, maximum]; a caption given from
// outside stays until the automatic caption is allowed again.
#include <cstdint>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/display/GuiViews.h"

namespace vexel::engine {

class GUI_pagebar : public GUI_button {
public:
    // Piece entries the style fills beside the nine frame pieces.
    static constexpr int32_t kArrowPiece = 9;
    static constexpr int32_t kLeftBlock = 10;
    static constexpr int32_t kBodyBlock = 11;
    static constexpr int32_t kRightBlock = 12;

    GUI_pagebar();

    void applyStyle(const char* name) override;
    void setRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    // A caption given from outside fixes the caption; an empty one (a new
    // bar's) leaves the page numbers.
    void onCaptionChanged() override { fixedCaption_ = !captionW_.empty(); }
    int32_t onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) override;

    void setPage(int32_t page);
    // The current page is left as it is, even above the new maximum.
    void setMax(int32_t maximum);
    void setMin(int32_t minimum);
    int32_t getPage() const { return page_; }
    int32_t getMax() const { return maximum_; }
    int32_t getMin() const { return minimum_; }
    // 0 none, 1 left, 2 right.
    void setPressedArrow(int32_t arrow);
    int32_t getPressedArrow() const { return pressedArrow_; }
    // Writes "current/maximum" unless a caption was given from outside.
    void updateCaption();
    void setFixedCaption(bool on);
    bool isFixedCaption() const { return fixedCaption_; }

    // The screen point lies on the arrow (edges included).
    bool hitLeftArrow(int32_t point) const;
    bool hitRightArrow(int32_t point) const;
    // What the view draws: the pressed rectangles while that arrow is pressed.
    const GuiRect& leftArrowRect() const { return pressedArrow_ == 1 ? leftPressed_ : leftArrow_; }
    const TexRect& leftArrowTexture() const { return leftArrowTex_[pressedArrow_ == 1 ? 1 : 0]; }
    const GuiRect& rightArrowRect() const { return pressedArrow_ == 2 ? rightPressed_ : rightArrow_; }
    const TexRect& rightArrowTexture() const { return rightArrowTex_[pressedArrow_ == 2 ? 1 : 0]; }

protected:
    // Arrows and blocks from the frame pieces and the style's rectangles.
    void layoutParts();
    bool inRect(const GuiRect& r, int32_t point) const;

    int32_t minimum_ = 1;
    int32_t maximum_ = 100;
    int32_t page_ = 1;
    int32_t pressedArrow_ = 0;
    bool fixedCaption_ = false;
    bool styled_ = false;
    GuiRect leftArrow_{1, 0, 0, 0}, leftPressed_{1, 0, 0, 0};
    GuiRect rightArrow_{1, 0, 0, 0}, rightPressed_{1, 0, 0, 0};
    TexRect leftArrowTex_[2] = {{1.0f, 0, 0, 0}, {1.0f, 0, 0, 0}};
    TexRect rightArrowTex_[2] = {{1.0f, 0, 0, 0}, {1.0f, 0, 0, 0}};
    // The style's "arrow", "leftblock", "bodyblock" and "rightblock".
    GuiRect styleRects_[4];
};

// Draws the frame, the arrows and blocks and the page caption, never the
// bar's children. The caption is shortened with "..." one character at a
// time and placed with a margin of 5 against a skinned edge, then moved by
// the button's two integers.
class GUIVNode_pagebar : public NodeContainerV {
public:
    bool bindWidget(Widget* widget) override;
    void rebuildGeometry(glrender::IRenderDevice* device) override;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    void updateCaption() override;
};

}  // namespace vexel::engine
