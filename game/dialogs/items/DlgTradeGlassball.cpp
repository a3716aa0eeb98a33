/*
 * Runs two small dialogs: a shop whose goods are paid for with glass ball items from the
 * inventory, and a window that sends a new name for an item slot. The shop receives a list of item
 * ids, draws them in a grid and refers to each by its position in that list, both on screen and in
 * the buy request. A right click buys a full stack at once or, with shift held, first asks for a
 * number. Both dialogs check what they can locally, show a hint on refusal and otherwise just send
 * a record; neither changes the inventory itself.
 */
#include "game/battle/Battle.h"
#include "game/dialogs/items/DlgTradeGlassball.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/popups/Prompt.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/data/HintFormat.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/hud/InputBox.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/items/ItemPrompts.h"

using namespace vexel::engine;
using namespace game::items;

namespace {

constexpr int32_t kNumberInput = 3;

// The null test matters: an unbound control would otherwise match an event that has no sender.
bool on(const GuiQueuedEvent& event, const Widget* widget) {
    return widget != nullptr && event.sender.get() == widget;
}

}  // namespace

// --- DlgTradeGlassball -------------------------------------------------------------------

DlgTradeGlassball::DlgTradeGlassball() = default;
DlgTradeGlassball::~DlgTradeGlassball() = default;

bool DlgTradeGlassball::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("tradeglassball.xml").c_str(), show, modal, false);
}

void DlgTradeGlassball::onInitDlg() {
    game::bindControl(*this, "tradeglassbal.cell.good", m_pGoods);
    game::setUpItemGrid(m_pGoods.get());
    CDlgMgr::getInstance()->registerDlg(this);
}

void DlgTradeGlassball::Show(bool show, bool playSound) {
    CDlgBase::Show(show, playSound);
    if (!show) {
        // The world's hiding of every dialog does not come here; a battle
        // keeps the contact.
        const bool battle = theBattle().isInBattle();
        if (CClientCharUser* user = worldUser(); !battle && user != nullptr) user->closeNPCContact();
    }
    // The inventory shortcut follows the window, shown and hidden together with it.
    game::showShortcut(game::kShortcutInventory, show);
}

void DlgTradeGlassball::openWithGoods(const uint8_t* entries, int32_t count, uint32_t bytes) {
    DlgTradeGlassball* shop = GetInstance();
    // A count that is negative or needs more bytes than were received opens the shop empty rather
    // than with part of the list. The sign is tested first because the cast would turn -1 into a
    // huge number.
    if (count < 0 || uint64_t(count) * kGoodsEntryBytes > bytes) count = 0;
    shop->setGoods(entries, count);
    shop->Show(true, true);
    shop->BringToTop();
}

// Replaces the whole list. The position in m_goods equals the grid cell and is the index that
// buy() sends, so entries must be neither sorted nor skipped.
void DlgTradeGlassball::setGoods(const uint8_t* entries, int32_t count) {
    if (m_pGoods) m_pGoods->clearItem();
    m_goods.clear();
    if (entries == nullptr || count <= 0) return;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t id = le32(entries + size_t(i) * kGoodsEntryBytes);
        m_goods.push_back(id);
        // Without a grid the id is still recorded, which keeps the list complete for buy().
        if (!m_pGoods) continue;
        IconInfo& icon = g_IconRes.getIconInfo(infoOf(id).wIcon);
        m_pGoods->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height}, 0, false, i);
    }
}

// Settles the count, then the target slot, then the price, and sends only if all three work out. A
// count of -1 means a full stack. True means the request was sent, not that the purchase
// succeeded.
bool DlgTradeGlassball::buy(int32_t goodsIndex, int32_t inventorySlot, int32_t count) {
    if (goodsIndex < 0 || size_t(goodsIndex) >= m_goods.size()) return false;
    const uint32_t id = m_goods[size_t(goodsIndex)];
    const ItemInfoClient& info = infoOf(id);
    const bool stacks = stackable(info);
    // With a stack limit of 99, -1 becomes 99, 150 becomes 99 and 0 becomes 1. Goods that do not
    // stack always count as one.
    if (stacks)
        count = count == -1 ? int32_t(info.wCountOrEndureMax) : std::clamp<int32_t>(count, 1, info.wCountOrEndureMax);
    else
        count = 1;
    CDlgItem* items = CDlgItem::GetInstance();
    uint8_t slot = kNoSlot;
    // The wished slot is taken only if it lies within the inventory and is empty; otherwise
    // findRoomFor() picks one for the final count, which is why the count is settled first.
    if (inventorySlot >= 0 && inventorySlot < items->getCapacity() && items->getItem(inventorySlot) != nullptr &&
        items->getItem(inventorySlot)->_nID == 0u)
        slot = uint8_t(inventorySlot);
    else
        slot = items->findRoomFor(info, count);
    if (slot == kNoSlot) {
        game::ShowHint("STRING_ITEM_FULL");
        return false;
    }
    // The price is per piece and multiplied in 64 bits, so a large stack cannot overflow: 5 pieces
    // at 30 cost 150 glass balls.
    const int64_t cost = stacks ? int64_t(uint32_t(info.price)) * count : int64_t(uint32_t(info.price));
    if (int64_t(items->countItem(kGlassBall)) < cost) {
        game::ShowHint("STRING_NEED_GLASSBALL");
        return false;
    }
    // The count takes two bytes, low one first: 300 goes out as 2C 01. Goods index and slot have
    // one byte each.
    const uint8_t record[6] = {uint8_t(kMsgBuy), uint8_t(kMsgBuy >> 8), uint8_t(goodsIndex), slot,
                               uint8_t(count), uint8_t(count >> 8)};
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
    return true;
}

void DlgTradeGlassball::onShiftBuyInput() {
    // The input box is looked up again when the answer arrives, as it may no longer exist.
    GUI_edit* edit = CInputBox::IsCreated() ? CInputBox::GetInstance()->getEdit() : nullptr;
    if (edit == nullptr) return;
    edit->prepareCaption();
    const long long typed = std::atoll(edit->getCaption().c_str());
    // Text that is not a number reads as 0 and ends here. So does a typed -1, which buy() would
    // take as a full stack.
    if (typed < 1) return;
    // Cut to 65535 before the narrowing to 32 bits; buy() then lowers it to the stack limit.
    buy(m_cShiftBuyIndex, kNoSlot, int32_t(std::min<long long>(typed, 0xFFFF)));
}

int32_t DlgTradeGlassball::ProcessMsg(const GuiQueuedEvent& event) {
    switch (event.Type) {
        case GUIEVENT_MOUSECLICK:
            if (!game::isCloseButtonClick(*this, event)) return kDlgNotHandled;
            Show(false, true);
            return kDlgHandled;
        case GUIEVENT_MOUSERIGHTCLICK: {
            if (!on(event, m_pGoods.get()) || event.Data1 < 0) return kDlgNotHandled;
            if (!game::isShiftHeld()) {
                buy(event.Data1, kNoSlot, -1);
                return kDlgHandled;
            }
            // Has to come before m_goods is indexed for the input box. A click on an empty cell is
            // handled without effect.
            if (size_t(event.Data1) >= m_goods.size()) return kDlgHandled;
            // Kept until the number has been entered. If the list changes in the meantime, buy()
            // checks the index against the new one.
            m_cShiftBuyIndex = uint8_t(event.Data1);
            if (CInputBox* box = askShiftBuyCount(infoOf(m_goods[size_t(event.Data1)])))
                box->m_funcOnOk.make(this, &DlgTradeGlassball::onShiftBuyInput);
            return kDlgHandled;
        }
        default:
            return kDlgNotHandled;
    }
}

bool DlgTradeGlassball::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    const int32_t index = game::hoveredItemIndex(m_pGoods.get(), widget);
    // Also covers a widget outside the grid, so widget is used only once it is known to be one of
    // the cells.
    if (index < 0 || size_t(index) >= m_goods.size()) return false;
    prompt._Rect = widget->getScreenRect();
    return ItemPrompts(ItemDBClient::getInstance()).createGlassBallItemPrompt(infoOf(m_goods[size_t(index)]), prompt);
}

// --- CDlgVipRename -------------------------------------------------------------------------

CDlgVipRename::CDlgVipRename() = default;
CDlgVipRename::~CDlgVipRename() = default;

bool CDlgVipRename::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("vipRename.xml").c_str(), show, modal, false);
}

void CDlgVipRename::onInitDlg() {
    game::bindControl(*this, "vipRename.window.edit.name", m_pName);
    game::bindControl(*this, "vipRename.window.button.ok", m_pOk);
    m_pLabel = GetDlgCtrl("vipRename.window.label.name");
    CDlgMgr::getInstance()->registerDlg(this);
}

// The name field is emptied on showing and on hiding alike, so the typed name must be read before
// the window is hidden.
void CDlgVipRename::Show(bool show, bool playSound) {
    if (m_pName) m_pName->setText("");
    CDlgBase::Show(show, playSound);
}

// Puts the window to the left of the given rectangle, level with its top. For x 500 and a width of
// 200 it lands at 300; for x 100 it stops at the screen edge, 0.
void CDlgVipRename::placeBeside(const GuiRect& rect) {
    GUI_window* window = getRootWindow();
    if (window == nullptr) return;
    const int32_t width = window->getRect().w;
    setPosition(std::max(0, rect.x - width), rect.y);
    CDlgBase::OnResize(true);
}

bool CDlgVipRename::sendRename(const std::string& name) {
    // The length is measured in bytes, and this limit is what bounds the copy below: kNameMax must
    // not exceed kNameField.
    if (name.empty() || name.size() > kNameMax || g_StringRes.checkFilter(name, false, true, true, true)) {
        game::ShowHint("INVALID_NAME");
        return false;
    }
    // The name field has a fixed size, and the initialiser zeroes whatever a shorter name leaves
    // unused.
    uint8_t record[3 + kNameField] = {uint8_t(kMsgRename), uint8_t(kMsgRename >> 8), m_cItemSlot};
    std::memcpy(record + 3, name.data(), name.size());
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
    return true;
}

int32_t CDlgVipRename::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    if (game::isCloseButtonClick(*this, event)) {
        Show(false, true);
        return kDlgHandled;
    }
    if (on(event, m_pOk.get())) {
        std::string name;
        if (m_pName) {
            m_pName->prepareCaption();
            name = m_pName->getCaption();
        }
        // The result is not used: the window closes for a refused name too, with the hint as the
        // only answer. Hiding comes second because it empties the field.
        sendRename(name);
        Show(false, true);
        return kDlgHandled;
    }
    return kDlgNotHandled;
}
