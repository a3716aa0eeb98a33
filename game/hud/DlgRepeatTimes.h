#pragma once
// CDlgRepeatTimes: the small dialog that shows how many battle turns the
// command bar still repeats the user's command, with a button that stops
// the repeat. Loaded from "repeatTimes.xml"; hidden unless a repeat runs.
#include <cstdint>

#include "engine/gui/dlg/DlgSingleton.h"

namespace vexel::engine {
class GUI_label;
class GUI_button;
}  // namespace vexel::engine

// The command bar's repeat: its flag (1 while repeating) and the turns
// left. The bar drives it through the operations below.
struct CommandRepeat {
    uint8_t flag = 0;
    int32_t count = 0;
};
CommandRepeat& commandRepeat();

class CDlgRepeatTimes : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgRepeatTimes)

public:
    static constexpr int32_t kRepeatTurns = 25;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    // The label shows "REPEAT_TIME" with the turns left.
    void updateText();

    // The command bar's side: a repeat starts (flag set, 25 turns, the
    // dialog shown); one repeated turn went by (the count drops; at 0 the
    // repeat ends and the dialog hides).
    static void startRepeat();
    static void repeatTurnDone();

    vexel::engine::GUI_label* getLabel() const { return m_pLabel; }
    vexel::engine::GUI_button* getCancel() const { return m_pCancel; }

private:
    vexel::engine::GUI_label* m_pLabel = nullptr;    // a control of this dialog
    vexel::engine::GUI_button* m_pCancel = nullptr;  // likewise
};
