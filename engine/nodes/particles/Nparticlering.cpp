/*
 * Simulates particles that circle a drifting centre and draws them as one batch of blended quads.
 * updateChildren integrates the live particles, packs the list and emits new ones through emitOne;
 * cullChildren turns the list into vertex positions and colours and submits them. The two share
 * particles_, which stays ordered oldest first. A pending rebuild or skin sends cullChildren
 * through load before it touches the vertex arrays.
 */
#include "engine/nodes/particles/Nparticlering.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/effectbase/AlwaysSavedAttrib.h"
#include "engine/nodes/particles/EmitterSupport.h"
#include "engine/scene/effectbase/RandomRange.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/runtime/Log.h"

namespace vexel::engine {

Nparticlering::Nparticlering() = default;

Nparticlering::~Nparticlering() = default;

// Live particles above a lowered maximum are not removed: updateChildren stops emitting until
// enough have died, and cullChildren leaves the surplus undrawn.
void Nparticlering::setCountMax(int32_t n) {
    emitters::setCountMax("Nparticlering::setCountMax", n, countMax_, rebuildPending_);
}

// The keys are kept for the getter, while updateChildren reads only the curve, so both have to
// change together here.
void Nparticlering::setAlphaValues(const std::vector<math::vec2>& keys) {
    alphaKeys_ = keys;
    emitters::rebuildAlphaCurve(alphaCurve_, alphaKeys_);
}

// Clearing the timer opens the emission window again from its start; clearing the accumulator
// keeps emission owed from the earlier run out of the new one.
void Nparticlering::reset(int32_t ignored) {
    Nsebase::reset(ignored);
    particles_.clear();
    emissionTimer_ = 0.0f;
    emitAccumulator_ = 0.0f;
}

void Nparticlering::updateChildren(uint32_t milliseconds, float dt) {
    Nsebase::updateChildren(milliseconds, dt);
    if (runState_ != kRunning) return;

    // Without keys, alpha follows colorChange_ like the other colour channels.
    const bool keyed = alphaCurve_.GetKeyCount() > 0;
    count_ = 0;
    size_t kept = 0;
    for (size_t i = 0; i < particles_.size(); ++i) {
        // Works on a copy and stores it at kept, which never passes i, so no unread particle is
        // overwritten. Expired ones are simply not stored.
        RingParticle p = particles_[i];
        p.age += dt;
        if (p.age > life_) continue;
        // The change values are per second: a sizeChange_ of 0.5 adds 0.01 in a step of 0.02 s.
        // Nothing stops size or radius at zero; a negative radius puts the particle on the
        // opposite side of its circle.
        p.size += sizeChange_ * dt;
        for (int c = 0; c < 4; ++c) p.colour.m[c] += colorChange_.m[c] * dt;
        p.velocity.addInPlace3(gravity_.scaled3(dt));
        // Applied once per step, whatever dt is: without gravity, a resistance of 0.1 takes a
        // speed of 10 to 9 after one step and 8.1 after two. The centre then moves with the
        // velocity already updated.
        p.velocity.mulScalar3(1.0f - resistance_);
        p.centre.addInPlace3(p.velocity.scaled3(dt));
        p.radius += radiusChange_ * dt;
        p.angle += p.angularSpeed * dt;
        // Has to follow the colour change above, whose alpha it replaces. The curve is read at the
        // age in seconds, not at a fraction of life_.
        if (keyed) p.colour.m[3] = emitters::alphaAt(alphaCurve_, p.age);
        particles_[kept++] = p;
        ++count_;
    }
    particles_.resize(kept);

    // The timer runs only while a window is set, and the step is added before the test. With a
    // window of 1 s and steps of 0.25 s, four steps emit and the fifth, at 1.25, returns.
    if (emitTime_ != 0.0f) {
        emissionTimer_ += dt;
        if (emitTime_ < emissionTimer_) return;
    }
    // No clamp of the step here: a long frame emits its whole share.
    const int32_t n = emitters::emissionCount(emitRate_, dt, dt, emitAccumulator_);
    // What n asks for beyond countMax_ is dropped by the loop, not queued.
    for (int32_t i = 0; i < n && count_ < countMax_; ++i) {
        emitOne();
        ++count_;
    }
}

// Draws a particle's random values once, at birth, so later changes to the ranges reach only new
// particles. The caller checks the maximum and raises count_.
void Nparticlering::emitOne() {
    RingParticle p;
    p.worldPending = absPosition_;
    p.centre = vec3(0.0f, 0.0f, 0.0f);
    p.colour = randomRangeVec4(colorMin_, colorMax_);
    p.age = 0.0f;
    p.size = randomRange(sizeMin_, sizeMax_);
    p.axis = randomRangeVec3(rotAxisMin_, rotAxisMax_);
    p.axis.Normalize();
    p.angle = randomRange(angleMin_, angleMax_);
    p.radius = randomRange(radiusMin_, radiusMax_);
    p.angularSpeed = randomRange(rotSpeedMin_, rotSpeedMax_);
    // Only the minimum direction is tested: when it is exactly zero, movDirMax_ is ignored and the
    // particle heads for movToPoint_. A point at (3, 0, 4) gives the direction (0.6, 0, 0.8), and
    // a speed of 2 the velocity (1.2, 0, 1.6). Nothing halts the particle at the point.
    const bool towardsPoint = movDirMin_.m[0] == 0.0f && movDirMin_.m[1] == 0.0f && movDirMin_.m[2] == 0.0f;
    vec3 direction = towardsPoint ? movToPoint_.sub3(p.centre) : randomRangeVec3(movDirMin_, movDirMax_);
    direction.Normalize();
    p.velocity = direction.scaled3(randomRange(movSpeedMin_, movSpeedMax_));
    particles_.push_back(p);
}

// The quad arrays are dealt with before the base class loads; the result is that of the base load
// alone.
bool Nparticlering::load(kernel::l3Object* view, const char* loadPath) {
    emitters::visitQuadArrays(*this, visited_, rebuildPending_, countMax_, emitAccumulator_, count_);
    return Nsebase::load(view, loadPath);
}

void Nparticlering::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (runState_ != kRunning || !queue) return;
    // Has to come before limit is computed, which depends on the size of the positions array.
    if (rebuildPending_ || skinPending_) load(view, getLoadPath());
    emitters::BillboardFrame f;
    if (!emitters::billboardFrame(queue, f)) return;
    // Bounded by the arrays as well as by countMax_: a maximum of 50 with room for 20 quads draws
    // 20. A negative maximum becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    const size_t limit =
        std::min(size_t(std::max(countMax_, 0)), positions.size() / emitters::kVerticesPerQuad);
    size_t drawn = 0;
    vec3 corners[4];
    for (RingParticle& p : particles_) {
        // As the list runs from oldest to youngest, the youngest go undrawn when room is short.
        if (drawn >= limit) break;
        mat44 r;
        r.MakeRotation(p.angle, p.axis.m[0], p.axis.m[1], p.axis.m[2]);
        // The x axis turned about the particle's axis gives the direction. About y with radius 2,
        // angle 0 gives (2, 0, 0) and the path lies in the xz plane; an axis along x leaves the
        // point at (2, 0, 0) for every angle.
        const vec3 onCircle = vec3(r.m[0], r.m[1], r.m[2]).scaled3(p.radius);
        // The circle stays where the node was at the particle's first draw.
        if (absPosition_ && p.worldPending) {
            p.centre = f.world.transformPoint44(p.centre);
            // Cleared so that the world matrix is applied to the centre only once.
            p.worldPending = false;
        }
        const vec3 anchor = emitters::billboardAnchor(f, p.centre.add3(onCircle), absPosition_, globalEffect_);
        if (followPath_) {
            // The heading is taken from the movement since the last draw. Straight up gives atan2
            // = 1.5708, and with the default followAngle_ of 1.57 the turn is nearly 0; movement
            // along +x gives -1.57.
            const vec3 d = anchor.sub3(p.lastAnchor);
            // Barely moved: the last turn stays.
            if (std::fabs(d.m[0]) > 0.0001f || std::fabs(d.m[1]) > 0.0001f)
                p.followAngle = std::atan2(d.m[1], d.m[0]) - followAngle_;
            // Stored even when the turn was kept, so the threshold measures one draw's movement
            // and not a sum over several.
            p.lastAnchor = anchor;
        }
        emitters::quadCorners(p.size * f.scale, followPath_, p.followAngle, corners);
        emitters::writeQuad(positions.data(), colors.data(), drawn, anchor, corners, packColorVec4(p.colour));
        ++drawn;
    }
    emitters::markQuadsWritten(*this, drawn);
    queue->submit(dynamic_cast<glrender::IRenderDevice*>(view), 1, this, f.cameraToWorld, f.projection, this,
                  skin_.get(), emitters::kBlendedBucket);
}

// Apart from Life, each default equals the member's initialiser in the class; change both
// together.
Nparticlering::Nparticlering_ScriptInterface::Nparticlering_ScriptInterface()
    : ClassScriptInterface(Nsebase::Nsebase_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    using T = Nparticlering;
    using V3 = const vec3&;
    using V4 = const vec4&;
    addAttribute(new PersistentAttribAccessor<T, int32_t>("IsAbsPosition", &T::setIsAbsPosition, &T::getIsAbsPosition,
                                                          0, "Is Abs position"));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("CountMax", &T::setCountMax, &T::getCountMax, 50, "CountMax"));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitRate", &T::setEmitRate, &T::getEmitRate, 20.0f, "EmitRate"));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitTime", &T::setEmitTime, &T::getEmitTime, 0.0f, "EmitTime"));
    addAttribute(new PersistentAttribAccessor<T, V3>("EmitRotAxisMin", &T::setEmitRotAxisMin, &T::getEmitRotAxisMin,
                                                     vec3(0, 1, 0), ""));
    addAttribute(new PersistentAttribAccessor<T, V3>("EmitRotAxisMax", &T::setEmitRotAxisMax, &T::getEmitRotAxisMax,
                                                     vec3(0, 1, 0), ""));
    // The attribute is known by this string, so its spelling has to stay as it is for data that
    // names it.
    addAttribute(new PersistentAttribAccessor<T, float>("EmitAngelMin", &T::setEmitAngelMin, &T::getEmitAngelMin, 0.0f, ""));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitAngelMax", &T::setEmitAngelMax, &T::getEmitAngelMax, 0.0f, ""));
    addAttribute(
        new PersistentAttribAccessor<T, float>("EmitRadiusMin", &T::setEmitRadiusMin, &T::getEmitRadiusMin, 1.0f, ""));
    addAttribute(
        new PersistentAttribAccessor<T, float>("EmitRadiusMax", &T::setEmitRadiusMax, &T::getEmitRadiusMax, 1.0f, ""));
    addAttribute(
        new PersistentAttribAccessor<T, float>("RadiusChange", &T::setRadiusChange, &T::getRadiusChange, 0.0f, ""));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitRotSpeedMin", &T::setEmitRotSpeedMin,
                                                        &T::getEmitRotSpeedMin, 1.0f, ""));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitRotSpeedMax", &T::setEmitRotSpeedMax,
                                                        &T::getEmitRotSpeedMax, 1.0f, ""));
    addAttribute(new PersistentAttribAccessor<T, V3>("EmitMovDirMin", &T::setEmitMovDirMin, &T::getEmitMovDirMin,
                                                     vec3(0, 1, 0), ""));
    addAttribute(new PersistentAttribAccessor<T, V3>("EmitMovDirMax", &T::setEmitMovDirMax, &T::getEmitMovDirMax,
                                                     vec3(0, 1, 0), ""));
    // Has an effect only on particles emitted while EmitMovDirMin is (0, 0, 0).
    addAttribute(new PersistentAttribAccessor<T, V3>("EmitMovToPoint", &T::setEmitMovToPoint, &T::getEmitMovToPoint,
                                                     vec3(0, 0, 0), ""));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitMovSpeedMin", &T::setEmitMovSpeedMin,
                                                        &T::getEmitMovSpeedMin, 1.0f, ""));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitMovSpeedMax", &T::setEmitMovSpeedMax,
                                                        &T::getEmitMovSpeedMax, 1.0f, ""));
    addAttribute(new PersistentAttribAccessor<T, V4>("EmitColorMin", &T::setEmitColorMin, &T::getEmitColorMin,
                                                     vec4(1, 1, 1, 1), "color"));
    addAttribute(new PersistentAttribAccessor<T, V4>("EmitColorMax", &T::setEmitColorMax, &T::getEmitColorMax,
                                                     vec4(1, 1, 1, 1), "color"));
    addAttribute(new PersistentAttribAccessor<T, V4>("ColorChange", &T::setColorChange, &T::getColorChange,
                                                     vec4(0, 0, 0, 0), "ColorChange"));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitSizeMin", &T::setEmitSizeMin, &T::getEmitSizeMin, 0.2f, ""));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitSizeMax", &T::setEmitSizeMax, &T::getEmitSizeMax, 0.2f, ""));
    addAttribute(new PersistentAttribAccessor<T, float>("SizeChange", &T::setSizeChange, &T::getSizeChange, 0.0f, ""));
    // Declared 5, constructed 2: written whatever its value, so that a saved
    // 5 does not come back as 2.
    addAttribute(new AlwaysSavedAttribAccessor<T, float>("Life", &T::setLife, &T::getLife, 5.0f, "Life"));
    addAttribute(new PersistentAttribAccessor<T, float>("Resistance", &T::setResistance, &T::getResistance, 0.0f,
                                                        "Resistance"));
    addAttribute(
        new PersistentAttribAccessor<T, V3>("Gravity", &T::setGravity, &T::getGravity, vec3(0, 0, 0), "Gravity"));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("IsGlobalEffect", &T::setIsGlobalEffect,
                                                          &T::getIsGlobalEffect, 0, "Is Global Effect?"));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("FollowPath", &T::setFollowPath, &T::getFollowPath, 0,
                                                          "Follow Path"));
    addAttribute(new PersistentAttribAccessor<T, float>("FollowAngle", &T::setFollowAngle, &T::getFollowAngle, 1.57f,
                                                        "Follow Path Angle"));
    // Only the keys are an attribute; setting them goes through setAlphaValues, which rebuilds the
    // curve from them.
    addAttribute(new PersistentAttribAccessor<T, const std::vector<math::vec2>&>(
        "AlphaValues", &T::setAlphaValues, &T::getAlphaValues, std::vector<math::vec2>(), "AlphaVector"));
}

Nparticlering::Nparticlering_ScriptInterface* Nparticlering::Nparticlering_ScriptInterface::getInstance() {
    static Nparticlering_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
