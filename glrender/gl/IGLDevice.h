#pragma once
// IGLDevice: the OpenGL render device. It runs on the context that the
// render window made current on the main thread.
//
// This build carries the frame (clear, viewport, transforms, read-back,
// present), the render states that the display opener sets, lights and the
// texture-layer switches. Resource operations (textures, arrays, shaders,
// texture maps, display lists, GPU programs) and immediate mode come with
// the device's managers; until then they report that they are unavailable
// and return null, false or 0.
#include <cstdint>
#include <vector>

#include "glrender/device/IRenderDevice.h"
#include "glrender/device/TransformState.h"

namespace vexel::glrender {

class IGLDevice : public IRenderDevice {
public:
    IGLDevice();
    ~IGLDevice() override;

    void Close() override;
    void SetClearColorPacked(uint32_t color) override;
    void SetClearColor(float r, float g, float b, float a) override;
    void GetClearColor(float& r, float& g, float& b, float& a) override;
    void SetClearDepth(float depth) override;
    void SetClearStencil(int32_t stencil) override;
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void GetViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height) override;
    void SetDepthRange(float nearValue, float farValue) override;
    void SetTransform(int32_t kind, const math::mat44* matrix) override;
    bool GetTransform(int32_t kind, math::mat44& matrix) override;
    bool ReadColorBuffer(int32_t x, int32_t y, int32_t width, int32_t height, int32_t pixelFormat, int32_t dataType,
                         void* out) override;
    bool ReadDepthBuffer(int32_t x, int32_t y, int32_t width, int32_t height, int32_t dataType, void* out) override;
    bool ReadStencilBuffer(int32_t x, int32_t y, int32_t width, int32_t height, int32_t dataType, void* out) override;
    void SetGlobalColor(uint32_t color) override;
    void SetGlobalColor(float r, float g, float b, float a) override;
    void SetGlobalColorub(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override;
    void GetGlobalColor(float& r, float& g, float& b, float& a) override;
    void EnableDither(bool enable) override;
    void SetCullMode(int32_t mode, bool dirty) override;
    int32_t GetCullMode() override;
    void SetFrontFace(int32_t face) override;
    int32_t GetFrontFace() override;
    void FlipFrontFace() override;
    void SetShadeMode(int32_t mode, bool dirty) override;
    void SetFillMode(int32_t mode, bool dirty) override;
    void EnablePolygonOffset(bool enable) override;
    void SetPolygonOffset(float factor) override;
    void EnableClipping(bool enable, bool dirty) override;
    void SetColorMask(bool r, bool g, bool b, bool a, bool dirty) override;
    void SetAlphaTestEnable(bool enable, bool dirty) override;
    void SetAlphaFunc(int32_t func, float reference, bool dirty) override;
    void SetAlphaBlendEnable(bool enable, bool dirty) override;
    void SetBlendOp(int32_t op, bool dirty) override;
    void SetBlendFunc(int32_t source, int32_t destination, bool dirty) override;
    void SetBlendFactor(float r, float g, float b, float a, bool dirty) override;
    void SetZTestEnable(bool enable, bool dirty) override;
    void SetZWriteEnable(bool enable, bool dirty) override;
    void SetZFunc(int32_t func, bool dirty) override;
    void SetStencilEnable(bool enable, bool dirty) override;
    void SetStencilTwoSideEnable(bool enable, bool dirty) override;
    void SetStencilOp(int32_t fail, int32_t zFail, int32_t pass, bool dirty) override;
    void SetStencilFunc(int32_t func, int32_t reference, uint32_t mask, bool dirty) override;
    void SetStencilWriteMask(uint32_t mask, bool dirty) override;
    void SetLightingEnable(bool enable, bool dirty) override;
    void SetAmbientColor(uint32_t color, bool dirty) override;
    void SetLocalViewer(bool enable, bool dirty) override;
    void SetSpecularEnable(bool enable, bool dirty) override;
    void SetColorMaterial(int32_t mode, bool dirty) override;
    void SetFogEnable(bool enable, bool dirty) override;
    void EnableTexture(int32_t kind, bool enable) override;
    void EnableTextureGen(int32_t coordinate, bool enable, bool dirty) override;
    void SetTextureGenMode(int32_t coordinate, int32_t mode, bool dirty) override;
    void SetTextureBlendColorOp(int32_t op, int32_t arg1, int32_t arg2, int32_t arg3, float scale, bool dirty) override;
    void SetTextureBlendAlphaOp(int32_t op, int32_t arg1, int32_t arg2, int32_t arg3, float scale, bool dirty) override;
    bool EnableLight(int32_t handle) override;
    bool DisableLight(int32_t handle) override;
    bool BeginScene() override;
    bool EndScene() override;
    void Clear(bool color, bool depth, bool stencil) override;
    void SwapBuffers() override;
    int32_t GetPassCount() override { return 1; }
    void PushMatrix(int32_t kind) override;
    void PopMatrix(int32_t kind) override;
    void LoadIdentity(int32_t kind) override;
    void ActivateTextureLayer(int32_t layer) override;
    int32_t GetActiveTextureLayer() override { return activeLayer; }
    void SetShader(IShader* shader) override { currentShader = shader; }
    IShader* GetShader() override { return currentShader; }
    bool IsStateDirty() override { return stateDirty; }
    void SetStateDirty(bool dirty) override { stateDirty = dirty; }

    // ---- Not available in this build (each call logs once per call) ----
#define VEXEL_DEVICE_UNAVAILABLE_VOID(signature) void signature override;
#define VEXEL_DEVICE_UNAVAILABLE(type, signature) type signature override;
#include "glrender/gl/IGLDeviceUnavailable.inc"
#undef VEXEL_DEVICE_UNAVAILABLE_VOID
#undef VEXEL_DEVICE_UNAVAILABLE

private:
    // Loads the modelview (world x view) or the projection into GL.
    void applyModelView();
    void applyMatrix(int32_t kind);
    void markDirty(bool dirty) {
        if (dirty) SetStateDirty(true);
    }

    float clearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    int32_t viewport[4] = {0, 0, 0, 0};
    TransformState transforms;
    float globalColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t activeLayer = 0;
    IShader* currentShader = nullptr;
    bool stateDirty = false;
    int32_t stencilFace = 0;
};

}  // namespace vexel::glrender
