/*
 * Surrounds the eye point with orthographic light cameras of growing extent and renders the scene
 * from each into its own texture. update places the cameras, computes their matrices and side
 * planes and culls the scene into their queues; renderMaps later draws those queues, so it depends
 * on an update before it. The maps and materials are made by the first update that finds a device
 * and are kept until clear. All cascades share one light pose and differ only in their
 * half-extent.
 */
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/graph/Node.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin2.h"
#include "engine/scene/view/View.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/ITexture.h"
#include "glrender/texture/TexMapGroup.h"

namespace vexel::engine {

namespace {

float dot(const vec3& a, const vec3& b) { return a.m[0] * b.m[0] + a.m[1] * b.m[1] + a.m[2] * b.m[2]; }

}  // namespace

ShadowManager& ShadowManager::getInstance() {
    static ShadowManager instance;
    return instance;
}

ShadowManager::ShadowManager() {
    for (auto& camera : cameras_) camera = std::make_unique<Camera>();
    computeRatios();
}

// Defined here, where Camera is a complete type, because the owned cameras are deleted with the
// manager.
ShadowManager::~ShadowManager() = default;

int32_t ShadowManager::setSplit(int32_t index, float value) {
    if (index >= 0 && index < kCascades) {
        splits_[index] = value;
        computeRatios();
    }
    return index;
}

float ShadowManager::getSplit(int32_t index) const {
    return index >= 0 && index < kCascades ? splits_[index] : 0.0f;
}

void ShadowManager::computeRatios() {
    // Receivers derive cascades 1 and 2 from cascade 0's matrix with these.
    ratios_[0] = (splits_[1] - splits_[0]) * 0.5f / splits_[0];
    // For a 0..1 coordinate u across cascade 0, (u + ratios_[0]) * ratios_[1] is the coordinate
    // across cascade 1. With splits 10 and 30 the ratios are 1 and 1/3; a point 30 from the centre
    // has u = 2, and (2 + 1) / 3 = 1, the edge of cascade 1. Each split is a divisor, so none may
    // be zero.
    ratios_[1] = splits_[0] / splits_[1];
    ratios_[2] = (splits_[2] - splits_[0]) * 0.5f / splits_[0];
    ratios_[3] = splits_[0] / splits_[2];
}

glrender::ITexture* ShadowManager::getMap(int32_t index) const {
    return index >= 0 && index < kCascades ? maps_[index].get() : nullptr;
}

// Returns a reference and so has no answer for a bad index: the caller must pass one from 0 to
// kCascades - 1.
Camera& ShadowManager::getCamera(int32_t index) { return *cameras_[index]; }

Skin2* ShadowManager::getMaterial(int32_t index) const {
    return materials_.get(index);
}

void ShadowManager::Initialize(glrender::IRenderDevice* device) {
    device_ = device;
    if (device == nullptr) return;
    for (int32_t i = 0; i < kCascades; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%d", kMapName, int(i));
        maps_[i] = device->AllocateTexture(name, nullptr, mapSize, mapSize, 1, kMapFormat, kMapFlags);
        Camera& camera = *cameras_[i];
        camera.setViewport(0, 0, mapSize, mapSize);
        camera.setPassMask(4);
        camera.setItemFlags(4);
        camera.setClearColour(true, vec4(0.0f, 0.0f, 0.0f, 0.0f));
        camera.setClearDepth(true);
    }
    materials_.build("createSkin2_ProjectShadow", "ShadowManager::Initialize", false);
}

void ShadowManager::update(View* view, Camera*) {
    if (!enabled_ || view == nullptr) return;
    glrender::IRenderDevice* device = view->getDevice();
    // Once per device: a device without float render targets makes no
    // maps, and the materials' constructors must not run again each frame.
    if (!device_) Initialize(device);
    // View::cullCamera stores this eye before it runs the frame passes' cull step.
    focus_ = sceneSettings().eye;
    const glrender::LightDesc* light = device ? device->GetLight(1) : nullptr;
    if (light == nullptr || light->type != 3) return;  // the last placement stays
    const vec3 d(light->direction[0], light->direction[1], light->direction[2]);
    // The light camera stands 200 units back along the light. For a light straight down and a
    // focus at height 5 it stands at height 205. The far plane below, splits_[2] + 400, then still
    // reaches 200 + splits_[2] units past the focus.
    const vec3 eye(focus_.m[0] - 200.0f * d.m[0], focus_.m[1] - 200.0f * d.m[1], focus_.m[2] - 200.0f * d.m[2]);
    // Straight down the default up would be parallel to the light.
    const vec3 up = d.m[1] < -0.95f ? vec3(-1.0f, 0.0f, 0.0f) : vec3(0.0f, 1.0f, 0.0f);
    mat44 world;
    world.MakeLookAt(eye.m[0], eye.m[1], eye.m[2], focus_.m[0], focus_.m[1], focus_.m[2], up.m[0], up.m[1],
                     up.m[2]);
    mat44 lightView = world;
    lightView.invertFull44();
    const vec3 right(world.m[0], world.m[1], world.m[2]);
    const vec3 upAxis(world.m[4], world.m[5], world.m[6]);
    const vec3 left(-right.m[0], -right.m[1], -right.m[2]);
    const vec3 down(-upAxis.m[0], -upAxis.m[1], -upAxis.m[2]);
    Node* root = view->getRootNode();
    for (int32_t i = 0; i < kCascades; ++i) {
        const float s = splits_[i];
        Camera& camera = *cameras_[i];
        camera.setMatrix(world);
        camera.setOrtho(-s, s, -s, s, 0.1f, splits_[2] + 400.0f);
        shadowMatrices_[i] = lightView;
        shadowMatrices_[i].postMultiply(camera.getProjectionMatrix());
        // The side planes face outwards: a point outside the box gives a positive value. With s =
        // 10, a point 12 units to the right of the eye gives 2, and one 3 units to the right gives
        // -7.
        planes_[i][0].set(right.m[0], right.m[1], right.m[2], -(dot(right, eye) + s));
        planes_[i][1].set(left.m[0], left.m[1], left.m[2], -(dot(left, eye) + s));
        planes_[i][2].set(down.m[0], down.m[1], down.m[2], -(dot(down, eye) + s));
        planes_[i][3].set(upAxis.m[0], upAxis.m[1], upAxis.m[2], -(dot(upAxis, eye) + s));
        camera.resetQueue();
        camera.cullInto(root, device);
    }
}

void ShadowManager::renderMaps(View* view) {
    if (!enabled_ || view == nullptr) return;
    glrender::IRenderDevice* device = view->getDevice();
    if (device == nullptr) return;
    for (int32_t i = 0; i < kCascades; ++i) {
        // Without its map a cascade would draw into the frame itself.
        if (!maps_[i] || !device->SetRenderTarget(maps_[i].get())) continue;
        currentCascade_ = i;
        cameras_[i]->render(device);
    }
    // Runs even when every cascade was skipped, so the draws that follow go to the frame.
    device->SetRenderTarget(nullptr);
}

Skin2* ShadowManager::getShadowSkin(Skin2* skin) { return materials_.forSkin(skin); }

Skin2* ShadowManager::getShadowSkinForShader(glrender::IShader* shader,
                                             const std::vector<glrender::TexMapGroup*>& groups) {
    return materials_.forShader(shader, groups);
}

// Switches the manager off and forgets the device, so once enabled again the next update builds
// maps and materials from the start.
void ShadowManager::clear() {
    enabled_ = false;
    // The light cameras' queues hold the casters and draws they culled; they
    // go while the device they were made for is still there, and never
    // outlive the scene they belong to.
    for (auto& camera : cameras_) {
        if (RenderQueue* queue = camera ? camera->peekRenderQueue() : nullptr) queue->reset();
    }
    for (auto& map : maps_) {
        if (map && device_) device_->ReleaseTexture(map.get());
        map = nullptr;
    }
    materials_.clear();
    device_ = nullptr;
}

}  // namespace vexel::engine
