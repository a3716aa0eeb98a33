/*
 * Builds Direct3D 9 textures from files or from a given size and format, then updates, copies,
 * binds and reads them back. File textures pass through the resource loader's open, read and
 * finish steps, with loadToDevice doing the real work. Allocated ones call OnCreate, OnReset and
 * OnAlloc in a row. The pool kind decides which event owns a texture: managed ones are made in
 * OnCreate, default-pool ones in OnReset after OnLost dropped them, system-memory ones in OnAlloc
 * after OnFree. Format, width and height hold what the device actually made, and the later bounds
 * checks and row copies depend on that.
 */
#include "glrender/d3d9/ID3D9Texture.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "glrender/d3d9/D3D9Formats.h"
#include "glrender/d3d9/ID3D9Device.h"
#include "glrender/d3d9/ID3D9TextureManager.h"
#include "glrender/d3d9/TexturePixels.h"
#include "kernel/runtime/Log.h"
#include "vfs/FileStream.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"

namespace vexel::glrender {

using namespace platform;

namespace {

// Takes the pointer by reference so the owner's copy becomes null as well. A second release of the
// same member is then harmless, which the overlapping device events and the destructor rely on.
template <class T>
void releaseRef(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// These formats store 4x4 pixel blocks, so their rows must be counted in blocks and their pixels
// cannot be written one at a time.
bool isDXT(D3DFORMAT format) { return format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5 || format == D3DFMT_DXT2 || format == D3DFMT_DXT4; }

std::string upperExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return "";
    std::string ext = name.substr(dot);
    // The cast to an unsigned byte matters: toupper is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    for (char& c : ext) c = char(std::toupper(uint8_t(c)));
    return ext;
}

// Bytes of `width` pixels (or of the block row covering them).
uint32_t rowBytes(D3DFORMAT format, int32_t width) {
    if (isDXT(format)) return D3D9RowBytes(format, uint32_t(width));
    return uint32_t(width) * uint32_t(D3DFormatBytes(format));
}

// Block rows round up, so a height of 10 gives (10 + 3) / 4 = 3 rows and a height of 1 still gives
// one.
uint32_t rowCount(D3DFORMAT format, int32_t height) { return isDXT(format) ? uint32_t((height + 3) / 4) : uint32_t(height); }

}  // namespace

bool HasDDSExtension(const char* fileName) { return fileName && upperExtension(fileName) == ".DDS"; }

ID3D9Texture::ID3D9Texture() = default;

ID3D9Texture::~ID3D9Texture() { releaseAll(); }

// Null until one of the Init methods has stored the device, so callers test the result before use.
IDirect3DDevice9* ID3D9Texture::d3d() const { return device ? device->GetD3DDevice() : nullptr; }

// The render surface holds its own reference on the texture it came from. Releasing the texture
// alone would keep the default-pool memory alive and make a device reset fail.
void ID3D9Texture::releaseAll() {
    releaseRef(renderSurface);
    releaseRef(depthSurface);
    releaseRef(texture);
}

// ---------------------------------------------------------------- creation

bool ID3D9Texture::InitAllocated(ID3D9Device* owner, ID3D9TextureManager* textures, uint32_t textureFlags,
                                 const char* textureName, int32_t w, int32_t h, D3DFORMAT d3dFormat, int32_t kind) {
    device = owner;
    manager = textures;
    format = d3dFormat;
    poolKind = kind;
    SetName(textureName);
    // Negative sizes become 0 before the unsigned conversion; -1 would otherwise turn into
    // 4294967295.
    width = uint32_t(std::max(w, 0));
    height = uint32_t(std::max(h, 0));
    flags = textureFlags;
    // Flags overrule the pool kind passed in, and the first match wins: a render target with the
    // system-memory flag still lands in the default pool, the one pool Direct3D 9 allows for
    // render targets.
    if (flags & TEXFLAG_RENDERTARGET) {
        poolKind = POOLKIND_DEFAULT;
    } else if (flags & TEXFLAG_SYSTEMMEMORY) {
        poolKind = POOLKIND_SYSTEMMEM;
    } else if (flags & TEXFLAG_DEFAULTPOOL) {
        poolKind = POOLKIND_DEFAULT;
    }
    // Must be cleared before the events below, because OnCreate and OnAlloc would otherwise run
    // the file loading steps.
    fromFile = false;
    // Each event acts on its own pool kind and returns early for the others, so one of the three
    // creates the texture. Their results are not passed on: a failed creation shows as a null
    // texture, which Bind and the update methods test for.
    OnCreate();
    OnReset();
    OnAlloc();
    setState(3);
    return true;
}

bool ID3D9Texture::InitFromFile(ID3D9Device* owner, ID3D9TextureManager* textures, uint32_t textureFlags,
                                const char* textureName, const char* fileName, int32_t, D3DFORMAT d3dFormat,
                                int32_t kind) {
    device = owner;
    manager = textures;
    format = d3dFormat;
    poolKind = kind;
    SetName(textureName);
    flags = textureFlags;
    char normalized[260] = {};
    // The buffer starts zeroed, so a null file name is stored as an empty one.
    if (fileName) kernel::l3Kernel_NormalizePath(fileName, normalized, sizeof normalized);
    SetFaceImageName(0, normalized);
    setPath(normalized);
    fromFile = true;
    if (flags & TEXFLAG_SYSTEMMEMORY) {
        poolKind = POOLKIND_SYSTEMMEM;
    } else if (flags & TEXFLAG_DEFAULTPOOL) {
        poolKind = POOLKIND_DEFAULT;
    }
    // The loading steps read the image name, flags, format and pool kind from this object, so all
    // of them have to be set before this call.
    kernel::ResLoader::instance().reload(this);
    return true;
}

bool ID3D9Texture::open() {
    // The name comes from face slot 0 on each opening. The DDS flag is worked out again here
    // because loadToDevice later uses it to choose the format and the mip chain.
    const char* first = GetFaceImageName(0);
    ddsFile = HasDDSExtension(first);
    setPath(first ? first : "");
    return openStream() && getStream() != nullptr;
}

// Runs the three steps at once on the calling thread. OnCreate and OnAlloc use it to rebuild a
// file texture from its file; a step that fails stops the ones after it.
bool ID3D9Texture::runLoadSteps() { return open() && read() && finish(); }

bool ID3D9Texture::loadToDevice() {
    if (!isStreamReady()) return false;
    kernel::FileStream* stream = getStream();
    if (!stream || stream->GetSize() == 0 || !stream->GetBuffer()) return false;
    IDirect3DDevice9* dev = d3d();
    if (!dev) return false;
    // Drops the texture of an earlier load, since the creation calls below overwrite the pointer.
    // If loading fails after this point, the texture stays null.
    releaseRef(texture);
    pool = poolKind == POOLKIND_DEFAULT ? D3DPOOL_DEFAULT : poolKind == POOLKIND_SYSTEMMEM ? D3DPOOL_SYSTEMMEM
                                                                                          : D3DPOOL_MANAGED;
    const void* data = stream->GetBuffer();
    const uint32_t size = stream->GetSize();
    D3DFORMAT wanted = format;
    D3DXIMAGE_INFO info{};
    // Two routes follow: images whose header D3DX understands are created by D3DX itself, and the
    // rest go through the engine's registered decoder and are copied in row by row.
    if (D3DXGetImageInfoFromFileInMemory(data, size, &info) >= 0) {
        // A format given by the caller wins. With none, the compressed flag turns an ordinary
        // image into DXT3, while a DDS file keeps its stored format: a DXT1 file stays DXT1 even
        // with that flag set.
        if (wanted == D3DFMT_UNKNOWN) wanted = (flags & TEXFLAG_COMPRESSED) && !ddsFile ? D3DFMT_DXT3 : info.Format;
        uint32_t levels = 1, usage = 0;
        // System-memory textures get one level here, because Direct3D 9 does not allow automatic
        // mipmaps in that pool. A DDS file brings its own chain; other images have level 0 filled
        // and the driver generates the rest.
        if (!(flags & TEXFLAG_NOMIPMAP) && pool != D3DPOOL_SYSTEMMEM) {
            if (ddsFile) {
                levels = D3DX_FROM_FILE;
            } else {
                usage = D3DUSAGE_AUTOGENMIPMAP;
            }
        }
        hardwareMipmap = usage == D3DUSAGE_AUTOGENMIPMAP;
        D3DXCreateTextureFromFileInMemoryEx(dev, data, size, 0, 0, levels, usage, wanted, pool, D3DX_DEFAULT,
                                            D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
    } else {
        // The image decoders give no block-compressed pixels: a compressed
        // request for a plain image file keeps the image uncompressed
        // rather than failing the load (and logs nothing: nothing failed).
        if (wanted == D3DFMT_UNKNOWN) wanted = D3DFMT_A8B8G8R8;
        const int32_t engineFormat = GetVexelFormat(wanted);
        TextureImageDecoder decode = GetTextureImageDecoder();
        DecodedImage image;
        const std::string name = GetFaceImageName(0) ? GetFaceImageName(0) : "";
        const size_t dot = name.rfind('.');
        // Unlike upperExtension, this leaves out the dot and keeps the case: "a.Tga" yields "Tga".
        const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
        // The order matters: the decoder pointer is tested before it is called, and the image is
        // checked afterwards. The height test also protects the division by image height further
        // down.
        if (engineFormat < 0 || !decode || !decode(data, size, extension.c_str(), engineFormat, image) ||
            image.pixels.empty() || image.width <= 0 || image.height <= 0) {
            kernel::logError("D3DXCreateTextureFromFileInMemoryEx failed(%s).\r\n", GetName());
            return false;
        }
        const uint32_t usage = (flags & TEXFLAG_NOMIPMAP) ? 0 : D3DUSAGE_AUTOGENMIPMAP;
        hardwareMipmap = usage != 0;
        if (D3DXCreateTexture(dev, uint32_t(image.width), uint32_t(image.height), 1, usage, wanted, pool, &texture) >= 0) {
            D3DLOCKED_RECT locked{};
            if (texture->LockRect(0, &locked, nullptr, 0) >= 0) {
                // The decoded rows carry the image's own pixel size; the
                // texture rows take as many bytes as the format has.
                const uint32_t srcRow = uint32_t(image.pixels.size() / size_t(image.height));
                // The smaller of the two row sizes keeps the copy inside both buffers. A 64x32
                // image of 8192 bytes has 256 bytes per source row; a four-byte format takes all
                // 256, a two-byte format takes 128.
                const uint32_t dstRow = std::min(srcRow, uint32_t(image.width) * uint32_t(D3DFormatBytes(wanted)));
                for (int32_t y = 0; y < image.height; ++y) {
                    std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch),
                                image.pixels.data() + size_t(y) * srcRow, dstRow);
                }
                // Works on the locked memory, so it has to come after the row copy and before the
                // unlock.
                SwapSurfaceNibbles(wanted, locked.pBits, locked.Pitch, image.width, image.height);
                texture->UnlockRect(0);
            }
        }
    }
    // Catches failures of both routes: the creation results above are not reported separately, and
    // a null pointer is what marks them.
    if (!texture) {
        kernel::logError("D3DXCreateTextureFromFileInMemoryEx failed(%s).\r\n", GetName());
        return false;
    }
    // Set before adoptLevelZero, which compares it with the format the device really gave and logs
    // a difference.
    format = wanted;
    if (adoptLevelZero("[ID3D9Texture::loadToDevice]") < 0) return false;
    texture->SetLOD(GetTextureDetailLevel());
    return true;
}

int32_t ID3D9Texture::adoptLevelZero(const char* where) {
    // A texture with automatic mipmaps reports a single level. More than one means a real chain,
    // whose levels the copy methods must fill themselves, so the flag is cleared.
    if (texture->GetLevelCount() > 1) hardwareMipmap = false;
    D3DSURFACE_DESC desc{};
    const HRESULT hr = texture->GetLevelDesc(0, &desc);
    if (hr < 0) {
        releaseRef(texture);
        return hr;
    }
    // D3DX may adjust the requested size to what the device supports. Taking the real size keeps
    // the rectangle checks of later updates correct.
    width = desc.Width;
    height = desc.Height;
    if (where && desc.Format != format) {
        kernel::logInfo("%s Cannot create Texture with Format<%s>, use <%s> instead\n", where,
                        D3DFormatName(format, true).c_str(), D3DFormatName(desc.Format, true).c_str());
    }
    format = desc.Format;
    return 0;
}

// ---------------------------------------------------------------- device events

void ID3D9Texture::OnLost() {
    // Default-pool objects must be gone before the device can be reset. Managed and system-memory
    // textures survive a lost device and are left alone here.
    if (flags & TEXFLAG_RENDERTARGET) {
        releaseAll();
    } else if (poolKind == POOLKIND_DEFAULT) {
        releaseRef(texture);
    }
}

void ID3D9Texture::OnDestroy() { releaseAll(); }

void ID3D9Texture::OnFree() {
    if (poolKind == POOLKIND_SYSTEMMEM) releaseRef(texture);
}

// A negative result is a Direct3D error. 1 means there was no device or nothing to do for this
// pool kind. The texture pointer is overwritten, so OnLost must have released the old one first.
int32_t ID3D9Texture::OnReset() {
    IDirect3DDevice9* dev = d3d();
    if (!dev) return 1;
    if (flags & TEXFLAG_RENDERTARGET) {
        HRESULT hr = D3DXCreateTexture(dev, width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture);
        if (hr < 0) return hr;
        texture->GetSurfaceLevel(0, &renderSurface);
        // The depth surface copies the format of the device's current depth buffer; this value
        // remains when none is set or its description cannot be read.
        D3DFORMAT depthFormat = D3DFMT_D24FS8;
        IDirect3DSurface9* current = nullptr;
        if (dev->GetDepthStencilSurface(&current) >= 0 && current) {
            D3DSURFACE_DESC desc{};
            if (current->GetDesc(&desc) >= 0) depthFormat = desc.Format;
            // GetDepthStencilSurface adds a reference, which must be given back here or the old
            // depth buffer would outlive the next reset.
            current->Release();
        }
        uint32_t multiSample = 0, quality = 0;
        if (device && device->GetCoreDevice().GetSettings()) {
            multiSample = device->GetCoreDevice().GetSettings()->pp.MultiSampleType;
            quality = device->GetCoreDevice().GetSettings()->pp.MultiSampleQuality;
        }
        // Readable depth needs a lockable format: 32-bit float is tried first, then 16-bit, and
        // the flags note which one was asked for. The discard argument is 0 so the depth values
        // stay defined for ReadDepthData, while the ordinary surface below passes 1.
        if (flags & TEXFLAG_READABLEDEPTH) {
            flags |= TEXFLAG_DEPTH32F;
            hr = dev->CreateDepthStencilSurface(width, height, D3DFMT_D32F_LOCKABLE, multiSample, quality, 0,
                                                &depthSurface, nullptr);
            if (hr < 0) {
                kernel::logInfo("ID3D9Texture::OnReset(), Create depth surface format D3DFMT_D32F_LOCKABLE failed.\n");
                flags &= ~uint32_t(TEXFLAG_DEPTH32F);
                flags |= TEXFLAG_DEPTH16;
                hr = dev->CreateDepthStencilSurface(width, height, D3DFMT_D16_LOCKABLE, multiSample, quality, 0,
                                                    &depthSurface, nullptr);
                if (hr < 0) {
                    kernel::logInfo(
                        "ID3D9Texture::OnReset(), Create depth surface format D3DFMT_D16_LOCKABLE failed.\n");
                }
            }
        } else {
            hr = dev->CreateDepthStencilSurface(width, height, depthFormat, multiSample, quality, 1, &depthSurface,
                                                nullptr);
        }
        return hr;
    }
    if (poolKind == POOLKIND_DEFAULT) {
        // Default-pool textures can be locked only when created as dynamic, and UpdateTexImage
        // writes through a lock.
        return D3DXCreateTexture(dev, width, height, 1, D3DUSAGE_DYNAMIC, format, D3DPOOL_DEFAULT, &texture);
    }
    return 1;
}

int32_t ID3D9Texture::OnCreate() {
    if (poolKind != POOLKIND_MANAGED) return 0;
    if (fromFile) return runLoadSteps() ? 0 : 1;
    IDirect3DDevice9* dev = d3d();
    if (!dev) return 1;
    // Replaces the caller's format before the support check, so a device without DXT3 goes through
    // the fallback below.
    if (flags & TEXFLAG_COMPRESSED) format = D3DFMT_DXT3;
    if (!IsFormatSupported(device, format)) {
        const D3DFORMAT fallback = FallbackD3DFormat(format);
        if (fallback == D3DFMT_UNKNOWN) {
            kernel::logInfo("[ID3DTexture::OnCreate] Not support Texture with Format<%s>\n",
                            D3DFormatName(format, true).c_str());
            return 1;
        }
        kernel::logInfo("[ID3D9Texture::OnCreate] Cannot create Texture with Format<%s>, use <%s> instead\n",
                        D3DFormatName(format, true).c_str(), D3DFormatName(fallback, true).c_str());
        format = fallback;
    }
    hardwareMipmap = SupportsAutoGenMipmap(device, format, D3DRTYPE_TEXTURE);
    // Level count 0 asks D3DX for the full chain down to 1x1, for example 9 levels for 256x64. It
    // remains only when mipmaps are wanted and the driver cannot generate them.
    uint32_t levels = 0, usage = 0;
    if (flags & TEXFLAG_NOMIPMAP) {
        hardwareMipmap = false;
        levels = 1;
    } else if (hardwareMipmap) {
        levels = 1;
        usage = D3DUSAGE_AUTOGENMIPMAP;
    }
    HRESULT hr = D3DXCreateTexture(dev, width, height, levels, usage, format, D3DPOOL_MANAGED, &texture);
    if (hr < 0) return hr;
    return adoptLevelZero("[ID3D9Texture::OnCreate]");
}

int32_t ID3D9Texture::OnAlloc() {
    if (poolKind != POOLKIND_SYSTEMMEM) return 0;
    if (fromFile) return runLoadSteps() ? 0 : 1;
    IDirect3DDevice9* dev = d3d();
    if (!dev) return 1;
    if (flags & TEXFLAG_COMPRESSED) format = D3DFMT_DXT3;
    // Automatic mipmaps are not available in system memory, so unless mipmaps are switched off a
    // full chain is created and the copy methods fill each level.
    hardwareMipmap = false;
    HRESULT hr = D3DXCreateTexture(dev, width, height, (flags & TEXFLAG_NOMIPMAP) ? 1 : 0, 0, format,
                                   D3DPOOL_SYSTEMMEM, &texture);
    if (hr < 0) return hr;
    return adoptLevelZero(nullptr);
}

// ---------------------------------------------------------------- texture slots

bool ID3D9Texture::LoadTexImage(const void*, int32_t, int32_t, int32_t, int32_t) {
    // From here to SetWrapping the slots only log; those with a result return false and leave any
    // output arguments untouched. Pixels reach these textures through the loader or
    // UpdateTexImage.
    kernel::logError("ID3DTexture::LoadTexImage, this method is invalidate in D3D9 Mode\n");
    return false;
}

bool ID3D9Texture::LoadTexImageFromDDS(const void*, uint32_t) {
    kernel::logError("ID3DTexture::LoadTexImageFromDDS, this method is invalidate in D3D9 Mode\n");
    return false;
}

bool ID3D9Texture::CopyTexImage(int32_t, int32_t, int32_t, int32_t, int32_t) {
    kernel::logError("ID3DTexture::CopyTexImage, this method is not implemented\n");
    return false;
}

bool ID3D9Texture::CopySubTexImage(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    kernel::logError("ID3DTexture::CopySubTexImage, this method is not implemented\n");
    return false;
}

bool ID3D9Texture::GetTexImage(int32_t&, int32_t&, int32_t&, const void*&) {
    kernel::logError("ID3DTexture::GetTexImage, this method is not implemented\n");
    return false;
}

void ID3D9Texture::SetFilter(int32_t, int32_t) {
    kernel::logError("ID3DTexture::SetFilter, this method will never called\n");
}

void ID3D9Texture::SetWrapping(int32_t, int32_t) {
    kernel::logError("ID3DTexture::SetWrapping, this method will never called\n");
}

bool ID3D9Texture::Bind() {
    IDirect3DDevice9* dev = d3d();
    if (!dev || !manager) return false;
    // A texture that failed to load, or was dropped by OnLost, is replaced by the white one, so
    // the layer does not keep the previously bound texture.
    IDirect3DBaseTexture9* bound = texture ? texture : GetWhiteTexture(dev);
    return dev->SetTexture(uint32_t(manager->GetActiveTextureLayer()), bound) == D3D_OK;
}

uint32_t ID3D9Texture::SetLODLevel(int32_t level) {
    // A result of 0 is ambiguous: it means either a refused call or a previous level of 0.
    if (level < 0 || poolKind != POOLKIND_MANAGED || !fromFile || !texture) return 0;
    return texture->SetLOD(uint32_t(level));
}

bool ID3D9Texture::SaveToFile(const char* path) {
    if (!path) return false;
    if (!texture) {
        kernel::logError("[ID3D9Texture::SaveToFile] no texture to save(%s).\r\n", GetName());
        return false;
    }
    // The output is DDS whatever extension the path has.
    const HRESULT hr = D3DXSaveTextureToFileA(path, D3DXIFF_DDS, texture, nullptr);
    if (hr < 0) {
        kernel::logError("[ID3D9Texture::SaveToFile] writing %s failed, result = 0x%08X.\r\n", path, uint32_t(hr));
        return false;
    }
    return true;
}

bool ID3D9Texture::SetCursorImage(uint32_t hotX, uint32_t hotY) {
    IDirect3DDevice9* dev = d3d();
    if (!texture || !dev) return false;
    IDirect3DSurface9* surface = nullptr;
    if (texture->GetSurfaceLevel(0, &surface) >= 0 && surface) {
        dev->SetCursorProperties(hotX, hotY, surface);
        surface->Release();
    }
    return false;
}

// Writes one rectangle of level 0; the two unnamed arguments are ignored. The bounds are summed in
// 64 bits because x = 2147483647 with w = 1 would overflow a 32-bit sum and could slip past the
// check.
bool ID3D9Texture::UpdateTexImage(const void* pixels, int32_t x, int32_t y, int32_t, int32_t w, int32_t h, int32_t,
                                  int32_t engineFormat) {
    if (!texture) {
        kernel::logInfo("ID3D9Texture::UpdateTexImage, This texture is fail-creating.\n");
        return false;
    }
    if (!pixels) {
        kernel::logInfo("ID3D9Texture::UpdateTexImage, contents is NULL\n");
        return false;
    }
    // The rectangle must lie inside level 0.
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || int64_t(x) + w > int64_t(width) || int64_t(y) + h > int64_t(height)) {
        kernel::logError("ID3D9Texture::UpdateTexImage, rectangle (%d,%d,%d,%d) outside the texture(%s).\r\n", x, y,
                         x + w, y + h, GetName());
        return false;
    }
    const Rect rect{x, y, x + w, y + h};
    D3DLOCKED_RECT locked{};
    const D3DFORMAT source = GetD3DFormat(engineFormat);
    // Rows are copied as they are only when the caller's pixels have the
    // texture's own layout: the 24-bit engine format makes a 32-bit
    // texture, and its three-byte pixels must be converted instead.
    if (format != D3DFMT_UNKNOWN && source == format && GetVexelFormat(format) == engineFormat) {
        // Only level 0 is written below. With automatic mipmaps the driver refreshes the rest, but
        // a real chain keeps its old smaller levels, hence the message.
        if (!hardwareMipmap && texture->GetLevelCount() > 1) {
            kernel::logInfo("ID3D9Texture::UpdateTexImage, Waring: this texture cannot be updated completely\n");
        }
        if (texture->LockRect(0, &locked, &rect, 0) < 0) {
            kernel::logError("Lock (%d,%d,%d,%d) failed.\r\n", rect.left, rect.top, rect.right, rect.bottom);
            return true;
        }
        // The caller's rows must be tightly packed, since row r is read at r * row, while the
        // texture side steps by the pitch, which may be larger. For DXT formats a row is a row of
        // blocks, so h = 10 copies 3 of them.
        const uint32_t row = rowBytes(format, w);
        for (uint32_t r = 0; r < rowCount(format, h); ++r) {
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(r) * size_t(locked.Pitch),
                        static_cast<const uint8_t*>(pixels) + size_t(r) * row, row);
        }
        SwapSurfaceNibbles(format, locked.pBits, locked.Pitch, w, h);
        texture->UnlockRect(0);
        return true;
    }
    if (texture->LockRect(0, &locked, &rect, 0) < 0) {
        kernel::logError("Lock (%d,%d,%d,%d) failed.\r\n", rect.left, rect.top, rect.right, rect.bottom);
        return false;
    }
    bool written = false;
    auto* dst = static_cast<uint8_t*>(locked.pBits);
    // Compressed formats get -1 so that they skip the per-pixel conversion and reach the encoder
    // branch.
    const int32_t target = isDXT(format) ? -1 : GetVexelFormat(format);
    if (target >= 0) {
        // Pixels of another layout are converted channel by channel.
        written = ConvertEngineRows(engineFormat, pixels, target, dst, locked.Pitch, w, h);
        if (written) SwapSurfaceNibbles(format, dst, locked.Pitch, w, h);
    } else if (isDXT(format)) {
        // Compressed levels are encoded from blue-green-red-alpha rows.
        std::vector<uint8_t> work(size_t(w) * size_t(h) * 4);
        // The work buffer holds four bytes per pixel without padding, 8192 for 64x32. Pixels
        // already in this layout are copied whole; others are converted with a pitch of w * 4 to
        // match.
        const bool ready = source == D3DFMT_A8R8G8B8
                               ? (std::memcpy(work.data(), pixels, work.size()), true)
                               : ConvertEngineRows(engineFormat, pixels, GetVexelFormat(D3DFMT_A8R8G8B8), work.data(),
                                                   w * 4, w, h);
        written = ready && EncodeFromWork(format, dst, locked.Pitch, work.data(), w, h);
    }
    // Unlocking comes before the result is examined, so a failed conversion does not leave the
    // level locked.
    texture->UnlockRect(0);
    if (!written) {
        kernel::logError("ID3D9Texture::UpdateTexImage, cannot write format %d into %s(%s).\r\n", engineFormat,
                         D3DFormatName(format, true).c_str(), GetName());
        return false;
    }
    return true;
}

void ID3D9Texture::copyLevels(ID3D9Texture* source, int32_t sourceLevel, int32_t x, int32_t y, int32_t w, int32_t h,
                              int32_t sx, int32_t sy) {
    // Expects both textures to exist and share one format, which copySource and the caller have
    // checked. With automatic mipmaps only level 0 is copied and the driver derives the others.
    const uint32_t levels = hardwareMipmap ? 1 : texture->GetLevelCount();
    // Stops once either side shrinks to zero: a 64x16 region fills levels 0 to 4, the last being
    // 4x1, and ends at level 5 because 16 >> 5 is 0.
    for (uint32_t i = 0; i < levels && (w >> i) > 0 && (h >> i) > 0; ++i) {
        const Rect dstRect{x >> i, y >> i, (x >> i) + (w >> i), (y >> i) + (h >> i)};
        const Rect srcRect{sx >> i, sy >> i, (sx >> i) + (w >> i), (sy >> i) + (h >> i)};
        const uint32_t from = uint32_t(sourceLevel) + i;
        if (from >= source->texture->GetLevelCount()) {
            // A source loaded without a mip chain: its level 0 reduced
            // stands in for the level asked for.
            CopyLevelRectColored(texture, i, dstRect, source->texture, from, srcRect, 1.0f, 1.0f, 1.0f, 1.0f,
                                 false);
            continue;
        }
        D3DLOCKED_RECT dst{}, src{};
        if (texture->LockRect(i, &dst, &dstRect, 0) < 0) continue;
        if (source->texture->LockRect(from, &src, &srcRect, D3DLOCK_READONLY) < 0) {
            // The destination is already locked at this point and must be released before moving
            // on to the next level.
            texture->UnlockRect(i);
            continue;
        }
        const uint32_t row = rowBytes(format, w >> i);
        for (uint32_t r = 0; r < rowCount(format, h >> i); ++r) {
            std::memcpy(static_cast<uint8_t*>(dst.pBits) + size_t(r) * size_t(dst.Pitch),
                        static_cast<const uint8_t*>(src.pBits) + size_t(r) * size_t(src.Pitch), row);
        }
        source->texture->UnlockRect(from);
        texture->UnlockRect(i);
    }
}

namespace {
// The messages of one copy operation's argument checks.
struct CopyMessages {
    const char* failCreating;
    const char* not2D;
    const char* invalid;
    const char* notD3D9;
};
const CopyMessages kUpdateMessages = {
    "ID3D9Texture::UpdateTexImage, This texture is fail-creating.\n",
    "ID3D9Texture::UpdateTexImage,the source texture must be a 2D texture\n",
    "ID3D9Texture::UpdateTexImage,Invalid arguments\n",
    "ID3D9Texture::UpdateTexImage,the source texture must be a D3D9 Texture(%s)\n"};
const CopyMessages kColorMessages = {
    "ID3D9Texture::UpdateTexImageColor, This texture is fail-creating.\n",
    "ID3D9Texture::UpdateTexImageColor, the source texture must be a 2D texture\n",
    "ID3D9Texture::UpdateTexImageColor, Invalid arguments\n",
    "ID3D9Texture::UpdateTexImageColor, the source texture must be a D3D9 Texture(%s)\n"};
}  // namespace

ID3D9Texture* ID3D9Texture::copySource(ITexture* source, int32_t x, int32_t y, int32_t& w, int32_t& h, int32_t sx,
                                       int32_t sy, const void* messageSet) {
    // The message set arrives as a void pointer because its type is local to this source and the
    // header cannot name it. Callers must pass a CopyMessages.
    const auto& messages = *static_cast<const CopyMessages*>(messageSet);
    if (!texture) {
        kernel::logInfo("%s", messages.failCreating);
        return nullptr;
    }
    if (!source || !(source->GetFlags() & TEXFLAG_TEX2D)) {
        kernel::logInfo("%s", messages.not2D);
        return nullptr;
    }
    // Zero means the source's full size, not what is left after the offset. With a 64-wide source,
    // sx = 16 and w = 0, w becomes 64 and the check below refuses it, since 16 + 64 exceeds 64.
    // The caller sees the new size through the references.
    if (w == 0) w = int32_t(source->GetWidth());
    if (h == 0) h = int32_t(source->GetHeight());
    if (x < 0 || y < 0 || sx < 0 || sy < 0 || w < 0 || h < 0 || int64_t(sx) + w > source->GetWidth() ||
        int64_t(sy) + h > source->GetHeight() || int64_t(x) + w > width || int64_t(y) + h > height) {
        kernel::logInfo("%s", messages.invalid);
        return nullptr;
    }
    auto* other = dynamic_cast<ID3D9Texture*>(source);
    if (!other) {
        const char* face = source->GetFaceImageName(0);
        // This message is used as the format string itself and so needs exactly one %s; the others
        // are printed as plain text.
        kernel::logInfo(messages.notD3D9, face ? face : "");
        return nullptr;
    }
    // A source whose own texture is missing is refused without a log line.
    return other->texture ? other : nullptr;
}

bool ID3D9Texture::UpdateTexImage(ITexture* source, int32_t sourceLevel, int32_t x, int32_t y, int32_t w, int32_t h,
                                  int32_t sx, int32_t sy) {
    ID3D9Texture* other = copySource(source, x, y, w, h, sx, sy, &kUpdateMessages);
    if (!other) return false;
    // Equal formats allow a raw row copy, including compressed blocks. Anything else goes through
    // the colour path with all four factors at 1.0; the sizes are already filled in, so its second
    // argument check sees the same rectangle.
    if (other->format == format) {
        copyLevels(other, std::max(sourceLevel, 0), x, y, w, h, sx, sy);
        return true;
    }
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    return UpdateTexImageColor(source, sourceLevel, x, y, w, h, sx, sy, white, false);
}

bool ID3D9Texture::UpdateTexImageColor(ITexture* source, int32_t sourceLevel, int32_t x, int32_t y, int32_t w,
                                       int32_t h, int32_t sx, int32_t sy, const float color[4], bool alphaWeighted) {
    ID3D9Texture* other = copySource(source, x, y, w, h, sx, sy, &kColorMessages);
    if (!other) return false;
    if (!color) return false;
    const uint32_t levels = hardwareMipmap ? 1 : texture->GetLevelCount();
    for (uint32_t i = 0; i < levels && (w >> i) > 0 && (h >> i) > 0; ++i) {
        const Rect dstRect{x >> i, y >> i, (x >> i) + (w >> i), (y >> i) + (h >> i)};
        // The source position counts pixels of the requested source level and is halved along with
        // the destination. With sourceLevel 1, destination level 0 reads source level 1 and
        // destination level 1 reads source level 2.
        const Rect srcRect{sx >> i, sy >> i, (sx >> i) + (w >> i), (sy >> i) + (h >> i)};
        // From the source level asked for, like the plain copy: a detail
        // level above 0 copies the reduced image, never a corner of level 0.
        CopyLevelRectColored(texture, i, dstRect, other->texture, uint32_t(std::max(sourceLevel, 0)) + i, srcRect,
                             color[0], color[1], color[2], color[3], alphaWeighted);
    }
    return true;
}

bool ID3D9Texture::GetTexImage(int32_t engineFormat, void* buffer, int32_t level) {
    if (!texture || !buffer || level < 0) return false;
    D3DSURFACE_DESC desc{};
    if (texture->GetLevelDesc(uint32_t(level), &desc) < 0) return false;
    D3DLOCKED_RECT locked{};
    // Managed and system-memory textures can be locked for reading directly. Default-pool ones are
    // read through a system-memory copy of the render surface, so a default-pool texture that is
    // no render target returns false.
    if (poolKind != POOLKIND_DEFAULT) {
        if (texture->LockRect(uint32_t(level), &locked, nullptr, D3DLOCK_READONLY) < 0) return false;
        ReadTexData(desc, locked, buffer, engineFormat);
        texture->UnlockRect(uint32_t(level));
        return true;
    }
    IDirect3DDevice9* dev = d3d();
    if (!renderSurface || !dev) return false;
    IDirect3DTexture9* copy = nullptr;
    // GetRenderTargetData accepts only a system-memory destination with the size and format of the
    // render target, so this temporary copy is made from the level's size and the format the
    // caller names.
    if (D3DXCreateTexture(dev, desc.Width, desc.Height, 1, D3DUSAGE_DYNAMIC, GetD3DFormat(engineFormat),
                          D3DPOOL_SYSTEMMEM, &copy) < 0) {
        return false;
    }
    IDirect3DSurface9* surface = nullptr;
    copy->GetSurfaceLevel(0, &surface);
    if (surface && dev->GetRenderTargetData(renderSurface, surface) >= 0 &&
        surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) >= 0) {
        D3DSURFACE_DESC copyDesc{};
        // The description is read back from the copy because D3DX may have changed the format it
        // was asked for.
        surface->GetDesc(&copyDesc);
        ReadTexData(copyDesc, locked, buffer, engineFormat);
        surface->UnlockRect();
    }
    if (surface) surface->Release();
    copy->Release();
    return true;
}

bool ID3D9Texture::ReadDepthData(void* buffer, int32_t& kind, int32_t& pitch, int32_t& rows) {
    if (!buffer || !depthSurface || !(flags & TEXFLAG_RENDERTARGET) || !(flags & TEXFLAG_READABLEDEPTH)) return false;
    D3DSURFACE_DESC desc{};
    if (depthSurface->GetDesc(&desc) < 0) return false;
    // The format is taken from the surface itself rather than the flags, because the creation in
    // OnReset may have fallen back to 16 bits.
    if (desc.Format == D3DFMT_D32F_LOCKABLE) {
        kind = 0x2400;
    } else if (desc.Format == D3DFMT_D16_LOCKABLE) {
        kind = 0xC00;
    } else {
        return false;
    }
    D3DLOCKED_RECT locked{};
    if (depthSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY) < 0) return false;
    // Copies whole rows including padding, so the buffer must hold pitch times height: a pitch of
    // 4096 with 768 rows needs 3145728 bytes. Callers must step by the returned pitch, which is in
    // bytes, not pixels.
    std::memcpy(buffer, locked.pBits, size_t(locked.Pitch) * desc.Height);
    depthSurface->UnlockRect();
    // Pitch and row count are written only on success, whereas kind is already set if the lock
    // fails.
    pitch = locked.Pitch;
    rows = int32_t(desc.Height);
    return true;
}

}  // namespace vexel::glrender
