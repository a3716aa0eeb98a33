#pragma once
// The game's plain records that the scripts read and write: pets, monster
// extensions, buff types, guilds, friends and skills. Every one is a
// byte-packed little-endian image that travels whole in messages or in
// table files, so each named field sits at a fixed byte position; the
// bytes between them are kept as they arrive. Multi-byte fields are
// PackedField members (byte aligned, read and written with memcpy), so no
// record needs a packing pragma and none yields a misaligned reference.
//
// Texts inside records are zero-terminated code page 936 byte arrays.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/data/PackedField.h"
#include "game/data/SmsSetup.h"

namespace tarrow {

// The first version of a pet record (94 bytes).
struct PetData_Ver0 {
    static constexpr int32_t kLearnedSkills = 10;

    PackedField<uint32_t> petId;
    uint8_t _cPos;  // the pet's slot, 255 = empty
    PackedField<int32_t> _nMobID;  // the monster kind
    char name[21];
    uint8_t _cLevel;
    PackedField<int32_t> _nExp;
    PackedField<uint16_t> _wFaith;
    PackedField<int32_t> _nHP;
    PackedField<int32_t> _nMP;
    PackedField<uint16_t> _wStr;
    PackedField<uint16_t> _wVit;
    PackedField<uint16_t> _wAgi;
    PackedField<uint16_t> _wInt;
    PackedField<uint16_t> _wStrRate;
    PackedField<uint16_t> _wVitRate;
    PackedField<uint16_t> _wAgiRate;
    PackedField<uint16_t> _wIntRate;
    PackedField<uint16_t> _wAddPoint;
    uint8_t _cSkillMax;
    PackedField<uint16_t> skillIds[kLearnedSkills];
    uint8_t skillLevels[kLearnedSkills];

    // The learned skill at index 0..9; 0 for any other index, negative
    // ones included.
    uint16_t getLearnedSkillID(int32_t index) const;
    uint8_t getLearnedSkillLevel(int32_t index) const;
    std::string getName() const;
};
static_assert(sizeof(PetData_Ver0) == 94);
static_assert(offsetof(PetData_Ver0, _cPos) == 4 && offsetof(PetData_Ver0, _nMobID) == 5 &&
              offsetof(PetData_Ver0, name) == 9 && offsetof(PetData_Ver0, _cLevel) == 30 &&
              offsetof(PetData_Ver0, _nExp) == 31 && offsetof(PetData_Ver0, _wFaith) == 35 &&
              offsetof(PetData_Ver0, _nHP) == 37 && offsetof(PetData_Ver0, _nMP) == 41 &&
              offsetof(PetData_Ver0, _wStr) == 45 && offsetof(PetData_Ver0, _wStrRate) == 53 &&
              offsetof(PetData_Ver0, _wAddPoint) == 61 && offsetof(PetData_Ver0, _cSkillMax) == 63 &&
              offsetof(PetData_Ver0, skillIds) == 64 && offsetof(PetData_Ver0, skillLevels) == 84);

// The pet record of 96 bytes: the first version, the rebirth count and
// whether the pet was raised from level 1.
struct PetData : PetData_Ver0 {
    uint8_t _nRebirth;
    uint8_t _bFromLv1;  // a bool byte
};
static_assert(sizeof(PetData) == 96);

// A pet offered at a stall: the pet, its price and its stall slot.
struct PetStallInfo : PetData {
    PackedField<uint32_t> _nPrice;
    uint8_t _cIndex;
};
static_assert(sizeof(PetStallInfo) == 101);

struct MobExtInfo {
    PackedField<uint16_t> ID;
    PackedField<uint16_t> SubID;
    uint8_t AI;
};
static_assert(sizeof(MobExtInfo) == 5);
static_assert(offsetof(MobExtInfo, SubID) == 2 && offsetof(MobExtInfo, AI) == 4);

// A buff type, one per buff id in the buff table.
struct BuffInfo {
    static constexpr uint32_t kFuncs = 3;

    PackedField<uint32_t> _nID;
    uint8_t _cType;
    uint8_t _cLevel;
    uint8_t _cStackMax;
    PackedField<uint16_t> func[kFuncs];
    PackedField<uint32_t> valueX[kFuncs];
    PackedField<uint32_t> valueY[kFuncs];

    // Entry 0..2. Any other index (a negative one from a script arrives as
    // a large unsigned number) logs one error line and gives all bits set.
    uint16_t getFunc(uint32_t index) const;
    uint32_t getValueX(uint32_t index) const;
    uint32_t getValueY(uint32_t index) const;
};
static_assert(sizeof(BuffInfo) == 37);
static_assert(offsetof(BuffInfo, _cType) == 4 && offsetof(BuffInfo, _cStackMax) == 6 && offsetof(BuffInfo, func) == 7 &&
              offsetof(BuffInfo, valueX) == 13 && offsetof(BuffInfo, valueY) == 25);

// The client's buff type: the record and what shows it.
struct BuffInfoClient : BuffInfo {
    uint32_t _nIcon = 0;
    uint8_t _nFx_Init_Pos = 0;
    uint8_t _nFx_Hold_Pos = 0;
    std::string _sName;  // code page 936
    std::string _sDesc;
    std::string _sFx_Init;
    std::string _sFx_Hold;
    std::string _sSound_Init;

    BuffInfoClient() : BuffInfo{} {}
};

struct GuildMemberData {
    PackedField<int32_t> nDBID;
    char sName[21];
    PackedField<int32_t> nContribute;
    uint8_t cRank;
    uint8_t cJob;
    PackedField<uint16_t> wLvl;
    PackedField<uint16_t> wMapID;
    uint8_t cOnline;
};
static_assert(sizeof(GuildMemberData) == 36);
static_assert(offsetof(GuildMemberData, sName) == 4 && offsetof(GuildMemberData, nContribute) == 25 &&
              offsetof(GuildMemberData, cRank) == 29 && offsetof(GuildMemberData, cJob) == 30 &&
              offsetof(GuildMemberData, wLvl) == 31 && offsetof(GuildMemberData, wMapID) == 33 &&
              offsetof(GuildMemberData, cOnline) == 35);

struct GuildData {
    static constexpr size_t kTenetBytes = 257;
    static constexpr int32_t kRanks = 8;
    static constexpr size_t kRankNameBytes = 15;

    PackedField<int32_t> nDBID;
    char sName[21];
    PackedField<int32_t> nChairmanDBID;
    uint8_t unknown29[5];
    PackedField<int32_t> nRP;
    uint8_t unknown38[12];
    // 0: no dismissal; above 0: a dismissal waits.
    PackedField<int64_t> dismissState;
    uint8_t unknown58[768];
    char sAnnouce[513];
    char tenet[kTenetBytes];
    char rankNames[kRanks][kRankNameBytes];
    uint8_t unknown1716[22];

    std::string getTenet() const;
    // Keeps at most 256 bytes of the text and zeros the rest of the first
    // 256 bytes; the field's last byte is never written, so the tenet stays
    // terminated whatever it held.
    void setTenet(const char* text);
    // The name of rank 0..7, or false for a higher rank.
    bool getRankName(uint32_t rank, std::string& out) const;
};
static_assert(sizeof(GuildData) == 1738);
static_assert(offsetof(GuildData, sName) == 4 && offsetof(GuildData, nChairmanDBID) == 25 &&
              offsetof(GuildData, unknown29) == 29 && offsetof(GuildData, nRP) == 34 &&
              offsetof(GuildData, unknown38) == 38 && offsetof(GuildData, dismissState) == 50 &&
              offsetof(GuildData, unknown58) == 58 && offsetof(GuildData, sAnnouce) == 826 &&
              offsetof(GuildData, tenet) == 1339 && offsetof(GuildData, rankNames) == 1596 &&
              offsetof(GuildData, unknown1716) == 1716);

// A friend's card as the server sends it (232 bytes).
struct FriendCard {
    PackedField<int32_t> nDBID;
    char sName[22];  // zero-terminated, at most 20 bytes of text
    uint8_t cJob;
    uint8_t cLvl;
    PackedField<uint16_t> wMapID;
    PackedField<uint16_t> wFavorToOther;  // the player's favour toward the friend
    PackedField<uint16_t> wFavorToSelf;   // the friend's favour toward the player
    CSmsInfoToFriend smsInfo;             // the friend's text-message settings
};
static_assert(alignof(CSmsInfoToFriend) == 1);
static_assert(sizeof(FriendCard) == 232);
static_assert(offsetof(FriendCard, sName) == 4 && offsetof(FriendCard, cJob) == 26 && offsetof(FriendCard, cLvl) == 27 &&
              offsetof(FriendCard, wMapID) == 28 && offsetof(FriendCard, wFavorToOther) == 30 &&
              offsetof(FriendCard, wFavorToSelf) == 32 && offsetof(FriendCard, smsInfo) == 34);

// A friend record: the card and whether the friend is online (233 bytes on
// the wire as here).
struct FriendInfo {
    FriendCard friendCard;
    uint8_t bOnline;  // a bool byte
};
static_assert(sizeof(FriendInfo) == 233);
static_assert(offsetof(FriendInfo, bOnline) == 232);

// A learned skill: slot, skill and level.
struct SkillData_Ver0 {
    uint8_t _cPos;
    PackedField<uint16_t> _wSkillID;
    uint8_t _cLevel;
};
static_assert(sizeof(SkillData_Ver0) == 4);
static_assert(offsetof(SkillData_Ver0, _wSkillID) == 1 && offsetof(SkillData_Ver0, _cLevel) == 3);

struct SkillData : SkillData_Ver0 {
    PackedField<uint16_t> _wEnchantSkillID;
    PackedField<uint16_t> _wRate;
};
static_assert(sizeof(SkillData) == 8);

// A skill at one level, as the skill table holds it. The 104 bytes are
// also the record of the binary skill table file.
struct SkillInfo {
    static constexpr int32_t kFuncs = 3;
    static constexpr int32_t kLearnLimits = 3;

    PackedField<uint16_t> _wID;
    uint8_t _cLevel;
    char _sName[21];
    uint8_t _cType;
    PackedField<uint16_t> property;  // SKILLPROPERTY bits
    PackedField<uint16_t> res;       // presentation id
    uint8_t learnLimit[kLearnLimits];  // item condition kinds
    PackedField<int32_t> learnLimitPara[kLearnLimits];
    PackedField<int32_t> learnCost;  // binary file only
    uint8_t needSituation;           // bit 0: in battle, bit 1: outside
    PackedField<uint16_t> _wNeedTarget;  // TARGETTYPE bits
    PackedField<int32_t> needWeapon;
    PackedField<int32_t> _nUseItem;
    PackedField<uint16_t> _wUseMP;
    PackedField<uint16_t> _wUseRage;
    PackedField<int32_t> _nSpeed;
    uint8_t range;
    PackedField<uint16_t> rate;
    PackedField<uint16_t> func[kFuncs];
    PackedField<int32_t> valueX[kFuncs];
    PackedField<int32_t> valueY[kFuncs];
    PackedField<int32_t> icon;

    // Entry 0..2; 0 for any other index.
    uint16_t getSkillFunc(int32_t index) const;
    int32_t getSkillValueX(int32_t index) const;
    int32_t getSkillValueY(int32_t index) const;
};
static_assert(sizeof(SkillInfo) == 104);
static_assert(offsetof(SkillInfo, _sName) == 3 && offsetof(SkillInfo, _cType) == 24 &&
              offsetof(SkillInfo, property) == 25 && offsetof(SkillInfo, res) == 27 &&
              offsetof(SkillInfo, learnLimit) == 29 && offsetof(SkillInfo, learnLimitPara) == 32 &&
              offsetof(SkillInfo, learnCost) == 44 && offsetof(SkillInfo, needSituation) == 48 &&
              offsetof(SkillInfo, _wNeedTarget) == 49 && offsetof(SkillInfo, needWeapon) == 51 &&
              offsetof(SkillInfo, _nUseItem) == 55 && offsetof(SkillInfo, _wUseMP) == 59 &&
              offsetof(SkillInfo, _wUseRage) == 61 && offsetof(SkillInfo, _nSpeed) == 63 &&
              offsetof(SkillInfo, range) == 67 && offsetof(SkillInfo, rate) == 68 &&
              offsetof(SkillInfo, func) == 70 && offsetof(SkillInfo, valueX) == 76 &&
              offsetof(SkillInfo, valueY) == 88 && offsetof(SkillInfo, icon) == 100);

// A skill record of the client's skill table; scripts know it apart from
// the shared record by its class.
struct SkillInfoClient : SkillInfo {};
static_assert(sizeof(SkillInfoClient) == sizeof(SkillInfo));

// The skill table as the scripts query it.
class ISkillDB {
public:
    virtual ~ISkillDB() = default;
    // The skill at that level, or null.
    virtual const SkillInfo* getSkillInfo(uint16_t skillId, uint8_t level) = 0;
};

}  // namespace tarrow
