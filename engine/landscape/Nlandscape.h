#pragma once
// Nlandscape: the scene node that carries a terrain. It places it (a
// transform node) and picks one of three back ends, to which it forwards
// its node operations:
//   - the paged terrain (`landscape::TerrainLg`) for a "file" whose
//     extension is "landscapelg" in any case;
//   - the loader (`ILandscapeLoader`), made with the node when the engine
//     setting "OptiTerrain" is on and a loader library has installed its
//     maker;
//   - otherwise the small terrain, which the node draws from its own
//     render data.
// With both a loader and a paged terrain the paged one takes every
// operation. All three share one attribute table; values go to the active
// back end, and a large-terrain back end without its terrain answers fixed
// values.
//
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "engine/landscape/TerrainSettings.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/models/CollideGeom.h"
#include "engine/scene/render/RenderDatas.h"

namespace vexel::engine {

namespace landscape {
class TerrainLg;
}

class Nlandscape;
class SmallTerrainBackEnd;
class Terrain;

// What the node needs of the loader back end.
class ILandscapeLoader {
public:
    virtual ~ILandscapeLoader() = default;
    virtual bool loadAttribute(TiXmlElement* element) = 0;
    virtual bool writeAttribute(TiXmlElement* element, const char* className, const char* objectName) = 0;
    virtual bool load(kernel::l3Object* view, const char* objectName) = 0;
    virtual void cull(kernel::l3Object* view, RenderQueue* queue) = 0;
    virtual const std::string& getFile() const = 0;
    virtual void setFile(const std::string& file) = 0;
    // The loaded terrain's settings; null while there is no terrain.
    virtual landscape::TerrainSettings* getTerrainSettings() = 0;
    // The node's bound: the terrain's box (zero without a terrain).
    virtual Box getTerrainBound() { return Box(); }
    // Wraps each patch's collision mesh, once it has one, in a geometry of
    // the node's (placed by world, in space); true once every patch of the
    // finished terrain has its geometry.
    virtual bool wireCollision(std::vector<std::unique_ptr<CollideGeom>>&, dxSpace*, const mat44&) { return true; }
    // The node's colour changed.
    virtual void setNodeColor(const vec4&) {}
};
using LandscapeLoaderMaker = std::unique_ptr<ILandscapeLoader> (*)(Nlandscape* owner);
// Installed by the loader terrain's library; null leaves nodes without one.
void setLandscapeLoaderMaker(LandscapeLoaderMaker maker);

class Nlandscape : public Ntransform, public RenderDatas {
public:
    Nlandscape();
    ~Nlandscape() override;

    static const char* scriptClassName() { return "Nlandscape"; }

    bool loadAttribute(TiXmlElement* element) override;
    bool writeAttribute(TiXmlElement* element) override;
    bool load(kernel::l3Object* view, const char* loadPath) override;
    using Node::load;
    void updateChildren(uint32_t milliseconds, float seconds) override;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    void cull(kernel::l3Object* view, RenderQueue* queue) override;
    void treeHookA() override;
    void updateNodeColor() override;
    void computeBound() override;
    // The node's geometries follow its world matrix and space, then the
    // paged terrain's patches, then the children.
    void updateODEGeom() override;

    // Render data: only the small terrain draws from it.
    bool BeginRender(glrender::IRenderDevice* device) override;
    void Render(glrender::IRenderDevice* device) override;

    // ---- small terrain (SmallTerrainBackEnd.h) ----
    // Children are listed per patch while a small terrain is held.
    void addChild(Node* node) override;
    bool removeChild(Node* node) override;
    void removeAllChildren() override;
    // The small terrain's hit, then the transform's pick.
    void pick(PickQuery& query) override;
    // Holds the terrain when it differs: one collision geometry for its
    // mesh in the node's space, and the node's bound becomes its box.
    void setTerrain(Terrain* terrain);
    Terrain* getTerrain() const;
    SmallTerrainBackEnd& getSmallTerrain() const { return *small_; }

    landscape::TerrainLg* getPagedTerrain() const { return paged_; }
    ILandscapeLoader* getLoader() const { return loader_.get(); }
    bool isLoadRun() const { return loadRun_; }

    // ---- attributes ----
    const std::string& getFile() const;
    void setFile(const std::string& file);
    int32_t getForceLOD() const;
    void setForceLOD(int32_t on);
    int32_t getLOD() const;
    void setLOD(int32_t level);
    int32_t getUseBasemap() const;
    void setUseBasemap(int32_t on);
    float getBasemapDistance() const;
    void setBasemapDistance(float distance);
    float getMinPixelError() const;
    void setMinPixelError(float error);
    int32_t getCollision() const { return 1; }
    void setCollision(int32_t) {}

    class Nlandscape_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nlandscape_ScriptInterface* instance();

    private:
        Nlandscape_ScriptInterface();
    };

private:
    // The settings the attributes reach on a large-terrain back end; null
    // on the small terrain and on a loader without its terrain (`large`
    // tells them apart).
    landscape::TerrainSettings* largeSettings(bool& large) const;

    bool forceLevel_ = false;
    bool basemapOff_ = false;
    float farDistance_ = 100.0f;
    int32_t level_ = 0;
    std::string file_;
    float maxPixelError_ = 5.0f;
    std::unique_ptr<ILandscapeLoader> loader_;
    landscape::TerrainLg* paged_ = nullptr;
    utils::AutoRef<landscape::TerrainLg> pagedRef_;
    dxSpace* collisionSpace_ = nullptr;
    std::vector<std::unique_ptr<CollideGeom>> collisionGeoms_;
    bool collisionReady_ = false;
    bool loadRun_ = false;
    bool isSmallTerrain() const { return !paged_ && !loader_; }
    bool loadSmallTerrain(kernel::l3Object* view);
    void cullSmallTerrain(kernel::l3Object* view, RenderQueue* queue);
    std::unique_ptr<SmallTerrainBackEnd> small_;
};

}  // namespace vexel::engine
