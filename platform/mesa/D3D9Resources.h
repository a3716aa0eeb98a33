#pragma once
// What the resource files of the Direct3D-9-shaped device share
// (D3D9Resources.cpp: buffers, declarations, queries, programs and the
// device's resource state; D3D9Textures.cpp: textures, surfaces and render
// targets; D3D9Draw.cpp: drawing): the GL entry points they call, the texture
// storage, the buffers, declarations and programs, and the device's resource
// state. Internal to platform/mesa/.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/D3D9.h"
#include "platform/GLContext.h"
#include "platform/mesa/D3D9Internal.h"

namespace platform::d3d9resources {

// Whether DXT levels may go to GL compressed (a test hook turns it off).
extern std::atomic<bool> g_compressedUpload;
// Bumped whenever a texture's GL object goes: what the draws remember of
// the texture units is then forgotten (GL unbinds a deleted texture).
extern std::atomic<uint64_t> g_textureGeneration;
// Bumped whenever a buffer's GL object goes: vertex-array set-ups that
// named it are made again.
extern std::atomic<uint64_t> g_bufferGeneration;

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

// Loads the entry points once (the device thread's context current).
void loadResourceGL(ResourceGL& gl);

struct GLFormat {
    GLint internal;
    GLenum format, type;
};

// The GL upload format of an uncompressed format (false: none), and the
// compressed GL format of a DXT one (0: none).
bool glFormatOf(D3DFORMAT format, GLFormat& out);
GLenum compressedFormatOf(D3DFORMAT format);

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

// The storage of a texture or cube texture (null for none).
TextureStore* storeOf(IDirect3DBaseTexture9* texture);

// ---------------------------------------------------------------- buffers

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

// ---------------------------------------------------------------- programs

// A released shader's serial goes to the device that made it (still
// alive), whose next draw deletes the linked programs it was part of.
void shaderReleased(const std::weak_ptr<D3D9DeviceResources>& device, uint64_t serial);
uint64_t nextShaderSerial();

// Linked programs are kept by the serials of their shaders, never by
// address: a new shader made where a released one lay is another program.
template <class Interface>
class Shader final : public Interface {
public:
    Shader(ShaderBlob blob, std::weak_ptr<D3D9DeviceResources> device)
        : blob(std::move(blob)), serial(nextShaderSerial()), device(std::move(device)) {}
    ~Shader() override {
        if (linked) shaderReleased(device, serial);
    }
    ShaderBlob blob;
    const uint64_t serial;
    std::string name;  // for messages ("" unnamed)
    // Set by the device thread once a linked program (or a failed link) is
    // kept for this shader.
    std::atomic<bool> linked{false};

private:
    std::weak_ptr<D3D9DeviceResources> device;
};
using VertexShader = Shader<IDirect3DVertexShader9>;
using PixelShader = Shader<IDirect3DPixelShader9>;

// Generic attribute numbers by declaration usage, the same for every
// program, so a declaration feeds any vertex program.
GLuint attributeLocation(uint32_t usage, uint32_t index);

struct LinkedProgram {
    GLuint name = 0;
    GLint vsFloats = -1, vsInts = -1, psFloats = -1, psInts = -1;
    GLint clip = -1;  // the vertex program's clip-space correction
};

// A vertex program's text with the position it writes carried from
// Direct3D's clip space into GL's.
std::string withClipCorrection(const std::string& glsl);

}  // namespace platform::d3d9resources

namespace platform {

// ---------------------------------------------------------------- device state

struct D3D9DeviceResources {
    std::mutex mutex;
    d3d9resources::ResourceGL gl;
    std::array<IDirect3DBaseTexture9*, 16> textures{};
    struct Stream {
        IDirect3DVertexBuffer9* buffer = nullptr;
        uint32_t offset = 0, stride = 0;
    };
    std::array<Stream, 16> streams{};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    d3d9resources::VertexShader* vertexShader = nullptr;
    d3d9resources::PixelShader* pixelShader = nullptr;
    float vsFloat[256][4] = {}, psFloat[224][4] = {};
    int32_t vsInt[16][4] = {}, psInt[16][4] = {};
    // Linked programs by the serials of their vertex and pixel shaders (0:
    // none); a failed link is kept as a program named 0, so it is reported
    // once. Serials of released shaders wait in `releasedShaders` (under
    // `mutex`: a shader may go on any thread) until the next draw deletes
    // their programs on the device thread.
    std::map<std::pair<uint64_t, uint64_t>, d3d9resources::LinkedProgram> programs;
    std::vector<uint64_t> releasedShaders;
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
        hold<d3d9resources::VertexShader>(vertexShader, nullptr);
        hold<d3d9resources::PixelShader>(pixelShader, nullptr);
        hold<IDirect3DSurface9>(target, nullptr);
        hold<IDirect3DSurface9>(depthStencil, nullptr);
        hold<IDirect3DSurface9>(drawnDepth, nullptr);
    }
};

}  // namespace platform
