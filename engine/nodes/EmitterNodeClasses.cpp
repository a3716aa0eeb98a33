/*
 * Enters the four emitter node classes in the engine class table, each under its script name with
 * the script interface that describes its attributes.
 */
#include "engine/nodes/EmitterNodeClasses.h"

#include "engine/nodes/Nfirering.h"
#include "engine/nodes/Nparticlenodesys.h"
#include "engine/nodes/Nparticlering.h"
#include "engine/nodes/Nparticlesys.h"
#include "engine/scene/EngineClasses.h"

namespace vexel::engine {

void fillEmitterNodeEngineClasses() {
    setEngineClass<Nparticlesys>("Nparticlesys", Nparticlesys::Nparticlesys_ScriptInterface::getInstance());
    setEngineClass<Nparticlenodesys>("Nparticlenodesys",
                                     Nparticlenodesys::Nparticlenodesys_ScriptInterface::getInstance());
    setEngineClass<Nparticlering>("Nparticlering", Nparticlering::Nparticlering_ScriptInterface::getInstance());
    setEngineClass<Nfirering>("Nfirering", Nfirering::Nfirering_ScriptInterface::getInstance());
}

namespace {
// Constructed with the fill function during static initialisation, so nothing here has to call it;
// it counts only if this object file is linked in.
const EngineClassFillAtLoad g_fillAtLoad(&fillEmitterNodeEngineClasses);
}  // namespace

}  // namespace vexel::engine
