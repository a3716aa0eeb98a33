#pragma once
// The simplest controls: a label (caption, optional hypertext link), a push
// button, a static text (a button that starts disabled and left-aligned) and
// a check box.
#include "engine/gui/Widget.h"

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

protected:
    int32_t buttonData_[2] = {0, 0};
};

class GUI_statictext : public GUI_button {
public:
    GUI_statictext();
};

class GUI_checkbox : public Widget {
public:
    GUI_checkbox() = default;

    // The flags are checked, auto-check (a left click toggles checked) and
    // drag-over, in that order.
    void setChecked(bool on) {
        checkFlags_[0] = on;
        setDirty(true);
    }
    bool isChecked() const { return checkFlags_[0]; }
    void setAutoCheck(bool on) { checkFlags_[1] = on; }
    bool isAutoCheck() const { return checkFlags_[1]; }

protected:
    int32_t checkValue_ = 1;
    bool checkFlags_[3] = {false, true, false};
    GuiRect checkRects_[4] = {};
};

}  // namespace vexel::engine
