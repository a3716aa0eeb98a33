// The character panel's tab frame over its four real pages (equipment,
// skills, professions, pets) on the sample layouts, each with its own tab
// current; the profession and pet tabs follow the real profession store
// and pet list.
#include "InventoryFixture.h"

#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgRoleBase.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/support/PlayerLists.h"

namespace ferro::test {
namespace {

// Checks how the character panel moves between its pages: which page is shown, where its window
// stands, and which tabs are shown, checked or enabled. SetUp frames the sample windows and
// empties the profession and pet lists. A case then fills those through holdProfessions and
// holdPets, switches pages with ShowRolePage or a click on a tab, and reads the result back
// through shownPages, tabsShown and rootRect. One number, 0 to 3, names both a page and its tab:
// equipment, skills, professions, pets. The dialogs are reached through static calls, so TearDown
// destroys them between cases.
class RolePanel : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be asked for here before the rest builds on it.
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="statictext"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="progressbar"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="scrollbar"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="listbox"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="button"><style name="windowclosebtn"><render mode="null" /></style></gui>
    <gui guiname="window"><style name="frame"><render mode="partition_nine" />
        <closebutton rect="-20, 4, 16, 16, 1, 0" style="windowclosebtn" /></style></gui>)");
        // The pages' windows framed, with a close button.
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        for (const char* name : {"equip.xml", "skill.xml", "profession.xml", "pet.xml"}) {
            std::string layout;
            ASSERT_TRUE(platform::readWholeFile((site / "gui" / name).string(), &layout)) << name;
            const size_t at = layout.find("<window ");
            ASSERT_NE(at, std::string::npos) << name;
            // The searched text is eight characters long with its trailing space, so the
            // attributes already there follow the inserted style. Only the first window in the
            // layout changes; its frame style declares the close button that a case below clicks.
            layout.replace(at, 8, "<window style=\"frame\" ");
            host_.write(std::string("gui/") + name, layout);
        }
        // No professions and no pets to begin with.
        holdProfessions(0);
        holdPets(0);
    }
    void TearDown() override {
        for (void (*destroy)() : {&CDlgSkill::Destroy, &CDlgProfession::Destroy, &CDlgPet::Destroy, &CDlgEquip::Destroy})
            destroy();
        InventoryTest::TearDown();
    }

    // The professions and pets the player has, as the server lists them.
    static void holdProfessions(int32_t n) {
        // The ids count up from 101, so n = 2 gives 101 and 102. The check on the count requires
        // the new list to replace the old one: n = 0 after n = 2 must leave none.
        std::vector<tarrow::Profession> list;
        for (int32_t i = 0; i < n; ++i) list.push_back(professionOf(uint16_t(101 + i), 0, 100));
        giveProfessions(list);
        ASSERT_EQ(CDlgProfession::GetInstance()->getCount(), n);
    }
    static void holdPets(int32_t n) {
        std::vector<tarrow::PetData> list;
        for (int32_t i = 0; i < n; ++i) list.push_back(petRecordOf(uint8_t(i), 1));
        givePets(list);
        ASSERT_EQ(CDlgPet::GetInstance()->getPetCount(), n);
    }

    static CDlgRoleBase* page(int32_t kind) { return CDlgRoleBase::page(kind); }
    // Returned by value, so a rectangle kept by a case still tells the old place after the window
    // has moved.
    static vexel::engine::GuiRect rootRect(int32_t kind) { return page(kind)->getRootWindow()->getRect(); }
    // The event goes straight to the dialog without a pointer position; the sender alone says what
    // was clicked.
    static void click(CDlgRoleBase* dialog, vexel::engine::Widget* sender) {
        vexel::engine::GuiQueuedEvent event;
        event.Type = vexel::engine::GUIEVENT_MOUSECLICK;
        event.sender = sender;
        EXPECT_EQ(dialog->ProcessMsg(event), vexel::engine::kDlgHandled);
    }
    // Which pages are shown, in page order.
    static std::vector<bool> shownPages() {
        std::vector<bool> out;
        for (int32_t kind = 0; kind < CDlgRoleBase::kPageCount; ++kind) out.push_back(page(kind)->IsShow());
        return out;
    }
    // Which of a page's tabs are shown.
    static std::vector<bool> tabsShown(int32_t kind) {
        std::vector<bool> out;
        // This is the tab's own state: the cases expect true here even for tabs on pages that are
        // hidden.
        for (int32_t i = 0; i < CDlgRoleBase::kPageCount; ++i) out.push_back(page(kind)->getTab(i)->isShown());
        return out;
    }
};

TEST_P(RolePanel, ASwitchedPageOpensWhereTheOldOneStoodWithItsOwnTabCurrent) {
    holdProfessions(1);
    CDlgRoleBase::ShowRolePage(CDlgRoleBase::kPageEquip);
    CDlgEquip* equip = CDlgEquip::GetInstance();
    ASSERT_TRUE(equip->IsShow());
    const vexel::engine::GuiRect equipRect = rootRect(0);
    equip->getRootWindow()->setRect(100, 50, equipRect.w, equipRect.h);
    EXPECT_TRUE(equip->getTab(0)->isChecked());
    EXPECT_FALSE(equip->getTab(0)->isEnabled()) << "the current tab cannot be clicked again";

    // Read before the click, as the switch repositions this window and the width has to be
    // compared across it.
    const int32_t professionWidth = rootRect(2).w;
    click(equip, equip->getTab(2));
    EXPECT_EQ(shownPages(), (std::vector<bool>{false, false, true, false}));
    const vexel::engine::GuiRect moved = rootRect(2);
    EXPECT_EQ(moved.x, 100);
    EXPECT_EQ(moved.y, 50);
    EXPECT_EQ(moved.w, professionWidth) << "each page keeps its own size";
    EXPECT_TRUE(page(2)->getTab(2)->isChecked());
    EXPECT_FALSE(page(2)->getTab(2)->isEnabled());
    EXPECT_FALSE(page(2)->getTab(0)->isChecked());

    // The hot key's way: the skill page where the profession page stands.
    CDlgRoleBase::ShowRolePage(CDlgRoleBase::kPageSkill);
    // The position has now passed through two switches, from equipment to professions by a click
    // and from there to skills by a direct call.
    EXPECT_EQ(shownPages(), (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(rootRect(1).x, 100);
    EXPECT_EQ(rootRect(1).y, 50);
}

TEST_P(RolePanel, TheWindowsCloseButtonClosesThePanelAndReopensItAtTheLayoutPosition) {
    CDlgRoleBase::ShowRolePage(CDlgRoleBase::kPageSkill);
    const vexel::engine::GuiRect layout = rootRect(1);
    // The offset makes the last checks meaningful: without it, a window reopened where it was
    // closed could not be told from one back at its layout position.
    page(1)->getRootWindow()->setRect(layout.x + 40, layout.y + 30, layout.w, layout.h);
    ASSERT_NE(page(1)->getRootWindow()->getCloseButton(), nullptr);
    click(page(1), page(1)->getRootWindow()->getCloseButton());
    EXPECT_EQ(shownPages(), (std::vector<bool>{false, false, false, false}));

    CDlgRoleBase::ShowRolePage(CDlgRoleBase::kPageSkill);
    EXPECT_EQ(rootRect(1).x, layout.x);
    EXPECT_EQ(rootRect(1).y, layout.y);
    EXPECT_TRUE(page(1)->getTab(1)->isChecked());
}

TEST_P(RolePanel, TheProfessionAndPetTabsShowOnlyWhileThereIsOne) {
    CDlgRoleBase::ShowRolePage(CDlgRoleBase::kPageEquip);  // showing refreshes the tabs
    for (int32_t kind = 0; kind < CDlgRoleBase::kPageCount; ++kind)
        EXPECT_EQ(tabsShown(kind), (std::vector<bool>{true, true, false, false})) << kind;

    holdProfessions(2);
    // Index -1 sets the tabs from the lists, and the false does not hide them: the profession tab
    // is expected to be shown. With an explicit index, as in the call for tab 1 below, false hides
    // that tab.
    CDlgRoleBase::showTabOnAllPages(-1, false);
    for (int32_t kind = 0; kind < CDlgRoleBase::kPageCount; ++kind)
        EXPECT_EQ(tabsShown(kind), (std::vector<bool>{true, true, true, false})) << kind;

    // The reverse of the step before, one pet and no profession, so each of the two tabs must
    // follow its own list.
    holdPets(1);
    holdProfessions(0);
    CDlgRoleBase::showTabOnAllPages(-1, false);
    for (int32_t kind = 0; kind < CDlgRoleBase::kPageCount; ++kind)
        EXPECT_EQ(tabsShown(kind), (std::vector<bool>{true, true, false, true})) << kind;

    // Explicit indexes, and enabling on every page.
    CDlgRoleBase::showTabOnAllPages(1, false);
    CDlgRoleBase::enableTabOnAllPages(3, false);
    for (int32_t kind = 0; kind < CDlgRoleBase::kPageCount; ++kind) {
        EXPECT_FALSE(page(kind)->getTab(1)->isShown());
        EXPECT_FALSE(page(kind)->getTab(3)->isEnabled());
    }
}

// Each page opens alone with its own tab current, wherever the hot keys
// ask for it; hiding the panel hides every page and the layout positions
// come back.
TEST_P(RolePanel, EveryPageOpensAloneAndHidingThePanelHidesThemAll) {
    holdProfessions(1);
    holdPets(1);
    for (int32_t kind = 0; kind < CDlgRoleBase::kPageCount; ++kind) {
        CDlgRoleBase::ShowRolePage(kind);
        // Parentheses give a count and a value, here four times false. For kind 2 the next line
        // makes it false, false, true, false.
        std::vector<bool> want(CDlgRoleBase::kPageCount, false);
        want[size_t(kind)] = true;
        EXPECT_EQ(shownPages(), want) << kind;
        EXPECT_TRUE(CDlgRoleBase::pageShown(kind)) << kind;
        EXPECT_TRUE(page(kind)->getTab(kind)->isChecked()) << kind;
    }
    // Nothing has moved a window in this case yet, so this is still the layout position, though
    // the pet page is the one shown by now.
    const vexel::engine::GuiRect layout = rootRect(CDlgRoleBase::kPageEquip);
    page(CDlgRoleBase::kPageEquip)->getRootWindow()->setRect(layout.x + 25, layout.y + 15, layout.w, layout.h);
    CDlgRoleBase::hideAllPages();
    EXPECT_EQ(shownPages(), std::vector<bool>(CDlgRoleBase::kPageCount, false));
    // Checked after hiding, so the position has to come back without the page being opened again.
    CDlgRoleBase::resetAllPagePositions();
    EXPECT_EQ(rootRect(CDlgRoleBase::kPageEquip).x, layout.x);
    EXPECT_EQ(rootRect(CDlgRoleBase::kPageEquip).y, layout.y);
}

// The cases are parameterized and run once for each value listed here, so once each; without this
// line they would not run.
INSTANTIATE_TEST_SUITE_P(Headless, RolePanel, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
