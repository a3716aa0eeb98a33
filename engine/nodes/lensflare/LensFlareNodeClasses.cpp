/*
 * Enters the lens flare node in the engine class table through a fill function handed to a static
 * object at initialisation.
 */
#include "engine/nodes/lensflare/LensFlareNodeClasses.h"

#include "engine/nodes/lensflare/Nlensflare.h"
#include "engine/scene/files/EngineClasses.h"

namespace vexel::engine {

void fillLensFlareNodeEngineClasses() {
    setEngineClass<Nlensflare>("Nlensflare", Nlensflare::Nlensflare_ScriptInterface::instance());
}

namespace {
const EngineClassFillAtLoad g_fillAtLoad(&fillLensFlareNodeEngineClasses);
}  // namespace

}  // namespace vexel::engine
