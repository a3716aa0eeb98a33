#pragma once
// Registration of the scene core's classes with the object factory
// ("Node", "Group", "Ntransform", "Path", "CameraPath") and of their Lua
// classes ("VXNode", "VXGroup", "VXNtransform", "VXNlevelconfig", the
// scene-effect manager's "SEMgr" with "g_SEMgr", "AddScript" and "SESleep",
// and the loader functions).
// Both may run more than once; later runs do nothing.
struct lua_State;

namespace vexel::engine {

class Node;
void registerSceneClasses();
void registerSceneLua(lua_State* L);
// The node part alone: "VXNode", "VXGroup", "VXNtransform" and the loader
// functions. Once per state.
void registerNodeLua(lua_State* L);

// The scene loader's entry points the Lua loaders call ("LoadObject",
// "LoadObjectFromXml", "LoadObjectFromXmlString"): an element and the view
// to load it with, the new node or null. Installed by the scene-file
// library; until then the loaders answer nil.
using SceneElementLoader = Node* (*)(void* element, void* view);
void setSceneElementLoader(SceneElementLoader loader);

}  // namespace vexel::engine
