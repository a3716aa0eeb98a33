/*
 * Holds geometry as plain arrays and mirrors them into device streams when it is drawn. Appending
 * and clearing touch only the arrays and raise a changed mark per stream; draw then uploads the
 * marked streams, binds those the format word asks for, switches the others off and issues the
 * call. The format word and the coordinate size of each texture unit decide which arrays count.
 * Data of one simple layout can instead be copied out, placed by its world matrix, for
 * RenderBatch. Streams can be dropped at any time, since a stream made anew is filled again from
 * its array.
 */
#include "engine/scene/render/RenderDatas.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/scene/render/RenderBatch.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/device/VertexArray.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"

namespace vexel::engine {

namespace {

int32_t g_liveCount = 0;

// The draw calls' last argument on the pass loop: the time stamp rides in
// the pointer-sized pass parameter.
void* stampParameter(uint32_t createdMs) { return reinterpret_cast<void*>(uintptr_t(createdMs)); }

// Adds n elements, copied from source or, when source is null, set to the fill value: a null
// source with n = 3 adds three fills. Zero or negative n adds nothing. The source must not point
// into the array itself, because the insertion may move its storage.
template <typename T>
void appendTo(std::vector<T>& array, const T* source, int32_t n, const T& fill) {
    if (n <= 0) return;
    if (source) {
        array.insert(array.end(), source, source + n);
    } else {
        array.resize(array.size() + size_t(n), fill);
    }
}

const math::vec3 kZero3(0.0f, 0.0f, 0.0f);
const math::vec2 kZero2(0.0f, 0.0f);

// One stream of the upload: made or re-made when missing or too small,
// filled again when its contents were lost or the array changed. A stream
// that is large enough keeps its size when the array shrinks. A failed
// allocation or write leaves the mark, so the next draw tries again.
//
// The device's vertex slot can be wider than one element of the array: the
// fog-coordinate slot is 8 bytes (it is shared with the vertex weight) while
// fog coordinates and weights are single floats. Each element is then written
// at the start of its slot, so the device reads every vertex's own value.
void uploadStream(glrender::IRenderDevice* device, glrender::IVertexArray*& stream, uint32_t formatBits,
                  int32_t usage, const void* data, int32_t count, int32_t elementSize, bool& changed) {
    // The byte count follows the wider of element and slot: 10 fog coordinates of 4 bytes in
    // 8-byte slots need 80 bytes, not 40.
    const int32_t slot = std::max(elementSize, glrender::VertexStride(formatBits));
    const int32_t bytes = count * slot;
    if (stream && stream->GetSize() < bytes) {
        device->FreeVertexArray(stream);
        stream = nullptr;
    }
    if (!stream) {
        stream = device->AllocVertexArray(formatBits, count, usage);
        // A new stream has no contents yet, so it must be filled even if the array itself did not
        // change.
        changed = true;
        if (!stream) return;
    }
    if (stream->IsLost()) {
        stream->ClearLost();
        changed = true;
    }
    if (!changed) return;
    // With equal sizes the array already has the device's layout and goes up in one piece without
    // a copy.
    if (slot == elementSize) {
        if (stream->UpdateData(data, bytes)) changed = false;
        return;
    }
    // The padding after each element is zeroed, so the unused half of a slot holds a defined
    // value.
    std::vector<uint8_t> spread(size_t(bytes), 0);
    for (int32_t i = 0; i < count; ++i) {
        std::memcpy(spread.data() + size_t(i) * size_t(slot), static_cast<const uint8_t*>(data) + size_t(i) * size_t(elementSize),
                    size_t(elementSize));
    }
    if (stream->UpdateData(spread.data(), bytes)) changed = false;
}

// Upload bits of a texture unit with `count` coordinates.
uint32_t unitBits(int32_t unit, int32_t count) { return glrender::TexCoordMask(unit, uint32_t(count)); }

}  // namespace

RenderDatas::RenderDatas() : createdMs(uint32_t(l3Kernel_GetTimeMs())) { ++g_liveCount; }

// Goes through reset, which looks the device up by name and copes with its absence, so data may be
// destroyed after the display.
RenderDatas::~RenderDatas() {
    reset();
    --g_liveCount;
}

int32_t RenderDatas::liveCount() { return g_liveCount; }

// ---- Appending ----

void RenderDatas::addVertex(const math::vec3& v) {
    positions.push_back(v);
    positionsChanged = true;
}
void RenderDatas::addVertex(float x, float y, float z) { addVertex(math::vec3(x, y, z)); }
// The mark is raised even when nothing was appended; the cost is one more upload of the same
// contents.
void RenderDatas::addVertices(const math::vec3* source, int32_t n) {
    appendTo(positions, source, n, kZero3);
    positionsChanged = true;
}
void RenderDatas::addNormal(const math::vec3& v) {
    normals.push_back(v);
    normalsChanged = true;
}
void RenderDatas::addNormal(float x, float y, float z) { addNormal(math::vec3(x, y, z)); }
void RenderDatas::addNormals(const math::vec3* source, int32_t n) {
    appendTo(normals, source, n, kZero3);
    normalsChanged = true;
}
void RenderDatas::addColor(uint32_t packed) {
    colors.push_back(packed);
    colorsChanged = true;
}
void RenderDatas::addColors(const uint32_t* source, int32_t n) {
    appendTo(colors, source, n, 0u);
    colorsChanged = true;
}
void RenderDatas::addSecondaryColor(uint32_t packed) {
    secondaryColors.push_back(packed);
    secondaryColorsChanged = true;
}
void RenderDatas::addSecondaryColors(const uint32_t* source, int32_t n) {
    appendTo(secondaryColors, source, n, 0u);
    secondaryColorsChanged = true;
}
void RenderDatas::addFogCoord(float f) {
    fogCoords.push_back(f);
    fogChanged = true;
}
void RenderDatas::addFogCoords(const float* source, int32_t n) {
    appendTo(fogCoords, source, n, 0.0f);
    fogChanged = true;
}
void RenderDatas::addWeight(float w) {
    weights.push_back(w);
    weightsChanged = true;
}
void RenderDatas::addWeights(const float* source, int32_t n) {
    appendTo(weights, source, n, 0.0f);
    weightsChanged = true;
}
// The single-coordinate forms pass the address of their argument as an array of one, so the unit
// check and the mark live in one place.
void RenderDatas::addTexCoord1(int32_t unit, float s) { addTexCoords1(unit, &s, 1); }
void RenderDatas::addTexCoords1(int32_t unit, const float* source, int32_t n) {
    if (!validUnit(unit)) return;
    appendTo(texCoords1[unit], source, n, 0.0f);
    texCoordsChanged[unit] = true;
}
void RenderDatas::addTexCoord(int32_t unit, float u, float v) { addTexCoord(unit, math::vec2(u, v)); }
void RenderDatas::addTexCoord(int32_t unit, const math::vec2& uv) { addTexCoords(unit, &uv, 1); }
void RenderDatas::addTexCoords(int32_t unit, const math::vec2* source, int32_t n) {
    if (!validUnit(unit)) return;
    appendTo(texCoords2[unit], source, n, kZero2);
    texCoordsChanged[unit] = true;
}
void RenderDatas::addTexCoord3(int32_t unit, float x, float y, float z) { addTexCoord3(unit, math::vec3(x, y, z)); }
void RenderDatas::addTexCoord3(int32_t unit, const math::vec3& uvw) { addTexCoords3(unit, &uvw, 1); }
void RenderDatas::addTexCoords3(int32_t unit, const math::vec3* source, int32_t n) {
    if (!validUnit(unit)) return;
    appendTo(texCoords3[unit], source, n, kZero3);
    texCoordsChanged[unit] = true;
}
void RenderDatas::addIndex(uint16_t index) {
    indices.push_back(index);
    indicesChanged = true;
}
void RenderDatas::addIndices(const uint16_t* source, int32_t n) {
    appendTo(indices, source, n, uint16_t(0));
    indicesChanged = true;
}

// ---- Clearing ----

void RenderDatas::clearVertices() {
    positions.clear();
    interleaved.clear();
    positionsChanged = true;
}
void RenderDatas::clearNormals() {
    normals.clear();
    normalsChanged = true;
}
void RenderDatas::clearColors() {
    colors.clear();
    colorsChanged = true;
}
void RenderDatas::clearSecondaryColors() {
    secondaryColors.clear();
    secondaryColorsChanged = true;
}
void RenderDatas::clearFogCoords() {
    fogCoords.clear();
    fogChanged = true;
}
void RenderDatas::clearWeights() {
    weights.clear();
    weightsChanged = true;
}
// Empties the array that matches the unit's current coordinate size; arrays of the other sizes
// keep their contents.
void RenderDatas::clearTexCoords(int32_t unit) {
    if (!validUnit(unit)) return;
    switch (texCoordSize[unit]) {
        case 1: texCoords1[unit].clear(); break;
        case 2: texCoords2[unit].clear(); break;
        case 3: texCoords3[unit].clear(); break;
        default: break;
    }
    texCoordsChanged[unit] = true;
}
void RenderDatas::clearIndices() {
    indices.clear();
    indicesChanged = true;
}

// Empties the arrays for refilling but keeps the format, the indexed flag and the device streams,
// so the next fill can reuse streams that are large enough. Use reset to give those up as well.
void RenderDatas::clear() {
    clearVertices();
    clearNormals();
    clearColors();
    clearSecondaryColors();
    clearFogCoords();
    clearWeights();
    for (int32_t unit = 0; unit < kTexUnits; ++unit) clearTexCoords(unit);
    clearIndices();
    // Dynamic data is refilled every frame and draws nothing until its owner
    // counts again; static data keeps the count it was built with.
    if (usage == 1) primitiveCount = 0;
    // An empty bound is known to be zero, so it is stored directly and marked fresh instead of
    // being computed later.
    boundCenter = kZero3;
    boundHalfExtent = kZero3;
    boundStale = false;
}

// ---- Format and marks ----

void RenderDatas::updateTexCoordFlags(int32_t unit) {
    if (!validUnit(unit)) return;
    // A count of 3 sets both bits of the unit's field and so serves as its mask. Without clearing
    // first, going from 3 coordinates to 2 would leave 3 in the field.
    format = (format & ~unitBits(unit, 3)) | unitBits(unit, texCoordSize[unit]);
}

void RenderDatas::useSeparatePositions() {
    format = (format | glrender::kStreamPosition) & ~glrender::kStreamSkinned;
    // An existing stream is relabelled rather than freed, because bindStreams builds its mask from
    // the format each stream reports.
    if (positionStream) positionStream->SetFormat(glrender::kStreamPosition);
}

// For positions changed in place. The bound is only marked here and computed when next asked for,
// so several changes in a row cost one pass over the vertices.
void RenderDatas::markVerticesChanged() {
    positionsChanged = true;
    boundStale = true;
}

// A unit counts only when the format word and the coordinate size agree: a field of 2 with a size
// of 3 is off. The format describes the device's layout while the size picks the array, so a
// mismatch would read one as the other.
bool RenderDatas::isTexUnitActive(int32_t unit) const {
    if (!validUnit(unit)) return false;
    const uint32_t field = glrender::TexCoordCount(format, unit);
    return field != 0 && int32_t(field) == texCoordSize[unit];
}

// ---- Counts ----

int32_t RenderDatas::getVertexCount() const {
    if (format & glrender::kStreamPosition) return int32_t(positions.size());
    if (format & glrender::kStreamSkinned) return int32_t(interleaved.size());
    return 0;
}
int32_t RenderDatas::getNormalCount() const {
    return (format & glrender::kStreamNormal) ? int32_t(normals.size()) : 0;
}
int32_t RenderDatas::getColorCount() const { return (format & glrender::kStreamColor0) ? int32_t(colors.size()) : 0; }
int32_t RenderDatas::getSecondaryColorCount() const {
    return (format & glrender::kStreamColor1) ? int32_t(secondaryColors.size()) : 0;
}
int32_t RenderDatas::getFogCoordCount() const {
    return (format & glrender::kStreamFogCoord) ? int32_t(fogCoords.size()) : 0;
}
// Weights have no bit of their own; they are gated by the fog-coordinate bit, whose slot they
// share.
int32_t RenderDatas::getWeightCount() const {
    return (format & glrender::kStreamFogCoord) ? int32_t(weights.size()) : 0;
}
int32_t RenderDatas::getTexCoordCount(int32_t unit) const {
    if (!validUnit(unit)) return 0;
    switch (texCoordSize[unit]) {
        case 1: return int32_t(texCoords1[unit].size());
        case 2: return int32_t(texCoords2[unit].size());
        case 3: return int32_t(texCoords3[unit].size());
        default: return 0;
    }
}
// Indices may be present while the data is not indexed; they then count as none.
int32_t RenderDatas::getIndexCount() const { return indexed ? int32_t(indices.size()) : 0; }

// ---- Bound ----

void RenderDatas::getBound(math::vec3& center, math::vec3& halfExtent) {
    if (boundStale) recomputeBound();
    center = boundCenter;
    halfExtent = boundHalfExtent;
}

// Clearing the mark makes the given bound stand as it is, without a check against the vertices,
// until the bound is marked stale again.
void RenderDatas::setBound(const math::vec3& center, const math::vec3& halfExtent) {
    boundCenter = center;
    boundHalfExtent = halfExtent;
    boundStale = false;
}

void RenderDatas::recomputeBound() {
    // Cleared before the early return below, so that empty data is not examined again at each
    // query.
    boundStale = false;
    const float* first = nullptr;
    size_t count = 0;
    size_t strideFloats = 0;
    if (format & glrender::kStreamPosition) {
        first = positions.empty() ? nullptr : positions.front().data();
        count = positions.size();
        // The scan steps in floats, so one loop serves both layouts: 3 per step for plain
        // positions, the whole vertex for interleaved ones.
        strideFloats = sizeof(math::vec3) / sizeof(float);
    } else if ((format & glrender::kStreamSkinned) && !interleaved.empty()) {
        first = interleaved.front().position.data();
        count = interleaved.size();
        strideFloats = sizeof(InterleavedVertex) / sizeof(float);
    }
    if (!first || count == 0) {
        boundCenter = kZero3;
        boundHalfExtent = kZero3;
        return;
    }
    // Seeding both ends from the first vertex keeps low at or below high, which is why the loop
    // may skip the high test once a value was below low.
    float low[3] = {first[0], first[1], first[2]};
    float high[3] = {first[0], first[1], first[2]};
    for (size_t i = 1; i < count; ++i) {
        const float* v = first + i * strideFloats;
        for (int axis = 0; axis < 3; ++axis) {
            if (v[axis] < low[axis]) {
                low[axis] = v[axis];
            } else if (v[axis] > high[axis]) {
                high[axis] = v[axis];
            }
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        // An axis running from -2 to 6 gives a centre of 2 and a half extent of 4.
        boundCenter[axis] = (high[axis] + low[axis]) * 0.5f;
        boundHalfExtent[axis] = (high[axis] - low[axis]) * 0.5f;
    }
}

// Squared distance from the bound's centre, placed by the world matrix, to the translation of eye.
// That matrix must therefore hold the eye's place in the world, not the inverse used for viewing.
// No root is taken, as squares sort in the same order: a centre at x = 1 moved by 2, seen from the
// origin, gives 9.
float RenderDatas::getDistanceSq(const math::mat44& world, const math::mat44& eye) {
    // A stale centre would sort by where the vertices were, not where they are.
    if (boundStale) recomputeBound();
    const float x = boundCenter[0], y = boundCenter[1], z = boundCenter[2];
    const float dx = world[0] * x + world[4] * y + world[8] * z + world[12] - eye[12];
    const float dy = world[1] * x + world[5] * y + world[9] * z + world[13] - eye[13];
    const float dz = world[2] * x + world[6] * y + world[10] * z + world[14] - eye[14];
    return dx * dx + dy * dy + dz * dz;
}

// ---- Device side ----

void RenderDatas::prepare(glrender::IRenderDevice* device) {
    if (positions.empty() && interleaved.empty()) return;
    updateStreams(device);
    bindStreams(device);
}

// Brings the device copies up to date without binding anything. Arrays that are empty or switched
// off by the format are passed over, and their existing streams are left alone.
void RenderDatas::updateStreams(glrender::IRenderDevice* device) {
    if (!device) return;
    if (indexed && !indices.empty()) {
        const int32_t count = int32_t(indices.size());
        // Too small an index array is replaced, while a larger one is kept and only its front part
        // rewritten.
        if (indexArray && indexArray->GetIndexCount() < count) {
            device->FreeIndexArray(indexArray);
            indexArray = nullptr;
        }
        if (!indexArray) {
            indexArray = device->AllocIndexArray(count, usage);
            indicesChanged = true;
        }
        if (indexArray) {
            if (indexArray->IsLost()) {
                indexArray->ClearLost();
                indicesChanged = true;
            }
            if (indicesChanged) {
                if (void* target = indexArray->Lock(glrender::LOCK_WRITEONLY)) {
                    std::memcpy(target, indices.data(), size_t(count) * sizeof(uint16_t));
                    indexArray->Unlock();
                    // Cleared only after a successful lock and copy, so a failed lock is tried
                    // again at the next draw.
                    indicesChanged = false;
                }
            }
        }
    }

    if ((format & glrender::kStreamPosition) && !positions.empty()) {
        uploadStream(device, positionStream, glrender::kStreamPosition, usage, positions.data(),
                     int32_t(positions.size()), int32_t(sizeof(math::vec3)), positionsChanged);
    } else if ((format & glrender::kStreamSkinned) && !interleaved.empty()) {
        uploadStream(device, positionStream, glrender::kStreamSkinned, usage, interleaved.data(),
                     int32_t(interleaved.size()), int32_t(sizeof(InterleavedVertex)), positionsChanged);
    }
    if (const int32_t n = getNormalCount()) {
        uploadStream(device, normalStream, glrender::kStreamNormal, usage, normals.data(), n, 12, normalsChanged);
    }
    if (const int32_t n = getColorCount()) {
        uploadStream(device, colorStream, glrender::kStreamColor0, usage, colors.data(), n, 4, colorsChanged);
    }
    if (const int32_t n = getSecondaryColorCount()) {
        uploadStream(device, secondaryColorStream, glrender::kStreamColor1, usage, secondaryColors.data(), n, 4,
                     secondaryColorsChanged);
    }
    if (const int32_t n = getFogCoordCount()) {
        uploadStream(device, fogStream, glrender::kStreamFogCoord, usage, fogCoords.data(), n, 4, fogChanged);
    }
    if (const int32_t n = getWeightCount()) {
        uploadStream(device, weightStream, glrender::kStreamFogCoord, usage, weights.data(), n, 4, weightsChanged);
    }
    // Units are uploaded in order up to the first one that is off or empty;
    // a unit after a gap is not uploaded (binding still visits all eight).
    for (int32_t unit = 0; unit < kTexUnits; ++unit) {
        if (!isTexUnitActive(unit)) break;
        const int32_t n = getTexCoordCount(unit);
        if (n == 0) break;
        const int32_t size = texCoordSize[unit];
        // An active unit has a size of 1, 2 or 3, since its two-bit field is non-zero and equal to
        // the size; the last branch is therefore exactly the size 3 case.
        const void* data = size == 1   ? static_cast<const void*>(texCoords1[unit].data())
                           : size == 2 ? static_cast<const void*>(texCoords2[unit].data())
                                       : static_cast<const void*>(texCoords3[unit].data());
        // Coordinates are floats, so an element takes 4 bytes per coordinate: 8 for a pair, 12 for
        // a triple.
        uploadStream(device, texCoordStreams[unit], unitBits(unit, size), usage, data, n, 4 * size,
                     texCoordsChanged[unit]);
    }
}

// Sets or switches off each kind of stream, since the device would otherwise keep reading what an
// earlier draw left bound. The formats of the bound streams are gathered into boundStreamMask for
// the raw draw call.
void RenderDatas::bindStreams(glrender::IRenderDevice* device) {
    if (!device) return;
    uint32_t bound = 0;
    auto bind = [&](glrender::IVertexArray* stream) {
        device->SetStreamSource(stream, 0);
        bound |= stream->GetFormat();
    };
    auto disable = [&](uint32_t bits) { device->SetStreamSource(nullptr, bits); };
    // With format 0 the position and optional streams that still exist are bound, whatever they
    // hold from an earlier format. Texture units are not, as a zero field makes them inactive.
    const bool everything = format == 0;

    if (((format & glrender::kStreamPosition) || everything) && positionStream) {
        bind(positionStream);
        // The two position layouts exclude each other, so binding one switches the other off.
        disable(glrender::kStreamSkinned);
    } else if ((format & glrender::kStreamSkinned) && positionStream) {
        bind(positionStream);
        disable(glrender::kStreamPosition);
    } else {
        disable(glrender::kStreamSkinned);
        disable(glrender::kStreamPosition);
    }
    struct Optional {
        glrender::IVertexArray* stream;
        uint32_t bit;
    };
    const Optional optional[] = {{normalStream, glrender::kStreamNormal},
                                 {colorStream, glrender::kStreamColor0},
                                 {secondaryColorStream, glrender::kStreamColor1},
                                 {fogStream, glrender::kStreamFogCoord},
                                 {weightStream, glrender::kStreamFogCoord}};
    for (const Optional& entry : optional) {
        if (((format & entry.bit) || everything) && entry.stream) {
            bind(entry.stream);
        } else {
            disable(entry.bit);
        }
    }
    for (int32_t unit = 0; unit < kTexUnits; ++unit) {
        if (isTexUnitActive(unit) && texCoordStreams[unit]) {
            bind(texCoordStreams[unit]);
        } else {
            // The mask of 3 covers the whole field, so the unit is switched off whatever number of
            // coordinates an earlier draw used.
            disable(unitBits(unit, 3));
        }
    }
    boundStreamMask = bound;
}

bool RenderDatas::BeginRender(glrender::IRenderDevice* device) {
    if (!device) {
        kernel::logInfo("[RenderDatas::BeginRender] Invalid arguments: %p.\n", static_cast<void*>(device));
        return false;
    }
    return true;
}

void RenderDatas::Render(glrender::IRenderDevice* device) {
    if (!device) {
        kernel::logInfo("[RenderDatas::Render] Invalid arguments: %p.\n", static_cast<void*>(device));
        return;
    }
    draw(device, false);
}

// Differs from Render in the last argument of the draw call: the mask of bound streams instead of
// the creation time. The pass is not used.
void RenderDatas::RenderRaw(glrender::IRenderDevice* device, Pass2*) {
    if (!device) {
        kernel::logInfo("[RenderDatas::RenderRaw] Invalid arguments: %p.\n", static_cast<void*>(device));
        return;
    }
    draw(device, true);
}

// Number of vertices this data can give to a batch, or 0 when it cannot join. The format must
// match exactly, and the draw must be a plain run of quads or triangles from the start of the
// arrays. Ten quads need 40 entries in each of the three arrays; extra entries are ignored.
int32_t RenderDatas::batchVertexCount() const {
    if (format != RenderBatch::kFormat || indexed || displayList || firstIndex != 0 || primitiveCount <= 0) return 0;
    const int64_t perPrimitive = primitiveType == glrender::PRIM_QUADS ? 4 : primitiveType == glrender::PRIM_TRIANGLES ? 3 : 0;
    // Worked out in 64 bits, so a very large primitive count cannot wrap round to a small number
    // and pass the size checks.
    const int64_t n = perPrimitive * int64_t(primitiveCount);
    if (n == 0 || size_t(n) > positions.size() || size_t(n) > colors.size() || size_t(n) > texCoords2[0].size()) return 0;
    return int32_t(n);
}

int32_t RenderDatas::PrepareBatch(glrender::IRenderDevice* device, int32_t& type) {
    const int32_t n = device ? batchVertexCount() : 0;
    // The type is left untouched when the data cannot batch, so callers should read it only after
    // a non-zero result.
    if (n > 0) type = primitiveType;
    return n;
}

// The count is worked out again here, so the data must not change between PrepareBatch and this
// call, and each output array needs room for that many vertices.
void RenderDatas::WriteBatch(const math::mat44& world, const BatchVertices& out) {
    const int32_t n = batchVertexCount();
    for (int32_t i = 0; i < n; ++i) {
        const size_t k = size_t(i);
        // The world matrix is applied now because items with different matrices share one draw,
        // which can have only one matrix of its own.
        out.positions[i] = placeAffine(world, positions[k]);
        out.texCoords[i] = texCoords2[0][k];
        out.colours[i] = colors[k];
    }
}

// Plain data offers no stamp; it returns false and leaves both arguments as they were.
bool RenderDatas::BatchStamp(uint64_t&, uint32_t&) { return false; }

void RenderDatas::SkipBatch() {}

// The counter is shared by all data and rises before it is returned, so the first stamp is 1 and
// no two calls get the same value. The increment is not synchronised.
uint64_t RenderDatas::newBatchStamp() {
    static uint64_t last = 0;
    return ++last;
}

void RenderDatas::EndRender(glrender::IRenderDevice* device) {
    if (!device) kernel::logInfo("[RenderDatas::EndRender] Invalid arguments: %p.\n", static_cast<void*>(device));
}

// Callers have already checked the device. The draw calls take the streams from what prepare has
// just bound; only the index array is handed over directly.
void RenderDatas::draw(glrender::IRenderDevice* device, bool raw) {
    prepare(device);
    if (indexed) {
        if (raw) {
            device->RenderStreamsIndexed(indexArray, primitiveType, primitiveCount, firstIndex, boundStreamMask);
        } else {
            device->RenderStreamsIndexed(indexArray, primitiveType, primitiveCount, firstIndex,
                                         stampParameter(createdMs));
        }
    } else if (positionStream) {
        // Without a position stream nothing is drawn, which covers data that has never been given
        // a vertex.
        if (raw) {
            device->RenderStreams(primitiveType, primitiveCount, boundStreamMask);
        } else {
            device->RenderStreams(primitiveType, primitiveCount, stampParameter(createdMs));
        }
    }
}

// With a null device the handles are only forgotten, as they cannot be freed. The changed marks
// need no raising: the next upload finds no stream, makes one and fills it.
void RenderDatas::dropStreams(glrender::IRenderDevice* device) {
    if (device) {
        if (indexArray) device->FreeIndexArray(indexArray);
        for (glrender::IVertexArray* stream :
             {positionStream, normalStream, colorStream, secondaryColorStream, fogStream, weightStream}) {
            if (stream) device->FreeVertexArray(stream);
        }
        for (glrender::IVertexArray* stream : texCoordStreams) {
            if (stream) device->FreeVertexArray(stream);
        }
    }
    indexArray = nullptr;
    positionStream = normalStream = colorStream = secondaryColorStream = fogStream = weightStream = nullptr;
    for (glrender::IVertexArray*& stream : texCoordStreams) stream = nullptr;
    streamWord = 0;
    streamsFlag = false;
    boundStreamMask = 0;
}

namespace {

// The device that made the streams, when it still exists: data may outlive
// the display (teardown order), and then there is nothing left to free.
glrender::IRenderDevice* findRenderDevice() {
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    if (!factory) return nullptr;
    // The cast gives null both when no such object exists and when the object is of another type,
    // so callers have one case to test.
    return dynamic_cast<glrender::IRenderDevice*>(factory->findObject("$RenderDevice"));
}

}  // namespace

// Frees device memory while keeping the arrays and the format, so a later draw makes the streams
// again.
void RenderDatas::releaseStreams() {
    // The handles are kept when there is no device to free them with.
    glrender::IRenderDevice* device = findRenderDevice();
    if (device) dropStreams(device);
}

// Returns the data to an unformatted state with nothing to draw. Unlike releaseStreams it drops
// the handles even when no device exists, which the destructor relies on.
void RenderDatas::reset() {
    // Streams are freed whatever the format: an index array exists even
    // with format 0, and streams made under an earlier format outlive it.
    dropStreams(findRenderDevice());
    format = 0;
    positions.clear();
    normals.clear();
    colors.clear();
    secondaryColors.clear();
    fogCoords.clear();
    weights.clear();
    for (int32_t unit = 0; unit < kTexUnits; ++unit) {
        texCoords1[unit].clear();
        texCoords2[unit].clear();
        texCoords3[unit].clear();
    }
    indices.clear();
    indexed = false;
    primitiveCount = 0;
    firstIndex = 0;
    primitiveType = 2;
}

}  // namespace vexel::engine
