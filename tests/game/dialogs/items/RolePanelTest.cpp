// The character panel's tab frame: the equipment page and three stand-in
// pages (skills, professions, pets) registered as their libraries would,
// each on the sample equipment layout with its own tab current.
#include "InventoryFixture.h"

#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgRoleBase.h"

namespace ferro::test {
namespace {

// How many professions and pets the stand-in pages report.
int32_t& professionsHeld() {
    static int32_t n = 0;
    return n;
}
int32_t& petsHeld() {
    static int32_t n = 0;
    return n;
}

// A stand-in page's layout: the sample equipment page's, renamed.
std::string standInName(int32_t kind) { return "standin" + std::to_string(kind); }

template <int32_t Kind>
class StandInPage : public CDlgRoleBase {
    DLG_SINGLETON(StandInPage)

public:
    bool Create(bool show, bool modal) override {
        return CDlgBase::Create(game::dialogLayoutPath((standInName(Kind) + ".xml").c_str()).c_str(), show, modal,
                                false);
    }
    void onInitDlg() override { bindTabs((standInName(Kind) + ".checkbox.%d").c_str(), Kind); }
    static void enrol(int32_t (*count)()) {
        CDlgRoleBase::registerPage(Kind, {[]() -> CDlgRoleBase* { return StandInPage::GetInstance(); },
                                          [] { return StandInPage::IsCreated(); }, count});
    }
};
using SkillPage = StandInPage<CDlgRoleBase::kPageSkill>;
using ProfessionPage = StandInPage<CDlgRoleBase::kPageProfession>;
using PetPage = StandInPage<CDlgRoleBase::kPagePet>;

class RolePanel : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="button"><style name="windowclosebtn"><render mode="null" /></style></gui>
    <gui guiname="window"><style name="frame"><render mode="partition_nine" />
        <closebutton rect="-20, 4, 16, 16, 1, 0" style="windowclosebtn" /></style></gui>)");
        std::string layout;
        ASSERT_TRUE(platform::readWholeFile((std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/gui/equip.xml").string(),
                                            &layout));
        for (int32_t kind = 1; kind < CDlgRoleBase::kPageCount; ++kind) {
            std::string copy = layout;
            for (size_t at = copy.find("equip"); at != std::string::npos; at = copy.find("equip", at))
                copy.replace(at, 5, standInName(kind));
            // A framed window with a close button.
            copy.replace(copy.find("<window "), 8, "<window style=\"frame\" ");
            host_.write("gui/" + standInName(kind) + ".xml", copy);
        }
        professionsHeld() = 0;
        petsHeld() = 0;
        CDlgEquip::installSeams();
        SkillPage::enrol(nullptr);
        ProfessionPage::enrol([] { return professionsHeld(); });
        PetPage::enrol([] { return petsHeld(); });
    }
    void TearDown() override {
        for (int32_t kind : {CDlgRoleBase::kPageSkill, CDlgRoleBase::kPageProfession, CDlgRoleBase::kPagePet})
            CDlgRoleBase::registerPage(kind, {});
        SkillPage::Destroy();
        ProfessionPage::Destroy();
        PetPage::Destroy();
        CDlgEquip::Destroy();
        InventoryTest::TearDown();
    }

    static CDlgRoleBase* page(int32_t kind) { return CDlgRoleBase::page(kind); }
    static vexel::engine::GuiRect rootRect(int32_t kind) { return page(kind)->getRootWindow()->getRect(); }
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
        for (int32_t i = 0; i < CDlgRoleBase::kPageCount; ++i) out.push_back(page(kind)->getTab(i)->isShown());
        return out;
    }
};

TEST_P(RolePanel, ASwitchedPageOpensWhereTheOldOneStoodWithItsOwnTabCurrent) {
    professionsHeld() = 1;
    CDlgRoleBase::ShowRolePage(CDlgRoleBase::kPageEquip);
    CDlgEquip* equip = CDlgEquip::GetInstance();
    ASSERT_TRUE(equip->IsShow());
    const vexel::engine::GuiRect equipRect = rootRect(0);
    equip->getRootWindow()->setRect(100, 50, equipRect.w, equipRect.h);
    EXPECT_TRUE(equip->getTab(0)->isChecked());
    EXPECT_FALSE(equip->getTab(0)->isEnabled()) << "the current tab cannot be clicked again";

    click(equip, equip->getTab(2));
    EXPECT_EQ(shownPages(), (std::vector<bool>{false, false, true, false}));
    const vexel::engine::GuiRect moved = rootRect(2);
    EXPECT_EQ(moved.x, 100);
    EXPECT_EQ(moved.y, 50);
    EXPECT_EQ(moved.w, equipRect.w);
    EXPECT_TRUE(page(2)->getTab(2)->isChecked());
    EXPECT_FALSE(page(2)->getTab(2)->isEnabled());
    EXPECT_FALSE(page(2)->getTab(0)->isChecked());

    // The hot key's way: the skill page where the profession page stands.
    CDlgRoleBase::ShowRolePage(CDlgRoleBase::kPageSkill);
    EXPECT_EQ(shownPages(), (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(rootRect(1).x, 100);
    EXPECT_EQ(rootRect(1).y, 50);
}

TEST_P(RolePanel, TheWindowsCloseButtonClosesThePanelAndReopensItAtTheLayoutPosition) {
    CDlgRoleBase::ShowRolePage(CDlgRoleBase::kPageSkill);
    const vexel::engine::GuiRect layout = rootRect(1);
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

    professionsHeld() = 2;
    CDlgRoleBase::showTabOnAllPages(-1, false);
    for (int32_t kind = 0; kind < CDlgRoleBase::kPageCount; ++kind)
        EXPECT_EQ(tabsShown(kind), (std::vector<bool>{true, true, true, false})) << kind;

    petsHeld() = 1;
    professionsHeld() = 0;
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

TEST_P(RolePanel, APageNotRegisteredYetIsSkipped) {
    CDlgRoleBase::registerPage(CDlgRoleBase::kPagePet, {});
    CDlgRoleBase::ShowRolePage(CDlgRoleBase::kPagePet);
    CDlgRoleBase::ShowRolePage(CDlgRoleBase::kPageEquip);
    EXPECT_TRUE(CDlgEquip::IsShow());
    CDlgRoleBase::hideAllPages();
    CDlgRoleBase::resetAllPagePositions();
    EXPECT_FALSE(CDlgEquip::IsShow());
    EXPECT_FALSE(PetPage::IsCreated());
}

INSTANTIATE_TEST_SUITE_P(Headless, RolePanel, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
