/*
 * Keeps one terrain's patches and the objects standing on them ready for culling, drawing and
 * picking. A visible pass runs selectPatches, which fills a list of pointers into a per-patch item
 * array; draw replays that list, so it shows whatever the last selection left. Objects take a
 * separate path: cullObjects relists those that moved, rebuilds the boxes marked dirty, then tests
 * those boxes. Object lists, dirty flags and boxes are parallel arrays indexed by patch number,
 * sized together when the first object is listed. setTerrain comes first, since without a terrain
 * the other steps return early.
 */
#include "engine/landscape/SmallTerrainBackEnd.h"

#include <algorithm>

#include "engine/landscape/Quadtree.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/graph/BitArray.h"
#include "engine/scene/graph/Node.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/device/VertexArray.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

namespace {

// A bit of the queue's cullFlags. cullObjects sets it for the span of one patch, and classify
// answers inside while it is set.
constexpr int32_t kSkipFrustumFlag = 4;
// These two name results of classifyBox; a result that is neither means the box crosses the
// frustum, and then the objects are still tested one by one.
constexpr int32_t kOutside = 1;
constexpr int32_t kInside = 0;

// Outside, inside or intersecting the frustum of the cull camera (the
// second camera under flag 1, each carried into the node's space when a
// transform carried it); a context that already skips frustum tests
// answers inside.
int32_t classify(RenderQueue* queue, const Box& box) {
    if (queue->cullFlags & kSkipFrustumFlag) return kInside;
    Camera* camera = queue->cullCamera();
    if (!camera) return kInside;
    return classifyBox(box, camera->getFrustum());
}

glrender::IRenderDevice* renderDevice() {
    return dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
}

}  // namespace

SmallTerrainBackEnd::~SmallTerrainBackEnd() = default;

// The resource state alone does not tell a usable terrain: Terrain::finish records a failed Load
// in the load-failed flag, so both are tested. A rejected terrain is released when the local
// reference goes out of scope.
utils::AutoRef<Terrain> SmallTerrainBackEnd::loadTerrain(const std::string& file) {
    kernel::l3Resource* resource = kernel::l3Kernel_LoadResource("Terrain", file.c_str(), false, 0, true);
    utils::AutoRef<Terrain> terrain(resource ? dynamic_cast<Terrain*>(resource) : nullptr);
    if (!terrain || terrain->getState() != kernel::vxRes::kStateLoaded || terrain->isLoadFailed()) return nullptr;
    return terrain;
}

void SmallTerrainBackEnd::setTerrain(Terrain* terrain, const std::vector<utils::AutoRef<Node>>& children) {
    terrain_.reset(terrain);
    // Items hold patch pointers of the previous terrain and frameItems_ points into items_, so
    // both go together. If the new terrain has no quadtree or no patches, patchObjects_ stays
    // empty and tracksObjects answers false.
    items_.clear();
    frameItems_.clear();
    patchObjects_.clear();
    dirty_.clear();
    boxes_.clear();
    if (!terrain || !terrain->GetQuadtree() || terrain->GetPatchCount() == 0) return;
    for (const auto& child : children) objectAdded(child.get());
}

void SmallTerrainBackEnd::buildMaterials(glrender::IRenderDevice* device) {
    if (!terrain_ || !device) return;
    for (int32_t i = 0; i < terrain_->GetPatchCount(); ++i) {
        TerrainPatch* patch = terrain_->GetPatch(i);
        if (patch->materialBuilt) continue;
        // Tried once: a patch without layers would otherwise log every
        // frame.
        patch->materialBuilt = true;
        patch->material.build(device);
    }
}

// Null without a terrain, for an index outside the terrain, or while the patch has no quadtree
// node yet; callers treat that as a patch without ground of its own.
const Box* SmallTerrainBackEnd::quadtreeBox(int32_t patch) const {
    TerrainPatch* record = terrain_ ? terrain_->GetPatch(patch) : nullptr;
    return record && record->node ? &record->node->box : nullptr;
}

const Box* SmallTerrainBackEnd::getPatchBox(int32_t patch) const {
    return patch >= 0 && size_t(patch) < boxes_.size() ? &boxes_[size_t(patch)] : nullptr;
}

void SmallTerrainBackEnd::selectPatches(RenderQueue* queue, glrender::IRenderDevice* device, float factor) {
    frameItems_.clear();
    if (!terrain_ || !queue) return;
    const int32_t count = terrain_->GetPatchCount();
    // The array is resized only when the patch count changes, and never inside the loops below,
    // because frameItems_ keeps raw pointers to its elements.
    if (items_.size() != size_t(count)) {
        items_.assign(size_t(count), RenderItem());
        for (int32_t i = 0; i < count; ++i) items_[size_t(i)].patch = terrain_->GetPatch(i);
    }
    Camera* eye = queue->eyeCamera();
    // Without an eye camera the identity matrix makes SelectLevel measure distances from the
    // origin.
    const mat44 eyeMatrix = eye ? eye->getMatrix() : mat44::identity44();
    // The second camera looks from elsewhere: the set is the main eye's.
    const BitArray* visible = (queue->cullFlags & 1) ? nullptr : terrain_->GetVisibleSet(queue);
    for (int32_t i = 0; i < count; ++i) {
        if (visible && !visible->test(i)) continue;
        const Box* box = quadtreeBox(i);
        if (!box || classify(queue, *box) == kOutside) continue;
        TerrainPatch* patch = terrain_->GetPatch(i);
        // The flag is shared with buildMaterials and set before the attempt, so each patch gets
        // one try, whichever of the two sees it first.
        if (!patch->materialBuilt) {
            patch->materialBuilt = true;
            if (glrender::IRenderDevice* d = device ? device : renderDevice()) patch->material.build(d);
        }
        RenderItem& item = items_[size_t(i)];
        // This resets only the TerrainDrawItem part of the item; the seams keep last frame's
        // values until the next loop overwrites them.
        terrain_->SelectLevel(factor, item, patch, eyeMatrix);
        frameItems_.push_back(&item);
    }
    // Seams need a second loop because a neighbour's chosenLevel may be set after this patch was
    // handled. At level 1 beside a level 3 neighbour the seam is 2; the coarser side gets 0, so
    // only the finer patch closes the gap. The comparison comes first to keep the subtraction from
    // going below zero. A neighbour not selected in this pass still holds its earlier level.
    for (RenderItem* item : frameItems_) {
        for (int32_t edge = 0; edge < 4; ++edge) {
            const TerrainPatch* neighbour = item->patch->neighbours[size_t(edge)];
            item->seams[size_t(edge)] =
                neighbour && neighbour->chosenLevel > item->level ? int32_t(neighbour->chosenLevel - item->level) : 0;
        }
    }
    // std::sort does not keep the order of equal elements, so the patch index breaks ties and
    // equal distances give the same order every frame.
    std::sort(frameItems_.begin(), frameItems_.end(), [](const RenderItem* a, const RenderItem* b) {
        if (a->distance2 != b->distance2) return a->distance2 < b->distance2;
        return a->patch->index < b->patch->index;
    });
}

// ---- objects ----

int32_t SmallTerrainBackEnd::patchOf(Node* object) const {
    const Quadtree* tree = terrain_ ? terrain_->GetQuadtree() : nullptr;
    if (!tree) return 0;
    // The centre of the bound decides, so an object spanning several patches is listed under one.
    // A centre the tree cannot place falls back to patch 0, which keeps the object culled and
    // drawn instead of lost.
    const int32_t index = tree->GetPatchIndex(object->getLocalBound().centre);
    return index >= 0 && size_t(index) < patchObjects_.size() ? index : 0;
}

void SmallTerrainBackEnd::objectAdded(Node* object) {
    if (!object || !terrain_ || !terrain_->GetQuadtree() || terrain_->GetPatchCount() == 0) return;
    // Listed once, whatever order the group's own bookkeeping took.
    objectRemoved(object);
    const size_t count = size_t(terrain_->GetPatchCount());
    // The lists must be sized before patchOf runs, since it checks its result against their size
    // and would otherwise answer 0 every time.
    if (patchObjects_.empty()) patchObjects_.resize(count);
    const int32_t patch = patchOf(object);
    patchObjects_[size_t(patch)].push_back({object, patch});
    // On first use every patch starts dirty, so that refreshBoxes fills each box before
    // cullObjects reads one.
    if (dirty_.empty()) dirty_.assign(count, 1);
    if (boxes_.empty()) boxes_.resize(count);
    dirty_[size_t(patch)] = 1;
}

// An object is listed at most once, so the search ends at the first match. Its patch is marked
// dirty so that the box can shrink again.
void SmallTerrainBackEnd::objectRemoved(Node* object) {
    for (auto& list : patchObjects_) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->object != object) continue;
            dirty_[size_t(it->patch)] = 1;
            list.erase(it);
            return;
        }
    }
}

// The outer vector keeps its size, so tracksObjects stays true, and the dirty flags bring the
// boxes back to the bare patches at the next cull.
void SmallTerrainBackEnd::clearObjects() {
    for (auto& list : patchObjects_) list.clear();
    std::fill(dirty_.begin(), dirty_.end(), uint8_t(1));
}

// Moves objects whose bound changed to the patch now under their centre. The scan restarts after
// each move, and it ends because a moved object is found on its right patch the next time round.
void SmallTerrainBackEnd::trackObjects() {
    const int32_t count = int32_t(patchObjects_.size());
    bool moved = true;
    while (moved) {
        moved = false;
        for (int32_t p = 0; p < count && !moved; ++p) {
            std::vector<PatchObject>& list = patchObjects_[size_t(p)];
            for (size_t k = 0; k < list.size(); ++k) {
                Node* object = list[k].object;
                if (!object->isBoundDirty()) continue;
                // Marked before the patches are compared: an object that moved within its patch
                // still changes the box. One that goes from patch 2 to patch 3 dirties both, one
                // to shrink and one to grow.
                dirty_[size_t(p)] = 1;
                const int32_t now = patchOf(object);
                if (now == list[k].patch) continue;
                kernel::logInfo("object moved from patch (%d) to patch (%d).\n", list[k].patch, now);
                list.erase(list.begin() + std::ptrdiff_t(k));
                patchObjects_[size_t(now)].push_back({object, now});
                dirty_[size_t(now)] = 1;
                // Lists changed under the scan: start again from patch 0.
                moved = true;
                break;
            }
        }
    }
}

void SmallTerrainBackEnd::refreshBoxes() {
    for (size_t p = 0; p < patchObjects_.size(); ++p) {
        if (!dirty_[p]) continue;
        dirty_[p] = 0;
        const Box* base = quadtreeBox(int32_t(p));
        // Starting from the quadtree box rather than the old one lets the box shrink when objects
        // leave or move inward.
        Box box = base ? *base : Box();
        for (const PatchObject& entry : patchObjects_[p]) box.merge(entry.object->getLocalBound());
        boxes_[p] = box;
    }
}

// Lists and boxes must be current before the first classify, hence the two calls up front; both
// rely on bounds in the node's own space.
void SmallTerrainBackEnd::cullObjects(kernel::l3Object* view, RenderQueue* queue, const Node* owner) {
    if (!queue || patchObjects_.empty()) return;
    trackObjects();
    refreshBoxes();
    cullingObjects_ = true;
    for (size_t p = 0; p < patchObjects_.size(); ++p) {
        if (patchObjects_[p].empty()) continue;
        const int32_t where = classify(queue, boxes_[p]);
        if (where == kOutside) continue;
        culling_.clear();
        // The walk runs over this copy because an object's cull may call objectAdded or
        // objectRemoved and change the patch list. Pointers to children removed meanwhile stay
        // valid through keepWhileCulling, and the parent test below passes over them.
        for (const PatchObject& entry : patchObjects_[p]) culling_.push_back(entry.object);
        const int32_t savedFlags = queue->cullFlags;
        // A patch wholly in view has every object in view too.
        if (where == kInside) queue->cullFlags |= kSkipFrustumFlag;
        for (Node* object : culling_)
            if (object->getParent() == owner) object->cull(view, queue);
        // Restored after each patch, or the skip flag of a patch wholly in view would carry over
        // to the next, which may only be partly visible.
        queue->cullFlags = savedFlags;
    }
    // The flag drops before the kept references are released, so a removal set off by a release
    // adds nothing to the vector being cleared.
    cullingObjects_ = false;
    culling_.clear();
    removedWhileCulling_.clear();
}

void SmallTerrainBackEnd::keepWhileCulling(Node* object) {
    if (cullingObjects_ && object) removedWhileCulling_.emplace_back(object);
}

// ---- drawing and picking ----

void SmallTerrainBackEnd::draw(glrender::IRenderDevice* device, int32_t forcedLevel, bool useMaterials,
                               void* passParameter) const {
    if (!device || !terrain_ || frameItems_.empty()) return;
    device->SetStreamSource(nullptr, 0xFFFFFFFFu);
    device->SetStreamState(glrender::kStreamPosition | glrender::kStreamNormal);
    // A strip of count indices makes count - 2 triangles, the repeated ones at the turns included.
    // At level 3 that is 46 indices and 44 triangles.
    auto strip = [&](int32_t level) {
        glrender::IIndexArray* list = terrain_->GetStripIndexBuffer(level);
        const int32_t count = terrain_->GetStripIndexCount(level);
        if (list && count > 2)
            device->RenderStreamsIndexed(list, glrender::PRIM_TRIANGLE_STRIP, count - 2, 0, passParameter);
    };
    for (const RenderItem* item : frameItems_) {
        const auto* node = static_cast<const Quadtree*>(item->patch->node);
        if (!node || !node->positionBuffer || !node->normalBuffer) continue;
        device->SetStreamSource(node->positionBuffer, 0);
        device->SetStreamSource(node->normalBuffer, 0);
        if (useMaterials) device->SetShader(item->patch->material.GetShader());
        // With one level forced on every patch, neighbouring edges share their vertices and no
        // seams are needed.
        if (forcedLevel >= 0) {
            strip(forcedLevel);
            continue;
        }
        const int32_t level = int32_t(item->level);
        strip(level);
        for (int32_t edge = 0; edge < 4; ++edge) {
            // The seam tables start at a difference of 1, hence d - 1. A fan for difference d has
            // 2^d + 3 indices and so 2^d + 1 triangles: d = 2 gives 7 indices and 5 triangles. The
            // fans are drawn in addition to the full strip.
            const int32_t d = item->seams[size_t(edge)];
            if (d <= 0) continue;
            const int32_t segments = terrain_->GetSeamSegmentCount(edge, level, d - 1);
            for (int32_t k = 0; k < segments; ++k) {
                if (glrender::IIndexArray* fan = terrain_->GetSeamIndexBuffer(edge, level, d - 1, k))
                    device->RenderStreamsIndexed(fan, glrender::PRIM_TRIANGLE_FAN, (1 << d) + 1, 0, passParameter);
            }
        }
    }
}

// The terrain keeps the distance of its last pick, so it is read straight after the hit. On a miss
// the caller's distance is left as it was.
bool SmallTerrainBackEnd::pick(const math::LineSegment& ray, float& distance) const {
    if (!terrain_ || !terrain_->Pick(ray)) return false;
    distance = terrain_->GetPickDistance();
    return true;
}

}  // namespace vexel::engine
