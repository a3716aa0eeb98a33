// The pet skill dialog ("petskill.xml"): the pet's skills in the two
// cells, the use level buttons, the speed bar's entries and the use.
#include "PetDialogsFixture.h"

#include "game/dialogs/progression/pets/DlgPetSkill.h"

namespace ferro::test {
namespace {

class PetSkillDialog : public PetDialogs {
protected:
    void SetUp() override {
        PetDialogs::SetUp();
        if (HasFatalFailure()) return;
        dialog_ = CDlgPetSkill::GetInstance();
        ASSERT_NE(dialog_->getCell(false), nullptr) << "petskill.xml bound";
    }
    void TearDown() override {
        CDlgPetSkill::Destroy();
        PetDialogs::TearDown();
    }
    bool shown(vexel::engine::Widget* w) { return w != nullptr && w->isShown(); }
    int32_t click(vexel::engine::Widget* sender, int32_t data = 0, uint32_t type = vexel::engine::GUIEVENT_MOUSECLICK) {
        vexel::engine::GuiQueuedEvent e;
        e.Type = type;
        e.sender = sender;
        e.Data1 = data;
        return dialog_->ProcessMsg(e);
    }
    // Places 0..3: skill 1 learned at 1, skill 1 at 3, skill 3 (its level
    // cannot be chosen) at 2, the passive skill 2 at 1.
    void fourSkills() {
        fill(1);
        const uint16_t ids[4] = {1, 1, 3, 2};
        const uint8_t levels[4] = {1, 3, 2, 1};
        for (int n = 0; n < 4; ++n) {
            pet(0).skillIds[n] = ids[n];
            pet(0).skillLevels[n] = levels[n];
        }
        dialog_->setPet(0);
    }
    CDlgPetSkill* dialog_ = nullptr;
};

TEST_P(PetSkillDialog, LevelButtonsFollowTheUseAndTheLearnedLevel) {
    fourSkills();
    EXPECT_EQ(dialog_->getPetIndex(), 0);
    // Learned at 1: no buttons.
    EXPECT_EQ(caption(dialog_->getLevelLabel(0)), "1/1");
    EXPECT_FALSE(shown(dialog_->getDownButton(0)));
    EXPECT_FALSE(shown(dialog_->getUpButton(0)));
    // Learned at 3, used at 3: only the left button.
    EXPECT_EQ(caption(dialog_->getLevelLabel(1)), "3/3");
    EXPECT_TRUE(shown(dialog_->getDownButton(1)));
    EXPECT_FALSE(shown(dialog_->getUpButton(1)));
    EXPECT_EQ(click(dialog_->getDownButton(1)), vexel::engine::kDlgHandled);
    EXPECT_EQ(click(dialog_->getDownButton(1)), vexel::engine::kDlgHandled);
    EXPECT_EQ(click(dialog_->getDownButton(1)), vexel::engine::kDlgHandled);  // held at 1
    EXPECT_EQ(dialog_->entry(1)._cSkillLvl, 1);
    EXPECT_EQ(caption(dialog_->getLevelLabel(1)), "1/3");
    EXPECT_FALSE(shown(dialog_->getDownButton(1)));
    EXPECT_TRUE(shown(dialog_->getUpButton(1)));
    click(dialog_->getUpButton(1));
    EXPECT_EQ(caption(dialog_->getLevelLabel(1)), "2/3");
    EXPECT_TRUE(shown(dialog_->getDownButton(1)) && shown(dialog_->getUpButton(1)));
    // A skill whose level cannot be chosen shows the learned level alone.
    EXPECT_EQ(caption(dialog_->getLevelLabel(2)), "2");
    EXPECT_FALSE(shown(dialog_->getDownButton(2)) || shown(dialog_->getUpButton(2)));
    EXPECT_TRUE(shown(dialog_->getNameLabel(2)));
    // Empty places show nothing.
    EXPECT_FALSE(shown(dialog_->getNameLabel(4)) || shown(dialog_->getLevelLabel(4)));
    // Setting the pet again resets the use levels.
    dialog_->setPet(0);
    EXPECT_EQ(dialog_->entry(1)._cSkillLvl, 3);
}

TEST_P(PetSkillDialog, FourSkillsFillTwoItemsOfEachCell) {
    fourSkills();
    for (bool right : {false, true}) {
        vexel::engine::GUI_cell* cell = dialog_->getCell(right);
        EXPECT_NE(cell->getItem(0), nullptr) << right;
        EXPECT_NE(cell->getItem(1), nullptr) << right;
        EXPECT_EQ(cell->getItem(2), nullptr) << right;
    }
    // The passive skill (place 3, right item 1) cannot be used: locked.
    EXPECT_TRUE(dialog_->getCell(true)->isLocked(1));
    // The speed bar's entries: place n is item n / 2 of the cell n % 2.
    ActionBarInfo entry{};
    EXPECT_FALSE(dialog_->getSkillBarInfo(4, entry));
    EXPECT_FALSE(dialog_->getSkillBarInfo(-1, entry));
    // A drop onto the speed bar asks the dialog which cell it came from.
    EXPECT_EQ(CDlgPetSkill::speedBarCell(dialog_->getCell(true)), 1);
    EXPECT_EQ(CDlgPetSkill::speedBarCell(dialog_->getCell(false)), 0);
    EXPECT_EQ(CDlgPetSkill::speedBarCell(pets_->getSkillCell()), -1);
    ASSERT_TRUE(CDlgPetSkill::speedBarEntry(1 * 2 + 1, entry));  // right item 1: place 3
    EXPECT_EQ(entry._cType, ActionBarInfo::kPetSkill);
    EXPECT_EQ(entry._wSkillId.get(), 2);
    EXPECT_EQ(int32_t(entry._nIndex.get()), 3);
    // No pet: everything empty, the index 255.
    dialog_->setPet(7);
    EXPECT_EQ(dialog_->getPetIndex(), CDlgPetSkill::kNoPet);
    EXPECT_FALSE(dialog_->getSkillBarInfo(0, entry));
}

TEST_P(PetSkillDialog, ACellItemIsUsedThroughItsSpeedBarEntry) {
    fourSkills();
    hints();
    // Outside a battle a pet skill is refused by the entry's use with the
    // state's hint; the click is the dialog's.
    EXPECT_EQ(click(dialog_->getCell(false), 0), vexel::engine::kDlgHandled);
    EXPECT_EQ(click(dialog_->getCell(true), 0, vexel::engine::GUIEVENT_MOUSERIGHTCLICK), vexel::engine::kDlgHandled);
    EXPECT_EQ(hints().size(), 2u);
    // An empty item: handled, nothing used.
    EXPECT_EQ(click(dialog_->getCell(false), 4), vexel::engine::kDlgHandled);
    EXPECT_TRUE(hints().empty());
}

INSTANTIATE_TEST_SUITE_P(Headless, PetSkillDialog, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
