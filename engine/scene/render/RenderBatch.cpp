#include "engine/scene/render/RenderBatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/scene/graph/Node.h"
#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapGroup.h"
#include "glrender/texture/TexMaps.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/runtime/Log.h"

namespace vexel::engine {

namespace {

constexpr int32_t kShadowPass = 4;
// Per-frame rewritten streams.
constexpr int32_t kDynamicUsage = 1;
// A run ends at this many vertices (12 MB of positions): the streams' sizes
// stay well inside their 32-bit byte counts.
constexpr int32_t kMaxVertices = 1 << 20;

// Positions placed on the CPU land where the device would place them only
// under an affine world matrix: a w other than 1 has nowhere to go.
bool affine(const mat44& m) {
    return m.m[3] == 0.0f && m.m[7] == 0.0f && m.m[11] == 0.0f && m.m[15] == 1.0f;
}

// The shader draws the same whatever world matrix placed the vertices: no
// lighting (normals and light positions follow the world matrix) and no
// vertex program (its parameters may name the world matrix).
bool placementFree(glrender::IShader* shader) {
    const int count = shader->GetPassCount();
    if (count == 0) return false;
    for (int i = 0; i < count; ++i) {
        glrender::IShaderPass* pass = shader->GetPass(i);
        if (!pass || pass->desc.GetLightEnable() || pass->desc.GetVertexProgramEnable()) return false;
    }
    return true;
}

// The maps draw the same for every item of a run. A batch hands one start
// time to the maps where single draws hand each item's own: an animated map
// would show another frame. Generated coordinates (a projector, a tracked
// cube map) follow the positions' space, which the batch changes.
bool timeAndPlaceFree(const std::vector<glrender::TexMapGroup*>& groups) {
    for (glrender::TexMapGroup* group : groups) {
        if (!group) continue;
        for (uint32_t j = 0; j < group->GetLayerCount(); ++j) {
            glrender::ITexMap* map = group->GetLayer(j);
            if (!map) continue;
            if (dynamic_cast<glrender::IAnimatedTexMap*>(map)) return false;
            if (map->projective || map->coordSource != glrender::TEXTUREGEN_IDENTITY) return false;
            if (map->hasTransform && map->transforms.IsAnimated()) return false;
        }
    }
    return true;
}

bool hasCallbacks(const RenderItem& item) {
    Node* node = item.node.get();
    return node && !node->getRenderCallbacks().empty();
}

// What an item needs to join a run, before its material is compared with
// the run's: the old-style shader path, a placement the CPU can apply, and
// nothing that runs between its draws (render callbacks). Its vertex count
// and primitive come back; 0 when it cannot join.
int32_t joinableVertices(RenderItem& item, glrender::IRenderDevice* device, int32_t& primitiveType) {
    if (item.skin2 || !item.shader || !item.renderData || !affine(*item.world)) return 0;
    if (hasCallbacks(item)) return 0;
    return item.renderData->PrepareBatch(device, primitiveType);
}

// Items that can share the batch's streams and its device state: one shader
// and one projection. Their texture maps may differ; a change of maps starts
// a new draw over the same streams.
bool sameStreamState(const RenderItem& a, const RenderItem& b) {
    return a.shader == b.shader &&
           (a.projection == b.projection || (a.projection && b.projection && a.projection->equals44(*b.projection)));
}

bool sameMaterial(const RenderItem& a, const RenderItem& b) {
    return a.texMapGroups == b.texMapGroups && sameStreamState(a, b);
}

// Touching rectangles count as overlapping, and each is grown by a margin
// far below a pixel, for the rounding of the device's own placement.
constexpr float kRectMargin = 1e-4f;

RenderBatch::Rect unite(const RenderBatch::Rect& a, const RenderBatch::Rect& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool overlaps(const RenderBatch::Rect& a, const RenderBatch::Rect& b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// Every pass places the vertices by the world, view and projection
// matrices (no vertex program).
bool fixedPlacement(glrender::IShader* shader) {
    const int count = shader->GetPassCount();
    for (int i = 0; i < count; ++i) {
        glrender::IShaderPass* pass = shader->GetPass(i);
        if (!pass || pass->desc.GetVertexProgramEnable()) return false;
    }
    return true;
}

// The rectangle in clip x and y that the item's bound covers under its
// projection, the view and its world matrix; false without a bound or
// under a placement that is not affine (the clip w would not be 1).
bool screenRect(const RenderItem& item, const mat44& view, RenderBatch::Rect& out) {
    // Only the old-style shader path draws under exactly these matrices.
    if (!item.hasBound || item.skin2 || !item.shader || !item.world || !item.projection) return false;
    if (!fixedPlacement(item.shader)) return false;
    mat44 worldView, all;
    mat44::multiply44(worldView, view, *item.world);
    mat44::multiply44(all, *item.projection, worldView);
    if (!affine(all)) return false;
    const float* m = all.m;
    const float* c = item.boundCentre.m;
    const float* h = item.boundHalfExtent.m;
    const float cx = m[0] * c[0] + m[4] * c[1] + m[8] * c[2] + m[12];
    const float cy = m[1] * c[0] + m[5] * c[1] + m[9] * c[2] + m[13];
    const float ex = std::fabs(m[0]) * h[0] + std::fabs(m[4]) * h[1] + std::fabs(m[8]) * h[2];
    const float ey = std::fabs(m[1]) * h[0] + std::fabs(m[5]) * h[1] + std::fabs(m[9]) * h[2];
    const float mx = kRectMargin * (1.0f + std::fabs(cx) + ex), my = kRectMargin * (1.0f + std::fabs(cy) + ey);
    out = {cx - ex - mx, cy - ey - my, cx + ex + mx, cy + ey + my};
    // A NaN anywhere fails every comparison: such a rectangle is unknown.
    return out.x0 <= out.x1 && out.y0 <= out.y1 && std::isfinite(out.x0) && std::isfinite(out.x1) &&
           std::isfinite(out.y0) && std::isfinite(out.y1);
}

int32_t primitivesOf(int32_t primitiveType, int32_t vertices) {
    return primitiveType == glrender::PRIM_QUADS ? vertices / 4 : vertices / 3;
}

glrender::IRenderDevice* findRenderDevice() {
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    if (!factory) return nullptr;
    return dynamic_cast<glrender::IRenderDevice*>(factory->findObject("$RenderDevice"));
}

// One draw of a run: the item whose maps it draws with, its first vertex
// and the start time its passes get.
struct Piece {
    size_t lead;
    int32_t first;
    uint32_t createdMs;
};

// The CPU side of the streams, reused from frame to frame.
struct BatchArrays {
    std::vector<math::vec3> positions;
    std::vector<math::vec2> texCoords;
    std::vector<uint32_t> colours;
    std::vector<uint8_t> spread;
    std::vector<int32_t> starts;
    std::vector<Piece> pieces;
};

BatchArrays& arrays() {
    static BatchArrays* a = new BatchArrays;  // main thread only; lives until exit
    return *a;
}

// `count` elements into the stream, each at the start of its slot when the
// device's slot is wider than the element.
bool upload(glrender::IVertexArray* stream, const void* data, int32_t count, int32_t elementSize) {
    stream->ClearLost();
    const int32_t stride = std::max(elementSize, stream->GetStride());
    if (stride == elementSize) return stream->UpdateData(data, count * elementSize);
    std::vector<uint8_t>& spread = arrays().spread;
    spread.assign(size_t(count) * size_t(stride), 0);
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(spread.data() + size_t(i) * size_t(stride),
                    static_cast<const uint8_t*>(data) + size_t(i) * size_t(elementSize), size_t(elementSize));
    return stream->UpdateData(spread.data(), count * stride);
}

}  // namespace

RenderBatch::~RenderBatch() {
    glrender::IRenderDevice* device = findRenderDevice();
    for (Streams& set : sets_) release(device, set);
}

void RenderBatch::release(glrender::IRenderDevice* device, Streams& set) {
    if (device) {
        for (glrender::IVertexArray* stream : {set.positions, set.texCoords, set.colours})
            if (stream) device->FreeVertexArray(stream);
    }
    set = Streams();
}

RenderBatch::Streams* RenderBatch::reserve(glrender::IRenderDevice* device, int32_t vertices) {
    // Each run takes the next set of the ring: rewriting the streams of a
    // draw the driver has not finished makes it finish that draw first, and
    // a frame of a few runs then waits on itself.
    if (sets_.size() < kStreamSets) sets_.resize(kStreamSets);
    Streams& set = sets_[nextSet_];
    nextSet_ = (nextSet_ + 1) % kStreamSets;
    if (set.positions && set.texCoords && set.colours && vertices <= set.capacity) return &set;
    release(device, set);
    // Room for half as much again, so a frame with a few more vertices does
    // not make the streams again.
    const int32_t room = vertices + vertices / 2;
    set.positions = device->AllocVertexArray(glrender::kStreamPosition, room, kDynamicUsage);
    set.texCoords = device->AllocVertexArray(glrender::TexCoordMask(0, 2), room, kDynamicUsage);
    set.colours = device->AllocVertexArray(glrender::kStreamColor0, room, kDynamicUsage);
    if (!set.positions || !set.texCoords || !set.colours) {
        release(device, set);
        return nullptr;
    }
    set.capacity = room;
    return &set;
}

int32_t RenderBatch::getCapacity() const {
    int32_t most = 0;
    for (const Streams& set : sets_) most = std::max(most, set.capacity);
    return most;
}

bool RenderBatch::Written::operator==(const Written& other) const {
    return data == other.data && stamp == other.stamp && variant == other.variant && vertices == other.vertices &&
           std::memcmp(world.m, other.world.m, sizeof(world.m)) == 0;
}

RenderBatch::Streams* RenderBatch::holding(const std::vector<Written>& run) {
    for (Streams& set : sets_) {
        if (set.written.size() != run.size() || !set.positions || !set.texCoords || !set.colours) continue;
        if (set.positions->IsLost() || set.texCoords->IsLost() || set.colours->IsLost()) continue;
        if (set.written == run) return &set;
    }
    return nullptr;
}

bool RenderBatch::drawRun(RenderItem* const* items, size_t count, int32_t vertices, glrender::IRenderDevice* device,
                          int32_t flags) {
    RenderItem& first = *items[0];
    int32_t primitiveType = 0;
    BatchArrays& a = arrays();
    // Where each item's vertices start.
    std::vector<int32_t>& starts = a.starts;
    starts.resize(count);
    // One draw per row of items on the same maps, in the items' order (a
    // long row in pieces of whole items): a draw rasterises its primitives
    // in order and the draws follow one another, so the pixels are those of
    // the items one by one. The draws are planned here, while the items are
    // at hand: the driver's work between draws leaves little of them cached.
    std::vector<Piece>& pieces = a.pieces;
    pieces.clear();
    // What the run writes, item by item, while every item can say so.
    written_.clear();
    bool known = true;
    int32_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        RenderItem& item = *items[i];
        if (pieces.empty() || total - pieces.back().first >= kDrawVertices ||
            item.texMapGroups != items[pieces.back().lead]->texMapGroups)
            pieces.push_back(Piece{i, total, item.renderData->createdMs});
        // Asked again: the count may differ from item to item, and the data
        // answers from what it holds (no work the first call did not do).
        const int32_t n = item.renderData->PrepareBatch(device, primitiveType);
        starts[i] = total;
        total += n;
        uint64_t stamp = 0;
        uint32_t variant = 0;
        known = known && item.renderData->BatchStamp(stamp, variant);
        if (known) written_.push_back(Written{item.renderData, stamp, variant, n, *item.world});
    }
    Streams* set = known ? holding(written_) : nullptr;
    if (set) {
        ++reused_;
        for (size_t i = 0; i < count; ++i) {
            RenderItem& item = *items[i];
            item.renderData->SkipBatch();
            if (Node* node = item.node.get()) node->setCurrentRenderFlags(static_cast<uint32_t>(flags));
        }
    } else {
        set = reserve(device, vertices);
        if (!set) return false;
        set->written.clear();
        a.positions.resize(size_t(vertices));
        a.texCoords.resize(size_t(vertices));
        a.colours.resize(size_t(vertices));
        for (size_t i = 0; i < count; ++i) {
            RenderItem& item = *items[i];
            const int32_t at = starts[i];
            item.renderData->WriteBatch(*item.world, BatchVertices{a.positions.data() + at, a.texCoords.data() + at,
                                                                   a.colours.data() + at});
            if (Node* node = item.node.get()) node->setCurrentRenderFlags(static_cast<uint32_t>(flags));
        }
        // The items have counted their draws: past this point the run is not
        // drawn again one by one, whatever happens.
        if (!upload(set->positions, a.positions.data(), vertices, int32_t(sizeof(math::vec3))) ||
            !upload(set->texCoords, a.texCoords.data(), vertices, int32_t(sizeof(math::vec2))) ||
            !upload(set->colours, a.colours.data(), vertices, 4)) {
            kernel::logInfo("[RenderBatch::drawRun] Couldn't fill the batch streams (%d vertices).\n", int(vertices));
            return true;
        }
        if (known) set->written.swap(written_);
    }
    glrender::IShader* shader = first.shader;
    device->SetShader(shader);
    device->SetTransform(glrender::TRANSFORM_WORLD, &mat44::identity44());
    device->SetTransform(glrender::TRANSFORM_PROJECTION, first.projection);
    device->SetStreamSource(nullptr, kUnusedStreams);
    device->SetStreamSource(set->positions, 0);
    device->SetStreamSource(set->texCoords, 0);
    device->SetStreamSource(set->colours, 0);
    device->SetStreamState(kFormat);
    const int passes = shader->GetPassCount();
    for (size_t k = 0; k < pieces.size(); ++k) {
        const Piece& piece = pieces[k];
        const int32_t end = k + 1 < pieces.size() ? pieces[k + 1].first : total;
        const std::vector<glrender::TexMapGroup*>& maps = items[piece.lead]->texMapGroups;
        for (int p = 0; p < passes; ++p) {
            const auto index = static_cast<size_t>(p);
            shader->SetTexMapGroup(p, index < maps.size() ? maps[index] : nullptr);
        }
        device->RenderStreamsFrom(primitiveType, piece.first, primitivesOf(primitiveType, end - piece.first),
                                  reinterpret_cast<void*>(uintptr_t(piece.createdMs)));
        ++batches_;
    }
    return true;
}

bool RenderBatch::mapsFree(const std::vector<glrender::TexMapGroup*>& groups) {
    for (const std::vector<glrender::TexMapGroup*>* known : checkedMaps_)
        if (known && *known == groups) return true;
    if (!timeAndPlaceFree(groups)) return false;
    checkedMaps_[nextChecked_] = &groups;
    nextChecked_ = (nextChecked_ + 1) % kCheckedMaps;
    return true;
}

void RenderBatch::drawItems(RenderItem* const* items, size_t count, glrender::IRenderDevice* device, int32_t flags,
                            RenderQueue* queue) {
    if (!device) return;
    // The remembered maps point into this list's items.
    std::fill(std::begin(checkedMaps_), std::end(checkedMaps_), nullptr);
    nextChecked_ = 0;
    if ((flags & kShadowPass) != 0) {
        for (size_t i = 0; i < count; ++i) items[i]->draw(device, flags, queue);
        return;
    }
    // A render callback may change what the device holds (the view among
    // it): the items after it are planned once it has run.
    size_t begin = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!hasCallbacks(*items[i])) continue;
        drawSegment(items, begin, i, device, flags, queue);
        items[i]->draw(device, flags, queue);
        begin = i + 1;
    }
    drawSegment(items, begin, count, device, flags, queue);
}

void RenderBatch::drawSegment(RenderItem* const* items, size_t begin, size_t end, glrender::IRenderDevice* device,
                              int32_t flags, RenderQueue* queue) {
    if (begin >= end) return;
    // The items between a run and the end of the segment were queued ahead
    // of any later item of the run's material: it joins the run only past
    // items it does not overlap, so every pair of items that overlaps keeps
    // its order.
    mat44 view;
    const bool haveView = device->GetTransform(glrender::TRANSFORM_VIEW, view);
    entries_.resize(end);
    groups_.clear();
    for (size_t i = begin; i < end; ++i) {
        RenderItem& item = *items[i];
        Entry& e = entries_[i];
        e.next = kNone;
        e.vertices = -1;
        e.hasRect = haveView && screenRect(item, view, e.rect);
        size_t target = kNone;
        int32_t checks = 0;
        for (size_t g = groups_.size(), steps = 0; g-- > 0 && steps < kLookBack; ++steps) {
            Group& group = groups_[g];
            if (item.shader && sameMaterial(*items[group.head], item)) {
                if (canJoin(group, items, i, device)) target = g;
                break;
            }
            if (!e.hasRect || !group.allRects || !overlapsNone(group, e.rect, checks)) break;
        }
        if (target == kNone) {
            groups_.push_back(Group{i, i, 1, 0, 0, -1, e.hasRect, e.rect});
            continue;
        }
        Group& group = groups_[target];
        entries_[group.tail].next = i;
        group.tail = i;
        ++group.count;
        group.vertices += e.vertices;
        group.allRects = group.allRects && e.hasRect;
        if (e.hasRect) group.bound = unite(group.bound, e.rect);
    }
    // Runs that follow one another with one shader, projection and
    // primitive share one upload; a lone item that can join is worth it
    // only beside others.
    for (size_t g = 0; g < groups_.size();) {
        size_t last = g + 1;
        size_t joined = groups_[g].count;
        int32_t vertices = 0;
        const RenderItem& lead = *items[groups_[g].head];
        // The cheap test first: a lone item whose next run has another
        // shader or projection is drawn as it is, without asking its data.
        const bool company = joined >= 2 || (g + 1 < groups_.size() && lead.shader &&
                                             sameStreamState(lead, *items[groups_[g + 1].head]));
        if (company && batchable(groups_[g], items, device)) {
            vertices = groups_[g].vertices;
            for (; last < groups_.size(); ++last) {
                Group& next = groups_[last];
                if (!sameStreamState(lead, *items[next.head]) || !batchable(next, items, device)) break;
                if (next.primitive != groups_[g].primitive || vertices > kMaxVertices - next.vertices) break;
                vertices += next.vertices;
                joined += next.count;
            }
        }
        if (joined >= 2) {
            run_.clear();
            for (size_t r = g; r < last; ++r)
                for (size_t k = groups_[r].head; k != kNone; k = entries_[k].next) run_.push_back(items[k]);
            if (drawRun(run_.data(), run_.size(), vertices, device, flags)) {
                g = last;
                continue;
            }
        }
        for (size_t r = g; r < last; ++r)
            for (size_t k = groups_[r].head; k != kNone; k = entries_[k].next) items[k]->draw(device, flags, queue);
        g = last;
    }
}

bool RenderBatch::overlapsNone(const Group& group, const Rect& rect, int32_t& checks) const {
    if (!overlaps(group.bound, rect)) return true;
    for (size_t k = group.head; k != kNone; k = entries_[k].next) {
        if (++checks > kMaxChecks || overlaps(entries_[k].rect, rect)) return false;
    }
    return true;
}

bool RenderBatch::batchable(Group& group, RenderItem* const* items, glrender::IRenderDevice* device) {
    if (group.batchable < 0) {
        RenderItem& first = *items[group.head];
        group.batchable = 0;
        const int32_t vertices = entries_[group.head].vertices = joinableVertices(first, device, group.primitive);
        if (vertices > 0 && placementFree(first.shader) && mapsFree(first.texMapGroups)) {
            group.batchable = 1;
            group.vertices = vertices;
        }
    }
    return group.batchable == 1;
}

bool RenderBatch::canJoin(Group& group, RenderItem* const* items, size_t index, glrender::IRenderDevice* device) {
    if (!batchable(group, items, device)) return false;
    int32_t primitive = 0;
    Entry& e = entries_[index];
    e.vertices = joinableVertices(*items[index], device, primitive);
    return e.vertices > 0 && primitive == group.primitive && group.vertices <= kMaxVertices - e.vertices;
}

}  // namespace vexel::engine
