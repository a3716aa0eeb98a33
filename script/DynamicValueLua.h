#pragma once
// The Lua classes of animated values used by the skin scripts: "DynamicValue"
// (a float key-frame curve) here, and the classes of later layers
// ("DynamicVector", the texture-transform steps, "TextureDef2"), which add
// themselves through addDynamicValueLuaBinder.
struct lua_State;

namespace vexel::kernel {

// Binds one layer's classes into the Lua state. Runs after "DynamicValue"
// is bound, so its classes may take and return curves.
using DynamicValueLuaBinder = void (*)(lua_State* L);

// Adds a binder; binders run in the order added. Added after
// registerDynamicValueLua has run, it runs at once.
void addDynamicValueLuaBinder(DynamicValueLuaBinder binder);

// Binds "DynamicValue" and then every added binder into the Lua manager's
// state, once per process (later calls return at once). Called by the skin
// system's script registration.
void registerDynamicValueLua();

}  // namespace vexel::kernel
