#pragma once
// The prompt box: the tool tip shown for the control under the mouse, one
// pooled label per line, placed above the control (below it at the top
// edge) and kept on screen. It appears on the first frame at or after its
// delay (CDlgPrompt::update, once per frame from the view).
//
// CDlgPromptSub is the second, identical box shown to the left of the first
// for comparisons; only its Show differs (the plain dialog Show).
#include <cstdint>
#include <vector>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/popups/Prompt.h"

namespace vexel::engine {

class CDlgPrompt : public CDlgSingleton {
    DLG_SINGLETON(CDlgPrompt)

public:
    CDlgPrompt();
    ~CDlgPrompt() override;

    static CDlgPrompt* getInstance() { return GetInstance(); }
    // Hides the box when it exists.
    static void HidePrompt();

    // The box's own set-up: the root window styled "prompt", disabled, with
    // neither help nor close button, shown as asked; no keys; registered as
    // a normal dialog.
    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const GuiQueuedEvent&) override { return kDlgNotHandled; }
    // Also marks the target's dialog as showing a prompt (or not), and on
    // hiding drops the widgets and hides the comparison box.
    void Show(bool show, bool playSound = true) override;

    // Shows a copy of `prompt` after `delay` seconds (0: the next frame).
    // The third argument is not used.
    void ShowPrompt(const QePrompt& prompt, Widget* widget, Widget* unused, float delay);
    // The hover entry: the widget's dialog fills the prompt.
    void ShowWidgetPrompt(Widget* widget, float delay);
    void update(float frameSeconds);
    // Switches the comparison box on and empties its prompt, which
    // GetSubPrompt gives for filling.
    void BeginSubPrompt();
    QePrompt& GetSubPrompt();

    const QePrompt& getPrompt() const { return _prompt; }
    bool isPending() const { return _pending; }
    Widget* getTarget() const { return _target.get(); }
    const std::vector<utils::AutoRef<GUI_label>>& getLabels() const { return _labelsInUse; }

protected:
    // Lays the lines out and shows the box. mainBox: the box this one is
    // the comparison of (placed to its left), or null.
    void layoutAndShow(CDlgPrompt* mainBox);
    GUI_label* takeLabel();
    void showComparison();

    WidgetRef _target;
    WidgetRef _shownFor;
    bool _pending = false;
    float _elapsed = 0.0f;
    float _delay = 0.0f;
    QePrompt _prompt;
    std::vector<utils::AutoRef<GUI_label>> _labelsInUse;
    std::vector<utils::AutoRef<GUI_label>> _freeLabels;
    bool _subPromptOn = false;
};

class CDlgPromptSub : public CDlgPrompt {
    DLG_SINGLETON(CDlgPromptSub)

public:
    static CDlgPromptSub* getInstance() { return GetInstance(); }
    void Show(bool show, bool playSound = true) override { CDlgBase::Show(show, playSound); }

    friend class CDlgPrompt;
};

}  // namespace vexel::engine
