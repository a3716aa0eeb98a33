#pragma once
// CDlgTeam ("team.xml"): the own team's window: per member row a portrait
// (a live model while the game's portrait switch is on, an icon otherwise),
// name, job and level, a kick or quit button and, for the captain, a
// make-captain button; the team name, which only the captain may change.
//
// CDlgTeamPortrait ("teamportrait.xml"): the other members of the own team
// as up to four small portraits with health and mana bars. One instance
// in a plain static pointer (not a registered singleton), made on first use.
// Main thread only.
#include <cstdint>
#include <vector>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/controls/ScrollBar.h"
#include "game/app/ModelView.h"
#include "kernel/util/MPID.h"

class CClientCharBase;
class CClientTeam;

namespace game::team {

constexpr uint16_t kReqSetCaptain = 86;
constexpr uint16_t kReqLeave = 92;
constexpr uint16_t kReqKick = 93;
constexpr uint16_t kReqRename = 99;
constexpr uint16_t kMsgAttrChanged = 759;
constexpr uint32_t kAttrChangedBytes = 19;

std::vector<uint8_t> memberRequest(uint16_t id, const vexel::kernel::rvMPID& member);
std::vector<uint8_t> leaveRequest();
std::vector<uint8_t> renameRequest(const char* name);

// The own character and its team (null outside a world or a team).
CClientCharBase* ownCharacter();
CClientTeam* ownTeam();
// A character in view by id.
CClientCharBase* findCharacter(const vexel::kernel::rvMPID& id);
// Shows a character's portrait icon on a cell (the icon table's default for
// id 0).
void showPortraitIcon(vexel::engine::GUI_cell* cell, const CClientCharBase& character);

}  // namespace game::team

class CDlgTeam : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgTeam)

public:
    static constexpr int32_t kRows = 5;
    enum Label : int32_t { kName, kNick, kMems, kJobs, kLvls, kLvl, kLabelCount };

    CDlgTeam() = default;
    ~CDlgTeam() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    void refresh();
    void showTeamName(const char* text);
    void onMemberJoined() {}
    void updatePortraits();

    vexel::engine::Widget* rowButton(int32_t row) const { return m_rowButtons[row].get(); }
    vexel::engine::Widget* captainButton(int32_t row) const { return m_captainButtons[row].get(); }
    vexel::engine::Widget* label(int32_t row, int32_t which) const { return m_labels[row][which].get(); }
    vexel::engine::Widget* portraitButton(int32_t row) const { return m_portraitButtons[row].get(); }
    vexel::engine::GUI_cell* cell(int32_t row) const { return m_cells[row].get(); }
    vexel::engine::GUI_edit* nameEdit() const { return m_pName.get(); }
    vexel::engine::Widget* nameButton() const { return m_pNameButton.get(); }
    ModelView& view(int32_t row) { return m_views[row]; }

private:
    void hideRow(int32_t row);

    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_cells[kRows];
    vexel::utils::AutoRef<vexel::engine::Widget> m_portraitButtons[kRows];
    vexel::utils::AutoRef<vexel::engine::Widget> m_labels[kRows][kLabelCount];
    vexel::utils::AutoRef<vexel::engine::Widget> m_rowButtons[kRows];
    vexel::utils::AutoRef<vexel::engine::Widget> m_captainButtons[kRows];
    vexel::utils::AutoRef<vexel::engine::GUI_edit> m_pName;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pNameButton;
    ModelView m_views[kRows];
    int32_t m_lastPosition[2] = {-1, -1};
};

class CDlgTeamPortrait : public vexel::engine::CDlgBase {
public:
    static constexpr int32_t kPortraits = 4;
    static constexpr int32_t kNone = 6;

    static CDlgTeamPortrait* GetInstance();
    static bool IsCreated() { return s_instance != nullptr; }
    static void DestroyInstance();
    static bool IsShown();
    static void HideInstance();

    CDlgTeamPortrait() = default;
    ~CDlgTeamPortrait() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    void refresh();
    void clear();
    int32_t findMember(const vexel::kernel::rvMPID& id) const;
    void setBar(int32_t portrait, int32_t kind, int32_t current, int32_t maximum);
    // Message 759; 0 taken, -1 refused as short.
    int32_t onAttrChanged(const uint8_t* message, uint32_t length);
    void updatePortraits();

    vexel::engine::GUI_progressbar* bar(int32_t portrait, int32_t kind) const {
        return (kind == 0 ? m_hp : m_mp)[portrait].get();
    }
    vexel::engine::Widget* nameText(int32_t portrait) const { return m_names[portrait].get(); }
    vexel::engine::Widget* portraitButton(int32_t portrait) const { return m_buttons[portrait].get(); }
    vexel::engine::GUI_cell* cell(int32_t portrait) const { return m_cells[portrait].get(); }
    const vexel::kernel::rvMPID& shownId(int32_t portrait) const { return m_ids[portrait]; }
    ModelView& view(int32_t portrait) { return m_views[portrait]; }

private:
    void hidePortrait(int32_t p);
    int32_t portraitOf(const vexel::engine::Widget* sender) const;

    static inline CDlgTeamPortrait* s_instance = nullptr;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_cells[kPortraits];
    vexel::utils::AutoRef<vexel::engine::Widget> m_buttons[kPortraits];
    vexel::utils::AutoRef<vexel::engine::Widget> m_names[kPortraits];
    vexel::utils::AutoRef<vexel::engine::GUI_progressbar> m_hp[kPortraits];
    vexel::utils::AutoRef<vexel::engine::GUI_progressbar> m_mp[kPortraits];
    ModelView m_views[kPortraits];
    vexel::kernel::rvMPID m_ids[kPortraits];
};
