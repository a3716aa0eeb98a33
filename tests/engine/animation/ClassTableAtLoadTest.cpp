/*
 * Checks that the class rows of the animation code are present before start-up has run. Each case
 * hands expectRowsFilledAtLoad the fill functions concerned and the class names expected from
 * them, so a class added to one of these functions needs its name added here.
 */
#include "engine/animation/CharacterPlayer.h"
#include "engine/animation/CoreCharacterPlayer.h"
#include "engine/animation/EquipLook.h"
#include "engine/animation/Ncharsimple.h"
#include "engine/animation/Nluamodel.h"
#include "engine/scene/ClassTableAtLoad.h"

namespace ferro::test {
namespace {

TEST(ClassTableAtLoad, CharacterRowsAreFilledBeforeStartUp) {
    expectRowsFilledAtLoad({&vexel::engine::fillCharacterEngineClasses}, {"Nluamodel", "Nkeyframe", "CharacterKey", "CoreCharacterSimple", "ResSkinSlotVector"});
}

// Two fill functions share this case, so both names are looked for together.
TEST(ClassTableAtLoad, EquipmentLookAndPlayerDescriptionRowsAreFilledBeforeStartUp) {
    expectRowsFilledAtLoad({&vexel::engine::fillEquipLookEngineClasses, &vexel::engine::fillCoreCharacterPlayerEngineClasses},
                           {"EquipLook", "CoreCharacterPlayer"});
}

TEST(ClassTableAtLoad, CharacterNodeRowsAreFilledBeforeStartUp) {
    expectRowsFilledAtLoad({&vexel::engine::fillCharacterNodeEngineClasses}, {"Ncharsimple"});
}

TEST(ClassTableAtLoad, PlayerCharacterRowIsFilledBeforeStartUp) {
    expectRowsFilledAtLoad({&vexel::engine::fillCharacterPlayerEngineClasses}, {"CharacterPlayer"});
}

}  // namespace
}  // namespace ferro::test
