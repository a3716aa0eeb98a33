#pragma once
// The own player's property record: a packed little-endian image of 319
// bytes that arrives whole in the world-login reply. Only the fields the
// client uses are named; the other bytes are kept as they arrive, since
// other subsystems read some of them. Multi-byte fields are PackedField
// members (byte aligned, read and written with memcpy): several lie at odd
// offsets, the 64-bit fatigue start among them.
#include <cstddef>
#include <cstdint>

#include "game/data/PackedField.h"

namespace tarrow {


struct PlayerData {
    PackedField<int32_t> nDBID;  // database id of the character
    uint8_t unknown4[2];
    char sName[21];  // zero-terminated, at most 20 bytes
    uint8_t cSex;
    uint8_t cJob;
    PackedField<int16_t> Level;
    PackedField<int16_t> wAddPoint;  // unassigned attribute points
    PackedField<int32_t> dwExp;
    PackedField<int32_t> dwGold;
    PackedField<int32_t> dwDeposit;
    uint8_t lookSet;  // the look set number
    uint8_t playerByte;  // the byte of property 53
    PackedField<uint32_t> property54;  // the word of property 54
    char text55[21];  // string property 55, zero-terminated
    char text56[21];  // string property 56, zero-terminated
    PackedField<uint32_t> timeLockEnd;  // millisecond clock value, 0 = none
    PackedField<uint32_t> timeLockHold;  // 0 = running
    PackedField<uint32_t> nGuildDBID;
    uint8_t unknown105[23];
    PackedField<int32_t> nReputation;
    uint8_t unknown132[4];
    PackedField<int16_t> wStr;  // base attributes
    PackedField<int16_t> wVit;
    PackedField<int16_t> wAgi;
    PackedField<int16_t> wInt;
    PackedField<int32_t> nHP;
    PackedField<int32_t> nMP;
    PackedField<int16_t> wSta;  // stamina
    uint8_t unknown154;
    uint8_t petCounts[2];  // kept by the pet dialog
    uint8_t look[7];  // hair style, hair colour, five further look values
    uint8_t equipSet;  // shown equipment set, 0 or 1
    uint8_t unknown165;
    PackedField<uint16_t> MapID;
    uint8_t dirIndex;  // facing, as a direction index
    PackedField<int32_t> gridX;  // grid column
    uint8_t unknown173[4];
    PackedField<int32_t> gridY;  // grid row
    uint8_t unknown181[40];
    PackedField<uint32_t> switchWord1;
    PackedField<uint32_t> switchWord2;
    PackedField<uint32_t> enteredMark;  // 0 until the character first entered the world
    uint8_t unknown233[16];
    PackedField<uint32_t> nAccountLV;
    uint8_t unknown253[16];
    PackedField<int64_t> noSpeakingEnd;  // seconds since 1970 until which the user may not chat
    uint8_t displayMode;  // 0 .. 3
    uint8_t cTitle;  // current title, 255 = none
    uint8_t titles[8];  // title t owned: bit t % 8 of byte t / 8
    uint8_t unknown287;
    PackedField<int32_t> nTheme_ID;
    uint8_t nTheme_Hard;
    uint8_t bFatigue;  // fatigue applies (a bool byte)
    PackedField<int64_t> fatigueStart;  // GameClock seconds
    uint8_t nRebirthTime;  // rebirth count
    uint8_t unknown303[12];
    PackedField<uint32_t> houseInfo;  // the house reference
};


static_assert(sizeof(PlayerData) == 319);
static_assert(offsetof(PlayerData, nDBID) == 0 && offsetof(PlayerData, sName) == 6 && offsetof(PlayerData, cSex) == 27 &&
              offsetof(PlayerData, cJob) == 28 && offsetof(PlayerData, Level) == 29 &&
              offsetof(PlayerData, wAddPoint) == 31 && offsetof(PlayerData, dwExp) == 33 &&
              offsetof(PlayerData, dwGold) == 37 && offsetof(PlayerData, dwDeposit) == 41);
static_assert(offsetof(PlayerData, playerByte) == 46 && offsetof(PlayerData, property54) == 47 &&
              offsetof(PlayerData, text55) == 51 && offsetof(PlayerData, text56) == 72 &&
              offsetof(PlayerData, timeLockEnd) == 93 && offsetof(PlayerData, timeLockHold) == 97 &&
              offsetof(PlayerData, nGuildDBID) == 101 && offsetof(PlayerData, nReputation) == 128);
static_assert(offsetof(PlayerData, wStr) == 136 && offsetof(PlayerData, wVit) == 138 &&
              offsetof(PlayerData, wAgi) == 140 && offsetof(PlayerData, wInt) == 142 &&
              offsetof(PlayerData, nHP) == 144 && offsetof(PlayerData, nMP) == 148 &&
              offsetof(PlayerData, wSta) == 152 && offsetof(PlayerData, look) == 157 &&
              offsetof(PlayerData, equipSet) == 164 && offsetof(PlayerData, MapID) == 166);
static_assert(offsetof(PlayerData, switchWord1) == 221 && offsetof(PlayerData, switchWord2) == 225 &&
              offsetof(PlayerData, nAccountLV) == 249 && offsetof(PlayerData, noSpeakingEnd) == 269 &&
              offsetof(PlayerData, displayMode) == 277 &&
              offsetof(PlayerData, cTitle) == 278 && offsetof(PlayerData, titles) == 279 &&
              offsetof(PlayerData, nTheme_ID) == 288 && offsetof(PlayerData, nTheme_Hard) == 292 &&
              offsetof(PlayerData, bFatigue) == 293 && offsetof(PlayerData, fatigueStart) == 294 &&
              offsetof(PlayerData, nRebirthTime) == 302);
static_assert(offsetof(PlayerData, lookSet) == 45 && offsetof(PlayerData, petCounts) == 155 &&
              offsetof(PlayerData, dirIndex) == 168 && offsetof(PlayerData, gridX) == 169 &&
              offsetof(PlayerData, gridY) == 177 && offsetof(PlayerData, enteredMark) == 229 &&
              offsetof(PlayerData, houseInfo) == 315);

}  // namespace tarrow
