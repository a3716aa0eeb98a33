#pragma once
// The test server's round maker: the battle commands the client sent since
// the last round (262 the user's, 269 the pet's) turned into the round's
// report (258), so that a scenario plays battle rounds without writing
// their reports by hand. Every attack with a target (or, without one, on
// the slot the scenario aims it at) does the same damage;
// an escape succeeds or fails as the scenario says; other commands (defend,
// protect, items, skills) are played with no effect.
#include <cstdint>
#include <vector>

namespace testserver {

struct RoundOptions {
    int32_t userSlot = -1;  // the actor of 262 commands (-1: left out)
    int32_t petSlot = -1;   // the actor of 269 commands
    int32_t damage = 10;
    bool escaped = false;
    // The slot an attack without a target hits (the default command, sent
    // when the input time runs out, names none): -1, no effect.
    int32_t aim = -1;
};

// One received command: its message id and its 8 bytes.
struct RoundCommand {
    uint16_t id = 0;
    int8_t target = -1;
    uint8_t kind = 0;
    uint16_t command = 0;
    uint16_t extra = 0;
};

// The command of a received record; false for anything else.
bool readRoundCommand(const uint8_t* record, uint32_t length, RoundCommand& out);

// One stage of a round's report, as the report's records hold it.
struct RoundStage {
    uint8_t sequence = 0;
    uint8_t actor = 0;
    int8_t target = -1;
    uint8_t kind = 0;
    uint16_t id = 0;
    uint16_t outcome = 0;  // bytes 6 and 7: an escape's success
    // Effect records of the stage's first list: slot, code, value 1.
    struct Effect {
        uint8_t slot = 0;
        uint16_t code = 0;
        int32_t value = 0;
    };
    std::vector<Effect> effects;
};

// The report record (258) of the stages, all in list A, from sequence 0.
std::vector<uint8_t> writeRoundReport(const std::vector<RoundStage>& stages);
// The stages the commands make.
std::vector<RoundStage> makeRound(const std::vector<RoundCommand>& commands, const RoundOptions& options);

}  // namespace testserver
