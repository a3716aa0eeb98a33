/*
 * Turns one square of a height field into a scene node that draws itself at a varying level of
 * detail. Init ties the patch to its terrain and prepares matrices, a first box and the level
 * errors. Then cullChildren picks the level, builds the vertex copy on first use and queues the
 * patch, and Render or RenderRaw draws it. The index lists are not the patch's own: they sit in a
 * process-wide cache under level and seam key. That key is formed at draw time from the levels the
 * neighbours hold then, so a neighbour changing level changes this patch's list too.
 */
#include "engine/landscape/Patch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "basic/image/Image.h"
#include "basic/image/PixelFormat.h"
#include "engine/landscape/LoaderTerrain.h"
#include "engine/landscape/PatchIndices.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Pass2.h"
#include "engine/scene/view/ViewSeams.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "vfs/ResLoader.h"

namespace vexel::engine::landscape {

namespace {

constexpr int32_t kDrawLayer = 1;
constexpr int32_t kDrawKind = 1;
// Alpha maps load behind everything else the terrain asks for.
constexpr int32_t kAlphaPriorityDrop = 16384;

// Gives null when the object found is not a render device, so callers have to test the result.
glrender::IRenderDevice* renderDevice() {
    return dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
}

// The index lists of every loader patch: per level, seam key -> device
// array. The lists live as long as the process, except that the view's
// teardown (which frees the paged terrain's lists before the device goes)
// frees these too, so a device made later at the same address never sees
// arrays of one that is gone.
class LoaderIndexCache {
public:
    static LoaderIndexCache& instance() {
        static LoaderIndexCache cache;
        return cache;
    }

    // A null count is allowed, and on failure count is left as it was, which is why the draw
    // methods start theirs at 0. The cache owns the array it returns; callers must not free it or
    // keep it past releaseAll.
    glrender::IIndexArray* get(glrender::IRenderDevice* device, int32_t level, uint32_t mask, int32_t* count) {
        if (!device || level < 0 || level >= Patch::kMaxLevels) return nullptr;
        auto& byMask = levels_[size_t(level)];
        auto found = byMask.find(mask);
        if (found != byMask.end() && found->second.device == device) {
            if (count) *count = found->second.count;
            return found->second.array;
        }
        if (found != byMask.end()) {
            // Another device's list: that device is the one still drawing.
            found->second.device->FreeIndexArray(found->second.array);
            byMask.erase(found);
        }
        const std::vector<uint16_t> list = buildPatchIndices(level, mask);
        glrender::IIndexArray* array = uploadPatchIndices(device, list);
        // A refused upload is not stored, so the next draw asks the device again.
        if (!array) return nullptr;
        const auto n = static_cast<int32_t>(list.size());
        byMask[mask] = Entry{device, array, n};
        if (count) *count = n;
        return array;
    }

    // Each list goes back to the device that made it, so this has to run while those devices still
    // exist. The maps end up empty, and a later get builds its list afresh.
    void releaseAll() {
        for (auto& byMask : levels_) {
            for (auto& [mask, entry] : byMask) entry.device->FreeIndexArray(entry.array);
            byMask.clear();
        }
    }

    size_t size() const {
        size_t n = 0;
        for (const auto& byMask : levels_) n += byMask.size();
        return n;
    }

private:
    LoaderIndexCache() {
        // Made on first use, after every library has filled its slots:
        // the paged terrain's release keeps running first.
        previous_ = viewSeams().terrainReleaseShared;
        // The slot holds a plain function pointer, so the lambda can capture nothing; previous_ is
        // static for that reason.
        viewSeams().terrainReleaseShared = [] {
            if (previous_) previous_();
            instance().releaseAll();
        };
    }

    struct Entry {
        glrender::IRenderDevice* device = nullptr;
        glrender::IIndexArray* array = nullptr;
        int32_t count = 0;
    };
    std::array<std::map<uint32_t, Entry>, Patch::kMaxLevels> levels_;
    static inline void (*previous_)() = nullptr;
};

// Sums the squared gap on each axis; an axis on which the point lies within the box adds 0, so a
// point inside gives 0. With centre 10 and half-extent 2 the box spans 8 to 12, and a point at 15
// adds 3 * 3 = 9.
float squaredDistanceToBox(const vec3& p, const Box& box) {
    float d2 = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float lo = box.centre.m[i] - box.halfExtent.m[i];
        const float hi = box.centre.m[i] + box.halfExtent.m[i];
        const float v = p.m[i];
        const float d = v < lo ? lo - v : v > hi ? v - hi : 0.0f;
        d2 += d * d;
    }
    return d2;
}

}  // namespace

size_t loaderIndexCacheSize() { return LoaderIndexCache::instance().size(); }

Patch::Patch() {
    owner = static_cast<Node*>(this);
    format = glrender::kStreamPosition | glrender::kStreamNormal;
}

// Deletes nothing itself but sets the flag release looks at, so it must come before the last
// reference is dropped. With initialised_ false the patch no longer queues itself, while its own
// vertex copies stay.
void Patch::detach() {
    terrain_ = nullptr;
    neighbours_.fill(nullptr);
    materials_.terrain = nullptr;
    initialised_ = false;
    detached_ = true;
}

// A result of 1 from dropReference is taken as the last reference. Without an earlier detach the
// patch is not deleted here, whatever the count.
void Patch::release() {
    if (dropReference() == 1 && detached_) delete this;
}

int32_t Patch::tileSize() const { return terrain_ ? terrain_->getSettings().tileSize : kPatchCells; }

// A level count of 0, which Init accepts, becomes 1 here. The upper clamp keeps level indices
// inside errors_.
int32_t Patch::levelCount() const {
    const int32_t n = terrain_ ? terrain_->getSettings().levelCount : 1;
    return std::clamp(n, 1, kMaxLevels);
}

// Keeps the copies of the box in step: box_ for the level rule, the node's bound, and the render
// data's centre and extent. The stale flag is cleared last, once the new values are in place.
void Patch::setBox(const Box& box) {
    box_ = box;
    setRefBound(box);
    invalidateBound(true);
    boundCenter = box.centre;
    boundHalfExtent = box.halfExtent;
    boundStale = false;
}

bool Patch::Init(int32_t x0, int32_t z0, int32_t, const std::vector<TerrainDetailDesc>& details, Terrain* terrain) {
    if (!terrain) return false;
    terrain_ = terrain;
    const TerrainSettings& s = terrain->getSettings();
    const int32_t tile = s.tileSize;
    // The coarsest step is 2^(levelCount - 1) cells, and the tile must be at least one larger. A
    // tile of 32 allows 5 levels (16 + 1 = 17) but not 6 (32 + 1 = 33). The range tests come
    // first, so the shift stays valid.
    if (s.levelCount != 0 && (s.levelCount < 0 || s.levelCount > kMaxLevels || s.levelCount - 1 > 30 ||
                              int64_t(tile) < (int64_t(1) << (s.levelCount - 1)) + 1)) {
        kernel::logInfo("Invalid maximum mipmap specifed, must be n, such that 2^(n-1)+1 < tileSize \n");
        return false;
    }
    if (tile != kPatchCells) {
        // The shared index lists are built for 33 x 33 vertex tiles.
        kernel::logInfo("[Patch::Init] tile size %d is not %d.\r\n", tile, kPatchCells);
        return false;
    }
    if (renderDevice()) initialised_ = false;
    x0_ = x0;
    z0_ = z0;

    const float sx = terrain->getScaleX(), sz = terrain->getScaleZ();
    std::vector<DetailLayer> layers;
    for (const TerrainDetailDesc& d : details) {
        DetailLayer& layer = layers.emplace_back();
        layer.textureName = d.textureFile;
        layer.alphaImageName = d.alphaFile;
        layer.tile = d.tiling;
        if (!d.alphaFile.empty()) {
            kernel::l3Resource* image = kernel::l3Kernel_LoadResource(
                "l3Image", d.alphaFile.c_str(), true, terrain->getPriority() - kAlphaPriorityDrop, false);
            layer.alphaImage.reset(dynamic_cast<basic::l3Image*>(image));
        }
    }
    // Row vectors: world (x, y, z) maps to (x / (tile sx) - column,
    // z / (tile sz) - row); the whole-terrain matrix to (x / (size sx),
    // z / (size sz)).
    const float size = float(std::max(s.size, 1));
    math::mat44 patch, whole;
    patch.setIdentity();
    whole.setIdentity();
    // With tile 32, scale 2 and x0 64, world x 128 gives 128 / 64 - 2 = 0 and x 192 gives 1, so
    // the tile spans 0 to 1. Entries 5, 6, 9 and 10 swap y and z: z lands in the second coordinate
    // and height in the third.
    patch.m[0] = 1.0f / (float(tile) * sx);
    patch.m[5] = 0.0f;
    patch.m[6] = 1.0f;
    patch.m[9] = 1.0f / (float(tile) * sz);
    patch.m[10] = 0.0f;
    patch.m[12] = -(float(x0) / float(tile));
    patch.m[13] = -(float(z0) / float(tile));
    whole.m[0] = 1.0f / (size * sx);
    whole.m[5] = 0.0f;
    whole.m[6] = 1.0f;
    whole.m[9] = 1.0f / (size * sz);
    whole.m[10] = 0.0f;
    materials_.Init(layers, &terrain->getMapTextures(), patch, whole);

    HeightField& field = terrain->getHeightField();
    const std::vector<vec3>& positions = field.getPositions();
    const int32_t side = field.getSize() + 1;
    float lo = 256000.0f, hi = 0.0f;
    for (int32_t z = z0; z <= z0 + tile && z < side; ++z) {
        for (int32_t x = x0; x <= x0 + tile && x < side; ++x) {
            const float y = positions[size_t(z) * size_t(side) + size_t(x)].m[1];
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
    }
    // If the loops read no vertex, lo still stands above hi; both become 0 to give a flat box.
    if (lo > hi) lo = hi = 0.0f;
    column_ = x0 / tile;
    row_ = z0 / tile;
    Box box;
    // With tile 32, scale 2 and x0 64 the centre is (32 + 128) * 2 / 2 = 160, with a half-extent
    // of 32 - 0.1 = 31.9. The shrinking leaves a gap of 0.2 between neighbouring boxes, and the
    // floor of 0.001 keeps a flat tile from getting a zero or negative height. BuildVertexData
    // later replaces this box with one measured from the vertices.
    box.centre = vec3(float(tile + 2 * x0) * sx * 0.5f, (hi + lo) * 0.5f, float(tile + 2 * z0) * sz * 0.5f);
    box.halfExtent = vec3(float(tile) * sx * 0.5f - 0.1f, std::max((hi - lo) * 0.5f - 0.01f, 0.001f),
                          float(tile) * sz * 0.5f - 0.1f);
    setBox(box);

    initialised_ = true;
    level_ = 1;
    // The same formula as in UpdateLevel, so the first update need not recompute the errors while
    // the camera's viewport height matches the setting.
    scaleFactor_ = float(s.viewportHeight) / (2.0f * float(s.maxPixelError));
    ComputeLevelErrors(scaleFactor_);
    return true;
}

// Stores for each level the squared distance from which it is good enough, so UpdateLevel can
// compare without a square root. A height error of 0.5 with c = 135 gives (135 * 0.5)^2 = 4556.25,
// a distance of 67.5. Level 0 is the full grid and keeps 0.
void Patch::ComputeLevelErrors(float c) {
    errors_.fill(0.0f);
    if (!terrain_) return;
    HeightField& field = terrain_->getHeightField();
    const std::vector<vec3>& positions = field.getPositions();
    const int32_t side = field.getSize() + 1;
    const int32_t tile = tileSize();
    // The tile needs its far edge, vertex x0 + tile, inside the field. Otherwise the errors stay
    // 0, which UpdateLevel reads as no error at any distance.
    if (x0_ + tile >= side || z0_ + tile >= side) return;
    auto height = [&](int32_t x, int32_t z) {
        return positions[size_t(z0_ + z) * size_t(side) + size_t(x0_ + x)].m[1];
    };
    const float c2 = c * c;
    const int32_t levels = levelCount();
    for (int32_t i = 1; i < levels; ++i) {
        const int32_t step = 1 << i;
        if (step > tile) break;
        float worst = 0.0f;
        for (int32_t z = 0; z + step <= tile; z += step) {
            // Points on an edge shared by two cells are measured with the later cell. The last row
            // and column have no later cell, so they include their far edge themselves.
            const bool lastRow = z + step == tile;
            for (int32_t x = 0; x + step <= tile; x += step) {
                const bool lastColumn = x + step == tile;
                const float h00 = height(x, z), h10 = height(x + step, z);
                const float h01 = height(x, z + step), h11 = height(x + step, z + step);
                // Split along the diagonal from (x, z + c) to (x + c, z).
                for (int32_t j = 0; j <= (lastRow ? step : step - 1); ++j) {
                    for (int32_t k = 0; k <= (lastColumn ? step : step - 1); ++k) {
                        // The coarse mesh passes exactly through its corners, so they carry no
                        // error.
                        if ((k == 0 || k == step) && (j == 0 || j == step)) continue;
                        const float fx = float(k) / float(step), fz = float(j) / float(step);
                        // On the diagonal both formulas agree: at fx = fz = 0.5 the height is (h10
                        // + h01) / 2, whatever h00 and h11 are.
                        const float plane = fx + fz <= 1.0f
                                                ? h00 + fx * (h10 - h00) + fz * (h01 - h00)
                                                : h11 + (1.0f - fx) * (h01 - h11) + (1.0f - fz) * (h10 - h11);
                        const float delta = std::fabs(plane - height(x + k, z + j));
                        worst = std::max(worst, c2 * delta * delta);
                    }
                }
            }
        }
        // The running maximum keeps the errors from falling as levels get coarser; the scan in
        // UpdateLevel relies on this when it stops at the first error that is too large.
        errors_[size_t(i)] = std::max(worst, errors_[size_t(i - 1)]);
    }
}

void Patch::UpdateLevel(Camera* camera) {
    if (!camera) return;
    int32_t vx = 0, vy = 0, vw = 0, vh = 0;
    camera->getViewport(vx, vy, vw, vh);
    // Entries 12 to 14 are the matrix's translation, used as the eye's world position.
    const float* m = camera->getMatrix().m;
    UpdateLevel(vec3(m[12], m[13], m[14]), vh);
}

void Patch::UpdateLevel(const vec3& eye, int32_t viewportHeight) {
    if (!terrain_) return;
    const TerrainSettings& s = terrain_->getSettings();
    // A negative value means no forced level. A forced one returns early, so the far flag and the
    // errors keep their last values.
    if (s.forcedLevel >= 0) {
        level_ = std::min(s.forcedLevel, levelCount() - 1);
        return;
    }
    // A pixel error of 0 or less gives c = 0, which brings the errors to 0 and so selects the
    // coarsest level.
    const float c = s.maxPixelError > 0 ? float(viewportHeight) / (2.0f * float(s.maxPixelError)) : 0.0f;
    // Recomputing walks the tile's heights once per level, so tiny changes of the factor are
    // ignored.
    if (std::fabs(c - scaleFactor_) > 0.01f) {
        scaleFactor_ = c;
        ComputeLevelErrors(c);
    }
    const float d2 = squaredDistanceToBox(eye, box_);
    far_ = s.farSwitch != 0 && d2 > s.farDistance * s.farDistance;
    const int32_t levels = levelCount();
    // Starts at the coarsest level and steps back from the first error beyond the distance. With
    // errors 0, 100, 400, 900 and d2 = 500, level 3 is the first too large, so level 2 is taken.
    int32_t level = levels - 1;
    for (int32_t i = 0; i < levels; ++i) {
        if (errors_[size_t(i)] > d2) {
            level = i - 1;
            break;
        }
    }
    level_ = std::max(level, 0);
}

uint32_t Patch::seamMask() const {
    int32_t levels[4];
    // A missing neighbour goes in as -1, below any level UpdateLevel picks.
    for (size_t i = 0; i < 4; ++i) levels[i] = neighbours_[i] ? neighbours_[i]->level_ : -1;
    return patchSeamKey(level_, levels);
}

glrender::IIndexArray* Patch::GetIndexBuffer(glrender::IRenderDevice* device, int32_t* count) {
    return LoaderIndexCache::instance().get(device, level_, seamMask(), count);
}

bool Patch::BuildVertexData(glrender::IRenderDevice* device) {
    if (!device || !terrain_) return false;
    HeightField& field = terrain_->getHeightField();
    const int32_t side = field.getSize() + 1;
    const int32_t tile = tileSize();
    if (x0_ + tile >= side || z0_ + tile >= side) return false;
    // One more vertex than cells per side: neighbouring patches each hold a copy of their common
    // edge. For 32 cells that is 33 * 33 = 1089 vertices, which fits 16-bit indices.
    const int32_t n = tile + 1;
    const std::vector<vec3>& sourcePositions = field.getPositions();
    const std::vector<vec3>& sourceNormals = field.getNormals();
    positions.resize(size_t(n) * size_t(n));
    normals.resize(positions.size());
    vec3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    for (int32_t z = 0; z < n; ++z) {
        const size_t from = size_t(z0_ + z) * size_t(side) + size_t(x0_);
        std::copy_n(sourcePositions.begin() + std::ptrdiff_t(from), n, positions.begin() + std::ptrdiff_t(z * n));
        std::copy_n(sourceNormals.begin() + std::ptrdiff_t(from), n, normals.begin() + std::ptrdiff_t(z * n));
    }
    for (const vec3& p : positions) {
        for (int i = 0; i < 3; ++i) {
            lo.m[i] = std::min(lo.m[i], p.m[i]);
            hi.m[i] = std::max(hi.m[i], p.m[i]);
        }
    }
    format = glrender::kStreamPosition | glrender::kStreamNormal;
    positionsChanged = normalsChanged = true;
    Box box;
    box.centre = vec3((lo.m[0] + hi.m[0]) * 0.5f, (lo.m[1] + hi.m[1]) * 0.5f, (lo.m[2] + hi.m[2]) * 0.5f);
    box.halfExtent = vec3((hi.m[0] - lo.m[0]) * 0.5f, std::max((hi.m[1] - lo.m[1]) * 0.5f, 0.001f),
                          (hi.m[2] - lo.m[2]) * 0.5f);
    // cullChildren has already chosen this frame's level from the box Init made; the measured box
    // counts from the next update.
    setBox(box);

    // Collision uses the full grid whatever level is drawn. With n = 33 the first cell gives 0,
    // 33, 1 and 1, 33, 34, split along the same diagonal that ComputeLevelErrors assumes.
    collisionList_.clear();
    collisionList_.reserve(size_t(tile) * size_t(tile) * 6);
    for (int32_t z = 0; z < tile; ++z) {
        for (int32_t x = 0; x < tile; ++x) {
            const auto v = [n](int32_t cx, int32_t cz) { return uint16_t(cz * n + cx); };
            collisionList_.insert(collisionList_.end(), {v(x, z), v(x, z + 1), v(x + 1, z), v(x + 1, z),
                                                         v(x, z + 1), v(x + 1, z + 1)});
        }
    }
    mesh_ = CollideTriMesh::build(&positions[0].m[0], uint32_t(positions.size()), collisionList_.data(),
                                  uint32_t(collisionList_.size()));
    return true;
}

// Hands the device back as a yes and null as a no. The flag is set before the attempt, so a failed
// build is not repeated every frame; positions then stay empty and later calls keep returning
// null.
glrender::IRenderDevice* Patch::ensureVertexData(glrender::IRenderDevice* device) {
    if (!device) return nullptr;
    if (!positionStream && !vertexDataTried_) {
        vertexDataTried_ = true;
        if (!BuildVertexData(device)) return nullptr;
    }
    return positions.empty() ? nullptr : device;
}

void Patch::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (!queue || !initialised_) return;
    // The local alternate camera counts only while alternateCamera is set; otherwise the eye
    // camera decides the level.
    Camera* camera = queue->alternateCamera
                         ? (queue->localAlternateCamera ? queue->localAlternateCamera : queue->alternateCamera)
                         : queue->eyeCamera();
    UpdateLevel(camera);
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    if (!device) device = renderDevice();
    // The first draw builds what the patch needs of the device; the
    // collision mesh comes with it, on this (the main) thread.
    if (!ensureVertexData(device)) return;
    for (DetailLayer& layer : materials_.layers) {
        // Tested at every cull but done once per image, since the format is A8 afterwards.
        if (layer.alphaImage && layer.alphaImage->GetFormat() == basic::L8) layer.alphaImage->SetFormat(basic::A8);
    }
    Skin2* skin = materials_.GetSkin(device);
    queue->push(device, kDrawLayer, this, queue->cullMatrix, queue->getProjection(), this, skin, kDrawKind);
}

void Patch::Render(glrender::IRenderDevice* device) {
    if (!ensureVertexData(device)) return;
    prepare(device);
    glrender::IShader* shader = materials_.GetShader(device, far_);
    if (!shader || shader->GetPassCount() == 0) return;
    device->SetShader(shader);
    int32_t count = 0;
    glrender::IIndexArray* array = GetIndexBuffer(device, &count);
    // The count is in indices while the draw call takes triangles, hence the division by 3; fewer
    // than three indices draw nothing.
    if (!array || count < 3) return;
    device->RenderStreamsIndexed(array, glrender::PRIM_TRIANGLES, count / 3, 0, static_cast<void*>(nullptr));
}

void Patch::setGpuConstants(Pass2* pass) {
    glrender::GPUProgram2* program = pass ? pass->vertexProgram.get() : nullptr;
    if (!program || !terrain_) return;
    const float* m = materials_.patchMatrix.m;
    const float* w = materials_.terrainMatrix.m;
    const float leftTop[4] = {float(x0_) * terrain_->getScaleX(), 0.0f, float(z0_) * terrain_->getScaleZ(), 0.0f};
    program->SetFloatArray("vPosLeftTop", leftTop, 4);
    const size_t layers = materials_.layers.size();
    // The alpha scale is set only when there is a layer beyond the first.
    if (layers > 1) {
        const float alphaScale[2] = {m[0], m[9]};
        program->SetFloatArray("vAlpha_Scale", alphaScale, 2);
    }
    // At most four layers get constants; further ones are left out.
    for (size_t k = 0; k < std::min<size_t>(layers, 4); ++k) {
        // The per-patch matrix times scale (tiling, tiling, 1): the first two
        // columns scale, the translation with them.
        const auto t = float(materials_.layers[k].tile);
        char name[48];
        // With tile 32, scale 2, x0 64 and tiling 8, the scale is 8 / 64 = 0.125 and the offset -2
        // * 8 = -16. World x 128 then gives 0 and x 192 gives 8, so the texture repeats eight
        // times across the tile.
        const float scale[2] = {m[0] * t, m[9] * t};
        std::snprintf(name, sizeof(name), "vDetail%zu_Scale", k);
        program->SetFloatArray(name, scale, 2);
        const float offset[2] = {m[12] * t, m[13] * t};
        std::snprintf(name, sizeof(name), "vDetail%zu_Offset", k);
        program->SetFloatArray(name, offset, 2);
    }
    const float lightMap[4] = {w[0], w[9], w[12], w[13]};
    program->SetFloatArray("vLightmap", lightMap, 4);
}

// Unlike Render it sets no shader and only writes the constants of the pass it is given. A null
// pass, or one without a vertex program, skips the constants but still draws.
void Patch::RenderRaw(glrender::IRenderDevice* device, Pass2* pass) {
    if (!ensureVertexData(device)) return;
    prepare(device);
    setGpuConstants(pass);
    int32_t count = 0;
    glrender::IIndexArray* array = GetIndexBuffer(device, &count);
    if (!array || count < 3) return;
    device->RenderStreamsIndexed(array, glrender::PRIM_TRIANGLES, count / 3, 0, boundStreamMask);
}

}  // namespace vexel::engine::landscape
