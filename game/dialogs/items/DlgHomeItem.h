#pragma once
// CDlgHomeItem: the item box of the player's house, shown beside the
// inventory. The house model (ClientHome) owns the box's records, its lock
// flags and the answers; this dialog shows up to three pages of 30 of its
// slots and turns the player's actions into three requests, each naming the
// inventory slot of the key that opens the house: 837 deposit, 841 withdraw,
// 833 move inside the box. Main thread only.
#include <array>
#include <cstdint>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/dialogs/items/AnswerWaits.h"

class CDlgHomeItem : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgHomeItem)

public:
    static constexpr int32_t kPageSlots = 30;
    static constexpr int32_t kPageCount = 3;
    static constexpr uint8_t kNoSlot = 255;
    static constexpr uint16_t kMsgDeposit = 837;
    static constexpr uint16_t kMsgWithdraw = 841;
    static constexpr uint16_t kMsgMove = 833;
    // The flag-word bits of the key kinds, tried in this order.
    static constexpr uint32_t kChiefKey = 16;
    static constexpr uint32_t kSubKey = 32;

    CDlgHomeItem();
    ~CDlgHomeItem() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // --- requests (true when one went out; 255 = any slot) ---------------------
    bool deposit(int32_t inventorySlot, int32_t homeSlot);
    bool withdraw(int32_t homeSlot, int32_t inventorySlot);
    bool moveInBox(int32_t from, int32_t to);
    // The inventory slot of the current house's key, 255 when none.
    uint8_t findKeySlot() const;

    // --- pages and cells -----------------------------------------------------------
    int32_t getSlotCount() const;
    int32_t getPageCount() const;
    int32_t pageCellCount(int32_t page) const;
    uint8_t findEmptyCell(int32_t page) const;
    uint8_t slotToCell(int32_t slot) const;
    void setPage(int32_t page);
    void refreshCell(int32_t cell);
    void setHomeSlotLocked(int32_t slot, bool locked);
    // Once a frame: waits past their time limit end. Once a second while
    // shown (at once when forced): expired items go.
    void refreshExpiry(bool force);
    // The house model's answers end the waits of the requests they name
    // (whatever their outcome): a deposit by its inventory slot, a
    // withdrawal by its box slot, a move by its two box slots.
    void onDepositAnswered(int32_t inventorySlot, int32_t homeSlot);
    void onWithdrawAnswered(int32_t homeSlot);
    void onMoveAnswered(int32_t from, int32_t to);
    // Every wait ends with what it holds (the box closed, the world left).
    void releaseWaits();
    int32_t getPage() const { return m_nPage; }
    vexel::engine::GUI_checkbox* getTab(int32_t i) const {
        return i >= 0 && i < kPageCount ? m_pTabs[size_t(i)].get() : nullptr;
    }
    vexel::engine::GUI_cell* getCellWidget() const { return m_pCell.get(); }

private:
    static void send(uint16_t id, uint8_t a, uint8_t b, uint8_t key);
    // Every tab of a page that exists is shown.
    void showTabs();

    // A wait's key: its kind, then one or two slots.
    enum WaitKind : int32_t { kWaitDeposit = 1 << 16, kWaitWithdraw = 2 << 16, kWaitMove = 3 << 16 };
    // Ends one wait and frees what it holds.
    void releaseWait(int32_t key);

    int32_t m_nPage = 0;
    // The requests that wait for the house's answer. A deposit holds its
    // inventory slot (owner Home) and its target box slot; a withdrawal its
    // box slot and its target inventory slot (owner Home), so that a second
    // request within one round trip does not name the same target.
    AnswerWaits m_waits;
    std::array<uint8_t, kPageSlots * kPageCount> m_withdrawTargets;
    std::array<uint8_t, kPageSlots * kPageCount> m_depositTargets;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_checkbox>, kPageCount> m_pTabs;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pCell;
    vexel::engine::IntervalTimer m_expiryTimer;
    vexel::engine::IntervalTimer m_promptTimer;
};
