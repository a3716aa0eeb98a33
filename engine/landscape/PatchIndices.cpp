/*
 * Produces the triangle index lists of a terrain patch at a chosen level beside coarser
 * neighbours, and caches them as device arrays. patchSeamKey condenses the neighbour levels into a
 * key; PatchIndexCache::get looks up level and key and, on a miss, builds the list and uploads it.
 * buildPatchIndices emits a regular inner grid, leaves out the strip along each seamed border and
 * has stitch fill it. The full-resolution list is kept apart from that cache.
 */
#include "engine/landscape/PatchIndices.h"

#include <cstring>

#include "engine/scene/view/ViewSeams.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/device/VertexArray.h"

namespace vexel::engine::landscape {
namespace {

uint16_t vertexAt(int32_t x, int32_t z) { return static_cast<uint16_t>(z * kPatchSide + x); }

// One border walk: the edge vertex E(q) and the inner-line vertex I(q) at
// position q along the border.
struct Walk {
    int32_t start;      // 0 or 32
    int32_t direction;  // +1 or -1
    bool dropFirst;     // the border meeting the starting corner is stitched too
    bool dropLast;      // likewise for the ending corner
    uint16_t (*edge)(int32_t q, int32_t s);
    uint16_t (*inner)(int32_t q, int32_t s);
};

// Fills one border strip of width s. For each coarse edge of length t, a fan from its near end
// covers the inner points up to the middle, one triangle spans the edge itself, and a fan from the
// far end covers the rest. With s = 1 and t = 4 that is E0 I0 I1, E0 I1 I2, E0 I2 E4, E4 I2 I3, E4
// I3 I4. t must be at least 2 s, so that q lands on the midpoint.
void stitch(std::vector<uint16_t>& out, const Walk& walk, int32_t s, int32_t t) {
    std::vector<uint16_t> tris;
    const int32_t d = walk.direction;
    const int32_t ds = d * s, dt = d * t, dh = d * (t / 2);
    auto E = [&](int32_t q) { return walk.edge(q, s); };
    auto I = [&](int32_t q) { return walk.inner(q, s); };
    auto add = [&](uint16_t a, uint16_t b, uint16_t c) { tris.insert(tris.end(), {a, b, c}); };
    for (int32_t p = walk.start; p != walk.start + d * kPatchCells; p += dt) {
        for (int32_t q = p; q != p + dh; q += ds) add(E(p), I(q), I(q + ds));
        add(E(p), I(p + dh), E(p + dt));
        for (int32_t q = p + dh; q != p + dt; q += ds) add(E(p + dt), I(q), I(q + ds));
    }
    // The first triangle has a fine edge on the adjoining border. If that border is stitched too,
    // its own walk covers the corner up to the diagonal, so the triangle is left out here; the
    // last one likewise.
    size_t first = walk.dropFirst ? 3 : 0;
    size_t last = tris.size() - (walk.dropLast ? 3 : 0);
    if (first < last) out.insert(out.end(), tris.begin() + first, tris.begin() + last);
}

}  // namespace

// At level 1, neighbours {3, 1, -1, 2} give 0x82 for neighbour 0 and 0x810000 for neighbour 3, so
// 0x810082; the equal and the absent one add nothing. Differences must fit in seven bits to stay
// clear of the flags.
uint32_t patchSeamKey(int32_t level, const int32_t neighbourLevels[4]) {
    // Neighbour index -> (shift, flag).
    static constexpr struct {
        uint32_t shift;
        uint32_t flag;
    } kSlots[4] = {{0, kSeamRow0}, {8, kSeamRow32}, {24, kSeamColumn32}, {16, kSeamColumn0}};
    uint32_t key = 0;
    for (int i = 0; i < 4; ++i) {
        int32_t other = neighbourLevels[i];
        if (other < 0 || other <= level) continue;
        key += (static_cast<uint32_t>(other - level) << kSlots[i].shift) | kSlots[i].flag;
    }
    return key;
}

const std::vector<uint16_t>& patchFullIndices() {
    // Built by the first patch construction, on the main thread.
    static const std::vector<uint16_t> list = [] {
        std::vector<uint16_t> out;
        out.reserve(kPatchFullIndices);
        for (int32_t r = 0; r < kPatchCells; ++r) {
            for (int32_t c = 0; c < kPatchCells; ++c) {
                // Cell (0, 0) gives 0, 33, 1 and 1, 33, 34. The largest index is 1088, so 16 bits
                // suffice.
                const auto i = static_cast<uint16_t>(r * kPatchSide + c);
                out.insert(out.end(), {i, uint16_t(i + kPatchSide), uint16_t(i + 1), uint16_t(i + 1),
                                       uint16_t(i + kPatchSide), uint16_t(i + kPatchSide + 1)});
            }
        }
        return out;
    }();
    return list;
}

std::vector<uint16_t> buildPatchIndices(int32_t level, uint32_t key) {
    std::vector<uint16_t> out;
    if (level < 0 || level > 5) return out;
    const int32_t s = 1 << level;
    const bool row0 = key & kSeamRow0, row32 = key & kSeamRow32;
    const bool col0 = key & kSeamColumn0, col32 = key & kSeamColumn32;
    const int32_t r0 = row0 ? s : 0, r1 = row32 ? kPatchCells - s : kPatchCells;
    const int32_t c0 = col0 ? s : 0, c1 = col32 ? kPatchCells - s : kPatchCells;
    out.reserve(static_cast<size_t>(kPatchFullIndices) >> (2 * level));
    for (int32_t r = r0; r < r1; r += s) {
        for (int32_t c = c0; c < c1; c += s) {
            out.insert(out.end(), {vertexAt(c, r), vertexAt(c, r + s), vertexAt(c + s, r)});
            out.insert(out.end(), {vertexAt(c, r + s), vertexAt(c + s, r + s), vertexAt(c + s, r)});
        }
    }
    // A neighbour's step: 2^(own level + difference), never beyond the patch.
    auto step = [&](uint32_t bits) {
        // The mask keeps one border's difference, as the key arrives already shifted. At level 1 a
        // low byte of 0x82 means level 3, a step of 8.
        int32_t coarse = level + static_cast<int32_t>(bits & 0x7F);
        return coarse > 5 ? kPatchCells : (1 << coarse);
    };
    if (row0) {
        stitch(out, {0, 1, col0, col32, [](int32_t q, int32_t) { return vertexAt(q, 0); },
                     [](int32_t q, int32_t s) { return vertexAt(q, s); }},
               s, step(key));
    }
    if (col32) {
        stitch(out, {0, 1, row0, row32, [](int32_t q, int32_t) { return vertexAt(kPatchCells, q); },
                     [](int32_t q, int32_t s) { return vertexAt(kPatchCells - s, q); }},
               s, step(key >> 24));
    }
    if (row32) {
        // Row 32 and column 0 are walked backwards so that their triangles keep the winding of the
        // inner grid.
        stitch(out, {kPatchCells, -1, col32, col0, [](int32_t q, int32_t) { return vertexAt(q, kPatchCells); },
                     [](int32_t q, int32_t s) { return vertexAt(q, kPatchCells - s); }},
               s, step(key >> 8));
    }
    if (col0) {
        stitch(out, {kPatchCells, -1, row32, row0, [](int32_t q, int32_t) { return vertexAt(0, q); },
                     [](int32_t q, int32_t s) { return vertexAt(s, q); }},
               s, step(key >> 16));
    }
    return out;
}

namespace {

// The view's teardown frees the cached device arrays before the device goes;
// the slot is filled when this library loads.
const bool kTeardownSlotFilled = [] {
    viewSeams().terrainReleaseShared = [] { PatchIndexCache::instance().releaseAll(); };
    return true;
}();

}  // namespace

glrender::IIndexArray* uploadPatchIndices(glrender::IRenderDevice* device, const std::vector<uint16_t>& list) {
    if (!device || list.empty()) return nullptr;
    glrender::IIndexArray* array = device->AllocIndexArray(static_cast<int32_t>(list.size()), 0);
    if (!array) return nullptr;
    if (void* target = array->Lock(glrender::LOCK_WRITEONLY)) {
        std::memcpy(target, list.data(), list.size() * sizeof(uint16_t));
        array->Unlock();
    }
    return array;
}

PatchIndexCache& PatchIndexCache::instance() {
    (void)kTeardownSlotFilled;
    static PatchIndexCache cache;
    return cache;
}

glrender::IIndexArray* PatchIndexCache::get(glrender::IRenderDevice* device, int32_t level, uint32_t key,
                                            int32_t* indexCount) {
    if (!device) return nullptr;
    // One device draws at a time. Arrays of another device are that
    // device's own (it frees them when it closes, and may be gone already):
    // they are forgotten, never freed through it nor handed to this one.
    std::erase_if(entries_, [device](const Entry& e) { return e.device != device; });
    // The entries left here belong to this device, so level and key are enough to match.
    for (const Entry& e : entries_) {
        if (e.level == level && e.key == key) {
            if (indexCount) *indexCount = e.count;
            return e.array;
        }
    }
    const std::vector<uint16_t> list = buildPatchIndices(level, key);
    glrender::IIndexArray* array = uploadPatchIndices(device, list);
    // Nothing is stored on failure, including the empty list of a level outside 0..5, so a later
    // call tries again.
    if (!array) return nullptr;
    const auto count = static_cast<int32_t>(list.size());
    entries_.push_back({level, key, device, array, count});
    if (indexCount) *indexCount = count;
    return array;
}

// Each array goes back through the device that made it, so those devices must still be alive.
// Pointers handed out by get must not be used afterwards; the next get builds anew.
void PatchIndexCache::releaseAll() {
    for (const Entry& e : entries_) e.device->FreeIndexArray(e.array);
    entries_.clear();
}

}  // namespace vexel::engine::landscape
