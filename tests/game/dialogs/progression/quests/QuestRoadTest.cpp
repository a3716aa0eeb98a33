// The quest road through the protocol test server: the sample scenario
// played step by step while the client contacts the elder, takes and
// completes his errand and abandons another task; and the NPC dialog's
// link values and built-in menus at NPCs of the world.
#include "QuestRoadFixture.h"

#include "game/data/MissionText.h"
#include "game/dialogs/items/DlgCompositeBox.h"
#include "game/dialogs/items/DlgGemRemove.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/support/PlayerLists.h"
#include "game/dialogs/progression/quests/QuestText.h"
#include "kernel/LogCapture.h"
#include "tools/testserver/Scenario.h"

namespace ferro::test {
namespace {

TEST_P(QuestRoad, TheEldersErrandFromContactToAbandon) {
    std::string text;
    ASSERT_TRUE(platform::readWholeFile(std::string(FERRO_SCENARIOS) + "/quests.scn", &text));
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(testserver::parseScenario(text, "quests.scn", scenario, error)) << error;
    size_t step = 0;
    auto sendUpTo = [&](size_t last) {
        for (; step < last; ++step) {
            ASSERT_EQ(scenario.steps[step].kind, testserver::Step::Kind::Send) << step;
            uint16_t ports[testserver::kRoleCount] = {};
            const auto record = testserver::buildStepRecord(scenario.steps[step], ports);
            ASSERT_TRUE(server_->sendRecord(testserver::Role::Game, record.data(), uint32_t(record.size())));
        }
    };
    auto expectNext = [&] {
        ASSERT_LT(step, scenario.steps.size());
        ASSERT_EQ(scenario.steps[step].kind, testserver::Step::Kind::Expect) << step;
        expectStep(scenario.steps[step++]);
    };
    CQuestManage* quests = CQuestManage::GetInstance();
    // The task list, the completed set and the elder.
    catalogue(3002, 0, "elder");
    world().GetNPCInfo(3002)->nContactDistance = 5;
    sendUpTo(3);
    ASSERT_TRUE(pollUntil([&] { return world().FindNPC(rvMPID(32, 0)) != nullptr && quests->findTask(2) == 0; }));
    EXPECT_TRUE(quests->isTaskCompleted(1));
    // Contact: the NPC dialog opens with the elder's greeting (the scripts
    // have none, so the table's).
    world().NPCContact(world().FindNPC(rvMPID(32, 0)));
    expectNext();
    ASSERT_TRUE(CDlgNPC::IsShow());
    EXPECT_EQ(worldUser()->getContactNPC(), rvMPID(32, 0));
    // The task link of task 4 step 1 goes to the scripts, which open the
    // quest dialog offering it.
    scriptCalls();
    CDlgNPC::GetInstance()->onLinkValue(std::to_string(transformHypertextID(4, 1)).c_str());
    EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"widget 4 1 0 0"}));
    CDlgQuest* dialog = CDlgQuest::GetInstance();
    dialog->show(5, 4, 1, 1, 0);
    ASSERT_TRUE(CDlgQuest::IsShow());
    EXPECT_FALSE(CDlgNPC::IsShow()) << "the quest dialog hides the NPC dialog";
    EXPECT_EQ(click(*dialog, dialog->control("quest.button.ok")), vexel::engine::kDlgHandled);
    expectNext();
    EXPECT_FALSE(dialog->control("quest.button.ok")->isEnabled());
    // Accepted: the task arrives, the step's result runs the scripts' step
    // and, with no dialog left, the contact ends.
    sendUpTo(step + 2);
    ASSERT_TRUE(pollUntil([&] { return !CDlgQuest::IsShow(); }));
    EXPECT_EQ(quests->findTask(4), 1);
    ASSERT_TRUE(pollUntil([&] { return worldUser()->getContactNPC() == rvMPID(); }));
    ASSERT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{250, 0, 32, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"widget 4 1 1 0"}));
    // The conditions met: three kills (server), two reeds in slot 5, a cub
    // in pet slot 2.
    sendUpTo(step + 1);
    ASSERT_TRUE(pollUntil([&] { return quests->getMonsterKillCount(4, 20) == 3; }));
    setItem(5, 10, 2);
    givePets({petRecordOf(2, 20)});
    dialog->show(6, 4, 2, 3, 0);
    ASSERT_TRUE(CDlgQuest::IsShow());
    EXPECT_TRUE(dialog->groupShown(0)) << "two rewards to choose";
    // OK without a choice asks for one and sends nothing.
    click(*dialog, dialog->control("quest.button.ok"));
    auto* choose = static_cast<vexel::engine::GUI_cell*>(dialog->control("quest.cell.select"));
    ASSERT_NE(choose->getItem(0), nullptr);
    click(*dialog, choose->getItem(0));
    EXPECT_EQ(dialog->chosen(), 0);
    click(*dialog, dialog->control("quest.button.ok"));
    expectNext();
    // Completed.
    sendUpTo(step + 3);
    ASSERT_TRUE(pollUntil([&] { return quests->isTaskCompleted(4); }));
    EXPECT_EQ(quests->findTask(4), -1);
    // Task 2 abandoned from the quest log.
    quests->Show(true);
    ASSERT_EQ(quests->rows().size(), 1u);
    quests->selectListItem(0, true);
    click(*quests, quests->control("questmange.btn.deletequest"));
    ASSERT_EQ(boxTexts().size(), 1u);
    answerOldestBox();
    expectNext();
    sendUpTo(step + 1);
    ASSERT_TRUE(pollUntil([&] { return quests->findTask(2) < 0; }));
    EXPECT_TRUE(quests->rows().empty());
    EXPECT_EQ(step, scenario.steps.size());
}

TEST_P(QuestRoad, LinkValuesOfTheNpcDialog) {
    ASSERT_NE(contactNpc(32, 3002, 0), nullptr);
    ASSERT_EQ(nextRecord(testserver::Role::Game).size(), 12u);  // the contact
    CDlgNPC* npc = CDlgNPC::GetInstance();
    ASSERT_TRUE(CDlgNPC::IsShow());
    scriptCalls();
    const struct {
        const char* link;
        std::vector<std::string> script;
        const char* logged;  // null: no line expected
    } cases[] = {
        {"196613", {"widget 5 3 0 0"}, nullptr},
        {"131071", {}, "[CDlgNPC::ProcessMsg]: hypertext index(-1, 1) error!"},
        {"2", {"widget 2 0 0 0"}, nullptr},
        {"4294967296", {}, "[CDlgNPC::ProcessMsg]: hypertext index(-1, 32767) error!"},  // clamped to 2^31-1
        {"-65537", {}, "[CDlgNPC::ProcessMsg]: hypertext index(-1, -2) error!"},
    };
    for (const auto& c : cases) {
        ScopedLogCapture log;
        npc->onLinkValue(c.link);
        EXPECT_EQ(scriptCalls(), c.script) << c.link;
        if (c.logged != nullptr) {
            EXPECT_EQ(log.count(c.logged), 1) << c.link;
        }
    }
    // 65535: back to the NPC's select menu: the dialog shown again and the
    // contact renewed (flags 1, 1).
    npc->CDlgBase::Show(false);
    npc->onLinkValue("65535");
    EXPECT_TRUE(CDlgNPC::IsShow());
    EXPECT_EQ(worldUser()->getContactNPC(), rvMPID(32, 0));
    EXPECT_EQ(nextRecord(testserver::Role::Game), contactRecord(32, 1, 1));
    // -1: the dialog hides and the NPC is clicked again (a contact with the
    // value 1).
    npc->onLinkValue("-1");
    EXPECT_FALSE(CDlgNPC::IsShow());
    EXPECT_EQ(nextRecord(testserver::Role::Game), contactRecord(32, 1, 0));
    // 0: the conversation closes (request 250).
    npc->CDlgBase::Show(true);
    npc->onLinkValue("0");
    EXPECT_FALSE(CDlgNPC::IsShow());
    ASSERT_TRUE(pollUntil([&] { return worldUser()->getContactNPC() == rvMPID(); }));
    EXPECT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{250, 0, 32, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_P(QuestRoad, BuiltInMenusOfServiceAndGuildNpcs) {
    const struct {
        int32_t kind;
        uint32_t value;
        int32_t compositeMode;  // -1: the composite box stays hidden
        bool gemRemoval;
        bool stillShown;
        bool inventory;  // the inventory shown beside the service
        bool pets;       // and the pet page opened (it shows only with pets)
    } cases[] = {
        {18, 11, 0, false, false, true, false},
        {18, 14, 4, false, false, true, false},
        {18, 15, -1, true, false, true, false},
        {19, 21, 5, false, false, true, true},
        {19, 26, 10, false, false, true, true},
        {20, 341, 4, false, false, false, false},
        {20, 311, -1, false, true, false, false},
    };
    uint32_t key = 40;
    for (const auto& c : cases) {
        // Hidden before the contact: hiding either ends the contact.
        CDlgCompositeBox::Hide();
        CDlgGemRemove::Hide();
        ASSERT_NE(serviceNpc(key, 3100 + int32_t(key), c.kind), nullptr);
        CDlgNPC* npc = CDlgNPC::GetInstance();
        scriptCalls();
        CDlgItem::Hide();
        CDlgPet::Destroy();
        npc->OnDlgNPCClickMenu(c.value);
        EXPECT_EQ(CDlgCompositeBox::IsShow(), c.compositeMode >= 0) << c.kind << " " << c.value;
        if (c.compositeMode >= 0) {
            EXPECT_EQ(CDlgCompositeBox::GetInstance()->getMode(), c.compositeMode);
        }
        EXPECT_EQ(CDlgGemRemove::IsShow(), c.gemRemoval) << c.kind << " " << c.value;
        EXPECT_EQ(CDlgItem::IsShow(), c.inventory) << c.kind << " " << c.value;
        EXPECT_EQ(CDlgPet::IsCreated(), c.pets) << c.kind << " " << c.value;
        EXPECT_EQ(CDlgNPC::IsShow(), c.stillShown) << c.kind << " " << c.value;
        EXPECT_TRUE(scriptCalls().empty()) << "the menu took " << c.value;
        ++key;
    }
    // A value the menu does not know goes to the scripts.
    CDlgNPC* npc = CDlgNPC::GetInstance();
    npc->OnDlgNPCClickMenu(17);
    EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"widget 17 0 0 0"}));
    // The guild NPC with the user's guild: 313 by guild state, 312 shows
    // the name box with the focus, 381 founds the guild with its text.
    ASSERT_NE(serviceNpc(60, 3200, 20), nullptr);
    const struct {
        bool has;
        uint8_t rank;
        int64_t dismiss;
        const char* key;
    } states[] = {{false, 0, 0, "GUILD_NPC_NOT_JOINED"},
                  {true, 3, 0, "GUILD_NPC_NOT_MASTER"},
                  {true, 5, 1, "GUILD_NPC_WAIT_DISMISS"},
                  {true, 5, 0, "GUILD_NPC_CAN_DISMISS"}};
    for (const auto& s : states) {
        setGuild(s.has, s.rank, s.dismiss);
        npc->OnDlgNPCClickMenu(313);
        const std::u16string expected(g_StringTransform.TransformStr(g_StringRes.GetString(s.key), questTextFacts()));
        EXPECT_EQ(npc->lastContent(), expected) << s.key;
    }
    setGuild(false);
    npc->OnDlgNPCClickMenu(312);
    ASSERT_NE(npc->guildNameBox(), nullptr);
    EXPECT_TRUE(npc->guildNameBox()->isShown());
    EXPECT_EQ(vexel::engine::GUIManager::getInstance()->getFocusWidget(), npc->guildNameBox());
    npc->guildNameBox()->setText("Oak");
    // The founding request reaches the server; the NPC dialog goes.
    npc->OnDlgNPCClickMenu(381);
    EXPECT_TRUE(boxTexts().empty()) << "the name passes the filters";
    std::vector<uint8_t> founding(23, 0);
    founding[0] = 424 & 0xFF;
    founding[1] = 424 >> 8;
    std::memcpy(founding.data() + 2, "Oak", 3);
    std::vector<uint8_t> got;
    for (int i = 0; i < 12 && (got.empty() || got[0] != (424 & 0xFF)); ++i) got = nextRecord(testserver::Role::Game);
    EXPECT_EQ(got, founding);
    EXPECT_FALSE(CDlgNPC::IsShow());
    ASSERT_NE(serviceNpc(61, 3201, 20), nullptr);
    // 361: request 441 mode 2, then the contact closes.
    npc->OnDlgNPCClickMenu(361);
    got.clear();
    for (int i = 0; i < 12 && (got.empty() || got[0] != (441 & 0xFF)); ++i) got = nextRecord(testserver::Role::Game);
    EXPECT_EQ(got, (std::vector<uint8_t>{441 & 0xFF, 441 >> 8, 2}));
    EXPECT_FALSE(CDlgNPC::IsShow());
}

TEST_P(QuestRoad, AnItemConversationSendsEveryValueToTheScripts) {
    worldUser()->setContactType(1);
    CDlgNPC* npc = CDlgNPC::GetInstance();
    scriptCalls();
    for (uint32_t value : {1u, 11u, 312u, 361u}) npc->OnDlgNPCClickMenu(value);
    EXPECT_EQ(scriptCalls(), (std::vector<std::string>{"widget 1 0 0 0", "widget 11 0 0 0", "widget 312 0 0 0",
                                                       "widget 361 0 0 0"}));
    ScopedLogCapture log;
    worldUser()->setContactType(4);
    npc->OnDlgNPCClickMenu(11);
    EXPECT_EQ(log.count("[CDlgNPC::OnDlgNPCClickMenu]: contact type(4) error!"), 1);
    EXPECT_TRUE(scriptCalls().empty());
}

INSTANTIATE_TEST_SUITE_P(Headless, QuestRoad, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
