#pragma once
// The steps a combatant plays for one stage of a round report: what the
// skill resource of an action says (run to the target, play an action,
// send out a pet ...) and the steps the battle makes itself (dying, going
// back after a revival, taming). The names are those of the skill
// resource file; the numbers are what the file and the battle store.
#include <cstdint>
#include <string>
#include <vector>

// Step functions ("func" in the skill resource file).
enum BattleStepFunc : int32_t {
    STEP_NONE = 0,
    STEP_GOTOTARGET = 1,
    STEP_GOBACK = 2,
    STEP_ESCAPE = 3,
    STEP_SETACTION = 4,
    STEP_COUNTERSTRIKE = 5,
    STEP_PET_SENDOUT = 6,
    STEP_PET_CALLBACK = 7,
    STEP_DIE = 8,  // made by the battle only
    STEP_UNNAMED9 = 9,
    STEP_UNNAMED10 = 10,
    STEP_TARGET_GOBACK = 11,
    STEP_TARGET_SETACTION = 12,
    STEP_TARGET_GOTOACTOR = 13,
    STEP_PROTECT_GOTOTARGET = 14,
    STEP_PROTECT_GOBACK = 15,
    STEP_TAME = 16,
    STEP_TARGET_REVERSE = 17,
    STEP_TARGET_REVERSEACTOR = 18,
    STEP_TARGET_GOBACK_SPEED = 19,
    STEP_TAME_SUCCESS = 20,
    STEP_FUNC_COUNT = 21,
};

// Conditions of a step ("limit").
enum BattleStepLimit : int32_t {
    STEP_LIMIT_NONE = 0,
    STEP_LIMIT_COUNTERSTRIKE = 1,
    STEP_LIMIT_ESCAPEFAIL = 2,
    STEP_LIMIT_PROTECT = 3,
    STEP_LIMIT_INVALID = 4,
};

// Kinds of a step's timed events.
enum BattleStepEventType : int32_t {
    STAGE_EFFECT_ON_ACTOR = 0,
    STAGE_EFFECT_WITH_ACTOR = 1,
    STAGE_EFFECT_ON_TARGET = 2,
    STAGE_EFFECT_WITH_TARGET = 3,
    STAGE_EFFECT_ON_ACTOR_ALL = 4,
    STAGE_EFFECT_ON_TARGET_ALL = 5,
    STAGE_EFFECT_ON_ALL = 6,
    STAGE_EFFECT_ON_AFFECTED = 7,
    STAGE_EFFECT_WITH_AFFECTED = 8,
    STAGE_SOUND_ON_ACTOR = 9,
    STAGE_SOUND_ON_TARGET = 10,
    STAGE_CAMERA_ON_ACTOR = 11,
    STAGE_CAMERA_ON_TARGET = 12,
    STAGE_CAMERA_WITH_ACTOR = 13,
    STAGE_CAMERA_WITH_TARGET = 14,
    STAGE_CAMERA_ON_CENTER = 15,
    STAGE_EVENT_COUNT = 16,
};

struct BattleStepEvent {
    int32_t type = 0;
    int32_t pos = 0;  // attachment point of the model
    float start = 0.0f;
    float duration = 0.0f;
    std::string name;
};

struct BattleStep {
    int32_t func = STEP_NONE;
    int32_t para = 0;          // an action id, or a speed in hundredths of a unit per second
    float duration = 0.0f;     // seconds
    float resultTime = -1.0f;  // seconds after the start at which the stage's effects apply; -1 none
    int32_t limit = STEP_LIMIT_NONE;
    std::vector<BattleStepEvent> events;
    int32_t hitAction = 0;  // "affectedaction"
    int32_t dieMode = 0;    // "diemode"
    // Given when the step joins a running list, so that a step removed
    // while its result is being applied is told from the one that follows.
    uint32_t serial = 0;
};

// What the skill side knows of one action of a stage: the skill record's
// type and name and the steps of its skill resource (the second effect set
// when asked for). An action without a skill record has no steps at all.
struct BattleSkillStages {
    int32_t type = 0;
    std::string name;  // code page 936
    std::vector<BattleStep> steps;
};

// The file's names of the step functions and event kinds; "" for the
// numbers without a name. The number of a name, -1 for an unknown one.
const char* battleStepFuncName(int32_t func);
int32_t battleStepFuncByName(const std::string& name);
const char* battleStepEventName(int32_t type);
int32_t battleStepEventByName(const std::string& name);
