/*
 * Turns pixel rectangles of characters into vertices and draws them with one of two colours,
 * either from its own device streams or copied into a shared batch. Quads set through setQuad are
 * scaled to vertices by buildVertices when something is about to draw. From there BeginRender
 * uploads the streams and Render draws them, while PrepareBatch followed by WriteBatch or
 * SkipBatch goes past the streams. Both ways share the vertex arrays, the change flags and the
 * draw counter, so each draw has to be counted once whichever way it takes.
 */
#include "engine/nodes/text/RenderDatasGlyph.h"

#include <cstring>

#include "engine/nodes/text/TextSupport.h"
#include "engine/scene/render/Doodads.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/render/RenderBatch.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"

namespace vexel::engine {

namespace {

// The glyph draw's streams are those of a batch draw.
constexpr uint32_t kUnusedStreams = RenderBatch::kUnusedStreams;
constexpr uint32_t kGlyphFormat = RenderBatch::kFormat;
// Vertex order of a quad drawn as two triangles.
constexpr int32_t kTriangleOrder[6] = {0, 1, 2, 2, 3, 0};

// Writes `count` elements of `size` bytes at the stream's own stride.
template <class T>
void writeStream(glrender::IVertexArray* stream, const std::vector<T>& source, bool triangles) {
    // An empty source has no first element to copy from, and a stream that could not be allocated
    // is passed over.
    if (!stream || source.empty()) return;
    const int32_t quads = static_cast<int32_t>(source.size() / 4);
    // The stream may be wider than the element but is never written narrower than it, so the
    // copies below cannot overlap.
    const int32_t stride = std::max<int32_t>(int32_t(sizeof(T)), stream->GetStride());
    // Tightly packed quads already have the stream's layout and go up in one piece; other cases
    // need the copy below.
    if (!triangles && stride == int32_t(sizeof(T))) {
        stream->UpdateData(source.data(), static_cast<int32_t>(source.size() * sizeof(T)));
        return;
    }
    const int32_t entries = triangles ? quads * 6 : quads * 4;
    // Zero filled, so the padding of a wider stride holds known bytes.
    std::vector<uint8_t> bytes(size_t(entries) * size_t(stride), 0);
    for (int32_t e = 0; e < entries; ++e) {
        // Under triangles six entries read from four vertices: entry 9 belongs to quad 1 at place
        // 3 of the order, hence vertex 4 + 2 = 6.
        const int32_t vertex = triangles ? (e / 6) * 4 + kTriangleOrder[e % 6] : e;
        std::memcpy(bytes.data() + size_t(e) * size_t(stride), &source[size_t(vertex)], sizeof(T));
    }
    stream->UpdateData(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace

RenderDatasGlyph::~RenderDatasGlyph() { releaseGlyphStreams(); }

// Clears the pointers even when no device is found, so a second call returns at once and the next
// BeginRender allocates afresh. The device is looked up by name at this moment because the object
// keeps no pointer to it.
void RenderDatasGlyph::releaseGlyphStreams() {
    if (!glyphPositionStream && !texCoordStream && !textColorStream && !edgeColorStream) return;
    glrender::IRenderDevice* device = findNamedRenderDevice();
    if (device) {
        for (glrender::IVertexArray* stream : {glyphPositionStream, texCoordStream, textColorStream, edgeColorStream})
            if (stream) device->FreeVertexArray(stream);
    }
    glyphPositionStream = texCoordStream = textColorStream = edgeColorStream = nullptr;
    capacity_ = 0;
}

// Growing adds zeroed quads and vertices; shrinking drops the ones at the end. A negative count or
// the present one changes nothing, and 0 leaves BeginRender and PrepareBatch with nothing to draw.
void RenderDatasGlyph::resizeQuads(int32_t n) {
    if (n < 0 || n == quadCount) return;
    quads.resize(size_t(n));
    vertexPositions.resize(size_t(n) * 4, math::vec3(0.0f, 0.0f, 0.0f));
    vertexTexCoords.resize(size_t(n) * 4, math::vec2(0.0f, 0.0f));
    quadCount = n;
    quadsChanged = true;
}

// Stores the rectangle and marks it; the vertices follow at the next build. An index outside the
// current count is ignored, so resizeQuads has to come first.
void RenderDatasGlyph::setQuad(int32_t index, int16_t left, int16_t top, int16_t right, int16_t bottom, float s0,
                               float t0, float s1, float t1, float z) {
    if (index < 0 || index >= quadCount) return;
    quads[size_t(index)] = Quad{left, top, right, bottom, s0, t0, s1, t1, z};
    quadsChanged = true;
}

int32_t RenderDatasGlyph::entriesPerQuad() { return glrender::useDirect3D9 ? 6 : 4; }

// Scales pixels to the -1..1 range without moving the origin: in an 800 by 600 viewport, left 400
// becomes 400 * 2 / 800 = 1 and top 300 becomes -1, as pixel rows count downwards. Placing the
// line is left to the matrix. With an empty viewport nothing is built and the flags stay as they
// were.
void RenderDatasGlyph::buildVertices(glrender::IRenderDevice* device) {
    int32_t vx = 0, vy = 0, w = 0, h = 0;
    device->GetViewport(vx, vy, w, h);
    if (w <= 0 || h <= 0) return;
    // Pixel edges lie on whole coordinates on either device: a glyph's
    // texels land on pixels one to one.
    const float sx = 2.0f / float(w), sy = -2.0f / float(h);
    for (int32_t k = 0; k < quadCount; ++k) {
        const Quad& q = quads[size_t(k)];
        const float l = float(q.left) * sx, r = float(q.right) * sx;
        const float t = float(q.top) * sy, b = float(q.bottom) * sy;
        // Corners run left top, left bottom, right bottom, right top; kTriangleOrder relies on
        // this order to split the quad along one diagonal.
        math::vec3* p = &vertexPositions[size_t(k) * 4];
        math::vec2* c = &vertexTexCoords[size_t(k) * 4];
        p[0] = math::vec3(l, t, q.z);
        c[0] = math::vec2(q.s0, q.t0);
        p[1] = math::vec3(l, b, q.z);
        c[1] = math::vec2(q.s0, q.t1);
        p[2] = math::vec3(r, b, q.z);
        c[2] = math::vec2(q.s1, q.t1);
        p[3] = math::vec3(r, t, q.z);
        c[3] = math::vec2(q.s1, q.t0);
    }
    verticesBuilt_ = true;
    // A new stamp tells a batch that kept the earlier vertices that they are out of date.
    builtStamp_ = newBatchStamp();
}

// Repeats one packed colour for every entry the quads take, which is six a quad as triangles and
// four otherwise. The lost mark is cleared before the write, so BeginRender does not refill the
// stream on the next draw for the same loss.
void RenderDatasGlyph::fillColour(glrender::IRenderDevice*, glrender::IVertexArray* stream, const math::vec4& colour) {
    if (!stream) return;
    stream->ClearLost();
    const std::vector<uint32_t> packed(size_t(quadCount) * size_t(entriesPerQuad()), packColorVec4(colour));
    const int32_t stride = std::max<int32_t>(4, stream->GetStride());
    if (stride == 4) {
        stream->UpdateData(packed.data(), static_cast<int32_t>(packed.size() * 4));
        return;
    }
    std::vector<uint8_t> bytes(packed.size() * size_t(stride), 0);
    for (size_t i = 0; i < packed.size(); ++i) std::memcpy(bytes.data() + i * size_t(stride), &packed[i], 4);
    stream->UpdateData(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Brings vertices and streams up to date in that order, since the upload copies the vertex arrays.
// The draw counter is read but not changed here; Render counts the draw.
bool RenderDatasGlyph::BeginRender(glrender::IRenderDevice* device) {
    if (!RenderDatas::BeginRender(device)) return false;
    if (quadCount == 0) return false;
    const bool quadsWereChanged = quadsChanged;
    if (quadsChanged) buildVertices(device);
    const int32_t entries = quadCount * entriesPerQuad();
    // Room for half as much again: a segment that rebuilds makes a new
    // glyph data, so the streams are never grown.
    const int32_t room = entries + entries / 2;
    if (!glyphPositionStream) {
        glyphPositionStream = device->AllocVertexArray(glrender::kStreamPosition, room, 0);
        texCoordStream = device->AllocVertexArray(glrender::TexCoordMask(0, 2), room, 0);
        textColorStream = device->AllocVertexArray(glrender::kStreamColor0, room, 1);
        capacity_ = room;
        // New streams are empty, so the text colour and the vertices are marked for writing below.
        textColorChanged = true;
        quadsChanged = true;
    }
    // Positions and texture coordinates are required; a missing colour stream does not stop the
    // draw.
    if (!glyphPositionStream || !texCoordStream) return false;
    // The stale flag covers vertices that PrepareBatch rebuilt: it cleared quadsChanged without
    // touching the streams.
    if (quadsChanged || quadsWereChanged || streamsStale_) {
        const bool triangles = glrender::useDirect3D9;
        writeStream(glyphPositionStream, vertexPositions, triangles);
        writeStream(texCoordStream, vertexTexCoords, triangles);
        ++positionUploads_;
        quadsChanged = false;
        streamsStale_ = false;
    }
    if (textColorStream && (textColorStream->IsLost() || textColorChanged)) {
        textColorChanged = false;
        fillColour(device, textColorStream, textColor);
    }
    // The edge stream is made when the first edge draw comes up, so text without an edge never
    // allocates it.
    if (drawCounter <= 1) return true;
    if (!edgeColorStream) {
        edgeColorStream = device->AllocVertexArray(glrender::kStreamColor0, capacity_, 1);
        edgeColorChanged = true;
    }
    if (edgeColorStream && (edgeColorChanged || edgeColorStream->IsLost())) {
        edgeColorChanged = false;
        fillColour(device, edgeColorStream, edgeColor);
    }
    return true;
}

void RenderDatasGlyph::Render(glrender::IRenderDevice* device) {
    if (!device || !glyphPositionStream || !texCoordStream) return;
    // Streams left bound by an earlier draw are taken off before this draw's three are set.
    device->SetStreamSource(nullptr, kUnusedStreams);
    device->SetStreamSource(glyphPositionStream, 0);
    device->SetStreamSource(texCoordStream, 0);
    // The colour has to be chosen before countDraw, which may move the counter from the edge
    // colour to the text colour.
    device->SetStreamSource(drawCounter > 1 ? edgeColorStream : textColorStream, 0);
    countDraw();
    device->SetStreamState(kGlyphFormat);
    if (glrender::useDirect3D9) {
        // Each quad is two triangles here, so 10 quads make 20 primitives from 60 entries.
        device->RenderStreams(glrender::PRIM_TRIANGLES, quadCount * 2, reinterpret_cast<void*>(uintptr_t(createdMs)));
    } else {
        device->RenderStreams(glrender::PRIM_QUADS, quadCount, reinterpret_cast<void*>(uintptr_t(createdMs)));
    }
}

// Returns the number of entries WriteBatch will write, or 0 when there is nothing to batch. It
// leaves the draw counter alone, so WriteBatch or SkipBatch must follow to count the draw.
int32_t RenderDatasGlyph::PrepareBatch(glrender::IRenderDevice* device, int32_t& primitiveType) {
    if (!device || quadCount == 0) return 0;
    if (quadsChanged || !verticesBuilt_) {
        buildVertices(device);
        if (!verticesBuilt_) return 0;  // no viewport yet: nothing to place
        quadsChanged = false;
        // The device streams still hold the former vertices; BeginRender uploads the new ones if
        // this data is later drawn alone.
        streamsStale_ = true;
    }
    primitiveType = glrender::useDirect3D9 ? glrender::PRIM_TRIANGLES : glrender::PRIM_QUADS;
    return quadCount * entriesPerQuad();
}

uint32_t RenderDatasGlyph::drawColour() const { return packColorVec4(drawCounter > 1 ? edgeColor : textColor); }

// With the counter at 5, four draws use the edge colour and bring it to 1, then one uses the text
// colour and leaves 0. At 0 it stays there, and later draws keep the text colour.
void RenderDatasGlyph::countDraw() {
    if (drawCounter > 1) {
        --drawCounter;
    } else {
        drawCounter = 0;
    }
}

// Two draws of the same vertices may differ in colour, so the colour serves as the variant beside
// the stamp. While the vertices are out of date there is no stamp to give.
bool RenderDatasGlyph::BatchStamp(uint64_t& stamp, uint32_t& variant) {
    if (!verticesBuilt_ || quadsChanged) return false;
    stamp = builtStamp_;
    variant = drawColour();
    return true;
}

// The draw is counted although nothing is written; otherwise the following draw would take this
// one's colour.
void RenderDatasGlyph::SkipBatch() { countDraw(); }

// The colour is read before the draw is counted, as in Render. The output arrays must have room
// for the entry count PrepareBatch returned.
void RenderDatasGlyph::WriteBatch(const math::mat44& world, const BatchVertices& out) {
    const uint32_t colour = drawColour();
    countDraw();
    const float* m = world.m;
    const bool triangles = glrender::useDirect3D9;
    const int32_t entries = quadCount * entriesPerQuad();
    // The device's own order of operations for a point under an affine
    // matrix: x times column 0, plus y times column 1, plus z times column
    // 2, plus column 3.
    for (int32_t e = 0; e < entries; ++e) {
        const int32_t vertex = triangles ? (e / 6) * 4 + kTriangleOrder[e % 6] : e;
        const math::vec3& p = vertexPositions[size_t(vertex)];
        const float x = p.m[0], y = p.m[1], z = p.m[2];
        out.positions[e] = math::vec3(x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
                                      x * m[2] + y * m[6] + z * m[10] + m[14]);
        out.texCoords[e] = vertexTexCoords[size_t(vertex)];
        out.colours[e] = colour;
    }
}

// The transform serves just to test the corners; the positions handed to the batch are the
// untransformed ones. The colour comes from the parameter and the draw counter is not touched.
// Without a device the vertices are used as last built.
void RenderDatasGlyph::writeBatch(glrender::IRenderDevice* device, DynamicDoodad* batch, const math::mat44& transform,
                                  bool useEdgeColor) {
    if (!batch || quadCount == 0) return;
    if ((quadsChanged || !verticesBuilt_) && device) buildVertices(device);
    const uint32_t colour = packColorVec4(useEdgeColor ? edgeColor : textColor);
    int32_t triangles = 0;
    for (int32_t k = 0; k < quadCount; ++k) {
        const math::vec3* p = &vertexPositions[size_t(k) * 4];
        const math::vec2* c = &vertexTexCoords[size_t(k) * 4];
        bool inside = false;
        // A quad is kept as soon as one corner lands within -1..1 in x and y; depth plays no part.
        for (int32_t corner = 0; corner < 4 && !inside; ++corner) {
            const float* m = transform.m;
            const float x = p[corner].m[0], y = p[corner].m[1], z = p[corner].m[2];
            float w = x * m[3] + y * m[7] + z * m[11] + m[15];
            // Keeps the division below defined for a corner whose w is zero.
            if (w == 0.0f) w = 1.0f;
            const float tx = (x * m[0] + y * m[4] + z * m[8] + m[12]) / w;
            const float ty = (x * m[1] + y * m[5] + z * m[9] + m[13]) / w;
            inside = tx >= -1.0f && tx <= 1.0f && ty >= -1.0f && ty <= 1.0f;
        }
        if (!inside) continue;
        for (int32_t v : kTriangleOrder) {
            batch->addPosition(p[v].m[0], p[v].m[1], p[v].m[2]);
            batch->addTexCoord(c[v].m[0], c[v].m[1]);
            batch->addColor(colour);
        }
        triangles += 2;
    }
    batch->addPrimitives(triangles);
}

}  // namespace vexel::engine
