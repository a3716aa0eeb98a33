#pragma once
// CDlgBank: the character's bank, shown beside the inventory while the
// player deals with a banker. It keeps its own copy of up to 150 items,
// thirty to a page on up to five pages, and a lock flag per slot while a
// request about the slot waits for its answer. The capacity is 30 plus the
// bank slots a VIP buff grants, never more than the 150 records. Requests:
// 334 move inside the bank, 335 deposit, 336 withdraw; the answers 337, 338,
// 339 and 625 are applied here. Main thread only.
#include <array>
#include <cstdint>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/data/Item.h"
#include "game/dialogs/items/AnswerWaits.h"

namespace vexel::netio {
struct NetInfo;
}

class CDlgBank : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgBank)

public:
    static constexpr int32_t kMaxSlots = 150;
    static constexpr int32_t kPageSlots = 30;
    static constexpr int32_t kPageCount = 5;
    static constexpr uint8_t kNoSlot = 255;
    static constexpr uint16_t kMsgMove = 334;
    static constexpr uint16_t kMsgDeposit = 335;
    static constexpr uint16_t kMsgWithdraw = 336;

    CDlgBank();
    ~CDlgBank() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // --- queries ---------------------------------------------------------------
    int32_t getCapacity() const;
    int32_t getPageCount() const;
    int32_t getPageSlotCount(int32_t page) const;
    bool isValidSlot(int32_t slot) const;
    tarrow::Item* getItem(int32_t slot);
    uint8_t slotToCell(int32_t slot) const;
    bool isSlotLocked(int32_t slot) const;
    // page -1: the whole bank.
    uint8_t findEmptySlot(int32_t page) const;
    int32_t getPage() const { return m_nPage; }
    vexel::engine::GUI_cell* getCell() const { return m_pCell.get(); }
    vexel::engine::GUI_checkbox* getPageTab(int32_t i) const {
        return i >= 0 && i < kPageCount ? m_pTabs[size_t(i)].get() : nullptr;
    }

    // --- requests (true when one went out) ---------------------------------------
    bool requestDeposit(int32_t inventorySlot, int32_t bankSlot);
    bool requestWithdraw(int32_t bankSlot, int32_t inventorySlot);
    bool requestMove(int32_t from, int32_t to);

    // --- contents and display ------------------------------------------------------
    // Item records in their network form, one after another.
    void SetBankItemList(const uint8_t* bytes, uint32_t length);
    void showPage(int32_t page);
    void showSlot(int32_t cell);
    void updatePageTabs();
    void setSlotLocked(int32_t slot, bool locked);
    void unlockAll();
    void clearItems();
    void setItemExpiry(int32_t slot, int32_t time);
    // Every wait of the bank ends: the inventory slots it holds and its own
    // locks are released (the bank closed, the world left or entered again).
    void releaseWaits();
    // Once a frame: waits past their time limit end. Once a second while
    // shown (at once when forced): expired items go, and the prompt of a
    // timed item is marked for rebuilding.
    void update(bool force);

    // --- answers -----------------------------------------------------------------------
    void onA2CItemMove(int32_t from, int32_t to);
    void onA2CDeposit(int32_t inventorySlot, int32_t bankSlot);
    void onA2CWithdraw(int32_t bankSlot, int32_t inventorySlot);
    void onA2CAbandon(int32_t slot, uint32_t itemId);
    using NetInfo = vexel::netio::NetInfo;
    // The records 337 and 625 as the network hands them over (-1: short).
    int32_t OnA2CBankMove(NetInfo* connection, const uint8_t* record, uint32_t length);
    int32_t OnA2CBankAbandon(NetInfo* connection, const uint8_t* record, uint32_t length);

private:
    static void send(uint16_t id, uint8_t a, uint8_t b);
    // After slots changed: the crafting window and the disenchant dialog.
    static void materialsChanged(int32_t inventorySlot);

    std::array<tarrow::Item, kMaxSlots> m_items{};
    std::array<uint8_t, kMaxSlots> m_locks{};
    // Per bank slot, the empty inventory slot a withdrawal waits to fill
    // (255: none); it stays locked for the bank until the answer, so that a
    // second withdrawal or a move does not aim at it too.
    std::array<uint8_t, kMaxSlots> m_withdrawTargets;
    void releaseWithdrawTarget(int32_t bankSlot);
    // Per bank slot, the inventory slot whose deposit waits to fill it
    // (255: none); the bank slot stays locked meanwhile, so that a second
    // deposit does not name it too.
    std::array<uint8_t, kMaxSlots> m_depositSources;
    void releaseDeposit(int32_t bankSlot);
    // The requests waiting for their answers, keyed by kind and bank slot.
    enum WaitKind : int32_t { kWaitDeposit = 0x100, kWaitWithdraw = 0x200, kWaitMove = 0x300 };
    AnswerWaits m_waits;
    void endExpiredWaits();
    int32_t m_nPage = 0;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_checkbox>, kPageCount> m_pTabs;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pCell;
    vexel::engine::IntervalTimer m_expiryTimer;
    vexel::engine::IntervalTimer m_promptTimer;
};
