#pragma once
// IGLDevice: the OpenGL render device. It runs on the context that the
// render window made current on the main thread and talks to OpenGL 1.x
// directly and to the extension entry points the loader resolved; it never
// creates a context of its own.
//
// Matrices are 4x4 floats as glLoadMatrixf reads them; products are in
// OpenGL's convention (column vectors, A*B applies B first), which is the
// math library's own. The device keeps the camera C (its inverse is the
// view V), the world W and the projection P and loads V*W as OpenGL's
// model-view; the derived matrices are computed when they are asked for.
#include <cstdint>
#include <memory>
#include <vector>

#include "glrender/device/IRenderDevice.h"
#include "glrender/material/ShaderPassDesc.h"

namespace vexel::glrender {

class IVBManager;
class IIBManager;
class IShaderManager;
class IGLDisplayList;
class IGLTextureManager;
class ITexMapManager;

class IGLDevice : public IRenderDevice {
public:
    // Reads the clear values, front face and matrices from the current
    // context and creates the managers.
    IGLDevice();
    ~IGLDevice() override;

    // ---- State (clear values, viewport, read-back, render states) ----
    uint32_t GetAmbient() override;
    void SetAmbient(uint32_t color) override;
    void SetUserPointer(void* pointer) override { userPointer = pointer; }
    void* GetUserPointer() override { return userPointer; }
    void SetUserPointer2(void* pointer) override { userPointer2 = pointer; }
    void* GetUserPointer2() override { return userPointer2; }
    void Close() override;
    void SetClearColorPacked(uint32_t color) override;
    void SetClearColor(float r, float g, float b, float a) override;
    void GetClearColor(float& r, float& g, float& b, float& a) override;
    void SetClearDepth(float depth) override;
    void SetClearStencil(int32_t stencil) override;
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void GetViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height) override;
    void SetDepthRange(float nearValue, float farValue) override;
    bool ReadColorBuffer(int32_t x, int32_t y, int32_t width, int32_t height, int32_t pixelFormat, int32_t dataType,
                         void* out) override;
    bool ReadDepthBuffer(int32_t x, int32_t y, int32_t width, int32_t height, int32_t dataType, void* out) override;
    bool ReadStencilBuffer(int32_t x, int32_t y, int32_t width, int32_t height, int32_t dataType, void* out) override;
    bool StretchRect(const StretchRectDesc& desc) override;
    void PushRenderStates() override;
    void PopRenderStates() override;
    void SetGlobalColor(uint32_t color) override;
    void SetGlobalColor(float r, float g, float b, float a) override;
    void SetGlobalColorub(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override;
    void GetGlobalColor(float& r, float& g, float& b, float& a) override;
    bool SetClipPlane(int32_t index, float a, float b, float c, float d) override;
    bool GetClipPlane(int32_t index, float& a, float& b, float& c, float& d) override;
    void EnableClipPlane(int32_t index, bool enable) override;
    bool IsClipPlaneEnabled(int32_t index) override;
    void EnableDither(bool enable) override;
    void EnableSmooth(int32_t kind, bool enable) override;
    void SetLineWidth(float width, bool dirty) override;
    void SetNormalizeNormals(bool enable, bool dirty) override;
    void SetCullMode(int32_t mode, bool dirty) override;
    int32_t GetCullMode() override;
    void SetFrontFace(int32_t face) override;
    int32_t GetFrontFace() override { return frontFace; }
    void FlipFrontFace() override;
    void SetShadeMode(int32_t mode, bool dirty) override;
    void SetFillMode(int32_t mode, bool dirty) override;
    int32_t GetFillMode() override;
    void SetPointSize(float size, bool dirty) override;
    void EnablePolygonOffset(bool enable) override;
    void SetPolygonOffset(float factor) override;
    void EnableClipping(bool enable, bool dirty) override;
    void SetColorMask(bool r, bool g, bool b, bool a, bool dirty) override;
    // Stored as by every device and applied as the colour mask (bits 1
    // red, 2 green, 4 blue, 8 alpha), as the Direct3D 9 device applies it.
    void SetColorWriteEnable(uint32_t bits) override;
    void SetAlphaTestEnable(bool enable, bool dirty) override;
    bool GetAlphaTestEnable() override;
    void SetAlphaFunc(int32_t func, float reference, bool dirty) override;
    void SetAlphaBlendEnable(bool enable, bool dirty) override;
    bool GetAlphaBlendEnable() override;
    void SetBlendOp(int32_t op, bool dirty) override;
    void SetBlendFunc(int32_t source, int32_t destination, bool dirty) override;
    void SetBlendFactor(float r, float g, float b, float a, bool dirty) override;
    void SetZTestEnable(bool enable, bool dirty) override;
    void SetZWriteEnable(bool enable, bool dirty) override;
    void SetZFunc(int32_t func, bool dirty) override;
    void SetZBias(float bias, bool dirty) override;
    void SetStencilEnable(bool enable, bool dirty) override;
    void SetStencilTwoSideEnable(bool enable, bool dirty) override;
    void SetStencilActiveFace(int32_t face, bool dirty) override;
    void SetStencilOp(int32_t fail, int32_t zFail, int32_t pass, bool dirty) override;
    void SetStencilFunc(int32_t func, int32_t reference, uint32_t mask, bool dirty) override;
    void SetStencilWriteMask(uint32_t mask, bool dirty) override;
    void SetTextureFactor(uint32_t color) override;
    void SetLightingEnable(bool enable, bool dirty) override;
    bool GetLightingEnable() override;
    void SetAmbientColor(uint32_t color, bool dirty) override;
    void SetLocalViewer(bool enable, bool dirty) override;
    void SetSpecularEnable(bool enable, bool dirty) override;
    void SetColorMaterial(int32_t mode, bool dirty) override;
    void SetFogEnable(bool enable, bool dirty) override;
    bool GetFogEnable() override;
    void SetFogColor(float r, float g, float b, float a, bool dirty) override;
    void SetFogStart(float distance, bool dirty) override;
    void SetFogEnd(float distance, bool dirty) override;
    void SetFogDensity(float density, bool dirty) override;
    void SetFogMode(int32_t mode, bool dirty) override;
    void EnableTexture(int32_t kind, bool enable) override;
    void EnableTextureGen(int32_t coordinate, bool enable, bool dirty) override;
    void SetTextureGenMode(int32_t coordinate, int32_t mode, bool dirty) override;
    void SetTextureGenEyePlane(int32_t coordinate, const float plane[4], bool dirty) override;
    void SetTextureGenObjectPlane(int32_t coordinate, const float plane[4], bool dirty) override;
    void SetTextureTransformFlags(int32_t layer, uint32_t flags) override;
    void SetTextureConst(float r, float g, float b, float a, bool dirty) override;
    void SetTextureBlendColorOp(int32_t op, int32_t arg1, int32_t arg2, int32_t arg3, float scale, bool dirty) override;
    void SetTextureBlendAlphaOp(int32_t op, int32_t arg1, int32_t arg2, int32_t arg3, float scale, bool dirty) override;
    void SetBumpMapping_HeightMapPara(float m00, float m01, float m10, float m11, float luminanceScale,
                                      float luminanceOffset) override;
    void SetMaterial(const Material& material, bool dirty) override;
    bool EnableLight(int32_t handle) override;
    bool DisableLight(int32_t handle) override;

    // ---- Frame, streams, draws, display lists, immediate mode ----
    bool BeginScene() override;
    bool EndScene() override;
    void Clear(bool color, bool depth, bool stencil) override;
    void SetStreamSource(IVertexArray* array, uint32_t mask) override;
    void SetStreamState(uint32_t mask) override { boundStreams = mask; }
    void RenderStreams(int32_t primitiveType, int32_t primitiveCount, void* passParameter) override;
    void RenderStreamsFrom(int32_t primitiveType, int32_t firstVertex, int32_t primitiveCount,
                           void* passParameter) override;
    void RenderStreamsIndexed(IIndexArray* indices, int32_t primitiveType, int32_t primitiveCount, int32_t firstIndex,
                              void* passParameter) override;
    void RenderStreams(int32_t primitiveType, int32_t primitiveCount, uint32_t streamMask) override;
    void RenderStreamsIndexed(IIndexArray* indices, int32_t primitiveType, int32_t primitiveCount, int32_t firstIndex,
                              uint32_t streamMask) override;
    void ExecuteDisplayList(IDisplayList* list) override;
    void SwapBuffers() override;
    int32_t GetPassCount() override;
    bool BeginPass(int32_t pass) override;
    void EndPass() override;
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
    bool SetRenderTarget(ITexture* target) override;
    ITexture* GetRenderTarget() override { return renderTarget; }

    // ---- Transforms ----
    void SetTransform(int32_t kind, const math::mat44* matrix) override;
    bool GetTransform(int32_t kind, math::mat44& matrix) override;
    void PushMatrix(int32_t kind) override;
    void PopMatrix(int32_t kind) override;
    void PostMultiply(int32_t kind, const math::mat44& matrix) override;
    void PreMultiply(int32_t kind, const math::mat44& matrix) override;
    void LoadIdentity(int32_t kind) override;
    void PostRotate(int32_t kind, float angle, float x, float y, float z) override;
    void PreRotate(int32_t kind, float angle, float x, float y, float z) override;
    void PostRotate(int32_t kind, float angleX, float angleY, float angleZ) override;
    void PreRotate(int32_t kind, float angleX, float angleY, float angleZ) override;
    void PostTranslate(int32_t kind, float x, float y, float z) override;
    void PreTranslate(int32_t kind, float x, float y, float z) override;
    void PostScale(int32_t kind, float x, float y, float z) override;
    void PreScale(int32_t kind, float x, float y, float z) override;
    bool Project(float objX, float objY, float objZ, const math::mat44& modelView, const math::mat44& projection,
                 const int32_t viewport[4], float& winX, float& winY, float& winZ) override;
    bool UnProject(float winX, float winY, float winZ, const math::mat44& modelView, const math::mat44& projection,
                   const int32_t viewport[4], float& objX, float& objY, float& objZ) override;

    // ---- Resources ----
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
    void ActivateTextureLayer(int32_t layer) override;
    int32_t GetActiveTextureLayer() override;
    IVertexArray* AllocVertexArray(uint32_t format, int32_t vertexCount, int32_t usage) override;
    IVertexArray* AllocShadowVertexArray(uint32_t format, IVertexArray* source) override;
    void FreeVertexArray(IVertexArray* array) override;
    IIndexArray* AllocIndexArray(int32_t indexCount, int32_t usage) override;
    void FreeIndexArray(IIndexArray* array) override;
    IDisplayList* CreateDisplayList() override;
    void DeleteDisplayList(IDisplayList* list) override;
    IShader* AllocShader(const char* name) override;
    IShader* LoadShader(const char* text, int32_t* errorLine) override;
    IShader* LookupShader(const char* name) override;
    void FreeShader(IShader* shader) override;
    void SetShader(IShader* shader) override;
    IShader* GetShader() override { return currentShader; }
    ITexMap* AllocTexMap(int32_t kind, const char* name) override;
    ITexMap* LoadTexMap(const char* text, int32_t* errorLine) override;
    ITexMap* LookupTexMap(const char* name) override;
    void FreeTexMap(ITexMap* map) override;
    IShaderPass* CreateShaderPass() override;
    void DestroyShaderPass(IShaderPass* pass) override;
    void SetShaderPass(IShaderPass* pass) override;
    IShaderPass* GetShaderPass() override { return currentPass; }
    bool IsStateDirty() override { return stateDirty; }
    void SetStateDirty(bool dirty) override { stateDirty = dirty; }
    void FreeAllArrays() override;
    // One query object per slot, made on the slot's first begin, through
    // GL_ARB_occlusion_query or else GL_NV_occlusion_query; false without
    // either.
    bool BeginOcclusionQuery(uint32_t slot = 0) override;
    void EndOcclusionQuery(uint32_t slot = 0) override;
    // The pixel count of the slot's last ended query (waits for it);
    // 0xFFFFFFFF (-1 as a signed count) before the slot's first query
    // ended, 0 without queries.
    uint32_t GetOcclusionQueryResult(uint32_t slot = 0) override;
    void ReportResources(bool verbose) override;
    GPUProgram2* CreateGPUProgram(const char* name) override;
    // Programs are never bound on this device: nothing changes and the
    // answer is false (no program is in effect).
    bool BindGPUProgram(GPUProgram2*) override { return false; }
    void UnbindGPUProgram(int32_t) override {}

    // ---- Outside the slot list ----
    // The engine's file texture: a 2D texture of the image file, flags 0x2
    // no mipmaps, 0x8 normal map, 0x10 compressed.
    ITexture* LoadTextureFile(const char* name, const char* fileName, uint32_t flags);
    IGLTextureManager* GetTextureManager() const { return textureManager.get(); }
    ITexMapManager* GetTexMapManager() const { return texMapManager.get(); }
    IShaderManager* GetShaderManager() const { return shaderManager.get(); }
    // Display lists the device still owns (tests).
    size_t GetDisplayListCount() const { return displayLists.size(); }
    // The client arrays the device holds enabled, in stream bits.
    uint32_t GetEnabledArrays() const { return enabledArrays; }
    uint32_t GetBoundStreams() const { return boundStreams; }
    // Whether a texture target may be enabled on the layer: false only when
    // the device disabled every target there and enabled none since.
    // Switching layers just to find nothing enabled makes Mesa revalidate
    // its texture state on the next draw.
    bool MayHaveTextureEnabled(int32_t layerIndex) const {
        return layerIndex < 0 || layerIndex > 7 || textureTargetsOn[layerIndex] != 0;
    }

private:
    friend class IGLDisplayList;

    // Deletes the query objects (the device closes).
    void ReleaseOcclusionQuery();
    void markDirty(bool dirty) {
        if (dirty) SetStateDirty(true);
    }
    // The model-view V*W into OpenGL.
    void loadModelView();
    // Recomputes the derived matrix of the block index when stale.
    const math::mat44& derived(int32_t index);
    math::mat44* matrixOfKind(int32_t kind);
    // SetTransform without its check for an unchanged matrix.
    void loadTransform(int32_t kind, const math::mat44* matrix);
    // A matrix operation's result (already in the block) loaded into OpenGL.
    void applyKind(int32_t kind);
    // The kind's matrix multiplied by op on the left (op * matrix) or on the
    // right, then applied; false for a kind without a matrix.
    bool multiplyKind(int32_t kind, const math::mat44& op, bool onLeft);
    // Enables or disables client arrays so that exactly the mask's streams
    // are on (pointers untouched).
    void applyStreamMask(uint32_t mask);
    void enableArray(uint32_t bit, uint32_t glArray, bool enable);
    // One stream-mask draw of the current pass (the raw forms).
    void drawWithPasses(int32_t mode, int32_t vertexCount, int32_t primitiveCount, void* passParameter,
                        IIndexArray* indices, int32_t firstIndex);
    bool checkIndexRange(IIndexArray* indices, int32_t primitiveType, int32_t primitiveCount, int32_t firstIndex,
                         int32_t& vertexCount);
    // Lit geometry takes the colour-material component from the vertex
    // colour only when the draw has a colour stream; without one the
    // material's own colours light it. True when the colour material was
    // switched off for the draw; resumeColorMaterial switches it back on.
    bool suspendColorMaterial();
    void resumeColorMaterial(bool suspended);
    // The last SetMaterial's colours, given again where a colour material
    // has overwritten one of them.
    void restoreMaterialColours();
    void combinerStage(bool alpha, int32_t op, int32_t arg1, int32_t arg2, int32_t arg3, float scale);
    void disableTextureTargets();
    int32_t layer();

    // ---- Fields ----
    uint8_t globalColor[4] = {255, 255, 255, 255};
    int32_t colorMaterialMode = 0;  // as SetColorMaterial last set it; 0 is GL's initial state
    Material currentMaterial;
    float clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool clearColorPending = false;
    float clearDepth = 1.0f;
    bool clearDepthPending = false;
    int32_t clearStencil = 0;
    bool clearStencilPending = false;
    int32_t frontFace = 0;  // 0 clockwise, 1 counter-clockwise

    // Transform block: C, W, P, V*W, P*(V*W), inverse(V*W), V, inverse(W),
    // inverse(P), inverse(P*V*W).
    math::mat44 block[10];
    math::mat44 textureMatrices[8];
    // Stale: P*MV, inverse W, inverse MV, inverse P, inverse P*MV.
    bool stale[5] = {true, true, true, true, true};
    bool inImmediateMode = false;

    std::unique_ptr<IVBManager> vbManager;
    std::unique_ptr<IIBManager> ibManager;
    std::unique_ptr<IGLTextureManager> textureManager;
    IShaderPass* currentPass = nullptr;
    bool stateDirty = false;
    uint32_t enabledArrays = 0;
    uint32_t boundStreams = 0;
    IShader* currentShader = nullptr;
    std::unique_ptr<IShaderManager> shaderManager;
    struct OcclusionQuerySlot {
        uint32_t name = 0;  // the query object, 0 before the first begin
        bool nv = false;    // made through the NV functions
        bool ended = false;
    };
    std::vector<OcclusionQuerySlot> occlusionQueries;  // by slot
    std::unique_ptr<ITexMapManager> texMapManager;
    std::vector<math::mat44> matrixStacks[3];
    std::vector<math::mat44> textureStacks[8];
    int32_t projectionOverflow = 0;
    int32_t textureOverflow[8] = {};
    ITexture* renderTarget = nullptr;
    // The read and draw framebuffer objects of StretchRect, 0 before the
    // first copy.
    uint32_t copyFramebuffers[2] = {0, 0};
    void ReleaseCopyFramebuffers();
    // The size of what StretchRect reads without a source: the render
    // target's, else the window's client (the viewport's far corner when
    // the window gives none).
    void GetFrameSize(int32_t& width, int32_t& height);
    std::vector<IGLDisplayList*> displayLists;
    bool lightsDirty = false;
    void* userPointer2 = nullptr;
    void* userPointer = nullptr;
    int32_t genModes[8][4] = {};
    int32_t genCounts[8] = {};
    // Per layer, the targets (bits 1 << kind) that may be enabled.
    uint8_t textureTargetsOn[8] = {0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF};
};

// The device's display list: one OpenGL list name, recorded between Begin
// and End. The device that created it deletes the OpenGL list.
class IDisplayList {
public:
    virtual ~IDisplayList() = default;
    virtual bool Begin() = 0;
    virtual void End() = 0;
};

class IGLDisplayList : public IDisplayList {
public:
    explicit IGLDisplayList(uint32_t listName) : name(listName) {}
    bool Begin() override;
    void End() override;
    uint32_t GetListName() const { return name; }

private:
    uint32_t name = 0;
    bool recording = false;
};

}  // namespace vexel::glrender
