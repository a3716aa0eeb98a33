#pragma once
// Animation events leave the library through callbacks registered on a core
// animation; every running animation on it calls them while it plays and
// when it ends. Callbacks run on the thread that updates the model.
#include <cstdint>

class SkModel;
class SkAnimation;

class SkAnimationCallback {
public:
    virtual ~SkAnimationCallback() = default;
    // animationTime: seconds; the action's own time, or the mixer's shared
    // clock time for a cycle; 0 when blending, clearing or executing.
    virtual void onAnimationUpdate(float animationTime, SkModel* model, SkAnimation* animation) = 0;
    virtual void onAnimationComplete(SkModel* model, SkAnimation* animation) = 0;
};

// What the character's action record must begin with: the character code
// stores a pointer to it as the core animation's user data.
struct SkActionTiming {
    int32_t actionId = 0;
    // Seconds; 0 until the first update sets it to the animation's duration.
    float time = 0.0f;
};

// The receiver of a character's action events (kind 0 start, 1 progress,
// 2 near end, 3 finished; time and duration in seconds).
class SkActionEventReceiver {
public:
    virtual ~SkActionEventReceiver() = default;
    virtual void fireActionEvent(int32_t kind, int32_t actionId, float time, float duration) = 0;
};

// Turns animation callbacks into the four action events of the character
// that owns the model. One instance serves the whole process; core animations
// hold plain pointers to it, registered with a minimum interval of 0.
class CharacterAnimationCallback : public SkAnimationCallback {
public:
    // Finds the event receiver from a model's user data (the character).
    using ReceiverResolver = SkActionEventReceiver* (*)(void* modelUserData);

    static CharacterAnimationCallback& instance();

    // The character code installs how its model user data reaches its event
    // receiver. The default treats the user data as a SkActionEventReceiver*.
    static void setReceiverResolver(ReceiverResolver resolver);

    void onAnimationUpdate(float animationTime, SkModel* model, SkAnimation* animation) override;
    void onAnimationComplete(SkModel* model, SkAnimation* animation) override;

    // Below this time an update is the start event; within it of the end,
    // the near-end event.
    static constexpr float kEventWindow = 0.03333f;
};
