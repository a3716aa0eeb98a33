/*
 * Keeps a Direct3D 9 cube texture whose six faces come either from image files or from pixels
 * uploaded one face at a time. File cubes pass through open, read and finish, which decode each
 * face into a temporary texture and copy it into the cube with UpdateFace. Allocated cubes are
 * made by create and filled by LoadTexImage. Uploads go to the current face, so ActivateFace has
 * to be called before them. The pool kind decides which device callback builds the texture and
 * which one releases it.
 */
#include "glrender/d3d9/ID3D9CubeTexture.h"

#include <algorithm>
#include <cstring>

#include "glrender/d3d9/D3D9Formats.h"
#include "glrender/d3d9/ID3D9Device.h"
#include "glrender/d3d9/ID3D9Texture.h"
#include "glrender/d3d9/ID3D9TextureManager.h"
#include "kernel/runtime/Log.h"
#include "vfs/FileStream.h"
#include "vfs/ResLoader.h"
#include "vfs/StreamApi.h"

namespace vexel::glrender {

using namespace platform;

namespace {
// These formats store blocks of 4 x 4 pixels, so their rows must be counted in blocks when
// copying.
bool isDXT(D3DFORMAT f) { return f == D3DFMT_DXT1 || f == D3DFMT_DXT3 || f == D3DFMT_DXT5; }
}  // namespace

ID3D9CubeTexture::ID3D9CubeTexture() = default;

ID3D9CubeTexture::~ID3D9CubeTexture() {
    closeFaces();
    if (texture) texture->Release();
}

// Null until one of the Init methods has stored a device; callers test for it.
IDirect3DDevice9* ID3D9CubeTexture::d3d() const { return device ? device->GetD3DDevice() : nullptr; }

void ID3D9CubeTexture::closeFaces() {
    // Iterates by reference so that each slot is cleared as its stream is closed, which makes
    // repeated calls harmless.
    for (kernel::FileStream*& stream : faceStreams) {
        if (stream) kernel::l3Kernel_CloseStream(stream);
        stream = nullptr;
    }
}

bool ID3D9CubeTexture::InitAllocated(ID3D9Device* owner, ID3D9TextureManager* textures, uint32_t textureFlags,
                                     const char* textureName, int32_t w, int32_t h, D3DFORMAT d3dFormat,
                                     int32_t kind) {
    device = owner;
    manager = textures;
    flags = textureFlags;
    SetName(textureName);
    // Negative sizes become 0. LoadTexImage later recreates such a cube at the size of the first
    // uploaded face.
    width = uint32_t(std::max(w, 0));
    height = uint32_t(std::max(h, 0));
    format = d3dFormat;
    // The system-memory flag overrides the kind passed in.
    poolKind = (flags & TEXFLAG_SYSTEMMEMORY) ? POOLKIND_SYSTEMMEM : kind;
    // Both callbacks can be called for any kind: OnCreate acts only for the managed pool and
    // OnReset only for the default pool, so at most one of them builds the texture. For system
    // memory neither does.
    OnCreate();
    OnReset();
    OnAlloc();
    setState(3);
    return true;
}

bool ID3D9CubeTexture::InitFromFile(ID3D9Device* owner, ID3D9TextureManager* textures, uint32_t textureFlags,
                                    const char* textureName, const char* const faceFileNames[6], bool loadNow,
                                    D3DFORMAT d3dFormat, int32_t kind) {
    device = owner;
    manager = textures;
    flags = textureFlags;
    SetName(textureName);
    format = d3dFormat;
    // A null list gives six empty names, and open skips a face with an empty name.
    for (uint32_t face = 0; face < 6; ++face) SetFaceImageName(face, faceFileNames ? faceFileNames[face] : "");
    fromFile = true;
    poolKind = (flags & TEXFLAG_SYSTEMMEMORY) ? POOLKIND_SYSTEMMEM : kind;
    // An immediate load is handed to the resource loader. Otherwise the callbacks run the load
    // steps themselves through runLoadSteps, again only for the pool kind each one serves.
    if (loadNow) {
        kernel::ResLoader::instance().reload(this);
    } else {
        OnCreate();
        OnReset();
        OnAlloc();
        setState(3);
    }
    return true;
}

bool ID3D9CubeTexture::open() {
    // Only the first face's name decides whether the set counts as DDS, and finish uses that to
    // choose the number of levels.
    ddsFile = HasDDSExtension(GetFaceImageName(0));
    // Streams left from an earlier attempt are closed before their slots are reused.
    closeFaces();
    for (uint32_t face = 0; face < 6; ++face) {
        const char* name = GetFaceImageName(face);
        if (name && *name) faceStreams[face] = kernel::l3Kernel_OpenStream(name, 1, false, 0);
    }
    return true;
}

bool ID3D9CubeTexture::read() {
    for (kernel::FileStream* stream : faceStreams) {
        // The answer is not used here; finish checks each stream's state and passes over those
        // that are not loaded.
        if (stream) stream->isComplete();
    }
    return true;
}

// The steps depend on one another in this order, and a false result stops the ones after it.
bool ID3D9CubeTexture::runLoadSteps() { return open() && read() && finish(); }

// Works in two passes: each face is decoded into its own system-memory texture, then the cube is
// created and the faces are copied in. The cube needs the size, format and level count taken from
// face 0, so it cannot be made before that face has been examined.
bool ID3D9CubeTexture::finish() {
    IDirect3DDevice9* dev = d3d();
    IDirect3DTexture9* faces[6] = {};
    HRESULT result = 0;
    uint32_t usage = 0, levels = 1;
    const uint32_t pool = poolKind == POOLKIND_DEFAULT ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    for (uint32_t face = 0; face < 6 && dev && result == 0; ++face) {
        kernel::FileStream* stream = faceStreams[face];
        if (!stream || stream->getState() != kernel::FileStream::kLoaded) continue;
        const char* faceName = GetFaceImageName(face) ? GetFaceImageName(face) : "";
        D3DXIMAGE_INFO info{};
        result = D3DXGetImageInfoFromFileInMemory(stream->GetBuffer(), stream->GetSize(), &info);
        if (result < 0) {
            kernel::logError("ID3D9CubeTexture,Texture(%s) get %s info failed.\r\n", GetName(), faceName);
            break;
        }
        if (face == 0) {
            width = info.Width;
            height = info.Height;
            if (width != height) {
                kernel::logError("ID3D9CubeTexture,Texture(%s) illegal size (file:%s)\n", GetName(), faceName);
                result = 1;
                break;
            }
            // Face 0 sets the format for the whole cube. The other faces are decoded to it as
            // well, which lets UpdateFace copy rows without converting pixels.
            format = info.Format;
            hardwareMipmap = SupportsAutoGenMipmap(device, format, D3DRTYPE_CUBETEXTURE);
            if (flags & TEXFLAG_NOMIPMAP) {
                levels = 1;
            } else if (hardwareMipmap) {
                // The driver derives the smaller levels, so only level 0 is supplied. Setting the
                // no-mipmap flag makes UpdateFace stop after that level.
                usage = D3DUSAGE_AUTOGENMIPMAP;
                levels = 1;
                flags |= TEXFLAG_NOMIPMAP;
            } else {
                // A DDS file keeps the levels it carries, so one with 9 levels gives a cube of 9,
                // while other image types supply just one.
                levels = ddsFile ? info.MipLevels : 1;
            }
            if (levels == 1) flags |= TEXFLAG_NOMIPMAP;
        } else if (info.Width != width || info.Height != height) {
            kernel::logError("ID3D9CubeTexture,Texture(%s) illegal size (file:%s)\n", GetName(), faceName);
            result = 1;
            break;
        }
        // The system-memory pool makes the temporary texture lockable, which UpdateFace needs to
        // read it.
        result = D3DXCreateTextureFromFileInMemoryEx(dev, stream->GetBuffer(), stream->GetSize(), 0, 0, levels, 0,
                                                     format, D3DPOOL_SYSTEMMEM, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                     nullptr, &faces[face]);
        if (result < 0) {
            kernel::logError("ID3D9CubeTexture,Texture(%s) create face texture failed(file:%s)\n", GetName(),
                             faceName);
        }
    }
    // The decoded faces no longer need the file data, so the streams are closed here whether or
    // not a face failed.
    closeFaces();
    if (result == 0 && dev) {
        if (texture) texture->Release();
        texture = nullptr;
        result = D3DXCreateCubeTexture(dev, width, levels, usage, format, pool, &texture);
        if (result < 0) {
            kernel::logError("ID3D9CubeTexture,Texture(%s) create cube texture failed\n", GetName());
        } else {
            // UpdateFace copies a single level while hardwareMipmap is set, so the flag must be
            // cleared before the loop when the cube has several levels of its own.
            if (texture->GetLevelCount() > 1) hardwareMipmap = false;
            for (uint32_t face = 0; face < 6; ++face) {
                // UpdateFace writes to the current face. Face 0 is made current again afterwards,
                // so later uploads start from a known face.
                ActivateFace(face);
                if (faces[face]) UpdateFace(faces[face], 0, 0, int32_t(width), int32_t(width), 0, 0);
            }
            ActivateFace(0);
            texture->SetLOD(GetTextureDetailLevel());
        }
    }
    // Runs on failure as well as success; faces that were skipped or not reached are still null.
    for (IDirect3DTexture9* face : faces) {
        if (face) face->Release();
    }
    if (result < 0) {
        if (texture) texture->Release();
        texture = nullptr;
        return false;
    }
    return dev != nullptr;
}

// Copies a rectangle into the current face, level by level, halving position and size each time.
// Returns 1 when there is nothing to copy, otherwise the result of the last level tried.
int32_t ID3D9CubeTexture::UpdateFace(IDirect3DTexture9* source, int32_t dstX, int32_t dstY, int32_t w, int32_t h,
                                     int32_t srcX, int32_t srcY) {
    if (currentFace >= 6 || !texture) return 1;
    if (!source) {
        kernel::logInfo("ID3D9CubeTexture::UpdateFace,the source texture is NULL\n");
        return 1;
    }
    const uint32_t levels = (hardwareMipmap || (flags & TEXFLAG_NOMIPMAP)) ? 1 : texture->GetLevelCount();
    if (levels == 0) return 1;
    HRESULT result = 1;
    // Stops when either side shrinks to zero. An 8 x 8 area copies levels of 8, 4, 2 and 1 pixels,
    // and a fifth level would give 8 >> 4 = 0.
    for (uint32_t i = 0; i < levels && (w >> i) > 0 && (h >> i) > 0; ++i) {
        const Rect dst{dstX >> i, dstY >> i, (dstX >> i) + (w >> i), (dstY >> i) + (h >> i)};
        const Rect src{srcX >> i, srcY >> i, (srcX >> i) + (w >> i), (srcY >> i) + (h >> i)};
        D3DLOCKED_RECT to{}, from{};
        result = texture->LockRect(currentFace, i, &to, &dst, 0);
        if (result < 0) continue;
        // When the source cannot be locked the copy is skipped, but the cube level locked just
        // before is still unlocked at the end of the pass.
        result = source->LockRect(i, &from, &src, D3DLOCK_READONLY);
        if (result >= 0) {
            // Compressed heights round up to whole blocks: 10 pixel lines give (10 + 3) / 4 = 3
            // block rows, and 2 lines still give one. For other formats a row is width times bytes
            // per pixel, so 8 pixels of 4 bytes make 32.
            const uint32_t rows = isDXT(format) ? uint32_t(((h >> i) + 3) / 4) : uint32_t(h >> i);
            const uint32_t row = isDXT(format) ? D3D9RowBytes(format, uint32_t(w >> i))
                                               : uint32_t(w >> i) * uint32_t(std::max(D3DFormatBytes(format), 0));
            for (uint32_t r = 0; r < rows; ++r) {
                // The two surfaces can have different pitches, so each side advances by its own
                // and only the row's pixel bytes are copied.
                std::memcpy(static_cast<uint8_t*>(to.pBits) + size_t(r) * size_t(to.Pitch),
                            static_cast<const uint8_t*>(from.pBits) + size_t(r) * size_t(from.Pitch), row);
            }
            source->UnlockRect(i);
        }
        texture->UnlockRect(currentFace, i);
    }
    return result;
}

// Overwrites the texture pointer without releasing it, so a caller holding a texture has to
// release it first, as LoadTexImage does. Returns 0 on success, 1 without a device, or the
// negative Direct3D result.
int32_t ID3D9CubeTexture::create(uint32_t pool) {
    IDirect3DDevice9* dev = d3d();
    if (!dev) return 1;
    hardwareMipmap = SupportsAutoGenMipmap(device, format, D3DRTYPE_CUBETEXTURE);
    const bool one = hardwareMipmap || (flags & TEXFLAG_NOMIPMAP);
    const uint32_t usage = hardwareMipmap && !(flags & TEXFLAG_NOMIPMAP) ? D3DUSAGE_AUTOGENMIPMAP : 0;
    // A level count of 0 asks D3DX for the full chain, so a width of 256 gives 9 levels, from 256
    // down to 1.
    const HRESULT hr = D3DXCreateCubeTexture(dev, width, one ? 1 : 0, usage, format, pool, &texture);
    if (hr < 0) {
        kernel::logError("ID3D9CubeTexture,Texture(%s) create cube texture failed\n", GetName());
        return hr;
    }
    if (texture->GetLevelCount() > 1) hardwareMipmap = false;
    return 0;
}

int32_t ID3D9CubeTexture::OnCreate() {
    if (poolKind != POOLKIND_MANAGED) return 0;
    if (fromFile) return runLoadSteps() ? 0 : 1;
    return create(D3DPOOL_MANAGED);
}

// Default-pool textures do not survive a device reset, so they are built here and not in OnCreate;
// a file cube reads its faces again.
int32_t ID3D9CubeTexture::OnReset() {
    if (poolKind != POOLKIND_DEFAULT) return 0;
    if (fromFile) return runLoadSteps() ? 0 : 1;
    return create(D3DPOOL_DEFAULT);
}

int32_t ID3D9CubeTexture::OnAlloc() { return 1; }

void ID3D9CubeTexture::OnLost() {
    // Direct3D 9 refuses to reset a device while default-pool resources exist. Managed textures
    // are restored by the runtime and stay.
    if (poolKind == POOLKIND_DEFAULT && texture) {
        texture->Release();
        texture = nullptr;
    }
}

void ID3D9CubeTexture::OnDestroy() {
    if (texture) texture->Release();
    // Cleared so that the destructor does not release the same reference again.
    texture = nullptr;
}

void ID3D9CubeTexture::OnFree() {
    if (poolKind == POOLKIND_SYSTEMMEM && texture) {
        texture->Release();
        texture = nullptr;
    }
}

// Fills level 0 of the current face from packed square pixels in engine format 0, 1, 8 or 23;
// other formats are logged and refused.
bool ID3D9CubeTexture::LoadTexImage(const void* pixels, int32_t w, int32_t h, int32_t, int32_t engineFormat) {
    switch (engineFormat) {
        case 0:
        case 1:
        case 8:
        case 23: break;
        default:
            kernel::logInfo("[ID3D9CubeTexture::LoadTexImage] Invalid source format: %d.\n", engineFormat);
            return false;
    }
    if (!pixels || w <= 0 || h <= 0 || w != h || currentFace >= 6) return false;
    // A cube allocated without a size takes the size of its first face.
    if (!fromFile && (!texture || width != uint32_t(w))) {
        // Changing the size builds a new cube, so faces uploaded at the old size are lost and must
        // be sent again. A cube loaded from files is not resized here.
        if (texture) texture->Release();
        texture = nullptr;
        width = height = uint32_t(w);
        create(poolKind == POOLKIND_DEFAULT ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED);
    }
    if (!texture) return false;
    const Rect rect{0, 0, w, h};
    D3DLOCKED_RECT locked{};
    if (texture->LockRect(currentFace, 0, &locked, &rect, 0) < 0) return false;
    // Each pixel in the texture's own byte order.
    const int32_t target = GetVexelFormat(format);
    // A texture format with no engine counterpart gives a negative target, and the short circuit
    // then skips the conversion.
    const bool written =
        target >= 0 && ConvertEngineRows(engineFormat, pixels, target, locked.pBits, locked.Pitch, w, h);
    // Runs after the conversion because it exchanges nibbles in the rows just written; it leaves
    // other formats unchanged.
    if (written) SwapSurfaceNibbles(format, locked.pBits, locked.Pitch, w, h);
    texture->UnlockRect(currentFace, 0);
    return written;
}

// From here to UpdateTexImageColor the interface methods only log a message, and those with a
// result return false, leaving the texture untouched.
bool ID3D9CubeTexture::LoadTexImageFromDDS(const void*, uint32_t) {
    kernel::logError("ID3D9CubeTexture::LoadTexImageFromDDS, this method is invalidate in D3D9 Mode\n");
    return false;
}
bool ID3D9CubeTexture::UpdateTexImage(ITexture*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    kernel::logError("ID3D9CubeTexture::GetTexImage, this method is not implemented\n");
    return false;
}
bool ID3D9CubeTexture::UpdateTexImage(const void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    kernel::logError("ID3D9CubeTexture::LoadTexImage, this method is not implemented\n");
    return false;
}
bool ID3D9CubeTexture::CopyTexImage(int32_t, int32_t, int32_t, int32_t, int32_t) {
    kernel::logError("ID3D9CubeTexture::CopyTexImage, this method is not implemented\n");
    return false;
}
bool ID3D9CubeTexture::CopySubTexImage(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    kernel::logError("ID3D9CubeTexture::CopySubTexImage, this method is not implemented\n");
    return false;
}
bool ID3D9CubeTexture::GetTexImage(int32_t&, int32_t&, int32_t&, const void*&) {
    kernel::logError("ID3D9CubeTexture::GetTexImage, this method is not implemented\n");
    return false;
}
bool ID3D9CubeTexture::GetTexImage(int32_t, void*, int32_t) {
    kernel::logError("ID3D9CubeTexture::GetTexImage, this method is not implemented\n");
    return false;
}
void ID3D9CubeTexture::SetFilter(int32_t, int32_t) {
    kernel::logError("ID3D9CubeTexture::SetFilter, this method will never called\n");
}
void ID3D9CubeTexture::SetWrapping(int32_t, int32_t) {
    kernel::logError("ID3D9CubeTexture::SetWrapping, this method will never called\n");
}
bool ID3D9CubeTexture::UpdateTexImageColor(ITexture*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                           const float*, bool) {
    kernel::logError("ID3D9CubeTexture::UpdateTexImageColor, this method is not implemented\n");
    return false;
}

bool ID3D9CubeTexture::Bind() {
    IDirect3DDevice9* dev = d3d();
    // A null texture is passed on as it is, which unbinds whatever the active layer held.
    if (dev && manager) dev->SetTexture(uint32_t(manager->GetActiveTextureLayer()), texture);
    return true;
}

void ID3D9CubeTexture::SetLOD(uint32_t level) {
    // Direct3D 9 honours a detail level only on managed textures, and cubes filled by upload keep
    // all their levels.
    if (texture && poolKind == POOLKIND_MANAGED && fromFile) texture->SetLOD(level);
}

}  // namespace vexel::glrender
