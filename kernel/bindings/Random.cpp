/*
 * Serves random draws from one generator, created on first use and seeded with the kernel time cut
 * to 32 bits; Rand adds one to each draw.
 */
#include "kernel/bindings/Random.h"

#include "kernel/runtime/Time.h"
#include "library/luabind/luabind.h"

namespace vexel::kernel {

namespace {

LcgRandom& sharedRandom() {
    static LcgRandom random(static_cast<uint32_t>(l3Kernel_GetTime()), 0xFFFF);
    return random;
}

uint32_t luaRand(uint32_t n) { return randomInt(n) + 1; }

}  // namespace

uint32_t randomInt(uint32_t n) { return sharedRandom().next(n); }

void registerRandLua(lua_State* L) { luabind::module(L)[luabind::def("Rand", &luaRand)]; }

}  // namespace vexel::kernel
