#pragma once
// Drawing set-up shared by the read-back tests and the render-data
// benchmark: clip space straight onto the viewport, no culling, depth test
// or lighting, and a one-pass shader that colours each vertex with its own
// packed colour.
#include <cstdint>

#include "glrender/device/IRenderDevice.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"

namespace ferro::test {

inline void setUpFlatDrawing(vexel::glrender::IRenderDevice& device, int32_t width, int32_t height) {
    using namespace vexel::glrender;
    device.SetViewport(0, 0, width, height);
    for (int32_t kind : {TRANSFORM_CAMERA, TRANSFORM_WORLD, TRANSFORM_PROJECTION}) device.LoadIdentity(kind);
    device.SetCullMode(CULLMODE_NONE, false);
    device.SetZTestEnable(false, false);
    device.SetLightingEnable(false, false);
}

// Owned by the device's shader manager; null when the device makes none.
inline vexel::glrender::IShader* makeVertexColourShader(vexel::glrender::IRenderDevice& device, const char* name) {
    using namespace vexel::glrender;
    IShader* shader = device.AllocShader(name);
    IShaderPass* pass = shader ? shader->AddPass() : nullptr;
    if (!pass) return nullptr;
    pass->desc.SetStreamMask(kStreamPosition | kStreamColor0);
    pass->desc.SetLightEnable(false);
    pass->desc.SetZTestEnable(false);
    pass->desc.SetCullMode(CULLMODE_NONE);
    pass->desc.SetNumberStages(1);
    pass->desc.SetColorOp(0, TEXTUREOP_REPLACE, TEXTUREARG_DIFFUSE, TEXTUREARG_NONE, TEXTUREARG_NONE, 1);
    pass->desc.SetAlphaOp(0, TEXTUREOP_REPLACE, TEXTUREARG_DIFFUSE, TEXTUREARG_NONE, TEXTUREARG_NONE, 1);
    return shader;
}

}  // namespace ferro::test
