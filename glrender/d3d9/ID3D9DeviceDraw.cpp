// The drawing side of the Direct3D 9 device: vertex streams and their
// declarations, draws over the passes of the current shader, the pass and
// shader slots, occlusion queries, GPU programs and projection helpers.
#include <algorithm>
#include <vector>

#include "glrender/d3d9/D3D9Buffers.h"
#include "glrender/d3d9/GPUProgram2.h"
#include "glrender/d3d9/ID3D9Device.h"
#include "glrender/d3d9/ID3D9ShaderPass.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "kernel/runtime/Log.h"
#include "vfs/ResLoader.h"

namespace vexel::glrender {

using namespace platform;

namespace {

// Keeps the low 32 bits of a pointer, enough for the 0x%08X fields of the log lines that call it.
// The cast goes through uintptr_t because a pointer can't be reinterpreted directly as a narrower
// integer.
uint32_t pointerBits(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

// An engine primitive type as Direct3D draws it. Quad strips (1) and line
// loops (7) have no Direct3D form and are refused.
struct PrimitiveForm {
    uint32_t type;  // D3DPRIMITIVETYPE, 0 when refused
    int32_t primitives;
    int64_t indices;  // indices one draw reads
};

// The count is in engine primitives, not vertices: 10 quads (type 0) become 20 triangles reading
// 60 indices, and a strip of 10 triangles reads 12. A refused type comes back with a type of 0,
// which validDraw tests for.
PrimitiveForm formOf(int32_t engineType, int32_t count) {
    // Widened before multiplying: 2^29 quads read 3221225472 indices, more than an int32_t holds.
    const int64_t n = count;
    switch (engineType) {
        case 0: return {D3DPT_TRIANGLELIST, count * 2, n * 6};  // two triangles a quad
        case 2: return {D3DPT_TRIANGLELIST, count, n * 3};
        case 3: return {D3DPT_TRIANGLESTRIP, count, n + 2};
        case 4: return {D3DPT_TRIANGLEFAN, count, n + 2};
        case 5: return {D3DPT_LINELIST, count, n * 2};
        case 6: return {D3DPT_LINESTRIP, count, n + 1};
        case 8: return {D3DPT_POINTLIST, count, n};
        default: return {0, 0, 0};
    }
}

// The range of count is tested before formOf runs, so the 32-bit count * 2 for quads reaches at
// most 2^30. The draw helpers below do not repeat this check and rely on their callers having made
// it.
bool validDraw(int32_t type, int32_t count) { return count > 0 && count <= (1 << 29) && formOf(type, count).type != 0; }

// The single attributes of an interleaved vertex format, as the stream
// slots of the vertex-buffer manager take them.
std::vector<uint32_t> attributesOf(uint32_t format) {
    std::vector<uint32_t> out;
    for (uint32_t bit : {kStreamPosition, kStreamNormal, kStreamColor0, kStreamColor1, kStreamFogCoord}) {
        if (format & bit) out.push_back(bit);
    }
    // A format with both position and skinned bits is listed under position alone; the skinned
    // slot stands in only where there is no position bit.
    if ((format & kStreamSkinned) && !(format & kStreamPosition)) out.push_back(kStreamSkinned);
    for (int layer = 0; layer < kTextureLayers; ++layer) {
        // The slot mask depends on how many components the layer has, and a count of zero means
        // the format has no such layer.
        if (const uint32_t count = TexCoordCount(format, layer)) out.push_back(TexCoordMask(layer, count));
    }
    return out;
}

constexpr int32_t kQuadsPerChunk = 16384;  // 65536 vertices: what 16-bit indices reach

}  // namespace

// ---- Streams ----

void ID3D9Device::SetStreamSource(IVertexArray* array, uint32_t mask) {
    // An array adds its own format bits, and the mask then serves only the log line; a null array
    // uses the mask to take streams away.
    if (array) {
        auto* d3dArray = dynamic_cast<ID3D9VertexArray*>(array);
        // An array of another device's class fails the cast. The return comes before any member is
        // written, so the earlier bindings stay in force.
        if (!d3dArray || !vbManager) {
            kernel::logInfo2("[ID3D9Device::SetStreamSource] Invalid arguments: 0x%08X, 0x%08X.\n", pointerBits(array),
                             mask);
            return;
        }
        const uint32_t format = d3dArray->GetFormat();
        for (uint32_t attribute : attributesOf(format)) vbManager->SetStreamSource(d3dArray, attribute);
        // Bits accumulate over calls, so several arrays can feed one draw: an array with positions
        // and normals followed by one with colours leaves all three set. boundArray is simply the
        // latest array, and drawIndexed takes its vertex count from it.
        boundStreams |= format;
        boundArray = array;
    } else {
        boundStreams &= ~mask;
    }
    // Tells the next draw over shader passes to compare what the pass wants with what is bound.
    // That draw clears the flag again once it has selected a declaration.
    streamsChanged = true;
}

// Replaces the whole set of bound streams instead of merging into it, and selects the declaration
// at once rather than at the next draw.
void ID3D9Device::SetStreamState(uint32_t mask) {
    boundStreams = mask;
    selectDeclaration(mask);
}

void ID3D9Device::selectDeclaration(uint32_t mask) {
    IDirect3DDevice9* device = core.GetDevice();
    if (!device || !vbManager) return;
    // Runs even when the mask is unchanged, because a different array with the same format may
    // have been set since the last draw. Only the declaration below is skipped on an equal key.
    vbManager->BindStreams(mask);
    if (mask == declarationKey) return;
    // A declaration the device refused is tried again by the next draw.
    IDirect3DVertexDeclaration9* declaration = vbManager->GetDeclaration(mask);
    if (!declaration) return;
    declarationKey = mask;
    device->SetVertexDeclaration(declaration);
}

// Makes the shared index list cover at least the given number of quads. Requests are cut to one
// chunk, since drawPrimitives never draws more than that from the list at a time.
bool ID3D9Device::ensureQuadIndices(int32_t quads) {
    quads = std::min(quads, kQuadsPerChunk);
    if (quadIndices && quadIndexCapacity >= quads) return true;
    IDirect3DDevice9* device = core.GetDevice();
    if (!device) return false;
    // Grows by doubling, from at least 256 quads up to one chunk, unless the request is larger. A
    // first request for 10 gives 256; a request for 300 at capacity 256 gives 512.
    const int32_t capacity = std::max(quads, std::min(std::max(quadIndexCapacity * 2, 256), kQuadsPerChunk));
    IDirect3DIndexBuffer9* buffer = nullptr;
    // Twelve bytes a quad: six 16-bit indices. Direct3D keeps managed buffers across a device
    // reset, so the list need not be rebuilt then.
    if (device->CreateIndexBuffer(uint32_t(capacity) * 12u, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &buffer, nullptr) < 0) {
        return false;
    }
    void* data = nullptr;
    if (buffer->Lock(0, 0, &data, 0) < 0) {
        buffer->Release();
        return false;
    }
    auto* index = static_cast<uint16_t*>(data);
    for (int32_t q = 0; q < capacity; ++q) {
        // The last quad of a full chunk starts at 16383 * 4 = 65532 and ends at 65535, the highest
        // value a 16-bit index can hold.
        const auto v = uint16_t(q * 4);
        // Both triangles share the diagonal from the first to the third corner; quad 1 gives 4, 5,
        // 6 and 4, 6, 7.
        const uint16_t quad[6] = {v, uint16_t(v + 1), uint16_t(v + 2), v, uint16_t(v + 2), uint16_t(v + 3)};
        std::copy(quad, quad + 6, index + size_t(q) * 6);
    }
    buffer->Unlock();
    // The old list is released only once the new one is filled, so a failed creation or lock
    // leaves the previous list and its capacity in place.
    if (quadIndices) quadIndices->Release();
    quadIndices = buffer;
    quadIndexCapacity = capacity;
    return true;
}

// Draws from the streams already selected, without an index array from the caller. Expects a type
// and count that passed validDraw; firstVertex counts vertices, not primitives.
void ID3D9Device::drawPrimitives(int32_t primitiveType, int32_t firstVertex, int32_t count) {
    IDirect3DDevice9* device = core.GetDevice();
    if (!device) return;
    const PrimitiveForm form = formOf(primitiveType, count);
    if (primitiveType != 0) {
        device->DrawPrimitive(form.type, uint32_t(firstVertex), uint32_t(form.primitives));
        return;
    }
    // Quads without indices: four vertices each, drawn as two triangles
    // through a shared index list, a chunk of 16-bit indices at a time.
    if (!ensureQuadIndices(count)) return;
    device->SetIndices(quadIndices);
    // The device now holds the quad list, so the remembered array is forgotten; otherwise
    // bindIndices would skip binding it and an indexed draw would read the quad indices.
    lastIndices = nullptr;
    for (int32_t first = 0; first < count; first += kQuadsPerChunk) {
        const int32_t quads = std::min(kQuadsPerChunk, count - first);
        // The base vertex moves on while the indices start again from 0, so each chunk reuses the
        // same list. With 20000 quads the second draw covers 3616 quads from firstVertex + 65536:
        // 14464 vertices, 7232 triangles.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, firstVertex + first * 4, 0, uint32_t(quads) * 4u, 0,
                                     uint32_t(quads) * 2u);
    }
}

// Needs checkIndexed and bindIndices to have succeeded first. Quads here read six indices each
// from the caller's own array, not from the shared quad list.
void ID3D9Device::drawIndexed(int32_t primitiveType, int32_t count, int32_t firstIndex) {
    IDirect3DDevice9* device = core.GetDevice();
    if (!device || !boundArray) return;
    const PrimitiveForm form = formOf(primitiveType, count);
    // Indices count from vertex 0 of the streams, and the vertex range given to Direct3D spans the
    // whole of the last array set.
    const HRESULT hr = device->DrawIndexedPrimitive(form.type, 0, 0, uint32_t(boundArray->GetVertexCount()),
                                                    uint32_t(firstIndex), uint32_t(form.primitives));
    // A failure is only logged; the callers still add the draw to their counters.
    if (hr < 0) {
        kernel::logError("[RenderStreamsIndexedRaw] failed. hr= 0x%X, primitive count = %d\r\n", uint32_t(hr),
                         int(form.primitives));
    }
}

// Skips the device call when the same array is still bound, unless the array asks for a refill or
// the caller passes always. False means the array is null, of another class, or could not be
// bound.
bool ID3D9Device::bindIndices(IIndexArray* indices, bool always) {
    auto* d3dIndices = dynamic_cast<ID3D9IndexArray*>(indices);
    if (!d3dIndices) return false;
    if (always || indices != lastIndices || d3dIndices->NeedsRefill()) {
        if (!d3dIndices->Bind()) return false;
        // Remembered only after a successful bind, so a failed one is tried again by the next
        // draw.
        lastIndices = indices;
    }
    return true;
}

// Gate for both indexed draws; the method name goes into the log text. With 100 indices, 10 quads
// need 60, so firstIndex may be at most 40. The sum is taken in 64 bits and can't wrap.
bool ID3D9Device::checkIndexed(IIndexArray* indices, int32_t primitiveType, int32_t count, int32_t firstIndex,
                               const char* method) {
    if (!indices) {
        kernel::logInfo2("[ID3D9Device::%s] Invalid arguments: 0x%08X, %d, %d.\n", method, pointerBits(indices),
                         int(primitiveType), int(count));
        return false;
    }
    if (!boundArray) {
        kernel::logInfo2("[ID3D9Device::%s] Not Bind Vertex Array\n", method);
        return false;
    }
    // An empty draw is no error: it is refused without a log line.
    if (count == 0) return false;
    if (!validDraw(primitiveType, count)) {
        kernel::logInfo2("[ID3D9Device::%s] Invalid arguments: %d, %d\n", method, int(primitiveType), int(count));
        return false;
    }
    // Every index the draw reads, from the first on, lies inside the array.
    if (firstIndex < 0 || firstIndex + formOf(primitiveType, count).indices > indices->GetIndexCount()) {
        kernel::logInfo2("[ID3D9Device::%s] Primitive count overflow: %d.\n", method, int(count));
        return false;
    }
    return true;
}

// Draws once with whatever is bound when a pass asks for streams that are not. The caller returns
// straight afterwards, so the remaining passes are skipped, BeginPass is not called and the
// counters stay as they were.
void ID3D9Device::drawFallback(int32_t primitiveType, int32_t count, IIndexArray* indices, int32_t first) {
    selectDeclaration(boundStreams);
    streamsChanged = false;
    // Colour becomes the diffuse colour multiplied by the previous result, which needs none of the
    // streams the pass was missing.
    SetTextureBlendColorOp(TEXTUREOP_MODULATE, TEXTUREARG_NONE, TEXTUREARG_DIFFUSE, TEXTUREARG_PREVIOUS, 1.0f, false);
    SetTextureBlendAlphaOp(TEXTUREOP_DISABLE, 0, 0, 0, 1.0f, false);
    // With indices, first is an index position and the caller has already bound the array; without
    // them, first is a vertex position.
    if (indices) {
        drawIndexed(primitiveType, count, first);
    } else {
        drawPrimitives(primitiveType, first, count);
    }
}

namespace {

// The streams a pass draws with: its mask, or every bound stream when the
// pass names none.
uint32_t passStreams(const IShaderPass* pass, uint32_t bound) {
    if (!pass) return bound;
    const uint32_t mask = pass->desc.GetStreamMask();
    // All bits set is the mark for a pass that names no streams.
    return mask == 0xFFFFFFFFu ? bound : mask;
}

}  // namespace

void ID3D9Device::RenderStreams(int32_t primitiveType, int32_t count, void* passParameter) {
    RenderStreamsFrom(primitiveType, 0, count, passParameter);
}

// Draws the same geometry once for each pass of the current shader; without a shader nothing is
// drawn. The order within a pass matters: select and prepare it, settle the declaration, then
// BeginPass, draw and EndPass.
void ID3D9Device::RenderStreamsFrom(int32_t primitiveType, int32_t firstVertex, int32_t count, void* passParameter) {
    if (count == 0) return;
    if (!validDraw(primitiveType, count)) {
        kernel::logInfo2("[ID3D9Device::RenderStreams] Invalid arguments: %d, %d\n", int(primitiveType), int(count));
        return;
    }
    if (firstVertex < 0) {
        kernel::logInfo2("[ID3D9Device::RenderStreamsFrom] Invalid first vertex: %d\n", int(firstVertex));
        return;
    }
    if (!currentShader) return;
    // A shader without passes still draws once, with a null pass and all bound streams.
    const int32_t passes = std::max(currentShader->GetPassCount(), 1);
    for (int32_t i = 0; i < passes; ++i) {
        SetShaderPass(i < currentShader->GetPassCount() ? currentShader->GetPass(i) : nullptr);
        IShaderPass* pass = currentPass;
        if (pass) pass->Prepare();
        const uint32_t wanted = passStreams(pass, boundStreams);
        // The check applies only to the first pass after a stream change, as the flag is cleared
        // below. Later passes draw with those of their streams that are bound.
        if (streamsChanged && (wanted & ~boundStreams)) return drawFallback(primitiveType, count, nullptr, firstVertex);
        // Streams the pass doesn't use are left out: with position, normal and colour bound, a
        // pass wanting position and colour gets a declaration without normals.
        selectDeclaration(boundStreams & wanted);
        streamsChanged = false;
        // The parameter travels as a 32-bit integer, so only the low half of a 64-bit pointer
        // reaches the pass.
        if (pass) pass->BeginPass(i, int32_t(reinterpret_cast<intptr_t>(passParameter)));
        drawPrimitives(primitiveType, firstVertex, count);
        if (pass) pass->EndPass();
        // Counts engine primitives per pass: 10 quads over two passes add 20, not 40 triangles.
        primitiveCount += count;
        drawCount += 1;
    }
}

void ID3D9Device::RenderStreamsIndexed(IIndexArray* indices, int32_t primitiveType, int32_t count, int32_t firstIndex,
                                       void* passParameter) {
    if (!checkIndexed(indices, primitiveType, count, firstIndex, "RenderStreamsIndexed")) return;
    if (!currentShader) return;
    const int32_t passes = std::max(currentShader->GetPassCount(), 1);
    for (int32_t i = 0; i < passes; ++i) {
        SetShaderPass(i < currentShader->GetPassCount() ? currentShader->GetPass(i) : nullptr);
        IShaderPass* pass = currentPass;
        if (pass) pass->Prepare();
        // Bound before the fallback test, because drawFallback relies on the indices being in
        // place. Later passes with the same array skip the device call unless it needs a refill.
        if (!bindIndices(indices, false)) return;
        const uint32_t wanted = passStreams(pass, boundStreams);
        if (streamsChanged && (wanted & ~boundStreams)) return drawFallback(primitiveType, count, indices, firstIndex);
        selectDeclaration(boundStreams & wanted);
        streamsChanged = false;
        if (pass) pass->BeginPass(i, int32_t(reinterpret_cast<intptr_t>(passParameter)));
        drawIndexed(primitiveType, count, firstIndex);
        if (pass) pass->EndPass();
        primitiveCount += count;
        indexedDrawCount += 1;
    }
}

// Draws once without looking at the shader or its passes. streamsChanged is left alone, so the
// next draw over passes still makes its stream check.
void ID3D9Device::RenderStreams(int32_t primitiveType, int32_t count, uint32_t) {
    if (count == 0) return;
    if (!validDraw(primitiveType, count)) {
        kernel::logInfo2("[ID3D9Device::RenderStreams] Invalid arguments: %d, %d\n", int(primitiveType), int(count));
        return;
    }
    // The stream mask is not used on this device: the bound streams draw.
    selectDeclaration(boundStreams);
    drawPrimitives(primitiveType, 0, count);
    primitiveCount += count;
    drawCount += 1;
}

void ID3D9Device::RenderStreamsIndexed(IIndexArray* indices, int32_t primitiveType, int32_t count, int32_t firstIndex,
                                       uint32_t) {
    if (!checkIndexed(indices, primitiveType, count, firstIndex, "RenderStreamsIndexed")) return;
    // Binds the array even if it was the last one bound, unlike the draw over passes.
    if (!bindIndices(indices, true)) return;
    selectDeclaration(boundStreams);
    drawIndexed(primitiveType, count, firstIndex);
    primitiveCount += count;
    indexedDrawCount += 1;
}

// ---- Passes and shaders ----

int32_t ID3D9Device::GetPassCount() {
    // Reports at least one pass, matching the single draw RenderStreamsFrom makes for a shader
    // that has none.
    if (!currentShader || currentShader->GetPassCount() == 0) return 1;
    return currentShader->GetPassCount();
}

bool ID3D9Device::BeginPass(int32_t index) {
    // An index out of range, or no shader, selects the null pass. The result is true all the same,
    // so a loop up to GetPassCount still gets its one round.
    IShaderPass* pass = nullptr;
    if (currentShader && index >= 0 && index < currentShader->GetPassCount()) pass = currentShader->GetPass(index);
    SetShaderPass(pass);
    if (currentPass) currentPass->Prepare();
    return true;
}

void ID3D9Device::EndPass() {
    if (currentPass) currentPass->EndPass();
}

void ID3D9Device::SetShaderPass(IShaderPass* pass) {
    // Selecting the same pass again leaves the state clean, which spares a full state update
    // between draws that share a pass.
    if (pass == currentPass) return;
    currentPass = pass;
    SetStateDirty(true);
}

void ID3D9Device::SetShader(IShader* shader) {
    if (shader == currentShader) return;
    currentShader = shader;
    // The current pass belongs to the shader being replaced, so it is dropped along with it.
    SetShaderPass(nullptr);
}

// The pass is allocated with new and handed to the caller; DestroyShaderPass is its counterpart.
IShaderPass* ID3D9Device::CreateShaderPass() { return new ID3D9ShaderPass(this); }

void ID3D9Device::DestroyShaderPass(IShaderPass* pass) {
    // Clears the slot first, so that later draws and EndPass don't reach a deleted pass.
    if (pass == currentPass) currentPass = nullptr;
    delete pass;
}

// ---- What only the OpenGL device has ----

void ID3D9Device::ExecuteDisplayList(IDisplayList*) {
    kernel::logInfo("ExecuteDisplayList , this method isn't supported in D3D9 Mode\n");
}

IDisplayList* ID3D9Device::CreateDisplayList() {
    kernel::logInfo("Display List series methods are not supported in D3D9 Mode\n");
    // Callers get null on this device and must be ready for it.
    return nullptr;
}

void ID3D9Device::DeleteDisplayList(IDisplayList*) {
    kernel::logInfo("Display List series methods are not supported in D3D9 Mode\n");
}

namespace {
void immediateMode() { kernel::logInfo("Emits Series methods are not supported in D3D9 mode\n"); }
}  // namespace

bool ID3D9Device::Begin(int32_t) {
    immediateMode();
    return false;
}
void ID3D9Device::Vertex(float, float, float) { immediateMode(); }
void ID3D9Device::Normal(float, float, float) { immediateMode(); }
void ID3D9Device::Color3(float, float, float) { immediateMode(); }
void ID3D9Device::Color4(float, float, float, float) { immediateMode(); }
void ID3D9Device::SecondaryColor(float, float, float) { immediateMode(); }
void ID3D9Device::FogCoord(float) { immediateMode(); }
void ID3D9Device::VertexWeight(float) { immediateMode(); }
void ID3D9Device::TexCoord1(int32_t, float) { immediateMode(); }
void ID3D9Device::TexCoord2(int32_t, float, float) { immediateMode(); }
void ID3D9Device::TexCoord3(int32_t, float, float, float) { immediateMode(); }
void ID3D9Device::End() { immediateMode(); }

// ---- Occlusion queries ----

bool ID3D9Device::BeginOcclusionQuery(uint32_t slot) {
    IDirect3DDevice9* device = core.GetDevice();
    // The slot limit is tested before the list grows, which bounds its size.
    if (!device || slot >= kOcclusionQuerySlots) return false;
    // Slots are filled on first use: slot 5 on an empty list makes six null entries, and only the
    // sixth gets a query. The resize must come before the reference below is taken, as it may move
    // the entries.
    if (slot >= occlusionQueries.size()) occlusionQueries.resize(slot + 1, nullptr);
    platform::IDirect3DQuery9*& query = occlusionQueries[slot];
    if (!query && (device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query) < 0 || !query)) {
        // The slot is left empty after a failure, so the next call tries to create the query
        // again.
        query = nullptr;
        return false;
    }
    return query->Issue(D3DISSUE_BEGIN) >= 0;
}

void ID3D9Device::EndOcclusionQuery(uint32_t slot) {
    // Ending a slot that never got a query does nothing.
    if (slot < occlusionQueries.size() && occlusionQueries[slot]) occlusionQueries[slot]->Issue(D3DISSUE_END);
}

uint32_t ID3D9Device::GetOcclusionQueryResult(uint32_t slot) {
    // Blocks until the GPU has finished the query. An unknown slot and a failed query both give 0,
    // the same answer as a fully hidden object.
    platform::IDirect3DQuery9* query = slot < occlusionQueries.size() ? occlusionQueries[slot] : nullptr;
    if (!query) return 0;
    uint32_t pixels = 0;
    HRESULT hr;
    // The flush makes the result arrive: the poll ends.
    while ((hr = query->GetData(&pixels, sizeof pixels, D3DGETDATA_FLUSH)) == S_FALSE) {
    }
    return hr < 0 ? 0 : pixels;
}

void ID3D9Device::releaseOcclusionQueries() {
    for (platform::IDirect3DQuery9* query : occlusionQueries)
        if (query) query->Release();
    // Emptying the list makes each slot create a fresh query on its next use.
    occlusionQueries.clear();
}

// ---- GPU programs ----

GPUProgram2* ID3D9Device::CreateGPUProgram(const char* name) {
    if (!name) return nullptr;
    kernel::l3Resource* resource =
        kernel::ResLoader::instance().load(D3D9_GPUProgram2::scriptClassName(), "", name, true, 0, true);
    // Null when nothing was loaded or when the resource is of another class.
    return dynamic_cast<GPUProgram2*>(resource);
}

bool ID3D9Device::BindGPUProgram(GPUProgram2* program) {
    auto* d3dProgram = dynamic_cast<D3D9_GPUProgram2*>(program);
    IDirect3DDevice9* device = core.GetDevice();
    if (!d3dProgram || !device) return false;
    bool ok = true;
    // A program counts as a vertex program only if its type is 0 and it has a vertex shader;
    // otherwise its pixel shader is tried.
    if (d3dProgram->type != 0 || !d3dProgram->GetVertexShader()) {
        IDirect3DPixelShader9* shader = d3dProgram->GetPixelShader();
        // Neither shader is there to bind: this is reported as success and the bound shaders stay
        // as they are.
        if (!shader) return true;
        if (shader != boundPixelShader) {
            ok = device->SetPixelShader(shader) >= 0;
            // The cached pointer changes only when the device accepted the shader, so a refused
            // one is sent again at the next bind.
            if (ok) boundPixelShader = shader;
        }
        if (ok) pixelProgramBound = true;
    } else {
        IDirect3DVertexShader9* shader = d3dProgram->GetVertexShader();
        if (shader != boundVertexShader) {
            ok = device->SetVertexShader(shader) >= 0;
            if (ok) boundVertexShader = shader;
        }
        if (ok) vertexProgramBound = true;
        // The program's clip-space output moves as the projection does for
        // fixed-function drawing, for the viewport of this draw.
        if (ok && d3dProgram->GetPixelCentreRegister() >= 0) {
            float shift[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            pixelCentreShift(shift[0], shift[1]);
            device->SetVertexShaderConstantF(uint32_t(d3dProgram->GetPixelCentreRegister()), shift, 1);
        }
    }
    if (!ok) kernel::logInfo2("[ID3D9Device::BindGPUProgram(%s)]failed.\r\n", d3dProgram->getPath());
    return ok;
}

void ID3D9Device::UnbindGPUProgram(int32_t kind) {
    IDirect3DDevice9* device = core.GetDevice();
    // Kind 1 is the pixel shader and any other value the vertex shader. The cached pointer and
    // flag are reset even without a device, so the next bind sets the shader anew.
    if (kind == 1) {
        if (device && boundPixelShader) device->SetPixelShader(nullptr);
        boundPixelShader = nullptr;
        pixelProgramBound = false;
    } else {
        if (device && boundVertexShader) device->SetVertexShader(nullptr);
        boundVertexShader = nullptr;
        vertexProgramBound = false;
    }
}

// ---- Projection ----
// Window coordinates as Direct3D counts them: y from the top of the
// viewport, depth 0..1 over the normalised z.

bool ID3D9Device::Project(float objX, float objY, float objZ, const math::mat44& modelView,
                          const math::mat44& projection, const int32_t viewport[4], float& winX, float& winY,
                          float& winZ) {
    math::mat44 m;
    math::mat44::multiply44(m, projection, modelView);
    math::mat44::Vec4 in;
    in.m[0] = objX, in.m[1] = objY, in.m[2] = objZ, in.m[3] = 1.0f;
    const math::mat44::Vec4 clip = m.transformVec4(in);
    // A point with w of 0 has no finite window position; the outputs are left unwritten.
    if (clip.m[3] == 0.0f) return false;
    const float x = clip.m[0] / clip.m[3], y = clip.m[1] / clip.m[3], z = clip.m[2] / clip.m[3];
    // In a viewport of 800 by 600 at the origin, normalised x = 0.5 and y = 0.5 give winX = 600
    // and winY = 150. The sign of y is flipped because window y grows downwards.
    winX = float(viewport[0]) + (x + 1.0f) * 0.5f * float(viewport[2]);
    winY = float(viewport[1]) + (1.0f - y) * 0.5f * float(viewport[3]);
    winZ = z;
    return true;
}

bool ID3D9Device::UnProject(float winX, float winY, float winZ, const math::mat44& modelView,
                            const math::mat44& projection, const int32_t viewport[4], float& objX, float& objY,
                            float& objZ) {
    // Both sizes are divisors below.
    if (viewport[2] == 0 || viewport[3] == 0) return false;
    math::mat44 m;
    math::mat44::multiply44(m, projection, modelView);
    // A singular matrix has no way back to object space.
    if (!m.invertFull44()) return false;
    math::mat44::Vec4 in;
    // Reverses the mapping of Project: in the same 800 by 600 viewport, 600 and 150 go back to 0.5
    // and 0.5.
    in.m[0] = (winX - float(viewport[0])) / float(viewport[2]) * 2.0f - 1.0f;
    in.m[1] = 1.0f - (winY - float(viewport[1])) / float(viewport[3]) * 2.0f;
    in.m[2] = winZ, in.m[3] = 1.0f;
    const math::mat44::Vec4 out = m.transformVec4(in);
    if (out.m[3] == 0.0f) return false;
    // The inverse yields homogeneous coordinates, so the division by w is needed here as well.
    objX = out.m[0] / out.m[3], objY = out.m[1] / out.m[3], objZ = out.m[2] / out.m[3];
    return true;
}

}  // namespace vexel::glrender
