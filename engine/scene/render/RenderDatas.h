#pragma once
// RenderDatas: the geometry container of every drawable. Vertex attributes
// live in plain arrays on the CPU side; they are mirrored lazily into device
// vertex streams and an index array, and only what an owner marked changed is
// copied. Owners fill the arrays with the append operations, set the format
// bits, primitive type and counts directly (plain members) and hand the data
// to the render queue, which calls BeginRender, Render and EndRender.
//
// Format bits are the device's stream bits (glrender/device/VertexArray.h):
// 1 positions, 2 normals, 4 colours, 8 secondary colours, 16 fog coordinates
// and vertex weights, 32 interleaved vertices instead of positions, and a
// two-bit coordinate count per texture unit i at bits 31-2i and 30-2i. A unit
// is active only while its field equals its texCoordSize. A format of 0 binds
// every stream that exists.
//
// Main thread only; nothing is locked.
#include <cstdint>
#include <vector>

#include "kernel/math/BaseMatrix.h"

namespace vexel::glrender {
class IRenderDevice;
class IVertexArray;
class IIndexArray;
class IDisplayList;
}  // namespace vexel::glrender

namespace vexel::engine {

class Pass2;
struct BatchVertices;

// One vertex of the interleaved (skinned) layout: the position first, then
// what the skinning owner puts there. The device's format bit 32 streams
// exactly these 28 bytes.
struct InterleavedVertex {
    math::vec3 position{0.0f, 0.0f, 0.0f};
    float weights[3] = {};
    uint8_t paletteIndices[4] = {};
};
static_assert(sizeof(InterleavedVertex) == 28, "the interleaved stream element is 28 bytes");
static_assert(sizeof(math::vec3) == 12 && sizeof(math::vec2) == 8, "vectors are streamed as raw floats");

class RenderDatas {
public:
    static constexpr int kTexUnits = 8;

    RenderDatas();
    // Frees the device objects through the device named "$RenderDevice".
    virtual ~RenderDatas();
    // Device handles are owned: a copy would free them twice.
    RenderDatas(const RenderDatas&) = delete;
    RenderDatas& operator=(const RenderDatas&) = delete;

    // Live RenderDatas objects of the process.
    static int32_t liveCount();

    // ---- Drawing (the render queue's calls) ----
    // False (logged) for a null device.
    virtual bool BeginRender(glrender::IRenderDevice* device);
    // Uploads what changed, binds and draws once per pass of the current
    // shader, handing createdMs to each pass.
    virtual void Render(glrender::IRenderDevice* device);
    // The same, drawn once with the current pass; `pass` is not used here.
    virtual void RenderRaw(glrender::IRenderDevice* device, Pass2* pass);
    virtual void EndRender(glrender::IRenderDevice* device);
    // Squared distance from the bound centre placed by `world` to the
    // translation of `eye` (elements 12, 13, 14): the depth-sort key.
    virtual float getDistanceSq(const math::mat44& world, const math::mat44& eye);

    // ---- Batching (see RenderBatch): data of the batch vertex form only ----
    // Vertices the next draw would write into a batch, with the primitive
    // they form; the geometry is made ready first. 0 keeps the data out of
    // batches, and it is then drawn on its own. Here: the arrays in the
    // batch form (positions, colour 0 and unit 0 with two coordinates, the
    // format naming exactly those), not indexed, quads or triangles from
    // the first vertex, every array holding the vertices drawn.
    virtual int32_t PrepareBatch(glrender::IRenderDevice* device, int32_t& primitiveType);
    // Writes those vertices, positions placed by the affine `world`, and
    // counts the draw as Render would have.
    virtual void WriteBatch(const math::mat44& world, const BatchVertices& out);
    // What the next WriteBatch would write before `world` places it, in two
    // words: equal words mean equal vertices, and a stamp is never given to
    // other vertices later, by this data or another. False when the data
    // keeps no such record (here): its vertices are written every time.
    virtual bool BatchStamp(uint64_t& stamp, uint32_t& variant);
    // Counts the draw as WriteBatch would, without writing: the batch's
    // streams still hold these vertices from an earlier frame.
    virtual void SkipBatch();
    // A stamp no vertices had before (main thread only).
    static uint64_t newBatchStamp();

private:
    // The vertices a batch takes from the arrays, 0 when they are not in
    // the batch form.
    int32_t batchVertexCount() const;

public:
    // ---- Appending: each marks its array changed; the n-element forms copy
    // n elements, or with a null buffer only grow the array by n ----
    void addVertex(const math::vec3& v);
    void addVertex(float x, float y, float z);
    void addVertices(const math::vec3* source, int32_t n);
    void addNormal(const math::vec3& v);
    void addNormal(float x, float y, float z);
    void addNormals(const math::vec3* source, int32_t n);
    void addColor(uint32_t packed);
    void addColors(const uint32_t* source, int32_t n);
    void addSecondaryColor(uint32_t packed);
    void addSecondaryColors(const uint32_t* source, int32_t n);
    void addFogCoord(float f);
    void addFogCoords(const float* source, int32_t n);
    void addWeight(float w);
    void addWeights(const float* source, int32_t n);
    // Units outside 0..7 are ignored.
    void addTexCoord1(int32_t unit, float s);
    void addTexCoords1(int32_t unit, const float* source, int32_t n);
    void addTexCoord(int32_t unit, float u, float v);
    void addTexCoord(int32_t unit, const math::vec2& uv);
    void addTexCoords(int32_t unit, const math::vec2* source, int32_t n);
    void addTexCoord3(int32_t unit, float x, float y, float z);
    void addTexCoord3(int32_t unit, const math::vec3& uvw);
    void addTexCoords3(int32_t unit, const math::vec3* source, int32_t n);
    void addIndex(uint16_t index);
    void addIndices(const uint16_t* source, int32_t n);

    // ---- Clearing: each empties its array and marks it changed ----
    void clearVertices();  // positions and interleaved vertices
    void clearNormals();
    void clearColors();
    void clearSecondaryColors();
    void clearFogCoords();
    void clearWeights();
    void clearTexCoords(int32_t unit);  // the array of the unit's dimension
    void clearIndices();
    // All of the above for every unit; zeroes the bound. Only dynamic data
    // (usage 1) also drops its primitive count; format, primitive type,
    // `indexed` and the device streams stay.
    void clear();

    // ---- Format and marks ----
    // Writes the unit's texCoordSize into its field of `format`.
    void updateTexCoordFlags(int32_t unit);
    // Positions from `positions` instead of the interleaved vertices; an
    // existing position stream is retyped.
    void useSeparatePositions();
    // After an owner rewrote `positions`: upload them and recompute the bound.
    void markVerticesChanged();
    bool isTexUnitActive(int32_t unit) const;

    // ---- Counts (0 while the array's format bit is clear) ----
    int32_t getVertexCount() const;
    int32_t getNormalCount() const;
    int32_t getColorCount() const;
    int32_t getSecondaryColorCount() const;
    int32_t getFogCoordCount() const;
    int32_t getWeightCount() const;
    int32_t getTexCoordCount(int32_t unit) const;
    int32_t getIndexCount() const;

    // ---- Bound ----
    // Recomputed from the vertices first when boundStale.
    void getBound(math::vec3& center, math::vec3& halfExtent);
    void setBound(const math::vec3& center, const math::vec3& halfExtent);

    // ---- Device side ----
    // Upload and bind, when there are vertices at all.
    void prepare(glrender::IRenderDevice* device);
    void updateStreams(glrender::IRenderDevice* device);
    void bindStreams(glrender::IRenderDevice* device);
    // Frees every device object through "$RenderDevice" (when it exists);
    // the arrays stay, so the next draw creates the streams again. Owners
    // that change their layout call it.
    void releaseStreams();
    // Drops the device objects, the format and every array except the
    // interleaved vertices; back to a non-indexed triangle list.
    void reset();

    // ---- Data: owners read and write these directly ----
    // Set by derived data that must be drawn through the shader path when
    // it has no scripted material; the render queue reads it.
    bool useShaderPath = false;
    void* owner = nullptr;  // the node or drawable that owns the data; not read here
    std::vector<math::vec3> positions;
    std::vector<InterleavedVertex> interleaved;
    std::vector<math::vec3> normals;
    std::vector<uint32_t> colors;  // packColor form
    std::vector<uint32_t> secondaryColors;
    std::vector<float> fogCoords;
    std::vector<float> weights;
    int32_t texCoordSize[kTexUnits] = {2, 2, 2, 2, 2, 2, 2, 2};
    std::vector<float> texCoords1[kTexUnits];
    std::vector<math::vec2> texCoords2[kTexUnits];
    std::vector<math::vec3> texCoords3[kTexUnits];
    std::vector<uint16_t> indices;
    bool streamsFlag = false;  // cleared with the streams; not read here
    bool indexed = false;
    uint32_t format = 0;
    uint32_t streamWord = 0;  // cleared with the stream handles
    int32_t firstIndex = 0;
    int32_t primitiveType = 2;  // glrender::PrimitiveType
    int32_t primitiveCount = 0;
    glrender::IDisplayList* displayList = nullptr;  // not created or read here
    glrender::IIndexArray* indexArray = nullptr;
    // Positions or interleaved vertices, whichever the format names.
    glrender::IVertexArray* positionStream = nullptr;
    glrender::IVertexArray* normalStream = nullptr;
    glrender::IVertexArray* colorStream = nullptr;
    glrender::IVertexArray* secondaryColorStream = nullptr;
    glrender::IVertexArray* fogStream = nullptr;
    glrender::IVertexArray* weightStream = nullptr;
    glrender::IVertexArray* texCoordStreams[kTexUnits] = {};
    bool positionsChanged = true;
    bool indicesChanged = true;
    bool normalsChanged = true;
    bool colorsChanged = true;
    bool secondaryColorsChanged = true;
    bool fogChanged = true;
    bool weightsChanged = true;
    bool texCoordsChanged[kTexUnits] = {true, true, true, true, true, true, true, true};
    math::vec3 boundCenter{0.0f, 0.0f, 0.0f};
    math::vec3 boundHalfExtent{0.0f, 0.0f, 0.0f};
    bool boundStale = false;
    uint32_t createdMs = 0;  // kernel clock at construction; handed to every draw
    int32_t usage = 0;       // buffer usage of the streams: 0 static, 1 dynamic

    // The stream bits the last bindStreams bound: the raw draws enable
    // exactly these.
    uint32_t boundStreamMask = 0;

private:
    void draw(glrender::IRenderDevice* device, bool raw);
    void recomputeBound();
    // Frees (when device is non-null) and nulls every device handle.
    void dropStreams(glrender::IRenderDevice* device);
    static bool validUnit(int32_t unit) { return unit >= 0 && unit < kTexUnits; }
};

}  // namespace vexel::engine
