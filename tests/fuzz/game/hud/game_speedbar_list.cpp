// The speed bar's list (message 236) from outside, through its message
// slot (the main bar, made on first use): the input is the record after its id, copied into a buffer of
// exactly its size so that a read past it is caught; no entry lands
// outside the table, and a refused record leaves the table as it was.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/gui/dlg/DlgMgr.h"
#include "game/app/GameTables.h"
#include "game/hud/DlgSpeedBar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const size_t length = size + 2;
    std::unique_ptr<uint8_t[]> record(new uint8_t[length]);
    record[0] = 236 & 0xFF;
    record[1] = 236 >> 8;
    if (size > 0) std::memcpy(record.get() + 2, data, size);
    ActionBarInfo before[CDlgSpeedBar::kEntries];
    std::memcpy(static_cast<void*>(before), CDlgSpeedBar::table(), sizeof before);
    const game::MsgConsumer& slot = game::gameTables().msgConsumers[236];
    uint32_t header = static_cast<uint32_t>(length);
    const int32_t result = slot.operation(slot.getter(), nullptr, record.get(), &header);
    if (result != 0 && std::memcmp(before, CDlgSpeedBar::table(), sizeof before) != 0) __builtin_trap();
    for (int32_t i = 0; i < CDlgSpeedBar::kEntries; ++i) {
        const ActionBarInfo& e = CDlgSpeedBar::table()[i];
        if (!e.isEmpty() && e._cPos != i) __builtin_trap();
    }
    // Each input starts without bars.
    vexel::engine::CDlgMgr::getInstance()->destroyAll();
    return 0;
}
