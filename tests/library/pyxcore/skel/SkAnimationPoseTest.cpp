/*
 * Checks a set of per-bone offsets (translation, rotation, scale) laid over a model, from the
 * setters through the stored records to the text form and back. The setters take values in the
 * caller's axes, convert them for storage and drop a record once all its parts are identity. The
 * getters and save return the caller's axes, and load clears the pose before it reads lines into
 * the same records. Many tests therefore compare saved text, while those on axes and quaternions
 * look into the records directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "SkTestFixtures.h"
#include "library/pyxcore/skel/SkAnimationPose.h"

using namespace sktest;

namespace {

// The members depend on each other in this order: the model uses the core and the pose uses the
// model. They are built from top to bottom and destroyed in reverse, so keep the order.
class SkAnimationPoseTest : public ::testing::Test {
protected:
    std::unique_ptr<SkCoreLibrary> core = makeCoreModel();
    SkModel model{core.get()};
    SkAnimationPose pose{&model};

    // Starts from a non-empty string so that a save which appends, or leaves the text alone for an
    // empty pose, is noticed.
    std::string saved() const {
        std::string text = "old contents";
        pose.save(text);
        return text;
    }
};

}  // namespace

TEST_F(SkAnimationPoseTest, AxisChangeOnStoreAndRead) {
    ASSERT_TRUE(pose.setTranslation("left", SkVec3(1, 2, 3)));
    // Stored as (x, -z, y), so (1, 2, 3) becomes (1, -3, 2). Reading and saving undo this.
    expectVec(pose.records().at("left").translation, 1, -3, 2, 0.0f);
    SkVec3 v;
    ASSERT_TRUE(pose.getTranslation("left", v));
    expectVec(v, 1, 2, 3, 0.0f);
    EXPECT_EQ(saved(), "t \"left\" 1.000000 2.000000 3.000000\r\n");

    ASSERT_TRUE(pose.setScale("tip", SkVec3(1, 2, 3)));
    // Scale swaps y and z like a translation but has no sign change, since a factor has no
    // direction: (1, 2, 3) is stored as (1, 3, 2).
    expectVec(pose.records().at("tip").scale, 1, 3, 2, 0.0f);
    ASSERT_TRUE(pose.getScale("tip", v));
    expectVec(v, 1, 2, 3, 0.0f);
    EXPECT_EQ(pose.records().at("tip").boneId, 3);
}

TEST_F(SkAnimationPoseTest, IdentityOffsetsAreDropped) {
    struct Case {
        const char* what;
        SkVec3 translation;
        SkVec3 angles;
        SkVec3 scale;
        bool kept;
    };
    // A part counts as identity when its distance from 0, or from 1 for scale, is below 0.0001.
    // The limit itself is kept: 0.00005 is dropped, 0.0001 and -0.0001 stay, and a scale of 0.9999
    // stays while 0.99995 goes.
    const Case cases[] = {
        {"all identity", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, false},
        {"tiny translation", {0.00005f, 0, 0}, {0, 0, 0}, {1, 1, 1}, false},
        {"translation at tolerance", {0.0001f, 0, 0}, {0, 0, 0}, {1, 1, 1}, true},
        {"negative translation at tolerance", {0, 0, -0.0001f}, {0, 0, 0}, {1, 1, 1}, true},
        {"tiny angle", {0, 0, 0}, {0, -0.00009f, 0}, {1, 1, 1}, false},
        {"angle", {0, 0, 0}, {0, 0.5f, 0}, {1, 1, 1}, true},
        {"scale near one", {0, 0, 0}, {0, 0, 0}, {1.00005f, 0.99995f, 1}, false},
        {"scale", {0, 0, 0}, {0, 0, 0}, {1, 1, 0.9999f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pose.clear();
        // Apply in an order that keeps the record alive until the last setter.
        ASSERT_TRUE(pose.setScale("root", SkVec3(5, 5, 5)));
        ASSERT_TRUE(pose.setTranslation("root", c.translation));
        ASSERT_TRUE(pose.setRotation("root", c.angles));
        // Replaces the temporary scale of 5. If the translation and angles are identity as well,
        // this call removes the record; otherwise the part that differs holds it.
        ASSERT_TRUE(pose.setScale("root", c.scale));
        EXPECT_EQ(pose.records().count("root"), c.kept ? 1u : 0u);
    }
}

TEST_F(SkAnimationPoseTest, OnlyNonIdentityComponentsAreSaved) {
    ASSERT_TRUE(pose.setScale("left", SkVec3(2, 1, 1)));
    EXPECT_EQ(saved(), "s \"left\" 2.000000 1.000000 1.000000\r\n");

    // A translation next to the scale keeps the scale; setting it back to 0
    // leaves the record since the scale is still there.
    ASSERT_TRUE(pose.setTranslation("left", SkVec3(0, 1, 0)));
    SkVec3 v;
    ASSERT_TRUE(pose.getScale("left", v));
    expectVec(v, 2, 1, 1, 0.0f);
    ASSERT_TRUE(pose.setTranslation("left", SkVec3(0, 0, 0)));
    EXPECT_EQ(pose.records().count("left"), 1u);
    // The scale was the last part that differed from identity, so the record goes and the saved
    // text is empty.
    ASSERT_TRUE(pose.setScale("left", SkVec3(1, 1, 1)));
    EXPECT_TRUE(pose.records().empty());
    EXPECT_EQ(saved(), "");

    // Unit scale on a bone without record: true and still no record.
    EXPECT_TRUE(pose.setScale("right", SkVec3(1, 1, 1)));
    EXPECT_TRUE(pose.records().empty());
}

TEST_F(SkAnimationPoseTest, RotationFromEulerAngles) {
    // Setting zero angles on a bone without a record succeeds and creates nothing.
    ASSERT_TRUE(pose.setRotation("left", SkVec3(0, 0, 0)));
    EXPECT_TRUE(pose.records().empty());
    const SkQuat identity = SkAnimationPose::quaternionFromEuler(SkVec3(0, 0, 0));
    expectQuat(identity, 0, 0, 0, 1, 1e-6f);

    ASSERT_TRUE(pose.setTranslation("left", SkVec3(1, 0, 0)));
    ASSERT_TRUE(pose.setRotation("left", SkVec3(0.3f, -1.0f, 2.0f)));
    const SkQuat& q = pose.records().at("left").rotation;
    // The squares of a unit quaternion add up to 1.
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
    EXPECT_EQ(q, SkAnimationPose::quaternionFromEuler(SkVec3(0.3f, -1.0f, 2.0f)));
    SkVec3 angles;
    ASSERT_TRUE(pose.getRotation("left", angles));
    // The tolerance is 0: the angles come back exactly as they were set, which working them out
    // from the quaternion could not promise.
    expectVec(angles, 0.3f, -1.0f, 2.0f, 0.0f);
}

TEST_F(SkAnimationPoseTest, UnknownBonesAndMissingRecords) {
    // Clears the earlier error, so the code read below comes from this call.
    clearError();
    EXPECT_FALSE(pose.setTranslation("nobody", SkVec3(1, 0, 0)));
    EXPECT_EQ(SkLastError::lastErrorCode(), 2);
    EXPECT_TRUE(pose.records().empty());

    // Recognisable values show that a getter which returns false leaves its output argument alone.
    SkVec3 out(7, 8, 9);
    EXPECT_FALSE(pose.getRotation("left", out));
    EXPECT_FALSE(pose.getTranslation("left", out));
    EXPECT_FALSE(pose.getScale("left", out));
    EXPECT_EQ(out, SkVec3(7, 8, 9));
}

TEST_F(SkAnimationPoseTest, SaveLoadRoundTrip) {
    ASSERT_TRUE(pose.setRotation("left", SkVec3(0.25f, -0.5f, 1.0f)));
    ASSERT_TRUE(pose.setTranslation("left", SkVec3(-1.5f, 0.125f, 3)));
    ASSERT_TRUE(pose.setScale("right", SkVec3(1.5f, 2, 0.5f)));
    ASSERT_TRUE(pose.setTranslation("tip", SkVec3(0, 0, 0.001f)));
    const std::string text = saved();
    // Lines come out bone by bone, with six decimals and CRLF endings, and identity parts are left
    // out: right has a scale line and nothing else.
    EXPECT_EQ(text,
              "r \"left\" 0.250000 -0.500000 1.000000\r\n"
              "t \"left\" -1.500000 0.125000 3.000000\r\n"
              "s \"right\" 1.500000 2.000000 0.500000\r\n"
              "t \"tip\" 0.000000 0.000000 0.001000\r\n");

    SkAnimationPose copy(&model);
    copy.setScale("root", SkVec3(3, 3, 3));  // load clears what was there
    copy.load(text);
    std::string again;
    copy.save(again);
    EXPECT_EQ(again, text);
    ASSERT_EQ(copy.records().size(), 3u);
    const SkAnimationPose::BoneOffset& left = copy.records().at("left");
    EXPECT_EQ(left.boneId, 1);
    // Exact equality is fair here because 0.25, -0.5 and 1 survive six decimals without loss, so
    // load computes the quaternion from the same angles.
    EXPECT_EQ(left.rotation, pose.records().at("left").rotation);
}

TEST_F(SkAnimationPoseTest, LongBoneNamesAreSavedWhole) {
    const std::string name(400, 'b');
    auto bone = std::make_unique<SkCoreSkelBone>(name);
    bone->setParentId(0);
    // The skeleton takes over the bone, so bone is empty after this call.
    core->coreSkeleton()->addBone(std::move(bone));
    ASSERT_TRUE(pose.setScale(name, SkVec3(2, 2, 2)));
    // Close to the largest float, so the numbers print with 39 digits before the point. With the
    // 400-character name the line exceeds 500 characters, and a cut in save or load would show up
    // in the comparison.
    ASSERT_TRUE(pose.setTranslation(name, SkVec3(3e38f, -3e38f, 1)));
    const std::string text = saved();
    SkAnimationPose copy(&model);
    copy.load(text);
    std::string again;
    copy.save(again);
    EXPECT_EQ(again, text);
    EXPECT_EQ(copy.records().count(name), 1u);
}

TEST_F(SkAnimationPoseTest, LoadSkipsBadLinesAndCarriesValues) {
    struct Case {
        const char* what;
        std::string text;
        // In the pose's own order, not that of the input: the first case loads tip before right
        // but saves right first.
        std::string expected;  // saved again after loading
    };
    // Numbers carry over from line to line. After "1 2 3", a line with just 5 gives 5 2 3, and a
    // line with none repeats 5 2 3. With "7 abc 9" nothing after abc counts, so the result is 7 0
    // 0. A bad line costs only itself: in the malformed case the last line still loads, even
    // without a line ending.
    const Case cases[] = {
        {"upper-case letters work", "T \"left\" 1 2 3\r\nS \"tip\" 2 2 2\r\nR \"right\" 0 0 1\n",
         "t \"left\" 1.000000 2.000000 3.000000\r\n"
         "r \"right\" 0.000000 0.000000 1.000000\r\n"
         "s \"tip\" 2.000000 2.000000 2.000000\r\n"},
        {"other letters are ignored", "x \"left\" 1 2 3\r\nq \"tip\" 1 2 3\r\n", ""},
        {"missing numbers keep the previous line's",
         "t \"left\" 1 2 3\r\nt \"right\" 5\r\ns \"tip\"\r\n",
         "t \"left\" 1.000000 2.000000 3.000000\r\n"
         "t \"right\" 5.000000 2.000000 3.000000\r\n"
         "s \"tip\" 5.000000 2.000000 3.000000\r\n"},
        {"unknown bones are skipped", "t \"ghost\" 1 1 1\r\nt \"left\" 4 4 4\r\n",
         "t \"left\" 4.000000 4.000000 4.000000\r\n"},
        {"malformed lines are skipped",
         "t\r\nt \"lef\r\nt left 1 2 3\r\n\"\"\"\"\"\r\n\r\n\n\n   \nt \"left\" 1 0 0",
         "t \"left\" 1.000000 0.000000 0.000000\r\n"},
        {"garbage numbers parse as far as they go", "t \"left\" 7 abc 9\r\n",
         "t \"left\" 7.000000 0.000000 0.000000\r\n"},
        {"quote before the third character is not the name", "t\"left\" \"tip\" 1 1 1\r\n",
         ""},
        {"empty text", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same pose serves all cases, which works because load drops the previous case's
        // records first.
        pose.load(c.text);
        EXPECT_EQ(saved(), c.expected);
    }
}

TEST_F(SkAnimationPoseTest, LoadHandlesEmbeddedZerosAndHugeNumbers) {
    std::string text = "t \"left\" 1 2 3";
    // Appended as a single character because a zero inside the literal would end the string there.
    text += '\0';
    // The zero ends the numbers of its own line, so the 9 is not read, but the tip line after it
    // still loads. 1e39 is beyond the float range and becomes infinity.
    text += " 9\r\nt \"tip\" 1e39 nan -inf\r\n";
    pose.load(text);
    SkVec3 v;
    ASSERT_TRUE(pose.getTranslation("left", v));
    expectVec(v, 1, 2, 3, 0.0f);
    ASSERT_TRUE(pose.getTranslation("tip", v));
    EXPECT_TRUE(std::isinf(v.x));
    std::string out;
    pose.save(out);  // non-finite values format without trouble
    // Looks for the bone name alone and leaves open how infinity and nan are printed.
    EXPECT_NE(out.find("\"tip\""), std::string::npos);
}

TEST_F(SkAnimationPoseTest, QuaternionCarriesTheHalfTurnOffsets) {
    // x and z are shifted by a half turn before halving, y is not.
    const float pi = 3.1415927f;
    struct Case {
        SkVec3 angles;
        float x, y, z, w;
    };
    // With all angles 0, the shifted halves of x and z are a quarter turn (sine 1 or -1, cosine 0)
    // and the half of y is 0, which together give identity. The other rows turn one angle by pi,
    // so a single component becomes 1 or -1, which exposes a swapped axis or sign.
    const Case cases[] = {
        {{0, 0, 0}, 0, 0, 0, 1},
        {{pi, 0, 0}, 0, 0, 1, 0},
        {{0, pi, 0}, -1, 0, 0, 0},
        {{0, 0, pi}, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angles.x << " " << c.angles.y << " " << c.angles.z);
        // The tolerance allows for pi being rounded to a float, which keeps the expected zeros
        // from being exact.
        expectQuat(SkAnimationPose::quaternionFromEuler(c.angles), c.x, c.y, c.z, c.w, 1e-5f);
    }
}

TEST_F(SkAnimationPoseTest, ZeroRotationBesideATranslationSavesOnlyTheTranslation) {
    ASSERT_TRUE(pose.setTranslation("left", SkVec3(0, 0.5f, 0)));
    ASSERT_TRUE(pose.setRotation("left", SkVec3(0, 0, 0)));
    // The zero rotation does not remove the record, because the translation still needs it.
    EXPECT_EQ(pose.records().count("left"), 1u);
    EXPECT_EQ(saved(), "t \"left\" 0.000000 0.500000 0.000000\r\n");
}

TEST_F(SkAnimationPoseTest, LineEndingsLoadAlikeAndAnEmptyTextClears) {
    pose.load("t \"left\" 1 2 3\r\ns \"tip\" 2 1 1\r\n");
    const std::string crlf = saved();
    pose.load("t \"left\" 1 2 3\ns \"tip\" 2 1 1\n");
    EXPECT_EQ(saved(), crlf);
    // Loaded values go through the same axis change as setTranslation, so 1 2 3 is stored as (1,
    // -3, 2).
    EXPECT_EQ(pose.records().at("left").translation, SkVec3(1, -3, 2));
    // An empty text is a valid empty pose, not a request to keep the old one.
    pose.load("");
    EXPECT_TRUE(pose.records().empty());
}
