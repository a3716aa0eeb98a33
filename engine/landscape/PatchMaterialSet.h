#pragma once
// PatchMaterialSet: the materials of one loader-terrain patch. Up to four
// splatted detail layers, the terrain's light map and, far away, its base
// map. Two ways of drawing: the scripted skin of the scene graph's
// splatting factory, and a fixed-function technique built on first use
// whose shaders ("MT$<n>$Trn", "MP$<n>$Trn", "Basemap$Trn") and texture
// maps ("<texture>&Trn") are device-wide and shared by every patch. A
// shared detail map keeps the matrix of the first patch that made it,
// which shows the same with REPEAT and whole tiling counts. Main thread
// only.
#include <cstdint>
#include <vector>

#include "engine/landscape/TerrainMaterial.h"
#include "engine/scene/skins/SplattingLg.h"

namespace vexel::engine::landscape {

// The terrain-wide textures a patch draws with, owned by the terrain.
struct TerrainMapTextures {
    utils::AutoRef<glrender::ITexture> lightMap;
    utils::AutoRef<glrender::ITexture> baseMap;
};

class PatchMaterialSet {
public:
    PatchMaterialSet();
    // Releases the factory texture and the created textures through the
    // render device when it exists.
    ~PatchMaterialSet();
    PatchMaterialSet(const PatchMaterialSet&) = delete;
    PatchMaterialSet& operator=(const PatchMaterialSet&) = delete;

    bool Init(const std::vector<DetailLayer>& layers, TerrainMapTextures* terrain, const math::mat44& patchMatrix,
              const math::mat44& terrainMatrix);
    // The scripted skin, made on the first call.
    Skin2* GetSkin(glrender::IRenderDevice* device);
    // The base-map shader when asked for and available, else the technique
    // shader; built on the first call. Null when the device has fewer than
    // two texture units or the patch has no layers.
    glrender::IShader* GetShader(glrender::IRenderDevice* device, bool useBaseMap);

    std::vector<DetailLayer> layers;
    std::vector<utils::AutoRef<glrender::ITexture>> createdTextures;
    TerrainMapTextures* terrain = nullptr;
    glrender::IShader* shader = nullptr;
    glrender::IShader* baseMapShader = nullptr;
    math::mat44 patchMatrix;
    math::mat44 terrainMatrix;
    std::vector<utils::AutoRef<glrender::TexMapGroup>> groups;
    utils::AutoRef<glrender::TexMapGroup> baseMapGroup;
    utils::AutoRef<glrender::ITexture> factoryTexture;
    utils::AutoRef<Skin2> skin;

private:
    bool build(glrender::IRenderDevice* device);
    void loadDetailTextures(glrender::IRenderDevice* device);
    void buildBaseMap(glrender::IRenderDevice* device);
    bool tried = false;
};

}  // namespace vexel::engine::landscape
