/*
 * Makes the scene's node and path classes creatable by name and gives Lua its view of them. Each
 * factory entry pairs a create and a destroy function with a script interface, while the Lua
 * bindings wrap node methods in small free functions. The Lua loading functions all end in one
 * installed function pointer, g_loader, which takes an XML element and the render device. Until
 * registerSceneClasses, through registerSceneIO, has set that pointer, they return nil.
 */
#include "engine/scene/files/SceneClasses.h"

#include "engine/scene/skins/Skin2.h"
#include "kernel/runtime/XmlText.h"
#include "script/DynamicValueLua.h"

#include <cstring>
#include <tinyxml.h>

#include "engine/scene/cameras/CameraPath.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/effectbase/CoreNodes.h"
#include "engine/scene/level/Nlevelconfig.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/view/PostEffect.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/view/View.h"
#include "kernel/server/KernelApi.h"
#include "kernel/luahost/LuaManager.h"

namespace vexel::engine {

namespace {

// The object comes back with no references, so whoever asked the factory for it must take it or
// have it destroyed.
template <class T>
kernel::l3Object* createOf() {
    return new T;
}
// The cast is unchecked: each registration must pair createOf and destroyOf with the same T, or
// the delete runs on the wrong type.
template <class T>
void destroyOf(kernel::l3Object* object) {
    delete static_cast<T*>(object);
}

SceneElementLoader g_loader = nullptr;

Node* getParent(Node& node) { return node.getParent(); }

// The view is looked up by name on each call, so a render device created later is still found. The
// element goes through a void pointer and must be exactly a TiXmlElement, because the loader casts
// it straight back.
Node* loadThrough(TiXmlElement* element) {
    if (!g_loader || !element) return nullptr;
    return g_loader(element, kernel::l3Kernel_FindObject("$RenderDevice"));
}

// Builds the equivalent of <node class="Ncluster" file="/a.cluster"/> in memory and loads it like
// parsed XML. The element lives on the stack, so it is gone once the load returns.
Node* loadObject(const char* className, const char* file) {
    if (!className) return nullptr;
    TiXmlElement element("node");
    element.SetAttribute("class", className);
    if (file) element.SetAttribute("file", file);
    return loadThrough(&element);
}

// Lua calls with one argument resolve to this overload, since a C++ default argument would not be
// visible through a function pointer.
Node* loadObjectNoFile(const char* className) { return loadObject(className, nullptr); }

// Loads the first top-level element only; its tag name is not tested, but it needs a "class"
// attribute. Broken XML gives nil.
Node* loadObjectFromXmlString(const char* text) {
    if (!text) return nullptr;
    TiXmlDocument document;
    kernel::parseXmlText(document, text, std::strlen(text));
    if (document.Error()) return nullptr;
    return loadThrough(document.FirstChildElement());
}

// The scripts' object reference ("AutorefObject") as a node, or nil.
Node* autorefToNode(const kernel::ObjectRef& object) { return dynamic_cast<Node*>(object.get()); }
// An empty reference or an object of another class gives nil, so scripts can use this as a type
// test.
Ntransform* autorefToNtransform(const kernel::ObjectRef& object) { return dynamic_cast<Ntransform*>(object.get()); }

void groupAppend(Group& group, Node* node) { group.appendDeferred(node); }
void groupRemove(Group& group, Node* node) { group.removeDeferred(node); }
void groupClear(Group& group) { group.removeAllChildren(); }

void setOrigin(Ntransform& node, float x, float y, float z) { node.setTranslationMatrix(vec3(x, y, z)); }
void setO2T(Ntransform& node, const mat44& m) { node.setMatrix(m); }

}  // namespace

// Replaces the previous loader; null switches the Lua loading functions off again.
void setSceneElementLoader(SceneElementLoader loader) { g_loader = loader; }

void registerSceneClasses() {
    registerMaterialClasses();
    registerPostEffectClasses();
    kernel::l3Kernel_RegisterClass("Node", &createOf<Node>, &destroyOf<Node>,
                                   Node::Node_ScriptInterface::instance());
    kernel::l3Kernel_RegisterClass("Group", &createOf<Group>, &destroyOf<Group>,
                                   Group::Group_ScriptInterface::instance());
    kernel::l3Kernel_RegisterClass("Ntransform", &createOf<Ntransform>, &destroyOf<Ntransform>,
                                   Ntransform::Ntransform_ScriptInterface::instance());
    kernel::l3Kernel_RegisterClass("View", &createOf<View>, &destroyOf<View>, View::View_ScriptInterface::instance());
    registerSceneIO();
    kernel::l3Kernel_RegisterClass("Path", &createOf<Path>, &destroyOf<Path>,
                                   kernel::l3Resource_ScriptInterface::instance());
    // Path and CameraPath expose just the resource interface, and Nworld below just Group's, so
    // their own members are not reachable as script attributes through these tables.
    kernel::l3Kernel_RegisterClass("CameraPath", &createOf<CameraPath>, &destroyOf<CameraPath>,
                                   kernel::l3Resource_ScriptInterface::instance());
    kernel::l3Kernel_RegisterClass("NSpeedUp", &createOf<NSpeedUp>, &destroyOf<NSpeedUp>,
                                   NSpeedUp::NSpeedUp_ScriptInterface::instance());
    kernel::l3Kernel_RegisterClass("Nworld", &createOf<Nworld>, &destroyOf<Nworld>,
                                   Group::Group_ScriptInterface::instance());
}

// Has its own guard because it can be called alone or from registerSceneLua; whichever comes
// second for the same state returns at once.
void registerNodeLua(lua_State* L) {
    static lua_State* registeredInto = nullptr;
    if (!L || L == registeredInto) return;
    registeredInto = L;
    using luabind::class_;
    using luabind::def;
    // Base classes stand before the classes derived from them, as luabind needs a base registered
    // first.
    luabind::module(L)[(class_<Node, kernel::l3Object>("VXNode").def("GetParent", &getParent),
                        class_<Group, Node>("VXGroup")
                            .def("Append", &groupAppend)
                            .def("Remove", &groupRemove)
                            .def("Clear", &groupClear),
                        class_<Ntransform, Group>("VXNtransform").def("setOrigin", &setOrigin).def("setO2T", &setO2T),
                        def("LoadObject", &loadObject), def("LoadObject", &loadObjectNoFile),
                        def("LoadObjectFromXml", &loadThrough), def("LoadObjectFromXmlString", &loadObjectFromXmlString),
                        def("AutorefObject2Node", &autorefToNode),
                        def("AutorefObject2Ntransform", &autorefToNtransform))];
}

void registerSceneLua(lua_State* L) {
    static lua_State* registeredInto = nullptr;
    if (!L || L == registeredInto) return;
    registeredInto = L;
    kernel::registerDynamicValueLua();
    registerNodeLua(L);
    registerLevelConfigLua(L);
    registerSEMgrLua(L);
    registerViewLua(L);
    registerSkin2ConfigLua(L);
}

}  // namespace vexel::engine
