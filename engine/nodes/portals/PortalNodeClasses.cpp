/*
 * Enters the three portal node classes, each with its script interface, in the engine class table.
 * A file-scope constant takes the fill function during static initialisation, before main runs.
 */
#include "engine/nodes/portals/PortalNodeClasses.h"

#include "engine/nodes/portals/PortalNodes.h"
#include "engine/scene/files/EngineClasses.h"

namespace vexel::engine {

void fillPortalNodeEngineClasses() {
    setEngineClass<Neditportal>("Neditportal", Neditportal::Neditportal_ScriptInterface::instance());
    setEngineClass<Neditsector>("Neditsector", Neditsector::Neditsector_ScriptInterface::instance());
    setEngineClass<NPortalWorld>("NPortalWorld", NPortalWorld::NPortalWorld_ScriptInterface::instance());
}

namespace {
const EngineClassFillAtLoad g_fillAtLoad(&fillPortalNodeEngineClasses);
}  // namespace

}  // namespace vexel::engine
