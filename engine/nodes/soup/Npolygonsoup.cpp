/*
 * Streams one static model into the scene, draws it and makes its groups solid. load() requests
 * the drawable by path and answers false until it is ready, then initFromCoreDrawable() binds it
 * and wraps the collision meshes. Skin choices are applied later, on the first cullChildren()
 * after they change, because they need a bound drawable. collideGeoms_ and collideProperties_ are
 * parallel lists indexed by group, and every path that releases them drops the geometry before its
 * property.
 */
#include "engine/nodes/soup/Npolygonsoup.h"

#include <cstdio>
#include <cstring>

#include "engine/animation/Nkeyframe.h"
#include "engine/scene/effectbase/AlwaysSavedAttrib.h"
#include "engine/scene/models/CollideGeom.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"
#include "kernel/server/KernelApi.h"
#include "library/luabind/luabind.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

namespace {

// Answers null when no object has that name or when it is not a render device, since the cast
// covers both cases.
glrender::IRenderDevice* renderDevice() {
    return dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
}

}  // namespace

Npolygonsoup::Npolygonsoup() { sortKey_ = kSortKey; }

// Collision goes first because the geometries wrap meshes of the drawable. The members' own
// destruction order would release the drawable's users too late to rely on.
Npolygonsoup::~Npolygonsoup() {
    releaseCollision();
    skin2s_.clear();
    drawable_.bindSkin(nullptr);
    coreDrawable_ = nullptr;
}

CollideGeom* Npolygonsoup::getCollideGeom(size_t group) const {
    return group < collideGeoms_.size() ? collideGeoms_[group].get() : nullptr;
}

CollidePropertyPolygonsoup* Npolygonsoup::getCollideProperty(size_t group) const {
    return group < collideProperties_.size() ? collideProperties_[group].get() : nullptr;
}

// Geometries are cleared before properties because each geometry was built with a raw pointer to
// its property. The lists end up empty, so the per-group getters answer null until the groups are
// made solid again.
void Npolygonsoup::releaseCollision() {
    // The transforms wrap the drawable's meshes but never destroy them.
    collideGeoms_.clear();
    collideProperties_.clear();
    collisionSpace_ = nullptr;
}

// A priority other than 0 wins over render order: RenderOrder 1 with priority 0 sorts at 16384,
// while RenderOrder 1 with priority 5 leaves the key alone.
void Npolygonsoup::updateSortKey() {
    if (renderOrder_ != 0 && priority_ == 0) sortKey_ = kRenderOrderSortKey;
}

// ---------------------------------------------------------------- loading

bool Npolygonsoup::load(kernel::l3Object* view, const char*) {
    // The flag starts true, so the first call always passes through here. With an empty path
    // nothing is requested, initDone_ stays true and the call answers true at once.
    if (fileChanged_) {
        fileChanged_ = false;
        // The old geometries wrap the old drawable's meshes: they go first.
        releaseCollision();
        drawable_.bindSkin(nullptr);
        coreDrawable_ = nullptr;
        initDone_ = true;
        if (!file_.empty()) {
            // The path doubles as the object name, so nodes naming the same file share one
            // drawable and only the first of them starts the read.
            auto* live = dynamic_cast<CoreDrawable*>(kernel::l3Kernel_FindObject(file_.c_str()));
            if (live == nullptr) {
                live = dynamic_cast<CoreDrawable*>(kernel::l3Kernel_CreateObject("CoreDrawable", file_.c_str()));
                if (live != nullptr) {
                    // The collision meshes are made in the finish step.
                    live->buildCollision = collision_ != 0;
                    live->setPath(file_.c_str());
                    // Path, state and priority are all set before reload() is given the drawable.
                    live->setState(kernel::vxRes::kStateOpening);
                    live->setPriority(sortKey_);
                    coreDrawable_ = live;
                    kernel::ResLoader::instance().reload(live);
                }
            } else {
                coreDrawable_ = live;
            }
            // Only a drawable that was found or created leaves work pending. If creation failed,
            // load() answers true with nothing bound.
            if (coreDrawable_) initDone_ = false;
        }
    }
    if (initDone_) return true;
    if (coreDrawable_ && !coreDrawable_->ensureLoaded()) return false;
    // Set before the outcome is looked at, so the finish step runs once per request and a failed
    // file is logged once, not on every call.
    initDone_ = true;
    const uint64_t start = l3Kernel_GetTimeMs();
    initFromCoreDrawable(view);
    const uint64_t spent = l3Kernel_GetTimeMs() - start;
    if (spent > kSlowMilliseconds) kernel::logInfo("%d _CoreDrawable->isLoaded() -> initFromCoreDrawable\r\n", int(spent));
    return true;
}

// Tests squared lengths, which spares the square roots. A uniform scale of 1.04 gives 1.0816 and
// passes; 1.05 gives 1.1025 and fails. The matrix is filled in either case, but callers use it
// only on true.
bool Npolygonsoup::unscaledWorld(mat44& world) {
    getWorldMatrix(world, nullptr);
    for (int axis = 0; axis < 3; ++axis) {
        const float* a = world.m + 4 * axis;
        const float squared = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
        // Written as a negated range so that a NaN length, which fails both comparisons, is
        // refused as well.
        if (!(squared > 0.9f && squared < 1.1f)) return false;
    }
    return true;
}

// Runs once the wait in load() is over. Binding comes before the collision tests, so a soup that
// is scaled or drawn in render order still appears and merely has no geometry.
void Npolygonsoup::initFromCoreDrawable(kernel::l3Object* view) {
    if (!coreDrawable_ || coreDrawable_->isLoadFailed()) {
        kernel::logError("[Npolygonsoup::initFromCoreDrawable] %s did not load.\r\n", file_.c_str());
        return;
    }
    drawable_.bindSkin(coreDrawable_.get(), view);
    invalidateBound(true);
    if (collision_ == 0 || renderOrder_ != 0) return;
    mat44 world;
    if (!unscaledWorld(world)) return;
    const size_t groups = size_t(coreDrawable_->getGroupCount());
    releaseCollision();
    collideGeoms_.resize(groups);
    collideProperties_.resize(groups);
    // Recorded before any group is wrapped: makeGroupSolid() places new geometries in this space,
    // and updateODEGeom() compares against it later.
    collisionSpace_ = getODESpace();
    for (size_t g = 0; g < groups; ++g) {
        if (coreDrawable_->getCollisionMesh(int32_t(g)) == nullptr) continue;
        int32_t code = collision_;
        // A Skin2 built earlier overrides the node's own code. On a first load the list is still
        // empty, so every group starts with collision_ and rebuildSkin2s() adjusts it when the
        // node is first drawn.
        if (g < skin2s_.size() && skin2s_[g]) code = skin2s_[g]->_nCollideMask;
        // Bit 0 decides solidity on its own: code 5 makes the group solid, code 4 does not.
        if (code & 1) makeGroupSolid(g, code, world);
    }
}

// Can be called again for a group that is already solid: the property takes the new code in place
// and the existing geometry is kept, with world unused in that case.
bool Npolygonsoup::makeGroupSolid(size_t group, int32_t code, const mat44& world) {
    CollideTriMesh* mesh = coreDrawable_ ? coreDrawable_->getCollisionMesh(int32_t(group)) : nullptr;
    if (mesh == nullptr) return false;
    if (collideGeoms_.size() <= group) collideGeoms_.resize(group + 1);
    if (collideProperties_.size() <= group) collideProperties_.resize(group + 1);
    auto& property = collideProperties_[group];
    // The property must exist before the geometry, which receives its address. The unique_ptr
    // keeps that address stable when the list is resized.
    if (!property) {
        property = std::make_unique<CollidePropertyPolygonsoup>();
        property->setOwner(this);
    }
    property->setCode(code);
    if (!collideGeoms_[group]) {
        collideGeoms_[group] = wrapCollideMesh(mesh->getGeom(), property.get(), collisionSpace_, world);
        if (!collideGeoms_[group]) {
            // Without a geometry the property is dropped too, so a group has both or neither.
            property.reset();
            return false;
        }
    }
    return true;
}

// Same order as releaseCollision(), for one group. An index past either list is ignored.
void Npolygonsoup::dropGroupGeometry(size_t group) {
    if (group < collideGeoms_.size()) collideGeoms_[group].reset();
    if (group < collideProperties_.size()) collideProperties_[group].reset();
}

void Npolygonsoup::computeBound() {
    if (!loaded_) {
        // A reference bound with a real x extent stands in for the model, so asking for the bound
        // does not start a load.
        if (refBound_.halfExtent.m[0] > 0.001f) {
            bound_ = refBound_;
            invalidateBound(false);
            return;
        }
        // With no reference bound the model is needed to know its size. While it is still loading,
        // bound_ keeps its former value.
        loaded_ = load(renderDevice(), getLoadPath());
    }
    if (isDrawableBound()) {
        CoreDrawable* core = drawable_.getCore();
        // The core stores full sizes and Box wants half extents: a size of (4, 2, 6) becomes (2,
        // 1, 3).
        bound_ = Box{core->centre, core->size.scaled3(0.5f)};
    }
    invalidateBound(false);
}

void Npolygonsoup::updateODEGeom() {
    if (collision_ == 0 || collideGeoms_.empty()) return;
    dxSpace* space = getODESpace();
    mat44 world;
    if (!unscaledWorld(world)) return;
    for (auto& geom : collideGeoms_) {
        if (!geom) continue;
        geom->setTransform(world);
        if (space != collisionSpace_) geom->moveToSpace(space);
    }
    // Updated after the loop, since each geometry has to be compared with the space it was in
    // before. An early return above leaves the old value, so a later call still notices the move.
    collisionSpace_ = space;
}

// ---------------------------------------------------------------- drawing

void Npolygonsoup::applySkinPairs(kernel::l3Object* view) {
    if (!skinsChanged_) return;
    skinsChanged_ = false;
    CoreDrawable* core = drawable_.getCore();
    if (core == nullptr) return;
    const int32_t groups = core->getGroupCount();
    // Each search restarts one character past the last bracket, so a malformed pair is skipped
    // without losing those after it. "(0,2)(x)(1,0)" sets groups 0 and 1.
    for (const char* at = std::strchr(skins_.c_str(), '('); at != nullptr; at = std::strchr(at + 1, '(')) {
        int group = 0, index = 0;
        if (std::sscanf(at, "(%d,%d)", &group, &index) != 2) continue;
        if (group < 0 || group >= groups) continue;
        if (Skin* skin = core->getSkin(view, group, index)) drawable_.setPart(group, skin);
    }
}

// Replaces the whole list, one slot per group, so indexes match the drawable's groups. Surplus
// names are ignored, and a group with an empty or absent name keeps a null slot and is drawn with
// its ordinary skin.
void Npolygonsoup::rebuildSkin2s() {
    if (!skin2Changed_) return;
    skin2Changed_ = false;
    CoreDrawable* core = drawable_.getCore();
    const size_t groups = core ? size_t(core->getGroupCount()) : 0;
    skin2s_.clear();
    skin2s_.resize(groups);
    const bool solidity = collision_ != 0 && renderOrder_ == 0;
    mat44 world;
    // Short-circuits when the node cannot be solid, leaving world unset; the loop reads it only
    // when unscaled is true.
    const bool unscaled = solidity && unscaledWorld(world);
    for (size_t g = 0; g < groups && g < skin2Names_.size(); ++g) {
        if (skin2Names_[g].empty()) continue;
        skin2s_[g] = utils::AutoRef<Skin2>(dynamic_cast<Skin2*>(kernel::l3Kernel_CreateObject("Skin2")));
        if (!skin2s_[g]) continue;
        skin2s_[g]->load(skin2Names_[g].c_str());
        if (!unscaled || core->getCollisionMesh(int32_t(g)) == nullptr) continue;
        const int32_t value = skin2s_[g]->_nCollideMask;
        if (value != 0) {
            // The space is still null if initFromCoreDrawable() stopped before its collision part,
            // for instance because the node was scaled then.
            if (collisionSpace_ == nullptr) collisionSpace_ = getODESpace();
            makeGroupSolid(g, value, world);
        } else {
            dropGroupGeometry(g);
        }
    }
    // Runs after the texts are loaded, because _nType is only meaningful once the Skin2 has read
    // its text.
    for (size_t g = 0; g < groups; ++g)
        if (skin2s_[g] && skin2s_[g]->_nType == kTangentSpaceSkinType) core->prepareTangentSpace(int32_t(g));
}

// Both skin steps must precede the loop: applySkinPairs() changes the parts read below, and
// rebuildSkin2s() replaces the list that decides which path each group takes.
void Npolygonsoup::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (!isDrawableBound() || (collision_ & 4) != 0 || queue == nullptr) return;
    applySkinPairs(view);
    rebuildSkin2s();
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    const int32_t layer = renderOrder_ == 0 ? 1 : 0;
    CoreDrawable* core = drawable_.getCore();
    const auto& parts = drawable_.getParts();
    const mat44& projection = queue->getProjection();
    const int32_t groups = core->getGroupCount();
    for (int32_t g = 0; g < groups; ++g) {
        RenderDatas* data = core->getGroupRenderDatas(g);
        Skin2* skin2 = size_t(g) < skin2s_.size() ? skin2s_[size_t(g)].get() : nullptr;
        if (skin2 != nullptr) {
            const uint64_t start = l3Kernel_GetTimeMs();
            queue->push(device, layer, data, worldMatrix_, projection, this, skin2, 1);
            const uint64_t spent = l3Kernel_GetTimeMs() - start;
            if (spent > kSlowMilliseconds) kernel::logInfo("%d add2 \r\n", int(spent));
            continue;
        }
        Skin* skin = size_t(g) < parts.size() ? parts[size_t(g)].get() : nullptr;
        // On layer 1 a group is submitted even with a null skin. On layer 0, used for render
        // order, a group without a skin is left out.
        if (layer == 1 || skin != nullptr) queue->submit(device, layer, data, worldMatrix_, projection, this, skin, 1);
    }
}

// ---------------------------------------------------------------- export

void Npolygonsoup::writeToPGSFile() {
    CoreDrawable* core = drawable_.getCore();
    if (file_.empty() && core != nullptr) {
        // "Npolygonsoup输出出错，文件名为空" in the log's code page (CP936).
        kernel::logInfo(
            "[Npolygonsoup::writeToPGSFile] Npolygonsoup\xCA\xE4\xB3\xF6\xB3\xF6\xB4\xED\xA3\xAC\xCE\xC4\xBC\xFE\xC3\xFB"
            "\xCE\xAA\xBF\xD5 \n");
        return;
    }
    if (core == nullptr || core->isOptimised()) return;
    // Built as a whole string: a fixed buffer would cut a long path and
    // write somewhere else.
    const std::string target = Nkeyframe::pgsExportPath(file_);
    if (target.empty()) return;
    // Cuts at the last slash of either kind, so "a/newfile/b" creates "a/newfile" before the file
    // is opened in it.
    kernel::l3Kernel_CreateDirectory(target.substr(0, target.find_last_of("/\\")).c_str());
    kernel::l3File* out = kernel::l3Kernel_OpenFile(target.c_str(), 2);
    if (out == nullptr) {
        // "出错" in CP936.
        kernel::logInfo("[Npolygonsoup::writeToPGSFile] Write %s \xB3\xF6\xB4\xED \n", target.c_str());
        return;
    }
    core->writeOptimised(out);
    kernel::l3Kernel_CloseFile(out);
}

// Setting the path marks it changed even when it is the same, so the request is always made anew.
// 0 means still loading; 1 does not prove that a model is bound, as an empty path also gives 1.
int32_t Npolygonsoup::cmdLoad(const std::string& path) {
    setFile(path);
    return load(renderDevice(), getLoadPath()) ? 1 : 0;
}

// ---------------------------------------------------------------- script

void Npolygonsoup::registerLua(lua_State* L) {
    static lua_State* registeredInto = nullptr;
    // A repeated call with the state registered last does nothing, which avoids declaring the
    // class twice in it.
    if (L == nullptr || L == registeredInto) return;
    registeredInto = L;
    luabind::module(L)[luabind::class_<Npolygonsoup, Node>("VXNpolygonsoup")];
}

// Chained to the Node table, so a soup also offers the attributes and commands of Node.
Npolygonsoup::Npolygonsoup_ScriptInterface::Npolygonsoup_ScriptInterface()
    : ClassScriptInterface(Node::Node_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    using T = Npolygonsoup;
    // "file" declares no default: it is written whatever its value.
    addAttribute(new PersistentAttribAccessor<T, const std::string&>("file", &T::setFile, &T::getFile,
                                                                     kernel::NoDefault{},
                                                                     "filter=polygonsoup file|*.polygonsoup||filename"));
    addAttribute(new PersistentAttribAccessor<T, const std::vector<std::string>&>(
        "Skin2", &T::setSkin2Names, &T::getSkin2Names, std::vector<std::string>(), "multiline"));
    addAttribute(new PersistentAttribAccessor<T, const std::string&>("lmori", &T::setLmori, &T::getLmori, std::string()));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("RenderOrder", &T::setRenderOrder, &T::getRenderOrder, 0));
    addAttribute(new PersistentAttribAccessor<T, const std::string&>("Skins", &T::setSkins, &T::getSkins, std::string()));
    // Billboard grass starts without collision while the declared default
    // is 1: the switch is written whatever it is, so a reload keeps it.
    addAttribute(new AlwaysSavedAttribAccessor<T, int32_t>("collision", &T::setCollision, &T::getCollision, 1));
    addCommand(kernel::makeCommandCaller<T>("load", &T::cmdLoad));
}

Npolygonsoup::Npolygonsoup_ScriptInterface* Npolygonsoup::Npolygonsoup_ScriptInterface::instance() {
    static Npolygonsoup_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
