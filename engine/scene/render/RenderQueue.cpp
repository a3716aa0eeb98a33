/*
 * Collects drawables into layers and draws them in a fixed order. push, pushPrepared and submit
 * take a pooled RenderItem and fill it, and queueItem files it by kind: plain (0), grouped by
 * shader and node (2), depth-sorted (3) or blended (4). render sorts layers 0 and 1, hands the
 * items to the installed hooks, and runs post effects between those two layers and the later ones.
 * Items and kept matrices stay in use until reset recycles them, so reset belongs after render.
 * Pools and hooks are shared by the whole process without locks, so the queues must stay on one
 * thread.
 */
#include "engine/scene/render/RenderQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/graph/Node.h"
#include "engine/scene/render/Doodads.h"
#include "engine/scene/render/RenderBatch.h"
#include "engine/scene/view/PostEffect.h"
#include "glrender/device/IRenderDevice.h"

namespace vexel::engine {

namespace {

// Process-wide pools: objects handed out stay owned by the pool and come
// back at the queue's reset.
template <class T>
class Pool {
public:
    // Objects are made in blocks: a frame's items then lie side by side,
    // and filling many of them streams through memory.
    T* take() {
        // An empty pool makes 64 objects, returns the first and stacks the others from 63 down to
        // 1, so the next takes yield 1, 2, 3 and so on in memory order.
        if (free_.empty()) {
            all_.push_back(std::make_unique<T[]>(kBlock));
            T* block = all_.back().get();
            for (size_t i = kBlock; i-- > 1;) free_.push_back(block + i);
            return block;
        }
        T* object = free_.back();
        free_.pop_back();
        return object;
    }
    // The object is not cleared, so whoever takes it next finds the old field values. Giving the
    // same object twice would later hand it to two users at once.
    void give(T* object) { free_.push_back(object); }
    void giveAll(const std::vector<T*>& objects) { free_.insert(free_.end(), objects.begin(), objects.end()); }

private:
    static constexpr size_t kBlock = 64;
    // Blocks are held by pointer, so growing this vector does not move objects already handed out.
    std::vector<std::unique_ptr<T[]>> all_;
    std::vector<T*> free_;
};

// The pools outlive every queue: a queue held by a static object may be
// reset during exit, after function-local statics made later are gone.
Pool<RenderItem>& itemPool() {
    static Pool<RenderItem>* pool = new Pool<RenderItem>;
    return *pool;
}

Pool<ShaderGroup>& groupPool() {
    static Pool<ShaderGroup>* pool = new Pool<ShaderGroup>;
    return *pool;
}

}  // namespace

// An item's pointers count nothing and push and submit set every field of
// an item they take, so recycling only hands the item back: a reset after
// a frame of many items does not read them again.
void recycleItem(RenderItem* item) { itemPool().give(item); }

void clearItems(std::vector<RenderItem*>& items) {
    itemPool().giveAll(items);
    items.clear();
}

// The items must go back to the pool before byNode is cleared, since clearing the map destroys the
// vectors that list them.
void ShaderGroup::clear() {
    for (auto& [node, items] : byNode) itemPool().giveAll(items);
    byNode.clear();
}

// Each group is emptied before it is handed back: queueItem sets only the shader of a group it
// takes and relies on byNode being empty.
void clearShaderGroups(std::map<glrender::IShader*, ShaderGroup*>& groups) {
    for (auto& [shader, group] : groups) {
        group->clear();
        group->shader = nullptr;
        groupPool().give(group);
    }
    groups.clear();
}

// Uses find rather than operator[], so asking for an unknown shader adds no null group to the map.
ShaderGroup* findShaderGroup(std::map<glrender::IShader*, ShaderGroup*>& groups, glrender::IShader* shader) {
    const auto found = groups.find(shader);
    return found == groups.end() ? nullptr : found->second;
}

// One table serves every queue. The code here tests a hook before calling it, so one left null
// just skips its step.
RenderQueueHooks& renderQueueHooks() {
    static RenderQueueHooks hooks;
    return hooks;
}

// NaN keys sort after all numbers and count as equal to each other. With a plain < a NaN would
// break the strict weak ordering that std::sort requires. Keys 2, NaN, 1 come out as 1, 2, NaN.
bool lessByDepth(const RenderItem* a, const RenderItem* b) {
    const bool aNan = std::isnan(a->depthKey), bNan = std::isnan(b->depthKey);
    if (aNan || bNan) return !aNan && bNan;
    return a->depthKey < b->depthKey;
}

// std::sort is not stable, so items with equal keys may change their relative order.
void sortByDepth(std::vector<RenderItem*>& items) { std::sort(items.begin(), items.end(), lessByDepth); }

namespace {

// Bit-equal matrices, compared four lanes at a time: the matrix handed in
// was mostly just written in the same lanes (the node's copy of the walk's
// matrix), and loads of the written width take it straight from the store.
bool sameBits(const mat44& a, const mat44& b) {
    // The comparison is on bits, not values: 0.0 and -0.0 count as different, while identical NaNs
    // match. A false mismatch only costs one more stored matrix.
    typedef int32_t Lanes __attribute__((vector_size(16)));
    Lanes differ = {0, 0, 0, 0};
    for (int i = 0; i < 16; i += 4) {
        Lanes x, y;
        std::memcpy(&x, a.m + i, sizeof(x));
        std::memcpy(&y, b.m + i, sizeof(y));
        differ |= x ^ y;
    }
    return (differ[0] | differ[1] | differ[2] | differ[3]) == 0;
}

}  // namespace

const mat44* FrameMatrices::keep(Kind kind, const mat44& matrix) {
    const mat44* last = last_[kind];
    // Only the last matrix kept of this kind is compared, so a run of items with the same matrix
    // shares one copy, while A, B, A stores three.
    if (last && sameBits(*last, matrix)) return last;
    // used_ counts slots across all blocks: number kBlock + 2 is entry 2 of block 1. A new block
    // is added only when the count reaches the end of the existing ones, and earlier pointers stay
    // valid.
    const size_t block = used_ / kBlock;
    if (block == blocks_.size()) blocks_.push_back(std::make_unique<mat44[]>(kBlock));
    mat44* slot = &blocks_[block][used_ % kBlock];
    ++used_;
    *slot = matrix;
    last_[kind] = slot;
    return slot;
}

// The blocks are kept for reuse, but pointers from keep now refer to slots that will be
// overwritten. last_ must be nulled too, or keep could return a slot that is about to be given to
// another matrix.
void FrameMatrices::clear() {
    used_ = 0;
    last_[kWorld] = last_[kProjection] = nullptr;
}

RenderQueue::RenderQueue() = default;

// The items belong to the process-wide pool, so they have to be handed back before the layers
// holding their pointers are destroyed.
RenderQueue::~RenderQueue() {
    reset();
    if (postEffects_) postEffects_->clear();
}

// Created on first use; render applies post effects only when this queue exists.
PostEffectQueue& RenderQueue::getPostEffectQueue() {
    if (!postEffects_) postEffects_ = std::make_unique<PostEffectQueue>(this);
    return *postEffects_;
}

RenderBatch& RenderQueue::getRenderBatch() {
    if (!batch_) batch_ = std::make_unique<RenderBatch>();
    return *batch_;
}

DoodadsCollector& RenderQueue::getDoodadsCollector() {
    if (!doodads_) doodads_ = std::make_unique<DoodadsCollector>();
    return *doodads_;
}

// Bit 0 of cullFlags selects the alternate pair of cameras. Within either pair the local camera
// wins when set, and the result is null when neither is.
Camera* RenderQueue::cullCamera() const {
    if (cullFlags & 1) return localAlternateCamera ? localAlternateCamera : alternateCamera;
    return localCamera ? localCamera : camera;
}

Camera* RenderQueue::eyeCamera() const { return localCamera ? localCamera : camera; }

float RenderQueue::depthKey() const {
    Camera* c = eyeCamera();
    return c ? depthKeyFor(c->getMatrix()) : 0.0f;
}

// Dot product of the matrix's translation (12, 13, 14) and its third axis (8, 9, 10). A
// translation of (0, 0, 5) with axis (0, 0, 1) gives 5.
float RenderQueue::depthKeyFor(const mat44& eye) {
    const float* m = eye.m;
    return m[12] * m[8] + m[13] * m[9] + m[14] * m[10];
}

const mat44& RenderQueue::getProjection() {
    if (camera) return camera->getProjectionMatrix();
    return mat44::identity44();
}

// Takes over the item: it ends up in one list of the layer or, for an unknown kind, back in the
// pool. The layer must already be in range, as it is used as an index unchecked.
void RenderQueue::queueItem(int32_t layer, int32_t kind, RenderItem* item) {
    RenderLayer& target = layers[layer];
    switch (kind) {
        case 0: target.plainItems.push_back(item); return;
        case 3: target.sortedItems.push_back(item); return;
        case 4: target.blendedItems.push_back(item); return;
        case 2: {
            // operator[] inserts a null group for a new shader, and the reference lets the pooled
            // group be stored without a second lookup. Items without a node share the null key in
            // byNode.
            ShaderGroup*& group = target.groupedItems[item->shader];
            if (!group) {
                group = groupPool().take();
                group->shader = item->shader;
            }
            group->byNode[item->node.get()].push_back(item);
            return;
        }
        default: recycleItem(item); return;
    }
}

// Settles the final layer and kind of a pushed item, and returns false when it must not be queued.
// translucentNode is 0 or 1 when the caller knows the answer, and negative to have the node's
// alpha read here.
bool RenderQueue::placePush(int32_t& layer, int32_t& kind, Node* node, kernel::l3Object* skin2,
                            int32_t translucentNode) {
    bool blended = false;
    if (skin2 && renderQueueHooks().skin2State) {
        const int32_t state = renderQueueHooks().skin2State(skin2, node);
        // A negative state drops the item, zero leaves it opaque and a positive one marks it
        // blended.
        if (state < 0) return false;
        blended = state > 0;
    }
    // Layer 255 stands for plain items of layer 0. It has to be mapped before the range check,
    // which would otherwise reject it.
    if (layer == 255) {
        layer = 0;
        kind = 0;
    }
    if (layer < 0 || layer >= kLayerCount) return false;
    // Kind 1 lets the item's translucency decide: a node alpha of 0.5 gives kind 4 (blended),
    // while alpha 1 with an unblended skin gives kind 3 (sorted).
    if (kind == 1) {
        const bool translucent =
            blended || (translucentNode < 0 ? (node && node->getEffectiveColor().m[3] < 1.0f) : translucentNode != 0);
        kind = translucent ? 4 : 3;
    }
    // Kind 2 is refused because grouping needs a shader, and the push paths set none.
    return kind == 0 || kind == 3 || kind == 4;
}

void RenderQueue::push(glrender::IRenderDevice*, int32_t layer, RenderDatas* data, const mat44& world,
                       const mat44& projectionMatrix, Node* node, kernel::l3Object* skin2, int32_t kind) {
    if (!data) return;
    // -1: the node's alpha is read only where the kind asks for it.
    if (!placePush(layer, kind, node, skin2, -1)) return;
    // The item is taken only after placePush accepts it, so a rejected push has nothing to give
    // back.
    RenderItem* item = itemPool().take();
    item->renderData = data;
    item->skin2.reset(skin2);
    item->depthKey = depthKey();
    item->fogged = false;
    item->node.reset(node);
    item->shader = nullptr;
    item->texMapGroups.clear();
    item->world = matrices.keep(FrameMatrices::kWorld, world);
    // The override is read at push time, so changing it later does not affect items already
    // queued.
    item->projection = matrices.keep(FrameMatrices::kProjection, projectionOverride ? overrideProjection : projectionMatrix);
    item->hasBound = false;
    queueItem(layer, kind, item);
}

// Like push, but with depth, matrices and translucency worked out by the caller. The matrix
// pointers are stored as given, so they must stay valid until the item is drawn, and
// projectionOverride is not consulted.
void RenderQueue::pushPrepared(int32_t layer, RenderDatas* data, const mat44* world, const mat44* projection,
                               float depth, Node* node, kernel::l3Object* skin2, int32_t kind, bool translucentNode) {
    if (!data) return;
    if (!placePush(layer, kind, node, skin2, translucentNode ? 1 : 0)) return;
    RenderItem* item = itemPool().take();
    item->renderData = data;
    item->skin2.reset(skin2);
    item->depthKey = depth;
    item->fogged = false;
    item->node.reset(node);
    item->shader = nullptr;
    item->texMapGroups.clear();
    item->world = world;
    item->projection = projection;
    item->hasBound = false;
    queueItem(layer, kind, item);
}

// The path for items with a shader material. Unlike push it does not map layer 255, which fails
// the range check unless kLayerCount exceeds it.
void RenderQueue::submit(glrender::IRenderDevice* device, int32_t layer, RenderDatas* data, const mat44& world,
                         const mat44& projectionMatrix, Node* node, kernel::l3Object* skin, int32_t kind) {
    if (!data) return;
    if (layer < 0 || layer >= kLayerCount) return;
    kernel::l3Object* material = skinOverride ? overrideSkin.get() : skin;
    glrender::IShader* shader = nullptr;
    bool blended = false;
    // Taken before the material is resolved because the hook fills texMapGroups in place. The list
    // is cleared first, since a recycled item still holds its previous one.
    RenderItem* item = itemPool().take();
    item->texMapGroups.clear();
    if (material && renderQueueHooks().resolveSkin &&
        !renderQueueHooks().resolveSkin(device, material, shader, item->texMapGroups, blended)) {
        shader = nullptr;
        item->texMapGroups.clear();
    }
    // Without a shader and at least one texture map group the item cannot be grouped, so it goes
    // to the sorted list whatever kind was asked for.
    if (!shader || item->texMapGroups.empty()) {
        kind = 3;
    } else if (kind == 1) {
        // Kind 1 becomes blended (4) for a blended material or a node alpha below 1, otherwise
        // shader-grouped (2).
        kind = (blended || (node && node->getEffectiveColor().m[3] < 1.0f)) ? 4 : 2;
    }
    item->renderData = data;
    item->shader = shader;
    item->node.reset(node);
    item->skin2 = nullptr;
    item->depthKey = depthKey();
    item->fogged = false;
    item->world = matrices.keep(FrameMatrices::kWorld, world);
    item->projection = matrices.keep(FrameMatrices::kProjection, projectionOverride ? overrideProjection : projectionMatrix);
    item->hasBound = false;
    queueItem(layer, kind, item);
}

// reset only sets lightCount to 0, so a reused slot still holds an earlier light's values and the
// caller must fill in all the fields it relies on.
glrender::LightDesc& RenderQueue::nextLight() {
    if (lightCount >= static_cast<int32_t>(lights.size())) lights.emplace_back();
    return lights[static_cast<size_t>(lightCount++)];
}

// Puts the lights that reach position into device slots 1 to n, nearest first, with n at most
// kMaxLights.
void RenderQueue::selectLights(glrender::IRenderDevice* device, const vec3& position) {
    if (!device) return;
    lightOrder_.clear();
    lightDistance_.clear();
    for (int32_t i = 0; i < lightCount; ++i) {
        const glrender::LightDesc& light = lights[static_cast<size_t>(i)];
        float d2 = 0.0f;
        // Type 3 lights skip the range test and keep distance 0, so they sort ahead of lights
        // further away.
        if (light.type != 3) {
            const float dx = light.position[0] - position.m[0], dy = light.position[1] - position.m[1],
                        dz = light.position[2] - position.m[2];
            d2 = dx * dx + dy * dy + dz * dz;
            // Both sides are squared, which avoids a square root: with range 10, a light at
            // squared distance 121 is left out.
            if (d2 > light.range * light.range) continue;
        }
        lightOrder_.push_back(i);
        lightDistance_.push_back(d2);
    }
    // Insertion sort keeps equal distances in their order and allocates
    // nothing; the list holds a frame's lights, a handful.
    for (size_t i = 1; i < lightOrder_.size(); ++i) {
        const int32_t index = lightOrder_[i];
        const float d = lightDistance_[i];
        size_t j = i;
        while (j > 0 && lightDistance_[j - 1] > d) {
            lightOrder_[j] = lightOrder_[j - 1];
            lightDistance_[j] = lightDistance_[j - 1];
            --j;
        }
        lightOrder_[j] = index;
        lightDistance_[j] = d;
    }
    const int32_t n = std::min<int32_t>(kMaxLights, static_cast<int32_t>(lightOrder_.size()));
    for (int32_t k = 1; k <= n; ++k) {
        const glrender::LightDesc& record = lights[static_cast<size_t>(lightOrder_[static_cast<size_t>(k - 1)])];
        // A slot that already has a light is overwritten in place; AddLight is used only when the
        // slot has none.
        if (device->GetLight(k)) {
            device->SetLight(k, &record);
        } else {
            device->AddLight(&record);
        }
        device->EnableLight(k);
    }
    // Turns off slots left on by an earlier, longer selection, stopping at the first one already
    // off. Going from five lights to two disables 3, 4 and 5.
    for (int32_t k = n + 1; k <= 7 && device->IsLightEnabled(k); ++k) device->DisableLight(k);
}

// Prepares the queue for the next frame while keeping its memory. Items are recycled before the
// matrices they point to are released; cameras, fog, ambient and override settings are left alone.
void RenderQueue::reset() {
    for (RenderLayer& layer : layers) {
        clearItems(layer.plainItems);
        clearItems(layer.sortedItems);
        clearItems(layer.blendedItems);
        clearShaderGroups(layer.groupedItems);
    }
    if (doodads_) doodads_->clearFrame();
    matrices.clear();
    cullMatrix.setIdentity();
    lightCount = 0;
}

void RenderQueue::applySceneParameters(glrender::IRenderDevice* device) {
    if (!device) return;
    device->SetFogColor(fogColour.m[0], fogColour.m[1], fogColour.m[2], 1.0f, true);
    device->SetFogStart(fogStart, true);
    device->SetFogEnd(fogEnd, true);
    device->SetFogMode(2, true);
    device->SetFogEnable(true, true);
    // Clamps to 0..1 before scaling, so no channel spills into its neighbour. Ambient (1, 0.5, 0)
    // gives bytes 255, 128 and 0, packed as 0xFF0080FF.
    auto byte = [](float v) {
        return static_cast<uint32_t>(std::lround(std::fmin(1.0f, std::fmax(0.0f, v)) * 255.0f));
    };
    // Packed with red in the low byte and alpha 255.
    const uint32_t packed =
        byte(ambient.m[0]) | (byte(ambient.m[1]) << 8) | (byte(ambient.m[2]) << 16) | (255u << 24);
    device->SetAmbientColor(packed, true);
    device->SetWindStrength(windStrength);
    device->SetWindFrequency(windFrequency);
    device->SetWindDirection(windDirection);
}

// The index is clamped to the 22 entries, so shakeOffset may ask for step + 1 at the end of the
// table.
float RenderQueue::shakeTable(int32_t index) {
    static const float table[] = {0.1f,  0.3f,  0.6f, 0.9f, 0.8f, 0.7f, 0.6f,  0.3f,  0.2f, -0.2f, -0.4f,
                                  -0.5f, -0.1f, 0.5f, -0.5f, 0.0f, 0.1f, -0.1f, 0.0f, 0.1f, -0.1f, -0.3f};
    return table[std::clamp(index, 0, 21)];
}

// The offset is the change between two neighbouring entries, read as a percentage of amount when
// that is above 1. Step 0 with amount 50 gives 0.2 * 0.5 = 0.1, so (-0.1, 0.1, 0); from step 21 on
// it is zero.
vec3 RenderQueue::shakeOffset(int32_t step, int32_t amount) {
    float d = shakeTable(step + 1) - shakeTable(step);
    if (amount > 1) d *= static_cast<float>(amount) * 0.01f;
    return vec3(-d, d, 0.0f);
}

// Opaque work comes first (shader groups, then sorted, then plain items) and blended items last,
// so that they mix with what is already drawn.
void RenderQueue::drawLayer(glrender::IRenderDevice* device, RenderLayer& layer) {
    const RenderQueueHooks& hooks = renderQueueHooks();
    if (hooks.drawShaderGroup)
        for (auto& [shader, group] : layer.groupedItems) hooks.drawShaderGroup(device, group, itemFlags, this);
    // drawItem gates all the single items: without it drawItemList is not called either.
    if (!hooks.drawItem) return;
    if (hooks.drawItemList) {
        hooks.drawItemList(device, layer.sortedItems.data(), layer.sortedItems.size(), itemFlags, this);
        hooks.drawItemList(device, layer.plainItems.data(), layer.plainItems.size(), itemFlags, this);
    } else {
        for (RenderItem* item : layer.sortedItems) hooks.drawItem(device, item, itemFlags, this);
        for (RenderItem* item : layer.plainItems) hooks.drawItem(device, item, itemFlags, this);
    }
    // The list is sorted by ascending key, so walking it backwards draws the largest key first, as
    // blending needs.
    for (auto it = layer.blendedItems.rbegin(); it != layer.blendedItems.rend(); ++it)
        hooks.drawItem(device, *it, itemFlags, this);
}

// Draws what is queued without removing it; the items stay until reset. Matrices are pushed in the
// order override, overhead, shake and must be popped in the reverse order.
void RenderQueue::render(glrender::IRenderDevice* device) {
    if (!device) return;
    const RenderQueueHooks& hooks = renderQueueHooks();
    if (cameraOverride) {
        device->PushMatrix(0);
        device->SetTransform(0, &overrideCamera);
    }
    // Replaces the view with one from height 400 above the current camera's x and z, looking
    // straight down. The up vector is the camera's negated third axis with y dropped, which keeps
    // its heading. GetTransform runs after the override is set, so that camera is the one
    // followed.
    if (overheadView) {
        device->PushMatrix(0);
        mat44 m;
        device->GetTransform(0, m);
        mat44 look;
        look.MakeLookAt(m.m[12], 400.0f, m.m[14], m.m[12], 0.0f, m.m[14], -m.m[8], 0.0f, -m.m[10]);
        device->SetTransform(0, &look);
    }
    // The device's user pointer carries a plain integer here, the shake strength, and is not
    // dereferenced. Null means no shake.
    const int32_t amount = static_cast<int32_t>(reinterpret_cast<intptr_t>(device->GetUserPointer()));
    const bool shaking = amount != 0;
    if (shaking) {
        device->PushMatrix(0);
        const vec3 offset = shakeOffset(shakeStep, amount);
        mat44 translation;
        translation.MakeTranslation(offset.m[0], offset.m[1], offset.m[2]);
        // Camera x translation in the row-vector writing: the offset
        // applies after the camera matrix.
        device->PostMultiply(0, translation);
        // The step moves on only in frames that shake, and wraps to 0 after kShakeSteps.
        shakeStep = shakeStep >= kShakeSteps ? 0 : shakeStep + 1;
    }
    device->SetNormalizeNormals(true, true);
    // Only these two layers are depth-sorted, and only they are drawn under the overhead view and
    // the shake.
    for (int32_t index = 0; index < 2; ++index) {
        sortByDepth(layers[index].sortedItems);
        sortByDepth(layers[index].blendedItems);
        drawLayer(device, layers[index]);
        if (hooks.drawDoodads) hooks.drawDoodads(device, this, 1, index);
    }
    if (shaking) {
        device->PopMatrix(0);
        // Clearing the strength limits the shake to this one frame; it has to be set again for the
        // next.
        device->SetUserPointer(nullptr);
    }
    if (overheadView) device->PopMatrix(0);
    // Runs after the shake and overhead matrices are popped, so post effects see the ordinary or
    // override camera.
    if (postEffects_) postEffects_->apply(device);
    if (hooks.drawPostEffects) hooks.drawPostEffects(device, this);
    if (hooks.drawDoodads) {
        hooks.drawDoodads(device, this, 3, 0);
        hooks.drawDoodads(device, this, 3, 1);
    }
    // Later layers are drawn over the post effects and are not sorted, so their blended items come
    // out in reverse order of queueing. The override camera still applies and is popped last.
    for (int32_t index = 2; index < kLayerCount; ++index) drawLayer(device, layers[index]);
    if (cameraOverride) device->PopMatrix(0);
}

}  // namespace vexel::engine
