/*
 * Enters the soup, grass and emitter nodes into the engine class table and passes Lua registration
 * on to the soup. The table is filled through an object built at static initialisation, while the
 * Lua step waits for a caller that has a state.
 */
#include "engine/nodes/soup/SoupNodeClasses.h"

#include "engine/nodes/soup/GrassNodes.h"
#include "engine/nodes/soup/Npolygonsoup.h"
#include "engine/nodes/soup/Nparticlevertexsys.h"
#include "engine/scene/files/EngineClasses.h"

namespace vexel::engine {

void fillSoupNodeEngineClasses() {
    setEngineClass<Npolygonsoup>("Npolygonsoup", Npolygonsoup::Npolygonsoup_ScriptInterface::instance());
    auto* windgrass = Nwindgrass::Nwindgrass_ScriptInterface::instance();
    setEngineClass<Nwindgrass>("Nwindgrass", windgrass);
    // Nbbgrass adds no attribute: it shows the wind grass's table.
    setEngineClass<Nbbgrass>("Nbbgrass", windgrass);
    setEngineClass<Nparticlevertexsys>("Nparticlevertexsys",
                                       Nparticlevertexsys::Nparticlevertexsys_ScriptInterface::getInstance());
}

void registerSoupNodeLua(lua_State* L) { Npolygonsoup::registerLua(L); }

namespace {
// Only the function's address is handed over here.
const EngineClassFillAtLoad g_fillAtLoad(&fillSoupNodeEngineClasses);
}  // namespace

}  // namespace vexel::engine
