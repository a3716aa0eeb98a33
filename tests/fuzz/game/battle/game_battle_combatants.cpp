// The battle's combatant records through their handler rows, with the real
// battle in the world: the battle start 256 (its scene a
// second later), the succour 979, the spectator 985 and the fight quit 265;
// and the command input's records: the input round 257 and the mark that a
// command is in, 416 (selectors 4 to 7, so that the earlier inputs keep
// their meaning).
// The first byte picks the message id; with its top bit a battle with the
// user, the user's pet, "Bo" and a monster runs first. The rest of the input
// is the record after its id, in a buffer of exactly its size. The world has
// the user (key 5) and "Bo" (key 21) in view.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzPlayers.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>
#include <vector>

#include "game/battle/Battle.h"
#include "game/net/MsgProcedurer.h"

namespace {

constexpr uint16_t kIds[] = {256, 979, 985, 265, 257, 416, 257, 416};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::bindMessageRowsOnce();
    if (size < 1) return 0;
    CGame* world = fuzzing::enterBattleWorld(true);
    if ((data[0] & 0x80) != 0) {
        std::vector<uint8_t> records;
        fuzzing::appendCombatant(records, 2, 5, 1);
        fuzzing::appendCombatant(records, 7, 9001, 2, 2);
        fuzzing::appendCombatant(records, 3, 21, 1);
        fuzzing::appendCombatant(records, 16, 400, 0);
        const std::vector<uint8_t> info = fuzzing::battleInfo(4, records);
        theBattle().setStage(BATTLESTAGE_INPUTCOMMAND);
        theBattle().BattleStart(info.data(), static_cast<uint32_t>(info.size()));
    }
    fuzzing::dispatchSelected(data, size, kIds);
    world->Update(0, 1.1f);
    world->Update(0, 1.1f);
    fuzzing::leaveWorld();
    return 0;
}
