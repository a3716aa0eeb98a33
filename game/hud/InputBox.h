#pragma once
// CInputBox: a one-line text or number prompt with OK and Cancel. The
// caller assigns the OK and Cancel functors and calls ShowInput; hiding the
// box releases both. With a maximum other than -1 the text is checked on
// OK: free text (input type 0) must be shorter than the maximum in bytes,
// a number (type 3) at most 9 digits, above 0 and not above the maximum.
// A number typed above the maximum becomes the maximum at once.
#include <cstdint>

#include "engine/gui/dlg/DlgSingleton.h"
#include "game/app/FuncPtrHolder.h"

namespace vexel::engine {
class GUI_edit;
}

class CInputBox : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CInputBox)

public:
    static constexpr int32_t kNoMaximum = -1;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    int32_t ProcessKeyUp(int32_t key) override;

    // Label and edit texts, input type, maximum, button captions (null:
    // the texts of "STRING_OK" and "STRING_CANCEL"); then shown.
    void ShowInput(const char* label, const char* text, int32_t inputType, int32_t maximum, const char* okText,
                   const char* cancelText);
    void OnEditChange();
    void OnOk();
    void OnCancel();

    vexel::engine::GUI_edit* getEdit() const { return m_pEdit; }
    int32_t getMaximum() const { return m_nMaximum; }

    tollan::VoidCallHolder m_funcOnOk;
    tollan::VoidCallHolder m_funcOnCancel;

private:
    // The edit's text (code page 936).
    std::string text() const;
    // True when the text passes the check of the input type.
    bool textFits(int32_t inputType) const;
    void focusEdit();

    // Controls of this dialog.
    vexel::engine::Widget* m_pOk = nullptr;
    vexel::engine::Widget* m_pCancel = nullptr;
    vexel::engine::GUI_edit* m_pEdit = nullptr;
    vexel::engine::Widget* m_pLabel = nullptr;
    int32_t m_nMaximum = kNoMaximum;
    bool m_bFocus = false;
};
