// The code-page conversions of the font API, with the results the Windows
// functions give: units written, 0 on overflow, sizes measured with a
// destination of 0, bad input replaced rather than refused.
#include <gtest/gtest.h>

#include <string>

#include "basic/font/FontApi.h"
#include "platform/Text.h"

namespace {

using namespace vexel::basic;

// "中文测试" in UTF-16, CP936 and Big5 (CP950).
const std::u16string kWide = u"\u4E2D\u6587\u6D4B\u8BD5";
const std::string kCp936 = "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4";
// "中文" in Big5.
const std::u16string kWide950 = u"\u4E2D\u6587";
const std::string kCp950 = "\xA4\xA4\xA4\xE5";

class FontConversionTest : public ::testing::Test {
protected:
    void TearDown() override { vxFont_SetInternalCodePage(936); }
};

TEST_F(FontConversionTest, Cp936RoundTripsThroughAllFourFunctions) {
    char bytes[32] = {};
    ASSERT_EQ(vxFont_WideCharToMultiByte(kWide.data(), bytes, 4, sizeof bytes), 8);
    EXPECT_EQ(std::string(bytes, 8), kCp936);
    char16_t wide[16] = {};
    ASSERT_EQ(vxFont_MultiByteToWideChar(kCp936.data(), wide, 8, 16), 4);
    EXPECT_EQ(std::u16string(wide, 4), kWide);

    const std::string mixed = "a" + kCp936 + "b";
    const char16_t* back = vxFont_ToWide(mixed.c_str(), 0, true);
    EXPECT_EQ(std::u16string(back), u"a" + kWide + u"b");
    EXPECT_EQ(std::string(vxFont_ToMultiByte(back, 0, false)), mixed);
    // A length converts only that many units.
    EXPECT_EQ(std::u16string(vxFont_ToWide(mixed.c_str(), 3, true)), u"a\u4E2D");
    EXPECT_EQ(std::string(vxFont_ToMultiByte(kWide.c_str(), 1, true)), "\xD6\xD0");
    EXPECT_EQ(vxFont_GetSystemCodePage(), 936);
}

TEST_F(FontConversionTest, CountsAndBuffersFollowTheWindowsResults) {
    char bytes[8];
    char16_t wide[8];
    // A destination of 0 measures.
    EXPECT_EQ(vxFont_WideCharToMultiByte(kWide.data(), nullptr, 4, 0), 8);
    EXPECT_EQ(vxFont_MultiByteToWideChar(kCp936.data(), nullptr, 8, 0), 4);
    // Too small: 0.
    EXPECT_EQ(vxFont_WideCharToMultiByte(kWide.data(), bytes, 4, 7), 0);
    EXPECT_EQ(vxFont_MultiByteToWideChar(kCp936.data(), wide, 8, 3), 0);
    // -1: the zero-terminated source with its terminator.
    EXPECT_EQ(vxFont_WideCharToMultiByte(u"ab", bytes, -1, 8), 3);
    EXPECT_EQ(std::string(bytes), "ab");
    EXPECT_EQ(vxFont_MultiByteToWideChar("\xD6\xD0", wide, -1, 8), 2);
    EXPECT_EQ(wide[0], u'\u4E2D');
    EXPECT_EQ(wide[1], u'\0');
    // What Windows refuses: no source, a count of 0 or below -1, a null
    // destination with a size.
    EXPECT_EQ(vxFont_WideCharToMultiByte(nullptr, bytes, 2, 8), 0);
    EXPECT_EQ(vxFont_WideCharToMultiByte(u"ab", bytes, 0, 8), 0);
    EXPECT_EQ(vxFont_MultiByteToWideChar("ab", wide, -2, 8), 0);
    EXPECT_EQ(vxFont_MultiByteToWideChar("ab", nullptr, 2, 8), 0);
    // Bad input is replaced, not refused: a byte that starts no character,
    // a lead byte cut off at the end, an unpaired surrogate.
    ASSERT_EQ(vxFont_MultiByteToWideChar("a\xFF" "b\xD6", wide, 4, 8), 4);
    EXPECT_EQ(std::u16string(wide, 4), u"a?b?");
    const char16_t lone[] = {u'x', 0xD800, u'y'};
    ASSERT_EQ(vxFont_WideCharToMultiByte(lone, bytes, 3, 8), 3);
    EXPECT_EQ(std::string(bytes, 3), "x?y");
    // A character CP936 cannot hold becomes its default character.
    ASSERT_EQ(vxFont_WideCharToMultiByte(u"\u0E01", bytes, 1, 8), 1);
    EXPECT_EQ(bytes[0], '?');
}

TEST_F(FontConversionTest, StaticResultsAreEmptyWhenTheyDoNotFit) {
    EXPECT_STREQ(vxFont_ToMultiByte(nullptr, 0, true), "");
    EXPECT_EQ(vxFont_ToWide(nullptr, 0, true)[0], u'\0');
    EXPECT_STREQ(vxFont_ToMultiByte(u"", 0, true), "");

    // 512 Chinese characters are 1024 bytes: they fit; one more does not.
    const std::u16string fits(512, u'\u4E2D');
    EXPECT_EQ(std::string(vxFont_ToMultiByte(fits.c_str(), 0, true)).size(), 1024u);
    const std::u16string tooLong(513, u'\u4E2D');
    EXPECT_STREQ(vxFont_ToMultiByte(tooLong.c_str(), 0, true), "");
    const std::string ascii(512, 'a');
    EXPECT_EQ(std::u16string(vxFont_ToWide(ascii.c_str(), 0, true)).size(), 512u);
    const std::string tooWide(513, 'a');
    EXPECT_EQ(vxFont_ToWide(tooWide.c_str(), 0, true)[0], u'\0');
    // Each call overwrites the last result.
    const char* first = vxFont_ToMultiByte(u"one", 0, true);
    vxFont_ToMultiByte(u"two", 0, true);
    EXPECT_STREQ(first, "two");
}

TEST_F(FontConversionTest, InternalCodePage950ConvertsBig5AndTheSystemPageStays936) {
    vxFont_SetInternalCodePage(950);
    char bytes[8];
    ASSERT_EQ(vxFont_WideCharToMultiByte(kWide950.data(), bytes, 2, 8), 4);
    EXPECT_EQ(std::string(bytes, 4), kCp950);
    char16_t wide[8];
    ASSERT_EQ(vxFont_MultiByteToWideChar(kCp950.data(), wide, 4, 8), 2);
    EXPECT_EQ(std::u16string(wide, 2), kWide950);
    EXPECT_EQ(std::u16string(vxFont_ToWide(kCp950.c_str(), 0, true)), kWide950);
    // Without the internal flag the system code page (936) is used.
    EXPECT_EQ(std::string(vxFont_ToMultiByte(kWide950.c_str(), 0, false)), kCp936.substr(0, 4));
    EXPECT_EQ(vxFont_GetSystemCodePage(), 936);

    // A code page the conversions do not know converts nothing.
    vxFont_SetInternalCodePage(1252);
    EXPECT_EQ(vxFont_WideCharToMultiByte(u"a", bytes, 1, 8), 0);
    EXPECT_STREQ(vxFont_ToMultiByte(u"a", 0, true), "");
    EXPECT_STREQ(vxFont_ToMultiByte(u"a", 0, false), "a");
}

}  // namespace
