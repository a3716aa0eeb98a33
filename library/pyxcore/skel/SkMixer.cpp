/*
 * Runs a model's animations in two steps per frame: advancing clocks and weights, then blending
 * the sampled tracks into the skeleton. Actions and cycles are owned by two lists, while the slots
 * only point at the cycle that currently answers to a core animation id. Advancing comes first,
 * because synchronised cycles are sampled from the shared clock and duration it leaves behind.
 * Callbacks can re-enter the mixer from almost every entry point that changes an animation, so
 * stopped actions are kept until the outermost delivery ends.
 */
#include "library/pyxcore/skel/SkMixer.h"

#include <cmath>
#include <new>

#include "library/pyxcore/skel/SkCoreAnimation.h"
#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkError.h"
#include "library/pyxcore/skel/SkModel.h"
#include "library/pyxcore/skel/SkModelSkeleton.h"

namespace {

// Makes a cycled animation end where it began: when the first track stops
// before the duration, every track gets a copy of its first keyframe at the
// duration. The core animation is shared, so this happens once for all models.
void closeLoop(SkCoreAnimation& animation) {
    const auto& tracks = animation.trackList();
    if (tracks.empty()) return;
    const SkCoreTrack& first = *tracks.front();
    if (first.keyframeCount() < 1) return;
    const float duration = animation.getDuration();
    // Only the first track is tested, and it decides for all of them. With a duration of 1.0 and a
    // last key at 0.9 the loop is closed; once a key sits at 1.0 the test fails, so later calls
    // add nothing.
    if (!(first.keyframe(first.keyframeCount() - 1)->getTime() < duration)) return;
    for (const auto& track : tracks) {
        if (track->keyframeCount() < 1) continue;
        const SkCoreKeyframe* start = track->keyframe(0);
        track->addKeyframe(std::make_unique<SkCoreKeyframe>(duration, start->getTranslation(), start->getRotation()));
    }
}

void blendTracks(SkModelSkeleton& skeleton, const SkCoreAnimation& animation, float time, float weight) {
    for (const auto& track : animation.trackList()) {
        const int32_t boneId = track->getTrackBone();
        // Track bones come from files of the same core model; ids outside
        // the skeleton are ignored rather than trusted.
        if (boneId < 0 || boneId >= skeleton.boneCount()) continue;
        SkVec3 translation;
        SkQuat rotation;
        if (!track->getState(time, translation, rotation)) continue;
        skeleton.bone(boneId)->accumulatePose(weight, translation, rotation);
    }
}

}  // namespace

class SkMixer::CallbackScope {
public:
    explicit CallbackScope(SkMixer& mixer) : mixer_(mixer) { ++mixer_.callbackDepth_; }
    ~CallbackScope() {
        // Only the outermost scope cleans up. A playAction made from a callback of
        // advanceAnimations raises the depth to 2 and leaves it at 1, so no list entry is erased
        // under the iterator of the outer loop.
        if (--mixer_.callbackDepth_ > 0) return;
        mixer_.actions_.remove(nullptr);
        mixer_.retired_.clear();
    }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    SkMixer& mixer_;
};

SkMixer::SkMixer(SkModel* model) : model_(model) {
    const SkCoreLibrary* core = model_ ? model_->coreLibrary() : nullptr;
    // Without a core library there are no slots, and fadeCycle and fadeOutCycle then reject every
    // id with an error.
    if (core) slots_.assign(static_cast<size_t>(core->coreAnimationCount()), nullptr);
}

SkMixer::~SkMixer() {
    while (!actions_.empty()) actions_.pop_front();
    while (!cycles_.empty()) cycles_.pop_front();
    slots_.clear();
    model_ = nullptr;
}

SkCoreAnimation* SkMixer::findCoreAnimation(int32_t id) const {
    const SkCoreLibrary* core = model_ ? model_->coreLibrary() : nullptr;
    return core ? core->coreAnimation(id) : nullptr;
}

float SkMixer::wrapTime(float time) const {
    // Zero means that no synchronised cycle sets a period; returning early also keeps fmod from
    // dividing by zero. With a duration of 2, a time of 5 becomes 1 and -0.5 becomes 1.5.
    if (animationDuration_ == 0.0f) return 0.0f;
    if (time >= animationDuration_ || time < 0.0f) time = std::fmod(time, animationDuration_);
    if (time < 0.0f) time += animationDuration_;
    return time;
}

bool SkMixer::fadeCycle(int32_t id, float weight, float delay) {
    if (id < 0 || static_cast<size_t>(id) >= slots_.size()) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return false;
    }
    SkAnimation* slot = slots_[id];
    if (!slot) {
        // Releasing a cycle that is not running counts as success and creates nothing.
        if (weight == 0.0f) return true;
        SkCoreAnimation* core = findCoreAnimation(id);
        if (!core) return false;
        closeLoop(*core);
        auto cycle = std::unique_ptr<SkAnimationCycle>(new (std::nothrow) SkAnimationCycle(core));
        if (!cycle) {
            SK_ERROR(SkLastError::ERR_NO_MEMORY);
            return false;
        }
        SkAnimationCycle* raw = cycle.get();
        cycles_.push_front(std::move(cycle));
        slots_[id] = raw;
        // A new cycle only starts its blend here; unlike a re-targeted one, it gets no callbacks
        // in this call.
        return raw->blend(weight, delay);
    }
    if (slot->getType() != SkAnimation::KIND_CYCLE) {
        SK_ERROR(SkLastError::ERR_BAD_ANIM_KIND);
        return false;
    }
    // A released cycle stays in the cycle list and fades out there.
    if (weight == 0.0f) slots_[id] = nullptr;
    static_cast<SkAnimationCycle*>(slot)->blend(weight, delay);
    CallbackScope scope(*this);
    slot->runCallbacks(0.0f, model_);
    return true;
}

bool SkMixer::fadeOutCycle(int32_t id, float delay) {
    if (id < 0 || static_cast<size_t>(id) >= slots_.size()) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return false;
    }
    SkAnimation* slot = slots_[id];
    if (!slot) return true;
    if (slot->getType() != SkAnimation::KIND_CYCLE) {
        SK_ERROR(SkLastError::ERR_BAD_ANIM_KIND);
        return false;
    }
    slots_[id] = nullptr;
    auto* cycle = static_cast<SkAnimationCycle*>(slot);
    // The shared clock and period are handed over before the blend to 0, so the cycle can go on
    // from its present phase. fadeCycle with weight 0 skips this, and a cycle still in ANIM_SYNC
    // keeps counting in the shared duration while it fades.
    cycle->makeAsync(animationTime_, animationDuration_);
    cycle->blend(0.0f, delay);
    CallbackScope scope(*this);
    cycle->runCallbacks(0.0f, model_);
    return true;
}

bool SkMixer::playAction(int32_t id, float delayIn, float delayOut, float weightTarget, bool autoLock) {
    SkCoreAnimation* core = findCoreAnimation(id);
    if (!core) return false;
    auto action = std::unique_ptr<SkAnimationAction>(new (std::nothrow) SkAnimationAction(core));
    if (!action) {
        SK_ERROR(SkLastError::ERR_NO_MEMORY);
        return false;
    }
    SkAnimationAction* raw = action.get();
    actions_.push_front(std::move(action));
    raw->execute(delayIn, delayOut, weightTarget, autoLock);
    // A callback may stop this very action. The open scope then holds it in retired_, so raw stays
    // valid until the delivery is over.
    CallbackScope scope(*this);
    raw->runCallbacks(0.0f, model_);
    return true;
}

bool SkMixer::stopAction(int32_t id) {
    SkCoreAnimation* core = findCoreAnimation(id);
    if (!core) return false;
    for (auto it = actions_.begin(); it != actions_.end(); ++it) {
        if (*it && (*it)->coreAnimation() == core) {
            // Out of the list before its callbacks run, so a callback that
            // stops this animation again finds the next action, not this one.
            std::unique_ptr<SkAnimationAction> action = std::move(*it);
            // While a delivery is running, the emptied entry stays in the list, because
            // advanceAnimations may be holding an iterator to it.
            if (callbackDepth_ == 0) actions_.erase(it);
            CallbackScope scope(*this);
            action->finishCallbacks(model_);
            retired_.push_back(std::move(action));
            return true;
        }
    }
    return false;
}

void SkMixer::advanceAnimations(float deltaTime) {
    // The duration is the one computed by the previous update. With no synchronised cycle then,
    // the clock is held at 0, so the first one to start begins at phase 0. The speed factor scales
    // only this shared clock; each animation's update receives the plain deltaTime.
    if (animationDuration_ == 0.0f)
        animationTime_ = 0.0f;
    else
        animationTime_ = wrapTime(animationTime_ + deltaTime * timeFactor_);

    // Animations started from callbacks go to the front and are not visited
    // in this update; stopped actions leave empty entries.
    CallbackScope scope(*this);
    for (auto it = actions_.begin(); it != actions_.end();) {
        if (!*it) {
            it = actions_.erase(it);
            continue;
        }
        SkAnimationAction& action = **it;
        if (action.update(deltaTime)) {
            action.runCallbacks(action.getTime(), model_);
            ++it;
        } else {
            // Taken out of the list before its last callbacks, so a stopAction from one of them
            // cannot find and finish it a second time.
            std::unique_ptr<SkAnimationAction> done = std::move(*it);
            it = actions_.erase(it);
            done->finishCallbacks(model_);
            retired_.push_back(std::move(done));
        }
    }

    float accumulatedWeight = 0.0f;
    float accumulatedDuration = 0.0f;
    for (auto it = cycles_.begin(); it != cycles_.end();) {
        SkAnimationCycle& cycle = **it;
        if (cycle.update(deltaTime)) {
            if (cycle.getState() == SkAnimation::ANIM_SYNC) {
                accumulatedWeight += cycle.getWeight();
                accumulatedDuration += cycle.getWeight() * cycle.coreAnimation()->getDuration();
            }
            // Callbacks can add cycles or change their state but not erase them; outside the
            // destructor, erasing happens only in this loop, so the iterator stays valid.
            cycle.runCallbacks(animationTime_, model_);
            ++it;
        } else {
            // A cycle blended to 0 without releasing its slot can still sit
            // there; never leave a dangling view for the callbacks to reach.
            for (SkAnimation*& slot : slots_) {
                if (slot == &cycle) slot = nullptr;
            }
            cycle.finishCallbacks(model_);
            it = cycles_.erase(it);
        }
    }

    // Weighted average of the durations: weight 1 at 2 seconds and weight 3 at 1 second give 5 / 4
    // = 1.25 seconds.
    animationDuration_ = accumulatedWeight > 0.0f ? accumulatedDuration / accumulatedWeight : 0.0f;
    // The period may just have shrunk below the clock: 1.8 in a period that drops from 2.0 to 1.5
    // wraps to 0.3.
    animationTime_ = wrapTime(animationTime_);
}

// Dereferences the model and its skeleton unchecked, so callers test both first. The pose is
// locked between the two stages so that actions take their share before the cycles are added.
void SkMixer::blendAnimations() {
    SkModelSkeleton& skeleton = *model_->skeleton();
    skeleton.resetPose();

    for (const auto& action : actions_) {
        if (action)
            blendTracks(skeleton, *action->coreAnimation(), action->getTime(), action->getWeight());
    }
    skeleton.lockPose();

    for (const auto& cycle : cycles_) {
        float time = cycle->getTime();
        if (cycle->getState() == SkAnimation::ANIM_SYNC) {
            // A synchronised cycle is sampled at the shared phase, stretched to its own length: a
            // 2-second cycle with the clock at 0.5 of 1.25 is read at 0.8. Other cycles use their
            // own time.
            time = animationDuration_ == 0.0f
                       ? 0.0f
                       : cycle->coreAnimation()->getDuration() * animationTime_ / animationDuration_;
        }
        blendTracks(skeleton, *cycle->coreAnimation(), time, cycle->getWeight());
    }
    skeleton.lockPose();
}

void SkMixer::poseSkeleton() {
    if (!model_ || !model_->skeleton()) return;
    blendAnimations();
    model_->skeleton()->computeState();
}

SkMixerPose::SkMixerPose(SkModel* model) : SkMixer(model), pose_(model) {}

void SkMixerPose::poseSkeleton() {
    SkModel* model = skModel();
    if (!model || !model->skeleton()) return;
    blendAnimations();
    SkModelSkeleton& skeleton = *model->skeleton();
    // Offsets are set after the animations are blended and before computeState, so that they are
    // in place for this update's state calculation. Records whose bone id lies outside the
    // skeleton are skipped.
    for (const auto& [name, record] : pose_.records()) {
        if (record.boneId < 0 || record.boneId >= skeleton.boneCount()) continue;
        skeleton.bone(record.boneId)->setPoseOffset(record.rotation, record.translation, record.scale);
    }
    skeleton.computeState();
}
