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
    void (*fogfv)(GLenum, const GLfloat*) = nullptr;
    void (*fogf)(GLenum, GLfloat) = nullptr;
    void (*fogi)(GLenum, GLint) = nullptr;
    void (*lightModelfv)(GLenum, const GLfloat*) = nullptr;
    void (*lightModeli)(GLenum, GLint) = nullptr;
    void (*pointSize)(GLfloat) = nullptr;
    void (*polygonOffset)(GLfloat, GLfloat) = nullptr;
    void (*finish)() = nullptr;
};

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

class Surface final : public IDirect3DSurface9 {
public:
    explicit Surface(const D3DSURFACE_DESC& desc) : desc(desc) {}
    HRESULT GetDesc(D3DSURFACE_DESC* out) override {
        if (!out) return D3DERR_INVALIDCALL;
        *out = desc;
        return D3D_OK;
    }

private:
    D3DSURFACE_DESC desc;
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
        stageStates[stage][type] = value;
        return D3D_OK;
    }
    HRESULT GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) override {
        if (stage >= D3D_STAGES || type >= D3DTSS_COUNT || !value) return D3DERR_INVALIDCALL;
        *value = stageStates[stage][type];
        return D3D_OK;
    }
    HRESULT SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override {
        if (sampler >= D3D_STAGES || type >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
        samplerStates[sampler][type] = value;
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
        *slot = *matrix;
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
        lights[index] = *light;
        return D3D_OK;
    }
    HRESULT GetLight(uint32_t index, D3DLIGHT9* light) override {
        if (index >= kLights || !light) return D3DERR_INVALIDCALL;
        *light = lights[index];
        return D3D_OK;
    }
    HRESULT LightEnable(uint32_t index, int32_t enable) override {
        if (index >= kLights) return D3DERR_INVALIDCALL;
        lightEnabled[index] = enable != 0;
        return D3D_OK;
    }
    HRESULT GetLightEnable(uint32_t index, int32_t* enable) override {
        if (index >= kLights || !enable) return D3DERR_INVALIDCALL;
        *enable = lightEnabled[index] ? 1 : 0;
        return D3D_OK;
    }
    HRESULT SetMaterial(const D3DMATERIAL9* value) override {
        if (!value) return D3DERR_INVALIDCALL;
        material = *value;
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

    D3D9LossState loss = D3D9LossState::Operational;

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
    window = target;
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
        {D3DRS_BLENDFACTOR, 0xFFFFFFFFu},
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
    cursorShown = false;
    if (current()) {
        gl.viewport(0, 0, GLsizei(viewport.Width), GLsizei(viewport.Height));
        gl.depthRange(0.0, 1.0);
        applyAllRenderStates();
    }
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
    if (!params) return D3DERR_INVALIDCALL;
    if (loss == D3D9LossState::Lost) return D3DERR_DEVICELOST;
    if (params->EnableAutoDepthStencil && !isDepthFormat(params->AutoDepthStencilFormat)) return D3DERR_INVALIDCALL;
    loss = D3D9LossState::Operational;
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
    const bool depth = present.EnableAutoDepthStencil != 0;
    if ((flags & D3DCLEAR_ZBUFFER) && !depth) return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && !(depth && hasStencil(present.AutoDepthStencilFormat))) {
        return D3DERR_INVALIDCALL;
    }
    if (!current()) return D3DERR_DRIVERINTERNALERROR;
    GLbitfield mask = 0;
    // A clear writes every channel whatever the write masks say, and only
    // inside the viewport.
    gl.enable(GL_SCISSOR_TEST);
    gl.scissor(GLint(viewport.X), GLint(present.BackBufferHeight) - GLint(viewport.Y + viewport.Height),
               GLsizei(viewport.Width), GLsizei(viewport.Height));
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
    D3DSURFACE_DESC desc{};
    desc.Format = present.BackBufferFormat;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = D3DUSAGE_RENDERTARGET;
    desc.MultiSampleType = present.MultiSampleType;
    desc.MultiSampleQuality = present.MultiSampleQuality;
    desc.Width = present.BackBufferWidth;
    desc.Height = present.BackBufferHeight;
    *surface = new Surface(desc);
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (!present.EnableAutoDepthStencil) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    desc.Format = present.AutoDepthStencilFormat;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = D3DUSAGE_DEPTHSTENCIL;
    desc.Width = present.BackBufferWidth;
    desc.Height = present.BackBufferHeight;
    *surface = new Surface(desc);
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* value) {
    if (!value || value->Width == 0 || value->Height == 0 ||
        uint64_t(value->X) + value->Width > present.BackBufferWidth ||
        uint64_t(value->Y) + value->Height > present.BackBufferHeight) {
        return D3DERR_INVALIDCALL;
    }
    viewport = *value;
    if (current()) {
        // GL counts rows from the bottom of the back buffer.
        gl.viewport(GLint(viewport.X), GLint(present.BackBufferHeight - viewport.Y - viewport.Height),
                    GLsizei(viewport.Width), GLsizei(viewport.Height));
        gl.depthRange(viewport.MinZ, viewport.MaxZ);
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
                                D3DRS_COLORWRITEENABLE, D3DRS_BLENDOP, D3DRS_DEPTHBIAS, D3DRS_BLENDFACTOR};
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
    gl.blendFunc(blendOf(renderStates[D3DRS_SRCBLEND]), blendOf(renderStates[D3DRS_DESTBLEND]));
}

void Device::applyRenderState(uint32_t state) {
    const uint32_t value = renderStates[state];
    auto toggle = [this](GLenum cap, bool on) { on ? gl.enable(cap) : gl.disable(cap); };
    switch (state) {
        case D3DRS_ZENABLE: toggle(GL_DEPTH_TEST, value != 0 && present.EnableAutoDepthStencil); break;
        case D3DRS_FILLMODE:
            gl.polygonMode(GL_FRONT_AND_BACK, value == 1 ? GL_POINT : value == 2 ? GL_LINE : GL_FILL);
            break;
        case D3DRS_SHADEMODE: gl.shadeModel(value == 1 ? GL_FLAT : GL_SMOOTH); break;
        case D3DRS_ZWRITEENABLE: gl.depthMask(value ? GL_TRUE : GL_FALSE); break;
        case D3DRS_ALPHATESTENABLE: toggle(GL_ALPHA_TEST, value != 0); break;
        case D3DRS_SRCBLEND:
        case D3DRS_DESTBLEND: applyBlend(); break;
        case D3DRS_CULLMODE:
            // The device's screen winding: D3DCULL_CCW drops faces that run
            // counter-clockwise on screen, which GL calls front-facing.
            toggle(GL_CULL_FACE, value == D3DCULL_CW || value == D3DCULL_CCW);
            gl.cullFace(GL_BACK);
            gl.frontFace(value == D3DCULL_CW ? GL_CCW : GL_CW);
            break;
        case D3DRS_ZFUNC: gl.depthFunc(compareOf(value)); break;
        case D3DRS_ALPHAREF:
        case D3DRS_ALPHAFUNC:
            gl.alphaFunc(compareOf(renderStates[D3DRS_ALPHAFUNC]), float(renderStates[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
            break;
        case D3DRS_DITHERENABLE: toggle(GL_DITHER, value != 0); break;
        case D3DRS_ALPHABLENDENABLE: toggle(GL_BLEND, value != 0); break;
        case D3DRS_FOGENABLE: toggle(GL_FOG, value != 0); break;
        case D3DRS_FOGCOLOR: {
            float c[4];
            unpackColor(value, c);
            gl.fogfv(GL_FOG_COLOR, c);
            break;
        }
        case D3DRS_FOGTABLEMODE:
            gl.fogi(GL_FOG_MODE, value == 1 ? GL_EXP : value == 2 ? GL_EXP2 : GL_LINEAR);
            break;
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

}  // namespace platform
