#pragma once
// CDlgMailReceive: the open letter beside the inbox ("mail_receive.xml"):
// sender, title, text, up to twelve attachments and the attached money.
// The player takes attachments and money (paying first for a cash-on-
// delivery letter), replies, forwards, returns the letter or deletes it.
// The letter's title record and attachment slots are the inbox's; this
// dialog reads them and asks the inbox to update them. Main thread only.
#include <cstdint>
#include <string>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/textboxes/LogBox.h"

class CDlgMailReceive : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgMailReceive)

public:
    static constexpr int32_t kSlots = 12;
    static constexpr int64_t kGoldLimit = 5000001;

    CDlgMailReceive() = default;
    ~CDlgMailReceive() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    int32_t onGetItemResult(const uint8_t* message, uint32_t length);

    void clear();
    void setText(const char* text);
    void setReturnMode(bool returnToSender);
    void setMoneyFlag(bool on) { m_bMoney = on; }
    void setPresent(int32_t slot, bool present);
    void showHeader();
    void setRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void enableReturn(bool on);
    // Taking attachment `slot` (asks first for a cash-on-delivery letter),
    // and the money.
    void takeAttachment(int32_t slot);
    void takeMoney();
    // The attachment prompt of a slot (false: nothing to show).
    bool attachmentPrompt(int32_t slot, vexel::engine::QePrompt& prompt) const;

    // --- reads
    vexel::engine::GUI_cell* getItemCell() const { return m_pItems.get(); }
    vexel::engine::GUI_cell* getMoneyCell() const { return m_pMoney.get(); }
    bool getReturnMode() const { return m_bReturn; }
    bool getMoneyFlag() const { return m_bMoney; }
    bool isPresent(int32_t slot) const { return slot >= 0 && slot < kSlots && m_present[slot] != 0; }
    int32_t presentCount() const;
    int32_t getCodMoney() const { return m_nCodMoney; }
    int32_t getMoney() const { return m_nMoney; }
    const std::string& getText() const { return m_text; }
    enum Button : int32_t { kForward, kReply, kBack, kClose, kButtonCount };
    vexel::engine::GUI_button* button(int32_t which) const { return m_buttons[which].get(); }
    vexel::engine::Widget* nameLabel() const { return m_pName.get(); }
    vexel::engine::Widget* titleLabel() const { return m_pTitle.get(); }
    vexel::engine::GUI_editlog* content() const { return m_pContent.get(); }

private:
    void onForward();
    void onReply();
    void onBack();
    void takeNow(int32_t slot);
    static void onPayConfirmed(intptr_t);
    static void onReturnConfirmed(intptr_t);

    vexel::utils::AutoRef<vexel::engine::Widget> m_pName;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pTitle;
    vexel::utils::AutoRef<vexel::engine::GUI_editlog> m_pContent;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_buttons[kButtonCount];
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pItems;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pMoney;
    bool m_bReturn = false;
    bool m_bMoney = false;
    uint8_t m_present[kSlots] = {};
    int32_t m_nMoney = 0;
    int32_t m_nCodMoney = 0;
    int32_t m_nPendingSlot = -1;
    std::string m_text;
};
