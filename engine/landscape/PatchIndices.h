#pragma once
// Level-of-detail index lists of a 33 x 33 vertex terrain patch, shared by
// every patch of both paged terrains. A list depends only on the patch's
// level and on its seam key, which records which neighbours are coarser and
// by how many levels; edges towards a coarser neighbour are stitched so that
// every triangle edge on that border runs between vertices the neighbour
// also has (no T-junctions, no cracks).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexel::glrender {
class IRenderDevice;
class IIndexArray;
}  // namespace vexel::glrender

namespace vexel::engine::landscape {

inline constexpr int32_t kPatchCells = 32;
inline constexpr int32_t kPatchSide = kPatchCells + 1;               // vertices per row
inline constexpr int32_t kPatchVertices = kPatchSide * kPatchSide;   // 1089
inline constexpr int32_t kPatchFullIndices = kPatchCells * kPatchCells * 6;  // 6144

// Seam key flags: the border is stitched; the level difference sits in the
// seven bits below each flag.
inline constexpr uint32_t kSeamRow0 = 0x80u;         // neighbour 0, z - 1
inline constexpr uint32_t kSeamRow32 = 0x8000u;      // neighbour 1, z + 1
inline constexpr uint32_t kSeamColumn0 = 0x800000u;  // neighbour 3, x - 1
inline constexpr uint32_t kSeamColumn32 = 0x80000000u;  // neighbour 2, x + 1

// The key of a patch at `level` whose neighbours (0 = z - 1, 1 = z + 1,
// 2 = x + 1, 3 = x - 1) are at `neighbourLevels`; a negative entry is a
// neighbour that is absent or not loaded. Only coarser neighbours count.
uint32_t patchSeamKey(int32_t level, const int32_t neighbourLevels[4]);

// The full-resolution list: two triangles per cell, 6144 indices.
const std::vector<uint16_t>& patchFullIndices();

// The triangle list of `level` (step 2^level, 0..5) with the seams of `key`.
std::vector<uint16_t> buildPatchIndices(int32_t level, uint32_t key);

// A new static device index array holding the list; null (nothing kept)
// for an empty list or when the device refuses the allocation.
glrender::IIndexArray* uploadPatchIndices(glrender::IRenderDevice* device, const std::vector<uint16_t>& list);

// Device index arrays per (level, key), built on first request and shared.
// Main-thread data; `releaseAll` frees every array (view teardown).
class PatchIndexCache {
public:
    static PatchIndexCache& instance();
    // The array for (level, key), allocated, filled and cached on first use;
    // null (and nothing cached) when the device refuses the allocation.
    glrender::IIndexArray* get(glrender::IRenderDevice* device, int32_t level, uint32_t key, int32_t* indexCount);
    void releaseAll();
    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        int32_t level;
        uint32_t key;
        glrender::IRenderDevice* device;
        glrender::IIndexArray* array;
        int32_t count;
    };
    std::vector<Entry> entries_;
};

}  // namespace vexel::engine::landscape
