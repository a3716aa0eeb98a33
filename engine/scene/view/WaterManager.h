#pragma once
// Reflection and refraction images of water surfaces. Water nodes register
// their world plane while a main camera culls them; waters sharing a plane
// exactly share one context: one pair of 512 x 512 render targets, two
// cameras and a set of Lua-built water materials, one per water colour.
// When the water technique is "refl_refr" every context in use renders its
// images before the main cameras draw. The context cameras cull with a
// frustum narrowed to the water's screen rectangle but draw with the main
// camera's matrices, so the images line up with the screen; the reflection
// culls the scene through a mirror matrix, with the camera mirrored by the
// water plane. One instance; main thread only, within the frame.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/graph/Node.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/graph/SceneTypes.h"
#include "engine/scene/skins/Skin2.h"
#include "kernel/objects/Object.h"

namespace vexel::glrender {
class IRenderDevice;
class ITexture;
}  // namespace vexel::glrender

namespace vexel::engine {

class View;

// What the manager asks of a registered water node.
class IWaterSurface {
public:
    virtual ~IWaterSurface() = default;
    virtual vec4 getWaterColour() const = 0;
    // The material the manager chose for this frame.
    virtual void setWaterSkin(Skin2* skin) = 0;
    // How far below its bound the water reaches (the under-water test).
    virtual float getWaterDepth() const = 0;
};

struct WaterEntry {
    utils::AutoRef<Node> node;
    IWaterSurface* surface = nullptr;
    float plane[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    int32_t context = -1;
};

struct WaterSkinSlot {
    bool used = false;
    vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
    utils::AutoRef<Skin2> skin;
};

class WaterManager {
public:
    static constexpr int32_t kImageSize = 512;
    static constexpr int32_t kImageFormat = 0;     // 32-bit ARGB
    static constexpr uint32_t kImageFlags = 129;   // render target
    static constexpr int32_t kWaterType = 5;       // material type of water
    static constexpr const char* kImageTechnique = "refl_refr";
    static constexpr const char* kTexturePrefix = "$vx_water_tex_";

    struct context {
        // A new water material of this context, made by "createSkin2_Water"
        // with the two images' own names; appended free.
        Skin2* addSkin();
        // The material of this colour: a used slot of that exact colour, or
        // the first free slot (a new one when none is free), which becomes
        // used and is recoloured by "setWaterSkin2Color".
        Skin2* getSkin(const vec4& colour);

        std::string reflectionName;
        std::string refractionName;
        utils::AutoRef<glrender::ITexture> reflection;
        utils::AutoRef<glrender::ITexture> refraction;
        std::vector<WaterSkinSlot> skins;
        Camera reflectionCamera;
        Camera refractionCamera;
        // The reflection through the context's plane: the reflection camera
        // culls the view's root as if it hung under this matrix, and
        // `mirroredCamera` is that camera seen from the mirrored space (its
        // frustum mirrored by the plane), against which the tree's top
        // tests its bound. The tree itself is not moved.
        mat44 mirror;
        Camera mirroredCamera;
        float plane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        Box bound;
    };

    static WaterManager& getInstance();
    WaterManager();
    ~WaterManager();
    WaterManager(const WaterManager&) = delete;
    WaterManager& operator=(const WaterManager&) = delete;

    // Appends an entry unless the node is null, is no water surface or is
    // already registered this frame.
    void registerWater(const float plane[4], Node* node);
    // A main camera's queue is about to be reset: no context in use, no
    // registered water.
    void beginFrame();
    // Contexts and materials for the registered waters; with the image
    // technique, the context cameras are placed and culled.
    void prepare(View* view, Camera* camera);
    // Each context in use draws its refraction and mirrored reflection.
    void renderImages(View* view);
    // Inside a registered water's world box reaching its depth further down.
    bool isInside(const vec3& point);
    // Textures, materials and contexts released.
    void clear();

    // True while material type 5's technique is the image technique.
    static bool imagesWanted();

    size_t getWaterCount() const { return entries_.size(); }
    const WaterEntry& getWater(size_t index) const { return entries_[index]; }
    size_t getContextCount() const { return contexts_.size(); }
    int32_t getContextsInUse() const { return inUse_; }
    context& getContext(size_t index) { return *contexts_[index]; }

private:
    void createContext(glrender::IRenderDevice* device);
    void createImages(context& c, glrender::IRenderDevice* device, bool named);
    void setUpCameras(View* view, Camera& camera, context& c);

    std::vector<WaterEntry> entries_;
    std::vector<std::unique_ptr<context>> contexts_;
    int32_t inUse_ = 0;
    utils::AutoRef<glrender::IRenderDevice> device_;
};

}  // namespace vexel::engine
