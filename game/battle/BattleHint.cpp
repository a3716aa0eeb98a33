/*
 * Runs the battle's text line through one static call: ShowText fetches the single instance, sets
 * the text on the label that onInitDlg bound from the layout, then shows the window.
 */
#include "game/battle/BattleHint.h"

#include "game/dialogs/GameDialog.h"

using namespace vexel::engine;

CBattleHint::CBattleHint() {
    // The close key hides the front-most dialog; never this one.
    _bAlwaysShow = true;
}

CBattleHint::~CBattleHint() { m_pLabel = nullptr; }

bool CBattleHint::Create(bool show, bool modal) {
    (void)modal;
    return CDlgBase::Create(game::dialogLayoutPath("battlehint.xml").c_str(), show, false, false);
}

void CBattleHint::onInitDlg() {
    game::bindControl(*this, "battlehint.label", m_pLabel);
    if (_pWindow) _pWindow->setEnable(false);
    if (m_pLabel) m_pLabel->setEnable(false);
}

void CBattleHint::ShowText(const char* text) {
    // Tested before GetInstance, so hiding does not create the dialog.
    if (text == nullptr) {
        Hide();
        return;
    }
    CBattleHint* hint = GetInstance();
    if (hint == nullptr) return;
    if (hint->m_pLabel) hint->m_pLabel->setText(text);
    hint->Show(true, false);
}
