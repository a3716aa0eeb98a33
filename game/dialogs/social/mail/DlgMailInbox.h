#pragma once
// CDlgMailInbox: the inbox tab of the mailbox window ("mail_inbox.xml"), a
// list of six letters a page built from the server's title list. It is the
// client's only copy of the letters' titles and of the open letter's
// attachment slots; the reading and writing dialogs read and update them
// through its operations. While the mailbox is open the user stays in its
// contact state; closing it ends the contact, unless the hide only switches
// to the writing tab (the switch flag). Main thread only.
#include <cstdint>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/dialogs/social/mail/MailRecords.h"

class CDlgMailInbox : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgMailInbox)

public:
    using CMailTitleData = game::mail::CMailTitleData;
    using MailAttachment = game::mail::MailAttachment;
    static constexpr int32_t kRows = 6;
    static constexpr int32_t kSlots = 12;
    static constexpr uint32_t kTickMs = 60000;

    CDlgMailInbox() = default;
    ~CDlgMailInbox() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // --- server messages (0 taken, -1 refused)
    int32_t onTitleList(const uint8_t* message, uint32_t length);
    int32_t onMailContext(const uint8_t* message, uint32_t length);
    int32_t onDelMailResult(const uint8_t* message, uint32_t length);
    int32_t onBackToMailResult(const uint8_t* message, uint32_t length);

    // --- operations
    void requestTitleList();
    // The "mail" command: the page and the page count back to 0, then the
    // title list asked for.
    void commandRequest();
    void removeMail(uint64_t id);
    void fillPage(uint8_t page);
    void refresh();
    void tick(bool forced);
    int32_t currentIndex();
    bool currentTitle(CMailTitleData& out);
    void clearItemsFlag();
    void clearMoney();
    void clearCodMoney();
    void deleteCurrent();
    int32_t slotByPosition(int32_t position) const;
    const MailAttachment& slot(int32_t index) const { return m_slots[size_t(index < 0 || index >= kSlots ? 0 : index)]; }
    void hideForSwitch(bool flag);
    void setRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void reset();
    void selectRow(int32_t row);

    // --- reads
    const std::vector<CMailTitleData>& titles() const { return m_titles; }
    int32_t getPage() const { return m_nPage; }
    int32_t getPageCount() const { return m_nPageCount; }
    uint64_t getOpenMail() const { return m_openMail; }
    bool getSwitchFlag() const { return m_bSwitch; }
    bool rowHasLetter(int32_t row) const { return row >= 0 && row < kRows && m_rowFlags[row] != 0; }
    vexel::engine::GUI_cell* rowCell() const { return m_pCell.get(); }
    vexel::engine::Widget* label(int32_t row, int32_t which) const { return m_labels[row][which].get(); }
    vexel::engine::Widget* pageLabel() const { return m_pPage.get(); }
    vexel::engine::Widget* leftButton() const { return m_pLeft.get(); }
    vexel::engine::Widget* rightButton() const { return m_pRight.get(); }
    vexel::engine::GUI_checkbox* tab(int32_t i) const { return m_pTabs[i & 1].get(); }
    enum Label : int32_t { kName, kTitle, kTime, kMoney, kLabelCount };

private:
    void clearRow(int32_t row);
    void showRow(int32_t row, const CMailTitleData& letter);
    CMailTitleData* openLetter();
    static void readNewMail();

    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pLeft;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pRight;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pPage;
    vexel::utils::AutoRef<vexel::engine::Widget> m_labels[kRows][kLabelCount];
    vexel::utils::AutoRef<vexel::engine::GUI_checkbox> m_pTabs[2];
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pCell;
    std::vector<CMailTitleData> m_titles;
    MailAttachment m_slots[kSlots];
    uint8_t m_rowFlags[kRows] = {};
    bool m_bSwitch = false;
    int32_t m_nPage = 0;
    int32_t m_nPageCount = 0;
    uint64_t m_openMail = game::mail::kNoMail;
    vexel::engine::IntervalTimer m_timer;
    bool m_bTimerSet = false;

};
