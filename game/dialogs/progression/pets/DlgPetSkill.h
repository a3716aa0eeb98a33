#pragma once
// CDlgPetSkill: the skills of one pet (the battle pet) in two cells
// ("petskill.xml"), with the level each skill is used at, chosen from 1 up
// to the learned level. Entry n lies in the left cell when n is even and
// in the right one when it is odd, at item n / 2. Using an entry goes
// through the speed bar's entry machinery, which checks the situation and
// sends the use. The chosen levels live only here: setPet resets them to
// the learned levels. Main thread only.
#include <array>
#include <cstdint>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/hud/ActionBarInfo.h"

class CDlgPetSkill : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgPetSkill)

public:
    static constexpr int32_t kEntries = 10;
    static constexpr int32_t kNoPet = 255;

    CDlgPetSkill();
    ~CDlgPetSkill() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // Loads the skills of the pet list's pet of that index (255: none).
    void setPet(int32_t index);
    // Shown with the skills of the pet the pet list marks as fighting (the
    // command bar's skill button in the pet's turn).
    void openForBattlePet();
    // Redraws all ten rows.
    void refreshAll();
    void refreshRow(int32_t n);
    int32_t getPetIndex() const { return petIndex_; }
    // Entry n for a drag onto the speed bar; false for an empty place.
    bool getSkillBarInfo(int32_t n, ActionBarInfo& out) const;
    // A drop from the dialog onto the speed bar: which of the two cells the
    // dragged widget is or lies in (0 the left, 1 the right, -1 neither or
    // no dialog), and entry `argument` (the item's index x 2 + its cell).
    static int32_t speedBarCell(const vexel::engine::Widget* widget);
    static bool speedBarEntry(int32_t argument, ActionBarInfo& entry);
    const ActionBarInfo& entry(int32_t n) const { return entries_[size_t(n)]; }

    // --- controls (tests) ---
    vexel::engine::GUI_cell* getCell(bool right) const { return right ? right_.get() : left_.get(); }
    vexel::engine::Widget* getNameLabel(int32_t n) const { return names_[size_t(n)].get(); }
    vexel::engine::Widget* getLevelLabel(int32_t n) const { return levels_[size_t(n)].get(); }
    vexel::engine::Widget* getDownButton(int32_t n) const { return downs_[size_t(n)].get(); }
    vexel::engine::Widget* getUpButton(int32_t n) const { return ups_[size_t(n)].get(); }

private:
    // The entry a cell item stands for (-1: none).
    int32_t entryOfItem(const vexel::engine::Widget* sender, int32_t data) const;

    std::array<ActionBarInfo, kEntries> entries_{};
    int32_t petIndex_ = kNoPet;
    vexel::utils::AutoRef<vexel::engine::GUI_cell> left_, right_;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kEntries> names_, levels_, downs_, ups_;
};
