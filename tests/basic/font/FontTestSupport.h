#pragma once
// Font test helpers: the Debian fonts the tests use, a glyph sink that keeps
// every call, and a fixture that starts the font system and leaves it shut
// down with its default settings.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "basic/font/FontApi.h"
#include "basic/font/RenderCallback.h"

namespace fonttest {

// Installed by scripts/install-deps.sh (scripts/packages.d/fonts.txt).
inline const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* const kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const char* const kMicroHei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
inline const char* const kTerminus = "/usr/share/fonts/opentype/terminus/terminus-normal.otb";

// One read of the whole file: the fonts run to megabytes, and a byte at a
// time through stream iterators costs seconds per load in the sanitizer
// build.
inline std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size <= 0) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
    return bytes;
}

// Installs a host font file in the memory form under its file name.
inline bool loadFontFile(const char* path, const char* name) {
    const std::vector<uint8_t> bytes = readFile(path);
    if (bytes.empty()) {
        ADD_FAILURE() << path << " is missing: run scripts/install-deps.sh";
        return false;
    }
    return vexel::basic::vxFont_LoadFont(bytes.size(), bytes.data(), name);
}

struct DrawnGlyph {
    int32_t width, rows, pitch;
    const uint8_t* pixels;
    std::vector<uint8_t> bytes;  // rows * |pitch| bytes, top row first
    int32_t x, y;
    bool monochrome;
};

class RecordingSink : public vexel::basic::RenderCallback {
public:
    void drawGlyph(int32_t width, int32_t rows, int32_t pitch, const uint8_t* pixels, int32_t x, int32_t y,
                   bool monochrome) override {
        DrawnGlyph g{width, rows, pitch, pixels, {}, x, y, monochrome};
        const int32_t stride = pitch < 0 ? -pitch : pitch;
        if (pixels != nullptr)
            for (int32_t r = 0; r < rows; ++r) {
                const uint8_t* row = pixels + static_cast<ptrdiff_t>(r) * pitch;
                g.bytes.insert(g.bytes.end(), row, row + stride);
            }
        glyphs.push_back(std::move(g));
    }
    std::vector<DrawnGlyph> glyphs;
};

// The same font opened with plain FreeType: what the font system's answers
// are checked against.
class ReferenceFace {
public:
    ReferenceFace(const char* path, int32_t faceIndex, int32_t pixels) {
        EXPECT_EQ(FT_Init_FreeType(&library_), 0);
        EXPECT_EQ(FT_New_Face(library_, path, faceIndex, &face_), 0) << path;
        if (face_ != nullptr) FT_Set_Pixel_Sizes(face_, static_cast<FT_UInt>(pixels), static_cast<FT_UInt>(pixels));
    }
    ~ReferenceFace() {
        if (face_ != nullptr) FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    ReferenceFace(const ReferenceFace&) = delete;
    ReferenceFace& operator=(const ReferenceFace&) = delete;

    FT_Face face() const { return face_; }
    FT_UInt index(char32_t code) const { return FT_Get_Char_Index(face_, code); }
    // Rounded horizontal advance in pixels.
    int32_t advance(char32_t code) const {
        FT_Load_Glyph(face_, index(code), FT_LOAD_DEFAULT);
        return static_cast<int32_t>((face_->glyph->advance.x + 32) >> 6);
    }
    int32_t kerning(char32_t left, char32_t right) const {
        FT_Vector delta{0, 0};
        FT_Get_Kerning(face_, index(left), index(right), FT_KERNING_DEFAULT, &delta);
        return static_cast<int32_t>(delta.x >> 6);
    }
    // The rendered bitmap as a sink sees it: rows * pitch bytes.
    DrawnGlyph render(char32_t code, bool monochrome) const {
        FT_Load_Glyph(face_, index(code), FT_LOAD_DEFAULT);
        FT_Render_Glyph(face_->glyph, monochrome ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL);
        const FT_Bitmap& b = face_->glyph->bitmap;
        DrawnGlyph g{static_cast<int32_t>(b.width), static_cast<int32_t>(b.rows), b.pitch, nullptr, {},
                     face_->glyph->bitmap_left, -face_->glyph->bitmap_top, b.pixel_mode == FT_PIXEL_MODE_MONO};
        g.bytes.assign(b.buffer, b.buffer + static_cast<size_t>(b.rows) * static_cast<size_t>(b.pitch));
        return g;
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

class FontTest : public ::testing::Test {
public:
    void SetUp() override { ASSERT_TRUE(vexel::basic::l3Font_Init()); }
    void TearDown() override {
        if (vexel::basic::vxFont_IsInitialized()) {
            vexel::basic::vxFont_SetCharMargin(4);
            vexel::basic::vxFont_SetRenderMode(0);
        }
        vexel::basic::vxFont_SetInternalCodePage(936);
        vexel::basic::vxFont_Shutdown();
    }

    // Renders text with the handle into a fresh sink.
    static RecordingSink render(vexel::basic::FontHandle* font, const std::u16string& text) {
        RecordingSink sink;
        vexel::basic::vxFont_RenderUnicodeString(font, text.data(), static_cast<int32_t>(text.size()), &sink);
        return sink;
    }
};

}  // namespace fonttest
