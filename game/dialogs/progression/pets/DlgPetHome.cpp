// The pet list's part of the house model's listener: a pet going into the
// house's pet box leaves its slot, one coming back is written into its slot
// with its script data, redrawn, and the list shown. Filled when the
// library loads.
#include "game/dialogs/items/housing/HomeListener.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/pets/DlgPetSeams.h"

namespace {

CDlgPet* petList() { return CDlgPet::GetInstance(); }

}  // namespace

void installPetHomeListener() {
    game::housing::HomeListener& listener = game::housing::homeListener();
    listener.petListRecord = [](int32_t index, tarrow::PetData& out) {
        if (index < 0 || index >= 20) return false;
        CDlgPet::ClientPetData* slot = petList()->getPet(index);
        if (slot == nullptr || slot->empty()) return false;
        out = slot->petData;
        return true;
    };
    listener.petListRemove = [](int32_t index) { petList()->removePet(index); };
    listener.petListWrite = [](int32_t index, const tarrow::PetData& record) {
        petList()->writePet(index, record);
        petList()->calPetExtData(index);
    };
    listener.petListShowSlot = [](int32_t index) {
        CDlgPet* pets = petList();
        pets->refreshList(pets->getListTop());
        pets->refreshPet(index, true);
        pets->calPetExtData(index);
        pets->Show(true, true);
    };
}

namespace {
const bool g_petHomeInstalled = (installPetHomeListener(), true);
}  // namespace
