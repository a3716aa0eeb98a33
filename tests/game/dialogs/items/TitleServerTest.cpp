// Titles through the protocol test server: the owned and worn titles of the
// property record, the list window, the title messages 379, 380 and 419,
// the choice the client sends (378), the buff list's title entry and the
// scripts' title check. Sample titles (title.xml): 3 "勇士" icon 2, 5 icon 3,
// 7 icon 4, 10 "英雄" icon 5 (level 1), 12 "传说" (level 99, which the
// level-9 user lacks), 255 "无称号".
#include "EquipPeripheryFixture.h"

#include "kernel/LogCapture.h"
#include "game/dialogs/items/ItemPrompts.h"

namespace ferro::test {
namespace title_server {

using EquipTitles = EquipPeriphery;

// The server's title messages, each followed by the fixture's marker so
// that the client has read them.
TEST_P(EquipTitles, OwnedTitlesAreListedInIdOrderWithTheWornLineSelected) {
    ownTitles({}, CDlgEquip::kNoTitle);
    send("send game TITLE_ADD title=10");
    send("send game TITLE_ADD title=3");
    send("send game TITLE_SELECT id_key=11 id_index=1 title=10");
    settle();
    EXPECT_EQ(titleLines(), (std::vector<std::string>{periphery936("无称号"), periphery936("勇士"),
                                                      periphery936("英雄")}));
    EXPECT_EQ(equip_->titleIds(), (std::vector<uint8_t>{255, 3, 10}));
    EXPECT_EQ(equip_->getTitle(), 10);
    EXPECT_EQ(textOf("equip.label.title"), periphery936("英雄"));
    // Each gain told the scripts (CLIENTEVENT_ADD_TITLE, 6).
    EXPECT_EQ(titleEvents(), (std::vector<std::pair<int32_t, int32_t>>{{10, 0}, {3, 0}}));
    // A rebuild (as the property record's refresh asks) selects the worn line.
    equip_->refreshTitleList();
    EXPECT_EQ(cDlgListboxTitle::GetInstance()->list()->getSelect(), 2);
    EXPECT_EQ(user()->getTitle(), 10);
}

TEST_P(EquipTitles, ChoosingALineSendsOnlyAnotherUsableTitle) {
    ownTitles({3, 10, 12}, 10);
    equip_->refreshTitleList();
    ASSERT_EQ(equip_->titleIds(), (std::vector<uint8_t>{255, 3, 10, 12}));
    equip_->openTitleList();
    cDlgListboxTitle* window = cDlgListboxTitle::GetInstance();
    ASSERT_TRUE(window->IsShown());
    // Title 12 needs level 99: drawn grey; the others white.
    struct Colour {
        int32_t r, g, b, a;
        bool operator==(const Colour&) const = default;
    };
    std::vector<Colour> colours;
    for (int32_t line = 0; line < 4; ++line) {
        Colour c{};
        window->list()->getItemColor(line, c.r, c.g, c.b, c.a);
        colours.push_back(c);
    }
    EXPECT_EQ(colours, (std::vector<Colour>{{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255},
                                             {111, 111, 111, 255}}));
    // The worn line (10) and the failing title (12) send nothing; the line
    // click hides the window.
    EXPECT_EQ(clickOn(window, window->list(), vexel::engine::GUIEVENT_MOUSECLICK, 2), vexel::engine::kDlgHandled);
    EXPECT_FALSE(window->IsShown());
    equip_->selectTitle(3);
    equip_->selectTitle(-1);
    equip_->selectTitle(4);
    // Title 3, then the no-title line, which goes out whatever the
    // conditions: these are the first records the server gets.
    equip_->selectTitle(1);
    expectFromClient("expect game TITLE_SELECT_ASK title=3");
    equip_->selectTitle(0);
    expectFromClient("expect game TITLE_SELECT_ASK title=255");
    // The worn title changes only with the server's answer.
    EXPECT_EQ(equip_->getTitle(), 10);
}

TEST_P(EquipTitles, TitleIdsOutsideTheBitsAreRefusedAndAGainSetsItsBit) {
    ownTitles({}, CDlgEquip::kNoTitle);
    {
        ScopedLogCapture log;
        send("send game TITLE_ADD title=64");
        send("send game TITLE_DEL title=200");
        send("send game TITLE_SELECT id_key=11 id_index=1 title=70");
        settle();
        EXPECT_EQ(log.count("[CDlgEquip::addTitle]invalid title index 64."), 1);
        EXPECT_EQ(log.count("[CDlgEquip::delTitle]invalid title index 200."), 1);
        EXPECT_EQ(log.count("[CDlgEquip::onA2CTitleSelect] invalid title index 70."), 1);
    }
    const tarrow::PlayerData* data = equip_->getPlayerData();
    EXPECT_EQ(std::vector<uint8_t>(data->titles, data->titles + 8), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(data->cTitle, CDlgEquip::kNoTitle);
    EXPECT_TRUE(titleEvents().empty());

    send("send game TITLE_ADD title=5");
    settle();
    EXPECT_EQ(data->titles[0], 0x20);
    EXPECT_EQ(titleEvents(), (std::vector<std::pair<int32_t, int32_t>>{{5, 0}}));
    send("send game TITLE_DEL title=5");
    settle();
    EXPECT_EQ(data->titles[0], 0);
}

TEST_P(EquipTitles, TheWornTitleIsOneBuffIconThatFollowsTheTitle) {
    ownTitles({3, 10}, CDlgEquip::kNoTitle);
    DlgBuffer::GetInstance()->reset();
    send("send game TITLE_SELECT id_key=11 id_index=1 title=10");
    settle();
    EXPECT_EQ(buffIcons(), (std::vector<uint16_t>{5}));
    // Already listed: the entry stays one, with the new title's icon.
    send("send game TITLE_SELECT id_key=11 id_index=1 title=3");
    settle();
    EXPECT_EQ(buffIcons(), (std::vector<uint16_t>{2}));
    // Its prompt is the worn title's.
    vexel::engine::QePrompt prompt;
    EXPECT_TRUE(equip_->getTitleBuff()->fillPrompt(prompt));
    EXPECT_FALSE(prompt.getLines().empty());
    send("send game TITLE_SELECT id_key=11 id_index=1 title=255");
    settle();
    EXPECT_TRUE(buffIcons().empty());
    EXPECT_EQ(textOf("equip.label.title"), "");
    EXPECT_EQ(user()->getTitle(), CDlgEquip::kNoTitle);
    // A title the table does not know is taken as none.
    send("send game TITLE_SELECT id_key=11 id_index=1 title=40");
    settle();
    EXPECT_EQ(equip_->getTitle(), CDlgEquip::kNoTitle);
    EXPECT_TRUE(buffIcons().empty());
}

TEST_P(EquipTitles, TheScriptsTitleCheckReadsTheBits) {
    ownTitles({7}, CDlgEquip::kNoTitle);
    // The check as the scripts call it on the user.
    luabind::globals(vexel::kernel::l3Kernel_GetLuaManager()->state())["u"] = user();
    struct Forget {
        ~Forget() { luabind::globals(vexel::kernel::l3Kernel_GetLuaManager()->state())["u"] = luabind::object(); }
    } forget;
    auto check = [&](int32_t title, int32_t negate) {
        run("r = u:checkTitle(" + std::to_string(title) + ", " + std::to_string(negate) + ")");
        return luabind::object_cast<bool>(global("r"));
    };
    struct Case {
        int32_t title, negate;
        bool owned;
    };
    for (const Case& c : {Case{7, 0, true}, Case{7, 1, false}, Case{8, 0, false}, Case{8, 1, true}})
        EXPECT_EQ(check(c.title, c.negate), c.owned) << c.title << " " << c.negate;
    ownTitles({}, CDlgEquip::kNoTitle);
    EXPECT_FALSE(check(7, 0));
    EXPECT_TRUE(check(7, 1));
    ScopedLogCapture log;
    EXPECT_FALSE(check(64, 1));
    EXPECT_FALSE(check(-1, 0));
    EXPECT_EQ(log.count("cTitleID(64) over range!"), 1);
    run("r = nil");
}

TEST_P(EquipTitles, TheListPromptNamesTheHoveredLine) {
    ownTitles({3, 10}, 10);
    equip_->refreshTitleList();
    cDlgListboxTitle* window = cDlgListboxTitle::GetInstance();
    vexel::engine::QePrompt prompt;
    window->_nPromptData1 = -1;
    EXPECT_FALSE(window->createPromptInfo(window->list(), prompt));
    window->_nPromptData1 = 0;
    ASSERT_TRUE(window->createPromptInfo(window->list(), prompt));
    ASSERT_EQ(prompt.getLines().size(), 1u);
    vexel::engine::QePrompt cancel;
    cancel.addLine(g_StringRes.GetString("TITLE_CANCEL"));
    EXPECT_EQ(prompt.getLines(), cancel.getLines());
    for (int32_t line : {1, 2}) {
        vexel::engine::QePrompt got, want;
        window->_nPromptData1 = line;
        ASSERT_TRUE(window->createPromptInfo(window->list(), got)) << line;
        ASSERT_TRUE(ItemPrompts(ItemDBClient::getInstance()).createTitlePrompt(line == 1 ? 3 : 10, want));
        EXPECT_EQ(got.getLines(), want.getLines()) << line;
    }
    window->_nPromptData1 = 3;
    vexel::engine::QePrompt none;
    EXPECT_FALSE(window->createPromptInfo(window->list(), none));
}

// The sample scenario, its expectations met by the user's choices: the
// no-title line, then OK in the hair style dialog with the item in slot 4.
TEST_P(EquipTitles, TheSampleScenarioPlaysThroughTheClient) {
    ownTitles({}, CDlgEquip::kNoTitle);
    put(record(4, 920));
    std::string text;
    ASSERT_TRUE(platform::readWholeFile(std::string(FERRO_SCENARIOS) + "/titles.scn", &text));
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(testserver::parseScenario(text, "titles.scn", scenario, error)) << error;
    std::vector<std::string> expected;
    for (const testserver::Step& step : scenario.steps) {
        if (step.kind == testserver::Step::Kind::Send) {
            uint16_t ports[testserver::kRoleCount] = {};
            const auto bytes = testserver::buildStepRecord(step, ports);
            ASSERT_TRUE(server_->sendRecord(step.role, bytes.data(), uint32_t(bytes.size())));
            settle();
            continue;
        }
        expected.push_back(step.message->name);
        if (std::string(step.message->name) == "TITLE_SELECT_ASK") {
            EXPECT_EQ(equip_->getTitle(), 10);
            EXPECT_EQ(equip_->titleIds(), (std::vector<uint8_t>{255, 3, 10}));
            equip_->selectTitle(0);
        } else {
            EXPECT_EQ(equip_->getTitle(), CDlgEquip::kNoTitle);
            CDlgShellChange* dialog = CDlgShellChange::GetInstance();
            dialog->setItemSlot(4);
            dialog->Show(true, false);
            clickOn(dialog, dialog->GetDlgCtrl("shellchange.button.ok"));
        }
        expectStep(step);
    }
    EXPECT_EQ(expected, (std::vector<std::string>{"TITLE_SELECT_ASK", "SHELL_CHANGE"}));
    EXPECT_EQ(equip_->titleIds(), (std::vector<uint8_t>{255, 10}));
}

// The list drawn with the sample layout on the fixture's screen: text in the
// three 16-pixel lines from the list's top, none below them. The window
// stands where the sample's always-shown dialogs (the portrait at the left,
// the small map at the top right, the chat log and bars at the bottom) draw
// nothing.
TEST_P(EquipTitles, TheListWindowDrawsOneLinePerTitle) {
    ownTitles({3, 10}, 10);
    equip_->refreshTitleList();
    cDlgListboxTitle* window = cDlgListboxTitle::GetInstance();
    window->setPosition(400, 200);
    window->Show(true, false);
    const vexel::engine::GuiRect list = window->list()->getScreenRect();
    ASSERT_GE(list.h, 64);
    const auto pixels = frame();
    auto drawnIn = [&](int32_t line) {
        int32_t n = 0;
        for (int32_t y = list.y + 16 * line; y < list.y + 16 * line + 16; ++y)
            for (int32_t x = list.x; x < list.x + list.w - 2; ++x) {
                const auto& p = at(pixels, x, y);
                n += p.r + p.g + p.b > 0;
            }
        return n;
    };
    for (int32_t line = 0; line < 3; ++line) EXPECT_GT(drawnIn(line), 0) << line;
    EXPECT_EQ(drawnIn(3), 0);
}

INSTANTIATE_TEST_SUITE_P(Headless, EquipTitles, ::testing::Values(false));

}  // namespace title_server
}  // namespace ferro::test
