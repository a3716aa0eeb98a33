// Taking an inventory item into use: the entry with its cool-down and bind
// question, the use outside and inside a battle, the function-code checks,
// the target a use is aimed at and the use request, enchanting, repairing
// with a repair item and the unfreezing of a frozen item.
#include <optional>

#include "engine/gui/popups/MsgBox.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/GameClock.h"
#include "game/data/ItemDB.h"
#include "game/data/PlayerData.h"
#include "game/data/StringRes.h"
#include "game/hud/ActionBarInfo.h"
#include "game/hud/DlgWait.h"
#include "game/world/Game.h"
#include "game/app/MyView.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/dialogs/GameDialog.h"
#include "game/data/records/Profession.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemContainer.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/DlgShellChange.h"
#include "game/dialogs/items/DlgTradeGlassball.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/items/DlgVipTeleport.h"
#include "game/dialogs/items/housing/ClientHome.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/quests/DlgBook.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/progression/quests/TaskCalls.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"
#include "library/luabind/luabind.h"
#include "platform/Clock.h"

using namespace vexel::engine;
using namespace game::items;
using tarrow::Item;
using vexel::kernel::logError;

namespace {

// Kind bits of the item table.
constexpr uint32_t kKindEquipment = 0xFFF;
constexpr uint32_t kKindQuest = 0x4000000;
constexpr uint32_t kKindShellChange = 0x800000;
// Holds the quest and shell change bits too, so both kinds pass the usable test in useItem and
// branch off after it. It shares no bit with kKindEquipment.
constexpr uint32_t kKindUsable = 0xD81F000;
// Covers every equipment bit (0xFFF) plus two more, 0x200000 and 0x400000.
constexpr uint32_t kKindRepairable = 0x600FFF;
// Flag word: binds when used.
constexpr uint32_t kFlagBindOnUse = 0x200;
// Target mask bits.
constexpr uint16_t kTargetNone = 0x40;
constexpr uint16_t kTargetChosen = 0x6 | 0x1D00;
// Situation byte.
constexpr uint8_t kSituationBattle = 1;
constexpr uint8_t kSituationNormal = 2;
// Function codes.
constexpr uint16_t kFuncTeleport = 127;
constexpr uint16_t kFuncRename = 131;
constexpr uint16_t kFuncQuestScript = 136;
constexpr uint16_t kFuncScript = 138;
// Where Func.doExe is called from.
constexpr int32_t kDoExeFromItem = 15;
// Mouse operations and action states.
constexpr int32_t kMouseOpNone = 0;
constexpr int32_t kMouseOpUseItem = 15;
constexpr int32_t kStateIdle = 1;
constexpr int32_t kStateEnchanting = 9;
constexpr int32_t kActionIdle = 0;
// Stands for "no index given". For a pet target, getUseTarget replaces it with the index of the
// pet in battle.
constexpr uint8_t kNoIndex = 127;
constexpr uint8_t kEquipSlots = 24;
constexpr uint16_t kNoDurabilityLimit = 0xFFFF;
// kUseCoolDownMs must not exceed this: startEnchant starts the cool-down, and sendUseItemPacket
// tests it again once this wait has run.
constexpr int32_t kEnchantWaitMs = 3000;

CDlgItem::TickSource g_tickSource = nullptr;
// The count is unsigned and 32 bits wide, so the difference of two readings stays right when it
// wraps: 0x10 read after 0xFFFFFFF0 gives 32.
uint32_t tickNow() { return g_tickSource != nullptr ? g_tickSource() : platform::tickCount(); }

// A battle object that exists but is not in battle counts as none, so callers need just the null
// test.
CBattle* runningBattle() {
    CBattle* battle = CBattle::current();
    return battle != nullptr && battle->isInBattle() ? battle : nullptr;
}

void setMouseOperation(int32_t operation, bool resetUI) {
    if (CGame* game = theView().peekGame()) game->SetMouseOperation(operation, resetUI);
}

void send(const uint8_t* record, uint32_t length) { CClientNetIO_M::GetInstance().Send(record, length); }

// ItemManager[function](slot) as a number; nothing when it is none.
std::optional<double> itemManagerNumber(const char* caller, const char* function, int32_t slot) {
    return vexel::kernel::guardedLuaCall(caller, std::optional<double>{}, [&](lua_State* L) -> std::optional<double> {
        lua_getglobal(L, "ItemManager");
        if (!lua_istable(L, -1)) return std::nullopt;
        lua_getfield(L, -1, function);
        if (!lua_isfunction(L, -1)) return std::nullopt;
        lua_pushinteger(L, slot);
        if (lua_pcall(L, 1, 1, 0) != 0) {
            vexel::kernel::logLuaCallError(L, caller);
            return std::nullopt;
        }
        // The type itself is tested because lua_tonumber would turn a numeric string into a number
        // and other values into 0, which callers could not tell from a real answer.
        if (lua_type(L, -1) != LUA_TNUMBER) return std::nullopt;
        return lua_tonumber(L, -1);
    });
}

// Func.doExe(15, y, x, record, user) for a function code 138. Answers
// whether the use ended here: a missing table or function ends it (logged),
// a missing user character does not.
bool runScriptFunc(const Item& record, int32_t x, int32_t y) {
    enum class Outcome { kNext, kDone };
    // kDone is also the fallback handed to the guard, so a call that breaks off ends the use
    // instead of letting it run on to a request.
    return vexel::kernel::guardedLuaCall("[CDlgItem::useItem]: Func.doExe()", Outcome::kDone, [&](lua_State* L) {
               lua_getglobal(L, "Func");
               if (!lua_istable(L, -1)) {
                   logError("[CDlgItem::useItem]: Func is not table! \r\n");
                   return Outcome::kDone;
               }
               lua_getfield(L, -1, "doExe");
               if (!lua_isfunction(L, -1)) {
                   logError("[CDlgItem::useItem]: Func.doExe is not function! \r\n");
                   return Outcome::kDone;
               }
               CClientCharUser* user = worldUser();
               if (user == nullptr) return Outcome::kNext;
               // Five values are pushed, y before x, and the count in lua_pcall must match them.
               // An error in the script is logged and still counts as done.
               lua_pushinteger(L, kDoExeFromItem);
               lua_pushinteger(L, y);
               lua_pushinteger(L, x);
               luabind::detail::push_value(L, &record);
               luabind::detail::push_value(L, user);
               if (lua_pcall(L, 5, 0, 0) != 0) vexel::kernel::logLuaCallError(L, "[CDlgItem::useItem]: Func.doExe()");
               return Outcome::kDone;
           }) == Outcome::kDone;
}

// The code list holds up to eight entries and ends at the first 0. In {138, 0, 252} the code 252
// is not found.
bool hasFunc(const ItemInfoClient& info, uint16_t code) {
    for (int i = 0; i < 8 && info.func[i] != 0; ++i) {
        if (info.func[i] == code) return true;
    }
    return false;
}

// Beside the inventory's window, shown and on top.
template <typename Dialog>
void openBesideInventory(Dialog* dialog) {
    // Without an inventory window the dialog is still shown, at the place it already has.
    if (const vexel::engine::GUI_window* window = CDlgItem::GetInstance()->getRootWindow()) {
        const vexel::engine::GuiRect rect = window->getRect();
        dialog->placeBeside(rect.x, rect.y, rect.w, rect.h);
    }
    dialog->Show(true, true);
    dialog->BringToTop();
}

// The dialogs an item's use opens.
void openRename(uint8_t slot) {
    CDlgVipRename* dialog = CDlgVipRename::GetInstance();
    if (vexel::engine::GUI_window* window = CDlgItem::GetInstance()->getRootWindow())
        dialog->placeBeside(window->getScreenRect());
    dialog->setItemSlot(slot);
    dialog->Show(true, true);
}

void openContainer(uint8_t slot) {
    CDlgItemContainer* dialog = CDlgItemContainer::GetInstance();
    dialog->setItem(slot);
    openBesideInventory(dialog);
}

void openTeleport() { openBesideInventory(CDlgVipTeleport::GetInstance()); }

void openShellChange(uint8_t slot) {
    CDlgShellChange* dialog = CDlgShellChange::GetInstance();
    dialog->setItemSlot(slot);
    dialog->Show(true, true);
}

// The VIP entry whose end time a timed function code tests, -1 for others.
int32_t timedEntry(uint16_t code) {
    // The pairs follow no single offset (99 gives 18, 118 gives 28, 208 gives 2), so a new timed
    // code needs its own row. A code without a row gives -1, and checkFunc lets it pass.
    static const struct {
        uint16_t code;
        uint8_t entry;
    } kTimed[] = {{99, 18},  {104, 15}, {105, 16}, {106, 17}, {109, 19}, {110, 20}, {111, 21}, {112, 22},
                  {113, 23}, {114, 24}, {116, 26}, {118, 28}, {119, 29}, {120, 30}, {121, 31}, {122, 32},
                  {123, 33}, {124, 34}, {126, 35}, {208, 2},  {209, 3},  {210, 4},  {211, 5},  {212, 6},
                  {213, 7}};
    for (const auto& t : kTimed) {
        if (t.code == code) return t.entry;
    }
    return -1;
}

int32_t vipValue(int32_t entry) { return DlgBuffer::vipValue(entry); }

}  // namespace

// A null source goes back to the platform's tick count.
void CDlgItem::setTickSource(TickSource source) { g_tickSource = source; }

// --- the entry -------------------------------------------------------------------------

void CDlgItem::tryUseItem(uint8_t slot) {
    // Slot and claim are recorded before any check because the request may go out much later,
    // after a question or a target click. sendUseItemPacket then compares the two to see whether
    // the item is still there.
    m_cUseSlot = slot;
    m_useClaim = claimSlot(slot);
    const Item* item = getItem(slot);
    if (item == nullptr || item->_nID == 0u) return;
    const ItemInfoClient& info = infoOf(item->_nID);
    // Containers skip the cool-down, since using one opens a dialog and sends no use request from
    // here.
    if (!container(info) && tickNow() - m_dwLastUseTick < kUseCoolDownMs) {
        game::ShowHint("STRING_ERROR_COLD_TIME");
        return;
    }
    // When Lua gives no answer the item counts as not yet bound, so the player is asked once more
    // rather than binding it unasked.
    const bool bound =
        game::callItemManager("CDlgItem::tryUseItem", "getItemExtraBind", {int32_t(slot)}).value_or(false);
    if ((uint32_t(info.flag) & kFlagBindOnUse) != 0 && !bound) {
        // The use stops here and goes on in onBindConfirm. The slot travels through the box as its
        // value, and the callback tests IsCreated() because the dialog may be gone by the time of
        // the answer.
        CMsgBox::MsgBox(
            g_StringRes.GetString("ITEM_BIND_USED"), "", 2,
            [](intptr_t value) {
                if (CDlgItem::IsCreated()) CDlgItem::GetInstance()->onBindConfirm(uint8_t(value));
            },
            intptr_t(slot), nullptr, 0, false, 0);
        return;
    }
    useItem(slot);
}

// Goes straight to useItem, which looks the slot up again. The cool-down is not tested here but in
// sendUseItemPacket.
void CDlgItem::onBindConfirm(uint8_t slot) { useItem(slot); }

// --- the use ---------------------------------------------------------------------------

void CDlgItem::useItem(uint8_t slot) {
    const Item* item = getItem(slot);
    if (item == nullptr || item->_nID == 0u) return;
    const ItemInfoClient& info = infoOf(item->_nID);
    // A running battle takes over the whole use: the side whose input turn it is becomes the user,
    // 1 for the player and 2 for the pet. Outside both turns nothing happens, and the checks below
    // are not reached.
    if (CBattle* battle = runningBattle()) {
        if (battle->isUserInputTurn())
            useItemInBattle(slot, 1);
        else if (battle->isPetInputTurn())
            useItemInBattle(slot, 2);
        return;
    }
    CClientCharUser* user = worldUser();
    if (user == nullptr) {
        logError("[CDlgItem::useItem]: pchar is null! \r\n");
        return;
    }
    // Enchanting sets another state than idle, so this also keeps a second use from starting
    // during an enchant.
    if (user->getState() != kStateIdle) {
        game::ShowHint("STRING_USE_ITEM_NOT_IDLE");
        return;
    }
    // Agreeing just sends the unfreeze request. The use is not resumed afterwards, so the player
    // has to use the item again.
    if (item->_bFreeze != 0) {
        CMsgBox::MsgBox(
            g_StringRes.GetString("STRING_ITEM_FREEZE_OK"), "", 3,
            [](intptr_t value) {
                if (CDlgItem::IsCreated()) CDlgItem::GetInstance()->onUnfreezeConfirm(uint8_t(value));
            },
            intptr_t(slot), nullptr, 0, false, 0);
        return;
    }
    // The low byte of the answer is the mask, and a missing answer or 0 means no restriction. An
    // answer of 258 (0x102) leaves mask 2.
    if (const auto sex = itemManagerNumber("CDlgItem::useItem", "getItemExtraSex", slot)) {
        const uint8_t mask = uint8_t(int64_t(*sex) & 0xFF);
        if (mask != 0 && !testCondition_Sex(mask, true, 1)) return;
    }
    // All three conditions must hold. This pass has no target yet and hands over 1 as fourth
    // argument; sendUseItemPacket tests the same conditions again with 2 and the resolved target.
    for (int i = 0; i < 3; ++i) {
        if (!testCondition(info.condition[i], uint32_t(info.conditionValue[i]), true, 1, 1, 0, nullptr, &info)) {
            logError("[CDlgItem::useItem]: testCondition() return false! \r\n");
            return;
        }
    }
    // Rename and teleport are just noted in the loop and acted on after it, so that a later code
    // failing checkFunc can still stop the use.
    bool teleport = false, rename = false;
    for (int i = 0; i < 8 && info.func[i] != 0; ++i) {
        const uint16_t code = info.func[i];
        if (!checkFunc(code, uint32_t(info.valueX[i]), uint32_t(info.valueY[i]))) return;
        teleport = teleport || code == kFuncTeleport;
        rename = rename || code == kFuncRename;
        // A quest script that needs no target runs at once and ends the use: no request goes out
        // and the cool-down does not start. With a target it is left to sendUseItemPacket, which
        // runs it once the target is known.
        if (code == kFuncQuestScript && (uint16_t(info._wNeedTarget) & kTargetNone) != 0) {
            const uint32_t values[3] = {uint32_t(info.valueY[i]), uint32_t(info.valueX[i]), 1};
            CQuestManage::GetInstance()->functionCLuaDoExe(values, 0, nullptr, kNoIndex);
            return;
        }
    }
    // These three come before the kind tests, so such items need no usable bit. Their order
    // decides when several apply: an item with both rename and teleport codes opens the rename
    // dialog.
    if (rename) return openRename(slot);
    if (container(info)) return openContainer(slot);
    if (teleport) return openTeleport();
    const uint32_t kind = uint32_t(info.nType);
    // Equipment is handed to the equipment page and leaves before the occasion and target checks,
    // which apply to usable kinds.
    if ((kind & kKindEquipment) != 0) {
        CDlgEquip::GetInstance()->sendEquipMsg(slot, CDlgEquip::kNoPart);
        return;
    }
    if ((kind & kKindUsable) == 0) return;
    // 0 refuses the item everywhere, bit 1 allows battle and bit 2 allows use outside it. A value
    // of 1 therefore ends in SITUATION_NO_NORMAL here, while 3 passes in both places.
    const uint8_t situation = info.needOccasion;
    if (situation == 0) {
        game::ShowHint("STRING_CANNOT_USEITEM");
        return;
    }
    if ((situation & kSituationNormal) == 0) {
        game::ShowHint("SITUATION_NO_NORMAL");
        return;
    }
    if (CDlgTradePlayer::shownOffers(slot)) {
        game::ShowHint("STRING_ITEM_USING");
        return;
    }
    if ((kind & kKindQuest) != 0) {
        luaTaskItemUse(int32_t(item->_nID));
        return;
    }
    if ((kind & kKindShellChange) != 0)
        return openShellChange(slot);
    // One of these four codes is enough to hand the whole item over; no target is asked for and no
    // use request is sent from here.
    for (uint16_t code : {uint16_t(252), uint16_t(253), uint16_t(254), uint16_t(255)}) {
        if (hasFunc(info, code)) return luahome::usevip(item);
    }
    // runScriptFunc answers false just when there is no user character, and that was ruled out
    // above. So the first code 138 normally ends the use, and further ones do not run.
    for (int i = 0; i < 8 && info.func[i] != 0; ++i) {
        if (info.func[i] == kFuncScript && runScriptFunc(*item, info.valueX[i], info.valueY[i])) return;
    }
    // The no-target bit wins over the others: a mask of 0x42 sends at once, although 0x2 alone
    // would ask for a target.
    const uint16_t mask = uint16_t(info._wNeedTarget);
    if ((mask & kTargetNone) != 0) {
        // Kind 0 resolves to the user's own character, so no character needs to be given and the
        // record carries a default id.
        sendUseItemPacket(0, nullptr, kNoIndex);
    } else if ((mask & kTargetChosen) != 0) {
        // Nothing is sent yet. The mouse goes into the use operation, and m_cUseSlot and
        // m_useClaim keep the item until a target is picked.
        setMouseOperation(kMouseOpUseItem, false);
    } else {
        game::ShowHintM("STRING_CANNOT_USEITEM", info.sName.c_str());
    }
}

void CDlgItem::useItemInBattle(uint8_t slot, uint8_t userKind) {
    CBattle* battle = runningBattle();
    // Tested again here, so a call that does not come through useItem cannot act outside an input
    // turn.
    if (battle == nullptr || !(battle->isUserInputTurn() || battle->isPetInputTurn())) return;
    const Item* item = getItem(slot);
    if (item == nullptr || item->_nID == 0u) return;
    const ItemInfoClient& info = infoOf(item->_nID);
    // In battle a frozen item is refused outright, without the unfreeze question useItem asks.
    if (item->_bFreeze != 0) {
        game::ShowHint("STRING_ITEM_IN_FREEZE");
        return;
    }
    if (info.needOccasion == 0) {
        game::ShowHint("STRING_CANNOT_USEITEM");
        return;
    }
    if ((info.needOccasion & kSituationBattle) == 0) {
        game::ShowHint("SITUATION_NO_BATTLE");
        return;
    }
    // userKind tells the test whether the player (1) or the pet (2) is the one using the item.
    for (int i = 0; i < 3; ++i) {
        if (!testCondition(info.condition[i], uint32_t(info.conditionValue[i]), true, 1, userKind, 0, nullptr,
                           nullptr))
            return;
    }
    const uint16_t mask = uint16_t(info._wNeedTarget);
    game::ShowHintM((mask & kTargetNone) != 0 ? "SKILL_USE_NOTARGET" : "SKILL_USE_TARGET", info.sName.c_str());
    for (int i = 0; i < 8 && info.func[i] != 0; ++i) {
        if (info.func[i] == kFuncScript && runScriptFunc(*item, info.valueX[i], info.valueY[i])) return;
    }
    // The choice goes to the battle as a command with its slot and target mask, not through
    // sendUseItemPacket, so the cool-down is not started here.
    battle->checkCommand(2, slot, 0, mask);
}

// --- function codes --------------------------------------------------------------------

bool CDlgItem::checkFunc(uint16_t code, uint32_t x, uint32_t y) {
    // Answers whether the use may go on, and shows the reason itself in most refusals. Codes
    // without a case or a timed entry pass.
    switch (code) {
        case 50:
            return CDlgSkill::GetInstance()->canLearnSkill(uint16_t(x), int32_t(y), true);
        case 51: {
            // Here x is the recipe's type and y its id. getRecipe takes the id first, whereas
            // isRecipeLearnedOf takes the type first.
            const ManufactureRecipeClient* recipe = g_ItemDB->getRecipe(y, x);
            if (recipe == nullptr) {
                logError("[CDlgItem::checkFunc]: 没有类型为%d, ID为%d的配方\r\n", int32_t(x), int32_t(y));
                return false;
            }
            const CDlgProfession* professions = CDlgProfession::GetInstance();
            if (professions->isRecipeLearnedOf(x, y)) {
                game::ShowHintM("STRING_RECIPE_LEARNED", recipe->name.c_str());
                return false;
            }
            const int32_t have = professions->getLevelOf(x);
            // The level needed is derived from the recipe's experience value, and having exactly
            // that level is enough.
            const int32_t need = tarrow::Profession::expUppLimit2LevelManufacture(int32_t(recipe->exp));
            if (have < need) {
                const char* name = StringRes::getProfessionName(uint16_t(x));
                game::ShowHintM("STRING_CONDITION_PROFESSION", name != nullptr ? name : "", need);
                return false;
            }
            return true;
        }
        case 65:
            if (CDlgMobBook::GetInstance()->hasMonster(uint16_t(x))) {
                game::ShowHint("STRING_MOB_BOOK_EXIST");
                return false;
            }
            return true;
        case 79:
            // The limit itself is already full: 119 passes, 120 is refused. Codes 87, 88 and 95
            // follow the same pattern with their own entries and limits.
            if (vipValue(9) < 120) return true;
            game::ShowHint("STRING_PACKAGE_EXPAND_OVER");
            return false;
        case 83: {
            const tarrow::PlayerData* data = CDlgEquip::GetInstance()->getPlayerData();
            // 65535 still passes and 65536 does not. This refusal shows no hint.
            return int32_t(data->nReputation) < 65536;
        }
        case 87:
            if (vipValue(10) < 120) return true;
            game::ShowHint("STRING_BANK_EXPAND_OVER");
            return false;
        case 88:
            if (vipValue(11) < 15) return true;
            game::ShowHint("STRING_PET_ROOM_EXPAND_OVER");
            return false;
        case 95:
            if (vipValue(12) < 988) return true;
            game::ShowHint("STRING_SKILL_ROOM_EXPAND_OVER");
            return false;
        default: {
            const int32_t entry = timedEntry(code);
            if (entry < 0) return true;
            // The entry holds an end time, so one that has passed, or is 0, allows the use; one
            // still running refuses it. The cast keeps times above 0x7FFFFFFF from reading as
            // negative.
            if (uint32_t(vipValue(entry)) <= GameClock::now()) return true;
            game::ShowHint("STRING_ERROR_USE_ALREADY");
            return false;
        }
    }
}

// --- the target and the request --------------------------------------------------------

bool CDlgItem::getUseTarget(CClientCharBase* given, UseTarget& target, uint8_t& kind, uint8_t index) {
    // Starts from an empty target so that nothing of an earlier one remains. kind is read and may
    // be rewritten, and false means there is nothing to aim at.
    target = UseTarget{};
    const bool user = given != nullptr && given->GetCharType() == CHARTYPE_USER;
    switch (kind) {
        case 0: {
            CClientCharUser* own = worldUser();
            target.character = own;
            return own != nullptr;
        }
        case 1:
        case 2:
            target.character = given;
            return given != nullptr;
        case 3:
            // Kinds 3, 4 and 8 take the index into the client's own inventory, equipment or
            // skills; the given character merely has to be of the user type.
            if (!user) return false;
            target.item = getItem(index);
            return target.item != nullptr;
        case 4:
            if (!user || index >= kEquipSlots) return false;
            target.item = CDlgEquip::GetInstance()->getEquipItem(index);
            return target.item != nullptr;
        case 5: {
            if (given == nullptr) return false;
            if (!user) {
                // A pet use aimed at a character that is not a user becomes kind 7, which the
                // condition test then sees. The sender keeps its own copy, so the record still
                // carries 5.
                kind = 7;
                target.character = given;
                return true;
            }
            int32_t pet = index;
            // Without an index the pet in battle is meant. If there is none either, the test below
            // refuses the target.
            if (index == kNoIndex) pet = CDlgPet::GetInstance()->getBattleIndex();
            if (pet < 0 || pet == kNoIndex) return false;
            if (CDlgPet::GetInstance()->getPetDataPtr(pet) == nullptr) return false;
            target.character = given;
            target.petIndex = pet;
            return true;
        }
        case 6: {
            // Here the index is a place in the battle, and the given character is ignored.
            CBattle* battle = CBattle::current();
            target.character = battle != nullptr ? battle->getChar(index) : nullptr;
            return target.character != nullptr;
        }
        case 8:
            if (!user) return false;
            target.skill = CDlgSkill::GetInstance()->getSkill(index);
            return target.skill != nullptr;
        default:
            return false;
    }
}

bool CDlgItem::sendUseItemPacket(uint8_t kind, CClientCharBase* given, uint8_t index) {
    const uint32_t now = tickNow();
    if (now - m_dwLastUseTick < kUseCoolDownMs) {
        game::ShowHint("STRING_ERROR_COLD_TIME");
        return false;
    }
    // Must come before the next test, which uses the result of getItem without a null check.
    if (!isValidSlot(m_cUseSlot)) return false;
    // The item was taken into use before the target was picked: a move in
    // between would make the request use whatever sits in the slot now.
    if (getItem(m_cUseSlot)->_nID == 0u && m_useClaim.id == 0u) return false;
    // The claim has to belong to this slot and still match its content. Otherwise the mouse
    // operation is cancelled too, since no target could make this use valid any more.
    if (m_useClaim.slot != m_cUseSlot || !stillHolds(m_useClaim, false)) {
        setMouseOperation(kMouseOpNone, true);
        return false;
    }
    // The cool-down starts before the target and the conditions are tested, so an attempt that
    // fails below also has to wait before the next one.
    m_dwLastUseTick = now;
    const Item* item = getItem(m_cUseSlot);
    const ItemInfoClient& info = infoOf(item->_nID);
    UseTarget target;
    // A copy, because getUseTarget may change the kind for the conditions while the record must
    // carry the one asked for.
    uint8_t resolved = kind;
    if (!getUseTarget(given, target, resolved, index)) {
        logError("[CDlgItem::sendUseItemPacket]: getUseTarget() return false! \r\n");
        return false;
    }
    // A failure here leaves the mouse operation as it is, so the player can go on to pick another
    // target.
    for (int i = 0; i < 3; ++i) {
        if (!testCondition(info.condition[i], uint32_t(info.conditionValue[i]), true, 2, 1, resolved, &target, &info))
            return false;
    }
    // The first code 136 runs its script in place of the request. The mouse reset, the sound and
    // the true answer follow either way.
    bool scripted = false;
    for (int i = 0; i < 8 && info.func[i] != 0; ++i) {
        if (info.func[i] != kFuncQuestScript) continue;
        const uint32_t values[3] = {uint32_t(info.valueY[i]), uint32_t(info.valueX[i]), 1};
        CQuestManage::GetInstance()->functionCLuaDoExe(values, kind, given, index);
        scripted = true;
        break;
    }
    if (!scripted) {
        const vexel::kernel::rvMPID id = given != nullptr ? given->MPID() : vexel::kernel::rvMPID();
        // Thirteen bytes: message id (0-1), slot (2), kind (3), character key (4-7), character
        // index (8-11) and target index (12), numbers low byte first. A key of 0x11223344 is
        // written as 44 33 22 11.
        uint8_t record[13] = {uint8_t(kMsgUseItem & 0xFF), uint8_t(kMsgUseItem >> 8), m_cUseSlot, kind};
        for (int b = 0; b < 4; ++b) {
            record[4 + b] = uint8_t(id.Key >> (8 * b));
            record[8 + b] = uint8_t(id.Index >> (8 * b));
        }
        record[12] = index;
        send(record, sizeof record);
    }
    setMouseOperation(kMouseOpNone, true);
    playSound(info.wSoundPick);
    return true;
}

// --- enchanting and repairing ----------------------------------------------------------

void CDlgItem::startEnchant(uint8_t kind, uint8_t index) {
    // First of three steps: this checks the items and asks to start, beginEnchantWait runs the
    // bar, and onEnchantWaitDone sends the actual use. Kind 3 aims at an inventory slot, kind 4 at
    // an equipped part.
    const uint32_t now = tickNow();
    if (now - m_dwLastUseTick < kUseCoolDownMs) {
        game::ShowHint("STRING_ERROR_COLD_TIME");
        return;
    }
    m_dwLastUseTick = now;
    const Item* target = nullptr;
    int32_t stored = index;
    if (kind == 3) {
        if (!isValidSlot(index)) {
            logError("[CDlgItem::startEnchant]目标物品越界 \r\n");
            return;
        }
        if (!isValidSlot(m_cUseSlot)) {
            logError("[CDlgItem::startEnchant]付魔物品越界 \r\n");
            return;
        }
        target = getItem(index);
    } else if (kind == 4) {
        CDlgEquip* equip = CDlgEquip::GetInstance();
        // The part counts within the shown equipment set, while the equipment is stored set after
        // set. Part 3 of set 1 is stored at kParts + 3.
        stored = int32_t(index) + CDlgEquip::kParts * equip->getShownSet();
        if (stored >= kEquipSlots) {
            logError("[CDlgItem::startEnchant]目标物品越界\r\n");
            return;
        }
        if (!isValidSlot(m_cUseSlot)) {
            logError("[CDlgItem::startEnchant]付魔物品越界\r\n");
            return;
        }
        target = equip->getEquipItem(stored);
        if (target == nullptr) {
            logError("[CDlgItem::startEnchant]: target equip is NULL! \r\n");
            return;
        }
    } else {
        return;
    }
    // An empty slot or anything but equipment ends the attempt silently.
    if (target->_nID == 0u || (uint32_t(infoOf(target->_nID).nType) & kKindEquipment) == 0) return;
    const Item* enchant = getItem(m_cUseSlot);
    if (enchant == nullptr || enchant->_nID == 0u) return;
    const ItemInfoClient& info = infoOf(enchant->_nID);
    UseTarget aimed;
    aimed.item = target;
    for (int i = 0; i < 3; ++i) {
        if (!testCondition(info.condition[i], uint32_t(info.conditionValue[i]), true, 0, 1, 0, &aimed, nullptr))
            return;
    }
    setMouseOperation(kMouseOpNone, true);
    // The busy state keeps useItem out until endEnchant or the answer makes the user idle again.
    if (CClientCharUser* user = worldUser()) user->setState(kStateEnchanting);
    m_bEnchanting = true;
    m_cEnchantKind = kind;
    // The stored index is kept, not the part clicked, so showing another equipment set during the
    // wait does not change the target.
    m_cEnchantIndex = uint8_t(stored);
    // Equipped items get no claim, and onEnchantWaitDone therefore checks the claim for kind 3
    // alone.
    m_enchantClaim = kind == 3 ? claimSlot(index) : SlotClaim{};
    // Limits the wait for the server's answer; endEnchantPastTimeLimit ends the enchant when none
    // comes.
    m_enchantWait.begin(0);
    // The start message is just its id. Slot and target follow in the use record after the wait.
    const uint8_t record[2] = {uint8_t(kMsgEnchantStart & 0xFF), uint8_t(kMsgEnchantStart >> 8)};
    send(record, sizeof record);
    DlgWait::GetInstance()->m_nKind = DlgWait::kEnchant;
    DlgWait::GetInstance()->Show(true, true);
}

void CDlgItem::beginEnchantWait() {
    // Started: the wait dialog's own 3 s run; the time limit starts again
    // when the use goes out.
    m_enchantWait.end(0);
    DlgWait* wait = DlgWait::GetInstance();
    wait->m_nKind = DlgWait::kEnchant;
    wait->m_nSoundGroup = 0;
    // Set before Start so that the end of the bar finds its handler.
    wait->m_funcOnDone.make(this, &CDlgItem::onEnchantWaitDone);
    wait->Start(kEnchantWaitMs);
}

void CDlgItem::onEnchantWaitDone() {
    // Both the enchanting item and an enchanted inventory item must still
    // be where they were when the enchant began. An enchant that does not
    // go out ends here: no answer would come to end its busy state.
    const bool valid = isValidSlot(m_cUseSlot);
    // The send stands last in the condition, so it is tried only when slot and claim hold. It
    // checks the claim on the enchanting item itself.
    if (valid && (m_cEnchantKind != 3 || stillHolds(m_enchantClaim, false)) &&
        sendUseItemPacket(m_cEnchantKind, worldUser(), m_cEnchantIndex)) {
        m_enchantWait.begin(0);
        return;
    }
    endEnchant();
}

void CDlgItem::endEnchantPastTimeLimit() {
    // Taking the expired entry also removes it, so one timeout is handled once.
    if (m_enchantWait.takeExpired().empty()) return;
    // Only while the wait dialog still waits for this enchant: its answer
    // hides it, and the user may be busy with something else since.
    if (DlgWait::IsCreated() && DlgWait::IsShow() && DlgWait::GetInstance()->m_nKind == DlgWait::kEnchant)
        endEnchant();
}

void CDlgItem::onEnchantBarClosed() {
    // The bar also closes after an answer. A user still in the enchanting state means it closed
    // before that, and the enchant has to be ended here.
    if (!m_bEnchanting) return;
    const CClientCharUser* user = worldUser();
    if (user != nullptr && user->getState() == kStateEnchanting) {
        endEnchant();
        return;
    }
    // Its answer closed it and made the user idle.
    forgetEnchant();
}

void CDlgItem::forgetEnchant() {
    m_bEnchanting = false;
    m_enchantWait.clear();
    m_enchantClaim = SlotClaim{};
}

void CDlgItem::endEnchant() {
    // Comes before Stop(): should stopping the bar call onEnchantBarClosed, that finds
    // m_bEnchanting false and returns instead of ending the enchant twice.
    forgetEnchant();
    if (DlgWait::IsCreated()) DlgWait::GetInstance()->Stop();
    if (CClientCharUser* user = worldUser()) {
        user->setState(kStateIdle);
        user->setAction(kActionIdle, true);
    }
}

// The slot given is the target among the equipped items; the item being used is the one in
// m_cUseSlot.
void CDlgItem::useItemOnEquip(uint8_t slot) { sendUseItemPacket(4, worldUser(), slot); }

void CDlgItem::repairWithItem(uint8_t slot) {
    const Item* item = getItem(slot);
    if (item == nullptr || item->_nID == 0u) return;
    const ItemInfoClient& info = infoOf(item->_nID);
    // Nothing is sent for an item without a durability limit or one already full: 80 of 80 stops
    // here, 35 of 80 goes on.
    if ((uint32_t(info.nType) & kKindRepairable) == 0 || uint16_t(info.wCountOrEndureMax) == kNoDurabilityLimit ||
        item->_wCountOrEndure == item->_wCurrEndureMax)
        return;
    sendUseItemPacket(3, worldUser(), slot);
}

void CDlgItem::onUnfreezeConfirm(uint8_t slot) {
    // Looked up again, because the slot may have been emptied while the question was open.
    const Item* item = getItem(slot);
    if (item == nullptr || item->_nID == 0u) return;
    sendRemoveFreeze(1, slot);
}
