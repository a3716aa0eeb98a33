/*
 * Exercises the platform layer's random numbers, x87 control word, environment variables, code
 * page conversion and shared library loading through their public calls. No fixture ties the tests
 * together, so those that change process or thread state undo it themselves: the control word is
 * put back, the test variable is deleted and library references are closed. Threads started here
 * hand results back through a captured vector or an exit code, read only after the join.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/CRuntime.h"
#include "platform/DynamicLibrary.h"
#include "platform/Environment.h"
#include "platform/HostFiles.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/Wait.h"

using namespace platform;

// The expected values fit the well-known generator state * 214013 + 2531011, returning bits 16 to
// 30. Seed 1 gives the state 2745024, and 2745024 >> 16 is 41.
TEST(CRuntime, RandFollowsTheClassicSequencePerThread) {
    crtSrand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected) EXPECT_EQ(crtRand(), value);
    // Another thread starts from seed 1 and does not disturb this one.
    std::vector<int> other;
    UniqueHandle t(startThread([&] {
        for (int i = 0; i < 5; ++i) other.push_back(crtRand());
        return 0u;
    }));
    // The join must come before the comparison: the vector has no lock, and the other thread
    // appends to it until it ends.
    joinThread(t.get());
    EXPECT_EQ(other, std::vector<int>(std::begin(expected), std::end(expected)));
    // Seeding again restarts the sequence. The discarded call returns 41, so the next one must
    // give 18467.
    crtSrand(1);
    crtRand();
    EXPECT_EQ(crtRand(), 18467);
    // The largest seed must not let a high bit through: results stay within 0 and kRandMax.
    crtSrand(0xFFFFFFFFu);
    for (int i = 0; i < 1000; ++i) {
        int v = crtRand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, kRandMax);
    }
}

TEST(CRuntime, X87ControlWordSetAndRestore) {
    // The control word governs x87 arithmetic on this thread, so it is saved first. The checks are
    // EXPECT, not ASSERT, so a mismatch still reaches the restore below.
    const uint16_t saved = x87ControlWord();
    // 0x27F: all exceptions masked, 53-bit precision, round to nearest.
    setX87ControlWord(0x027F);
    EXPECT_EQ(x87ControlWord(), 0x027F);
    // 24-bit precision and round toward zero.
    setX87ControlWord(0x0C7F);
    EXPECT_EQ(x87ControlWord(), 0x0C7F);
    setX87ControlWord(saved);
    EXPECT_EQ(x87ControlWord(), saved);
}

// The return value has two meanings. When the buffer is large enough it is the length without the
// terminator (5 for "hello"); when it is too small it is the size needed with the terminator (6).
// A missing variable gives 0.
TEST(Environment, Win32SizeConventions) {
    ASSERT_TRUE(setEnvironmentVariable("PLATFORM_TEST_VAR", "hello"));
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(getEnvironmentVariable("PLATFORM_TEST_VAR", buf, sizeof buf), 5u);  // length copied
    EXPECT_STREQ(buf, "hello");
    // The filler makes a partial copy visible: after the call with too small a buffer the first
    // byte must still be '#'.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(getEnvironmentVariable("PLATFORM_TEST_VAR", buf, 5), 6u);  // size needed incl. terminator
    EXPECT_EQ(buf[0], '#');                                              // untouched
    EXPECT_EQ(getEnvironmentVariable("PLATFORM_TEST_VAR", nullptr, 0), 6u);
    EXPECT_EQ(getEnvironmentVariable("PLATFORM_TEST_VAR", buf, 6), 5u);  // exactly fits
    EXPECT_EQ(environmentVariable("PLATFORM_TEST_VAR"), std::optional<std::string>("hello"));
    ASSERT_TRUE(setEnvironmentVariable("PLATFORM_TEST_VAR", nullptr));  // null deletes
    EXPECT_EQ(getEnvironmentVariable("PLATFORM_TEST_VAR", buf, sizeof buf), 0u);
    EXPECT_FALSE(environmentVariable("PLATFORM_TEST_VAR").has_value());
    EXPECT_FALSE(setEnvironmentVariable("BAD=NAME", "x"));
    EXPECT_FALSE(setEnvironmentVariable("", "x"));
}

TEST(Text, Cp936RoundTrips) {
    struct Case {
        std::string cp936;
        std::string utf8;
        std::u16string utf16;
    };
    // In the mixed case the '-' also ends the hex escape before it; a digit placed right after
    // \xC3 would be taken as part of that escape.
    const Case cases[] = {
        {"\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},  // 中文
        {"abc", "abc", u"abc"},
        {"", "", u""},
        {"A\xC4\xE3\xBA\xC3-1", "A\xE4\xBD\xA0\xE5\xA5\xBD-1", u"A\u4F60\u597D-1"},  // A你好-1
        {"\x81\x40", "\xE4\xB8\x82", u"\u4E02"},                                          // lowest lead byte
    };
    for (const Case& c : cases) {
        // The converters return optionals, so a failed conversion compares unequal to the plain
        // string and fails the check, even for the empty case.
        EXPECT_EQ(convertText(c.cp936, CodePage::Cp936, CodePage::Utf8), c.utf8);
        EXPECT_EQ(convertText(c.utf8, CodePage::Utf8, CodePage::Cp936), c.cp936);
        EXPECT_EQ(toUtf16(c.cp936, CodePage::Cp936), c.utf16);
        EXPECT_EQ(fromUtf16(c.utf16, CodePage::Cp936), c.cp936);
        EXPECT_EQ(toUtf16(c.utf8, CodePage::Utf8), c.utf16);
    }
}

TEST(Text, Cp950AndUnmappableText) {
    // 中文 in CP950 (Big5) is A4 A4 A4 E5.
    EXPECT_EQ(fromUtf16(u"\u4E2D\u6587", CodePage::Cp950), std::string("\xA4\xA4\xA4\xE5"));
    EXPECT_EQ(toUtf16("\xA4\xA4\xA4\xE5", CodePage::Cp950), std::u16string(u"\u4E2D\u6587"));
    // A cut-off CP936 character, an emoji CP936 lacks, an unpaired surrogate.
    EXPECT_FALSE(toUtf16("ab\xD6", CodePage::Cp936).has_value());
    // The lone lead byte 0xD6 becomes a single '?', and the text before it is kept.
    EXPECT_EQ(toUtf16("ab\xD6", CodePage::Cp936, Unmappable::Replace), std::u16string(u"ab?"));
    const std::u16string emoji = u"x\U0001F600y";
    EXPECT_FALSE(fromUtf16(emoji, CodePage::Cp936).has_value());
    // U+1F600 is two UTF-16 units, D83D and DE00, and each is replaced separately, hence two
    // question marks.
    EXPECT_EQ(fromUtf16(emoji, CodePage::Cp936, Unmappable::Replace), std::string("x??y"));
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(fromUtf16(lone, CodePage::Utf8, Unmappable::Replace), std::string("a?b"));
    EXPECT_FALSE(convertText("\xFF\xFE", CodePage::Utf8, CodePage::Cp936).has_value());
}

TEST(Text, Cp936LeadBytes) {
    struct Case {
        uint8_t byte;
        bool lead;
    };
    // Both edges are tested from each side: 0x80 and 0xFF are not lead bytes, while 0x81 and 0xFE
    // are.
    for (Case c : {Case{0x00, false}, Case{0x41, false}, Case{0x7F, false}, Case{0x80, false},
                   Case{0x81, true}, Case{0xD6, true}, Case{0xFE, true}, Case{0xFF, false}})
        EXPECT_EQ(isCp936LeadByte(c.byte), c.lead) << int(c.byte);
}

TEST(Text, ConvertersWorkOnSeveralThreads) {
    std::vector<UniqueHandle> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back(startThread([] {
            for (int n = 0; n < 200; ++n)
                if (convertText("\xD6\xD0\xCE\xC4", CodePage::Cp936, CodePage::Utf8) != "\xE4\xB8\xAD\xE6\x96\x87")
                    return 1u;
            return 0u;
        }));
    }
    for (auto& t : threads) {
        joinThread(t.get());
        // Starts at a value no worker returns, so a failed exit code query cannot pass for
        // success.
        uint32_t code = 9;
        threadExitCode(t.get(), &code);
        EXPECT_EQ(code, 0u);
    }
}

TEST(DynamicLibrary, OpenSymbolCloseAndAlreadyLoaded) {
    const std::string dir = PLATFORM_TEST_PLUGIN_DIR;
    const std::string name = dir + "/PlatformTestPlugin";  // ".so" is added
    EXPECT_EQ(findLoadedLibrary(name), nullptr);
    // The counter covers the whole process, so the test compares against this starting value and
    // not against fixed numbers.
    const uint64_t opens = libraryOpenCount();
    Library* lib = openLibrary(name);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(libraryOpenCount(), opens + 1);
    auto add = reinterpret_cast<int (*)(int, int)>(librarySymbol(lib, "platformTestAdd"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(*static_cast<int*>(librarySymbol(lib, "platformTestValue")), 42);
    EXPECT_EQ(librarySymbol(lib, "noSuchSymbol"), nullptr);
    EXPECT_EQ(libraryPath(lib), dir + "/PlatformTestPlugin.so");
    // Found again under another spelling and with "\" separators.
    std::string other = dir + "\\PLATFORMTESTPLUGIN.so";
    // A successful lookup takes its own reference. Both closes below are needed before the library
    // unloads, and the symbols fetched above must not be used after that.
    Library* again = findLoadedLibrary(other);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again, lib);
    EXPECT_TRUE(closeLibrary(again));
    EXPECT_TRUE(closeLibrary(lib));
    EXPECT_EQ(findLoadedLibrary(name), nullptr);  // unloaded with the last reference
    // Looking up an already loaded library is no open; a failed load is one.
    EXPECT_EQ(libraryOpenCount(), opens + 1);
    EXPECT_EQ(openLibrary(dir + "/Missing"), nullptr);
    EXPECT_EQ(libraryOpenCount(), opens + 2);
    EXPECT_FALSE(closeLibrary(nullptr));
}

TEST(DynamicLibrary, OwnLibrary) {
    Library* own = ownLibrary();
    ASSERT_NE(own, nullptr);
    // This test links the platform layer in statically: its own module is the program.
    EXPECT_EQ(libraryPath(own), executablePath());
    // The library returned for the program itself is also closed by the caller.
    EXPECT_TRUE(closeLibrary(own));
}
