/*
 * Fills a Lua state with constants, helper functions and record classes that scripts use.
 * registerCommonLua takes the state from the kernel's Lua manager and runs a fixed table of steps
 * in order, the last of which, registerCommonOwnGroup, is defined here. That step binds the small
 * functions of this code along with records whose fields are read by byte offset. The arithmetic
 * helpers work on 32 bits and wrap instead of overflowing, so scripts get the same result for
 * extreme input.
 */
#include "game/lua/CommonLua.h"

#include "game/app/MyView.h"
#include "game/data/DataLua.h"
#include "game/data/FormulaManager.h"
#include "game/data/GameClock.h"
#include "game/data/LuaBufferData.h"
#include "game/data/ManufactureRecipe.h"
#include "game/lua/LuaBufferFunc.h"
#include "game/lua/ByteFields.h"
#include "game/lua/GameRecordsLua.h"
#include "game/lua/LuaConstants.h"
#include "game/lua/TaskCommon.h"
#include "game/data/records/GameRecords.h"
#include "game/data/records/UnitExtData.h"
#include "kernel/bindings/KernelLua.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"
#include "netio/NetIOToLogLua.h"

namespace game::lua {
namespace {

// The fatigue kinds the fatigue setters' scripts name.
const NamedNumber kFatigueTypes[] = {{"FATIGUE_TYPE_NORMAL", 0}, {"FATIGUE_TYPE_DE", 1}, {"FATIGUE_TYPE_NO", 2}};

// Sets the three kinds as global numbers, 0 to 2, and then registers the rest of the fatigue
// group.
void registerFatigue(lua_State* L) {
    for (const NamedNumber& n : kFatigueTypes) setGlobalNumber(L, n.name, n.value);
    registerFatigueLua(L);
}

// The order is the order of registration, and each position has its name at the same position in
// kStepNames, so a step is added, moved or removed in both tables together. The table is not const
// because commonLuaSteps hands it out for changing.
LuaStep g_steps[kCommonLuaStepCount] = {
    &registerSharedConstants,  &registerFatigue,         &registerTaskLua,       &registerLuaMsgConstants,
    &registerFuncActionConstants, &registerGuildRecordsLua, &registerItemLua,    &registerBattleTypeConstants,
    &registerTitleInfoLua,     &vexel::netio::registerNetIOToLogLua, &registerBuffInfoLua,    &registerPlayerDataLua,
    &registerPetRecordsLua,    &registerMonsterRecordsLua, &registerProfessionLua, &registerCommonOwnGroup,
};

// Parallel to g_steps: index 1 is "fatigue" for registerFatigue, and the last entry names
// registerCommonOwnGroup.
const char* const kStepNames[kCommonLuaStepCount] = {
    "shared constants", "fatigue",       "tasks",   "Lua messages", "function actions", "guild records",
    "item records",     "battle types",  "titles",  "log server",   "buff records",     "player record",
    "pet records",      "monster records", "profession", "common records and functions",
};

// ---- the own group ---------------------------------------------------------------------------

const CharFormulaParam* getCharParam(int32_t key) { return FormulaManager::getInstance().getCharParam(key); }

// The game clock's current reading, which scripts call as SMWholeRunTime.
uint32_t wholeRunTime() { return GameClock::now(); }

// Lua's number arrives signed and is passed on as unsigned, so scripts should give 0 or more: -1
// would turn into 4294967295 milliseconds.
void setGCCollect(int32_t milliseconds) { setGCCollectTime(static_cast<uint32_t>(milliseconds)); }

// The card is a record inside the friend record, not a plain number, so it has its own getter
// instead of an offset property.
const tarrow::FriendCard& friendCard(const tarrow::FriendInfo& info) { return info.friendCard; }

const tarrow::SkillInfo* skillInfo(tarrow::ISkillDB& db, uint16_t skillId, uint8_t level) {
    return db.getSkillInfo(skillId, level);
}

// Script names count from 1 and the record from 0, so GetSkillFunc1 reads entry 0. GetSkillFunc
// takes the record's own index, which makes GetSkillFunc(0) the same entry.
uint16_t skillFunc1(const tarrow::SkillInfo& s) { return s.getSkillFunc(0); }
uint16_t skillFunc2(const tarrow::SkillInfo& s) { return s.getSkillFunc(1); }
uint16_t skillFunc3(const tarrow::SkillInfo& s) { return s.getSkillFunc(2); }
// The scripts read the function codes as signed 16-bit values.
int16_t skillFunc(const tarrow::SkillInfo& s, int32_t i) { return static_cast<int16_t>(s.getSkillFunc(i)); }
// The signed forms are the ones registered; the unsigned ones above only feed them. A stored 65535
// reaches the script as -1, which is what a script has to compare with.
int16_t skillFunc1Signed(const tarrow::SkillInfo& s) { return static_cast<int16_t>(skillFunc1(s)); }
int16_t skillFunc2Signed(const tarrow::SkillInfo& s) { return static_cast<int16_t>(skillFunc2(s)); }
int16_t skillFunc3Signed(const tarrow::SkillInfo& s) { return static_cast<int16_t>(skillFunc3(s)); }
int32_t skillValueX(const tarrow::SkillInfo& s, int32_t i) { return s.getSkillValueX(i); }
int32_t skillValueY(const tarrow::SkillInfo& s, int32_t i) { return s.getSkillValueY(i); }
// True when at least one bit of the mask is set, not when all are: a property of 4 passes the mask
// 6. A mask of 0 is false for every skill.
bool checkSkillProperty(const tarrow::SkillInfo& s, uint32_t p) { return (s.property & p) != 0; }
// Same any-bit test on the target mask. The field is registered as 16 bits wide, so only the low
// half of the script's number can match.
bool checkSkillTarget(const tarrow::SkillInfo& s, uint32_t t) { return (s._wNeedTarget & t) != 0; }

}  // namespace

// Returns the table itself and not a copy, kCommonLuaStepCount entries long. An entry replaced or
// set to null before registerCommonLua runs changes what gets registered.
LuaStep* commonLuaSteps() { return g_steps; }

// A step out of range gives an empty string and not null, so the result can be printed without a
// test.
const char* commonLuaStepName(int32_t step) {
    return step >= 0 && step < kCommonLuaStepCount ? kStepNames[step] : "";
}

// Without a Lua state nothing is registered and nothing is reported, so the Lua manager has to
// have its state before this call.
void registerCommonLua() {
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    if (L == nullptr) return;
    // A null entry is skipped, which lets a step be switched off in the table without moving the
    // others away from their names.
    for (LuaStep step : g_steps)
        if (step != nullptr) step(L);
}

// Answers whether the two share a bit, as a boolean; luaBitAnd gives the bits themselves. For 6
// and 3 this is true and luaBitAnd is 2.
bool operateAnd(uint32_t a, uint32_t b) { return (a & b) != 0; }
// With lowUint32 this undoes makeUint32: 0x00120034 splits into 18 here and 52 there.
uint16_t highUint32(uint32_t a) { return static_cast<uint16_t>(a >> 16); }
uint16_t lowUint32(uint32_t a) { return static_cast<uint16_t>(a & 0xffffu); }
// Right shifts of negative values are arithmetic; left shifts go through
// unsigned so that bits shifted out of the sign are no overflow.
int32_t shiftRight(int32_t a, int32_t n) { return a >> (static_cast<uint32_t>(n) & 31u); }
// The count keeps only its low 5 bits, because shifting a 32-bit value by 32 or more is undefined
// in C++. A count of 32 thus leaves the value as it is, and -1 shifts by 31. shiftRight masks in
// the same way.
int32_t shiftLeft(int32_t a, int32_t n) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) << (static_cast<uint32_t>(n) & 31u));
}
// The low part is cut to 16 bits before the join; otherwise a negative one would set every bit of
// the high half. makeUint32(-1, 2) is 0x0002ffff. Bits of high above its low 16 are shifted out.
uint32_t makeUint32(int32_t low, int32_t high) {
    return static_cast<uint32_t>(high) << 16 | (static_cast<uint32_t>(low) & 0xffffu);
}
int32_t bitOr(int32_t a, int32_t b) { return a | b; }
// Gives the common bits as a number. Lua counts 0 as true, so a script that only wants a yes or no
// uses OperateAnd.
int32_t bitAnd(int32_t a, int32_t b) { return a & b; }

namespace {
// Products and negations wrap in 32 bits.
int32_t wrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
// Subtracts from zero in unsigned arithmetic, since negating the smallest int32_t directly is
// undefined. That value, -2147483648, comes back unchanged.
int32_t wrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
int32_t wrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
}  // namespace

// Adds to b the size of a scaled by c, where c counts in 256ths and not in hundredths. With a =
// -200, b = 10 and c = 128 the product -25600 is negated to 25600, the shift makes it 100 and the
// result is 110; a = 200 gives the same.
int32_t calcAffectByPercentAbs(int32_t a, int32_t b, int32_t c) {
    const int32_t product = wrapMul(a, c);
    // The product is negated and not c, so only the sign of a is dropped: a negative c still
    // lowers the result.
    const int32_t v = a >= 0 ? product : wrapNeg(product);
    // The shift rounds down and not toward zero, so a small negative product such as -3 takes off
    // 1 and not 0.
    return wrapAdd(b, v >> 8);
}

// Modes 1 and 3 scale a by b in 256ths, mode 3 with the sign turned; mode 2 turns the sign of a
// and ignores b, and any other mode returns a as it is. For a = 100 and b = 64 the modes 1, 2 and
// 3 give 25, -100 and -25.
int32_t calcAffectByMode(int32_t mode, int32_t a, int32_t b) {
    switch (mode) {
        case 1: return wrapMul(a, b) >> 8;
        case 2: return wrapNeg(a);
        // The sign turns before the shift, which rounds down, so this is not always mode 1
        // negated: a = 1 and b = 100 give 0 in mode 1 but -1 here.
        case 3: return wrapNeg(wrapMul(a, b)) >> 8;
        default: return a;
    }
}

// Each alias reads one record type by byte offset and field type, so these numbers must follow any
// change in a record's layout. A property given only a getter is read-only for scripts. Several
// offsets are odd, as in ExtData, where 16-bit values start at byte 1: the records are packed, and
// natural alignment cannot be assumed.
void registerCommonOwnGroup(lua_State* L) {
    using namespace luabind;
    using Param = At<CharFormulaParam>;
    using BufferFunc = At<tarrow::LuaBufferFuncData>;
    using Card = At<tarrow::FriendCard>;
    using Friend = At<tarrow::FriendInfo>;
    using Buffer = At<tarrow::LuaBufferData>;
    using Ver0 = At<tarrow::SkillData_Ver0>;
    using Skill = At<tarrow::SkillData>;
    using Info = At<tarrow::SkillInfo>;
    using Ext = At<tarrow::UnitExtData>;
    // The extra parentheses keep the commas as luabind's joining operator instead of separators
    // inside the subscript. SkillData_Ver0 stands before SkillData because luabind needs a base
    // class registered first. CharFormulaParam is regular: twelve stats of six 4-byte fields from
    // byte 20, in the order Base, Str, Vit, Agi, Int, Lvl. DefAgiFactor is stat 3, field 3, so 20
    // + 3 * 24 + 3 * 4 = 104.
    module(L)[(class_<tarrow::ManufactureRecipe>("ManufactureRecipe"),
               def("GetCharParam", &getCharParam),
               def("OperateAnd", &operateAnd),
               def("HighUint32", &highUint32),
               def("LowUint32", &lowUint32),
               def("ShiftRight", &shiftRight),
               def("ShiftLeft", &shiftLeft),
               def("MakeUint32", &makeUint32),
               def("luaBitOr", &bitOr),
               def("luaBitAnd", &bitAnd),
               def("CalcAffectByPercentAbs", &calcAffectByPercentAbs),
               def("CalcAffectByMode", &calcAffectByMode),
               class_<CharFormulaParam>("CharFormulaParam")
                   .property("HPBase", &Param::get<20, int32_t>)
                   .property("HPStrFactor", &Param::get<24, int32_t>)
                   .property("HPVitFactor", &Param::get<28, int32_t>)
                   .property("HPAgiFactor", &Param::get<32, int32_t>)
                   .property("HPIntFactor", &Param::get<36, int32_t>)
                   .property("HPLvlFactor", &Param::get<40, int32_t>)
                   .property("MPBase", &Param::get<44, int32_t>)
                   .property("MPStrFactor", &Param::get<48, int32_t>)
                   .property("MPVitFactor", &Param::get<52, int32_t>)
                   .property("MPAgiFactor", &Param::get<56, int32_t>)
                   .property("MPIntFactor", &Param::get<60, int32_t>)
                   .property("MPLvlFactor", &Param::get<64, int32_t>)
                   .property("AtkBase", &Param::get<68, int32_t>)
                   .property("AtkStrFactor", &Param::get<72, int32_t>)
                   .property("AtkVitFactor", &Param::get<76, int32_t>)
                   .property("AtkAgiFactor", &Param::get<80, int32_t>)
                   .property("AtkIntFactor", &Param::get<84, int32_t>)
                   .property("AtkLvlFactor", &Param::get<88, int32_t>)
                   .property("DefBase", &Param::get<92, int32_t>)
                   .property("DefStrFactor", &Param::get<96, int32_t>)
                   .property("DefVitFactor", &Param::get<100, int32_t>)
                   .property("DefAgiFactor", &Param::get<104, int32_t>)
                   .property("DefIntFactor", &Param::get<108, int32_t>)
                   .property("DefLvlFactor", &Param::get<112, int32_t>)
                   .property("MAtkBase", &Param::get<116, int32_t>)
                   .property("MAtkStrFactor", &Param::get<120, int32_t>)
                   .property("MAtkVitFactor", &Param::get<124, int32_t>)
                   .property("MAtkAgiFactor", &Param::get<128, int32_t>)
                   .property("MAtkIntFactor", &Param::get<132, int32_t>)
                   .property("MAtkLvlFactor", &Param::get<136, int32_t>)
                   .property("MDefBase", &Param::get<140, int32_t>)
                   .property("MDefStrFactor", &Param::get<144, int32_t>)
                   .property("MDefVitFactor", &Param::get<148, int32_t>)
                   .property("MDefAgiFactor", &Param::get<152, int32_t>)
                   .property("MDefIntFactor", &Param::get<156, int32_t>)
                   .property("MDefLvlFactor", &Param::get<160, int32_t>)
                   .property("VelBase", &Param::get<164, int32_t>)
                   .property("VelStrFactor", &Param::get<168, int32_t>)
                   .property("VelVitFactor", &Param::get<172, int32_t>)
                   .property("VelAgiFactor", &Param::get<176, int32_t>)
                   .property("VelIntFactor", &Param::get<180, int32_t>)
                   .property("VelLvlFactor", &Param::get<184, int32_t>)
                   .property("DodBase", &Param::get<188, int32_t>)
                   .property("DodStrFactor", &Param::get<192, int32_t>)
                   .property("DodVitFactor", &Param::get<196, int32_t>)
                   .property("DodAgiFactor", &Param::get<200, int32_t>)
                   .property("DodIntFactor", &Param::get<204, int32_t>)
                   .property("DodLvlFactor", &Param::get<208, int32_t>)
                   .property("HitBase", &Param::get<212, int32_t>)
                   .property("HitStrFactor", &Param::get<216, int32_t>)
                   .property("HitVitFactor", &Param::get<220, int32_t>)
                   .property("HitAgiFactor", &Param::get<224, int32_t>)
                   .property("HitIntFactor", &Param::get<228, int32_t>)
                   .property("HitLvlFactor", &Param::get<232, int32_t>)
                   .property("CrtBase", &Param::get<236, int32_t>)
                   .property("CrtStrFactor", &Param::get<240, int32_t>)
                   .property("CrtVitFactor", &Param::get<244, int32_t>)
                   .property("CrtAgiFactor", &Param::get<248, int32_t>)
                   .property("CrtIntFactor", &Param::get<252, int32_t>)
                   .property("CrtLvlFactor", &Param::get<256, int32_t>)
                   .property("BlkBase", &Param::get<260, int32_t>)
                   .property("BlkStrFactor", &Param::get<264, int32_t>)
                   .property("BlkVitFactor", &Param::get<268, int32_t>)
                   .property("BlkAgiFactor", &Param::get<272, int32_t>)
                   .property("BlkIntFactor", &Param::get<276, int32_t>)
                   .property("BlkLvlFactor", &Param::get<280, int32_t>)
                   .property("CstBase", &Param::get<284, int32_t>)
                   .property("CstStrFactor", &Param::get<288, int32_t>)
                   .property("CstVitFactor", &Param::get<292, int32_t>)
                   .property("CstAgiFactor", &Param::get<296, int32_t>)
                   .property("CstIntFactor", &Param::get<300, int32_t>)
                   .property("CstLvlFactor", &Param::get<304, int32_t>),
               class_<tarrow::LuaBufferFuncData>("LuaBufferFuncData")
                   .property("_nFunc", &BufferFunc::get<0, uint32_t>)
                   .property("_nValue", &BufferFunc::get<4, int32_t>),
               class_<tarrow::FriendCard>("FriendCard")
                   .property("nDBID", &Card::get<0, int32_t>)
                   .property("sName", &Card::text<4, 21>)
                   .property("cJob", &Card::get<26, uint8_t>)
                   .property("cLvl", &Card::get<27, uint8_t>)
                   .property("wMapID", &Card::get<28, uint16_t>),
               class_<tarrow::FriendInfo>("FriendInfo")
                   .property("bOnline", &Friend::get<232, bool>)
                   .property("friendCard", &friendCard),
               class_<tarrow::LuaBufferData>("LuaBufferData")
                   .property("_nIndex", &Buffer::get<0, uint8_t>, &Buffer::set<0, uint8_t>)
                   .property("_nID", &Buffer::get<1, int32_t>, &Buffer::set<1, int32_t>)
                   .property("_nTime", &Buffer::get<5, int32_t>, &Buffer::set<5, int32_t>),
               class_<tarrow::ISkillDB>("ISkillDB").def("getSkillInfo", &skillInfo),
               class_<tarrow::SkillData_Ver0>("SkillData_Ver0")
                   .property("_cPos", &Ver0::get<0, uint8_t>, &Ver0::set<0, uint8_t>)
                   .property("_cLevel", &Ver0::get<3, uint8_t>, &Ver0::set<3, uint8_t>)
                   .property("_wSkillID", &Ver0::get<1, uint16_t>, &Ver0::set<1, uint16_t>),
               class_<tarrow::SkillData, tarrow::SkillData_Ver0>("SkillData")
                   .property("_wEnchantSkillID", &Skill::get<4, uint16_t>, &Skill::set<4, uint16_t>)
                   .property("_wRate", &Skill::get<6, uint16_t>, &Skill::set<6, uint16_t>),
               class_<tarrow::SkillInfo>("SkillInfo")
                   .property("_wID", &Info::get<0, uint16_t>, &Info::set<0, uint16_t>)
                   .property("_cLevel", &Info::get<2, uint8_t>, &Info::set<2, uint8_t>)
                   .property("_wNeedTarget", &Info::get<49, uint16_t>, &Info::set<49, uint16_t>)
                   .property("_cType", &Info::get<24, uint8_t>, &Info::set<24, uint8_t>)
                   .property("_nSpeed", &Info::get<63, int32_t>, &Info::set<63, int32_t>)
                   .property("_wUseMP", &Info::get<59, uint16_t>, &Info::set<59, uint16_t>)
                   .property("_wUseRage", &Info::get<61, uint16_t>, &Info::set<61, uint16_t>)
                   .property("_nUseItem", &Info::get<55, int32_t>, &Info::set<55, int32_t>)
                   .property("_sName", &Info::text<3, 21>)
                   .def("GetSkillFunc1", &skillFunc1Signed)
                   .def("GetSkillFunc2", &skillFunc2Signed)
                   .def("GetSkillFunc3", &skillFunc3Signed)
                   .def("GetSkillFunc", &skillFunc)
                   .def("GetSkillValueX", &skillValueX)
                   .def("GetSkillValueY", &skillValueY)
                   .def("checkSkillProperty", &checkSkillProperty)
                   .def("checkNeedTargetType", &checkSkillTarget),
               def("SMWholeRunTime", &wholeRunTime),
               class_<tarrow::UnitExtData>("ExtData")
                   .def(constructor<>())
                   .property("_nHPMax", &Ext::get<14, int32_t>)
                   .property("_nMPMax", &Ext::get<18, int32_t>)
                   .property("_wStr", &Ext::get<1, int16_t>, &Ext::set<1, int16_t>)
                   .property("_wVit", &Ext::get<3, int16_t>, &Ext::set<3, int16_t>)
                   .property("_wAgi", &Ext::get<5, int16_t>, &Ext::set<5, int16_t>)
                   .property("_wInt", &Ext::get<7, int16_t>, &Ext::set<7, int16_t>),
               def("SetGCCollectTime", &setGCCollect))];
    // The kernel's id class once more, with the same members.
    vexel::kernel::registerMPIDLua(L);
}

}  // namespace game::lua
