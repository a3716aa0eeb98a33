// The resource slots of the Direct3D 9 device: forwarding to its texture,
// array, shader and texture-map managers, the render target, and the
// creators this device does not have.
#include <string>

#include "glrender/d3d9/D3D9Buffers.h"
#include "glrender/d3d9/ID3D9Device.h"
#include "glrender/d3d9/ID3D9Texture.h"
#include "glrender/d3d9/ID3D9TextureManager.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/material/IShader.h"
#include "glrender/material/TextureScript.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapText.h"
#include "kernel/runtime/Log.h"

namespace vexel::glrender {

using namespace platform;

// ---- Textures ----

ITexture* ID3D9Device::LoadTexture(const char* name, const char* fileName, uint32_t flags, int32_t format) {
    // Without a texture manager the answer is null, the same answer the other creators of this
    // group give, so callers have to handle it.
    if (!textureManager) return nullptr;
    // The string stays in a local because c_str() points into it and has to stay valid until the
    // manager call returns.
    const std::string owned = MakeResourceName(name, fileName);
    return textureManager->AllocateTexture(owned.c_str(), fileName, format, flags, 0);
}

// Only the first entry of desc.files takes part in the name, and the full description still goes
// to the manager. A missing entry and an empty file name both become a null file, so
// MakeResourceName sees one "no file" case instead of two.
ITexture* ID3D9Device::CreateTextureFromDesc(const char* name, const TextureDesc& desc) {
    if (!textureManager) return nullptr;
    const char* file = desc.files ? desc.files->file.c_str() : nullptr;
    const std::string owned = MakeResourceName(name, file && *file ? file : nullptr);
    return textureManager->CreateTextureFromDesc(owned.c_str(), desc);
}

ITexture* ID3D9Device::AllocateTexture(const char* name, const void* pixels, int32_t width, int32_t height,
                                       int32_t depth, int32_t format, uint32_t flags) {
    if (!textureManager) return nullptr;
    const std::string owned = MakeResourceName(name, nullptr);
    return textureManager->AllocateTexture(pixels, width, height, depth, format, flags, owned.c_str());
}

namespace {
// Shared answer of the creators below that take streams, raw data or DDS memory. They ignore their
// arguments and return null, so a caller gets a log line and no texture.
ITexture* notImplemented() {
    kernel::logInfo("These CreateXXXTexture methods are not implements\n");
    return nullptr;
}
}  // namespace

ITexture* ID3D9Device::Create1DTexture(const char*, kernel::IRWops*, int32_t, bool, bool, bool) {
    return notImplemented();
}

ITexture* ID3D9Device::Create2DTexture(const char*, kernel::IRWops*, int32_t, bool, bool, bool, bool) {
    return notImplemented();
}

ITexture* ID3D9Device::Create3DTexture(const char*, int32_t, const void*, int32_t, int32_t, int32_t, bool) {
    return notImplemented();
}

ITexture* ID3D9Device::CreateTextureFromDDS(const char*, const void*, uint32_t) { return notImplemented(); }

ITexture* ID3D9Device::CreateCubeMap(const char*, kernel::IRWops* const[6], const int32_t[6], bool, bool, bool,
                                     bool) {
    kernel::logInfo("CreateCubeMap, this method is not supported now\n");
    return nullptr;
}

ITexture* ID3D9Device::LookupTexture(const char* name) {
    return textureManager ? textureManager->LookupTexture(name) : nullptr;
}

// The cursor pointer is dropped before the manager frees the texture, because the device would
// otherwise keep pointing at a freed object. The null test keeps a null argument from counting as
// a match when no cursor texture is set.
void ID3D9Device::FreeTexture(ITexture* texture) {
    if (texture && texture == cursorTexture) cursorTexture = nullptr;
    if (textureManager) textureManager->FreeTexture(texture);
}

void ID3D9Device::ReleaseTexture(ITexture* texture) {
    if (textureManager) textureManager->ReleaseTexture(texture);
}

void ID3D9Device::PurgeTextures() {
    if (textureManager) textureManager->PurgeTextures();
}

void ID3D9Device::BindTexture(ITexture* texture) {
    if (textureManager) textureManager->BindTexture(texture);
}

ITexture* ID3D9Device::GetBoundTexture(int32_t layer) {
    return textureManager ? textureManager->GetBoundTexture(layer) : nullptr;
}

// The manager changes the texture first and the caller's dirty flag is passed on afterwards.
// ID3D9ShaderPass passes false here while it sets up its stages. Without a manager nothing is
// marked either.
void ID3D9Device::SetTextureFilter(ITexture* texture, int32_t which, int32_t filter, bool dirty) {
    if (!textureManager) return;
    textureManager->SetTextureFilter(texture, which, filter);
    markDirty(dirty);
}

void ID3D9Device::EnableAnisotropicFilter(ITexture* texture, bool enable, bool dirty) {
    if (!textureManager) return;
    textureManager->EnableAnisotropicFilter(texture, enable);
    markDirty(dirty);
}

void ID3D9Device::SetTextureWrapping(ITexture* texture, int32_t axis, int32_t mode, bool dirty) {
    if (!textureManager) return;
    textureManager->SetTextureWrapping(texture, axis, mode);
    markDirty(dirty);
}

// ---- Arrays ----

IVertexArray* ID3D9Device::AllocVertexArray(uint32_t format, int32_t vertexCount, int32_t usage) {
    // The manager takes usage before the count, the reverse of this method's own parameters. Both
    // are int32_t, so a swapped pair would still compile.
    return vbManager ? vbManager->AllocVertexArray(format, usage, vertexCount) : nullptr;
}

IVertexArray* ID3D9Device::AllocShadowVertexArray(uint32_t, IVertexArray*) {
    kernel::logInfo("AllocShadowVertexArray, this method is not supported now\n");
    return nullptr;
}

// boundArray is a plain cached pointer that is compared with the array being freed. It is cleared
// first so that no later comparison or draw uses a dead array.
void ID3D9Device::FreeVertexArray(IVertexArray* array) {
    if (array && array == boundArray) boundArray = nullptr;
    if (vbManager) vbManager->FreeVertexArray(array);
}

IIndexArray* ID3D9Device::AllocIndexArray(int32_t indexCount, int32_t usage) {
    // As with vertex arrays, usage and count change places on the way to the manager.
    return ibManager ? ibManager->AllocIndexArray(usage, indexCount) : nullptr;
}

void ID3D9Device::FreeIndexArray(IIndexArray* array) {
    // lastIndices remembers an index array between calls, so it must not outlive that array. A new
    // array at the same address could otherwise be taken for the old one.
    if (array && array == lastIndices) lastIndices = nullptr;
    if (ibManager) ibManager->FreeIndexArray(array);
}

// The cached array pointers and the stream count are reset before the managers free their arrays,
// so the device holds no reference into them afterwards. Each manager is tested on its own, since
// one may exist without the other.
void ID3D9Device::FreeAllArrays() {
    boundArray = nullptr;
    lastIndices = nullptr;
    boundStreams = 0;
    if (vbManager) vbManager->FreeAllArrays();
    if (ibManager) ibManager->FreeAllArrays();
}

// ---- Shaders and texture maps ----

IShader* ID3D9Device::AllocShader(const char* name) {
    if (!shaderManager) return nullptr;
    const std::string owned = MakeResourceName(name, nullptr);
    return shaderManager->AllocShader(owned.c_str());
}

IShader* ID3D9Device::LoadShader(const char* text, int32_t* errorLine) {
    // A null text is refused before parsing, and in that case errorLine is left unwritten. A
    // caller that reads it after a null result should have set it beforehand.
    if (!text) {
        kernel::logInfo2("[ID3D9Device::LoadShader] Invalid arguments: the shader text is null.\n");
        return nullptr;
    }
    return LoadShaderText(this, text, errorLine);
}

IShader* ID3D9Device::LookupShader(const char* name) {
    return shaderManager ? shaderManager->LookupShader(name) : nullptr;
}

void ID3D9Device::FreeShader(IShader* shader) {
    // The current shader is taken off the device through SetShader while the object is still
    // alive. Freeing it first would leave currentShader dangling.
    if (shader && shader == currentShader) SetShader(nullptr);
    if (shaderManager) shaderManager->FreeShader(shader);
}

ITexMap* ID3D9Device::AllocTexMap(int32_t kind, const char* name) {
    if (!texMapManager) return nullptr;
    const std::string owned = MakeResourceName(name, nullptr);
    return texMapManager->AllocTexMap(kind, owned.c_str());
}

ITexMap* ID3D9Device::LoadTexMap(const char* text, int32_t* errorLine) {
    if (!text) {
        kernel::logInfo2("[ID3D9Device::LoadTexMap] Invalid arguments: the texture-map text is null.\n");
        return nullptr;
    }
    return LoadTexMapText(this, text, errorLine);
}

ITexMap* ID3D9Device::LookupTexMap(const char* name) {
    return texMapManager ? texMapManager->FindTexMap(name) : nullptr;
}

void ID3D9Device::FreeTexMap(ITexMap* map) {
    if (texMapManager) texMapManager->RemoveTexMap(map);
}

void ID3D9Device::ReportResources(bool verbose) {
    if (texMapManager) texMapManager->ReportTexMaps(verbose);
    if (textureManager) textureManager->ReportTextures(verbose);
}

// ---- Render target ----

bool ID3D9Device::SetRenderTarget(ITexture* target) {
    // Setting the target that is already current is a successful no-op: no EndRender and
    // BeginRender pair runs, and the viewport keeps its value. This also covers null while the
    // back buffer is already in use.
    if (target == renderTarget) return true;
    IDirect3DDevice9* device = core.GetDevice();
    if (!target) {
        // The outgoing texture ends its render before the back buffer takes its place.
        if (renderTarget) renderTarget->EndRender();
        renderTarget = nullptr;
        if (device) {
            IDirect3DSurface9* back = nullptr;
            if (device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) >= 0 && back) {
                device->SetRenderTarget(0, back);
                // GetBackBuffer hands out a counted reference. The device holds its own once the
                // surface is set, so this one is given back here.
                back->Release();
            }
            device->SetDepthStencilSurface(depthStencilSurface);
        }
        useTargetViewport(core.GetBackBufferDesc().Width, core.GetBackBufferDesc().Height);
        // Marking the state dirty makes the next shader pass send its full state instead of
        // relying on its change flags.
        SetStateDirty(true);
        return true;
    }
    // This test comes before the old target is ended, so a texture without the flag leaves the
    // current target untouched.
    if (!(target->GetFlags() & TEXFLAG_RENDERTARGET)) {
        kernel::logInfo2("[ID3D9Device::SetRenderTarget] Texture was not created with RENDERTARGET flag.\n");
        return false;
    }
    if (renderTarget) renderTarget->EndRender();
    renderTarget = nullptr;
    auto* texture = dynamic_cast<ID3D9Texture*>(target);
    // The tests run left to right: the type first, then BeginRender, then the surface, which is
    // asked for only once rendering has begun. If BeginRender succeeded but no surface exists, the
    // render is still active and is ended below.
    if (!texture || !target->BeginRender() || !texture->GetRenderSurface()) {
        if (texture && texture->IsRenderActive()) target->EndRender();
        kernel::logInfo2("[ID3D9Device::SetRenderTarget] BeginRender() failed.\n");
        return false;
    }
    // Direct3D reports failure as a negative result. The BeginRender above is then paired with an
    // EndRender before returning.
    if (!device || device->SetRenderTarget(0, texture->GetRenderSurface()) < 0) {
        target->EndRender();
        return false;
    }
    device->SetDepthStencilSurface(texture->GetDepthSurface());
    useTargetViewport(target->GetWidth(), target->GetHeight());
    SetStateDirty(true);
    // The target is recorded only after Direct3D accepted it, so renderTarget does not name a
    // texture that failed to bind.
    renderTarget = target;
    return true;
}

void ID3D9Device::useTargetViewport(uint32_t width, uint32_t height) {
    // The layer reset the viewport with the target; the cached one follows,
    // and the projection's half-pixel shift takes the new size.
    viewport = {0, 0, width, height, 0.0f, 1.0f};
    applyTransform(TRANSFORM_PROJECTION);
}

// Copies a surface into level 0 of the destination texture. The source is a texture's surface or,
// when desc.source is null, the device's current render target or its depth surface. Whichever
// path picks the source, it ends with one counted reference in from, or null, so the releases at
// the end are the same for all.
bool ID3D9Device::StretchRect(const StretchRectDesc& desc) {
    IDirect3DDevice9* device = core.GetDevice();
    auto* destination = dynamic_cast<ID3D9Texture*>(desc.destination);
    // A surface copied onto itself would read what the copy writes.
    if (!device || !destination || !destination->GetD3DTexture() || desc.source == desc.destination) return false;
    IDirect3DSurface9* from = nullptr;
    if (desc.source) {
        auto* source = dynamic_cast<ID3D9Texture*>(desc.source);
        if (!source) return false;
        from = desc.depth ? source->GetDepthSurface() : source->GetRenderSurface();
        if (from) {
            // The texture keeps its own reference to this surface, so one is added to match the
            // release below. GetSurfaceLevel and GetRenderTarget already return a counted surface
            // and need no AddRef.
            from->AddRef();
        } else if (!desc.depth && source->GetD3DTexture()) {
            source->GetD3DTexture()->GetSurfaceLevel(0, &from);
        }
    } else if (desc.depth) {
        from = depthStencilSurface;
        if (from) from->AddRef();
    } else {
        device->GetRenderTarget(0, &from);
    }
    IDirect3DSurface9* to = nullptr;
    destination->GetD3DTexture()->GetSurfaceLevel(0, &to);
    // Filter 1 gives linear and 3 gives anisotropic; every other value, such as 0 or 2, falls back
    // to point sampling.
    const uint32_t filter = desc.filter == 1 ? D3DTEXF_LINEAR : desc.filter == 3 ? D3DTEXF_ANISOTROPIC : D3DTEXF_POINT;
    // A null rectangle stays null, which Direct3D reads as the whole surface. Otherwise the four
    // numbers are copied in order into a Rect owned by the caller, since the returned pointer has
    // to live until StretchRect is done.
    auto rect = [](const int32_t* r, Rect& out) -> const Rect* {
        if (!r) return nullptr;
        out = {r[0], r[1], r[2], r[3]};
        return &out;
    };
    Rect a{}, b{};
    // The copy is tried only when both surfaces were found, and only a result of exactly 0 counts
    // as success.
    const bool copied = from && to && device->StretchRect(from, rect(desc.sourceRect, a), to,
                                                          rect(desc.destinationRect, b), filter) == 0;
    if (from) from->Release();
    if (to) to->Release();
    return copied;
}

}  // namespace vexel::glrender
