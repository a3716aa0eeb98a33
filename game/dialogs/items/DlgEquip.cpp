/*
 * Holds the 24 worn item records, twelve parts in each of two sets, together with the player's
 * data, and draws the set that is shown. A slot number is part + 12 * set, while cells are
 * numbered by part alone. Equipping and unequipping take two steps: a request is checked here and
 * sent to the server, and the records move only when onItemEquipped() or OnA2CUnequip() brings the
 * answer. Those two then redraw the cell, tell the Lua ItemManager and refresh the dialogs that
 * depend on worn items. The inventory's Unequip() is defined here too, because requestEquip()
 * needs it to free a hand.
 */
#include "game/dialogs/items/DlgEquip.h"

#include <cstdio>
#include <cstring>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/CharScript.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/EffectRes.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEndure.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/DlgListboxTitle.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/items/TitleBuff.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"

using namespace vexel::engine;
using tarrow::Item;
using vexel::kernel::logError;

// The index is the part number. Code below uses some of these as plain numbers: 7 for the weapon,
// 8 for the offhand, 11 for the mount.
const char* const CDlgEquip::kCellNames[kParts] = {
    "equip.cell.helm", "equip.cell.mask",   "equip.cell.body",     "equip.cell.hand",
    "equip.cell.leg",  "equip.cell.back",   "equip.cell.foot",     "equip.cell.weapon",
    "equip.cell.offhand", "equip.cell.necklace", "equip.cell.ring", "equip.cell.ride"};
// The item type bit that fits each part, in the order of kCellNames. The bits do not rise with the
// part: leg is part 4 with 0x20, foot is part 6 with 0x10, so a part cannot be had by counting
// shifts.
const uint32_t CDlgEquip::kPartTypeBits[kParts] = {0x1,  0x2,   0x4,   0x8,   0x20,  0x40,
                                                   0x10, 0x200, 0x400, 0x80, 0x100, 0x800};

namespace {

// A lower bound, not a flag: weapon kinds of 512 and above count as two-handed.
constexpr uint32_t kTwoHanded = 512;
constexpr uint32_t kOffhandType = 0x400;
constexpr uint32_t kMountType = 0x800;
constexpr uint32_t kBindOnEquip = 0x100;
// The twelve part bits (0xFFF) and two higher type bits.
constexpr uint32_t kRepairable = 0x600FFF;
constexpr uint16_t kNoDurabilityLimit = 0xFFFF;
// A bit of the player's switchWord1 that lets set 1 count the mount worn in set 0, see hasMount().
constexpr uint32_t kBorrowedMountSwitch = 0x10000000;
constexpr int32_t kStateIdle = 1;

// The result of the lookup is dereferenced at once, so callers rule out id 0, the empty slot,
// before they ask.
const ItemInfoClient& infoOf(uint32_t id) { return *g_ItemDB->getItemInfo(id); }

// The cast to ItemInfoBase comes before the cast to bytes, so the pointer and the length passed
// both describe the base record and not the larger client record.
uint32_t weaponKind(const ItemInfoClient& info) {
    return Item::getWeaponKind(reinterpret_cast<const uint8_t*>(static_cast<const tarrow::ItemInfoBase*>(&info)),
                               sizeof(tarrow::ItemInfoBase));
}

void send(const uint8_t* record, uint32_t length) { CClientNetIO_M::GetInstance().Send(record, length); }

CGame* worldGame() { return theView().peekGame(); }

// ItemManager[function](args...) for its effect; a failure is logged under
// the caller's name.
void tellItemManager(const char* caller, const char* function, std::initializer_list<int32_t> args) {
    game::callItemManager(caller, function, args);
}

}  // namespace

CDlgEquip::CDlgEquip() {
    // Each record carries its own index. Whoever overwrites a whole record has to set _cSlot
    // again, as the move and reset code below does.
    for (int32_t slot = 0; slot < kSlots; ++slot) items_[size_t(slot)]._cSlot = uint8_t(slot);
    policy_ = std::make_unique<tarrow::PlayerDataPolicy>(&playerData_, items_.data(), g_ItemDB, 1, this, nullptr,
                                                         nullptr, 0, nullptr);
    // The preview works on the same worn items but has its own player data, so its results stay
    // apart from the real ones.
    previewPolicy_ = std::make_unique<tarrow::PlayerDataPolicy>(&previewData_, items_.data(), g_ItemDB, 1, this,
                                                                nullptr, nullptr, 0, nullptr);
    // No clock value is at hand here; updateFrame() sets the timer again with its own time on the
    // first call.
    expiryTimer_.set(1000);
    titleBuff_ = std::make_unique<TitleBuff>();
}

CDlgEquip::~CDlgEquip() {
    // The buff list never owns its entries: the title's goes with the page.
    if (titleBuff_ && DlgBuffer::IsCreated()) DlgBuffer::GetInstance()->removeBuff(titleBuff_.get());
    if (cDlgListboxTitle::IsCreated()) cDlgListboxTitle::Hide();
}

bool CDlgEquip::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("equip.xml").c_str(), show, modal, false);
}

void CDlgEquip::onInitDlg() {
    bindTabs("equip.checkbox.%d", kPageEquip);
    game::bindControl(*this, "equip.checkbox.equip0", setBoxes_[0]);
    game::bindControl(*this, "equip.checkbox.equip1", setBoxes_[1]);
    for (int32_t part = 0; part < kParts; ++part) {
        game::bindControl(*this, kCellNames[part], cells_[size_t(part)]);
        game::setUpItemGrid(cells_[size_t(part)].get());
    }
    game::bindControl(*this, "equip.button.title", titleButton_);
    titleLabel_ = GetDlgCtrl("equip.label.title");
    // The player's data decides which box is checked, so the boxes agree with the cells from the
    // start.
    const uint8_t set = getShownSet();
    for (int32_t i = 0; i < 2; ++i)
        if (setBoxes_[size_t(i)]) setBoxes_[size_t(i)]->setChecked(i == set);
    CDlgMgr::getInstance()->registerDlg(this);
}

void CDlgEquip::Show(bool show, bool playSound) {
    if (show) {
        // Tabs and points are brought up to date before the base class shows the window.
        showTabOnAllPages(-1, true);
        refreshPoints(true);
    }
    CDlgBase::Show(show, playSound);
    // The title list goes with the page.
    if (!show && cDlgListboxTitle::IsCreated()) cDlgListboxTitle::Hide();
}

// --- records ---------------------------------------------------------------------

void CDlgEquip::storePlayerData(const uint8_t* record) {
    // A null record leaves the old data as it is.
    if (record == nullptr) return;
    // No length is passed in: the record has to hold at least sizeof playerData_ bytes.
    std::memcpy(&playerData_, record, sizeof playerData_);
    // The shown set feeds part + 12 * set: only sets 0 and 1 exist.
    if (playerData_.equipSet > 1) {
        logError("[CDlgEquip::storePlayerData] equipment set %u does not exist; set 0 is shown.\r\n",
                 playerData_.equipSet);
        playerData_.equipSet = 0;
    }
}

Item* CDlgEquip::getEquipItem(int32_t slot) {
    return slot >= 0 && slot < kSlots ? &items_[size_t(slot)] : nullptr;
}

Item* CDlgEquip::findEquipItem(uint32_t itemId) {
    // Id 0 marks an empty slot, so searching for it would hit the first empty one.
    if (itemId == 0) return nullptr;
    for (int32_t part = 0; part < kParts; ++part) {
        // Only the shown set is searched; an item worn in the other set gives null.
        Item& item = items_[size_t(slotOfPart(part))];
        if (item._nID == itemId) return &item;
    }
    return nullptr;
}

void CDlgEquip::setItemExpiry(int32_t slot, int32_t expiry) {
    Item* item = getEquipItem(slot);
    if (item == nullptr) return;
    item->expire = expiry;
    // An item with a new expiry no longer counts as frozen, so updateFrame() does not report it to
    // the server.
    item->_bFreeze = 0;
    _bPromptDirty = true;
}

bool CDlgEquip::hasMount() {
    // Slot 11 is the mount of set 0 and slot 23 (11 + 12) that of set 1. With set 1 shown its own
    // mount counts first; the one of set 0 counts only while the switch bit is set.
    if (getShownSet() == 0) return items_[11]._nID != 0u;
    if (items_[23]._nID != 0u) return true;
    return (uint32_t(playerData_.switchWord1) & kBorrowedMountSwitch) != 0 && items_[11]._nID != 0u;
}

uint8_t CDlgEquip::cellIndexOf(const Widget* widget) const {
    if (widget == nullptr) return kNoPart;
    for (int32_t part = 0; part < kParts; ++part) {
        const GUI_cell* cell = cells_[size_t(part)].get();
        if (cell == nullptr) continue;
        if (widget == cell) return uint8_t(part);
        // The widget may also be the item drawn inside a cell; its grid then leads back to the
        // cell.
        const auto* data = dynamic_cast<const GUI_cell_data*>(widget);
        if (data != nullptr && data->getGrid() == cell) return uint8_t(part);
    }
    return kNoPart;
}

int32_t CDlgEquip::speedBarCell(const Widget* widget) {
    if (!IsCreated()) return -1;
    const uint8_t part = GetInstance()->cellIndexOf(widget);
    // Turns the "no part" value of cellIndexOf() into -1 for the speed bar.
    return part != kNoPart ? int32_t(part) : -1;
}

bool CDlgEquip::speedBarEntry(int32_t part, ActionBarInfo& entry) {
    if (!IsCreated() || part < 0 || part >= kParts) return false;
    CDlgEquip* page = GetInstance();
    const Item* worn = page->getEquipItem(page->slotOfPart(part));
    if (worn == nullptr || worn->_nID == 0u) return false;
    entry._cType = ActionBarInfo::kEquipPart;
    // The entry stores the part and not the slot: a weapon gives 7 in either set, never 19. When
    // the result is false the entry is left untouched.
    entry.setValue(uint32_t(part));
    return true;
}

GUI_cell* CDlgEquip::getCell(int32_t part) const {
    return part >= 0 && part < kParts ? cells_[size_t(part)].get() : nullptr;
}

GUI_checkbox* CDlgEquip::getSetBox(int32_t set) const { return set == 0 || set == 1 ? setBoxes_[size_t(set)].get() : nullptr; }

void CDlgEquip::highlightCell(int32_t part, bool on) {
    GUI_cell* cell = getCell(part);
    if (cell == nullptr) return;
    // Index 0 is the cell's single item; -1 selects nothing.
    cell->select(on ? 0 : -1);
    cell->showSelect(on);
}

void CDlgEquip::clearCellSelections() {
    for (auto& cell : cells_) {
        if (!cell) continue;
        cell->select(-1);
        cell->showSelect(false);
    }
}

void CDlgEquip::toggleMount(bool ride) {
    const Item& mount = items_[size_t(slotOfPart(11))];
    // The type must equal the mount type exactly; an empty slot is ruled out first because
    // infoOf() needs a real id.
    if (mount._nID == 0u || infoOf(mount._nID).nType != kMountType) return;
    CClientCharBase* own = ownCharacter();
    if (own == nullptr) return;
    if (ride) {
        // The mount's look is put on part 11 before riding starts.
        own->setEquipPart(11, infoOf(mount._nID).wShow, true);
        own->MountPetRide(true);
    } else {
        own->MountPetRide(false);
    }
}

// Null while there is no game world or no user in it, so callers test the result.
CClientCharBase* CDlgEquip::ownCharacter() {
    CGame* game = worldGame();
    return game != nullptr ? static_cast<CClientCharBase*>(game->GetUser()) : nullptr;
}

void CDlgEquip::markPromptOf(int32_t part) {
    if (!_bPromptShowing) return;
    // The prompt is redrawn only if it belongs to this part's cell; prompts of other widgets are
    // left alone.
    if (cellIndexOf(_pPromptWidget.get()) == uint8_t(part)) _bPromptDirty = true;
}

// --- requests ----------------------------------------------------------------------

void CDlgEquip::requestSwitchSet(uint8_t set) {
    // Only asks the server; the shown set stays as it is until switchSet() is called. Asking for
    // the set already shown sends nothing.
    if (set > 1 || set == getShownSet()) return;
    // The message number goes out low byte first, as in the other records of this file.
    const uint8_t record[3] = {uint8_t(kMsgSwitchSet), uint8_t(kMsgSwitchSet >> 8), set};
    send(record, sizeof record);
}

void CDlgEquip::toggleSetKey() {
    if (!equipEnabled_) return;
    requestSwitchSet(getShownSet() == 0 ? 1 : 0);
}

void CDlgEquip::sendEquipMsg(int32_t inventorySlot, int32_t part) {
    CDlgItem* inventory = CDlgItem::GetInstance();
    // Nothing is sent while lockEquip() has the page locked.
    if (inventorySlot < 0 || inventorySlot >= inventory->getCapacity() || !equipEnabled_) return;
    const Item* item = inventory->getItem(inventorySlot);
    if (item == nullptr || item->_nID == 0u) return;
    // An item lying in an open trade offer has to stay where it is.
    if (CDlgTradePlayer::shownOffers(inventorySlot)) {
        game::ShowHint("EQUIP_ERROR_IN_TRADE");
        return;
    }
    const ItemInfoClient& info = infoOf(item->_nID);
    if ((info.nType & tarrow::ItemKind::kEquipment) == 0) {
        game::ShowHint("STRING_CANNOT_EQUIP");
        return;
    }
    // A failed script call gives no value and is taken as "not identified", so the item is
    // refused.
    const std::optional<bool> identified =
        game::callItemManager("DlgEquip::sendEquipMsg", "getItemExtraIdentify", {inventorySlot});
    if (!identified.value_or(false)) {
        game::ShowText(g_StringRes.GetString("ITEM_UNIDENTIFY_NOUSE"), 0, uint32_t(-1));
        return;
    }
    // Here a failed script call counts as "not bound", so the player is asked once more rather
    // than not at all.
    const bool bound =
        game::callItemManager("DlgEquip::sendEquipMsg", "getItemExtraBind", {inventorySlot}).value_or(false);
    if ((uint32_t(info.flag) & kBindOnEquip) != 0 && !bound) {
        // Slot and part share one value for the message box: slot 5 and part 7 give 5 + 7 * 65536
        // = 458757. A part of -1 is cut to 255, which requestEquip() finds out of range and
        // replaces by the part of the item's type.
        const intptr_t value = intptr_t(inventorySlot) | (intptr_t(part & 0xFF) << 16);
        CMsgBox::MsgBox(
            g_StringRes.GetString("ITEM_BIND_EQUIPED"), "", 2,
            [](intptr_t v) {
                // The answer can come much later, so the page is looked up again instead of being
                // captured. requestEquip() also reads the inventory slot afresh and stops if it is
                // empty by then.
                if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->requestEquip(int32_t(v & 0xFFFF), int32_t(v >> 16));
            },
            value, nullptr, 0, false, 0);
        return;
    }
    requestEquip(inventorySlot, part);
}

void CDlgEquip::requestEquip(int32_t inventorySlot, int32_t part) {
    CDlgItem* inventory = CDlgItem::GetInstance();
    const Item* item = inventory->getItem(inventorySlot);
    if (item == nullptr || item->_nID == 0u) return;
    const ItemInfoClient& info = infoOf(item->_nID);
    const uint8_t set = getShownSet();
    // A two-handed weapon needs an empty offhand. The unequip request goes out ahead of the equip
    // request, and if it cannot be sent the equipping stops as well.
    if (weaponKind(info) >= kTwoHanded && items_[size_t(8 + kParts * set)]._nID != 0u) {
        if (!inventory->Unequip(8, CDlgItem::kNoSlot, false)) return;
    }
    // The same rule from the other side: an offhand item sends a two-handed weapon off first,
    // while a one-handed weapon stays.
    if (uint32_t(info.nType) == kOffhandType) {
        const Item& weapon = items_[size_t(7 + kParts * set)];
        if (weapon._nID != 0u && weaponKind(infoOf(weapon._nID)) >= kTwoHanded) {
            if (!inventory->Unequip(7, CDlgItem::kNoSlot, false)) return;
        }
    }
    // All three conditions of the item have to hold; the first that fails ends the request.
    for (int32_t i = 0; i < 3; ++i) {
        if (!inventory->testCondition(info.condition[i], uint32_t(info.conditionValue[i]), true, 0, 1, 0, nullptr,
                                      nullptr))
            return;
    }
    uint32_t target = uint32_t(part);
    // The wanted part is kept only if the item's type has its bit. A weapon of type 0x200 dropped
    // on part 8 (0x400) shares no bit, so the part is taken from the type instead.
    if (part < 0 || part >= kParts || (uint32_t(info.nType) & kPartTypeBits[part]) == 0)
        target = Item::typeToEquipSlot(info.nType);
    // The value is unsigned, so a negative answer for a type without a part becomes a huge number
    // and is caught here too.
    if (target > 11) return;
    const uint8_t record[4] = {uint8_t(kMsgEquip), uint8_t(kMsgEquip >> 8), uint8_t(inventorySlot), uint8_t(target)};
    send(record, sizeof record);
}

void CDlgEquip::repairEquip(int32_t /*mode*/, int32_t part) {
    const int32_t slot = slotOfPart(part);
    const Item* item = getEquipItem(slot);
    // The test for a negative part is needed besides the null test: in set 1, part -1 would become
    // slot 11, which exists.
    if (part < 0 || item == nullptr || item->_nID == 0u) return;
    const ItemInfoClient& info = infoOf(item->_nID);
    if ((uint32_t(info.nType) & kRepairable) == 0) {
        game::ShowHint("STRING_CANNOT_FIX");
        return;
    }
    // Items without a durability limit and items at full durability need no repair, so nothing is
    // used up on them.
    if (uint16_t(info.wCountOrEndureMax) != kNoDurabilityLimit && item->_wCountOrEndure != item->_wCurrEndureMax)
        CDlgItem::GetInstance()->useItemOnEquip(uint8_t(slot));
}

void CDlgEquip::setDisplayMode(uint8_t mode) {
    if (mode > 3 || mode == playerData_.displayMode) return;
    // The mode takes effect here at once, without waiting for an answer of the server.
    playerData_.displayMode = mode;
    if (CGame* world = theView().peekGame()) world->SetCameraPreset(-1);
    const uint8_t record[3] = {uint8_t(kMsgDisplayMode), uint8_t(kMsgDisplayMode >> 8), mode};
    send(record, sizeof record);
}

// True means only that the request was sent; the item stays worn until OnA2CUnequip(). The user's
// character has to be idle.
bool CDlgItem::Unequip(int32_t from, int32_t to, bool absolute) {
    CClientCharBase* own = CDlgEquip::ownCharacter();
    if (own == nullptr || own->getState() != kStateIdle) return false;
    CDlgEquip* equip = CDlgEquip::GetInstance();
    int32_t slot = -1;
    // With absolute set, from is a slot from 0 to 23 in either set; otherwise it is a part from 0
    // to 11 of the shown set. Anything else leaves slot at -1, which getEquipItem() answers with
    // null.
    if (absolute) {
        if (from >= 0 && from < CDlgEquip::kSlots) slot = from;
    } else if (from >= 0 && from < CDlgEquip::kParts) {
        slot = equip->slotOfPart(from);
    }
    const Item* item = equip->getEquipItem(slot);
    if (item == nullptr || item->_nID == 0u) {
        logError("[CDlgItem::Unequip]from = %d is invalid. \n", from);
        return false;
    }
    int32_t target = to;
    // A target that is out of range or occupied is replaced by a place with room for the item.
    if (target < 0 || target >= getCapacity() || m_items[size_t(target)]._nID != 0u)
        target = findRoomFor(infoOf(item->_nID), item->_wCountOrEndure);
    if (target < 0 || target >= getCapacity()) {
        game::ShowHint("STRING_ITEM_FULL");
        return false;
    }
    // The record carries from as it was given. The closing 1 is sent only for absolute slots: 5
    // bytes with it, 4 bytes for a part of the shown set.
    uint8_t record[5] = {uint8_t(CDlgEquip::kMsgUnequip), uint8_t(CDlgEquip::kMsgUnequip >> 8), uint8_t(from),
                         uint8_t(target), 1};
    send(record, absolute ? 5 : 4);
    return true;
}

void CDlgItem::sendRemoveFreeze(uint8_t place, uint8_t slot) {
    const uint8_t record[4] = {uint8_t(kMsgRemoveFreeze), uint8_t(kMsgRemoveFreeze >> 8), place, slot};
    send(record, sizeof record);
}

// --- the shown set and its cells ------------------------------------------------------

void CDlgEquip::switchSet(uint8_t set, bool refreshModel) {
    if (set > 1) {
        logError("[CDlgEquip::switchSet] equipment set %u does not exist.\r\n", set);
        return;
    }
    // The set has to be stored before the cells are refreshed, since refreshCell() draws only
    // slots of the shown set.
    playerData_.equipSet = set;
    for (int32_t i = 0; i < 2; ++i)
        if (setBoxes_[size_t(i)]) setBoxes_[size_t(i)]->setChecked(i == set);
    // Set 1 refreshes slots 12 to 23. The glow is asked for only with the last part, so it is
    // rebuilt at most once and after the other parts are in place.
    for (int32_t part = 0; part < kParts; ++part) refreshCell(kParts * set + part, refreshModel, part == 11);
    if (_bPromptShowing && cellIndexOf(_pPromptWidget.get()) != kNoPart) _bPromptDirty = true;
    CDlgEndure::GetInstance()->refresh();
}

void CDlgEquip::refreshCell(int32_t slot, bool refreshModel, bool refreshGlow) {
    if (slot < 0 || slot >= kSlots) return;
    const int32_t part = slot % kParts;
    markPromptOf(part);
    if (refreshModel) {
        if (CClientCharBase* own = ownCharacter()) {
            // The glow follows only if the character reports that the part was refreshed.
            if (own->refreshEquipPart(part, true) && refreshGlow) own->changeEmbedEffect();
        }
    }
    // A slot of the set not shown has no cell to draw in; slot 19 is part 7 of set 1 and must not
    // overwrite the weapon cell of set 0.
    if (slot / kParts == getShownSet()) {
        GUI_cell* cell = getCell(part);
        const Item& item = items_[size_t(slot)];
        if (cell != nullptr) {
            if (item._nID == 0u) {
                cell->removeItem(0);
            } else {
                game::showItemInCell(cell, 0, item, false);
                cell->setItemColor(GuiColor{255, 255, 255, 255}, 0);
            }
        }
    }
    // Each refresh drops the highlight of all cells, also when the slot belongs to the other set.
    clearCellSelections();
}

void CDlgEquip::updateFrame(bool force, uint32_t nowMs) {
    // The first call starts the one-second interval from the caller's clock; only force gets past
    // the wait in that call.
    if (!expiryTimerStarted_) {
        expiryTimer_.set(1000, nowMs);
        expiryTimerStarted_ = true;
    }
    if (!expiryTimer_.isElapsed(nowMs) && !force) return;
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        Item& item = items_[size_t(slot)];
        if (item._nID == 0u) continue;
        // A worn item should be running out, not frozen: its timer is started here and the server
        // is told to lift the freeze. Both sets are covered.
        if (item._bFreeze != 0) {
            Item::startExpireTimer(item);
            CDlgItem::sendRemoveFreeze(0, uint8_t(slot));
            vexel::kernel::logError(
                "[CDlgEquip::updateFrame]: Player(DBID:%d) equip(index:%d, UID:%d) not freeze! \r\n",
                int32_t(playerData_.nDBID), slot, int32_t(uint32_t(item.extraA)));
        }
        // The time left in an open prompt changes with each pass, so it has to be drawn again.
        if (item.expire != 0) markPromptOf(slot % kParts);
        if (!Item::checkExpire(item)) refreshCell(slot, true, true);
    }
}

void CDlgEquip::lockEquip() {
    for (auto& box : setBoxes_) {
        if (!box) continue;
        box->setChecked(false);
        box->setEnable(false);
    }
    for (auto& cell : cells_)
        if (cell) cell->lockAll(false);
    equipEnabled_ = false;
    if (titleButton_) titleButton_->setEnable(false);
    // -1 stands for "nothing arrived"; 0 is a real value and is passed on by unlockEquip().
    memoHP_ = -1;
    memoMP_ = -1;
}

void CDlgEquip::unlockEquip() {
    const uint8_t set = getShownSet();
    for (int32_t i = 0; i < 2; ++i) {
        GUI_checkbox* box = setBoxes_[size_t(i)].get();
        if (box == nullptr) continue;
        box->setEnable(true);
        // lockEquip() cleared both boxes, so the one of the shown set is checked again.
        box->setChecked(i == set);
    }
    for (auto& cell : cells_)
        if (cell) cell->lockAll(true);
    equipEnabled_ = true;
    if (titleButton_) titleButton_->setEnable(true);
    // The HP and MP that arrived while the page was locked go to the
    // displays now.
    if (memoHP_ >= 0) setProperty(23, memoHP_, vexel::kernel::rvMPID());
    if (memoMP_ >= 0) setProperty(24, memoMP_, vexel::kernel::rvMPID());
}

void CDlgEquip::reset() {
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        items_[size_t(slot)] = Item{};
        // The fresh record has lost its index.
        items_[size_t(slot)]._cSlot = uint8_t(slot);
    }
    playerData_ = tarrow::PlayerData{};
    for (int32_t entry = 0; entry < tarrow::PlayerDataPolicy::kBonusEntries; ++entry) {
        policy_->setBonus(entry, 0);
        previewPolicy_->setBonus(entry, 0);
    }
    playerDataExt_ = tarrow::UnitExtData{};
    previewData_ = tarrow::PlayerData{};
    previewDataExt_ = tarrow::UnitExtData{};
    pendingPoints_ = {};
    levelsGainedInBattle_ = 0;
    for (auto& cell : cells_)
        if (cell) cell->clearItem();
    // Comes last, so the set boxes are checked by the new player data and not by the old.
    unlockEquip();
}

// --- answers of the server ----------------------------------------------------------------

void CDlgEquip::afterMove() {
    // The shared end of both server answers. It runs after the records have moved, because the
    // dialogs refreshed here read them.
    CDlgItem::GetInstance()->updatePageTabs();
    CDlgEndure::GetInstance()->refresh();
    if (CDlgTradeNPCFix::IsCreated()) CDlgTradeNPCFix::GetInstance()->Show();
    if (CDlgSpeedBar::IsCreated()) CDlgSpeedBar::RefreshAll();
}

bool CDlgEquip::onItemEquipped(int32_t slot, int32_t inventorySlot) {
    CDlgItem* inventory = CDlgItem::GetInstance();
    Item* from = inventory->getItem(inventorySlot);
    // Both slots come from the server: only the 24 records and the
    // inventory's capacity exist.
    if (slot < 0 || slot >= kSlots || from == nullptr) {
        logError("[CDlgEquip::onItemEquipped] equipment slot %d or inventory slot %d does not exist.\r\n", slot,
                 inventorySlot);
        return false;
    }
    // Copied before the next line overwrites it: this is a swap, and the item worn so far goes to
    // the inventory slot the new one came from.
    const Item before = items_[size_t(slot)];
    items_[size_t(slot)] = *from;
    // The copied record still holds its inventory index.
    items_[size_t(slot)]._cSlot = uint8_t(slot);
    if (before._nID != 0u) {
        *from = before;
        from->_cSlot = uint8_t(inventorySlot);
        // After a swap the slot holds another item and an open prompt is redrawn; an emptied slot
        // has nothing left to describe, so its prompt is hidden.
        if (inventory->_bPromptShowing) inventory->_bPromptDirty = true;
    } else {
        *from = Item{};
        from->_cSlot = uint8_t(inventorySlot);
        CDlgPrompt::HidePrompt();
    }
    inventory->refreshSlot(inventorySlot);
    tellItemManager("CClientCharBase::SetEquip", "moveItemToEquip", {inventorySlot, slot});
    // An item put into the set not shown changes neither the cell nor the character's model.
    if (slot / kParts == getShownSet()) refreshCell(slot, true, true);
    // One inventory slot changed; 255 stands for "no second slot".
    game::items::notice(game::items::kNoticeMakersRefresh, inventorySlot, 255);
    game::items::notice(game::items::kNoticeDisenchantSlots, inventorySlot, 255);
    afterMove();
    return true;
}

bool CDlgEquip::OnA2CUnequip(int32_t slot, int32_t inventorySlot) {
    CDlgItem* inventory = CDlgItem::GetInstance();
    // kNoSlot is a valid answer here: the worn item is then removed without going to the
    // inventory.
    if (slot < 0 || slot >= kSlots ||
        (inventorySlot != CDlgItem::kNoSlot && inventory->getItem(inventorySlot) == nullptr)) {
        logError("[CDlgEquip::OnA2CUnequip] equipment slot %d or inventory slot %d does not exist.\r\n", slot,
                 inventorySlot);
        return false;
    }
    if (inventorySlot != CDlgItem::kNoSlot && inventory->getItem(inventorySlot)->_nID != 0u) {
        // Writing over it would lose the item there: both stay as they are.
        logError("[CDlgEquip::OnA2CUnequip]%d\xD2\xD1\xBE\xAD\xD3\xD0\xCE\xEF\xC6\xB7\xC1\xCB; equipment slot %d "
                 "stays worn.\r\n",
                 inventorySlot, slot);
        return false;
    }
    if (inventorySlot != CDlgItem::kNoSlot) {
        Item* to = inventory->getItem(inventorySlot);
        *to = items_[size_t(slot)];
        // The copy brought the equipment index along; the inventory index replaces it.
        to->_cSlot = uint8_t(inventorySlot);
        inventory->refreshSlot(inventorySlot);
        game::items::notice(game::items::kNoticeMakersRefresh, inventorySlot, 255);
        game::items::notice(game::items::kNoticeDisenchantSlots, inventorySlot, 255);
        if (ownCharacter() != nullptr) {
            // Called by hand because the first argument is the character, which the integer list
            // of tellItemManager() cannot carry. Without a character the call is left out.
            vexel::kernel::guardedLuaCall("CClientCharBase::SetEquip", [&](lua_State* L) {
                lua_getglobal(L, "ItemManager");
                if (!lua_istable(L, -1)) return;
                lua_getfield(L, -1, "moveEquipToItem");
                if (!lua_isfunction(L, -1)) return;
                game::pushScriptCharacter(L, ownCharacter());
                lua_pushinteger(L, slot);
                lua_pushinteger(L, inventorySlot);
                if (lua_pcall(L, 3, 0, 0) != 0) vexel::kernel::logLuaCallError(L, "CClientCharBase::SetEquip");
            });
        }
    }
    // Runs after moveEquipToItem, and on its own when the item goes to no inventory slot.
    tellItemManager("CClientCharBase::SetEquip", "delEquipItem", {slot});
    // Emptied only now, since the inventory took its copy from this record above.
    items_[size_t(slot)] = Item{};
    items_[size_t(slot)]._cSlot = uint8_t(slot);
    refreshCell(slot, true, true);
    _bPromptDirty = true;
    afterMove();
    return true;
}
