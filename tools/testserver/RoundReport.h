#pragma once
// The round report of a battle (258) as the test server writes it, and the
// server's own tally of the combatants' HP, MP and buffs from everything
// it sent: the battle's start (256) and its round reports. A test compares
// the tally with what the client shows once a round is played.
//
// Report: u16 258, u8 disturbed, u8 c end-of-round records, u8 a stages of
// list A, u8 b stages of list B, u8 first sequence to play; the a + b
// stage records; the c end-of-round effect records.
// Stage record: u8 sequence, u8 actor, i8 target, u8 kind (1 command,
// 2 item, 3 skill), u16 action id, u8 skill level, u8 effect variant
// (bytes 6 and 7 are also one signed value: an escape's success, a pet's
// index), 4 bytes unused, i16 MP spent, i8 second slot, u8 n1, u8 n2,
// u8 ns, u8 nt; then ns combatant records (28 bytes, 52 for a pet), n1
// and n2 effect records, nt talk records.
// Effect record (11 bytes): u8 slot, u16 code, i32 value 1, i32 value 2.
// Talk record (7 bytes): u8 slot, u32 talk group, u8 talk id, u8 moment.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testserver {

struct EffectRecord {
    uint8_t slot = 0;
    uint16_t code = 0;
    int32_t value1 = 0;
    int32_t value2 = 0;
};

struct TalkRecord {
    uint8_t slot = 0;
    uint32_t group = 0;
    uint8_t id = 0;
    uint8_t moment = 0;
};

struct StageRecord {
    uint8_t sequence = 0;
    uint8_t actor = 0;
    int8_t target = -1;
    uint8_t kind = 1;
    uint16_t id = 0;
    uint8_t level = 0;
    uint8_t variant = 0;
    int16_t mp = 0;
    int8_t second = -1;
    std::vector<std::vector<uint8_t>> summons;  // whole combatant records
    std::vector<EffectRecord> effects1;
    std::vector<EffectRecord> effects2;  // the counter-strike's
    std::vector<TalkRecord> talks;
};

struct RoundReport {
    uint8_t disturbed = 0;
    uint8_t firstSequence = 0;
    std::vector<StageRecord> listA;
    std::vector<StageRecord> listB;
    std::vector<EffectRecord> endRecords;
};

constexpr uint16_t kMsgBattleInfo = 256;
constexpr uint16_t kMsgRoundReport = 258;
constexpr uint16_t kMsgRoundShown = 264;

std::vector<uint8_t> buildEffect(const EffectRecord& effect);
std::vector<uint8_t> buildStage(const StageRecord& stage);
std::vector<uint8_t> buildRoundReport(const RoundReport& report);
// A combatant record (28 bytes; 52 for a pet with its owner slot, quality
// and name).
std::vector<uint8_t> buildCombatant(uint8_t slot, uint32_t key, uint32_t index, uint8_t kind, int32_t hp, int32_t mp,
                                    int32_t hpMax, int32_t mpMax, uint16_t level = 1, uint8_t owner = 0,
                                    const std::string& name = std::string());

// What the server sent a combatant, as the client must show it after a
// played round: HP and MP within 0..maximum, buffs by id with their rounds
// left (counted down at each round's end, those of 0 rounds never; dead
// combatants' not), nothing for the dead.
class BattleTally {
public:
    struct Combatant {
        bool present = false;
        bool dead = false;
        int32_t hp = 0, mp = 0, hpMax = 0, mpMax = 0;
        std::map<int32_t, int32_t> buffs;  // buff id -> rounds left
    };

    // The battle's start record (256): its combatants and initial records.
    void start(const uint8_t* record, uint32_t length);
    // A round report: every stage's MP, summons and both effect lists, the
    // end-of-round records, then the buff count-down.
    void round(const uint8_t* record, uint32_t length);
    // A record the server sends or receives on a game role.
    void sent(const uint8_t* record, uint32_t length);
    void received(const uint8_t* record, uint32_t length);
    const Combatant& at(int32_t slot) const { return slots_[slot < 0 || slot >= 30 ? 0 : slot]; }
    uint32_t rounds() const { return rounds_; }
    // Requests 264 received.
    uint32_t roundsShown() const { return shown_; }

private:
    void apply(const uint8_t* effect);
    void place(const uint8_t* combatant, uint32_t size);
    Combatant slots_[30];
    uint32_t rounds_ = 0;
    uint32_t shown_ = 0;
};

}  // namespace testserver
