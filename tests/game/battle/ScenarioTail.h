#pragma once
// Bytes written as the test server's scenario text wants a record's tail:
// every byte as a "\xNN" escape; and the combatant record of a battle's
// start that the battle tests put in such tails.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/battle/BattleCharState.h"
#include "netio/Wire.h"

namespace ferro::test {

// A combatant record of the battle's start: 28 bytes (slot, id, kind,
// level 10, HP 50 of 100, MP 20 of 50), 52 for a pet with its owner's slot
// at 28.
inline std::string combatantRecord(uint8_t slot, uint32_t key, uint8_t kind, uint32_t index = 0, uint8_t owner = 0) {
    std::string r(kind == BATTLECHAR_PET ? 52 : 28, '\0');
    auto* p = reinterpret_cast<uint8_t*>(r.data());
    p[0] = slot;
    vexel::netio::putLE32(p + 1, key);
    vexel::netio::putLE32(p + 5, index);
    p[9] = kind;
    vexel::netio::putLE16(p + 10, 10);
    vexel::netio::putLE32(p + 12, 50);
    vexel::netio::putLE32(p + 16, 20);
    vexel::netio::putLE32(p + 20, 100);
    vexel::netio::putLE32(p + 24, 50);
    if (kind == BATTLECHAR_PET) p[28] = owner;
    return r;
}

inline std::string scenarioTail(const uint8_t* bytes, size_t count) {
    std::string out;
    char hex[8];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, "\\x%02x", bytes[i]);
        out += hex;
    }
    return out;
}

inline std::string scenarioTail(const std::string& bytes) {
    return scenarioTail(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

inline std::string scenarioTail(const std::vector<uint8_t>& bytes, size_t from = 0) {
    return from < bytes.size() ? scenarioTail(bytes.data() + from, bytes.size() - from) : std::string();
}

}  // namespace ferro::test
