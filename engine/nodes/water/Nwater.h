#pragma once
// Nwater: a water surface in the scene. It owns its render data (the
// surface and the spindrift along its shores), registers its world plane
// with the water manager while a main camera culls it, draws with the
// material the manager gives it for its colour, and is solid for collision
// queries with the water surface code 9. "waveinfo" and "depth" are stored
// for the water material and the under-water test; the node computes no
// waves. Main thread only.
#include <memory>
#include <string>

#include "engine/nodes/water/WaterRenderDatas.h"
#include "engine/scene/graph/Node.h"
#include "engine/scene/view/WaterManager.h"

struct dxSpace;

namespace vexel::engine {

class CollideGeom;

class Nwater : public Node, public IWaterSurface {
public:
    Nwater();
    // Takes the collision geometry out of its space and destroys it.
    ~Nwater() override;

    static const char* scriptClassName() { return "Nwater"; }

    void updateChildren(uint32_t milliseconds, float seconds) override;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    using Node::load;
    // Requests the mesh when it changed and takes the data over once it is
    // built; always true.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    // The data's box once it is built, else the reference box.
    void computeBound() override;
    // Follows the node's collision space and world matrix.
    void updateODEGeom() override;
    // The plane in world space, registered with the water manager.
    void registerPlane();

    // --- IWaterSurface
    vec4 getWaterColour() const override { return color_; }
    void setWaterSkin(Skin2* skin) override { waterSkin_.reset(skin); }
    float getWaterDepth() const override { return depth; }

    // --- attributes
    int32_t getGridWidth() const { return gridWidth_; }
    void setGridWidth(int32_t n);
    int32_t getGridHeight() const { return gridHeight_; }
    void setGridHeight(int32_t n);
    // Both at once, only when either differs; the mesh is not marked.
    void setGridSize(int32_t width, int32_t height);
    const vec4& getColor() const { return color_; }
    void setColor(const vec4& colour) { setWaterColor(colour.m[0], colour.m[1], colour.m[2], colour.m[3]); }
    // Drops the material: the manager makes one of the new colour.
    void setWaterColor(float r, float g, float b, float a);
    const std::string& getMesh() const { return mesh_; }
    void setMesh(const std::string& path);

    Skin2* getWaterSkin() const { return waterSkin_.get(); }
    WaterRenderDatas& getWaterDatas() { return *waterDatas_; }
    CollideGeom* getCollideGeom() const { return collideGeom_.get(); }
    bool isGridChanged() const { return gridChanged_; }
    bool isMeshChanged() const { return meshChanged_; }

    class Nwater_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nwater_ScriptInterface* instance();

    private:
        Nwater_ScriptInterface();
    };

    // Plain member attributes, read by the water material by name.
    vec4 waveInfo{0.001f, 0.001f, 0.005f, 0.005f};
    float depth = 10.0f;
    int32_t spindrift = 1;

private:
    void makeCollideGeom();

    float plane_[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    vec4 color_{0.0f, 0.6f, 0.9f, 0.8f};
    bool colorChanged_ = true;
    int32_t gridWidth_ = 64;
    int32_t gridHeight_ = 64;
    bool gridChanged_ = true;
    utils::AutoRef<Skin2> waterSkin_;
    std::string mesh_;
    bool meshChanged_ = true;
    bool dataPending_ = false;
    std::unique_ptr<WaterRenderDatas> waterDatas_;
    std::unique_ptr<CollideGeom> collideGeom_;
    dxSpace* collisionSpace_ = nullptr;
};

}  // namespace vexel::engine
