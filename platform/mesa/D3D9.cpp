// The Direct3D-9-shaped device over the platform GL context. Each device
// owns one compatibility context on its window; every GL entry point comes
// from platform::getProcAddress so that the EGL and OSMesa backends both work.
#include "platform/D3D9.h"

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/Display.h"
#include "platform/GLContext.h"
#include "platform/posix/Log.h"

namespace platform {

uint32_t ID3D9Unknown::AddRef() { return ++references; }

uint32_t ID3D9Unknown::Release() {
    const uint32_t left = --references;
    if (left == 0) delete this;
    return left;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT*, const Rect*, uint32_t) { return D3DERR_INVALIDCALL; }

HRESULT IDirect3DSurface9::UnlockRect() { return D3DERR_INVALIDCALL; }

namespace {

// ---------------------------------------------------------------- adapters

std::mutex g_mutex;
std::vector<D3D9AdapterDescription> g_adapters;  // empty: the default adapter
std::vector<std::pair<uint32_t, D3DFORMAT>> g_desktopFormats;
bool g_createFails = false;
std::atomic<uint32_t> g_liveDevices{0};

D3DFORMAT formatOfBits(uint32_t bits) { return bits == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8; }

D3DDISPLAYMODE modeOf(const DisplayMode& mode) {
    D3DDISPLAYMODE out;
    out.Width = mode.width;
    out.Height = mode.height;
    out.RefreshRate = mode.refreshRate;
    out.Format = formatOfBits(mode.bitsPerPixel);
    return out;
}

// The adapter list as the caller sees it now (defaults resolved).
std::vector<D3D9AdapterDescription> adapters() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<D3D9AdapterDescription> list = g_adapters;
    if (list.empty()) {
        list.emplace_back();
    }
    for (uint32_t i = 0; i < list.size(); ++i) {
        D3D9AdapterDescription& adapter = list[i];
        if (adapter.desktop.Width == 0) adapter.desktop = modeOf(desktopMode());
        if (adapter.modes.empty()) {
            for (const DisplayMode& mode : enumDisplayModes()) {
                if (mode.bitsPerPixel == 16 || mode.bitsPerPixel >= 24) adapter.modes.push_back(modeOf(mode));
            }
        }
        for (const auto& [ordinal, format] : g_desktopFormats) {
            if (ordinal == i) adapter.desktop.Format = format;
        }
    }
    return list;
}

bool isBackBufferOf(D3DFORMAT adapterFormat, D3DFORMAT backBuffer) {
    switch (adapterFormat) {
        case D3DFMT_X8R8G8B8: return backBuffer == D3DFMT_X8R8G8B8 || backBuffer == D3DFMT_A8R8G8B8;
        case D3DFMT_R5G6B5: return backBuffer == D3DFMT_R5G6B5;
        case D3DFMT_X1R5G5B5: return backBuffer == D3DFMT_X1R5G5B5 || backBuffer == D3DFMT_A1R5G5B5;
        case D3DFMT_A2R10G10B10: return backBuffer == D3DFMT_A2R10G10B10;
        default: return false;
    }
}

// Formats the layer stores for textures only (no render targets).
bool isTextureOnlyFormat(uint32_t usage, uint32_t resourceType, D3DFORMAT format) {
    if (usage & D3DUSAGE_RENDERTARGET) return false;
    if (resourceType != D3DRTYPE_TEXTURE && resourceType != D3DRTYPE_CUBETEXTURE) return false;
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5 || format == D3DFMT_A8 ||
           format == D3DFMT_L8 || format == D3DFMT_A8L8 || format == D3DFMT_R32F || format == D3DFMT_X8B8G8R8 ||
           format == D3DFMT_X4R4G4B4;
}

bool isDepthFormat(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D16_LOCKABLE: case D3DFMT_D32: case D3DFMT_D15S1: case D3DFMT_D24S8: case D3DFMT_D24X8:
        case D3DFMT_D24X4S4: case D3DFMT_D16: case D3DFMT_D32F_LOCKABLE: case D3DFMT_D24FS8: return true;
        default: return false;
    }
}

bool hasStencil(D3DFORMAT format) {
    return format == D3DFMT_D15S1 || format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 || format == D3DFMT_D24FS8;
}

// ---------------------------------------------------------------- GL entry points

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

// A whole name of the current context's extension string.
bool hasExtension(const char* name) {
    const char* list = glExtensionsString();
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name)) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

template <class F>
void load(F& slot, const char* name) {
    slot = reinterpret_cast<F>(getProcAddress(name));
}

GL loadGL() {
    GL gl;
    load(gl.enable, "glEnable");
    load(gl.disable, "glDisable");
    load(gl.clearColor, "glClearColor");
    load(gl.clearDepth, "glClearDepth");
    load(gl.clearStencil, "glClearStencil");
    load(gl.clear, "glClear");
    load(gl.viewport, "glViewport");
    load(gl.scissor, "glScissor");
    load(gl.depthRange, "glDepthRange");
    load(gl.depthMask, "glDepthMask");
    load(gl.depthFunc, "glDepthFunc");
    load(gl.colorMask, "glColorMask");
    load(gl.stencilMask, "glStencilMask");
    load(gl.stencilFunc, "glStencilFunc");
    load(gl.stencilOp, "glStencilOp");
    load(gl.stencilFuncSeparate, "glStencilFuncSeparate");
    load(gl.stencilOpSeparate, "glStencilOpSeparate");
    load(gl.polygonMode, "glPolygonMode");
    load(gl.shadeModel, "glShadeModel");
    load(gl.alphaFunc, "glAlphaFunc");
    load(gl.blendFunc, "glBlendFunc");
    load(gl.blendEquation, "glBlendEquation");
    load(gl.blendColor, "glBlendColor");
    load(gl.cullFace, "glCullFace");
    load(gl.frontFace, "glFrontFace");
    load(gl.fogfv, "glFogfv");
    load(gl.fogf, "glFogf");
    load(gl.fogi, "glFogi");
    load(gl.lightModelfv, "glLightModelfv");
    load(gl.lightModeli, "glLightModeli");
    load(gl.pointSize, "glPointSize");
    load(gl.polygonOffset, "glPolygonOffset");
    load(gl.finish, "glFinish");
    load(gl.matrixMode, "glMatrixMode");
    load(gl.loadMatrixf, "glLoadMatrixf");
    load(gl.lightfv, "glLightfv");
    load(gl.lightf, "glLightf");
    load(gl.materialfv, "glMaterialfv");
    load(gl.materialf, "glMaterialf");
    load(gl.colorMaterial, "glColorMaterial");
    load(gl.clipPlane, "glClipPlane");
    load(gl.activeTexture, "glActiveTexture");
    load(gl.texEnvi, "glTexEnvi");
    load(gl.texEnvf, "glTexEnvf");
    load(gl.texEnvfv, "glTexEnvfv");
    load(gl.texGeni, "glTexGeni");
    load(gl.texGenfv, "glTexGenfv");
    // Sampler objects carry the sampler states whatever texture is bound;
    // without them the states stay readable but reach no texture here.
    if (hasExtension("GL_ARB_sampler_objects")) {
        load(gl.genSamplers, "glGenSamplers");
        load(gl.bindSampler, "glBindSampler");
        load(gl.samplerParameteri, "glSamplerParameteri");
        load(gl.samplerParameterf, "glSamplerParameterf");
        load(gl.samplerParameterfv, "glSamplerParameterfv");
    }
    gl.anisotropy = hasExtension("GL_EXT_texture_filter_anisotropic") ||
                    hasExtension("GL_ARB_texture_filter_anisotropic");
    gl.combine3 = hasExtension("GL_ATI_texture_env_combine3");
    if (hasExtension("GL_ARB_clip_control")) load(gl.clipControl, "glClipControl");
    return gl;
}

float asFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void unpackColor(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

GLenum compareOf(uint32_t cmp) {
    static const GLenum table[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL,
                                   GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return cmp < 9 ? table[cmp] : GL_ALWAYS;
}

GLenum blendOf(uint32_t blend) {
    constexpr GLenum kConstantColor = 0x8001, kOneMinusConstantColor = 0x8002;
    static const GLenum table[] = {GL_ONE,
                                   GL_ZERO,
                                   GL_ONE,
                                   GL_SRC_COLOR,
                                   GL_ONE_MINUS_SRC_COLOR,
                                   GL_SRC_ALPHA,
                                   GL_ONE_MINUS_SRC_ALPHA,
                                   GL_DST_ALPHA,
                                   GL_ONE_MINUS_DST_ALPHA,
                                   GL_DST_COLOR,
                                   GL_ONE_MINUS_DST_COLOR,
                                   GL_SRC_ALPHA_SATURATE,
                                   GL_SRC_ALPHA,
                                   GL_ONE_MINUS_SRC_ALPHA,
                                   kConstantColor,
                                   kOneMinusConstantColor};
    return blend < 16 ? table[blend] : GL_ONE;
}

GLenum stencilOpOf(uint32_t op) {
    constexpr GLenum kIncrWrap = 0x8507, kDecrWrap = 0x8508;
    static const GLenum table[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT,
                                   kIncrWrap, kDecrWrap};
    return op < 9 ? table[op] : GL_KEEP;
}

// ---------------------------------------------------------------- objects

D3DSURFACE_DESC surfaceDesc(D3DFORMAT format, uint32_t usage, uint32_t pool, uint32_t width, uint32_t height) {
    D3DSURFACE_DESC desc{};
    desc.Format = format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = usage;
    desc.Pool = pool;
    desc.Width = width;
    desc.Height = height;
    return desc;
}

// A surface record; system-memory surfaces also hold their 32-bit pixels.
class Surface final : public IDirect3DSurface9 {
public:
    explicit Surface(const D3DSURFACE_DESC& desc) : desc(desc) {
        if (desc.Pool == D3DPOOL_SYSTEMMEM || desc.Pool == D3DPOOL_SCRATCH) {
            pixels.assign(size_t(desc.Width) * desc.Height * 4, 0);
        }
    }
    HRESULT GetDesc(D3DSURFACE_DESC* out) override {
        if (!out) return D3DERR_INVALIDCALL;
        *out = desc;
        return D3D_OK;
    }
    HRESULT LockRect(D3DLOCKED_RECT* locked, const Rect* rect, uint32_t) override {
        if (!locked || pixels.empty() || isLocked) return D3DERR_INVALIDCALL;
        Rect area{0, 0, int32_t(desc.Width), int32_t(desc.Height)};
        if (rect) {
            if (rect->left < 0 || rect->top < 0 || rect->right > area.right || rect->bottom > area.bottom ||
                rect->left >= rect->right || rect->top >= rect->bottom) {
                return D3DERR_INVALIDCALL;
            }
            area = *rect;
        }
        locked->Pitch = pitch();
        locked->pBits = pixels.data() + size_t(area.top) * size_t(pitch()) + size_t(area.left) * 4;
        isLocked = true;
        return D3D_OK;
    }
    HRESULT UnlockRect() override {
        if (!isLocked) return D3DERR_INVALIDCALL;
        isLocked = false;
        return D3D_OK;
    }

    int32_t pitch() const { return int32_t(desc.Width) * 4; }
    // The storage of a system-memory surface (empty otherwise).
    std::vector<uint8_t>& storage() { return pixels; }
    bool locked() const { return isLocked; }

private:
    D3DSURFACE_DESC desc;
    std::vector<uint8_t> pixels;  // A8R8G8B8 as bytes B, G, R, A
    bool isLocked = false;
};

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

class Direct3D9 final : public IDirect3D9 {
public:
    uint32_t GetAdapterCount() override { return uint32_t(adapters().size()); }

    HRESULT GetAdapterIdentifier(uint32_t ordinal, uint32_t, D3DADAPTER_IDENTIFIER9* identifier) override {
        const auto list = adapters();
        if (ordinal >= list.size() || !identifier) return D3DERR_INVALIDCALL;
        std::memset(identifier, 0, sizeof *identifier);
        std::snprintf(identifier->Driver, sizeof identifier->Driver, "%s", "mesa");
        std::snprintf(identifier->Description, sizeof identifier->Description, "%s",
                      list[ordinal].description.c_str());
        std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "\\\\.\\DISPLAY%u", ordinal + 1);
        return D3D_OK;
    }

    uint32_t GetAdapterModeCount(uint32_t ordinal, D3DFORMAT format) override {
        return uint32_t(modesOf(ordinal, format).size());
    }

    HRESULT EnumAdapterModes(uint32_t ordinal, D3DFORMAT format, uint32_t index, D3DDISPLAYMODE* out) override {
        const auto modes = modesOf(ordinal, format);
        if (index >= modes.size() || !out) return D3DERR_INVALIDCALL;
        *out = modes[index];
        return D3D_OK;
    }

    HRESULT GetAdapterDisplayMode(uint32_t ordinal, D3DDISPLAYMODE* mode) override {
        const auto list = adapters();
        if (ordinal >= list.size() || !mode) return D3DERR_INVALIDCALL;
        *mode = list[ordinal].desktop;
        return D3D_OK;
    }

    HRESULT CheckDeviceType(uint32_t ordinal, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                            int32_t windowed) override {
        const auto list = adapters();
        if (!typeSupported(list, ordinal, type)) return D3DERR_INVALIDCALL;
        if (windowed && adapterFormat == D3DFMT_A2R10G10B10) return D3DERR_NOTAVAILABLE;
        return isBackBufferOf(adapterFormat, backBufferFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT CheckDeviceFormat(uint32_t ordinal, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                              uint32_t resourceType, D3DFORMAT format) override {
        const auto list = adapters();
        if (!typeSupported(list, ordinal, type)) return D3DERR_INVALIDCALL;
        if (usage & D3DUSAGE_DEPTHSTENCIL) {
            const auto& depths = list[ordinal].depthFormats;
            return resourceType == D3DRTYPE_SURFACE && std::find(depths.begin(), depths.end(), format) != depths.end()
                       ? D3D_OK
                       : D3DERR_NOTAVAILABLE;
        }
        const bool colour = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 ||
                            format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5 ||
                            format == D3DFMT_A2R10G10B10 || format == D3DFMT_A4R4G4B4 ||
                            format == D3DFMT_A8B8G8R8 || isTextureOnlyFormat(usage, resourceType, format);
        (void)adapterFormat;
        return colour ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT CheckDeviceMultiSampleType(uint32_t ordinal, D3DDEVTYPE type, D3DFORMAT, int32_t, uint32_t multiSample,
                                       uint32_t* levels) override {
        const auto list = adapters();
        if (!typeSupported(list, ordinal, type)) return D3DERR_INVALIDCALL;
        const auto& types = list[ordinal].multiSampleTypes;
        if (std::find(types.begin(), types.end(), multiSample) == types.end()) return D3DERR_NOTAVAILABLE;
        if (levels) *levels = 1;
        return D3D_OK;
    }

    HRESULT CheckDepthStencilMatch(uint32_t ordinal, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT renderTarget,
                                   D3DFORMAT depthStencil) override {
        const auto list = adapters();
        if (!typeSupported(list, ordinal, type)) return D3DERR_INVALIDCALL;
        const auto& depths = list[ordinal].depthFormats;
        if (std::find(depths.begin(), depths.end(), depthStencil) == depths.end()) return D3DERR_NOTAVAILABLE;
        (void)renderTarget;
        return D3D_OK;
    }

    HRESULT GetDeviceCaps(uint32_t ordinal, D3DDEVTYPE type, D3DCAPS9* caps) override {
        const auto list = adapters();
        if (!caps || !typeSupported(list, ordinal, type)) return D3DERR_INVALIDCALL;
        *caps = list[ordinal].caps;
        caps->AdapterOrdinal = ordinal;
        caps->DeviceType = type;
        return D3D_OK;
    }

    HRESULT CreateDevice(uint32_t ordinal, D3DDEVTYPE type, HWND focusWindow, uint32_t behavior,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** out) override {
        if (!out || !params) return D3DERR_INVALIDCALL;
        *out = nullptr;
        const auto list = adapters();
        if (!typeSupported(list, ordinal, type)) return D3DERR_INVALIDCALL;
        if (list[ordinal].createResult < 0) return list[ordinal].createResult;
        const uint32_t processing = behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                                D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                                D3DCREATE_MIXED_VERTEXPROCESSING);
        if (processing == 0 || (processing & (processing - 1)) != 0) return D3DERR_INVALIDCALL;
        if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
            !(list[ordinal].caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)) {
            return D3DERR_INVALIDCALL;
        }
        const HWND window = params->hDeviceWindow ? params->hDeviceWindow : focusWindow;
        auto* device = new Device(this, list[ordinal], ordinal, type, behavior);
        const HRESULT result = device->start(window, params);
        if (result < 0) {
            device->Release();
            return result;
        }
        *out = device;
        return D3D_OK;
    }

private:
    static bool typeSupported(const std::vector<D3D9AdapterDescription>& list, uint32_t ordinal, D3DDEVTYPE type) {
        return ordinal < list.size() && type >= 1 && type <= 3 && (list[ordinal].deviceTypes & (1u << type)) != 0;
    }

    static std::vector<D3DDISPLAYMODE> modesOf(uint32_t ordinal, D3DFORMAT format) {
        const auto list = adapters();
        std::vector<D3DDISPLAYMODE> modes;
        if (ordinal >= list.size()) return modes;
        for (const D3DDISPLAYMODE& mode : list[ordinal].modes) {
            if (mode.Format == format) modes.push_back(mode);
        }
        return modes;
    }
};

// ---------------------------------------------------------------- device

Device::Device(Direct3D9* d3d, const D3D9AdapterDescription& adapter, uint32_t ordinal, D3DDEVTYPE type,
               uint32_t /*behavior*/)
    : d3d(d3d), adapter(adapter) {
    d3d->AddRef();
    d3d->GetDeviceCaps(ordinal, type, &caps);
    ++g_liveDevices;
}

Device::~Device() {
    if (switchedMode) restoreDisplayMode();
    if (context) {
        if (getCurrentContext() == context) makeCurrent(0, 0);
        deleteContext(context);
    }
    if (dc) releaseDC(window, dc);
    d3d->Release();
    --g_liveDevices;
}

HRESULT Device::GetDirect3D(IDirect3D9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    d3d->AddRef();
    *out = d3d;
    return D3D_OK;
}

HRESULT Device::start(HWND target, D3DPRESENT_PARAMETERS* params) {
    if (!isWindow(target)) {
        detail::logLine("IDirect3D9::CreateDevice", "Invalid window 0x%08X.", target);
        return D3DERR_INVALIDCALL;
    }
    if (params->EnableAutoDepthStencil && !isDepthFormat(params->AutoDepthStencilFormat)) return D3DERR_INVALIDCALL;
    if (!params->Windowed && !fullScreenModeOf(*params)) return D3DERR_INVALIDCALL;
    window = target;
    showMode(*params);
    dc = getDC(window);
    // Every device on a window shares one pixel format: a window takes a
    // format once, and the depth-stencil format the caller asked for is a
    // subset of what this one holds.
    if (getPixelFormat(dc) == 0) {
        PixelFormatDescriptor pfd;
        pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        pfd.cColorBits = 32;
        pfd.cAlphaBits = 8;
        pfd.cDepthBits = 24;
        pfd.cStencilBits = 8;
        const int format = choosePixelFormat(dc, &pfd);
        if (format == 0 || !setPixelFormat(dc, format, &pfd)) return D3DERR_NOTAVAILABLE;
    }
    context = createContext(dc);
    if (!context || !makeCurrent(dc, context)) return D3DERR_NOTAVAILABLE;
    gl = loadGL();
    if (!gl.clear || !gl.viewport) return D3DERR_NOTAVAILABLE;
    if (gl.genSamplers) gl.genSamplers(GLsizei(D3D_STAGES), samplers);
    resetState(*params);
    *params = present;
    return D3D_OK;
}

bool Device::current() {
    if (!context) return false;
    if (getCurrentContext() == context) return true;
    return makeCurrent(dc, context);
}

void Device::resetState(const D3DPRESENT_PARAMETERS& params) {
    present = params;
    present.hDeviceWindow = window;
    Rect client;
    if (getClientRect(window, client)) {
        if (present.BackBufferWidth == 0) present.BackBufferWidth = uint32_t(std::max(1, client.width()));
        if (present.BackBufferHeight == 0) present.BackBufferHeight = uint32_t(std::max(1, client.height()));
    }
    if (present.BackBufferFormat == D3DFMT_UNKNOWN) present.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (present.BackBufferCount == 0) present.BackBufferCount = 1;
    inScene = false;

    std::fill(std::begin(renderStates), std::end(renderStates), 0u);
    const std::pair<uint32_t, uint32_t> defaults[] = {
        {D3DRS_ZENABLE, present.EnableAutoDepthStencil ? 1u : 0u},
        {D3DRS_FILLMODE, 3}, {D3DRS_SHADEMODE, 2}, {D3DRS_ZWRITEENABLE, 1}, {D3DRS_SRCBLEND, 2},
        {D3DRS_DESTBLEND, 1}, {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}, {D3DRS_FOGEND, floatBits(1.0f)}, {D3DRS_FOGDENSITY, floatBits(1.0f)},
        {D3DRS_STENCILFAIL, 1}, {D3DRS_STENCILZFAIL, 1}, {D3DRS_STENCILPASS, 1},
        {D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILMASK, 0xFFFFFFFFu},
        {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu}, {D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu}, {D3DRS_CLIPPING, 1},
        {D3DRS_LIGHTING, 1}, {D3DRS_LOCALVIEWER, 1}, {D3DRS_POINTSIZE, floatBits(1.0f)},
        {D3DRS_COLORWRITEENABLE, 0xF}, {D3DRS_BLENDOP, 1}, {D3DRS_CCW_STENCILFAIL, 1},
        {D3DRS_CCW_STENCILZFAIL, 1}, {D3DRS_CCW_STENCILPASS, 1}, {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_BLENDFACTOR, 0xFFFFFFFFu}, {D3DRS_COLORVERTEX, 1},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1}, {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
    };
    for (const auto& [state, value] : defaults) renderStates[state] = value;

    for (uint32_t stage = 0; stage < D3D_STAGES; ++stage) {
        uint32_t* s = stageStates[stage];
        std::fill(s, s + D3DTSS_COUNT, 0u);
        s[D3DTSS_COLOROP] = stage == 0 ? 4u : 1u;   // MODULATE / DISABLE
        s[D3DTSS_ALPHAOP] = stage == 0 ? 2u : 1u;   // SELECTARG1 / DISABLE
        s[D3DTSS_COLORARG1] = s[D3DTSS_ALPHAARG1] = 2;  // TEXTURE
        s[D3DTSS_COLORARG2] = s[D3DTSS_ALPHAARG2] = 1;  // CURRENT
        s[D3DTSS_COLORARG0] = s[D3DTSS_ALPHAARG0] = s[D3DTSS_RESULTARG] = 1;
        s[D3DTSS_TEXCOORDINDEX] = stage;
        uint32_t* sampler = samplerStates[stage];
        std::fill(sampler, sampler + D3DSAMP_COUNT, 0u);
        sampler[1] = sampler[2] = sampler[3] = 1;  // ADDRESSU/V/W: WRAP
        sampler[5] = sampler[6] = 1;               // MAG/MIN: POINT
        sampler[10] = 1;                           // MAXANISOTROPY
    }
    for (D3DMATRIX& m : transforms) {
        std::memset(&m, 0, sizeof m);
        for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    }
    for (D3DLIGHT9& light : lights) {
        std::memset(&light, 0, sizeof light);
        light.Type = 3;
        light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        light.Direction = {0.0f, 0.0f, 1.0f};
    }
    std::fill(std::begin(lightEnabled), std::end(lightEnabled), false);
    material = D3DMATERIAL9{};
    std::memset(clipPlanes, 0, sizeof clipPlanes);
    viewport = {0, 0, present.BackBufferWidth, present.BackBufferHeight, 0.0f, 1.0f};
    resetRenderTargets();
    targetWidth = present.BackBufferWidth;
    targetHeight = present.BackBufferHeight;
    targetTopFirst = false;
    targetDepth = present.EnableAutoDepthStencil ? present.AutoDepthStencilFormat : D3DFMT_UNKNOWN;
    cursorShown = false;
    std::fill(std::begin(stageTargets), std::end(stageTargets), GLenum(0));
    if (current()) {
        gl.viewport(0, 0, GLsizei(viewport.Width), GLsizei(viewport.Height));
        gl.depthRange(0.0, 1.0);
        applyClipOrigin();
        applyAllRenderStates();
        applyFixedFunction();
    }
}

void Device::targetChanged(uint32_t width, uint32_t height, bool topFirst, D3DFORMAT depth) {
    targetWidth = width;
    targetHeight = height;
    targetTopFirst = topFirst;
    targetDepth = depth;
    // A new target resets the viewport to its whole size.
    viewport = {0, 0, width, height, 0.0f, 1.0f};
    if (!current()) return;
    gl.viewport(0, 0, GLsizei(width), GLsizei(height));
    gl.depthRange(0.0, 1.0);
    applyClipOrigin();
    applyTransform(D3DTS_PROJECTION);
    applyRenderState(D3DRS_CULLMODE);
    applyRenderState(D3DRS_ZENABLE);
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
    if (!params) return D3DERR_INVALIDCALL;
    if (loss == D3D9LossState::Lost) return D3DERR_DEVICELOST;
    if (params->EnableAutoDepthStencil && !isDepthFormat(params->AutoDepthStencilFormat)) return D3DERR_INVALIDCALL;
    if (!params->Windowed && !fullScreenModeOf(*params)) return D3DERR_INVALIDCALL;
    loss = D3D9LossState::Operational;
    showMode(*params);
    resetState(*params);
    *params = present;
    return D3D_OK;
}

HRESULT Device::Present(const void*, const void*, HWND destWindow, const void*) {
    if (loss != D3D9LossState::Operational) return D3DERR_DEVICELOST;
    if (destWindow) {
        HWND w = window;
        while (w && w != destWindow) w = getParent(w);
        if (!w) return D3DERR_INVALIDCALL;
    }
    if (!current()) return D3DERR_DRIVERINTERNALERROR;
    return swapBuffers(dc) ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
}

HRESULT Device::Clear(uint32_t count, const void* rects, uint32_t flags, uint32_t color, float z,
                      uint32_t stencil) {
    if (count != 0 || rects) return D3DERR_INVALIDCALL;
    const bool depth = targetDepth != D3DFMT_UNKNOWN;
    if ((flags & D3DCLEAR_ZBUFFER) && !depth) return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && !(depth && hasStencil(targetDepth))) {
        return D3DERR_INVALIDCALL;
    }
    if (!current()) return D3DERR_DRIVERINTERNALERROR;
    GLbitfield mask = 0;
    // A clear writes every channel whatever the write masks say, and only
    // inside the viewport.
    gl.enable(GL_SCISSOR_TEST);
    gl.scissor(GLint(viewport.X), glRow(viewport.Y, viewport.Height), GLsizei(viewport.Width),
               GLsizei(viewport.Height));
    if (flags & D3DCLEAR_TARGET) {
        float c[4];
        unpackColor(color, c);
        gl.colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.clearColor(c[0], c[1], c[2], c[3]);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        gl.depthMask(GL_TRUE);
        gl.clearDepth(std::clamp(z, 0.0f, 1.0f));
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL) {
        gl.stencilMask(0xFFFFFFFFu);
        gl.clearStencil(GLint(stencil));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (mask) gl.clear(mask);
    gl.disable(GL_SCISSOR_TEST);
    applyRenderState(D3DRS_COLORWRITEENABLE);
    applyRenderState(D3DRS_ZWRITEENABLE);
    applyRenderState(D3DRS_STENCILWRITEMASK);
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, IDirect3DSurface9** surface) {
    if (!surface || swapChain != 0 || index >= present.BackBufferCount || type != D3DBACKBUFFER_TYPE_MONO) {
        return D3DERR_INVALIDCALL;
    }
    D3DSURFACE_DESC desc = surfaceDesc(present.BackBufferFormat, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                       present.BackBufferWidth, present.BackBufferHeight);
    desc.MultiSampleType = present.MultiSampleType;
    desc.MultiSampleQuality = present.MultiSampleQuality;
    *surface = new Surface(desc);
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (!present.EnableAutoDepthStencil) return D3DERR_INVALIDCALL;
    *surface = new Surface(surfaceDesc(present.AutoDepthStencilFormat, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                                       present.BackBufferWidth, present.BackBufferHeight));
    return D3D_OK;
}

bool Device::fullScreenModeOf(const D3DPRESENT_PARAMETERS& params) const {
    for (const D3DDISPLAYMODE& mode : adapter.modes) {
        if (mode.Width == params.BackBufferWidth && mode.Height == params.BackBufferHeight &&
            isBackBufferOf(mode.Format, params.BackBufferFormat) &&
            (params.FullScreen_RefreshRateInHz == 0 || params.FullScreen_RefreshRateInHz == mode.RefreshRate)) {
            return true;
        }
    }
    return false;
}

void Device::showMode(const D3DPRESENT_PARAMETERS& params) {
    if (params.Windowed) {
        if (switchedMode) restoreDisplayMode();
        switchedMode = false;
        return;
    }
    // Exclusive full screen: the display takes the back buffer's mode and
    // the device window covers it. The adapter's list is the authority on
    // the modes; a display that cannot follow keeps its mode.
    DisplayMode mode;
    mode.width = params.BackBufferWidth;
    mode.height = params.BackBufferHeight;
    mode.bitsPerPixel = params.BackBufferFormat == D3DFMT_R5G6B5 || params.BackBufferFormat == D3DFMT_X1R5G5B5 ||
                                params.BackBufferFormat == D3DFMT_A1R5G5B5
                            ? 16
                            : 32;
    for (const DisplayMode& listed : enumDisplayModes()) {
        if (listed.width == mode.width && listed.height == mode.height && listed.bitsPerPixel == mode.bitsPerPixel &&
            (params.FullScreen_RefreshRateInHz == 0 || listed.refreshRate == params.FullScreen_RefreshRateInHz)) {
            mode.refreshRate = listed.refreshRate;
            break;
        }
    }
    if (changeDisplayMode(mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL) {
        switchedMode = true;
    } else {
        detail::logLine("IDirect3DDevice9::Reset", "The display has no mode %ux%ux%u.", mode.width, mode.height,
                        mode.bitsPerPixel);
    }
    moveWindow(window, 0, 0, int32_t(mode.width), int32_t(mode.height), true);
}

HRESULT Device::GetDisplayMode(uint32_t swapChain, D3DDISPLAYMODE* mode) {
    if (swapChain != 0 || !mode) return D3DERR_INVALIDCALL;
    if (!present.Windowed) {
        *mode = {present.BackBufferWidth, present.BackBufferHeight, present.FullScreen_RefreshRateInHz,
                 present.BackBufferFormat};
        return D3D_OK;
    }
    return d3d->GetAdapterDisplayMode(caps.AdapterOrdinal, mode);
}

HRESULT Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t pool,
                                            IDirect3DSurface9** surface, void* sharedHandle) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || sharedHandle ||
        (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) ||
        (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH)) {
        return D3DERR_INVALIDCALL;
    }
    *surface = new Surface(surfaceDesc(format, 0, pool, width, height));
    return D3D_OK;
}

HRESULT Device::GetFrontBufferData(uint32_t swapChain, IDirect3DSurface9* destination) {
    auto* target = dynamic_cast<Surface*>(destination);
    D3DDISPLAYMODE mode{};
    D3DSURFACE_DESC desc{};
    if (swapChain != 0 || !target || target->storage().empty() || target->locked() ||
        GetDisplayMode(0, &mode) < 0 || target->GetDesc(&desc) < 0 || desc.Format != D3DFMT_A8R8G8B8 ||
        desc.Width != mode.Width || desc.Height != mode.Height) {
        return D3DERR_INVALIDCALL;
    }
    if (loss != D3D9LossState::Operational) return D3DERR_DEVICELOST;
    if (!current()) return D3DERR_DRIVERINTERNALERROR;
    // The last presented frame stays in the drawable until the next frame
    // is drawn over it.
    std::vector<uint8_t> frame;
    int32_t width = 0, height = 0;
    if (!readFrame(frame, width, height)) return D3DERR_DRIVERINTERNALERROR;
    Point origin;
    if (present.Windowed) clientToScreen(window, origin);
    std::vector<uint8_t>& out = target->storage();
    std::fill(out.begin(), out.end(), uint8_t(0));
    const int32_t pitch = target->pitch();
    for (int32_t y = 0; y < height; ++y) {
        const int32_t row = origin.y + y;
        if (row < 0 || row >= int32_t(desc.Height)) continue;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t column = origin.x + x;
            if (column < 0 || column >= int32_t(desc.Width)) continue;
            const uint8_t* rgba = &frame[(size_t(y) * size_t(width) + size_t(x)) * 4];
            uint8_t* bgra = &out[size_t(row) * size_t(pitch) + size_t(column) * 4];
            bgra[0] = rgba[2];
            bgra[1] = rgba[1];
            bgra[2] = rgba[0];
            bgra[3] = 0xFF;
        }
    }
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* value) {
    if (!value || value->Width == 0 || value->Height == 0 ||
        uint64_t(value->X) + value->Width > targetWidth || uint64_t(value->Y) + value->Height > targetHeight) {
        return D3DERR_INVALIDCALL;
    }
    viewport = *value;
    if (current()) {
        // GL counts the back buffer's rows from the bottom.
        gl.viewport(GLint(viewport.X), glRow(viewport.Y, viewport.Height), GLsizei(viewport.Width),
                    GLsizei(viewport.Height));
        gl.depthRange(viewport.MinZ, viewport.MaxZ);
        applyTransform(D3DTS_PROJECTION);  // the half-pixel shift follows the viewport size
    }
    return D3D_OK;
}

void Device::applyAllRenderStates() {
    const uint32_t applied[] = {D3DRS_ZENABLE, D3DRS_FILLMODE, D3DRS_SHADEMODE, D3DRS_ZWRITEENABLE,
                                D3DRS_ALPHATESTENABLE, D3DRS_SRCBLEND, D3DRS_CULLMODE, D3DRS_ZFUNC,
                                D3DRS_ALPHAFUNC, D3DRS_DITHERENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_FOGENABLE,
                                D3DRS_FOGCOLOR, D3DRS_FOGTABLEMODE, D3DRS_FOGSTART, D3DRS_FOGEND,
                                D3DRS_FOGDENSITY, D3DRS_STENCILENABLE, D3DRS_STENCILFUNC,
                                D3DRS_STENCILWRITEMASK, D3DRS_LIGHTING, D3DRS_AMBIENT, D3DRS_LOCALVIEWER,
                                D3DRS_NORMALIZENORMALS, D3DRS_CLIPPLANEENABLE, D3DRS_POINTSIZE,
                                D3DRS_COLORWRITEENABLE, D3DRS_BLENDOP, D3DRS_DEPTHBIAS, D3DRS_BLENDFACTOR,
                                D3DRS_SPECULARENABLE, D3DRS_COLORVERTEX};
    for (uint32_t state : applied) applyRenderState(state);
}

void Device::applyStencil() {
    const uint32_t* rs = renderStates;
    const GLint ref = GLint(rs[D3DRS_STENCILREF]);
    const GLuint mask = rs[D3DRS_STENCILMASK];
    if (rs[D3DRS_TWOSIDEDSTENCILMODE] && gl.stencilFuncSeparate && gl.stencilOpSeparate) {
        // The clockwise states belong to the faces this device treats as
        // front (see the cull mapping), the CCW_ states to the others.
        gl.stencilFuncSeparate(GL_FRONT, compareOf(rs[D3DRS_STENCILFUNC]), ref, mask);
        gl.stencilOpSeparate(GL_FRONT, stencilOpOf(rs[D3DRS_STENCILFAIL]), stencilOpOf(rs[D3DRS_STENCILZFAIL]),
                             stencilOpOf(rs[D3DRS_STENCILPASS]));
        gl.stencilFuncSeparate(GL_BACK, compareOf(rs[D3DRS_CCW_STENCILFUNC]), ref, mask);
        gl.stencilOpSeparate(GL_BACK, stencilOpOf(rs[D3DRS_CCW_STENCILFAIL]),
                             stencilOpOf(rs[D3DRS_CCW_STENCILZFAIL]), stencilOpOf(rs[D3DRS_CCW_STENCILPASS]));
        return;
    }
    gl.stencilFunc(compareOf(rs[D3DRS_STENCILFUNC]), ref, mask);
    gl.stencilOp(stencilOpOf(rs[D3DRS_STENCILFAIL]), stencilOpOf(rs[D3DRS_STENCILZFAIL]),
                 stencilOpOf(rs[D3DRS_STENCILPASS]));
}

void Device::applyBlend() {
    const uint32_t source = renderStates[D3DRS_SRCBLEND];
    // The "both" factors set the destination factor too.
    if (source == D3DBLEND_BOTHSRCALPHA) return gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (source == D3DBLEND_BOTHINVSRCALPHA) return gl.blendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA);
    gl.blendFunc(blendOf(source), blendOf(renderStates[D3DRS_DESTBLEND]));
}

void Device::applyFog() {
    // Table (per-pixel) fog wins over vertex fog; with neither mode set the
    // device has no fog to compute.
    const uint32_t table = renderStates[D3DRS_FOGTABLEMODE], vertex = renderStates[D3DRS_FOGVERTEXMODE];
    const uint32_t mode = table != D3DFOG_NONE ? table : vertex;
    const bool on = renderStates[D3DRS_FOGENABLE] != 0 && mode >= D3DFOG_EXP && mode <= D3DFOG_LINEAR;
    on ? gl.enable(GL_FOG) : gl.disable(GL_FOG);
    if (on) gl.fogi(GL_FOG_MODE, mode == D3DFOG_EXP ? GL_EXP : mode == D3DFOG_EXP2 ? GL_EXP2 : GL_LINEAR);
}

void Device::applyColorMaterial() {
    // GL follows the vertex colour into one material colour at most; the
    // vertex's diffuse colour is GL's primary colour, its specular colour
    // cannot feed the material.
    const uint32_t* rs = renderStates;
    const bool vertexColour = rs[D3DRS_COLORVERTEX] != 0;
    auto fromColour = [&](uint32_t state) { return vertexColour && rs[state] == D3DMCS_COLOR1; };
    GLenum mode = 0;
    if (fromColour(D3DRS_DIFFUSEMATERIALSOURCE) && fromColour(D3DRS_AMBIENTMATERIALSOURCE)) {
        mode = GL_AMBIENT_AND_DIFFUSE;
    } else if (fromColour(D3DRS_DIFFUSEMATERIALSOURCE)) {
        mode = GL_DIFFUSE;
    } else if (fromColour(D3DRS_AMBIENTMATERIALSOURCE)) {
        mode = GL_AMBIENT;
    } else if (fromColour(D3DRS_EMISSIVEMATERIALSOURCE)) {
        mode = GL_EMISSION;
    } else if (fromColour(D3DRS_SPECULARMATERIALSOURCE)) {
        mode = GL_SPECULAR;
    }
    if (mode == 0) {
        gl.disable(GL_COLOR_MATERIAL);
        applyMaterial();  // the colours the vertex colour held are the material's again
        return;
    }
    gl.colorMaterial(GL_FRONT_AND_BACK, mode);
    gl.enable(GL_COLOR_MATERIAL);
}

// ---------------------------------------------------------------- fixed function

namespace {

// Row-vector matrices: a x b applies a first.
D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
            out.m[i][j] = sum;
        }
    }
    return out;
}

D3DMATRIX identityMatrix() {
    D3DMATRIX out{};
    for (int i = 0; i < 4; ++i) out.m[i][i] = 1.0f;
    return out;
}

void toFloats(const D3DCOLORVALUE& c, float out[4]) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// One combiner input: where it comes from and which part of it.
struct CombinerSource {
    GLenum source;
    GLenum operand;
};

CombinerSource combinerSource(uint32_t arg, bool alpha, uint32_t stage) {
    GLenum source;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_TEXTURE: source = GL_TEXTURE; break;
        case D3DTA_TFACTOR:
        case D3DTA_CONSTANT: source = GL_CONSTANT; break;
        // The first stage's current colour is the diffuse colour. GL adds
        // the specular colour after texturing and has no temporary register.
        case D3DTA_CURRENT:
        case D3DTA_TEMP: source = stage == 0 ? GL_PRIMARY_COLOR : GL_PREVIOUS; break;
        default: source = GL_PRIMARY_COLOR; break;
    }
    const bool complement = (arg & D3DTA_COMPLEMENT) != 0;
    GLenum operand;
    if (alpha || (arg & D3DTA_ALPHAREPLICATE)) {
        operand = complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    } else {
        operand = complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
    }
    return {source, operand};
}

}  // namespace

D3DMATRIX Device::worldView() const { return multiply(transforms[2], transforms[0]); }

template <class F>
void Device::withModelView(const D3DMATRIX& matrix, F body) {
    gl.matrixMode(GL_MODELVIEW);
    gl.loadMatrixf(&matrix.m[0][0]);
    body();
    const D3DMATRIX restored = worldView();
    gl.loadMatrixf(&restored.m[0][0]);
}

void Device::applyFixedFunction() {
    applyTransform(D3DTS_PROJECTION);
    applyTransform(D3DTS_VIEW);  // also gives the lights and clip planes
    for (uint32_t index = 0; index < kLights; ++index) {
        lightEnabled[index] ? gl.enable(GL_LIGHT0 + index) : gl.disable(GL_LIGHT0 + index);
    }
    applyMaterial();
    for (uint32_t stage = 0; stage < D3D_STAGES; ++stage) {
        applyStage(stage);
        applySampler(stage);
    }
}

void Device::applyTransform(D3DTRANSFORMSTATETYPE state) {
    // A row-vector matrix stored row by row is, read column by column, the
    // column-vector matrix GL wants: every matrix loads as it is.
    if (state == D3DTS_PROJECTION) {
        // Depth runs over 0..1 in clip space here and over -1..1 in GL:
        // z' = 2z - w. Pixel centres sit on whole screen coordinates here
        // and half a pixel further in GL: the image moves half a pixel right
        // and down, so that what lines up with pixels here does in GL.
        // y turns over (see rowsTurned), and the half pixel down is then a
        // half pixel up in GL's clip space.
        D3DMATRIX depth = identityMatrix();
        depth.m[2][2] = 2.0f;
        depth.m[3][2] = -1.0f;
        depth.m[3][0] = 1.0f / float(std::max(viewport.Width, 1u));
        depth.m[3][1] = -1.0f / float(std::max(viewport.Height, 1u));
        if (rowsTurned()) {
            depth.m[1][1] = -1.0f;
            depth.m[3][1] = -depth.m[3][1];
        }
        setProgramClip(depth.m[3][0], depth.m[1][1], depth.m[3][1]);
        const D3DMATRIX projection = multiply(transforms[1], depth);
        gl.matrixMode(GL_PROJECTION);
        gl.loadMatrixf(&projection.m[0][0]);
        gl.matrixMode(GL_MODELVIEW);
        return;
    }
    if (state == D3DTS_VIEW) {
        withModelView(transforms[0], [this] {
            for (uint32_t index = 0; index < kLights; ++index) applyLight(index);
            for (uint32_t plane = 0; plane < 6; ++plane) applyClipPlane(plane);
        });
        return;
    }
    if (state == D3DTS_WORLD) {
        const D3DMATRIX modelView = worldView();
        gl.matrixMode(GL_MODELVIEW);
        gl.loadMatrixf(&modelView.m[0][0]);
        return;
    }
    applyStage(state - D3DTS_TEXTURE0);
}

void Device::applyLight(uint32_t index) {
    const D3DLIGHT9& light = lights[index];
    const GLenum id = GL_LIGHT0 + index;
    withModelView(transforms[0], [&] {
        float colour[4];
        toFloats(light.Ambient, colour);
        gl.lightfv(id, GL_AMBIENT, colour);
        toFloats(light.Diffuse, colour);
        gl.lightfv(id, GL_DIFFUSE, colour);
        toFloats(light.Specular, colour);
        gl.lightfv(id, GL_SPECULAR, colour);
        // Lights are placed in world space; a directional light shines along
        // its direction, so GL's position points the other way.
        if (light.Type == D3DLIGHT_DIRECTIONAL) {
            const float towards[4] = {-light.Direction.x, -light.Direction.y, -light.Direction.z, 0.0f};
            gl.lightfv(id, GL_POSITION, towards);
        } else {
            const float position[4] = {light.Position.x, light.Position.y, light.Position.z, 1.0f};
            gl.lightfv(id, GL_POSITION, position);
        }
        const float direction[4] = {light.Direction.x, light.Direction.y, light.Direction.z, 0.0f};
        gl.lightfv(id, GL_SPOT_DIRECTION, direction);
        if (light.Type == D3DLIGHT_SPOT) {
            // The outer cone (Phi, the whole angle in radians) bounds GL's
            // cut-off; the fall-off between the cones becomes the exponent.
            const float halfDegrees = light.Phi * 0.5f * 57.29577951f;
            gl.lightf(id, GL_SPOT_CUTOFF, std::clamp(halfDegrees, 0.0f, 90.0f));
            gl.lightf(id, GL_SPOT_EXPONENT, std::clamp(light.Falloff, 0.0f, 128.0f));
        } else {
            gl.lightf(id, GL_SPOT_CUTOFF, 180.0f);
            gl.lightf(id, GL_SPOT_EXPONENT, 0.0f);
        }
        const bool directional = light.Type == D3DLIGHT_DIRECTIONAL;
        gl.lightf(id, GL_CONSTANT_ATTENUATION, directional ? 1.0f : light.Attenuation0);
        gl.lightf(id, GL_LINEAR_ATTENUATION, directional ? 0.0f : light.Attenuation1);
        gl.lightf(id, GL_QUADRATIC_ATTENUATION, directional ? 0.0f : light.Attenuation2);
    });
}

void Device::applyClipPlane(uint32_t index) {
    const GLdouble plane[4] = {clipPlanes[index][0], clipPlanes[index][1], clipPlanes[index][2],
                               clipPlanes[index][3]};
    withModelView(transforms[0], [&] { gl.clipPlane(GL_CLIP_PLANE0 + index, plane); });
}

void Device::applyMaterial() {
    float colour[4];
    toFloats(material.Diffuse, colour);
    gl.materialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, colour);
    toFloats(material.Ambient, colour);
    gl.materialfv(GL_FRONT_AND_BACK, GL_AMBIENT, colour);
    toFloats(material.Emissive, colour);
    gl.materialfv(GL_FRONT_AND_BACK, GL_EMISSION, colour);
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    toFloats(material.Specular, colour);
    gl.materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, renderStates[D3DRS_SPECULARENABLE] ? colour : black);
    gl.materialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(material.Power, 0.0f, 128.0f));
}

void Device::applyStage(uint32_t stage) {
    if (stage >= D3D_STAGES || !gl.activeTexture) return;
    forgetStageTexture(stage);
    gl.activeTexture(GL_TEXTURE0 + stage);
    // A stage draws when it has a texture and neither it nor any stage
    // before it has its colour operation disabled.
    bool enabled = stageTargets[stage] != 0;
    for (uint32_t s = 0; s <= stage && enabled; ++s) enabled = stageStates[s][D3DTSS_COLOROP] != D3DTOP_DISABLE;
    for (GLenum target : {GLenum(GL_TEXTURE_1D), GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_3D),
                          GLenum(GL_TEXTURE_CUBE_MAP)}) {
        enabled && target == stageTargets[stage] ? gl.enable(target) : gl.disable(target);
    }
    applyStageCombiner(stage);
    applyTexGen(stage);
    // The texture matrix applies only with a coordinate count.
    gl.matrixMode(GL_TEXTURE);
    const uint32_t flags = stageStates[stage][D3DTSS_TEXTURETRANSFORMFLAGS];
    const uint32_t count = flags & 0xFF;
    D3DMATRIX matrix = count != D3DTTFF_DISABLE ? transforms[3 + stage] : identityMatrix();
    if (count != D3DTTFF_DISABLE && count < D3DTTFF_COUNT4) {
        // GL divides by the fourth result. Without projection only `count`
        // results count, so the fourth stays the input's; projected, the
        // last counted result is the divisor.
        for (int row = 0; row < 4; ++row) {
            matrix.m[row][3] = (flags & D3DTTFF_PROJECTED) ? matrix.m[row][count - 1] : row == 3 ? 1.0f : 0.0f;
        }
    }
    gl.loadMatrixf(&matrix.m[0][0]);
    gl.matrixMode(GL_MODELVIEW);
    gl.activeTexture(GL_TEXTURE0);
}

void Device::applyStageCombiner(uint32_t stage) {
    const uint32_t* s = stageStates[stage];
    // The stage's own constant when an argument asks for it, else the
    // texture factor that every stage shares.
    bool ownConstant = false;
    for (uint32_t type : {D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAARG0,
                          D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2}) {
        ownConstant = ownConstant || (s[type] & D3DTA_SELECTMASK) == D3DTA_CONSTANT;
    }
    float constant[4];
    unpackColor(ownConstant ? s[D3DTSS_CONSTANT] : renderStates[D3DRS_TEXTUREFACTOR], constant);
    gl.texEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constant);
    gl.texEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);

    auto program = [&](bool alpha) {
        const GLenum combine = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
        const GLenum source0 = alpha ? GL_SOURCE0_ALPHA : GL_SOURCE0_RGB;
        const GLenum operand0 = alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB;
        const GLenum scale = alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE;
        const uint32_t op = s[alpha ? D3DTSS_ALPHAOP : D3DTSS_COLOROP];
        const uint32_t arg0 = s[alpha ? D3DTSS_ALPHAARG0 : D3DTSS_COLORARG0];
        const uint32_t arg1 = s[alpha ? D3DTSS_ALPHAARG1 : D3DTSS_COLORARG1];
        const uint32_t arg2 = s[alpha ? D3DTSS_ALPHAARG2 : D3DTSS_COLORARG2];
        auto input = [&](int slot, CombinerSource in) {
            gl.texEnvi(GL_TEXTURE_ENV, source0 + GLenum(slot), GLint(in.source));
            gl.texEnvi(GL_TEXTURE_ENV, operand0 + GLenum(slot), GLint(in.operand));
        };
        auto arg = [&](uint32_t value) { return combinerSource(value, alpha, stage); };
        auto alphaOf = [&](uint32_t value) { return CombinerSource{combinerSource(value, true, stage).source, GL_SRC_ALPHA}; };
        GLenum function = GL_MODULATE;
        float factor = 1.0f;
        switch (op) {
            case D3DTOP_DISABLE:  // what the stage before made goes on
                function = GL_REPLACE;
                input(0, arg(D3DTA_CURRENT));
                break;
            case D3DTOP_SELECTARG1: function = GL_REPLACE; input(0, arg(arg1)); break;
            case D3DTOP_SELECTARG2: function = GL_REPLACE; input(0, arg(arg2)); break;
            case D3DTOP_ADD: function = GL_ADD; break;
            case D3DTOP_ADDSIGNED: function = GL_ADD_SIGNED; break;
            case D3DTOP_ADDSIGNED2X: function = GL_ADD_SIGNED; factor = 2.0f; break;
            case D3DTOP_SUBTRACT: function = GL_SUBTRACT; break;
            case D3DTOP_MODULATE2X: factor = 2.0f; break;
            case D3DTOP_MODULATE4X: factor = 4.0f; break;
            case D3DTOP_BLENDDIFFUSEALPHA:
            case D3DTOP_BLENDTEXTUREALPHA:
            case D3DTOP_BLENDFACTORALPHA:
            case D3DTOP_BLENDCURRENTALPHA: {
                // arg1 x alpha + arg2 x (1 - alpha)
                static constexpr uint32_t of[] = {D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTA_TFACTOR, 0, D3DTA_CURRENT};
                function = GL_INTERPOLATE;
                input(2, alphaOf(of[op - D3DTOP_BLENDDIFFUSEALPHA]));
                break;
            }
            case D3DTOP_LERP:  // arg0 x arg1 + (1 - arg0) x arg2
                function = GL_INTERPOLATE;
                input(2, arg(arg0));
                break;
            case D3DTOP_DOTPRODUCT3:
                // The colour result is replicated into alpha; GL's alpha
                // combiner has no dot product of its own.
                function = alpha ? GL_REPLACE : GL_DOT3_RGBA;
                factor = 1.0f;
                if (alpha) input(0, arg(D3DTA_CURRENT));
                break;
            case D3DTOP_MULTIPLYADD:  // arg0 + arg1 x arg2
            case D3DTOP_ADDSMOOTH:    // arg1 + arg2 x (1 - arg1)
            case D3DTOP_BLENDTEXTUREALPHAPM:  // arg1 + arg2 x (1 - texture alpha)
                if (gl.combine3) {
                    // GL: source0 x source2 + source1
                    function = GL_MODULATE_ADD_ATI;
                    if (op == D3DTOP_MULTIPLYADD) {
                        input(0, arg(arg1));
                        input(1, arg(arg0));
                        input(2, arg(arg2));
                    } else {
                        input(0, arg(arg2));
                        input(1, arg(arg1));
                        // (1 - x): the complement of the argument
                        const uint32_t weight = op == D3DTOP_ADDSMOOTH ? arg1 : D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE;
                        input(2, arg(weight ^ D3DTA_COMPLEMENT));
                    }
                    gl.texEnvi(GL_TEXTURE_ENV, combine, GLint(function));
                    gl.texEnvf(GL_TEXTURE_ENV, scale, 1.0f);
                    return;
                }
                function = GL_ADD;  // the nearest the plain combiner has
                break;
            default: break;  // MODULATE, and the operations GL has no combiner for
        }
        if (function != GL_REPLACE) {
            input(0, arg(arg1));
            input(1, arg(arg2));
        }
        gl.texEnvi(GL_TEXTURE_ENV, combine, GLint(function));
        gl.texEnvf(GL_TEXTURE_ENV, scale, factor);
    };
    program(false);
    program(true);
}

void Device::applyTexGen(uint32_t stage) {
    const uint32_t mode = stageStates[stage][D3DTSS_TEXCOORDINDEX] & 0xFFFF0000u;
    const GLenum coordinates[4] = {GL_S, GL_T, GL_R, GL_Q};
    const GLenum enables[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
    GLint generated = 0;
    int count = 0;
    switch (mode) {
        case D3DTSS_TCI_CAMERASPACENORMAL: generated = GL_NORMAL_MAP; count = 3; break;
        case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR: generated = GL_REFLECTION_MAP; count = 3; break;
        case D3DTSS_TCI_SPHEREMAP: generated = GL_SPHERE_MAP; count = 2; break;
        case D3DTSS_TCI_CAMERASPACEPOSITION: generated = GL_EYE_LINEAR; count = 3; break;
        default: break;  // pass-through: the vertex's coordinate set
    }
    if (generated == GL_EYE_LINEAR) {
        // The camera-space position itself: identity planes given while the
        // model-view matrix is the identity.
        withModelView(identityMatrix(), [&] {
            for (int i = 0; i < 3; ++i) {
                float plane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                plane[i] = 1.0f;
                gl.texGenfv(coordinates[i], GL_EYE_PLANE, plane);
            }
        });
    }
    for (int i = 0; i < 4; ++i) {
        if (i < count) {
            gl.texGeni(coordinates[i], GL_TEXTURE_GEN_MODE, generated);
            gl.enable(enables[i]);
        } else {
            gl.disable(enables[i]);
        }
    }
}

void Device::applySampler(uint32_t sampler) {
    if (!gl.genSamplers || samplers[sampler] == 0) return;
    const uint32_t* s = samplerStates[sampler];
    const GLuint id = samplers[sampler];
    auto wrap = [](uint32_t mode) -> GLint {
        switch (mode) {
            case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
            case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
            case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
            case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
            default: return GL_REPEAT;
        }
    };
    gl.samplerParameteri(id, GL_TEXTURE_WRAP_S, wrap(s[D3DSAMP_ADDRESSU]));
    gl.samplerParameteri(id, GL_TEXTURE_WRAP_T, wrap(s[D3DSAMP_ADDRESSV]));
    gl.samplerParameteri(id, GL_TEXTURE_WRAP_R, wrap(s[D3DSAMP_ADDRESSW]));
    float border[4];
    unpackColor(s[D3DSAMP_BORDERCOLOR], border);
    gl.samplerParameterfv(id, GL_TEXTURE_BORDER_COLOR, border);
    const bool linearMag = s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
    const bool linearMin = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    gl.samplerParameteri(id, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
    // The mip filter picks between levels; a texture with a single level
    // must say so (its maximum level) to stay complete under these filters.
    GLint minFilter;
    switch (s[D3DSAMP_MIPFILTER]) {
        case D3DTEXF_NONE: minFilter = linearMin ? GL_LINEAR : GL_NEAREST; break;
        case D3DTEXF_POINT: minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
        default: minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
    }
    gl.samplerParameteri(id, GL_TEXTURE_MIN_FILTER, minFilter);
    gl.samplerParameterf(id, GL_TEXTURE_LOD_BIAS, asFloat(s[D3DSAMP_MIPMAPLODBIAS]));
    // The most detailed level allowed.
    gl.samplerParameterf(id, GL_TEXTURE_MIN_LOD, float(s[D3DSAMP_MAXMIPLEVEL]));
    if (gl.anisotropy) {
        const bool anisotropic =
            s[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || s[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
        const uint32_t level = std::clamp<uint32_t>(s[D3DSAMP_MAXANISOTROPY], 1, caps.MaxAnisotropy ? caps.MaxAnisotropy : 1);
        gl.samplerParameterf(id, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropic ? float(level) : 1.0f);
    }
    gl.bindSampler(sampler, id);
}

void Device::applyRenderState(uint32_t state) {
    const uint32_t value = renderStates[state];
    auto toggle = [this](GLenum cap, bool on) { on ? gl.enable(cap) : gl.disable(cap); };
    switch (state) {
        case D3DRS_ZENABLE: toggle(GL_DEPTH_TEST, value != 0 && targetDepth != D3DFMT_UNKNOWN); break;
        case D3DRS_FILLMODE:
            gl.polygonMode(GL_FRONT_AND_BACK, value == 1 ? GL_POINT : value == 2 ? GL_LINE : GL_FILL);
            break;
        case D3DRS_SHADEMODE: gl.shadeModel(value == 1 ? GL_FLAT : GL_SMOOTH); break;
        case D3DRS_ZWRITEENABLE: gl.depthMask(value ? GL_TRUE : GL_FALSE); break;
        case D3DRS_ALPHATESTENABLE: toggle(GL_ALPHA_TEST, value != 0); break;
        case D3DRS_SRCBLEND:
        case D3DRS_DESTBLEND: applyBlend(); break;
        case D3DRS_CULLMODE:
            // Windings are counted on screen either way (GL's rows run
            // bottom-up, but so does its y). Clockwise faces stay GL's front
            // faces whatever is culled, so that the two-sided stencil and
            // lighting keep their sides.
            toggle(GL_CULL_FACE, value == D3DCULL_CW || value == D3DCULL_CCW);
            // y turned over in the projection turns every winding over;
            // the clip origin leaves windings as they are.
            gl.frontFace(rowsTurned() ? GL_CCW : GL_CW);
            gl.cullFace(value == D3DCULL_CW ? GL_FRONT : GL_BACK);
            break;
        case D3DRS_ZFUNC: gl.depthFunc(compareOf(value)); break;
        case D3DRS_ALPHAREF:
        case D3DRS_ALPHAFUNC:
            gl.alphaFunc(compareOf(renderStates[D3DRS_ALPHAFUNC]), float(renderStates[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
            break;
        case D3DRS_DITHERENABLE: toggle(GL_DITHER, value != 0); break;
        case D3DRS_ALPHABLENDENABLE: toggle(GL_BLEND, value != 0); break;
        case D3DRS_FOGENABLE:
        case D3DRS_FOGTABLEMODE:
        case D3DRS_FOGVERTEXMODE: applyFog(); break;
        case D3DRS_FOGCOLOR: {
            float c[4];
            unpackColor(value, c);
            gl.fogfv(GL_FOG_COLOR, c);
            break;
        }
        case D3DRS_FOGSTART: gl.fogf(GL_FOG_START, asFloat(value)); break;
        case D3DRS_FOGEND: gl.fogf(GL_FOG_END, asFloat(value)); break;
        case D3DRS_FOGDENSITY: gl.fogf(GL_FOG_DENSITY, asFloat(value)); break;
        case D3DRS_STENCILENABLE: toggle(GL_STENCIL_TEST, value != 0); break;
        case D3DRS_STENCILFAIL: case D3DRS_STENCILZFAIL: case D3DRS_STENCILPASS: case D3DRS_STENCILFUNC:
        case D3DRS_STENCILREF: case D3DRS_STENCILMASK: case D3DRS_TWOSIDEDSTENCILMODE:
        case D3DRS_CCW_STENCILFAIL: case D3DRS_CCW_STENCILZFAIL: case D3DRS_CCW_STENCILPASS:
        case D3DRS_CCW_STENCILFUNC: applyStencil(); break;
        case D3DRS_STENCILWRITEMASK: gl.stencilMask(value); break;
        case D3DRS_LIGHTING: toggle(GL_LIGHTING, value != 0); break;
        case D3DRS_SPECULARENABLE:
            // Without specular the material's specular colour counts as black.
            gl.lightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, value ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
            applyMaterial();
            break;
        case D3DRS_COLORVERTEX:
        case D3DRS_DIFFUSEMATERIALSOURCE:
        case D3DRS_SPECULARMATERIALSOURCE:
        case D3DRS_AMBIENTMATERIALSOURCE:
        case D3DRS_EMISSIVEMATERIALSOURCE: applyColorMaterial(); break;
        case D3DRS_TEXTUREFACTOR:
            for (uint32_t stage = 0; stage < D3D_STAGES; ++stage) applyStage(stage);
            break;
        case D3DRS_AMBIENT: {
            float c[4];
            unpackColor(value, c);
            gl.lightModelfv(GL_LIGHT_MODEL_AMBIENT, c);
            break;
        }
        case D3DRS_LOCALVIEWER: gl.lightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, value ? 1 : 0); break;
        case D3DRS_NORMALIZENORMALS: toggle(GL_NORMALIZE, value != 0); break;
        case D3DRS_CLIPPLANEENABLE:
            for (uint32_t plane = 0; plane < 6; ++plane) toggle(GL_CLIP_PLANE0 + plane, (value >> plane) & 1);
            break;
        case D3DRS_POINTSIZE: gl.pointSize(std::max(asFloat(value), 1.0f)); break;
        case D3DRS_COLORWRITEENABLE:
            gl.colorMask(value & 1 ? GL_TRUE : GL_FALSE, value & 2 ? GL_TRUE : GL_FALSE,
                         value & 4 ? GL_TRUE : GL_FALSE, value & 8 ? GL_TRUE : GL_FALSE);
            break;
        case D3DRS_BLENDOP:
            if (gl.blendEquation) {
                static const GLenum ops[] = {0x8006, 0x8006, 0x800A, 0x800B, 0x8007, 0x8008};
                gl.blendEquation(value < 6 ? ops[value] : 0x8006);
            }
            break;
        case D3DRS_SLOPESCALEDEPTHBIAS:
        case D3DRS_DEPTHBIAS: {
            // The bias is in units of the whole depth range; GL's units are
            // steps of a 24-bit buffer.
            const float slope = asFloat(renderStates[D3DRS_SLOPESCALEDEPTHBIAS]);
            const float bias = asFloat(renderStates[D3DRS_DEPTHBIAS]);
            toggle(GL_POLYGON_OFFSET_FILL, slope != 0.0f || bias != 0.0f);
            gl.polygonOffset(slope, bias * 16777215.0f);
            break;
        }
        case D3DRS_BLENDFACTOR:
            if (gl.blendColor) {
                float c[4];
                unpackColor(value, c);
                gl.blendColor(c[0], c[1], c[2], c[3]);
            }
            break;
        default: break;  // kept for the draw calls that read them
    }
}

}  // namespace

D3DCAPS9 defaultD3D9Caps() {
    D3DCAPS9 caps{};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    caps.CursorCaps = 0;  // the render layer draws its own cursor
    caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_COLORWRITEENABLE;
    caps.TextureCaps = D3DPTEXTURECAPS_MIPMAP;
    // Point, linear and anisotropic minification and magnification, point
    // and linear mip filtering: what GL's samplers give.
    caps.TextureFilterCaps = 0x100 | 0x200 | 0x400 | 0x10000 | 0x20000 | 0x1000000 | 0x2000000 | 0x4000000;
    caps.MaxTextureWidth = caps.MaxTextureHeight = 4096;
    caps.MaxVolumeExtent = 256;
    caps.MaxAnisotropy = 16;
    caps.MaxTextureBlendStages = caps.MaxSimultaneousTextures = 8;
    caps.MaxActiveLights = 8;
    caps.MaxUserClipPlanes = 6;
    caps.MaxVertexBlendMatrices = 4;
    caps.MaxStreams = 16;
    caps.MaxPointSize = 64.0f;
    // Programs are translated to GLSL 1.20 (HLSL and shader assembly).
    caps.VertexShaderVersion = 0xFFFE0200u;
    caps.PixelShaderVersion = 0xFFFF0200u;
    caps.MaxVertexShaderConst = 256;
    return caps;
}

IDirect3D9* Direct3DCreate9(uint32_t sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_createFails) return nullptr;
    }
    return new Direct3D9();
}

void setD3D9AdaptersForTesting(const std::vector<D3D9AdapterDescription>& list) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_adapters = list;
    g_desktopFormats.clear();
}

void setD3D9DesktopFormatForTesting(uint32_t adapter, D3DFORMAT format) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_desktopFormats.emplace_back(adapter, format);
}

void setD3D9CreateFailureForTesting(bool fail) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_createFails = fail;
}

void setD3D9DeviceLossForTesting(IDirect3DDevice9* device, D3D9LossState state) {
    if (auto* d = dynamic_cast<Device*>(device)) d->loss = state;
}

uint32_t liveD3D9DevicesForTesting() { return g_liveDevices.load(); }

void setD3D9StageTextureForTesting(IDirect3DDevice9* device, uint32_t stage, uint32_t glTarget) {
    if (auto* d = dynamic_cast<Device*>(device)) d->bindStageTarget(stage, GLenum(glTarget));
}

}  // namespace platform
