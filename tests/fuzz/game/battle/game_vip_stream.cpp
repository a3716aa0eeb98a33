// The VIP message (584) from the server through the buff list: any bytes
// are read only within the message, every entry keeps its type, and the
// shown list holds at most 37 of the list's own entries. The same bytes as
// a stored stream go through the time conversion there and back unchanged.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/battle/buffs/DlgBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    // The message on the heap at its exact size, so a read past it shows.
    std::vector<uint8_t> message(data, data + size);
    DlgBuffer buffs;
    const int32_t result = buffs.onVipData(message.empty() ? nullptr : message.data(), uint32_t(size));
    if (result != 0 && result != -1) __builtin_trap();
    if (buffs.shownList().size() > size_t(DlgBuffer::kCells)) __builtin_trap();
    for (BuffData* effect : buffs.shownList()) {
        bool own = false;
        for (uint32_t type = 0; type < uint32_t(DlgBuffer::kCells); ++type) own |= effect == buffs.getVIPData(type);
        if (!own) __builtin_trap();
    }
    for (uint32_t type = 0; type < uint32_t(DlgBuffer::kCells); ++type)
        if (buffs.getVIPData(type)->m_nType != int32_t(type)) __builtin_trap();
    buffs.checkBuffs(true);

    std::vector<uint8_t> stored(data, data + size);
    tarrow::VIPData::toDB(stored.empty() ? nullptr : stored.data(), uint32_t(size));
    tarrow::VIPData::fromDB(stored.empty() ? nullptr : stored.data(), uint32_t(size));
    if (stored != std::vector<uint8_t>(data, data + size)) __builtin_trap();
    return 0;
}
