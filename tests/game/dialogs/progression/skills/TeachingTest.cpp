// The teaching dialogs through the protocol test server: the offers of the
// contacted teacher, the row states and colours, the selection after a
// learned entry, the price against the player's gold and the learn
// requests by teach index.
#include "SkillPageFixture.h"
#include "TeachFixture.h"

#include "game/dialogs/progression/quests/DlgBook.h"

namespace ferro::test {
namespace {

using Teaching = TeachWorld;

TEST_P(Teaching, RecipeOfferShowsKnownLearnableAndUnlearnableRowsAndCanKeepsTheGreenOne) {
    contact(kRecipeTeacher, 3602);
    offerRecipes();
    ASSERT_TRUE(pollUntil([] { return CDlgTeachRecipes::IsShow(); }));
    CDlgTeachRecipes* teacher = CDlgTeachRecipes::GetInstance();
    ASSERT_EQ(rows(*teacher), (std::vector<std::string>{recipeName(1), recipeName(5), recipeName(2)}));
    EXPECT_EQ(teacher->getGreeting()->getCaption(), hint("STRING_TEACH_NPC_PROFESSION_HELLO", "Ann"));
    EXPECT_TRUE(teacher->getAllBox()->isChecked());
    EXPECT_FALSE(teacher->getCanBox()->isChecked());
    EXPECT_EQ(teacher->getSelected(), -1);
    EXPECT_EQ(rowColour(*teacher, 0), (Rgba{128, 128, 128, 255}));
    EXPECT_EQ(rowColour(*teacher, 1), (Rgba{89, 152, 0, 255}));
    EXPECT_EQ(rowColour(*teacher, 2), (Rgba{200, 0, 0, 255}));
    // Selected rows take the bright form of their colour.
    clickOn(*teacher, teacher->getList(), -1, 2);
    EXPECT_EQ(rowColour(*teacher, 2), (Rgba{255, 128, 0, 255}));
    clickOn(*teacher, teacher->getList(), -1, 0);
    EXPECT_EQ(rowColour(*teacher, 0), (Rgba{200, 200, 200, 255}));
    EXPECT_EQ(rowColour(*teacher, 2), (Rgba{200, 0, 0, 255}));
    EXPECT_FALSE(teacher->getStudyButton()->isEnabled());  // known already
    clickOn(*teacher, teacher->getList(), -1, 1);
    EXPECT_EQ(rowColour(*teacher, 1), (Rgba{248, 241, 63, 255}));
    EXPECT_TRUE(teacher->getStudyButton()->isEnabled());
    EXPECT_EQ(teacher->getNameLabel()->getCaption(), recipeName(5));

    clickOn(*teacher, teacher->getCanBox());
    EXPECT_FALSE(teacher->isShowAll());
    EXPECT_FALSE(teacher->getAllBox()->isChecked());
    EXPECT_EQ(rows(*teacher), (std::vector<std::string>{recipeName(5)}));
    EXPECT_EQ(rowColour(*teacher, 0), (Rgba{89, 152, 0, 255}));
    // "can" again stays ticked and changes nothing.
    clickOn(*teacher, teacher->getCanBox());
    EXPECT_TRUE(teacher->getCanBox()->isChecked());
    EXPECT_EQ(teacher->getList()->getCount(), 1);
    clickOn(*teacher, teacher->getAllBox());
    EXPECT_EQ(teacher->getList()->getCount(), 3);
}

TEST_P(Teaching, OffersFromOtherNpcsAndRecipesFromANonRecipeTeacherChangeNothing) {
    contact(kSkillTeacher, 3601);
    ScopedLogCapture log;
    // From an NPC the player is not talking to.
    offerRecipes(kOtherTeacher);
    // Recipes from the contacted teacher of skills.
    offerRecipes(kSkillTeacher);
    // A marker the client reads after both.
    setGold(7);
    EXPECT_FALSE(CDlgTeachRecipes::IsCreated());
    EXPECT_GT(log.count("[CGame::OnA2CNPCTeachRecipesList]: " + cp936("非技能导师获得") +
                              "GMA2C_NPC_TeachRecipesList" + cp936("数据包！")), 0);
    // A count the record does not hold is refused however the NPC stands.
    contact(kRecipeTeacher, 3602);
    send("send game NPC_TEACH_RECIPES id_key=502 count=3 tail=\"" + hex(recipeOffers({{1, 201, 10}, {5, 201, 40}})) +
         "\"");
    send("send game NPC_TEACH_RECIPES id_key=502 count=65535 tail=\"" + hex(recipeOffers({{1, 201, 10}})) + "\"");
    setGold(8);
    EXPECT_FALSE(CDlgTeachRecipes::IsCreated());
    EXPECT_GT(log.count("3 entries do not fit a record of 28 bytes"), 0);
    EXPECT_GT(log.count("a count of -1 is refused"), 0);
}

TEST_P(Teaching, LearningTheSelectedRecipeMovesTheSelectionAsTheListMode) {
    contact(kRecipeTeacher, 3602);
    offerRecipes();
    ASSERT_TRUE(pollUntil([] { return CDlgTeachRecipes::IsShow(); }));
    CDlgTeachRecipes* teacher = CDlgTeachRecipes::GetInstance();
    // Show-all: the learned entry stays, grey, and the next row is chosen.
    clickOn(*teacher, teacher->getList(), -1, 1);
    send("send game PROFESSION_RECIPE profession=201 recipe=5");
    ASSERT_TRUE(pollUntil([&] { return store_->isRecipeLearned(201, 5); }));
    EXPECT_EQ(teacher->getList()->getCount(), 3);
    EXPECT_EQ(teacher->entries()[1].state, CDlgTeach::kHave);
    EXPECT_EQ(teacher->getSelected(), 2);
    EXPECT_EQ(rowColour(*teacher, 1), (Rgba{128, 128, 128, 255}));

    // "can" only: the learned entry leaves and the row in its place is
    // chosen. With 300 points recipe 2 is learnable too.
    send("send game PROFESSION_EXP_LIMIT profession=201 value=300");
    ASSERT_TRUE(pollUntil([&] { return store_->getExpLimit(201) == 300; }));
    contact(kRecipeTeacher, 3602);
    send("send game NPC_TEACH_RECIPES id_key=502 count=4 tail=\"" +
         hex(recipeOffers({{1, 201, 10}, {5, 201, 40}, {2, 201, 90}, {1, 210, 5}})) + "\"");
    ASSERT_TRUE(pollUntil([&] { return teacher->offers().size() == 4; }));
    clickOn(*teacher, teacher->getCanBox());
    ASSERT_EQ(rows(*teacher), (std::vector<std::string>{recipeName(2)}));
    clickOn(*teacher, teacher->getList(), -1, 0);
    send("send game PROFESSION_RECIPE profession=201 recipe=2");
    ASSERT_TRUE(pollUntil([&] { return store_->isRecipeLearned(201, 2); }));
    EXPECT_EQ(teacher->getList()->getCount(), 0);
    EXPECT_EQ(teacher->getSelected(), -1);
}

TEST_P(Teaching, ThePriceAgainstTheGoldAndTheRecipeRequestByTeachIndex) {
    contact(kRecipeTeacher, 3602);
    setGold(39);
    offerRecipes();
    ASSERT_TRUE(pollUntil([] { return CDlgTeachRecipes::IsShow(); }));
    CDlgTeachRecipes* teacher = CDlgTeachRecipes::GetInstance();
    clickOn(*teacher, teacher->getList(), -1, 1);
    clearShownTexts();
    clickOn(*teacher, teacher->getStudyButton());
    ASSERT_FALSE(shownTexts().empty());
    EXPECT_EQ(shownTexts().back(), g_StringRes.GetString("LUA_GOLD_NOT_ENOUGH"));
    // One more coin: the gold change rebuilds the list; study asks for
    // teach index 1 (the recipe's id is 5).
    setGold(40);
    EXPECT_EQ(teacher->getSelected(), -1);
    clickOn(*teacher, teacher->getList(), -1, 1);
    clickOn(*teacher, teacher->getStudyButton());
    EXPECT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{255, 0, 1, 0}));
    // Nothing selected: the hint, no request.
    teacher->refreshList(false);
    clearShownTexts();
    clickOn(*teacher, teacher->getStudyButton());
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{g_StringRes.GetString("STRING_TEACH_NPC_NOT_SELECT")}));
}

TEST_P(Teaching, TheNoteWritesAnUnmetPriceInTheDissatisfiedColour) {
    contact(kRecipeTeacher, 3602);
    setGold(39);
    offerRecipes();
    ASSERT_TRUE(pollUntil([] { return CDlgTeachRecipes::IsShow(); }));
    CDlgTeachRecipes* teacher = CDlgTeachRecipes::GetInstance();
    std::string written;
    const std::string unmet = g_StringRes.GetString("STRING_TEACH_NPC_COLOR_DISSATISFY");
    const std::string normal = g_StringRes.GetString("STRING_TEACH_NPC_COLOR_NORMAL");
    const std::string price = hint("STRING_TEACH_NPC_PRICE", 40);
    clickOn(*teacher, teacher->getList(), -1, 1);
    written = teacher->lastNote();
    EXPECT_NE(written.find(unmet + price + normal), std::string::npos) << written;
    setGold(40);
    clickOn(*teacher, teacher->getList(), -1, 1);
    written = teacher->lastNote();
    EXPECT_EQ(written.find(unmet + price), std::string::npos) << written;
    EXPECT_NE(written.find(price), std::string::npos) << written;
    // The profession is met (no colour change around it); the experience
    // line holds the recipe's 100 points.
    EXPECT_NE(written.find("   " + hint("STRING_TEACH_NPC_PROFESSION_TYPE", StringRes::getProfessionName(201)) + "\n"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("        " + hint("STRING_TEACH_NPC_PROFESSION_EXP", 100) + "\n"), std::string::npos)
        << written;
}

TEST_P(Teaching, SkillOffersSendTheTeachIndexAndTellWhyOthersCannotBeLearned) {
    contact(kSkillTeacher, 3601);
    setGold(100);
    CDlgSkill* skills = CDlgSkill::GetInstance();
    // Skill 1 at level 1 is learned; the offer: skill 1 level 1 (known),
    // skill 2 level 1 (learnable), skill 1 level 3 (needs level 2 first),
    // skill 77 (no such skill: skipped).
    std::vector<uint8_t> list = {216 & 0xFF, 216 >> 8, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0};
    uint32_t length = uint32_t(list.size());
    ASSERT_EQ(skills->onA2CSkillList(list.data(), length), 0);
    ScopedLogCapture log;
    send("send game NPC_TEACH_SKILLS id_key=501 count=4 tail=\"" +
         hex(skillOffers({{1, 1, 10}, {2, 1, 20}, {1, 3, 30}, {77, 1, 5}})) + "\"");
    ASSERT_TRUE(pollUntil([] { return CDlgTeachSkills::IsShow(); }));
    CDlgTeachSkills* teacher = CDlgTeachSkills::GetInstance();
    EXPECT_GT(log.count("[CDlgTeachSkills::compositor]: skillinfo(ID:77, level:1) not find!"), 0);
    ASSERT_EQ(teacher->getList()->getCount(), 3);
    EXPECT_EQ(teacher->entries()[0].state, CDlgTeach::kHave);
    EXPECT_EQ(teacher->entries()[1].state, CDlgTeach::kCanLearn);
    EXPECT_EQ(teacher->entries()[2].state, CDlgTeach::kCannotLearn);
    const SkillInfoClient& slash = skills->GetSkillBaseInfo(1, 3);
    EXPECT_EQ(teacher->getList()->getText(2),
              hint("STRING_TEACH_NPC_LIST_LEVEL", std::string(slash._sName).c_str(), 3));
    clickOn(*teacher, teacher->getList(), -1, 2);
    EXPECT_EQ(teacher->getLevelLabel()->getCaption(), hint("STRING_TEACH_NPC_LEVEL", 3));
    clearShownTexts();
    clickOn(*teacher, teacher->getStudyButton());
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{g_StringRes.GetString("SKILL_NEED_LEARN_LOW")}));
    clickOn(*teacher, teacher->getList(), -1, 1);
    clickOn(*teacher, teacher->getStudyButton());
    EXPECT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{253, 0, 1, 0}));
    // The skill learned: the shown list marks it known at once.
    const uint8_t learned[] = {376 & 0xFF, 376 >> 8, 1, 2, 0, 1};
    ASSERT_EQ(skills->onA2CSkillLearn(learned, sizeof learned), 0);
    EXPECT_EQ(teacher->entries()[1].state, CDlgTeach::kHave);
    EXPECT_EQ(teacher->getList()->getCount(), 3);
    // Hiding the dialog ends the talk with the teacher.
    teacher->Show(false, false);
    EXPECT_EQ(user()->getContactNPC(), rvMPID());
}

// The sample scenario teaching.scn: a skill and a recipe asked for by teach
// index, the recipe taught, and the monster book's messages.
TEST_P(Teaching, TheSampleScenarioTeachesByIndexAndRecordsMonsters) {
    testserver::Scenario scenario;
    loadScenario("teaching.scn", scenario);
    ASSERT_FALSE(HasFatalFailure());
    size_t step = 0;
    setGold(100);
    contact(kSkillTeacher, 3601);
    playScenarioTo(scenario, step, "skills");
    ASSERT_TRUE(pollUntil([] { return CDlgTeachSkills::IsShow(); }));
    CDlgTeachSkills* skills = CDlgTeachSkills::GetInstance();
    clickOn(*skills, skills->getList(), -1, 1);
    clickOn(*skills, skills->getStudyButton());
    contact(kRecipeTeacher, 3602);
    playScenarioTo(scenario, step, "recipes");
    ASSERT_TRUE(pollUntil([] { return CDlgTeachRecipes::IsShow(); }));
    CDlgTeachRecipes* recipes = CDlgTeachRecipes::GetInstance();
    clickOn(*recipes, recipes->getList(), -1, 1);
    clickOn(*recipes, recipes->getStudyButton());
    playScenarioTo(scenario, step, "learned");
    ASSERT_TRUE(pollUntil([&] { return store_->isRecipeLearned(201, 5); }));
    EXPECT_EQ(recipes->getSelected(), 2);
    playScenarioTo(scenario, step, "recorded");
    CDlgMobBook* book = CDlgMobBook::GetInstance();
    ASSERT_TRUE(pollUntil([&] { return book->hasMonster(5); }));
    EXPECT_TRUE(book->hasMonster(1));
    EXPECT_TRUE(book->hasMonster(2));
    EXPECT_FALSE(book->hasMonster(3));
    CDlgMobBook::Destroy();
}

INSTANTIATE_TEST_SUITE_P(Headless, Teaching, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
