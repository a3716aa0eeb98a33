// The font API's contract: the messages and failure values of every entry,
// handle sharing, argument checks, metrics and installation.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "basic/font/FontApi.h"
#include "kernel/LogCapture.h"
#include "vfs/KernelFiles.h"
#include "vfs/StreamTestSupport.h"

namespace {

using namespace vexel::basic;
using fonttest::FontTest;
using fonttest::kDejaVuSans;
using fonttest::loadFontFile;

// Only the low 32 bits are printed, as eight upper-case digits, so the text can match the API's
// log lines on a 64-bit build too; null gives "0x00000000". The ten characters and the terminator
// fit in the 16 bytes.
std::string hex32(const void* pointer) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

// This test uses no fixture, so it makes the uninitialised state itself and ends with its own
// initialisation and shutdown. It first checks each refusal, then the calls that work without a
// font system, and last that the refused settings left no trace.
TEST(FontApiUninitialised, EveryEntryLogsItsLineAndFails) {
    vxFont_Shutdown();
    ASSERT_FALSE(vxFont_IsInitialized());
    // One variable serves as the memory behind the fake handle and as the target of the output
    // parameters. If it is still 77, a call has written through neither.
    const char16_t text[] = u"A";
    fonttest::RecordingSink sink;
    int32_t value = 77;
    // A pointer that was never a handle: the initialisation check comes first.
    auto* fake = reinterpret_cast<FontHandle*>(&value);
    const uint8_t byte = 0;
    struct Entry {
        const char* name;
        // The lambdas capture by reference, so sink and value are shared by the whole table: a
        // stray write in one entry would also show in later ones.
        std::function<bool()> failed;  // true when the failure value came back
    };
    // A name listed twice stands for two overloads that log under the same name. The margin and
    // render mode setters return nothing, so their entries just return true; the log line is
    // checked in the loop and the missing effect at the end of the test.
    const std::vector<Entry> entries = {
        {"vxFont_LoadFont", [&] { return !vxFont_LoadFont(1, &byte, "x.ttf"); }},
        {"vxFont_IsFontInstalled", [&] { return !vxFont_IsFontInstalled("x.ttf"); }},
        {"vxFont_GetNumFontsInstalled", [&] { return vxFont_GetNumFontsInstalled() == 0; }},
        {"vxFont_GetFamilyName", [&] { return vxFont_GetFamilyName(0) == nullptr; }},
        {"vxFont_GetStyleName", [&] { return vxFont_GetStyleName(0) == nullptr; }},
        {"vxFont_CreateFont", [&] { return vxFont_CreateFont("DejaVu Sans", "Book", 20, 0) == nullptr; }},
        {"vxFont_CreateFont",
         [&] { return vxFont_CreateFont("DejaVuSans.ttf", "Book", 20, 0, nullptr, nullptr) == nullptr; }},
        {"vxFont_ReleaseFont", [&] { vxFont_ReleaseFont(fake); return value == 77; }},
        {"vxFont_GetFontHeight", [&] { return vxFont_GetFontHeight(fake) == 0; }},
        {"vxFont_GetFontWidth", [&] { return vxFont_GetFontWidth(fake) == 0; }},
        {"vxFont_GetFontSize", [&] { return !vxFont_GetFontSize(fake, &value, &value, &value) && value == 77; }},
        {"vxFont_GetFontSize", [&] { return vxFont_GetFontSize(fake) == 0; }},
        {"vxFont_GetFontCharset", [&] { return vxFont_GetFontCharset(fake) == 0; }},
        {"vxFont_GetFontFamilyName", [&] { return vxFont_GetFontFamilyName(fake) == nullptr; }},
        {"vxFont_GetFontStyleName", [&] { return vxFont_GetFontStyleName(fake) == nullptr; }},
        {"vxFont_SetCharMargin", [&] { vxFont_SetCharMargin(9); return true; }},
        {"vxFont_SetRenderMode", [&] { vxFont_SetRenderMode(1); return true; }},
        {"vxFont_RenderUnicodeString",
         [&] { vxFont_RenderUnicodeString(fake, text, 1, &sink); return sink.glyphs.empty(); }},
        {"vxFont_CalcUnicodeStringBounds",
         [&] { vxFont_CalcUnicodeStringBounds(fake, text, 1, &value, &value, &value, &value); return value == 77; }},
    };
    for (const Entry& entry : entries) {
        // A fresh capture for each entry makes the count of one line belong to that call alone.
        // The count is asserted before lines[0] is read, since an empty log would have no such
        // element.
        ferro::test::ScopedLogCapture log;
        EXPECT_TRUE(entry.failed()) << entry.name;
        ASSERT_EQ(log.lines.size(), 1u) << entry.name;
        // This message has a colon after the bracket, unlike the argument and handle messages
        // tested below, which have just a space.
        EXPECT_NE(log.lines[0].find(std::string("[") + entry.name + "]: Font system not initialized.\n"),
                  std::string::npos)
            << log.lines[0];
    }

    // The settings, code pages and conversions need no initialisation.
    ferro::test::ScopedLogCapture log;
    // The fake handle is passed on purpose: the call must neither log nor set a flag through the
    // pointer, which the check for 77 below confirms.
    vxFont_SetUseAdvance(fake, true);
    vxFont_SetInternalCodePage(936);
    EXPECT_EQ(vxFont_GetSystemCodePage(), 936);
    char bytes[8];
    // The count of 2 covers the letters without a terminator, so bytes is not a C string here. In
    // the next call a length of 0 converts up to the terminator instead.
    EXPECT_EQ(vxFont_WideCharToMultiByte(u"ab", bytes, 2, 8), 2);
    EXPECT_STREQ(vxFont_ToMultiByte(u"ab", 0, true), "ab");
    // Shutting down a system that is already down, through either entry, must be silent as well.
    vxFont_Shutdown();
    l3Font_Shutdown();
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(value, 77);

    // The margin and mode set above were refused: rendering after an
    // initialisation still steps by the default margin in coverage mode.
    ASSERT_TRUE(l3Font_Init());
    ASSERT_TRUE(loadFontFile(kDejaVuSans, "DejaVuSans.ttf"));
    FontHandle* font = vxFont_CreateFont("DejaVu Sans", "Book", 20, 0);
    const fonttest::RecordingSink drawn = FontTest::render(font, u"ll");
    ASSERT_EQ(drawn.glyphs.size(), 2u);
    EXPECT_FALSE(drawn.glyphs[0].monochrome);
    // Both glyphs are the same letter, so their side bearings cancel and the difference is the pen
    // step. A new handle steps by bitmap width plus margin: width + 4 by default, where the
    // refused call would have made it width + 9.
    EXPECT_EQ(drawn.glyphs[1].x - drawn.glyphs[0].x, drawn.glyphs[0].width + 4);
    // No fixture cleans up after this test, so the system it initialised is shut down here.
    vxFont_Shutdown();
}

TEST_F(FontTest, InstalledFacesHaveFreeTypeNamesAndTheInstallationName) {
    ASSERT_TRUE(loadFontFile(kDejaVuSans, "DejaVuSans.ttf"));
    ASSERT_EQ(vxFont_GetNumFontsInstalled(), 1);
    EXPECT_STREQ(vxFont_GetFamilyName(0), "DejaVu Sans");
    EXPECT_STREQ(vxFont_GetStyleName(0), "Book");
    // With one face installed, 0 is the one valid index; an index past the end and a negative one
    // both give null.
    EXPECT_EQ(vxFont_GetFamilyName(1), nullptr);
    EXPECT_EQ(vxFont_GetStyleName(-1), nullptr);
    // The installation name is looked up without regard to case, and it is the name given at
    // loading, not the family name inside the font.
    EXPECT_TRUE(vxFont_IsFontInstalled("dejavusans.TTF"));
    EXPECT_FALSE(vxFont_IsFontInstalled("DejaVu Sans"));

    // The same name again installs nothing, even with other bytes.
    ferro::test::ScopedLogCapture log;
    // The bytes are those of the bold font and only the case of the name differs. A duplicate
    // counts as success, so the result does not tell whether a face was added.
    EXPECT_TRUE(loadFontFile(fonttest::kDejaVuSansBold, "DEJAVUSANS.ttf"));
    EXPECT_EQ(vxFont_GetNumFontsInstalled(), 1);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(FontTest, CollectionInstallsBothFacesEachWithItsOwnOutlines) {
    ASSERT_TRUE(loadFontFile(fonttest::kMicroHei, "wqy-microhei.ttc"));
    ASSERT_EQ(vxFont_GetNumFontsInstalled(), 2);
    EXPECT_STREQ(vxFont_GetFamilyName(0), "WenQuanYi Micro Hei");
    EXPECT_STREQ(vxFont_GetFamilyName(1), "WenQuanYi Micro Hei Mono");

    FontHandle* proportional = vxFont_CreateFont("WenQuanYi Micro Hei", "Regular", 24, 0);
    FontHandle* mono = vxFont_CreateFont("WenQuanYi Micro Hei Mono", "Regular", 24, 0);
    ASSERT_NE(proportional, nullptr);
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(proportional, mono);
    // Without this flag the pen would step by the width of the drawn bitmap, and the comparison
    // with the face's advance below would not hold.
    vxFont_SetUseAdvance(proportional, true);
    vxFont_SetUseAdvance(mono, true);
    for (int face = 0; face < 2; ++face) {
        const fonttest::ReferenceFace reference(fonttest::kMicroHei, face, 24);
        const fonttest::RecordingSink drawn = render(face == 0 ? proportional : mono, u"i\u4E2D");
        ASSERT_EQ(drawn.glyphs.size(), 2u);
        const fonttest::DrawnGlyph expected = reference.render(U'i', false);
        EXPECT_EQ(drawn.glyphs[0].bytes, expected.bytes) << "face " << face;
        // The pen steps by this face's advance of "i" (and the margin).
        const int32_t pen0 = drawn.glyphs[0].x - expected.x;
        // A glyph's recorded x is the pen plus its bearing, while the reference gives the bearing
        // alone. Subtracting leaves the pen position, which makes two different letters
        // comparable.
        const int32_t pen1 = drawn.glyphs[1].x - reference.render(U'\u4E2D', false).x;
        EXPECT_EQ(pen1 - pen0, reference.advance(U'i') + 4) << "face " << face;
    }
    // The two faces really differ where it shows: a narrow Latin letter.
    const fonttest::RecordingSink a = render(proportional, u"ii");
    const fonttest::RecordingSink b = render(mono, u"ii");
    // The bearings of the two equal letters cancel and both faces use the same margin, so unequal
    // steps can come only from unequal advances.
    EXPECT_NE(a.glyphs[1].x - a.glyphs[0].x, b.glyphs[1].x - b.glyphs[0].x);
}

TEST_F(FontTest, BitmapOnlyFileInstallsNothingAndDamagedFileFails) {
    ferro::test::ScopedLogCapture log;
    // Loading returns true although no face is installed: a readable font without outlines is
    // skipped, not treated as an error. Callers that need the font have to ask whether it is
    // installed.
    EXPECT_TRUE(loadFontFile(fonttest::kTerminus, "terminus-normal.otb"));
    EXPECT_EQ(vxFont_GetNumFontsInstalled(), 0);
    EXPECT_FALSE(vxFont_IsFontInstalled("terminus-normal.otb"));
    EXPECT_GE(log.count("[install_font] Font is not scalable.\n"), 1);

    std::vector<uint8_t> damaged = fonttest::readFile(kDejaVuSans);
    ASSERT_GT(damaged.size(), 64u);
    // The header takes 12 bytes and each table record 16, so 64 bytes hold three whole records (12
    // + 48 = 60) and none of the table data.
    damaged.resize(64);  // the table directory points past the end
    EXPECT_FALSE(vxFont_LoadFont(damaged.size(), damaged.data(), "damaged.ttf"));
    const char junk[] = "not a font at all";
    EXPECT_FALSE(vxFont_LoadFont(sizeof junk, junk, "junk.ttf"));
    EXPECT_FALSE(vxFont_LoadFont(0, nullptr, "empty.ttf"));
    // The three are the truncated font, the junk text and the empty buffer. The null file below
    // has a message of its own.
    EXPECT_EQ(log.count("[install_font] Couldn't open font.\n"), 3);
    EXPECT_EQ(vxFont_GetNumFontsInstalled(), 0);

    EXPECT_FALSE(vxFont_LoadFont(static_cast<vexel::kernel::l3File*>(nullptr)));
    EXPECT_EQ(log.count("[install_font] Invalid font file: 0x00000000.\n"), 1);
    EXPECT_FALSE(vxFont_LoadFont(sizeof junk, junk, nullptr));

    // Nothing else was touched: a good file still installs.
    EXPECT_TRUE(loadFontFile(kDejaVuSans, "DejaVuSans.ttf"));
    EXPECT_EQ(vxFont_GetNumFontsInstalled(), 1);
}

// The stream form reads the engine file lazily: the file stays open while
// its face lives and renders the same glyphs as the memory form.
class FontStreamTest : public vfstest::TreeServerTest {
protected:
    // The fonts go first because a live stream face keeps an engine file open; the base class then
    // tears down with those files closed. This also runs when an assertion ends the test early.
    void TearDown() override {
        vxFont_Shutdown();
        TreeServerTest::TearDown();
    }
};

TEST_F(FontStreamTest, StreamFormReadsTheFileWhileItsFacesLive) {
    const std::vector<uint8_t> bytes = fonttest::readFile(kDejaVuSans);
    dir.write("fonts/DejaVuSans.ttf", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(l3Font_Init());
    // Open files are compared with this starting count, so files opened by the surroundings do not
    // disturb the checks.
    const int32_t openBefore = vexel::kernel::l3Kernel_GetOpenCount();
    vexel::kernel::l3File* file = vexel::kernel::l3Kernel_OpenFile("/game/fonts/DejaVuSans.ttf", 1);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(vxFont_LoadFont(file));
    EXPECT_TRUE(vxFont_IsFontInstalled("DejaVuSans.ttf"));
    // The file passes to the font system with the load: it stays open, and the test never closes
    // it. The installation name checked above is the last part of the path.
    EXPECT_EQ(vexel::kernel::l3Kernel_GetOpenCount(), openBefore + 1);

    // This form finds the face by its installation file name. The family name then comes from the
    // face itself, while the style is reported as passed, here in lower case.
    FontHandle* font = vxFont_CreateFont("DejaVuSans.ttf", "book", 20, 1, nullptr, nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(vxFont_GetFontFamilyName(font), "DejaVu Sans");
    EXPECT_STREQ(vxFont_GetFontStyleName(font), "book");
    fonttest::RecordingSink sink;
    vxFont_RenderUnicodeString(font, u"g", 1, &sink);
    ASSERT_EQ(sink.glyphs.size(), 1u);
    const fonttest::ReferenceFace reference(kDejaVuSans, 0, 20);
    EXPECT_EQ(sink.glyphs[0].bytes, reference.render(U'g', false).bytes);

    // The same name again: true, and the second file is closed at once.
    vexel::kernel::l3File* again = vexel::kernel::l3Kernel_OpenFile("/game/fonts/DejaVuSans.ttf", 1);
    ASSERT_NE(again, nullptr);
    // Ownership passes even when the name is already installed, so the caller must not use or
    // close this file afterwards. The count stays at one above the start, not two.
    EXPECT_TRUE(vxFont_LoadFont(again));
    EXPECT_EQ(vexel::kernel::l3Kernel_GetOpenCount(), openBefore + 1);

    vxFont_Shutdown();
    EXPECT_EQ(vexel::kernel::l3Kernel_GetOpenCount(), openBefore);
}

TEST_F(FontTest, FaceWithoutUnicodeCharmapOpensWithTheInternalCodePagesCharmap) {
    // Only a Big5 charmap: "\xA4\xA4" is its tall two-contour glyph.
    const std::string path = ferro::test::dataPath("basic/data/fonts/tiny-big5.ttf").string();
    ASSERT_TRUE(loadFontFile(path.c_str(), "tiny-big5.ttf"));
    // Creation needs just an installed face and succeeds here; the missing charmap shows up when
    // the handle is first used, as height 0 and no glyphs.
    FontHandle* font = vxFont_CreateFont("FuzzSans", "Regular", 20, 0);
    ASSERT_NE(font, nullptr);
    // Code page 936 asks for GB2312: the face cannot be opened at all.
    EXPECT_EQ(vxFont_GetFontHeight(font), 0);
    // The literal is one 16-bit unit, 0xA4A4, holding both Big5 bytes. It is not the Unicode
    // character that those bytes encode.
    EXPECT_TRUE(render(font, u"\xA4A4").glyphs.empty());

    vxFont_Shutdown();
    // The code page is set while the system is down and still applies after initialisation. The
    // shutdown dropped the face and the handle, so both are made again.
    vxFont_SetInternalCodePage(950);
    ASSERT_TRUE(l3Font_Init());
    ASSERT_TRUE(loadFontFile(path.c_str(), "tiny-big5.ttf"));
    font = vxFont_CreateFont("FuzzSans", "Regular", 20, 0);
    EXPECT_EQ(vxFont_GetFontHeight(font), 20);
    const fonttest::RecordingSink drawn = render(font, u"\xA4A4");
    ASSERT_EQ(drawn.glyphs.size(), 1u);
    EXPECT_EQ(drawn.glyphs[0].rows, 18);  // 900 units of 1000 at 20 pixels
    // With y growing downward, the glyph's top lies 16 pixels above the baseline; its 18 rows end
    // 2 pixels below it.
    EXPECT_EQ(drawn.glyphs[0].y, -16);
}

TEST_F(FontTest, GlyphFarLargerThanItsSizeIsRefusedWithOneLineNamingTheFont) {
    // A 32-unit em with "A" a box 32000 units across: at 40 pixels its
    // bitmap would be 40000 pixels a side, 1.6 GB anti-aliased.
    const std::string path = ferro::test::dataPath("basic/data/fonts/tiny-huge-glyph.ttf").string();
    ASSERT_TRUE(loadFontFile(path.c_str(), "tiny-huge-glyph.ttf"));
    FontHandle* font = vxFont_CreateFont("FuzzSans", "Regular", 40, 0);
    ASSERT_NE(font, nullptr);
    // One capture spans both modes. Each mode draws once and measures once, so the glyph is
    // refused four times for the single line expected below.
    ferro::test::ScopedLogCapture log;
    for (int32_t mode : {0, 1}) {
        vxFont_SetRenderMode(mode);
        // The blank before it is drawn; the walk ends at the refused glyph.
        EXPECT_EQ(render(font, u" A").glyphs.size(), 1u) << "mode " << mode;
        int32_t x = -7, y = -7, width = -7, height = -7;
        // A refused measurement leaves its outputs as they were, so a caller has to set them
        // beforehand to notice it.
        vxFont_CalcUnicodeStringBounds(font, u"A", 1, &x, &y, &width, &height);
        EXPECT_EQ(width, -7) << "mode " << mode;
    }
    // Said once for the font at this size, not once per call or glyph.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("\"tiny-huge-glyph.ttf\""), std::string::npos) << log.lines[0];
}

TEST_F(FontTest, EqualRequestsShareOneHandleUntilItsLastRelease) {
    ASSERT_TRUE(loadFontFile(kDejaVuSans, "DejaVuSans.ttf"));
    // Faces are matched without regard to case, so these spellings find "DejaVu Sans" and "Book".
    // Sharing a handle is stricter, as the next creations show.
    FontHandle* first = vxFont_CreateFont("dejavu sans", "BOOK", 20, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(vxFont_GetFontFamilyName(first), "dejavu sans");  // as passed
    EXPECT_EQ(first->refCount, 1);
    EXPECT_FALSE(first->useAdvance);
    EXPECT_EQ(first->latinFace, -1);

    // The strings compare exactly: other spellings make other handles.
    EXPECT_EQ(vxFont_CreateFont("dejavu sans", "BOOK", 20, 1), first);
    EXPECT_EQ(first->refCount, 2);
    FontHandle* other = vxFont_CreateFont("DejaVu Sans", "Book", 20, 1);
    FontHandle* charset = vxFont_CreateFont("dejavu sans", "BOOK", 20, 2);
    FontHandle* size = vxFont_CreateFont("dejavu sans", "BOOK", 21, 1);
    EXPECT_NE(other, first);
    EXPECT_NE(charset, first);
    EXPECT_NE(size, first);
    EXPECT_EQ(vxFont_GetFontCharset(charset), 2);

    // A flag set through one holder is every holder's.
    vxFont_SetUseAdvance(first, true);
    // This creation takes a third reference inside the expectation, and the release after it gives
    // that one back. The count runs 1, 2, 3, then 2, 1 and 0 with the three releases.
    EXPECT_TRUE(vxFont_CreateFont("dejavu sans", "BOOK", 20, 1)->useAdvance);
    vxFont_ReleaseFont(first);

    vxFont_ReleaseFont(first);
    EXPECT_EQ(vxFont_GetFontSize(first), 20);
    {
        ferro::test::ScopedLogCapture log;
        vxFont_ReleaseFont(first);  // the last reference
        // For a pointer that is no handle the failure value is 3, just outside the accepted
        // charsets 0 to 2. Before initialisation the same call gives 0.
        EXPECT_EQ(vxFont_GetFontCharset(first), 3);
        EXPECT_EQ(log.count("[vxFont_GetFontCharset] Invalidate font handle: " + hex32(first) + ".\n"), 1);
        vxFont_ReleaseFont(first);  // no longer a handle: ignored without a message
        EXPECT_EQ(log.lines.size(), 1u);
    }
    // A new creation takes the freed slot and starts at one reference.
    FontHandle* again = vxFont_CreateFont("dejavu sans", "BOOK", 20, 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->refCount, 1);
    // The flag set on the old handle must not carry over to the new one, even though the request
    // is the same.
    EXPECT_FALSE(again->useAdvance);
    EXPECT_EQ(vxFont_GetFontSize(other), 20);
}

TEST_F(FontTest, CreationArgumentsAreCheckedWithTheirValuesInTheMessage) {
    ASSERT_TRUE(loadFontFile(kDejaVuSans, "DejaVuSans.ttf"));
    const char* family = "DejaVu Sans";
    const char* style = "Book";
    struct Case {
        const char* family;
        const char* style;
        int32_t size;
        int32_t charset;
    };
    // Each row breaks one rule: the size must be 1 to 65535, the charset 0 to 2, and neither
    // string may be null.
    const Case cases[] = {
        {family, style, 0, 0}, {family, style, 65536, 0}, {family, style, 20, 3},
        {family, nullptr, 20, 0}, {nullptr, style, 20, 0}, {family, style, -5, 1},
    };
    for (const Case& c : cases) {
        for (int form = 0; form < 2; ++form) {
            ferro::test::ScopedLogCapture log;
            FontHandle* font = form == 0 ? vxFont_CreateFont(c.family, c.style, c.size, c.charset)
                                         : vxFont_CreateFont(c.family, c.style, c.size, c.charset, nullptr, nullptr);
            EXPECT_EQ(font, nullptr);
            // The message shows the addresses of the strings and not their text, so it can be
            // written for a null argument too.
            const std::string expected = "[vxFont_CreateFont] Invalid arguments: " + hex32(c.family) + ", " +
                                         hex32(c.style) + ", " + std::to_string(c.size) + ", " +
                                         std::to_string(c.charset) + ".\n";
            EXPECT_EQ(log.count(expected), 1) << expected;
            EXPECT_EQ(log.lines.size(), 1u);
        }
    }
    // The two ends of the size range are accepted. Creation renders nothing, so even 65535 is
    // cheap here.
    EXPECT_NE(vxFont_CreateFont(family, style, 65535, 2), nullptr);
    EXPECT_NE(vxFont_CreateFont(family, style, 1, 0), nullptr);

    ferro::test::ScopedLogCapture log;
    // The arguments are valid, but this style is not installed: no other style of the family is
    // put in its place.
    EXPECT_EQ(vxFont_CreateFont("DejaVu Sans", "Bold", 20, 0), nullptr);
    EXPECT_EQ(vxFont_CreateFont("DejaVu Sans", "Book", 20, 0, nullptr, nullptr), nullptr);  // not a file name
    EXPECT_EQ(log.count("[vxFont_CreateFont] No such font.\n"), 2);
}

TEST_F(FontTest, HandleEntriesRefuseForeignPointersWithTheirOwnName) {
    ASSERT_TRUE(loadFontFile(kDejaVuSans, "DejaVuSans.ttf"));
    int32_t value = 5;
    auto* fake = reinterpret_cast<FontHandle*>(&value);
    // The text starts at the closing bracket, so each entry's own name can be put in front of it.
    const std::string suffix = "] Invalidate font handle: " + hex32(fake) + ".\n";
    ferro::test::ScopedLogCapture log;
    EXPECT_EQ(vxFont_GetFontHeight(fake), 0);
    EXPECT_EQ(vxFont_GetFontWidth(fake), 0);
    EXPECT_FALSE(vxFont_GetFontSize(fake, nullptr, nullptr, nullptr));
    EXPECT_EQ(vxFont_GetFontSize(fake), 0);
    EXPECT_EQ(vxFont_GetFontCharset(fake), 3);
    EXPECT_EQ(vxFont_GetFontFamilyName(fake), nullptr);
    EXPECT_EQ(vxFont_GetFontStyleName(fake), nullptr);
    fonttest::RecordingSink sink;
    vxFont_RenderUnicodeString(fake, u"A", 1, &sink);
    vxFont_CalcUnicodeStringBounds(fake, u"A", 1, &value, &value, &value, &value);
    // This setter ignores a foreign pointer without a message, so it adds nothing to the count
    // below. An unchanged value shows that it set no flag in that memory.
    vxFont_SetUseAdvance(fake, true);
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(sink.glyphs.empty());
    for (const char* name : {"vxFont_GetFontHeight", "vxFont_GetFontWidth", "vxFont_GetFontCharset",
                             "vxFont_GetFontFamilyName", "vxFont_GetFontStyleName", "vxFont_RenderUnicodeString",
                             "vxFont_CalcUnicodeStringBounds"})
        EXPECT_EQ(log.count(std::string("[") + name + suffix), 1) << name;
    EXPECT_EQ(log.count("[vxFont_GetFontSize" + suffix), 2);
    // Ten calls were made: seven names logged once, the two size overloads once each under one
    // name, and the flag setter not at all.
    EXPECT_EQ(log.lines.size(), 9u);
}

TEST_F(FontTest, MetricsAreTheSizeObjectsInWholePixels) {
    ASSERT_TRUE(loadFontFile(kDejaVuSans, "DejaVuSans.ttf"));
    ASSERT_TRUE(loadFontFile(fonttest::kMicroHei, "wqy-microhei.ttc"));
    struct Case {
        const char* path;
        int32_t faceIndex;
        const char* family;
        const char* style;
        int32_t size;
    };
    const Case cases[] = {
        {kDejaVuSans, 0, "DejaVu Sans", "Book", 20},
        {kDejaVuSans, 0, "DejaVu Sans", "Book", 13},
        {fonttest::kMicroHei, 1, "WenQuanYi Micro Hei Mono", "Regular", 30},
    };
    for (const Case& c : cases) {
        const fonttest::ReferenceFace reference(c.path, c.faceIndex, c.size);
        const FT_Size_Metrics& m = reference.face()->size->metrics;
        FontHandle* font = vxFont_CreateFont(c.family, c.style, c.size, 0);
        ASSERT_NE(font, nullptr);
        int32_t advance = -1, height = -1, ascender = -1;
        ASSERT_TRUE(vxFont_GetFontSize(font, &advance, &height, &ascender));
        // FreeType keeps these metrics in 64ths of a pixel. The shift drops the fraction, so 1490
        // becomes 23, since 23 * 64 is 1472.
        EXPECT_EQ(height, m.height >> 6) << c.family << " " << c.size;
        EXPECT_EQ(advance, m.max_advance >> 6);
        EXPECT_EQ(ascender, m.ascender >> 6);
        EXPECT_EQ(vxFont_GetFontHeight(font), height);
        EXPECT_EQ(vxFont_GetFontWidth(font), advance);
        // This overload returns the size asked for at creation, not a measured height. The call
        // after it shows that a live handle succeeds with all outputs null.
        EXPECT_EQ(vxFont_GetFontSize(font), c.size);
        EXPECT_TRUE(vxFont_GetFontSize(font, nullptr, nullptr, nullptr));
    }
}

TEST_F(FontTest, ShutdownForgetsFacesAndHandlesButKeepsTheSettings) {
    ASSERT_TRUE(loadFontFile(kDejaVuSans, "DejaVuSans.ttf"));
    FontHandle* font = vxFont_CreateFont("DejaVu Sans", "Book", 20, 0);
    ASSERT_NE(font, nullptr);
    // Both values differ from the defaults, a margin of 4 and coverage mode, so the drawing at the
    // end can tell kept settings from reset ones.
    vxFont_SetCharMargin(-2);
    vxFont_SetRenderMode(1);
    vxFont_Shutdown();
    EXPECT_FALSE(vxFont_IsInitialized());

    ASSERT_TRUE(l3Font_Init());
    EXPECT_EQ(vxFont_GetNumFontsInstalled(), 0);
    // The old pointer is tried before the next creation, which may hand out the same address and
    // make it a valid handle again.
    EXPECT_EQ(vxFont_GetFontSize(font), 0);  // no longer a handle
    ASSERT_TRUE(loadFontFile(kDejaVuSans, "DejaVuSans.ttf"));
    font = vxFont_CreateFont("DejaVu Sans", "Book", 20, 0);
    const fonttest::RecordingSink drawn = render(font, u"ll");
    ASSERT_EQ(drawn.glyphs.size(), 2u);
    EXPECT_TRUE(drawn.glyphs[0].monochrome);
    // The kept margin of -2 makes the pen step two pixels less than the bitmap is wide, so
    // neighbouring bitmaps overlap. A reset margin would give width + 4.
    EXPECT_EQ(drawn.glyphs[1].x - drawn.glyphs[0].x, drawn.glyphs[0].width - 2);
}

}  // namespace
