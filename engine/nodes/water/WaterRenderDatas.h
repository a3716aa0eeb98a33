#pragma once
// WaterRenderDatas: the drawable surface of a water node and its spindrift
// (foam quads running up the shore). The surface comes from a ".water" file
// (vertex rows with a depth per vertex, cells between rows, shore lines),
// from any other mesh file loaded as a CoreDrawable, or, without a usable
// file, from a flat grid. Every vertex lies in the plane y = 0; the depth
// gives the vertex alpha. The data also builds the surface's collision
// geometry (a triangle mesh, or a box for the grid).
//
// ".water" files come from the download server: every count and index is
// checked before it is used, and a bad file fails its load with a log line
// instead of reading or writing outside the arrays.
//
// Main thread only (the ".water" stream fills on the loader thread; the
// geometry, collision included, is built here).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/skins/Skin2.h"

namespace vexel::kernel {
class FileStream;
}

namespace vexel::engine {

class CollideGeom;
class CoreDrawable;

// One foam quad: where it stands, which way it runs, its size and cycle.
struct SpindriftParticle {
    float baseX, baseZ;
    float sideX, sideZ;
    float forwardX, forwardZ;
    float halfWidth, halfLength;
    float phase, period;
    float frontSpeed, backSpeed;
    float startOffset;
};
static_assert(sizeof(SpindriftParticle) == 52, "a particle is 13 floats");

// The direction a shore point faces, from its own and the previous point's
// flags (1 -z, 4 +z, 2 -x, 8 +x); the diagonals use 0.707.
void spindriftDirection(uint8_t previous, uint8_t current, math::vec2& out);
// One serpentine triangle strip over a rows x cols vertex grid.
int32_t gridStripIndexCount(int32_t rows, int32_t cols);
void buildGridStripIndices(uint16_t* indices, int32_t rows, int32_t cols);

class WaterRenderDatas : public RenderDatas {
public:
    static constexpr int32_t kMaxVertices = 65535;     // 16-bit indices
    static constexpr size_t kMaxParticles = 16384;
    static constexpr int32_t kMinGridSide = 2;
    static constexpr int32_t kMaxGridSide = 256;

    WaterRenderDatas();
    ~WaterRenderDatas() override;

    // The owner's request: a new file or grid size, read at the next
    // prepare.
    void request(const std::string& file, int32_t gridWidth, int32_t gridHeight);
    // True when the geometry is built (or nothing was requested), false
    // while a source is still loading.
    bool prepare();
    // Advances and rebuilds the foam quads.
    void updateSpindrift(float dt);

    // Reads a complete ".water" stream.
    bool loadRenderDatasFromWater(kernel::FileStream* stream);
    // The same from bytes in memory; `name` is for the log lines.
    bool loadFromBytes(const char* name, const uint8_t* data, size_t size);
    bool buildFromDrawable(CoreDrawable* drawable);
    bool buildGrid();
    void releaseCollision();
    void releaseSource();

    const std::string& getFileName() const { return fileName_; }
    int32_t getGridWidth() const { return gridWidth_; }
    int32_t getGridHeight() const { return gridHeight_; }
    bool isReloadRequested() const { return reloadRequested_; }
    bool isBuildPending() const { return buildPending_; }
    // True once some source was built: the geometry stays drawable while
    // a new request loads.
    bool isBuilt() const { return built_; }
    // The surface's collision geometry (in no space), or null.
    CollideGeom* getCollision() const { return collision_.get(); }
    size_t getParticleCount() const { return particles_.size(); }
    std::vector<SpindriftParticle>& getParticles() { return particles_; }
    RenderDatas& getSpindriftData() { return spindrift_; }
    Skin2* getSpindriftSkin() const { return spindriftSkin_.get(); }

    // Runs before the collision geometry is destroyed, so that a holder
    // wrapping it can let go first.
    std::function<void()> beforeCollisionRelease;

private:
    // Empties the surface arrays for a new build.
    void startBuild();
    bool failRead(const char* name, const char* what);
    void buildMeshCollision(const math::vec3* positions, uint32_t vertexCount, const uint16_t* indices,
                            uint32_t indexCount);
    bool readShoreLines(const uint8_t* data, size_t size, size_t& offset, int32_t lineCount, float cell);
    void addParticlesAlong(math::DynamicValue<math::vec4>& curve, float total);

    std::string fileName_;
    int32_t gridWidth_ = 0;
    int32_t gridHeight_ = 0;
    bool reloadRequested_ = false;
    bool buildPending_ = false;
    bool built_ = false;
    utils::AutoRef<CoreDrawable> drawableSource_;
    kernel::FileStream* streamSource_ = nullptr;
    std::unique_ptr<CollideGeom> collision_;
    std::vector<SpindriftParticle> particles_;
    RenderDatas spindrift_;
    utils::AutoRef<Skin2> spindriftSkin_;
};

}  // namespace vexel::engine
