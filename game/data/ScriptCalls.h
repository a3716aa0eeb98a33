#pragma once
// Native calls into the quest scripts' global table `Task`, the scripts'
// steering of native dialogs (`dlgcontrol`, `gNewCharDirection`), reloading
// a client script by name, and the scripts' debug bridge "dllFunction".
//
// Every Task wrapper absorbs its failures: a missing table or function, a
// Lua error and a result of the wrong type all end in one log line and the
// wrapper's failure value (false, -1 or nothing). Main thread only.
#include <cstdint>
#include <string>

#include "library/luabind/luabind.h"

// Task.onNPCClick(user, npc): a string result is the NPC dialog's extra text
// (true); a boolean result gives false with the text untouched.
bool luaTaskonNPCClick(int32_t npcId, std::string& text);
// Task.onNPCShowTag(user, npc): the tag shown over the NPC, -1 for none.
int32_t luaTaskonNPCShowTag(int32_t npcId);
// The boolean queries; a result that is not a boolean counts as a Lua error.
bool luaIsNPCLuaContact(int32_t npcId);
bool luaTaskWidgetDoExe_c(int32_t taskId, int32_t widgetId, int32_t kind, int32_t value);
bool luaTaskCheckBeforeSend(int32_t taskId, int32_t widgetId);
bool luaTaskCheckComplete_c(int32_t taskId);
bool luaTaskItemUse(int32_t itemId);
// Notifications without a result (the user is not passed).
void luaTaskAddTimeBuffer(int32_t taskId, int32_t timeType, int32_t time);
void luaTaskDelTimeBuffer(int32_t taskId);
void luaCheckTaskShareBtn(int32_t taskId);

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
