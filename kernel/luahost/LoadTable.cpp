/*
 * Hands out one global Lua table, creating it when needed; an existing table keeps its contents.
 */
#include "kernel/luahost/LoadTable.h"

#include "kernel/luahost/LuaManager.h"

namespace vexel::engine {

namespace {
constexpr const char* kLoadTable = "vexel_load";
}

luabind::object PrepareLoad() {
    return kernel::guardedLuaCall("vexel::engine::PrepareLoad()", luabind::object(), [&](lua_State* L) {
        luabind::object globals = luabind::globals(L);
        luabind::object table = globals[kLoadTable];
        if (luabind::type(table) != LUA_TTABLE) {
            globals[kLoadTable] = luabind::newtable(L);
            // Read back from the globals, so the caller gets the very table that scripts see.
            table = globals[kLoadTable];
        }
        return table;
    });
}

}  // namespace vexel::engine
