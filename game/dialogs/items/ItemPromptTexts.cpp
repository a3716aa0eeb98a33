// The texts of item functions and use conditions that read the user's
// state: known skills and recipes, collected monster cards, quests, and
// whether the user meets a condition. The display rules of ItemTexts.h hold
// here too: every result is finished text of at most 255 bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "game/data/ItemTexts.h"
#include "game/data/MobLevelRes.h"
#include "game/data/StringRes.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/quests/DlgBook.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "kernel/runtime/Log.h"

using vexel::kernel::logError;

namespace {

using itemtexts::kTextBuffer;
using itemtexts::key;
using itemtexts::limit;

// Fetches a text that takes no values; texts with values to fill in go through key(). Callers
// append the pointer to a std::string or build one from it without a null test, so it has to point
// at a string.
const char* plain(const char* name) { return g_StringRes.GetString(name); }

// The 16-bit value at byte offset 0, 2 or 4 of the item's 7-byte extra
// block (extra values B, C and D).
uint16_t extra16(const tarrow::Item& item, int offset) {
    // Bytes 0 to 3 are extraB, 4 and 5 extraC, 6 extraD, in memory order. With extraB 0x00780005
    // and extraC 64, offset 0 gives 5, offset 2 gives 120 and offset 4 gives 64. Offset 5 is the
    // last that stays inside the block, since two bytes are read.
    uint8_t block[7];
    const uint32_t b = item.extraB;
    const uint16_t c = item.extraC;
    std::memcpy(block, &b, 4);
    std::memcpy(block + 4, &c, 2);
    block[6] = item.extraD;
    return static_cast<uint16_t>(block[offset] | (block[offset + 1] << 8));
}

// Picks one byte out of extraB alone, counted from the lowest: offset 2 of 0x00030145 is 3. The
// offset must stay within 0 to 3, as a shift by 32 or more is undefined.
uint8_t extraByte(const tarrow::Item& item, int offset) {
    const uint32_t b = item.extraB;
    return static_cast<uint8_t>(b >> (8 * offset));
}

// False means that no such skill and level was found; callers then leave `out` unread.
bool skillText(uint16_t id, uint8_t level, CDlgSkill::SkillText& out) {
    return CDlgSkill::GetInstance()->skillText(id, level, out);
}


// Title text, then the percent and absolute parts that are not 0.
std::string titled(const char* title, const char* percentKey, const char* absKey, int32_t x, int32_t y,
                   bool showY) {
    // The title stands even when both values are 0. With showY false, absKey is never looked up,
    // so it may be empty.
    std::string out = plain(title);
    // x counts in 255ths and is shown as a whole percent, rounded down: 255 gives 100, 128 gives
    // 50, and 1 or 2 give 0 although the part is still printed.
    if (x != 0) out += key("[ItemDB::getFuncString]", percentKey, {static_cast<uint32_t>(x) * 100u / 255u});
    if (showY && y != 0) out += key("[ItemDB::getFuncString]", absKey, {y});
    return out;
}

std::string skillBook(int32_t x, int32_t y) {
    // x is the skill id and y the level, cut to 16 and 8 bits for the lookup. A miss is logged and
    // gives an empty text, so the book then shows no function line.
    CDlgSkill::SkillText skill;
    if (!skillText(static_cast<uint16_t>(x), static_cast<uint8_t>(y), skill)) {
        logError("[ItemDB::getFuncString] 找不到该技能\r\n");
        return {};
    }
    std::string out = key("[ItemDB::getFuncString]", "STRING_BOOK_SKILL", {y, skill.name});
    // The learned note depends on the id together with the level, not on the id alone.
    if (CDlgSkill::GetInstance()->hasSkill(static_cast<uint16_t>(x), static_cast<uint8_t>(y)))
        out += plain("STRING_ALREADY_LEARN");
    return out;
}

std::string itemSkill(int32_t x, int32_t y, const tarrow::Item* item) {
    uint16_t id = 0;
    uint8_t level = 0;
    // A skill fixed by the function's own values wins. Only when x is 0 is the item's extra block
    // read: the id from the low half of extraB, the level from the byte above it, so 0x00030145
    // means skill 325 at level 3. Without an item, or with id 0 there, the text is empty.
    if (x != 0) {
        id = static_cast<uint16_t>(x);
        level = static_cast<uint8_t>(y);
    } else if (item != nullptr && extra16(*item, 0) != 0) {
        id = extra16(*item, 0);
        level = extraByte(*item, 2);
    } else {
        return {};
    }
    CDlgSkill::SkillText skill;
    // A miss is silent here, unlike in skillBook.
    if (!skillText(id, level, skill)) return {};
    std::string out = key("[ItemDB::getFuncString]", "STRING_ITEM_SKILL", {skill.name, skill.level});
    // Only the first of the three slots with kind 1 is printed; the break keeps a second one from
    // adding another bracket.
    for (int i = 0; i < 3; ++i) {
        if (skill.kind[i] != 1) continue;
        out += "(" + key("[ItemDB::getFuncString]", "STRING_PET_SKILL_LEVEL", {skill.value[i]}) + ")";
        break;
    }
    return out;
}

std::string mapName(int32_t id) { return g_LevelRes.getMapName(id); }

}  // namespace

namespace ItemDB {

// Turns one function code and its two values into text. An unknown code leaves `out` empty.
// `quality` and `flow` matter to code 1 only, `item` to codes 92 and 117 only, and `item` may be
// null.
void getFuncString(std::string& out, uint16_t code, int32_t x, int32_t y, const tarrow::Item* item, uint8_t quality,
                   int32_t flow) {
    out.clear();
    const char* caller = "[ItemDB::getFuncString]";
    // The unsigned copies serve the mask, the table index and the scaling below; a negative x
    // becomes a huge index and so fails the range check of code 43.
    const uint32_t ux = static_cast<uint32_t>(x);
    const uint32_t uy = static_cast<uint32_t>(y);
    switch (code) {
    case 1: {
        // Properties whose upper half is 0x2d get no text at all.
        if ((ux & 0xffff0000u) == 0x2d0000u) return;
        // The quality raises the value by 5 % a step. A record's value near
        // the 32-bit limit raised that way does not fit the 32-bit value the
        // property text takes: it is shown as the largest one that does.
        const double factor = quality * static_cast<double>(0.05f) + 1.0;
        // With quality 3 and y 200 this is 1.15 * 200, shown as 230. The constant is a float
        // slightly above 0.05, which keeps such products just above the whole number, so the
        // truncation below does not lose one.
        const double scaled = factor * uy;
        // The comparison has to come before the cast, because converting a double outside the
        // int32_t range is undefined.
        const int32_t value = scaled >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(scaled);
        getPropertyModifyString(out, ux, value, flow);
        return;
    }
    case 16:
        out = titled("STRING_ATK_P_TITLE", "STRING_ATK_P_PERCENT", "STRING_ATK_P_ABS", x, y, true);
        break;
    case 17:
        // y is not shown for this code; x still goes through the conversion from 255ths.
        out = titled("STRING_ATK_M_TITLE", "STRING_ATK_M_ABS", "", x, y, false);
        break;
    case 18:
        out = titled("STRING_CURE_TITLE", "STRING_CURE_PERCENT", "STRING_CURE_ABS", x, y, true);
        break;
    case 19:
        out = titled("STRING_ADDMP_TITLE", "STRING_ADDMP_PERCENT", "STRING_ADDMP_ABS", x, y, true);
        break;
    case 20:
        out = titled("STRING_ADDRAGE_TITLE", "STRING_ADDRAGE_PERCENT", "STRING_ADDRAGE_ABS", x, y, true);
        break;
    case 21:
    case 24: {
        // A buff without a name is shown with an empty one, as the null pointer must not reach the
        // text arguments.
        const char* buff = CDlgSkill::GetInstance()->buffName(static_cast<uint16_t>(x));
        out = key(caller, code == 21 ? "STRING_ADDBUFF" : "STRING_ADDBUFFSELF", {y, buff != nullptr ? buff : ""});
        break;
    }
    case 22:
        out = key(caller, "STRING_DISPEL", {x});
        break;
    case 23:
        out = key(caller, "STRING_REVIVE", {x});
        break;
    case 30:
        // The text takes y first and the race name of x second.
        out = key(caller, "STRING_TAME", {y, StringRes::getRaceString(ux)});
        break;
    case 31:
        out = key(caller, "STRING_PETGROW", {ItemID::getPropertyString(static_cast<uint16_t>(x)), y});
        break;
    case 32:
        out = key(caller, "STRING_PETHUNGER", {x});
        break;
    case 33:
        // Whole tenths only: 95 is shown as 9.
        out = key(caller, "STRING_PETFAITH", {x / 10});
        break;
    case 43: {
        static const char* const effects[] = {"GATHEREFFECT_TIME", "GATHEREFFECT_MP", "GATHEREFFECT_WEAROUT"};
        // y counts in 256ths, so 64 is shown as 25 and 128 as 50. An x beyond the table gives no
        // text.
        if (ux < 3) out = key(caller, effects[ux], {(uy * 100u) >> 8});
        break;
    }
    case 50:
        out = skillBook(x, y);
        break;
    case 51:
        // The only text is the learned note; a recipe not yet known leaves the result empty.
        if (CDlgProfession::GetInstance()->isRecipeLearned(static_cast<uint16_t>(x), static_cast<uint16_t>(y)))
            out = plain("STRING_ALREADY_LEARN");
        break;
    case 60: {
        std::string change;
        // The change is built apart so that the title can go in front. Unlike code 1, y goes in
        // without the quality raise and with a flow of 0.
        getPropertyModifyString(change, ux, y, 0);
        out = std::string(plain("STRING_ENCHANT")) + change;
        break;
    }
    case 65: {
        const MobInfo* mob = g_MobDB.getMobInfoByBook(static_cast<uint16_t>(x));
        if (mob == nullptr) break;
        // The name is a fixed-size field that may be filled to its last byte without a terminator,
        // so its length is bounded by the field.
        const std::string name(mob->base.Name, strnlen(mob->base.Name, sizeof mob->base.Name));
        // The book number starts at 0 and is shown from 1; the lookups before and after it use x
        // unchanged.
        out = key(caller, "STRING_ITEM_MOBCARD", {x + 1, name});
        if (CDlgMobBook::GetInstance()->hasMonster(static_cast<uint16_t>(x)))
            out += plain("STRING_ITEM_MOBCARD_EXISTED");
        break;
    }
    case 70:
        // Both values are shown in whole hundreds: 250 gives 2.
        out = key(caller, "STRING_REPAIR", {x / 100, y / 100});
        break;
    case 75:
        out = key(caller, "STRING_DOUBLE_EXP", {StringRes::Time2String(x)});
        break;
    case 76:
        out = key(caller, "STRING_DOUBLE_ITEM", {StringRes::Time2String(x)});
        break;
    case 77:
        out = plain("STRING_REVIVE_FORMER_PLACE");
        break;
    case 78:
        if (x != 0) out = plain("STRING_ADD_ALL_ACTION");
        // The comma appears only between two parts; with x and y both 0 the text stays empty.
        if (x != 0 && y != 0) out += ",";
        if (y != 0) out += plain("STRING_ADD_ALL_FACE");
        break;
    case 79:
        out = key(caller, "EXPAND_INV_ROOM", {x});
        break;
    case 80:
        out = plain("STRING_GOTO_MARKPLACE");
        break;
    case 81:
        // The map id is in y; x is not used.
        out = key(caller, "STRING_TELEPORT", {mapName(y)});
        break;
    case 82:
        // Integer division drops the remainder: 150000 is shown as 2.
        out = key(caller, "STRING_REFUSE_BATTLE", {y, x / 60000});
        break;
    case 85:
        out = key(caller, "STRING_HP_BUFFER", {x});
        break;
    case 86:
        out = key(caller, "STRING_MP_BUFFER", {x});
        break;
    case 87:
        out = key(caller, "EXPAND_BANK_ROOM", {x});
        break;
    case 92:
        out = itemSkill(x, y, item);
        break;
    case 95:
        out = key(caller, "EXPAND_SKILL_ROOM", {x});
        break;
    case 96:
    case 97:
    case 98:
        out = key(caller, "EXTRA_PERCENT", {x});
        break;
    case 117:
        // The destination belongs to the single item, not to its record: the map id is at offset
        // 0, the two numbers after it at offsets 2 and 4. Map id 0 gives no text.
        if (item != nullptr && extra16(*item, 0) != 0)
            out = key(caller, "TELEPORT_POINT_HINT", {mapName(extra16(*item, 0)), extra16(*item, 2), extra16(*item, 4)});
        break;
    default:
        break;
    }
    // Codes that leave the switch by break are cut to the size limit here; code 1 returns earlier
    // and does not pass this point.
    limit(out);
}

}  // namespace ItemDB

// Builds the condition's text first and then, if markUnmet is set, wraps it in prefix and suffix
// when the user fails the condition. Unknown kinds leave `out` empty.
void ItemPrompts::getConditionString(std::string& out, uint8_t kind, uint32_t value, bool markUnmet,
                                     const char* suffix, const char* prefix) {
    out.clear();
    const char* caller = "[ItemDBClient::getConditionString]";
    // The value packs the skill id in its upper 16 bits and the level in its lowest 8: 0x00C80003
    // is skill 200 at level 3. A record of level 0 uses the text without a level, and a miss is
    // logged and shown under the placeholder name.
    auto skill = [&](const char* withLevel, const char* without) -> std::string {
        CDlgSkill::SkillText record;
        if (!skillText(static_cast<uint16_t>(value >> 16), static_cast<uint8_t>(value), record)) {
            logError("[ItemDB::getConditionString] skill not find! id:%d, level:%d \r\n", int(value >> 16),
                     int(value & 0xffff));
            return plain("NAME_NULL");
        }
        if (record.level != 0) return key(caller, withLevel, {record.name, record.level});
        return key(caller, without, {record.name});
    };
    // The name is looked up with the low 16 bits of the value only; a quest without a name gets
    // the placeholder.
    auto questName = [&]() -> std::string {
        const char* name = CQuestManage::GetInstance()->taskNameText(static_cast<uint16_t>(value));
        return name != nullptr ? name : plain("NAME_NULL");
    };
    std::string text;
    switch (kind) {
    case 1: text = key(caller, "STRING_CONDITION_LEVEL", {value}); break;
    case 2: text = key(caller, "STRING_CONDITION_JOB", {StringRes::getJobString(value)}); break;
    case 3: text = key(caller, "STRING_CONDITION_SEX", {StringRes::getSexString(value)}); break;
    case 4: text = key(caller, "STRING_CONDITION_RACE", {StringRes::getRaceString(value)}); break;
    // The item id is in the upper half and the number in the lower: 0x03E90005 means item 1001 and
    // 5.
    case 5: text = key(caller, "STRING_CONDITION_ITEM", {value & 0xffff, db_.getItemInfo(value >> 16)->sName}); break;
    case 6: text = skill("STRING_CONDITION_SKILL_AND_LV", "STRING_CONDITION_SKILL"); break;
    case 7:
        text = key(caller, "STRING_CONDITION_PROFESSION",
                   {StringRes::getProfessionName(static_cast<uint16_t>(value >> 16)), value & 0xffff});
        break;
    case 8:
        // Packed differently from kind 7: the profession is in bits 23 to 30 and the number in the
        // low 23 bits, so 0x01000064 means profession 2 and 100.
        text = key(caller, "STRING_CONDITION_RECIPE",
                   {StringRes::getProfessionName(static_cast<uint16_t>((value >> 23) & 0xff)), value & 0x7fffff});
        break;
    case 9: break;
    case 10:
        // The text is written only while the quest is not completed; kind 11 does the same for a
        // quest not in the log.
        if (!CQuestManage::GetInstance()->isQuestCompleted(value))
            text = key(caller, "STRING_CONDITION_QUEST_COMPLETE", {questName()});
        break;
    case 11:
        if (!CQuestManage::GetInstance()->isQuestInLog(value))
            text = key(caller, "STRING_CONDITION_QUEST_HAVE", {questName()});
        break;
    case 12: text = key(caller, "STRING_CONDITION_TARGET_TYPE", {StringRes::getItemKindName(value)}); break;
    case 14: text = key(caller, "STRING_CONDITION_STR", {value}); break;
    case 15: text = key(caller, "STRING_CONDITION_VIT", {value}); break;
    case 16: text = key(caller, "STRING_CONDITION_INT", {value}); break;
    case 17: text = key(caller, "STRING_CONDITION_AGI", {value}); break;
    case 18: text = key(caller, "STRING_CONDITION_TARGET_LEVEL", {value}); break;
    case 19: text = key(caller, "STRING_CONDITION_TARGET_JOB", {StringRes::getPetJobString(value)}); break;
    case 20: text = key(caller, "STRING_CONDITION_TARGET_RACE", {StringRes::getRaceString(value)}); break;
    case 21: text = skill("STRING_CONDITION_TARGET_SKILL_AND_LV", "STRING_CONDITION_TARGET_SKILL"); break;
    case 22: text = key(caller, "STRING_NEED_TARGET_STR", {value}); break;
    case 23: text = key(caller, "STRING_NEED_TARGET_VIT", {value}); break;
    case 24: text = key(caller, "STRING_NEED_TARGET_INT", {value}); break;
    case 25: text = key(caller, "STRING_NEED_TARGET_AGI", {value}); break;
    case 30: {
        std::string result;
        // A double holds any 32-bit value exactly, so nothing is lost in the call. Any outcome
        // other than a text ends here with `out` empty, before the condition is tested.
        if (itemtexts::callFuncDoExe("ItemDBClient::getConditionString", {4.0, static_cast<double>(value)}, result) !=
            itemtexts::DoExe::Text)
            return;
        text = result;
        break;
    }
    case 31: text = key(caller, "STRING_CONDITION_INV_EMPTY", {value}); break;
    default:
        return;
    }
    // The limit is applied before prefix and suffix are added, so a long text cannot cost the
    // closing suffix.
    limit(text);
    // Without marking, the text goes out plain and testCondition is not asked.
    if (!markUnmet) {
        out = text;
        return;
    }
    if (CDlgItem::GetInstance()->testCondition(kind, value, false, 0, 1, 0, nullptr, nullptr)) {
        out = text;
        return;
    }
    // Reached only for an unmet condition. Either end may be null and then adds nothing.
    out = std::string(prefix != nullptr ? prefix : "") + text + (suffix != nullptr ? suffix : "");
}
