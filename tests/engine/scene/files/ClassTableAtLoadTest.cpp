/*
 * Passes the scene fill function and six class names to a shared check of rows filled at load.
 */
#include "engine/scene/ClassTableAtLoad.h"

namespace ferro::test {
namespace {

TEST(ClassTableAtLoad, SceneRowsAreFilledBeforeStartUp) {
    expectRowsFilledAtLoad({&vexel::engine::fillSceneEngineClasses},
                           {"Group", "Ntransform", "Channel", "Nworld", "CoreDrawable", "SimpleModel"});
}

}  // namespace
}  // namespace ferro::test
