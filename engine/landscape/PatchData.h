#pragma once
// The data of one paged-terrain patch folder, decoded without touching the
// device or the scene: the folder name, the detail layers of "patch.xml",
// the heights of "patch.hm", the surface-code grid from the alpha images,
// the level-of-detail thresholds and the splatting texture matrix. The
// patch resource runs these in its read and finish steps.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <tinyxml.h>

namespace vexel::engine::landscape {

// "%spatch.%d.%d/": terrain folder, x, z (negative values keep their sign).
std::string patchFolder(const std::string& terrainFolder, int32_t x, int32_t z);

struct PatchLayer {
    std::string texture;
    std::string alpha;  // empty for layer 0
    int32_t tile = 0;
    int32_t collide = 0;
};

inline constexpr size_t kPatchMaxLayers = 4;

// The "detail" elements of "details" under `patch` that carry "texture";
// a missing "tile" or "collide" repeats the previous detail's (0 for the
// first). Layers beyond four are ignored with one log line.
std::vector<PatchLayer> parsePatchDetails(const TiXmlElement* patch, const std::string& folder);
// Appends "details" (each "detail" with "tile", "collide", "texture") to `patch`.
void writePatchDetails(TiXmlElement* patch, const std::vector<PatchLayer>& layers);

// "patch.hm": 1089 positions, 1089 normals (3 floats each) and the box
// (centre, half-extents), 26,160 bytes, little-endian.
inline constexpr size_t kPatchHeightBytes = 26160;
struct PatchHeights {
    std::vector<float> positions;  // 3 per vertex
    std::vector<float> normals;    // 3 per vertex
    std::array<float, 6> box{};    // centre x, y, z, half-extent x, y, z
};
// False unless exactly the whole record is there; `out` is untouched then.
bool decodePatchHeights(const uint8_t* data, size_t size, PatchHeights& out);

// The largest global vertex column (or row) a patch may start at, on
// either side of zero: far past any map, and small enough that vertex and
// patch arithmetic stays within an int.
constexpr int32_t kPatchVertexLimit = 1 << 24;
// Whether a terrain-local coordinate names a vertex within that limit
// (false for NaN and infinities too).
bool patchVertexInRange(float coordinate, float scale);
// Global vertex column (or row) of a terrain-local coordinate: rounds to
// the nearest vertex, halves upwards, on both sides of zero. Coordinates
// out of range clamp to the limit (NaN gives 0); readers refuse them first.
int32_t patchVertexIndex(float coordinate, float scale);
// The patch holding global vertex column (or row) `v`: floor division.
int32_t patchOfVertex(int32_t v);

// One layer's blend weights: an 8-bit single-channel image, row-major.
struct AlphaImage {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};
// The 32 x 32 surface codes: cell (c, r) takes the low 8 bits of "collide"
// of the highest layer among 3, 2, 1 whose weight there is 128 or more,
// else layer 0's. An image smaller than 32 x 32 gives its layer no weights
// (logged once per call); a larger one is sampled at (c w / 32, r h / 32).
std::vector<uint8_t> buildSurfaceGrid(const std::vector<PatchLayer>& layers,
                                      const std::array<AlphaImage, kPatchMaxLayers>& alphas);

// Squared camera distances from which each level may be used; entries
// 0..levels are set, the rest are zero.
std::array<float, 16> patchThresholds(const float* positions, const std::array<float, 6>& box, int32_t levels);

// Maps a terrain-local point to the patch's 0..1 square (row-major 4 x 4,
// translation in the last row).
std::array<float, 16> patchTextureMatrix(int32_t vertexX0, int32_t vertexZ0, float scaleX, float scaleZ);

// The whole read step of a patch folder from its bytes: "patch.xml" (its
// "patch" element required), "patch.hm" (the whole record required), the
// alpha images through `loadAlpha` (false: that layer has no weights), the
// surface grid, the vertex origin and the thresholds. False, with one log
// line, when the patch cannot be read; `out` is then unspecified.
struct OwnedAlpha {
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
};
struct PatchReadResult {
    // The parsed "patch.xml", kept for the objects of "childobjs".
    TiXmlDocument document;
    std::vector<PatchLayer> layers;
    std::array<OwnedAlpha, kPatchMaxLayers> alphas;
    PatchHeights heights;
    std::vector<uint8_t> grid;
    int32_t vertexX0 = 0;
    int32_t vertexZ0 = 0;
    std::array<float, 16> thresholds{};
};
using AlphaLoader = bool (*)(void* context, const std::string& path, OwnedAlpha& image);
bool readPatchFolder(const std::string& folder, const char* xml, size_t xmlSize, const uint8_t* hm, size_t hmSize,
                     float scaleX, float scaleZ, int32_t levels, AlphaLoader loadAlpha, void* context,
                     PatchReadResult& out);

}  // namespace vexel::engine::landscape
