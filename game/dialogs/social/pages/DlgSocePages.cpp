/*
 * Two tabbed pages that differ only in their layout file and the name pattern of their tabs.
 * Create loads the layout, and onInitDlg binds the tabs before it registers the dialog with the
 * manager; the remaining behaviour comes from the base class.
 */
#include "game/dialogs/social/pages/DlgSocePages.h"

#include "engine/gui/dlg/DlgMgr.h"
#include "game/dialogs/GameDialog.h"

CDlgSoce_Demand::~CDlgSoce_Demand() = default;

bool CDlgSoce_Demand::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("soce_demand.xml").c_str(), show, modal, false);
}

void CDlgSoce_Demand::onInitDlg() {
    bindTabs("soce_demand.checkbox.%d", kPageEquip);
    vexel::engine::CDlgMgr::getInstance()->registerDlg(this);
}

CDlgSoce_Prestige::~CDlgSoce_Prestige() = default;

bool CDlgSoce_Prestige::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("soce_prestige.xml").c_str(), show, modal, false);
}

void CDlgSoce_Prestige::onInitDlg() {
    bindTabs("soce_prestige.checkbox.%d", kPageEquip);
    vexel::engine::CDlgMgr::getInstance()->registerDlg(this);
}
