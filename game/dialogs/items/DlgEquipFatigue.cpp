// The fatigue reminders: for players to whom the online-time rule applies,
// hints telling how long they have played and when the rewards of play are
// reduced or stop, and the Lua fatigue dialog told when the state changes.
#include "game/app/Hints.h"
#include "game/data/GameClock.h"
#include "game/data/StringRes.h"
#include "game/dialogs/items/DlgEquip.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"

namespace equip_fatigue {

// The process's state, shared by every check.
struct State {
    int32_t state = FATIGUE_TYPE_NORMAL;
    // The number of the last interval reminded of; as wide as the count of
    // intervals it is compared with, so that it never wraps back below it.
    int64_t remindCount = 0;
    int64_t lastCheck = 0;
    bool renewPending = false;
};
State& state() {
    static State s;
    return s;
}

constexpr int64_t kCheckSpacing = 10;  // seconds between two checks that did something

int32_t stateAt(int64_t elapsed, const FatigueSettings& settings) {
    if (elapsed >= settings.timeToExhausted) return FATIGUE_TYPE_NO;
    if (elapsed >= settings.timeToReduced) return FATIGUE_TYPE_DE;
    return FATIGUE_TYPE_NORMAL;
}

// The number of the interval reached, 0 for a setting of 0 or below.
int64_t intervalsOf(int64_t span, int32_t interval) { return interval > 0 ? span / interval : 0; }

}  // namespace equip_fatigue

using namespace equip_fatigue;

void CDlgEquip::resetFatigueState() { state() = State(); }

bool CDlgEquip::renewGuiFatigue() {
    vexel::kernel::guardedLuaCall("CDlgEquip::renewGuiFatigue", [](lua_State* L) {
        lua_getglobal(L, "DlgFatigue");
        if (!lua_istable(L, -1)) return;
        lua_getfield(L, -1, "changeState");
        if (!lua_isfunction(L, -1)) return;
        if (lua_pcall(L, 0, 0, 0) != 0) vexel::kernel::logLuaCallError(L, "[CDlgEquip::renewGuiFatigue]: changeState()");
    });
    return true;
}

void CDlgEquip::checkFatigue(bool reset) {
    State& s = state();
    if (reset) {
        s.state = FATIGUE_TYPE_NORMAL;
        s.remindCount = 0;
        s.renewPending = true;
    }
    if (s.renewPending && renewGuiFatigue()) s.renewPending = false;
    if (playerData_.bFatigue == 0) return;
    const int64_t now = int64_t(GameClock::getInstance().getSeconds());
    if (now - kCheckSpacing < s.lastCheck) return;
    const FatigueSettings& settings = FatigueSettings::getInstance();
    const int64_t elapsed = now - int64_t(playerData_.fatigueStart);
    const int32_t current = stateAt(elapsed, settings);
    if (current == s.state) {
        int64_t k = 0;
        const char* key = nullptr;
        switch (current) {
            case FATIGUE_TYPE_NORMAL:
                k = intervalsOf(elapsed, settings.callNormal);
                key = "FATIGUE_NORMAL_LOG";
                break;
            case FATIGUE_TYPE_DE:
                k = intervalsOf(elapsed - settings.timeToReduced, settings.callReduced);
                key = "FATIGUE_DE_LOG";
                break;
            default:
                k = intervalsOf(elapsed - settings.timeToExhausted, settings.callExhausted);
                key = "FATIGUE_NO_LOG";
                break;
        }
        if (k > s.remindCount) {
            s.remindCount = k;
            if (current == FATIGUE_TYPE_NORMAL)
                game::ShowHintM(key, StringRes::Time2String(int32_t(elapsed)));
            else
                game::ShowHint(key);
            s.lastCheck = now;
        }
        return;
    }
    if (current == FATIGUE_TYPE_DE) {
        game::ShowHintM("FATIGUE_DE_LOG1", StringRes::Time2String(int32_t(elapsed)));
        game::ShowHint("FATIGUE_DE_LOG");
        s.lastCheck = now;
    } else if (current == FATIGUE_TYPE_NO) {
        game::ShowHint("FATIGUE_NO_LOG");
        s.lastCheck = now;
    }
    s.remindCount = 0;
    s.state = current;
    renewGuiFatigue();
}
