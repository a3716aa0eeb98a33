/*
 * Runs the command bar of a battle, which serves the user in turn 0 and the battle pet in turn 1.
 * SetCmdObject selects the turn and enables the buttons that fit it, and update shows the bar
 * beside the served combatant during the command stage. A click passes through ProcessMsg to a
 * button's method, which puts a basic command to the battle or opens a list to choose from.
 * onUserCommand and onPetCommand store the last command of each side, and sendAgain issues it
 * again for the auto buttons, the repeat button and the automatic rounds. commandRepeat holds the
 * repeat flag and the rounds left, shared with the repeat dialog.
 */
#include "game/battle/DlgUserCmd.h"

#include <cstdio>

#include "engine/gui/popups/PopMenu.h"
#include "game/app/GameTables.h"
#include "game/battle/Battle.h"
#include "game/app/Hints.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/Item.h"
#include "game/data/MobLevelRes.h"
#include "game/data/PlayerData.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgRepeatTimes.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/pets/DlgPetSkill.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"

using namespace vexel::engine;

namespace {

// Basic command ids of the bar.
constexpr int32_t kAttackId = 1, kDefendId = 3, kProtectId = 4, kSendOutId = 5, kCallbackId = 6, kEscapeId = 7;
// Passed as the last argument of checkCommand, to go with the command being checked.
constexpr int32_t kNoTarget = 64, kEnemies = 46, kProtectFlags = 158, kOwnSide = 16;
constexpr int32_t kBarExtra = 1;
constexpr int32_t kPetSlots = 20;
constexpr int32_t kMenuLeft = 120;

CBattle& battle() { return theBattle(); }

// The combatant the bar serves in a turn, null without one.
CClientCharBase* servedChar(int32_t turn) {
    // Any turn other than 0 or 1 gives slot -1 and so no combatant, and a negative index from the
    // battle ends the same way. Callers must expect null.
    const CBattle& b = battle();
    const int32_t slot = turn == 0 ? b.getUserIndex() : turn == 1 ? b.getPetIndex() : -1;
    return slot >= 0 ? b.getChar(slot) : nullptr;
}

// Calls a script function without arguments or results. A name that holds no function is passed
// over silently, so a script need not define the hook.
void callGlobal(const char* name) {
    vexel::kernel::guardedLuaCall("CDlgUserCmd::SetCmdObject", [&](lua_State* L) {
        lua_getglobal(L, name);
        if (lua_type(L, -1) != LUA_TFUNCTION) return;
        luabind::detail::protected_call(L, 0, 0);
    });
}

// Gives the lowest slot holding a usable stack of the item, or -1. Id 0 is turned away first
// because it marks an empty record, as inventorySlotEmpty also assumes, and must not match one.
int32_t inventorySlotOf(uint32_t itemId) {
    if (itemId == 0) return -1;
    const CDlgItem* inventory = CDlgItem::GetInstance();
    const int32_t capacity = inventory->getCapacity();
    for (int32_t slot = 0; slot < capacity; ++slot) {
        const tarrow::Item* item = inventory->getItem(slot);
        if (item != nullptr && item->_nID == itemId && item->_wCountOrEndure != 0) return slot;
    }
    return -1;
}

bool inventorySlotEmpty(int32_t slot) {
    const tarrow::Item* record = CDlgItem::GetInstance()->getItem(slot);
    return record == nullptr || record->_nID == 0u || record->_wCountOrEndure == 0;
}

}  // namespace

const char* CDlgUserCmd::styleName(uint8_t style) {
    // Indexed by the values commandStyle returns, so the order here is tied to those constants. A
    // style of 8 or more falls back to the attack look.
    static const char* const names[] = {"battle_attack",  "battle_defend",   "battle_item",    "battle_protect",
                                        "battle_escape",  "battle_callback", "battle_sendout", "battle_skill"};
    return style < 8 ? names[style] : names[0];
}

uint8_t CDlgUserCmd::commandStyle(int32_t kind, int32_t id) {
    // The kind is tested before the id because ids overlap between kinds: for an item the id is an
    // inventory slot, so an item in slot 3 would otherwise get the look of defend, whose basic id
    // is also 3.
    if (kind == CBattle::kCmdItem) return kItem;
    if (kind == CBattle::kCmdSkill) return kSkill;
    switch (id) {
        case kDefendId: return kDefend;
        case kProtectId: return kProtect;
        case kSendOutId: return kSendOut;
        case kCallbackId: return kCallback;
        case kEscapeId: return kEscape;
        default: return kAttack;
    }
}

CDlgUserCmd::CDlgUserCmd() {
    // The bar stays while the player works in other dialogs.
    _bAlwaysShow = true;
}

CDlgUserCmd::~CDlgUserCmd() = default;

bool CDlgUserCmd::Create(bool show, bool modal) {
    _bAlwaysShow = true;
    return CDlgBase::Create(game::dialogLayoutPath("usercmd.xml").c_str(), show, modal, false);
}

void CDlgUserCmd::onInitDlg() {
    game::bindControl(*this, "usercmd.button.attack", m_pAttack);
    game::bindControl(*this, "usercmd.button.defend", m_pDefend);
    game::bindControl(*this, "usercmd.button.user.auto", m_pUserAuto);
    game::bindControl(*this, "usercmd.button.pet.auto", m_pPetAuto);
    game::bindControl(*this, "usercmd.button.skill", m_pSkill);
    game::bindControl(*this, "usercmd.button.repeat", m_pRepeat);
    game::bindControl(*this, "usercmd.button.item", m_pItem);
    game::bindControl(*this, "usercmd.button.pet.sendout", m_pSendOut);
    game::bindControl(*this, "usercmd.button.pet.callback", m_pCallback);
    game::bindControl(*this, "usercmd.button.escape", m_pEscape);
    game::bindControl(*this, "usercmd.button.protect", m_pProtect);
    // There is nothing to repeat yet. SetCmdObject enables each auto button once its side has a
    // remembered command.
    if (m_pUserAuto) m_pUserAuto->setEnable(false);
    if (m_pPetAuto) m_pPetAuto->setEnable(false);
}

GUI_button* CDlgUserCmd::button(const char* name) const {
    // The lookup is not const, hence the cast on this. A control of another type under that name
    // gives null.
    return dynamic_cast<GUI_button*>(const_cast<CDlgUserCmd*>(this)->GetDlgCtrl(name));
}

bool CDlgUserCmd::usable(const vexel::utils::AutoRef<GUI_button>& b) const { return b && b->isEnabled(); }

int32_t CDlgUserCmd::ProcessMsg(const GuiQueuedEvent& event) {
    const CBattle& b = battle();
    if (!b.isInBattle() || !(b.isUserInputTurn() || b.isPetInputTurn()) || event.Type != GUIEVENT_MOUSECLICK)
        return kDlgNotHandled;
    const Widget* sender = event.sender.get();
    // A button that was not bound is a null pointer too, so without this test an event with no
    // sender would match the first such button in the chain below.
    if (sender == nullptr) return kDlgNotHandled;
    if (sender == m_pSkill.get()) onSkill();
    else if (sender == m_pItem.get()) onItem();
    else if (sender == m_pAttack.get()) onAttack();
    else if (sender == m_pDefend.get()) onDefend();
    else if (sender == m_pProtect.get()) onProtect();
    else if (sender == m_pEscape.get()) onEscape();
    else if (sender == m_pCallback.get()) onCallback();
    else if (sender == m_pSendOut.get()) showSendOutMenu();
    else if (sender == m_pRepeat.get()) startAutoRepeat();
    else if (sender == m_pUserAuto.get() || sender == m_pPetAuto.get()) repeatLast();
    else return kDlgNotHandled;
    return kDlgHandled;
}

void CDlgUserCmd::Show(bool show, bool playSound) {
    // Opening is refused without a word when there is no combatant to serve or its screen depth is
    // beyond 1. Hiding always goes through. A refused call leaves a bar that is already open as it
    // was, so update hides it itself in those cases.
    if (show) {
        CClientCharBase* c = servedChar(m_nTurn);
        if (c == nullptr || c->GetScreenZ() > 1.0f) return;
    }
    CDlgBase::Show(show, playSound);
}

// --- the buttons ---------------------------------------------------------------------

void CDlgUserCmd::onSkill() {
    // In the user's turn this switches the skill shortcut on or off. ProcessMsg lets clicks
    // through only in an input turn of the user or the pet, so the other branch is the pet's.
    if (battle().isUserInputTurn()) {
        game::showShortcut(game::kShortcutSkills, !game::shortcutShown(game::kShortcutSkills));
    } else {
        CDlgPetSkill::GetInstance()->openForBattlePet();
    }
}

void CDlgUserCmd::onItem() {
    if (!usable(m_pItem)) return;
    game::showShortcut(game::kShortcutInventory, !game::shortcutShown(game::kShortcutInventory));
}

void CDlgUserCmd::onAttack() {
    // update keeps the bar hidden while this is false; onRoundReport sets it again.
    m_bReady = false;
    if (usable(m_pAttack)) battle().checkCommand(CBattle::kCmdBasic, kAttackId, kBarExtra, kEnemies);
}

void CDlgUserCmd::onDefend() {
    if (usable(m_pDefend)) battle().checkCommand(CBattle::kCmdBasic, kDefendId, kBarExtra, kNoTarget);
}

void CDlgUserCmd::onProtect() {
    if (usable(m_pProtect)) battle().checkCommand(CBattle::kCmdBasic, kProtectId, kBarExtra, kProtectFlags);
}

void CDlgUserCmd::onEscape() {
    if (usable(m_pEscape)) battle().checkCommand(CBattle::kCmdBasic, kEscapeId, kBarExtra, kNoTarget);
}

void CDlgUserCmd::onCallback() {
    // An enabled button is not enough here: the order belongs to the user's turn and needs a
    // living pet to call back.
    if (usable(m_pCallback) && battle().isUserInputTurn() && battle().isPetAlive())
        battle().checkCommand(CBattle::kCmdBasic, kCallbackId, kBarExtra, kNoTarget);
}

void CDlgUserCmd::showSendOutMenu() {
    if (!usable(m_pSendOut)) return;
    CDlgPet* pets = CDlgPet::GetInstance();
    const int32_t out = CDlgPet::GetInstance()->getBattleIndex();
    const tarrow::PlayerData* player = CDlgEquip::ownPlayerData();
    const int32_t playerLevel = player != nullptr ? static_cast<int32_t>(player->Level) : 0;
    CDlgPopMenu::Reset();
    int32_t entries = 0;
    for (int32_t slot = 0; slot < kPetSlots; ++slot) {
        // The pet already in battle is left out, and so are empty slots.
        const CDlgPet::ClientPetData* pet = slot != out ? pets->getPet(slot) : nullptr;
        if (pet == nullptr) continue;
        const tarrow::PetData& record = pet->petData;
        const uint32_t mob = static_cast<uint32_t>(record._nMobID.get());
        // The mob's rare value acts as the player level needed. Without player data the level is
        // 0, which drops every pet whose value is above 0.
        if (static_cast<int32_t>(g_MobDB.getMobInfo(mob).base.rare) > playerLevel) continue;
        char text[64];
        std::snprintf(text, sizeof text, "%s(Lv %d)", record.getName().c_str(), static_cast<int32_t>(record._cLevel));
        // The entry's id is the pet slot, not its position in the menu, since slots may have been
        // skipped; onSendOutPet takes a slot.
        CDlgPopMenu::AddMenuItem(text, static_cast<uint32_t>(slot), false, false, nullptr);
        ++entries;
    }
    // With no pet to offer, the menu is not opened at all.
    if (entries == 0) return;
    CDlgPopMenu::SetOwner(&CDlgUserCmd::onSendOutPet);
    const GuiRect at = m_pSendOut->getScreenRect();
    // Opens under the button, moved left by kMenuLeft: a button at (500, 300) that is 40 high puts
    // the menu at (380, 340).
    CDlgPopMenu::Popup(at.x - kMenuLeft, at.y + at.h);
}

void CDlgUserCmd::onSendOutPet(int32_t petSlot) {
    const CDlgPet::ClientPetData* pet = CDlgPet::GetInstance()->getPet(petSlot);
    // The slot is read again at the time of the choice, and one without a pet ends the order here.
    if (pet == nullptr) return;
    const int32_t level = pet->petData._cLevel;
    const tarrow::PlayerData* player = CDlgEquip::ownPlayerData();
    const int32_t playerLevel = player != nullptr ? static_cast<int32_t>(player->Level) : 0;
    CClientCharUser* user = worldUser();
    const int32_t drive = user != nullptr ? user->getDrivePetSwitch() : 0;
    // A failed call counts as allowed: the server decides.
    const bool allowed = vexel::kernel::guardedLuaCall("OnCallPet", true, [&](lua_State* L) {
        lua_getglobal(L, "CanPutPetToBattle");
        if (lua_type(L, -1) != LUA_TFUNCTION) return true;
        lua_pushnumber(L, level);
        lua_pushnumber(L, playerLevel);
        lua_pushnumber(L, drive);
        luabind::detail::protected_call(L, 3, 1);
        // Only a plain false from the script forbids the pet. No function, nil or a number all
        // count as allowed.
        return !(lua_type(L, -1) == LUA_TBOOLEAN && !lua_toboolean(L, -1));
    });
    if (!allowed) {
        // The user's drive switch picks the script variable with the level limit; a value outside
        // 1 to 3, or no user, takes the default one.
        const char* limitName = drive == 1   ? "REBIRTH_DRIVE_PET_LIMIT_1"
                                : drive == 2 ? "REBIRTH_DRIVE_PET_LIMIT_2"
                                : drive == 3 ? "REBIRTH_DRIVE_PET_LIMIT_3"
                                             : "DEFAULT_DRIVE_PET_LIMIT";
        // -1 stands for a limit the scripts do not give as a number. The hint is then left out,
        // but the pet is still refused.
        const double limit = vexel::kernel::guardedLuaCall("OnCallPet", -1.0, [&](lua_State* L) {
            lua_getglobal(L, limitName);
            return lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : -1.0;
        });
        if (limit >= 0.0) game::ShowHintM("BATTLE_SENDOUTPET_LV", static_cast<int32_t>(limit));
        return;
    }
    // For this command the third argument carries the pet slot, where the other basic commands
    // pass kBarExtra.
    battle().checkCommand(CBattle::kCmdBasic, kSendOutId, petSlot, kNoTarget);
}

// --- repeating ---------------------------------------------------------------------

bool CDlgUserCmd::sendAgain(LastCommand& last) {
    // An item command remembers a slot, which may have been used up since. If slot 4 is empty and
    // the same item lies in slot 9, the stored id becomes 9 and later repeats start from there.
    // With no other stack the old slot stays.
    if (last.kind == CBattle::kCmdItem && inventorySlotEmpty(last.id)) {
        const int32_t other = inventorySlotOf(last.itemId);
        if (other >= 0) last.id = static_cast<uint16_t>(other);
    }
    CBattle& b = battle();
    if (!b.checkCommand(last.kind, last.id, last.extra, kOwnSide)) {
        if (last.id == kEscapeId) return false;
    }
    // The remembered target goes through getDefaultTarget, so the battle decides whom the repeated
    // command is aimed at.
    b.sendCommand(b.getDefaultTarget(last.target));
    return true;
}

// Serves both auto buttons; the turn, not the button clicked, decides whose command is sent.
// Without a remembered command the click does nothing.
void CDlgUserCmd::repeatLast() {
    const CBattle& b = battle();
    if (b.isUserInputTurn() && m_bUserLast)
        sendAgain(m_user);
    else if (b.isPetInputTurn() && m_bPetLast)
        sendAgain(m_pet);
}

void CDlgUserCmd::startAutoRepeat() {
    if (!usable(m_pRepeat)) return;
    // Besides starting the repetition, the click sends the current side's command at once instead
    // of waiting for update.
    CDlgRepeatTimes::startRepeat();
    const CBattle& b = battle();
    if (b.isUserInputTurn() && m_bUserLast)
        sendAgain(m_user);
    else if (b.isPetInputTurn() && b.isPetAlive() && m_bPetSent)
        sendAgain(m_pet);
}

// Returns whether a command went out; update hides the bar on true and leaves it open for the
// player on false.
bool CDlgUserCmd::autoRepeat() {
    const CBattle& b = battle();
    if (b.isUserInputTurn() && m_bUserLast) return sendAgain(m_user);
    if (b.isPetInputTurn() && b.isPetAlive() && m_bPetSent) return sendAgain(m_pet);
    return false;
}

// --- the battle's side ---------------------------------------------------------------

void CDlgUserCmd::remember(LastCommand& last, GUI_button* autoButton, int32_t kind, int32_t id, int32_t extra,
                           int32_t target) {
    // The fields are narrower than the arguments: kind and target keep 8 bits, id and extra 16.
    last.kind = static_cast<uint8_t>(kind);
    last.id = static_cast<uint16_t>(id);
    last.extra = static_cast<uint16_t>(extra);
    last.target = static_cast<uint8_t>(target);
    last.style = commandStyle(kind, id);
    last.itemId = 0;
    if (kind == CBattle::kCmdItem) {
        // For an item, id is a slot whose content can change, so the item's own id is kept as
        // well; sendAgain needs it to find another stack. For other kinds it stays 0, which
        // inventorySlotOf never matches.
        const tarrow::Item* record = CDlgItem::GetInstance()->getItem(id);
        last.itemId = record != nullptr ? static_cast<uint32_t>(record->_nID) : 0;
    }
    // The auto button takes on the look of the command it would repeat.
    if (autoButton != nullptr) autoButton->applyStyle(styleName(last.style));
}

void CDlgUserCmd::onUserCommand(int32_t kind, int32_t id, int32_t extra, int32_t target) {
    remember(m_user, m_pUserAuto.get(), kind, id, extra, target);
    m_bUserLast = true;
}

// Sets two flags with different uses: m_bPetLast lets the auto button repeat and is cleared by
// resetPet, while m_bPetSent is the one the repeat button and the automatic rounds ask for.
void CDlgUserCmd::onPetCommand(int32_t kind, int32_t id, int32_t extra, int32_t target) {
    remember(m_pet, m_pPetAuto.get(), kind, id, extra, target);
    m_bPetSent = true;
    m_bPetLast = true;
}

void CDlgUserCmd::onRoundReport() {
    m_bReady = true;
    CommandRepeat& repeat = commandRepeat();
    // Counts one automatic round as done. From 3 the count goes to 2, the text is refreshed and
    // repeating goes on; from 1 it goes to 0 and falls through to the end of repeating below. A
    // count that was already 0 ends there too.
    if (repeat.count > 0) {
        --repeat.count;
        if (repeat.count > 0) {
            if (CDlgRepeatTimes::IsCreated()) CDlgRepeatTimes::GetInstance()->updateText();
            return;
        }
    }
    repeat.flag = 0;
    CDlgRepeatTimes::Hide();
}

void CDlgUserCmd::SetCmdObject(int32_t turn) {
    m_nTurn = turn;
    auto enable = [](const vexel::utils::AutoRef<GUI_button>& b, bool on) {
        if (b) b->setEnable(on);
    };
    auto hide = [](const vexel::utils::AutoRef<GUI_button>& b) {
        if (b) b->setShow(false);
    };
    if (turn == 0) {
        // The wait before an automatic command is restarted only in the user's turn; the pet's
        // turn carries on with what is left of it.
        m_fAutoCountdown = kAutoWait;
        enable(m_pSendOut, true);
        enable(m_pCallback, true);
        enable(m_pEscape, true);
        // Repeating is offered only to a side that has sent something.
        enable(m_pRepeat, m_bUserLast);
        enable(m_pUserAuto, m_bUserLast);
        hide(m_pUserAuto);
        hide(m_pPetAuto);
        callGlobal("ActorButton");
    } else if (turn == 1) {
        // Sending out, calling back and escaping are the user's orders, so the pet's turn locks
        // them.
        enable(m_pSendOut, false);
        enable(m_pCallback, false);
        enable(m_pEscape, false);
        enable(m_pRepeat, m_bPetSent);
        enable(m_pPetAuto, m_bPetLast);
        hide(m_pUserAuto);
        hide(m_pPetAuto);
        callGlobal("PetButton");
    } else {
        // Any other turn closes the bar and leaves the turn timer as it was.
        Show(false, false);
        return;
    }
    m_fTurnTimer = kTurnTimer;
}

void CDlgUserCmd::update(float dt) {
    const CBattle& b = battle();
    if (b.Stage() != BATTLESTAGE_INPUTCOMMAND) return;
    if (m_nTurn != 0 && m_nTurn != 1) {
        Show(false, false);
        return;
    }
    CClientCharBase* c = servedChar(m_nTurn);
    // Show(true) would only refuse to open in the first two cases, so a bar left open from an
    // earlier frame has to be hidden here.
    if (c == nullptr || c->GetScreenZ() > 1.0f || !m_bReady) {
        Show(false, false);
        return;
    }
    const CommandRepeat& repeat = commandRepeat();
    if (repeat.flag) {
        // The wait applies only while fewer than kAutoRounds rounds are left; at that count or
        // above, the command goes out at once. During the wait the code falls through to Show
        // below, so the bar stays open and the player can still act.
        if (m_fAutoCountdown >= 0.0f && repeat.count < kAutoRounds) {
            m_fAutoCountdown -= dt;
        } else if (autoRepeat()) {
            Show(false, false);
            return;
        }
    }
    Show(true, false);
    const int32_t fx = c->GetPosScreenX(), fy = c->GetPosScreenY();
    const int32_t hx = c->GetHeadScreenX(), hy = c->GetHeadScreenY();
    // The distance from head to foot scales the offset, so the bar keeps its place beside the
    // figure at any size. With the foot at (400, 500) and the head at (400, 300), h is 200 and the
    // window goes to (366, 320).
    const float h = static_cast<float>(fy - hy);
    if (_pWindow)
        _pWindow->setPosition(static_cast<int32_t>(static_cast<float>(fx + hx) / 2.0f - 0.17f * h),
                              static_cast<int32_t>(static_cast<float>(fy + hy) / 2.0f - 0.4f * h));
    if (m_pUserAuto) m_pUserAuto->setPosition(0, 0);
    if (m_pPetAuto) m_pPetAuto->setPosition(0, 0);
    // Runs only in frames that show the bar and stops after falling below 0, so hidden frames cost
    // no time.
    if (m_fTurnTimer >= 0.0f) m_fTurnTimer -= dt;
}

// The stored command is left in place; clearing m_bUserLast is enough, since each way of repeating
// it asks that flag first. The shared repeat flag goes too, which ends automatic rounds for the
// pet as well.
void CDlgUserCmd::resetUser() {
    m_bUserLast = false;
    commandRepeat().flag = 0;
    if (m_pUserAuto) m_pUserAuto->applyStyle(styleName(kAttack));
}

// Unlike resetUser, this leaves the shared repeat flag alone, so the user's automatic rounds go
// on.
void CDlgUserCmd::resetPet() {
    m_bPetLast = false;
    if (m_pPetAuto) m_pPetAuto->applyStyle(styleName(kAttack));
}
