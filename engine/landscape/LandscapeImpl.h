#pragma once
// landscape::LandscapeImpl: the landscape node's loader back end. Made with
// the node when the engine setting "OptiTerrain" is on; it loads the loader
// terrain (`landscape::Terrain`) in the background, culls its patches through
// an octree made on the first cull after the terrain has finished, and wraps
// each patch's collision mesh in a geometry of the node once the patch has
// drawn for the first time. Main thread only.
#include <memory>
#include <string>

#include "engine/landscape/LoaderTerrain.h"
#include "engine/landscape/Nlandscape.h"
#include "engine/scene/graph/VisibleSet.h"

namespace vexel::engine::landscape {

class Octree;

class LandscapeImpl : public ILandscapeLoader {
public:
    explicit LandscapeImpl(Nlandscape* owner);
    ~LandscapeImpl() override;
    LandscapeImpl(const LandscapeImpl&) = delete;
    LandscapeImpl& operator=(const LandscapeImpl&) = delete;

    bool loadAttribute(TiXmlElement* element) override;
    bool writeAttribute(TiXmlElement* element, const char* className, const char* objectName) override;
    bool load(kernel::l3Object* view, const char* objectName) override;
    void cull(kernel::l3Object* view, RenderQueue* queue) override;
    const std::string& getFile() const override { return file_; }
    void setFile(const std::string& file) override { file_ = file; }
    TerrainSettings* getTerrainSettings() override { return terrain_ ? &terrain_->getSettings() : nullptr; }
    Box getTerrainBound() override;
    bool wireCollision(std::vector<std::unique_ptr<CollideGeom>>& geoms, dxSpace* space, const mat44& world) override;
    void setNodeColor(const vec4& colour) override;

    Terrain* getTerrain() const { return terrain_.get(); }
    Octree* getOctree() const { return octree_; }
    // The static objects the last cull found in the frustum.
    const VisibleSet& getVisible() const { return visible_; }
    // The terrain has finished (light map, base map and patch grid done).
    bool isTerrainLoaded() const;

private:
    utils::AutoRef<Terrain> terrain_;
    Octree* octree_ = nullptr;  // pooled; returned with the loader
    Nlandscape* owner_;
    std::string file_;
    bool loadTried_ = false;
    VisibleSet visible_;  // refilled every cull
};

// Installs the loader back end's maker for landscape nodes made from now on.
void installLandscapeLoader();

}  // namespace vexel::engine::landscape
