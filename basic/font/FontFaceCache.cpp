#include "basic/font/FontFaceCache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "basic/font/FontApi.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/ITexture.h"
#include "kernel/objects/ObjectFactory.h"

namespace vexel::basic {

namespace {

constexpr int32_t kPixelFormatA8 = 23;
// What the device takes as "filled by uploads, no mipmaps" for the pages.
constexpr uint32_t kPageTextureFlags = 130;

// The page's texture-map text; the first %s is the map's name, the second
// the texture's. Every line keeps its blanks: 974 characters in all.
// Glyphs are drawn texel for pixel, so plain linear filtering reproduces the
// rendered coverage exactly; an anisotropic filter must stay off, since some
// drivers (Mesa's software rasteriser among them) weigh neighbouring texels
// even at one texel per pixel and so blur every caption by up to half its
// contrast.
constexpr const char* kTexMapTemplate =
    "!!L3TM                                                       \n"
    "TexMap \"%s\" {                                              \n"
    "   {                                                         \n"
    "     update = FRAME                                          \n"
    "     interval = 1                                            \n"
    "     coordsrc = IDENTITY                                     \n"
    "     address = (CLAMPTOBORDER, CLAMPTOBORDER, CLAMP)         \n"
    "     filter = (LINEAR, LINEAR)                 \n"
    "     mipmap = FALSE                                           \n"
    "     anisotropic = FALSE                                    \n"
    "   }                                                         \n"
    "   {                                                         \n"
    "     type = NORMAL                                           \n"
    "     texture = \"%s\"                                        \n"
    "   }                                                         \n"
    "}                                                            \n";

// The render device by its object name. Through the installed factory, so
// that a late call (the cache's destruction at exit) never starts a kernel.
glrender::IRenderDevice* findDevice() {
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    return factory != nullptr ? dynamic_cast<glrender::IRenderDevice*>(factory->findObject("$RenderDevice"))
                              : nullptr;
}

std::string pageName(const std::string& key, int32_t size, int32_t k) {
    return "<" + key + ">-" + std::to_string(size) + "-" + std::to_string(k);
}

std::string fillTemplate(const std::string& texMapName, const std::string& textureName) {
    const std::string format = kTexMapTemplate;
    const size_t first = format.find("%s");
    const size_t second = format.find("%s", first + 2);
    return format.substr(0, first) + texMapName + format.substr(first + 2, second - first - 2) + textureName +
           format.substr(second + 2);
}

}  // namespace

// ---- TextMap ----------------------------------------------------------------

TextMap::TextMap(glrender::IRenderDevice* device, FontHandle* font) {
    size = vxFont_GetFontSize(font);
    fontHeight = vxFont_GetFontHeight(font);
    // A line taller than the page still gets one (clipped) row, so that a
    // glyph of such a font is refused as "full" by no empty page.
    rowCount = std::max(1, kPageSize / std::max(1, fontHeight + gap));
    const char* family = vxFont_GetFontFamilyName(font);
    const char* style = vxFont_GetFontStyleName(font);
    key = std::string(family != nullptr ? family : "") + " " + (style != nullptr ? style : "");
    rows.resize(static_cast<size_t>(rowCount));
    if (device == nullptr) return;

    for (int32_t k = 0;; ++k) {
        textureName = pageName(key, size, k);
        if (device->LookupTexture(textureName.c_str()) == nullptr) break;
    }
    const std::vector<uint8_t> zeros(static_cast<size_t>(kPageSize) * kPageSize, 0);
    texture = device->AllocateTexture(textureName.c_str(), zeros.data(), kPageSize, kPageSize, 0, kPixelFormatA8,
                                      kPageTextureFlags);
    for (int32_t k = 0;; ++k) {
        texMapName = pageName(key, size, k);
        if (device->LookupTexMap(texMapName.c_str()) == nullptr) break;
    }
    texMap = device->LoadTexMap(fillTemplate(texMapName, textureName).c_str(), nullptr);
}

TextMap::~TextMap() {
    rows.clear();
    if (texMap) {
        if (glrender::IRenderDevice* device = findDevice()) device->FreeTexMap(texMap.get());
    }
    texMap.reset();
}

GlyphPlacement TextMap::addGlyph(GlyphRequest& request) {
    FontTextureCallback callback(this, request.code);
    const char16_t code = request.code;
    vxFont_RenderUnicodeString(request.font, &code, 1, &callback);
    if (!callback.called) return GlyphPlacement::RenderFailed;
    if (!callback.success) return GlyphPlacement::PageFull;
    request.texLeft = callback.texLeft;
    request.texTop = callback.texTop;
    request.texRight = callback.texRight;
    request.texBottom = callback.texBottom;
    return GlyphPlacement::Placed;
}

// ---- FontTextureCallback ----------------------------------------------------

void FontTextureCallback::drawGlyph(int32_t width, int32_t rows, int32_t pitch, const uint8_t* pixels, int32_t,
                                    int32_t, bool monochrome) {
    called = true;
    TextMap& p = *page;
    const uint8_t mono = monochrome ? 1 : 0;
    for (const auto& row : p.rows) {
        for (const GlyphRecord& record : row) {
            if (record.code == code && record.monochrome == mono) {
                texLeft = record.texLeft;
                texTop = record.texTop;
                texRight = record.texRight;
                texBottom = record.texBottom;
                success = true;
                return;
            }
        }
    }

    // The cell: whole bytes of the bitmap's rows, expanded to one byte per
    // pixel for monochrome glyphs; never wider than the page.
    const int64_t stride = pitch < 0 ? -static_cast<int64_t>(pitch) : pitch;
    const int64_t fullWidth = monochrome ? stride * 8 : (stride + 3) / 4 * 4;
    const int32_t cellWidth = static_cast<int32_t>(std::min<int64_t>(fullWidth, TextMap::kPageSize));

    int32_t rowIndex = -1;
    int32_t cellX = 0;
    for (int32_t r = 0; r < p.rowCount; ++r) {
        const auto& row = p.rows[static_cast<size_t>(r)];
        const int32_t x = row.empty() ? 0 : row.back().x + row.back().width + p.gap;
        if (x + cellWidth <= TextMap::kPageSize) {
            rowIndex = r;
            cellX = x;
            break;
        }
    }
    if (rowIndex < 0) return;  // the page is full
    const int32_t cellY = (p.gap + p.fontHeight) * rowIndex;

    // Only the cell's band of the page is written: the row's height (line
    // height and gap) and what is left of the page below it.
    const int32_t band = std::min(p.fontHeight + p.gap, TextMap::kPageSize - cellY);
    const int32_t cellRows = std::clamp(rows, 0, std::max(0, band));

    if (pixels != nullptr && p.texture != nullptr && cellWidth > 0 && cellRows > 0) {
        const uint8_t* upload = pixels;
        if (monochrome || pitch != cellWidth) {
            p.upload.assign(static_cast<size_t>(cellWidth) * static_cast<size_t>(cellRows), 0);
            for (int32_t r = 0; r < cellRows; ++r) {
                const uint8_t* source = pixels + static_cast<ptrdiff_t>(r) * pitch;
                uint8_t* target = &p.upload[static_cast<size_t>(r) * static_cast<size_t>(cellWidth)];
                if (monochrome) {
                    for (int32_t c = 0; c < cellWidth; ++c)
                        target[c] = (source[c >> 3] & (0x80 >> (c & 7))) != 0 ? 255 : 0;
                } else {
                    std::memcpy(target, source, static_cast<size_t>(std::min<int64_t>(stride, cellWidth)));
                }
            }
            upload = p.upload.data();
        }
        p.texture->UpdateTexImage(upload, cellX, cellY, 0, cellWidth, cellRows, 0, kPixelFormatA8);
    }

    const int32_t shownWidth = std::clamp(width, 0, cellWidth);
    constexpr float kTexel = 1.0f / TextMap::kPageSize;
    GlyphRecord record;
    record.monochrome = mono;
    record.code = code;
    record.texLeft = static_cast<float>(cellX) * kTexel;
    record.texTop = static_cast<float>(cellY) * kTexel;
    record.texRight = static_cast<float>(cellX + shownWidth) * kTexel;
    record.texBottom = static_cast<float>(cellY + cellRows) * kTexel;
    record.x = static_cast<uint16_t>(cellX);
    record.width = static_cast<uint16_t>(cellWidth);
    p.rows[static_cast<size_t>(rowIndex)].push_back(record);
    texLeft = record.texLeft;
    texTop = record.texTop;
    texRight = record.texRight;
    texBottom = record.texBottom;
    success = true;
}

// ---- FontFaceCache ----------------------------------------------------------

FontFaceCache& FontFaceCache::getInstance() {
    static FontFaceCache cache;
    return cache;
}

FontFaceCache::~FontFaceCache() { clear(); }

std::vector<std::unique_ptr<TextMap>>* FontFaceCache::getPages(FontHandle* font) {
    const char* family = vxFont_GetFontFamilyName(font);
    const char* style = vxFont_GetFontStyleName(font);
    if (family == nullptr || style == nullptr) return nullptr;
    PageKey key{std::string(family) + " " + style, vxFont_GetFontSize(font)};
    if (auto* list = pages.find(key)) return list;
    std::vector<std::unique_ptr<TextMap>> list;
    list.push_back(std::make_unique<TextMap>(findDevice(), font));
    return pages.insert(std::move(key), std::move(list)).first;
}

const char* FontFaceCache::getGlyphTexMap(GlyphRequest& request) {
    std::vector<std::unique_ptr<TextMap>>* list = getPages(request.font);
    if (list == nullptr) return "";
    for (const auto& page : *list) {
        switch (page->addGlyph(request)) {
        case GlyphPlacement::Placed: return page->getTexMapName();
        case GlyphPlacement::RenderFailed: return list->front()->getTexMapName();
        case GlyphPlacement::PageFull: break;
        }
    }
    list->push_back(std::make_unique<TextMap>(findDevice(), request.font));
    list->back()->addGlyph(request);
    return list->back()->getTexMapName();
}

void FontFaceCache::clear() { pages.clear(); }

size_t FontFaceCache::getPageCount() const {
    size_t count = 0;
    pages.forEach([&](const PageKey&, const std::vector<std::unique_ptr<TextMap>>& list) { count += list.size(); });
    return count;
}

}  // namespace vexel::basic
