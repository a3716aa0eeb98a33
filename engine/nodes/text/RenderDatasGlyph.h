#pragma once
// RenderDatasGlyph: the quads of one text segment's characters that lie on
// one glyph page, drawn in screen space with the text colour or the edge
// colour. It keeps its own quad list, vertex arrays and four device streams;
// the base serves only for the device checks, the creation stamp and the
// render queue's calls.
//
// The draw counter decides the colour of each draw: while it is above 1 a
// draw uses the edge colour and counts down, the draw at 1 uses the text
// colour and leaves 0. The segment sets it before each frame's submissions,
// so it relies on the queue drawing them in submission order.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "engine/scene/render/RenderDatas.h"

namespace vexel::engine {

class DynamicDoodad;

class RenderDatasGlyph : public RenderDatas {
public:
    // One character: pixel rectangle relative to the line, texture
    // rectangle on the page and the depth.
    struct Quad {
        int16_t left = 0, top = 0, right = 0, bottom = 0;
        float s0 = 0.0f, t0 = 0.0f, s1 = 0.0f, t1 = 0.0f;
        float z = 0.0f;
    };
    static_assert(sizeof(Quad) == 28, "a glyph quad is 28 bytes");

    RenderDatasGlyph() = default;
    // Frees the four streams through "$RenderDevice" when it exists.
    ~RenderDatasGlyph() override;

    // Keeps the quads up to n; both vertex arrays follow at four a quad.
    void resizeQuads(int32_t n);
    void setQuad(int32_t index, int16_t left, int16_t top, int16_t right, int16_t bottom, float s0, float t0,
                 float s1, float t1, float z);

    // False for a null device or no quads; otherwise the streams are made
    // and filled as needed.
    bool BeginRender(glrender::IRenderDevice* device) override;
    void Render(glrender::IRenderDevice* device) override;
    // A batch takes the quads with the colour of the draw the counter
    // names; the glyph streams are then not touched.
    int32_t PrepareBatch(glrender::IRenderDevice* device, int32_t& primitiveType) override;
    void WriteBatch(const math::mat44& world, const BatchVertices& out) override;
    // The stamp of the built vertices and the colour of the next draw.
    bool BatchStamp(uint64_t& stamp, uint32_t& variant) override;
    void SkipBatch() override;

    // The world-depth path: the quads as triangles into a doodad batch,
    // placed by `transform` (the batch's own vertex transform); quads that
    // land wholly outside -1..1 are left out.
    void writeBatch(glrender::IRenderDevice* device, DynamicDoodad* batch, const math::mat44& transform,
                    bool useEdgeColor);

    // Frees the streams now (when "$RenderDevice" exists).
    void releaseGlyphStreams();

    void setTextColor(const math::vec4& colour) {
        textColor = colour;
        textColorChanged = true;
    }
    void setEdgeColor(const math::vec4& colour) {
        edgeColor = colour;
        edgeColorChanged = true;
    }

    glrender::IVertexArray* glyphPositionStream = nullptr;
    glrender::IVertexArray* texCoordStream = nullptr;
    glrender::IVertexArray* textColorStream = nullptr;
    glrender::IVertexArray* edgeColorStream = nullptr;
    math::vec4 textColor{0.0f, 0.0f, 0.0f, 1.0f};
    bool textColorChanged = true;
    math::vec4 edgeColor{0.0f, 0.0f, 0.0f, 0.8f};
    bool edgeColorChanged = true;
    uint32_t drawCounter = 0;
    bool quadsChanged = false;
    int32_t quadCount = 0;
    std::vector<math::vec3> vertexPositions;
    std::vector<math::vec2> vertexTexCoords;
    std::vector<Quad> quads;

    // Vertices the streams hold room for (0 before the first draw).
    int32_t getStreamCapacity() const { return capacity_; }
    // How many times the positions were written into their stream.
    int32_t getPositionUploads() const { return positionUploads_; }

private:
    void buildVertices(glrender::IRenderDevice* device);
    // Entries a quad takes in the streams: six as two triangles under
    // Direct3D 9, four as a quad otherwise.
    static int32_t entriesPerQuad();
    void fillColour(glrender::IRenderDevice* device, glrender::IVertexArray* stream, const math::vec4& colour);
    // The packed colour of the next draw, and the count of that draw.
    uint32_t drawColour() const;
    void countDraw();

    int32_t capacity_ = 0;
    int32_t positionUploads_ = 0;
    bool verticesBuilt_ = false;
    // Taken anew each time the vertices are built (RenderDatas::BatchStamp).
    uint64_t builtStamp_ = 0;
    // Vertices rebuilt for a batch and not yet written to the streams.
    bool streamsStale_ = false;
};

}  // namespace vexel::engine
