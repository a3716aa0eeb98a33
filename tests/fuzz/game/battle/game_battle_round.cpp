// Round reports (258) through CBattle::OnA2CPlayerAttack on a prepared
// battle (the user, the user's pet, "Bo" and three monsters), played frame
// by frame to the end of the round. The skill page's tables hold the
// presentations, which cover every step function a presentation file can
// name and every event kind, by the skill id modulo 5: 1 a walk, a strike
// with a counter-strike and the walk back (command 1, the attack); 2 a
// protect, a tame and a send-out; 3 every target move (the items' skill
// 8); 4 the events and the call-back; 0 an escape. Every level 0 to 3 of
// the skills 0 to 31 but 9 has a record, its second set one step longer;
// the buffs 1 to 255 but every third have records. The input is the report
// after its id, in a buffer of exactly its size.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzPlayers.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/scene/files/SceneClasses.h"
#include "game/battle/Battle.h"
#include "tests/game/battle/SkillPresentations.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/net/MsgProcedurer.h"
#include "netio/Wire.h"

namespace {

BattleStep roundStep(int32_t func, float duration, float result = -1.0f, int32_t para = 0, int32_t limit = 0) {
    BattleStep s;
    s.func = func;
    s.duration = duration;
    s.resultTime = result;
    s.para = para;
    s.limit = limit;
    s.hitAction = func == STEP_SETACTION ? 6 : 0;
    return s;
}

// The presentation of skill id, by id % 5.
std::vector<BattleStep> roundSteps(uint16_t id) {
    switch (id % 5) {
    case 1:
        return {roundStep(STEP_GOTOTARGET, 0.2f), roundStep(STEP_SETACTION, 0.2f, 0.1f, 11),
                roundStep(STEP_COUNTERSTRIKE, 0.2f, 0.0f, 0, STEP_LIMIT_COUNTERSTRIKE), roundStep(STEP_GOBACK, 0.2f)};
    case 2:
        return {roundStep(STEP_PROTECT_GOTOTARGET, 0.2f, -1.0f, 0, STEP_LIMIT_PROTECT), roundStep(STEP_TAME, 0.1f, 0.0f),
                roundStep(STEP_PET_SENDOUT, 0.3f), roundStep(STEP_PROTECT_GOBACK, 0.2f)};
    case 3:
        return {roundStep(STEP_TARGET_GOTOACTOR, 0.2f), roundStep(STEP_TARGET_SETACTION, 0.1f, 0.05f, 12),
                roundStep(STEP_TARGET_REVERSE, 0.2f, -1.0f, 300), roundStep(STEP_TARGET_REVERSEACTOR, 0.2f),
                roundStep(STEP_TARGET_GOBACK_SPEED, 0.2f, -1.0f, 200), roundStep(STEP_TARGET_GOBACK, 0.2f),
                roundStep(STEP_NONE, 0.0f), roundStep(STEP_TAME_SUCCESS, 0.2f)};
    case 4: {
        BattleStep shown = roundStep(STEP_SETACTION, 0.4f, 0.2f, 13);
        for (int32_t type = 0; type < STAGE_EVENT_COUNT; ++type) {
            BattleStepEvent event;
            event.type = type;
            event.start = 0.02f * static_cast<float>(type);
            event.name = "fx";
            shown.events.push_back(event);
        }
        return {shown, roundStep(STEP_PET_CALLBACK, 0.3f)};
    }
    default:
        return {roundStep(STEP_ESCAPE, 0.3f), roundStep(STEP_GOBACK, 0.3f, -1.0f, 0, STEP_LIMIT_ESCAPEFAIL)};
    }
}

// The skill page's tables as the target needs them; filled again whenever
// the page was made anew.
bool fillRoundTables() {
    static const std::vector<ferro::test::SkillShown> skills = [] {
        std::vector<ferro::test::SkillShown> all;
        for (uint16_t id = 0; id < 32; ++id) {
            if (id == 9) continue;  // no record: the action plays no steps
            for (uint8_t level = 0; level < 4; ++level) {
                ferro::test::SkillShown s;
                s.id = id;
                s.level = level;
                s.type = id % 12;
                s.steps = roundSteps(id);
                s.second = s.steps;
                s.second.push_back(roundStep(STEP_SETACTION, 0.1f, 0.0f, 4));
                all.push_back(std::move(s));
            }
        }
        return all;
    }();
    static const std::vector<ferro::test::BuffShown> buffs = [] {
        std::vector<ferro::test::BuffShown> all;
        for (int32_t id = 1; id < 256; ++id) {
            if (id % 3 == 0) continue;  // unknown to the table
            ferro::test::BuffShown b;
            b.id = id;
            b.record.position = id % 10;
            b.record.effectKinds[0] = id % 20;
            b.record.holdEffect = "fx";
            all.push_back(std::move(b));
        }
        return all;
    }();
    if (!CDlgSkill::GetInstance()->tables().skills().empty()) return true;
    return ferro::test::fillSkillTables(skills, buffs);
}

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
    fuzzing::enterBattleWorld(false);
    if (!fillRoundTables()) __builtin_trap();  // a presentation the file cannot hold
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
    fuzzing::leaveWorld();
    return 0;
}
