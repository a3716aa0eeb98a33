#pragma once
// Nlensflare: a sun-style lens flare. A light far out in world space is
// projected to the screen each frame; every flare of the node's list is a
// textured square placed at its fraction "dis" of the way from the light's
// screen point to its mirror image across the centre (0 on the light, 0.5
// at the centre, 1 on the mirror image), and added to the frame with a
// constant blend factor, without depth test or depth write.
//
// The brightness is highest with the light at the screen centre, and is
// scaled at draw time by how much of a small pixel box around the light
// scene geometry leaves uncovered: measured with an occlusion query of the
// node's own (so that several flares on screen never read one another's
// counts) whose result arrives one frame later, or, on a device without queries, by
// reading back the depth values of at most 21 x 21 pixels.
//
// The flare list comes from a "lensflare" file, read by the scene loader
// right after the node's attributes, and only while background loading is
// off. The node bypasses every cull test (Show, layer mask, frustum,
// distance). Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/graph/Node.h"
#include "engine/scene/render/RenderDatas.h"
#include "glrender/texture/ITexture.h"

namespace vexel::glrender {
class IRenderDevice;
}  // namespace vexel::glrender

namespace vexel::engine {

class Nlensflare;
class Skin;

// One flare's quad; its draw-time step measures the occlusion.
class LensFlareRenderDatas : public RenderDatas {
public:
    explicit LensFlareRenderDatas(Nlensflare* owner);
    ~LensFlareRenderDatas() override;

    // The owner's intensity scaled by the occlusion box; false (not drawn)
    // when it comes to 0. Sets every flare's blend colour of the owner.
    bool BeginRender(glrender::IRenderDevice* device) override;

    int32_t lightPixelX = 0;
    int32_t lightPixelY = 0;
    // The owner's cull that placed the data: one measurement per cull.
    uint32_t cullStamp = 0;

private:
    Nlensflare* owner_;
};

// The occlusion box around the light pixel: half sizes m and n (each at
// most 10 and never negative), the intensity factor m x n / 150 (queries)
// or / 100 (read-back), and the box in pixels: left, then top (rows from
// the top, queries) or bottom (rows from the bottom, read-back).
struct LensFlareBox {
    int32_t m = 0, n = 0;
    int32_t left = 0, row = 0, width = 1, height = 1;
    float factor = 0.0f;
};
LensFlareBox lensFlareBox(int32_t px, int32_t py, int32_t width, int32_t height, bool query);

class Nlensflare : public Node {
public:
    struct Flare {
        std::string textureFile;
        utils::AutoRef<glrender::ITexture> texture;
        float dis = 0.0f;
        float trans = 0.0f;
        float x = 0.0f, y = 0.0f;  // normalised device coordinates, per frame
        float size = 0.0f;
        bool light = false;
    };

    Nlensflare();
    ~Nlensflare() override;

    static const char* scriptClassName() { return "Nlensflare"; }

    // "file" (required: without it nothing is read and false comes back),
    // "position" ("%f, %f, %f") and "scale", then the node's attributes.
    bool loadAttribute(TiXmlElement* element) override;
    bool writeAttribute(TiXmlElement* element) override;
    void cull(kernel::l3Object* view, RenderQueue* queue) override { cullChildren(view, queue); }
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    using Node::load;
    // Reads the lens-flare file and appends its flares; true when every
    // "flare" element was taken.
    bool load(kernel::l3Object* view, const char* loadPath) override;

    // The frame's placement from the camera matrix C (world from camera),
    // its projection P and the viewport size; false (not visible) for a
    // light behind the camera or off the screen.
    // Appends the flares of lens-flare file text to out (those before a
    // bad "flare" stay); false, logged with the path, for text without a
    // "lensflare" root or a "flare" without "texture".
    static bool readFlares(const char* text, size_t size, const char* path, std::vector<Flare>& out);
    bool computeScreenPosition(const mat44& camera, const mat44& projection, int32_t width, int32_t height);
    void addFlare(const Flare& flare) { flares_.push_back(flare); }

    const std::vector<Flare>& getFlares() const { return flares_; }
    const std::string& getFile() const { return file_; }
    void setFile(const std::string& path) { file_ = path; }
    const vec3& getLightPosition() const { return lightPosition_; }
    void setLightPosition(const vec3& position) { lightPosition_ = position; }
    float getScale() const { return scale_; }
    void setScale(float scale) { scale_ = scale; }
    bool isVisible() const { return visible_; }
    float getIntensity() const { return intensity_; }
    int32_t getLightPixelX() const { return lightPixelX_; }
    int32_t getLightPixelY() const { return lightPixelY_; }
    const std::vector<utils::AutoRef<Skin>>& getSkins() const { return skins_; }
    LensFlareRenderDatas* getRenderData(size_t index) const {
        return index < renderDatas_.size() ? renderDatas_[index].get() : nullptr;
    }

    class Nlensflare_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nlensflare_ScriptInterface* instance();

    private:
        Nlensflare_ScriptInterface();
    };

private:
    bool prepareSkins(glrender::IRenderDevice* device);
    static glrender::ITexture* createFlareTexture(glrender::IRenderDevice* device, const char* file);

    std::vector<Flare> flares_;
    int32_t lightFlareIndex_ = -1;
    vec3 lightPosition_{1000.0f, 200.0f, 1000.0f};
    bool visible_ = false;
    int32_t lightPixelX_ = 0, lightPixelY_ = 0;
    float intensity_ = 0.0f;
    float scale_ = 2.0f;
    std::vector<utils::AutoRef<Skin>> skins_;
    std::vector<std::unique_ptr<LensFlareRenderDatas>> renderDatas_;
    std::string file_;
    uint32_t cullStamp_ = 0;
};

}  // namespace vexel::engine
