// The pet list's server records through their handler rows: the pet list
// (195), a pet added (196), released (198), made the battle pet (200), a
// skill learned (212) and the house's hold released (922). The first byte
// picks the message id; the rest of the input is the record after its id,
// copied into a buffer of exactly its size so that any read past the
// record is caught, and any write outside the twenty slots shows.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>

#include "game/net/MsgProcedurer.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/pets/DlgPetRows.h"
#include "kernel/bindings/ScriptEventMgr.h"

namespace {

constexpr uint16_t kIds[] = {195, 196, 198, 200, 212, 922};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::bindMessageRowsOnce();
    fuzzing::dispatchSelected(data, size, kIds);
    // The names and indexes a record left stay within their fields.
    CDlgPet* pets = CDlgPet::GetInstance();
    for (int32_t i = 0; i < CDlgPet::kSlots; ++i)
        if (const tarrow::PetData* pet = pets->getPetDataPtr(i))
            if (pet->name[CDlgPet::kNameBytes - 1] != '\0') __builtin_trap();
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    return 0;
}
