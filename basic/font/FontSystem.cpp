#include "basic/font/FontSystem.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "basic/font/RenderCallback.h"
#include "kernel/runtime/Log.h"
#include "kernel/util/PrimeHash.h"
#include "platform/Text.h"
#include "vfs/File.h"
#include "vfs/KernelFiles.h"

namespace vexel::basic {

namespace {

constexpr char16_t kReplacementCharacter = 0x00A4;

// The most a glyph's bitmap may measure a side, in ems of the size asked
// for, plus a few pixels for the rounding outwards at small sizes. No real
// font's glyph comes near; a damaged one (a tiny em, coordinates at the edge
// of their range) asks FreeType for gigabytes. Whatever the size, no side
// may pass kMaxGlyphSide either (FontSystem.h).
constexpr int64_t kMaxGlyphEms = 8;
constexpr int64_t kGlyphSlackPixels = 8;

// What a cached glyph costs beyond its bitmap: FreeType's glyph record, the
// cache entry and the allocator's headers.
constexpr size_t kGlyphEntryBytes = 160;

// The bytes of one installed font file, shared by the faces of a
// collection: an open engine file read on demand, or a private copy.
struct FontData {
    kernel::l3File* file = nullptr;  // owned; closed through the kernel
    std::vector<uint8_t> bytes;      // the memory form's copy
    std::string name;                // the installation name
    unsigned long size = 0;

    FontData() = default;
    FontData(const FontData&) = delete;
    FontData& operator=(const FontData&) = delete;
    ~FontData() {
        if (file != nullptr) kernel::l3Kernel_CloseFile(file);
    }
};

// FreeType reads an engine file through this: seek to the offset, then read
// (a count of 0 only seeks).
unsigned long readFontFile(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
    auto* data = static_cast<FontData*>(stream->descriptor.pointer);
    if (offset > static_cast<unsigned long>(INT32_MAX)) return 0;
    data->file->Seek(static_cast<int32_t>(offset), 0);
    if (count == 0) return 0;
    const int32_t wanted = count > static_cast<unsigned long>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(count);
    const int32_t got = data->file->Read(buffer, wanted);
    return got > 0 ? static_cast<unsigned long>(got) : 0;
}

// A fresh stream record over the data, positioned at the start.
FT_StreamRec makeStream(FontData& data) {
    FT_StreamRec stream;
    std::memset(&stream, 0, sizeof stream);
    stream.size = data.size;
    stream.descriptor.pointer = &data;
    stream.pathname.pointer = data.name.data();
    if (data.file != nullptr) {
        stream.read = readFontFile;
    } else {
        // Without a read function FreeType reads the block directly.
        stream.base = data.bytes.data();
    }
    return stream;
}

// Rendered glyphs of one face by code unit, pixel size and render mode.
// The hash is the code unit alone, so the entries of one character share a
// chain whatever their size.
using GlyphKey = uint64_t;
GlyphKey glyphKey(char16_t code, int32_t size, bool monochrome) {
    return static_cast<uint64_t>(code) | (static_cast<uint64_t>(static_cast<uint32_t>(size)) << 16) |
           (static_cast<uint64_t>(monochrome ? 1 : 0) << 48);
}
struct GlyphKeyHash {
    uint32_t operator()(GlyphKey key) const { return static_cast<uint32_t>(key & 0xFFFFu); }
};

struct InstalledFace;

// One rendered glyph in its face's cache, and its place in the one list of
// every face's glyphs from the most to the least recently used. The cache's
// entries never move while they are in it.
struct CachedGlyph {
    FT_BitmapGlyph glyph = nullptr;
    size_t bytes = 0;  // what it counts against kGlyphCacheBudget
    InstalledFace* face = nullptr;
    GlyphKey key = 0;
    CachedGlyph* newer = nullptr;
    CachedGlyph* older = nullptr;
};
using GlyphCache = kernel::PrimeHashMap<GlyphKey, CachedGlyph, GlyphKeyHash>;

struct InstalledFace {
    FT_StreamRec stream;  // read by FreeType while the face is open; never moves
    std::shared_ptr<FontData> data;
    InstalledFaceInfo info;
    GlyphCache glyphCache;
    // Sizes at which a glyph was refused as too large: said once each.
    std::vector<int32_t> refusedSizes;
};

struct FontSystemState {
    bool initialized = false;
    FT_Library library = nullptr;
    FTC_Manager manager = nullptr;
    int32_t lastError = 0;
    std::vector<std::unique_ptr<InstalledFace>> faces;
    int32_t currentFace = -1;
    int32_t currentLatinFace = -1;
    int32_t renderSize = 0;
    bool monochrome = false;
    int32_t charMargin = 4;
    FT_Encoding secondCharmap = FT_ENCODING_MS_SYMBOL;
    int32_t internalCodePage = 936;
    int32_t systemCodePage = 936;
    // Every cached glyph of every face, most recently used first.
    CachedGlyph* newest = nullptr;
    CachedGlyph* oldest = nullptr;
    size_t cachedBytes = 0;
};

FontSystemState& state() {
    static FontSystemState s;
    return s;
}

void unlinkGlyph(FontSystemState& s, CachedGlyph* entry) {
    (entry->newer != nullptr ? entry->newer->older : s.newest) = entry->older;
    (entry->older != nullptr ? entry->older->newer : s.oldest) = entry->newer;
    entry->newer = entry->older = nullptr;
}

void linkNewest(FontSystemState& s, CachedGlyph* entry) {
    entry->older = s.newest;
    entry->newer = nullptr;
    (s.newest != nullptr ? s.newest->newer : s.oldest) = entry;
    s.newest = entry;
}

// A cache hit becomes the most recently used glyph.
void touchGlyph(FontSystemState& s, CachedGlyph* entry) {
    if (s.newest == entry) return;
    unlinkGlyph(s, entry);
    linkNewest(s, entry);
}

// Drops the least recently used glyphs until the caches keep no more than
// the budget; `keep` (the glyph just cached, the newest) stays whatever it
// costs. No caller holds a glyph across a lookup: render_string hands each
// bitmap to its sink before the next lookup, and sinks copy what they keep.
void evictBeyondBudget(FontSystemState& s, const CachedGlyph* keep) {
    while (s.cachedBytes > kGlyphCacheBudget && s.oldest != nullptr && s.oldest != keep) {
        CachedGlyph* victim = s.oldest;
        unlinkGlyph(s, victim);
        s.cachedBytes -= victim->bytes;
        FT_Done_Glyph(&victim->glyph->root);
        victim->face->glyphCache.erase(victim->key);
    }
}

// The cache manager's face ids are face index + 1: it takes a null id for
// "no face".
FTC_FaceID faceId(int32_t index) { return reinterpret_cast<FTC_FaceID>(static_cast<uintptr_t>(index) + 1); }

FT_Error requestFace(FTC_FaceID id, FT_Library library, FT_Pointer, FT_Face* face) {
    FontSystemState& s = state();
    const uintptr_t index = reinterpret_cast<uintptr_t>(id) - 1;
    if (index >= s.faces.size()) return FT_Err_Invalid_Argument;
    InstalledFace& installed = *s.faces[index];
    FT_Open_Args args;
    std::memset(&args, 0, sizeof args);
    args.flags = FT_OPEN_STREAM;
    args.stream = &installed.stream;
    FT_Error error = FT_Open_Face(library, &args, installed.info.faceIndex, face);
    if (error != 0) return error;
    if (FT_Select_Charmap(*face, FT_ENCODING_UNICODE) == 0) return 0;
    error = FT_Select_Charmap(*face, s.secondCharmap);
    if (error != 0) {
        // The cache manager takes no face with an error: close it here.
        FT_Done_Face(*face);
        *face = nullptr;
    }
    return error;
}

// Opens face `index` of the data for installation; null on failure.
FT_Face openForInstall(FT_Library library, FT_StreamRec* stream, int32_t index) {
    FT_Open_Args args;
    std::memset(&args, 0, sizeof args);
    args.flags = FT_OPEN_STREAM;
    args.stream = stream;
    FT_Face face = nullptr;
    return FT_Open_Face(library, &args, index, &face) == 0 ? face : nullptr;
}

bool installData(std::shared_ptr<FontData> data) {
    FontSystemState& s = state();
    FT_StreamRec stream = makeStream(*data);
    FT_Face first = openForInstall(s.library, &stream, 0);
    if (first == nullptr) {
        kernel::logInfo("[install_font] Couldn't open font.\n");
        return false;
    }
    // Each open of a collection's face reads the collection's whole list of
    // faces: a file listing thousands would take seconds to install and
    // more to look through, and no real collection holds that many.
    FT_Long count = first->num_faces;
    if (count > kMaxCollectionFaces) {
        kernel::logError("[install_font] Font \"%s\" lists %ld faces; only the first %d are installed.\n",
                         data->name.c_str(), static_cast<long>(count), static_cast<int>(kMaxCollectionFaces));
        count = kMaxCollectionFaces;
    }
    for (FT_Long i = 0; i < count; ++i) {
        FT_StreamRec own = makeStream(*data);
        FT_Face face = i == 0 ? first : openForInstall(s.library, &own, static_cast<int32_t>(i));
        if (face == nullptr) {
            kernel::logInfo("[install_font] Open font face failed.\n");
            continue;
        }
        if (FT_IS_SCALABLE(face)) {
            auto installed = std::make_unique<InstalledFace>();
            installed->stream = makeStream(*data);
            installed->data = data;
            installed->info.family = face->family_name != nullptr ? face->family_name : "";
            installed->info.name = data->name;
            installed->info.style = face->style_name != nullptr ? face->style_name : "";
            installed->info.faceIndex = static_cast<int32_t>(i);
            s.faces.push_back(std::move(installed));
        } else {
            kernel::logInfo("[install_font] Font is not scalable.\n");
        }
        if (i != 0) FT_Done_Face(face);
    }
    FT_Done_Face(first);
    // Without a face the data goes with the last reference (the file closes).
    return true;
}

int32_t clampToInt32(int64_t value) {
    return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

bool isInstalledName(const char* name) {
    for (const auto& face : state().faces)
        if (platform::equalsIgnoreAsciiCase(face->info.name, name)) return true;
    return false;
}

// One character's glyph from the current face at the render size: the
// shared step of rendering and measuring.
struct Glyph {
    FT_BitmapGlyph bitmap = nullptr;
    int32_t advance = 0;  // whole pixels
    int32_t width = 0;    // the bitmap's width, or the advance for a blank
    int32_t rows = 0;     // the bitmap's rows, or the vertical advance
    int32_t kerning = 0;  // with the glyph before, whole pixels
};

class GlyphWalk {
public:
    // Looks up the current face's size; false when it cannot be.
    bool begin() {
        FontSystemState& s = state();
        if (!s.initialized || s.currentFace < 0 || s.currentFace >= static_cast<int32_t>(s.faces.size()))
            return false;
        return select(s.currentFace);
    }

    FT_Size size() const { return size_; }

    // The glyph of one code unit; false after the call's one log line (or a
    // failed size lookup) ends the walk.
    bool next(char16_t code, Glyph* out) {
        FontSystemState& s = state();
        const int32_t wanted = (code < 256 && s.currentLatinFace >= 0 &&
                                s.currentLatinFace < static_cast<int32_t>(s.faces.size()))
                                   ? s.currentLatinFace
                                   : s.currentFace;
        if (wanted != faceIndex_) {
            if (!select(wanted)) return false;
            // A glyph index of the other face means nothing to this one.
            previous_ = 0;
        }
        FT_Face face = size_->face;
        FT_UInt index = FT_Get_Char_Index(face, code);
        if (index == 0) {
            code = kReplacementCharacter;
            index = FT_Get_Char_Index(face, code);
        }
        InstalledFace& installed = *s.faces[static_cast<size_t>(faceIndex_)];
        const GlyphKey key = glyphKey(code, s.renderSize, s.monochrome);
        FT_BitmapGlyph bitmap;
        if (CachedGlyph* hit = installed.glyphCache.find(key)) {
            bitmap = hit->glyph;
            touchGlyph(s, hit);
        } else {
            bitmap = renderGlyph(face, index, s.monochrome, s.renderSize, installed);
            if (bitmap == nullptr) return false;
            CachedGlyph entry;
            entry.glyph = bitmap;
            const size_t pitch = static_cast<size_t>(std::abs(bitmap->bitmap.pitch));
            entry.bytes = kGlyphEntryBytes + pitch * bitmap->bitmap.rows;
            entry.face = &installed;
            entry.key = key;
            CachedGlyph* stored = installed.glyphCache.insert(key, entry).first;
            linkNewest(s, stored);
            s.cachedBytes += stored->bytes;
            evictBeyondBudget(s, stored);
        }
        out->bitmap = bitmap;
        out->advance = clampToInt32((bitmap->root.advance.x + 0x8000) >> 16);
        out->width = bitmap->bitmap.width != 0 ? static_cast<int32_t>(bitmap->bitmap.width) : out->advance;
        out->rows = bitmap->bitmap.rows != 0 ? static_cast<int32_t>(bitmap->bitmap.rows)
                                             : clampToInt32((bitmap->root.advance.y + 0x8000) >> 16);
        out->kerning = 0;
        if (previous_ != 0 && FT_HAS_KERNING(face)) {
            FT_Vector delta;
            if (FT_Get_Kerning(face, previous_, index, FT_KERNING_DEFAULT, &delta) == 0)
                out->kerning = clampToInt32(delta.x >> 6);
        }
        previous_ = index;
        return true;
    }

private:
    bool select(int32_t face) {
        FontSystemState& s = state();
        FTC_ScalerRec scaler;
        std::memset(&scaler, 0, sizeof scaler);
        scaler.face_id = faceId(face);
        scaler.width = static_cast<FT_UInt>(s.renderSize);
        scaler.height = static_cast<FT_UInt>(s.renderSize);
        scaler.pixel = 1;
        FT_Size size = nullptr;
        const FT_Error error = FTC_Manager_LookupSize(s.manager, &scaler, &size);
        if (error != 0) {
            s.lastError = error;
            return false;
        }
        size_ = size;
        faceIndex_ = face;
        return true;
    }

    // Loads, renders and copies one glyph at the pixel size; null after its
    // log line. A glyph whose bitmap would be larger than the size can
    // account for, or than kMaxGlyphSide, is refused before it is rendered,
    // so that neither its time nor its memory is spent; the first refusal
    // at a size names the font, later ones at that size end the call
    // without a word.
    static FT_BitmapGlyph renderGlyph(FT_Face face, FT_UInt index, bool monochrome, int32_t pixels,
                                      InstalledFace& installed) {
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) {
            kernel::logInfo("[render_string] Couldn't load glyph %d.\n", static_cast<int>(index));
            return nullptr;
        }
        const FT_GlyphSlot slot = face->glyph;
        // An outline's bitmap covers its box (what the renderer allocates);
        // any other glyph is as large as its metrics say. 26.6 pixels.
        int64_t width = slot->metrics.width, height = slot->metrics.height;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_BBox box;
            FT_Outline_Get_CBox(&slot->outline, &box);
            width = static_cast<int64_t>(box.xMax) - box.xMin;
            height = static_cast<int64_t>(box.yMax) - box.yMin;
        }
        const int64_t limit =
            std::min(kMaxGlyphEms * std::max<int64_t>(pixels, 1) + kGlyphSlackPixels, int64_t{kMaxGlyphSide});
        if ((width + 63) / 64 > limit || (height + 63) / 64 > limit) {
            std::vector<int32_t>& refused = installed.refusedSizes;
            if (std::find(refused.begin(), refused.end(), pixels) == refused.end()) {
                refused.push_back(pixels);
                kernel::logError("[render_string] Font \"%s\": glyph %u would be %lld x %lld pixels at size %d, "
                                 "more than %lld a side; glyphs that large are not drawn.\n",
                                 installed.info.name.c_str(), static_cast<unsigned>(index),
                                 static_cast<long long>((width + 63) / 64), static_cast<long long>((height + 63) / 64),
                                 static_cast<int>(pixels), static_cast<long long>(limit));
            }
            return nullptr;
        }
        FT_Glyph glyph = nullptr;
        if (FT_Render_Glyph(face->glyph, monochrome ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0 ||
            face->glyph->format != FT_GLYPH_FORMAT_BITMAP || FT_Get_Glyph(face->glyph, &glyph) != 0) {
            kernel::logInfo("[render_string] Couldn't render glyph.\n");
            return nullptr;
        }
        // Sinks read one bit or one byte per pixel; embedded bitmaps of
        // other depths are not drawn.
        auto* bitmap = reinterpret_cast<FT_BitmapGlyph>(glyph);
        const unsigned char mode = bitmap->bitmap.pixel_mode;
        if (mode != FT_PIXEL_MODE_MONO && mode != FT_PIXEL_MODE_GRAY) {
            FT_Done_Glyph(glyph);
            kernel::logInfo("[render_string] Couldn't render glyph.\n");
            return nullptr;
        }
        return bitmap;
    }

    FT_Size size_ = nullptr;
    int32_t faceIndex_ = -1;
    FT_UInt previous_ = 0;
};

}  // namespace

void initFontSystem() {
    FontSystemState& s = state();
    if (s.initialized) return;
    s.lastError = FT_Init_FreeType(&s.library);
    s.lastError = FTC_Manager_New(s.library, 0, 0, 0, requestFace, nullptr, &s.manager);
    // The C locale stays as it is: switching it to the user's would change
    // how every number this process writes or reads is formatted.
    s.initialized = s.library != nullptr && s.manager != nullptr;
    if (!s.initialized && s.library != nullptr) {
        FT_Done_FreeType(s.library);
        s.library = nullptr;
    }
}

bool isFontSystemInitialized() { return state().initialized; }

void shutdownFaces() {
    FontSystemState& s = state();
    if (!s.initialized) return;
    for (auto& face : s.faces) {
        face->glyphCache.forEach([](GlyphKey, CachedGlyph& entry) { FT_Done_Glyph(&entry.glyph->root); });
        face->glyphCache.clear();
    }
    s.newest = s.oldest = nullptr;
    s.cachedBytes = 0;
    FTC_Manager_Done(s.manager);
    s.manager = nullptr;
    FT_Done_FreeType(s.library);
    s.library = nullptr;
    // The data of each file goes with its last face.
    s.faces.clear();
    s.currentFace = -1;
    s.currentLatinFace = -1;
    s.initialized = false;
}

bool install_font(kernel::l3File* file) {
    if (file == nullptr) {
        kernel::logInfo("[install_font] Invalid font file: 0x%08X.\n", 0u);
        return false;
    }
    auto data = std::make_shared<FontData>();
    data->file = file;
    data->name = file->GetName();
    if (!state().initialized) return false;
    if (isInstalledName(data->name.c_str())) return true;
    file->Seek(0, 2);
    const int32_t size = file->Tell();
    file->Seek(0, 0);
    data->size = size > 0 ? static_cast<unsigned long>(size) : 0;
    return installData(std::move(data));
}

bool install_font(const void* bytes, size_t size, const char* name) {
    if (!state().initialized || name == nullptr || (bytes == nullptr && size != 0)) return false;
    if (isInstalledName(name)) return true;
    if (size > static_cast<size_t>(LONG_MAX)) return false;
    auto data = std::make_shared<FontData>();
    data->name = name;
    data->bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    data->size = static_cast<unsigned long>(size);
    return installData(std::move(data));
}

size_t glyphCacheBytes() { return state().cachedBytes; }

int32_t installedFaceCount() { return static_cast<int32_t>(state().faces.size()); }

const InstalledFaceInfo* installedFace(int32_t index) {
    FontSystemState& s = state();
    if (index < 0 || index >= static_cast<int32_t>(s.faces.size())) return nullptr;
    return &s.faces[static_cast<size_t>(index)]->info;
}

int32_t findInstalledFace(bool byName, const char* name, const char* style) {
    if (name == nullptr || style == nullptr) return -1;
    const auto& faces = state().faces;
    for (size_t i = 0; i < faces.size(); ++i) {
        const InstalledFaceInfo& info = faces[i]->info;
        if (platform::equalsIgnoreAsciiCase(byName ? info.name : info.family, name) &&
            platform::equalsIgnoreAsciiCase(info.style, style))
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool lookupSizeMetrics(int32_t face, int32_t size, SizeMetrics* metrics) {
    FontSystemState& s = state();
    if (!s.initialized || face < 0 || face >= static_cast<int32_t>(s.faces.size())) return false;
    FTC_ScalerRec scaler;
    std::memset(&scaler, 0, sizeof scaler);
    scaler.face_id = faceId(face);
    scaler.width = static_cast<FT_UInt>(size);
    scaler.height = static_cast<FT_UInt>(size);
    scaler.pixel = 1;
    FT_Size ftSize = nullptr;
    const FT_Error error = FTC_Manager_LookupSize(s.manager, &scaler, &ftSize);
    if (error != 0) {
        s.lastError = error;
        return false;
    }
    metrics->height = static_cast<int32_t>(ftSize->metrics.height >> 6);
    metrics->maxAdvance = static_cast<int32_t>(ftSize->metrics.max_advance >> 6);
    metrics->ascender = static_cast<int32_t>(ftSize->metrics.ascender >> 6);
    return true;
}

void setRenderFaces(int32_t face, int32_t latinFace, int32_t size) {
    FontSystemState& s = state();
    s.currentFace = face;
    s.currentLatinFace = latinFace;
    s.renderSize = size;
}

void setMonochrome(bool monochrome) { state().monochrome = monochrome; }
bool isMonochrome() { return state().monochrome; }
void setCharMargin(int32_t margin) { state().charMargin = margin; }
int32_t charMargin() { return state().charMargin; }
int32_t lastFreeTypeError() { return state().lastError; }

void render_string(const char16_t* text, int32_t count, int32_t x, int32_t y, RenderCallback* sink,
                   bool useAdvance) {
    if (text == nullptr || sink == nullptr || count <= 0) return;
    GlyphWalk walk;
    if (!walk.begin()) return;
    const int64_t margin = state().charMargin;
    // 64-bit, so that a font with absurd advances cannot overflow the pen.
    int64_t pen = x;
    for (int32_t i = 0; i < count; ++i) {
        Glyph glyph;
        if (!walk.next(text[i], &glyph)) return;
        const FT_Bitmap& bitmap = glyph.bitmap->bitmap;
        const uint8_t* pixels = bitmap.buffer;
        // FreeType's buffer starts with the bottom row when the pitch is
        // negative; sinks step from the top row by the pitch.
        if (pixels != nullptr && bitmap.pitch < 0 && bitmap.rows > 0)
            pixels += static_cast<ptrdiff_t>(bitmap.rows - 1) * -bitmap.pitch;
        sink->drawGlyph(glyph.width, glyph.rows, bitmap.pitch, pixels, clampToInt32(pen + glyph.bitmap->left),
                        clampToInt32(static_cast<int64_t>(y) - glyph.bitmap->top),
                        bitmap.pixel_mode == FT_PIXEL_MODE_MONO);
        pen += glyph.kerning + margin + (useAdvance ? glyph.advance : glyph.width);
    }
}

namespace {

// Walks the text as rendering lays it out and reports after each code unit
// the extent so far: the width measure_string gives for that prefix. False
// when a lookup ends the walk early.
template <class OnPrefix>
bool walkExtent(GlyphWalk& walk, const char16_t* text, int32_t count, bool useAdvance, int64_t& minX,
                OnPrefix&& onPrefix) {
    const int64_t margin = state().charMargin;
    int64_t maxX = 0, pen = 0;
    minX = 0;
    for (int32_t i = 0; i < count; ++i) {
        Glyph glyph;
        if (!walk.next(text[i], &glyph)) return false;
        if (pen + glyph.bitmap->left < minX) minX = pen + glyph.bitmap->left;
        const int64_t step =
            (!useAdvance && glyph.bitmap->bitmap.width != 0) ? static_cast<int64_t>(glyph.bitmap->bitmap.width)
                                                              : glyph.advance;
        if (pen + step > maxX) maxX = pen + step;
        pen += step + glyph.kerning + margin;
        onPrefix(i, clampToInt32(maxX - minX + 1));
    }
    return true;
}

}  // namespace

void measure_string(const char16_t* text, int32_t count, int32_t* x, int32_t* y, int32_t* width,
                    int32_t* height, bool useAdvance) {
    if (text == nullptr || count <= 0) return;
    GlyphWalk walk;
    if (!walk.begin()) return;
    const int32_t lineHeight = static_cast<int32_t>(walk.size()->metrics.height >> 6);
    int64_t minX = 0;
    int32_t last = 0;
    if (!walkExtent(walk, text, count, useAdvance, minX, [&](int32_t, int32_t w) { last = w; })) return;
    if (x != nullptr) *x = clampToInt32(minX);
    if (y != nullptr) *y = 0;
    if (width != nullptr) *width = last;
    if (height != nullptr) *height = lineHeight;
}

void measure_prefixes(const char16_t* text, int32_t count, int32_t* widths, bool useAdvance) {
    if (widths == nullptr || count <= 0) return;
    std::fill(widths, widths + count, 0);
    if (text == nullptr) return;
    GlyphWalk walk;
    if (!walk.begin()) return;
    int64_t minX = 0;
    walkExtent(walk, text, count, useAdvance, minX, [&](int32_t i, int32_t w) { widths[i] = w; });
}

void setInternalCodePage(int32_t codePage) {
    FontSystemState& s = state();
    s.internalCodePage = codePage;
    s.secondCharmap = codePage == 936 ? FT_ENCODING_GB2312 : codePage == 950 ? FT_ENCODING_BIG5 : FT_ENCODING_MS_SYMBOL;
}

int32_t internalCodePage() { return state().internalCodePage; }
int32_t systemCodePage() { return state().systemCodePage; }

}  // namespace vexel::basic
