/*
 * Simulates an emitter on the CPU and turns its live particles into textured quads. updateChildren
 * ages, moves and compacts particles_, then lets emitOne append new ones, so the vector stays
 * ordered from oldest to newest. cullChildren runs load first when the arrays or the skin are
 * pending, then hands over to drawBillboards or drawPlanar, which fill positions and colors from
 * the particles and submit them. countMax_ limits both emission and drawing, and the space a
 * particle was born in decides how its position is read later.
 */
#include "engine/nodes/particles/Nparticlesys.h"

#include <ode/ode.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/nodes/particles/EmitterSupport.h"
#include "engine/scene/effectbase/RandomRange.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/render/RenderQueue.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/runtime/Log.h"

namespace vexel::engine {

namespace {

using emitters::BillboardFrame;

// The ray of one update pass: made at its start, destroyed at its end, in
// no space.
class PassRay {
public:
    // When no ray is wanted ray_ stays null and hit must not be called; updateChildren keeps to
    // this by testing the same space pointer that decided the argument. The length of 1 is only a
    // starting value, since hit sets the length before each test.
    explicit PassRay(bool wanted) : ray_(wanted ? dCreateRay(nullptr, dReal(1)) : nullptr) {}
    ~PassRay() {
        if (ray_) dGeomDestroy(ray_);
    }
    // The destructor frees the geom, so a copy would destroy the same ray twice.
    PassRay(const PassRay&) = delete;
    PassRay& operator=(const PassRay&) = delete;

    // The first contact of the segment from `from` along d (length L > 0)
    // with the space.
    bool hit(dxSpace* space, const vec3& from, const vec3& d, float length, vec3& contact) const {
        // Dividing by the length gives a unit direction, and the ray's own length then covers
        // exactly the step: d = (0, 3, 4) with length 5 becomes direction (0, 0.6, 0.8) over 5
        // units. A zero length would divide by zero, so the caller filters it out.
        const float inv = 1.0f / length;
        dGeomRaySetLength(ray_, dReal(length));
        dGeomRaySet(ray_, dReal(from.m[0]), dReal(from.m[1]), dReal(from.m[2]), dReal(d.m[0] * inv),
                    dReal(d.m[1] * inv), dReal(d.m[2] * inv));
        dContactGeom geom;
        // ODE treats a space as a geom, so the ray can be tested against all its contents in one
        // call. The flag value 1 allows one contact at most, which is why a single dContactGeom is
        // enough room.
        if (dCollide(ray_, reinterpret_cast<dGeomID>(space), 1, &geom, int(sizeof(dContactGeom))) < 1) return false;
        contact = vec3(float(geom.pos[0]), float(geom.pos[1]), float(geom.pos[2]));
        return true;
    }

private:
    dGeomID ray_;
};

}  // namespace

// Starts with an empty "node" element, so updateChildren has an element to hand to SEMgr even if
// no collide effect was ever set.
Nparticlesys::Nparticlesys() : collideElement_(std::make_unique<TiXmlElement>("node")) {}

// Defined here because the header only forward-declares TiXmlElement, and destroying the
// unique_ptr needs the complete type.
Nparticlesys::~Nparticlesys() = default;

// Passes the rebuild flag along with the count, as the vertex arrays are sized for a particle
// count. cullChildren looks at that flag and calls load before it draws.
void Nparticlesys::setCountMax(int32_t n) {
    emitters::setCountMax("Nparticlesys::setCountMax", n, countMax_, rebuildPending_);
}

// Setting the time also restarts the system: reset drops the live particles, so even writing the
// present value again empties the cloud.
void Nparticlesys::setEmitTime(float seconds) {
    emitTime_ = seconds;
    reset(0);
}

// The raw keys are kept for the getter, while the simulation reads only the curve. Both have to
// change together, or the attribute would show keys that are not in effect.
void Nparticlesys::setAlphaValues(const std::vector<math::vec2>& keys) {
    alphaKeys_ = keys;
    emitters::rebuildAlphaCurve(alphaCurve_, alphaKeys_);
}

void Nparticlesys::setCollideEffect(const std::string& text) {
    collideText_ = text;
    // Empty text is stored but not parsed, so the element and duration held so far stay in place.
    if (text.empty()) return;
    TiXmlDocument document;
    // The legacy encoding makes TinyXML take the bytes as they are instead of reading them as
    // UTF-8.
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    const TiXmlElement* root = document.RootElement();
    // The root belongs to the local document and dies with it, so a deep copy is kept. Text
    // without a root element falls back to an empty "node", which keeps the pointer non-null.
    collideElement_ = std::make_unique<TiXmlElement>(root ? *root : TiXmlElement("node"));
    const char* duration = root ? root->Attribute("duration") : nullptr;
    // A missing "duration" gives 1, while one that is present but not a number gives 0, as atof
    // does: "2.5" gives 2.5 and "abc" gives 0.
    collideDuration_ = duration ? float(std::atof(duration)) : 1.0f;
}

// count_ is not touched here; the next updateChildren recounts it before emission compares it with
// countMax_.
void Nparticlesys::reset(int32_t ignored) {
    Nsebase::reset(ignored);
    particles_.clear();
}

// The matrices submitted for drawing are not the node's own: drawBillboards passes the camera's
// and drawPlanar the identity. Sorting by them would place the emitter at the camera or at the
// origin.
float Nparticlesys::getDistanceSq(const mat44&, const mat44& eye) {
    return RenderDatas::getDistanceSq(worldMatrix_, eye);
}

// Survivors are handled before births. That frees places under countMax_ first, and a new particle
// is not moved or aged until the next pass, so it is drawn once exactly where it was born.
void Nparticlesys::updateChildren(uint32_t milliseconds, float dt) {
    Nsebase::updateChildren(milliseconds, dt);

    // The collision space is in world coordinates, and particles are too only with absPosition_,
    // so the test is limited to that case. A null space switches off both the ray and the tests.
    dxSpace* space = (absPosition_ && collide) ? getODESpace() : nullptr;
    const PassRay ray(space != nullptr);
    const bool keyed = alphaCurve_.GetKeyCount() > 0;
    // The loop reads the settings from locals: stores into the particles
    // could otherwise alias the members and force a reload per particle.
    const float life = life_;
    const vec3 gravityStep = gravity_.scaled3(dt);
    // Resistance acts once per pass and is not scaled by dt: with 0.1, a speed of 10 becomes 9
    // after one pass whatever its duration.
    const float keep = 1.0f - resistance_;
    const vec4 colourStep = colorChange_.mulScalar4(dt);
    const float sizeStep = sizeChange_ * dt;
    // The raw pointer and the size hold only while the vector does not grow, so nothing in the
    // loop may append to particles_.
    Particle* const all = particles_.data();
    const size_t total = particles_.size();
    int32_t counted = 0;
    size_t kept = 0;
    for (size_t i = 0; i < total; ++i) {
        // Updated in place; moved down only once an older one was removed.
        Particle& p = all[i];
        // The age moves first, so the life test and the alpha curve both see the age reached in
        // this pass. With a life of 2 and steps of 0.5, a particle is kept at 0.5, 1, 1.5 and 2
        // and dropped at 2.5.
        p.age += dt;
        // A particle whose age equals its life lives this frame.
        if (p.age > life) continue;
        // Velocity changes before position, so the step below already uses the new speed. From
        // rest with gravity -10, no resistance and dt 0.1, the velocity becomes -1 and the
        // particle moves by -0.1 in this same pass. Resistance damps the gravity just added as
        // well.
        for (int k = 0; k < 3; ++k) p.velocity.m[k] = (p.velocity.m[k] + gravityStep.m[k]) * keep;
        const vec3 target(p.position.m[0] + p.velocity.m[0] * dt, p.position.m[1] + p.velocity.m[1] * dt,
                          p.position.m[2] + p.velocity.m[2] * dt);
        if (space) {
            const vec3 d = target.sub3(p.position);
            const float length = std::sqrt(d.lengthSquared3());
            vec3 contact;
            // The threshold keeps the division in hit away from zero, and a particle that hardly
            // moves has no path worth testing.
            if (length > 0.0001f && ray.hit(space, p.position, d, length, contact)) {
                // The effect gets the contact point as a pure translation, without the direction
                // of flight. Skipping the rest of the loop body leaves the particle out of the
                // compaction, which is how a hit removes it.
                mat44 at;
                at.MakeTranslation(contact.m[0], contact.m[1], contact.m[2]);
                SEMgr::getInstance()->addTransform(collideElement_.get(), &at, 1.0f, nullptr);
                continue;
            }
        }
        p.position = target;
        for (int c = 0; c < 4; ++c) p.colour.m[c] += colourStep.m[c];
        p.size += sizeStep;
        p.rotation += p.rotationSpeed * dt;
        // Must follow the colour step: with keys present, the curve replaces the alpha that
        // colourStep has just changed, and colorChange_ then affects only red, green and blue.
        if (keyed) p.colour.m[3] = emitters::alphaAt(alphaCurve_, p.age);
        // Closes gaps without changing the order. If the second of four particles expires, the
        // first stays, the third moves to index 1, the fourth to index 2, and kept ends at 3.
        if (kept != i) all[kept] = p;
        ++kept;
        ++counted;
    }
    // Set before the early returns below, so getCount is right also when emission is over, paused
    // or not running.
    count_ = counted;
    particles_.resize(kept);

    // Zero means no time limit. Otherwise births stop once the time since the start exceeds
    // emitTime_, while the particles already alive go on until their life ends.
    if (emitTime_ != 0.0f && emitTime_ < elapsed_ - startTime_) return;
    if (paused_ || runState_ != kRunning) return;
    // The first step argument is held at 0.1 seconds and the second is the real one: a stall of
    // 0.5 seconds passes 0.1 and 0.5.
    const int32_t n = emitters::emissionCount(emitRate_, std::min(dt, 0.1f), dt, emitAccumulator_);
    // Births beyond the free places are dropped by this loop: with 38 of 40 places taken and n =
    // 5, two particles are made.
    for (int32_t i = 0; i < n && count_ < countMax_; ++i) {
        emitOne();
        ++count_;
    }
}

// Does not check countMax_, which is the caller's job. The push_back may move the whole vector, so
// pointers into particles_ do not survive this call.
void Nparticlesys::emitOne() {
    Particle p;
    p.position = randomRangeVec3(emitRangeMin_, emitRangeMax_);
    // World particles are placed once, at birth, and do not follow the node when it moves
    // afterwards. The order matters for the aim below, which takes movToPoint_ in the same space
    // as the finished position.
    if (absPosition_) p.position = worldMatrix_.transformPoint44(p.position);
    p.colour = randomRangeVec4(emitColorMin_, emitColorMax_);
    p.age = 0.0f;
    p.size = randomRange(emitSizeMin_, emitSizeMax_);
    // A minimum direction of exactly zero is the switch for aiming at movToPoint_; emitDirMax_ is
    // not read in that case. A particle born at (1, 0, 0) with the point at the origin gets
    // direction (-1, 0, 0), and with speed 3 a velocity of (-3, 0, 0).
    const bool towardsPoint = emitDirMin_.m[0] == 0.0f && emitDirMin_.m[1] == 0.0f && emitDirMin_.m[2] == 0.0f;
    vec3 direction = towardsPoint ? movToPoint_.sub3(p.position) : randomRangeVec3(emitDirMin_, emitDirMax_);
    // Random directions come out with different lengths. Normalising leaves the speed range alone
    // to decide how fast the particle flies.
    direction.Normalize();
    p.velocity = direction.scaled3(randomRange(emitSpeedMin_, emitSpeedMax_));
    p.rotation = 0.0f;
    p.rotationSpeed = randomRange(rotateSpeedMin_, rotateSpeedMax_);
    particles_.push_back(p);
}

bool Nparticlesys::load(kernel::l3Object* view, const char* loadPath) {
    emitters::visitQuadArrays(*this, visited_, rebuildPending_, countMax_, emitAccumulator_, count_);
    return Nsebase::load(view, loadPath);
}

void Nparticlesys::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    // rebuildPending_ starts true, so the first cull loads before anything is drawn. Doing the
    // work here, not in the setters, means the arrays are ready whenever the draw methods write to
    // them.
    if (rebuildPending_ || skinPending_) load(view, getLoadPath());
    // This also protects the draw methods: a negative countMax_ cast to size_t would become a huge
    // limit.
    if (countMax_ <= 0 || !queue) return;
    if (planar_) {
        drawPlanar(view, queue);
    } else {
        drawBillboards(view, queue);
    }
}

void Nparticlesys::drawBillboards(kernel::l3Object* view, RenderQueue* queue) {
    BillboardFrame f;
    if (!emitters::billboardFrame(queue, f)) return;
    // The smaller of the two limits keeps the writes inside the arrays, which may have been built
    // for another count: countMax_ 40 with room for 30 quads draws 30.
    const size_t limit = std::min(size_t(countMax_), positions.size() / emitters::kVerticesPerQuad);
    const bool abs = absPosition_, global = globalEffect_, follow = followPath_;
    const float followAngle = followAngle_;
    vec3* const vertices = positions.data();
    uint32_t* const colours = colors.data();
    size_t drawn = 0;
    for (const Particle& p : particles_) {
        // As the vector is ordered by age, it is the newest particles that go undrawn when the
        // limit is reached.
        if (drawn >= limit) break;
        const vec3 anchor = emitters::billboardAnchor(f, p.position, abs, global);
        emitters::writeBillboard(f, vertices, colours, drawn, anchor, p.size, p.rotation, follow, p.velocity,
                                 followAngle, packColorVec4(p.colour));
        ++drawn;
    }
    // Called before the return for an empty cloud, so that the arrays also learn of a count of
    // zero and do not keep the quads of an earlier frame.
    emitters::markQuadsWritten(*this, drawn);
    if (drawn == 0) return;
    // The world matrix submitted is cameraToWorld, so the written vertices must be in camera
    // space, whichever of the three particle spaces the anchor came from.
    queue->submit(dynamic_cast<glrender::IRenderDevice*>(view), 1, this, f.cameraToWorld, f.projection, this,
                  skin_.get(), emitters::kBlendedBucket);
}

// Uses particle x and y directly as screen positions, with no conversion for the node or the
// camera: -1 and 1 are opposite screen edges, so a size of 0.2 gives a quad 0.4 wide on a screen 2
// wide.
void Nparticlesys::drawPlanar(kernel::l3Object* view, RenderQueue* queue) {
    BillboardFrame f;
    if (!emitters::billboardFrame(queue, f)) return;
    const size_t limit = std::min(size_t(countMax_), positions.size() / emitters::kVerticesPerQuad);
    size_t drawn = 0;
    vec3 corners[4];
    for (const Particle& p : particles_) {
        if (drawn >= limit) break;
        bool turned = p.rotation != 0.0f;
        float angle = p.rotation;
        // Following the path replaces the particle's own rotation. For a velocity of (0, 1), atan2
        // gives about 1.5708, and less the default angle of 1.57 that is almost zero, so a quad
        // moving up stands upright.
        if (followPath_) {
            turned = true;
            angle = std::atan2(p.velocity.m[1], p.velocity.m[0]) - followAngle_;
        }
        emitters::quadCorners(p.size, turned, angle, corners);
        // The particle's depth is not used: the quads lie in the screen.
        emitters::writeQuad(positions.data(), colors.data(), drawn, vec3(p.position.m[0], p.position.m[1], 0.0f),
                            corners, packColorVec4(p.colour));
        ++drawn;
    }
    emitters::markQuadsWritten(*this, drawn);
    if (drawn == 0) return;
    // T in the projection's place cancels the camera's view: the vertices
    // reach the device as normalised device coordinates.
    queue->submit(dynamic_cast<glrender::IRenderDevice*>(view), 4, this, mat44::identity44(), f.cameraToWorld, this,
                  skin_.get(), emitters::kBlendedBucket);
}

// The defaults given here repeat the member initialisers in the header. Change both together, or a
// new object will differ from its declared defaults.
Nparticlesys::Nparticlesys_ScriptInterface::Nparticlesys_ScriptInterface()
    : ClassScriptInterface(Nsebase::Nsebase_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    using T = Nparticlesys;
    using Keys = const std::vector<math::vec2>&;
    // "2d平面粒子" in the engine's code page (CP936).
    static const char kPlanarText[] = "2d\xC6\xBD\xC3\xE6\xC1\xA3\xD7\xD3";
    addAttribute(new PersistentAttribAccessor<T, int32_t>("Planar", &T::setPlanar, &T::getPlanar, 0, kPlanarText));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("IsAbsPosition", &T::setIsAbsPosition, &T::getIsAbsPosition,
                                                          0, "Is Abs position"));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("CountMax", &T::setCountMax, &T::getCountMax, 40, "CountMax"));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitRate", &T::setEmitRate, &T::getEmitRate, 20.0f, "EmitRate"));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitTime", &T::setEmitTime, &T::getEmitTime, 0.0f, "EmitTime"));
    // Bound to the Vec form because setEmitRangeMin takes three floats, which does not fit an
    // accessor that passes one vec3.
    addAttribute(new PersistentAttribAccessor<T, const vec3&>("EmitRangeMin", &T::setEmitRangeMinVec,
                                                              &T::getEmitRangeMin, vec3(0, 0, 0), "EmitRangeMin"));
    addAttribute(new PersistentAttribAccessor<T, const vec3&>("EmitRangeMax", &T::setEmitRangeMaxVec,
                                                              &T::getEmitRangeMax, vec3(0, 0, 0), "EmitRangeMax"));
    addAttribute(new PersistentAttribAccessor<T, const vec3&>("EmitDirMin", &T::setEmitDirMin, &T::getEmitDirMin,
                                                              vec3(-0.5f, 1.0f, -0.5f), "EmitDirMin"));
    addAttribute(new PersistentAttribAccessor<T, const vec3&>("EmitDirMax", &T::setEmitDirMax, &T::getEmitDirMax,
                                                              vec3(0.5f, 1.0f, 0.5f), "EmitDirMax"));
    addAttribute(new PersistentAttribAccessor<T, const vec3&>("MovToPoint", &T::setMovToPoint, &T::getMovToPoint,
                                                              vec3(0, 0, 0), "MovToPoint"));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitSpeedMin", &T::setEmitSpeedMin, &T::getEmitSpeedMin, 2.5f,
                                                        "EmitSpeedMin"));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitSpeedMax", &T::setEmitSpeedMax, &T::getEmitSpeedMax, 5.0f,
                                                        "EmitSpeedMax"));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitSizeMin", &T::setEmitSizeMin, &T::getEmitSizeMin, 0.2f,
                                                        "EmitSizeMin"));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitSizeMax", &T::setEmitSizeMax, &T::getEmitSizeMax, 0.2f,
                                                        "EmitSizeMax"));
    addAttribute(new PersistentAttribAccessor<T, float>("SizeChange", &T::setSizeChange, &T::getSizeChange, 0.0f, ""));
    addAttribute(new PersistentAttribAccessor<T, const vec4&>("EmitColorMin", &T::setEmitColorMin, &T::getEmitColorMin,
                                                              vec4(1, 1, 1, 1), "color"));
    addAttribute(new PersistentAttribAccessor<T, const vec4&>("EmitColorMax", &T::setEmitColorMax, &T::getEmitColorMax,
                                                              vec4(1, 1, 1, 1), "color"));
    addAttribute(new PersistentAttribAccessor<T, const vec4&>("ColorChange", &T::setColorChange, &T::getColorChange,
                                                              vec4(0, 0, 0, 0), "ColorChange"));
    addAttribute(new PersistentAttribAccessor<T, Keys>("AlphaValues", &T::setAlphaValues, &T::getAlphaValues,
                                                       std::vector<math::vec2>(), "AlphaVector"));
    addAttribute(new PersistentAttribAccessor<T, float>("Life", &T::setLife, &T::getLife, 2.0f, "Life"));
    addAttribute(new PersistentAttribAccessor<T, float>("Resistance", &T::setResistance, &T::getResistance, 0.0f,
                                                        "Resistance"));
    addAttribute(new PersistentAttribAccessor<T, const vec3&>("Gravity", &T::setGravity, &T::getGravity, vec3(0, 0, 0),
                                                              "Gravity"));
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
    // A plain member: bound through the member pointer, whatever the place
    // of the member in this multiply derived object.
    addAttribute(new NodeMemberAttribAcccessor<T, bool>("collide", &T::collide, false));
    addAttribute(new PersistentAttribAccessor<T, const std::string&>("collide_effect", &T::setCollideEffect,
                                                                     &T::getCollideEffect, std::string(), "multiline"));
}

// Built on the first call, so it does not depend on the order in which static objects of different
// source files are set up.
Nparticlesys::Nparticlesys_ScriptInterface* Nparticlesys::Nparticlesys_ScriptInterface::getInstance() {
    static Nparticlesys_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
