/*
 * Turns decoded round commands into the bytes of a round report. A raw record is decoded first,
 * the commands then become stages in the order given, and the stages are finally laid out as one
 * message. The three steps share no state and work only on their arguments.
 */
#include "tools/testserver/RoundMaker.h"

#include "netio/Wire.h"

namespace testserver {

namespace {

constexpr uint16_t kReport = 258;
constexpr uint16_t kUserCommand = 262;
constexpr uint16_t kPetCommand = 269;
constexpr uint32_t kCommandBytes = 8;
constexpr uint32_t kStageHead = 19;
constexpr uint32_t kEffectBytes = 11;
constexpr uint16_t kDamage = 16;
constexpr uint8_t kBasic = 1;
constexpr uint16_t kAttack = 1;
constexpr uint16_t kEscape = 7;

}  // namespace

// Bytes past the eighth are ignored, and out is left untouched when false is returned. The target
// is read as signed, so 0xFF becomes -1, which makeRound takes as no target.
bool readRoundCommand(const uint8_t* record, uint32_t length, RoundCommand& out) {
    if (record == nullptr || length < kCommandBytes) return false;
    const uint16_t id = vexel::netio::getLE16(record);
    if (id != kUserCommand && id != kPetCommand) return false;
    out.id = id;
    out.target = static_cast<int8_t>(record[2]);
    out.kind = record[3];
    out.command = vexel::netio::getLE16(record + 4);
    out.extra = vexel::netio::getLE16(record + 6);
    return true;
}

std::vector<RoundStage> makeRound(const std::vector<RoundCommand>& commands, const RoundOptions& options) {
    std::vector<RoundStage> stages;
    uint8_t sequence = 1;
    for (const RoundCommand& c : commands) {
        const int32_t actor = c.id == kUserCommand ? options.userSlot : options.petSlot;
        // Skipping before the sequence number is taken keeps the stages numbered without gaps.
        if (actor < 0) continue;
        RoundStage stage;
        stage.sequence = sequence++;
        stage.actor = static_cast<uint8_t>(actor);
        // Only a basic attack without a target is redirected to options.aim; other commands keep
        // theirs, even when negative.
        const bool aimed = c.kind == kBasic && c.command == kAttack && c.target < 0 && options.aim >= 0;
        stage.target = aimed ? static_cast<int8_t>(options.aim) : c.target;
        stage.kind = c.kind;
        stage.id = c.command;
        if (c.kind == kBasic && c.command == kEscape) stage.outcome = options.escaped ? 1 : 0;
        // Tests the stage's target, not the command's, so a redirected attack also gets its
        // effect.
        if (c.kind == kBasic && c.command == kAttack && stage.target >= 0)
            stage.effects.push_back({static_cast<uint8_t>(stage.target), kDamage, options.damage});
        stages.push_back(stage);
    }
    return stages;
}

std::vector<uint8_t> writeRoundReport(const std::vector<RoundStage>& stages) {
    // Bytes not set below stay zero; with no stages these 7 bytes are the whole report.
    std::vector<uint8_t> out(7, 0);
    vexel::netio::putLE16(out.data(), kReport);
    out[4] = static_cast<uint8_t>(stages.size());  // list A
    for (const RoundStage& s : stages) {
        uint8_t head[kStageHead] = {};
        head[0] = s.sequence;
        head[1] = s.actor;
        head[2] = static_cast<uint8_t>(s.target);
        head[3] = s.kind;
        vexel::netio::putLE16(head + 4, s.id);
        vexel::netio::putLE16(head + 6, s.outcome);
        head[14] = 0xFF;  // no second slot
        head[15] = static_cast<uint8_t>(s.effects.size());
        // Effects directly follow their own head, so one stage with one effect gives 7 + 19 + 11 =
        // 37 bytes.
        out.insert(out.end(), head, head + kStageHead);
        for (const RoundStage::Effect& e : s.effects) {
            uint8_t effect[kEffectBytes] = {};
            effect[0] = e.slot;
            vexel::netio::putLE16(effect + 1, e.code);
            vexel::netio::putLE32(effect + 3, static_cast<uint32_t>(e.value));
            out.insert(out.end(), effect, effect + kEffectBytes);
        }
    }
    return out;
}

}  // namespace testserver
