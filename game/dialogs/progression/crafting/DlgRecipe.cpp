// The recipe book: tab and page layout of a profession's recipes, the
// redraw of the shown page, the difficulty prompt and the cell clicks.
#include "game/dialogs/progression/crafting/DlgRecipe.h"

#include <cstdio>
#include <string>

#include <lua.hpp>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "game/data/EffectRes.h"
#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "game/data/ManufactureRecipe.h"
#include "game/data/StringRes.h"
#include "game/hud/ActionBarInfo.h"
#include "game/world/WorldScript.h"
#include "game/dialogs/GameDialog.h"
#include "game/data/records/Profession.h"
#include "game/dialogs/progression/crafting/DlgManufacture.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "library/luabind/luabind.h"

using vexel::engine::GuiQueuedEvent;
using vexel::engine::GuiRect;
using vexel::engine::kDlgHandled;
using vexel::engine::kDlgNotHandled;

// Shown to the player above a recipe learned beyond the player's level.
const char* const CDlgRecipe::kTooHardLine =
    "\xCA\xEC\xC1\xB7\xB6\xC8\xB2\xBB\xB9\xBB,\xD4\xF5\xC3\xB4\xD1\xA7\xC0\xB4\xB5\xC4\xB0\xA1!!!";

namespace {

// These three types are laid out in this code. The other making types, such as 202 or 212, go to
// the Lua_Profession scripts for layout and drawing.
constexpr int32_t kWeaponType = 201;
constexpr int32_t kArmorType = 204;
constexpr int32_t kMedicineType = 210;
constexpr uint32_t kWeaponMusic = 0x10000;
constexpr size_t kTitleBytes = 64;

// The position in this table is the tab number: the same number as the check box index and the bit
// set in tabsOf, so the three must keep one order.
const char* const kWeaponTabKeys[] = {"STRING_SEMIITEM", "STRING_WEAPON_1H", "STRING_WEAPON_2H",
                                      "STRING_WEAPON_RINTG", "STRING_WEAPON_MUSIC"};
const char* const kArmorTabKeys[] = {"STRING_SEMIITEM", "STRING_ARMOR_HEAD", "STRING_ARMOR_UPPART",
                                     "STRING_ARMOR_DOWNPART"};

// The cast does both bounds in one compare: 201 gives 0 and 212 gives 11, which pass, while 200
// gives -1, which wraps to 65535 and fails.
bool isMakeType(int32_t type) { return uint16_t(type - 201) <= 11; }

void showIcon(vexel::engine::GUI_cell* grid, int32_t index, IconInfo& icon) {
    if (grid == nullptr) return;
    grid->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height}, 0, false, index);
}

// Gives the item a recipe makes, read from slot 2 of its products. A zero or unknown id yields one
// shared empty record, so callers need no null check. The reference is borrowed, never owned by
// the caller.
const ItemInfoClient& productOf(const ManufactureRecipeClient& recipe) {
    static const ItemInfoClient none;
    const uint32_t product = recipe.products[2];
    if (product == 0) return none;
    const ItemInfoClient* info = ItemDBClient::getInstance().getItemInfo(product);
    return info != nullptr ? *info : none;
}

// The kind is read from raw bytes. The cast to the base comes first so that the address and the
// size passed both describe the ItemInfoBase part and not the larger client record.
uint32_t weaponKind(const ItemInfoClient& info) {
    return tarrow::Item::getWeaponKind(reinterpret_cast<const uint8_t*>(static_cast<const tarrow::ItemInfoBase*>(&info)),
                                       sizeof(tarrow::ItemInfoBase));
}

CDlgProfession* professions() { return CDlgProfession::GetInstance(); }

}  // namespace

CDlgRecipe::CDlgRecipe() {
    // -1 marks an empty cell. Zero can't, because index 0 is a real place: the recipe with id 1.
    for (auto& tab : grid_)
        for (auto& page : tab) page.fill(-1);
}

bool CDlgRecipe::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("recipe.xml").c_str(), show, modal, false);
}

void CDlgRecipe::onInitDlg() {
    game::bindControl(*this, "recipe.cell", cells_);
    char name[64];
    // The number in the control's name is the tab the box opens, so weapon_[i] and armor_[i] both
    // stand for tab i.
    for (int32_t i = 0; i < kWeaponBoxes; ++i) {
        std::snprintf(name, sizeof name, "recipe.weapon.checkbox.page%d", i);
        game::bindControl(*this, name, weapon_[size_t(i)]);
    }
    for (int32_t i = 0; i < kArmorBoxes; ++i) {
        std::snprintf(name, sizeof name, "recipe.armor.checkbox.page%d", i);
        game::bindControl(*this, name, armor_[size_t(i)]);
    }
    if (weapon_[0]) weapon_[0]->setChecked(true);
    if (armor_[0]) armor_[0]->setChecked(true);
    if (cells_) showIcon(cells_.get(), 31, g_IconRes.getIconInfo(1));
    title_ = GetDlgCtrl("recipe.statictext.title");
    if (title_) title_->setEnable(false);
    pageUp_ = GetDlgCtrl("recipe.button.pageup");
    pageDown_ = GetDlgCtrl("recipe.button.pagedown");
    pageLabel_ = GetDlgCtrl("recipe.label.page");
    // Tab 1 and an all-zero grid, so that the first refresh draws the tab
    // controls.
    tab_ = 1;
    for (auto& tab : grid_)
        for (auto& page : tab) page.fill(0);
    vexel::engine::CDlgMgr::getInstance()->registerDlg(this);
}

// ---- layout ----------------------------------------------------------------------------------

uint32_t CDlgRecipe::tabsOf(int32_t type, const ItemInfoClient& product) {
    // The result is a bit set in which bit k means tab k. A weapon gets at most one tab, armour
    // may get several, and 0 leaves the recipe out of the book.
    const uint32_t t = product.nType;
    if (type == kWeaponType) {
        if ((t & 0xFFF) == 0) return 1u << 0;
        const uint32_t w = weaponKind(product);
        // This equality test must stay ahead of the mask tests: 0x10000 also lies inside
        // 0xFFFFFE00, so the kind would otherwise land in tab 2.
        if (w == kWeaponMusic) return 1u << 4;
        // Tested before the high bits, so a kind with bits in both ranges goes to tab 1. Bit 0x400
        // of the item type leads here too, whatever the kind's other bits are.
        if ((w & 0x1FF) != 0 || (t & 0x400) != 0) return 1u << 1;
        if ((w & 0xFFFFFE00u) != 0) return 1u << 2;
        // Reached only when the weapon kind is 0, so from here the item type's own bits decide.
        if ((t & 0x100) != 0 || (t & 0x80) != 0) return 1u << 3;
        return 0;
    }
    if (type == kArmorType) {
        // The masks are tested independently and added up. A type of 0x5 has bit 0x1 for tab 1 and
        // bit 0x4 for tab 2, giving 0b0110 and a place in both. With the low 12 bits clear, only
        // tab 0 can be set.
        uint32_t tabs = 0;
        if ((t & 0xFFF) == 0) tabs |= 1u << 0;
        if ((t & 0x3) != 0) tabs |= 1u << 1;
        if ((t & 0x4C) != 0) tabs |= 1u << 2;
        if ((t & 0x30) != 0) tabs |= 1u << 3;
        return tabs;
    }
    if (type == kMedicineType) return 1u << 0;
    return 0;
}

void CDlgRecipe::place(int32_t index, int32_t tab) {
    // The tab's running count is the next free slot: count 0 is page 0, cell 0, and count kCells
    // is page 1, cell 0. The counts must therefore be zeroed before a new layout starts.
    const int32_t c = tabCounts_[size_t(tab)];
    const int32_t page = c / kCells, cell = c % kCells;
    if (page < kPages) {
        grid_[size_t(tab)][size_t(page)][size_t(cell)] = index;
        // One place is kept per recipe, so for a recipe in several tabs the last one written
        // stands. The caller goes through the tabs upwards, which makes it the highest tab.
        places_[size_t(index)] = Place{tab, page, cell};
    }
    // Counted even when no page was left for the recipe, so the count is of recipes belonging to
    // the tab, not of filled cells.
    ++tabCounts_[size_t(tab)];
}

void CDlgRecipe::refreshRecipeGUI() {
    // Both sets of boxes are set on every call, so switching from weapons to armour also hides the
    // weapon boxes.
    const auto showBoxes = [&](bool weapons, bool armors) {
        for (auto& box : weapon_)
            if (box) box->setShow(weapons);
        for (auto& box : armor_)
            if (box) box->setShow(armors);
    };
    if (type_ == kWeaponType) {
        tabCount_ = 5;
        showBoxes(true, false);
    } else if (type_ == kArmorType) {
        tabCount_ = 4;
        showBoxes(false, true);
    } else if (type_ == kMedicineType) {
        tabCount_ = 1;
        showBoxes(false, false);
    } else {
        game::world::callScript("CDlgRecipe::refreshRecipeGUI", "Lua_Profession", "recipeRefreshGUIType",
                                [&](lua_State* L) {
                                    lua_pushinteger(L, type_);
                                    return 1;
                                });
    }
    // Clearing just the first tabCount_ counters is enough for the three own types, since tabsOf
    // sets no bit at or above the tab count of its type.
    for (int32_t i = 0; i < tabCount_ && i < kTabs; ++i) tabCounts_[size_t(i)] = 0;
    // Leaves before the grid is cleared, so old indices may remain in it. drawCells and the
    // learned checks ask for the profession again, which keeps those indices from being drawn or
    // used.
    if (professions()->getProfession(uint16_t(type_)) == nullptr) return;
    for (auto& tab : grid_)
        for (auto& page : tab) page.fill(-1);
    for (Place& at : places_) at = Place{};
    const bool ownLayout = type_ == kWeaponType || type_ == kArmorType || type_ == kMedicineType;
    // Recipe ids start at 1 and grid indices at 0, hence the i + 1. Going in id order also fixes
    // the order of the cells within a tab.
    for (int32_t i = 0; i < kRecipes; ++i) {
        const ManufactureRecipeClient* recipe = ItemDBClient::getInstance().getRecipe(uint32_t(i + 1), uint32_t(type_));
        // Gaps in the ids take no cell, so the recipes of a tab stay packed without holes.
        if (recipe == nullptr) continue;
        const ItemInfoClient& product = productOf(*recipe);
        if (!ownLayout) {
            // The script receives just the product, neither the recipe nor its index, and is
            // called once per existing recipe in id order.
            game::world::callScript("CDlgRecipe::refreshRecipeGUI", "Lua_Profession", "recipeRefreshGUIPage",
                                    [&](lua_State* L) {
                                        luabind::object(L, &product).push(L);
                                        return 1;
                                    });
            continue;
        }
        const uint32_t tabs = tabsOf(type_, product);
        for (int32_t k = 0; k < kTabs; ++k)
            if ((tabs >> k & 1u) != 0) place(i, k);
    }
}

// ---- refresh ---------------------------------------------------------------------------------

void CDlgRecipe::refresh(int32_t type, int32_t tab, int32_t page, bool force) {
    // Changes cascade: a new type restarts at tab 0 and page 0, a new tab starts from page 0, and
    // then the requested page is applied. Without a change nothing is drawn unless force is set.
    // Force redraws the title and cells but doesn't lay the recipes out again; only a new type
    // does that.
    bool due = force;
    if (type != type_) {
        // A type outside 201..212 is ignored altogether, even with force, and the book keeps what
        // it shows.
        if (!isMakeType(type)) return;
        type_ = type;
        refreshRecipeGUI();
        tab_ = -1;  // the tab below is then always new
        page_ = -1;
        tab = 0;
        page = 0;
        due = true;
    }
    if (tab != tab_ && isMakeType(type_)) {
        due = true;
        tab_ = tab;
        page_ = 0;
        for (int32_t i = 0; i < tabCount_ && i < kTabs; ++i) {
            vexel::engine::GUI_checkbox* box = nullptr;
            if (type_ == kWeaponType)
                box = weapon_[size_t(i)].get();
            else if (type_ == kArmorType && i < kArmorBoxes)
                box = armor_[size_t(i)].get();
            if (box != nullptr) {
                // Makes the boxes act as a radio group: the shown tab's box is checked and
                // disabled, the others are unchecked and enabled.
                box->setChecked(i == tab);
                box->setEnable(i != tab);
            } else if (type_ != kWeaponType && type_ != kArmorType) {
                // For a type without own boxes, the script is called once per tab with the type,
                // the tab's number and the chosen tab.
                game::world::callScript("CDlgRecipe::refresh", "Lua_Profession", "recipeRefreshType",
                                        [&](lua_State* L) {
                                            lua_pushinteger(L, type_);
                                            lua_pushinteger(L, i);
                                            lua_pushinteger(L, tab);
                                            return 3;
                                        });
            }
        }
        const int32_t c = tab >= 0 && tab < kTabs ? tabCounts_[size_t(tab)] : 0;
        // Rounds up, with at least one page: no recipes give 1, exactly kCells give 1, and one
        // more gives 2.
        pages_ = c < kCells ? 1 : c / kCells + (c % kCells != 0 ? 1 : 0);
        if (pageLabel_) {
            pageLabel_->setCaption("%d/%d", page_ + 1, pages_);
            pageLabel_->setDirty(true);
        }
        // The buttons depend on the tab's count alone, not on the page shown. ProcessMsg keeps
        // page_ within 0..pages_ - 1 when they are clicked.
        for (vexel::engine::Widget* button : {pageUp_.get(), pageDown_.get()})
            if (button != nullptr) button->setEnable(c >= kCells);
    }
    if (page != page_ && isMakeType(type_)) {
        due = true;
        page_ = page;
    }
    if (!due) return;
    drawTitle();
    // For script types the call made in drawTitle is all the drawing, so the cells are not touched
    // here.
    if (type_ != kWeaponType && type_ != kArmorType && type_ != kMedicineType) return;
    drawCells();
}

void CDlgRecipe::drawTitle() {
    if (type_ != kWeaponType && type_ != kArmorType && type_ != kMedicineType) {
        game::world::callScript("CDlgRecipe::refresh", "Lua_Profession", "recipeRefreshIcon", [&](lua_State* L) {
            lua_pushinteger(L, type_);
            return 1;
        });
        return;
    }
    // A longer title is cut by snprintf to 63 bytes plus the terminator.
    char title[kTitleBytes];
    const std::string name = StringRes::getProfessionName(uint16_t(type_));
    const std::string recipeText = g_StringRes.GetString("STRING_ITEM_RECIPE");
    if (type_ == kMedicineType) {
        std::snprintf(title, sizeof title, "%s %s", name.c_str(), recipeText.c_str());
    } else {
        const char* const* keys = type_ == kWeaponType ? kWeaponTabKeys : kArmorTabKeys;
        const int32_t count = type_ == kWeaponType ? kWeaponBoxes : kArmorBoxes;
        // The bound check guards the key table, as tab_ can be -1 or beyond the boxes of this
        // type; the title then simply lacks the tab's name.
        const std::string tabText = tab_ >= 0 && tab_ < count ? g_StringRes.GetString(keys[tab_]) : "";
        std::snprintf(title, sizeof title, "%s %s%s", name.c_str(), tabText.c_str(), recipeText.c_str());
    }
    if (title_) title_->setText(title);
}

// Turns a cell of the shown tab and page into a recipe id: stored index 0 gives id 1. The result 0
// means an empty cell or a position outside the grid, so callers test for it before any lookup.
uint16_t CDlgRecipe::recipeIdOfCell(int32_t cell) const {
    if (cell < 0 || cell >= kCells || tab_ < 0 || tab_ >= kTabs || page_ < 0 || page_ >= kPages) return 0;
    const int32_t index = grid_[size_t(tab_)][size_t(page_)][size_t(cell)];
    return index >= 0 && index < kRecipes ? uint16_t(index + 1) : 0;
}

void CDlgRecipe::drawCells() {
    if (!cells_ || professions()->getProfession(uint16_t(type_)) == nullptr) return;
    for (int32_t cell = 0; cell < kCells; ++cell) {
        const uint16_t id = recipeIdOfCell(cell);
        const ManufactureRecipeClient* recipe =
            id != 0 ? ItemDBClient::getInstance().getRecipe(id, uint32_t(type_)) : nullptr;
        // Three cases: an empty place clears the cell, which also wipes the icon of the page shown
        // before; a learned recipe shows its own icon; an unlearned one shows the default icon, so
        // it holds its place without being revealed.
        if (recipe == nullptr) {
            cells_->removeItem(cell);
        } else if (professions()->isRecipeLearned(uint16_t(type_), id)) {
            showIcon(cells_.get(), cell, g_IconRes.getIconInfo(int32_t(recipe->_nIconID1.get())));
        } else {
            showIcon(cells_.get(), cell, g_IconRes.getDefaultIcon());
        }
    }
}

bool CDlgRecipe::getRecipePos(int32_t index, int32_t* tab, int32_t* page, int32_t* cell) const {
    // Takes the zero-based index, not the recipe id. A negative tab marks a recipe that was never
    // placed, and on failure the outputs are left unwritten. Any output pointer may be null.
    if (index < 0 || index >= kRecipes || places_[size_t(index)].tab < 0) return false;
    if (tab != nullptr) *tab = places_[size_t(index)].tab;
    if (page != nullptr) *page = places_[size_t(index)].page;
    if (cell != nullptr) *cell = places_[size_t(index)].cell;
    return true;
}

// The common gate for hovering and clicking: null for an empty cell and for a recipe the player
// hasn't learned.
const ManufactureRecipeClient* CDlgRecipe::learnedRecipeOfCell(int32_t cell) const {
    const uint16_t id = recipeIdOfCell(cell);
    if (id == 0 || !professions()->isRecipeLearned(uint16_t(type_), id)) return nullptr;
    return ItemDBClient::getInstance().getRecipe(id, uint32_t(type_));
}

bool CDlgRecipe::getCellActionInfo(int32_t cell, ActionBarInfo* entry) const {
    if (entry == nullptr || cell < 0 || cell >= kCells) return false;
    if (professions()->getProfession(uint16_t(type_)) == nullptr) return false;
    const uint16_t id = recipeIdOfCell(cell);
    if (id == 0 || !professions()->isRecipeLearned(uint16_t(type_), id)) return false;
    entry->_cType = ActionBarInfo::kRecipe;
    entry->_wSkillId = uint16_t(type_);
    // The id can exceed one byte, so it is split: 300 is 0x12C, stored as 44 here and 1 in
    // _cValue3. A reader has to join them as 1 * 256 + 44. The entry is written only after every
    // check has passed.
    entry->_cSkillLvl = uint8_t(id & 0xFF);
    entry->_cValue3 = uint8_t(id >> 8);
    return true;
}

int32_t CDlgRecipe::speedBarCell(const vexel::engine::Widget* widget) {
    // IsCreated is asked first, so GetInstance is not called for a book that doesn't exist yet.
    if (!IsCreated() || widget == nullptr) return -1;
    return widget == GetInstance()->getCellGrid() ? 0 : -1;
}

bool CDlgRecipe::speedBarEntry(int32_t argument, ActionBarInfo& entry) {
    return IsCreated() && GetInstance()->getCellActionInfo(argument, &entry);
}

// ---- difficulty --------------------------------------------------------------------------------

int32_t CDlgRecipe::difficulty(uint16_t type, const ManufactureRecipeClient& recipe) {
    // The recipe's experience is first turned into a level, so that two levels are compared. A
    // player of level 5 and a recipe of level 3 give 2; a negative result means the recipe is
    // still too hard.
    const int32_t need = tarrow::Profession::expUppLimit2LevelManufacture(int32_t(recipe.exp.get()));
    return professions()->getProfessionLevel(type) - need;
}

uint32_t CDlgRecipe::difficultyColour(int32_t d) {
    switch (d) {
        case 0: return kOrange;
        case 1: return kYellow;
        case 2: return kGreen;
        // Takes both ends of the scale: below 0 is red, 3 and above is grey.
        default: return d < 0 ? kRed : kGrey;
    }
}

void CDlgRecipe::fillRecipePrompt(uint16_t type, const ManufactureRecipeClient& recipe, vexel::engine::QePrompt& prompt) {
    const int32_t d = difficulty(type, recipe);
    // The colour holds for the lines added after it, so the warning and the name share the
    // difficulty colour and the description is white. The order of these calls matters.
    prompt.setColor(difficultyColour(d));
    if (d < 0) prompt.addLine(kTooHardLine);
    prompt.addLine(recipe.name.c_str());
    prompt.setColor(kWhite);
    prompt.addLine(recipe.desc.c_str());
}

// ---- events -------------------------------------------------------------------------------------

int32_t CDlgRecipe::boxIndex(const vexel::engine::Widget* sender) const {
    // Weapon and armour boxes share the same numbers, so the result tells the tab but not the set.
    // createPromptInfo compares the widget again for that reason.
    for (int32_t i = 0; i < kWeaponBoxes; ++i)
        if (weapon_[size_t(i)] && sender == weapon_[size_t(i)].get()) return i;
    for (int32_t i = 0; i < kArmorBoxes; ++i)
        if (armor_[size_t(i)] && sender == armor_[size_t(i)].get()) return i;
    return -1;
}

int32_t CDlgRecipe::ProcessMsg(const GuiQueuedEvent& event) {
    const vexel::engine::Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    const bool onGrid = cells_ && sender == cells_.get();
    if (event.Type == vexel::engine::GUIEVENT_MOUSEON) {
        if (!onGrid || event.Data1 < 0 || event.Data1 >= kCells) return kDlgNotHandled;
        const ManufactureRecipeClient* recipe = learnedRecipeOfCell(event.Data1);
        if (recipe == nullptr) return kDlgNotHandled;
        vexel::engine::QePrompt prompt;
        // Data2 packs the position: x in the low 16 bits, y in the high ones. 0x00640032 gives x
        // 50 and y 100.
        prompt._Rect = GuiRect{int32_t(event.Data2 & 0xFFFF), int32_t((event.Data2 >> 16) & 0xFFFF), 0, 0};
        fillRecipePrompt(uint16_t(type_), *recipe, prompt);
        vexel::engine::CDlgPrompt::GetInstance()->ShowPrompt(prompt, cells_.get(), nullptr, 0.0f);
        return kDlgHandled;
    }
    if (event.Type != vexel::engine::GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    if (pageUp_ && sender == pageUp_.get()) {
        if (page_ > 0) {
            refresh(type_, tab_, page_ - 1, false);
            // refresh writes the label only when the tab changes, so turning a page has to update
            // it here, after page_ has moved.
            if (pageLabel_) {
                pageLabel_->setCaption("%d/%d ", page_ + 1, pages_);
                pageLabel_->setDirty(true);
            }
        }
        return kDlgHandled;
    }
    if (pageDown_ && sender == pageDown_.get()) {
        if (page_ < pages_ - 1) {
            refresh(type_, tab_, page_ + 1, false);
            if (pageLabel_) {
                pageLabel_->setCaption("%d/%d ", page_ + 1, pages_);
                pageLabel_->setDirty(true);
            }
        }
        return kDlgHandled;
    }
    if (game::isCloseButtonClick(*this, event)) {
        Show(false);
        return kDlgHandled;
    }
    const int32_t box = boxIndex(sender);
    // The bound drops boxes beyond the tabs of the current type. Choosing a tab always starts at
    // its first page.
    if (box >= 0 && box < tabCount_) {
        refresh(type_, box, 0, false);
        return kDlgHandled;
    }
    if (onGrid) {
        if (event.Data1 < 0 || event.Data1 >= kCells) return kDlgHandled;
        const ManufactureRecipeClient* recipe = learnedRecipeOfCell(event.Data1);
        // A recipe that is too hard can be hovered but doesn't open the maker. The click still
        // counts as handled, as it does on empty or unlearned cells.
        if (recipe != nullptr && difficulty(uint16_t(type_), *recipe) >= 0) {
            CDlgManufacture* maker = CDlgManufacture::GetInstance();
            maker->show(recipe->id, uint16_t(type_));
            maker->BringToTop();
        }
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

bool CDlgRecipe::createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    if (widget == nullptr) return false;
    const int32_t box = boxIndex(widget);
    if (box >= 0) {
        // With the index alone, box 1 could be either set's; this decides which key table names
        // the tab.
        const bool weapon = weapon_[size_t(box)] && widget == weapon_[size_t(box)].get();
        prompt.addLine(g_StringRes.GetString(weapon ? kWeaponTabKeys[box] : kArmorTabKeys[box]));
        return true;
    }
    if (!cells_) return false;
    const int32_t cell = game::hoveredItemIndex(cells_.get(), widget);
    if (cell < 0 || cell >= kCells) return false;
    const uint16_t id = recipeIdOfCell(cell);
    // Unlearned recipes give no prompt, in line with the default icon they are drawn with.
    if (id == 0 || !professions()->isRecipeLearned(uint16_t(type_), id)) return false;
    if (vexel::engine::GUI_cell_data* item = cells_->getItem(cell)) prompt._Rect = item->getScreenRect();
    return ItemPrompts(ItemDBClient::getInstance()).createReciptPrompt(uint32_t(type_), id, prompt, true, false);
}

void CDlgRecipe::Show(bool show, bool playSound) {
    CDlgBase::Show(show, playSound);
    if (show) {
        // Forced, because the recipes learned may have changed while the book was hidden, although
        // type, tab and page have not.
        refresh(type_, tab_, page_, true);
    } else if (CDlgManufacture::IsShow()) {
        // The maker is opened from this book, so it closes with it, without a second sound.
        CDlgManufacture::GetInstance()->Show(false, false);
    }
}
