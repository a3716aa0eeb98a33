#include "engine/scene/RenderBatch.h"

#include <algorithm>
#include <cstring>

#include "engine/scene/Node.h"
#include "engine/scene/RenderDatas.h"
#include "engine/scene/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapGroup.h"
#include "glrender/texture/TexMaps.h"
#include "kernel/Log.h"
#include "kernel/ObjectFactory.h"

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

// What an item needs to join a run, before its material is compared with
// the run's: the old-style shader path, a placement the CPU can apply, and
// nothing that runs between its draws (render callbacks). Its vertex count
// and primitive come back; 0 when it cannot join.
int32_t joinableVertices(RenderItem& item, glrender::IRenderDevice* device, int32_t& primitiveType) {
    if (item.skin2 || !item.shader || !item.renderData || !affine(*item.world)) return 0;
    if (Node* node = item.node.get(); node && !node->getRenderCallbacks().empty()) return 0;
    return item.renderData->PrepareBatch(device, primitiveType);
}

// Items that can share the batch's streams and its device state: one shader
// and one projection. Their texture maps may differ; a change of maps starts
// a new draw over the same streams.
bool sameStreamState(const RenderItem& a, const RenderItem& b) {
    return a.shader == b.shader &&
           (a.projection == b.projection || (a.projection && b.projection && a.projection->equals44(*b.projection)));
}

// The maps of the last few groups that passed timeAndPlaceFree: mixed-script
// text alternates between a couple of pages item after item, and each page
// is asked once per run rather than at every change.
class CheckedMaps {
public:
    bool free(const std::vector<glrender::TexMapGroup*>& groups) {
        for (const std::vector<glrender::TexMapGroup*>* known : known_)
            if (known && *known == groups) return true;
        if (!timeAndPlaceFree(groups)) return false;
        known_[next_] = &groups;
        next_ = (next_ + 1) % kKept;
        return true;
    }

private:
    static constexpr size_t kKept = 4;
    const std::vector<glrender::TexMapGroup*>* known_[kKept] = {};
    size_t next_ = 0;
};

int32_t primitivesOf(int32_t primitiveType, int32_t vertices) {
    return primitiveType == glrender::PRIM_QUADS ? vertices / 4 : vertices / 3;
}

glrender::IRenderDevice* findRenderDevice() {
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    if (!factory) return nullptr;
    return dynamic_cast<glrender::IRenderDevice*>(factory->findObject("$RenderDevice"));
}

// The CPU side of the streams, reused from frame to frame.
struct BatchArrays {
    std::vector<math::vec3> positions;
    std::vector<math::vec2> texCoords;
    std::vector<uint32_t> colours;
    std::vector<uint8_t> spread;
    std::vector<int32_t> starts;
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

RenderBatch::~RenderBatch() { release(findRenderDevice()); }

void RenderBatch::release(glrender::IRenderDevice* device) {
    if (device) {
        for (glrender::IVertexArray* stream : {positions_, texCoords_, colours_})
            if (stream) device->FreeVertexArray(stream);
    }
    positions_ = texCoords_ = colours_ = nullptr;
    capacity_ = 0;
}

bool RenderBatch::reserve(glrender::IRenderDevice* device, int32_t vertices) {
    if (positions_ && texCoords_ && colours_ && vertices <= capacity_) return true;
    release(device);
    // Room for half as much again, so a frame with a few more vertices does
    // not make the streams again.
    const int32_t room = vertices + vertices / 2;
    positions_ = device->AllocVertexArray(glrender::kStreamPosition, room, kDynamicUsage);
    texCoords_ = device->AllocVertexArray(glrender::TexCoordMask(0, 2), room, kDynamicUsage);
    colours_ = device->AllocVertexArray(glrender::kStreamColor0, room, kDynamicUsage);
    if (!positions_ || !texCoords_ || !colours_) {
        release(device);
        return false;
    }
    capacity_ = room;
    return true;
}

bool RenderBatch::drawRun(RenderItem* const* items, size_t count, int32_t vertices, glrender::IRenderDevice* device,
                          int32_t flags) {
    if (!reserve(device, vertices)) return false;
    BatchArrays& a = arrays();
    a.positions.resize(size_t(vertices));
    a.texCoords.resize(size_t(vertices));
    a.colours.resize(size_t(vertices));
    RenderItem& first = *items[0];
    int32_t primitiveType = 0;
    // Where each item's vertices start; the end of the last closes the list.
    std::vector<int32_t>& starts = a.starts;
    starts.resize(count + 1);
    int32_t written = 0;
    for (size_t i = 0; i < count; ++i) {
        RenderItem& item = *items[i];
        // Asked again: the count may differ from item to item, and the data
        // answers from what it holds (no work the first call did not do).
        const int32_t n = item.renderData->PrepareBatch(device, primitiveType);
        starts[i] = written;
        item.renderData->WriteBatch(*item.world, BatchVertices{a.positions.data() + written,
                                                               a.texCoords.data() + written, a.colours.data() + written});
        written += n;
        if (Node* node = item.node.get()) node->setCurrentRenderFlags(static_cast<uint32_t>(flags));
    }
    starts[count] = written;
    // The items have counted their draws: past this point the run is not
    // drawn again one by one, whatever happens.
    if (!upload(positions_, a.positions.data(), vertices, int32_t(sizeof(math::vec3))) ||
        !upload(texCoords_, a.texCoords.data(), vertices, int32_t(sizeof(math::vec2))) ||
        !upload(colours_, a.colours.data(), vertices, 4)) {
        kernel::logInfo("[RenderBatch::drawRun] Couldn't fill the batch streams (%d vertices).\n", int(vertices));
        return true;
    }
    glrender::IShader* shader = first.shader;
    device->SetShader(shader);
    device->SetTransform(glrender::TRANSFORM_WORLD, &mat44::identity44());
    device->SetTransform(glrender::TRANSFORM_PROJECTION, first.projection);
    device->SetStreamSource(nullptr, kUnusedStreams);
    device->SetStreamSource(positions_, 0);
    device->SetStreamSource(texCoords_, 0);
    device->SetStreamSource(colours_, 0);
    device->SetStreamState(kFormat);
    // One draw per row of items on the same maps, in the items' order: a
    // draw rasterises its primitives in order and the draws follow one
    // another, so the pixels are those of the items one by one.
    const int passes = shader->GetPassCount();
    for (size_t i = 0; i < count;) {
        const RenderItem& lead = *items[i];
        size_t end = i + 1;
        while (end < count && items[end]->texMapGroups == lead.texMapGroups) ++end;
        for (int p = 0; p < passes; ++p) {
            const auto index = static_cast<size_t>(p);
            shader->SetTexMapGroup(p, index < lead.texMapGroups.size() ? lead.texMapGroups[index] : nullptr);
        }
        device->RenderStreamsFrom(primitiveType, starts[i], primitivesOf(primitiveType, starts[end] - starts[i]),
                                  reinterpret_cast<void*>(uintptr_t(lead.renderData->createdMs)));
        ++batches_;
        i = end;
    }
    return true;
}

void RenderBatch::drawItems(RenderItem* const* items, size_t count, glrender::IRenderDevice* device, int32_t flags,
                            RenderQueue* queue) {
    if (!device) return;
    const bool shadow = (flags & kShadowPass) != 0;
    CheckedMaps checked;
    size_t i = 0;
    while (i < count) {
        RenderItem& first = *items[i];
        int32_t primitiveType = 0;
        int32_t vertices = 0;
        size_t end = i + 1;
        // The cheap tests first: a lone item is drawn as it is.
        if (!shadow && end < count && first.shader && sameStreamState(first, *items[end]) &&
            placementFree(first.shader) && checked.free(first.texMapGroups))
            vertices = joinableVertices(first, device, primitiveType);
        if (vertices > 0) {
            const std::vector<glrender::TexMapGroup*>* maps = &first.texMapGroups;
            for (; end < count; ++end) {
                RenderItem& item = *items[end];
                if (!sameStreamState(first, item)) break;
                if (item.texMapGroups != *maps) {
                    if (!checked.free(item.texMapGroups)) break;
                    maps = &item.texMapGroups;
                }
                int32_t itemPrimitive = 0;
                const int32_t n = joinableVertices(item, device, itemPrimitive);
                if (n == 0 || itemPrimitive != primitiveType) break;
                if (vertices > kMaxVertices - n) break;
                vertices += n;
            }
        }
        if (end - i < 2 || !drawRun(items + i, end - i, vertices, device, flags)) {
            for (size_t k = i; k < end; ++k) items[k]->draw(device, flags, queue);
        }
        i = end;
    }
}

}  // namespace vexel::engine
