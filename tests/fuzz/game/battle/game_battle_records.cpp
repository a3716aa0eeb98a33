// The timed actions, stalls and battle records through their handler rows
// with the world's consumers bound: the battle start 256 (then the scene's
// start a second later), the turn 257, the round 258, the leave 259, the
// quit 265 and the fight state 266; item use 308 and 758, skill casts 220,
// 756 and 221, gathering 386, 387 and 391; stalls 489, 491 and 496. The
// first byte picks the message id; with its top bit the real battle runs
// first (the user, "Bo" and a monster). The rest of the input is the record
// after its id, copied into a buffer of exactly its size so that any read
// past the record is caught. The world has the user (key 5) and another
// player ("Bo", key 21) in view.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzPlayers.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>
#include <vector>

#include "engine/scene/files/SceneClasses.h"
#include "game/battle/Battle.h"
#include "game/net/MsgProcedurer.h"

namespace {

constexpr uint16_t kIds[] = {256, 257, 258, 259, 265, 266, 308, 758, 220, 756, 221, 386, 387, 391, 489, 491, 496};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        game::net::messageFamily(nullptr);
        // The battle's scene and combatants' groups are engine objects.
        vexel::engine::registerSceneClasses();
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    CGame* world = fuzzing::enterBattleWorld(true);
    if ((data[0] & 0x80) != 0) {
        std::vector<uint8_t> records;
        fuzzing::appendCombatant(records, 2, 5, 1);
        fuzzing::appendCombatant(records, 3, 21, 1);
        fuzzing::appendCombatant(records, 16, 400, 0);
        const std::vector<uint8_t> info = fuzzing::battleInfo(3, records);
        theBattle().setStage(BATTLESTAGE_INPUTCOMMAND);
        theBattle().BattleStart(info.data(), static_cast<uint32_t>(info.size()));
    }
    fuzzing::dispatchSelected(data, size, kIds);
    // A battle start runs its scene a second later.
    world->Update(0, 1.1f);
    fuzzing::leaveWorld();
    return 0;
}
