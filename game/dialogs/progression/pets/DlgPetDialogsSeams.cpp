// The pet dialogs that build on the pet list, in the game's run-time
// tables: the consumers of the pet property, faith and operation-result
// messages, the pet skill dialog for the battle's refresh and the speed
// bar, and the house pet box for the house model. Filled while the library
// loads.
#include "game/app/GameSeams.h"
#include "game/hud/SpeedBarSeams.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/progression/pets/DlgHomePet.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/pets/DlgPetDialogsSeams.h"
#include "game/dialogs/progression/pets/DlgPetSkill.h"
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

void installPetDialogsSeams() {
    game::GameSeams& seams = game::gameSeams();
    // The pet property, faith and operation-result messages.
    seams.msgConsumers[214] = {&petList, &call<&CDlgPet::OnA2CUpdatePetFaith>};
    seams.msgConsumers[374] = {&petList, &call<&CDlgPet::OnA2CPetProperty>};
    seams.msgConsumers[586] = {&petList, &call<&CDlgPet::OnA2CPetPropertys>};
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

    // The pet skill dialog: the battle refreshes it, the speed bar takes
    // its entries.
    // The pet skill dialog: the pet list sets its pet, the battle refreshes
    // it, the speed bar takes its entries.
    game::speedBarSeams().sources[game::kSourcePetSkills] = {
        [](const vexel::engine::Widget* widget) -> int32_t {
            if (!CDlgPetSkill::IsCreated() || widget == nullptr) return -1;
            CDlgPetSkill* dialog = CDlgPetSkill::GetInstance();
            for (int32_t side = 0; side < 2; ++side) {
                vexel::engine::GUI_cell* cell = dialog->getCell(side == 1);
                if (cell != nullptr && (widget == cell || game::hoveredItemIndex(cell, widget) >= 0)) return side;
            }
            return -1;
        },
        [](int32_t argument, ActionBarInfo& entry) {
            return CDlgPetSkill::IsCreated() && CDlgPetSkill::GetInstance()->getSkillBarInfo(argument, entry);
        }};
}

namespace {
const bool g_petDialogsInstalled = (installPetDialogsSeams(), true);
}  // namespace
