/*
 * Asks for one line of text or a number and hands the answer to the functor its caller assigned
 * beforehand. ShowInput fills the controls and shows the box; while the user types, OnEditChange
 * lowers a number that is too high. Button clicks and key releases both lead to OnOk or OnCancel,
 * which run textFits before calling a functor if a maximum is set. Both functors belong to one
 * showing, since hiding drops them, so they must be assigned anew before each ShowInput.
 */
#include "game/hud/InputBox.h"

#include <cstdlib>
#include <string>

#include "engine/gui/popups/MsgBox.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/widgets/Manager.h"
#include "engine/scene/config/Config.h"
#include "game/data/StringRes.h"

using namespace vexel::engine;

namespace {
constexpr int32_t kKeyEnter = 4;
constexpr int32_t kKeyEscape = 6;
// Nine digits reach at most 999999999, which fits an int32_t, so longer text can be turned away by
// its length before it is converted.
constexpr size_t kMaxDigits = 9;
constexpr int32_t kTextInput = EDITMODE_NORMAL;
constexpr int32_t kNumberInput = EDITMODE_NUMBER;

void maximumError() {
    CMsgBox::MsgBox(g_StringRes.GetString("TRADE_INPUT_MAX_ERROR"), "", 0, nullptr, 0, nullptr, 0, false, 0);
}
}  // namespace

bool CInputBox::Create(bool show, bool /*modal*/) {
    return CDlgBase::Create((Config::getInstance().guiFolder + "inputbox.xml").c_str(), show, true, false);
}

void CInputBox::onInitDlg() {
    m_pOk = GetDlgCtrl("inputbox.button.ok");
    m_pCancel = GetDlgCtrl("inputbox.button.cancel");
    // The cast gives null when the layout lacks the control or has another type there, so the
    // other methods test m_pEdit before use.
    m_pEdit = dynamic_cast<GUI_edit*>(GetDlgCtrl("inputbox.edit.input"));
    m_pLabel = GetDlgCtrl("input.label.text");
    m_bFocus = false;
    if (m_pEdit) {
        // The edit keeps its own reference.
        auto* change = new tollan::FuncPtrHelper<0, void, tollan::null_type>::VoidFuncPtr<CInputBox>(
            this, &CInputBox::OnEditChange);
        m_pEdit->setChangeCallback(change);
        change->release();
    }
}

void CInputBox::focusEdit() {
    if (m_pEdit && m_pEdit->getManager()) m_pEdit->getManager()->setFocus(m_pEdit);
}

void CInputBox::Show(bool show, bool playSound) {
    if (!show) {
        m_funcOnOk.release();
        m_funcOnCancel.release();
    }
    CDlgBase::Show(show, playSound);
    focusEdit();
    m_bFocus = true;
}

void CInputBox::ShowInput(const char* label, const char* text, int32_t inputType, int32_t maximum, const char* okText,
                          const char* cancelText) {
    if (m_pLabel) m_pLabel->setText(label);
    if (m_pEdit) {
        m_pEdit->setEditMode(inputType);
        m_pEdit->setText(text);
    }
    m_nMaximum = maximum;
    // Null captions are replaced on each call, so a caption given for an earlier prompt does not
    // stay on the button.
    if (m_pOk) m_pOk->setText(okText ? okText : g_StringRes.GetString("STRING_OK"));
    if (m_pCancel) m_pCancel->setText(cancelText ? cancelText : g_StringRes.GetString("STRING_CANCEL"));
    Show(true, true);
}

std::string CInputBox::text() const {
    if (!m_pEdit) return {};
    m_pEdit->prepareCaption();
    return m_pEdit->getCaption();
}

// With a maximum of 50, "72" is replaced by "50" while "7" stays. Zero and empty text pass here,
// as they may be only half typed; textFits turns them down later.
void CInputBox::OnEditChange() {
    if (!m_pEdit || m_pEdit->getEditMode() != kNumberInput || m_nMaximum == kNoMaximum) return;
    const std::string typed = text();
    // A long digit string is above any maximum.
    const bool above = typed.size() > kMaxDigits || std::atoll(typed.c_str()) > m_nMaximum;
    if (above) m_pEdit->setText(std::to_string(m_nMaximum).c_str());
}

bool CInputBox::textFits(int32_t inputType) const {
    const std::string typed = text();
    if (inputType == kTextInput) return typed.size() < static_cast<size_t>(m_nMaximum);
    if (inputType == kNumberInput) {
        // The length goes first, so atoll never sees a number too large for it. Leading zeros
        // count too: "0000000005" has ten characters and fails.
        if (typed.size() > kMaxDigits) return false;
        const long long value = std::atoll(typed.c_str());
        return value > 0 && value <= m_nMaximum;
    }
    return false;
}

void CInputBox::OnOk() {
    // Without an edit the mode is -1, which matches neither input type, so textFits answers false.
    if (m_nMaximum != kNoMaximum && !textFits(m_pEdit ? m_pEdit->getEditMode() : -1)) {
        maximumError();
        return;
    }
    // The callee may reuse the box: it keeps its own reference meanwhile.
    tollan::VoidCallHolder ok = m_funcOnOk;
    ok.call();
    Show(false, true);
}

void CInputBox::OnCancel() {
    if (m_funcOnCancel.empty()) return;
    if (m_nMaximum != kNoMaximum && !textFits(kNumberInput)) {
        if (m_pEdit) m_pEdit->setText(std::to_string(m_nMaximum).c_str());
        maximumError();
        return;
    }
    tollan::VoidCallHolder cancel = m_funcOnCancel;
    cancel.call();
}

// The close button only hides the box and runs neither functor. Any other event puts the focus
// back on the edit, so typing goes on there.
int32_t CInputBox::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type == GUIEVENT_MOUSECLICK && event.sender) {
        Widget* sender = event.sender.get();
        const bool close = _pWindow && sender == _pWindow->getCloseButton();
        if (close || sender == m_pOk || sender == m_pCancel) {
            if (sender == m_pOk) OnOk();
            if (sender == m_pCancel) OnCancel();
            Show(false, true);
            return kDlgHandled;
        }
    }
    focusEdit();
    return kDlgNotHandled;
}

// Enter stands for the OK button, or for Cancel if the layout has no OK. Escape works like the
// close button: it hides the box without calling the cancel functor.
int32_t CInputBox::ProcessKeyUp(int32_t key) {
    if (key == kKeyEnter) {
        if (m_pOk)
            OnOk();
        else if (m_pCancel)
            OnCancel();
        Show(false, true);
        return kDlgHandled;
    }
    if (key == kKeyEscape) {
        Show(false, true);
        return kDlgHandled;
    }
    focusEdit();
    return kDlgNotHandled;
}
