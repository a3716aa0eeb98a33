// Textures, buffers, declarations, queries, programs and drawing of the
// Direct3D-9-shaped device. Texture levels and buffer contents live on the
// CPU side so that any thread may create, lock and fill them; the device
// thread uploads changed texture levels when a texture is drawn with, and
// the changed bytes of vertex and index buffers into their GL buffer
// objects before a draw reads them.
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

namespace platform {

namespace {

std::atomic<bool> g_compressedUpload{true};
// Bumped whenever a texture's GL object goes: what the draws remember of
// the texture units is then forgotten (GL unbinds a deleted texture).
std::atomic<uint64_t> g_textureGeneration{1};

// ---------------------------------------------------------------- GL entry points

struct ResourceGL {
    bool loaded = false;
    bool s3tc = false;
    void (*genTextures)(GLsizei, GLuint*) = nullptr;
    void (*deleteTextures)(GLsizei, const GLuint*) = nullptr;
    void (*bindTexture)(GLenum, GLuint) = nullptr;
    void (*texImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) = nullptr;
    void (*compressedTexImage2D)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*) = nullptr;
    void (*texParameteri)(GLenum, GLenum, GLint) = nullptr;
    void (*texParameterf)(GLenum, GLenum, GLfloat) = nullptr;
    void (*pixelStorei)(GLenum, GLint) = nullptr;
    void (*activeTexture)(GLenum) = nullptr;
    void (*clientActiveTexture)(GLenum) = nullptr;
    void (*enable)(GLenum) = nullptr;
    void (*disable)(GLenum) = nullptr;
    void (*enableClientState)(GLenum) = nullptr;
    void (*disableClientState)(GLenum) = nullptr;
    void (*vertexPointer)(GLint, GLenum, GLsizei, const void*) = nullptr;
    void (*normalPointer)(GLenum, GLsizei, const void*) = nullptr;
    void (*colorPointer)(GLint, GLenum, GLsizei, const void*) = nullptr;
    void (*texCoordPointer)(GLint, GLenum, GLsizei, const void*) = nullptr;
    void (*drawArrays)(GLenum, GLint, GLsizei) = nullptr;
    void (*drawElements)(GLenum, GLsizei, GLenum, const void*) = nullptr;
    void (*matrixMode)(GLenum) = nullptr;
    void (*loadMatrixf)(const GLfloat*) = nullptr;
    void (*multMatrixf)(const GLfloat*) = nullptr;
    const GLubyte* (*getString)(GLenum) = nullptr;
    GLuint (*createShader)(GLenum) = nullptr;
    void (*shaderSource)(GLuint, GLsizei, const GLchar* const*, const GLint*) = nullptr;
    void (*compileShader)(GLuint) = nullptr;
    void (*getShaderiv)(GLuint, GLenum, GLint*) = nullptr;
    void (*getShaderInfoLog)(GLuint, GLsizei, GLsizei*, GLchar*) = nullptr;
    void (*deleteShader)(GLuint) = nullptr;
    GLuint (*createProgram)() = nullptr;
    void (*attachShader)(GLuint, GLuint) = nullptr;
    void (*bindAttribLocation)(GLuint, GLuint, const GLchar*) = nullptr;
    void (*linkProgram)(GLuint) = nullptr;
    void (*getProgramiv)(GLuint, GLenum, GLint*) = nullptr;
    void (*getProgramInfoLog)(GLuint, GLsizei, GLsizei*, GLchar*) = nullptr;
    void (*deleteProgram)(GLuint) = nullptr;
    void (*useProgram)(GLuint) = nullptr;
    GLint (*getUniformLocation)(GLuint, const GLchar*) = nullptr;
    void (*uniform1i)(GLint, GLint) = nullptr;
    void (*uniform4fv)(GLint, GLsizei, const GLfloat*) = nullptr;
    void (*uniform4iv)(GLint, GLsizei, const GLint*) = nullptr;
    void (*vertexAttribPointer)(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*) = nullptr;
    void (*enableVertexAttribArray)(GLuint) = nullptr;
    void (*disableVertexAttribArray)(GLuint) = nullptr;
    void (*genQueries)(GLsizei, GLuint*) = nullptr;
    void (*deleteQueries)(GLsizei, const GLuint*) = nullptr;
    void (*beginQuery)(GLenum, GLuint) = nullptr;
    void (*endQuery)(GLenum) = nullptr;
    void (*getQueryObjectuiv)(GLuint, GLenum, GLuint*) = nullptr;
    void (*flush)() = nullptr;
    void (*color4f)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    GLboolean (*isEnabled)(GLenum) = nullptr;
    void (*materialfv)(GLenum, GLenum, const GLfloat*) = nullptr;
    void (*genFramebuffers)(GLsizei, GLuint*) = nullptr;
    void (*deleteFramebuffers)(GLsizei, const GLuint*) = nullptr;
    void (*bindFramebuffer)(GLenum, GLuint) = nullptr;
    void (*framebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint) = nullptr;
    void (*framebufferRenderbuffer)(GLenum, GLenum, GLenum, GLuint) = nullptr;
    GLenum (*checkFramebufferStatus)(GLenum) = nullptr;
    void (*blitFramebuffer)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum) = nullptr;
    void (*genRenderbuffers)(GLsizei, GLuint*) = nullptr;
    void (*deleteRenderbuffers)(GLsizei, const GLuint*) = nullptr;
    void (*bindRenderbuffer)(GLenum, GLuint) = nullptr;
    void (*renderbufferStorage)(GLenum, GLenum, GLsizei, GLsizei) = nullptr;
    void (*readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
    void (*genBuffers)(GLsizei, GLuint*) = nullptr;
    void (*deleteBuffers)(GLsizei, const GLuint*) = nullptr;
    void (*bindBuffer)(GLenum, GLuint) = nullptr;
    void (*bufferData)(GLenum, GLsizeiptr, const void*, GLenum) = nullptr;
    void (*bufferSubData)(GLenum, GLintptr, GLsizeiptr, const void*) = nullptr;
    void (*genVertexArrays)(GLsizei, GLuint*) = nullptr;
    void (*bindVertexArray)(GLuint) = nullptr;
    void (*drawElementsBaseVertex)(GLenum, GLsizei, GLenum, const void*, GLint) = nullptr;
    // Buffer objects hold vertex and index data; without them (never on
    // Mesa) draws read the CPU copies as client arrays.
    bool buffers = false;
};

template <class F>
void load(F& slot, const char* name) {
    slot = reinterpret_cast<F>(getProcAddress(name));
}

void loadResourceGL(ResourceGL& gl) {
    if (gl.loaded) return;
    load(gl.genTextures, "glGenTextures");
    load(gl.deleteTextures, "glDeleteTextures");
    load(gl.bindTexture, "glBindTexture");
    load(gl.texImage2D, "glTexImage2D");
    load(gl.compressedTexImage2D, "glCompressedTexImage2D");
    load(gl.texParameteri, "glTexParameteri");
    load(gl.texParameterf, "glTexParameterf");
    load(gl.pixelStorei, "glPixelStorei");
    load(gl.activeTexture, "glActiveTexture");
    load(gl.clientActiveTexture, "glClientActiveTexture");
    load(gl.enable, "glEnable");
    load(gl.disable, "glDisable");
    load(gl.enableClientState, "glEnableClientState");
    load(gl.disableClientState, "glDisableClientState");
    load(gl.vertexPointer, "glVertexPointer");
    load(gl.normalPointer, "glNormalPointer");
    load(gl.colorPointer, "glColorPointer");
    load(gl.texCoordPointer, "glTexCoordPointer");
    load(gl.drawArrays, "glDrawArrays");
    load(gl.drawElements, "glDrawElements");
    load(gl.matrixMode, "glMatrixMode");
    load(gl.loadMatrixf, "glLoadMatrixf");
    load(gl.multMatrixf, "glMultMatrixf");
    load(gl.getString, "glGetString");
    load(gl.createShader, "glCreateShader");
    load(gl.shaderSource, "glShaderSource");
    load(gl.compileShader, "glCompileShader");
    load(gl.getShaderiv, "glGetShaderiv");
    load(gl.getShaderInfoLog, "glGetShaderInfoLog");
    load(gl.deleteShader, "glDeleteShader");
    load(gl.createProgram, "glCreateProgram");
    load(gl.attachShader, "glAttachShader");
    load(gl.bindAttribLocation, "glBindAttribLocation");
    load(gl.linkProgram, "glLinkProgram");
    load(gl.getProgramiv, "glGetProgramiv");
    load(gl.getProgramInfoLog, "glGetProgramInfoLog");
    load(gl.deleteProgram, "glDeleteProgram");
    load(gl.useProgram, "glUseProgram");
    load(gl.getUniformLocation, "glGetUniformLocation");
    load(gl.uniform1i, "glUniform1i");
    load(gl.uniform4fv, "glUniform4fv");
    load(gl.uniform4iv, "glUniform4iv");
    load(gl.vertexAttribPointer, "glVertexAttribPointer");
    load(gl.enableVertexAttribArray, "glEnableVertexAttribArray");
    load(gl.disableVertexAttribArray, "glDisableVertexAttribArray");
    load(gl.genQueries, "glGenQueries");
    load(gl.deleteQueries, "glDeleteQueries");
    load(gl.beginQuery, "glBeginQuery");
    load(gl.endQuery, "glEndQuery");
    load(gl.getQueryObjectuiv, "glGetQueryObjectuiv");
    load(gl.flush, "glFlush");
    load(gl.color4f, "glColor4f");
    load(gl.isEnabled, "glIsEnabled");
    load(gl.materialfv, "glMaterialfv");
    load(gl.genFramebuffers, "glGenFramebuffers");
    load(gl.deleteFramebuffers, "glDeleteFramebuffers");
    load(gl.bindFramebuffer, "glBindFramebuffer");
    load(gl.framebufferTexture2D, "glFramebufferTexture2D");
    load(gl.framebufferRenderbuffer, "glFramebufferRenderbuffer");
    load(gl.checkFramebufferStatus, "glCheckFramebufferStatus");
    load(gl.blitFramebuffer, "glBlitFramebuffer");
    load(gl.genRenderbuffers, "glGenRenderbuffers");
    load(gl.deleteRenderbuffers, "glDeleteRenderbuffers");
    load(gl.bindRenderbuffer, "glBindRenderbuffer");
    load(gl.renderbufferStorage, "glRenderbufferStorage");
    load(gl.readPixels, "glReadPixels");
    load(gl.genBuffers, "glGenBuffers");
    load(gl.deleteBuffers, "glDeleteBuffers");
    load(gl.bindBuffer, "glBindBuffer");
    load(gl.bufferData, "glBufferData");
    load(gl.bufferSubData, "glBufferSubData");
    load(gl.genVertexArrays, "glGenVertexArrays");
    load(gl.bindVertexArray, "glBindVertexArray");
    load(gl.drawElementsBaseVertex, "glDrawElementsBaseVertex");
    gl.buffers = gl.genBuffers && gl.deleteBuffers && gl.bindBuffer && gl.bufferData && gl.bufferSubData;
    const char* extensions = glExtensionsString();
    gl.s3tc = extensions && std::strstr(extensions, "GL_EXT_texture_compression_s3tc") != nullptr;
    gl.loaded = gl.texImage2D != nullptr && gl.drawArrays != nullptr;
}

struct GLFormat {
    GLint internal;
    GLenum format, type;
};

bool glFormatOf(D3DFORMAT format, GLFormat& out) {
    switch (format) {
        case D3DFMT_A8R8G8B8: out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE}; return true;
        case D3DFMT_X8R8G8B8: out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE}; return true;
        case D3DFMT_A8B8G8R8: out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}; return true;
        case D3DFMT_X8B8G8R8: out = {GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE}; return true;
        case D3DFMT_R8G8B8: out = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE}; return true;
        case D3DFMT_R5G6B5: out = {GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}; return true;
        case D3DFMT_A1R5G5B5: out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV}; return true;
        case D3DFMT_X1R5G5B5: out = {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV}; return true;
        case D3DFMT_A4R4G4B4: out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}; return true;
        case D3DFMT_X4R4G4B4: out = {GL_RGB4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}; return true;
        case D3DFMT_A8: out = {GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE}; return true;
        case D3DFMT_L8: out = {GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE}; return true;
        case D3DFMT_A8L8: out = {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE}; return true;
        case D3DFMT_L16: out = {GL_LUMINANCE16, GL_LUMINANCE, GL_UNSIGNED_SHORT}; return true;
        case D3DFMT_R32F: out = {GL_LUMINANCE32F_ARB, GL_LUMINANCE, GL_FLOAT}; return true;
        case D3DFMT_A16B16G16R16: out = {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT}; return true;
        default: return false;
    }
}

GLenum compressedFormatOf(D3DFORMAT format) {
    if (format == D3DFMT_DXT1) return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    if (format == D3DFMT_DXT3) return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    if (format == D3DFMT_DXT5) return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    return 0;
}

// ---------------------------------------------------------------- textures

struct Level {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
    bool locked = false;
};

class TextureStore {
public:
    TextureStore(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format, uint32_t pool,
                 uint32_t faces)
        : format(format), usage(usage), pool(pool), faces(faces) {
        uint32_t full = 1;
        for (uint32_t w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) ++full;
        if (usage & D3DUSAGE_AUTOGENMIPMAP) levels = 1;
        const uint32_t count = levels == 0 ? full : std::min(levels, full);
        levels_.resize(size_t(faces) * count);
        for (uint32_t f = 0; f < faces; ++f) {
            uint32_t w = width, h = height;
            for (uint32_t i = 0; i < count; ++i) {
                Level& level = levels_[f * count + i];
                level.width = w;
                level.height = h;
                level.bytes.assign(D3D9LevelBytes(format, w, h), 0);
                w = std::max(1u, w / 2);
                h = std::max(1u, h / 2);
            }
        }
        levelCount = count;
    }
    ~TextureStore() {
        // GL names belong to the device thread's context; a texture released
        // elsewhere leaks its name rather than touching another context.
        if (glName && deleteTextures) deleteTextures(1, &glName);
        if (glName) ++g_textureGeneration;
    }
    // Whether the GL texture `name` already holds the current contents.
    bool uploadedAs(GLuint name) {
        std::lock_guard<std::mutex> hold(mutex);
        return name && glName == name && !dirty;
    }

    HRESULT desc(uint32_t level, D3DSURFACE_DESC* out, uint32_t type) {
        if (!out || level >= levelCount) return D3DERR_INVALIDCALL;
        const Level& l = levels_[level];
        *out = {format, type == D3DRTYPE_CUBETEXTURE ? D3DRTYPE_SURFACE : D3DRTYPE_SURFACE, usage, pool, 0, 0,
                l.width, l.height};
        return D3D_OK;
    }

    HRESULT lock(uint32_t face, uint32_t level, D3DLOCKED_RECT* out, const Rect* rect) {
        if (!out || face >= faces || level >= levelCount) return D3DERR_INVALIDCALL;
        std::lock_guard<std::mutex> hold(mutex);
        Level& l = levels_[face * levelCount + level];
        if (l.locked) return D3DERR_INVALIDCALL;
        Rect r{0, 0, int32_t(l.width), int32_t(l.height)};
        if (rect) r = *rect;
        if (r.left < 0 || r.top < 0 || r.right > int32_t(l.width) || r.bottom > int32_t(l.height) ||
            r.left >= r.right || r.top >= r.bottom) {
            return D3DERR_INVALIDCALL;
        }
        const uint32_t pitch = D3D9RowBytes(format, l.width);
        size_t offset = 0;
        if (isDXTFormat(format)) {
            // Block formats lock whole blocks.
            if (r.left % 4 || r.top % 4) return D3DERR_INVALIDCALL;
            offset = size_t(r.top / 4) * pitch + size_t(r.left / 4) * (format == D3DFMT_DXT1 ? 8 : 16);
        } else {
            offset = size_t(r.top) * pitch + size_t(r.left) * storedPixelBytes(format);
        }
        l.locked = true;
        out->Pitch = int32_t(pitch);
        out->pBits = l.bytes.data() + offset;
        return D3D_OK;
    }

    HRESULT unlock(uint32_t face, uint32_t level) {
        if (face >= faces || level >= levelCount) return D3DERR_INVALIDCALL;
        std::lock_guard<std::mutex> hold(mutex);
        Level& l = levels_[face * levelCount + level];
        if (!l.locked) return D3DERR_INVALIDCALL;
        l.locked = false;
        dirty = true;
        return D3D_OK;
    }

    // Device thread: the GL texture with the current contents.
    GLuint upload(ResourceGL& gl) {
        std::lock_guard<std::mutex> hold(mutex);
        if (!glName) {
            gl.genTextures(1, &glName);
            deleteTextures = gl.deleteTextures;
            dirty = true;
        }
        const GLenum target = faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        gl.bindTexture(target, glName);
        if (!dirty) return glName;
        gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.texParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(levelCount - 1));
        gl.texParameteri(target, GL_GENERATE_MIPMAP, (usage & D3DUSAGE_AUTOGENMIPMAP) ? GL_TRUE : GL_FALSE);
        GLFormat f{};
        const GLenum compressed = compressedFormatOf(format);
        const bool plain = glFormatOf(format, f);
        std::vector<uint8_t> decoded;
        bool skipped = false;
        for (uint32_t face = 0; face < faces; ++face) {
            const GLenum faceTarget = faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
            for (uint32_t i = 0; i < levelCount; ++i) {
                const Level& l = levels_[face * levelCount + i];
                // A level still locked (another thread may be writing it)
                // keeps what the GL texture had; its unlock uploads it.
                if (l.locked) {
                    skipped = true;
                    continue;
                }
                if (compressed && gl.s3tc && g_compressedUpload && gl.compressedTexImage2D) {
                    gl.compressedTexImage2D(faceTarget, GLint(i), compressed, GLsizei(l.width), GLsizei(l.height), 0,
                                            GLsizei(l.bytes.size()), l.bytes.data());
                } else if (compressed) {
                    // Decode into BGRA, covering partial edge blocks too.
                    const uint32_t w4 = (l.width + 3) & ~3u, h4 = (l.height + 3) & ~3u;
                    decoded.assign(size_t(w4) * h4 * 4, 0);
                    D3DXDecodeDXT(format, decoded.data(), int32_t(w4 * 4), l.bytes.data(),
                                  int32_t(D3D9RowBytes(format, l.width)), int32_t(w4), int32_t(h4));
                    gl.pixelStorei(GL_UNPACK_ROW_LENGTH, GLint(w4));
                    gl.texImage2D(faceTarget, GLint(i), GL_RGBA8, GLsizei(l.width), GLsizei(l.height), 0, GL_BGRA,
                                  GL_UNSIGNED_BYTE, decoded.data());
                    gl.pixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                } else if (plain) {
                    gl.texImage2D(faceTarget, GLint(i), f.internal, GLsizei(l.width), GLsizei(l.height), 0, f.format,
                                  f.type, l.bytes.data());
                }
            }
        }
        dirty = skipped;
        return glName;
    }

    std::mutex mutex;
    D3DFORMAT format;
    uint32_t usage, pool, faces, levelCount = 0;
    uint32_t lod = 0;
    bool dirty = true;
    GLuint glName = 0;
    GLint baseLevel = 0;  // the GL texture's most detailed level
    void (*deleteTextures)(GLsizei, const GLuint*) = nullptr;
    std::vector<Level> levels_;
};

class LevelSurface final : public IDirect3DSurface9 {
public:
    LevelSurface(ID3D9Unknown* owner, TextureStore* store, uint32_t face, uint32_t level)
        : owner(owner), store(store), face(face), level(level) {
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
        if (!surface || level >= store.levelCount) return D3DERR_INVALIDCALL;
        *surface = new LevelSurface(this, &store, 0, level);
        return D3D_OK;
    }
    HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const Rect* rect, uint32_t) override {
        return store.lock(0, level, locked, rect);
    }
    HRESULT UnlockRect(uint32_t level) override { return store.unlock(0, level); }

    static uint32_t setLod(TextureStore& store, uint32_t level) {
        std::lock_guard<std::mutex> hold(store.mutex);
        const uint32_t previous = store.lod;
        if (store.pool == D3DPOOL_MANAGED) store.lod = std::min(level, store.levelCount - 1);
        return previous;
    }
    TextureStore store;
};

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
        if (!locked || rect || isLocked) return D3DERR_INVALIDCALL;
        // Only the lockable depth formats hand out their memory.
        if (desc.Format != D3DFMT_D16_LOCKABLE && desc.Format != D3DFMT_D32F_LOCKABLE) return D3DERR_INVALIDCALL;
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
        if (renderbuffer && deleteRenderbuffers) deleteRenderbuffers(1, &renderbuffer);
    }
    // The GL storage a framebuffer object draws its depth into, made at
    // the first use; 0 when the format has none.
    GLuint depthBuffer(ResourceGL& gl) {
        if (renderbuffer || !(desc.Usage & D3DUSAGE_DEPTHSTENCIL) || !gl.genRenderbuffers) return renderbuffer;
        GLenum internal = GL_DEPTH24_STENCIL8;
        if (desc.Format == D3DFMT_D16 || desc.Format == D3DFMT_D16_LOCKABLE) internal = GL_DEPTH_COMPONENT16;
        if (desc.Format == D3DFMT_D32F_LOCKABLE) internal = GL_DEPTH_COMPONENT32F;
        if (desc.Format == D3DFMT_D24X8 || desc.Format == D3DFMT_D32) internal = GL_DEPTH_COMPONENT24;
        gl.genRenderbuffers(1, &renderbuffer);
        gl.bindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        gl.renderbufferStorage(GL_RENDERBUFFER, internal, GLsizei(desc.Width), GLsizei(desc.Height));
        gl.bindRenderbuffer(GL_RENDERBUFFER, 0);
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
        if (!renderbuffer || !lockable() || !gl.readPixels || isLocked) return;
        const bool floats = desc.Format == D3DFMT_D32F_LOCKABLE;
        gl.pixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.readPixels(0, 0, GLsizei(desc.Width), GLsizei(desc.Height), GL_DEPTH_COMPONENT,
                      floats ? GL_FLOAT : GL_UNSIGNED_SHORT, pixels.data());
    }

private:
    D3DSURFACE_DESC desc;
    uint32_t pitch;
    std::vector<uint8_t> pixels;
    bool isLocked = false;
    GLuint renderbuffer = 0;
    void (*deleteRenderbuffers)(GLsizei, const GLuint*) = nullptr;
};

// ---------------------------------------------------------------- buffers

// Bumped whenever a buffer's GL object goes: vertex-array set-ups that
// named it are made again.
std::atomic<uint64_t> g_bufferGeneration{1};

// Buffer contents live on the CPU side, where any thread may lock them; a
// GL buffer object of the device's context mirrors them for drawing. A
// write lock marks its range changed at Unlock, and the device thread sends
// the changed bytes before the next draw that reads the buffer.
template <class Interface, class Desc>
class Buffer final : public Interface {
public:
    Buffer(uint32_t length, uint32_t usage, D3DFORMAT format, uint32_t pool, uint32_t type)
        : bytes(length, 0), usage(usage), format(format), pool(pool), type(type) {}
    ~Buffer() override {
        // The name belongs to the context it was made in; elsewhere it is
        // left to that context rather than deleting another object.
        if (glName && deleteBuffers && getCurrentContext() == context) deleteBuffers(1, &glName);
        if (glName) ++g_bufferGeneration;
    }
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
        if (!data || offset > bytes.size() || (size && size > bytes.size() - offset)) return D3DERR_INVALIDCALL;
        if (!(flags & D3DLOCK_READONLY)) {
            const size_t end = size ? size_t(offset) + size : bytes.size();
            std::lock_guard<std::mutex> hold(mutex);
            // A discarding lock gives up the old contents: all of it is sent.
            if (flags & D3DLOCK_DISCARD) widen(locked, 0, bytes.size());
            widen(locked, offset, end);
        }
        *data = bytes.data() + offset;
        return D3D_OK;
    }
    HRESULT Unlock() override {
        std::lock_guard<std::mutex> hold(mutex);
        widen(changed, locked.first, locked.second);
        locked = {0, 0};
        ++contents;
        return D3D_OK;
    }
    HRESULT GetDesc(Desc* out) override {
        if (!out) return D3DERR_INVALIDCALL;
        std::memset(out, 0, sizeof(Desc));
        out->Format = format;
        out->Type = type;
        out->Usage = usage;
        out->Pool = pool;
        out->Size = uint32_t(bytes.size());
        return D3D_OK;
    }
    // Device thread: the GL buffer with the bytes as they were at the last
    // Unlock, bound to `target`; 0 without buffer objects.
    GLuint sync(ResourceGL& gl, GLenum target) {
        if (!gl.buffers) return 0;
        std::lock_guard<std::mutex> hold(mutex);
        const HGLRC now = getCurrentContext();
        if (!glName || context != now) {
            gl.genBuffers(1, &glName);
            context = now;
            deleteBuffers = gl.deleteBuffers;
            gl.bindBuffer(target, glName);
            gl.bufferData(target, GLsizeiptr(bytes.size()), bytes.data(),
                          (usage & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
            changed = {0, 0};
            return glName;
        }
        gl.bindBuffer(target, glName);
        if (changed.second > changed.first) {
            if (changed.first == 0 && changed.second == bytes.size()) {
                // A whole new content: the old storage may still be read by
                // draws in flight, so it is replaced rather than written.
                gl.bufferData(target, GLsizeiptr(bytes.size()), bytes.data(),
                              (usage & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
            } else {
                gl.bufferSubData(target, GLintptr(changed.first), GLsizeiptr(changed.second - changed.first),
                                 bytes.data() + changed.first);
            }
            changed = {0, 0};
        }
        return glName;
    }
    // Counts the Unlocks, so that what was read from the bytes can be kept
    // until they change.
    uint64_t version() {
        std::lock_guard<std::mutex> hold(mutex);
        return contents;
    }

    std::vector<uint8_t> bytes;
    uint32_t usage;
    D3DFORMAT format;
    uint32_t pool, type;
    GLuint glName = 0;
    // Index buffers: the highest index of ranges drawn, for contents
    // `scannedVersion`.
    std::unordered_map<uint64_t, uint32_t> highest;
    uint64_t scannedVersion = ~uint64_t(0);

private:
    using Range = std::pair<size_t, size_t>;  // [first, second), empty when equal
    static void widen(Range& range, size_t from, size_t to) {
        if (to <= from) return;
        if (range.second <= range.first) {
            range = {from, to};
        } else {
            range = {std::min(range.first, from), std::max(range.second, to)};
        }
    }

    std::mutex mutex;
    Range locked{0, 0}, changed{0, 0};
    uint64_t contents = 0;
    HGLRC context = 0;
    void (*deleteBuffers)(GLsizei, const GLuint*) = nullptr;
};
using VertexBuffer = Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

class Declaration final : public IDirect3DVertexDeclaration9 {
public:
    explicit Declaration(std::vector<D3DVERTEXELEMENT9> elements) : elements(std::move(elements)) {}
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* out, uint32_t* count) override {
        if (!count) return D3DERR_INVALIDCALL;
        *count = uint32_t(elements.size()) + 1;
        if (out) {
            std::copy(elements.begin(), elements.end(), out);
            out[elements.size()] = D3DDECL_END();
        }
        return D3D_OK;
    }
    std::vector<D3DVERTEXELEMENT9> elements;  // without the end marker
};

class Query final : public IDirect3DQuery9 {
public:
    explicit Query(ResourceGL& gl) : gl(gl) { gl.genQueries(1, &name); }
    ~Query() override {
        if (name) gl.deleteQueries(1, &name);
    }
    HRESULT Issue(uint32_t flags) override {
        if (flags & D3DISSUE_BEGIN) {
            if (active) gl.endQuery(GL_SAMPLES_PASSED);
            gl.beginQuery(GL_SAMPLES_PASSED, name);
            active = true;
            issued = false;
        } else if (flags & D3DISSUE_END) {
            if (!active) return D3DERR_INVALIDCALL;
            gl.endQuery(GL_SAMPLES_PASSED);
            active = false;
            issued = true;
        }
        return D3D_OK;
    }
    HRESULT GetData(void* data, uint32_t size, uint32_t flags) override {
        if (!issued) return D3DERR_INVALIDCALL;
        if (flags & D3DGETDATA_FLUSH) gl.flush();
        GLuint available = 0;
        gl.getQueryObjectuiv(name, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) return S_FALSE;
        GLuint samples = 0;
        gl.getQueryObjectuiv(name, GL_QUERY_RESULT, &samples);
        if (data && size >= 4) std::memcpy(data, &samples, 4);
        return D3D_OK;
    }

private:
    ResourceGL& gl;
    GLuint name = 0;
    bool active = false, issued = false;
};

// ---------------------------------------------------------------- programs

template <class Interface>
class Shader final : public Interface {
public:
    explicit Shader(ShaderBlob blob) : blob(std::move(blob)) {}
    ShaderBlob blob;
    GLuint glName = 0;
};
using VertexShader = Shader<IDirect3DVertexShader9>;
using PixelShader = Shader<IDirect3DPixelShader9>;

// Generic attribute numbers by declaration usage, the same for every
// program, so a declaration feeds any vertex program.
GLuint attributeLocation(uint32_t usage, uint32_t index) {
    switch (usage) {
        case D3DDECLUSAGE_POSITION: return 0;
        case D3DDECLUSAGE_BLENDWEIGHT: return 1;
        case D3DDECLUSAGE_NORMAL: return 2;
        case D3DDECLUSAGE_COLOR: return 3 + std::min(index, 1u);
        case D3DDECLUSAGE_BLENDINDICES: return 5;
        case D3DDECLUSAGE_PSIZE: return 6;
        case D3DDECLUSAGE_TEXCOORD: return 8 + std::min(index, 7u);
        default: return 7;
    }
}

struct LinkedProgram {
    GLuint name = 0;
    GLint vsFloats = -1, vsInts = -1, psFloats = -1, psInts = -1;
    GLint clip = -1;  // the vertex program's clip-space correction
};

// A vertex program writes the position in Direct3D's clip space: depth
// over 0..w, pixel centres on whole coordinates, rows as the target keeps
// them. The program's own main runs first; the position is then carried
// into GL's clip space the way the fixed-function projection is (see
// setProgramClip): x + w * c.x, y * c.y + w * c.z, 2z - w.
std::string withClipCorrection(const std::string& glsl) {
    static const std::string kMain = "void main()";
    const size_t at = glsl.find(kMain);
    if (at == std::string::npos || glsl.find(kMain, at + 1) != std::string::npos) return glsl;
    std::string out = glsl;
    out.replace(at, kMain.size(), "void fw_main()");
    out += "\nuniform vec4 fw_clip;\n"
           "void main() {\n"
           "    fw_main();\n"
           "    gl_Position = vec4(gl_Position.x + gl_Position.w * fw_clip.x,\n"
           "                       gl_Position.y * fw_clip.y + gl_Position.w * fw_clip.z,\n"
           "                       2.0 * gl_Position.z - gl_Position.w, gl_Position.w);\n"
           "}\n";
    return out;
}

}  // namespace

// ---------------------------------------------------------------- device state

struct D3D9DeviceResources {
    std::mutex mutex;
    ResourceGL gl;
    std::array<IDirect3DBaseTexture9*, 16> textures{};
    struct Stream {
        IDirect3DVertexBuffer9* buffer = nullptr;
        uint32_t offset = 0, stride = 0;
    };
    std::array<Stream, 16> streams{};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    VertexShader* vertexShader = nullptr;
    PixelShader* pixelShader = nullptr;
    float vsFloat[256][4] = {}, psFloat[224][4] = {};
    int32_t vsInt[16][4] = {}, psInt[16][4] = {};
    std::map<std::pair<const void*, const void*>, LinkedProgram> programs;
    bool colourMaterialSuspended = false;  // for the draw under way
    // Render target 0 (null: the back buffer) and the depth-stencil surface
    // texture targets draw with (null: none); both held.
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depthStencil = nullptr;
    bool autoDepthStencil = true;  // the automatic one is set
    GLuint drawFramebuffer = 0, copyFramebuffers[2] = {};
    // The depth-stencil surface attached to the draw framebuffer (held):
    // a lockable one takes what was drawn when the draws leave it.
    IDirect3DSurface9* drawnDepth = nullptr;
    // The vertex-array object draws set their arrays in, so that they
    // stay set from one draw to the next: what the last draw gave it, and
    // the arrays it left enabled (client states by GL name, texture
    // coordinates by unit, program attributes by location).
    GLuint vertexArray = 0;
    struct ArraySetup {
        const void* declaration = nullptr;
        bool program = false;
        uint64_t generation = 0;
        std::array<GLuint, 16> names{};
        std::array<uint32_t, 16> offsets{}, strides{};
        bool operator==(const ArraySetup&) const = default;
    };
    ArraySetup arrays;
    // What the draws left on each texture unit: the texture bound and the
    // target enabled (0: none); `known` false when something else touched
    // the unit since. Unit 0 is the active unit between calls.
    struct Unit {
        bool known = false;
        GLuint name = 0;
        GLenum target = 0;
    };
    std::array<Unit, 8> units{};
    uint64_t unitsGeneration = 0;
    // The clip-space correction vertex programs get (setProgramClip).
    float programClip[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    std::vector<GLenum> enabledStates;
    std::vector<uint32_t> enabledCoordinates;
    std::vector<GLuint> enabledAttributes;

    template <class T>
    static void hold(T*& slot, T* value) {
        if (value) value->AddRef();
        if (slot) slot->Release();
        slot = value;
    }
    ~D3D9DeviceResources() {
        for (auto*& t : textures) hold<IDirect3DBaseTexture9>(t, nullptr);
        for (auto& s : streams) hold<IDirect3DVertexBuffer9>(s.buffer, nullptr);
        hold<IDirect3DVertexDeclaration9>(declaration, nullptr);
        hold<IDirect3DIndexBuffer9>(indices, nullptr);
        hold<VertexShader>(vertexShader, nullptr);
        hold<PixelShader>(pixelShader, nullptr);
        hold<IDirect3DSurface9>(target, nullptr);
        hold<IDirect3DSurface9>(depthStencil, nullptr);
        hold<IDirect3DSurface9>(drawnDepth, nullptr);
    }
};

D3D9DeviceResources& IDirect3DDevice9::resources() {
    if (!resources_) resources_ = std::make_shared<D3D9DeviceResources>();
    D3D9DeviceResources& r = *resources_;
    loadResourceGL(r.gl);
    return r;
}

HRESULT IDirect3DDevice9::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                        D3DFORMAT format, uint32_t pool, IDirect3DTexture9** texture, void*) {
    if (!texture || width == 0 || height == 0 || width > 8192 || height > 8192) return D3DERR_INVALIDCALL;
    if (D3D9LevelBytes(format, 1, 1) == 0) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    *texture = new Texture(width, height, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                            uint32_t pool, IDirect3DCubeTexture9** texture, void*) {
    if (!texture || edge == 0 || edge > 8192 || D3D9LevelBytes(format, 1, 1) == 0) return D3DERR_INVALIDCALL;
    *texture = new CubeTexture(edge, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t, uint32_t pool,
                                             IDirect3DVertexBuffer9** buffer, void*) {
    if (!buffer || length == 0) return D3DERR_INVALIDCALL;
    *buffer = new VertexBuffer(length, usage, D3DFMT_VERTEXDATA, pool, D3DRTYPE_VERTEXBUFFER);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, uint32_t pool,
                                            IDirect3DIndexBuffer9** buffer, void*) {
    if (!buffer || length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) return D3DERR_INVALIDCALL;
    *buffer = new IndexBuffer(length, usage, format, pool, D3DRTYPE_INDEXBUFFER);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** declaration) {
    if (!elements || !declaration) return D3DERR_INVALIDCALL;
    std::vector<D3DVERTEXELEMENT9> list;
    for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF; ++e) {
        if (e->Stream >= 16 || (e->Type > D3DDECLTYPE_UBYTE4) || list.size() >= 64) return D3DERR_INVALIDCALL;
        list.push_back(*e);
    }
    *declaration = new Declaration(std::move(list));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format, uint32_t,
                                                    uint32_t, int32_t, IDirect3DSurface9** surface, void*) {
    if (!surface || width == 0 || height == 0 || width > 8192 || height > 8192) return D3DERR_INVALIDCALL;
    const bool known = format == D3DFMT_D16 || format == D3DFMT_D24S8 || format == D3DFMT_D24X8 ||
                       format == D3DFMT_D32 || format == D3DFMT_D24FS8 || format == D3DFMT_D16_LOCKABLE ||
                       format == D3DFMT_D32F_LOCKABLE;
    if (!known) return D3DERR_NOTAVAILABLE;
    *surface = new PlainSurface(width, height, format, D3DUSAGE_DEPTHSTENCIL);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateQuery(uint32_t type, IDirect3DQuery9** query) {
    D3D9DeviceResources& r = resources();
    if (type != D3DQUERYTYPE_OCCLUSION || !r.gl.genQueries || !r.gl.beginQuery) return D3DERR_NOTAVAILABLE;
    if (!query) return D3D_OK;  // a support check
    *query = new Query(r.gl);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexShader(const uint32_t* function, IDirect3DVertexShader9** shader) {
    ShaderBlob blob;
    std::string error;
    if (!function || !shader) return D3DERR_INVALIDCALL;
    if (!decodeShaderBlob(function, blob) && !translateBytecode(function, blob, error)) {
        detail::logLine("IDirect3DDevice9::CreateVertexShader", "The shader code cannot be used: %s",
                        error.empty() ? "translation failed" : error.c_str());
        return D3DERR_INVALIDCALL;
    }
    if (blob.pixel) return D3DERR_INVALIDCALL;
    *shader = new VertexShader(std::move(blob));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreatePixelShader(const uint32_t* function, IDirect3DPixelShader9** shader) {
    ShaderBlob blob;
    std::string error;
    if (!function || !shader) return D3DERR_INVALIDCALL;
    if (!decodeShaderBlob(function, blob) && !translateBytecode(function, blob, error)) {
        detail::logLine("IDirect3DDevice9::CreatePixelShader", "The shader code cannot be used: %s",
                        error.empty() ? "translation failed" : error.c_str());
        return D3DERR_INVALIDCALL;
    }
    if (!blob.pixel) return D3DERR_INVALIDCALL;
    *shader = new PixelShader(std::move(blob));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    D3D9DeviceResources::hold(resources().declaration, declaration);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                                          uint32_t stride) {
    if (stream >= 16) return D3DERR_INVALIDCALL;
    auto& slot = resources().streams[stream];
    D3D9DeviceResources::hold(slot.buffer, buffer);
    slot.offset = offset;
    slot.stride = stride;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* buffer) {
    D3D9DeviceResources::hold(resources().indices, buffer);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture) {
    if (stage >= 16) return D3DERR_INVALIDCALL;
    D3D9DeviceResources::hold(resources().textures[stage], texture);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTexture(uint32_t stage, IDirect3DBaseTexture9** texture) {
    if (stage >= 16 || !texture) return D3DERR_INVALIDCALL;
    *texture = resources().textures[stage];
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader) {
    D3D9DeviceResources::hold(resources().vertexShader, static_cast<VertexShader*>(shader));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader) {
    D3D9DeviceResources::hold(resources().pixelShader, static_cast<PixelShader*>(shader));
    return D3D_OK;
}

namespace {
template <class T, size_t N>
HRESULT setRegisters(T (&file)[N][4], uint32_t start, const T* data, uint32_t count) {
    if (!data || start > N || count > N - start) return D3DERR_INVALIDCALL;
    std::memcpy(file[start], data, size_t(count) * 4 * sizeof(T));
    return D3D_OK;
}
}  // namespace

HRESULT IDirect3DDevice9::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    return setRegisters(resources().vsFloat, start, data, count);
}
HRESULT IDirect3DDevice9::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    return setRegisters(resources().psFloat, start, data, count);
}
HRESULT IDirect3DDevice9::SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) {
    return setRegisters(resources().vsInt, start, data, count);
}
HRESULT IDirect3DDevice9::SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) {
    return setRegisters(resources().psInt, start, data, count);
}

namespace {

// A texture level as the colour of the framebuffer object bound at
// `binding`; the level's GL storage is made first.
bool attachLevel(D3D9DeviceResources& r, GLenum binding, LevelSurface* surface) {
    ResourceGL& gl = r.gl;
    TextureStore* store = surface->storage();
    const GLuint name = store->upload(gl);
    r.units[0].name = 0;  // the upload bound it on the active unit
    const GLenum target = store->faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + surface->faceIndex() : GL_TEXTURE_2D;
    gl.framebufferTexture2D(binding, GL_COLOR_ATTACHMENT0, target, name, GLint(surface->levelIndex()));
    return gl.checkFramebufferStatus(binding) == GL_FRAMEBUFFER_COMPLETE;
}

bool insideSurface(const Rect& r, const D3DSURFACE_DESC& desc) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= desc.Width &&
           uint32_t(r.bottom) <= desc.Height;
}

}  // namespace

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) {
    auto* from = dynamic_cast<LevelSurface*>(renderTarget);
    auto* to = dynamic_cast<LevelSurface*>(destination);
    if (!from || !to) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC a{}, b{};
    from->GetDesc(&a);
    to->GetDesc(&b);
    if (a.Width != b.Width || a.Height != b.Height || a.Format != b.Format) return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT src{}, dst{};
    D3D9DeviceResources& r = resources();
    ResourceGL& gl = r.gl;
    GLFormat f{};
    if ((a.Usage & D3DUSAGE_RENDERTARGET) && gl.readPixels && gl.genFramebuffers && glFormatOf(a.Format, f)) {
        // What was drawn lives in GL: read it back, top row first.
        if (!r.copyFramebuffers[0]) gl.genFramebuffers(2, r.copyFramebuffers);
        gl.bindFramebuffer(GL_READ_FRAMEBUFFER, r.copyFramebuffers[0]);
        bool read = false;
        if (attachLevel(r, GL_READ_FRAMEBUFFER, from) && to->LockRect(&dst, nullptr, 0) >= 0) {
            std::vector<uint8_t> rows(size_t(D3D9LevelBytes(a.Format, a.Width, a.Height)));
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
        gl.bindFramebuffer(GL_FRAMEBUFFER, r.target ? r.drawFramebuffer : 0);
        return read ? D3D_OK : D3DERR_INVALIDCALL;
    }
    if (from->LockRect(&src, nullptr, D3DLOCK_READONLY) < 0) return D3DERR_INVALIDCALL;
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
    D3D9DeviceResources& r = resources();
    ResourceGL& gl = r.gl;
    if (!gl.bindFramebuffer || !gl.genFramebuffers) return D3DERR_NOTAVAILABLE;
    // The draws leave the depth they were given: a lockable surface keeps
    // what they drew there, as its lock shows it.
    if (auto* drawn = dynamic_cast<PlainSurface*>(r.drawnDepth); drawn && r.drawFramebuffer) {
        gl.bindFramebuffer(GL_READ_FRAMEBUFFER, r.drawFramebuffer);
        drawn->readBack(gl);
    }
    D3D9DeviceResources::hold<IDirect3DSurface9>(r.drawnDepth, nullptr);
    auto* level = dynamic_cast<LevelSurface*>(r.target);
    if (!level) {
        gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
        D3DSURFACE_DESC back{}, depth{};
        IDirect3DSurface9* surface = nullptr;
        if (GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface) >= 0 && surface) {
            surface->GetDesc(&back);
            surface->Release();
        }
        surface = nullptr;
        if (GetDepthStencilSurface(&surface) >= 0 && surface) {
            surface->GetDesc(&depth);
            surface->Release();
        }
        targetChanged(back.Width, back.Height, false, depth.Format);
        return D3D_OK;
    }
    if (!r.drawFramebuffer) gl.genFramebuffers(1, &r.drawFramebuffer);
    gl.bindFramebuffer(GL_FRAMEBUFFER, r.drawFramebuffer);
    const bool colour = attachLevel(r, GL_FRAMEBUFFER, level);
    auto* depth = dynamic_cast<PlainSurface*>(r.depthStencil);
    const GLuint buffer = depth ? depth->depthBuffer(gl) : 0;
    gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (buffer) {
        gl.framebufferRenderbuffer(GL_FRAMEBUFFER, depth->hasStencil() ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                   GL_RENDERBUFFER, buffer);
    }
    if (!colour || gl.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        detail::logLine("IDirect3DDevice9::SetRenderTarget", "The texture cannot be drawn into.");
        D3D9DeviceResources::hold<IDirect3DSurface9>(r.target, nullptr);
        bindRenderTarget();
        return D3DERR_INVALIDCALL;
    }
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
    D3D9DeviceResources::hold<IDirect3DSurface9>(r.target, dynamic_cast<LevelSurface*>(surface) ? surface : nullptr);
    return bindRenderTarget();
}

HRESULT IDirect3DDevice9::GetRenderTarget(uint32_t index, IDirect3DSurface9** surface) {
    if (index != 0 || !surface) return D3DERR_INVALIDCALL;
    D3D9DeviceResources& r = resources();
    if (!r.target) return GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, surface);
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
    r.autoDepthStencil = surface && !own;
    D3D9DeviceResources::hold<IDirect3DSurface9>(r.depthStencil, own);
    return r.target ? bindRenderTarget() : D3D_OK;
}

void IDirect3DDevice9::setProgramClip(float x, float yScale, float y) {
    float* clip = resources().programClip;
    clip[0] = x;
    clip[1] = yScale;
    clip[2] = y;
}

void IDirect3DDevice9::forgetStageTexture(uint32_t stage) {
    if (stage < 8) resources().units[stage].known = false;
}

void IDirect3DDevice9::resetRenderTargets() {
    D3D9DeviceResources& r = resources();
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
    const Rect a = sourceRect ? *sourceRect : Rect{0, 0, int32_t(from.Width), int32_t(from.Height)};
    const Rect b = destinationRect ? *destinationRect : Rect{0, 0, int32_t(to.Width), int32_t(to.Height)};
    if (!insideSurface(a, from) || !insideSurface(b, to)) return D3DERR_INVALIDCALL;
    auto* sourceLevel = dynamic_cast<LevelSurface*>(source);
    auto* destinationLevel = dynamic_cast<LevelSurface*>(destination);
    if (!r.copyFramebuffers[0]) gl.genFramebuffers(2, r.copyFramebuffers);
    auto bindSide = [&](GLenum binding, GLuint framebuffer, LevelSurface* level) {
        gl.bindFramebuffer(binding, level ? framebuffer : 0);
        return !level || attachLevel(r, binding, level);
    };
    const bool ready = bindSide(GL_READ_FRAMEBUFFER, r.copyFramebuffers[0], sourceLevel) &&
                       bindSide(GL_DRAW_FRAMEBUFFER, r.copyFramebuffers[1], destinationLevel);
    if (ready) {
        // Texture rows run top first, the back buffer's bottom up: a range
        // given the other way round turns the copy over.
        auto rows = [](const Rect& rect, bool topFirst, uint32_t height, GLint& y0, GLint& y1) {
            y0 = topFirst ? rect.top : GLint(height) - rect.top;
            y1 = topFirst ? rect.bottom : GLint(height) - rect.bottom;
        };
        GLint sy0 = 0, sy1 = 0, dy0 = 0, dy1 = 0;
        rows(a, sourceLevel != nullptr, from.Height, sy0, sy1);
        rows(b, destinationLevel != nullptr, to.Height, dy0, dy1);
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
    if (!store || !r.gl.loaded) return D3DERR_INVALIDCALL;
    store->upload(r.gl);
    r.gl.bindTexture(store->faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 0);
    r.units[0].name = 0;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetCursorProperties(uint32_t, uint32_t, IDirect3DSurface9* image) {
    // The caps offer no hardware cursor; the render layer draws its own.
    return image ? D3D_OK : D3DERR_INVALIDCALL;
}

// ---------------------------------------------------------------- drawing

namespace {

GLuint compileStage(ResourceGL& gl, GLenum stage, const std::string& text) {
    const GLuint shader = gl.createShader(stage);
    const char* source = text.c_str();
    gl.shaderSource(shader, 1, &source, nullptr);
    gl.compileShader(shader);
    GLint ok = 0;
    gl.getShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        gl.getShaderInfoLog(shader, sizeof log, nullptr, log);
        detail::logLine("IDirect3DDevice9::DrawPrimitive", "GLSL compile failed: %s", log);
        gl.deleteShader(shader);
        return 0;
    }
    return shader;
}

LinkedProgram* programFor(D3D9DeviceResources& r) {
    if (!r.vertexShader && !r.pixelShader) return nullptr;
    const auto key = std::make_pair(static_cast<const void*>(r.vertexShader), static_cast<const void*>(r.pixelShader));
    auto found = r.programs.find(key);
    if (found != r.programs.end()) return found->second.name ? &found->second : nullptr;
    LinkedProgram& linked = r.programs[key];
    ResourceGL& gl = r.gl;
    const GLuint program = gl.createProgram();
    GLuint vs = 0, ps = 0;
    if (r.vertexShader) {
        vs = compileStage(gl, GL_VERTEX_SHADER, withClipCorrection(r.vertexShader->blob.glsl));
        if (vs) gl.attachShader(program, vs);
        for (const auto& [key, name] : r.vertexShader->blob.attributes) {
            gl.bindAttribLocation(program, attributeLocation(key >> 8, key & 0xFF), name.c_str());
        }
    }
    if (r.pixelShader) {
        ps = compileStage(gl, GL_FRAGMENT_SHADER, r.pixelShader->blob.glsl);
        if (ps) gl.attachShader(program, ps);
    }
    gl.linkProgram(program);
    GLint ok = 0;
    gl.getProgramiv(program, GL_LINK_STATUS, &ok);
    if (vs) gl.deleteShader(vs);
    if (ps) gl.deleteShader(ps);
    if (!ok || (r.vertexShader && !vs) || (r.pixelShader && !ps)) {
        char log[1024] = {};
        gl.getProgramInfoLog(program, sizeof log, nullptr, log);
        detail::logLine("IDirect3DDevice9::DrawPrimitive", "GLSL link failed: %s", log);
        gl.deleteProgram(program);
        return nullptr;
    }
    linked.name = program;
    gl.useProgram(program);
    auto samplers = [&](const ShaderBlob& blob) {
        for (const auto& [unit, name] : blob.samplers) gl.uniform1i(gl.getUniformLocation(program, name.c_str()), GLint(unit));
    };
    if (r.vertexShader) {
        samplers(r.vertexShader->blob);
        linked.vsFloats = gl.getUniformLocation(program, r.vertexShader->blob.floatArray.c_str());
        linked.vsInts = gl.getUniformLocation(program, r.vertexShader->blob.intArray.c_str());
        linked.clip = gl.getUniformLocation(program, "fw_clip");
    }
    if (r.pixelShader) {
        samplers(r.pixelShader->blob);
        linked.psFloats = gl.getUniformLocation(program, r.pixelShader->blob.floatArray.c_str());
        linked.psInts = gl.getUniformLocation(program, r.pixelShader->blob.intArray.c_str());
    }
    return &linked;
}

template <class T, size_t N>
void uploadRegisters(ResourceGL& gl, GLint location, const std::vector<std::pair<uint32_t, uint32_t>>& slots,
                     const T (&file)[N][4], void (*upload)(GLint, GLsizei, const T*)) {
    if (location < 0 || slots.empty()) return;
    uint32_t count = 0;
    for (const auto& s : slots) count = std::max(count, s.second + 1);
    std::vector<T> values(size_t(count) * 4, T(0));
    for (const auto& [reg, slot] : slots) {
        if (reg < N) std::memcpy(&values[size_t(slot) * 4], file[reg], 4 * sizeof(T));
    }
    upload(location, GLsizei(count), values.data());
    (void)gl;
}

GLenum primitiveOf(uint32_t type, uint32_t primitives, GLsizei& vertices) {
    switch (type) {
        case D3DPT_POINTLIST: vertices = GLsizei(primitives); return GL_POINTS;
        case D3DPT_LINELIST: vertices = GLsizei(primitives * 2); return GL_LINES;
        case D3DPT_LINESTRIP: vertices = GLsizei(primitives + 1); return GL_LINE_STRIP;
        case D3DPT_TRIANGLELIST: vertices = GLsizei(primitives * 3); return GL_TRIANGLES;
        case D3DPT_TRIANGLESTRIP: vertices = GLsizei(primitives + 2); return GL_TRIANGLE_STRIP;
        case D3DPT_TRIANGLEFAN: vertices = GLsizei(primitives + 2); return GL_TRIANGLE_FAN;
        default: vertices = 0; return 0;
    }
}

}  // namespace

namespace {

// A vertex without a diffuse colour is opaque white, and the material's
// own colours light it whatever the material sources say: the colour
// material is suspended for the draw (finishDraw resumes it) and the
// colours it tracked are the material's again.
void useDefaultDiffuse(IDirect3DDevice9* device, D3D9DeviceResources& r, const Declaration& declaration) {
    ResourceGL& gl = r.gl;
    for (const D3DVERTEXELEMENT9& e : declaration.elements) {
        if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0) return;
    }
    if (gl.isEnabled && gl.isEnabled(GL_COLOR_MATERIAL)) {
        gl.disable(GL_COLOR_MATERIAL);
        r.colourMaterialSuspended = true;
        D3DMATERIAL9 m{};
        device->GetMaterial(&m);
        const float diffuse[4] = {m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a};
        const float ambient[4] = {m.Ambient.r, m.Ambient.g, m.Ambient.b, m.Ambient.a};
        const float emissive[4] = {m.Emissive.r, m.Emissive.g, m.Emissive.b, m.Emissive.a};
        gl.materialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
        gl.materialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
        gl.materialfv(GL_FRONT_AND_BACK, GL_EMISSION, emissive);
    }
    gl.color4f(1.0f, 1.0f, 1.0f, 1.0f);
}

// The textures of the draw: changed levels are uploaded, and each unit
// samples (with fixed-function colour) when it has a texture, no pixel
// program replaces the stages and neither it nor an earlier stage is
// disabled. Units the last draw left as this one needs are not touched:
// switching the active unit alone makes the driver take up all texture
// state again.
void bindTextures(IDirect3DDevice9* device, D3D9DeviceResources& r) {
    ResourceGL& gl = r.gl;
    if (r.unitsGeneration != g_textureGeneration.load()) {
        r.units = {};
        r.unitsGeneration = g_textureGeneration.load();
    }
    bool fixedFunctionColour = true;
    uint32_t active = 0;
    for (uint32_t unit = 0; unit < 8; ++unit) {
        TextureStore* store = storeOf(r.textures[unit]);
        D3D9DeviceResources::Unit& last = r.units[unit];
        GLenum target = 0;
        if (store) {
            for (uint32_t s = 0; s <= unit && fixedFunctionColour; ++s) {
                uint32_t op = D3DTOP_DISABLE;
                device->GetTextureStageState(s, D3DTSS_COLOROP, &op);
                if (op == D3DTOP_DISABLE) fixedFunctionColour = false;
            }
            if (!r.pixelShader && fixedFunctionColour) target = store->faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        }
        const bool bound = !store || (store->uploadedAs(last.name) && GLint(store->lod) == store->baseLevel);
        if (last.known && bound && last.target == target) continue;
        if (unit != active) gl.activeTexture(GL_TEXTURE0 + unit);
        active = unit;
        if (store) {
            const GLenum kind = store->faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
            last.name = store->upload(gl);
            const GLint level = GLint(store->lod);
            if (store->baseLevel != level) {
                gl.texParameteri(kind, GL_TEXTURE_BASE_LEVEL, level);
                store->baseLevel = level;
            }
        }
        // Filters and wrapping come from the device's sampler objects.
        for (GLenum kind : {GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_CUBE_MAP)}) {
            const bool on = last.known ? last.target == kind : gl.isEnabled(kind) != GL_FALSE;
            if (on != (kind == target)) on ? gl.disable(kind) : gl.enable(kind);
        }
        last.target = target;
        last.known = true;
    }
    if (active != 0) gl.activeTexture(GL_TEXTURE0);
}

// Where one stream's vertices come from, bound for the array pointers: its
// GL buffer (offsets then count from the buffer's start) or, without buffer
// objects, the address of its CPU copy.
uintptr_t streamOrigin(D3D9DeviceResources& r, const D3D9DeviceResources::Stream& stream, GLuint& name) {
    auto* buffer = static_cast<VertexBuffer*>(stream.buffer);
    name = buffer->sync(r.gl, GL_ARRAY_BUFFER);
    return name ? 0 : reinterpret_cast<uintptr_t>(buffer->bytes.data());
}

// Makes `wanted` the enabled set of one kind of array: what is no longer
// wanted is disabled, what is new enabled.
template <class T, class Off, class On>
void enableOnly(std::vector<T>& enabled, const std::vector<T>& wanted, Off off, On on) {
    for (T item : enabled) {
        if (std::find(wanted.begin(), wanted.end(), item) == wanted.end()) off(item);
    }
    for (T item : wanted) {
        if (std::find(enabled.begin(), enabled.end(), item) == enabled.end()) on(item);
    }
    enabled = wanted;
}

// Points the vertex arrays at the streams of the declaration. The arrays
// live in the device's own vertex-array object and are set again only when
// the declaration, the kind of draw or a stream changed. False when a
// stream is missing or the draw would read past one.
bool bindArrays(D3D9DeviceResources& r, const Declaration& declaration, uint32_t firstVertex, uint32_t lastVertex) {
    ResourceGL& gl = r.gl;
    if (gl.genVertexArrays && gl.bindVertexArray) {
        if (!r.vertexArray) gl.genVertexArrays(1, &r.vertexArray);
        gl.bindVertexArray(r.vertexArray);
    }
    D3D9DeviceResources::ArraySetup wanted;
    wanted.declaration = &declaration;
    wanted.program = r.vertexShader != nullptr;
    wanted.generation = g_bufferGeneration.load();
    for (const D3DVERTEXELEMENT9& e : declaration.elements) {
        const auto& stream = r.streams[e.Stream];
        auto* buffer = static_cast<VertexBuffer*>(stream.buffer);
        if (!buffer) return false;
        // Every vertex the draw reads lies inside the buffer.
        static constexpr uint32_t kTypeBytes[] = {4, 8, 12, 16, 4, 4};
        const uint64_t end = uint64_t(stream.offset) + e.Offset + uint64_t(lastVertex) * stream.stride +
                             kTypeBytes[std::min<uint32_t>(e.Type, 5)];
        if (lastVertex < firstVertex || end > buffer->bytes.size()) return false;
        GLuint name = 0;
        streamOrigin(r, stream, name);
        // Without a buffer object the arrays point into CPU memory, which
        // may move: they are set for every draw.
        wanted.names[e.Stream] = name;
        if (!name) wanted.generation = 0;
        wanted.offsets[e.Stream] = stream.offset;
        wanted.strides[e.Stream] = stream.stride;
    }
    if (wanted.generation != 0 && wanted == r.arrays) return true;
    // Half-made arrays (a refused element type) must not pass for any set-up.
    r.arrays = {};
    std::vector<GLenum> states;
    std::vector<uint32_t> coordinates;
    std::vector<GLuint> attributes;
    for (const D3DVERTEXELEMENT9& e : declaration.elements) {
        const auto& stream = r.streams[e.Stream];
        GLuint name = 0;
        const auto* data = reinterpret_cast<const void*>(streamOrigin(r, stream, name) + stream.offset + e.Offset);
        GLint size = 4;
        GLenum type = GL_FLOAT;
        GLboolean normalized = GL_FALSE;
        switch (e.Type) {
            case D3DDECLTYPE_FLOAT1: size = 1; break;
            case D3DDECLTYPE_FLOAT2: size = 2; break;
            case D3DDECLTYPE_FLOAT3: size = 3; break;
            case D3DDECLTYPE_FLOAT4: size = 4; break;
            case D3DDECLTYPE_D3DCOLOR: size = GL_BGRA, type = GL_UNSIGNED_BYTE, normalized = GL_TRUE; break;
            case D3DDECLTYPE_UBYTE4: size = 4, type = GL_UNSIGNED_BYTE; break;
            default: return false;
        }
        const GLsizei stride = GLsizei(stream.stride);
        if (r.vertexShader) {
            const GLuint location = attributeLocation(e.Usage, e.UsageIndex);
            gl.vertexAttribPointer(location, size, type, normalized, stride, data);
            attributes.push_back(location);
            continue;
        }
        switch (e.Usage) {
            case D3DDECLUSAGE_POSITION:
                gl.vertexPointer(size, type, stride, data);
                states.push_back(GL_VERTEX_ARRAY);
                break;
            case D3DDECLUSAGE_NORMAL:
                gl.normalPointer(type, stride, data);
                states.push_back(GL_NORMAL_ARRAY);
                break;
            case D3DDECLUSAGE_COLOR:
                if (e.UsageIndex != 0) break;
                gl.colorPointer(size, type, stride, data);
                states.push_back(GL_COLOR_ARRAY);
                break;
            case D3DDECLUSAGE_TEXCOORD: {
                const uint32_t unit = std::min<uint32_t>(e.UsageIndex, 7);
                gl.clientActiveTexture(GL_TEXTURE0 + unit);
                gl.texCoordPointer(size, type, stride, data);
                coordinates.push_back(unit);
                break;
            }
            default: break;
        }
    }
    enableOnly(r.enabledStates, states, gl.disableClientState, gl.enableClientState);
    enableOnly(r.enabledAttributes, attributes, gl.disableVertexAttribArray, gl.enableVertexAttribArray);
    auto coordinateArray = [&gl](bool on) {
        return [&gl, on](uint32_t unit) {
            gl.clientActiveTexture(GL_TEXTURE0 + unit);
            on ? gl.enableClientState(GL_TEXTURE_COORD_ARRAY) : gl.disableClientState(GL_TEXTURE_COORD_ARRAY);
        };
    };
    enableOnly(r.enabledCoordinates, coordinates, coordinateArray(false), coordinateArray(true));
    gl.clientActiveTexture(GL_TEXTURE0);
    r.arrays = wanted;
    return true;
}

// Binds program, constants, textures and vertex arrays for one draw over
// the vertices first..last. False when nothing can draw.
bool prepareDraw(IDirect3DDevice9* device, D3D9DeviceResources& r, uint32_t firstVertex, uint32_t lastVertex) {
    ResourceGL& gl = r.gl;
    auto* declaration = static_cast<Declaration*>(r.declaration);
    if (!declaration) return false;
    LinkedProgram* program = programFor(r);
    if ((r.vertexShader || r.pixelShader) && !program) return false;
    gl.useProgram(program ? program->name : 0);
    if (program) {
        if (r.vertexShader) {
            uploadRegisters(gl, program->vsFloats, r.vertexShader->blob.floatSlots, r.vsFloat, gl.uniform4fv);
            uploadRegisters(gl, program->vsInts, r.vertexShader->blob.intSlots, r.vsInt, gl.uniform4iv);
            if (program->clip >= 0) gl.uniform4fv(program->clip, 1, r.programClip);
        }
        if (r.pixelShader) {
            uploadRegisters(gl, program->psFloats, r.pixelShader->blob.floatSlots, r.psFloat, gl.uniform4fv);
            uploadRegisters(gl, program->psInts, r.pixelShader->blob.intSlots, r.psInt, gl.uniform4iv);
        }
    }
    bindTextures(device, r);
    if (!bindArrays(r, *declaration, firstVertex, lastVertex)) return false;
    if (!r.vertexShader) useDefaultDiffuse(device, r, *declaration);
    return true;
}

void finishDraw(D3D9DeviceResources& r) {
    ResourceGL& gl = r.gl;
    if (r.colourMaterialSuspended) {
        gl.enable(GL_COLOR_MATERIAL);
        r.colourMaterialSuspended = false;
    }
}

// The highest index a draw reads, for the bounds check of the streams; the
// answers hold until the index buffer changes.
uint32_t highestIndex(IndexBuffer& indices, uint32_t first, uint32_t count, uint32_t indexBytes) {
    const uint64_t version = indices.version();
    if (indices.scannedVersion != version) {
        indices.highest.clear();
        indices.scannedVersion = version;
    }
    const uint64_t key = uint64_t(first) << 32 | count;
    const auto found = indices.highest.find(key);
    if (found != indices.highest.end()) return found->second;
    const uint8_t* at = indices.bytes.data() + size_t(first) * indexBytes;
    uint32_t highest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        std::memcpy(&value, at + size_t(i) * indexBytes, indexBytes);
        highest = std::max(highest, value);
    }
    // A few ranges per buffer are drawn again and again; a buffer drawn in
    // ever new ranges starts over rather than growing.
    if (indices.highest.size() >= 64) indices.highest.clear();
    indices.highest.emplace(key, highest);
    return highest;
}

}  // namespace

HRESULT IDirect3DDevice9::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) {
    D3D9DeviceResources& r = resources();
    if (!r.gl.loaded) return D3DERR_INVALIDCALL;
    GLsizei vertices = 0;
    const GLenum mode = primitiveOf(type, primitiveCount, vertices);
    if (!mode || vertices == 0) return D3DERR_INVALIDCALL;
    const bool ready = prepareDraw(this, r, startVertex, startVertex + uint32_t(vertices) - 1);
    if (ready) r.gl.drawArrays(mode, GLint(startVertex), vertices);
    finishDraw(r);
    return ready ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t, uint32_t,
                                               uint32_t startIndex, uint32_t primitiveCount) {
    D3D9DeviceResources& r = resources();
    auto* indices = static_cast<IndexBuffer*>(r.indices);
    if (!r.gl.loaded || !indices || baseVertex < 0) return D3DERR_INVALIDCALL;
    GLsizei count = 0;
    const GLenum mode = primitiveOf(type, primitiveCount, count);
    const uint32_t indexBytes = indices->format == D3DFMT_INDEX32 ? 4 : 2;
    if (!mode || count == 0 || (size_t(startIndex) + size_t(count)) * indexBytes > indices->bytes.size()) {
        return D3DERR_INVALIDCALL;
    }
    const uint32_t highest = highestIndex(*indices, startIndex, uint32_t(count), indexBytes);
    if (uint64_t(baseVertex) + highest > 0xFFFFFFFFu ||
        !prepareDraw(this, r, uint32_t(baseVertex), uint32_t(baseVertex) + highest)) {
        finishDraw(r);
        return D3DERR_INVALIDCALL;
    }
    // The index buffer is part of the vertex-array object's state.
    const GLuint name = indices->sync(r.gl, GL_ELEMENT_ARRAY_BUFFER);
    const GLenum indexType = indexBytes == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    const size_t offset = size_t(startIndex) * indexBytes;
    const void* data = name ? reinterpret_cast<const void*>(offset) : indices->bytes.data() + offset;
    std::vector<uint32_t> shifted;
    if (baseVertex != 0 && r.gl.drawElementsBaseVertex) {
        r.gl.drawElementsBaseVertex(mode, count, indexType, data, GLint(baseVertex));
    } else {
        if (baseVertex != 0) {
            // The base vertex added to every index, read from the CPU copy.
            if (name) r.gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            shifted.resize(size_t(count));
            const uint8_t* first = indices->bytes.data() + offset;
            for (GLsizei i = 0; i < count; ++i) {
                uint32_t value = 0;
                std::memcpy(&value, first + size_t(i) * indexBytes, indexBytes);
                shifted[size_t(i)] = value + uint32_t(baseVertex);
            }
            data = shifted.data();
        }
        r.gl.drawElements(mode, count, baseVertex != 0 ? GL_UNSIGNED_INT : indexType, data);
    }
    finishDraw(r);
    return D3D_OK;
}

uint32_t d3d9TextureObjectForTesting(IDirect3DBaseTexture9* texture) {
    TextureStore* store = storeOf(texture);
    return store ? store->glName : 0;
}

void setD3D9CompressedUploadForTesting(bool allowed) { g_compressedUpload = allowed; }

}  // namespace platform
