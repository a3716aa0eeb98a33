// The pet dialogs that build on the pet list, in the game's run-time
// tables: the consumers of the pet property, faith and operation-result
// messages. Filled while the library loads.
#include "game/app/GameSeams.h"
#include "game/dialogs/progression/pets/DlgHomePet.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "netio/MsgQueue.h"

namespace {

using vexel::netio::NetInfo;

// The handler is a template argument, so each instantiation is an ordinary function with its own
// address, which is what a table row stores.
template <int32_t (CDlgPet::*Operation)(const uint8_t*, uint32_t)>
int32_t call(void* owner, NetInfo*, const uint8_t* message, uint32_t* length) {
    // A null length counts as size 0, and the mask keeps just the size bits of the length word.
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    if (message == nullptr) return -1;
    // The cast holds because the row's other half, petList, made the void pointer from a CDlgPet
    // pointer; keep the two together.
    return (static_cast<CDlgPet*>(owner)->*Operation)(message, size);
}

// The row stores this getter, so the dialog is asked for when the getter runs, not at load.
void* petList() { return CDlgPet::GetInstance(); }

}  // namespace

namespace {

// Running this again writes the same values into the same rows.
void installPetDialogsSeams() {
    game::GameSeams& seams = game::gameSeams();
    // The pet property, faith and operation-result messages.
    seams.msgConsumers[214] = {&petList, &call<&CDlgPet::OnA2CUpdatePetFaith>};
    seams.msgConsumers[374] = {&petList, &call<&CDlgPet::OnA2CPetProperty>};
    seams.msgConsumers[586] = {&petList, &call<&CDlgPet::OnA2CPetPropertys>};
    // From 524 to 535 an even number is the success answer and the next odd one its failure; the
    // handlers share one signature, so a swapped pair would still compile.
    seams.msgConsumers[524] = {&petList, &call<&CDlgPet::OnA2CPetExtract>};
    seams.msgConsumers[525] = {&petList, &call<&CDlgPet::OnA2CPetExtractFailed>};
    seams.msgConsumers[526] = {&petList, &call<&CDlgPet::OnA2CPetCompound>};
    seams.msgConsumers[527] = {&petList, &call<&CDlgPet::OnA2CPetCompoundFailed>};
    seams.msgConsumers[528] = {&petList, &call<&CDlgPet::OnA2CPetDomesticate>};
    seams.msgConsumers[529] = {&petList, &call<&CDlgPet::OnA2CPetDomesticateFailed>};
    seams.msgConsumers[530] = {&petList, &call<&CDlgPet::OnA2CPetSkillCard>};
    seams.msgConsumers[531] = {&petList, &call<&CDlgPet::OnA2CPetSkillCardFailed>};
    seams.msgConsumers[532] = {&petList, &call<&CDlgPet::OnA2CPetSkillMaxNum>};
    seams.msgConsumers[533] = {&petList, &call<&CDlgPet::OnA2CPetSkillMaxNumFailed>};
    seams.msgConsumers[534] = {&petList, &call<&CDlgPet::OnA2CPetSkillForget>};
    seams.msgConsumers[535] = {&petList, &call<&CDlgPet::OnA2CPetSkillForgetFailed>};
}

// The comma expression runs the installer during static initialisation and yields true.
const bool g_petDialogsInstalled = (installPetDialogsSeams(), true);

}  // namespace
