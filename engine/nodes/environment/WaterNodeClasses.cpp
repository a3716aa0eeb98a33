/*
 * Pairs the script names of the water and portal node classes with their C++ types and script
 * interface singletons in the engine class table. A namespace-scope object receives the fill
 * function's address during static initialisation.
 */
#include "engine/nodes/environment/WaterNodeClasses.h"

#include "engine/nodes/environment/Nwater.h"
#include "engine/nodes/environment/PortalNodes.h"
#include "engine/scene/files/EngineClasses.h"

namespace vexel::engine {

void fillWaterNodeEngineClasses() {
    setEngineClass<Nwater>("Nwater", Nwater::Nwater_ScriptInterface::instance());
    setEngineClass<Neditportal>("Neditportal", Neditportal::Neditportal_ScriptInterface::instance());
    setEngineClass<Neditsector>("Neditsector", Neditsector::Neditsector_ScriptInterface::instance());
    setEngineClass<NPortalWorld>("NPortalWorld", NPortalWorld::NPortalWorld_ScriptInterface::instance());
}

namespace {
// Dynamic initialisation order across source files is unspecified, so another file's static
// initialiser cannot rely on these rows.
const EngineClassFillAtLoad g_fillAtLoad(&fillWaterNodeEngineClasses);
}  // namespace

}  // namespace vexel::engine
