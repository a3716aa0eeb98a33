#pragma once
// The small terrain's patch quadtree: a complete quadtree of square cell
// ranges from the whole terrain down to single cells. Every node knows its
// box (from the vertices it covers) and its four neighbours of the same
// depth. The nodes of 32 cells are the patch nodes: they carry the patch's
// level-0 record and its position and normal vertex buffers, which every
// level of detail draws through the terrain's shared index lists.
//
// The tree answers ray picks against the exact terrain triangles (only
// single-cell leaves test triangles; a node is entered only when the ray
// meets its box) and maps a position in the terrain's space to a patch.
//
// Main thread only. Built once per terrain and deleted with it.
#include <array>
#include <cstdint>
#include <memory>

#include "engine/scene/graph/SceneTypes.h"
#include "kernel/math/LineBox.h"

namespace vexel::glrender {
class IRenderDevice;
class IVertexArray;
}  // namespace vexel::glrender

namespace vexel::engine {

class HeightField;
class Terrain;
class TerrainPatch;

// Double-sided ray/triangle test with the terrain's tolerances: a
// determinant below 0.00001 in size is parallel; barycentric u and v may
// stray 0.00001 past the triangle. t is in units of the direction's length
// and may be negative (behind the origin); the caller decides.
bool IntersectRayTriangle(const vec3& origin, const vec3& direction, const vec3& v0, const vec3& v1, const vec3& v2,
                          float& t);

class QuadtreeBase {
public:
    // Children in member order: (2c, 2r), (2c, 2r + 1), (2c + 1, 2r),
    // (2c + 1, 2r + 1), "top" being the smaller z.
    enum Child : int32_t { kTopLeft = 0, kBottomLeft = 1, kTopRight = 2, kBottomRight = 3 };
    // Neighbours: x - 1, z - 1, x + 1, z + 1.
    enum Side : int32_t { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };

    QuadtreeBase(int32_t size, int32_t index);
    virtual ~QuadtreeBase();
    QuadtreeBase(const QuadtreeBase&) = delete;
    QuadtreeBase& operator=(const QuadtreeBase&) = delete;

    // Subdivide, link neighbours, compute boxes.
    virtual void Build(const HeightField& terrain);
    // The leaf whose triangle the ray hits nearest, when nearer than
    // distance (the running minimum shared by the whole search, updated in
    // place); null otherwise.
    virtual QuadtreeBase* Pick(const HeightField& terrain, const math::LineSegment& ray, float& distance);
    virtual std::unique_ptr<QuadtreeBase> CreateChild(int32_t size, int32_t index);
    virtual void Subdivide(const HeightField& terrain);
    virtual void ComputeBounds(const HeightField& terrain);
    virtual void LinkNeighbours();

    // Column and row among the nodes of this node's depth.
    int32_t getColumn(int32_t terrainSize) const;
    int32_t getRow(int32_t terrainSize) const;
    QuadtreeBase* getChild(int32_t i) const { return children[size_t(i)].get(); }

    int32_t size = 0;
    int32_t index = 0;
    Box box;
    std::array<std::unique_ptr<QuadtreeBase>, 4> children;
    std::array<QuadtreeBase*, 4> neighbours{};  // not owning

private:
    void subdivide(int32_t terrainSize);
    // The number of nodes per side at this depth; 0 for a size that does
    // not divide the terrain.
    int32_t perSide(int32_t terrainSize) const;
};

class Quadtree : public QuadtreeBase {
public:
    Quadtree(int32_t size, int32_t index) : QuadtreeBase(size, index) {}
    // Frees the vertex buffers while the device they were made on is still
    // "$RenderDevice"; the base then deletes the children.
    ~Quadtree() override;

    std::unique_ptr<QuadtreeBase> CreateChild(int32_t size, int32_t index) override;

    // Build, then AttachPatches.
    void BuildForTerrain(Terrain& terrain);
    // Links the patch nodes (32 cells) with the terrain's patch records,
    // builds their level chains and hands the detail layers and the light
    // map to their materials.
    void AttachPatches(Terrain& terrain);
    // Position and normal buffers of (size + 1)^2 vertices on the nodes of
    // 32 cells or fewer, filled row by row: vertex (x, z) of a patch is
    // entry z * 33 + x.
    void CreatePatchBuffers(const HeightField& terrain, glrender::IRenderDevice* device);
    // The patch under the position (x and z clamped into the root's box):
    // outside positions go to the nearest border patch. -1 when the terrain
    // has no patches.
    int32_t GetPatchIndex(const vec3& position) const;

    TerrainPatch* patch = nullptr;  // patch nodes only; not owning
    glrender::IVertexArray* positionBuffer = nullptr;
    glrender::IVertexArray* normalBuffer = nullptr;

private:
    void attach(Terrain& terrain, int32_t terrainSize);
    void createBuffers(const HeightField& terrain, glrender::IRenderDevice* device);

    glrender::IRenderDevice* bufferDevice_ = nullptr;  // what the buffers belong to
};

}  // namespace vexel::engine
