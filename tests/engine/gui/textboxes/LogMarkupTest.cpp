// The log box's markup parser (runs, colours, hyper keys, faces, images),
// the image file restriction and the prefix search, checked as plain
// records before any widget or font is involved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/textboxes/LogBox.h"
#include "kernel/LogCapture.h"
#include "platform/Text.h"

namespace ferro::test {
namespace {

using namespace vexel::engine;

// A failed conversion becomes "?", so a badly encoded literal shows up as a failed comparison
// instead of reading an empty optional.
std::u16string markupU16(const std::string& utf8) {
    return platform::toUtf16(utf8, platform::CodePage::Utf8).value_or(u"?");
}
// Uses the same "?" fallback in the other direction, so a run whose text has no UTF-8 form still
// prints in the failure message.
std::string markupU8(const std::u16string& text) {
    return platform::fromUtf16(text, platform::CodePage::Utf8).value_or("?");
}

// A run as the table writes it: text/RRGGBB[#key], face:name or
// img:file@x,y,w,h.
std::string describe(const LogRun& run) {
    // Must be tested before the plain image case: a face run also has image set, and what tells
    // the two apart is textureFile. With the order swapped, image markup would be written as
    // "face:" and lose its source rectangle.
    if (run.image && run.textureFile)
        return "img:" + markupU8(run.text) + "@" + std::to_string(run.source.x) + "," +
               std::to_string(run.source.y) + "," + std::to_string(run.source.w) + "," +
               std::to_string(run.source.h);
    if (run.image) return "face:" + markupU8(run.text);
    // Six hex digits and the terminator take seven of the eight bytes, and passing sizeof bounds
    // the write.
    char colour[8];
    std::snprintf(colour, sizeof colour, "%02X%02X%02X", run.r, run.g, run.b);
    // The key is added only when there is one, so "[#7]Bob[#] says" reads as "Bob/FFFFFF#7"
    // followed by " says/FFFFFF".
    return markupU8(run.text) + "/" + colour + (run.hyperKey.empty() ? "" : "#" + markupU8(run.hyperKey));
}

using MarkupLines = std::vector<std::vector<std::string>>;

// The style is taken by value, so what the parser changes in it ends with the call and every table
// row starts from the caller's style. Tests that need colour or key to carry over call
// parseLogMarkup themselves.
MarkupLines parse(const std::string& utf8, const FaceTable& faces, LogStyle style = {}) {
    std::vector<LogLine> lines;
    parseLogMarkup(markupU16(utf8), style, lines, faces);
    MarkupLines out;
    for (const LogLine& line : lines) {
        // The inner list is added before the runs are looked at, so a line without runs appears as
        // {}. "a\n" depends on this to give two lines.
        out.emplace_back();
        for (const LogRun& run : line.runs) out.back().push_back(describe(run));
    }
    return out;
}

TEST(LogMarkup, RunsColoursHyperKeysFacesAndImages) {
    // "1" is a prefix of "12" on purpose. In "x#12y" the lookup stops at "1", which leaves "2y" as
    // text, so "12" cannot be reached while "1" is registered.
    FaceTable faces;
    faces.registerFace("1", "/data/face/a.png", {0, 0, 16, 16}, 16, 16);
    faces.registerFace("12", "/data/face/b.png", {16, 0, 16, 16}, 16, 16);
    faces.registerFace("xyz", "/data/face/c.png", {32, 0, 16, 16}, 20, 20);
    struct Case {
        const char* name;
        std::string text;
        MarkupLines lines;
    };
    // The outer braces of an expectation are lines, the inner ones runs. In the input "\\c" is a
    // backslash and a c, while "\n" is a real line feed; both "\\n" and "\n" break a line, and a
    // carriage return vanishes. Markup that is incomplete stays in the text character for
    // character.
    const Case cases[] = {
        {"plain text", "hello", {{"hello/FFFFFF"}}},
        {"a complete colour code", "a\\cFF0000b", {{"a/FFFFFF", "b/FF0000"}}},
        {"lower-case hex digits", "\\c00ff80x", {{"x/00FF80"}}},
        {"a colour code cut short is text", "a\\cFF00", {{"a\\cFF00/FFFFFF"}}},
        {"a colour code without hex digits is text", "a\\cGG0000b", {{"a\\cGG0000b/FFFFFF"}}},
        {"shortest face name wins", "x#12y", {{"x/FFFFFF", "face:1", "2y/FFFFFF"}}},
        {"a three-letter face", "#xyz!", {{"face:xyz", "!/FFFFFF"}}},
        {"an unknown face is text", "#99", {{"#99/FFFFFF"}}},
        {"hyper key around Bob", "[#7]Bob[#] says", {{"Bob/FFFFFF#7", " says/FFFFFF"}}},
        {"hyper key without ] is text", "[#7Bob", {{"[#7Bob/FFFFFF"}}},
        {"the first ] closes every opener before it", "[#a[#b]x]y", {{"x]y/FFFFFF#a[#b"}}},
        {"openers after the last ] are text", "[#k]a[#b[#c", {{"a[#b[#c/FFFFFF#k"}}},
        {"image markup", "a[<1,2,16,8>/data/gui/f.png]b",
         {{"a/FFFFFF", "img:/data/gui/f.png@1,2,16,8", "b/FFFFFF"}}},
        {"image without ] is text", "[<0,0,16,16>/data/gui/f.png", {{"[<0,0,16,16>/data/gui/f.png/FFFFFF"}}},
        {"image without > is text", "[<0,0,16,16/data/gui/f.png]", {{"[<0,0,16,16/data/gui/f.png]/FFFFFF"}}},
        {"image with three numbers is text", "[<0,0,16>/data/gui/f.png]", {{"[<0,0,16>/data/gui/f.png]/FFFFFF"}}},
        {"an image whose > comes after an earlier opener's", "[<1[<0,0,8,8>/data/a.png]",
         {{"[<1/FFFFFF", "img:/data/a.png@0,0,8,8"}}},
        {"line feed, \\n and CR", "a\r\nb\\nc\rd", {{"a/FFFFFF"}, {"b/FFFFFF"}, {"cd/FFFFFF"}}},
        {"a trailing line feed leaves an empty line", "a\n", {{"a/FFFFFF"}, {}}},
        {"percent signs stay as they are", "100%s %n %%", {{"100%s %n %%/FFFFFF"}}},
        {"the colour holds across lines", "\\c0000FFa\nb", {{"a/0000FF"}, {"b/0000FF"}}},
        {"CJK text", "你好#1", {{"你好/FFFFFF", "face:1"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.text, faces), c.lines) << c.name;
}

// The caller owns the parser state. After the first call style holds key "k" and colour 102030, so
// "two" gets both without any markup of its own and is added as a second run to the existing line.
// The closing "[#]" then empties the key.
TEST(LogMarkup, StyleCarriesAcrossCallsAndTextContinuesTheLastLine) {
    FaceTable faces;
    LogStyle style;
    std::vector<LogLine> lines;
    parseLogMarkup(u"[#k]\\c102030one", style, lines, faces);
    parseLogMarkup(u"two[#]", style, lines, faces);
    // Both sizes are asserted, not just expected, because the next check indexes into them.
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].runs.size(), 2u);
    EXPECT_EQ(describe(lines[0].runs[1]), "two/102030#k");
    EXPECT_TRUE(style.hyperKey.empty());
}

TEST(LogMarkup, ImageMarkupNamesOnlyGameDataAtBoundedSize) {
    FaceTable faces;
    // Refused files leave the markup as text.
    EXPECT_EQ(parse("[<0,0,8,8>../x]", faces), (MarkupLines{{"[<0,0,8,8>../x]/FFFFFF"}}));
    EXPECT_EQ(parse("[<0,0,8,8>/etc/x]", faces), (MarkupLines{{"[<0,0,8,8>/etc/x]/FFFFFF"}}));
    EXPECT_EQ(parse("[<0,0,8,8>/data/../etc/passwd]", faces), (MarkupLines{{"[<0,0,8,8>/data/../etc/passwd]/FFFFFF"}}));
    // Width 4096 and height 300 are both cut to 256. The size is corrected and the image kept,
    // unlike a refused file, which turns the markup back into text.
    EXPECT_EQ(parse("[<0,0,4096,300>/data/big.png]", faces), (MarkupLines{{"img:/data/big.png@0,0,256,256"}}));
    // A negative width is raised to 0 and the height of 8 is kept, so the result is an empty image
    // run and not text.
    EXPECT_EQ(parse("[<0,0,-5,8>/data/a.png]", faces), (MarkupLines{{"img:/data/a.png@0,0,0,8"}}));

    struct Path {
        const char* path;
        bool allowed;
    };
    // The match ignores case and takes backslashes as slashes. Something must follow "/data/", and
    // a ".", ".." or empty part is refused, in the middle as well as at the end. "/datax/a" shows
    // that the folder name has to match as a whole.
    const Path paths[] = {
        {"/data/gui/f.png", true},   {"/DATA/Gui/f.png", true},   {"\\data\\gui\\f.png", true},
        {"/data/../etc/x", false},   {"../x", false},             {"/etc/x", false},
        {"/data", false},            {"/data/", false},           {"/data/a//b", false},
        {"/data/./a", false},        {"/datax/a", false},         {"data/a", false},
        {"/data/a/..", false},       {"", false},
    };
    for (const Path& p : paths) EXPECT_EQ(isLogImageFileAllowed(p.path), p.allowed) << p.path;
}

TEST(LogMarkup, OpenersThatNeverCloseStayTextAndLogNothing) {
    FaceTable faces;
    // Openers of both forms that never close, and image openers whose one
    // far ']' would make the whole rest their file part: all plain text,
    // and none of them logs the rest of the text as a refused file.
    std::string unclosed, farClose;
    for (int i = 0; i < 2000; ++i) unclosed += i % 2 ? "[#" : "[<";
    for (int i = 0; i < 2000; ++i) farClose += "[<0,0,8,8>/data/a";
    // The padding makes even the last opener's file part long: "/data/a" and 300 spaces are 307
    // characters. Without it that opener would name a short, allowed file and become an image.
    farClose += std::string(300, ' ') + "]";
    // This path lies under /data/ and has 310 characters, so its length alone turns it back into
    // text. The 205-character /etc/ path further down is short enough to be logged as refused.
    const std::string longFile = "[<0,0,8,8>/data/" + std::string(300, 'a') + ".png]";
    ScopedLogCapture log;
    for (const std::string& text : {unclosed, farClose, longFile}) {
        const MarkupLines lines = parse(text, faces);
        ASSERT_EQ(lines.size(), 1u);
        ASSERT_EQ(lines[0].size(), 1u);
        EXPECT_EQ(lines[0][0], text + "/FFFFFF");
    }
    EXPECT_TRUE(log.lines.empty());
    // A refused file of a path's length is still logged, once.
    EXPECT_EQ(parse("[<0,0,8,8>/etc/" + std::string(200, 'b') + "]", faces).size(), 1u);
    EXPECT_EQ(log.count("[GUI_editlog::addLine] Image file refused: /etc/bbb"), 1);
}

TEST(LogMarkup, FaceTableKeepsTheFirstEntry) {
    FaceTable faces;
    faces.registerFace("ok", "/data/a.png", {0, 0, 16, 16}, 16, 16);
    // The second "ok" and the empty name are both ignored without an error, which is why the size
    // stays 1 and the file is still a.png.
    faces.registerFace("ok", "/data/b.png", {1, 1, 8, 8}, 8, 8);
    faces.registerFace("", "/data/c.png", {0, 0, 1, 1}, 1, 1);
    ASSERT_EQ(faces.size(), 1u);
    const FaceEntry* e = faces.findFace(u"ok");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->file, "/data/a.png");
    EXPECT_EQ(faces.findFace(u"no"), nullptr);
    faces.clear();
    EXPECT_EQ(faces.size(), 0u);
    EXPECT_EQ(&FaceTable::getInstance(), &FaceTable::getInstance());
}

// Over monotonic widths the search ends within a bounded number of
// measurements and gives the longest fitting prefix; a text whose first
// character is too wide gives 0.
TEST(LogMarkup, PrefixSearchEndsWithTheLongestFittingPrefix) {
    for (int32_t charWidth : {1, 7, 10}) {
        for (int32_t n = 1; n <= 70; ++n) {
            // The range runs from below zero to three past the full width, so it meets no room at
            // all, exact fits and spare room. With width 7, n 3 and 20 available the answer is 2,
            // since 14 fits and 21 does not.
            for (int32_t available = -3; available <= n * charWidth + 3; ++available) {
                int32_t calls = 0;
                auto widthOf = [&](int32_t length) {
                    ++calls;
                    return length * charWidth;
                };
                const int32_t fit = fitPrefix(n, available, widthOf);
                // A plain linear count serves as the reference, so a mistake in the search's
                // stepping cannot hide in the expected value.
                int32_t longest = 0;
                while (longest < n && (longest + 1) * charWidth <= available) ++longest;
                ASSERT_EQ(fit, longest) << "n " << n << " available " << available << " width " << charWidth;
                ASSERT_LE(calls, 2 * n + 8);
            }
        }
    }
    // Uneven widths (a wide glyph in the middle) still give a fitting prefix.
    const std::vector<int32_t> widths{3, 3, 40, 3, 3, 3, 3, 3};
    // The prefix widths are 3, 6, 46, 49, 52, 55, 58 and 61. Just the fit is checked here, not
    // that the prefix is the longest: for 10 available, any answer up to 2 passes.
    auto uneven = [&](int32_t length) {
        int32_t w = 0;
        for (int32_t i = 0; i < length; ++i) w += widths[size_t(i)];
        return w;
    };
    for (int32_t available = 0; available < 70; ++available) {
        const int32_t fit = fitPrefix(8, available, uneven);
        EXPECT_LE(uneven(fit), available) << available;
    }
}

}  // namespace
}  // namespace ferro::test
