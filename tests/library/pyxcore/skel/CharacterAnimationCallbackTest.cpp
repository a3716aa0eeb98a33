#include <gtest/gtest.h>

#include <tuple>

#include "SkTestFixtures.h"
#include "library/pyxcore/skel/SkAnimationCallback.h"

using namespace sktest;

namespace {

using Event = std::tuple<int32_t, int32_t, float, float>;  // kind, action id, time, duration

// Stands in for the character: records every action event it receives.
struct RecordingCharacter : SkActionEventReceiver {
    std::vector<Event> events;
    void fireActionEvent(int32_t kind, int32_t actionId, float time, float duration) override {
        events.emplace_back(kind, actionId, time, duration);
    }
};

class CharacterAnimationCallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        core = makeCoreModel();
        auto* animation = makeAnimation(1.2f, {{1, {{0, {0, 0, 0}}, {1.2f, {1, 0, 0}}}}});
        record.actionId = 7;
        animation->setUserData(&record);
        animation->addCallback(&CharacterAnimationCallback::instance(), 0.0f);
        id = core->addAnimation(animation);
        model = std::make_unique<SkModel>(core.get());
        model->setUserData(static_cast<SkActionEventReceiver*>(&character));
    }

    std::vector<Event> take() { return std::exchange(character.events, {}); }

    std::unique_ptr<SkCoreLibrary> core;
    SkActionTiming record;
    int32_t id = -1;
    RecordingCharacter character;
    std::unique_ptr<SkModel> model;
};

}  // namespace

TEST_F(CharacterAnimationCallbackTest, ActionEventSequence) {
    ASSERT_TRUE(model->mixer()->playAction(id, 0.0f, 0.0f, 1.0f, false));
    // Executing passes time 0: progress and start, delivered twice.
    EXPECT_EQ(take(), (std::vector<Event>{{1, 7, 0.0f, 1.2f}, {0, 7, 0.0f, 1.2f}, {1, 7, 0.0f, 1.2f},
                                          {0, 7, 0.0f, 1.2f}}));
    EXPECT_EQ(record.time, 1.2f);  // taken from the animation and kept

    model->update(0.5f);
    EXPECT_EQ(take(), (std::vector<Event>{{1, 7, 0.5f, 1.2f}, {1, 7, 0.5f, 1.2f}}));

    model->update(0.67f);  // 1.17 + 0.03333 reaches the end: near-end
    const float t = 0.5f + 0.67f;
    EXPECT_EQ(take(), (std::vector<Event>{{1, 7, t, 1.2f}, {2, 7, t, 1.2f}, {1, 7, t, 1.2f}, {2, 7, t, 1.2f}}));

    EXPECT_TRUE(model->mixer()->stopAction(id));
    EXPECT_EQ(take(), (std::vector<Event>{{3, 7, 0.0f, 1.2f}}));
}

TEST_F(CharacterAnimationCallbackTest, FinishedActionReportsCompletion) {
    model->mixer()->playAction(id, 0.0f, 0.0f, 1.0f, false);
    take();
    model->update(1.5f);
    EXPECT_EQ(take(), (std::vector<Event>{{3, 7, 0.0f, 1.2f}}));
}

TEST_F(CharacterAnimationCallbackTest, CycleUsesSharedClock) {
    SkMixer& mixer = *model->mixer();
    ASSERT_TRUE(mixer.fadeCycle(id, 1.0f, 0.0f));
    EXPECT_TRUE(take().empty());  // starting a cycle fires nothing
    model->update(0.0f);
    model->update(0.5f);
    EXPECT_EQ(take(), (std::vector<Event>{{1, 7, 0.0f, 1.2f}, {0, 7, 0.0f, 1.2f}, {1, 7, 0.0f, 1.2f},
                                          {0, 7, 0.0f, 1.2f}, {1, 7, 0.5f, 1.2f}, {1, 7, 0.5f, 1.2f}}));
    // Re-targeting fires with time 0; the clock ran back from 0.5, so only
    // the first of the pair comes.
    mixer.fadeCycle(id, 0.5f, 0.0f);
    EXPECT_EQ(take(), (std::vector<Event>{{1, 7, 0.0f, 1.2f}, {0, 7, 0.0f, 1.2f}}));
}

TEST_F(CharacterAnimationCallbackTest, NothingWithoutCharacterOrRecord) {
    model->setUserData(nullptr);
    model->mixer()->playAction(id, 0.0f, 0.0f, 1.0f, false);
    model->update(0.1f);
    EXPECT_TRUE(take().empty());

    model->setUserData(static_cast<SkActionEventReceiver*>(&character));
    core->coreAnimation(id)->setUserData(nullptr);
    model->update(0.1f);
    EXPECT_TRUE(take().empty());
}

namespace {

// A character whose receiver part is not at the start of the object.
struct Character {
    virtual ~Character() = default;
    int32_t someState = 0;
};
struct CharacterWithEvents : Character, RecordingCharacter {};

SkActionEventReceiver* resolveCharacter(void* userData) {
    return static_cast<CharacterWithEvents*>(static_cast<Character*>(userData));
}

}  // namespace

TEST_F(CharacterAnimationCallbackTest, ResolverReachesReceiverFromUserData) {
    CharacterWithEvents full;
    model->setUserData(static_cast<Character*>(&full));
    CharacterAnimationCallback::setReceiverResolver(&resolveCharacter);
    model->mixer()->playAction(id, 0.0f, 0.0f, 1.0f, false);
    CharacterAnimationCallback::setReceiverResolver(nullptr);
    EXPECT_EQ(full.events.size(), 4u);
}

namespace {

// A character whose event handler stops the action that reports, as game
// scripts do when an action reaches its end.
struct StoppingCharacter : SkActionEventReceiver {
    SkMixer* mixer = nullptr;
    int32_t animationId = -1;
    int32_t stopOnKind = -1;
    std::vector<Event> events;
    void fireActionEvent(int32_t kind, int32_t actionId, float time, float duration) override {
        events.emplace_back(kind, actionId, time, duration);
        if (kind == stopOnKind) mixer->stopAction(animationId);
    }
};

}  // namespace

TEST_F(CharacterAnimationCallbackTest, CallbacksMayStopActions) {
    struct Case {
        const char* what;
        int32_t stopOnKind;
        float firstUpdate;
    };
    // Stopping from the start event (inside playAction), the near-end event
    // (inside the update walk) and the finished event (inside stopAction
    // itself, which must not recurse into the same action).
    const Case cases[] = {{"start", 0, 0.0f}, {"near end", 2, 1.19f}, {"finished", 3, 1.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkModel local(core.get());
        StoppingCharacter stopper;
        stopper.mixer = local.mixer();
        stopper.animationId = id;
        stopper.stopOnKind = c.stopOnKind;
        local.setUserData(static_cast<SkActionEventReceiver*>(&stopper));
        ASSERT_TRUE(local.mixer()->playAction(id, 0.0f, 0.0f, 1.0f, false));
        ASSERT_TRUE(local.mixer()->playAction(id, 0.0f, 0.0f, 1.0f, false));
        local.update(c.firstUpdate);
        local.update(2.0f);
        EXPECT_TRUE(local.mixer()->actionList().empty());
        size_t finished = 0;
        for (const Event& e : stopper.events) finished += std::get<0>(e) == 3;
        EXPECT_EQ(finished, 2u);  // each action finishes exactly once
    }
}
