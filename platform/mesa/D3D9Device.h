#pragma once
// What the device files of the Direct3D-9-shaped layer share (D3D9.cpp: the
// adapters, the device's life, present and clear; D3D9States.cpp: its
// states as GL compatibility state): the GL entry points the device calls
// and the device class. Internal to platform/mesa/.
#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/D3D9.h"
#include "platform/GLContext.h"

namespace platform::d3d9 {

struct GL {
    void (*enable)(GLenum) = nullptr;
    void (*disable)(GLenum) = nullptr;
    void (*clearColor)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    void (*clearDepth)(GLdouble) = nullptr;
    void (*clearStencil)(GLint) = nullptr;
    void (*clear)(GLbitfield) = nullptr;
    void (*viewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    void (*scissor)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    void (*depthRange)(GLdouble, GLdouble) = nullptr;
    void (*depthMask)(GLboolean) = nullptr;
    void (*depthFunc)(GLenum) = nullptr;
    void (*colorMask)(GLboolean, GLboolean, GLboolean, GLboolean) = nullptr;
    void (*stencilMask)(GLuint) = nullptr;
    void (*stencilFunc)(GLenum, GLint, GLuint) = nullptr;
    void (*stencilOp)(GLenum, GLenum, GLenum) = nullptr;
    void (*stencilFuncSeparate)(GLenum, GLenum, GLint, GLuint) = nullptr;
    void (*stencilOpSeparate)(GLenum, GLenum, GLenum, GLenum) = nullptr;
    void (*polygonMode)(GLenum, GLenum) = nullptr;
    void (*shadeModel)(GLenum) = nullptr;
    void (*alphaFunc)(GLenum, GLclampf) = nullptr;
    void (*blendFunc)(GLenum, GLenum) = nullptr;
    void (*blendEquation)(GLenum) = nullptr;
    void (*blendColor)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    void (*cullFace)(GLenum) = nullptr;
    void (*frontFace)(GLenum) = nullptr;
    void (*clipControl)(GLenum, GLenum) = nullptr;
    void (*fogfv)(GLenum, const GLfloat*) = nullptr;
    void (*fogf)(GLenum, GLfloat) = nullptr;
    void (*fogi)(GLenum, GLint) = nullptr;
    void (*lightModelfv)(GLenum, const GLfloat*) = nullptr;
    void (*lightModeli)(GLenum, GLint) = nullptr;
    void (*pointSize)(GLfloat) = nullptr;
    void (*polygonOffset)(GLfloat, GLfloat) = nullptr;
    void (*finish)() = nullptr;
    void (*matrixMode)(GLenum) = nullptr;
    void (*loadMatrixf)(const GLfloat*) = nullptr;
    void (*lightfv)(GLenum, GLenum, const GLfloat*) = nullptr;
    void (*lightf)(GLenum, GLenum, GLfloat) = nullptr;
    void (*materialfv)(GLenum, GLenum, const GLfloat*) = nullptr;
    void (*materialf)(GLenum, GLenum, GLfloat) = nullptr;
    void (*colorMaterial)(GLenum, GLenum) = nullptr;
    void (*clipPlane)(GLenum, const GLdouble*) = nullptr;
    void (*activeTexture)(GLenum) = nullptr;
    void (*texEnvi)(GLenum, GLenum, GLint) = nullptr;
    void (*texEnvf)(GLenum, GLenum, GLfloat) = nullptr;
    void (*texEnvfv)(GLenum, GLenum, const GLfloat*) = nullptr;
    void (*texGeni)(GLenum, GLenum, GLint) = nullptr;
    void (*texGenfv)(GLenum, GLenum, const GLfloat*) = nullptr;
    void (*genSamplers)(GLsizei, GLuint*) = nullptr;
    void (*bindSampler)(GLuint, GLuint) = nullptr;
    void (*samplerParameteri)(GLuint, GLenum, GLint) = nullptr;
    void (*samplerParameterf)(GLuint, GLenum, GLfloat) = nullptr;
    void (*samplerParameterfv)(GLuint, GLenum, const GLfloat*) = nullptr;
    bool anisotropy = false;  // GL_TEXTURE_MAX_ANISOTROPY_EXT is known
    bool combine3 = false;    // GL_MODULATE_ADD_ATI is known
};

// A state value's bits as the float it holds (fog, point size, depth and
// LOD bias).
float asFloat(uint32_t bits);
// A D3DCOLOR as GL's red, green, blue, alpha in 0..1.
void unpackColor(uint32_t argb, float out[4]);
// Direct3D's comparison, blend factor and stencil operation as GL's.
GLenum compareOf(uint32_t cmp);
GLenum blendOf(uint32_t blend);
GLenum stencilOpOf(uint32_t op);

class Direct3D9;

class Device final : public IDirect3DDevice9 {
public:
    Device(Direct3D9* d3d, const D3D9AdapterDescription& adapter, uint32_t ordinal, D3DDEVTYPE type,
           uint32_t behavior);
    ~Device() override;
    // Makes the context; false when the window has no GL drawable.
    HRESULT start(HWND window, D3DPRESENT_PARAMETERS* params);

    HRESULT TestCooperativeLevel() override {
        if (loss == D3D9LossState::Lost) return D3DERR_DEVICELOST;
        if (loss == D3D9LossState::NotReset) return D3DERR_DEVICENOTRESET;
        return D3D_OK;
    }
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT Present(const void*, const void*, HWND destWindow, const void*) override;
    HRESULT BeginScene() override {
        if (inScene) return D3DERR_INVALIDCALL;
        inScene = true;
        return D3D_OK;
    }
    HRESULT EndScene() override {
        if (!inScene) return D3DERR_INVALIDCALL;
        inScene = false;
        return D3D_OK;
    }
    HRESULT Clear(uint32_t count, const void* rects, uint32_t flags, uint32_t color, float z,
                  uint32_t stencil) override;
    HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, IDirect3DSurface9** surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT GetDeviceCaps(D3DCAPS9* out) override {
        if (!out) return D3DERR_INVALIDCALL;
        *out = caps;
        return D3D_OK;
    }
    HRESULT GetDirect3D(IDirect3D9** out) override;
    HRESULT SetRenderState(uint32_t state, uint32_t value) override {
        if (state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
        // A value the state holds already changes nothing: it is not sent.
        if (renderStates[state] == value) return D3D_OK;
        renderStates[state] = value;
        if (current()) applyRenderState(state);
        return D3D_OK;
    }
    HRESULT GetRenderState(uint32_t state, uint32_t* value) override {
        if (state >= D3DRS_COUNT || !value) return D3DERR_INVALIDCALL;
        *value = renderStates[state];
        return D3D_OK;
    }
    HRESULT SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override {
        if (stage >= D3D_STAGES || type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
        if (stageStates[stage][type] == value) return D3D_OK;
        stageStates[stage][type] = value;
        if (current()) {
            // A disabled colour operation ends the cascade for every later
            // stage too.
            const uint32_t last = type == D3DTSS_COLOROP ? D3D_STAGES - 1 : stage;
            for (uint32_t s = stage; s <= last; ++s) applyStage(s);
        }
        return D3D_OK;
    }
    HRESULT GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) override {
        if (stage >= D3D_STAGES || type >= D3DTSS_COUNT || !value) return D3DERR_INVALIDCALL;
        *value = stageStates[stage][type];
        return D3D_OK;
    }
    HRESULT SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override {
        if (sampler >= D3D_STAGES || type >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
        if (samplerStates[sampler][type] == value) return D3D_OK;
        samplerStates[sampler][type] = value;
        if (current()) applySampler(sampler);
        return D3D_OK;
    }
    HRESULT GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) override {
        if (sampler >= D3D_STAGES || type >= D3DSAMP_COUNT || !value) return D3DERR_INVALIDCALL;
        *value = samplerStates[sampler][type];
        return D3D_OK;
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
        D3DMATRIX* slot = transformSlot(state);
        if (!slot || !matrix) return D3DERR_INVALIDCALL;
        if (std::memcmp(slot, matrix, sizeof *slot) == 0) return D3D_OK;
        *slot = *matrix;
        if (current()) applyTransform(state);
        return D3D_OK;
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override {
        D3DMATRIX* slot = transformSlot(state);
        if (!slot || !matrix) return D3DERR_INVALIDCALL;
        *matrix = *slot;
        return D3D_OK;
    }
    HRESULT SetLight(uint32_t index, const D3DLIGHT9* light) override {
        if (index >= kLights || !light || light->Type < 1 || light->Type > 3) return D3DERR_INVALIDCALL;
        if (std::memcmp(&lights[index], light, sizeof *light) == 0) return D3D_OK;
        lights[index] = *light;
        if (current()) applyLight(index);
        return D3D_OK;
    }
    HRESULT GetLight(uint32_t index, D3DLIGHT9* light) override {
        if (index >= kLights || !light) return D3DERR_INVALIDCALL;
        *light = lights[index];
        return D3D_OK;
    }
    HRESULT LightEnable(uint32_t index, int32_t enable) override {
        if (index >= kLights) return D3DERR_INVALIDCALL;
        if (lightEnabled[index] == (enable != 0)) return D3D_OK;
        lightEnabled[index] = enable != 0;
        if (current()) lightEnabled[index] ? gl.enable(GL_LIGHT0 + index) : gl.disable(GL_LIGHT0 + index);
        return D3D_OK;
    }
    HRESULT GetLightEnable(uint32_t index, int32_t* enable) override {
        if (index >= kLights || !enable) return D3DERR_INVALIDCALL;
        *enable = lightEnabled[index] ? 1 : 0;
        return D3D_OK;
    }
    HRESULT SetMaterial(const D3DMATERIAL9* value) override {
        if (!value) return D3DERR_INVALIDCALL;
        if (std::memcmp(&material, value, sizeof *value) == 0) return D3D_OK;
        material = *value;
        if (current()) applyMaterial();
        return D3D_OK;
    }
    HRESULT GetMaterial(D3DMATERIAL9* value) override {
        if (!value) return D3DERR_INVALIDCALL;
        *value = material;
        return D3D_OK;
    }
    HRESULT SetClipPlane(uint32_t index, const float* plane) override {
        if (index >= caps.MaxUserClipPlanes || index >= 6 || !plane) return D3DERR_INVALIDCALL;
        std::copy(plane, plane + 4, clipPlanes[index]);
        if (current()) applyClipPlane(index);
        return D3D_OK;
    }
    HRESULT GetClipPlane(uint32_t index, float* plane) override {
        if (index >= 6 || !plane) return D3DERR_INVALIDCALL;
        std::copy(clipPlanes[index], clipPlanes[index] + 4, plane);
        return D3D_OK;
    }
    HRESULT SetViewport(const D3DVIEWPORT9* value) override;
    HRESULT GetViewport(D3DVIEWPORT9* value) override {
        if (!value) return D3DERR_INVALIDCALL;
        *value = viewport;
        return D3D_OK;
    }
    int32_t ShowCursor(int32_t show) override {
        const bool was = cursorShown;
        cursorShown = show != 0;
        return was ? 1 : 0;
    }
    HRESULT GetDisplayMode(uint32_t swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t pool,
                                        IDirect3DSurface9** surface, void* sharedHandle) override;
    HRESULT GetFrontBufferData(uint32_t swapChain, IDirect3DSurface9* destination) override;

    D3D9LossState loss = D3D9LossState::Operational;

protected:
    void targetChanged(uint32_t width, uint32_t height, bool topFirst, D3DFORMAT depth) override;

public:
    // A texture of that target (0: none) now feeds the stage.
    void bindStageTarget(uint32_t stage, GLenum target) {
        if (stage >= D3D_STAGES) return;
        stageTargets[stage] = target;
        if (current()) applyStage(stage);
    }

private:
    static constexpr uint32_t kLights = 8;

    // Makes the device's context current on this thread.
    bool current();
    // Sizes the back buffer and puts every state back to its default.
    void resetState(const D3DPRESENT_PARAMETERS& params);
    void applyRenderState(uint32_t state);
    void applyAllRenderStates();
    void applyStencil();
    void applyBlend();
    void applyFog();
    void applyColorMaterial();
    // The fixed-function state other than render states: transforms,
    // lights, material, clip planes, texture stages and samplers.
    void applyFixedFunction();
    void applyTransform(D3DTRANSFORMSTATETYPE state);
    // GL holds lights and clip planes in eye space: they are given while the
    // model-view matrix is the view alone, so a new view re-applies them.
    void applyLight(uint32_t index);
    void applyClipPlane(uint32_t index);
    void applyMaterial();
    // Texture unit `stage`: enabled, combiner, coordinate generation,
    // texture matrix and constant colour.
    void applyStage(uint32_t stage);
    void applyStageCombiner(uint32_t stage);
    void applyTexGen(uint32_t stage);
    void applySampler(uint32_t sampler);
    // Runs `body` with the model-view matrix set to `matrix`, then puts back
    // world x view.
    template <class F>
    void withModelView(const D3DMATRIX& matrix, F body);
    D3DMATRIX worldView() const;
    // A full-screen back buffer must be one of the adapter's modes.
    bool fullScreenModeOf(const D3DPRESENT_PARAMETERS& params) const;
    // Switches the display for full screen, back for windowed.
    void showMode(const D3DPRESENT_PARAMETERS& params);
    D3DMATRIX* transformSlot(D3DTRANSFORMSTATETYPE state) {
        if (state == D3DTS_VIEW) return &transforms[0];
        if (state == D3DTS_PROJECTION) return &transforms[1];
        if (state == D3DTS_WORLD) return &transforms[2];
        if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + D3D_STAGES) {
            return &transforms[3 + state - D3DTS_TEXTURE0];
        }
        return nullptr;
    }

    Direct3D9* d3d;
    D3D9AdapterDescription adapter;
    D3DCAPS9 caps;
    HWND window = 0;
    HDC dc = 0;
    HGLRC context = 0;
    GL gl;
    D3DPRESENT_PARAMETERS present{};
    bool inScene = false;
    bool cursorShown = false;
    uint32_t renderStates[D3DRS_COUNT] = {};
    uint32_t stageStates[D3D_STAGES][D3DTSS_COUNT] = {};
    uint32_t samplerStates[D3D_STAGES][D3DSAMP_COUNT] = {};
    D3DMATRIX transforms[3 + D3D_STAGES];
    D3DLIGHT9 lights[kLights];
    bool lightEnabled[kLights] = {};
    D3DMATERIAL9 material{};
    float clipPlanes[6][4] = {};
    D3DVIEWPORT9 viewport{};
    // The texture target bound on each stage (0: none), set through
    // bindStageTarget by texture binding: a stage samples only with a
    // texture.
    GLenum stageTargets[D3D_STAGES] = {};
    GLuint samplers[D3D_STAGES] = {};
    bool switchedMode = false;  // the display runs this device's full-screen mode
    // What draws land in: the back buffer (rows bottom up in GL) or a
    // texture (rows top first), and its depth-stencil format.
    uint32_t targetWidth = 0, targetHeight = 0;
    bool targetTopFirst = false;
    D3DFORMAT targetDepth = D3DFMT_UNKNOWN;
    // The first GL row of `height` rows starting `top` rows from the top.
    GLint glRow(uint32_t top, uint32_t height) const {
        return targetTopFirst ? GLint(top) : GLint(targetHeight) - GLint(top + height);
    }
    // Whether the projection turns y over. Here a pixel whose centre lies
    // on a top edge is drawn and one on a bottom edge is not; GL draws the
    // centres on the edges that are lowest in its clip space. With y turned
    // over the top edges are those, and the clip origin then puts the top
    // row where the target wants it: first for a texture, last (GL's rows
    // run upwards) for the back buffer. Without a choice of clip origin the
    // back buffer keeps y as it is and loses the centres on top edges.
    bool rowsTurned() const { return targetTopFirst || gl.clipControl != nullptr; }
    void applyClipOrigin() {
        if (gl.clipControl) gl.clipControl(targetTopFirst ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    }
};

}  // namespace platform::d3d9
