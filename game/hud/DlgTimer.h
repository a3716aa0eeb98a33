#pragma once
// DlgTimer: up to three count-down timers set by the server, each a cell,
// a time label ("h:m:s") and a description. A slot's label is refreshed
// once more than a second has passed since its last update; a slot that
// reaches 0 keeps its last display until addTimer clears it.
#include <cstdint>
#include <map>

#include "engine/gui/dlg/DlgSingleton.h"

class DlgTimer : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(DlgTimer)

public:
    static constexpr int32_t kSlots = 3;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;

    virtual void Tick();
    // Starts slot 0..2 with ms milliseconds, or clears it with 0. The slot
    // comes from server records: one above 2 is logged and ignored.
    void addTimer(uint32_t slot, int32_t ms);

    struct Slot {
        int32_t remaining = 0;    // milliseconds
        uint32_t lastUpdate = 0;  // clock milliseconds
    };
    const Slot& slot(int32_t i) const { return m_slots[i]; }
    vexel::engine::Widget* cell(int32_t i) const { return m_pCell[i]; }
    vexel::engine::Widget* timeLabel(int32_t i) const { return m_pTime[i]; }
    vexel::engine::Widget* descLabel(int32_t i) const { return m_pDesc[i]; }

private:
    void showSlot(int32_t i, bool show);

    // Controls of this dialog, in slot order.
    vexel::engine::Widget* m_pCell[kSlots] = {};
    vexel::engine::Widget* m_pTime[kSlots] = {};
    vexel::engine::Widget* m_pDesc[kSlots] = {};
    Slot m_slots[kSlots];
    // Each of the nine controls to its slot number 1..3.
    std::map<vexel::engine::Widget*, int32_t> m_mapCtrlSlot;
};
