// The own character's script buffer list (message 816) from the server:
// any bytes are taken whole or refused, and never reach past the message or
// the 60 entries.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/characters/ClientCharBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    // The message on the heap at its exact size, so a read past it shows.
    std::vector<uint8_t> message(data, data + size);
    CClientCharUser user(0);
    const int32_t result =
        user.OnA2CLuaBufferList(nullptr, message.empty() ? nullptr : message.data(), static_cast<uint32_t>(size));
    uint32_t counted = 0;
    for (int32_t id = 0; id < CClientCharBase::kLuaBuffers; ++id)
        if (user.getLuaBuffer(id)._nID != 0) ++counted;
    if (counted != user.getLuaBufferCount()) __builtin_trap();
    if (user.isEvil() != user.hasLuaBufferType(9)) __builtin_trap();
    return result == 0 || result == -1 ? 0 : 1;
}
