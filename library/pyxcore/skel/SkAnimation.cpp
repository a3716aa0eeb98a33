/*
 * Advances the clock and blend weight of a playing animation and reports its progress to the
 * callbacks registered on the core animation. A cycle moves towards the weight last given to
 * blend, and keeps its own time only after makeAsync. An action is started by execute, then goes
 * through fade-in, steady and fade-out, or stops at its end with auto lock. In both, update
 * returns false once the animation is over.
 */
#include "library/pyxcore/skel/SkAnimation.h"

#include <cmath>

#include "library/pyxcore/skel/SkAnimationCallback.h"
#include "library/pyxcore/skel/SkCoreAnimation.h"

SkAnimation::SkAnimation(SkCoreAnimation* coreAnimation, Type type, State state)
    : coreAnimation_(coreAnimation),
      lastCallbackTimes_(coreAnimation ? coreAnimation->callbackList().size() : 0, 0.0f),
      type_(type),
      state_(state) {}

void SkAnimation::runCallbacks(float animationTime, SkModel* model) {
    if (!coreAnimation_) return;
    const auto& records = coreAnimation_->callbackList();
    const float duration = coreAnimation_->getDuration();
    for (size_t i = 0; i < records.size(); ++i) {
        // A record registered after this animation started gets its first
        // time now.
        if (i >= lastCallbackTimes_.size()) lastCallbackTimes_.push_back(animationTime);
        SkAnimationCallback* callback = records[i].callback;
        // Skipped only after its time slot exists, so times and records keep matching indexes.
        if (!callback) continue;
        callback->onAnimationUpdate(animationTime, model, this);

        float& last = lastCallbackTimes_[i];
        // Time that went backwards counts as a loop, so the last call is moved into the previous
        // round: with duration 2, last 1.8 and now 0.1, last becomes -0.2, which is 0.3 seconds
        // ago.
        if (animationTime > 0.0f && last > animationTime)
            last -= duration;
        else if (animationTime < 0.0f && last < animationTime)
            last += duration;

        const double now = animationTime;
        const double lastTime = last;
        const double interval = records[i].minInterval;
        if ((now >= 0.0 && now >= lastTime + interval) || (now < 0.0 && now <= lastTime - interval)) {
            callback->onAnimationUpdate(animationTime, model, this);
            last = animationTime;
        }
    }
}

void SkAnimation::finishCallbacks(SkModel* model) {
    if (!coreAnimation_) return;
    for (const auto& record : coreAnimation_->callbackList()) {
        if (record.callback) record.callback->onAnimationComplete(model, this);
    }
}

SkAnimationCycle::SkAnimationCycle(SkCoreAnimation* coreAnimation)
    : SkAnimation(coreAnimation, KIND_CYCLE, ANIM_SYNC) {}

bool SkAnimationCycle::blend(float weight, float delay) {
    targetWeight_ = weight;
    targetDelay_ = delay;
    return true;
}

void SkAnimationCycle::makeAsync(float time, float duration) {
    if (state_ == ANIM_ASYNC) return;
    if (duration == 0.0f) {
        timeFactor_ = 1.0f;
        time_ = 0.0f;
    } else {
        // Keeps the phase: at time 1 of 4, a 2 second core animation gets factor 0.5 and local
        // time 0.5.
        timeFactor_ = coreAnimation_->getDuration() / duration;
        time_ = timeFactor_ * time;
    }
    state_ = ANIM_ASYNC;
}

bool SkAnimationCycle::update(float deltaTime) {
    // Also taken when no delay is left, so the division below never sees zero. Until then the ramp
    // is linear: from 0 to 1 over 0.4, two steps of 0.1 give 0.25, then 0.5.
    if (std::fabs(deltaTime) >= targetDelay_) {
        weight_ = targetWeight_;
        targetDelay_ = 0.0f;
        if (weight_ == 0.0f) return false;
    } else {
        const float f = deltaTime / targetDelay_;
        weight_ = weight_ * (1.0f - f) + targetWeight_ * f;
        targetDelay_ -= deltaTime;
    }
    if (state_ == ANIM_ASYNC) {
        const float duration = coreAnimation_->getDuration();
        time_ += deltaTime * timeFactor_;
        // A zero duration has no phase to keep.
        if (duration == 0.0f) {
            time_ = 0.0f;
        } else {
            if (time_ >= duration) time_ = std::fmod(time_, duration);
            if (time_ < 0.0f) time_ += duration;
        }
    }
    return true;
}

SkAnimationAction::SkAnimationAction(SkCoreAnimation* coreAnimation)
    : SkAnimation(coreAnimation, KIND_ACTION, ANIM_NONE) {}

// Leaves timeFactor_ alone, so a speed set earlier still applies.
bool SkAnimationAction::execute(float delayIn, float delayOut, float weightTarget, bool autoLock) {
    weight_ = 0.0f;
    delayIn_ = delayIn;
    delayOut_ = delayOut;
    weightTarget_ = weightTarget;
    autoLock_ = autoLock;
    state_ = ANIM_FADE_IN;
    time_ = 0.0f;
    return true;
}

bool SkAnimationAction::update(float deltaTime) {
    const float duration = coreAnimation_->getDuration();
    if (state_ != ANIM_STOPPED) time_ += deltaTime * timeFactor_;

    // Separate ifs let one long step cross several states: with fade-in 0.2, fade-out 0.4 and
    // duration 1, a first step of 0.8 ends in the fade-out at half the target weight.
    if (state_ == ANIM_FADE_IN) {
        if (time_ < delayIn_) {
            weight_ = time_ / delayIn_ * weightTarget_;
        } else {
            state_ = ANIM_STEADY;
            weight_ = weightTarget_;
        }
    }
    if (state_ == ANIM_STEADY) {
        if (!autoLock_) {
            if (time_ >= duration - delayOut_) state_ = ANIM_FADE_OUT;
        } else if (time_ > duration) {
            // The weight stays at its target and time no longer advances, so the end pose holds.
            state_ = ANIM_STOPPED;
            time_ = duration;
        }
    }
    if (state_ == ANIM_FADE_OUT) {
        if (time_ < duration) {
            weight_ = (duration - time_) / delayOut_ * weightTarget_;
            return true;
        }
        weight_ = 0.0f;
        return false;
    }
    return true;
}
