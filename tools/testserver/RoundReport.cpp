/*
 * Builds the byte records of a battle round and replays such records into a running tally of the
 * combatants. The builders nest: a round report appends its stages, and a stage appends its effect
 * and talk records. BattleTally reads the same layout back: sent() picks a battle start or a round
 * report by its id, and both use place() to fill a slot and apply() to change it. The slots and
 * the two counters are its shared state. A battle start clears all of it, so it has to come before
 * the rounds that belong to it.
 */
#include "tools/testserver/RoundReport.h"

#include <algorithm>
#include <cstring>

#include "netio/Wire.h"

namespace testserver {

namespace {

constexpr uint32_t kStageHead = 19;
constexpr uint32_t kEffectBytes = 11;
constexpr uint32_t kTalkBytes = 7;
constexpr uint32_t kCombatantBytes = 28;
constexpr uint32_t kPetBytes = 52;

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The 64-bit input lets callers add or subtract two 32-bit numbers without overflow. The lower
// bound is applied last, so a negative maximum still gives 0.
int32_t clampTo(int64_t value, int32_t maximum) {
    return static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(value, maximum)));
}

}  // namespace

std::vector<uint8_t> buildEffect(const EffectRecord& effect) {
    std::vector<uint8_t> out(kEffectBytes);
    out[0] = effect.slot;
    vexel::netio::putLE16(out.data() + 1, effect.code);
    vexel::netio::putLE32(out.data() + 3, static_cast<uint32_t>(effect.value1));
    vexel::netio::putLE32(out.data() + 7, static_cast<uint32_t>(effect.value2));
    return out;
}

// The counts at 15 to 18 must match the records appended below in number and order, because
// BattleTally::round() finds a record by walking over the ones before it. Each count is one byte,
// so a list may hold at most 255 entries.
std::vector<uint8_t> buildStage(const StageRecord& stage) {
    std::vector<uint8_t> out(kStageHead, 0);
    out[0] = stage.sequence;
    out[1] = stage.actor;
    out[2] = static_cast<uint8_t>(stage.target);
    out[3] = stage.kind;
    vexel::netio::putLE16(out.data() + 4, stage.id);
    out[6] = stage.level;
    out[7] = stage.variant;
    vexel::netio::putLE16(out.data() + 12, static_cast<uint16_t>(stage.mp));
    out[14] = static_cast<uint8_t>(stage.second);
    out[15] = static_cast<uint8_t>(stage.effects1.size());
    out[16] = static_cast<uint8_t>(stage.effects2.size());
    out[17] = static_cast<uint8_t>(stage.summons.size());
    out[18] = static_cast<uint8_t>(stage.talks.size());
    // Summons go first because the reader places them before it applies effects, so an effect can
    // hit a combatant summoned in the same stage.
    for (const auto& summon : stage.summons) append(out, summon);
    for (const EffectRecord& e : stage.effects1) append(out, buildEffect(e));
    for (const EffectRecord& e : stage.effects2) append(out, buildEffect(e));
    for (const TalkRecord& t : stage.talks) {
        uint8_t talk[kTalkBytes] = {t.slot};
        vexel::netio::putLE32(talk + 1, t.group);
        talk[5] = t.id;
        talk[6] = t.moment;
        out.insert(out.end(), talk, talk + kTalkBytes);
    }
    return out;
}

std::vector<uint8_t> buildRoundReport(const RoundReport& report) {
    std::vector<uint8_t> out(7, 0);
    vexel::netio::putLE16(out.data(), kMsgRoundReport);
    out[2] = report.disturbed;
    out[3] = static_cast<uint8_t>(report.endRecords.size());
    out[4] = static_cast<uint8_t>(report.listA.size());
    out[5] = static_cast<uint8_t>(report.listB.size());
    out[6] = report.firstSequence;
    for (const StageRecord& s : report.listA) append(out, buildStage(s));
    for (const StageRecord& s : report.listB) append(out, buildStage(s));
    for (const EffectRecord& e : report.endRecords) append(out, buildEffect(e));
    return out;
}

std::vector<uint8_t> buildCombatant(uint8_t slot, uint32_t key, uint32_t index, uint8_t kind, int32_t hp, int32_t mp,
                                    int32_t hpMax, int32_t mpMax, uint16_t level, uint8_t owner,
                                    const std::string& name) {
    // The kind decides the size here, and a reader derives the size from the kind at byte 9, so
    // the two must agree. For kinds other than 2 the owner and name are dropped.
    std::vector<uint8_t> out(kind == 2 ? kPetBytes : kCombatantBytes, 0);
    out[0] = slot;
    vexel::netio::putLE32(out.data() + 1, key);
    vexel::netio::putLE32(out.data() + 5, index);
    out[9] = kind;
    vexel::netio::putLE16(out.data() + 10, level);
    vexel::netio::putLE32(out.data() + 12, static_cast<uint32_t>(hp));
    vexel::netio::putLE32(out.data() + 16, static_cast<uint32_t>(mp));
    vexel::netio::putLE32(out.data() + 20, static_cast<uint32_t>(hpMax));
    vexel::netio::putLE32(out.data() + 24, static_cast<uint32_t>(mpMax));
    if (kind == 2) {
        out[28] = owner;
        vexel::netio::putLE16(out.data() + 29, 1);
        // At most 20 bytes of the name are copied, to 31..50. Byte 51, the last one, stays zero
        // and ends even a cut name.
        std::memcpy(out.data() + 31, name.data(), std::min<size_t>(name.size(), 20));
    }
    return out;
}

// --- the tally --------------------------------------------------------------------------

void BattleTally::place(const uint8_t* c, uint32_t) {
    if (c[0] >= 30) return;
    Combatant& slot = slots_[c[0]];
    // A fresh Combatant drops the buffs and the dead mark of whoever held the slot before.
    slot = Combatant();
    slot.present = true;
    slot.hp = static_cast<int32_t>(vexel::netio::getLE32(c + 12));
    slot.mp = static_cast<int32_t>(vexel::netio::getLE32(c + 16));
    slot.hpMax = static_cast<int32_t>(vexel::netio::getLE32(c + 20));
    slot.mpMax = static_cast<int32_t>(vexel::netio::getLE32(c + 24));
}

void BattleTally::apply(const uint8_t* e) {
    if (e[0] >= 30) return;
    Combatant& slot = slots_[e[0]];
    if (!slot.present) return;
    const uint16_t code = vexel::netio::getLE16(e + 1);
    const int32_t v1 = static_cast<int32_t>(vexel::netio::getLE32(e + 3));
    const int32_t v2 = static_cast<int32_t>(vexel::netio::getLE32(e + 7));
    switch (code) {
    case 16: case 17: case 26: case 27: case 29:
    case 153: case 154: case 155: case 159: case 160: case 161:
        // With 30 HP and a value of 45 the difference is -15, which clamps to 0. Reaching 0 HP
        // does not set the dead mark; code 150 does.
        slot.hp = clampTo(static_cast<int64_t>(slot.hp) - v1, slot.hpMax);
        break;
    case 18: slot.hp = clampTo(static_cast<int64_t>(slot.hp) + v1, slot.hpMax); break;
    case 19: slot.mp = clampTo(static_cast<int64_t>(slot.mp) + v1, slot.mpMax); break;
    case 21: case 24: slot.buffs[v1] = v2; break;
    case 22: slot.buffs.erase(v1); break;
    case 23:
        slot.dead = false;
        slot.hp = v1;
        slot.mp = v2;
        break;
    case 150:
        slot.dead = true;
        slot.hp = slot.mp = 0;
        slot.buffs.clear();
        break;
    default: break;
    }
}

void BattleTally::start(const uint8_t* record, uint32_t length) {
    *this = BattleTally();
    if (length < 21) return;
    uint32_t at = 21;
    for (uint32_t i = 0; i < record[2]; ++i) {
        // Byte 9 may be read once 28 bytes are known to be there, and the larger pet size is
        // checked after that. As at stays within length, the unsigned subtraction cannot wrap.
        if (length - at < kCombatantBytes) return;
        const uint32_t size = record[at + 9] == 2 ? kPetBytes : kCombatantBytes;
        if (length - at < size) return;
        place(record + at, size);
        at += size;
    }
    for (uint32_t i = 0; i < record[3] && length - at >= kEffectBytes; ++i, at += kEffectBytes) apply(record + at);
}

// A report that breaks off inside its stages keeps the changes made so far, but skips the buff
// count-down and is not counted as a round.
void BattleTally::round(const uint8_t* record, uint32_t length) {
    if (length < 7) return;
    uint32_t at = 7;
    const uint32_t stages = static_cast<uint32_t>(record[4]) + record[5];
    for (uint32_t i = 0; i < stages; ++i) {
        if (length - at < kStageHead) return;
        const uint8_t* s = record + at;
        const uint32_t n1 = s[15], n2 = s[16], ns = s[17], nt = s[18];
        at += kStageHead;
        // The actor pays before the stage's effects apply. With 20 of 20 MP, 8 spent and 5
        // restored, the result is 17; the other way round the gain would be clamped away and leave
        // 12.
        if (s[1] < 30 && slots_[s[1]].present) {
            Combatant& actor = slots_[s[1]];
            const int16_t spent = static_cast<int16_t>(vexel::netio::getLE16(s + 12));
            actor.mp = clampTo(static_cast<int64_t>(actor.mp) - spent, actor.mpMax);
        }
        for (uint32_t k = 0; k < ns; ++k) {
            if (length - at < kCombatantBytes) return;
            const uint32_t size = record[at + 9] == 2 ? kPetBytes : kCombatantBytes;
            if (length - at < size) return;
            place(record + at, size);
            at += size;
        }
        for (uint32_t k = 0; k < n1 + n2; ++k, at += kEffectBytes) {
            if (length - at < kEffectBytes) return;
            apply(record + at);
        }
        // Talk records do not touch the tally and are stepped over. The check that follows keeps
        // length - at from wrapping in the next stage or the end-of-round loop.
        at += nt * kTalkBytes;
        if (at > length) return;
    }
    for (uint32_t i = 0; i < record[3] && length - at >= kEffectBytes; ++i, at += kEffectBytes) apply(record + at);
    for (Combatant& slot : slots_) {
        if (!slot.present || slot.dead) continue;
        for (auto buff = slot.buffs.begin(); buff != slot.buffs.end();) {
            // A buff set with 1 round in this very report drops to 0 and is erased here; one set
            // with 2 survives with 1 left. A buff that starts at 0 fails the first test and stays.
            // erase() returns the next iterator, so only the other branch advances.
            if (buff->second > 0 && --buff->second == 0)
                buff = slot.buffs.erase(buff);
            else
                ++buff;
        }
    }
    ++rounds_;
}

void BattleTally::sent(const uint8_t* record, uint32_t length) {
    if (length < 2) return;
    const uint16_t id = vexel::netio::getLE16(record);
    if (id == kMsgBattleInfo) start(record, length);
    if (id == kMsgRoundReport) round(record, length);
}

void BattleTally::received(const uint8_t* record, uint32_t length) {
    if (length >= 2 && vexel::netio::getLE16(record) == kMsgRoundShown) ++shown_;
}

}  // namespace testserver
