// End to end with the skeletal library: an animation written to a file and
// read back, played on a model whose user data is the recording owner; the
// library's animation callback must reach the owner's action events.
#include <gtest/gtest.h>

#include <set>

#include "CharacterTestSupport.h"
#include "library/pyxcore/skel/SkAnimationCallback.h"
#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkFileReader.h"
#include "library/pyxcore/skel/SkFileWriter.h"
#include "library/pyxcore/skel/SkMixer.h"
#include "library/pyxcore/skel/SkModel.h"
#include "support/TestSupport.h"

namespace ferro::test {
namespace {

using Event = RecordingCharacter::Event;

// Reduces recorded events to the distinct kinds among them. Repeats and order are lost, so a check
// through this helper passes however often a kind was reported.
std::set<int32_t> kindsOf(const std::vector<Event>& events) {
    std::set<int32_t> kinds;
    for (const Event& e : events) kinds.insert(e.kind);
    return kinds;
}

// The action lasts 1 second and is stepped to 0.5, 0.98 and 1.08 seconds.
TEST(SkeletalEvents, OwnerHearsStartProgressNearEndAndFinish) {
    TempDir dir;
    {
        auto* skeleton = new SkCoreSkeleton();
        auto bone = std::make_unique<SkCoreSkelBone>("root");
        bone->setParentId(-1);
        bone->setTranslation({0, 0, 1});
        bone->setCoreSkeleton(skeleton);
        skeleton->addBone(std::move(bone));
        skeleton->computeState();
        // From here the handle holds the skeleton, which the bone refers to by plain pointer,
        // until the block ends. What the test plays later comes from the two files.
        RefHandle<SkCoreSkeleton> held(skeleton);
        auto* animation = new SkCoreAnimation();
        RefHandle<SkCoreAnimation> heldAnimation(animation);
        animation->setDuration(1.0f);
        auto track = std::make_unique<SkCoreTrack>();
        track->setTrackBone(0);
        track->addKeyframe(std::make_unique<SkCoreKeyframe>(0.0f, SkVec3{0, 0, 1}, SkQuat()));
        track->addKeyframe(std::make_unique<SkCoreKeyframe>(1.0f, SkVec3{1, 0, 1}, SkQuat()));
        animation->addTrack(std::move(track));
        ASSERT_TRUE(SkFileWriter::saveSkeleton((dir.path() / "body.skel").string(), skeleton));
        ASSERT_TRUE(SkFileWriter::saveAnimation((dir.path() / "wave.anim").string(), animation));
    }

    SkCoreLibrary core("body");
    RefHandle<SkCoreSkeleton> skeleton = SkFileReader::loadSkeleton((dir.path() / "body.skel").string());
    ASSERT_TRUE(skeleton.get());
    // The skeleton has to be set first, because the animation is loaded against
    // core.coreSkeleton().
    ASSERT_TRUE(core.setSkeletonCore(skeleton.get()));
    RefHandle<SkCoreAnimation> animation =
        SkFileReader::loadAnimation((dir.path() / "wave.anim").string(), core.coreSkeleton());
    ASSERT_TRUE(animation.get());
    SkActionTiming record;
    record.actionId = 12;
    animation->setUserData(&record);
    animation->addCallback(&CharacterAnimationCallback::instance(), 0.0f);
    const int32_t id = core.addAnimation(animation.get());
    ASSERT_GE(id, 0);

    RecordingCharacter owner;
    SkModel model(&core);
    model.setMixerObject(std::make_unique<SkMixerPose>(&model));
    // Going through ICharacter picks one SkActionEventReceiver base and stores the address of that
    // part of owner, which under multiple inheritance can differ from the address of owner itself.
    model.setUserData(static_cast<SkActionEventReceiver*>(static_cast<ICharacter*>(&owner)));

    ASSERT_TRUE(model.mixer()->playAction(id, 0.0f, 0.0f, 1.0f, false));
    ASSERT_FALSE(owner.events.empty());
    // Checked apart from the set below, which cannot show that kind 1 came before kind 0.
    EXPECT_EQ(owner.events.front().kind, 1);
    EXPECT_EQ(kindsOf(owner.events), (std::set<int32_t>{0, 1}));
    for (const Event& e : owner.events) EXPECT_EQ(e.duration, 1.0f);
    EXPECT_EQ(record.time, 1.0f);  // the duration, taken from the core animation

    owner.events.clear();
    model.update(0.5f);
    EXPECT_EQ(kindsOf(owner.events), (std::set<int32_t>{1}));

    owner.events.clear();
    // 0.5 + 0.48 = 0.98, still short of the end at 1.0, so kind 2 joins kind 1 and kind 3 must not
    // appear yet.
    model.update(0.48f);
    EXPECT_EQ(kindsOf(owner.events), (std::set<int32_t>{1, 2}));

    owner.events.clear();
    model.update(0.1f);
    // 0.98 + 0.1 = 1.08 passes the end. The whole list is compared here, so exactly one event may
    // arrive; its 12 is the actionId put in record.
    EXPECT_EQ(owner.events, (std::vector<Event>{{3, 12, 0.0f, 1.0f}}));
    // record is declared after animation and so is destroyed before it; clearing the pointer keeps
    // the animation from holding a dead address.
    animation->setUserData(nullptr);
}

}  // namespace
}  // namespace ferro::test
