// The skill page: the learned skills from the server's records, the pages
// of the skill room, the level buttons and forgetting a skill, against the
// protocol test server and the sample site's tables.
#include "SkillPageFixture.h"

#include "engine/gui/controls/CellGrid.h"
#include "kernel/LogCapture.h"
#include "tools/testserver/Scenario.h"
#include "game/app/MyView.h"
#include "game/world/Game.h"

namespace ferro::test {
namespace {

using testserver::Role;
using vexel::engine::GUIEVENT_DESTROYDATA;
using vexel::engine::GUIEVENT_MOUSECLICK;
using vexel::engine::kDlgHandled;

// Capacity is 12 plus the extra slots, and the page count is the capacity divided by 12, rounded
// up. With 13 extra slots that is 25: two full pages and a third holding one slot. A page past the
// last, or a negative one, has 0 slots.
TEST_P(SkillPage, CapacityAndPagesFollowTheVipEntry) {
    const struct {
        int32_t extra, capacity, pages;
        std::vector<int32_t> slots;  // pages 0..3
    } cases[] = {
        {0, 12, 1, {12, 0, 0, 0}},
        {2, 14, 2, {12, 2, 0, 0}},
        {12, 24, 2, {12, 12, 0, 0}},
        {13, 25, 3, {12, 12, 1, 0}},
    };
    for (const auto& c : cases) {
        setExtraSlots(c.extra);
        EXPECT_EQ(page_->getCapacity(), c.capacity) << c.extra;
        EXPECT_EQ(page_->getPageCount(), c.pages) << c.extra;
        for (int32_t p = 0; p < 4; ++p) EXPECT_EQ(page_->getSlotsOnPage(p), c.slots[size_t(p)]) << c.extra << " " << p;
        EXPECT_EQ(page_->getSlotsOnPage(-1), 0);
    }
}

// The scenario file drives both directions. Its leading Send steps are replayed as the server's
// records, and the step after them is the record the client must send once the forget question is
// answered.
TEST_P(SkillPage, TheServersListFillsThePageAndAForgottenSkillGoesOut) {
    connectGame();
    std::string scn;
    ASSERT_TRUE(platform::readWholeFile(std::string(FERRO_SCENARIOS) + "/skills.scn", &scn));
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(testserver::parseScenario(scn, "skills.scn", scenario, error)) << error;
    uint16_t ports[testserver::kRoleCount] = {};
    size_t step = 0;
    // The loop ends at the first step of another kind and leaves its index in step, which is why
    // step is declared outside. The check at the end of the test compares the client's record with
    // that step.
    for (; step < scenario.steps.size() && scenario.steps[step].kind == testserver::Step::Kind::Send; ++step) {
        const auto record = testserver::buildStepRecord(scenario.steps[step], ports);
        ASSERT_TRUE(server_->sendRecord(Role::Game, record.data(), uint32_t(record.size())));
    }
    page_->Show(true, false);
    // The records arrive over the connection, so the count is polled. It is 5 although only four
    // skills are shown: the one in slot 12 is counted too.
    ASSERT_TRUE(pollUntil([&] { return page_->getLearnedCount() == 5; })) << page_->getLearnedCount();

    // Slots 0..3 on page 0; slot 12 lies beyond the capacity of 12.
    const struct {
        uint16_t id;
        const char* name;
        const char* level;
        bool down, up;
    } rows[] = {
        {1, "斩击", "2/2", true, false},
        {2, "铁壁", "1/1", false, false},
        {3, "疾风", "2", false, false},  // the level cannot be chosen
        {60001, "同心", "1/1", false, false},
    };
    for (int32_t k = 0; k < 12; ++k) {
        ActionBarInfo entry;
        const bool filled = page_->getShownSkill(k, entry);
        EXPECT_EQ(filled, k < 4) << k;
        // Positions alternate between the two cells: even ones are in the left cell, odd ones in
        // the right, at row k / 2. Position 3 is thus item 1 of the right cell.
        vexel::engine::GUI_cell* cell = k % 2 == 0 ? page_->getLeftCell() : page_->getRightCell();
        EXPECT_EQ(cell->getItem(k / 2) != nullptr, k < 4) << k;
        if (k >= 4) {
            EXPECT_FALSE(shown(page_->getNameLabel(k))) << k;
            EXPECT_FALSE(shown(page_->getLevelLabel(k))) << k;
            continue;
        }
        EXPECT_EQ(entry._wSkillId, rows[k].id) << k;
        EXPECT_EQ(page_->getNameLabel(k)->getCaption(), cp936(rows[k].name)) << k;
        EXPECT_EQ(page_->getLevelLabel(k)->getCaption(), rows[k].level) << k;
        // Level down needs a chosen level above 1 and level up one below the learned level. So
        // "2/2" has only the down button and "1/1" has neither.
        EXPECT_EQ(shown(page_->getLevelDown(k)), rows[k].down) << k;
        EXPECT_EQ(shown(page_->getLevelUp(k)), rows[k].up) << k;
        // An item is locked exactly when its entry cannot be used now.
        EXPECT_EQ(cell->isLocked(k / 2), entry._nState != 0) << k;
    }
    EXPECT_EQ(page_->getPageLabel()->getCaption(), cp936("第1页"));
    EXPECT_FALSE(page_->getPrevButton()->isEnabled());
    EXPECT_FALSE(page_->getNextButton()->isEnabled());
    EXPECT_EQ(page_->enchantSkill(0), 4);
    EXPECT_EQ(page_->enchantRate(0), 150);

    // Skill 2 (the right cell's first item) dragged out onto nothing.
    EXPECT_EQ(event(GUIEVENT_DESTROYDATA, page_->getRightCell(), 0, 0), kDlgHandled);
    // The drag only raises the question. The size is asserted because the next line reads the
    // first text.
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0], text("DEL_SKILL_CONFIRM"));
    answerOldestBox();
    // A scenario made only of Send steps would leave step at the end of the list, and the next
    // line would index past it.
    ASSERT_LT(step, scenario.steps.size());
    expectStep(scenario.steps[step]);
    // The entry stays until the server sends a new list.
    EXPECT_EQ(page_->getSkill(1)->_wSkillId, 2);
}

// Only slot 0 is filled, which is the left cell's first item. The right cell's first item is
// position 1, which is empty: the event is still taken, but no question opens. The same event from
// a control that is not a cell is not handled and gives 0.
TEST_P(SkillPage, ADroppedItemOfAnEmptyPositionAsksNothing) {
    ASSERT_EQ(consume(skillList({{0, 1, 1}})), 0);
    EXPECT_EQ(event(GUIEVENT_DESTROYDATA, page_->getRightCell(), 0, 0), kDlgHandled);
    EXPECT_TRUE(boxTexts().empty());
    EXPECT_EQ(event(GUIEVENT_DESTROYDATA, page_->getPageLabel(), 0, 0), 0);
}

// A list record that claims more entries than it carries is refused whole, and a skill learned
// into an occupied slot replaces the entry there without raising the count.
TEST_P(SkillPage, AShortListIsRefusedAndLearningKeepsTheCountOfAnOccupiedSlot) {
    connectGame();
    sendBytes(Role::Game, skillList({{0, 1, 1}, {1, 2, 1}}));
    ASSERT_TRUE(pollUntil([&] { return page_->getLearnedCount() == 2; }));
    // A learned skill refreshes the player's attribute display, which
    // takes back the points the player was spending.
    CDlgEquip* equip = CDlgEquip::GetInstance();
    equip->getPlayerData()->wAddPoint = 3;
    // A failing ASSERT in this lambda leaves only the lambda, not the test, so the test would go
    // on after it.
    auto spendAPoint = [&] {
        equip->refreshPoints(false);
        equip->addPoint(0);
        ASSERT_EQ(equip->getPendingPoints(0), 1);
    };
    spendAPoint();
    {
        ScopedLogCapture log;
        // The last argument makes the record claim three entries while it carries two. At 8 bytes
        // an entry that needs 24 bytes and there are 16, the numbers in the expected log line.
        std::vector<uint8_t> shortList = skillList({{4, 5, 1}, {5, 3, 1}}, 3);
        sendBytes(Role::Game, shortList);
        sendBytes(Role::Game, skillLearn(1, 3, 2));  // slot 1 was skill 2
        // Both records use the same connection and arrive in order. Once slot 1 holds skill 3, the
        // short list has already been handled, so the checks below need no further wait.
        ASSERT_TRUE(pollUntil([&] { return page_->getSkill(1)->_wSkillId == 3; }));
        EXPECT_EQ(log.count("[CDlgSkill::onA2CSkillList] 3 skills need 24 bytes, the record holds 16"), 1);
    }
    EXPECT_EQ(page_->getLearnedCount(), 2);
    EXPECT_EQ(page_->getSkill(0)->_wSkillId, 1);  // the short list changed nothing
    // Slot 4 was in the short list's first, complete entry. It is still empty, so the size is
    // checked before entries are stored.
    EXPECT_EQ(page_->getSkill(4)->_wSkillId, 0);
    // The level of a learned skill becomes both the learned and the chosen level.
    EXPECT_EQ(page_->getSkill(1)->_cSkillMaxLvl, 2);
    EXPECT_EQ(page_->getSkill(1)->_cSkillLvl, 2);
    EXPECT_EQ(equip->getPendingPoints(0), 0) << "the display refreshed";
    // A new slot counts; an empty list empties the page.
    spendAPoint();
    // Slot 7 was empty, so the count goes from 2 to 3.
    EXPECT_EQ(consume(skillLearn(7, 5, 1)), 0);
    EXPECT_EQ(page_->getLearnedCount(), 3);
    EXPECT_EQ(equip->getPendingPoints(0), 0) << "the display refreshed";
    EXPECT_EQ(consume(skillList({})), 0);
    EXPECT_EQ(page_->getLearnedCount(), 0);
    EXPECT_EQ(page_->getSkill(0)->_wSkillId, 0);
    ActionBarInfo entry;
    EXPECT_FALSE(page_->getShownSkill(0, entry));
    // Each record starts with its number, low byte first: 376 gives the bytes 120 and 1. These two
    // are refused with -1, where an accepted record gives 0.
    EXPECT_EQ(consume({216 & 0xFF, 216 >> 8, 1}), -1);
    EXPECT_EQ(consume({376 & 0xFF, 376 >> 8, 1, 1, 0}), -1);
}

// With 14 slots, page 1 holds slots 12 and 13, one for each cell. Position k of a page is slot 12
// * page + k, so skill 2 in slot 12 is shown at position 0 and skill 5 at position 1.
TEST_P(SkillPage, PageOneOfFourteenSlotsShowsOneItemInEachCell) {
    setExtraSlots(2);
    ASSERT_EQ(consume(skillList({{0, 1, 1}, {12, 2, 1}, {13, 5, 1}})), 0);
    page_->Show(true, false);
    EXPECT_TRUE(page_->getNextButton()->isEnabled());
    // A page button's click returns 0, unlike a level button's, which returns kDlgHandled.
    EXPECT_EQ(event(GUIEVENT_MOUSECLICK, page_->getNextButton()), 0);
    EXPECT_EQ(page_->getCurrentPage(), 1);
    EXPECT_EQ(page_->getLeftCell()->getCount(), 1);
    EXPECT_EQ(page_->getRightCell()->getCount(), 1);
    EXPECT_NE(page_->getLeftCell()->getItem(0), nullptr);
    EXPECT_NE(page_->getRightCell()->getItem(0), nullptr);
    ActionBarInfo entry;
    ASSERT_TRUE(page_->getShownSkill(0, entry));
    EXPECT_EQ(entry._wSkillId, 2);
    ASSERT_TRUE(page_->getShownSkill(1, entry));
    EXPECT_EQ(entry._wSkillId, 5);
    // Position 2 would be slot 14, past the last slot of the page.
    EXPECT_FALSE(page_->getShownSkill(2, entry));
    EXPECT_FALSE(page_->getNextButton()->isEnabled());
    EXPECT_TRUE(page_->getPrevButton()->isEnabled());
    // The caption counts pages from 1, getCurrentPage from 0.
    EXPECT_EQ(page_->getPageLabel()->getCaption(), cp936("第2页"));
    // The next page does not go past the last; back to page 0 with six
    // items a cell.
    event(GUIEVENT_MOUSECLICK, page_->getNextButton());
    // The event was handed to the page although the button is disabled, so the page has to keep
    // the bound itself.
    EXPECT_EQ(page_->getCurrentPage(), 1);
    event(GUIEVENT_MOUSECLICK, page_->getPrevButton());
    EXPECT_EQ(page_->getCurrentPage(), 0);
    EXPECT_EQ(page_->getLeftCell()->getCount(), 6);
    EXPECT_EQ(page_->getRightCell()->getCount(), 6);
}

// The label reads chosen level / learned level. A new list starts with the learned level chosen,
// and the clicks then take it through 3/3, 2/3, 1/3 and back to 2/3.
TEST_P(SkillPage, LevelButtonsChooseTheLevelBetweenOneAndTheLearnedLevel) {
    ASSERT_EQ(consume(skillList({{0, 1, 3}})), 0);
    EXPECT_EQ(page_->getLevelLabel(0)->getCaption(), "3/3");
    EXPECT_TRUE(shown(page_->getLevelDown(0)));
    EXPECT_FALSE(shown(page_->getLevelUp(0)));
    EXPECT_EQ(event(GUIEVENT_MOUSECLICK, page_->getLevelDown(0)), kDlgHandled);
    EXPECT_EQ(page_->getLevelLabel(0)->getCaption(), "2/3");
    EXPECT_TRUE(shown(page_->getLevelDown(0)));
    EXPECT_TRUE(shown(page_->getLevelUp(0)));
    event(GUIEVENT_MOUSECLICK, page_->getLevelDown(0));
    EXPECT_EQ(page_->getLevelLabel(0)->getCaption(), "1/3");
    EXPECT_FALSE(shown(page_->getLevelDown(0)));
    // The buttons change only the chosen level. The learned level stays as the upper bound.
    EXPECT_EQ(page_->getSkill(0)->_cSkillLvl, 1);
    EXPECT_EQ(page_->getSkill(0)->_cSkillMaxLvl, 3);
    event(GUIEVENT_MOUSECLICK, page_->getLevelUp(0));
    EXPECT_EQ(page_->getLevelLabel(0)->getCaption(), "2/3");
    // A button of an empty position is taken and does nothing.
    EXPECT_EQ(event(GUIEVENT_MOUSECLICK, page_->getLevelUp(5)), kDlgHandled);
}

TEST_P(SkillPage, LearnedSkillQueriesAndTheWalkOverThem) {
    ASSERT_EQ(consume(skillList({{3, 1, 2}, {9, 5, 1}})), 0);
    // The second argument is the lowest level accepted: learned level 2 satisfies 2 but not 3. A
    // skill that was not learned fails even for level 0.
    EXPECT_TRUE(page_->hasSkill(1, 2));
    EXPECT_FALSE(page_->hasSkill(1, 3));
    EXPECT_FALSE(page_->hasSkill(4, 0));
    // The same level rule applies here, and -1 means no slot matched.
    EXPECT_EQ(page_->findSkillSlot(1, 0), 3);
    EXPECT_EQ(page_->findSkillSlot(1, 2), 3);
    EXPECT_EQ(page_->findSkillSlot(1, 3), -1);
    EXPECT_EQ(page_->findSkillSlot(2, 0), -1);
    // Slots run from 0 to 999. An empty slot gives an entry with id 0, while a number past the
    // range gives null, so callers must tell the two apart.
    EXPECT_EQ(page_->getSkill(999)->_wSkillId, 0);
    EXPECT_EQ(page_->getSkill(1000), nullptr);
    EXPECT_TRUE(page_->setEnchantSkill(9, 4, 70));
    EXPECT_EQ(page_->enchantRate(9), 70);
    EXPECT_TRUE(page_->clearEnchantSkill(9));
    EXPECT_EQ(page_->enchantSkill(9), 0);
    EXPECT_FALSE(page_->setEnchantSkill(1000, 4, 70));
    // The walk gives each entry's slot number, then null, then starts over.
    for (int pass = 0; pass < 2; ++pass) {
        const tarrow::SkillData_Ver0* first = CDlgSkill::traverseSkills(page_);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->_cPos, 3);
        EXPECT_EQ(first->_wSkillID, 1);
        EXPECT_EQ(first->_cLevel, 2);
        const tarrow::SkillData_Ver0* second = CDlgSkill::traverseSkills(page_);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->_cPos, 9);
        EXPECT_EQ(CDlgSkill::traverseSkills(page_), nullptr);
    }
    // The world's reset empties the page.
    theView().GetGame()->resetDialogs(true);
    EXPECT_EQ(page_->getLearnedCount(), 0);
    EXPECT_EQ(page_->findSkillSlot(1, 0), -1);
}

// TEST_P bodies run only for the values listed here. The single value makes each test run once.
INSTANTIATE_TEST_SUITE_P(Headless, SkillPage, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
