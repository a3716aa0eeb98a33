#pragma once
// DlgBattleResult: what the player gained in a battle (experience with a
// team leader's extra, gold, reward items, levels, the battle pet's
// experience and levels, and the items lost to a full inventory). Gains
// are collected while the game core says a battle's result is pending;
// 1.5 s after the battle's end the totals show for 5 s with the floating
// numbers and level effects, then the dialog clears itself. A right click
// clears it at once. Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"

class DlgBattleResult : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(DlgBattleResult)

public:
    static constexpr float kShowDelay = 1.5f;
    static constexpr float kCloseDelay = 5.0f;
    static constexpr int32_t kExpEffect = 157;
    static constexpr int32_t kGoldEffect = 156;

    struct Obtained {
        uint16_t id = 0;
        uint16_t count = 0;
    };

    DlgBattleResult();
    ~DlgBattleResult() override;

    static DlgBattleResult* getInstance() { return GetInstance(); }

    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void onInitDlg() override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    void reset();
    // 1 won, 2 lost; other values change nothing.
    void setResult(int32_t result);
    // The battle is over: hidden, armed to show after the show delay.
    void onBattleEnd();
    void addGold(int32_t amount);
    void addExp(int32_t value);
    void setLevelsGained(int32_t levels) { m_nLevels = levels; }
    void setPetLevelsGained(int32_t levels) { m_nPetLevels = levels; }
    void setPetExp(int32_t value);
    void addItem(uint32_t id, int32_t count);
    void addLostItem(int32_t id, int32_t count);
    // The server's texts about the battle's outcome (a death's punishment,
    // what a player-versus-player battle won or lost), in arrival order,
    // and the punishment mode (1 single, 2 double) of the user's death.
    void addLine(const std::string& text) { m_lines.push_back(text); }
    void setPunishMode(int32_t mode) { m_nPunishMode = mode; }
    const std::vector<std::string>& lines() const { return m_lines; }
    int32_t punishMode() const { return m_nPunishMode; }
    void update(float seconds);
    // A change of the auto-revive charges during the battle, applied to the
    // buff list when the result shows.
    void setPendingAutoRevive(int32_t count) {
        m_nPendingAutoRevive = count;
        m_bPendingAutoRevive = 1;
    }

    // The total as the gold label shows it: "," between groups of three
    // digits, the minus sign in front.
    static std::string goldText(int32_t total);

    bool extraExpected() const { return m_bExtraExpected != 0; }
    int32_t expTotal() const { return m_nExp; }
    int32_t goldTotal() const { return m_nGold; }
    int32_t levelsGained() const { return m_nLevels; }
    int32_t petExp() const { return m_nPetExp; }
    int32_t petLevelsGained() const { return m_nPetLevels; }
    float showDelay() const { return m_fShowDelay; }
    float closeDelay() const { return m_fCloseDelay; }
    bool pendingAutoRevive() const { return m_bPendingAutoRevive != 0; }
    const std::vector<Obtained>& obtained() const { return m_obtained; }
    const std::map<int32_t, int32_t>& lost() const { return m_lost; }
    vexel::engine::GUI_label* label(int32_t which) const;
    vexel::engine::GUI_cell* itemGrid() const { return m_pItems.get(); }
    enum Label : int32_t { kResultLabel, kGoldLabel, kExpLabel, kPetExpLabel };

private:
    void showGains();

    vexel::utils::AutoRef<vexel::engine::GUI_label> m_pResult, m_pGold, m_pExp, m_pPetExp;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pItems;
    std::vector<Obtained> m_obtained;
    std::map<int32_t, int32_t> m_lost;
    std::vector<std::string> m_lines;
    int32_t m_nPunishMode = 0;
    int32_t m_nLevels = 0;
    int32_t m_nExp = 0;
    int32_t m_nGold = 0;
    int32_t m_nPetLevels = 0;
    int32_t m_nPetExp = 0;
    float m_fShowDelay = -1.0f;
    float m_fCloseDelay = -1.0f;
    uint8_t m_bExtraExpected = 0;
    uint8_t m_bPendingAutoRevive = 0;
    int32_t m_nPendingAutoRevive = 0;
};
