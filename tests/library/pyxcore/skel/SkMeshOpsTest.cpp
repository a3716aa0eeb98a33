// Core mesh and submesh operations, and core material map access.
#include <gtest/gtest.h>

#include "library/pyxcore/skel/SkCoreMaterial.h"
#include "library/pyxcore/skel/SkCoreMesh.h"
#include "library/pyxcore/skel/SkError.h"
#include "SkFileFixtures.h"
#include "SkTestFixtures.h"

namespace {

TEST(SkMeshOps, SettersRefuseIndicesOutsideTheirLists) {
    SkCoreMeshPart part;
    // Three vertices, one texture coordinate set, two faces and no springs: these are the limits
    // that the rows below probe from both sides.
    part.reserve(3, 1, 2, 0);
    SkCoreMeshPart::Face face;
    SkCoreMeshPart::Spring spring;
    // The setters run while this table is being initialised, in row order, and the loop only
    // compares the stored results. Order matters: the tangent row for the disabled set has to come
    // before the row that enables set 0, and the rows that expect an enabled set after it.
    const struct {
        const char* what;
        bool result;
        bool expected;
    } cases[] = {
        {"vertex 2", part.setVertex(2, {}), true},
        {"vertex 3", part.setVertex(3, {}), false},
        {"vertex -1", part.setVertex(-1, {}), false},
        {"tex coord set 0", part.setTexCoord(2, 0, {1, 1}), true},
        {"tex coord set 1", part.setTexCoord(0, 1, {1, 1}), false},
        {"physics without springs", part.setVertexPhysics(0, {1.0f}), false},
        {"face 1", part.setFace(1, face), true},
        {"face 2", part.setFace(2, face), false},
        {"spring 0 of none", part.setSpring(0, spring), false},
        {"tangent of a disabled set", part.setTangent(0, 0, SkVec3(1, 0, 0), 1.0f), false},
        {"tangents of set 1", part.setTangentsEnabled(1, true), false},
        {"tangents of set 0", part.setTangentsEnabled(0, true), true},
        {"tangent of an enabled set", part.setTangent(0, 0, SkVec3(1, 0, 0), -1.0f), true},
        {"tangent of vertex 3", part.setTangent(3, 0, SkVec3(1, 0, 0), 1.0f), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, c.expected);
    }
    // Indexed by set, then by vertex. The value comes from the one tangent row that was accepted.
    EXPECT_EQ(part.tangentSpaces()[0][0].crossFactor, -1.0f);
    // Asking about a set that does not exist is answered with false.
    EXPECT_FALSE(part.tangentsEnabled(5));

    // Sizing again keeps the tangents of the enabled set.
    part.reserve(4, 1, 2, 1);
    // The one spring requested now also brings the physics list into being, one entry per vertex,
    // so the setter refused earlier succeeds, even for the new vertex 3.
    EXPECT_EQ(part.tangentSpaces()[0].size(), 4u);
    EXPECT_EQ(part.vertexPhysics().size(), 4u);
    EXPECT_TRUE(part.setVertexPhysics(3, {0.5f}));
}

TEST(SkMeshOps, TangentsOfATexturedQuadFollowU) {
    auto part = skfiles::makeQuadPart(false);
    // Set 0 has u along +x; set 1 runs u along the vertex ids, which leaves
    // face (0, 1, 2) with collinear coordinates: it adds nothing there.
    ASSERT_TRUE(part->setTangentsEnabled(0, true));
    for (const auto& t : part->tangentSpaces()[0]) {
        sktest::expectVec(t.tangent, 1, 0, 0);
        EXPECT_EQ(t.crossFactor, 1.0f);
    }
    ASSERT_TRUE(part->setTangentsEnabled(1, true));
    for (const auto& t : part->tangentSpaces()[1]) {
        // A vertex that gets no contribution from its faces keeps a zero tangent, because
        // normalising it would give NaN. Any other tangent must have unit length.
        EXPECT_TRUE(t.tangent.length() == 0.0f || std::abs(t.tangent.length() - 1.0f) < 1e-6f);
    }
    // Disabling a set empties its list, so an empty list stands for a disabled set.
    ASSERT_TRUE(part->setTangentsEnabled(0, false));
    EXPECT_TRUE(part->tangentSpaces()[0].empty());
}

TEST(SkMeshOps, ScalingMovesPositionsAndDropsClothBeyondATenth) {
    // Cloth survives a factor within 0.1 of 1 in either direction: 0.95 is 0.05 away and keeps it,
    // 0.85 is 0.15 away and loses it.
    const struct {
        float factor;
        bool keepsSprings;
    } cases[] = {{1.05f, true}, {0.95f, true}, {1.2f, false}, {0.85f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        auto part = skfiles::makeQuadPart(true);
        part->scale(c.factor);
        // Vertex 2 of the quad starts at (1, 1, 0), so the scaled position shows the factor
        // directly. The normal must keep unit length and is not scaled.
        sktest::expectVec(part->vertices()[2].position, c.factor, c.factor, 0);
        sktest::expectVec(part->vertices()[2].normal, 0, 0, 1);
        // Springs and vertex physics go together; keeping one without the other would leave the
        // part half cloth.
        EXPECT_EQ(part->springCount(), c.keepsSprings ? 1 : 0);
        EXPECT_EQ(part->vertexPhysics().size(), c.keepsSprings ? 4u : 0u);
    }
}

TEST(SkMeshOps, MorphTargetsComeFromMeshesOfTheSameShape) {
    auto mesh = skfiles::makeMesh();
    auto copy = skfiles::makeMesh();
    // Moving one vertex in the second part makes the morph data distinguishable from the base
    // mesh.
    copy->part(1)->vertices()[2].position = SkVec3(5, 6, 7);
    // The result is the index of the new morph target. Adding the same source again is not treated
    // as a duplicate and gives the next index, and each part gains one morph per call.
    EXPECT_EQ(mesh->addMorphTargetFrom(*copy), 0);
    EXPECT_EQ(mesh->addMorphTargetFrom(*copy), 1);
    // The morph holds the target position itself, not its offset from the base vertex.
    sktest::expectVec(mesh->part(1)->partMorph(0)->morphVertices()[2].position, 5, 6, 7);
    EXPECT_EQ(mesh->part(0)->partMorphCount(), 2);

    RefHandle<SkCoreMesh> single(new SkCoreMesh());
    single->addPart(skfiles::makeQuadPart(false));
    sktest::clearError();
    // One part against two: the part counts have to match before vertices are looked at.
    EXPECT_EQ(mesh->addMorphTargetFrom(*single), -1);
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_INTERNAL);
    RefHandle<SkCoreMesh> empty(new SkCoreMesh());
    // A mesh without parts is refused even against itself, since there is nothing to hold a morph.
    EXPECT_EQ(empty->addMorphTargetFrom(*empty), -1);
    // A vertex count that differs anywhere adds nothing anywhere.
    auto other = skfiles::makeMesh();
    // Only part 1 stops matching. Part 0 would still accept a morph, so its unchanged count of 2
    // shows that the operation is all or nothing.
    other->part(1)->reserve(5, 2, 2, 1);
    EXPECT_EQ(mesh->addMorphTargetFrom(*other), -1);
    EXPECT_EQ(mesh->part(0)->partMorphCount(), 2);

    sktest::clearError();
    // A bad morph index is answered with null alone and leaves the last error untouched, unlike
    // the map queries of a material.
    EXPECT_EQ(mesh->part(0)->partMorph(-1), nullptr);
    EXPECT_EQ(SkLastError::lastErrorCode(), 0);

    SkCorePartMorph morph;
    morph.reserve(2);
    EXPECT_TRUE(morph.setMorphVertex(1, {}));
    EXPECT_FALSE(morph.setMorphVertex(2, {}));
}

TEST(SkMeshOps, MaterialMapsAreCheckedById) {
    auto material = skfiles::makeMaterial();
    int tag = 0;
    // The material has maps 0 and 1. It stores the bare pointer and must not free it: here it is
    // the address of a local variable.
    EXPECT_TRUE(material->setMapData(1, &tag));
    EXPECT_FALSE(material->setMapData(2, &tag));
    EXPECT_EQ(material->mapData(1), &tag);
    EXPECT_FALSE(material->setMap(-1, {}));
    EXPECT_EQ(material->mapFilename(0), "tex\\body.dds");
    sktest::clearError();
    // The empty name alone does not reveal a bad id, so the last error is checked as well.
    EXPECT_EQ(material->mapFilename(2), "");
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_BAD_HANDLE);
    sktest::clearError();
    EXPECT_EQ(material->mapData(-1), nullptr);
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_BAD_HANDLE);
    // Growing the list makes id 2 valid, with an empty name and null data until they are set.
    material->reserve(3);
    EXPECT_EQ(material->mapFilename(2), "");
    EXPECT_EQ(material->mapData(2), nullptr);
}

}  // namespace
