#pragma once
// ID3D9Device: the default render device, on one Direct3D-9-shaped device
// that its CD3D9CoreDevice creates, resets and recovers. It keeps a copy of
// every render state, texture-stage state, light and clip plane it sets,
// talks to the device only when a value really changes, and pushes the
// whole copy again after every reset: the caches, not the device, are the
// authority on the current state. Main thread only.
//
// The device owns its managers (textures, vertex and index arrays, shaders,
// texture maps), hands them the device events, and draws the bound streams
// through the passes of the current shader (ID3D9ShaderPass).
#include <cstdint>
#include <memory>
#include <vector>

#include "glrender/d3d9/D3D9CoreDevice.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/TransformState.h"
#include "glrender/material/ShaderPassDesc.h"

namespace vexel::glrender {

class ID3D9Object;
class ID3D9TextureManager;
class ID3D9VBManager;
class ID3D9IBManager;
class IShaderManager;
class ITexMapManager;

class ID3D9Device : public IRenderDevice, public D3D9DeviceCallbacks {
public:
    ID3D9Device();
    ~ID3D9Device() override;

    // Creates the Direct3D device on the window (adapter 0, windowed unless
    // the window asked for exclusive full screen, its client size) and fills
    // the capabilities record. False leaves no device.
    bool Open(IRenderWindow* renderWindow);
    // Sets the viewport to the size and, from 2x2 up, resizes the back buffer.
    void ResizeDevice(int32_t width, int32_t height);
    CD3D9CoreDevice& GetCoreDevice() { return core; }
    IDirect3DDevice9* GetD3DDevice() const { return core.GetDevice(); }
    // The device's depth-stencil surface, kept from one reset to the next
    // (null without a device or without a depth buffer).
    IDirect3DSurface9* GetDepthStencilSurface() const { return depthStencilSurface; }
    // The layer shows a colour cursor itself, and the window has no cursor
    // owner (a hosted window leaves the cursor to its host).
    bool HardwareCursorUsable() const;
    // The cursor is the layer's: the window shows it over its client area.
    bool UsesHardwareCursor() const { return hardwareCursor; }

    // ---- Callbacks of the core device ----
    bool ModifySettings(D3D9DeviceSettings& settings, const D3DCAPS9& caps) override;
    bool IsFormatAcceptable(const D3DCAPS9& caps, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                            bool windowed) override;
    bool OnCreate(IDirect3DDevice9* device, const D3DSURFACE_DESC& backBuffer) override;
    bool OnReset(IDirect3DDevice9* device, const D3DSURFACE_DESC& backBuffer) override;
    void OnLost() override;
    void OnDestroy() override;

    // ---- IRenderDevice ----
    uint32_t GetAmbient() override;
    void SetAmbient(uint32_t color) override;
    void Close() override;
    void SetClearColorPacked(uint32_t color) override;
    void SetClearColor(float r, float g, float b, float a) override;
    void GetClearColor(float& r, float& g, float& b, float& a) override;
    void SetClearDepth(float depth) override { clearDepth = depth; }
    void SetClearStencil(int32_t stencil) override { clearStencil = stencil; }
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void GetViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height) override;
    void SetDepthRange(float nearValue, float farValue) override;
    void SetTransform(int32_t kind, const math::mat44* matrix) override;
    bool GetTransform(int32_t kind, math::mat44& matrix) override;
    bool SetClipPlane(int32_t index, float a, float b, float c, float d) override;
    bool GetClipPlane(int32_t index, float& a, float& b, float& c, float& d) override;
    void EnableClipPlane(int32_t index, bool enable) override;
    bool IsClipPlaneEnabled(int32_t index) override;
    void EnableDither(bool enable) override;
    void EnableSmooth(int32_t, bool) override {}
    void SetLineWidth(float, bool) override {}
    void SetNormalizeNormals(bool enable, bool dirty) override;
    void SetCullMode(int32_t mode, bool dirty) override;
    void SetFrontFace(int32_t face) override;
    int32_t GetFrontFace() override { return frontFace; }
    void FlipFrontFace() override { SetFrontFace(frontFace == FRONTFACE_CCW ? FRONTFACE_CW : FRONTFACE_CCW); }
    void SetShadeMode(int32_t mode, bool dirty) override;
    void SetFillMode(int32_t mode, bool dirty) override;
    void SetPointSize(float size, bool dirty) override;
    void EnablePolygonOffset(bool enable) override;
    void SetPolygonOffset(float factor) override;
    void EnableClipping(bool enable, bool dirty) override;
    void SetColorMask(bool r, bool g, bool b, bool a, bool dirty) override;
    void SetColorWriteEnable(uint32_t bits) override;
    void SetAlphaTestEnable(bool enable, bool dirty) override;
    void SetAlphaFunc(int32_t func, float reference, bool dirty) override;
    void SetAlphaBlendEnable(bool enable, bool dirty) override;
    void SetBlendOp(int32_t op, bool dirty) override;
    void SetBlendFunc(int32_t source, int32_t destination, bool dirty) override;
    void SetBlendFactor(float r, float g, float b, float a, bool dirty) override;
    void SetZTestEnable(bool enable, bool dirty) override;
    void SetZWriteEnable(bool enable, bool dirty) override;
    void SetZFunc(int32_t func, bool dirty) override;
    void SetZBias(float bias, bool dirty) override;
    void SetStencilEnable(bool enable, bool dirty) override;
    void SetStencilTwoSideEnable(bool enable, bool dirty) override;
    void SetStencilActiveFace(int32_t face, bool) override { stencilFace = face; }
    void SetStencilOp(int32_t fail, int32_t zFail, int32_t pass, bool dirty) override;
    void SetStencilFunc(int32_t func, int32_t reference, uint32_t mask, bool dirty) override;
    void SetStencilWriteMask(uint32_t mask, bool dirty) override;
    void SetTextureFactor(uint32_t color) override;
    void SetLightingEnable(bool enable, bool dirty) override;
    void SetAmbientColor(uint32_t color, bool dirty) override;
    void SetLocalViewer(bool enable, bool dirty) override;
    void SetSpecularEnable(bool enable, bool dirty) override;
    void SetColorMaterial(int32_t mode, bool dirty) override;
    void SetFogEnable(bool enable, bool dirty) override;
    void SetFogColor(float r, float g, float b, float a, bool dirty) override;
    void SetFogStart(float distance, bool dirty) override;
    void SetFogEnd(float distance, bool dirty) override;
    void SetFogDensity(float density, bool dirty) override;
    void SetFogMode(int32_t mode, bool dirty) override;
    void EnableTexture(int32_t, bool) override {}
    void EnableTextureGen(int32_t coordinate, bool enable, bool dirty) override;
    void SetTextureGenMode(int32_t coordinate, int32_t mode, bool dirty) override;
    void SetTextureGenEyePlane(int32_t, const float[4], bool) override {}
    void SetTextureGenObjectPlane(int32_t, const float[4], bool) override {}
    void SetTextureTransformFlags(int32_t layer, uint32_t flags) override;
    void SetTextureConst(float r, float g, float b, float a, bool dirty) override;
    void SetTextureBlendColorOp(int32_t op, int32_t arg1, int32_t arg2, int32_t arg3, float scale, bool dirty) override;
    void SetTextureBlendAlphaOp(int32_t op, int32_t arg1, int32_t arg2, int32_t arg3, float scale, bool dirty) override;
    void SetBumpMapping_HeightMapPara(float m00, float m01, float m10, float m11, float luminanceScale,
                                      float luminanceOffset) override;
    void SetMaterial(const Material& material, bool dirty) override;
    bool EnableLight(int32_t handle) override;
    bool DisableLight(int32_t handle) override;
    bool BeginScene() override;
    bool EndScene() override;
    void Clear(bool color, bool depth, bool stencil) override;
    void SwapBuffers() override;
    int32_t GetPassCount() override;
    void PushMatrix(int32_t kind) override;
    void PopMatrix(int32_t kind) override;
    void LoadIdentity(int32_t kind) override;
    void ActivateTextureLayer(int32_t layer) override;
    int32_t GetActiveTextureLayer() override { return activeLayer; }
    void SetShader(IShader* shader) override;
    IShader* GetShader() override { return currentShader; }
    bool IsStateDirty() override { return stateDirty; }
    void SetStateDirty(bool dirty) override { stateDirty = dirty; }

    // ---- Read-back ----
    // Pixel format 4 (32-bit RGBA) only: the last shown frame, rows top
    // first, the rectangle counted like the viewport (y from the bottom);
    // false for a rectangle outside the window.
    bool ReadColorBuffer(int32_t x, int32_t y, int32_t width, int32_t height, int32_t pixelFormat, int32_t dataType,
                         void* out) override;
    bool ReadDepthBuffer(int32_t, int32_t, int32_t, int32_t, int32_t, void*) override { return false; }
    bool ReadStencilBuffer(int32_t x, int32_t y, int32_t width, int32_t height, int32_t dataType, void* out) override;

    // ---- Operations this device answers with a log line only ----
    void PushRenderStates() override;
    void PopRenderStates() override;
    void SetGlobalColor(uint32_t color) override;
    void SetGlobalColor(float r, float g, float b, float a) override;
    void SetGlobalColorub(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override;
    void GetGlobalColor(float& r, float& g, float& b, float& a) override;
    // The relative transforms leave every matrix as it is on this device.
    void PostMultiply(int32_t, const math::mat44&) override {}
    void PreMultiply(int32_t, const math::mat44&) override {}
    void PostRotate(int32_t, float, float, float, float) override {}
    void PreRotate(int32_t, float, float, float, float) override {}
    void PostRotate(int32_t, float, float, float) override {}
    void PreRotate(int32_t, float, float, float) override {}
    void PostTranslate(int32_t, float, float, float) override {}
    void PreTranslate(int32_t, float, float, float) override {}
    void PostScale(int32_t, float, float, float) override {}
    void PreScale(int32_t, float, float, float) override {}

    // ---- Cursor ----
    // With a usable hardware cursor a null texture hides it; otherwise the
    // software cursor of the base takes the call.
    bool SetCursor(ITexture* texture, int32_t hotspotX, int32_t hotspotY) override;
    // Nothing while the layer shows the cursor.
    void DrawCursor(int32_t x, int32_t y) override;


    // ---- Streams and draws (ID3D9DeviceDraw.cpp) ----
    void SetStreamSource(IVertexArray* array, uint32_t mask) override;
    void SetStreamState(uint32_t mask) override;
    void RenderStreams(int32_t primitiveType, int32_t primitiveCount, void* passParameter) override;
    void RenderStreamsFrom(int32_t primitiveType, int32_t firstVertex, int32_t primitiveCount,
                           void* passParameter) override;
    void RenderStreamsIndexed(IIndexArray* indices, int32_t primitiveType, int32_t primitiveCount, int32_t firstIndex,
                              void* passParameter) override;
    void RenderStreams(int32_t primitiveType, int32_t primitiveCount, uint32_t streamMask) override;
    void RenderStreamsIndexed(IIndexArray* indices, int32_t primitiveType, int32_t primitiveCount, int32_t firstIndex,
                              uint32_t streamMask) override;
    bool BeginPass(int32_t pass) override;
    void EndPass() override;
    void ExecuteDisplayList(IDisplayList* list) override;
    IDisplayList* CreateDisplayList() override;
    void DeleteDisplayList(IDisplayList* list) override;
    bool Begin(int32_t primitiveType) override;
    void Vertex(float x, float y, float z) override;
    void Normal(float x, float y, float z) override;
    void Color3(float r, float g, float b) override;
    void Color4(float r, float g, float b, float a) override;
    void SecondaryColor(float r, float g, float b) override;
    void FogCoord(float f) override;
    void VertexWeight(float w) override;
    void TexCoord1(int32_t layer, float s) override;
    void TexCoord2(int32_t layer, float s, float t) override;
    void TexCoord3(int32_t layer, float s, float t, float r) override;
    void End() override;
    bool BeginOcclusionQuery(uint32_t slot = 0) override;
    void EndOcclusionQuery(uint32_t slot = 0) override;
    uint32_t GetOcclusionQueryResult(uint32_t slot = 0) override;
    GPUProgram2* CreateGPUProgram(const char* name) override;
    bool BindGPUProgram(GPUProgram2* program) override;
    void UnbindGPUProgram(int32_t kind) override;
    bool Project(float objX, float objY, float objZ, const math::mat44& modelView, const math::mat44& projection,
                 const int32_t viewport[4], float& winX, float& winY, float& winZ) override;
    bool UnProject(float winX, float winY, float winZ, const math::mat44& modelView, const math::mat44& projection,
                   const int32_t viewport[4], float& objX, float& objY, float& objZ) override;

    // ---- Resources (ID3D9DeviceResources.cpp) ----
    bool SetRenderTarget(ITexture* target) override;
    ITexture* GetRenderTarget() override { return renderTarget; }
    bool StretchRect(const StretchRectDesc& desc) override;
    ITexture* LoadTexture(const char* name, const char* fileName, uint32_t flags, int32_t format) override;
    ITexture* CreateTextureFromDesc(const char* name, const TextureDesc& desc) override;
    ITexture* AllocateTexture(const char* name, const void* pixels, int32_t width, int32_t height, int32_t depth,
                              int32_t format, uint32_t flags) override;
    ITexture* Create1DTexture(const char* name, kernel::IRWops* source, int32_t codecKind, bool normalMap,
                              bool compressed, bool mipmaps) override;
    ITexture* Create2DTexture(const char* name, kernel::IRWops* source, int32_t codecKind, bool renderTarget,
                              bool normalMap, bool compressed, bool mipmaps) override;
    ITexture* Create3DTexture(const char* name, int32_t format, const void* pixels, int32_t width, int32_t height,
                              int32_t depth, bool mipmaps) override;
    ITexture* CreateTextureFromDDS(const char* name, const void* data, uint32_t size) override;
    ITexture* CreateCubeMap(const char* name, kernel::IRWops* const sources[6], const int32_t codecKinds[6],
                            bool renderTarget, bool normalMap, bool compressed, bool mipmaps) override;
    ITexture* LookupTexture(const char* name) override;
    void FreeTexture(ITexture* texture) override;
    void ReleaseTexture(ITexture* texture) override;
    void PurgeTextures() override;
    void BindTexture(ITexture* texture) override;
    ITexture* GetBoundTexture(int32_t layer) override;
    void SetTextureFilter(ITexture* texture, int32_t which, int32_t filter, bool dirty) override;
    void EnableAnisotropicFilter(ITexture* texture, bool enable, bool dirty) override;
    void SetTextureWrapping(ITexture* texture, int32_t axis, int32_t mode, bool dirty) override;
    IVertexArray* AllocVertexArray(uint32_t format, int32_t vertexCount, int32_t usage) override;
    IVertexArray* AllocShadowVertexArray(uint32_t format, IVertexArray* source) override;
    void FreeVertexArray(IVertexArray* array) override;
    IIndexArray* AllocIndexArray(int32_t indexCount, int32_t usage) override;
    void FreeIndexArray(IIndexArray* array) override;
    void FreeAllArrays() override;
    IShader* AllocShader(const char* name) override;
    IShader* LoadShader(const char* text, int32_t* errorLine) override;
    IShader* LookupShader(const char* name) override;
    void FreeShader(IShader* shader) override;
    ITexMap* AllocTexMap(int32_t kind, const char* name) override;
    ITexMap* LoadTexMap(const char* text, int32_t* errorLine) override;
    ITexMap* LookupTexMap(const char* name) override;
    void FreeTexMap(ITexMap* map) override;
    IShaderPass* CreateShaderPass() override;
    void DestroyShaderPass(IShaderPass* pass) override;
    void SetShaderPass(IShaderPass* pass) override;
    IShaderPass* GetShaderPass() override { return currentPass; }
    void ReportResources(bool verbose) override;
    void SetUserPointer(void* pointer) override { userPointer = pointer; }
    void* GetUserPointer() override { return userPointer; }

    ID3D9TextureManager* GetTextureManager() const { return textureManager.get(); }
    ID3D9VBManager* GetVBManager() const { return vbManager.get(); }
    // The stream mask of the vertex declaration in use (~0u before the first).
    uint32_t GetDeclarationKey() const { return declarationKey; }

private:
    static constexpr int32_t kStages = 8;

    // The cached render state; sent (and the state marked dirty when asked)
    // only on a change. Floats compare within 0.0001 when `tolerant`.
    void setRenderState(uint32_t state, uint32_t value, bool dirty = false);
    void setRenderStateFloat(uint32_t state, float value, bool tolerant, bool dirty = false);
    void setStageState(int32_t stage, uint32_t type, uint32_t value, bool dirty = false);
    // D3DRS_CULLMODE for the cached cull mode and front face; 0 when invalid.
    uint32_t cullValue() const;
    uint32_t fillValue() const;
    uint32_t targetHeight() const;
    // The cached viewport of a new draw target (the layer resets its own).
    void useTargetViewport(uint32_t width, uint32_t height);
    void applyTransform(int32_t kind);
    // The clip-space move (times w) that puts engine geometry's pixel edges
    // on whole coordinates on this device, for the current viewport: the
    // projection takes it for fixed-function drawing, the pixel-centre
    // constant for vertex programs.
    void pixelCentreShift(float& dx, float& dy) const;
    void setTextureBlend(bool alpha, int32_t op, int32_t arg1, int32_t arg2, int32_t arg3, bool dirty);
    void markDirty(bool dirty) {
        if (dirty) SetStateDirty(true);
    }
    bool createsPixelProgramsOf(const char* profile);
    void fillCaps();
    void createManagers();
    std::vector<ID3D9Object*> managerObjects() const;
    // Drops what the layer forgot with a reset or a loss.
    void forgetDeviceBindings();
    // Binds the streams of the mask and sets its declaration when the mask
    // differs from the last one.
    void selectDeclaration(uint32_t mask);
    // The draw of one pass: primitives of an engine type from the vertex
    // firstVertex on, through the quad index buffer for non-indexed quads.
    void drawPrimitives(int32_t primitiveType, int32_t firstVertex, int32_t count);
    void drawIndexed(int32_t primitiveType, int32_t count, int32_t firstIndex);
    bool bindIndices(IIndexArray* indices, bool always);
    // False (logged) for a missing or short index array or a refused type.
    bool checkIndexed(IIndexArray* indices, int32_t primitiveType, int32_t count, int32_t firstIndex,
                      const char* method);
    // The diffuse-modulate draw of the bound streams when a pass asks for
    // streams that are not bound; first is the first index of an indexed
    // draw, the first vertex otherwise.
    void drawFallback(int32_t primitiveType, int32_t count, IIndexArray* indices, int32_t first);
    bool ensureQuadIndices(int32_t quads);
    // Drops the cached back-buffer and depth-stencil surfaces.
    void releaseSurfaces();

    CD3D9CoreDevice core;
    uint32_t renderStates[platform::D3DRS_COUNT] = {};
    uint32_t stageStates[kStages][platform::D3DTSS_COUNT] = {};
    platform::D3DLIGHT9 lightSlots[8] = {};
    bool lightSlotEnabled[8] = {};
    platform::D3DMATERIAL9 material{};
    Material engineMaterial;  // what `material` was made from
    IDirect3DSurface9* backBufferSurface = nullptr;
    IDirect3DSurface9* depthStencilSurface = nullptr;
    IDirect3DSurface9* readBackSurface = nullptr;  // ReadColorBuffer's copy of the screen
    bool hardwareCursor = false;
    float clipPlanes[6][4] = {};
    uint32_t clipPlaneMask = 0;
    platform::D3DVIEWPORT9 viewport{};
    uint32_t clearColor = 0;  // D3DCOLOR
    float clearDepth = 1.0f;
    int32_t clearStencil = 0;
    uint32_t colorMask = 15;
    int32_t frontFace = FRONTFACE_CCW;
    int32_t stencilFace = 0;
    int32_t activeLayer = 0;
    TransformState transforms;
    IShader* currentShader = nullptr;
    IShaderPass* currentPass = nullptr;
    std::unique_ptr<ID3D9TextureManager> textureManager;
    std::unique_ptr<ID3D9VBManager> vbManager;
    std::unique_ptr<ID3D9IBManager> ibManager;
    std::unique_ptr<IShaderManager> shaderManager;
    std::unique_ptr<ITexMapManager> texMapManager;
    IVertexArray* boundArray = nullptr;
    uint32_t boundStreams = 0;
    bool streamsChanged = false;
    uint32_t declarationKey = ~0u;
    IIndexArray* lastIndices = nullptr;
    platform::IDirect3DIndexBuffer9* quadIndices = nullptr;
    int32_t quadIndexCapacity = 0;  // quads
    std::vector<platform::IDirect3DQuery9*> occlusionQueries;  // by slot; null before its first begin
    void releaseOcclusionQueries();
    ITexture* renderTarget = nullptr;
    ITexture* cursorTexture = nullptr;
    int32_t cursorHotspot[2] = {};
    platform::IDirect3DVertexShader9* boundVertexShader = nullptr;
    platform::IDirect3DPixelShader9* boundPixelShader = nullptr;
    bool vertexProgramBound = false, pixelProgramBound = false;
    void* userPointer = nullptr;
    bool stateDirty = true;
    bool started = false;
};

}  // namespace vexel::glrender
