/*
 * Emits particles from random vertices of a loaded model and draws them as one batch of
 * billboards. The update ages and moves the live particles, then adds new ones from the vertices
 * that the soup or key-frame model currently holds. The cull draws or refreshes that model,
 * loading it if a load is pending, and then writes one quad per particle into this node's own
 * vertex arrays. Both paths share particles_, and each particle's worldPending flag is set at
 * emission and cleared at its first draw. Updates and drawing both depend on the running state,
 * but the source model animates regardless of it.
 */
#include "engine/nodes/soup/Nparticlevertexsys.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>

#include "engine/animation/Nkeyframe.h"
#include "engine/scene/effectbase/AlwaysSavedAttrib.h"
#include "engine/nodes/particles/EmitterSupport.h"
#include "engine/nodes/soup/Npolygonsoup.h"
#include "engine/scene/effectbase/RandomRange.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/runtime/Log.h"
#include "platform/CRuntime.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

namespace {

// The per-mesh vertex arrays of the source: positions and normals in
// parallel (normals may be missing).
const RenderDatas* sourceMesh(Npolygonsoup* soup, Nkeyframe* keyframe, bool dynamic, int32_t index) {
    // The dynamic flag alone picks the source, so a soup that is still held is ignored while the
    // flag is set. A null result means no model or no data for that mesh.
    if (dynamic) return keyframe ? keyframe->getGroup(size_t(index)) : nullptr;
    CoreDrawable* core = soup ? soup->getDrawable().getCore() : nullptr;
    return core ? core->getGroupRenderDatas(index) : nullptr;
}

// Must choose the source by the same rule as sourceMesh, since pickVertex uses this count to form
// the index it passes there.
int32_t sourceMeshCount(Npolygonsoup* soup, Nkeyframe* keyframe, bool dynamic) {
    if (dynamic) return keyframe ? int32_t(keyframe->getGroupCount()) : 0;
    CoreDrawable* core = soup ? soup->getDrawable().getCore() : nullptr;
    return core ? core->getGroupCount() : 0;
}

}  // namespace

Nparticlevertexsys::Nparticlevertexsys() = default;

// Defined here because the header only forward-declares the two model classes whose references are
// released.
Nparticlevertexsys::~Nparticlevertexsys() = default;

void Nparticlevertexsys::setCountMax(int32_t n) {
    emitters::setCountMax("Nparticlevertexsys::setCountMax", n, countMax_, rebuildPending_);
}

void Nparticlevertexsys::setEmitTime(float v) {
    // Each call restarts the effect and drops the live particles, even when the value is the same
    // as before.
    emitTime_ = v;
    reset(0);
}

void Nparticlevertexsys::setModelUpdateSpeed(float v) {
    modelUpdateSpeed_ = v;
    // The value is stored as well, because the model may not be loaded yet; loadSourceModel
    // applies it after loading.
    if (keyframe_) keyframe_->setUpdateSpeed(v);
}

void Nparticlevertexsys::reset(int32_t ignored) {
    Nsebase::reset(ignored);
    // Only the particles go; this override leaves the loaded source and the emission remainder as
    // they are.
    particles_.clear();
}

float Nparticlevertexsys::getDistanceSq(const mat44&, const mat44& eye) {
    // The matrix passed first is ignored; the distance is measured from the node's own world
    // matrix.
    return RenderDatas::getDistanceSq(worldMatrix_, eye);
}

// ---------------------------------------------------------------- source model

void Nparticlevertexsys::loadSourceModel(kernel::l3Object* view) {
    if (file_.empty()) {
        // Clearing the flag stops a node without a model from coming back here at every draw.
        loadPending_ = false;
        return;
    }
    // An element built in memory stands in for a scene file entry, so the model goes through the
    // ordinary scene loader. Its class attribute decides which of the two node types is asked for.
    TiXmlElement element("node");
    element.SetAttribute("class", dynamicModel_ ? "Nkeyframe" : "Npolygonsoup");
    element.SetAttribute("file", file_.c_str());
    // The model is wanted now; whatever the caller had (an editor or a
    // loading screen may have switched background loading off) comes back.
    const bool previous = kernel::l3Kernel_SetAsyncLoading(false);
    Node* node = SceneIO::getInstance().load(view, &element, getLoadPath(), nullptr);
    kernel::l3Kernel_SetAsyncLoading(previous);
    // Held from here on: a node of the wrong class goes with the reference.
    utils::AutoRef<Node> made(node);
    if (dynamicModel_) {
        // The cast gives null for a missing node or one of another class, and the assignment then
        // also lets go of the model held before.
        keyframe_ = utils::AutoRef<Nkeyframe>(dynamic_cast<Nkeyframe*>(node));
        if (keyframe_) keyframe_->setUpdateSpeed(modelUpdateSpeed_);
        loadPending_ = false;
        return;
    }
    soup_ = utils::AutoRef<Npolygonsoup>(dynamic_cast<Npolygonsoup*>(node));
    // A soup that made no node is tried again at the next draw.
    loadPending_ = !soup_;
}

bool Nparticlevertexsys::hasSourceVertices() const {
    // A positive mesh count does not promise vertices, since the meshes may be empty; pickVertex
    // can still fail after this returns true.
    return sourceMeshCount(soup_.get(), keyframe_.get(), dynamicModel_) > 0;
}

bool Nparticlevertexsys::pickVertex(vec3& position, vec3& normal) {
    const int32_t meshes = sourceMeshCount(soup_.get(), keyframe_.get(), dynamicModel_);
    if (meshes <= 0) return false;
    // With 3 meshes a random 7 selects mesh 1. Meshes are equally weighted whatever their size, so
    // a vertex in a small mesh comes up more often than one in a large mesh.
    const int32_t mesh = meshes >= 2 ? platform::crtRand() % meshes : 0;
    const RenderDatas* data = sourceMesh(soup_.get(), keyframe_.get(), dynamicModel_, mesh);
    if (data == nullptr || data->positions.empty()) return false;
    const size_t vertex = size_t(platform::crtRand()) % data->positions.size();
    position = data->positions[vertex];
    // Normals may be fewer than positions; the zero vector given instead makes emitFrom start the
    // particle without speed.
    normal = vertex < data->normals.size() ? data->normals[vertex] : vec3(0.0f, 0.0f, 0.0f);
    return true;
}

// ---------------------------------------------------------------- simulation

void Nparticlevertexsys::updateChildren(uint32_t milliseconds, float dt) {
    Nsebase::updateChildren(milliseconds, dt);
    // The source animates in every run state.
    if (dynamicModel_ && keyframe_) static_cast<Node*>(keyframe_.get())->update(milliseconds, dt);
    // Outside the running state particles neither age nor move, and nothing is emitted.
    if (runState_ != kRunning) return;

    const float life = life_;
    const vec3 gravityStep = gravity_.scaled3(dt);
    // The loss is applied per update and not scaled by dt: a resistance of 0.1 leaves 90 percent
    // of the velocity after each call.
    const float keep = 1.0f - resistance_;
    size_t kept = 0;
    // Counted afresh from the survivors, because the emission loop below compares it with
    // countMax_.
    count_ = 0;
    for (size_t i = 0; i < particles_.size(); ++i) {
        Particle& p = particles_[i];
        p.age += dt;
        // The test is strict: with a life of 2, a particle whose age is exactly 2 survives this
        // update.
        if (p.age > life) continue;
        // Gravity is added before the loss, and the position then uses the new velocity. A
        // component of 4 with a gravity step of 1 and keep at 0.9 becomes 4.5.
        for (int k = 0; k < 3; ++k) p.velocity.m[k] = (p.velocity.m[k] + gravityStep.m[k]) * keep;
        p.position.addInPlace3(p.velocity.scaled3(dt));
        for (int c = 0; c < 4; ++c) p.colour.m[c] += colorChange_.m[c] * dt;
        p.size += sizeChange_ * dt;
        p.rotation += p.rotationSpeed * dt;
        // Survivors move down over the dead ones in place. As kept never exceeds i, no unread
        // particle is overwritten and the oldest-first order holds.
        if (kept != i) particles_[kept] = p;
        ++kept;
        ++count_;
    }
    particles_.resize(kept);

    // An emit time of 0 means no end. With 3 and a start at 10, emission continues up to 13 and
    // stops after it, while the particles already out live on through the loop above.
    if (emitTime_ != 0.0f && emitTime_ < elapsed_ - startTime_) return;
    // Without vertices the accumulator keeps what it had.
    const float before = emitAccumulator_;
    // The step is passed both clamped and as it came: a frame of 0.5 s hands over 0.1 and 0.5.
    const int32_t n = emitters::emissionCount(emitRate_, std::min(dt, 0.1f), dt, emitAccumulator_);
    if (n == 0) return;
    if (!hasSourceVertices()) {
        // Undoes the change emissionCount made, so the time spent without a model does not build
        // up into a burst once one arrives.
        emitAccumulator_ = before;
        return;
    }
    vec3 position, normal;
    // A failed pick uses up its turn, so fewer than n particles may appear. Those refused by the
    // limit are lost, not kept for the next frame.
    for (int32_t i = 0; i < n && count_ < countMax_; ++i) {
        if (!pickVertex(position, normal)) continue;
        emitFrom(position, normal);
        ++count_;
    }
}

void Nparticlevertexsys::emitFrom(const vec3& position, const vec3& normal) {
    Particle p;
    // The position is still in model space here; in absolute mode the first draw carries it into
    // world space.
    p.worldPending = absPosition_;
    p.position = position;
    p.colour = randomRangeVec4(colorMin_, colorMax_);
    p.age = 0.0f;
    p.size = randomRange(sizeMin_, sizeMax_);
    // Model normals need not have unit length. Dividing by the length makes the random speed below
    // the particle's true speed: a normal of (0, 2, 0) at speed 3 gives (0, 3, 0).
    const float length = std::sqrt(normal.lengthSquared3());
    // A vertex without a normal gives a particle that stays where it starts.
    const vec3 direction = length > 0.0f ? normal.scaled3(1.0f / length) : vec3(0.0f, 0.0f, 0.0f);
    p.velocity = direction.scaled3(randomRange(speedMin_, speedMax_));
    p.rotation = 0.0f;
    p.rotationSpeed = randomRange(rotateSpeedMin_, rotateSpeedMax_);
    // Appending keeps the vector oldest first, so when the draw runs out of room it is the newest
    // particles that are left out.
    particles_.push_back(p);
}

// ---------------------------------------------------------------- drawing

bool Nparticlevertexsys::load(kernel::l3Object* view, const char* loadPath) {
    // Read before visitQuadArrays, which is handed visited_; the source load below depends on the
    // value from before that call.
    const bool first = !visited_;
    emitters::visitQuadArrays(*this, visited_, rebuildPending_, countMax_, emitAccumulator_, count_);
    // Loads the source on the first visit only. A later change of file is picked up by
    // drawSourceModel through loadPending_.
    if (first) loadSourceModel(view);
    return Nsebase::load(view, loadPath);
}

void Nparticlevertexsys::drawSourceModel(kernel::l3Object* view, RenderQueue* queue) {
    if (dynamicModel_) {
        // setFile only raises the flag; the load waits until here, where a view is available.
        if (loadPending_) loadSourceModel(view);
        if (!keyframe_) return;
        if (showModel_) {
            keyframe_->cull(view, queue);
        } else {
            // A hidden model still needs its current frame, because pickVertex takes the
            // particles' starting points from its groups.
            keyframe_->refreshFrame(view);
        }
        return;
    }
    if (loadPending_) loadSourceModel(view);
    // A hidden soup needs no such refresh, as its vertices are read straight from the core
    // drawable.
    if (soup_ && showModel_) soup_->cull(view, queue);
}

void Nparticlevertexsys::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (runState_ != kRunning || !queue) return;
    // The model's cull copies the queue's matrix, which is this node's.
    drawSourceModel(view, queue);
    // Runs before the arrays are measured and filled below, so a pending rebuild is dealt with
    // before any quad is written.
    if (rebuildPending_ || skinPending_) load(view, getLoadPath());
    emitters::BillboardFrame f;
    // Without a usable frame nothing is written or submitted, though the source model above may
    // already have been queued.
    if (!emitters::billboardFrame(queue, f)) return;
    // Bounded by both the setting and the room in the arrays: a maximum of 50 with space for 40
    // quads draws 40. A negative maximum counts as 0, which also keeps the cast to size_t from
    // giving a huge number.
    const size_t limit = std::min(size_t(std::max(countMax_, 0)), positions.size() / emitters::kVerticesPerQuad);
    size_t drawn = 0;
    for (Particle& p : particles_) {
        if (drawn >= limit) break;
        // Fixed in world space where the node was at the first draw.
        if (absPosition_ && p.worldPending) {
            p.position = f.world.transformPoint44(p.position);
            // Clearing the flag keeps the transform to a single time; a second one would move the
            // particle again with the node.
            p.worldPending = false;
        }
        const vec3 anchor = emitters::billboardAnchor(f, p.position, absPosition_, globalEffect_);
        // The value of drawn is also the index of the quad to write, so the quads fill the arrays
        // from the front without gaps.
        emitters::writeBillboard(f, positions.data(), colors.data(), drawn, anchor, p.size, p.rotation, followPath_,
                                 p.velocity, followAngle_, packColorVec4(p.colour));
        ++drawn;
    }
    // Comes after the loop, when the number of quads is final, and before the submit that hands
    // over this node's arrays.
    emitters::markQuadsWritten(*this, drawn);
    queue->submit(dynamic_cast<glrender::IRenderDevice*>(view), 1, this, f.cameraToWorld, f.projection, this,
                  skin_.get(), emitters::kBlendedBucket);
}

// ---------------------------------------------------------------- script

Nparticlevertexsys::Nparticlevertexsys_ScriptInterface::Nparticlevertexsys_ScriptInterface()
    : ClassScriptInterface(Nsebase::Nsebase_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    using T = Nparticlevertexsys;
    using V3 = const vec3&;
    using V4 = const vec4&;
    // Switches are exposed as integers: any non-zero value sets the flag, and it reads back as 1.
    addAttribute(new PersistentAttribAccessor<T, int32_t>("IsAbsPosition", &T::setIsAbsPosition, &T::getIsAbsPosition,
                                                          0, "Is Abs position"));
    // Apart from Life, the defaults declared here equal the member initialisers in the header.
    // Change both together, or a value left out on saving because it is the default would load as
    // something else.
    addAttribute(new PersistentAttribAccessor<T, int32_t>("CountMax", &T::setCountMax, &T::getCountMax, 50, "CountMax"));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitRate", &T::setEmitRate, &T::getEmitRate, 20.0f, "EmitRate"));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitTime", &T::setEmitTime, &T::getEmitTime, 0.0f, "EmitTime"));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitSpeedMin", &T::setEmitSpeedMin, &T::getEmitSpeedMin, 2.5f,
                                                        "EmitSpeedMin"));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitSpeedMax", &T::setEmitSpeedMax, &T::getEmitSpeedMax, 5.0f,
                                                        "EmitSpeedMax"));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitSizeMin", &T::setEmitSizeMin, &T::getEmitSizeMin, 0.2f,
                                                        "EmitSizeMin"));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitSizeMax", &T::setEmitSizeMax, &T::getEmitSizeMax, 0.2f,
                                                        "EmitSizeMax"));
    addAttribute(new PersistentAttribAccessor<T, float>("SizeChange", &T::setSizeChange, &T::getSizeChange, 0.0f, ""));
    addAttribute(new PersistentAttribAccessor<T, V4>("EmitColorMin", &T::setEmitColorMin, &T::getEmitColorMin,
                                                     vec4(1, 1, 1, 1), "EmitColorMin"));
    addAttribute(new PersistentAttribAccessor<T, V4>("EmitColorMax", &T::setEmitColorMax, &T::getEmitColorMax,
                                                     vec4(1, 1, 1, 1), "EmitColorMax"));
    addAttribute(new PersistentAttribAccessor<T, V4>("ColorChange", &T::setColorChange, &T::getColorChange,
                                                     vec4(0, 0, 0, 0), "ColorChange"));
    // Declared 5, constructed 2: written whatever its value, so that a saved
    // 5 does not come back as 2.
    addAttribute(new AlwaysSavedAttribAccessor<T, float>("Life", &T::setLife, &T::getLife, 5.0f, "Life"));
    addAttribute(new PersistentAttribAccessor<T, float>("Resistance", &T::setResistance, &T::getResistance, 0.0f,
                                                        "Resistance"));
    addAttribute(
        new PersistentAttribAccessor<T, V3>("Gravity", &T::setGravity, &T::getGravity, vec3(0, 0, 0), "Gravity"));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("IsGlobalEffect", &T::setIsGlobalEffect,
                                                          &T::getIsGlobalEffect, 0, "Is Global Effect?"));
    addAttribute(new PersistentAttribAccessor<T, float>("RotateSpeedMin", &T::setRotateSpeedMin, &T::getRotateSpeedMin,
                                                        0.0f, "Self Rotation Speed Min"));
    addAttribute(new PersistentAttribAccessor<T, float>("RotateSpeedMax", &T::setRotateSpeedMax, &T::getRotateSpeedMax,
                                                        0.0f, "Self Rotation Speed Max"));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("FollowPath", &T::setFollowPath, &T::getFollowPath, 0,
                                                          "Follow Path"));
    addAttribute(new PersistentAttribAccessor<T, float>("FollowAngle", &T::setFollowAngle, &T::getFollowAngle, 1.57f,
                                                        "Follow Path Angle"));
    // Setting the path, even to the same text, requests a new load at the next draw.
    addAttribute(new PersistentAttribAccessor<T, const std::string&>("file", &T::setFile, &T::getFile, std::string(),
                                                                     "Set Model Model"));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("ShowModel", &T::setShowModel, &T::getShowModel, 1,
                                                          "Show Model"));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("IsDynamicModel", &T::setIsDynamicModel,
                                                          &T::getIsDynamicModel, 0, "The Source Model is Dynamic"));
    // Takes effect at once on a key-frame model that is already loaded, without loading it again.
    addAttribute(new PersistentAttribAccessor<T, float>("ModelUpdateSpeed", &T::setModelUpdateSpeed,
                                                        &T::getModelUpdateSpeed, 1.0f, "Dynamic Model Update Speed"));
}

Nparticlevertexsys::Nparticlevertexsys_ScriptInterface* Nparticlevertexsys::Nparticlevertexsys_ScriptInterface::getInstance() {
    // Constructed on the first call and shared afterwards; the attributes are therefore added only
    // once.
    static Nparticlevertexsys_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
