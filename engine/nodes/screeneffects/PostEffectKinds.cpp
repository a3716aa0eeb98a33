/*
 * Runs the bloom and the volume light as chains of full-screen quad passes, where a pass draws
 * into a target that a later one samples and the last draws over the frame. Each step applies a
 * technique's pass, then sets the target and textures, then any program arrays, and draws through
 * the owner. Both effects keep their targets with the device that made them, and look at creating
 * targets and material only when the device or the viewport size changes. Textures bound beyond
 * the first are unbound after the final pass.
 */
#include "engine/nodes/screeneffects/PostEffectKinds.h"

#include <cmath>

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/graph/Node.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/material/LightDesc.h"
#include "glrender/texture/ITexture.h"

namespace vexel::engine {

namespace {

// A render-target texture, as the device makes one for these flags.
constexpr uint32_t kTargetFlags = 129;
constexpr int32_t kLuminanceSizes[4] = {64, 16, 4, 1};
// The dark map's quad lies just in front of the far plane, so scene depth
// decides where the sky shows through.
constexpr float kDarkMapDepth = 0.99999f;
constexpr float kQuadDepth = 0.5f;
// All four bytes are full, so this is white whatever the channel order.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// The composites sample one more texture through device layer 2.
constexpr int32_t kExtraLayer = 2;

// Each side adds up to 96 and the centre is 60, 252 in all, so an evenly lit area keeps its
// brightness. The order matches bloomOffsets, with the centre at index 7.
constexpr float kBloomWeights[15] = {1 / 252.0f,  2 / 252.0f,  4 / 252.0f,  8 / 252.0f,  16 / 252.0f,
                                     25 / 252.0f, 40 / 252.0f, 60 / 252.0f, 40 / 252.0f, 25 / 252.0f,
                                     16 / 252.0f, 8 / 252.0f,  4 / 252.0f,  2 / 252.0f,  1 / 252.0f};

// Returns null when the device makes no texture, so callers have to check. The reference taken
// here is the one the effects hand back through ReleaseHeldTexture.
glrender::ITexture* makeTarget(glrender::IRenderDevice* device, int32_t size) {
    glrender::ITexture* texture = device->AllocateTexture(nullptr, nullptr, size, size, 1, 0, kTargetFlags);
    if (texture) texture->retain();
    return texture;
}

// The technique's first pass with its states applied, or null when the
// material lacks either.
Pass2* appliedPass(Skin2* skin, const char* technique) {
    Technique2* tech = skin ? skin->getTech(technique) : nullptr;
    Pass2* pass = tech ? tech->getPass(0) : nullptr;
    if (!pass) return nullptr;
    // These quads come from no queued render item, so a shared empty one is passed to apply.
    static const RenderItem noItem;
    pass->prepare(nullptr, nullptr);
    pass->apply(noItem);
    return pass;
}

// Program parameters go to the pass's pixel program, or to its vertex
// program when it has only that one.
void setProgramArray(Pass2* pass, const char* name, const float* values, uint32_t count) {
    glrender::GPUProgram2* program = pass->pixelProgram ? pass->pixelProgram.get() : pass->vertexProgram.get();
    if (program) program->SetFloatArray(name, values, count);
}

// A null texture also switches the layer off, which is how the effects undo an earlier binding.
// Layer 0 is made active again so that later texture calls do not land on the extra layer.
void bindExtraLayer(glrender::IRenderDevice* device, glrender::ITexture* texture) {
    device->ActivateTextureLayer(kExtraLayer);
    device->EnableTexture(glrender::TEXTURE_2D, texture != nullptr);
    device->BindTexture(texture);
    device->ActivateTextureLayer(0);
}

}  // namespace

int32_t bloomTargetSize(int32_t, int32_t) { return kEffectTargetSize; }

const float* bloomWeights() { return kBloomWeights; }

// For a width of 256 the offsets run from -7/256 (about -0.0273) through 0 at index 7 to 7/256. A
// width of 0 or less gives all zeros, so every tap reads the same spot instead of dividing by
// zero.
void bloomOffsets(int32_t targetWidth, float (&offsets)[15]) {
    const float f = targetWidth > 0 ? 1.0f / float(targetWidth) : 0.0f;
    for (int i = 0; i < 15; ++i) offsets[i] = float(i - 7) * f;
}

// ---- PostEffectBloom ----

PostEffectBloom::~PostEffectBloom() { releaseTargets(); }

// Works through the stored device, so apply has to call it before storing a new one.
void PostEffectBloom::releaseTargets() {
    glrender::ReleaseHeldTexture(device.get(), targetA);
    glrender::ReleaseHeldTexture(device.get(), targetB);
    for (auto& texture : luminance) glrender::ReleaseHeldTexture(device.get(), texture);
}

void PostEffectBloom::apply(glrender::IRenderDevice* d) {
    if (!owner || !d) return;
    if (device.get() != d) {
        // Targets belong to the device that made them.
        releaseTargets();
        device = d;
        // No viewport has a size of -1, so the block below is sure to run for the new device.
        lastWidth = lastHeight = -1;
    }
    const int32_t* viewport = owner->getViewport();
    const int32_t width = viewport[2], height = viewport[3];
    // A target or material that could not be made is tried again only after the next change of
    // size or device; until then the check below ends each apply.
    if (width != lastWidth || height != lastHeight) {
        lastWidth = width;
        lastHeight = height;
        const int32_t size = bloomTargetSize(width, height);
        // Target A stands for both: the two are always replaced as a pair and share one size.
        if (!targetA || int32_t(targetA->GetWidth()) != size) {
            glrender::ReleaseHeldTexture(d, targetA);
            glrender::ReleaseHeldTexture(d, targetB);
            targetA = makeTarget(d, size);
            targetB = makeTarget(d, size);
        }
        for (int i = 0; i < 4; ++i)
            if (!luminance[i]) luminance[i] = makeTarget(d, kLuminanceSizes[i]);
        if (!skin) Skin2::CreateSkin2(skin, kConstructor, 0, nullptr, nullptr);
    }
    if (!targetA || !targetB || !skin) return;
    // The copied frame is sampled through this viewport-sized rectangle, whereas the effect's own
    // targets are bound without one.
    const int32_t frame[4] = {0, 0, width, height};
    glrender::ITexture* scene = owner->getCopyTexture();

    // Exposure pass: the copied frame goes into B.
    Pass2* pass = appliedPass(skin.get(), "bloom_exposure");
    if (!pass) return;
    owner->setTarget(targetB, nullptr, kQuadDepth);
    owner->setQuadTexture(0, scene, frame);
    owner->drawQuad(pass);

    float offsets[15];
    bloomOffsets(int32_t(targetA->GetWidth()), offsets);
    // Horizontal blur from B into A. Two targets are needed because a pass cannot sample the
    // texture it is drawing into.
    pass = appliedPass(skin.get(), "bloom_blur_x");
    if (!pass) return;
    owner->setTarget(targetA, nullptr, kQuadDepth);
    owner->setQuadTexture(0, targetB);
    setProgramArray(pass, "vWeight", kBloomWeights, 15);
    setProgramArray(pass, "vOffset", offsets, 15);
    owner->drawQuad(pass);

    pass = appliedPass(skin.get(), "bloom_blur_y");
    // Checked before the second texture and the extra layer are bound, so leaving here leaves
    // neither behind.
    if (!pass) return;
    // Null targets send the last pass to the frame itself, where the vertical blur of A is
    // combined with the copied scene.
    owner->setTarget(nullptr, nullptr, kQuadDepth);
    owner->setQuadTexture(0, targetA);
    owner->setQuadTexture(1, scene, frame);
    bindExtraLayer(d, luminance[3]);
    setProgramArray(pass, "vWeight", kBloomWeights, 15);
    // The offsets were worked out from the width but serve the vertical blur as well, because the
    // target is square.
    setProgramArray(pass, "vOffset", offsets, 15);
    owner->drawQuad(pass);
    owner->setQuadTexture(1, nullptr);
    bindExtraLayer(d, nullptr);
}

// ---- PostEffectVolumnLight ----

PostEffectVolumnLight::~PostEffectVolumnLight() { releaseTargets(); }

void PostEffectVolumnLight::releaseTargets() {
    glrender::ReleaseHeldTexture(device.get(), targetA);
    glrender::ReleaseHeldTexture(device.get(), targetB);
    glrender::ReleaseHeldTexture(device.get(), targetC);
}

// Gives the light's place in texture coordinates. A light straight ahead lands on (0.5, 0.5) with
// weight 1. The stated distance holds for a direction of length 1, and stopping 10 short of the
// far distance keeps a point straight ahead within the far plane.
bool PostEffectVolumnLight::screenLightPosition(Camera& camera, const float (&direction)[3], math::vec4& out) {
    // A point far along the way towards the light from the eye: the eye
    // plus the light's direction negated, (far - 10) long.
    const float* eye = camera.getMatrix().m + 12;
    const float reach = camera.getFar() - 10.0f;
    const vec3 world(eye[0] - direction[0] * reach, eye[1] - direction[1] * reach, eye[2] - direction[2] * reach);
    const vec3 view = camera.getViewMatrix().transformPoint44(world);
    // The camera looks down -z: a positive z lies behind it.
    if (view.m[2] > 0.0f) return false;
    const math::vec4 clip = camera.getProjectionMatrix().transformVec4(math::vec4(view.m[0], view.m[1], view.m[2], 1));
    if (clip.m[3] == 0.0f) return false;
    const float x = clip.m[0] / clip.m[3], y = clip.m[1] / clip.m[3], z = clip.m[2] / clip.m[3];
    // v is turned over because texture rows count downwards while device y points up: y = 1 gives
    // v = 0.
    const float u = x * 0.5f + 0.5f, v = 0.5f - y * 0.5f;
    const float r = std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f));
    // The weight stays 1 up to a distance of 1 from the screen's centre and then falls as 1/r: u =
    // 2.5 and v = 0.5 give r = 2 and a weight of 0.5.
    out = math::vec4(u, v, z, r > 1.0f ? 1.0f / r : 1.0f);
    return true;
}

void PostEffectVolumnLight::apply(glrender::IRenderDevice* d) {
    if (!owner || !d) return;
    if (device.get() != d) {
        releaseTargets();
        device = d;
        lastWidth = lastHeight = -1;
    }
    glrender::LightDesc* light = d->IsLightValid(1) ? d->GetLight(1) : nullptr;
    RenderQueue* queue = owner->getRenderQueue();
    Camera* camera = queue ? queue->camera : nullptr;
    if (!light || !camera) return;
    math::vec4 lightPosition;
    // Without a valid light, a camera, or a light in front of it, the effect returns before
    // touching the frame.
    if (!screenLightPosition(*camera, light->direction, lightPosition)) return;

    const int32_t* viewport = owner->getViewport();
    const int32_t width = viewport[2], height = viewport[3];
    if (width != lastWidth || height != lastHeight) {
        lastWidth = width;
        lastHeight = height;
        if (!targetA) {
            targetA = makeTarget(d, kEffectTargetSize);
            targetB = makeTarget(d, kEffectTargetSize);
            targetC = makeTarget(d, kEffectTargetSize);
        }
        if (!skin) Skin2::CreateSkin2(skin, kConstructor, 0, nullptr, nullptr);
    }
    if (!targetA || !targetB || !targetC || !skin) return;

    // Dark map: the scene's depth against a white clear, copied into B. A
    // device that cannot copy its target leaves B as it was.
    Pass2* pass = appliedPass(skin.get(), "darkmap");
    if (!pass) return;
    owner->setTarget(nullptr, nullptr, kDarkMapDepth);
    owner->setQuadTexture(0, nullptr);
    // The device's clear colour is shared state, so it is read first and put back right after the
    // white clear.
    float r = 0, g = 0, b = 0, a = 0;
    d->GetClearColor(r, g, b, a);
    d->SetClearColorPacked(kWhite);
    // Only the colour is cleared: the dark map's quad needs the scene's depth to be still there.
    // The picture wiped here is drawn again by the blend pass from the copied frame.
    d->Clear(true, false, false);
    d->SetClearColor(r, g, b, a);
    owner->drawQuad(pass);
    glrender::StretchRectDesc copy;
    copy.destination = targetB;
    copy.filter = 1;
    d->StretchRect(copy);

    // Both passes read the dark map in B and differ only in technique and target, so neither
    // depends on the other's result.
    for (auto [technique, target] : {std::pair{"sun_streaks", targetA}, std::pair{"occlusion", targetC}}) {
        pass = appliedPass(skin.get(), technique);
        if (!pass) return;
        owner->setTarget(target, nullptr, kQuadDepth);
        owner->setQuadTexture(0, targetB);
        // Passes all four values from screenLightPosition: u, v, depth and weight.
        setProgramArray(pass, "vScreenLightPos", lightPosition.m, 4);
        owner->drawQuad(pass);
    }

    pass = appliedPass(skin.get(), "blend");
    if (!pass) return;
    // Back on the frame: the copied scene, the streaks in A and the occlusion in C are combined in
    // one pass.
    owner->setTarget(nullptr, nullptr, kQuadDepth);
    const int32_t frame[4] = {0, 0, width, height};
    owner->setQuadTexture(0, owner->getCopyTexture(), frame);
    owner->setQuadTexture(1, targetA);
    bindExtraLayer(d, targetC);
    owner->drawQuad(pass);
    owner->setQuadTexture(1, nullptr);
    bindExtraLayer(d, nullptr);
}

}  // namespace vexel::engine
