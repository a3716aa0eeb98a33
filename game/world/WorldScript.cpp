/*
 * Looks up a Lua function by name, runs it protected and turns the outcome into a ScriptCall.
 * callScript notes the stack height, has pushFunction place the function, lets pushArgs add
 * arguments, then shows the one result to readResult before dropping it. The two readers look at
 * the stack's top, so they belong inside readResult.
 */
#include "game/world/WorldScript.h"

#include <lua.hpp>

#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"

namespace game::world {

namespace {

// Leaves the function on the stack and answers true, or leaves nothing.
bool pushFunction(lua_State* L, const char* table, const char* name) {
    if (table != nullptr) {
        lua_getglobal(L, table);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        lua_getfield(L, -1, name);
        // Drops the table from under the field, leaving one value to test on both paths.
        lua_remove(L, -2);
    } else {
        lua_getglobal(L, name);
    }
    if (lua_isfunction(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

}  // namespace

ScriptCall callScript(const char* caller, const char* table, const char* name,
                      const std::function<int(lua_State*)>& pushArgs,
                      const std::function<void(lua_State*)>& readResult) {
    vexel::kernel::LuaManager* lua = vexel::kernel::l3Kernel_GetLuaManager();
    lua_State* L = lua != nullptr ? lua->state() : nullptr;
    if (L == nullptr) return ScriptCall::Missing;
    const int top = lua_gettop(L);
    if (!pushFunction(L, table, name)) return ScriptCall::Missing;
    int argCount = 0;
    try {
        argCount = pushArgs ? pushArgs(L) : 0;
    } catch (const std::exception& error) {
        // An argument the scripts cannot be handed (a class not bound).
        vexel::kernel::logError("[LUA]error occurred when call %s. bug: %s !\r\n", caller, error.what());
        lua_settop(L, top);
        return ScriptCall::Failed;
    }
    // Asking for one result means readResult finds nil when the function returns nothing.
    if (lua_pcall(L, argCount, 1, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        vexel::kernel::logError("[LUA]error occurred when call %s. bug: %s !\r\n", caller,
                                message != nullptr ? message : "(no message)");
        lua_settop(L, top);
        return ScriptCall::Failed;
    }
    if (readResult) readResult(L);
    lua_settop(L, top);
    return ScriptCall::Done;
}

// The type check matters because lua_toboolean alone also accepts 0 and strings.
bool resultIsTrue(lua_State* L) { return lua_isboolean(L, -1) && lua_toboolean(L, -1) != 0; }

// lua_isnumber also accepts numeric strings, so "12" reads as 12.
double resultNumber(lua_State* L) { return lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0; }

}  // namespace game::world
