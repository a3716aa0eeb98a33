// The renderer's selection, geometry queries and material defaults.
#include <gtest/gtest.h>

#include <cstring>

#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkError.h"
#include "library/pyxcore/skel/SkMeshInstance.h"
#include "library/pyxcore/skel/SkModel.h"
#include "library/pyxcore/skel/SkRenderAccess.h"
#include "SkFileFixtures.h"
#include "SkTestFixtures.h"

namespace {

// Mesh 0 is the quad mesh (submesh 0 plain, submesh 1 with springs), mesh 1
// a single quad; material 0 serves thread 3 in set 0.
class SkRenderAccessTest : public ::testing::Test {
protected:
    // The handles made here are temporaries that end with their statement, so the core model has
    // to hold its own references. The skeleton is set before the model is built from it, and
    // computeState gives the bones their state for skinning without any mixer update.
    void SetUp() override {
        sktest::clearError();
        core_.setSkeletonCore(skfiles::makeTwoBoneSkeleton().get());
        core_.addMesh(skfiles::makeMesh().get());
        RefHandle<SkCoreMesh> single(new SkCoreMesh());
        single->addPart(skfiles::makeQuadPart(false));
        core_.addMesh(single.get());
        core_.addMaterial(skfiles::makeMaterial().get());
        core_.addMaterialThread(3);
        core_.setThreadMaterial(3, 0, 0);
        model_ = std::make_unique<SkModel>(&core_);
        model_->skeleton()->computeState();
        access_ = model_->renderAccess();
    }

    // Declared first so that it outlives the model, which is built on its address.
    SkCoreLibrary core_{"r"};
    std::unique_ptr<SkModel> model_;
    SkRenderAccess* access_ = nullptr;
};

TEST_F(SkRenderAccessTest, SelectionWalksEveryAttachedSubmesh) {
    // With no mesh attached there is nothing to select, and that is reported as an error.
    EXPECT_FALSE(access_->beginQuery());
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_BAD_HANDLE);

    // Mesh 1 is attached before mesh 0 to tell two numberings apart: the renderer counts meshes in
    // order of attachment, while the model looks them up by core mesh id.
    ASSERT_TRUE(model_->addMeshInstance(1));
    ASSERT_TRUE(model_->addMeshInstance(0));
    ASSERT_TRUE(access_->beginQuery());
    EXPECT_EQ(access_->selectedPart(), model_->mesh(1)->meshPart(0));  // first attached

    int32_t vertices = 0;
    for (int32_t m = 0; m < access_->meshCount(); ++m) {
        for (int32_t p = 0; p < access_->partCount(m); ++p) {
            ASSERT_TRUE(access_->selectPart(m, p));
            vertices += access_->vertexCount();
            EXPECT_EQ(access_->faceCount(), 2);
        }
    }
    // One submesh in the first mesh and two in the second, four vertices each.
    EXPECT_EQ(vertices, 12);

    sktest::clearError();
    // A bad mesh index gives a count of 0, so a loop over the submeshes simply does not run.
    EXPECT_EQ(access_->partCount(2), 0);
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_BAD_HANDLE);
    SkMeshPart* kept = access_->selectedPart();
    // A bad mesh index leaves the selection as it was, but a bad submesh index on a valid mesh
    // clears it. Callers cannot rely on the old selection after a failed call.
    EXPECT_FALSE(access_->selectPart(-1, 0));
    EXPECT_EQ(access_->selectedPart(), kept);
    EXPECT_FALSE(access_->selectPart(0, 9));
    EXPECT_EQ(access_->selectedPart(), nullptr);

    // Detaching a mesh drops a selection on it, and only on it.
    ASSERT_TRUE(access_->selectPart(1, 1));
    // This id is the first attached mesh, while the selection lies on the second one and survives.
    EXPECT_TRUE(model_->removeMeshInstance(1));
    EXPECT_NE(access_->selectedPart(), nullptr);
    EXPECT_TRUE(model_->removeMeshInstance(0));
    EXPECT_EQ(access_->selectedPart(), nullptr);
}

TEST_F(SkRenderAccessTest, MaterialComesFromTheThreadOrDefaults) {
    ASSERT_TRUE(model_->addMeshInstance(0));
    ASSERT_TRUE(access_->beginQuery());
    SkCoreMaterial::Color c;
    sktest::clearError();
    // No material set has been chosen yet, so the colour is filled with a default even though an
    // error is recorded. The output is therefore usable without checking for failure.
    access_->diffuseColor(c);
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_BAD_HANDLE);  // material id -1
    EXPECT_EQ(c.red, 192);
    EXPECT_EQ(c.alpha, 192);
    access_->ambientColor(c);
    EXPECT_EQ(c.red, 0);
    access_->specularColor(c);
    EXPECT_EQ(c.green, 255);
    EXPECT_EQ(c.alpha, 0);
    EXPECT_EQ(access_->shininess(), 50.0f);
    EXPECT_EQ(access_->mapCount(), 0);
    EXPECT_EQ(access_->mapData(0), nullptr);

    // The material is looked up through the submesh's thread and the chosen set at query time, so
    // the existing selection picks up the change without another beginQuery.
    model_->selectMaterialSet(0);
    access_->diffuseColor(c);
    EXPECT_EQ(c.red, 200);
    EXPECT_EQ(c.alpha, 203);
    EXPECT_EQ(access_->shininess(), 12.5f);
    EXPECT_EQ(access_->mapCount(), 2);
    int tag = 0;
    // Set on the core material and visible through the renderer at once, since the renderer reads
    // the shared material.
    core_.coreMaterial(0)->setMapData(1, &tag);
    EXPECT_EQ(access_->mapData(1), &tag);
    sktest::clearError();
    EXPECT_EQ(access_->mapData(2), nullptr);
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_BAD_HANDLE);
    // A set the thread does not have leaves no material.
    model_->selectMaterialSet(1);
    EXPECT_EQ(access_->shininess(), 50.0f);
}

TEST_F(SkRenderAccessTest, StridesAndTextureSets) {
    ASSERT_TRUE(model_->addMeshInstance(0));
    ASSERT_TRUE(access_->beginQuery());

    // Stride 32 leaves 20 bytes between positions untouched.
    std::vector<unsigned char> buffer(4 * 32, 0xAB);
    // The stride is in bytes and counts from the start of one vertex to the start of the next.
    EXPECT_EQ(access_->vertices(reinterpret_cast<float*>(buffer.data()), 32), 4);
    for (int v = 0; v < 4; ++v) {
        for (int b = 12; b < 32; ++b) ASSERT_EQ(buffer[v * 32 + b], 0xAB);
    }
    float packed[12];
    // A stride of 0 means tightly packed, here 12 bytes per position.
    EXPECT_EQ(access_->vertices(packed, 0), 4);
    float strided[3];
    // Vertex 2 starts at byte 64 in the strided buffer and at float 6 in the packed one. Both must
    // hold identical bits, because the stride affects placement only.
    std::memcpy(strided, buffer.data() + 2 * 32, 12);
    EXPECT_EQ(std::memcmp(strided, packed + 6, 12), 0);
    sktest::expectVec(SkVec3(packed[6], packed[7], packed[8]), 1, 0, -1);  // (1, 1, 0) in engine axes

    float uv[8];
    // Two floats per vertex, so indices 6 and 7 are the coordinates of vertex 3.
    EXPECT_EQ(access_->texCoords(1, uv, 0), 4);
    EXPECT_EQ(uv[6], 0.75f);
    EXPECT_EQ(uv[7], 0.25f);
    sktest::clearError();
    EXPECT_EQ(access_->texCoords(2, uv, 0), -1);
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_BAD_HANDLE);

    // With two texture sets a vertex takes 3 + 3 + 2 * 2 = 10 floats: position, normal, then the
    // sets in order. Set 1 starts at float 8 of each vertex.
    std::vector<float> full(4 * 10, -7.0f);
    EXPECT_EQ(access_->verticesNormalsAndTexCoords(full.data(), 2), 4);
    EXPECT_EQ(full[10 + 8], 0.25f);  // vertex 1, set 1, u
    // The submesh has two sets, and asking for a third fails as a whole instead of writing the two
    // that exist.
    EXPECT_EQ(access_->verticesNormalsAndTexCoords(full.data(), 3), -1);

    // Four floats per vertex, the tangent followed by its cross factor.
    float tangents[16];
    EXPECT_EQ(access_->tangents(0, tangents, 0), -1);  // not enabled
    ASSERT_TRUE(access_->selectedPart()->setTangentsEnabled(0, true));
    EXPECT_TRUE(access_->tangentsEnabled(0));
    EXPECT_EQ(access_->tangents(0, tangents, 0), 4);
    // Rest pose with weights 0.75/0.25 on two unrotated bones: +x stays.
    sktest::expectVec(SkVec3(tangents[0], tangents[1], tangents[2]), 1, 0, 0);
    EXPECT_EQ(tangents[3], 1.0f);

    uint16_t faces[6];
    EXPECT_EQ(access_->faces(faces), 2);
    // Three indices per face, so this is the last corner of the second face.
    EXPECT_EQ(faces[5], 3);

    // Positions and normals into two buffers in one pass: bit for bit what
    // the two separate queries give, on a posed skeleton.
    model_->skeleton()->bone(1)->setRotation(SkQuat(0.70710677f, 0.0f, 0.0f, 0.70710677f));
    // Changing a bone's rotation is not enough: the state has to be computed again before skinning
    // can use it.
    model_->skeleton()->computeState();
    float positions[12], normals[12], separatePositions[12], separateNormals[12];
    EXPECT_EQ(access_->verticesAndNormals(positions, normals), 4);
    EXPECT_EQ(access_->vertices(separatePositions, 0), 4);
    EXPECT_EQ(access_->normals(separateNormals, 0), 4);
    EXPECT_EQ(std::memcmp(positions, separatePositions, sizeof positions), 0);
    EXPECT_EQ(std::memcmp(normals, separateNormals, sizeof normals), 0);
}

TEST_F(SkRenderAccessTest, SpringSubmeshServesItsOwnVertices) {
    ASSERT_TRUE(model_->addMeshInstance(0));
    // A submesh can be selected directly, without beginQuery. This one has springs and therefore
    // keeps its own vertex and normal lists.
    ASSERT_TRUE(access_->selectPart(0, 1));
    SkMeshPart* part = access_->selectedPart();
    ASSERT_TRUE(part->hasOwnVertices());
    part->vertexList()[1] = SkVec3(7, 8, 9);
    part->normalList()[1] = SkVec3(0, 1, 0);
    float v[12];
    EXPECT_EQ(access_->vertices(v, 0), 4);
    // The stored values come out exactly as written. Skinning or the change to engine axes would
    // have altered them, for instance to (7, 9, -8).
    sktest::expectVec(SkVec3(v[3], v[4], v[5]), 7, 8, 9, 0);
    float vn[24];
    // The 0 is a stride here, not a second buffer. Position and normal are interleaved in six
    // floats per vertex, so vertex 1 starts at float 6.
    EXPECT_EQ(access_->verticesAndNormals(vn, 0), 4);
    sktest::expectVec(SkVec3(vn[6], vn[7], vn[8]), 7, 8, 9, 0);
    sktest::expectVec(SkVec3(vn[9], vn[10], vn[11]), 0, 1, 0, 0);
    float positions[12], normals[12];
    EXPECT_EQ(access_->verticesAndNormals(positions, normals), 4);
    sktest::expectVec(SkVec3(positions[3], positions[4], positions[5]), 7, 8, 9, 0);
    sktest::expectVec(SkVec3(normals[3], normals[4], normals[5]), 0, 1, 0, 0);

    // Without own vertices the skinning stage computes again.
    model_->dropOwnVertices();
    EXPECT_EQ(access_->vertices(v, 0), 4);
    // The written (7, 8, 9) is gone and vertex 1 is back at its skinned rest position.
    sktest::expectVec(SkVec3(v[3], v[4], v[5]), 1, 0, 0);
}

}  // namespace
