/*
 * Connects a water surface's render data to the scene graph. Attribute setters raise flags, load
 * turns them into a request and takes over the bound and the collision geometry once the data is
 * built, and cullChildren registers the plane and queues the surface and its spindrift. The
 * collision wrapper belongs to the node while the geometry inside belongs to the data, so the
 * wrapper has to let go first whenever the data drops its geometry.
 */
#include "engine/nodes/water/Nwater.h"

#include "engine/scene/effectbase/AlwaysSavedAttrib.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/models/CollideGeom.h"
#include "engine/scene/models/CollideProperty.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"

namespace vexel::engine {

Nwater::Nwater() : waterDatas_(std::make_unique<WaterRenderDatas>()) {
    // The transform only wraps the data's geometry: it lets go of it before
    // the data destroys it.
    waterDatas_->beforeCollisionRelease = [this] {
        if (collideGeom_) setWrappedGeom(*collideGeom_, nullptr);
    };
}

// The callback goes first because the data's destructor would otherwise call it after the wrapper
// is gone. The wrapper then goes before the geometry it holds.
Nwater::~Nwater() {
    waterDatas_->beforeCollisionRelease = nullptr;
    collideGeom_.reset();
    waterDatas_.reset();
}

// Marking the mesh as changed makes the next load request the data again, even when the number is
// the same as before.
void Nwater::setGridWidth(int32_t n) {
    gridWidth_ = n;
    gridChanged_ = meshChanged_ = true;
    invalidateBound(true);
}

void Nwater::setGridHeight(int32_t n) {
    gridHeight_ = n;
    gridChanged_ = meshChanged_ = true;
    invalidateBound(true);
}

void Nwater::setGridSize(int32_t width, int32_t height) {
    if (width == gridWidth_ && height == gridHeight_) return;
    gridWidth_ = width;
    gridHeight_ = height;
    // The new size reaches the data with the next request, which load makes when meshChanged_ is
    // set.
    gridChanged_ = true;
    invalidateBound(true);
}

void Nwater::setWaterColor(float r, float g, float b, float a) {
    color_ = vec4(r, g, b, a);
    colorChanged_ = true;
    // Without a skin cullChildren does not queue the surface; it comes back once setWaterSkin is
    // called.
    waterSkin_ = nullptr;
}

void Nwater::setMesh(const std::string& path) {
    if (path == mesh_) return;
    mesh_ = path;
    meshChanged_ = true;
    invalidateBound(true);
}

// Calls prepare as well, so a build may finish here rather than in load. The pending flag in load
// stays set, and the bound and collision are still taken over there.
void Nwater::updateChildren(uint32_t, float seconds) {
    if (waterDatas_->prepare() && waterDatas_->isBuilt()) waterDatas_->updateSpindrift(seconds);
}

// Off the collision thread no wrapper is made, and the node then has no collision geometry.
void Nwater::makeCollideGeom() {
    if (!onCollisionThread("Nwater::load")) return;
    mat44 world;
    getWorldMatrix(world, nullptr);
    collisionSpace_ = getODESpace();
    collideGeom_ = makeCollideWrapper(CollidePropertyWater::instance(), collisionSpace_, world);
}

// Meant to be called repeatedly: the request is made once, then each call asks whether the data is
// ready until it has been taken over.
bool Nwater::load(kernel::l3Object*, const char*) {
    if (meshChanged_) {
        meshChanged_ = false;
        if (!collideGeom_) makeCollideGeom();
        waterDatas_->request(mesh_, gridWidth_, gridHeight_);
        dataPending_ = true;
    }
    if (!dataPending_ || !waterDatas_->prepare()) return true;
    dataPending_ = false;
    invalidateBound(true);
    updateCullDistance();
    CollideGeom* surface = waterDatas_->getCollision();
    // The data may have no surface to collide with, for instance after a refused file; the wrapper
    // then stays empty.
    if (collideGeom_ && surface) setWrappedGeom(*collideGeom_, surface->getGeom());
    return true;
}

void Nwater::computeBound() {
    if (!waterDatas_->isBuilt()) {
        Node::computeBound();
        return;
    }
    vec3 centre, half;
    waterDatas_->getBound(centre, half);
    bound_ = Box{centre, half};
    invalidateBound(false);
}

void Nwater::registerPlane() {
    // A plane is carried by the inverse transpose of the placement.
    mat44 inverse = worldMatrix_;
    // A placement that cannot be inverted, such as one scaled to zero, registers no plane. For a
    // node raised by 5 the inverse holds -5 in m[13], so (0, 1, 0, 0) becomes (0, 1, 0, -5), the
    // plane y = 5.
    if (!inverse.invertFull44()) return;
    float world[4];
    for (int j = 0; j < 4; ++j)
        world[j] = plane_[0] * inverse.m[4 * j] + plane_[1] * inverse.m[4 * j + 1] + plane_[2] * inverse.m[4 * j + 2] +
                   plane_[3] * inverse.m[4 * j + 3];
    WaterManager::getInstance().registerWater(world, this);
}

void Nwater::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (queue == nullptr) return;
    // Registered before the test for built data, so the manager knows of the water while its mesh
    // is still loading.
    if (queue->cullMask == 0) registerPlane();
    if (!waterDatas_->isBuilt()) return;
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    const mat44& projection = queue->getProjection();
    if (waterSkin_) queue->push(device, 1, waterDatas_.get(), worldMatrix_, projection, this, waterSkin_.get(), 1);
    if (showSpindrift() && spindrift != 0 && waterDatas_->getParticleCount() > 0)
        queue->push(device, 1, &waterDatas_->getSpindriftData(), worldMatrix_, projection, this,
                    waterDatas_->getSpindriftSkin(), 1);
}

// Moves the wrapper to another space when the node's space has changed; the space is remembered
// even without a wrapper.
void Nwater::updateODEGeom() {
    dxSpace* space = getODESpace();
    if (collideGeom_) {
        mat44 world;
        getWorldMatrix(world, nullptr);
        collideGeom_->setTransform(world);
        if (space != collisionSpace_) collideGeom_->moveToSpace(space);
    }
    collisionSpace_ = space;
}

// ---- script interface ----

namespace {

// The declared default of "waveinfo" is not the value a new node starts
// with: the value is written whatever it is, so a reload keeps it.
class WaveInfoAccessor : public NodeMemberAttribAcccessor<Nwater, vec4> {
public:
    using NodeMemberAttribAcccessor::NodeMemberAttribAcccessor;
    bool isWrittenAlways() const override { return true; }
};

}  // namespace

Nwater::Nwater_ScriptInterface::Nwater_ScriptInterface() : ClassScriptInterface(Node::Node_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    addAttribute(
        new PersistentAttribAccessor<Nwater, int32_t>("width", &Nwater::setGridWidth, &Nwater::getGridWidth, int32_t(64)));
    addAttribute(new PersistentAttribAccessor<Nwater, int32_t>("height", &Nwater::setGridHeight, &Nwater::getGridHeight,
                                                               int32_t(64)));
    addAttribute(new PersistentAttribAccessor<Nwater, const vec4&>("color", &Nwater::setColor, &Nwater::getColor,
                                                                   vec4(0.0f, 0.6f, 0.9f, 0.8f)));
    addAttribute(new WaveInfoAccessor("waveinfo", &Nwater::waveInfo, vec4(0.01f, 0.01f, 0.005f, 0.005f)));
    addAttribute(new PersistentAttribAccessor<Nwater, const std::string&>(
        "mesh", &Nwater::setMesh, &Nwater::getMesh, std::string(), "filename filter=water file|*.polygonsoup;*.water||"));
    addAttribute(new NodeMemberAttribAcccessor<Nwater, float>("depth", &Nwater::depth, 10.0f));
    addAttribute(new NodeMemberAttribAcccessor<Nwater, int32_t>("spindrift", &Nwater::spindrift, int32_t(1)));
}

Nwater::Nwater_ScriptInterface* Nwater::Nwater_ScriptInterface::instance() {
    static Nwater_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
