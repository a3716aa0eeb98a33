#include "engine/nodes/CameraNodeClasses.h"
#include "engine/nodes/EffectNodeClasses.h"
#include "engine/nodes/Nparticlesystem2.h"
#include "engine/nodes/EmitterNodeClasses.h"
#include "engine/nodes/ScreenNodeClasses.h"
#include "engine/nodes/SoupNodeClasses.h"
#include "engine/nodes/TextNodeClasses.h"
#include "engine/nodes/WaterNodeClasses.h"
#include "engine/nodes/WorldNodeClasses.h"
#include "engine/scene/ClassTableAtLoad.h"

namespace ferro::test {
namespace {

using namespace vexel::engine;

TEST(ClassTableAtLoad, NodeLibraryRowsAreFilledBeforeStartUp) {
    expectRowsFilledAtLoad({&fillCameraNodeEngineClasses, &fillEffectNodeEngineClasses, &fillTextNodeEngineClasses,
                            &fillWorldNodeEngineClasses, &fillParticleSystemEngineClasses, &fillWaterNodeEngineClasses,
                            &fillEmitterNodeEngineClasses, &fillScreenNodeEngineClasses, &fillSoupNodeEngineClasses},
                           {"Nbillboard", "Ndynatape", "Ntextsegment", "Nlod", "Nparticlesystem2", "Nwater", "NPortalWorld",
                            "Nparticlesys", "Nparticlering", "Nparticlenodesys", "Nfirering", "NShake", "NFaint",
                            "BlackBackGround", "Nfade", "NPostEffect", "PostEffectBloom", "PostEffectVolumnLight",
                            "Npolygon", "NBGImage", "Nsceneloadhelper", "Nrendertotexture", "Nsequence", "Npolygonsoup",
                            "Nwindgrass", "Nbbgrass", "Nparticlevertexsys"});
}

}  // namespace
}  // namespace ferro::test
