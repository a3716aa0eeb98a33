/*
 * Turns a core animation's update and completion callbacks into numbered action events for the
 * character behind the model. The animation's user data leads to the action record, and the
 * model's user data goes through one process-wide resolver to the receiver. When either is absent,
 * nothing is fired.
 */
#include "library/pyxcore/skel/SkAnimationCallback.h"

#include <atomic>

#include "library/pyxcore/skel/SkAnimation.h"
#include "library/pyxcore/skel/SkCoreAnimation.h"
#include "library/pyxcore/skel/SkModel.h"

namespace {

// The cast is only right if the user data was stored as a SkActionEventReceiver*; a pointer to
// another base of the same object may have a different address.
SkActionEventReceiver* defaultResolver(void* modelUserData) {
    return static_cast<SkActionEventReceiver*>(modelUserData);
}

std::atomic<CharacterAnimationCallback::ReceiverResolver> g_resolver{&defaultResolver};

SkActionTiming* actionTiming(SkAnimation* animation) {
    if (!animation || !animation->coreAnimation()) return nullptr;
    return static_cast<SkActionTiming*>(animation->coreAnimation()->getUserData());
}

SkActionEventReceiver* receiver(SkModel* model) {
    if (!model || !model->getUserData()) return nullptr;
    return g_resolver.load()(model->getUserData());
}

}  // namespace

CharacterAnimationCallback& CharacterAnimationCallback::instance() {
    static CharacterAnimationCallback callback;
    return callback;
}

void CharacterAnimationCallback::setReceiverResolver(ReceiverResolver resolver) {
    g_resolver.store(resolver ? resolver : &defaultResolver);
}

void CharacterAnimationCallback::onAnimationUpdate(float animationTime, SkModel* model, SkAnimation* animation) {
    // Animations the character code did not register carry no record; models
    // without a character have no one to tell.
    SkActionTiming* info = actionTiming(animation);
    if (!info) return;
    // The record belongs to the core animation, so every model playing it shares this cached
    // value, and a later setDuration is not seen once it is non-zero.
    if (info->time == 0.0f) info->time = animation->coreAnimation()->getDuration();
    SkActionEventReceiver* target = receiver(model);
    if (!target) return;
    target->fireActionEvent(1, info->actionId, animationTime, info->time);
    // Start wins over near end. With a duration of 1.0, an update at 0.0 fires 1 then 0, and one
    // at 0.97 fires 1 then 2, since 0.97 + 0.03333 reaches 1.0. Each further update inside a
    // window fires its event again.
    if (animationTime < kEventWindow)
        target->fireActionEvent(0, info->actionId, animationTime, info->time);
    else if (info->time <= animationTime + kEventWindow)
        target->fireActionEvent(2, info->actionId, animationTime, info->time);
}

void CharacterAnimationCallback::onAnimationComplete(SkModel* model, SkAnimation* animation) {
    SkActionTiming* info = actionTiming(animation);
    if (!info) return;
    SkActionEventReceiver* target = receiver(model);
    if (!target) return;
    target->fireActionEvent(3, info->actionId, 0.0f, info->time);
}
