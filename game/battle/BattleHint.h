#pragma once
// CBattleHint: the one-line text the battle shows over its scene, "wait"
// while the server decides and the seconds left while commands are chosen.
// Its windows take no input and the close key leaves it shown.
// Main thread only.
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"

class CBattleHint : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CBattleHint)

public:
    CBattleHint();
    ~CBattleHint() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;

    static bool IsShown() { return IsShow(); }
    // A null text hides the hint (and makes nothing); any other text is
    // shown, the hint made on first use.
    static void ShowText(const char* text);

    vexel::engine::GUI_label* label() const { return m_pLabel.get(); }

private:
    vexel::utils::AutoRef<vexel::engine::GUI_label> m_pLabel;
};
