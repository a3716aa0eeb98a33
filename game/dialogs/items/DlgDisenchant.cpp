/*
 * Runs the disenchanting dialog, which shows a recipe's product, materials and tools, takes one
 * piece of equipment dragged from the inventory and starts the timed wait. It also defines two
 * inventory searches for a usable tool. show() picks the recipe and must succeed first, since the
 * other steps work from m_pRecipe. updateMaterialAndTool() then fills the cells and stores the
 * tool slots that startWait() reads. Equipment and tools are kept as inventory slot numbers, not
 * as items, so each use looks the slot up again and copes with one that has become empty.
 */
#include "game/dialogs/items/DlgDisenchant.h"

#include <algorithm>
#include <string>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/MsgBox.h"
#include "engine/gui/popups/Prompt.h"
#include "game/net/ClientNetIO.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/data/HintFormat.h"
#include "game/data/ManufactureRecipe.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgWait.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/data/records/Profession.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/runtime/Log.h"

using namespace vexel::engine;
using tarrow::Item;
using namespace game::items;
using vexel::kernel::logError;
using vexel::kernel::logInfo;

namespace {

const GuiColor kItemColour{255, 255, 0, 255};

CDlgItem* inventory() { return CDlgItem::GetInstance(); }

// Null while there is no game, so callers have to test the result.
CClientCharUser* disenchantUser() {
    CGame* game = theView().peekGame();
    return game != nullptr ? game->GetUser() : nullptr;
}

// One item of the table at index 0 of a cell: its icon, no count, the star
// text of equipment.
void showInfo(GUI_cell* cell, uint32_t id) {
    // The old picture is cleared before the id is tested, so id 0 leaves an empty cell instead of
    // the previous item.
    if (cell == nullptr) return;
    cell->clearItem();
    if (id == 0u) return;
    const ItemInfoClient& info = infoOf(id);
    IconInfo& icon = g_IconRes.getIconInfo(info.wIcon);
    cell->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height}, 0, false, 0);
    cell->setItemText(0, equipment(info) ? StringRes::getStarString(info._cRare) : "");
}

void showBox(const char* key) { CMsgBox::MsgBox(g_StringRes.GetString(key), "", 0, nullptr, 0, nullptr, 0, false, 0); }

}  // namespace

// --- the inventory's best tool ---------------------------------------------------------

uint8_t CDlgItem::getBestTool(uint16_t code, uint16_t professionType) const {
    // Picks the tool with the highest item level that the player's experience allows. A tool
    // qualifies through any of its function entries that pairs the code with the profession. Gives
    // kNoSlot when the profession is not learned or nothing fits.
    const CDlgProfession* professions = CDlgProfession::GetInstance();
    if (!professions->hasProfession(professionType)) {
        logError("[CDlgItem::getBestTool] \xC8\xA1\xB2\xBB\xB5\xBD\xD5\xE2\xB8\xF6ID\xCE\xAA%d\xB5\xC4Profession\r\n",
                 int32_t(professionType));
        return kNoSlot;
    }
    const int32_t experience = int32_t(professions->getExp(professionType));
    // Types 101 to 107 use the gathering experience table, all others the manufacturing one; 107
    // is still gathering, 108 is not.
    const bool gathering = professionType >= 101 && professionType <= 107;
    uint8_t best = kNoSlot;
    // Starting at -1 lets a tool of level 0 win when it is the only one.
    int32_t bestLevel = -1;
    for (int32_t slot = 0; slot < getCapacity(); ++slot) {
        const Item& item = m_items[size_t(slot)];
        // Empty slots, frozen items and items whose count or durability is 0 are no candidates.
        if (item._nID == 0u || item._bFreeze != 0 || item._wCountOrEndure == 0) continue;
        const ItemInfoClient& info = infoOf(item._nID);
        bool fits = false;
        // The entries end at the first zero code, or after eight; anything behind a zero is not
        // read.
        for (int32_t i = 0; i < 8 && info.func[i] != 0; ++i) {
            // A negative valueX turns into a huge unsigned number here and so can't match a 16-bit
            // profession type.
            if (info.func[i] == code && uint32_t(int32_t(info.valueX[i])) == professionType) {
                fits = true;
                break;
            }
        }
        if (!fits) continue;
        const int32_t level = info.level;
        const int32_t needed = gathering ? tarrow::Profession::level2ExpUppLimitGather(level)
                                         : tarrow::Profession::level2ExpUppLimitManufacture(level);
        if (experience < needed) continue;
        // The strict comparison keeps the earlier slot on a tie: with level 10 tools in slots 3
        // and 8, slot 3 is returned.
        if (level > bestLevel) {
            bestLevel = level;
            best = uint8_t(slot);
        }
    }
    return best;
}

// Unlike getBestTool(), this returns the first fitting slot, not the best one. It looks at the
// first function entry alone and compares the item level with the profession level instead of
// experience.
uint8_t CDlgItem::findToolItem(int32_t professionType) const {
    constexpr uint16_t kGatherTool = 42;
    // A type that doesn't fit 16 bits gets level 0 instead of being cut down to another
    // profession: 65637 would otherwise be looked up as 101.
    const int32_t level = professionType >= 0 && professionType <= 0xFFFF
                              ? CDlgProfession::GetInstance()->getProfessionLevel(uint16_t(professionType))
                              : 0;
    for (int32_t slot = 0; slot < getCapacity(); ++slot) {
        const Item& item = m_items[size_t(slot)];
        if (item._nID == 0u || item._bFreeze != 0 || item._wCountOrEndure == 0) continue;
        const ItemInfoClient& info = infoOf(item._nID);
        if (info.func[0] == kGatherTool && int32_t(info.valueX[0]) == professionType && int32_t(info.level) <= level)
            return uint8_t(slot);
    }
    return kNoSlot;
}

// --- the dialog ----------------------------------------------------------------------------

CDlgDisenchant::CDlgDisenchant() = default;
CDlgDisenchant::~CDlgDisenchant() = default;

bool CDlgDisenchant::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("disenchant.xml").c_str(), show, modal, false);
}

void CDlgDisenchant::onInitDlg() {
    char name[64];
    game::bindControl(*this, "disenchant.cell.equip", m_pEquip);
    for (int32_t i = 0; i < kMaterials; ++i) {
        // The layout numbers its controls from 1 while the arrays start at 0, hence i + 1.
        std::snprintf(name, sizeof name, "disenchant.label.MaterialName%d", i + 1);
        game::bindControl(*this, name, m_pNames[size_t(i)]);
        std::snprintf(name, sizeof name, "disenchant.label.MaterialCount%d", i + 1);
        game::bindControl(*this, name, m_pCounts[size_t(i)]);
        std::snprintf(name, sizeof name, "disenchant.cell.Material%d", i + 1);
        game::bindControl(*this, name, m_pMaterials[size_t(i)]);
    }
    game::bindControl(*this, "disenchant.cell.Product", m_pProduct);
    game::bindControl(*this, "disenchant.cell.Tool1", m_pTools[0]);
    game::bindControl(*this, "disenchant.cell.Tool2", m_pTools[1]);
    game::bindControl(*this, "disenchant.statictext.pos", m_pPlace);
    game::bindControl(*this, "disenchant.button.ok", m_pOk);
    for (GUI_cell* cell : {m_pEquip.get(), m_pProduct.get(), m_pTools[0].get()})
        if (cell != nullptr) cell->setItemColor(kItemColour, -1);
    // Only the equipment cell takes drops.
    if (m_pEquip) m_pEquip->setAcceptDrag(true);
    CDlgMgr::getInstance()->registerDlg(this);
}

// Opens the dialog for one recipe. An unknown recipe is logged and leaves the dialog and its
// current recipe as they were.
void CDlgDisenchant::show(uint16_t recipeId, uint16_t professionType) {
    const ManufactureRecipeClient* recipe = ItemDBClient::getInstance().getRecipe(recipeId, professionType);
    if (recipe == nullptr) {
        logError("[CDlgDisenchant::show]\xC5\xE4\xB7\xBD%d\xC3\xBB\xB1\xBB\xD5\xD2\xB5\xBD\r\n", int32_t(recipeId));
        return;
    }
    m_pRecipe = recipe;
    // The choice made for an earlier recipe is dropped before updateMaterialAndTool() runs, as
    // that call redraws the equipment cell from this slot.
    m_cEquipSlot = kNoSlot;
    if (m_pPlace) {
        std::string text;
        const game::FormatArg args[] = {game::FormatArg(StringRes::getMakeNPCString(recipe->professionType))};
        // If the text can't be formatted, the place name is shown alone.
        if (game::formatChecked(g_StringRes.GetString("STRING_DISENCHNAT_PLACE"), args, 256, text) !=
            game::FormatResult::Ok)
            text = StringRes::getMakeNPCString(recipe->professionType);
        // The caption is a format string, so the text goes in as an argument; a percent sign in it
        // would otherwise be read as a format.
        m_pPlace->setCaption("%s", text.c_str());
    }
    showInfo(m_pProduct.get(), recipe->products[0]);
    updateMaterialAndTool(kNoSlot, kNoSlot);
    Show(true, true);
    // The inventory is opened too, because it is the one source ProcessMsg() accepts drags from.
    inventory()->Show(true, false);
}

// Checks an inventory item against the recipe and remembers its slot. The item stays in the
// inventory, and a refused one leaves the earlier choice in place.
void CDlgDisenchant::addEquip(int32_t slot) {
    if (m_pRecipe == nullptr) {
        logError("[CDlgDisenchant::addEquip] \xD5\xD2\xB2\xBB\xB5\xBD\xD2\xAA\xB2\xD9\xD7\xF7\xB5\xC4\xC5\xE4\xB7\xBD\r\n");
        return;
    }
    const Item* item = inventory()->getItem(slot);
    if (item == nullptr || item->_nID == 0u) {
        logError("[CDlgDisenchant::addEquip] \xCE\xAA\xCA\xB2\xC3\xB4\xD2\xAA\xCC\xED\xBC\xD3\xB5\xC4\xD7\xB0\xB1\xB8\xB5\xC4"
                 "\xCE\xBB\xD6\xC3\xD6\xD0\xC3\xBB\xD3\xD0\xCE\xEF\xC6\xB7\xB0\xA1\r\n");
        return;
    }
    const ItemInfoClient& info = infoOf(item->_nID);
    // Durability comes first: a worn equipment is refused before its kind
    // is looked at.
    if (item->_wCountOrEndure != item->_wCurrEndureMax) return showBox("ENDURE_NOT_FULL");
    if (!equipment(info)) return showBox("DISENCHANT_MUST_EQUIP");
    // For this dialog, materials[4] is the lowest equipment level and materials[5] the width of
    // the level range, upper end excluded. With 20 and 10, levels 20 to 29 pass and 30 is refused;
    // a width of 0 refuses every level. The sum is made in 64 bits so that it can't wrap.
    const int64_t lowest = int64_t(uint32_t(m_pRecipe->materials[4]));
    const int64_t width = int64_t(uint32_t(m_pRecipe->materials[5]));
    if (int64_t(info.level) < lowest || int64_t(info.level) >= lowest + width)
        return showBox("DISENCHANT_EQUIP_LVL_ERROR");
    if (info._cRare == 0) return showBox("DISENCHANT_EQUIP_RARE_ERROR");
    m_cEquipSlot = uint8_t(slot);
    showEquip();
}

void CDlgDisenchant::showEquip() {
    if (!m_pEquip) return;
    const Item* item = m_cEquipSlot < inventory()->getCapacity() ? inventory()->getItem(m_cEquipSlot) : nullptr;
    if (item == nullptr || item->_nID == 0u) {
        m_pEquip->clearItem();
        return;
    }
    showInfo(m_pEquip.get(), item->_nID);
}

// Brings the whole dialog in line with the inventory; first and second are the slots that changed,
// or kNoSlot. Returns 1 when the materials suffice for one run and 0 when they don't; missing
// tools or equipment don't alter the result.
int32_t CDlgDisenchant::updateMaterialAndTool(uint8_t first, uint8_t second) {
    if (m_pRecipe == nullptr) {
        logError("[CDlgDisenchant::updateMaterialAndTool] \xB5\xB1\xC7\xB0\xB5\xC4\xC5\xE4\xB7\xBD\xB4\xED\xCE\xF3\r\n");
        return 0;
    }
    CDlgItem* items = inventory();
    for (uint8_t changed : {first, second}) {
        // The capacity test matters when nothing is chosen: changed and m_cEquipSlot are then both
        // kNoSlot and would count as a match. A real match drops the equipment and ends a running
        // job.
        if (changed < items->getCapacity() && changed == m_cEquipSlot) {
            m_cEquipSlot = kNoSlot;
            sendEndMake();
        }
    }
    showEquip();
    int32_t ready = 1;
    for (int32_t i = 0; i < kMaterials; ++i) {
        const uint32_t id = m_pRecipe->materials[i];
        const int32_t need = m_pRecipe->materialCounts[i];
        Widget* name = m_pNames[size_t(i)].get();
        Widget* count = m_pCounts[size_t(i)].get();
        if (id != 0u && need != 0) {
            showInfo(m_pMaterials[size_t(i)].get(), id);
            const int32_t have = items->countItem(id);
            if (name != nullptr) name->setCaption("%s", infoOf(id).sName.c_str());
            if (count != nullptr) count->setCaption("%d/%d", have, need);
            // Whole-number division, capped by the starting value 1: 3 of 5 gives 0, 12 of 5 gives
            // 2 and leaves ready at 1. One short material is enough to bring it to 0.
            ready = std::min(ready, have / need);
        } else {
            if (m_pMaterials[size_t(i)]) m_pMaterials[size_t(i)]->clearItem();
            if (name != nullptr) name->setCaption("%s", "");
            if (count != nullptr) count->setCaption("%s", "");
        }
    }
    if (ready < 1) sendEndMake();
    const uint16_t type = m_pRecipe->professionType;
    // The tools are searched anew on each update, so a better tool replaces the shown one and a
    // used-up tool disappears.
    m_toolSlots[0] = items->getBestTool(kToolCode, type);
    m_toolSlots[1] = items->getBestTool(kSecondToolCode, type);
    for (size_t i = 0; i < 2; ++i) {
        const Item* tool = m_toolSlots[i] < items->getCapacity() ? items->getItem(m_toolSlots[i]) : nullptr;
        if (tool != nullptr && tool->_nID != 0u) {
            showInfo(m_pTools[i].get(), tool->_nID);
        } else {
            if (m_pTools[i]) m_pTools[i]->clearItem();
            // Both tools are required: lacking either one ends a running job.
            sendEndMake();
        }
    }
    m_nReady = ready;
    return ready;
}

// Takes seconds and gives milliseconds: a base of 10 with a tool value of 4 gives 6000.
int32_t CDlgDisenchant::waitMilliseconds(int32_t baseSeconds, int32_t toolValue) {
    // A tool worth more than the base time makes the wait 0, not a wrapped
    // number.
    return std::max(0, baseSeconds - toolValue) * 1000;
}

void CDlgDisenchant::startWait() {
    if (m_pRecipe == nullptr) return;
    CDlgItem* items = inventory();
    // The slot dates from the last update, so its item is read and matched again before its value
    // is used.
    const Item* tool = m_toolSlots[0] < items->getCapacity() ? items->getItem(m_toolSlots[0]) : nullptr;
    bool found = false;
    int32_t value = 0;
    if (tool != nullptr && tool->_nID != 0u) {
        const ItemInfoClient& info = infoOf(tool->_nID);
        for (int32_t i = 0; i < 8 && info.func[i] != 0; ++i) {
            if (info.func[i] == kToolCode && uint32_t(int32_t(info.valueX[i])) == m_pRecipe->professionType) {
                // The valueY of the matching entry is the number of seconds this tool takes off
                // the recipe's time.
                value = info.valueY[i];
                found = true;
                break;
            }
        }
    }
    // Without a matching first tool no wait is started, and a running job is ended.
    if (!found) {
        sendEndMake();
        return;
    }
    DlgWait* wait = DlgWait::GetInstance();
    // Kind, sound group and callback are set before Start(), so the wait begins with the values of
    // this job.
    wait->m_nKind = DlgWait::kDisenchant;
    wait->m_nSoundGroup = m_pRecipe->professionType;
    wait->m_funcOnDone.make(this, &CDlgDisenchant::onWaitDone);
    wait->Start(waitMilliseconds(m_pRecipe->time, value));
}

// Sends nothing unless the user is gathering, which lets the other methods call it whenever a
// condition fails without asking first.
void CDlgDisenchant::sendEndMake() {
    CClientCharUser* user = disenchantUser();
    if (user == nullptr || !user->isGathering()) return;
    // The message is its two-byte number alone, low byte first.
    const uint8_t record[2] = {uint8_t(kMsgEndMake), uint8_t(kMsgEndMake >> 8)};
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
}

int32_t CDlgDisenchant::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    switch (event.Type) {
        case GUIEVENT_MOUSECLICK:
            if (game::isCloseButtonClick(*this, event)) {
                Show(false, true);
                return kDlgHandled;
            }
            return sender != nullptr && sender == m_pOk.get() ? kDlgHandled : kDlgNotHandled;
        case GUIEVENT_MOUSEDRAG: {
            Widget* source = game::dragSourceWidget(event);
            CDlgItem* items = inventory();
            // Drags from anywhere but the inventory's cells are left unhandled, as the index below
            // has a meaning only there.
            if (source == nullptr || source != items->getCellWidget()) return kDlgNotHandled;
            // The low 16 bits of Data2 are the cell on the visible page: cell 5 on page 1 is slot
            // kPageSlots + 5.
            addEquip(items->getPage() * CDlgItem::kPageSlots + (event.Data2 & 0xFFFF));
            return kDlgHandled;
        }
        default:
            return kDlgNotHandled;
    }
}

bool CDlgDisenchant::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    if (widget == nullptr || m_pRecipe == nullptr) return false;
    ItemDBClient& db = ItemDBClient::getInstance();
    // Equipment and tools are described from the actual item in the slot, while idPrompt describes
    // materials and the product from the item table, as no particular item stands behind them.
    const auto slotPrompt = [&](uint8_t slot) {
        const Item* item = slot < inventory()->getCapacity() ? inventory()->getItem(slot) : nullptr;
        if (item == nullptr || item->_nID == 0u) return false;
        prompt._Rect = widget->getScreenRect();
        return ItemPrompts(db).createPromptForItem(*item, prompt);
    };
    const auto idPrompt = [&](uint32_t id) {
        if (id == 0u) return false;
        prompt._Rect = widget->getScreenRect();
        return ItemPrompts(db).createItemPromptByInfo(infoOf(id), prompt);
    };
    // Each cell shows its one item at index 0, so index 0 means the pointer is on it.
    if (game::hoveredItemIndex(m_pEquip.get(), widget) == 0) return slotPrompt(m_cEquipSlot);
    for (size_t i = 0; i < 2; ++i)
        if (game::hoveredItemIndex(m_pTools[i].get(), widget) == 0) return slotPrompt(m_toolSlots[i]);
    for (int32_t i = 0; i < kMaterials; ++i)
        if (game::hoveredItemIndex(m_pMaterials[size_t(i)].get(), widget) == 0 && m_pRecipe->materialCounts[i] != 0)
            return idPrompt(m_pRecipe->materials[i]);
    if (game::hoveredItemIndex(m_pProduct.get(), widget) == 0) return idPrompt(m_pRecipe->products[0]);
    return false;
}
