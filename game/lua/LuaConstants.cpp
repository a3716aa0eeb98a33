/*
 * Publishes fixed pairs of names and numbers to a Lua state, some as plain globals and some as
 * fields of global tables. The data sits in constant arrays; the register functions pass each
 * array with its length to setGlobals, makeTables or makeConstantTable, which end in
 * setGlobalNumber or setTableNumber, where a number actually enters Lua. No state is kept between
 * calls, so registering again assigns the numbers again and replaces the tables with fresh ones.
 * The last part does not touch Lua: from a list of function type ids npcFunctionLabels builds its
 * records once, and findNpcFunctionLabel searches the same list.
 */
#include "game/lua/LuaConstants.h"

#include <iterator>

#include "kernel/luahost/LuaManager.h"

namespace game::lua {
namespace {

// One row of a table list: the global's name and the array that fills it. The row owns nothing, it
// points at constant arrays that live as long as the program, and count must be the length of that
// same array, which is why the lists below take it from std::size.
struct NamedTable {
    const char* name;
    const NamedNumber* fields;
    size_t count;
};

// ---- the shared constants, in registration order -------------------------------------------

const NamedNumber kGlobalsFirst[] = {
    {"MAX_MONEY_ONBODY", 10000000}, {"MAX_MONEY_INBANK", 20000000}, {"ROLE_GUILDEXP_MAX", 99999999},
    {"ROLE_GUILDRP_MAX", 1000000000}, {"ROLE_REPUTATION_MIN", -65536}, {"ROLE_REPUTATION_MAX", 65536},
    {"MAX_BATTLE_ROLE", 30}, {"MAX_RAGE", 3000}, {"FUNC_ITEM_USER_BATTLECHAR_MOB", 0},
    {"FUNC_ITEM_USER_BATTLECHAR_PLAYER", 1}, {"FUNC_ITEM_USER_BATTLECHAR_PET", 2},
    {"FUNC_ITEM_USE_TARGET_SELF", 0}, {"FUNC_ITEM_USE_TARGET_PLAYER", 1}, {"FUNC_ITEM_USE_TARGET_NPC", 2},
    {"FUNC_ITEM_USE_TARGET_ITEM", 3}, {"FUNC_ITEM_USE_TARGET_EQUIP", 4}, {"FUNC_ITEM_USE_TARGET_PET", 5},
    {"FUNC_ITEM_USE_TARGET_MONSTER", 6}, {"FUNC_ITEM_USE_TARGET_PET_OTHER", 7}, {"FUNC_ITEM_USE_TARGET_SKILL", 8},
    {"SKILLPROPERTY_PASSIVE", 1}, {"SKILLPROPERTY_UNIQUE", 2}, {"SKILLPROPERTY_PRIOR_FUNC1", 4},
    {"SKILLPROPERTY_AURA1", 16}, {"SKILLPROPERTY_AURA2", 32}, {"SKILLPROPERTY_WEAPON", 64},
    {"SKILLPROPERTY_RANGE", 128}, {"SKILLPROPERTY_PRIOR_FUNC2", 256}, {"SKILLPROPERTY_PRIOR_FUNC3", 512},
    {"SKILLPROPERTY_NO_NORMAL", 1024}, {"SKILLPROPERTY_AUTO_REPEAT", 2048}, {"SKILLPROPERTY_PRIOR", 772},
    {"TARGETTYPE_DEAD", 1}, {"TARGETTYPE_SELFONLY", 64}, {"TARGETTYPE_CANNOT_RESETTARGET", 512},
    {"TARGETTYPE_ALLY", 16}, {"TARGETTYPE_NONESELF", 128}, {"TRADE_MODEL_CONSUME", 11},
    {"SKILLTYPE_ATTACK_MELEE", 3}, {"SKILLTYPE_ATTACK_RANGE", 4}, {"SKILLTYPE_DEBUFF", 2}, {"MAX_ROLEPET_NUM", 20},
    {"SKILLFUNC_COUNT", 3}, {"TITLEFUNC_COUNT", 3}, {"FUNC_NONE", 0}, {"ITEM_CONDITION_COUNT", 3},
    {"ITEM_FUNC_COUNT", 8}, {"EQUIP_HOLE_COUNT", 4}, {"PRO_BASE_COUNT", 4}, {"MAX_PETSKILL_NUM", 10},
    {"TEAMMEMBER_COUNT", 5},
};
// The values run from 0 to 36 without a gap, but each is written out, so moving a row changes
// nothing while changing a number changes the contract. Scripts reach a field with its full name,
// as in VIPTYPE.VIPTYPE_MP.
const NamedNumber kViptype[] = {
    {"VIPTYPE_HP", 0}, {"VIPTYPE_MP", 1}, {"VIPTYPE_DOUBLEEXP_A", 2}, {"VIPTYPE_DOUBLEEXP_B", 3},
    {"VIPTYPE_DOUBLEEXP_C", 4}, {"VIPTYPE_DOUBLEITEM_A", 5}, {"VIPTYPE_DOUBLEITEM_B", 6},
    {"VIPTYPE_DOUBLEITEM_C", 7}, {"VIPTYPE_PK", 8}, {"VIPTYPE_EXTRA_INV_ROOM", 9}, {"VIPTYPE_EXTRA_BANK_ROOM", 10},
    {"VIPTYPE_EXTRA_PET_ROOM", 11}, {"VIPTYPE_EXTRA_SKILL_ROOM", 12}, {"VIPTYPE_PET_HP_MP_BUFFER", 13},
    {"VIPTYPE_NOT_TO_DIE", 14}, {"VIPTYPE_EXTRA_PET_EXP_A", 15}, {"VIPTYPE_EXTRA_PET_EXP_B", 16},
    {"VIPTYPE_EXTRA_PET_EXP_C", 17}, {"VIPTYPE_MEET_ENEMY_RATE", 18}, {"VIPTYPE_FISHING_EFFICIENCY", 19},
    {"VIPTYPE_HERBALISM_EFFICIENCY", 20}, {"VIPTYPE_MINING_EFFICIENCY", 21}, {"VIPTYPE_COOKING_EFFICIENCY", 22},
    {"VIPTYPE_BLACKSMITHING_EFFICIENCY", 23}, {"VIPTYPE_TAILORING_EFFICIENCY", 24},
    {"VIPTYPE_EXTRA_EQUIP_EFFECT", 25}, {"VIPTYPE_EXTRA_POINT", 26}, {"VIPTYPE_TELEPORT_POINT", 27},
    {"VIPTYPE_EXTRA_STRENGTH", 28}, {"VIPTYPE_EXTRA_VITALITY", 29}, {"VIPTYPE_EXTRA_AGILITY", 30},
    {"VIPTYPE_EXTRA_INTELLECT", 31}, {"VIPTYPE_EXTRA_HP_LIMIT", 32}, {"VIPTYPE_EXTRA_MP_LIMIT", 33},
    {"VIPTYPE_EXTRA_CRITICAL_HIT_RATE", 34}, {"VIPTYPE_EXTRA_VELOCITY", 35}, {"VIPTYPE_MP_GATHER", 36},
};
// The races are single bits, 1 to 32, so several can be joined in one mask: human with machine is
// 1 + 8 = 9. RACE_COUNT is the number of bits, six, and not a further bit or the highest value.
const NamedNumber kRace[] = {
    {"RACE_HUMAN", 1}, {"RACE_ANIMAL", 2}, {"RACE_VEGETAL", 4}, {"RACE_MACHINE", 8}, {"RACE_ELEMENT", 16},
    {"RACE_SPECIAL", 32}, {"RACE_COUNT", 6},
};
// EQUIP_WEAPON is a plain number and not a shift for the ITEMTYPE flags: 1 << 7 is 128, which is
// ITEM_NECKLACE there, while ITEM_WEAPON is 512.
const NamedNumber kEquiptype[] = {
    {"EQUIP_WEAPON", 7}, {"EQUIP_COUNT", 12},
};
// The rows are not sorted by value and the codes have gaps, such as 156 to 158. Compare the
// numbers, not the row positions, before giving a new name a code.
const NamedNumber kItemfunc[] = {
    {"FUNC_QUALITY", 61}, {"FUNC_HOLE", 62}, {"FUNC_EMBED_GEM", 63}, {"FUNC_EXTRA_UPGRADE_LUCK", 96},
    {"FUNC_EXTRA_MAKE_HOLE_LUCK", 97}, {"FUNC_EXTRA_EMBED_LUCK", 98}, {"FUNC_SAFE_UPGRADE", 101},
    {"FUNC_SAFE_MAKING_HOLE", 107}, {"FUNC_SAFE_EMBEDDING", 108}, {"FUNC_VIP_BREAK_GUARD", 132},
    {"FUNC_EQUIP_DATAEXT", 1}, {"FUNC_USE_ATK_P", 16}, {"FUNC_USE_ATK_M", 17}, {"FUNC_USE_CURE", 18},
    {"FUNC_USE_ADDMP", 19}, {"FUNC_USE_ADDRAGE", 20}, {"FUNC_USE_ADDBUFF", 21}, {"FUNC_USE_DISPEL", 22},
    {"FUNC_USE_REVIVE", 23}, {"FUNC_USE_ADDBUFFSELF", 24}, {"FUNC_USE_SKILL", 25}, {"FUNC_USE_ATK_P_CURHP", 26},
    {"FUNC_USE_ATK_P_ANTIDEFEND", 27}, {"FUNC_USE_SUMMONMOB", 28}, {"FUNC_USE_ATK", 29}, {"FUNC_USE_TAME", 30},
    {"FUNC_EXECUTE_LUA", 100}, {"FUNC_EXECUTE_LUA_SKILL", 137}, {"FUNC_BATTLE_DEAD", 150},
    {"FUNC_BATTLE_DODGE", 151}, {"FUNC_BATTLE_BLOCK", 152}, {"FUNC_BATTLE_MIRROR", 153},
    {"FUNC_BATTLE_CRTATK", 154}, {"FUNC_BATTLE_COATK", 155}, {"FUNC_BATTLE_CRTATK_M", 159},
    {"FUNC_BATTLE_ATK_PROTECTOR", 160}, {"FUNC_BATTLE_ATKM_PROTECTOR", 161},
};
// The values combine two choices: the low bit tells percent from absolute, and the next bit tells
// decrease from increase. A percent decrease is therefore 2 + 1 = 3.
const NamedNumber kFuncaffectmode[] = {
    {"FUNCAFFECTMODE_INC_ABS", 0}, {"FUNCAFFECTMODE_INC_PERCENT", 1}, {"FUNCAFFECTMODE_DEC_ABS", 2},
    {"FUNCAFFECTMODE_DEC_PERCENT", 3},
};
// The four attribute conditions do not follow the order of PLAYER_PROPERTY. Taking 14 from
// CONDITION_INT gives 2, which is PRO_AGI there, so one numbering cannot be turned into the other
// by subtraction.
const NamedNumber kCondition[] = {
    {"CONDITION_STR", 14}, {"CONDITION_VIT", 15}, {"CONDITION_INT", 16}, {"CONDITION_AGI", 17},
    {"CONDITION_LEVEL", 1}, {"CONDITION_JOB", 2}, {"CONDITION_SEX", 3},
};
// PRO_RAGE and PRO_RACE stand in the list twice with equal values. The later row is the one that
// lasts, so a change to either number has to be made in both rows. The PRO_DB_ names also break
// the order of the base ones: STR, VIT and AGI lie 16 above their base values, but PRO_INT is 3
// and PRO_DB_INT 20, PRO_STA is 4 and PRO_DB_STA 19.
const NamedNumber kPlayerProperty[] = {
    {"PRO_STR", 0}, {"PRO_VIT", 1}, {"PRO_AGI", 2}, {"PRO_INT", 3}, {"PRO_STA", 4}, {"PRO_ATK", 5}, {"PRO_DEF", 6},
    {"PRO_MATK", 7}, {"PRO_MDEF", 8}, {"PRO_VEL", 9}, {"PRO_HIT", 10}, {"PRO_DODGE", 11}, {"PRO_CSTRIKE", 12},
    {"PRO_CRTATK", 13}, {"PRO_BLOCK", 14}, {"PRO_POINT", 15}, {"PRO_DB_STR", 16}, {"PRO_DB_VIT", 17},
    {"PRO_DB_AGI", 18}, {"PRO_DB_STA", 19}, {"PRO_DB_INT", 20}, {"PRO_LVL", 21}, {"PRO_EXP", 22}, {"PRO_HP", 23},
    {"PRO_MP", 24}, {"PRO_HPMAX", 25}, {"PRO_MPMAX", 26}, {"PRO_ATKTYPE", 27}, {"PRO_DEFTYPE", 28},
    {"PRO_COATK", 29}, {"PRO_LUCK", 30}, {"PRO_RAGE", 31}, {"PRO_RACE", 32}, {"PRO_FULL", 33}, {"PRO_FAITH", 34},
    {"PRO_EX_DMG_P", 35}, {"PRO_EX_DMG_M", 36}, {"PRO_EX_CURE", 37}, {"PRO_SF_DMG_P", 38}, {"PRO_SF_DMG_M", 39},
    {"PRO_SF_CURE", 40}, {"PRO_TITLE", 41}, {"PRO_JOB", 42}, {"PRO_REBIRTH", 43}, {"PRO_L3_DMG_P", 44},
    {"PRO_WEAPONTYPE", 45}, {"PRO_MOVESPEED", 46}, {"PRO_REGENHP", 63}, {"PRO_REGENMP", 64}, {"PRO_REGENRAGE", 65},
    {"PRO_RAGE", 31}, {"PRO_RACE", 32},
};
// BUFFTYPE_COUNT is one past the last kind, 7, so a kind added at the end has to move it as well.
const NamedNumber kBufftype[] = {
    {"BUFFTYPE_SELF", 0}, {"BUFFTYPE_OFFENCE", 1}, {"BUFFTYPE_DEFENCE", 2}, {"BUFFTYPE_DEBUFF", 3},
    {"BUFFTYPE_CONTROL", 4}, {"BUFFTYPE_AURA1", 5}, {"BUFFTYPE_AURA2", 6}, {"BUFFTYPE_DMG", 7},
    {"BUFFTYPE_COUNT", 8},
};
// SKILLCOMMON_COUNT includes the zero entry SKILLCOMMON_NONE: the values 0 to 10 make 11.
const NamedNumber kSkillcommon[] = {
    {"SKILLCOMMON_NONE", 0}, {"SKILLCOMMON_MELEE", 1}, {"SKILLCOMMON_RANGE", 2}, {"SKILLCOMMON_DEFENCE", 3},
    {"SKILLCOMMON_PROTECT", 4}, {"SKILLCOMMON_SUMMONPET", 5}, {"SKILLCOMMON_CALLBACKPET", 6},
    {"SKILLCOMMON_ESCAPE", 7}, {"SKILLCOMMON_ITEM", 8}, {"SKILLCOMMON_TAMEPET", 9}, {"SKILLCOMMON_AUTOREVIVE", 10},
    {"SKILLCOMMON_COUNT", 11},
};
const NamedNumber kMobtalkcondition[] = {
    {"MOBTALKCONDITION_ATKSTART", 0}, {"MOBTALKCONDITION_ATKESC", 1}, {"MOBTALKCONDITION_ATKCO", 2},
    {"MOBTALKCONDITION_ATKCRT", 3}, {"MOBTALKCONDITION_ATKTARGETDEAD", 4}, {"MOBTALKCONDITION_DEFSTART", 5},
    {"MOBTALKCONDITION_DEFHP25", 6}, {"MOBTALKCONDITION_DEFCOUNTER", 7},
};
// Three of these names, SKILLTYPE_DEBUFF, SKILLTYPE_ATTACK_MELEE and SKILLTYPE_ATTACK_RANGE, are
// also plain globals in kGlobalsFirst with the same values. The global and the field are separate
// in Lua, so changing one leaves the other as it was.
const NamedNumber kSkilltype[] = {
    {"SKILLTYPE_BUFF", 0}, {"SKILLTYPE_CURE", 1}, {"SKILLTYPE_DEBUFF", 2}, {"SKILLTYPE_ATTACK_MELEE", 3},
    {"SKILLTYPE_ATTACK_RANGE", 4}, {"SKILLTYPE_SUMMON", 5}, {"SKILLTYPE_REVIVE", 6},
};
// BUFFFUNC_TYPECOUNT is one past the last function, 21, while BUFFFUNC_COUNT is 3 and does not
// follow the length of that list. MOBTYPE_VIP lies far from the other monster kinds, so the kinds
// are no dense range to index by. The digits in a SKILLRANGE name are not its value:
// SKILLRANGE_TARGET4 is 2 and SKILLRANGE_TARGET8 is 4.
const NamedNumber kGlobalsSecond[] = {
    {"BUFFFUNC_NONE", 0}, {"BUFFFUNC_DATAEXT", 1}, {"BUFFFUNC_DODGE_ZERO", 2}, {"BUFFFUNC_SKILL_FREE", 3},
    {"BUFFFUNC_PROTECT", 4}, {"BUFFFUNC_CRAZY", 5}, {"BUFFFUNC_SLEEP", 6}, {"BUFFFUNC_CURE", 7},
    {"BUFFFUNC_DMG", 8}, {"BUFFFUNC_ADDMP", 9}, {"BUFFFUNC_INVINCIBLE", 10}, {"BUFFFUNC_MIRROR_P", 11},
    {"BUFFFUNC_MIRROR_M", 12}, {"BUFFFUNC_TAUNT", 13}, {"BUFFFUNC_MULTI_ATTACK", 14}, {"BUFFFUNC_LIFELEECH", 15},
    {"BUFFFUNC_MANALEECH", 16}, {"BUFFFUNC_ESCAPE_FAIL", 17}, {"BUFFFUNC_STUN", 18}, {"BUFFFUNC_IMMUNIT_P", 19},
    {"BUFFFUNC_IMMUNIT_M", 20}, {"BUFFFUNC_DEFEND", 21}, {"BUFFFUNC_TYPECOUNT", 22}, {"BUFFFUNC_COUNT", 3},
    {"MOBTYPE_NORMAL", 1}, {"MOBTYPE_BABY", 2}, {"MOBTYPE_RARE", 3}, {"MOBTYPE_CAPTAIN", 4}, {"MOBTYPE_ELITE", 5},
    {"MOBTYPE_BOSS", 6}, {"MOBTYPE_VIP", 255}, {"SKILLRANGE_TARGET0", 0}, {"SKILLRANGE_TARGET_ALL", 1},
    {"SKILLRANGE_TARGET4", 2}, {"SKILLRANGE_TARGET6", 3}, {"SKILLRANGE_TARGET8", 4},
    {"SKILLRANGE_TARGET_RAND1", 5}, {"SKILLRANGE_TARGET_RAND2", 6}, {"SKILLRANGE_TARGET_RAND3", 7},
    {"SKILLRANGE_TARGET_RAND4", 8}, {"SKILLRANGE_TARGET_RAND5", 9}, {"SKILLRANGE_TARGET_COLUMN", 10},
    {"SKILLRANGE_TARGET_ROW", 11}, {"SKILLRANGE_TARGET_ROW1", 12}, {"SKILLRANGE_ALL", 13},
};
// The GATHER names have codes from 101 and the MANUFACTURE names codes from 201. Neither group is
// sorted or without gaps.
const NamedNumber kProfessionType[] = {
    {"GATHER_SKILL_MINE", 101}, {"GATHER_SKILL_HERB", 104}, {"GATHER_SKILL_FISH", 107}, {"GATHER_SKILL_WOOD", 102},
    {"GATHER_SKILL_HUNT", 106}, {"MANUFACTURE_SKILL_WEAPON", 201}, {"MANUFACTURE_SKILL_ARMOR", 204},
    {"MANUFACTURE_SKILL_CONSUME", 210}, {"MANUFACTURE_SKILL_ORNAMENT", 209}, {"MANUFACTURE_SKILL_TOY", 207},
    {"MANUFACTURE_SKILL_SILK", 206}, {"MANUFACTURE_SKILL_ELECTRICITY", 208}, {"MANUFACTURE_SKILL_DISENCHANT", 212},
};
// These become plain globals, not fields of a table. The number 15 has no name here, so the values
// cannot be worked out by counting rows: LUA_MSG_M2C_PLAYER is 14 and the next row is 16.
const NamedNumber kLuaMsg[] = {
    {"LUA_MSG_C2A", 1}, {"LUA_MSG_C2M", 2}, {"LUA_MSG_A2C_PLAYER", 3}, {"LUA_MSG_A2C_TEAM", 4},
    {"LUA_MSG_A2C_BATTLE", 5}, {"LUA_MSG_A2C_BATTLE_ATTACK", 6}, {"LUA_MSG_A2C_BATTLE_DEFEND", 7},
    {"LUA_MSG_A2C_BROADCAST", 8}, {"LUA_MSG_A2C_BROADCAST_ALL", 9}, {"LUA_MSG_A2C_BROADCAST_MAP", 10},
    {"LUA_MSG_A2M", 11}, {"LUA_MSG_A2C_BROADCAST_GUILD", 12}, {"LUA_MSG_A2C_BROADCAST_GUILD_ALL", 13},
    {"LUA_MSG_M2C_PLAYER", 14}, {"LUA_MSG_M2A", 16}, {"LUA_MSG_M2A_ALL", 17},
};
// The two FUNC_CLICK names carry on the numbering of the FUNC_ACTION names at 15 and 16, so a new
// action must not take those values.
const NamedNumber kFuncAction[] = {
    {"FUNC_ACTION_ITEM", 1}, {"FUNC_ACTION_ITEM_BATTLE", 2}, {"FUNC_ACTION_ITEM_CONDITION_C", 3},
    {"FUNC_ACTION_ITEM_CONDITION_LOG", 4}, {"FUNC_ACTION_ITEM_CONDITION_S", 5}, {"FUNC_ACTION_A2C_DO_LUA", 6},
    {"FUNC_ACTION_BATTLE_BONUS", 7}, {"FUNC_ACTION_CLIENT_DO_LUA", 8}, {"FUNC_ACTION_ITEM_ADD_PROMPT_C", 9},
    {"FUNC_ACTION_SKILL", 10}, {"FUNC_ACTION_SKILL_BATTLE", 11}, {"FUNC_ACTION_SKILL_CONDITION_C", 12},
    {"FUNC_ACTION_SKILL_CONDITION_LOG", 13}, {"FUNC_ACTION_SKILL_CONDITION_S", 14}, {"FUNC_CLICK_ITEM", 15},
    {"FUNC_CLICK_SKILL", 16},
};
// The tables registerSharedConstants creates, in this order. An array above reaches Lua as a table
// only through a row here or a call of its own, as PROFESSION_TYPE has.
const NamedTable kSharedTables[] = {
    {"VIPTYPE", kViptype, std::size(kViptype)},
    {"RACE", kRace, std::size(kRace)},
    {"EQUIPTYPE", kEquiptype, std::size(kEquiptype)},
    {"ITEMFUNC", kItemfunc, std::size(kItemfunc)},
    {"FUNCAFFECTMODE", kFuncaffectmode, std::size(kFuncaffectmode)},
    {"CONDITION", kCondition, std::size(kCondition)},
    {"PLAYER_PROPERTY", kPlayerProperty, std::size(kPlayerProperty)},
    {"BUFFTYPE", kBufftype, std::size(kBufftype)},
    {"SKILLCOMMON", kSkillcommon, std::size(kSkillcommon)},
    {"MOBTALKCONDITION", kMobtalkcondition, std::size(kMobtalkcondition)},
    {"SKILLTYPE", kSkilltype, std::size(kSkilltype)},
};

// ---- the game's enumeration tables and constants -------------------------------------------

const NamedNumber kGameGlobals[] = {
    {"FUNC_CONDITION_ALL", 0}, {"FUNC_CONDITION_USER", 1}, {"FUNC_CONDITION_TARGET", 2}, {"CHARTYPE_PLAYER", 0},
    {"CHARTYPE_USER", 1}, {"CHARTYPE_PET", 2}, {"CHARTYPE_NPC", 3}, {"MOVESPEED_STANDARD", 768},
};
// ERROR_TARGET_OFFLINE shares this numbering in spite of its prefix, so 9 is taken. The values 6
// and 10 have no name here.
const NamedNumber kChattype[] = {
    {"CHAT_CUR_MAP", 12}, {"CHAT_TEAM", 3}, {"CHAT_GUILD", 4}, {"CHAT_GM_BROADCAST", 11}, {"CHAT_GAMEMANAGER", 7},
    {"CHAT_HELP", 13}, {"CHAT_SYSTEM", 8}, {"CHAT_NORMAL", 0}, {"CHAT_PLAYER", 1}, {"CHAT_PLAYER_FEEDBACK", 2},
    {"CHAT_PUBLIC", 5}, {"ERROR_TARGET_OFFLINE", 9},
};
const NamedNumber kNmsgtype[] = {
    {"GML2C_PLAYER_LOGIN_GUARD_PWD", 935}, {"GMC2L_GUARD_PWD_RESULT", 936}, {"GML2C_WRONG_GUARD_PWD", 937},
};
// Two ranges share the table: the CLIENTEVENT names hold 0 to 9 and the CUSTOMEVENT names start at
// 16. Field names are matched letter for letter, so CUSTOMEVENT_BATTLE_ROUND_BIGIN must keep its
// spelling or scripts that use it read nil.
const NamedNumber kClientCustomEvent[] = {
    {"CLIENTEVENT_1ST_TIME_ENTERGAME", 0}, {"CLIENTEVENT_QUEST", 1}, {"CLIENTEVENT_LEVELUP", 2},
    {"CLIENTEVENT_LEARNSKILL", 3}, {"CLIENTEVENT_PROFESSION", 4}, {"CLIENTEVENT_ADD_MOBCARD", 5},
    {"CLIENTEVENT_ADD_TITLE", 6}, {"CLIENTEVENT_LEAVE_GAME", 7}, {"CLIENTEVENT_FRIEND_LIST", 8},
    {"CLIENTEVENT_ENTER_GAME", 9}, {"CUSTOMEVENT_USERMOVE", 16}, {"CUSTOMEVENT_ADD_ITEM", 17},
    {"CUSTOMEVENT_STALL", 18}, {"CUSTOMEVENT_CANCEL_STALL", 19}, {"CUSTOMEVENT_ENTER_BATTLEFIELD", 20},
    {"CUSTOMEVENT_LEAVE_BATTLEFIELD", 21}, {"CUSTOMEVENT_USERSTOPMOVE", 22}, {"CUSTOMEVENT_SET_CLICKMOVING", 23},
    {"CUSTOMEVENT_WINDOW_RESIZE", 24}, {"CUSTOMEVENT_FRIEND_DELETE", 25}, {"CUSTOMEVENT_PLAYER_INVISIBLE", 26},
    {"CUSTOMEVENT_PLAYER_VISIBLE", 27}, {"CUSTOMEVENT_PLAYER_GUILD_DATA", 28}, {"CUSTOMEVENT_NPC_APPEAR", 29},
    {"CUSTOMEVENT_UPDATE_SPEEDBAR", 30}, {"CUSTOMEVENT_TELEPORT_OK", 31}, {"CUSTOMEVENT_SHOW_MSGBOX", 32},
    {"CUSTOMEVENT_ADD_PET", 33}, {"CUSTOMEVENT_DEL_PET", 34}, {"CUSTOMEVENT_BATTLE_ROUND_BIGIN", 35},
    {"CUSTOMEVENT_BATTLE_ROUND_END", 36}, {"CUSTOMEVENT_BATTLE_ROUND_PLAYBACK", 37},
    {"CUSTOMEVENT_FRIEND_ADD", 38},
};
// The events start at 1, so 0 stands for none of them.
const NamedNumber kGuievent[] = {
    {"GUIEVENT_MOUSEON", 1}, {"GUIEVENT_MOUSELEAVE", 2}, {"GUIEVENT_MOUSECLICK", 3},
    {"GUIEVENT_MOUSERIGHTCLICK", 4}, {"GUIEVENT_MOUSEDOUBLECLICK", 5}, {"GUIEVENT_MOUSEDRAG", 6},
    {"GUIEVENT_MOUSEDRAG_BEGIN", 7}, {"GUIEVENT_MOUSEDRAG_END", 8}, {"GUIEVENT_HYPERTEXT", 9},
    {"GUIEVENT_MOUSERIGHTDOWN", 10}, {"GUIEVENT_MOUSELEFTDOWN", 11}, {"GUIEVENT_DESTROYDATA", 12},
    {"GUIEVENT_WINDOWZCHANGE", 13}, {"GUIEVENT_SCROLL", 14}, {"GUIEVENT_SELECTCHANGE", 15},
};
// The spelling of MODE_EQUIP_QULITY is the key itself; under any other spelling a script gets nil.
const NamedNumber kCompositeMode[] = {
    {"MODE_EQUIP_QULITY", 0}, {"MODE_EQUIP_HOLE", 1}, {"MODE_EQUIP_GEM", 2},
};
// The fields carry another prefix than their table, so a script writes
// MOUSECONTROLTYPE.MOUSEOPERATIONTYPE_MOUSEON. The similarly named MOUSEOPERATION is a table of
// its own with other numbers.
const NamedNumber kMousecontroltype[] = {
    {"MOUSEOPERATIONTYPE_MOUSEON", 0}, {"MOUSEOPERATIONTYPE_MOUSECLICK", 1},
};
const NamedNumber kMousestatustype[] = {
    {"MOUSESTATUSTYPE_MOUSECLICK_PLAYER", 0}, {"MOUSESTATUSTYPE_MOUSECLICK_USER", 1},
    {"MOUSESTATUSTYPE_MOUSECLICK_PET", 2}, {"MOUSESTATUSTYPE_MOUSECLICK_NPC", 3},
    {"MOUSESTATUSTYPE_MOUSECLICK_DLGITEM", 4}, {"MOUSESTATUSTYPE_MOUSECLICK_DLGPET", 5},
    {"MOUSESTATUSTYPE_MOUSECLICK_DLGEQUIP", 6}, {"MOUSESTATUSTYPE_MOUSECLICK_DLGSKILL", 7},
    {"MOUSESTATUSTYPE_MOUSECLICK_DLGPORTRAITUSER", 8}, {"MOUSESTATUSTYPE_MOUSECLICK_DLGPORTRAITPET", 9},
    {"MOUSESTATUSTYPE_MOUSECLICK_BATTLEPLAYER", 10}, {"MOUSESTATUSTYPE_MOUSECLICK_BATTLEPET", 11},
    {"MOUSESTATUSTYPE_MOUSECLICK_BATTLEMONSTER", 12}, {"MOUSESTATUSTYPE_MOUSEON_CHAR", 13},
};
// These are not the CHARTYPE globals: a player is 1 here but CHARTYPE_PLAYER is 0, although a pet
// is 2 in both.
const NamedNumber kBattlechar[] = {
    {"BATTLECHAR_MOB", 0}, {"BATTLECHAR_PLAYER", 1}, {"BATTLECHAR_PET", 2},
};
// Each item type is a bit of its own, from 1 to 2048, so a mask can name several: helm with body
// is 1 + 4 = 5. A further type would need the next power of two, 4096.
const NamedNumber kItemtype[] = {
    {"ITEM_HELM", 1}, {"ITEM_MASK", 2}, {"ITEM_BODY", 4}, {"ITEM_HAND", 8}, {"ITEM_FOOT", 16}, {"ITEM_LEG", 32},
    {"ITEM_BACK", 64}, {"ITEM_NECKLACE", 128}, {"ITEM_RING", 256}, {"ITEM_WEAPON", 512}, {"ITEM_OFFHAND", 1024},
    {"ITEM_RIDE", 2048},
};
// MOUSEOPERATION_COUNT is one past the last operation, 21, and has to grow with the list.
const NamedNumber kMouseoperation[] = {
    {"MOUSEOPERATION_NONE", 0}, {"MOUSEOPERATION_REQUEST2JOINTEAM", 1}, {"MOUSEOPERATION_REQUESTTRADEPLAYER", 2},
    {"MOUSEOPERATION_TRADEPLAYER", 3}, {"MOUSEOPERATION_GUILDINVITE", 4}, {"MOUSEOPERATION_PK", 5},
    {"MOUSEOPERATION_USERADDFRIEND", 6}, {"MOUSEOPERATION_USERADDTEACHER", 7}, {"MOUSEOPERATION_GIVE", 8},
    {"MOUSEOPERATION_GIVEPET", 9}, {"MOUSEOPERATION_TEACHSKILL", 10}, {"MOUSEOPERATION_USESKILL", 11},
    {"MOUSEOPERATION_FIX", 12}, {"MOUSEOPERATION_ENCHANT", 13}, {"MOUSEOPERATION_FIX_USE_ITEM", 14},
    {"MOUSEOPERATION_USE_ITEM", 15}, {"MOUSEOPERATION_DUEL", 16}, {"MOUSEOPERATION_USE_ITEM_IN_BATTLE", 17},
    {"MOUSEOPERATION_BATTLE_AUDIENCE", 18}, {"MOUSEOPERATION_OPEN_STALL", 19}, {"MOUSEOPERATION_DUELVERBAL", 20},
    {"MOUSEOPERATION_PKVERBAL", 21}, {"MOUSEOPERATION_COUNT", 22},
};
const NamedNumber kCursortype[] = {
    {"CURSORTYPE_COUNT", 35},
};
// Not a row of kGameTables: registerBattleTypeConstants creates this table together with the two
// battle size globals.
const NamedNumber kBattletype[] = {
    {"BATTLETYPE_PVE", 0}, {"BATTLETYPE_QUEST", 1}, {"BATTLETYPE_PVP", 2}, {"BATTLETYPE_GUILDWAR", 3},
    {"BATTLETYPE_DUEL", 4}, {"BATTLETYPE_NPC", 5}, {"BATTLETYPE_GM", 6}, {"BATTLETYPE_LUA", 7},
    {"BATTLETYPE_DUELVERBAL", 8}, {"BATTLETYPE_PVPVERBAL", 9},
};

// The tables registerGameEnumerations creates, in this order. BATTLETYPE, MOUSEOPERATION and
// CURSORTYPE are left out because other register functions create them.
const NamedTable kGameTables[] = {
    {"CHATTYPE", kChattype, std::size(kChattype)},
    {"NMSGTYPE", kNmsgtype, std::size(kNmsgtype)},
    {"CLIENT_CUSTOM_EVENT", kClientCustomEvent, std::size(kClientCustomEvent)},
    {"GUIEVENT", kGuievent, std::size(kGuievent)},
    {"COMPOSITE_MODE", kCompositeMode, std::size(kCompositeMode)},
    {"MOUSECONTROLTYPE", kMousecontroltype, std::size(kMousecontroltype)},
    {"MOUSESTATUSTYPE", kMousestatustype, std::size(kMousestatustype)},
    {"BATTLECHAR", kBattlechar, std::size(kBattlechar)},
    {"ITEMTYPE", kItemtype, std::size(kItemtype)},
};

// The second number is half of the first and is written out rather than computed, so the two must
// change together. MAX_BATTLE_ROLE in kGlobalsFirst is a third place that holds 30.
const NamedNumber kBattleGlobals[] = {{"BATTLE_MAX_BATTLE_ROLE", 30}, {"BATTLE_MAX_BATTLE_ROLE_HALF", 15}};

// Assigns from first to last, so of two rows with the same name the later value stays.
void setGlobals(lua_State* L, const NamedNumber* values, size_t count) {
    for (size_t i = 0; i < count; ++i) setGlobalNumber(L, values[i].name, values[i].value);
}

// Each row gives a new table, so a global that already held one is replaced and not merged.
void makeTables(lua_State* L, const NamedTable* tables, size_t count) {
    for (size_t i = 0; i < count; ++i) makeConstantTable(L, tables[i].name, tables[i].fields, tables[i].count);
}

}  // namespace

// Pushing takes one stack slot and lua_setfield pops it again, which is how the stack comes out
// level.
void setGlobalNumber(lua_State* L, const char* name, double value) {
    lua_pushnumber(L, value);
    lua_setfield(L, LUA_GLOBALSINDEX, name);
}

void setTableNumber(lua_State* L, int tableIndex, const char* name, double value) {
    // A relative index counts from the top, and the push below would make it point one slot too
    // high, so it is first turned into an absolute one. With five values on the stack, -1 becomes
    // 5 - 1 + 1 = 5. Pseudo-indices such as LUA_GLOBALSINDEX lie at or below LUA_REGISTRYINDEX and
    // are left alone, since they do not depend on the top.
    if (tableIndex < 0 && tableIndex > LUA_REGISTRYINDEX) tableIndex = lua_gettop(L) + tableIndex + 1;
    lua_pushnumber(L, value);
    lua_setfield(L, tableIndex, name);
}

// Works with one table on the stack above the saved top. A script that kept a reference to the
// earlier table of this name goes on seeing that one, because the global is given a new table.
// With a count of 0 the global becomes an empty table.
void makeConstantTable(lua_State* L, const char* name, const NamedNumber* fields, size_t count) {
    const int top = lua_gettop(L);
    lua_newtable(L);
    lua_setfield(L, LUA_GLOBALSINDEX, name);
    // Filled through the global just stored, as the scripts will read it.
    lua_getfield(L, LUA_GLOBALSINDEX, name);
    // The index -1 stays right through the whole loop because setTableNumber leaves the stack
    // level after each field.
    for (size_t i = 0; i < count; ++i) setTableNumber(L, -1, fields[i].name, fields[i].value);
    // Drops the table from the stack; the global keeps it alive.
    lua_settop(L, top);
}

// Plain globals and tables share one namespace in Lua, so a table name must not also appear as a
// number in either list of globals: whichever is registered later would take its place.
void registerSharedConstants(lua_State* L) {
    // This list holds the SKILLPROPERTY bits, where SKILLPROPERTY_PRIOR is no bit of its own but
    // the three PRIOR_FUNC bits joined: 4 + 256 + 512 = 772. A change to one of those bits has to
    // reach the sum as well.
    setGlobals(L, kGlobalsFirst, std::size(kGlobalsFirst));
    makeTables(L, kSharedTables, std::size(kSharedTables));
    setGlobals(L, kGlobalsSecond, std::size(kGlobalsSecond));
    makeConstantTable(L, "PROFESSION_TYPE", kProfessionType, std::size(kProfessionType));
}

void registerLuaMsgConstants(lua_State* L) { setGlobals(L, kLuaMsg, std::size(kLuaMsg)); }

void registerFuncActionConstants(lua_State* L) { setGlobals(L, kFuncAction, std::size(kFuncAction)); }

void registerBattleTypeConstants(lua_State* L) {
    makeConstantTable(L, "BATTLETYPE", kBattletype, std::size(kBattletype));
    setGlobals(L, kBattleGlobals, std::size(kBattleGlobals));
}

// CURSORTYPE receives a single field, the count; the cursor kinds themselves get no names in Lua.
void registerMouseCursorTables(lua_State* L) {
    makeConstantTable(L, "MOUSEOPERATION", kMouseoperation, std::size(kMouseoperation));
    makeConstantTable(L, "CURSORTYPE", kCursortype, std::size(kCursortype));
}

void registerGameEnumerations(lua_State* L) {
    makeTables(L, kGameTables, std::size(kGameTables));
    setGlobals(L, kGameGlobals, std::size(kGameGlobals));
}

namespace {

// The function type ids in the table's order.
constexpr int32_t kNpcFunctionIds[kNpcFunctionLabels] = {
    0,   1,   12,  13,  14,  15,  2,   3,  8,  23, 24, 101, 102, 103, 104, 105,
    106, 107, 201, 204, 210, 16,  17,  18, 19, 20, 21, 22,  4,   211, 212, 213,
};

}  // namespace

// The captions themselves are given by no table the client reads: every
// label stays empty until one does.
const std::array<NpcFunctionLabel, kNpcFunctionLabels>& npcFunctionLabels() {
    // A local static, so the language runs the lambda once, on the first call, even if several
    // threads arrive together. The reference handed out stays valid until the statics are
    // destroyed at program exit.
    static const std::array<NpcFunctionLabel, kNpcFunctionLabels> table = [] {
        std::array<NpcFunctionLabel, kNpcFunctionLabels> out;
        // Record i takes id i of the list, so an index from findNpcFunctionLabel fits this array.
        // Only the id is set; the other members keep their defaults.
        for (size_t i = 0; i < kNpcFunctionLabels; ++i) out[i].id = kNpcFunctionIds[i];
        return out;
    }();
    return table;
}

// Searches the ids from the front, since they are not sorted: id 12 gives 2 and id 4 gives 28.
// Index 0 is also the true place of id 0, so the result alone does not tell an unknown id from id
// 0; compare the id of the record where that matters.
int32_t findNpcFunctionLabel(int32_t id) {
    for (size_t i = 0; i < kNpcFunctionLabels; ++i)
        if (kNpcFunctionIds[i] == id) return static_cast<int32_t>(i);
    return 0;
}

}  // namespace game::lua
