/*
 * Forwards each change in the house model straight to the dialog that shows it. The listener holds
 * no state and keeps no dialog pointer: every call looks the dialog up again, so it can't outlive
 * one. Most calls ask IsCreated or IsShow before GetInstance; the pet list calls and those that
 * show a box go to GetInstance directly.
 */
#include "game/dialogs/items/housing/HomeListener.h"

#include "game/data/records/GameRecords.h"
#include "game/dialogs/items/DlgDisenchant.h"
#include "game/dialogs/items/DlgHomeItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/progression/pets/DlgHomePet.h"
#include "game/dialogs/progression/pets/DlgPet.h"

namespace game::housing {

namespace {
CDlgHomeItem* homeBox() { return CDlgHomeItem::GetInstance(); }
CDlgPet* petList() { return CDlgPet::GetInstance(); }
}  // namespace

const HomeListener& homeListener() {
    static const HomeListener listener;
    return listener;
}

void HomeListener::itemBoxShowPage(int32_t page) const {
    if (CDlgHomeItem::IsCreated()) homeBox()->setPage(page);
}

void HomeListener::itemBoxRefreshSlot(int32_t slot) const {
    if (!CDlgHomeItem::IsCreated()) return;
    // slotToCell answers kNoSlot for a slot that has no cell on the current page, and then nothing
    // is redrawn.
    const uint8_t cell = homeBox()->slotToCell(slot);
    if (cell != CDlgHomeItem::kNoSlot) homeBox()->refreshCell(cell);
}

void HomeListener::itemBoxShow() const {
    CDlgHomeItem* dialog = homeBox();
    dialog->Show(true, true);
    // Asked again after Show, so that a dialog which did not become visible is not raised.
    if (CDlgHomeItem::IsShow()) dialog->BringToTop();
}

void HomeListener::itemBoxDepositAnswered(int32_t inventorySlot, int32_t boxSlot) const {
    if (CDlgHomeItem::IsCreated()) homeBox()->onDepositAnswered(inventorySlot, boxSlot);
}

void HomeListener::itemBoxWithdrawAnswered(int32_t boxSlot) const {
    if (CDlgHomeItem::IsCreated()) homeBox()->onWithdrawAnswered(boxSlot);
}

void HomeListener::itemBoxMoveAnswered(int32_t from, int32_t to) const {
    if (CDlgHomeItem::IsCreated()) homeBox()->onMoveAnswered(from, to);
}

void HomeListener::craftingItemsChanged() const { game::items::notice(game::items::kNoticeMakersRefresh, 255, 255); }

void HomeListener::disenchantSlotsChanged(uint8_t first, uint8_t second) const {
    if (!CDlgDisenchant::IsCreated() || !CDlgDisenchant::IsShow()) return;
    CDlgDisenchant::GetInstance()->updateMaterialAndTool(first, second);
}

bool HomeListener::petListRecord(int32_t index, tarrow::PetData& out) const {
    // The range is checked before getPet sees the index. On every false return out keeps what the
    // caller had in it.
    if (index < 0 || index >= 20) return false;
    CDlgPet::ClientPetData* slot = petList()->getPet(index);
    if (slot == nullptr || slot->empty()) return false;
    out = slot->petData;
    return true;
}

void HomeListener::petListRemove(int32_t index) const { petList()->removePet(index); }

void HomeListener::petListWrite(int32_t index, const tarrow::PetData& record) const {
    petList()->writePet(index, record);
    // Follows writePet, so that the computation sees the new record.
    petList()->calPetExtData(index);
}

void HomeListener::petListShowSlot(int32_t index) const {
    CDlgPet* pets = petList();
    // Passing the list its own top redraws it without scrolling.
    pets->refreshList(pets->getListTop());
    pets->refreshPet(index, true);
    pets->calPetExtData(index);
    pets->Show(true, true);
}

void HomeListener::petBoxRefresh(bool show) const {
    // Showing reaches the box even before it was created; a plain refresh needs one that exists.
    if (show)
        CDlgHomePet::GetInstance()->Show(true, true);
    else if (CDlgHomePet::IsCreated())
        CDlgHomePet::GetInstance()->refresh();
}

void HomeListener::petBoxRefreshSlot(int32_t slot) const {
    if (CDlgHomePet::IsCreated()) CDlgHomePet::GetInstance()->refreshSlot(slot);
}

void HomeListener::petBoxRefreshEnergy() const {
    if (CDlgHomePet::IsCreated()) CDlgHomePet::GetInstance()->refreshEnergy();
}

void HomeListener::petBoxRestartFeedTimer() const {
    // Asks IsShow, not IsCreated: a hidden box gets no timer restart from here.
    if (CDlgHomePet::IsShow()) CDlgHomePet::GetInstance()->restartFeedTimer();
}

}  // namespace game::housing
