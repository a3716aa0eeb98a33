/*
 * Binds the Lua function Rand, which adds one to a randomInt draw so that results start at 1.
 */
#include "kernel/bindings/RandomLua.h"

#include "kernel/util/Random.h"
#include "library/luabind/luabind.h"

namespace vexel::kernel {

namespace {

uint32_t luaRand(uint32_t n) { return randomInt(n) + 1; }

}  // namespace

void registerRandLua(lua_State* L) { luabind::module(L)[luabind::def("Rand", &luaRand)]; }

}  // namespace vexel::kernel
