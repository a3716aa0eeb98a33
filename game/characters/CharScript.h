#pragma once
// What the character kinds share to call their script tables (`Player`,
// `CallBack`, `ClientPet_ExtDataInLua`): each call runs inside the guarded
// Lua call of the kernel, which logs a failure under the caller's name.
// Main thread only.
#include "library/luabind/luabind.h"

class CClientCharBase;

namespace game {

// Pushes table.field and answers true when `table` is a global table and
// the field a function; otherwise pushes nothing and answers false, with a
// type line under "table" or "table.field" when log is set.
bool pushScriptFunction(lua_State* L, const char* table, const char* field, bool log);
// Pushes the character as the scripts know it (the registered class of its
// dynamic type); a class the scripts were not given raises a Lua error.
// Each character has one such object, made on its first push and pushed
// again by every later one (CClientCharBase::ScriptObject); null pushes nil.
void pushScriptCharacter(lua_State* L, CClientCharBase* character);
// Calls the function below argCount arguments for one result, left on top;
// a Lua error throws with its message on top, for the guarded call to log.
void callScriptForResult(lua_State* L, int argCount);

}  // namespace game
