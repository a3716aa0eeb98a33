/*
 * Creates, fills, binds and frees OpenGL textures. A texture loaded from files goes through open,
 * read and finish in that order, with one FaceLoad record per face carrying the data between them;
 * images already in memory enter through the manager's AllocateTexture, which picks a creation
 * path from the flags. Both routes end in LoadTexImage or LoadTexImageFromDDS, and both need a
 * texture id first. The manager and the textures share process-wide tables of what each layer has
 * bound and an epoch that dates the recorded sampling parameters. Code that binds a texture object
 * without the manager must call noteTextureBoundDirectly, or parameter calls could be skipped
 * wrongly.
 */
#include "glrender/gl/IGLTexture.h"

#include <cctype>
#include <cinttypes>
#include <memory>
#include <cstring>

#include "glrender/d3d9/TexturePixels.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/gl/DDSLayout.h"
#include "glrender/gl/GLCore.h"
#include "glrender/material/TextureScript.h"
#include "glrender/texture/TextureRecord.h"
#include "glrender/window/GLExtensions.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/runtime/Log.h"
#include "vfs/KernelFiles.h"
#include "vfs/RWops.h"

namespace vexel::glrender {

namespace {

// The six cube-map face targets are consecutive, which lets GetFaceTarget add the face number:
// face 5 is 0x8515 + 5 = 0x851A.
constexpr GLenum kTexture3D = 0x806F, kCubeMap = 0x8513, kCubeMapPositiveX = 0x8515;
constexpr GLenum kGenerateMipmap = 0x8191, kBaseLevel = 0x813C, kMaxLevel = 0x813D;
constexpr GLenum kDXT1RGB = 0x83F0, kDXT5 = 0x83F3;
constexpr GLenum kCompressedAlpha = 0x84E9, kCompressedLuminance = 0x84EA, kCompressedLuminanceAlpha = 0x84EB;
constexpr GLenum kClampToEdge = 0x812F, kClampToBorder = 0x812D, kMirroredRepeat = 0x8370;
constexpr GLenum kMaxAnisotropy = 0x84FE;
constexpr GLenum kTexture0 = 0x84C0;

bool has(GLExt extension) { return glHasExtension(extension); }
// Keeps the low 32 bits for the %08X log messages. On a 64-bit build two pointers can give the
// same value, so it does not identify an object.
uint32_t pointerBits(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

// The image formats a texture takes pixels in.
bool formatOf(int32_t format, GLenum& glFormat, GLint& internal, bool compressed) {
    // Unless compression is asked for, the internal format of codes 0, 1 and 8 is a plain
    // component count, 4 or 3, which OpenGL accepts as a legacy format. An unknown code returns
    // false and leaves both outputs as they were.
    switch (format) {
        case 0:
        case 1:
            glFormat = GL_RGBA;
            internal = compressed ? GLint(kDXT5) : 4;
            return true;
        case 8:
            glFormat = GL_RGB;
            internal = compressed ? GLint(kDXT1RGB) : 3;
            return true;
        case 23:
            glFormat = GL_ALPHA;
            internal = compressed ? GLint(kCompressedAlpha) : GL_ALPHA;
            return true;
        case 24:
            glFormat = GL_LUMINANCE;
            internal = compressed ? GLint(kCompressedLuminance) : GL_LUMINANCE;
            return true;
        case 25:
            glFormat = GL_LUMINANCE_ALPHA;
            internal = compressed ? GLint(kCompressedLuminanceAlpha) : GL_LUMINANCE_ALPHA;
            return true;
        default: return false;
    }
}

// Must cover the same codes as formatOf. Zero means an unknown format, and callers test for it
// before they size a buffer.
int32_t bytesPerPixel(int32_t format) {
    switch (format) {
        case 0:
        case 1: return 4;
        case 8: return 3;
        case 23:
        case 24: return 1;
        case 25: return 2;
        default: return 0;
    }
}

// The source's kept image as level `level` of its mip chain would hold it:
// the kept pixels are level 0 only, so a higher level is a reduced copy in
// `scratch`. False when the source keeps nothing.
bool keptLevel(ITexture* source, int32_t level, int32_t& format, int32_t& width, int32_t& height,
               const void*& pixels, std::vector<uint8_t>& scratch) {
    if (!source || !source->GetTexImage(format, width, height, pixels) || !pixels) return false;
    const int32_t bytes = bytesPerPixel(format);
    // Level 0 needs no reduction, so `pixels` keeps pointing into the source's own buffer and
    // nothing is copied.
    if (level <= 0 || bytes == 0 || width <= 0 || height <= 0) return true;
    const auto* first = static_cast<const uint8_t*>(pixels);
    // The reduction works on a copy, so the source's kept image stays intact. `pixels` then points
    // into `scratch`, which the caller has to keep alive while using it.
    scratch.assign(first, first + size_t(width) * size_t(height) * size_t(bytes));
    ReduceImage(scratch, width, height, bytes, level);
    pixels = scratch.data();
    return true;
}

// The unpacking state of the context, saved around uploads that change it.
struct PixelStoreState {
    // The defaults equal OpenGL's initial values, so restore without an earlier save would put
    // those back.
    GLint alignment = 4, rowLength = 0, swapBytes = 0, skipRows = 0, skipPixels = 0;
    void save() {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
        glGetIntegerv(GL_UNPACK_SWAP_BYTES, &swapBytes);
        glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skipRows);
        glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skipPixels);
    }
    void restore() const {
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
        glPixelStorei(GL_UNPACK_SWAP_BYTES, swapBytes);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels);
    }
    // Tightly packed rows in both directions.
    static void setPackDefaults() {
        // With OpenGL's initial alignment of 4, an RGB row 2 pixels wide would be read as 8 bytes
        // although it holds 6, and each later row would start too late. Alignment 1 matches the
        // packed buffers used here.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SWAP_BYTES, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
};

// The active layer of the OpenGL managers: which texture each of the eight
// layers has bound. Process-wide, main thread only.
ITexture* g_boundTextures[8] = {};

// Parameter records of an older epoch are unknown (see ForgetAllAppliedParameters).
uint32_t g_parameterEpoch = 1;

// The texture each layer's BindTexture last found or made bound in OpenGL,
// until a texture object is bound some other way: parameters set for it
// reach it.
ITexture* g_checkedBinding[8] = {};

}  // namespace

// Clears the record of all eight layers, not just the active one. Until BindTexture checks a layer
// again, applyParameter sends its calls unconditionally and drops all parameter records.
void noteTextureBoundDirectly() {
    for (ITexture*& checked : g_checkedBinding) checked = nullptr;
}

// ---- IGLTexture ----

IGLTexture::~IGLTexture() {
    // Files may still be open if a load was started and not finished, so they are closed even when
    // there is no OpenGL object to release.
    closeFaceFiles();
    if (IsFreed() || textureId == 0) return;
    // The device gets the first chance to free the texture. The manager is asked only if the
    // texture is still not marked as freed, for example because no device exists; the second test
    // prevents freeing twice.
    if (IRenderDevice* device = FindRenderDevice()) device->FreeTexture(this);
    if (!IsFreed() && manager) manager->FreeTexture(this);
}

// ---- Loading as a resource ----

namespace {

// Ignores case, so "SKY.DDS" matches, and needs at least four characters. The cast to unsigned
// char matters because tolower is undefined for negative values, which plain char can hold.
bool hasDDSExtension(const char* name) {
    const size_t n = name ? std::strlen(name) : 0;
    if (n < 4) return false;
    char tail[5] = {};
    for (size_t i = 0; i < 4; ++i) tail[i] = char(std::tolower(static_cast<unsigned char>(name[n - 4 + i])));
    return std::strcmp(tail, ".dds") == 0;
}

}  // namespace

// Clearing each handle makes repeated calls harmless: open, finish and the destructor all call
// this.
void IGLTexture::closeFaceFiles() {
    for (FaceLoad& face : faceLoads) {
        if (face.file) kernel::l3Kernel_CloseFile(face.file);
        face.file = nullptr;
    }
}

// First step of a file load. It is all or nothing: if one face can't be opened, the files opened
// so far are closed, the records are dropped and the load fails. Records left by an earlier load
// are discarded first.
bool IGLTexture::open() {
    closeFaceFiles();
    faceLoads.clear();
    const uint32_t faces = (flags & TEXFLAG_CUBEMAP) ? 6u : 1u;
    faceLoads.resize(faces);
    const TextureCodecKindOfName kindOf = GetTextureCodecKindOfName();
    for (uint32_t face = 0; face < faces; ++face) {
        const char* fileName = GetFaceImageName(face);
        FaceLoad& load = faceLoads[face];
        // A null or empty face name counts as a failed open.
        load.file = fileName && *fileName ? kernel::l3Kernel_OpenFile(fileName, 1) : nullptr;
        if (!load.file) {
            kernel::logError("LoadTexture(%s) load %s failed.\r\n", GetName(), fileName ? fileName : "");
            closeFaceFiles();
            faceLoads.clear();
            return false;
        }
        load.dds = hasDDSExtension(fileName);
        // DDS files bypass the stream decoder, so they carry no codec kind; -1 also marks a build
        // with no function to tell the kind.
        load.codecKind = load.dds || !kindOf ? -1 : kindOf(fileName);
    }
    return true;
}

// Second step: brings each file into memory and decodes it unless it is DDS, whose raw bytes are
// kept for finish. It makes no OpenGL call itself, and it returns true even if a face did not
// decode.
bool IGLTexture::read() {
    const TextureStreamDecoder decoder = GetTextureStreamDecoder();
    for (FaceLoad& load : faceLoads) {
        load.bytes.clear();
        uint8_t chunk[65536];
        for (;;) {
            const int32_t n = load.file ? kernel::l3Kernel_ReadFile(load.file, chunk, int32_t(sizeof chunk)) : 0;
            // End of file and a read error both end the loop, and the bytes read up to then are
            // used.
            if (n <= 0) break;
            load.bytes.insert(load.bytes.end(), chunk, chunk + n);
        }
        if (load.dds) continue;
        // A file that does not decode leaves its face without an image.
        std::unique_ptr<kernel::IRWops, void (*)(kernel::IRWops*)> stream(
            kernel::IRWops_FromMemory(load.bytes.data(), load.bytes.size()), kernel::IRWops_Close);
        // A face counts as decoded only if the stream, the decoder, the decoding and a non-empty
        // result are all there; finish relies on this before it reads the image.
        load.decoded = stream && decoder && decoder(stream.get(), load.codecKind, false, load.image) &&
                       !load.image.pixels.empty();
        load.bytes.clear();
        // clear alone keeps the capacity. Asking for it back avoids holding the encoded file next
        // to the decoded image until finish runs.
        load.bytes.shrink_to_fit();
    }
    return true;
}

// Last step, where the images reach OpenGL. With keepPixelsOnLoad set, nothing is uploaded: the
// decoded first face is copied into memory for use as a source of later updates. Faces without
// data are passed over and the result is still true.
bool IGLTexture::finish() {
    closeFaceFiles();
    for (size_t face = 0; face < faceLoads.size(); ++face) {
        FaceLoad& load = faceLoads[face];
        if (keepPixelsOnLoad) {
            if (face == 0 && load.decoded) {
                KeepPixels(load.image.pixels.data(), load.image.width, load.image.height, load.image.format);
            }
            continue;
        }
        // The face has to be chosen before the upload, since the upload takes its target from the
        // current face.
        if (flags & TEXFLAG_CUBEMAP) ActivateFace(uint32_t(face));
        if (load.dds) {
            if (!load.bytes.empty()) LoadTexImageFromDDS(load.bytes.data(), uint32_t(load.bytes.size()));
        } else if (load.decoded) {
            LoadTexImage(load.image.pixels.data(), load.image.width, load.image.height, 1, load.image.format);
        }
    }
    faceLoads.clear();
    if (keepPixelsOnLoad) setState(kStateLoaded);
    return true;
}

// Id 0 means that no OpenGL object exists yet, and the load, update and copy methods refuse to run
// until one has been generated. The manager pointer is used later for binding, sampling parameters
// and freeing.
void IGLTexture::Init(IGLTextureManager* owner, const char* textureName) {
    SetName(textureName);
    manager = owner;
    textureId = 0;
    target = 0;
}

// Images of a cube map go to the target of one face, while parameters and binding use the cube-map
// target itself. Faces above 5 give 0, which is no valid target.
uint32_t IGLTexture::GetFaceTarget() {
    if (!(flags & TEXFLAG_CUBEMAP)) return target;
    if (currentFace > 5) {
        kernel::logInfo2("[IGLTexture::GetFaceTarget] Invalid face: %d.\n", int(currentFace));
        return 0;
    }
    return kCubeMapPositiveX + currentFace;
}

// Going through the manager keeps its binding table in step with OpenGL. A texture without a
// manager is bound directly, and the checked bindings are then dropped.
bool IGLTexture::bindForUpdate() {
    if (!manager) {
        noteTextureBoundDirectly();
        glBindTexture(target, textureId);
        return true;
    }
    manager->BindTexture(this);
    return true;
}

// The texture must already be bound, because the parameters go to whatever the target has bound.
// It must also run before level 0 is written, since that write is what triggers automatic
// generation. Without the extension, sampling is limited to level 0.
void IGLTexture::prepareMipmaps(const char* warning) {
    if (flags & TEXFLAG_NOMIPMAP) return;
    if (has(GLExt::SGIS_generate_mipmap)) {
        glTexParameteri(target, kGenerateMipmap, 1);
        return;
    }
    if (warning) kernel::logInfo2("%s", warning);
    glTexParameteri(target, kBaseLevel, 0);
    glTexParameteri(target, kMaxLevel, 0);
}

// Defines level 0 from pixels in memory and records the new size. `pixels` may be null, in which
// case OpenGL reserves storage with undefined contents. The unpacking state is left at the packed
// defaults.
bool IGLTexture::LoadTexImage(const void* pixels, int32_t w, int32_t h, int32_t d, int32_t format) {
    if (textureId == 0) {
        kernel::logInfo2("[IGLTexture::LoadTexImage] Invalid texture id: %d.\n", 0);
        return false;
    }
    // Kept so that updates from another texture can compare formats and pass their pixels on in
    // this one.
    sourceFormat = format;
    GLenum glFormat = 0;
    GLint internal = 0;
    if (!formatOf(format, glFormat, internal, (flags & TEXFLAG_COMPRESSED) != 0)) {
        kernel::logInfo2("[IGLTexture::LoadTexImage] Invalid source format: %d.\n", int(format));
        return false;
    }
    PixelStoreState::setPackDefaults();
    // This bind goes past the manager, so the checked bindings are dropped first. The manager's
    // own table is left alone; for 2D textures BindTexture compares it with OpenGL's real binding.
    noteTextureBoundDirectly();
    glBindTexture(target, textureId);
    const bool mipmaps = !(flags & TEXFLAG_NOMIPMAP);
    // Without generated mipmaps only level 0 exists: the texture must not
    // sample levels nobody filled.
    auto levels = [&](GLenum t) {
        if (!mipmaps) return;
        if (has(GLExt::SGIS_generate_mipmap)) {
            glTexParameteri(t, kGenerateMipmap, 1);
        } else {
            glTexParameteri(t, kMaxLevel, 0);
        }
    };
    if (target == GL_TEXTURE_1D) {
        // Set before the image call, because automatic generation happens when level 0 is written.
        levels(target);
        glTexImage1D(GL_TEXTURE_1D, 0, internal, w, 0, glFormat, GL_UNSIGNED_BYTE, pixels);
        width = uint32_t(w);
        height = depth = 1;
    } else if (target == GL_TEXTURE_2D || target == kCubeMap) {
        levels(target);
        // For a cube map this fills just the current face, so a full cube takes six calls with a
        // different face active each time.
        glTexImage2D(GetFaceTarget(), 0, internal, w, h, 0, glFormat, GL_UNSIGNED_BYTE, pixels);
        width = uint32_t(w);
        height = uint32_t(h);
        depth = 1;
    } else if (target == kTexture3D) {
        if (mipmaps && !has(GLExt::SGIS_generate_mipmap)) {
            kernel::logInfo2("[IGLTexture::LoadTexImage] 3D texture mipmap generation not implemented. \n");
            flags |= TEXFLAG_NOMIPMAP;
        } else {
            levels(target);
            using TexImage3D = void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                        const GLvoid*);
            // The function-local static resolves the entry point on first use and keeps it for
            // later calls. A null result skips the call.
            if (auto f = [] { static GLProc<TexImage3D> proc("glTexImage3DEXT"); return proc.get(); }()) {
                f(kTexture3D, 0, GLenum(internal), w, h, d, 0, glFormat, GL_UNSIGNED_BYTE, pixels);
            }
        }
        width = uint32_t(w);
        height = uint32_t(h);
        depth = uint32_t(d);
    }
    // Bind looks at this flag and does not bind a texture that has no image yet, cube maps
    // excepted.
    uploaded = true;
    return true;
}

// Uploads every level found in a DDS image. The header is parsed and checked against the data size
// before the texture changes, so a refused image leaves the size, flags and levels as they were.
// On success the sampling parameters are reset to trilinear filtering and edge clamping, and no
// texture stays bound to the target.
bool IGLTexture::LoadTexImageFromDDS(const void* data, uint32_t size) {
    if (textureId == 0) {
        kernel::logInfo2("[IGLTexture::LoadTexImage] Invalid texture id: %d.\n", 0);
        return false;
    }
    // A cube map takes each DDS image as its current face; the sampling
    // parameters go to the cube-map target.
    const bool cube = (flags & TEXFLAG_CUBEMAP) != 0 && target == 0x8513u;
    const GLenum imageTarget = cube ? GLenum(GetFaceTarget()) : GLenum(GL_TEXTURE_2D);
    // An invalid current face yields target 0 and ends the load before anything is parsed.
    if (imageTarget == 0) return false;
    const GLenum parameterTarget = cube ? GLenum(target) : GLenum(GL_TEXTURE_2D);
    // If the device reports no maximum size, 16384 is the limit the levels are checked against.
    const uint32_t limit = uint32_t(GetDeviceCaps().maxTextureSize > 0 ? GetDeviceCaps().maxTextureSize : 16384);
    DDSLayout layout;
    const DDSLayout::Result parsed = ParseDDSLayout(data, size, limit, layout);
    if (parsed == DDSLayout::kUnsupportedFormat) {
        kernel::logError("LoadTexture(%s) format not support yet.\r\n", name.c_str());
        return false;
    }
    if (parsed != DDSLayout::kOk) {
        kernel::logError("LoadTexutre(%s) Unknown dds format\r\n", name.c_str());
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    width = layout.width;
    height = layout.height;
    depth = 1;
    const uint32_t levels = uint32_t(layout.levels.size());
    // An image with its own mip chain overrides a request for no mipmaps; otherwise later updates
    // would treat the texture as having one level.
    if (levels > 1) flags &= ~uint32_t(TEXFLAG_NOMIPMAP);
    PixelStoreState saved;
    saved.save();
    PixelStoreState::setPackDefaults();
    noteTextureBoundDirectly();
    glBindTexture(target, textureId);
    // Automatic generation has to be off, or writing level 0 would replace the smaller levels
    // supplied by the file.
    if (has(GLExt::SGIS_generate_mipmap)) glTexParameteri(parameterTarget, kGenerateMipmap, 0);
    using CompressedTexImage2D = void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const GLvoid*);
    auto compressedUpload = [] { static GLProc<CompressedTexImage2D> proc("glCompressedTexImage2DARB"); return proc.get(); }();
    for (uint32_t i = 0; i < levels; ++i) {
        const DDSLayout::Level& level = layout.levels[i];
        // Offsets count from the start of the image including its header, as returned by
        // ParseDDSLayout.
        const uint8_t* p = bytes + level.offset;
        if (layout.compressed) {
            if (compressedUpload) {
                compressedUpload(imageTarget, GLint(i), layout.internalFormat, GLsizei(level.width),
                                 GLsizei(level.height), 0, GLsizei(level.size), p);
            }
        } else {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(level.width));
            glTexImage2D(imageTarget, GLint(i), GLint(layout.internalFormat), GLsizei(level.width),
                         GLsizei(level.height), 0, layout.format, layout.type, p);
        }
    }
    uploaded = true;
    // Tells OpenGL where the chain ends. A file with 3 levels gives 2; without this, a chain that
    // stops before 1 by 1 is incomplete and can't be sampled with a mipmap filter.
    glTexParameteri(parameterTarget, kMaxLevel, GLint(levels - 1));
    glTexParameteri(parameterTarget, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(parameterTarget, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(parameterTarget, GL_TEXTURE_WRAP_S, kClampToEdge);
    glTexParameteri(parameterTarget, GL_TEXTURE_WRAP_T, kClampToEdge);
    // The parameters above were set without applyParameter. An old record could match a later
    // request and suppress it, although OpenGL now holds a different value.
    ForgetAppliedParameters();
    // The manager's table may still name this texture for the layer. BindTexture finds 0 bound
    // instead of the texture's id for a 2D texture and binds it again.
    glBindTexture(parameterTarget, 0);
    saved.restore();
    return true;
}

// Replaces a rectangle of level 0 without changing the texture's size. Compressed textures are
// refused, since the pixels arrive uncompressed.
bool IGLTexture::UpdateTexImage(const void* pixels, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
                                int32_t d, int32_t format) {
    if (textureId == 0) {
        kernel::logInfo2("[IGLTexture::UpdateTexImage] Invalid texture id: %d.\n", 0);
        return false;
    }
    if (flags & TEXFLAG_COMPRESSED) {
        kernel::logInfo2("[IGLTexture::UpdateTexImage] Couldn't update compressed texture.\n");
        return false;
    }
    GLenum glFormat = 0;
    GLint internal = 0;
    if (!formatOf(format, glFormat, internal, false)) {
        kernel::logInfo2("[IGLTexture::UpdateTexImage] Invalid source format: %d.\n", int(format));
        return false;
    }
    // The rectangle must lie inside the texture: OpenGL would refuse it
    // silently and the caller would believe the update happened.
    const bool inside = pixels && x >= 0 && y >= 0 && w > 0 && h > 0 && uint32_t(x + w) <= width &&
                        (target == GL_TEXTURE_1D || uint32_t(y + h) <= height) &&
                        (target != kTexture3D || (z >= 0 && d > 0 && uint32_t(z + d) <= depth));
    // With a width of 256, x = 200 and w = 64 end at 264 and are refused. Height is not checked
    // for 1D textures, and z and depth are checked for 3D textures only.
    if (!inside) {
        kernel::logInfo2("[IGLTexture::UpdateTexImage] Invalid rectangle: %d, %d, %d, %d.\n", int(x), int(y), int(w),
                         int(h));
        return false;
    }
    PixelStoreState::setPackDefaults();
    bindForUpdate();
    // Comes after the bind, which decides what texture the parameter reaches, and before the
    // write, so that the smaller levels are rebuilt from the new pixels.
    prepareMipmaps("[IGLTexture::UpdateTexImage] warning: No hardware mipmap support, mipmap disabled.\n");
    if (target == GL_TEXTURE_1D) {
        glTexSubImage1D(GL_TEXTURE_1D, 0, x, w, glFormat, GL_UNSIGNED_BYTE, pixels);
    } else if (target == GL_TEXTURE_2D || target == kCubeMap) {
        glTexSubImage2D(GetFaceTarget(), 0, x, y, w, h, glFormat, GL_UNSIGNED_BYTE, pixels);
    } else if (target == kTexture3D) {
        using TexSubImage3D = void (*)(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLenum,
                                       const GLvoid*);
        if (auto f = [] { static GLProc<TexSubImage3D> proc("glTexSubImage3DEXT"); return proc.get(); }()) {
            f(kTexture3D, 0, x, y, z, w, h, d, glFormat, GL_UNSIGNED_BYTE, pixels);
        }
    } else {
        return false;
    }
    return true;
}

// Copies from the pixels another texture keeps in memory, so it fails if the source was loaded
// without keeping them. The rectangle starts at the source's top-left kept pixel; other source
// offsets are refused.
bool IGLTexture::UpdateTexImage(ITexture* source, int32_t sourceLevel, int32_t x, int32_t y, int32_t w, int32_t h,
                                int32_t sourceX, int32_t sourceY) {
    if (sourceX != 0 || sourceY != 0) {
        kernel::logInfo2("IGLTexture::UpdateTexImage,Sub-Updating is not implement\n");
        return false;
    }
    int32_t format = 0, sw = 0, sh = 0;
    const void* pixels = nullptr;
    std::vector<uint8_t> reduced;
    if (!keptLevel(source, sourceLevel, format, sw, sh, pixels, reduced)) return false;
    // The kept buffer holds the source image in its own format: a rectangle
    // it cannot cover, or another format, is refused rather than read past.
    if (format != sourceFormat || w > sw || h > sh || (w != sw && h > 1)) {
        // Kept rows are packed at the source's full width, so a narrower rectangle fits only if it
        // is one row high. With a source 64 wide, w = 32 and h = 2, the second row would be taken
        // from pixel 32 of the first.
        kernel::logInfo2("IGLTexture::UpdateTexImage,the textures' format are not match\n");
        return false;
    }
    return UpdateTexImage(pixels, x, y, 0, w, h, 0, sourceFormat);
}

// Like the update from a source texture, but multiplies the pixels by a colour first. It works on
// 4-byte pixels and 2D targets only, and a null colour counts as white.
bool IGLTexture::UpdateTexImageColor(ITexture* source, int32_t sourceLevel, int32_t x, int32_t y, int32_t w,
                                     int32_t h, int32_t sourceX, int32_t sourceY, const float* color,
                                     bool alphaWeighted) {
    int32_t format = 0, sw = 0, sh = 0;
    const void* pixels = nullptr;
    std::vector<uint8_t> reduced;
    if (!keptLevel(source, sourceLevel, format, sw, sh, pixels, reduced)) return false;
    if (format != sourceFormat) return false;
    if (target != GL_TEXTURE_2D) {
        kernel::logInfo2("IGLTexture::UpdateTexImageColor, the textures' target are not GL_TEXTURE_2D\n");
        return false;
    }
    // The kept image is modulated here and uploaded like a plain update: a
    // source that keeps its pixels has no level on the card to copy from.
    if (sourceX != 0 || sourceY != 0 || bytesPerPixel(format) != 4 || w <= 0 || h <= 0 || w > sw || h > sh ||
        (w != sw && h > 1)) {
        kernel::logInfo2("IGLTexture::UpdateTexImageColor,the textures' format are not match\n");
        return false;
    }
    static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float* c = color ? color : white;
    // The tint is applied to a copy, so the source keeps its original pixels for the next call.
    // Taking the first w * h pixels is enough because the checks above allow either full-width
    // rows or a single row.
    std::vector<uint8_t> tinted(static_cast<const uint8_t*>(pixels),
                                static_cast<const uint8_t*>(pixels) + size_t(w) * size_t(h) * 4);
    // The modulation works on blue-first pixels; these are red-first.
    ModulateColors(tinted.data(), w, h, ColorFactor{c[2], c[1], c[0], c[3]}, alphaWeighted);
    return UpdateTexImage(tinted.data(), x, y, 0, w, h, 0, sourceFormat);
}

// Defines level 0 anew from a rectangle of the frame buffer, so the texture takes on the size of
// that rectangle. Unlike CopySubTexImage it does not need an image to be there already.
bool IGLTexture::CopyTexImage(int32_t format, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (textureId == 0) {
        kernel::logInfo2("[IGLTexture::CopyTexImage] Invalid texture id: %d.\n", 0);
        return false;
    }
    // OpenGL requires the faces of a cube map to be square.
    if ((flags & TEXFLAG_CUBEMAP) && w != h) {
        kernel::logInfo2("[IGLTexture::CopyTexImage] Invalid width and height for cubemap: %d, %d.\n", int(w), int(h));
        return false;
    }
    GLenum glFormat = 0;
    GLint internal = 0;
    if (!formatOf(format, glFormat, internal, true)) return false;
    PixelStoreState saved;
    saved.save();
    PixelStoreState::setPackDefaults();
    bindForUpdate();
    prepareMipmaps("[IGLTexture::CopyTexImage] warning: No hardware mipmap support, mipmap disabled.\n");
    if (target == GL_TEXTURE_1D) {
        glCopyTexImage1D(GL_TEXTURE_1D, 0, GLenum(internal), x, y, w, 0);
        // A 1D copy reads a single row, so the height recorded below has to be 1 whatever the
        // caller passed.
        h = 1;
    } else if (target == GL_TEXTURE_2D || target == kCubeMap) {
        glCopyTexImage2D(GetFaceTarget(), 0, GLenum(internal), x, y, w, h, 0);
    } else {
        kernel::logInfo2("[IGLTexture::CopyTexImage] Invalid texture target: %d.\n", int(target));
        // The unpacking state was already changed, so this exit has to put it back as well.
        saved.restore();
        return false;
    }
    // UpdateTexImage checks its rectangles against these fields, so they must follow the new
    // image.
    width = uint32_t(w);
    height = uint32_t(h);
    depth = 1;
    saved.restore();
    return true;
}

// Copies frame buffer pixels into the existing image; its size and format stay the same. (xOffset,
// yOffset) is the place in the texture and (x, y) the corner in the frame buffer.
bool IGLTexture::CopySubTexImage(int32_t xOffset, int32_t yOffset, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (textureId == 0) {
        kernel::logInfo2("[IGLTexture::CopySubTexImage] Invalid texture id: %d.\n", 0);
        return false;
    }
    if (flags & TEXFLAG_COMPRESSED) {
        kernel::logInfo2("[IGLTexture::CopySubTexImage] Couldn't update compressed texture.\n");
        return false;
    }
    PixelStoreState::setPackDefaults();
    bindForUpdate();
    // Passing null suppresses the warning about missing mipmap support, which would otherwise
    // appear on each copy, such as one per rendered frame.
    prepareMipmaps(nullptr);
    if (target == GL_TEXTURE_1D) {
        glCopyTexSubImage1D(GL_TEXTURE_1D, 0, xOffset, x, y, w);
    } else if (target == GL_TEXTURE_2D || target == kCubeMap) {
        glCopyTexSubImage2D(GetFaceTarget(), 0, xOffset, yOffset, x, y, w, h);
    } else {
        kernel::logInfo2("[IGLTexture::CopySubTexImage] Invalid texture target: %d.\n", int(target));
        return false;
    }
    return true;
}

// The rendered picture becomes the texture by copying a rectangle of the texture's size from the
// lower-left corner of the frame buffer. The base class finishes only after the copy.
void IGLTexture::EndRender() {
    CopySubTexImage(0, 0, 0, 0, int32_t(width), int32_t(height));
    ITexture::EndRender();
}

// Takes its own copy, so the caller may release its buffer. The rows must be packed: 64 by 32
// pixels in format 8 are 64 * 32 * 3 = 6144 bytes. An unknown format gives 0 bytes, which
// GetTexImage then reports as no image.
void IGLTexture::KeepPixels(const void* pixels, int32_t w, int32_t h, int32_t format) {
    const size_t n = size_t(w) * size_t(h) * size_t(bytesPerPixel(format));
    keptPixels.assign(static_cast<const uint8_t*>(pixels), static_cast<const uint8_t*>(pixels) + n);
    keptWidth = w;
    keptHeight = h;
    keptFormat = format;
    sourceFormat = format;
}

// The returned pointer leads into this texture's own buffer; it is valid until the next KeepPixels
// call or the texture's destruction. On failure the size is 0 and the pointer null, but `format`
// is not touched.
bool IGLTexture::GetTexImage(int32_t& format, int32_t& w, int32_t& h, const void*& pixels) {
    if (keptPixels.empty()) {
        w = h = 0;
        pixels = nullptr;
        kernel::logInfo2("IGLTexture:GetPixelFromSource,Image Data is NULL\n");
        return false;
    }
    format = keptFormat;
    w = keptWidth;
    h = keptHeight;
    pixels = keptPixels.data();
    return true;
}

// Reads a level back from OpenGL, in contrast to the overload that returns the kept pixels. The
// buffer must hold the whole level with packed rows: 64 by 64 in format 8 needs 12288 bytes.
bool IGLTexture::GetTexImage(int32_t format, void* buffer, int32_t level) {
    if (!(flags & (TEXFLAG_TEX1D | TEXFLAG_TEX2D))) {
        kernel::logInfo2("[IGLTexture::GetTexImage] Not 1D or 2D texture.\n");
        return false;
    }
    if (textureId == 0) {
        kernel::logInfo2("[IGLTexture::GetTexImage] Invalid texture id: %d.\n", 0);
        return false;
    }
    GLenum glFormat = 0;
    GLint internal = 0;
    if (!formatOf(format, glFormat, internal, false)) {
        kernel::logInfo2("[IGLTexture::GetTexImage] Invalid pixel format: %d.\n", int(format));
        return false;
    }
    PixelStoreState saved;
    saved.save();
    PixelStoreState::setPackDefaults();
    // glGetTexImage reads from the bound texture, so the bind has to come first.
    bindForUpdate();
    glGetTexImage(target, level, glFormat, GL_UNSIGNED_BYTE, buffer);
    saved.restore();
    return true;
}

// Goes through the manager so that the value is recorded and repeated requests can be skipped. A
// texture without a manager ignores the call.
void IGLTexture::SetFilter(int32_t filterTarget, int32_t mode) {
    if (manager) manager->SetTextureFilter(this, filterTarget, mode);
}

void IGLTexture::SetWrapping(int32_t axis, int32_t mode) {
    if (manager) manager->SetTextureWrapping(this, axis, mode);
}

bool IGLTexture::Bind() {
    // Clears the checked bindings before binding. The manager's BindTexture writes the entry for
    // its layer after this returns, so its record survives.
    noteTextureBoundDirectly();
    if (uploaded || target == kCubeMap) glBindTexture(target, textureId);
    return true;
}

// ---- TextureDDS ----

bool TextureDDS::Load(const void* data, uint32_t size) {
    // The target and a generated id have to be in place first, as LoadTexImageFromDDS refuses id
    // 0. If it fails the id still exists, and the caller has to free it.
    target = GL_TEXTURE_2D;
    glGenTextures(1, &textureId);
    return LoadTexImageFromDDS(data, size);
}

// ---- Pbuffer ----

bool Pbuffer::Create(IRenderWindow* window, int32_t w, int32_t h, int32_t format, int32_t colorDepth,
                     int32_t depthBits, int32_t stencilBits, bool, uint32_t targetFlags) {
    if (w < 1 || h < 1 || !window) {
        kernel::logInfo2("[Pbuffer::Create] Invalid arguments: 0x%08X, %d, %d, %d, %d, %d.\n", pointerBits(window),
                         int(w), int(h), int(colorDepth), int(depthBits), int(stencilBits));
        return false;
    }
    // A depth of 0 is accepted as well as the two named in the message.
    if (colorDepth != 0 && colorDepth != 24 && colorDepth != 32) {
        kernel::logInfo2("[Pbuffer::Create] RGB depth must be 24 or 32.\n");
        return false;
    }
    if (format != 0 && format != 8) {
        kernel::logInfo2("[Pbuffer::Create] format must be either RGB888 or RGBA8888.\n");
        return false;
    }
    // The comparison is exact, so a valid target combined with any further flag is refused.
    if (targetFlags != TEXFLAG_TEX1D && targetFlags != TEXFLAG_TEX2D && targetFlags != TEXFLAG_CUBEMAP) {
        kernel::logInfo2("[Pbuffer::Create] target must be either TEX1D or TEX2D or CUBEMAP.\n");
        return false;
    }
    // No pixel format can be drawn into a buffer bound as a texture here.
    kernel::logInfo2("[Pbuffer::Create] No matching pixel format found.\n");
    return false;
}

void Pbuffer::ActivateFace(uint32_t face) {
    if (!created) {
        kernel::logInfo2("[Pbuffer::ActivateFace] Pbuffer not created.\n");
        return;
    }
    if (!(flags & TEXFLAG_CUBEMAP)) {
        kernel::logInfo2("[Pbuffer::ActivateFace] Not a cubemap.\n");
        return;
    }
    currentFace = face;
}

bool Pbuffer::BeginRender() {
    if (!created) {
        kernel::logInfo2("[Pbuffer::BeginRender] Pbuffer not created.\n");
        return false;
    }
    if (renderActive) {
        kernel::logInfo2("[Pbuffer::BeginRender] Pbuffer already in BeginRender().\n");
        return false;
    }
    return false;
}

void Pbuffer::EndRender() {
    if (!renderActive) kernel::logInfo2("[Pbuffer::EndRender] Not in BeginRender().\n");
}

bool Pbuffer::Bind() {
    if (!created) {
        kernel::logInfo2("[Pbuffer::Bind] Pbuffer not created.\n");
        return false;
    }
    // A buffer that is being drawn into can't serve as a texture at the same time.
    if (renderActive) {
        kernel::logInfo2("[Pbuffer::Bind] Pbuffer now using as render target.\n");
        return false;
    }
    return IGLTexture::Bind();
}

// ---- IGLTextureManager ----

IGLTextureManager::~IGLTextureManager() {
    // Walks a copy of the table. The texture objects are not destroyed here: they lose their
    // OpenGL object and are marked as freed, so their destructors return early and do not call
    // back into this manager.
    const auto named = textures;
    for (const auto& entry : named) {
        if (auto* texture = dynamic_cast<IGLTexture*>(entry.second)) InternalFreeTexture(texture);
    }
    textures.clear();
}

// Selects the unit for later binds and texture calls. activeLayer has to agree with OpenGL's
// active unit, because BindTexture uses it as the index into the tables. Without multitexturing
// the call returns early and activeLayer keeps its value.
void IGLTextureManager::ActivateTextureLayer(int32_t layer) {
    if (layer < 0 || layer > 7) {
        kernel::logInfo2("[IGLTextureManager::ActivateTextureLayer] Invalid arguments: %d.\n", int(layer));
        return;
    }
    if (!has(GLExt::ARB_multitexture)) return;
    using ActiveTexture = void (*)(GLenum);
    if (auto active = [] { static GLProc<ActiveTexture> proc("glActiveTextureARB"); return proc.get(); }()) active(kTexture0 + GLenum(layer));
    activeLayer = layer;
}

// Answers from the manager's table and does not ask OpenGL; a layer outside 0 to 7 gives null.
ITexture* IGLTextureManager::GetBoundTexture(int32_t layer) {
    return layer >= 0 && layer < 8 ? g_boundTextures[layer] : nullptr;
}

// Skips the OpenGL bind if the texture is already in place on the active layer. Each path that
// ends in a bind also updates g_checkedBinding, which allows applyParameter to trust its records
// for that texture.
void IGLTextureManager::BindTexture(ITexture* texture) {
    const int32_t layer = activeLayer;
    if (layer < 0 || layer > 7) {
        kernel::logInfo2("[IGLTextureManager::BindTexture] Invalid texture layer: %d.\n", int(layer));
        return;
    }
    auto* gl = dynamic_cast<IGLTexture*>(texture);
    if (!gl) {
        kernel::logInfo2("[IGLTextureManager::BindTexture] Invalid arguments: 0x%08X.\n", 0u);
        return;
    }
    GLint bound = 0;
    glGetIntegerv(0x8069 /* GL_TEXTURE_BINDING_2D */, &bound);
    // The query covers the 2D binding only, so this test is limited to 2D textures. If the table
    // names a texture with id 5 while OpenGL reports 0, the texture is bound again.
    if (g_boundTextures[layer] == texture && GLuint(bound) != gl->textureId && gl->target == GL_TEXTURE_2D) {
        // Bound behind the manager's back: the table no longer tells the truth.
        if (gl->textureId == 0) {
            kernel::logInfo2("[IGLTextureManager::BindTexture] Invalid texture: %d.\n", 0);
            return;
        }
        g_boundTextures[layer] = gl->Bind() ? texture : nullptr;
        g_checkedBinding[layer] = g_boundTextures[layer];
        return;
    }
    if (g_boundTextures[layer] == texture) {
        // For a 2D texture the query has just confirmed the binding. For other targets nothing was
        // confirmed, so the entry is cleared and parameters are sent without relying on records.
        g_checkedBinding[layer] = gl->target == GL_TEXTURE_2D ? texture : nullptr;
        return;
    }
    if (gl->textureId == 0) {
        kernel::logInfo2("[IGLTextureManager::BindTexture] Invalid texture: %d.\n", 0);
        return;
    }
    g_boundTextures[layer] = gl->Bind() ? texture : nullptr;
    g_checkedBinding[layer] = g_boundTextures[layer];
}

// Filter target 0 is minification and 1 is magnification. OpenGL has no mipmap modes for
// magnification, so kMag reduces each mode to its nearest or linear part: mode 5 gives
// GL_LINEAR_MIPMAP_LINEAR when minifying and GL_LINEAR when magnifying.
void IGLTextureManager::SetTextureFilter(ITexture* texture, int32_t filterTarget, int32_t mode) {
    static constexpr GLenum kMin[6] = {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
                                       GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR};
    static constexpr GLenum kMag[6] = {GL_NEAREST, GL_LINEAR, GL_NEAREST, GL_LINEAR, GL_NEAREST, GL_LINEAR};
    auto* gl = dynamic_cast<IGLTexture*>(texture);
    if (!gl || filterTarget < 0 || filterTarget > 1 || mode < 0 || mode > 5) {
        kernel::logInfo2("[IGLTextureManager::SetTextureFilter] Invalid arguments: 0x%08X, %d, %d.\n",
                         pointerBits(texture), int(filterTarget), int(mode));
        return;
    }
    if (filterTarget == 0) {
        applyParameter(gl, IGLTexture::AppliedParameters::kMinFilter, int32_t(kMin[mode]),
                       [&] { glTexParameteri(gl->target, GL_TEXTURE_MIN_FILTER, GLint(kMin[mode])); });
    } else {
        applyParameter(gl, IGLTexture::AppliedParameters::kMagFilter, int32_t(kMag[mode]),
                       [&] { glTexParameteri(gl->target, GL_TEXTURE_MAG_FILTER, GLint(kMag[mode])); });
    }
}

// Modes the driver lacks are replaced: clamping to the border becomes GL_CLAMP, and mirroring
// becomes plain repetition.
void IGLTextureManager::SetTextureWrapping(ITexture* texture, int32_t axis, int32_t mode) {
    static constexpr GLenum kAxes[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, 0x8072 /* GL_TEXTURE_WRAP_R */};
    auto* gl = dynamic_cast<IGLTexture*>(texture);
    if (!gl || axis < 0 || axis > 2 || mode < 0 || mode > 4) {
        kernel::logInfo2("[IGLTextureManager::SetTextureWrapping] Invalid arguments: 0x%08X, %d, %d.\n",
                         pointerBits(texture), int(axis), int(mode));
        return;
    }
    GLenum wrap = GL_REPEAT;
    switch (mode) {
        case WRAP_REPEAT: wrap = GL_REPEAT; break;
        case WRAP_CLAMP: wrap = GL_CLAMP; break;
        case WRAP_CLAMPTOEDGE: wrap = kClampToEdge; break;
        case WRAP_CLAMPTOBORDER: wrap = has(GLExt::ARB_texture_border_clamp) ? kClampToBorder : GL_CLAMP; break;
        default:
            wrap = has(GLExt::ARB_texture_mirrored_repeat) || has(GLExt::IBM_texture_mirrored_repeat) ? kMirroredRepeat
                                                                                                     : GL_REPEAT;
            break;
    }
    // The slot is computed from the axis, so the wrap entries of AppliedParameters must stay
    // consecutive in the order S, T, R.
    applyParameter(gl, IGLTexture::AppliedParameters::kWrapS + axis, int32_t(wrap),
                   [&] { glTexParameteri(gl->target, kAxes[axis], GLint(wrap)); });
}

// Does nothing, without a message, if the extension is missing. Off is expressed as an anisotropy
// of 1, and on as the device's maximum. The record holds just 1 or 0 for the two cases.
void IGLTextureManager::EnableAnisotropicFilter(ITexture* texture, bool on) {
    if (!has(GLExt::EXT_texture_filter_anisotropic)) return;
    auto* gl = dynamic_cast<IGLTexture*>(texture);
    if (!gl) {
        kernel::logInfo2("[IGLTextureManager::EnableAnisotropicFilter] Invalid arguments: 0x%08X\n",
                         pointerBits(texture));
        return;
    }
    applyParameter(gl, IGLTexture::AppliedParameters::kAnisotropic, on ? 1 : 0,
                   [&] { glTexParameterf(gl->target, kMaxAnisotropy, on ? GetDeviceCaps().maxAnisotropy : 1.0f); });
}

// Sends a sampling parameter unless the texture is known to have that value already. This is known
// only if BindTexture has confirmed the texture on the active layer and the record belongs to the
// current epoch.
template <class Apply>
void IGLTextureManager::applyParameter(IGLTexture* texture, int which, int32_t value, Apply&& apply) {
    const int32_t layer = activeLayer >= 0 && activeLayer < 8 ? activeLayer : 0;
    IGLTexture::AppliedParameters& applied = texture->applied;
    if (g_checkedBinding[layer] != texture) {
        // The call goes to whatever OpenGL has bound, which may be any
        // texture object: no record can be trusted after it.
        apply();
        ForgetAllAppliedParameters();
        return;
    }
    // Both conditions are needed: a matching value from an older epoch may since have been changed
    // in OpenGL.
    if (applied.epoch == g_parameterEpoch && applied.value[which] == value) return;
    apply();
    if (applied.epoch != g_parameterEpoch) {
        // All old values have to go before the record is dated to the current epoch. Otherwise
        // setting the filter, say, would make a stale wrap value look current. The epoch is
        // written after the reset.
        texture->ForgetAppliedParameters();
        applied.epoch = g_parameterEpoch;
    }
    applied.value[which] = value;
}

// Raising the epoch outdates the records of all textures at once, without visiting them. Each
// record is reset when its texture next has a parameter applied.
void IGLTextureManager::ForgetAllAppliedParameters() { ++g_parameterEpoch; }

// Turns a null name away with a message before the base class searches for it.
ITexture* IGLTextureManager::LookupTexture(const char* textureName) {
    if (!textureName) {
        kernel::logInfo2("[IGLTextureManager::LookupTexture] Invalid arguments: 0x%08X.\n", 0u);
        return nullptr;
    }
    return ITextureManager::LookupTexture(textureName);
}

// Frees a texture only if the table holds this very object under its name; a different texture
// with the same name is left alone. The entry is removed first, so the name can be used again.
void IGLTextureManager::FreeTexture(ITexture* texture) {
    if (!texture) {
        kernel::logInfo2("[IGLTextureManager::FreeTexture] Invalid arguments: 0x%08X.\n", 0u);
        return;
    }
    auto it = textures.find(texture->GetName());
    if (it == textures.end() || it->second != texture) {
        kernel::logInfo2("[IGLTextureManager::FreeTexture] Invalid texture: 0x%08X.\n", pointerBits(texture));
        return;
    }
    textures.erase(it);
    if (auto* gl = dynamic_cast<IGLTexture*>(texture)) InternalFreeTexture(gl);
}

// Releases the OpenGL object and every reference to the texture in the layer tables, but not the
// C++ object, which callers destroy themselves. It does not look at the name table, so it also
// serves textures that were never registered.
void IGLTextureManager::InternalFreeTexture(IGLTexture* texture) {
    if (texture->textureId == 0) {
        kernel::logInfo2("[IGLTextureManager::InternalFreeTexture] Invalid texture id: %d.\n", 0);
        return;
    }
    glDeleteTextures(1, &texture->textureId);
    // Id 0 makes a second call stop at the check above.
    texture->textureId = 0;
    texture->ForgetAppliedParameters();
    // A pointer left behind could match a new texture created at the same address, and BindTexture
    // would take that one for already bound.
    for (ITexture*& bound : g_boundTextures) {
        if (bound == texture) bound = nullptr;
    }
    for (ITexture*& checked : g_checkedBinding) {
        if (checked == texture) checked = nullptr;
    }
    // Lets the destructor return early instead of trying to free the texture again.
    texture->SetFreed(true);
}

// Creates the object by class name through the installed factory. An object of another type is
// given back to the factory, and null covers all failures. The new texture still has id 0 and no
// target; the callers set those.
IGLTexture* IGLTextureManager::newTexture(const char* className, const char* textureName) {
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    kernel::l3Object* object = factory ? factory->createObject(className, nullptr) : nullptr;
    auto* texture = dynamic_cast<IGLTexture*>(object);
    if (!texture) {
        if (object && factory) factory->destroyObject(object);
        return nullptr;
    }
    texture->Init(this, textureName);
    return texture;
}

namespace {
// A power of two has a single bit set, so v & (v - 1) clears it: 64 & 63 is 0, while 96 & 95 is
// 64. The lower bound excludes 0, which would pass the bit test.
bool powerOfTwo(int32_t v, int32_t limit) { return v >= 1 && v <= limit && (v & (v - 1)) == 0; }
}  // namespace

// Makes 1D, 2D, 3D and DDS textures. Failure after the object was created releases the OpenGL
// object first and then destroys the texture, which has not been registered by that point.
IGLTexture* IGLTextureManager::InternalAllocTexture(int32_t w, int32_t h, int32_t d, int32_t format,
                                                    const void* pixels, uint32_t flags, const char* textureName) {
    if (flags & TEXFLAG_DDS) {
        auto* dds = dynamic_cast<TextureDDS*>(newTexture("TextureDDS", textureName));
        if (!dds) return nullptr;
        dds->flags = flags;
        // The image's size travels in the width argument; the header and
        // every level are checked against it.
        if (!dds->Load(pixels, uint32_t(w))) {
            InternalFreeTexture(dds);
            kernel::l3ObjectFactory::installed()->destroyObject(dds);
            return nullptr;
        }
        return dds;
    }
    const DeviceCaps& caps = GetDeviceCaps();
    const int32_t limit = (flags & TEXFLAG_TEX3D) ? caps.max3DTextureSize : caps.maxTextureSize;
    // The power-of-two rule applies to supplied images only, and only to the dimensions the kind
    // uses. A texture allocated without pixels may have other sizes, for example those of a
    // window.
    if (pixels) {
        bool valid = powerOfTwo(w, limit);
        if (flags & (TEXFLAG_TEX2D | TEXFLAG_TEX3D)) valid = valid && powerOfTwo(h, limit);
        if (flags & TEXFLAG_TEX3D) valid = valid && powerOfTwo(d, limit);
        if (!valid) {
            kernel::logInfo2("[IGLTextureManager::InternalAllocTexture] Invalid arguments: %d, %d, %d, %d, 0x%08X, %d.\n",
                             int(w), int(h), int(d), int(format), pointerBits(pixels), int(flags));
            return nullptr;
        }
    }
    IGLTexture* texture = newTexture("IGLTexture", textureName);
    if (!texture) return nullptr;
    glGenTextures(1, &texture->textureId);
    // Whatever is neither 1D nor 2D becomes 3D. That holds because AllocateTexture makes 2D the
    // default and sends cube maps elsewhere, and DDS has returned above.
    texture->target = (flags & TEXFLAG_TEX1D) ? GL_TEXTURE_1D : (flags & TEXFLAG_TEX2D) ? GL_TEXTURE_2D : kTexture3D;
    texture->flags = flags;
    bool ok = true;
    if (pixels) {
        ok = texture->LoadTexImage(pixels, w, h, d, format);
    } else if (!(flags & TEXFLAG_TEX3D)) {
        // Without pixels the texture is filled with zeros, since passing null would leave its
        // contents undefined. A 256 by 256 texture in format 0 needs 256 * 256 * 4 = 262144 bytes
        // for this.
        const int32_t rows = (flags & TEXFLAG_TEX1D) ? 1 : h;
        const int32_t bpp = bytesPerPixel(format);
        if (w < 1 || rows < 1 || bpp == 0) {
            // No buffer can be sized for an empty rectangle or an unknown format. LoadTexImage
            // gets the call anyway and refuses the unknown format itself.
            ok = texture->LoadTexImage(nullptr, w, h, d, format);
        } else {
            std::vector<uint8_t> scratch(size_t(w) * size_t(rows) * size_t(bpp), 0);
            ok = texture->LoadTexImage(scratch.data(), w, h, d, format);
        }
    }
    if (!ok) {
        InternalFreeTexture(texture);
        kernel::l3ObjectFactory::installed()->destroyObject(texture);
        return nullptr;
    }
    return texture;
}

// Converts a height map to normals and uploads those. The height map must be in format 0 or 8 with
// both sides powers of two. If it is null the checks are skipped and the texture comes back
// without an image.
IGLTexture* IGLTextureManager::InternalAllocNormalMap(int32_t w, int32_t h, int32_t format, const void* heightMap,
                                                      uint32_t flags, const char* textureName) {
    if (heightMap && (w <= 0 || h <= 0 || (format != 0 && format != 8))) {
        kernel::logInfo2("[IGLTextureManager::InternalAllocNormalMap] Invalid arguments: %d, %d, %d, 0x%08X, %d.\n",
                         int(w), int(h), int(format), pointerBits(heightMap), int(flags));
        return nullptr;
    }
    const int32_t limit = GetDeviceCaps().maxTextureSize;
    if (heightMap && (!powerOfTwo(w, limit) || !powerOfTwo(h, limit))) {
        kernel::logInfo2("[IGLTextureManager::InternalAllocNormalMap] Invalid texture size: %d, %d.\n", int(w), int(h));
        return nullptr;
    }
    IGLTexture* texture = newTexture("IGLTexture", textureName);
    if (!texture) return nullptr;
    glGenTextures(1, &texture->textureId);
    texture->target = GL_TEXTURE_2D;
    texture->flags = flags;
    if (heightMap) {
        // Normals take three bytes per pixel whatever the source format, which is why the upload
        // names format 8.
        std::vector<uint8_t> normals(size_t(w) * size_t(h) * 3);
        bool ok = HeightMapToNormalMap(static_cast<const uint8_t*>(heightMap), format, w, h, normals.data()) &&
                  texture->LoadTexImage(normals.data(), w, h, 1, 8);
        if (!ok) {
            InternalFreeTexture(texture);
            kernel::l3ObjectFactory::installed()->destroyObject(texture);
            return nullptr;
        }
    }
    return texture;
}

// Returns a cube map without images. The faces follow one by one through the load methods, each
// after its face has been made current.
IGLTexture* IGLTextureManager::InternalAllocCubeMap(uint32_t flags, const char* textureName) {
    if (!has(GLExt::ARB_texture_cube_map)) {
        kernel::logInfo2("[IGLTextureManager::InternalAllocCubeMap] No hardware cubemap support.\n");
        return nullptr;
    }
    IGLTexture* texture = newTexture("IGLTexture", textureName);
    if (!texture) return nullptr;
    glGenTextures(1, &texture->textureId);
    texture->target = kCubeMap;
    texture->flags = flags;
    return texture;
}

// Public entry for creating a named texture. If the name is taken, the existing texture is
// returned and the other arguments are ignored, so the caller may get one with a different size or
// format. Otherwise the flags are checked and one of the three creation methods is called.
ITexture* IGLTextureManager::AllocateTexture(const void* pixels, int32_t w, int32_t h, int32_t d, int32_t format,
                                             uint32_t flags, const char* textureName) {
    if (!textureName) {
        kernel::logInfo2("[IGLTextureManager::AllocateTexture] Invalid texture name: 0x%08X.\n", 0u);
        return nullptr;
    }
    if (ITexture* existing = ITextureManager::LookupTexture(textureName)) {
        kernel::logInfo2("[IGLTextureManager::AllocateTexture] Texture(%s) already allocated.\n", textureName);
        return existing;
    }
    constexpr uint32_t kKinds = TEXFLAG_TEX1D | TEXFLAG_TEX2D | TEXFLAG_TEX3D | TEXFLAG_CUBEMAP | TEXFLAG_DDS;
    // A request that names no kind means 2D, so `kinds` is not 0 from here on.
    if (!(flags & kKinds)) flags |= TEXFLAG_TEX2D;
    const uint32_t kinds = flags & kKinds;
    if ((flags & TEXFLAG_TEX3D) && !has(GLExt::EXT_texture3D)) {
        kernel::logInfo2("[IGLTextureManager::AllocateTexture] No hardware support for 3D texture.\n");
        return nullptr;
    }
    // The bit test is 0 only if a single kind is set. Asking for 2D and DDS together leaves one
    // bit standing and is refused.
    const bool oneKind = (kinds & (kinds - 1)) == 0;
    // Normal maps exist only as 2D textures.
    const bool normalOk = !(flags & TEXFLAG_NORMALMAP) || ((flags & TEXFLAG_TEX2D) && !(flags & TEXFLAG_CUBEMAP));
    if (!oneKind || !normalOk) {
        kernel::logInfo2("[IGLTextureManager::AllocateTexture] Invalid arguments: 0x%08X, %d, %d, %d, %d, %d.\n",
                         pointerBits(pixels), int(w), int(h), int(d), int(format), int(flags));
        return nullptr;
    }
    // A render target is filled by CopySubTexImage, which refuses compressed textures, so the flag
    // has to go. It is also dropped if the device can't compress.
    if ((flags & TEXFLAG_RENDERTARGET) || !GetDeviceCaps().textureCompression) flags &= ~uint32_t(TEXFLAG_COMPRESSED);
    IGLTexture* texture = nullptr;
    if (flags & TEXFLAG_CUBEMAP) {
        texture = InternalAllocCubeMap(flags, textureName);
    } else if (flags & TEXFLAG_NORMALMAP) {
        texture = InternalAllocNormalMap(w, h, format, pixels, flags, textureName);
    } else {
        texture = InternalAllocTexture(w, h, d, format, pixels, flags, textureName);
    }
    if (texture) {
        // Registered only after creation has succeeded, so the name table does not receive
        // textures that the failure paths destroy. The image came from memory, so the resource is
        // marked as loaded without going through open, read and finish.
        RegisterTexture(texture);
        texture->setState(kernel::l3Resource::kStateLoaded);
    }
    return texture;
}

}  // namespace vexel::glrender
