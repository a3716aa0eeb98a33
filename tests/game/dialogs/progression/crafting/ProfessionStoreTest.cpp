// The profession store through the protocol test server: the list and add
// messages, experience, limits, sub types and recipes, the rows and bars,
// opening the recipe book and forgetting a profession.
#include "CraftingFixture.h"
#include "game/app/MyView.h"
#include "game/dialogs/items/DlgDisenchant.h"
#include "game/world/Game.h"

namespace ferro::test {
namespace {

using testserver::Role;

// The list holds at most three types, and the cut comes before the sort. Of 210, 101, 204 and 201
// in message order the first three stay, so 201 is lost although it would sort second. Cutting
// after sorting would drop 210 instead.
TEST_P(CraftingServer, AListKeepsTheFirstThreeTypesSortedAndAnAddReplacesAHeldType) {
    sendList({profession(210, 5, 100), profession(101, 7, 300), profession(204, 0, 200), profession(201, 1, 100)}, 3);
    ASSERT_EQ(store_->getCount(), 3);
    EXPECT_EQ(store_->at(0).type, 101);
    EXPECT_EQ(store_->at(1).type, 204);
    EXPECT_EQ(store_->at(2).type, 210);
    EXPECT_FALSE(store_->hasProfession(201));
    EXPECT_EQ(store_->getShownRows(), 3);
    // Rows follow the list: name, "exp/limit" and the level of the formula.
    EXPECT_EQ(store_->getNameLabel(0)->getCaption(), StringRes::getProfessionName(101));
    EXPECT_EQ(store_->getBar(0)->getCaption(), "7/300");
    // The level comes from the limit, not from the experience: 300 / 100 gives 3, while the held
    // experience is just 7.
    EXPECT_EQ(store_->getLevelValue(0)->getCaption(), "3");
    EXPECT_EQ(store_->getBar(1)->getMax(), 200);

    // 204 is already held, so the add overwrites its 0/200 with 50/400 in place and the count
    // stays at three. The bytes travel through the server, hence the poll before anything is
    // compared.
    sendBytes(Role::Game, professionAdd(profession(204, 50, 400)));
    ASSERT_TRUE(pollUntil([&] { return store_->getExp(204) == 50; }));
    EXPECT_EQ(store_->getCount(), 3);
    EXPECT_EQ(store_->getExpLimit(204), 400u);
    EXPECT_EQ(shownTexts().back(), hint("STRING_PROFESSION_LEARN", StringRes::getProfessionName(204)));
    // A fourth type is dropped.
    EXPECT_EQ(consume(professionAdd(profession(201, 1, 100))), 0);
    // The record itself was well formed, so consume answers 0 for the dropped type; -1 is kept for
    // records that are too short.
    EXPECT_FALSE(store_->hasProfession(201));
}

// Each refused record must leave the list as it was. The one profession sent first is the witness,
// and the log count at the end ties every refusal to its own line.
TEST_P(CraftingServer, ShortListAndAddRecordsAreRefusedAndChangeNothing) {
    sendList({profession(101, 1, 100)}, 1);
    ScopedLogCapture log;
    // The count says two but a single record follows, so the whole message is refused and 204 is
    // not taken over.
    std::vector<uint8_t> claimsTwo = professionList({profession(204, 0, 100)}, 2);
    EXPECT_EQ(consume(claimsTwo), -1);
    // The id goes low byte first: 382 is 0x017E, sent as 0x7E 0x01. One more byte is all that
    // follows it.
    EXPECT_EQ(consume({uint8_t(382 & 0xFF), uint8_t(382 >> 8), 1}), -1);
    std::vector<uint8_t> add = professionAdd(profession(204, 0, 100));
    add.pop_back();
    EXPECT_EQ(consume(add), -1);
    // Message 406 needs a two-byte type, as in the forgetting case below (204, 0). Here its high
    // byte is absent, so 101 must stay in the list.
    EXPECT_EQ(consume({uint8_t(406 & 0xFF), uint8_t(406 >> 8), 101}), -1);
    EXPECT_EQ(log.count("shorter than"), 4);
    ASSERT_EQ(store_->getCount(), 1);
    EXPECT_EQ(store_->at(0).type, 101);
}

TEST_P(CraftingServer, ExperienceHintsFollowTheLevelOfTheLimit) {
    sendList({profession(101, 0, 300), profession(204, 100, 600), profession(210, 50, 1000)}, 3);
    // Sends one experience value and waits until the store holds it. The value must differ from
    // the current one, or the poll succeeds before the message has arrived and the hints are
    // compared too early.
    const auto settle = [&](uint16_t type, uint32_t exp) {
        sendValue("PROFESSION_EXP", type, exp);
        ASSERT_TRUE(pollUntil([&] { return store_->getExp(type) == exp; }));
    };
    const std::string mine = StringRes::getProfessionName(101);
    const std::string armour = StringRes::getProfessionName(204);
    const std::string cooking = StringRes::getProfessionName(210);
    clearShownTexts();
    // Level 3 from 0: the scripts' hint and the limit, no gain line.
    settle(101, 300);
    // Reading crafted() also empties it: the next comparison expects "limit 6" alone although
    // nothing clears it in between. shownTexts() keeps its lines until clearShownTexts().
    EXPECT_EQ(crafted(), (std::vector<std::string>{"limit 3"}));
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{hint("STRING_PROFESSION_LIMIT")}));
    EXPECT_EQ(store_->getBar(0)->getCaption(), "300/300");
    clearShownTexts();
    // Level 6: the gain, then the limit.
    settle(204, 600);
    EXPECT_EQ(crafted(), (std::vector<std::string>{"limit 6"}));
    // The hint carries the difference, not the new total: 600 - 100 = 500.
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{hint("STRING_PROFESSION_ADDEXP", armour, 500),
                                                      hint("STRING_PROFESSION_LIMIT")}));
    clearShownTexts();
    // Level 10 reaching its limit: neither hint; a loss is shown as such.
    settle(210, 1000);
    settle(210, 940);
    EXPECT_TRUE(crafted().empty());
    // 1000 - 50 = 950 and 940 - 1000 = -60. The difference has to be signed, although the
    // experience itself is held unsigned.
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{hint("STRING_PROFESSION_ADDEXP", cooking, 950),
                                                      hint("STRING_PROFESSION_ADDEXP", cooking, -60)}));
    // An absent type changes nothing.
    ScopedLogCapture log;
    // Both setters log a miss under the same setExpLimit tag, so the two calls add up to the count
    // of two below.
    EXPECT_FALSE(store_->setExp(201, 5));
    EXPECT_FALSE(store_->setSubType(201, 5));
    EXPECT_EQ(log.count("[Profession::setExpLimit]: ID=201"), 2);
    (void)mine;
}

TEST_P(CraftingServer, ALimitPutsTheNameIntoTheCaptionUntilTheNextExperience) {
    sendList({profession(204, 120, 300)}, 1);
    clearShownTexts();
    sendValue("PROFESSION_EXP_LIMIT", 204, 500);
    ASSERT_TRUE(pollUntil([&] { return store_->getExpLimit(204) == 500; }));
    const std::string armour = StringRes::getProfessionName(204);
    EXPECT_EQ(store_->getBar(0)->getCaption(), armour + ":120/500");
    EXPECT_EQ(store_->getBar(0)->getMax(), 500);
    // The hint names the new level, not the limit: 500 / 100 = 5.
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{hint("STRING_PROFESSION_ADDEXPLIMIT", armour, 5)}));
    // An experience message writes the caption anew as "exp/limit", which removes the name that
    // the limit message put in front.
    sendValue("PROFESSION_EXP", 204, 130);
    ASSERT_TRUE(pollUntil([&] { return store_->getExp(204) == 130; }));
    EXPECT_EQ(store_->getBar(0)->getCaption(), "130/500");
    sendValue("PROFESSION_SUBTYPE", 204, 7);
    uint32_t sub = 0;
    ASSERT_TRUE(pollUntil([&] { return store_->getSubType(204, &sub) && sub == 7; }));
    // A null target is answered with false even though 204 is held; the line after it gets the
    // same answer for a type that is not held.
    EXPECT_FALSE(store_->getSubType(204, nullptr));
    EXPECT_FALSE(store_->getSubType(101, &sub));
}

// Recipe ids run from 1 to 360, thirty to a word, filled from the top bit down. The ids sent are
// the edges of that range: first and last of word 0, first of word 1, the last valid id and the
// one after it.
TEST_P(CraftingServer, RecipesLearnedThroughTheServerSetTheirBitsAndIdsPast360AreIgnored) {
    sendList({profession(204, 0, 100)}, 1);
    ScopedLogCapture log;
    for (uint32_t recipe : {1u, 30u, 31u, 360u, 361u})
        send("send game PROFESSION_RECIPE profession=204 recipe=" + std::to_string(recipe));
    // Recipe 361 changes nothing that could be polled for. Messages are handled in order, so once
    // this experience shows, the recipes before it have been dealt with.
    sendValue("PROFESSION_EXP", 204, 9);  // a marker after the recipes
    ASSERT_TRUE(pollUntil([&] { return store_->getExp(204) == 9; }));
    const tarrow::Profession* p = store_->getProfession(204);
    ASSERT_NE(p, nullptr);
    // Recipe 1 sets bit 31 (0x80000000) and recipe 30 sets bit 2 (0x00000004). Recipe 31 starts
    // again at bit 31 of word 1, and 360 is bit 2 of word 11.
    EXPECT_EQ(p->dwRecipe[0].get(), 0x80000004u);
    EXPECT_EQ(p->dwRecipe[1].get(), 0x80000000u);
    EXPECT_EQ(p->dwRecipe[11].get(), 0x00000004u);
    for (int w = 2; w < 11; ++w) EXPECT_EQ(p->dwRecipe[w].get(), 0u) << w;
    EXPECT_TRUE(store_->isRecipeLearned(204, 30));
    EXPECT_FALSE(store_->isRecipeLearned(204, 361));
    EXPECT_FALSE(store_->isRecipeLearned(201, 1));
    EXPECT_EQ(log.count("recipe 361 of profession 204 is outside"), 1);
    // Recipe 1 of 204 is in the sample table: its hint; 30 is not: logged.
    EXPECT_EQ(log.count("wProfessionType=204 wRecipeID=30"), 1);
    EXPECT_FALSE(store_->addRecipe(201, 1));  // no such profession: silent
}

TEST_P(CraftingServer, QueriesAnswerForHeldTypesOnly) {
    sendList({profession(104, 250, 400), profession(207, 80, 200)}, 2);
    EXPECT_TRUE(store_->isExpEnough(104, 250));
    // The bound is inclusive: 250 is enough for 250 but not for 251. A type that is not held fails
    // even when 0 is asked for.
    EXPECT_FALSE(store_->isExpEnough(104, 251));
    EXPECT_FALSE(store_->isExpEnough(106, 0));
    EXPECT_EQ(store_->getProfessionLevel(104), 4);
    EXPECT_EQ(store_->getProfessionLevel(207), 2);
    EXPECT_EQ(store_->getProfessionLevel(201), 0);
    // The item conditions' test reads the limit, not the experience.
    EXPECT_TRUE(store_->hasExpLimit(104, 400));
    EXPECT_FALSE(store_->hasExpLimit(104, 401));
    // Cut to 16 bits this value would be 104, which is held, and a limit of 0 would then pass. The
    // range has to be checked before the type is narrowed.
    EXPECT_FALSE(store_->hasExpLimit(0x10000 + 104, 0)) << "a type past 16 bits is none";
    // listTypes writes one entry for each held type and returns how many, so the array must have
    // room for kMaxProfessions.
    int32_t list[CDlgProfession::kMaxProfessions] = {};
    ASSERT_EQ(store_->listTypes(list), 2);
    EXPECT_EQ(list[0], 104);
    EXPECT_EQ(list[1], 207);
    ScopedLogCapture log;
    for (int32_t sub : {1, 2}) EXPECT_FALSE(store_->isMaSkillExist(207, sub));
    EXPECT_EQ(log.count("[CDlgProfession::isMaSkillExist]"), 2);
}

TEST_P(CraftingServer, BarsOpenTheBookOfAMakingProfessionAndForgettingAsksFirst) {
    sendList({profession(101, 1, 100), profession(204, 10, 100, {1})}, 2);
    store_->Show(true);
    ASSERT_TRUE(CDlgProfession::IsShow());
    // A pressed bar: its colour, the description, the open button for a
    // making type only.
    clickOn(*store_, store_->getBar(0), vexel::engine::GUIEVENT_MOUSELEFTDOWN);
    EXPECT_EQ(store_->getSelectedRow(), 0);
    EXPECT_FALSE(store_->getOpenButton()->isEnabled());
    // A click on the disabled button must not reach its handler, so the book stays closed.
    clickOn(*store_, store_->getOpenButton());
    EXPECT_FALSE(CDlgRecipe::IsShow());
    clickOn(*store_, store_->getBar(1), vexel::engine::GUIEVENT_MOUSELEFTDOWN);
    int32_t r, g, b, a;
    store_->getBar(1)->getColor(r, g, b, a);
    EXPECT_EQ((std::vector<int32_t>{r, g, b, a}), (std::vector<int32_t>{0, 54, 255, 255}));
    store_->getBar(0)->getColor(r, g, b, a);
    EXPECT_EQ((std::vector<int32_t>{r, g, b, a}), (std::vector<int32_t>{122, 20, 0, 255}));
    EXPECT_TRUE(store_->getOpenButton()->isEnabled());
    clickOn(*store_, store_->getOpenButton());
    EXPECT_TRUE(CDlgRecipe::IsShow());
    EXPECT_EQ(CDlgRecipe::GetInstance()->getProfessionType(), 204);
    // The open button is a toggle: a second click while the book is shown closes it.
    clickOn(*store_, store_->getOpenButton());
    EXPECT_FALSE(CDlgRecipe::IsShow());

    // Forgetting: the box first; its OK tells the scripts, hides the
    // makers and sends 405; the list waits for the server.
    CDlgManufacture::GetInstance()->show(1, 204);
    ASSERT_TRUE(CDlgManufacture::IsShow());
    CDlgDisenchant::GetInstance()->Show(true, false);
    ASSERT_TRUE(CDlgDisenchant::IsShow());
    clickOn(*store_, store_->getForgetButton(1));
    ASSERT_EQ(boxTexts().size(), 1u);
    // The box holds UTF-16 while hint() gives code page 936 bytes, so the text is converted back
    // before the two are compared.
    EXPECT_EQ(platform::fromUtf16(boxTexts()[0], platform::CodePage::Cp936).value_or(""),
              hint("STRING_PROFESSION_FORGET", StringRes::getProfessionName(204)));
    answerOldestBox();
    EXPECT_EQ(crafted(), (std::vector<std::string>{"forget 204"}));
    EXPECT_FALSE(CDlgManufacture::IsShow());
    EXPECT_FALSE(CDlgDisenchant::IsShow());
    // 0x95 0x01 is 405 with the low byte first, followed by the type as 16 bits.
    EXPECT_EQ(nextRecord(Role::Game), (std::vector<uint8_t>{0x95, 0x01, 204, 0}));
    // Sending the request removes nothing locally. The profession goes when message 406 comes
    // back, so a request the server does not confirm leaves the list intact.
    EXPECT_TRUE(store_->hasProfession(204));
    sendBytes(Role::Game, {uint8_t(406 & 0xFF), uint8_t(406 >> 8), 204, 0});
    ASSERT_TRUE(pollUntil([&] { return !store_->hasProfession(204); }));
    EXPECT_EQ(store_->getShownRows(), 1);
}

TEST_P(CraftingServer, ThePageRefusesToOpenWithoutProfessionsAndTheResetEmptiesIt) {
    store_->Show(true);
    EXPECT_FALSE(CDlgProfession::IsShow());
    sendList({profession(101, 1, 100)}, 1);
    store_->Show(true);
    EXPECT_TRUE(CDlgProfession::IsShow());
    theView().GetGame()->resetDialogs(true);
    EXPECT_EQ(store_->getCount(), 0);
    EXPECT_EQ(store_->getShownRows(), 0);
    // Hiding has to work with an empty store, although showing is refused then.
    store_->Show(false);
    EXPECT_FALSE(CDlgProfession::IsShow());
}

// A TEST_P case runs only through an instantiation; the single value makes each case above run
// once.
INSTANTIATE_TEST_SUITE_P(Headless, CraftingServer, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
