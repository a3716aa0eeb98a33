#pragma once
// What the pet list asks of the dialogs that trade, sell, mail, combine,
// house or count pets: the player trade, the stall, the composite box, the
// mail writing dialog, the house pet box, the quest manager and the pet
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
    // --- the player trade ---
    // Shown; its own side locked; the user marked as trading; the pet of an
    // internal index lies on one of its places.
    bool (*tradeShown)() = nullptr;
    bool (*tradeLocked)() = nullptr;
    bool (*userTrading)() = nullptr;
    bool (*tradeHoldsPet)(int32_t index) = nullptr;

    // --- the stall (whether it is shown: GameSeams::stallShown) ---
    // The pet of an index dropped from the offer (a released pet);
    // a pet placed (kind 10, index, stall place, a free place taken when
    // place is not free: false when the stall is full); the pet of a stall
    // place taken back; the price typed into the input box confirmed; the
    // place of the stall's pet cell a widget is (-1: not that cell).
    void (*stallDropPet)(int32_t index) = nullptr;
    bool (*stallPlacePet)(int32_t kind, int32_t index, int32_t place, int32_t freePlace) = nullptr;
    void (*stallRemovePet)(int32_t place) = nullptr;
    void (*stallPriceConfirmed)() = nullptr;
    bool (*stallPetCell)(const vexel::engine::Widget* widget) = nullptr;

    // --- the composite box ---
    // Shown; its mode; a pet put in (index, place 255: the first free);
    // emptied; shows a pet as its result.
    bool (*compositeShown)() = nullptr;
    int32_t (*compositeMode)() = nullptr;
    void (*compositePutPet)(int32_t index, int32_t place) = nullptr;
    void (*compositeReset)() = nullptr;
    void (*compositeSetResultPet)(int32_t index) = nullptr;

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
    // --- the composite box, for the pet operations' answers ---
    // An extracted item's inventory slot shown as the result; a failed
    // operation's empty result.
    void (*compositeSetResultItem)(int32_t slot) = nullptr;
    void (*compositeResultFailed)() = nullptr;
};

PetSeams& petSeams();

}  // namespace game
