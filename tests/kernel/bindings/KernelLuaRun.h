// The kernel's one Lua state, and a Lua text run in it that must succeed,
// for the tests of what scripts see of the kernel.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kernel/luahost/LuaManager.h"

namespace ferro::test {

inline lua_State* kernelLuaState() { return vexel::kernel::l3Kernel_GetLuaManager()->state(); }

inline void runKernelLua(const std::string& text) {
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(text.c_str())) << text;
}

}  // namespace ferro::test
