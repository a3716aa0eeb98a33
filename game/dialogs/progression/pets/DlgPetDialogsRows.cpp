// The rows of the pet dialogs that build on the pet list, in the game's
// run-time tables: the consumers of the pet property, faith and
// operation-result messages. Installed while the library loads.
#include "game/app/GameTables.h"
#include "game/dialogs/progression/pets/DlgHomePet.h"
#include "game/dialogs/progression/pets/DlgPet.h"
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

}  // namespace

namespace {

void installPetDialogsRows() {
    game::GameTables& tables = game::gameTables();
    // The pet property, faith and operation-result messages.
    tables.msgConsumers[214] = {&petList, &call<&CDlgPet::OnA2CUpdatePetFaith>};
    tables.msgConsumers[374] = {&petList, &call<&CDlgPet::OnA2CPetProperty>};
    tables.msgConsumers[586] = {&petList, &call<&CDlgPet::OnA2CPetPropertys>};
    tables.msgConsumers[524] = {&petList, &call<&CDlgPet::OnA2CPetExtract>};
    tables.msgConsumers[525] = {&petList, &call<&CDlgPet::OnA2CPetExtractFailed>};
    tables.msgConsumers[526] = {&petList, &call<&CDlgPet::OnA2CPetCompound>};
    tables.msgConsumers[527] = {&petList, &call<&CDlgPet::OnA2CPetCompoundFailed>};
    tables.msgConsumers[528] = {&petList, &call<&CDlgPet::OnA2CPetDomesticate>};
    tables.msgConsumers[529] = {&petList, &call<&CDlgPet::OnA2CPetDomesticateFailed>};
    tables.msgConsumers[530] = {&petList, &call<&CDlgPet::OnA2CPetSkillCard>};
    tables.msgConsumers[531] = {&petList, &call<&CDlgPet::OnA2CPetSkillCardFailed>};
    tables.msgConsumers[532] = {&petList, &call<&CDlgPet::OnA2CPetSkillMaxNum>};
    tables.msgConsumers[533] = {&petList, &call<&CDlgPet::OnA2CPetSkillMaxNumFailed>};
    tables.msgConsumers[534] = {&petList, &call<&CDlgPet::OnA2CPetSkillForget>};
    tables.msgConsumers[535] = {&petList, &call<&CDlgPet::OnA2CPetSkillForgetFailed>};
}

const bool g_petDialogsInstalled = (installPetDialogsRows(), true);

}  // namespace
