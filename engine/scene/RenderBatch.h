#pragma once
// RenderBatch: the queue items in a row that share one shader and one
// projection, written into one set of streams and drawn from it. A screen of
// text is a thousand small draws with the same shader; one by one, each pays
// the device's state calls, its own streams and the driver's draw call for a
// few quads.
//
// Items that join a batch carry data that can write its vertices (see
// RenderDatas::PrepareBatch) in the batch form: positions, colour 0 and
// texture unit 0 with two coordinates. Each item's positions are placed by
// its world matrix while they are written, so the batch draws under the
// identity world matrix; the vertices keep the items' order. The streams are
// uploaded once for the run, then each row of items on the same texture maps
// is one draw of its range of them, in order: mixed-script text alternates
// glyph pages from item to item, and its items overlap, so the pages must
// not be gathered. A draw rasterises its primitives in order, so the pixels
// are those of the draws one by one. The streams are kept and grown, never
// shrunk, so a steady frame allocates nothing.
//
// Main thread only.
#include <cstddef>
#include <cstdint>

#include "kernel/math/BaseMatrix.h"

namespace vexel::glrender {
class IRenderDevice;
class IVertexArray;
}  // namespace vexel::glrender

namespace vexel::engine {

class RenderQueue;
struct RenderItem;

// Where one item writes its vertices: three arrays of the same length.
struct BatchVertices {
    math::vec3* positions = nullptr;
    math::vec2* texCoords = nullptr;
    uint32_t* colours = nullptr;  // packColor form
};

class RenderBatch {
public:
    // Positions, colour 0 and unit 0 with two coordinates: the stream
    // state of a batch draw.
    static constexpr uint32_t kFormat = 0x80000005u;
    // The streams such a draw leaves unset: normals, secondary colours, fog
    // and weights, texture units 1 to 7 (unit 0's two-bit field, bits 30
    // and 31, is the draw's own).
    static constexpr uint32_t kUnusedStreams = 0x3FFF001Au;

    RenderBatch() = default;
    // Frees the streams through "$RenderDevice" when it exists.
    ~RenderBatch();
    RenderBatch(const RenderBatch&) = delete;
    RenderBatch& operator=(const RenderBatch&) = delete;

    // Draws items[0..count) in order: runs of two or more that can share
    // the streams as above, the others one by one. Flags are the queue's
    // item flags (a shadow pass never batches).
    void drawItems(RenderItem* const* items, size_t count, glrender::IRenderDevice* device, int32_t flags,
                   RenderQueue* queue);

    // Vertices the streams hold room for (0 before the first batch).
    int32_t getCapacity() const { return capacity_; }
    // Draw calls made by batches since construction (one per row of items
    // on the same maps).
    int32_t getBatchCount() const { return batches_; }

private:
    // The run items[0..count), all able to join, written and uploaded
    // once and drawn a row of maps at a time; false when the streams could
    // not be made (nothing was written or drawn).
    bool drawRun(RenderItem* const* items, size_t count, int32_t vertices, glrender::IRenderDevice* device,
                 int32_t flags);
    bool reserve(glrender::IRenderDevice* device, int32_t vertices);
    void release(glrender::IRenderDevice* device);

    glrender::IVertexArray* positions_ = nullptr;
    glrender::IVertexArray* texCoords_ = nullptr;
    glrender::IVertexArray* colours_ = nullptr;
    int32_t capacity_ = 0;
    int32_t batches_ = 0;
};

}  // namespace vexel::engine
