/*
 * Creates Direct3D 9 textures from pixels, files or descriptions, and keeps what each of the 8
 * units has bound and how it samples. The creating methods look the name up in the base class's
 * table, settle flags and format, build the object through the kernel and register it once it is
 * initialised. Filter and wrap calls act on the active layer and reach the device just when the
 * cached value changes, so a sampler state set past this cache would leave the two out of step.
 * OnReset raises the shared filter settings from the device caps, refills the cache from them and
 * sends it whole.
 */
#include "glrender/d3d9/ID3D9TextureManager.h"

#include <vector>

#include "glrender/d3d9/D3D9Formats.h"
#include "glrender/d3d9/ID3D9CubeTexture.h"
#include "glrender/d3d9/ID3D9Device.h"
#include "glrender/d3d9/ID3D9Texture.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/material/TextureScript.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"

namespace vexel::glrender {

using namespace platform;

namespace {
// Bits of D3DCAPS9::TextureFilterCaps. Minification, magnification and mipmapping are reported
// apart, so a device may offer anisotropic minification with no more than linear magnification;
// OnReset therefore tests each on its own.
constexpr uint32_t kMinFilterCapsLinear = 0x200, kMinFilterCapsAnisotropic = 0x400, kMipFilterCapsLinear = 0x20000,
                   kMagFilterCapsLinear = 0x2000000, kMagFilterCapsAnisotropic = 0x4000000;
}  // namespace

// One instance, built at the first call and handed out by reference, so what OnReset raises here
// is seen by later filter calls on every manager.
D3D9FilterSettings& GetD3D9FilterSettings() {
    static D3D9FilterSettings settings;
    return settings;
}

// The device is kept as a bare pointer that this class does not delete. Until the first OnReset
// the units hold the defaults from their declaration.
ID3D9TextureManager::ID3D9TextureManager(ID3D9Device* owner) : ITextureManager(owner), d3dDevice(owner) {}

// Freeing from here, not from the base destructor, means the unit table and the device pointer
// still exist while the textures go.
ID3D9TextureManager::~ID3D9TextureManager() { FreeAllTextures(); }

// Defined in this source file, so it can be instantiated only here; the event methods below are
// its callers.
template <class F>
void ID3D9TextureManager::forEachTexture(F f) {
    // Copied first: an event may free a texture and change the table.
    std::vector<ITexture*> list;
    for (const auto& entry : textures) list.push_back(entry.second);
    for (ITexture* texture : list) {
        // The table holds ITexture pointers, and the device events belong to the other base,
        // ID3D9Object, hence the cross cast. A texture without that base is passed over.
        if (auto* object = dynamic_cast<ID3D9Object*>(texture)) f(object);
    }
}

void ID3D9TextureManager::OnLost() {
    forEachTexture([](ID3D9Object* o) { o->OnLost(); });
}
void ID3D9TextureManager::OnDestroy() {
    forEachTexture([](ID3D9Object* o) { o->OnDestroy(); });
}
void ID3D9TextureManager::OnFree() {
    // The textures hear the event while they are still registered; emptying the table first would
    // leave nobody to tell.
    forEachTexture([](ID3D9Object* o) { o->OnFree(); });
    FreeAllTextures();
}
int32_t ID3D9TextureManager::OnCreate() {
    // What the single objects return is dropped, so a texture that fails to come back does not
    // fail the event for the manager.
    forEachTexture([](ID3D9Object* o) { o->OnCreate(); });
    return 0;
}
int32_t ID3D9TextureManager::OnAlloc() {
    forEachTexture([](ID3D9Object* o) { o->OnAlloc(); });
    return 0;
}

// Textures are told first, even with no device. With one, the filter settings are raised from its
// caps and the 8 units start afresh, except for their address modes, which are kept and sent
// again.
int32_t ID3D9TextureManager::OnReset() {
    forEachTexture([](ID3D9Object* o) { o->OnReset(); });
    IDirect3DDevice9* dev = d3dDevice ? d3dDevice->GetD3DDevice() : nullptr;
    if (!dev) return 0;
    D3DCAPS9 caps{};
    dev->GetDeviceCaps(&caps);
    D3D9FilterSettings& s = GetD3D9FilterSettings();
    const uint32_t filterCaps = caps.TextureFilterCaps;
    // Filter levels work as steps: below 2 nothing is raised, 2 allows linear, and above 2 allows
    // anisotropic. With the default level 3 and maxAnisotropy 16, a device with the anisotropic
    // bits gets D3DTEXF_ANISOTROPIC, and at level 2 the same device gets D3DTEXF_LINEAR.
    if ((filterCaps & kMipFilterCapsLinear) && s.filterLevel >= 2) s.mipFilter = D3DTEXF_LINEAR;
    if (s.maxAnisotropy > 1 && (filterCaps & kMinFilterCapsAnisotropic) && s.filterLevel > 2) {
        s.bestMinFilter = D3DTEXF_ANISOTROPIC;
    } else if ((filterCaps & kMinFilterCapsLinear) && s.filterLevel >= 2) {
        // The settings outlive a reset, so max keeps a better filter found earlier: D3DTEXF_LINEAR
        // is 2 and D3DTEXF_ANISOTROPIC is 3, and a plain assignment would lower 3 to 2.
        s.bestMinFilter = std::max(s.bestMinFilter, D3DTEXF_LINEAR);
    }
    if (s.maxAnisotropy > 1 && (filterCaps & kMagFilterCapsAnisotropic) && s.filterLevel > 2) {
        s.bestMagFilter = D3DTEXF_ANISOTROPIC;
    } else if ((filterCaps & kMagFilterCapsLinear) && s.filterLevel >= 2) {
        s.bestMagFilter = std::max(s.bestMagFilter, D3DTEXF_LINEAR);
    }
    for (Unit& unit : units) {
        unit.minFilter = s.bestMinFilter;
        unit.magFilter = s.bestMagFilter;
        unit.mipFilter = s.mipFilter;
        unit.anisotropy = s.maxAnisotropy;
        // A reset device has no textures set, so a binding remembered from before would be false.
        unit.bound = nullptr;
    }
    // A reset puts the device's sampler states back to their defaults, so all are sent without
    // comparing; later calls can then trust the cache.
    ApplySamplerStates(8);
    return 0;
}

void ID3D9TextureManager::ApplySamplerStates(uint32_t unitCount) {
    IDirect3DDevice9* dev = d3dDevice ? d3dDevice->GetD3DDevice() : nullptr;
    if (!dev) return;
    // Counts above 8 are cut to the size of the unit table.
    for (uint32_t i = 0; i < unitCount && i < 8; ++i) {
        const Unit& unit = units[i];
        dev->SetSamplerState(i, D3DSAMP_ADDRESSU, unit.address[0]);
        dev->SetSamplerState(i, D3DSAMP_ADDRESSV, unit.address[1]);
        dev->SetSamplerState(i, D3DSAMP_ADDRESSW, unit.address[2]);
        dev->SetSamplerState(i, D3DSAMP_MINFILTER, unit.minFilter);
        dev->SetSamplerState(i, D3DSAMP_MAGFILTER, unit.magFilter);
        dev->SetSamplerState(i, D3DSAMP_MIPFILTER, unit.mipFilter);
        dev->SetSamplerState(i, D3DSAMP_MAXANISOTROPY, unit.anisotropy);
    }
}

// Callers update the cache before they call this. With no device the value stays in the cache
// alone, and ApplySamplerStates can send it later.
void ID3D9TextureManager::sampler(uint32_t unit, uint32_t state, uint32_t value) {
    IDirect3DDevice9* dev = d3dDevice ? d3dDevice->GetD3DDevice() : nullptr;
    if (dev) dev->SetSamplerState(unit, state, value);
}

// ---------------------------------------------------------------- allocation

ITexture* ID3D9TextureManager::AllocateTexture(const void* pixels, int32_t width, int32_t height, int32_t depth,
                                               int32_t engineFormat, uint32_t flags, const char* name) {
    if (!name) {
        kernel::logInfo("[ID3D9TextureManager::AllocateTexture] Invalid texture name: 0x%08X.\n", 0u);
        return nullptr;
    }
    // The name alone decides: size, format and flags are not compared, and the given pixels are
    // not uploaded into the texture that is already there.
    if (ITexture* existing = LookupTexture(name)) {
        kernel::logInfo("[ID3D9TextureManager::AllocateTexture] Texture(%s) already allocated.\n", name);
        return existing;
    }
    const D3DFORMAT format = GetD3DFormat(engineFormat);
    if (format == D3DFMT_UNKNOWN) return nullptr;
    if (depth != 0 && depth != 1) {
        kernel::logInfo("ID3D9TextureManager::AllocateTexture , not support 3D or cube texture now !\n");
        return nullptr;
    }
    // The load parameters may change the flags, so the kind is chosen from the result and not from
    // what the caller passed.
    flags = ApplyTexLoadParams(flags);
    // A texture allocated without a kind is two-dimensional.
    if (!(flags & (TEXFLAG_TEX1D | TEXFLAG_TEX2D | TEXFLAG_TEX3D | TEXFLAG_CUBEMAP))) flags |= TEXFLAG_TEX2D;
    ITexture* texture = nullptr;
    // With several kind flags set, 2D wins over cube. A 1D or 3D flag alone ends in the null
    // return below.
    if (flags & TEXFLAG_TEX2D) {
        auto* t = dynamic_cast<ID3D9Texture*>(kernel::l3Kernel_CreateObject("ID3D9Texture"));
        if (!t) return nullptr;
        t->InitAllocated(d3dDevice, this, flags, name, width, height, format, POOLKIND_MANAGED);
        texture = t;
    } else if (flags & TEXFLAG_CUBEMAP) {
        auto* t = dynamic_cast<ID3D9CubeTexture*>(kernel::l3Kernel_CreateObject("ID3D9CubeTexture"));
        if (!t) return nullptr;
        t->InitAllocated(d3dDevice, this, flags, name, width, height, format, POOLKIND_MANAGED);
        texture = t;
    } else {
        return nullptr;
    }
    RegisterTexture(texture);
    // Null pixels are allowed and leave the texture without an upload. The whole of level 0 is
    // written, from offset 0, 0, with the data described by the engine's format number and not the
    // Direct3D one.
    if (pixels) texture->UpdateTexImage(pixels, 0, 0, 0, width, height, 0, engineFormat);
    return texture;
}

ITexture* ID3D9TextureManager::CreateTextureFromDesc(const char* name, const TextureDesc& desc) {
    if (!name) return nullptr;
    if (ITexture* existing = LookupTexture(name)) return existing;
    // Parts the description leaves out take their defaults: a
    // two-dimensional texture, no flags, no files.
    const int32_t type = desc.type ? *desc.type : TextureDesc::TEX2D;
    // Each type maps to one kind flag, and an unknown type number falls to 2D. A 1D description
    // passes this switch, but unless ApplyTexLoadParams adds a kind, neither branch below takes it
    // and the result is null.
    uint32_t flags = 0;
    switch (type) {
        case TextureDesc::TEX1D: flags = TEXFLAG_TEX1D; break;
        case TextureDesc::CUBEMAP: flags = TEXFLAG_CUBEMAP; break;
        case TextureDesc::TEX3D:
            kernel::logError("ID3D9TextureManager, 3D Texture is not supported now\n");
            return nullptr;
        default: flags = TEXFLAG_TEX2D; break;
    }
    if (desc.flags) {
        if (desc.flags[TextureDesc::NOMIPMAP]) flags |= TEXFLAG_NOMIPMAP;
        if (desc.flags[TextureDesc::COMPRESSED]) flags |= TEXFLAG_COMPRESSED;
        if (desc.flags[TextureDesc::NORMALMAP]) flags |= TEXFLAG_NORMALMAP;
    }
    flags = ApplyTexLoadParams(flags);
    const D3DFORMAT format = GetD3DFormat(-1);
    ITexture* texture = nullptr;
    if (flags & TEXFLAG_TEX2D) {
        auto* t = dynamic_cast<ID3D9Texture*>(kernel::l3Kernel_CreateObject("ID3D9Texture"));
        if (!t) return nullptr;
        t->setPriority(desc.loadParameter);
        t->InitFromFile(d3dDevice, this, flags, name, desc.files ? desc.files->file.c_str() : "", 1, format,
                        POOLKIND_MANAGED);
        texture = t;
    } else if (flags & TEXFLAG_CUBEMAP) {
        auto* t = dynamic_cast<ID3D9CubeTexture*>(kernel::l3Kernel_CreateObject("ID3D9CubeTexture"));
        if (!t) return nullptr;
        t->setPriority(desc.loadParameter);
        const char* faces[6];
        // The pointers borrow the strings inside the description, so they hold only while it lives
        // unchanged. Without files all six faces get an empty name.
        for (int i = 0; i < 6; ++i) faces[i] = desc.files ? desc.files->faceFiles[i].c_str() : "";
        t->InitFromFile(d3dDevice, this, flags, name, faces, true, format, POOLKIND_MANAGED);
        texture = t;
    } else {
        return nullptr;
    }
    RegisterTexture(texture);
    return texture;
}

ITexture* ID3D9TextureManager::AllocateTexture(const char* name, const char* fileName, int32_t engineFormat,
                                               uint32_t flags, int32_t priority) {
    if (!name || !fileName) {
        kernel::logInfo("[ID3D9TextureManager::AllocateTexture] Invalid texture name or filename: 0x%08X.\n",
                        uint32_t(reinterpret_cast<uintptr_t>(name)));
        return nullptr;
    }
    // As in the other forms, a known name returns its texture as it stands; the file name is not
    // compared.
    if (ITexture* existing = LookupTexture(name)) return existing;
    flags = ApplyTexLoadParams(flags);
    // The kind must come from the flags here: unlike the pixel form, no kind at all is not taken
    // as 2D and gives null.
    if (flags & TEXFLAG_TEX2D) {
        auto* t = dynamic_cast<ID3D9Texture*>(kernel::l3Kernel_CreateObject("ID3D9Texture"));
        if (!t) return nullptr;
        t->setPriority(priority);
        t->InitFromFile(d3dDevice, this, flags, name, fileName, 0, GetD3DFormat(engineFormat), POOLKIND_MANAGED);
        RegisterTexture(t);
        return t;
    }
    if (flags & TEXFLAG_CUBEMAP) kernel::logInfo("Alloc cube texture is not supported now\n");
    return nullptr;
}

// ---------------------------------------------------------------- binding and sampler state

void ID3D9TextureManager::BindTexture(ITexture* texture) {
    const int32_t layer = GetActiveTextureLayer();
    if (layer < 0 || layer >= 8) return;
    if (texture) {
        // Recorded without comparing, so binding the same texture twice still calls its Bind.
        units[layer].bound = texture;
        texture->Bind();
        return;
    }
    // Clearing a unit that shows nothing costs no device call.
    if (!units[layer].bound) return;
    IDirect3DDevice9* dev = d3dDevice ? d3dDevice->GetD3DDevice() : nullptr;
    if (dev) dev->SetTexture(uint32_t(layer), nullptr);
    units[layer].bound = nullptr;
}

ITexture* ID3D9TextureManager::GetBoundTexture(int32_t layer) {
    return layer >= 0 && layer < 8 ? units[layer].bound : nullptr;
}

// The texture argument is unused: filters belong to the unit, so the active layer must be the one
// meant. Minification and magnification share the unit's one mip filter, and whichever call comes
// last decides it.
void ID3D9TextureManager::SetTextureFilter(ITexture*, int32_t which, int32_t kind) {
    if (which != FILTER_MIN && which != FILTER_MAG) {
        kernel::logInfo("ID3D9TextureManager::SetTextureFilter , Error type\n");
        return;
    }
    const int32_t layer = GetActiveTextureLayer();
    if (layer < 0 || layer >= 8) return;
    const D3D9FilterSettings& s = GetD3D9FilterSettings();
    uint32_t filter = 0, mip = 0;
    const bool min = which == FILTER_MIN;
    // Even kinds up to 4 use point sampling and odd ones up to 5 the best filter; the pairs 0-1,
    // 2-3 and 4-5 add no, point and linear mipmapping for minification. Kind 5 for FILTER_MIN on
    // an anisotropic device gives D3DTEXF_ANISOTROPIC with D3DTEXF_LINEAR between levels.
    switch (kind) {
        case 0: filter = D3DTEXF_POINT, mip = D3DTEXF_NONE; break;
        case 1: filter = min ? s.bestMinFilter : s.bestMagFilter, mip = D3DTEXF_NONE; break;
        case 2: filter = D3DTEXF_POINT, mip = min ? D3DTEXF_POINT : D3DTEXF_NONE; break;
        case 3: filter = min ? s.bestMinFilter : s.bestMagFilter, mip = min ? D3DTEXF_POINT : D3DTEXF_NONE; break;
        case 4: filter = D3DTEXF_POINT, mip = min ? D3DTEXF_LINEAR : D3DTEXF_NONE; break;
        case 5: filter = min ? s.bestMinFilter : s.bestMagFilter, mip = min ? D3DTEXF_LINEAR : D3DTEXF_NONE; break;
        default:
            filter = min ? s.bestMinFilter : D3DTEXF_POINT;
            mip = min ? D3DTEXF_NONE : D3DTEXF_POINT;
            break;
    }
    Unit& unit = units[layer];
    // A reference into the unit, so the assignment below updates the cache itself.
    uint32_t& cached = min ? unit.minFilter : unit.magFilter;
    if (filter != cached) {
        cached = filter;
        sampler(uint32_t(layer), min ? D3DSAMP_MINFILTER : D3DSAMP_MAGFILTER, filter);
    }
    if (mip != unit.mipFilter) {
        unit.mipFilter = mip;
        sampler(uint32_t(layer), D3DSAMP_MIPFILTER, mip);
    }
}

void ID3D9TextureManager::EnableAnisotropicFilter(ITexture*, bool on) {
    // Off leaves the anisotropic filters one sample wide, as the OpenGL
    // device does: a map drawn texel for pixel then reads its texels alone.
    const int32_t layer = GetActiveTextureLayer();
    if (layer < 0 || layer >= 8) return;
    const uint32_t anisotropy = on ? GetD3D9FilterSettings().maxAnisotropy : 1u;
    Unit& unit = units[layer];
    // The minification and magnification filters stay as they are; only the sample limit changes,
    // and only if it differs.
    if (unit.anisotropy == anisotropy) return;
    unit.anisotropy = anisotropy;
    sampler(uint32_t(layer), D3DSAMP_MAXANISOTROPY, anisotropy);
}

void ID3D9TextureManager::SetTextureWrapping(ITexture*, int32_t axis, int32_t mode) {
    uint32_t value = 0;
    switch (mode) {
        case 0: value = D3DTADDRESS_WRAP; break;
        // Modes 1 and 2 share one Direct3D address mode, so switching between them sends nothing.
        case 1:
        case 2: value = D3DTADDRESS_CLAMP; break;
        case 3: value = D3DTADDRESS_BORDER; break;
        case 4: value = D3DTADDRESS_MIRROR; break;
        default: kernel::logInfo("[ID3D9TextureManager::SetTextureWrapping] Undone Wrap mode\n"); return;
    }
    const int32_t layer = GetActiveTextureLayer();
    if (layer < 0 || layer >= 8) return;
    // Axis 1 is V, axis 2 is W and any other number counts as U.
    const uint32_t slot = axis == 1 ? 1 : axis == 2 ? 2 : 0;
    if (units[layer].address[slot] == value) return;
    units[layer].address[slot] = value;
    // The three address states have consecutive numbers, so the slot is added to the first: axis 1
    // gives slot 1 and D3DSAMP_ADDRESSV.
    sampler(uint32_t(layer), D3DSAMP_ADDRESSU + slot, value);
}

void ID3D9TextureManager::SetTextureDetailLevel(int32_t level) {
    if (level < 0) return;
    // The value is stored first, then passed to the textures already in the table. This loop walks
    // the live table, so SetLOD must not add or remove entries.
    SetTextureDetailLevelValue(uint32_t(level));
    for (const auto& entry : textures) entry.second->SetLOD(uint32_t(level));
}

}  // namespace vexel::glrender
