// The chat bar and the chat filter against the protocol test server: the
// sample chat table arrives by channel, lines go out as request 225, the
// history, the channel menu, the mail indicator, and the filter's switch
// field going out as request 582.
#include "ChatFixture.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/popups/Prompt.h"
#include "game/net/ClientNetIO.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/SmallHud.h"
#include "game/world/ChatSend.h"
#include "kernel/runtime/Time.h"
#include "platform/Clock.h"
#include "platform/HostFiles.h"
#include "tools/testserver/Scenario.h"

namespace ferro::test {
namespace {

using namespace game::chat;
using testserver::Role;
using vexel::engine::GUIManager;

class ChatServer : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        if (HasFatalFailure()) return;
        connectGame();
        if (HasFatalFailure()) return;
        chat_ = CDlgChat::GetInstance();
        chat_->Show(true, false);
        CDlgChatLog::GetInstance()->Show(true, false);
        // A line an earlier case sent is no flood for this one.
        waitOutFlood();
    }
    void TearDown() override {
        CWorldSpeakHint::Destroy();
        ChatTest::TearDown();
    }
    // The world refuses a line that follows the last one it took within
    // its flood interval: the player waits that long.
    static void waitOutFlood() {
        game::chat_send::lastAcceptedLine() = uint32_t(l3Kernel_GetTimeMs()) - game::chat_send::kFloodMs;
    }
    // Types a line into the input and presses Enter.
    void say(const std::string& text) {
        waitOutFlood();
        chat_->getInput()->setText(text.c_str());
        GUIManager::getInstance()->setFocus(chat_->getInput());
        EXPECT_EQ(chat_->onEnterKey(13, 13), vexel::engine::kDlgHandled);
    }
    // Nothing went out before now: a details request sent as a marker is
    // the next record the game role receives.
    void expectNothingSent() {
        ASSERT_TRUE(sendRequest(playerInfoRequest("marker")));
        expectFromClient("expect game PLAYER_INFO_ASK name=\"marker\"");
    }
    CDlgChat* chat_ = nullptr;
};

TEST_P(ChatServer, TheChatTableArrivesByChannelAndThePlayersLineGoesOut) {
    std::string text;
    ASSERT_TRUE(platform::readWholeFile(std::string(FERRO_SCENARIOS) + "/chat.scn", &text));
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(testserver::parseScenario(text, "chat.scn", scenario, error)) << error;
    setSwitches(kSwitchTeam);  // guild, whisper and current-map lines hidden
    uint16_t ports[testserver::kRoleCount] = {};
    size_t step = 0;
    for (; step < scenario.steps.size() && scenario.steps[step].label != "chat-table-sent"; ++step) {
        const testserver::Step& s = scenario.steps[step];
        if (s.kind != testserver::Step::Kind::Send) continue;
        const auto record = testserver::buildStepRecord(s, ports);
        ASSERT_TRUE(server_->sendRecord(s.role, record.data(), uint32_t(record.size())));
    }
    ASSERT_TRUE(pollUntil([] { return mainLines().size() >= 5; })) << mainLines().size();
    EXPECT_EQ(mainLines(), (std::vector<std::u16string>{wide("Bo：大家好"), wide("【队伍】Cy：集合"),
                                                        wide("【GM】服务器维护"), wide("【系统】系统消息"),
                                                        wide("【帮助】按回车说话")}));
    // The public line's face code is drawn as the face.
    EXPECT_EQ(worldLines(), std::vector<std::u16string>{wide("【世界】Bo：卖东西 {#01}")});

    say(cp936("你好"));
    for (++step; step < scenario.steps.size(); ++step) {
        if (scenario.steps[step].kind == testserver::Step::Kind::Expect) expectStep(scenario.steps[step]);
    }
    EXPECT_TRUE(CDlgChat::textOf(chat_->getInput()).empty());
    EXPECT_EQ(chat_->getHistory(), std::deque<std::string>{cp936("你好")});
}

TEST_P(ChatServer, ALongLineGoesOutAsTheWorldCutsItAndOnlyAWhisperCarriesItsTarget) {
    EXPECT_EQ(chat_->getInput()->getMaxLength(), 90);
    chat_->allowLongInput();  // what the world does for a GM after loading
    EXPECT_EQ(chat_->getInput()->getMaxLength(), 1024);
    // 300 bytes: the record holds 255 of them, without a terminator.
    std::string line = "a";
    for (int i = 0; i < 149; ++i) line += cp936("好");
    line += "b";
    ASSERT_EQ(line.size(), 300u);
    say(line);
    const std::vector<uint8_t> got = nextRecord(Role::Game);
    ASSERT_EQ(got.size(), 33u + 255u);
    EXPECT_EQ(got[0] | (got[1] << 8), 225);
    EXPECT_EQ(got[32], 255);
    EXPECT_EQ(std::string(got.begin() + 33, got.end()), line.substr(0, 255));
    EXPECT_TRUE(CDlgChat::textOf(chat_->getInput()).empty());

    // A whisper: a target of more than 20 bytes is nobody's, the line stays;
    // a target of 20 bytes rides along. Other channels send none.
    chat_->setChatType(kChatPlayer);
    chat_->setTarget(("x" + cp936("一二三四五六七八九十")).c_str());
    say("hi");
    EXPECT_EQ(CDlgChat::textOf(chat_->getInput()), "hi");
    const std::u16string refused =
        platform::toUtf16(g_StringRes.GetString("CHATLOG_PRIVATE_FILLTARGET"), platform::CodePage::Cp936).value();
    ASSERT_FALSE(mainLines().empty());
    EXPECT_NE(mainLines().back().find(refused), std::u16string::npos);
    chat_->setTarget(("xy" + cp936("一二三四五六七八九")).c_str());
    say("hi");
    expectFromClient("expect game CHAT_SEND channel=1 target=\"xy\\xd2\\xbb\\xb6\\xfe\\xc8\\xfd\\xcb\\xc4\\xce\\xe5"
                     "\\xc1\\xf9\\xc6\\xdf\\xb0\\xcb\\xbe\\xc5\" length=3 tail=\"hi\\x00\"");
    chat_->setChatType(kChatCurMap);
    say("yo");
    expectFromClient("expect game CHAT_SEND channel=12 target=\"\" length=3 tail=\"yo\\x00\"");
}

TEST_P(ChatServer, EnterWithTheFocusElsewhereFocusesTheInputFirst) {
    chat_->getInput()->setText("hello");
    GUIManager::getInstance()->setFocus(nullptr);
    EXPECT_EQ(chat_->onEnterKey(13, 13), vexel::engine::kDlgHandled);
    EXPECT_TRUE(chat_->isInputFocused());
    expectNothingSent();
    EXPECT_EQ(CDlgChat::textOf(chat_->getInput()), "hello");
    // Only the Enter pair sends.
    EXPECT_EQ(chat_->onEnterKey(13, 10), vexel::engine::kDlgNotHandled);
    EXPECT_EQ(chat_->onEnterKey(13, 13), vexel::engine::kDlgHandled);
    expectFromClient("expect game CHAT_SEND channel=0 length=6 tail=\"hello\\x00\"");
    EXPECT_FALSE(chat_->isInputFocused());
    // An empty line only takes the focus away.
    GUIManager::getInstance()->setFocus(chat_->getInput());
    chat_->onEnterKey(13, 13);
    EXPECT_FALSE(chat_->isInputFocused());
    expectNothingSent();
}

TEST_P(ChatServer, TheHistoryKeepsTenLinesNewestFirstAndTheKeysWalkIt) {
    for (int i = 1; i <= 11; ++i) chat_->addHistory(("line" + std::to_string(i)).c_str());
    ASSERT_EQ(chat_->getHistory().size(), 10u);
    EXPECT_EQ(chat_->getHistory().front(), "line11");
    EXPECT_EQ(chat_->getHistory().back(), "line2");
    chat_->addHistory("line5");
    EXPECT_EQ(chat_->getHistory().size(), 10u);
    EXPECT_EQ(chat_->getHistory()[0], "line5");
    EXPECT_EQ(chat_->getHistory()[1], "line11");
    EXPECT_EQ(chat_->getHistory()[6], "line6");

    struct Step {
        int32_t key;
        int32_t position;
    };
    // Older from -1 gives 0; newer from 0 wraps to the last; older from the
    // last wraps to 0.
    const Step steps[] = {{CDlgChat::kKeyOlder, 0}, {CDlgChat::kKeyOlder, 1}, {CDlgChat::kKeyNewer, 0},
                          {CDlgChat::kKeyNewer, 9}, {CDlgChat::kKeyOlder, 0}};
    for (const Step& s : steps) {
        EXPECT_EQ(chat_->ProcessKeyUp(s.key), vexel::engine::kDlgNotHandled);
        EXPECT_EQ(chat_->getHistoryPos(), s.position);
        EXPECT_EQ(CDlgChat::textOf(chat_->getInput()), chat_->getHistory()[size_t(s.position)]);
    }
    chat_->addHistory("again");
    EXPECT_EQ(chat_->getHistoryPos(), -1);
    chat_->ProcessKeyUp(CDlgChat::kKeyNewer);
    EXPECT_EQ(chat_->getHistoryPos(), 9);
}

TEST_P(ChatServer, TheChannelDecidesCaptionTargetBoxAndMenu) {
    vexel::engine::GUI_edit* target = chat_->getTargetBox();
    int32_t r, g, b, a;
    target->getTextColor(r, g, b, a, 0);
    const std::array<int32_t, 4> own = {r, g, b, a};
    struct Case {
        int32_t channel;
        const char* caption;
    };
    const Case cases[] = {{0, "普通"}, {1, "私聊"}, {3, "队伍"}, {4, "帮派"}, {5, "世界"},
                          {7, "GM"},   {12, "本地"}, {2, "未知"}, {13, "未知"}};
    for (const Case& c : cases) {
        chat_->setChatType(c.channel);
        EXPECT_EQ(chat_->getTypeButton()->getCaptionW(), wide(c.caption)) << c.channel;
        EXPECT_EQ(target->isEnabled(), c.channel == 1);
        for (int32_t state = 0; state < 4; ++state) {
            target->getTextColor(r, g, b, a, state);
            const std::array<int32_t, 4> got = {r, g, b, a};
            EXPECT_EQ(got, c.channel == 1 ? own : (std::array<int32_t, 4>{127, 127, 127, 127})) << c.channel;
        }
    }
    // The menu follows the user character's copy of the switches.
    CClientCharPlayer* user = character<CClientCharUser>("Ann", 11, true);
    user->setSwitches(kSwitchTeam | kSwitchNormalHidden);
    setSwitches(kAllShown);
    chat_->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, chat_->getTypeButton()));
    std::vector<uint32_t> codes;
    for (const auto& [name, entry] : vexel::engine::CDlgPopMenu::GetInstance()->_mapEntries) codes.push_back(entry.id);
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<uint32_t>{3, 5, 7}));
    chat_->chooseChannel(3);
    EXPECT_EQ(chat_->getChatType(), 3);
    EXPECT_TRUE(chat_->isInputFocused());
    // A double click empties the target box.
    chat_->setTarget("Bo");
    chat_->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSEDOUBLECLICK, target));
    EXPECT_TRUE(CDlgChat::textOf(target).empty());
    // The preset button toggles the chat page; the focus goes back.
    chat_->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, chat_->GetDlgCtrl("chat.button.preestablishspeak")));
    EXPECT_TRUE(CDlgSystem_ChatConfig::IsShow());
    EXPECT_FALSE(chat_->isInputFocused());
    chat_->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, chat_->GetDlgCtrl("chat.button.preestablishspeak")));
    EXPECT_FALSE(CDlgSystem_ChatConfig::IsShow());
    // Text from another dialog (an inventory item's link) goes in at the
    // cursor.
    chat_->getInput()->setText("ab");
    chat_->insertText("[x]");
    EXPECT_EQ(CDlgChat::textOf(chat_->getInput()), "ab[x]");
    EXPECT_TRUE(chat_->isInputFocused());
}

TEST_P(ChatServer, TheMailIndicatorBlinksWhileMailWaits) {
    vexel::engine::Widget* mail = chat_->getMailIndicator();
    vexel::engine::QePrompt prompt;
    ASSERT_TRUE(chat_->createPromptInfo(mail, prompt));
    ASSERT_EQ(prompt.getLines().size(), 1u);
    EXPECT_EQ(prompt.getLines()[0].text, wide("没有新邮件"));
    EXPECT_FALSE(chat_->createPromptInfo(chat_->getInput(), prompt));

    send("send game NEW_MAIL_SIGN count=2");
    ASSERT_TRUE(pollUntil([&] { return chat_->getNewMail() == 2; }));
    EXPECT_FLOAT_EQ(chat_->getBlinkTimer(), 2.0f);
    chat_->update(0.5f);
    EXPECT_EQ(mail->getStyleName(), "post_dark");
    chat_->update(0.6f);
    EXPECT_EQ(mail->getStyleName(), "post_bright");
    chat_->update(0.9f);  // down to 0: back to 2.0
    EXPECT_FLOAT_EQ(chat_->getBlinkTimer(), 2.0f);
    EXPECT_EQ(mail->getStyleName(), "post_dark");
    prompt = vexel::engine::QePrompt();
    chat_->createPromptInfo(mail, prompt);
    EXPECT_EQ(prompt.getLines()[0].text, wide("你有2封新邮件"));

    chat_->readNewMail();
    EXPECT_EQ(chat_->getNewMail(), 1);
    chat_->readNewMail();
    EXPECT_EQ(chat_->getNewMail(), 0);
    EXPECT_EQ(mail->getStyleName(), "post_null");
    chat_->update(5.0f);
    EXPECT_EQ(mail->getStyleName(), "post_null");
    // A short record is refused.
    send("send game NEW_MAIL_SIGN count=3 size=6");
    EXPECT_FALSE(pollUntil([&] { return chat_->getNewMail() != 0; }, std::chrono::milliseconds(300)));
}

TEST_P(ChatServer, FilterOkSendsTheSwitchesOnlyWhenABitChanged) {
    CDlgChatFilter* filter = CDlgChatFilter::GetInstance();
    setSwitches(kAllShown | (uint64_t(1) << 40));
    filter->toggle();
    ASSERT_TRUE(filter->IsShow());
    for (int32_t box : {CDlgChatFilter::kTeam, CDlgChatFilter::kGuild, CDlgChatFilter::kArea, CDlgChatFilter::kWhisper,
                        CDlgChatFilter::kNormal, CDlgChatFilter::kHelp, CDlgChatFilter::kSystem})
        EXPECT_TRUE(filter->getBox(box)->isChecked()) << box;
    auto ok = [&] {
        EXPECT_EQ(filter->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, filter->GetDlgCtrl("chat_filter.button.ok"))),
                  vexel::engine::kDlgHandled);
    };
    // Nothing changed: nothing sent, the dialog hides.
    ok();
    EXPECT_FALSE(filter->IsShow());
    expectNothingSent();

    // Team chat off while the bar speaks to the team: back to channel 0.
    chat_->setChatType(kChatTeam);
    filter->toggle();
    filter->getBox(CDlgChatFilter::kTeam)->setChecked(false);
    ok();
    const uint64_t noTeam = (kAllShown & ~kSwitchTeam) | (uint64_t(1) << 40);
    expectFromClient("expect game SWITCH_FLAGS switches=" + std::to_string(noTeam));
    EXPECT_EQ(switches(), noTeam);
    EXPECT_EQ(chat_->getChatType(), kChatNormal);

    // Normal chat off: the normal channel stays selected.
    filter->toggle();
    filter->getBox(CDlgChatFilter::kNormal)->setChecked(false);
    ok();
    expectFromClient("expect game SWITCH_FLAGS switches=" + std::to_string(noTeam | kSwitchNormalHidden));
    EXPECT_EQ(chat_->getChatType(), kChatNormal);

    // The system box changes only the filter's own flag; Cancel changes
    // nothing.
    filter->toggle();
    filter->getBox(CDlgChatFilter::kSystem)->setChecked(false);
    filter->getBox(CDlgChatFilter::kHelp)->setChecked(false);
    filter->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, filter->GetDlgCtrl("chat_filter.button.cancel")));
    EXPECT_FALSE(filter->isSystemHidden());
    filter->toggle();
    EXPECT_TRUE(filter->getBox(CDlgChatFilter::kSystem)->isChecked() == false);  // left as the player left it
    filter->getBox(CDlgChatFilter::kHelp)->setChecked(true);
    ok();
    EXPECT_TRUE(filter->isSystemHidden());
    expectNothingSent();
    // The world's reset turns system lines on again.
    theView().GetGame()->ClearWorld(false);
    EXPECT_FALSE(filter->isSystemHidden());
    EXPECT_TRUE(filter->getBox(CDlgChatFilter::kSystem)->isChecked());
}

// The public channel's question answered yes: the input line goes to the
// world again, confirmed, although the click on the question had taken the
// focus from the input; a line the world still refuses stays in the input.
TEST_P(ChatServer, TheConfirmedPublicLineIsSentAgainFromTheInput) {
    CWorldSpeakHint* question = CWorldSpeakHint::GetInstance();
    auto answerYes = [&] {
        question->Show(true, false);
        GUIManager::getInstance()->setFocus(nullptr);
        EXPECT_EQ(question->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, question->yes())),
                  vexel::engine::kDlgHandled);
        EXPECT_FALSE(question->IsShow());
    };
    chat_->setChatType(kChatPublic);
    chat_->getInput()->setText("hello");
    waitOutFlood();
    answerYes();
    expectFromClient("expect game CHAT_SEND channel=5 length=6 tail=\"hello\\x00\"");
    EXPECT_TRUE(CDlgChat::textOf(chat_->getInput()).empty());

    // A user who may not speak yet: the world refuses the line.
    ownRecord().noSpeakingEnd = int64_t(platform::wallTimeSeconds()) + 3600;
    chat_->getInput()->setText("again");
    answerYes();
    EXPECT_EQ(CDlgChat::textOf(chat_->getInput()), "again");
    expectNothingSent();
}

INSTANTIATE_TEST_SUITE_P(Headless, ChatServer, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
