// The timed actions, stalls and battle records through their handler rows
// with the world's consumers bound: the battle start 256 (then the scene's
// start a second later), the turn 257, the round 258, the leave 259, the
// quit 265 and the fight state 266; item use 308 and 758, skill casts 220,
// 756 and 221, gathering 386, 387 and 391; stalls 489, 491 and 496. The
// first byte picks the message id (its top bit: a battle runs); the rest of
// the input is the record after its id, copied into a buffer of exactly its
// size so that any read past the record is caught. The world has the user
// (key 5) and another player ("Bo", key 21) in view.
#include "FuzzPlayers.h"
#include "FuzzQuiet.h"
#include "FuzzRecords.h"

#include <cstdint>

#include "game/app/GameSeams.h"
#include "game/battle/Battle.h"
#include "game/net/MsgProcedurer.h"

namespace {

using vexel::kernel::rvMPID;

constexpr uint16_t kIds[] = {256, 257, 258, 259, 265, 266, 308, 758, 220, 756, 221, 386, 387, 391, 489, 491, 496};

// The battle's stand-in reads every byte it is handed.
void readAll(const uint8_t* bytes, uint32_t length) {
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
}

class ReadingBattle : public CBattle {
public:
    void Update(float) override {}
    void Clear() override {}
    void OnAttack(const uint8_t* message, uint32_t length) override { readAll(message, length); }
    void OnFightQuit(const uint8_t* data, uint32_t length) override { readAll(data, length); }
    void BattleEnd(const uint8_t* message, uint32_t length, int32_t) override { readAll(message, length); }
};
ReadingBattle g_battle;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        game::net::messageFamily(nullptr);
        return installWorldConsumers() && installBattleConsumers();
    }();
    (void)ready;
    if (size < 1) return 0;
    CGame* world = fuzzing::enterBattleWorld(true);
    CBattle::setCurrent((data[0] & 0x80) != 0 ? &g_battle : nullptr);
    fuzzing::dispatchSelected(data, size, kIds);
    // A battle start runs its scene a second later.
    world->Update(0, 1.1f);
    CBattle::setCurrent(nullptr);
    fuzzing::leaveBattleWorld();
    return 0;
}
