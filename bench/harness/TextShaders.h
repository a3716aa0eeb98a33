#pragma once
// The caption shaders the text benchmarks draw with: "text" and "text_noz",
// the diffuse colour with the glyph page's alpha times the diffuse alpha,
// blended, without depth test or lighting.
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"

namespace benchsupport {

inline void makeTextShaders(vexel::glrender::IRenderDevice* device) {
    using namespace vexel::glrender;
    for (const char* name : {"text", "text_noz"}) {
        IShader* shader = device->AllocShader(name);
        IShaderPass* pass = shader->AddPass();
        pass->desc.SetStreamMask(kStreamPosition | kStreamColor0 | TexCoordMask(0, 2));
        pass->desc.SetLightEnable(false);
        pass->desc.SetZTestEnable(false);
        pass->desc.SetAlphaEnable(true);
        pass->desc.SetNumberStages(1);
        pass->desc.SetColorOp(0, TEXTUREOP_REPLACE, TEXTUREARG_DIFFUSE, TEXTUREARG_NONE, TEXTUREARG_NONE, 1);
        pass->desc.SetAlphaOp(0, TEXTUREOP_MODULATE, TEXTUREARG_TEXTURE, TEXTUREARG_DIFFUSE, TEXTUREARG_NONE, 1);
    }
}

}  // namespace benchsupport
