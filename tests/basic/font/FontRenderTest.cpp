// Rendering and measuring strings into a recording sink, checked against
// plain FreeType on the same Debian fonts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "basic/font/FontApi.h"
#include "kernel/LogCapture.h"

namespace {

using namespace vexel::basic;
using fonttest::FontTest;
using fonttest::kDejaVuSans;
using fonttest::kMicroHei;
using fonttest::loadFontFile;

class FontRenderTest : public FontTest {
protected:
    void SetUp() override {
        FontTest::SetUp();
        ASSERT_TRUE(loadFontFile(kDejaVuSans, "DejaVuSans.ttf"));
        font = vxFont_CreateFont("DejaVu Sans", "Book", 20, 0);
        ASSERT_NE(font, nullptr);
    }

    FontHandle* font = nullptr;
    const fonttest::ReferenceFace reference{kDejaVuSans, 0, 20};
};

TEST_F(FontRenderTest, PenAfterAKernedPairStepsByAdvanceKerningAndMargin) {
    ASSERT_EQ(reference.kerning(U'A', U'V'), -1);  // the font's own fact at 20 pixels
    vxFont_SetUseAdvance(font, true);
    // The third glyph shows where the pen stood after "V".
    const fonttest::RecordingSink drawn = render(font, u"AVo");
    ASSERT_EQ(drawn.glyphs.size(), 3u);
    const int32_t leftV = reference.render(U'V', false).x;
    const int32_t leftO = reference.render(U'o', false).x;
    const int32_t penV = drawn.glyphs[1].x - leftV;
    const int32_t penO = drawn.glyphs[2].x - leftO;
    EXPECT_EQ(penV, reference.advance(U'A') + 4);  // the pair's kerning comes after "V"
    EXPECT_EQ(penO - penV, reference.advance(U'V') - 1 + 4);

    // Every glyph is FreeType's own bitmap at (pen + left, -top).
    const char32_t codes[] = {U'A', U'V', U'o'};
    for (size_t i = 0; i < 3; ++i) {
        const fonttest::DrawnGlyph expected = reference.render(codes[i], false);
        EXPECT_EQ(drawn.glyphs[i].width, expected.width);
        EXPECT_EQ(drawn.glyphs[i].rows, expected.rows);
        EXPECT_EQ(drawn.glyphs[i].pitch, expected.pitch);
        EXPECT_EQ(drawn.glyphs[i].y, expected.y);
        EXPECT_EQ(drawn.glyphs[i].bytes, expected.bytes);
        EXPECT_FALSE(drawn.glyphs[i].monochrome);
    }
    EXPECT_EQ(drawn.glyphs[0].x, reference.render(U'A', false).x);
}

TEST_F(FontRenderTest, WithoutUseAdvanceThePenStepsByTheBitmapWidth) {
    vxFont_SetCharMargin(3);
    const fonttest::RecordingSink drawn = render(font, u"Wil");
    ASSERT_EQ(drawn.glyphs.size(), 3u);
    int32_t pen = 0, right = 0;
    const char32_t codes[] = {U'W', U'i', U'l'};
    for (size_t i = 0; i < 3; ++i) {
        const fonttest::DrawnGlyph expected = reference.render(codes[i], false);
        EXPECT_EQ(drawn.glyphs[i].x, pen + expected.x) << i;
        right = pen + expected.width;
        pen += expected.width + 3 + (i > 0 ? reference.kerning(codes[i - 1], codes[i]) : 0);
    }
    // Measuring lays the text out the same way.
    int32_t x = -9, y = -9, width = -9, height = -9;
    vxFont_CalcUnicodeStringBounds(font, u"Wil", 3, &x, &y, &width, &height);
    EXPECT_EQ(x, std::min(0, reference.render(U'W', false).x));
    EXPECT_EQ(y, 0);
    EXPECT_EQ(width, right - x + 1);
    EXPECT_EQ(height, vxFont_GetFontHeight(font));
}

TEST_F(FontRenderTest, OneSpaceMeasuresItsAdvancePlusOne) {
    int32_t x = -9, y = -9, width = -9, height = -9;
    vxFont_CalcUnicodeStringBounds(font, u" ", 1, &x, &y, &width, &height);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(width, reference.advance(U' ') + 1);
    EXPECT_EQ(height, reference.face()->size->metrics.height >> 6);

    // A blank reaches the sink with its advance as width and no pixels.
    const fonttest::RecordingSink drawn = render(font, u" ");
    ASSERT_EQ(drawn.glyphs.size(), 1u);
    EXPECT_EQ(drawn.glyphs[0].width, reference.advance(U' '));
    EXPECT_EQ(drawn.glyphs[0].rows, 0);
    EXPECT_EQ(drawn.glyphs[0].pixels, nullptr);

    // Nothing to measure: the outputs keep their values; null outputs are fine.
    x = y = width = height = 55;
    vxFont_CalcUnicodeStringBounds(font, u" ", 0, &x, &y, &width, &height);
    vxFont_CalcUnicodeStringBounds(font, nullptr, 3, &x, &y, &width, &height);
    EXPECT_EQ(x + y + width + height, 220);
    vxFont_CalcUnicodeStringBounds(font, u"ab", 2, nullptr, nullptr, &width, nullptr);
    EXPECT_GT(width, 10);
    fonttest::RecordingSink sink;
    vxFont_RenderUnicodeString(font, u"ab", 0, &sink);
    vxFont_RenderUnicodeString(font, nullptr, 2, &sink);
    vxFont_RenderUnicodeString(font, u"ab", 2, nullptr);
    EXPECT_TRUE(sink.glyphs.empty());
}

TEST_F(FontRenderTest, MissingCharacterRendersAsCurrencySignCachedUnderIt) {
    const fonttest::RecordingSink missing = render(font, u"\u4E2D");
    ASSERT_EQ(missing.glyphs.size(), 1u);
    const fonttest::DrawnGlyph sign = reference.render(U'\u00A4', false);
    EXPECT_EQ(missing.glyphs[0].bytes, sign.bytes);
    EXPECT_EQ(missing.glyphs[0].width, sign.width);
    // The cache entry is U+00A4's: asking for it hands out the same bitmap.
    const fonttest::RecordingSink direct = render(font, u"\u00A4\u6587");
    ASSERT_EQ(direct.glyphs.size(), 2u);
    EXPECT_EQ(direct.glyphs[0].pixels, missing.glyphs[0].pixels);
    EXPECT_EQ(direct.glyphs[1].pixels, missing.glyphs[0].pixels);
}

TEST_F(FontRenderTest, LatinFaceServesCodeUnitsBelow256) {
    ASSERT_TRUE(loadFontFile(kMicroHei, "wqy-microhei.ttc"));
    FontHandle* mixed =
        vxFont_CreateFont("wqy-microhei.ttc", "Regular", 20, 0, "DejaVuSans.ttf", "Book");
    ASSERT_NE(mixed, nullptr);
    EXPECT_STREQ(vxFont_GetFontFamilyName(mixed), "WenQuanYi Micro Hei");
    EXPECT_EQ(mixed->face, 1);
    EXPECT_EQ(mixed->latinFace, 0);
    vxFont_SetUseAdvance(mixed, true);

    const fonttest::ReferenceFace hei(kMicroHei, 0, 20);
    ASSERT_NE(hei.index(U'\u0100'), 0u);
    const fonttest::RecordingSink drawn = render(mixed, u"g\u4E2D\u00E9\u0100");
    ASSERT_EQ(drawn.glyphs.size(), 4u);
    EXPECT_EQ(drawn.glyphs[0].bytes, reference.render(U'g', false).bytes);
    EXPECT_EQ(drawn.glyphs[1].bytes, hei.render(U'\u4E2D', false).bytes);
    EXPECT_EQ(drawn.glyphs[2].bytes, reference.render(U'\u00E9', false).bytes);
    EXPECT_EQ(drawn.glyphs[3].bytes, hei.render(U'\u0100', false).bytes);  // 256 and up: the main face
    EXPECT_EQ(drawn.glyphs[1].x - hei.render(U'\u4E2D', false).x, reference.advance(U'g') + 4);

    // Without a Latin face every character comes from the main face; an
    // unknown Latin name leaves none.
    FontHandle* plain = vxFont_CreateFont("wqy-microhei.ttc", "Regular", 20, 1, "nothing.ttf", "Book");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->latinFace, -1);
    EXPECT_EQ(render(plain, u"g").glyphs[0].bytes, hei.render(U'g', false).bytes);
}

// The wrap search of the log box takes every prefix width from one walk; each
// must be what measuring that prefix alone gives, whatever moves the pen:
// kerned pairs, negative left bearings, the margin, the switch between the
// Latin and the main face, surrogate halves and characters the face lacks.
TEST_F(FontRenderTest, PrefixWidthsFromOneWalkEqualMeasuringEachPrefix) {
    ASSERT_TRUE(loadFontFile(kMicroHei, "wqy-microhei.ttc"));
    FontHandle* mixed = vxFont_CreateFont("wqy-microhei.ttc", "Regular", 20, 0, "DejaVuSans.ttf", "Book");
    ASSERT_NE(mixed, nullptr);
    const std::u16string texts[] = {
        u"AVAWAYTo, jyj. LT",
        u"[Player7]: hello  there 你好世界 and chat",
        u"g\u4E2D\u00E9\u0100 fj\u00C1",
        u"a\U0001F600b\xD83D" u"c",  // a pair, then a lone high half
        u"  \u4E2D",
    };
    for (FontHandle* f : {font, mixed})
        for (bool useAdvance : {false, true})
            for (int32_t margin : {0, 3, -2}) {
                vxFont_SetUseAdvance(f, useAdvance);
                vxFont_SetCharMargin(margin);
                for (const std::u16string& text : texts) {
                    const auto n = static_cast<int32_t>(text.size());
                    std::vector<int32_t> widths(text.size(), -7);
                    vxFont_CalcUnicodePrefixWidths(f, text.c_str(), n, widths.data());
                    for (int32_t length = 1; length <= n; ++length) {
                        int32_t x = 0, y = 0, width = 0, height = 0;
                        vxFont_CalcUnicodeStringBounds(f, text.c_str(), length, &x, &y, &width, &height);
                        ASSERT_EQ(widths[size_t(length - 1)], width)
                            << "font " << (f == font ? "plain" : "mixed") << ", advance " << useAdvance
                            << ", margin " << margin << ", text #" << (&text - texts) << ", length " << length;
                    }
                }
            }
    vxFont_SetCharMargin(0);

    // Nothing to measure leaves zeros; without the font system or a valid
    // handle every width is 0 after the call's log line.
    std::vector<int32_t> widths(3, -7);
    vxFont_CalcUnicodePrefixWidths(font, nullptr, 3, widths.data());
    EXPECT_EQ(widths, std::vector<int32_t>(3, 0));
    vxFont_CalcUnicodePrefixWidths(font, u"abc", 0, nullptr);
    ferro::test::ScopedLogCapture log;
    int32_t notAFont = 0;
    widths.assign(3, -7);
    vxFont_CalcUnicodePrefixWidths(reinterpret_cast<FontHandle*>(&notAFont), u"abc", 3, widths.data());
    EXPECT_EQ(widths, std::vector<int32_t>(3, 0));
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(FontRenderTest, MonochromeGlyphsAreFlaggedAndHoldOneBitPerPixel) {
    vxFont_SetRenderMode(1);
    vxFont_SetRenderMode(2);  // ignored: still monochrome
    const fonttest::RecordingSink drawn = render(font, u"Wl");
    ASSERT_EQ(drawn.glyphs.size(), 2u);
    const fonttest::DrawnGlyph w = reference.render(U'W', true);
    EXPECT_TRUE(drawn.glyphs[0].monochrome);
    EXPECT_LT(drawn.glyphs[0].pitch, drawn.glyphs[0].width);
    EXPECT_EQ(drawn.glyphs[0].bytes, w.bytes);
    // A glyph narrower than its padded row is still flagged by its mode.
    const fonttest::DrawnGlyph l = reference.render(U'l', true);
    ASSERT_GE(l.pitch, l.width);
    EXPECT_TRUE(drawn.glyphs[1].monochrome);
    EXPECT_EQ(drawn.glyphs[1].bytes, l.bytes);

    vxFont_SetRenderMode(0);
    vxFont_SetRenderMode(-1);
    const fonttest::RecordingSink smooth = render(font, u"W");
    EXPECT_FALSE(smooth.glyphs[0].monochrome);
    EXPECT_EQ(smooth.glyphs[0].bytes, reference.render(U'W', false).bytes);
    // Both modes stay cached side by side.
    vxFont_SetRenderMode(1);
    EXPECT_EQ(render(font, u"W").glyphs[0].pixels, drawn.glyphs[0].pixels);
}

TEST_F(FontRenderTest, EachSizeRendersAndCachesItsOwnGlyphs) {
    FontHandle* big = vxFont_CreateFont("DejaVu Sans", "Book", 40, 0);
    ASSERT_NE(big, nullptr);
    const fonttest::ReferenceFace reference40(kDejaVuSans, 0, 40);
    const fonttest::RecordingSink small = render(font, u"e");
    const fonttest::RecordingSink large = render(big, u"e");
    EXPECT_EQ(large.glyphs[0].bytes, reference40.render(U'e', false).bytes);
    EXPECT_NE(small.glyphs[0].pixels, large.glyphs[0].pixels);
    EXPECT_EQ(render(font, u"e").glyphs[0].pixels, small.glyphs[0].pixels);
}

}  // namespace
