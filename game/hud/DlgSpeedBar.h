#pragma once
// CDlgSpeedBar: the HUD's rows of eight shortcut slots. There is one main
// bar and four extra bars; the entries live in one table of five pages of
// eight, page 1 belonging to the main bar and pages 2 to 5 to the extra
// bars of the same number. The main bar can browse all five pages; the
// page it shows is the caption of its "speedbar.button.flex" and is read
// back from there.
//
// The server keeps the entries: it sends the whole list on entering the
// world (message 236) and is told of each change (237 set, 238 cleared).
// The scripts' table "SpeedbarDlg" keeps where the bars stand, their
// layout style and which extra bars are open, per character.
//
// The bars are multi-instance dialogs owned by the dialog manager; the
// table and the pointers to the bars are process-wide. Main thread only.
#include <cstdint>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgBase.h"
#include "game/hud/ActionBarInfo.h"

namespace vexel::netio {
struct NetInfo;
}

class CDlgSpeedBar : public vexel::engine::CDlgBase {
public:
    static constexpr int32_t kPages = 5;
    static constexpr int32_t kSlots = 8;
    static constexpr int32_t kEntries = kPages * kSlots;
    static constexpr int32_t kExtraBars = 4;
    static constexpr uint16_t kMsgSetEntry = 237;
    static constexpr uint16_t kMsgClearEntry = 238;
    static constexpr uint32_t kCustomEventUpdate = 30;  // CUSTOMEVENT_UPDATE_SPEEDBAR
    static constexpr int32_t kMouseOpUseItem = 15;
    static constexpr uint32_t kLayoutBytes = 10;  // one bar's saved record
    static constexpr int32_t kBattleState = 6;

    ~CDlgSpeedBar() override;

    // The main bar, made on first use with its four extra bars (hidden).
    static CDlgSpeedBar* GetInstance();
    static bool IsCreated();
    // Extra bar 1..4 (bar number 2..5), made on first use, hidden; null
    // for other numbers.
    static CDlgSpeedBar* GetExtraBar(int32_t i);
    // The extra bar if it exists, without making it.
    static CDlgSpeedBar* PeekExtraBar(int32_t i);

    // Loads the layout of the bar's style (extra bars 3 to 5 are vertical).
    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void Show(bool show, bool playSound = true) override;
    void OnResize(bool) override {}
    void onInitDlg() override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // Every bar refreshed, then the scripts' custom event 30.
    static void RefreshAll();
    void Refresh();
    void RefreshTwin();
    void RefreshWithTwin();
    void ShowPage();
    // Main bar only; 0 and below wrap to 5, above 5 to 1.
    void SelectPage(int32_t page);
    // Every entry emptied.
    void ClearAll();
    // The server's list (236); a record that does not hold its entries is
    // refused (-1) and changes nothing.
    int32_t OnSpeedBarList(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t length);
    // The saved layout applied through SpeedbarDlg.construe, and saved
    // through SpeedbarDlg.save when every bar hides.
    void initConfig();
    void hide();
    // Slot 0..7 of the shown page takes a copy of an entry (null clears
    // it); the server is told.
    void SetEntry(int32_t slot, const ActionBarInfo* entry);
    void ToggleCollapse();
    void ToggleOrientation();
    bool DropFromBar(vexel::engine::Widget* source, int32_t sourceIndex, ActionBarInfo& target);

    // The page shown (the flex button's caption), 0 without one.
    int32_t shownPage() const;
    int32_t barNumber() const { return m_nBarNumber; }
    int32_t style() const { return m_nStyle; }
    bool shownFlag() const { return m_bShown != 0; }
    ActionBarInfo* entries() const { return m_pEntries; }
    vexel::engine::GUI_cell* getCell() const { return m_pCell.get(); }
    vexel::engine::GUI_window* getBarWindow() const { return m_pWindow.get(); }
    static ActionBarInfo* table();
    // The bar whose cell a widget is, or null.
    static CDlgSpeedBar* barOfCell(const vexel::engine::Widget* widget);

    // Installs the bar's rows in the game's run-time tables (the consumer of
    // 236 and the scripts' class); also done when this library loads.
    static bool installRows();

private:
    explicit CDlgSpeedBar(int32_t barNumber);
    static CDlgSpeedBar* makeBar(int32_t barNumber);
    // Shows page 1..5: the flex button's caption and the entries.
    void setPage(int32_t page);
    int32_t onDrop(vexel::engine::Widget* source, int32_t sourceIndex, int32_t targetSlot);
    int32_t useSlot(int32_t slot, bool leftClick);
    void applyStyle(int32_t style);
    void hideExtraButtons();

    ActionBarInfo* m_pEntries = nullptr;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pCell;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pUp;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pDown;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pFlex;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pChangeVH;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pFlexSpeedBar;
    vexel::utils::AutoRef<vexel::engine::GUI_button> m_pClose;
    vexel::utils::AutoRef<vexel::engine::GUI_window> m_pWindow;
    int32_t m_nStyle = 0;
    int32_t m_nBarNumber = 1;
    uint8_t m_bShown = 0;
};

// The speed bar's entry points for the world's keys: the entry of slot
// 0..7 of the main bar's shown page used (F1 to F8), and a page shown
// (Alt+1 to Alt+5). Nothing without a main bar.
void speedBarUseSlot(int32_t slot);
void speedBarSelectPage(int32_t page);
