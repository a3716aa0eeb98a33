#pragma once
// Two social pages of the character panel: the demand page
// ("soce_demand.xml") and the prestige page ("soce_prestige.xml"). They
// carry the panel's row of four tabs and its close handling and nothing
// else yet.
// Main thread only.
#include "game/dialogs/items/DlgRoleBase.h"

class CDlgSoce_Demand : public CDlgRoleBase {
    DLG_SINGLETON(CDlgSoce_Demand)

public:
    CDlgSoce_Demand() = default;
    ~CDlgSoce_Demand() override;
    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
};

class CDlgSoce_Prestige : public CDlgRoleBase {
    DLG_SINGLETON(CDlgSoce_Prestige)

public:
    CDlgSoce_Prestige() = default;
    ~CDlgSoce_Prestige() override;
    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
};
