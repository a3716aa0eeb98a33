/*
 * Enters the water node in the engine class table when a caller asks for it.
 */
#include "engine/nodes/WaterNodeClasses.h"

#include "engine/nodes/Nwater.h"
#include "engine/scene/EngineClasses.h"

namespace vexel::engine {

void fillWaterNodeEngineClasses() { setEngineClass<Nwater>("Nwater", Nwater::Nwater_ScriptInterface::instance()); }

}  // namespace vexel::engine
