/*
 * Drives cycles and actions by hand-picked time steps and checks the clock, state and blend weight
 * after each one. Every animation here lasts one second, so times read directly as fractions of
 * the duration. The update tests depend on call order, since each step starts from the time and
 * weight the last one left. The callback tests instead pass absolute times to runCallbacks and
 * count what a recording callback receives.
 */
#include <gtest/gtest.h>

#include "SkTestFixtures.h"
#include "library/pyxcore/skel/SkAnimation.h"
#include "library/pyxcore/skel/SkAnimationCallback.h"

using namespace sktest;

namespace {

// Stores the delivered times in order, so a test can see how often a check fired as well as when.
// The object must outlive the core animation's use of it, because it is registered by address.
struct RecordingCallback : SkAnimationCallback {
    std::vector<float> updates;
    int completes = 0;
    void onAnimationUpdate(float time, SkModel*, SkAnimation*) override { updates.push_back(time); }
    void onAnimationComplete(SkModel*, SkAnimation*) override { ++completes; }
};

// One track on bone 0 with a single keyframe at time 0, held by a handle that the caller must keep
// while an animation uses the core.
RefHandle<SkCoreAnimation> oneSecond() { return RefHandle<SkCoreAnimation>(makeAnimation(1.0f, {{0, {{0, {}}}}})); }

}  // namespace

TEST(SkAnimationCycle, BlendInAndOutTimeline) {
    auto core = oneSecond();
    SkAnimationCycle cycle(core.get());
    EXPECT_EQ(cycle.getType(), SkAnimation::KIND_CYCLE);
    EXPECT_EQ(cycle.getState(), SkAnimation::ANIM_SYNC);
    EXPECT_TRUE(cycle.blend(1.0f, 0.5f));
    struct Step {
        float dt;
        float weight;
        bool alive;
    };
    // A blend over 0.5 s gains 0.125 / 0.5 = 0.25 per step. The fifth step shows that the weight
    // stays at its target once the delay has run out.
    const Step blendIn[] = {{0.125f, 0.25f, true}, {0.125f, 0.5f, true}, {0.125f, 0.75f, true}, {0.125f, 1.0f, true},
                            {0.125f, 1.0f, true}};
    for (const Step& s : blendIn) {
        EXPECT_EQ(cycle.update(s.dt), s.alive);
        EXPECT_NEAR(cycle.getWeight(), s.weight, 1e-6f);
    }
    EXPECT_EQ(cycle.getTime(), 0.0f);  // a synchronised cycle keeps its own time

    // Going down from 1 uses the same rate, so 0.25 s leaves 0.5. The update that brings the
    // weight to 0 returns false, which tells the caller that the cycle is finished.
    cycle.blend(0.0f, 0.5f);
    const Step blendOut[] = {{0.25f, 0.5f, true}, {0.125f, 0.25f, true}, {0.125f, 0.0f, false}};
    for (const Step& s : blendOut) {
        EXPECT_EQ(cycle.update(s.dt), s.alive);
        EXPECT_NEAR(cycle.getWeight(), s.weight, 1e-6f);
    }
}

TEST(SkAnimationCycle, AsyncClockRunsAndWraps) {
    RefHandle<SkCoreAnimation> core(makeAnimation(1.0f, {}));
    SkAnimationCycle cycle(core.get());
    cycle.blend(1.0f, 0.0f);
    // The factor is the core duration over the requested one, 1 / 3, and the start time is scaled
    // by it: 1.5 / 3 = 0.5.
    cycle.makeAsync(1.5f, 3.0f);
    EXPECT_EQ(cycle.getState(), SkAnimation::ANIM_ASYNC);
    EXPECT_NEAR(cycle.timeFactor(), 1.0f / 3.0f, 1e-7f);
    EXPECT_NEAR(cycle.getTime(), 0.5f, 1e-6f);
    cycle.makeAsync(0.0f, 1.0f);  // already async: unchanged
    EXPECT_NEAR(cycle.getTime(), 0.5f, 1e-6f);

    cycle.update(1.5f);  // +0.5 -> 1.0 wraps to 0
    EXPECT_NEAR(cycle.getTime(), 0.0f, 1e-6f);
    cycle.update(-0.75f);  // -0.25 -> 0.75
    EXPECT_NEAR(cycle.getTime(), 0.75f, 1e-6f);

    // A requested duration of 0 must not be divided by: the factor falls back to 1 and the given
    // time 0.7 is dropped for 0.
    SkAnimationCycle still(core.get());
    still.makeAsync(0.7f, 0.0f);
    EXPECT_EQ(still.timeFactor(), 1.0f);
    EXPECT_EQ(still.getTime(), 0.0f);
}

TEST(SkAnimationAction, FadeInSteadyFadeOutTimeline) {
    auto core = oneSecond();
    SkAnimationAction action(core.get());
    EXPECT_EQ(action.getState(), SkAnimation::ANIM_NONE);
    EXPECT_TRUE(action.execute(0.25f, 0.5f, 1.0f, false));
    struct Step {
        float dt;
        SkAnimation::State state;
        float weight;
        bool alive;
    };
    // With 0.25 s in and 0.5 s out of 1 s, the action is steady from 0.25 and fades from 0.5. At
    // 0.75 the weight is (1 - 0.75) / 0.5 = 0.5, and at 1.0 it is 0 and the action ends.
    const Step steps[] = {
        {0.125f, SkAnimation::ANIM_FADE_IN, 0.5f, true},  {0.125f, SkAnimation::ANIM_STEADY, 1.0f, true},
        {0.125f, SkAnimation::ANIM_STEADY, 1.0f, true},   {0.125f, SkAnimation::ANIM_FADE_OUT, 1.0f, true},
        {0.25f, SkAnimation::ANIM_FADE_OUT, 0.5f, true},  {0.25f, SkAnimation::ANIM_FADE_OUT, 0.0f, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(action.getTime());
        EXPECT_EQ(action.update(s.dt), s.alive);
        EXPECT_EQ(action.getState(), s.state);
        EXPECT_NEAR(action.getWeight(), s.weight, 1e-6f);
    }
}

TEST(SkAnimationAction, AutoLockHoldsLastPose) {
    auto core = oneSecond();
    SkAnimationAction action(core.get());
    action.execute(0.0f, 0.5f, 0.8f, true);
    EXPECT_TRUE(action.update(0.5f));
    EXPECT_EQ(action.getState(), SkAnimation::ANIM_STEADY);  // a delay in of 0 reaches steady at once
    EXPECT_TRUE(action.update(0.5f));
    EXPECT_EQ(action.getState(), SkAnimation::ANIM_STEADY);  // at the end, not past it
    // Past the end a locked action stays alive: its time is held at the duration and its weight at
    // the target 0.8, however many updates follow.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(action.update(0.25f));
        EXPECT_EQ(action.getState(), SkAnimation::ANIM_STOPPED);
        EXPECT_EQ(action.getTime(), 1.0f);
        EXPECT_EQ(action.getWeight(), 0.8f);
    }
}

TEST(SkAnimation, CallbacksDeliverTwicePerForwardCheck) {
    auto core = oneSecond();
    RecordingCallback cb;
    core->addCallback(&cb, 0.0f);
    SkAnimationAction action(core.get());
    action.runCallbacks(0.25f, nullptr);
    action.runCallbacks(0.5f, nullptr);
    // With an interval of 0 each check is due, and a due check calls onAnimationUpdate twice with
    // the same time.
    EXPECT_EQ(cb.updates, (std::vector<float>{0.25f, 0.25f, 0.5f, 0.5f}));
    action.finishCallbacks(nullptr);
    EXPECT_EQ(cb.completes, 1);
}

TEST(SkAnimation, CallbackIntervalAndWrapAround) {
    auto core = oneSecond();
    RecordingCallback cb;
    core->addCallback(&cb, 0.15f);
    SkAnimationCycle cycle(core.get());
    cycle.runCallbacks(0.9f, nullptr);  // 0.9 >= 0 + 0.15: twice
    EXPECT_EQ(cb.updates.size(), 2u);
    // The next due time is 0.9 + 0.15 = 1.05, so 0.95 is too early and brings one call instead of
    // two.
    cycle.runCallbacks(0.95f, nullptr);  // within the interval: once
    EXPECT_EQ(cb.updates.size(), 3u);
    // Wrapped to near 0: the last time 0.9 is pulled back to -0.1, so the
    // interval has passed.
    cycle.runCallbacks(0.1f, nullptr);
    // 0.1 is past -0.1 + 0.15 = 0.05, so the check is due again and adds two calls to the three.
    EXPECT_EQ(cb.updates.size(), 5u);

    // A record added after the animation started begins at the current time.
    RecordingCallback late;
    core->addCallback(&late, 0.0f);
    cycle.runCallbacks(0.2f, nullptr);
    EXPECT_EQ(late.updates.size(), 2u);
}
