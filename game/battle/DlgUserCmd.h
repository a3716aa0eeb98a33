#pragma once
// CDlgUserCmd: the bar of command buttons that floats beside the user's (or
// the pet's) combatant while a battle round takes commands. It talks to the
// server only through the battle: it chooses commands with
// CBattle::checkCommand, sends them with CBattle::sendCommand, and is told
// of every command that went out so that it can repeat it: once, or in
// every round for 25 rounds. The close key leaves it shown.
// Main thread only.
#include <cstdint>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"

class CDlgUserCmd : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgUserCmd)

public:
    static constexpr int32_t kAutoRounds = 25;
    static constexpr float kAutoWait = 2.0f;
    static constexpr float kTurnTimer = 0.1f;
    enum Style : uint8_t { kAttack, kDefend, kItem, kProtect, kEscape, kCallback, kSendOut, kSkill };
    static const char* styleName(uint8_t style);
    // The style of a command (kind, id).
    static uint8_t commandStyle(int32_t kind, int32_t id);

    // One remembered command.
    struct LastCommand {
        uint8_t kind = 0;
        uint16_t id = 0;
        uint16_t extra = 0;
        uint8_t target = 0;
        uint32_t itemId = 0;
        uint8_t style = kAttack;
    };

    CDlgUserCmd();
    ~CDlgUserCmd() override;

    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void Show(bool show, bool playSound = true) override;
    void onInitDlg() override;

    // --- the battle's side ---
    void SetCmdObject(int32_t turn);
    void onUserCommand(int32_t kind, int32_t id, int32_t extra, int32_t target);
    void onPetCommand(int32_t kind, int32_t id, int32_t extra, int32_t target);
    void onRoundReport();
    void update(float dt);
    void setReady() { m_bReady = true; }

    // --- the buttons and the battle hot keys ---
    void onSkill();
    void onItem();
    void onAttack();
    void onDefend();
    void onProtect();
    void onEscape();
    void onCallback();
    void showSendOutMenu();
    static void onSendOutPet(int32_t petSlot);
    void repeatLast();
    void startAutoRepeat();
    // The last command of the turn sent again; true when one went out.
    bool autoRepeat();

    // --- the game's reset ---
    void resetUser();
    void resetPet();

    int32_t turn() const { return m_nTurn; }
    bool ready() const { return m_bReady; }
    float autoCountdown() const { return m_fAutoCountdown; }
    const LastCommand& userLast() const { return m_user; }
    const LastCommand& petLast() const { return m_pet; }
    bool hasUserLast() const { return m_bUserLast; }
    vexel::engine::GUI_button* button(const char* name) const;

private:
    // Chooses the remembered command again (its item from another stack
    // when its own ran out) and sends it; false when none went out.
    bool sendAgain(LastCommand& last);
    bool usable(const vexel::utils::AutoRef<vexel::engine::GUI_button>& button) const;
    void remember(LastCommand& last, vexel::engine::GUI_button* autoButton, int32_t kind, int32_t id, int32_t extra,
                  int32_t target);

    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pAttack, m_pDefend, m_pUserAuto, m_pPetAuto, m_pSkill, m_pRepeat,
        m_pItem, m_pSendOut, m_pCallback, m_pEscape, m_pProtect;
    int32_t m_nTurn = -1;
    LastCommand m_user;
    bool m_bUserLast = false;
    LastCommand m_pet;
    bool m_bPetSent = false;  // set by the first pet command, never cleared
    bool m_bPetLast = false;  // cleared by resetPet
    float m_fAutoCountdown = 0.0f;
    bool m_bReady = true;
    float m_fTurnTimer = 0.0f;
};
