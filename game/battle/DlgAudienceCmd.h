#pragma once
// CDlgAudienceCmd: the spectator's bar, one exit button that ends watching
// a battle (the watcher has no combatant, so the command bar stays hidden).
// The end of watching is the server's answer; the bar only asks. The close
// key leaves it shown. Main thread only.
#include <cstdint>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"

class CDlgAudienceCmd : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgAudienceCmd)

public:
    static constexpr uint16_t kLeaveWatching = 598;
    static constexpr uint32_t kLeaveBytes = 10;

    CDlgAudienceCmd();
    ~CDlgAudienceCmd() override;

    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void onInitDlg() override;

    static bool IsShown() { return IsShow(); }
    vexel::engine::GUI_button* exitButton() const { return m_pExit.get(); }

private:
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pExit;
};
