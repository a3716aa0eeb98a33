// The landscape node's small-terrain column: loading the terrain, the
// visible pass and the per-patch objects, the draw from the node's own
// render data, the pick and the child lists. The work itself is
// SmallTerrainBackEnd's; this is where the node hands it its settings.
#include "engine/landscape/Nlandscape.h"
#include "engine/landscape/SmallTerrainBackEnd.h"
#include "engine/scene/models/CollideProperty.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

namespace {

// The render-state bit that keeps the current shader for every patch.
constexpr uint32_t kKeepShader = 1;
constexpr float kLevelScale = 10000.0f;
// The queue layer and kind the node's render data is queued with.
constexpr int32_t kTerrainLayer = 1;
constexpr int32_t kTerrainKind = 1;

void* passStamp(uint32_t createdMs) { return reinterpret_cast<void*>(uintptr_t(createdMs)); }

}  // namespace

Terrain* Nlandscape::getTerrain() const { return small_->getTerrain(); }

bool Nlandscape::loadSmallTerrain(kernel::l3Object* view) {
    if (small_->getTerrain()) return true;
    utils::AutoRef<Terrain> terrain = SmallTerrainBackEnd::loadTerrain(file_);
    if (!terrain) {
        // Not retried: the node stays marked loaded.
        kernel::logInfo("[Nlandscape::load] %s: the terrain did not load.\r\n", file_.c_str());
        bound_ = Box();
        invalidateBound(false);
        return false;
    }
    terrain->BuildRenderData();
    setTerrain(terrain.get());
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    small_->buildMaterials(device ? device
                                  : dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice")));
    return true;
}

void Nlandscape::setTerrain(Terrain* terrain) {
    if (terrain == small_->getTerrain()) return;
    // The wrapper goes before the mesh it wraps can.
    collisionGeoms_.clear();
    small_->setTerrain(terrain, children_);
    // The queue draws this data through Render, the patches' own shaders.
    useShaderPath = true;
    if (!terrain) return;
    dxSpace* space = getODESpace();
    collisionSpace_ = space;
    if (CollideTriMesh* mesh = terrain->GetCollideGeom()) {
        if (auto geom = wrapCollideMesh(mesh->getGeom(), CollidePropertyTerrain::instance(), space,
                                        getCachedWorldMatrix()))
            collisionGeoms_.push_back(std::move(geom));
    }
    bound_ = *terrain->GetBoundingBox();
    invalidateBound(false);
}

void Nlandscape::cullSmallTerrain(kernel::l3Object* view, RenderQueue* queue) {
    if (!queue) return;
    // Children queued for adding or removal join or leave their patches.
    applyPending();
    if (small_->getTerrain() && (queue->cullMask == 0 || (queue->cullMask & flags_) != 0)) {
        auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
        small_->selectPatches(queue, device, kLevelScale / getMinPixelError());
        queue->submit(device, kTerrainLayer, this, queue->cullMatrix, queue->getProjection(), this, nullptr,
                      kTerrainKind);
    }
    if (small_->tracksObjects()) {
        small_->cullObjects(view, queue, this);
    } else {
        Group::cullChildren(view, queue);
    }
}

void Nlandscape::Render(glrender::IRenderDevice* device) {
    if (!isSmallTerrain()) return;
    small_->draw(device, forceLevel_ ? level_ : -1, (getCurrentRenderFlags() & kKeepShader) == 0,
                 passStamp(createdMs));
}

void Nlandscape::addChild(Node* node) {
    Group::addChild(node);
    if (isSmallTerrain() && node && node->getParent() == this) small_->objectAdded(node);
}

bool Nlandscape::removeChild(Node* node) {
    small_->keepWhileCulling(node);
    if (!Group::removeChild(node)) return false;
    small_->objectRemoved(node);
    return true;
}

void Nlandscape::removeAllChildren() {
    for (const auto& child : children_) small_->keepWhileCulling(child.get());
    Group::removeAllChildren();
    small_->clearObjects();
    // The group's empty bound is not the terrain's.
    if (Terrain* terrain = small_->getTerrain()) bound_ = *terrain->GetBoundingBox();
}

void Nlandscape::pick(PickQuery& query) {
    if (isSmallTerrain() && small_->getTerrain()) {
        // The terrain lies in the node's space; a point's ray parameter is
        // the same in both spaces, so the distance needs no conversion.
        math::LineSegment ray;
        ray.start = getInverse().transformPoint44(query.origin);
        const vec3& d = query.direction;
        ray.direction = getInverse().transformPoint44(query.origin.add3(d)).sub3(ray.start);
        ray.length = query.length;
        float distance = 0.0f;
        if (small_->pick(ray, distance)) {
            PickHit hit;
            hit.node.reset(this);
            hit.distance = distance;
            query.hits.push_back(std::move(hit));
        }
    }
    Ntransform::pick(query);
}

}  // namespace vexel::engine
