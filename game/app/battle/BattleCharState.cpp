/*
 * Stores an own combatant's new HP or MP maximum, reports it through a game seam and has the Lua
 * window manager redraw the bar. The value is stored before the redraw, because the script
 * function receives this same slot and may read it.
 */
#include "game/app/battle/BattleCharState.h"

#include "game/app/GameSeams.h"
#include "kernel/Log.h"
#include "kernel/LuaManager.h"
#include "library/luabind/luabind.h"

namespace {

void reportMaximum(const BattleCharState& state, int32_t property, int32_t value) {
    auto report = game::gameSeams().ownCombatantProperty;
    if (report == nullptr) {
        game::reportEmptySeam("ownCombatantProperty");
        return;
    }
    report(state.nType == BATTLECHAR_PET, property, value);
}

// The window manager's function of that name called with the slot, when
// the battle scripts have the manager and the function.
void callWindowManager(BattleCharState* state, const char* function) {
    // Without a created window, Lua is not entered at all.
    if (state->bStateWindowCreated == 0) return;
    vexel::kernel::guardedLuaCall("BattleCharState::getStateWindow", [&](lua_State* L) {
        lua_getglobal(L, "BattleBuffer");
        // Each lookup is type-checked before the next, since indexing nil would raise a Lua error.
        if (!lua_istable(L, -1)) return;
        lua_getfield(L, -1, "dlgBufferManager");
        if (!lua_istable(L, -1)) return;
        lua_getfield(L, -1, function);
        if (!lua_isfunction(L, -1)) return;
        // The slot is the sole argument; the manager table is not passed as self.
        luabind::detail::push_value(L, state);
        luabind::detail::protected_call(L, 1, 0);
    });
}

}  // namespace

void BattleCharState::SetMaxHP(int32_t value, bool refresh) {
    if (bOwn != 0) {
        _nHPMax = value;
        // With value 0 and _nOldHPMax 1200, _nHPMax becomes 0 while the report carries 1200.
        reportMaximum(*this, kPropertyHPMax, value != 0 ? value : _nOldHPMax);
    }
    if (refresh) UpStateHP();
}

void BattleCharState::SetMaxMP(int32_t value, bool refresh) {
    if (bOwn != 0) {
        _nMPMax = value;
        reportMaximum(*this, kPropertyMPMax, value != 0 ? value : _nOldMPMax);
    }
    if (refresh) UpStateMP();
}

BattleCharBuff* BattleCharState::getBuff(int32_t index) {
    if (index < 0 || index >= kBuffs) {
        vexel::kernel::logError("[BattleCharState::getBuff]nIndex\xb3\xac\xb3\xf6\xb7\xb6\xce\xa7\xc1\xcb. \r\n");
        return nullptr;
    }
    // Points into the slot's own array, so writes change the live buff; an empty entry is returned
    // too, with _nBuffID 0.
    return &buffs[index];
}

void BattleCharState::UpStateHP() { callWindowManager(this, "UpStateHP"); }
void BattleCharState::UpStateMP() { callWindowManager(this, "UpStateMP"); }
