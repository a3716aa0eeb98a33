// The resource slots of the OpenGL device: textures (forwarded to the
// texture manager, or decoded from images first), texture maps, and the
// render target.
#include <cctype>
#include <cinttypes>
#include <memory>
#include <string>
#include <vector>

#include "glrender/d3d9/D3D9Formats.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/gl/GLCore.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/gl/IGLTexture.h"
#include "glrender/material/TextureScript.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapText.h"
#include "glrender/window/GLExtensions.h"
#include "glrender/window/IRenderWindow.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/runtime/Log.h"
#include "vfs/File.h"
#include "vfs/KernelFiles.h"
#include "vfs/RWops.h"
#include "vfs/ResLoader.h"

namespace vexel::glrender {

namespace {

// Keeps the low 32 bits of a pointer, to fit the %08X of the log messages; on a 64-bit build the
// upper half is dropped.
uint32_t pointerBits(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

// Decodes a stream through the image library's decoder; the image comes
// as RGBA bytes when its format carries alpha (or always with forceAlpha),
// else as RGB bytes. Without an installed decoder nothing decodes.
bool decode(DecodedImage& image, kernel::IRWops* source, int32_t kind, bool forceAlpha) {
    const TextureStreamDecoder decoder = GetTextureStreamDecoder();
    // The tests run left to right, so the decoder is called only with a stream and an installed
    // decoder. A decoder that reports success but leaves no pixels counts as a failure, so callers
    // may use the pixel data without another check.
    return source && decoder && decoder(source, kind, forceAlpha, image) && !image.pixels.empty();
}

uint32_t creatorFlags(uint32_t kind, bool normalMap, bool compressed, bool mipmaps, bool renderTarget) {
    uint32_t flags = kind;
    // The flag has the opposite sense of the argument: mipmaps = true sets nothing, mipmaps =
    // false sets TEXFLAG_NOMIPMAP. A plain mipmapped 2D texture thus has no flag beyond its kind.
    if (!mipmaps) flags |= TEXFLAG_NOMIPMAP;
    if (compressed) flags |= TEXFLAG_COMPRESSED;
    if (normalMap) flags |= TEXFLAG_NORMALMAP;
    if (renderTarget) flags |= TEXFLAG_RENDERTARGET;
    return flags;
}

}  // namespace

// ---- Forwarding ----

ITexture* IGLDevice::LookupTexture(const char* name) {
    return textureManager ? textureManager->LookupTexture(name) : nullptr;
}

void IGLDevice::FreeTexture(ITexture* texture) {
    if (textureManager) textureManager->FreeTexture(texture);
}

void IGLDevice::ReleaseTexture(ITexture* texture) {
    if (textureManager) textureManager->ReleaseTexture(texture);
}

void IGLDevice::PurgeTextures() {
    if (textureManager) textureManager->PurgeTextures();
}

void IGLDevice::BindTexture(ITexture* texture) {
    if (textureManager) textureManager->BindTexture(texture);
}

ITexture* IGLDevice::GetBoundTexture(int32_t layerIndex) {
    return textureManager ? textureManager->GetBoundTexture(layerIndex) : nullptr;
}

void IGLDevice::SetTextureFilter(ITexture* texture, int32_t which, int32_t filter, bool dirty) {
    // Without a texture manager nothing changes, so the state is not marked dirty either; the two
    // setters below keep the same rule.
    if (!textureManager) return;
    textureManager->SetTextureFilter(texture, which, filter);
    markDirty(dirty);
}

void IGLDevice::EnableAnisotropicFilter(ITexture* texture, bool enable, bool dirty) {
    if (!textureManager) return;
    textureManager->EnableAnisotropicFilter(texture, enable);
    markDirty(dirty);
}

void IGLDevice::SetTextureWrapping(ITexture* texture, int32_t axis, int32_t mode, bool dirty) {
    if (!textureManager) return;
    textureManager->SetTextureWrapping(texture, axis, mode);
    markDirty(dirty);
}

ITexture* IGLDevice::AllocateTexture(const char* name, const void* pixels, int32_t width, int32_t height,
                                     int32_t depth, int32_t format, uint32_t flags) {
    if (!textureManager) return nullptr;
    // The made-up name lives in this local string until the manager's call returns, as c_str()
    // only points into it.
    const std::string owned = MakeResourceName(name, nullptr);
    return textureManager->AllocateTexture(pixels, width, height, depth, format, flags, owned.c_str());
}

ITexture* IGLDevice::CreateTextureFromDesc(const char* name, const TextureDesc& desc) {
    if (!textureManager) return nullptr;
    const char* file = desc.files ? desc.files->file.c_str() : nullptr;
    // An empty file name is passed on as null, so MakeResourceName sees a missing file and an
    // empty one alike.
    const std::string owned = MakeResourceName(name, file && *file ? file : nullptr);
    return textureManager->CreateTextureFromDesc(owned.c_str(), desc);
}

ITexture* IGLDevice::LoadTextureFile(const char* name, const char* fileName, uint32_t flags) {
    TextureDesc desc;
    // The present bits name the three fields filled in below; the description leaves everything
    // else at its defaults.
    desc.present = TextureDesc::kType | TextureDesc::kFlags | TextureDesc::kFiles;
    desc.type = std::make_unique<int32_t>(TextureDesc::TEX2D);
    desc.flags = std::make_unique<uint8_t[]>(5);
    for (int i = 0; i < 5; ++i) desc.flags[i] = 0;
    // Only these three bits of flags find their way into the description. Others, such as
    // TEXFLAG_RENDERTARGET, are not carried over, and the type is 2D whatever kind bits the caller
    // passed.
    desc.flags[TextureDesc::NOMIPMAP] = (flags & TEXFLAG_NOMIPMAP) ? 1 : 0;
    desc.flags[TextureDesc::COMPRESSED] = (flags & TEXFLAG_COMPRESSED) ? 1 : 0;
    desc.flags[TextureDesc::NORMALMAP] = (flags & TEXFLAG_NORMALMAP) ? 1 : 0;
    desc.files = std::make_unique<TextureFiles>();
    desc.files->file = fileName ? fileName : "";
    return CreateTextureFromDesc(name, desc);
}

ITexture* IGLDevice::Create1DTexture(const char* name, kernel::IRWops* source, int32_t codecKind, bool normalMap,
                                     bool compressed, bool mipmaps) {
    if (!textureManager) return nullptr;
    // A name already taken gives null here, while Create2DTexture hands back the existing texture.
    // The lookup stands before the decoding so that no image is decoded in vain, and a null name
    // skips it.
    if (name && LookupTexture(name)) return nullptr;
    DecodedImage image;
    if (!decode(image, source, codecKind, false)) {
        kernel::logInfo2("[IGLDevice::Create1DTexture] Couldn't load image.\n");
        return nullptr;
    }
    // Only a single row of pixels makes a 1D texture: a 256 x 1 image passes, a 256 x 2 image is
    // refused and not cut down to its first row.
    if (image.height != 1) {
        kernel::logInfo2("[IGLDevice::Create1DTexture] Image height must be 1.\n");
        return nullptr;
    }
    return AllocateTexture(name, image.pixels.data(), image.width, 1, 0, image.format,
                           creatorFlags(TEXFLAG_TEX1D, normalMap, compressed, mipmaps, false));
}

ITexture* IGLDevice::Create2DTexture(const char* name, kernel::IRWops* source, int32_t codecKind, bool renderTarget,
                                     bool normalMap, bool compressed, bool mipmaps) {
    if (!textureManager) return nullptr;
    if (name) {
        // The existing texture is returned as it is, whatever flags this call asks for, and the
        // source stream is left unread.
        if (ITexture* existing = LookupTexture(name)) {
            kernel::logInfo2("[IGLDevice::Create2DTexture] Texture %s already exists.\n", name);
            return existing;
        }
    }
    DecodedImage image;
    if (!decode(image, source, codecKind, false)) {
        kernel::logInfo2("[IGLDevice::Create2DTexture] Couldn't load image %s.\n", name ? name : "");
        return nullptr;
    }
    // The format comes from the decoder, which chose RGB or RGBA by the image's own format, as
    // alpha is not forced here.
    return AllocateTexture(name, image.pixels.data(), image.width, image.height, 0, image.format,
                           creatorFlags(TEXFLAG_TEX2D, normalMap, compressed, mipmaps, renderTarget));
}

ITexture* IGLDevice::Create3DTexture(const char* name, int32_t format, const void* pixels, int32_t width,
                                     int32_t height, int32_t depth, bool mipmaps) {
    if (!textureManager) return nullptr;
    // As for 1D textures a taken name is an error and gives null. The pixels come ready from the
    // caller, so format has to describe them and there is no decoding step that could fail.
    if (name && LookupTexture(name)) {
        kernel::logInfo2("[IGLDevice::Create3DTexture] Texture already exists.\n");
        return nullptr;
    }
    return AllocateTexture(name, pixels, width, height, depth, format,
                           creatorFlags(TEXFLAG_TEX3D, false, false, mipmaps, false));
}

ITexture* IGLDevice::CreateTextureFromDDS(const char* name, const void* data, uint32_t size) {
    if (!textureManager) return nullptr;
    if (name) {
        // A texture of that name wins over the new data, which is then not looked at.
        if (ITexture* existing = LookupTexture(name)) return existing;
    }
    // The DDS texture takes the image's byte count in the width argument.
    return AllocateTexture(name, data, int32_t(size), 0, 0, 0, TEXFLAG_DDS);
}

ITexture* IGLDevice::CreateCubeMap(const char* name, kernel::IRWops* const sources[6], const int32_t codecKinds[6],
                                   bool renderTarget, bool normalMap, bool compressed, bool mipmaps) {
    if (!textureManager) return nullptr;
    if (name && LookupTexture(name)) return nullptr;
    // The decoded faces own their pixels and the array below only points into them, so both have
    // to stay alive until GenCubeMap has returned.
    DecodedImage faces[6];
    const void* pixels[6] = {};
    for (int face = 0; face < 6; ++face) {
        // Alpha is forced for each face, so all six come as RGBA bytes even if some of the files
        // carry no alpha. Missing arrays are caught here as well, before either is indexed, and
        // are logged like an image that did not load.
        if (!sources || !codecKinds || !decode(faces[face], sources[face], codecKinds[face], true)) {
            kernel::logInfo2("[IGLDevice::CreateCubeMap] Couldn't load image.\n");
            return nullptr;
        }
        // Each face is measured against face 0, which passes trivially against itself. With five
        // faces of 256 x 256 and a last one of 128 x 128 the loop fails at face 5, before any
        // texture has been made.
        if (faces[face].width != faces[0].width || faces[face].height != faces[0].height) {
            kernel::logInfo2("[IGLDevice::CreateCubeMap] Cube Map textures must have the same size.\n");
            return nullptr;
        }
        pixels[face] = faces[face].pixels.data();
    }
    // The texture is allocated empty, with no pixels and no size; the size and the six images
    // follow through GenCubeMap. All decoding is done by now, so a bad image cannot leave a
    // half-made texture behind.
    ITexture* texture = AllocateTexture(name, nullptr, 0, 0, 0, 0,
                                        creatorFlags(TEXFLAG_CUBEMAP, normalMap, compressed, mipmaps, renderTarget));
    if (!texture) return nullptr;
    if (!texture->GenCubeMap(pixels, faces[0].width, faces[0].height, 0)) {
        kernel::logInfo2("[IGLDevice::CreateCubeMap] Couldn't generate cube map.\n");
        // The texture has been allocated by this point, so a failure must give it back to the
        // manager.
        FreeTexture(texture);
        return nullptr;
    }
    return texture;
}

// ---- Texture maps ----

ITexMap* IGLDevice::AllocTexMap(int32_t kind, const char* name) {
    // Texture maps have a manager of their own, so a device may have textures and still give null
    // here.
    if (!texMapManager) return nullptr;
    const std::string owned = MakeResourceName(name, nullptr);
    return texMapManager->AllocTexMap(kind, owned.c_str());
}

ITexMap* IGLDevice::LoadTexMap(const char* text, int32_t* errorLine) {
    // Only the text is required; errorLine is printed for the log but a null one is not refused
    // here.
    if (!text) {
        kernel::logInfo2("[IGLDevice::LoadTexMap] Invalid arguments: 0x%08X, 0x%08X.\n", pointerBits(text),
                         pointerBits(errorLine));
        return nullptr;
    }
    // The device passes itself along, so that the text loader can create what the text describes
    // through it.
    return LoadTexMapText(this, text, errorLine);
}

ITexMap* IGLDevice::LookupTexMap(const char* name) {
    return texMapManager ? texMapManager->FindTexMap(name) : nullptr;
}

void IGLDevice::FreeTexMap(ITexMap* map) {
    if (texMapManager) texMapManager->RemoveTexMap(map);
}

// ---- Render target ----

bool IGLDevice::SetRenderTarget(ITexture* target) {
    // A null target means a return to the frame. EndRender has to run before the pointer is
    // dropped, as it is what copies the rendered image into the texture.
    if (!target) {
        if (renderTarget) {
            renderTarget->EndRender();
            renderTarget = nullptr;
        }
        // The state is marked dirty even if no target was set, so a null call can also be used to
        // have the state sent again.
        SetStateDirty(true);
        return true;
    }
    // This test comes before the current target is ended, so a refused texture leaves the
    // rendering where it was.
    if (!(target->GetFlags() & TEXFLAG_RENDERTARGET)) {
        kernel::logInfo2("[IGLDevice::SetRenderTarget] Texture was not created with RENDERTARGET flag.\n");
        return false;
    }
    // Targets do not nest: the old one is ended before the new one begins. Setting the current
    // target again therefore ends it and begins it afresh.
    if (renderTarget) {
        renderTarget->EndRender();
        // The pointer is cleared before BeginRender is tried, so if that fails the device does not
        // go on holding a target that has already ended.
        renderTarget = nullptr;
    }
    if (!target->BeginRender()) {
        kernel::logInfo2("[IGLDevice::SetRenderTarget] BeginRender() failed.\n");
        return false;
    }
    SetStateDirty(true);
    // The target is remembered only once it has begun, so renderTarget is non-null just while an
    // EndRender is still owed.
    renderTarget = target;
    return true;
}

// ---- Copies between surfaces ----

namespace {

constexpr GLenum kFramebuffer = 0x8D40, kReadFramebuffer = 0x8CA8, kDrawFramebuffer = 0x8CA9;
constexpr GLenum kColorAttachment0 = 0x8CE0, kFramebufferComplete = 0x8CD5;
constexpr GLenum kTextureBinding2D = 0x8069;

using GenFramebuffers = void (*)(GLsizei, GLuint*);
using BindFramebuffer = void (*)(GLenum, GLuint);
using FramebufferTexture2D = void (*)(GLenum, GLenum, GLenum, GLuint, GLint);
using CheckFramebufferStatus = GLenum (*)(GLenum);
using BlitFramebuffer = void (*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);
using GenerateMipmap = void (*)(GLenum);

// A 2D texture with its object made, or null.
IGLTexture* colourTexture(ITexture* texture) {
    // The cast gives null for a null texture and for one of another class, so both fall out with
    // the textures that have no OpenGL name yet or are not 2D.
    auto* gl = dynamic_cast<IGLTexture*>(texture);
    return gl && gl->GetTextureId() != 0 && gl->GetTarget() == GL_TEXTURE_2D ? gl : nullptr;
}

// (left, top, right, bottom) inside a width x height surface, not empty.
bool inside(const int32_t r[4], int32_t width, int32_t height) {
    // Right and bottom are exclusive. On a 64 x 64 surface (0, 0, 64, 64) passes, (0, 0, 65, 64)
    // reaches outside and (10, 10, 10, 20) is empty, so both of these fail. A rectangle with
    // swapped edges fails too, so callers cannot mirror a copy that way.
    return r[0] >= 0 && r[1] >= 0 && r[0] < r[2] && r[1] < r[3] && r[2] <= width && r[3] <= height;
}

}  // namespace

void IGLDevice::GetFrameSize(int32_t& width, int32_t& height) {
    // The sources are tried in order of how directly they describe the drawing: the active render
    // target, then the window if it has a real size, then the viewport.
    if (renderTarget) {
        width = int32_t(renderTarget->GetWidth());
        height = int32_t(renderTarget->GetHeight());
        return;
    }
    if (window && window->GetParams().width > 0 && window->GetParams().height > 0) {
        width = window->GetParams().width;
        height = window->GetParams().height;
        return;
    }
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, box);
    // The viewport's offset is added, so the size runs from the surface's corner to the viewport's
    // far edge: a viewport at (10, 20) of 640 x 480 gives 650 x 500.
    width = box[0] + box[2];
    height = box[1] + box[3];
}

void IGLDevice::ReleaseCopyFramebuffers() {
    // Both names are generated in one call, so the first one tells for the pair.
    if (copyFramebuffers[0] == 0) return;
    using DeleteFramebuffers = void (*)(GLsizei, const GLuint*);
    if (auto remove = glExtensionProcAs<DeleteFramebuffers>("glDeleteFramebuffers")) remove(2, copyFramebuffers);
    // Zeroed names make the next StretchRect generate a new pair and let this method be called
    // twice.
    copyFramebuffers[0] = copyFramebuffers[1] = 0;
}

// The frame (the back buffer, where a render target's image also lives
// until EndRender copies it) or a texture, into a render-target texture.
// Rectangles count rows from the top as texture rows run; the back
// buffer's rows run bottom up, so a copy out of it turns the rows over and
// the texture holds the frame top row first, as the Direct3D 9 device's
// copy does. Only colour is copied: this device keeps no depth surfaces.
bool IGLDevice::StretchRect(const StretchRectDesc& desc) {
    // The framebuffer entry points fetched further down are called without a null test, so the
    // method relies on this check coming first.
    if (!glHasFramebufferBlit()) {
        kernel::logInfo2("[IGLDevice::StretchRect] No framebuffer blit support.\n");
        return false;
    }
    IGLTexture* destination = colourTexture(desc.destination);
    if (!destination || !(destination->GetFlags() & TEXFLAG_RENDERTARGET)) {
        kernel::logInfo2("[IGLDevice::StretchRect] The destination is not a render target.\n");
        return false;
    }
    IGLTexture* source = desc.source ? colourTexture(desc.source) : nullptr;
    // A source that was given but is no usable 2D texture has to be refused here: further down a
    // null source stands for the back buffer, and the copy would silently read the frame instead.
    // Reading and writing the same texture is refused as well, as OpenGL leaves overlapping blits
    // undefined.
    if (desc.depth || (desc.source && !source) || source == destination) {
        kernel::logInfo2("[IGLDevice::StretchRect] Invalid source.\n");
        return false;
    }
    int32_t fromWidth = 0, fromHeight = 0;
    if (source) {
        fromWidth = int32_t(source->GetWidth());
        fromHeight = int32_t(source->GetHeight());
    } else {
        GetFrameSize(fromWidth, fromHeight);
    }
    const int32_t toWidth = int32_t(destination->GetWidth()), toHeight = int32_t(destination->GetHeight());
    // A missing rectangle means the whole surface. As the whole rectangles go through the same
    // test below, a surface of zero size is refused too.
    const int32_t wholeFrom[4] = {0, 0, fromWidth, fromHeight}, wholeTo[4] = {0, 0, toWidth, toHeight};
    const int32_t* a = desc.sourceRect ? desc.sourceRect : wholeFrom;
    const int32_t* b = desc.destinationRect ? desc.destinationRect : wholeTo;
    if (!inside(a, fromWidth, fromHeight) || !inside(b, toWidth, toHeight)) {
        kernel::logInfo2("[IGLDevice::StretchRect] Rectangle outside the surface.\n");
        return false;
    }
    const auto bind = glExtensionProcAs<BindFramebuffer>("glBindFramebuffer");
    const auto attach = glExtensionProcAs<FramebufferTexture2D>("glFramebufferTexture2D");
    const auto status = glExtensionProcAs<CheckFramebufferStatus>("glCheckFramebufferStatus");
    const auto blit = glExtensionProcAs<BlitFramebuffer>("glBlitFramebuffer");
    // The two framebuffer objects are made at the first copy and kept for later ones: index 0 is
    // for reading, index 1 for drawing.
    if (copyFramebuffers[0] == 0) glExtensionProcAs<GenFramebuffers>("glGenFramebuffers")(2, copyFramebuffers);
    // Framebuffer 0 is the window's own, so without a source texture the read side is the back
    // buffer and needs no attachment.
    bind(kReadFramebuffer, source ? copyFramebuffers[0] : 0);
    if (source) attach(kReadFramebuffer, kColorAttachment0, GL_TEXTURE_2D, source->GetTextureId(), 0);
    bind(kDrawFramebuffer, copyFramebuffers[1]);
    attach(kDrawFramebuffer, kColorAttachment0, GL_TEXTURE_2D, destination->GetTextureId(), 0);
    // Both sides are checked before the blit, which OpenGL refuses with an error when either
    // framebuffer is incomplete. The result is kept and not returned at once, as the attachments
    // and bindings still have to be undone.
    const bool ready =
        status(kReadFramebuffer) == kFramebufferComplete && status(kDrawFramebuffer) == kFramebufferComplete;
    if (ready) {
        // Rows of the back buffer counted from its bottom; a range given
        // the other way round turns the copy over.
        const GLint sy0 = source ? a[1] : fromHeight - a[1], sy1 = source ? a[3] : fromHeight - a[3];
        // The scissor test also clips blits, so a rectangle left from earlier drawing would cut
        // the copy. It is switched off for the blit and restored only if it was on.
        const bool scissor = glIsEnabled(GL_SCISSOR_TEST) != GL_FALSE;
        glDisable(GL_SCISSOR_TEST);
        // For a whole 480-row back buffer the source rows run from 480 - 0 = 480 down to 480 - 480
        // = 0, while the destination rows run from 0 upwards, so the frame's top row lands in row
        // 0. For a texture source they run from 0 to 480 on both sides and nothing is turned over.
        blit(a[0], sy0, a[2], sy1, b[0], b[1], b[2], b[3], GL_COLOR_BUFFER_BIT,
             desc.filter == 1 || desc.filter == 3 ? GL_LINEAR : GL_NEAREST);  // linear, anisotropic
        if (scissor) glEnable(GL_SCISSOR_TEST);
    }
    // The textures are detached so that the kept framebuffers do not hold on to storage of a
    // texture that is freed later.
    if (source) attach(kReadFramebuffer, kColorAttachment0, GL_TEXTURE_2D, 0, 0);
    attach(kDrawFramebuffer, kColorAttachment0, GL_TEXTURE_2D, 0, 0);
    // kFramebuffer names the read and the draw binding together, so this one call puts both back
    // to the window's framebuffer, where drawing goes on.
    bind(kFramebuffer, 0);
    // Only a copy that took place changes level 0, and only a texture with mipmaps has further
    // levels that would then show the old image.
    if (ready && !(destination->GetFlags() & TEXFLAG_NOMIPMAP)) {
        // A blit does not refresh generated mipmaps as copies into the
        // texture do; the layer's binding is put back afterwards.
        GLint bound = 0;
        glGetIntegerv(kTextureBinding2D, &bound);
        glBindTexture(GL_TEXTURE_2D, destination->GetTextureId());
        glExtensionProcAs<GenerateMipmap>("glGenerateMipmap")(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    }
    if (!ready) kernel::logInfo2("[IGLDevice::StretchRect] Incomplete framebuffer.\n");
    return ready;
}

// ---- Textures from descriptions ----
// The texture is made at once and loaded as a resource from its face files.


ITexture* IGLTextureManager::CreateTextureFromDesc(const char* textureName, const TextureDesc& desc) {
    if (!textureName) return nullptr;
    // The name alone decides: an existing texture is returned even if its description differs from
    // the one given.
    if (ITexture* existing = ITextureManager::LookupTexture(textureName)) return existing;
    const int32_t kind = desc.type ? *desc.type : TextureDesc::TEX2D;
    uint32_t flags = TEXFLAG_TEX2D;
    std::vector<std::string> files;
    const TextureFiles* given = desc.files.get();
    switch (kind) {
        case TextureDesc::TEX1D:
            // The given files may be missing altogether. The name is then empty, but the entry is
            // still added, so the face gets its name set in any case.
            flags = TEXFLAG_TEX1D;
            files.push_back(given ? given->file : "");
            break;
        // A 3D texture lists no file, so the loop that sets the face names does nothing for it.
        case TextureDesc::TEX3D: flags = TEXFLAG_TEX3D; break;
        case TextureDesc::CUBEMAP:
            // The support test comes before the texture object and its OpenGL name are made, so
            // nothing has to be undone here.
            if (!glHasExtension(GLExt::ARB_texture_cube_map)) {
                kernel::logInfo2("[IGLTextureManager::InternalAllocCubeMap] No hardware cubemap support.\n");
                return nullptr;
            }
            flags = TEXFLAG_CUBEMAP;
            for (int face = 0; face < 6; ++face) files.push_back(given ? given->faceFiles[face] : "");
            break;
        // A description without a type, or with one not listed above, is loaded as a 2D texture.
        default: files.push_back(given ? given->file : ""); break;
    }
    if (desc.flags) {
        if (desc.flags[TextureDesc::NOMIPMAP]) flags |= TEXFLAG_NOMIPMAP;
        if (desc.flags[TextureDesc::COMPRESSED]) flags |= TEXFLAG_COMPRESSED;
        if (desc.flags[TextureDesc::NORMALMAP]) flags |= TEXFLAG_NORMALMAP;
    }
    const TexLoadParams params = GetTexLoadParams();
    // The load parameters are applied on top of the description's own flags, so they have the
    // later word on them.
    flags = ApplyTexLoadParams(flags);
    const bool keepPixels = (params.setBits & 0x80000u) != 0;
    // This has to follow both steps above: compression is dropped on a device without it,
    // whichever of them set the flag.
    if (!GetDeviceCaps().textureCompression) flags &= ~uint32_t(TEXFLAG_COMPRESSED);

    IGLTexture* texture = newTexture("IGLTexture", textureName);
    if (!texture) return nullptr;
    glGenTextures(1, &texture->textureId);
    // The target is taken from the final flags and not from kind, with 2D as the fallback when
    // none of the other three flags is set.
    texture->target = (flags & TEXFLAG_TEX1D)     ? GL_TEXTURE_1D
                      : (flags & TEXFLAG_CUBEMAP) ? 0x8513u
                      : (flags & TEXFLAG_TEX3D)   ? 0x806Fu
                                                  : GL_TEXTURE_2D;
    texture->flags = flags;
    // The face names must be in place before the reload below, which opens these files.
    for (size_t face = 0; face < files.size(); ++face) texture->SetFaceImageName(uint32_t(face), files[face].c_str());

    texture->keepPixelsOnLoad = keepPixels;
    texture->setPriority(desc.loadParameter);
    // The texture is registered before it is loaded, so the failure branch below has to take it
    // out again.
    RegisterTexture(texture);
    // Open runs here; reading and decoding may go to the loader thread, and
    // the upload follows on this thread when the texture is first needed.
    // Files that do not open give no texture.
    if (!kernel::ResLoader::instance().reload(texture) && texture->isLoadFailed() &&
        texture->getState() == kernel::vxRes::kStateOpening) {
        // This undoes the steps above in a fixed order: the entry goes first, as its key is read
        // from the texture, then what the manager holds for it, and the object last. Only a
        // failure while still opening ends here; a later one, such as a file that opens but does
        // not decode, leaves the texture with the caller.
        textures.erase(texture->GetName());
        InternalFreeTexture(texture);
        kernel::l3ObjectFactory::installed()->destroyObject(texture);
        return nullptr;
    }
    // The caller may hold the texture before its image has arrived, so a non-null result does not
    // mean that the pixels are loaded.
    return texture;
}

}  // namespace vexel::glrender
