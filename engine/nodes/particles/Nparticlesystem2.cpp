/*
 * Runs a particle system whose behaviour lies in two scripts, one run at a particle's birth and
 * one on every later pass. Both work on one shared set of variables: the host copies a particle
 * in, runs the script and copies the result out, so only one particle can be in work at a time.
 * Particles move between the linked lists live_ and free_ and are reused. Simulation is driven by
 * cull, which refreshes device objects, updates and emits, then draws if anything is alive.
 * FadeIn, FadeOut and PopOut change the running state, and loadText applies the settings, scripts
 * and paths of a file.
 */
#include "engine/nodes/particles/Nparticlesystem2.h"

#include <tinyxml.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

namespace {

using kernel::ExpLValue;
using kernel::NodeRef;
using kernel::ObjectRef;

// Takes the size from path 0 and red, green and blue from paths 1 to 3. EvalPath gives 0 for a
// path that does not exist, so without paths the particles are black and have no size. _tempv1_
// keeps a random drift for the update script.
const char* const kDefaultInitScript =
    "void main () {"
    "_lifetime_ = 1;"
    "_age_ = 0;"
    "_red_ = _psys_.EvalPath(1, _age_);"
    "_green_ = _psys_.EvalPath(2, _age_);"
    "_blue_ = _psys_.EvalPath(3, _age_);"
    "_size_x_ = _psys_.EvalPath(0, _age_);"
    "_size_y_ = _psys_.EvalPath(0, _age_);"
    "_position_ = [0, 0, 0];"
    "_alpha_ = 255.0 * (_lifetime_ - _age_) / _lifetime_;"
    "_tempv1_ = [_rand_range(-0.1,0.1),_rand_range(-0.1,0.1),_rand_range(-0.1,0.1)];"
    "}";

// The drift is added once per run, not per second. Alpha falls with age: at age 0.25 of a lifetime
// of 1 it is 255 x 0.75 = 191.25. The test for a negative alpha is needed because a particle runs
// once more after passing its lifetime, and copyOut keeps only the low 8 bits, so -1 would show as
// fully opaque.
const char* const kDefaultUpdateScript =
    "void main () {"
    "_position_ += _tempv1_;"
    "_size_x_ = _psys_.EvalPath(0,_age_);"
    "_size_y_ = _psys_.EvalPath(0,_age_);"
    "_red_ = _psys_.EvalPath(1, _age_);"
    "_green_ = _psys_.EvalPath(2, _age_);"
    "_blue_ = _psys_.EvalPath(3, _age_);"
    "_alpha_ = 255.0 * (_lifetime_ - _age_) / _lifetime_;"
    "if (_alpha_ < 0) _alpha_ = 0;"
    "}";

// The 32-bit count wraps after about 49.7 days. Unsigned differences stay right across the wrap:
// from 4294967290 to 10 is 16 ms.
uint32_t nowMs() { return static_cast<uint32_t>(l3Kernel_GetTimeMs()); }

// trunc(seconds x 1000) evaluated in float, so that key times and look-ups
// agree whatever the compiler keeps in wider registers; values outside the
// int range (and NaN) are held at its limits instead of converting wildly.
int32_t millisecondsOf(float seconds) {
    const float ms = seconds * 1000.0f;
    if (std::isnan(ms)) return 0;
    // This is the largest float below 2^31; the next one no longer fits an int. On the negative
    // side -2^31 itself is an exact float, so that limit can be written directly.
    if (ms >= 2147483520.0f) return INT32_MAX;
    if (ms <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(ms);
}

// The C library's atoi/atof reading of an attribute: leading blanks
// skipped, the number ends at the first character that does not fit, no
// number (or no attribute) reads as 0. Out-of-range integers stop at the
// int limits.
int32_t intAttribute(const TiXmlElement* element, const char* name) {
    const char* text = element ? element->Attribute(name) : nullptr;
    if (!text) return 0;
    const long value = std::strtol(text, nullptr, 10);
    // Matters where long has 64 bits: "3000000000" is read in full and then held at 2147483647.
    // With a 32-bit long, strtol already stops at the same limits.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

float floatAttribute(const TiXmlElement* element, const char* name) {
    const char* text = element ? element->Attribute(name) : nullptr;
    return text ? static_cast<float>(std::strtod(text, nullptr)) : 0.0f;
}

// A missing attribute arrives as null and matches nothing, which lets the mode functions below
// take the result of Attribute directly.
bool textIs(const char* text, const char* expected) { return text && std::strcmp(text, expected) == 0; }

// A path's modes by their file names; unknown or missing names give the
// defaults (identity, linear).
int32_t repeatOf(const char* name) {
    if (textIs(name, "loop")) return math::DynamicModes::LOOPED;
    if (textIs(name, "clamp")) return math::DynamicModes::CLAMPED;
    return math::DynamicModes::IDENTITY;
}

int32_t interpolationOf(const char* name) {
    if (textIs(name, "step")) return math::DynamicModes::STEP;
    if (textIs(name, "spline")) return math::DynamicModes::SPLINE;
    return math::DynamicModes::LINEAR;
}

// Blend modes by file name; -1 for a name that is none of them.
int32_t blendModeOf(const char* name) {
    // A missing attribute means the same as "default", while an unknown name gives -1, which
    // loadText takes as a sign to keep the present mode.
    if (!name) return 4;
    if (textIs(name, "none")) return 0;
    if (textIs(name, "add")) return 1;
    if (textIs(name, "blend")) return 3;
    if (textIs(name, "default")) return 4;
    return -1;
}

// The text of a script file named by the element's "file"; false when the
// element names one that cannot be read.
bool readScriptFile(const TiXmlElement* element, std::string& text, bool& present) {
    // There are three outcomes: no file named gives true with present false, a file that was read
    // gives true with present true, and an unreadable file gives false. The caller can thus tell
    // "keep the current script" from "refuse the load".
    present = false;
    const char* path = element ? element->Attribute("file") : nullptr;
    if (!path) return true;
    if (!readTreeFile(path, text)) {
        kernel::logError("[Nparticlesystem2::load] open script file %s failed.\r\n", path);
        return false;
    }
    present = true;
    return true;
}

}  // namespace

// The 19 script cells shared by both tasks. The host keeps the storage
// pointers so that copying a particle in and out costs no calls.
struct Nparticlesystem2::Variables {
    // Constants to the scripts (they cannot assign them); the host sets them
    // around its runs.
    NodeRef<kernel::ExpConstant<ObjectRef>> psys{new kernel::ExpConstant<ObjectRef>(std::string("Nparticlesystem2"))};
    // Seconds since startTime_, set by beginRun, so all particles of one pass see the same value.
    NodeRef<kernel::ExpConstant<float>> psysAge{new kernel::ExpConstant<float>(0.0f)};
    NodeRef<ExpLValue<vec3>> position{new ExpLValue<vec3>()};
    // Colours are full integers here, so a script can go outside 0 to 255 while it calculates. The
    // narrowing happens in copyOut.
    NodeRef<ExpLValue<int32_t>> red{new ExpLValue<int32_t>()};
    NodeRef<ExpLValue<int32_t>> green{new ExpLValue<int32_t>()};
    NodeRef<ExpLValue<int32_t>> blue{new ExpLValue<int32_t>()};
    NodeRef<ExpLValue<int32_t>> alpha{new ExpLValue<int32_t>()};
    NodeRef<ExpLValue<float>> lifetime{new ExpLValue<float>()};
    NodeRef<ExpLValue<float>> rotation{new ExpLValue<float>()};
    NodeRef<ExpLValue<float>> sizeX{new ExpLValue<float>()};
    NodeRef<ExpLValue<float>> sizeY{new ExpLValue<float>()};
    NodeRef<ExpLValue<float>> age{new ExpLValue<float>()};
    // In milliseconds, unlike age and psysAge, which are in seconds.
    NodeRef<ExpLValue<float>> elapsed{new ExpLValue<float>()};
    NodeRef<ExpLValue<vec3>> tempv[4] = {NodeRef<ExpLValue<vec3>>(new ExpLValue<vec3>()),
                                         NodeRef<ExpLValue<vec3>>(new ExpLValue<vec3>()),
                                         NodeRef<ExpLValue<vec3>>(new ExpLValue<vec3>()),
                                         NodeRef<ExpLValue<vec3>>(new ExpLValue<vec3>())};
    NodeRef<ExpLValue<mat44>> tempm[2] = {NodeRef<ExpLValue<mat44>>(new ExpLValue<mat44>()),
                                          NodeRef<ExpLValue<mat44>>(new ExpLValue<mat44>())};

    // Script vectors start as (1, 0, 0); the first run sees zeros instead.
    Variables() {
        *position->getStorage() = vec3(0.0f, 0.0f, 0.0f);
        for (auto& v : tempv) *v->getStorage() = vec3(0.0f, 0.0f, 0.0f);
    }

    // Both tasks are bound to the same cells, which is what lets one copyIn and copyOut serve
    // either script. The constructor binds before it loads the default scripts, so the names are
    // in place when scripts that use them are loaded.
    void bind(kernel::ScriptTask& task, bool update) {
        task.BindVariable("_psys_", psys.get());
        task.BindVariable("_psys_age_", psysAge.get());
        task.BindVariable("_position_", position.get());
        task.BindVariable("_red_", red.get());
        task.BindVariable("_green_", green.get());
        task.BindVariable("_blue_", blue.get());
        task.BindVariable("_alpha_", alpha.get());
        task.BindVariable("_lifetime_", lifetime.get());
        task.BindVariable("_rotation_", rotation.get());
        task.BindVariable("_size_x_", sizeX.get());
        task.BindVariable("_size_y_", sizeY.get());
        task.BindVariable("_age_", age.get());
        static const char* const kVectors[4] = {"_tempv1_", "_tempv2_", "_tempv3_", "_tempv4_"};
        for (int i = 0; i < 4; ++i) task.BindVariable(kVectors[i], tempv[i].get());
        task.BindVariable("_tempm1_", tempm[0].get());
        task.BindVariable("_tempm2_", tempm[1].get());
        // A newborn particle has no earlier run to measure from, so the init script is not given
        // this name.
        if (update) task.BindVariable("_elapsed_", elapsed.get());
    }
};

Nparticlesystem2::Nparticlesystem2() : vars_(new Variables) {
    owner = static_cast<Node*>(this);
    usage = 1;
    // The cast yields null if no Skin could be created, hence the test on the next line. The skin
    // is marked as loaded by hand, since nothing here reads it from a file.
    skin_ = utils::AutoRef<Skin>(dynamic_cast<Skin*>(kernel::l3Kernel_CreateObject("Skin", nullptr)));
    if (skin_) skin_->setState(kernel::l3Resource::kStateLoaded);
    vars_->bind(initTask_, false);
    vars_->bind(updateTask_, true);
    // The default scripts let the node run before any file is loaded, and they stay in use for a
    // file that names no scripts.
    initTask_.LoadScript(kDefaultInitScript);
    updateTask_.LoadScript(kDefaultUpdateScript);
}

Nparticlesystem2::~Nparticlesystem2() {
    freeList(live_);
    // The free list owns its particles just as the live list does, since dead ones are parked
    // there and not deleted.
    freeList(free_);
    liveCount_ = 0;
    // The device is looked up by name because it may already be gone; in that case there is
    // nothing to release through it and the block is skipped.
    if (glrender::IRenderDevice* device =
            dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"))) {
        releaseDeviceObjects(device);
        if (shader_) device->FreeShader(shader_);
        shader_ = nullptr;
    }
    // The vertex and index buffers are the render data's streams, freed by
    // its destructor through the same device.
    delete vars_;
}

// Takes the head by reference, so the member itself ends up null. The next pointer is read before
// the delete, as it lies inside the freed particle.
void Nparticlesystem2::freeList(ScriptParticle*& head) {
    while (head) {
        ScriptParticle* next = head->next;
        delete head;
        head = next;
    }
}

uint32_t Nparticlesystem2::getCapacity() const {
    // A negative count turns into a very large unsigned number, so the cap below makes it
    // kMaxParticles.
    const uint32_t capacity = static_cast<uint32_t>(fixCountEnabled_ ? fixedCount_ : maxParticleCount_);
    return capacity < kMaxParticles ? capacity : kMaxParticles;
}

// ---------------------------------------------------------------- scripts

void Nparticlesystem2::beginRun(uint32_t now) {
    *vars_->psys->hostValue() = ObjectRef(static_cast<Node*>(this));
    *vars_->psysAge->hostValue() = static_cast<float>(now - startTime_) * 0.001f;
}

// Ends what beginRun started: the reference to this node is dropped, so the node does not hold one
// to itself between passes. Each beginRun needs its endRun.
void Nparticlesystem2::endRun() { vars_->psys->hostValue()->reset(); }

// The cells still hold the particle handled before, so a field left out here would leak from one
// particle to the next. The caller sets the elapsed time itself.
void Nparticlesystem2::copyIn(const ScriptParticle& p) {
    Variables& v = *vars_;
    *v.position->getStorage() = p.position;
    *v.red->getStorage() = p.red;
    *v.green->getStorage() = p.green;
    *v.blue->getStorage() = p.blue;
    *v.alpha->getStorage() = p.alpha;
    *v.age->getStorage() = p.age;
    *v.lifetime->getStorage() = p.lifetime;
    *v.rotation->getStorage() = p.rotation;
    *v.sizeX->getStorage() = p.sizeX;
    *v.sizeY->getStorage() = p.sizeY;
    for (int i = 0; i < 4; ++i) *v.tempv[i]->getStorage() = p.tempv[i];
    for (int i = 0; i < 2; ++i) *v.tempm[i]->getStorage() = p.tempm[i];
}

// Age and lifetime are read back too, so a script can shorten or lengthen a particle's life by
// assigning them. The narrowed colours are what the next copyIn hands to the script: 300 comes
// back as 44.
void Nparticlesystem2::copyOut(ScriptParticle& p) {
    Variables& v = *vars_;
    p.position = *v.position->getStorage();
    // The low 8 bits, not clamped: 300 is drawn as 44 and -1 as 255.
    p.red = static_cast<uint8_t>(*v.red->getStorage());
    p.green = static_cast<uint8_t>(*v.green->getStorage());
    p.blue = static_cast<uint8_t>(*v.blue->getStorage());
    p.alpha = static_cast<uint8_t>(*v.alpha->getStorage());
    p.age = *v.age->getStorage();
    p.lifetime = *v.lifetime->getStorage();
    p.rotation = *v.rotation->getStorage();
    p.sizeX = *v.sizeX->getStorage();
    p.sizeY = *v.sizeY->getStorage();
    for (int i = 0; i < 4; ++i) p.tempv[i] = *v.tempv[i]->getStorage();
    for (int i = 0; i < 2; ++i) p.tempm[i] = *v.tempm[i]->getStorage();
}

// A reused particle still carries its old values. Callers must link it, run the init script, copy
// out and set lastUpdate before it is used.
ScriptParticle* Nparticlesystem2::takeParticle() {
    if (free_) {
        ScriptParticle* p = free_;
        free_ = p->next;
        p->next = nullptr;
        return p;
    }
    return new ScriptParticle;
}

// ---------------------------------------------------------------- simulation

void Nparticlesystem2::spawnParticles(uint32_t count, uint32_t now) {
    // A spawn replaces the present cloud. Clearing first also puts the old particles on the free
    // list, where the loop below picks them up again.
    killAllParticles();
    // Only the hard limit applies here, not getCapacity, so a spawn may exceed the capacity;
    // emitParticles then adds nothing until enough have died.
    if (count > kMaxParticles) count = kMaxParticles;
    for (uint32_t i = 0; i < count; ++i) {
        ScriptParticle* p = takeParticle();
        p->next = live_;
        live_ = p;
    }
    liveCount_ = count;
    beginRun(now);
    // Only age and rotation are cleared for each particle. The other cells hold what the run
    // before left in them, so an init script has to assign whatever else it relies on.
    for (ScriptParticle* p = live_; p; p = p->next) {
        *vars_->age->getStorage() = 0.0f;
        *vars_->rotation->getStorage() = 0.0f;
        initTask_.run();
        copyOut(*p);
        p->lastUpdate = now;
    }
    endRun();
}

// Moves the whole live list to the free list without giving memory back, so a later start needs
// fewer allocations.
void Nparticlesystem2::killAllParticles() {
    while (live_) {
        ScriptParticle* p = live_;
        live_ = p->next;
        p->next = free_;
        free_ = p;
    }
    liveCount_ = 0;
}

void Nparticlesystem2::updateParticles(uint32_t now) {
    // Without particles there are no positions to measure, so a unit box stands in and the bound
    // stays valid.
    if (liveCount_ == 0) {
        boxMin_ = vec3(0.0f, 0.0f, 0.0f);
        boxMax_ = vec3(1.0f, 1.0f, 1.0f);
        invalidateBound(true);
        return;
    }
    beginRun(now);
    // The box starts inside out, so the first position sets both corners.
    vec3 low(999999.0f, 999999.0f, 999999.0f), high(-999999.0f, -999999.0f, -999999.0f);
    bool any = false;
    // link points at the pointer that leads to the current particle: first live_, later the next
    // field of the last survivor. A particle can so be unlinked without a special case for the
    // head.
    ScriptParticle** link = &live_;
    // With a lifetime of 1 and passes of 0.4 seconds, a particle runs at ages 0.4, 0.8 and 1.2 and
    // is removed at the start of the fourth pass.
    while (ScriptParticle* p = *link) {
        // Dead only once the age of the previous run exceeds the lifetime.
        if (p->lifetime < p->age) {
            *link = p->next;
            // Has to come after the list has been closed around p, because it overwrites p->next.
            // link stays where it is, as it already leads to the following particle.
            p->next = free_;
            free_ = p;
            --liveCount_;
            continue;
        }
        copyIn(*p);
        // Measured per particle, since births happen at different times. A gap of 16 ms adds 0.016
        // to the age before the script runs, so the script sees the new age.
        const uint32_t elapsed = now - p->lastUpdate;
        *vars_->elapsed->getStorage() = static_cast<float>(elapsed);
        *vars_->age->getStorage() = p->age + static_cast<float>(elapsed) / 1000.0f;
        updateTask_.run();
        copyOut(*p);
        p->lastUpdate = now;
        // Done after copyOut, so the box holds the positions the script has just set. It spans the
        // particles' centres.
        for (int k = 0; k < 3; ++k) {
            low.m[k] = std::min(low.m[k], p->position.m[k]);
            high.m[k] = std::max(high.m[k], p->position.m[k]);
        }
        any = true;
        link = &p->next;
    }
    endRun();
    // Is false when every particle was removed in this pass; the inside-out box must not be used
    // then.
    if (any) {
        boxMin_ = low;
        boxMax_ = high;
    } else {
        boxMin_ = vec3(0.0f, 0.0f, 0.0f);
        boxMax_ = vec3(1.0f, 1.0f, 1.0f);
    }
    invalidateBound(true);
}

void Nparticlesystem2::emitParticles() {
    const uint32_t now = nowMs();
    // Comes before the births, so that dead particles have made room and newborns are not aged in
    // the pass that creates them.
    updateParticles(now);
    uint32_t count = 0;
    if (!fadingOut_) {
        const uint32_t capacity = getCapacity();
        // While the system is full lastEmitTime_ stands still, so the time goes on adding up and
        // the first free place is filled at once.
        if (liveCount_ < capacity) {
            // Truncated in float; the fraction is not carried over.
            const float due = emitRate_ * static_cast<float>(now - lastEmitTime_) * 0.001f;
            // Below one whole particle the time is kept, so slow rates still emit. At rate 20 with
            // 16 ms frames, due is 0.32, 0.64, 0.96 and then 1.28, which gives one particle after
            // 64 ms and drops the 0.28.
            if (due >= 1.0f) {
                // The comparison is made in float first, because converting a value too large for
                // uint32_t is undefined. The subtraction two lines below cannot wrap, as
                // liveCount_ is known to be under the capacity.
                count = due < static_cast<float>(capacity) ? static_cast<uint32_t>(due) : capacity;
                lastEmitTime_ = now;
                if (count > capacity - liveCount_) count = capacity - liveCount_;
            }
        }
    }
    beginRun(now);
    for (uint32_t i = 0; i < count; ++i) {
        ScriptParticle* p = takeParticle();
        p->next = live_;
        live_ = p;
        ++liveCount_;
        *vars_->age->getStorage() = 0.0f;
        initTask_.run();
        copyOut(*p);
        p->lastUpdate = now;
    }
    endRun();
    // An empty system stops at once when fading out. Otherwise each pass that ends empty is
    // counted, and the system stops when the count equals loopCount_: with 1 it stops after the
    // first such pass, with 0 it never stops this way.
    if (liveCount_ == 0) {
        if (fadingOut_) {
            running_ = false;
        } else if (loopCount_ != 0) {
            ++emptyPassCount_;
            if (emptyPassCount_ == loopCount_) running_ = false;
        }
    }
}

void Nparticlesystem2::cull(kernel::l3Object* view, RenderQueue* queue) {
    // Simulation happens only here, so a node that is not culled stands still. Its particles
    // receive the whole gap as elapsed time on the next pass.
    if (!running_) return;
    auto* device = dynamic_cast<glrender::IRenderDevice*>(view);
    // A system whose texture was never named still gets its own pass, so
    // that it draws vertex-coloured quads with its blend mode.
    if (device && (textureDirty_ || !refreshed_)) refreshDeviceObjects(device);
    // Emitting before the count is tested lets the first particles appear in the frame that
    // creates them.
    emitParticles();
    if (liveCount_ != 0) Node::cull(view, queue);
}

void Nparticlesystem2::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (!queue) return;
    // Each updateParticles marks the bound as dirty, so it is brought up to date before the node
    // is queued.
    if (isBoundDirty()) computeBound();
    // The node's world matrix is submitted, so script positions are relative to the node and the
    // whole cloud moves with it.
    queue->submit(dynamic_cast<glrender::IRenderDevice*>(view), 1, static_cast<RenderDatas*>(this), worldMatrix_,
                  queue->getProjection(), this, skin_.get(), 1);
}

// Turns the two corners into centre and half size: from -1 to 3 on an axis gives centre 1 and half
// extent 2. The dirty mark is cleared last, once the values are valid.
void Nparticlesystem2::computeBound() {
    for (int k = 0; k < 3; ++k) {
        bound_.centre.m[k] = (boxMin_.m[k] + boxMax_.m[k]) * 0.5f;
        bound_.halfExtent.m[k] = (boxMax_.m[k] - boxMin_.m[k]) * 0.5f;
    }
    invalidateBound(false);
}

// ---------------------------------------------------------------- commands

void Nparticlesystem2::FadeIn(int32_t count) {
    // A call while running does nothing, and that includes the time of a fade-out, which goes on
    // to its end.
    if (running_) return;
    const uint32_t now = nowMs();
    running_ = true;
    fadingOut_ = false;
    startTime_ = now;
    // Without this, the time spent stopped would count as emission time and the first pass would
    // release a burst.
    lastEmitTime_ = now;
    // A negative count asks for nothing rather than for billions.
    if (count > 0) spawnParticles(static_cast<uint32_t>(count), now);
}

// Only stops new births. The live particles run to their end, and emitParticles clears running_
// once none is left.
void Nparticlesystem2::FadeOut() {
    if (running_) fadingOut_ = true;
}

// Stops at once and hides the particles, in contrast to FadeOut; they go to the free list for the
// next start.
void Nparticlesystem2::PopOut() {
    if (!running_) return;
    running_ = false;
    killAllParticles();
}

namespace {

// Keys (trunc(t x 1000) ms, value) into a cleared curve; false, with the
// curve untouched, when there are fewer values than times.
bool fillPath(math::DynamicValue<float>& path, const kernel::FloatArray& times, const kernel::FloatArray& values,
              int32_t repeat, int32_t interpolation, const char* operation) {
    // Surplus values are accepted and ignored: three times with four values make three keys.
    if (values.size() < times.size()) {
        kernel::logError("[Nparticlesystem2::%s] %zu values for %zu times; refused.\r\n", operation, values.size(),
                         times.size());
        return false;
    }
    path.ClearKey();
    path._nRepeatMode = repeat;
    path._nInterpType = interpolation;
    for (size_t k = 0; k < times.size(); ++k) path.InsertKey(millisecondsOf(times[k]), values[k]);
    return true;
}

}  // namespace

void Nparticlesystem2::InitPath(int32_t index, kernel::FloatArray times, kernel::FloatArray values, int32_t repeat,
                                int32_t interpolation) {
    if (index < 0 || index >= getPathCount()) {
        kernel::logError("[Nparticlesystem2::InitPath] path %d does not exist.\r\n", index);
        return;
    }
    // The result can be dropped, because a refusal has been logged and has left the old curve in
    // place.
    fillPath(paths_[static_cast<size_t>(index)], times, values, repeat, interpolation, "InitPath");
}

int32_t Nparticlesystem2::AppendPath(kernel::FloatArray times, kernel::FloatArray values, int32_t repeat,
                                     int32_t interpolation) {
    if (getPathCount() >= kMaxPaths) {
        kernel::logError("[Nparticlesystem2::AppendPath] already %d paths; refused.\r\n", kMaxPaths);
        return -1;
    }
    // Filled as a local first, so refused input adds no path. The returned index is the new
    // path's: with four paths present, the next one gets 4.
    math::DynamicValue<float> path;
    if (!fillPath(path, times, values, repeat, interpolation, "AppendPath")) return -1;
    paths_.push_back(std::move(path));
    return getPathCount() - 1;
}

void Nparticlesystem2::RemovePath(int32_t index) {
    if (index < 0 || index >= getPathCount()) {
        kernel::logError("[Nparticlesystem2::RemovePath] path %d does not exist.\r\n", index);
        return;
    }
    // Later paths move down by one: after removing path 1, the former path 2 answers to index 1.
    // Scripts that name paths by number must take this into account.
    paths_.erase(paths_.begin() + index);
}

float Nparticlesystem2::EvalPath(int32_t index, float seconds) {
    // Scripts call this several times per particle and pass, so a missing path quietly gives 0 and
    // is not logged.
    if (index < 0 || index >= getPathCount()) return 0.0f;
    return paths_[static_cast<size_t>(index)].GetValue(millisecondsOf(seconds));
}

void Nparticlesystem2::setPathCount(int32_t count) {
    if (count < 0 || count > kMaxPaths) {
        kernel::logError("[Nparticlesystem2::setPathCount] %d paths refused (0 to %d).\r\n", count, kMaxPaths);
        return;
    }
    // Growing adds empty curves and keeps the existing ones; shrinking drops paths from the end.
    paths_.resize(static_cast<size_t>(count),
                  math::DynamicValue<float>(math::DynamicModes::LINEAR, math::DynamicModes::CLAMPED));
}

void Nparticlesystem2::setTexture(const std::string& name) {
    textureName_ = name;
    // Only marks the change. The device work waits for cull, where a device is at hand.
    textureDirty_ = true;
}

int32_t Nparticlesystem2::loadCommand(std::string path) {
    file_ = std::move(path);
    // Without a device the name is kept but nothing is read and the result is 0; load can still
    // read the file later.
    if (!kernel::l3Kernel_FindObject("$RenderDevice")) return 0;
    // Recording the name keeps load from reading the same file again.
    loadedFile_ = file_;
    fileTried_ = true;
    return loadFile() ? 1 : 0;
}

// ---------------------------------------------------------------- the file

bool Nparticlesystem2::load(kernel::l3Object*, const char*) {
    // Loaded once per file name: loading again would overwrite what scripts
    // set since and recompile both scripts every drawn frame. A file that
    // fails leaves the node as it was, still drawable.
    if (!fileTried_ || loadedFile_ != file_) {
        // Marked before the attempt, so a file that fails is not tried again on every frame.
        fileTried_ = true;
        loadedFile_ = file_;
        if (!file_.empty()) loadFile();
    }
    return true;
}

bool Nparticlesystem2::loadFile() {
    std::string text;
    if (!readTreeFile(file_.c_str(), text)) {
        kernel::logError("[Nparticlesystem2::load] open %s failed.\r\n", file_.c_str());
        return false;
    }
    return loadText(text);
}

bool Nparticlesystem2::loadText(const std::string& text) {
    TiXmlDocument document;
    if (!SceneIO::parseDocument(document, text.c_str(), text.size(), "Nparticlesystem2::load")) return false;
    // Looked up by name among the top-level elements, since a "fix_count" may stand beside it.
    TiXmlElement* ps = document.FirstChildElement("ps");
    if (!ps) {
        kernel::logInfo("[Nparticlesystem2::load] Load %s failed, no root <ps> element\n", file_.c_str());
        return false;
    }
    // Everything that can fail is read before anything is applied.
    std::string initText, updateText;
    bool hasInit = false, hasUpdate = false;
    if (!readScriptFile(ps->FirstChildElement("script_init"), initText, hasInit) ||
        !readScriptFile(ps->FirstChildElement("script_update"), updateText, hasUpdate)) {
        return false;
    }
    std::vector<math::DynamicValue<float>> paths;
    for (const TiXmlElement* e = ps->FirstChildElement("path"); e; e = e->NextSiblingElement("path")) {
        if (static_cast<int32_t>(paths.size()) >= kMaxPaths) {
            kernel::logError("[Nparticlesystem2::load] %s: more than %d paths; the rest are ignored.\r\n",
                             file_.c_str(), kMaxPaths);
            break;
        }
        // The constructor takes interpolation before repeat, the reverse of the order used by
        // InitPath and AppendPath.
        math::DynamicValue<float> path(interpolationOf(e->Attribute("type")), repeatOf(e->Attribute("loop")));
        for (const TiXmlElement* point = e->FirstChildElement("point"); point;
             point = point->NextSiblingElement("point")) {
            // A point with t="0.5" and p="2" becomes a key of value 2 at 500 ms. EvalPath converts
            // its time in the same way, so look-ups meet the keys.
            path.InsertKey(millisecondsOf(floatAttribute(point, "t")), floatAttribute(point, "p"));
        }
        paths.push_back(std::move(path));
    }

    // An absent number is applied as 0 and does not keep the former value. A file without
    // "max_count" therefore leaves no room for emission unless a fixed count is in force.
    maxParticleCount_ = intAttribute(ps, "max_count");
    minParticleCount_ = intAttribute(ps, "min_count");
    loopCount_ = intAttribute(ps, "loop_count");
    emitRate_ = floatAttribute(ps, "emit_rate");
    // Before the texture, scripts and paths of this file: the first
    // particle comes from the scripts and paths the node had so far.
    if (intAttribute(ps, "autoplay") != 0) FadeIn(1);
    // Only a top-level "fix_count" counts, not one inside "ps".
    if (const TiXmlElement* fix = document.FirstChildElement("fix_count")) {
        fixCountEnabled_ = true;
        fixedCount_ = intAttribute(fix, "count");
    }
    const int32_t mode = blendModeOf(ps->Attribute("blend_mode"));
    // An unknown blend mode name keeps the mode the node had.
    if (mode >= 0) blendingMode_ = mode;
    if (const TiXmlElement* texture = ps->FirstChildElement("texture")) {
        if (const char* name = texture->Attribute("file")) setTexture(name);
    }
    // A script is replaced only if the file named one; otherwise the one already loaded goes on
    // running.
    if (hasInit) initTask_.LoadScript(initText.c_str(), initText.size());
    if (hasUpdate) updateTask_.LoadScript(updateText.c_str(), updateText.size());
    // A reload replaces the paths of the previous load.
    paths_ = std::move(paths);
    return true;
}

// ---------------------------------------------------------------- scene files

bool Nparticlesystem2::loadAttribute(TiXmlElement* element) {
    if (!element) {
        kernel::logError("[Nparticlesystem2::loadAttribute] no element.\r\n");
        return false;
    }
    const char* file = element->Attribute("file");
    if (!file) {
        kernel::logError("[Nparticlesystem2::loadAttribute] the element has no \"file\".\r\n");
        return false;
    }
    // Only the name is stored. load notices that it differs from the last file tried and reads it
    // then.
    file_ = file;
    return true;
}

bool Nparticlesystem2::writeAttribute(TiXmlElement* element) {
    if (!element) {
        kernel::logError("[Nparticlesystem2::writeAttribute] no element.\r\n");
        return false;
    }
    element->SetAttribute("class", scriptClassName());
    element->SetAttribute("file", file_.c_str());
    // Object names carry a three-character prefix; the name is written from
    // the fourth character on, and left out when nothing follows the prefix
    // or the prefix ends the way a path does.
    if (const char* name = getObjectName()) {
        const size_t length = std::strlen(name);
        const char* slash = std::strchr(name, '/');
        // "abcfire" is written as "fire", "abc" has nothing after the prefix and is left out, and
        // so is "abc/x", whose first slash stands right after the prefix.
        if (length > 3 && !(slash && slash - name == 3)) element->SetAttribute("name", name + 3);
    }
    return true;
}

// ---------------------------------------------------------------- script interface

Nparticlesystem2::Nparticlesystem2_ScriptInterface::Nparticlesystem2_ScriptInterface()
    : ClassScriptInterface(Node::Node_ScriptInterface::instance()) {
    using C = Nparticlesystem2;
    using kernel::AttribAccessor;
    using kernel::makeCommandCaller;
    addCommand(makeCommandCaller<C>("FadeIn", &C::FadeIn));
    addCommand(makeCommandCaller<C>("FadeOut", &C::FadeOut));
    addCommand(makeCommandCaller<C>("PopOut", &C::PopOut));
    addCommand(makeCommandCaller<C>("InitPath", &C::InitPath));
    addCommand(makeCommandCaller<C>("AppendPath", &C::AppendPath));
    addCommand(makeCommandCaller<C>("RemovePath", &C::RemovePath));
    addCommand(makeCommandCaller<C>("EvalPath", &C::EvalPath));
    // Bound to loadCommand, because the load method takes a view and a path and is called by the
    // engine, while scripts pass a file name and expect 1 or 0.
    addCommand(makeCommandCaller<C>("load", &C::loadCommand));
    addAttribute(new AttribAccessor<C, int32_t>("MaxParticleCount", &C::setMaxParticleCount, &C::getMaxParticleCount));
    addAttribute(new AttribAccessor<C, int32_t>("MinParticleCount", &C::setMinParticleCount, &C::getMinParticleCount));
    addAttribute(new AttribAccessor<C, int32_t>("LoopCount", &C::setLoopCount, &C::getLoopCount));
    addAttribute(new AttribAccessor<C, float>("EmitRate", &C::setEmitRate, &C::getEmitRate));
    addAttribute(new AttribAccessor<C, int32_t>("FixCountEnabled", &C::setFixCountEnabled, &C::getFixCountEnabled));
    addAttribute(new AttribAccessor<C, int32_t>("FixedCount", &C::setFixedCount, &C::getFixedCount));
    addAttribute(new AttribAccessor<C, int32_t>("BlendingMode", &C::setBlendingMode, &C::getBlendingMode));
    addAttribute(new AttribAccessor<C, const std::string&>("Texture", &C::setTexture, &C::getTexture));
    addAttribute(new AttribAccessor<C, int32_t>("PathCount", &C::setPathCount, &C::getPathCount));
    // Has no setter, so scripts can only read it; they change the state through FadeIn, FadeOut
    // and PopOut.
    addAttribute(new AttribAccessor<C, int32_t>("Running", nullptr, &C::getRunning));
}

Nparticlesystem2::Nparticlesystem2_ScriptInterface* Nparticlesystem2::Nparticlesystem2_ScriptInterface::getInstance() {
    static Nparticlesystem2_ScriptInterface instance;
    return &instance;
}

// Calls getInstance, which builds the interface on first use, so this can run during static
// initialisation whatever the order of other static objects.
void fillParticleSystemEngineClasses() {
    setEngineClass<Nparticlesystem2>("Nparticlesystem2",
                                     Nparticlesystem2::Nparticlesystem2_ScriptInterface::getInstance());
}

namespace {
// Exists only for its constructor, which receives the fill function while static objects are being
// set up.
const EngineClassFillAtLoad g_fillAtLoad(&fillParticleSystemEngineClasses);
}  // namespace

}  // namespace vexel::engine
