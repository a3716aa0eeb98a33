// Pose table cases the round-trip tests leave open: the quaternion against
// hand-computed values, a zero rotation beside a translation, line endings,
// and an empty text after a full one.
#include <gtest/gtest.h>

#include "SkTestFixtures.h"
#include "library/pyxcore/skel/SkAnimationPose.h"

using namespace sktest;

namespace {

class SkAnimationPoseTextTest : public ::testing::Test {
protected:
    std::unique_ptr<SkCoreLibrary> core = makeCoreModel();
    SkModel model{core.get()};
    SkAnimationPose pose{&model};

    std::string saved() const {
        std::string text;
        pose.save(text);
        return text;
    }
};

}  // namespace

TEST_F(SkAnimationPoseTextTest, QuaternionCarriesTheHalfTurnOffsets) {
    // x and z are shifted by a half turn before halving, y is not.
    const float pi = 3.1415927f;
    struct Case {
        SkVec3 angles;
        float x, y, z, w;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0, 0, 0, 1},
        {{pi, 0, 0}, 0, 0, 1, 0},
        {{0, pi, 0}, -1, 0, 0, 0},
        {{0, 0, pi}, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angles.x << " " << c.angles.y << " " << c.angles.z);
        expectQuat(SkAnimationPose::quaternionFromEuler(c.angles), c.x, c.y, c.z, c.w, 1e-5f);
    }
}

TEST_F(SkAnimationPoseTextTest, ZeroRotationBesideATranslationSavesOnlyTheTranslation) {
    ASSERT_TRUE(pose.setTranslation("left", SkVec3(0, 0.5f, 0)));
    ASSERT_TRUE(pose.setRotation("left", SkVec3(0, 0, 0)));
    EXPECT_EQ(pose.records().count("left"), 1u);
    EXPECT_EQ(saved(), "t \"left\" 0.000000 0.500000 0.000000\r\n");
}

TEST_F(SkAnimationPoseTextTest, LineEndingsLoadAlikeAndAnEmptyTextClears) {
    pose.load("t \"left\" 1 2 3\r\ns \"tip\" 2 1 1\r\n");
    const std::string crlf = saved();
    pose.load("t \"left\" 1 2 3\ns \"tip\" 2 1 1\n");
    EXPECT_EQ(saved(), crlf);
    EXPECT_EQ(pose.records().at("left").translation, SkVec3(1, -3, 2));
    pose.load("");
    EXPECT_TRUE(pose.records().empty());
}
