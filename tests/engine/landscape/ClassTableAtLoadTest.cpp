/*
 * Checks, through expectRowsFilledAtLoad, that six landscape class names have their rows before
 * start-up. The three fill functions are handed over by address and not called here, so the test's
 * own body fills nothing.
 */
#include "engine/landscape/LoaderTerrain.h"
#include "engine/landscape/PatchLg.h"
#include "engine/landscape/TerrainLg.h"
#include "engine/scene/ClassTableAtLoad.h"

namespace ferro::test {
namespace {

TEST(ClassTableAtLoad, LandscapeRowsAreFilledBeforeStartUp) {
    expectRowsFilledAtLoad({&vexel::engine::landscape::fillPatchEngineClasses,
                            &vexel::engine::landscape::fillTerrainLgEngineClasses,
                            &vexel::engine::landscape::fillLoaderTerrainEngineClasses},
                           {"landscape::Terrain", "landscape::PatchLg", "landscape::PatchLgChildren", "landscape::TerrainLg",
                            "landscape::TerrainLgRes", "Nlandscape"});
}

}  // namespace
}  // namespace ferro::test
