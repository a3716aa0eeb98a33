#pragma once
// What the system menu and its pages share to find their controls and tell
// which one an event came from. Main thread only.
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgBase.h"
#include "engine/gui/widgets/Window.h"

namespace system_page {

template <class T>
T* control(vexel::engine::CDlgBase& dialog, const char* name) {
    return dynamic_cast<T*>(dialog.GetDlgCtrl(name));
}

inline bool from(const vexel::engine::GuiQueuedEvent& event, const vexel::engine::Widget* widget) {
    return widget != nullptr && event.sender.get() == widget;
}

inline bool ticked(const vexel::engine::GUI_checkbox* box) { return box != nullptr && box->isChecked(); }

inline void tick(vexel::engine::GUI_checkbox* box, bool on) {
    if (box != nullptr) box->setChecked(on);
}

// The default, back and save buttons a settings page ends with, and the
// window's close button: defaults restores the default values, save stores
// them and hides the page (marking it saved), back and close only hide it.
// kDlgNotHandled when the event came from none of them.
template <class Page, class Buttons>
int32_t endButtons(Page& page, const vexel::engine::GuiQueuedEvent& event, const Buttons& buttons, bool& saved) {
    if (from(event, buttons[Page::kDefault])) {
        page.setDefaults();
        return vexel::engine::kDlgHandled;
    }
    if (from(event, buttons[Page::kSave])) {
        page.save();
        saved = true;
        page.Show(false);
        return vexel::engine::kDlgHandled;
    }
    vexel::engine::GUI_window* root = page.getRootWindow();
    if (from(event, buttons[Page::kBack]) || (root != nullptr && from(event, root->getCloseButton()))) {
        page.Show(false);
        return vexel::engine::kDlgHandled;
    }
    return vexel::engine::kDlgNotHandled;
}

}  // namespace system_page
