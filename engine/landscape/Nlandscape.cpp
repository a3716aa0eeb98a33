/*
 * Keeps one terrain node working over interchangeable back ends: operations test for the paged
 * terrain first, then the loader, then fall back to the node's own fields and small terrain. The
 * loader is chosen in the constructor and the paged terrain in loadAttribute, once the path is
 * known, so attributes have to be read before the first load. Loading is lazy: the first cull
 * starts it, and computeBound reports a huge box until then so that this cull can reach the node.
 * The numeric attributes share largeSettings, which tells a small terrain from a large one that
 * has no settings yet. The script table and class registration at the end expose all this by name.
 */
#include "engine/landscape/Nlandscape.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/landscape/SmallTerrainBackEnd.h"
#include "engine/landscape/TerrainLg.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/runtime/CoreConfig.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

namespace {

// Constant-initialised, so a library that installs its maker during its own static initialisation
// cannot have the value overwritten afterwards.
LandscapeLoaderMaker g_loaderMaker = nullptr;

// Values a large-terrain back end answers while its terrain is missing.
constexpr int32_t kNoTerrainUseBasemap = 1;
constexpr float kNoTerrainBasemapDistance = 100.0f;
// Differs from the small terrain's starting value of 5, so a node with a loader reads 10 until its
// terrain exists.
constexpr float kNoTerrainPixelError = 10.0f;
// Half-extent of the bound of a paged terrain still loading: large, yet
// finite so that transforming and merging it stays exact.
constexpr float kUnknownExtent = 1.0e15f;
// The small terrain's finest selectable level.
constexpr int32_t kSmallTerrainMaxLevel = 4;

// Only the text after the last dot counts: "a.b.LandscapeLG" matches, while a name without a dot
// does not.
bool hasPagedExtension(const std::string& file) {
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = file.substr(dot + 1);
    // The lambda takes unsigned char because tolower is undefined for negative char values, which
    // bytes above 127 can be.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "landscapelg";
}

// Levels above the count fall back to the last one.
int32_t clampLevel(int32_t level, int32_t count) { return level <= count ? level : count - 1; }

// Adds a half and truncates, which rounds non-negative errors to the nearest integer: 4.4 gives 4
// and 4.6 gives 5.
int32_t roundedError(float error) { return static_cast<int32_t>(error + 0.5f); }

// getFile returns a reference, so the empty answer needs a string that outlives the call.
const std::string& emptyText() {
    static const std::string empty;
    return empty;
}

}  // namespace

// Affects only nodes constructed later; existing nodes keep the back end they were made with.
void setLandscapeLoaderMaker(LandscapeLoaderMaker maker) { g_loaderMaker = maker; }

// The small back end is made even when a large one will take over, so small_ can be used without a
// null test.
Nlandscape::Nlandscape() : small_(std::make_unique<SmallTerrainBackEnd>()) {
    int32_t opti = 0;
    // The setting is read only when a maker is installed, and opti stays 0 unless the query fills
    // it in. The maker receives this node while its constructor is still running and loader_ is
    // still null.
    if (g_loaderMaker && kernel::l3Kernel_GetCoreConfig().queryIntegerVar("OptiTerrain", opti) && opti != 0)
        loader_ = g_loaderMaker(this);
}

Nlandscape::~Nlandscape() {
    // The geometries wrap meshes the back ends own: they go first.
    collisionGeoms_.clear();
    loader_.reset();
    // The paged terrain is reference counted and may outlive the node if something else holds it,
    // so its pointer back to the node is cut before the reference is dropped.
    if (paged_) paged_->setOwner(nullptr);
    paged_ = nullptr;
    pagedRef_.reset();
}

// Has three outcomes: large false with null for the small terrain, large true with settings, and
// large true with null for a loader that has no terrain. Callers must test large before the
// pointer, or the last case would be taken for a small terrain.
landscape::TerrainSettings* Nlandscape::largeSettings(bool& large) const {
    large = paged_ || loader_;
    if (paged_) return &paged_->getSettings();
    return loader_ ? loader_->getTerrainSettings() : nullptr;
}

// ---- attributes ----

const std::string& Nlandscape::getFile() const {
    if (paged_) return paged_->getFile();
    if (loader_) return loader_->getFile();
    return file_.empty() ? emptyText() : file_;
}

// Every holder of the path is updated, so file_ stays usable for the extension test in
// loadAttribute. Changing the path here neither switches the back end nor starts a load.
void Nlandscape::setFile(const std::string& file) {
    if (paged_) paged_->setFile(file);
    if (loader_) loader_->setFile(file);
    file_ = file;
}

int32_t Nlandscape::getForceLOD() const {
    bool large = false;
    const landscape::TerrainSettings* s = largeSettings(large);
    // Large terrains have no separate switch: a forced level of 0 or more means on, and -1 means
    // off.
    if (large) return s && s->forcedLevel >= 0 ? 1 : 0;
    return forceLevel_ ? 1 : 0;
}

void Nlandscape::setForceLOD(int32_t on) {
    bool large = false;
    landscape::TerrainSettings* s = largeSettings(large);
    if (!large) {
        forceLevel_ = on != 0;
    } else if (s) {
        // Switching on restarts at level 0, so on a large terrain LOD must be set after forceLOD:
        // setLOD(3) followed by setForceLOD(1) leaves level 0. The small terrain keeps its switch
        // and level apart, so order does not matter there.
        s->forcedLevel = on != 0 ? 0 : -1;
    }
}

int32_t Nlandscape::getLOD() const {
    bool large = false;
    const landscape::TerrainSettings* s = largeSettings(large);
    // Reads -1 while a large terrain has no forced level; the small terrain returns its stored
    // level even when forcing is off.
    if (large) return s ? s->forcedLevel : 0;
    return level_;
}

void Nlandscape::setLOD(int32_t level) {
    bool large = false;
    landscape::TerrainSettings* s = largeSettings(large);
    if (!large) {
        // Only the upper end is limited: 7 becomes 4.
        level_ = std::min(level, kSmallTerrainMaxLevel);
    } else if (s) {
        // Setting a level of 0 or more also turns forcing on here, because the level doubles as
        // the switch. Without settings the value is dropped, not kept for when the terrain
        // arrives.
        s->forcedLevel = clampLevel(level, s->levelCount);
    }
}

int32_t Nlandscape::getUseBasemap() const {
    bool large = false;
    const landscape::TerrainSettings* s = largeSettings(large);
    if (large) return s ? s->farSwitch : kNoTerrainUseBasemap;
    // The small terrain stores the switch inverted, so its false default reads as 1.
    return basemapOff_ ? 0 : 1;
}

void Nlandscape::setUseBasemap(int32_t on) {
    bool large = false;
    landscape::TerrainSettings* s = largeSettings(large);
    if (!large) {
        basemapOff_ = on == 0;
    } else if (s) {
        s->farSwitch = on != 0 ? 1 : 0;
    }
}

float Nlandscape::getBasemapDistance() const {
    bool large = false;
    const landscape::TerrainSettings* s = largeSettings(large);
    if (large) return s ? s->farDistance : kNoTerrainBasemapDistance;
    return farDistance_;
}

void Nlandscape::setBasemapDistance(float distance) {
    bool large = false;
    landscape::TerrainSettings* s = largeSettings(large);
    if (!large) {
        farDistance_ = distance;
    } else if (s) {
        s->farDistance = distance;
    }
}

float Nlandscape::getMinPixelError() const {
    bool large = false;
    const landscape::TerrainSettings* s = largeSettings(large);
    if (large) return s ? static_cast<float>(s->maxPixelError) : kNoTerrainPixelError;
    return maxPixelError_;
}

void Nlandscape::setMinPixelError(float error) {
    bool large = false;
    landscape::TerrainSettings* s = largeSettings(large);
    if (!large) {
        maxPixelError_ = error;
    } else if (s) {
        // Large terrains keep whole pixels, so setting 4.6 reads back as 5, while the small
        // terrain returns 4.6.
        s->maxPixelError = roundedError(error);
    }
}

// ---- persistence ----

bool Nlandscape::loadAttribute(TiXmlElement* element) {
    // On a small-terrain node the old path is dropped first, so that the empty test after the base
    // call sees only what this element supplied.
    if (loader_)
        loader_->setFile(std::string());
    else if (!paged_)
        file_.clear();
    Ntransform::loadAttribute(element);
    // A missing path is only warned about: the node still counts as read, but no paged terrain is
    // created and the loader does not get the element.
    if (file_.empty()) {
        kernel::logWarning("l3Error[Nlandscape::loadAttribute]: file attribute is NULL.\r\n");
        return true;
    }
    // The paged terrain is created at most once per node; reading attributes again keeps the
    // existing one.
    if (hasPagedExtension(file_) && !paged_) {
        pagedRef_ = utils::AutoRef<landscape::TerrainLg>(kernel::l3Kernel_CreateObject("landscape::TerrainLg"));
        paged_ = pagedRef_.get();
        // If creation fails paged_ stays null and the node carries on with its loader or small
        // terrain. The bound is invalidated because computeBound now takes its paged branch.
        if (paged_) {
            paged_->setOwner(this);
            paged_->loadAttribute(element);
            invalidateBound(true);
        }
    }
    if (loader_) loader_->loadAttribute(element);
    return true;
}

bool Nlandscape::writeAttribute(TiXmlElement* element) {
    if (!element) {
        kernel::logInfo("l3Error[Nlandscape::writeAttribute]: Invalid params.\r\n");
        return false;
    }
    // The large back ends write the whole element themselves, so the base class is called only for
    // the small terrain.
    if (paged_) return paged_->writeAttribute(element, getClassName(), getObjectName());
    if (loader_) return loader_->writeAttribute(element, getClassName(), getObjectName());
    if (file_.empty()) {
        kernel::logInfo(
            "l3Error[Nlandscape::writeAttribute]: The polygonsoup can't write attribute since _sFilePath is NULL.\r\n");
        return false;
    }
    if (const char* className = getClassName()) element->SetAttribute("class", className);
    element->SetAttribute("file", file_.c_str());
    const std::string name = getObjectName() ? getObjectName() : "";
    const size_t slash = name.find('/');
    // The first three characters of the object name are not saved: "abcdef" is written as "def".
    // Names of three characters or fewer, and names whose first slash is at index 3 such as
    // "abc/x", write no name at all.
    if (slash != 3 && name.size() > 3) element->SetAttribute("name", name.substr(3).c_str());
    return Ntransform::writeAttribute(element);
}

// ---- frames ----

bool Nlandscape::load(kernel::l3Object* view, const char* loadPath) {
    // The flag is set before any work, so later calls return true without loading, even when the
    // first attempt failed. Retries for the paged terrain come from cull instead.
    if (loadRun_) return true;
    loadRun_ = true;
    loaded_ = true;
    if (getFile().empty() && file_.empty()) return true;
    if (paged_) return paged_->loadTerrain();
    if (loader_) return loader_->load(view, getObjectName());
    (void)loadPath;
    return loadSmallTerrain(view);
}

void Nlandscape::cull(kernel::l3Object* view, RenderQueue* queue) {
    if (!loadRun_) load(view, getLoadPath());
    // Until the paged terrain has its description its bound is empty and
    // the frustum test would keep its own retry from ever running.
    if (paged_ && !paged_->isTerrainLoaded()) paged_->loadTerrain();
    Ntransform::cull(view, queue);
}

void Nlandscape::updateChildren(uint32_t milliseconds, float seconds) {
    if (paged_)
        paged_->updateChildren(milliseconds, seconds);
    else
        Group::updateChildren(milliseconds, seconds);
}

void Nlandscape::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (paged_) {
        paged_->cullPatches(view, queue);
    } else if (loader_) {
        // Patches gain their collision meshes over time, so wiring is repeated on each cull until
        // the loader reports that all are done, then stops for good.
        if (!collisionReady_)
            collisionReady_ = loader_->wireCollision(collisionGeoms_, getODESpace(), queue->cullMatrix);
        loader_->cull(view, queue);
    } else {
        cullSmallTerrain(view, queue);
    }
}

void Nlandscape::treeHookA() {
    Group::treeHookA();
    if (paged_) paged_->treeHookA();
}

void Nlandscape::updateNodeColor() {
    Group::updateNodeColor();
    if (loader_) loader_->setNodeColor(getNodeColor());
}

void Nlandscape::computeBound() {
    if (paged_ && !paged_->isTerrainLoaded()) {
        // The extent is unknown until the description has loaded: a box
        // around everything, so that no frustum test on the way down (the
        // node's own or an ancestor's) keeps the load from being retried.
        bound_ = Box{vec3(0.0f, 0.0f, 0.0f), vec3(kUnknownExtent, kUnknownExtent, kUnknownExtent)};
    } else if (paged_) {
        bound_ = paged_->getTerrainBound();
    } else if (loader_) {
        bound_ = loader_->getTerrainBound();
    } else if (!loadRun_ && !file_.empty()) {
        // The small terrain sets the bound when it loads, on the first cull
        // that reaches the node: until then nothing may cull it away.
        bound_ = Box{vec3(0.0f, 0.0f, 0.0f), vec3(kUnknownExtent, kUnknownExtent, kUnknownExtent)};
    }
}

// Geometries take the new transform on every call but change space only when the node's space
// differs from the remembered one. collisionSpace_ is therefore updated after the loop, not before
// it.
void Nlandscape::updateODEGeom() {
    dxSpace* space = getODESpace();
    const mat44& world = getCachedWorldMatrix();
    for (auto& geom : collisionGeoms_) {
        if (!geom) continue;  // a loader patch that has not drawn yet
        geom->setTransform(world);
        if (space != collisionSpace_) geom->moveToSpace(space);
    }
    collisionSpace_ = space;
    if (paged_) paged_->updateODEGeom();
    refreshChildrenCollision();
}

bool Nlandscape::BeginRender(glrender::IRenderDevice*) {
    // The large terrains draw their own patches (Render then does nothing).
    return paged_ || loader_ || small_->getTerrain();
}

Nlandscape::Nlandscape_ScriptInterface::Nlandscape_ScriptInterface()
    : ClassScriptInterface(Ntransform::Ntransform_ScriptInterface::instance()) {
    using kernel::AttribAccessor;
    using kernel::PersistentAttribAccessor;
    // The defaults of the persistent attributes match the node's initial field values (empty path,
    // 1, 100 and 5), so the two must be changed together.
    addAttribute(new PersistentAttribAccessor<Nlandscape, const std::string&>("file", &Nlandscape::setFile,
                                                                              &Nlandscape::getFile, std::string()));
    addAttribute(new AttribAccessor<Nlandscape, int32_t>("forceLOD", &Nlandscape::setForceLOD, &Nlandscape::getForceLOD));
    addAttribute(new AttribAccessor<Nlandscape, int32_t>("LOD", &Nlandscape::setLOD, &Nlandscape::getLOD));
    addAttribute(new PersistentAttribAccessor<Nlandscape, int32_t>("useBasemap", &Nlandscape::setUseBasemap,
                                                                   &Nlandscape::getUseBasemap, 1));
    addAttribute(new PersistentAttribAccessor<Nlandscape, float>(
        "basemapDistance", &Nlandscape::setBasemapDistance, &Nlandscape::getBasemapDistance, 100.0f));
    addAttribute(new PersistentAttribAccessor<Nlandscape, float>("MinPixelError", &Nlandscape::setMinPixelError,
                                                                 &Nlandscape::getMinPixelError, 5.0f));
    // Reads as 1 and ignores writes, so scripts can set it without effect.
    addAttribute(
        new AttribAccessor<Nlandscape, int32_t>("collision", &Nlandscape::setCollision, &Nlandscape::getCollision));
}

// Built on first use; its constructor asks for the parent's instance, so the parent table exists
// before this one whatever the static order.
Nlandscape::Nlandscape_ScriptInterface* Nlandscape::Nlandscape_ScriptInterface::instance() {
    static Nlandscape_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine

namespace vexel::engine::landscape {

// loadAttribute creates the paged terrain by the name given here, so the two strings have to stay
// identical.
void fillTerrainLgEngineClasses() {
    setEngineClass<TerrainLg>("landscape::TerrainLg", Group::Group_ScriptInterface::instance());
    setEngineClass<TerrainLgRes>("landscape::TerrainLgRes", kernel::l3Resource_ScriptInterface::instance());
    setEngineClass<Nlandscape>("Nlandscape", Nlandscape::Nlandscape_ScriptInterface::instance());
}

namespace {
// Nothing refers to this object by name; constructing it at library load is what hands over the
// fill function.
const EngineClassFillAtLoad g_fillAtLoad(&fillTerrainLgEngineClasses);
}  // namespace

}  // namespace vexel::engine::landscape
