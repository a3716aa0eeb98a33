/*
 * Shows what a container item holds and turns clicks and drops into move requests. The state is
 * just a slot number and the cell; the record is read from the inventory again when it is needed.
 * takeOut and putIn leave that record as it is and send a request, so the picture follows later,
 * when onInventoryMoved or setItem draws the cell from the inventory's new state.
 */
#include "game/dialogs/items/DlgItemContainer.h"

#include <algorithm>

#include "engine/gui/popups/Prompt.h"
#include "game/net/ClientNetIO.h"
#include "game/data/EffectRes.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/ItemDrop.h"
#include "game/dialogs/items/ItemPrompts.h"

using namespace vexel::engine;
using tarrow::Item;
using namespace game::items;

namespace {

const GuiColor kItemColour{255, 255, 0, 255};

CDlgItem* inventory() { return CDlgItem::GetInstance(); }

// The id goes out low byte first: 304 is 0x0130, so the record starts 0x30, 0x01. The count has
// one byte, so callers cap it before the cast.
void sendMove(uint8_t source, uint8_t target, uint8_t count) {
    const uint8_t record[5] = {uint8_t(CDlgItem::kMsgItemMove), uint8_t(CDlgItem::kMsgItemMove >> 8), source, target,
                               count};
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
}

}  // namespace

CDlgItemContainer::CDlgItemContainer() = default;
CDlgItemContainer::~CDlgItemContainer() = default;

bool CDlgItemContainer::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("fish.xml").c_str(), show, modal, false);
}

void CDlgItemContainer::onInitDlg() {
    game::bindControl(*this, "fish.cell", m_pCell);
    game::setUpItemGrid(m_pCell.get());
    if (m_pCell) m_pCell->setItemCountColor(kItemColour, -1);
}

void CDlgItemContainer::placeBeside(int32_t left, int32_t top, int32_t, int32_t) {
    const GuiRect* own = getRootWindow() != nullptr ? &getRootWindow()->getRect() : nullptr;
    // Without a root window the width counts as 0. With left 300 and an own width of 200, x
    // becomes 100; with left 150 it would be -50 and is held at 0.
    const int32_t width = own != nullptr ? own->w : 0;
    setPosition(std::max(0, left - width), top);
}

const Item* CDlgItemContainer::getShownItem() const {
    if (m_cSlot == kNoSlot) return nullptr;
    const Item* item = inventory()->getItem(m_cSlot);
    // A record with id 0 is an empty slot, so callers get null for it as they do for no slot.
    return item != nullptr && item->_nID != 0u ? item : nullptr;
}

void CDlgItemContainer::setItem(uint8_t slot) {
    // Stored before the cell is tested, because getShownItem reads m_cSlot, and the slot is then
    // remembered even without a cell.
    m_cSlot = slot;
    if (!m_pCell) return;
    const Item* item = getShownItem();
    if (item == nullptr || contentId(*item) == 0) {
        m_pCell->removeItem(0);
        return;
    }
    const ItemInfoClient& content = infoOf(contentId(*item));
    IconInfo& icon = g_IconRes.getIconInfo(content.wIcon);
    m_pCell->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height},
                          int32_t(contentCount(*item)), true, 0);
}

// Expects the inventory to have applied the move already. If slot 5 is shown and is now empty, the
// container went to the target. After an exchange both slots are filled, so the flag decides:
// showing 5 in a swap of 5 and 9 leads to 9, and showing 9 leads to 5. In other cases the same
// slot is drawn again, which picks up a changed content count.
void CDlgItemContainer::onInventoryMoved(uint8_t source, uint8_t target, bool exchanged) {
    if (!IsShow() || m_cSlot == kNoSlot) return;
    const Item* record = inventory()->getItem(m_cSlot);
    uint8_t slot = m_cSlot;
    if (record == nullptr || record->_nID == 0u)
        slot = target;
    else if (exchanged && slot == source)
        slot = target;
    else if (exchanged && slot == target)
        slot = source;
    setItem(slot);
}

bool CDlgItemContainer::takeOut() {
    const Item* item = getShownItem();
    if (item == nullptr || contentCount(*item) == 0 || contentId(*item) == 0) return false;
    const uint8_t empty = inventory()->findEmptySlot(-1);
    if (empty == CDlgItem::kNoSlot || !inventory()->isValidSlot(empty)) return false;
    const int32_t stack = infoOf(contentId(*item)).wCountOrEndureMax;
    // The count goes out in one byte: a larger stack limit takes 255, not a
    // wrapped number.
    const int32_t count = std::min({int32_t(contentCount(*item)), stack, CDlgItem::kMaxSplit});
    sendMove(m_cSlot, empty, uint8_t(count));
    return true;
}

// An empty container takes an item of any id; a filled one takes more of the same id while its
// count is below func[1]. With a capacity of 100, a count of 99 passes and 100 is refused. The
// container cannot be put into itself.
bool CDlgItemContainer::putIn(uint8_t inventorySlot) {
    const Item* bag = getShownItem();
    const Item* dragged = inventory()->getItem(inventorySlot);
    if (bag == nullptr || dragged == nullptr || dragged->_nID == 0u || inventorySlot == m_cSlot) return false;
    const int32_t capacity = infoOf(bag->_nID).func[1];
    const bool room = contentId(*bag) == 0 ||
                      (dragged->_nID == contentId(*bag) && int32_t(contentCount(*bag)) < capacity);
    if (!room) return false;
    sendMove(inventorySlot, m_cSlot, uint8_t(std::min(int32_t(dragged->_wCountOrEndure), CDlgItem::kMaxSplit)));
    return true;
}

int32_t CDlgItemContainer::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    switch (event.Type) {
        case GUIEVENT_MOUSECLICK:
            if (game::isCloseButtonClick(*this, event)) Show(false, true);
            return kDlgNotHandled;
        case GUIEVENT_MOUSERIGHTCLICK:
            if (sender != nullptr && sender == m_pCell.get()) takeOut();
            return kDlgNotHandled;
        case GUIEVENT_MOUSEDRAG: {
            int32_t kind = -1, slot = -1;
            // The low 16 bits of Data2 are the index of the dragged cell. Drags from places other
            // than the inventory grid are left unhandled.
            if (!inventory()->classifyItemCell(game::dragSourceWidget(event), event.Data2 & 0xFFFF, kind, slot) ||
                kind != kPlaceInventory)
                return kDlgNotHandled;
            return putIn(uint8_t(slot)) ? kDlgHandled : kDlgNotHandled;
        }
        default:
            return kDlgNotHandled;
    }
}

bool CDlgItemContainer::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    const Item* bag = getShownItem();
    if (bag == nullptr || contentId(*bag) == 0) return false;
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    if (game::hoveredItemIndex(m_pCell.get(), widget) < 0) return false;
    // The content has no record of its own, so a temporary one carries its id and the count is
    // passed beside it.
    Item content{};
    content._nID = contentId(*bag);
    prompt._Rect = widget->getScreenRect();
    return ItemPrompts(ItemDBClient::getInstance()).createPromptForItem(content, prompt, 0, contentCount(*bag));
}
