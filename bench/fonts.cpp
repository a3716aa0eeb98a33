// Text rendering through the font API against FreeType used by hand, on
// 10,000 characters of mixed Latin and Chinese text at 20 pixels (Latin
// from DejaVu Sans, the rest from WenQuanYi Micro Hei, as the GUI's fonts
// pair them). Every character of the text is a different glyph, so that the
// cold case really renders each one and the warm case looks each one up.
// - Warm: vxFont_RenderUnicodeString with every glyph cached, against
//   FreeType's small-bitmap cache (FTC_SBitCache, with its charmap cache)
//   looking the same glyphs up. FreeType's cache drops nodes nobody holds
//   as it goes, so the warm-up pass keeps one reference to every node (the
//   documented way to keep bitmaps cached); neither side renders then.
// - Cold: the first rendering after the font system started (faces open,
//   caches empty), against FT_Load_Glyph + FT_Render_Glyph per character.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "basic/font/FontApi.h"
#include "basic/font/RenderCallback.h"
#include "platform/DebugOutput.h"

namespace {

using namespace vexel::basic;

constexpr const char* kLatinPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kChinesePath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr int32_t kPixels = 20;
constexpr size_t kLength = 10000;

std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    if (bytes.empty()) {
        std::fprintf(stderr, "%s is missing: run scripts/install-deps.sh\n", path);
        std::exit(1);
    }
    return bytes;
}

struct Fonts {
    std::vector<uint8_t> latin = readFile(kLatinPath);
    std::vector<uint8_t> chinese = readFile(kChinesePath);
    std::u16string text;  // every unit a different glyph

    Fonts() {
        FT_Library library;
        FT_Init_FreeType(&library);
        FT_Face hei = nullptr;
        FT_New_Memory_Face(library, chinese.data(), static_cast<FT_Long>(chinese.size()), 0, &hei);
        std::u16string latinChars;
        for (char16_t c = 0x21; c < 0x100; ++c)
            if (c < 0x7F || c > 0xA0) latinChars.push_back(c);
        size_t nextLatin = 0;
        for (char16_t c = 0x4E00; text.size() < kLength; ++c) {
            if (text.size() % 40 == 0 && nextLatin < latinChars.size()) text.push_back(latinChars[nextLatin++]);
            if (FT_Get_Char_Index(hei, c) != 0) text.push_back(c);
        }
        text.resize(kLength);
        FT_Done_Face(hei);
        FT_Done_FreeType(library);
    }
};

const Fonts& fonts() {
    static const Fonts f;
    return f;
}

// What a caller does with each glyph: keeps a little of it.
class SummingSink : public RenderCallback {
public:
    void drawGlyph(int32_t width, int32_t rows, int32_t, const uint8_t* pixels, int32_t x, int32_t,
                   bool) override {
        sum += static_cast<uint64_t>(width + rows + x) + (pixels != nullptr ? pixels[0] : 0);
    }
    uint64_t sum = 0;
};

// Starts the font system with both fonts and makes the GUI-style handle.
FontHandle* startFonts() {
    vxFont_Shutdown();
    l3Font_Init();
    const Fonts& f = fonts();
    vxFont_LoadFont(f.latin.size(), f.latin.data(), "DejaVuSans.ttf");
    vxFont_LoadFont(f.chinese.size(), f.chinese.data(), "wqy-microhei.ttc");
    FontHandle* font = vxFont_CreateFont("wqy-microhei.ttc", "Regular", kPixels, 0, "DejaVuSans.ttf", "Book");
    if (font == nullptr) std::exit(1);
    vxFont_SetUseAdvance(font, true);
    // Opens both faces at the size; these two characters are not in the text.
    const char16_t opener[] = {u' ', 0x3000};
    vxFont_CalcUnicodeStringBounds(font, opener, 2, nullptr, nullptr, nullptr, nullptr);
    return font;
}

void quiet() {
    static const bool done = [] {
        platform::setDebugOutputHook([](const char*, void*) {}, nullptr);
        return true;
    }();
    (void)done;
}

void BM_WarmText_Ours(benchmark::State& state) {
    quiet();
    const std::u16string& text = fonts().text;
    FontHandle* font = startFonts();
    SummingSink sink;
    vxFont_RenderUnicodeString(font, text.data(), static_cast<int32_t>(text.size()), &sink);
    for (auto _ : state) {
        vxFont_RenderUnicodeString(font, text.data(), static_cast<int32_t>(text.size()), &sink);
        benchmark::DoNotOptimize(sink.sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    vxFont_Shutdown();
}
BENCHMARK(BM_WarmText_Ours)->Unit(benchmark::kMicrosecond);

// FreeType's cache subsystem: faces by id through a requester, charmap
// lookups through the charmap cache, bitmaps through the small-bitmap cache.
struct PeerCache {
    FT_Library library = nullptr;
    FTC_Manager manager = nullptr;
    FTC_CMapCache cmaps = nullptr;
    FTC_SBitCache sbits = nullptr;
    std::vector<FTC_Node> held;

    static FT_Error request(FTC_FaceID id, FT_Library library, FT_Pointer, FT_Face* face) {
        const Fonts& f = fonts();
        const std::vector<uint8_t>& bytes = reinterpret_cast<uintptr_t>(id) == 1 ? f.latin : f.chinese;
        return FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, face);
    }

    PeerCache() {
        FT_Init_FreeType(&library);
        // Room for every glyph of the text: a warm cache that never evicts.
        FTC_Manager_New(library, 2, 4, 256u << 20, request, nullptr, &manager);
        FTC_CMapCache_New(manager, &cmaps);
        FTC_SBitCache_New(manager, &sbits);
    }
    ~PeerCache() {
        for (FTC_Node node : held) FTC_Node_Unref(node, manager);
        FTC_Manager_Done(manager);
        FT_Done_FreeType(library);
    }

    // hold: keep the reference of every lookup (the warm-up pass).
    uint64_t pass(const std::u16string& text, bool hold = false) {
        uint64_t sum = 0;
        FTC_ScalerRec scaler{};
        scaler.width = kPixels;
        scaler.height = kPixels;
        scaler.pixel = 1;
        for (char16_t c : text) {
            scaler.face_id = reinterpret_cast<FTC_FaceID>(static_cast<uintptr_t>(c < 256 ? 1 : 2));
            const FT_UInt index = FTC_CMapCache_Lookup(cmaps, scaler.face_id, -1, c);
            FTC_SBit sbit = nullptr;
            FTC_Node node = nullptr;
            if (FTC_SBitCache_LookupScaler(sbits, &scaler, FT_LOAD_DEFAULT | FT_LOAD_RENDER, index, &sbit, &node) !=
                0)
                continue;
            sum += static_cast<uint64_t>(sbit->width + sbit->height + sbit->xadvance) +
                   (sbit->buffer != nullptr ? sbit->buffer[0] : 0);
            if (hold) held.push_back(node);
            else FTC_Node_Unref(node, manager);
        }
        return sum;
    }
};

void BM_WarmText_Peer(benchmark::State& state) {
    const std::u16string& text = fonts().text;
    PeerCache cache;
    uint64_t sum = cache.pass(text, true);
    for (auto _ : state) {
        sum += cache.pass(text);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WarmText_Peer)->Unit(benchmark::kMicrosecond);

void BM_ColdText_Ours(benchmark::State& state) {
    quiet();
    const std::u16string& text = fonts().text;
    SummingSink sink;
    for (auto _ : state) {
        state.PauseTiming();
        FontHandle* font = startFonts();
        state.ResumeTiming();
        vxFont_RenderUnicodeString(font, text.data(), static_cast<int32_t>(text.size()), &sink);
        benchmark::DoNotOptimize(sink.sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    vxFont_Shutdown();
}
BENCHMARK(BM_ColdText_Ours)->Unit(benchmark::kMillisecond);

void BM_ColdText_Peer(benchmark::State& state) {
    const std::u16string& text = fonts().text;
    const Fonts& f = fonts();
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face latin = nullptr, hei = nullptr;
    FT_New_Memory_Face(library, f.latin.data(), static_cast<FT_Long>(f.latin.size()), 0, &latin);
    FT_New_Memory_Face(library, f.chinese.data(), static_cast<FT_Long>(f.chinese.size()), 0, &hei);
    FT_Set_Pixel_Sizes(latin, kPixels, kPixels);
    FT_Set_Pixel_Sizes(hei, kPixels, kPixels);
    uint64_t sum = 0;
    for (auto _ : state) {
        for (char16_t c : text) {
            FT_Face face = c < 256 ? latin : hei;
            if (FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT) != 0 ||
                FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
                continue;
            const FT_Bitmap& b = face->glyph->bitmap;
            sum += b.width + b.rows + static_cast<uint64_t>(face->glyph->bitmap_left) +
                   (b.buffer != nullptr ? b.buffer[0] : 0);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    FT_Done_Face(latin);
    FT_Done_Face(hei);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_ColdText_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
