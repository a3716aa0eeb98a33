// String table: the code page 936 fixture (made with iconv from utf8/),
// lookups and misses, the re-read of a missing file, the text builders, the
// typed formatting of entries, and the name filters with their message
// boxes on a headless screen.
#include "game/data/StringRes.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ConfigFolder.h"
#include "TextFixtures.h"
#include "engine/gui/PopupScreenSupport.h"
#include "game/data/HintFormat.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/Text.h"
#include "support/TestSupport.h"

namespace ferro::test {
namespace {


// Each test gets its own empty configuration folder and its own table. Nothing is loaded up front:
// the table reads its file at a lookup, so a test has to write the file before its first one.
class StringTable : public ::testing::Test {
protected:
    ConfigFolder config;
    CStringRes table;
};

// Covers both results of a lookup: the entry's text in code page 936, or a message that names the
// missing key.
TEST_F(StringTable, LooksUpFixtureEntriesAndReportsMisses) {
    config.write("stringres.xml", fixture("stringres.xml"));
    EXPECT_EQ(table.GetString("R0"), cp936("欢迎来到游戏世界"));
    // A later element of the same id wins; one without an id is skipped.
    EXPECT_EQ(table.GetString("DUP"), cp936("第二个"));
    // The count belongs to the fixture, so adding an id to its stringres.xml means changing this
    // number too.
    EXPECT_EQ(table.entries().size(), 28u);

    // The first message has to be checked before the second miss, which overwrites it.
    const char* first = table.GetString("NO_SUCH_KEY");
    EXPECT_STREQ(first, "Can't find string: NO_SUCH_KEY");
    const char* second = table.GetString("ANOTHER_MISSING_KEY");
    // This compares addresses, not text: both misses return the same buffer, so a caller that
    // keeps the pointer sees the later message.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(second, "Can't find string: ANOTHER_MISSING_KEY");

    // Wrapping the result in a u16string makes the comparison go by content; two bare pointers
    // would be compared by address.
    EXPECT_EQ(std::u16string(table.GetStringW("R2")), u"获得经验");
    EXPECT_EQ(std::u16string(table.GetStringW("MISSING")), u"Can't find string: MISSING");
}

TEST_F(StringTable, ColoursAndFlagsDefaultAndReadSignedDecimals) {
    config.write("stringres.xml", fixture("stringres.xml"));
    const StringEntry* plain = table.find("R0");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->flag, 0);
    // An entry without a colour gets this default. As a signed 32-bit decimal it is 4278255360 -
    // 4294967296 = -16711936, the form the GREEN_SIGNED entry uses.
    EXPECT_EQ(plain->colour, 0xff00ff00u);
    // The signed decimal of 0xff00ff00 is the default colour.
    EXPECT_EQ(table.find("GREEN_SIGNED")->colour, plain->colour);
    EXPECT_EQ(table.find("R2")->colour, 0xffff0000u);
    EXPECT_EQ(table.find("R7")->flag, 7);
}

// Walks through three states: no file, a well-formed file without entries, and a file with
// entries. Only the last one ends the re-reading, so a table can recover from a file that arrives
// late.
TEST_F(StringTable, AMissingOrEmptyFileIsReadAgainAtEveryLookup) {
    EXPECT_STREQ(table.GetString("R0"), "Can't find string: R0");
    config.write("stringres.xml", "<?xml version=\"1.0\"?><root></root>");
    EXPECT_STREQ(table.GetString("R0"), "Can't find string: R0");
    config.write("stringres.xml", "<root><string id=\"R0\" str=\"now\"/></root>");
    EXPECT_STREQ(table.GetString("R0"), "now");
    // Once it has entries the file is not read again, until clear.
    config.write("stringres.xml", "<root><string id=\"R0\" str=\"later\"/></root>");
    EXPECT_STREQ(table.GetString("R0"), "now");
    // Emptying the table puts it back in the state where a lookup reads the file, which is how the
    // changed text gets in.
    table.clear();
    EXPECT_STREQ(table.GetString("R0"), "later");
}

// Unlike GetString, the title lookups report a miss as a null pointer, not as a message, so
// callers must test the result.
TEST_F(StringTable, TitlesAndMarriageTitles) {
    config.write("title.xml", "<root><title id=\"3\" str=\"t3\"/><title str=\"no id\"/><title id=\"4\"/></root>");
    config.write("marriagetitle.xml",
                 "<root><title id=\"1\" str=\"m1\" note=\"n1\"/><title id=\"258\" str=\"m2\"/><title id=\"9\"/></root>");
    EXPECT_STREQ(table.getTitleName(3), "t3");
    // Id 4 is in the file but has no str, which gives the same null as an absent id.
    EXPECT_EQ(table.getTitleName(4), nullptr);
    EXPECT_STREQ(table.getMarriageTitle(1), "m1");
    EXPECT_STREQ(table.getMarriageTitleNote(1), "n1");
    EXPECT_STREQ(table.getMarriageTitle(2), "m2");  // the low byte of 258
    // The title of 258 exists but its element has no note, so only the note is null.
    EXPECT_EQ(table.getMarriageTitleNote(2), nullptr);
    // The id 9 element has no str and does not count; 258 counts as 258 - 256 = 2.
    EXPECT_EQ(table.getLastMarriageTitleId(), 2);
}

// The builders read the global table.
class Builders : public ::testing::Test {
protected:
    // The table is global and keeps its entries between tests. Clearing it makes the next lookup
    // read the file just written.
    void SetUp() override {
        config.write("stringres.xml", fixture("stringres.xml"));
        g_StringRes.clear();
    }
    // Leaves no fixture entries behind for later tests that use the global table.
    void TearDown() override { g_StringRes.clear(); }
    ConfigFolder config;
};

TEST_F(Builders, FormatThousands) {
    // Small negatives check that no comma follows the sign, as in -123. INT_MIN is here because
    // its magnitude, 2147483648, does not fit an int32_t, so it cannot simply be negated.
    const struct {
        int32_t value;
        const char* text;
    } cases[] = {{0, "0"},       {999, "999"},     {1000, "1,000"},         {-123, "-123"},         {-1000, "-1,000"},
                 {123456, "123,456"}, {1234567, "1,234,567"}, {INT_MIN, "-2,147,483,648"}, {INT_MAX, "2,147,483,647"}};
    for (const auto& c : cases) EXPECT_STREQ(StringRes::formatThousands(c.value), c.text) << c.value;
}

// Splits the seconds into days, hours, minutes and seconds. INT_MIN stands for 2147483648 seconds:
// 24855 days leave 11648, 3 hours leave 848, and 14 minutes leave 8. Zero has no part to show and
// gives an empty string.
TEST_F(Builders, Time2StringDropsTheSignAndSkipsZeroParts) {
    const std::string d = cp936("天"), h = cp936("小时"), m = cp936("分"), s = cp936("秒");
    const struct {
        int32_t seconds;
        std::string text;
    } cases[] = {
        {86400 + 3600 + 60 + 1, "1" + d + "1" + h + "1" + m + "1" + s},
        {-60, "1" + m},
        {0, ""},
        {3605, "1" + h + "5" + s},
        {INT_MIN, "24855" + d + "3" + h + "14" + m + "8" + s},
    };
    for (const auto& c : cases) EXPECT_EQ(StringRes::Time2String(c.seconds), c.text) << c.seconds;
}

TEST_F(Builders, KindsProfessionsJobsAndFallbacks) {
    // Kinds are bit masks that may have several bits set, and the first bit tested decides the
    // name, so the order of the tests matters.
    EXPECT_EQ(StringRes::getItemKindName(0x30), cp936("腿部"));       // 0x20 before 0x10
    EXPECT_EQ(StringRes::getItemKindName(0x10), cp936("脚部"));
    EXPECT_EQ(StringRes::getItemKindName(0x280), cp936("武器"));      // 0x200 before 0x80
    EXPECT_EQ(StringRes::getItemKindName(0x4020000), cp936("任务使用"));
    EXPECT_EQ(StringRes::getItemKindName(0), cp936("无"));
    EXPECT_EQ(StringRes::getProfessionName(101), cp936("采矿"));
    EXPECT_EQ(StringRes::getProfessionName(103), cp936("未知专业"));
    EXPECT_EQ(StringRes::getProfessionDesc(101), cp936("在矿脉中采集矿石"));
    // An unknown profession gets this fixed text, spelling included, while 102 below is known but
    // its key is not in the fixture, so the table's miss message comes back.
    EXPECT_STREQ(StringRes::getProfessionDesc(108), "Unknow skill");
    EXPECT_STREQ(StringRes::getProfessionDesc(102), "Can't find string: STRING_WOOD_DESC");
    // Jobs are bits too: 0x25 is 0x01 + 0x04 + 0x20, three names. Each name is followed by a
    // space, the last one included.
    EXPECT_EQ(StringRes::getJobString(0x25), cp936("战士") + " " + cp936("法师") + " " + cp936("牧师") + " ");
    EXPECT_STREQ(StringRes::getJobString(0), "");
    EXPECT_STREQ(StringRes::getStarString(9), "Can't find string: STRING_STAR0");

    // Capturing starts here so that the counts below cover just the two calls that follow; each
    // falls back to the same text and logs one line.
    ScopedLogCapture log;
    EXPECT_EQ(StringRes::getMakeNPCString(7), cp936("无"));
    EXPECT_EQ(ItemID::getAtkTypeString(4), cp936("无"));
    EXPECT_EQ(log.count("[StringRes::getMakeNPCString] "), 1);
    EXPECT_EQ(log.count("[ItemID::getAtkTypeString] "), 1);
}

TEST(HintFormat, ConversionsMustFitTheirArguments) {
    using game::FormatArg;
    using game::FormatResult;
    // Arguments are inserted as they are, so the percent signs in "50%d%s" are not read again.
    // Spare arguments are allowed, missing ones are not. 2.25 is exact in binary and rounds to the
    // even digit, 2.2. A 64-bit value under %d keeps all its digits: 5 * 2^33 = 42949672960.
    const struct {
        const char* format;
        std::vector<FormatArg> args;
        FormatResult result;
        const char* text;
    } cases[] = {
        {"%s joined %d", {FormatArg("50%d%s"), FormatArg(7)}, FormatResult::Ok, "50%d%s joined 7"},
        {"%05.1f|%-4d|%x|%%", {FormatArg(2.25), FormatArg(-3), FormatArg(255u)}, FormatResult::Ok, "002.2|-3  |ff|%"},
        {"%lld %u", {FormatArg(int64_t{1} << 40), FormatArg(uint32_t{4294967295u})}, FormatResult::Ok,
         "1099511627776 4294967295"},
        {"%*d", {FormatArg(4), FormatArg(7)}, FormatResult::Ok, "   7"},
        // A negative "*" width left-justifies; a negative "*" precision is
        // none at all, as if the '.' were not written.
        {"%*d|", {FormatArg(-4), FormatArg(7)}, FormatResult::Ok, "7   |"},
        {"%.*d", {FormatArg(3), FormatArg(7)}, FormatResult::Ok, "007"},
        {"%.*d|%.*x", {FormatArg(-5), FormatArg(42), FormatArg(-1), FormatArg(255u)}, FormatResult::Ok, "42|ff"},
        {"%.*f", {FormatArg(-2), FormatArg(2.5)}, FormatResult::Ok, "2.500000"},
        {"%-*.*s|", {FormatArg(-6), FormatArg(-1), FormatArg("ab")}, FormatResult::Ok, "ab    |"},
        {"%05.*d", {FormatArg(-3), FormatArg(-42)}, FormatResult::Ok, "-0042"},
        {"no conversions", {FormatArg(1)}, FormatResult::Ok, "no conversions"},
        {"%d", {FormatArg("text")}, FormatResult::Mismatch, ""},
        {"%s", {FormatArg(5)}, FormatResult::Mismatch, ""},
        {"%s %s", {FormatArg("one")}, FormatResult::Mismatch, ""},
        {"%n", {FormatArg(0)}, FormatResult::Mismatch, ""},
        {"%ls", {FormatArg("x")}, FormatResult::Mismatch, ""},
        {"%f", {FormatArg(1)}, FormatResult::Mismatch, ""},
        {"100%", {}, FormatResult::Mismatch, ""},
        {"%99999d", {FormatArg(1)}, FormatResult::Mismatch, ""},
        {"%i|%d|%s", {FormatArg(-12), FormatArg(int64_t{5} << 33), FormatArg("")}, FormatResult::Ok,
         "-12|42949672960|"},
        {"%d then %s", {FormatArg(1), FormatArg(2)}, FormatResult::Mismatch, ""},
    };
    for (const auto& c : cases) {
        // Starting from old text shows that a refused format empties the output, even when an
        // earlier conversion had already fitted.
        std::string out = "stale";
        EXPECT_EQ(game::formatChecked(c.format, c.args, 1024, out), c.result) << c.format;
        EXPECT_EQ(out, c.text) << c.format;
    }
    std::string out;
    // The limit counts the terminating null: with 5, four characters fit and five are TooLong,
    // which also empties the output.
    EXPECT_EQ(game::formatChecked("%s", std::vector<FormatArg>{FormatArg("abcd")}, 5, out), FormatResult::Ok);
    EXPECT_EQ(out, "abcd");
    EXPECT_EQ(game::formatChecked("%s", std::vector<FormatArg>{FormatArg("abcde")}, 5, out), FormatResult::TooLong);
    EXPECT_EQ(out, "");
}

// The name filters on a headless screen, whose real message boxes show what
// a check found.
class StringRouting : public PopupScreen {
protected:
    void SetUp() override {
        PopupScreen::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so it has to be
        // checked before the screen's folder is used.
        if (HasFatalFailure()) return;
        host_.write("config/stringres.xml", fixture("stringres.xml"));
        host_.write("config/filterChatKeyword.xml", fixture("filterChatKeyword.xml"));
        host_.write("config/filterNameKeyword.xml", fixture("filterNameKeyword.xml"));
        g_StringRes.clear();
    }
    void TearDown() override {
        g_StringRes.clear();
        PopupScreen::TearDown();
    }
};

// The text of the first call holds all three kinds of match, yet one box opens, for the invalid
// character, so that check comes first.
TEST_P(StringRouting, CheckFilterStopsAtTheFirstMatch) {
    // "$" is an invalid character of the fixture; "abc" a chat word; "GM" a
    // name word (words are compared lower-cased).
    EXPECT_TRUE(g_StringRes.checkFilter("x$abc gm", true, true, true, true));
    ASSERT_EQ(CMsgBox::openCount(), 1);
    EXPECT_EQ(CMsgBox::openBoxes().front()->getText(), u"名字中含有非法字符");
    // Closes the box so that the next count starts from zero.
    CDlgMgr::getInstance()->destroyAll();

    // With the first two flags off the match is still reported, but no box opens.
    EXPECT_TRUE(g_StringRes.checkFilter("x$abc gm", false, false, true, true));
    EXPECT_EQ(CMsgBox::openCount(), 0);
    EXPECT_TRUE(g_StringRes.checkFilter("x gm", true, true, true, true));
    ASSERT_EQ(CMsgBox::openCount(), 1);
    EXPECT_EQ(CMsgBox::openBoxes().front()->getText(), u"名字含有敏感词");
    CDlgMgr::getInstance()->destroyAll();
    // Differs from the call above only in the last flag, which turns the name words off.
    EXPECT_FALSE(g_StringRes.checkFilter("x gm", true, true, true, false));
    EXPECT_EQ(CMsgBox::openCount(), 0);
    // This check tells upper case from lower case, whereas the word lists are compared
    // lower-cased.
    EXPECT_TRUE(g_StringRes.checkNameChars("abc"));
    EXPECT_FALSE(g_StringRes.checkNameChars("ABC"));
}

INSTANTIATE_TEST_SUITE_P(Headless, StringRouting, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test

#include "tests/library/luabind/LuaFixture.h"

namespace ferro::test {
namespace {

// The setup is in the constructor: the base has already made the Lua state and the folder member
// exists by then. The destructor body clears the global table before that folder goes away.
class StringResLua : public LuaFixture {
protected:
    StringResLua() {
        config.write("stringres.xml", fixture("stringres.xml"));
        g_StringRes.clear();
        registerStringResLua(L);
    }
    ~StringResLua() override { g_StringRes.clear(); }
    ConfigFolder config;
};

// Job mask 5 is 1 + 4, two names, and -61 loses its sign to become one minute and one second, the
// same results as from C++.
TEST_F(StringResLua, ScriptsReachTheBuilders) {
    EXPECT_EQ(eval<std::string>("StringRes.getJobString(5)"), cp936("战士") + " " + cp936("法师") + " ");
    EXPECT_EQ(eval<std::string>("StringRes.getProfessionName(103)"), cp936("未知专业"));
    EXPECT_EQ(eval<std::string>("StringRes.Time2String(-61)"), "1" + cp936("分") + "1" + cp936("秒"));
}

}  // namespace
}  // namespace ferro::test

namespace ferro::test {
namespace {

// Property 46 is named from the string table, while 100 to 103 are left to a script function that
// may be absent or may fail.
TEST(PropertyNames, FromTheTableOrTheScript) {
    ConfigFolder config;
    config.write("stringres.xml", fixture("stringres.xml"));
    g_StringRes.clear();
    vexel::kernel::LuaManager* lua = vexel::kernel::l3Kernel_GetLuaManager();
    // Removes any table an earlier script left in this Lua state, so that the first lookups run
    // without one.
    ASSERT_TRUE(lua->DoString("ClientPlayer_PlayerExtData = nil"));
    EXPECT_STREQ(ItemID::getPropertyString(46), "Can't find string: STRING_PRO_MOVESPEED");
    EXPECT_EQ(ItemID::getPropertyString(100), cp936("无"));  // no script table
    // The function gives one outcome per id: a string for 100, nil for 101, a number for 102 and
    // an error for any other.
    ASSERT_TRUE(lua->DoString("ClientPlayer_PlayerExtData = { getPropertyStringInLua = function(id)"
                              " if id == 100 then return 'speed' .. id elseif id == 101 then return nil"
                              " elseif id == 102 then return 5 else error('no such property') end end }"));
    EXPECT_STREQ(ItemID::getPropertyString(100), "speed100");
    ScopedLogCapture log;
    EXPECT_EQ(ItemID::getPropertyString(101), cp936("无"));
    // A nil result is an ordinary "no name" and stays quiet. A number is not taken as text and is
    // logged, although Lua itself could convert it.
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(ItemID::getPropertyString(102), cp936("无"));
    EXPECT_EQ(log.count("[ItemID::getPropertyString] "), 1);
    // The script's error is caught and logged, and the caller still gets the fallback text.
    EXPECT_EQ(ItemID::getPropertyString(103), cp936("无"));
    EXPECT_EQ(log.count("[LUA]error occurred when call [ItemID::getPropertyString]."), 1);
    // Both the script table and the string table outlive this test, so they are put back to empty.
    ASSERT_TRUE(lua->DoString("ClientPlayer_PlayerExtData = nil"));
    g_StringRes.clear();
}

}  // namespace
}  // namespace ferro::test
