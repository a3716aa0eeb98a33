/*
 * Checks that the class table already has its character rows at load time, by handing fill
 * functions and the row names expected of them to expectRowsFilledAtLoad, one group per test.
 */
#include "engine/character/CharacterPlayer.h"
#include "engine/character/CoreCharacterPlayer.h"
#include "engine/character/EquipLook.h"
#include "engine/character/Ncharsimple.h"
#include "engine/character/Nluamodel.h"
#include "engine/scene/ClassTableAtLoad.h"

namespace ferro::test {
namespace {

TEST(ClassTableAtLoad, CharacterRowsAreFilledBeforeStartUp) {
    expectRowsFilledAtLoad({&vexel::engine::fillCharacterEngineClasses}, {"Nluamodel", "Nkeyframe", "CharacterKey", "CoreCharacterSimple", "ResSkinSlotVector"});
}

TEST(ClassTableAtLoad, EquipmentLookAndPlayerDescriptionRowsAreFilledBeforeStartUp) {
    // Two fill functions share this call, so the name list has to cover the rows of both.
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
