// The chat log: which lines each channel shows under the player's switches,
// with what text and in which log; system lines; the received chat record;
// the window's growth; the help tips; and the name links.
#include <cstring>

#include "ChatFixture.h"
#include "ChatLogLayout.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/controls/MapView.h"
#include "game/net/ClientNetIO.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgMap.h"
#include "library/luabind/luabind.h"
#include "tools/testserver/Scenario.h"

namespace ferro::test {
namespace {

using namespace game::chat;
using vexel::engine::GUIManager;

class ChatLog : public ChatTest {};

struct LineCase {
    int32_t channel;
    uint64_t switches;
    bool hasRecord;
    bool npc;
    const char* name;      // null: no speaker
    const char* expected;  // null: dropped
    bool world;            // in the world log
};

TEST_P(ChatLog, EveryChannelFollowsItsKeyAndTheSwitches) {
    const LineCase cases[] = {
        {0, kAllShown, true, false, "Bo", "Bo：hi", false},
        {0, kAllShown, true, true, "Bo", "Bo说：hi", false},
        {0, kAllShown, true, false, nullptr, "hi", false},
        {0, kAllShown, true, false, "", "hi", false},
        {0, kSwitchNormalHidden, true, false, "Bo", nullptr, false},
        {0, kSwitchNormalHidden, false, false, "Bo", "Bo：hi", false},  // no record: nothing filtered
        {1, kAllShown, true, false, "Bo", "Bo对你说：hi", false},
        {1, 0, true, false, "Bo", nullptr, false},
        {2, 0, true, false, "Bo", "你对Bo说：hi", false},
        {3, kSwitchTeam, true, false, "Cy", "【队伍】Cy：hi", false},
        {3, kSwitchTeam, true, false, nullptr, "【队伍】hi", false},
        {3, kAllShown & ~kSwitchTeam, true, false, "Cy", nullptr, false},
        {4, kSwitchGuild, true, false, "Cy", "【帮派】Cy：hi", false},
        {4, kSwitchGuild, true, false, nullptr, "【帮派】hi", false},
        {4, kAllShown & ~kSwitchGuild, true, false, "Cy", nullptr, false},
        {5, kAllHidden, true, false, "Bo", "【世界】Bo：hi", true},
        {5, 0, true, true, "Bo", "【世界】Bo说：hi", true},
        {5, 0, true, false, nullptr, "【世界】hi", true},
        {6, kAllHidden, true, false, "Bo", "unknow message*_*!", false},
        {7, 0, true, false, "Bo", "【GM】hi", false},
        {8, kAllHidden, true, false, nullptr, "【系统】hi", false},
        {9, 0, true, false, "Bo", "Bo不在线。", false},
        {10, 0, true, false, "Bo", "你说话太快了。", false},
        {11, 0, true, false, nullptr, "【GM】hi", false},
        {12, kSwitchCurMap, true, false, "Bo", "【本地】Bo：hi", false},
        {12, kSwitchCurMap, true, false, nullptr, "【本地】hi", false},
        {12, kAllShown & ~kSwitchCurMap, true, false, "Bo", nullptr, false},
        {13, 0, true, false, nullptr, "【帮助】hi", false},
        {13, kSwitchHelpHidden, true, false, nullptr, nullptr, false},
        {14, kAllHidden, true, false, "Bo", "unknow message*_*!", false},
        {200, 0, true, false, "Bo", "unknow message*_*!", false},
    };
    CDlgChatLog* log = CDlgChatLog::GetInstance();
    ASSERT_NE(log->getWorldLog(), nullptr);
    for (const LineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " switches " << c.switches << " npc " << c.npc
                                        << " name " << (c.name ? c.name : "(null)"));
        log->reset();
        setSwitches(c.switches);
        if (!c.hasRecord) dropRecord();
        log->AddChatLog(c.channel, "hi", c.name, 0, c.npc);
        const auto main = mainLines();
        const auto world = worldLines();
        if (c.expected == nullptr) {
            EXPECT_TRUE(main.empty() && world.empty());
            continue;
        }
        EXPECT_EQ(c.world ? world : main, std::vector<std::u16string>{wide(c.expected)});
        EXPECT_TRUE((c.world ? main : world).empty());
    }
}

TEST_P(ChatLog, TheGMChannelsShowTheRawTextAsAFixedHintFirst) {
    CDlgChatLog* log = CDlgChatLog::GetInstance();
    // The text is a value, never a format: its "%s" stays as written.
    log->AddChatLog(kChatGMBroadcast, "down at 5 %s", nullptr, 0, false);
    EXPECT_EQ(CGameHint::getInstance().fixedHint().text, wide("down at 5 %s"));
    EXPECT_EQ(CGameHint::getInstance().fixedHint().colour & 0xFFFFFFu, 0xff0000u);
    EXPECT_EQ(mainLines(), std::vector<std::u16string>{wide("【GM】down at 5 %s")});
}

TEST_P(ChatLog, LinesKeepTheNameLinksOfTheirKeysAndPlayersTypeNoLinks) {
    CDlgChatLog* log = CDlgChatLog::GetInstance();
    log->AddChatLog(kChatTeam, "[#1|GM]look [<0,0,8,8>/data/x.png]", "Cy", 0, false);
    const auto& line = log->getMainLog()->getLines().front();
    std::vector<std::u16string> links;
    for (const auto& run : line.runs)
        if (!run.hyperKey.empty()) links.push_back(run.hyperKey);
    // The channel tag and the name are links; the typed markup shows as text.
    EXPECT_EQ(links, (std::vector<std::u16string>{u"2|3", u"1|Cy"}));
    EXPECT_EQ(mainLines(), std::vector<std::u16string>{wide("【队伍】Cy：［#1|GM]look ［<0,0,8,8>/data/x.png]")});
}

TEST_P(ChatLog, OnlyAWhisperThatPassedTheFilterBecomesTheReplyTarget) {
    CDlgChatLog* log = CDlgChatLog::GetInstance();
    EXPECT_EQ(log->getReplyTarget(), nullptr);
    EXPECT_EQ(mainLines(), std::vector<std::u16string>{wide("【系统】没有可以回复的人。")});
    log->AddChatLog(kChatPlayer, "hi", "Bo", 0, false);
    setSwitches(0);
    log->AddChatLog(kChatPlayer, "psst", "Cy", 0, false);
    ASSERT_NE(log->getReplyTarget(), nullptr);
    EXPECT_STREQ(log->getReplyTarget(), "Bo");

    log->replyLast();
    CDlgChat* chat = CDlgChat::GetInstance();
    EXPECT_EQ(chat->getChatType(), kChatPlayer);
    EXPECT_EQ(CDlgChat::textOf(chat->getTargetBox()), "Bo");
    log->reset();
    EXPECT_EQ(log->getReplyTarget(), nullptr);
}

TEST_P(ChatLog, SystemLinesFollowTheFilterFlagAndRefuseOverlongTexts) {
    CDlgChatLog* log = CDlgChatLog::GetInstance();
    log->AddSysLog("first");
    CDlgChatFilter::GetInstance()->getBox(CDlgChatFilter::kSystem)->setChecked(false);
    CDlgChatFilter::GetInstance()->apply();
    log->AddSysLog("hidden");
    CDlgChatFilter::GetInstance()->reset();
    log->AddSysLog(std::string(1023, 'a').c_str());
    log->AddSysLog(std::string(1024, 'b').c_str());
    const auto lines = mainLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], wide("【系统】first"));
    // The system key adds its tag; the whole line is cut to 1023 bytes.
    EXPECT_EQ(lines[1].size(), 1023u - (cp936("【系统】").size() - 4));
}

TEST_P(ChatLog, AChatLineIsCutAt1024BytesBetweenCharacters) {
    CDlgChatLog* log = CDlgChatLog::GetInstance();
    // "【帮助】" is 8 bytes: 1015 bytes of text are left, an odd count, so
    // the last double-byte character does not fit whole.
    std::string text;
    for (int i = 0; i < 600; ++i) text += cp936("好");
    log->AddChatLog(kChatHelp, text.c_str(), nullptr, 0, false);
    const auto lines = mainLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], wide("【帮助】") + std::u16string(507, u'好'));
}

// The chat log's own reader of a chat record (228).
TEST_P(ChatLog, AReceivedRecordIsReadOnlyInsideItself) {
    CDlgChatLog* log = CDlgChatLog::GetInstance();
    auto read = [&](const std::vector<uint8_t>& r, uint32_t length) { return log->addChatMsg(r.data(), length); };
    // A 21-byte name without its terminator is cut at 20 bytes.
    std::vector<uint8_t> record = chatMessage(0, 21, std::string(21, 'n'), "hello");
    EXPECT_EQ(read(record, uint32_t(record.size())), 0);
    EXPECT_EQ(mainLines(), std::vector<std::u16string>{wide((std::string(20, 'n') + "：hello").c_str())});
    // The length byte runs one past the end: refused, nothing shown; the
    // world's consumer of the record refuses it as well.
    log->reset();
    record = chatMessage(0, 21, "Bo", "hello");
    record[36] = 6;
    EXPECT_EQ(read(record, uint32_t(record.size())), -1);
    EXPECT_EQ(read(record, 36), -1);
    EXPECT_EQ(consume(record), -1);
    EXPECT_TRUE(mainLines().empty());
    // A zero inside the text ends it.
    record = chatMessage(0, 21, "Bo", std::string("ab\0cd", 5));
    EXPECT_EQ(read(record, uint32_t(record.size())), 0);
    EXPECT_EQ(mainLines(), std::vector<std::u16string>{wide("Bo：ab")});
}

TEST_P(ChatLog, EveryCallerHandsTheTextFirstAndTheSpeakerSecond) {
    // The scripts' ShowChatLog (channel, text, name), and the chat record.
    showChatLog(kChatNormal, "from script", "Bo");
    EXPECT_EQ(consume(chatMessage(kChatNormal, 21, "Cy", "from server")), 0);
    EXPECT_EQ(mainLines(), (std::vector<std::u16string>{wide("Bo：from script"), wide("Cy：from server")}));
}

// A script's chat line reaches the chat log on the channel it names, the
// text and the name taken as they are. The script runs on a state of its
// own with the chat log's function.
TEST_P(ChatLog, AScriptsChatLineReachesTheChatLog) {
    lua_State* own = luaL_newstate();
    luaL_openlibs(own);
    luabind::open(own);
    registerChatLogLua(own);
    const std::string line = "ShowChatLog(" + std::to_string(kChatNormal) + ", 'a%s', 'b')";
    EXPECT_EQ(luaL_dostring(own, line.c_str()), 0);
    lua_close(own);
    EXPECT_EQ(mainLines(), std::vector<std::u16string>{wide("b：a%s")});
}

TEST_P(ChatLog, APublicLineWithoutAWorldLogLandsInTheMainLog) {
    std::string layout = host_.read("gui/chatlog.xml");
    const size_t at = layout.find("    <editlog id=\"chatlog.edit.chatlogworld\"");
    ASSERT_NE(at, std::string::npos);
    layout.erase(at, layout.find('\n', at) + 1 - at);
    host_.write("gui/chatlog.xml", layout);
    CDlgChatLog* log = CDlgChatLog::GetInstance();
    ASSERT_EQ(log->getWorldLog(), nullptr);
    log->AddChatLog(kChatPublic, "hi", "Bo", 0, false);
    EXPECT_EQ(mainLines(), std::vector<std::u16string>{wide("【世界】Bo：hi")});
    log->flex(2);
    EXPECT_EQ(log->getWorldSteps(), 0);
    EXPECT_EQ(log->getWorldMax(), 0);
}

// --- growth --------------------------------------------------------------

struct Rects {
    int32_t frameTop, frameHeight, mainTop, mainHeight, worldTop, worldHeight;
};

TEST_P(ChatLog, TheWindowGrowsUpwardByStepsWhileTheDesktopLeavesRoom) {
    struct Case {
        int32_t desktop;
        std::vector<int32_t> presses;  // 1 main, 2 world
        int32_t main, world;
        int32_t mainMax, worldMax;
    };
    // The steps depend on the desktop's height alone; the rectangles start
    // from the layout's.
    const LayoutNumbers frameBase = chatLogLayout("chatlog.leftwin");
    const LayoutNumbers mainBase = chatLogLayout("chatlog.edit.chatlog");
    const LayoutNumbers worldBase = chatLogLayout("chatlog.edit.chatlogworld");
    const Case cases[] = {
        {381, {1}, 0, 0, 0, 0},
        {381, {2}, 0, 0, 0, 0},
        {382, {1}, 0, 0, 1, 0},  // one step fits, and reaching the maximum wraps to 0
        {600, {1, 1}, 2, 0, 6, 4},
        {600, {1, 1, 2, 2}, 2, 2, 4, 4},
        {600, {2, 2, 2, 2, 2}, 0, 5, 1, 6},
        {600, {2, 2, 2, 2, 2, 2}, 0, 0, 6, 6},
        {1080, {1, 1, 1, 1, 1, 1}, 6, 0, 18, 12},
        {1080, {2, 2, 2, 1}, 1, 3, 15, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "desktop " << c.desktop << " presses " << c.presses.size());
        CDlgChatLog::Destroy();
        GUIManager* gui = GUIManager::getInstance();
        gui->setRect(0, 0, 800, c.desktop);
        CDlgChatLog* log = CDlgChatLog::GetInstance();
        for (int32_t which : c.presses) log->flex(which);
        EXPECT_EQ(log->getMainSteps(), c.main);
        EXPECT_EQ(log->getWorldSteps(), c.world);
        EXPECT_EQ(log->getMainMax(), c.mainMax);
        EXPECT_EQ(log->getWorldMax(), c.worldMax);
        const int32_t both = (c.main + c.world) * 40;
        const auto* frame = log->findCtrl("chatlog.leftwin");
        const auto* main = log->findCtrl("chatlog.edit.chatlog");
        const auto* world = log->findCtrl("chatlog.edit.chatlogworld");
        EXPECT_EQ(frame->rect.y, frameBase.y - both);
        EXPECT_EQ(frame->rect.h, frameBase.h + both);
        EXPECT_EQ(main->rect.y, mainBase.y - c.main * 40);
        EXPECT_EQ(main->rect.h, mainBase.h + c.main * 40);
        EXPECT_EQ(world->rect.h, worldBase.h + c.world * 40);
        EXPECT_EQ(world->rect.y, main->rect.y - world->rect.h);
        // The records reach the widgets: the main log's bottom edge stays.
        EXPECT_EQ(log->getMainLog()->getRect().y + log->getMainLog()->getRect().h, mainBase.y + mainBase.h);
    }
    GUIManager::getInstance()->setRect(0, 0, 800, 600);
}

TEST_P(ChatLog, TipsComeEveryFiveMinutesUnlessNormalChatIsHidden) {
    CDlgChatLog* log = CDlgChatLog::GetInstance();
    const std::vector<std::string>& tips = CLoading::LoadTips();
    ASSERT_EQ(tips.size(), 3u);
    setSwitches(0);
    log->update(300.0f);
    EXPECT_TRUE(mainLines().empty());
    log->update(0.5f);
    ASSERT_EQ(mainLines().size(), 1u);
    const std::u16string tip = mainLines()[0];
    EXPECT_TRUE(tip == wide(("【帮助】" + tips[0]).c_str()) || tip == wide(("【帮助】" + tips[1]).c_str()) ||
                tip == wide(("【帮助】" + tips[2]).c_str()))
        << std::string(tip.begin(), tip.end());
    EXPECT_EQ(log->getTipTimer(), 0.0f);
    // Help hidden: the tip is made and dropped.
    setSwitches(kSwitchHelpHidden);
    log->update(300.5f);
    EXPECT_EQ(mainLines().size(), 1u);
    EXPECT_EQ(log->getTipTimer(), 0.0f);
    // Normal chat hidden: no tip, even with help lines allowed, and the
    // timer stands still.
    setSwitches(kSwitchNormalHidden);
    log->update(400.0f);
    EXPECT_EQ(mainLines().size(), 1u);
    EXPECT_EQ(log->getTipTimer(), 0.0f);
    setSwitches(0);
    log->update(299.0f);
    EXPECT_EQ(log->getTipTimer(), 299.0f);
}

TEST_P(ChatLog, ButtonsToggleTheFilterStopScrollingGrowAndClear) {
    CDlgChatLog* log = CDlgChatLog::GetInstance();
    log->AddChatLog(kChatNormal, "a", "Bo", 0, false);
    log->AddChatLog(kChatPublic, "b", "Bo", 0, false);
    auto click = [&](const char* name) {
        return log->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, log->GetDlgCtrl(name)));
    };
    EXPECT_EQ(click("chatlog.button.filter"), vexel::engine::kDlgHandled);
    EXPECT_TRUE(CDlgChatFilter::IsShow());
    click("chatlog.button.filter");
    EXPECT_FALSE(CDlgChatFilter::IsShow());
    click("chatlog.checkbox.stoproll");
    EXPECT_FALSE(log->getMainLog()->isAutoScroll());
    EXPECT_TRUE(log->getWorldLog()->isAutoScroll());
    click("chatlog.button.flex");
    EXPECT_EQ(log->getMainSteps(), 1);
    click("chatlog.button.flexworld");
    EXPECT_EQ(log->getWorldSteps(), 1);
    EXPECT_EQ(click("chatlog.button.clear"), vexel::engine::kDlgHandled);
    EXPECT_TRUE(mainLines().empty());
    EXPECT_TRUE(worldLines().empty());
    EXPECT_EQ(log->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, log->getMainLog())),
              vexel::engine::kDlgNotHandled);
    log->reset();
    EXPECT_TRUE(log->getMainLog()->isAutoScroll());
}

// --- name links ------------------------------------------------------------

class ChatLinks : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        if (HasFatalFailure()) return;
        connectGame();
        if (HasFatalFailure()) return;
        character<CClientCharUser>("Ann", 11, true);
        bo_ = character<CClientCharPlayer>("Bo", 21);
    }
    CClientCharPlayer* bo_ = nullptr;
};

TEST_P(ChatLinks, ANameLinkWhispersAsksWalksOrOpensTheMenu) {
    CDlgChat* chat = CDlgChat::GetInstance();
    chat->Show(true, false);
    // Left: a whisper to the name.
    EXPECT_EQ(clickLink("1|Bo", 1), vexel::engine::kDlgHandled);
    EXPECT_EQ(chat->getChatType(), kChatPlayer);
    EXPECT_EQ(CDlgChat::textOf(chat->getTargetBox()), "Bo");
    EXPECT_EQ(GUIManager::getInstance()->getFocusWidget(), chat->getInput());

    // " GM ": the GM channel; the own name: nothing.
    clickLink("1| GM ", 1);
    EXPECT_EQ(chat->getChatType(), kChatGameManager);
    chat->setChatType(kChatNormal);
    clickLink("1|Ann", 1);
    clickLink("1|Ann", 2);
    EXPECT_EQ(chat->getChatType(), kChatNormal);
    EXPECT_FALSE(DlgPlayerPopMenu::IsShow()) << "no menu for the own name";

    // Second modifier: both maps mark his cell (the walk to him is the
    // world's, tested with it); an unknown name changes nothing.
    setGameModifierFlag(1, true);
    clickLink("1|Bo", 1);
    clickLink("1|Nobody", 1);
    EXPECT_FALSE(DlgPlayerPopMenu::IsShow());
    for (vexel::engine::GUI_dotmap* map : {CDlgMap::GetInstance()->getDotMap(), CDlgSamllMap::GetInstance()->getDotMap()}) {
        ASSERT_NE(map, nullptr);
        const vexel::engine::GUI_dot* mark = map->getDot(game::maps::kClickMarker);
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->mapX, bo_->GetGridX());
        EXPECT_EQ(mark->mapY, bo_->GetGridZ());
    }
    setGameModifierFlag(1, false);

    // Right: the player menu at the packed cursor position.
    clickLink("1|Bo", 2, 123, 456);
    ASSERT_TRUE(DlgPlayerPopMenu::IsShow());
    EXPECT_EQ(DlgPlayerPopMenu::GetInstance()->target().Key, 21u);
    DlgPlayerPopMenu::GetInstance()->Show(false, false);

    // Kind 2 selects the channel; other kinds do nothing but are handled.
    clickLink("2|12", 1);
    EXPECT_EQ(chat->getChatType(), kChatCurMap);
    EXPECT_EQ(clickLink("7|x", 1), vexel::engine::kDlgHandled);
}

TEST_P(ChatLinks, PlayerDetailsAreAskedAtMostEveryTwoAndAHalfSeconds) {
    CDlgChatLog* log = CDlgChatLog::GetInstance();
    setGameModifierFlag(0, true);
    clickLink("1|Bo", 1);
    expectFromClient("expect game PLAYER_INFO_ASK name=\"Bo\"");
    EXPECT_FLOAT_EQ(log->getCooldown(), 2.5f);
    clickLink("1|Bo", 1);
    EXPECT_EQ(mainLines(), std::vector<std::u16string>{wide("【系统】请稍后再查看玩家信息。")});
    log->update(2.4f);
    clickLink("1|Bo", 1);
    EXPECT_EQ(mainLines().size(), 2u);
    log->update(0.1f);
    // A name of more than 20 bytes goes out cut between characters.
    const std::string longName = "a" + cp936("一二三四五六七八九十");
    clickLink(("1|" + longName).c_str(), 1);
    expectFromClient("expect game PLAYER_INFO_ASK name=\"" + std::string("a") +
                     "\\xd2\\xbb\\xb6\\xfe\\xc8\\xfd\\xcb\\xc4\\xce\\xe5\\xc1\\xf9\\xc6\\xdf\\xb0\\xcb\\xbe\\xc5\"");
}

INSTANTIATE_TEST_SUITE_P(Headless, ChatLog, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Headless, ChatLinks, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
