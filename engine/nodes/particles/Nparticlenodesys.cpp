/*
 * Runs an emitter in two phases. updateChildren ages, moves, drops and emits particles as plain
 * records; cullChildren, which has the view that loading and cloning take, gives records without a
 * holder their scene nodes. setNodeXml only parses and raises templatePending_, which the next
 * draw in the running state consumes. The child list and particles_ have to stay in step: a holder
 * is detached before its record goes, or the child would stay in the scene with nothing left to
 * move or remove it.
 */
#include "engine/nodes/particles/Nparticlenodesys.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>

#include "engine/nodes/particles/EmitterSupport.h"
#include "engine/scene/effectbase/RandomRange.h"
#include "engine/scene/files/SceneIO.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

Nparticlenodesys::Nparticlenodesys() : nodeElement_(std::make_unique<TiXmlElement>("node")) {}

Nparticlenodesys::~Nparticlenodesys() {
    dropHolders();
    particles_.clear();
    template_.reset();
}

// Detaches the holders from the child list but leaves the records as they are, so callers clear
// particles_ right after. Particles not yet drawn have no holder and are skipped.
void Nparticlenodesys::dropHolders() {
    for (NodeParticle& p : particles_) {
        if (p.holder) removeChild(p.holder.get());
    }
}

// The text is kept as given for getNodeXml, even when it does not parse. The element is a copy
// because the parsed document dies with this call, while the template is built from it only at a
// later draw.
void Nparticlenodesys::setNodeXml(const std::string& text) {
    nodeXml_ = text;
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    const TiXmlElement* root = document.RootElement();
    // Without an element the template stays invalid: the scene loader
    // refuses an element without a class.
    nodeElement_ = std::make_unique<TiXmlElement>(root ? *root : TiXmlElement("node"));
    // Particles that already have a holder keep their old clone; only those still waiting for one
    // get a clone of the new template.
    templatePending_ = true;
}

void Nparticlenodesys::setEmitTime(float seconds) {
    emitTime_ = seconds;
    reset(0);
}

void Nparticlenodesys::reset(int32_t ignored) {
    Nsebase::reset(ignored);
    dropHolders();
    particles_.clear();
}

void Nparticlenodesys::updateChildren(uint32_t milliseconds, float dt) {
    Nsebase::updateChildren(milliseconds, dt);
    if (runState_ != kRunning) return;

    // A particle rests through as many whole seconds as there are position
    // keys, and the one it starts in.
    const float restSeconds = float(posKeys_.size());
    // count_ is rebuilt from the survivors, and kept is the slot for the next one; packing forward
    // keeps the order, oldest first.
    count_ = 0;
    size_t kept = 0;
    for (size_t i = 0; i < particles_.size(); ++i) {
        NodeParticle& p = particles_[i];
        p.age += dt;
        // A particle whose age equals life_ still lives. The holder has to go here, since its
        // record is overwritten or cut off below.
        if (p.age > life_) {
            if (p.holder) removeChild(p.holder.get());
            continue;
        }
        // With two position keys a particle of age 2.9 truncates to 2 and rests; from age 3.0 on
        // it gains dt on each axis.
        if (std::trunc(p.age) > restSeconds) p.position.addInPlace3(vec3(dt, dt, dt));
        if (p.holder) {
            mat44 at;
            at.MakeTranslation(p.position.m[0], p.position.m[1], p.position.m[2]);
            p.holder->setMatrix(at);
        }
        if (kept != i) particles_[kept] = std::move(p);
        ++kept;
        ++count_;
    }
    particles_.resize(kept);

    // An emission time of 0 means no end. The test comes after the loop so that particles already
    // out go on ageing once the window has closed.
    if (emitTime_ != 0.0f && emitTime_ < elapsed_ - startTime_) return;
    // The second argument is capped at 0.1 s while the third keeps the full step: a frame of 0.5 s
    // passes 0.1 and 0.5.
    const int32_t n = emitters::emissionCount(emitRate_, std::min(dt, 0.1f), dt, emitAccumulator_);
    // With 48 alive, a maximum of 50 and n at 5, two are made and the loop drops the other three.
    for (int32_t i = 0; i < n && count_ < countMax_; ++i) {
        NodeParticle p;
        p.age = 0.0f;
        p.position = randomRangeVec3(rangeMin_, rangeMax_);
        particles_.push_back(std::move(p));
        ++count_;
    }
}

void Nparticlenodesys::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (runState_ != kRunning) return;
    if (templatePending_) {
        // Cleared before the load, so a failing template is tried once per setNodeXml and not at
        // each draw.
        templatePending_ = false;
        template_.reset(SceneIO::getInstance().load(view, nodeElement_.get(), getDesc().c_str(), nullptr));
        templateValid_ = template_.get() != nullptr;
    }
    if (templateValid_) {
        for (NodeParticle& p : particles_) {
            if (p.holder) continue;
            // A failing clone or holder stops for this frame; the particle
            // gets its node on a later draw.
            utils::AutoRef<Node> copy = template_->clone(view);
            if (!copy) break;
            utils::AutoRef<Ntransform> holder(dynamic_cast<Ntransform*>(kernel::l3Kernel_CreateObject("Ntransform")));
            if (!holder) break;
            holder->addChild(copy.get());
            addChild(holder.get());
            p.holder = holder;
        }
    }
    // Runs last so that the nodes added above are culled in this same draw.
    Group::cullChildren(view, queue);
}

// The defaults here equal the member initialisers in the class; change both together.
Nparticlenodesys::Nparticlenodesys_ScriptInterface::Nparticlenodesys_ScriptInterface()
    : ClassScriptInterface(Nsebase::Nsebase_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    using T = Nparticlenodesys;
    using V3 = const vec3&;
    using Keys = std::vector<vec3>;
    addAttribute(new PersistentAttribAccessor<T, const std::string&>("NodeXml", &T::setNodeXml, &T::getNodeXml,
                                                                     std::string(), "Node serialized xml"));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("IsAbsPosition", &T::setIsAbsPosition, &T::getIsAbsPosition,
                                                          0, "Is Abs position"));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("CountMax", &T::setCountMax, &T::getCountMax, 50, "CountMax"));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitRate", &T::setEmitRate, &T::getEmitRate, 20.0f, "EmitRate"));
    addAttribute(new PersistentAttribAccessor<T, float>("EmitTime", &T::setEmitTime, &T::getEmitTime, 0.0f, "EmitTime"));
    addAttribute(new PersistentAttribAccessor<T, V3>("EmitRangeMin", &T::setEmitRangeMin, &T::getEmitRangeMin,
                                                     vec3(0, 0, 0), "EmitRangeMin"));
    addAttribute(new PersistentAttribAccessor<T, V3>("EmitRangeMax", &T::setEmitRangeMax, &T::getEmitRangeMax,
                                                     vec3(0, 0, 0), "EmitRangeMax"));
    addAttribute(new PersistentAttribAccessor<T, V3>("EmitScaleMin", &T::setEmitScaleMin, &T::getEmitScaleMin,
                                                     vec3(1, 1, 1), "EmitScaleMin"));
    addAttribute(new PersistentAttribAccessor<T, V3>("EmitScaleMax", &T::setEmitScaleMax, &T::getEmitScaleMax,
                                                     vec3(1, 1, 1), "EmitScaleMax"));
    addAttribute(new PersistentAttribAccessor<T, float>("Life", &T::setLife, &T::getLife, 5.0f, "Life"));
    addAttribute(new PersistentAttribAccessor<T, float>("Resistance", &T::setResistance, &T::getResistance, 0.0f,
                                                        "Resistance"));
    addAttribute(
        new PersistentAttribAccessor<T, V3>("Gravity", &T::setGravity, &T::getGravity, vec3(0, 0, 0), "Gravity"));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("IsGlobalEffect", &T::setIsGlobalEffect,
                                                          &T::getIsGlobalEffect, 0, "Is Global Effect?"));
    // The getter returns the list by value and the setter takes a reference, hence the separate
    // type for each.
    addAttribute(new PersistentAttribAccessor<T, Keys, const Keys&>("PosKeyPoints", &T::setPosKeyPoints,
                                                                    &T::getPosKeyPoints, Keys(),
                                                                    "Postion change key poins"));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("ScaleInterpolation", &T::setScaleInterpolation,
                                                          &T::getScaleInterpolation, 0,
                                                          "scale change interpolation func"));
    addAttribute(new PersistentAttribAccessor<T, float>("PosInterval", &T::setPosInterval, &T::getPosInterval, 1.0f,
                                                        "Postion change interval"));
    addAttribute(new PersistentAttribAccessor<T, Keys, const Keys&>("ScaleKeyPoints", &T::setScaleKeyPoints,
                                                                    &T::getScaleKeyPoints, Keys(), "ScaleKeyPoints"));
    addAttribute(new PersistentAttribAccessor<T, int32_t>("PosInterpolation", &T::setPosInterpolation,
                                                          &T::getPosInterpolation, 0, "PosInterpolation"));
    addAttribute(new PersistentAttribAccessor<T, float>("ScaleInterval", &T::setScaleInterval, &T::getScaleInterval,
                                                        1.0f, "scale change interval"));
}

Nparticlenodesys::Nparticlenodesys_ScriptInterface* Nparticlenodesys::Nparticlenodesys_ScriptInterface::getInstance() {
    static Nparticlenodesys_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
