#pragma once
// RenderBatch: the queue items that share one shader drawn from one set of
// streams. A screen of text is a thousand small draws of a few glyph pages
// with the same shader, a screen of widgets hundreds of draws of a few skins
// and glyph pages in turn; one by one, each pays the device's state calls,
// its own streams and the driver's draw call for a few quads.
//
// Items in a row of one material join a run; an item with a box
// (RenderItem::setBound) also joins the run of its material queued further
// ahead, past items that it does not overlap on the screen. Every pair of
// items that overlaps keeps its order, and the pixels are those of the
// queued order.
//
// Items that join a batch carry data that can write its vertices (see
// RenderDatas::PrepareBatch) in the batch form: positions, colour 0 and
// texture unit 0 with two coordinates. Each item's positions are placed by
// its world matrix while they are written, so the batch draws under the
// identity world matrix. Runs that follow one another with one shader and
// one projection are written and uploaded once, into one set of streams,
// and each run (a row of items on the same texture maps) is then one draw
// of its range of them, in order: mixed-script text alternates glyph pages
// from item to item and its items overlap, so its pages must not be
// gathered, only drawn without new streams between them. A draw rasterises
// its primitives in order, so the pixels are those of the draws one by one.
// Uploads take the sets of streams of a small ring in turn, so a frame
// never rewrites the streams of an earlier draw of its own (the driver
// would first have to finish that draw); each set is kept and grown, never
// shrunk, so a steady frame allocates nothing. A set remembers the run it
// holds, and a run whose items, vertices and world matrices are those of a
// set is drawn from it again without being written or uploaded: a screen
// of text that did not change costs its draws only.
//
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/math/BaseMatrix.h"

namespace vexel::glrender {
class IRenderDevice;
class IVertexArray;
class TexMapGroup;
}  // namespace vexel::glrender

namespace vexel::engine {

class RenderDatas;
class RenderQueue;
struct RenderItem;

// Where one item writes its vertices: three arrays of the same length.
struct BatchVertices {
    math::vec3* positions = nullptr;
    math::vec2* texCoords = nullptr;
    uint32_t* colours = nullptr;  // packColor form
};

// A point placed by an affine matrix in the device's own order of
// operations: x times column 0, plus y times column 1, plus z times column
// 2, plus column 3. Batched vertices land exactly where the device would
// have placed them.
inline math::vec3 placeAffine(const math::mat44& m, const math::vec3& p) {
    const float* e = m.m;
    const float x = p.m[0], y = p.m[1], z = p.m[2];
    return math::vec3(x * e[0] + y * e[4] + z * e[8] + e[12], x * e[1] + y * e[5] + z * e[9] + e[13],
                      x * e[2] + y * e[6] + z * e[10] + e[14]);
}

class RenderBatch {
public:
    // Positions, colour 0 and unit 0 with two coordinates: the stream
    // state of a batch draw.
    static constexpr uint32_t kFormat = 0x80000005u;
    // The streams such a draw leaves unset: normals, secondary colours, fog
    // and weights, texture units 1 to 7 (unit 0's two-bit field, bits 30
    // and 31, is the draw's own).
    static constexpr uint32_t kUnusedStreams = 0x3FFF001Au;
    // A draw of a row ends with the item that brings it to this many
    // vertices: Mesa's software vertex pipeline goes over every vertex of a
    // draw again each time its output buffer fills, so a draw costs the
    // square of its length (three rows of 6,000 vertices took 1.5 ms),
    // and pieces of this size keep that small for few more draws.
    static constexpr int32_t kDrawVertices = 512;

    RenderBatch() = default;
    // Frees the streams through "$RenderDevice" when it exists.
    ~RenderBatch();
    RenderBatch(const RenderBatch&) = delete;
    RenderBatch& operator=(const RenderBatch&) = delete;

    // A rectangle in clip x and y.
    struct Rect {
        float x0, y0, x1, y1;
    };

    // Draws items[0..count), those that share a material as one where two
    // or more can: an item joins the latest run of its material, queued
    // ahead of it, when the items queued in between are of other materials
    // and neither they nor it lack a bound (RenderItem::setBound) or have
    // render callbacks, and it overlaps none of them on the screen. Pairs
    // that overlap keep their order, so the pixels are those of the queued
    // order; without bounds only neighbours join. Items that cannot join
    // are drawn one by one. Flags are the queue's item flags (a shadow pass
    // never batches).
    void drawItems(RenderItem* const* items, size_t count, glrender::IRenderDevice* device, int32_t flags,
                   RenderQueue* queue);

    // Vertices the largest set of streams holds room for (0 before the
    // first batch).
    int32_t getCapacity() const;
    // Draw calls made by batches since construction (one per row of items
    // on the same maps, a long row in pieces of about kDrawVertices).
    int32_t getBatchCount() const { return batches_; }
    // Runs drawn from streams that still held them, nothing written or
    // uploaded, since construction.
    int32_t getReusedRuns() const { return reused_; }

private:
    static constexpr size_t kNone = ~size_t(0);
    // How far back an item looks for its material's run, in runs, and how
    // many rectangles it compares on the way: the planning stays a small
    // part of the draws it saves.
    static constexpr size_t kLookBack = 16;
    static constexpr int32_t kMaxChecks = 1024;

    // An item of the list being drawn: its screen rectangle when known, its
    // vertices once asked (-1 before), the next item of its run.
    struct Entry {
        Rect rect;
        bool hasRect;
        int32_t vertices;
        size_t next;
    };
    // A run in the making: its items as a list through Entry::next, the
    // union of their rectangles when every one has one, and whether its
    // first item's material and data batch at all (-1 not asked yet).
    struct Group {
        size_t head, tail, count;
        int32_t vertices, primitive;
        int32_t batchable;
        bool allRects;
        Rect bound;
    };

    // items[begin..end), none with render callbacks, planned into runs and
    // drawn under the view the device holds now.
    void drawSegment(RenderItem* const* items, size_t begin, size_t end, glrender::IRenderDevice* device, int32_t flags,
                     RenderQueue* queue);
    // Whether items[index] can join the run (its vertices recorded).
    bool canJoin(Group& group, RenderItem* const* items, size_t index, glrender::IRenderDevice* device);
    // Whether the run's first item and its material batch at all, asked once
    // (the run's vertices are those of its first item until others join).
    bool batchable(Group& group, RenderItem* const* items, glrender::IRenderDevice* device);
    // Whether `rect` overlaps no item of the run; false as well once
    // `checks` passes kMaxChecks.
    bool overlapsNone(const Group& group, const Rect& rect, int32_t& checks) const;

    // items[0..count), all able to join and with one shader and
    // projection, written and uploaded once and drawn a row of maps at a
    // time; false when the streams could not be made (nothing was written
    // or drawn).
    bool drawRun(RenderItem* const* items, size_t count, int32_t vertices, glrender::IRenderDevice* device,
                 int32_t flags);
    // One item's vertices as a set of streams holds them: its data, what
    // the data said they were (RenderDatas::BatchStamp), their count and
    // the world matrix that placed them.
    struct Written {
        const RenderDatas* data;
        uint64_t stamp;
        uint32_t variant;
        int32_t vertices;
        math::mat44 world;
        bool operator==(const Written& other) const;
    };
    // The streams of one run, and the run they hold, item by item (empty
    // when unknown).
    struct Streams {
        glrender::IVertexArray* positions = nullptr;
        glrender::IVertexArray* texCoords = nullptr;
        glrender::IVertexArray* colours = nullptr;
        int32_t capacity = 0;
        std::vector<Written> written;
    };
    // Runs take the sets in turn, so a frame of up to this many runs writes
    // no stream that one of its earlier draws still reads.
    static constexpr size_t kStreamSets = 8;

    // The next set of the ring with room for `vertices`, made or grown as
    // needed; null when the streams could not be made.
    Streams* reserve(glrender::IRenderDevice* device, int32_t vertices);
    // A set that still holds exactly `run` (and none of whose streams was
    // lost); null when none does.
    Streams* holding(const std::vector<Written>& run);
    void release(glrender::IRenderDevice* device, Streams& set);

    std::vector<Streams> sets_;
    size_t nextSet_ = 0;
    int32_t batches_ = 0;
    int32_t reused_ = 0;
    // Whether the maps draw the same for every item of a batch, remembered
    // for the last few maps within one list: mixed-script text alternates
    // between a couple of pages item after item, and each page is asked once.
    bool mapsFree(const std::vector<glrender::TexMapGroup*>& groups);
    static constexpr size_t kCheckedMaps = 4;
    const std::vector<glrender::TexMapGroup*>* checkedMaps_[kCheckedMaps] = {};
    size_t nextChecked_ = 0;
    // Planning space, kept from list to list.
    std::vector<Entry> entries_;
    std::vector<Group> groups_;
    std::vector<RenderItem*> run_;
    std::vector<Written> written_;
};

}  // namespace vexel::engine
