// Token streams of the engine script language's scanner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler/ScriptScanner.h"
#include "script/compiler/ScriptTokens.h"

namespace vexel::kernel {
namespace {

// Renders the whole token stream as text: named tokens as their code with
// the value, single characters as themselves, reports as !report!.
struct Scan {
    // Tokens are separated by one space. A string literal keeps its own spaces, so "str:x y" is
    // one token.
    std::string tokens;
    // Kept apart from the tokens, in the order in which the scanner raised them.
    std::vector<std::string> reports;
    int32_t lastLine = 0;
};

// The report callback writes into result by reference, which works because the scanner is local
// and goes away before result does.
Scan scanAll(std::string_view text) {
    Scan result;
    ScriptScanner scanner([&](const std::string& report) { result.reports.push_back(report); });
    scanner.scanText(text);
    // The bound keeps a scanner that never delivers kTokEnd from hanging the test; the stream is
    // then cut after 1000 tokens and the comparison fails.
    for (int guard = 0; guard < 1000; ++guard) {
        int32_t token = scanner.nextToken();
        if (token == kTokEnd) break;
        if (!result.tokens.empty()) result.tokens += ' ';
        // Codes below 256 are the character itself; keywords and multi-character operators have
        // larger codes and are printed as numbers further down.
        if (token < 256) {
            result.tokens += static_cast<char>(token);
        } else if (token == kTokIdentifier) {
            // value() describes the token fetched last, so it has to be read before the next call
            // of nextToken.
            result.tokens += "id:" + scanner.value().text;
        } else if (token == kTokStringLiteral) {
            result.tokens += "str:" + scanner.value().text;
        } else if (token == kTokIntLiteral) {
            result.tokens += "int:" + std::to_string(scanner.value().intValue);
        } else if (token == kTokFloatLiteral) {
            result.tokens += "float:" + std::to_string(scanner.value().floatValue);
        } else {
            result.tokens += std::to_string(token);
        }
    }
    // Taken after the end was reached, so it also counts line breaks behind the last token.
    result.lastLine = scanner.line();
    return result;
}

struct TokenCase {
    const char* text;
    const char* tokens;
};

// Number cases show the limits. A decimal that is too large stops at 2147483647, while hexadecimal
// keeps the bit pattern, so 0xffffffff is -1. Of 0x123456789 only the first eight digits count,
// giving 0x12345678 = 305419896. The byte B0 is 176, read as signed 176 - 256 = -80. There is no
// exponent form, so "1e5" splits into 1 and the name e5.
TEST(ScriptScanner, TokenStreams) {
    const TokenCase cases[] = {
        // Keywords win only at equal length; case matters.
        {"while1 TRUEx while(", "id:while1 id:TRUEx 266 ("},
        {"forx elseif Int true", "id:forx id:elseif id:Int id:true"},
        {"else for if int float string object do while", "258 259 260 261 262 263 264 265 266"},
        {"break continue vec2 vec3 vec4 mat22 mat33 mat44", "277 278 280 281 282 283 284 285"},
        {"void return suspend NULL new arraysize resizearray", "288 289 292 293 304 305 306"},
        {"TRUE FALSE _a1", "int:1 int:0 id:_a1"},
        // Longest operator match.
        {"x<<=2", "id:x 301 int:2"},
        {"===", "268 ="},
        {"&& == != >= <= || << >> ++ --", "267 268 269 270 271 272 286 287 290 291"},
        {"+= -= *= /= |= &= ^= <<= >>= %=", "294 295 296 297 298 299 300 301 302 303"},
        {"#(),{}[]=><!+-*/%|&^~;.:", "# ( ) , { } [ ] = > < ! + - * / % | & ^ ~ ; . :"},
        {"a+++b", "id:a 290 + id:b"},
        // Numbers.
        {"1.5f", "float:1.500000 id:f"},
        {"1e5", "int:1 id:e5"},
        {"1.5.2", "float:1.500000 . int:2"},
        {"1. .5", "int:1 . . int:5"},
        {"007 0x1F 0xff 0X1f", "int:7 int:31 int:255 int:0 id:X1f"},
        {"0xffffffff 0x123456789", "int:-1 int:305419896"},
        {"0xg", "int:0 id:xg"},
        {"99999999999", "int:2147483647"},
        // Character literals are signed bytes.
        {"'a' '\xB0' ' '", "int:97 int:-80 int:32"},
        // Strings: no escapes, no line breaks.
        {"\"\" \"x y\"", "str: str:x y"},
        // Comments nest; "//" only matters inside one.
        {"/* a /* b */ c */ d", "id:d"},
        {"/* // */ x */\n x */ y", "id:y"},
        {"a // b", "id:a / / id:b"},
        {"a/**/b", "id:a id:b"},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.text);
        Scan scan = scanAll(c.text);
        EXPECT_EQ(scan.tokens, c.tokens);
        // Odd but valid input, such as "0xg" or "1. .5", must split into tokens without a report.
        EXPECT_TRUE(scan.reports.empty());
    }
}

// Each stray byte gives one report holding just that byte, and scanning resumes right behind it. A
// quote without its partner is treated the same way, so "open" after it comes out as an ordinary
// name.
TEST(ScriptScanner, StrayBytesAreReportedAndSkipped) {
    Scan scan = scanAll("a\r\n$b ? @ ` \\ \x80 ' \"open\n");
    EXPECT_EQ(scan.tokens, "id:a id:b id:open");
    EXPECT_EQ(scan.reports, (std::vector<std::string>{"\r", "$", "?", "@", "`", "\\", "\x80", "'", "\""}));
    // The carriage return does not count as a line of its own.
    EXPECT_EQ(scan.lastLine, 3);
}

// The script text is "a\"b" with its quotes. The backslash is an ordinary character, so the string
// ends at the second quote, b becomes a name and the last quote is left over as a stray byte.
TEST(ScriptScanner, StringAfterBackslashEndsAtTheQuote) {
    Scan scan = scanAll("\"a\\\"b\"");
    EXPECT_EQ(scan.tokens, "str:a\\ id:b");
    EXPECT_EQ(scan.reports, std::vector<std::string>{"\""});
}

TEST(ScriptScanner, LinesAreCountedInCodeCommentsAndSkippedText) {
    // Built without a report callback, which the scanner must accept.
    ScriptScanner scanner;
    scanner.scanText("a\n/* x\n\n */ b // c\n\nd");
    EXPECT_EQ(scanner.nextToken(), kTokIdentifier);
    EXPECT_EQ(scanner.line(), 1);
    EXPECT_EQ(scanner.nextToken(), kTokIdentifier);
    EXPECT_EQ(scanner.value().text, "b");
    EXPECT_EQ(scanner.line(), 4);
    // Outside a comment "//" is two division tokens, and the "c" behind it is scanned as a name.
    EXPECT_EQ(scanner.nextToken(), '/');
    EXPECT_EQ(scanner.nextToken(), '/');
    EXPECT_EQ(scanner.nextToken(), kTokIdentifier);
    EXPECT_EQ(scanner.nextToken(), kTokIdentifier);
    EXPECT_EQ(scanner.value().text, "d");
    EXPECT_EQ(scanner.line(), 6);
    EXPECT_EQ(scanner.nextToken(), kTokEnd);
}

TEST(ScriptScanner, UnclosedCommentIsReportedOnceAndStateDoesNotLeak) {
    std::vector<std::string> reports;
    ScriptScanner scanner([&](const std::string& r) { reports.push_back(r); });
    scanner.scanText("a /* /* */ b\n /* a // */ b");
    EXPECT_EQ(scanner.nextToken(), kTokIdentifier);
    EXPECT_EQ(scanner.nextToken(), kTokEnd);
    // Asking again after the end must return kTokEnd once more without repeating the report.
    EXPECT_EQ(scanner.nextToken(), kTokEnd);
    EXPECT_EQ(reports, std::vector<std::string>{"Unclosed comment."});
    EXPECT_GT(scanner.commentDepth(), 0);

    // The next text starts outside any comment, at line 1.
    scanner.scanText("x");
    EXPECT_EQ(scanner.line(), 1);
    EXPECT_EQ(scanner.nextToken(), kTokIdentifier);
    EXPECT_EQ(scanner.value().text, "x");
}

TEST(ScriptScanner, TextEndsAtItsFirstNul) {
    // The explicit length puts "b" inside the view. Built from the bare literal, the view would
    // already stop at the NUL and the scanner's own check would go untested.
    Scan scan = scanAll(std::string_view("a\0b", 3));
    EXPECT_EQ(scan.tokens, "id:a");
}

}  // namespace
}  // namespace vexel::kernel
