// Glyph pages on a recording device: row packing, page names and texts,
// uploads (once per glyph, expanded, clipped to the cell and the page), page
// growth, and a glyph the font cannot render.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "RecordingDevice.h"
#include "basic/font/FontApi.h"
#include "basic/font/FontFaceCache.h"
#include "kernel/LogCapture.h"

namespace {

using namespace vexel::basic;
using fonttest::kDejaVuSans;
using fonttest::kMicroHei;
using fonttest::loadFontFile;

// Runs the glyph page cache against a device that records textures, maps and uploads. The font
// system starts before the kernel, and teardown runs in reverse: cached pages are dropped while
// their device still exists, then the kernel stops, then the fonts shut down. device is borrowed
// from kernel and has to be fetched again after each restart.
class GlyphPageTest : public fonttest::FontTest {
protected:
    void SetUp() override {
        FontTest::SetUp();
        kernel.start();
        device = kernel.device.get();
    }
    void TearDown() override {
        FontFaceCache::getInstance().clear();
        kernel.stop();
        FontTest::TearDown();
    }

    // The page of a request's answer.
    static const TextMap* pageNamed(FontHandle* font, const char* texMapName) {
        // The font must already have a page list, since the returned pointer is dereferenced
        // directly. The result belongs to the cache and ends with clear().
        for (const auto& page : *FontFaceCache::getInstance().getPages(font))
            if (std::strcmp(page->getTexMapName(), texMapName) == 0) return page.get();
        return nullptr;
    }

    static GlyphRequest request(FontHandle* font, char16_t code) {
        GlyphRequest r;
        r.code = code;
        r.font = font;
        return r;
    }

    fonttest::DeviceFixture kernel;
    fonttest::RecordingDevice* device = nullptr;
};

// Pages are 512 texels on a side. As 512 is a power of two, a whole texel position times this
// constant is exact in a float, which is why the tests can compare coordinates with EXPECT_EQ
// instead of a tolerance.
constexpr float kTexel = 1.0f / 512.0f;

TEST_F(GlyphPageTest, PageIsAnA8TextureWithItsTexMapText) {
    ASSERT_TRUE(loadFontFile(kDejaVuSans, "DejaVuSans.ttf"));
    FontHandle* font = vxFont_CreateFont("DejaVu Sans", "Book", 20, 0);
    GlyphRequest r = request(font, u'A');
    EXPECT_STREQ(FontFaceCache::getInstance().getGlyphTexMap(r), "<DejaVu Sans Book>-20-0");

    ASSERT_EQ(device->textures.size(), 1u);
    fonttest::RecordingTexture* texture = device->texture("<DejaVu Sans Book>-20-0");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 512u);
    EXPECT_EQ(texture->GetHeight(), 512u);
    EXPECT_EQ(texture->format, 23);
    EXPECT_EQ(texture->allocatedFlags, 130u);
    EXPECT_TRUE(texture->allZeroAtCreation);

    ASSERT_EQ(device->texMapTexts.size(), 1u);
    const std::string& text = device->texMapTexts[0];
    // The name occurs twice in the text, so each character in it adds two to the length. The 23
    // characters here give 974 - 4 + 46 = 1016.
    const size_t names = 2 * std::strlen("<DejaVu Sans Book>-20-0");
    EXPECT_EQ(text.size(), 974 - 4 + names);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("!!L3TM", 0), 0u);
    fonttest::RecordingTexMap* map = device->texMaps["<DejaVu Sans Book>-20-0"].get();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->content.kind, 0u);
    EXPECT_EQ(map->content.texture, "<DejaVu Sans Book>-20-0");
    EXPECT_EQ(map->content.updateMethod, 0u);
    EXPECT_EQ(map->content.interval, 1u);
    EXPECT_EQ(map->content.address[0], 3u);  // clamp to border
    EXPECT_EQ(map->content.address[1], 3u);
    EXPECT_EQ(map->content.address[2], 1u);  // clamp
    EXPECT_EQ(map->content.filter[0], 1u);
    EXPECT_EQ(map->content.filter[1], 1u);
    EXPECT_FALSE(map->content.mipmap);
    EXPECT_FALSE(map->content.anisotropic);  // pages are drawn texel for pixel

    // The page holds a reference; clearing the cache lets the device
    // release the map.
    EXPECT_GE(map->getRefCount(), 2);
    // map must not be used after this call: the page gives up its reference and the device frees
    // the object. The check below therefore goes by the recorded name.
    FontFaceCache::getInstance().clear();
    EXPECT_EQ(device->freedTexMaps, std::vector<std::string>{"<DejaVu Sans Book>-20-0"});
    EXPECT_EQ(FontFaceCache::getInstance().getPageCount(), 0u);
}

TEST_F(GlyphPageTest, SameCharacterTwiceIsUploadedOnce) {
    ASSERT_TRUE(loadFontFile(kDejaVuSans, "DejaVuSans.ttf"));
    FontHandle* font = vxFont_CreateFont("DejaVu Sans", "Book", 20, 0);
    GlyphRequest first = request(font, u'g');
    GlyphRequest second = request(font, u'g');
    const char* name = FontFaceCache::getInstance().getGlyphTexMap(first);
    // Both sides are const char*, so this compares addresses: the second request gets the very
    // string of the same page, not an equal copy.
    EXPECT_EQ(FontFaceCache::getInstance().getGlyphTexMap(second), name);
    EXPECT_EQ(device->uploadCount(), 1u);
    EXPECT_EQ(first.texLeft, second.texLeft);
    EXPECT_EQ(first.texTop, second.texTop);
    EXPECT_EQ(first.texRight, second.texRight);
    EXPECT_EQ(first.texBottom, second.texBottom);

    // The cell holds the glyph's coverage, row for row.
    const fonttest::ReferenceFace reference(kDejaVuSans, 0, 20);
    const fonttest::DrawnGlyph g = reference.render(U'g', false);
    // The first glyph on an empty page sits at its origin, so the right and bottom coordinates are
    // simply the bitmap's size in texels.
    EXPECT_EQ(first.texLeft, 0.0f);
    EXPECT_EQ(first.texTop, 0.0f);
    EXPECT_EQ(first.texRight, static_cast<float>(g.width) * kTexel);
    EXPECT_EQ(first.texBottom, static_cast<float>(g.rows) * kTexel);
    const fonttest::RecordingTexture* texture = device->texture("<DejaVu Sans Book>-20-0");
    ASSERT_EQ(texture->uploads.size(), 1u);
    // The uploaded width is a multiple of four and so can exceed the glyph's own width. The
    // coordinates checked above still end at the glyph, which keeps any padding out of the drawn
    // rectangle.
    EXPECT_EQ(texture->uploads[0].width % 4, 0);
    EXPECT_EQ(texture->uploads[0].format, 23);
    for (int32_t r = 0; r < g.rows; ++r)
        for (int32_t c = 0; c < g.width; ++c)
            ASSERT_EQ(texture->texel(c, r), g.bytes[static_cast<size_t>(r * g.pitch + c)]) << r << "," << c;

    // A second font size has pages of its own.
    FontHandle* bigger = vxFont_CreateFont("DejaVu Sans", "Book", 21, 0);
    // The size is part of the page name, so the same character at 21 pixels opens a second page
    // instead of reusing the cell made at 20.
    GlyphRequest third = request(bigger, u'g');
    EXPECT_STREQ(FontFaceCache::getInstance().getGlyphTexMap(third), "<DejaVu Sans Book>-21-0");
    EXPECT_EQ(FontFaceCache::getInstance().getPageCount(), 2u);
}

TEST_F(GlyphPageTest, MonochromeAndCoverageOfOneCharacterTakeTwoCells) {
    ASSERT_TRUE(loadFontFile(kDejaVuSans, "DejaVuSans.ttf"));
    FontHandle* font = vxFont_CreateFont("DejaVu Sans", "Book", 20, 0);
    GlyphRequest smooth = request(font, u'W');
    FontFaceCache::getInstance().getGlyphTexMap(smooth);
    // The mode counts when the glyph is fetched, not when the request is built, so the smooth
    // glyph has to be fetched before this line.
    vxFont_SetRenderMode(1);
    GlyphRequest mono = request(font, u'W');
    FontFaceCache::getInstance().getGlyphTexMap(mono);
    EXPECT_GT(mono.texLeft, smooth.texRight);
    EXPECT_EQ(mono.texTop, 0.0f);

    // The monochrome bitmap is expanded most significant bit first, its
    // cell 8 texels per byte of a row.
    const fonttest::ReferenceFace reference(kDejaVuSans, 0, 20);
    const fonttest::DrawnGlyph bits = reference.render(U'W', true);
    ASSERT_TRUE(bits.monochrome);
    // Only a row with fewer bytes than pixels shows that the bits are really expanded. With a
    // wider pitch, a plain byte copy would be harder to tell apart.
    ASSERT_LT(bits.pitch, bits.width);
    const fonttest::RecordingTexture* texture = device->texture("<DejaVu Sans Book>-20-0");
    ASSERT_EQ(texture->uploads.size(), 2u);
    const fonttest::Upload& cell = texture->uploads[1];
    // The cell spans whole bytes and so includes the padding bits of each row, while the texture
    // coordinates checked below cover only the glyph's real width.
    EXPECT_EQ(cell.width, bits.pitch * 8);
    EXPECT_EQ(cell.height, bits.rows);
    EXPECT_EQ(cell.x, static_cast<int32_t>(mono.texLeft * 512.0f));
    EXPECT_EQ(mono.texRight - mono.texLeft, static_cast<float>(bits.width) * kTexel);
    int set = 0;
    for (int32_t r = 0; r < bits.rows; ++r)
        for (int32_t c = 0; c < cell.width; ++c) {
            const bool on = (bits.bytes[static_cast<size_t>(r * bits.pitch + c / 8)] >> (7 - c % 8)) & 1;
            set += on ? 1 : 0;
            ASSERT_EQ(texture->texel(cell.x + c, r), on ? 255 : 0) << r << "," << c;
        }
    // Guards against an empty comparison: a blank reference and a blank texture would agree on
    // each texel above.
    EXPECT_GT(set, 20);

    const TextMap* page = pageNamed(font, "<DejaVu Sans Book>-20-0");
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->getRow(0).size(), 2u);
    EXPECT_EQ(page->getRow(0)[0].monochrome, 0);
    EXPECT_EQ(page->getRow(0)[1].monochrome, 1);
    // Neighbouring cells in a row are kept two texels apart.
    EXPECT_EQ(page->getRow(0)[1].x, page->getRow(0)[0].x + page->getRow(0)[0].width + 2);
}

TEST_F(GlyphPageTest, BlankGetsACellOfWidthZero) {
    ASSERT_TRUE(loadFontFile(kDejaVuSans, "DejaVuSans.ttf"));
    FontHandle* font = vxFont_CreateFont("DejaVu Sans", "Book", 20, 0);
    GlyphRequest a = request(font, u'a');
    GlyphRequest blank = request(font, u' ');
    GlyphRequest b = request(font, u'b');
    // The order of the calls is the order of the cells. Pointers are used so that the coordinates
    // land in the original requests, which are checked below.
    for (GlyphRequest* r : {&a, &blank, &b}) FontFaceCache::getInstance().getGlyphTexMap(*r);
    const TextMap* page = pageNamed(font, "<DejaVu Sans Book>-20-0");
    ASSERT_NE(page, nullptr);
    const auto& row = page->getRow(0);
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(row[1].code, u' ');
    EXPECT_EQ(row[1].width, 0);
    EXPECT_EQ(row[1].x, row[0].x + row[0].width + 2);
    // A blank uses up only the gap. If 'a' had a cell 12 wide at x = 0, the blank would sit at 14
    // and 'b' at 16.
    EXPECT_EQ(row[2].x, row[1].x + 2);
    EXPECT_EQ(blank.texLeft, static_cast<float>(row[1].x) * kTexel);
    EXPECT_EQ(blank.texTop, 0.0f);
    EXPECT_EQ(blank.texBottom, 0.0f);
    EXPECT_EQ(device->uploadCount(), 2u);  // nothing to upload for the blank
}

// The size at which the font's line height is the given value.
int32_t sizeWithLineHeight(const char* family, const char* style, int32_t height) {
    // Tries sizes 8 to 79 and returns the first match, or 0 if there is none, which callers must
    // check. Each trial handle is released before the next one is made, so the search leaves none
    // behind.
    for (int32_t size = 8; size < 80; ++size) {
        FontHandle* font = vxFont_CreateFont(family, style, size, 0);
        const int32_t h = vxFont_GetFontHeight(font);
        vxFont_ReleaseFont(font);
        if (h == height) return size;
    }
    return 0;
}

TEST_F(GlyphPageTest, RowsStepByLineHeightAndGapAndAFullPageOpensTheNextName) {
    ASSERT_TRUE(loadFontFile(kMicroHei, "wqy-microhei.ttc"));
    // A line height of 30 plus the gap of 2 makes rows of 32 texels, so exactly 16 rows fill the
    // 512 texels of a page with nothing left over.
    const int32_t size = sizeWithLineHeight("WenQuanYi Micro Hei", "Regular", 30);
    ASSERT_NE(size, 0) << "no size with line height 30";
    FontHandle* font = vxFont_CreateFont("WenQuanYi Micro Hei", "Regular", size, 0);
    const std::string key = "<WenQuanYi Micro Hei Regular>-" + std::to_string(size) + "-";
    // Somebody else's texture already has the second name.
    ASSERT_NE(device->AllocateTexture((key + "1").c_str(), nullptr, 4, 4, 0, 23, 0), nullptr);

    std::set<float> rowTops;  // cells of narrower glyphs may go back to earlier rows
    std::string secondPage;
    // Feeds distinct ideographs until the returned name changes, which means the first page had no
    // room for the last one. The bound of 2000 only keeps the loop finite; if it were reached,
    // secondPage would stay empty and fail the check below.
    for (char16_t code = 0x4E00; code < 0x4E00 + 2000 && secondPage.empty(); ++code) {
        GlyphRequest r = request(font, code);
        const std::string name = FontFaceCache::getInstance().getGlyphTexMap(r);
        if (name != key + "0") {
            secondPage = name;
            // The glyph that did not fit is the first one on the new page, so it starts at the
            // origin.
            EXPECT_EQ(r.texTop, 0.0f);
            EXPECT_EQ(r.texLeft, 0.0f);
        } else {
            rowTops.insert(r.texTop);
        }
    }
    const TextMap* page = pageNamed(font, (key + "0").c_str());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->getFontHeight(), 30);
    EXPECT_EQ(page->getRowCount(), 16);
    std::set<float> expected;
    for (int i = 0; i < 16; ++i) expected.insert(static_cast<float>(32 * i) * kTexel);
    // Comparing whole sets shows both that each of the 16 rows was used and that no cell started
    // anywhere else.
    EXPECT_EQ(rowTops, expected);
    EXPECT_EQ(*rowTops.rbegin(), 480.0f * kTexel);

    // The second page: the texture takes the first free name, the map its
    // own first free one.
    EXPECT_EQ(secondPage, key + "1");
    EXPECT_NE(device->texture(key + "2"), nullptr);
    // Texture names and map names are counted separately. The foreign texture holds "1" among the
    // textures only, so the new map can be "1" while the texture it refers to is "2".
    EXPECT_EQ(device->texMaps[key + "1"]->content.texture, key + "2");
    EXPECT_EQ(FontFaceCache::getInstance().getPageCount(), 2u);
    // Every cell stayed inside its page (the device refuses the others).
    EXPECT_EQ(device->texture(key + "0")->uploads.size(), device->uploadCount() - 1);
}

// TrueType table lookup in a font file's bytes.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    // Font files store numbers with the high byte first. Each byte is widened to unsigned before
    // the shift, since a top byte of 0x80 or more shifted by 24 would not fit a signed int.
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
uint16_t be16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
size_t tableOffset(const std::vector<uint8_t>& font, const char* tag) {
    // The table count is at byte 4 and the directory starts at byte 12, with 16 bytes per record:
    // tag, checksum, offset, length. Record 2 thus starts at 44 and its offset is read at 52.
    const uint16_t count = be16(font, 4);
    for (size_t i = 0; i < count; ++i) {
        const size_t record = 12 + 16 * i;
        if (std::memcmp(&font[record], tag, 4) == 0) return be32(font, record + 8);
    }
    // Zero can mean "not found" because the file header occupies that position, so no table starts
    // there.
    return 0;
}

// DejaVu Sans whose outline of one glyph claims more contours than its data
// holds: FreeType refuses to load that glyph, every other glyph loads.
std::vector<uint8_t> fontWithBrokenGlyph(char32_t code) {
    std::vector<uint8_t> font = fonttest::readFile(kDejaVuSans);
    const fonttest::ReferenceFace reference(kDejaVuSans, 0, 20);
    const FT_UInt index = reference.index(code);
    const size_t head = tableOffset(font, "head");
    const size_t loca = tableOffset(font, "loca");
    const size_t glyf = tableOffset(font, "glyf");
    // An empty result tells the caller that a table is absent or that the character maps to glyph
    // 0, the missing glyph, which would be the wrong one to damage.
    if (head == 0 || loca == 0 || glyf == 0 || index == 0) return {};
    // This field of the head table gives the width of the loca entries. Short entries hold half
    // the offset, so a stored 300 means byte 600; long entries hold the offset itself.
    const bool longOffsets = be16(font, head + 50) != 0;
    const size_t offset = longOffsets ? be32(font, loca + 4 * index) : 2u * be16(font, loca + 2 * index);
    // The two bytes form 0x7FFF, or 32767, the largest positive contour count. A negative value
    // would mark a composite glyph instead. Only the copy in memory changes.
    font[glyf + offset] = 0x7F;  // numberOfContours
    font[glyf + offset + 1] = 0xFF;
    return font;
}

TEST_F(GlyphPageTest, GlyphTheFontCannotRenderAddsNoPage) {
    const std::vector<uint8_t> broken = fontWithBrokenGlyph(U'Q');
    ASSERT_FALSE(broken.empty());
    ASSERT_TRUE(vxFont_LoadFont(broken.size(), broken.data(), "Broken.ttf"));
    // The damaged font is still found by its family name, since only outline bytes were changed
    // and not its names.
    FontHandle* font = vxFont_CreateFont("DejaVu Sans", "Book", 20, 0);
    GlyphRequest placed = request(font, u'P');
    const std::string first = FontFaceCache::getInstance().getGlyphTexMap(placed);
    EXPECT_EQ(first, "<DejaVu Sans Book>-20-0");

    ferro::test::ScopedLogCapture log;
    // The repeats show that a failure does not pile up: five attempts leave one page, one texture
    // and the single upload made for 'P'. Each attempt does log its own line, hence the count of 5
    // below.
    for (int frame = 0; frame < 5; ++frame) {
        GlyphRequest r = request(font, u'Q');
        // No real coordinate is negative, so -1 shows that a failed request leaves these fields
        // alone, even though it still returns the name of the existing page.
        r.texLeft = r.texTop = r.texRight = r.texBottom = -1.0f;
        EXPECT_EQ(FontFaceCache::getInstance().getGlyphTexMap(r), first);
        EXPECT_EQ(r.texLeft, -1.0f);
        EXPECT_EQ(r.texTop, -1.0f);
        EXPECT_EQ(r.texRight, -1.0f);
        EXPECT_EQ(r.texBottom, -1.0f);
    }
    EXPECT_EQ(FontFaceCache::getInstance().getPageCount(), 1u);
    EXPECT_EQ(device->textures.size(), 1u);
    EXPECT_EQ(device->uploadCount(), 1u);
    const fonttest::ReferenceFace reference(kDejaVuSans, 0, 20);
    EXPECT_EQ(log.count("[render_string] Couldn't load glyph " + std::to_string(reference.index(U'Q')) + ".\n"), 5);

    // The rest of the font still places.
    GlyphRequest next = request(font, u'R');
    EXPECT_EQ(FontFaceCache::getInstance().getGlyphTexMap(next), first);
    EXPECT_GT(next.texLeft, placed.texLeft);
}

// A page of line height 30 fed synthetic bitmaps straight through its sink.
class PageCellTest : public GlyphPageTest {
protected:
    void SetUp() override {
        GlyphPageTest::SetUp();
        ASSERT_TRUE(loadFontFile(kMicroHei, "wqy-microhei.ttc"));
        const int32_t size = sizeWithLineHeight("WenQuanYi Micro Hei", "Regular", 30);
        ASSERT_NE(size, 0);
        font = vxFont_CreateFont("WenQuanYi Micro Hei", "Regular", size, 0);
        // The page is built directly and not through the cache, so the test owns it and can fill
        // it without the cache opening another when it is full.
        page = std::make_unique<TextMap>(device, font);
        // Borrowed from the page, so it is valid only as long as page is.
        texture = dynamic_cast<fonttest::RecordingTexture*>(page->getTexture());
        ASSERT_NE(texture, nullptr);
    }
    void TearDown() override {
        // Has to come before the base teardown, which stops the kernel and with it the device this
        // page was built on.
        page.reset();
        GlyphPageTest::TearDown();
    }

    // Feeds one bitmap of `value` texels; the callback's answer.
    FontTextureCallback draw(char16_t code, int32_t width, int32_t rows, uint8_t value = 200) {
        // One byte per texel with no row padding, so the width also serves as the pitch. The
        // buffer lives only until draw returns; the page has to take its texels during the call.
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(rows), value);
        FontTextureCallback callback(page.get(), code);
        callback.drawGlyph(width, rows, width, pixels.data(), 0, 0, false);
        return callback;
    }

    FontHandle* font = nullptr;
    std::unique_ptr<TextMap> page;
    fonttest::RecordingTexture* texture = nullptr;
};

TEST_F(PageCellTest, TallBitmapIsClippedToItsRowAndTheLastRowToThePage) {
    ASSERT_EQ(page->getRowCount(), 16);
    // Row 0: a bitmap three lines tall writes only its own row's band.
    FontTextureCallback tall = draw(1, 512, 100);
    ASSERT_TRUE(tall.success);
    // The 100 rows are cut to the row step of 32, gap included. Texel row 31 is therefore written,
    // while 32, the first of the next row, keeps its zero.
    EXPECT_EQ(texture->uploads.back().height, 32);
    EXPECT_EQ(tall.texBottom, 32.0f * kTexel);
    EXPECT_EQ(texture->texel(0, 31), 200);
    EXPECT_EQ(texture->texel(0, 32), 0);

    // Fill rows 1..14 with cells as wide as the page; then the last row.
    for (char16_t code = 2; code <= 15; ++code) ASSERT_TRUE(draw(code, 512, 10).success);
    // Row 15 is the only one left, at y = 15 * 32 = 480. Its 32 texels end exactly at 512, so the
    // bottom coordinate is 1. The value 77 tells this bitmap from the earlier ones filled with
    // 200.
    FontTextureCallback last = draw(100, 8, 100, 77);
    ASSERT_TRUE(last.success);
    EXPECT_EQ(last.texTop, 480.0f * kTexel);
    EXPECT_EQ(last.texBottom, 1.0f);
    EXPECT_EQ(texture->uploads.back().y, 480);
    EXPECT_EQ(texture->uploads.back().height, 32);
    EXPECT_EQ(texture->texel(0, 511), 77);
}

TEST_F(PageCellTest, BitmapWiderThanThePageIsClippedToIt) {
    FontTextureCallback wide = draw(1, 700, 20);
    ASSERT_TRUE(wide.success);
    // The upload and the coordinates are both cut to the page, so the last 188 columns of the
    // bitmap are dropped.
    EXPECT_EQ(texture->uploads.back().width, 512);
    EXPECT_EQ(wide.texLeft, 0.0f);
    EXPECT_EQ(wide.texRight, 1.0f);
    EXPECT_EQ(texture->texel(511, 19), 200);
    // It took row 0 whole: the next glyph goes to row 1.
    FontTextureCallback next = draw(2, 10, 10);
    EXPECT_EQ(next.texTop, 32.0f * kTexel);

    // A page whose every row is full refuses, without an upload. Rows 2..15
    // take a page-wide cell each; the rest of row 1 a last wide one.
    for (char16_t code = 3; code < 3 + 14; ++code) ASSERT_TRUE(draw(code, 512, 10).success);
    // The 10-wide glyph in row 1 takes 12 texels once rounded up to a multiple of four, and the
    // gap makes it 14. A cell of 496 from there ends at 510, and its own gap uses up the last two
    // texels.
    FontTextureCallback filler = draw(40, 496, 5);
    ASSERT_TRUE(filler.success);
    EXPECT_EQ(filler.texTop, 32.0f * kTexel);
    EXPECT_EQ(filler.texLeft, 14.0f * kTexel);
    // Counted before the refused draw, so that any upload it made would show.
    const size_t uploads = texture->uploads.size();
    FontTextureCallback refused = draw(41, 20, 5);
    // called and success are separate answers: the bitmap did reach the page, but no row had room
    // for its 20 texels.
    EXPECT_TRUE(refused.called);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(texture->uploads.size(), uploads);
    // A code already on the page is found even then.
    EXPECT_TRUE(draw(2, 10, 10).success);
}

TEST_F(GlyphPageTest, WithoutADeviceGlyphsArePackedButNothingIsUploaded) {
    ASSERT_TRUE(loadFontFile(kDejaVuSans, "DejaVuSans.ttf"));
    FontHandle* font = vxFont_CreateFont("DejaVu Sans", "Book", 20, 0);
    // From here until it is fetched again below, device points to a stopped fixture and must not
    // be used.
    kernel.stop();
    GlyphRequest r = request(font, u'x');
    // The name is empty as there is no texture map to refer to, yet the glyph is still packed and
    // its rectangle filled in.
    EXPECT_STREQ(FontFaceCache::getInstance().getGlyphTexMap(r), "");
    EXPECT_EQ(r.texLeft, 0.0f);
    EXPECT_GT(r.texRight, 0.0f);
    // Drops the page made without a device before the kernel starts again, so it cannot be found
    // later and the final page count starts from zero.
    FontFaceCache::getInstance().clear();
    kernel.start();
    device = kernel.device.get();

    // An invalid font gives an empty name and no page.
    int32_t value = 0;
    // Points at an ordinary integer, not at a font, to show that the handle is checked before any
    // page is made for it.
    GlyphRequest invalid = request(reinterpret_cast<FontHandle*>(&value), u'x');
    EXPECT_STREQ(FontFaceCache::getInstance().getGlyphTexMap(invalid), "");
    EXPECT_EQ(FontFaceCache::getInstance().getPageCount(), 0u);
}

}  // namespace
