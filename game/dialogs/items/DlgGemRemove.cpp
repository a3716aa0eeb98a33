/*
 * Drives two dialogs that act on inventory slots: one takes a gem out of equipment, the other
 * gives an item, gold or a pet to a player or NPC. For items, both keep a slot number with a claim
 * on its content and check that claim before sending, since the inventory can change meanwhile.
 * Gem removal runs putEquip, selectGem and sendRemove in that order, and reset undoes the state
 * they build. Giving starts in openGiveItem or openGivePet, which find the target first, and ends
 * in onOK, which branches on the mode.
 */
#include "game/battle/Battle.h"
#include "game/dialogs/items/DlgGemRemove.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/popups/Prompt.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/data/FormulaManager.h"
#include "game/data/HintFormat.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/data/records/GameRecords.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/quests/DlgNPC.h"
#include "game/dialogs/items/ItemPrompts.h"

using namespace vexel::engine;
using tarrow::Item;
using namespace game::items;

namespace {

constexpr int32_t kFormulaRemoveGemPrice = 23;

// Writes the low byte first whatever the machine's byte order, and needs no alignment: 300 becomes
// 2C 01 00 00. out must have room for four bytes.
void putLE32(uint8_t* out, uint32_t value) {
    for (int32_t i = 0; i < 4; ++i) out[i] = uint8_t(value >> (8 * i));
}

// The result may be null, so callers test it before use.
CGame* worldGame() { return theView().peekGame(); }

}  // namespace

// --- CDlgGemRemove ---------------------------------------------------------------

CDlgGemRemove::CDlgGemRemove() = default;
CDlgGemRemove::~CDlgGemRemove() = default;

bool CDlgGemRemove::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("gemRemove.xml").c_str(), show, modal, false);
}

void CDlgGemRemove::onInitDlg() {
    game::bindControl(*this, "gemRemove.statictext.GoldWanted", m_pPrice);
    game::bindControl(*this, "gemRemove.cell.equip", m_pEquip);
    game::bindControl(*this, "gemRemove.cell.gem", m_pGems);
    game::bindControl(*this, "gemRemove.button.ok", m_pOk);
    game::bindControl(*this, "gemRemove.button.cancel", m_pCancel);
    game::setUpItemGrid(m_pEquip.get());
    game::setUpItemGrid(m_pGems.get());
    // OK stays disabled until selectGem accepts a gem.
    if (m_pOk) m_pOk->setEnable(false);
    CDlgMgr::getInstance()->registerDlg(this);
}

// Returns the dialog to its empty state. It can be called at any time, also with no equipment in
// place, since the unlock is skipped then.
void CDlgGemRemove::reset() {
    // The lock must go while m_cEquipSlot still names the slot; once the number is cleared,
    // nothing here could release it.
    if (m_cEquipSlot != kNone) CDlgItem::GetInstance()->unlockSlot(m_cEquipSlot, CDlgItem::LockOwner::GemRemove);
    std::fill(std::begin(m_gems), std::end(m_gems), kNone);
    m_nSelected = -1;
    if (m_pGems) {
        m_pGems->clearItem();
        m_pGems->select(-1);
        m_pGems->showSelect(false);
    }
    m_cEquipSlot = kNone;
    m_equipClaim = CDlgItem::SlotClaim{};
    if (m_pEquip) m_pEquip->clearItem();
    if (m_pOk) m_pOk->setEnable(false);
    if (m_pPrice) m_pPrice->setCaption("%s", "0");
}

void CDlgGemRemove::putEquip(int32_t slot) {
    // Dropping the same equipment again changes nothing; going on would reset the dialog and lose
    // the selected gem.
    if (m_cEquipSlot != kNone && int32_t(m_cEquipSlot) == slot) return;
    const Item* item = CDlgItem::GetInstance()->getItem(slot);
    if (item == nullptr || item->_nID == 0u) {
        if (m_pEquip) m_pEquip->clearItem();
        return;
    }
    // Releases the slot of the previous equipment before a new one is locked, so the dialog holds
    // one lock at most.
    reset();
    // Comes after reset, so dropping something that is not equipment leaves the dialog empty.
    if (!equipment(infoOf(item->_nID))) return;
    CDlgItem::GetInstance()->lockSlot(slot, CDlgItem::LockOwner::GemRemove);
    m_cEquipSlot = uint8_t(slot);
    // The claim records what the slot holds now; sendRemove compares against it later.
    m_equipClaim = CDlgItem::GetInstance()->claimSlot(slot);
    game::showItemInCell(m_pEquip.get(), 0, *item, false);
    for (int32_t position = 0; position < kGemCells; ++position) {
        const uint8_t gem = item->hole[position];
        // Only values above 1 are gems; 0 and 1 leave the cell empty. Cell and hole share the same
        // position, so a gem in hole 2 appears in cell 2 even if holes 0 and 1 are empty.
        if (gem <= 1) continue;
        // Recorded before the grid is tested, so selection works from m_gems and not from what is
        // drawn.
        m_gems[position] = gem;
        if (!m_pGems) continue;
        const ItemInfoClient* info = ItemDBClient::getInstance().getItemInfoByGemId(gem);
        IconInfo& icon = g_IconRes.getIconInfo(info->wIcon);
        m_pGems->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height}, 0, false,
                              position);
    }
}

// Accepts a cell only if it shows a gem and the equipment slot still has an item; otherwise the
// selection is dropped and OK is disabled, which keeps sendRemove from acting on an old choice.
void CDlgGemRemove::selectGem(int32_t cell) {
    const Item* item = m_cEquipSlot != kNone ? CDlgItem::GetInstance()->getItem(m_cEquipSlot) : nullptr;
    if (cell < 0 || cell >= kGemCells || m_gems[cell] == kNone || item == nullptr) {
        m_nSelected = -1;
        if (m_pOk) m_pOk->setEnable(false);
        return;
    }
    m_nSelected = cell;
    if (m_pOk) m_pOk->setEnable(true);
    // Uses the same test as putEquip: holes of 5, 1 and 0 count as one gem.
    const int32_t gems =
        int32_t(std::count_if(std::begin(item->hole), std::end(item->hole), [](uint8_t b) { return b > 1; }));
    // Starts at 0 so the caption has a defined value even if the formula writes nothing. The
    // inputs are the equipment's level and its number of gems, so the price is the same whichever
    // gem is selected.
    double price = 0.0;
    FormulaManager::getInstance().calc(kFormulaRemoveGemPrice, 2, 1, double(infoOf(item->_nID).level), double(gems),
                                       &price);
    // The cast drops the fraction: 12.9 is shown as 12.
    if (m_pPrice) m_pPrice->setCaption("%d", int32_t(price));
}

bool CDlgGemRemove::sendRemove() {
    // Needs both a selected gem and equipment in place; without them nothing is sent.
    if (m_nSelected < 0 || m_nSelected >= kGemCells || m_cEquipSlot == kNone) return false;
    // The gems shown are the ones of the equipment dropped in; its
    // endurance may change meanwhile.
    if (!CDlgItem::GetInstance()->stillHolds(m_equipClaim, false)) {
        reset();
        return false;
    }
    // Twelve bytes: message number (2), two zero fields (4 each), equipment slot (1) and hole
    // position (1). The price is not part of it.
    uint8_t record[12] = {uint8_t(kMsgRemoveGem), uint8_t(kMsgRemoveGem >> 8)};
    putLE32(record + 2, 0);
    putLE32(record + 6, 0);
    record[10] = m_cEquipSlot;
    record[11] = uint8_t(m_nSelected);
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
    if (m_pPrice) m_pPrice->setCaption("%s", "0");
    return true;
}

// Calls the base class's Show on purpose of staying with the NPC: this class's own Show would end
// the contact that backToTalk returns to.
void CDlgGemRemove::onCancel() {
    CDlgBase::Show(false, true);
    reset();
    CDlgNPC::backToTalk();
}

void CDlgGemRemove::Show(bool show, bool playSound) {
    if (!show) {
        // The NPC contact ends only outside a battle, and only when a game and a user exist.
        const bool battle = theBattle().isInBattle();
        CGame* game = worldGame();
        if (!battle && game != nullptr && game->GetUser() != nullptr) game->GetUser()->closeNPCContact();
    }
    CDlgBase::Show(show, playSound);
    // Runs for showing and hiding alike: opening starts empty, and closing releases the locked
    // slot.
    reset();
}

int32_t CDlgGemRemove::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    // The null test keeps an event without a sender from matching an equipment cell that was not
    // bound.
    const bool onEquip = sender != nullptr && sender == m_pEquip.get();
    switch (event.Type) {
        case GUIEVENT_MOUSECLICK:
            if (game::isCloseButtonClick(*this, event)) {
                Show(false, true);
                return kDlgHandled;
            }
            if (sender != nullptr && sender == m_pOk.get()) {
                sendRemove();
                return kDlgHandled;
            }
            if (sender != nullptr && sender == m_pCancel.get()) {
                onCancel();
                return kDlgHandled;
            }
            // A click on a gem updates the selection but is still reported as not handled, unlike
            // the button clicks.
            if (sender != nullptr && sender == m_pGems.get()) selectGem(event.Data1);
            return kDlgNotHandled;
        case GUIEVENT_MOUSERIGHTCLICK:
        // A right click on the equipment cell and a destroy event from it both take the equipment
        // out.
        case GUIEVENT_DESTROYDATA:
            if (!onEquip) return kDlgNotHandled;
            reset();
            return kDlgHandled;
        case GUIEVENT_MOUSEDRAG: {
            if (!onEquip) return kDlgNotHandled;
            Widget* source = game::dragSourceWidget(event);
            CDlgItem* items = CDlgItem::GetInstance();
            // The low 16 bits of Data2 are the cell within the visible inventory page, so the page
            // offset is added to get the slot: cell 3 on page 2 is 2 * kPageSlots + 3. A drag from
            // anywhere else empties the dialog.
            if (source != nullptr && source == items->getCellWidget())
                putEquip(items->getPage() * CDlgItem::kPageSlots + (event.Data2 & 0xFFFF));
            else
                reset();
            return kDlgHandled;
        }
        default:
            return kDlgNotHandled;
    }
}

bool CDlgGemRemove::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    if (game::hoveredItemIndex(m_pEquip.get(), widget) >= 0 && m_cEquipSlot != kNone) {
        // The item is read from the inventory again, so the tooltip shows its present state and
        // not the one at the time of the drop.
        const Item* item = CDlgItem::GetInstance()->getItem(m_cEquipSlot);
        if (item == nullptr || item->_nID == 0u) return false;
        prompt._Rect = widget->getScreenRect();
        return ItemPrompts(ItemDBClient::getInstance()).createPromptForItem(*item, prompt);
    }
    const int32_t cell = game::hoveredItemIndex(m_pGems.get(), widget);
    // m_gems decides whether there is a tooltip; a cell without a gem falls through to false.
    if (cell >= 0 && cell < kGemCells && m_gems[cell] != kNone) {
        prompt._Rect = widget->getScreenRect();
        return ItemPrompts(ItemDBClient::getInstance()).createItemPromptByInfo(
            *ItemDBClient::getInstance().getItemInfoByGemId(m_gems[cell]), prompt);
    }
    return false;
}

// --- CDlgGive ----------------------------------------------------------------------

CDlgGive::CDlgGive() = default;
CDlgGive::~CDlgGive() = default;

bool CDlgGive::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("give.xml").c_str(), show, modal, false);
}

void CDlgGive::onInitDlg() {
    game::bindControl(*this, "give.button.ok", m_pOk);
    game::bindControl(*this, "give.button.cancel", m_pCancel);
    game::bindControl(*this, "give.label.title", m_pTitle);
    game::bindControl(*this, "give.label.item", m_pItemLabel);
    game::bindControl(*this, "give.label.itemcount", m_pCountLabel);
    game::bindControl(*this, "give.edit.item", m_pCount);
    game::bindControl(*this, "give.edit.gold", m_pGold);
    CDlgMgr::getInstance()->registerDlg(this);
    BringToTop();
}

// Looks the target up in the world and stores its id, kind and name. When it is not found, the
// earlier target stays as it was and the callers stop before changing anything else.
bool CDlgGive::findTarget(const vexel::kernel::rvMPID& target, bool toNpc) {
    CGame* game = worldGame();
    if (game == nullptr) return false;
    CClientCharBase* character = toNpc ? game->FindNPC(target) : game->FindPlayer(target);
    if (character == nullptr) return false;
    m_target = target;
    m_cTargetKind = toNpc ? 1 : 0;
    m_sTarget = character->getName();
    std::string title;
    const game::FormatArg args[] = {game::FormatArg(m_sTarget)};
    const char* format = g_StringRes.GetString(toNpc ? "GIVE_NPC" : "GIVE_PLAYER");
    // If the title cannot be formatted, the bare name is used, so the player still sees who will
    // receive the gift.
    if (game::formatChecked(format, args, 256, title) != game::FormatResult::Ok) title = m_sTarget;
    // The title goes through "%s" because it contains a character name; used as the format itself,
    // a percent sign in it would be interpreted.
    if (m_pTitle) m_pTitle->setCaption("%s", title.c_str());
    return true;
}

// With an item in the slot the box offers item and gold; with an empty slot it still opens, for
// gold alone.
bool CDlgGive::openGiveItem(const vexel::kernel::rvMPID& target, int32_t slot, bool toNpc) {
    if (!findTarget(target, toNpc)) return false;
    m_nMode = kModeItem;
    const Item* item = CDlgItem::GetInstance()->getItem(slot);
    if (item != nullptr && item->_nID != 0u) {
        const ItemInfoClient& info = infoOf(item->_nID);
        m_nSlot = slot;
        // Taken at opening and checked in onOK, so that an item moved into this slot later is not
        // given by mistake.
        m_itemClaim = CDlgItem::GetInstance()->claimSlot(slot);
        // The most a stack may give is what the stack holds (not the
        // kind's stack limit).
        m_nCount = stackable(info) ? int32_t(item->_wCountOrEndure) : 1;
        // The upper limit for onOK. The box starts at the full amount: a stack of 20 offers 20, a
        // single item that does not stack offers 1.
        m_nMost = m_nCount;
        if (m_pItemLabel) m_pItemLabel->setCaption("%s", info.sName.c_str());
        if (m_pCount) m_pCount->setCaption("%d", m_nCount);
        if (m_pGold) m_pGold->setCaption("%d", 0);
        // Shown again explicitly, because an earlier opening for gold or for a pet may have hidden
        // them.
        for (Widget* w : {m_pItemLabel.get(), m_pCountLabel.get(), static_cast<Widget*>(m_pCount.get())})
            if (w != nullptr) w->setShow(true);
    } else {
        m_nSlot = kNoSlot;
        m_itemClaim = CDlgItem::SlotClaim{};
        m_nCount = 0;
        m_nMost = 0;
        // The hidden count box reads 0, so that no count of an earlier
        // opening is corrected (and the gold held back) on OK.
        if (m_pCount) m_pCount->setCaption("%d", 0);
        if (m_pGold) m_pGold->setCaption("%s", "0");
        for (Widget* w : {m_pItemLabel.get(), m_pCountLabel.get(), static_cast<Widget*>(m_pCount.get())})
            if (w != nullptr) w->setShow(false);
    }
    Show(true, true);
    BringToTop();
    g_IconRes.SetCursor(1);
    game::showShortcut(game::kShortcutInventory, false);
    return true;
}

bool CDlgGive::openGivePet(const vexel::kernel::rvMPID& target, int32_t petSlot, bool toNpc) {
    // A negative slot is not looked up and ends like a missing pet: the box is hidden.
    const tarrow::PetData* pet = petSlot >= 0 ? CDlgPet::GetInstance()->getPetDataPtr(petSlot) : nullptr;
    if (pet == nullptr) {
        Hide();
        return false;
    }
    if (!findTarget(target, toNpc)) return false;
    m_nMode = kModePet;
    m_nPetSlot = petSlot;
    if (m_pItemLabel) {
        // The precision limits reading to the size of the name array, so a name that fills it
        // without a terminating zero is not read past its end.
        m_pItemLabel->setCaption("%.*s", int(sizeof pet->name), pet->name);
        m_pItemLabel->setShow(true);
    }
    // A pet is given whole, so there is no count to enter.
    if (m_pCountLabel) m_pCountLabel->setShow(false);
    if (m_pCount) m_pCount->setShow(false);
    Show(true, true);
    BringToTop();
    return true;
}

// Hides the box and resets the mouse operation; the game may already be gone, in which case only
// the hiding happens.
void CDlgGive::close() {
    Show(false, true);
    if (CGame* game = worldGame()) game->SetMouseOperation(0, true);
}

bool CDlgGive::onOK() {
    if (m_nMode == kModePet) {
        // Every pet slot is a pet, slot 0 too.
        if (m_nPetSlot < 0) return false;
        // Thirteen bytes: message number (2), target kind (1), target key and index (4 each), pet
        // slot (1) and a zero.
        uint8_t record[13] = {uint8_t(kMsgGivePet), uint8_t(kMsgGivePet >> 8), m_cTargetKind};
        putLE32(record + 3, m_target.Key);
        putLE32(record + 7, m_target.Index);
        record[11] = uint8_t(m_nPetSlot);
        record[12] = 0;
        CClientNetIO_M::GetInstance().Send(record, sizeof record);
        Show(false, true);
        return true;
    }
    // A missing box reads as 0, and so does text that does not begin with a number, since atoll
    // reports no error.
    const auto read = [](GUI_edit* edit) -> long long {
        if (edit == nullptr) return 0;
        edit->prepareCaption();
        return std::atoll(edit->getCaption().c_str());
    };
    long long gold = read(m_pGold.get());
    long long count = read(m_pCount.get());
    bool changed = false;
    // Limits the count to what the item had at opening. With a stack of 20, an entry of 25 becomes
    // 20.
    if (count > m_nMost) {
        count = m_nMost;
        changed = true;
    }
    // The purse is read at the time of OK, so gold spent since the opening is taken into account.
    const long long purse = CDlgTradeNPC::userMoney();
    if (gold > purse) {
        gold = purse;
        changed = true;
    }
    if (count < 0) {
        count = 0;
        changed = true;
    }
    if (gold < 0) {
        gold = 0;
        changed = true;
    }
    // A corrected entry is written back and nothing is sent, so the player sees the new numbers
    // and has to press OK again.
    if (changed) {
        if (m_pGold) m_pGold->setCaption("%d", int32_t(gold));
        if (m_pCount) m_pCount->setCaption("%d", int32_t(count));
        return false;
    }
    // Zero for both would be an empty gift; the box stays open. One of them is enough, so gold
    // alone is accepted.
    if (count == 0 && gold == 0) return false;
    // The box stayed open while the inventory went on changing: the item
    // given is the one the box was opened for, or none.
    if (m_nSlot != kNoSlot && count > 0 && !CDlgItem::GetInstance()->stillHolds(m_itemClaim)) {
        // The claim no longer matches, so the box closes without sending. A gift of gold alone
        // skips this test, because no item leaves the slot.
        close();
        return false;
    }
    // Twenty-one bytes: message number (2), target kind (1), target key and index (4 each), slot
    // (1), count and gold (4 each) and a zero.
    uint8_t record[21] = {uint8_t(kMsgGiveItem), uint8_t(kMsgGiveItem >> 8), m_cTargetKind};
    putLE32(record + 3, m_target.Key);
    putLE32(record + 7, m_target.Index);
    record[11] = uint8_t(m_nSlot);
    putLE32(record + 12, uint32_t(int32_t(count)));
    putLE32(record + 16, uint32_t(int32_t(gold)));
    record[20] = 0;
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
    close();
    // m_sTarget was stored by findTarget, so the hint needs no second lookup of a character who
    // may have left.
    game::ShowHintM("GIVE_APPLY", m_sTarget.c_str());
    return true;
}

int32_t CDlgGive::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    Widget* sender = event.sender.get();
    // The close button and Cancel both go through close, so the mouse operation is reset either
    // way.
    if (game::isCloseButtonClick(*this, event) || (sender != nullptr && sender == m_pCancel.get())) {
        close();
        return kDlgHandled;
    }
    if (sender != nullptr && sender == m_pOk.get()) {
        onOK();
        return kDlgHandled;
    }
    return kDlgNotHandled;
}
