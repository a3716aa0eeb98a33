#pragma once
// Protected calls from the world into the scripts' functions: a missing
// function is told apart from a failing one, the stack's top is always
// restored, and a failure is logged once with the caller's name.
#include <functional>

struct lua_State;

namespace game::world {

enum class ScriptCall { Missing, Failed, Done };

// Calls `name`, a field of the global table `table` (null: a global), when
// it is a function: pushArgs pushes the arguments and answers their count;
// readResult, when given, reads the one result at the stack's top. A Lua
// error logs "[LUA]error occurred when call <caller>. bug: <message> !".
ScriptCall callScript(const char* caller, const char* table, const char* name,
                      const std::function<int(lua_State*)>& pushArgs,
                      const std::function<void(lua_State*)>& readResult = {});

// Result readers: true only for the boolean true; the number, or 0.
bool resultIsTrue(lua_State* L);
double resultNumber(lua_State* L);

// The scripts' chat functions the keys call ("P2PchatShowNewMsg",
// "P2PchatDoSend"): false when the script answered 2 (the key is done
// then), else true; a missing function logs "[<caller>]: <name> is not
// function!".
bool p2pChatKey(const char* name, const char* caller);

}  // namespace game::world
