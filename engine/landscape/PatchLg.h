#pragma once
// One patch of the paged terrain, as render data and as a kernel resource:
// 33 x 33 vertices with normals, up to four detail layers blended by the
// splatting material, a light map, the collision mesh with its surface
// codes, the objects standing on it ("childobjs") and the level-of-detail
// index lists that close the seams towards coarser neighbours.
//
// Threads: open, finish and everything after run on the main thread. The
// read step may run on a loading thread; it decodes only bytes of streams
// the open step already opened (the file tree and the resource cache are
// main-thread data) and keeps its result for the finish step, which alone
// touches the render data, the device, the collision library and the
// kernel's objects.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/landscape/PatchCollision.h"
#include "engine/landscape/PatchData.h"
#include "engine/landscape/PatchIndices.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/skins/SplattingLg.h"
#include "kernel/server/Resource.h"

namespace vexel::kernel {
class FileStream;
}
namespace vexel::glrender {
class IIndexArray;
class IRenderDevice;
class ITexture;
}  // namespace vexel::glrender

namespace vexel::engine::landscape {

class PatchLg;
class PatchTerrain;

// What a cull reads of a patch in every frame, packed. The paged terrain
// keeps one per linked patch in one array and walks that, so that a frame
// touches a patch object only to queue it or to cull the objects standing
// on it. The values hold while `stamp` equals patchCullStamp(): every change
// to a patch's load state, box, levels, level, terrain, material or objects
// moves that count, and a record found behind is taken from its patch again.
struct PatchCullData {
    std::array<float, 6> box{};  // centre x, y, z, half-extents x, y, z
    std::array<float, 6> thresholds{};
    PatchLg* patch = nullptr;  // not owning
    Skin2* skin = nullptr;  // the patch's built material, null until built
    PatchTerrain* terrain = nullptr;
    Group* children = nullptr;  // the patch's objects, null while there are none
    uint32_t stamp = 0;  // 0: never taken
    int8_t top = 0;  // the highest level distance may choose
    int8_t level = 0;
    bool loaded = false;
};

// The count every change to a patch's cull data moves (main thread).
uint32_t patchCullStamp();

// What a cull reads of its queue, the same for every patch of a walk; made
// again after anything that may have changed the queue's cameras (a cull of
// objects, a patch culled in another landscape's frame).
struct PatchCullFrame {
    PatchCullFrame(kernel::l3Object* view, RenderQueue& queue);
    void refresh();

    kernel::l3Object* view;
    RenderQueue& queue;
    glrender::IRenderDevice* device = nullptr;  // the view, when it is a device
    const Plane* planes = nullptr;  // null: nothing lies outside
    bool chooseLevel = false;
    vec3 eye;  // in the terrain's frame, when chooseLevel
    // The last terrain asked for its forced level and its owner node.
    const PatchTerrain* terrain = nullptr;
    int32_t forcedLevel = -1;
    Node* ownerNode = nullptr;
};

// The level of a patch with that box centre and level thresholds for an
// eye in the terrain's frame: the forced level (at most 5) when there is
// one, else the highest of levels 0 to `top` whose threshold the squared
// distance reaches.
int32_t choosePatchLevel(const float* centre, const float* thresholds, int32_t top, int32_t forced,
                         const vec3& eye);

// What a patch asks of the terrain that pages it. The read step uses only
// the values `PatchLg::init` copied, never the terrain itself.
class PatchTerrain {
public:
    virtual ~PatchTerrain() = default;
    // The terrain's folder, ending in '/'; patch folders are below it.
    virtual std::string getPatchRoot() const = 0;
    // World distance between vertex columns (x) and rows (z).
    virtual float getScaleX() const = 0;
    virtual float getScaleZ() const = 0;
    // Levels of detail above full resolution (5: steps 1 to 32).
    virtual int32_t getLevelCount() const = 0;
    // A level every patch draws at, or -1 to choose by distance.
    virtual int32_t getForcedLevel() const = 0;
    // The landscape node that places the terrain, or null.
    virtual Node* getOwnerNode() const = 0;
};

// The objects standing on a patch. They are placed and collide in the
// landscape node's frame, though the group itself is not in the tree.
class PatchLgChildren : public Group {
public:
    // Each moves the patches' cull stamp: a patch's cull record says
    // whether it has objects.
    void addChild(Node* node) override;
    bool removeChild(Node* node) override;
    void removeAllChildren() override;
    // The landscape node's world matrix; `out` unchanged without one.
    void getWorldMatrix(mat44& out, Node* relativeTo) override;
    bool transformsWorld() const override { return true; }
    // The landscape node's collision space, null without one.
    dxSpace* getODESpace() override;

    PatchLg* patch = nullptr;  // not owning
};

class PatchLg : public RenderDatas, public kernel::l3Resource {
public:
    PatchLg();
    ~PatchLg() override;

    static const char* scriptClassName() { return "landscape::PatchLg"; }

    // Coordinates and terrain; the folder "%spatch.%d.%d/" under the
    // terrain's and the resource path folder + "patch.xml". True.
    bool init(int32_t x, int32_t z, PatchTerrain* terrain);
    void setTerrain(PatchTerrain* terrain);
    // index 0 = (x, z - 1), 1 = (x, z + 1), 2 = (x + 1, z), 3 = (x - 1, z).
    void setNeighbour(int32_t index, PatchLg* patch);
    PatchLg* getNeighbour(int32_t index) const { return index >= 0 && index < 4 ? neighbours_[index] : nullptr; }

    // ---- resource steps ----
    bool canLoadInBackground() override { return true; }
    // Opens "patch.xml" and, beside it, "patch.hm" and the alpha images.
    bool open() override;
    bool read() override;
    bool finish() override;
    // Loaded and not failed: a patch whose read failed never counts.
    bool ensureLoaded() override;
    bool isPatchLoaded() const { return getState() == kStateLoaded && !isLoadFailed(); }

    // ---- per frame (main thread) ----
    // Places the collision transform with the landscape node's matrix and
    // moves it into the node's space; then the child objects follow.
    void updateODEGeom();
    // Level of detail, queueing with the material, child culling.
    void cull(kernel::l3Object* view, RenderQueue* queue);
    // The same from a packed record, which is taken from its patch again
    // when it is behind; the patch object is touched only when the record
    // says it must be (not loaded, no material yet, in view).
    static void cull(PatchCullData& data, PatchCullFrame& frame);
    // Fills the record from this patch, stamped with the current count.
    void takeCullData(PatchCullData& data) const;
    void updateChildren(uint32_t milliseconds, float seconds);
    // The level for an eye in terrain-local space (the forced level when
    // the terrain has one); stored as the patch's level.
    int32_t selectLevel(const vec3& eye);
    // The shared device index list for the level and the neighbours'
    // seams; its index count in *count.
    glrender::IIndexArray* indexBuffer(glrender::IRenderDevice* device, int32_t* count);
    // The seam key of the current level and the loaded coarser neighbours.
    uint32_t seamKey() const;
    // Draws with the current pass (GPU constants when it has a program).
    void RenderRaw(glrender::IRenderDevice* device, Pass2* pass) override;
    // The landscape node's world matrix, identity without one.
    mat44 getDrawMatrix() const;
    // Writes "patch.xml" (details, then childobjs); false unless loaded or
    // when the file cannot be written.
    bool savePatchXml();

    // ---- data ----
    const vec3& vertex(int32_t column, int32_t row) const { return positions[size_t(row * kPatchSide + column)]; }
    int32_t getX() const { return x_; }
    int32_t getZ() const { return z_; }
    int32_t getLevel() const { return level_; }
    void setLevel(int32_t level) { storeLevel(level); }
    int32_t getVertexX0() const { return vertexX0_; }
    int32_t getVertexZ0() const { return vertexZ0_; }
    const std::string& getFolder() const { return folder_; }
    const std::array<float, 16>& getThresholds() const { return thresholds_; }
    const std::array<float, 6>& getBox() const { return box_; }
    const std::vector<PatchLayer>& getLayers() const { return layers_; }
    const std::array<float, 16>& getTextureMatrix() const { return textureMatrix_; }
    PatchLgChildren* getChildren() const { return children_.get(); }
    PatchTerrain* getTerrain() const { return terrain_; }
    glrender::ITexture* getLightMap() const { return lightMap_.get(); }
    SplattingLg& getMaterial() { return material_; }
    const PatchCollision& getCollision() const { return collision_; }
    // The collision space the transform was last moved into.
    dxSpace* getSpace() const { return space_; }

private:
    struct Opened;
    static bool loadAlpha(void* self, const std::string& path, OwnedAlpha& image);
    void closeSideStreams();
    void applyRead(PatchReadResult& result);
    void loadLightMap();
    void setGpuConstants(Pass2* pass);
    void storeLevel(int32_t level);
    Node* ownerNode() const { return terrain_ ? terrain_->getOwnerNode() : nullptr; }

    dxSpace* space_ = nullptr;
    PatchCollision collision_;
    std::string folder_;
    std::unique_ptr<PatchReadResult> pending_;  // read step -> finish step
    int32_t level_ = 0;
    int32_t vertexX0_ = 0;
    int32_t vertexZ0_ = 0;
    int32_t x_ = 0;
    int32_t z_ = 0;
    std::array<float, 16> thresholds_{};
    std::array<PatchLg*, 4> neighbours_{};
    utils::AutoRef<PatchLgChildren> children_;
    PatchTerrain* terrain_ = nullptr;
    utils::AutoRef<glrender::ITexture> lightMap_;
    std::vector<PatchLayer> layers_;
    SplattingLg material_;
    std::array<float, 6> box_{};
    std::array<float, 16> textureMatrix_{};
    // Copied from the terrain by init, for the read step.
    float scaleX_ = 1.0f;
    float scaleZ_ = 1.0f;
    int32_t levels_ = 5;
    // Streams beside "patch.xml", opened on the main thread by open().
    kernel::FileStream* heightStream_ = nullptr;
    std::array<kernel::FileStream*, kPatchMaxLayers> alphaStreams_{};
};

// Decodes an alpha image file's bytes (PNG) into one byte per texel: grey
// and alpha images as they are, others by their alpha (without alpha, their
// red). False, with the codec's log line, when the bytes do not decode.
bool decodePatchAlpha(const uint8_t* bytes, size_t size, const std::string& path, OwnedAlpha& out);

// Fills the engine class rows "landscape::PatchLg" and
// "landscape::PatchLgChildren".
void fillPatchEngineClasses();

}  // namespace vexel::engine::landscape
