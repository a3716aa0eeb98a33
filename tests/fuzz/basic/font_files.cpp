// Font files from the game's data: the whole input is installed as one font
// file (memory form); every installed face (at most four) then renders a
// few characters in both render modes onto a glyph page of a device whose
// texture aborts on any upload outside it, and measures them. The size comes
// from an "engine.xml" read by the client's configuration, its "size" text
// the input's last bytes; a size the configuration leaves out is then asked
// of the font API directly (up to 65,535), as any caller may. The glyph
// caches never pass their budget.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "basic/font/FontApi.h"
#include "basic/font/FontFaceCache.h"
#include "basic/font/FontSystem.h"
#include "engine/scene/config/Config.h"
#include "glrender/gl/IGLDevice.h"
#include "tests/basic/font/TextureStub.h"

namespace {

using namespace vexel;

// A page texture that only checks where uploads go.
class CheckedTexture : public fonttest::TextureStub {
public:
    using TextureStub::TextureStub;
    using TextureStub::UpdateTexImage;
    bool UpdateTexImage(const void* pixels, int32_t x, int32_t y, int32_t, int32_t w, int32_t h, int32_t,
                        int32_t format) override {
        if (pixels == nullptr || format != 23 || x < 0 || y < 0 || w <= 0 || h <= 0 ||
            x + w > static_cast<int32_t>(width) || y + h > static_cast<int32_t>(height))
            std::abort();
        // Touch every byte handed over, so that a short buffer is caught.
        const auto* bytes = static_cast<const uint8_t*>(pixels);
        unsigned sum = 0;
        for (size_t i = 0; i < static_cast<size_t>(w) * static_cast<size_t>(h); ++i) sum += bytes[i];
        checksum += sum;
        return true;
    }

    unsigned checksum = 0;
};

class PageDevice : public glrender::IGLDevice {
public:
    glrender::ITexture* AllocateTexture(const char*, const void* pixels, int32_t w, int32_t h, int32_t, int32_t,
                                        uint32_t) override {
        if (pixels == nullptr || w != 512 || h != 512) std::abort();
        textures.emplace_back(new CheckedTexture(w, h));
        return textures.back();
    }
    glrender::ITexture* LookupTexture(const char*) override { return nullptr; }
    glrender::ITexMap* LoadTexMap(const char*, int32_t*) override { return nullptr; }
    glrender::ITexMap* LookupTexMap(const char*) override { return nullptr; }
    void FreeTexMap(glrender::ITexMap*) override {}
    ~PageDevice() override {
        for (CheckedTexture* t : textures) delete t;
    }
    std::vector<CheckedTexture*> textures;
};

// The pixel size: the configuration's for a font whose "size" is the text
// of the input's last six bytes (quotes and markup made harmless), else the
// number that text starts with, else 4 + the first byte % 40.
int32_t sizeFromConfiguration(const uint8_t* data, size_t size) {
    const int32_t fallback = size > 0 ? 4 + data[0] % 40 : 12;
    std::string text;
    for (size_t i = size > 6 ? size - 6 : 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        text.push_back(c == '"' || c == '<' || c == '>' || c == '&' || c == '\0' ? ' ' : c);
    }
    const std::string xml = "<engine><configfont><font name=\"f\" file=\"fuzz.ttf\" style=\"s\" size=\"" + text +
                            "\"/></configfont></engine>";
    vexel::engine::Config config;
    if (!config.initializeFromText(xml.c_str(), xml.size())) return fallback;
    if (const vexel::engine::FontConfig* font = config.getFontConfig(0))
        return font->size >= 1 ? font->size : fallback;
    // Left out: what it asked for, as the API takes it.
    const long asked = std::strtol(text.c_str(), nullptr, 10);
    return asked >= 1 && asked <= 65535 ? static_cast<int32_t>(asked) : fallback;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexel::basic;
    fuzzing::quietLogs();
    if (!l3Font_Init()) std::abort();
    // A copy of exactly the input, so that reading past it is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    vxFont_LoadFont(bytes.size(), bytes.data(), "fuzz.ttf");
    const int32_t faces = vxFont_GetNumFontsInstalled();
    const int32_t pixels = sizeFromConfiguration(data, size);
    const char16_t fromInput = size > 2 ? static_cast<char16_t>(data[1] | data[2] << 8) : u'x';
    const char16_t text[] = {u'A', u'V', u' ', 0x4E2D, 0x00A4, fromInput, u'\0'};
    PageDevice device;
    for (int32_t i = 0; i < faces && i < 4; ++i) {
        const char* family = vxFont_GetFamilyName(i);
        const char* style = vxFont_GetStyleName(i);
        if (family == nullptr || style == nullptr) std::abort();
        FontHandle* font = vxFont_CreateFont("fuzz.ttf", style, pixels, 0, nullptr, nullptr);
        if (font == nullptr) continue;
        vxFont_SetUseAdvance(font, (i & 1) != 0);
        vxFont_GetFontSize(font, nullptr, nullptr, nullptr);
        for (int32_t mode = 0; mode < 2; ++mode) {
            vxFont_SetRenderMode(mode);
            TextMap page(&device, font);
            for (char16_t code : text) {
                if (code == u'\0') break;
                GlyphRequest request;
                request.code = code;
                request.font = font;
                page.addGlyph(request);
                if (request.texLeft < 0.0f || request.texRight > 1.0f || request.texTop < 0.0f ||
                    request.texBottom > 1.0f)
                    std::abort();
            }
            int32_t x = 0, y = 0, w = 0, h = 0;
            vxFont_CalcUnicodeStringBounds(font, text, 6, &x, &y, &w, &h);
            if (glyphCacheBytes() > kGlyphCacheBudget) std::abort();
        }
    }
    vxFont_SetRenderMode(0);
    vxFont_Shutdown();
    return 0;
}
