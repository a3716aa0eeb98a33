#pragma once
// Registration of the emitter family: the rows "Nparticlesys",
// "Nparticlering", "Nparticlenodesys" and "Nfirering" of the engine class
// table, filled when the library loads.

namespace vexel::engine {

void fillEmitterNodeEngineClasses();

}  // namespace vexel::engine
