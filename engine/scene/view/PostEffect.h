#pragma once
// Screen-space post effects of one camera. After the render queue has drawn
// its scene layers (0 and 1) the post-effect queue copies the frame into a
// texture and lets each queued effect draw a full-screen quad that reads it;
// the layers drawn afterwards (screen text, GUI) stay untouched. Effects are
// kernel objects created by class name, at most one per class name, run in
// ascending order number; effects of equal order keep the order they were
// added in. Main thread only.
#include <cstdint>
#include <vector>

#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/skins/Skin2.h"
#include "kernel/objects/Object.h"
#include "kernel/objects/ValueTypes.h"

namespace vexel::glrender {
class IRenderDevice;
class ITexture;
}  // namespace vexel::glrender

namespace vexel::engine {

using kernel::mat44;
class PostEffectQueue;
class RenderQueue;

class PostEffect : public kernel::l3Object {
public:
    virtual void apply(glrender::IRenderDevice* device) = 0;
    virtual int32_t order() const { return 0; }

    PostEffectQueue* owner = nullptr;  // set by the queue that holds the effect
};

// The image filters: one technique of a shared Lua-built material each,
// drawn over the copied frame with the technique's first pass.
class PostEffectCommon : public PostEffect {
public:
    static constexpr const char* kConstructor = "createSkin2_PostEffectCommon()";

    void apply(glrender::IRenderDevice* device) override;
    virtual const char* techniqueName() const = 0;

    utils::AutoRef<Skin2> skin;  // built on the first apply
};

class PostEffectGray final : public PostEffectCommon {
public:
    const char* techniqueName() const override { return "gray"; }
};
class PostEffectEmboss final : public PostEffectCommon {
public:
    const char* techniqueName() const override { return "emboss"; }
};
class PostEffectMosaic final : public PostEffectCommon {
public:
    const char* techniqueName() const override { return "mosaic"; }
};
class PostEffectSmooth final : public PostEffectCommon {
public:
    const char* techniqueName() const override { return "gauss_smooth"; }
};
class PostEffectSharpen final : public PostEffectCommon {
public:
    const char* techniqueName() const override { return "sharpen"; }
};
class PostEffectWaterColor final : public PostEffectCommon {
public:
    const char* techniqueName() const override { return "water_color"; }
};
// Drawn after every other filter and effect.
class PostEffectInvertColor final : public PostEffectCommon {
public:
    const char* techniqueName() const override { return "invert_color"; }
    int32_t order() const override { return 100; }
};

// The smallest power of two not below n; 2^31 above 2^30 (and for 0, 1).
uint32_t nextPowerOfTwo(uint32_t n);

class PostEffectQueue {
public:
    // Render-target texture of the kind the device makes for flags 0x81.
    static constexpr uint32_t kCopyTextureFlags = 0x81;

    explicit PostEffectQueue(RenderQueue* owner);
    ~PostEffectQueue();
    PostEffectQueue(const PostEffectQueue&) = delete;
    PostEffectQueue& operator=(const PostEffectQueue&) = delete;

    // Creates the class by name unless an effect of that name is queued;
    // a class the factory cannot make is logged. Always 0.
    int32_t addPostEffect(const char* className);
    void removePostEffect(const char* className) { remove(className); }
    // The queued effect of that class name (exact text), or null.
    PostEffect* find(const char* className) const;
    // Drops the first queued effect of that class name; nothing when absent.
    void remove(const char* className);
    void clearEffects();
    // Also forgets the copy texture and the device.
    void clear();

    // Copies the frame and runs the effects; without effects only the
    // device is kept and nothing on it changes.
    void apply(glrender::IRenderDevice* device);

    // For the effects: the texture of a quad unit with coordinates over the
    // rectangle (x, y, width, height in pixels; null: the whole texture);
    // a null texture switches the unit off.
    void setQuadTexture(int32_t unit, glrender::ITexture* texture, const int32_t* rect = nullptr);
    // Places the quad over the rectangle of the target (null: the back
    // buffer at the saved viewport) and makes the target current.
    void setTarget(glrender::ITexture* target, const int32_t* rect, float depth);
    void drawQuad(Pass2* pass);

    RenderQueue* getRenderQueue() const { return renderQueue; }
    glrender::IRenderDevice* getDevice() const { return device.get(); }
    glrender::ITexture* getCopyTexture() const { return copyTexture; }
    const int32_t* getViewport() const { return viewport; }
    const mat44& getSavedTransform7() const { return savedTransform7; }
    const mat44& getSavedTransform2() const { return savedTransform2; }
    RenderDatas& getQuad() { return quad; }
    // The queued effects in the order they run.
    std::vector<PostEffect*> getEffects() const;

private:
    struct Entry {
        int32_t order = 0;
        utils::AutoRef<PostEffect> effect;
    };

    void buildQuad();
    void releaseCopyTexture();
    void copyEdges(glrender::IRenderDevice* device, int32_t width, int32_t height);

    int32_t viewport[4] = {0, 0, 0, 0};
    mat44 savedTransform7;
    mat44 savedTransform2;
    RenderQueue* renderQueue = nullptr;
    utils::AutoRef<glrender::IRenderDevice> device;
    glrender::ITexture* copyTexture = nullptr;  // handed back to its device
    glrender::IRenderDevice* copyTextureDevice = nullptr;
    std::vector<Entry> effects;  // ascending order, equal orders as added
    RenderDatas quad;
};

// Registers the filter classes with the object factory.
void registerPostEffectClasses();

}  // namespace vexel::engine
