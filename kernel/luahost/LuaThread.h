#pragma once
// Reuse of Lua threads (coroutines) by the scene nodes that run scripts on a
// thread of their own.
#include "library/luabind/luabind.h"

namespace vexel::kernel {

// Makes `thread` reusable after it ended, failed or was left suspended:
// every upvalue still open on its stack is closed (closures made there keep
// the values they saw), its status becomes 0 and its stack is empty, so a
// new function can be resumed on it. `mainState` only hosts a probe of the
// thread layout on the first call. When the Lua
// library in use does not have the thread layout this relies on, logs one
// Error line and leaves the thread as it is.
void resetLuaThread(lua_State* mainState, lua_State* thread);

}  // namespace vexel::kernel
