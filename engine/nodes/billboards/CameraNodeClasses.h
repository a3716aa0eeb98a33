#pragma once
// Registration of the camera-tied nodes, the sky box, the projection node,
// the image billboard and the point light: their rows of the engine class
// table ("Nbillboard", "Nconstpos", "Nhud3d", "Nprojection", "Nskybox",
// "Nbbimage", "Npointlight") and the Lua classes "VXNbillboard" and
// "VXNconstpos" (no methods of their own). Both may run more than once.
struct lua_State;

namespace vexel::engine {

void fillCameraNodeEngineClasses();
void registerCameraNodeLua(lua_State* L);

}  // namespace vexel::engine
