// The sample game's string table, filters, effect, icon and sound tables
// (scripts/sample/strings.py), read by their own loaders from the site.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SampleSite.h"
#include "TextFixtures.h"
#include "game/data/EffectRes.h"
#include "game/data/FilterKeyword.h"
#include "game/data/SoundDB.h"
#include "game/data/StringRes.h"
#include "kernel/LogCapture.h"
#include "platform/Text.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {
namespace {

using SampleTables = SampleSite;

// Looks up each listed key in a table of its own; a key that is missing is named in the failure
// message by the streamed key. The two title lookups then check that a text can also be reached by
// a number.
TEST_F(SampleTables, TheStringTableHoldsTheTextsTheClientAsksFor) {
    CStringRes table;
    ScopedLogCapture log;
    for (const char* key : {"STRING_OK", "STRING_CANCEL", "STRING_ACCEPT", "STRING_REFUSE", "STRING_WILL",
                            "STRING_UNWILL", "SCREEN_SHOT_OK", "SCREEN_SHOT_FAIL", "ERROR_CONNECT", "NAME_NULL",
                            "INVALID_CHAR_IN_NAME", "STRING_VALID", "CHAT_FIND_KEYWORD", "NEW_NAME_FIND_KEYWORD"})
        EXPECT_NE(table.find(key), nullptr) << key;
    EXPECT_EQ(table.GetString("STRING_OK"), cp936("确定"));
    EXPECT_EQ(table.find("SCREEN_SHOT_FAIL")->colour, 0xffff0000u);
    EXPECT_STREQ(table.getTitleName(2), cp936("冒险者").c_str());
    EXPECT_STREQ(table.getMarriageTitleNote(2), cp936("结婚一百天的称号").c_str());
    EXPECT_EQ(table.getLastMarriageTitleId(), 2);
    // Checked last, so that the lookups and the two title queries above are covered as well: none
    // of them may log a line.
    EXPECT_TRUE(log.lines.empty());
}

// Every text the string table's builders can ask for is in the sample.
TEST_F(SampleTables, TheBuildersFindTheirKeys) {
    // The builders take no table argument, so the global one is cleared first: texts left by an
    // earlier case must not answer for the sample's. The clear at the end keeps the sample's texts
    // from reaching later cases in the same way.
    g_StringRes.clear();
    std::vector<std::string> texts;
    // Each pass asks for a single-bit mask, 1, 2, 4 and so on up to 1 << 26; with the two skipped
    // bits that makes 25 kinds.
    for (int bit = 0; bit < 27; ++bit) {
        if (bit == 24 || bit == 25) continue;  // no kind of its own
        texts.push_back(StringRes::getItemKindName(1u << bit));
    }
    // 999 lies outside the id ranges used for the descriptions below, 101 to 107 and 201 to 212,
    // and must still yield a text that is not the missing-key one.
    for (uint16_t id : {101, 102, 104, 106, 107, 201, 204, 206, 207, 208, 209, 210, 212, 999})
        texts.push_back(StringRes::getProfessionName(id));
    for (uint16_t id = 101; id <= 107; ++id) texts.push_back(StringRes::getProfessionDesc(id));
    for (uint16_t id = 201; id <= 212; ++id) texts.push_back(StringRes::getProfessionDesc(id));
    for (int32_t kind : {201, 204, 210}) texts.push_back(StringRes::getMakeNPCString(kind));
    for (int32_t level = 1; level <= 5; ++level) texts.push_back(StringRes::getStarString(level));
    // 0x3f has the six lowest bits set and 0x7 the three lowest, so one call covers several flags
    // at once.
    texts.push_back(StringRes::getJobString(0x3f));
    texts.push_back(StringRes::getPetJobString(0x7));
    texts.push_back(StringRes::getRaceString(0x3f));
    texts.push_back(StringRes::getSexString(1));
    texts.push_back(StringRes::getSexString(2));
    // Counted in seconds, 90061 is 86400 + 3600 + 60 + 1: one day, one hour, one minute and one
    // second, so that no unit is zero.
    texts.push_back(StringRes::Time2String(90061));
    for (const char* key : {"NAME", "NAME_LEN_VALID", "STRING_PLAYER_LVL", "STRING_MAKE_SUCCESS", "STRING_MAKE_FAIL",
                            "STRING_ENCHANT_SUCCESS", "STRING_ENCHANT_FAIL", "STRING_DISENCHANT_SUCCESS",
                            "STRING_DISENCHANT_FAIL", "TRADE_INPUT_MAX_ERROR", "ERROR_UNDECIDED", "KICK_BYGM",
                            "ERROR_COMPOSITE_PLAYERLEVELMISMATCH", "STRING_ATKTYPE_RANGE_M", "STRING_DEFTYPE_COTTON",
                            "STRING_SLOTTYPE_TRADEPLAYER", "STRING_PRO_MOVESPEED", "STRING_PRO_REGENRAGE"})
        texts.push_back(g_StringRes.GetString(key));
    // A search inside the text rather than a comparison, because a builder may put the missing-key
    // text in the middle of a longer string.
    for (const std::string& text : texts) EXPECT_EQ(text.find("Can't find string"), std::string::npos) << text;
    g_StringRes.clear();
}

TEST_F(SampleTables, TheFilterFilesLoadWithTheFilterReader) {
    FilterKeyword filter;
    filter.loadChatFilterString("/data/config/filterChatKeyword.xml");
    filter.loadNameFilterString("/data/config/filterNameKeyword.xml");
    EXPECT_EQ(filter.chatWords().size(), 3u);
    EXPECT_EQ(filter.nameWords().size(), 3u);
    EXPECT_EQ(filter.ranges().size(), 4u);
    // The chat text and the name below are longer than a bare keyword: "xxgmxx" has other letters
    // on both sides, so a word has to be found anywhere in the text.
    EXPECT_TRUE(filter.containsChatWord(cp936("你这个骗子")));
    EXPECT_TRUE(filter.containsNameWord("xxgmxx"));
    // Both names begin with the same two characters. The first adds letters and a digit and
    // passes; the second adds only a full-width exclamation mark, which is therefore what gets it
    // refused.
    EXPECT_TRUE(filter.isNameTextAllowed(cp936("张三abc9")));
    EXPECT_FALSE(filter.isNameTextAllowed(cp936("张三！")));
}

TEST_F(SampleTables, EffectIconAndSoundTablesReadWhole) {
    CEffectRes effects;
    ScopedLogCapture log;
    EXPECT_TRUE(effects.isTimedEffect("levelup"));
    // Every effect of the sample table, each under its own name.
    std::string texiao;
    // The host file is read directly, past the loader, so that the expected count does not depend
    // on the code being tested.
    ASSERT_TRUE(platform::readWholeFile(dataPath("../data/sample/site/config/texiao.xml").string(), &texiao));
    size_t written = 0;
    // The space in the pattern keeps a longer tag name that starts with "effect" from being
    // counted, and at + 1 moves the search past the match just found; without it the loop would
    // not end.
    for (size_t at = texiao.find("<effect "); at != std::string::npos; at = texiao.find("<effect ", at + 1)) ++written;
    EXPECT_GE(written, 26u);  // the gem glows and the battle's effects among them
    // Effects are looked up by name, so two elements sharing an effectname would leave fewer
    // entries than were written.
    EXPECT_EQ(effects.effects().size(), written);
    EXPECT_TRUE(effects.effects().at("arrow").needsTarget);

    TiXmlDocument icons;
    std::string bytes;
    ASSERT_TRUE(platform::readWholeFile(dataPath("../data/sample/site/config/icon.xml").string(), &bytes));
    // The legacy setting makes TinyXML take the bytes as they stand instead of decoding them as
    // UTF-8.
    icons.Parse(bytes.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    CIconRes table;
    table.parse(icons);
    size_t iconsWritten = 0;
    for (size_t at = bytes.find("<icon "); at != std::string::npos; at = bytes.find("<icon ", at + 1)) ++iconsWritten;
    EXPECT_GE(iconsWritten, 7u);
    EXPECT_EQ(table.icons().size(), iconsWritten);
    EXPECT_EQ(table.icons().at(2).x, 76);
    EXPECT_EQ(table.cursor(2).file, "/data/skin/image/cursor/hand.png");
    table.release();  // the cell grids' global image goes with it
    // The capture began before the first effect lookup, so this covers the effect table, the icon
    // parsing and the release.
    EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace ferro::test
