// Drawing of the Direct3D-9-shaped device: programs linked and fed their
// constants, textures bound, vertex arrays pointed at the streams (in the
// device's own vertex-array object), and the draw calls with their bounds
// checks.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/GLContext.h"
#include "platform/mesa/D3D9Internal.h"
#include "platform/posix/Log.h"
#include "platform/mesa/D3D9Resources.h"

namespace platform {

using namespace d3d9resources;

// ---------------------------------------------------------------- drawing

namespace {

// The GL shader of one stage (0 when it does not compile; `failure` then
// holds the compiler's message).
GLuint compileStage(ResourceGL& gl, GLenum stage, const std::string& text, std::string& failure) {
    const GLuint shader = gl.createShader(stage);
    const char* source = text.c_str();
    gl.shaderSource(shader, 1, &source, nullptr);
    gl.compileShader(shader);
    GLint ok = 0;
    gl.getShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        gl.getShaderInfoLog(shader, sizeof log, nullptr, log);
        failure = log;
        gl.deleteShader(shader);
        return 0;
    }
    return shader;
}

// The programs of shaders released since the last draw go, with their GL
// programs (the device thread's context is current here).
void forgetReleasedShaders(D3D9DeviceResources& r) {
    std::vector<uint64_t> released;
    {
        std::lock_guard<std::mutex> hold(r.mutex);
        released.swap(r.releasedShaders);
    }
    if (released.empty()) return;
    std::sort(released.begin(), released.end());
    const auto gone = [&](uint64_t serial) { return std::binary_search(released.begin(), released.end(), serial); };
    for (auto it = r.programs.begin(); it != r.programs.end();) {
        if (gone(it->first.first) || gone(it->first.second)) {
            if (it->second.name) r.gl.deleteProgram(it->second.name);
            it = r.programs.erase(it);
        } else {
            ++it;
        }
    }
}

template <class S>
std::string shaderName(const S* shader) {
    if (!shader) return "none";
    return shader->name.empty() ? "#" + std::to_string(shader->serial) : "\"" + shader->name + "\"";
}

LinkedProgram* programFor(D3D9DeviceResources& r) {
    forgetReleasedShaders(r);
    if (!r.vertexShader && !r.pixelShader) return nullptr;
    const auto key = std::make_pair(r.vertexShader ? r.vertexShader->serial : 0, r.pixelShader ? r.pixelShader->serial : 0);
    auto found = r.programs.find(key);
    if (found != r.programs.end()) return found->second.name ? &found->second : nullptr;
    LinkedProgram& linked = r.programs[key];
    if (r.vertexShader) r.vertexShader->linked = true;
    if (r.pixelShader) r.pixelShader->linked = true;
    ResourceGL& gl = r.gl;
    const GLuint program = gl.createProgram();
    GLuint vs = 0, ps = 0;
    std::string failure;
    if (r.vertexShader) {
        vs = compileStage(gl, GL_VERTEX_SHADER, withClipCorrection(r.vertexShader->blob.glsl), failure);
        if (vs) gl.attachShader(program, vs);
        for (const auto& [key, name] : r.vertexShader->blob.attributes) {
            gl.bindAttribLocation(program, attributeLocation(key >> 8, key & 0xFF), name.c_str());
        }
    }
    if (r.pixelShader && failure.empty()) {
        ps = compileStage(gl, GL_FRAGMENT_SHADER, r.pixelShader->blob.glsl, failure);
        if (ps) gl.attachShader(program, ps);
    }
    GLint ok = 0;
    if (failure.empty()) {
        gl.linkProgram(program);
        gl.getProgramiv(program, GL_LINK_STATUS, &ok);
    }
    if (vs) gl.deleteShader(vs);
    if (ps) gl.deleteShader(ps);
    if (!ok) {
        if (failure.empty()) {
            char log[1024] = {};
            gl.getProgramInfoLog(program, sizeof log, nullptr, log);
            failure = log;
        }
        // Kept as failed: the pair is reported once, not at every draw.
        detail::logLine("IDirect3DDevice9::DrawPrimitive", "GLSL link failed for the vertex program %s and the pixel program %s: %s",
                        shaderName(r.vertexShader).c_str(), shaderName(r.pixelShader).c_str(), failure.c_str());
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

}  // namespace platform
