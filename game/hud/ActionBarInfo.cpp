// The speed bar entry's checks, its use, its icon and its prompt.
#include "game/hud/ActionBarInfo.h"

#include <cstring>
#include <string>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/popups/Prompt.h"
#include "game/app/Hints.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/crafting/DlgManufacture.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"

using vexel::engine::GUI_cell;
using vexel::engine::GuiRect;
using vexel::engine::QePrompt;

namespace {

// Turns one bar entry, told apart by _cType, into a verdict, an action, an icon and a prompt.
// Validate writes the verdict to _nState, the id, cost or mask behind some refusals to _nDetail,
// and the slot it found to _nIndex. Use reads these without renewing them, so Validate has to run
// first, as UseSkill arranges. UpdateToCell validates as well, which keeps a cell's lock in step
// with the verdict. Entries hold ids rather than inventory slots, so items are searched for again
// whenever they are needed.
constexpr uint32_t kUsableItemKinds = 0x0D81FFFFu;
// These twelve low bits are all contained in kUsableItemKinds as well, so an item with one of them
// passes the usable test outside battle, while Validate refuses it during battle.
constexpr uint32_t kItemCategoryMask = 0xFFFu;
constexpr int32_t kStateIdle = 1;
constexpr int32_t kNoPet = 127;
constexpr int32_t kWeaponSlot = 7;
// Worn items are indexed as set * 12 + part: part 3 of set 0 is index 3, and part 3 of set 1 is
// index 15.
constexpr int32_t kPartsPerSet = 12;
constexpr uint8_t kEffectFuncDoExe = 139;
constexpr int32_t kDoExeFromBar = 16;

// A skill used outside battle waits in the world for its target (the pet's
// index, or kNoPet for the user).
void worldSkillUse(int32_t index, int32_t level, int32_t target, int32_t pet) {
    // Without a world the request is dropped silently, and Use still reports true.
    if (CGame* world = theView().peekGame())
        world->SetTargetUse(3, static_cast<int16_t>(index), static_cast<int16_t>(level), static_cast<uint8_t>(target),
                            static_cast<uint8_t>(pet));
}

bool inBattle() { return theBattle().isInBattle(); }

// A missing user counts as not idle, so Validate answers kBusy outside battle when there is no
// character.
bool isIdle() {
    const CClientCharUser* user = worldUser();
    return user != nullptr && user->getState() == kStateIdle;
}

// A record whose nID is zero is treated like a missing one, so callers need just a null test.
const ItemInfoClient* itemInfo(uint32_t id) {
    const ItemInfoClient* info = g_ItemDB != nullptr ? g_ItemDB->getItemInfo(id) : nullptr;
    return info != nullptr && info->nID != 0u ? info : nullptr;
}

// The inventory slot holding an item id, locked slots skipped; -1 none.
int32_t findInventoryItem(uint32_t id) {
    const CDlgItem* inventory = CDlgItem::GetInstance();
    const int32_t capacity = inventory->getCapacity();
    // The bound of 255 keeps every returned slot at 254 or below, which lets Use narrow it to
    // uint8_t without loss.
    for (int32_t slot = 0; slot < capacity && slot < 255; ++slot) {
        const tarrow::Item* item = inventory->getItem(slot);
        if (item == nullptr || uint32_t(item->_nID) != id) continue;
        // A locked slot does not end the search: if slots 2 and 5 hold the id and 2 is locked, the
        // result is 5.
        if (inventory->isSlotLocked(slot)) continue;
        return slot;
    }
    return -1;
}

// Folds an item with id zero into null, so an empty place looks the same whether it is absent or
// blank.
const tarrow::Item* wornItem(int32_t slot) {
    const tarrow::Item* item = CDlgEquip::wornItem(slot);
    return item != nullptr && item->_nID != 0u ? item : nullptr;
}

// The MP and rage a skill's costs are checked against: the battle's values
// of the user or its pet while a battle runs, else the player record's MP
// and the user's script data "_wRage", or the battle pet's record MP and
// its script data "_wRage".
int32_t userMP() {
    // During battle the battle's own value is used, and the player record is not consulted.
    if (inBattle()) return theBattle().GetUserMP();
    const tarrow::PlayerData* record = CDlgEquip::ownPlayerData();
    return record != nullptr ? int32_t(record->nMP) : 0;
}

// Takes the user by reference because the script value is read from it outside battle; the caller
// must rule out null first.
int32_t userRage(const CClientCharUser& user) {
    return inBattle() ? theBattle().GetUserRage() : user.getDataExtValue("_wRage");
}

int32_t petMP(CDlgPet& pets, int32_t pet) {
    if (inBattle()) return theBattle().GetPetMP();
    const tarrow::PetData* record = pets.getPetDataPtr(pet);
    return record != nullptr ? int32_t(record->_nMP) : 0;
}

int32_t petRage(CDlgPet& pets, int32_t pet) {
    return inBattle() ? theBattle().GetPetRage() : pets.getDataExtValue("_wRage", pet);
}

int32_t currentSet() {
    const CClientCharUser* user = worldUser();
    return user != nullptr ? user->getSuit() : 0;
}

// Fills out only as a lookup result; callers must test the return value before they read any field
// of it.
bool skillInfo(uint16_t id, uint8_t level, game::SpeedBarSkill& out) {
    return CDlgSkill::GetInstance()->speedBarSkill(id, level, out);
}

bool recipeLearned(uint16_t professionType, uint16_t recipeId) {
    return CDlgProfession::GetInstance()->isRecipeLearned(professionType, recipeId);
}

// The weapon in the weapon slot meets the mask.
bool weaponFits(uint32_t mask) {
    const tarrow::Item* weapon = wornItem(kWeaponSlot);
    // A weapon whose _wCountOrEndure has reached zero fails the requirement, just like an empty
    // slot.
    if (weapon == nullptr || weapon->_wCountOrEndure == 0) return false;
    const ItemInfoClient* info = itemInfo(weapon->_nID);
    if (info == nullptr) return false;
    // getWeaponKind reads raw bytes, so the pointer is first converted to the base part and the
    // size given is that of the base, not of the larger client record.
    const uint32_t kind = tarrow::Item::getWeaponKind(reinterpret_cast<const uint8_t*>(
                                                          static_cast<const tarrow::ItemInfoBase*>(info)),
                                                      sizeof(tarrow::ItemInfoBase));
    // One shared bit is enough: a mask of 6 accepts a weapon of kind 2 or of kind 4.
    return (kind & mask) != 0;
}

}  // namespace

// Checks run in a fixed order and the first failure wins, so the state names one reason even when
// several apply. The result is a snapshot: later changes to the inventory, the turn or MP do not
// reach it until the next call.
void ActionBarInfo::Validate() {
    // Starts from usable with no detail, so nothing of an earlier verdict survives and a branch
    // that finds no objection can just return.
    _nState = kUsable;
    _nDetail = 0;
    const bool battle = inBattle();
    auto set = [&](int32_t state, int32_t detail = 0) {
        _nState = state;
        _nDetail = detail;
    };
    // Applies to every entry type, ahead of the type checks: outside the command input stage of a
    // battle nothing on the bar is usable.
    if (battle && theBattle().Stage() != BATTLESTAGE_INPUTCOMMAND) {
        set(kBattleNotReady);
        return;
    }
    switch (_cType) {
        case kItem: {
            const ItemInfoClient* info = itemInfo(value());
            if (info == nullptr) return set(kNoRecord);
            // Decided from the item's type alone, before the inventory search, so such an item
            // reports kNotInBattle even when the player has none.
            if (battle && (info->nType & kItemCategoryMask) != 0) return set(kNotInBattle);
            const int32_t slot = findInventoryItem(value());
            // The detail carries the item id, which Use turns into the name shown in the hint.
            if (slot < 0) return set(kNoItem, static_cast<int32_t>(value()));
            if ((info->nType & kUsableItemKinds) == 0) return set(kNotUsableItem);
            // Bit 1 of needOccasion permits use in battle and bit 2 permits it outside; a value of
            // 3 passes both tests, and a value of 1 gives kOnlyInBattle outside.
            if (battle && (info->needOccasion & 1) == 0) return set(kNotInBattle);
            if (!battle && (info->needOccasion & 2) == 0) return set(kOnlyInBattle);
            if (!battle && !isIdle()) return set(kBusy);
            _nIndex = slot;
            return;
        }
        case kEquipPart:
            if (battle) return set(kNotInBattle);
            // Looks in the set being worn at this moment, so the same entry can change its verdict
            // when the player switches sets.
            if (wornItem(currentSet() * kPartsPerSet + part()) == nullptr) return set(kNotEquipped);
            if (!isIdle()) return set(kBusy);
            return;
        case kAction:
            if (battle) return set(kNotInBattle);
            if (!isIdle()) return set(kBusy);
            return;
        case kRecipe:
            if (battle) return set(kNotInBattle);
            if (!isIdle()) return set(kBusy);
            if (!recipeLearned(professionType(), recipeId())) return set(kRecipeUnknown);
            return;
        case kSkill:
        case kPetSkill:
            break;
        // Any other type leaves with the kUsable set at the top.
        default:
            return;
    }
    // Skills of the player and of the battle pet.
    game::SpeedBarSkill skill;
    // Both skill types share the checks from here on; MP, rage and the place of the skill are then
    // checked separately for player and pet.
    if (!skillInfo(_wSkillId, _cSkillLvl, skill)) return set(kNoRecord);
    if ((skill.flags & 1) != 0) return set(kPassive);
    // situation uses the same two bits as needOccasion: 1 for battle, 2 for outside it.
    if (battle && (skill.situation & 1) == 0) return set(kNotInBattle);
    if (!battle && (skill.situation & 2) == 0) return set(kOnlyInBattle);
    if (!battle && !isIdle()) return set(kBusy);
    if (battle) {
        const bool pet = _cType == kPetSkill;
        // Player and pet have separate input turns, so a pet skill is refused during the user's
        // turn unless the battle reports the pet's turn too.
        const bool turn = pet ? theBattle().isPetInputTurn() : theBattle().isUserInputTurn();
        if (!turn) return set(pet ? kNotPetTurn : kNotUserTurn);
    }
    // The search skips locked slots, so a required item that is held only in a locked slot counts
    // as missing.
    if (skill.needItem != 0 && findInventoryItem(skill.needItem) < 0)
        return set(kNoItem, static_cast<int32_t>(skill.needItem));
    if (skill.weaponMask != 0 && !weaponFits(skill.weaponMask))
        return set(kNeedWeapon, static_cast<int32_t>(skill.weaponMask));
    if (_cType == kSkill) {
        // The slot is stored before the cost checks because Use goes ahead on low MP or rage and
        // then needs a valid _nIndex.
        _nIndex = CDlgSkill::GetInstance()->findSkillSlot(_wSkillId, _cSkillLvl);
        if (_nIndex < 0) return set(kNotLearned);
        // A cost equal to the current MP is affordable: with 30 MP a cost of 30 passes and 31
        // gives kLowMP, with 31 as the detail.
        if (skill.mpCost > 0 && userMP() < skill.mpCost) return set(kLowMP, skill.mpCost);
        if (skill.rageCost > 0) {
            // Without a user character the checks end here.
            const CClientCharUser* user = worldUser();
            if (user == nullptr) return;
            if (userRage(*user) < skill.rageCost) return set(kLowRage, skill.rageCost);
        }
    } else {
        CDlgPet* pets = CDlgPet::GetInstance();
        const int32_t pet = pets->getBattleIndex();
        if (pet == kNoPet) return set(kNoBattlePet);
        // Cleared first so that a slot left from an earlier check cannot be taken for a match when
        // the loop finds none.
        _nIndex = -1;
        for (int32_t slot = 0; slot < CDlgPet::kSkillPlaces; ++slot) {
            uint16_t id = 0;
            uint8_t level = 0;
            // A higher level in the pet's place also satisfies the entry: a level 2 entry matches
            // a pet that has the skill at level 3. The first matching place is taken.
            if (pets->getBattlePetSkill(slot, id, level) && id == _wSkillId && level >= _cSkillLvl) {
                _nIndex = slot;
                break;
            }
        }
        if (_nIndex < 0) return set(kPetLacksSkill);
        if (skill.mpCost > 0 && petMP(*pets, pet) < skill.mpCost) return set(kLowMP, skill.mpCost);
        if (skill.rageCost > 0 && petRage(*pets, pet) < skill.rageCost) return set(kLowRage, skill.rageCost);
    }
    for (uint8_t kind : skill.effectKind) {
        // Effect kinds 34, 35 and 36 need at least one empty inventory slot; the others pass. This
        // comes last, so a skill already refused for low MP or rage never reports kBagFull.
        if (kind < 34 || kind > 36) continue;
        if (CDlgItem::GetInstance()->countEmptySlots() <= 0) return set(kBagFull);
    }
}

// Acts on the verdict of the last Validate. Most refusals show a hint and return false, and states
// without a case of their own return false silently. True does not prove that something happened,
// since some branches return it after finding nothing to do.
bool ActionBarInfo::Use() {
    // What each state shows, and whether the use goes ahead anyway.
    switch (int32_t(_nState)) {
        case kUsable: break;
        case kPassive: game::ShowHint("SKILL_PASSIVE"); return false;
        case kNotUsableItem: game::ShowHint("INVALID_USABLEITEM"); return false;
        case kNotInBattle: game::ShowHint("SITUATION_NO_BATTLE"); return false;
        case kOnlyInBattle: game::ShowHint("SITUATION_NO_NORMAL"); return false;
        case kNoBattlePet:
        case kPetLacksSkill: game::ShowHint("INVALID_NOBATTLEPET"); return false;
        case kNotUserTurn: game::ShowHint("SKILL_USE_NOTUSECMD"); return false;
        case kNotPetTurn: game::ShowHint("SKILL_USE_NOTPETCMD"); return false;
        // Low MP and low rage show their hint but leave the switch with break, so the use still
        // goes ahead and the command is issued.
        case kLowMP: game::ShowHint("SKILL_NOT_ENOUGH_MP"); break;
        case kLowRage: game::ShowHint("SKILL_NOT_ENOUGH_RAGE"); break;
        case kNeedWeapon: game::ShowHint("SKILL_NEEDWEAPON"); return false;
        case kNoItem: {
            // Here _nDetail is an item id, either the entry's own item or the one a skill
            // requires; a missing record leaves the name in the hint empty.
            const ItemInfoClient* info = itemInfo(static_cast<uint32_t>(int32_t(_nDetail)));
            game::ShowHintM("SKILL_NO_ITEM", info != nullptr ? info->sName.c_str() : "");
            return false;
        }
        case kBattleNotReady: game::ShowHint("INVALID_NOT_NOW_IN_BATTLE"); return false;
        case kNotEquipped: game::ShowHint("INVALID_NOT_EQUIPED"); return false;
        case kBagFull: game::ShowHint("STRING_ITEM_FULL"); return false;
        default: return false;
    }
    switch (_cType) {
        case kItem: {
            // Searches again instead of relying on _nIndex, because the item may have moved or run
            // out since the check; if it is gone, nothing is used and the result is still true.
            const int32_t slot = findInventoryItem(value());
            if (slot < 0) return true;
            CDlgItem::GetInstance()->tryUseItem(static_cast<uint8_t>(slot));
            return true;
        }
        case kSkill: {
            game::SpeedBarSkill skill;
            if (!skillInfo(_wSkillId, _cSkillLvl, skill)) return false;
            // The skill dialog has its own conditions, and a failure there stops the use before
            // any script or command runs.
            if (!CDlgSkill::GetInstance()->testConditionBySkillID(_wSkillId, _cSkillLvl, true, 1, 1, 0, nullptr, 0))
                return false;
            for (int32_t i = 0; i < 3; ++i) {
                // Only effects of the scripted kind call Lua. If none of the three settles the
                // matter, control reaches the ordinary command below.
                if (skill.effectKind[i] != kEffectFuncDoExe) continue;
                // A scripted skill: Func.doExe decides, and its answer is the use's.
                enum class Outcome { kNext, kFalse, kTrue };
                // kFalse and kTrue end the use with that answer, while kNext goes on to the next
                // effect. A missing user or a failed call gives kNext, so the skill can still be
                // issued as an ordinary command; a missing Func table or doExe function gives
                // kFalse.
                const Outcome outcome = vexel::kernel::guardedLuaCall(
                    "[ActionBarInfo::Use]: Func.doExe()", Outcome::kNext, [&](lua_State* L) {
                        lua_getglobal(L, "Func");
                        if (!lua_istable(L, -1)) {
                            vexel::kernel::logError("[ActionBarInfo::Use]: Func is not table! \r\n");
                            return Outcome::kFalse;
                        }
                        // The function is pushed above the Func table, so it is the value directly
                        // below the arguments when lua_pcall runs.
                        lua_getfield(L, -1, "doExe");
                        if (!lua_isfunction(L, -1)) {
                            vexel::kernel::logError("[ActionBarInfo::Use]: Func.doExe is not function! \r\n");
                            return Outcome::kFalse;
                        }
                        CClientCharUser* user = worldUser();
                        if (user == nullptr) return Outcome::kNext;
                        // The script receives five arguments in this order: the constant 16, the
                        // effect's second value, its first value, the learned skill and the user.
                        // The order and the count given to lua_pcall must change together.
                        lua_pushinteger(L, kDoExeFromBar);
                        lua_pushinteger(L, skill.effectValue2[i]);
                        lua_pushinteger(L, skill.effectValue1[i]);
                        // Hands over the skill dialog's own entry found through _nIndex, not this
                        // object, which may be a temporary made by UseSkill.
                        ActionBarInfo* learned = CDlgSkill::GetInstance()->getSkill(_nIndex);
                        luabind::detail::push_value(L, learned);
                        luabind::detail::push_value(L, user);
                        if (lua_pcall(L, 5, 1, 0) != 0) {
                            vexel::kernel::logLuaCallError(L, "[ActionBarInfo::Use]: Func.doExe()");
                            return Outcome::kNext;
                        }
                        // Only a real boolean counts. Lua treats the number 0 and any string as
                        // true, so without this test such a return value would pass for success.
                        if (!lua_isboolean(L, -1)) return Outcome::kFalse;
                        return lua_toboolean(L, -1) != 0 ? Outcome::kTrue : Outcome::kFalse;
                    });
                if (outcome != Outcome::kNext) return outcome == Outcome::kTrue;
            }
            if (inBattle()) {
                // In battle the command goes straight to the battle with its target type; outside,
                // the world keeps the skill until a target is chosen.
                theBattle().checkCommand(CBattle::kCmdSkill, _nIndex, _cSkillLvl, skill.target);
            } else {
                worldSkillUse(_nIndex, _cSkillLvl, skill.target, kNoPet);
            }
            return true;
        }
        case kPetSkill: {
            const int32_t pet = CDlgPet::GetInstance()->getBattleIndex();
            // The battle pet is read again because its index is needed for the world request; with
            // no pet out, nothing is sent and the result is true.
            if (pet == kNoPet) return true;
            game::SpeedBarSkill skill;
            if (!skillInfo(_wSkillId, _cSkillLvl, skill)) return false;
            if (inBattle()) {
                // Sends the place found by Validate together with the entry's own level, even if
                // the pet has the skill at a higher one.
                theBattle().checkCommand(CBattle::kCmdSkill, _nIndex, _cSkillLvl, skill.target);
            } else {
                worldSkillUse(_nIndex, _cSkillLvl, skill.target, pet);
            }
            return true;
        }
        case kEquipPart:
            CDlgItem::GetInstance()->Unequip(part(), 255, false);
            return true;
        case kAction:
            CDlgFace::GetInstance()->doAction(static_cast<uint8_t>(value()));
            return true;
        case kRecipe:
            // show takes the recipe id first and the profession type second, the reverse of
            // recipeLearned and createReciptPrompt, so arguments copied between these calls must
            // be swapped.
            CDlgManufacture::GetInstance()->show(recipeId(), professionType());
            return true;
        default:
            return true;
    }
}

// Runs a skill that need not be on the bar: a temporary entry goes through the same Validate and
// Use as a real one, so the same hints and refusals apply. Other kinds return false without a
// hint.
bool ActionBarInfo::UseSkill(uint8_t kind, uint16_t id, uint8_t level) {
    if (kind != kSkill && kind != kPetSkill) return false;
    ActionBarInfo entry{};
    entry._cType = kind;
    entry._wSkillId = id;
    entry._cSkillLvl = level;
    entry.Validate();
    return entry.Use();
}

// Answers 0 whenever the record behind the entry cannot be found. It does not depend on Validate,
// so the icon is available for unusable entries too.
int32_t ActionBarInfo::GetIcon() const {
    switch (_cType) {
        case kSkill:
        case kPetSkill: {
            game::SpeedBarSkill skill;
            return skillInfo(_wSkillId, _cSkillLvl, skill) ? skill.icon : 0;
        }
        case kItem: {
            const ItemInfoClient* info = itemInfo(value());
            return info != nullptr ? info->wIcon : 0;
        }
        case kEquipPart: {
            const tarrow::Item* worn = wornItem(currentSet() * kPartsPerSet + part());
            // Asks the database directly, with id 0 when nothing is worn, because itemInfo would
            // turn away a record numbered zero; an icon for the empty place can therefore come
            // from such a record.
            const ItemInfoClient* info = g_ItemDB != nullptr ? g_ItemDB->getItemInfo(worn != nullptr ? uint32_t(worn->_nID) : 0u)
                                                             : nullptr;
            return info != nullptr ? info->wIcon : 0;
        }
        case kAction: {
            const game::chat::FaceActionInfo* action = CDlgFace::GetInstance()->GetAction(value());
            return action != nullptr ? action->icon : 0;
        }
        case kRecipe: {
            const ManufactureRecipeClient* recipe =
                g_ItemDB != nullptr ? g_ItemDB->getRecipe(recipeId(), professionType()) : nullptr;
            return recipe != nullptr ? static_cast<int32_t>(uint32_t(recipe->_nIconID1)) : 0;
        }
        default:
            return 0;
    }
}

// Appends to the caller's prompt. Equipment and action entries add their lines and still return
// false, so false does not mean that the prompt is empty.
bool ActionBarInfo::Prompt(QePrompt& prompt) {
    switch (_cType) {
        case kSkill:
        case kPetSkill:
            CDlgSkill::GetInstance()->CreateSkillPrompt(_wSkillId, _cSkillLvl, prompt);
            return true;
        case kItem: {
            const int32_t slot = findInventoryItem(value());
            // An item the player holds is described from that actual instance; otherwise the
            // description comes from the general record for its id.
            if (slot >= 0) {
                ItemPrompts(*g_ItemDB).createPromptForItem(*CDlgItem::GetInstance()->getItem(slot), prompt);
                return true;
            }
            const ItemInfoClient* info = itemInfo(value());
            if (info == nullptr || g_ItemDB == nullptr) return false;
            ItemPrompts(*g_ItemDB).createItemPromptByInfo(*info, prompt);
            return true;
        }
        case kEquipPart: {
            prompt.addLine(g_StringRes.GetString("SPEEDBAR_UNEQUIP"));
            // Turns the part number into a single type bit for the name lookup: part 0 gives 1 and
            // part 3 gives 8.
            prompt.addLine(StringRes::getItemKindName(1u << part()));
            prompt.addLine("");
            const tarrow::Item* worn = wornItem(currentSet() * kPartsPerSet + part());
            // The fallback line appears both when nothing is worn and when the item's prompt could
            // not be made.
            if (worn == nullptr || !ItemPrompts(*g_ItemDB).createPromptForItem(*worn, prompt))
                prompt.addLine(g_StringRes.GetString("SPEEDBAR_UNEQUIP_NONE"));
            return false;
        }
        case kAction: {
            const game::chat::FaceActionInfo* action = CDlgFace::GetInstance()->GetAction(value());
            prompt.addLine((std::string(g_StringRes.GetString("SPEEDBAR_ACTION")) +
                            (action != nullptr ? action->prompt : std::string()))
                               .c_str());
            return false;
        }
        case kRecipe:
            return g_ItemDB != nullptr &&
                   ItemPrompts(*g_ItemDB).createReciptPrompt(professionType(), recipeId(), prompt, true, false);
        default:
            return false;
    }
}

// Draws the entry into one cell and refreshes its verdict along the way, so _nState, _nDetail and
// possibly _nIndex change with each redraw of a filled entry.
void ActionBarInfo::UpdateToCell(GUI_cell* cell, int32_t index) {
    if (cell == nullptr) return;
    if (isEmpty()) {
        // An emptied cell is unlocked as well as cleared, or the lock of the previous entry would
        // remain on it.
        cell->unlock(index);
        cell->removeItem(index);
        return;
    }
    IconInfo& icon = g_IconRes.getIconInfo(GetIcon());
    int32_t count = 0;
    bool showCount = false;
    std::string text;
    if (_cType == kItem) {
        // The count is shown even at zero, so an item that has run out keeps its icon on the bar
        // with a 0.
        count = CDlgItem::GetInstance()->countItem(value());
        showCount = true;
        const ItemInfoClient* info = itemInfo(value());
        // Among item entries, only those with one of the low twelve type bits get the rarity text;
        // equipment entries below get it for any known worn item.
        if (info != nullptr && (info->nType & kItemCategoryMask) != 0) text = StringRes::getStarString(info->_cRare);
    } else if (_cType == kEquipPart) {
        const tarrow::Item* worn = wornItem(currentSet() * kPartsPerSet + part());
        const ItemInfoClient* info = worn != nullptr ? itemInfo(worn->_nID) : nullptr;
        if (info != nullptr) text = StringRes::getStarString(info->_cRare);
    }
    cell->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height}, count, showCount, index,
                       GuiRect{-1, -1, -1, -1});
    // Set even when the text is empty, which replaces whatever the cell's previous entry had
    // written.
    cell->setItemText(index, text.c_str());
    Validate();
    // Every verdict but kUsable locks the cell, including low MP and low rage, although Use would
    // go ahead on those two.
    if (_nState != kUsable)
        cell->lock(index, true);
    else
        cell->unlock(index);
}

// Shows the prompt at a point instead of filling one for a caller. Items are described from their
// general record even when the player holds one, and equipment, action and other entries show
// nothing.
void ActionBarInfo::ShowPromptAt(int32_t x, int32_t y) {
    QePrompt prompt;
    // The prompt is anchored to a rectangle of one by one at the given point, since there is no
    // cell to attach it to.
    prompt._Rect = GuiRect{x, y, 1, 1};
    switch (_cType) {
        case kSkill:
        case kPetSkill:
            CDlgSkill::GetInstance()->CreateSkillPrompt(_wSkillId, _cSkillLvl, prompt);
            break;
        case kItem: {
            const ItemInfoClient* info = itemInfo(value());
            if (info == nullptr || g_ItemDB == nullptr) return;
            ItemPrompts(*g_ItemDB).createItemPromptByInfo(*info, prompt);
            break;
        }
        case kRecipe:
            if (g_ItemDB == nullptr) return;
            ItemPrompts(*g_ItemDB).createReciptPrompt(professionType(), recipeId(), prompt, true, false);
            break;
        default:
            return;
    }
    vexel::engine::CDlgPrompt::getInstance()->ShowPrompt(prompt, nullptr, nullptr, 0.0f);
}
