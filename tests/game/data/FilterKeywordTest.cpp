// Keyword filter: the chat and name word files (code page 936 fixtures made
// with iconv), the name's character ranges and their errors, the length
// limits, and the once-per-run loading.
#include "game/data/FilterKeyword.h"

#include <gtest/gtest.h>

#include <string>

#include "ConfigFolder.h"
#include "TextFixtures.h"
#include "kernel/LogCapture.h"
#include "platform/Text.h"
#include "support/TestSupport.h"

namespace ferro::test {
namespace {

// A filter loaded from the two fixture files.
class FilterFiles : public ::testing::Test {
protected:
    // Both files must be in the folder before the load calls, since a filter tries each kind of
    // file only once.
    void SetUp() override {
        config.write("filterChatKeyword.xml", fixture("filterChatKeyword.xml"));
        config.write("filterNameKeyword.xml", fixture("filterNameKeyword.xml"));
        // The names as the data spells them; the file system finds them
        // whatever the case.
        filter.loadChatFilterString("/data/config/filterchatkeyword.xml");
        filter.loadNameFilterString("/data/config/FILTERNAMEKEYWORD.xml");
    }

    // Declared before the filter and therefore destroyed after it, so the folder outlasts the
    // object that read from it.
    ConfigFolder config;
    FilterKeyword filter;
};

TEST_F(FilterFiles, NamesKeepToTheRangesWithoutLowerCasing) {
    // The ranges hold Unicode values although the names arrive in code page 936. 张 is 24352 and
    // lies within 19968 to 40869, while the full-width comma is 65292 and lies outside. 'B' is 66,
    // below 'a' at 97, and fails because nothing is lower-cased here.
    EXPECT_EQ(filter.ranges(), (std::vector<std::pair<uint16_t, uint16_t>>{{19968, 40869}, {'a', 'z'}}));
    struct Case {
        std::string name;
        bool allowed;
    } cases[] = {
        {"ab", true},
        {"aB", false},
        {"a1", false},
        {cp936("张三"), true},
        {cp936("张三") + "x", true},
        {cp936("张，三"), false},  // a full-width comma lies outside both ranges
        {"", true},
        // Only the first 21 characters are tested.
        {std::string(21, 'a') + "B", true},
        {std::string(20, 'a') + "B", false},
    };
    // Every tested character has to lie in one of the ranges. An empty name has no character that
    // could fail, so it passes.
    for (const Case& c : cases) EXPECT_EQ(filter.isNameTextAllowed(c.name), c.allowed) << c.name;
}

TEST_F(FilterFiles, WordsAreFoundInLowerCasedText) {
    EXPECT_EQ(filter.chatWords().size(), 3u) << "the empty word is skipped";
    struct Case {
        std::string text;
        bool chat;
        bool name;
    } cases[] = {
        {"xABCx", true, false},
        {"ab c", false, false},
        {"no spam please", true, false},
        {cp936("你说坏话了"), true, false},
        {"iamgm", false, true},
        {"I am a Gm", false, true},
        {cp936("我是管理员"), false, true},
        {"GMabc", true, true},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filter.containsChatWord(c.text), c.chat) << c.text;
        EXPECT_EQ(filter.containsNameWord(c.text), c.name) << c.text;
        // The answer is 1 for a chat word, 2 for a name word and 0 for neither, with chat words
        // taking precedence. "GMabc" holds both kinds: it gives 1 when both lists are asked, 2 for
        // names alone and 1 for chat alone.
        EXPECT_EQ(filter.check(c.text, true, true), c.chat ? 1 : c.name ? 2 : 0) << c.text;
        EXPECT_EQ(filter.check(c.text, false, true), c.name ? 2 : 0) << c.text;
        EXPECT_EQ(filter.check(c.text, true, false), c.chat ? 1 : 0) << c.text;
    }
}

TEST_F(FilterFiles, OnlyTheFirstCharactersOfATextAreSearched) {
    // 511 characters for chat lines, 255 for names; a double-byte character
    // counts once.
    const std::string wide = cp936("字");
    // 508 + 3 = 511 characters just fit. With one more in front, the final 'c' is character 512
    // and is no longer seen, so the word is not found.
    EXPECT_TRUE(filter.containsChatWord(std::string(508, 'x') + "abc"));
    EXPECT_FALSE(filter.containsChatWord(std::string(509, 'x') + "abc"));
    std::string chinese;
    // 508 double-byte characters take 1016 bytes, far beyond 511, yet the word after them is still
    // found. The limit therefore applies to characters and not to bytes.
    for (int i = 0; i < 508; ++i) chinese += wide;
    EXPECT_TRUE(filter.containsChatWord(chinese + "abc"));
    EXPECT_FALSE(filter.containsChatWord(chinese + wide + "abc"));
    // 253 + 2 = 255 characters fit the name limit; in the next line the 'm' is character 256 and
    // is cut off.
    EXPECT_TRUE(filter.containsNameWord(std::string(253, 'x') + "gm"));
    EXPECT_FALSE(filter.containsNameWord(std::string(254, 'x') + "gm"));
}

TEST_F(FilterFiles, EachFileIsTriedOncePerRun) {
    // The file is valid and would add the word "zzz" and a third range if it were read. That none
    // of this appears shows that the second call is ignored even though its path is different.
    config.write("other.xml", "<root><string str=\"zzz\"/><includerange value=\"0-9\"/></root>");
    filter.loadChatFilterString("/data/config/other.xml");
    filter.loadNameFilterString("/data/config/other.xml");
    EXPECT_FALSE(filter.containsChatWord("zzz"));
    EXPECT_TRUE(filter.containsChatWord("abc"));
    EXPECT_EQ(filter.ranges().size(), 2u);

    // A failed first try counts as the one try.
    ScopedLogCapture log;
    // The one try is counted per filter object: this new one attempts its own load although the
    // fixture's filter has already used its try.
    FilterKeyword fresh;
    fresh.loadChatFilterString("/data/config/absent.xml");
    fresh.loadNameFilterString("/data/config/absent.xml");
    // The message carries the usual file name, not the absent.xml that was asked for.
    EXPECT_EQ(log.count("filterChatKeyword.xml Invalid"), 1);
    EXPECT_EQ(log.count("filterNameKeyword.xml Invalid"), 1);
    // The same files loaded well in SetUp, so the empty word lists below come from the used-up try
    // and not from the data.
    fresh.loadChatFilterString("/data/config/filterChatKeyword.xml");
    fresh.loadNameFilterString("/data/config/filterNameKeyword.xml");
    EXPECT_TRUE(fresh.chatWords().empty());
    EXPECT_TRUE(fresh.nameWords().empty());
    EXPECT_TRUE(fresh.isNameTextAllowed("ANY name 123")) << "no range read: every name passes";
}

// Each file holds a good range, a bad one, then another good range and a word. Reading stops at
// the bad entry, so 48 to 57 stays, while A-Z and "gm" are never taken in.
TEST(FilterKeyword, ABadRangeStopsTheNameFileNameWordsIncluded) {
    struct Case {
        // A bound is one character or '#' with a decimal code, and both bounds must use the same
        // form. A missing '-' has its own message only in the '#' form: "#100" logs it, but "az"
        // logs the general error.
        const char* value;
        const char* logLine;
    } cases[] = {
        {"a-zz", "some error in filterNameKeyword.xml"},
        {"az", "some error in filterNameKeyword.xml"},
        {"#100", "can't find '-' in filterNameKeyword.xml"},
        {"#100-200", "some error in filterNameKeyword.xml"},
    };
    ConfigFolder config;
    for (const Case& c : cases) {
        config.write("filterNameKeyword.xml", std::string("<root><includerange value=\"#48-#57\"/>") +
                                                  "<includerange value=\"" + c.value + "\"/>" +
                                                  "<includerange value=\"A-Z\"/><string str=\"gm\"/></root>");
        ScopedLogCapture log;
        // A new filter for each case, because a used one would not load the next file.
        FilterKeyword filter;
        filter.loadNameFilterString("/data/config/filterNameKeyword.xml");
        EXPECT_EQ(filter.ranges(), (std::vector<std::pair<uint16_t, uint16_t>>{{48, 57}})) << c.value;
        EXPECT_TRUE(filter.nameWords().empty()) << c.value;
        EXPECT_EQ(log.count(c.logLine), 1) << c.value;
        // The range read before the error stays in force: '4' and '2' are 52 and 50, inside 48 to
        // 57, while 'A' is 65 and is refused.
        EXPECT_TRUE(filter.isNameTextAllowed("42")) << c.value;
        EXPECT_FALSE(filter.isNameTextAllowed("A")) << c.value;
    }
}

TEST(FilterKeyword, InvalidCharactersAreMatchedByteByByte) {
    FilterKeyword filter;
    // Until a list is set, no character counts as invalid.
    EXPECT_FALSE(filter.containsInvalidChar("any text"));
    filter.setInvalidChars("*& ");
    EXPECT_TRUE(filter.containsInvalidChar("a*b"));
    EXPECT_TRUE(filter.containsInvalidChar("two words"));
    EXPECT_FALSE(filter.containsInvalidChar("plain"));
    // A byte of a double-byte character matches even inside another one.
    filter.setInvalidChars(cp936("张").substr(0, 1));
    // In code page 936, 张 is the bytes D5 C5 and 三 is C8 FD. The list now holds only D5, which
    // occurs in the first character and not in the second.
    EXPECT_TRUE(filter.containsInvalidChar(cp936("张三")));
    EXPECT_FALSE(filter.containsInvalidChar(cp936("三")));
}

}  // namespace
}  // namespace ferro::test
