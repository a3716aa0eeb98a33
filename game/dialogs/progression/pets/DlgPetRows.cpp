// The pet list's rows in the game's run-time tables (the consumers of the
// pet messages and the scripts' pet classes), installed while the library
// loads; the world's refresh of the pet page around a battle; and the pet
// list's item place (ItemDropRules.h).
#include <cstring>

#include "game/dialogs/items/ItemDropRules.h"
#include "game/app/GameTables.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/app/MyView.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/lua/GameLua.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/pets/DlgPetRows.h"
#include "library/luabind/luabind.h"
#include "netio/MsgQueue.h"

namespace {

using vexel::netio::NetInfo;

template <int32_t (CDlgPet::*Operation)(const uint8_t*, uint32_t)>
int32_t call(void* owner, NetInfo*, const uint8_t* message, uint32_t* length) {
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    if (message == nullptr) return -1;
    return (static_cast<CDlgPet*>(owner)->*Operation)(message, size);
}

void* petList() { return CDlgPet::GetInstance(); }
CDlgPet* pets() { return CDlgPet::GetInstance(); }

}  // namespace

namespace game::pets {

void refreshAroundBattle() {
    if (!CDlgPet::IsCreated()) return;
    CDlgPet* dialog = ::pets();
    CGame* game = theView().peekGame();
    const bool fighting = game != nullptr && game->GetUser() != nullptr &&
                          game->GetUser()->getState() == CGame::kStateBattle;
    if (fighting && !dialog->battleRunning())
        dialog->onBattleStart();
    else if (!fighting && dialog->battleRunning())
        dialog->onBattleEnd();
    else if (!fighting)
        dialog->unlockDialog();  // gathering stopped
}

}  // namespace game::pets

namespace game::items {

// The pet list is an item place of its own (no slot), so a drop of an item
// dialog's cell onto a row finds no item place under it.
bool petListPlace(int32_t, const vexel::engine::Widget* widget, int32_t, int32_t& slot) {
    if (!CDlgPet::IsCreated() || ::pets()->getListRowOfWidget(widget) < 0) return false;
    slot = -1;
    return true;
}

}  // namespace game::items

namespace {

void installPetRows() {
    game::GameTables& tables = game::gameTables();
    tables.msgConsumers[195] = {&petList, &call<&CDlgPet::OnA2CPetList>};
    tables.msgConsumers[196] = {&petList, &call<&CDlgPet::OnA2CPetAdd>};
    tables.msgConsumers[198] = {&petList, &call<&CDlgPet::OnA2CPetDiscard>};
    tables.msgConsumers[200] = {&petList, &call<&CDlgPet::OnA2CPetJoinBattle>};
    tables.msgConsumers[212] = {&petList, &call<&CDlgPet::OnA2CPetLearnSkill>};
    tables.msgConsumers[922] = {&petList, &call<&CDlgPet::OnA2CHomeUnlockPet>};

    // The scripts' pet classes.
    tables.luaDialogClasses[game::kLuaDlgPet] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CDlgPet>("CDlgPet")];
    };
    game::lua::gameLuaGroups().petSlotClass = &CDlgPet::registerLua;
}

const bool g_installed = (installPetRows(), true);

}  // namespace
