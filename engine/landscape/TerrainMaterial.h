#pragma once
// Terrain materials: the fixed-function techniques that blend up to four
// tiled detail textures of a terrain patch by per-layer alpha maps and
// multiply the result by the terrain's light map.
//
// Both terrain kinds use one alpha preparation and one technique builder:
// the small terrain's TerrainPatchMaterial makes unnamed objects per patch,
// the loader terrain's PatchMaterialSet (PatchMaterialSet.h) names its
// shaders and texture maps and shares them across patches. What differs
// between the two is a TerrainTechniqueStyle.
//
// Main thread only: everything goes through the render device.
#include <cstdint>
#include <string>
#include <vector>

#include "basic/image/Image.h"
#include "glrender/texture/ITexture.h"
#include "glrender/texture/TexMapGroup.h"
#include "kernel/math/BaseMatrix.h"

namespace vexel::glrender {
class IRenderDevice;
class IShader;
class ITexMap;
}  // namespace vexel::glrender

namespace vexel::engine::landscape {

// The weights of n layers at one texel (0..1 each) into the n - 1 blend
// shares: blending layer k + 1 over the running result with weight
// 1 - shares[k] leaves every layer j >= 1 with weight w[j]. A layer whose
// weight is 1 (within 0.001) shows alone: earlier shares 0, later ones 1.
// A negative share becomes 0.002, one above 1 becomes 1.
void ComputeBlendShares(const double* weights, int count, double* shares);

// Replaces the alpha images of layers 0 .. n - 2 by their blend shares
// (8-bit alpha, layer 0's size) and converts the last layer's image to
// 8-bit alpha. An image of another size than layer 0's is resampled to it
// (nearest texel); a missing image of a later layer counts as weight 0.
// False, changing nothing, without layers or without layer 0's image.
bool PrepareAlphaMaps(const std::vector<utils::AutoRef<basic::l3Image>*>& images);

// What the two terrain materials do differently.
struct TerrainTechniqueStyle {
    // Named, found by name and shared across patches: "MT$<n>$Trn",
    // "MP$<n>$Trn" and texture maps "<texture>&Trn". Otherwise every object
    // is unnamed and made per patch.
    bool shared = false;
    // The Direct3D 9 device's layer passes also read normals.
    bool d3dLayerNormals = false;
    // Alpha of the final single-pass stage: REPLACE(DIFFUSE), or
    // REPLACE(PREV).
    bool finalAlphaFromPrev = false;
    // The light pass on devices other than Direct3D 9 starts with
    // MODULATE(TEXTURE, DIFFUSE) instead of REPLACE(TEXTURE); on Direct3D 9
    // its stages then keep the alpha of the previous stage.
    bool lightPassModulates = false;
    // Binding a group also adds normals to its pass's stream mask.
    bool bindAddsNormals = false;
    // Flags of a detail texture loaded from its file.
    uint32_t detailLoadFlags = 128;
};

// One detail layer as the builder sees it.
struct TerrainTechniqueLayer {
    std::string textureName;
    int32_t tileU = 1;
    int32_t tileV = 1;
    basic::l3Image* alphaImage = nullptr;  // prepared; may be null
};

// The shader and groups of one technique.
struct TerrainTechnique {
    glrender::IShader* shader = nullptr;
    std::vector<utils::AutoRef<glrender::TexMapGroup>> groups;
    std::string lightTextureName;
    // Alpha textures made from the prepared images, for the owner to
    // release.
    std::vector<utils::AutoRef<glrender::ITexture>> createdTextures;
    bool singlePass = false;
};

// A texture of the terrain's made from its file under the given name. The
// OpenGL device answers the common file entry with null and loads files
// only through its own, which is tried then; null when neither makes one.
glrender::ITexture* LoadTerrainTexture(glrender::IRenderDevice* device, const char* name, const char* path,
                                       uint32_t flags);

// Makes (or, shared, finds) the texture map of a texture: mipmaps,
// anisotropy, a static transform, object-space coordinates.
glrender::ITexMap* MakeTerrainTexMap(glrender::IRenderDevice* device, const TerrainTechniqueStyle& style,
                                     const char* textureName, uint32_t address, bool addressW, int32_t minFilter,
                                     const math::mat44& matrix);

// Builds the technique for the layers: one pass with 2n + 1 stages on the
// Direct3D 9 device when the units allow it (and 2n + 1 <= 8), else one
// pass per layer plus a light and a fog pass. The layers' detail textures
// must be known to the device by now (loaded or not). False with nothing
// made when the device has fewer than two texture units or there are no
// layers. Groups are bound to the passes.
bool BuildTerrainTechnique(glrender::IRenderDevice* device, const TerrainTechniqueStyle& style,
                           const std::vector<TerrainTechniqueLayer>& layers, glrender::ITexture* lightTexture,
                           const math::mat44& detailMatrix, const math::mat44& lightMatrix, TerrainTechnique& out);

// Binds group i to pass i for every i below both counts.
void BindTerrainGroups(glrender::IShader* shader, std::vector<utils::AutoRef<glrender::TexMapGroup>>& groups,
                       bool addNormals);

// One detail layer of a small-terrain patch.
struct TerrainMaterialLayer {
    int32_t tileU = 1;
    int32_t tileV = 1;
    utils::AutoRef<basic::l3Image> alphaMap;
    std::string textureFile;
};

// The material of one small-terrain patch, built once by its owner.
class TerrainPatchMaterial {
public:
    TerrainPatchMaterial();
    // Hands the shader back to the render device when both exist.
    ~TerrainPatchMaterial();
    TerrainPatchMaterial(const TerrainPatchMaterial&) = delete;
    TerrainPatchMaterial& operator=(const TerrainPatchMaterial&) = delete;

    // A tileV of 0 takes tileU.
    void addLayer(basic::l3Image* alphaImage, const char* textureFile, int32_t tileU, int32_t tileV);
    void setLightTexture(glrender::ITexture* texture) { lightTexture = texture; }
    // Builds shader, texture maps and groups. False when the device has
    // fewer than two texture units or there are no layers (logged).
    bool build(glrender::IRenderDevice* device);

    glrender::IShader* GetShader() const { return shader; }
    const std::vector<utils::AutoRef<glrender::TexMapGroup>>& GetGroups() const { return groups; }

    glrender::IShader* shader = nullptr;
    std::vector<utils::AutoRef<glrender::TexMapGroup>> groups;
    std::vector<TerrainMaterialLayer> layers;
    utils::AutoRef<glrender::ITexture> lightTexture;
    std::string lightTextureName;
    math::mat44 detailMatrix;
    math::mat44 lightMatrix;

private:
    std::vector<utils::AutoRef<glrender::ITexture>> alphaTextures;
};

// The style of each terrain kind.
const TerrainTechniqueStyle& PatchMaterialStyle();
const TerrainTechniqueStyle& MaterialSetStyle();

}  // namespace vexel::engine::landscape
