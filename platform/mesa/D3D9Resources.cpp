// Buffers, declarations, queries, programs and streams of the
// Direct3D-9-shaped device, and its resource state. Buffer contents live on
// the CPU side so that any thread may create, lock and fill them; the device
// thread sends the changed bytes into their GL buffer objects before a draw
// reads them. Textures and render targets are in D3D9Textures.cpp, drawing
// in D3D9Draw.cpp.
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

// Keeps the device's state between calls and turns create and set calls into objects and records
// that the draws read later. The setters check their arguments and store into the
// D3D9DeviceResources that resources() makes on demand; programs are compiled and arrays pointed
// only when a draw needs them. Shaders are known to the draws by serial, and a released serial is
// queued under the state's mutex until the next draw drops its programs. Queries are the
// exception: they call GL directly from their own methods. The generation counters let the draws
// notice that remembered GL names no longer hold.
std::atomic<bool> g_compressedUpload{true};
// Bumped whenever a texture's GL object goes: what the draws remember of
// the texture units is then forgotten (GL unbinds a deleted texture).
std::atomic<uint64_t> g_textureGeneration{1};

// ---------------------------------------------------------------- GL entry points

template <class F>
void load(F& slot, const char* name) {
    // A lookup that returns null leaves the slot null, and that is how optional functions are
    // recognised later.
    slot = reinterpret_cast<F>(getProcAddress(name));
}

// Called through resources() again and again, so it returns at once after a successful load. An
// attempt that did not set loaded is repeated at the next call; until one succeeds the draw calls
// answer D3DERR_INVALIDCALL.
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
    // Buffer objects need all five functions, so a partial set counts as none.
    gl.buffers = gl.genBuffers && gl.deleteBuffers && gl.bindBuffer && gl.bufferData && gl.bufferSubData;
    const char* extensions = glExtensionsString();
    gl.s3tc = extensions && std::strstr(extensions, "GL_EXT_texture_compression_s3tc") != nullptr;
    // Two basic functions decide whether GL is usable. Others may still be null here: the draws
    // test the vertex-array functions and drawElementsBaseVertex themselves before choosing a
    // path.
    gl.loaded = gl.texImage2D != nullptr && gl.drawArrays != nullptr;
}

// Fills in the internal format, the pixel layout and the component type. For a format without an
// entry, the DXT ones included, it returns false and leaves out as it was; compressedFormatOf
// answers for DXT.
bool glFormatOf(D3DFORMAT format, GLFormat& out) {
    switch (format) {
        // Direct3D names the channels from the high bits down, while GL_BGRA with bytes goes by
        // memory order. On a little-endian machine the pixel 0xFF112233 lies as 33 22 11 FF: blue,
        // green, red, alpha.
        case D3DFMT_A8R8G8B8: out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE}; return true;
        // The source still has four bytes a pixel, but the internal format keeps no alpha, so the
        // unused byte is dropped and alpha samples as 1.
        case D3DFMT_X8R8G8B8: out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE}; return true;
        case D3DFMT_A8B8G8R8: out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}; return true;
        case D3DFMT_X8B8G8R8: out = {GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE}; return true;
        case D3DFMT_R8G8B8: out = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE}; return true;
        case D3DFMT_R5G6B5: out = {GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}; return true;
        // The _REV type puts the first component, blue, in the lowest bits and alpha in bit 15:
        // 0x7C00 is full red with alpha 0, 0x8000 is opaque black.
        case D3DFMT_A1R5G5B5: out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV}; return true;
        case D3DFMT_X1R5G5B5: out = {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV}; return true;
        case D3DFMT_A4R4G4B4: out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}; return true;
        case D3DFMT_X4R4G4B4: out = {GL_RGB4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}; return true;
        case D3DFMT_A8: out = {GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE}; return true;
        case D3DFMT_L8: out = {GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE}; return true;
        case D3DFMT_A8L8: out = {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE}; return true;
        case D3DFMT_L16: out = {GL_LUMINANCE16, GL_LUMINANCE, GL_UNSIGNED_SHORT}; return true;
        // Luminance repeats the single float in red, green and blue, so a shader may read it from
        // any of the three.
        case D3DFMT_R32F: out = {GL_LUMINANCE32F_ARB, GL_LUMINANCE, GL_FLOAT}; return true;
        case D3DFMT_A16B16G16R16: out = {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT}; return true;
        default: return false;
    }
}

// Returns 0 for whatever is not DXT1, DXT3 or DXT5. DXT1 takes the RGBA variant so that its
// transparent texels keep alpha 0.
GLenum compressedFormatOf(D3DFORMAT format) {
    if (format == D3DFMT_DXT1) return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    if (format == D3DFMT_DXT3) return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    if (format == D3DFMT_DXT5) return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    return 0;
}

// ---------------------------------------------------------------- buffers

// Bumped whenever a buffer's GL object goes: vertex-array set-ups that
// named it are made again.
std::atomic<uint64_t> g_bufferGeneration{1};

// An occlusion query as a small state machine: BEGIN makes it active, END makes it issued, and
// GetData answers only while it is issued. It keeps a reference to the device's entry points, so
// the device's resource state must outlive it, and its constructor, destructor and methods need
// the GL context current.
class Query final : public IDirect3DQuery9 {
public:
    explicit Query(ResourceGL& gl) : gl(gl) { gl.genQueries(1, &name); }
    ~Query() override {
        if (name) gl.deleteQueries(1, &name);
    }
    HRESULT Issue(uint32_t flags) override {
        if (flags & D3DISSUE_BEGIN) {
            // GL refuses to begin a query while one is active on the same target, so a second
            // BEGIN first closes the running one. Its count is lost, as the same name starts again
            // from zero.
            if (active) gl.endQuery(GL_SAMPLES_PASSED);
            gl.beginQuery(GL_SAMPLES_PASSED, name);
            active = true;
            issued = false;
        } else if (flags & D3DISSUE_END) {
            // END without a BEGIN has nothing to close, and glEndQuery would raise a GL error.
            if (!active) return D3DERR_INVALIDCALL;
            gl.endQuery(GL_SAMPLES_PASSED);
            active = false;
            issued = true;
        }
        return D3D_OK;
    }
    HRESULT GetData(void* data, uint32_t size, uint32_t flags) override {
        if (!issued) return D3DERR_INVALIDCALL;
        // Without a flush the commands may sit in the queue, and a caller polling in a loop could
        // wait for a result that is never worked on.
        if (flags & D3DGETDATA_FLUSH) gl.flush();
        GLuint available = 0;
        gl.getQueryObjectuiv(name, GL_QUERY_RESULT_AVAILABLE, &available);
        // Asking for the result before it is available would block until the GPU is done; S_FALSE
        // tells the caller to try again.
        if (!available) return S_FALSE;
        GLuint samples = 0;
        gl.getQueryObjectuiv(name, GL_QUERY_RESULT, &samples);
        // With no room for four bytes nothing is written, yet the call succeeds, so a null pointer
        // can be used just to ask whether the result is ready.
        if (data && size >= 4) std::memcpy(data, &samples, 4);
        return D3D_OK;
    }

private:
    ResourceGL& gl;
    GLuint name = 0;
    // Never both true: active lasts from BEGIN to END, issued from END to the next BEGIN.
    bool active = false, issued = false;
};

// ---------------------------------------------------------------- programs

uint64_t nextShaderSerial() {
    // Counting starts at 1, which leaves 0 free for "no shader" in the key of programFor: vertex
    // shader 5 without a pixel shader is (5, 0). Unlike an address, a serial is not used again, so
    // a new shader cannot find the program of a deleted one.
    static std::atomic<uint64_t> last{0};
    return ++last;
}

// Only queues the serial, because the releasing thread may not have the GL context;
// forgetReleasedShaders deletes the programs at the next draw. The weak pointer lets a shader be
// released after its device has gone, when there is nothing left to clean.
void shaderReleased(const std::weak_ptr<D3D9DeviceResources>& device, uint64_t serial) {
    if (const std::shared_ptr<D3D9DeviceResources> r = device.lock()) {
        std::lock_guard<std::mutex> hold(r->mutex);
        r->releasedShaders.push_back(serial);
    }
}

// Generic attribute numbers by declaration usage, the same for every
// program, so a declaration feeds any vertex program.
GLuint attributeLocation(uint32_t usage, uint32_t index) {
    // programFor binds attribute names with these numbers and bindArrays points the arrays with
    // them, so both must keep using this function. Texture coordinate 2 gets 10, and the clamps
    // keep colours in 3..4 and coordinates in 8..15, within the 16 attributes GL guarantees.
    // Usages without a case share 7.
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

// A vertex program writes the position in Direct3D's clip space: depth
// over 0..w, pixel centres on whole coordinates, rows as the target keeps
// them. The program's own main runs first; the position is then carried
// into GL's clip space the way the fixed-function projection is (see
// setProgramClip): x + w * c.x, y * c.y + w * c.z, 2z - w.
std::string withClipCorrection(const std::string& glsl) {
    static const std::string kMain = "void main()";
    const size_t at = glsl.find(kMain);
    // The text must hold exactly this spelling of main once; otherwise it is returned unchanged.
    // Such a program has no fw_clip uniform, its location is -1, and prepareDraw skips the upload.
    if (at == std::string::npos || glsl.find(kMain, at + 1) != std::string::npos) return glsl;
    std::string out = glsl;
    // The new main is appended rather than put in front, so a #version line stays first. With
    // fw_clip = (0.01, -1, 0.02) the position (0.5, 0.25, 0.5, 1) becomes (0.51, -0.23, 0, 1);
    // depth 0 goes to -w and depth w stays w.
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
}  // namespace d3d9resources

using namespace d3d9resources;

// The state is made on first use and shared, so that shaders can refer to it weakly. Callers get a
// reference into it, valid as long as the device keeps the state.
D3D9DeviceResources& IDirect3DDevice9::resources() {
    if (!resources_) resources_ = std::make_shared<D3D9DeviceResources>();
    D3D9DeviceResources& r = *resources_;
    loadResourceGL(r.gl);
    return r;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t, uint32_t pool,
                                             IDirect3DVertexBuffer9** buffer, void*) {
    // A refused call leaves *buffer untouched. No GL is called here and resources() is not needed;
    // the draw asks the buffer for its GL object through sync.
    if (!buffer || length == 0) return D3DERR_INVALIDCALL;
    *buffer = new VertexBuffer(length, usage, D3DFMT_VERTEXDATA, pool, D3DRTYPE_VERTEXBUFFER);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, uint32_t pool,
                                            IDirect3DIndexBuffer9** buffer, void*) {
    // DrawIndexedPrimitive reads every format other than INDEX32 as two bytes an index, which
    // holds because no third format gets past this check.
    if (!buffer || length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) return D3DERR_INVALIDCALL;
    *buffer = new IndexBuffer(length, usage, format, pool, D3DRTYPE_INDEXBUFFER);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** declaration) {
    if (!elements || !declaration) return D3DERR_INVALIDCALL;
    std::vector<D3DVERTEXELEMENT9> list;
    // The list has no length: it ends at the element whose stream is 0xFF, which is not stored. A
    // list of that element alone gives an empty declaration.
    for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF; ++e) {
        // These limits protect later steps: bindArrays uses the stream as an array index and the
        // type to look up a size in a table of six. The cap of 64 also stops the walk over a list
        // that lacks its end element.
        if (e->Stream >= 16 || (e->Type > D3DDECLTYPE_UBYTE4) || list.size() >= 64) return D3DERR_INVALIDCALL;
        list.push_back(*e);
    }
    *declaration = new Declaration(std::move(list));
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateQuery(uint32_t type, IDirect3DQuery9** query) {
    D3D9DeviceResources& r = resources();
    // Checked before the null pointer, so that a support check for another query type gets
    // D3DERR_NOTAVAILABLE and not success.
    if (type != D3DQUERYTYPE_OCCLUSION || !r.gl.genQueries || !r.gl.beginQuery) return D3DERR_NOTAVAILABLE;
    if (!query) return D3D_OK;  // a support check
    *query = new Query(r.gl);
    return D3D_OK;
}

namespace {

// Shared by both shader kinds. It ends with a blob of GLSL text and register maps; the GLSL is
// compiled by programFor at the first draw with that pair of shaders, so errors in it are logged
// there and not returned here.
template <class S>
HRESULT createShader(std::shared_ptr<D3D9DeviceResources>& resources, const uint32_t* function, S** shader,
                     bool pixel, const char* where) {
    ShaderBlob blob;
    std::string error;
    if (!function || !shader) return D3DERR_INVALIDCALL;
    // The layer's own blob is tried first, and the bytecode translator runs only when the code is
    // not one.
    if (!decodeShaderBlob(function, blob) && !translateBytecode(function, blob, error)) {
        detail::logLine(where, "The shader code cannot be used: %s", error.empty() ? "translation failed" : error.c_str());
        return D3DERR_INVALIDCALL;
    }
    // The kind is known only once the code is decoded. A pixel program passed to
    // CreateVertexShader ends here, without a log line.
    if (blob.pixel != pixel) return D3DERR_INVALIDCALL;
    // A shader may be the first thing made on a device. The state is created without loading the
    // GL entry points, which waits for resources().
    if (!resources) resources = std::make_shared<D3D9DeviceResources>();
    *shader = new Shader<S>(std::move(blob), resources);
    return D3D_OK;
}

}  // namespace

HRESULT IDirect3DDevice9::CreateVertexShader(const uint32_t* function, IDirect3DVertexShader9** shader) {
    return createShader(resources_, function, shader, false, "IDirect3DDevice9::CreateVertexShader");
}

HRESULT IDirect3DDevice9::CreatePixelShader(const uint32_t* function, IDirect3DPixelShader9** shader) {
    return createShader(resources_, function, shader, true, "IDirect3DDevice9::CreatePixelShader");
}

// The name appears only in messages; a null name clears it, and shaderName then prints the serial,
// such as #12. The cast requires a shader made by this layer.
void nameD3D9Shader(IDirect3DVertexShader9* shader, const char* name) {
    if (shader) static_cast<VertexShader*>(shader)->name = name ? name : "";
}

void nameD3D9Shader(IDirect3DPixelShader9* shader, const char* name) {
    if (shader) static_cast<PixelShader*>(shader)->name = name ? name : "";
}

// Takes effect at the next draw, where bindArrays compares the declaration with that of the last
// set-up. Without a declaration prepareDraw refuses to draw.
HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    D3D9DeviceResources::hold(resources().declaration, declaration);
    return D3D_OK;
}

// Offset and stride are stored unchecked, as the vertices to be read are known only at the draw.
// There, with offset 32, stride 16, last vertex 9 and a D3DCOLOR at byte 12, bindArrays needs 32 +
// 12 + 144 + 4 = 192 bytes. A null buffer makes draws that use the stream fail.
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

// Only records the texture; bindTextures uploads and binds it at the draw, going over stages 0 to
// 7.
HRESULT IDirect3DDevice9::SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture) {
    if (stage >= 16) return D3DERR_INVALIDCALL;
    D3D9DeviceResources::hold(resources().textures[stage], texture);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTexture(uint32_t stage, IDirect3DBaseTexture9** texture) {
    if (stage >= 16 || !texture) return D3DERR_INVALIDCALL;
    *texture = resources().textures[stage];
    // The caller receives a reference of its own and must release it. An empty stage gives null
    // and still succeeds.
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

// Stored as the concrete class so that the draw can reach its blob and serial. Null is allowed:
// with neither shader set, prepareDraw selects program 0, the fixed-function pipeline.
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
    // Testing start first keeps N - start from wrapping, and start + count is never formed, so a
    // huge count cannot overflow past the check. In a file of 32 registers, start 30 admits a
    // count of at most 2.
    if (!data || start > N || count > N - start) return D3DERR_INVALIDCALL;
    // The count is in registers of four values: two float registers copy 32 bytes.
    std::memcpy(file[start], data, size_t(count) * 4 * sizeof(T));
    return D3D_OK;
}
}  // namespace

// Registers belong to the device, not to a program: they survive a change of shader and may be set
// before or after it. Each draw uploads those that the bound program's slots name.
HRESULT IDirect3DDevice9::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    return setRegisters(resources().vsFloat, start, data, count);
}
HRESULT IDirect3DDevice9::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    return setRegisters(resources().psFloat, start, data, count);
}
// Integer registers have a file of their own and reach the program as an ivec4 array, so setting
// them leaves the float registers of the same numbers alone.
HRESULT IDirect3DDevice9::SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) {
    return setRegisters(resources().vsInt, start, data, count);
}
HRESULT IDirect3DDevice9::SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) {
    return setRegisters(resources().psInt, start, data, count);
}

}  // namespace platform
