/*
 * Maps a property number to a field of the record, once for changing it and once for reading it.
 * addProperty picks one of three ways to apply the amount: overwrite, add with wrapping, or add
 * within a cap. Both switches list the same properties, so a new one has to be added to both, or
 * it could be changed but would read as 0.
 */
#include "game/data/records/UnitExtData.h"

#include <algorithm>

namespace tarrow {

namespace {

// Sums in 64 bits and wraps to the field's width as the record stores it.
template <class T>
void addTo(PackedField<T>& field, int32_t amount) {
    // The 64-bit sum avoids signed overflow on the 32-bit fields. In an int16 field 32767 + 1 is
    // stored as -32768, and in the unsigned moveSpeed 10 - 20 becomes 65526.
    field = static_cast<T>(static_cast<int64_t>(field.get()) + amount);
}

// With cap 255, 250 + 10 gives 255 and 3 - 5 gives 0. The cap must lie in 0..255 to fit the byte.
// A stored value already above the cap is pulled down to it even by an amount of 0.
void addCapped(uint8_t& field, int32_t amount, int32_t cap) {
    field = static_cast<uint8_t>(std::clamp<int64_t>(int64_t(field) + amount, 0, cap));
}

}  // namespace

// Any index outside 1..3, not just 0, gives str. The reference points into this record and is
// valid only as long as the record is.
PackedField<int16_t>& UnitExtData::attribute(int32_t index) {
    switch (index) {
        case 1: return vit;
        case 2: return agi;
        case 3: return intellect;
        default: return str;
    }
}

bool UnitExtData::addProperty(int32_t property, int32_t amount) {
    switch (property) {
        // The set fields keep only the low bits of the amount: 261 stores race 5.
        case PRO_RACE: race = uint8_t(amount); return true;
        // Passes the property number straight on as the attribute index, which works only while
        // PRO_STR to PRO_INT stay 0 to 3.
        case PRO_STR: case PRO_VIT: case PRO_AGI: case PRO_INT: addTo(attribute(property), amount); return true;
        case PRO_ATKTYPE: atkType = uint8_t(amount); return true;
        case PRO_DEFTYPE: defType = uint8_t(amount); return true;
        case PRO_WEAPONTYPE: weaponType = uint16_t(amount); return true;
        case PRO_LUCK: addCapped(luck, amount, 100); return true;
        case PRO_HPMAX: addTo(hpMax, amount); return true;
        case PRO_MPMAX: addTo(mpMax, amount); return true;
        case PRO_ATK: addTo(atk, amount); return true;
        case PRO_DEF: addTo(def, amount); return true;
        case PRO_MATK: addTo(matk, amount); return true;
        case PRO_MDEF: addTo(mdef, amount); return true;
        case PRO_VEL: addTo(vel, amount); return true;
        case PRO_HIT: addTo(hit, amount); return true;
        case PRO_DODGE: addTo(dodge, amount); return true;
        case PRO_CRTATK: addCapped(crtAtk, amount, 255); return true;
        case PRO_BLOCK: addCapped(block, amount, 255); return true;
        case PRO_CSTRIKE: addCapped(cstrike, amount, 255); return true;
        case PRO_RAGE: addTo(rage, amount); return true;
        case PRO_MOVESPEED: addTo(moveSpeed, amount); return true;
        case PRO_REGENHP: addTo(regenHP, amount); return true;
        case PRO_REGENMP: addTo(regenMP, amount); return true;
        case PRO_REGENRAGE: addTo(regenRage, amount); return true;
        default: return false;
    }
}

int32_t UnitExtData::getProperty(int32_t property) const {
    switch (property) {
        case PRO_RACE: return race;
        case PRO_STR: return str;
        case PRO_VIT: return vit;
        case PRO_AGI: return agi;
        case PRO_INT: return intellect;
        case PRO_ATKTYPE: return atkType;
        case PRO_DEFTYPE: return defType;
        case PRO_WEAPONTYPE: return weaponType;
        case PRO_LUCK: return luck;
        case PRO_HPMAX: return hpMax;
        case PRO_MPMAX: return mpMax;
        case PRO_ATK: return atk;
        case PRO_DEF: return def;
        case PRO_MATK: return matk;
        case PRO_MDEF: return mdef;
        case PRO_VEL: return vel;
        case PRO_HIT: return hit;
        case PRO_DODGE: return dodge;
        case PRO_CRTATK: return crtAtk;
        case PRO_BLOCK: return block;
        case PRO_CSTRIKE: return cstrike;
        case PRO_RAGE: return rage;
        case PRO_MOVESPEED: return moveSpeed;
        case PRO_REGENHP: return regenHP;
        case PRO_REGENMP: return regenMP;
        case PRO_REGENRAGE: return regenRage;
        // A field holding 0 gives the same answer; only the false from addProperty tells an
        // unknown property apart.
        default: return 0;
    }
}

}  // namespace tarrow
