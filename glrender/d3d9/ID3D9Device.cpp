/*
 * Implements the engine's render device on Direct3D 9. Many setters translate an engine value,
 * such as an enumeration, a packed colour or a rectangle counted from the bottom, compare it with
 * a cached copy and call Direct3D only on a change. The caches outlive the Direct3D device:
 * OnReset replays lights, material, clip planes, render states and stage states from them, and
 * then lets the texture and buffer managers restore theirs. Open must succeed before anything can
 * be drawn; a frame then runs BeginScene, drawing, EndScene and SwapBuffers, where a loss found by
 * SwapBuffers is dealt with by the next BeginScene. Close takes everything down in dependency
 * order, and Open may follow it again.
 */
#include "glrender/d3d9/ID3D9Device.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "glrender/d3d9/D3D9Buffers.h"
#include "glrender/d3d9/ID3D9Texture.h"
#include "glrender/d3d9/ID3D9TextureManager.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/device/RenderGL.h"
#include "glrender/window/IRenderWindow.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"

namespace vexel::glrender {

using namespace platform;

namespace {

// Largest difference that still counts as no change for the tolerant float states and the clip
// planes. A fog start going from 10 to 10.00005 is not sent; because the cache then keeps 10,
// small steps add up until they pass the limit.
constexpr float kTolerance = 0.0001f;

// Engine enumerations to Direct3D values.
constexpr uint32_t kCompare[8] = {D3DCMP_LESSEQUAL, D3DCMP_LESS,     D3DCMP_GREATEREQUAL, D3DCMP_GREATER,
                                  D3DCMP_EQUAL,     D3DCMP_NOTEQUAL, D3DCMP_NEVER,        D3DCMP_ALWAYS};
// Indexed by the engine's blend factor, so SetBlendFunc must check for 0 to 13 first. Entries 6
// and 7 share the value 14 and entries 12 and 13 share 15, so the mapping cannot be turned back
// into an engine factor.
constexpr uint32_t kBlend[14] = {1, 2, 3, 9, 5, 7, 14, 14, 4, 10, 6, 8, 15, 15};
// Indexed by the engine's texture operation, 0 to 17. Entry 0 gives 1, D3DTOP_DISABLE, and entry 8
// gives 26, D3DTOP_LERP; setTextureBlend tests for both results.
constexpr uint32_t kTextureOp[18] = {1, 2, 4, 5, 6, 7, 8, 24, 26, 10, 12, 13, 14, 15, 16, 25, 22, 23};

// Direct3D takes float states through a 32-bit integer argument that carries the float's bit
// pattern, not its rounded value: 1.0f becomes 0x3F800000. The copy through memcpy avoids the
// undefined behaviour of reading a float through an integer pointer.
uint32_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Turns a cached state back into a number, so that setRenderStateFloat can compare by distance and
// not by bit pattern.
float bitsFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Truncates, then clamps: 0.5 gives 127, 1.2 gives 306 and so 255, and -0.1 gives -25 and so 0.
// The cast comes before the clamp, so the scaled value must fit a 32-bit integer.
uint32_t channel(float x) { return uint32_t(std::clamp(int32_t(x * 255.0f), 0, 255)); }

// Packs in Direct3D's order, alpha in the top byte and then red, green and blue: (1, 0.5, 0, 1)
// becomes 0xFFFF7F00.
uint32_t colorOf(float r, float g, float b, float a) {
    return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// Strips the two modifier bits before matching, so a modified argument maps to the same value as
// the plain one. The output is written only when the answer is true; two pairs of engine arguments
// share a Direct3D value each.
bool textureArg(int32_t arg, uint32_t& out) {
    switch (arg & ~(TEXTUREARGMOD_INVERT | TEXTUREARGMOD_ALPHAONLY)) {
        case TEXTUREARG_NONE:
        case TEXTUREARG_DIFFUSE: out = D3DTA_DIFFUSE; return true;
        case TEXTUREARG_PREVIOUS: out = D3DTA_CURRENT; return true;
        case TEXTUREARG_TEXTURE: out = D3DTA_TEXTURE; return true;
        case TEXTUREARG_CONSTANT:
        case TEXTUREARG_TEXTUREFACTOR: out = D3DTA_TFACTOR; return true;
        default: return false;
    }
}

// Returns nothing, which lets the void setters log and leave in one return statement.
void invalid(const char* method, int32_t value) {
    kernel::logInfo2("[ID3D9Device::%s] Invalid arguments: %d.\n", method, int(value));
}

// Copies the sixteen floats in storage order without transposing, so both types must agree on the
// meaning of rows and columns. The assertion can check only their size.
D3DMATRIX toD3D(const math::mat44& m) {
    D3DMATRIX out;
    static_assert(sizeof out.m == sizeof m.m, "a 4x4 float matrix either way");
    std::memcpy(out.m, m.m, sizeof out.m);
    return out;
}

// The render states re-applied after a reset, in order, with their values
// after construction.
struct InitialState {
    uint32_t state;
    uint32_t value;
};
// The values seed the cache in the constructor; OnReset uses just the state numbers from here and
// takes the values from the cache. A state has to be listed here for OnReset to send it. The fog
// entries 0x3F800000 are the bits of 1.0f.
const InitialState kInitialStates[] = {
    {D3DRS_CLIPPLANEENABLE, 0}, {D3DRS_CLIPPING, 1}, {D3DRS_DITHERENABLE, 0}, {D3DRS_LIGHTING, 1},
    {D3DRS_AMBIENT, 0}, {D3DRS_SPECULARENABLE, 0}, {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_ALPHATESTENABLE, 0},
    {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_FILLMODE, 3}, {D3DRS_SHADEMODE, 2}, {D3DRS_COLORWRITEENABLE, 15},
    {D3DRS_NORMALIZENORMALS, 0}, {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}, {D3DRS_ALPHAREF, 0}, {D3DRS_ZENABLE, 1},
    {D3DRS_ZWRITEENABLE, 1}, {D3DRS_BLENDOP, 1}, {D3DRS_SRCBLEND, 2}, {D3DRS_DESTBLEND, 1},
    {D3DRS_BLENDFACTOR, 0xFFFFFFFFu}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {D3DRS_STENCILENABLE, 0},
    {D3DRS_TWOSIDEDSTENCILMODE, 0}, {D3DRS_CCW_STENCILFAIL, 1}, {D3DRS_CCW_STENCILZFAIL, 1},
    {D3DRS_CCW_STENCILPASS, 1}, {D3DRS_STENCILFAIL, 1}, {D3DRS_STENCILZFAIL, 1}, {D3DRS_STENCILPASS, 1},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILMASK, 0xFFFFFFFFu},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu}, {D3DRS_STENCILREF, 0}, {D3DRS_LOCALVIEWER, 1}, {D3DRS_FOGENABLE, 0},
    {D3DRS_FOGCOLOR, 0}, {D3DRS_FOGSTART, 0}, {D3DRS_FOGEND, 0x3F800000u}, {D3DRS_FOGDENSITY, 0x3F800000u},
    {D3DRS_FOGTABLEMODE, 0},
};
// Stage states that OnReset sends again for each stage, with values from stageStates.
constexpr uint32_t kStageStatesReapplied[] = {D3DTSS_CONSTANT, D3DTSS_COLOROP,   D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                              D3DTSS_COLORARG0, D3DTSS_ALPHAOP,  D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2,
                                              D3DTSS_ALPHAARG0, D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS};

// Shared by all devices of the process, so the reference device notice is logged once however
// often a device is created.
bool referenceDeviceReported = false;

}  // namespace

// Fills caches and makes no Direct3D call: there is no Direct3D device before Open. Setters
// compare with these values from the first call on, so they must match what OnReset later sends.
ID3D9Device::ID3D9Device() {
    for (const InitialState& initial : kInitialStates) renderStates[initial.state] = initial.value;
    renderStates[D3DRS_POINTSIZE] = floatBits(1.0f);
    for (int32_t stage = 0; stage < kStages; ++stage) {
        uint32_t* s = stageStates[stage];
        // Stage 0 starts disabled here as well, whereas a fresh Direct3D device has it modulating.
        // The unconditional replay in OnReset is what brings the two into agreement.
        s[D3DTSS_COLOROP] = s[D3DTSS_ALPHAOP] = D3DTOP_DISABLE;
        s[D3DTSS_COLORARG1] = s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s[D3DTSS_COLORARG2] = s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        s[D3DTSS_COLORARG0] = s[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        // Each stage reads the coordinate set of its own number, for example stage 2 reads set 2.
        // EnableTextureGen returns to the same value.
        s[D3DTSS_TEXCOORDINDEX] = uint32_t(stage);
    }
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    // Type 3 is a directional light. Zero is no valid Direct3D light type, and EnableLight may
    // leave this value in place.
    for (D3DLIGHT9& light : lightSlots) light.Type = 3;
    viewport.MaxZ = 1.0f;
    createManagers();
}

ID3D9Device::~ID3D9Device() { Close(); }

// Creates just the managers that are missing, because both the constructor and Open call it. After
// Close they are null again, so a second Open gets new ones.
void ID3D9Device::createManagers() {
    if (!textureManager) textureManager = std::make_unique<ID3D9TextureManager>(this);
    if (!vbManager) vbManager = std::make_unique<ID3D9VBManager>(this);
    if (!ibManager) ibManager = std::make_unique<ID3D9IBManager>(this);
    if (!shaderManager) shaderManager = std::make_unique<IShaderManager>(this);
    if (!texMapManager) texMapManager = std::make_unique<ITexMapManager>(this);
}

void ID3D9Device::Close() {
    if (closed) return;
    // Set before the work starts, so a nested or repeated call, such as the one from the
    // destructor, returns at the check above.
    closed = true;
    hardwareCursor = false;
    cursorTexture = nullptr;
    ForgetCursorResources();
    // The shared cubes go while the texture manager is still there to release them.
    if (textureManager) textureManager->ReleaseSharedCubeTextures();
    // Shaders and texture maps hold textures: they go first, then the
    // textures and arrays with their Direct3D objects, then the device.
    SetShader(nullptr);
    shaderManager.reset();
    texMapManager.reset();
    releaseOcclusionQueries();
    if (quadIndices) quadIndices->Release();
    quadIndices = nullptr;
    quadIndexCapacity = 0;
    // These remember objects owned elsewhere; they are cleared without a release before the
    // managers that hold the arrays go.
    boundArray = nullptr;
    lastIndices = nullptr;
    boundStreams = 0;
    textureManager.reset();
    vbManager.reset();
    ibManager.reset();
    // By now managerObjects returns an empty list, so a destroy callback arriving during the
    // shutdown has no manager to call.
    core.Shutdown(0);
    releaseSurfaces();
    GiveUpNames();
}

// ---- Creation ----

bool ID3D9Device::Open(IRenderWindow* renderWindow) {
    if (!renderWindow) return false;
    SetWindow(renderWindow);
    const DisplayParams& params = renderWindow->GetParams();
    const platform::HWND hwnd = renderWindow->GetHWND();
    platform::Rect client;
    platform::getClientRect(hwnd, client);
    // Cleared before the device is created, so that Close does its full work even after a creation
    // that failed halfway.
    closed = false;
    createManagers();
    // Zero from the core means success, but the device pointer must exist too. The second argument
    // is the windowed flag, hence the negation, and passing this object lets the core call back
    // into it.
    if (core.CreateDevice(0, !params.fullscreenExclusive, client.width(), client.height(), this, hwnd) != 0 ||
        !core.GetDevice()) {
        return false;
    }
    // Has to follow the creation, since it asks the live device for query support and may create a
    // trial pixel program on it.
    fillCaps();
    return true;
}

// Assembles a three-line program for the profile and tries to create it on the device. Only the
// answer is wanted, so the shader and both buffers are released at once.
bool ID3D9Device::createsPixelProgramsOf(const char* profile) {
    // A profile the caps imply is still left out when the device refuses a
    // program of it: materials would pick it and then draw nothing.
    IDirect3DDevice9* d3d = core.GetDevice();
    // A texture read: the instruction each pixel model spells its own way.
    const std::string source = std::string(profile) + "\ntexld r0, t0\nmov r0, r0\n";
    // All three start null so that the clean-up can test each one, whichever step failed.
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    IDirect3DPixelShader9* shader = nullptr;
    const bool assembled =
        D3DXAssembleShader(source.c_str(), uint32_t(source.size()), nullptr, nullptr, 0, &code, &errors) >= 0 && code;
    const bool created =
        assembled && d3d && d3d->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &shader) >= 0;
    if (shader) shader->Release();
    if (code) code->Release();
    if (errors) errors->Release();
    if (!created) kernel::logInfo("[ID3D9Device::fillCaps] %s left out: the device cannot create its programs.\r\n", profile);
    return created;
}

void ID3D9Device::fillCaps() {
    const D3DCAPS9& c = core.GetCaps();
    DeviceCaps& caps = GetDeviceCaps();
    // Starts from defaults, so nothing is left over from a device opened earlier.
    caps = DeviceCaps{};
    caps.hardwareAccelerated = true;
    caps.generateMipmap = (c.TextureCaps & D3DPTEXTURECAPS_MIPMAP) != 0;
    caps.anisotropicFilter = c.MaxAnisotropy > 1;
    caps.maxClipPlanes = int32_t(c.MaxUserClipPlanes);
    // One number has to serve both directions, so the smaller limit wins: 8192 by 4096 is reported
    // as 4096.
    caps.maxTextureSize = caps.maxCubeMapSize = int32_t(std::min(c.MaxTextureWidth, c.MaxTextureHeight));
    caps.max3DTextureSize = int32_t(c.MaxVolumeExtent);
    // A texture unit is usable here only if it can be both bound and blended, so 8 textures with 4
    // blend stages count as 4 units.
    caps.textureUnits = std::min(c.MaxSimultaneousTextures, c.MaxTextureBlendStages);
    caps.maxAnisotropy = float(c.MaxAnisotropy);
    const D3D9DeviceSettings* settings = core.GetSettings();
    // Without an automatic depth buffer the format is 0. The resulting stencil bit count decides
    // whether Clear may ask for the stencil.
    const D3DFORMAT depth = settings && settings->pp.EnableAutoDepthStencil ? settings->pp.AutoDepthStencilFormat : 0;
    caps.stencilBits = int32_t(StencilBits(depth));
    caps.isD3D9 = true;
    // A query creation without a result pointer only asks for support.
    IDirect3DDevice9* d3d = core.GetDevice();
    caps.occlusionQuery = d3d && d3d->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr) >= 0;
    // The version word holds the major number in bits 8 to 15 and the minor number in the low
    // byte: 0xFFFF0104 reads as 1 and 4.
    const uint32_t vsMajor = (c.VertexShaderVersion >> 8) & 0xFF, psMajor = (c.PixelShaderVersion >> 8) & 0xFF;
    const uint32_t psMinor = c.PixelShaderVersion & 0xFF;
    caps.vertexCaps1 = caps.vertexCaps2 = vsMajor < 1 ? 16 : 0;
    caps.maxVertexConstants = int32_t(c.MaxVertexShaderConst);
    if (psMajor == 1) {
        caps.maxFragmentConstants = 8;
    } else if (psMajor == 2) {
        caps.fragmentCaps1 = caps.fragmentCaps2 = 16;
        caps.maxFragmentConstants = 32;
    } else if (psMajor == 3) {
        caps.fragmentCaps1 = caps.fragmentCaps2 = 16;
        caps.maxFragmentConstants = 224;
    }
    // User settings above what the hardware offers are lowered to fit; lower settings are left as
    // they are.
    if (maxAnisotropy > float(c.MaxAnisotropy)) maxAnisotropy = float(c.MaxAnisotropy);
    if (!caps.anisotropicFilter && textureFilterLevel > 2) textureFilterLevel = 2;

    // The vectors keep the newest profile first for the two log lines, and the same names are then
    // inserted into the caps.
    std::vector<std::string> vertex, pixel;
    const D3DVSHADERCAPS2_0& vs = c.VS20Caps;
    const bool vs2x = (vs.Caps & 1) && vs.DynamicFlowControlDepth > 0 && vs.NumTemps >= 12;
    if (vsMajor >= 3) vertex.push_back("vs_3_0");
    if (vsMajor >= 2) {
        if (vs2x) vertex.push_back("vs_2_x");
        // This profile needs one temporary register more than vs_2_x: with 12 registers only
        // vs_2_x is added, with 13 both are.
        if (vs2x && vs.NumTemps >= 13) vertex.push_back("vs_2_a");
        vertex.push_back("vs_2_0");
    }
    if (vsMajor >= 1 && vsMajor <= 3) vertex.push_back("vs_1_1");
    const D3DPSHADERCAPS2_0& ps = c.PS20Caps;
    // The first variant wants all five capability bits and 22 temporaries, the second one bit and
    // 32 temporaries. A device with all five bits and 32 temporaries gets both, along with ps_2_x.
    const bool psA = (ps.Caps & 0x1F) == 0x1F && ps.NumTemps >= 22;
    const bool psB = (ps.Caps & 0x10) && ps.NumTemps >= 32;
    if (psMajor >= 3) {
        pixel.push_back("ps_3_0");
        if (psMinor > 0) pixel.push_back("ps_3_x");
    }
    if (psMajor >= 2) {
        pixel.push_back("ps_2_0");
        if (psA || psB) pixel.push_back("ps_2_x");
        if (psA) pixel.push_back("ps_2_a");
        if (psB) pixel.push_back("ps_2_b");
    }
    if (psMajor >= 1 && psMajor <= 3) {
        pixel.push_back("ps_1_1");
        // The trial program runs last in the condition, so it is tried only when the version
        // claims support. A 1.3 device skips it and still gets ps_1_3 and ps_1_2 below.
        if ((psMajor > 1 || psMinor >= 4) && createsPixelProgramsOf("ps_1_4")) pixel.push_back("ps_1_4");
        if (psMajor > 1 || psMinor >= 3) pixel.push_back("ps_1_3");
        if (psMajor > 1 || psMinor >= 2) pixel.push_back("ps_1_2");
    }
    std::string vertexLine = "Device support: ", pixelLine = "Device support: ";
    for (const std::string& profile : vertex) {
        caps.vertexProfiles.insert(profile);
        vertexLine += profile + ", ";
    }
    for (const std::string& profile : pixel) {
        caps.fragmentProfiles.insert(profile);
        pixelLine += profile + ", ";
    }
    kernel::logInfo("%s\r\n", vertexLine.c_str());
    kernel::logInfo("%s\r\n", pixelLine.c_str());
}

// Edits the proposed settings in place and accepts them with a constant true. It fixes the vertex
// processing, the depth format, the adapter and the presentation.
bool ID3D9Device::ModifySettings(D3D9DeviceSettings& settings, const D3DCAPS9& caps) {
    // One missing feature is enough for software vertex processing: no hardware transform and
    // lighting, a vertex shader version under 1.1 (0xFFFE0101), or fewer than two blend matrices.
    const bool software = !(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) || caps.VertexShaderVersion < 0xFFFE0101u ||
                          caps.MaxVertexBlendMatrices < 2;
    // The bitwise or binds tighter than the conditional, so the multithreaded flag belongs to the
    // hardware choice.
    settings.behaviorFlags = software ? D3DCREATE_SOFTWARE_VERTEXPROCESSING
                                      : D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;

    IDirect3D9* d3d = core.GetDirect3D();
    if (d3d) {
        // A depth format counts only if it can be created, the back buffer format can be a render
        // target, and the two can be used together. The lambda reads the back buffer format from
        // the settings, so that must be decided already.
        auto usable = [&](D3DFORMAT depth) {
            return d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, settings.adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                          D3DRTYPE_SURFACE, depth) >= 0 &&
                   d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, settings.adapterFormat, D3DUSAGE_RENDERTARGET,
                                          D3DRTYPE_SURFACE, settings.pp.BackBufferFormat) >= 0 &&
                   d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, settings.adapterFormat,
                                               settings.pp.BackBufferFormat, depth) >= 0;
        };
        // A device with 32-bit depth gets 24 bits and a stencil, but only
        // when that format is usable too.
        D3DFORMAT chosen = 0;
        if (usable(D3DFMT_D32) && usable(D3DFMT_D24S8)) {
            chosen = D3DFMT_D24S8;
        } else if (usable(D3DFMT_D24X8)) {
            chosen = D3DFMT_D24X8;
        } else if (usable(D3DFMT_D24S8)) {
            chosen = D3DFMT_D24S8;
        } else if (usable(D3DFMT_D24FS8)) {
            chosen = D3DFMT_D24FS8;
        }
        // Zero means that no candidate passed; the depth settings then stay as they came in.
        if (chosen) {
            settings.pp.AutoDepthStencilFormat = chosen;
            settings.pp.EnableAutoDepthStencil = 1;
        }
    }
    // Tested before the adapter loop, so it speaks of the device type that was passed in, not of
    // one the loop picks.
    if (settings.deviceType == D3DDEVTYPE_REF && !referenceDeviceReported) {
        referenceDeviceReported = true;
        kernel::logInfo("D3DDevice Reference device used !!!\n");
    }
    bool perfHUD = false;
    for (const auto& adapter : core.GetEnumeration().Adapters()) {
        kernel::logInfo("device: %s.\r\n", adapter->identifier.Description);
        // The first adapter with this text in its description is taken. The loop still runs on,
        // because it also logs the remaining adapters.
        if (!perfHUD && std::strstr(adapter->identifier.Description, "PerfHUD")) {
            perfHUD = true;
            settings.adapterOrdinal = adapter->adapterOrdinal;
            settings.deviceType = D3DDEVTYPE_REF;
        }
    }
    // With this swap effect the back buffer's contents are undefined after Present, so a frame
    // cannot build on the picture of the one before.
    settings.pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // Present does not wait for the vertical retrace, so the frame rate is not held to the
    // display's.
    settings.pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return true;
}

// Accepts a back buffer format only if the device can blend into it after the pixel shader. The
// windowed flag plays no part.
bool ID3D9Device::IsFormatAcceptable(const D3DCAPS9& caps, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                                     bool) {
    IDirect3D9* d3d = core.GetDirect3D();
    return d3d && d3d->CheckDeviceFormat(caps.AdapterOrdinal, caps.DeviceType, adapterFormat,
                                         D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE,
                                         backBufferFormat) >= 0;
}

// Allocation comes before creation for each manager; OnDestroy undoes the pair in the opposite
// order.
bool ID3D9Device::OnCreate(IDirect3DDevice9*, const D3DSURFACE_DESC&) {
    for (ID3D9Object* manager : managerObjects()) {
        manager->OnAlloc();
        manager->OnCreate();
    }
    return true;
}

// Lists just the managers that exist, textures first, then vertex and index buffers. The lifecycle
// callbacks loop over it and so need no null checks, even after Close has reset the managers.
std::vector<ID3D9Object*> ID3D9Device::managerObjects() const {
    std::vector<ID3D9Object*> out;
    if (textureManager) out.push_back(textureManager.get());
    if (vbManager) out.push_back(vbManager.get());
    if (ibManager) out.push_back(ibManager.get());
    return out;
}

// Drops what this object remembers as bound. The Direct3D device does not keep these bindings
// through a loss or reset, and a stale entry could make a needed bind look redundant.
void ID3D9Device::forgetDeviceBindings() {
    declarationKey = ~0u;
    lastIndices = nullptr;
    boundVertexShader = nullptr;
    boundPixelShader = nullptr;
    releaseOcclusionQueries();
}

void ID3D9Device::releaseSurfaces() {
    // Iterates over the addresses of the members, so that the members themselves become null and a
    // second call finds nothing to release.
    for (IDirect3DSurface9** surface : {&backBufferSurface, &depthStencilSurface, &readBackSurface}) {
        if (*surface) (*surface)->Release();
        *surface = nullptr;
    }
}

// Direct3D 9 refuses a reset while surfaces such as the back buffer are still referenced. The
// managers therefore let go of their objects and the held surfaces are released before the core
// resets the device.
void ID3D9Device::OnLost() {
    for (ID3D9Object* manager : managerObjects()) manager->OnLost();
    forgetDeviceBindings();
    releaseSurfaces();
}

void ID3D9Device::OnDestroy() {
    for (ID3D9Object* manager : managerObjects()) {
        // The Direct3D object goes first and the manager's allocation after it, the reverse of
        // OnCreate.
        manager->OnDestroy();
        manager->OnFree();
    }
    forgetDeviceBindings();
    if (quadIndices) quadIndices->Release();
    quadIndices = nullptr;
    quadIndexCapacity = 0;
    releaseSurfaces();
}

// A reset puts the Direct3D states back to their defaults, so the cached values are sent again.
// The calls go straight to the device: setRenderState and setStageState would see equal cache
// entries and send nothing.
bool ID3D9Device::OnReset(IDirect3DDevice9* device, const D3DSURFACE_DESC&) {
    for (uint32_t slot = 0; slot < 8; ++slot) {
        // The switch is sent for all eight slots, the description only for enabled ones, since
        // EnableLight sends a description itself when it fills a slot.
        device->LightEnable(slot, lightSlotEnabled[slot] ? 1 : 0);
        if (lightSlotEnabled[slot]) device->SetLight(slot, &lightSlots[slot]);
    }
    device->SetMaterial(&material);
    for (uint32_t plane = 0; plane < 6; ++plane) device->SetClipPlane(plane, clipPlanes[plane]);
    // Specular lighting starts off after every reset, whatever was cached.
    renderStates[D3DRS_SPECULARENABLE] = 0;
    // Recomputed from the engine's mode and front face. Zero stands for an unknown mode, in which
    // case the cached value is kept.
    if (const uint32_t cull = cullValue()) renderStates[D3DRS_CULLMODE] = cull;
    if (const uint32_t fill = fillValue()) renderStates[D3DRS_FILLMODE] = fill;
    for (const InitialState& entry : kInitialStates) device->SetRenderState(entry.state, renderStates[entry.state]);
    for (int32_t stage = 0; stage < kStages; ++stage) {
        for (uint32_t type : kStageStatesReapplied) device->SetTextureStageState(uint32_t(stage), type, stageStates[stage][type]);
    }
    // The managers come after the states, and the remembered bindings are dropped after the
    // managers have run.
    for (ID3D9Object* manager : managerObjects()) manager->OnReset();
    forgetDeviceBindings();
    // The layer forgets the cursor image with the reset: it is given again.
    if (hardwareCursor && cursorTexture) {
        if (auto* texture = dynamic_cast<ID3D9Texture*>(cursorTexture)) {
            texture->SetCursorImage(uint32_t(cursorHotspot[0]), uint32_t(cursorHotspot[1]));
        }
        device->ShowCursor(1);
    }
    // OnLost released this surface, so it is fetched again here, and the call adds a reference
    // that releaseSurfaces gives back. A device without a depth buffer leaves null.
    if (!depthStencilSurface && device->GetDepthStencilSurface(&depthStencilSurface) < 0) depthStencilSurface = nullptr;
    return true;
}

// Sizes under 2, which a minimised window can report, leave the back buffer alone; the viewport is
// still set from the given numbers.
void ID3D9Device::ResizeDevice(int32_t width, int32_t height) {
    // The back buffer first: the viewport's rows are counted from the top
    // of the new one (with the old height a growing window would get a
    // viewport above the target).
    if (width >= 2 && height >= 2) core.ResizeBackBuffer(uint32_t(width), uint32_t(height));
    SetViewport(0, 0, width, height);
}

// ---- Cached states ----

void ID3D9Device::setRenderState(uint32_t state, uint32_t value, bool dirty) {
    // The cache is written before the device is looked up. A value set while there is no device is
    // therefore kept, and OnReset sends it if the state is listed in kInitialStates.
    if (renderStates[state] == value) return;
    renderStates[state] = value;
    if (IDirect3DDevice9* device = core.GetDevice()) device->SetRenderState(state, value);
    markDirty(dirty);
}

// The tolerant comparison suits sizes and fog distances. Depth bias uses the exact one, because
// useful values can be smaller than the tolerance: a change from 0 to 0.00001 would otherwise be
// swallowed.
void ID3D9Device::setRenderStateFloat(uint32_t state, float value, bool tolerant, bool dirty) {
    const float cached = bitsFloat(renderStates[state]);
    if (tolerant ? std::fabs(cached - value) < kTolerance : cached == value) return;
    renderStates[state] = floatBits(value);
    if (IDirect3DDevice9* device = core.GetDevice()) device->SetRenderState(state, renderStates[state]);
    markDirty(dirty);
}

// Ignores a stage out of range without a log line. The type indexes the cache directly and is not
// checked, so it must be a valid stage state.
void ID3D9Device::setStageState(int32_t stage, uint32_t type, uint32_t value, bool dirty) {
    if (stage < 0 || stage >= kStages || stageStates[stage][type] == value) return;
    stageStates[stage][type] = value;
    if (IDirect3DDevice9* device = core.GetDevice()) device->SetTextureStageState(uint32_t(stage), type, value);
    markDirty(dirty);
}

// Direct3D names the winding to drop, not the winding of the front. With counter-clockwise fronts,
// culling back faces therefore means D3DCULL_CW. Zero is free to mean an unknown mode, as
// D3DCULL_NONE is 1.
uint32_t ID3D9Device::cullValue() const {
    const bool ccw = frontFace == FRONTFACE_CCW;
    switch (cullMode) {
        case CULLMODE_FRONT: return ccw ? D3DCULL_CCW : D3DCULL_CW;
        case CULLMODE_BACK: return ccw ? D3DCULL_CW : D3DCULL_CCW;
        case CULLMODE_NONE: return D3DCULL_NONE;
        default: return 0;
    }
}

uint32_t ID3D9Device::fillValue() const {
    switch (fillMode) {
        case FILLMODE_SOLID: return 3;
        case FILLMODE_LINE: return 2;
        case FILLMODE_POINT: return 1;
        default: return 0;
    }
}

// Moves the cached colour up one byte and sets the low byte to 255: 0x00336699 comes back as
// 0x336699FF. Bits of the old top byte drop out.
uint32_t ID3D9Device::GetAmbient() { return renderStates[D3DRS_AMBIENT] * 256 + 255; }

// Takes a colour with alpha in the low byte and shifts it away, so 0x336699FF is cached as
// 0x336699. GetAmbient reverses this.
void ID3D9Device::SetAmbient(uint32_t color) {
    ambientColor = color >> 8;
    setRenderState(D3DRS_AMBIENT, color >> 8);
}

// Takes the colour already in Direct3D's layout and does not shift it, unlike SetAmbient; mixing
// up the two moves each channel by a byte.
void ID3D9Device::SetAmbientColor(uint32_t color, bool dirty) {
    ambientColor = color;
    setRenderState(D3DRS_AMBIENT, color, dirty);
}

// Swaps the lowest and the third byte and keeps the other two: 0xFF112233 becomes 0xFF332211, the
// layout Clear passes on.
void ID3D9Device::SetClearColorPacked(uint32_t color) {
    clearColor = (color & 0xFF00FF00u) | (color & 0xFF) << 16 | (color >> 16 & 0xFF);
}

// The fourth argument is ignored and the stored alpha is 255.
void ID3D9Device::SetClearColor(float r, float g, float b, float) {
    clearColor = 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// Reads back the stored 8-bit channels, so a value may differ slightly from the one set: 0.5 was
// stored as 127 and returns as about 0.498.
void ID3D9Device::GetClearColor(float& r, float& g, float& b, float& a) {
    r = float(clearColor >> 16 & 0xFF) / 255.0f;
    g = float(clearColor >> 8 & 0xFF) / 255.0f;
    b = float(clearColor & 0xFF) / 255.0f;
    a = float(clearColor >> 24) / 255.0f;
}

// The flip between bottom-up and top-down rows depends on this height, so it follows the bound
// render target and falls back to the back buffer.
uint32_t ID3D9Device::targetHeight() const {
    return renderTarget ? renderTarget->GetHeight() : core.GetBackBufferDesc().Height;
}

// With a target 600 high, y 100 and height 200 give a top row of 600 - 100 - 200 = 300.
void ID3D9Device::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    // The engine counts y from the bottom, the device from the top.
    const int32_t top = int32_t(targetHeight()) - y - height;
    // Compares the flipped row, not the engine's y. The same engine rectangle is thus sent again
    // after the target's height has changed.
    if (uint32_t(x) == viewport.X && uint32_t(top) == viewport.Y && uint32_t(width) == viewport.Width &&
        uint32_t(height) == viewport.Height) {
        return;
    }
    viewport.X = uint32_t(x);
    viewport.Y = uint32_t(top);
    viewport.Width = uint32_t(width);
    viewport.Height = uint32_t(height);
    viewport.MinZ = 0.0f;
    viewport.MaxZ = 1.0f;
    if (IDirect3DDevice9* device = core.GetDevice()) device->SetViewport(&viewport);
    applyTransform(TRANSFORM_PROJECTION);  // its half-pixel shift follows the viewport size
    // Render targets come with the textures: the window is always the target.
    if (window) window->SetViewportFields(x, top, width, height);
}

// Undoes the flip of SetViewport: height 600, row 300 and viewport height 200 give y 100 again. It
// uses the height of the current target, so the answer changes if the target has changed since.
void ID3D9Device::GetViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
    x = int32_t(viewport.X);
    y = int32_t(targetHeight()) - int32_t(viewport.Height) - int32_t(viewport.Y);
    width = int32_t(viewport.Width);
    height = int32_t(viewport.Height);
}

void ID3D9Device::SetDepthRange(float nearValue, float farValue) {
    if (nearValue == depthRangeNear && farValue == depthRangeFar) return;
    depthRangeNear = nearValue;
    depthRangeFar = farValue;
    viewport.MinZ = nearValue;
    viewport.MaxZ = farValue;
    if (IDirect3DDevice9* device = core.GetDevice()) device->SetViewport(&viewport);
}

// Returns true also when nothing had to be sent; false means a bad index. The plane counts as
// unchanged only if all four coefficients are within the tolerance, and the stored copy is what
// OnReset sends.
bool ID3D9Device::SetClipPlane(int32_t index, float a, float b, float c, float d) {
    if (index < 0 || index > 5) {
        invalid("SetClipPlane", index);
        return false;
    }
    float* plane = clipPlanes[index];
    const float wanted[4] = {a, b, c, d};
    bool same = true;
    for (int i = 0; i < 4; ++i) same = same && std::fabs(plane[i] - wanted[i]) < kTolerance;
    if (same) return true;
    std::copy(wanted, wanted + 4, plane);
    if (IDirect3DDevice9* device = core.GetDevice()) device->SetClipPlane(uint32_t(index), plane);
    return true;
}

bool ID3D9Device::GetClipPlane(int32_t index, float& a, float& b, float& c, float& d) {
    if (index < 0 || index > 5) return false;
    a = clipPlanes[index][0];
    b = clipPlanes[index][1];
    c = clipPlanes[index][2];
    d = clipPlanes[index][3];
    return true;
}

// Direct3D switches the planes with one mask, so the bits of the others have to be kept: planes 0
// and 2 together give 5.
void ID3D9Device::EnableClipPlane(int32_t index, bool enable) {
    if (index < 0 || index > 5) return invalid("EnableClipPlane", index);
    const uint32_t bit = 1u << index;
    clipPlaneMask = enable ? clipPlaneMask | bit : clipPlaneMask & ~bit;
    setRenderState(D3DRS_CLIPPLANEENABLE, clipPlaneMask);
}

bool ID3D9Device::IsClipPlaneEnabled(int32_t index) {
    return index >= 0 && index <= 5 && (clipPlaneMask >> index & 1) != 0;
}

void ID3D9Device::EnableDither(bool enable) { setRenderState(D3DRS_DITHERENABLE, enable); }

void ID3D9Device::SetNormalizeNormals(bool enable, bool dirty) {
    setRenderState(D3DRS_NORMALIZENORMALS, enable, dirty);
}

void ID3D9Device::SetCullMode(int32_t mode, bool dirty) {
    cullMode = mode;
    const uint32_t value = cullValue();
    if (!value) return invalid("SetCullMode", mode);
    setRenderState(D3DRS_CULLMODE, value, dirty);
}

// Reversing the front winding reverses the culled one. With back faces culled, a change from
// counter-clockwise to clockwise turns D3DCULL_CW into D3DCULL_CCW. Without culling nothing needs
// sending.
void ID3D9Device::SetFrontFace(int32_t face) {
    if (face != FRONTFACE_CW && face != FRONTFACE_CCW) return;
    frontFace = face;
    const uint32_t value = cullValue();
    if (value && value != D3DCULL_NONE) setRenderState(D3DRS_CULLMODE, value);
}

void ID3D9Device::SetShadeMode(int32_t mode, bool dirty) {
    if (mode != SHADEMODE_SMOOTH && mode != SHADEMODE_FLAT) return invalid("SetShadeMode", mode);
    setRenderState(D3DRS_SHADEMODE, mode == SHADEMODE_SMOOTH ? 2 : 1, dirty);
}

void ID3D9Device::SetFillMode(int32_t mode, bool dirty) {
    fillMode = mode;
    const uint32_t value = fillValue();
    if (!value) return invalid("SetFillMode", mode);
    setRenderState(D3DRS_FILLMODE, value, dirty);
}

void ID3D9Device::SetPointSize(float size, bool dirty) {
    kernel::logInfo("SetPointSize ,this method need modify \n");
    setRenderStateFloat(D3DRS_POINTSIZE, size, true, dirty);
}

// Switching on sends nothing, as SetPolygonOffset puts the slope bias in place; switching off sets
// it back to 0.
void ID3D9Device::EnablePolygonOffset(bool enable) {
    if (!enable) setRenderStateFloat(D3DRS_SLOPESCALEDEPTHBIAS, 0.0f, false);
}

void ID3D9Device::SetPolygonOffset(float) {
    setRenderStateFloat(D3DRS_SLOPESCALEDEPTHBIAS, -2.0f, false);
    setRenderStateFloat(D3DRS_DEPTHBIAS, 0.0f, false);
}

void ID3D9Device::EnableClipping(bool enable, bool dirty) { setRenderState(D3DRS_CLIPPING, enable, dirty); }

// Red is bit 1, green 2, blue 4 and alpha 8, so red and blue alone give 5. The mask is remembered
// even on a device that cannot mask channels, but it is sent only where the caps allow it.
void ID3D9Device::SetColorMask(bool r, bool g, bool b, bool a, bool dirty) {
    colorMask = (r ? 1u : 0u) | (g ? 2u : 0u) | (b ? 4u : 0u) | (a ? 8u : 0u);
    if (core.GetCaps().PrimitiveMiscCaps & D3DPMISCCAPS_COLORWRITEENABLE) {
        setRenderState(D3DRS_COLORWRITEENABLE, colorMask, dirty);
    }
}

void ID3D9Device::SetColorWriteEnable(uint32_t bits) {
    IRenderDevice::SetColorWriteEnable(bits);
    // Sent unconditionally; the cache follows so that a later SetColorMask
    // compares with what the device really has.
    renderStates[D3DRS_COLORWRITEENABLE] = bits;
    if (IDirect3DDevice9* device = core.GetDevice()) device->SetRenderState(D3DRS_COLORWRITEENABLE, bits);
}

void ID3D9Device::SetAlphaTestEnable(bool enable, bool dirty) {
    alphaTestEnabled = enable;
    setRenderState(D3DRS_ALPHATESTENABLE, enable, dirty);
}

// The range check protects the index into kCompare. Direct3D wants the reference as an integer, so
// 0.5 becomes 127.
void ID3D9Device::SetAlphaFunc(int32_t func, float reference, bool dirty) {
    if (func < 0 || func > 7) return invalid("SetAlphaFunc", func);
    setRenderState(D3DRS_ALPHAFUNC, kCompare[func], dirty);
    setRenderState(D3DRS_ALPHAREF, uint32_t(int32_t(reference * 255.0f)), dirty);
}

void ID3D9Device::SetAlphaBlendEnable(bool enable, bool dirty) {
    alphaBlendEnabled = enable;
    setRenderState(D3DRS_ALPHABLENDENABLE, enable, dirty);
}

void ID3D9Device::SetBlendOp(int32_t op, bool dirty) {
    // Not simply the engine number plus one: operation 2 maps to 5 and operation 3 to 4.
    static constexpr uint32_t ops[4] = {1, 2, 5, 4};
    if (op < 0 || op > 3) return invalid("SetBlendOp", op);
    setRenderState(D3DRS_BLENDOP, ops[op], dirty);
}

void ID3D9Device::SetBlendFunc(int32_t source, int32_t destination, bool dirty) {
    // Both factors are checked before either is sent, so a bad call cannot leave a mixed pair on
    // the device.
    if (source < 0 || source > 13 || destination < 0 || destination > 13) {
        kernel::logInfo2("[ID3D9Device::SetBlendFunc] Invalid arguments: %d, %d.\n", int(source), int(destination));
        return;
    }
    setRenderState(D3DRS_SRCBLEND, kBlend[source], dirty);
    setRenderState(D3DRS_DESTBLEND, kBlend[destination], dirty);
}

void ID3D9Device::SetBlendFactor(float r, float g, float b, float a, bool dirty) {
    setRenderState(D3DRS_BLENDFACTOR, colorOf(r, g, b, a), dirty);
}

void ID3D9Device::SetZTestEnable(bool enable, bool dirty) {
    zTestEnabled = enable;
    setRenderState(D3DRS_ZENABLE, enable, dirty);
}

void ID3D9Device::SetZWriteEnable(bool enable, bool dirty) {
    zWriteEnabled = enable;
    setRenderState(D3DRS_ZWRITEENABLE, enable, dirty);
}

void ID3D9Device::SetZFunc(int32_t func, bool dirty) {
    if (func < 0 || func > 7) return invalid("SetZFunc", func);
    setRenderState(D3DRS_ZFUNC, kCompare[func], dirty);
}

void ID3D9Device::SetZBias(float bias, bool dirty) {
    zBias = bias;
    setRenderStateFloat(D3DRS_DEPTHBIAS, bias, false, dirty);
}

void ID3D9Device::SetStencilEnable(bool enable, bool dirty) { setRenderState(D3DRS_STENCILENABLE, enable, dirty); }

void ID3D9Device::SetStencilTwoSideEnable(bool enable, bool dirty) {
    setRenderState(D3DRS_TWOSIDEDSTENCILMODE, enable, dirty);
}

// Direct3D numbers these operations from 1, so engine value 0 becomes 1, the keep operation. The
// current stencil face picks the target: face 0 writes the counter-clockwise states, another face
// the ordinary ones. All three values are checked before the first is sent.
void ID3D9Device::SetStencilOp(int32_t fail, int32_t zFail, int32_t pass, bool dirty) {
    if (fail < 0 || fail > 7 || zFail < 0 || zFail > 7 || pass < 0 || pass > 7) {
        kernel::logInfo2("[ID3D9Device::SetStencilOp] Invalid arguments: %d, %d, %d.\n", int(fail), int(zFail),
                         int(pass));
        return;
    }
    const bool ccw = stencilFace == 0;
    setRenderState(ccw ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL, uint32_t(fail + 1), dirty);
    setRenderState(ccw ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL, uint32_t(zFail + 1), dirty);
    setRenderState(ccw ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS, uint32_t(pass + 1), dirty);
}

// The comparison is stored per face, but Direct3D 9 has one mask and one reference for both. A
// call for the second face therefore replaces those two for the first as well.
void ID3D9Device::SetStencilFunc(int32_t func, int32_t reference, uint32_t mask, bool dirty) {
    if (func < 0 || func > 7) return invalid("SetStencilFunc", func);
    setRenderState(stencilFace == 0 ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC, kCompare[func], dirty);
    setRenderState(D3DRS_STENCILMASK, mask, dirty);
    setRenderState(D3DRS_STENCILREF, uint32_t(reference), dirty);
}

void ID3D9Device::SetStencilWriteMask(uint32_t mask, bool dirty) { setRenderState(D3DRS_STENCILWRITEMASK, mask, dirty); }

void ID3D9Device::SetTextureFactor(uint32_t color) { setRenderState(D3DRS_TEXTUREFACTOR, color); }

// Writes the same render state as SetTextureFactor, so the later call wins. There is one such
// colour for all stages, and textureArg maps both the constant and the factor argument to it.
void ID3D9Device::SetTextureConst(float r, float g, float b, float a, bool dirty) {
    setRenderState(D3DRS_TEXTUREFACTOR, colorOf(r, g, b, a), dirty);
}

void ID3D9Device::SetLightingEnable(bool enable, bool dirty) {
    lightingEnabled = enable;
    setRenderState(D3DRS_LIGHTING, enable, dirty);
}

void ID3D9Device::SetLocalViewer(bool enable, bool dirty) { setRenderState(D3DRS_LOCALVIEWER, enable, dirty); }

void ID3D9Device::SetSpecularEnable(bool enable, bool dirty) {
    setRenderState(D3DRS_SPECULARENABLE, enable, dirty);
}

void ID3D9Device::SetColorMaterial(int32_t, bool) { kernel::logInfo("SetColorMaterial,what does this method do..\n"); }

void ID3D9Device::SetFogEnable(bool enable, bool dirty) {
    fogEnabled = enable;
    setRenderState(D3DRS_FOGENABLE, enable, dirty);
}

// The engine's copy keeps the floats as given; the device gets them clamped and cut to 8 bits per
// channel.
void ID3D9Device::SetFogColor(float r, float g, float b, float a, bool dirty) {
    fogColor[0] = r;
    fogColor[1] = g;
    fogColor[2] = b;
    fogColor[3] = a;
    setRenderState(D3DRS_FOGCOLOR, colorOf(r, g, b, a), dirty);
}

void ID3D9Device::SetFogStart(float distance, bool dirty) {
    fogStart = distance;
    setRenderStateFloat(D3DRS_FOGSTART, distance, true, dirty);
}

void ID3D9Device::SetFogEnd(float distance, bool dirty) {
    fogEnd = distance;
    setRenderStateFloat(D3DRS_FOGEND, distance, true, dirty);
}

void ID3D9Device::SetFogDensity(float density, bool dirty) {
    fogDensity = density;
    setRenderStateFloat(D3DRS_FOGDENSITY, density, true, dirty);
}

// Modes 0 to 2 become 1 to 3, because Direct3D uses 0 for no fog. A mode can therefore not switch
// fog off; that is left to SetFogEnable.
void ID3D9Device::SetFogMode(int32_t mode, bool dirty) {
    if (mode < 0 || mode > 2) return invalid("SetFogMode", mode);
    fogMode = mode + 1;
    setRenderState(D3DRS_FOGTABLEMODE, uint32_t(mode + 1), dirty);
}

// ---- Texture stages ----

void ID3D9Device::ActivateTextureLayer(int32_t layer) {
    // The chosen layer is the implied target of the later stage, generation and texture matrix
    // calls. The texture manager is told too, so that both work on the same stage.
    if (layer < 0 || layer >= kStages) return invalid("ActivateTextureLayer", layer);
    activeLayer = layer;
    if (textureManager) textureManager->ActivateTextureLayer(layer);
}

// Only switching off acts: the stage goes back to reading the coordinate set of its own number.
// Switching on happens through SetTextureGenMode, which knows the mode.
void ID3D9Device::EnableTextureGen(int32_t, bool enable, bool dirty) {
    if (!enable) setStageState(activeLayer, D3DTSS_TEXCOORDINDEX, uint32_t(activeLayer), dirty);
}

// The coordinate index state carries the generation mode in its high bits and a coordinate set in
// its low ones, so one write replaces both. The change applies to the active layer.
void ID3D9Device::SetTextureGenMode(int32_t coordinate, int32_t mode, bool dirty) {
    const int32_t s = activeLayer;
    IDirect3DDevice9* device = core.GetDevice();
    switch (mode) {
        case TEXTUREGEN_IDENTITY: EnableTextureGen(coordinate, false, dirty); break;
        case TEXTUREGEN_OBJECTSPACE: {
            // The stage gets camera-space positions: the inverse world-view
            // takes them back to object space before the map's own matrix
            // (the right factor of a product applies first).
            math::mat44 inverse, result;
            // If the inverse cannot be had, identity takes its place and the map's own matrix
            // works on camera-space positions.
            if (!transforms.get(TRANSFORM_INVERSE_WORLDVIEW, inverse, s)) inverse.setIdentity();
            math::mat44::multiply44(result, transforms.texture(s), inverse);
            // The product goes to the device and not into the stored transforms. The stored stage
            // matrix stays the caller's, so a second call does not multiply the inverse in twice.
            if (device) {
                const D3DMATRIX m = toD3D(result);
                device->SetTransform(D3DTS_TEXTURE0 + uint32_t(s), &m);
            }
            // Two coordinates come out of the matrix, enough for a flat texture; the cases with
            // three serve lookups by direction.
            setStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2, dirty);
            setStageState(s, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION, dirty);
            break;
        }
        case TEXTUREGEN_EYESPACE: setStageState(s, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION, dirty); break;
        case TEXTUREGEN_SPHEREMAP: setStageState(s, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_SPHEREMAP, dirty); break;
        case TEXTUREGEN_REFLECTION_MAP:
            setStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3, dirty);
            setStageState(s, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR | uint32_t(s), dirty);
            break;
        case TEXTUREGEN_NORMAL_MAP: setStageState(s, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL, dirty); break;
        case TEXTUREGEN_USETEX1:
            setStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2, dirty);
            // Set 0 is read whatever the stage, so a later layer can share the first set of
            // coordinates.
            setStageState(s, D3DTSS_TEXCOORDINDEX, 0, dirty);
            break;
        case 7: {
            // Camera-space normals turned back into the world by the camera,
            // then the stage's own matrix.
            math::mat44 result;
            math::mat44::multiply44(result, transforms.texture(s), transforms.camera());
            // Clears the translation row: a normal is a direction and must turn with the camera
            // but not move with it.
            result.m[12] = result.m[13] = result.m[14] = 0.0f;
            if (device) {
                const D3DMATRIX m = toD3D(result);
                device->SetTransform(D3DTS_TEXTURE0 + uint32_t(s), &m);
            }
            setStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3, dirty);
            setStageState(s, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL, dirty);
            break;
        }
        default: invalid("SetTextureGenMode", mode); break;
    }
}

void ID3D9Device::SetTextureTransformFlags(int32_t layer, uint32_t flags) {
    if (layer < 0 || layer >= kStages) return invalid("SetTextureTransformFlags", layer);
    setStageState(layer, D3DTSS_TEXTURETRANSFORMFLAGS, flags);
}

void ID3D9Device::setTextureBlend(bool alpha, int32_t op, int32_t arg1, int32_t arg2, int32_t arg3, bool dirty) {
    uint32_t a1 = 0, a2 = 0, a3 = 0;
    // The arguments are converted inside the condition, so one unsupported argument leaves the
    // stage as it was. All three are checked, even when the operation uses fewer.
    if (op < 0 || op > 17 || !textureArg(arg1, a1) || !textureArg(arg2, a2) || !textureArg(arg3, a3)) {
        kernel::logInfo("SetTextureBlendColorOp, Arg is not supported\n");
        return;
    }
    const uint32_t d3dOp = kTextureOp[op];
    setStageState(activeLayer, alpha ? D3DTSS_ALPHAOP : D3DTSS_COLOROP, d3dOp, dirty);
    // A disabled stage does not read its arguments, so the previous ones stay cached.
    if (d3dOp == D3DTOP_DISABLE) return;
    setStageState(activeLayer, alpha ? D3DTSS_ALPHAARG1 : D3DTSS_COLORARG1, a1, dirty);
    setStageState(activeLayer, alpha ? D3DTSS_ALPHAARG2 : D3DTSS_COLORARG2, a2, dirty);
    if (d3dOp == D3DTOP_LERP) setStageState(activeLayer, alpha ? D3DTSS_ALPHAARG0 : D3DTSS_COLORARG0, a3, dirty);
}

void ID3D9Device::SetTextureBlendColorOp(int32_t op, int32_t arg1, int32_t arg2, int32_t arg3, float, bool dirty) {
    setTextureBlend(false, op, arg1, arg2, arg3, dirty);
}

void ID3D9Device::SetTextureBlendAlphaOp(int32_t op, int32_t arg1, int32_t arg2, int32_t arg3, float, bool dirty) {
    setTextureBlend(true, op, arg1, arg2, arg3, dirty);
}

// Sends the six floats as bit patterns straight to the active layer's stage, without the cache or
// a comparison. With no device the call has no effect.
void ID3D9Device::SetBumpMapping_HeightMapPara(float m00, float m01, float m10, float m11, float luminanceScale,
                                               float luminanceOffset) {
    IDirect3DDevice9* device = core.GetDevice();
    if (!device) return;
    const std::pair<uint32_t, float> values[] = {
        {D3DTSS_BUMPENVMAT00, m00}, {D3DTSS_BUMPENVMAT01, m01},        {D3DTSS_BUMPENVMAT10, m10},
        {D3DTSS_BUMPENVMAT11, m11}, {D3DTSS_BUMPENVLSCALE, luminanceScale}, {D3DTSS_BUMPENVLOFFSET, luminanceOffset}};
    for (const auto& [type, value] : values) device->SetTextureStageState(uint32_t(activeLayer), type, floatBits(value));
}

// ---- Lights ----

bool ID3D9Device::EnableLight(int32_t handle) {
    // Slots are numbered from 1 and zero or less means that none was given, so slot 1 is Direct3D
    // light 0. The description is copied, so a light changed later has to be enabled again to
    // reach the device. For the cone below, a cut-off of 30 degrees becomes a Phi of 60 degrees,
    // about 1.047 radians, and 90 or more ends at pi.
    const int32_t slot = TakeLightSlot(handle);
    if (slot <= 0) return false;
    const LightDesc* light = GetLight(handle);
    D3DLIGHT9& d = lightSlots[slot - 1];
    // A type outside 1 to 3 leaves the one the slot already has, so Direct3D is not given an
    // invalid number.
    if (light->type >= 1 && light->type <= 3) d.Type = uint32_t(light->type);
    d.Diffuse = {light->diffuse[0], light->diffuse[1], light->diffuse[2], light->diffuse[3]};
    d.Specular = {light->specular[0], light->specular[1], light->specular[2], light->specular[3]};
    // Lights add no ambient of their own here; the ambient colour is the global render state.
    d.Ambient = {0.0f, 0.0f, 0.0f, 0.0f};
    d.Position = {light->position[0], light->position[1], light->position[2]};
    d.Direction = {light->direction[0], light->direction[1], light->direction[2]};
    d.Range = light->range;
    d.Attenuation0 = light->constantAttenuation;
    d.Attenuation1 = light->linearAttenuation;
    d.Attenuation2 = light->quadraticAttenuation;
    // The engine's cone is the fixed pipeline's: a cut-off half-angle in
    // degrees and an exponent over the angle from the axis. The outer cone
    // (Phi, a whole angle) takes the cut-off, there is no fully lit inner
    // cone, and the exponent becomes the fall-off.
    d.Phi = std::min(2.0f * light->spotCutoff * 0.017453292f, 3.14159265f);
    d.Theta = 0.0f;
    d.Falloff = light->spotExponent;
    // The flag and the filled slot are what OnReset reads, so they are kept even when there is no
    // device.
    lightSlotEnabled[slot - 1] = true;
    if (IDirect3DDevice9* device = core.GetDevice()) {
        device->LightEnable(uint32_t(slot - 1), 1);
        device->SetLight(uint32_t(slot - 1), &d);
    }
    return true;
}

// Frees the slot and clears its flag. The description stays in the slot until the next light
// overwrites it.
bool ID3D9Device::DisableLight(int32_t handle) {
    const int32_t slot = ReleaseLightSlot(handle);
    if (slot <= 0) return false;
    lightSlotEnabled[slot - 1] = false;
    if (IDirect3DDevice9* device = core.GetDevice()) device->LightEnable(uint32_t(slot - 1), 0);
    return true;
}

// ---- Transforms ----

void ID3D9Device::pixelCentreShift(float& dx, float& dy) const {
    // Clip space is two units across, so half a pixel is 1 / width: 800 pixels give -0.00125.
    // Vertical clip space points up, hence the positive sign for a move up. The lower limit of 1
    // avoids a division by zero while the viewport is still empty.
    dx = -1.0f / float(std::max(viewport.Width, 1u));
    dy = 1.0f / float(std::max(viewport.Height, 1u));
}

// Sends the stored matrix of one kind, so the transforms must be updated first. Kinds outside the
// four cases send nothing.
void ID3D9Device::applyTransform(int32_t kind) {
    IDirect3DDevice9* device = core.GetDevice();
    if (!device) return;
    D3DMATRIX m;
    switch (kind) {
        case TRANSFORM_CAMERA:
            m = toD3D(transforms.view());
            device->SetTransform(D3DTS_VIEW, &m);
            break;
        case TRANSFORM_WORLD:
            m = toD3D(transforms.world());
            device->SetTransform(D3DTS_WORLD, &m);
            break;
        case TRANSFORM_PROJECTION: {
            // Pixel centres sit on whole coordinates here and half a pixel
            // further on the OpenGL device: the image moves half a pixel
            // left and up, so that both devices cover and sample the same
            // pixels for the same engine geometry. This is the only place
            // that knows: engine geometry takes pixel edges on whole
            // coordinates whatever the device.
            m = toD3D(transforms.projection());
            float dx = 0.0f, dy = 0.0f;
            pixelCentreShift(dx, dy);
            // Adds the w column times the shift to x and y. A point then gets x + w * dx, and the
            // division by w leaves exactly dx, at any depth.
            for (int row = 0; row < 4; ++row) {
                m.m[row][0] += m.m[row][3] * dx;
                m.m[row][1] += m.m[row][3] * dy;
            }
            device->SetTransform(D3DTS_PROJECTION, &m);
            break;
        }
        case TRANSFORM_TEXTURE:
            // The stage is the active layer at the time of the call, so the layer must be
            // activated before its matrix is set.
            m = toD3D(transforms.texture(activeLayer));
            device->SetTransform(D3DTS_TEXTURE0 + uint32_t(activeLayer), &m);
            break;
        default: break;
    }
}

void ID3D9Device::SetTransform(int32_t kind, const math::mat44* matrix) {
    if (kind == TRANSFORM_TEXTURE && !matrix) {
        // No texture matrix: the stage's coordinates pass untransformed.
        transforms.set(kind, nullptr, activeLayer);
        setStageState(activeLayer, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        return;
    }
    // A null camera, world or projection matrix means identity. Other kinds go on unchanged and
    // the transforms decide whether to take them.
    if (!matrix && kind >= TRANSFORM_CAMERA && kind <= TRANSFORM_PROJECTION) matrix = &math::mat44::identity44();
    if (!transforms.set(kind, matrix, activeLayer)) return invalid("SetTransform", kind);
    applyTransform(kind);
}

// Accepts more kinds than the matrix stack calls do, up to the inverse world-view-projection. The
// matrix is not touched when the kind is out of range.
bool ID3D9Device::GetTransform(int32_t kind, math::mat44& matrix) {
    if (kind < 0 || kind > TRANSFORM_INVERSE_WORLDVIEWPROJECTION) {
        invalid("GetTransform", kind);
        return false;
    }
    return transforms.get(kind, matrix, activeLayer);
}

// Saves the current matrix without changing it, so there is nothing to send to the device.
void ID3D9Device::PushMatrix(int32_t kind) {
    if (!transforms.push(kind, activeLayer)) invalid("PushMatrix", kind);
}

void ID3D9Device::PopMatrix(int32_t kind) {
    if (kind < 0 || kind > 3) return invalid("PopMatrix", kind);
    math::mat44 top;
    if (!transforms.pop(kind, top)) {
        kernel::logInfo2("[ID3D9Device::PopMatrix] Stack is empty: %d.\n", int(kind));
        return;
    }
    // Goes through SetTransform so that the stored matrix and the device both return to the saved
    // one.
    SetTransform(kind, &top);
}

void ID3D9Device::LoadIdentity(int32_t kind) {
    if (kind < 0 || kind > 3) return invalid("LoadIdentity", kind);
    SetTransform(kind, &math::mat44::identity44());
}

// ---- Frame ----

bool ID3D9Device::BeginScene() {
    // Comes first: a reset in here replays the cached states, and that has to be over before the
    // scene begins.
    core.HandleLostDevice();
    // Runs for the first frame only, so later frames measure from the same start. The cast keeps
    // the low 32 bits of the time.
    if (!started) {
        started = true;
        frameStartTime = int32_t(uint32_t(::l3Kernel_GetTimeMs()));
    }
    primitiveCount = drawCount = indexedDrawCount = 0;
    ReapplyLights();
    if (IDirect3DDevice9* device = core.GetDevice()) device->BeginScene();
    return true;
}

bool ID3D9Device::EndScene() {
    // The cursor is an ordinary draw, so it must come before the device's EndScene, and last so
    // that it covers the frame.
    if (cursorShown && window) {
        int32_t x = 0, y = 0;
        window->GetCursorPos(x, y);
        const DisplayParams& params = window->GetParams();
        // Converts from a top-left origin to a centred one with y pointing up: in an 800 by 600
        // window (400, 300) becomes (0, 0) and (0, 0) becomes (-400, 300).
        DrawCursor(x - params.width / 2, params.height / 2 - y);
    }
    if (IDirect3DDevice9* device = core.GetDevice()) device->EndScene();
    ++frameCount;
    // Released textures wait out their delay and are freed here, during
    // play, not only when the whole view is cleared.
    if (textureManager) textureManager->CollectDirtyTextures();
    return true;
}

void ID3D9Device::SwapBuffers() {
    IDirect3DDevice9* device = core.GetDevice();
    if (!device) return;
    const platform::HWND target = window ? window->GetMessageTarget() : 0;
    const HRESULT result = device->Present(nullptr, nullptr, target, nullptr);
    // The loss is only noted here. The next BeginScene handles it, outside any scene.
    if (result == D3DERR_DEVICELOST || result == D3DERR_DRIVERINTERNALERROR) core.SetDeviceLost(true);
}

void ID3D9Device::Clear(bool color, bool depth, bool stencil) {
    IDirect3DDevice9* device = core.GetDevice();
    if (!device) return;
    uint32_t flags = (color ? D3DCLEAR_TARGET : 0u) | (depth ? D3DCLEAR_ZBUFFER : 0u);
    // Direct3D fails the whole clear when a stencil is asked for and there is none, so the flag
    // depends on the stencil bits found by fillCaps.
    if (stencil && GetDeviceCaps().stencilBits > 0) flags |= D3DCLEAR_STENCIL;
    device->Clear(0, nullptr, flags, clearColor, clearDepth, uint32_t(clearStencil));
}

// ---- Material ----

void ID3D9Device::SetMaterial(const Material& value, bool dirty) {
    // Exact comparison of the four colours, with the shininess compared beside them, against the
    // engine's last material.
    auto same = [](const float* a, const float* b) { return std::equal(a, a + 4, b); };
    if (same(value._Diffuse, engineMaterial._Diffuse) && same(value._Ambient, engineMaterial._Ambient) &&
        same(value._Specular, engineMaterial._Specular) && same(value._Emission, engineMaterial._Emission) &&
        value._fShiness == engineMaterial._fShiness) {
        return;
    }
    engineMaterial = value;
    auto colour = [](const float* c) { return D3DCOLORVALUE{c[0], c[1], c[2], c[3]}; };
    material.Diffuse = colour(value._Diffuse);
    material.Ambient = colour(value._Ambient);
    material.Specular = colour(value._Specular);
    material.Emissive = colour(value._Emission);
    material.Power = value._fShiness;
    if (IDirect3DDevice9* device = core.GetDevice()) device->SetMaterial(&material);
    markDirty(dirty);
    // Specular lighting follows the shininess: 0.5 switches it off, 1 or more switches it on.
    SetSpecularEnable(value._fShiness >= 1.0f, dirty);
}

// ---- Read-back ----

bool ID3D9Device::ReadColorBuffer(int32_t x, int32_t y, int32_t width, int32_t height, int32_t pixelFormat,
                                  int32_t, void* out) {
    constexpr int32_t kRGBA32 = 4;  // the engine's 32-bit RGBA image format
    if (pixelFormat != kRGBA32) {
        kernel::logError("ID3D9Device::ReadColorBuffer, Only support 32-bits RGBA format\n");
        return false;
    }
    IDirect3DDevice9* device = core.GetDevice();
    if (!device || !window || !out) return false;
    // The client area on the screen, without the window's frame. The
    // rectangle must lie inside it: the caller's buffer holds exactly
    // width x height pixels.
    platform::Rect client;
    platform::Point origin;
    if (!platform::getClientRect(window->GetHWND(), client) || !platform::clientToScreen(window->GetHWND(), origin)) {
        return false;
    }
    // Moves the client rectangle to its place on the screen, because the copy below covers the
    // whole display.
    client = platform::Rect{origin.x, origin.y, origin.x + client.width(), origin.y + client.height()};
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > client.width() || y + height > client.height()) {
        kernel::logInfo2("[ID3D9Device::ReadColorBuffer] Invalid arguments: %d, %d, %d, %d.\n", int(x), int(y),
                         int(width), int(height));
        return false;
    }
    D3DDISPLAYMODE mode{};
    if (device->GetDisplayMode(0, &mode) < 0) return false;
    // The screen-sized copy is kept for the next read-back at the same
    // display size: tests and screenshots read many frames, and a fresh
    // surface of the whole screen for each costs more than the read itself.
    // The front-buffer copy overwrites all of it every time.
    if (readBackSurface) {
        // A change of display mode makes the kept surface the wrong size, so it is dropped and
        // created anew below.
        D3DSURFACE_DESC desc{};
        if (readBackSurface->GetDesc(&desc) < 0 || desc.Width != mode.Width || desc.Height != mode.Height) {
            readBackSurface->Release();
            readBackSurface = nullptr;
        }
    }
    if (!readBackSurface && device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8,
                                                                D3DPOOL_SYSTEMMEM, &readBackSurface, nullptr) < 0) {
        readBackSurface = nullptr;
        return false;
    }
    IDirect3DSurface9* screen = readBackSurface;
    bool done = false;
    // The front buffer holds the screen; the rectangle is counted from the
    // bottom-left of the client area like the viewport.
    const int32_t top = client.top + client.height() - y - height;
    // With a client area starting at screen row 50 and 600 high, y 0 and height 100 give rows 550
    // to 650, its lowest strip.
    const platform::Rect area{client.left + x, top, client.left + x + width, top + height};
    D3DLOCKED_RECT locked{};
    // The lock is tried only after a successful copy, and the unlock sits inside the branch, so
    // the two stay paired. Locking with an area makes the returned pointer start at that area's
    // first pixel.
    if (device->GetFrontBufferData(0, screen) >= 0 && screen->LockRect(&locked, &area, 0) >= 0) {
        auto* target = static_cast<uint8_t*>(out);
        for (int32_t row = 0; row < height; ++row) {
            // A row is found through the pitch, which may be larger than the pixels need. The
            // output has no such gaps, and its first row is the top row of the rectangle.
            const uint8_t* bgra = static_cast<const uint8_t*>(locked.pBits) + size_t(row) * size_t(locked.Pitch);
            for (int32_t column = 0; column < width; ++column, target += 4, bgra += 4) {
                // The surface stores blue, green, red, alpha in memory; swapping the first and
                // third byte gives RGBA.
                target[0] = bgra[2];
                target[1] = bgra[1];
                target[2] = bgra[0];
                target[3] = bgra[3];
            }
        }
        screen->UnlockRect();
        done = true;
    }
    return done;
}

bool ID3D9Device::ReadStencilBuffer(int32_t, int32_t, int32_t, int32_t, int32_t, void*) {
    kernel::logError("ID3D9Device::ReadStencilBuffer, No implement\n");
    return false;
}

// ---- Operations without an equivalent here ----

void ID3D9Device::PushRenderStates() { kernel::logInfo("PushRenderStates ,D3D9 mode is not supported now\n"); }

void ID3D9Device::PopRenderStates() { kernel::logInfo("PopRenderStates ,D3D9 mode is not supported now\n"); }

void ID3D9Device::SetGlobalColor(uint32_t) { kernel::logInfo("SetGlobalColor ,D3D9 mode is not supported \n"); }

void ID3D9Device::SetGlobalColor(float, float, float, float) {
    kernel::logInfo("SetGlobalColor ,D3D9 mode is not supported\n");
}

void ID3D9Device::SetGlobalColorub(uint8_t, uint8_t, uint8_t, uint8_t) {
    kernel::logInfo("SetGlobalColorub ,D3D9 mode is not supported \n");
}

void ID3D9Device::GetGlobalColor(float&, float&, float&, float&) {
    kernel::logInfo("GetGlobalColor ,D3D9 mode is not supported \n");
}

// ---- Cursor ----

bool ID3D9Device::HardwareCursorUsable() const {
    // Needs a cursor capability and a window that is itself the target SwapBuffers presents to. If
    // the two handles differ, the drawn cursor is used.
    const uint32_t cursorCaps = core.GetCaps().CursorCaps;
    if (!(cursorCaps & (D3DCURSORCAPS_COLOR | D3DCURSORCAPS_LOWRES)) || !window) return false;
    return window->GetHWND() == window->GetMessageTarget();
}

bool ID3D9Device::SetCursor(ITexture* texture, int32_t hotspotX, int32_t hotspotY) {
    if (HardwareCursorUsable()) {
        IDirect3DDevice9* device = core.GetDevice();
        // A null texture hides the cursor and forgets the image, so OnReset will not bring it
        // back.
        if (!texture) {
            hardwareCursor = false;
            cursorShown = false;
            cursorTexture = nullptr;
            if (device) device->ShowCursor(0);
            return true;
        }
        // The texture's SetCursorImage always answers false: the cursor is
        // the layer's once the texture has a Direct3D texture to give.
        auto* d3dTexture = dynamic_cast<ID3D9Texture*>(texture);
        // A texture that has no Direct3D object yet fails this test and falls through to the drawn
        // quad below.
        if (d3dTexture && d3dTexture->GetD3DTexture()) {
            d3dTexture->SetCursorImage(uint32_t(hotspotX), uint32_t(hotspotY));
            // Texture and hotspot are kept because OnReset has to give the image to the device
            // again.
            cursorTexture = texture;
            cursorHotspot[0] = hotspotX;
            cursorHotspot[1] = hotspotY;
            cursorShown = true;
            hardwareCursor = true;
            if (device) device->ShowCursor(1);
            return true;
        }
    }
    // Otherwise the base draws the cursor quad at the end of each frame.
    hardwareCursor = false;
    cursorTexture = nullptr;
    return IRenderDevice::SetCursor(texture, hotspotX, hotspotY);
}

void ID3D9Device::DrawCursor(int32_t x, int32_t y) {
    // EndScene calls this for both kinds of cursor, as cursorShown is set for a hardware one too.
    // Without the check the quad would appear as a second cursor.
    if (hardwareCursor) return;
    IRenderDevice::DrawCursor(x, y);
}

}  // namespace vexel::glrender
