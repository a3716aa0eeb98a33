// Mesh instances, skinning, levels of detail, morph targets and spring cloth.
#include <gtest/gtest.h>

#include <cstring>

#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkError.h"
#include "library/pyxcore/skel/SkMeshInstance.h"
#include "library/pyxcore/skel/SkModel.h"
#include "library/pyxcore/skel/SkMorphWeights.h"
#include "library/pyxcore/skel/SkSkinning.h"
#include "library/pyxcore/skel/SkSpringCloth.h"
#include "SkFileFixtures.h"
#include "SkTestFixtures.h"

namespace {

using Influences = std::vector<SkCoreMeshPart::Influence>;

// One row of a test's vertex table. A row that leaves out the physics weight gets 0, which pins
// the vertex if the part has springs; empty influences make an unbound vertex that skinning passes
// through.
struct VertexDef {
    SkVec3 position;
    Influences influences;
    float physics = 0.0f;
};

// Builds a submesh from the table, every normal being +z. The physics column is used only when
// springs is above 0. Faces and the springs themselves are left to the caller, who sets them
// before handing the part to Rig.
std::unique_ptr<SkCoreMeshPart> makePart(const std::vector<VertexDef>& defs, int32_t springs = 0) {
    auto part = std::make_unique<SkCoreMeshPart>();
    // Sizes the arrays first, because the setters below write by index.
    part->reserve(static_cast<int32_t>(defs.size()), 0, 0, springs);
    for (size_t i = 0; i < defs.size(); ++i) {
        SkCoreMeshPart::Vertex v;
        v.position = defs[i].position;
        v.normal = SkVec3(0, 0, 1);
        v.influences = defs[i].influences;
        part->setVertex(static_cast<int32_t>(i), v);
        if (springs > 0) part->setVertexPhysics(static_cast<int32_t>(i), {defs[i].physics});
    }
    return part;
}

// A core model on the hip/knee skeleton with the given submesh as mesh 0,
// and a model with that mesh attached.
struct Rig {
    // The model is built on the address of core, so core is declared first and thereby destroyed
    // last. The part pointer is borrowed from the model's mesh instance and ends with it.
    SkCoreLibrary core{"rig"};
    std::unique_ptr<SkModel> model;
    SkMeshPart* part = nullptr;

    explicit Rig(std::unique_ptr<SkCoreMeshPart> corePart) {
        core.setSkeletonCore(skfiles::makeTwoBoneSkeleton().get());
        // The local handle lets go when the constructor ends; from then on the mesh lives through
        // the reference held by the core model.
        RefHandle<SkCoreMesh> mesh(new SkCoreMesh());
        mesh->addPart(std::move(corePart));
        core.addMesh(mesh.get());
        model = std::make_unique<SkModel>(&core);
        // EXPECT and not ASSERT, since gtest's fatal assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(model->addMeshInstance(0));
        part = model->mesh(0)->meshPart(0);
    }

    // Hip moved to (1, 0, 0); knee turned a quarter about x, so that its
    // +z becomes +y.
    void pose() {
        SkModelSkeleton* s = model->skeleton();
        s->bone(0)->setTranslation(SkVec3(1, 0, 0));
        s->bone(0)->setRotation(SkQuat());
        s->bone(1)->setTranslation(SkVec3(0, 0, 1));
        // A quaternion holds the sine and cosine of half the angle: for a quarter turn both are
        // those of 45 degrees, 0.7071.
        s->bone(1)->setRotation(SkQuat(0.70710677f, 0, 0, 0.70710677f));
        // Must follow the last setter, so that skinning works with the whole new pose.
        s->computeState();
    }
};

// Runs one of the skinning calls into a tightly packed buffer, three floats per vertex, and
// returns the result as vectors. The 99 filling makes a float that was never written show up in
// the comparison, and the call must report exactly count vertices.
std::vector<SkVec3> read(int32_t count, const std::function<int32_t(float*)>& compute) {
    std::vector<float> buffer(static_cast<size_t>(count) * 3, 99.0f);
    EXPECT_EQ(compute(buffer.data()), count);
    std::vector<SkVec3> out;
    for (int32_t i = 0; i < count; ++i) out.emplace_back(buffer[3 * i], buffer[3 * i + 1], buffer[3 * i + 2]);
    return out;
}

TEST(SkDeformation, TwoBoneSkeletonDeformsATinyMesh) {
    Rig rig(makePart({{{0, 0, 0.5f}, {{0, 1.0f}}},
                      {{0, 0, 2}, {{1, 1.0f}}},
                      {{0, 0, 1.5f}, {{0, 0.5f}, {1, 0.5f}}},
                      {{1, 2, 3}, {}}}));
    rig.pose();
    SkSkinning* skin = rig.model->skinning();

    // Engine axes (x, z, -y); the unbound vertex is passed through.
    const auto vertices = read(4, [&](float* b) { return skin->computeVertices(rig.part, b, 0); });
    const float e = 1e-6f;
    // Vertex 0 follows the hip: (0, 0, 0.5) moves to (1, 0, 0.5), which is (1, 0.5, 0) in engine
    // axes.
    sktest::expectVec(vertices[0], 1, 0.5f, 0, e);
    // Vertex 1 follows the knee: the bone-space transform takes (0, 0, 2) to (0, 0, 1), the
    // quarter turn to (0, 1, 0), and the knee at (1, 0, 1) to (1, 1, 1). Engine axes make that (1,
    // 1, -1).
    sktest::expectVec(vertices[1], 1, 1, -1, e);
    // Vertex 2 is the mean of both bones: the hip gives (1, 0, 1.5), the knee (1, 0.5, 1),
    // together (1, 0.25, 1.25) before the change of axes.
    sktest::expectVec(vertices[2], 1, 1.25f, -0.25f, e);
    sktest::expectVec(vertices[3], 1, 2, 3, 0);

    const auto normals = read(4, [&](float* b) { return skin->computeNormals(rig.part, b, 0); });
    sktest::expectVec(normals[0], 0, 1, 0, e);
    sktest::expectVec(normals[1], 0, 0, -1, e);
    // The two bones give (0, 0, 1) and (0, 1, 0). Their mean is shorter than 1, so the expected
    // 0.7071 holds only if the blended normal is brought back to unit length.
    sktest::expectVec(normals[2], 0, 0.70710677f, -0.70710677f, e);
    sktest::expectVec(normals[3], 0, 0, 1, 0);

    // Model axes, interleaved.
    std::vector<float> both(24, 0.0f);
    EXPECT_EQ(skin->computeVerticesAndNormals(rig.part, both.data(), 0), 4);
    // Six floats per vertex, position then normal, so vertex 1 starts at index 6 and its normal at
    // 9. The values are those traced above without the change of axes.
    sktest::expectVec(SkVec3(both[6], both[7], both[8]), 1, 1, 1, e);
    sktest::expectVec(SkVec3(both[9], both[10], both[11]), 0, 1, 0, e);
    sktest::expectVec(skin->computeVertex(rig.part, 2), 1, 0.25f, 1.25f, e);
}

TEST(SkDeformation, RestPoseChangesOnlyTheAxesAndAxisFactorsScale) {
    // The same position three times: bound to the hip, unbound, and bound to bone 7, which the
    // two-bone skeleton does not have.
    Rig rig(makePart({{{1, 2, 3}, {{0, 1.0f}}}, {{1, 2, 3}, {}}, {{1, 2, 3}, {{7, 1.0f}}}}));
    rig.model->skeleton()->computeState();
    SkSkinning* skin = rig.model->skinning();
    auto v = read(3, [&](float* b) { return skin->computeVertices(rig.part, b, 0); });
    sktest::expectVec(v[0], 1, 3, -2, 0);
    sktest::expectVec(v[1], 1, 2, 3, 0);
    sktest::expectVec(v[2], 0, 0, 0, 0);  // an influence naming no bone adds nothing
    float both[18];
    // The stride is in bytes: 24 is six floats, the same layout that stride 0 gives in the test
    // above.
    skin->computeVerticesAndNormals(rig.part, both, 24);
    sktest::expectVec(SkVec3(both[0], both[1], both[2]), 1, 2, 3, 0);

    skin->setNormalise(false);
    skin->setAxisScaleX(2.0f);
    // Setting an axis factor turns normalising back on, even though it was switched off just
    // before.
    EXPECT_TRUE(skin->normalise());
    v = read(3, [&](float* b) { return skin->computeVertices(rig.part, b, 0); });
    // The factor works on x for bound and unbound vertices alike, so both go from 1 to 2 while the
    // other axes stay.
    sktest::expectVec(v[0], 2, 3, -2, 0);
    sktest::expectVec(v[1], 2, 2, 3, 0);
}

TEST(SkDeformation, DetailLevelsCollapseVerticesAndFaces) {
    auto core = makePart({{{0, 0, 0}, {}}, {{1, 0, 0}, {}}, {{0, 1, 0}, {}}, {{1, 1, 0}, {}}, {{2, 2, 0}, {}}});
    core->setLodCount(2);
    // makePart reserved no faces. The vertex count is repeated so that the five vertices stay
    // while room for three faces is added.
    core->reserve(5, 0, 3, 0);
    core->vertices()[4].collapseId = 3;  // 4 -> 3 -> 1
    core->vertices()[4].faceCollapseCount = 1;
    core->vertices()[3].collapseId = 1;
    const uint16_t faces[3][3] = {{0, 1, 2}, {0, 3, 4}, {0, 2, 4}};
    for (int f = 0; f < 3; ++f) {
        SkCoreMeshPart::Face face;
        std::memcpy(face.vertexId, faces[f], sizeof face.vertexId);
        core->setFace(f, face);
    }
    Rig rig(std::move(core));
    const struct {
        float level;
        int32_t vertices;
        int32_t faces;
        uint16_t secondFace[3];
    } cases[] = {{1.0f, 5, 3, {0, 3, 4}}, {0.5f, 4, 2, {0, 3, 3}}, {0.0f, 3, 2, {0, 1, 1}},
                 {-3.0f, 3, 2, {0, 1, 1}}, {7.0f, 5, 3, {0, 3, 4}}};
    // Dropping vertex 4 takes one face with it, from 3 to 2; vertex 3 has no face count and takes
    // none. In the second face (0, 3, 4), vertex 4 becomes 3 at level 0.5, and at level 0 both
    // follow the chain to 1. Levels below 0 and above 1 act like 0 and 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        rig.model->setDetailLevel(c.level);
        EXPECT_EQ(rig.part->vertexCount(), c.vertices);
        ASSERT_EQ(rig.part->faceCount(), c.faces);
        uint16_t ids[9] = {};
        EXPECT_EQ(rig.part->faces(ids), c.faces);
        EXPECT_EQ(ids[3], c.secondFace[0]);
        EXPECT_EQ(ids[4], c.secondFace[1]);
        EXPECT_EQ(ids[5], c.secondFace[2]);
    }
}

TEST(SkDeformation, CollapseChainsThatLeadNowhereStop) {
    auto core = makePart({{{0, 0, 0}, {}}, {{1, 0, 0}, {}}, {{0, 1, 0}, {}}});
    // Far more collapses than the three vertices there are: the vertex count must stop at 0 and
    // not go negative.
    core->setLodCount(1000000000);
    core->reserve(3, 0, 1, 0);
    core->vertices()[2].collapseId = 2;  // onto itself
    // Taking away -50 would raise the face count to 51; it must stay at the one face that exists.
    core->vertices()[2].faceCollapseCount = -50;
    SkCoreMeshPart::Face face;
    face.vertexId[2] = 2;
    core->setFace(0, face);
    Rig rig(std::move(core));
    rig.model->setDetailLevel(0.0f);
    EXPECT_EQ(rig.part->vertexCount(), 0);
    EXPECT_EQ(rig.part->faceCount(), 1);
    uint16_t ids[3];
    rig.part->faces(ids);
    // The chain from 2 leads back to 2, so the id is kept as it is and the lookup ends instead of
    // looping.
    EXPECT_EQ(ids[2], 2);
}

TEST(SkDeformation, MorphTargetsBlendTheSourcePositions) {
    auto core = makePart({{{4, 8, 12}, {}}});
    for (const SkVec3& p : {SkVec3(0, 0, 0), SkVec3(8, 0, 4)}) {
        auto morph = std::make_unique<SkCorePartMorph>();
        morph->reserve(1);
        morph->setMorphVertex(0, {p, SkVec3(0, 0, 1)});
        core->addPartMorph(std::move(morph));
    }
    Rig rig(std::move(core));
    EXPECT_EQ(rig.part->morphWeightCount(), 2);
    rig.part->setMorphWeight(0, 0.25f);
    rig.part->setMorphWeight(1, 0.25f);
    rig.part->setMorphWeight(9, 1.0f);  // ignored
    // The base keeps what the morphs leave over: 1 - 0.25 - 0.25. Index 9 names no morph and must
    // not change it.
    EXPECT_EQ(rig.part->baseWeight(), 0.5f);
    const auto v = read(1, [&](float* b) { return rig.model->skinning()->computeVertices(rig.part, b, 0); });
    // Base and morphs add up by weight: x = 2 + 0 + 2 = 4, y = 4, z = 6 + 0 + 1 = 7. The vertex is
    // unbound, so its axes are not swapped.
    sktest::expectVec(v[0], 0.5f * 4 + 0.25f * 8, 4, 6 + 1, 0);
}

TEST(SkDeformation, MorphWeightsMoveOverTheirDelayAndReachTheSubmeshes) {
    auto core = makePart({{{0, 0, 0}, {}}});
    auto morph = std::make_unique<SkCorePartMorph>();
    morph->reserve(1);
    core->addPartMorph(std::move(morph));
    SkCoreLibrary lib("m");
    lib.setSkeletonCore(skfiles::makeTwoBoneSkeleton().get());
    RefHandle<SkCoreMesh> mesh(new SkCoreMesh());
    mesh->addPart(std::move(core));
    lib.addMesh(mesh.get());
    auto set = std::make_unique<SkCoreMorphSet>();
    set->coreMeshIds() = {0, 5};  // mesh 5 does not exist: skipped
    set->morphTargetIds() = {0, 0};
    lib.addMorphSet(std::move(set));
    // A set without any mesh still counts as a morph target and gets id 1, so weights can be
    // blended on it though they reach no submesh.
    lib.addMorphSet(std::make_unique<SkCoreMorphSet>());
    SkModel model(&lib);
    ASSERT_TRUE(model.addMeshInstance(0));
    SkMorphWeights* weights = model.morphWeights();
    ASSERT_EQ(weights->morphTargetCount(), 2);

    // Target 0 moves from 0 to 1 over half a second, so an update of 0.25 brings it halfway, to
    // 0.5.
    ASSERT_TRUE(weights->blend(0, 1.0f, 0.5f));
    ASSERT_TRUE(weights->blend(1, 0.5f, 0.0f));
    model.update(0.25f);
    EXPECT_FLOAT_EQ(weights->currentWeight(0), 0.5f);
    EXPECT_FLOAT_EQ(weights->currentWeight(1), 0.5f);  // no delay: reached at once
    // Set 0 pairs mesh 0 with morph 0, and update passes the current weight on to that submesh.
    EXPECT_FLOAT_EQ(model.mesh(0)->meshPart(0)->morphWeight(0), 0.5f);
    model.update(0.25f);
    EXPECT_FLOAT_EQ(weights->currentWeight(0), 1.0f);
    // The base weight is 1 - (1 + 0.5). It is not clamped, so weights summing to more than 1 make
    // it negative.
    EXPECT_FLOAT_EQ(weights->currentBaseWeight(), -0.5f);
    EXPECT_TRUE(weights->clear(0, 0.0f));
    model.update(0.1f);
    EXPECT_EQ(weights->currentWeight(0), 0.0f);

    sktest::clearError();
    // Two targets have ids 0 and 1, so 2 is refused. Reading the weight of a bad id is no failure
    // and gives 0.
    EXPECT_FALSE(weights->blend(2, 1.0f, 0.0f));
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_BAD_HANDLE);
    EXPECT_EQ(weights->currentWeight(-1), 0.0f);
}

// A chain v0 (pinned, weight 0) - v1 - v2 along -z with idle lengths 1:
// the first pass pulls v1 up to -1, the second starts from there.
TEST(SkDeformation, SpringClothRelaxesInTwoPassesAndFollowsPinnedVertices) {
    auto core = makePart({{{0, 0, 0}, {{0, 1.0f}}, 0.0f}, {{0, 0, -2}, {}, 1.0f}, {{0, 0, -3}, {}, 1.0f}}, 2);
    SkCoreMeshPart::Spring a, b;
    // The order of the springs matters. In pass one, a is at rest and b pulls v1 from -2 to -1, as
    // v0 cannot move. In pass two, a is 2 long and shares the excess of 1, giving -1.5 and -2.5,
    // then b returns v1 to -1. With b listed first, the chain would end at -1.25 and -2.25.
    a.vertexId[0] = 1, a.vertexId[1] = 2, a.idleLength = 1.0f;
    b.vertexId[0] = 0, b.vertexId[1] = 1, b.idleLength = 1.0f;
    core->setSpring(0, a);
    core->setSpring(1, b);
    Rig rig(std::move(core));
    ASSERT_TRUE(rig.part->hasOwnVertices());
    rig.model->setMixerObject(nullptr);  // the test poses the bones itself
    // With gravity and force both zero, only the springs move the vertices, so the result can be
    // worked out by hand.
    rig.model->springCloth()->setGravity(SkVec3());
    rig.model->springCloth()->setForce(SkVec3());
    rig.model->skeleton()->computeState();

    rig.model->update(0.1f);
    const auto& own = rig.part->vertexList();
    sktest::expectVec(own[0], 0, 0, 0, 0);
    sktest::expectVec(own[1], 0, 0, -1, 1e-6f);
    sktest::expectVec(own[2], 0, 0, -2.5f, 1e-6f);

    // The pinned vertex takes the skinned position (engine axes).
    rig.model->skeleton()->bone(0)->setTranslation(SkVec3(1, 0, 0));
    rig.model->skeleton()->computeState();
    rig.model->update(0.1f);
    // Only vertex 0 is checked: it is bound to the hip and weighs nothing, so it goes where
    // skinning puts it.
    sktest::expectVec(own[0], 1, 0, 0, 0);

    rig.model->dropOwnVertices();
    EXPECT_FALSE(rig.part->hasOwnVertices());
    EXPECT_TRUE(rig.part->vertexList().empty());
}

TEST(SkDeformation, GravityPullsWeightedClothVertices) {
    // One vertex of weight 2; its only spring has length 0 and pulls nothing.
    Rig rig(makePart({{{0, 0, 0}, {}, 2.0f}}, 1));
    rig.model->springCloth()->setForce(SkVec3(0, 0.5f, 0));
    // Forces come first, because computeVertices moves the vertices by what is stored here.
    // Gravity is left at its default, whose z the expected value implies: -98.1 * 2 = -196.2.
    rig.model->springCloth()->computeForces(rig.part, 0.5f);
    // force + gravity * weight
    sktest::expectVec(rig.part->physicsList()[0].force, 0, 0.5f, -196.2f, 1e-4f);
    rig.model->springCloth()->computeVertices(rig.part, 0.5f);
    // p += force / weight * dt^2
    sktest::expectVec(rig.part->vertexList()[0], 0, 0.0625f, -24.525f, 1e-4f);
}

TEST(SkDeformation, MeshesAttachOncePerCoreMesh) {
    Rig rig(makePart({{{0, 0, 0}, {}}}));
    // Rig has already attached mesh 0. Attaching it again reports success but adds no second
    // instance.
    EXPECT_TRUE(rig.model->addMeshInstance(0));
    EXPECT_EQ(rig.model->meshList().size(), 1u);
    sktest::clearError();
    EXPECT_FALSE(rig.model->addMeshInstance(-1));
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_BAD_HANDLE);
    EXPECT_FALSE(rig.model->addMeshInstance(1));
    EXPECT_EQ(rig.model->mesh(1), nullptr);
    EXPECT_EQ(rig.model->mesh(0)->meshPart(1), nullptr);
    EXPECT_TRUE(rig.model->removeMeshInstance(0));
    // The instance is gone after the first removal, so a repeated one fails, unlike a repeated
    // attach.
    EXPECT_FALSE(rig.model->removeMeshInstance(0));
    EXPECT_EQ(rig.model->mesh(0), nullptr);
}

}  // namespace
