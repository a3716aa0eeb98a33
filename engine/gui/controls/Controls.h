#pragma once
// The simplest controls: a label (caption, optional hypertext link), a push
// button, a static text (a button that starts disabled and left-aligned) and
// a check box.
#include "engine/gui/widgets/Widget.h"

namespace vexel::engine {

// Starts disabled (state 1, set directly, colours untouched) yet runs its
// click listener and hovers its hypertext in any state; it takes part in
// clicks (and so follows its link) only once enabled, because the manager
// drops the capture of a disabled widget.
class GUI_label : public Widget {
public:
    GUI_label();
    int32_t onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) override;

protected:
    bool flags_[3] = {false, false, false};
};

class GUI_button : public Widget {
public:
    GUI_button() = default;

    // Two integers for derived classes; the page bar's view moves its
    // caption by them (x, y).
    int32_t getButtonData(int32_t i) const { return buttonData_[i & 1]; }
    void setButtonData(int32_t i, int32_t value) { buttonData_[i & 1] = value; }

protected:
    int32_t buttonData_[2] = {0, 0};
};

class GUI_statictext : public GUI_button {
public:
    GUI_statictext();

    // A three-part skin ("partition_three_no_stretch": "left", "center",
    // "right") stretches only its centre across the width; other kinds take
    // the plain widget's style. The current style name is not applied again.
    void applyStyle(const char* name) override;
};

// A check box: one state image at its left (parts 0-4: checked, unchecked,
// checked and disabled, disabled, a drag it accepts over it) and a caption.
class GUI_checkbox : public Widget {
public:
    GUI_checkbox() = default;

    // A "normal" skin reads the five state images, each centred vertically
    // at the box's left; other kinds take the plain widget's style.
    void applyStyle(const char* name) override;
    // A left click toggles checked while auto-check is on; a drop inside
    // posts GUIEVENT_MOUSEDRAG (dragged widget's handle, its drag index);
    // a drag the box accepts lights it while over it.
    int32_t onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) override;

    // The flags are checked, auto-check (a left click toggles checked) and
    // drag-over, in that order.
    void setChecked(bool on) {
        checkFlags_[0] = on;
        setDirty(true);
    }
    bool isChecked() const { return checkFlags_[0]; }
    void setAutoCheck(bool on) { checkFlags_[1] = on; }
    bool isAutoCheck() const { return checkFlags_[1]; }
    bool isDragOver() const { return checkFlags_[2]; }
    // 1: the caption may use the whole width; 0: the state image's width is
    // left free.
    void setCaptionOverImage(bool on) { checkValue_ = on ? 1 : 0; }
    bool isCaptionOverImage() const { return checkValue_ != 0; }

protected:
    int32_t checkValue_ = 1;
    bool checkFlags_[3] = {false, true, false};
    GuiRect checkRects_[4] = {};
};

}  // namespace vexel::engine
