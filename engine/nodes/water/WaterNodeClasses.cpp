/*
 * Enters the water node class into the engine class table, on a direct call or through a static
 * object.
 */
#include "engine/nodes/water/WaterNodeClasses.h"

#include "engine/nodes/water/Nwater.h"
#include "engine/scene/files/EngineClasses.h"

namespace vexel::engine {

void fillWaterNodeEngineClasses() { setEngineClass<Nwater>("Nwater", Nwater::Nwater_ScriptInterface::instance()); }

namespace {
const EngineClassFillAtLoad g_fillAtLoad(&fillWaterNodeEngineClasses);
}  // namespace

}  // namespace vexel::engine
