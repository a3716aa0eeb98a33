/*
 * Moves a node by recomputing its matrix at each running update, either from the rest pose plus
 * accumulated scale, spin, offset and orbit, or by a step from its present world pose towards a
 * target. updateChildren advances the clock, picks the state and installs what step returns. The
 * base-class matrix setter is used for this, since the class's own setMatrix would turn the
 * animated pose into the rest pose. The various restarts meet in restartCommon, which puts the
 * rest pose back and clears the accumulated motion.
 */
#include "engine/nodes/effects/Ntransdyna.h"

#include <cmath>

#include "engine/nodes/effects/Ncluster.h"
#include "engine/scene/files/EngineClasses.h"

namespace vexel::engine {

namespace {

// Distance to the target at or below which a flight counts as arrived.
constexpr float kTiny = 0.00001f;

// Compares exactly, without a tolerance: it tells an unset rate from a set one, however small.
bool isZero(const vec3& v) { return v.m[0] == 0.0f && v.m[1] == 0.0f && v.m[2] == 0.0f; }

vec3 translationOf(const mat44& m) { return vec3(m.m[12], m.m[13], m.m[14]); }

// Normalised, or unchanged when too short to have a direction.
vec3 normalisedAxis(const vec3& axis) {
    vec3 out = axis;
    out.Normalize();
    return out;
}

// Rotation by the angle about the axis, right-handed, in the row-vector
// writing; the identity for an axis too short to have a direction.
mat44 rotationAbout(const vec3& axis, float angle) {
    mat44 r;
    r.MakeRotation(angle, axis.m[0], axis.m[1], axis.m[2]);
    return r;
}

// Row-vector product a x b: a applied first.
mat44 then(const mat44& a, const mat44& b) {
    mat44 out;
    // The operands are swapped here so that callers can write them in the order in which they
    // apply.
    mat44::multiply44(out, b, a);
    return out;
}

}  // namespace

Ntransdyna::Ntransdyna() = default;
Ntransdyna::~Ntransdyna() = default;

bool Ntransdyna::writeAttribute(TiXmlElement* element) {
    // Has to be a copy, as the matrix is overwritten on the next line and put back after writing.
    // Both swaps go through the base setter; the class's own would leave the animated pose behind
    // as the rest pose.
    const mat44 animated = getMatrix();
    Transform<float>::setMatrix(rest_);
    const bool written = Ntransform::writeAttribute(element);
    Transform<float>::setMatrix(animated);
    return written;
}

void Ntransdyna::setMatrix(const mat44& m) {
    Transform<float>::setMatrix(m);
    rest_ = m;
}

bool Ntransdyna::load(kernel::l3Object* view, const char* loadPath) {
    // Picks up what the position, rotation and scale setters did before loading, which do not
    // reach rest_ by themselves. A load in the middle of a motion likewise makes the pose of that
    // moment the new rest pose.
    rest_ = getMatrix();
    return Node::load(view, loadPath);
}

// The angle starts again at zero, because one accumulated about the old axis means nothing about
// the new one. The speed is kept.
void Ntransdyna::setRotateAxis(const vec3& axis) {
    spinAxis_ = normalisedAxis(axis);
    spinAngle_ = 0.0f;
}

void Ntransdyna::setRotateAbsAxis(const vec3& axis) {
    orbitAxis_ = normalisedAxis(axis);
    orbitAngle_ = 0.0f;
}

// Pausing and resuming both go back to the rest pose and to time zero, so a resumed node starts
// its motion over instead of continuing it. state_ is left alone until the next unpaused update.
void Ntransdyna::setPause(bool paused) {
    paused_ = paused;
    restartCommon();
}

// Returns the motion settings, the target and the rest pose to their defaults, so that nothing of
// an earlier use carries over. The restart comes last because it reads rest_ and velocity0_.
void Ntransdyna::resetForReuse() {
    state_ = kWaiting;
    startTime_ = 0.0f;
    elapsed_ = 0.0f;
    duration_ = 0.0f;
    step_ = 0.0f;
    const vec3 zero(0.0f, 0.0f, 0.0f);
    scaleRate_ = zero;
    scale_ = vec3(1.0f, 1.0f, 1.0f);
    velocity0_ = zero;
    acceleration_ = zero;
    velocity_ = zero;
    offset_ = zero;
    spinAxis_ = zero;
    spinSpeed_ = 0.0f;
    spinAngle_ = 0.0f;
    orbitAxis_ = zero;
    orbitSpeed_ = 0.0f;
    orbitAngle_ = 0.0f;
    moveTarget_ = false;
    targetNode_.reset();
    targetPosition_ = zero;
    targetSpeed_ = 1.0f;
    arrived_ = false;
    paused_ = false;
    faceTravel_ = false;
    lastStep_ = vec3(1.0f, 0.0f, 0.0f);
    // The identity as the rest pose, installed by the restart.
    rest_.setIdentity();
    restartCommon();
}

// Keeps the rates, the target and state_, unlike resetForReuse. A node that was running is
// therefore still culled at its new place before the next update.
void Ntransdyna::placeAtRest(const mat44& m) {
    paused_ = false;
    rest_ = m;
    restartCommon();
}

void Ntransdyna::restart() {
    paused_ = false;
    // Hides the children until an update finds the start time reached.
    state_ = kWaiting;
    restartCommon();
}

void Ntransdyna::restartCommon() {
    Transform<float>::setMatrix(rest_);
    elapsed_ = 0.0f;
    arrived_ = false;
    scale_ = vec3(1.0f, 1.0f, 1.0f);
    spinAngle_ = 0.0f;
    orbitAngle_ = 0.0f;
    offset_ = vec3(0.0f, 0.0f, 0.0f);
    // Acceleration changes velocity_ during the motion, so it has to be taken again from the
    // configured start value.
    velocity_ = velocity0_;
    for (size_t i = 0; i < children_.size(); ++i) Ncluster::resetSubtree(children_[i].get());
}

void Ntransdyna::updateChildren(uint32_t milliseconds, float seconds) {
    if (paused_) {
        // A paused node may be placed freely and resumes from there.
        rest_ = getMatrix();
        Group::updateChildren(milliseconds, seconds);
        return;
    }
    elapsed_ += seconds;
    step_ = seconds;
    // The finished test comes first because the start time has passed by then too. With a start of
    // 2 and a duration of 3, the node waits below 2 seconds, runs from 2 up to and including 5,
    // and is finished beyond. Waiting or finished, it keeps its last matrix and its children are
    // not updated.
    if (isFinished()) state_ = kFinished;
    else if (startTime_ <= elapsed_) state_ = kRunning;
    else state_ = kWaiting;
    if (state_ != kRunning) return;
    Transform<float>::setMatrix(step(seconds));
    Group::updateChildren(milliseconds, seconds);
}

mat44 Ntransdyna::step(float dt) {
    mat44 m = rest_;
    if (moveTarget_) {
        // The node's position overwrites the stored point, so when the target node is taken away
        // the flight goes on to where it was last seen.
        if (targetNode_) targetPosition_ = translationOf(targetNode_->getCachedWorldMatrix());
        const mat44& world = getCachedWorldMatrix();
        vec3 d = targetPosition_.sub3(translationOf(world));
        // The length must be taken before d is normalised.
        const float n = std::sqrt(d.lengthSquared3());
        d.Normalize();
        float s = targetSpeed_ * dt;
        if (n <= kTiny) {
            arrived_ = true;
        } else if (n < s) {
            s = n;
            arrived_ = true;
        }
        m = world;
        m.m[12] += d.m[0] * s;
        m.m[13] += d.m[1] * s;
        m.m[14] += d.m[2] * s;
        // The step was made in world space, while the node's matrix is relative to its parent, so
        // the parent's transform is taken out again. A parent matrix without an inverse counts as
        // the identity.
        if (parent_) {
            mat44 inverseParent = parent_->getCachedWorldMatrix();
            if (!inverseParent.invertFull44()) inverseParent.setIdentity();
            m = then(m, inverseParent);
        }
    } else {
        mat44 d;
        bool moved = false;
        if (!isZero(scaleRate_)) {
            // Growth is linear, not compound: a rate of 0.5 held for 2 seconds takes the factor
            // from 1 to 2.
            scale_.addInPlace3(scaleRate_.scaled3(dt));
            d.setScale44(scale_.m[0], scale_.m[1], scale_.m[2]);
            moved = true;
        }
        if (spinSpeed_ != 0.0f) {
            spinAngle_ += spinSpeed_ * dt;
            d = then(d, rotationAbout(spinAxis_, spinAngle_));
            moved = true;
        }
        // Velocity is advanced before the offset. From rest with an acceleration of 10 and steps
        // of 0.1 s, the velocity goes 1, 2 and the offset 0.1, 0.3, so the path depends slightly
        // on the frame rate.
        if (!isZero(acceleration_)) velocity_.addInPlace3(acceleration_.scaled3(dt));
        if (!isZero(velocity_)) {
            offset_.addInPlace3(velocity_.scaled3(dt));
            // Added to the translation row after scale and spin, so neither of them bends or
            // stretches the path.
            d.m[12] += offset_.m[0];
            d.m[13] += offset_.m[1];
            d.m[14] += offset_.m[2];
            moved = true;
        }
        // Scaled, spun and moved in the rest pose's axes, about its origin.
        if (moved) m = then(d, m);
        if (orbitSpeed_ != 0.0f) {
            orbitAngle_ += orbitSpeed_ * dt;
            // Applied after the rest pose, so it turns the position as well as the orientation: a
            // node resting at (2, 0, 0) circles the parent's origin at distance 2 about the Y
            // axis.
            m = then(m, rotationAbout(orbitAxis_, orbitAngle_));
        }
    }
    if (faceTravel_) {
        // getMatrix still gives the previous pose here, because updateChildren installs the new
        // one after step returns. Old minus new points against the travel; a node that did not
        // move keeps its last direction.
        vec3 r = translationOf(getMatrix()).sub3(translationOf(m));
        if (!isZero(r)) lastStep_ = r;
        else r = lastStep_;
        if (!isZero(r)) {
            // Local +Z along the travel (minus r); straight up or down the
            // usual up vector has no sideways axis, so another one stands in.
            vec3 up(0.0f, 1.0f, 0.0f);
            vec3 z = r.scaled3(-1.0f);
            z.Normalize();
            // z has unit length, so the squared cross product is the squared sine of the angle to
            // up, and the limit means a sine below 0.000001. A straight fall gives zero and
            // switches to the Z axis.
            if (vec3::Cross(up, z).lengthSquared3() < 1e-12f) up = vec3(0.0f, 0.0f, 1.0f);
            mat44 facing;
            facing.MakeLookAt(0.0f, 0.0f, 0.0f, r.m[0], r.m[1], r.m[2], up.m[0], up.m[1], up.m[2]);
            // Replaces the first three rows and leaves the translation row, so facing the travel
            // discards scale, spin and any turn from the rest pose or orbit.
            for (int i = 0; i < 12; ++i) m.m[i] = facing.m[i];
        }
    }
    return m;
}

void Ntransdyna::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (state_ == kRunning) Group::cullChildren(view, queue);
}

Ntransdyna::Ntransdyna_ScriptInterface::Ntransdyna_ScriptInterface()
    : ClassScriptInterface(Ntransform::Ntransform_ScriptInterface::instance()) {
    using kernel::AttribAccessor;
    using kernel::PersistentAttribAccessor;
    using T = Ntransdyna;
    addAttribute(new AttribAccessor<T, int32_t>("Pause", &T::setPauseAttr, &T::getPauseAttr));
    // Writing any value restarts the node, 0 included, since the setter ignores its argument;
    // reading gives 1.
    addAttribute(new AttribAccessor<T, int32_t>("Reset", &T::setReset, &T::getReset));
    // Setting the start time also restarts the node and ends a pause, whereas a new duration
    // applies to the motion under way.
    addAttribute(new PersistentAttribAccessor<T, float>("StartTime", &T::setStartTime, &T::getStartTime, 0.0f));
    addAttribute(new PersistentAttribAccessor<T, float>("Duration", &T::setDuration, &T::getDuration, 0.0f));
    const vec3 zero(0.0f, 0.0f, 0.0f);
    addAttribute(
        new PersistentAttribAccessor<T, const vec3&>("Scaling", &T::setScaling, &T::getScaling, zero));
    addAttribute(new PersistentAttribAccessor<T, const vec3&>("Translation", &T::setInitialVelocity,
                                                              &T::getInitialVelocity, zero));
    addAttribute(new PersistentAttribAccessor<T, const vec3&>("Acceleration", &T::setAcceleration,
                                                              &T::getAcceleration, zero));
    addAttribute(
        new PersistentAttribAccessor<T, const vec3&>("RotateAxis", &T::setRotateAxis, &T::getRotateAxis, zero));
    addAttribute(new PersistentAttribAccessor<T, float>("RotSpeed", &T::setRotSpeed, &T::getRotSpeed, 0.0f));
    addAttribute(new PersistentAttribAccessor<T, const vec3&>("RotateAbsAxis", &T::setRotateAbsAxis,
                                                              &T::getRotateAbsAxis, zero));
    addAttribute(new PersistentAttribAccessor<T, float>("RotAbsSpeed", &T::setRotAbsSpeed, &T::getRotAbsSpeed, 0.0f));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("MoveTarget", &T::setMoveTargetAttr, &T::getMoveTarget, 0));
    // These two are bound straight to the fields. While a target node is set, each targeting step
    // replaces the position given here.
    addAttribute(new NodeMemberAttribAcccessor<T, vec3>("MoveTargetPos", &T::targetPosition_, zero));
    addAttribute(new NodeMemberAttribAcccessor<T, float>("MoveTargetSpeed", &T::targetSpeed_, 1.0f));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("TargetMovingDir", &T::setTargetMovingDirAttr,
                                                          &T::getTargetMovingDir, 0));
}

Ntransdyna::Ntransdyna_ScriptInterface* Ntransdyna::Ntransdyna_ScriptInterface::instance() {
    static Ntransdyna_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
