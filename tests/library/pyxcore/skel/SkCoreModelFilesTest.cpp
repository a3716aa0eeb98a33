// The core model's loads, saves and names over real files.
#include <gtest/gtest.h>

#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkError.h"
#include "library/pyxcore/skel/SkFileWriter.h"
#include "SkFileFixtures.h"
#include "SkTestFixtures.h"
#include "support/TestSupport.h"

namespace {

// Puts one file of each kind into a temporary directory before each test, written by SkFileWriter
// from the in-memory resources of skfiles. gtest builds a new fixture object for each test, so a
// file saved by one test is not there for the next.
class SkCoreModelFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The last error is shared static state; a code left by an earlier test could otherwise
        // satisfy a check here.
        sktest::clearError();
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs on missing
        // files. The temporary handle lives to the end of the full expression, which keeps the raw
        // pointer valid during the save.
        ASSERT_TRUE(SkFileWriter::saveSkeleton(path("body.csf"), skfiles::makeTwoBoneSkeleton().get()));
        ASSERT_TRUE(SkFileWriter::saveAnimation(path("walk.caf"), skfiles::makeAnimation().get()));
        ASSERT_TRUE(SkFileWriter::saveMesh(path("body.cmf"), skfiles::makeMesh().get()));
        ASSERT_TRUE(SkFileWriter::saveMaterial(path("skin.xrf"), skfiles::makeMaterial().get()));
    }
    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
    ferro::test::TempDir dir_;
};

TEST_F(SkCoreModelFiles, LoadsNeedTheSkeletonFirst) {
    SkCoreLibrary core("c");
    EXPECT_EQ(core.loadMesh(path("body.cmf")), -1);
    // The file does exist, so the code names the missing skeleton and not the path.
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_BAD_HANDLE);
    EXPECT_EQ(core.loadAnimation(path("walk.caf"), "walk"), -1);
    EXPECT_FALSE(core.saveSkeleton(path("out.csf")));
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_BAD_HANDLE);

    ASSERT_TRUE(core.loadSkeleton(path("body.csf")));
    // Ids follow the order in which makeTwoBoneSkeleton adds its bones: hip is 0, knee is 1.
    EXPECT_EQ(core.boneId("knee"), 1);
    // A failed skeleton load leaves the model without one.
    EXPECT_FALSE(core.loadSkeleton(path("missing.csf")));
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_NO_FILE);
    EXPECT_EQ(core.coreSkeleton(), nullptr);
}

TEST_F(SkCoreModelFiles, ResourcesLoadByPathAndByName) {
    SkCoreLibrary core("c");
    ASSERT_TRUE(core.loadSkeleton(path("body.csf")));
    EXPECT_EQ(core.loadMesh(path("body.cmf")), 0);
    EXPECT_EQ(core.loadMaterial(path("skin.xrf")), 0);
    EXPECT_EQ(core.loadMesh(path("nothing.cmf")), -1);
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_NO_FILE);
    // The failed load took up no slot.
    EXPECT_EQ(core.coreMeshCount(), 1);

    EXPECT_EQ(core.loadAnimation(path("walk.caf"), "walk"), 0);
    EXPECT_EQ(core.coreAnimation(0)->getName(), "walk");
    EXPECT_EQ(core.coreAnimation(0)->getFilename(), path("walk.caf"));
    EXPECT_EQ(core.animationId("walk"), 0);
    // The name is tied to its slot: a second load while it is filled fails.
    sktest::clearError();
    // The error was cleared just above, so ERR_INDEX can only come from this call and not from the
    // missing mesh file.
    EXPECT_EQ(core.loadAnimation(path("walk.caf"), "walk"), -1);
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_INDEX);
    EXPECT_EQ(core.coreAnimationCount(), 1);
    // After unloading, the same call refills the same id.
    EXPECT_EQ(core.loadAnimation(path("walk.caf")), 1);
    EXPECT_EQ(core.unloadAnimation("walk"), 0);
    EXPECT_EQ(core.animationId("walk"), -1);
    EXPECT_EQ(core.loadAnimation(path("walk.caf"), "walk"), 0);
    // Unloading emptied slot 0 without removing it: the unnamed load keeps id 1, and the named one
    // goes back into slot 0 where it would otherwise have become id 2.
    EXPECT_EQ(core.coreAnimationCount(), 2);
    EXPECT_EQ(core.animationId("walk"), 0);
}

TEST_F(SkCoreModelFiles, SavesWriteTheSlotsResource) {
    SkCoreLibrary core("c");
    ASSERT_TRUE(core.loadSkeleton(path("body.csf")));
    ASSERT_EQ(core.loadMesh(path("body.cmf")), 0);
    // With one mesh loaded, 1 is the first index past the end.
    EXPECT_FALSE(core.saveMesh(path("copy.cmf"), 1));
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_BAD_HANDLE);
    EXPECT_FALSE(core.saveMesh(path("copy.cmf"), -1));
    ASSERT_TRUE(core.saveMesh(path("copy.cmf"), 0));
    // Loading and saving again must give the same bytes, so nothing may be lost or reordered on
    // the way through the core model.
    EXPECT_EQ(dir_.read("copy.cmf"), dir_.read("body.cmf"));
    // A save also changes the resource: its filename becomes the path last written to.
    EXPECT_EQ(core.coreMesh(0)->getFilename(), path("copy.cmf"));
    ASSERT_TRUE(core.saveSkeleton(path("copy.xsf")));
    // An emptied slot has nothing to save.
    core.unloadMesh(0);
    EXPECT_FALSE(core.saveMesh(path("empty.cmf"), 0));
}

TEST_F(SkCoreModelFiles, UnloadedMeshLivesWhileAnotherHolderHasIt) {
    SkCoreLibrary core("c");
    ASSERT_TRUE(core.loadSkeleton(path("body.csf")));
    ASSERT_EQ(core.loadMesh(path("body.cmf"), "body"), 0);
    // Takes a second reference while the core model still has its own. A plain pointer would not
    // keep the mesh alive past the unload.
    RefHandle<SkCoreMesh> held(core.coreMesh(0));
    EXPECT_EQ(core.unloadMesh("body"), 0);
    EXPECT_EQ(core.coreMeshCount(), 1);
    EXPECT_EQ(core.coreMesh(0), nullptr);
    // Only the reference of the local handle is left, which shows that the core model released its
    // own.
    EXPECT_EQ(held->refCount(), 1);
    EXPECT_EQ(held->partCount(), 2);
}

TEST_F(SkCoreModelFiles, ScalingReachesSkeletonAnimationsAndMeshes) {
    SkCoreLibrary core("c");
    ASSERT_TRUE(core.loadSkeleton(path("body.csf")));
    ASSERT_EQ(core.loadMesh(path("body.cmf")), 0);
    ASSERT_EQ(core.loadAnimation(path("walk.caf")), 0);
    core.addMesh(nullptr);  // an empty slot is skipped
    core.scale(2.0f);
    // The knee rests at (0, 0, 1), so the factor 2 gives (0, 0, 2). The first keyframe of track 1
    // has the same translation, and vertex 2 goes from (1, 1, 0) to (2, 2, 0).
    sktest::expectVec(core.coreSkeleton()->coreBone(1)->getTranslation(), 0, 0, 2);
    sktest::expectVec(core.coreAnimation(0)->track(1)->keyframe(0)->getTranslation(), 0, 0, 2);
    sktest::expectVec(core.coreMesh(0)->part(0)->vertices()[2].position, 2, 2, 0);
    // A factor of 2 drops the cloth of the spring submesh.
    EXPECT_EQ(core.coreMesh(0)->part(1)->springCount(), 0);
    EXPECT_TRUE(core.coreMesh(0)->part(1)->vertexPhysics().empty());
}

}  // namespace
