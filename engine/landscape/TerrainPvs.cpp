// The terrain's potentially visible sets: the file reader, the all-visible
// reset and the per-frame lookup.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/landscape/Terrain.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/graph/Node.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/runtime/Log.h"
#include "vfs/KernelFiles.h"

namespace vexel::engine {

namespace {

// Assembles a little-endian value byte by byte, so neither the host's byte order nor the alignment
// of p matters: the bytes 16, 1, 0, 0 give 272. Widening to uint32_t first keeps a top byte of 128
// or more out of a signed shift. The caller guarantees four readable bytes.
int32_t readInt32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Whole file through the file tree; false when it cannot be opened.
bool readWholeFile(const char* path, std::vector<uint8_t>& out) {
    kernel::l3File* file = kernel::l3Kernel_OpenFile(path, 1);
    if (!file) return false;
    out.clear();
    uint8_t chunk[4096];
    for (;;) {
        const int32_t got = kernel::l3Kernel_ReadFile(file, chunk, int32_t(sizeof(chunk)));
        // End of file and a read error both stop the loop, and the result is true either way; data
        // cut short is left to ReadTerrainPvs and its length checks.
        if (got <= 0) break;
        out.insert(out.end(), chunk, chunk + got);
    }
    kernel::l3Kernel_CloseFile(file);
    return true;
}

}  // namespace

// The layout is one slab count, then patch by patch and slab by slab a byte count followed by that
// many bytes. slabCount is written only on success and slabs is left empty on every failure, so
// the caller never gets a partial result.
bool ReadTerrainPvs(const uint8_t* bytes, size_t size, int32_t patchCount, int32_t& slabCount,
                    std::vector<std::vector<std::unique_ptr<BitArray>>>& slabs) {
    slabs.clear();
    if (!bytes || size < 4 || patchCount < 0) return false;
    const int32_t s = readInt32(bytes);
    // Every slab record of every patch takes at least its 4-byte count.
    const uint64_t records = uint64_t(int64_t(std::max(patchCount, 1))) * uint64_t(int64_t(s > 0 ? s : 0));
    // Refuses a slab count the file could not hold before any memory is reserved for it. With 2
    // patches and 3 slabs there are 6 records, so at least 24 bytes must follow the first 4.
    if (s <= 0 || records * 4 > size - 4) return false;
    size_t at = 4;
    slabs.resize(size_t(patchCount));
    for (int32_t patch = 0; patch < patchCount; ++patch) {
        std::vector<std::unique_ptr<BitArray>>& arrays = slabs[size_t(patch)];
        arrays.reserve(size_t(s));
        for (int32_t j = 0; j < s; ++j) {
            auto array = std::make_unique<BitArray>();
            array->resize(patchCount);
            // at never passes size, so this unsigned subtraction cannot wrap.
            if (size - at < 4) {
                slabs.clear();
                return false;
            }
            const int32_t b = readInt32(bytes + at);
            at += 4;
            if (b < 0 || size_t(b) > size - at) {
                slabs.clear();
                return false;
            }
            // A count past the array fills what fits; the rest is skipped.
            std::memcpy(array->getBytes(), bytes + at, size_t(std::min(b, array->getByteCount())));
            // Advances by the stored count, not the copied one, to land on the next record.
            at += size_t(b);
            arrays.push_back(std::move(array));
        }
    }
    slabCount = s;
    return true;
}

void TerrainPatch::ResetPvs(const Terrain& terrain) {
    pvs.clear();
    const int32_t slabs = terrain.GetSlabCount();
    pvs.reserve(size_t(std::max(slabs, 0)));
    for (int32_t j = 0; j < slabs; ++j) {
        auto array = std::make_unique<BitArray>();
        array->resize(terrain.GetPatchCount());
        pvs.push_back(std::move(array));
    }
}

void Terrain::_ResetAllPvs() {
    for (auto& patch : patches_) patch->ResetPvs(*this);
}

void Terrain::LoadPvs(const char* path) {
    std::vector<uint8_t> bytes;
    if (!path || !*path || !readWholeFile(path, bytes)) {
        _ResetAllPvs();
        return;
    }
    int32_t slabs = 0;
    std::vector<std::vector<std::unique_ptr<BitArray>>> sets;
    if (!ReadTerrainPvs(bytes.data(), bytes.size(), GetPatchCount(), slabs, sets)) {
        kernel::logInfo("[Terrain::LoadPvs] %s is damaged; every patch stays visible.\r\n", path);
        // Must come before the reset, because ResetPvs sizes each patch's list from
        // GetSlabCount().
        slabCount_ = kDefaultSlabCount;
        _ResetAllPvs();
        return;
    }
    slabCount_ = slabs;
    // sets has one entry per GetPatchCount(), in file order, so patches_ must follow the same
    // numbering and hold no more than that.
    for (size_t i = 0; i < patches_.size(); ++i) patches_[i]->pvs = std::move(sets[i]);
    pvsFile_ = path;
}

// Scales x and z to patch units and numbers the patches row by row. With 4 patches a side and x
// from -100 to 100, x = 50 gives column 3; in row 1 that is index 7. The far edge x = 100 would
// give 4 and is clamped back to 3.
int32_t Terrain::GetPatchIndex(float x, float /*y*/, float z) const {
    const int32_t p = getSize() / TerrainPatch::kCells;
    if (p <= 0) return -1;
    const float minX = box_.centre.m[0] - box_.halfExtent.m[0], maxX = box_.centre.m[0] + box_.halfExtent.m[0];
    const float minZ = box_.centre.m[2] - box_.halfExtent.m[2], maxZ = box_.centre.m[2] + box_.halfExtent.m[2];
    // Written so that NaN is outside too.
    if (!(x >= minX && x <= maxX && z >= minZ && z <= maxZ) || !(maxX > minX) || !(maxZ > minZ)) return -1;
    const int32_t column = std::clamp(int32_t(std::floor(float(p) * (x - minX) / (maxX - minX))), 0, p - 1);
    const int32_t row = std::clamp(int32_t(std::floor(float(p) * (z - minZ) / (maxZ - minZ))), 0, p - 1);
    return column + row * p;
}

BitArray* Terrain::GetVisibleSetAt(const vec3& position) const {
    const int32_t a = GetPatchIndex(position.m[0], position.m[1], position.m[2]);
    if (a < 0 || size_t(a) >= patches_.size() || slabCount_ <= 0) return nullptr;
    const float h0 = box_.centre.m[1] - box_.halfExtent.m[1], h1 = box_.centre.m[1] + box_.halfExtent.m[1];
    const float y = position.m[1];
    // The top is exclusive, and a box without height always fails here, which keeps the division
    // below from dividing by zero. With heights 0 to 100 and 4 slabs, y = 60 gives 2.4 and so slab
    // 2.
    if (!(h0 <= y && y < h1)) return nullptr;
    const int32_t slab =
        std::clamp(int32_t(std::floor((y - h0) * float(slabCount_) / (h1 - h0))), 0, slabCount_ - 1);
    const auto& sets = patches_[size_t(a)]->pvs;
    return size_t(slab) < sets.size() ? sets[size_t(slab)].get() : nullptr;
}

BitArray* Terrain::GetVisibleSet(RenderQueue* context) const {
    if (!context) return nullptr;
    // The alternate is the camera carried into the nearest transform's
    // space, where the terrain lies.
    Camera* camera = context->eyeCamera();
    if (!camera) return nullptr;
    const float* m = camera->getMatrix().m;
    return GetVisibleSetAt(vec3(m[12], m[13], m[14]));
}

}  // namespace vexel::engine
