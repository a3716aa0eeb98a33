#pragma once
// CDlgMailSend: the writing tab of the mailbox window ("mail_send.xml"):
// recipient, title, text, money sent with the letter or asked on delivery,
// up to twelve attachments from the inventory or the pet list, and the
// postage the sender pays. It also forwards the open letter (forward mode).
// Attached inventory slots stay locked and attached pets marked while the
// letter is written. Main thread only.
#include <cstdint>
#include <string>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/textboxes/EditBox.h"
#include "game/dialogs/items/DlgItem.h"

class CDlgMailSend : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgMailSend)

public:
    static constexpr int32_t kPlaces = 12;
    static constexpr int64_t kBasePostage = 100;
    static constexpr int64_t kPostageShown = 9999;
    static constexpr int64_t kMaxMoney = 10000000;

    CDlgMailSend() = default;
    ~CDlgMailSend() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    int32_t onSendResult(const uint8_t* message, uint32_t length);
    int32_t onForwardResult(const uint8_t* message, uint32_t length);

    void reset();
    void attachItem(int32_t source, int32_t place, bool isItem);
    // A right-clicked inventory slot attached, unless the server's version
    // flags forbid items in mail (then a hint).
    void offerInventorySlot(uint8_t slot);
    void removeAttachment(int32_t place);
    void setForwardMode(bool on);
    void setRecipient(const char* text);
    void setTitle(const char* text);
    void setContent(const char* text);
    void setMoney(int32_t amount);
    void setRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void showGold();
    void hideForSwitch(bool flag);
    void markSwitch() { m_bSwitch = true; }
    // The reading dialog's icons of the attachments that came as records.
    void showForwardIcons();
    void send();
    void doSendMail();
    // The postage rates the scripts set; kept apart from the dialog, which
    // the scripts may set before it exists (before the login reply that
    // shapes it).
    static void setItemRate(int32_t rate) { m_nItemRate = rate; }
    static void setPetRate(int32_t rate) { m_nPetRate = rate; }
    static int32_t getItemRate() { return m_nItemRate; }
    static int32_t getPetRate() { return m_nPetRate; }

    // --- reads
    int64_t getPostage() const { return m_nPostage; }
    int32_t source(int32_t place) const { return place >= 0 && place < kPlaces ? m_sources[place] : -1; }
    bool isItemPlace(int32_t place) const { return place >= 0 && place < kPlaces && m_isItem[place] != 0; }
    bool getForwardMode() const { return m_bForward; }
    bool getSwitchFlag() const { return m_bSwitch; }
    vexel::engine::GUI_cell* getCellWidget() const { return m_pCell.get(); }
    // Whether a widget is the attachment cell of the existing dialog (the
    // pet list's drags end there); never creates the dialog.
    static bool isAttachmentCell(const vexel::engine::Widget* widget) {
        return widget != nullptr && IsCreated() && widget == GetInstance()->getCellWidget();
    }
    enum Control : int32_t {
        kTabInbox, kTabWrite, kSendMoney, kPayMoney, kControlCount
    };
    vexel::engine::GUI_checkbox* check(int32_t which) const { return m_checks[which].get(); }
    enum Edit : int32_t { kName, kTitle, kMoneyEdit, kContent, kEditCount };
    vexel::engine::GUI_edit* edit(int32_t which) const { return m_edits[which].get(); }
    enum Button : int32_t { kSend, kCancel, kDown, kButtonCount };
    vexel::engine::GUI_button* button(int32_t which) const { return m_buttons[which].get(); }
    enum Label : int32_t { kPostage, kGold, kMoneyMeaning, kLabelCount };
    vexel::engine::Widget* label(int32_t which) const { return m_labels[which].get(); }

private:
    std::string editText(int32_t which) const;
    int64_t itemAttachFee(int32_t slot) const;
    int64_t itemDetachFee(int32_t slot) const;
    int64_t petFee(int32_t index) const;
    void release(int32_t place, bool subtractFee);
    void releaseAll();
    void showPostage();
    void moneyChoice(bool sendMoney);
    static void onSendConfirmed(intptr_t);

    vexel::utils::AutoRef<vexel::engine::GUI_checkbox> m_checks[kControlCount];
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_buttons[kButtonCount];
    vexel::utils::AutoRef<vexel::engine::GUI_edit> m_edits[kEditCount];
    vexel::utils::AutoRef<vexel::engine::Widget> m_labels[kLabelCount];
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pCell;
    int64_t m_nPostage = kBasePostage;
    int32_t m_sources[kPlaces] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    uint8_t m_isItem[kPlaces] = {};
    // The item each inventory attachment held when attached, checked again
    // when the letter goes out.
    CDlgItem::SlotClaim m_claims[kPlaces];
    bool m_bForward = false;
    bool m_bSwitch = false;
    static inline int32_t m_nItemRate = 10;
    static inline int32_t m_nPetRate = 100;
};
