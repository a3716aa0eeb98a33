/*
 * Pairs the script names of the level of detail, sound and lens flare classes with their C++ types
 * and script interfaces. A namespace-scope object is handed the fill function during static
 * initialisation.
 */
#include "engine/nodes/environment/WorldNodeClasses.h"

#include "engine/nodes/environment/LodLoader.h"
#include "engine/nodes/environment/Nlensflare.h"
#include "engine/nodes/environment/Nlod.h"
#include "engine/nodes/environment/Nsnd.h"
#include "engine/scene/files/EngineClasses.h"

namespace vexel::engine {

void fillWorldNodeEngineClasses() {
    setEngineClass<Nlod>("Nlod", Nlod::Nlod_ScriptInterface::instance());
    // LodLoader is entered with the kernel's base object interface, so this row brings no script
    // attributes of its own.
    setEngineClass<LodLoader>("LodLoader", kernel::l3Object_ScriptInterface::instance());
    setEngineClass<Nsnd>("Nsnd", Nsnd::Nsnd_ScriptInterface::instance());
    setEngineClass<Nlensflare>("Nlensflare", Nlensflare::Nlensflare_ScriptInterface::instance());
}

namespace {
const EngineClassFillAtLoad g_fillAtLoad(&fillWorldNodeEngineClasses);
}  // namespace

}  // namespace vexel::engine
