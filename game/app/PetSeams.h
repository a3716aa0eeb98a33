#pragma once
// What the pet list asks of the dialogs that mail, house or count pets:
// the mail writing dialog, the house pet box, the quest manager and the pet
// skill dialog. Those dialogs come with other libraries; each fills its
// slots when it loads. An empty slot answers "not shown", "no place" or
// "refused", so the pet list works with whatever is linked.
#include <cstdint>

namespace vexel::engine {
class Widget;
class QePrompt;
struct GuiQueuedEvent;
}
namespace tarrow {
struct PetData;
}

namespace game {

struct PetSeams {
    // --- the mail writing dialog ---
    // Shown; a pet attached (index, mail place -1: the first free, the
    // last flag as the dialog's own attachItem takes it); a mail place's
    // attachment removed; whether a widget is its pet cell.
    bool (*mailShown)() = nullptr;
    void (*mailAttachPet)(int32_t index, int32_t place, bool flag) = nullptr;
    void (*mailRemoveAttachment)(int32_t place) = nullptr;
    bool (*mailPetCell)(const vexel::engine::Widget* widget) = nullptr;

    // --- the house pet box ---
    // Shown; a pet deposited (index, box slot 255: the first free); a box
    // pet withdrawn (box slot, list position); whether a widget is its box
    // cell or its feeding cell.
    bool (*homeBoxShown)() = nullptr;
    void (*homeDepositPet)(int32_t index, int32_t slot) = nullptr;
    void (*homeWithdrawPet)(int32_t slot, int32_t position) = nullptr;
    bool (*homeBoxCell)(const vexel::engine::Widget* widget) = nullptr;
    bool (*homeFeedCell)(const vexel::engine::Widget* widget) = nullptr;

    // --- the quest manager ---
    // The place of the current task that counts pets of a monster kind
    // (negative: none; it shows its own progress hint), and its completion
    // hint.
    int32_t (*questPetCountHint)(int32_t mobId) = nullptr;
    void (*questCheckCompleteHint)(int32_t place, bool show) = nullptr;

    // --- the pet skill dialog ---
    // Set to a pet (127: none); the pet it shows when it is shown (127:
    // hidden or none).
    void (*petSkillSetPet)(int32_t index) = nullptr;
    int32_t (*petSkillShownPet)() = nullptr;

    // --- what the player trade and the stall ask of the pet list (filled
    // by the pet list) ---
    // The row of its list a widget belongs to (-1: none); its selected pet
    // offered to the player trade (false: refused, with its hint); a drop
    // handed to its drag router (2: handled); every pet lock cleared.
    int32_t (*listRowOf)(const vexel::engine::Widget* widget) = nullptr;
    bool (*offerSelectedToTrade)() = nullptr;
    int32_t (*routePetDrop)(const vexel::engine::GuiQueuedEvent& event) = nullptr;
    void (*unlockAllPets)() = nullptr;
    // The prompts of pets with a price (0: none): an own pet by index, and
    // the record of another player's pet (a stall's or a trade partner's).
    // They come with the pet prompts; an empty slot builds nothing.
    bool (*ownPetPrompt)(int32_t index, uint32_t price, vexel::engine::QePrompt& prompt) = nullptr;
    bool (*otherPetPrompt)(const tarrow::PetData& pet, uint32_t price, vexel::engine::QePrompt& prompt) = nullptr;
};

PetSeams& petSeams();

}  // namespace game
