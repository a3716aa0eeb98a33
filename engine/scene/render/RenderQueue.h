#pragma once
// RenderQueue: a camera's list of draws for one frame, filled by the nodes'
// cull steps and drawn when the camera renders. Five layers of four buckets
// (plain, grouped by shader, sorted by depth, blended), the frame's lights
// and scene parameters (fog, ambient, wind), and the state the cull walk
// carries (current world matrix, cameras in local space, own planes, mask).
//
// Items, shader groups and their entries come from process-wide pools and
// go back at every reset, so a warm frame allocates nothing. Main thread
// only; the pools are not locked.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/scene/graph/SceneTypes.h"
#include "glrender/material/LightDesc.h"

namespace vexel::glrender {
class IRenderDevice;
class IShader;
class TexMapGroup;
}  // namespace vexel::glrender

namespace vexel::engine {

class Camera;
class DoodadsCollector;
class PostEffectQueue;
class RenderBatch;
class RenderDatas;
class RenderQueue;

// Queued items hold their node and material plainly: whatever culls into a
// queue keeps those objects alive until the frame is drawn or the queue is
// reset, and a count per item (a virtual call and an atomic step on each
// side) was a fifth of the cull walk. Reset only forgets the pointers.
struct UncountedPolicy {
    static void retain(kernel::l3Object*) {}
    static void release(kernel::l3Object*) {}
};

// One queued draw.
struct RenderItem {
    // Draws the item with its material: a Skin2's passes, an old-style
    // shader with its texture-map groups, or the default one-stage pass.
    // Flag 4 marks a shadow-map pass, drawn with the shadow materials.
    void draw(glrender::IRenderDevice* device, int32_t flags, RenderQueue* queue);

    // The matrices live in the queue's frame store (see FrameMatrices) and
    // hold until its reset; an item made by hand points wherever it likes.
    // Copied into every item, the two matrices were most of a queued item's
    // size, and a frame of many items streamed them all through memory.
    const mat44* world = &mat44::identity44();
    const mat44* projection = &mat44::identity44();
    float depthKey = 0.0f;
    bool fogged = false;
    utils::AutoRef<kernel::l3Object, UncountedPolicy> skin2;
    glrender::IShader* shader = nullptr;
    std::vector<glrender::TexMapGroup*> texMapGroups;
    RenderDatas* renderData = nullptr;
    utils::AutoRef<Node, UncountedPolicy> node;
    // The box the data's vertices lie in, in the data's own space (before
    // the world matrix), when the node that queued the item gave it (see
    // setBound). A batch may draw such an item before items queued ahead of
    // it whose screen rectangles it does not overlap: the pixels stay those
    // of the queued order. Without it nothing moves past the item.
    bool hasBound = false;
    vec3 boundCentre;
    vec3 boundHalfExtent;

    void setBound(const vec3& centre, const vec3& halfExtent) {
        hasBound = true;
        boundCentre = centre;
        boundHalfExtent = halfExtent;
    }
};

// The items of one shader in a grouped bucket, by node.
struct ShaderGroup {
    // Sets the shader once; binds each node entry's texture-map groups with
    // its first item, and again only for an item whose groups differ.
    void draw(glrender::IRenderDevice* device, glrender::IShader* shader, int32_t flags, RenderQueue* queue);
    // Recycles every item and empties the map.
    void clear();

    glrender::IShader* shader = nullptr;
    std::map<Node*, std::vector<RenderItem*>> byNode;
};

struct RenderLayer {
    std::vector<RenderItem*> plainItems;
    std::map<glrender::IShader*, ShaderGroup*> groupedItems;
    std::vector<RenderItem*> sortedItems;
    std::vector<RenderItem*> blendedItems;
};

// Where later libraries plug the drawing in: item drawing, the doodad
// collector's passes and the post-effect queue. Unset entries draw nothing.
struct RenderQueueHooks {
    void (*drawItem)(glrender::IRenderDevice* device, RenderItem* item, int32_t itemFlags, RenderQueue* queue) = nullptr;
    void (*drawShaderGroup)(glrender::IRenderDevice* device, ShaderGroup* group, int32_t itemFlags,
                            RenderQueue* queue) = nullptr;
    void (*drawDoodads)(glrender::IRenderDevice* device, RenderQueue* queue, int32_t pass, int32_t part) = nullptr;
    void (*drawPostEffects)(glrender::IRenderDevice* device, RenderQueue* queue) = nullptr;
    // Materials: a Skin2's state for push (-1 not ready, 0 ready, 1 ready
    // with blending in its first pass); a Skin's shader and groups for
    // submit (false: not ready, counts as none).
    int32_t (*skin2State)(kernel::l3Object* skin2, Node* node) = nullptr;
    bool (*resolveSkin)(glrender::IRenderDevice* device, kernel::l3Object* skin, glrender::IShader*& shader,
                        std::vector<glrender::TexMapGroup*>& groups, bool& blended) = nullptr;
    // A bucket's items, those that share a material drawn as one where the
    // pixels stay those of the items in their order; without it each goes
    // through drawItem in order.
    void (*drawItemList)(glrender::IRenderDevice* device, RenderItem* const* items, size_t count, int32_t itemFlags,
                         RenderQueue* queue) = nullptr;
};
RenderQueueHooks& renderQueueHooks();

// The item depth order both sorted buckets use: ascending keys, NaN last.
bool lessByDepth(const RenderItem* a, const RenderItem* b);
void sortByDepth(std::vector<RenderItem*>& items);

// The bucket loops of the queue's render.
void drawItems(std::vector<RenderItem*>& items, glrender::IRenderDevice* device, int32_t flags, RenderQueue* queue);
void drawItemsReversed(std::vector<RenderItem*>& items, glrender::IRenderDevice* device, int32_t flags,
                       RenderQueue* queue);
void drawShaderGroups(std::map<glrender::IShader*, ShaderGroup*>& groups, glrender::IRenderDevice* device,
                      int32_t flags, RenderQueue* queue);
ShaderGroup* findShaderGroup(std::map<glrender::IShader*, ShaderGroup*>& groups, glrender::IShader* shader);

// Recycling at the queue's reset: the items' references are dropped and
// items and groups go back to their pools.
void recycleItem(RenderItem* item);
void clearItems(std::vector<RenderItem*>& items);
void clearShaderGroups(std::map<glrender::IShader*, ShaderGroup*>& groups);

// Fills the queue's item, shader-group and doodad drawing hooks with the
// drawing above.
void registerRenderSubmission();

// The matrices of one frame's items, in blocks that never move, so a
// pointer into them holds until clear(). Items queued one after another
// mostly carry the same matrices (the children of one transform, one camera's
// projection): a matrix equal to the last one kept of its kind is kept once.
class FrameMatrices {
public:
    enum Kind { kWorld = 0, kProjection = 1 };

    const mat44* keep(Kind kind, const mat44& matrix);
    // Forgets every matrix; the blocks stay for the next frame.
    void clear();
    // Matrices held now (the same matrix in a row counts once).
    size_t size() const { return used_; }

private:
    static constexpr size_t kBlock = 256;
    std::vector<std::unique_ptr<mat44[]>> blocks_;
    size_t used_ = 0;
    const mat44* last_[2] = {nullptr, nullptr};
};

class RenderQueue {
public:
    static constexpr int32_t kLayerCount = 5;
    static constexpr int32_t kMaxLights = 8;
    // The camera-shake table; steps 0..18 read entries s and s + 1, steps
    // 19 and 20 the last two entries of the longer table whose first 20
    // values these are.
    static constexpr int32_t kShakeSteps = 20;

    RenderQueue();
    ~RenderQueue();
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    void push(glrender::IRenderDevice* device, int32_t layer, RenderDatas* data, const mat44& world,
              const mat44& projection, Node* node, kernel::l3Object* skin2, int32_t kind);
    // push for a draw whose matrices are already kept in `matrices` and
    // whose depth key is known, as a group queueing many leaves under one
    // matrix makes them once; `translucentNode` stands for the node's
    // effective alpha being below one.
    void pushPrepared(int32_t layer, RenderDatas* data, const mat44* world, const mat44* projection, float depth,
                      Node* node, kernel::l3Object* skin2, int32_t kind, bool translucentNode);
    void submit(glrender::IRenderDevice* device, int32_t layer, RenderDatas* data, const mat44& world,
                const mat44& projection, Node* node, kernel::l3Object* skin, int32_t kind);
    const mat44& getProjection();
    glrender::LightDesc& nextLight();
    void selectLights(glrender::IRenderDevice* device, const vec3& position);
    void reset();
    void applySceneParameters(glrender::IRenderDevice* device);
    void render(glrender::IRenderDevice* device);

    // The depth key of an item queued now: one value per camera in effect.
    float depthKey() const;
    // The same for an eye camera with the matrix `eye`.
    static float depthKeyFor(const mat44& eye);
    // The camera whose view the cull tests use (bit 0 of cullFlags picks
    // the alternate one; a local camera goes before its world camera).
    Camera* cullCamera() const;
    // The camera whose eye the distance test and the depth key use.
    Camera* eyeCamera() const;
    // Offset of a shake step at the amount (for tests and the device).
    static vec3 shakeOffset(int32_t step, int32_t amount);
    // The queue's doodad collector, made on first use; reset empties its
    // managers.
    DoodadsCollector& getDoodadsCollector();
    DoodadsCollector* findDoodadsCollector() const { return doodads_.get(); }
    // The camera's post effects, made on first use; applied after layers 0
    // and 1 and cleared when the queue goes.
    PostEffectQueue& getPostEffectQueue();
    PostEffectQueue* findPostEffectQueue() const { return postEffects_.get(); }
    // The queue's batch of like items (its streams kept from frame to
    // frame), made on first use.
    RenderBatch& getRenderBatch();
    RenderBatch* findRenderBatch() const { return batch_.get(); }

    RenderLayer layers[kLayerCount];
    bool overheadView = false;
    bool projectionOverride = false;
    bool cameraOverride = false;
    bool skinOverride = false;
    int32_t itemFlags = 0;
    mat44 overrideProjection;
    mat44 overrideCamera;
    kernel::ObjectRef overrideSkin;
    int32_t shakeStep = 0;
    RenderQueue* owner = this;
    mat44 cullMatrix;
    Camera* camera = nullptr;
    Camera* localCamera = nullptr;
    Camera* alternateCamera = nullptr;
    Camera* localAlternateCamera = nullptr;
    Plane planes[6];
    int32_t cullMask = 0;
    int32_t cullFlags = 0;
    std::vector<glrender::LightDesc> lights;
    int32_t lightCount = 0;
    vec3 ambient{1.0f, 1.0f, 1.0f};
    float fogStart = 200.0f;
    float fogEnd = 400.0f;
    vec3 fogColour{1.0f, 1.0f, 1.0f};
    vec3 windDirection{1.0f, 0.0f, 0.0f};
    float windStrength = 0.5f;
    float windFrequency = 1.0f;
    bool underwater = false;
    FrameMatrices matrices;

private:
    void queueItem(int32_t layer, int32_t kind, RenderItem* item);
    // The layer and bucket kind a pushed draw goes to, or false for none
    // (its material not ready, the layer or kind out of range).
    bool placePush(int32_t& layer, int32_t& kind, Node* node, kernel::l3Object* skin2, int32_t translucentNode);
    void drawLayer(glrender::IRenderDevice* device, RenderLayer& layer);
    static float shakeTable(int32_t index);

    std::unique_ptr<DoodadsCollector> doodads_;
    std::unique_ptr<PostEffectQueue> postEffects_;
    std::unique_ptr<RenderBatch> batch_;
    std::vector<int32_t> lightOrder_;
    std::vector<float> lightDistance_;
};

}  // namespace vexel::engine
