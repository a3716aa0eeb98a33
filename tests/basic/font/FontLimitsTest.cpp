// What fonts from outside may cost: a huge size asked through the API, the
// glyph caches of many glyphs, a collection listing thousands of faces.
// Each is bounded, and each refusal is one line naming the font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "basic/font/FontApi.h"
#include "basic/font/FontSystem.h"
#include "kernel/LogCapture.h"
#include "support/PeakMemory.h"

namespace {

using namespace vexel::basic;
using fonttest::FontTest;
using fonttest::kDejaVuSans;
using fonttest::kMicroHei;
using fonttest::loadFontFile;

constexpr size_t kMiB = size_t{1} << 20;

// Sizes the API accepts (1..65535) whose letters would be bitmaps of
// thousands of pixels a side: refused before FreeType renders one, so the
// process's peak memory hardly moves; the font and the size are named once
// however often the text is drawn or measured, in either render mode.
TEST_F(FontTest, HugeSizeIsRefusedBeforeRenderingWithOneLineNamingTheFont) {
    ASSERT_TRUE(loadFontFile(kDejaVuSans, "DejaVuSans.ttf"));
    // 12,000 first: today's fault there costs a few hundred megabytes,
    // not the gigabytes of 65,535.
    for (int32_t size : {12000, 30000, 65535}) {
        FontHandle* font = vxFont_CreateFont("DejaVuSans.ttf", "Book", size, 0, nullptr, nullptr);
        ASSERT_NE(font, nullptr) << "the API keeps accepting size " << size;
        ASSERT_TRUE(ferro::test::resetPeakResident());
        const size_t before = ferro::test::peakResidentBytes();
        ferro::test::ScopedLogCapture log;
        size_t drawn = 0;
        for (int32_t mode : {0, 1, 0}) {
            vxFont_SetRenderMode(mode);
            drawn += render(font, u"Hello").glyphs.size();
            int32_t width = -7;
            vxFont_CalcUnicodeStringBounds(font, u"Hello", 5, nullptr, nullptr, &width, nullptr);
            EXPECT_EQ(width, -7) << "size " << size;
            int32_t widths[5] = {-1, -1, -1, -1, -1};
            vxFont_CalcUnicodePrefixWidths(font, u"Hello", 5, widths);
            EXPECT_EQ(widths[4], 0) << "size " << size;
        }
        vxFont_SetRenderMode(0);
        const size_t grown = ferro::test::peakResidentBytes() - before;
        ASSERT_LT(grown, 48 * kMiB) << "size " << size << ": the peak rose by " << grown / kMiB << " MB";
        EXPECT_EQ(drawn, 0u) << "size " << size;
        ASSERT_EQ(log.lines.size(), 1u) << "size " << size;
        EXPECT_NE(log.lines[0].find("\"DejaVuSans.ttf\""), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find("at size " + std::to_string(size)), std::string::npos) << log.lines[0];
        vxFont_ReleaseFont(font);
    }
    // The font itself is fine at a size text is drawn at.
    FontHandle* normal = vxFont_CreateFont("DejaVuSans.ttf", "Book", 20, 0, nullptr, nullptr);
    EXPECT_EQ(render(normal, u"Hello").glyphs.size(), 5u);
}

// Many large glyphs of one font (a CJK font at 200 pixels, about 36 KB a
// glyph): the caches never keep more than their budget, the glyph used all
// along stays cached, and an evicted glyph renders again the same.
TEST_F(FontTest, GlyphCachesKeepTheirByteBudgetDroppingTheLeastRecentlyUsed) {
    ASSERT_TRUE(loadFontFile(kMicroHei, "wqy-microhei.ttc"));
    FontHandle* font = vxFont_CreateFont("wqy-microhei.ttc", "Regular", 200, 0, nullptr, nullptr);
    ASSERT_NE(font, nullptr);
    const std::u16string first = u"\u4E2D";
    const std::vector<uint8_t> firstBytes = render(font, first).glyphs.at(0).bytes;
    const fonttest::RecordingSink kept = render(font, u"A");
    ASSERT_EQ(kept.glyphs.size(), 1u);
    size_t rendered = 0, largest = 0;
    char16_t code = 0x4E00;
    while (rendered < 1500) {
        // "A" leads every string: always the most recently used but one.
        std::u16string text = u"A";
        while (text.size() < 41) text.push_back(code++);
        const fonttest::RecordingSink drawn = render(font, text);
        ASSERT_EQ(drawn.glyphs.size(), text.size());
        EXPECT_EQ(drawn.glyphs[0].pixels, kept.glyphs[0].pixels) << "\"A\" was dropped while in use";
        rendered += text.size() - 1;
        largest = std::max(largest, glyphCacheBytes());
        ASSERT_LE(glyphCacheBytes(), kGlyphCacheBudget) << "after " << rendered << " glyphs";
    }
    // The budget was reached, so glyphs really were dropped on the way.
    EXPECT_GT(largest, kGlyphCacheBudget - kGlyphCacheBudget / 8);
    EXPECT_EQ(render(font, first).glyphs.at(0).bytes, firstBytes);
    EXPECT_LE(glyphCacheBytes(), kGlyphCacheBudget);
}

// A collection listing 20,000 faces over one font's tables (the offsets of
// the tables moved past the longer header): the first 64 faces install, one
// line names the file, and the collection's font renders.
TEST_F(FontTest, CollectionListingThousandsOfFacesInstallsABoundedNumber) {
    const std::vector<uint8_t> font = fonttest::readFile(kDejaVuSans);
    ASSERT_GT(font.size(), 12u);
    constexpr uint32_t kFaces = 20000;
    const uint32_t header = 12 + 4 * kFaces;
    auto put32 = [](std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    };
    auto get32 = [](const std::vector<uint8_t>& bytes, size_t at) {
        return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
               bytes[at + 3];
    };
    std::vector<uint8_t> collection(header, 0);
    put32(collection, 0, 0x74746366);  // "ttcf"
    put32(collection, 4, 0x00010000);
    put32(collection, 8, kFaces);
    for (uint32_t i = 0; i < kFaces; ++i) put32(collection, 12 + 4 * i, header);
    collection.insert(collection.end(), font.begin(), font.end());
    const uint32_t tables = uint32_t{font[4]} << 8 | font[5];
    for (uint32_t t = 0; t < tables; ++t) {
        const size_t at = header + 12 + 16 * t + 8;
        put32(collection, at, get32(collection, at) + header);
    }

    ferro::test::ScopedLogCapture log;
    ASSERT_TRUE(vxFont_LoadFont(collection.size(), collection.data(), "many.ttc"));
    EXPECT_EQ(vxFont_GetNumFontsInstalled(), kMaxCollectionFaces);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("\"many.ttc\""), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find("20000 faces"), std::string::npos) << log.lines[0];
    EXPECT_STREQ(vxFont_GetFamilyName(kMaxCollectionFaces - 1), "DejaVu Sans");

    FontHandle* face = vxFont_CreateFont("DejaVu Sans", "Book", 20, 0);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(render(face, u"Ab").glyphs.size(), 2u);
}

}  // namespace
