/*
 * Checks the shared data that models are built from: counted handles, meshes with their parts,
 * tracks, animations, skeletons and the library that holds them in numbered slots. The objects are
 * made in code or by fixtures, with no files involved. Failed lookups report through the last
 * error as well as through the return value, so many checks clear that error first and read it
 * right after the call.
 */
#include <gtest/gtest.h>

#include "SkTestFixtures.h"

using namespace sktest;

namespace {

// Counts its own destructions, to see what a release destroys.
struct CountingMesh : SkCoreMesh {
    explicit CountingMesh(int* destroyed) : destroyed_(destroyed) {}
    // Runs when the last RefHandle<SkCoreMesh> lets go, although the handle knows only the base
    // type; that relies on the base destructor being virtual.
    ~CountingMesh() override { ++*destroyed_; }
    // Points at a counter in the test, which must outlive the mesh because the destructor writes
    // to it.
    int* destroyed_;
};

}  // namespace

TEST(SkRefHandle, CountsAndDestroysOnLastRelease) {
    int destroyed = 0;
    // A new object starts at 0 references. The first handle brings it to 1 and from then on
    // decides its lifetime, so the test must not delete it.
    auto* mesh = new CountingMesh(&destroyed);
    EXPECT_EQ(mesh->refCount(), 0);
    {
        RefHandle<SkCoreMesh> a(mesh);
        EXPECT_EQ(mesh->refCount(), 1);
        // The count is 1 here, so releasing the old pointer before taking the new one would
        // destroy the very object being assigned.
        a = mesh;  // the object already held: nothing changes
        EXPECT_EQ(mesh->refCount(), 1);
        RefHandle<SkCoreMesh> b = a;
        EXPECT_EQ(mesh->refCount(), 2);
        // A move hands the reference over: the count stays 2, held by a and c, and b is left
        // empty.
        RefHandle<SkCoreMesh> c = std::move(b);
        EXPECT_EQ(mesh->refCount(), 2);
        EXPECT_FALSE(b);
        // c still holds the mesh, so nothing is destroyed until the scope closes.
        a.reset();
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(SkRefHandle, ReleasingMeshDestroysPartsAndMorphs) {
    // Everything below is owned through the mesh; the sanitizer build reports
    // anything left behind.
    RefHandle<SkCoreMesh> mesh(new SkCoreMesh());
    for (int i = 0; i < 2; ++i) {
        auto part = std::make_unique<SkCoreMeshPart>();
        part->vertices().resize(3);
        part->addPartMorph(std::make_unique<SkCorePartMorph>());
        // addPart takes ownership and returns the index the part got, which is the id that part()
        // expects.
        EXPECT_EQ(mesh->addPart(std::move(part)), i);
    }
    EXPECT_EQ(mesh->partCount(), 2);
    EXPECT_EQ(mesh->part(1)->partMorphCount(), 1);
    // The one morph has index 0, so 1 is just past the end and gives null.
    EXPECT_EQ(mesh->part(1)->partMorph(1), nullptr);
    clearError();
    EXPECT_EQ(mesh->part(2), nullptr);
    EXPECT_EQ(SkLastError::lastErrorCode(), 2);
    mesh.reset();
}

TEST(SkCoreTrack, KeyframesStayOrderedWithStableTies) {
    // Added out of order with one repeated time. The x of each translation holds the index of
    // insertion, which tells the two keyframes at 0.5 apart.
    SkCoreTrack track;
    const float times[] = {0.5f, 0.1f, 0.5f, 0.3f};
    for (int i = 0; i < 4; ++i)
        track.addKeyframe(std::make_unique<SkCoreKeyframe>(times[i], SkVec3(float(i), 0, 0), SkQuat()));
    ASSERT_EQ(track.keyframeCount(), 4);
    const float expectedTime[] = {0.1f, 0.3f, 0.5f, 0.5f};
    const float expectedTag[] = {1, 3, 0, 2};  // the first 0.5 added comes first
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(track.keyframe(i)->getTime(), expectedTime[i]);
        EXPECT_EQ(track.keyframe(i)->getTranslation().x, expectedTag[i]);
    }
}

TEST(SkCoreTrack, NegativeBoneIdIsRefused) {
    SkCoreTrack track;
    EXPECT_EQ(track.getTrackBone(), -1);
    EXPECT_TRUE(track.setTrackBone(4));
    clearError();
    // -1 is the value of a track without a bone and cannot be set by hand. The refused call leaves
    // the earlier id 4 in place.
    EXPECT_FALSE(track.setTrackBone(-1));
    EXPECT_EQ(SkLastError::lastErrorCode(), 2);
    EXPECT_EQ(track.getTrackBone(), 4);
    // destroy() empties the track and unsets the bone, so the object returns to its state after
    // construction.
    track.destroy();
    EXPECT_EQ(track.getTrackBone(), -1);
    EXPECT_EQ(track.keyframeCount(), 0);
}

TEST(SkCoreAnimation, TracksCallbacksAndScale) {
    // Three tracks for bones 2, 0 and 2, with 2 + 1 + 1 = 4 keyframes. The second track of bone 2
    // is there to show which one a lookup returns.
    RefHandle<SkCoreAnimation> anim(makeAnimation(
        1.0f, {{2, {{0, {1, 2, 3}}, {1, {2, 2, 2}}}}, {0, {{0, {1, 0, 0}}}}, {2, {{0, {9, 9, 9}}}}}));
    EXPECT_EQ(anim->trackCount(), 3);
    EXPECT_EQ(anim->totalKeyframeCount(), 4);
    ASSERT_NE(anim->track(2), nullptr);
    EXPECT_EQ(anim->track(2)->keyframeCount(), 2);  // the first track of bone 2
    EXPECT_EQ(anim->track(7), nullptr);
    anim->scale(2.0f);
    expectVec(anim->track(2)->keyframe(0)->getTranslation(), 2, 4, 6, 0.0f);

    // Made-up addresses serve as identities only. The list stores and compares them, and nothing
    // here may run the callbacks, since there is no object behind them.
    auto* a = reinterpret_cast<SkAnimationCallback*>(0x10);
    auto* b = reinterpret_cast<SkAnimationCallback*>(0x20);
    anim->addCallback(a, 0.0f);
    anim->addCallback(b, 0.5f);
    anim->addCallback(a, 1.0f);
    // a is registered twice and one drop removes only its first record. What remains is b and then
    // the second a, recognised by its interval of 1.0.
    anim->dropCallback(a);
    ASSERT_EQ(anim->callbackList().size(), 2u);
    EXPECT_EQ(anim->callbackList()[0].callback, b);
    EXPECT_EQ(anim->callbackList()[1].minInterval, 1.0f);
    anim->dropCallback(reinterpret_cast<SkAnimationCallback*>(0x30));
    EXPECT_EQ(anim->callbackList().size(), 2u);
}

TEST(SkCoreSkeleton, LookupsAndErrors) {
    RefHandle<SkCoreSkeleton> skeleton(makeSkeleton());
    EXPECT_EQ(skeleton->boneCount(), 4);
    EXPECT_EQ(skeleton->rootBoneIds(), std::vector<int32_t>{0});
    EXPECT_EQ(skeleton->coreBoneId("tip"), 3);
    EXPECT_EQ(skeleton->coreBone("left"), skeleton->coreBone(1));
    // An extra name for bone 3. An id that has no bone, such as 4 in a skeleton of four, is
    // refused.
    EXPECT_TRUE(skeleton->bindBoneName(3, "alias"));
    EXPECT_EQ(skeleton->coreBoneId("alias"), 3);
    EXPECT_FALSE(skeleton->bindBoneName(4, "nope"));

    clearError();
    // -1 alone could be mistaken for an id by a careless caller, so a failed name lookup also
    // records code 2.
    EXPECT_EQ(skeleton->coreBoneId("missing"), -1);
    EXPECT_EQ(SkLastError::lastErrorCode(), 2);
    clearError();
    EXPECT_EQ(skeleton->coreBone(4), nullptr);
    EXPECT_EQ(SkLastError::lastErrorCode(), 2);
    clearError();
    EXPECT_EQ(skeleton->coreBone(-1), nullptr);
    EXPECT_EQ(SkLastError::lastErrorCode(), 2);
}

TEST(SkCoreSkeleton, RestPoseAndScale) {
    RefHandle<SkCoreSkeleton> skeleton(makeSkeleton());
    // Turn the root a quarter about z: the children's offsets turn with it.
    skeleton->coreBone(0)->setRotation(SkQuat(0, 0, 0.7071068f, 0.7071068f));
    // Absolute values are derived from the relative ones, so they have to be recomputed after the
    // root's rotation is changed.
    skeleton->computeState();
    expectVec(skeleton->coreBone(0)->absoluteTranslation(), 0, 0, 1);
    expectVec(skeleton->coreBone(1)->absoluteTranslation(), 0, -1, 1);
    expectVec(skeleton->coreBone(3)->absoluteTranslation(), 1, -1, 1);

    // Gives the bone-space translation a known value, so that its scaling can be checked too.
    skeleton->coreBone(3)->setBoneSpaceTranslation(SkVec3(1, 1, 1));
    skeleton->scale(2.0f);
    // Scaling reaches the relative, absolute and bone-space translations alike: (0, 1, 0) becomes
    // (0, 2, 0) and (1, -1, 1) becomes (2, -2, 2), with no further computeState() call in the
    // test.
    expectVec(skeleton->coreBone(3)->getTranslation(), 0, 2, 0);
    expectVec(skeleton->coreBone(3)->absoluteTranslation(), 2, -2, 2);
    expectVec(skeleton->coreBone(3)->boneSpaceTranslation(), 2, 2, 2);
}

TEST(SkCoreSkeleton, BoundingBoxFitsDrivenVertices) {
    auto core = makeCoreModel();
    auto* mesh = new SkCoreMesh();
    auto part = std::make_unique<SkCoreMeshPart>();
    auto vertex = [](SkVec3 p, int32_t bone, float weight) {
        SkCoreMeshPart::Vertex v;
        v.position = p;
        v.influences.push_back({bone, weight});
        return v;
    };
    // Of the three vertices tied to bone 1, those with weights 1.0 and 0.6 count, while 0.5 is not
    // enough. Otherwise (100, 100, 100) would be the largest in every axis. The fourth vertex
    // belongs to bone 2.
    part->vertices() = {vertex({1, 2, 3}, 1, 1.0f), vertex({-1, 5, 0}, 1, 0.6f), vertex({100, 100, 100}, 1, 0.5f),
                        vertex({7, 7, 7}, 2, 1.0f)};
    mesh->addPart(std::move(part));
    core->addMesh(mesh);
    // A submesh with springs is cloth and does not count.
    auto* cloth = new SkCoreMesh();
    auto clothPart = std::make_unique<SkCoreMeshPart>();
    clothPart->vertices() = {vertex({-50, -50, -50}, 1, 1.0f)};
    // One spring is enough to mark the submesh as cloth. Its vertex has full weight on bone 1, so
    // if it counted, -50 would replace the smallest x of -1.
    clothPart->springs().resize(1);
    cloth->addPart(std::move(clothPart));
    core->addMesh(cloth);

    SkCoreSkeleton* skeleton = core->coreSkeleton();
    skeleton->computeBoundingBoxes(core.get());
    const SkCoreSkelBone* left = skeleton->coreBone(1);
    EXPECT_TRUE(left->hasBoundingBox());
    SkVec3 p;
    // boundingData gives the whole vertex that fixed a plane, not just one coordinate. (-1, 5, 0)
    // therefore turns up twice, for the smallest x and the largest y.
    left->boundingData(0, p);  // smallest x
    expectVec(p, -1, 5, 0);
    left->boundingData(1, p);  // largest x
    expectVec(p, 1, 2, 3);
    left->boundingData(3, p);  // largest y
    expectVec(p, -1, 5, 0);

    // "tip" drives nothing: all planes through its relative translation.
    const SkCoreSkelBone* tip = skeleton->coreBone(3);
    for (int i = 0; i < 6; ++i) {
        tip->boundingData(i, p);
        expectVec(p, 0, 1, 0);
        // A plane evaluates to 0 at a point lying on it, so the box has shrunk to that single
        // point.
        EXPECT_FLOAT_EQ(tip->boundingBox().plane[i].eval(SkVec3(0, 1, 0)), 0.0f);
    }
}

TEST(SkCoreLibrary, SlotsNamesAndThreads) {
    auto core = makeCoreModel();
    int destroyed = 0;
    EXPECT_EQ(core->addMesh(new CountingMesh(&destroyed)), 0);
    // Naming works both ways: the library can find the id by name, and the mesh itself carries the
    // name.
    EXPECT_TRUE(core->nameMesh("body", 0));
    EXPECT_EQ(core->meshId("body"), 0);
    EXPECT_EQ(core->coreMesh(0)->getName(), "body");

    clearError();
    EXPECT_EQ(core->coreMesh(-1), nullptr);
    EXPECT_EQ(SkLastError::lastErrorCode(), 2);
    clearError();
    EXPECT_EQ(core->coreMesh(1), nullptr);
    EXPECT_EQ(SkLastError::lastErrorCode(), 2);

    // The library held the only reference, so unloading destroys the mesh at once. The slot stays
    // behind empty, which keeps the ids of other meshes valid.
    EXPECT_EQ(core->unloadMesh(0), 0);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(core->coreMeshCount(), 1);  // ids never move
    clearError();
    EXPECT_EQ(core->coreMesh(0), nullptr);
    EXPECT_EQ(SkLastError::lastErrorCode(), 0);  // an empty slot is no error
    // The name goes with the mesh, so unloading by that name afterwards finds nothing and returns
    // -1.
    EXPECT_EQ(core->meshId("body"), -1);
    EXPECT_EQ(core->unloadMesh("body"), -1);

    EXPECT_TRUE(core->addMaterialThread(3));
    EXPECT_TRUE(core->setThreadMaterial(3, 0, 5));
    // Adding a thread that exists succeeds and keeps its entries: material 5 for set 0 is still
    // there.
    EXPECT_TRUE(core->addMaterialThread(3));
    EXPECT_EQ(core->threadMaterial(3, 0), 5);
    clearError();
    EXPECT_FALSE(core->setThreadMaterial(4, 0, 1));
    EXPECT_EQ(SkLastError::lastErrorCode(), 2);
    EXPECT_EQ(core->threadMaterial(3, 1), -1);

    SkCoreLibrary bare("bare");
    // Plants an error first, so the check below can tell "no error recorded" from "error cleared".
    // Without a skeleton, a bone lookup only returns -1.
    SkLastError::recordError(9, "", 0);
    EXPECT_EQ(bare.boneId("root"), -1);
    EXPECT_EQ(SkLastError::lastErrorCode(), 9);  // untouched
    EXPECT_FALSE(bare.setSkeletonCore(nullptr));
    EXPECT_EQ(SkLastError::lastErrorCode(), 2);
}
