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

SkMixer::SkMixer(SkModel* model) : model_(model) {
    const SkCoreLibrary* core = model_ ? model_->coreLibrary() : nullptr;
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
        return raw->blend(weight, delay);
    }
    if (slot->getType() != SkAnimation::KIND_CYCLE) {
        SK_ERROR(SkLastError::ERR_BAD_ANIM_KIND);
        return false;
    }
    // A released cycle stays in the cycle list and fades out there.
    if (weight == 0.0f) slots_[id] = nullptr;
    static_cast<SkAnimationCycle*>(slot)->blend(weight, delay);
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
    cycle->makeAsync(animationTime_, animationDuration_);
    cycle->blend(0.0f, delay);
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
    raw->runCallbacks(0.0f, model_);
    return true;
}

bool SkMixer::stopAction(int32_t id) {
    SkCoreAnimation* core = findCoreAnimation(id);
    if (!core) return false;
    for (auto it = actions_.begin(); it != actions_.end(); ++it) {
        if ((*it)->coreAnimation() == core) {
            (*it)->finishCallbacks(model_);
            actions_.erase(it);
            return true;
        }
    }
    return false;
}

void SkMixer::advanceAnimations(float deltaTime) {
    if (animationDuration_ == 0.0f)
        animationTime_ = 0.0f;
    else
        animationTime_ = wrapTime(animationTime_ + deltaTime * timeFactor_);

    for (auto it = actions_.begin(); it != actions_.end();) {
        SkAnimationAction& action = **it;
        if (action.update(deltaTime)) {
            action.runCallbacks(action.getTime(), model_);
            ++it;
        } else {
            action.finishCallbacks(model_);
            it = actions_.erase(it);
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
            cycle.runCallbacks(animationTime_, model_);
            ++it;
        } else {
            cycle.finishCallbacks(model_);
            // A finished cycle may still sit in its slot when it reached 0 by a
            // blend that did not release the slot; never leave a dangling view.
            for (SkAnimation*& slot : slots_) {
                if (slot == &cycle) slot = nullptr;
            }
            it = cycles_.erase(it);
        }
    }

    animationDuration_ = accumulatedWeight > 0.0f ? accumulatedDuration / accumulatedWeight : 0.0f;
    animationTime_ = wrapTime(animationTime_);
}

void SkMixer::blendAnimations() {
    SkModelSkeleton& skeleton = *model_->skeleton();
    skeleton.resetPose();

    for (const auto& action : actions_)
        blendTracks(skeleton, *action->coreAnimation(), action->getTime(), action->getWeight());
    skeleton.lockPose();

    for (const auto& cycle : cycles_) {
        float time = cycle->getTime();
        if (cycle->getState() == SkAnimation::ANIM_SYNC) {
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
    for (const auto& [name, record] : pose_.records()) {
        if (record.boneId < 0 || record.boneId >= skeleton.boneCount()) continue;
        skeleton.bone(record.boneId)->setPoseOffset(record.rotation, record.translation, record.scale);
    }
    skeleton.computeState();
}
