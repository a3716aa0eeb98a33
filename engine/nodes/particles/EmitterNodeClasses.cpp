/*
 * Fills the class table rows of the four emitter node types, pairing each script name with its C++
 * type and the single instance of its script interface. Those instances are fetched while the rows
 * are filled.
 */
#include "engine/nodes/particles/EmitterNodeClasses.h"

#include "engine/nodes/particles/Nfirering.h"
#include "engine/nodes/particles/Nparticlenodesys.h"
#include "engine/nodes/particles/Nparticlering.h"
#include "engine/nodes/particles/Nparticlesys.h"
#include "engine/scene/files/EngineClasses.h"

namespace vexel::engine {

void fillEmitterNodeEngineClasses() {
    setEngineClass<Nparticlesys>("Nparticlesys", Nparticlesys::Nparticlesys_ScriptInterface::getInstance());
    setEngineClass<Nparticlenodesys>("Nparticlenodesys",
                                     Nparticlenodesys::Nparticlenodesys_ScriptInterface::getInstance());
    setEngineClass<Nparticlering>("Nparticlering", Nparticlering::Nparticlering_ScriptInterface::getInstance());
    setEngineClass<Nfirering>("Nfirering", Nfirering::Nfirering_ScriptInterface::getInstance());
}

namespace {
// Constructed during static initialisation, this object hands over the fill function, so the rows
// need no explicit call from other code.
const EngineClassFillAtLoad g_fillAtLoad(&fillEmitterNodeEngineClasses);
}  // namespace

}  // namespace vexel::engine
