#pragma once
// The Lua classes of the math types: "Matrix44f", "Matrix33f", "Vector4f",
// "Vector3f", "Vector4i" and "Vector3i". Each Lua object owns a heap copy of
// its value; methods change it in place. Indices are 0-based; an index
// outside the size raises a Lua error.
struct lua_State;

namespace vexel::kernel {

// Binds the six classes in the global table of `L`.
void registerMathLua(lua_State* L);
// The same for the Lua manager's state (nothing without one).
void registerMathLua();

}  // namespace vexel::kernel
