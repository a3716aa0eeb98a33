// The skill page's server records through their handler rows: the learned
// skills (216) and a skill learned or raised (376). The first byte picks
// the message id; the rest of the input is the record after its id, copied
// into a buffer of exactly its size so that any read past the record is
// caught.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>

#include "game/net/MsgProcedurer.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "kernel/bindings/ScriptEventMgr.h"

namespace {

constexpr uint16_t kIds[] = {216, 376};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::bindMessageRowsOnce();
    fuzzing::dispatchSelected(data, size, kIds);
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    return 0;
}
