#pragma once
// IGLShaderPass: a render pass drawn by the OpenGL device. It turns its
// pass description into device calls: textures and texture maps per stage,
// the render states and combiners, the material, lighting and fog. The
// description's change flags make a pass drawn many times in a row issue
// its render states and combiners once; textures, texture maps, lighting
// and fog are set on every BeginPass.
#include <cstdint>

#include "glrender/material/IShader.h"

namespace vexel::glrender {

class ITexMap;

class IGLShaderPass : public IShaderPass {
public:
    explicit IGLShaderPass(IRenderDevice* owner) : IShaderPass(owner) {}
    // Leaves the device without a current pass when it is this one.
    ~IGLShaderPass() override;

    // Turns a pending description change into a state change; always true.
    bool Prepare() override;
    // Restores lighting, fog and the fog colour saved by BeginPass.
    int32_t GetSubPassCount() override { return subPassCount; }
    // k is the pass's index in its shader; startTime goes to the texture
    // maps.
    bool BeginPass(int32_t k, int32_t startTime) override;

private:
    void UpdateTexMaps(int32_t startTime);
    void SetTextures(int32_t k);
    void ApplyTexMap(ITexMap* map, bool cameraRotationApplied);
    void ApplyStates(int32_t k);
    void ApplyRenderStates();
    void ApplyStageOps(int32_t stage);
    void ApplyFrameBufferBlend(int32_t stage);
    void DisableLayersFrom(int32_t layer);

    int32_t subPassCount = 0;
};

}  // namespace vexel::glrender
