#pragma once
// A case on the kernel's own Lua host, as the game's script calls run on it:
// run a chunk, read a global back as text. The host outlives the case, so
// the globals the script-call cases set are cleared after each. A program
// whose other cases hold no engine objects may also finalise the kernel
// after each case (finalizeKernel); where world cases share the process,
// finalising would drop the objects their world still holds.
#include <gtest/gtest.h>

#include <string>

#include "kernel/luahost/LuaManager.h"
#include "kernel/server/KernelApi.h"

namespace ferro::test {

class ScriptHostCase : public ::testing::Test {
protected:
    void SetUp() override {
        L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override {
        vexel::kernel::l3Kernel_GetLuaManager()->DoString(
            "Task = nil calls = nil got = nil renewed = nil ok = nil dlgcontrol = nil gNewCharDirection = nil");
        if (finalizeKernel) vexel::kernel::l3Kernel_Finalize();
    }

    void run(const std::string& text) {
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(text.c_str())) << text;
    }
    // The global as text, or its type name when it is not a string or number.
    std::string global(const char* name) {
        lua_getglobal(L, name);
        const char* text = lua_tostring(L, -1);
        std::string out = text != nullptr ? text : luaL_typename(L, -1);
        lua_pop(L, 1);
        return out;
    }

    lua_State* L = nullptr;
    bool finalizeKernel = false;
};

}  // namespace ferro::test
