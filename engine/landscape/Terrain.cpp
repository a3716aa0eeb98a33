/*
 * Turns a terrain description into height samples, a collision mesh, patches with levels of detail
 * and the device objects that draw them. Loading runs through finish: Load parses the text, packs
 * the height map and hands it to Init, which rebuilds geometry and patches; light map, visibility
 * and detail layers follow. BuildRenderData is a separate, later step that makes the quadtree and
 * then, once there is a render device, the index lists, base map and patch buffers. The strips,
 * the error measure and the collision mesh split each cell by the same diagonal and must stay in
 * agreement. Each frame SelectLevel picks a level per patch from the stored errors.
 */
#include "engine/landscape/Terrain.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "basic/image/PixelFormat.h"
#include "engine/landscape/Quadtree.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/NumberText.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/models/CollideGeom.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/ITexture.h"
#include "glrender/texture/TexMapGroup.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "vfs/FileStream.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

namespace {

constexpr uint32_t kTextureFlags = 128;
// Cells per side of the largest height map taken: the collision list alone
// holds 6 indices per cell, so a few bytes of compressed image must not
// ask for gigabytes.
constexpr uint32_t kMaxTerrainSize = 4096;

glrender::IRenderDevice* renderDevice() {
    return dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
}

// Null becomes an empty string. The cast to unsigned char is needed because tolower is undefined
// for negative values, which a plain char may hold.
std::string lowerCase(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Accepting a null element lets callers pass the result of FirstChildElement straight in, so a
// missing child reads like a missing attribute.
const char* attribute(const TiXmlElement* element, const char* name) {
    return element ? element->Attribute(name) : nullptr;
}

// "%d" as the description writes it: an optional sign and digits; anything
// else keeps the default.
int32_t readInt(const char* text, int32_t fallback) {
    if (!text) return fallback;
    while (*text == ' ' || *text == '\t') ++text;
    // from_chars does not accept a leading plus, so it is stepped over here. Parsing stops at the
    // first non-digit, so "12abc" reads as 12; a number too large for 32 bits gives the fallback.
    if (*text == '+') ++text;
    int32_t value = fallback;
    const char* end = text + std::strlen(text);
    if (std::from_chars(text, end, value).ec != std::errc()) return fallback;
    return value;
}

// "%f,%f,%f", read without the process locale: the leading numbers that
// parse are taken, the others keep their values.
void readScale(const char* text, float scale[3]) { scanFloatList(text, scale, 3); }

// The vertex at (x, z) of a 33 x 33 patch buffer.
uint16_t patchVertex(int32_t x, int32_t z) { return uint16_t(z * TerrainPatch::kSide + x); }

glrender::IIndexArray* makeIndexArray(glrender::IRenderDevice* device, const std::vector<uint16_t>& list) {
    if (!device || list.empty()) return nullptr;
    glrender::IIndexArray* array = device->AllocIndexArray(int32_t(list.size()), 0);
    if (!array) return nullptr;
    if (void* target = array->Lock(glrender::LOCK_WRITEONLY)) {
        std::memcpy(target, list.data(), list.size() * sizeof(uint16_t));
        array->Unlock();
    }
    return array;
}

// The first "<pattern>%d" the lookup does not know, counting from 0.
template <class Lookup>
std::string firstFreeName(const char* pattern, Lookup known) {
    char name[64];
    // Tries number after number until the lookup fails, so several terrains can create objects on
    // one device without sharing a name. The formatted name is cut at 63 characters.
    for (int32_t i = 0;; ++i) {
        std::snprintf(name, sizeof(name), pattern, i);
        if (!known(name)) return name;
    }
}

// A loaded image (null when the load failed or gave no pixels).
utils::AutoRef<basic::l3Image> loadImage(const std::string& path, int32_t priority) {
    if (path.empty()) return nullptr;
    utils::AutoRef<basic::l3Image> image(kernel::l3Kernel_LoadResource("l3Image", path.c_str(), true, priority, true));
    if (!image) return nullptr;
    if (image->isLoadFailed() || !image->GetPixels() || image->GetWidth() <= 0 || image->GetHeight() <= 0) {
        // A failed open can leave its stream behind, which would hold the
        // file system busy for as long as the resource is cached.
        image->closeStream();
        return nullptr;
    }
    return image;
}

// The name the file tree knows the resource's file by: the stream keeps
// only the file name, its folder is the base directory.
std::string fullPath(const kernel::l3Resource& resource) {
    // An absolute path is returned unchanged. Otherwise the two parts are joined with no separator
    // between them, so the base directory has to end in one.
    const char* path = resource.getPath();
    if (path[0] == '/') return path;
    return std::string(resource.getBaseDir()) + path;
}

}  // namespace

// ---- the description ----

bool ReadTerrainDescription(const char* text, size_t size, TerrainDescription& out) {
    // The output is reset first, so after a failure it holds defaults plus whatever was read up to
    // that point. Height map and light map elements are required; base map, visibility and patches
    // are optional.
    out = TerrainDescription();
    TiXmlDocument document;
    // The copy guarantees a terminating zero, which a raw file buffer need not have.
    const std::string source(text ? text : "", text ? size : 0);
    if (!SceneIO::parseDocument(document, source.c_str(), source.size(), "Terrain::Load")) return false;
    const TiXmlElement* terrain = document.FirstChildElement("terrain");
    if (!terrain) {
        kernel::logInfo("[Terrain::Load]terrain node not found \n");
        return false;
    }
    const TiXmlElement* heightmap = terrain->FirstChildElement("heightmap");
    if (!heightmap) {
        kernel::logInfo("[Terrain::Load]no height map \n");
        return false;
    }
    if (const char* file = attribute(heightmap, "file")) out.heightMap = file;
    readScale(attribute(heightmap->FirstChildElement("scale"), "value"), out.scale);
    const TiXmlElement* lightmap = terrain->FirstChildElement("lightmap");
    if (!lightmap) {
        kernel::logInfo("[Terrain::Load]no light map \n");
        return false;
    }
    if (const char* file = attribute(lightmap, "file")) out.lightMap = file;
    if (const TiXmlElement* basemap = terrain->FirstChildElement("basemap"))
        out.baseMap = lowerCase(attribute(basemap, "file"));
    if (const char* file = attribute(terrain->FirstChildElement("pvs"), "file")) out.pvs = file;

    const TiXmlElement* all = terrain->FirstChildElement("allpatch");
    // Without a patch list the description still counts as read. hasPatches stays false, and Load
    // then keeps the file names and builds no geometry.
    if (!all) return true;
    // Only the presence of the count is required; its value is not used, as the patches are
    // counted by their elements.
    if (!attribute(all, "count")) {
        kernel::logInfo("[Terrain::Load]patch count not found\n");
        return false;
    }
    out.hasPatches = true;
    for (const TiXmlElement* patch = all->FirstChildElement("patch"); patch;
         patch = patch->NextSiblingElement("patch")) {
        // A record is added even for a patch without details, because the position in this list is
        // the patch index that Load uses for its layers.
        std::vector<TerrainDetailDesc>& details = out.patches.emplace_back();
        for (const TiXmlElement* detail = patch->FirstChildElement("detail"); detail;
             detail = detail->NextSiblingElement("detail")) {
            TerrainDetailDesc& d = details.emplace_back();
            d.textureFile = lowerCase(attribute(detail, "file"));
            d.surfaceCode = readInt(attribute(detail, "collide"), 0);
            // A layer without a tiling value, or with one that does not parse, gets 10.
            d.tiling = readInt(attribute(detail->FirstChildElement("detailtile"), "value"), 10);
            d.alphaFile = lowerCase(attribute(detail->FirstChildElement("alpha"), "file"));
        }
    }
    return true;
}

// ---- index lists ----

std::vector<uint16_t> BuildTerrainStrip(int32_t level) {
    // Builds one strip over the whole patch by running right along one row of cells and back left
    // along the next. Level 3 has n = 4 cells per side and a step of 8 vertices: two passes of 24
    // indices, less the 2 dropped at the end, make 46. Indices address the full 33 x 33 buffer, so
    // every level shares one vertex buffer.
    if (level < 0 || level >= TerrainPatch::kLevels) return {};
    const int32_t n = TerrainPatch::kCells >> level;
    const int32_t step = 1 << level;
    std::vector<uint16_t> list;
    list.reserve(size_t(2 * n * n + 4 * n + 2));
    auto v = [&](int32_t x, int32_t z) { list.push_back(patchVertex(x * step, z * step)); };
    // Each pass covers two rows of cells, so n must be even. Going out, rows a and b are paired;
    // coming back, rows c and b. Both orders split a cell from its low column, high row to its
    // high column, low row, which is the diagonal ComputeError measures against.
    for (int32_t p = 0; p < n / 2; ++p) {
        const int32_t a = 2 * p, b = 2 * p + 1, c = 2 * p + 2;
        for (int32_t x = 0; x <= n; ++x) {
            v(x, a);
            v(x, b);
        }
        // Two repeated indices turn the strip round without visible
        // triangles.
        v(n, b);
        v(n, b);
        // The number of indices added at the turn is even, so the strip's alternation is not
        // shifted and the returning triangles face the same way as the outgoing ones.
        for (int32_t x = n; x >= 0; --x) {
            v(x, c);
            v(x, b);
        }
        v(0, c);
        v(0, c);
    }
    // The last turn leads nowhere, so its two repeated indices are dropped.
    list.resize(list.size() - 2);
    return list;
}

// One fan is needed per cell of the coarser neighbour along the edge. At level 0 with d = 2 a fan
// spans 4 of 32 cells, which gives 8 fans. At d = 5 it would span 32, more than half the side, so
// the answer is 0; that 0 is also what ends the loop in _BuildIndexLists.
int32_t TerrainSeamSegments(int32_t level, int32_t d) {
    if (level < 0 || level >= TerrainPatch::kLevels || d < 1) return 0;
    const int32_t n = TerrainPatch::kCells >> level;
    // The cap keeps the shift defined for a large d. 2^16 is already wider than a patch, so the
    // result is 0 either way.
    const int32_t fan = 1 << std::min(d, 16);
    return fan <= n / 2 ? n / fan : 0;
}

// Builds one fan that joins a single straight edge, as the coarser neighbour has it, to the finer
// vertices one row inside the patch. For the left edge at level 0, d = 1, segment 0, it runs
// (0,0), (0,2), (1,2), (1,1), (1,0), which are indices 0, 66, 67, 34 and 1.
std::vector<uint16_t> BuildTerrainSeam(int32_t edge, int32_t level, int32_t d, int32_t segment) {
    const int32_t segments = TerrainSeamSegments(level, d);
    if (edge < 0 || edge > 3 || segment < 0 || segment >= segments) return {};
    const int32_t n = TerrainPatch::kCells >> level;
    const int32_t step = 1 << level;
    // No cap is needed on this shift: a d too large for the patch gave 0 segments and has already
    // returned.
    const int32_t f = 1 << d;
    const int32_t lo = segment * f, hi = (segment + 1) * f;
    std::vector<uint16_t> list;
    list.reserve(size_t(f + 3));
    auto v = [&](int32_t x, int32_t z) { list.push_back(patchVertex(x * step, z * step)); };
    // The first two vertices are the ends of the coarse edge and the first is the fan's centre.
    // The direction differs from edge to edge so that the fans on all four sides wind the same way
    // as the strip; reversing one would turn its triangles over.
    switch (edge) {
        case TerrainPatch::kLeft:
            v(0, lo), v(0, hi);
            for (int32_t i = hi; i >= lo; --i) v(1, i);
            break;
        case TerrainPatch::kTop:
            v(hi, 0), v(lo, 0);
            for (int32_t i = lo; i <= hi; ++i) v(i, 1);
            break;
        case TerrainPatch::kRight:
            v(n, hi), v(n, lo);
            for (int32_t i = lo; i <= hi; ++i) v(n - 1, i);
            break;
        default:
            v(lo, n), v(hi, n);
            for (int32_t i = hi; i >= lo; --i) v(i, n - 1);
            break;
    }
    return list;
}

// ---- TerrainPatch ----

TerrainPatch::TerrainPatch(int32_t cells_, int32_t patchesPerSide_, int32_t index_, int32_t level_, float scaleX,
                           float scaleZ)
    : patchesPerSide(patchesPerSide_), index(index_), level(level_), cells(cells_) {
    // At least 1, because the index is divided by it below to get the column and row.
    const int32_t side = std::max(patchesPerSide, 1);
    const float cellsX = float(cells) * scaleX, cellsZ = float(cells) * scaleZ;
    // The texture coordinates come from object-space positions, whose
    // second coordinate is the height: both matrices first swap y and z,
    // so that u follows x and v follows z across the ground.
    auto swapped = [](math::mat44& m, float u, float v) {
        m.setIdentity();
        m.m[0] = u;
        m.m[5] = 0.0f;
        m.m[6] = 1.0f;
        m.m[9] = v;
        m.m[10] = 0.0f;
    };
    // The detail coordinates run from 0 to 1 across this one patch, and the offset takes away its
    // column and row. Patch 5 of a terrain 4 patches wide is at column 1, row 1; with 32 cells and
    // a scale of 1, x = 48 gives u = 48 / 32 - 1 = 0.5. A zero scale gives a factor of 0 instead
    // of a division by zero.
    math::mat44& detail = material.detailMatrix;
    swapped(detail, cellsX != 0.0f ? 1.0f / cellsX : 0.0f, cellsZ != 0.0f ? 1.0f / cellsZ : 0.0f);
    detail.m[12] = -float(index % side);
    detail.m[13] = -float(index / side);
    // The light map is stretched once over the whole terrain, so there is no offset per patch.
    // With the same numbers, x = 48 gives u = 48 / 128 = 0.375.
    swapped(material.lightMatrix, cellsX != 0.0f ? 1.0f / (cellsX * float(side)) : 0.0f,
            cellsZ != 0.0f ? 1.0f / (cellsZ * float(side)) : 0.0f);
}

// The chain is five records deep at most, so freeing it recursively is
// harmless.
TerrainPatch::~TerrainPatch() = default;

// Returns the largest height difference between the full samples of the patch and the surface
// drawn at this record's level. Level 0 is the full surface and so has error 0.
float TerrainPatch::ComputeError(const HeightField& terrain) const {
    if (level <= 0 || level >= 31) return 0.0f;
    // Spacing of the coarse vertices, in samples. As a power of two no larger than the patch it
    // divides the patch evenly, which keeps every coarse vertex read below inside the patch.
    const int32_t h = 1 << level;
    if (h > kCells) return 0.0f;
    const int32_t side = terrain.getSize() + 1;
    const std::vector<vec3>& positions = terrain.getPositions();
    const int32_t c0 = getColumn() * kCells, r0 = getRow() * kCells;
    // The patch includes the samples on its far edges, so they must exist as well; a patch
    // reaching past the field reports no error instead of reading outside it.
    if (c0 + kCells >= side || r0 + kCells >= side) return 0.0f;
    auto height = [&](int32_t i, int32_t j) { return positions[size_t(r0 + j) * size_t(side) + size_t(c0 + i)].m[1]; };
    float worst = 0.0f;
    for (int32_t j = 0; j <= kCells; ++j) {
        for (int32_t i = 0; i <= kCells; ++i) {
            const bool onColumn = i % h == 0, onRow = j % h == 0;
            // Vertices kept at this level are exact and cannot add to the error.
            if (onColumn && onRow) continue;
            const int32_t ci = i - i % h, rj = j - j % h;
            const float fx = float(i - ci) / float(h), fz = float(j - rj) / float(h);
            float value;
            // On a coarse column the surface is a straight line along z. The next column is left
            // alone here, since it would lie outside the patch when i is at its far edge.
            if (onColumn) {
                value = height(i, rj) + fz * (height(i, rj + h) - height(i, rj));
            } else if (onRow) {
                value = height(ci, j) + fx * (height(ci + h, j) - height(ci, j));
            } else {
                // The coarse cell is split by its diagonal from W (low
                // column, high row) to B (high column, low row).
                const float a = height(ci, rj), b = height(ci + h, rj);
                // l is the height on the diagonal at this column, and the value is interpolated
                // along the column between the diagonal and the cell's top or bottom edge. With a
                // = 0, b = 4, w = 8 and both fractions 0.25, l is 7 and the bottom edge is 1, so
                // the value is 1 + 0.25 / 0.75 * 6 = 3. Points on a coarse row or column went to
                // the branches above, so both fractions lie strictly between 0 and 1.
                const float w = height(ci, rj + h), u = height(ci + h, rj + h);
                const float l = w + fx * (b - w);
                if (fx + fz >= 1.0f) {
                    const float top = w + fx * (u - w);
                    value = fx == 0.0f ? w : top + (l - top) * (1.0f - fz) / fx;
                } else {
                    const float bottom = a + fx * (b - a);
                    value = fx == 1.0f ? b : bottom + (fz / (1.0f - fx)) * (l - bottom);
                }
            }
            worst = std::max(worst, std::fabs(height(i, j) - value));
        }
    }
    return worst;
}

// Walks the chain of coarser records, making those that are missing, and stores each one's error.
// A patch of 32 cells gives records of 32, 16, 8, 4 and 2 cells, levels 0 to 4. A second call
// reuses the chain and only refreshes the errors and centres, so it can follow a change of
// heights.
void TerrainPatch::BuildLevels(const HeightField& terrain) {
    const int32_t side = terrain.getSize() + 1;
    const std::vector<vec3>& positions = terrain.getPositions();
    TerrainPatch* record = this;
    while (record) {
        record->error = record->ComputeError(terrain);
        // The centre is the sample in the middle of the patch and is the same for every record.
        // SelectLevel measures the eye's distance to it.
        const int32_t c = getColumn() * kCells + kCells / 2, r = getRow() * kCells + kCells / 2;
        if (c < side && r < side && size_t(r) * size_t(side) + size_t(c) < positions.size())
            record->centre = positions[size_t(r) * size_t(side) + size_t(c)];
        if (record->cells < 3) break;
        if (!record->coarser) {
            // The coarser record owns nothing upward: finer is a plain pointer back to the record
            // that owns it. The scale of 1 affects only the record's own material matrices, while
            // drawing takes the material from the first record.
            record->coarser = std::make_unique<TerrainPatch>(record->cells / 2, patchesPerSide, index,
                                                             record->level + 1, 1.0f, 1.0f);
            record->coarser->finer = record;
        }
        record = record->coarser.get();
    }
}

// ---- Terrain ----

Terrain::Terrain() = default;

Terrain::~Terrain() {
    // The tree goes first: its nodes and the patch records point at each
    // other.
    quadtree_.reset();
    _ReleaseDeviceObjects();
    patches_.clear();
    // The geometry goes before the arrays it points into.
    collideGeom_.reset();
}

// Gives back everything made on a device and resets the bookkeeping, so that BuildRenderData can
// build it again. Patches, heights and the loaded images are kept.
void Terrain::_ReleaseDeviceObjects() {
    glrender::IRenderDevice* device = renderDevice();
    if (device) {
        // The device is told while this object still holds its reference; the references are
        // dropped afterwards, with or without a device.
        if (basemapTexture_) device->ReleaseTexture(basemapTexture_.get());
        if (lightmapTexture_) device->ReleaseTexture(lightmapTexture_.get());
        if (basemapTexMap_) device->FreeTexMap(basemapTexMap_);
    }
    basemapTexture_.reset();
    lightmapTexture_.reset();
    basemapTexMap_ = nullptr;
    basemapGroup_.reset();
    // The lists and shader belong to the device they were made on; without
    // a device they went with it.
    if (device && device == device_) {
        for (glrender::IIndexArray*& strip : strips_)
            if (strip) device->FreeIndexArray(strip);
        for (auto& table : seams_)
            for (auto& level : table)
                for (auto& difference : level)
                    for (glrender::IIndexArray* fan : difference)
                        if (fan) device->FreeIndexArray(fan);
        if (basemapShader_) device->FreeShader(basemapShader_);
    }
    strips_.fill(nullptr);
    stripCounts_.fill(0);
    for (auto& table : seams_) table.clear();
    basemapShader_ = nullptr;
    indexListsBuilt_ = false;
    device_ = nullptr;
}

bool Terrain::finish() {
    const bool loaded = Load();
    // Load reads directly from the stream's buffer, so the stream is closed only once Load has
    // returned, and on failure too.
    closeStream();
    // The loader keeps no answer of the finish step; the flag is how the
    // landscape node tells an unusable terrain.
    setLoadFailed(!loaded);
    return loaded;
}

bool Terrain::Load() {
    kernel::FileStream* stream = getStream();
    if (!stream || !stream->GetBuffer() || stream->GetSize() == 0) return false;
    TerrainDescription description;
    if (!ReadTerrainDescription(stream->GetBuffer(), stream->GetSize(), description)) return false;
    heightmapFile_ = description.heightMap;
    lightmapFile_ = description.lightMap;
    basemapFile_ = description.baseMap;
    // A description without a patch list succeeds with the file names alone. No heights are read
    // and the patch count is not changed.
    if (!description.hasPatches) return true;

    utils::AutoRef<basic::l3Image> heights = loadImage(heightmapFile_, getPriority());
    if (!heights) {
        kernel::logError("[Terrain::Load]load %s failed.\r\n", heightmapFile_.c_str());
        return false;
    }
    const int32_t width = heights->GetWidth();
    if (width != heights->GetHeight()) {
        kernel::logInfo("[Terrain::Load]height map width != height\n");
        return false;
    }
    // The image holds vertices, one more per side than there are cells. A width of 257 gives 256,
    // and 256 & 255 is 0, so it passes; a width of 256 gives 255, and 255 & 254 is not 0. A width
    // of 1 gives 0 cells and is caught by the first test.
    const uint32_t size = uint32_t(width - 1);
    if (size == 0 || (size & (size - 1)) != 0) {
        kernel::logInfo("[Terrain::Load]height map width != 2^n - 1\n");
        return false;
    }
    if (size > kMaxTerrainSize) {
        const uint32_t side = kMaxTerrainSize + 1;
        kernel::logInfo("[Terrain::Load] height map larger than %u x %u.\r\n", side, side);
        return false;
    }
    // The samples are packed row by row whatever the image's pitch; the
    // cached image itself is not converted.
    basic::BaseImage samples(*heights);
    heights.reset();
    const int32_t format = samples.GetFormat();
    // One byte per sample or 16-bit grey is taken as it is; other formats are cast to 8-bit grey,
    // so eightBit below has just two cases to tell apart.
    if (format != basic::A8 && format != basic::L8 && format != basic::L16) samples.CastFormat(basic::L8);
    const bool eightBit = samples.GetFormat() != basic::L16;
    const size_t rowBytes = size_t(width) * (eightBit ? 1 : 2);
    std::vector<uint8_t> packed(rowBytes * size_t(width));
    const uint8_t* pixels = samples.GetPixels();
    // A pitch shorter than a row would make the copy below read into the next row and, at the end,
    // past the image.
    if (!pixels || samples.GetPitch() < rowBytes) {
        kernel::logError("[Terrain::Load]load %s failed.\r\n", heightmapFile_.c_str());
        return false;
    }
    // With a width of 257, one byte per sample and a pitch of 260, row 1 is read at byte 260 and
    // written at byte 257.
    for (int32_t r = 0; r < width; ++r)
        std::memcpy(packed.data() + size_t(r) * rowBytes, pixels + size_t(r) * samples.GetPitch(), rowBytes);
    samples.Reset();
    // Init has to come before the detail layers are added, because it clears and sizes the
    // per-patch lists they go into.
    Init(int32_t(size), packed.data(), description.scale[0], description.scale[1], description.scale[2], eightBit);

    // The result is not tested: a terrain whose light map cannot be loaded still loads.
    LoadLightmap(lightmapFile_.c_str());
    LoadPvs(description.pvs.c_str());

    basemapImage_.reset();
    if (!basemapFile_.empty()) {
        // The size goes before the extension: "ground.dds" is looked for as "ground512.dds" and
        // then, if that gives no image, as "ground256.dds". The name without a size is not tried.
        const size_t dot = basemapFile_.rfind('.');
        auto variant = [&](const char* suffix) {
            std::string name = basemapFile_;
            name.insert(dot == std::string::npos ? name.size() : dot, suffix);
            return name;
        };
        if (!_LoadBaseMapImage(variant("512"))) _LoadBaseMapImage(variant("256"));
    }

    const size_t described = description.patches.size();
    if (described > patches_.size())
        kernel::logInfo("[Terrain::Load] %zu patches described, the terrain has %zu; the rest are ignored.\r\n",
                        described, patches_.size());
    // Bounded by both counts: extra descriptions are dropped with the message above, and patches
    // without a description simply get no layers.
    for (size_t n = 0; n < std::min(described, patches_.size()); ++n)
        for (const TerrainDetailDesc& d : description.patches[n])
            _AddDetailLayer(int32_t(n), d.alphaFile, d.textureFile, d.tiling, d.surfaceCode);
    return true;
}

bool Terrain::_LoadBaseMapImage(const std::string& path) {
    if (!kernel::l3Kernel_Exists(path.c_str())) return false;
    basemapImage_ = loadImage(path, getPriority());
    return bool(basemapImage_);
}

void Terrain::_AddDetailLayer(int32_t patch, const std::string& alpha, const std::string& texture, int32_t tiling,
                              int32_t surfaceCode) {
    if (patch < 0 || size_t(patch) >= detailLayers_.size()) return;
    // The alpha map is loaded before the layer is added, so a layer whose map fails to load leaves
    // no empty entry behind.
    utils::AutoRef<basic::l3Image> image = loadImage(alpha, getPriority());
    if (!image) return;
    // Grey alpha maps are alpha maps; the bytes are the same.
    if (image->GetFormat() == basic::L8) image->SetFormat(basic::A8);
    TerrainDetailLayer& layer = detailLayers_[size_t(patch)].emplace_back();
    layer.alphaFile = alpha;
    layer.textureFile = texture;
    layer.tiling = tiling;
    layer.surfaceCode = surfaceCode;
    layer.alphaImage = image;
}

// Can be called again on a terrain that already holds data. The old objects go first, in an order
// that respects their pointers: the tree before the patches it is linked with, and the collision
// geometry before the triangle list and positions it refers to.
void Terrain::Init(int32_t size, const uint8_t* samples, float scaleX, float scaleY, float scaleZ, bool eightBit) {
    quadtree_.reset();
    pickHit_ = nullptr;
    collideGeom_.reset();
    triangles_.clear();
    patches_.clear();
    detailLayers_.clear();
    patchesPerSide_ = 0;
    HeightField::Init(size, samples, scaleX, scaleY, scaleZ, eightBit);
    const int32_t n = getSize();
    if (n <= 0) return;

    // Every cell is split by its diagonal from (c, r + 1) to (c + 1, r).
    const uint32_t side = uint32_t(n) + 1;
    // Six indices per cell. At the largest size Load accepts, 4096 cells per side, that is
    // 100,663,296 indices, which still fits the 32-bit count handed over below.
    triangles_.reserve(size_t(n) * size_t(n) * 6);
    for (uint32_t r = 0; r < uint32_t(n); ++r) {
        for (uint32_t c = 0; c < uint32_t(n); ++c) {
            // With 32 cells a row has 33 vertices, so cell (0, 0) gives the triangles 0, 33, 1 and
            // 1, 33, 34, both using the diagonal from 33 to 1.
            const uint32_t t = r * side + c;
            triangles_.insert(triangles_.end(), {t, t + side, t + 1, t + 1, t + side, t + side + 1});
        }
    }
    static_assert(sizeof(vec3) == 3 * sizeof(float), "positions are handed over as packed floats");
    // The geometry points into positions_ and triangles_, so neither may be resized while it
    // exists.
    collideGeom_ = CollideTriMesh::build(reinterpret_cast<const float*>(positions_.data()),
                                         uint32_t(positions_.size()), triangles_.data(), uint32_t(triangles_.size()));

    // Whole patches only: a field smaller than one patch, say 16 cells, divides to 0 and has a
    // collision mesh but no patches. Users of the terrain have to expect a patch count of 0.
    patchesPerSide_ = n / TerrainPatch::kCells;
    const int32_t count = patchesPerSide_ * patchesPerSide_;
    detailLayers_.resize(size_t(count));
    patches_.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        patches_.push_back(std::make_unique<TerrainPatch>(TerrainPatch::kCells, patchesPerSide_, i, 0, scaleX, scaleZ));
    const int32_t p = patchesPerSide_;
    auto at = [&](int32_t k, int32_t j) -> TerrainPatch* {
        return k < 0 || j < 0 || k >= p || j >= p ? nullptr : patches_[size_t(k + j * p)].get();
    };
    for (int32_t j = 0; j < p; ++j) {
        for (int32_t k = 0; k < p; ++k) {
            TerrainPatch* patch = at(k, j);
            // The order is left, top, right, bottom, with top being the row below in index, and it
            // must match the edge numbers BuildTerrainSeam uses, because the back end uses one
            // number for both. In a terrain 4 patches wide, patch 5 gets 4, 1, 6 and 9; a side on
            // the border gets null.
            patch->neighbours = {at(k - 1, j), at(k, j - 1), at(k + 1, j), at(k, j + 1)};
        }
    }
}

TerrainPatch* Terrain::GetPatch(int32_t index) const {
    return index >= 0 && size_t(index) < patches_.size() ? patches_[size_t(index)].get() : nullptr;
}

const std::vector<TerrainDetailLayer>& Terrain::GetDetailLayers(int32_t index) const {
    // A static empty list lets the function return a reference for a bad index as well, valid
    // after the call.
    static const std::vector<TerrainDetailLayer> none;
    return index >= 0 && size_t(index) < detailLayers_.size() ? detailLayers_[size_t(index)] : none;
}

void Terrain::BuildRenderData() {
    // The tree needs no device and is made first, because _BuildIndexLists fills its patch buffers
    // at the end. Without a device nothing else is marked as built, so a later call tries again.
    if (!quadtree_) _CreateQuadtree();
    if (indexListsBuilt_) return;
    glrender::IRenderDevice* device = renderDevice();
    if (!device) {
        kernel::logInfo("[Terrain::BuildRenderData] no render device.\r\n");
        return;
    }
    _BuildIndexLists(device);
}

void Terrain::_CreateQuadtree() {
    if (getSize() <= 0) return;
    quadtree_ = std::make_unique<Quadtree>(getSize(), 0);
    quadtree_->BuildForTerrain(*this);
}

QuadtreeBase* Terrain::Pick(const math::LineSegment& ray) {
    // The starting value is the limit passed to the tree's search, so it has to be set again for
    // every pick. Without a tree the result is null and this value stays in place.
    pickDistance_ = 1000000.0f;
    pickHit_ = quadtree_ ? quadtree_->Pick(*this, ray, pickDistance_) : nullptr;
    return pickHit_;
}

void Terrain::_BuildIndexLists(glrender::IRenderDevice* device) {
    // Remembered so that _ReleaseDeviceObjects frees these arrays only on the device that made
    // them.
    device_ = device;
    for (int32_t s = 0; s < TerrainPatch::kLevels; ++s) {
        const std::vector<uint16_t> strip = BuildTerrainStrip(s);
        strips_[size_t(s)] = makeIndexArray(device, strip);
        stripCounts_[size_t(s)] = uint16_t(strip.size());
    }
    for (int32_t edge = 0; edge < 4; ++edge) {
        auto& table = seams_[size_t(edge)];
        table.assign(TerrainPatch::kLevels, {});
        for (int32_t s = 0; s < TerrainPatch::kLevels; ++s) {
            // Fills the table from difference 1 up, so entry d - 1 belongs to difference d. Level
            // 0 gets 16, 8, 4 and 2 fans for d = 1 to 4 and stops at 5. A fan whose array could
            // not be made is stored as null, which keeps the later segments at their index.
            for (int32_t d = 1; TerrainSeamSegments(s, d) > 0; ++d) {
                std::vector<glrender::IIndexArray*>& fans = table[size_t(s)].emplace_back();
                for (int32_t k = 0; k < TerrainSeamSegments(s, d); ++k)
                    fans.push_back(makeIndexArray(device, BuildTerrainSeam(edge, s, d, k)));
            }
        }
    }
    indexListsBuilt_ = true;
    _CreateBaseMap(device);
    if (quadtree_) quadtree_->CreatePatchBuffers(*this, device);
}

glrender::IIndexArray* Terrain::GetStripIndexBuffer(int32_t level) const {
    return level >= 0 && level < TerrainPatch::kLevels ? strips_[size_t(level)] : nullptr;
}

uint16_t Terrain::GetStripIndexCount(int32_t level) const {
    return level >= 0 && level < TerrainPatch::kLevels ? stripCounts_[size_t(level)] : 0;
}

// d1 is the level difference less one. Before the lists are built the tables are empty, so the
// size tests also cover that case and answer null.
glrender::IIndexArray* Terrain::GetSeamIndexBuffer(int32_t edge, int32_t level, int32_t d1, int32_t segment) const {
    if (edge < 0 || edge > 3 || level < 0 || d1 < 0 || segment < 0) return nullptr;
    const auto& table = seams_[size_t(edge)];
    if (size_t(level) >= table.size() || size_t(d1) >= table[size_t(level)].size()) return nullptr;
    const auto& fans = table[size_t(level)][size_t(d1)];
    return size_t(segment) < fans.size() ? fans[size_t(segment)] : nullptr;
}

int32_t Terrain::GetSeamSegmentCount(int32_t edge, int32_t level, int32_t d1) const {
    if (edge < 0 || edge > 3 || level < 0 || d1 < 0) return 0;
    const auto& table = seams_[size_t(edge)];
    if (size_t(level) >= table.size() || size_t(d1) >= table[size_t(level)].size()) return 0;
    return int32_t(table[size_t(level)][size_t(d1)].size());
}

// Builds a chain tied together by name and pointer: the texture, a map that names the texture, a
// group that names the map, and a shader pass that uses the group. Without a base map image
// nothing is made.
void Terrain::_CreateBaseMap(glrender::IRenderDevice* device) {
    if (!device || !basemapImage_) return;
    const std::string textureName =
        firstFreeName("TerrainBasemapTexture%d", [&](const char* name) { return device->LookupTexture(name); });
    glrender::ITexture* texture = nullptr;
    // On Direct3D 9 the device loads the file itself from its full path; elsewhere the texture is
    // made from the pixels already in memory.
    if (glrender::GetDeviceCaps().isD3D9)
        texture = device->LoadTexture(textureName.c_str(), fullPath(*basemapImage_).c_str(), kTextureFlags, -1);
    else
        texture = device->AllocateTexture(textureName.c_str(), basemapImage_->GetPixels(), basemapImage_->GetWidth(),
                                          basemapImage_->GetHeight(), 1, basemapImage_->GetFormat(), kTextureFlags);
    basemapTexture_.reset(texture);

    const std::string mapName =
        firstFreeName("TerrainBasemapTexmap%d", [&](const char* name) { return device->LookupTexMap(name); });
    basemapTexMap_ = device->AllocTexMap(glrender::TEXMAP_NORMAL, mapName.c_str());
    if (glrender::ITexMap* map = basemapTexMap_) {
        map->mipmap = 1;
        map->anisotropic = 0;
        map->hasTransform = 0;
        map->address[0] = glrender::WRAP_REPEAT;
        map->address[1] = glrender::WRAP_REPEAT;
        map->filter[glrender::FILTER_MIN] = glrender::FILTER_LINEAR_MIPMAP_NEAREST;
        map->filter[glrender::FILTER_MAG] = glrender::FILTER_LINEAR;
        map->coordSource = glrender::TEXTUREGEN_OBJECTSPACE;
        map->SetTextureName(textureName.c_str());
    }
    basemapGroup_.reset(
        dynamic_cast<glrender::TexMapGroup*>(kernel::l3Kernel_CreateObject(glrender::TexMapGroup::scriptClassName())));
    if (basemapGroup_) {
        basemapGroup_->SetlayerCount(1);
        basemapGroup_->Setlayer(0, basemapTexMap_ ? basemapTexMap_->GetName() : nullptr);
    }

    const std::string shaderName =
        firstFreeName("TerrainBasemapShader%d", [&](const char* name) { return device->LookupShader(name); });
    basemapShader_ = device->AllocShader(shaderName.c_str());
    glrender::IShaderPass* pass = basemapShader_ ? basemapShader_->AddPass() : nullptr;
    if (!pass) return;
    glrender::ShaderPassDesc& desc = pass->desc;
    desc.SetNumberStages(1);
    desc.SetStreamMask(glrender::STREAM_POSITION | glrender::STREAM_NORMAL);
    desc.SetDiffuseColor(1.0f, 1.0f, 1.0f, 1.0f);
    desc.SetColorOp(0, glrender::TEXTUREOP_MODULATE, glrender::TEXTUREARG_TEXTURE, glrender::TEXTUREARG_DIFFUSE,
                    glrender::TEXTUREARG_NONE, 1);
    desc.SetLightEnable(true);
    desc.SetAlphaEnable(false);
    desc.SetZWriteEnable(true);
    desc.SetZFunc(glrender::COMPAREFUNC_LESSEQUAL);
    basemapShader_->SetTexMapGroup(0, basemapGroup_.get());
}

// Picks the coarsest level whose error is still acceptable at the eye's distance, stopping at the
// first record that fails. With factor 2500, errors of 0, 0.5 and 2 and a squared distance of
// 3000, the products are 0, 1250 and 5000, so level 1 is chosen. When even the first test fails,
// level 0 stays.
void Terrain::SelectLevel(float factor, TerrainDrawItem& item, TerrainPatch* patch, const mat44& cameraMatrix) {
    // Cleared before the null test, so a missing patch leaves an empty item rather than last
    // frame's.
    item = TerrainDrawItem();
    if (!patch) return;
    // Elements 12 to 14 of the camera matrix are its position, which must be in the same space as
    // the patch centres.
    const float dx = patch->centre.m[0] - cameraMatrix.m[12];
    const float dy = patch->centre.m[1] - cameraMatrix.m[13];
    const float dz = patch->centre.m[2] - cameraMatrix.m[14];
    const float d2 = dx * dx + dy * dy + dz * dz;
    // The error is compared unsquared with the squared distance; the last
    // record is never chosen.
    const TerrainPatch* candidate = patch;
    for (const TerrainPatch* record = patch; record->coarser && record->error * factor < d2;
         record = record->coarser.get())
        candidate = record;
    // Stored on the patch as well as in the item, because the seam pass reads the level of
    // neighbours through their patch pointers.
    patch->chosenLevel = uint32_t(candidate->level);
    item.patch = patch;
    item.distance2 = d2;
    item.level = patch->chosenLevel;
}

// ---- light map ----

bool Terrain::LoadLightmap(const char* file) {
    // A null name becomes empty, which loadImage answers with null. After a failed load the held
    // image is gone, while a texture made earlier stays.
    lightmapFile_ = file ? file : "";
    utils::AutoRef<basic::l3Image> image = loadImage(lightmapFile_, getPriority());
    SetLightmapImage(image.get());
    return bool(image);
}

void Terrain::SetLightmapImage(basic::l3Image* image) {
    lightmapImage_.reset(image);
    if (!image) return;
    // With no texture yet, the getter makes one from the new image; without a device it makes
    // none, and a later call to the getter does it.
    if (!lightmapTexture_) {
        GetLightmapTexture();
        return;
    }
    // The cast works on the image itself, so its pixels and format must be read after this line.
    if (image->GetFormat() != basic::RGB888) image->CastFormat(basic::RGB888);
    glrender::ITexture* texture = lightmapTexture_.get();
    // An image of the same size overwrites the existing pixels; a different size loads the texture
    // anew. Both keep the same texture object, so pointers to it remain good.
    if (int32_t(texture->GetWidth()) == image->GetWidth() && int32_t(texture->GetHeight()) == image->GetHeight())
        texture->UpdateTexImage(image->GetPixels(), 0, 0, 0, image->GetWidth(), image->GetHeight(), 1,
                                image->GetFormat());
    else
        texture->LoadTexImage(image->GetPixels(), image->GetWidth(), image->GetHeight(), 1, image->GetFormat());
}

glrender::ITexture* Terrain::GetLightmapTexture() {
    // Made on first request and then returned as it is. With no image, or no device yet, the
    // answer is null and the next call tries again.
    if (lightmapTexture_ || !lightmapImage_) return lightmapTexture_.get();
    glrender::IRenderDevice* device = renderDevice();
    if (!device) return nullptr;
    basic::l3Image* image = lightmapImage_.get();
    if (image->GetFormat() != basic::RGB888) image->CastFormat(basic::RGB888);
    const std::string path = fullPath(*image);
    const char* name = path.c_str();
    glrender::ITexture* texture = nullptr;
    if (glrender::GetDeviceCaps().isD3D9)
        texture = device->LoadTexture(name, name, kTextureFlags, -1);
    else
        texture = device->AllocateTexture(name, image->GetPixels(), image->GetWidth(), image->GetHeight(), 1,
                                          image->GetFormat(), kTextureFlags);
    lightmapTexture_.reset(texture);
    return texture;
}

// The name registered here is the one the back end's loadTerrain asks the kernel for, so the two
// must change together.
void fillTerrainEngineClasses() { setEngineClass<Terrain>("Terrain", kernel::l3Resource_ScriptInterface::instance()); }

namespace {
const EngineClassFillAtLoad g_fillAtLoad(&fillTerrainEngineClasses);
}  // namespace

}  // namespace vexel::engine
