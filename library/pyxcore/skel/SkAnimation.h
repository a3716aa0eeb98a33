#pragma once
// Running animations of one model on a shared core animation: a cycle loops
// and blends its weight towards a target over a delay; an action plays once
// with a fade-in and a fade-out (or holds its last pose with auto lock).
// The mixer creates, updates, samples and deletes them.
#include <cstdint>
#include <vector>

class SkCoreAnimation;
class SkModel;

class SkAnimation {
public:
    enum Type : int32_t { KIND_NONE = 0, KIND_CYCLE = 1, KIND_ACTION = 3 };
    enum State : int32_t {
        ANIM_NONE = 0,
        ANIM_SYNC = 1,      // runs on the mixer's shared clock
        ANIM_ASYNC = 2,     // runs on its own clock
        ANIM_FADE_IN = 3,   // action fading in
        ANIM_STEADY = 4,
        ANIM_FADE_OUT = 5,  // action fading out
        ANIM_STOPPED = 6,   // action held at its end
    };

    virtual ~SkAnimation() = default;
    SkAnimation(const SkAnimation&) = delete;
    SkAnimation& operator=(const SkAnimation&) = delete;

    SkCoreAnimation* coreAnimation() const { return coreAnimation_; }
    Type getType() const { return type_; }
    State getState() const { return state_; }
    float getTime() const { return time_; }
    void setTime(float time) { time_ = time; }
    float timeFactor() const { return timeFactor_; }
    void setSpeedFactor(float factor) { timeFactor_ = factor; }
    float getWeight() const { return weight_; }

    // Delivers update callbacks of every callback record of the core
    // animation, in registration order (twice per check while time runs
    // forward with a minimum interval of 0).
    void runCallbacks(float animationTime, SkModel* model);
    // Delivers completion callbacks.
    void finishCallbacks(SkModel* model);

protected:
    SkAnimation(SkCoreAnimation* coreAnimation, Type type, State state);

    SkCoreAnimation* coreAnimation_;  // not owned; the core model keeps it
    std::vector<float> lastCallbackTimes_;
    Type type_;
    State state_;
    float time_ = 0.0f;        // seconds into the core animation
    float timeFactor_ = 1.0f;
    float weight_ = 0.0f;
};

class SkAnimationCycle : public SkAnimation {
public:
    explicit SkAnimationCycle(SkCoreAnimation* coreAnimation);

    // Sets the target weight and the seconds to reach it; true.
    bool blend(float weight, float delay);
    // Leaves the shared clock at the phase matching (time, duration).
    void makeAsync(float time, float duration);
    // False once the weight has reached 0 at the end of a blend.
    bool update(float deltaTime);

    float targetDelay() const { return targetDelay_; }
    float targetWeight() const { return targetWeight_; }

private:
    float targetDelay_ = 0.0f;
    float targetWeight_ = 0.0f;
};

class SkAnimationAction : public SkAnimation {
public:
    explicit SkAnimationAction(SkCoreAnimation* coreAnimation);

    // Starts at time 0 with weight 0 in ANIM_FADE_IN; true.
    bool execute(float delayIn, float delayOut, float weightTarget, bool autoLock);
    // False when the fade-out has ended; an auto-locked action never ends.
    bool update(float deltaTime);

    float delayIn() const { return delayIn_; }
    float delayOut() const { return delayOut_; }
    float weightTarget() const { return weightTarget_; }
    bool autoLock() const { return autoLock_; }

private:
    float delayIn_ = 0.0f;
    float delayOut_ = 0.0f;
    float weightTarget_ = 0.0f;
    bool autoLock_ = false;
};
