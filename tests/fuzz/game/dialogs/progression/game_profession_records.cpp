// The profession messages through their handler rows: the list (382), one
// profession added (384), the values and recipes the world hands on (404,
// 407, 409, 410), a profession removed (406), and the ids between them,
// which no consumer takes. The first byte picks the message id; the rest
// is the record after its id, in a buffer of exactly its size, so that a
// read past the record is caught. The list never holds more than three
// professions, sorted, each once.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>

#include "game/net/MsgProcedurer.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "kernel/bindings/ScriptEventMgr.h"

namespace {

constexpr uint16_t kProfessionIds[] = {382, 384, 404, 405, 406, 407, 408, 409, 410};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::bindMessageRowsOnce();
    fuzzing::dispatchSelected(data, size, kProfessionIds);
    CDlgProfession* store = CDlgProfession::GetInstance();
    if (store->getCount() < 0 || store->getCount() > CDlgProfession::kMaxProfessions) __builtin_trap();
    for (int32_t i = 1; i < store->getCount(); ++i)
        if (store->at(i - 1).type.get() >= store->at(i).type.get()) __builtin_trap();
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    return 0;
}
