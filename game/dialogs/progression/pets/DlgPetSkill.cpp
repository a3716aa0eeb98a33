// The pet skill dialog: ten skill entries of one pet, their use levels and
// their use through the speed bar's entries.
#include "game/dialogs/progression/pets/DlgPetSkill.h"

#include <cstdio>
#include <cstring>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/Prompt.h"
#include "game/data/EffectRes.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/skills/DlgSkill.h"

using vexel::engine::GUI_cell;
using vexel::engine::GuiQueuedEvent;
using vexel::engine::kDlgHandled;
using vexel::engine::kDlgNotHandled;
using vexel::engine::Widget;

namespace {

// Skill property bit: the use level cannot be chosen.
constexpr uint16_t kFixedLevel = 2;

// Null-tolerant because the layout may lack a control; the lookups in onInitDlg are kept unchecked
// and tested where they are used.
void show(Widget* widget, bool on) {
    if (widget != nullptr) widget->setShow(on);
}

}  // namespace

CDlgPetSkill::CDlgPetSkill() {
    for (ActionBarInfo& e : entries_) std::memset(&e, 0, sizeof e);
}

CDlgPetSkill::~CDlgPetSkill() = default;

bool CDlgPetSkill::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("petskill.xml").c_str(), show, modal, false);
}

void CDlgPetSkill::onInitDlg() {
    game::bindControl(*this, "petskill.cell.left", left_);
    game::bindControl(*this, "petskill.cell.right", right_);
    // Both cells stay locked until refreshAll unlocks them, which happens once setPet has found a
    // pet.
    for (GUI_cell* cell : {left_.get(), right_.get()})
        if (cell != nullptr) cell->lockAll(true);
    char name[64];
    // The control names carry the entry number from 0 to 9, so position n in the four arrays
    // belongs to entries_[n].
    for (int32_t n = 0; n < kEntries; ++n) {
        std::snprintf(name, sizeof name, "petskill.label.%d.name", n);
        names_[size_t(n)] = GetDlgCtrl(name);
        std::snprintf(name, sizeof name, "petskill.label.%d.level", n);
        levels_[size_t(n)] = GetDlgCtrl(name);
        std::snprintf(name, sizeof name, "petskill.button.%d.left", n);
        downs_[size_t(n)] = GetDlgCtrl(name);
        std::snprintf(name, sizeof name, "petskill.button.%d.right", n);
        ups_[size_t(n)] = GetDlgCtrl(name);
    }
}

// The entries are loaded before the dialog is shown, so a reopened dialog starts again at the
// learned levels, not at those chosen last time.
void CDlgPetSkill::openForBattlePet() {
    setPet(CDlgPet::GetInstance()->getBattleIndex());
    Show(true, true);
}

void CDlgPetSkill::setPet(int32_t index) {
    // Clearing all ten places first keeps skills of the previous pet from surviving behind a
    // shorter list.
    for (ActionBarInfo& e : entries_) std::memset(&e, 0, sizeof e);
    const CDlgPet::ClientPetData* slot = CDlgPet::GetInstance()->getPet(index);
    if (slot == nullptr) {
        petIndex_ = kNoPet;
        return;
    }
    petIndex_ = index;
    const tarrow::PetData& pet = slot->petData;
    // The first zero id ends the list: ids 12, 40, 0, 7 give entries 0 and 1, and the 7 is not
    // read. Filled entries are therefore contiguous from 0.
    for (int32_t n = 0; n < kEntries && pet.skillIds[n].get() != 0; ++n) {
        ActionBarInfo& e = entries_[size_t(n)];
        e._cType = ActionBarInfo::kPetSkill;
        e._wSkillId = pet.skillIds[n].get();
        // The use level starts at the learned level, which is also kept as the upper bound for the
        // level buttons.
        e._cSkillLvl = pet.skillLevels[n];
        e._cSkillMaxLvl = pet.skillLevels[n];
        e._nIndex = n;
    }
    refreshAll();
}

void CDlgPetSkill::refreshAll() {
    for (GUI_cell* cell : {left_.get(), right_.get()}) {
        if (cell == nullptr) continue;
        cell->unlockAll();
        cell->clearItem();
    }
    // Everything is hidden first because refreshRow leaves an empty entry at once and hides no
    // labels; without this, rows of an earlier pet would stay visible.
    for (int32_t n = 0; n < kEntries; ++n)
        for (auto* w : {names_[size_t(n)].get(), levels_[size_t(n)].get(), downs_[size_t(n)].get(), ups_[size_t(n)].get()})
            show(w, false);
    for (int32_t n = 0; n < kEntries; ++n) refreshRow(n);
}

// Draws one entry, either from refreshAll or after a level button changed it. It relies on
// refreshAll having hidden the row's controls and cleared its item.
void CDlgPetSkill::refreshRow(int32_t n) {
    if (n < 0 || n >= kEntries) return;
    ActionBarInfo& e = entries_[size_t(n)];
    if (e.isEmpty()) return;
    CDlgSkill* skills = CDlgSkill::GetInstance();
    // The record is looked up at the chosen use level, not the learned one. Without a record the
    // row is left as it is.
    if (!skills->tables().hasSkillRecord(e._wSkillId, e._cSkillLvl)) return;
    const SkillInfoClient& record = skills->GetSkillBaseInfo(e._wSkillId, e._cSkillLvl);
    // Validate comes before _nState is read below, where any state but kUsable locks the item.
    e.Validate();
    // Entry 7, for example, gives 7 % 2 = 1 and 7 / 2 = 3: item 3 of the right cell.
    GUI_cell* cell = (n % 2 == 0) ? left_.get() : right_.get();
    const int32_t item = n / 2;
    if (cell != nullptr) {
        IconInfo& icon = g_IconRes.getIconInfo(record.icon.get());
        cell->setItemImage(icon.texture.get(), vexel::engine::GuiRect{icon.x, icon.y, icon.width, icon.height}, 0,
                           false, item);
        if (e._nState.get() != ActionBarInfo::kUsable)
            cell->lock(item, false);
        else
            cell->unlock(item);
    }
    Widget* level = levels_[size_t(n)].get();
    // A fixed-level skill shows just its learned level, and its two buttons stay hidden as
    // refreshAll left them.
    if ((record.property.get() & kFixedLevel) != 0) {
        if (level != nullptr) level->setCaption("%d", int32_t(e._cSkillMaxLvl));
    } else {
        if (level != nullptr) level->setCaption("%d/%d", int32_t(e._cSkillLvl), int32_t(e._cSkillMaxLvl));
        // With a learned level of 5, use level 1 reads "1/5" with only the up button, level 3 has
        // both, and level 5 only the down button. A learned level of 1 has neither.
        show(ups_[size_t(n)].get(), e._cSkillLvl < e._cSkillMaxLvl);
        show(downs_[size_t(n)].get(), e._cSkillLvl > 1);
    }
    show(level, true);
    if (Widget* name = names_[size_t(n)].get()) {
        // strnlen bounds the read to the array in case the name fills it without a terminator, and
        // the "%s" keeps a percent sign in a name from being taken as a format.
        name->setCaption("%s", std::string(record._sName, strnlen(record._sName, sizeof record._sName)).c_str());
        name->setShow(true);
    }
}

// Copies the entry with its currently chosen use level; out is untouched when the result is false.
bool CDlgPetSkill::getSkillBarInfo(int32_t n, ActionBarInfo& out) const {
    if (n < 0 || n >= kEntries || entries_[size_t(n)]._wSkillId.get() == 0) return false;
    out = entries_[size_t(n)];
    return true;
}

int32_t CDlgPetSkill::speedBarCell(const Widget* widget) {
    if (!IsCreated() || widget == nullptr) return -1;
    const CDlgPetSkill* dialog = GetInstance();
    for (int32_t side = 0; side < 2; ++side) {
        GUI_cell* cell = dialog->getCell(side == 1);
        // The dragged widget may be the cell itself or something inside one of its items, so both
        // are tested.
        if (cell != nullptr && (widget == cell || game::hoveredItemIndex(cell, widget) >= 0)) return side;
    }
    return -1;
}

bool CDlgPetSkill::speedBarEntry(int32_t argument, ActionBarInfo& entry) {
    return IsCreated() && GetInstance()->getSkillBarInfo(argument, entry);
}

// Reverses the placing done in refreshRow: item 3 of the right cell gives 3 * 2 + 1 = 7. When the
// cell itself is the sender, data is the item index; otherwise the index is found from the widget.
int32_t CDlgPetSkill::entryOfItem(const Widget* sender, int32_t data) const {
    if (sender == nullptr) return -1;
    for (int32_t side = 0; side < 2; ++side) {
        const GUI_cell* cell = side == 0 ? left_.get() : right_.get();
        if (cell == nullptr) continue;
        int32_t item = -1;
        if (sender == cell)
            item = data;
        else
            item = game::hoveredItemIndex(cell, sender);
        // Each cell holds five entries, so items 0 to 4 are accepted; a larger index would run
        // past entries_.
        if (item < 0 || item >= kEntries / 2) continue;
        return item * 2 + side;
    }
    return -1;
}

// A left click is tried against the close button, then the level buttons, then the skill items; a
// right click goes straight to the items.
int32_t CDlgPetSkill::ProcessMsg(const GuiQueuedEvent& event) {
    Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    if (event.Type == vexel::engine::GUIEVENT_MOUSECLICK) {
        if (game::isCloseButtonClick(*this, event)) {
            Show(false, true);
            return kDlgHandled;
        }
        for (int32_t n = 0; n < kEntries; ++n) {
            ActionBarInfo& e = entries_[size_t(n)];
            if (downs_[size_t(n)] && sender == downs_[size_t(n)].get()) {
                // The bound is checked here as well as by hiding the button, so the use level
                // stays within 1 and the learned level.
                if (e._cSkillLvl > 1) {
                    e._cSkillLvl = uint8_t(e._cSkillLvl - 1);
                    refreshRow(n);
                }
                return kDlgHandled;
            }
            if (ups_[size_t(n)] && sender == ups_[size_t(n)].get()) {
                if (e._cSkillLvl < e._cSkillMaxLvl) {
                    e._cSkillLvl = uint8_t(e._cSkillLvl + 1);
                    refreshRow(n);
                }
                return kDlgHandled;
            }
        }
    }
    if (event.Type == vexel::engine::GUIEVENT_MOUSECLICK || event.Type == vexel::engine::GUIEVENT_MOUSERIGHTCLICK) {
        const int32_t n = entryOfItem(sender, event.Data1);
        if (n >= 0) {
            // The entry is used at its chosen level. A click on an empty place does nothing but
            // still counts as handled.
            if (!entries_[size_t(n)].isEmpty()) entries_[size_t(n)].Use();
            return kDlgHandled;
        }
    }
    return kDlgNotHandled;
}

// The base class gets the first chance at a prompt; only then are the skill items searched.
bool CDlgPetSkill::createPromptInfo(Widget* widget, vexel::engine::GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    if (widget == nullptr) return false;
    for (int32_t side = 0; side < 2; ++side) {
        const GUI_cell* cell = side == 0 ? left_.get() : right_.get();
        const int32_t item = game::hoveredItemIndex(cell, widget);
        if (item < 0 || item >= kEntries / 2) continue;
        ActionBarInfo& e = entries_[size_t(item * 2 + side)];
        if (e.isEmpty()) return false;
        // The prompt is placed by the hovered widget's screen rectangle, set before the entry
        // fills in the rest.
        prompt._Rect = widget->getScreenRect();
        return e.Prompt(prompt);
    }
    return false;
}
