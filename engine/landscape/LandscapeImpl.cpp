#include "engine/landscape/LandscapeImpl.h"

#include <tinyxml.h>

#include "engine/landscape/Octree.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/models/CollideProperty.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "vfs/ResLoader.h"

namespace vexel::engine::landscape {

namespace {

constexpr int32_t kTerrainPriority = 0x3000;
constexpr const char* kNamePrefix = "$N#";
// The bound of a terrain still loading: its extent is unknown, and a box
// that the frustum test could reject would keep the cull that finishes it
// from ever running. Large, yet finite so that placing it stays exact.
constexpr float kUnknownExtent = 1.0e15f;

}  // namespace

LandscapeImpl::LandscapeImpl(Nlandscape* owner) : owner_(owner) {}

LandscapeImpl::~LandscapeImpl() {
    Octree::DestroyTree(octree_);
    octree_ = nullptr;
}

bool LandscapeImpl::loadAttribute(TiXmlElement* element) {
    if (!element) {
        kernel::logInfo("l3Error[LandscapeImpl::loadAttribute]: Invalid params.\r\n");
        return false;
    }
    const char* file = element->Attribute("file");
    if (!file || !*file) {
        kernel::logInfo("l3Error[LandscapeImpl::loadAttribute]: file attribute can't be NULL.\r\n");
        return false;
    }
    file_ = file;
    // The owner has read its transform attributes from this element before
    // handing it on; reading them again would add its children twice.
    return true;
}

bool LandscapeImpl::writeAttribute(TiXmlElement* element, const char* className, const char* objectName) {
    if (!element) {
        kernel::logInfo("l3Error[LandscapeImpl::writeAttribute]: Invalid params.\r\n");
        return false;
    }
    if (file_.empty()) {
        kernel::logInfo(
            "l3Error[LandscapeImpl::writeAttribute]: The polygonsoup can't write attribute since m_strFilePath is "
            "NULL.\r\n");
        return false;
    }
    if (className) element->SetAttribute("class", className);
    element->SetAttribute("file", file_.c_str());
    const std::string name = objectName ? objectName : "";
    if (name.find('/') != 3 && name.size() > 3) element->SetAttribute("name", name.substr(3).c_str());
    return owner_ ? owner_->Ntransform::writeAttribute(element) : true;
}

bool LandscapeImpl::load(kernel::l3Object*, const char* objectName) {
    if (terrain_) return true;
    loadTried_ = true;
    if (owner_) owner_->invalidateBound(true);
    std::string path = file_;
    if (path.empty()) {
        const std::string name = objectName ? objectName : "";
        if (name.empty()) {
            kernel::logInfo("l3Error[LandscapeImpl::load]: objectname is NULL,Please invoke loadAttribute first.\r\n");
            return false;
        }
        const size_t at = name.find(kNamePrefix);
        if (at == std::string::npos) {
            kernel::logInfo("l3Error[LandscapeImpl::load]: objectname is named manually,This is IMPOSSIBLE!\r\n");
            return false;
        }
        path = name.substr(at + 3);
        file_.clear();
    }
    // Not shared by name: each node owns its patches, their collision
    // geometries and their octree.
    auto* terrain = dynamic_cast<Terrain*>(kernel::l3Kernel_CreateObject(Terrain::scriptClassName()));
    if (!terrain) {
        kernel::logInfo("[LandscapeImpl::load] %s: no terrain class.\r\n", path.c_str());
        return false;
    }
    terrain_.reset(terrain);
    terrain->setPath(path.c_str());
    terrain->setPriority(kTerrainPriority);
    kernel::ResLoader::instance().reload(terrain);
    return true;
}

bool LandscapeImpl::isTerrainLoaded() const { return terrain_ && terrain_->ensureLoaded(); }

Box LandscapeImpl::getTerrainBound() {
    if (!terrain_ && loadTried_) return Box();
    // Until the node's first cull has asked for the terrain, and while it
    // loads, the extent is unknown: a zero box would let the frustum test
    // of the node or of an ancestor keep the cull that loads it from ever
    // running.
    if (!isTerrainLoaded()) {
        Box unknown;
        unknown.halfExtent = vec3(kUnknownExtent, kUnknownExtent, kUnknownExtent);
        return unknown;
    }
    return *terrain_->getHeightField().GetBoundingBox();
}

void LandscapeImpl::cull(kernel::l3Object* view, RenderQueue* queue) {
    if (queue && isTerrainLoaded()) {
        Terrain* terrain = terrain_.get();
        if (!octree_ && terrain->getPatchCount() != 0) {
            const TerrainSettings& s = terrain->getSettings();
            const float sx = terrain->getScaleX(), sz = terrain->getScaleZ();
            octree_ = Octree::CreateRoot(s.size, s.tileSize, sx, terrain->getScaleY(), sz, sx * float(s.size) * 0.5f,
                                         0.0f, sz * float(s.size) * 0.5f);
            terrain->buildOctree(octree_);
            if (owner_) owner_->invalidateBound(true);
        }
        // The patches live in the terrain's frame: the local cameras when a
        // transform is in effect, the alternate one when there is one.
        Camera* camera = queue->alternateCamera
                             ? (queue->localAlternateCamera ? queue->localAlternateCamera : queue->alternateCamera)
                             : (queue->localCamera ? queue->localCamera : queue->camera);
        if (octree_ && camera) {
            octree_->Cull(camera->getFrustum(), visible_);
            for (Node* object : visible_) object->cullChildren(view, queue);
        }
    }
    if (owner_) owner_->Group::cullChildren(view, queue);
}

bool LandscapeImpl::wireCollision(std::vector<std::unique_ptr<CollideGeom>>& geoms, dxSpace* space,
                                  const mat44& world) {
    if (!isTerrainLoaded()) return false;
    Terrain* terrain = terrain_.get();
    geoms.resize(terrain->getPatchCount());
    bool missing = false;
    for (size_t i = 0; i < geoms.size(); ++i) {
        if (geoms[i]) continue;
        CollideTriMesh* mesh = terrain->getPatch(i)->getCollisionMesh();
        if (mesh) geoms[i] = wrapCollideMesh(mesh->getGeom(), CollidePropertyTerrain::instance(), space, world);
        if (!geoms[i]) missing = true;
    }
    return !missing;
}

void LandscapeImpl::setNodeColor(const vec4& colour) {
    if (terrain_) terrain_->setNodeColor(colour);
}

void installLandscapeLoader() {
    setLandscapeLoaderMaker([](Nlandscape* owner) -> std::unique_ptr<ILandscapeLoader> {
        return std::make_unique<LandscapeImpl>(owner);
    });
}

namespace {
// Nodes made once this library has loaded get the loader when the setting
// asks for it.
const bool g_loaderInstalled = [] {
    installLandscapeLoader();
    return true;
}();
}  // namespace

}  // namespace vexel::engine::landscape
