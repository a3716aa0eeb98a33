// The recipe book: tab placement by the products' kinds, pages and their
// buttons, the difficulty prompt, opening the crafting window, the scripts'
// part for other making types and the speed bar's entries.
#include "CraftingFixture.h"

#include "game/hud/ActionBarInfo.h"

namespace ferro::test {
namespace {

// Builds a product of the given kind. A weapon kind is not a field of its own: it is carried as
// the Y value of the first function entry, which is left alone when the kind is 0.
ItemInfoClient product(uint32_t type, uint32_t weaponKind = 0) {
    ItemInfoClient info;
    info.nType = type;
    if (weaponKind != 0) {
        info.func[0] = 1;
        info.valueX[0] = 0x2D0001;
        info.valueY[0] = int32_t(weaponKind);
    }
    return info;
}

// The result is a mask with one bit per tab, so a product can be in several tabs or in none. For
// 201 the kind 512 alone does not decide; the weapon kind then chooses among tabs 1, 2 and 4. For
// 204 the kind 0x41 is 0x40 and 0x1 together and gives tabs 1 and 2. Type 205 gets no tab here
// because the scripts lay it out.
TEST(RecipeTabs, TheProductsKindChoosesTheTabs) {
    const struct {
        int32_t type;
        uint32_t kind, weapon, tabs;
    } cases[] = {
        {201, 0x20000, 0, 1u << 0},      // no equipment bits: half-finished goods
        {201, 512, 0x1, 1u << 1},        // one-handed
        {201, 512, 0x200, 1u << 2},      // two-handed
        {201, 512, 0x10000, 1u << 4},    // music
        {201, 0x400, 0, 1u << 1},
        {201, 0x100, 0, 1u << 3},
        {201, 0x80, 0, 1u << 3},
        {201, 0x800, 0, 0},              // not placed
        {204, 0x20000, 0, 1u << 0},
        {204, 0x1, 0, 1u << 1},
        {204, 0x41, 0, 1u << 1 | 1u << 2},
        {204, 0x10, 0, 1u << 3},
        {204, 0x800, 0, 0},
        {210, 0x4, 0, 1u << 0},
        {205, 0x4, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDlgRecipe::tabsOf(c.type, product(c.kind, c.weapon)), c.tabs) << c.type << " " << c.kind;
}

// Adds the book and temporary recipes to the server fixture. The recipe table belongs to the
// process, so what a case adds must be taken out again or later cases would count it.
class RecipeBook : public CraftingServer {
protected:
    void SetUp() override {
        CraftingServer::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here before going on.
        if (HasFatalFailure()) return;
        book_ = CDlgRecipe::GetInstance();
    }
    void TearDown() override {
        // Recipes a case added leave the process's table again.
        auto& table = const_cast<RecipeTable&>(ItemDBClient::getInstance().recipes());
        // Erasing goes by key and brings back nothing that was overwritten, so an added recipe
        // must not reuse the id of a sample recipe of the same type.
        for (uint32_t key : added_) table.erase(key);
        CraftingServer::TearDown();
    }
    // Stores a minimal recipe straight in the item database's table, which is handed out as const
    // and therefore needs the cast. The key is remembered for TearDown.
    void addRecipe(uint16_t id, uint16_t type, uint32_t productId) {
        ManufactureRecipeClient r;
        r.id = id;
        r.professionType = type;
        r.materials[0] = 301;
        r.materialCounts[0] = 1;
        r.products[2] = productId;
        r.name = "r" + std::to_string(id);
        auto& table = const_cast<RecipeTable&>(ItemDBClient::getInstance().recipes());
        table[r.key()] = r;
        added_.push_back(r.key());
    }
    std::string label() { return book_->getPageLabel()->getCaption(); }

    // Borrowed from the dialog's singleton; the fixture does not delete it.
    CDlgRecipe* book_ = nullptr;
    std::vector<uint32_t> added_;
};

TEST_P(RecipeBook, AnArmourHoodGoesIntoTwoTabsAndIsStoredAsPlacedInTheLater) {
    sendList({profession(204, 0, 500, {1, 2, 3, 4})}, 1);
    book_->refresh(204, 0, 0, false);
    EXPECT_EQ(book_->getTabCount(), 4);
    EXPECT_TRUE(book_->getArmorBox(0)->isShown());
    EXPECT_FALSE(book_->getWeaponBox(0)->isShown());
    // Recipe 1 makes a cap (head), 2 and 4 a coat (upper body), 3 a hood
    // (both).
    EXPECT_EQ(book_->getTabRecipeCount(1), 2);
    // Recipe 3 is counted in both tabs: 1 and 3 make two, 2, 3 and 4 make three.
    EXPECT_EQ(book_->getTabRecipeCount(2), 3);
    // The grid holds positions that start at 0, not recipe ids: 0 stands for recipe 1 and 2 for
    // recipe 3.
    EXPECT_EQ(book_->gridAt(1, 0, 0), 0);
    EXPECT_EQ(book_->gridAt(1, 0, 1), 2);
    EXPECT_EQ(book_->gridAt(2, 0, 1), 2);
    int32_t tab = -1, page = -1, cell = -1;
    ASSERT_TRUE(book_->getRecipePos(2, &tab, &page, &cell));
    // One position is kept for each recipe, so the later placement of the hood, tab 2, overwrites
    // the one in tab 1.
    EXPECT_EQ((std::vector<int32_t>{tab, page, cell}), (std::vector<int32_t>{2, 0, 1}));
    EXPECT_FALSE(book_->getRecipePos(300, &tab, &page, &cell));
    EXPECT_FALSE(book_->getRecipePos(-1, &tab, &page, &cell));
    // The title names the profession, the tab and the book.
    book_->refresh(204, 1, 0, false);
    EXPECT_EQ(book_->getTitle()->getCaption(), std::string(StringRes::getProfessionName(204)) + " " +
                                                   g_StringRes.GetString("STRING_ARMOR_HEAD") +
                                                   g_StringRes.GetString("STRING_ITEM_RECIPE"));
    // The button of the current tab is disabled and the others stay enabled, which is how the
    // choice is shown.
    EXPECT_FALSE(book_->getArmorBox(1)->isEnabled());
    EXPECT_TRUE(book_->getArmorBox(0)->isEnabled());
}

// A page has thirty cells. The buttons are enabled from thirty recipes on, so exactly thirty gives
// enabled buttons on a single page, while 45 makes two pages. Only recipe 1 of 210 is learned, yet
// every recipe is counted: the book lists unlearned ones too.
TEST_P(RecipeBook, PagesAndTheirButtonsFollowTheTabsCount) {
    sendList({profession(204, 0, 100), profession(210, 0, 100, {1})}, 2);
    // Type 210 lays everything into one tab; the sample has recipe 1.
    const struct {
        int32_t total;
        const char* label;
        bool buttons;
    } cases[] = {{29, "1/1", false}, {30, "1/1", true}, {45, "1/2", true}};
    // The ids start well above the sample's recipe 1. That one makes up the extra 1 in the loop
    // condition, so 28 added recipes give the first total of 29.
    int32_t next = 100;
    for (const auto& c : cases) {
        while (int32_t(added_.size()) + 1 < c.total) addRecipe(uint16_t(next++), 210, 101);
        // Refreshing with the type already shown would keep the old layout and miss the recipes
        // just added.
        book_->refresh(204, 0, 0, false);  // another type first: the layout runs again
        book_->refresh(210, 0, 0, false);
        EXPECT_EQ(book_->getTabRecipeCount(0), c.total);
        EXPECT_EQ(label(), c.label) << c.total;
        EXPECT_EQ(book_->getPageUp()->isEnabled(), c.buttons) << c.total;
        EXPECT_EQ(book_->getPageDown()->isEnabled(), c.buttons) << c.total;
    }
    // Paging: up on the first and down on the last do nothing.
    clickOn(*book_, book_->getPageUp());
    EXPECT_EQ(book_->getCurrentPage(), 0);
    clickOn(*book_, book_->getPageDown());
    EXPECT_EQ(book_->getCurrentPage(), 1);
    // A label written by paging ends in a space, unlike the one a refresh writes.
    EXPECT_EQ(label(), "2/2 ");
    clickOn(*book_, book_->getPageDown());
    EXPECT_EQ(book_->getCurrentPage(), 1);
    clickOn(*book_, book_->getPageUp());
    EXPECT_EQ(label(), "1/2 ");
    EXPECT_EQ(book_->getTitle()->getCaption(),
              std::string(StringRes::getProfessionName(210)) + " " + g_StringRes.GetString("STRING_ITEM_RECIPE"));
}

// The colour depends on the profession's level minus the recipe's. Level 5 against 5, 4 and 3
// gives three different colours, and from a difference of 3 on it stays 0x888888FF. A recipe above
// the level (600 / 100 = 6) gets its own colour and a warning line on top.
TEST_P(RecipeBook, TheDifficultyColourComesFromTheLevelDifference) {
    sendList({profession(204, 0, 500)}, 1);  // level 5
    const std::string warning = "\xCA\xEC\xC1\xB7\xB6\xC8\xB2\xBB\xB9\xBB,\xD4\xF5\xC3\xB4\xD1\xA7\xC0\xB4\xB5\xC4\xB0\xA1!!!";
    const struct {
        uint32_t exp;  // the recipe's level is exp / 100
        uint32_t colour;
        bool warned;
    } cases[] = {
        {500, 0xFF8800FFu, false}, {400, 0xFFFF00FFu, false}, {300, 0x00FF00FFu, false},
        {200, 0x888888FFu, false}, {0, 0x888888FFu, false},   {600, 0xFF0000FFu, true},
    };
    for (const auto& c : cases) {
        ManufactureRecipeClient recipe;
        recipe.exp = c.exp;
        recipe.name = "name";
        recipe.desc = "desc";
        vexel::engine::QePrompt prompt;
        CDlgRecipe::fillRecipePrompt(204, recipe, prompt);
        const auto& lines = prompt.getLines();
        ASSERT_EQ(lines.size(), c.warned ? 3u : 2u) << c.exp;
        size_t at = 0;
        if (c.warned) {
            EXPECT_EQ(platform::fromUtf16(lines[0].text, platform::CodePage::Cp936).value_or(""), warning);
            EXPECT_EQ(lines[0].color, c.colour);
            // The warning takes the first line, so name and description move down by one.
            at = 1;
        }
        EXPECT_EQ(lines[at].text, u"name") << c.exp;
        EXPECT_EQ(lines[at].color, c.colour) << c.exp;
        // The description keeps its own colour whatever the difficulty.
        EXPECT_EQ(lines[at + 1].color, 0xFFFFFFFFu) << c.exp;
    }
}

TEST_P(RecipeBook, AClickOpensTheCraftingWindowOnlyOnALearnedRecipeWithinTheLevel) {
    sendList({profession(204, 0, 200, {1, 2, 3})}, 1);  // level 2
    // A new type opens on tab 0; the tab follows.
    book_->refresh(204, 2, 0, true);
    EXPECT_EQ(book_->getCurrentTab(), 0);
    book_->refresh(204, 2, 0, false);
    book_->Show(true);
    // Tab 2: recipe 2 (level 1) in cell 0, recipe 3 (level 3) in cell 1.
    ASSERT_EQ(book_->recipeIdOfCell(0), 2);
    ASSERT_EQ(book_->recipeIdOfCell(1), 3);
    // Recipe 3 is learned, but its level 3 is above the profession's 2, so the click opens
    // nothing.
    clickOn(*book_, book_->getCellGrid(), -1, 1);
    EXPECT_FALSE(CDlgManufacture::IsShow());
    // Cell 40 lies past the thirty of the page and must be passed over instead of being looked up.
    clickOn(*book_, book_->getCellGrid(), -1, 40);
    EXPECT_FALSE(CDlgManufacture::IsShow());
    clickOn(*book_, book_->getCellGrid(), -1, 0);
    ASSERT_TRUE(CDlgManufacture::IsShow());
    EXPECT_EQ(CDlgManufacture::GetInstance()->getRecipe()->id.get(), 2);
    // Hiding the book hides the window too.
    book_->Show(false);
    EXPECT_FALSE(CDlgManufacture::IsShow());
}

TEST_P(RecipeBook, OtherMakingTypesAreLaidOutByTheScriptsAndTypeZeroChangesNothing) {
    sendList({profession(204, 0, 100), profession(205, 0, 100)}, 2);
    book_->refresh(204, 0, 0, false);
    // Reading the script record empties it, so the comparison below sees nothing but the calls for
    // 205.
    luaProfession();
    book_->refresh(205, 0, 0, false);
    EXPECT_EQ(book_->getProfessionType(), 205);
    // The order is part of the contract: the type first, then the four tabs from 0 to 3, then the
    // icon.
    EXPECT_EQ(luaProfession(), (std::vector<std::string>{"type 205", "tab 205 0 0", "tab 205 1 0", "tab 205 2 0",
                                                         "tab 205 3 0", "icon 205"}));
    book_->refresh(0, 1, 1, true);
    EXPECT_EQ(book_->getProfessionType(), 205);
    // 213 is not among the professions sent above; the book stays on 205 for it just as for type
    // 0.
    book_->refresh(213, 1, 1, true);
    EXPECT_EQ(book_->getProfessionType(), 205);
}

TEST_P(RecipeBook, OnlyALearnedCellBecomesASpeedBarEntry) {
    sendList({profession(204, 0, 100, {2})}, 1);
    book_->refresh(204, 0, 0, false);
    // The first refresh changes the type and so opens tab 0. A second one is needed to reach tab
    // 2, where recipe 2 lies in cell 0.
    book_->refresh(204, 2, 0, false);
    ActionBarInfo entry{};
    // The place on the bar is the caller's: it is set beforehand and must come back unchanged,
    // while kind, profession and recipe are filled in.
    entry._cPos = 9;
    ASSERT_TRUE(book_->getCellActionInfo(0, &entry));
    EXPECT_EQ(entry._cType, ActionBarInfo::kRecipe);
    EXPECT_EQ(entry.professionType(), 204);
    EXPECT_EQ(entry.recipeId(), 2);
    EXPECT_EQ(entry._cPos, 9);
    ActionBarInfo other{};
    EXPECT_FALSE(book_->getCellActionInfo(1, &other));   // recipe 3, not learned
    // The cells run from 0 to 29, so 30 is the first one past the page.
    EXPECT_FALSE(book_->getCellActionInfo(30, &other));
    // Both refusals must leave the entry untouched; its kind is still the 0 it started with.
    EXPECT_EQ(other._cType, 0);
    // A drop onto the speed bar asks the book about its cell.
    EXPECT_EQ(CDlgRecipe::speedBarCell(book_->getCellGrid()), 0);
    // The root window is not a cell, which is answered with -1 because 0 is a valid cell.
    EXPECT_EQ(CDlgRecipe::speedBarCell(book_->getRootWindow()), -1);
    ActionBarInfo dragged{};
    // The static call finds the book by itself and has to apply the same rule: cell 0 is learned,
    // cell 1 is not.
    EXPECT_TRUE(CDlgRecipe::speedBarEntry(0, dragged));
    EXPECT_EQ(dragged.recipeId(), 2);
    EXPECT_FALSE(CDlgRecipe::speedBarEntry(1, dragged));
}

// The derived fixture is a suite of its own, so instantiating CraftingServer would not run these
// cases.
INSTANTIATE_TEST_SUITE_P(Headless, RecipeBook, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
