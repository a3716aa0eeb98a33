#pragma once
// ID3D9ShaderPass: a render pass drawn by the Direct3D 9 device with the
// fixed-function pipeline. It turns its description into device calls; the
// description's change flags make a pass drawn many times in a row send its
// render states and stage operations once, while lighting, texture maps,
// stage textures and fog are set on every BeginPass. GPU programs are
// unbound on every BeginPass.
#include <cstdint>

#include "glrender/material/IShader.h"

namespace vexel::glrender {

class ITexMap;

class ID3D9ShaderPass : public IShaderPass {
public:
    explicit ID3D9ShaderPass(IRenderDevice* owner) : IShaderPass(owner) {}
    // Leaves the device without a current pass when it is this one.
    ~ID3D9ShaderPass() override;

    bool Prepare() override { return true; }
    int32_t GetSubPassCount() override { return 1; }
    bool BeginPass(int32_t index, int32_t startTime) override;

private:
    void applyRenderStates(int32_t now);
    void applyStageOps();
    void applyConstants(int32_t now);
    void updateTexMaps(int32_t startTime);
    void applyStageTextures();
    void applyMapSettings(int32_t stage, ITexMap* map, bool cubeMatrixSet);

};

}  // namespace vexel::glrender
