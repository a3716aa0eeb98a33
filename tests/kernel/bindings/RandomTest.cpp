/*
 * Pins the generator to exact outputs, checks its bounds, and then tests the Lua function Rand,
 * whose results start at 1 instead of 0. A draw first advances the seed and then scales it by the
 * bound.
 */
#include <gtest/gtest.h>

#include <set>

#include "kernel/bindings/Random.h"
#include "kernel/luahost/LuaManager.h"

using namespace vexel::kernel;

TEST(LcgRandom, SequenceFromAKnownSeed) {
    LcgRandom random(1);
    // seed 1 -> 134775814 -> ...; each draw is the high word of n * seed.
    uint32_t seed = 1;
    for (int i = 0; i < 5; ++i) {
        // Unsigned overflow is wanted here: it reduces the seed modulo 2^32.
        seed = seed * 134775813u + 1u;
        EXPECT_EQ(random.next(1000), static_cast<uint32_t>((uint64_t{1000} * seed) >> 32));
    }
    LcgRandom fixed(12345);
    // Seed 12345 steps to 1655067934, about 0.385 of 2^32, so a bound of 100 gives 38.
    EXPECT_EQ(fixed.next(100), 38u);
    EXPECT_EQ(fixed.next(100), 28u);
    EXPECT_EQ(fixed.next(0), 5225u);  // the default bound 0xFFFF
}

TEST(LcgRandom, DrawsStayBelowTheBound) {
    LcgRandom random(99);
    // Bound 1 can only give 0. For the largest bound the high word still stays below n, because
    // the seed is below 2^32.
    for (uint32_t n : {1u, 2u, 7u, 65535u, 0xFFFFFFFFu}) {
        for (int i = 0; i < 200; ++i) EXPECT_LT(random.next(n), n);
    }
    for (int i = 0; i < 200; ++i) EXPECT_LT(random.next(0), 0xFFFFu);
}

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
    for (int i = 0; i < 200; ++i) seen.insert(randomInt(4));
    EXPECT_EQ(seen, (std::set<uint32_t>{0, 1, 2, 3}));
}
