/*
 * Pages a grid of landscape patches around an eye position, then culls, updates, collides and
 * saves those in memory. loadTerrain gets the description resource by file name, and its slot
 * table starts out as places for patches. A paging step runs in a fixed order: release far
 * patches, request near ones, link what has loaded. A patch's key thereby moves from the
 * resource's loading set to its linked set, which the walks for culling, updating and saving
 * follow. Those sets and the table belong to the resource, so terrains using the same file share
 * them. Once source_ is set, requesting and linking are left to the sibling.
 */
#include "engine/landscape/TerrainLg.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/landscape/Nlandscape.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/runtime/CoreConfig.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "vfs/ResLoader.h"

namespace vexel::engine::landscape {

namespace {

// Extra paging distance when everything near the eye loads at once.
constexpr float kLoadAtOnceDistance = 300.0f;

// Widened before multiplying: a radius at the paging limit, 1 << 20, squares to 1 << 40, which a
// 32-bit int cannot hold.
int64_t squared(int64_t v) { return v * v; }

// Patch coordinates and radii paging works with. Keys hold 16-bit
// coordinates, so nothing lies farther out; held within this, a position or
// distance from anywhere converts without leaving an int, and coordinate
// differences square within 64 bits.
constexpr float kPagingLimit = float(1 << 20);
// Converts with truncation towards zero, so 3.7 gives 3 and -3.7 gives -3. The negated comparison
// is what catches NaN, which fails every ordering test and comes out as 0; infinities end at the
// limit of their sign.
int32_t pagingCoordinate(float v) {
    if (!(v > -kPagingLimit)) return std::isnan(v) ? 0 : -(1 << 20);
    return v < kPagingLimit ? static_cast<int32_t>(v) : (1 << 20);
}

}  // namespace

TerrainLg::TerrainLg() = default;

TerrainLg::~TerrainLg() {
    // Must come first: the tables to be cleaned are reached through the two references released
    // below.
    dropOwnSlots();
    source_.reset();
    resource_.reset();
}

void TerrainLg::dropOwnSlots() {
    // Patches keep a plain pointer to the terrain that placed them: a table
    // that outlives this terrain (shared by file or by a sibling) must not
    // keep such patches.
    auto drop = [this](TerrainLgRes* resource, bool erase) {
        if (!resource) return;
        auto& table = resource->table();
        for (auto it = table.begin(); it != table.end();) {
            // A slot placed by another terrain stays, together with its patch and its place in the
            // sets.
            if (it->second.terrain != this) {
                ++it;
                continue;
            }
            // The key leaves both sets before its slot can go, so no walk finds it listed without
            // a slot. Each of these calls reads it->first, which is gone after table.erase.
            resource->loadingSet().erase(it->first);
            resource->linkedSet().erase(it->first);
            resource->linkedChanged();
            it->second.patch.reset();
            it->second.terrain = nullptr;
            resource->bumpGeneration();
            // Slots in the sibling's table are copies put there by shareWithSibling and are
            // removed. Those in the terrain's own table came from the description and stay,
            // emptied, so that a later loadTerrain on the same resource can claim them again.
            it = erase ? table.erase(it) : std::next(it);
        }
    };
    if (source_) drop(source_->getResource(), true);
    drop(resource_.get(), false);
}

Node* TerrainLg::getOwnerNode() const { return owner_; }

void TerrainLg::setOwner(Nlandscape* owner) {
    owner_ = owner;
    updateODEGeom();
}

void TerrainLg::setFile(const std::string& file) {
    file_ = file;
    // The last separator stays in the folder: "land/a/a.landscapelg" gives "land/a/", and a bare
    // file name gives an empty folder.
    const size_t slash = file_.find_last_of("/\\");
    folder_ = slash == std::string::npos ? std::string() : file_.substr(0, slash + 1);
}

bool TerrainLg::loadAttribute(TiXmlElement* element) {
    if (!element) {
        kernel::logInfo("l3Error[TerrainLg::loadAttribute]: Invalid params.\r\n");
        return false;
    }
    const char* file = element->Attribute("file");
    if (!file) {
        kernel::logInfo("l3Error[TerrainLg::loadAttribute]: file attribute can't be NULL.\r\n");
        return false;
    }
    setFile(file);
    // The qualified call runs the transform's own version. The owner forwards its node operations
    // to this terrain, so a virtual call could come straight back here.
    if (owner_) owner_->Ntransform::loadAttribute(element);
    return true;
}

bool TerrainLg::writeAttribute(TiXmlElement* element, const char* className, const char* objectName) {
    (void)objectName;
    if (!element) {
        kernel::logInfo("l3Error[TerrainLg::writeAttribute]: Invalid params.\r\n");
        return false;
    }
    savePatches();
    // An explicit class name wins, then the owner's; with neither, the element gets no "class"
    // attribute.
    const char* name = className ? className : owner_ ? owner_->getClassName() : nullptr;
    if (name) element->SetAttribute("class", name);
    element->SetAttribute("file", file_.c_str());
    if (owner_) owner_->Ntransform::writeAttribute(element);
    return true;
}

float TerrainLg::preloadDistance() {
    float distance = 40.0f;
    kernel::l3Kernel_GetCoreConfig().queryFloatVar("PreloadDistance", distance);
    return distance;
}

// Without an owner, or when its matrix cannot be inverted (a zero scale, for instance), the world
// position is used unchanged.
vec3 TerrainLg::localEye(const vec3& worldEye) const {
    if (!owner_) return worldEye;
    mat44 inverse;
    if (!mat44::invert44(inverse, owner_->getCachedWorldMatrix())) return worldEye;
    return inverse.transformPoint44(worldEye);
}

bool TerrainLg::load(kernel::l3Object*, const char*) { return loadTerrain(); }

// Safe to repeat: it returns at once after success, and a failed attempt keeps whatever resource
// it got, so the next call goes on from there.
bool TerrainLg::loadTerrain() {
    if (terrainLoaded_) return true;
    if (!resource_) {
        if (file_.empty()) return false;
        kernel::l3Object* found = kernel::l3Kernel_FindObject(file_.c_str());
        // The file name doubles as the object name, which is how two terrains come to share one
        // resource. If the name is taken by an object of another type, nothing is created and the
        // load fails.
        if (auto* existing = dynamic_cast<TerrainLgRes*>(found)) {
            resource_.reset(existing);
            existing->bindTerrain(this);
        } else if (!found) {
            auto* made = dynamic_cast<TerrainLgRes*>(
                kernel::l3Kernel_CreateObject("landscape::TerrainLgRes", file_.c_str()));
            if (made) {
                resource_.reset(made);
                made->setPath(file_.c_str());
                made->bindTerrain(this);
                kernel::ResLoader::instance().reload(made);
            }
        }
    }
    if (!resource_ || !resource_->ensureLoaded()) return false;

    settings_.size = resource_->getSize();
    // The size counts patches of a square grid: 1024 gives 32 per side, and the fraction is
    // dropped when the size is no perfect square.
    settings_.patchesPerSide = settings_.size > 0 ? static_cast<int32_t>(std::sqrt(double(settings_.size))) : 0;
    terrainLoaded_ = true;
    // Claims the slots before any request, since a patch is initialised with its slot's terrain
    // and the cull picks the frame to draw in from it.
    for (auto& [key, slot] : resource_->table()) slot.terrain = this;
    // The packed cull records hold a copy of the slot's terrain, so they have to be rebuilt after
    // the claim.
    resource_->linkedChanged();
    terrainBound_ = resource_->getBound();
    invalidateBound(true);
    if (owner_) owner_->invalidateBound(true);

    // No paging is needed here in two cases: a sibling that took the slots has done its own step,
    // and with background loading the culls page bit by bit.
    if (shareWithSibling() || kernel::l3Kernel_IsAsyncLoading()) return true;
    updatePaging(localEye(sceneSettings().eye), kLoadAtOnceDistance);
    return true;
}

// Takes this terrain's own coordinates in both cases. With offsets (2, 0), asking for (1, 5) reads
// (3, 5) in the sibling's table.
PatchSlot* TerrainLg::findSlot(int32_t x, int32_t z) {
    if (source_) return source_->findSlot(x + offsetX_, z + offsetZ_);
    if (!resource_) return nullptr;
    auto& table = resource_->table();
    auto it = table.find(patchKey(x, z));
    return it == table.end() ? nullptr : &it->second;
}

PatchLg* TerrainLg::findPatch(int32_t x, int32_t z) {
    PatchSlot* slot = findSlot(x, z);
    return slot ? slot->patch.get() : nullptr;
}

// Works in patch units from here on. With patches 32 wide, an eye at x = 100 is in column 3, and
// 40 preload plus 300 extra give a radius of 340 / 32, cut to 10.
void TerrainLg::updatePaging(const vec3& position, float extraDistance) {
    if (!resource_) return;
    const float inverseWidth = resource_->getInversePatchWidth();
    const int32_t cx = pagingCoordinate(inverseWidth * position.m[0]);
    const int32_t cz = pagingCoordinate(inverseWidth * position.m[2]);
    const int32_t r = pagingCoordinate((preloadDistance() + extraDistance) * inverseWidth);
    const bool background = kernel::l3Kernel_IsAsyncLoading();
    // The two patches of slack keep an eye moving back and forth over a patch edge from releasing
    // and reloading the same patches: at radius 10, requests reach distance 10 and release starts
    // at 12.
    unloadFar(cx, cz, r + 2, background);
    if (source_) return;
    requestNear(cx, cz, r, background);
    linkLoaded(background);
}

void TerrainLg::unloadFar(int32_t cx, int32_t cz, int32_t radius, bool background) {
    // Loaded at once, patches are kept for good; a key whose slot vanished
    // is dropped by the cull's walk over the same set.
    if (!background) return;
    auto& table = resource_->table();
    auto& linked = resource_->linkedSet();
    // Walks a copy, because the loop erases from the linked set. A patch still loading is not in
    // it and can be released only after it has been linked.
    keys_.assign(linked.begin(), linked.end());
    for (uint32_t key : keys_) {
        auto it = table.find(key);
        if (it == table.end()) {
            linked.erase(key);
            resource_->linkedChanged();
            continue;
        }
        const int32_t x = patchKeyX(key), z = patchKeyZ(key);
        if (squared(x - cx) + squared(z - cz) < squared(radius)) continue;
        auto unlinkFrom = [&](int32_t nx, int32_t nz, int32_t index) {
            auto n = table.find(patchKey(nx, nz));
            if (n != table.end() && n->second.patch) n->second.patch->setNeighbour(index, nullptr);
        };
        // Side indices are 0 for z - 1, 1 for z + 1, 2 for x + 1 and 3 for x - 1. The neighbour at
        // x + 1 sees this patch on its x - 1 side, hence 3. This has to precede the reset below,
        // or neighbours would go on naming a released patch.
        unlinkFrom(x + 1, z, 3);
        unlinkFrom(x - 1, z, 2);
        unlinkFrom(x, z - 1, 1);
        unlinkFrom(x, z + 1, 0);
        linked.erase(key);
        resource_->linkedChanged();
        it->second.patch.reset();
        // A slot has become empty, so the new generation invalidates the remembered full scan and
        // lets the next step request it again.
        resource_->bumpGeneration();
    }
}

void TerrainLg::requestNear(int32_t cx, int32_t cz, int32_t radius, bool background) {
    // In the background, requests are tried on one frame in four and stop after the first, so at
    // most one patch starts loading per four frames from a single step each frame.
    if (background && kernel::l3Kernel_GetFrameCount() % 4 != 0) return;
    const Scan scan{cx, cz, radius, resource_->getGeneration(), resource_.get()};
    // The scan can be skipped while centre, radius, table and generation are unchanged, because
    // emptying a slot or adding slots raises the generation.
    if (scan.cx == fullScan_.cx && scan.cz == fullScan_.cz && scan.r == fullScan_.r &&
        scan.generation == fullScan_.generation && scan.resource == fullScan_.resource)
        return;  // every slot in range still has its patch
    auto& table = resource_->table();
    auto within = [&](int32_t x, int32_t z) {
        return squared(int64_t(x) - cx) + squared(int64_t(z) - cz) <= squared(radius);
    };
    bool requested = false;
    // False when paging must stop for this step.
    auto request = [&](uint32_t key, PatchSlot& slot) {
        utils::AutoRef<PatchLg> patch(kernel::l3Kernel_CreateObject("landscape::PatchLg"));
        // Stopping here also leaves fullScan_ unset, so the next step tries this slot again.
        if (!patch) return false;
        // Filling the slot before the load starts marks it as requested; later scans pass over it.
        slot.patch = patch;
        // Uses the slot's coordinates and not the key's: for a slot shared by a sibling the key is
        // shifted, while x and z still name the patch in that sibling's own grid.
        patch->init(slot.x, slot.z, slot.terrain ? slot.terrain : this);
        resource_->loadingSet().insert(key);
        kernel::ResLoader::instance().reload(patch.get());
        requested = true;
        return !background;
    };
    // Rows of z, each by x. A circle of more cells than the table has slots
    // (a large radius from a small patch width) walks the slots instead: the
    // same requests in the same order, at the table's cost.
    const int64_t side = 2 * int64_t(radius) + 1;
    // Radius 10 spans 21 x 21 = 441 cells, so a table of 256 slots is walked directly and one of
    // 1024 is probed cell by cell.
    if (side * side > int64_t(table.size())) {
        waiting_.clear();
        for (const auto& [key, slot] : table)
            if (!slot.patch && within(patchKeyX(key), patchKeyZ(key))) waiting_.push_back(key);
        std::sort(waiting_.begin(), waiting_.end(), [](uint32_t a, uint32_t b) {
            return std::pair(patchKeyZ(a), patchKeyX(a)) < std::pair(patchKeyZ(b), patchKeyX(b));
        });
        for (uint32_t key : waiting_) {
            // The keys were gathered before the first request, so each is looked up afresh and
            // passed over if its slot has gone or been filled meanwhile.
            auto it = table.find(key);
            if (it == table.end() || it->second.patch) continue;
            if (!request(key, it->second)) return;
        }
    } else {
        for (int32_t z = cz - radius; z <= cz + radius; ++z) {
            for (int32_t x = cx - radius; x <= cx + radius; ++x) {
                if (!within(x, z)) continue;
                auto it = table.find(patchKey(x, z));
                if (it == table.end() || it->second.patch) continue;
                if (!request(it->first, it->second)) return;
            }
        }
    }
    // Reached only when no request stopped the scan, and recorded only when none was made: each
    // slot within the radius then holds a patch, loaded or not.
    if (!requested) fullScan_ = scan;
}

void TerrainLg::linkLoaded(bool background) {
    auto& table = resource_->table();
    auto& loading = resource_->loadingSet();
    // A copy again, since linking a patch takes its key out of the loading set.
    keys_.assign(loading.begin(), loading.end());
    for (uint32_t key : keys_) {
        auto it = table.find(key);
        // A patch that is not ready keeps its place in the loading set and is asked again on the
        // next step.
        if (it == table.end() || !it->second.patch || !it->second.patch->ensureLoaded()) continue;
        PatchLg* patch = it->second.patch.get();
        const int32_t x = patchKeyX(key), z = patchKeyZ(key);
        // A neighbour counts while it is still loading.
        auto link = [&](int32_t nx, int32_t nz, int32_t mine, int32_t theirs) {
            // Sets both ends in one go. Patch (4, 7) gets (5, 7) as side 2, and (5, 7) gets (4, 7)
            // as side 3. When the second patch is linked later, the same pair is simply set again.
            auto n = table.find(patchKey(nx, nz));
            if (n == table.end() || !n->second.patch) return;
            patch->setNeighbour(mine, n->second.patch.get());
            n->second.patch->setNeighbour(theirs, patch);
        };
        link(x + 1, z, 2, 3);
        link(x - 1, z, 3, 2);
        link(x, z - 1, 0, 1);
        link(x, z + 1, 1, 0);
        // The key changes sets here, which is what makes the patch visible to the cull, update and
        // save walks.
        loading.erase(key);
        resource_->linkedSet().insert(key);
        resource_->linkedChanged();
        patch->updateODEGeom();
        // One patch is linked per background step, which spreads the collision work over frames.
        if (background) return;
    }
}

void TerrainLg::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (!queue) return;
    if (!terrainLoaded_ && !loadTerrain()) return;
    // Other passes draw what is linked without paging, so their cameras cannot pull patches in or
    // push them out.
    if (queue->cullMask == 0) {
        Camera* camera = queue->alternateCamera ? queue->alternateCamera : queue->camera;
        if (camera) {
            const float* m = camera->getMatrix().m;
            // The position may come from the alternate camera, but the paging distance is still
            // the far plane of the queue's own camera.
            const float far = queue->camera ? queue->camera->getFar() : 0.0f;
            updatePaging(localEye(vec3(m[12], m[13], m[14])), far);
        }
    }
    if (resource_->walkingLinked > 0) {
        // A cull of this table from inside its own walk (through a patch's
        // objects) leaves the walk's records alone.
        cullSnapshot(view, queue);
    } else {
        // The count tells a nested cull that the packed records are in use. It has to bracket the
        // whole walk, since linkedPatches() clears and refills the list in place.
        ++resource_->walkingLinked;
        cullLinked(view, *queue);
        --resource_->walkingLinked;
    }
    if (owner_) owner_->Group::cullChildren(view, queue);
}

void TerrainLg::cullLinked(kernel::l3Object* view, RenderQueue& queue) {
    auto& linked = resource_->linkedPatches();
    const uint64_t mark = resource_->linkedMark();
    PatchCullFrame frame(view, queue);
    for (size_t i = 0; i < linked.size(); ++i) {
        TerrainLgRes::LinkedPatch& entry = linked[i];
        // Tested before each record is used, because culling the previous patch may have run code
        // that unloads or links patches.
        if (resource_->linkedMark() != mark) {
            // The table or the linked set changed under the walk: the
            // records may name patches that went; the rest of the walk reads
            // each slot as it is now.
            for (; i < linked.size(); ++i) cullSlot(*linked[i].slot, view, &queue);
            return;
        }
        if (!entry.cull.patch) continue;
        // A slot with no terrain, or whose terrain has no owner, is culled in this terrain's frame
        // like its own.
        if (entry.slotTerrain && entry.slotTerrain != this && entry.slotTerrain->owner_) {
            cullInFrameOf(*entry.slotTerrain->owner_, *entry.cull.patch, view, &queue);
            // The call above switched the queue's matrix, cameras and flags and put them back, so
            // the frame is refreshed before the next patch relies on it.
            frame.refresh();
            continue;
        }
        PatchLg::cull(entry.cull, frame);
    }
}

void TerrainLg::cullSnapshot(kernel::l3Object* view, RenderQueue* queue) {
    // A copy: what a patch's objects do while culled cannot pull the list
    // away under the walk.
    std::vector<PatchSlot*> slots;
    // Collects slots and not patches, so a patch released during the walk shows up as an empty
    // slot and is skipped by cullSlot.
    resource_->forEachLinkedSlot([&slots](uint32_t, PatchSlot& slot) { slots.push_back(&slot); });
    for (PatchSlot* slot : slots) cullSlot(*slot, view, queue);
}

void TerrainLg::cullSlot(PatchSlot& slot, kernel::l3Object* view, RenderQueue* queue) {
    if (!slot.patch) return;
    if (slot.terrain && slot.terrain != this && slot.terrain->owner_)
        cullInFrameOf(*slot.terrain->owner_, *slot.patch, view, queue);
    else
        slot.patch->cull(view, queue);
}

namespace {

// The world camera expressed in the space of a node with that world matrix.
void carryInto(Camera& local, Camera& world, const mat44& worldMatrix, const mat44& inverseWorld) {
    local.copyView(world);
    mat44 matrix, view;
    mat44::multiply44(matrix, inverseWorld, world.getMatrix());
    mat44::multiply44(view, world.getViewMatrix(), worldMatrix);
    local.setMatrix(matrix, view);
}

}  // namespace

void TerrainLg::cullInFrameOf(Nlandscape& owner, PatchLg& patch, kernel::l3Object* view, RenderQueue* queue) {
    // A patch shared by a sibling holds that sibling's local coordinates:
    // it is tested, given its level and queued in the sibling's frame.
    const mat44 world = owner.getCachedWorldMatrix();
    mat44 inverse;
    // With no usable inverse, the carried cameras keep their world position.
    if (!mat44::invert44(inverse, world)) inverse.setIdentity();
    // Everything changed on the queue is saved here and restored after the cull, as the following
    // patches and the owner's children use the same queue.
    const mat44 savedMatrix = queue->cullMatrix;
    Camera* savedLocal = queue->localCamera;
    Camera* savedAlternate = queue->localAlternateCamera;
    const int32_t savedFlags = queue->cullFlags;
    queue->cullMatrix = world;
    queue->cullFlags &= ~8;  // the queue's own planes are in the source's frame
    if (queue->camera) {
        carryInto(foreignCamera_, *queue->camera, world, inverse);
        queue->localCamera = &foreignCamera_;
    }
    if (queue->alternateCamera) {
        carryInto(foreignAlternate_, *queue->alternateCamera, world, inverse);
        queue->localAlternateCamera = &foreignAlternate_;
    }
    patch.cull(view, queue);
    queue->cullMatrix = savedMatrix;
    queue->localCamera = savedLocal;
    queue->localAlternateCamera = savedAlternate;
    queue->cullFlags = savedFlags;
}

void TerrainLg::updateChildren(uint32_t milliseconds, float seconds) {
    // The owner's children are updated even while the terrain has not loaded.
    if (owner_) owner_->Group::updateChildren(milliseconds, seconds);
    if (!terrainLoaded_ || !resource_) return;
    auto& table = resource_->table();
    // Walks the set itself and not a copy, so an update must not take the key being visited out of
    // it.
    for (uint32_t key : resource_->linkedSet()) {
        auto it = table.find(key);
        if (it == table.end()) continue;
        if (it->second.patch)
            it->second.patch->updateChildren(milliseconds, seconds);
        else
            kernel::logError("Loading patch[%d,%d] _pPatch = NULL..\r\n", patchKeyX(key), patchKeyZ(key));
    }
}

void TerrainLg::treeHookA() {
    if (!terrainLoaded_ || !resource_) return;
    auto& table = resource_->table();
    for (uint32_t key : resource_->linkedSet()) {
        auto it = table.find(key);
        if (it != table.end() && it->second.patch && it->second.patch->getChildren())
            it->second.patch->getChildren()->treeHookA();
    }
}

void TerrainLg::pick(PickQuery& query) {
    if (owner_) owner_->Ntransform::pick(query);
}

void TerrainLg::computeBound() {
    // terrainBound_ is kept apart because a sibling that shares its patches enlarges it;
    // recomputing from the resource would lose that part. Without a resource the bound stays as it
    // was.
    if (resource_) bound_ = terrainBound_;
}

void TerrainLg::updateODEGeom() {
    // setOwner may call this before anything has loaded; linkLoaded then places each patch's
    // collision as it is linked.
    if (!terrainLoaded_ || !resource_) return;
    auto& table = resource_->table();
    for (uint32_t key : resource_->linkedSet()) {
        auto it = table.find(key);
        if (it != table.end() && it->second.patch) it->second.patch->updateODEGeom();
    }
}

void TerrainLg::addChild(Node* node) {
    if (owner_) owner_->Group::addChild(node);
}

bool TerrainLg::removeChild(Node* node) { return owner_ ? owner_->Group::removeChild(node) : false; }

void TerrainLg::savePatches() {
    if (!terrainLoaded_ || !resource_) return;
    auto& table = resource_->table();
    // Covers linked patches alone: one that is still loading is not written.
    for (uint32_t key : resource_->linkedSet()) {
        auto it = table.find(key);
        if (it != table.end() && it->second.patch) it->second.patch->savePatchXml();
    }
}

// Tries the siblings in order and joins the first that fits. One that has itself joined another is
// passed over, so a source is not chained through a second one.
bool TerrainLg::shareWithSibling() {
    auto* parent = owner_ ? dynamic_cast<Group*>(owner_->getParent()) : nullptr;
    if (!parent || !resource_) return false;
    for (size_t i = 0; i < parent->getChildCount(); ++i) {
        auto* other = dynamic_cast<Nlandscape*>(parent->getChild(i));
        TerrainLg* terrain = other && other != owner_ ? other->getPagedTerrain() : nullptr;
        if (!terrain || terrain == this || terrain->source_ || !terrain->resource_ ||
            !terrain->resource_->isDescriptionLoaded())
            continue;
        TerrainLgRes& theirs = *terrain->resource_;
        if (theirs.getScaleX() != resource_->getScaleX() || theirs.getScaleY() != resource_->getScaleY() ||
            theirs.getScaleZ() != resource_->getScaleZ())
            continue;
        const float* mine = owner_->getLocalMatrix().m;
        const float* their = other->getLocalMatrix().m;
        const vec3 d(mine[12] - their[12], mine[13] - their[13], mine[14] - their[14]);
        const float w = 32.0f * resource_->getScaleX(), h = 32.0f * resource_->getScaleZ();
        if (w == 0.0f || h == 0.0f) continue;
        // The offset must be a whole number of patches on both axes. With a scale of 2 a patch is
        // 64 wide: a shift of 128 gives 2 with nothing left over, while 130 leaves 2 and is
        // refused.
        const auto a = static_cast<int32_t>(d.m[0] / w);
        const auto b = static_cast<int32_t>(d.m[2] / h);
        if (std::fabs(d.m[0] - float(a) * w) > 0.001f || std::fabs(d.m[2] - float(b) * h) > 0.001f) continue;

        offsetX_ = a;
        offsetZ_ = b;
        auto& target = theirs.table();
        // The copied slot keeps its own x, z and terrain. With offsets (2, 0), slot (1, 5) is
        // filed under (3, 5) but still loads patch (1, 5) of this terrain; the terrain pointer
        // lets the sibling's cull choose the right frame and dropOwnSlots find the slot again.
        for (const auto& [key, slot] : resource_->table()) target[patchKey(slot.x + a, slot.z + b)] = slot;
        // Makes the sibling's remembered scan and packed records stale, so that it notices the
        // added slots.
        theirs.bumpGeneration();
        Box moved = resource_->getBound();
        // Moved by the difference in position to bring the box into the sibling's space before the
        // two are joined.
        moved.centre = moved.centre.add3(d);
        terrain->terrainBound_ = unionOfBoxes(terrain->terrainBound_, moved);
        terrain->invalidateBound(true);
        other->invalidateBound(true);
        // Holds a reference to the sibling, whose table dropOwnSlots has to reach when this
        // terrain goes.
        source_.reset(terrain);
        if (!kernel::l3Kernel_IsAsyncLoading())
            terrain->updatePaging(terrain->localEye(sceneSettings().eye), kLoadAtOnceDistance);
        return true;
    }
    return false;
}

}  // namespace vexel::engine::landscape
