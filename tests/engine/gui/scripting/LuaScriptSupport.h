#pragma once
// Running Lua from GUI tests: chunks that must run, expressions read back as
// Lua's tostring shows them, and the error a chunk raises under pcall.
#include <gtest/gtest.h>

#include <string>

#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"

namespace ferro::test {

class LuaScriptHelpers {
protected:
    static void run(const std::string& chunk) {
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(chunk.c_str())) << chunk;
    }
    // The result of an expression, as Lua's tostring shows it.
    static std::string eval(const std::string& expression) {
        run("__result = tostring(" + expression + ")");
        return result();
    }
    // The error message of a chunk, or "" when it ran.
    static std::string error(const std::string& chunk) {
        run("local ok, e = pcall(function() " + chunk + " end) __result = ok and '' or tostring(e)");
        return result();
    }

private:
    static std::string result() {
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        return luabind::object_cast<std::string>(luabind::globals(L)["__result"]);
    }
};

}  // namespace ferro::test
