// Round reports (258) through CBattle::OnA2CPlayerAttack on a prepared
// battle (the user, the user's pet, "Bo" and three monsters), played frame
// by frame to the end of the round. The skill presentations cover every
// step function and event kind: command 1 a walk, a strike with a
// counter-strike and the walk back; command 7 an escape; skill 2 a
// protect, a tame and a send-out; skill 3 every target move; items the
// call-back and the events. The input is the report after its id, in a
// buffer of exactly its size.
#include "FuzzPlayers.h"
#include "FuzzQuiet.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "game/app/GameSeams.h"
#include "game/battle/Battle.h"
#include "game/net/MsgProcedurer.h"
#include "netio/Wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        game::net::messageFamily(nullptr);
        return installWorldConsumers() && installBattleConsumers() && installBattleModel();
    }();
    (void)ready;
    fuzzing::enterBattleWorld(false);
    std::vector<uint8_t> records;
    fuzzing::appendCombatant(records, 2, 5, 1);
    fuzzing::appendCombatant(records, 7, 9001, 2, 2);
    fuzzing::appendCombatant(records, 3, 21, 1);
    fuzzing::appendCombatant(records, 15, 400, 0);
    fuzzing::appendCombatant(records, 16, 401, 0);
    fuzzing::appendCombatant(records, 17, 402, 0);
    const std::vector<uint8_t> info = fuzzing::battleInfo(6, records);
    CBattle& battle = theBattle();
    battle.setStage(BATTLESTAGE_INPUTCOMMAND);
    battle.BattleStart(info.data(), static_cast<uint32_t>(info.size()));
    battle.setStage(BATTLESTAGE_WAITING);

    std::vector<uint8_t> report(size + 2);
    vexel::netio::putLE16(report.data(), 258);
    if (size != 0) std::memcpy(report.data() + 2, data, size);
    battle.OnA2CPlayerAttack(report.data(), static_cast<uint32_t>(report.size()));
    // Every step ends within its duration or its move, so a round ends.
    for (int frame = 0; frame < 4000 && battle.Stage() == BATTLESTAGE_PLAYBACK; ++frame)
        battle.update(1.0f / 30.0f);

    battle.BattleEnd(nullptr, 0, 1);
    fuzzing::leaveBattleWorld();
    return 0;
}
