#pragma once
// Fuzz targets whose input reaches the kernel's Lua state (node scripts,
// skin and model scripts, GPU program files) bound every run by a budget of
// Lua instructions: a count hook on the state, inherited by the coroutines
// made after it, raises a Lua error once the budget of the current input is
// spent. The state's host-reaching functions are closed by the kernel.
#include <lua.hpp>

#include "kernel/luahost/LuaManager.h"

namespace fuzzing {

inline long& luaBudgetLeft() {
    static long left = 0;
    return left;
}

// Call at the start of every input.
inline void resetLuaBudget(long thousands = 2000) {
    static const bool hooked = [] {
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        lua_sethook(
            L,
            [](lua_State* state, lua_Debug*) {
                if (--luaBudgetLeft() < 0) luaL_error(state, "instruction budget exhausted");
            },
            LUA_MASKCOUNT, 1000);
        return true;
    }();
    (void)hooked;
    luaBudgetLeft() = thousands;
}

}  // namespace fuzzing
