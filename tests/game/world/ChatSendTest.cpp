// The user's chat lines and GM commands through the protocol test server:
// the channel prefix, the checks and their order, the flood limit and the
// channel intervals on their own clocks, the chat request's bytes, the GM
// request in its three forms and the housing requests, and the commands
// that act on the client itself.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "game/world/ChatSend.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "game/data/EffectRes.h"
#include "game/hud/SmallHud.h"
#include "game/world/SocialFixture.h"
#include "game/dialogs/items/housing/ClientHome.h"
#include "game/dialogs/social/mail/DlgMailInbox.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "tools/testserver/Scenario.h"

namespace ferro::test {
namespace {

using namespace game::chat_send;
using Bytes = std::vector<uint8_t>;

// The time the flood limit reads, set by hand so that cases can sit exactly on the limit. It is
// apart from g_ticksNow because the two limits must be moved independently.
uint32_t g_kernelNow = 0;
// The time behind the per-channel intervals of channels 5 and 12. Nothing moves it but the cases
// themselves, so two lines sent without touching it fall on the same tick.
uint32_t g_ticksNow = 0;

// Each hint reads as its key; a received whisper names its speaker.
constexpr const char* kChatStrings = R"xml(<?xml version="1.0" encoding="gb2312"?>
<root>
  <string id="CHATLOG_SYSTEM" str="%s" />
  <string id="CHATLOG_PRIVATE" str="whisper %s(%s): %s" />
  <string id="CHAT_BAN" str="CHAT_BAN" />
  <string id="CHATLOG_PRIVATE_FILLTARGET" str="CHATLOG_PRIVATE_FILLTARGET" />
  <string id="CHAT_WISPER_SELF" str="CHAT_WISPER_SELF" />
  <string id="CHAT_NOTEAM" str="CHAT_NOTEAM" />
  <string id="CHAT_NOGUILD" str="CHAT_NOGUILD" />
  <string id="CHAT_NOBODY_REPLY" str="CHAT_NOBODY_REPLY" />
  <string id="CHATLOG_OVER_QUICK" str="CHATLOG_OVER_QUICK" />
  <string id="CHAT_FIND_KEYWORD" str="CHAT_FIND_KEYWORD" />
  <string id="CHAT_IN_SPECIAL_CHANNEL" str="CHAT_IN_SPECIAL_CHANNEL" />
  <string id="CHAT_GM_LENGTH_OVER" str="CHAT_GM_LENGTH_OVER" />
  <string id="STRING_ERROR_FACE" str="STRING_ERROR_FACE" />
</root>)xml";
// One body action the emote dialog knows by name: "dance" (action 3).
constexpr const char* kActions = R"xml(<?xml version="1.0" encoding="gb2312"?>
<root>
  <actionicon icon="1" action="3" type="1" vip="0" sound="0" prompt="dance" prompt2="dance" />
</root>)xml";

// Fixture for chat lines typed by the user "Ann". SetUp puts the process-wide state that the send
// path reads (clocks, last line's time, rights, speaking ban) at known values, and TearDown undoes
// what would leak into later cases. A case sends with say() or SendChat, then reads back
// sentRecords() for the server's side and chatLines() for the hints.
class ChatSend : public SocialFixture {
protected:
    void SetUp() override {
        SocialFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so this one has to
        // stop by itself before it uses a half-built fixture.
        if (HasFatalFailure()) return;
        host_.write("config/stringres.xml", kChatStrings);
        // Cleared after the new file is written, so that strings taken from an earlier table do
        // not stand in for it.
        g_StringRes.clear();
        host_.write("config/actionicon.xml", kActions);
        // Both clocks start far above zero. With the last line's time at 0, the first line of a
        // case is 101000 after it when sent through say(), well past the flood limit of 400.
        g_kernelNow = 100000;
        g_ticksNow = 500000;
        setFloodClock([] { return g_kernelNow; });
        setTickClock([] { return g_ticksNow; });
        lastAcceptedLine() = 0;
        playerData().nAccountLV = 0;
        playerData().noSpeakingEnd = 0;
        clearChatLines();
    }
    void TearDown() override {
        setFloodClock(nullptr);
        setTickClock(nullptr);
        lastAcceptedLine() = 0;
        // The /sethomefeedtime command changes this value on a process-wide object, so it has to
        // be put back for later cases.
        ClientHome::GetInstance().setFeedInterval(ClientHome::kDefaultFeedInterval);
        CWorldSpeakHint::Destroy();
        CDlgMailInbox::Destroy();
        SocialFixture::TearDown();
    }

    // Every record the game server got up to a marker the client sends
    // after them.
    std::vector<Bytes> sentRecords() {
        // The two bytes are the record id 0x0120, low byte first. Records arrive in the order
        // sent, so whatever the client sent before the marker is read before it, and an empty list
        // proves that nothing went out without waiting for a timeout.
        const uint8_t marker[2] = {0x20, 0x01};
        CClientNetIO_M::GetInstance().Send(marker, sizeof marker);
        std::vector<Bytes> out;
        for (;;) {
            // An empty result also ends the loop, so a marker that does not arrive gives a short
            // list instead of an endless wait.
            Bytes got = nextRecord(testserver::Role::Game);
            if (got.empty() || (got.size() == 2 && got[0] == 0x20 && got[1] == 0x01)) break;
            out.push_back(std::move(got));
        }
        return out;
    }
    // The records compared with expect lines ("" when all match).
    std::string compare(const std::vector<Bytes>& got, const std::vector<std::string>& lines) {
        std::string diff;
        // A wrong count is noted but does not end the comparison: the records both sides have are
        // still compared, so the message also shows which of them differ.
        if (got.size() != lines.size())
            diff += std::to_string(got.size()) + " records, expected " + std::to_string(lines.size()) + "\n";
        for (size_t i = 0; i < got.size() && i < lines.size(); ++i) {
            testserver::Step step;
            std::string error;
            // Each expectation is parsed as a scenario line for the game server. A typing error in
            // a test table therefore comes back as "bad line" and cannot pass for a match.
            if (!testserver::parseLine("expect game " + lines[i], step, error)) return "bad line: " + error;
            const uint16_t ports[testserver::kRoleCount] = {};
            diff += testserver::compareRecord(*step.message, step.fields, ports, got[i].data(),
                                              static_cast<uint32_t>(got[i].size()), step.tail);
        }
        return diff;
    }
    bool say(int32_t channel, const std::string& text, const char* target = nullptr, bool confirmed = false) {
        // Each line comes 1000 after the one before, beyond the flood limit, so cases using say()
        // are not refused by it. Cases about the limit call SendChat directly. The tick count is
        // left alone, so channels 5 and 12 still need it moved by hand.
        g_kernelNow += 1000;
        return world().SendChat(channel, text.c_str(), target, confirmed);
    }
    CClientCharUser* user() { return world().GetUser(); }
    // The user in a team of its own.
    void joinTeam() { formTeam(70, {user()}); }
    // Bo whispered to the user: the chat log's reply target.
    void whisperedByBo() {
        // The channels are shown before the whisper arrives, and the chat lines are cleared after
        // it. Only the reply target "Bo" stays behind, and a case's hints do not start with the
        // whisper's own text.
        showEveryChatChannel();
        consume(&CGame::OnA2CPlayerChat, record("PLAYER_CHAT channel=1 speaker_key=21 name=\"Bo\" length=2 tail=\"hi\""));
        clearChatLines();
    }
    // The chat bar: the newest line of its history and its whisper target.
    static std::string newestHistory() {
        const std::deque<std::string>& history = CDlgChat::GetInstance()->getHistory();
        return history.empty() ? std::string("(none)") : history.front();
    }
    static std::string chatTarget() {
        vexel::engine::GUI_edit* box = CDlgChat::GetInstance()->getTargetBox();
        if (box == nullptr) return "(no target box)";
        box->prepareCaption();
        return box->getCaption();
    }
};

// --- the prefix, the channel checks and what goes out -----------------------

TEST_P(ChatSend, LinesArePrefixedCheckedAndSentOnTheirChannels) {
    // One row: setup runs after the loop's resets, result is what SendChat returns, and records
    // and hints are the complete lists expected, so an extra record or hint fails the row too.
    struct Case {
        const char* what;
        std::function<void()> setup;
        int32_t channel;
        std::string text;
        const char* target;
        bool result;
        std::vector<std::string> records;
        std::vector<std::string> hints;
        // The chat bar's channel and whisper target afterwards (most cases
        // leave both out).
        int32_t barChannel = 0;
        std::string barTarget = {};
    };
    auto inTeam = [this] { joinTeam(); };
    // All right bits set, to show that an emote word still reaches the emotes when no right is
    // lacking.
    auto gm = [] { playerData().nAccountLV = 0xffffffffu; };
    auto whisperer = [this] { whisperedByBo(); };
    const std::string dance = "FACE_ACTION_ASK expression=255 action=3";
    // The length counts the terminator: "/t hello" loses its three-byte prefix and goes out as 5 +
    // 1 = 6 bytes. A prefix needs the space, so "/tx" is looked up as an emote, while two
    // characters alone, such as "/W", only switch the bar. The refused whisper target has 21
    // letters, one more than allowed.
    const std::vector<Case> cases = {
        {"team line in a team", inTeam, 0, "/t hello", nullptr, true,
         {"CHAT_SEND channel=3 length=6 tail=\"hello\\x00\""}, {}},
        {"team line without a team", [] {}, 0, "/t hello", nullptr, false, {}, {"CHAT_NOTEAM"}},
        {"two characters switch the channel", [] {}, 0, "/W", nullptr, true, {}, {}, 5},
        {"unknown letter", [] {}, 0, "/x hi", nullptr, true, {}, {"CHAT_IN_SPECIAL_CHANNEL"}},
        {"reply without a whisperer", [] {}, 0, "/r hi", nullptr, true, {}, {"CHAT_NOBODY_REPLY"}},
        {"reply to the whisperer", whisperer, 0, "/r hi", nullptr, true,
         {"CHAT_SEND channel=1 target=\"Bo\" length=3 tail=\"hi\\x00\""}, {}},
        {"reply switch", whisperer, 0, "/R", nullptr, true, {}, {}, 1, "Bo"},
        {"reply switch without a whisperer", [] {}, 0, "/R", nullptr, true, {}, {"CHAT_NOBODY_REPLY"}},
        {"a slash word is an emote", [] {}, 0, "/dance", nullptr, true, {dance}, {}},
        {"a slash word from a GM is an emote", gm, 0, "/dance", nullptr, true, {dance}, {}},
        {"HELP from a player is an emote", [] {}, 0, "/HELP", nullptr, true, {}, {"STRING_ERROR_FACE"}},
        {"three characters are no prefix", [] {}, 0, "/tx", nullptr, true, {}, {"STRING_ERROR_FACE"}},
        {"whisper to oneself", [] {}, 1, "hi", "Ann", false, {}, {"CHAT_WISPER_SELF"}},
        {"whisper compares case", [] {}, 1, "hi", "ann", true,
         {"CHAT_SEND channel=1 target=\"ann\" length=3 tail=\"hi\\x00\""}, {}},
        {"whisper without target", [] {}, 1, "hi", "", false, {}, {"CHATLOG_PRIVATE_FILLTARGET"}},
        {"whisper target over 20 bytes", [] {}, 1, "hi", "ABCDEFGHIJKLMNOPQRSTU", false, {},
         {"CHATLOG_PRIVATE_FILLTARGET"}},
        {"guild line without a guild", [] {}, 4, "hi", nullptr, false, {}, {"CHAT_NOGUILD"}},
        {"speaking ban", [] { playerData().noSpeakingEnd = platform::wallTimeSeconds() + 60; }, 0, "hi", nullptr,
         false, {}, {"CHAT_BAN"}},
        {"keyword", [] {}, 0, "a BadWord here", nullptr, false, {}, {"CHAT_FIND_KEYWORD"}},
        {"GM channel skips the channel checks", [] {}, 7, "/q hi", nullptr, true,
         {"CHAT_SEND channel=7 length=3 tail=\"hi\\x00\""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CClientTeam::leave(user());
        // Rows share one fixture, so each starts without a team, reply target, hints, bar channel
        // or ban. The "/R" row without a whisperer follows rows in which Bo whispered and would
        // find him if the log were not reset.
        CDlgChatLog::GetInstance()->reset();
        CDlgChat::GetInstance()->reset();
        playerData().nAccountLV = 0;
        playerData().noSpeakingEnd = 0;
        c.setup();
        // The result does not tell whether something was sent. "/x hi" gives true with only a
        // hint, because the line was dealt with, while "/t hello" without a team gives false.
        EXPECT_EQ(say(c.channel, c.text, c.target), c.result);
        EXPECT_EQ(compare(sentRecords(), c.records), "");
        EXPECT_EQ(chatLines(), c.hints);
        // Every line goes into the bar's history first.
        EXPECT_EQ(newestHistory(), c.text);
        EXPECT_EQ(CDlgChat::GetInstance()->getChatType(), c.barChannel);
        EXPECT_EQ(chatTarget(), c.barTarget);
    }
    CClientTeam::leave(user());
}

TEST_P(ChatSend, HelpFromAGMInAnyCasePrintsTheHelp) {
    playerData().nAccountLV = 1;
    EXPECT_TRUE(say(0, "/HELP"));
    const std::vector<std::string> help = chatLines();
    // Fatal on purpose: the lines below index up to 45 and would read past the end of a shorter
    // list.
    ASSERT_EQ(help.size(), 46u);
    // The bytes after the dashes are written as escapes, so the comparison does not depend on the
    // encoding of this source.
    EXPECT_EQ(help[1], "/help                   --\xd6\xb8\xc1\xee\xb0\xef\xd6\xfa;");
    EXPECT_EQ(help[45].substr(0, 6), "/addrp");
    EXPECT_TRUE(sentRecords().empty());
}

TEST_P(ChatSend, TheFloodLimitCountsEveryChannelAndTheFirstLineEvenWhenTheFilterRefusedIt) {
    joinTeam();
    g_kernelNow = 200000;
    EXPECT_TRUE(world().SendChat(0, "one", nullptr, false));
    // At 200399 the line is 399 after the first and refused, though it is on another channel. The
    // refusal must not restart the time: "three" at 200401 is only 2 after "two" but 401 after
    // "one", and passes.
    g_kernelNow += 399;
    EXPECT_FALSE(world().SendChat(3, "two", nullptr, false));
    EXPECT_EQ(chatLines(), std::vector<std::string>{"CHATLOG_OVER_QUICK"});
    g_kernelNow += 2;  // 401 after the first
    EXPECT_TRUE(world().SendChat(3, "three", nullptr, false));
    EXPECT_EQ(compare(sentRecords(), {"CHAT_SEND channel=0 length=4 tail=\"one\\x00\"",
                                      "CHAT_SEND channel=3 length=6 tail=\"three\\x00\""}),
              "");

    // A line the keyword filter refused still counts as the last one.
    clearChatLines();
    g_kernelNow += 1000;
    EXPECT_FALSE(world().SendChat(0, "badword", nullptr, false));
    // The keyword line came at 201401, so 201701 is 300 later and too early. Measured from "three"
    // at 200401 it would be 1300 and pass, which is how the case tells the two apart. At 201801
    // exactly 400 have gone by, and that is enough.
    g_kernelNow += 300;
    EXPECT_FALSE(world().SendChat(0, "fine", nullptr, false));
    g_kernelNow += 100;
    EXPECT_TRUE(world().SendChat(0, "fine", nullptr, false));
    EXPECT_EQ(chatLines(), (std::vector<std::string>{"CHAT_FIND_KEYWORD", "CHATLOG_OVER_QUICK"}));
    EXPECT_EQ(compare(sentRecords(), {"CHAT_SEND channel=0 length=5 tail=\"fine\\x00\""}), "");
    CClientTeam::leave(user());
}

TEST_P(ChatSend, ThePublicIntervalRunsOnTheTickCountAcrossItsWrap) {
    struct Case {
        int32_t channel;
        uint32_t* last;
        uint32_t* interval;
    };
    // The same steps run on both channels through pointers to the world's members. The lines are
    // sent as confirmed, since channel 5 would otherwise stop at the hint box.
    for (const Case& c : {Case{5, &world().m_dwLastPublicChat, &world().m_dwPublicChannelInterval},
                          Case{12, &world().m_dwLastCurMapChat, &world().m_dwCurMapChannelInterval}}) {
        SCOPED_TRACE(c.channel);
        clearChatLines();
        *c.interval = 5000;
        // This is 4096 below the wrap. Adding 4999 gives 903, a smaller number than the last time,
        // yet the unsigned difference is still 4999 and the line is refused. At 904 the difference
        // is 5000, which equals the interval and passes.
        g_ticksNow = 0xfffff000u;
        EXPECT_TRUE(say(c.channel, "a", nullptr, true));
        // The accepted line stores the tick count itself. The refused "b" must leave it alone, or
        // "c", one tick later, would be refused as well.
        EXPECT_EQ(*c.last, 0xfffff000u);
        g_ticksNow += 4999;  // wrapped past zero
        EXPECT_FALSE(say(c.channel, "b", nullptr, true));
        EXPECT_EQ(chatLines(), std::vector<std::string>{"CHATLOG_OVER_QUICK"});
        g_ticksNow += 1;
        EXPECT_TRUE(say(c.channel, "c", nullptr, true));
        const std::string channel = std::to_string(c.channel);
        EXPECT_EQ(compare(sentRecords(), {"CHAT_SEND channel=" + channel + " length=2 tail=\"a\\x00\"",
                                          "CHAT_SEND channel=" + channel + " length=2 tail=\"c\\x00\""}),
                  "");
    }
}

TEST_P(ChatSend, APublicLineAsksTheHintBoxFirstUnlessTheSwitchSaysNo) {
    g_ticksNow = 10000;
    // The unconfirmed line is held back and reported as false, but it is already in the bar's
    // history, so the player can call it up again.
    EXPECT_FALSE(say(5, "sell"));
    EXPECT_EQ(newestHistory(), "sell");
    EXPECT_TRUE(CWorldSpeakHint::IsShow());
    CWorldSpeakHint::Hide();
    // Hiding the box is no confirmation, so nothing may have gone out by now.
    EXPECT_TRUE(sentRecords().empty());
    // The box's confirmation sends the line again, confirmed.
    EXPECT_TRUE(say(5, "sell", nullptr, true));
    EXPECT_EQ(compare(sentRecords(), {"CHAT_SEND channel=5 length=5 tail=\"sell\\x00\""}), "");

    // The bit is added to the switches already set, so the user's other settings stay as they
    // were.
    user()->setSwitches(user()->getSwitches() | kSwitchNoPublicHint);
    // The tick count moves on by 5000 because "sell" started the interval of channel 5, and "buy"
    // would otherwise be too early.
    g_ticksNow += 5000;
    EXPECT_TRUE(say(5, "buy"));
    EXPECT_EQ(newestHistory(), "buy");
    EXPECT_FALSE(CWorldSpeakHint::IsShow());
    EXPECT_EQ(compare(sentRecords(), {"CHAT_SEND channel=5 length=4 tail=\"buy\\x00\""}), "");
    // The current-map channel has no box.
    EXPECT_TRUE(say(12, "here"));
    // This line falls on tick 15000, the same as "buy". It passes because the two channels measure
    // against separate last times.
    EXPECT_EQ(compare(sentRecords(), {"CHAT_SEND channel=12 length=5 tail=\"here\\x00\""}), "");
}

TEST_P(ChatSend, ALongTextGoesOutAs255BytesWithoutTerminatorAndAWhisperCarriesItsTarget) {
    std::string text(300, 'x');
    // A running alphabet instead of one repeated letter, so a cut at the wrong place or a shifted
    // copy shows up in the comparison.
    for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
    ASSERT_TRUE(say(0, text));
    std::vector<Bytes> got = sentRecords();
    ASSERT_EQ(got.size(), 1u);
    // The text starts at offset 33, right after its length byte at offset 32. The 300 characters
    // are cut to 255, the largest length one byte holds, which leaves no room for a terminator, so
    // a reader must go by the length.
    ASSERT_EQ(got[0].size(), 33u + 255u);
    EXPECT_EQ(got[0][32], 255);
    EXPECT_EQ(std::string(got[0].begin() + 33, got[0].end()), text.substr(0, 255));
    EXPECT_EQ(compare(got, {"CHAT_SEND channel=0 target=\"\" length=255 tail=\"" + text.substr(0, 255) + "\""}), "");

    // Exactly 254 characters still fit with their terminator.
    ASSERT_TRUE(say(0, text.substr(0, 254)));
    got = sentRecords();
    ASSERT_EQ(got.size(), 1u);
    // 254 characters and the terminator fill the same 255 bytes, so the size alone does not tell
    // this record from the cut one; only the last byte does.
    EXPECT_EQ(got[0].size(), 33u + 255u);
    EXPECT_EQ(got[0].back(), 0);

    ASSERT_TRUE(say(1, "0123456789", "Bo"));
    got = sentRecords();
    ASSERT_EQ(got.size(), 1u);
    // The part before the text is 33 bytes with a target as well as without one: the name sits in
    // a field of fixed size, and only the text varies, here 10 + 1 bytes.
    EXPECT_EQ(got[0].size(), 33u + 11u);
    EXPECT_EQ(compare(got, {"CHAT_SEND channel=1 target=\"Bo\" length=11 tail=\"0123456789\\x00\""}), "");
}

// --- GM commands ---------------------------------------------------------------

TEST_P(ChatSend, GMCommandsGoOutInTheirFormsWithTheirRights) {
    struct Case {
        // A mask of right bits, set as the whole value. A row that has only some other bit, such
        // as 2 for /additem or 1 for /playercount, shows that one right does not stand in for
        // another.
        uint32_t rights;
        std::string line;
        std::vector<std::string> records;
    };
    const std::string role20 = "ABCDEFGHIJKLMNOPQRST";
    // Numbers are packed or cut to their fields. For /teleport, -20 goes out as 4294967296 - 20 =
    // 4294967276. /vsmob puts two values in each number: 2 * 65536 + 1 = 131073 and 4 * 65536 + 3
    // = 262147. /sethomelimit keeps the low byte of 300, which is 44. Where a role word is left
    // out, the user's own name "Ann" is sent.
    const std::vector<Case> cases = {
        {1, "/additem 5", {"GM_COMMAND code=1 a=5 b=0 c=0 length=3 tail=\"Ann\""}},
        {1, "/ADDITEM 5 2 Bo", {"GM_COMMAND code=1 a=5 b=2 length=2 tail=\"Bo\""}},
        {1, "/additem", {}},
        {1, "/additem ", {}},
        {2, "/additem 5", {}},  // without its right
        {1, "/additem 5 1 " + role20, {"GM_COMMAND code=1 a=5 b=1 length=20 tail=\"" + role20 + "\""}},
        {1, "/additem 5 1 " + role20 + "U", {}},  // a role word of 21 bytes
        {2, "/teleport 7 10 -20", {"GM_COMMAND code=3 a=7 b=10 c=4294967276 length=3 tail=\"Ann\""}},
        {2048, "/kick a b", {"GM_TEXT code=19 first=3 second=0 tail=\"a b\""}},
        {4096, "/summon Cy", {"GM_TEXT code=20 first=2 second=0 tail=\"Cy\""}},
        {1, "/luarenew 10 x", {}},
        {1, "/luarenew 1 abc", {"GM_TEXT code=12 first=1 second=3 tail=\"abc\""}},
        {1, "/luarenew 2   xy", {"GM_TEXT code=12 first=2 second=2 tail=\"xy\""}},
        {4, "/vsmob 1 2 3 4", {"GM_COMMAND code=36 a=131073 b=262147 c=0 length=0"}},
        {16384, "/nospeaking 0 Bo", {}},
        {16384, "/nospeaking -3 Bo", {}},
        {16384, "/nospeaking 5 Bo", {"GM_COMMAND code=27 a=5 length=2 tail=\"Bo\""}},
        {32768, "/lockaccount 9", {"GM_COMMAND code=29 a=9 length=3 tail=\"Ann\""}},
        {4, "/battle 1", {"GM_COMMAND code=4 a=1 length=0"}},
        {4, "/battlepetdead", {"GM_COMMAND code=25 length=0"}},
        {32, "/rebirth", {"GM_COMMAND code=10 length=3 tail=\"Ann\""}},
        {512, "/playercount", {"GM_COMMAND code=16 length=0"}},
        {1, "/playercount", {}},
        {1, "/invisible 1", {"GM_COMMAND code=51 a=1 length=0"}},
        {256, "/broadcast hello all", {"CHAT_SEND channel=11 target=\"\" length=9 tail=\"hello all\""}},
        {64, "/functest 3 4", {"GM_COMMAND code=47 a=3 b=4 length=0"}},
        {1, "/sethomechecktime 7", {"HOME_CHECK_TIME value=7"}},
        {1, "/sethomefeedtime 8", {"HOME_FEED_TIME value=8"}},
        {1, "/homeweekcheck", {"HOME_WEEK_CHECK"}},
        {1, "/sethomelimit 300 9", {"HOME_LIMIT first=44 second=9"}},
        {2, "/sethomelimit 3 9", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        playerData().nAccountLV = c.rights;
        // The result is true for refused and malformed commands too; only the records tell whether
        // a command was carried out.
        EXPECT_TRUE(say(0, c.line));
        // Reading up to the marker also empties the server's queue, so one row's records cannot be
        // counted for the next.
        EXPECT_EQ(compare(sentRecords(), c.records), "");
    }
    // The last row is refused for its rights, yet it is the newest entry: the history takes a
    // command line before it is checked.
    EXPECT_EQ(newestHistory(), "/sethomelimit 3 9");
    EXPECT_EQ(ClientHome::GetInstance().getFeedInterval(), 8u) << "the house model feeds every 8 seconds";
}

// The commands that only show something locally: "effect" plays a named
// effect on the user for the given seconds (5 when none or too short),
// "video" and "camera" go to the view; none of them goes to the server.
TEST_P(ChatSend, TheEffectVideoAndCameraCommandsStayWithTheClient) {
    g_EffectRes.parse(R"(<root><effect effectname="glow" class="Group"/></root>)");
    // A destructor does the cleaning up, because the fatal check in the loop leaves the function
    // early and would skip statements at its end.
    struct Forget {
        ~Forget() {
            vexel::engine::SEMgr::getInstance()->clear();
            g_EffectRes.release();
        }
    } forget;
    vexel::engine::SEMgr* effects = vexel::engine::SEMgr::getInstance();
    playerData().nAccountLV = 1;  // a GM
    const struct {
        const char* line;
        float seconds;  // the new effect's time, 0 for none
    } cases[] = {
        {"/effect glow 3", 3.0f},
        {"/effect glow", 5.0f},
        {"/effect glow 0.0001", 5.0f},
        {"/effect", 0.0f},
        {"/effect missing 2", 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Effects of earlier rows may still be running, so the new one is found by its id:
        // whatever was not there before the command.
        std::set<int32_t> before;
        for (const auto& entry : effects->getEffects()) before.insert(entry.id);
        EXPECT_TRUE(say(0, c.line));
        std::vector<const vexel::engine::SEMgr::EffectEntry*> added;
        for (const auto& entry : effects->getEffects())
            if (before.count(entry.id) == 0) added.push_back(&entry);
        // Zero marks a row that must add nothing, such as a missing or unknown effect name. It has
        // no entry to look at, so the loop goes on to the next row.
        if (c.seconds == 0.0f) {
            EXPECT_TRUE(added.empty());
            continue;
        }
        ASSERT_EQ(added.size(), 1u);
        EXPECT_FLOAT_EQ(added[0]->duration, c.seconds);
        EXPECT_EQ(added[0]->parent.get(), user()->GetTransform()) << "it follows the user";
    }
    // Without a window to show it the video does not start; the client
    // goes on as before.
    EXPECT_TRUE(say(0, "/video /data/video/none.mpg"));
    EXPECT_FALSE(theView().isVideoPlaying());
    EXPECT_TRUE(say(0, "/camera nopath"));
    EXPECT_EQ(compare(sentRecords(), {}), "");
}

TEST_P(ChatSend, TheMailCommandAsksTheInboxAndAnOverlongScriptTextIsRefused) {
    playerData().nAccountLV = 1;
    EXPECT_TRUE(say(0, "/mail"));
    EXPECT_EQ(compare(sentRecords(), {"MAIL_TITLES_ASK"}), "");
    // The limits lie one byte apart: 2030 letters are refused with a hint, 2029 are sent. With the
    // 19 bytes in front of the text the longest record is 19 + 2029 = 2048 bytes.
    EXPECT_TRUE(say(0, "/luarenew 3 " + std::string(2030, 'a')));
    EXPECT_EQ(chatLines(), std::vector<std::string>{"CHAT_GM_LENGTH_OVER"});
    EXPECT_TRUE(say(0, "/luarenew 3 " + std::string(2029, 'a')));
    std::vector<Bytes> got = sentRecords();
    // Both script lines were typed before the records are read, so a single record also proves
    // that the longer one was not sent.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 19u + 2029u);
}

TEST_P(ChatSend, TheLuaCommandRunsForRight64OnlyAndRestoresTheStack) {
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    ASSERT_NE(L, nullptr);
    vexel::kernel::l3Kernel_GetLuaManager()->DoString("gmProbe = nil");
    // The stack height before the commands. Each later comparison with it shows that a command
    // left no values behind, which would otherwise pile up with every use.
    const int top = lua_gettop(L);
    playerData().nAccountLV = 1;
    EXPECT_TRUE(say(0, "/lua gmProbe = 1"));
    lua_getglobal(L, "gmProbe");
    // Right 1 makes the user a GM but does not cover /lua, so the global must still be nil.
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);

    playerData().nAccountLV = 64;
    // The chunk returns three values on purpose: the command has to drop them all for the height
    // to match again.
    EXPECT_TRUE(say(0, "/lua gmProbe = 42 return 1, 2, 3"));
    EXPECT_EQ(lua_gettop(L), top);
    lua_getglobal(L, "gmProbe");
    EXPECT_EQ(lua_tointeger(L, -1), 42);
    lua_pop(L, 1);

    ScopedLogCapture log;
    EXPECT_TRUE(say(0, "/lua error('boom')"));
    // The failing chunk leaves an error message in place of results, and that has to be taken off
    // the stack as well.
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(log.count("[LUA]error occurred when call error('boom'). bug: "), 1);
    EXPECT_EQ(log.count("boom"), 1);
    // Mode 10 of the renewal runs the text as well.
    playerData().nAccountLV = 2;
    EXPECT_TRUE(say(0, "/luarenew 10 gmProbe = 7"));
    // The text ran here in the client, with right 2. Modes 1 to 3 send their text to the server
    // instead.
    lua_getglobal(L, "gmProbe");
    EXPECT_EQ(lua_tointeger(L, -1), 7);
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_TRUE(sentRecords().empty());
    // The Lua state is shared by the process, so the global is removed for the cases that follow.
    vexel::kernel::l3Kernel_GetLuaManager()->DoString("gmProbe = nil");
}

TEST_P(ChatSend, SceneScriptsAreReadOnlyFromTheGamesFilesAndCrashOnlyLogs) {
    playerData().nAccountLV = 4;
    vexel::kernel::LuaManager* lua = vexel::kernel::l3Kernel_GetLuaManager();
    lua_State* L = lua->state();
    // Reads the global and restores the stack. A nil reads as 0, so 0 means that no script has set
    // it.
    auto probe = [L] {
        lua_getglobal(L, "coProbe");
        const lua_Integer value = lua_tointeger(L, -1);
        lua_pop(L, 1);
        return value;
    };
    lua->DoString("coProbe = nil");
    // A host file beside the game's files, outside every mount: nothing is
    // read or run, by its host path or by climbing out of a mount.
    const std::filesystem::path outside = host_.path().parent_path() / "outside.lua";
    { std::ofstream(outside) << "coProbe = 1\n"; }
    EXPECT_TRUE(say(0, "/co " + outside.string()));
    EXPECT_TRUE(say(0, "/co /data/../outside.lua"));
    // One check covers both paths: either script would have set the value to 1.
    EXPECT_EQ(probe(), 0);
    // The checks above are not fatal, so this line is reached even when they fail and the file
    // does not stay behind.
    std::filesystem::remove(outside);
    // A script of the game's files runs.
    host_.write("script/probe.lua", "coProbe = 5\n");
    // The fixture's folder is seen by the game as /data, so the file written as script/probe.lua
    // is found under this path.
    EXPECT_TRUE(say(0, "/co /data/script/probe.lua"));
    EXPECT_EQ(probe(), 5);
    lua->DoString("coProbe = nil");

    ScopedLogCapture log;
    EXPECT_TRUE(say(0, "/crash"));
    EXPECT_EQ(log.count("crash"), 1);
    // One more frame runs after the command, to show that the client carries on.
    step();
    EXPECT_TRUE(sentRecords().empty());
}

// Parameterised cases run only through an instantiation; this one runs each of them once, with the
// value false.
INSTANTIATE_TEST_SUITE_P(Headless, ChatSend, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
