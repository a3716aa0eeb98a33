// The Direct3D-9-shaped device over the platform GL context. Each device
// owns one compatibility context on its window; every GL entry point comes
// from platform::getProcAddress so that the EGL and OSMesa backends both work.
// The device's states reach GL in D3D9States.cpp.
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
#include "platform/mesa/D3D9Device.h"

namespace platform {

// Answers Direct3D 9 calls by turning them into GL work on a window's own context. Direct3DCreate9
// hands out a Direct3D9 object, which answers capability queries from a freshly resolved adapter
// list and builds a Device. Device::start picks the pixel format, makes the context current and
// loads the GL entry points before resetState fills in the default states and sends them to GL.
// Later calls check the loss state or arguments, then go through current() before touching GL. The
// adapter list and the test overrides are process-wide and guarded by g_mutex.
uint32_t ID3D9Unknown::AddRef() { return ++references; }

// The count is copied to a local because the object, and its counter with it, is gone after the
// delete. Objects must therefore come from new, and a caller must not touch one after giving up
// its last reference.
uint32_t ID3D9Unknown::Release() {
    const uint32_t left = --references;
    if (left == 0) delete this;
    return left;
}

// The base surface refuses locking; the Surface class below overrides this for surfaces that hold
// pixels in system memory.
HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT*, const Rect*, uint32_t) { return D3DERR_INVALIDCALL; }

HRESULT IDirect3DSurface9::UnlockRect() { return D3DERR_INVALIDCALL; }

namespace d3d9 {

// ---------------------------------------------------------------- adapters

std::mutex g_mutex;
std::vector<D3D9AdapterDescription> g_adapters;  // empty: the default adapter
// Pairs of adapter ordinal and desktop format, applied over the adapter list each time adapters()
// builds it.
std::vector<std::pair<uint32_t, D3DFORMAT>> g_desktopFormats;
bool g_createFails = false;
// Atomic rather than guarded by g_mutex, since the Device constructor and destructor change it
// without taking the lock.
std::atomic<uint32_t> g_liveDevices{0};

// Only 16 gives R5G6B5; every other depth is reported as X8R8G8B8, so callers must drop depths
// such as 8 before converting.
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
    // The list is copied under the lock and the defaults are filled into the copy. The stored list
    // keeps its unset fields, so the display's modes are looked up again on each call.
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<D3D9AdapterDescription> list = g_adapters;
    if (list.empty()) {
        // An empty list stands for one default adapter, so the result holds at least one entry.
        list.emplace_back();
    }
    for (uint32_t i = 0; i < list.size(); ++i) {
        D3D9AdapterDescription& adapter = list[i];
        // A width of zero marks a desktop mode that was not given; the display's current one takes
        // its place.
        if (adapter.desktop.Width == 0) adapter.desktop = modeOf(desktopMode());
        if (adapter.modes.empty()) {
            for (const DisplayMode& mode : enumDisplayModes()) {
                // Palette depths are left out here because formatOfBits would report an 8-bit mode
                // as X8R8G8B8.
                if (mode.bitsPerPixel == 16 || mode.bitsPerPixel >= 24) adapter.modes.push_back(modeOf(mode));
            }
        }
        // Runs after the defaults are resolved so that an override also replaces a looked-up
        // desktop format. With several overrides for one ordinal the last one added wins.
        for (const auto& [ordinal, format] : g_desktopFormats) {
            if (ordinal == i) adapter.desktop.Format = format;
        }
    }
    return list;
}

// A back buffer may add alpha to the adapter's format but not change its colour layout: X8R8G8B8
// accepts A8R8G8B8, while R5G6B5 accepts only itself. CheckDeviceType and fullScreenModeOf both
// rely on this table.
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
    // Asking for render-target usage rules these formats out, so the same format can be available
    // as a texture and refused as a target.
    if (usage & D3DUSAGE_RENDERTARGET) return false;
    if (resourceType != D3DRTYPE_TEXTURE && resourceType != D3DRTYPE_CUBETEXTURE) return false;
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5 || format == D3DFMT_A8 ||
           format == D3DFMT_L8 || format == D3DFMT_A8L8 || format == D3DFMT_R32F || format == D3DFMT_X8B8G8R8 ||
           format == D3DFMT_X4R4G4B4;
}

// Tells whether a format is a depth format at all. Which of them an adapter offers is a separate
// matter, answered from its depthFormats list.
bool isDepthFormat(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D16_LOCKABLE: case D3DFMT_D32: case D3DFMT_D15S1: case D3DFMT_D24S8: case D3DFMT_D24X8:
        case D3DFMT_D24X4S4: case D3DFMT_D16: case D3DFMT_D32F_LOCKABLE: case D3DFMT_D24FS8: return true;
        default: return false;
    }
}

// Clear uses this to refuse a stencil clear on a depth-only target such as D24X8.
bool hasStencil(D3DFORMAT format) {
    return format == D3DFMT_D15S1 || format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 || format == D3DFMT_D24FS8;
}

// ---------------------------------------------------------------- GL entry points

// A whole name of the current context's extension string.
bool hasExtension(const char* name) {
    const char* list = glExtensionsString();
    const size_t length = std::strlen(name);
    // A plain substring search is not enough, since one name can be the beginning of another.
    // GL_EXT_texture would be found inside GL_EXT_texture_filter_anisotropic, but the character
    // after it is an underscore, so the match is passed over and the search goes on one character
    // later.
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name)) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

// The slot's own type decides the cast, so each member of GL must be declared with the signature
// of the function it is loaded with.
template <class F>
void load(F& slot, const char* name) {
    slot = reinterpret_cast<F>(getProcAddress(name));
}

// Needs a current context, because the extension tests read that context's extension string.
// Device::start calls it right after makeCurrent.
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
    // Either spelling of the extension will do, so the rest of the layer needs to test only this
    // one flag.
    gl.anisotropy = hasExtension("GL_EXT_texture_filter_anisotropic") ||
                    hasExtension("GL_ARB_texture_filter_anisotropic");
    gl.combine3 = hasExtension("GL_ATI_texture_env_combine3");
    // Loaded only when the extension is listed, because an address returned for a name does not
    // prove that the context supports the function.
    if (hasExtension("GL_ARB_clip_control")) load(gl.clipControl, "glClipControl");
    return gl;
}

// Direct3D passes float states through 32-bit integers, so the bits are reinterpreted, not
// converted: 0x3F800000 becomes 1.0. memcpy does this without breaking the aliasing rules.
float asFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The inverse of asFloat, used to store float defaults such as the fog end in the integer state
// table.
uint32_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Reorders packed ARGB into the R, G, B, A order GL takes. For example 0x80FF0000 gives 1, 0, 0
// and an alpha of 128/255, about 0.502.
void unpackColor(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// Direct3D numbers its comparisons from 1, so slot 0 is only a filler. D3DCMP_LESSEQUAL is 4 and
// picks GL_LEQUAL. Zero and values past the table compare as GL_ALWAYS, so a bad value lets
// everything through instead of hiding it.
GLenum compareOf(uint32_t cmp) {
    static const GLenum table[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL,
                                   GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return cmp < 9 ? table[cmp] : GL_ALWAYS;
}

// Indexed by the Direct3D blend number: the default source blend 2 gives GL_ONE and the default
// destination blend 1 gives GL_ZERO, which together copy the source. Slot 0 and values from 16 up
// fall back to GL_ONE.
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

// GL_INCR and GL_DECR stop at the ends of the range, so they serve the saturating operations 4 and
// 5. The wrapping operations 7 and 8 need the separate wrap tokens. Zero and unknown values keep
// the stencil.
GLenum stencilOpOf(uint32_t op) {
    constexpr GLenum kIncrWrap = 0x8507, kDecrWrap = 0x8508;
    static const GLenum table[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT,
                                   kIncrWrap, kDecrWrap};
    return op < 9 ? table[op] : GL_KEEP;
}

// ---------------------------------------------------------------- objects

D3DSURFACE_DESC surfaceDesc(D3DFORMAT format, uint32_t usage, uint32_t pool, uint32_t width, uint32_t height) {
    // Zeroed first, so the multisample fields stay 0 unless the caller sets them afterwards, as
    // GetBackBuffer does.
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
    // Only the two system-memory pools get storage. For other pools the vector stays empty, and
    // that emptiness is what LockRect and GetFrontBufferData test to tell a mere record from a
    // surface with pixels.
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
    // Allows one lock at a time and only on surfaces with storage. A null rectangle locks
    // everything; a given one must be non-empty and lie inside the surface, since the caller gets
    // a raw pointer and no further checks follow.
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
        // The pointer goes to the rectangle's top-left pixel while the pitch stays that of the
        // whole surface. On a surface 640 wide the pitch is 2560, so left 10 and top 2 start at
        // byte 2 * 2560 + 10 * 4 = 5160.
        locked->pBits = pixels.data() + size_t(area.top) * size_t(pitch()) + size_t(area.left) * 4;
        isLocked = true;
        return D3D_OK;
    }
    HRESULT UnlockRect() override {
        // Unlocking without a lock is an error, so locks and unlocks must come in pairs.
        if (!isLocked) return D3DERR_INVALIDCALL;
        isLocked = false;
        return D3D_OK;
    }

    // Rows are packed with no padding, at four bytes a pixel.
    int32_t pitch() const { return int32_t(desc.Width) * 4; }
    // The storage of a system-memory surface (empty otherwise).
    std::vector<uint8_t>& storage() { return pixels; }
    // Lets GetFrontBufferData refuse to write into pixels a caller has locked.
    bool locked() const { return isLocked; }

private:
    D3DSURFACE_DESC desc;
    std::vector<uint8_t> pixels;  // A8R8G8B8 as bytes B, G, R, A
    bool isLocked = false;
};

// Keeps no adapter data of its own: each query calls adapters() again, so a changed list shows at
// the next call. Each Device holds a reference, which keeps this object alive for as long as its
// devices.
class Direct3D9 final : public IDirect3D9 {
public:
    uint32_t GetAdapterCount() override { return uint32_t(adapters().size()); }

    HRESULT GetAdapterIdentifier(uint32_t ordinal, uint32_t, D3DADAPTER_IDENTIFIER9* identifier) override {
        const auto list = adapters();
        if (ordinal >= list.size() || !identifier) return D3DERR_INVALIDCALL;
        // Cleared first so that the fields not filled below read as zero.
        std::memset(identifier, 0, sizeof *identifier);
        std::snprintf(identifier->Driver, sizeof identifier->Driver, "%s", "mesa");
        std::snprintf(identifier->Description, sizeof identifier->Description, "%s",
                      list[ordinal].description.c_str());
        // Display names count from 1 while ordinals count from 0, so adapter 0 is named DISPLAY1.
        std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "\\\\.\\DISPLAY%u", ordinal + 1);
        return D3D_OK;
    }

    // Shares modesOf with EnumAdapterModes, so the valid indexes run from 0 to this count minus 1.
    // An unknown ordinal or a format with no modes gives 0.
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
        // A bad ordinal or device type is an invalid call, while a sound question whose answer is
        // no gives D3DERR_NOTAVAILABLE. The other Check methods make the same distinction.
        if (!typeSupported(list, ordinal, type)) return D3DERR_INVALIDCALL;
        // The ten-bit format is offered for full screen only, so it is refused here before the
        // table would accept it.
        if (windowed && adapterFormat == D3DFMT_A2R10G10B10) return D3DERR_NOTAVAILABLE;
        return isBackBufferOf(adapterFormat, backBufferFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT CheckDeviceFormat(uint32_t ordinal, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                              uint32_t resourceType, D3DFORMAT format) override {
        const auto list = adapters();
        if (!typeSupported(list, ordinal, type)) return D3DERR_INVALIDCALL;
        // Depth-stencil usage is decided entirely here from the adapter's own list, and only for
        // plain surfaces. Such a request never reaches the colour formats below.
        if (usage & D3DUSAGE_DEPTHSTENCIL) {
            const auto& depths = list[ordinal].depthFormats;
            return resourceType == D3DRTYPE_SURFACE && std::find(depths.begin(), depths.end(), format) != depths.end()
                       ? D3D_OK
                       : D3DERR_NOTAVAILABLE;
        }
        // The formats named here are accepted whatever the resource type; those in
        // isTextureOnlyFormat depend on usage and type as well.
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
        // One quality level means that 0 is the only quality value a caller can choose.
        if (levels) *levels = 1;
        return D3D_OK;
    }

    HRESULT CheckDepthStencilMatch(uint32_t ordinal, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT renderTarget,
                                   D3DFORMAT depthStencil) override {
        const auto list = adapters();
        if (!typeSupported(list, ordinal, type)) return D3DERR_INVALIDCALL;
        const auto& depths = list[ordinal].depthFormats;
        // The depth format alone decides; the render target's format does not affect the answer.
        if (std::find(depths.begin(), depths.end(), depthStencil) == depths.end()) return D3DERR_NOTAVAILABLE;
        (void)renderTarget;
        return D3D_OK;
    }

    HRESULT GetDeviceCaps(uint32_t ordinal, D3DDEVTYPE type, D3DCAPS9* caps) override {
        const auto list = adapters();
        if (!caps || !typeSupported(list, ordinal, type)) return D3DERR_INVALIDCALL;
        *caps = list[ordinal].caps;
        // The ordinal and type are written over the adapter's stored caps. The Device constructor
        // fetches its caps through here, and GetDisplayMode later finds its adapter again by this
        // ordinal.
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
        // An adapter description can carry a failure code, which is returned before any device is
        // made.
        if (list[ordinal].createResult < 0) return list[ordinal].createResult;
        const uint32_t processing = behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                                D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                                D3DCREATE_MIXED_VERTEXPROCESSING);
        // Exactly one processing mode must be chosen. Subtracting 1 clears the lowest set bit
        // under the mask: 0x20 and 0x40 together make 0x60, and 0x60 & 0x5F leaves 0x40, so the
        // pair is refused, while 0x40 & 0x3F is 0 and passes.
        if (processing == 0 || (processing & (processing - 1)) != 0) return D3DERR_INVALIDCALL;
        // Hardware and mixed processing both need an adapter that does transform and lighting
        // itself; software processing works without it.
        if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
            !(list[ordinal].caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)) {
            return D3DERR_INVALIDCALL;
        }
        // The window in the parameters takes precedence; the focus window is used only when none
        // is given there.
        const HWND window = params->hDeviceWindow ? params->hDeviceWindow : focusWindow;
        auto* device = new Device(this, list[ordinal], ordinal, type, behavior);
        const HRESULT result = device->start(window, params);
        if (result < 0) {
            // start can fail halfway, with the mode switched or a context made. Releasing the
            // device runs its destructor, which undoes just the parts that were reached, and the
            // caller's pointer stays null.
            device->Release();
            return result;
        }
        *out = device;
        return D3D_OK;
    }

private:
    static bool typeSupported(const std::vector<D3D9AdapterDescription>& list, uint32_t ordinal, D3DDEVTYPE type) {
        // The order matters: the ordinal is checked before it indexes the list, and the type is
        // held to 1 through 3 before it is used as a shift count. Type 1 is tested against bit
        // value 2 of deviceTypes.
        return ordinal < list.size() && type >= 1 && type <= 3 && (list[ordinal].deviceTypes & (1u << type)) != 0;
    }

    static std::vector<D3DDISPLAYMODE> modesOf(uint32_t ordinal, D3DFORMAT format) {
        const auto list = adapters();
        std::vector<D3DDISPLAYMODE> modes;
        if (ordinal >= list.size()) return modes;
        for (const D3DDISPLAYMODE& mode : list[ordinal].modes) {
            // The match is exact: a list of X8R8G8B8 modes yields nothing when asked for A8R8G8B8.
            if (mode.Format == format) modes.push_back(mode);
        }
        return modes;
    }
};

// ---------------------------------------------------------------- device

Device::Device(Direct3D9* d3d, const D3D9AdapterDescription& adapter, uint32_t ordinal, D3DDEVTYPE type,
               uint32_t /*behavior*/)
    : d3d(d3d), adapter(adapter) {
    // Released again in the destructor, so the Direct3D object stays valid while the device still
    // asks it for display modes.
    d3d->AddRef();
    d3d->GetDeviceCaps(ordinal, type, &caps);
    ++g_liveDevices;
}

// Copes with a device whose start failed early, since each step tests what was obtained. The
// context is made non-current before it is deleted, and the device context goes only after the GL
// context that was made on it.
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
    // The caller receives its own reference and must release it.
    d3d->AddRef();
    *out = d3d;
    return D3D_OK;
}

// Arguments are checked first, so a refused call has not changed the display or the window. The
// mode is set before the rest because it can resize the window, whose client area resetState may
// read. On success the caller's parameters are overwritten with the resolved values.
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
    // The context must be current before loadGL, which asks it for its extensions.
    if (!context || !makeCurrent(dc, context)) return D3DERR_NOTAVAILABLE;
    gl = loadGL();
    // These two entry points stand for a working GL; without them the device could neither clear
    // nor set its viewport.
    if (!gl.clear || !gl.viewport) return D3DERR_NOTAVAILABLE;
    // Made here and not in resetState, because the names belong to the context, which lives on
    // through Reset. The pointer is null when the context has no sampler objects.
    if (gl.genSamplers) gl.genSamplers(GLsizei(D3D_STAGES), samplers);
    resetState(*params);
    *params = present;
    return D3D_OK;
}

// Comes before GL work because the context is per device and another device may have made its own
// current. The switch is skipped when it is not needed, and false means that no GL call may
// follow.
bool Device::current() {
    if (!context) return false;
    if (getCurrentContext() == context) return true;
    return makeCurrent(dc, context);
}

// Used by both start and Reset, so a reset device begins with the same states as a new one. The
// states are recorded first and sent to GL at the end in one go.
void Device::resetState(const D3DPRESENT_PARAMETERS& params) {
    present = params;
    present.hDeviceWindow = window;
    Rect client;
    if (getClientRect(window, client)) {
        // A zero size means the client area's size, at least 1 so that an empty client area still
        // gives a usable back buffer. A 0 by 0 client area becomes 1 by 1.
        if (present.BackBufferWidth == 0) present.BackBufferWidth = uint32_t(std::max(1, client.width()));
        if (present.BackBufferHeight == 0) present.BackBufferHeight = uint32_t(std::max(1, client.height()));
    }
    if (present.BackBufferFormat == D3DFMT_UNKNOWN) present.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (present.BackBufferCount == 0) present.BackBufferCount = 1;
    inScene = false;

    // States missing from the table below default to zero, so only non-zero defaults need an entry
    // there; depth testing is listed because it depends on the parameters.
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
        // Only stage 0 starts enabled. Later stages start disabled, so the texture cascade ends
        // after the first.
        s[D3DTSS_COLOROP] = stage == 0 ? 4u : 1u;   // MODULATE / DISABLE
        s[D3DTSS_ALPHAOP] = stage == 0 ? 2u : 1u;   // SELECTARG1 / DISABLE
        s[D3DTSS_COLORARG1] = s[D3DTSS_ALPHAARG1] = 2;  // TEXTURE
        s[D3DTSS_COLORARG2] = s[D3DTSS_ALPHAARG2] = 1;  // CURRENT
        s[D3DTSS_COLORARG0] = s[D3DTSS_ALPHAARG0] = s[D3DTSS_RESULTARG] = 1;
        // Each stage reads the texture coordinate set of its own number.
        s[D3DTSS_TEXCOORDINDEX] = stage;
        uint32_t* sampler = samplerStates[stage];
        std::fill(sampler, sampler + D3DSAMP_COUNT, 0u);
        sampler[1] = sampler[2] = sampler[3] = 1;  // ADDRESSU/V/W: WRAP
        sampler[5] = sampler[6] = 1;               // MAG/MIN: POINT
        sampler[10] = 1;                           // MAXANISOTROPY
    }
    for (D3DMATRIX& m : transforms) {
        std::memset(&m, 0, sizeof m);
        // Every transform starts as the identity matrix.
        for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    }
    for (D3DLIGHT9& light : lights) {
        std::memset(&light, 0, sizeof light);
        light.Type = 3;
        light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        light.Direction = {0.0f, 0.0f, 1.0f};
    }
    // The lights have default values but none is on, so lighting starts with no light
    // contributing.
    std::fill(std::begin(lightEnabled), std::end(lightEnabled), false);
    material = D3DMATERIAL9{};
    std::memset(clipPlanes, 0, sizeof clipPlanes);
    viewport = {0, 0, present.BackBufferWidth, present.BackBufferHeight, 0.0f, 1.0f};
    // Drops any render target set before, so the size, row order and depth format recorded next
    // are those of the back buffer.
    resetRenderTargets();
    targetWidth = present.BackBufferWidth;
    targetHeight = present.BackBufferHeight;
    targetTopFirst = false;
    // An unknown format here means no depth buffer, and Clear then refuses depth and stencil
    // flags.
    targetDepth = present.EnableAutoDepthStencil ? present.AutoDepthStencilFormat : D3DFMT_UNKNOWN;
    cursorShown = false;
    std::fill(std::begin(stageTargets), std::end(stageTargets), GLenum(0));
    // The recorded states stand even when the context cannot be made current; only sending them to
    // GL is skipped.
    if (current()) {
        gl.viewport(0, 0, GLsizei(viewport.Width), GLsizei(viewport.Height));
        gl.depthRange(0.0, 1.0);
        applyClipOrigin();
        applyAllRenderStates();
        applyFixedFunction();
    }
}

// Records the new target before anything is applied, since the calls below work from these fields.
// The projection, culling and depth test are sent again because the target's row order and depth
// format may have changed.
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
    // A device still lost cannot be reset. Any other state may be, and the device counts as
    // operational only once the parameters have passed, so a refused Reset leaves the loss in
    // place.
    if (loss == D3D9LossState::Lost) return D3DERR_DEVICELOST;
    if (params->EnableAutoDepthStencil && !isDepthFormat(params->AutoDepthStencilFormat)) return D3DERR_INVALIDCALL;
    if (!params->Windowed && !fullScreenModeOf(*params)) return D3DERR_INVALIDCALL;
    loss = D3D9LossState::Operational;
    showMode(*params);
    // Sets every state back to its default, so a caller must set its own states again. The GL
    // context itself is kept.
    resetState(*params);
    *params = present;
    return D3D_OK;
}

HRESULT Device::Present(const void*, const void*, HWND destWindow, const void*) {
    if (loss != D3D9LossState::Operational) return D3DERR_DEVICELOST;
    // The destination may be the device window or one of its ancestors. The loop climbs the
    // parents and ends with a null window when the destination is not among them. The frame is
    // still swapped on the device's own window.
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
    // Only whole-viewport clears are taken; a list of rectangles is refused.
    if (count != 0 || rects) return D3DERR_INVALIDCALL;
    // Looks at the current target's depth format, not the back buffer's, since targetChanged may
    // have replaced it.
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
    // glClear ignores the viewport but obeys the scissor box, so the viewport is given as the
    // scissor. Direct3D counts Y from the top, hence the conversion by glRow.
    gl.scissor(GLint(viewport.X), glRow(viewport.Y, viewport.Height), GLsizei(viewport.Width),
               GLsizei(viewport.Height));
    if (flags & D3DCLEAR_TARGET) {
        float c[4];
        unpackColor(color, c);
        // This changes GL's mask only; the recorded state keeps the caller's value, which is sent
        // again after the clear.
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
    // The scissor is needed only for the clear and would otherwise cut off later drawing.
    gl.disable(GL_SCISSOR_TEST);
    // Brings back the caller's colour, depth and stencil write masks, which the branches above may
    // have opened.
    applyRenderState(D3DRS_COLORWRITEENABLE);
    applyRenderState(D3DRS_ZWRITEENABLE);
    applyRenderState(D3DRS_STENCILWRITEMASK);
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, IDirect3DSurface9** surface) {
    // Valid indexes run below the back buffer count, so with the default count of 1 only index 0
    // is accepted.
    if (!surface || swapChain != 0 || index >= present.BackBufferCount || type != D3DBACKBUFFER_TYPE_MONO) {
        return D3DERR_INVALIDCALL;
    }
    // The surface describes the back buffer but holds no pixels, as its pool is not a
    // system-memory one, so locking it fails. Each call makes a new object that the caller must
    // release.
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
    // There is a surface to describe only when the device was asked to manage a depth buffer
    // itself; the caller's pointer is already null by then.
    if (!present.EnableAutoDepthStencil) return D3DERR_INVALIDCALL;
    *surface = new Surface(surfaceDesc(present.AutoDepthStencilFormat, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                                       present.BackBufferWidth, present.BackBufferHeight));
    return D3D_OK;
}

// The size must match exactly and a refresh rate of 0 accepts any rate. An 800 by 600 X8R8G8B8
// mode at 60 Hz thus serves an A8R8G8B8 back buffer asked for at 0 or 60, but not at 75. Zero
// sizes are not resolved here as they are for windows.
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
        // The display's mode is put back only if this device changed it; a device that stayed
        // windowed leaves it alone.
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
    // The three formats named here are 16-bit; all others, the ten-bit one included, ask for a
    // 32-bit display mode.
    mode.bitsPerPixel = params.BackBufferFormat == D3DFMT_R5G6B5 || params.BackBufferFormat == D3DFMT_X1R5G5B5 ||
                                params.BackBufferFormat == D3DFMT_A1R5G5B5
                            ? 16
                            : 32;
    // Takes the refresh rate from the display's own list, using the first mode of the same size
    // and depth when the caller named no rate.
    for (const DisplayMode& listed : enumDisplayModes()) {
        if (listed.width == mode.width && listed.height == mode.height && listed.bitsPerPixel == mode.bitsPerPixel &&
            (params.FullScreen_RefreshRateInHz == 0 || listed.refreshRate == params.FullScreen_RefreshRateInHz)) {
            mode.refreshRate = listed.refreshRate;
            break;
        }
    }
    // A display that refuses the mode is logged and not treated as a failure. switchedMode then
    // keeps its earlier value, so a mode set before is still restored later.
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
    // Full screen reports the back buffer's own mode; a windowed device reports the adapter's
    // desktop mode. GetFrontBufferData needs a destination of this size.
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
    // Only system-memory pools are allowed, so these surfaces have storage and can be locked. The
    // limit of 16384 keeps the largest at 16384 * 16384 * 4 bytes, 1 GiB, with a pitch of 65536.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || sharedHandle ||
        (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) ||
        (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH)) {
        return D3DERR_INVALIDCALL;
    }
    *surface = new Surface(surfaceDesc(format, 0, pool, width, height));
    return D3D_OK;
}

HRESULT Device::GetFrontBufferData(uint32_t swapChain, IDirect3DSurface9* destination) {
    // The cast gives null for a null pointer and for a surface of another class, and the check
    // below refuses both.
    auto* target = dynamic_cast<Surface*>(destination);
    D3DDISPLAYMODE mode{};
    D3DSURFACE_DESC desc{};
    // The destination stands for the whole screen, so it must be an unlocked A8R8G8B8 surface of
    // exactly the display mode's size. Arguments are checked before the loss state, so a bad call
    // on a lost device reports the bad call.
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
    // Places a windowed frame where its client area lies on the screen. With the client area at
    // 100, 50 the frame's first pixel lands in column 100 of row 50.
    if (present.Windowed) clientToScreen(window, origin);
    std::vector<uint8_t>& out = target->storage();
    // Clears old contents, so everything outside the window reads as zero, alpha included.
    std::fill(out.begin(), out.end(), uint8_t(0));
    const int32_t pitch = target->pitch();
    for (int32_t y = 0; y < height; ++y) {
        const int32_t row = origin.y + y;
        // Rows of a window reaching past the screen's top or bottom are skipped, as the
        // destination has no place for them; columns are treated likewise.
        if (row < 0 || row >= int32_t(desc.Height)) continue;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t column = origin.x + x;
            if (column < 0 || column >= int32_t(desc.Width)) continue;
            const uint8_t* rgba = &frame[(size_t(y) * size_t(width) + size_t(x)) * 4];
            uint8_t* bgra = &out[size_t(row) * size_t(pitch) + size_t(column) * 4];
            // Red and blue change places because the frame is read as R, G, B, A and the surface
            // stores B, G, R, A. Alpha is set to opaque whatever the frame held.
            bgra[0] = rgba[2];
            bgra[1] = rgba[1];
            bgra[2] = rgba[0];
            bgra[3] = 0xFF;
        }
    }
    return D3D_OK;
}

}  // namespace d3d9

using namespace d3d9;

D3DCAPS9 defaultD3D9Caps() {
    D3DCAPS9 caps{};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    caps.CursorCaps = 0;  // the render layer draws its own cursor
    // CreateDevice tests this bit; without it only software vertex processing would be accepted.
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
    // A caller built against another SDK version gets null, the only way this function reports an
    // error.
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_createFails) return nullptr;
    }
    return new Direct3D9();
}

// Drops the desktop format overrides as well, since their ordinals refer to the old list; set them
// after this call. An empty list brings back the default adapter. Devices already made keep the
// description they were created with.
void setD3D9AdaptersForTesting(const std::vector<D3D9AdapterDescription>& list) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_adapters = list;
    g_desktopFormats.clear();
}

void setD3D9DesktopFormatForTesting(uint32_t adapter, D3DFORMAT format) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Added without a range check: an ordinal that matches no adapter simply has no effect.
    g_desktopFormats.emplace_back(adapter, format);
}

void setD3D9CreateFailureForTesting(bool fail) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_createFails = fail;
}

void setD3D9DeviceLossForTesting(IDirect3DDevice9* device, D3D9LossState state) {
    // Does nothing for a null pointer or a device of another class. While the state is Lost, both
    // Present and Reset report a lost device; Reset succeeds again once the state is no longer
    // Lost.
    if (auto* d = dynamic_cast<Device*>(device)) d->loss = state;
}

// Counts from constructor to destructor, so a device still referenced somewhere is included, and
// zero means that all have been destroyed.
uint32_t liveD3D9DevicesForTesting() { return g_liveDevices.load(); }

void setD3D9StageTextureForTesting(IDirect3DDevice9* device, uint32_t stage, uint32_t glTarget) {
    if (auto* d = dynamic_cast<Device*>(device)) d->bindStageTarget(stage, GLenum(glTarget));
}

}  // namespace platform
