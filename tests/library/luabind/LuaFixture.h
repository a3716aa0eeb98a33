#pragma once
// A real Lua 5.1 state with the standard libraries and bindings opened.
#include "library/luabind/luabind.h"

#include <gtest/gtest.h>

#include <string>

namespace ferro::test {

class LuaFixture : public ::testing::Test {
protected:
    LuaFixture() {
        L = luaL_newstate();
        luaL_openlibs(L);
        luabind::open(L);
    }
    ~LuaFixture() override { lua_close(L); }

    // Runs a chunk; returns "" on success, else the error message. The stack
    // is left as it was.
    std::string run(const std::string& code) {
        int top = lua_gettop(L);
        std::string out;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") || lua_pcall(L, 0, 0, 0)) {
            const char* text = lua_tostring(L, -1);
            out = text ? text : "(non-string error)";
            if (out.empty()) out = "(empty error)";
        }
        lua_settop(L, top);
        return out;
    }

    // Evaluates an expression and converts its value.
    template <class T>
    T eval(const std::string& expression) {
        std::string error = run("__result = " + expression);
        EXPECT_EQ(error, "") << expression;
        return luabind::object_cast<T>(luabind::globals(L)["__result"]);
    }

    void collect() { lua_gc(L, LUA_GCCOLLECT, 0); }

    lua_State* L = nullptr;
};

}  // namespace ferro::test
