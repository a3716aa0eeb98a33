#pragma once
// IRenderDevice: the one interface through which the engine draws. Exactly
// one device exists at a time; it is created by class name under the object
// name "$RenderDevice" (see l3RenderGL) and found by that name. It is a
// fixed-function pipeline (render states one call at a time, a matrix stack
// per transform kind, eight lights, eight texture layers) and the facade of
// the managers it owns (textures, texture maps, shaders, vertex and index
// arrays, display lists).
//
// Render-state setters end in a bool `dirty`: when true and the value
// changed, the device marks its state dirty so that the current shader pass
// re-applies its own states before the next draw; shader passes pass false.
// Operations that forward to a manager do nothing and return null or 0 when
// that manager does not exist. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "glrender/device/RenderTypes.h"
#include "glrender/material/LightDesc.h"
#include "kernel/math/BaseMatrix.h"
#include "kernel/objects/Object.h"

namespace vexel::kernel {
class IRWops;
}
namespace vexel::basic {
class l3Image;
}

namespace vexel::glrender {

class IRenderWindow;
class ITexture;
class IVertexArray;
class IIndexArray;
class IShader;
class IShaderPass;
class ITexMap;
class IDisplayList;
class GPUProgram2;
struct TextureDesc;
struct Material;

// The copy record of StretchRect: a source and a destination surface with
// their rectangles (null: the whole surface) and the filter.
struct StretchRectDesc {
    ITexture* source = nullptr;
    const int32_t* sourceRect = nullptr;  // left, top, right, bottom
    ITexture* destination = nullptr;
    const int32_t* destinationRect = nullptr;
    int32_t filter = 0;
    bool depth = false;  // the depth surfaces rather than the colour
};

class IRenderDevice : public kernel::l3Object {
public:
    // A named key's handler: (device, the entry's value, the caller's argument).
    using KeyHandler = bool (*)(IRenderDevice* device, uintptr_t value, void* argument);
    struct KeyEntry {
        KeyHandler handler = nullptr;
        uintptr_t value = 0;
    };

    IRenderDevice();
    // Frees the light table, clears the window's back-reference, releases
    // the cursor objects and the window.
    ~IRenderDevice() override;

    // ---- 6..39 ----
    virtual uint32_t GetAmbient() { return 0; }  // 0xRRGGBBAA
    virtual void SetAmbient(uint32_t) {}
    virtual void SetUserPointer(void*) {}
    virtual void* GetUserPointer() { return nullptr; }
    virtual void SetUserPointer2(void*) {}
    virtual void* GetUserPointer2() { return nullptr; }
    // Releases managers, shader and display lists; runs at most once.
    virtual void Close() = 0;
    virtual void SetClearColorPacked(uint32_t color) = 0;  // red in the low byte
    virtual void SetClearColor(float r, float g, float b, float a) = 0;
    virtual void GetClearColor(float& r, float& g, float& b, float& a) = 0;
    virtual void SetClearDepth(float depth) = 0;
    virtual void SetClearStencil(int32_t stencil) = 0;
    // Viewport and scissor box.
    virtual void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void GetViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height) = 0;
    virtual void SetDepthRange(float, float) {}
    virtual float GetDepthRangeNear() { return depthRangeNear; }
    virtual float GetDepthRangeFar() { return depthRangeFar; }
    // Kinds 0..3; the view is the inverse of the camera; a null texture
    // matrix resets it to the identity.
    virtual void SetTransform(int32_t kind, const math::mat44* matrix) = 0;
    virtual bool GetTransform(int32_t kind, math::mat44& matrix) = 0;
    // False for an unknown pixel format or data type.
    virtual bool ReadColorBuffer(int32_t x, int32_t y, int32_t width, int32_t height, int32_t pixelFormat,
                                 int32_t dataType, void* out) = 0;
    virtual bool ReadDepthBuffer(int32_t x, int32_t y, int32_t width, int32_t height, int32_t dataType,
                                 void* out) = 0;
    virtual bool ReadStencilBuffer(int32_t x, int32_t y, int32_t width, int32_t height, int32_t dataType,
                                   void* out) = 0;
    virtual bool StretchRect(const StretchRectDesc&) { return false; }
    virtual void PushRenderStates() = 0;
    virtual void PopRenderStates() = 0;
    virtual void SetGlobalColor(uint32_t color) = 0;  // red in the low byte
    virtual void SetGlobalColor(float r, float g, float b, float a) = 0;
    virtual void SetGlobalColorub(uint8_t r, uint8_t g, uint8_t b, uint8_t a) = 0;
    virtual void GetGlobalColor(float& r, float& g, float& b, float& a) = 0;
    virtual bool SetClipPlane(int32_t index, float a, float b, float c, float d) = 0;
    virtual bool GetClipPlane(int32_t index, float& a, float& b, float& c, float& d) = 0;
    virtual void EnableClipPlane(int32_t index, bool enable) = 0;
    virtual bool IsClipPlaneEnabled(int32_t index) = 0;
    virtual void EnableDither(bool enable) = 0;

    // ---- 40..79 ----
    // kind 0 polygon, 1 line, 2 point.
    virtual void EnableSmooth(int32_t kind, bool enable) = 0;
    virtual void SetLineWidth(float width, bool dirty) = 0;
    virtual void SetNormalizeNormals(bool enable, bool dirty) = 0;
    virtual void SetCullMode(int32_t mode, bool dirty) = 0;
    virtual int32_t GetCullMode() { return cullMode; }
    virtual void SetFrontFace(int32_t face) = 0;
    virtual int32_t GetFrontFace() = 0;
    virtual void FlipFrontFace() = 0;
    virtual void SetShadeMode(int32_t mode, bool dirty) = 0;
    virtual void SetFillMode(int32_t mode, bool dirty) = 0;
    virtual int32_t GetFillMode() { return fillMode; }
    virtual void SetPointSize(float size, bool dirty) = 0;
    virtual void EnablePolygonOffset(bool enable) = 0;
    virtual void SetPolygonOffset(float factor) = 0;
    virtual void EnableClipping(bool enable, bool dirty) = 0;
    virtual void SetColorMask(bool r, bool g, bool b, bool a, bool dirty) = 0;
    virtual void SetAlphaTestEnable(bool enable, bool dirty) = 0;
    virtual bool GetAlphaTestEnable() { return alphaTestEnabled; }
    virtual void SetAlphaFunc(int32_t func, float reference, bool dirty) = 0;
    virtual void SetAlphaBlendEnable(bool enable, bool dirty) = 0;
    virtual bool GetAlphaBlendEnable() { return alphaBlendEnabled; }
    virtual void SetBlendOp(int32_t op, bool dirty) = 0;
    virtual void SetBlendFunc(int32_t source, int32_t destination, bool dirty) = 0;
    virtual void SetBlendFactor(float r, float g, float b, float a, bool dirty) = 0;
    virtual void SetZTestEnable(bool enable, bool dirty) = 0;
    virtual void SetZWriteEnable(bool enable, bool dirty) = 0;
    virtual void SetZFunc(int32_t func, bool dirty) = 0;
    virtual void SetZBias(float bias, bool dirty) = 0;
    virtual void SetStencilEnable(bool enable, bool dirty) = 0;
    virtual void SetStencilTwoSideEnable(bool enable, bool dirty) = 0;
    virtual void SetStencilActiveFace(int32_t face, bool dirty) = 0;  // 0 front, 1 back
    virtual void SetStencilOp(int32_t fail, int32_t zFail, int32_t pass, bool dirty) = 0;
    virtual void SetStencilFunc(int32_t func, int32_t reference, uint32_t mask, bool dirty) = 0;
    virtual void SetStencilWriteMask(uint32_t mask, bool dirty) = 0;
    virtual void SetTextureFactor(uint32_t color) = 0;
    virtual void SetLightingEnable(bool enable, bool dirty) = 0;
    virtual bool GetLightingEnable() { return lightingEnabled; }
    virtual void SetAmbientColor(uint32_t color, bool dirty) = 0;
    virtual uint32_t GetAmbientColor() { return ambientColor; }
    virtual void SetLocalViewer(bool enable, bool dirty) = 0;

    // ---- 80..119 ----
    virtual void SetSpecularEnable(bool enable, bool dirty) = 0;
    virtual void SetColorMaterial(int32_t mode, bool dirty) = 0;
    virtual void SetFogEnable(bool enable, bool dirty) = 0;
    virtual bool GetFogEnable() { return fogEnabled; }
    virtual void SetFogColor(float r, float g, float b, float a, bool dirty) = 0;
    virtual void GetFogColor(float& r, float& g, float& b, float& a);
    virtual void SetFogStart(float distance, bool dirty) = 0;
    virtual void SetFogEnd(float distance, bool dirty) = 0;
    virtual void SetFogDensity(float density, bool dirty) = 0;
    virtual void SetFogMode(int32_t mode, bool dirty) = 0;
    virtual float GetFogStart() { return fogStart; }
    virtual float GetFogEnd() { return fogEnd; }
    virtual float GetFogDensity() { return fogDensity; }
    virtual int32_t GetFogMode() { return fogMode; }
    virtual void SetWindFrequency(float value) { windFrequency = value; }
    virtual float GetWindFrequency() { return windFrequency; }
    virtual void SetWindStrength(float value) { windStrength = value; }
    virtual float GetWindStrength() { return windStrength; }
    virtual void SetWindDirection(const math::vec3& direction);
    virtual const float* GetWindDirection() { return windDirection; }
    virtual void EnableTexture(int32_t kind, bool enable) = 0;
    virtual void EnableTextureGen(int32_t coordinate, bool enable, bool dirty) = 0;
    virtual void SetTextureGenMode(int32_t coordinate, int32_t mode, bool dirty) = 0;
    virtual void SetTextureGenEyePlane(int32_t coordinate, const float plane[4], bool dirty) = 0;
    virtual void SetTextureGenObjectPlane(int32_t coordinate, const float plane[4], bool dirty) = 0;
    virtual void SetTextureTransformFlags(int32_t layer, uint32_t flags) = 0;
    virtual void SetTextureConst(float r, float g, float b, float a, bool dirty) = 0;
    virtual void SetTextureBlendColorOp(int32_t op, int32_t arg1, int32_t arg2, int32_t arg3, float scale,
                                        bool dirty) = 0;
    virtual void SetTextureBlendAlphaOp(int32_t op, int32_t arg1, int32_t arg2, int32_t arg3, float scale,
                                        bool dirty) = 0;
    virtual void SetBumpMapping_HeightMapPara(float m00, float m01, float m10, float m11, float luminanceScale,
                                              float luminanceOffset) = 0;
    virtual void SetMaterial(const Material& material, bool dirty) = 0;
    // Copies the record into the first free entry; the 1-based handle, 0
    // for a null record.
    virtual int32_t AddLight(const LightDesc* light);
    // Handle 0 is taken as 1. The entry stays at its address until the
    // device goes; changes reach the hardware at the next EnableLight.
    virtual LightDesc* GetLight(int32_t handle);
    virtual bool SetLight(int32_t handle, const LightDesc* light);
    // Takes a hardware slot (of 8) for the light and programs it.
    virtual bool EnableLight(int32_t handle) = 0;
    virtual bool DisableLight(int32_t handle) = 0;
    virtual void RemoveLight(int32_t handle);
    virtual bool IsLightValid(int32_t handle);
    virtual bool IsLightEnabled(int32_t handle);
    // Resets the per-frame counters and re-applies the enabled lights.
    virtual bool BeginScene() = 0;

    // ---- 120..159 ----
    virtual bool EndScene() = 0;
    virtual void Clear(bool color, bool depth, bool stencil) = 0;
    // Mask 0 binds every stream of the array.
    virtual void SetStreamSource(IVertexArray* array, uint32_t mask) = 0;
    virtual void SetStreamState(uint32_t mask) = 0;
    // Draws the bound streams once per pass of the current shader, handing
    // passParameter to each pass.
    virtual void RenderStreams(int32_t primitiveType, int32_t primitiveCount, void* passParameter) = 0;
    virtual void RenderStreamsIndexed(IIndexArray* indices, int32_t primitiveType, int32_t primitiveCount,
                                      int32_t firstIndex, void* passParameter) = 0;
    // Once with the current pass only, with just the masked streams.
    virtual void RenderStreams(int32_t primitiveType, int32_t primitiveCount, uint32_t streamMask) = 0;
    virtual void RenderStreamsIndexed(IIndexArray* indices, int32_t primitiveType, int32_t primitiveCount,
                                      int32_t firstIndex, uint32_t streamMask) = 0;
    virtual void ExecuteDisplayList(IDisplayList* list) = 0;
    // Presents the frame (the OpenGL device draws the software cursor first).
    virtual void SwapBuffers() = 0;
    virtual int32_t GetPassCount() = 0;
    virtual bool BeginPass(int32_t pass) = 0;
    virtual void EndPass() = 0;
    virtual bool Begin(int32_t primitiveType) = 0;
    virtual void Vertex(float x, float y, float z) = 0;
    virtual void Normal(float x, float y, float z) = 0;
    virtual void Color3(float r, float g, float b) = 0;
    virtual void Color4(float r, float g, float b, float a) = 0;
    virtual void SecondaryColor(float r, float g, float b) = 0;
    virtual void FogCoord(float f) = 0;
    virtual void VertexWeight(float w) = 0;
    virtual void TexCoord1(int32_t layer, float s) = 0;
    virtual void TexCoord2(int32_t layer, float s, float t) = 0;
    virtual void TexCoord3(int32_t layer, float s, float t, float r) = 0;
    virtual void End() = 0;
    virtual bool SetRenderTarget(ITexture* target) = 0;
    virtual ITexture* GetRenderTarget() = 0;
    // The software cursor drawn when the frame is presented; null hides it
    // and shows the system cursor.
    virtual bool SetCursor(ITexture* texture, int32_t hotspotX, int32_t hotspotY);
    // A 2D texture of the image as the cursor; null stops drawing it (the
    // system cursor stays hidden). An image still loading is waited for
    // until its load completes or reports a failure (bounded); false when it
    // has no pixels then.
    virtual bool SetCursorImage(basic::l3Image* image, int32_t hotspotX, int32_t hotspotY);
    virtual void PushMatrix(int32_t kind) = 0;
    virtual void PopMatrix(int32_t kind) = 0;
    virtual void PostMultiply(int32_t kind, const math::mat44& matrix) = 0;
    virtual void PreMultiply(int32_t kind, const math::mat44& matrix) = 0;
    virtual void LoadIdentity(int32_t kind) = 0;
    virtual void PostRotate(int32_t kind, float angle, float x, float y, float z) = 0;
    virtual void PreRotate(int32_t kind, float angle, float x, float y, float z) = 0;
    virtual void PostRotate(int32_t kind, float angleX, float angleY, float angleZ) = 0;
    virtual void PreRotate(int32_t kind, float angleX, float angleY, float angleZ) = 0;
    virtual void PostTranslate(int32_t kind, float x, float y, float z) = 0;
    virtual void PreTranslate(int32_t kind, float x, float y, float z) = 0;

    // ---- 160..199 ----
    virtual void PostScale(int32_t kind, float x, float y, float z) = 0;
    virtual void PreScale(int32_t kind, float x, float y, float z) = 0;
    virtual ITexture* LoadTexture(const char*, const char*, uint32_t, int32_t) { return nullptr; }
    virtual ITexture* CreateTextureFromDesc(const char* name, const TextureDesc& desc) = 0;
    virtual ITexture* AllocateTexture(const char* name, const void* pixels, int32_t width, int32_t height,
                                      int32_t depth, int32_t format, uint32_t flags) = 0;
    // The error line is written only when parsing fails.
    virtual ITexture* LoadTextureScript(const char* script, int32_t* errorLine);
    virtual ITexture* Create1DTexture(const char* name, kernel::IRWops* source, int32_t codecKind,
                                      bool normalMap, bool compressed, bool mipmaps) = 0;
    virtual ITexture* Create2DTexture(const char* name, kernel::IRWops* source, int32_t codecKind,
                                      bool renderTarget, bool normalMap, bool compressed, bool mipmaps) = 0;
    virtual ITexture* Create3DTexture(const char* name, int32_t format, const void* pixels, int32_t width,
                                      int32_t height, int32_t depth, bool mipmaps) = 0;
    virtual ITexture* CreateTextureFromDDS(const char* name, const void* data, uint32_t size) = 0;
    virtual ITexture* CreateCubeMap(const char* name, kernel::IRWops* const sources[6], const int32_t codecKinds[6],
                                    bool renderTarget, bool normalMap, bool compressed, bool mipmaps) = 0;
    virtual ITexture* LookupTexture(const char* name) = 0;
    virtual void FreeTexture(ITexture* texture) = 0;
    virtual void ReleaseTexture(ITexture* texture) = 0;
    virtual void PurgeTextures() = 0;
    virtual void BindTexture(ITexture* texture) = 0;
    virtual ITexture* GetBoundTexture(int32_t layer) = 0;
    virtual void SetTextureFilter(ITexture* texture, int32_t which, int32_t filter, bool dirty) = 0;
    virtual void EnableAnisotropicFilter(ITexture* texture, bool enable, bool dirty) = 0;
    virtual void SetTextureWrapping(ITexture* texture, int32_t axis, int32_t mode, bool dirty) = 0;
    virtual void ActivateTextureLayer(int32_t layer) = 0;
    virtual int32_t GetActiveTextureLayer() = 0;
    virtual IVertexArray* AllocVertexArray(uint32_t format, int32_t vertexCount, int32_t usage) = 0;
    virtual IVertexArray* AllocShadowVertexArray(uint32_t format, IVertexArray* source) = 0;
    virtual void FreeVertexArray(IVertexArray* array) = 0;
    virtual IIndexArray* AllocIndexArray(int32_t indexCount, int32_t usage) = 0;
    virtual void FreeIndexArray(IIndexArray* array) = 0;
    virtual IDisplayList* CreateDisplayList() = 0;
    virtual void DeleteDisplayList(IDisplayList* list) = 0;
    virtual IShader* AllocShader(const char* name) = 0;
    virtual IShader* LoadShader(const char* text, int32_t* errorLine) = 0;
    virtual IShader* LookupShader(const char* name) = 0;
    virtual void FreeShader(IShader* shader) = 0;
    virtual void SetShader(IShader* shader) = 0;
    virtual IShader* GetShader() = 0;
    virtual ITexMap* AllocTexMap(int32_t kind, const char* name) = 0;
    virtual ITexMap* LoadTexMap(const char* text, int32_t* errorLine) = 0;
    virtual ITexMap* LookupTexMap(const char* name) = 0;
    virtual void FreeTexMap(ITexMap* map) = 0;
    // A flag of 0 toggles the name (entered with the value and no handler,
    // or removed); any other flag changes nothing.
    virtual void MapKeyVector(const char* name, uintptr_t value, int32_t flag);

    // ---- 200..228 ----
    virtual void MapKeyMatrix(const char* name, uintptr_t value, int32_t flag);
    virtual bool IsKeyVectorMapped(const char* name);
    virtual bool IsKeyMatrixMapped(const char* name);
    // The entry's handler with (device, value, argument); false without one.
    virtual bool EvalKeyVector(const char* name, void* argument);
    virtual bool EvalKeyMatrix(const char* name, void* argument);
    virtual int32_t GetPrimitiveCount() { return primitiveCount; }
    virtual int32_t GetDrawCount() { return drawCount; }
    virtual int32_t GetIndexedDrawCount() { return indexedDrawCount; }
    virtual IShaderPass* CreateShaderPass() = 0;
    virtual void DestroyShaderPass(IShaderPass* pass) = 0;
    virtual void SetShaderPass(IShaderPass* pass) = 0;
    virtual IShaderPass* GetShaderPass() = 0;
    virtual bool IsStateDirty() = 0;
    virtual void SetStateDirty(bool dirty) = 0;
    // EnableLight again for each occupied hardware slot, in slot order.
    virtual void ReapplyLights();
    // (x, y): the cursor's offset in pixels from the window centre, y up.
    virtual void DrawCursor(int32_t x, int32_t y);
    virtual void FreeAllArrays() = 0;
    // Occlusion queries by slot: each slot is a query object of its own,
    // made on its first begin, so that several users measure in one frame
    // without reading one another's counts. Slots run from 0 to
    // kOcclusionQuerySlots - 1; another slot is refused.
    static constexpr uint32_t kOcclusionQuerySlots = 256;
    virtual bool BeginOcclusionQuery(uint32_t slot = 0) {
        (void)slot;
        return false;
    }
    virtual void EndOcclusionQuery(uint32_t slot = 0) { (void)slot; }
    virtual uint32_t GetOcclusionQueryResult(uint32_t slot = 0) {
        (void)slot;
        return 0;
    }
    virtual void Reserved(uintptr_t) {}
    virtual void ReportResources(bool verbose) = 0;
    virtual bool Project(float objX, float objY, float objZ, const math::mat44& modelView,
                         const math::mat44& projection, const int32_t viewport[4], float& winX, float& winY,
                         float& winZ) = 0;
    virtual bool UnProject(float winX, float winY, float winZ, const math::mat44& modelView,
                           const math::mat44& projection, const int32_t viewport[4], float& objX, float& objY,
                           float& objZ) = 0;
    virtual GPUProgram2* CreateGPUProgram(const char* name) = 0;
    virtual bool BindGPUProgram(GPUProgram2* program) = 0;
    virtual void UnbindGPUProgram(int32_t kind) = 0;
    virtual void SetColorWriteEnable(uint32_t bits) { colorWriteEnable = bits; }
    virtual uint32_t GetColorWriteEnable() { return colorWriteEnable; }

    // ---- After the slot list ----
    // RenderStreams from vertex firstVertex of the bound streams on (the
    // other draws start at vertex 0): draws that share one set of streams
    // each take their own range of it, with no new binding between them.
    virtual void RenderStreamsFrom(int32_t primitiveType, int32_t firstVertex, int32_t primitiveCount,
                                   void* passParameter) = 0;

    // ---- Outside the slot list ----
    IRenderWindow* GetWindow() const { return window.get(); }
    // Set by the display opener; the window gets its back-reference here too.
    void SetWindow(IRenderWindow* renderWindow);
    int32_t GetFrameCount() const { return frameCount; }
    // Kernel time (ms) of the first BeginScene; 0 before it.
    int32_t GetFrameStartTime() const { return frameStartTime; }
    bool IsCursorShown() const { return cursorShown; }

    // The devices call it when they close, and a view before it lets its
    // resources go: the cursor's shader, arrays and map (which holds the
    // cursor's texture) are dropped, and the cursor stops drawing.
    void ForgetCursorResources();

protected:
    // Hardware light slots: the 1-based slot of a valid handle (its own when
    // it holds one, else the first free), 0 when invalid or all are taken.
    int32_t TakeLightSlot(int32_t handle);
    // Clears the handle's slot; its 1-based number, or 0.
    int32_t ReleaseLightSlot(int32_t handle);
    // Writes the four quad corners for the cursor size, hotspot and the
    // window's current size.
    void BuildCursorQuad();
    // The devices call it last when they close: a closed device is no longer
    // the render device, so it and its window give up their object names.
    // Whoever still holds them then cannot be found by name, and the next
    // display opened in this process creates its own under the same names.
    void GiveUpNames();

    // Cached render states: written by the devices when they apply them.
    bool lightingEnabled = false;
    uint32_t ambientColor = 0;  // 0xAARRGGBB as the Direct3D 9 device keeps it
    bool alphaBlendEnabled = false;
    bool zWriteEnabled = true;
    bool zTestEnabled = true;
    float zBias = 0.0f;
    bool alphaTestEnabled = false;
    bool fogEnabled = false;
    float fogColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float fogStart = 0.0f, fogEnd = 0.0f, fogDensity = 0.0f;
    int32_t fogMode = 0;
    // Read by GPU programs only.
    float windFrequency = 0.1f;
    float windStrength = 0.1f;
    float windDirection[3] = {1.0f, 0.0f, 0.0f};
    int32_t cullMode = CULLMODE_BACK;
    int32_t fillMode = FILLMODE_SOLID;
    // Since the frame began.
    int32_t primitiveCount = 0;
    int32_t drawCount = 0;
    int32_t indexedDrawCount = 0;
    float depthRangeNear = 0.0f, depthRangeFar = 1.0f;
    int32_t frameCount = 0;       // frames presented
    int32_t frameStartTime = 0;   // ms, taken at the first BeginScene
    int32_t enabledLights[8] = {};  // handle per hardware slot, 0 = free
    // Chunks of 32 entries, so that pointers from GetLight survive growth.
    std::unique_ptr<std::unique_ptr<LightDesc[]>[]> lights;
    int32_t lightCapacity = 0;
    bool cursorShown = false;
    IShader* cursorShader = nullptr;  // owned by the shader manager
    IVertexArray* cursorPositions = nullptr;  // owned by the array manager
    IVertexArray* cursorTexCoords = nullptr;
    int32_t cursorHotspotX = 0, cursorHotspotY = 0;
    int32_t cursorWidth = 32, cursorHeight = 32;
    int32_t cursorTargetWidth = 0, cursorTargetHeight = 0;
    std::map<std::string, KeyEntry> vectorKeys;
    std::map<std::string, KeyEntry> matrixKeys;
    utils::AutoRef<IRenderWindow> window;
    // The cursor's texture-map group (a "TexMapGroup" object).
    utils::AutoRef<kernel::l3Object> cursorGroup;
    bool closed = false;
    bool vertexProgramBound = false, pixelProgramBound = false;
    uint32_t colorWriteEnable = 0;

private:
    LightDesc* lightEntry(int32_t handle) const;
    bool createCursorResources(ITexture* texture);
    int32_t cursorTextureWidth(ITexture* texture) const;
    int32_t cursorTextureHeight(ITexture* texture) const;
};

// A holder that keeps a texture through a plain pointer owns one reference
// to it. Giving the texture up hands it to the device first (which queues
// it for freeing when the holder was its only user) and then drops that
// reference; with no device only the reference goes. The pointer is null
// afterwards. A texture nobody holds a reference to never reaches the
// device's release queue and would live until the device's table is cleared.
void ReleaseHeldTexture(IRenderDevice* device, ITexture*& texture);

}  // namespace vexel::glrender
