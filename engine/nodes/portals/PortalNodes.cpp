/*
 * Draws worlds made of rooms joined by doorways, in one of two ways. In view mode the nodes are
 * culled like ordinary children, and each doorway shows a line gizmo. Otherwise the world copies
 * its edit nodes into records once, builds linked Sector and Portal objects from them, and draws
 * nothing until the collision models of the sectors have loaded. After that an ODE space of those
 * models tells which sector holds the eye, and the visit starts there. Edit sectors fetch their
 * own file when they are culled and attach its content as children.
 */
#include "engine/nodes/portals/PortalNodes.h"

#include <ode/ode.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/nodes/SharedDrawing.h"
#include "engine/scene/models/CollideGeom.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/device/VertexArray.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

namespace {

// Compares the exact class name, so an object of a derived class does not match; a null object or
// a null name gives false.
bool isClass(kernel::l3Object* object, const char* name) {
    const char* className = object ? object->getClassName() : nullptr;
    return className && std::strcmp(className, name) == 0;
}

// Shared by every portal gizmo: made on first use, held (with the device
// its pass takes when drawn) until the view's teardown lets it go.
Skin2*& heldGizmoSkin() {
    // Returning a reference to the static pointer lets gizmoSkin and releasePortalGizmoSkin work
    // on the same variable, so a release is seen by the next use.
    static Skin2* skin = nullptr;
    return skin;
}

Skin2* gizmoSkin() {
    Skin2*& skin = heldGizmoSkin();
    if (skin != nullptr) return skin;
    skin = dynamic_cast<Skin2*>(kernel::l3Kernel_CreateObject("Skin2"));
    if (skin == nullptr) return nullptr;
    // The holder's own reference: a queue that takes the skin and lets it
    // go again must not be the one that destroys it.
    skin->retain();
    fillNodesTeardownSlot();
    if (Technique2* technique = skin->addNewTech("default")) {
        Pass2* pass = technique->addPass();
        // The gizmo carries its own vertex colours, so its pass needs neither a texture stage nor
        // lighting.
        pass->_nStageCount = 0;
        pass->_nCullMode = 2;
        pass->_bEnableLight = false;
    }
    return skin;
}

}  // namespace

bool isViewMode() { return sceneSettings().runMode != 0; }

void releasePortalGizmoSkin() {
    Skin2*& skin = heldGizmoSkin();
    if (skin != nullptr) kernel::l3Kernel_ReleaseObject(skin);
    // Clearing the pointer makes a second call do nothing and lets gizmoSkin create a new skin
    // later.
    skin = nullptr;
}

// ---- Neditportal ----

Neditportal::Neditportal() = default;

Neditportal::~Neditportal() = default;

void Neditportal::buildGizmo() {
    if (!unlinked_) unlinked_ = std::make_unique<RenderDatas>();
    if (!linked_) linked_ = std::make_unique<RenderDatas>();
    // The square's outline, its diagonals and a facing line along -z.
    static const float kPositions[6][3] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {0, 0, 0}, {0, 0, -1}};
    // Seven lines of two indices each: four sides, two diagonals, and the line from vertex 4 to 5
    // that shows the facing.
    static const uint16_t kLines[14] = {0, 1, 1, 2, 2, 3, 3, 0, 0, 2, 1, 3, 4, 5};
    // The first index picks the unlinked or linked gizmo; the second picks the colour of the
    // square's corners or of the facing line.
    const uint32_t colours[2][2] = {{0xFF0000FFu, 0xFF00FFFFu}, {0xFF00FF00u, 0xFFFF00FFu}};
    RenderDatas* gizmos[2] = {unlinked_.get(), linked_.get()};
    for (int g = 0; g < 2; ++g) {
        RenderDatas& data = *gizmos[g];
        // Old streams and arrays are emptied first, so that building again does not append a
        // second set of vertices.
        data.releaseStreams();
        data.clear();
        data.format = glrender::kStreamPosition | glrender::kStreamColor0;
        data.indexed = true;
        for (int i = 0; i < 6; ++i) {
            data.addVertex(kPositions[i][0], kPositions[i][1], kPositions[i][2]);
            data.addColor(colours[g][i < 4 ? 0 : 1]);
        }
        data.addIndices(kLines, 14);
        data.primitiveType = glrender::PRIM_LINES;
        data.primitiveCount = 7;
    }
    setCullDistance(-1.0f);
    gizmoBuilt_ = true;
}

void Neditportal::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    // Only view mode shows gizmos. They are built at the first cull that needs them, and both are
    // kept so that a change of link state just selects the other one.
    if (queue == nullptr || !isViewMode()) return;
    if (!gizmoBuilt_) buildGizmo();
    RenderDatas* gizmo = getGizmo(isLinked());
    if (gizmo == nullptr) return;
    queue->push(dynamic_cast<glrender::IRenderDevice*>(view), 1, gizmo, worldMatrix_, queue->getProjection(), this,
                gizmoSkin(), 0);
}

void Neditportal::computeBound() {
    bound_ = Box{vec3(0.0f, 0.0f, -0.25f), vec3(1.0f, 1.0f, 0.5f)};
    invalidateBound(false);
}

// Uses the same square and -z direction as the gizmo, so what is seen in view mode is the opening
// the portal system gets.
void Neditportal::getWorldQuad(vec3 corners[4], vec3& facing) {
    const mat44& m = getCachedWorldMatrix();
    const vec3 square[4] = {vec3(-1, 1, 0), vec3(1, 1, 0), vec3(1, -1, 0), vec3(-1, -1, 0)};
    for (int i = 0; i < 4; ++i) corners[i] = m.transformPoint44(square[i]);
    const vec3 ahead = m.transformPoint44(vec3(0, 0, -1));
    const vec3 centre = m.transformPoint44(vec3(0, 0, 0));
    // Subtracting the transformed origin removes the translation: for an unrotated, unscaled node
    // at (10, 0, 0) it is (10, 0, -1) minus (10, 0, 0), giving (0, 0, -1). The length is not
    // normalised and follows the node's scale.
    facing = vec3(ahead.m[0] - centre.m[0], ahead.m[1] - centre.m[1], ahead.m[2] - centre.m[2]);
}

Neditportal::Neditportal_ScriptInterface::Neditportal_ScriptInterface()
    : ClassScriptInterface(Node::Node_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    // Both names are matched against the object names of the sectors in buildPortalSystem; a
    // portal whose names are not both found there links nothing.
    addAttribute(new PersistentAttribAccessor<Neditportal, const std::string&>(
        "SourceSectorName", &Neditportal::setSourceSectorName, &Neditportal::getSourceSectorName, std::string(),
        "Source Sector Name"));
    addAttribute(new PersistentAttribAccessor<Neditportal, const std::string&>(
        "DestSectorName", &Neditportal::setDestSectorName, &Neditportal::getDestSectorName, std::string(),
        "Dest Sector Name"));
}

Neditportal::Neditportal_ScriptInterface* Neditportal::Neditportal_ScriptInterface::instance() {
    // Built on the first call, so the class table can ask for it during static initialisation
    // without depending on the order of source files.
    static Neditportal_ScriptInterface instance;
    return &instance;
}

// ---- Neditsector ----

void Neditsector::setFile(const std::string& path) {
    // Setting the same path again causes no reload. A new one is only noted here; the loading
    // waits for the next loadResource.
    if (path == file_) return;
    file_ = path;
    reload_ = true;
}

bool Neditsector::loadResource(kernel::l3Object*) {
    // The flag is cleared before the attempt, so each change of file is tried once and later calls
    // return true at once, even after a failure.
    if (!reload_) return true;
    reload_ = false;
    // Children kept elsewhere must not go on naming this sector as parent.
    removeAllChildren();
    // The old content is dropped before the new path is examined, so the early returns below leave
    // the sector empty rather than showing the previous file.
    scene_ = nullptr;
    childrenPending_ = false;
    if (file_.empty()) return true;
    // The file tree resolves names without case.
    std::transform(file_.begin(), file_.end(), file_.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (file_.rfind('.') == std::string::npos) {
        kernel::logError("[Neditsector::loadResource]load %s faild.\r\n.", file_.c_str());
        return false;
    }
    // A sector inside its own file (or a file it sits in) stays empty.
    if (isInsideContentFile(file_)) {
        kernel::logError("[Neditsector::loadResource]load %s faild: the file holds a sector of itself.\r\n",
                         file_.c_str());
        return true;
    }
    scene_.reset(dynamic_cast<SceneResource*>(kernel::l3Kernel_LoadResource("SceneResource", file_.c_str(), false,
                                                                             0, false)));
    // Only the request is made here; cull attaches the children once the scene reports that it is
    // loaded.
    childrenPending_ = true;
    return true;
}

void Neditsector::cull(kernel::l3Object* view, RenderQueue* queue) {
    if (!loadResource(view)) return;
    if (childrenPending_) {
        if (scene_ && !scene_->isLoadFailed()) {
            // While loading goes on the sector is skipped for this cull, and childrenPending_
            // stays set so that the next one asks again.
            if (!scene_->ensureLoaded()) return;
            SceneIO::getInstance().loadResource(view, scene_.get(), this);
        }
        // A file that does not load leaves the sector empty.
        childrenPending_ = false;
    }
    Group::cull(view, queue);
}

Neditsector::Neditsector_ScriptInterface::Neditsector_ScriptInterface()
    : ClassScriptInterface(Group::Group_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    addAttribute(new PersistentAttribAccessor<Neditsector, const std::string&>("file", &Neditsector::setFile,
                                                                               &Neditsector::getFile, std::string()));
    // The path is only stored by the sector; collectEditNodes copies it into the record from which
    // the collision model is loaded.
    addAttribute(new PersistentAttribAccessor<Neditsector, const std::string&>(
        "collidefile", &Neditsector::setCollideFile, &Neditsector::getCollideFile, std::string()));
}

Neditsector::Neditsector_ScriptInterface* Neditsector::Neditsector_ScriptInterface::instance() {
    static Neditsector_ScriptInterface instance;
    return &instance;
}

// ---- NPortalWorld ----

NPortalWorld::NPortalWorld() = default;

NPortalWorld::~NPortalWorld() {
    // The locator goes before the sectors, since its geometries were built from meshes the sectors
    // hold.
    releaseLocator();
    sectors_.clear();
}

void NPortalWorld::releaseLocator() {
    // Geometries leave the space as they are destroyed; the space goes last.
    locatorMeshes_.clear();
    // The space does not destroy geometries itself, because buildSectorLocator turns its cleanup
    // off; the mesh objects cleared above own them.
    if (locator_) dSpaceDestroy(locator_);
    locator_ = nullptr;
}

Sector* NPortalWorld::getSector(int32_t index) {
    return index >= 0 && index < int32_t(sectors_.size()) ? sectors_[size_t(index)].get() : nullptr;
}

// Expects each sector or portal as the single child of an Ntransform directly below the world;
// other arrangements are passed over.
void NPortalWorld::collectEditNodes() {
    for (const auto& child : children_) {
        if (!isClass(child.get(), "Ntransform")) continue;
        auto* holder = dynamic_cast<Ntransform*>(child.get());
        if (holder == nullptr || holder->getChildCount() != 1) continue;
        Node* inner = holder->getChild(0);
        if (isClass(inner, "Neditsector")) {
            auto* sector = dynamic_cast<Neditsector*>(inner);
            // A sector without a name is left out, because portals find their sectors by name.
            if (sector == nullptr || sector->getObjectName() == nullptr) continue;
            SectorRecord record;
            record.name = sector->getObjectName();
            record.collideFile = sector->getCollideFile();
            record.holder.reset(holder);
            record.matrix = holder->getLocalMatrix();
            sectorRecords_.push_back(std::move(record));
        } else if (isClass(inner, "Neditportal")) {
            auto* portal = dynamic_cast<Neditportal*>(inner);
            if (portal == nullptr) continue;
            PortalRecord record;
            record.source = portal->getSourceSectorName();
            record.destination = portal->getDestSectorName();
            portal->getWorldQuad(record.corners, record.facing);
            portalRecords_.push_back(std::move(record));
        }
    }
}

bool NPortalWorld::buildPortalSystem() {
    // Without at least one sector and one portal nothing is built, and sectors_ stays empty.
    if (sectorRecords_.empty() || portalRecords_.empty()) return false;
    kernel::logInfo("[NPortalWorld::buildPortalSystem()] %d Sectors Created.\n", int(sectorRecords_.size()));
    kernel::logInfo("[NPortalWorld::buildPortalSystem()] %d Portals Created.\n", int(portalRecords_.size()));
    std::map<std::string, int32_t> byName;
    // The locator geometries point into this list: it never grows after.
    sectorIndices_.reserve(sectorRecords_.size());
    // The position i is shared by the record, the sector, sectorIndices_ and sectorLoaded_, so all
    // four must keep the same order.
    for (size_t i = 0; i < sectorRecords_.size(); ++i) {
        const SectorRecord& record = sectorRecords_[i];
        auto sector = std::make_unique<Sector>();
        sector->init(record.name.c_str(), record.holder.get(), this, int32_t(i));
        // emplace keeps an existing entry, so when two sectors share a name the portals lead to
        // the first.
        byName.emplace(record.name, int32_t(i));
        sector->setTransform(record.matrix);
        sector->loadCollideModel(record.collideFile.c_str());
        sectors_.push_back(std::move(sector));
        sectorIndices_.push_back(int32_t(i));
        sectorLoaded_.push_back(false);
        kernel::logInfo("SectorIndex: %d, SectorName: %s, SectorCollideFile: %s.\n", int(i), record.name.c_str(),
                        record.collideFile.c_str());
    }
    for (size_t j = 0; j < portalRecords_.size(); ++j) {
        const PortalRecord& record = portalRecords_[j];
        const auto source = byName.find(record.source);
        const auto destination = byName.find(record.destination);
        // A portal that names an unknown sector is skipped, though the number logged above counts
        // it.
        if (source == byName.end() || destination == byName.end()) continue;
        // Each doorway becomes two one-way portals, each stored in the sector it leads out of.
        // Between sectors 0 and 1, sector 0 gets one with target 1 and the given facing, and
        // sector 1 gets one with target 0 and the reversed facing.
        auto forward = std::make_unique<Portal>();
        forward->init(record.corners, record.facing, false, destination->second);
        sectors_[size_t(source->second)]->addPortal(std::move(forward));
        auto backward = std::make_unique<Portal>();
        const vec3 reversed(-record.facing.m[0], -record.facing.m[1], -record.facing.m[2]);
        backward->init(record.corners, reversed, false, source->second);
        sectors_[size_t(destination->second)]->addPortal(std::move(backward));
        kernel::logInfo("PortalIndex: %d, SrcSectorName: %s, DstSectorName: %s.\n", int(j), record.source.c_str(),
                        record.destination.c_str());
    }
    return true;
}

void NPortalWorld::checkSectorsLoaded() {
    bool all = true;
    for (size_t i = 0; i < sectors_.size(); ++i) {
        // A sector once found loaded is not asked again. With no sectors at all the loop leaves
        // the result true, so the world counts as loaded at once.
        if (!sectorLoaded_[i] && sectors_[i]->isCollideModelLoaded()) sectorLoaded_[i] = true;
        all = all && sectorLoaded_[i];
    }
    if (all) allLoaded_ = true;
}

void NPortalWorld::buildSectorLocator() {
    // A refusal by the thread check leaves locatorBuilt_ unset, so a later cull tries again; past
    // this point the space is built only once.
    if (locatorBuilt_ || !onCollisionThread("NPortalWorld::buildSectorLocator")) return;
    locatorBuilt_ = true;
    const dVector3 centre = {0, 0, 0, 0};
    const dVector3 extents = {500, 500, 500, 0};
    // The extents are half sizes, so the block reaches from -500 to 500 on each axis. Depth 0
    // gives the tree its root block only, without subdivision.
    locator_ = dQuadTreeSpaceCreate(nullptr, centre, extents, 0);
    dSpaceSetCleanup(locator_, 0);
    for (size_t i = 0; i < sectors_.size(); ++i) {
        RenderDatas* mesh = sectors_[i]->getCollideMesh();
        // A sector without a collision mesh gets no geometry, so the ray in findSector can never
        // choose it.
        if (mesh == nullptr || mesh->positions.empty()) continue;
        // The index count is cut down to whole triangles: 100 indices are passed as 99.
        std::unique_ptr<CollideTriMesh> geometry =
            CollideTriMesh::build(&mesh->positions[0].m[0], uint32_t(mesh->positions.size()), mesh->indices.data(),
                                  uint32_t(mesh->indices.size() - mesh->indices.size() % 3));
        if (!geometry) continue;
        // ODE stores a bare pointer per geometry, so the address of the sector's index is given
        // and findSector reads the number back through it.
        dGeomSetData(geometry->getGeom(), &sectorIndices_[i]);
        geometry->setTransform(sectors_[i]->getTransform());
        dSpaceAdd(locator_, geometry->getGeom());
        locatorMeshes_.push_back(std::move(geometry));
    }
}

namespace {

struct RayContacts {
    dGeomID ray;
    std::vector<dContactGeom> contacts;
};

void collectRayContacts(void* data, dGeomID a, dGeomID b) {
    auto* found = static_cast<RayContacts*>(data);
    dContactGeom contacts[8];
    const int n = dCollide(a, b, 8, contacts, sizeof(dContactGeom));
    // The list holds at most eight contacts for the whole ray, not eight per geometry.
    for (int i = 0; i < n && found->contacts.size() < 8; ++i) found->contacts.push_back(contacts[i]);
}

}  // namespace

// Casts a ray from the point along +y and takes the sector whose mesh is hit nearest. When nothing
// is hit, or before the locator exists, the last sector found remains the answer.
Sector* NPortalWorld::findSector(const vec3& point) {
    if (locator_ == nullptr) return current_;
    // The ray is put in no space of its own, as it lives only for this query and is tested against
    // the locator explicitly.
    RayContacts found{dCreateRay(nullptr, 10000.0), {}};
    dGeomRaySet(found.ray, point.m[0], point.m[1], point.m[2], 0.0, 1.0, 0.0);
    dSpaceCollide2(found.ray, reinterpret_cast<dGeomID>(locator_), &found, &collectRayContacts);
    // The handle is only compared after this, to tell the ray from the mesh, and not used to reach
    // the destroyed geometry.
    dGeomDestroy(found.ray);
    if (found.contacts.empty()) return current_;
    const dContactGeom* nearest = &found.contacts[0];
    double best = -1.0;
    for (const dContactGeom& contact : found.contacts) {
        const double dx = contact.pos[0] - point.m[0], dy = contact.pos[1] - point.m[1],
                     dz = contact.pos[2] - point.m[2];
        const double distance = dx * dx + dy * dy + dz * dz;
        // The negative start value marks that nothing was measured yet. Squared distances order
        // the hits just as well: from height 2, hits at 5 and 12 give 9 and 100, and the one at 5
        // wins.
        if (best < 0.0 || distance < best) best = distance, nearest = &contact;
    }
    // A contact may name the ray as either of its two geometries, so the other one is taken as the
    // mesh.
    dGeomID hit = nearest->g1 == found.ray ? nearest->g2 : nearest->g1;
    const auto* index = static_cast<const int32_t*>(dGeomGetData(hit));
    if (index == nullptr || *index < 0) return current_;
    if (Sector* sector = getSector(*index)) current_ = sector;
    return current_;
}

void NPortalWorld::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (isViewMode()) {
        Group::cullChildren(view, queue);
        return;
    }
    if (queue == nullptr) return;
    // The edit nodes are read once, at the first cull outside view mode; later changes to them do
    // not reach the built sectors.
    if (!built_) {
        collectEditNodes();
        buildPortalSystem();
        built_ = true;
    }
    if (!allLoaded_) {
        checkSectorsLoaded();
        // Nothing is drawn until all collision models are there, because the locator is built once
        // and would lack those that came later.
        if (!allLoaded_) return;
    }
    buildSectorLocator();
    Camera* camera = queue->camera;
    if (camera == nullptr) return;
    vec3 eye;
    camera->getEyeCentreUp(&eye, nullptr, nullptr);
    // The portals narrow the planes: a world wholly inside the camera's
    // still tests its sectors' contents against the narrowed ones.
    const int32_t skipFrustum = queue->cullFlags & kSkipFrustumFlag;
    queue->cullFlags &= ~kSkipFrustumFlag;
    if (Sector* sector = findSector(eye)) sector->visit(view, queue, camera->getFrustum(), -1, 0);
    // The flags belong to the shared queue, so the saved bit is put back and the sectors' own flag
    // removed before other nodes are culled with it.
    queue->cullFlags = (queue->cullFlags & ~Sector::kOwnPlanesFlag) | skipFrustum;
}

NPortalWorld::NPortalWorld_ScriptInterface::NPortalWorld_ScriptInterface()
    : ClassScriptInterface(Ntransform::Ntransform_ScriptInterface::instance()) {
    addAttribute(new kernel::PersistentAttribAccessor<NPortalWorld, const std::string&>(
        "file", &NPortalWorld::setFile, &NPortalWorld::getFile, kernel::NoDefault{}));
}

NPortalWorld::NPortalWorld_ScriptInterface* NPortalWorld::NPortalWorld_ScriptInterface::instance() {
    static NPortalWorld_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
