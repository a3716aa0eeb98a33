#pragma once
// One route for every Lua error raised inside a protected call of the
// client: the host's chunks (DoBuffer, DoString), the binding library's
// calls (guarded calls, object calls) and the scripts' own pcall and xpcall.
// Each of them runs with the same message handler, which hands the error to
// the installed reporter while the failing function is still on the stack,
// so the reporter can walk the live call stack, locals and upvalues. The
// error then goes on as usual: the protected call fails with the message
// unchanged.
//
// Main thread only, like the state itself.
#include "library/luabind/luabind.h"

namespace vexel::kernel {

// Called with the error message on top of the stack and Lua's error code
// (LUA_ERRRUN, LUA_ERRSYNTAX, LUA_ERRMEM, LUA_ERRERR). It may read the stack
// and must leave it as it found it. True when a Lua function was on the
// stack to report.
using LuaErrorReporter = bool (*)(lua_State* L, int code);

// Installs the reporter (the debugger installs its own); null restores the
// default, which logs "LUA errcode = %d, errormsg = %s." at Error level.
void setLuaErrorReporter(LuaErrorReporter reporter);
LuaErrorReporter getLuaErrorReporter();

// The default reporter.
bool logLuaError(lua_State* L, int code);

// Hands the value on top of the stack to the reporter with `code`. Used for
// errors that arise where no handler runs (a chunk that does not compile).
void reportLuaError(lua_State* L, int code);

// The message handler: reports a run-time error and returns the message.
int luaErrorHandler(lua_State* L);

// lua_pcall of the function below the top `nargs` values with the message
// handler underneath it; the handler is removed again before returning.
int protectedLuaCall(lua_State* L, int nargs, int nresults);

// Makes the binding library's protected calls use the handler and replaces
// the state's "pcall" and "xpcall" with versions that use it too ("xpcall"
// reports first, then runs the script's own handler).
void installLuaErrorHandling(lua_State* L);

}  // namespace vexel::kernel
