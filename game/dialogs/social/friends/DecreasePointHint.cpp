// CDecreasePointHint: the point-cost question before a summon or teleport.
#include "engine/gui/dlg/DlgMgr.h"
#include "game/app/GameTables.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/social/friends/DlgSoceFriend.h"

using namespace vexel::engine;
using namespace game::social;

CDecreasePointHint::~CDecreasePointHint() = default;

bool CDecreasePointHint::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("summon_msgbox.xml").c_str(), show, modal, false);
}

void CDecreasePointHint::onInitDlg() {
    game::bindControl(*this, "summon_msgbox.button.ok", m_pOk);
    game::bindControl(*this, "summon_msgbox.button.cancel", m_pCancel);
    game::bindControl(*this, "summon_msgbox.checkbox.1", m_pCheck);
    CDlgMgr::getInstance()->registerDlg(this);
}

// The target is static and can be set before the dialog exists. An id with an empty name stands
// for a summon, and id 0 with a name for a teleport; sendVIPRequest tells them apart that way.
void CDecreasePointHint::setTarget(int32_t dbid, const char* name) {
    s_nTarget = dbid;
    s_target = name != nullptr ? name : "";
}

void CDecreasePointHint::Show(bool show, bool playSound) {
    // The box is filled from the player's switch at each showing, so it follows changes made
    // elsewhere.
    if (show && m_pCheck) m_pCheck->setChecked((ownSwitches() & kSwitchFreeSummon) != 0);
    CDlgBase::Show(show, playSound);
}

// Writes the box back to the switch. An unchanged box, or a missing player record, ends the call
// before anything is sent.
void CDecreasePointHint::syncCheckBox() {
    if (!m_pCheck) return;
    const uint64_t switches = ownSwitches();
    const bool checked = m_pCheck->isChecked();
    if (((switches & kSwitchFreeSummon) != 0) == checked) return;
    if (!setOwnSwitches(checked ? (switches | kSwitchFreeSummon) : (switches & ~kSwitchFreeSummon))) return;
    if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->sendSwitchFlags();
}

int32_t CDecreasePointHint::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    if (sender == m_pOk.get()) {
        // The switch is saved before the request goes out.
        syncCheckBox();
        CDlgSoce_Friend::GetInstance()->sendVIPRequest(s_nTarget, s_target.c_str());
        Show(false, true);
        return kDlgHandled;
    }
    if (sender == m_pCancel.get()) {
        // Cancel drops the request but still keeps the player's choice in the box.
        syncCheckBox();
        Show(false, true);
        return kDlgHandled;
    }
    return kDlgNotHandled;
}
