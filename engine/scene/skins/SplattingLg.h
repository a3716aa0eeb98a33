#pragma once
// SplattingLg: the scripted terrain material of one terrain patch. Up to
// four detail layers; the alpha maps of layers 1 to 3 (32 x 32, one byte
// per texel) become textures of their own and are packed into one 32-bit
// texture (layer 1 in red, 2 in green, 3 in blue), and the Lua constructors
// "createSkin2_TerrainD1" to "createSkin2_TerrainD4" build the Skin2 from
// the texture names and the layers' texture matrices. Both terrain kinds of
// the landscape use it. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "basic/image/Image.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/texture/ITexture.h"
#include "kernel/math/BaseMatrix.h"

namespace vexel::glrender {
class IRenderDevice;
}

namespace vexel::engine {

struct DetailLayer {
    std::string textureName;     // "texture"
    std::string alphaImageName;  // the alpha map's file
    int32_t tile = 1;            // "tile"
    utils::AutoRef<basic::l3Image> alphaImage;
    utils::AutoRef<glrender::ITexture> alphaTexture;
};

class SplattingLg {
public:
    // An alpha map's side in texels.
    static constexpr int32_t kAlphaSize = 32;
    static constexpr int32_t kMaxLayers = 4;

    // Copies the layers and matrices, keeps the owner and the lightmap.
    bool setup(const std::vector<DetailLayer>& layers, void* owner, glrender::ITexture* lightmap,
               const math::mat44& first, const math::mat44& second);
    // The built material; built on first need, and tried again on the next
    // call while it cannot be built yet.
    Skin2* getCachedSkin(glrender::IRenderDevice* device);

    // Builds the terrain material, or null: more than four layers, an alpha
    // image missing, still loading or not 32 x 32 (logged), or no Lua
    // constructor for the layer count.
    static utils::AutoRef<Skin2> GetSkin(glrender::IRenderDevice* device, std::vector<DetailLayer>& layers,
                                         const math::mat44& first, const math::mat44& second,
                                         utils::AutoRef<glrender::ITexture>& packedAlpha,
                                         utils::AutoRef<glrender::ITexture>& lightmap, bool flag);

    void* owner = nullptr;
    int32_t gridX = 0;
    int32_t gridZ = 0;
    std::vector<DetailLayer> layers;
    math::mat44 firstMatrix;
    math::mat44 secondMatrix;
    utils::AutoRef<glrender::ITexture> packedAlpha;
    utils::AutoRef<glrender::ITexture> lightmap;
    utils::AutoRef<Skin2> cachedSkin;
};

}  // namespace vexel::engine
