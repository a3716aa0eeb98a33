/*
 * Fills in a texture map and a one-stage shader pass for drawing an image straight onto the
 * screen. The two functions are independent and only write settings into the caller's objects.
 */
#include "glrender/device/ScreenQuad.h"

#include "glrender/device/RenderTypes.h"
#include "glrender/material/ShaderPassDesc.h"
#include "glrender/texture/ITexMap.h"

namespace vexel::glrender {

void SetupScreenTextureMap(ITexMap& map, uint32_t filter) {
    for (uint32_t& mode : map.address) mode = WRAP_CLAMPTOEDGE;
    map.filter[0] = map.filter[1] = filter;
    map.coordSource = TEXTUREGEN_IDENTITY;
    // One value for both filter slots and no mipmaps, so the filter alone decides how the image is
    // sampled.
    map.mipmap = 0;
    map.anisotropic = 0;
    map.hasTransform = 0;
    map.projective = 0;
}

void SetupScreenTexturePass(ShaderPassDesc& desc, uint32_t streams, bool blended) {
    desc.SetStreamMask(streams);
    desc.SetNumberStages(1);
    desc.SetColorOp(0, TEXTUREOP_REPLACE, TEXTUREARG_TEXTURE, TEXTUREARG_PREVIOUS, TEXTUREARG_NONE, 1);
    desc.SetAlphaOp(0, TEXTUREOP_REPLACE, TEXTUREARG_TEXTURE, TEXTUREARG_PREVIOUS, TEXTUREARG_NONE, 1);
    desc.SetAlphaEnable(blended);
    // When not blended, the factors already in the description stay as they were; they are not
    // reset.
    if (blended) {
        desc.SetAlphaSrcBlend(BLENDFUNC_SRCALPHA);
        desc.SetAlphaDestBlend(BLENDFUNC_INV_SRCALPHA);
    }
    desc.SetAlphaTestEnable(false);
    desc.SetLightEnable(false);
    desc.SetNoFog(true);
    desc.SetZTestEnable(false);
    desc.SetZWriteEnable(false);
    desc.SetCullMode(CULLMODE_NONE);
    desc.SetStateDirty(true);
}

}  // namespace vexel::glrender
