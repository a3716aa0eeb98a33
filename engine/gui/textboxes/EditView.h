#pragma once
// The edit box's view node: lays the document out, scrolls, places the
// character labels and draws the blinking caret. The edit box's own caption
// is never drawn; its characters are the labels' captions.
#include "engine/gui/display/GuiViews.h"

namespace vexel::engine {

class GUI_edit;

class GUIVNode_edit : public NodeContainerV {
public:
    // The caret blinks: its phase flips once more than this has passed.
    static constexpr float kBlinkSeconds = 0.25f;

    GUIVNode_edit() = default;
    ~GUIVNode_edit() override;

    // Takes only a GUI_edit.
    bool bindWidget(Widget* widget) override;
    // The blink clock; the character labels need no per-frame update.
    void updateChildren(uint32_t milliseconds, float seconds) override;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;

    Ntextsegment* getCaret() const { return caret_.get(); }
    bool caretPhase() const { return caretPhase_; }

protected:
    // Places (or empties) the caret segment; `changed` when the layout or
    // the view moved.
    void placeCaret(bool changed);
    Ntextsegment* caret();

    utils::AutoRef<Ntextsegment> caret_;
    bool caretPhase_ = true;
    float blink_ = 0.0f;
    float caretWidth_ = 0.0f;
};

}  // namespace vexel::engine
