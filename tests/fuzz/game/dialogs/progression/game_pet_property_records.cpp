// The pet dialogs' server records through their handler rows: a pet's
// faith (214), one value (374), several values (586) and the twelve pet
// operation answers (524-535). Two pets stand in the list for every input
// (slots 0 and 19, so that an index one past the list shows). The first
// byte picks the message id; the rest of the input is the record after its
// id, copied into a buffer of exactly its size so that any read past the
// record is caught, and any write outside the twenty slots or the ten
// skill places shows.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "game/net/MsgProcedurer.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/pets/DlgPetRows.h"
#include "kernel/bindings/ScriptEventMgr.h"

namespace {

constexpr uint16_t kPetPropertyIds[] = {214, 374, 586, 524, 525, 526, 527, 528, 529, 530, 531, 532, 533, 534, 535};

// The list of the two pets, each with three skills.
std::vector<uint8_t> petPropertyPair() {
    std::vector<uint8_t> list = {195, 0, 2};
    for (uint8_t slot : {uint8_t(0), uint8_t(19)}) {
        tarrow::PetData pet{};
        pet.petId = 100u + slot;
        pet._cPos = slot;
        pet._nMobID = 1;
        pet._cLevel = 5;
        pet._cSkillMax = 4;
        for (int n = 0; n < 3; ++n) {
            pet.skillIds[n] = uint16_t(n + 1);
            pet.skillLevels[n] = 1;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(&pet);
        list.insert(list.end(), bytes, bytes + sizeof pet);
    }
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const std::vector<uint8_t> list = petPropertyPair();
    fuzzing::bindMessageRowsOnce();
    CDlgPet* pets = CDlgPet::GetInstance();
    // The list names its slots only; pets another input or target left in
    // the others go first, as a new login clears them.
    pets->reset();
    pets->OnA2CPetList(list.data(), uint32_t(list.size()));
    fuzzing::dispatchSelected(data, size, kPetPropertyIds);
    // The slots in between stay empty, the names within their fields.
    for (int32_t i = 1; i < CDlgPet::kSlots - 1; ++i)
        if (pets->getPetDataPtr(i) != nullptr) __builtin_trap();
    for (int32_t i : {0, 19}) {
        const tarrow::PetData* pet = pets->getPetDataPtr(i);
        if (pet != nullptr && pet->name[CDlgPet::kNameBytes - 1] != '\0') __builtin_trap();
    }
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    return 0;
}
