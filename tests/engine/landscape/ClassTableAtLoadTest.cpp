#include "engine/landscape/PatchLg.h"
#include "engine/scene/ClassTableAtLoad.h"

namespace ferro::test {
namespace {

TEST(ClassTableAtLoad, LandscapeRowsAreFilledBeforeStartUp) {
    expectRowsFilledAtLoad({&vexel::engine::landscape::fillPatchEngineClasses},
                           {"landscape::PatchLg", "landscape::PatchLgChildren"});
}

}  // namespace
}  // namespace ferro::test
