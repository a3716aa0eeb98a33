// The use conditions of items: one routine evaluates one condition kind for
// the player or the battle pet, on an optional target, in a phase of the use.
#include <cstdint>
#include <string>

#include "game/app/GameTables.h"
#include "game/battle/Battle.h"
#include "game/app/Hints.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/ItemDB.h"
#include "game/data/ManufactureRecipe.h"
#include "game/data/MobLevelRes.h"
#include "game/data/StringRes.h"
#include "game/hud/ActionBarInfo.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/quests/DlgBook.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "kernel/runtime/Log.h"

using tarrow::Item;
using vexel::kernel::logError;

namespace {

// A user kind other than these two fails the conditions that read the user's values or skills,
// while kinds that never look at the user, such as 28 and 31, still run.
constexpr uint8_t kUserPlayer = 1;
constexpr uint8_t kUserPet = 2;
// The function code that kind 8 looks for among an item's functions to find the recipe the item
// teaches.
constexpr uint16_t kFuncLearnRecipe = 51;

// Kinds tested when an item is taken into use (phase 1); the others are
// tested when the use is sent (phase 2).
bool userPhaseKind(uint8_t kind) { return (kind >= 1 && kind <= 17) || kind == 28 || kind == 29 || kind == 31; }

// No current battle counts as not in battle, so callers need no null check of their own.
bool inBattle() {
    CBattle* battle = CBattle::current();
    return battle != nullptr && battle->isInBattle();
}

// Some kinds pack two numbers into one condition value: the id in the high half, a level or count
// in the low half. For example 0x03E80005 gives id 1000 and count 5.
uint16_t high16(uint32_t value) { return uint16_t(value >> 16); }
uint16_t low16(uint32_t value) { return uint16_t(value & 0xFFFF); }

// The values the numeric kinds compare, of the player, a pet or a target.
struct Values {
    // Levels and attributes are 64-bit signed, so a negative one compares correctly with the
    // unsigned 32-bit condition value widened to the same type.
    int64_t level = 0;
    // Job, race and sex are tested as bit masks with &, so a field left at 0 matches no mask.
    uint32_t job = 0;
    uint32_t race = 0;
    uint32_t sex = 0;
    int64_t str = 0, vit = 0, intel = 0, agi = 0;
};

// The order STR, VIT, INT, AGI is shared with attributeOf and the test and hint tables below.
// Change them together, or a condition compares one attribute and names another.
const char* const kAttributeKeys[4] = {"_wStr", "_wVit", "_wInt", "_wAgi"};

// The player: the property record, and the user's script data.
bool playerValues(Values& out, const char* test) {
    CClientCharUser* user = worldUser();
    if (user == nullptr) {
        logError("[CDlgItem::%s]: pchar is null! \r\n", test);
        return false;
    }
    const tarrow::PlayerData* data = CDlgEquip::GetInstance()->getPlayerData();
    // The level is read as a signed 16-bit number: a stored 0xFFFF becomes -1 and fails even a
    // minimum of 0.
    out.level = int16_t(data->Level);
    out.sex = data->cSex;
    out.job = data->cJob;
    // Race and the four attributes come from the character's script data, not from the property
    // record that gives level, sex and job.
    out.race = uint32_t(user->getDataExtValue("_cRaceID"));
    out.str = user->getDataExtValue(kAttributeKeys[0]);
    out.vit = user->getDataExtValue(kAttributeKeys[1]);
    out.intel = user->getDataExtValue(kAttributeKeys[2]);
    out.agi = user->getDataExtValue(kAttributeKeys[3]);
    return true;
}

// A pet of the pet dialog: its record's level, its monster's job and race,
// and its script data.
bool petValues(int32_t index, Values& out) {
    CDlgPet* pets = CDlgPet::GetInstance();
    int32_t level = 0;
    uint32_t mob = 0;
    // The index is checked first, so a negative one never reaches the pet dialog. When the lookup
    // fails, level and mob are not used.
    if (index < 0 || !pets->getPetLevelAndKind(index, level, mob)) return false;
    // Job and race belong to the monster kind, while level and attributes belong to the individual
    // pet. Sex is not filled in and stays 0.
    const tarrow::MobBaseInfo& info = g_MobDB.getMobInfo(mob).base;
    out.level = level;
    out.job = uint32_t(info.Job);
    out.race = info.Race;
    int64_t* attributes[4] = {&out.str, &out.vit, &out.intel, &out.agi};
    for (int i = 0; i < 4; ++i)
        *attributes[i] = pets->getDataExtValue(kAttributeKeys[i], index);
    return true;
}

// The callers that read the pet's values or skills take a negative index and 127 alike as no
// battle pet.
int32_t battlePet() { return CDlgPet::GetInstance()->getBattleIndex(); }

// The user's values; false (logged) when the user is missing.
bool userValues(uint8_t userKind, Values& out, const char* test) {
    // Every kind but the player is treated as the battle pet here, which is why testCondition
    // checks the user kind before it calls.
    if (userKind == kUserPlayer) return playerValues(out, test);
    const int32_t pet = battlePet();
    if (pet < 0 || pet == 127 || !petValues(pet, out)) {
        logError("[CDlgItem::%s]: Battle pet not find! \r\n", test);
        return false;
    }
    return true;
}

bool userKnowsSkill(uint8_t userKind, uint16_t skill, uint32_t level) {
    // The packed level has 16 bits but the skill lookups take a byte. Without this check a
    // required level of 260 would be cut to 4 and pass too easily.
    if (level > 255) return false;
    if (userKind == kUserPlayer) {
        return CDlgSkill::GetInstance()->hasSkill(skill, uint8_t(level));
    }
    const int32_t pet = battlePet();
    if (pet < 0 || pet == 127) return false;
    return CDlgPet::GetInstance()->isPetSkillLearned(pet, skill, uint8_t(level));
}

// Conditions are also tested silently: with show false the result is the same and only the message
// is dropped.
void hint(bool show, const char* key) {
    if (show) game::ShowHint(key);
}

// Indexed by kind - 14, for the user's attribute kinds 14 to 17.
const char* const kUserAttributeTests[4] = {"testCondition_STR", "testCondition_VIT", "testCondition_INT",
                                            "testCondition_AGI"};
const char* const kUserAttributeHints[4] = {"STRING_NEED_STR", "STRING_NEED_VIT", "STRING_NEED_INT",
                                            "STRING_NEED_AGI"};
// Indexed by kind - 18, as is the hint table below: level, job, race, skill, then the four
// attributes.
const char* const kTargetTests[8] = {"testCondition_Target_LV",  "testCondition_Target_JOB",
                                     "testCondition_Target_RACE", "testCondition_Target_SKILL",
                                     "testCondition_Target_STR", "testCondition_Target_VIT",
                                     "testCondition_Target_INT", "testCondition_Target_AGI"};
const char* const kTargetHints[8] = {"STRING_NEED_TARGET_LVL", "STRING_NEED_TARGET_JOB", "STRING_NEED_TARGET_RACE",
                                     "STRING_NEED_TARGET_SKILL", "STRING_NEED_TARGET_STR", "STRING_NEED_TARGET_VIT",
                                     "STRING_NEED_TARGET_INT", "STRING_NEED_TARGET_AGI"};

// Any index other than 0, 1 or 2 gives agility, so callers must keep to 0..3.
int64_t attributeOf(const Values& v, int i) { return i == 0 ? v.str : i == 1 ? v.vit : i == 2 ? v.intel : v.agi; }

// Kinds 18 to 25: the target's values.
bool testTarget(uint8_t kind, uint32_t value, bool show, uint8_t targetKind, const CDlgItem::UseTarget* target) {
    // Kind 23, for example, gives 5: the VIT entry of both target tables.
    const int which = kind - 18;
    const char* test = kTargetTests[which];
    if (target == nullptr) {
        logError("[CDlgItem::%s]: pTarget is NULL! \r\n", test);
        return false;
    }
    Values v;
    switch (targetKind) {
        case 0:
            // A skill is looked up, not compared as a value, so kind 21 is settled here and never
            // reaches the comparison at the end.
            if (kind == 21) {
                if (!userKnowsSkill(kUserPlayer, high16(value), low16(value))) {
                    hint(show, kTargetHints[which]);
                    return false;
                }
                return true;
            }
            if (!playerValues(v, test)) return false;
            break;
        case 1:
            // For another character only the level is read, so the job, race, skill and attribute
            // kinds fail without a hint.
            if (kind != 18) return false;
            if (!inBattle()) {
                logError("[CDlgItem::%s]: Use item to other player only on battling! \r\n", test);
                return false;
            }
            if (target->character == nullptr) {
                logError("[CDlgItem::%s]: pTarget is NULL! \r\n", test);
                return false;
            }
            v.level = target->character->Level();
            break;
        case 5:
            if (kind == 21) {
                // The range check must come before the cast to a byte, or a level above 255 would
                // wrap to a small one.
                if (low16(value) > 255 ||
                    !CDlgPet::GetInstance()->isPetSkillLearned(target->petIndex, high16(value),
                                                               uint8_t(low16(value)))) {
                    hint(show, kTargetHints[which]);
                    return false;
                }
                return true;
            }
            if (!petValues(target->petIndex, v)) {
                logError("[CDlgItem::%s]: pTarget is NULL! \r\n", test);
                return false;
            }
            break;
        // Nothing is compared for this target kind: the condition is logged and passes.
        case 7:
            logError("[CDlgItem::%s]: pTarget is others pet! test in SA \r\n", test);
            return true;
        default:
            return false;
    }
    // Only kinds 18, 19, 20 and 22 to 25 get here, so the default case handles attributes alone
    // and kind - 22 stays within 0..3.
    bool ok = false;
    switch (kind) {
        case 18: ok = v.level >= int64_t(value); break;
        case 19: ok = (v.job & value) != 0; break;
        case 20: ok = (v.race & value) != 0; break;
        default: ok = attributeOf(v, kind - 22) >= int64_t(value); break;
    }
    if (!ok) hint(show, kTargetHints[which]);
    return ok;
}

}  // namespace

bool CDlgItem::testCondition_Sex(uint32_t mask, bool show, uint8_t userKind) {
    // A pet fails here without a hint, before any values are read.
    if (userKind != kUserPlayer) return false;
    Values v;
    if (!playerValues(v, "testCondition_Sex")) return false;
    // One common bit is enough: sex 2 passes the masks 2 and 3 but not 1.
    if ((v.sex & mask) != 0) return true;
    hint(show, "STRING_NEED_SEX");
    return false;
}

bool CDlgItem::testCondition(uint8_t kind, uint32_t value, bool show, uint8_t phase, uint8_t userKind,
                             uint8_t targetKind, const UseTarget* target, const ItemInfoClient* item) {
    if (kind == 0 || kind > 31) return true;
    // A kind that belongs to the other phase passes untested, so a caller can run an item's whole
    // condition list in both phases. A level condition (kind 1) is judged in phase 1 and returns
    // true at once in phase 2; kind 18 does the reverse. Kind 30 runs in every phase and hands the
    // phase on to the script check. A phase other than 1 or 2 tests every kind.
    if (kind != 30) {
        if (phase == 1 && !userPhaseKind(kind)) return true;
        if (phase == 2 && userPhaseKind(kind)) return true;
    }
    const bool player = userKind == kUserPlayer;
    const bool knownUser = userKind == kUserPlayer || userKind == kUserPet;
    Values v;
    switch (kind) {
        case 1:
            if (!knownUser || !userValues(userKind, v, "testCondition_LV")) return false;
            if (v.level >= int64_t(value)) return true;
            hint(show, "STRING_NEED_LVL");
            return false;
        case 2:
            if (!knownUser || !userValues(userKind, v, "testCondition_JOB")) return false;
            if ((v.job & value) != 0) return true;
            hint(show, "STRING_NEED_JOB");
            return false;
        case 3:
            return testCondition_Sex(value, show, userKind);
        case 4:
            if (!knownUser || !userValues(userKind, v, "testCondition_RACE")) return false;
            if ((v.race & value) != 0) return true;
            hint(show, "STRING_NEED_RACE");
            return false;
        case 5: {
            // The item id sits in the high half and the count in the low half, so neither can
            // exceed 65535.
            const uint32_t id = high16(value);
            const int32_t count = low16(value);
            if (hasItemCount(id, count)) return true;
            if (show) game::ShowHintM("STRING_NEED_ITEM", count, g_ItemDB->getItemInfo(id)->sName.c_str());
            return false;
        }
        case 6: {
            if (!knownUser) return false;
            const uint16_t skill = high16(value);
            const uint16_t level = low16(value);
            // The name is fetched before the test because the hints need it. A skill without a
            // name fails with its own hint, even if the user might have it.
            const char* name = CDlgSkill::GetInstance()->skillName(skill);
            if (name == nullptr) {
                hint(show, "SKILL_INFO_ERROR");
                return false;
            }
            // A missing pet is logged and ends the test here; further down it would look like a
            // pet that lacks the skill and show that hint.
            if (!player && battlePet() < 0) {
                logError("[CDlgItem::testCondition_SKILL]: Battle pet not find! \r\n");
                return false;
            }
            if (userKnowsSkill(userKind, skill, level)) return true;
            if (show) {
                // Level 0 asks only for the skill itself, so its hint leaves the number out.
                if (level > 0)
                    game::ShowHintM("STRING_NEED_SKILL", name, int32_t(level));
                else
                    game::ShowHintM("STRING_NEED_SKILL_NOLV", name);
            }
            return false;
        }
        case 7: {
            if (!player) return false;
            if (int64_t(CDlgProfession::GetInstance()->getLevelOf(high16(value))) >= int64_t(low16(value))) return true;
            hint(show, "STRING_NEED_PROFESSION");
            return false;
        }
        case 8: {
            if (!player) return false;
            if (item != nullptr) {
                // The scan stops at the first empty function, and the first recipe function
                // decides the result. The condition's own value is not used; the recipe check gets
                // the show flag and gives its own hints.
                for (int i = 0; i < 8 && item->func[i] != 0; ++i) {
                    if (item->func[i] != kFuncLearnRecipe) continue;
                    return CDlgProfession::isCanRecipeLearn(low16(uint32_t(item->valueY[i])),
                                                                     low16(uint32_t(item->valueX[i])), show, false);
                }
            }
            hint(show, "STRING_NEED_LEARN_RECIPE");
            return false;
        }
        case 9:
            return false;
        case 10:
            if (!player) return false;
            if (CQuestManage::GetInstance()->isQuestCompleted(value)) return true;
            hint(show, "STRING_NEED_QUEST_COMPLETE");
            return false;
        case 11:
            if (!player) return false;
            if (CQuestManage::GetInstance()->isQuestInLog(value)) return true;
            hint(show, "STRING_NEED_QUEST_HAVE");
            return false;
        case 12: {
            if (!player) return false;
            // Only target kinds 3 and 4 carry an item record; any other is logged and fails.
            if (targetKind != 3 && targetKind != 4) {
                logError("[CDlgItem::testCondition]: nTargetType(%d) is not item! \r\n", int(targetKind));
                return false;
            }
            const Item* record = target != nullptr ? target->item : nullptr;
            if (record == nullptr) {
                logError("[CDlgItem::testCondition]: pTarget(type: item) is NULL! \r\n");
                return false;
            }
            // The id is tested before the lookup, so an empty slot fails with the hint. The item's
            // type is a bit mask: one bit shared with the value is enough.
            if (record->_nID != 0u && (uint32_t(g_ItemDB->getItemInfo(record->_nID)->nType) & value) != 0) return true;
            hint(show, "STRING_NEED_TARGET_TYPE");
            return false;
        }
        case 13: {
            if (!player) return false;
            const uint16_t profession = high16(value);
            const uint16_t sub = low16(value);
            if (CDlgProfession::GetInstance()->isMaSkillExist(profession, sub)) return true;
            const char* name = StringRes::getProfessionName(profession);
            // A profession without a name cannot be put in the hint, so it is logged instead, even
            // when show is false.
            if (name == nullptr || *name == '\0') {
                logError("[CDlgItem::testCondition]: Profession(ID:%d, sub:%d) not find! \r\n", int(profession),
                         int(sub));
                return false;
            }
            if (show) game::ShowHintM("STRING_NEED_MASUBSKILL", name);
            return false;
        }
        case 14:
        case 15:
        case 16:
        case 17: {
            // Kind 16, for example, gives 2, which selects INT in the tables and in attributeOf.
            const int which = kind - 14;
            if (!knownUser || !userValues(userKind, v, kUserAttributeTests[which])) return false;
            if (attributeOf(v, which) >= int64_t(value)) return true;
            hint(show, kUserAttributeHints[which]);
            return false;
        }
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
            return testTarget(kind, value, show, targetKind, target);
        case 26: {
            // Both monster kinds, 26 and 27, need a battle and a character as target of kind 6;
            // otherwise they fail without a hint.
            if (!inBattle() || targetKind != 6 || target == nullptr || target->character == nullptr) return false;
            // The target's id must equal one built from the condition value and 0. The same value
            // names the monster in the hint.
            if (target->character->MPID() == vexel::kernel::rvMPID(value, 0)) return true;
            if (show) game::ShowHintM("STRING_NEED_MONSTER", static_cast<const char*>(g_MobDB.getMobInfo(value).base.Name));
            return false;
        }
        case 27: {
            if (!inBattle() || targetKind != 6 || target == nullptr || target->character == nullptr) return false;
            // The key of the target's id serves as its monster number, which leads to the book
            // entry to look for.
            const tarrow::MobBaseInfo& mob = g_MobDB.getMobInfo(target->character->MPID().Key).base;
            if (CDlgMobBook::GetInstance()->hasMonster(uint16_t(mob.bookId))) return true;
            if (show) game::ShowHintM("STRING_NEED_MONSTERINBOOK", static_cast<const char*>(mob.Name));
            return false;
        }
        // One free pet slot is enough; neither the value nor the user kind matters.
        case 28:
            if (CDlgPet::GetInstance()->countEmptySlots() >= 1) return true;
            hint(show, "STRING_NEED_PET_NOTFULL");
            return false;
        // Bit 1 of the value admits the player and bit 2 the pet: 3 admits both, 2 refuses the
        // player, 0 refuses both. Any other user kind passes.
        case 29:
            // Shown whether or not the caller asked for hints.
            if (userKind == kUserPlayer && (value & 1u) == 0) {
                game::ShowHint("STRING_NEED_USER_PLAYER");
                return false;
            }
            if (userKind == kUserPet && (value & 2u) == 0) {
                game::ShowHint("STRING_NEED_USER_PET");
                return false;
            }
            return true;
        case 30: {
            // The quest scripts' check: the value, whether to show, the phase
            // and the user kind, then the target kind and the character.
            const uint32_t values[4] = {value, show ? 1u : 0u, uint32_t(phase), uint32_t(userKind)};
            // The script check's answer is returned as it is. Without a target the character goes
            // in as null.
            return CQuestManage::GetInstance()->functionCLuaDoCheck(values, targetKind,
                                                                     target != nullptr ? target->character : nullptr);
        }
        case 31:
            // A value of 0 always passes, even with a full inventory.
            if (int64_t(countEmptySlots()) >= int64_t(value)) return true;
            if (show) game::ShowHintM("STRING_NEED_INV_EMPTY", value);
            return false;
        // Not reached: kinds 0 and above 31 returned at the top, and each kind from 1 to 31 has
        // its own case.
        default:
            return true;
    }
}
