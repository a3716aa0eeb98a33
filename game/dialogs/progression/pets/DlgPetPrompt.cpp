// The tool tips that describe a pet in other dialogs: the mail, composite
// box, stall and trade dialogs, the scripts' getPetPrompt and the battle
// command bar. Each line is a key of the string table used as a format.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "engine/gui/popups/Prompt.h"
#include "game/app/GameTables.h"
#include "game/data/HintFormat.h"
#include "game/data/ItemDB.h"
#include "game/data/PlayerData.h"
#include "game/data/MobLevelRes.h"
#include "game/data/StringRes.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"

using vexel::engine::GUIPrompt;
using vexel::kernel::logError;

namespace {

// Used for a price above the player's money, and also when there is no item table to ask for a
// colour.
constexpr uint32_t kRed = 0xff0000ffu;
constexpr uint32_t kPriceColourId = 21;

// One line of a key's text formatted with the values; a pattern that does
// not take them adds nothing.
void addLine(GUIPrompt& prompt, const char* key, std::initializer_list<game::FormatArg> args) {
    std::string out;
    // The span only views the caller's initializer list, so it must not be kept beyond this call.
    // A failed format is logged and the tool tip goes on with its next line.
    if (game::formatChecked(g_StringRes.GetString(key), std::span<const game::FormatArg>(args.begin(), args.size()),
                            GUIPrompt::kNarrowBuffer, out) != game::FormatResult::Ok) {
        logError("[CDlgPet] the text of %s does not take its values\r\n", key);
        return;
    }
    prompt.addLine(out.c_str());
}

// A number of the scripts' table (0 for anything else).
int32_t tableValue(const luabind::object& table, const char* key) {
    // Indexing a script object can raise an error, so the read runs inside the guard. Lua numbers
    // are doubles and the cast cuts toward zero: 12.9 gives 12.
    return vexel::kernel::guardedLuaCall("CDlgPet::createPetPrompt", 0, [&](lua_State*) -> int32_t {
        luabind::object value = table[key];
        return luabind::type(value) == LUA_TNUMBER ? static_cast<int32_t>(luabind::object_cast<double>(value)) : 0;
    });
}

// Validity is tested first, because an object that was never set has no Lua state to ask for a
// type.
bool isTable(const luabind::object& value) { return value.is_valid() && luabind::type(value) == LUA_TTABLE; }

// Returned as 64 bits so that a full 32-bit unsigned price compares correctly. The player record
// is preferred, and the item dialog's gold serves when there is none.
int64_t playerMoney() {
    if (const tarrow::PlayerData* record = CDlgEquip::ownPlayerData()) return record->dwGold.get();
    return CDlgItem::GetInstance()->getGold();
}

// Asks IsCreated first, so this does not bring up the skill dialog; the script calculation is then
// handed null.
tarrow::ISkillDB* skillTable() {
    return CDlgSkill::IsCreated() ? static_cast<tarrow::ISkillDB*>(CDlgSkill::GetInstance()) : nullptr;
}

// The first line: "PET_SHOW_NAME" with the monster's and the pet's names,
// or the monster's name alone for a pet without a name.
void addNameLine(GUIPrompt& prompt, const tarrow::PetData& record) {
    const std::string mobName = g_MobDB.getMobInfo(uint32_t(record._nMobID.get())).base.Name;
    // A name that fills its whole array may have no terminating zero, so the length is bounded by
    // the field.
    const std::string name(record.name, strnlen(record.name, sizeof record.name));
    if (name.empty())
        prompt.addLine(mobName.c_str());
    else
        addLine(prompt, "PET_SHOW_NAME", {game::FormatArg(mobName), game::FormatArg(name)});
}

// The skill lines; false at the first skill without a record.
bool addSkillLines(GUIPrompt& prompt, const tarrow::PetData& record) {
    CDlgSkill* skills = CDlgSkill::GetInstance();
    for (int32_t n = 0; n < CDlgPet::kSkillPlaces; ++n) {
        const uint16_t id = record.skillIds[n].get();
        // An empty place is skipped and does not end the loop, so skills after a gap are still
        // listed.
        if (id == 0) continue;
        const uint8_t level = record.skillLevels[n];
        // Tested before the lookup below. The false result makes both callers report failure,
        // while lines already added remain.
        if (!skills->tables().hasSkillRecord(id, level)) {
            logError("找不到技能%d, 等级%d!", int32_t(id), int32_t(level));
            return false;
        }
        const std::string name = skills->GetSkillBaseInfo(id, level)._sName;
        addLine(prompt, "PET_SHOW_SKILL", {game::FormatArg(name), game::FormatArg(int32_t(level))});
    }
    return true;
}

}  // namespace

std::string CDlgPet::formatPrice(uint32_t price) {
    const std::string digits = std::to_string(price);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three. 1234567 has 7 digits, so
        // commas come before i = 1 (6 left) and i = 4 (3 left), giving 1,234,567. The i > 0 test
        // keeps 123456 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

void CDlgPet::promptScriptValues(const tarrow::PetData& record, int32_t mode, int32_t out[4]) {
    static const char* const kKeys[4] = {"_nStarLevel", "_nStaRate", "_nEvolution", "_nFuse"};
    // Mode 0 reads the own slot named by the record's _cPos, and only if that slot is occupied.
    // Mode 1 asks for the other player's pet at that position. Other modes give zeros.
    for (int32_t k = 0; k < 4; ++k) {
        if (mode == 0)
            out[k] = occupied(record._cPos) ? getPetDataExtInLuaValue(kKeys[k], record._cPos) : 0;
        else if (mode == 1)
            out[k] = getTargetPetDataExtInLua(kKeys[k], record._cPos);
        else
            out[k] = 0;
    }
    // The stamina rate is kept to 16 bits, so 384 stays 384 while -1 becomes 65535.
    out[1] = uint16_t(out[1]);
}

// Lines are added as the values become known and are not taken back on failure. A null record or
// monster id 0 returns before the first line.
bool CDlgPet::createPetPrompt(const tarrow::PetData* record, GUIPrompt& prompt, uint32_t price, int32_t mode) {
    if (record == nullptr || record->_nMobID.get() == 0) return false;
    addNameLine(prompt, *record);
    int32_t script[4];
    promptScriptValues(*record, mode, script);
    addLine(prompt, "PET_SHOW_LEVEL", {game::FormatArg(int32_t(record->_cLevel))});
    // The script calculation gets this copy, not the caller's record. Current HP and MP are still
    // printed from the record, their maxima from the returned table.
    tarrow::PetData copy = *record;
    const luabind::object table = luaCalPetDataExt(&copy, skillTable(), mode);
    if (!isTable(table)) {
        logError("[CDlgPet::createPetPrompt] 找不到脚本中返回的对象！obj is NULL");
        return false;
    }
    const tarrow::MobBaseInfo& mob = g_MobDB.getMobInfo(uint32_t(record->_nMobID.get())).base;
    // Attributes are cut to 16 bits; HP and MP maxima go through tableValue directly and keep
    // their full width.
    auto attr = [&](const char* key) { return int32_t(uint16_t(tableValue(table, key))); };
    addLine(prompt, "PET_SHOW_RACE", {game::FormatArg(StringRes::getRaceString(mob.Race))});
    addLine(prompt, "PET_SHOW_HP", {game::FormatArg(record->_nHP.get()), game::FormatArg(tableValue(table, "_nHPMax"))});
    addLine(prompt, "PET_SHOW_MP", {game::FormatArg(record->_nMP.get()), game::FormatArg(tableValue(table, "_nMPMax"))});
    addLine(prompt, "PET_SHOW_STARLEVEL", {game::FormatArg(script[0])});
    // Rates are fixed point with 256 as one, so 384 prints as 1.5. The divisor must stay a double,
    // or the fraction would be lost.
    addLine(prompt, "PET_SHOW_STR", {game::FormatArg(attr("_wStr")), game::FormatArg(record->_wStrRate.get() / 256.0)});
    addLine(prompt, "PET_SHOW_VIT", {game::FormatArg(attr("_wVit")), game::FormatArg(record->_wVitRate.get() / 256.0)});
    // Unlike the other four, this rate comes from the script values fetched above, not from the
    // record.
    addLine(prompt, "PET_SHOW_STA", {game::FormatArg(attr("_wSta")), game::FormatArg(script[1] / 256.0)});
    addLine(prompt, "PET_SHOW_AGI", {game::FormatArg(attr("_wAgi")), game::FormatArg(record->_wAgiRate.get() / 256.0)});
    addLine(prompt, "PET_SHOW_INT", {game::FormatArg(attr("_wInt")), game::FormatArg(record->_wIntRate.get() / 256.0)});
    addLine(prompt, "PET_SHOW_POINT", {game::FormatArg(int32_t(record->_wAddPoint.get()))});
    addLine(prompt, "PET_SHOW_REBIRTH", {game::FormatArg(int32_t(record->_nRebirth))});
    addLine(prompt, "PET_SHOW_EVOLUTION", {game::FormatArg(script[2])});
    addLine(prompt, "PET_SHOW_FUSE", {game::FormatArg(script[3])});
    const uint32_t kind = uint32_t(record->_nMobID.get());
    // The kind is passed as both partners, so the line depends on the pairing of this kind with
    // itself.
    if (!g_MobDB.getPetCompound(kind, kind)) prompt.addLine(g_StringRes.GetString("PET_SHOW_CANNOTCOMPOUND"));
    // Stopping here also leaves out the skill space and price lines.
    if (!addSkillLines(prompt, *record)) return false;
    addLine(prompt, "PET_SHOW_SKILL_SPACE_NUM", {game::FormatArg(int32_t(record->_cSkillMax))});
    if (price > 0) {
        // Only a price strictly above the money turns red: 500 with 500 gold keeps the normal
        // colour. The colour is set just before the price line, after the other lines were added.
        const uint32_t colour =
            int64_t(price) > playerMoney() ? kRed : (g_ItemDB != nullptr ? g_ItemDB->getItemColor(kPriceColourId) : kRed);
        prompt.setColor(colour);
        addLine(prompt, "STRING_SALEPET_PRICE", {game::FormatArg(formatPrice(price))});
    }
    return true;
}

bool CDlgPet::createStallPetPrompt(const tarrow::PetStallInfo* record, GUIPrompt& prompt, int32_t mode) {
    if (record == nullptr) return false;
    // The stall's pet as a record of its own for the time of the prompt.
    auto temporary = std::make_unique<tarrow::PetData>();
    // This copies the leading sizeof(PetData) bytes, so PetStallInfo must begin with the same
    // layout as PetData and be at least as large. Changing either struct means checking the other.
    std::memcpy(static_cast<void*>(temporary.get()), static_cast<const void*>(record), sizeof(tarrow::PetData));
    // The price is read from the stall record, since the temporary holds only the pet part.
    return createPetPrompt(temporary.get(), prompt, record->_nPrice.get(), mode);
}

// Here the table is calculated before the first line, so a script failure leaves the prompt as it
// was. Mode 0 is fixed.
bool CDlgPet::createPetBattlePrompt(const tarrow::PetData* record, GUIPrompt& prompt) {
    if (record == nullptr || record->_nMobID.get() == 0) return false;
    tarrow::PetData copy = *record;
    const luabind::object table = luaCalPetDataExt(&copy, skillTable(), 0);
    if (!isTable(table)) {
        logError("找不到脚本中返回的对象！obj is NULL");
        return false;
    }
    auto value = [&](const char* key) { return game::FormatArg(tableValue(table, key)); };
    // For the values shown as 16-bit numbers; the lambda above keeps the full width for HP, MP,
    // attack and defence.
    auto value16 = [&](const char* key) { return game::FormatArg(int32_t(uint16_t(tableValue(table, key)))); };
    addNameLine(prompt, *record);
    addLine(prompt, "PET_SHOW_LEVEL", {game::FormatArg(int32_t(record->_cLevel))});
    addLine(prompt, "PET_SHOW_HP", {game::FormatArg(record->_nHP.get()), value("_nHPMax")});
    addLine(prompt, "PET_SHOW_MP", {game::FormatArg(record->_nMP.get()), value("_nMPMax")});
    // Faith is stored in tenths of the shown number, and the integer division drops the rest: 755
    // shows 75.
    addLine(prompt, "PET_SHOW_FAITH", {game::FormatArg(int32_t(record->_wFaith.get()) / 10)});
    addLine(prompt, "PET_SHOW_ATK", {value("_nAtk")});
    addLine(prompt, "PET_SHOW_DEF", {value("_nDef")});
    addLine(prompt, "PET_SHOW_SKILLATK", {value("_nMAtk")});
    addLine(prompt, "PET_SHOW_SKILLDEF", {value("_nMDef")});
    addLine(prompt, "PET_SHOW_VEL", {value16("_wVel")});
    addLine(prompt, "PET_SHOW_HIT", {value16("_wHit")});
    addLine(prompt, "PET_SHOW_DODGE", {value16("_wDodge")});
    return addSkillLines(prompt, *record);
}
