#pragma once
// The post effects with passes of their own, run by a camera's post-effect
// queue over the copied frame: the bloom (an exposure pass into a 256 x 256
// target, then a separable 15-tap blur composited over the frame) and the
// volume light (sun streaks from the device's first light). Their
// materials come from the game's Lua constructors; a missing technique or
// pass ends the effect's work for that frame without a message. Targets are
// made at 256 x 256 on the first apply and kept, whatever the viewport.
// Main thread only, inside the camera's render.
#include <cstdint>

#include "engine/scene/view/PostEffect.h"

namespace vexel::engine {

class Camera;

// The side of the square bloom and volume-light targets.
constexpr int32_t kEffectTargetSize = 256;

// The size the bloom targets take for a viewport: a quarter of it rounded
// up to a power of two would be the natural choice, but the targets are
// kept at 256 x 256 whatever the viewport, so that a resize never remakes
// them.
int32_t bloomTargetSize(int32_t width, int32_t height);

// The 15 blur weights (they sum to 1) and, for a target width, the 15
// texel offsets -7/width ... 7/width.
const float* bloomWeights();
void bloomOffsets(int32_t targetWidth, float (&offsets)[15]);

class PostEffectBloom : public PostEffect {
public:
    static constexpr const char* kConstructor = "createSkin2_PostEffectBloom()";

    PostEffectBloom() = default;
    ~PostEffectBloom() override;

    void apply(glrender::IRenderDevice* device) override;
    int32_t order() const override { return 10; }

    glrender::ITexture* getTargetA() const { return targetA; }
    glrender::ITexture* getTargetB() const { return targetB; }
    glrender::ITexture* getLuminance(int32_t i) const { return luminance[i]; }
    Skin2* getSkin() const { return skin.get(); }

private:
    void releaseTargets();

    utils::AutoRef<glrender::IRenderDevice> device;
    int32_t lastWidth = -1;
    int32_t lastHeight = -1;
    glrender::ITexture* targetA = nullptr;  // handed back to `device`
    glrender::ITexture* targetB = nullptr;
    // 64 x 64, 16 x 16, 4 x 4 and 1 x 1; only the last is ever bound.
    glrender::ITexture* luminance[4] = {};
    utils::AutoRef<Skin2> skin;
};

class PostEffectVolumnLight : public PostEffect {
public:
    static constexpr const char* kConstructor = "createSkin2_PostEffectVolumnLight()";

    PostEffectVolumnLight() = default;
    ~PostEffectVolumnLight() override;

    void apply(glrender::IRenderDevice* device) override;
    int32_t order() const override { return 11; }

    // The light's screen position (u, v, depth, weight) for the camera and
    // light direction; false when the light lies behind the camera.
    static bool screenLightPosition(Camera& camera, const float (&direction)[3], math::vec4& out);

    glrender::ITexture* getTargetA() const { return targetA; }
    glrender::ITexture* getTargetB() const { return targetB; }
    glrender::ITexture* getTargetC() const { return targetC; }

private:
    void releaseTargets();

    utils::AutoRef<glrender::IRenderDevice> device;
    int32_t lastWidth = -1;
    int32_t lastHeight = -1;
    glrender::ITexture* targetA = nullptr;  // streaks
    glrender::ITexture* targetB = nullptr;  // dark map
    glrender::ITexture* targetC = nullptr;  // occlusion
    utils::AutoRef<Skin2> skin;
};

}  // namespace vexel::engine
