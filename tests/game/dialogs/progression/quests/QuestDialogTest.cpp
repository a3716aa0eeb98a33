// The quest dialog: request 412 built from the inventory and the pet list,
// the reward choice, its layout and texts; and the quest log window: rows
// in both modes, the description text and the reward layout.
#include "QuestFixture.h"

#include "engine/gui/popups/MsgBox.h"
#include "game/support/PlayerLists.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

using QuestDialogs = QuestScreen;

// Task 50 step 1 needs what the case writes into its condition list; step
// 2 gives the rewards.
void defineTask(lua_State* L, const std::string& needs) {
    ASSERT_EQ(runLuaChunk(L, R"(
Task.tasks[50] = { _nID = 50, _sName = "Errand", _bPrizeShow_Accept = true, _bPrizeShow_Browse = true,
    _bPrizeShow_Complete = true, _nCompleteCon = 1, _nCompleteExe = 2,
    widgets = {
        [1] = { _sDesc = "Fetch.", _nTimeType = 0, _tDBList = { )" + needs + R"( } },
        [2] = { _sDesc = "Done.", _nTimeType = 0, _tGetSelectItem = { _tArg = { 10, 1, 11, 3 } },
                _tGetPrizeItem = { _tArg = { 100, 2 } }, _tGetPrizePet = { _tArg = { 20, 1 } } },
    } }
local t = Task.tasks[50]
function t.getCompleteConWidget(self) return self.widgets[self._nCompleteCon] end
function t.getCompleteExeWidget(self) return self.widgets[self._nCompleteExe] end
function t.findWidgetByID(self, id) return self.widgets[id] end)"),
              "");
}

std::vector<uint8_t> request(uint8_t kind, uint16_t task, uint16_t widget, uint8_t chosen, uint8_t pet,
                             std::vector<uint8_t> slots) {
    std::vector<uint8_t> out = {412 & 0xFF, 412 >> 8, kind, uint8_t(task), uint8_t(task >> 8), uint8_t(widget),
                                uint8_t(widget >> 8), chosen, pet, uint8_t(slots.size())};
    out.insert(out.end(), slots.begin(), slots.end());
    return out;
}

TEST_P(QuestDialogs, RequestSlotsFromTheInventoryAndThePetList) {
    CDlgQuest* dialog = CDlgQuest::GetInstance();
    const struct {
        const char* name;
        const char* needs;
        std::vector<std::pair<int32_t, std::pair<uint32_t, uint16_t>>> items;  // slot, (id, count)
        int32_t freePet;
        bool sent;
        std::vector<uint8_t> slots;
        uint8_t pet;
        const char* logged;
        bool fights = false;  // the cub in slot 6 is the battle pet
    } cases[] = {
        {"stacks 3 + 4 of 5", "{ _nType = 1, _nID = 100, _nNeed = 5, _bShow = true }", {{2, {100, 3}}, {7, {100, 4}}}, -1, true,
         {2, 7}, 0, nullptr},
        {"five single swords", "{ _nType = 1, _nID = 501, _nNeed = 5, _bShow = true }",
         {{0, {501, 1}}, {3, {501, 1}}, {4, {501, 1}}, {9, {501, 1}}, {12, {501, 1}}, {15, {501, 1}}}, -1, true,
         {0, 3, 4, 9, 12}, 0, nullptr},
        // Summed in int: 200 + 100 reach 250 after two slots (an 8-bit sum
        // would wrap to 44 and hand in the third).
        {"no wrap", "{ _nType = 1, _nID = 100, _nNeed = 250, _bShow = true }",
         {{0, {100, 200}}, {1, {100, 100}}, {2, {100, 100}}}, -1, true, {0, 1}, 0, nullptr},
        {"too few", "{ _nType = 1, _nID = 100, _nNeed = 5, _bShow = true }", {{2, {100, 3}}}, -1, false, {}, 0,
         "[CDlgQuest::sendExecuteTaskMsg()]: need Item(ID:100, Num:5) not enough! only have 3!"},
        {"need 0", "{ _nType = 1, _nID = 100, _nNeed = 0, _bShow = true }", {{2, {100, 3}}}, -1, false, {}, 0,
         "[CDlgQuest::sendExecuteTaskMsg()]: Item(100) need num(0) < 1!"},
        {"a free pet", "{ _nType = 2, _nID = 20, _nNeed = 1, _bShow = true }", {}, 6, true, {}, 6, nullptr},
        // The only pet of that id is the battle pet: findFreePet has none.
        {"the battle pet only", "{ _nType = 2, _nID = 20, _nNeed = 1, _bShow = true }", {}, -1, false, {}, 0,
         "[CDlgQuest::sendExecuteTaskMsg()]: need Pet(20) not find!", true},
        {"monster kills add nothing", "{ _nType = 3, _nID = 20, _nNeed = 4, _bShow = true }", {}, -1, true, {}, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defineTask(L, c.needs);
        clearInventory();
        for (const auto& [slot, item] : c.items) setItem(slot, item.first, item.second);
        // A cub (pet id 20) in the pet list's slot 6 when the case has one.
        givePets(c.freePet >= 0 || c.fights ? std::vector<tarrow::PetData>{petRecordOf(6, 20)}
                                            : std::vector<tarrow::PetData>{});
        if (c.fights) setBattlePet(6);
        ScopedLogCapture log;
        const bool sent = dialog->sendExecuteTaskMsg(6, 50, 1, 2, -1);
        EXPECT_EQ(sent, c.sent);
        std::vector<uint8_t> built;
        EXPECT_EQ(dialog->buildExecuteRequest(built), c.sent);
        if (c.sent) {
            EXPECT_EQ(built, request(6, 50, 2, 255, c.pet, c.slots));
        }
        if (c.logged != nullptr) {
            EXPECT_EQ(log.count(c.logged), 2) << "once per build";
        }
    }
}

TEST_P(QuestDialogs, ShowingAStepFillsTextRewardsAndButtons) {
    defineTask(L, "{ _nType = 1, _nID = 100, _nNeed = 5, _bShow = true }, { _nType = 3, _nID = 20, _nNeed = 2, _bShow = false }");
    setItem(2, 100, 3);
    CDlgQuest* dialog = CDlgQuest::GetInstance();
    ASSERT_TRUE(dialog->show(6, 50, 1, 2, 1));
    ASSERT_TRUE(CDlgQuest::IsShow());
    // Kind 6: the have-count against the need, in the not-done colour;
    // the hidden condition gives no line.
    EXPECT_EQ(dialog->descText(), std::string("\\c7BC0DC") + g_StringRes.GetString("STRING_QUEST_NEEDINFO_TITLE") +
                                      "\\ce4a373  " + g_StringRes.GetString("STRING_TYPE_ITEM") + "Herb 3/5\n" +
                                      "\\c7dc0dc\nFetch.\n");
    // Three groups: the frame keeps its base height.
    EXPECT_EQ(dialog->shownGroups(), 3);
    auto* frame = dialog->control("quest.window.desc");
    EXPECT_EQ(frame->getRect().h, dialog->baseDescHeight());
    const int32_t top = frame->getRect().y + frame->getRect().h;
    EXPECT_EQ(dialog->control("quest.editlog.selecttitle")->getRect().y, top + 10);
    EXPECT_EQ(dialog->control("quest.cell.select")->getRect().y, top + 5);
    EXPECT_EQ(dialog->control("quest.cell.get")->getRect().y, top + 44 + 5);
    EXPECT_EQ(dialog->control("quest.cell.pet")->getRect().y, top + 88 + 5);
    // The OK-disabled flag holds for kind 6.
    EXPECT_FALSE(dialog->control("quest.button.ok")->isEnabled());
    EXPECT_EQ(dialog->control("quest.button.ok")->getCaption(), g_StringRes.GetString("STRING_QUEST_COMPLETE_OK"));
    // Kind 5 offers: the need alone, OK enabled whatever the flag.
    ASSERT_TRUE(dialog->show(5, 50, 1, 2, 1));
    EXPECT_NE(dialog->descText().find("\\ce4a373  " + std::string(g_StringRes.GetString("STRING_TYPE_ITEM")) +
                                      "Herb 5\n"),
              std::string::npos);
    EXPECT_TRUE(dialog->control("quest.button.ok")->isEnabled());
    EXPECT_EQ(dialog->control("quest.button.ok")->getCaption(), g_StringRes.GetString("STRING_QUEST_GET_OK"));
    // Kind 6 with the need met: the done colour.
    setItem(7, 100, 4);
    ASSERT_TRUE(dialog->show(6, 50, 1, 2, 0));
    EXPECT_NE(dialog->descText().find("\\cfff580  "), std::string::npos);
    // Unknown steps show nothing.
    ScopedLogCapture log;
    EXPECT_FALSE(dialog->show(6, 50, 9, 2, 0));
    EXPECT_EQ(log.count("[CDlgQuest::show]: widget(taskid:50, widgetid:9) not find!"), 1);
}

TEST_P(QuestDialogs, AChoiceIsNeededForKindSix) {
    defineTask(L, "{ _nType = 1, _nID = 100, _nNeed = 1, _bShow = true }");
    setItem(4, 100, 1);
    CDlgQuest* dialog = CDlgQuest::GetInstance();
    ASSERT_TRUE(dialog->show(6, 50, 1, 2, 0));
    auto click = [&](vexel::engine::Widget* sender) {
        vexel::engine::GuiQueuedEvent e;
        e.Type = 3;
        e.sender = sender;
        return dialog->ProcessMsg(e);
    };
    clearShownTexts();
    EXPECT_EQ(click(dialog->control("quest.button.ok")), vexel::engine::kDlgHandled);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{g_StringRes.GetString("STRING_QUEST_NEED_SELECT")}));
    EXPECT_TRUE(dialog->control("quest.button.ok")->isEnabled()) << "nothing was sent";
    auto* choose = static_cast<vexel::engine::GUI_cell*>(dialog->control("quest.cell.select"));
    ASSERT_NE(choose->getItem(1), nullptr);
    click(choose->getItem(1));
    EXPECT_EQ(dialog->chosen(), 1);
    std::vector<uint8_t> built;
    ASSERT_TRUE(dialog->buildExecuteRequest(built));
    EXPECT_EQ(built, request(6, 50, 2, 1, 0, {4}));
}

TEST_P(QuestDialogs, LogRowsInBothModesAndTheirDescription) {
    setClock(1000);
    runLuaChunk(L, "Task.completeIds[2] = true");
    // Task 1: story, deadline 600 passed; task 2: side task, complete;
    // task 4: story (the elder's errand) running. Completed: 1 and 5 (story)
    // and 800 (not story).
    ASSERT_EQ(consume(taskList({task(1, 1, 600), task(2), task(4, 0, 0, {{3, 20, 1, 3}, {1, 10, 0, 2}})})), 0);
    for (uint16_t id : {3u, 5u, 800u}) quests()->addCompleteTask(id);
    CQuestManage* q = quests();
    q->Show(true);
    ASSERT_EQ(q->listMode(), 0);
    using Row = std::pair<uint16_t, uint8_t>;
    auto rows = [q] {
        std::vector<Row> out;
        for (const auto& r : q->rows()) out.emplace_back(uint16_t(r.value), uint8_t(r.state));
        return out;
    };
    EXPECT_EQ(rows(), (std::vector<Row>{{0, 2}, {1, 1}, {2, 0}}));
    auto* list = static_cast<vexel::engine::GUI_listbox*>(q->control("questmanage.listbox.quest"));
    ASSERT_EQ(list->getCount(), 3);
    EXPECT_EQ(std::string(list->getText(1)),
              std::string("Six Errands") + g_StringRes.GetString("STRING_QUEST_MANAGE_COMPLETE"));
    EXPECT_EQ(q->control("questmange.statictext.count")->getCaption(), "3 / 20");
    // Mode 1: the current story tasks, then completed story tasks from the
    // highest id down.
    q->setListMode(1, false);
    EXPECT_EQ(rows(), (std::vector<Row>{{0, 2}, {1, 1}, {2, 0}, {5, 3}, {3, 3}})) << "800 is no story task";
    // The elder's errand: its description with the colours.
    q->selectListItem(2, true);
    EXPECT_EQ(q->getSelectedTaskID(), 4);
    EXPECT_EQ(q->docText(), std::string("\\c7BC0DCThe Elder's Errand\n") + "\\ce4a373  " +
                                g_StringRes.GetString("STRING_TYPE_MONSTER") + " 1/3\n" + "\\ce4a373  " +
                                g_StringRes.GetString("STRING_TYPE_ITEM") + "Reed 0/2\n" + "\\ce4a373  " +
                                g_StringRes.GetString("STRING_TYPE_PET") + " 0/1\n" + "\\c7BC0DC\nThe elder needs help.\n\n");
    // Two groups (two items to choose, one given): frame base + 45.
    auto* frame = q->control("questmanage.window.doc");
    EXPECT_EQ(q->shownGroups(), 2);
    EXPECT_EQ(frame->getRect().h, q->baseDocHeight() + 45);
    const int32_t top = frame->getRect().y + frame->getRect().h + 2;
    EXPECT_EQ(q->control("questmanage.statictext.choose")->getRect().y, top);
    EXPECT_EQ(q->control("questmanage.editlog.choosetitle")->getRect().y, top + 8);
    EXPECT_EQ(q->control("questmanage.cell.choose")->getRect().y, top + 3);
    EXPECT_EQ(q->control("questmanage.cell.get")->getRect().y, top + 45 + 3);
    EXPECT_FALSE(q->control("questmanage.cell.pet")->isShown());
    // The deadline task: time out at the top, its line marked failed.
    q->selectListItem(0, true);
    EXPECT_EQ(q->docText().rfind(g_StringRes.GetString("STRING_QUEST_TIME_OUT"), 0), 0u) << q->docText();
    // A completed row: counted lines as done; abandoning it is refused.
    ScopedLogCapture log;
    EXPECT_FALSE(q->SentDelMsg(3));
    EXPECT_EQ(log.count("[CQuestManage::SentDelMsg]: this quest already complete!cannot delete!"), 1);
    EXPECT_FALSE(q->SentDelMsg(9));
    EXPECT_EQ(log.count("[CQuestManage::SentDelMsg]: nIndex(9) out List!"), 1);
    // No row selected: no groups, the frame at base + 135.
    q->selectListItem(-1, true);
    EXPECT_EQ(q->docText(), "");
    EXPECT_EQ(frame->getRect().h, q->baseDocHeight() + 135);
}

INSTANTIATE_TEST_SUITE_P(Headless, QuestDialogs, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
