/*
 * Builds a quadtree over a height field's square cell grid and uses it to pick triangles, attach
 * patch records, fill patch vertex buffers and map positions to patches. A node stores just its
 * size and its row-major index among nodes of that size; column, row and vertex range are derived
 * from these and the terrain size. Build must subdivide first, because linking reads the children
 * of neighbouring nodes. Patch work stops at nodes of TerrainPatch::kCells cells, while picking
 * descends to single cells and shares one running distance across the whole search.
 */
#include "engine/landscape/Quadtree.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/landscape/HeightField.h"
#include "engine/landscape/Terrain.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/device/VertexArray.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

namespace {

constexpr float kParallel = 0.00001f;
constexpr float kSlack = 0.00001f;
// Running extremes of the box scan start here; terrain coordinates stay
// well inside.
constexpr float kScanStart = 99999.0f;

vec3 cross(const vec3& a, const vec3& b) {
    return vec3(a.m[1] * b.m[2] - a.m[2] * b.m[1], a.m[2] * b.m[0] - a.m[0] * b.m[2],
                a.m[0] * b.m[1] - a.m[1] * b.m[0]);
}

glrender::IRenderDevice* renderDevice() {
    return dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
}

// Points on a face count as inside. A NaN coordinate also passes, since its comparison is false.
bool inside(const Box& box, const vec3& p) {
    for (int i = 0; i < 3; ++i)
        if (std::fabs(p.m[i] - box.centre.m[i]) > box.halfExtent.m[i]) return false;
    return true;
}

}  // namespace

// Solves origin + t * direction = v0 + u * e1 + v * e2 with cross products; t is written only on a
// hit. Example: v0 (0,0,0), v1 (0,0,1), v2 (1,0,0), origin (0.25,5,0.25) and direction (0,-1,0)
// give det 1, u 0.25, v 0.25 and t 5.
bool IntersectRayTriangle(const vec3& origin, const vec3& direction, const vec3& v0, const vec3& v1, const vec3& v2,
                          float& t) {
    const vec3 e1 = v1.sub3(v0), e2 = v2.sub3(v0);
    const vec3 p = cross(direction, e2);
    const float det = e1.dot3(p);
    // Taking the size of det keeps both faces hittable, and returning here avoids dividing by a
    // value near zero.
    if (std::fabs(det) < kParallel) return false;
    const vec3 s = origin.sub3(v0);
    const float u = s.dot3(p) / det;
    if (u < -kSlack || u > 1.0f + kSlack) return false;
    const vec3 q = cross(s, e1);
    const float v = direction.dot3(q) / det;
    if (v < -kSlack || u + v > 1.0f + kSlack) return false;
    t = e2.dot3(q) / det;
    return true;
}

// ---- QuadtreeBase ----

QuadtreeBase::QuadtreeBase(int32_t size_, int32_t index_) : size(size_), index(index_) {}

// The tree is at most a dozen levels deep, so the recursive release through
// the children's owners is harmless.
QuadtreeBase::~QuadtreeBase() = default;

int32_t QuadtreeBase::perSide(int32_t terrainSize) const { return size > 0 ? terrainSize / size : 0; }

// With 8 nodes per side, index 19 is column 19 % 8 = 3 and row 19 / 8 = 2.
int32_t QuadtreeBase::getColumn(int32_t terrainSize) const {
    const int32_t b = perSide(terrainSize);
    return b > 0 ? index % b : 0;
}

int32_t QuadtreeBase::getRow(int32_t terrainSize) const {
    const int32_t b = perSide(terrainSize);
    return b > 0 ? index / b : 0;
}

void QuadtreeBase::Build(const HeightField& terrain) {
    Subdivide(terrain);
    LinkNeighbours();
    ComputeBounds(terrain);
}

// Every child is made through this virtual call, so a Quadtree root gets Quadtree nodes
// throughout. The static_casts in attach and CreatePatchBuffers depend on that.
std::unique_ptr<QuadtreeBase> QuadtreeBase::CreateChild(int32_t size_, int32_t index_) {
    return std::make_unique<QuadtreeBase>(size_, index_);
}

void QuadtreeBase::Subdivide(const HeightField& terrain) { subdivide(terrain.getSize()); }

// Each child's index counts in a grid twice as wide as its parent's. Example: index 5 with b = 4
// is row 1, column 1, so b2 = 8 and the children are 18, 26, 19 and 27, in the order of the Child
// enum. The size has to halve evenly down to 1, otherwise the children do not cover the parent and
// b2 no longer matches their own perSide.
void QuadtreeBase::subdivide(int32_t terrainSize) {
    if (size < 2) return;
    const int32_t b = perSide(terrainSize);
    if (b <= 0) return;
    const int32_t r = index / b, c = index % b, b2 = 2 * b;
    const int32_t childIndex[4] = {(2 * r) * b2 + 2 * c, (2 * r + 1) * b2 + 2 * c, (2 * r) * b2 + 2 * c + 1,
                                   (2 * r + 1) * b2 + 2 * c + 1};
    for (int i = 0; i < 4; ++i) children[size_t(i)] = CreateChild(size / 2, childIndex[i]);
    for (auto& child : children)
        if (child) child->subdivide(terrainSize);
}

// Works from the root down, as a node's own neighbours must be set before its children can be
// linked. A link across the parent's border goes through the parent's neighbour: the right
// neighbour of the top right child is the top left child of the node to the right. At the
// terrain's edge that neighbour is null, and so is the link.
void QuadtreeBase::LinkNeighbours() {
    if (size <= 1 || !children[0]) return;
    QuadtreeBase* tl = children[kTopLeft].get();
    QuadtreeBase* bl = children[kBottomLeft].get();
    QuadtreeBase* tr = children[kTopRight].get();
    QuadtreeBase* br = children[kBottomRight].get();
    auto child = [](QuadtreeBase* node, Child which) { return node ? node->getChild(which) : nullptr; };
    QuadtreeBase* l = neighbours[kLeft];
    QuadtreeBase* t = neighbours[kTop];
    QuadtreeBase* r = neighbours[kRight];
    QuadtreeBase* b = neighbours[kBottom];
    tl->neighbours = {child(l, kTopRight), child(t, kBottomLeft), tr, bl};
    tr->neighbours = {tl, child(t, kBottomRight), child(r, kTopLeft), br};
    bl->neighbours = {child(l, kBottomRight), tl, br, child(b, kTopLeft)};
    br->neighbours = {bl, tr, child(r, kBottomLeft), child(b, kTopRight)};
    for (auto& c : children) c->LinkNeighbours();
}

// A node of size cells covers size + 1 vertices each way, so adjacent nodes share their border
// vertices. Each node scans its own range instead of merging its children's boxes, which makes the
// result independent of the order of the recursion.
void QuadtreeBase::ComputeBounds(const HeightField& terrain) {
    const int32_t terrainSize = terrain.getSize();
    const int32_t side = terrainSize + 1;
    const std::vector<vec3>& positions = terrain.getPositions();
    const int32_t c0 = getColumn(terrainSize) * size, r0 = getRow(terrainSize) * size;
    vec3 lo(kScanStart, kScanStart, kScanStart), hi(-kScanStart, -kScanStart, -kScanStart);
    // The last vertex, c0 + size, must exist. For 256 cells side is 257, and the last 32-cell node
    // ends at 224 + 32 = 256, which still fits. If the check fails, the untouched extremes give
    // centre 0 and a half extent of -99999, a box that contains no point.
    if (size > 0 && c0 + size < side && r0 + size < side && positions.size() == size_t(side) * size_t(side)) {
        for (int32_t r = r0; r <= r0 + size; ++r) {
            const vec3* row = &positions[size_t(r) * size_t(side)];
            for (int32_t c = c0; c <= c0 + size; ++c) {
                for (int i = 0; i < 3; ++i) {
                    lo.m[i] = std::min(lo.m[i], row[c].m[i]);
                    hi.m[i] = std::max(hi.m[i], row[c].m[i]);
                }
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        box.centre.m[i] = (lo.m[i] + hi.m[i]) * 0.5f;
        box.halfExtent.m[i] = hi.m[i] - box.centre.m[i];
    }
    if (size >= 2)
        for (auto& child : children)
            if (child) child->ComputeBounds(terrain);
}

// On entry distance limits how far a hit may lie, so the caller must start it at the largest
// acceptable value. It is measured in lengths of ray.direction, like t.
QuadtreeBase* QuadtreeBase::Pick(const HeightField& terrain, const math::LineSegment& ray, float& distance) {
    float entry = 0.0f;
    // A segment wholly inside the box crosses none of its faces, which the
    // box test counts as a miss; its triangles may still be hit.
    if (!math::intersectLineBox(box.centre, box.halfExtent, ray, entry) && !(ray.length != 0.0f && inside(box, ray.start)))
        return nullptr;
    QuadtreeBase* result = nullptr;
    if (size > 1) {
        for (auto& child : children) {
            if (!child) continue;
            // A child only answers with a hit nearer than every earlier one.
            if (QuadtreeBase* hit = child->Pick(terrain, ray, distance)) result = hit;
        }
        return result;
    }
    // At size 1 a node's column and row are the cell's own coordinates, and also those of its
    // first corner vertex.
    const int32_t terrainSize = terrain.getSize();
    const int32_t side = terrainSize + 1;
    const int32_t c = getColumn(terrainSize), r = getRow(terrainSize);
    const std::vector<vec3>& p = terrain.getPositions();
    if (c + 1 >= side || r + 1 >= side || p.size() != size_t(side) * size_t(side)) return nullptr;
    auto v = [&](int32_t x, int32_t z) -> const vec3& { return p[size_t(z) * size_t(side) + size_t(x)]; };
    // The cell's diagonal runs from (c, r + 1) to (c + 1, r).
    const vec3* triangles[2][3] = {{&v(c, r), &v(c, r + 1), &v(c + 1, r)},
                                   {&v(c + 1, r), &v(c, r + 1), &v(c + 1, r + 1)}};
    for (const auto& tri : triangles) {
        float t = 0.0f;
        // Hits behind the start are dropped. The strict comparison keeps the first triangle found
        // when two are equally far, as on a shared edge.
        if (IntersectRayTriangle(ray.start, ray.direction, *tri[0], *tri[1], *tri[2], t) && t >= 0.0f &&
            t < distance) {
            distance = t;
            result = this;
        }
    }
    return result;
}

// ---- Quadtree ----

Quadtree::~Quadtree() {
    // bufferDevice_ is only compared, never called through, because that device may already be
    // gone. The buffers are then just forgotten.
    glrender::IRenderDevice* device = (positionBuffer || normalBuffer) ? renderDevice() : nullptr;
    if (device && device == bufferDevice_) {
        if (positionBuffer) device->FreeVertexArray(positionBuffer);
        if (normalBuffer) device->FreeVertexArray(normalBuffer);
    }
    positionBuffer = normalBuffer = nullptr;
}

std::unique_ptr<QuadtreeBase> Quadtree::CreateChild(int32_t size_, int32_t index_) {
    return std::make_unique<Quadtree>(size_, index_);
}

void Quadtree::BuildForTerrain(Terrain& terrain) {
    Build(terrain);
    AttachPatches(terrain);
}

void Quadtree::AttachPatches(Terrain& terrain) { attach(terrain, terrain.getSize()); }

// Nodes above patch size pass the call down and nodes below it are never reached, so their patch
// stays null. If the root is already smaller than a patch, nothing is attached.
void Quadtree::attach(Terrain& terrain, int32_t terrainSize) {
    if (size == TerrainPatch::kCells) {
        // The node's index at this depth is row * patches per side + column, the same numbering
        // GetPatchIndex returns.
        TerrainPatch* record = terrain.GetPatch(index);
        if (!record) return;
        patch = record;
        record->node = this;
        record->BuildLevels(terrain);
        for (const TerrainDetailLayer& layer : terrain.GetDetailLayers(index))
            record->material.addLayer(layer.alphaImage.get(), layer.textureFile.c_str(), layer.tiling, layer.tiling);
        record->material.setLightTexture(terrain.GetLightmapTexture());
        return;
    }
    if (size <= 1) return;
    for (auto& child : children)
        if (auto* node = static_cast<Quadtree*>(child.get())) node->attach(terrain, terrainSize);
}

void Quadtree::CreatePatchBuffers(const HeightField& terrain, glrender::IRenderDevice* device) {
    if (!device) return;
    // Recursion ends at the first node of patch size or less, so a terrain of 16 cells gets its
    // buffers on the root, with 17 * 17 vertices.
    if (size > TerrainPatch::kCells) {
        for (auto& child : children)
            if (auto* node = static_cast<Quadtree*>(child.get())) node->CreatePatchBuffers(terrain, device);
        return;
    }
    createBuffers(terrain, device);
}

void Quadtree::createBuffers(const HeightField& terrain, glrender::IRenderDevice* device) {
    // Once either buffer exists, further calls do nothing, so existing buffers are never replaced
    // or leaked.
    if (positionBuffer || normalBuffer || size <= 0) return;
    const int32_t terrainSize = terrain.getSize();
    const int32_t side = terrainSize + 1, n = size + 1;
    const int32_t c0 = getColumn(terrainSize) * size, r0 = getRow(terrainSize) * size;
    const std::vector<vec3>& positions = terrain.getPositions();
    const std::vector<vec3>& normals = terrain.getNormals();
    const size_t total = size_t(side) * size_t(side);
    if (c0 + size >= side || r0 + size >= side || positions.size() != total || normals.size() != total) return;
    std::vector<vec3> rows(size_t(n) * size_t(n));
    auto fill = [&](const std::vector<vec3>& source, uint32_t format) -> glrender::IVertexArray* {
        // Gathers the patch's rows out of the wider terrain rows. Patch 9 of a 256-cell terrain
        // with 32-cell patches starts at column 32, row 32, so its first source vertex is 32 * 257
        // + 32 = 8256.
        for (int32_t i = 0; i < n; ++i)
            std::copy_n(&source[size_t(r0 + i) * size_t(side) + size_t(c0)], n, &rows[size_t(i) * size_t(n)]);
        glrender::IVertexArray* array = device->AllocVertexArray(format, n * n, glrender::USAGE_STATIC);
        if (array) array->UpdateData(rows.data(), int32_t(rows.size() * sizeof(vec3)));
        return array;
    };
    bufferDevice_ = device;
    positionBuffer = fill(positions, glrender::kStreamPosition);
    normalBuffer = fill(normals, glrender::kStreamNormal);
}

// Call this on the root: the patch count and the bounds come from this node's own size and box.
// With 256 cells, 32 per patch and a box from 0 to 256, x = 100 gives floor(100 * 8 / 256) = 3 and
// z = 70 gives 2, hence patch 3 + 2 * 8 = 19.
int32_t Quadtree::GetPatchIndex(const vec3& position) const {
    const int32_t perSide = size / TerrainPatch::kCells;
    if (perSide <= 0) return -1;
    const float minX = box.centre.m[0] - box.halfExtent.m[0], maxX = box.centre.m[0] + box.halfExtent.m[0];
    const float minZ = box.centre.m[2] - box.halfExtent.m[2], maxZ = box.centre.m[2] + box.halfExtent.m[2];
    // NaN goes to the first patch: clamping it would keep it NaN.
    const float x = std::isnan(position.m[0]) ? minX : std::clamp(position.m[0], minX, maxX);
    const float z = std::isnan(position.m[2]) ? minZ : std::clamp(position.m[2], minZ, maxZ);
    auto cell = [&](float v, float lo, float hi) {
        // A box with no width would divide by zero, so everything falls into cell 0.
        if (!(hi > lo)) return 0;
        const float f = std::floor((v - lo) * float(perSide) / (hi - lo));
        // A position exactly on the far border yields perSide, one past the last cell, and is
        // pulled back to perSide - 1.
        return std::clamp(int32_t(f), 0, perSide - 1);
    };
    return cell(x, minX, maxX) + cell(z, minZ, maxZ) * perSide;
}

}  // namespace vexel::engine
