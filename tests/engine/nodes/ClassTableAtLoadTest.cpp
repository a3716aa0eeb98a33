/*
 * Hands the node library's fill functions and the class names expected from them to one shared
 * check, which covers the whole library in a single case.
 */
#include "engine/nodes/billboards/CameraNodeClasses.h"
#include "engine/nodes/effects/EffectNodeClasses.h"
#include "engine/nodes/lensflare/LensFlareNodeClasses.h"
#include "engine/nodes/lod/LodNodeClasses.h"
#include "engine/nodes/particles/EmitterNodeClasses.h"
#include "engine/nodes/particles/Nparticlesystem2.h"
#include "engine/nodes/portals/PortalNodeClasses.h"
#include "engine/nodes/screeneffects/ScreenNodeClasses.h"
#include "engine/nodes/sound/SoundNodeClasses.h"
#include "engine/nodes/soup/SoupNodeClasses.h"
#include "engine/nodes/text/TextNodeClasses.h"
#include "engine/nodes/water/WaterNodeClasses.h"
#include "engine/scene/ClassTableAtLoad.h"

namespace ferro::test {
namespace {

using namespace vexel::engine;

// A plain TEST with no fixture: set-ups such as EffectNodeTest's call a fill function themselves,
// which would hide whether the rows were there beforehand.
TEST(ClassTableAtLoad, NodeLibraryRowsAreFilledBeforeStartUp) {
    // Only addresses are passed, nothing is called here; naming a function still makes the linker
    // bring in the object file that defines it, even from a static library. The lists are not
    // paired by position: 12 functions stand against 29 names, so a new class needs its name added
    // even when its fill function is already listed.
    expectRowsFilledAtLoad({&fillCameraNodeEngineClasses, &fillEffectNodeEngineClasses, &fillTextNodeEngineClasses,
                            &fillLodNodeEngineClasses, &fillSoundNodeEngineClasses, &fillLensFlareNodeEngineClasses,
                            &fillParticleSystemEngineClasses, &fillWaterNodeEngineClasses, &fillPortalNodeEngineClasses,
                            &fillEmitterNodeEngineClasses, &fillScreenNodeEngineClasses, &fillSoupNodeEngineClasses},
                           {"Nbillboard", "Ndynatape", "Ntextsegment", "Nlod", "Nsnd", "Nlensflare", "Nparticlesystem2", "Nwater", "NPortalWorld",
                            "Nparticlesys", "Nparticlering", "Nparticlenodesys", "Nfirering", "NShake", "NFaint",
                            "BlackBackGround", "Nfade", "NPostEffect", "PostEffectBloom", "PostEffectVolumnLight",
                            "Npolygon", "NBGImage", "Nsceneloadhelper", "Nrendertotexture", "Nsequence", "Npolygonsoup",
                            "Nwindgrass", "Nbbgrass", "Nparticlevertexsys"});
}

}  // namespace
}  // namespace ferro::test
