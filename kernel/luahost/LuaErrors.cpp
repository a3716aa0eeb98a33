#include "kernel/luahost/LuaErrors.h"

#include "kernel/runtime/Log.h"

namespace vexel::kernel {

namespace {

LuaErrorReporter g_reporter = &logLuaError;

const char* messageText(lua_State* L) {
    if (const char* text = lua_tostring(L, -1)) return text;
    return luaL_typename(L, -1);
}

// Runs the reporter on the message at `index` without letting it change the
// stack or throw into Lua's unwinding.
void runReporter(lua_State* L, int index, int code) {
    const int top = lua_gettop(L);
    lua_pushvalue(L, index);
    try {
        g_reporter(L, code);
    } catch (...) {
        if (luabind::detail::is_lua_exception()) throw;
        logError("[LuaErrors::report] the error reporter failed.\r\n");
    }
    lua_settop(L, top);
}

int pushErrorHandler(lua_State* L) {
    lua_pushcfunction(L, &luaErrorHandler);
    return 1;
}

// pcall(f, ...): as Lua's own, with the message handler.
int scriptPcall(lua_State* L) {
    luaL_checkany(L, 1);
    lua_pushcfunction(L, &luaErrorHandler);
    lua_insert(L, 1);
    const int status = lua_pcall(L, lua_gettop(L) - 2, LUA_MULTRET, 1);
    lua_pushboolean(L, status == 0);
    lua_replace(L, 1);
    return lua_gettop(L);
}

// The handler of xpcall: reports, then gives the message to the script's
// handler (upvalue 1) and returns what that returns.
int reportThenHandle(lua_State* L) {
    runReporter(L, 1, LUA_ERRRUN);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// xpcall(f, handler): as Lua's own, with the report before the handler.
int scriptXpcall(lua_State* L) {
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, &reportThenHandle, 1);
    lua_replace(L, 2);
    lua_insert(L, 1);  // handler below the function
    const int status = lua_pcall(L, 0, LUA_MULTRET, 1);
    lua_pushboolean(L, status == 0);
    lua_replace(L, 1);
    return lua_gettop(L);
}

}  // namespace

void setLuaErrorReporter(LuaErrorReporter reporter) { g_reporter = reporter != nullptr ? reporter : &logLuaError; }

LuaErrorReporter getLuaErrorReporter() { return g_reporter; }

bool logLuaError(lua_State* L, int code) {
    logError("LUA errcode = %d, errormsg = %s.\r\n", code, messageText(L));
    lua_Debug record;
    for (int level = 0; lua_getstack(L, level, &record) != 0; ++level) {
        if (lua_getinfo(L, "S", &record) != 0 && record.what != nullptr && record.what[0] == 'L') return true;
    }
    return false;
}

void reportLuaError(lua_State* L, int code) {
    if (L == nullptr || lua_gettop(L) == 0) return;
    runReporter(L, lua_gettop(L), code);
}

int luaErrorHandler(lua_State* L) {
    lua_settop(L, 1);
    runReporter(L, 1, LUA_ERRRUN);
    return 1;
}

int protectedLuaCall(lua_State* L, int nargs, int nresults) {
    const int base = lua_gettop(L) - nargs;  // where the function is
    lua_pushcfunction(L, &luaErrorHandler);
    lua_insert(L, base);
    const int status = lua_pcall(L, nargs, nresults, base);
    lua_remove(L, base);
    return status;
}

void installLuaErrorHandling(lua_State* L) {
    luabind::set_pcall_callback(&pushErrorHandler);
    if (L == nullptr) return;
    lua_pushcfunction(L, &scriptPcall);
    lua_setglobal(L, "pcall");
    lua_pushcfunction(L, &scriptXpcall);
    lua_setglobal(L, "xpcall");
}

}  // namespace vexel::kernel
