#pragma once
// landscape::Terrain (class "landscape::Terrain"): the terrain resource behind
// the landscape node's loader back end. It reads the same "terrain"
// description as the small terrain, turns the height map into a height field,
// loads the light and base maps and makes a square grid of patch nodes
// (Patch.h), one per tile, linked with their neighbours.
//
// Threads: the open step (main thread) parses the description and opens the
// height map's file, since only the main thread may look files up in the
// tree; the read step, possibly on a loading thread, decodes those bytes into
// the height field. Everything that touches the device, and the patch grid,
// is done by ensureLoaded on the main thread, which the loader calls until it
// answers true: the light map may take several calls while its texture loads.
//
// A terrain whose patches cannot be laid out (a patch count that is not a
// square, tiles of the wrong size, no patches, no height data) finishes empty
// rather than with patches it could not set up.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/landscape/HeightField.h"
#include "engine/landscape/Patch.h"
#include "engine/landscape/PatchMaterialSet.h"
#include "engine/landscape/Terrain.h"
#include "engine/landscape/TerrainSettings.h"
#include "kernel/server/Resource.h"

namespace vexel::kernel {
class FileStream;
}

namespace vexel::engine::landscape {

class Octree;

class Terrain : public kernel::l3Resource {
public:
    Terrain();
    ~Terrain() override;

    static const char* scriptClassName() { return "landscape::Terrain"; }

    bool canLoadInBackground() override { return true; }
    // Parses the description and opens the height map (main thread).
    bool open() override;
    // Decodes the height map into the height field (any thread).
    bool read() override { return Load(); }
    bool finish() override;
    // True once the terrain is complete: the read has finished, the height
    // field is ready and the light map, base map and patch grid are done.
    bool ensureLoaded() override;

    bool Load();
    bool _InitHeightField(float scaleX, float scaleY, float scaleZ);
    void loadLightmap();
    bool loadBasemap();
    bool _InitPatchDetails(const std::vector<std::vector<TerrainDetailDesc>>& details);

    void setNodeColor(const vec4& colour);
    // Hands every patch to the octree's one fill.
    void buildOctree(Octree* octree);

    TerrainSettings& getSettings() { return settings_; }
    const TerrainSettings& getSettings() const { return settings_; }
    float getScaleX() const { return scale_[0]; }
    float getScaleY() const { return scale_[1]; }
    float getScaleZ() const { return scale_[2]; }
    void setScales(float x, float y, float z) {
        scale_[0] = x;
        scale_[1] = y;
        scale_[2] = z;
    }
    HeightField& getHeightField() { return heightField_; }
    bool isHeightFieldReady() const { return heightFieldReady_; }
    size_t getPatchCount() const { return patches_.size(); }
    Patch* getPatch(size_t index) const { return index < patches_.size() ? patches_[index] : nullptr; }
    TerrainMapTextures& getMapTextures() { return maps_; }
    glrender::ITexture* getLightMap() const { return maps_.lightMap.get(); }
    glrender::ITexture* getBaseMap() const { return maps_.baseMap.get(); }
    bool isLightMapDone() const { return lightMapDone_; }
    bool isBaseMapDone() const { return baseMapDone_; }
    bool isPatchDetailsDone() const { return patchDetailsDone_; }
    const std::string& getHeightMapFile() const { return heightMapFile_; }
    const std::string& getLightMapFile() const { return lightMapFile_; }
    const std::string& getBaseMapFile() const { return baseMapFile_; }
    const std::vector<std::vector<TerrainDetailDesc>>& getDetailLists() const { return details_; }

private:
    void closeHeightStream();
    void dropPatches();

    TerrainSettings settings_;
    float scale_[3] = {1.0f, 1.0f, 1.0f};
    std::vector<std::vector<TerrainDetailDesc>> details_;
    std::string heightMapFile_;
    HeightField heightField_;
    bool heightFieldReady_ = false;
    std::string lightMapFile_;
    bool lightMapDone_ = false;
    std::string baseMapFile_;
    bool baseMapDone_ = false;
    TerrainMapTextures maps_;
    // One reference each, dropped through Patch::detach and release.
    std::vector<Patch*> patches_;
    bool patchDetailsDone_ = false;
    // Open step -> read step.
    bool described_ = false;
    kernel::FileStream* heightStream_ = nullptr;
};

// Parses a "terrain" description as the loader terrain does: the small
// terrain's reader, with the base map's name kept as written. False with the
// load's log line.
bool ReadLoaderTerrainDescription(const char* text, size_t size, TerrainDescription& out);

// Fills the engine class row "landscape::Terrain".
void fillLoaderTerrainEngineClasses();

}  // namespace vexel::engine::landscape
