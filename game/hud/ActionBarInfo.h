#pragma once
// One shortcut entry of the speed bar, also the record of a learned skill
// in the skill dialog. The first six bytes are the entry as the server
// sends and receives it (tarrow::SpeedBarInfo); scripts read the record by
// byte offsets (the skill id at 2, its level at 4), so the layout below is
// fixed.
//
// Kinds and their 4-byte value:
//   0 empty
//   1 a skill of the player: u16 skill id, u8 level
//   2 a skill of the battle pet: u16 skill id, u8 lowest level
//   3 an item: u32 item id
//   4 an equipment part to take off: u8 part 0..11 of the current set
//   5 an action of the face dialog: u32 action index
//   6 a manufacture recipe: u16 profession type, u16 recipe id
#include <cstddef>
#include <cstdint>

#include "game/data/PackedField.h"

namespace vexel::engine {
class GUI_cell;
class QePrompt;
}  // namespace vexel::engine

namespace tarrow {

struct SpeedBarInfo {
    uint8_t _cPos;   // (page - 1) x 8 + slot, 0..39
    uint8_t _cType;  // the kind
    PackedField<uint16_t> _wSkillId;
    uint8_t _cSkillLvl;
    uint8_t _cValue3;  // the value's last byte
};
static_assert(sizeof(SpeedBarInfo) == 6);

}  // namespace tarrow

struct ActionBarInfo : tarrow::SpeedBarInfo {
    enum Kind : uint8_t { kEmpty = 0, kSkill = 1, kPetSkill = 2, kItem = 3, kEquipPart = 4, kAction = 5, kRecipe = 6 };
    // Validate's state codes.
    enum State : int32_t {
        kUsable = 0,
        kNoRecord = 1,
        kPassive = 2,
        kNotUsableItem = 3,
        kNotInBattle = 4,
        kOnlyInBattle = 5,
        kNoBattlePet = 6,
        kPetLacksSkill = 7,
        kNotLearned = 8,
        kNotUserTurn = 9,
        kNotPetTurn = 10,
        kLowMP = 11,
        kLowRage = 12,
        kNeedWeapon = 13,
        kNoItem = 14,
        kBattleNotReady = 15,
        kNotEquipped = 16,
        kBusy = 17,
        kBagFull = 18,
        kRecipeUnknown = 19,
    };

    uint8_t reserved6[2];
    PackedField<int32_t> _nIndex;  // resolved by Validate: skill index, pet-skill slot or inventory slot
    uint8_t _cSkillMaxLvl;         // scripts only
    uint8_t reserved13[3];
    PackedField<int32_t> _nState;   // the last Validate's state
    PackedField<int32_t> _nDetail;  // missing item id, MP or rage cost, or weapon mask
    uint8_t reserved24[4];

    // The value's four bytes as one number (item id, action index).
    uint32_t value() const {
        return uint32_t(_wSkillId) | uint32_t(_cSkillLvl) << 16 | uint32_t(_cValue3) << 24;
    }
    void setValue(uint32_t v) {
        _wSkillId = static_cast<uint16_t>(v);
        _cSkillLvl = static_cast<uint8_t>(v >> 16);
        _cValue3 = static_cast<uint8_t>(v >> 24);
    }
    // Kind 4's part and kind 6's two halves.
    uint8_t part() const { return static_cast<uint8_t>(_wSkillId & 0xFF); }
    uint16_t professionType() const { return _wSkillId; }
    uint16_t recipeId() const { return static_cast<uint16_t>(_cSkillLvl | _cValue3 << 8); }
    bool isEmpty() const { return _cType == kEmpty; }

    // Checks whether the entry can be used now: sets the state and its
    // detail and the resolved index; the first failing check wins.
    void Validate();
    // Uses the entry as the last Validate left it: a state that allows no
    // use shows its hint. True when the use went ahead.
    bool Use();
    // A skill of the user (kind 1) or of its battle pet (kind 2) checked and
    // used as a bar entry of its own would be: a repeating skill whose cast
    // ended is used again this way.
    static bool UseSkill(uint8_t kind, uint16_t id, uint8_t level);
    // The icon id of the entry (0 for none).
    int32_t GetIcon() const;
    // The entry's prompt; the result tells whether the prompt counts as
    // shown by the kind's rule.
    bool Prompt(vexel::engine::QePrompt& prompt);
    // Shows the entry in item `index` of a cell grid (locked while not
    // usable); an empty entry empties it.
    void UpdateToCell(vexel::engine::GUI_cell* cell, int32_t index);
    // A prompt at a screen point for skills, items and recipes.
    void ShowPromptAt(int32_t x, int32_t y);
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(ActionBarInfo) == 28);
static_assert(offsetof(ActionBarInfo, _wSkillId) == 2 && offsetof(ActionBarInfo, _cSkillLvl) == 4);
static_assert(offsetof(ActionBarInfo, _nIndex) == 8 && offsetof(ActionBarInfo, _cSkillMaxLvl) == 12);
static_assert(offsetof(ActionBarInfo, _nState) == 16 && offsetof(ActionBarInfo, _nDetail) == 20);
#pragma GCC diagnostic pop
