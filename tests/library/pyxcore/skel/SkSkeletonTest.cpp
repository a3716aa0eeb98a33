/*
 * Checks how a skeleton instance turns blended bone poses into absolute transforms, skinning
 * transforms, point and line lists and bounding boxes. A full frame runs in a fixed order:
 * resetPose clears the last frame, accumulatePose adds weighted poses, lockPose closes the blend,
 * and computeState derives the absolute values down the hierarchy. Pose offsets go in between
 * lockPose and computeState. The expected numbers come from the four-bone fixture skeleton, whose
 * absolute rest positions are (0,0,1), (1,0,1), (-1,0,1) and (1,1,1).
 */
#include <gtest/gtest.h>

#include "SkTestFixtures.h"
#include "library/pyxcore/skel/SkModelSkeleton.h"

using namespace sktest;

namespace {

class SkSkeletonTest : public ::testing::Test {
protected:
    RefHandle<SkCoreSkeleton> core{makeSkeleton()};
    // Built from core.get(), so core has to stay declared above it: members are initialised in
    // declaration order and destroyed in reverse.
    SkModelSkeleton skeleton{core.get()};
};

// Compares without a tolerance: the callers claim that both skeletons compute equal floats, not
// merely close ones.
void expectSameState(const SkSkelBone& a, const SkSkelBone& b) {
    EXPECT_EQ(a.absoluteTranslation(), b.absoluteTranslation());
    EXPECT_EQ(a.absoluteRotation(), b.absoluteRotation());
    EXPECT_EQ(a.skinTranslation(), b.skinTranslation());
    for (int i = 0; i < 9; ++i) EXPECT_EQ(a.skinMatrix().e[i], b.skinMatrix().e[i]);
}

TEST_F(SkSkeletonTest, UntouchedBonesTakeRestPose) {
    skeleton.resetPose();
    skeleton.bone(1)->accumulatePose(1.0f, SkVec3(5, 0, 0), SkQuat());
    skeleton.lockPose();
    skeleton.computeState();
    expectVec(skeleton.bone(0)->absoluteTranslation(), 0, 0, 1);
    expectVec(skeleton.bone(1)->absoluteTranslation(), 5, 0, 1);
    expectVec(skeleton.bone(3)->absoluteTranslation(), 5, 1, 1);  // rest offset below the animated bone
    expectVec(skeleton.bone(2)->absoluteTranslation(), -1, 0, 1);
}

// Actions accumulated before the first lockPose take their share first, and the cycles after it
// get what is left of weight 1. In the second case the action holds 0.25, so the cycle of weight 1
// counts for 0.75: 0.25*4 + 0.75*8 = 7. In the last case the total stays at 0.25, yet x is the
// full 2, because the blend is not faded towards the rest pose.
TEST_F(SkSkeletonTest, StagesShareWeightUpToOne) {
    struct Case {
        const char* what;
        std::vector<std::pair<float, float>> actions;  // weight, translation x
        std::vector<std::pair<float, float>> cycles;
        float expectedX;
        float expectedWeight;
    };
    const Case cases[] = {
        // 0.7 and 0.6 blend to x = 0.7*0 + ... : (0.6/1.3) towards 13 from 0, cut to weight 1.
        {"actions over one", {{0.7f, 0.0f}, {0.6f, 13.0f}}, {{1.0f, 100.0f}}, 6.0f, 1.0f},
        {"cycle fills the rest", {{0.25f, 4.0f}}, {{1.0f, 8.0f}}, 7.0f, 1.0f},
        {"only cycles", {}, {{0.5f, 2.0f}, {0.5f, 4.0f}}, 3.0f, 1.0f},
        {"light cycle", {}, {{0.25f, 2.0f}}, 2.0f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkSkelBone& bone = *skeleton.bone(2);
        // The cases share one bone, so weight left from the previous case would cut into this
        // one's.
        bone.resetPose();
        for (auto [w, x] : c.actions) bone.accumulatePose(w, SkVec3(x, 0, 0), SkQuat());
        bone.lockPose();
        for (auto [w, x] : c.cycles) bone.accumulatePose(w, SkVec3(x, 0, 0), SkQuat());
        bone.lockPose();
        EXPECT_NEAR(bone.getTranslation().x, c.expectedX, 1e-5f);
        EXPECT_NEAR(bone.accumulatedWeight(), c.expectedWeight, 1e-6f);
    }
}

TEST_F(SkSkeletonTest, PoseScalePropagatesToSkinMatrixOnly) {
    skeleton.resetPose();
    skeleton.lockPose();
    skeleton.bone(0)->setPoseOffset(SkQuat(), SkVec3(0, 0, 0), SkVec3(2, 1, 1));
    skeleton.computeState();
    for (int id : {0, 1, 3}) {
        SCOPED_TRACE(id);
        const SkSkelBone& bone = *skeleton.bone(id);
        expectVec(bone.absoluteScale(), 2, 1, 1, 0.0f);
        // Identity rotation: the matrix is diag(2, 1, 1), the x row doubled.
        const float expected[9] = {2, 0, 0, 0, 1, 0, 0, 0, 1};
        for (int i = 0; i < 9; ++i) EXPECT_EQ(bone.skinMatrix().e[i], expected[i]);
    }
    // Positions are not scaled.
    expectVec(skeleton.bone(1)->absoluteTranslation(), 1, 0, 1);
    expectVec(skeleton.bone(3)->absoluteTranslation(), 1, 1, 1);

    // Scales multiply down the hierarchy.
    skeleton.bone(1)->setPoseOffset(SkQuat(), SkVec3(), SkVec3(1, 3, 1));
    // The root's offset is still in force, since no resetPose came between, so the tip gets
    // (2,1,1) * (1,3,1) = (2,3,1), while bone 2, a sibling of bone 1, keeps (2,1,1).
    skeleton.computeState();
    expectVec(skeleton.bone(3)->absoluteScale(), 2, 3, 1, 0.0f);
    expectVec(skeleton.bone(2)->absoluteScale(), 2, 1, 1, 0.0f);
}

TEST_F(SkSkeletonTest, PoseTranslationIsInParentFrameAndRotationBeforeParent) {
    const SkQuat quarterZ(0, 0, 0.7071068f, 0.7071068f);  // x -> -y
    skeleton.resetPose();
    skeleton.bone(0)->accumulatePose(1.0f, SkVec3(0, 0, 1), quarterZ);
    skeleton.lockPose();
    // Set after lockPose, on top of the rest translation that bone 1 takes there. Were the offset
    // added after the root's turn, bone 1 would land at (1,-1,1) and not at (0,-2,1).
    skeleton.bone(1)->setPoseOffset(quarterZ, SkVec3(1, 0, 0), SkVec3(1, 1, 1));
    skeleton.computeState();
    // left: (1,0,0) + pose (1,0,0) = (2,0,0), turned by the root to (0,-2,0).
    expectVec(skeleton.bone(1)->absoluteTranslation(), 0, -2, 1);
    // tip: (0,1,0) turned by left's pose rotation and then the root's, half
    // a turn in all, to (0,-1,0).
    expectVec(skeleton.bone(3)->absoluteTranslation(), 0, -3, 1);
}

TEST_F(SkSkeletonTest, NeutralPoseEqualsNoPoseAndPoseLastsOneFrame) {
    SkModelSkeleton plain(core.get());
    auto frame = [](SkModelSkeleton& s, bool pose, SkVec3 scale) {
        s.resetPose();
        s.bone(1)->accumulatePose(1.0f, SkVec3(1, 2, 0), SkQuat(0, 0.2f, 0, 0.9797959f));
        s.lockPose();
        if (pose) s.bone(1)->setPoseOffset(SkQuat(), SkVec3(), scale);
        s.computeState();
    };
    frame(plain, false, {});
    frame(skeleton, true, {1, 1, 1});
    for (int id = 0; id < 4; ++id) expectSameState(*plain.bone(id), *skeleton.bone(id));

    frame(skeleton, true, {3, 3, 3});
    SkVec3 scaled = skeleton.bone(3)->absoluteScale();
    // The offset is applied to freshly derived values, so a second call must not compound the
    // scale from 3 to 9.
    skeleton.computeState();  // again without a new offset: same result
    EXPECT_EQ(skeleton.bone(3)->absoluteScale(), scaled);
    frame(skeleton, false, {});  // resetPose turned the pose off
    for (int id = 0; id < 4; ++id) expectSameState(*plain.bone(id), *skeleton.bone(id));
}

TEST_F(SkSkeletonTest, SkinStateUsesBoneSpaceTransform) {
    core->coreBone(1)->setBoneSpaceTranslation(SkVec3(-1, 0, -1));
    core->coreBone(1)->setBoneSpaceRotation(SkQuat(0, 0, 0.7071068f, 0.7071068f));
    skeleton.resetPose();
    skeleton.computeState();
    // Rest pose: bone-space translation + absolute translation = origin.
    expectVec(skeleton.bone(1)->skinTranslation(), 0, 0, 0);
    SkVec3 x(1, 0, 0);
    // The absolute rotation is identity here, so the turn of x to -y comes from the bone-space
    // rotation alone.
    x *= skeleton.bone(1)->skinMatrix();
    expectVec(x, 0, -1, 0);
}

TEST_F(SkSkeletonTest, ResetToCorePose) {
    skeleton.resetPose();
    skeleton.bone(0)->accumulatePose(1.0f, SkVec3(9, 9, 9), SkQuat());
    skeleton.bone(1)->accumulatePose(1.0f, SkVec3(9, 9, 9), SkQuat());
    skeleton.lockPose();
    skeleton.computeState();
    // No computeState follows: the recursive reset itself has to bring the absolute positions of
    // the descendants up to date.
    skeleton.bone(0)->resetToCorePoseRecursive();
    expectVec(skeleton.bone(1)->absoluteTranslation(), 1, 0, 1);
    expectVec(skeleton.bone(3)->absoluteTranslation(), 1, 1, 1);
}

TEST_F(SkSkeletonTest, PointsAndLines) {
    skeleton.resetPose();
    skeleton.computeState();
    float points[12];
    EXPECT_EQ(skeleton.bonePoints(points), 4);
    EXPECT_EQ(points[9], 1.0f);
    EXPECT_EQ(points[10], 1.0f);
    float lines[18];
    // The root has no parent to connect to, so four bones give three lines of six floats, parent
    // end first.
    EXPECT_EQ(skeleton.boneLines(lines), 3);
    const float firstLine[6] = {0, 0, 1, 1, 0, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(lines[i], firstLine[i]);
    EXPECT_EQ(skeleton.restBoneLines(lines), 3);
    EXPECT_EQ(skeleton.restBonePoints(points), 4);

    SkVec3 lo, hi;
    skeleton.boneBoxes(lo, hi);
    expectVec(lo, -1, 0, 1, 0.0f);
    expectVec(hi, 1, 1, 1, 0.0f);

    // One root and two children: two lines.
    RefHandle<SkCoreSkeleton> small(new SkCoreSkeleton());
    for (int i = 0; i < 3; ++i) {
        auto bone = std::make_unique<SkCoreSkelBone>(std::string(1, char('a' + i)));
        bone->setParentId(i == 0 ? -1 : 0);
        bone->setCoreSkeleton(small.get());
        small->addBone(std::move(bone));
    }
    SkModelSkeleton s(small.get());
    EXPECT_EQ(s.boneLines(lines), 2);
}

TEST(SkModelBoundingBox, PreciseBoxUsesSkinnedBoneBoxes) {
    auto core = makeCoreModel();
    SkCoreSkeleton& coreSkeleton = *core->coreSkeleton();
    // Bone space is the inverse of the rest pose, so the rest pose skins
    // vertices to where they are.
    for (const auto& bone : coreSkeleton.coreBoneList())
        bone->setBoneSpaceTranslation(SkVec3() - bone->absoluteTranslation());
    auto* mesh = new SkCoreMesh();
    auto part = std::make_unique<SkCoreMeshPart>();
    for (SkVec3 p : {SkVec3(0.5f, -0.5f, 0.5f), SkVec3(1.5f, 0.5f, 1.5f)}) {
        SkCoreMeshPart::Vertex v;
        v.position = p;
        v.influences.push_back({1, 1.0f});
        part->vertices().push_back(v);
    }
    mesh->addPart(std::move(part));
    core->addMesh(mesh);
    coreSkeleton.computeBoundingBoxes(core.get());

    SkModel model(core.get());
    model.update(0.0f);
    // Bone 1's box spans the two vertices; the other bones drive nothing and
    // shrink to their relative translation moved by their skinning offset.
    const SkBox& box = model.boundingBox(true);
    // Planes come in pairs per axis, the negated minimum and then the maximum. Bone 2 gives the
    // minimum x of -1 and so d = 1, the tip gives the maximum y of 1, and the vertices give the
    // maximum 1.5 for x and z.
    const float expected[6] = {1.0f, 1.5f, 0.5f, 1.0f, 0.0f, 1.5f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(box.plane[i].d, expected[i], 1e-6f) << i;

    // Without precision only the bone positions count.
    const SkBox& rough = model.boundingBox(false);
    EXPECT_FLOAT_EQ(rough.plane[1].d, 1.0f);
    // Minus the minimum z: all four bones sit at z = 1.
    EXPECT_FLOAT_EQ(rough.plane[4].d, -1.0f);
}

}  // namespace
