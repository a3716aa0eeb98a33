#pragma once
// What the house model tells the dialogs that show the house and the pets,
// which come with libraries built after this one: the home item box, the
// crafting and disenchant dialogs, the pet list and the house pet box. Each
// library fills its part when it loads; an empty entry is skipped, so the
// model runs (and its records stay right) with whatever is linked.
#include <cstdint>

namespace tarrow {
struct PetData;
}

namespace game::housing {

struct HomeListener {
    // --- the home item box ---
    // Turned to a page and redrawn whole; one box slot redrawn when it lies
    // on the page shown; shown.
    void (*itemBoxShowPage)(int32_t page) = nullptr;
    void (*itemBoxRefreshSlot)(int32_t slot) = nullptr;
    void (*itemBoxShow)() = nullptr;

    // --- the dialogs that use inventory items as materials ---
    // Told that inventory slots changed (255: none), each only when shown.
    void (*craftingItemsChanged)() = nullptr;
    void (*disenchantSlotsChanged)(uint8_t first, uint8_t second) = nullptr;

    // --- the pet list ---
    // The record of a slot 0..19; false for an empty or invalid slot.
    bool (*petListRecord)(int32_t index, tarrow::PetData& out) = nullptr;
    // The pet of a slot goes (into the house).
    void (*petListRemove)(int32_t index) = nullptr;
    // A pet comes back from the house into a slot: the record written and
    // its script data computed; then the slot redrawn, its data computed
    // again and the list shown.
    void (*petListWrite)(int32_t index, const tarrow::PetData& record) = nullptr;
    void (*petListShowSlot)(int32_t index) = nullptr;

    // --- the house pet box ---
    // Redrawn whole (and shown when show), one box slot redrawn, the energy
    // redrawn, the feeding timers started again.
    void (*petBoxRefresh)(bool show) = nullptr;
    void (*petBoxRefreshSlot)(int32_t slot) = nullptr;
    void (*petBoxRefreshEnergy)() = nullptr;
    void (*petBoxRestartFeedTimer)() = nullptr;
};

HomeListener& homeListener();

}  // namespace game::housing
