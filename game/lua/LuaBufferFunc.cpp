/*
 * Asks the scripts' global "Buffer" table about a buffer: one function steps through the buffer's
 * list of base functions, the other answers yes or no. Both check the type of what they fetch
 * before using it and run inside guardedLuaCall.
 */
#include "game/lua/LuaBufferFunc.h"

#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"

// Call repeatedly with the same position, starting at 0 or 1, until null comes back. With three
// entries of which the second is no table, the calls give entry 1 (position 2), entry 3 (position
// 4), then null. On null the position stays unchanged.
const tarrow::LuaBufferFuncData* luaGetLuaBufferBaseFunc(int32_t bufferId, int32_t& position) {
    using vexel::kernel::l3Kernel_GetLuaManager;
    // One object serves all calls, so the next successful call overwrites the result; copy the
    // values to keep them.
    static tarrow::LuaBufferFuncData shared;
    return vexel::kernel::guardedLuaCall(
        "luaGetLuaBufferBaseFunc", static_cast<const tarrow::LuaBufferFuncData*>(nullptr),
        [&](lua_State* L) -> const tarrow::LuaBufferFuncData* {
            vexel::kernel::LuaManager* lua = l3Kernel_GetLuaManager();
            const luabind::object buffer = luabind::globals(L)["Buffer"];
            if (!lua->checkType(buffer, LUA_TTABLE, true, "luaGetLuaBufferBaseFunc - Buffer")) return nullptr;
            const luabind::object function = buffer["getBufferBaseFuncList"];
            if (!lua->checkType(function, LUA_TFUNCTION, true, "luaGetLuaBufferBaseFunc - getBufferBaseFuncList"))
                return nullptr;
            const luabind::object list = function(bufferId);
            if (!lua->checkType(list, LUA_TTABLE, false, "luaGetLuaBufferBaseFunc - list")) return nullptr;
            // The list is pushed only to measure it; the pop restores the stack.
            list.push(L);
            const int32_t length = static_cast<int32_t>(lua_objlen(L, -1));
            lua_pop(L, 1);
            for (int32_t i = position < 1 ? 1 : position; i <= length; ++i) {
                const luabind::object data = list[i];
                if (!lua->checkType(data, LUA_TTABLE, true, "luaGetLuaBufferBaseFunc - data")) continue;
                const luabind::object func = data["nFunc"];
                const luabind::object value = data["nValue"];
                if (!lua->checkType(func, LUA_TNUMBER, true, "luaGetLuaBufferBaseFunc - nFunc") ||
                    !lua->checkType(value, LUA_TNUMBER, true, "luaGetLuaBufferBaseFunc - nValue"))
                    continue;
                shared._nFunc = luabind::object_cast<uint32_t>(func);
                shared._nValue = luabind::object_cast<int32_t>(value);
                position = i + 1;
                return &shared;
            }
            return nullptr;
        });
}

bool luaIsLuaBufferBaseFunc(int32_t bufferId) {
    using vexel::kernel::l3Kernel_GetLuaManager;
    return vexel::kernel::guardedLuaCall("luaIsLuaBufferBaseFunc", false, [&](lua_State* L) {
        vexel::kernel::LuaManager* lua = l3Kernel_GetLuaManager();
        const luabind::object buffer = luabind::globals(L)["Buffer"];
        if (!lua->checkType(buffer, LUA_TTABLE, true, "luaIsLuaBufferBaseFunc - Buffer")) return false;
        const luabind::object function = buffer["isCalcBufferBase"];
        if (!lua->checkType(function, LUA_TFUNCTION, true, "luaIsLuaBufferBaseFunc - isCalcBufferBase")) return false;
        const luabind::object answer = function(bufferId);
        // A result that is not a boolean, such as nil or 1, counts as false and is never cast.
        return luabind::type(answer) == LUA_TBOOLEAN && luabind::object_cast<bool>(answer);
    });
}
