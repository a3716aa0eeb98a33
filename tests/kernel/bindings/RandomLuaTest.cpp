/*
 * Checks that the script function Rand gives whole numbers from 1 to n and rejects a string, while
 * randomInt on the C++ side counts from 0. The chunk leaves its verdicts in globals that are read
 * back here.
 */
#include <gtest/gtest.h>

#include <set>

#include "kernel/bindings/RandomLua.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/util/Random.h"

using namespace vexel::kernel;

TEST(Rand, LuaFunctionGivesOneToN) {
    lua_State* L = l3Kernel_GetLuaManager()->state();
    registerRandLua(L);
    ASSERT_TRUE(l3Kernel_GetLuaManager()->DoString(
        "randOk = 1 "
        "for i = 1, 300 do "
        "  if Rand(1) ~= 1 then randOk = 0 end "
        "  local r = Rand(6) if r < 1 or r > 6 or r ~= math.floor(r) then randOk = 0 end "
        "  local z = Rand(0) if z < 1 or z > 65535 then randOk = 0 end "
        "end "
        "randBad = pcall(Rand, 'x') and 1 or 0"));
    lua_getglobal(L, "randOk");
    EXPECT_EQ(lua_tonumber(L, -1), 1);
    lua_getglobal(L, "randBad");
    EXPECT_EQ(lua_tonumber(L, -1), 0);
    lua_pop(L, 2);
    std::set<uint32_t> seen;
    // With 200 draws over four values, missing one by chance is practically impossible.
    for (int i = 0; i < 200; ++i) seen.insert(randomInt(4));
    EXPECT_EQ(seen, (std::set<uint32_t>{0, 1, 2, 3}));
}
