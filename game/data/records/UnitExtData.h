#pragma once
// A unit's extension record: the values that equipment, buffs and point
// allocation add on top of the property record (attributes, maxima,
// attack and defence, rates, regeneration). 79 packed little-endian bytes;
// the scripts see it as the class "ExtData". Bytes no property writes are
// kept as they are.
#include <cstddef>
#include <cstdint>

#include "game/data/PackedField.h"

namespace tarrow {

// Player property indexes as the value commands name them.
enum PlayerProperty : int32_t {
    PRO_STR = 0,
    PRO_VIT = 1,
    PRO_AGI = 2,
    PRO_INT = 3,
    PRO_ATK = 5,
    PRO_DEF = 6,
    PRO_MATK = 7,
    PRO_MDEF = 8,
    PRO_VEL = 9,
    PRO_HIT = 10,
    PRO_DODGE = 11,
    PRO_CSTRIKE = 12,
    PRO_CRTATK = 13,
    PRO_BLOCK = 14,
    PRO_HPMAX = 25,
    PRO_MPMAX = 26,
    PRO_ATKTYPE = 27,
    PRO_DEFTYPE = 28,
    PRO_LUCK = 30,
    PRO_RAGE = 31,
    PRO_RACE = 32,
    PRO_WEAPONTYPE = 45,
    PRO_MOVESPEED = 46,
    PRO_REGENHP = 63,
    PRO_REGENMP = 64,
    PRO_REGENRAGE = 65,
};

struct UnitExtData {
    uint8_t race;
    PackedField<int16_t> str;
    PackedField<int16_t> vit;
    PackedField<int16_t> agi;
    PackedField<int16_t> intellect;
    uint8_t atkType;
    uint8_t defType;
    PackedField<uint16_t> weaponType;
    uint8_t luck;  // at most 100
    PackedField<int32_t> hpMax;
    PackedField<int32_t> mpMax;
    PackedField<int32_t> atk;
    PackedField<int32_t> def;
    PackedField<int32_t> matk;
    PackedField<int32_t> mdef;
    PackedField<int16_t> vel;
    PackedField<int16_t> hit;
    PackedField<int16_t> dodge;
    uint8_t crtAtk;   // rates: 255 = 100 %
    uint8_t block;
    uint8_t cstrike;
    uint8_t unknown47[14];
    PackedField<int16_t> rage;
    uint8_t unknown63[2];
    PackedField<uint16_t> moveSpeed;
    PackedField<int32_t> regenHP;
    PackedField<int32_t> regenMP;
    PackedField<int32_t> regenRage;

    // Applies an amount to the field of a property: attributes, maxima,
    // attack and defence values, speeds and regeneration add; race, attack,
    // defence and weapon type are set; luck adds up to 100 and the three
    // rates up to 255 (neither goes below 0). Any other property changes
    // nothing and answers false.
    bool addProperty(int32_t property, int32_t amount);
    // The current value of a property's field (0 for one without a field).
    int32_t getProperty(int32_t property) const;
    // The four base attributes by index 0..3.
    PackedField<int16_t>& attribute(int32_t index);
};

static_assert(sizeof(UnitExtData) == 79);
static_assert(offsetof(UnitExtData, str) == 1 && offsetof(UnitExtData, vit) == 3 && offsetof(UnitExtData, agi) == 5 &&
              offsetof(UnitExtData, intellect) == 7 && offsetof(UnitExtData, atkType) == 9 &&
              offsetof(UnitExtData, defType) == 10 && offsetof(UnitExtData, weaponType) == 11 &&
              offsetof(UnitExtData, luck) == 13 && offsetof(UnitExtData, hpMax) == 14 &&
              offsetof(UnitExtData, mpMax) == 18);
static_assert(offsetof(UnitExtData, atk) == 22 && offsetof(UnitExtData, def) == 26 && offsetof(UnitExtData, matk) == 30 &&
              offsetof(UnitExtData, mdef) == 34 && offsetof(UnitExtData, vel) == 38 && offsetof(UnitExtData, hit) == 40 &&
              offsetof(UnitExtData, dodge) == 42 && offsetof(UnitExtData, crtAtk) == 44 &&
              offsetof(UnitExtData, block) == 45 && offsetof(UnitExtData, cstrike) == 46);
static_assert(offsetof(UnitExtData, rage) == 61 && offsetof(UnitExtData, moveSpeed) == 65 &&
              offsetof(UnitExtData, regenHP) == 67 && offsetof(UnitExtData, regenMP) == 71 &&
              offsetof(UnitExtData, regenRage) == 75);

}  // namespace tarrow
