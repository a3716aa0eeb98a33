/*
 * Defines how each VIP type is laid out in the byte stream and what its two values mean once
 * stored. The stream is a run of one type byte followed by 4 or 8 bytes of little-endian values,
 * and getBuffBehavior gives the size needed to step from one entry to the next. Stored entries
 * then decide from their type whether they are active and which text describes them. The type
 * ranges in getBuffBehavior, isValid and fillPrompt must be kept in step.
 */
#include "game/battle/buffs/VIPData.h"

#include "game/data/GameClock.h"
#include "game/data/TextUtils.h"
#include "kernel/runtime/Log.h"
#include "netio/Wire.h"

using vexel::engine::QePrompt;
using vexel::kernel::logError;

namespace tarrow {

bool VIPData::getBuffBehavior(int32_t type, int32_t& mask, int32_t& size) {
    // Both outputs stay -1 for a type out of range, so callers must test the result before
    // stepping by size.
    mask = -1;
    size = -1;
    if (type < 0 || type >= kTypeCount) {
        logError("[VIPData::getBuffBehavior]nBuffType=%d 不合法,很可能是VIP数据格式不匹配.\r\n", type);
        return false;
    }
    // The order of the tests matters: 36 has to be caught here, or the later type >= 15 would give
    // it 8 bytes instead of 4.
    if (type <= 1 || type == 36) {
        mask = 8;
        size = 4;
    } else if (type <= 7 || type >= 15) {
        mask = 10;
        size = 8;
    } else if (type == 8) {
        mask = 24;
        size = 8;
    } else if (type <= 12) {
        mask = 0;
        size = 4;
    } else {  // 13, 14
        mask = 8;
        size = 8;
    }
    return true;
}

namespace {

// The walk of toDB and fromDB: sign +1 adds now, -1 subtracts it.
void convertTimes(uint8_t* stream, uint32_t length, int32_t sign, const char* caller) {
    if (stream == nullptr) return;
    const uint32_t now = GameClock::now();
    uint32_t at = 0;
    while (at < length) {
        const uint8_t type = stream[at++];
        int32_t mask = 0, size = 0;
        if (!VIPData::getBuffBehavior(type, mask, size)) return;
        // Must come before the shifts, which write into the caller's buffer. Entries already
        // converted stay converted when a later one is cut short.
        if (uint64_t(at) + uint32_t(size) > length) {
            logError("[%s]VIP数据格式不匹配.\r\n", caller);
            return;
        }
        auto shift = [&](uint8_t* value) {
            // For sign -1 the cast gives the largest 32-bit value, and the wrapping product and
            // sum subtract now. With now at 1000, toDB turns 600 into 1600, and fromDB at that
            // same time turns it back into 600.
            vexel::netio::putLE32(value, vexel::netio::getLE32(value) + uint32_t(sign) * now);
        };
        // The first-value bit is tested first, so an entry that has it never gets its second value
        // shifted.
        if ((mask & VIPData::kFirstTimeBit) != 0) {
            shift(stream + at);
        } else if ((mask & VIPData::kBothAreDurations) != 0) {
            if (size == 8) {
                shift(stream + at);
                shift(stream + at + 4);
            } else {
                logError("[%s]VIPBEHAVIOR_DOUBLE_TIME len is not sizeof(Uint64)", caller);
            }
        }
        at += uint32_t(size);
    }
}

}  // namespace

void VIPData::toDB(uint8_t* stream, uint32_t length) { convertTimes(stream, length, 1, "VIPData::toDB"); }

void VIPData::fromDB(uint8_t* stream, uint32_t length) { convertTimes(stream, length, -1, "VIPData::fromDB"); }

}  // namespace tarrow

// --- one type's entry ----------------------------------------------------------------------

namespace {

// The prompt key of each type; null for the types that show nothing.
const char* const kPromptKeys[tarrow::VIPData::kTypeCount] = {
    "STRING_BUFFERDESC_HP",
    "STRING_BUFFERDESC_MP",
    "STRING_BUFFERDESC_DOUBLEEXPA",
    "STRING_BUFFERDESC_DOUBLEEXPB",
    "STRING_BUFFERDESC_DOUBLEEXPC",
    "STRING_BUFFERDESC_DOUBLEITEMA",
    "STRING_BUFFERDESC_DOUBLEITEMB",
    "STRING_BUFFERDESC_DOUBLEITEMC",
    nullptr,  // 8 has two keys of its own
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "BUFFER_DESC_BATTLE_PET_HP_MP_BUFFER",
    "BUFFER_DESC_NOT_TO_DIE",
    "BUFFER_DESC_EXTRA_PET_EXP_A",
    "BUFFER_DESC_EXTRA_PET_EXP_B",
    "BUFFER_DESC_EXTRA_PET_EXP_C",
    "BUFFER_DESC_MEET_ENEMY_RATE",
    "BUFFER_DESC_FISHING_EFFICIENCY",
    "BUFFER_DESC_HERBALISM_EFFICIENCY",
    "BUFFER_DESC_MINING_EFFICIENCY",
    "BUFFER_DESC_COOKING_EFFICIENCY",
    "BUFFER_DESC_BLACKSMITHING_EFFICIENCY",
    "BUFFER_DESC_TAILORING_EFFICIENCY",
    "BUFFER_DESC_EXTRA_EQUIP_EFFECT",
    "BUFFER_DESC_EXTRA_POINT",
    nullptr,
    "BUFFER_DESC_EXTRA_STRENGTH",
    "BUFFER_DESC_EXTRA_VITALITY",
    "BUFFER_DESC_EXTRA_AGILITY",
    "BUFFER_DESC_EXTRA_INTELLECT",
    "BUFFER_DESC_EXTRA_HP_LIMIT",
    "BUFFER_DESC_EXTRA_MP_LIMIT",
    "BUFFER_DESC_EXTRA_CRITICAL_HIT_RATE",
    "BUFFER_DESC_EXTRA_VELOCITY",
    "STRING_BUFFERDESC_MP_GATHER",
};

}  // namespace

// Not a pure query: for types 2 to 7 and the bonus types, an entry found inactive also loses its
// second value.
bool VIPDataClient::isValid(uint8_t& vipType) {
    const uint32_t now = GameClock::now();
    const int32_t t = m_nType;
    // The first value is a plain amount for these types, so the clock plays no part and they last
    // until it reaches 0.
    if (t == 0 || t == 1 || t == 36 || t == 14) return m_dwValue1 != 0;
    if (t >= 2 && t <= 7) {
        // The end second still counts as active. The test for 0 rejects a cleared entry whatever
        // the clock says.
        const bool active = m_dwValue1 != 0 && now <= m_dwValue1;
        if (!active) m_dwValue2 = 0;
        return active;
    }
    // Two independent end times; the effect lasts until the later one has passed.
    if (t == 8) return now <= m_dwValue1 || now <= m_dwValue2;
    if (t == 13) return m_dwValue1 != 0 || m_dwValue2 != 0;
    if (t >= 15 && t <= 17) return now <= m_dwValue1 && m_dwValue2 != 0;
    // Here a second value of 1 is the one that counts as no effect, where the neighbouring ranges
    // use 0.
    if (t >= 18 && t <= 24) return now <= m_dwValue1 && m_dwValue2 != 1;
    if (t == 25 || t == 26 || (t >= 28 && t <= 35)) {
        // Written before the entry is known to be active, because checkBuffs needs the type of an
        // expired effect to clear its equipment bonus.
        vipType = uint8_t(t);
        const bool active = now <= m_dwValue1 && m_dwValue2 != 0;
        if (!active) m_dwValue2 = 0;
        return active;
    }
    return false;  // 9 to 12 and 27 never show
}

bool VIPDataClient::fillPrompt(QePrompt& prompt) {
    const uint32_t now = GameClock::now();
    const int32_t t = m_nType;
    if (t < 0 || t >= kTypeCount) return false;
    if (t == 8) {
        // Each line is added only while its own end lies ahead, which also keeps the unsigned
        // difference from wrapping.
        if (m_dwValue1 > now)
            addPromptLineM(prompt, "STRING_BUFFERDESC_PK_ATTACKER", formatDuration(m_dwValue1 - now));
        if (m_dwValue2 > now)
            addPromptLineM(prompt, "STRING_BUFFERDESC_PK_DEFENDER", formatDuration(m_dwValue2 - now));
        return true;
    }
    const char* key = kPromptKeys[t];
    if (key == nullptr) return false;
    // Meaningful only where the first value is an end time. The branches for types 0, 1, 13, 14
    // and 36 do not use it.
    const std::string remaining = formatDuration(m_dwValue1 - now);
    const int32_t first = int32_t(m_dwValue1), second = int32_t(m_dwValue2);
    // The arguments must match the text's conversions in number and order. Types 19 to 25 show the
    // second value times 100, so a stored 2 appears as 200; type 18 and those from 26 up, except
    // 36, show it unchanged.
    if (t <= 1 || t == 14 || t == 36)
        addPromptLineM(prompt, key, first);
    else if (t == 13)
        addPromptLineM(prompt, key, first, second);
    else if ((t >= 19 && t <= 25))
        addPromptLineM(prompt, key, second * 100, remaining);
    else
        addPromptLineM(prompt, key, second, remaining);
    return true;
}
