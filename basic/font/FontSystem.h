#pragma once
// The process-wide font system behind the font API (FontApi.h): the store of
// installed faces, FreeType and its cache manager, the per-face caches of
// rendered glyphs, the string renderer and measurer, and the code pages of
// the engine's 8-bit texts. Main thread only; nothing here takes a lock.
//
// Faces are scalable faces of installed font files, numbered by their
// position in the store (0, 1, ...). FreeType opens them lazily, through the
// cache manager, as often as its limits make it close them again; the font
// data therefore stays with the store until shutdown.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vexel::kernel {
class l3File;
}

namespace vexel::basic {

class RenderCallback;

// What the API reads of an installed face.
struct InstalledFaceInfo {
    std::string family;  // FreeType's family name; empty when it has none
    std::string name;    // the installation name
    std::string style;   // FreeType's style name; empty when it has none
    int32_t faceIndex = 0;  // index within its font file
};

// No glyph is drawn whose bitmap would measure more than this a side,
// whatever the size asked for: far more than any screen shows, and at most
// 16 MB for one glyph. A larger one is refused before FreeType renders it.
inline constexpr int32_t kMaxGlyphSide = 4096;
// What the glyph caches of all faces together keep at most, in bytes (the
// bitmaps and a fixed charge per glyph); beyond it the least recently used
// glyphs are dropped, to be rendered again when asked for.
inline constexpr size_t kGlyphCacheBudget = size_t{32} << 20;
// The most faces installed from one font file (a collection); the rest of a
// longer list is left out with one line naming the file.
inline constexpr int32_t kMaxCollectionFaces = 64;

// A size of a face in whole pixels.
struct SizeMetrics {
    int32_t height = 0;      // line height
    int32_t maxAdvance = 0;  // largest horizontal advance
    int32_t ascender = 0;
};

// Starts FreeType and the cache manager; nothing when already initialised.
// The C locale is left alone, so the system code page stays 936.
void initFontSystem();
bool isFontSystemInitialized();
// Frees the cached glyphs, FreeType, the cache manager and every installed
// face; the system becomes uninitialised. Nothing when not initialised.
void shutdownFaces();

// Installs every scalable face of a font file (up to kMaxCollectionFaces);
// true when installed, when a
// face of that installation name already exists, or when the file holds no
// scalable face. The file form takes the file over whatever the result: it
// is kept open while faces read from it and closed through the kernel
// (l3Kernel_CloseFile) when none does, at the latest by shutdownFaces. The
// memory form copies the bytes.
bool install_font(kernel::l3File* file);
bool install_font(const void* bytes, size_t size, const char* name);

// What the glyph caches keep now, as counted against kGlyphCacheBudget.
size_t glyphCacheBytes();

int32_t installedFaceCount();
// Null when the index is out of range.
const InstalledFaceInfo* installedFace(int32_t index);
// The first face whose installation name (byName) or family equals `name`
// and whose style equals `style`, both ignoring ASCII case; -1 when none.
int32_t findInstalledFace(bool byName, const char* name, const char* style);

// The size object of a face at a pixel size (width = height = size); false
// after storing FreeType's error as the last error.
bool lookupSizeMetrics(int32_t face, int32_t size, SizeMetrics* metrics);

// What the next render or measure call uses: the face for every character,
// the face for characters below 256 (-1: none) and the pixel size.
void setRenderFaces(int32_t face, int32_t latinFace, int32_t size);
// Anti-aliased (false) or monochrome (true) glyphs.
void setMonochrome(bool monochrome);
bool isMonochrome();
// Pixels added after every glyph; may be negative.
void setCharMargin(int32_t margin);
int32_t charMargin();
// The result code of the last FreeType call that stores it (0 = none failed).
int32_t lastFreeTypeError();

// Renders count UTF-16 code units with the pen starting at (x, y): one
// drawGlyph per unit. A glyph that cannot be loaded or rendered, or whose
// bitmap would be far larger than the size (a damaged font) or than
// kMaxGlyphSide, ends the call; glyphs drawn before stay drawn. Each
// failure logs one line, a too large glyph once per face and size. The
// bitmap handed to the sink is valid during its drawGlyph call only.
void render_string(const char16_t* text, int32_t count, int32_t x, int32_t y, RenderCallback* sink,
                   bool useAdvance);
// The extent of the text as rendering would lay it out: x = the smallest
// left bearing, y = 0, width = right-most extent - x + 1, height = the line
// height. Each output only when not null; none when a lookup fails.
void measure_string(const char16_t* text, int32_t count, int32_t* x, int32_t* y, int32_t* width,
                    int32_t* height, bool useAdvance);
// In one walk, widths[i] = the width measure_string gives for the first
// i + 1 code units, or 0 where it would give none.
void measure_prefixes(const char16_t* text, int32_t count, int32_t* widths, bool useAdvance);

// Code pages: the internal one (936 at load) picks the second charmap of
// faces opened later (936 GB2312, 950 Big5, any other MS Symbol) and the
// conversions that ask for it; the system code page is 936.
void setInternalCodePage(int32_t codePage);
int32_t internalCodePage();
int32_t systemCodePage();

}  // namespace vexel::basic
