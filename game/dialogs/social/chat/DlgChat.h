#pragma once
// CDlgChat: the HUD bar where the player types. A channel selector, the
// whisper target, the message input with the last ten sent lines, the
// buttons of the pickers, the chat log and the preset page, and the mail
// indicator that blinks while unread mail waits. Sending hands the line to
// the world, which checks and sends it.
//
// CDlgChatFilter: the small dialog where the player switches chat channels
// on and off (bits of the player record's switch field) and the system
// lines (a flag of its own).
// Main thread only.
#include <cstdint>
#include <deque>
#include <string>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/textboxes/EditBox.h"

class CDlgChat : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgChat)

public:
    static constexpr size_t kHistorySize = 10;
    static constexpr int32_t kShortInput = 90;
    static constexpr int32_t kLongInput = 1024;
    static constexpr float kBlinkSeconds = 2.0f;
    // History keys (key up).
    static constexpr int32_t kKeyOlder = 88;
    static constexpr int32_t kKeyNewer = 89;

    CDlgChat() = default;
    ~CDlgChat() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    int32_t ProcessKeyUp(int32_t key) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    void setChatType(int32_t channel);
    int32_t getChatType() const { return m_nChatType; }
    void setTarget(const char* name);
    void focusInput();
    void send(bool confirmed);
    int32_t onEnterKey(int16_t key, int16_t character);
    void addHistory(const char* text);
    void setNewMail(int32_t count);
    void readNewMail();
    void update(float dt);
    void insertText(const char* text);
    void allowLongInput();
    void reset();
    bool isInputFocused() const;
    // The same questions without creating the bar: no focus and channel 0
    // before it exists.
    static bool inputHasFocus() { return IsCreated() && GetInstance()->isInputFocused(); }
    static int32_t currentChannel() { return IsCreated() ? GetInstance()->getChatType() : 0; }
    // The public channel's question answered yes: the line goes out again,
    // confirmed.
    void resendConfirmed();
    void closeFaceOrBlur();
    void toggleActions();
    void chooseChannel(int32_t code);

    const std::deque<std::string>& getHistory() const { return m_history; }
    int32_t getHistoryPos() const { return m_nHistoryPos; }
    int32_t getNewMail() const { return m_nNewMail; }
    float getBlinkTimer() const { return m_fBlink; }
    vexel::engine::GUI_edit* getInput() const { return m_pInput.get(); }
    vexel::engine::GUI_edit* getTargetBox() const { return m_pTarget.get(); }
    vexel::engine::Widget* getTypeButton() const { return m_pType.get(); }
    vexel::engine::Widget* getMailIndicator() const { return m_pMail.get(); }

    // The input's text as code page 936 bytes.
    static std::string textOf(vexel::engine::Widget* edit);

private:
    void popChannelMenu();
    void blurAll();

    vexel::utils::AutoRef<vexel::engine::Widget> m_pType;
    vexel::utils::AutoRef<vexel::engine::GUI_edit> m_pTarget;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pFace;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pAct;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pLogShow;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pPreset;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pMail;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pBbs;
    int32_t m_nChatType = 0;
    std::deque<std::string> m_history;
    int32_t m_nHistoryPos = -1;
    float m_fBlink = kBlinkSeconds;
    int32_t m_nNewMail = 0;
    vexel::utils::AutoRef<vexel::engine::GUI_edit> m_pInput;
    // The target box's text colours: the layout's own, and the grey of a
    // channel without a target.
    int32_t m_targetColours[2][4] = {{255, 255, 255, 255}, {127, 127, 127, 127}};
};

class CDlgChatFilter : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgChatFilter)

public:
    CDlgChatFilter() = default;
    ~CDlgChatFilter() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    void toggle();
    bool isSystemHidden() const { return !m_bSystem; }
    // The system lines on again, their check box checked.
    void reset();
    // Copies the check boxes into the switch field and the system flag;
    // sends the field when a bit changed.
    void apply();

    vexel::engine::GUI_checkbox* getBox(int32_t index) const { return m_boxes[index].get(); }
    enum Box : int32_t { kTeam, kGuild, kArea, kWhisper, kSystem, kNormal, kHelp, kBoxCount };

private:
    void refreshBoxes();

    vexel::utils::AutoRef<vexel::engine::GUI_checkbox> m_boxes[kBoxCount];
    vexel::utils::AutoRef<vexel::engine::Widget> m_pOk;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pCancel;
    bool m_bSystem = true;
};
