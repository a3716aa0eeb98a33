/*
 * Keeps the battle condition of one combatant slot and passes its changes on to the Lua battle
 * windows, the user's dialogs and the character's effects. A change of HP or MP is clamped, stored
 * and shown, then for an own combatant copied to its record, and for a pet to the portrait as
 * well. Script calls are skipped when the Lua tables or functions are absent; the HP and MP
 * refreshes also need a created state window. Buffs sit at the position their skill record gives,
 * with the handle of their lasting effect. Dying zeroes HP and MP, clears the buffs and queues a
 * last step.
 */
#include "game/battle/BattleCharState.h"

#include <algorithm>

#include "engine/scene/graph/Ntransform.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/app/RenderCallbackWhite.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/world/Game.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"

namespace {

// An own combatant's HP, MP or their maximum (23, 24, 25, 26) told to its
// record: the pet list's battle pet, addressed with the user's object id,
// else the user's property record.
void tellOwnRecord(const BattleCharState& state, int32_t property, int32_t value) {
    if (state.nType == BATTLECHAR_PET) {
        // Stays default-constructed when there is no world user; the pet list is still called with
        // it.
        vexel::kernel::rvMPID owner;
        if (const CClientCharUser* user = worldUser()) owner = user->MPID();
        CDlgPet* pets = CDlgPet::GetInstance();
        pets->setProperty(owner.Key, owner.Index, pets->getBattleIndex(), property, value);
    } else {
        CDlgEquip::GetInstance()->setProperty(static_cast<int8_t>(property), value, vexel::kernel::rvMPID());
    }
}


// The window manager's function of that name called with the slot, when
// the battle scripts have the manager and the function.
void callWindowManager(BattleCharState* state, const char* function) {
    // Until getStateWindow has succeeded, HP and MP changes alter only the fields and the script
    // hears nothing.
    if (state->bStateWindowCreated == 0) return;
    vexel::kernel::guardedLuaCall("BattleCharState::getStateWindow", [&](lua_State* L) {
        lua_getglobal(L, "BattleBuffer");
        if (!lua_istable(L, -1)) return;
        lua_getfield(L, -1, "dlgBufferManager");
        if (!lua_istable(L, -1)) return;
        lua_getfield(L, -1, function);
        if (!lua_isfunction(L, -1)) return;
        luabind::detail::push_value(L, state);
        luabind::detail::protected_call(L, 1, 0);
    });
}

}  // namespace

// Only an own slot stores the value here, but the refresh is done for either kind. A value of 0 is
// stored as 0 while the record is told _nOldHPMax instead: with an old maximum of 500, SetMaxHP(0,
// false) leaves _nHPMax at 0 and sends 500.
void BattleCharState::SetMaxHP(int32_t value, bool refresh) {
    if (bOwn != 0) {
        _nHPMax = value;
        tellOwnRecord(*this, kPropertyHPMax, value != 0 ? value : _nOldHPMax);
    }
    if (refresh) UpStateHP();
}

void BattleCharState::SetMaxMP(int32_t value, bool refresh) {
    if (bOwn != 0) {
        _nMPMax = value;
        tellOwnRecord(*this, kPropertyMPMax, value != 0 ? value : _nOldMPMax);
    }
    if (refresh) UpStateMP();
}

// The pointer leads into the slot's own array, so a later addBuff, removeBuff or clearBuffs
// changes what the caller sees through it. Callers must expect null for an index outside 0 to
// kBuffs - 1.
BattleCharBuff* BattleCharState::getBuff(int32_t index) {
    if (index < 0 || index >= kBuffs) {
        vexel::kernel::logError("[BattleCharState::getBuff]nIndex\xb3\xac\xb3\xf6\xb7\xb6\xce\xa7\xc1\xcb. \r\n");
        return nullptr;
    }
    return &buffs[index];
}

void BattleCharState::UpStateHP() { callWindowManager(this, "UpStateHP"); }
void BattleCharState::UpStateMP() { callWindowManager(this, "UpStateMP"); }

// --- the script's state window ------------------------------------------------------

namespace {

// The window manager table (BattleBuffer.dlgBufferManager) pushed; false
// (nothing pushed that the caller must keep) when the scripts have none.
bool pushWindowManager(lua_State* L) {
    lua_getglobal(L, "BattleBuffer");
    if (!lua_istable(L, -1)) return false;
    lua_getfield(L, -1, "dlgBufferManager");
    return lua_istable(L, -1);
}

}  // namespace

bool BattleCharState::getStateWindow() {
    // Scripts without a window manager draw no state windows at all.
    bool asked = false, made = false;
    vexel::kernel::guardedLuaCall("BattleCharState::getStateWindow", [&](lua_State* L) {
        if (!pushWindowManager(L)) return;
        lua_getfield(L, -1, "Create");
        if (lua_type(L, -1) != LUA_TFUNCTION) {
            vexel::kernel::logError("[%s]: nObjType(%d) is not %s! \r\n", "BattleCharState::getStateWindow",
                                    lua_type(L, -1), "function");
            return;
        }
        // Set only once Create is known to be a function, so the error below reports a creation
        // that was tried and failed, not scripts that have no window manager.
        asked = true;
        luabind::detail::push_value(L, this);
        luabind::detail::protected_call(L, 1, 1);
        // Lua truth applies: nil and false mean failure, while any other result, even the number
        // 0, counts as a window.
        made = lua_toboolean(L, -1) != 0;
    });
    if (made)
        bStateWindowCreated = 1;
    else if (asked)
        vexel::kernel::logError("[BattleCharState::ShowStateWindow]: cannot get StateWindow! \r\n");
    return made;
}

// Creation is tried again on each call for as long as it has not succeeded, and the script's show
// function is called whatever the outcome. The position is set last, after the script has handled
// the new visibility.
void BattleCharState::ShowStateWindow(bool show, bool flag1, bool flag2, bool flag3) {
    if (bStateWindowCreated == 0) getStateWindow();
    _bShowStateWindow = show;
    vexel::kernel::guardedLuaCall("BattleCharState::ShowStateWindow", [&](lua_State* L) {
        if (!pushWindowManager(L)) return;
        lua_getfield(L, -1, "show");
        if (!lua_isfunction(L, -1)) return;
        lua_pushboolean(L, show);
        lua_pushboolean(L, flag1);
        lua_pushboolean(L, flag2);
        lua_pushboolean(L, flag3);
        // The slot comes last here, after the four booleans, whereas Create and the refresh
        // functions take it as their first argument.
        luabind::detail::push_value(L, this);
        luabind::detail::protected_call(L, 5, 0);
    });
    SetStatePosition();
}

void BattleCharState::CloseStateWindow() {
    if (bStateWindowCreated == 0) return;
    // Cleared before the script runs, so an HP or MP refresh raised while the window is hiding no
    // longer reaches the window manager. The next ShowStateWindow will go through Create again.
    bStateWindowCreated = 0;
    vexel::kernel::guardedLuaCall("BattleCharState::CloseStateWindow", [&](lua_State* L) {
        if (!pushWindowManager(L)) return;
        lua_getfield(L, -1, "show");
        if (!lua_isfunction(L, -1)) return;
        for (int i = 0; i < 4; ++i) lua_pushboolean(L, 0);
        luabind::detail::push_value(L, this);
        luabind::detail::protected_call(L, 5, 0);
    });
}

namespace {

// BattleBuffer's own function of that name with the slot and, when given,
// one number before it.
void callBattleBuffer(BattleCharState* state, const char* logName, const char* function, const int32_t* number) {
    vexel::kernel::guardedLuaCall(logName, [&](lua_State* L) {
        lua_getglobal(L, "BattleBuffer");
        if (!lua_istable(L, -1)) return;
        lua_getfield(L, -1, function);
        if (!lua_isfunction(L, -1)) return;
        // Lua receives arguments in push order, so the script function sees the slot first and the
        // number second.
        luabind::detail::push_value(L, state);
        if (number != nullptr) lua_pushnumber(L, *number);
        luabind::detail::protected_call(L, number != nullptr ? 2 : 1, 0);
    });
}

}  // namespace

void BattleCharState::SetStatePosition() {
    callBattleBuffer(this, "BattleCharState::SetStatePosition", "SetStatePosition", nullptr);
}

// The script gets 1 after a single buff was added or removed and 0 after all were cleared. Unlike
// the HP and MP refreshes, this does not depend on bStateWindowCreated.
void BattleCharState::UpdateBuff(int32_t fill) {
    callBattleBuffer(this, "BattleCharState::UpdateBuff", "UpdateBuff", &fill);
}

// --- HP, MP and the hurt flash --------------------------------------------------------

namespace {

// value + delta kept within 0..maximum; 64 bits, so no sum overflows.
int32_t clampedSum(int32_t value, int32_t delta, int32_t maximum) {
    // With a maximum of 100, 80 + 50 gives 100 and 30 - 45 gives 0. The lower bound is applied
    // last, so even a negative maximum yields 0.
    int64_t sum = static_cast<int64_t>(value) + delta;
    sum = std::min<int64_t>(sum, maximum);
    return static_cast<int32_t>(std::max<int64_t>(sum, 0));
}

BattleBuffRecord buffRecord(int32_t buffId) {
    BattleBuffRecord record;
    // A failed lookup is reset to a default record, so nothing it may have partly filled in is
    // used.
    if (!CDlgSkill::GetInstance()->battleBuffRecord(buffId, record)) record = BattleBuffRecord();
    return record;
}

// Returns the effect's handle, or 0 when the record names no effect; the buff code reads 0 as
// nothing to remove. The character must not be null, which addBuff checks before calling.
int32_t showBuffEffect(CClientCharBase* character, const std::string& name, int32_t point) {
    if (name.empty()) return 0;
    return g_EffectRes.AddEffect(name.c_str(), getEffectAttachPoint(character->getAnimNode(), point),
                                 character->getEffectScale(), character->GetTransform(), nullptr);
}

}  // namespace

// Stores the value as given and refreshes the window, with no clamping and no word to the own
// record; changeHP adds both.
void BattleCharState::setHP(int32_t value) {
    _nHPCur = value;
    UpStateHP();
}

void BattleCharState::setMP(int32_t value) {
    _nMPCur = value;
    UpStateMP();
}

// Negative is damage, positive is healing. With 30 HP of 100, a delta of -45 records a damage of
// 45 and 30 HP before the hit, then stores 0. Reaching 0 does not call die; that is left to the
// caller.
void BattleCharState::changeHP(int32_t delta) {
    if (delta == 0) return;
    if (delta < 0) {
        // Negated in 64 bits because INT32_MIN has no positive 32-bit counterpart; it ends up as
        // INT32_MAX. The full hit is kept, even beyond the HP that were left.
        nLastDamage = static_cast<int32_t>(std::min<int64_t>(-static_cast<int64_t>(delta), INT32_MAX));
        // A hit while the flash runs restarts it; the callback is on already.
        if (lpChar != nullptr && fHurtFlash <= 0.0f) {
            lpChar->addRenderCallback(RenderCallbackWhite::getInstance());
        }
        // Must follow the test above: set earlier, the timer would already be positive and the
        // callback would never be added.
        fHurtFlash = kHurtFlash;
        // Has to be taken before setHP overwrites the current value.
        nHPBeforeDamage = _nHPCur;
    }
    setHP(clampedSum(_nHPCur, delta, _nHPMax));
    if (bOwn == 0) return;
    // The record receives the clamped result, not the delta, so it agrees with the slot.
    tellOwnRecord(*this, kPropertyHP, _nHPCur);
    if (nType == BATTLECHAR_PET) {
        CDlgPortraitUser::GetInstance()->SetPetHP(_nHPCur, _nHPMax);
    }
}

// Same path as changeHP, without the damage bookkeeping and the flash.
void BattleCharState::changeMP(int32_t delta) {
    if (delta == 0) return;
    setMP(clampedSum(_nMPCur, delta, _nMPMax));
    if (bOwn == 0) return;
    tellOwnRecord(*this, kPropertyMP, _nMPCur);
    if (nType == BATTLECHAR_PET) {
        CDlgPortraitUser::GetInstance()->SetPetMP(_nMPCur, _nMPMax);
    }
}

// Buff records are looked up afresh on each call; one buff with effect kind 13 or 18 is enough to
// block acting.
bool BattleCharState::canAct() const {
    if (_bDead) return false;
    for (const BattleCharBuff& buff : buffs) {
        if (buff._nBuffID == 0) continue;
        const BattleBuffRecord record = buffRecord(buff._nBuffID);
        for (int32_t kind : record.effectKinds)
            if (kind == 13 || kind == 18) return false;
    }
    return true;
}

// --- buffs ------------------------------------------------------------------------------

void BattleCharState::addBuff(int32_t buffId, int32_t rounds, int32_t source) {
    // The record decides the place, so a position holds one buff and a new one replaces whatever
    // was there. A record with a position outside the array makes the call do nothing.
    const BattleBuffRecord record = buffRecord(buffId);
    if (record.position < 0 || record.position >= kBuffs) return;
    BattleCharBuff& at = buffs[record.position];
    // The old handle is lost with the assignment below, so its effect has to go first.
    if (at._nFxHold != 0) g_EffectRes.removeEffect(at._nFxHold);
    at = BattleCharBuff{buffId, rounds, 0, source};
    UpdateBuff(1);
    // Without a character the buff still counts and is shown in the window; only effects and sound
    // are left out.
    if (lpChar == nullptr) return;
    showBuffEffect(lpChar, record.startEffect, record.startPoint);
    // Only the lasting effect's handle is kept for later removal; the start effect's is dropped.
    at._nFxHold = showBuffEffect(lpChar, record.holdEffect, record.holdPoint);
    if (!record.sound.empty()) lpChar->playLookSound(record.sound.c_str());
}

void BattleCharState::removeBuff(int32_t buffId) {
    if (buffId == 0) return;
    const BattleBuffRecord record = buffRecord(buffId);
    if (record.position < 0 || record.position >= kBuffs) return;
    BattleCharBuff& at = buffs[record.position];
    if (at._nFxHold != 0) g_EffectRes.removeEffect(at._nFxHold);
    // The source stays in the entry until the position is filled again or cleared; an id of 0 is
    // what marks it empty.
    at._nBuffID = at._nRound = at._nFxHold = 0;
    UpdateBuff(1);
}

void BattleCharState::clearBuffs() {
    for (BattleCharBuff& buff : buffs) {
        if (buff._nBuffID != 0 && buff._nFxHold != 0) g_EffectRes.removeEffect(buff._nFxHold);
        buff = BattleCharBuff();
    }
    // One update after the loop serves all positions.
    UpdateBuff(0);
}

// --- dying ------------------------------------------------------------------------------

void BattleCharState::die(int32_t dieMode) {
    _bDead = true;
    // Set directly rather than through changeHP, so dying starts no flash and the last damage
    // figures survive.
    setHP(0);
    setMP(0);
    clearBuffs();
    // Tested before the dying step is appended; the timer is reset only if nothing was running,
    // otherwise the current steps keep it.
    if (runningSteps.empty()) {
        fStepTimer = -1.0f;
    } else if (nType != BATTLECHAR_PLAYER) {
        // A monster or pet only finishes striking back.
        for (auto list = runningSteps.begin(); list != runningSteps.end();) {
            // A list of walk, counterstrike, walk back shrinks to the counterstrike alone, and a
            // list left empty is erased. Since erase returns the following element, the iterator
            // advances by itself only when the list is kept.
            std::erase_if(list->steps, [](const BattleStep& step) { return step.func != STEP_COUNTERSTRIKE; });
            list = list->steps.empty() ? runningSteps.erase(list) : list + 1;
        }
    } else {
        // A dying player drags itself: its walks take four times as long.
        for (BattleStepList& list : runningSteps)
            for (BattleStep& step : list.steps)
                if (step.func == STEP_GOTOTARGET || step.func == STEP_GOBACK || step.func == STEP_ESCAPE)
                    step.duration *= 4.0f;
    }
    // Built after the loops above, so the dying step is neither filtered out nor stretched. It
    // gets a list of its own behind those that remain.
    BattleStep dying;
    dying.func = STEP_DIE;
    dying.duration = 2.0f;
    dying.dieMode = dieMode;
    BattleStepList list;
    list.steps.push_back(std::move(dying));
    runningSteps.push_back(std::move(list));
}
