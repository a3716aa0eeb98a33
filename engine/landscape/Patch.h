#pragma once
// landscape::Patch: one square tile of the loader terrain (`landscape::Terrain`,
// LoaderTerrain.h), as a scene node and as render data. Each frame a visible
// patch picks its level of detail with a screen-space error rule (errors per
// level precomputed from the height field) and draws the shared index list of
// its level and of its coarser neighbours, so the seams stay closed. Vertex
// data, the collision mesh, the material and its skin are built on the first
// draw, on the main thread.
//
// The terrain makes its patches and holds one reference to each; the render
// queue takes references of its own. A patch the terrain has let go of
// (detach) forgets the terrain and deletes itself at its last release, so a
// queue still holding it after the terrain has gone stays safe. Main thread
// only.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/landscape/PatchMaterialSet.h"
#include "engine/landscape/Terrain.h"
#include "engine/scene/graph/Node.h"
#include "engine/scene/models/CollideGeom.h"
#include "engine/scene/render/RenderDatas.h"

namespace vexel::glrender {
class IIndexArray;
class IRenderDevice;
}  // namespace vexel::glrender

namespace vexel::engine {
class Camera;
}

namespace vexel::engine::landscape {

class Terrain;

class Patch : public Node, public RenderDatas {
public:
    static constexpr int32_t kMaxLevels = 16;
    // Neighbour slots: previous row (z - 1), next row (z + 1), next column
    // (x + 1), previous column (x - 1): the seam key's order.
    enum Side : int32_t { kPrevRow = 0, kNextRow = 1, kNextColumn = 2, kPrevColumn = 3 };

    Patch();
    ~Patch() override = default;

    // The terrain lets go: no terrain, no neighbours, no terrain maps; the
    // last release then deletes the patch.
    void detach();
    void release() override;

    // Origin (x0, z0) in vertices, the detail layers and the owning terrain.
    // False without a terrain, for a tile the shared index lists do not
    // cover, or for a mip count whose coarsest step needs more than a tile.
    bool Init(int32_t x0, int32_t z0, int32_t ignored, const std::vector<TerrainDetailDesc>& details, Terrain* terrain);

    // Level errors for scale factor c (viewport height / (2 x pixel error)).
    void ComputeLevelErrors(float c);
    // Chooses the level and the far flag for the camera's world position.
    void UpdateLevel(Camera* camera);
    // The same for an eye position and a viewport height (the camera's).
    void UpdateLevel(const vec3& eye, int32_t viewportHeight);
    // The cached device index list of the level and the coarser
    // neighbours; its index count in *count. Null without a device or when
    // the device refuses the array.
    glrender::IIndexArray* GetIndexBuffer(glrender::IRenderDevice* device, int32_t* count);
    // The seam key the index list is chosen by.
    uint32_t seamMask() const;
    // Copies the tile's vertices from the height field and builds the
    // collision mesh; false without a device or terrain.
    bool BuildVertexData(glrender::IRenderDevice* device);

    // The node's box and the render data's, both by their own signatures.
    using Node::getBound;
    using RenderDatas::getBound;

    // Node slot 15 for a visible patch: level, skin, queue.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    // Render data: the material's shader, or the pass of the queue's skin.
    void Render(glrender::IRenderDevice* device) override;
    void RenderRaw(glrender::IRenderDevice* device, Pass2* pass) override;

    void setNeighbour(Side side, Patch* patch) { neighbours_[size_t(side)] = patch; }
    Patch* getNeighbour(Side side) const { return neighbours_[size_t(side)]; }
    bool isInitialised() const { return initialised_; }
    bool isFar() const { return far_; }
    void setFar(bool far) { far_ = far; }
    int32_t getLevel() const { return level_; }
    void setLevel(int32_t level) { level_ = level; }
    int32_t getOriginX() const { return x0_; }
    int32_t getOriginZ() const { return z0_; }
    int32_t getColumn() const { return column_; }
    int32_t getRow() const { return row_; }
    float getScaleFactor() const { return scaleFactor_; }
    const std::array<float, kMaxLevels>& getLevelErrors() const { return errors_; }
    Terrain* getTerrain() const { return terrain_; }
    PatchMaterialSet& getMaterialSet() { return materials_; }
    // The triangle-mesh geometry (in no space); null until the first draw.
    CollideTriMesh* getCollisionMesh() const { return mesh_.get(); }
    const std::vector<uint16_t>& getCollisionList() const { return collisionList_; }
    // The box the level rule measures to (the node's bound).
    const Box& getPatchBox() const { return box_; }

private:
    int32_t tileSize() const;
    int32_t levelCount() const;
    void setBox(const Box& box);
    void setGpuConstants(Pass2* pass);
    glrender::IRenderDevice* ensureVertexData(glrender::IRenderDevice* device);

    bool initialised_ = false;
    bool far_ = false;
    float scaleFactor_ = 0.0f;
    int32_t x0_ = 0;
    int32_t z0_ = 0;
    int32_t level_ = 0;
    std::array<float, kMaxLevels> errors_{};
    std::array<Patch*, 4> neighbours_{};
    Terrain* terrain_ = nullptr;
    PatchMaterialSet materials_;
    int32_t column_ = 0;
    int32_t row_ = 0;
    std::vector<uint16_t> collisionList_;
    std::unique_ptr<CollideTriMesh> mesh_;
    Box box_;
    bool vertexDataTried_ = false;
    bool detached_ = false;
};

// Index lists the loader patches hold on their devices (all levels).
size_t loaderIndexCacheSize();

}  // namespace vexel::engine::landscape
