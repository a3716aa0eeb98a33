// Textures, cube textures and plain surfaces of the Direct3D-9-shaped
// device, and its render targets. Texture levels live on the CPU side so
// that any thread may create, lock and fill them; the device thread uploads
// changed levels when a texture is drawn with or drawn into.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/GLContext.h"
#include "platform/mesa/D3D9Internal.h"
#include "platform/posix/Log.h"
#include "platform/mesa/D3D9Resources.h"

namespace platform {

namespace d3d9resources {

// One face and level of a Texture or CubeTexture seen as a surface. It has no pixels of its own:
// description, lock and unlock all go to the owner's store. The device methods below use
// dynamic_cast to this class to tell a texture level, which a framebuffer object can hold, from
// the back buffer and depth surfaces.
class LevelSurface final : public IDirect3DSurface9 {
public:
    LevelSurface(ID3D9Unknown* owner, TextureStore* store, uint32_t face, uint32_t level)
        : owner(owner), store(store), face(face), level(level) {
        // The store lies inside the owner, so the surface keeps the owner alive for as long as it
        // points there. An application may thus release the texture first and go on using the
        // surface.
        owner->AddRef();
    }
    ~LevelSurface() override { owner->Release(); }
    HRESULT GetDesc(D3DSURFACE_DESC* out) override { return store->desc(level, out, D3DRTYPE_TEXTURE); }
    HRESULT LockRect(D3DLOCKED_RECT* locked, const Rect* rect, uint32_t) override {
        return store->lock(face, level, locked, rect);
    }
    HRESULT UnlockRect() override { return store->unlock(face, level); }
    TextureStore* storage() { return store; }
    uint32_t levelIndex() const { return level; }
    uint32_t faceIndex() const { return face; }

private:
    ID3D9Unknown* owner;
    TextureStore* store;
    uint32_t face, level;
};

// A two-dimensional texture is a store with one face, so each call that names a face passes 0.
class Texture final : public IDirect3DTexture9 {
public:
    Texture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, D3DFORMAT format, uint32_t pool)
        : store(w, h, levels, usage, format, pool, 1) {}
    uint32_t GetType() override { return D3DRTYPE_TEXTURE; }
    uint32_t GetLevelCount() override { return store.levelCount; }
    uint32_t SetLOD(uint32_t level) override { return setLod(store, level); }
    uint32_t GetLOD() override { return store.lod; }
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) override {
        return store.desc(level, desc, D3DRTYPE_TEXTURE);
    }
    HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) override {
        // GetSurfaceLevel makes a new LevelSurface on each call. Two calls for one level give
        // different pointers that lead to the same pixels, so surface pointers cannot be compared
        // to tell levels apart.
        if (!surface || level >= store.levelCount) return D3DERR_INVALIDCALL;
        *surface = new LevelSurface(this, &store, 0, level);
        return D3D_OK;
    }
    HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const Rect* rect, uint32_t) override {
        return store.lock(0, level, locked, rect);
    }
    HRESULT UnlockRect(uint32_t level) override { return store.unlock(0, level); }

    // Shared by both texture classes. It returns the value from before the call, as SetLOD must,
    // and reads and writes it under the store's mutex because textures may be used from several
    // threads.
    static uint32_t setLod(TextureStore& store, uint32_t level) {
        std::lock_guard<std::mutex> hold(store.mutex);
        const uint32_t previous = store.lod;
        // Only managed textures take a new value; for the other pools the call changes nothing and
        // still reports the old one. The level is held to the last one there is: with 4 levels,
        // asking for 9 stores 3.
        if (store.pool == D3DPOOL_MANAGED) store.lod = std::min(level, store.levelCount - 1);
        return previous;
    }
    TextureStore store;
};

// Six square faces in one store. The face number passes straight through to the store, in
// Direct3D's order of +X, -X, +Y, -Y, +Z, -Z, which is also GL's order of cube targets.
class CubeTexture final : public IDirect3DCubeTexture9 {
public:
    CubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, uint32_t pool)
        : store(edge, edge, levels, usage, format, pool, 6) {}
    uint32_t GetType() override { return D3DRTYPE_CUBETEXTURE; }
    uint32_t GetLevelCount() override { return store.levelCount; }
    uint32_t SetLOD(uint32_t level) override { return Texture::setLod(store, level); }
    uint32_t GetLOD() override { return store.lod; }
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) override {
        return store.desc(level, desc, D3DRTYPE_CUBETEXTURE);
    }
    HRESULT GetCubeMapSurface(uint32_t face, uint32_t level, IDirect3DSurface9** surface) override {
        // The face has to be checked as well as the level, since both later pick the storage and
        // the GL target.
        if (!surface || face >= 6 || level >= store.levelCount) return D3DERR_INVALIDCALL;
        *surface = new LevelSurface(this, &store, face, level);
        return D3D_OK;
    }
    HRESULT LockRect(uint32_t face, uint32_t level, D3DLOCKED_RECT* locked, const Rect* rect, uint32_t) override {
        return store.lock(face, level, locked, rect);
    }
    HRESULT UnlockRect(uint32_t face, uint32_t level) override { return store.unlock(face, level); }
    TextureStore store;
};

// Finds the store behind a base pointer. The casts are static and rest on GetType alone, so
// whatever is not a cube texture is taken for a Texture; a further texture class would need its
// own case here. Null gives null, which PreLoad turns into an error.
TextureStore* storeOf(IDirect3DBaseTexture9* texture) {
    if (!texture) return nullptr;
    if (texture->GetType() == D3DRTYPE_CUBETEXTURE) return &static_cast<CubeTexture*>(texture)->store;
    return &static_cast<Texture*>(texture)->store;
}

// A surface with CPU pixels of its own (depth-stencil, off-screen).
class PlainSurface final : public IDirect3DSurface9 {
public:
    PlainSurface(uint32_t w, uint32_t h, D3DFORMAT format, uint32_t usage)
        : desc{format, D3DRTYPE_SURFACE, usage, D3DPOOL_DEFAULT, 0, 0, w, h} {
        // Two bytes a pixel for the 16-bit depth formats and four for the rest. A 100 x 50 D16
        // surface gets a pitch of 200 and 10000 zeroed bytes. readBack relies on rows packed this
        // tightly.
        const uint32_t bytes = format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D16 ? 2 : 4;
        pitch = w * bytes;
        pixels.assign(size_t(pitch) * h, 0);
    }
    HRESULT GetDesc(D3DSURFACE_DESC* out) override {
        if (!out) return D3DERR_INVALIDCALL;
        *out = desc;
        return D3D_OK;
    }
    HRESULT LockRect(D3DLOCKED_RECT* locked, const Rect* rect, uint32_t) override {
        // Only the whole surface can be locked, and only once at a time. A rectangle or a second
        // lock is refused, before any state changes.
        if (!locked || rect || isLocked) return D3DERR_INVALIDCALL;
        // Only the lockable depth formats hand out their memory.
        if (desc.Format != D3DFMT_D16_LOCKABLE && desc.Format != D3DFMT_D32F_LOCKABLE) return D3DERR_INVALIDCALL;
        // From here until UnlockRect the caller holds a pointer into pixels, and readBack leaves
        // them alone.
        isLocked = true;
        locked->Pitch = int32_t(pitch);
        locked->pBits = pixels.data();
        return D3D_OK;
    }
    HRESULT UnlockRect() override {
        if (!isLocked) return D3DERR_INVALIDCALL;
        isLocked = false;
        return D3D_OK;
    }

    ~PlainSurface() override {
        // Both are set only once depthBuffer has made the storage, so a surface never drawn with
        // makes no GL call here. One that was drawn with needs the context current at its last
        // release.
        if (renderbuffer && deleteRenderbuffers) deleteRenderbuffers(1, &renderbuffer);
    }
    // The GL storage a framebuffer object draws its depth into, made at
    // the first use; 0 when the format has none.
    GLuint depthBuffer(ResourceGL& gl) {
        // One test covers three cases: storage already made, a surface that is not depth-stencil,
        // and a GL without renderbuffers. The first returns the name, the other two return 0,
        // which bindRenderTarget takes as no depth.
        if (renderbuffer || !(desc.Usage & D3DUSAGE_DEPTHSTENCIL) || !gl.genRenderbuffers) return renderbuffer;
        // The packed depth and stencil format is the starting choice and stays for D24S8 and
        // D24FS8, the two formats hasStencil names. The lines below replace it for the formats
        // without stencil. The two lists have to agree, since hasStencil decides which attachment
        // point is used.
        GLenum internal = GL_DEPTH24_STENCIL8;
        if (desc.Format == D3DFMT_D16 || desc.Format == D3DFMT_D16_LOCKABLE) internal = GL_DEPTH_COMPONENT16;
        if (desc.Format == D3DFMT_D32F_LOCKABLE) internal = GL_DEPTH_COMPONENT32F;
        if (desc.Format == D3DFMT_D24X8 || desc.Format == D3DFMT_D32) internal = GL_DEPTH_COMPONENT24;
        gl.genRenderbuffers(1, &renderbuffer);
        gl.bindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        gl.renderbufferStorage(GL_RENDERBUFFER, internal, GLsizei(desc.Width), GLsizei(desc.Height));
        gl.bindRenderbuffer(GL_RENDERBUFFER, 0);
        // Kept so that the destructor, which is handed no ResourceGL, can delete the renderbuffer.
        deleteRenderbuffers = gl.deleteRenderbuffers;
        return renderbuffer;
    }
    bool hasStencil() const { return desc.Format == D3DFMT_D24S8 || desc.Format == D3DFMT_D24FS8; }
    D3DFORMAT format() const { return desc.Format; }
    bool lockable() const { return desc.Format == D3DFMT_D16_LOCKABLE || desc.Format == D3DFMT_D32F_LOCKABLE; }
    // Copies what was drawn into the depth buffer to the pixels a lock
    // hands out: 0..1 as floats or as 16-bit fractions of 65535, rows top
    // first (texture targets are drawn top row first). The framebuffer
    // object bound for reading holds this surface's depth.
    void readBack(ResourceGL& gl) {
        // Nothing is copied if the surface was never drawn into or cannot be locked, as nobody
        // could see the result. While it is locked the pixels belong to the caller and are not
        // overwritten.
        if (!renderbuffer || !lockable() || !gl.readPixels || isLocked) return;
        const bool floats = desc.Format == D3DFMT_D32F_LOCKABLE;
        // GL pads rows to 4 bytes by default. A D16 surface 3 pixels wide has rows of 6 bytes,
        // which would be written 8 apart and run past the end of pixels.
        gl.pixelStorei(GL_PACK_ALIGNMENT, 1);
        // The type follows the format so that GL writes as many bytes a pixel as the constructor
        // reserved: 4 for floats, 2 for 16-bit fractions.
        gl.readPixels(0, 0, GLsizei(desc.Width), GLsizei(desc.Height), GL_DEPTH_COMPONENT,
                      floats ? GL_FLOAT : GL_UNSIGNED_SHORT, pixels.data());
    }

private:
    D3DSURFACE_DESC desc;
    uint32_t pitch;
    std::vector<uint8_t> pixels;
    bool isLocked = false;
    // Zero until depthBuffer first makes the storage; GL never gives out 0 as a name.
    GLuint renderbuffer = 0;
    void (*deleteRenderbuffers)(GLsizei, const GLuint*) = nullptr;
};

}  // namespace d3d9resources

using namespace d3d9resources;

HRESULT IDirect3DDevice9::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                        D3DFORMAT format, uint32_t pool, IDirect3DTexture9** texture, void*) {
    if (!texture || width == 0 || height == 0 || width > 8192 || height > 8192) return D3DERR_INVALIDCALL;
    // The size of a single pixel or block serves as the format test: a format the store cannot
    // measure gives 0 and is refused here, before any texture is made.
    if (D3D9LevelBytes(format, 1, 1) == 0) return D3DERR_INVALIDCALL;
    // What is drawn into a render target lives in GL, so the other pools are refused for it.
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    *texture = new Texture(width, height, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                            uint32_t pool, IDirect3DCubeTexture9** texture, void*) {
    // The same limits as CreateTexture, with one edge for both dimensions as cube faces are
    // square.
    if (!texture || edge == 0 || edge > 8192 || D3D9LevelBytes(format, 1, 1) == 0) return D3DERR_INVALIDCALL;
    *texture = new CubeTexture(edge, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t,
                                                    uint32_t, int32_t, IDirect3DSurface9** surface, void*) {
    if (!surface || width == 0 || height == 0 || width > 8192 || height > 8192) return D3DERR_INVALIDCALL;
    const bool known = format == D3DFMT_D16 || format == D3DFMT_D24S8 || format == D3DFMT_D24X8 ||
                       format == D3DFMT_D32 || format == D3DFMT_D24FS8 || format == D3DFMT_D16_LOCKABLE ||
                       format == D3DFMT_D32F_LOCKABLE;
    // An unsupported format gets a different error from bad arguments, so a caller can go on to
    // try another format. No GL object is made here; the renderbuffer waits for the first bind.
    if (!known) return D3DERR_NOTAVAILABLE;
    *surface = new PlainSurface(width, height, format, D3DUSAGE_DEPTHSTENCIL);
    return D3D_OK;
}

namespace {

// A texture level as the colour of the framebuffer object bound at
// `binding`; the level's GL storage is made first.
bool attachLevel(D3D9DeviceResources& r, GLenum binding, LevelSurface* surface) {
    // Used for drawing, for reading back and for both sides of a copy. The caller must have bound
    // a framebuffer object of its own at the binding point, as the default framebuffer takes no
    // attachments.
    ResourceGL& gl = r.gl;
    TextureStore* store = surface->storage();
    // The upload comes first because the attachment needs a texture name with storage, and because
    // changed CPU pixels have to be in GL before something is drawn over or copied from them.
    const GLuint name = store->upload(gl);
    // This counts on unit 0 being the active one, which is how applyStage leaves it. Without the
    // reset the record would still name the texture bound before.
    r.units[0].name = 0;  // the upload bound it on the active unit
    // GL numbers the six face targets in a row from positive X, so face 2 becomes the positive Y
    // target.
    const GLenum target = store->faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + surface->faceIndex() : GL_TEXTURE_2D;
    gl.framebufferTexture2D(binding, GL_COLOR_ATTACHMENT0, target, name, GLint(surface->levelIndex()));
    return gl.checkFramebufferStatus(binding) == GL_FRAMEBUFFER_COMPLETE;
}

// Empty and mirrored rectangles fail along with those that stick out. The signed tests come first:
// once left and top are known to be at least 0 and right and bottom greater, the casts to unsigned
// cannot wrap.
bool insideSurface(const Rect& r, const D3DSURFACE_DESC& desc) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= desc.Width &&
           uint32_t(r.bottom) <= desc.Height;
}

}  // namespace

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) {
    // Both sides have to be texture levels; the back buffer, a depth surface and null all end as
    // null pointers here and are refused.
    auto* from = dynamic_cast<LevelSurface*>(renderTarget);
    auto* to = dynamic_cast<LevelSurface*>(destination);
    if (!from || !to) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC a{}, b{};
    from->GetDesc(&a);
    to->GetDesc(&b);
    // The copy neither scales nor converts, so size and format must match exactly.
    if (a.Width != b.Width || a.Height != b.Height || a.Format != b.Format) return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT src{}, dst{};
    D3D9DeviceResources& r = resources();
    ResourceGL& gl = r.gl;
    GLFormat f{};
    // glFormatOf is part of the test and also fills in f, which the read below needs. When any
    // part fails, the copy falls through to the CPU pixels further down.
    if ((a.Usage & D3DUSAGE_RENDERTARGET) && gl.readPixels && gl.genFramebuffers && glFormatOf(a.Format, f)) {
        // What was drawn lives in GL: read it back, top row first.
        if (!r.copyFramebuffers[0]) gl.genFramebuffers(2, r.copyFramebuffers);
        gl.bindFramebuffer(GL_READ_FRAMEBUFFER, r.copyFramebuffers[0]);
        bool read = false;
        // The order matters: the destination is locked only after the source has attached, so a
        // failed attachment leaves no lock behind.
        if (attachLevel(r, GL_READ_FRAMEBUFFER, from) && to->LockRect(&dst, nullptr, 0) >= 0) {
            std::vector<uint8_t> rows(size_t(D3D9LevelBytes(a.Format, a.Width, a.Height)));
            // The rows GL writes are packed without gaps, while the destination has its own pitch,
            // hence the copy row by row. A 64 x 32 level with 4 bytes a pixel has 8192 bytes in
            // all and 256 a row.
            const uint32_t rowBytes = uint32_t(rows.size() / std::max(a.Height, 1u));
            gl.pixelStorei(GL_PACK_ALIGNMENT, 1);
            gl.readPixels(0, 0, GLsizei(a.Width), GLsizei(a.Height), f.format, f.type, rows.data());
            for (uint32_t y = 0; y < a.Height; ++y) {
                std::memcpy(static_cast<uint8_t*>(dst.pBits) + size_t(y) * size_t(dst.Pitch),
                            rows.data() + size_t(y) * rowBytes, rowBytes);
            }
            to->UnlockRect();
            read = true;
        }
        // Binding GL_FRAMEBUFFER sets reading and drawing together, so this restores both to the
        // current target, whether the read worked or not.
        gl.bindFramebuffer(GL_FRAMEBUFFER, r.target ? r.drawFramebuffer : 0);
        return read ? D3D_OK : D3DERR_INVALIDCALL;
    }
    if (from->LockRect(&src, nullptr, D3DLOCK_READONLY) < 0) return D3DERR_INVALIDCALL;
    // If the second lock fails the first is undone, or the source would stay locked after an
    // error.
    if (to->LockRect(&dst, nullptr, 0) < 0) {
        from->UnlockRect();
        return D3DERR_INVALIDCALL;
    }
    std::memcpy(dst.pBits, src.pBits, D3D9LevelBytes(a.Format, a.Width, a.Height));
    to->UnlockRect();
    from->UnlockRect();
    return D3D_OK;
}

// ---------------------------------------------------------------- render targets


HRESULT IDirect3DDevice9::bindRenderTarget() {
    // Makes GL draw into whatever r.target and r.depthStencil now say. SetRenderTarget and
    // SetDepthStencilSurface change those and then call this. A null target means the back buffer,
    // which is framebuffer 0.
    D3D9DeviceResources& r = resources();
    ResourceGL& gl = r.gl;
    if (!gl.bindFramebuffer || !gl.genFramebuffers) return D3DERR_NOTAVAILABLE;
    // The draws leave the depth they were given: a lockable surface keeps
    // what they drew there, as its lock shows it.
    if (auto* drawn = dynamic_cast<PlainSurface*>(r.drawnDepth); drawn && r.drawFramebuffer) {
        // This has to happen before the attachments change below: drawFramebuffer still holds the
        // depth of the last draws, and that is where readBack reads from.
        gl.bindFramebuffer(GL_READ_FRAMEBUFFER, r.drawFramebuffer);
        drawn->readBack(gl);
    }
    // The slot is emptied once its depth has been read, and filled again only when a depth buffer
    // has been attached, so the same depth is not read back again by a later bind to the back
    // buffer.
    D3D9DeviceResources::hold<IDirect3DSurface9>(r.drawnDepth, nullptr);
    auto* level = dynamic_cast<LevelSurface*>(r.target);
    if (!level) {
        gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
        D3DSURFACE_DESC back{}, depth{};
        IDirect3DSurface9* surface = nullptr;
        // The getters hand out a reference, which is released once the description is taken. If a
        // query fails, its description stays zeroed and goes on as size 0 or an unknown depth
        // format.
        if (GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface) >= 0 && surface) {
            surface->GetDesc(&back);
            surface->Release();
        }
        surface = nullptr;
        if (GetDepthStencilSurface(&surface) >= 0 && surface) {
            surface->GetDesc(&depth);
            surface->Release();
        }
        // The flag tells a texture target from the back buffer. The two keep their rows in
        // opposite order, so the rest of the device has to know which one it draws into.
        targetChanged(back.Width, back.Height, false, depth.Format);
        return D3D_OK;
    }
    if (!r.drawFramebuffer) gl.genFramebuffers(1, &r.drawFramebuffer);
    gl.bindFramebuffer(GL_FRAMEBUFFER, r.drawFramebuffer);
    const bool colour = attachLevel(r, GL_FRAMEBUFFER, level);
    auto* depth = dynamic_cast<PlainSurface*>(r.depthStencil);
    const GLuint buffer = depth ? depth->depthBuffer(gl) : 0;
    // Both points are cleared first because the framebuffer object is reused. After a D24S8
    // surface, attaching a D16 one would replace only the depth and leave the old stencil in
    // place.
    gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (buffer) {
        gl.framebufferRenderbuffer(GL_FRAMEBUFFER, depth->hasStencil() ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                   GL_RENDERBUFFER, buffer);
    }
    // The check is repeated here because attachLevel looked before the depth was changed: a depth
    // buffer that does not fit can also make the framebuffer incomplete.
    if (!colour || gl.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        detail::logLine("IDirect3DDevice9::SetRenderTarget", "The texture cannot be drawn into.");
        D3D9DeviceResources::hold<IDirect3DSurface9>(r.target, nullptr);
        // With the target now null this second call takes the back buffer branch and returns, so
        // it goes no deeper than one level. The device is left able to draw, though the caller
        // gets an error.
        bindRenderTarget();
        return D3DERR_INVALIDCALL;
    }
    // Remembers whose depth is attached, so that the next bind can read it back even if
    // r.depthStencil has been changed by then.
    if (buffer) D3D9DeviceResources::hold<IDirect3DSurface9>(r.drawnDepth, depth);
    D3DSURFACE_DESC desc{};
    level->GetDesc(&desc);
    targetChanged(desc.Width, desc.Height, true, buffer ? depth->format() : D3DFMT_UNKNOWN);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) {
    if (index != 0 || !surface) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    if (surface->GetDesc(&desc) < 0 || !(desc.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    D3D9DeviceResources& r = resources();
    // Only texture levels are kept. Any other surface that passed the usage test is stored as
    // null, which stands for the back buffer here and in GetRenderTarget.
    D3D9DeviceResources::hold<IDirect3DSurface9>(r.target, dynamic_cast<LevelSurface*>(surface) ? surface : nullptr);
    return bindRenderTarget();
}

HRESULT IDirect3DDevice9::GetRenderTarget(uint32_t index, IDirect3DSurface9** surface) {
    if (index != 0 || !surface) return D3DERR_INVALIDCALL;
    D3D9DeviceResources& r = resources();
    if (!r.target) return GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, surface);
    // The caller gets a reference of its own and has to release it, just as with the back buffer
    // above.
    r.target->AddRef();
    *surface = r.target;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    D3D9DeviceResources& r = resources();
    auto* own = dynamic_cast<PlainSurface*>(surface);
    if (surface) {
        D3DSURFACE_DESC desc{};
        if (surface->GetDesc(&desc) < 0 || !(desc.Usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    }
    // Three cases: null turns depth off, a PlainSurface becomes the bound depth, and a surface of
    // another class is taken as the device's own depth buffer, which the flag records while
    // r.depthStencil stays null.
    r.autoDepthStencil = surface && !own;
    D3D9DeviceResources::hold<IDirect3DSurface9>(r.depthStencil, own);
    // The depth is an attachment of the texture framebuffer, so it has to be bound again when a
    // texture is the target. The back buffer has no such attachment to change.
    return r.target ? bindRenderTarget() : D3D_OK;
}

void IDirect3DDevice9::setProgramClip(float x, float yScale, float y) {
    // Keeps for shader programs the clip space correction that applyTransform puts into the fixed
    // function's projection. For an 800 x 600 viewport that is x 0.00125, yScale 1 and y -1/600;
    // with rows turned over, yScale is -1 and y is +1/600.
    float* clip = resources().programClip;
    clip[0] = x;
    clip[1] = yScale;
    clip[2] = y;
}

void IDirect3DDevice9::forgetStageTexture(uint32_t stage) {
    // applyStage calls this before it changes the unit, so the record no longer counts as known. A
    // stage past the eighth has no record and is ignored.
    if (stage < 8) resources().units[stage].known = false;
}

void IDirect3DDevice9::resetRenderTargets() {
    D3D9DeviceResources& r = resources();
    // All three slots are emptied so that no surface is kept alive by the device. Depth drawn so
    // far is dropped without being read back, unlike in bindRenderTarget.
    D3D9DeviceResources::hold<IDirect3DSurface9>(r.target, nullptr);
    D3D9DeviceResources::hold<IDirect3DSurface9>(r.depthStencil, nullptr);
    D3D9DeviceResources::hold<IDirect3DSurface9>(r.drawnDepth, nullptr);
    r.autoDepthStencil = true;
    if (r.gl.bindFramebuffer) r.gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
}

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const Rect* sourceRect,
                                      IDirect3DSurface9* destination, const Rect* destinationRect, uint32_t filter) {
    D3D9DeviceResources& r = resources();
    ResourceGL& gl = r.gl;
    if (!source || !destination || !gl.blitFramebuffer || !gl.genFramebuffers) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC from{}, to{};
    if (source->GetDesc(&from) < 0 || destination->GetDesc(&to) < 0) return D3DERR_INVALIDCALL;
    // Colour only, into a render target.
    if (((from.Usage | to.Usage) & D3DUSAGE_DEPTHSTENCIL) || !(to.Usage & D3DUSAGE_RENDERTARGET)) {
        return D3DERR_INVALIDCALL;
    }
    // A missing rectangle means the whole surface. The two may differ in size, in which case the
    // blit scales.
    const Rect a = sourceRect ? *sourceRect : Rect{0, 0, int32_t(from.Width), int32_t(from.Height)};
    const Rect b = destinationRect ? *destinationRect : Rect{0, 0, int32_t(to.Width), int32_t(to.Height)};
    if (!insideSurface(a, from) || !insideSurface(b, to)) return D3DERR_INVALIDCALL;
    auto* sourceLevel = dynamic_cast<LevelSurface*>(source);
    auto* destinationLevel = dynamic_cast<LevelSurface*>(destination);
    if (!r.copyFramebuffers[0]) gl.genFramebuffers(2, r.copyFramebuffers);
    auto bindSide = [&](GLenum binding, GLuint framebuffer, LevelSurface* level) {
        // A null level is the back buffer: framebuffer 0 is bound and there is nothing to attach.
        // Source and destination use separate framebuffer objects so that both can be attached at
        // once.
        gl.bindFramebuffer(binding, level ? framebuffer : 0);
        return !level || attachLevel(r, binding, level);
    };
    const bool ready = bindSide(GL_READ_FRAMEBUFFER, r.copyFramebuffers[0], sourceLevel) &&
                       bindSide(GL_DRAW_FRAMEBUFFER, r.copyFramebuffers[1], destinationLevel);
    if (ready) {
        // Texture rows run top first, the back buffer's bottom up: a range
        // given the other way round turns the copy over.
        auto rows = [](const Rect& rect, bool topFirst, uint32_t height, GLint& y0, GLint& y1) {
            // For a surface 600 high, rows 10 to 110 stay 10 to 110 in a texture and become 590 to
            // 490 in the back buffer. Between a texture and the back buffer one range runs down
            // and the other up, and GL flips the image; between two of a kind it does not.
            y0 = topFirst ? rect.top : GLint(height) - rect.top;
            y1 = topFirst ? rect.bottom : GLint(height) - rect.bottom;
        };
        GLint sy0 = 0, sy1 = 0, dy0 = 0, dy1 = 0;
        rows(a, sourceLevel != nullptr, from.Height, sy0, sy1);
        rows(b, destinationLevel != nullptr, to.Height, dy0, dy1);
        // The scissor test also clips blits, so it is turned off for the copy and put back only if
        // it was on.
        const bool scissor = gl.isEnabled(GL_SCISSOR_TEST) != GL_FALSE;
        gl.disable(GL_SCISSOR_TEST);
        gl.blitFramebuffer(a.left, sy0, a.right, sy1, b.left, dy0, b.right, dy1, GL_COLOR_BUFFER_BIT,
                           filter == D3DTEXF_LINEAR || filter == D3DTEXF_ANISOTROPIC ? GL_LINEAR : GL_NEAREST);
        if (scissor) gl.enable(GL_SCISSOR_TEST);
    }
    gl.bindFramebuffer(GL_FRAMEBUFFER, r.target ? r.drawFramebuffer : 0);
    return ready ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::PreLoad(IDirect3DBaseTexture9* texture) {
    D3D9DeviceResources& r = resources();
    TextureStore* store = storeOf(texture);
    // A null texture ends here too, since storeOf gives null for it.
    if (!store || !r.gl.loaded) return D3DERR_INVALIDCALL;
    store->upload(r.gl);
    // The upload leaves the texture bound on the active unit. Unbinding it and setting the record
    // to 0 keeps GL and the device's record of unit 0 in step.
    r.gl.bindTexture(store->faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 0);
    r.units[0].name = 0;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetCursorProperties(uint32_t, uint32_t, IDirect3DSurface9* image) {
    // The caps offer no hardware cursor; the render layer draws its own.
    return image ? D3D_OK : D3DERR_INVALIDCALL;
}

// The switch is one global value, so it acts on every device in the process and stays as set until
// the next call.
void setD3D9CompressedUploadForTesting(bool allowed) { g_compressedUpload = allowed; }

}  // namespace platform
