#pragma once
// VIP effects: the server's 37 kinds (VIP buff types 0 to 36), their
// behaviour table (how many value bytes a type carries in a VIP stream and
// which values are durations), the conversion of a stored stream between
// relative and absolute game-clock times, and the buff list's entry of one
// type. Main thread only.
#include <cstdint>

#include "game/battle/buffs/BuffData.h"

namespace tarrow {

struct VIPData {
    // Behaviour mask bits: the first value arrives as a duration (2 or 4),
    // both values are durations (16).
    static constexpr int32_t kFirstIsDuration = 6;
    static constexpr int32_t kFirstTimeBit = 4;
    static constexpr int32_t kBothAreDurations = 16;
    static constexpr int32_t kTypeCount = 37;

    // The mask and the value size of a type; false (both -1, logged) for a
    // type outside 0 to 36.
    static bool getBuffBehavior(int32_t type, int32_t& mask, int32_t& size);
    // A stored stream's times made absolute (toDB adds the game clock's
    // now) or relative again (fromDB subtracts it), in place. Stops at an
    // unknown type; an entry that runs past the length is left alone and
    // logged.
    static void toDB(uint8_t* stream, uint32_t length);
    static void fromDB(uint8_t* stream, uint32_t length);

    uint32_t m_dwValue1 = 0;  // an amount, a count or an end time, by type
    uint32_t m_dwValue2 = 0;  // a rate, a second amount or a second end time
};

}  // namespace tarrow

// One VIP type's entry of the buff list.
class VIPDataClient : public BuffData, public tarrow::VIPData {
public:
    VIPDataClient() = default;

    bool isValid(uint8_t& vipType) override;
    bool fillPrompt(vexel::engine::QePrompt& prompt) override;
    uint16_t getIcon() const override { return m_wIcon; }

    // Both values 0 and the base field -1.
    void clearValues() {
        m_dwValue1 = m_dwValue2 = 0;
        m_nBase = -1;
    }

    uint16_t m_wIcon = 0;
    int32_t m_nType = 0;
};
