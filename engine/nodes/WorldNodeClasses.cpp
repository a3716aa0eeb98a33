/*
 * Enters the level-of-detail, sound and lens flare node classes in the engine class table.
 */
#include "engine/nodes/WorldNodeClasses.h"

#include "engine/nodes/LodLoader.h"
#include "engine/nodes/Nlensflare.h"
#include "engine/nodes/Nlod.h"
#include "engine/nodes/Nsnd.h"
#include "engine/scene/EngineClasses.h"

namespace vexel::engine {

void fillWorldNodeEngineClasses() {
    setEngineClass<Nlod>("Nlod", Nlod::Nlod_ScriptInterface::instance());
    // LodLoader is entered with the base object's interface, so scripts see no attributes of its
    // own.
    setEngineClass<LodLoader>("LodLoader", kernel::l3Object_ScriptInterface::instance());
    setEngineClass<Nsnd>("Nsnd", Nsnd::Nsnd_ScriptInterface::instance());
    setEngineClass<Nlensflare>("Nlensflare", Nlensflare::Nlensflare_ScriptInterface::instance());
}

namespace {
// Passes the fill function on during static initialisation.
const EngineClassFillAtLoad g_fillAtLoad(&fillWorldNodeEngineClasses);
}  // namespace

}  // namespace vexel::engine
