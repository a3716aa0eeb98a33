#pragma once
// What the house model tells the dialogs that show the house and the pets:
// the home item box, the crafting and disenchant dialogs, the pet list and
// the house pet box. Each call reaches the dialog itself; one that is not
// made yet is left alone (it reads the house when it is made).
#include <cstdint>

namespace tarrow {
struct PetData;
}

namespace game::housing {

struct HomeListener {
    // --- the home item box ---
    // Turned to a page and redrawn whole; one box slot redrawn when it lies
    // on the page shown; shown.
    void itemBoxShowPage(int32_t page) const;
    void itemBoxRefreshSlot(int32_t slot) const;
    void itemBoxShow() const;
    // The answer to a deposit, a withdrawal or a move of the box arrived
    // (whatever it says): the request's wait ends with what it held.
    void itemBoxDepositAnswered(int32_t inventorySlot, int32_t boxSlot) const;
    void itemBoxWithdrawAnswered(int32_t boxSlot) const;
    void itemBoxMoveAnswered(int32_t from, int32_t to) const;

    // --- the dialogs that use inventory items as materials ---
    // Told that inventory slots changed (255: none), each only when shown.
    void craftingItemsChanged() const;
    void disenchantSlotsChanged(uint8_t first, uint8_t second) const;

    // --- the pet list ---
    // The record of a slot 0..19; false for an empty or invalid slot.
    bool petListRecord(int32_t index, tarrow::PetData& out) const;
    // The pet of a slot goes (into the house).
    void petListRemove(int32_t index) const;
    // A pet comes back from the house into a slot: the record written and
    // its script data computed; then the slot redrawn, its data computed
    // again and the list shown.
    void petListWrite(int32_t index, const tarrow::PetData& record) const;
    void petListShowSlot(int32_t index) const;

    // --- the house pet box ---
    // Redrawn whole (and shown when show), one box slot redrawn, the energy
    // redrawn, the feeding timers started again.
    void petBoxRefresh(bool show) const;
    void petBoxRefreshSlot(int32_t slot) const;
    void petBoxRefreshEnergy() const;
    void petBoxRestartFeedTimer() const;
};

const HomeListener& homeListener();

}  // namespace game::housing
