#pragma once
// Registration of the polygon soup, the grass nodes and the model-vertex
// emitter: their rows of the engine class table ("Npolygonsoup",
// "Nwindgrass", "Nbbgrass", "Nparticlevertexsys") and the Lua class
// "VXNpolygonsoup". Both may run more than once.
struct lua_State;

namespace vexel::engine {

void fillSoupNodeEngineClasses();
void registerSoupNodeLua(lua_State* L);

}  // namespace vexel::engine
