/*
 * Drives a model's mixer through fades, updates and actions and reads the outcome back from the
 * bones. Cycles and actions live in lists that own them, while a slot table indexed by animation
 * id points at the cycle currently in charge of that id. An update advances the clocks and
 * weights, removes what has run out and then poses the skeleton, so a request shows in the pose
 * only after the next update. Cycles in step share one clock, which is why many tests begin with
 * an update of zero length to give that clock its duration. The last tests swap the mixer object
 * itself.
 */
#include <gtest/gtest.h>

#include "SkTestFixtures.h"
#include "library/pyxcore/skel/SkMixer.h"

using namespace sktest;

namespace {

// Animations whose bone x translation equals the sample time, so the sample
// time can be read back from the posed skeleton.
class SkMixerTest : public ::testing::Test {
protected:
    // The animations are added before the model is built, because the mixer sizes its slot table
    // from the core model at construction. An animation added later has no slot.
    void SetUp() override {
        core = makeCoreModel();
        twoSeconds = core->addAnimation(makeAnimation(2.0f, {{1, {{0, {0, 0, 0}}, {2, {2, 0, 0}}}}}));
        oneSecond = core->addAnimation(makeAnimation(1.0f, {{2, {{0, {0, 0, 0}}, {1, {1, 0, 0}}}}}));
        model = std::make_unique<SkModel>(core.get());
        mixer = model->mixer();
        ASSERT_NE(mixer, nullptr);
    }

    float boneX(int id) const { return model->skeleton()->bone(id)->getTranslation().x; }

    // Declared before the model, which is built on a raw pointer to it, so that it is destroyed
    // after the model.
    std::unique_ptr<SkCoreLibrary> core;
    int32_t twoSeconds = -1;
    int32_t oneSecond = -1;
    std::unique_ptr<SkModel> model;
    // Borrowed from the model. It dangles once the mixer has been taken out with setMixerObject
    // and destroyed.
    SkMixer* mixer = nullptr;
};

TEST_F(SkMixerTest, ReleasingWithoutCycleDoesNothing) {
    // A target weight of 0 means release. With no cycle running there is nothing to release, which
    // counts as success and creates no cycle.
    EXPECT_TRUE(mixer->fadeCycle(twoSeconds, 0.0f, 0.3f));
    EXPECT_TRUE(mixer->fadeOutCycle(twoSeconds, 0.3f));
    EXPECT_TRUE(mixer->cycleList().empty());
}

TEST_F(SkMixerTest, IdsBeyondSlotsAtConstructionFail) {
    // Added after the model was built, so this id is valid in the core model but lies past the end
    // of the slot table.
    const int32_t late = core->addAnimation(makeAnimation(1.0f, {}));
    for (int32_t id : {-1, late}) {
        clearError();
        EXPECT_FALSE(mixer->fadeCycle(id, 1.0f, 0.0f));
        EXPECT_EQ(SkLastError::lastErrorCode(), 2);
        clearError();
        EXPECT_FALSE(mixer->fadeOutCycle(id, 0.0f));
        EXPECT_EQ(SkLastError::lastErrorCode(), 2);
    }
    // The character code grows the slots after adding animations.
    mixer->animationSlots().resize(core->coreAnimationCount(), nullptr);
    EXPECT_TRUE(mixer->fadeCycle(late, 1.0f, 0.0f));

    // An empty slot of the core model: no cycle, no error.
    core->unloadAnimation(twoSeconds);
    clearError();
    EXPECT_FALSE(mixer->fadeCycle(twoSeconds, 1.0f, 0.0f));
    EXPECT_EQ(SkLastError::lastErrorCode(), 0);
    // An id the core model never handed out is an error, in contrast to the unloaded animation
    // above.
    EXPECT_FALSE(mixer->playAction(99, 0, 0, 1, false));
    EXPECT_EQ(SkLastError::lastErrorCode(), 2);
}

TEST_F(SkMixerTest, SlotHoldingNonCycleIsRefused) {
    // An action is not a cycle, so both fade calls have to check the kind of object in the slot
    // before treating it as one.
    SkAnimationAction action(core->coreAnimation(oneSecond));
    mixer->animationSlots()[oneSecond] = &action;
    clearError();
    EXPECT_FALSE(mixer->fadeCycle(oneSecond, 1.0f, 0.0f));
    EXPECT_EQ(SkLastError::lastErrorCode(), 13);
    clearError();
    EXPECT_FALSE(mixer->fadeOutCycle(oneSecond, 0.0f));
    EXPECT_EQ(SkLastError::lastErrorCode(), 13);
    // The slot is a raw pointer and the mixer outlives this local action, so it has to be cleared
    // before the test returns.
    mixer->animationSlots()[oneSecond] = nullptr;
}

TEST_F(SkMixerTest, ReleasedCycleFadesOutWhileSlotIsReused) {
    ASSERT_TRUE(mixer->fadeCycle(oneSecond, 1.0f, 0.0f));
    model->update(0.0f);
    // Releasing empties the slot at once, but the cycle stays in the list to fade out over 0.5
    // seconds. That is what allows a new cycle on the same id to start meanwhile.
    EXPECT_TRUE(mixer->fadeCycle(oneSecond, 0.0f, 0.5f));
    EXPECT_EQ(mixer->animationSlots()[oneSecond], nullptr);
    ASSERT_EQ(mixer->cycleList().size(), 1u);

    EXPECT_TRUE(mixer->fadeCycle(oneSecond, 1.0f, 0.0f));  // a second cycle on the same id
    EXPECT_EQ(mixer->cycleList().size(), 2u);
    model->update(0.25f);
    EXPECT_EQ(mixer->cycleList().size(), 2u);
    model->update(0.25f);  // the remaining delay runs out: deleted
    ASSERT_EQ(mixer->cycleList().size(), 1u);
    // The survivor is the second cycle, the one the slot points to.
    EXPECT_EQ(mixer->cycleList().front().get(), mixer->animationSlots()[oneSecond]);
}

TEST_F(SkMixerTest, SharedClockOfOneCycle) {
    // The clock wraps at the duration in both directions: 1.5 + 0.75 = 2.25 becomes 0.25, and 0.25
    // - 0.5 = -0.25 becomes 1.75.
    ASSERT_TRUE(mixer->fadeCycle(twoSeconds, 1.0f, 0.0f));
    struct Step {
        float dt;
        float time;
        float duration;
    };
    // The first update starts from a clock of duration 0, so it stays at 0.
    const Step steps[] = {{0.5f, 0.0f, 2.0f}, {0.5f, 0.5f, 2.0f}, {1.0f, 1.5f, 2.0f},
                          {0.75f, 0.25f, 2.0f}, {-0.5f, 1.75f, 2.0f}};
    for (const Step& s : steps) {
        model->update(s.dt);
        EXPECT_NEAR(mixer->animationTime(), s.time, 1e-6f);
        EXPECT_EQ(mixer->animationDuration(), s.duration);
        EXPECT_NEAR(boneX(1), s.time, 1e-5f);  // sampled at its own duration x time / 2
    }
}

TEST_F(SkMixerTest, SharedClockAveragesDurations) {
    mixer->fadeCycle(twoSeconds, 1.0f, 0.0f);
    mixer->fadeCycle(oneSecond, 1.0f, 0.0f);
    model->update(0.0f);
    // The shared duration is the weighted mean: (1 * 2 + 1 * 1) / 2 = 1.5.
    EXPECT_FLOAT_EQ(mixer->animationDuration(), 1.5f);
    model->update(0.3f);
    EXPECT_NEAR(mixer->animationTime(), 0.3f, 1e-6f);
    // Both cycles are sampled at the same phase, 0.3 / 1.5 = 0.2. That is 0.4 seconds into the
    // long animation and 0.2 seconds into the short one.
    EXPECT_NEAR(boneX(1), 2.0f * 0.3f / 1.5f, 1e-5f);
    EXPECT_NEAR(boneX(2), 1.0f * 0.3f / 1.5f, 1e-5f);

    // Once no synchronised cycle is left the clock stops at 0.
    mixer->fadeOutCycle(twoSeconds, 0.0f);
    mixer->fadeOutCycle(oneSecond, 0.0f);
    model->update(0.1f);
    EXPECT_TRUE(mixer->cycleList().empty());
    EXPECT_EQ(mixer->animationDuration(), 0.0f);
    EXPECT_EQ(mixer->animationTime(), 0.0f);
}

TEST_F(SkMixerTest, FadeOutContinuesOnOwnClockAtSamePhase) {
    mixer->fadeCycle(twoSeconds, 1.0f, 0.0f);
    model->update(0.0f);
    model->update(0.5f);
    // Fading out detaches the cycle from the shared clock. It takes over the current time, so the
    // motion goes on without a jump.
    ASSERT_TRUE(mixer->fadeOutCycle(twoSeconds, 1.0f));
    // The reference stays valid because only 0.25 of the 1 second fade passes below, so the cycle
    // is not deleted.
    const SkAnimation& cycle = *mixer->cycleList().front();
    EXPECT_EQ(cycle.getState(), SkAnimation::ANIM_ASYNC);
    EXPECT_NEAR(cycle.getTime(), 0.5f, 1e-6f);
    model->update(0.25f);
    EXPECT_NEAR(cycle.getTime(), 0.75f, 1e-6f);
    // A quarter of the fade has passed: 1 - 0.25 / 1 = 0.75.
    EXPECT_NEAR(cycle.getWeight(), 0.75f, 1e-6f);
    EXPECT_NEAR(boneX(1), 0.75f, 1e-5f);  // the only animation: full weight on the bone
}

TEST_F(SkMixerTest, LoopIsClosedOnceForAllModels) {
    // The handle keeps the animation reachable after it joins the core model. Neither track has a
    // key at the end time of 1.0.
    RefHandle<SkCoreAnimation> anim(
        makeAnimation(1.0f, {{1, {{0.0f, {5, 0, 0}}, {0.9f, {6, 0, 0}}}}, {2, {{0.2f, {7, 0, 0}}}}}));
    const int32_t id = core->addAnimation(anim.get());
    SkModel a(core.get());
    SkModel b(core.get());
    ASSERT_TRUE(a.mixer()->fadeCycle(id, 1.0f, 0.0f));
    // Starting the cycle appends a key at the duration that repeats the track's first pose, so
    // that the last stretch leads back to the start. Even a track with a single key gets one.
    const SkCoreTrack* first = anim->track(1);
    ASSERT_EQ(first->keyframeCount(), 3);
    EXPECT_EQ(first->keyframe(2)->getTime(), 1.0f);
    EXPECT_EQ(first->keyframe(2)->getTranslation(), SkVec3(5, 0, 0));
    ASSERT_EQ(anim->track(2)->keyframeCount(), 2);
    EXPECT_EQ(anim->track(2)->keyframe(1)->getTranslation(), SkVec3(7, 0, 0));

    ASSERT_TRUE(b.mixer()->fadeCycle(id, 1.0f, 0.0f));
    // Three keys plus two. The tracks are shared by both models, so closing the loop again for the
    // second one would give 7.
    EXPECT_EQ(anim->totalKeyframeCount(), 5);
}

TEST_F(SkMixerTest, ActionsComeFirstAndStopRemovesNewest) {
    mixer->fadeCycle(twoSeconds, 1.0f, 0.0f);
    model->update(0.0f);
    ASSERT_TRUE(mixer->playAction(oneSecond, 0.0f, 0.0f, 1.0f, false));
    model->update(0.5f);
    // Bone 2 is driven by the action alone; bone 1 by the cycle.
    EXPECT_NEAR(boneX(2), 0.5f, 1e-6f);

    ASSERT_TRUE(mixer->playAction(oneSecond, 0.0f, 0.0f, 1.0f, false));
    // New actions go to the front, so the first one is now at the back. The list holds owning
    // pointers, and removing its neighbour does not move this object.
    const SkAnimationAction* older = mixer->actionList().back().get();
    EXPECT_TRUE(mixer->stopAction(oneSecond));
    ASSERT_EQ(mixer->actionList().size(), 1u);
    EXPECT_EQ(mixer->actionList().front().get(), older);
    EXPECT_TRUE(mixer->stopAction(oneSecond));
    EXPECT_FALSE(mixer->stopAction(oneSecond));
    // This id is running as a cycle only, and stopAction looks at actions alone.
    EXPECT_FALSE(mixer->stopAction(twoSeconds));
}

TEST_F(SkMixerTest, ActionEndsAfterFadeOut) {
    mixer->playAction(oneSecond, 0.0f, 0.5f, 1.0f, false);
    // The fade-out lies inside the animation's duration and is not added after it, so the action
    // is gone at 0.75 + 0.25 = 1.0. While it fades, the bone still shows the full sampled value,
    // as no other animation shares it.
    model->update(0.75f);
    EXPECT_NEAR(boneX(2), 0.75f, 1e-6f);
    EXPECT_EQ(mixer->actionList().size(), 1u);
    model->update(0.25f);
    EXPECT_TRUE(mixer->actionList().empty());
    EXPECT_EQ(boneX(2), -1.0f);  // back to the rest pose
}

TEST_F(SkMixerTest, MixerPoseOffsetsOnlyRecordedBones) {
    auto previous = model->setMixerObject(std::make_unique<SkMixerPose>(model.get()));
    EXPECT_NE(previous, nullptr);
    // This destroys the original mixer, so from here on the fixture's mixer pointer must not be
    // used.
    previous.reset();
    auto* pose = static_cast<SkMixerPose*>(model->mixer());
    ASSERT_NE(pose, nullptr);

    ASSERT_TRUE(pose->pose().setTranslation("left", SkVec3(0, 0, 2)));  // engine z -> model -y
    // Recorded offsets reach the bones only during an update. Engine (0, 0, 2) becomes (0, -2, 0)
    // and moves the bone from (1, 0, 1) to (1, -2, 1).
    model->update(0.0f);
    EXPECT_TRUE(model->skeleton()->bone(1)->poseEnabled());
    EXPECT_FALSE(model->skeleton()->bone(3)->poseEnabled());
    expectVec(model->skeleton()->bone(1)->absoluteTranslation(), 1, -2, 1);

    pose->pose().clear();
    pose->pose().setScale("tip", SkVec3(2, 2, 2));
    model->update(0.0f);
    EXPECT_FALSE(model->skeleton()->bone(1)->poseEnabled());
    EXPECT_TRUE(model->skeleton()->bone(3)->poseEnabled());
    // With its record cleared, the bone is back at its rest position: offsets do not carry over
    // from one update to the next.
    expectVec(model->skeleton()->bone(1)->absoluteTranslation(), 1, 0, 1);
}

// A mixer that is not an SkMixer, used to show that the model checks the kind before handing out
// the derived type.
struct OtherMixer : SkAbstractMixer {
    void advanceAnimations(float) override {}
    void poseSkeleton() override {}
};

TEST_F(SkMixerTest, ModelMixerKindAndBoundingBox) {
    // The model hands back the mixer it held, so this variable owns the original one, which is
    // reinstalled further down.
    auto plain = model->setMixerObject(std::make_unique<OtherMixer>());
    clearError();
    EXPECT_EQ(model->mixer(), nullptr);
    EXPECT_EQ(SkLastError::lastErrorCode(), 20);
    EXPECT_NE(model->mixerObject(), nullptr);
    // Having no mixer is a valid state: the query gives null without an error, whereas a mixer of
    // the wrong kind sets one.
    model->setMixerObject(nullptr);
    clearError();
    EXPECT_EQ(model->mixer(), nullptr);
    EXPECT_EQ(SkLastError::lastErrorCode(), 0);
    model->update(0.1f);  // no mixer: nothing to do

    model->setMixerObject(std::move(plain));
    model->update(0.0f);
    // A plane's offset is minus the dot product of its normal and a point on it. All bones have z
    // = 1, so the box is flat there and the two z offsets are -1 and 1.
    const SkBox& box = model->boundingBox(false);
    // Bones at (0,0,1), (1,0,1), (-1,0,1), (1,1,1); normals point inwards.
    EXPECT_FLOAT_EQ(box.plane[0].d, 1.0f);   // x >= -1
    EXPECT_FLOAT_EQ(box.plane[1].d, 1.0f);   // x <= 1
    EXPECT_FLOAT_EQ(box.plane[2].d, 0.0f);   // y >= 0
    EXPECT_FLOAT_EQ(box.plane[3].d, 1.0f);   // y <= 1
    EXPECT_FLOAT_EQ(box.plane[4].d, -1.0f);  // z >= 1
    EXPECT_FLOAT_EQ(box.plane[5].d, 1.0f);   // z <= 1
}

}  // namespace
