/*
 * Makes the effect nodes known to the engine's class table and gives Lua control of clusters. The
 * table rows are wired through a file-scope constant that takes the fill function during static
 * initialisation, while the Lua part waits for a caller that has a state.
 */
#include "engine/nodes/effects/EffectNodeClasses.h"

#include "engine/nodes/effects/EventHandler.h"
#include "engine/nodes/effects/Ncluster.h"
#include "engine/nodes/effects/Ndynatape.h"
#include "engine/nodes/effects/Ntape.h"
#include "engine/nodes/effects/Ntransdyna.h"
#include "engine/scene/files/EngineClasses.h"
#include "kernel/luahost/LuaManager.h"

namespace vexel::engine {

namespace {

// An object of another class gives null, which luabind hands to Lua as nil, so scripts must test
// the result.
Ncluster* autorefToNcluster(const kernel::ObjectRef& object) { return dynamic_cast<Ncluster*>(object.get()); }
void clusterReset(Ncluster& cluster) { cluster.reset(); }
void clusterEnableNdynatape(Ncluster& cluster, bool enable) { cluster.enableNdynatape(enable); }

}  // namespace

void fillEffectNodeEngineClasses() {
    setEngineClass<EventHandler>("EventHandler", EventHandler::EventHandler_ScriptInterface::instance());
    setEngineClass<Ncluster>("Ncluster", Ncluster::Ncluster_ScriptInterface::instance());
    setEngineClass<Ntransdyna>("Ntransdyna", Ntransdyna::Ntransdyna_ScriptInterface::instance());
    setEngineClass<Ntape>("Ntape", Ntape::Ntape_ScriptInterface::instance());
    setEngineClass<Ndynatape>("Ndynatape", Ndynatape::Ndynatape_ScriptInterface::instance());
}

void registerEffectNodeLua(lua_State* L) {
    static lua_State* registeredInto = nullptr;
    if (!L || L == registeredInto) return;
    registeredInto = L;
    using luabind::class_;
    using luabind::def;
    // luabind needs Group registered in this state first, because the class names it as its base.
    luabind::module(L)[(class_<Ncluster, Group>("VXNcluster")
                            .def("reset", &clusterReset)
                            .def("enableNdynatape", &clusterEnableNdynatape),
                        def("AutorefObject2Ncluster", &autorefToNcluster))];
}

namespace {
const EngineClassFillAtLoad g_fillAtLoad(&fillEffectNodeEngineClasses);
}  // namespace

}  // namespace vexel::engine
