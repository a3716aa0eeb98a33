/*
 * Ties the class names "Nlod" and "LodLoader" to their types and script interfaces, through a fill
 * function that a namespace-scope object hands over during static initialisation.
 */
#include "engine/nodes/lod/LodNodeClasses.h"

#include "engine/nodes/lod/LodLoader.h"
#include "engine/nodes/lod/Nlod.h"
#include "engine/scene/files/EngineClasses.h"

namespace vexel::engine {

void fillLodNodeEngineClasses() {
    setEngineClass<Nlod>("Nlod", Nlod::Nlod_ScriptInterface::instance());
    // LodLoader declares no script attributes; the base object's interface serves it.
    setEngineClass<LodLoader>("LodLoader", kernel::l3Object_ScriptInterface::instance());
}

namespace {
const EngineClassFillAtLoad g_fillAtLoad(&fillLodNodeEngineClasses);
}  // namespace

}  // namespace vexel::engine
