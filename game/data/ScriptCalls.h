#pragma once
// The game's plain calls into its scripts: the scripts' steering of native
// dialogs (`dlgcontrol`, `gNewCharDirection`), the protected call and the
// lookup of a function of the quest scripts' global table `Task` that the
// Task wrappers (game/dialogs/progression/quests/TaskCalls.h) and the Lua
// bindings build on, reloading a client script by name, and the scripts'
// debug bridge "dllFunction". Main thread only.
#include <cstdint>
#include <string>

#include "library/luabind/luabind.h"

// dlgcontrol._bDlgPetShowFalseByLua / _bDlgItemShowFalseByLua; false unless
// the table holds a boolean there.
bool getDlgControl_Pet();
bool getDlgControl_Item();
// Each of gNewCharDirection.fX and .fZ that is a number replaces the value
// passed in.
void luaGetSelectCharDirection(float& x, float& z);

// A protected call of the function below the arguments; false (logged, the
// error text left on top) when it fails.
bool luaCCall(lua_State* L, int32_t argCount, int32_t resultCount);
// True when the stack holds exactly `expected` values; else logged with the
// caller's name.
bool luaCheckArgCount(lua_State* L, int32_t expected, const char* caller);

// Task.<field> when `Task` is a table and the field a function (each check
// logged under `caller` when it fails); nil otherwise.
luabind::object luaTaskFunction(const char* caller, const char* field);
// Inside a guarded Lua call: calls the function below `argCount` arguments
// for one result, left on top. A Lua error leaves its message on top and
// throws, so that the guarded call logs it.
void luaCallForResult(lua_State* L, int32_t argCount);

namespace Script {
// Runs a script of the file tree again: a name without a leading "/" lies
// under "/data/". Names with a ".." part (either slash) are refused.
bool renewCLua(const char* name);
}  // namespace Script

// The Lua global "dllFunction". Scripts may call it in every build; the
// native debug library behind it is built only with
// FERRO_SCRIPT_DEBUG_LIBRARY, and then it loads the library named by the
// settings and calls only the functions the settings list.
int luaDebugFunction(lua_State* L);
void registerScriptCallsLua(lua_State* L);
