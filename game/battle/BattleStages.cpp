// Stage execution: the steps of a stage's skill resource run frame by
// frame for every slot, their timed events (effects, sounds, camera
// paths), the moment a step applies the stage's effects, and the steps that
// are more than a move: dying, taming, protecting and sending out a pet.
#include <algorithm>
#include <cmath>

#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/CharScript.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/EffectRes.h"
#include "game/data/MobLevelRes.h"
#include "game/data/SoundDB.h"
#include "game/world/Game.h"
#include "game/world/RecordFields.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "netio/Wire.h"

using vexel::kernel::logInfo;
using vexel::math::vec3;

namespace {

constexpr float kStopShort = 1.5f;
constexpr int32_t kStarted = 0, kSkip = 1, kEndSlot = 2;
constexpr int32_t kCounterAction = 4;
constexpr int32_t kTameAction = 5;
constexpr int32_t kLieDown = 8;
constexpr int32_t kDieSound = 150;
constexpr uint32_t kPetNameBytes = 21;

// Rows 0..19 of the die flight tables' z column; rows 20..29 are 0.
constexpr float kFlightZ[20] = {5, 15, -25, 35, -45, 5, 25, -15, 45, -35, -5, 15, -25, 35, -45, 5, 25, -15, 45, -35};

float horizontal(const vec3& a, const vec3& b) {
    const float dx = b[0] - a[0], dz = b[2] - a[2];
    return std::sqrt(dx * dx + dz * dz);
}

// d / duration, with a duration of 0 (or less) arriving within a frame.
float speedFor(float distance, float duration) { return distance / std::max(duration, 0.001f); }

bool isMovingChar(CClientCharBase* character) { return character != nullptr && character->isMoving(); }

}  // namespace

// --- step function and event tables ---------------------------------------------------

const CBattle::StartFn CBattle::kStepStarts[STEP_FUNC_COUNT] = {
    &CBattle::startNothing,           &CBattle::startGotoTarget,        &CBattle::startGoback,
    &CBattle::startEscape,            &CBattle::startSetAction,         &CBattle::startCounterstrike,
    &CBattle::startPetSendout,        &CBattle::startPetCallback,       &CBattle::startDie,
    &CBattle::startNothing,           &CBattle::startNothing,           &CBattle::startTargetGoback,
    &CBattle::startTargetSetAction,   &CBattle::startTargetGotoActor,   &CBattle::startProtectGotoTarget,
    &CBattle::startProtectGoback,     &CBattle::startTame,              &CBattle::startTargetReverse,
    &CBattle::startTargetReverseActor, &CBattle::startTargetGobackSpeed, &CBattle::startTameSuccess,
};

const CBattle::FinishFn CBattle::kStepFinishes[STEP_FUNC_COUNT] = {
    &CBattle::finishAtOnce,         &CBattle::finishActorStopped,  &CBattle::finishActorStopped,
    &CBattle::finishActorStopped,   &CBattle::finishDuration,      &CBattle::finishDuration,
    &CBattle::finishSummonsStopped, &CBattle::finishPetCallback,   &CBattle::finishDie,
    &CBattle::finishAtOnce,         &CBattle::finishAtOnce,        &CBattle::finishTargetStoppedTurning,
    &CBattle::finishDuration,       &CBattle::finishTargetStopped, &CBattle::finishProtect,
    &CBattle::finishProtect,        &CBattle::finishAtOnce,        &CBattle::finishTargetReverse,
    &CBattle::finishTargetStopped,  &CBattle::finishTargetDuration, &CBattle::finishTameSuccess,
};

const CBattle::EventFn CBattle::kStepEvents[STAGE_EVENT_COUNT] = {
    &CBattle::eventEffect,   &CBattle::eventEffect,   &CBattle::eventEffect,   &CBattle::eventEffect,
    &CBattle::eventEffect,   &CBattle::eventEffect,   &CBattle::eventEffect,   &CBattle::eventAffected,
    &CBattle::eventAffected, &CBattle::eventSound,    &CBattle::eventSound,    &CBattle::eventCamera,
    &CBattle::eventCamera,   &CBattle::eventCamera,   &CBattle::eventCamera,   &CBattle::eventCamera,
};

namespace {

constexpr const char* kFuncNames[STEP_FUNC_COUNT] = {
    "none",    "gototarget",    "goback",           "escape",           "setaction",
    "counterstrike", "pet_sendout", "pet_callback", "die",            "",
    "",        "target_goback", "target_setaction", "target_gotoactor", "protect_gototarget",
    "protect_goback", "tame",   "target_reverse",   "target_reverseactor", "target_goback_speed",
    "tame_success",
};

constexpr const char* kEventNames[STAGE_EVENT_COUNT] = {
    "eff_on_actor",    "eff_with_actor",    "eff_on_target",  "eff_with_target", "eff_on_actor_all",
    "eff_on_target_all", "eff_on_all",      "eff_on_affected", "eff_with_affected", "snd_on_actor",
    "snd_on_target",   "cam_on_actor",      "cam_on_target",  "cam_with_actor",  "cam_with_target",
    "cam_on_center",
};

}  // namespace

const char* battleStepFuncName(int32_t func) {
    return func >= 0 && func < STEP_FUNC_COUNT ? kFuncNames[func] : "";
}

int32_t battleStepFuncByName(const std::string& name) {
    if (name.empty()) return -1;
    for (int32_t i = 0; i < STEP_FUNC_COUNT; ++i)
        if (name == kFuncNames[i]) return i;
    return -1;
}

const char* battleStepEventName(int32_t type) {
    return type >= 0 && type < STAGE_EVENT_COUNT ? kEventNames[type] : "";
}

int32_t battleStepEventByName(const std::string& name) {
    for (int32_t i = 0; i < STAGE_EVENT_COUNT; ++i)
        if (name == kEventNames[i]) return i;
    return -1;
}

// --- moves ------------------------------------------------------------------------------

bool CBattle::targetValid(const BattleStage& stage) const {
    return stage.target >= 0 && stage.target < kSlots && m_slots[stage.target].occupied();
}

void CBattle::faceOtherSide(int32_t which) {
    if (CClientCharBase* character = getChar(which)) character->setFaceDirXZ(which > 14 ? 1.0f : -1.0f, 0.0f);
}

void CBattle::moveToSlotPos(int32_t mover, int32_t destination, float duration, bool stopShort, float fixedSpeed,
                            bool run) {
    const BattleCharState* state = slot(mover);
    if (state == nullptr || !state->occupied() || state->lpChar == nullptr) return;
    CClientCharBase* character = state->lpChar;
    const vec3 point = getBattleCharInitPos(destination);
    const vec3 from = character->getPosition();
    const float length = horizontal(from, point);
    float d = stopShort ? length - kStopShort : length;
    d = std::max(d, 0.0f);
    float dirX = 0.0f, dirZ = 0.0f;
    if (length >= 0.00001f) {
        dirX = (point[0] - from[0]) / length;
        dirZ = (point[2] - from[2]) / length;
    }
    const float speed = fixedSpeed > 0.0f ? fixedSpeed : speedFor(d, duration);
    const uint32_t mode = run ? 6 : 7;
    character->setSpeed(speed, mode);
    character->setMoveMode(mode);
    character->moveTo(vec3(from[0] + dirX * d, from[1], from[2] + dirZ * d));
}

void CBattle::moveToProtect(int32_t protector, int32_t protectedSlot, float duration) {
    const BattleCharState* guard = slot(protector);
    const BattleCharState* guarded = slot(protectedSlot);
    if (guard == nullptr || guarded == nullptr || !guard->occupied() || !guarded->occupied()) return;
    if (guard->lpChar == nullptr || guarded->lpChar == nullptr) return;
    const vec3 point = guarded->bProtecting != 0 ? guarded->lpChar->getTargetPosition()
                                                 : getBattleCharInitPos(protectedSlot);
    const float speed = speedFor(horizontal(guard->lpChar->getPosition(), point), duration);
    guard->lpChar->setSpeed(speed, 7);
    guard->lpChar->setMoveMode(7);
    guard->lpChar->moveTo(point);
    guarded->lpChar->setSpeed(speed, 7);
    guarded->lpChar->setMoveMode(7);
    guarded->lpChar->moveTo(getProtectedPos(protectedSlot));
}

void CBattle::moveToEscape(int32_t which, float duration) {
    CClientCharBase* character = getChar(which);
    if (character == nullptr) return;
    const vec3 point = getEscapePos(which);
    character->setSpeed(speedFor(horizontal(character->getPosition(), point), duration), 7);
    character->setMoveMode(7);
    character->moveTo(point);
}

void CBattle::callBackPet(int32_t actor, int32_t target, float duration) {
    CClientCharBase* owner = getChar(actor);
    CClientCharBase* pet = getChar(target);
    if (owner == nullptr || pet == nullptr) return;
    const vec3 a = owner->getPosition(), b = pet->getPosition();
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    pet->setSpeed(speedFor(std::sqrt(dx * dx + dy * dy + dz * dz), duration), 1);
    pet->moveTo(a);
}

vec3 CBattle::dieFlightTarget(int32_t table, int32_t which) {
    if (which < 0 || which >= kSlots) return vec3(0.0f, 0.0f, 0.0f);
    const float x = which < 10 ? 50.0f : which < 20 ? -50.0f : 0.0f;
    const float z = which < 20 ? kFlightZ[which] : 0.0f;
    const float y = table == 2 && which < 20 ? 60.0f : 0.0f;
    return vec3(x, y, z);
}

int32_t CBattle::getDieMode(float damageRatio, bool pendingDeath) {
    return vexel::kernel::guardedLuaCall("CBattle::getDieMode", 3, [&](lua_State* L) {
        if (!game::pushScriptFunction(L, "Battle", "getDieMode", true)) return 3;
        lua_pushnumber(L, damageRatio);
        lua_pushboolean(L, pendingDeath);
        game::callScriptForResult(L, 2);
        if (lua_type(L, -1) != LUA_TNUMBER) return 3;
        return static_cast<int32_t>(lua_tonumber(L, -1));
    });
}

void CBattle::playBattleSound(int32_t code, int32_t value, CClientCharBase* character) {
    if (code != kDieSound || character == nullptr) return;
    if (value == 4) character->playSoundId(35);
    if (value == 5) character->playSoundId(36);
}

// --- starting and running the steps -------------------------------------------------------

bool CBattle::startStage(int32_t which) {
    BattleCharState& state = m_slots[which];
    size_t i = 0;
    while (i < state.runningSteps.size()) {
        BattleStepList& list = state.runningSteps[i];
        if (list.steps.empty()) {
            state.runningSteps.erase(state.runningSteps.begin() + static_cast<ptrdiff_t>(i));
            continue;
        }
        list.resultApplied = false;
        BattleStage& stage = stageOf(which, list);
        showStageTalks(which, 0, stage);
        showStageTalks(which, 1, stage);
        BattleStep& step = list.steps.front();
        int32_t started = kStarted;
        if (step.limit == STEP_LIMIT_COUNTERSTRIKE && stage.effects2.empty()) {
            started = kSkip;
        } else if (step.limit == STEP_LIMIT_ESCAPEFAIL) {
            // The walk back of a failed escape: an actor that got away
            // leaves instead.
            if (!(stage.isEscape() && stage.value == 0)) {
                removeCombatant(which);
                started = kSkip;
            }
        } else if (step.limit == STEP_LIMIT_PROTECT && stage.second < 0) {
            started = kSkip;
        }
        if (started == kStarted) {
            const StartFn start = step.func >= 0 && step.func < STEP_FUNC_COUNT ? kStepStarts[step.func]
                                                                                : &CBattle::startNothing;
            started = (this->*start)(which, list, stage, step);
        }
        if (started == kEndSlot) return false;
        if (started == kSkip) {
            BattleStepList& same = state.runningSteps[i];
            same.steps.pop_front();
            if (!same.steps.empty()) {
                i = 0;  // the whole slot begins again
                continue;
            }
            state.runningSteps.erase(state.runningSteps.begin() + static_cast<ptrdiff_t>(i));
            if (state.runningSteps.empty()) {
                onSlotIdle(which);
                return true;
            }
            i = 0;
            continue;
        }
        ++i;
    }
    if (state.runningSteps.empty()) {
        onSlotIdle(which);
        return true;
    }
    return false;
}

bool CBattle::playbackStage(int32_t which, float dt) {
    BattleCharState& state = m_slots[which];
    size_t i = 0;
    while (i < state.runningSteps.size()) {
        if (state.runningSteps[i].stepDone) {
            ++i;
            continue;
        }
        if (state.runningSteps[i].steps.empty()) {
            state.runningSteps.erase(state.runningSteps.begin() + static_cast<ptrdiff_t>(i));
            continue;
        }
        BattleStepList& list = state.runningSteps[i];
        BattleStep& step = list.steps.front();
        const uint32_t serial = step.serial;
        BattleStage& stage = stageOf(which, list);
        const FinishFn finish = step.func >= 0 && step.func < STEP_FUNC_COUNT ? kStepFinishes[step.func]
                                                                             : &CBattle::finishAtOnce;
        const bool finished = (this->*finish)(which, list, stage, step);
        // Each event fires once, when the list's time reaches its start.
        std::vector<BattleStepEvent> due;
        for (auto event = step.events.begin(); event != step.events.end();) {
            if (event->start <= list.elapsed) {
                due.push_back(std::move(*event));
                event = step.events.erase(event);
            } else {
                ++event;
            }
        }
        for (const BattleStepEvent& event : due)
            if (event.type >= 0 && event.type < STAGE_EVENT_COUNT) (this->*kStepEvents[event.type])(which, stage, event);
        if (step.resultTime >= 0.0f && list.elapsed >= step.resultTime && !list.resultApplied) {
            list.resultApplied = true;
            const int32_t hitAction = step.hitAction, dieMode = step.dieMode;
            m_nApplyingStage = list.stage;
            if (step.limit != STEP_LIMIT_COUNTERSTRIKE) {
                for (int32_t moment : {3, 2, 4, 5, 6}) showStageTalks(which, moment, stage);
                applyEffects(which, stage.effects1, hitAction, dieMode);
            } else {
                showStageTalks(which, 7, stage);
                applyEffects(which, stage.effects2, 0, 0);
            }
            m_nApplyingStage = -1;
            // A hit can kill the actor itself (a counter-strike) and cut its
            // steps: the list is looked at again as it is now.
            if (i >= state.runningSteps.size() || state.runningSteps[i].steps.empty() ||
                state.runningSteps[i].steps.front().serial != serial)
                continue;
        }
        BattleStepList& now = state.runningSteps[i];
        if (finished) {
            now.steps.pop_front();
            if (!now.steps.empty()) {
                now.stepDone = true;
                now.elapsed = 0.0f;
            } else {
                state.runningSteps.erase(state.runningSteps.begin() + static_cast<ptrdiff_t>(i));
                if (state.runningSteps.empty()) {
                    onSlotIdle(which);
                    return true;
                }
                continue;
            }
        } else {
            now.elapsed += dt;
        }
        ++i;
    }
    if (state.runningSteps.empty()) return false;
    // Step lists of one slot move on together: their next steps start in
    // the same frame, once every current one is finished.
    for (const BattleStepList& list : state.runningSteps)
        if (!list.stepDone) return false;
    state.fStepTimer = -1.0f;
    for (BattleStepList& list : state.runningSteps) {
        list.stepDone = false;
        list.resultApplied = false;
        list.elapsed = 0.0f;
    }
    return false;
}

// --- step starts --------------------------------------------------------------------------

int32_t CBattle::startGotoTarget(int32_t which, BattleStepList&, BattleStage& stage, BattleStep& step) {
    if (targetValid(stage)) moveToSlotPos(which, stage.target, step.duration, true, 0.0f, false);
    return kStarted;
}

int32_t CBattle::startGoback(int32_t which, BattleStepList&, BattleStage&, BattleStep& step) {
    moveToSlotPos(which, which, step.duration, false, 0.0f, false);
    return kStarted;
}

int32_t CBattle::startEscape(int32_t which, BattleStepList&, BattleStage&, BattleStep& step) {
    moveToEscape(which, step.duration);
    return kStarted;
}

int32_t CBattle::startSetAction(int32_t which, BattleStepList&, BattleStage& stage, BattleStep& step) {
    if (targetValid(stage) && m_slots[stage.target]._bDead) return kSkip;
    CClientCharBase* actor = getChar(which);
    if (actor == nullptr) return kStarted;
    if (CClientCharBase* target = targetValid(stage) ? getChar(stage.target) : nullptr) actor->faceToward(target);
    if (step.para != 0) actor->setAction(step.para, true);
    return kStarted;
}

int32_t CBattle::startCounterstrike(int32_t, BattleStepList&, BattleStage& stage, BattleStep&) {
    CClientCharBase* striker = stage.second >= 0 ? getChar(stage.second) : nullptr;
    if (striker == nullptr && targetValid(stage)) striker = getChar(stage.target);
    if (striker != nullptr) striker->setAction(kCounterAction, true);
    return kStarted;
}

int32_t CBattle::startPetSendout(int32_t which, BattleStepList&, BattleStage& stage, BattleStep& step) {
    summonCombatants(which, stage, step.duration);
    return kStarted;
}

int32_t CBattle::startPetCallback(int32_t which, BattleStepList&, BattleStage& stage, BattleStep& step) {
    if (targetValid(stage)) callBackPet(which, stage.target, step.duration);
    return kStarted;
}

int32_t CBattle::startTargetGoback(int32_t, BattleStepList&, BattleStage& stage, BattleStep& step) {
    if (targetValid(stage)) moveToSlotPos(stage.target, stage.target, step.duration, false, 0.0f, false);
    for (uint8_t summoned : stage.placed) moveToSlotPos(summoned, summoned, step.duration, false, 0.0f, false);
    return kStarted;
}

int32_t CBattle::startTargetSetAction(int32_t, BattleStepList&, BattleStage& stage, BattleStep& step) {
    if (CClientCharBase* target = targetValid(stage) ? getChar(stage.target) : nullptr)
        target->setAction(step.para, true);
    return kStarted;
}

int32_t CBattle::startTargetGotoActor(int32_t which, BattleStepList&, BattleStage& stage, BattleStep& step) {
    if (targetValid(stage)) moveToSlotPos(stage.target, which, step.duration, true, 0.0f, false);
    return kStarted;
}

int32_t CBattle::startProtectGotoTarget(int32_t, BattleStepList&, BattleStage& stage, BattleStep& step) {
    for (size_t at = 0; at + kEffectBytes <= stage.effects1.size(); at += kEffectBytes) {
        const uint8_t hit = stage.effects1[at];
        const uint16_t code = vexel::netio::getLE16(&stage.effects1[at + 1]);
        if (hit >= kSlots || !m_slots[hit]._bProtected) continue;
        if (code != 29 && code != 16 && code != 17 && code != 26 && code != 27) continue;
        // Nothing else names the protector: the stage's second slot is the
        // combatant that steps in.
        if (m_slots[hit].nProtector < 0 || m_slots[hit].nProtector >= kSlots) m_slots[hit].nProtector = stage.second;
        const int32_t guard = m_slots[hit].nProtector;
        if (guard < 0 || guard >= kSlots || !m_slots[guard].occupied() || !m_slots[guard].canAct()) continue;
        m_slots[guard].bProtecting = 1;
        m_slots[guard].nProtectedSlot = hit;
    }
    for (int32_t i = 0; i < kSlots; ++i) {
        BattleCharState& guard = m_slots[i];
        if (guard.bProtecting == 0) continue;
        const BattleCharState* guarded = slot(guard.nProtectedSlot);
        if (guarded != nullptr && guarded->bProtecting != 0)
            guard.bProtecting = 0;
        else
            moveToProtect(i, guard.nProtectedSlot, step.duration);
    }
    return kStarted;
}

int32_t CBattle::startProtectGoback(int32_t, BattleStepList&, BattleStage&, BattleStep& step) {
    for (int32_t i = 0; i < kSlots; ++i) {
        BattleCharState& guard = m_slots[i];
        if (guard.bProtecting == 0 || guard._bDead) continue;
        moveToSlotPos(i, i, step.duration, false, 0.0f, false);
        const int32_t guarded = guard.nProtectedSlot;
        if (validAliveTarget(guarded)) moveToSlotPos(guarded, guarded, step.duration, false, 0.0f, false);
    }
    return kStarted;
}

int32_t CBattle::startTame(int32_t which, BattleStepList& list, BattleStage& stage, BattleStep& step) {
    if (CClientCharBase* actor = getChar(which)) actor->setAction(kTameAction, true);
    step.resultTime = -1.0f;
    auto make = [](int32_t func, int32_t para, float duration) {
        BattleStep made;
        made.func = func;
        made.para = para;
        made.duration = duration;
        return made;
    };
    std::vector<BattleStep> more;
    more.push_back(make(STEP_TARGET_GOTOACTOR, 0, 2.0f));
    const uint32_t repeats = CClientCharBase::drawRandom(3) % 3;
    for (uint32_t r = 0; r < repeats; ++r) {
        more.push_back(make(STEP_TARGET_GOBACK_SPEED, 300, 0.5f));
        BattleStep pull = make(STEP_SETACTION, kTameAction, 0.1f);
        BattleStepEvent glow;
        glow.type = STAGE_EFFECT_ON_ACTOR;
        glow.name = "battletame";
        pull.events.push_back(std::move(glow));
        more.push_back(std::move(pull));
        more.push_back(make(STEP_TARGET_REVERSEACTOR, 0, 0.5f));
    }
    bool tamed = false;
    for (size_t at = 0; at + kEffectBytes <= stage.effects1.size(); at += kEffectBytes)
        if (vexel::netio::getLE16(&stage.effects1[at + 1]) == 30 &&
            vexel::netio::getLE32(&stage.effects1[at + 7]) != 0)
            tamed = true;
    BattleStep last = make(tamed ? STEP_TAME_SUCCESS : STEP_TARGET_GOBACK, 0, 0.5f);
    last.resultTime = 0.0f;
    more.push_back(std::move(last));
    for (BattleStep& added : more) {
        added.serial = ++m_nStepSerial;
        list.steps.push_back(std::move(added));
    }
    return kEndSlot;
}

int32_t CBattle::startTargetReverse(int32_t, BattleStepList&, BattleStage& stage, BattleStep& step) {
    if (!targetValid(stage)) return kEndSlot;
    moveToSlotPos(stage.target, stage.target, step.duration, false, static_cast<float>(step.para) * 0.01f, true);
    return kStarted;
}

int32_t CBattle::startTargetReverseActor(int32_t which, BattleStepList&, BattleStage& stage, BattleStep& step) {
    if (!targetValid(stage)) return kEndSlot;
    moveToSlotPos(stage.target, which, step.duration, true, 0.0f, true);
    return kStarted;
}

int32_t CBattle::startTargetGobackSpeed(int32_t, BattleStepList&, BattleStage& stage, BattleStep& step) {
    if (!targetValid(stage)) return kEndSlot;
    moveToSlotPos(stage.target, stage.target, step.duration, false, static_cast<float>(step.para) * 0.01f, false);
    return kStarted;
}

int32_t CBattle::startTameSuccess(int32_t which, BattleStepList&, BattleStage& stage, BattleStep& step) {
    if (!targetValid(stage)) return kEndSlot;
    moveToSlotPos(stage.target, which, step.duration, false, 0.0f, false);
    return kStarted;
}

int32_t CBattle::startDie(int32_t which, BattleStepList&, BattleStage&, BattleStep& step) {
    BattleCharState& state = m_slots[which];
    CClientCharBase* character = state.lpChar;
    if (state.nType == BATTLECHAR_PLAYER) {
        if (character != nullptr) character->setAction(kLieDown, true);
        return kStarted;
    }
    state.ShowStateWindow(false, true, true, true);
    int32_t mode = step.dieMode;
    if (mode == 0 && state.nHPBeforeDamage != 0)
        mode = getDieMode(static_cast<float>(state.nLastDamage) / static_cast<float>(state.nHPBeforeDamage),
                          state.bPendingDeath != 0);
    playBattleSound(kDieSound, mode, character);
    if (character == nullptr) return kStarted;
    auto effectOn = [&](const char* name) {
        g_EffectRes.AddEffect(name, vec3(0.0f, 0.0f, 0.0f), character->getEffectScale(), character->GetTransform(),
                              nullptr);
    };
    auto fly = [&](const vec3& to, float seconds) {
        const float distance = horizontal(character->getPosition(), to);
        character->setSpeed(speedFor(distance, seconds), 5);
        character->setMoveMode(5);
        character->moveTo(to);
    };
    switch (mode) {
    case 1:
    case 2:
        fly(dieFlightTarget(mode, which), 1.0f);
        effectOn(mode == 1 ? "battle_die_rotatefar" : "battle_die_rotatefly");
        break;
    case 3:
        effectOn("battle_die_disappear");
        removeCombatant(which);
        break;
    case 4: {
        logInfo("[test]: \xbb\xf7\xb7\xc9\xa3\xa8\xcb\xe9\xb2\xa3\xc1\xa7\xa3\xa9!");
        const float seconds = vexel::kernel::guardedLuaCall("playback_stage_start", 1.0f, [](lua_State* L) {
            lua_getglobal(L, "CharAction");
            if (!lua_istable(L, -1)) return 1.0f;
            lua_getfield(L, -1, "DIE_FLY_CULLET_TIME");
            return lua_type(L, -1) == LUA_TNUMBER ? static_cast<float>(lua_tonumber(L, -1)) : 1.0f;
        });
        vec3 eye, centre, up;
        theView().getCamera().getEyeCentreUp(&eye, &centre, &up);
        fly(vec3(eye[0] + 1.0f, eye[1], eye[2]), seconds);
        effectOn("shanyao01");
        break;
    }
    case 5:
        logInfo("[test]: \xb4\xf2\xc9\xa2!");
        effectOn("bianpao02f");
        removeCombatant(which);
        break;
    default:
        break;
    }
    return kStarted;
}

// --- finish tests ---------------------------------------------------------------------------

bool CBattle::finishActorStopped(int32_t which, BattleStepList&, BattleStage&, BattleStep&) {
    if (isMovingChar(getChar(which))) return false;
    faceOtherSide(which);
    return true;
}

bool CBattle::finishDuration(int32_t, BattleStepList& list, BattleStage&, BattleStep& step) {
    return list.elapsed >= step.duration;
}

bool CBattle::finishSummonsStopped(int32_t, BattleStepList&, BattleStage& stage, BattleStep&) {
    bool all = true;
    for (uint8_t summoned : stage.placed) {
        if (isMovingChar(getChar(summoned)))
            all = false;
        else
            faceOtherSide(summoned);
    }
    return all;
}

bool CBattle::finishPetCallback(int32_t, BattleStepList&, BattleStage& stage, BattleStep&) {
    if (!targetValid(stage)) return true;
    if (isMovingChar(getChar(stage.target))) return false;
    removeCombatant(stage.target);
    return true;
}

bool CBattle::finishDie(int32_t which, BattleStepList& list, BattleStage&, BattleStep& step) {
    BattleCharState& state = m_slots[which];
    const bool timeUp = list.elapsed >= step.duration;
    if (state.nType == BATTLECHAR_PLAYER) return timeUp;
    if (!timeUp && isMovingChar(state.lpChar)) return false;
    removeCombatant(which);
    return true;
}

bool CBattle::finishTargetStopped(int32_t, BattleStepList&, BattleStage& stage, BattleStep&) {
    return !targetValid(stage) || !isMovingChar(getChar(stage.target));
}

bool CBattle::finishTargetStoppedTurning(int32_t which, BattleStepList& list, BattleStage& stage, BattleStep& step) {
    if (!finishTargetStopped(which, list, stage, step)) return false;
    if (targetValid(stage)) faceOtherSide(stage.target);
    return true;
}

bool CBattle::finishProtect(int32_t, BattleStepList&, BattleStage&, BattleStep& step) {
    for (int32_t i = 0; i < kSlots; ++i)
        if (m_slots[i].bProtecting != 0 && isMovingChar(m_slots[i].lpChar)) return false;
    for (int32_t i = 0; i < kSlots; ++i) {
        if (m_slots[i].bProtecting == 0) continue;
        faceOtherSide(i);
        if (validAliveTarget(m_slots[i].nProtectedSlot)) faceOtherSide(m_slots[i].nProtectedSlot);
        if (step.func == STEP_PROTECT_GOBACK) m_slots[i].bProtecting = 0;
    }
    return true;
}

bool CBattle::finishTargetReverse(int32_t, BattleStepList& list, BattleStage& stage, BattleStep& step) {
    if (!targetValid(stage)) return true;
    if (list.elapsed < step.duration) return false;
    if (CClientCharBase* target = getChar(stage.target)) target->stopMove();
    return true;
}

bool CBattle::finishTargetDuration(int32_t, BattleStepList& list, BattleStage& stage, BattleStep& step) {
    return !targetValid(stage) || list.elapsed >= step.duration;
}

bool CBattle::finishTameSuccess(int32_t, BattleStepList&, BattleStage& stage, BattleStep&) {
    if (targetValid(stage)) {
        if (isMovingChar(getChar(stage.target))) return false;
        removeCombatant(stage.target);
    }
    flushDelayedHints();
    return true;
}

// --- events ------------------------------------------------------------------------------------

void CBattle::eventEffect(int32_t which, BattleStage& stage, const BattleStepEvent& event) {
    CClientCharBase* actor = getChar(which);
    CClientCharBase* target = targetValid(stage) ? getChar(stage.target) : nullptr;
    const char* name = event.name.c_str();
    auto on = [&](CClientCharBase* c, vexel::engine::Node* second) {
        if (c == nullptr) return;
        const vec3 at = getEffectAttachPoint(c->getAnimNode(), event.pos);
        const vec3& p = c->getPosition();
        g_EffectRes.AddEffect(name, vec3(p[0] + at[0], p[1] + at[1], p[2] + at[2]), c->getEffectScale(),
                              m_pEffectGroup.get(), second);
    };
    auto with = [&](CClientCharBase* c) {
        if (c == nullptr) return;
        g_EffectRes.AddEffect(name, getEffectAttachPoint(c->getAnimNode(), event.pos), c->getEffectScale(),
                              c->GetTransform(), nullptr);
    };
    switch (event.type) {
    case STAGE_EFFECT_ON_ACTOR: on(actor, target != nullptr ? target->getEffectNode() : nullptr); break;
    case STAGE_EFFECT_WITH_ACTOR: with(actor); break;
    case STAGE_EFFECT_ON_TARGET: on(target, nullptr); break;
    case STAGE_EFFECT_WITH_TARGET: with(target); break;
    case STAGE_EFFECT_ON_ACTOR_ALL:
        g_EffectRes.AddEffect(name, getBattleCharInitPos(which < kHalf ? 0 : kHalf), 1.0f, m_pEffectGroup.get(),
                              nullptr);
        break;
    case STAGE_EFFECT_ON_TARGET_ALL:
        if (stage.target >= 0 && stage.target < kSlots)
            g_EffectRes.AddEffect(name, getBattleCharInitPos(stage.target < kHalf ? 0 : kHalf), 1.0f,
                                  m_pEffectGroup.get(), nullptr);
        break;
    case STAGE_EFFECT_ON_ALL:
        g_EffectRes.AddEffect(name, vec3(0.0f, 0.0f, 0.0f), 1.0f, m_pEffectGroup.get(), nullptr);
        break;
    default: break;
    }
}

void CBattle::eventAffected(int32_t, BattleStage& stage, const BattleStepEvent& event) {
    bool shown[kSlots] = {};
    for (size_t at = 0; at + kEffectBytes <= stage.effects1.size(); at += kEffectBytes) {
        const int32_t hit = stage.effects1[at];
        const uint16_t code = vexel::netio::getLE16(&stage.effects1[at + 1]);
        logInfo("STAGE_EFFECT_WITH_AFFECTED target=%d, pro=%d\r\n", hit, code);
        if (!(code < 150 || code == 154 || code == 159)) continue;
        CClientCharBase* c = getChar(hit);
        if (c == nullptr || shown[hit]) continue;
        shown[hit] = true;
        const vec3 point = getEffectAttachPoint(c->getAnimNode(), event.pos);
        if (event.type == STAGE_EFFECT_ON_AFFECTED) {
            const vec3& p = c->getPosition();
            g_EffectRes.AddEffect(event.name.c_str(), vec3(p[0] + point[0], p[1] + point[1], p[2] + point[2]),
                                  c->getEffectScale(), m_pEffectGroup.get(), nullptr);
        } else {
            g_EffectRes.AddEffect(event.name.c_str(), point, c->getEffectScale(), c->GetTransform(), nullptr);
        }
    }
}

void CBattle::eventSound(int32_t which, BattleStage& stage, const BattleStepEvent& event) {
    CClientCharBase* c = event.type == STAGE_SOUND_ON_ACTOR ? getChar(which)
                         : targetValid(stage)               ? getChar(stage.target)
                                                            : nullptr;
    if (c != nullptr && !event.name.empty()) c->playLookSound(event.name.c_str());
}

void CBattle::eventCamera(int32_t which, BattleStage& stage, const BattleStepEvent& event) {
    CClientCharBase* actor = getChar(which);
    CClientCharBase* target = targetValid(stage) ? getChar(stage.target) : nullptr;
    MyView& view = theView();
    const vec3 origin(0.0f, 0.0f, 0.0f);
    const char* name = event.name.c_str();
    switch (event.type) {
    case STAGE_CAMERA_ON_ACTOR:
        if (actor != nullptr) view.PlayCameraPath(name, nullptr, actor->getPosition(), true, 500, false, 0);
        break;
    case STAGE_CAMERA_ON_TARGET:
        if (target != nullptr) view.PlayCameraPath(name, nullptr, target->getPosition(), true, 500, false, 0);
        break;
    case STAGE_CAMERA_WITH_ACTOR:
        if (actor != nullptr) view.PlayCameraPath(name, actor->GetTransform(), origin, true, 500, false, 0);
        break;
    case STAGE_CAMERA_WITH_TARGET:
        if (target != nullptr) view.PlayCameraPath(name, target->GetTransform(), origin, true, 500, false, 0);
        break;
    default: view.PlayCameraPath(name, nullptr, origin, true, 500, false, 0); break;
    }
}

// --- pet send-out -------------------------------------------------------------------------------

void CBattle::summonCombatants(int32_t actor, BattleStage& stage, float duration) {
    using vexel::netio::getLE16;
    using vexel::netio::getLE32;
    std::vector<std::vector<uint8_t>> records;
    records.swap(stage.summons);
    CClientCharBase* summoner = getChar(actor);
    for (const std::vector<uint8_t>& record : records) {
        const int32_t at = record[0];
        // The summoner's own slot is never a summon's: its playback would
        // be reset under it.
        if (at >= kSlots || at == actor) {
            vexel::kernel::logError("[CBattle::summonCombatants] a summon into slot %d is skipped.\r\n", at);
            continue;
        }
        const uint8_t kind = record[9];
        if (m_slots[at].lpChar != nullptr || m_slots[at].occupied()) removeCombatant(at);
        BattleCharState& state = m_slots[at];
        state.reset();
        state.nType = kind;
        state.id = game::records::readMpid(record.data() + 1);
        state.nPartner = static_cast<int8_t>(actor);
        if (actor >= 0 && actor < kSlots) m_slots[actor].nPartner = static_cast<int8_t>(at);
        state._nLevel = getLE16(record.data() + 10);
        state._nHPMax = state._nOldHPMax = static_cast<int32_t>(getLE32(record.data() + 20));
        state._nMPMax = state._nOldMPMax = static_cast<int32_t>(getLE32(record.data() + 24));
        state.setHP(static_cast<int32_t>(getLE32(record.data() + 12)));
        state.setMP(static_cast<int32_t>(getLE32(record.data() + 16)));
        if (actor == m_cUser && actor >= 0 && kind == BATTLECHAR_PET) {
            m_cPet = static_cast<int8_t>(at);
            state.bOwn = 1;
            CDlgPet::GetInstance()->setBattleFromBattle(stage.value, state._nHPCur, state._nHPMax, state._nMPCur,
                                                        state._nMPMax);
        }
        if (kind == BATTLECHAR_MOB) {
            auto* monster = new CClientCharMonster(1);
            state.lpChar = monster;
            monster->setParentGroup(m_pCharGroup.get());
            monster->setMPID(state.id);
            monster->setLevel(state._nLevel);
            const tarrow::MobBaseInfo& mob = g_MobDB.getMobInfo(state.id.Key).base;
            monster->setName(game::records::readText(reinterpret_cast<const uint8_t*>(mob.Name), sizeof mob.Name));
            monster->setMonsterKind(mob.Type);
            monster->loadLook(static_cast<int32_t>(static_cast<uint32_t>(mob.lookId)), true);
        } else if (kind == BATTLECHAR_PET && record.size() >= kPetRecordBytes) {
            auto* pet = new CClientCharPet(1);
            state.lpChar = pet;
            pet->setParentGroup(m_pCharGroup.get());
            pet->setMPID(state.id);
            pet->setLevel(state._nLevel);
            pet->setQuality(getLE16(record.data() + 29));
            const std::string named = game::records::readText(record.data() + 31, kPetNameBytes);
            const tarrow::MobBaseInfo& mob = g_MobDB.getMobInfo(state.id.Key).base;
            pet->setName(named.empty() ? game::records::readText(reinterpret_cast<const uint8_t*>(mob.Name),
                                                                 sizeof mob.Name)
                                       : named);
            pet->loadLook(static_cast<int32_t>(static_cast<uint32_t>(mob.lookId)), true);
            CClientCharBase* owner = nullptr;
            if (actor == m_cUser) {
                CGame* game = theView().peekGame();
                owner = game != nullptr ? game->GetUser() : nullptr;
            } else if (actor >= 0 && actor < kSlots) {
                CGame* game = theView().peekGame();
                owner = game != nullptr ? game->FindPlayer(m_slots[actor].id) : nullptr;
            }
            pet->setOwner(owner);
        }
        if (state.lpChar == nullptr) continue;
        state.lpChar->updateHeadText(true);
        state.ShowStateWindow(true, true, true, true);
        state.lpChar->setLevelGrid(nullptr);
        if (summoner != nullptr) state.lpChar->setWorldPos(summoner->getPosition());
        state.lpChar->stopMove();
        state.fStepTimer = -1.0f;
        state.runningSteps.clear();
        BattleStep back;
        back.func = STEP_GOBACK;
        back.duration = duration;
        BattleStepList steps;
        steps.steps.push_back(std::move(back));
        appendSteps(at, std::move(steps));
        stage.placed.push_back(static_cast<uint8_t>(at));
    }
}
