#pragma once
// What the pet list asks of the dialogs that mail, house or count pets:
// the mail writing dialog, the house pet box, the quest manager and the pet
// What the pet list asks of the dialogs that trade, sell, combine,
// house pet box, the quest manager and the pet skill dialog. Those dialogs come with other libraries; each fills its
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


};

PetSeams& petSeams();

}  // namespace game
