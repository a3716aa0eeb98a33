#pragma once
// A Direct3D-9-shaped device over the platform's OpenGL context (Mesa).
// Numbers that the render layer compares or logs (formats, usages, render
// states, HRESULTs) keep their Direct3D 9 values; the records hold only the
// fields the render layer reads. Objects are reference counted: Release at 0
// frees them.
//
// The device draws on the thread that created it: its GL context is current
// there. Resource objects (textures, buffers, vertex declarations, queries,
// shaders) join this contract with the drawing code; texture storage will
// stay on the CPU side until the device thread uploads it, so that loader
// threads may create and lock textures.
//
// Adapters come from a description list: by default one adapter shaped from
// the platform display (desktop mode and mode list, 32-bit modes offered as
// X8R8G8B8 and 16-bit ones as R5G6B5); tests replace the list, trim caps and
// simulate a lost device.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Window.h"

namespace platform {

using HRESULT = int32_t;
constexpr HRESULT D3D_OK = 0, S_FALSE = 1;
constexpr HRESULT E_ABORT = int32_t(0x80004004u), E_INVALIDARG = int32_t(0x80070057u),
                  E_OUTOFMEMORY = int32_t(0x8007000Eu), E_FAIL = int32_t(0x80004005u);
constexpr HRESULT D3DERR_DEVICELOST = int32_t(0x88760868u), D3DERR_DEVICENOTRESET = int32_t(0x88760869u),
                  D3DERR_NOTAVAILABLE = int32_t(0x8876086Au), D3DERR_INVALIDCALL = int32_t(0x8876086Cu),
                  D3DERR_DRIVERINTERNALERROR = int32_t(0x88760827u),
                  D3DERR_OUTOFVIDEOMEMORY = int32_t(0x8876017Cu), D3DOK_NOAUTOGEN = int32_t(0x0876086Fu);
constexpr uint32_t D3D_SDK_VERSION = 32;

using D3DFORMAT = uint32_t;
constexpr D3DFORMAT D3DFMT_UNKNOWN = 0, D3DFMT_R8G8B8 = 20, D3DFMT_A8R8G8B8 = 21, D3DFMT_X8R8G8B8 = 22,
                    D3DFMT_R5G6B5 = 23, D3DFMT_X1R5G5B5 = 24, D3DFMT_A1R5G5B5 = 25, D3DFMT_A4R4G4B4 = 26,
                    D3DFMT_R3G3B2 = 27, D3DFMT_A8 = 28, D3DFMT_A8R3G3B2 = 29, D3DFMT_X4R4G4B4 = 30,
                    D3DFMT_A2B10G10R10 = 31, D3DFMT_A8B8G8R8 = 32, D3DFMT_X8B8G8R8 = 33, D3DFMT_G16R16 = 34,
                    D3DFMT_A2R10G10B10 = 35, D3DFMT_A16B16G16R16 = 36, D3DFMT_D16_LOCKABLE = 70,
                    D3DFMT_D32 = 71, D3DFMT_D15S1 = 73, D3DFMT_D24S8 = 75, D3DFMT_D24X8 = 77,
                    D3DFMT_D24X4S4 = 79, D3DFMT_D16 = 80, D3DFMT_D32F_LOCKABLE = 82, D3DFMT_D24FS8 = 83;

using D3DDEVTYPE = uint32_t;
constexpr D3DDEVTYPE D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3;

constexpr uint32_t D3DCREATE_FPU_PRESERVE = 0x02, D3DCREATE_MULTITHREADED = 0x04, D3DCREATE_PUREDEVICE = 0x10,
                   D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20, D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40,
                   D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;
constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x1, D3DUSAGE_DEPTHSTENCIL = 0x2, D3DUSAGE_AUTOGENMIPMAP = 0x400,
                   D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING = 0x80000;
constexpr uint32_t D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3;
constexpr uint32_t D3DMULTISAMPLE_NONE = 0, D3DMULTISAMPLE_NONMASKABLE = 1;
constexpr uint32_t D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3;
constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0, D3DPRESENT_INTERVAL_ONE = 1, D3DPRESENT_INTERVAL_TWO = 2,
                   D3DPRESENT_INTERVAL_THREE = 4, D3DPRESENT_INTERVAL_FOUR = 8,
                   D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
constexpr uint32_t D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL = 2;
constexpr uint32_t D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2, D3DCLEAR_STENCIL = 4;
constexpr uint32_t D3DBACKBUFFER_TYPE_MONO = 0;
constexpr uint32_t D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000, D3DPTEXTURECAPS_MIPMAP = 0x4000,
                   D3DPMISCCAPS_COLORWRITEENABLE = 0x80, D3DCURSORCAPS_COLOR = 1, D3DCURSORCAPS_LOWRES = 2;

// Render states this device applies to GL (others are kept and readable).
enum D3DRENDERSTATETYPE : uint32_t {
    D3DRS_ZENABLE = 7, D3DRS_FILLMODE = 8, D3DRS_SHADEMODE = 9, D3DRS_ZWRITEENABLE = 14, D3DRS_ALPHATESTENABLE = 15,
    D3DRS_SRCBLEND = 19, D3DRS_DESTBLEND = 20, D3DRS_CULLMODE = 22, D3DRS_ZFUNC = 23, D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25, D3DRS_DITHERENABLE = 26, D3DRS_ALPHABLENDENABLE = 27, D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29, D3DRS_FOGCOLOR = 34, D3DRS_FOGTABLEMODE = 35, D3DRS_FOGSTART = 36,
    D3DRS_FOGEND = 37, D3DRS_FOGDENSITY = 38, D3DRS_STENCILENABLE = 52, D3DRS_STENCILFAIL = 53,
    D3DRS_STENCILZFAIL = 54, D3DRS_STENCILPASS = 55, D3DRS_STENCILFUNC = 56, D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58, D3DRS_STENCILWRITEMASK = 59, D3DRS_TEXTUREFACTOR = 60, D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137, D3DRS_AMBIENT = 139, D3DRS_LOCALVIEWER = 142, D3DRS_NORMALIZENORMALS = 143,
    D3DRS_CLIPPLANEENABLE = 152, D3DRS_POINTSIZE = 154, D3DRS_COLORWRITEENABLE = 168, D3DRS_BLENDOP = 171,
    D3DRS_SLOPESCALEDEPTHBIAS = 175, D3DRS_TWOSIDEDSTENCILMODE = 185, D3DRS_CCW_STENCILFAIL = 186,
    D3DRS_CCW_STENCILZFAIL = 187, D3DRS_CCW_STENCILPASS = 188, D3DRS_CCW_STENCILFUNC = 189,
    D3DRS_BLENDFACTOR = 193, D3DRS_DEPTHBIAS = 195,
};
constexpr uint32_t D3DRS_COUNT = 256;  // states are numbered below this

enum D3DTEXTURESTAGESTATETYPE : uint32_t {
    D3DTSS_COLOROP = 1, D3DTSS_COLORARG1 = 2, D3DTSS_COLORARG2 = 3, D3DTSS_ALPHAOP = 4, D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6, D3DTSS_BUMPENVMAT00 = 7, D3DTSS_BUMPENVMAT01 = 8, D3DTSS_BUMPENVMAT10 = 9,
    D3DTSS_BUMPENVMAT11 = 10, D3DTSS_TEXCOORDINDEX = 11, D3DTSS_BUMPENVLSCALE = 22, D3DTSS_BUMPENVLOFFSET = 23,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24, D3DTSS_COLORARG0 = 26, D3DTSS_ALPHAARG0 = 27, D3DTSS_RESULTARG = 28,
    D3DTSS_CONSTANT = 32,
};
constexpr uint32_t D3DTSS_COUNT = 33, D3DSAMP_COUNT = 14, D3D_STAGES = 8;
constexpr uint32_t D3DCMP_NEVER = 1, D3DCMP_LESS = 2, D3DCMP_EQUAL = 3, D3DCMP_LESSEQUAL = 4, D3DCMP_GREATER = 5,
                   D3DCMP_NOTEQUAL = 6, D3DCMP_GREATEREQUAL = 7, D3DCMP_ALWAYS = 8;
constexpr uint32_t D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3;

using D3DTRANSFORMSTATETYPE = uint32_t;
constexpr D3DTRANSFORMSTATETYPE D3DTS_VIEW = 2, D3DTS_PROJECTION = 3, D3DTS_TEXTURE0 = 16, D3DTS_WORLD = 256;

struct D3DMATRIX {
    float m[4][4];
};
struct D3DCOLORVALUE {
    float r, g, b, a;
};
struct D3DVECTOR {
    float x, y, z;
};
struct D3DVIEWPORT9 {
    uint32_t X, Y, Width, Height;
    float MinZ, MaxZ;
};
struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
    float Power;
};
struct D3DLIGHT9 {
    uint32_t Type;  // 1 point, 2 spot, 3 directional
    D3DCOLORVALUE Diffuse, Specular, Ambient;
    D3DVECTOR Position, Direction;
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};

struct D3DDISPLAYMODE {
    uint32_t Width = 0, Height = 0, RefreshRate = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
};
struct D3DADAPTER_IDENTIFIER9 {
    char Driver[512];
    char Description[512];
    char DeviceName[32];
    uint32_t VendorId, DeviceId, SubSysId, Revision;
};
// The 14 presentation parameters in their published order.
struct D3DPRESENT_PARAMETERS {
    uint32_t BackBufferWidth, BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    uint32_t BackBufferCount;
    uint32_t MultiSampleType, MultiSampleQuality;
    uint32_t SwapEffect;
    HWND hDeviceWindow;
    int32_t Windowed;
    int32_t EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    uint32_t Flags;
    uint32_t FullScreen_RefreshRateInHz;
    uint32_t PresentationInterval;
};
struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    uint32_t Type, Usage, Pool, MultiSampleType, MultiSampleQuality, Width, Height;
};
struct D3DVSHADERCAPS2_0 {
    uint32_t Caps;
    int32_t DynamicFlowControlDepth, NumTemps, StaticFlowControlDepth;
};
struct D3DPSHADERCAPS2_0 {
    uint32_t Caps;
    int32_t DynamicFlowControlDepth, NumTemps, StaticFlowControlDepth, NumInstructionSlots;
};
// The capability fields the render layer reads.
struct D3DCAPS9 {
    D3DDEVTYPE DeviceType;
    uint32_t AdapterOrdinal;
    uint32_t PresentationIntervals, CursorCaps, DevCaps, PrimitiveMiscCaps, RasterCaps, TextureCaps,
        TextureFilterCaps, StencilCaps, TextureOpCaps;
    uint32_t MaxTextureWidth, MaxTextureHeight, MaxVolumeExtent, MaxAnisotropy;
    uint32_t MaxTextureBlendStages, MaxSimultaneousTextures, MaxActiveLights, MaxUserClipPlanes,
        MaxVertexBlendMatrices, MaxStreams;
    float MaxPointSize;
    uint32_t VertexShaderVersion, MaxVertexShaderConst, PixelShaderVersion;
    D3DVSHADERCAPS2_0 VS20Caps;
    D3DPSHADERCAPS2_0 PS20Caps;
};

class IDirect3DDevice9;

// Reference counting shared by every object of the layer.
class ID3D9Unknown {
public:
    uint32_t AddRef();
    // Frees the object when the count reaches 0; returns the new count.
    uint32_t Release();

protected:
    ID3D9Unknown() = default;
    virtual ~ID3D9Unknown() = default;

private:
    uint32_t references = 1;
};

struct D3DLOCKED_RECT {
    int32_t Pitch;  // bytes from one row to the next
    void* pBits;
};

class IDirect3DSurface9 : public ID3D9Unknown {
public:
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // The pixels of the rectangle (null: the whole surface) until
    // UnlockRect. Surfaces without CPU storage refuse with
    // D3DERR_INVALIDCALL, as does a second lock.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const Rect* rect, uint32_t flags);
    virtual HRESULT UnlockRect();
};

class IDirect3D9 : public ID3D9Unknown {
public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
    // Modes of one format, sorted by size and rate.
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) = 0;
    virtual HRESULT EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t mode, D3DDISPLAYMODE* out) = 0;
    virtual HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) = 0;
    // Windowed devices present through the desktop, so 10-bit adapter
    // formats are full-screen only.
    virtual HRESULT CheckDeviceType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                    D3DFORMAT backBufferFormat, int32_t windowed) = 0;
    virtual HRESULT CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                                      uint32_t resourceType, D3DFORMAT format) = 0;
    virtual HRESULT CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat,
                                               int32_t windowed, uint32_t multiSampleType, uint32_t* qualityLevels) = 0;
    virtual HRESULT CheckDepthStencilMatch(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) = 0;
    virtual HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
    // Makes a device drawing into focusWindow (or params->hDeviceWindow).
    // Back-buffer width or height 0 takes the window's client size; the
    // parameters are updated with the sizes chosen.
    virtual HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, HWND focusWindow, uint32_t behaviorFlags,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) = 0;
};

class IDirect3DBaseTexture9;
class IDirect3DTexture9;
class IDirect3DCubeTexture9;
class IDirect3DVertexBuffer9;
class IDirect3DIndexBuffer9;
class IDirect3DVertexDeclaration9;
class IDirect3DQuery9;
class IDirect3DVertexShader9;
class IDirect3DPixelShader9;
struct D3DVERTEXELEMENT9;
struct D3D9DeviceResources;

class IDirect3DDevice9 : public ID3D9Unknown {
public:
    // D3D_OK, D3DERR_DEVICELOST while lost, D3DERR_DEVICENOTRESET once the
    // device may be reset.
    virtual HRESULT TestCooperativeLevel() = 0;
    // Rebuilds the back buffer; device state returns to its defaults.
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
    // Shows the back buffer in the device window; destWindow may be 0, the
    // device window or one of its ancestors (a host window).
    virtual HRESULT Present(const void* sourceRect, const void* destRect, HWND destWindow, const void* dirtyRegion) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // Clears the viewport (rects are not supported: count must be 0).
    virtual HRESULT Clear(uint32_t count, const void* rects, uint32_t flags, uint32_t color, float z,
                          uint32_t stencil) = 0;
    virtual HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, IDirect3DSurface9** surface) = 0;
    // D3DERR_NOTFOUND-like failure (D3DERR_INVALIDCALL) without an automatic depth-stencil.
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) = 0;
    virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
    virtual HRESULT GetDirect3D(IDirect3D9** d3d) = 0;
    virtual HRESULT SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual HRESULT GetRenderState(uint32_t state, uint32_t* value) = 0;
    virtual HRESULT SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;
    virtual HRESULT GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) = 0;
    virtual HRESULT SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) = 0;
    virtual HRESULT GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT SetLight(uint32_t index, const D3DLIGHT9* light) = 0;
    virtual HRESULT GetLight(uint32_t index, D3DLIGHT9* light) = 0;
    virtual HRESULT LightEnable(uint32_t index, int32_t enable) = 0;
    virtual HRESULT GetLightEnable(uint32_t index, int32_t* enable) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
    virtual HRESULT GetMaterial(D3DMATERIAL9* material) = 0;
    virtual HRESULT SetClipPlane(uint32_t index, const float* plane) = 0;
    virtual HRESULT GetClipPlane(uint32_t index, float* plane) = 0;
    // Top-left origin; must lie inside the render target.
    virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
    virtual int32_t ShowCursor(int32_t show) = 0;
    // The mode the device's output shows: the desktop's while windowed, the
    // back buffer's in full screen.
    virtual HRESULT GetDisplayMode(uint32_t swapChain, D3DDISPLAYMODE* mode) = 0;
    // A lockable surface in system memory (D3DPOOL_SYSTEMMEM or
    // D3DPOOL_SCRATCH); A8R8G8B8 and X8R8G8B8 only.
    virtual HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t pool,
                                                IDirect3DSurface9** surface, void* sharedHandle) = 0;
    // Copies the screen as the device last showed it into an A8R8G8B8
    // system-memory surface of the display-mode size: the device window's
    // client area at its screen position, black elsewhere.
    virtual HRESULT GetFrontBufferData(uint32_t swapChain, IDirect3DSurface9* destination) = 0;

    // ---- Resources, streams, programs and drawing (D3D9Resources.cpp,
    // D3D9Textures.cpp, D3D9Draw.cpp).
    // Creation and locks may run on any thread; binding, drawing and the
    // upload of changed texture levels run on the device thread.
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                          uint32_t pool, IDirect3DTexture9** texture, void* sharedHandle);
    HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, uint32_t pool,
                              IDirect3DCubeTexture9** texture, void* sharedHandle);
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                               IDirect3DVertexBuffer9** buffer, void* sharedHandle);
    HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, uint32_t pool,
                              IDirect3DIndexBuffer9** buffer, void* sharedHandle);
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration);
    HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t multiSample,
                                      uint32_t quality, int32_t discard, IDirect3DSurface9** surface,
                                      void* sharedHandle);
    HRESULT CreateQuery(uint32_t type, IDirect3DQuery9** query);
    HRESULT CreateVertexShader(const uint32_t* function, IDirect3DVertexShader9** shader);
    HRESULT CreatePixelShader(const uint32_t* function, IDirect3DPixelShader9** shader);
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
    HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t stride);
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer);
    HRESULT SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture);
    HRESULT GetTexture(uint32_t stage, IDirect3DBaseTexture9** texture);
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
    // Registers of four components; `count` counts registers.
    HRESULT SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count);
    HRESULT SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count);
    HRESULT SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count);
    HRESULT SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count);
    HRESULT DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount);
    HRESULT DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                 uint32_t startIndex, uint32_t primitiveCount);
    // Copies a render-target surface into a system-memory surface of the
    // same size and format.
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination);
    HRESULT SetCursorProperties(uint32_t hotX, uint32_t hotY, IDirect3DSurface9* image);
    // Uploads a texture's changed levels now rather than at its first draw
    // (a managed resource's PreLoad).
    HRESULT PreLoad(IDirect3DBaseTexture9* texture);

    // ---- Render targets (D3D9Textures.cpp). Target 0 only: the back
    // buffer or a level of a texture made with D3DUSAGE_RENDERTARGET. A
    // texture is drawn through a framebuffer object with its top row first,
    // as a Direct3D target is, so that it samples the way it was drawn.
    // Setting a target resets the viewport to the target's size.
    HRESULT SetRenderTarget(uint32_t index, IDirect3DSurface9* surface);
    HRESULT GetRenderTarget(uint32_t index, IDirect3DSurface9** surface);
    // A surface from CreateDepthStencilSurface, the automatic one or null.
    // Texture targets use the surface set here; the back buffer always
    // draws with the automatic one. A lockable one (D3DFMT_D16_LOCKABLE,
    // D3DFMT_D32F_LOCKABLE) shows what was drawn into it once the draws
    // move to another target or depth-stencil surface.
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
    // Copies a rectangle of colour (null rectangles: the whole surface)
    // between the back buffer and render-target texture levels, scaled with
    // the filter (D3DTEXF_POINT or D3DTEXF_LINEAR).
    HRESULT StretchRect(IDirect3DSurface9* source, const Rect* sourceRect, IDirect3DSurface9* destination,
                        const Rect* destinationRect, uint32_t filter);

    D3D9DeviceResources& resources();

protected:
    // What draws land in changed: its size, whether its rows run top first
    // (a texture) and its depth-stencil format (D3DFMT_UNKNOWN: none).
    virtual void targetChanged(uint32_t width, uint32_t height, bool topFirst, D3DFORMAT depth) {
        (void)width, (void)height, (void)topFirst, (void)depth;
    }
    // Back to the back buffer and the automatic depth-stencil (Reset).
    void resetRenderTargets();
    // The texture unit of a stage was changed outside the draws (targets
    // enabled or disabled): the next draw sets it up again.
    void forgetStageTexture(uint32_t stage);
    // How vertex programs' positions move into GL's clip space, as the
    // fixed-function projection moves them: x + w * x, y * yScale + w * y
    // (the half-pixel shift, and the row order of the target).
    void setProgramClip(float x, float yScale, float y);

private:
    // Draws go to the current target from now on.
    HRESULT bindRenderTarget();

    std::shared_ptr<D3D9DeviceResources> resources_;
};

// The entry point: null unless sdkVersion is D3D_SDK_VERSION (or when a test
// made creation fail).
IDirect3D9* Direct3DCreate9(uint32_t sdkVersion);

// ---- Test hooks ----
// The caps of the default adapter (what the GL backend can do).
D3DCAPS9 defaultD3D9Caps();
struct D3D9AdapterDescription {
    std::string description = "Mesa OpenGL adapter";
    D3DDISPLAYMODE desktop{};  // Width 0: the platform desktop
    std::vector<D3DDISPLAYMODE> modes;  // empty: from the platform mode list
    D3DCAPS9 caps = defaultD3D9Caps();  // DeviceType and AdapterOrdinal are filled per query
    uint32_t deviceTypes = 1u << D3DDEVTYPE_HAL;  // bit per D3DDEVTYPE
    std::vector<D3DFORMAT> depthFormats{D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D32};
    std::vector<uint32_t> multiSampleTypes{D3DMULTISAMPLE_NONE};
    HRESULT createResult = D3D_OK;  // what CreateDevice returns for this adapter
};
// Replaces the adapter list (empty: the default adapter).
void setD3D9AdaptersForTesting(const std::vector<D3D9AdapterDescription>& adapters);
// Changes the desktop format an adapter reports from now on.
void setD3D9DesktopFormatForTesting(uint32_t adapter, D3DFORMAT format);
// Makes Direct3DCreate9 return null.
void setD3D9CreateFailureForTesting(bool fail);
enum class D3D9LossState { Operational, Lost, NotReset };
// Lost: Present and Reset fail with D3DERR_DEVICELOST and
// TestCooperativeLevel reports it; NotReset: Reset is accepted (and makes
// the device operational again).
void setD3D9DeviceLossForTesting(IDirect3DDevice9* device, D3D9LossState state);
// Every device ever created by this process that is still alive.
uint32_t liveD3D9DevicesForTesting();

// ---- Fixed-function values the GL mapping reads ----
// Render states beyond the list above.
constexpr uint32_t D3DRS_FOGVERTEXMODE = 140, D3DRS_COLORVERTEX = 141, D3DRS_DIFFUSEMATERIALSOURCE = 145,
                   D3DRS_SPECULARMATERIALSOURCE = 146, D3DRS_AMBIENTMATERIALSOURCE = 147,
                   D3DRS_EMISSIVEMATERIALSOURCE = 148;
constexpr uint32_t D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2;
constexpr uint32_t D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3;
constexpr uint32_t D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6,
                   D3DBLEND_BOTHSRCALPHA = 12, D3DBLEND_BOTHINVSRCALPHA = 13, D3DBLEND_BLENDFACTOR = 14,
                   D3DBLEND_INVBLENDFACTOR = 15;
constexpr uint32_t D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3;
// Texture-stage operations and arguments.
constexpr uint32_t D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3, D3DTOP_MODULATE = 4,
                   D3DTOP_MODULATE2X = 5, D3DTOP_MODULATE4X = 6, D3DTOP_ADD = 7, D3DTOP_ADDSIGNED = 8,
                   D3DTOP_ADDSIGNED2X = 9, D3DTOP_SUBTRACT = 10, D3DTOP_ADDSMOOTH = 11,
                   D3DTOP_BLENDDIFFUSEALPHA = 12, D3DTOP_BLENDTEXTUREALPHA = 13, D3DTOP_BLENDFACTORALPHA = 14,
                   D3DTOP_BLENDTEXTUREALPHAPM = 15, D3DTOP_BLENDCURRENTALPHA = 16, D3DTOP_DOTPRODUCT3 = 24,
                   D3DTOP_MULTIPLYADD = 25, D3DTOP_LERP = 26;
constexpr uint32_t D3DTA_DIFFUSE = 0, D3DTA_CURRENT = 1, D3DTA_TEXTURE = 2, D3DTA_TFACTOR = 3, D3DTA_SPECULAR = 4,
                   D3DTA_TEMP = 5, D3DTA_CONSTANT = 6, D3DTA_SELECTMASK = 0xF, D3DTA_COMPLEMENT = 0x10,
                   D3DTA_ALPHAREPLICATE = 0x20;
constexpr uint32_t D3DTSS_TCI_PASSTHRU = 0, D3DTSS_TCI_CAMERASPACENORMAL = 0x10000,
                   D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000,
                   D3DTSS_TCI_SPHEREMAP = 0x40000;
constexpr uint32_t D3DTTFF_DISABLE = 0, D3DTTFF_COUNT1 = 1, D3DTTFF_COUNT2 = 2, D3DTTFF_COUNT3 = 3,
                   D3DTTFF_COUNT4 = 4, D3DTTFF_PROJECTED = 256;
// Sampler states and their values.
constexpr uint32_t D3DSAMP_ADDRESSU = 1, D3DSAMP_ADDRESSV = 2, D3DSAMP_ADDRESSW = 3, D3DSAMP_BORDERCOLOR = 4,
                   D3DSAMP_MAGFILTER = 5, D3DSAMP_MINFILTER = 6, D3DSAMP_MIPFILTER = 7, D3DSAMP_MIPMAPLODBIAS = 8,
                   D3DSAMP_MAXMIPLEVEL = 9, D3DSAMP_MAXANISOTROPY = 10;
constexpr uint32_t D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3, D3DTADDRESS_BORDER = 4,
                   D3DTADDRESS_MIRRORONCE = 5;
constexpr uint32_t D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2, D3DTEXF_ANISOTROPIC = 3;
constexpr uint32_t D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3;

// Test hook: what a texture bound on the stage does to the stage's GL unit
// (the GL texture target, 0 for none).
void setD3D9StageTextureForTesting(IDirect3DDevice9* device, uint32_t stage, uint32_t glTarget);
// ================================================================ resources

constexpr D3DFORMAT makeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr D3DFORMAT D3DFMT_A8P8 = 40, D3DFMT_P8 = 41, D3DFMT_L8 = 50, D3DFMT_A8L8 = 51, D3DFMT_A4L4 = 52,
                    D3DFMT_V8U8 = 60, D3DFMT_L6V5U5 = 61, D3DFMT_X8L8V8U8 = 62, D3DFMT_Q8W8V8U8 = 63,
                    D3DFMT_V16U16 = 64, D3DFMT_A2W10V10U10 = 67, D3DFMT_L16 = 81, D3DFMT_VERTEXDATA = 100,
                    D3DFMT_INDEX16 = 101, D3DFMT_INDEX32 = 102, D3DFMT_Q16W16V16U16 = 110, D3DFMT_R16F = 111,
                    D3DFMT_G16R16F = 112, D3DFMT_A16B16G16R16F = 113, D3DFMT_R32F = 114, D3DFMT_G32R32F = 115,
                    D3DFMT_A32B32G32R32F = 116, D3DFMT_CxV8U8 = 117;
constexpr D3DFORMAT D3DFMT_DXT1 = makeFourCC('D', 'X', 'T', '1'), D3DFMT_DXT2 = makeFourCC('D', 'X', 'T', '2'),
                    D3DFMT_DXT3 = makeFourCC('D', 'X', 'T', '3'), D3DFMT_DXT4 = makeFourCC('D', 'X', 'T', '4'),
                    D3DFMT_DXT5 = makeFourCC('D', 'X', 'T', '5'), D3DFMT_UYVY = makeFourCC('U', 'Y', 'V', 'Y'),
                    D3DFMT_YUY2 = makeFourCC('Y', 'U', 'Y', '2'),
                    D3DFMT_MULTI2_ARGB8 = makeFourCC('M', 'E', 'T', '1');

constexpr uint32_t D3DUSAGE_WRITEONLY = 0x8, D3DUSAGE_DYNAMIC = 0x200;
constexpr uint32_t D3DLOCK_READONLY = 0x10, D3DLOCK_NOSYSLOCK = 0x800, D3DLOCK_NOOVERWRITE = 0x1000,
                   D3DLOCK_DISCARD = 0x2000;
constexpr uint32_t D3DRTYPE_VOLUME = 2, D3DRTYPE_VOLUMETEXTURE = 4, D3DRTYPE_CUBETEXTURE = 5,
                   D3DRTYPE_VERTEXBUFFER = 6, D3DRTYPE_INDEXBUFFER = 7;
constexpr uint32_t D3DPT_POINTLIST = 1, D3DPT_LINELIST = 2, D3DPT_LINESTRIP = 3, D3DPT_TRIANGLELIST = 4,
                   D3DPT_TRIANGLESTRIP = 5, D3DPT_TRIANGLEFAN = 6;
constexpr uint32_t D3DCUBEMAP_FACE_POSITIVE_X = 0, D3DCUBEMAP_FACE_NEGATIVE_Z = 5;
constexpr uint32_t D3DQUERYTYPE_OCCLUSION = 9, D3DISSUE_END = 1, D3DISSUE_BEGIN = 2, D3DGETDATA_FLUSH = 1;

enum D3DDECLTYPE : uint8_t {
    D3DDECLTYPE_FLOAT1 = 0, D3DDECLTYPE_FLOAT2 = 1, D3DDECLTYPE_FLOAT3 = 2, D3DDECLTYPE_FLOAT4 = 3,
    D3DDECLTYPE_D3DCOLOR = 4, D3DDECLTYPE_UBYTE4 = 5, D3DDECLTYPE_UNUSED = 17,
};
constexpr uint8_t D3DDECLMETHOD_DEFAULT = 0;
enum D3DDECLUSAGE : uint8_t {
    D3DDECLUSAGE_POSITION = 0, D3DDECLUSAGE_BLENDWEIGHT = 1, D3DDECLUSAGE_BLENDINDICES = 2,
    D3DDECLUSAGE_NORMAL = 3, D3DDECLUSAGE_PSIZE = 4, D3DDECLUSAGE_TEXCOORD = 5, D3DDECLUSAGE_COLOR = 10,
};
struct D3DVERTEXELEMENT9 {
    uint16_t Stream;
    uint16_t Offset;
    uint8_t Type, Method, Usage, UsageIndex;
};
static_assert(sizeof(D3DVERTEXELEMENT9) == 8, "vertex elements are 8-byte records");
constexpr D3DVERTEXELEMENT9 D3DDECL_END() { return {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}; }

struct D3DVERTEXBUFFER_DESC {
    D3DFORMAT Format;
    uint32_t Type, Usage, Pool, Size, FVF;
};
struct D3DINDEXBUFFER_DESC {
    D3DFORMAT Format;
    uint32_t Type, Usage, Pool, Size;
};

class IDirect3DBaseTexture9 : public ID3D9Unknown {
public:
    virtual uint32_t GetType() = 0;  // D3DRTYPE_TEXTURE or D3DRTYPE_CUBETEXTURE
    virtual uint32_t GetLevelCount() = 0;
    // Sets the most detailed level used for drawing (managed textures);
    // returns the previous one.
    virtual uint32_t SetLOD(uint32_t level) = 0;
    virtual uint32_t GetLOD() = 0;
};

// Level pixels live on the CPU side: locks hand out that memory (rows
// `Pitch` apart; DXT rows are block rows), unlocks mark the level changed,
// and the device thread uploads changed levels when the texture is bound.
class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    virtual HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) = 0;
    virtual HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const Rect* rect, uint32_t flags) = 0;
    virtual HRESULT UnlockRect(uint32_t level) = 0;
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
public:
    virtual HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT GetCubeMapSurface(uint32_t face, uint32_t level, IDirect3DSurface9** surface) = 0;
    virtual HRESULT LockRect(uint32_t face, uint32_t level, D3DLOCKED_RECT* locked, const Rect* rect,
                             uint32_t flags) = 0;
    virtual HRESULT UnlockRect(uint32_t face, uint32_t level) = 0;
};

class IDirect3DVertexBuffer9 : public ID3D9Unknown {
public:
    virtual HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};
class IDirect3DIndexBuffer9 : public ID3D9Unknown {
public:
    virtual HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};
class IDirect3DVertexDeclaration9 : public ID3D9Unknown {
public:
    // Elements including the end marker; *count receives their number.
    virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, uint32_t* count) = 0;
};
// Occlusion: the number of samples that passed between Issue(BEGIN) and
// Issue(END).
class IDirect3DQuery9 : public ID3D9Unknown {
public:
    virtual HRESULT Issue(uint32_t flags) = 0;
    // S_OK with the data, S_FALSE while not yet available.
    virtual HRESULT GetData(void* data, uint32_t size, uint32_t flags) = 0;
};
class IDirect3DVertexShader9 : public ID3D9Unknown {};
class IDirect3DPixelShader9 : public ID3D9Unknown {};
// Names a shader in the layer's messages (the program file it came from):
// a vertex and a pixel shader that do not link together are named in the
// line that says so. A shader never named is called by its number.
void nameD3D9Shader(IDirect3DVertexShader9* shader, const char* name);
void nameD3D9Shader(IDirect3DPixelShader9* shader, const char* name);

// ================================================================ D3DX

constexpr uint32_t D3DX_DEFAULT = 0xFFFFFFFFu, D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu, D3DX_FROM_FILE = 0xFFFFFFFDu;
constexpr HRESULT D3DXERR_INVALIDDATA = int32_t(0x88760B59u);
enum D3DXIMAGE_FILEFORMAT : uint32_t {
    D3DXIFF_BMP = 0, D3DXIFF_JPG = 1, D3DXIFF_TGA = 2, D3DXIFF_PNG = 3, D3DXIFF_DDS = 4,
};
struct D3DXIMAGE_INFO {
    uint32_t Width, Height, Depth, MipLevels;
    D3DFORMAT Format;
    uint32_t ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

// A block of bytes handed out by the compiler (shader code, error text).
class ID3DXBuffer : public ID3D9Unknown {
public:
    virtual void* GetBufferPointer() = 0;
    virtual uint32_t GetBufferSize() = 0;
};

struct D3DXMACRO {
    const char* Name;
    const char* Definition;
};
constexpr uint32_t D3DXRS_BOOL = 0, D3DXRS_INT4 = 1, D3DXRS_FLOAT4 = 2, D3DXRS_SAMPLER = 3;
struct D3DXCONSTANTTABLE_DESC {
    const char* Creator;
    uint32_t Version, Constants;
};
struct D3DXCONSTANT_DESC {
    const char* Name;
    uint32_t RegisterSet, RegisterIndex, RegisterCount, Rows, Columns, Elements, Bytes;
};
using D3DXHANDLE = const char*;
// The constants of a compiled program by name: where each lives in the
// register file and how many registers it spans. The setters write those
// registers of the device (vertex or pixel side, by the program's kind).
class ID3DXConstantTable : public ID3D9Unknown {
public:
    virtual HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) = 0;
    virtual HRESULT GetConstantDesc(D3DXHANDLE constant, D3DXCONSTANT_DESC* desc, uint32_t* count) = 0;
    virtual D3DXHANDLE GetConstantByName(D3DXHANDLE parent, const char* name) = 0;
    virtual HRESULT SetFloat(IDirect3DDevice9* device, D3DXHANDLE constant, float value) = 0;
    virtual HRESULT SetFloatArray(IDirect3DDevice9* device, D3DXHANDLE constant, const float* values,
                                  uint32_t count) = 0;
    virtual HRESULT SetInt(IDirect3DDevice9* device, D3DXHANDLE constant, int32_t value) = 0;
    virtual HRESULT SetIntArray(IDirect3DDevice9* device, D3DXHANDLE constant, const int32_t* values,
                                uint32_t count) = 0;
    virtual HRESULT SetMatrix(IDirect3DDevice9* device, D3DXHANDLE constant, const D3DMATRIX* matrix) = 0;
    virtual HRESULT SetMatrixArray(IDirect3DDevice9* device, D3DXHANDLE constant, const D3DMATRIX* matrices,
                                   uint32_t count) = 0;
};

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                          D3DFORMAT format, uint32_t pool, IDirect3DTexture9** texture);
HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, uint32_t size, uint32_t levels, uint32_t usage,
                              D3DFORMAT format, uint32_t pool, IDirect3DCubeTexture9** texture);
// Reads DDS files (DXT1/3/5, 8/16/24/32-bit RGB(A) masks, luminance;
// mip chains and cube maps). Other image files are not read here: callers
// decode them with their own codecs.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, uint32_t size, D3DXIMAGE_INFO* info);
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t size,
                                            uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                            D3DFORMAT format, uint32_t pool, uint32_t filter, uint32_t mipFilter,
                                            uint32_t colorKey, D3DXIMAGE_INFO* info, void* palette,
                                            IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, const char* path, IDirect3DTexture9** texture);
// Writes DDS only (D3DXIFF_DDS); every level of the texture.
HRESULT D3DXSaveTextureToFileA(const char* path, uint32_t fileFormat, IDirect3DBaseTexture9* texture,
                               const void* palette);
HRESULT D3DXSaveTextureToFileInMemory(ID3DXBuffer** out, uint32_t fileFormat, IDirect3DBaseTexture9* texture,
                                      const void* palette);
// The 128-byte DDS header (magic included) for one texture of `levels`
// levels (0: the header of a single image without a mip count).
std::vector<uint8_t> DDSHeader(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t levels);
// Decodes whole DXT1/DXT3/DXT5 blocks (width / 4 by height / 4; `srcPitch`
// is a block row) into 32-bit pixels (bytes blue, green, red, alpha).
void D3DXDecodeDXT(D3DFORMAT format, uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                   int32_t width, int32_t height);
// Bytes of one level of a format the layer stores (0 for others).
uint32_t D3D9LevelBytes(D3DFORMAT format, uint32_t width, uint32_t height);
// Bytes of one row (block row for DXT formats) of a level.
uint32_t D3D9RowBytes(D3DFORMAT format, uint32_t width);

// Shader programs. "hlsl": Direct3D-9-style HLSL (profiles vs_1_1..vs_3_0,
// ps_1_1..ps_3_0); "asm": shader assembly. Failures give the compiler's
// message text in *errors.
HRESULT D3DXCompileShader(const char* source, uint32_t length, const D3DXMACRO* defines, void* include,
                          const char* entry, const char* profile, uint32_t flags, ID3DXBuffer** shader,
                          ID3DXBuffer** errors, ID3DXConstantTable** constants);
HRESULT D3DXAssembleShader(const char* source, uint32_t length, const D3DXMACRO* defines, void* include,
                           uint32_t flags, ID3DXBuffer** shader, ID3DXBuffer** errors);
HRESULT D3DXCreateBuffer(uint32_t size, ID3DXBuffer** buffer);

// Test hook: whether the layer uploads DXT levels compressed (the GL has
// S3TC) or decodes them first; false forces decoding.
void setD3D9CompressedUploadForTesting(bool allowed);

}  // namespace platform
