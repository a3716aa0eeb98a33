// The pet list in the game seams: the consumers of the pet messages, the
// world's pet calls (shown pet, renaming, reset, entry), the battle's pet,
// the portrait's pet button, the character panel's pet page and what the
// scripts and the speed bar ask of the pets. Filled while the library
// loads.
#include <cstring>

#include "game/dialogs/items/ItemDrop.h"
#include "game/app/GameSeams.h"
#include "game/app/PetSeams.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/hud/SpeedBarSeams.h"
#include "game/app/MyView.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/lua/GameLua.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/pets/DlgPetSeams.h"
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

void installPetSeams() {
    CDlgRoleBase::registerPage(CDlgRoleBase::kPagePet,
                               {[]() -> CDlgRoleBase* { return CDlgPet::GetInstance(); },
                                [] { return CDlgPet::IsCreated(); }, [] { return pets()->getPetCount(); }});
    game::GameSeams& seams = game::gameSeams();
    seams.msgConsumers[195] = {&petList, &call<&CDlgPet::OnA2CPetList>};
    seams.msgConsumers[196] = {&petList, &call<&CDlgPet::OnA2CPetAdd>};
    seams.msgConsumers[198] = {&petList, &call<&CDlgPet::OnA2CPetDiscard>};
    seams.msgConsumers[200] = {&petList, &call<&CDlgPet::OnA2CPetJoinBattle>};
    seams.msgConsumers[212] = {&petList, &call<&CDlgPet::OnA2CPetLearnSkill>};
    seams.msgConsumers[922] = {&petList, &call<&CDlgPet::OnA2CHomeUnlockPet>};

    // The world: the shown pet (203, 202), a renamed pet (207), the reset,
    // the two pet counts of the player record at a full entry (the dialog
    // is made there, unshown).
    seams.petDialogShownSlot = [] { return pets()->getShowIndex(); };
    seams.setPetDialogShownSlot = [](int32_t slot) { pets()->setShowIndex(slot); };
    seams.renamePetSlot = [](int32_t slot, const char* name) { pets()->OnA2CPetNameChange(slot, name); };
    seams.setPetCounts = [](uint8_t first, uint8_t second) { pets()->setEntryCounts(first, second); };
    seams.petSecondCount = [] { return pets()->getEntryCount(1); };
    seams.battlePetKind = []() -> int32_t {
        CDlgPet* dialog = pets();
        const tarrow::PetData* pet = dialog->getPetDataPtr(dialog->getBattleIndex());
        return pet != nullptr ? pet->_nMobID.get() : 0;
    };

    // The user character: the pet count, the shown pet recalled, the
    // scripts' data ready.
    seams.petCount = [] { return pets()->getPetCount(); };
    seams.recallShownPet = [] { pets()->cancelShow(); };
    seams.petReshow = [] { pets()->luaInitPetGUI(); };

    // The battle.
    seams.battleUserPetOut = [](int32_t index, int32_t hp, int32_t hpMax, int32_t mp, int32_t mpMax) {
        pets()->setBattleFromBattle(index, hp, hpMax, mp, mpMax);
    };
    seams.battlePetGone = [] { pets()->battlePetGone(); };

    // The scripts' pet functions.
    seams.petRecord = [](int32_t slot) -> uint8_t* {
        return reinterpret_cast<uint8_t*>(pets()->getPetDataPtr(slot));
    };
    seams.petIndexByRow = [](int32_t row) { return pets()->getIndexByRow(row); };
    seams.petIndexByListPos = [](int32_t position) { return pets()->getIndexByListPos(position); };
    seams.battlePetIndex = [] { return pets()->getBattleIndex(); };
    seams.selectPetIndex = [] { return pets()->getSelectIndex(); };
    seams.hasBattlePet = [] { return pets()->hasBattlePet(); };
    seams.petEmptySlots = [] { return pets()->countEmptySlots(); };
    seams.petHasEmptySlots = [](int32_t count) { return pets()->isPetGridEmptyEnough(count); };
    seams.lockPetDialog = [](bool lock) {
        if (lock)
            pets()->lockDialog();
        else
            pets()->unlockDialog();
    };
    seams.calPetExtData = [](int32_t index) { pets()->calPetExtData(index); };
    seams.petExtDataGUI = [] { pets()->calPetExtDataGUI(); };
    seams.updatePortraitPetInfo = [] { pets()->updatePortraitPetInfo(); };
    seams.petCellIndex = [](int32_t index) { return pets()->getPetCellIndex(index); };
    seams.refreshPet = [](int32_t slot) { pets()->refreshPet(slot, true); };
    seams.petLocked = [](int32_t slot) { return pets()->isPetLocked(slot); };
    seams.setPetLocked = [](int32_t slot, bool locked) -> int32_t {
        pets()->setPetLocked(slot, locked);
        return 1;
    };
    seams.petExtValue = [](int32_t index, const char* key) { return pets()->getDataExtValue(key, index); };
    seams.petPageRefresh = [] {
        if (CDlgPet::IsShow()) pets()->refreshSelected();
    };
    seams.petSlotsChanged = [] {
        if (CDlgPet::IsCreated()) pets()->refreshList(pets()->getListTop());
    };
    seams.shownPetIndex = [] { return pets()->getShowIndex(); };
    seams.luaDialogClasses[game::kLuaDlgPet] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CDlgPet>("CDlgPet")];
    };
    game::lua::gameLuaGroups().petSlotClass = &CDlgPet::registerLua;

    // The item use conditions and the quests.
    seams.petLevelAndKind = [](int32_t index, int32_t& level, uint32_t& mobId) {
        const tarrow::PetData* pet = pets()->getPetDataPtr(index);
        if (pet == nullptr) return false;
        level = pet->_cLevel;
        mobId = uint32_t(pet->_nMobID.get());
        return true;
    };
    seams.petSkillLearned = [](int32_t index, uint16_t skill, uint8_t level) {
        const tarrow::PetData* pet = pets()->getPetDataPtr(index);
        return pet != nullptr && CDlgPet::IsSkillLearned(pet, skill, level);
    };
    seams.countPet = [](int32_t mobId) { return pets()->countPet(mobId); };
    seams.findFreePet = [](int32_t mobId) { return pets()->findFreePet(mobId); };
    // The mail writing dialog's marks on attached pets, and pet drags that
    // end on it.
    seams.petSetInMail = [](int32_t index, bool inMail) { pets()->setPetInMail(index, inMail); };
    seams.petClearMailMarks = [] {
        if (CDlgPet::IsCreated()) pets()->clearPetMailFlags();
    };
    seams.petDropEvent = [](const vexel::engine::GuiQueuedEvent& event) { return pets()->onDropPet(event); };

    // The pet list is an item place of its own (no slot), so a drop of an
    // item dialog's cell onto a row finds no item place under it.
    game::items::registerItemPlace(game::items::kPlacePetList,
                                   [](int32_t, const vexel::engine::Widget* widget, int32_t, int32_t& slot) {
                                       if (!CDlgPet::IsCreated() || pets()->getListRowOfWidget(widget) < 0)
                                           return false;
                                       slot = -1;
                                       return true;
                                   });

    // The speed bar: the battle pet and its skills, and the pet page's
    // skill cell as a drag source.
    game::SpeedBarSeams& bar = game::speedBarSeams();
    bar.battlePetIndex = [] { return pets()->getBattleIndex(); };
    bar.petSkill = [](int32_t slot, uint16_t& id, uint8_t& level) {
        CDlgPet* dialog = pets();
        const tarrow::PetData* pet = dialog->getPetDataPtr(dialog->getBattleIndex());
        if (pet == nullptr || slot < 0 || slot >= CDlgPet::kSkillPlaces || pet->skillIds[slot].get() == 0) return false;
        id = pet->skillIds[slot].get();
        level = pet->skillLevels[slot];
        return true;
    };
    bar.sources[game::kSourcePet] = {
        [](const vexel::engine::Widget* widget) -> int32_t {
            if (!CDlgPet::IsCreated() || widget == nullptr) return -1;
            return widget == pets()->getSkillCell() ? 0 : -1;
        },
        [](int32_t argument, ActionBarInfo& entry) {
            return CDlgPet::IsCreated() && pets()->getSkillBarInfo(argument, entry);
        }};

    // The player trade and the stall: the list's rows as drag sources, the
    // selected pet offered to the trade, drops onto the stall's pet cells
    // routed here, every lock cleared.
    game::PetSeams& petSide = game::petSeams();
    petSide.listRowOf = [](const vexel::engine::Widget* widget) -> int32_t {
        return CDlgPet::IsCreated() ? pets()->getListRowOfWidget(widget) : -1;
    };
    petSide.offerSelectedToTrade = [] {
        CDlgPet* dialog = pets();
        const tarrow::PetData* pet = dialog->getPetDataPtr(dialog->getSelectIndex());
        return pet != nullptr && pet->_nMobID.get() != 0 && dialog->addPetToTrade(dialog->getSelectIndex());
    };
    petSide.routePetDrop = [](const vexel::engine::GuiQueuedEvent& event) { return pets()->onDropPet(event); };
    petSide.unlockAllPets = [] {
        if (CDlgPet::IsCreated()) pets()->clearPetLocks();
    };
}

namespace {
const bool g_installed = (installPetSeams(), true);
}  // namespace
