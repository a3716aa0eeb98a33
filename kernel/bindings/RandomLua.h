#pragma once
// The Lua function "Rand", a draw of the kernel's shared random generator
// (util/Random.h).
struct lua_State;

namespace vexel::kernel {

// Binds "Rand"(n) -> 1..n (1..65535 for n = 0) in the global table.
void registerRandLua(lua_State* L);

}  // namespace vexel::kernel
