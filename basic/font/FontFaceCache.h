#pragma once
// Glyph pages: the textures text is drawn from. Each page is a 512 x 512
// alpha (A8) texture of the render device with a texture map loaded from
// "!!L3TM" text; rendered glyph bitmaps are packed into it row by row. The
// font face cache keeps the pages of every font (family, style, pixel size)
// until it is cleared, and tells a text node, character by character, which
// page holds the glyph and where. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basic/font/RenderCallback.h"
#include "kernel/objects/Object.h"
#include "kernel/util/NameHash.h"
#include "kernel/util/PrimeHash.h"

namespace vexel::glrender {
class IRenderDevice;
class ITexture;
class ITexMap;
}  // namespace vexel::glrender

namespace vexel::basic {

struct FontHandle;

// The caller's record of one character.
struct GlyphRequest {
    char16_t code = 0;
    FontHandle* font = nullptr;
    uintptr_t userData = 0;  // the caller's; never read or written here
    // The glyph's rectangle on its page, written when it is placed.
    float texLeft = 0.0f;
    float texTop = 0.0f;
    float texRight = 0.0f;
    float texBottom = 0.0f;
    const char* texMapName = nullptr;  // the caller stores getGlyphTexMap's result here
};

// One packed glyph of a page row.
struct GlyphRecord {
    uint8_t monochrome = 0;
    char16_t code = 0;
    float texLeft = 0.0f, texTop = 0.0f, texRight = 0.0f, texBottom = 0.0f;
    uint16_t x = 0;      // the cell's left edge, texels
    uint16_t width = 0;  // the cell's width, texels
};

// How a page answered a glyph.
enum class GlyphPlacement {
    Placed,        // on the page (now or before); the request has its rectangle
    PageFull,      // rendered, but no row has room
    RenderFailed,  // the font could not render it: no page ever will
};

// One glyph page.
class TextMap {
public:
    static constexpr int32_t kPageSize = 512;
    static constexpr int32_t kGap = 2;

    // Makes the page's texture ("<family style>-size-k", the first k the
    // device has no texture of) and its texture map (the first free k of
    // the same form among the maps). Without a device, or when the device
    // makes neither, the page still packs glyphs but uploads nothing.
    TextMap(glrender::IRenderDevice* device, FontHandle* font);
    // Lets the device ("$RenderDevice") release the page's texture map.
    virtual ~TextMap();
    TextMap(const TextMap&) = delete;
    TextMap& operator=(const TextMap&) = delete;

    // Renders the request's code unit with its font and places the glyph
    // unless this page has it already (same code and render mode).
    GlyphPlacement addGlyph(GlyphRequest& request);
    const char* getTexMapName() const { return texMapName.c_str(); }
    const char* getTextureName() const { return textureName.c_str(); }
    int32_t getSize() const { return size; }
    int32_t getRowCount() const { return rowCount; }
    int32_t getFontHeight() const { return fontHeight; }
    const std::vector<GlyphRecord>& getRow(int32_t index) const { return rows[static_cast<size_t>(index)]; }
    glrender::ITexture* getTexture() const { return texture; }

private:
    friend class FontTextureCallback;

    int32_t size = 0;
    int32_t fontHeight = 0;
    int32_t rowCount = 1;
    int32_t gap = kGap;
    std::string key;  // family, one blank, style
    std::vector<std::vector<GlyphRecord>> rows;
    glrender::ITexture* texture = nullptr;  // the device's
    utils::AutoRef<glrender::ITexMap> texMap;
    std::string textureName;
    std::string texMapName;
    std::vector<uint8_t> upload;  // reused for expanded or padded cells
};

// The glyph sink that packs one character into a page.
class FontTextureCallback : public RenderCallback {
public:
    FontTextureCallback(TextMap* page, char16_t code) : page(page), code(code) {}

    void drawGlyph(int32_t width, int32_t rows, int32_t pitch, const uint8_t* pixels, int32_t x, int32_t y,
                   bool monochrome) override;

    bool called = false;   // the renderer reached the sink
    bool success = false;  // the glyph is on the page
    float texLeft = 0.0f, texTop = 0.0f, texRight = 0.0f, texBottom = 0.0f;

private:
    TextMap* page;
    char16_t code;
};

// The pages of every font, kept until clear().
class FontFaceCache {
public:
    static FontFaceCache& getInstance();
    ~FontFaceCache();

    // The pages of the font's family, style and pixel size, made with one
    // page when missing; null for a pointer that is no font handle.
    std::vector<std::unique_ptr<TextMap>>* getPages(FontHandle* font);
    // Places the request's glyph on the first page that has it or room for
    // it, a new page when all are full, and fills its rectangle. Returns the
    // page's texture-map name. A glyph the font cannot render adds no page:
    // the first page's name comes back and the rectangle stays as it was.
    // An empty name for a request without a valid font.
    const char* getGlyphTexMap(GlyphRequest& request);
    // Deletes every page.
    void clear();
    size_t getPageCount() const;

private:
    FontFaceCache() = default;

    struct PageKey {
        std::string key;
        int32_t size = 0;
        bool operator==(const PageKey& other) const { return size == other.size && key == other.key; }
    };
    // Sizes of one family and style share a chain. The family and style
    // come from the configuration's font entries and the font files, so the
    // text is hashed with the process's key: no file can choose names whose
    // pages pile into one chain.
    struct PageKeyHash {
        uint32_t operator()(const PageKey& k) const { return static_cast<uint32_t>(kernel::keyedNameHash(k.key)); }
    };
    kernel::PrimeHashMap<PageKey, std::vector<std::unique_ptr<TextMap>>, PageKeyHash> pages;
};

}  // namespace vexel::basic
