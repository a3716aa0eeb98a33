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



};

PetSeams& petSeams();

}  // namespace game
