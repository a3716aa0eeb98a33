/*
 * Lets the player combine up to three sources, inventory items or pets, and sends the chosen slots
 * as one network request. setMode picks the kind of work and empties the box; putItem and putPet
 * then fill the cells, with canUse judging what may enter cells 0 and 1, and onOK checks the price
 * before sendComposite builds the record. The cells hold slot numbers, not copies, so inventory
 * slots stay locked and claimed while they are in the box, and the claims are checked again before
 * sending. The price is kept only as a caption, which onOK reads back. The showResult methods fill
 * a separate result cell, and the scripts' functions reuse the same checks and formulas.
 */
#include "game/battle/Battle.h"
#include "game/dialogs/items/DlgCompositeBox.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/Prompt.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/data/FormulaManager.h"
#include "game/data/HintFormat.h"
#include "game/data/MobLevelRes.h"
#include "game/data/PlayerData.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/data/records/GameRecords.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/items/ItemDrop.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/quests/DlgNPC.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"

using namespace vexel::engine;
using tarrow::Item;
using namespace game::items;

namespace {

// Item kind bit of mounts, which the box never takes.
constexpr uint32_t kKindRide = 0x800;
// Flag-word bit of the item table: cannot be repaired.
constexpr uint32_t kFlagCannotFix = 0x800;
constexpr uint8_t kTopRare = 15;

// Formula ids.
constexpr int32_t kFormulaQualityRate = 17;
constexpr int32_t kFormulaQualityPrice = 18;
constexpr int32_t kFormulaHoleRate = 19;
constexpr int32_t kFormulaHolePrice = 20;
constexpr int32_t kFormulaGemRate = 21;
constexpr int32_t kFormulaGemPrice = 22;
constexpr int32_t kFormulaRemoveGemPrice = 23;
constexpr int32_t kFormulaPetCompoundPrice = 27;

// The function code a material must carry, by mode (0: none accepted).
uint16_t materialFunction(int32_t mode) {
    // Modes 3 and 6 have no case and give 0, so canUse refuses every inventory item offered as
    // their material. Mode 3 works on the main item alone, and mode 6 takes a second pet instead.
    switch (mode) {
        case 0: return 61;
        case 1: return 62;
        case 2: return 63;
        case 4: return 70;
        case 5: return 90;
        case 7: return 91;
        case 8: return 92;
        case 9: return 93;
        case 10: return 94;
        default: return 0;
    }
}

// A plain range test: it holds only while the pet modes are numbered without a gap and no other
// mode falls between the first and the last of them.
bool petMode(int32_t mode) { return mode >= CDlgCompositeBox::kModePetExtract && mode <= CDlgCompositeBox::kModePetSkillForget; }

// A hole byte of 0 means no hole, 1 an open hole without a gem, and anything above 1 a gem. This
// counts every byte but 0: the bytes 1, 5, 0, 0 give 2.
int32_t holesUsed(const Item& item) {
    return int32_t(std::count_if(std::begin(item.hole), std::end(item.hole), [](uint8_t b) { return b != 0; }));
}
// Counts only the filled holes, so the bytes 1, 5, 0, 0 give 1 here while holesUsed gives 2 for
// them.
int32_t gemsIn(const Item& item) {
    return int32_t(std::count_if(std::begin(item.hole), std::end(item.hole), [](uint8_t b) { return b > 1; }));
}

// The first function entry of a code: its x and y values.
bool functionValues(const ItemInfoClient& info, uint16_t code, int32_t& x, int32_t& y) {
    // An item has eight function entries, and the first one with the code wins; a later entry with
    // the same code is not looked at.
    for (int32_t i = 0; i < 8; ++i) {
        if (uint16_t(info.func[i]) == code) {
            x = int32_t(info.valueX[i]);
            y = int32_t(info.valueY[i]);
            return true;
        }
    }
    // x and y are left as they were when the code is absent, so a caller must test the return
    // value before using them.
    return false;
}

// A slot whose record has id 0 counts as empty and gives null, so callers need a single null test
// for a missing record and for an empty slot.
const Item* inventoryItem(int32_t slot) {
    const Item* item = CDlgItem::GetInstance()->getItem(slot);
    return item != nullptr && item->_nID != 0u ? item : nullptr;
}

// Runs one formula with a single output. The result starts at 0, so a formula that writes nothing
// yields a price or rate of 0 rather than an undefined number.
double formula(int32_t id, std::initializer_list<double> args) {
    double result = 0.0;
    double* results[1] = {&result};
    FormulaManager::getInstance().calc(id, std::span<const double>(args.begin(), args.size()),
                                       std::span<double* const>(results, 1));
    return result;
}

// ItemManager.getItemExtraQuality(slot): the item's extra quality, 0 when
// the call fails or gives no number.
double extraQuality(int32_t slot) {
    return vexel::kernel::guardedLuaCall("get rare in itemextra", 0.0, [&](lua_State* L) -> double {
        lua_getglobal(L, "ItemManager");
        // The table and the function are tested before the call, so scripts that do not define
        // them give an extra quality of 0 without an error being logged.
        if (!lua_istable(L, -1)) return 0.0;
        lua_getfield(L, -1, "getItemExtraQuality");
        if (!lua_isfunction(L, -1)) return 0.0;
        lua_pushinteger(L, slot);
        // One argument, one result and no message handler. A script error comes back as a non-zero
        // code with the error on top of the Lua stack, so it is logged before anything else is
        // pushed.
        if (lua_pcall(L, 1, 1, 0) != 0) {
            vexel::kernel::logLuaCallError(L, "get rare in itemextra");
            return 0.0;
        }
        // The type is compared exactly because lua_tonumber would also convert a numeric string;
        // such a string gives 0 here.
        return lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 0.0;
    });
}

int32_t playerLevel() { return int32_t(CDlgEquip::GetInstance()->getPlayerData()->Level); }

int32_t petExt(int32_t petSlot, const char* key) {
    return CDlgPet::GetInstance()->getDataExtValue(key, petSlot);
}

void sendRecord(const std::vector<uint8_t>& record) {
    CClientNetIO_M::GetInstance().Send(record.data(), uint32_t(record.size()));
}

}  // namespace

CDlgCompositeBox::CDlgCompositeBox() = default;
CDlgCompositeBox::~CDlgCompositeBox() = default;

bool CDlgCompositeBox::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("compositeBox.xml").c_str(), show, modal, false);
}

void CDlgCompositeBox::onInitDlg() {
    game::bindControl(*this, "compositeBox.cell.item", m_pCells);
    game::bindControl(*this, "compositeBox.cell.result", m_pResult);
    game::bindControl(*this, "compositeBox.button.ok", m_pOk);
    game::bindControl(*this, "compositeBox.button.cancel", m_pCancel);
    game::setUpItemGrid(m_pCells.get());
    game::setUpItemGrid(m_pResult.get());
    if (m_pResult) m_pResult->setCountColor(255, 255, 0, 255);
    // OK stays off until updateOk finds that the cells the mode needs are filled.
    if (m_pOk) m_pOk->setEnable(false);
    CDlgMgr::getInstance()->registerDlg(this);
}

// --- controls -------------------------------------------------------------------

void CDlgCompositeBox::setCaptionOf(const char* name, const char* text) {
    // The text goes through "%s" because it may itself contain a percent sign, as the success rate
    // does; used as the format it would be read as a conversion.
    if (Widget* widget = GetDlgCtrl(name)) widget->setCaption("%s", text);
}

void CDlgCompositeBox::showControl(const char* name, bool show) {
    if (Widget* widget = GetDlgCtrl(name)) widget->setShow(show);
}

void CDlgCompositeBox::setKeyCaption(const char* name, const char* key) {
    setCaptionOf(name, g_StringRes.GetString(key));
}

// Draws the cell from the inventory slot stored in m_cells, so the slot number must be stored
// before this is called. A slot that has become empty clears the cell's picture but leaves m_cells
// alone.
void CDlgCompositeBox::showItemCell(int32_t cell) {
    const Item* item = inventoryItem(m_cells[cell]);
    if (item == nullptr) {
        if (m_pCells) m_pCells->removeItem(cell);
        return;
    }
    game::showItemInCell(m_pCells.get(), cell, *item, false);
}

void CDlgCompositeBox::showPetCell(int32_t cell, int32_t petSlot) {
    if (!m_pCells) return;
    const tarrow::PetData* record = CDlgPet::GetInstance()->getPetDataPtr(petSlot);
    // A pet slot without a record is drawn with icon 0 instead of being skipped.
    const uint16_t iconId = record != nullptr ? g_MobDB.getMobInfo(uint32_t(int32_t(record->_nMobID))).icon : 0;
    IconInfo& icon = g_IconRes.getIconInfo(iconId);
    m_pCells->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height}, 0, false, cell);
    // Pets have no count, so the text that an item may have left in this cell is blanked.
    m_pCells->setItemText(cell, "");
}

// Gem removal needs the main item only; the other modes need both cell 0 and cell 1. Cell 2 never
// matters here, even where sendComposite later insists on it. onOK repeats the same condition, so
// the two must be changed together.
void CDlgCompositeBox::updateOk() {
    const bool ready = m_nMode == kModeGemOnly ? m_cells[0] != kEmpty : m_cells[0] != kEmpty && m_cells[1] != kEmpty;
    if (m_pOk) m_pOk->setEnable(ready);
}

// Reads the slot and its kind from the cell, so it must run before either is overwritten;
// otherwise the old inventory slot would stay locked. An empty cell is left alone, which makes
// repeated calls harmless.
void CDlgCompositeBox::unlockItemSource(int32_t cell) {
    if (m_cells[cell] == kEmpty) return;
    // Pet slots and inventory slots are numbered separately: unlocking for a pet in slot 4 would
    // release inventory slot 4. m_kinds covers cells 0 and 1 only, so the cell is tested first;
    // cell 2 always holds an item.
    if (cell < 2 && m_kinds[cell] != kSourceItem) return;
    CDlgItem::GetInstance()->unlockSlot(m_cells[cell], CDlgItem::LockOwner::Composite);
    m_claims[cell] = CDlgItem::SlotClaim{};
}

// The lock is taken in the box's own name, the same owner that unlockItemSource releases. The
// claim recorded beside it is what sourcesUnchanged compares with the inventory before a request
// goes out.
void CDlgCompositeBox::lockItemSource(int32_t cell, int32_t slot) {
    CDlgItem* items = CDlgItem::GetInstance();
    items->lockSlot(slot, CDlgItem::LockOwner::Composite);
    m_claims[cell] = items->claimSlot(slot);
}

// Pets carry no claim and are skipped, as are empty cells; a box with nothing but pets therefore
// passes. One inventory source that no longer matches its claim is enough to fail.
bool CDlgCompositeBox::sourcesUnchanged() const {
    for (int32_t cell = 0; cell < 3; ++cell) {
        if (m_cells[cell] == kEmpty || (cell < 2 && m_kinds[cell] != kSourceItem)) continue;
        if (!CDlgItem::GetInstance()->stillHolds(m_claims[cell])) return false;
    }
    return true;
}

// Gives null for a cell outside 0 and 1, for an empty cell and for a cell holding an item, so
// callers can use it as the test for a pet being there.
tarrow::PetData* CDlgCompositeBox::pet(int32_t cell) const {
    if (cell < 0 || cell > 1 || m_cells[cell] == kEmpty || m_kinds[cell] != kSourcePet) return nullptr;
    return CDlgPet::GetInstance()->getPetDataPtr(m_cells[cell]);
}

// --- modes ----------------------------------------------------------------------

void CDlgCompositeBox::setMode(int32_t mode) {
    // The reset comes first so that the sources of the former mode are unlocked and nothing chosen
    // under its rules is carried into the new one.
    resetBox();
    m_nMode = mode;
    // From here every control is put back to the common layout: three cells, rate and result
    // shown, price hidden. The switch at the end changes only what differs, so a control that some
    // mode hides has to be restored here or it stays hidden in the next mode.
    showControl("compositeBox.label.priceName", false);
    showControl("compositeBox.statictext.price", false);
    if (m_pCells) {
        m_pCells->unlockAll();
        m_pCells->setCount(3);
        m_pCells->computeGrid();
    }
    showControl("compositeBox.plussign", true);
    showControl("compositeBox.celltip2", true);
    showControl("compositeBox.celltip3", true);
    showControl("compositeBox.statictext.successrateS", true);
    showControl("compositeBox.statictext.successrate", true);
    if (m_pResult) m_pResult->setShow(true);
    const auto showPrice = [this] {
        showControl("compositeBox.label.priceName", true);
        showControl("compositeBox.statictext.price", true);
    };
    struct Texts {
        const char* title;
        const char* desc;
        const char* tip1;
        const char* tip2;
    };
    // Indexed directly by the mode number, so the order of the rows must follow the numbering of
    // the modes. The empty row at index 3 leaves the captions as they were.
    static const Texts kEquip[] = {
        {"MODE_EQUIP_QULITY", "EQUIP_QULITY_DESC", "COMPOSITEBOX_CELL_TIP_EQUIP", "COMPOSITEBOX_CELL_TIP_MATERIAL"},
        {"MODE_EQUIP_HOLE", "EQUIP_HOLE_DESC", "COMPOSITEBOX_CELL_TIP_EQUIP", "COMPOSITEBOX_CELL_TIP_MATERIAL"},
        {"MODE_EQUIP_GEM", "EQUIP_GEM_DESC", "COMPOSITEBOX_CELL_TIP_EQUIP", "COMPOSITEBOX_CELL_TIP_MATERIAL"},
        {nullptr, nullptr, nullptr, nullptr},
        {"MODE_EQUIP_REPAIR", "EQUIP_REPAIR_DESC", "COMPOSITEBOX_CELL_TIP_EQUIP", "COMPOSITEBOX_CELL_TIP_MATERIAL"},
        {"MODE_PET_EXTRACT", "PET_EXTRACT_DESC", "COMPOSITEBOX_CELL_TIP_PET", "COMPOSITEBOX_CELL_TIP_ITEM"},
        {"MODE_PET_COMPOUND", "PET_COMPOUND_DESC", "COMPOSITEBOX_CELL_TIP_PET", "COMPOSITEBOX_CELL_TIP_PET"},
        {"MODE_PET_DOMESTICATE", "PET_DOMESTICATE_DESC", "COMPOSITEBOX_CELL_TIP_PET", "COMPOSITEBOX_CELL_TIP_ITEM"},
        {"MODE_PET_SKILL", "PET_SKILL_DESC", "COMPOSITEBOX_CELL_TIP_PET", "COMPOSITEBOX_CELL_TIP_ITEM"},
        {"MODE_PET_SKILL_MAXNUM", "PET_SKILL_MAXNUM_DESC", "COMPOSITEBOX_CELL_TIP_PET", "COMPOSITEBOX_CELL_TIP_ITEM"},
        {"MODE_PET_SKILL_FORGET", "PET_SKILL_FORGET_DESC", "COMPOSITEBOX_CELL_TIP_PET", "COMPOSITEBOX_CELL_TIP_ITEM"},
    };
    if (mode < 0 || mode > kModePetSkillForget) {
        setCaptionOf("compositeBox.title", "Do not use this mode!!!");
        return;
    }
    const Texts& texts = kEquip[mode];
    // One null title stands for the whole row; the other three texts are not tested on their own.
    if (texts.title != nullptr) {
        setKeyCaption("compositeBox.title", texts.title);
        setKeyCaption("compositeBox.editlog.desc", texts.desc);
        setKeyCaption("compositeBox.celltip1", texts.tip1);
        setKeyCaption("compositeBox.celltip2", texts.tip2);
    }
    switch (mode) {
        case kModeQuality:
        case kModeHole:
        case kModeGem: showPrice(); break;
        case kModeRepair:
            showPrice();
            if (m_pCells) {
                // Repair takes no third source, so the grid shrinks to two cells and the tip of
                // the third is hidden. The grid is computed again because the count changed after
                // the first computation.
                m_pCells->setCount(2);
                m_pCells->computeGrid();
            }
            showControl("compositeBox.celltip3", false);
            break;
        case kModePetCompound:
            // The third cell has its own caption here because it takes the evolution item that
            // sendComposite may demand. No success rate is worked out for joining pets, so its
            // labels are hidden along with the result cell.
            setKeyCaption("compositeBox.celltip3", "EVOLUTION_ITEM");
            showPrice();
            showControl("compositeBox.statictext.successrateS", false);
            showControl("compositeBox.statictext.successrate", false);
            if (m_pResult) m_pResult->setShow(false);
            break;
        default: break;
    }
}

// --- sources --------------------------------------------------------------------

bool CDlgCompositeBox::isHaveFunc(const ItemInfoClient& info, uint16_t code) {
    int32_t x = 0, y = 0;
    return functionValues(info, code, x, y);
}

// Decides whether a source fits a role in the current mode without changing the box. Roles main
// and material go with cells 0 and 1, which is why putItem and putPet pass the cell number as the
// role. The hint flag only controls whether a refusal that has a message shows it; several
// refusals are silent either way.
bool CDlgCompositeBox::canUse(int32_t sourceKind, int32_t slot, int32_t role, bool hint) {
    // Without a mode everything is accepted, even an empty slot, so callers must check for
    // themselves that the source exists.
    if (m_nMode == kModeNone) return true;
    const auto refuse = [hint](const char* key) {
        if (hint) game::ShowHint(key);
        return false;
    };
    if (sourceKind == kSourcePet) {
        switch (m_nMode) {
            // Equipment work never takes pets. Joining pets takes one in either cell, and the
            // remaining modes take a pet only as the main source, with an item beside it.
            case kModeQuality:
            case kModeHole:
            case kModeGem:
            case kModeRepair: return false;
            case kModePetCompound: return true;
            default: return role == kRoleMain;
        }
    }
    const Item* item = inventoryItem(slot);
    if (item == nullptr) return false;
    const ItemInfoClient& info = infoOf(item->_nID);
    if (role == kRoleMaterial) {
        const uint16_t code = materialFunction(m_nMode);
        return code != 0 && isHaveFunc(info, code);
    }
    // Only the two evolution items fit the third cell. Which of them the pets need is not known
    // here; sendComposite compares it with their evolution stage.
    if (role == kRoleThird)
        return m_nMode == kModePetCompound && (item->_nID == kEvolutionItem2 || item->_nID == kEvolutionItem3);
    // In the pet modes an inventory item can be material or third source but never the main one.
    // What follows therefore deals with equipment alone, and mounts are refused although they may
    // carry an equipment kind bit.
    if (role != kRoleMain || petMode(m_nMode)) return false;
    if ((info.nType & tarrow::ItemKind::kEquipment) == 0 || (info.nType & kKindRide) != 0) return false;
    switch (m_nMode) {
        case kModeQuality:
            // Either sign is enough to refuse: the highest rarity value, or no following quality
            // entry in the item table.
            if (info._cRare == kTopRare || uint32_t(info._nNextQualityID) == 0u)
                return refuse("ERROR_COMPOSITE_TOPQUALITY");
            return true;
        case kModeHole:
            // Four is the limit of holes: an item with three may get one more, an item with four
            // is refused. Filled and open holes both count.
            if (holesUsed(*item) >= 4) return refuse("ERROR_COMPOSITE_MAXHOLE");
            return true;
        case kModeGem:
            // Looks for a byte of exactly 1, an open hole. An item with holes 7, 9, 0, 0 is
            // refused, since both of its holes are filled and the zeros are not holes yet.
            if (std::find(std::begin(item->hole), std::end(item->hole), uint8_t(1)) == std::end(item->hole))
                return refuse("ERROR_COMPOSITE_NOEMPTYHOLE");
            return true;
        case kModeGemOnly:
            if (gemsIn(*item) == 0) return refuse("STRING_ERROR_NO_GEM");
            return true;
        case kModeRepair:
            // Compares the item's present maximum with the table's maximum, not its current wear:
            // an item whose maximum has not dropped has nothing to restore here.
            if (uint16_t(item->_wCurrEndureMax) >= uint16_t(info.wCountOrEndureMax))
                return refuse("COMPOSITEBOX_MAXCURENDURE");
            return true;
        default: return true;
    }
}

bool CDlgCompositeBox::putItem(int32_t slot, int32_t cell) {
    const Item* item = inventoryItem(slot);
    if (item == nullptr) return false;
    const ItemInfoClient& info = infoOf(item->_nID);
    // 1. Support items go to cell 2 whatever the cell asked.
    static const std::vector<uint16_t> kSupport[3] = {{96, 101, 132}, {97, 107, 132}, {98, 108}};
    // The range test also keeps the index inside kSupport, which has one list for each of the
    // first three modes.
    if (m_nMode >= kModeQuality && m_nMode <= kModeGem) {
        for (uint16_t code : kSupport[m_nMode]) {
            // One matching code is enough. The item then goes to cell 2 without a call of canUse,
            // and cells 0 and 1 are not touched.
            if (!isHaveFunc(info, code)) continue;
            unlockItemSource(2);
            m_cells[2] = uint8_t(slot);
            lockItemSource(2, slot);
            showItemCell(2);
            return true;
        }
    }
    // 2. Cell 2, or the box chooses.
    if (cell == 2 || cell == kEmpty) {
        if (m_nMode == kModePetCompound && cell == 2) {
            // The check comes before the old third item is unlocked, so a refused item leaves the
            // cell and its lock as they were.
            if (!canUse(kSourceItem, slot, kRoleThird, true)) return false;
            // The evolution item is kept locked like every other source.
            unlockItemSource(2);
            m_cells[2] = uint8_t(slot);
            lockItemSource(2, slot);
            showItemCell(2);
            return true;
        }
        // Equipment becomes the main source and anything else the material. The repeated call gets
        // cell 0 or 1, so it goes no deeper than one level.
        return putItem(slot, equipment(info) ? 0 : 1);
    }
    if (cell < 0 || cell > 1) return false;
    // 3. Cells 0 and 1.
    if (!canUse(kSourceItem, slot, cell, true)) return false;
    const int32_t other = 1 - cell;
    // The kind must match too, because a pet in the other cell may have the same slot number as
    // this item.
    if (m_cells[other] == uint8_t(slot) && m_kinds[other] == kSourceItem) {
        // Already in the other cell: the two cells change places.
        m_cells[other] = m_cells[cell];
        m_kinds[other] = m_kinds[cell];
        // The claim travels with its source, and nothing is unlocked on this path: the displaced
        // item stays in the box and must keep its lock.
        m_claims[other] = m_claims[cell];
        if (m_cells[other] == kEmpty) {
            if (m_pCells) m_pCells->removeItem(other);
        } else if (m_kinds[other] == kSourceItem) {
            showItemCell(other);
        } else {
            showPetCell(other, m_cells[other]);
        }
    } else {
        // The item that was in this cell leaves the box, so its slot is given back to the player
        // before the new slot number replaces it.
        unlockItemSource(cell);
    }
    m_cells[cell] = uint8_t(slot);
    m_kinds[cell] = kSourceItem;
    lockItemSource(cell, slot);
    showItemCell(cell);
    updateOk();
    // Clears the result of an earlier run, which no longer belongs to the sources now in the box.
    showResultItem(kEmpty);
    // Price and rate are worked out from the main item, so a material put in first changes neither
    // caption.
    if (m_cells[0] != kEmpty && m_kinds[0] == kSourceItem) computePriceAndRate();
    return true;
}

// Fills the two captions from the main item and the support item. The counts handed to the
// formulas are one higher than what the item has, since they stand for the hole or gem about to be
// added: an item with two holes is priced with 3. calcCompositeGold repeats the three price
// formulas, so a change to their arguments must be made in both.
void CDlgCompositeBox::computePriceAndRate() {
    const Item* item = inventoryItem(m_cells[0]);
    if (item == nullptr) return;
    const ItemInfoClient& info = infoOf(item->_nID);
    const double level = double(info.level);
    const double base = double(uint32_t(info.nNextLvlId));
    const ItemInfoClient* support = nullptr;
    if (const Item* third = inventoryItem(m_cells[2])) support = &infoOf(third->_nID);
    const auto supportBonus = [support](uint16_t code) {
        int32_t x = 0, y = 0;
        // The support item's x is a percentage: 15 adds 0.15 to the rate. A support item without
        // the code asked for, or no support item at all, adds 0.
        return support != nullptr && functionValues(*support, code, x, y) ? double(x) / 100.0 : 0.0;
    };
    double price = 0.0;
    double rate = 0.0;
    switch (m_nMode) {
        case kModeQuality: {
            const double q = extraQuality(m_cells[0]);
            price = formula(kFormulaQualityPrice, {level, q, base});
            rate = formula(kFormulaQualityRate, {level, q, 0.0, base}) + supportBonus(96);
            break;
        }
        case kModeHole: {
            const double h = 1.0 + holesUsed(*item);
            price = formula(kFormulaHolePrice, {level, h, base});
            rate = formula(kFormulaHoleRate, {level, h, 0.0}) + supportBonus(97);
            break;
        }
        case kModeGem: {
            const double g = 1.0 + gemsIn(*item);
            price = formula(kFormulaGemPrice, {level, g, base});
            rate = formula(kFormulaGemRate, {level, g, 0.0}) + supportBonus(98);
            break;
        }
        case kModeGemOnly:
            // Removal is priced by the number of gems in the item and always shown as certain.
            price = formula(kFormulaRemoveGemPrice, {1.0, double(gemsIn(*item))});
            rate = 1.0;
            break;
        default: break;
    }
    // The conversion cuts off the fraction, so 120.9 is shown as 120, and that is also the amount
    // onOK compares with the player's money.
    setCaptionOf("compositeBox.statictext.price", std::to_string(int32_t(price)).c_str());
    setCaptionOf("compositeBox.statictext.successrate", rateText(rate).c_str());
}

std::string CDlgCompositeBox::rateText(double rate) {
    // Keeps the shown rate between 1 and 100 percent: 0.45 gives "45.00%", a rate of 0 gives
    // "1.00%", and 1.2 after a support bonus gives "100.00%".
    rate = std::clamp(rate, 0.01, 1.0);
    char text[32];
    std::snprintf(text, sizeof text, "%0.2f%%", rate * 100.0);
    return text;
}

// The key is the same whichever pet is in which cell: the larger id fills the low 32 bits and the
// smaller one the high 32 bits. Ids 7 and 300 give 7 * 2^32 + 300 in either order.
uint64_t CDlgCompositeBox::compoundKey(uint32_t first, uint32_t second) {
    const uint32_t low = std::max(first, second);
    const uint32_t high = std::min(first, second);
    return (uint64_t(high) << 32) | low;
}

bool CDlgCompositeBox::putPet(int32_t petSlot, int32_t cell) {
    // kEmpty asks the box to choose a cell; cell 2 is for items only and is refused.
    if (cell > 1 && cell != kEmpty) return false;
    if (cell < 0) return false;
    const auto holds = [this, petSlot](int32_t c) { return m_cells[c] == uint8_t(petSlot) && m_kinds[c] == kSourcePet; };
    if (cell == kEmpty) {
        if (m_nMode == kModePetCompound) {
            // When the box chooses, a pet that is already in it is refused instead of being moved,
            // and the first free cell is taken. With both cells full nothing is replaced; that
            // takes a call naming the cell.
            if (holds(0) || holds(1)) return false;
            if (m_cells[0] == kEmpty)
                cell = 0;
            else if (m_cells[1] == kEmpty)
                cell = 1;
            else
                return false;
        } else {
            cell = 0;
        }
    }
    if (!canUse(kSourcePet, petSlot, cell, true)) return false;
    const tarrow::PetData* incoming = CDlgPet::GetInstance()->getPetDataPtr(petSlot);
    if (incoming == nullptr) return false;
    const int32_t other = 1 - cell;
    const bool swap = holds(other);
    // The pair is judged only when a second pet joins a first. Two pets changing places have been
    // judged already, and a lone pet is accepted without these tests.
    if (m_nMode == kModePetCompound && !swap) {
        if (const tarrow::PetData* partner = pet(other)) {
            const int32_t partnerSlot = m_cells[other];
            const auto refuse = [](const char* key) {
                game::ShowHint(key);
                return false;
            };
            // The tests run in a fixed order and the first failure decides the hint: same
            // evolution stage, a known combination of the two, equal pet levels, a sufficient
            // player level, then no rebirth and no fusion on either side. Nothing in the box has
            // changed yet, so a refusal leaves it as it was.
            if (petExt(petSlot, "_nEvolution") != petExt(partnerSlot, "_nEvolution"))
                return refuse("ERROR_COMPOSITE_PETEVOLUTIONMISMATCH");
            const uint32_t mobA = uint32_t(int32_t(incoming->_nMobID));
            const uint32_t mobB = uint32_t(int32_t(partner->_nMobID));
            if (!g_MobDB.getPetCompound(mobA, mobB)) return refuse("ERROR_COMPOSITE_PETTYPEMISMATCH");
            if (incoming->_cLevel != partner->_cLevel) return refuse("ERROR_COMPOSITE_PETLEVELMISMATCH");
            if (playerLevel() < kCompoundLevel) return refuse("ERROR_COMPOSITE_PLAYERLEVELMISMATCH");
            if (incoming->_nRebirth != 0 || partner->_nRebirth != 0) return refuse("ERROR_COMPOSITE_PETREBIRTHMISMATCH");
            if (petExt(petSlot, "_nFuse") != 0 || petExt(partnerSlot, "_nFuse") != 0)
                return refuse("ERROR_COMPOSITE_PETFUSEMISMATCH");
            // The price follows from the rarity of the pet already in the box, not of the one
            // being added, and it appears only once there are two.
            const double rare = double(uint16_t(g_MobDB.getMobInfo(mobB).base.rare));
            setCaptionOf("compositeBox.statictext.price",
                         std::to_string(int32_t(formula(kFormulaPetCompoundPrice, {rare}))).c_str());
        }
    }
    if (swap) {
        m_cells[other] = m_cells[cell];
        m_kinds[other] = m_kinds[cell];
        if (m_cells[other] == kEmpty) {
            if (m_pCells) m_pCells->removeItem(other);
        } else if (m_kinds[other] == kSourcePet) {
            showPetCell(other, m_cells[other]);
        } else {
            showItemCell(other);
        }
    } else {
        unlockItemSource(cell);
    }
    m_cells[cell] = uint8_t(petSlot);
    m_kinds[cell] = kSourcePet;
    showPetCell(cell, petSlot);
    updateOk();
    showResultItem(kEmpty);
    return true;
}

void CDlgCompositeBox::removeSource(int32_t cell) {
    if (cell < 0 || cell > 2) return;
    if (m_cells[cell] == kEmpty) return;
    // Must come before the cell and its kind are cleared, since the unlocking reads both. The
    // range test above matters because the cell number comes from a window event.
    unlockItemSource(cell);
    m_cells[cell] = kEmpty;
    if (cell < 2) m_kinds[cell] = kSourceItem;
    if (m_pCells) m_pCells->removeItem(cell);
    if (m_cells[0] == kEmpty || m_cells[1] == kEmpty) {
        if (m_pOk) m_pOk->setEnable(false);
    }
    if (cell == 0) setCaptionOf("compositeBox.statictext.successrate", "0");
    if (cell == 0 || m_nMode == kModePetCompound) setCaptionOf("compositeBox.statictext.price", "0");
}

// Compares the level group of material and main item: the material's y value for the mode's
// function code must equal the main item's nNextLvlId. With 40 on the main item, a material with y
// 40 passes and one with 41 is refused with a hint. Missing or non-item sources fail silently.
bool CDlgCompositeBox::checkEquipMatch() {
    const Item* main = inventoryItem(m_cells[0]);
    const Item* material = inventoryItem(m_cells[1]);
    if (main == nullptr || material == nullptr || m_kinds[0] != kSourceItem || m_kinds[1] != kSourceItem) return false;
    const uint16_t code = m_nMode == kModeQuality ? 61 : 62;
    const uint32_t wanted = uint32_t(infoOf(main->_nID).nNextLvlId);
    int32_t x = 0, y = 0;
    if (!functionValues(infoOf(material->_nID), code, x, y) || uint32_t(y) != wanted) {
        game::ShowHint("FAILED_EQUIP_QULITY_DISMATCH");
        return false;
    }
    if (const Item* third = inventoryItem(m_cells[2])) {
        // A support item is tied to a level group only through code 132, and there the group is
        // the x value, not y. A support item without that code passes.
        if (functionValues(infoOf(third->_nID), 132, x, y) && uint32_t(x) != wanted) {
            game::ShowHint("FAILED_EQUIP_QULITY_BREAKGUARD_DISMATCH");
            return false;
        }
    }
    return true;
}

// --- OK, cancel and the request --------------------------------------------------

void CDlgCompositeBox::onOK() {
    const bool ready = m_nMode == kModeGemOnly ? m_cells[0] != kEmpty : m_cells[0] != kEmpty && m_cells[1] != kEmpty;
    if (!ready) {
        if (m_pOk) m_pOk->setEnable(false);
        return;
    }
    Widget* price = GetDlgCtrl("compositeBox.statictext.price");
    // A hidden price means that the mode asks for none, so the money is not looked at. Otherwise
    // the caption is the only place where the price is kept; having exactly the amount is enough.
    if (price != nullptr && price->isShown()) {
        const long long wanted = std::atoll(price->getCaption().c_str());
        if (CDlgTradeNPC::userMoney() < wanted) {
            game::ShowHint("ERROR_MONEY_SHORTAGE");
            return;
        }
    }
    if (m_nMode == kModeRepair) {
        const Item* item = inventoryItem(m_cells[0]);
        // An item that cannot be repaired is accepted into the cell by canUse and stopped only
        // here, with a message box.
        if (item != nullptr && (uint32_t(infoOf(item->_nID).flag) & kFlagCannotFix) != 0) {
            game::ShowText(g_StringRes.GetString("ITEM_CAN_NOT_FIX"), CStringRes::kMessageBox, 0);
            return;
        }
    }
    // The material is used up by the request: it leaves the box at once.
    if (sendComposite() && m_cells[1] != kEmpty) removeSource(1);
}

// Runs the checks that belong to the mode, then the claims, then builds the record. It returns
// false with nothing sent if any check fails, and onOK then leaves the material in the box. Modes
// without a case go straight to the claims.
bool CDlgCompositeBox::sendComposite() {
    switch (m_nMode) {
        case kModeQuality:
        case kModeHole:
            if (!checkEquipMatch()) return false;
            break;
        case kModePetSkillCard:
            if (pet(0) == nullptr || inventoryItem(m_cells[1]) == nullptr) return false;
            break;
        case kModePetCompound: {
            const tarrow::PetData* first = pet(0);
            const tarrow::PetData* second = pet(1);
            if (first == nullptr || second == nullptr) return false;
            const int32_t evolution = petExt(m_cells[0], "_nEvolution");
            const Item* third = inventoryItem(m_cells[2]);
            // An empty third cell counts as id 0, so it fails wherever the evolution stage demands
            // an item. Stage 0 needs none, stages 1 and 2 each need their own item, and anything
            // higher is refused without a hint.
            const uint32_t thirdId = third != nullptr ? uint32_t(third->_nID) : 0u;
            if (evolution == 1 && thirdId != kEvolutionItem2) {
                game::ShowHint("ERROR_COMPOSITE_PETITEM2MISMATCH");
                return false;
            }
            if (evolution == 2 && thirdId != kEvolutionItem3) {
                game::ShowHint("ERROR_COMPOSITE_PETITEM3MISMATCH");
                return false;
            }
            if (evolution > 2) return false;
            if (!g_MobDB.getPetCompound(uint32_t(int32_t(first->_nMobID)), uint32_t(int32_t(second->_nMobID)))) {
                game::ShowHint("ERROR_COMPOSITE_NOEFFECT");
                return false;
            }
            break;
        }
        case kModePetDomesticate: {
            const tarrow::PetData* first = pet(0);
            if (first == nullptr) return false;
            // A pet at level 1 gets no request, only the hint that there would be no effect.
            if (first->_cLevel == 1) {
                game::ShowHint("ERROR_COMPOSITE_NOEFFECT");
                return false;
            }
            const Item* material = inventoryItem(m_cells[1]);
            const int32_t firstX = material != nullptr ? int32_t(infoOf(material->_nID).valueX[0]) : 0;
            const int32_t rare = int32_t(uint16_t(g_MobDB.getMobInfo(uint32_t(int32_t(first->_nMobID))).base.rare));
            // The material reaches pets up to three times its x value in rarity: x 2 covers rarity
            // 6, while 7 is refused. A missing material counts as 0. The product is taken in 64
            // bits so that a large x cannot overflow.
            if (int64_t(rare) > 3 * int64_t(firstX)) {
                game::ShowHint("ERROR_COMPOSITE_CORDLEVELLOW");
                return false;
            }
            break;
        }
        default: break;
    }
    // The request names slots: each must still hold the item put in.
    if (!sourcesUnchanged()) return false;
    // Layout: message id with the low byte first, mode, number of sources, then their slots, one
    // byte each. The count starts at 0 and grows with each filled cell, so main item and material
    // give 2 and a main item alone gives 1.
    std::vector<uint8_t> record = {uint8_t(kMsgComposite), uint8_t(kMsgComposite >> 8), uint8_t(m_nMode), 0};
    for (int32_t cell = 0; cell < 2; ++cell) {
        if (m_cells[cell] == kEmpty) continue;
        record.push_back(m_cells[cell]);
        ++record[3];
    }
    if (m_nMode == kModePetCompound) {
        // Both pets may be dereferenced because the compound case above has returned if either was
        // null. The key follows as eight bytes, lowest first.
        const uint64_t key = compoundKey(uint32_t(int32_t(pet(0)->_nMobID)), uint32_t(int32_t(pet(1)->_nMobID)));
        for (int32_t i = 0; i < 8; ++i) record.push_back(uint8_t(key >> (8 * i)));
    }
    // The third cell is always sent, even when empty, and is not part of the count. Two sources
    // make a record of 7 bytes, or 15 with the pet key.
    record.push_back(m_cells[2]);
    sendRecord(record);
    return true;
}

void CDlgCompositeBox::onCancel() {
    // Calls the base class, not the dialog's own Show, which would close the contact with the NPC.
    // The box is therefore emptied by hand before the talk is taken up again.
    CDlgBase::Show(false, true);
    resetBox();
    CDlgNPC::backToTalk();
}

void CDlgCompositeBox::Show(bool show, bool playSound) {
    if (!show) {
        // Hiding the box ends the NPC contact, except during a battle or when there is no player
        // character in the world.
        const bool battle = theBattle().isInBattle();
        if (CClientCharUser* user = worldUser(); !battle && user != nullptr) user->closeNPCContact();
    }
    // Runs on showing as well as on hiding: locks never outlast the window, and sources put in
    // before Show(true) are dropped.
    resetBox();
    CDlgBase::Show(show, playSound);
    OnResize(true);
}

// --- results --------------------------------------------------------------------

void CDlgCompositeBox::showResultItem(int32_t slot) {
    // A hidden dialog keeps its result cell unchanged. Otherwise the old result is cleared first,
    // so kEmpty or an empty slot simply leaves the cell blank.
    if (!IsShow()) return;
    if (m_pResult) m_pResult->clearItem();
    m_cResult = kEmpty;
    const Item* item = slot == kEmpty ? nullptr : inventoryItem(slot);
    if (item == nullptr) return;
    game::showItemInCell(m_pResult.get(), 0, *item, false);
    // Only the slot number is kept, with no lock or claim; the prompt and a later drag look the
    // item up again.
    m_cResult = uint8_t(slot);
    m_cResultKind = kSourceItem;
}

void CDlgCompositeBox::showResultPet(int32_t petSlot) {
    if (m_pResult) m_pResult->clearItem();
    const tarrow::PetData* record = CDlgPet::GetInstance()->getPetDataPtr(petSlot);
    if (record == nullptr) {
        m_cResult = kEmpty;
        return;
    }
    const uint16_t iconId = g_MobDB.getMobInfo(uint32_t(int32_t(record->_nMobID))).icon;
    IconInfo& icon = g_IconRes.getIconInfo(iconId);
    if (m_pResult)
        m_pResult->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height}, 0, false, 0);
    m_cResult = uint8_t(petSlot);
    m_cResultKind = kSourcePet;
}

void CDlgCompositeBox::showResultFailed() {
    if (m_pResult) m_pResult->clearItem();
    // The failure picture is icon 0 with no slot behind it, so hovering gives no prompt and
    // dragging it puts nothing into the box.
    m_cResult = kEmpty;
    IconInfo& icon = g_IconRes.getIconInfo(0);
    if (m_pResult)
        m_pResult->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height}, 0, false, 0);
}

void CDlgCompositeBox::resetBox() {
    for (int32_t cell = 0; cell < 3; ++cell) {
        unlockItemSource(cell);
        m_cells[cell] = kEmpty;
    }
    // The kinds are reset after the loop because unlockItemSource reads them; set to items any
    // earlier, a pet's slot number would unlock an unrelated inventory slot. The mode itself is
    // kept.
    m_kinds[0] = m_kinds[1] = kSourceItem;
    m_cResult = kEmpty;
    m_cResultKind = kSourceItem;
    if (m_pCells) m_pCells->clearItem();
    if (m_pResult) m_pResult->clearItem();
    if (m_pOk) m_pOk->setEnable(false);
    setCaptionOf("compositeBox.statictext.price", "0");
    setCaptionOf("compositeBox.statictext.successrate", "0");
}

// --- the scripts' functions ---------------------------------------------------------

int32_t CDlgCompositeBox::calcCompositeGold(int32_t slot, int32_t kind) {
    const Item* item = inventoryItem(slot);
    if (item == nullptr) return 0;
    const ItemInfoClient& info = infoOf(item->_nID);
    const double level = double(info.level);
    const double base = double(uint32_t(info.nNextLvlId));
    switch (kind) {
        case 0: return int32_t(formula(kFormulaQualityPrice, {level, extraQuality(slot), base}));
        case 1: return int32_t(formula(kFormulaHolePrice, {level, 1.0 + holesUsed(*item), base}));
        case 2: return int32_t(formula(kFormulaGemPrice, {level, 1.0 + gemsIn(*item), base}));
        default: return 0;
    }
}

bool CDlgCompositeBox::modeCheck(int32_t sourceKind, int32_t slot, int32_t role, int32_t mode) {
    // The mode stays set after the call, while cells, captions and layout remain as they were;
    // setMode is what brings them in line.
    m_nMode = mode;
    return canUse(sourceKind, slot, role, true);
}

bool CDlgCompositeBox::checkEquipMatchOf(int32_t mode, int32_t mainSlot, int32_t materialSlot) {
    m_nMode = mode;
    m_cells[0] = uint8_t(mainSlot);
    m_cells[1] = uint8_t(materialSlot);
    m_kinds[0] = m_kinds[1] = kSourceItem;
    return checkEquipMatch();
}

// --- events and prompts ---------------------------------------------------------------

int32_t CDlgCompositeBox::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    // The null test matters: a missing sender would otherwise equal a grid reference that is null
    // as well.
    const bool onCells = sender != nullptr && sender == m_pCells.get();
    switch (event.Type) {
        case GUIEVENT_MOUSECLICK:
            if (game::isCloseButtonClick(*this, event)) {
                Show(false, true);
                resetBox();
                return kDlgHandled;
            }
            if (sender != nullptr && sender == m_pOk.get()) {
                onOK();
                return kDlgHandled;
            }
            if (sender != nullptr && sender == m_pCancel.get()) {
                onCancel();
                return kDlgHandled;
            }
            return kDlgNotHandled;
        case GUIEVENT_MOUSERIGHTCLICK:
            if (onCells && event.Data1 >= 0) {
                removeSource(event.Data1);
                return kDlgHandled;
            }
            return kDlgNotHandled;
        case GUIEVENT_DESTROYDATA:
            if (onCells) {
                // The cell number is in the low half of Data2; removeSource ignores values above
                // 2.
                removeSource(event.Data2 & 0xFFFF);
                return kDlgHandled;
            }
            return kDlgNotHandled;
        case GUIEVENT_MOUSEDRAG: {
            if (!onCells) return kDlgNotHandled;
            // Data2 packs two indices, the target cell in the high 16 bits and the source index in
            // the low 16: 0x00010007 means from index 7 to cell 1.
            const int32_t target = (event.Data2 >> 16) & 0xFFFF;
            const int32_t sourceIndex = event.Data2 & 0xFFFF;
            Widget* source = game::dragSourceWidget(event);
            CDlgItem* items = CDlgItem::GetInstance();
            if (source != nullptr && source == items->getCellWidget()) {
                // The drag reports an index within the visible page, so the page is added to get
                // the inventory slot: index 5 on page 2 is slot 2 * kPageSlots + 5. A refused item
                // still counts as handled.
                putItem(items->getPage() * CDlgItem::kPageSlots + sourceIndex, target);
                return kDlgHandled;
            }
            if (source != nullptr && source == m_pResult.get()) {
                // An item result can go straight back in as a source for the next run. A pet
                // result is not taken this way; the drag is swallowed.
                if (m_cResultKind == kSourceItem && m_cResult != kEmpty) putItem(m_cResult, target);
                return kDlgHandled;
            }
            if (source != nullptr && source == m_pCells.get()) {
                // Between the box's own cells only without a mode.
                if (m_nMode == kModeNone && sourceIndex >= 0 && sourceIndex < 2 && m_cells[sourceIndex] != kEmpty) {
                    if (m_kinds[sourceIndex] == kSourcePet)
                        putPet(m_cells[sourceIndex], target);
                    else
                        putItem(m_cells[sourceIndex], target);
                }
                return kDlgHandled;
            }
            game::items::ItemPlace place;
            if (source != nullptr && game::items::classifyItemPlace(source, sourceIndex, place) &&
                place.kind == game::items::kPlacePetList) {
                // The pet is the one selected in the pet dialog; the index carried by the drag
                // serves only to recognise the pet list.
                const int32_t petSlot = CDlgPet::GetInstance()->getSelectIndex();
                if (petSlot < 0) return kDlgHandled;
                if (m_nMode == kModePetCompound) {
                    const tarrow::PetData* record = CDlgPet::GetInstance()->getPetDataPtr(petSlot);
                    // putPet tests for rebirth only when a partner is present, so a reborn pet
                    // dropped into an empty box is stopped here.
                    if (record != nullptr && record->_nRebirth != 0) {
                        game::ShowHint("ERROR_COMPOSITE_PETREBIRTHMISMATCH");
                        return kDlgHandled;
                    }
                }
                putPet(petSlot, target);
                return kDlgHandled;
            }
            game::ShowHint("COMPOSITEBOX_CELL_SOURCE");
            return kDlgHandled;
        }
        default:
            return kDlgNotHandled;
    }
}

bool CDlgCompositeBox::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    const int32_t cell = game::hoveredItemIndex(m_pCells.get(), widget);
    // The slot is looked up at the moment of hovering, so an item that has gone gives no prompt.
    // The hook tells the script side about the slot first; it is used for cells 0 and 1 and the
    // result, not for the support cell.
    const auto itemPrompt = [&](int32_t slot, bool hook) {
        const Item* item = inventoryItem(slot);
        if (item == nullptr) return false;
        prompt._Rect = widget->getScreenRect();
        if (hook) game::callItemManager("CDlgStallBuy::createPromptInfo", "setItemExtraEnchantPrompt", {slot});
        return ItemPrompts(ItemDBClient::getInstance()).createPromptForItem(*item, prompt);
    };
    const auto petPrompt = [&](int32_t petSlot) {
        prompt._Rect = widget->getScreenRect();
        CDlgPet* pets = CDlgPet::GetInstance();
        return pets->createPetPrompt(pets->getPetDataPtr(petSlot), prompt, 0, 0);
    };
    // m_kinds has entries for the first two cells only, so cell 2 is handled apart and always
    // treated as an item.
    if (cell >= 0 && cell < 2 && m_cells[cell] != kEmpty)
        return m_kinds[cell] == kSourcePet ? petPrompt(m_cells[cell]) : itemPrompt(m_cells[cell], true);
    if (cell == 2 && m_cells[2] != kEmpty) return itemPrompt(m_cells[2], false);
    if (game::hoveredItemIndex(m_pResult.get(), widget) >= 0 && m_cResult != kEmpty)
        return m_cResultKind == kSourcePet ? petPrompt(m_cResult) : itemPrompt(m_cResult, true);
    return false;
}
