#pragma once
// cDlgListboxTitle: the drop-down list of owned titles under the title
// text of the equipment page. The equipment page fills and places it; a
// click on a line chooses that title and closes the list.
// Main thread only.
#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ListBox.h"
#include "engine/gui/dlg/DlgSingleton.h"

class cDlgListboxTitle : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(cDlgListboxTitle)

public:
    static constexpr int32_t kLineHeight = 16;

    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void Show(bool show, bool playSound = true) override;
    void onInitDlg() override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    static bool IsShown() { return IsShow(); }
    vexel::engine::GUI_listbox* list() const { return list_.get(); }

private:
    vexel::utils::AutoRef<vexel::engine::GUI_listbox> list_;
};
