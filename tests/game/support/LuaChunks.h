#pragma once
// Running small chunks of Lua in the tests' fixtures and reading back what
// an expression gives.
#include <string>

#include "library/luabind/luabind.h"

namespace ferro::test {

// Runs a chunk; "" or the error text. The stack is left as it was.
inline std::string runLuaChunk(lua_State* L, const std::string& chunk) {
    const int top = lua_gettop(L);
    std::string out;
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=case") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        const char* text = lua_tostring(L, -1);
        out = text != nullptr ? text : "(error)";
    }
    lua_settop(L, top);
    return out;
}

// tostring of an expression's value (through the global "r"), or
// "error: ..." when it raised one.
inline std::string showLuaValue(lua_State* L, const std::string& expression) {
    const std::string error = runLuaChunk(L, "r = tostring((" + expression + "))");
    if (!error.empty()) return "error: " + error;
    return luabind::object_cast<std::string>(luabind::globals(L)["r"]);
}

}  // namespace ferro::test
