// The pet page: the paged list, the detail panel, the buttons, the
// attribute points, the events, the tool tips and the drag routing.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/popups/Prompt.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/app/Hints.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/data/GameClock.h"
#include "game/data/HintFormat.h"
#include "game/data/MobLevelRes.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/hud/InputBox.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgCompositeBox.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/progression/pets/DlgHomePet.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "game/dialogs/social/mail/DlgMailSend.h"
#include "kernel/util/Functor.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"

using vexel::engine::GUI_cell;
using vexel::engine::GuiQueuedEvent;
using vexel::engine::kDlgHandled;
using vexel::engine::kDlgNotHandled;
using vexel::engine::Widget;
using vexel::kernel::logError;

namespace {

constexpr int32_t kStateStall = 4;
constexpr int32_t kMouseOpPetTarget = 11;
constexpr int32_t kMouseOpUseItem = 15;
constexpr int32_t kUseOnPetOwner = 5;
constexpr int32_t kMouseClick = 1;            // MOUSEOPERATIONTYPE_MOUSECLICK
constexpr int32_t kMouseClickDlgPet = 5;      // MOUSESTATUSTYPE_MOUSECLICK_DLGPET
constexpr int32_t kCompositeModeRebirth = 6;
constexpr int32_t kMailItemsFlag = 2;
constexpr uint32_t kRed = 0xff0000ffu;
constexpr uint32_t kStallLogColour = 0xff00ff00u;

CGame* worldGame() { return theView().peekGame(); }
CClientCharUser* localUser() {
    CGame* game = worldGame();
    return game != nullptr ? game->GetUser() : nullptr;
}

// The helpers down to setBar accept a null widget and do nothing, so the refresh code can pass on
// whatever bindControls stored without testing it first.
void show(Widget* widget, bool on) {
    if (widget != nullptr) widget->setShow(on);
}
void enable(Widget* widget, bool on) {
    if (widget != nullptr) widget->setEnable(on);
}
// The text goes through "%s" and is not used as the format itself, so a percent sign in a pet's
// name shows as typed.
void caption(Widget* widget, const char* text) {
    if (widget != nullptr) widget->setCaption("%s", text);
}
void captionInt(Widget* widget, int32_t value) {
    if (widget != nullptr) widget->setCaption("%d", value);
}
// The caption is kept as plain "value/maximum" text because createPromptInfo copies it into the
// tool tip of the hovered bar.
void setBar(vexel::engine::GUI_progressbar* bar, int32_t value, int32_t maximum) {
    if (bar == nullptr) return;
    bar->setMax(maximum);
    bar->setPos(value);
    bar->setCaption("%d/%d", value, maximum);
}

// Returns an empty string if the text does not fit its arguments or the formatting fails in
// another way. Callers take empty as "add no line", so a bad string resource costs one line of a
// tool tip and nothing more.
std::string formatted(const char* key, std::initializer_list<game::FormatArg> args) {
    std::string out;
    if (game::formatChecked(g_StringRes.GetString(key), std::span<const game::FormatArg>(args.begin(), args.size()),
                            vexel::engine::QePrompt::kNarrowBuffer, out) != game::FormatResult::Ok)
        out.clear();
    return out;
}

bool userInStall() {
    CClientCharUser* user = localUser();
    return user != nullptr && user->getState() == kStateStall;
}

// The pet dialog's mouse target as the scripts get it: the pet's index.
void pushIndex(lua_State* L, void* target) {
    // The pointer is never followed: doThings2Pet packs the index into the pointer value and this
    // turns it back into a number. The two casts must stay in step.
    lua_pushnumber(L, static_cast<lua_Number>(reinterpret_cast<intptr_t>(target)));
}

// The numbering is 0 strength, 1 vitality, 2 agility, 3 intelligence. setAttribute, rate,
// kAttrKeys and the control arrays filled in bindControls all use the same order, so a change here
// must be made in each of them. A number outside 0 to 2 reads intelligence, which is why addPoint
// and removePoint check the range first.
uint16_t attribute(const tarrow::PetData& pet, int32_t n) {
    switch (n) {
        case 0: return pet._wStr.get();
        case 1: return pet._wVit.get();
        case 2: return pet._wAgi.get();
        default: return pet._wInt.get();
    }
}
void setAttribute(tarrow::PetData& pet, int32_t n, uint16_t value) {
    switch (n) {
        case 0: pet._wStr = value; break;
        case 1: pet._wVit = value; break;
        case 2: pet._wAgi = value; break;
        default: pet._wInt = value; break;
    }
}
// Growth per level as a fixed-point number in which 256 stands for 1.0. Divide by 256 only at the
// end of a calculation, or the fraction is lost.
uint16_t rate(const tarrow::PetData& pet, int32_t n) {
    switch (n) {
        case 0: return pet._wStrRate.get();
        case 1: return pet._wVitRate.get();
        case 2: return pet._wAgiRate.get();
        default: return pet._wIntRate.get();
    }
}

// Script-side names of the four attributes, indexed by the same number as attribute().
const char* const kAttrKeys[4] = {"_wStr", "_wVit", "_wAgi", "_wInt"};

}  // namespace

// The stored points plus the growth from levels, with the fraction cut off. With 20 points, level
// 10 and rate 384 (1.5 per level), 10 * 384 / 256 is 15 and the result is 35. At level 3 with rate
// 100, 300 / 256 adds just 1. The multiplication has to come before the division, or rates below
// 256 would add nothing.
int32_t CDlgPet::displayedAttribute(const tarrow::PetData& pet, int32_t n) {
    return int32_t(attribute(pet, n)) + int32_t(pet._cLevel) * int32_t(rate(pet, n)) / 256;
}

bool CDlgPet::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("pet.xml").c_str(), show, modal, false);
}

// The controls are bound first because both refresh calls write to them. The list is refreshed
// before the buttons, since it may drop a selection that the buttons depend on.
void CDlgPet::onInitDlg() {
    bindControls();
    refreshList(0);
    refreshButtons();
    vexel::engine::CDlgMgr::getInstance()->registerDlg(this);
}

namespace {
using ScrollFunctor = tollan::FuncPtrHelper<1, void, tollan::type_list<Widget*, tollan::null_type>>;
// Stands between the scroll bar and the dialog. It looks the dialog up at each change and holds no
// pointer to it, so a change that arrives while no dialog exists does nothing.
struct ScrollRelay {
    void onChange(Widget*) {
        if (CDlgPet::IsCreated()) CDlgPet::GetInstance()->onScroll();
    }
};
// The listener keeps the address of this object, so it needs static storage and must not become a
// local of bindControls.
ScrollRelay g_scrollRelay;
}  // namespace

void CDlgPet::bindControls() {
    // From here on each control is looked up by its name in the layout. A renamed control shows up
    // as an empty handle, which the rest of the class tests for before use, so a mistake here
    // appears as a dead control and not as an error.
    bindTabs("pet.checkbox.%d", kPagePet);
    for (int32_t tab : {2, 3})
        if (auto* box = getTab(tab)) box->setShow(false);
    char name[64];
    for (int32_t r = 0; r < kRows; ++r) {
        // Names in the layout count from 01 while rows count from 0: row 0 is "petlist.win01".
        std::snprintf(name, sizeof name, "petlist.win%02d", r + 1);
        rowWindows_[size_t(r)] = GetDlgCtrl(name);
        std::snprintf(name, sizeof name, "pet.cell.petlist.icon%02d", r + 1);
        game::bindControl(*this, name, rowCells_[size_t(r)]);
        // Row cells rest in the locked, unselected state. refreshList unlocks them while it
        // changes them.
        if (GUI_cell* cell = rowCells_[size_t(r)].get()) {
            cell->lockAll(true);
            cell->select(-1);
        }
        std::snprintf(name, sizeof name, "pet.statictext.petlist.name%02d", r + 1);
        rowNames_[size_t(r)] = GetDlgCtrl(name);
        std::snprintf(name, sizeof name, "pet.statictext.petlist.lvl%02d", r + 1);
        rowLevels_[size_t(r)] = GetDlgCtrl(name);
        std::snprintf(name, sizeof name, "pet.statictext.petlist.faith%02d", r + 1);
        rowFaiths_[size_t(r)] = GetDlgCtrl(name);
    }
    game::bindControl(*this, "pet.scrollbar.pets", scroll_);
    if (scroll_) {
        // A range of 0 holds until refreshList works out the number of pages from the capacity.
        scroll_->setMax(0);
        auto* change = new ScrollFunctor::VoidFuncPtr<ScrollRelay>(&g_scrollRelay, &ScrollRelay::onChange);
        scroll_->setListener(change);
        // Gives up the local reference once the scroll bar has the listener; change must not be
        // used after this.
        change->release();
    }
    detail_ = GetDlgCtrl("pet.detailwindow.stage");
    show(detail_.get(), false);
    game::bindControl(*this, "pet.edit.petname", nameEdit_);
    if (nameEdit_) nameEdit_->setMaxLength(kNameTyped);
    rename_ = GetDlgCtrl("pet.button.namechange");
    // Renaming stays off until the player presses the mouse on the name field, which ProcessMsg
    // answers by enabling this button.
    enable(rename_.get(), false);
    lvl_ = GetDlgCtrl("pet.statictext.lvl");
    race_ = GetDlgCtrl("pet.statictext.race");
    faith_ = GetDlgCtrl("pet.statictext.faith");
    skillNum_ = GetDlgCtrl("pet.statictext.skillnum");
    rebirth_ = GetDlgCtrl("pet.statictext.rebirth");
    game::bindControl(*this, "pet.progressbar.hp", bars_[0]);
    game::bindControl(*this, "pet.progressbar.mp", bars_[1]);
    game::bindControl(*this, "pet.progressbar.exp", bars_[2]);
    game::bindControl(*this, "pet.checkbox.battle", battleBox_);
    game::bindControl(*this, "pet.checkbox.show", showBox_);
    // A click must not flip these boxes by itself. refreshButtons sets the ticks from battle_ and
    // show_, so they follow the pet's real state even when a request to change it is refused.
    for (auto* box : {battleBox_.get(), showBox_.get()})
        if (box != nullptr) box->setAutoCheck(false);
    discard_ = GetDlgCtrl("pet.button.discard");
    info_ = GetDlgCtrl("pet.button.information");
    // The order is that of attribute(): the index n also forms the names of the add and sub
    // buttons, "pet.button.add0" to "pet.button.add3".
    static const char* const kAttr[4] = {"str", "vit", "agi", "int"};
    for (int32_t n = 0; n < 4; ++n) {
        std::snprintf(name, sizeof name, "pet.statictext.%s", kAttr[n]);
        attrs_[size_t(n)] = GetDlgCtrl(name);
        std::snprintf(name, sizeof name, "pet.statictext.%s_add", kAttr[n]);
        attrDiffs_[size_t(n)] = GetDlgCtrl(name);
        std::snprintf(name, sizeof name, "pet.statictext.%sZ", kAttr[n]);
        rates_[size_t(n)] = GetDlgCtrl(name);
        std::snprintf(name, sizeof name, "pet.button.add%d", n);
        adds_[size_t(n)] = GetDlgCtrl(name);
        std::snprintf(name, sizeof name, "pet.button.sub%d", n);
        subs_[size_t(n)] = GetDlgCtrl(name);
    }
    // values_ is filled in this order. getInfoLabel repeats the list and calPetExtDataGUI pairs it
    // with its own script keys, so all three must be changed together.
    static const char* const kValues[7] = {"atk", "def", "matk", "mdef", "vel", "hit", "dod"};
    for (int32_t k = 0; k < 7; ++k) {
        std::snprintf(name, sizeof name, "pet.statictext.%s", kValues[k]);
        values_[size_t(k)] = GetDlgCtrl(name);
    }
    points_ = GetDlgCtrl("pet.statictext.addPoint");
    pointOk_ = GetDlgCtrl("pet.button.addpointok");
    pointCancel_ = GetDlgCtrl("pet.button.addpointcancel");
    closeList_ = GetDlgCtrl("pet.button.closelist");
    game::bindControl(*this, "pet.cell.skill", skillCell_);
    close_ = GetDlgCtrl("pet.button.close");
    detailClose_ = GetDlgCtrl("pet.detailwindow.close");
}

// Finds a label by the short name used in the layout, without the "pet.statictext." prefix. An
// unknown name gives null, and so may a known one whose control was not bound. The name itself
// must not be null, because a string is built from it.
Widget* CDlgPet::getInfoLabel(const char* name) const {
    const std::string key(name);
    if (key == "lvl") return lvl_.get();
    if (key == "race") return race_.get();
    if (key == "faith") return faith_.get();
    if (key == "skillnum") return skillNum_.get();
    if (key == "rebirth") return rebirth_.get();
    static const char* const kValues[7] = {"atk", "def", "matk", "mdef", "vel", "hit", "dod"};
    for (int32_t k = 0; k < 7; ++k)
        if (key == kValues[k]) return values_[size_t(k)].get();
    static const char* const kRates[4] = {"strZ", "vitZ", "agiZ", "intZ"};
    for (int32_t k = 0; k < 4; ++k)
        if (key == kRates[k]) return rates_[size_t(k)].get();
    return nullptr;
}

// ---- the list page ----------------------------------------------------------------------

void CDlgPet::rebuildListOrder() {
    // All entries start as kNoPet, then the occupied slots are packed to the front in slot order.
    // Pets in slots 1 and 4 give 1, 4, kNoPet and so on. A list position is therefore not a slot
    // index: it has to be translated through this array.
    std::memset(listOrder_, kNoPet, sizeof listOrder_);
    int32_t p = 0;
    for (int32_t i = 0; i < kSlots; ++i)
        if (!pets_[size_t(i)].empty()) listOrder_[p++] = uint8_t(i);
}

// Redraws the whole page that contains the list position start. The order is rebuilt first, so
// this is safe to call after pets were added or removed, and the steps below may rely on
// listOrder_ matching pets_.
void CDlgPet::refreshList(int32_t start) {
    rebuildListOrder();
    const int32_t count = getPetCount();
    CDlgPortraitUser* own = CDlgPortraitUser::IsCreated() ? CDlgPortraitUser::GetInstance() : nullptr;
    if (own != nullptr) own->enablePetButton(count > 0);
    if (count > 0) CDlgRoleBase::showTabOnAllPages(kPagePet, true);
    // Rounds down to the first position of a page. If a page had 4 rows, start 6 would give 6 / 4
    // * 4 = 4. The clamp keeps a negative or too large start on an existing page.
    listTop_ = std::clamp(start, 0, kSlots - 1) / kRows * kRows;
    // A selected pet may have left its slot since the last refresh. The selection is dropped
    // before the rows are drawn, so no row is marked for it.
    if (select_ != kNoPet && !occupied(select_)) select_ = kNoPet;
    const int32_t capacity = getCapacity();
    for (int32_t r = 0; r < kRows; ++r) {
        // Rows beyond the capacity are hidden: with capacity 6 and a page starting at 4, only rows
        // 0 and 1 are shown. A row within the capacity stays visible even when it holds no pet.
        show(rowWindows_[size_t(r)].get(), r < capacity - listTop_);
        if (GUI_cell* cell = rowCells_[size_t(r)].get()) {
            // Each row is first brought back to empty and locked. The loop below then unlocks only
            // the rows whose pet is free, so empty rows stay locked.
            cell->unlockAll();
            cell->clearItem();
            cell->select(-1);
            cell->showSelect(false);
            cell->lockAll(true);
        }
        caption(rowNames_[size_t(r)].get(), "");
        caption(rowLevels_[size_t(r)].get(), "");
        caption(rowFaiths_[size_t(r)].get(), "");
    }
    // p is a position in the list, r the row on this page and index the pet's slot. Pet data,
    // locks and mail flags go by slot, the controls by row.
    for (int32_t p = listTop_; p < count && p - listTop_ < kRows; ++p) {
        const int32_t r = p - listTop_;
        const int32_t index = listOrder_[p];
        if (!occupied(index)) continue;
        const tarrow::PetData& pet = pets_[size_t(index)].petData;
        if (GUI_cell* cell = rowCells_[size_t(r)].get()) {
            IconInfo& icon = g_IconRes.getIconInfo(g_MobDB.getMobInfo(uint32_t(pet._nMobID.get())).icon);
            cell->setItemImage(icon.texture.get(), vexel::engine::GuiRect{icon.x, icon.y, icon.width, icon.height}, 0,
                               false, 0, vexel::engine::GuiRect{-1, -1, -1, -1});
            // A pet that is locked or attached to a mail keeps its icon but has its cell locked.
            if (locks_[index] != 0 || mailFlags_[index] != 0)
                cell->lock(0, false);
            else
                cell->unlock(0);
            if (index == select_) {
                cell->select(0);
                cell->showSelect(true);
            }
        }
        caption(rowNames_[size_t(r)].get(), getPetName(index).c_str());
        captionInt(rowLevels_[size_t(r)].get(), pet._cLevel);
        // Faith is stored in tenths: 875 shows as 87.5.
        if (Widget* w = rowFaiths_[size_t(r)].get()) w->setCaption("%3.1f", pet._wFaith.get() / 10.0);
    }
    if (scroll_) {
        // One scroll step is one page, and the maximum is the number of the last page. With
        // capacity 10 and 4 rows, 9 / 4 = 2, so the positions are 0, 1 and 2. Subtracting 1 keeps
        // a capacity of exactly 8 from getting an empty third page.
        scroll_->setMax((capacity - 1) / kRows);
        if (scroll_->getPosition() != listTop_ / kRows) scroll_->setPosition(listTop_ / kRows, false, false);
    }
}

void CDlgPet::setRowHighlight(int32_t row, bool on) {
    if (row < 0 || row >= kRows) return;
    // Switching a row off also resets the style of its window. Switching it on leaves the style
    // alone and only marks the cell.
    if (!on && rowWindows_[size_t(row)]) rowWindows_[size_t(row)]->applyStyle("null");
    if (GUI_cell* cell = rowCells_[size_t(row)].get()) {
        if (on) cell->select(0);
        cell->showSelect(on);
    }
}

void CDlgPet::onScroll() {
    if (!scroll_) return;
    const int32_t top = scroll_->getPosition() * kRows;
    // Also ends the round trip with refreshList, which may move the scroll bar itself: by then
    // listTop_ already holds the same page.
    if (top == listTop_) return;
    if (isListPosValid(top)) {
        // listTop_ is moved before the selection, so that selectPet finds the pet on the current
        // page and does not turn the page once more. Scrolling thus selects the first pet of the
        // new page.
        listTop_ = top;
        selectListPos(top);
    } else {
        // A page without pets has nothing to select. The old selection is kept and only its
        // highlight goes, because its row is no longer in view.
        const int32_t capacity = getCapacity();
        for (int32_t r = 0; r < kRows && top + r < capacity; ++r) setRowHighlight(r, false);
    }
    refreshList(top);
}

void CDlgPet::selectListPos(int32_t position) {
    if (!isListPosValid(position)) return;
    selectPet(listOrder_[position], true, true);
}

void CDlgPet::refreshSelected() { selectPet(select_, true, true); }

// Refreshing a pet also makes it the selected one and drops attribute points that were handed out
// but not confirmed.
void CDlgPet::refreshPet(int32_t index, bool scroll) { selectPet(index, scroll, true); }

// Makes the pet in slot index the current one and refills the detail panel, the skill cell and the
// buttons from it. An empty slot leaves the old selection as it was. With scroll the list turns to
// the pet's page and highlights its row. withScripts covers only luaRefreshStaGUI; the script
// calls made through cancelAddPoint run either way.
void CDlgPet::selectPet(int32_t index, bool scroll, bool withScripts) {
    if (!occupied(index)) return;
    select_ = index;
    if (scroll) {
        int32_t position = kNoPet;
        // Finds the list position that belongs to the slot, the reverse of listOrder_.
        for (int32_t p = 0; p < kSlots; ++p)
            if (listOrder_[p] == index) position = p;
        // The page is turned only when the pet is not on it, which spares a full redraw for clicks
        // inside the visible page.
        if (position == kNoPet || position < listTop_ || position >= listTop_ + kRows) {
            if (position != kNoPet) listTop_ = position / kRows * kRows;
            refreshList(listTop_);
        }
        if (position != kNoPet && position >= listTop_ && position < listTop_ + kRows) {
            for (int32_t r = 0; r < kRows; ++r) setRowHighlight(r, r == position - listTop_);
        }
    }
    tarrow::PetData& pet = pets_[size_t(index)].petData;
    // copy_ is the working copy on which points are tried out. addPoint and removePoint change it
    // and leave the stored pet alone.
    copy_ = pet;
    calPetExtData(index);
    caption(nameEdit_.get(), getPetName(index).c_str());
    const int32_t maxExp = g_ExpTable.getExpInfo(pet._cLevel).exp;
    // The stored value itself is cut to the maximum of the level, so later readers of the pet get
    // the same number as the bar.
    if (pet._nExp.get() > maxExp) pet._nExp = maxExp;
    setBar(bars_[2].get(), pet._nExp.get(), maxExp);
    captionInt(lvl_.get(), pet._cLevel);
    const tarrow::MobBaseInfo& mob = g_MobDB.getMobInfo(uint32_t(pet._nMobID.get())).base;
    caption(race_.get(), StringRes::getRaceString(mob.Race));
    caption(faith_.get(), formatFaith(pet._wFaith.get()));
    captionInt(skillNum_.get(), pet._cSkillMax);
    captionInt(rebirth_.get(), pet._nRebirth);
    // The pet may claim more places than this page can hold, so the count is limited to the size
    // of skills_.
    if (skillCell_) skillCell_->setCount(std::min<int32_t>(pet._cSkillMax, kSkillPlaces));
    if (withScripts) luaRefreshStaGUI(index);
    // Selecting a pet, even the same one again, starts the point distribution afresh: the copy,
    // the budget and the labels are all reset here.
    cancelAddPoint();
    for (int32_t n = 0; n < 4; ++n)
        if (Widget* w = rates_[size_t(n)].get()) w->setCaption("%.2f", rate(pet, n) / 256.0);
    // Clears the entries of the pet shown before. Places whose skill id is 0 are skipped below and
    // keep the cleared entry. ActionBarInfo has to stay plain data for this memset to be valid.
    for (ActionBarInfo& entry : skills_) std::memset(&entry, 0, sizeof entry);
    for (int32_t n = 0; n < kSkillPlaces; ++n) {
        const uint16_t id = pet.skillIds[n].get();
        if (id == 0) continue;
        ActionBarInfo& entry = skills_[size_t(n)];
        entry._cType = ActionBarInfo::kPetSkill;
        entry._wSkillId = id;
        entry._cSkillLvl = pet.skillLevels[n];
        entry._cSkillMaxLvl = pet.skillLevels[n];
        entry._nIndex = n;
    }
    // Has to follow the loop above, because it draws the icons from the entries in skills_.
    refreshSkill();
    refreshButtons();
}

// ---- skills and buttons ----------------------------------------------------------------------

void CDlgPet::refreshSkill() {
    // Both checks guard the direct access to pets_ further down. On failure the cell keeps its old
    // contents.
    if (!checkIndex(select_)) {
        logError("[CDlgPet::refreshSkill]: !checkPetIndex( _nSelect )\r\n");
        return;
    }
    if (pets_[size_t(select_)].empty()) {
        logError("[CDlgPet::refreshSkill]: _Pet[_nSelect].empty()\r\n");
        return;
    }
    GUI_cell* cell = skillCell_.get();
    if (cell != nullptr) {
        cell->unlockAll();
        cell->clearItem();
    }
    const tarrow::PetData& pet = pets_[size_t(select_)].petData;
    CDlgSkill* page = CDlgSkill::GetInstance();
    // Limited by the pet's own number of places as well as by the array, since either may be the
    // smaller one.
    for (int32_t n = 0; n < pet._cSkillMax && n < kSkillPlaces; ++n) {
        ActionBarInfo& entry = skills_[size_t(n)];
        if (entry.isEmpty()) continue;
        // The record is checked before GetSkillBaseInfo is asked for its icon.
        if (!page->tables().hasSkillRecord(entry._wSkillId, entry._cSkillLvl)) break;
        // Validate has to run before the state is read below, where it decides on the lock.
        entry.Validate();
        if (cell == nullptr) continue;
        IconInfo& icon = g_IconRes.getIconInfo(page->GetSkillBaseInfo(entry._wSkillId, entry._cSkillLvl).icon);
        cell->setItemImage(icon.texture.get(), vexel::engine::GuiRect{icon.x, icon.y, icon.width, icon.height}, 0,
                           false, n, vexel::engine::GuiRect{-1, -1, -1, -1});
        // A skill is open to use only if it is usable now and its pet is the one in battle. The
        // skills of other pets can be looked at but stay locked.
        if (entry._nState != ActionBarInfo::kUsable || select_ != battle_) cell->lock(n, false);
    }
}

void CDlgPet::validateSkills() {
    // Renews the states and locks only. The icons that refreshSkill placed are left in the cell.
    GUI_cell* cell = skillCell_.get();
    if (cell != nullptr) cell->unlockAll();
    for (int32_t n = 0; n < kSkillPlaces; ++n) {
        ActionBarInfo& entry = skills_[size_t(n)];
        if (entry.isEmpty()) continue;
        entry.Validate();
        if (cell != nullptr && entry._nState != ActionBarInfo::kUsable) cell->lock(n, false);
    }
}

// On false, for a number out of range or an empty place, out is left untouched.
bool CDlgPet::getSkillBarInfo(int32_t n, ActionBarInfo& out) const {
    if (n < 0 || n >= kSkillPlaces || skills_[size_t(n)].isEmpty()) return false;
    out = skills_[size_t(n)];
    return true;
}

// Tells whether a widget is this page's skill cell: 0 if it is, -1 if not. Only the cell itself
// matches.
int32_t CDlgPet::speedBarCell(const Widget* widget) {
    if (!IsCreated() || widget == nullptr) return -1;
    return widget == GetInstance()->getSkillCell() ? 0 : -1;
}

bool CDlgPet::speedBarEntry(int32_t argument, ActionBarInfo& entry) {
    // The order matters: the instance is not asked for unless the dialog already exists.
    return IsCreated() && GetInstance()->getSkillBarInfo(argument, entry);
}

// The cheap local checks for an existing pet and the player's level come first, and the script is
// asked only when both pass. Any result other than 0 allows the fight.
bool CDlgPet::mayFight(int32_t index) {
    if (!occupied(index)) return false;
    if (requiredLevel(index) > playerLevel()) return false;
    return canPutPetToBattle(index, "CanPutPetToBattle") != 0;
}

void CDlgPet::refreshButtons() {
    auto* battle = battleBox_.get();
    auto* shown = showBox_.get();
    // While the dialog is locked or no pet is selected, both boxes are cleared and everything here
    // is disabled. The early return also protects the access to pets_ below.
    if (dialogLock_ != 0 || !occupied(select_)) {
        for (auto* box : {battle, shown}) {
            if (box == nullptr) continue;
            box->setChecked(false);
            box->setEnable(false);
        }
        enable(discard_.get(), false);
        return;
    }
    enable(discard_.get(), true);
    const bool fight = mayFight(select_);
    if (battle != nullptr) {
        battle->setEnable(fight);
        // The tick needs both conditions: a battle pet that may no longer fight shows as unticked.
        battle->setChecked(fight && select_ == battle_);
    }
    const bool faithful = pets_[size_t(select_)].petData._wFaith.get() >= kShowFaith;
    if (shown != nullptr) {
        shown->setEnable(faithful);
        if (faithful) shown->setChecked(select_ == show_);
    }
}

// ---- attribute points ----------------------------------------------------------------------

int32_t CDlgPet::pointsLeft() const { return budget_; }

void CDlgPet::setAttrLabels(const tarrow::PetData& pet) {
    for (int32_t n = 0; n < 4; ++n) captionInt(attrs_[size_t(n)].get(), displayedAttribute(pet, n));
}

// Puts the point distribution back to the stored pet. The copy and the budget are restored before
// refreshAddPoint, which compares the copy with the pet to decide which buttons are on. selectPet
// uses this as its starting point, so it also runs when there was nothing to cancel.
void CDlgPet::cancelAddPoint() {
    if (!occupied(select_)) return;
    const tarrow::PetData& pet = pets_[size_t(select_)].petData;
    copy_ = pet;
    luaCancelAddPoint();
    setAttrLabels(pet);
    budget_ = pet._wAddPoint.get();
    captionInt(points_.get(), budget_);
    refreshAddPoint();
}

// Moves one point from the budget to the working copy. With 3 points left and strength 20, the
// budget becomes 2 and the copy 21, while the stored pet still has 20.
void CDlgPet::addPoint(int32_t n) {
    if (n < 0 || n > 3 || !occupied(select_)) return;
    // The upper limit keeps the 16-bit attribute from wrapping round to 0.
    if (budget_ > 0 && attribute(copy_, n) < 0xFFFF) {
        --budget_;
        captionInt(points_.get(), budget_);
        setAttribute(copy_, n, uint16_t(attribute(copy_, n) + 1));
        captionInt(attrs_[size_t(n)].get(), displayedAttribute(copy_, n));
    }
    // The scripts and buttons are brought up to date even if no point could be moved.
    luaReturn2LuaCheck();
    refreshAddPoint();
}

void CDlgPet::removePoint(int32_t n) {
    if (n < 0 || n > 3 || !occupied(select_)) return;
    // Only what was added can be taken back: the copy never goes below
    // the pet.
    if (attribute(copy_, n) <= attribute(pets_[size_t(select_)].petData, n)) return;
    // Adding and removing move points between budget_ and copy_ one for one, so the free points
    // and those handed out always add up to what cancelAddPoint started with.
    ++budget_;
    captionInt(points_.get(), budget_);
    setAttribute(copy_, n, uint16_t(attribute(copy_, n) - 1));
    captionInt(attrs_[size_t(n)].get(), displayedAttribute(copy_, n));
    luaReturn2LuaCheck();
    refreshAddPoint();
}

// Sets the buttons from the current distribution: add needs a free point, sub needs a point added
// to that attribute, and confirm and cancel need at least one added point anywhere. It ends by
// recalculating the derived values, so callers need not do so.
void CDlgPet::refreshAddPoint() {
    const int32_t p = pointsLeft();
    luaSetStaAddBtnEnable(p > 0);
    bool anySub = false;
    for (int32_t n = 0; n < 4; ++n) {
        enable(adds_[size_t(n)].get(), p > 0);
        // The occupied test must stay on the left, because it guards the index into pets_.
        const bool sub = occupied(select_) && attribute(copy_, n) > attribute(pets_[size_t(select_)].petData, n);
        enable(subs_[size_t(n)].get(), sub);
        anySub = anySub || sub;
    }
    enable(pointOk_.get(), anySub);
    enable(pointCancel_.get(), anySub);
    calPetExtDataGUI();
}

void CDlgPet::calPetExtDataGUI() {
    if (!occupied(select_)) {
        logError("[CDlgPet::calPetExtDataGUI]: !checkPetIndex(_nSelect) || _Pet[_nSelect].empty()\r\n");
        return;
    }
    // The skill dialog serves as the skill database. If it does not exist yet the scripts get
    // null, and it is not created just for this calculation.
    tarrow::ISkillDB* skills = CDlgSkill::IsCreated() ? static_cast<tarrow::ISkillDB*>(CDlgSkill::GetInstance()) : nullptr;
    // Hands the working copy to the scripts before any value is read back below, so the panel
    // previews the points not yet confirmed.
    luaUpdataDataExtGUI(select_, skills, &copy_);
    for (int32_t n = 0; n < 4; ++n) {
        const int32_t shown = displayedAttribute(copy_, n);
        captionInt(attrs_[size_t(n)].get(), shown);
        Widget* diff = attrDiffs_[size_t(n)].get();
        if (diff == nullptr) continue;
        // The label shows how far the script's value is from the plain one. With 35 shown, a
        // script value of 40 gives a green "+5", 30 gives a red "-5", and 35 leaves the label
        // empty.
        const int32_t script = getPetDataExtValue4GUI(kAttrKeys[n], select_);
        if (script > shown) {
            diff->setTextColor(0, 255, 0, 255, -1);
            diff->setCaption("+%d", script - shown);
        } else if (script < shown) {
            diff->setTextColor(255, 0, 0, 255, -1);
            diff->setCaption("-%d", shown - script);
        } else {
            diff->setCaption("%s", "");
        }
    }
    // Must keep the order of kValues in bindControls: entry k goes to the label values_[k].
    static const char* const kValueKeys[7] = {"_nAtk", "_nDef", "_nMAtk", "_nMDef", "_wVel", "_wHit", "_wDodge"};
    for (int32_t k = 0; k < 7; ++k) captionInt(values_[size_t(k)].get(), getPetDataExtValue4GUI(kValueKeys[k], select_));
    const tarrow::PetData& pet = pets_[size_t(select_)].petData;
    // The current amount comes from the stored pet, the maximum from the scripts, so the bar's
    // scale can change without any change to the pet.
    setBar(bars_[0].get(), pet._nHP.get(), getPetDataExtValue4GUI("_nHPMax", select_));
    setBar(bars_[1].get(), pet._nMP.get(), getPetDataExtValue4GUI("_nMPMax", select_));
    // Copied so that the lambda captures the number and not the dialog.
    const int32_t selected = select_;
    vexel::kernel::guardedLuaCall("[CDlgPet::calPetExtDataGUI]", [selected](lua_State* L) {
        luabind::object table = luabind::globals(L)["ClientPet_ExtDataInLua"];
        // A missing table or function is passed over quietly: the hook is optional for the
        // scripts.
        if (luabind::type(table) != LUA_TTABLE) return;
        luabind::object function = table["calGUI"];
        if (luabind::type(function) != LUA_TFUNCTION) return;
        function(selected);
    });
}

// ---- showing ------------------------------------------------------------------------

void CDlgPet::Show(bool on, bool playSound) {
    // Without pets the page does not open. Hiding is never refused.
    if (on && getPetCount() == 0) return;
    if (on) CDlgRoleBase::showTabOnAllPages(-1, true);
    CDlgBase::Show(on, playSound);
    if (!on) return;
    // The page opens on the battle pet if there is one. Otherwise the earlier selection stays.
    if (hasBattlePet() && battle_ != select_) selectPet(battle_, true, true);
    // Skill states may have changed while the page was hidden, so they are checked again even if
    // the selection did not change.
    if (occupied(select_)) refreshSkill();
}

void CDlgPet::showDetail(bool on) { show(detail_.get(), on); }

// Returns the visible row, 0 to kRows - 1, or -1. It says nothing about whether the row holds a
// pet; add listTop_ for the list position and check that.
int32_t CDlgPet::getListRowOfWidget(const Widget* widget) const {
    if (widget == nullptr) return -1;
    for (int32_t r = 0; r < kRows; ++r) {
        const Widget* parts[] = {rowWindows_[size_t(r)].get(), rowCells_[size_t(r)].get(), rowNames_[size_t(r)].get(),
                                 rowLevels_[size_t(r)].get(), rowFaiths_[size_t(r)].get()};
        for (const Widget* w : parts)
            if (w != nullptr && w == widget) return r;
        // The pointer may be over an item inside the cell, which is a different widget from the
        // cell, so the comparison above would miss it.
        if (rowCells_[size_t(r)] && game::hoveredItemIndex(rowCells_[size_t(r)].get(), widget) >= 0) return r;
    }
    return -1;
}

// ---- mouse use of a pet ----------------------------------------------------------------------

void CDlgPet::doThings2Pet(int32_t value, bool isIndex) {
    // Applies whatever the mouse currently carries to a pet. value is a slot if isIndex is set,
    // otherwise a list position that is first translated to a slot.
    int32_t index = value;
    if (!isIndex) {
        index = getIndexByListPos(value);
        if (index == kNoPet) {
            logError("[CDlgPet::doThings2Pet]: Pet(listPos: %d) not find! \r\n", value);
            return;
        }
    }
    if (!occupied(index)) {
        logError("[CDlgPet::doThings2Pet]: Pet(index: %d) is NULL! \r\n", index);
        return;
    }
    CGame* game = worldGame();
    CClientCharUser* user = localUser();
    if (game == nullptr || user == nullptr) return;
    const int32_t operation = game->getMouseOperation();
    if (operation == kMouseOpPetTarget) {
        // A temporary pet object that only carries the owner's id to the skill call; which pet is
        // meant goes along as the separate index. The mouse operation is ended only if the skill
        // was accepted, so after a refusal the player can pick another target.
        CClientCharPet pet(1);
        pet.setMPID(user->MPID());
        if (game->useSkillOnTarget(&pet, uint8_t(index))) game->SetMouseOperation(0, true);
    } else if (operation == kMouseOpUseItem) {
        CDlgItem::GetInstance()->sendUseItemPacket(kUseOnPetOwner, user, uint8_t(index));
    } else {
        // Operations not handled above are left to the scripts. The slot travels as a pointer
        // value, and pushIndex turns it back into a number for Lua.
        LuaControlMouseOperation(game, kMouseClick, kMouseClickDlgPet, operation,
                                 reinterpret_cast<void*>(static_cast<intptr_t>(index)), &pushIndex);
    }
}

// ---- events ------------------------------------------------------------------------------

void CDlgPet::offerSelectedPet(int32_t row) {
    // The callers have just selected the clicked row, so select_ is its pet. The open dialogs are
    // tried in a fixed order, and the first that fits gets the pet: trade, composite box, stall,
    // mail, home.
    const int32_t index = select_;
    if (!occupied(index)) return;
    CClientCharUser* user = localUser();
    // An open trade window is not enough: the goods must still be unconfirmed and the user really
    // trading. Otherwise the dialogs below get their turn.
    if (CDlgTradePlayer::IsShow() && CDlgTradePlayer::GetInstance()->isGoodsUnconfirmed() && user != nullptr &&
        user->isTrading()) {
        addPetToTrade(index);
    } else if (CDlgCompositeBox::IsShow()) {
        CDlgCompositeBox* box = CDlgCompositeBox::GetInstance();
        // In rebirth mode only a pet with a rebirth count of 0 is accepted.
        if (box->getMode() == kCompositeModeRebirth && pets_[size_t(index)].petData._nRebirth != 0)
            game::ShowHint("ERROR_COMPOSITE_PETREBIRTHMISMATCH");
        else
            box->putPet(index, 255);
    } else if (CDlgStall::IsShow()) {
        // Once the user is in the stall state the goods are fixed, so the offer is refused before
        // the pet itself is looked at.
        if (userInStall()) {
            game::ShowHint("STRING_STALL_STATE_CANNOT_CHANGE");
        } else if (index == battle_ || index == show_) {
            // The pet in battle and the pet on show cannot be sold. The message goes both to the
            // hint and to the chat log.
            game::ShowHint("STRING_STALL_PET_NOT_SALE");
            (void)kStallLogColour;
            CDlgChatLog::GetInstance()->AddSysLog(g_StringRes.GetString("STRING_STALL_PET_NOT_SALE"));
        } else {
            stallOffer(index, 0, 1);
        }
    } else if (CDlgMailSend::IsShow()) {
        if (!CVerFlag::GetInstance().IsFlagOn(kMailItemsFlag))
            game::ShowHint("MAIL_DISABLE_SEND_ITEM");
        else if (isPetInMail(index))
            game::ShowHint("STRING_MAILSEND_PET_USING");
        else
            CDlgMailSend::GetInstance()->attachItem(index, -1, false);
    } else if (CDlgHomePet::IsShow()) {
        const int32_t rowIndex = getIndexByRow(row);
        if (rowIndex >= 0) CDlgHomePet::GetInstance()->depositPet(rowIndex, 255);
    }
}

// Reserves a stall place for the pet, then asks for the price. A right click passes place 0 with
// freePlace set, a drop passes the chosen place with freePlace 0.
void CDlgPet::stallOffer(int32_t index, int32_t place, int32_t freePlace) {
    // The range is tested before the casts to a byte, since 256 would otherwise turn into slot 0.
    // A bad number and a failed reservation end in the same hint, and no price is asked.
    if (index < 0 || index > 255 || place < 0 || place > 255 ||
        !CDlgStall::GetInstance()->reserveSlot(uint8_t(kPlaceList), uint8_t(index), uint8_t(place), freePlace != 0)) {
        game::ShowHint("STRING_STALL_FULL");
        return;
    }
    CInputBox* box = CInputBox::GetInstance();
    // The input box is shared, so the callback is set before each use; otherwise OK would still go
    // to whoever used the box last.
    box->m_funcOnOk.make(this, &CDlgPet::onStallPrice);
    box->ShowInput(g_StringRes.GetString("STRING_STALL_INPUT"), "1", 3, 100000000, nullptr, nullptr);
    box->BringToTop();
}

void CDlgPet::onStallPrice() {
    // The stall made the reservation in stallOffer, so it is the one told that a price was
    // entered.
    CDlgStall::GetInstance()->onPriceEntered();
}

int32_t CDlgPet::ProcessMsg(const GuiQueuedEvent& event) {
    // The base class comes first, and what it handles never reaches this page.
    if (CDlgRoleBase::ProcessMsg(event) == kDlgHandled) return kDlgHandled;
    Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    const int32_t row = getListRowOfWidget(sender);
    // position may be used only where listRow is true. For a widget outside the list, row is -1
    // and position would point just before the page.
    const bool listRow = row >= 0 && isListPosValid(listTop_ + row);
    const int32_t position = listTop_ + row;
    switch (event.Type) {
        case vexel::engine::GUIEVENT_MOUSECLICK: {
            if (close_ && sender == close_.get()) {
                Show(false, true);
                return kDlgHandled;
            }
            if (listRow) {
                selectListPos(position);
                return kDlgHandled;
            }
            if ((detailClose_ && sender == detailClose_.get()) || (closeList_ && sender == closeList_.get())) {
                showDetail(false);
                return kDlgHandled;
            }
            if (rename_ && sender == rename_.get()) {
                renamePet();
                return kDlgHandled;
            }
            if (battleBox_ && sender == battleBox_.get()) {
                setBattle(select_);
                return kDlgHandled;
            }
            if (showBox_ && sender == showBox_.get()) {
                setShow();
                return kDlgHandled;
            }
            if (discard_ && sender == discard_.get()) {
                // Discarding is refused as long as the mail window is open, whichever pet is
                // selected.
                if (CDlgMailSend::IsShow())
                    game::ShowHint("STRING_PET_PROBID_ABANDON");
                else
                    discard(select_);
                return kDlgHandled;
            }
            if (info_ && sender == info_.get()) {
                // Toggles the detail panel. Without a selected pet it would have nothing to show,
                // so the click is taken but changes nothing.
                if (occupied(select_)) showDetail(!(detail_ && detail_->isShown()));
                return kDlgHandled;
            }
            if (pointOk_ && sender == pointOk_.get()) {
                confirmAddPoint();
                return kDlgHandled;
            }
            if (pointCancel_ && sender == pointCancel_.get()) {
                cancelAddPoint();
                return kDlgHandled;
            }
            for (int32_t n = 0; n < 4; ++n) {
                if (adds_[size_t(n)] && sender == adds_[size_t(n)].get()) {
                    addPoint(n);
                    return kDlgHandled;
                }
                if (subs_[size_t(n)] && sender == subs_[size_t(n)].get()) {
                    removePoint(n);
                    return kDlgHandled;
                }
            }
            break;
        }
        case vexel::engine::GUIEVENT_MOUSERIGHTCLICK:
            if (listRow) {
                // Must come first, because offerSelectedPet works on the selection.
                selectListPos(position);
                offerSelectedPet(row);
                return kDlgHandled;
            }
            break;
        case vexel::engine::GUIEVENT_MOUSEDOUBLECLICK:
            if (listRow) {
                selectListPos(position);
                showDetail(true);
                return kDlgHandled;
            }
            break;
        case vexel::engine::GUIEVENT_MOUSEDRAG:
            // Tests row and not listRow, so a pet can also be dropped on a row that is still
            // empty. The sender here is the drop target; the source is found in onDropPet.
            if (row >= 0) {
                setRowHighlight(row, true);
                return onDropPet(event);
            }
            break;
        case vexel::engine::GUIEVENT_MOUSELEFTDOWN:
            if (listRow) {
                // Acts as the button goes down, and also makes the pet the selected one. onDropPet
                // relies on this to know which pet is being dragged.
                selectListPos(position);
                doThings2Pet(position, false);
                return kDlgHandled;
            }
            if (nameEdit_ && sender == nameEdit_.get()) {
                enable(rename_.get(), true);
                nameEdit_->setTextColor(255, 255, 255, 255, -1);
                return kDlgHandled;
            }
            break;
        case vexel::engine::GUIEVENT_DESTROYDATA:
            if (listRow) {
                if (CDlgMailSend::IsShow()) {
                    game::ShowHint("STRING_PET_PROBID_ABANDON");
                } else if (discard_ && discard_->isEnabled()) {
                    setRowHighlight(row, true);
                    discard(select_);
                }
                return kDlgHandled;
            }
            break;
        default:
            break;
    }
    // The skill cell: a click or right click uses the entry.
    if (skillCell_ && (event.Type == vexel::engine::GUIEVENT_MOUSECLICK ||
                       event.Type == vexel::engine::GUIEVENT_MOUSERIGHTCLICK)) {
        // Reached only if no case above took the event. The place must lie within the pet's own
        // skill places and within skills_.
        const int32_t item = game::hoveredItemIndex(skillCell_.get(), sender);
        if (item >= 0 && occupied(select_) && item < pets_[size_t(select_)].petData._cSkillMax &&
            item < kSkillPlaces) {
            skills_[size_t(item)].Use();
            return kDlgHandled;
        }
    }
    return kDlgNotHandled;
}

// Tries the base class, the three bars, the list rows and finally the skill cell. False means that
// no tool tip was filled in for this widget.
bool CDlgPet::createPromptInfo(Widget* widget, vexel::engine::GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    if (widget == nullptr) return false;
    for (auto& bar : bars_) {
        if (bar && widget == bar.get()) {
            prompt._Rect = widget->getScreenRect();
            prompt.addLine(bar->getCaption().c_str());
            return true;
        }
    }
    const int32_t row = getListRowOfWidget(widget);
    if (row >= 0) {
        const int32_t index = getIndexByRow(row);
        if (index < 0) return false;
        prompt._Rect = widget->getScreenRect();
        const tarrow::PetData& pet = pets_[size_t(index)].petData;
        prompt.addLine(getPetName(index).c_str());
        const int32_t need = requiredLevel(index);
        // The required level is mentioned only when the player has not reached it.
        if (playerLevel() < need) {
            prompt.setColor(kRed);
            const std::string line = formatted("PET_SHOW_LEVLENEED", {game::FormatArg(need)});
            if (!line.empty()) prompt.addLine(line.c_str());
        }
        // One line per attribute with its total and its growth per level. Four rates come from the
        // pet data and the stamina rate from the scripts; all are divided by 256, so 320 shows as
        // 1.25.
        struct Line {
            const char* key;
            const char* value;
            double rate;
        } lines[5] = {{"PET_SHOW_STR", "_wStr", pet._wStrRate.get() / 256.0},
                      {"PET_SHOW_VIT", "_wVit", pet._wVitRate.get() / 256.0},
                      {"PET_SHOW_STA", "_wSta", getPetDataExtInLuaValue("_nStaRate", index) / 256.0},
                      {"PET_SHOW_AGI", "_wAgi", pet._wAgiRate.get() / 256.0},
                      {"PET_SHOW_INT", "_wInt", pet._wIntRate.get() / 256.0}};
        for (const Line& l : lines) {
            const std::string text =
                formatted(l.key, {game::FormatArg(getDataExtValue(l.value, index)), game::FormatArg(l.rate)});
            if (!text.empty()) prompt.addLine(text.c_str());
        }
        const uint32_t kind = uint32_t(pet._nMobID.get());
        // Looks up the pet's kind paired with itself; if there is no such entry, the tool tip says
        // so in a line of its own.
        if (!g_MobDB.getPetCompound(kind, kind)) {
            const char* text = g_StringRes.GetString("PET_SHOW_CANNOTCOMPOUND");
            prompt.addLine(text);
        }
        return true;
    }
    if (skillCell_) {
        const int32_t item = game::hoveredItemIndex(skillCell_.get(), widget);
        if (item >= 0 && occupied(select_) && item < pets_[size_t(select_)].petData._cSkillMax &&
            item < kSkillPlaces) {
            prompt._Rect = widget->getScreenRect();
            return skills_[size_t(item)].Prompt(prompt);
        }
    }
    return false;
}

// ---- drag and drop --------------------------------------------------------------------------

bool CDlgPet::resolveDragEndpoint(Widget* widget, int32_t cellIndex, int32_t& kind, int32_t& slot) {
    if (widget == nullptr) return false;
    // For the stall, the mail and the home boxes the item index within the cell is the slot. Only
    // the list replaces it below.
    slot = cellIndex;
    // IsCreated is asked first so that dragging over this page does not create the other dialogs.
    if (CDlgStall::IsCreated() && widget == CDlgStall::GetInstance()->getPetCell()) {
        kind = kPlaceStall;
        return true;
    }
    if (CDlgMailSend::isAttachmentCell(widget)) {
        kind = kPlaceMail;
        return true;
    }
    if (CDlgHomePet::IsCreated() && CDlgHomePet::GetInstance()->isBoxCell(widget)) {
        kind = kPlaceHomeBox;
        return true;
    }
    if (CDlgHomePet::IsCreated() && CDlgHomePet::GetInstance()->isFeedCell(widget)) {
        kind = kPlaceHomeFeed;
        return true;
    }
    const int32_t row = getListRowOfWidget(widget);
    if (row >= 0) {
        kind = kPlaceList;
        // Each list row has a cell of its own, so the item index does not tell the rows apart. The
        // list position is used instead.
        slot = listTop_ + row;
        return true;
    }
    return false;
}

int32_t CDlgPet::onDropPet(const GuiQueuedEvent& event) {
    int32_t sourceKind = 0, sourceSlot = 0, targetKind = 0, targetSlot = 0;
    // Data1 is the handle of the widget the drag started from. Data2 packs both item indexes, the
    // source in the low 16 bits and the target in the high 16: 0x00030001 means from item 1 to
    // item 3.
    Widget* source = Widget::fromHandle(uint32_t(event.Data1));
    if (!resolveDragEndpoint(source, event.Data2 & 0xFFFF, sourceKind, sourceSlot)) return 0;
    if (!resolveDragEndpoint(event.sender.get(), (uint32_t(event.Data2) >> 16) & 0xFFFF, targetKind, targetSlot)) return 0;
    // For a drag out of the list the pet is the selected one, because pressing the mouse on its
    // row selected it. Other sources are known by their slot only.
    const int32_t index = sourceKind == kPlaceList ? select_ : kNoPet;
    if (sourceKind == kPlaceList) {
        // A locked or mailed pet cannot be dragged anywhere, so this is settled before the target
        // is looked at.
        if (isPetLocked(index)) {
            game::ShowHint("STRING_STALL_PET_USING");
            return kDlgHandled;
        }
        if (isPetInMail(index)) {
            game::ShowHint("STRING_MAILSEND_PET_USING");
            return kDlgHandled;
        }
    }
    // While the user's stall is open nothing may be moved into it or out of it.
    if ((sourceKind == kPlaceStall || targetKind == kPlaceStall) && userInStall()) {
        game::ShowHint("STRING_STALL_STATE_CANNOT_CHANGE");
        return kDlgHandled;
    }
    // Dropping on the list takes a pet back from the stall, the mail or the home box. A drag that
    // starts in the list gives a pet away and is handled by the second branch.
    if (targetKind == kPlaceList) {
        if (sourceKind == kPlaceStall) {
            CDlgStall::GetInstance()->removePet(sourceSlot);
            // The tool tip may still describe the pet that has just left the stall cell.
            vexel::engine::CDlgPrompt::HidePrompt();
        } else if (sourceKind == kPlaceMail) {
            if (CDlgMailSend::IsCreated()) CDlgMailSend::GetInstance()->removeAttachment(sourceSlot);
        } else if (sourceKind == kPlaceHomeBox) {
            CDlgHomePet::GetInstance()->withdrawPet(sourceSlot, targetSlot);
        }
    } else if (sourceKind == kPlaceList) {
        if (targetKind == kPlaceStall) {
            // Checked before the offer, so that a selection which has become empty gives a hint
            // and never reaches the price input.
            if (!occupied(index))
                game::ShowHint("STRING_STALL_PET_INFO_ERROR");
            else if (index == battle_ || index == show_)
                game::ShowHint("STRING_STALL_PET_NOT_SALE");
            else if (isPetLocked(index))
                game::ShowHint("STRING_STALL_PET_USING");
            else
                stallOffer(index, targetSlot, 0);
        } else if (targetKind == kPlaceMail) {
            if (isPetInMail(index))
                game::ShowHint("STRING_MAILSEND_PET_USING");
            else
                CDlgMailSend::GetInstance()->attachItem(index, targetSlot, false);
        } else if (targetKind == kPlaceHomeBox) {
            CDlgHomePet::GetInstance()->depositPet(index, targetSlot);
        }
    }
    // Once both ends are known the drop counts as handled, even for a pair with no action, such as
    // one list row onto another.
    return kDlgHandled;
}
