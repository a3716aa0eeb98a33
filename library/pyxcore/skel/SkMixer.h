#pragma once
// The mixer turns the animations a model plays into bone states once per
// frame: advanceAnimations moves clocks and weights, fires callbacks and
// drops finished animations; poseSkeleton samples every track and blends the
// results into the skeleton, actions first, then cycles in the weight the
// actions left. Cycles normally share one clock whose period is the
// weight-averaged duration of the synchronised cycles.
#include <list>
#include <memory>
#include <vector>

#include "library/pyxcore/skel/SkAnimation.h"
#include "library/pyxcore/skel/SkAnimationPose.h"

class SkCoreAnimation;
class SkModel;

class SkAbstractMixer {
public:
    virtual ~SkAbstractMixer() = default;
    // True for SkMixer and everything built on it.
    virtual bool isPlainMixer() const { return false; }
    virtual void advanceAnimations(float deltaTime) = 0;
    virtual void poseSkeleton() = 0;
};

class SkMixer : public SkAbstractMixer {
public:
    // One slot per core animation the model's core model has now.
    explicit SkMixer(SkModel* model);
    // Deletes actions, then cycles, without completion callbacks.
    ~SkMixer() override;
    SkMixer(const SkMixer&) = delete;
    SkMixer& operator=(const SkMixer&) = delete;

    bool isPlainMixer() const override { return true; }
    void advanceAnimations(float deltaTime) override;
    void poseSkeleton() override;

    // Starts, re-targets or (weight 0) releases the cycle of a core
    // animation id; the blend takes delay seconds.
    bool fadeCycle(int32_t id, float weight, float delay);
    // Lets the cycle fade out on its own clock at its current phase.
    bool fadeOutCycle(int32_t id, float delay);
    // Starts a new action; several actions of one animation may run at once.
    bool playAction(int32_t id, float delayIn, float delayOut, float weightTarget, bool autoLock);
    // Ends the most recently started action of that animation at once.
    bool stopAction(int32_t id);

    float animationTime() const { return animationTime_; }
    void setClockTime(float time) { animationTime_ = time; }
    float animationDuration() const { return animationDuration_; }
    float timeFactor() const { return timeFactor_; }
    void setSpeedFactor(float factor) { timeFactor_ = factor; }

    SkModel* skModel() const { return model_; }
    // One entry per core animation id (the running cycle or null); the
    // character code grows it after adding animations to the core model.
    std::vector<SkAnimation*>& animationSlots() { return slots_; }
    // Newest first. Inside a callback an entry may be empty (an action
    // stopped during this delivery).
    const std::list<std::unique_ptr<SkAnimationAction>>& actionList() const { return actions_; }
    const std::list<std::unique_ptr<SkAnimationCycle>>& cycleList() const { return cycles_; }

protected:
    // The two blending stages; the caller finishes with the state calculation.
    void blendAnimations();

private:
    float wrapTime(float time) const;
    SkCoreAnimation* findCoreAnimation(int32_t id) const;

    SkModel* model_;                    // not owned
    std::vector<SkAnimation*> slots_;  // views into cycles_
    // Callbacks may start and stop animations while the mixer is delivering
    // them. While callbackDepth_ is above 0, an action stopped from a
    // callback leaves an empty entry in actions_ (removed later) and waits in
    // retired_, since its own callback loop may still be running; both are
    // cleaned up when the outermost delivery ends.
    class CallbackScope;
    std::list<std::unique_ptr<SkAnimationAction>> actions_;
    std::vector<std::unique_ptr<SkAnimationAction>> retired_;
    int callbackDepth_ = 0;
    std::list<std::unique_ptr<SkAnimationCycle>> cycles_;
    float animationTime_ = 0.0f;
    float animationDuration_ = 0.0f;
    float timeFactor_ = 1.0f;
};

// The mixer the character code installs: applies the pose table's per-bone
// offsets on top of the animations in every update.
class SkMixerPose : public SkMixer {
public:
    explicit SkMixerPose(SkModel* model);
    ~SkMixerPose() override = default;

    void poseSkeleton() override;

    SkAnimationPose& pose() { return pose_; }
    const SkAnimationPose& pose() const { return pose_; }

private:
    SkAnimationPose pose_;
};
