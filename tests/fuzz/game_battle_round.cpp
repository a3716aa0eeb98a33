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

namespace {

BattleStep step(int32_t func, float duration, float result = -1.0f, int32_t para = 0, int32_t limit = 0) {
    BattleStep s;
    s.func = func;
    s.duration = duration;
    s.resultTime = result;
    s.para = para;
    s.limit = limit;
    s.hitAction = func == STEP_SETACTION ? 6 : 0;
    return s;
}

bool skillStages(uint16_t id, uint8_t, bool second, BattleSkillStages& out) {
    out = BattleSkillStages();
    out.type = id % 12;
    out.name = "skill";
    switch (id % 5) {
    case 1:
        out.steps = {step(STEP_GOTOTARGET, 0.2f), step(STEP_SETACTION, 0.2f, 0.1f, 11),
                     step(STEP_COUNTERSTRIKE, 0.2f, 0.0f, 0, STEP_LIMIT_COUNTERSTRIKE), step(STEP_GOBACK, 0.2f)};
        break;
    case 2:
        out.steps = {step(STEP_PROTECT_GOTOTARGET, 0.2f, -1.0f, 0, STEP_LIMIT_PROTECT), step(STEP_TAME, 0.1f, 0.0f),
                     step(STEP_PET_SENDOUT, 0.3f), step(STEP_PROTECT_GOBACK, 0.2f)};
        break;
    case 3:
        out.steps = {step(STEP_TARGET_GOTOACTOR, 0.2f), step(STEP_TARGET_SETACTION, 0.1f, 0.05f, 12),
                     step(STEP_TARGET_REVERSE, 0.2f, -1.0f, 300), step(STEP_TARGET_REVERSEACTOR, 0.2f),
                     step(STEP_TARGET_GOBACK_SPEED, 0.2f, -1.0f, 200), step(STEP_TARGET_GOBACK, 0.2f),
                     step(STEP_UNNAMED9, 0.0f), step(STEP_UNNAMED10, 0.0f), step(STEP_TAME_SUCCESS, 0.2f)};
        break;
    case 4: {
        BattleStep shown = step(STEP_SETACTION, 0.4f, 0.2f, 13);
        for (int32_t type = 0; type < STAGE_EVENT_COUNT; ++type) {
            BattleStepEvent event;
            event.type = type;
            event.start = 0.02f * static_cast<float>(type);
            event.name = "fx";
            shown.events.push_back(event);
        }
        out.steps = {shown, step(STEP_PET_CALLBACK, 0.3f), step(STEP_DIE, 0.5f)};
        break;
    }
    default:
        out.steps = {step(STEP_ESCAPE, 0.3f), step(STEP_GOBACK, 0.3f, -1.0f, 0, STEP_LIMIT_ESCAPEFAIL)};
        break;
    }
    if (second) out.steps.push_back(step(STEP_SETACTION, 0.1f, 0.0f, 4));
    return id != 9;
}

bool buffRecord(int32_t id, BattleBuffRecord& out) {
    out = BattleBuffRecord();
    out.position = id % 10;
    out.effectKinds[0] = id % 20;
    out.holdEffect = "fx";
    return id % 3 != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        game::net::messageFamily(nullptr);
        game::GameSeams& seams = game::gameSeams();
        seams.battleSkillStages = &skillStages;
        seams.battleBuffRecord = &buffRecord;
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
