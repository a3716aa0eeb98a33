#pragma once
// Registration of the event handler, the cluster, the transform dynamics
// node and the two tapes: their rows of the engine class table and their
// Lua class ("VXNcluster" with "reset", "enableNdynatape" and
// "AutorefObject2Ncluster").
struct lua_State;

namespace vexel::engine {

// Fills the rows "EventHandler", "Ncluster", "Ntransdyna", "Ntape" and
// "Ndynatape"; registerEngineClasses then registers them.
void fillEffectNodeEngineClasses();
// Once per state; later calls for the same state do nothing.
void registerEffectNodeLua(lua_State* L);

}  // namespace vexel::engine
