// Another player's string-property record (message 370) from outside: the
// input is the record, copied into a buffer of exactly its size so that a
// read past it is caught; the stored texts stay within their fields.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "game/characters/ClientCharBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static CClientCharPlayer* player = new CClientCharPlayer(0);
    std::unique_ptr<uint8_t[]> record(new uint8_t[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(record.get(), data, size);
    player->setStringProperties(record.get(), static_cast<uint32_t>(size));
    const size_t stored = std::strlen(player->getProperty55()) + std::strlen(player->getProperty56());
    if (stored > 2 * CClientCharPlayer::kPropertyTextMax) __builtin_trap();
    player->setProperty('7', "");
    player->setProperty('8', "");
    return 0;
}
