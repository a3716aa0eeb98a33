#pragma once
// The world's small always-shown dialogs around the main toolbar: the
// toolbar whose buttons open the main dialogs (CDlgMainToolbar,
// "maintoolbar.xml"), the experience bar (CDlgExpProgress,
// "expprogress.xml"), the three-page help (CDlgHelp, "help.xml") and the
// menu over another player (DlgPlayerPopMenu, "PlayerPopMenu.xml").
// Main thread only.
#include <array>
#include <cstdint>

#include "engine/gui/dlg/DlgSingleton.h"
#include "kernel/util/MPID.h"

namespace vexel::engine {
class GUI_button;
class GUI_progressbar;
class GUI_label;
}  // namespace vexel::engine

class CDlgMainToolbar : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgMainToolbar)

public:
    enum Button : int32_t { kItem, kTrade, kQuest, kTeam, kFriend, kGuild, kSystem, kBook, kButtonCount };
    static const char* const kButtonNames[kButtonCount];
    // The click sound of each button (0: the manager's own).
    static const int32_t kButtonSounds[kButtonCount];
    static constexpr const char* kFlashShader = "gui_teambutton";
    // Quests that open the monster book and the log book.
    static constexpr uint32_t kMonsterBookQuest = 145;
    static constexpr uint32_t kLogBookQuest = 180;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    void DisableBattleButtons();
    void EnableBattleButtons();
    void SetTeamFlash(bool on);
    void SetBookFlash(bool on);
    void ShowBookButton(bool show);
    void ToggleBook();
    // A button's click action (the world's keys and scripts run them as the
    // clicks do); an index outside the buttons does nothing.
    void runButton(int32_t button);
    // The click sound of a button, as the dialog manager plays it for a
    // click (the manager's button sound when the button has none).
    static void playButtonSound(int32_t button);
    // Escape leaves the system menu alone while its button is held down.
    bool systemPressed() const;
    // The button after the system button (the book) is visible.
    bool afterSystemShown() const;
    // The toolbar's battle buttons and the system menu's return to
    // character select locked while a battle is announced or running.
    static void refreshForBattle();

    vexel::engine::GUI_button* button(int32_t index) const { return m_buttons[size_t(index)]; }
    int32_t bookSelector() const { return m_nBookSelector; }
    void setBookSelector(int32_t selector) { m_nBookSelector = selector; }
    bool bookFlash() const { return m_bBookFlash != 0; }

private:
    void setFlash(int32_t button, bool on);

    int32_t m_nBookSelector = 0;
    uint8_t m_bBookFlash = 0;
    std::array<vexel::engine::GUI_button*, kButtonCount> m_buttons{};
};

class CDlgExpProgress : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgExpProgress)

public:
    static constexpr int32_t kBarMax = 10000;
    bool Create(bool show, bool modal) override;
    // Loads the layout with (show, 0).
    virtual bool CreateBar(bool show);
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    void SetLevel(int32_t level);
    void SetExp(int32_t exp);
    // Both from the own player's record.
    void Refresh();

    vexel::engine::GUI_progressbar* bar() const { return m_pBar; }
    vexel::engine::Widget* label() const { return m_pLabel; }

private:
    vexel::engine::GUI_progressbar* m_pBar = nullptr;
    vexel::engine::Widget* m_pLabel = nullptr;
};

class CDlgHelp : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgHelp)

public:
    static constexpr int32_t kPages = 3;
    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    // Hidden when shown, else shown on top.
    static void toggle();

    int32_t page() const { return m_nPage; }
    vexel::engine::GUI_button* pre() const { return m_pPre; }
    vexel::engine::GUI_button* next() const { return m_pNext; }
    vexel::engine::GUI_button* exit() const { return m_pExit; }

private:
    void showPage();

    vexel::engine::GUI_button* m_pPre = nullptr;
    vexel::engine::GUI_button* m_pNext = nullptr;
    vexel::engine::GUI_button* m_pExit = nullptr;
    int32_t m_nPage = 0;
};

class DlgPlayerPopMenu : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(DlgPlayerPopMenu)

public:
    enum Button : int32_t {
        kTalk,
        kTrade,
        kFriend,
        kTeam,
        kCard,
        kDuel,
        kDuelVerbal,
        kPk,
        kPkVerbal,
        kClose,
        kButtonCount
    };
    static const char* const kButtonNames[kButtonCount];
    static constexpr int32_t kMaxFriends = 60;
    static constexpr int32_t kStateBattle = 6;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    void ShowAt(int32_t x, int32_t y, const vexel::kernel::rvMPID& target);
    // Per frame while shown: the buttons follow the target's state.
    void UpdateButtons();
    static void hideIfShown();

    vexel::engine::GUI_button* button(int32_t index) const { return m_buttons[size_t(index)]; }
    const vexel::kernel::rvMPID& target() const { return m_target; }

private:
    std::array<vexel::engine::GUI_button*, kButtonCount> m_buttons{};
    vexel::kernel::rvMPID m_target{};
};

