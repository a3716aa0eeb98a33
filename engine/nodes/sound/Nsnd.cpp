/*
 * Keeps one audio source in step with a scene node. Setters store a value and pass it on if a
 * source exists; load creates the source, pushes the stored values and attaches the file's buffer
 * once it is ready. The update only records time, and cull does the real work: it retries load,
 * moves the source, stops it out of range and decides when to play. Cull uses the frame time from
 * the last update, so the update has to run first in each frame.
 */
#include "engine/nodes/sound/Nsnd.h"

#include "basic/audio/AudioManager.h"
#include "engine/scene/effectbase/AlwaysSavedAttrib.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/server/KernelApi.h"
#include "platform/CRuntime.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

Nsnd::Nsnd() = default;

Nsnd::~Nsnd() {
    // The source goes before the buffer reference, since the buffer may still be attached to it.
    if (source_ >= 0) {
        if (basic::IAudioDevice* audio = device()) audio->deleteSource(source_);
        source_ = -1;
    }
    file_.clear();
    buffer_.reset();
    bufferPending_ = false;
}

// Asked for anew at each use rather than kept, and may be null, so callers check it.
basic::IAudioDevice* Nsnd::device() { return audManager::getInstance()->getDevice().get(); }

// Elements 12 to 14 hold the translation, as vectors are rows multiplied from the left.
vec3 Nsnd::worldPosition() const { return vec3(worldMatrix_.m[12], worldMatrix_.m[13], worldMatrix_.m[14]); }

// The direction as a row vector times the upper-left 3 x 3 of the world
// matrix: rotated and scaled, never moved.
vec3 Nsnd::worldDirection() const {
    // Nothing in this class changes direction_ from (0, 0, 1), so the result is the matrix's third
    // row, m[8] to m[10]: the node's own z axis in the world.
    const float* m = worldMatrix_.m;
    const vec3& v = direction_;
    return vec3(v.m[0] * m[0] + v.m[1] * m[4] + v.m[2] * m[8], v.m[0] * m[1] + v.m[1] * m[5] + v.m[2] * m[9],
                v.m[0] * m[2] + v.m[1] * m[6] + v.m[2] * m[10]);
}

// ---------------------------------------------------------------- attributes

void Nsnd::setFile(const std::string& path) {
    // Only marks the change; the next load fetches the file. Setting the same path again does not
    // reload it.
    if (path == file_) return;
    file_ = path;
    fileChanged_ = true;
}

// The field is stored even without a source or device, and load pushes it when a source is
// created. A new float attribute therefore needs its line in load as well as a setter.
bool Nsnd::changeFloat(float& field, float value, bool (basic::IAudioDevice::*call)(int32_t, float)) {
    if (value == field) return false;
    field = value;
    if (source_ >= 0)
        if (basic::IAudioDevice* audio = device()) (audio->*call)(source_, value);
    return true;
}

void Nsnd::setGain(float value) { changeFloat(gain_, value, &basic::IAudioDevice::setSourceGain); }
void Nsnd::setGainMin(float value) { changeFloat(gainMin_, value, &basic::IAudioDevice::setSourceMinGain); }
void Nsnd::setGainMax(float value) { changeFloat(gainMax_, value, &basic::IAudioDevice::setSourceMaxGain); }
void Nsnd::setPitch(float value) { changeFloat(pitch_, value, &basic::IAudioDevice::setSourcePitch); }
void Nsnd::setRefDistance(float value) {
    changeFloat(refDistance_, value, &basic::IAudioDevice::setSourceRefrenceDistance);
}
void Nsnd::setRolloff(float value) { changeFloat(rolloff_, value, &basic::IAudioDevice::setSourceRolloffFactor); }
void Nsnd::setInner(float value) { changeFloat(inner_, value, &basic::IAudioDevice::setSourceConeInnerAngle); }
void Nsnd::setOuter(float value) { changeFloat(outer_, value, &basic::IAudioDevice::setSourceConeOuterAngle); }
void Nsnd::setOuterGain(float value) {
    changeFloat(outerGain_, value, &basic::IAudioDevice::setSourceConeOuterGain);
}

void Nsnd::setMaxDistance(float value) {
    // Tested here as well as in changeFloat, so that an unchanged value does not invalidate the
    // bound, whose size depends on this distance.
    if (value == maxDistance_) return;
    invalidateBound(true);
    changeFloat(maxDistance_, value, &basic::IAudioDevice::setSourceMaxDistance);
}

void Nsnd::setPosRelative(int32_t on) {
    const bool relative = on != 0;
    if (relative == posRelative_) return;
    posRelative_ = relative;
    if (source_ >= 0)
        if (basic::IAudioDevice* audio = device()) audio->setSourcePosRelated(source_, relative);
}

// ---------------------------------------------------------------- frame

void Nsnd::updateChildren(uint32_t, float seconds) {
    frameTime_ = seconds;
    totalTime_ += seconds;
}

void Nsnd::computeBound() {
    // The default distance of 100 gives half extents of 50. The bound does not decide audibility;
    // cull measures the distance to the eye itself.
    const float half = maxDistance_ * 0.5f;
    bound_.halfExtent = vec3(half, half, half);
    invalidateBound(false);
}

bool Nsnd::load(kernel::l3Object*, const char*) {
    basic::IAudioDevice* audio = device();
    if (!audio) return true;
    if (source_ < 0) {
        const int32_t source = audio->createSource();
        // source_ stays -1, so the next cull tries to create a source again.
        if (source < 0) return false;
        source_ = source;
        audio->setSourcePosRelated(source_, posRelative_);
        // Replays are the node's own, after its pauses.
        audio->setSourceLoop(source_, 0);
        audio->setSourceGain(source_, gain_);
        audio->setSourceMinGain(source_, gainMin_);
        audio->setSourceMaxGain(source_, gainMax_);
        audio->setSourcePitch(source_, pitch_);
        audio->setSourceRolloffFactor(source_, rolloff_);
        audio->setSourceRefrenceDistance(source_, refDistance_);
        audio->setSourceMaxDistance(source_, maxDistance_);
        audio->setSourceConeInnerAngle(source_, inner_);
        audio->setSourceConeOuterAngle(source_, outer_);
        audio->setSourceConeOuterGain(source_, outerGain_);
        const vec3 p = worldPosition();
        audio->setSourcePos(source_, p.m[0], p.m[1], p.m[2]);
        const vec3 d = worldDirection();
        audio->setSourceDir(source_, d.m[0], d.m[1], d.m[2]);
    }
    // The flag is cleared before loading, so a path that cannot be loaded is not requested again
    // at each cull. A failed load leaves a null buffer and is then treated like an empty path.
    if (fileChanged_) {
        fileChanged_ = false;
        buffer_.reset(file_.empty() ? nullptr
                                    : dynamic_cast<sndBuffer*>(kernel::l3Kernel_LoadResource(
                                          "sndBuffer", file_.c_str(), true, 0, false)));
        bufferPending_ = true;
    }
    // Stays pending over as many calls as the buffer needs to become ready. A null buffer settles
    // at once by detaching whatever the source had, with handle -1.
    if (bufferPending_) {
        if (!buffer_) {
            bufferPending_ = false;
            audio->setSourceBuffer(source_, -1);
        } else if (buffer_->ensureLoaded()) {
            bufferPending_ = false;
            audio->setSourceBuffer(source_, buffer_->getBufferHandle());
            return true;
        }
    }
    // Also the normal result once everything is set up, so false does not mean failure.
    return false;
}

void Nsnd::cull(kernel::l3Object* view, RenderQueue* queue) {
    // Has to be read before copyCullMatrix replaces the world matrix; the speed below is the
    // difference between the two positions.
    const vec3 previous = worldPosition();
    if (queue) copyCullMatrix(queue);
    load(view, nullptr);
    basic::IAudioDevice* audio = device();
    if (!audio || source_ < 0) return;
    const vec3 p = worldPosition();
    audio->setSourcePos(source_, p.m[0], p.m[1], p.m[2]);
    const vec3 toEye = sceneSettings().eye.sub3(p);
    // Compares squared lengths, which saves a square root; an eye at exactly the maximum distance
    // still hears the sound.
    if (toEye.dot3(toEye) > maxDistance_ * maxDistance_) {
        if (audio->isSourcePlaying(source_)) audio->stop(source_);
        // Out of range the pause does not count down, so a looping sound resumes its pause where
        // it stood. A sound played once and cut off here does not start again, because played_
        // stays set.
        return;
    }
    const vec3 d = worldDirection();
    audio->setSourceDir(source_, d.m[0], d.m[1], d.m[2]);
    // Guards the division, as the frame time is 0 until the first update. Moving 0.5 units in 0.02
    // seconds gives a speed of 25 units per second; in shorter frames than the limit the source
    // keeps its last speed.
    if (frameTime_ > 0.0001f) {
        const vec3 speed = p.sub3(previous).scaled3(1.0f / frameTime_);
        audio->setSourceSpeed(source_, speed.m[0], speed.m[1], speed.m[2]);
    }
    // The total time also grows while the eye is out of range, so the start delay may already be
    // over when the eye arrives.
    if (start_ > totalTime_) return;
    if (loop_) {
        if (audio->isSourcePlaying(source_)) return;
        // Counts only while the source is silent. A pause of 2 seconds with frames of 0.5 goes
        // 1.5, 1, 0.5, 0 and replays at the fourth silent cull. It begins at 0, so the first play
        // does not wait for a pause.
        pauseLeft_ -= frameTime_;
        if (pauseLeft_ > 0.0f) return;
        audio->play(source_);
        // Uniform over the range in steps of (to - from) / 32767 seconds;
        // bounds given the other way round give the same range.
        pauseLeft_ = intervalFrom_ + static_cast<float>(platform::crtRand()) * (intervalTo_ - intervalFrom_) /
                                         static_cast<float>(platform::kRandMax);
    } else if (!played_) {
        audio->play(source_);
        played_ = true;
    }
}

// ---------------------------------------------------------------- script interface

Nsnd::Nsnd_ScriptInterface::Nsnd_ScriptInterface() : ClassScriptInterface(Node::Node_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    // Defaults here have to match the field initialisers in the class. A persistent value equal to
    // its default may be left out of a save, and a new node would then come back with the
    // initialiser instead.
    addAttribute(new PersistentAttribAccessor<Nsnd, const std::string&>(
        "file", &Nsnd::setFile, &Nsnd::getFile, std::string(), "filename filter=wave file|*.wav||"));
    addAttribute(new PersistentAttribAccessor<Nsnd, int32_t>("loop", &Nsnd::setLoop, &Nsnd::getLoop, int32_t(1)));
    addAttribute(new PersistentAttribAccessor<Nsnd, float>("gain", &Nsnd::setGain, &Nsnd::getGain, 1.0f));
    addAttribute(new PersistentAttribAccessor<Nsnd, float>("gainmin", &Nsnd::setGainMin, &Nsnd::getGainMin, 0.0f));
    addAttribute(new PersistentAttribAccessor<Nsnd, float>("gainmax", &Nsnd::setGainMax, &Nsnd::getGainMax, 1.0f));
    addAttribute(new PersistentAttribAccessor<Nsnd, float>("pitch", &Nsnd::setPitch, &Nsnd::getPitch, 1.0f));
    addAttribute(new PersistentAttribAccessor<Nsnd, int32_t>("posrelative", &Nsnd::setPosRelative,
                                                             &Nsnd::getPosRelative, int32_t(0)));
    addAttribute(
        new PersistentAttribAccessor<Nsnd, float>("refdis", &Nsnd::setRefDistance, &Nsnd::getRefDistance, 1.0f));
    addAttribute(
        new PersistentAttribAccessor<Nsnd, float>("maxdis", &Nsnd::setMaxDistance, &Nsnd::getMaxDistance, 100.0f));
    // A new node starts at 0.5 while the descriptor's default is 1.0: the
    // value is written whatever it is, or a node at 1.0 would come back at
    // 0.5 after a save and reload.
    addAttribute(new AlwaysSavedAttribAccessor<Nsnd, float>("rolloff", &Nsnd::setRolloff, &Nsnd::getRolloff, 1.0f));
    addAttribute(new PersistentAttribAccessor<Nsnd, float>("inner", &Nsnd::setInner, &Nsnd::getInner, 360.0f));
    addAttribute(new PersistentAttribAccessor<Nsnd, float>("outer", &Nsnd::setOuter, &Nsnd::getOuter, 360.0f));
    addAttribute(
        new PersistentAttribAccessor<Nsnd, float>("outergain", &Nsnd::setOuterGain, &Nsnd::getOuterGain, 0.5f));
    // These write the fields directly, with no setter to call. A new interval applies from the
    // next pause drawn; the one already running keeps its length.
    addAttribute(new NodeMemberAttribAcccessor<Nsnd, float>("interval_from", &Nsnd::intervalFrom_, 0.0f));
    addAttribute(new NodeMemberAttribAcccessor<Nsnd, float>("interval_to", &Nsnd::intervalTo_, 0.0f));
    addAttribute(new NodeMemberAttribAcccessor<Nsnd, float>("start", &Nsnd::start_, 0.0f));
}

Nsnd::Nsnd_ScriptInterface* Nsnd::Nsnd_ScriptInterface::instance() {
    static Nsnd_ScriptInterface instance;
    return &instance;
}

}  // namespace vexel::engine
