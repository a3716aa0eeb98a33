/*
 * Feeds literal inputs to the bar-separated field scanner, the duration text and the double-byte
 * lower-casing. The scanner cases hand typed outputs to the call and hold a log capture open
 * across it, so the stored values and the logged lines are checked together. Where an output may
 * be left unwritten it starts at -1, which a stored 0 cannot be mistaken for.
 */
#include "game/data/TextUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/LogCapture.h"

namespace {

const char* const kParamCountLine = "PARAM count is more than FORMAT count";

TEST(MySScanf, FillsEachOutputFromItsField) {
    int32_t number = 0;
    char text[8] = "x";
    float real = 0;
    ferro::test::ScopedLogCapture log;
    // Fields are split at the bars of the data; the commas in the format separate nothing, as the
    // next test's format without them shows.
    EXPECT_TRUE(mySScanf("12|ab|3.5", "%d,%s,%f", &number, text, &real));
    EXPECT_EQ(number, 12);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(real, 3.5f);
    EXPECT_TRUE(log.lines.empty());
}

TEST(MySScanf, EveryLetterStoresItsWidth) {
    int8_t b = 0;
    uint8_t c = 0;
    int16_t w = 0;
    uint32_t d = 0;
    int64_t l = 0;
    std::string s;
    EXPECT_TRUE(mySScanf(" -5|Qz|  300x|4294967295|-9000000000|a b|", "%B%c%W%D%L%S", &b, &c, &w, &d, &l, &s));
    EXPECT_EQ(b, -5);
    EXPECT_EQ(c, 'Q');
    EXPECT_EQ(w, 300);  // leading blanks read, the trailing letter ends the number
    EXPECT_EQ(d, 4294967295u);
    EXPECT_EQ(l, -9000000000LL);
    EXPECT_EQ(s, "a b");
}

TEST(MySScanf, FieldsAndConversionsThatDoNotPair) {
    struct Case {
        const char* data;
        const char* format;
        int32_t expected[3];
        const char* line;  // a log line part, null when none
    };
    // In the "%d%x%d" row the unknown letter uses up the field 8 but no output, so 9 lands in the
    // second output, not the third.
    const Case cases[] = {
        {"1|2", "%d%d%d", {1, 2, -1}, kParamCountLine},
        {"1|2|3", "%d", {1, -1, -1}, "FORMAT and PARAM are not match，3 will not be parsed."},
        {"", "%d", {-1, -1, -1}, kParamCountLine},
        {"", "no conversion", {-1, -1, -1}, nullptr},
        {"1|", "%d%d", {1, -1, -1}, kParamCountLine},       // nothing after the last bar is no field
        {"1||3", "%d%d%d", {1, 0, 3}, nullptr},              // an empty inner field reads as 0
        {"7|8|9", "%d%x%d", {7, 9, -1}, nullptr},            // an unknown letter skips a field
        {"4", "%d%", {4, -1, -1}, nullptr},                  // a lone '%' at the end is no conversion
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.data) + " / " + c.format);
        int32_t out[3] = {-1, -1, -1};
        ferro::test::ScopedLogCapture log;
        // Three outputs are passed whatever the format asks for. Outputs left over are not logged,
        // and the call answers true even when fields and conversions do not pair.
        EXPECT_TRUE(mySScanf(c.data, c.format, &out[0], &out[1], &out[2]));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], c.expected[i]) << i;
        if (c.line) {
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_NE(log.lines[0].find(c.line), std::string::npos) << log.lines[0];
            EXPECT_NE(log.lines[0].find("<Info>"), std::string::npos);
        } else {
            EXPECT_TRUE(log.lines.empty());
        }
    }
}

TEST(MySScanf, LongTextIsCutToItsBuffer) {
    char name[6];
    // Filled without a terminator, so the string comparison below holds only if the scan writes
    // one.
    std::memset(name, 'z', sizeof(name));
    char tail[4] = "yyy";
    char dynamic[3];
    ferro::test::ScopedLogCapture log;
    // One byte of each buffer is kept for the terminator: 16 bytes are cut to 5 in name[6], and 5
    // to 2 in dynamic[3], whose size is passed explicitly.
    EXPECT_TRUE(mySScanf("abcdefghijklmnop|xy|12345", "%s%s%s", name, tail, ScanOut::text(dynamic, sizeof(dynamic))));
    EXPECT_STREQ(name, "abcde");
    EXPECT_STREQ(tail, "xy");
    EXPECT_STREQ(dynamic, "12");
    EXPECT_EQ(log.count("[mySScanf] field of 16 bytes cut to 5."), 1);
    EXPECT_EQ(log.count("[mySScanf] field of 5 bytes cut to 2."), 1);
}

TEST(MySScanf, OutputsThatDoNotFitTheirConversionAreLeftAlone) {
    int16_t narrow = -1;
    int32_t after = -1;
    ferro::test::ScopedLogCapture log;
    // The refused 16-bit output still uses up its field, so 5 and not 70000 reaches the second
    // output. The third conversion finds no output at all.
    EXPECT_TRUE(mySScanf("70000|5|6", "%d%d%d", &narrow, &after));
    EXPECT_EQ(narrow, -1);
    EXPECT_EQ(after, 5);
    EXPECT_EQ(log.count("[mySScanf] conversion %d does not fit its output 0."), 1);
    EXPECT_EQ(log.count("[mySScanf] conversion %d has no output."), 1);
}

TEST(FormatDuration, DaysHoursMinutesSeconds) {
    const struct {
        uint32_t seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"},
        {61, "01:01"},
        {3661, "01:01:01"},
        {90061, "1:01:01:01"},
        {86400, "1:00:00:00"},
        {3600, "01:00:00"},
        {4294967295u, "49710:06:28:15"},
    };
    // Hours appear only from 3600 seconds and days from 86400, the days unpadded. The largest
    // input is 49710 days and 23295 seconds, which is 06:28:15.
    for (const auto& c : cases) EXPECT_EQ(formatDuration(c.seconds), c.text) << c.seconds;
}

TEST(ToLowerDbcs, TrailBytesOfDoubleByteCharactersStay) {
    // 0xC4 0x41 is one double-byte character whose trail byte reads as 'A'.
    char text[] = "AbC\xC4" "AZ\x81";
    // The final 0x81, like 0xB0 below, is a lead byte followed only by the terminator, which must
    // not be taken as its trail byte.
    toLowerDbcs(text);
    EXPECT_STREQ(text, "abc\xC4" "Az\x81");
    char leadLast[] = "Q\xB0";
    toLowerDbcs(leadLast);
    EXPECT_STREQ(leadLast, "q\xB0");
    toLowerDbcs(nullptr);
}

}  // namespace
