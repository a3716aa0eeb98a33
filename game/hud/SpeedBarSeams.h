#pragma once
// What the speed bar and its entries ask of the dialogs and the battle that
// come with later libraries: the skill, pet and face dialogs' records and
// uses, the battle's turns and values, and the dialogs an entry can be
// dragged from. Each library fills its slots when it loads; an empty slot
// answers "none" (logged once), so the bar works with whatever is linked.
// The inventory, equipment and recipe queries come from the game seams.
#include <cstdint>

struct ActionBarInfo;
namespace vexel::engine {
class QePrompt;
class Widget;
}  // namespace vexel::engine

namespace game {

// A skill's base record as the bar checks and uses it.
struct SpeedBarSkill {
    uint8_t flags = 0;      // bit 0: passive
    uint8_t situation = 0;  // bit 0: usable in battle, bit 1: outside
    uint8_t target = 0;     // the target byte handed to the use
    uint32_t needItem = 0;  // an item that must be carried (0 none)
    uint32_t weaponMask = 0;  // weapon classes of which one must be held (0 none)
    int32_t mpCost = 0;
    int32_t rageCost = 0;
    uint8_t effectKind[3] = {};
    int32_t effectValue1[3] = {};
    int32_t effectValue2[3] = {};
    int32_t icon = 0;
};

// A dialog whose cells an entry can be dropped from: which of its cells a
// widget is (-1 none, 0 the first, 1 the second), and the entry filled for
// an argument (the cell's item index; index x 2 + cell for the dialogs with
// two cells). fill answers false when it declines.
struct SpeedBarSource {
    int32_t (*cellOf)(const vexel::engine::Widget* widget) = nullptr;
    bool (*fill)(int32_t argument, ActionBarInfo& entry) = nullptr;
};
// In the order a drop asks them.
enum SpeedBarSourceKind : int32_t {
    kSourceInventory,
    kSourceEquipment,
    kSourceFace,
    kSourceSkills,     // two cells
    kSourcePetSkills,  // two cells
    kSourcePet,
    kSourceRecipes,    // fills kind 6
    kSpeedBarSourceCount
};

struct SpeedBarSeams {
    SpeedBarSource sources[kSpeedBarSourceCount];
    // The MP and rage of the user or its battle pet (the battle's values
    // while one runs); false when there is no such character.
    bool (*points)(bool pet, int32_t& mp, int32_t& rage) = nullptr;
    // The face dialog's action icons and names.
    int32_t (*faceActionIcon)(uint32_t index) = nullptr;
    const char* (*faceActionName)(uint32_t index) = nullptr;
    // The equipment dialog's name of an equipment part bit.
    const char* (*equipPartName)(uint32_t partBit) = nullptr;
};

SpeedBarSeams& speedBarSeams();

}  // namespace game
